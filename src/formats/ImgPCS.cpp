// PhotoChrome pictures: a 320 x 200 low-resolution bitmap with three
// 16-colour palettes a line, both run-length coded, and optionally a second
// picture stored plainly or as the XOR of the first. Also the renderer that
// Overscan Interlaced pictures use.
#include "formats/ImgPCS.h"

#include <algorithm>
#include <cstring>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.pcs";

namespace {

constexpr uint32_t kMinFileSize = 19;
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr uint32_t kFirstBlock = 6;
constexpr uint32_t kMaxCommands = 32000;

constexpr uint32_t kPcsBitmapBytes = 32000;
constexpr uint32_t kPcsPaletteBytes = 19232;  // 9616 palette words
constexpr uint32_t kPcsColoursPerLine = 64;   // read for a line ...
constexpr uint32_t kPcsWordsPerLine = 48;     // ... of which 48 are its own
// Colour 0 shows black in the four rightmost columns, as it did on the
// Atari screen.
constexpr uint32_t kPcsBlackColumns = 4;

class ImgPCS : public Img {
public:
    ImgPCS() { typeName = "PCS"; }
    Status Read(ImgDesc* desc) override;
};

// One run-length block: a command count, then commands over `unit`-byte
// units (bytes for bitmaps, words for palettes). Input that ends inside the
// block ends it quietly; output beyond `capacity` bytes is dropped. Returns
// false for a block without commands.
bool DecodeBlock(const ByteReader& in, size_t& pos, uint8_t* out, size_t capacity, size_t unit)
{
    if (!in.has(pos, 2))
        return false;
    uint32_t commands = in.u16be(pos);
    pos += 2;
    if (commands == 0)
        return false;
    const size_t size = in.size();
    size_t written = 0;
    for (; commands > 0; --commands) {
        if (pos >= size)
            break;
        const uint8_t c = in.u8(pos++);
        if (pos >= size)
            break;
        size_t count;
        if (c <= 1) {
            if (!in.has(pos, 2))
                break;
            count = in.u16be(pos);
            pos += 2;
        } else {
            count = c < 0x80 ? c : 256u - c;
        }
        if (c == 0 || (c >= 2 && c < 0x80)) {
            if (!in.has(pos, unit))
                break;
            const uint8_t* value = in.data() + pos;
            pos += unit;
            const size_t stored = std::min(count, (capacity - written) / unit);
            for (size_t k = 0; k < stored; ++k, written += unit)
                std::memcpy(out + written, value, unit);
        } else {
            const size_t taken = std::min(count, (size - pos) / unit);
            const size_t copied = std::min(taken, (capacity - written) / unit);
            std::memcpy(out + written, in.data() + pos, copied * unit);
            written += copied * unit;
            pos += taken * unit;
        }
    }
    return true;
}

void XorBytes(uint8_t* target, const uint8_t* with, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        target[i] ^= with[i];
}

}  // namespace

Status RenderDoublePicture(Img& img, ImgDesc* desc, const DoublePicture& picture)
{
    const bool photochrome = picture.kind == DoublePictureKind::Photochrome;
    const uint32_t width = picture.width, height = picture.height, pictures = picture.pictures;
    const size_t pixels = size_t(width) * height;
    const size_t paletteBytes = photochrome ? kPcsPaletteBytes : overscan::kPaletteBytes;

    // Only the index buffer: PhotoChrome decodes each bitmap block into it.
    TRY(img.AllocateAtariPicture(
        {.width = width, .height = height, .lines = LineDoubling::None, .resolution = AtariResolution::Low}));
    const size_t indexSize = pixels * pictures + 4;
    ByteBuffer indices = AllocateBytes(indexSize);
    if (!indices)
        return img.Fail("Could not allocate buffer of size %u", unsigned(indexSize));
    const size_t wordsSize = pictures * paletteBytes + 4;
    ByteBuffer words = AllocateZeroed(wordsSize);
    if (!words)
        return img.Fail("Could not allocate buffer of size %u", unsigned(wordsSize));

    const ByteReader in = img.FileBytes();
    // Overscan Interlaced files hold both pictures and their palettes plainly.
    if (!photochrome && !in.has(0, overscan::kFileSize))
        return img.Fail("Not a valid %s file", img.typeName);
    size_t pos = kFirstBlock;
    // Bitmap bytes a short first block leaves unwritten are 0; the second
    // picture keeps what the first one left there.
    if (photochrome)
        std::memset(img.indexedPixels.get(), 0, kPcsBitmapBytes);
    for (uint32_t f = 0; f < pictures; ++f) {
        uint8_t* target = indices.get() + f * pixels;
        if (photochrome) {
            if (!DecodeBlock(in, pos, img.indexedPixels.get(), kPcsBitmapBytes, 1) ||
                !DecodeBlock(in, pos, words.get() + f * paletteBytes, paletteBytes, 2))
                return img.Fail("Not a valid %s file", img.typeName);
            ContiguousPlanesToChunky(img.indexedPixels.get(), target, uint32_t(pixels), uint32_t(pixels / 8), 4);
            if (f == 1 && !(picture.flags & 1))
                XorBytes(target, indices.get(), pixels);
            if (f == 1 && !(picture.flags & 2))
                XorBytes(words.get() + paletteBytes, words.get(), paletteBytes);
        } else {
            const ByteReader planes = in.sub(f * overscan::kPictureBytes, overscan::kPictureBytes);
            ContiguousPlanesToChunky(planes.data(), target, uint32_t(pixels), overscan::kPlaneBytes, 4);
        }
    }
    if (!photochrome)
        std::memcpy(words.get(), in.sub(overscan::kPalettesAt, pictures * paletteBytes).data(),
                    pictures * paletteBytes);

    img.indexedPixels.reset();
    img.fileData.reset();
    img.cursor = nullptr;
    img.DetectPaletteDepth(words.get(), uint32_t(pictures * paletteBytes / 2));
    img.bitsPerPixel = img.paletteBits;
    TRY(img.AllocatePixels(uint32_t(pixels * 3)));

    const uint8_t* first = indices.get();
    const uint8_t* second = indices.get() + pixels;
    uint8_t* out = img.rgbPixels.get();
    uint32_t entries[2 * kPcsColoursPerLine];
    if (photochrome) {
        // The first line's palettes are set up during it: it shows black.
        std::memset(out, 0, size_t(width) * 3);
        out += size_t(width) * 3;
        for (uint32_t y = 1; y < height; ++y) {
            const size_t at = 2 * size_t(kPcsWordsPerLine) * (y - 1);
            img.DecodeAtariPalette(words.get() + at, entries, kPcsColoursPerLine);
            if (pictures == 2)
                img.DecodeAtariPalette(words.get() + paletteBytes + at, entries + kPcsColoursPerLine,
                                       kPcsColoursPerLine);
            for (uint32_t x = 0; x < width; ++x) {
                const size_t i = size_t(y) * width + x;
                const bool border = x >= width - kPcsBlackColumns;
                const uint8_t c1 = first[i];
                uint32_t colour = c1 == 0 && border ? 0 : entries[PhotochromeIndex[16 * x + c1]];
                if (pictures == 2) {
                    const uint8_t c2 = second[i];
                    const uint32_t colour2 =
                        c2 == 0 && border ? 0 : entries[kPcsColoursPerLine + PhotochromeIndex[16 * x + c2]];
                    colour = AverageColour(colour, colour2);
                }
                out = PutBgr(out, colour);
            }
        }
    } else {
        for (uint32_t y = 0; y < height; ++y) {
            const size_t at = 2 * size_t(overscan::kColoursPerLine) * y;
            img.DecodeAtariPalette(words.get() + at, entries, overscan::kColoursPerLine);
            img.DecodeAtariPalette(words.get() + paletteBytes + at, entries + overscan::kColoursPerLine,
                                   overscan::kColoursPerLine);
            for (uint32_t x = 0; x < width; ++x) {
                const size_t i = size_t(y) * width + x;
                out = PutBgr(out, AverageColour(entries[overscan::kColoursPerLine + second[i]], entries[first[i]]));
            }
        }
    }

    indices.reset();
    words.reset();
    return img.PublishTrueColour(desc, nullptr);
}

namespace {

int32_t DetectPCS(const uint8_t* data, uint32_t available, uint32_t, const std::filesystem::path&,
                  const char* extension)
{
    const ByteReader in(data, available);
    if (available < kMinFileSize || in.u16be(0) != kWidth || in.u16be(2) != kHeight)
        return 0;
    // Every writer starts the first bitmap with 40 zero bytes (the first
    // screen line, which shows black anyway).
    if (in.u8(8) != 0x28 || in.u8(9) != 0x00)
        return 0;
    const uint32_t commands = in.u16be(6);
    if (commands < 1 || commands > kMaxCommands)
        return 0;
    return ExtensionInPattern(kPattern, extension) ? 1000 : 4;
}

Status ImgPCS::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kMinFileSize, 0, extension))
        return RecordedFailure();
    const ByteReader file = FileBytes();
    if (!DetectPCS(file.data(), uint32_t(file.size()), dataSize, fileName, extension))
        return Fail("Not a valid %s file", typeName);
    const uint8_t flags = file.u8(4);
    return RenderDoublePicture(*this, desc,
                               {DoublePictureKind::Photochrome, kWidth, kHeight, flags ? 2u : 1u, flags});
}

}  // namespace

ImgClassInfo* GetImgClassInfoPCS(ImgClassInfo* info)
{
    return ProvideImgClass<ImgPCS>(info, {.displayName = "PhotoChrome",
                                          .filePattern = kPattern,
                                          .className = "ImgPCS",
                                          .version = ImgVersion(1, 7),
                                          .detect = DetectPCS,
                                          .openFamily = "PhotoChrome (*.pcs)",
                                          .mimeType = "image/x-photochrome"});
}
