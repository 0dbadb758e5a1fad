// Multi Palette Pictures: an ST low-resolution (or overscan) screen whose 16
// colour registers are rewritten at fixed places on every line, with 9, 12 or
// 15-bit colours and optionally two screens shown in alternation.
#include <array>
#include <vector>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "depack/BitReader.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.mpp";

namespace {

constexpr uint32_t kHeaderSize = 12;

// The raster timing of a mode: where on the line each register change lands.
struct MppMode {
    uint32_t width;
    uint32_t height;
    uint32_t coloursPerLine;  // 16 at the line start plus the changes
    uint32_t fixed;           // registers 0..fixed-1 are not reloaded at the line start
    bool borderBlack;         // two entries of each line are black and not stored
    uint32_t firstChange;
    uint32_t (*step)(uint32_t change);
};

uint32_t StepMode0(uint32_t c) { return c == 15 ? 88 : c == 31 ? 12 : c == 37 ? 100 : 4; }
uint32_t StepMode1(uint32_t c) { return c % 2 ? 16 : 4; }
uint32_t StepMode2(uint32_t) { return 8; }
uint32_t StepMode3(uint32_t c) { return c == 15 ? 112 : c == 31 ? 12 : c == 37 ? 100 : 4; }

constexpr MppMode kModes[4] = {
    {320, 199, 54, 0, true, 33, StepMode0},
    {320, 199, 48, 0, true, 9, StepMode1},
    {320, 199, 56, 0, true, 5, StepMode2},
    {416, 273, 54, 6, false, 69, StepMode3},
};

// What the header says, and the sizes that follow from it.
struct MppLayout {
    const MppMode* mode = nullptr;
    uint32_t colourBits = 0;
    bool twoScreens = false;
    uint64_t dataAt = 0;
    uint64_t paletteBytes = 0;  // of one screen
    uint64_t bitmapBytes = 0;
    uint64_t fileSize = 0;
    uint32_t entriesPerLine() const { return mode->coloursPerLine - mode->fixed; }
    uint32_t storedPerLine() const { return entriesPerLine() - (mode->borderBlack ? 2 : 0); }
};

bool ReadLayout(const ByteReader& in, MppLayout* layout)
{
    if (!in.has(0, kHeaderSize) || in.u8(0) != 'M' || in.u8(1) != 'P' || in.u8(2) != 'P' || in.u8(3) > 3)
        return false;
    const uint8_t flags = in.u8(4);
    if ((flags & 3) == 2)
        return false;
    layout->mode = &kModes[in.u8(3)];
    layout->colourBits = (flags & 3) == 0 ? 9 : (flags & 3) == 1 ? 12 : 15;
    layout->twoScreens = (flags & 4) != 0;
    layout->dataAt = kHeaderSize + uint64_t(in.u32be(8));
    const MppMode& mode = *layout->mode;
    layout->paletteBytes = ((uint64_t(layout->colourBits) * layout->storedPerLine() * mode.height + 15) / 8) & ~1ull;
    layout->bitmapBytes = uint64_t(mode.width) * mode.height / 2;
    layout->fileSize = layout->dataAt + (layout->paletteBytes + layout->bitmapBytes) * (layout->twoScreens ? 2 : 1);
    return true;
}

int32_t DetectMPP(const uint8_t* data, uint32_t available, uint32_t fileSize, const char*)
{
    MppLayout layout;
    return ReadLayout(ByteReader(data, available), &layout) && layout.fileSize == fileSize ? 1000 : 0;
}

// Bit replication from 5 bits, as the sheet of this format asks for.
uint32_t Level5(uint32_t v) { return (v << 3) | (v >> 2); }

uint32_t EntryColour(uint32_t entry, uint32_t bits)
{
    if (bits == 9)
        return uint32_t(LevelTable3[(entry >> 6) & 7]) << 16 | uint32_t(LevelTable3[(entry >> 3) & 7]) << 8 |
               LevelTable3[entry & 7];
    // The STE order: a nibble's top bit is the least significant bit of the level.
    const auto ste = [&](uint32_t shift) {
        const uint32_t n = (entry >> shift) & 15;
        return ((n & 7) << 1) | (n >> 3);
    };
    if (bits == 12)
        return uint32_t(LevelTable4[ste(8)]) << 16 | uint32_t(LevelTable4[ste(4)]) << 8 | LevelTable4[ste(0)];
    const auto five = [&](uint32_t shift, uint32_t extraBit) { return Level5((ste(shift) << 1) | ((entry >> extraBit) & 1)); };
    return five(8, 14) << 16 | five(4, 13) << 8 | five(0, 12);
}

// One screen (palette stream and bitmap at `at`) to 0x00RRGGBB per pixel.
std::vector<uint32_t> DecodeScreen(const ByteReader& in, uint64_t at, const MppLayout& layout)
{
    const MppMode& mode = *layout.mode;
    const ByteReader paletteStream = in.sub(size_t(at), size_t(layout.paletteBytes));
    const ByteReader bitmap = in.sub(size_t(at + layout.paletteBytes), size_t(layout.bitmapBytes));
    ForwardBitReader bits({paletteStream.data(), paletteStream.size()}, false, true);

    const uint32_t entries = layout.entriesPerLine();
    const uint32_t secondBlack = (mode.coloursPerLine - 1) & ~15u;
    uint32_t lineEntry = 0;
    const auto nextEntry = [&] {
        const uint32_t k = lineEntry++;
        if (mode.borderBlack && (k == 0 || k == secondBlack))
            return 0u;
        return EntryColour(bits.Get(layout.colourBits, 1), layout.colourBits);
    };

    std::vector<uint32_t> out(size_t(mode.width) * mode.height);
    std::array<uint32_t, 16> pal{};
    const uint32_t changes = mode.coloursPerLine - 16;
    const uint32_t rowBytes = mode.width / 2;
    for (uint32_t y = 0; y < mode.height; ++y) {
        lineEntry = 0;
        for (uint32_t i = mode.fixed; i < 16; ++i)
            pal[i] = nextEntry();
        uint32_t nextX = mode.firstChange, c = 0;
        const uint8_t* row = bitmap.data() + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < mode.width; ++x) {
            if (x == nextX && c < changes) {
                pal[c & 15] = nextEntry();
                nextX += mode.step(c);
                ++c;
            }
            const uint8_t* group = row + (x >> 4) * 8;
            const uint32_t bit = 15 - (x & 15);
            uint32_t value = 0;
            for (uint32_t p = 0; p < 4; ++p)
                value |= (((uint32_t(group[2 * p]) << 8 | group[2 * p + 1]) >> bit) & 1) << p;
            out[size_t(y) * mode.width + x] = pal[value];
        }
        // Every change lies inside the line, so each line takes its entries whole.
        while (lineEntry < entries)
            nextEntry();
    }
    return out;
}

class ImgMPP : public Img {
public:
    ImgMPP() { typeName = "MPP"; }
    Status Read(ImgDesc* desc) override;
};

Status ImgMPP::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kHeaderSize, 0, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    MppLayout layout;
    if (!ReadLayout(in, &layout) || layout.fileSize != dataSize)
        return Fail("Not a valid %s file", typeName);
    width = layout.mode->width;
    height = layout.mode->height;
    resolutionType = 0;
    bitsPerPixel = 24;
    paletteBits = uint8_t(layout.colourBits);
    TRY(AllocatePixels(3 * width * height));

    std::vector<uint32_t> colours = DecodeScreen(in, layout.dataAt, layout);
    if (layout.twoScreens) {
        // The two screens alternate every frame: the eye sees their average.
        const std::vector<uint32_t> second =
            DecodeScreen(in, layout.dataAt + layout.paletteBytes + layout.bitmapBytes, layout);
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = AverageColour(colours[i], second[i]);
    }
    uint8_t* out = rgbPixels.get();
    for (const uint32_t colour : colours)
        out = PutBgr(out, colour);
    return PublishTrueColour(desc, layout.twoScreens ? "two screens" : nullptr);
}

}  // namespace

ImgClassInfo* GetImgClassInfoMPP(ImgClassInfo* info)
{
    return ProvideImgClass<ImgMPP>(info, {.displayName = "Multi Palette Picture",
                                          .filePattern = kPattern,
                                          .className = "ImgMPP",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectMPP>,
                                          .openFamily = "Multi Palette Picture (*.mpp)",
                                          .mimeType = "image/x-multi-palette-picture"});
}
