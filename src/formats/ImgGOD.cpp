// GodPaint pictures: a 6-byte header (identifier, width, height) and Falcon
// high-colour pixels.
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/HighColour.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.god";

namespace {

constexpr uint32_t kHeaderSize = 6;

class ImgGOD : public Img {
public:
    ImgGOD() { typeName = "GOD"; }
    Status Read(ImgDesc* desc) override;
};

bool HasHeader(const ByteReader& in)
{
    if (!in.has(0, kHeaderSize))
        return false;
    // Files carry "G4" or one of two binary identifiers.
    const uint16_t id = in.u16be(0);
    return id == 0x4734 || id == 0x0400 || id == 0x0434;
}

int32_t DetectGOD(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char* extension)
{
    const ByteReader in(data, available);
    if (!HasHeader(in))
        return 0;
    return ScoreHighColourSize(in.u16be(2), in.u16be(4), kHeaderSize, fileSize, extension, kPattern);
}

Status ImgGOD::Read(ImgDesc* desc) { return ReadHighColourFile(*this, desc, DetectGOD, kHeaderSize, 2, kHeaderSize); }

int ClaimGOD(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    return HasHeader(ByteReader(data, available)) && ClaimHighColour(data, available, 2, claim);
}

std::unique_ptr<Img> CreateGOD() { return std::make_unique<ImgGOD>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoGOD(ImgClassInfo* info)
{
    *info = {"GodPaint", kPattern, "ImgGOD", ImgVersion(1, 0), CreateGOD, DetectGOD, ClaimGOD};
    return info;
}
