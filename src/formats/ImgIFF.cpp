#include "formats/ImgIFF.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.iff;*.lbm;*.ilbm;*.acm;*.acbm";

namespace {

constexpr uint32_t kMinFileSize = 21;
constexpr uint32_t kMaxFileSize = 0x1000000;
constexpr uint32_t kMaxTrailingBytes = 1536;  // what copying tools appended behind the FORM
constexpr uint32_t kMaxRanges = 64;
constexpr uint64_t kMaxBufferSize = 0xFFFFFFFFu - 4;  // Img::AllocatePixels adds 4

// View-mode bits of the CAMG word.
constexpr uint32_t kLace = 0x0004, kEhb = 0x0080, kHam = 0x0800, kHires = 0x8000;

uint32_t U32le(const ByteReader& r, size_t at)
{
    return uint32_t(r.u8(at)) | (uint32_t(r.u8(at + 1)) << 8) | (uint32_t(r.u8(at + 2)) << 16) |
           (uint32_t(r.u8(at + 3)) << 24);
}

// Some Atari writers stored the FORM length, and the BODY lengths, in Intel
// order; the FORM length then adds up to the file size only when read so.
struct FormLength {
    uint32_t value = 0;
    bool littleEndian = false;
};

FormLength ReadFormLength(const ByteReader& r, uint32_t fileSize)
{
    const uint32_t le = U32le(r, 4);
    if (uint64_t(le) + 8 == fileSize)
        return {le, true};
    return {r.u32be(4), false};
}

bool IsIdentifier(const ByteReader& r, size_t at)
{
    if (!r.has(at, 4))
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (r.u8(at + i) < 0x20 || r.u8(at + i) > 0x7E)
            return false;
    return true;
}

// In little-endian files only the BODY lengths were swapped.
uint32_t ChunkLength(const ByteReader& r, size_t at, bool littleEndian)
{
    return littleEndian && r.matches(at, "BODY", 4) ? U32le(r, at + 4) : r.u32be(at + 4);
}

// Where a chunk's data lies in the loaded file.
struct Span {
    uint32_t at = 0;
    uint32_t length = 0;
    bool present = false;
};

// A colour-cycling range in CRNG form.
struct CyclingRange {
    uint32_t rate = 0;  // 16384 is 60 steps a second
    uint32_t flags = 0; // bit 0 active, bit 1 reverse
    uint8_t low = 0, high = 0;
};

// The chunk directory: references into the loaded file, nothing copied.
struct IffChunks {
    Span bmhd, body, camg, cmap, sham;
    CyclingRange ranges[kMaxRanges];
    uint32_t rangeCount = 0;
    uint32_t cmapColours = 0;
    char formType[5] = {};
};

// A CCRT range in CRNG terms: its step time becomes a rate.
CyclingRange FromCcrt(const ByteReader& d)
{
    CyclingRange range;
    const int16_t direction = d.s16be(0);
    range.flags = direction == 1 ? 1 : direction == -1 ? 3 : 0;
    range.low = d.u8(2);
    range.high = d.u8(3);
    const uint32_t seconds = d.u32be(4), microseconds = d.u32be(8);
    if (seconds != 0 || microseconds != 0) {
        const double x =
            std::min(1638400000.0 / ((double(seconds) * 1000000.0 + double(microseconds)) * 6.0), 65535.0);
        range.rate = std::max(uint32_t(x + 0.5), 1u);
    }
    return range;
}

CyclingRange FromCrng(const ByteReader& d) { return {d.u16be(2), d.u16be(4), d.u8(6), d.u8(7)}; }

// Inactive ranges are dropped; a 65th active one makes the file invalid.
bool AddRange(const CyclingRange& range, IffChunks& c)
{
    if ((range.flags & ~2u) != 1 || range.rate == 0 || range.low >= range.high)
        return true;
    if (c.rangeCount == kMaxRanges)
        return false;
    c.ranges[c.rangeCount++] = range;
    return true;
}

// Records a chunk that may appear once. The FORM may claim up to two bytes
// more than the file holds: only the body may be cut by the end of the file.
bool Record(Span& span, const ByteReader& r, size_t at, uint32_t n, bool mayBeCut)
{
    if (span.present)
        return false;
    const size_t held = r.size() - std::min(r.size(), at + 8);
    if (n > held) {
        if (!mayBeCut)
            return false;
        n = uint32_t(held);
    }
    span = {uint32_t(at + 8), n, true};
    return true;
}

// One chunk of n > 0 bytes at `at`.
bool Collect(const ByteReader& r, size_t at, uint32_t n, IffChunks& c)
{
    if (r.matches(at, "BMHD", 4))
        return n == 20 && Record(c.bmhd, r, at, n, false);
    if (r.matches(at, "BODY", 4) || r.matches(at, "ABIT", 4))
        return Record(c.body, r, at, n, true);
    if (r.matches(at, "CAMG", 4))
        return n == 4 && Record(c.camg, r, at, n, false);
    if (r.matches(at, "CRNG", 4))
        return n == 8 && r.has(at + 8, n) && AddRange(FromCrng(r.sub(at + 8, n)), c);
    if (r.matches(at, "CCRT", 4))
        return n == 14 && r.has(at + 8, n) && AddRange(FromCcrt(r.sub(at + 8, n)), c);
    if (r.matches(at, "CMAP", 4)) {
        if (n % 3 != 0 || !Record(c.cmap, r, at, n, false))
            return false;
        c.cmapColours = n / 3;
        return true;
    }
    if (r.matches(at, "SHAM", 4))
        return Record(c.sham, r, at, n, false);
    return true;  // any other chunk is skipped
}

// Fills the directory; false when the file is not a valid IFF picture.
bool WalkChunks(const ByteReader& r, const FormLength& form, IffChunks& c)
{
    for (size_t i = 0; i < 4; ++i)
        c.formType[i] = char(r.u8(8 + i));
    uint64_t remainder = form.value - 4;  // the detection made sure of at least 8
    size_t at = 12;
    for (;;) {
        if (remainder < 8 || !IsIdentifier(r, at) || !r.has(at, 8))
            return false;
        const uint32_t n = ChunkLength(r, at, form.littleEndian);
        if (uint64_t(n) + 8 > remainder)
            return false;
        if (n > 0 && !Collect(r, at, n, c))
            return false;
        // A last chunk of odd length may lack its pad byte; 1 to 7 stray
        // bytes behind the last chunk fail the next round.
        const uint64_t advance = 8 + uint64_t(n) + (n & 1);
        if (advance >= remainder)
            break;
        remainder -= advance;
        at += size_t(advance);
    }
    // Only ranges inside the palette can cycle.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c.rangeCount; ++i)
        if (c.ranges[i].low < c.cmapColours && c.ranges[i].high < c.cmapColours)
            c.ranges[kept++] = c.ranges[i];
    c.rangeCount = kept;
    return c.bmhd.present && c.body.present;
}

void FillRanges(const IffChunks& c, ImgPaletteState* state)
{
    if (!state)
        return;
    state->ranges[0].periodMs = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < c.rangeCount; ++i) {
        const CyclingRange& range = c.ranges[i];
        if (range.rate == 0 || range.low > range.high)
            continue;
        ColourRange& out = state->ranges[k++];
        out.low = range.low;
        out.high = range.high;
        out.direction = (range.flags & 2) ? -1 : 1;
        out.periodMs = (3 * range.rate + 1638400) / (6 * range.rate);  // milliseconds, rounded
    }
    state->ranges[k].periodMs = 0;
}

// Decodes the first `stored` of the colours in a CMAP's data `rgb`; returns
// the palette depth. Many writers kept 4-bit colours in the high nibbles
// (0x00, 0x10 ... 0xF0): the bits all bytes leave clear say how deep the
// colours really are, and scaling from that depth turns 0xF0 into 255.
uint8_t DecodeCmap(const ByteReader& rgb, uint32_t stored, uint32_t* entries)
{
    unsigned all = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        all |= rgb.u8(i);
    const int bits = std::max(1, 8 - std::countr_zero(all | 0x100u));
    uint8_t level[256];
    for (int v = 0; v < (1 << bits); ++v)
        level[v] = uint8_t(ScaleLevel(1 << bits, 256, v));
    const int shift = 8 - bits;
    for (uint32_t i = 0; i < stored; ++i) {
        const size_t at = size_t(i) * 3;
        entries[i] = (uint32_t(level[rgb.u8(at) >> shift]) << 16) | (uint32_t(level[rgb.u8(at + 1) >> shift]) << 8) |
                     level[rgb.u8(at + 2) >> shift];
    }
    return uint8_t(3 * bits);
}

// The most bytes a body of `length` bytes can unpack to. ByteRun1 writes at
// most 129 bytes for two; a VDAT command byte with a count and a word from
// the data (five bytes) writes at most 65535 words.
uint64_t MostUnpacked(uint32_t compression, uint32_t length)
{
    if (compression == 0)
        return length;
    if (compression == 1)
        return (uint64_t(length) / 2 + 1) * 129;
    return (uint64_t(length) / 5 + 1) * 131070;
}

}  // namespace

// What the header chunks say about the picture.
struct IffLayout {
    enum class Form { Ilbm, Acbm, Pbm };
    IffChunks chunks;
    Form form = Form::Ilbm;
    uint32_t width = 0, height = 0, planes = 0, compression = 0, viewMode = 0;
    uint32_t rowBytes = 0;   // one plane row, rounded up to a word
    uint32_t lineBytes = 0;  // one line of the unpacked body, without its mask row
    uint32_t maskBytes = 0;  // the mask row behind each line, 0 without a mask
    uint32_t pixelBytes = 0; // of the pixel buffer: one byte per pixel, or three for true colour
    bool ham = false, ehb = false, lace = false, trueColour = false;
};

int32_t DetectIFF(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    if (available < kMinFileSize)
        return 0;
    const ByteReader r(data, available);
    if (!r.matches(0, "FORM", 4))
        return 0;
    const FormLength form = ReadFormLength(r, fileSize);
    const uint64_t end = uint64_t(form.value) + 8;
    if (end > uint64_t(fileSize) + 2 || fileSize > end + kMaxTrailingBytes)
        return 0;
    if (!r.matches(8, "ACBM", 4) && !r.matches(8, "ILBM", 4) && !r.matches(8, "PBM ", 4))
        return 0;
    // A FORM shorter than its type and one chunk header cannot hold a picture
    // (below 4 the remainder would wrap around to a huge number).
    if (form.value < 12)
        return 0;
    if (!IsIdentifier(r, 12))
        return 0;
    if (uint64_t(ChunkLength(r, 12, form.littleEndian)) + 8 > form.value - 4)
        return 0;
    return ExtensionInPattern(kPattern, extension) ? 1000 : 4;
}

Status ImgIFF::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kMinFileSize, kMaxFileSize, extension))
        return RecordedFailure();
    const ByteReader file = FileBytes();
    if (!DetectIFF(file.data(), uint32_t(file.size()), dataSize, extension))
        return Fail("Not a valid %s file", typeName);
    IffLayout p;
    if (!WalkChunks(file, ReadFormLength(file, dataSize), p.chunks))
        return Fail("Not a valid %s file", typeName);
    FillRanges(p.chunks, paletteState);
    p.viewMode = p.chunks.camg.present ? file.u32be(p.chunks.camg.at) : 0;

    const ByteReader bmhd = file.sub(p.chunks.bmhd.at, 20);
    p.compression = bmhd.u8(10);
    if (p.compression > 2)
        return Fail("IFF compression type %u not supported", p.compression);
    if (bmhd.u8(14) != 0 && bmhd.u8(15) != 0) {
        aspectX = bmhd.u8(14);
        aspectY = bmhd.u8(15);
    }
    width = p.width = bmhd.u16be(0);
    height = p.height = bmhd.u16be(2);
    TRY(CheckDimensions());
    p.planes = bmhd.u8(8);
    bitsPerPixel = paletteBits = uint8_t(p.planes);
    p.trueColour = p.planes > 8;
    // A true-colour picture with the HAM bit is a plain 24-plane picture.
    if ((p.viewMode & kHam) && p.planes == 24)
        p.viewMode &= ~kHam;
    p.ham = (p.viewMode & kHam) != 0;
    p.ehb = (p.viewMode & kEhb) != 0;
    p.lace = (p.viewMode & kLace) != 0;
    // HAM pictures are read as indices first; their true-colour buffer comes later.
    const uint64_t pixelBytes = uint64_t(p.width) * p.height * (p.trueColour ? 3 : 1);
    p.pixelBytes = uint32_t(std::min(pixelBytes, kMaxBufferSize));

    const bool hasMask = (bmhd.u8(9) & 1) != 0;
    p.form = file.matches(8, "PBM ", 4)    ? IffLayout::Form::Pbm
             : file.matches(8, "ACBM", 4) ? IffLayout::Form::Acbm
                                          : IffLayout::Form::Ilbm;
    if (p.form == IffLayout::Form::Pbm) {
        if (hasMask)
            return Fail("IFF-PBM cannot have a mask");
        if (p.planes != 8)
            return Fail("IFF-PBM has to have 8 planes; this one has %u", p.planes);
    }
    p.rowBytes = ((p.width + 15) >> 3) & ~1u;
    p.lineBytes = p.form == IffLayout::Form::Pbm ? p.width : p.planes * p.rowBytes;
    p.maskBytes = hasMask ? p.rowBytes : 0;
    TRY(CheckLayout(p));

    const ByteReader body = file.sub(p.chunks.body.at, p.chunks.body.length);
    std::span<const uint8_t> lines;
    TRY(UnpackBody(p, body, lines));
    TRY(AssemblePixels(p, lines));
    workBuffers[0].reset();
    TRY(ApplyPalette(p, file));
    if (p.ham)
        TRY(ExpandHam(p, file));

    fileData.reset();
    cursor = nullptr;
    TRY(FlipVertical(-1));
    char hamWord[16] = "";
    if (p.ham)
        std::snprintf(hamWord, sizeof hamWord, " %sHAM%u", p.chunks.sham.present ? "S" : "", p.planes);
    char text[64];
    std::snprintf(text, sizeof text, "%s%s%s%s%s", p.chunks.formType, (p.viewMode & kHires) ? " HIRES" : "",
                  hamWord, p.ehb ? " EHB" : "", p.lace ? " LACE" : "");
    Publish(desc, text);
    return Status::Ok();
}

// Refuses what cannot be decoded before anything is allocated.
Status ImgIFF::CheckLayout(const IffLayout& p)
{
    if (p.compression == 2 && !p.chunks.cmap.present)
        return Fail("IFF compression type 2 must have a palette");
    if (p.ham && p.planes > 8)
        return CheckHam(p);
    // Between 8 and 24 planes there is no colour model; contiguous planes
    // come one byte per pixel only; the VDAT column order takes four planes.
    if (p.planes == 0 || (p.planes > 8 && p.planes < 24) || (p.form == IffLayout::Form::Acbm && p.planes > 8) ||
        (p.compression == 2 && p.planes != 4))
        return Fail("Not a valid %s file", typeName);
    // The body must be able to fill the picture the header claims, and the
    // pixel buffers must be countable.
    uint64_t needed = uint64_t(p.height) * p.lineBytes;
    if (p.compression == 0)
        needed += (uint64_t(p.height) - 1) * p.maskBytes;  // the last mask row may be missing
    else if (p.compression == 2)
        needed = uint64_t((p.width + 15) & ~15u) * p.height / 8 * p.planes;
    if (needed > MostUnpacked(p.compression, p.chunks.body.length) ||
        uint64_t(p.width) * p.height * (p.trueColour || p.ham ? 3 : 1) > kMaxBufferSize)
        return Fail("Not a valid %s file", typeName);
    return Status::Ok();
}

// The HAM messages, in the order they are checked.
Status ImgIFF::CheckHam(const IffLayout& p)
{
    if (!p.chunks.sham.present && !p.chunks.cmap.present)
        return Fail("Missing palette for IFF-HAM");
    if (p.planes != 6 && p.planes != 8)
        return Fail("Cannot deal with IFF-HAM containing %u planes", p.planes);
    return Status::Ok();
}

// Leaves in `lines` the unpacked body: h lines of lineBytes (ILBM and PBM;
// ACBM reads the same bytes as its planes one after the other), or for VDAT
// bodies Atari screen memory.
Status ImgIFF::UnpackBody(const IffLayout& p, const ByteReader& body, std::span<const uint8_t>& lines)
{
    if (p.compression == 2)
        return UnpackVdat(p, body, lines);
    if (p.compression == 0 && p.maskBytes == 0) {
        lines = body.span();  // used where it lies
        return Status::Ok();
    }
    // One spare row at the end takes the last line's mask row.
    const size_t size = (size_t(p.planes) * p.height + 1) * p.rowBytes + 4;
    workBuffers[0] = AllocateBytes(size);
    if (!workBuffers[0])
        return Fail("Could not allocate buffer of size %u", unsigned(size));
    uint8_t* out = workBuffers[0].get();
    uint32_t consumed = 0;
    for (uint32_t y = 0; y < p.height; ++y) {
        uint8_t* line = out + size_t(y) * p.lineBytes;
        if (p.compression == 0) {
            const size_t at = size_t(y) * (p.lineBytes + p.maskBytes);
            if (!body.has(at, p.lineBytes))
                return Fail("Not a valid %s file", typeName);
            std::memcpy(line, body.data() + at, p.lineBytes);
            continue;
        }
        // Every line starts where its own data starts, however much the
        // previous line's data filled; the mask row is decoded behind the
        // line and overwritten by the next one.
        consumed += DecodeRow(body.data() + consumed, uint32_t(body.size()) - consumed, line, p.lineBytes);
        if (p.maskBytes)
            consumed += DecodeRow(body.data() + consumed, uint32_t(body.size()) - consumed, line + p.lineBytes,
                                  p.maskBytes);
    }
    lines = std::span<const uint8_t>(out, size - 4);
    return Status::Ok();
}

// One ByteRun1 row; what the data does not reach is zero. Returns the source
// bytes used. A run that reaches past the row is cut there: GrafX2 and
// DPaint pad odd-width PBM rows to an even length, and the pad byte shares
// the row's last run.
uint32_t ImgIFF::DecodeRow(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength)
{
    uint32_t sourceLeft = 0, targetLeft = 0;
    DecodePackBits(source, sourceLength, target, targetLength, &sourceLeft, &targetLeft, nullptr, nullptr);
    std::memset(target + (targetLength - targetLeft), 0, targetLeft);
    return sourceLength - sourceLeft;
}

// Atari ST DPaint bodies: one VDAT chunk per plane, each plane stored column
// by column (16 pixels wide, top to bottom), decoded at a width rounded up to
// 16 and rearranged into screen memory.
Status ImgIFF::UnpackVdat(const IffLayout& p, const ByteReader& body, std::span<const uint8_t>& lines)
{
    const uint32_t w16 = (p.width + 15) & ~15u;
    width = w16;
    const size_t plane = size_t(w16) * p.height / 8;
    const size_t size = plane * p.planes + 4;
    workBuffers[0] = AllocateBytes(size);
    if (!workBuffers[0])
        return Fail("Could not allocate buffer of size %u", unsigned(size));
    workBuffers[1] = AllocateBytes(size);
    if (!workBuffers[1])
        return Fail("Could not allocate buffer of size %u", unsigned(size));
    uint8_t* columns = workBuffers[1].get();
    size_t at = 0;
    for (uint32_t k = 0; k < p.planes; ++k) {
        if (!body.matches(at, "VDAT", 4) || !body.has(at, 8))
            return Fail("Not a valid %s file", typeName);
        const uint32_t n = body.u32be(at + 4);
        // A body that the file ends inside cuts its last chunk.
        const ByteReader chunk = body.sub(at + 8, std::min<size_t>(n, body.size() - (at + 8)));
        const uint32_t count = chunk.u16be(0);  // command bytes, its own two included
        if (count < 2 || count > n)
            return Fail("Not a valid %s file", typeName);
        const uint32_t commandsEnd = std::min<uint32_t>(count, uint32_t(chunk.size()));
        const uint32_t dataBytes = uint32_t(chunk.size()) - commandsEnd;
        if (!DecodeWordRuns(chunk.data() + 2, commandsEnd - 2, chunk.data() + commandsEnd, dataBytes,
                            columns + k * plane, uint32_t(plane), nullptr, 1))
            return RecordedFailure();
        at += 8 + size_t(n) + (n & 1);
    }
    ColumnPlanesToInterleaved(columns, workBuffers[0].get(), w16, p.height);
    workBuffers[1].reset();
    lines = std::span<const uint8_t>(workBuffers[0].get(), size - 4);
    return Status::Ok();
}

namespace {

// The bytes of unpacked body that AssemblePixels reads.
uint64_t AssembledBytes(const IffLayout& p, uint32_t lineWidth)
{
    if (p.form == IffLayout::Form::Pbm)
        return uint64_t(p.width) * p.height;
    if (p.compression == 2)
        return uint64_t(lineWidth) * p.height / 8 * p.planes;
    return uint64_t(p.height) * p.lineBytes;
}

}  // namespace

Status ImgIFF::AssemblePixels(const IffLayout& p, std::span<const uint8_t> body)
{
    // VDAT pictures are converted at their width rounded up to 16, which
    // UnpackVdat left in `width`, and compacted afterwards.
    if (AssembledBytes(p, width) > body.size())
        return Fail("Not a valid %s file", typeName);
    TRY(AllocatePixels(p.compression == 2 ? width * p.height : p.pixelBytes));
    const uint8_t* lines = body.data();
    const uint32_t w = p.width, h = p.height;
    if (p.form == IffLayout::Form::Pbm) {
        std::memcpy(indexedPixels.get(), lines, size_t(w) * h);
    } else if (p.compression == 2) {
        resolutionType = uint8_t(2 - p.planes / 2);
        PlanarToChunky(lines, indexedPixels.get(), width, h, 0, p.planes);
        if (width != w) {
            CompactRows(indexedPixels.get(), width, w, h);
            width = w;
        }
    } else if (p.form == IffLayout::Form::Acbm) {
        for (uint32_t y = 0; y < h; ++y)
            ContiguousPlanesToChunky(lines + size_t(y) * p.rowBytes, indexedPixels.get() + size_t(y) * w, w,
                                     h * p.rowBytes, p.planes);
    } else if (!p.trueColour) {
        for (uint32_t y = 0; y < h; ++y)
            ContiguousPlanesToChunky(lines + size_t(y) * p.lineBytes, indexedPixels.get() + size_t(y) * w, w,
                                     p.rowBytes, p.planes);
    } else {
        // Planes 0 to 7 are red, 8 to 15 green, 16 to 23 blue, each lowest
        // plane first; any planes behind them are ignored.
        ByteBuffer channels = AllocateBytes(size_t(w) * 3);
        if (!channels)
            return Fail("Could not allocate buffer of size %u", w * 3);
        uint8_t* red = channels.get();
        uint8_t* green = red + w;
        uint8_t* blue = green + w;
        uint8_t* out = rgbPixels.get();
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* line = lines + size_t(y) * p.lineBytes;
            ContiguousPlanesToChunky(line, red, w, p.rowBytes, 8);
            ContiguousPlanesToChunky(line + 8 * size_t(p.rowBytes), green, w, p.rowBytes, 8);
            ContiguousPlanesToChunky(line + 16 * size_t(p.rowBytes), blue, w, p.rowBytes, 8);
            for (uint32_t x = 0; x < w; ++x) {
                *out++ = blue[x];
                *out++ = green[x];
                *out++ = red[x];
            }
        }
    }
    return Status::Ok();
}

Status ImgIFF::ApplyPalette(const IffLayout& p, const ByteReader& file)
{
    hasPalette = 0;
    filePaletteSize = 0;
    // True-colour pixels have no palette to look colours up in.
    if (p.trueColour)
        return Status::Ok();
    std::fill(palette, palette + 256, 0u);
    if (!p.chunks.cmap.present) {
        // Without a CMAP the levels are grey.
        if (!p.ham) {
            filePaletteSize = 1u << p.planes;
            for (uint32_t i = 0; i < filePaletteSize; ++i)
                palette[i] = uint32_t(ScaleLevel(int(filePaletteSize), 256, int(i))) * 0x010101u;
            hasPalette = 1;
        }
        return Status::Ok();
    }
    hasPalette = 1;
    filePaletteSize = p.chunks.cmapColours;
    const uint32_t half = 1u << (p.planes - 1);
    if (p.ehb)
        filePaletteSize = std::min(filePaletteSize, half);
    if (filePaletteSize > 256)
        return Fail("Cannot deal with palettes containing more than 256 colours");
    paletteBits = DecodeCmap(file.sub(p.chunks.cmap.at, p.chunks.cmap.length), std::min(p.chunks.cmapColours, 256u),
                             palette);
    if (p.ehb) {
        // Extra-Half-Brite: the upper half repeats the lower at half brightness.
        filePaletteSize = 2 * half;
        for (uint32_t i = 0; i < half; ++i)
            palette[half + i] = (palette[i] >> 1) & 0x7F7F7Fu;
    }
    return Status::Ok();
}

// Hold-And-Modify: each pixel either takes a palette colour or keeps the
// colour to its left and changes one component. Sliced HAM loads a new
// 16-colour palette for every line (every second line when interlaced).
Status ImgIFF::ExpandHam(const IffLayout& p, const ByteReader& file)
{
    TRY(CheckHam(p));
    const uint32_t n = p.planes - 2;
    hasPalette = 0;
    paletteBits = bitsPerPixel = uint8_t(3 * n);
    const Span& sham = p.chunks.sham;
    if (sham.present) {
        const uint32_t expected = (p.lace ? (p.height + 1) / 2 : p.height) * 32 + 2;
        if (sham.length != expected)
            return Fail("Expected SHAM size of %u; got %u instead", expected, sham.length);
    }
    TRY(AllocatePixels(p.width * p.height * 3));
    uint8_t level[64];
    for (uint32_t d = 0; d < (1u << n); ++d)
        level[d] = uint8_t(ScaleLevel(1 << n, 256, int(d)));
    const uint32_t dataMask = (1u << n) - 1;
    const uint8_t* value = indexedPixels.get();
    uint8_t* out = rgbPixels.get();
    // Behind a word of its own, 16 palette words for each palette line; the
    // length was checked above.
    const ByteReader shamData = file.sub(sham.at, sham.length);
    size_t word = 2;
    for (uint32_t y = 0; y < p.height; ++y) {
        if (sham.present && (!p.lace || y % 2 == 0)) {
            for (uint32_t i = 0; i < 16; ++i, word += 2) {
                const uint16_t w = shamData.u16be(word);
                palette[i] = (uint32_t(level[(w >> 8) & 15]) << 16) | (uint32_t(level[(w >> 4) & 15]) << 8) |
                             level[w & 15];
            }
        }
        uint8_t red = 0, green = 0, blue = 0;  // every line starts from black
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t v = *value++;
            const uint32_t d = v & dataMask;
            switch ((v >> n) & 3) {
            case 0:
                red = uint8_t(palette[d] >> 16);
                green = uint8_t(palette[d] >> 8);
                blue = uint8_t(palette[d]);
                break;
            case 1:
                blue = level[d];
                break;
            case 2:
                red = level[d];
                break;
            default:
                green = level[d];
                break;
            }
            *out++ = blue;
            *out++ = green;
            *out++ = red;
        }
    }
    indexedPixels.reset();
    return Status::Ok();
}

// IFF pictures keep the MIME type the desktop already knows them by; the Open
// dialog's row lists every extension the class reads.
constexpr ImgMagic kMagic[] = {{"FORM", 0, "ILBM", 8}, {"FORM", 0, "ACBM", 8}, {"FORM", 0, "PBM ", 8}};

ImgClassInfo* GetImgClassInfoIFF(ImgClassInfo* info)
{
    return ProvideImgClass<ImgIFF>(info, {.displayName = "Interchange File Format",
                                          .filePattern = kPattern,
                                          .className = "ImgIFF",
                                          .version = ImgVersion(1, 22),
                                          .detect = DetectEntry<DetectIFF>,
                                          .openFamily = "Interchange File Format (*.acbm, *.acm, *.iff, *.ilbm, *.lbm)",
                                          .openPatterns = "*.acbm;*.acm;*.iff;*.ilbm;*.lbm",
                                          .mimeType = "image/x-ilbm",
                                          .magic = kMagic});
}
