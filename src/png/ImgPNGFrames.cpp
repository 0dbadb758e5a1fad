// Animated PNG output of frames of colours (a picture whose pixels change, or
// whose palette cycles): a plan over every frame (the changed rectangles, the
// colours used), then a pass that chooses how each later frame is stored and
// compresses it, then the file.
//
// A frame is drawn on the canvas the frame before leaves: kept as it was
// (dispose none), restored to what it was before that frame (previous) or
// with that frame's rectangle cleared to transparent (background). It
// replaces its rectangle (blend source) or leaves the pixels it stores as
// transparent alone (blend over), so that unchanged pixels inside the
// rectangle become one index of long runs. A quick estimate ranks every
// combination and the best is compressed; the transparent index exists only
// where the palette has a free entry within its bit depth, and no pixel of
// the still image (frame 0) uses it. The smallest mode also tries the file's
// forms (packed or byte-wide indexes, grey levels) and each frame's line
// filters.
#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/AtomicFile.h"
#include "core/ByteReader.h"
#include "png/Checksums.h"
#include "png/Deflate.h"
#include "png/FrameRects.h"
#include "png/Parallel.h"
#include "png/PngForms.h"
#include "png/PngWriter.h"
#include "png/QuickEstimate.h"

namespace {

// A canvas pixel cleared to transparent black; no colour (0x00RRGGBB) equals it.
constexpr uint32_t kCleared = 0xFF000000u;

enum : uint8_t { kDisposeNone = 0, kDisposeBackground = 1, kDisposePrevious = 2 };
enum : uint8_t { kBlendSource = 0, kBlendOver = 1 };

// One frame as it goes into the file.
struct StoredFrame {
    FrameRect rect;
    uint32_t delayMs = 0;
    uint8_t dispose = kDisposeNone;
    uint8_t blend = kBlendSource;
    std::vector<uint8_t> stream;  // the Deflate stream of its lines
    uint32_t adler = 0;           // Adler-32 of the lines
};

// Frames' lines up to kAllWaysBytes are compressed under every line filter;
// up to kMiddlingBytes they are ranked by the standard compressor, larger
// ones under kLargeFilters by the quick estimate.
constexpr size_t kAllWaysBytes = 256;
constexpr size_t kMiddlingBytes = 16384;
constexpr LineFilter kAllFilters[] = {LineFilter::None,    LineFilter::Sub,    LineFilter::Up,
                                      LineFilter::Average, LineFilter::Paeth,  LineFilter::MinSum,
                                      LineFilter::Entropy, LineFilter::Adaptive};
constexpr LineFilter kLargeFilters[] = {LineFilter::None, LineFilter::Sub, LineFilter::Up, LineFilter::Paeth,
                                        LineFilter::Entropy, LineFilter::Adaptive};
// Animations whose rectangles hold this many pixels in all are made in
// every form, with and without the transparent entry; the best two again
// with the smallest parse.
constexpr uint64_t kSmallAnimationPixels = 64 * 1024;

}  // namespace

Status PngWriter::WriteFramesTo(const FrameSequence& sequence, AtomicFile& output, FramesWritten* written)
{
    return WriteInto(output, [&] { return WriteFrames(sequence, written); });
}

Status PngWriter::WriteFrames(const FrameSequence& sequence, FramesWritten* written)
{
    if (sequence.count == 0 || !sequence.show)
        return Status::Failure("Not a valid PNG file");
    uint32_t delay = 0;
    TRY(sequence.show(0, &delay));
    TRY(TakePicture());
    const uint32_t width = width_, height = height_;
    const FrameColours frame = [&](uint32_t index, std::vector<uint32_t>& colours, uint32_t* delayMs) -> Status {
        TRY(sequence.show(index, delayMs));
        if (picture_.width != width || picture_.height != height)
            return Status::Failure("Not a valid PNG file");
        ShownColours(picture_, colours);
        return Status::Ok();
    };
    return WriteColourFrames(sequence.count, sequence.loops, sequence.maxFrames, sequence.maxPixels, frame, written);
}

Status PngWriter::WriteColourFrames(uint32_t count, uint32_t loops, uint32_t maxFrames, uint64_t maxPixels,
                                    const FrameColours& frame, FramesWritten* written)
{
    const uint32_t wanted = std::min({count, maxFrames, uint32_t(0x7FFFFFFF)});
    const uint32_t width = width_, height = height_;
    const size_t pixelCount = size_t(width) * height;

    // The plan: each frame's delay, and the colours of all frames (while
    // they fit a palette), in the order they first appear.
    std::vector<uint32_t> delays;
    std::unordered_map<uint32_t, uint32_t> slot;
    std::vector<uint32_t> palette;
    bool trueColour = false;
    std::vector<uint32_t> previous, current;
    uint64_t pixels = 0;
    // Colours met lately, direct-mapped: most pixels need no look-up.
    constexpr uint32_t kSeenBits = 10;
    std::vector<uint32_t> seenColours(size_t(1) << kSeenBits, kCleared);
    FramesWritten done;
    for (uint32_t i = 0; i < wanted; ++i) {
        uint32_t delay = 0;
        TRY(frame(i, current, &delay));
        const FrameRect r = i == 0 ? FrameRect{0, 0, width, height} : ChangedPixels(previous, current, width, height);
        if (i > 0 && pixels + r.pixels() > maxPixels) {
            done.capped = true;
            break;
        }
        pixels += r.pixels();
        // What lies outside the rectangle was counted with an earlier frame.
        // Runs of one colour are looked up once, and a colour met before
        // costs a look-up only (emplace would make a node every time).
        uint32_t lastColour = kCleared;
        for (uint32_t y = r.y; y < r.y + r.height && !trueColour; ++y)
            for (uint32_t x = r.x; x < r.x + r.width; ++x) {
                const uint32_t c = current[size_t(y) * width + x];
                if (c == lastColour)
                    continue;
                lastColour = c;
                uint32_t& seen = seenColours[(c * 2654435761u) >> (32 - kSeenBits)];
                if (seen == c)
                    continue;
                seen = c;
                if (!slot.contains(c)) {
                    slot.emplace(c, uint32_t(palette.size()));
                    palette.push_back(c);
                    if (palette.size() > 256) {
                        trueColour = true;
                        break;
                    }
                }
            }
        delays.push_back(delay);
        done.durationMs += delay;
        std::swap(previous, current);
    }
    done.frames = uint32_t(delays.size());
    done.capped = done.capped || wanted < count;

    const uint32_t entries = trueColour ? 0 : uint32_t(palette.size());
    const uint32_t narrowest = trueColour ? 8 : entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
    // Grey levels only, each exactly a level of some depth: the frames can
    // be stored as greyscale at that depth, without a PLTE chunk.
    uint32_t greyDepth = 0;
    if (!trueColour && std::all_of(palette.begin(), palette.end(), [](uint32_t c) {
            return (c >> 16) == (c & 0xFF) && ((c >> 8) & 0xFF) == (c & 0xFF);
        }))
        for (uint32_t d : {1u, 2u, 4u, 8u})
            if (std::all_of(palette.begin(), palette.end(), [d](uint32_t c) { return (c & 0xFF) % (255 / ((1u << d) - 1)) == 0; })) {
                greyDepth = d;
                break;
            }
    uint8_t colourType = trueColour ? 2 : 3;
    uint32_t depth = narrowest;
    uint32_t greyStep = 0;  // greyscale: the value of one level
    // The transparent index (or grey level): the first free one, when the
    // depth has one.
    bool transparency = false;
    uint32_t transparent = entries;
    auto takeForm = [&](uint8_t type, uint32_t formDepth) {
        colourType = type;
        depth = formDepth;
        transparent = entries;
        if (type == 0) {
            greyStep = 255 / ((1u << depth) - 1);
            std::vector<bool> used(size_t(1) << depth);
            for (uint32_t c : palette)
                used[(c & 0xFF) / greyStep] = true;
            transparent = uint32_t(std::find(used.begin(), used.end(), false) - used.begin());
        }
    };

    // The current frame's pixels as indexes (palette slots or grey
    // levels), made once per frame for the several rectangles tried.
    std::vector<uint8_t> plane;
    auto takeIndexes = [&](const std::vector<uint32_t>& colours) {
        if (trueColour)
            return;
        plane.resize(pixelCount);
        // Runs of one colour are common: look each run up once, and the
        // colour in a small direct-mapped table before the palette's map.
        constexpr uint32_t kTableBits = 10;
        std::vector<uint32_t> keys(size_t(1) << kTableBits, kCleared);
        std::vector<uint8_t> values(size_t(1) << kTableBits);
        uint32_t lastColour = kCleared, lastIndex = 0;
        for (size_t at = 0; at < pixelCount; ++at) {
            if (colours[at] != lastColour) {
                lastColour = colours[at];
                const uint32_t h = (lastColour * 2654435761u) >> (32 - kTableBits);
                if (keys[h] != lastColour) {
                    keys[h] = lastColour;
                    values[h] = uint8_t(colourType == 0 ? (lastColour & 0xFF) / greyStep : slot.at(lastColour));
                }
                lastIndex = values[h];
            }
            plane[at] = uint8_t(lastIndex);
        }
    };
    // The lines of one rectangle of `colours` (whose indexes takeIndexes
    // made) into `lines`, top line first, each behind filter byte 0; with
    // `under`, the pixels equal to it as transparent.
    std::vector<uint8_t> indexes;
    auto rectLines = [&](const std::vector<uint32_t>& colours, const FrameRect& r, const uint32_t* under,
                         std::vector<uint8_t>& lines) {
        const size_t lineBytes = trueColour ? size_t(r.width) * 3 : (size_t(depth) * r.width + 7) / 8;
        lines.assign((lineBytes + 1) * r.height, 0);
        indexes.resize(r.width);
        for (uint32_t y = 0; y < r.height; ++y) {
            uint8_t* to = lines.data() + y * (lineBytes + 1) + 1;
            const size_t at = size_t(r.y + y) * width + r.x;
            const uint32_t* from = colours.data() + at;
            if (trueColour) {
                for (uint32_t x = 0; x < r.width; ++x) {
                    *to++ = uint8_t(from[x] >> 16);
                    *to++ = uint8_t(from[x] >> 8);
                    *to++ = uint8_t(from[x]);
                }
                continue;
            }
            uint8_t* row = depth == 8 ? to : indexes.data();
            std::copy_n(plane.data() + at, r.width, row);
            if (under)
                for (uint32_t x = 0; x < r.width; ++x)
                    if (under[at + x] == from[x])
                        row[x] = uint8_t(transparent);
            if (depth != 8)
                PackPixels(indexes.data(), r.width, depth, to);
        }
    };

    // The choices and the compressed frames at `depth`. A quick estimate
    // ranks the ways of storing a frame; only the chosen one is compressed,
    // by the standard compressor or, when `smallest`, the smallest parse.
    std::vector<StoredFrame> stored(done.frames);
    bool usesTransparency = false;
    // Cycles and animations store the same rectangle again and again (a
    // long IFF cycle's every other frame): a frame whose lines were
    // compressed before takes that stream, as long as the lines kept for
    // the comparison stay within kCacheBytes.
    // Frames are compressed in batches, side by side on the threads: each
    // entry's stream depends on its lines only, so the file is the same
    // whatever the threads and batches.
    struct Compressed {
        std::vector<uint8_t> lines, stream;
        uint32_t rows = 0;
        uint32_t adler = 0;
        bool kept = false;  // its lines stay for the comparison
    };
    constexpr size_t kCacheBytes = size_t(32) << 20;
    constexpr size_t kBatchBytes = size_t(16) << 20;
    std::vector<Compressed> cache;
    std::unordered_multimap<size_t, size_t> cacheIndex;  // hash of the lines -> entry
    size_t cachedBytes = 0;
    std::vector<size_t> batch;                          // entries to compress
    size_t batchBytes = 0;
    std::vector<std::pair<uint32_t, size_t>> waiting;  // frames whose entry is in the batch
    auto hashOf = [](const std::vector<uint8_t>& lines) {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(lines.data()), lines.size()));
    };
    // The estimates by the hash of the lines: the same candidates come back
    // with the same lines (a hash shared by other lines costs a worse choice
    // at most, never a wrong frame).
    std::unordered_map<size_t, uint64_t> estimates;
    auto estimate = [&](const std::vector<uint8_t>& lines) {
        const size_t hash = hashOf(lines);
        if (const auto known = estimates.find(hash); known != estimates.end())
            return known->second;
        const uint64_t bits = EstimateDeflateBits(lines);
        if (estimates.size() < (size_t(1) << 20))
            estimates.emplace(hash, bits);
        return bits;
    };
    // One frame's lines compressed: by the standard compressor, or by the
    // smallest parse; with `filters`, the lines filtered in each of the ways
    // a still picture's are too. Small frames get the smallest parse in
    // every way, middling ones in the two ways whose standard streams are
    // smallest; larger ones unfiltered, and also in the way the quick
    // estimate ranks best when that is well ahead (palette frames seldom
    // gain from a filter, and then lose nothing). The ways are made side by
    // side; each writes only its own result, so the choice is the same on
    // any number of threads.
    auto compressLines = [&](const std::vector<uint8_t>& lines, uint32_t rows, bool smallest, bool filters,
                             unsigned threads, std::vector<uint8_t>& out, uint32_t* adler) -> Status {
        struct Way {
            LineFilter how = LineFilter::None;
            std::vector<uint8_t> data;
            uint64_t estimate = 0;
            ByteBuffer stream;
            DeflateResult result;
            Status status;
        };
        const bool large = lines.size() > kMiddlingBytes;
        std::vector<Way> ways(1);
        if (filters)
            for (const LineFilter how : large ? std::span<const LineFilter>(kLargeFilters) : std::span<const LineFilter>(kAllFilters))
                if (how != LineFilter::None)
                    ways.emplace_back().how = how;
        const bool all = !smallest || ways.size() == 1 || lines.size() <= kAllWaysBytes;
        const uint32_t stride = uint32_t(lines.size() / rows);
        const uint32_t bpp = trueColour ? 3 : 1;
        ParallelFor(ways.size(), threads, [&](size_t k, size_t) {
            Way& w = ways[k];
            w.data = w.how == LineFilter::None ? lines : FilterLines(lines.data(), stride, rows, bpp, w.how);
            if (all)
                return;
            if (large) {
                w.estimate = EstimateDeflateBits(w.data);
                return;
            }
            ByteBuffer stream;
            DeflateResult result;
            w.status = DeflateCompress(w.data.data(), uint32_t(w.data.size()), &stream, &result);
            w.estimate = result.byteCount;
        });
        for (const Way& w : ways)
            TRY(w.status);
        std::vector<size_t> chosen(ways.size());
        for (size_t k = 0; k < ways.size(); ++k)
            chosen[k] = k;
        if (!all && !large) {
            std::stable_sort(chosen.begin(), chosen.end(),
                             [&](size_t x, size_t y) { return ways[x].estimate < ways[y].estimate; });
            chosen.resize(2);
        } else if (!all) {
            size_t best = 0;
            for (size_t k = 1; k < ways.size(); ++k)
                if (ways[k].estimate < ways[best].estimate)
                    best = k;
            // The estimate prices filtered palette lines too low: on 8-bit
            // indexes of a plasma, 7 % under the unfiltered estimate came out
            // 20 % larger. A filter is tried only well ahead.
            chosen = {0};
            if (best != 0 && ways[best].estimate * 5 <= ways[0].estimate * 4)
                chosen.push_back(best);
        }
        const unsigned share = ThreadShare(threads, chosen.size());
        ParallelFor(chosen.size(), threads, [&](size_t k, size_t) {
            Way& w = ways[chosen[k]];
            const uint32_t n = uint32_t(w.data.size());
            w.status = smallest ? DeflateCompressSmallest(w.data.data(), n, &w.stream, &w.result, share)
                                : DeflateCompress(w.data.data(), n, &w.stream, &w.result);
        });
        const Way* best = nullptr;
        for (const size_t k : chosen) {
            TRY(ways[k].status);
            if (!best || ways[k].result.byteCount < best->result.byteCount)
                best = &ways[k];
        }
        out.assign(best->stream.get(), best->stream.get() + best->result.byteCount);
        *adler = Adler32(best->data.data(), uint32_t(best->data.size()));
        return Status::Ok();
    };
    // Compresses the batch and gives the waiting frames their streams.
    auto flush = [&](bool smallest, bool filters) -> Status {
        std::vector<Status> statuses(batch.size());
        const unsigned share = ThreadShare(options_.threads, batch.size());
        ParallelFor(batch.size(), options_.threads, [&](size_t k, size_t) {
            Compressed& c = cache[batch[k]];
            statuses[k] = compressLines(c.lines, c.rows, smallest, filters, share, c.stream, &c.adler);
        });
        for (const Status& status : statuses)
            TRY(status);
        for (const auto& [index, entry] : waiting) {
            stored[index].stream = cache[entry].stream;
            stored[index].adler = cache[entry].adler;
        }
        for (const size_t entry : batch)
            if (!cache[entry].kept)
                std::vector<uint8_t>().swap(cache[entry].lines);
        waiting.clear();
        batch.clear();
        batchBytes = 0;
        return Status::Ok();
    };
    // Frame `index` stores `lines`: a stream compressed before, or one of
    // the batch.
    auto compress = [&](const std::vector<uint8_t>& lines, uint32_t rows, uint32_t index, bool smallest,
                        bool filters) -> Status {
        const size_t hash = hashOf(lines);
        for (auto [at, end] = cacheIndex.equal_range(hash); at != end; ++at)
            if (cache[at->second].lines == lines) {
                waiting.emplace_back(index, at->second);
                return Status::Ok();
            }
        Compressed entry{lines, {}, rows, 0, cachedBytes + lines.size() <= kCacheBytes};
        if (entry.kept) {
            cachedBytes += lines.size();
            cacheIndex.emplace(hash, cache.size());
        }
        batch.push_back(cache.size());
        waiting.emplace_back(index, cache.size());
        cache.push_back(std::move(entry));
        batchBytes += lines.size();
        return batchBytes >= kBatchBytes ? flush(smallest, filters) : Status::Ok();
    };
    // With `plan` (what an earlier pass in the same form chose), each frame
    // is stored as it was then, without trying the canvases again.
    auto choose = [&](bool smallest, bool filters, bool allowTransparency,
                      const std::vector<StoredFrame>* plan) -> Status {
        cache.clear();
        cacheIndex.clear();
        cachedBytes = 0;
        batch.clear();
        batchBytes = 0;
        waiting.clear();
        transparency = allowTransparency && !trueColour && done.frames > 1 && transparent < (1u << depth);
        usesTransparency = false;
        std::vector<uint32_t> shown;                       // the frame before, as shown
        std::vector<uint32_t> base(pixelCount, kCleared);  // the canvas the frame before was drawn on
        std::vector<uint32_t> cleared;
        FrameRect shownRect{0, 0, width, height};
        // The canvas "background" leaves: the frame before with its rectangle cleared.
        auto clearShown = [&] {
            cleared = shown;
            for (uint32_t y = shownRect.y; y < shownRect.y + shownRect.height; ++y)
                std::fill_n(cleared.begin() + size_t(y) * width + shownRect.x, shownRect.width, kCleared);
        };
        std::vector<uint8_t> bestLines, lines;
        for (uint32_t i = 0; i < done.frames; ++i) {
            uint32_t ignored = 0;
            TRY(frame(i, current, &ignored));
            takeIndexes(current);
            StoredFrame& f = stored[i];
            f = StoredFrame{};
            f.delayMs = delays[i];
            if (i == 0) {
                f.rect = {0, 0, width, height};
                rectLines(current, f.rect, nullptr, bestLines);
                TRY(compress(bestLines, f.rect.height, i, smallest, filters));
                std::swap(shown, current);
                continue;
            }
            // The canvases the frame before can leave, in the order
            // preferred among equal estimates.
            struct Canvas {
                uint8_t dispose;
                const std::vector<uint32_t>* pixels;
            };
            std::vector<Canvas> canvases = {{kDisposeNone, &shown}};
            if (i >= 2)
                canvases.push_back({kDisposePrevious, &base});  // frame 0's "previous" would clear it
            if (plan) {
                const uint8_t dispose = (*plan)[i - 1].dispose;
                if (dispose == kDisposeBackground)
                    clearShown();
                canvases = {{dispose, dispose == kDisposeNone ? &shown : dispose == kDisposePrevious ? &base : &cleared}};
            } else if (transparency) {
                clearShown();
                canvases.push_back({kDisposeBackground, &cleared});
            }
            uint64_t bestBits = UINT64_MAX;
            const Canvas* best = nullptr;
            for (const Canvas& canvas : canvases) {
                if (plan) {
                    best = &canvas;
                    f.rect = (*plan)[i].rect;
                    f.blend = (*plan)[i].blend;
                    rectLines(current, f.rect, f.blend == kBlendOver ? canvas.pixels->data() : nullptr, bestLines);
                    break;
                }
                const FrameRect r = ChangedPixels(*canvas.pixels, current, width, height);
                // A canvas that already shows the frame needs one pixel stored.
                const bool same = r.pixels() == 1 && (*canvas.pixels)[size_t(r.y) * width + r.x] ==
                                                        current[size_t(r.y) * width + r.x];
                for (uint8_t blend : {kBlendSource, kBlendOver}) {
                    if (blend == kBlendOver && (!transparency || same))
                        continue;
                    rectLines(current, r, blend == kBlendOver ? canvas.pixels->data() : nullptr, lines);
                    const uint64_t bits = same ? 0 : estimate(lines);
                    if (bits < bestBits) {
                        bestBits = bits;
                        best = &canvas;
                        std::swap(bestLines, lines);
                        f.rect = r;
                        f.blend = blend;
                    }
                }
                if (same)
                    break;
            }
            stored[i - 1].dispose = best->dispose;
            usesTransparency = usesTransparency || f.blend == kBlendOver || best->dispose == kDisposeBackground;
            TRY(compress(bestLines, f.rect.height, i, smallest, filters));
            // The canvas this frame is drawn on; "previous" keeps the one before.
            if (best->dispose == kDisposeNone)
                base = shown;
            else if (best->dispose == kDisposeBackground)
                base = cleared;
            shownRect = f.rect;
            std::swap(shown, current);
        }
        return flush(smallest, filters);
    };
    // The file's bytes but for the parts every form shares: the image data,
    // PLTE, and tRNS where a frame uses the transparent entry or level.
    auto fileBytes = [&] {
        uint64_t bytes = 0;
        for (const StoredFrame& f : stored)
            bytes += f.stream.size();
        if (colourType == 3)
            bytes += 12 + 3 * (entries + (usesTransparency ? 1 : 0));
        if (usesTransparency)
            bytes += colourType == 0 ? 14 : 12 + entries + 1;
        return bytes;
    };
    if (!options_.smallest) {
        // Greyscale where it is no wider than the palette's indexes, as for
        // still pictures.
        if (greyDepth != 0 && greyDepth <= narrowest)
            takeForm(0, greyDepth);
        TRY(choose(false, false, true, nullptr));
    } else {
        // The smallest mode tries the indexes as bytes too, which often
        // compress better than packed ones once frames repeat them, and grey
        // levels, each frame's lines under every line filter.
        std::vector<std::pair<uint8_t, uint32_t>> forms = {{colourType, narrowest}};
        if (!trueColour && narrowest < 8)
            forms.push_back({3, 8});
        if (greyDepth != 0)
            forms.push_back({0, greyDepth});
        if (greyDepth != 0 && greyDepth < 8)
            forms.push_back({0, 8});
        if (pixels <= kSmallAnimationPixels) {
            // Small animations are made in every form, with and without the
            // transparent entry (whose chunks outweigh what it saves on a
            // few pixels), by the standard compressor; the best one or two
            // files are made again with the smallest parse and the smaller kept.
            struct Trial {
                std::pair<uint8_t, uint32_t> form;
                bool allow = false;
                uint64_t bytes = 0;
            };
            std::vector<Trial> trials;
            for (const auto& form : forms)
                for (const bool allow : {true, false}) {
                    takeForm(form.first, form.second);
                    TRY(choose(false, true, allow, nullptr));
                    trials.push_back({form, allow, fileBytes()});
                    // Without a transparent entry to use, the second try is the first.
                    if (!usesTransparency)
                        break;
                }
            std::stable_sort(trials.begin(), trials.end(),
                             [](const Trial& x, const Trial& y) { return x.bytes < y.bytes; });
            // The second only when within 3 % of the first.
            if (trials.size() > 1 && trials[1].bytes * 100 <= trials[0].bytes * 103)
                trials.resize(2);
            else
                trials.resize(1);
            std::vector<StoredFrame> bestStored;
            const Trial* best = nullptr;
            bool bestTransparency = false;
            uint64_t bestBytes = UINT64_MAX;
            for (const Trial& trial : trials) {
                takeForm(trial.form.first, trial.form.second);
                TRY(choose(true, true, trial.allow, nullptr));
                if (const uint64_t bytes = fileBytes(); bytes < bestBytes) {
                    bestBytes = bytes;
                    best = &trial;
                    bestTransparency = usesTransparency;
                    bestStored = stored;
                }
            }
            takeForm(best->form.first, best->form.second);
            usesTransparency = bestTransparency;
            stored = std::move(bestStored);
        } else {
            // Larger ones choose the form by the standard compressor's file;
            // that form gets the smallest parse, its frames stored as chosen
            // then. How each frame is stored is chosen once, in the first
            // form, and kept in the others where they have a transparent
            // entry or level alike (the choice follows the pixels far more
            // than the form, and trying every canvas again in each form was
            // most of the time of a long cycle).
            std::pair<uint8_t, uint32_t> best = forms[0];
            uint64_t bestBytes = UINT64_MAX;
            std::vector<StoredFrame> plan, bestPlan;
            bool planTransparency = false;
            for (const auto& form : forms) {
                if (forms.size() == 1)
                    break;
                takeForm(form.first, form.second);
                const bool withTransparency = done.frames > 1 && !trueColour && transparent < (1u << depth);
                const bool replay = !plan.empty() && withTransparency == planTransparency;
                TRY(choose(false, false, true, replay ? &plan : nullptr));
                if (plan.empty()) {
                    plan = stored;
                    planTransparency = withTransparency;
                }
                if (const uint64_t bytes = fileBytes(); bytes < bestBytes) {
                    bestBytes = bytes;
                    best = form;
                    bestPlan = stored;
                }
            }
            plan = std::move(bestPlan);
            takeForm(best.first, best.second);
            TRY(choose(true, true, true, plan.empty() ? nullptr : &plan));
        }
    }

    const Status status = CommitFile([&]() -> Status {
        // The free entry becomes the transparent one only where a frame uses it.
        std::vector<uint32_t> entriesOut = colourType == 3 ? palette : std::vector<uint32_t>();
        if (usesTransparency && colourType == 3)
            entriesOut.push_back(0);
        TRY(WriteHead(depth, colourType, entriesOut.data(), uint32_t(entriesOut.size()), aspectX_ != aspectY_));
        if (usesTransparency && colourType == 0) {
            const uint8_t key[2] = {uint8_t(transparent >> 8), uint8_t(transparent)};
            TRY(WriteChunk("tRNS", {key}));
        } else if (usesTransparency) {
            std::vector<uint8_t> alpha(entriesOut.size(), 0xFF);
            alpha.back() = 0;
            TRY(WriteChunk("tRNS", {alpha}));
        }
        TRY(WriteAnimationControl(done.frames, loops));
        uint32_t number = 0;
        for (uint32_t i = 0; i < done.frames; ++i) {
            const StoredFrame& f = stored[i];
            TRY(WriteFrameControl(number++, f.rect, f.delayMs, f.dispose, f.blend));
            if (i == 0) {
                TRY(WriteZlibChunk("IDAT", {}, f.stream, f.adler));
                continue;
            }
            uint8_t prefix[4];
            PutU32be(prefix, number++);
            TRY(WriteZlibChunk("fdAT", prefix, f.stream, f.adler));
        }
        return WriteChunk("IEND", {});
    });
    if (status.ok() && written)
        *written = done;
    return status;
}
