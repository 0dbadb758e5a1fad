// EggPaint pictures: "TRUP" or "tru?", width, height, then Falcon high-colour
// pixels. Many are packed with LZ77 (ray), whose recognition relies on the
// "TRUP" at the start of the unpacked data.
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/HighColour.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.trp";

namespace {

constexpr uint32_t kHeaderSize = 8;

class ImgTRP : public Img {
public:
    ImgTRP() { typeName = "TRP"; }
    Status Read(ImgDesc* desc) override;
};

bool HasHeader(const ByteReader& in)
{
    return in.has(0, kHeaderSize) && (in.matches(0, "TRUP", 4) || in.matches(0, "tru?", 4));
}

int32_t DetectTRP(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char* extension)
{
    const ByteReader in(data, available);
    if (!HasHeader(in))
        return 0;
    return ScoreHighColourSize(in.u16be(4), in.u16be(6), kHeaderSize, fileSize, extension, kPattern);
}

Status ImgTRP::Read(ImgDesc* desc) { return ReadHighColourFile(*this, desc, DetectTRP, kHeaderSize, 4, kHeaderSize); }

int ClaimTRP(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    return HasHeader(ByteReader(data, available)) && ClaimHighColour(data, available, 4, claim);
}

std::unique_ptr<Img> CreateTRP() { return std::make_unique<ImgTRP>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoTRP(ImgClassInfo* info)
{
    *info = {"EggPaint", kPattern, "ImgTRP", ImgVersion(1, 1), CreateTRP, DetectTRP, ClaimTRP};
    return info;
}
