// IndyPaint pictures: a 256-byte header ("Indy", width, height, 248 zero
// bytes), then Falcon high-colour pixels.
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/HighColour.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.tru";

namespace {

constexpr uint32_t kHeaderSize = 256;

class ImgTRU : public Img {
public:
    ImgTRU() { typeName = "TRU"; }
    Status Read(ImgDesc* desc) override;
};

bool HasHeader(const ByteReader& in)
{
    // The length test comes first, so the loop below reads only bytes that are there; fewer than
    // 256 available bytes are no match.
    if (!in.has(0, kHeaderSize) || !in.matches(0, "Indy", 4))
        return false;
    // Bytes 4 to 7 hold the width and height, so the zero test starts at 8. A text that merely
    // begins with "Indy" fails here at its ninth character.
    for (uint32_t at = 8; at < kHeaderSize; ++at)
        if (in.u8(at) != 0)
            return false;
    return true;
}

int32_t DetectTRU(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char* extension)
{
    const ByteReader in(data, available);
    if (!HasHeader(in))
        return 0;
    return ScoreHighColourSize(in.u16be(4), in.u16be(6), kHeaderSize, fileSize, extension, kPattern);
}

// DetectTRU goes along as the test, so loading and detection share one header rule; 4 is the
// offset of the width.
Status ImgTRU::Read(ImgDesc* desc) { return ReadHighColourFile(*this, desc, DetectTRU, kHeaderSize, 4, kHeaderSize); }

int ClaimTRU(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    // The size at offset 4 is used only once the whole header has matched, since && stops at the
    // first failure.
    return HasHeader(ByteReader(data, available)) && ClaimHighColour(data, available, 4, claim);
}

std::unique_ptr<Img> CreateTRU() { return std::make_unique<ImgTRU>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoTRU(ImgClassInfo* info)
{
    *info = {"IndyPaint", kPattern, "ImgTRU", ImgVersion(1, 1), CreateTRU, DetectTRU, ClaimTRU};
    return info;
}
