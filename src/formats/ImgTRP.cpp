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

bool HasHeader(const ByteReader& in)
{
    return in.has(0, kHeaderSize) && (in.matches(0, "TRUP", 4) || in.matches(0, "tru?", 4));
}

constexpr HighColourLayout kLayout{"TRP", kPattern, kHeaderSize, 4, HasHeader};
using ImgTRP = HighColourImg<kLayout>;

}  // namespace

constexpr ImgMagic kMagic[] = {{"TRUP", 0}, {"tru?", 0}};

ImgClassInfo* GetImgClassInfoTRP(ImgClassInfo* info)
{
    return ProvideImgClass<ImgTRP>(info, {.displayName = "EggPaint",
                                          .filePattern = kPattern,
                                          .className = "ImgTRP",
                                          .version = ImgVersion(1, 1),
                                          .detect = ImgTRP::Detect,
                                          .claim = ImgTRP::Claim,
                                          .openFamily = "EggPaint (*.trp)",
                                          .mimeType = "image/x-eggpaint",
                                          .magic = kMagic});
}
