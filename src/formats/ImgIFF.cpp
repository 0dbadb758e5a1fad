#include "formats/ImgIFF.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/IffChunks.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.iff;*.lbm;*.ilbm;*.acm;*.acbm";

namespace {

constexpr uint32_t kMinFileSize = 21;
constexpr uint32_t kMaxFileSize = 0x1000000;
constexpr uint32_t kMaxTrailingBytes = 1536;  // what copying tools appended behind the FORM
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

// A CCRT range in CRNG terms: its step time becomes a rate.
IffCyclingRange FromCcrt(const ByteReader& d)
{
    IffCyclingRange range;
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

IffCyclingRange FromCrng(const ByteReader& d) { return {d.u16be(2), d.u16be(4), d.u8(6), d.u8(7)}; }

// Inactive ranges are dropped; a 65th active one makes the file invalid.
bool AddRange(const IffCyclingRange& range, IffChunks& c)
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
bool Record(IffSpan& span, const ByteReader& r, size_t at, uint32_t n, bool mayBeCut)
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

// The chunks the picture is read from: one of them damaged damages the picture.
bool IsPictureChunk(const ByteReader& r, size_t at)
{
    for (const char* id : {"BMHD", "BODY", "ABIT", "CAMG", "CMAP", "SHAM", "CRNG", "CCRT", "PCHG", "CTBL", "BEAM"})
        if (r.matches(at, id, 4))
            return true;
    return false;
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
    // Of the line-by-line palette chunks the first of each kind counts.
    if (r.matches(at, "PCHG", 4))
        return c.pchg.present || Record(c.pchg, r, at, n, false);
    if (r.matches(at, "RAST", 4))
        return c.rast.present || Record(c.rast, r, at, n, false);
    if (r.matches(at, "CTBL", 4))
        return c.ctbl.present || Record(c.ctbl, r, at, n, false);
    if (r.matches(at, "BEAM", 4))
        return c.beam.present || Record(c.beam, r, at, n, false);
    // The frame header and delta of an ANIM frame; the first of each counts.
    if (r.matches(at, "ANHD", 4))
        return c.anhd.present || Record(c.anhd, r, at, n, false);
    if (r.matches(at, "DLTA", 4))
        return c.dlta.present || Record(c.dlta, r, at, n, false);
    // FORM DEEP: the first DBOD is the picture, and a DLOC in front of it
    // gives its size; later ones belong to further frames.
    if (r.matches(at, "DBOD", 4))
        return c.body.present || Record(c.body, r, at, n, true);
    if (r.matches(at, "DLOC", 4))
        return c.body.present || c.dloc.present || (n >= 4 && Record(c.dloc, r, at, n, false));
    if (r.matches(at, "DGBL", 4))
        return n >= 8 && Record(c.dgbl, r, at, n, false);
    if (r.matches(at, "DPEL", 4))
        return n >= 4 && Record(c.dpel, r, at, n, false);
    if (r.matches(at, "TVDC", 4))
        return n == 32 && Record(c.tvdc, r, at, n, false);
    return true;  // any other chunk is skipped
}

// Fills the directory from the chunks of the FORM at `start` whose length is
// `form`; false when it is not a valid IFF picture.
bool WalkForm(const ByteReader& r, size_t start, const FormLength& form, IffChunks& c)
{
    for (size_t i = 0; i < 4; ++i)
        c.formType[i] = char(r.u8(start + 8 + i));
    if (form.value < 12)
        return false;
    uint64_t remainder = form.value - 4;
    size_t at = start + 12;
    for (;;) {
        if (remainder < 8 || !IsIdentifier(r, at))
            return false;
        const bool headerHeld = r.has(at, 8);
        const uint32_t n = headerHeld ? ChunkLength(r, at, form.littleEndian) : 0;
        if (!headerHeld || uint64_t(n) + 8 > remainder || !r.has(at + 8, n)) {
            // Real files were cut inside a chunk behind the body (a trailing
            // RAST, say): the picture is whole, so the damaged tail is
            // dropped, unless it is a chunk the picture is read from.
            if (c.body.present && headerHeld && !IsPictureChunk(r, at))
                break;
            if (!headerHeld || uint64_t(n) + 8 > remainder)
                return false;
        }
        if (n > 0 && !Collect(r, at, n, c))
            return false;
        // A last chunk of odd length may lack its pad byte; 1 to 7 stray
        // bytes behind the last chunk fail the next round.
        uint64_t advance = 8 + uint64_t(n) + (n & 1);
        if (advance >= remainder)
            break;
        // Some writers left out the pad byte behind an odd BODY and went on
        // with further chunks: the next chunk then starts a byte early.
        if ((n & 1) && !IsIdentifier(r, at + size_t(advance)) && IsIdentifier(r, at + size_t(advance) - 1))
            --advance;
        remainder -= advance;
        at += size_t(advance);
    }
    return true;
}

// Whether the chunks a picture needs are there; drops the cycling ranges that
// reach past the palette.
bool FinishChunks(IffChunks& c)
{
    // Only ranges inside the palette can cycle.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c.rangeCount; ++i)
        if (c.ranges[i].low < c.cmapColours && c.ranges[i].high < c.cmapColours)
            c.ranges[kept++] = c.ranges[i];
    c.rangeCount = kept;
    if (std::memcmp(c.formType, "DEEP", 4) == 0)
        return c.dgbl.present && c.dpel.present && c.body.present;
    return c.bmhd.present && c.body.present;
}

// The FORM types this class decodes.
bool IsPictureForm(const ByteReader& r, size_t at)
{
    for (const char* type : {"ILBM", "ACBM", "PBM ", "RGBN", "RGB8", "DEEP"})
        if (r.matches(at, type, 4))
            return true;
    return false;
}

// The chunks of the PROPs in scope, innermost last: the header offset of each
// and the FORM type it is for.
struct Property {
    size_t at = 0;
    size_t typeAt = 0;
};

constexpr int kMaxNesting = 32;

// Finds the first picture FORM of a CAT or LIST body [at, end), depth first,
// with the properties of the LISTs around it. A child that starts inside
// its parent may run past the parent's end as long as the file holds it: a
// real CAT writer left the type out of the count. Returns the FORM's offset
// or 0.
size_t FindPicture(const ByteReader& r, size_t at, size_t end, std::vector<Property>& scope, int depth, bool inList)
{
    if (depth > kMaxNesting)
        return 0;
    const size_t outerScope = scope.size();
    bool propsOpen = true;
    while (at + 8 <= end && IsIdentifier(r, at) && r.has(at, 8)) {
        const uint32_t n = r.u32be(at + 4);
        if (!r.has(at + 8, n))
            break;  // damaged: the file ends inside it
        const bool group = r.matches(at, "CAT ", 4) || r.matches(at, "LIST", 4);
        if (r.matches(at, "FORM", 4) && n >= 12 && IsPictureForm(r, at + 8))
            return at;
        if (group && n >= 4 && IsIdentifier(r, at + 8)) {
            const size_t found = FindPicture(r, at + 12, at + 8 + n, scope, depth + 1, r.matches(at, "LIST", 4));
            if (found)
                return found;
        }
        // PROPs come first, and only directly inside a LIST.
        if (r.matches(at, "PROP", 4) && inList && propsOpen && n >= 4) {
            for (size_t c = at + 12; c + 8 <= at + 8 + n && r.has(c, 8);) {
                const uint32_t m = r.u32be(c + 4);
                if (!IsIdentifier(r, c) || !r.has(c + 8, m) || c + 8 + m > at + 8 + n)
                    break;
                scope.push_back({c, at + 8});
                c += 8 + size_t(m) + (m & 1);
            }
        } else {
            propsOpen = false;
        }
        at += 8 + size_t(n) + (n & 1);
    }
    scope.resize(outerScope);  // the LIST's properties end with it
    return 0;
}

// The directory entry of a chunk that a PROP may hold, or null.
IffSpan* PropertySlot(const ByteReader& r, size_t at, IffChunks& c)
{
    if (r.matches(at, "BMHD", 4))
        return &c.bmhd;
    if (r.matches(at, "CAMG", 4))
        return &c.camg;
    if (r.matches(at, "CMAP", 4))
        return &c.cmap;
    if (r.matches(at, "SHAM", 4))
        return &c.sham;
    if (r.matches(at, "PCHG", 4))
        return &c.pchg;
    return nullptr;
}

// Adds the properties in scope for the FORM's type that it does not state
// itself; an inner LIST's property hides an outer one of the same name.
bool AddProperties(const ByteReader& r, const std::vector<Property>& scope, IffChunks& c)
{
    for (size_t i = scope.size(); i-- > 0;) {
        const Property& prop = scope[i];
        IffSpan* slot = PropertySlot(r, prop.at, c);
        if (!slot || slot->present || !r.matches(prop.typeAt, c.formType, 4))
            continue;
        const uint32_t n = r.u32be(prop.at + 4);
        if (n > 0 && !Collect(r, prop.at, n, c))
            return false;
    }
    return true;
}

void FillRanges(const IffChunks& c, ImgPaletteState* state)
{
    if (!state)
        return;
    state->ranges[0].periodMs = 0;
    uint32_t k = 0;
    for (uint32_t i = 0; i < c.rangeCount; ++i) {
        const IffCyclingRange& range = c.ranges[i];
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

bool WalkIffForm(const ByteReader& r, size_t start, uint32_t length, IffChunks& c)
{
    return WalkForm(r, start, FormLength{length, false}, c);
}

// One palette register set at the start of a picture line (lines above the
// picture act before the first line).
struct PaletteChange {
    int32_t line = 0;
    uint32_t reg = 0;
    uint32_t rgb = 0;
};


int32_t DetectIFF(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    if (available < kMinFileSize)
        return 0;
    const ByteReader r(data, available);
    // A CAT or LIST names the type of the FORMs it holds, or four blanks for
    // mixed ones.
    const bool group = r.matches(0, "CAT ", 4) || r.matches(0, "LIST", 4);
    if (!r.matches(0, "FORM", 4) && !group)
        return 0;
    const FormLength form = group ? FormLength{r.u32be(4), false} : ReadFormLength(r, fileSize);
    const uint64_t end = uint64_t(form.value) + 8;
    // An STE picture's RAST may follow the FORM, with or without a pad byte.
    const bool rastBehind = !group && (r.matches(size_t(end), "RAST", 4) || r.matches(size_t(end) + 1, "RAST", 4));
    if (end > uint64_t(fileSize) + 2 || (fileSize > end + kMaxTrailingBytes && !rastBehind))
        return 0;
    if (group ? !IsPictureForm(r, 8) && !r.matches(8, "    ", 4) : !IsPictureForm(r, 8))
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
    // A CAT or LIST shows its first picture, with the LISTs' properties.
    size_t formAt = 0;
    FormLength form = ReadFormLength(file, dataSize);
    std::vector<Property> scope;
    if (!file.matches(0, "FORM", 4)) {
        formAt = FindPicture(file, 0, file.size(), scope, 0, false);
        if (formAt == 0)
            return Fail("No picture in this %s file", typeName);
        form = {file.u32be(formAt + 4), false};
    }
    if (!WalkForm(file, formAt, form, p.chunks) || !AddProperties(file, scope, p.chunks) ||
        !FinishChunks(p.chunks))
        return Fail("Not a valid %s file", typeName);
    if (formAt == 0)
        p.formEnd = size_t(form.value) + 8;
    if (std::memcmp(p.chunks.formType, "DEEP", 4) == 0)
        return ReadDeep(p, file, desc);
    FillRanges(p.chunks, paletteState);
    const bool impulse = std::memcmp(p.chunks.formType, "RGB", 3) == 0;
    TRY(ReadBitmapHeader(file, p, impulse));
    if (impulse)
        return ReadImpulse(p, file, desc);
    TRY(PlanBitmap(p));

    const ByteReader body = file.sub(p.chunks.body.at, p.chunks.body.length);
    std::span<const uint8_t> lines;
    TRY(UnpackBody(p, body, lines));
    TRY(ShowBitmap(p, file, lines, desc));
    fileData.reset();
    cursor = nullptr;
    return Status::Ok();
}

Status ImgIFF::ReadBitmapHeader(const ByteReader& file, IffLayout& p, bool impulse)
{
    p.viewMode = p.chunks.camg.present ? file.u32be(p.chunks.camg.at) : 0;
    const ByteReader bmhd = file.sub(p.chunks.bmhd.at, 20);
    p.compression = bmhd.u8(10);
    if (impulse ? p.compression != 4 : p.compression > 2)
        return Fail("IFF compression type %u not supported", p.compression);
    if (bmhd.u8(14) != 0 && bmhd.u8(15) != 0) {
        aspectX = bmhd.u8(14);
        aspectY = bmhd.u8(15);
    }
    width = p.width = bmhd.u16be(0);
    height = p.height = bmhd.u16be(2);
    TRY(CheckDimensions());
    p.planes = bmhd.u8(8);
    p.masked = (bmhd.u8(9) & 1) != 0;
    return Status::Ok();
}

Status ImgIFF::PlanBitmap(IffLayout& p)
{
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

    p.form = std::memcmp(p.chunks.formType, "PBM ", 4) == 0    ? IffLayout::Form::Pbm
             : std::memcmp(p.chunks.formType, "ACBM", 4) == 0 ? IffLayout::Form::Acbm
                                                               : IffLayout::Form::Ilbm;
    if (p.form == IffLayout::Form::Pbm) {
        if (p.masked)
            return Fail("IFF-PBM cannot have a mask");
        if (p.planes != 8)
            return Fail("IFF-PBM has to have 8 planes; this one has %u", p.planes);
    }
    p.rowBytes = ((p.width + 15) >> 3) & ~1u;
    p.lineBytes = p.form == IffLayout::Form::Pbm ? p.width : p.planes * p.rowBytes;
    p.maskBytes = p.masked ? p.rowBytes : 0;
    return CheckLayout(p);
}

// From the unpacked body lines to the published picture: pixels, palette,
// line-by-line palettes and HAM. Leaves the loaded file alone.
Status ImgIFF::ShowBitmap(const IffLayout& p, const ByteReader& file, std::span<const uint8_t> lines, ImgDesc* desc)
{
    bitsPerPixel = paletteBits = uint8_t(p.planes);
    TRY(AssemblePixels(p, lines));
    workBuffers[0].reset();
    TRY(ApplyPalette(p, file));
    std::vector<PaletteChange> changes;
    if (!p.trueColour)
        TRY(ReadLineChanges(p, file, changes));
    if (p.ham)
        TRY(ExpandHam(p, file, changes));
    else if (!changes.empty())
        TRY(ShowLinePalettes(p, changes));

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
    // come one byte per pixel only; the VDAT column order takes four planes
    // into screen memory (into plane rows any number up to 8).
    if (p.planes == 0 || (p.planes > 8 && p.planes < 24) || (p.form == IffLayout::Form::Acbm && p.planes > 8) ||
        (p.compression == 2 && (p.planeLines ? p.planes > 8 : p.planes != 4)))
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

namespace {

// The bytes the word runs of one VDAT chunk write, counted without writing
// them: a five-byte command may write 65535 words, so a short body can claim
// a huge picture, and the planes are measured before anything is allocated.
uint64_t MeasureVdat(const ByteReader& commands, const ByteReader& data)
{
    uint64_t bytes = 0;
    size_t di = 0;
    for (size_t ci = 0; ci < commands.size() && di < data.size(); ++ci) {
        const uint32_t k = commands.u8(ci);
        uint32_t n = k >= 128 ? 256 - k : k;
        if (k <= 1) {  // a 16-bit count from the data
            if (!data.has(di, 2))
                break;
            n = data.u16be(di);
            di += 2;
        }
        // Command 1 and those from 2 to 127 repeat one word; 0 and from 128 copy.
        const uint64_t used = (k == 0 || k >= 128) ? 2 * uint64_t(n) : 2;
        if (used == 2 && !data.has(di, 2))
            break;
        const uint64_t held = std::min<uint64_t>(used, data.size() - di);
        bytes += used == 2 ? 2 * uint64_t(n) : held;
        di += size_t(held);
    }
    return bytes;
}

// Each plane's word columns (top to bottom, left to right) into lines of
// plane rows: word y of column c of plane k lands at row y, plane row k, byte 2c.
void ColumnPlanesToLines(const uint8_t* columns, uint8_t* lines, const IffLayout& p)
{
    const size_t plane = size_t(p.rowBytes) * p.height;
    for (uint32_t k = 0; k < p.planes; ++k)
        for (uint32_t c = 0; c < p.rowBytes / 2; ++c)
            for (uint32_t y = 0; y < p.height; ++y) {
                const uint8_t* from = columns + k * plane + (size_t(c) * p.height + y) * 2;
                uint8_t* to = lines + size_t(y) * p.lineBytes + size_t(k) * p.rowBytes + 2 * c;
                to[0] = from[0];
                to[1] = from[1];
            }
}

}  // namespace

// Atari ST DPaint bodies: one VDAT chunk per plane, each plane stored column
// by column (16 pixels wide, top to bottom), decoded at a width rounded up to
// 16 and rearranged into screen memory.
Status ImgIFF::UnpackVdat(const IffLayout& p, const ByteReader& body, std::span<const uint8_t>& lines)
{
    const uint32_t w16 = (p.width + 15) & ~15u;
    if (!p.planeLines)
        width = w16;
    const size_t plane = size_t(w16) * p.height / 8;
    const size_t size = plane * p.planes + 4;
    std::vector<ByteReader> chunks;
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
        const uint64_t made = MeasureVdat(chunk.sub(2, commandsEnd - 2), chunk.sub(commandsEnd, chunk.size() - commandsEnd));
        if (made < plane)
            return Fail("IFF VDAT plane %u holds %llu of its %llu bytes", k, (unsigned long long)made,
                        (unsigned long long)plane);
        chunks.push_back(chunk);
        at += 8 + size_t(n) + (n & 1);
    }
    workBuffers[0] = AllocateBytes(size);
    if (!workBuffers[0])
        return Fail("Could not allocate buffer of size %u", unsigned(size));
    workBuffers[1] = AllocateBytes(size);
    if (!workBuffers[1])
        return Fail("Could not allocate buffer of size %u", unsigned(size));
    uint8_t* columns = workBuffers[1].get();
    for (uint32_t k = 0; k < p.planes; ++k) {
        const ByteReader& chunk = chunks[k];
        const uint32_t commandsEnd = std::min<uint32_t>(chunk.u16be(0), uint32_t(chunk.size()));
        const uint32_t dataBytes = uint32_t(chunk.size()) - commandsEnd;
        if (!DecodeWordRuns(chunk.data() + 2, commandsEnd - 2, chunk.data() + commandsEnd, dataBytes,
                            columns + k * plane, uint32_t(plane), nullptr, 1))
            return RecordedFailure();
    }
    if (p.planeLines)
        ColumnPlanesToLines(columns, workBuffers[0].get(), p);
    else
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
    if (p.compression == 2 && !p.planeLines)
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
    const bool screen = p.compression == 2 && !p.planeLines;
    TRY(AllocatePixels(screen ? width * p.height : p.pixelBytes));
    const uint8_t* lines = body.data();
    const uint32_t w = p.width, h = p.height;
    if (p.form == IffLayout::Form::Pbm) {
        std::memcpy(indexedPixels.get(), lines, size_t(w) * h);
    } else if (screen) {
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
        // plane first; any planes behind them are ignored. With 48 and 64
        // planes each channel takes 16 planes, its high byte first, and only
        // the high bytes are shown; the fourth channel of 64 planes is alpha,
        // shown over black.
        const bool deep = p.planes == 48 || p.planes == 64;
        const size_t channelPlanes = deep ? 16 : 8;
        ByteBuffer channels = AllocateBytes(size_t(w) * 4);
        if (!channels)
            return Fail("Could not allocate buffer of size %u", w * 4);
        uint8_t* red = channels.get();
        uint8_t* green = red + w;
        uint8_t* blue = green + w;
        uint8_t* alpha = blue + w;
        std::fill(alpha, alpha + w, uint8_t(255));
        uint8_t* out = rgbPixels.get();
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* line = lines + size_t(y) * p.lineBytes;
            ContiguousPlanesToChunky(line, red, w, p.rowBytes, 8);
            ContiguousPlanesToChunky(line + channelPlanes * p.rowBytes, green, w, p.rowBytes, 8);
            ContiguousPlanesToChunky(line + 2 * channelPlanes * p.rowBytes, blue, w, p.rowBytes, 8);
            if (p.planes == 64)
                ContiguousPlanesToChunky(line + 3 * channelPlanes * p.rowBytes, alpha, w, p.rowBytes, 8);
            for (uint32_t x = 0; x < w; ++x) {
                *out++ = uint8_t((blue[x] * alpha[x] + 127) / 255);
                *out++ = uint8_t((green[x] * alpha[x] + 127) / 255);
                *out++ = uint8_t((red[x] * alpha[x] + 127) / 255);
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
    // A CMAP shorter than the pixels need leaves the values past it black;
    // the palette still has an entry for every value the pixels use.
    if (!p.ham && indexedPixels) {
        const uint8_t* pixels = indexedPixels.get();
        const uint8_t used = *std::max_element(pixels, pixels + size_t(p.width) * p.height);
        filePaletteSize = std::max(filePaletteSize, uint32_t(used) + 1);
    }
    return Status::Ok();
}

namespace {

// FORM RGBN and RGB8 bodies: one stream of units for the whole picture, each
// a colour and a repeat count, and runs cross the ends of the lines. A count
// of 0 is taken from the next byte and, when that is 0 too, from the next
// word; a count still 0 skips the unit. Writes BGR pixels to `out` when it
// is given; returns the pixels the body makes, up to `pixels`.
uint64_t DecodeImpulse(const ByteReader& body, bool rgb8, uint8_t* out, uint64_t pixels)
{
    const size_t unit = rgb8 ? 4 : 2;
    uint64_t made = 0;
    for (size_t at = 0; made < pixels && body.has(at, unit);) {
        uint8_t red, green, blue;
        uint32_t count;
        if (rgb8) {
            red = body.u8(at), green = body.u8(at + 1), blue = body.u8(at + 2);
            count = body.u8(at + 3) & 0x7F;  // bit 7 is the genlock flag
        } else {
            const uint16_t w = body.u16be(at);
            red = uint8_t((w >> 12) * 17), green = uint8_t(((w >> 8) & 15) * 17), blue = uint8_t(((w >> 4) & 15) * 17);
            count = w & 7;  // bit 3 is the genlock flag
        }
        at += unit;
        if (count == 0 && body.has(at, 1))
            count = body.u8(at++);
        if (count == 0 && body.has(at, 2)) {
            count = body.u16be(at);
            at += 2;
        }
        const uint64_t n = std::min<uint64_t>(count, pixels - made);
        if (out)
            for (uint64_t i = 0; i < n; ++i) {
                uint8_t* pixel = out + 3 * (made + i);
                pixel[0] = blue;
                pixel[1] = green;
                pixel[2] = red;
            }
        made += n;
    }
    return made;
}

}  // namespace

// The pixels are counted before the buffer is allocated, so that a short
// body cannot claim a huge picture; one that makes fewer than the picture
// is refused.
Status ImgIFF::ReadImpulse(const IffLayout& p, const ByteReader& file, ImgDesc* desc)
{
    const bool rgb8 = p.chunks.formType[3] == '8';
    if (p.planes != (rgb8 ? 25u : 13u))
        return Fail("Not a valid %s file", typeName);
    const ByteReader body = file.sub(p.chunks.body.at, p.chunks.body.length);
    const uint64_t pixels = uint64_t(p.width) * p.height;
    if (pixels * 3 > kMaxBufferSize)
        return Fail("Not a valid %s file", typeName);
    const uint64_t made = DecodeImpulse(body, rgb8, nullptr, pixels);
    if (made < pixels)
        return Fail("IFF %s body holds %llu of its %llu pixels", p.chunks.formType, (unsigned long long)made,
                    (unsigned long long)pixels);
    bitsPerPixel = 24;
    paletteBits = rgb8 ? 24 : 12;
    TRY(AllocatePixels(uint32_t(pixels * 3)));
    DecodeImpulse(body, rgb8, rgbPixels.get(), pixels);
    return PublishTrueColour(desc, p.chunks.formType);
}

namespace {

// One element of a DEEP pixel: its type (1 red, 2 green, 3 blue, 4 alpha)
// and where its byte lies in the pixel (the high byte of a 16-bit one).
struct DeepElement {
    uint32_t type = 0;
    uint32_t offset = 0;
};

// Compression 5: every line holds its elements one after the other, each
// from a byte boundary, as 4-bit codes (high nibble first) into the 16-entry
// delta table; a code whose delta is 0 repeats the value the next nibble + 1
// times. Writes the 8-bit elements into chunky pixels of `elements` bytes.
void DecodeTvdc(const ByteReader& data, const ByteReader& table, uint32_t w, uint32_t h, uint32_t elements,
                uint8_t* out)
{
    size_t at = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t e = 0; e < elements; ++e) {
            uint8_t* row = out + (size_t(y) * w) * elements + e;
            uint8_t v = 0;
            size_t nibble = at * 2;
            auto next = [&]() {
                const uint32_t b = data.has(nibble / 2, 1) ? data.u8(nibble / 2) : 0;
                return (nibble++ & 1) ? b & 15 : b >> 4;
            };
            for (uint32_t x = 0; x < w;) {
                const uint32_t code = next();
                const int16_t delta = table.s16be(2 * code);
                uint32_t n = 1;
                if (delta != 0)
                    v = uint8_t(v + delta);
                else
                    n = next() + 1;
                for (; n > 0 && x < w; --n, ++x)
                    row[size_t(x) * elements] = v;
            }
            at = (nibble + 1) / 2;
        }
}

}  // namespace

// FORM DEEP: chunky pixels of the elements DPEL lists, each 8 or 16 bits
// (big-endian), uncompressed, in runs of whole pixels, or as TVDC deltas.
Status ImgIFF::ReadDeep(const IffLayout& p, const ByteReader& file, ImgDesc* desc)
{
    const IffChunks& c = p.chunks;
    const ByteReader dgbl = file.sub(c.dgbl.at, c.dgbl.length);
    const ByteReader dpel = file.sub(c.dpel.at, c.dpel.length);
    const uint32_t compression = dgbl.u16be(4);
    width = c.dloc.present ? file.u16be(c.dloc.at) : dgbl.u16be(0);
    height = c.dloc.present ? file.u16be(c.dloc.at + 2) : dgbl.u16be(2);
    if (dgbl.u8(6) != 0 && dgbl.u8(7) != 0) {
        aspectX = dgbl.u8(6);
        aspectY = dgbl.u8(7);
    }
    TRY(CheckDimensions());
    const uint32_t elements = dpel.u32be(0);
    if (elements == 0 || elements > 8 || !dpel.has(4, 4 * size_t(elements)))
        return Fail("Not a valid %s file", typeName);
    DeepElement roles[5];  // by type; offset 0 with type 0 means absent
    uint32_t pixelBytes = 0;
    for (uint32_t i = 0; i < elements; ++i) {
        const uint32_t type = dpel.u16be(4 + 4 * i), depth = dpel.u16be(6 + 4 * i);
        if (depth != 8 && depth != 16)
            return Fail("IFF-DEEP elements of %u bits not supported", depth);
        if (type >= 1 && type <= 4 && roles[type].type == 0)
            roles[type] = {type, pixelBytes};
        pixelBytes += depth / 8;
    }
    if (!roles[1].type || !roles[2].type || !roles[3].type)
        return Fail("IFF-DEEP picture without red, green and blue");
    if (compression != 0 && compression != 1 && compression != 5)
        return Fail("IFF compression type %u not supported", compression);
    if (compression == 5 && (!c.tvdc.present || pixelBytes != elements))
        return Fail("Not a valid %s file", typeName);
    const ByteReader body = file.sub(c.body.at, c.body.length);
    const uint64_t pixels = uint64_t(width) * height;
    const uint64_t bytes = pixels * pixelBytes;
    // What the body can make at most: itself; 128 pixels for a control byte
    // and a pixel; 16 values a byte, each element line from a byte of its own.
    const bool fits = compression == 0   ? bytes <= body.size()
                      : compression == 1 ? bytes <= (body.size() / (1 + pixelBytes) + 1) * 128 * pixelBytes
                                         : uint64_t(height) * elements * ((width + 15) / 16) <= body.size();
    if (!fits || pixels * 3 > kMaxBufferSize)
        return Fail("Not a valid %s file", typeName);
    ByteBuffer chunky = AllocateBytes(size_t(bytes) + 4);
    if (!chunky)
        return Fail("Could not allocate buffer of size %u", unsigned(bytes + 4));
    uint8_t* raw = chunky.get();
    std::memset(raw, 0, size_t(bytes));
    if (compression == 0) {
        std::memcpy(raw, body.data(), size_t(bytes));
    } else if (compression == 1) {
        // ByteRun1 with a whole pixel for a byte; 128 does nothing.
        uint64_t made = 0;
        for (size_t at = 0; made < pixels && body.has(at, 1);) {
            const uint32_t k = body.u8(at++);
            if (k == 128)
                continue;
            const bool copy = k < 128;
            const uint64_t n = std::min<uint64_t>(copy ? k + 1 : 257 - k, pixels - made);
            if (!body.has(at, copy ? size_t(n) * pixelBytes : pixelBytes))
                break;
            for (uint64_t i = 0; i < n; ++i)
                std::memcpy(raw + (made + i) * pixelBytes, body.data() + at + (copy ? i * pixelBytes : 0), pixelBytes);
            at += copy ? size_t(k + 1) * pixelBytes : pixelBytes;
            made += n;
        }
    } else {
        DecodeTvdc(body, file.sub(c.tvdc.at, 32), width, height, elements, raw);
    }
    bitsPerPixel = paletteBits = 24;
    TRY(AllocatePixels(uint32_t(pixels * 3)));
    uint8_t* out = rgbPixels.get();
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* pixel = raw + i * pixelBytes;
        const uint32_t alpha = roles[4].type ? pixel[roles[4].offset] : 255;
        for (uint32_t type : {3u, 2u, 1u})  // blue, green, red
            *out++ = uint8_t((pixel[roles[type].offset] * alpha + 127) / 255);
    }
    return PublishTrueColour(desc, "DEEP");
}

namespace {

uint32_t Amiga12(uint16_t w) { return ((w >> 8) & 15) * 0x110000u | ((w >> 4) & 15) * 0x1100u | (w & 15) * 0x11u; }

// An STE colour nibble holds the lowest bit of its level in bit 3.
uint32_t Ste12(uint16_t w)
{
    auto level = [](uint32_t n) { return (((n & 7) << 1) | (n >> 3)) * 0x11u; };
    return level((w >> 8) & 15) << 16 | level((w >> 4) & 15) << 8 | level(w & 15);
}

// The Huffman form of PCHG line data: a tree of signed words whose root is
// the last; a 1 bit takes the node's word (a symbol, or a negative byte
// offset to the right child), a 0 bit the word below it (a symbol when bit 8
// is set). Every bit makes at most one byte, which bounds `size`.
bool ExpandPchg(const ByteReader& tree, const ByteReader& code, uint32_t size, std::vector<uint8_t>& out)
{
    const int64_t root = int64_t(tree.size() / 2) - 1;
    if (root < 0 || uint64_t(size) > uint64_t(code.size()) * 8)
        return false;
    out.clear();
    out.reserve(size);
    int64_t node = root;
    for (size_t bit = 0; out.size() < size; ++bit) {
        if (bit / 8 >= code.size())
            return false;
        if ((code.u8(bit / 8) >> (7 - bit % 8)) & 1) {
            const int16_t w = tree.s16be(size_t(node) * 2);
            if (w >= 0) {
                out.push_back(uint8_t(w));
                node = root;
            } else {
                node += w / 2;
                if (node < 0)
                    return false;
            }
        } else {
            if (--node < 0)
                return false;
            const int16_t w = tree.s16be(size_t(node) * 2);
            if (w >= 0 && (w & 0x100)) {
                out.push_back(uint8_t(w));
                node = root;
            }
        }
    }
    return true;
}

// PCHG: a mask of the lines that change (most significant bit first), then
// one record for each: 12-bit changes of registers 0-15 and 16-31, or
// 24-bit ones (register, alpha, red, blue, green).
bool ReadPchg(const ByteReader& chunk, std::vector<PaletteChange>& changes)
{
    if (chunk.size() < 20)
        return false;
    const uint32_t compression = chunk.u16be(0), flags = chunk.u16be(2);
    const int32_t start = chunk.s16be(4);
    const uint32_t lineCount = chunk.u16be(6);
    if (compression > 1 || (flags & 3) == 0)
        return false;
    std::vector<uint8_t> expanded;
    ByteReader data = chunk.sub(20, chunk.size() - 20);
    if (compression == 1) {
        if (chunk.size() < 28)
            return false;
        const uint32_t treeSize = chunk.u32be(20);
        if (treeSize == 0 || treeSize % 2 || treeSize > chunk.size() - 28)
            return false;
        if (!ExpandPchg(chunk.sub(28, treeSize), chunk.sub(28 + treeSize, chunk.size() - 28 - treeSize),
                        chunk.u32be(24), expanded))
            return false;
        data = ByteReader(expanded.data(), expanded.size());
    }
    const size_t maskBytes = 4 * ((size_t(lineCount) + 31) / 32);
    if (!data.has(0, maskBytes))
        return false;
    size_t at = maskBytes;
    for (uint32_t i = 0; i < lineCount; ++i) {
        if (!((data.u8(i / 8) >> (7 - i % 8)) & 1))
            continue;
        const int32_t line = start + int32_t(i);
        if (flags & 1) {
            if (!data.has(at, 2))
                return false;
            const uint32_t low = data.u8(at), high = data.u8(at + 1);
            at += 2;
            if (!data.has(at, 2 * size_t(low + high)))
                return false;
            for (uint32_t k = 0; k < low + high; ++k, at += 2) {
                const uint16_t w = data.u16be(at);
                changes.push_back({line, (w >> 12) + (k < low ? 0u : 16u), Amiga12(w)});
            }
        } else {
            if (!data.has(at, 2))
                return false;
            const uint32_t count = data.u16be(at);
            at += 2;
            if (!data.has(at, 6 * size_t(count)))
                return false;
            for (uint32_t k = 0; k < count; ++k, at += 6)
                changes.push_back({line, data.u16be(at),
                                   uint32_t(data.u8(at + 3)) << 16 | uint32_t(data.u8(at + 5)) << 8 | data.u8(at + 4)});
        }
    }
    return true;
}

// CTBL and BEAM: a table of colour words for every line from the first; a
// chunk that is a whole number of tables of the picture's height sets that
// many registers a line, any other 16.
void ReadTables(const ByteReader& chunk, uint32_t height, std::vector<PaletteChange>& changes)
{
    const size_t size = chunk.size() & ~size_t(1);
    const size_t registers = size % (2 * size_t(height)) == 0 ? size / (2 * size_t(height)) : 16;
    if (registers == 0)
        return;
    const size_t tables = size / (2 * registers);
    for (size_t y = 0; y < tables && y < height; ++y)
        for (size_t k = 0; k < registers; ++k)
            changes.push_back({int32_t(y), uint32_t(k), Amiga12(chunk.u16be(2 * (y * registers + k)))});
}

// RAST (Atari STE): for every line a word and 16 STE colour words; a chunk
// that is no whole number of records of the picture's height is ignored.
void ReadRast(const ByteReader& chunk, uint32_t height, std::vector<PaletteChange>& changes)
{
    if (chunk.size() == 0 || chunk.size() % height != 0 || chunk.size() / height < 4)
        return;
    const size_t record = chunk.size() / height;
    const uint32_t registers = uint32_t(record / 2 - 1);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t k = 0; k < registers; ++k)
            changes.push_back({int32_t(y), k, Ste12(chunk.u16be(y * record + 2 + 2 * k))});
}

// Sets the registers below `registers` that the changes up to line y set,
// from `next` on; returns where the next line's changes start.
size_t ApplyChanges(const std::vector<PaletteChange>& changes, size_t next, int32_t y, uint32_t registers,
                    uint32_t* palette)
{
    for (; next < changes.size() && changes[next].line <= y; ++next)
        if (changes[next].reg < registers)
            palette[changes[next].reg] = changes[next].rgb;
    return next;
}

}  // namespace

// The palette changes from line to line, of the chunk that ranks first:
// PCHG, RAST, then (SHAM being read with HAM) CTBL and BEAM. The RAST of an
// STE picture may also lie right behind the FORM, with or without the pad
// byte of an odd FORM.
Status ImgIFF::ReadLineChanges(const IffLayout& p, const ByteReader& file, std::vector<PaletteChange>& changes)
{
    const IffChunks& c = p.chunks;
    auto chunk = [&](const IffSpan& span) { return file.sub(span.at, span.length); };
    if (c.pchg.present) {
        if (!ReadPchg(chunk(c.pchg), changes))
            return Fail("Not a valid %s file", typeName);
        std::stable_sort(changes.begin(), changes.end(),
                         [](const PaletteChange& a, const PaletteChange& b) { return a.line < b.line; });
        return Status::Ok();
    }
    if (c.rast.present) {
        ReadRast(chunk(c.rast), p.height, changes);
    } else if (p.formEnd != 0) {
        for (size_t at : {p.formEnd, p.formEnd + 1}) {
            if (!file.matches(at, "RAST", 4) || !file.has(at, 8) || !file.has(at + 8, file.u32be(at + 4)))
                continue;
            ReadRast(file.sub(at + 8, file.u32be(at + 4)), p.height, changes);
            break;
        }
    }
    if (!changes.empty() || c.sham.present)
        return Status::Ok();
    if (c.ctbl.present)
        ReadTables(chunk(c.ctbl), p.height, changes);
    else if (c.beam.present)
        ReadTables(chunk(c.beam), p.height, changes);
    return Status::Ok();
}

// An indexed picture whose palette changes from line to line becomes true
// colour; Extra-Half-Brite's upper half follows the changed lower half.
Status ImgIFF::ShowLinePalettes(const IffLayout& p, const std::vector<PaletteChange>& changes)
{
    const uint32_t registers = p.ehb ? 1u << (p.planes - 1) : 1u << p.planes;
    if (uint64_t(p.width) * p.height * 3 > kMaxBufferSize)
        return Fail("Not a valid %s file", typeName);
    bitsPerPixel = 24;
    TRY(AllocatePixels(p.width * p.height * 3));
    const uint8_t* value = indexedPixels.get();
    uint8_t* out = rgbPixels.get();
    size_t next = ApplyChanges(changes, 0, -1, registers, palette);
    for (uint32_t y = 0; y < p.height; ++y) {
        next = ApplyChanges(changes, next, int32_t(y), registers, palette);
        if (p.ehb)
            for (uint32_t i = 0; i < registers; ++i)
                palette[registers + i] = (palette[i] >> 1) & 0x7F7F7Fu;
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t c = palette[*value++];
            *out++ = uint8_t(c);
            *out++ = uint8_t(c >> 8);
            *out++ = uint8_t(c >> 16);
        }
    }
    indexedPixels.reset();
    hasPalette = 0;
    return Status::Ok();
}

// Hold-And-Modify: each pixel either takes a palette colour or keeps the
// colour to its left and changes one component. Sliced HAM loads a new
// 16-colour palette for every line (every second line when interlaced).
Status ImgIFF::ExpandHam(const IffLayout& p, const ByteReader& file, const std::vector<PaletteChange>& changes)
{
    TRY(CheckHam(p));
    const uint32_t n = p.planes - 2;
    hasPalette = 0;
    paletteBits = bitsPerPixel = uint8_t(3 * n);
    // The other line-by-line chunks rank above SHAM.
    IffSpan sham = p.chunks.sham;
    if (!changes.empty())
        sham.present = false;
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
    const uint32_t registers = 1u << n;  // the base registers
    size_t next = ApplyChanges(changes, 0, -1, registers, palette);
    for (uint32_t y = 0; y < p.height; ++y) {
        next = ApplyChanges(changes, next, int32_t(y), registers, palette);
        if (sham.present && (!p.lace || y % 2 == 0)) {
            for (uint32_t i = 0; i < 16; ++i, word += 2) {
                const uint16_t w = shamData.u16be(word);
                palette[i] = (uint32_t(level[(w >> 8) & 15]) << 16) | (uint32_t(level[(w >> 4) & 15]) << 8) |
                             level[w & 15];
            }
        }
        // The colour held at the left edge is the background, entry 0 of
        // the palette in force for the line, as the Amiga shows it.
        uint8_t red = uint8_t(palette[0] >> 16), green = uint8_t(palette[0] >> 8), blue = uint8_t(palette[0]);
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

// The picture size the BMHD announces, found among the chunks in the head;
// HAM (a CAMG in front of the body says so) and true colour are decoded to
// three bytes a pixel. In a CAT or LIST the groups are entered, FORMs of
// other types passed over, and a PROP's BMHD counts like the FORM's own.
int ClaimIFF(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    const ByteReader r(data, available);
    if (!r.matches(0, "FORM", 4) && !r.matches(0, "CAT ", 4) && !r.matches(0, "LIST", 4))
        return 0;
    ImgClaim found;
    bool header = false, ham = false;
    for (size_t at = 0; IsIdentifier(r, at) && r.has(at, 12);) {
        const uint32_t n = r.u32be(at + 4);
        const bool form = r.matches(at, "FORM", 4);
        if ((form && IsPictureForm(r, at + 8)) || r.matches(at, "CAT ", 4) || r.matches(at, "LIST", 4) ||
            r.matches(at, "PROP", 4)) {
            at += 12;  // into the group
            continue;
        }
        if (r.matches(at, "BODY", 4) || r.matches(at, "ABIT", 4))
            break;
        if (r.matches(at, "BMHD", 4) && n == 20 && r.has(at + 8, 20) && !header) {
            found = {r.u16be(at + 8), r.u16be(at + 10), r.u8(at + 16) > 8 ? 3u : 1u};
            header = true;
        }
        if (r.matches(at, "CAMG", 4) && n == 4 && r.has(at + 8, 4))
            ham = (r.u32be(at + 8) & kHam) != 0;
        at += 8 + size_t(n) + (n & 1);
    }
    if (!header)
        return 0;
    if (ham)
        found.bytesPerPixel = 3;
    *claim = found;
    return 1;
}

// IFF pictures keep the MIME type the desktop already knows them by; the Open
// dialog's row lists every extension the class reads.
constexpr ImgMagic kMagic[] = {{"FORM", 0, "ILBM", 8}, {"FORM", 0, "ACBM", 8}, {"FORM", 0, "PBM ", 8},
                                {"FORM", 0, "RGBN", 8}, {"FORM", 0, "RGB8", 8}, {"FORM", 0, "DEEP", 8},
                                {"CAT ", 0, "ILBM", 8}, {"LIST", 0, "ILBM", 8}};

ImgClassInfo* GetImgClassInfoIFF(ImgClassInfo* info)
{
    return ProvideImgClass<ImgIFF>(info, {.displayName = "Interchange File Format",
                                          .filePattern = kPattern,
                                          .className = "ImgIFF",
                                          .version = ImgVersion(1, 22),
                                          .detect = DetectEntry<DetectIFF>,
                                          .claim = ClaimIFF,
                                          .openFamily = "Interchange File Format (*.acbm, *.acm, *.iff, *.ilbm, *.lbm)",
                                          .openPatterns = "*.acbm;*.acm;*.iff;*.ilbm;*.lbm",
                                          .mimeType = "image/x-ilbm",
                                          .magic = kMagic});
}
