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
#include "png/PngForms.h"
#include "png/PngSignature.h"

namespace {

// The smallest mode parses the candidate with the best estimate, and the
// second best when its estimate is within kSmallestParseMargin thousandths
// of the first's. On the corpus the second was the smaller file about one
// time in four, never with an estimate more than 0.5 % larger.
constexpr size_t kSmallestParses = 2;
constexpr uint64_t kSmallestParseMargin = 1010;
// Up to this size the estimates compress all of a candidate's data, beyond
// it kEstimateBands bands of lines of this size in all.
constexpr size_t kWholeEstimateBytes = 256 * 1024;
constexpr size_t kEstimateBands = 8;

}  // namespace

PngWriter::PngWriter(const ImgDesc& picture, PngOptions options) : picture_(picture), options_(options) {}

Status PngWriter::WriteBytes(const void* bytes, size_t n)
{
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
        TRY(DeflateCompressSmallest(data, length, &stream, &result));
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
    std::vector<uint8_t> data;
    uint64_t estimate = 0;  // bytes of the PLTE chunk and the standard compressor's stream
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

// The standard compressor's stream size for `data` (lines of `stride`
// bytes). Larger data is estimated from evenly spread bands of lines: the
// estimates only rank the forms of one picture, and the whole would cost a
// good part of the smallest parse for each form.
Status EstimateStreamBytes(const std::vector<uint8_t>& data, uint32_t stride, uint64_t* bytes)
{
    ByteBuffer stream;
    DeflateResult result;
    if (data.size() <= kWholeEstimateBytes) {
        TRY(DeflateCompress(data.data(), uint32_t(data.size()), &stream, &result));
        *bytes = result.byteCount;
        return Status::Ok();
    }
    const size_t lines = data.size() / stride;
    const size_t bandLines = std::max<size_t>(1, kWholeEstimateBytes / kEstimateBands / stride);
    std::vector<uint8_t> sample;
    for (size_t band = 0; band < kEstimateBands; ++band) {
        const size_t first = band * lines / kEstimateBands;
        const size_t count = std::min(bandLines, lines - first);
        sample.insert(sample.end(), data.begin() + long(first * stride), data.begin() + long((first + count) * stride));
    }
    TRY(DeflateCompress(sample.data(), uint32_t(sample.size()), &stream, &result));
    *bytes = uint64_t(result.byteCount) * data.size() / sample.size();
    return Status::Ok();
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
        // Indexes twice as wide as needed: packed pixels hide repeats that
        // wider ones show (one byte per pixel instead of two pixels a byte
        // won on the corpus; wider still never did, nor filters on them).
        if (forms[0].depth < 8)
            unfilteredForms.push_back(ReducedPaletteForm(indexLines.data(), width, height, indexColours,
                                                         PaletteOrder::Frequency, forms[0].depth * 2));
        PaletteForm grey;
        if (GreyscaleForm(indexLines.data(), width, height, indexColours, &grey))
            forms.push_back(std::move(grey));
    }
    std::vector<Candidate> candidates;
    Status failure;
    {
        auto add = [&](uint32_t formDepth, uint8_t formType, uint32_t formEntries, const uint32_t* palette,
                       const uint8_t* lines, uint32_t size, std::span<const LineFilter> filters) {
            const uint32_t stride = size / height;
            const uint32_t bpp = formType == 2 ? 3 : 1;
            for (const LineFilter how : filters) {
                Candidate c{formDepth, formType, formEntries, palette, FilterLines(lines, stride, height, bpp, how)};
                const bool repeated = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& o) {
                    return o.colourType == c.colourType && o.entries == c.entries && o.data == c.data &&
                           std::equal(o.palette, o.palette + o.entries, c.palette);
                });
                if (repeated)
                    continue;
                uint64_t streamBytes = 0;
                if (failure.ok())
                    failure = EstimateStreamBytes(c.data, stride, &streamBytes);
                c.estimate = streamBytes + PaletteChunkBytes(formType, formEntries);
                candidates.push_back(std::move(c));
                KeepDataOfTheBest(candidates);
            }
        };
        add(depth, colourType, entries, paletteOut, imageData, linesSize_, FiltersFor(colourType, depth));
        for (const PaletteForm& form : forms)
            add(form.depth, form.colourType, form.entries, form.palette, form.lines.data(),
                uint32_t(form.lines.size()), FiltersFor(form.colourType, form.depth));
        constexpr LineFilter kUnfiltered[] = {LineFilter::None};
        for (const PaletteForm& form : unfilteredForms)
            add(form.depth, form.colourType, form.entries, form.palette, form.lines.data(),
                uint32_t(form.lines.size()), kUnfiltered);
    }
    TRY(failure);
    // The smallest parse costs far more than the standard one: it runs on the
    // candidates the estimates rank best only.
    const std::vector<size_t> order = RankByEstimate(candidates);
    // Candidate 0 is the standard file's image data: its smallest parse is
    // never larger than the standard file. When it is not parsed, the
    // standard stream itself is the one to beat.
    const Candidate* best = nullptr;
    uint64_t bestBytes = UINT64_MAX;
    ByteBuffer bestStream;
    DeflateResult bestResult;
    const uint8_t* bestData = nullptr;
    uint32_t bestLength = 0;
    {
        bool standardBeaten = false;
        for (size_t k = 0; k < order.size() && k < kSmallestParses; ++k) {
            const Candidate& c = candidates[order[k]];
            if (k > 0 && c.estimate * 1000 > candidates[order[0]].estimate * kSmallestParseMargin)
                break;
            standardBeaten = standardBeaten || order[k] == 0;
            ByteBuffer stream;
            DeflateResult result;
            TRY(DeflateCompressSmallest(c.data.data(), uint32_t(c.data.size()), &stream, &result));
            const uint64_t bytes = result.byteCount + PaletteChunkBytes(c.colourType, c.entries);
            if (bytes < bestBytes) {
                best = &c;
                bestBytes = bytes;
                bestStream = std::move(stream);
                bestResult = result;
                bestData = c.data.data();
                bestLength = uint32_t(c.data.size());
            }
        }
        if (!standardBeaten) {
            ByteBuffer stream;
            DeflateResult result;
            TRY(DeflateCompress(imageData, linesSize_, &stream, &result));
            if (result.byteCount + PaletteChunkBytes(colourType, entries) <= bestBytes) {
                best = &candidates[0];
                bestStream = std::move(stream);
                bestResult = result;
                bestData = imageData;
                bestLength = linesSize_;
            }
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
