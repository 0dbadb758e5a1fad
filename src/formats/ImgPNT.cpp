// Prism Paint and TruePaint pictures: a 128-byte header, a palette of VDI
// pens (0..1000 per component) and 1 to 8 interleaved bit planes, or 16-bit
// or 24-bit pixels; PackBits optional.
#include <vector>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "depack/RunLength.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.pnt;*.tpi";

namespace {

constexpr uint32_t kHeaderSize = 128;
// A pen is three big-endian words, red, green and blue, so pen n starts at byte 128 + 6 * n of the
// file.
constexpr uint32_t kPenBytes = 6;

class ImgPNT : public Img {
public:
    ImgPNT() { typeName = "PNT"; }
    Status Read(ImgDesc* desc) override;
};

// The length test comes first and guards both reads; a file shorter than 128 bytes is refused
// whatever it starts with.
bool HasHeader(const ByteReader& in)
{
    return in.has(0, kHeaderSize) && in.u32be(0) == 0x504E5400 && in.u16be(4) == 0x0100;
}

bool KnownDepth(uint32_t bpp) { return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24; }

// The header alone decides; neither the extension nor the file size has a say.
int32_t DetectPNT(const uint8_t* data, uint32_t available) { return HasHeader(ByteReader(data, available)) ? 1000 : 0; }

// Takes the size from the header without checking depth, compression or data length, which is left
// to Read. The last value matches what Read allocates per pixel: 3 bytes above 8 bits, otherwise
// 1.
int ClaimPNT(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    const ByteReader in(data, available);
    if (!HasHeader(in))
        return 0;
    *claim = {in.u16be(8), in.u16be(10), in.u16be(12) > 8 ? 3u : 1u};
    return 1;
}

// The palette entry that pixel value v shows: the file stores the VDI pens,
// whose order differs from the hardware registers in the first 16 values.
uint32_t PenOf(uint32_t v, uint32_t bpp)
{
    // Indexed by pixel value, giving the pen: with 4 planes, value 1 shows pen 2 and value 15
    // shows pen 1.
    static constexpr uint8_t kPens[16] = {0, 2, 3, 6, 4, 7, 5, 8, 9, 10, 11, 14, 12, 15, 13, 1};
    if (bpp == 1)
        return v;
    // The table would give pen 6 here, beyond the four pens of this depth. Values 0 to 2 fit and
    // use the table.
    if (bpp == 2 && v == 3)
        return 1;
    // With 256 colours, pen 1 belongs to value 255 instead of 15, so the two swap and each pen is
    // still used once.
    if (bpp == 8 && v == 15)
        return 255;
    if (bpp == 8 && v == 255)
        return 1;
    return v < 16 ? kPens[v] : v;
}

// Adding 500 rounds to the nearest level: 500 gives 128000 / 1000 = 128. Components above 1000 are
// held at 255.
uint8_t VdiLevel(uint16_t c) { return c >= 1000 ? 255 : uint8_t((uint32_t(c) * 255 + 500) / 1000); }

// Compressed pictures hold each row as bpp segments, segment p holding word p
// of every group; this puts the words back into their groups (bpp 16 and 24
// count 2-byte units the same way).
std::vector<uint8_t> InterleaveRows(const std::vector<uint8_t>& rows, uint32_t rowBytes, uint32_t bpp, uint32_t height)
{
    std::vector<uint8_t> out(rows.size());
    // Exact, because rows are padded to whole 16-pixel groups. A 320-pixel row of 4 planes has 160
    // bytes, 20 groups and 40-byte segments, so word 1 of group 0 moves from byte 40 to byte 2.
    const uint32_t groups = rowBytes / (2 * bpp);
    const uint32_t segment = 2 * groups;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* from = rows.data() + size_t(y) * rowBytes;
        uint8_t* to = out.data() + size_t(y) * rowBytes;
        for (uint32_t p = 0; p < bpp; ++p)
            for (uint32_t g = 0; g < groups; ++g) {
                to[g * 2 * bpp + 2 * p] = from[p * segment + 2 * g];
                to[g * 2 * bpp + 2 * p + 1] = from[p * segment + 2 * g + 1];
            }
    }
    return out;
}

// Checks the header, brings packed and plain data to the same interleaved layout in data, then
// builds either RGB pixels or palette indexes from it.
Status ImgPNT::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kHeaderSize, 0, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    if (!HasHeader(in))
        return Fail("Not a valid %s file", typeName);
    const uint32_t pens = in.u16be(6);
    width = in.u16be(8);
    height = in.u16be(10);
    const uint32_t bpp = in.u16be(12);
    const uint32_t compression = in.u16be(14);
    // Rounds up to a multiple of 16: 321 becomes 336. The extra pixels are stored in each row but
    // not shown.
    const uint32_t paddedWidth = (width + 15) & ~15u;
    const uint32_t rowBytes = paddedWidth * bpp / 8;
    // The size field counts unpacked bytes, also for compressed files. The product is taken in 64
    // bits so that a huge picture cannot match by wrapping round.
    if (width == 0 || height == 0 || !KnownDepth(bpp) || compression > 1 ||
        in.u32be(16) != uint64_t(rowBytes) * height)
        return Fail("Not a valid %s file", typeName);
    const uint32_t dataAt = kHeaderSize + kPenBytes * pens;
    // The size field is 32 bits, so a picture that passed its check fits.
    const uint32_t dataBytes = rowBytes * height;
    // Keeps the 32-bit products passed to AllocatePixels below from wrapping. The size field does
    // not ensure this, since at 1 bit per pixel the output is far larger than the data.
    if (3 * uint64_t(width) * height > 0xFFFFFFFBull)
        return Fail("Not a valid %s file", typeName);

    std::vector<uint8_t> data;
    if (compression == 0) {
        if (!in.has(dataAt, dataBytes))
            return Fail("Not a valid %s file", typeName);
        data.assign(in.data() + dataAt, in.data() + dataAt + dataBytes);
    } else {
        const ByteReader packed = FileBytesFrom(dataAt);
        // PackBits gives at most 128 bytes for two: refuse before allocating
        // what the data cannot fill.
        if (uint64_t(dataBytes) > 64 * uint64_t(packed.size()) + 128)
            return Fail("Not a valid %s file", typeName);
        std::vector<uint8_t> rows(dataBytes);
        ByteRunProgress reached;
        TRY(Record(::DecodePackBits({packed.data(), packed.size()}, rows, &reached)));
        // A stream that ends before filling every row is refused, not shown with blank lines.
        if (reached.targetLeft != 0)
            return Fail("Not a valid %s file", typeName);
        data = InterleaveRows(rows, rowBytes, bpp, height);
    }

    resolutionType = 3;
    // Only these two exact sizes count as ST screens; the second has pixels twice as tall as wide.
    if (bpp == 4 && width == 320 && height == 200)
        resolutionType = 0;
    else if (bpp == 2 && width == 640 && height == 200) {
        resolutionType = 1;
        aspectX = 1;
        aspectY = 2;
    }

    if (bpp > 8) {
        bitsPerPixel = 24;
        paletteBits = uint8_t(bpp);
        TRY(AllocatePixels(3 * width * height));
        uint8_t* out = rgbPixels.get();
        for (uint32_t y = 0; y < height; ++y) {
            // Stepping by rowBytes skips the padding pixels at the end of the row before.
            const uint8_t* row = data.data() + size_t(y) * rowBytes;
            for (uint32_t x = 0; x < width; ++x) {
                if (bpp == 24) {
                    const uint8_t* p = row + 3 * size_t(x);
                    out = PutBgr(out, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
                } else {
                    // Bit replication, as the program's own display gives them.
                    const uint32_t w = uint32_t(row[2 * x]) << 8 | row[2 * x + 1];
                    // The top bits refill the low ones, so 31 becomes 248 | 7 = 255 and full white
                    // is reached; a red of 16 becomes 128 | 4 = 132.
                    const uint32_t r = w >> 11, g = (w >> 5) & 63, b = w & 31;
                    out = PutBgr(out, ((r << 3) | (r >> 2)) << 16 | ((g << 2) | (g >> 4)) << 8 | (b << 3) | (b >> 2));
                }
            }
        }
        return PublishTrueColour(desc, nullptr);
    }

    bitsPerPixel = uint8_t(bpp);
    paletteBits = 24;
    filePaletteSize = 1u << bpp;
    for (uint32_t v = 0; v < filePaletteSize; ++v) {
        const uint32_t pen = PenOf(v, bpp);
        palette[v] = 0;
        // A file may hold fewer pens than the depth has values; the entries left over stay black.
        // The test also keeps the reads below dataAt.
        if (pen < pens) {
            const size_t at = kHeaderSize + kPenBytes * size_t(pen);
            palette[v] = uint32_t(VdiLevel(in.u16be(at))) << 16 | uint32_t(VdiLevel(in.u16be(at + 2))) << 8 |
                         VdiLevel(in.u16be(at + 4));
        }
    }
    TRY(AllocatePixels(width * height));
    uint8_t* out = indexedPixels.get();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data.data() + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            // Pixel 17 with 4 planes lies in the group at byte 8, at bit 14, as the leftmost pixel
            // is the top bit.
            const uint8_t* group = row + size_t(x >> 4) * 2 * bpp;
            const uint32_t bit = 15 - (x & 15);
            uint32_t value = 0;
            for (uint32_t p = 0; p < bpp; ++p) {
                const uint32_t word = uint32_t(group[2 * p]) << 8 | group[2 * p + 1];
                // Plane 0 supplies the lowest bit of the index.
                value |= ((word >> bit) & 1) << p;
            }
            *out++ = uint8_t(value);
        }
    }
    hasPalette = 1;
    // The palette has to be complete by now, as it is read from the file bytes; the pixels came
    // from the separate copy in data.
    fileData.reset();
    cursor = nullptr;
    TRY(FlipVertical(-1));
    Publish(desc, compression ? "compressed" : nullptr);
    return Status::Ok();
}

}  // namespace

ImgClassInfo* GetImgClassInfoPNT(ImgClassInfo* info)
{
    // The same six bytes HasHeader tests. The doubled backslashes keep the zeros as written
    // escapes, as a real zero byte would end a C string.
    static constexpr ImgMagic kMagic[] = {{.value = "PNT\\x00\\x01\\x00"}};
    return ProvideImgClass<ImgPNT>(info, {.displayName = "Prism Paint",
                                          .filePattern = kPattern,
                                          .className = "ImgPNT",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectPNT>,
                                          .claim = ClaimPNT,
                                          .openFamily = "Prism Paint, TruePaint (*.pnt, *.tpi)",
                                          .mimeType = "image/x-prism-paint",
                                          .magic = kMagic});
}
