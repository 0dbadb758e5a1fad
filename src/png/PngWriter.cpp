#include "png/PngWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/AtomicFile.h"
#include "core/ByteReader.h"
#include "png/Checksums.h"
#include "png/Deflate.h"
#include "png/DeflateParams.h"
#include "png/Parallel.h"
#include "png/PngForms.h"
#include "png/PngSignature.h"

namespace {

// The smallest mode parses the candidate with the best estimate, and the
// second best when its estimate is within kSmallestParseMargin thousandths
// of the first's. On the corpus the second was the smaller file about one
// time in four, never with an estimate more than 0.5 % larger.
constexpr size_t kSmallestParses = 2;
constexpr uint64_t kSmallestParseMargin = 1010;
// The estimates rank the forms of one shape (bit depth and colour type)
// well, but not one shape against another: the standard compressor's
// greedy parse gains less than the smallest parse on byte-wide indexes than
// on packed ones, so a 16-colour picture's byte-wide form was often smaller
// once parsed though ranked a few per cent behind. Besides the best two, the
// best candidate of up to kOtherShapes other shapes is parsed when its
// estimate is within kOtherShapeMargin thousandths of the best (not for
// data parsed in bands, where each parse is long). On the corpus this won
// 2.7 KB of 1.08 MB for a fifth more CPU time; a margin of 10 % won no more.
constexpr size_t kOtherShapes = 2;
constexpr uint64_t kOtherShapeMargin = 1070;
// Up to this size the estimates compress all of a candidate's data, beyond
// it kEstimateBands bands of lines of this size in all.
constexpr size_t kWholeEstimateBytes = 256 * 1024;
constexpr size_t kEstimateBands = 8;
// On several threads, the estimates of data up to this size keep their
// matches for the smallest parse that may follow: it then starts at once.
constexpr size_t kKeptMatchesBytes = 128 * 1024;

}  // namespace

PngWriter::PngWriter(const ImgDesc& picture, PngOptions options) : picture_(picture), options_(options) {}

Status PngWriter::WriteBytes(const void* bytes, size_t n)
{
    if (memory_) {
        const uint8_t* from = static_cast<const uint8_t*>(bytes);
        memory_->insert(memory_->end(), from, from + n);
        return Status::Ok();
    }
    if (n && !output_->Write(bytes, n))
        return Status::Failure("Write failed");
    return Status::Ok();
}

Status PngWriter::WriteChunk(const char* type, std::initializer_list<std::span<const uint8_t>> parts)
{
    uint64_t length = 0;
    for (const auto& part : parts)
        length += part.size();
    uint8_t head[8];
    PutU32be(head, uint32_t(length));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = Crc32(head + 4, 4);
    for (const auto& part : parts)
        crc = Crc32(part.data(), part.size(), crc);
    uint8_t tail[4];
    PutU32be(tail, crc);
    TRY(WriteBytes(head, 8));
    for (const auto& part : parts)
        TRY(WriteBytes(part.data(), part.size()));
    return WriteBytes(tail, 4);
}

Status PngWriter::WriteHead(uint32_t depth, uint8_t colourType, const uint32_t* paletteOut, uint32_t entries,
                            bool withAspect)
{
    TRY(WriteBytes(kPngSignature, sizeof kPngSignature));
    uint8_t ihdr[13];
    PutU32be(ihdr, width_);
    PutU32be(ihdr + 4, height_);
    ihdr[8] = uint8_t(depth);
    ihdr[9] = colourType;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;  // Deflate, adaptive filtering (all type 0), no interlace
    TRY(WriteChunk("IHDR", {ihdr}));
    if (withAspect) {
        // Pixels per unit are the inverse of a pixel's size: a pixel aspectX
        // wide and aspectY high has aspectY pixels per unit across.
        uint8_t phys[9];
        PutU32be(phys, aspectY_);
        PutU32be(phys + 4, aspectX_);
        phys[8] = 0;  // aspect ratio only
        TRY(WriteChunk("pHYs", {phys}));
    }
    if (colourType == 3) {
        uint8_t plte[256 * 3];
        for (uint32_t i = 0; i < entries; ++i) {
            plte[3 * i] = uint8_t(paletteOut[i] >> 16);
            plte[3 * i + 1] = uint8_t(paletteOut[i] >> 8);
            plte[3 * i + 2] = uint8_t(paletteOut[i]);
        }
        TRY(WriteChunk("PLTE", {std::span<const uint8_t>(plte, 3 * entries)}));
    }
    return Status::Ok();
}

Status PngWriter::WriteCompressedChunk(const char* type, std::span<const uint8_t> prefix, const uint8_t* data,
                                        uint32_t length)
{
    ByteBuffer stream;
    DeflateResult result;
    if (options_.smallest)
        TRY(DeflateCompressSmallest(data, length, &stream, &result, options_.threads));
    else if (options_.fast)
        TRY(DeflateCompressFast(data, length, &stream, &result));
    else
        TRY(DeflateCompress(data, length, &stream, &result));
    return WriteZlibChunk(type, prefix, {stream.get(), result.byteCount}, Adler32(data, length));
}

Status PngWriter::WriteZlibChunk(const char* type, std::span<const uint8_t> prefix, std::span<const uint8_t> stream,
                                 uint32_t adler32)
{
    // zlib wrapper: 32K window, Deflate, "maximum compression" level bits,
    // and the Adler-32 of the uncompressed data behind the stream.
    const uint8_t zlibHeader[2] = {0x78, 0x5E};
    uint8_t adler[4];
    PutU32be(adler, adler32);
    return WriteChunk(type, {prefix, zlibHeader, stream, adler});
}

namespace {

// One way of storing the picture's image data in the smallest mode.
struct Candidate {
    uint32_t depth = 8;
    uint8_t colourType = 2;
    uint32_t entries = 0;
    const uint32_t* palette = nullptr;
    std::vector<uint8_t> data;  // the image data; of large data only the estimate's sample until parsed
    uint64_t estimate = 0;  // bytes of the PLTE chunk and the standard compressor's stream
    size_t trial = 0;       // the form and filter it was made from
    SmallestStart start;    // the matches of data, when the estimate kept them
};

// The candidates by estimate, the earlier first among equal estimates.
std::vector<size_t> RankByEstimate(const std::vector<Candidate>& candidates)
{
    std::vector<size_t> order(candidates.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return candidates[a].estimate < candidates[b].estimate; });
    return order;
}

// Only the candidates that may be parsed keep their data, so that a large
// picture's memory does not grow with the number of forms tried. A candidate
// that drops out never comes back: the best estimates only get better.
void KeepDataOfTheBest(std::vector<Candidate>& candidates)
{
    const std::vector<size_t> order = RankByEstimate(candidates);
    for (size_t k = kSmallestParses; k < order.size(); ++k) {
        candidates[order[k]].start.reset();
        candidates[order[k]].data.clear();
        candidates[order[k]].data.shrink_to_fit();
    }
}

uint64_t PaletteChunkBytes(uint8_t colourType, uint32_t entries) { return colourType == 3 ? 12 + 3 * entries : 0; }

// The filters worth trying on a form. On the corpus, Up, Average and Paeth
// for every line never won, nor did anything but the per-line choices by
// statistics on packed indexes: runs of one index pack into runs of bytes
// that no filter improves.
std::span<const LineFilter> FiltersFor(uint8_t colourType, uint32_t depth)
{
    static constexpr LineFilter kTrueColour[] = {LineFilter::None, LineFilter::Sub, LineFilter::MinSum,
                                                 LineFilter::Entropy, LineFilter::Adaptive};
    static constexpr LineFilter kBytes[] = {LineFilter::None, LineFilter::Sub, LineFilter::Entropy,
                                            LineFilter::Adaptive};
    static constexpr LineFilter kPacked[] = {LineFilter::None, LineFilter::Entropy, LineFilter::Adaptive};
    if (colourType == 2)
        return kTrueColour;
    return depth == 8 ? std::span<const LineFilter>(kBytes) : std::span<const LineFilter>(kPacked);
}

// The bands of lines (first line, count) from which the estimates judge
// image data of more than kWholeEstimateBytes: evenly spread, that size in all.
std::vector<std::pair<size_t, size_t>> EstimateBands(size_t lines, uint32_t stride)
{
    std::vector<std::pair<size_t, size_t>> bands;
    const size_t bandLines = std::max<size_t>(1, kWholeEstimateBytes / kEstimateBands / stride);
    for (size_t band = 0; band < kEstimateBands; ++band) {
        const size_t first = band * lines / kEstimateBands;
        bands.emplace_back(first, std::min(bandLines, lines - first));
    }
    return bands;
}

// The standard compressor's stream size for `sample`, bytes of image data
// that stand for `whole` bytes.
Status EstimateFromSample(const std::vector<uint8_t>& sample, size_t whole, uint64_t* bytes)
{
    ByteBuffer stream;
    DeflateResult result;
    TRY(DeflateCompress(sample.data(), uint32_t(sample.size()), &stream, &result));
    *bytes = sample.size() == whole ? result.byteCount : uint64_t(result.byteCount) * whole / sample.size();
    return Status::Ok();
}

// The standard compressor's stream size for `data` (lines of `stride`
// bytes). Larger data is estimated from evenly spread bands of lines: the
// estimates only rank the forms of one picture, and the whole would cost a
// good part of the smallest parse for each form.
Status EstimateStreamBytes(const std::vector<uint8_t>& data, uint32_t stride, uint64_t* bytes)
{
    if (data.size() <= kWholeEstimateBytes)
        return EstimateFromSample(data, data.size(), bytes);
    std::vector<uint8_t> sample;
    for (const auto& [first, count] : EstimateBands(data.size() / stride, stride))
        sample.insert(sample.end(), data.begin() + long(first * stride), data.begin() + long((first + count) * stride));
    return EstimateFromSample(sample, data.size(), bytes);
}

}  // namespace

Status PngWriter::WriteSmallestContents(const std::vector<uint8_t>& indexLines, const uint32_t* indexColours,
                                        uint32_t depth, uint8_t colourType, const uint32_t* paletteOut,
                                        uint32_t entries, bool withAspect)
{
    const uint8_t* imageData = lines_.get();
    const uint32_t width = width_, height = height_;
    // Forms tried with every filter, and forms tried unfiltered only. With
    // packed indexes and no filter, the palette order changes little but
    // the code lengths' header and the compressor's ties; the orders then
    // differ by a few bytes either way, and one with filters is enough.
    std::vector<PaletteForm> forms, unfilteredForms;
    if (!indexLines.empty()) {
        forms.push_back(ReducedPaletteForm(indexLines.data(), width, height, indexColours, PaletteOrder::Neighbours));
        for (const PaletteOrder order : {PaletteOrder::Own, PaletteOrder::Frequency, PaletteOrder::FirstUse})
            unfilteredForms.push_back(ReducedPaletteForm(indexLines.data(), width, height, indexColours, order));
        // Indexes wider than needed: packed pixels hide repeats that wider
        // ones show (on the corpus one byte per pixel instead of two pixels
        // a byte won often, and four bits instead of one on two small
        // one-plane pages; filters on wider indexes never won).
        for (uint32_t wide = forms[0].depth * 2; wide <= 8; wide *= 2)
            unfilteredForms.push_back(ReducedPaletteForm(indexLines.data(), width, height, indexColours,
                                                         PaletteOrder::Frequency, wide));
        PaletteForm grey;
        if (GreyscaleForm(indexLines.data(), width, height, indexColours, &grey))
            forms.push_back(std::move(grey));
    }
    // Every form with each of its filters, in the order of preference on equal estimates.
    struct Trial {
        uint32_t depth;
        uint8_t colourType;
        uint32_t entries;
        const uint32_t* palette;
        const uint8_t* lines;
        uint32_t size;
        LineFilter filter;
    };
    std::vector<Trial> trials;
    auto trialsOf = [&](uint32_t formDepth, uint8_t formType, uint32_t formEntries, const uint32_t* palette,
                        const uint8_t* lines, uint32_t size, std::span<const LineFilter> filters) {
        for (const LineFilter how : filters)
            trials.push_back({formDepth, formType, formEntries, palette, lines, size, how});
    };
    trialsOf(depth, colourType, entries, paletteOut, imageData, linesSize_, FiltersFor(colourType, depth));
    for (const PaletteForm& form : forms)
        trialsOf(form.depth, form.colourType, form.entries, form.palette, form.lines.data(),
                 uint32_t(form.lines.size()), FiltersFor(form.colourType, form.depth));
    constexpr LineFilter kUnfiltered[] = {LineFilter::None};
    for (const PaletteForm& form : unfilteredForms)
        trialsOf(form.depth, form.colourType, form.entries, form.palette, form.lines.data(),
                 uint32_t(form.lines.size()), kUnfiltered);
    // Large image data is estimated from its sample bands filtered on their
    // own (their first lines as if at the top), so that no form is made
    // whole before it is parsed.
    const bool large = linesSize_ > DeflateParams::smallestBand;
    auto filtered = [&](const Trial& t) {
        return FilterLines(t.lines, t.size / height, height, t.colourType == 2 ? 3 : 1, t.filter);
    };
    auto make = [&](size_t i, Candidate* c) {
        const Trial& t = trials[i];
        const uint32_t stride = t.size / height;
        const uint32_t bpp = t.colourType == 2 ? 3 : 1;
        *c = Candidate{t.depth, t.colourType, t.entries, t.palette, {}, 0, i, {}};
        uint64_t streamBytes = 0;
        Status status;
        if (!large && options_.threads > 1 && t.size <= kKeptMatchesBytes) {
            c->data = filtered(t);
            DeflateResult result;
            status = DeflateCompressKeepingMatches(c->data.data(), uint32_t(c->data.size()), &result, &c->start);
            streamBytes = result.byteCount;
        } else if (!large) {
            c->data = filtered(t);
            status = EstimateStreamBytes(c->data, stride, &streamBytes);
        } else {
            for (const auto& [first, count] : EstimateBands(height, stride)) {
                const std::vector<uint8_t> band =
                    FilterLines(t.lines + first * stride, stride, uint32_t(count), bpp, t.filter);
                c->data.insert(c->data.end(), band.begin(), band.end());
            }
            status = EstimateFromSample(c->data, t.size, &streamBytes);
        }
        c->estimate = streamBytes + PaletteChunkBytes(t.colourType, t.entries);
        return status;
    };
    std::vector<Candidate> candidates;
    Status failure;
    auto take = [&](Candidate&& c, Status status) {
        const bool repeated = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& o) {
            return o.colourType == c.colourType && o.entries == c.entries && o.data == c.data &&
                   std::equal(o.palette, o.palette + o.entries, c.palette);
        });
        if (repeated)
            return;
        if (failure.ok())
            failure = std::move(status);
        candidates.push_back(std::move(c));
        KeepDataOfTheBest(candidates);
    };
    // Every form filtered and estimated side by side.
    {
        std::vector<Candidate> made(trials.size());
        std::vector<Status> statuses(trials.size());
        // The longest data first, so that no long estimate starts last.
        std::vector<size_t> byLength(trials.size());
        for (size_t i = 0; i < byLength.size(); ++i)
            byLength[i] = i;
        std::stable_sort(byLength.begin(), byLength.end(),
                         [&](size_t a, size_t b) { return trials[a].size > trials[b].size; });
        ParallelFor(trials.size(), options_.threads, [&](size_t k, size_t) {
            const size_t i = byLength[k];
            statuses[i] = make(i, &made[i]);
        });
        for (size_t i = 0; i < trials.size(); ++i)
            take(std::move(made[i]), std::move(statuses[i]));
    }
    TRY(failure);
    // The smallest parse costs far more than the standard one: it runs on the
    // candidates the estimates rank best only.
    const std::vector<size_t> order = RankByEstimate(candidates);
    std::vector<size_t> parsed;
    for (size_t k = 0; k < order.size() && k < kSmallestParses; ++k) {
        if (k > 0 && candidates[order[k]].estimate * 1000 > candidates[order[0]].estimate * kSmallestParseMargin)
            break;
        parsed.push_back(order[k]);
    }
    auto shapeParsed = [&](const Candidate& c) {
        return std::any_of(parsed.begin(), parsed.end(), [&](size_t i) {
            return candidates[i].depth == c.depth && candidates[i].colourType == c.colourType;
        });
    };
    for (size_t k = 0, others = 0; !large && k < order.size() && others < kOtherShapes; ++k) {
        const Candidate& c = candidates[order[k]];
        if (c.estimate * 1000 > candidates[order[0]].estimate * kOtherShapeMargin)
            break;
        if (shapeParsed(c))
            continue;
        parsed.push_back(order[k]);
        ++others;
    }
    // Candidate 0 is the standard file's image data: its smallest parse is
    // never larger than the standard file. When it is not parsed, or parsed
    // in bands (each band ends a block: on a page of one colour the bands
    // came out 1.4 % larger than the standard compressor's single block),
    // the standard stream itself is the one to beat.
    const bool standardBeaten = !large && std::find(parsed.begin(), parsed.end(), size_t(0)) != parsed.end();
    struct Parsed {
        ByteBuffer stream;
        DeflateResult result;
        Status status;
        bool skipped = false;
    };
    std::vector<Parsed> streams(parsed.size() + (standardBeaten ? 0 : 1));
    // Large data is parsed in bands on all the threads, one form after the
    // other, and the standard stream made last, when only the best form's
    // data is left; not at all when the best stream is under 90 % of the
    // standard one's estimate (its storage would be the largest of the run).
    const unsigned parallelForms = large ? 1 : options_.threads;
    const unsigned share = ThreadShare(options_.threads, std::min<size_t>(streams.size(), parallelForms));
    ParallelFor(streams.size(), parallelForms, [&](size_t i, size_t) {
        Parsed& p = streams[i];
        if (i == parsed.size()) {
            uint64_t least = UINT64_MAX;
            for (size_t k = 0; large && k < parsed.size(); ++k)
                if (streams[k].status.ok())
                    least = std::min<uint64_t>(least, streams[k].result.byteCount +
                                                          PaletteChunkBytes(candidates[parsed[k]].colourType,
                                                                            candidates[parsed[k]].entries));
            p.skipped = large && least * 10 < candidates[0].estimate * 9;
            if (!p.skipped)
                p.status = DeflateCompress(imageData, linesSize_, &p.stream, &p.result);
            return;
        }
        Candidate& c = candidates[parsed[i]];
        // Only the best two kept their data (KeepDataOfTheBest).
        if (large || c.data.empty())
            c.data = filtered(trials[c.trial]);
        p.status = c.start ? DeflateCompressSmallest(std::move(c.start), &p.stream, &p.result, share)
                           : DeflateCompressSmallest(c.data.data(), uint32_t(c.data.size()), &p.stream, &p.result, share);
        // Large data is kept only while it may still be the file's.
        Candidate& first = candidates[parsed[0]];
        if (large && i > 0 && p.status.ok() && streams[0].status.ok()) {
            const bool beaten = p.result.byteCount + PaletteChunkBytes(c.colourType, c.entries) >=
                                streams[0].result.byteCount + PaletteChunkBytes(first.colourType, first.entries);
            std::vector<uint8_t>& loser = beaten ? c.data : first.data;
            loser.clear();
            loser.shrink_to_fit();
        }
    });
    const Candidate* best = nullptr;
    uint64_t bestBytes = UINT64_MAX;
    ByteBuffer bestStream;
    DeflateResult bestResult;
    const uint8_t* bestData = nullptr;
    uint32_t bestLength = 0;
    for (size_t i = 0; i < parsed.size(); ++i) {
        TRY(streams[i].status);
        const Candidate& c = candidates[parsed[i]];
        const uint64_t bytes = streams[i].result.byteCount + PaletteChunkBytes(c.colourType, c.entries);
        if (bytes < bestBytes) {
            best = &c;
            bestBytes = bytes;
            bestStream = std::move(streams[i].stream);
            bestResult = streams[i].result;
            bestData = c.data.data();
            bestLength = uint32_t(c.data.size());
        }
    }
    if (!standardBeaten && !streams.back().skipped) {
        Parsed& p = streams.back();
        TRY(p.status);
        if (p.result.byteCount + PaletteChunkBytes(colourType, entries) <= bestBytes) {
            best = &candidates[0];
            bestStream = std::move(p.stream);
            bestResult = p.result;
            bestData = imageData;
            bestLength = linesSize_;
        }
    }
    TRY(WriteHead(best->depth, best->colourType, best->palette, best->entries, withAspect));
    TRY(WriteZlibChunk("IDAT", {}, {bestStream.get(), bestResult.byteCount}, Adler32(bestData, bestLength)));
    return WriteChunk("IEND", {});
}

Status PngWriter::WriteContents(uint32_t depth, uint8_t colourType, const uint32_t* paletteOut, uint32_t entries,
                                bool withAspect)
{
    TRY(WriteHead(depth, colourType, paletteOut, entries, withAspect));
    TRY(WriteCompressedChunk("IDAT", {}, lines_.get(), linesSize_));
    return WriteChunk("IEND", {});
}

Status PngWriter::WriteInto(AtomicFile& output, const std::function<Status()>& write)
{
    target_ = &output;
    Status status = write();
    target_ = nullptr;
    return status;
}

Status PngWriter::WriteTo(AtomicFile& output)
{
    return WriteInto(output, [&] { return Write(); });
}

Status PngWriter::WriteIntoMemory(std::vector<uint8_t>& out, const std::function<Status()>& write)
{
    out.clear();
    memory_ = &out;
    Status status = write();
    memory_ = nullptr;
    return status;
}

Status PngWriter::WriteToMemory(std::vector<uint8_t>& out)
{
    return WriteIntoMemory(out, [&] { return Write(); });
}

void PngWriter::PrepareLines()
{
    // The buffers hold the bottom line first; PNG wants the top line first,
    // each behind its filter byte (0: none).
    const uint32_t width = width_, height = height_;
    const uint32_t pixelBytes = bitsPerPixel_ / 8;
    const size_t lineBytes = size_t(width) * pixelBytes;
    const uint8_t* source = bitsPerPixel_ <= 8 ? picture_.indexedPixels : picture_.rgbPixels;
    uint8_t* out = lines_.get();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = source + size_t(height - 1 - y) * lineBytes;
        uint8_t* to = out + size_t(y) * (lineBytes + 1);
        to[0] = 0;
        if (pixelBytes == 1) {
            std::memcpy(to + 1, from, lineBytes);
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                to[1 + 3 * x] = from[3 * x + 2];
                to[2 + 3 * x] = from[3 * x + 1];
                to[3 + 3 * x] = from[3 * x];
            }
        }
    }
}

bool PngWriter::TakeGreyLevels(uint32_t depth, const uint32_t* paletteOut, uint32_t entries)
{
    uint8_t lo, hi;
    if (!IsGreyscale(reinterpret_cast<const uint8_t*>(paletteOut), entries, 2, 1, 0, 4, &lo, &hi))
        return false;
    // A greyscale image of this depth holds only the multiples of 255 / (2^depth - 1).
    // The ST's grey levels 0x49 and 0x92 (medium resolution's usual greys)
    // are none of 2 bits' levels: such a picture stays a palette image, so
    // that the file shows exactly the greys on the screen.
    const uint32_t divisor = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
    for (uint32_t i = 0; i < entries; ++i)
        if ((paletteOut[i] & 0xFF) % divisor != 0)
            return false;
    uint8_t* out = lines_.get();
    for (uint32_t y = 0; y < height_; ++y) {
        uint8_t* line = out + size_t(y) * (width_ + 1) + 1;
        for (uint32_t x = 0; x < width_; ++x)
            line[x] = uint8_t((paletteOut[line[x]] & 0xFF) / divisor);
    }
    return true;
}

void PngWriter::PackLines(uint32_t depth)
{
    // Pack in place: a packed line is never longer than the byte line it comes from.
    const uint32_t packedBytes = (depth * (width_ - 1) + 8) / 8;
    uint8_t* out = lines_.get();
    for (uint32_t y = 0; y < height_; ++y) {
        const uint8_t* from = out + size_t(y) * (width_ + 1) + 1;
        uint8_t* to = out + size_t(y) * (packedBytes + 1);
        to[0] = 0;
        PackPixels(from, width_, depth, to + 1);
    }
    linesSize_ = (packedBytes + 1) * height_;
}

Status PngWriter::CommitFile(const std::function<Status()>& writeContents)
{
    // The file appears only once it is complete; a failed write removes it.
    if (memory_)
        return writeContents();
    AtomicFile own;
    if (!target_ && !own.Create(picture_.fileName))
        return Status::Failure("Could not create file");
    output_ = target_ ? target_ : &own;
    Status status = writeContents();
    output_ = nullptr;
    if (status.ok() && !target_ && !own.Commit(true))
        status = Status::Failure(own.failedStep() == AtomicFile::Step::Place ? "Could not create file"
                                                                             : "Write failed");
    return status;
}

Status PngWriter::TakePicture()
{
    width_ = picture_.width;
    height_ = picture_.height;
    bitsPerPixel_ = picture_.indexedPixels ? 8 : 24;
    aspectX_ = uint32_t(picture_.aspectX);
    aspectY_ = uint32_t(picture_.aspectY);
    if (width_ == 0)
        return Status::Failure("Image has width 0");
    if (height_ == 0)
        return Status::Failure("Image has height 0");
    if (picture_.indexedPixels ? (!picture_.palette || picture_.maxIndex > 255) : !picture_.rgbPixels)
        return Status::Failure("Not a valid PNG file");
    return Status::Ok();
}

Status PngWriter::Write()
{
    TRY(TakePicture());
    const bool withAspect = aspectX_ != aspectY_;

    const uint64_t lineBytes = uint64_t(width_) * (bitsPerPixel_ / 8);
    const uint64_t size = (lineBytes + 1) * height_;
    if (size > UINT32_MAX - 4)
        return Status::Format("Could not allocate buffer of size %u", unsigned(UINT32_MAX));
    linesSize_ = uint32_t(size);
    lines_ = AllocateBytes(size_t(linesSize_) + 4);
    if (!lines_)
        return Status::Format("Could not allocate buffer of size %u", unsigned(linesSize_ + 4u));
    PrepareLines();

    uint32_t depth = 8;
    uint8_t colourType = 2;
    uint32_t entries = 0;
    uint32_t paletteOut[256] = {};
    // Smallest mode: the lines as indexes, before any packing, and their colours.
    std::vector<uint8_t> indexLines;
    uint32_t indexColours[256] = {};
    const bool smallest = options_.smallest;
    if (bitsPerPixel_ <= 8) {
        entries = picture_.maxIndex + 1;
        depth = picture_.maxIndex < 2 ? 1 : picture_.maxIndex < 4 ? 2 : picture_.maxIndex < 16 ? 4 : 8;
        colourType = 3;
        std::memcpy(paletteOut, picture_.palette, sizeof paletteOut);
        if (smallest)
            indexLines.assign(lines_.get(), lines_.get() + linesSize_);
        if (TakeGreyLevels(depth, paletteOut, entries))
            colourType = 0;
        if (depth < 8)
            PackLines(depth);
    } else if (smallest) {
        // A true-colour picture of few colours may be smaller as a palette picture.
        IndexTrueColour(lines_.get(), width_, height_, &indexLines, indexColours);
    }

    Status status = CommitFile([&] {
        if (!smallest)
            return WriteContents(depth, colourType, paletteOut, entries, withAspect);
        return WriteSmallestContents(indexLines, colourType == 2 ? indexColours : paletteOut, depth, colourType,
                                     paletteOut, entries, withAspect);
    });
    lines_.reset();
    return status;
}
