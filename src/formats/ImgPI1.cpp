#include "formats/ImgPI1.h"


#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.pi1;*.pi2;*.pi3";

namespace {

constexpr uint32_t kPlainSize = 32034;  // resolution word, 16 palette words, screen
constexpr uint32_t kEliteSize = 32066;  // plus the colour-animation block

bool IsCrLf(const ByteReader& r, uint32_t at) { return r.u8(at) == 0x0D && r.u8(at + 1) == 0x0A; }

// Other programs leave end-of-file fill, line ends or zero padding behind the
// picture; this works out the size the picture really has, or 0 when the
// trailing bytes are not of a known kind.
uint32_t SizeWithoutTrailer(const ByteReader& r, uint32_t n)
{
    if (r.u8(n - 1) == 0x1A) {
        while (n > 0 && r.u8(n - 1) == 0x1A)
            --n;
    } else {
        bool crLfAt32066 = false;
        if (n >= 32068) {
            if (n > 32130)
                return 0;
            if (IsCrLf(r, 32066)) {
                crLfAt32066 = true;
                n = kEliteSize;
                if (IsCrLf(r, 32034))
                    n = kPlainSize;
            }
        }
        if (!crLfAt32066 && n >= 32036 && IsCrLf(r, 32034))
            n = kPlainSize;
    }
    if (n == 32128) {
        // Zero padding up to 32128 bytes, behind a plain or an Elite picture.
        uint32_t last = n;
        while (last > kPlainSize && r.u8(last - 1) == 0)
            --last;
        if (last <= kPlainSize)
            return kPlainSize;
        return last <= kEliteSize ? kEliteSize : 0;
    }
    return n == kPlainSize || n == kEliteSize ? n : 0;
}

}  // namespace

int32_t DetectPI1(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    if (available < kPlainSize)
        return 0;
    const ByteReader r(data, available);
    if (r.u16be(0) > 2)
        return 0;
    if (fileSize != kPlainSize && fileSize != kEliteSize) {
        if (available < fileSize)
            return 0;
        if (SizeWithoutTrailer(r, fileSize) == 0)
            return 0;
    }
    if (ExtensionInPattern(kPattern, extension))
        return 1000;
    if (ExtensionInPattern("*.pic;*.pix", extension))
        return 3;
    return 2;
}

void ReadDegasAnimation(ImgPaletteState* paletteState, const uint8_t* fileStart, uint8_t resolution)
{
    if (!paletteState)
        return;
    const ByteReader r(fileStart, kEliteSize);
    paletteState->ranges[0].periodMs = 0;
    const uint32_t lastIndex = (resolution == 0 ? 16u : resolution == 1 ? 4u : 2u) - 1;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t left = r.u16be(32034 + 2 * k);
        const uint32_t right = r.u16be(32042 + 2 * k);
        const uint32_t dir = r.u16be(32050 + 2 * k);
        const uint32_t delay = r.u16be(32058 + 2 * k);
        if (dir == 1 || dir > 2 || left >= lastIndex || right > lastIndex || right <= left || delay >= 128)
            continue;
        ColourRange& range = paletteState->ranges[0];
        range.low = uint8_t(left);
        range.high = uint8_t(right);
        paletteState->animationSteps = 0;
        range.direction = dir == 0 ? -1 : 1;
        range.periodMs = (12803 - 100 * delay) / 6;
        return;
    }
}

Status ImgPI1::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kPlainSize, 0, extension))
        return RecordedFailure();
    if (!DetectPI1(fileData.get(), dataSize, dataSize, extension))
        return Fail("Not a valid %s file", typeName);
    const uint8_t resolution = fileData[1];
    if (dataSize == kEliteSize)
        ReadDegasAnimation(paletteState, fileData.get(), resolution);
    return SetupAtariPicture(desc, FileBytesFrom(34), FileBytesFrom(2), {.resolution = AtariResolution(resolution)});
}

namespace {

int32_t DetectPI1Entry(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                       const char* extension)
{
    return DetectPI1(data, available, fileSize, extension);
}

std::unique_ptr<Img> CreatePI1() { return std::make_unique<ImgPI1>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoPI1(ImgClassInfo* info)
{
    *info = {"DEGAS Uncompressed", kPattern, "ImgPI1", ImgVersion(1, 11), CreatePI1, DetectPI1Entry};
    return info;
}
