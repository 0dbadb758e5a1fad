// Art Director pictures: a low-resolution screen followed by eight palettes,
// their display times for the palette animation and the number of the
// palette shown when the picture stands still. There is no signature: the
// extension, the exact size and a valid palette number name the format.
#include <algorithm>
#include <numeric>
#include <vector>

#include "core/ByteReader.h"
#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/PaletteWords.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.art";

namespace {

constexpr uint32_t kFileSize = 32512;
constexpr uint32_t kPalettesAt = 32000;
constexpr uint32_t kPaletteBytes = 32;
constexpr uint32_t kActivePaletteAt = 32286;
constexpr uint32_t kPaletteCount = 8;
constexpr uint32_t kDisplayTimesAt = 32256;
constexpr uint32_t kVblMs = 20;

class ImgART : public Img {
public:
    ImgART() { typeName = "ART"; }
    Status Read(ImgDesc* desc) override;
};

bool IsArtDirector(const ByteReader& in, uint32_t fileSize)
{
    // Other programs' .art files (32000, 32032, 34360, 36864 bytes) differ in size.
    return fileSize == kFileSize && in.has(kActivePaletteAt, 2) && in.u16be(kActivePaletteAt) < kPaletteCount;
}

int32_t DetectART(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    if (!ExtensionInPattern(kPattern, extension))
        return 0;
    return IsArtDirector(ByteReader(data, available), fileSize) ? 1000 : 0;
}

// The palette animation as colour cycling: the palettes in play order fill
// the colour table, colour c's turn of them at c * n .. c * n + n - 1, and
// every pixel of colour c starts at c * n. A palette takes as many of the n
// places as its display time has of their common divisor, so that one
// rotation step per period shows each palette for its own time. Empty when
// the picture is shown still: fewer than two palettes take part, or the
// active palette does not.
struct PaletteAnimation {
    std::vector<uint32_t> order;  // palette numbers, the active palette first
    uint32_t periodMs = 0;
};

PaletteAnimation PlanAnimation(const ByteReader& in, uint32_t active)
{
    PaletteAnimation plan;
    uint32_t common = 0, taking = 0, total = 0;
    for (uint32_t k = 0; k < kPaletteCount; ++k)
        if (const uint32_t t = in.u8(kDisplayTimesAt + k)) {
            common = std::gcd(common, t);
            total += t;
            ++taking;
        }
    if (taking < 2 || in.u8(kDisplayTimesAt + active) == 0)
        return plan;
    // 16 colours of n places each must fit the 256 entries of the colour table;
    // past that every palette takes one place, for the average time.
    const bool exact = total / common <= 16;
    std::vector<uint32_t> cycle;
    for (uint32_t k = 0; k < kPaletteCount; ++k)
        if (const uint32_t t = in.u8(kDisplayTimesAt + k))
            cycle.insert(cycle.end(), exact ? t / common : 1, k);
    const size_t first = size_t(std::find(cycle.begin(), cycle.end(), active) - cycle.begin());
    for (size_t j = 0; j < cycle.size(); ++j)
        plan.order.push_back(cycle[(first + j) % cycle.size()]);
    plan.periodMs = exact ? common * kVblMs : (total * kVblMs + taking / 2) / taking;
    return plan;
}

Status ImgART::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kFileSize, kFileSize, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    if (!IsArtDirector(in, dataSize))
        return Fail("Not a valid %s file", typeName);
    const uint32_t active = in.u16be(kActivePaletteAt);
    const auto paletteWords = [&](uint32_t k) { return in.sub(kPalettesAt + kPaletteBytes * k, kPaletteBytes); };
    TRY(ConvertAtariScreen(in, {.resolution = AtariResolution::Low}));

    const PaletteAnimation plan = paletteState ? PlanAnimation(in, active) : PaletteAnimation{};
    if (plan.order.empty())
        return PublishWithPaletteWords(*this, desc, paletteWords(active), 16, IsStePalette(paletteWords(active), 16));

    const uint32_t n = uint32_t(plan.order.size());
    bool anySte = false;
    for (uint32_t j = 0; j < n; ++j) {
        const ByteReader words = paletteWords(plan.order[j]);
        const bool ste = IsStePalette(words, 16);
        anySte = anySte || ste;
        for (uint32_t c = 0; c < 16; ++c)
            palette[c * n + j] = AtariPaletteColour(words.u16be(2 * c), ste);
    }
    uint8_t* pixels = indexedPixels.get();
    for (size_t i = 0; i < size_t(width) * height; ++i)
        pixels[i] = uint8_t(pixels[i] * n);
    // Rotating towards the range's start brings each colour's next palette to its first place.
    for (uint32_t c = 0; c < 16; ++c)
        paletteState->ranges[c] = {.periodMs = plan.periodMs,
                                   .low = uint8_t(c * n),
                                   .high = uint8_t(c * n + n - 1),
                                   .direction = -1};
    paletteState->ranges[16].periodMs = 0;
    return PublishDecodedPalette(*this, desc, 16 * n, anySte ? 12 : 9);
}

}  // namespace

ImgClassInfo* GetImgClassInfoART(ImgClassInfo* info)
{
    return ProvideImgClass<ImgART>(info, {.displayName = "Art Director",
                                          .filePattern = kPattern,
                                          .className = "ImgART",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectART>,
                                          .openFamily = "Art Director (*.art)",
                                          .mimeType = "image/x-art-director"});
}
