// Calamus raster graphics: a 42-byte header and a run-length coded black and
// white bitmap, most often a print-resolution scan.
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "depack/RunLength.h"
#include "formats/ClassProviders.h"

#include <algorithm>
#include <cstring>

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.crg";

namespace {

constexpr char kSignature[] = "CALAMUSCRG";
constexpr uint32_t kSignatureLength = 10;
constexpr uint32_t kHeaderSize = 42;

// Control bytes below 128 copy k + 1 bytes; the others repeat the next byte
// k - 127 times (there is no skipped code, unlike PackBits).
constexpr ByteRunOptions kRuns{.literalBase = 1, .repeatBase = 1, .lowIsLiteral = true, .skip128 = false};

class ImgCRG : public Img {
public:
    ImgCRG() { typeName = "CRG"; }
    Status Read(ImgDesc* desc) override;
};

bool HasSignature(const ByteReader& in)
{
    return in.has(0, kHeaderSize) && std::memcmp(in.data(), kSignature, kSignatureLength) == 0;
}

int32_t DetectCRG(const uint8_t* data, uint32_t available) { return HasSignature(ByteReader(data, available)) ? 1000 : 0; }

int ClaimCRG(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    const ByteReader in(data, available);
    if (!HasSignature(in))
        return 0;
    *claim = {in.u32be(20), in.u32be(24), 1};
    return 1;
}

Status ImgCRG::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kHeaderSize, 0, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    // Every file known has 1000 and 2 in the words behind the signature, and
    // storage type 1; what other values would mean is not known.
    if (!HasSignature(in) || in.u16be(10) != 1000 || in.u16be(12) != 2 || in.u8(32) != 1)
        return Fail("Not a valid %s file", typeName);
    width = in.u32be(20);
    height = in.u32be(24);
    TRY(CheckDimensions());
    const uint64_t lineBytes = (uint64_t(width) + 7) / 8;
    const uint64_t bitmapBytes = lineBytes * height;
    if (uint64_t(width) * height > 0xFFFFFFFBull || bitmapBytes > 0xFFFFFFFBull)
        return Fail("Not a valid %s file", typeName);

    // A stated length beyond the file is cut to what the file holds.
    const ByteReader packed = in.sub(kHeaderSize, std::min<size_t>(in.u32be(38), in.size() - kHeaderSize));
    // Two bytes give at most 128: a bitmap that the data cannot fill is
    // refused before anything is allocated for it.
    if (bitmapBytes > 64 * uint64_t(packed.size()))
        return Fail("Not a valid %s file", typeName);

    bitsPerPixel = 1;
    filePaletteSize = 2;
    resolutionType = 3;
    paletteBits = 24;
    TRY(AllocatePixels(width * height));
    ByteBuffer bitmap = AllocateBytes(size_t(bitmapBytes));
    if (!bitmap)
        return Fail("Could not allocate buffer of size %u", unsigned(bitmapBytes));
    ByteRunProgress reached;
    TRY(Record(DecodeByteRuns({packed.data(), packed.size()}, {bitmap.get(), size_t(bitmapBytes)}, kRuns, &reached)));
    if (reached.targetLeft != 0)
        return Fail("Not a valid %s file", typeName);

    uint8_t* out = indexedPixels.get();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = bitmap.get() + size_t(y) * lineBytes;
        for (uint32_t x = 0; x < width; ++x)
            *out++ = (line[x >> 3] >> (7 - (x & 7))) & 1;
    }
    // A set bit is ink.
    palette[0] = 0xFFFFFF;
    palette[1] = 0x000000;
    hasPalette = 1;
    bitmap.reset();
    fileData.reset();
    cursor = nullptr;
    TRY(FlipVertical(-1));
    Publish(desc, nullptr);
    return Status::Ok();
}

constexpr ImgMagic kMagic[] = {{.value = kSignature}};

}  // namespace

ImgClassInfo* GetImgClassInfoCRG(ImgClassInfo* info)
{
    return ProvideImgClass<ImgCRG>(info, {.displayName = "Calamus Raster Graphic",
                                          .filePattern = kPattern,
                                          .className = "ImgCRG",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectCRG>,
                                          .claim = ClaimCRG,
                                          .openFamily = "Calamus (*.crg)",
                                          .mimeType = "image/x-calamus-crg",
                                          .magic = kMagic});
}
