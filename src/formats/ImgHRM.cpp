// HighResMode pictures: a 640 x 400 four-colour screen with 35 colours per
// line; which of them a pixel shows depends on its colour and its column
// (HrmIndex), so the result is a true-colour picture.

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.hrm";

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 400;
// Two bits for each of the 640 x 400 pixels: 256000 * 2 / 8 = 64000.
constexpr uint32_t kScreenBytes = 64000;
constexpr uint32_t kColoursPerLine = 35;
// 400 lines of 35 words make 14000 words, or 28000 bytes, stored directly behind the screen.
constexpr uint32_t kPaletteWords = kHeight * kColoursPerLine;
constexpr uint32_t kFileSize = kScreenBytes + 2 * kPaletteWords;  // 92000
// Up to 256 bytes behind the palettes are tolerated; they are never decoded.
constexpr uint32_t kMaxFileSize = kFileSize + 256;

class ImgHRM : public Img {
public:
    ImgHRM() { typeName = "HRM"; }
    Status Read(ImgDesc* desc) override;
};

int32_t DetectHRM(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char* extension)
{
    // The palette check below reads up to byte 92000 through a bare pointer, so the data at hand
    // must reach that far, not just the stated file size.
    if (available < kFileSize || fileSize < kFileSize || fileSize > kMaxFileSize)
        return 0;
    if (!CheckPaletteWords(data + kScreenBytes, kPaletteWords, 4))
        return 0;
    // The exact size scores 1000 under any extension; a longer file needs the extension for that
    // and otherwise gets 4.
    return fileSize == kFileSize || ExtensionInPattern(kPattern, extension) ? 1000 : 4;
}

Status ImgHRM::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kFileSize, kMaxFileSize, extension))
        return RecordedFailure();
    const ByteReader file = FileBytes();
    if (!DetectHRM(file.data(), uint32_t(file.size()), dataSize, fileName, extension))
        return Fail("Not a valid %s file", typeName);

    // Colour numbers 0 to 3 per pixel, top line first; no palette yet.
    TRY(ConvertAtariScreen(file.sub(0, kScreenBytes), {.width = kWidth,
                                                       .height = kHeight,
                                                       .lines = LineDoubling::None,
                                                       .resolution = AtariResolution::Medium}));
    const ByteReader paletteBytes = file.sub(kScreenBytes, 2 * kPaletteWords);
    // The loop below reads the words through a bare pointer, so their full length is settled once
    // here.
    if (paletteBytes.size() != 2 * kPaletteWords)
        return Fail("Not a valid %s file", typeName);
    const uint8_t* words = paletteBytes.data();
    DetectPaletteDepth(words, kPaletteWords);
    // Set before the allocation, which has to provide rgbPixels this time; the colour numbers in
    // indexedPixels must outlive it, as the loop still reads them.
    bitsPerPixel = paletteBits;
    TRY(AllocatePixels(3 * kWidth * kHeight));

    const uint8_t* colour = indexedPixels.get();
    uint8_t* out = rgbPixels.get();
    uint32_t lineColours[kColoursPerLine];
    for (uint32_t y = 0; y < kHeight; ++y) {
        DecodeAtariPalette(words + 2 * kColoursPerLine * y, lineColours, kColoursPerLine);
        for (uint32_t x = 0; x < kWidth; ++x) {
            // HrmIndex holds four entries per column, one for each colour number: column 10 with
            // colour 3 looks up entry 43. Its values must stay below 35 to remain inside
            // lineColours.
            const uint32_t entry = lineColours[HrmIndex[4 * x + (*colour++ & 3)]];
            *out++ = uint8_t(entry);
            *out++ = uint8_t(entry >> 8);
            *out++ = uint8_t(entry >> 16);
        }
    }

    return PublishTrueColour(desc, nullptr);
}

}  // namespace

ImgClassInfo* GetImgClassInfoHRM(ImgClassInfo* info)
{
    return ProvideImgClass<ImgHRM>(info, {.displayName = "HighResMode",
                                          .filePattern = kPattern,
                                          .className = "ImgHRM",
                                          .version = ImgVersion(1, 2),
                                          .detect = DetectHRM,
                                          .openFamily = "HighResMode (*.hrm)",
                                          .mimeType = "image/x-highresmode"});
}
