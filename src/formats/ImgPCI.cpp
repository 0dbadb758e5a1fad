// Overscan Interlaced pictures: two 352 x 278 overscan pictures of four plain
// bit planes with one 16-colour palette a line each, shown in alternation and
// so blended. The renderer is PhotoChrome's.
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/ImgPCS.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.pci";

namespace {

constexpr uint32_t kMaxFileSize = overscan::kFileSize + 256;
constexpr uint32_t kPaletteWords = 2 * overscan::kPaletteBytes / 2;  // of both pictures

class ImgPCI : public Img {
public:
    ImgPCI() { typeName = "PCI"; }
    Status Read(ImgDesc* desc) override;
};

int32_t DetectPCI(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char* extension)
{
    if (available < overscan::kFileSize || fileSize < overscan::kFileSize || fileSize > kMaxFileSize)
        return 0;
    const ByteReader in(data, available);
    // Every palette word is an ST/STE word (top nibble clear) or 0xFFFF.
    for (uint32_t i = 0; i < kPaletteWords; ++i) {
        const uint16_t w = in.u16be(overscan::kPalettesAt + 2 * i);
        if (w != 0xFFFF && (w & 0xF000) != 0)
            return 0;
    }
    return fileSize == overscan::kFileSize || ExtensionInPattern(kPattern, extension) ? 1000 : 4;
}

Status ImgPCI::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(overscan::kFileSize, kMaxFileSize, extension))
        return RecordedFailure();
    const ByteReader file = FileBytes();
    if (!DetectPCI(file.data(), uint32_t(file.size()), dataSize, fileName, extension))
        return Fail("Not a valid %s file", typeName);
    return RenderDoublePicture(
        *this, desc, {DoublePictureKind::OverscanInterlaced, overscan::kWidth, overscan::kHeight, 2, 0});
}

}  // namespace

ImgClassInfo* GetImgClassInfoPCI(ImgClassInfo* info)
{
    return ProvideImgClass<ImgPCI>(info, {.displayName = "Overscan Interlaced",
                                          .filePattern = kPattern,
                                          .className = "ImgPCI",
                                          .version = ImgVersion(1, 4),
                                          .detect = DetectPCI,
                                          .openFamily = "Overscan Interlaced (*.pci)",
                                          .mimeType = "image/x-overscan-interlaced"});
}
