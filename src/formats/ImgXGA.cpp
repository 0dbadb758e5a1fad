// Falcon high-colour screen dumps: the whole file is the screen, big-endian
// RGB 5-6-5 pixels line by line, without header or palette. Only the
// extension and one of two exact sizes identify them.
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/HighColour.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.xga";

namespace {

struct XgaScreen {
    uint32_t width, height;
    uint32_t aspectX, aspectY;  // the shape of one pixel, wide : tall
};

// 384x480 is a double-line mode: on a 4:3 monitor its 384 columns span the
// width of 640 square pixels, so each pixel is 5:3.
constexpr XgaScreen kScreens[] = {{320, 240, 1, 1}, {384, 480, 5, 3}};

const XgaScreen* FindScreen(uint32_t fileSize, const char* extension)
{
    if (!ExtensionInPattern(kPattern, extension))
        return nullptr;
    for (const XgaScreen& screen : kScreens)
        if (fileSize == 2 * screen.width * screen.height)
            return &screen;
    return nullptr;
}

int32_t DetectXGA(const uint8_t*, uint32_t, uint32_t fileSize, const char* extension)
{
    return FindScreen(fileSize, extension) ? 1000 : 0;
}

class ImgXGA : public Img {
public:
    ImgXGA() { typeName = "XGA"; }
    Status Read(ImgDesc* desc) override
    {
        char extension[256];
        if (!AtariLoadEntireFile(2 * 320 * 240, 0, extension))
            return RecordedFailure();
        const XgaScreen* screen = FindScreen(dataSize, extension);
        if (!screen)
            return Fail("Not a valid %s file", typeName);
        aspectX = screen->aspectX;
        aspectY = screen->aspectY;
        return SetupReplicatedHighColour(*this, desc, FileBytes(), screen->width, screen->height);
    }
};

}  // namespace

ImgClassInfo* GetImgClassInfoXGA(ImgClassInfo* info)
{
    return ProvideImgClass<ImgXGA>(info, {.displayName = "Falcon screen",
                                          .filePattern = kPattern,
                                          .className = "ImgXGA",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectXGA>,
                                          .openFamily = "Falcon screen (*.xga)",
                                          .mimeType = "image/x-falcon-xga"});
}
