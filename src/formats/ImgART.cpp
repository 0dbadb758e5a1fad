// Art Director pictures: a low-resolution screen followed by eight palettes,
// their display times for the palette animation and the number of the
// palette shown when the picture stands still. There is no signature: the
// extension, the exact size and a valid palette number name the format.
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/PaletteWords.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.art";

namespace {

constexpr uint32_t kFileSize = 32512;
constexpr uint32_t kPalettesAt = 32000;
constexpr uint32_t kPaletteBytes = 32;
constexpr uint32_t kActivePaletteAt = 32286;
constexpr uint32_t kPaletteCount = 8;

class ImgART : public Img {
public:
    ImgART() { typeName = "ART"; }
    Status Read(ImgDesc* desc) override;
};

bool IsArtDirector(const ByteReader& in, uint32_t fileSize)
{
    // Other programs' .art files (32000, 32032, 34360, 36864 bytes) differ in size.
    return fileSize == kFileSize && in.has(kActivePaletteAt, 2) && in.u16be(kActivePaletteAt) < kPaletteCount;
}

int32_t DetectART(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    if (!ExtensionInPattern(kPattern, extension))
        return 0;
    return IsArtDirector(ByteReader(data, available), fileSize) ? 1000 : 0;
}

Status ImgART::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kFileSize, kFileSize, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    if (!IsArtDirector(in, dataSize))
        return Fail("Not a valid %s file", typeName);
    const ByteReader words = in.sub(kPalettesAt + kPaletteBytes * in.u16be(kActivePaletteAt), kPaletteBytes);
    TRY(ConvertAtariScreen(in, {.resolution = AtariResolution::Low}));
    return PublishWithPaletteWords(*this, desc, words, 16, IsStePalette(words, 16));
}

}  // namespace

ImgClassInfo* GetImgClassInfoART(ImgClassInfo* info)
{
    return ProvideImgClass<ImgART>(info, {.displayName = "Art Director",
                                          .filePattern = kPattern,
                                          .className = "ImgART",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectART>,
                                          .openFamily = "Art Director (*.art)",
                                          .mimeType = "image/x-art-director"});
}
