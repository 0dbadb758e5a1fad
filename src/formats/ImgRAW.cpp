// "Raw" pictures: four kinds of nearly headerless pictures. Type 1 is RGB
// bytes behind a text header, type 2 a bare 32000-byte ST screen, type 3 a
// screen behind a short size header, type 4 a picture with a width, height
// and depth header, a palette and plane words, possibly Pack-Ice packed.
// Screens without a palette of their own are shown with a built-in palette.

#include <algorithm>
#include <cstring>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.raw;*.doo;*.pic;*.sht";

namespace {

constexpr uint32_t kScreenSize = 32000;
constexpr uint32_t kTextHeaderMax = 30;
constexpr uint32_t kTextDimensionMax = 65536;
constexpr uint32_t kIceBlockHeader = 12;
constexpr uint8_t kPackIce240 = 3;  // packer number of the depacker form the pixel data use
constexpr int32_t kDooPalette = 8;

// What the detection found, for Read.
struct RawVariant {
    uint16_t subType = 0;  // 0, 1 (a) or 2 (b)
    uint16_t type = 0;     // 1 to 4
    uint32_t dataOffset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t packed = 0;   // type 4b: the packed length of the Pack-Ice block
    uint8_t bits = 0;
    uint8_t resolution = 0;  // type 3
};

bool IsExtension(const char* extension, const char* pattern) { return ExtensionInPattern(pattern, extension); }

// Type 1: "width height\n" and red, green, blue bytes.
int32_t DetectText(const ByteReader& r, uint32_t fileSize, const char* extension, RawVariant& v)
{
    if (fileSize < 7 || r.u8(0) < '1' || r.u8(0) > '9')
        return 0;
    char text[kTextHeaderMax + 1] = {};
    for (uint32_t i = 0; i < kTextHeaderMax && r.has(i, 1); ++i)
        text[i] = char(r.u8(i));
    const char* p = text;
    const uint32_t w = ParseDecimal(p, &p);
    if (*p++ != ' ')
        return 0;
    const uint32_t h = ParseDecimal(p, &p);
    if (*p++ != '\n' || w < 1 || w > kTextDimensionMax || h < 1 || h > kTextDimensionMax)
        return 0;
    const uint32_t headerLength = uint32_t(p - text);
    if (headerLength > fileSize)
        return 0;
    const uint64_t lineBytes = 3 * uint64_t(w);
    const uint64_t pixelBytes = fileSize - headerLength;
    if (pixelBytes % lineBytes != 0 || pixelBytes / lineBytes < h)
        return 0;
    v = RawVariant{0, 1, headerLength, w, h, 0, 24, 0};
    return IsExtension(extension, "*.raw") || pixelBytes == lineBytes * h ? 1000 : 4;
}

// Type 2: a bare screen; only the extension makes it likelier.
int32_t DetectScreen(uint32_t fileSize, const char* extension, RawVariant& v)
{
    if (fileSize != kScreenSize)
        return 0;
    const bool doo = IsExtension(extension, "*.doo");
    v = RawVariant{uint16_t(doo ? 2 : 1), 2, 0, 0, 0, 0, 24, 0};
    if (doo || IsExtension(extension, "*.neo"))
        return 4;
    if (IsExtension(extension, "*.raw"))
        return 3;
    if (IsExtension(extension, "*.pic;*.pix") || extension[0] == 0)
        return 2;
    return 1;
}

// Type 3: size, width - 1, height - 1 and plane count words, the screen, CR LF.
int32_t DetectSizedScreen(const ByteReader& r, uint32_t available, uint32_t fileSize, RawVariant& v)
{
    if (available < 10 || available < fileSize)
        return 0;
    const uint32_t planes = r.u16be(6);
    if (fileSize != uint32_t(r.u16be(0)) + 4 || r.u8(fileSize - 2) != 0x0D || r.u8(fileSize - 1) != 0x0A ||
        (planes != 1 && planes != 2 && planes != 4))
        return 0;
    const uint8_t resolution = planes == 4 ? 0 : planes == 2 ? 1 : 2;
    const uint32_t w = uint32_t(r.u16be(2)) + 1;
    const uint32_t h = uint32_t(r.u16be(4)) + 1;
    const uint64_t bits = (uint64_t(w) + 15) / 16 * 16 * h;
    const uint32_t shift = resolution + 1u;
    if (bits % (uint64_t(1) << shift) != 0 || fileSize != (bits >> shift) + 10)
        return 0;
    v = RawVariant{0, 3, 8, w, h, 0, 24, resolution};
    return 1000;
}

// Type 4: width, height and depth words, a palette of 4-byte entries for 4
// and 8 bits, then plane words or 5-6-5 pixels, perhaps as a Pack-Ice block.
int32_t DetectDepthHeader(const ByteReader& r, uint32_t available, uint32_t fileSize, RawVariant& v)
{
    if (available < 6)
        return 0;
    const uint32_t w = r.u16be(0);
    const uint32_t h = r.u16be(2);
    const uint32_t bits = r.u16be(4) == 0 ? 16 : r.u16be(4);
    if (w == 0 || h == 0 || (bits != 4 && bits != 8 && bits != 16))
        return 0;
    const uint32_t paletteBytes = bits == 16 ? 0 : 4u << bits;
    const uint32_t dataOffset = 6 + paletteBytes;
    if (dataOffset > available)
        return 0;
    const uint64_t pixelBytes = uint64_t(bits) * h * w / 8;
    if (r.has(dataOffset, kIceBlockHeader) && r.matches(dataOffset, "Ice!", 4) &&
        r.u32be(dataOffset + 8) == pixelBytes) {
        const uint32_t packedLength = r.u32be(dataOffset + 4);
        v = RawVariant{2, 4, dataOffset, w, h, packedLength, uint8_t(bits), 0};
        return fileSize == uint64_t(dataOffset) + packedLength ? 1000 : 0;
    }
    v = RawVariant{1, 4, dataOffset, w, h, 0, uint8_t(bits), 0};
    return fileSize == dataOffset + pixelBytes ? 1000 : 0;
}

// The four tests in order; a later one wins only with a higher score.
int32_t DetectRAW(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension,
                  RawVariant* variant)
{
    const ByteReader r(data, available);
    RawVariant best, found;
    int32_t score = DetectText(r, fileSize, extension, best);
    if (score < 1000) {
        const auto consider = [&](int32_t s) {
            if (s > score) {
                score = s;
                best = found;
            }
        };
        consider(DetectScreen(fileSize, extension, found));
        if (score < 1000)
            consider(DetectSizedScreen(r, available, fileSize, found));
        if (score < 1000)
            consider(DetectDepthHeader(r, available, fileSize, found));
    }
    if (variant)
        *variant = score > 0 ? best : RawVariant{};
    return score;
}

// The picture a header of type 1, 3 or 4 announces. Only the head is seen,
// so it stands for the whole file: a larger file of type 1, 3 or plain 4
// holds its pixels itself and needs no claim, while a type 4b Pack-Ice block
// fits in the head and is claimed.
int ClaimRAW(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    RawVariant v;
    if (DetectRAW(data, available, available, "", &v) == 0 || v.width == 0 || v.height == 0)
        return 0;
    const bool rgb = v.type == 1 || (v.type == 4 && v.bits == 16);
    const uint32_t lines = v.type == 3 && v.resolution == 1 ? 2 * v.height : v.height;
    *claim = {v.width, lines, rgb ? 3u : 1u};
    return 1;
}

class ImgRAW : public Img {
public:
    ImgRAW() { typeName = "RAW"; }
    Status Read(ImgDesc* desc) override;

private:
    Status ReadTextHeaded(ImgDesc* desc);
    Status ReadScreen(ImgDesc* desc, bool doo);
    Status ReadSizedScreen(ImgDesc* desc);
    Status ReadDepthHeader(ImgDesc* desc);
    Status UnpackPixels();

    RawVariant variant_;
};

Status ImgRAW::ReadTextHeaded(ImgDesc* desc)
{
    bitsPerPixel = 24;
    width = variant_.width;
    height = variant_.height;
    const uint32_t pixelBytes = 3 * width * height;
    if (!FileBytesFrom(variant_.dataOffset).has(0, pixelBytes))
        return Fail("Not a valid %s file", typeName);
    TRY(AllocatePixels(pixelBytes));
    CopyRgbTriplets(FileBytesFrom(variant_.dataOffset).data(), rgbPixels.get(), 2, 1, 0, 3, width, height);
    paletteBits = 24;
    hasPalette = 0;
    fileData.reset();
    cursor = nullptr;
    TRY(FlipVertical(-1));
    Publish(desc, nullptr);
    return Status::Ok();
}

Status ImgRAW::ReadScreen(ImgDesc* desc, bool doo)
{
    // The viewer's "own palette" mark (-1) and numbers beyond the built-in
    // palettes start over; the DOO drawing program's own files look best with
    // the last palette.
    int32_t index = paletteState ? paletteState->rawPaletteIndex : 0;
    if (doo && index == -1)
        index = kDooPalette;
    else if (uint32_t(index) > uint32_t(kDooPalette))
        index = 0;
    if (paletteState)
        paletteState->rawPaletteIndex = index;
    // The guess can be wrong (a medium-resolution drawing of few colours
    // looks like a low-resolution one): the viewer may ask for a resolution.
    const int32_t asked = paletteState ? paletteState->rawResolution : -1;
    const AtariResolution resolution = asked >= 0 && asked <= 2 ? AtariResolution(asked) : AtariResolution::Guess;
    TRY(SetupAtariPicture(desc, FileBytes(), ByteReader(RawPalettes16[index], sizeof RawPalettes16[index]),
                          {.resolution = resolution}));
    if (paletteState)
        paletteState->rawResolution = desc->resolutionType;
    return Status::Ok();
}

Status ImgRAW::ReadSizedScreen(ImgDesc* desc)
{
    if (paletteState)
        paletteState->rawPaletteIndex = 0;
    const uint8_t resolution = variant_.resolution;
    const ByteReader words = resolution == 0   ? ByteReader(RawPalettes16[0], sizeof RawPalettes16[0])
                             : resolution == 1 ? ByteReader(RawPalettes4[0], sizeof RawPalettes4[0])
                                               : ByteReader(RawPalettes2[0], sizeof RawPalettes2[0]);
    // The header counts the stored lines. A medium-resolution screen is shown
    // with every line doubled, as everywhere else, to keep its proportions.
    const uint32_t lines = resolution == 1 ? 2 * variant_.height : variant_.height;
    return SetupAtariPicture(desc, FileBytesFrom(variant_.dataOffset), words,
                             {.width = variant_.width, .height = lines, .resolution = AtariResolution(resolution)});
}

// The pixel data of a type 4b picture replace the loaded file.
Status ImgRAW::UnpackPixels()
{
    const uint64_t n = uint64_t(variant_.bits) * variant_.height * variant_.width / 8;
    const uint32_t packedLength = variant_.packed - kIceBlockHeader;
    if (n > MaxUnpackedSize(kPackIce240, packedLength))
        return Fail("Not a valid %s file", typeName);
    ByteBuffer unpacked = AllocateZeroed(size_t(n) + 4);
    if (!unpacked)
        return Fail("Could not allocate buffer of size %u", uint32_t(n + 4));
    const size_t packedAt = size_t(variant_.dataOffset) + kIceBlockHeader;
    if (!FileBytes().has(packedAt, packedLength))
        return Fail("Not a valid %s file", typeName);
    TRY(DepackIce(fileData.get() + packedAt, packedLength, unpacked.get(), uint32_t(n), kPackIce240));
    fileData = std::move(unpacked);
    dataSize = uint32_t(n);
    cursor = fileData.get();
    variant_.dataOffset = 0;
    return Status::Ok();
}

Status ImgRAW::ReadDepthHeader(ImgDesc* desc)
{
    width = variant_.width;
    height = variant_.height;
    bitsPerPixel = variant_.bits;
    const uint32_t pixelBytes = uint32_t(uint64_t(variant_.bits) * height * width / 8);
    if (variant_.bits != 16) {
        filePaletteSize = 1u << variant_.bits;
        TRY(Record(SetPalette(FileBytesFrom(6).span(), 1, 2, 3, 4, filePaletteSize)));
    }
    if (variant_.packed)
        TRY(UnpackPixels());
    if (variant_.bits == 16)
        return SetupHighColour(desc, FileBytesFrom(variant_.dataOffset), {.width = width, .height = height});

    // One continuous stream of 16-pixel groups, whatever the width; a last
    // group the data only partly hold is completed with zero bits.
    const uint32_t planes = variant_.bits;
    const uint64_t pixels = uint64_t(width) * height;
    const uint64_t groups = (pixels + 15) / 16;
    const uint64_t groupBytes = groups * 2 * planes;
    if (groups * 16 + 4 > 0xFFFFFFFFull)
        return Fail("Not a valid %s file", typeName);
    ByteBuffer planar = AllocateZeroed(size_t(groupBytes));
    if (!planar)
        return Fail("Could not allocate buffer of size %u", uint32_t(groupBytes));
    const ByteReader data = FileBytesFrom(variant_.dataOffset);
    if (!data.has(0, pixelBytes))
        return Fail("Not a valid %s file", typeName);
    std::memcpy(planar.get(), data.data(), pixelBytes);
    bitsPerPixel = 8;
    TRY(AllocatePixels(uint32_t(groups * 16)));
    PlanarToChunky(planar.get(), indexedPixels.get(), 16, uint32_t(groups), 0, planes);
    paletteBits = 24;
    bitsPerPixel = 24;

    planar.reset();
    fileData.reset();
    cursor = nullptr;
    TRY(FlipVertical(-1));
    Publish(desc, nullptr);
    return Status::Ok();
}

Status ImgRAW::Read(ImgDesc* desc)
{
    variant_ = RawVariant{};
    char extension[256];
    if (!AtariLoadEntireFile(0, 0, extension))
        return RecordedFailure();
    if (!DetectRAW(fileData.get(), dataSize, dataSize, extension, &variant_))
        return Fail("Not a valid %s file", typeName);

    char text[16];
    if (variant_.subType != 0)
        std::snprintf(text, sizeof text, "Type %lu%c", (unsigned long)variant_.type, char(0x60 + variant_.subType));
    else
        std::snprintf(text, sizeof text, "Type %lu", (unsigned long)variant_.type);
    SetDescription(text);

    switch (variant_.type) {
    case 1:
        return ReadTextHeaded(desc);
    case 2:
        return ReadScreen(desc, variant_.subType == 2);
    case 3:
        return ReadSizedScreen(desc);
    default:
        return ReadDepthHeader(desc);
    }
}

}  // namespace

ImgClassInfo* GetImgClassInfoRAW(ImgClassInfo* info)
{
    return ProvideImgClass<ImgRAW>(info, {.displayName = "\"Raw\"",
                                          .filePattern = kPattern,
                                          .className = "ImgRAW",
                                          .version = ImgVersion(1, 9),
                                          .detect = DetectEntry<DetectRAW>,
                                          .claim = ClaimRAW,
                                          .openFamily = "Raw formats (*.doo, *.pic, *.raw, *.sht)",
                                          .mimeType = "image/x-atari-raw"});
}
