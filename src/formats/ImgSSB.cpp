// Slideshow Sinbad pictures: a low-resolution screen followed by its 16
// palette words, and sometimes a tail of up to 736 bytes.

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/ImgPI1.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.ssb";

namespace {

constexpr uint32_t kScreenBytes = 32000;
constexpr uint32_t kPlainSize = kScreenBytes + 32;  // 32032
constexpr uint32_t kMaxSize = 32768;

class ImgSSB : public Img {
public:
    ImgSSB() { typeName = "SSB"; }
    Status Read(ImgDesc* desc) override;
};

// The slideshow program pads its own files to 32768 bytes with 92 zero bytes
// and 161 repetitions of 00 06 28 AA.
bool HasSlideshowTail(const ByteReader& in)
{
    uint32_t at = kPlainSize;
    for (int k = 0; k < 23; ++k, at += 4)
        if (in.u32be(at) != 0)
            return false;
    for (int k = 0; k < 161; ++k, at += 4)
        if (in.u32be(at) != 0x000628AA)
            return false;
    return at == kMaxSize;
}

// Text (an assembler source, say) fills the screen as readily as pixels do;
// a screen whose bytes are nine tenths printable characters is taken for text.
bool IsMostlyText(const ByteReader& in)
{
    // Pictures give up the count early: a tenth of other bytes decides it.
    const uint32_t allowedOthers = kPlainSize - kPlainSize / 10 * 9;
    uint32_t others = 0;
    for (uint32_t at = 0; at < kPlainSize; ++at) {
        const uint8_t c = in.u8(at);
        if (!((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r') && ++others > allowedOthers)
            return false;
    }
    return true;
}

int32_t DetectSSB(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char* extension)
{
    if (available < kPlainSize)
        return 0;
    const ByteReader in(data, available);
    const bool ownExtension = ExtensionInPattern(kPattern, extension);
    // A file of DEGAS size under a DEGAS extension is DEGAS, whether or not
    // the DEGAS class can read it.
    if (IsDegasSizedDegasFile(fileSize, extension))
        return 0;
    // Text under another extension scores nothing; it is looked for only
    // where the file would otherwise score, the count being the costly test.
    const auto unlessText = [&](int32_t score) { return !ownExtension && IsMostlyText(in) ? 0 : score; };
    if (fileSize != kPlainSize) {
        if (available != fileSize || fileSize > kMaxSize || !CheckPaletteWords(data + kScreenBytes, 16, 4))
            return 0;
        if (fileSize == kMaxSize && HasSlideshowTail(in))
            return unlessText(1000);
    }
    if (ownExtension)
        return fileSize == kPlainSize ? 1000 : 4;
    return unlessText(fileSize == kPlainSize ? 3 : 1);
}

Status ImgSSB::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kPlainSize, kMaxSize, extension))
        return RecordedFailure();
    if (!DetectSSB(fileData.get(), dataSize, dataSize, fileName, extension))
        return Fail("Not a valid %s file", typeName);
    return SetupAtariPicture(desc, FileBytes(), FileBytesFrom(kScreenBytes), {.resolution = AtariResolution::Low});
}

}  // namespace

ImgClassInfo* GetImgClassInfoSSB(ImgClassInfo* info)
{
    return ProvideImgClass<ImgSSB>(info, {.displayName = "Slideshow Sinbad",
                                          .filePattern = kPattern,
                                          .className = "ImgSSB",
                                          .version = ImgVersion(1, 1),
                                          .detect = DetectSSB,
                                          .openFamily = "Slideshow Sinbad (*.ssb)",
                                          .mimeType = "image/x-slideshow-sinbad"});
}
