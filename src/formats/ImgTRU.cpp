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

bool HasHeader(const ByteReader& in)
{
    if (!in.has(0, kHeaderSize) || !in.matches(0, "Indy", 4))
        return false;
    for (uint32_t at = 8; at < kHeaderSize; ++at)
        if (in.u8(at) != 0)
            return false;
    return true;
}

constexpr HighColourLayout kLayout{"TRU", kPattern, kHeaderSize, 4, HasHeader};
using ImgTRU = HighColourImg<kLayout>;

}  // namespace

constexpr ImgMagic kMagic[] = {{"Indy", 0}};

ImgClassInfo* GetImgClassInfoTRU(ImgClassInfo* info)
{
    return ProvideImgClass<ImgTRU>(info, {.displayName = "IndyPaint",
                                          .filePattern = kPattern,
                                          .className = "ImgTRU",
                                          .version = ImgVersion(1, 1),
                                          .detect = ImgTRU::Detect,
                                          .claim = ImgTRU::Claim,
                                          .openFamily = "IndyPaint (*.tru)",
                                          .mimeType = "image/x-indypaint",
                                          .magic = kMagic});
}
