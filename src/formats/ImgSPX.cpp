/*
 * Reads Spectrum pictures of one or more 200-line screens whose palettes are stored line by line.
 * DetectSPX checks the fixed header and steps over two texts to find the length fields; ClaimSPX
 * and Read both rely on it. Read gets screen and palettes from one joint packed stream or from two
 * blocks, each plain or packed, then takes the same path for both: count the lines, convert the
 * screen, build the colours.
 */
#include "formats/ImgSPX.h"

#include <cstring>

#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"
#include "formats/ClassProviders.h"
#include "formats/Spectrum.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.spx";

namespace {

constexpr uint32_t kMinFileSize = 30;
constexpr uint32_t kMaxFileSize = 2097152;
constexpr uint32_t kTextsAt = 10;
constexpr uint32_t kMaxText = 2048;  // with its terminator
constexpr uint32_t kLineBytes = 160;
constexpr uint32_t kLinesPerScreen = 200;
constexpr uint32_t kMaxTrailingBytes = 256;
constexpr int kIce210 = 2;  // packer number of Pack-Ice 2.10

// Length of the zero-terminated text at `at` with its terminator, or 0 when
// it has none within kMaxText bytes of the data.
uint32_t TextLength(const ByteReader& r, uint32_t at)
{
    // The terminator counts, so an empty text gives 1 and 0 is free to mean failure; 2047
    // characters are the longest that pass.
    for (uint32_t n = 0; n < kMaxText && r.has(at + n, 1); ++n)
        if (r.u8(at + n) == 0)
            return n + 1;
    return 0;
}

}  // namespace

int32_t DetectSPX(const uint8_t* data, uint32_t available, const char* extension, uint32_t* headerEnd)
{
    // The shortest header: ten fixed bytes, two empty texts of one byte each and ten bytes behind
    // them, 10 + 2 + 10 = 22.
    if (available < 22)
        return 0;
    const ByteReader r(data, available);
    if (!r.matches(0, "SPX", 3) || r.u8(3) > 2 || r.u8(4) > 1 || r.u8(5) > 1 || r.u8(6) == 0 || r.u8(7) != 0 ||
        r.u8(8) != 0 || r.u8(9) != 0)
        return 0;
    const uint32_t first = TextLength(r, kTextsAt);
    if (first == 0)
        return 0;
    const uint32_t second = TextLength(r, kTextsAt + first);
    if (second == 0)
        return 0;
    const uint32_t h = kTextsAt + first + second;
    if (uint64_t(h) + 10 > available)
        return 0;
    if (headerEnd)
        *headerEnd = h;
    return ExtensionInPattern(kPattern, extension) ? 1000 : 4;
}

namespace {

// The largest picture an SPX header allows: as many screens of lines as its
// screen count says, in true colour.
int ClaimSPX(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    // Only zero or nonzero counts here, and the extension merely changes the score. Nonzero also
    // means that data[6] is present and at least 1; 255 screens claim 51000 lines.
    if (DetectSPX(data, available, "", nullptr) == 0)
        return 0;
    *claim = {kSpectrumWidth, kLinesPerScreen * data[6], 3};
    return 1;
}

}  // namespace

// Unpacks one Pack-Ice block into out. The view must span exactly the block, since its size is
// compared with the length stored in it. unpackedLength is set before depacking, so it counts only
// when the call succeeds.
Status ImgSPX::UnpackIceBlock(ByteReader packedBlock, uint64_t limit, ByteBuffer& out, uint32_t& unpackedLength)
{
    // "Ice!", the block's own length, the unpacked length, the packed stream.
    const ByteReader& b = packedBlock;
    const uint8_t* block = b.data();
    const uint32_t length = uint32_t(b.size());
    if (!b.matches(0, "Ice!", 4) || b.u32be(4) != length || length < 12)
        return Fail("Not a valid %s file", typeName);
    const uint32_t n = b.u32be(8);
    // A size the picture cannot use, or the stream cannot hold, is not allocated.
    if (n > limit || n > MaxUnpackedSize(kIce210, length - 12))
        return Fail("Not a valid %s file", typeName);
    out = AllocateBytes(size_t(n) + 4);
    if (!out)
        return Fail("Could not allocate buffer of size %u", n + 4);
    std::memset(out.get() + n, 0, 4);
    unpackedLength = n;
    return DepackIce(block + 12, length - 12, out.get(), n, kIce210);
}

Status ImgSPX::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kMinFileSize, kMaxFileSize, extension))
        return RecordedFailure();
    uint32_t h = 0;
    if (!DetectSPX(fileData.get(), dataSize, extension, &h))
        return Fail("Not a valid %s file", typeName);
    const ByteReader r(fileData.get(), dataSize);
    const uint8_t version = r.u8(3);
    const bool screenPacked = r.u8(4) != 0, palettePacked = r.u8(5) != 0;
    const uint64_t maxLines = uint64_t(kLinesPerScreen) * r.u8(6);
    const uint32_t screenLength = r.u32be(h), paletteLength = r.u32be(h + 4);

    ByteReader screen, palettes;
    uint32_t screenBytes = 0, paletteBytes = 0;
    // Version 1, or a file with at most one part packed, has separate blocks instead.
    if (version != 1 && screenPacked && palettePacked) {
        // One longword stream holds the screen and then the palettes; the
        // palette length field gives the unpacked screen's length.
        const uint32_t total = r.u32be(h + 8), packed = r.u32be(h + 12);
        // DetectSPX vouches for only ten bytes from h, so all 16 are checked here. The first
        // length includes the two longwords before the stream: 1000 packed bytes need a
        // screenLength of 1008.
        if (!r.has(h, 16) || screenLength != uint64_t(packed) + 8 || !r.has(h + 16, packed))
            return Fail("Not a valid %s file", typeName);
        const uint64_t lines = paletteLength / kLineBytes;
        // The first test must stay in front: it keeps total - paletteLength from wrapping below
        // zero.
        if (paletteLength > total || lines > maxLines || (total - paletteLength) / kSpectrumLineBytes > lines ||
            total > MaxSpxLongwordsUnpackedSize(packed))
            return Fail("Not a valid %s file", typeName);
        ByteBuffer out = AllocateBytes(size_t(total) + 4);
        if (!out)
            return Fail("Could not allocate buffer of size %u", total + 4);
        std::memset(out.get() + total, 0, 4);
        TRY(DepackSpxLongwords(fileData.get() + h + 16, packed, out.get(), total));
        // The packed bytes are needed until depacking is done. From here r points at the released
        // buffer, so the views come from FileBytes().
        fileData = std::move(out);
        dataSize = total;
        cursor = fileData.get();
        screenBytes = paletteLength;
        paletteBytes = total - paletteLength;
        screen = FileBytes().sub(0, screenBytes);
        palettes = FileBytes().sub(screenBytes, paletteBytes);
    } else {
        // Summed in 64 bits, as two 32-bit lengths could wrap round and pass the size test.
        const uint64_t end = uint64_t(h) + 8 + screenLength + paletteLength;
        if (dataSize < end || dataSize > end + kMaxTrailingBytes)
            return Fail("Not a valid %s file", typeName);
        screenBytes = screenLength;
        screen = r.sub(h + 8, screenLength);
        palettes = r.sub(h + 8 + size_t(screenLength), paletteLength);
        paletteBytes = paletteLength;
        if (screenPacked) {
            // The limit leaves room for an incomplete last line: one screen allows 200 * 160 + 159
            // = 32159 bytes. screenBytes turns from packed to unpacked length here, and the
            // palette limit below is counted from it, so the screen goes first.
            TRY(UnpackIceBlock(screen, maxLines * kLineBytes + kLineBytes - 1, workBuffers[0], screenBytes));
            screen = ByteReader(workBuffers[0].get(), screenBytes);
        }
        if (palettePacked) {
            const uint64_t lines = screenBytes / kLineBytes;
            TRY(UnpackIceBlock(palettes, (lines + 1) * kSpectrumLineBytes - 1, workBuffers[1], paletteBytes));
            palettes = ByteReader(workBuffers[1].get(), paletteBytes);
        }
    }

    // An incomplete last line is dropped. A picture without lines is refused.
    const uint32_t lines = screenBytes / kLineBytes;
    const uint32_t paletteLines = paletteBytes / kSpectrumLineBytes;
    // Plain blocks meet the line limit only here. Fewer palette lines than screen lines are
    // accepted, more are not.
    if (lines == 0 || lines > maxLines || paletteLines > lines)
        return Fail("Not a valid %s file", typeName);
    TRY(ConvertAtariScreen(screen, {.height = lines}));
    DetectPaletteDepth(palettes.data(), paletteBytes / 2);
    TRY(BuildSpectrumPicture(*this, palettes, paletteLines));
    // screen and palettes are views into these buffers or fileData, so nothing is released before
    // the picture is built.
    workBuffers[0].reset();
    workBuffers[1].reset();
    fileData.reset();
    cursor = nullptr;
    Publish(desc, nullptr);
    return Status::Ok();
}

constexpr ImgMagic kMagic[] = {{"SPX", 0}};

ImgClassInfo* GetImgClassInfoSPX(ImgClassInfo* info)
{
    return ProvideImgClass<ImgSPX>(info, {.displayName = "Spectrum Extended",
                                          .filePattern = kPattern,
                                          .className = "ImgSPX",
                                          .version = ImgVersion(1, 8),
                                          .detect = DetectEntry<DetectSPX>,
                                          .claim = ClaimSPX,
                                          .openFamily = "Spectrum 512/4096 (*.spc, *.sps, *.spu, *.spx)",
                                          .mimeType = "image/x-spectrum512-extended",
                                          .magic = kMagic});
}
