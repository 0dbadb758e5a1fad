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

bool HasHeader(const ByteReader& in)
{
    if (!in.has(0, kHeaderSize))
        return false;
    // Files carry "G4" or one of two binary identifiers.
    const uint16_t id = in.u16be(0);
    return id == 0x4734 || id == 0x0400 || id == 0x0434;
}

constexpr HighColourLayout kLayout{"GOD", kPattern, kHeaderSize, 2, HasHeader};
using ImgGOD = HighColourImg<kLayout>;

}  // namespace

ImgClassInfo* GetImgClassInfoGOD(ImgClassInfo* info)
{
    return ProvideImgClass<ImgGOD>(info, {.displayName = "GodPaint",
                                          .filePattern = kPattern,
                                          .className = "ImgGOD",
                                          .version = ImgVersion(1, 0),
                                          .detect = ImgGOD::Detect,
                                          .claim = ImgGOD::Claim,
                                          .openFamily = "GodPaint (*.god)",
                                          .mimeType = "image/x-godpaint"});
}
