#include "formats/ImgPC1.h"


#include <cstring>
#include <vector>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/ImgPI1.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.pc1;*.pc2;*.pc3";

namespace {

constexpr uint32_t kTooLarge = 32578;  // without a DEGAS extension, files of this size or more are not DEGAS compressed
constexpr uint32_t kScreenSize = 32000;
constexpr uint32_t kScreenBuffer = kScreenSize + 4;
constexpr uint32_t kPackedStart = 34;    // behind the resolution word and the palette
constexpr uint32_t kAnimationSize = 32;  // the DEGAS Elite colour-animation block
constexpr uint32_t kAnimationAt = 32034; // where ReadDegasAnimation expects that block

bool IsPackedResolutionWord(uint16_t word) { return word >= 0x8000 && word <= 0x8002; }

// The packed lines hold each plane's bytes one after the other; screen memory
// interleaves the planes word by word.
void InterleavePlanes(const uint8_t* lines, uint8_t* screen, uint32_t planes)
{
    const uint32_t lineBytes = 160;
    const uint32_t planeBytes = lineBytes / planes;
    for (uint32_t line = 0; line < kScreenSize / lineBytes; ++line) {
        const uint8_t* in = lines + line * lineBytes;
        uint8_t* out = screen + line * lineBytes;
        for (uint32_t word = 0; word < planeBytes / 2; ++word)
            for (uint32_t plane = 0; plane < planes; ++plane) {
                std::memcpy(out, in + plane * planeBytes + 2 * word, 2);
                out += 2;
            }
    }
}

}  // namespace

int32_t DetectPC1(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    // Under a DEGAS compressed extension any length is looked at: the packed
    // screen may be followed by a long tail of other data.
    const bool degasExtension = ExtensionInPattern(kPattern, extension);
    if ((!degasExtension && (available >= kTooLarge || fileSize >= kTooLarge)) || available < kPackedStart)
        return 0;
    const ByteReader r(data, available);
    if (!IsPackedResolutionWord(r.u16be(0)))
        return 0;
    const uint32_t resolution = r.u8(1);
    const uint32_t colours = resolution == 0 ? 16 : resolution == 1 ? 4 : 2;
    if (!CheckPaletteWords(data + 2, colours, 4))
        return 1;
    if (degasExtension)
        return 1000;
    return 3;
}

Status ImgPC1::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(512, 0, extension))
        return RecordedFailure();
    const bool degasExtension = ExtensionInPattern(kPattern, extension);
    const ByteReader r(fileData.get(), dataSize);
    if (!degasExtension && dataSize > kTooLarge)
        return Fail("File too large for type %s", typeName);
    if ((!degasExtension && dataSize == kTooLarge) || !IsPackedResolutionWord(r.u16be(0)))
        return Fail("Not a valid %s file", typeName);
    const uint8_t resolution = r.u8(1);

    ByteBuffer screen = AllocateBytes(kScreenBuffer);
    if (!screen)
        return Fail("Could not allocate buffer of size %u", kScreenBuffer);
    // One PackBits stream for the whole screen. DEGAS itself packs each plane
    // of each line separately, but other programs let runs cross plane and
    // line boundaries, so the stream is decoded without regard to them.
    uint32_t sourceLeft = 0, targetLeft = 0;
    const uint8_t* sourceEnd = nullptr;
    DecodePackBits(fileData.get() + kPackedStart, dataSize - kPackedStart, screen.get(), kScreenSize, &sourceLeft,
                   &targetLeft, &sourceEnd, nullptr);
    // A screen that does not fill up is not a DEGAS picture, and neither is
    // packed data followed by a large unexplained tail, unless the extension
    // says DEGAS: real files carry thousands of bytes behind the screen.
    if ((!degasExtension && sourceLeft >= 1024) || targetLeft != 0)
        return Fail("Not a valid %s file", typeName);
    if (sourceLeft == kAnimationSize) {
        // The animation reader works on a DEGAS Elite file image; place the
        // block where it looks for it.
        std::vector<uint8_t> elite(kAnimationAt + kAnimationSize);
        std::memcpy(elite.data() + kAnimationAt, sourceEnd, kAnimationSize);
        ReadDegasAnimation(paletteState, elite.data(), resolution);
    }

    if (resolution < 2) {
        ByteBuffer interleaved = AllocateBytes(kScreenBuffer);
        if (!interleaved)
            return Fail("Could not allocate buffer of size %u", kScreenBuffer);
        InterleavePlanes(screen.get(), interleaved.get(), resolution == 0 ? 4 : 2);
        screen = std::move(interleaved);
    }
    return SetupAtariPicture(desc, ByteReader(screen.get(), kScreenSize), FileBytesFrom(2),
                             {.resolution = AtariResolution(resolution)});
}

ImgClassInfo* GetImgClassInfoPC1(ImgClassInfo* info)
{
    return ProvideImgClass<ImgPC1>(info, {.displayName = "DEGAS Compressed",
                                          .filePattern = kPattern,
                                          .className = "ImgPC1",
                                          .version = ImgVersion(1, 11),
                                          .detect = DetectEntry<DetectPC1>,
                                          .openFamily = "DEGAS (*.pc1, *.pc2, *.pc3, *.pi1, *.pi2, *.pi3)",
                                          .mimeType = "image/x-degas-compressed"});
}
