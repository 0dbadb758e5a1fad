#include "formats/ImgPI1.h"

#include <cstring>
#include <vector>


#include "core/Atari.h"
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

namespace {

// Real collections hold uncompressed DEGAS files a few bytes off the two
// sizes (an Elite file missing its last 4 animation bytes, or with 4 bytes
// appended): with a DEGAS extension, any size in this range is a picture.
constexpr uint32_t kNearSizeMax = 32130;
// Files cut short in transfer: other readers show what is there and leave the
// missing lines in colour 0.
constexpr uint32_t kShortestCut = 18 * 1024;

enum class DegasSize { None, Exact, Near, Cut };

DegasSize ClassifySize(const ByteReader& r, uint32_t available, uint32_t fileSize, bool degasExtension)
{
    if (r.u16be(0) > 2)
        return DegasSize::None;
    if (available < kPlainSize) {
        // Only the header and the palette can show that a cut file is DEGAS.
        if (!degasExtension || fileSize < kShortestCut || fileSize >= kPlainSize || available < fileSize ||
            !CheckPaletteWords(r.data() + 2, 16, 4))
            return DegasSize::None;
        return DegasSize::Cut;
    }
    if (fileSize == kPlainSize || fileSize == kEliteSize)
        return DegasSize::Exact;
    if (available >= fileSize && SizeWithoutTrailer(r, fileSize) != 0)
        return DegasSize::Exact;
    if (degasExtension && fileSize <= kNearSizeMax)
        return DegasSize::Near;
    return DegasSize::None;
}

}  // namespace

bool IsDegasSizedDegasFile(uint32_t fileSize, const char* extension)
{
    return fileSize >= kPlainSize && fileSize <= kNearSizeMax && ExtensionInPattern(kPattern, extension);
}

int32_t DetectPI1(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    const bool degasExtension = ExtensionInPattern(kPattern, extension);
    if (ClassifySize(ByteReader(data, available), available, fileSize, degasExtension) == DegasSize::None)
        return 0;
    if (degasExtension)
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
    if (!AtariLoadEntireFile(kShortestCut, 0, extension))
        return RecordedFailure();
    const DegasSize size =
        ClassifySize(FileBytes(), dataSize, dataSize, ExtensionInPattern(kPattern, extension));
    if (size == DegasSize::None)
        return Fail("Not a valid %s file", typeName);
    const uint8_t resolution = FileBytes().u8(1);
    // The animation block is read only when it is there whole.
    if (dataSize == kEliteSize || (size == DegasSize::Near && dataSize >= kEliteSize))
        ReadDegasAnimation(paletteState, fileData.get(), resolution);
    const AtariPictureOptions options{.resolution = AtariResolution(resolution)};
    if (size != DegasSize::Cut)
        return SetupAtariPicture(desc, FileBytesFrom(34), FileBytesFrom(2), options);

    std::vector<uint8_t> screen(kPlainSize - 34, 0);
    std::memcpy(screen.data(), fileData.get() + 34, dataSize - 34);
    TRY(SetupAtariPicture(desc, ByteReader(screen.data(), screen.size()), FileBytesFrom(2), options));
    SetDescription("incomplete file");
    return Status::Ok();
}

ImgClassInfo* GetImgClassInfoPI1(ImgClassInfo* info)
{
    return ProvideImgClass<ImgPI1>(info, {.displayName = "DEGAS Uncompressed",
                                          .filePattern = kPattern,
                                          .className = "ImgPI1",
                                          .version = ImgVersion(1, 11),
                                          .detect = DetectEntry<DetectPI1>,
                                          .openFamily = "DEGAS (*.pc1, *.pc2, *.pc3, *.pi1, *.pi2, *.pi3)",
                                          .mimeType = "image/x-degas"});
}
