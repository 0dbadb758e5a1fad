// DEGAS-style full-screen dumps of the TT (PI4 low, PI5 medium, PI6 high) and
// of the Falcon's 256-colour modes (PI4, PI7, PI9). Two unrelated families
// share the extension PI4: the exact file size tells them and the picture
// apart. The TT files start with the screen-mode word; the Falcon files have
// no signature at all and are taken only with their own extensions.
#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.pi4;*.pi5;*.pi6;*.pi7;*.pi9";

namespace {

// The extensions a Falcon dump is known by (PI5 and PI6 are TT only).
constexpr char kFalconPattern[] = "*.pi4;*.pi7;*.pi9";

struct Pi4Layout {
    uint32_t fileSize;
    uint16_t modeWord;  // TT: the screen mode at offset 0; 0 for the Falcon family
    uint32_t width, height, planes;
    uint32_t paletteAt, colours, bitmapAt;
    uint32_t aspectX, aspectY;  // the shape of one pixel, wide : tall
    const char* text;
};

// Falcon palette entries are the VIDEL registers: red, green, unused, blue.
constexpr Pi4Layout kLayouts[] = {
    {65024, 0, 320, 200, 8, 0, 256, 1024, 1, 1, "Falcon 320x200"},
    {77824, 0, 320, 240, 8, 0, 256, 1024, 1, 1, "Falcon 320x240"},
    {308224, 0, 640, 480, 8, 0, 256, 1024, 1, 1, "Falcon 640x480"},
    // TT low pixels are twice as wide as tall: the screen is 640x480 on the monitor.
    {154114, 7, 320, 480, 8, 2, 256, 514, 2, 1, "TT low"},
    {153634, 4, 640, 480, 4, 2, 16, 34, 1, 1, "TT medium"},
    {153606, 6, 1280, 960, 1, 2, 2, 6, 1, 1, "TT high"},
};
constexpr const Pi4Layout& kFalcon200 = kLayouts[0];
constexpr uint32_t kSmallest = 65024;

// Pictures saved at 320x200 are sometimes padded to the 320x240 size with 40
// lines of zero bytes; a .pi9 file whose last 12800 bytes are all zero is
// such a picture.
bool IsPadded200(const ByteReader& in, const char* extension)
{
    if (!ExtensionInPattern("*.pi9", extension) || !in.has(kFalcon200.fileSize, 77824 - kFalcon200.fileSize))
        return false;
    for (uint32_t at = kFalcon200.fileSize; at < 77824; ++at)
        if (in.u8(at) != 0)
            return false;
    return true;
}

// The layout of a file of fileSize bytes whose first `available` bytes are in
// `in`, or null when it is none of them.
const Pi4Layout* FindLayout(const ByteReader& in, uint32_t fileSize, const char* extension)
{
    for (const Pi4Layout& layout : kLayouts) {
        if (layout.fileSize != fileSize)
            continue;
        if (layout.modeWord != 0)
            return in.has(0, 2) && in.u16be(0) == layout.modeWord ? &layout : nullptr;
        if (!ExtensionInPattern(kFalconPattern, extension))
            return nullptr;
        if (fileSize == 77824 && IsPadded200(in, extension))
            return &kFalcon200;
        return &layout;
    }
    return nullptr;
}

int32_t DetectPI4(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    const Pi4Layout* layout = FindLayout(ByteReader(data, available), fileSize, extension);
    if (!layout)
        return 0;
    // A TT file found by its size and mode word under another name is only a likely one.
    return ExtensionInPattern(kPattern, extension) ? 1000 : 3;
}

class ImgPI4 : public Img {
public:
    ImgPI4() { typeName = "PI4"; }
    Status Read(ImgDesc* desc) override;
};

Status ImgPI4::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kSmallest, 0, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    const Pi4Layout* layout = FindLayout(in, dataSize, extension);
    if (!layout)
        return Fail("Not a valid %s file", typeName);

    width = layout->width;
    height = layout->height;
    bitsPerPixel = 8;
    TRY(CheckDimensions());
    // Every layout's screen is whole 16-pixel groups and fits its file size.
    TRY(AllocatePixels(width * height));
    PlanarToChunky(fileData.get() + layout->bitmapAt, indexedPixels.get(), width, height, 0, layout->planes);

    filePaletteSize = layout->colours;
    if (layout->modeWord == 0) {
        // Only the top 6 bits of each register byte count; the bytes are used as they are.
        TRY(Record(SetPalette(in.span().subspan(layout->paletteAt), 0, 1, 3, 4, layout->colours)));
        paletteBits = 18;
        resolutionType = 3;
    } else {
        // The TT palette has the STE's 4-bit channels in the STE bit order,
        // whatever bits the words use.
        paletteBits = 12;
        if (layout->planes == 1) {
            // TT high is black and white: a set bit is black.
            DecodeAtariPalette(RawPalettes2[0], palette, 2);
            resolutionType = 2;
        } else {
            DecodeAtariPalette(fileData.get() + layout->paletteAt, palette, layout->colours);
            resolutionType = 3;
        }
        hasPalette = 1;
    }
    bitsPerPixel = paletteBits;
    aspectX = layout->aspectX;
    aspectY = layout->aspectY;

    fileData.reset();
    cursor = nullptr;
    TRY(FlipVertical(-1));
    Publish(desc, layout->text);
    return Status::Ok();
}

int32_t Detect(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
               const char* extension)
{
    return DetectPI4(data, available, fileSize, extension);
}

}  // namespace

ImgClassInfo* GetImgClassInfoPI4(ImgClassInfo* info)
{
    return ProvideImgClass<ImgPI4>(info, {.displayName = "DEGAS TT/Falcon",
                                          .filePattern = kPattern,
                                          .className = "ImgPI4",
                                          .version = ImgVersion(1, 0),
                                          .detect = Detect,
                                          .openFamily = "DEGAS TT/Falcon (*.pi4, *.pi5, *.pi6, *.pi7, *.pi9)",
                                          .mimeType = "image/x-degas-falcon"});
}
