// GodPaint pictures: a 6-byte header (identifier, width, height) and Falcon
// high-colour pixels.
#include "formats/ImgGOD.h"

#include <strings.h>

#include "core/ByteReader.h"

int32_t ScoreHighColourSize(uint32_t width, uint32_t height, uint32_t headerSize, uint32_t fileSize,
                            const char* extension, const char* ownExtension)
{
    // 64-bit: two 16-bit sizes give up to 2^33 bytes of pixels.
    const uint64_t n = uint64_t(headerSize) + 2 * uint64_t(width) * height;
    if (fileSize == n)
        return 1000;
    if (fileSize < n || fileSize > n + 256)
        return 0;
    return strcasecmp(extension, ownExtension) == 0 ? 1000 : 4;
}

int ReadHighColourFile(Img& img, ImgDesc* desc, ImgDetectFn detect, uint32_t minSize, uint32_t sizeAt,
                       uint32_t headerSize)
{
    char extension[256];
    if (!img.AtariLoadEntireFile(minSize, 0, extension))
        return 0;
    if (!detect(img.fileData.get(), img.dataSize, img.dataSize, img.fileName, extension))
        return img.Fail("Not a valid %s file", img.typeName);
    const ByteReader in(img.fileData.get(), img.dataSize);
    return img.SetupHighColour(desc, headerSize, in.u16be(sizeAt), in.u16be(sizeAt + 2));
}

namespace {

constexpr uint32_t kHeaderSize = 6;

class ImgGOD : public Img {
public:
    ImgGOD() { typeName = "GOD"; }
    int Read(ImgDesc* desc) override;
};

int32_t DetectGOD(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char* extension)
{
    const ByteReader in(data, available);
    if (!in.has(0, kHeaderSize))
        return 0;
    // Files carry "G4" or one of two binary identifiers.
    const uint16_t id = in.u16be(0);
    if (id != 0x4734 && id != 0x0400 && id != 0x0434)
        return 0;
    return ScoreHighColourSize(in.u16be(2), in.u16be(4), kHeaderSize, fileSize, extension, ".god");
}

int ImgGOD::Read(ImgDesc* desc) { return ReadHighColourFile(*this, desc, DetectGOD, kHeaderSize, 2, kHeaderSize); }

std::unique_ptr<Img> CreateGOD() { return std::make_unique<ImgGOD>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoGOD(ImgClassInfo* info)
{
    *info = {"GodPaint", "*.god", "ImgGOD", ImgVersion(1, 0), CreateGOD, DetectGOD};
    return info;
}
