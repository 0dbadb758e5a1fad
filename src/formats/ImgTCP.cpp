// Rembrandt true-colour pictures of the Falcon: an 18-byte main header
// ("TRUECOLR"), the header of the first image ("PICT", its own length, the
// width, the height and flags), then big-endian RGB 5-6-5 pixels.
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/HighColour.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.tcp";

namespace {

constexpr uint32_t kMainHeader = 18;
constexpr uint32_t kImageHeader = 198;  // the shortest image header
constexpr uint32_t kSizeAt = 28;
constexpr uint32_t kHeadBytes = kMainHeader + kImageHeader;

// The identifiers and the main header's fixed fields: header length 18,
// version 1, at least one image (only the first is defined).
bool HasHeader(const ByteReader& in)
{
    return in.has(0, kHeadBytes) && in.matches(0, "TRUECOLR", 8) && in.u16be(12) == kMainHeader &&
           in.u16be(14) == 1 && in.u16be(16) >= 1 && in.matches(18, "PICT", 4);
}

enum class TcpHeader { None, Damaged, Compressed, Sound };

// The file length and the image-data length in the headers are often wrong
// and are not looked at; bytes behind the pixels are left alone.
TcpHeader CheckHeader(const ByteReader& in, uint32_t fileSize)
{
    if (!HasHeader(in))
        return TcpHeader::None;
    const uint32_t length = in.u16be(26);
    const uint64_t pixels = uint64_t(in.u16be(kSizeAt)) * in.u16be(kSizeAt + 2);
    if (length < kImageHeader || pixels == 0 || fileSize < kMainHeader + length + 2 * pixels)
        return TcpHeader::Damaged;
    // The program never wrote a compressed picture; its layout is unknown.
    if (in.u8(36) != 0)
        return TcpHeader::Compressed;
    return TcpHeader::Sound;
}

// A sound header scores as a certain match; a damaged one as a weak one, so
// that the file still gets this class's failure text.
int32_t DetectTCP(const uint8_t* data, uint32_t available, uint32_t fileSize, const char*)
{
    switch (CheckHeader(ByteReader(data, available), fileSize)) {
    case TcpHeader::None: return 0;
    case TcpHeader::Sound: return 1000;
    default: return 1;
    }
}

int ClaimTCP(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    return HasHeader(ByteReader(data, available)) && ClaimHighColour(data, available, kSizeAt, claim);
}

class ImgTCP : public Img {
public:
    ImgTCP() { typeName = "TCP"; }
    Status Read(ImgDesc* desc) override
    {
        if (!AtariLoadEntireFile(kHeadBytes, 0, nullptr))
            return RecordedFailure();
        const ByteReader in = FileBytes();
        const TcpHeader header = CheckHeader(in, dataSize);
        if (header == TcpHeader::Compressed)
            return Fail("Compressed %s pictures are not supported", typeName);
        if (header != TcpHeader::Sound)
            return Fail("Not a valid %s file", typeName);
        // The double-width and double-height flags give the pixels' shape.
        aspectX = in.u8(39) ? 2 : 1;
        aspectY = in.u8(40) ? 2 : 1;
        return SetupReplicatedHighColour(*this, desc, FileBytesFrom(kMainHeader + in.u16be(26)), in.u16be(kSizeAt),
                                         in.u16be(kSizeAt + 2));
    }
};

}  // namespace

constexpr ImgMagic kMagic[] = {{"TRUECOLR", 0, "PICT", 18}};

ImgClassInfo* GetImgClassInfoTCP(ImgClassInfo* info)
{
    return ProvideImgClass<ImgTCP>(info, {.displayName = "Rembrandt",
                                          .filePattern = kPattern,
                                          .className = "ImgTCP",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectTCP>,
                                          .claim = ClaimTCP,
                                          .openFamily = "Rembrandt (*.tcp)",
                                          .mimeType = "image/x-rembrandt",
                                          .magic = kMagic});
}
