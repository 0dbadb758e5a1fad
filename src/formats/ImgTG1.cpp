// COKE true-colour pictures of the Falcon: a 12-byte identifier, the width,
// the height and the offset of the pixels, then big-endian RGB 5-6-5 pixels.
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/HighColour.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.tg1";

namespace {

constexpr char kIdentifier[] = "COKE format.";
constexpr uint32_t kHeaderSize = 18;
constexpr uint32_t kSizeAt = 12;

bool HasIdentifier(const ByteReader& in) { return in.has(0, kHeaderSize) && in.matches(0, kIdentifier, 12); }

// Where the pixels start when the header is sound and the file holds them
// all; 0 otherwise. Files seen all have their pixels at 18; bytes behind the
// pixels are left alone.
uint32_t PixelsAt(const ByteReader& in, uint32_t fileSize)
{
    if (!HasIdentifier(in))
        return 0;
    const uint64_t pixels = uint64_t(in.u16be(kSizeAt)) * in.u16be(kSizeAt + 2);
    const uint32_t at = in.u16be(16);
    if (pixels == 0 || at < kHeaderSize || fileSize < at + 2 * pixels)
        return 0;
    return at;
}

// A sound header scores as a certain match; the identifier alone as a weak
// one, so that a damaged file still gets this class's failure text.
int32_t DetectTG1(const uint8_t* data, uint32_t available, uint32_t fileSize, const char*)
{
    const ByteReader in(data, available);
    if (PixelsAt(in, fileSize) != 0)
        return 1000;
    return HasIdentifier(in) ? 1 : 0;
}

int ClaimTG1(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    return HasIdentifier(ByteReader(data, available)) && ClaimHighColour(data, available, kSizeAt, claim);
}

class ImgTG1 : public Img {
public:
    ImgTG1() { typeName = "TG1"; }
    Status Read(ImgDesc* desc) override
    {
        if (!AtariLoadEntireFile(kHeaderSize, 0, nullptr))
            return RecordedFailure();
        const ByteReader in = FileBytes();
        const uint32_t at = PixelsAt(in, dataSize);
        if (at == 0)
            return Fail("Not a valid %s file", typeName);
        return SetupReplicatedHighColour(*this, desc, FileBytesFrom(at), in.u16be(kSizeAt), in.u16be(kSizeAt + 2));
    }
};

}  // namespace

constexpr ImgMagic kMagic[] = {{kIdentifier, 0}};

ImgClassInfo* GetImgClassInfoTG1(ImgClassInfo* info)
{
    return ProvideImgClass<ImgTG1>(info, {.displayName = "COKE",
                                          .filePattern = kPattern,
                                          .className = "ImgTG1",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectTG1>,
                                          .claim = ClaimTG1,
                                          .openFamily = "COKE (*.tg1)",
                                          .mimeType = "image/x-coke",
                                          .magic = kMagic});
}
