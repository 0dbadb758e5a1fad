// Multi Palette Pictures: the worked files, the change positions of the
// modes with their black border entries, 15-bit colours, two screens, the
// extra header and the refused files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using classfixture::Rgb;

const Rgb kBlack = {0, 0, 0};
const Rgb kRed = {255, 0, 0};
const Rgb kGreen = {0, 255, 0};

// The sizes of a file of one mode and depth, worked out independently of the reader.
struct Layout {
    uint32_t mode, bits;
    bool twoScreens;
    uint32_t extra;
    uint32_t width() const { return mode == 3 ? 416 : 320; }
    uint32_t height() const { return mode == 3 ? 273 : 199; }
    uint32_t stored() const { return std::vector<uint32_t>{52, 46, 54, 48}[mode]; }
    uint32_t paletteBytes() const { return ((bits * stored() * height() + 15) / 8) & ~1u; }
    uint32_t screenBytes() const { return paletteBytes() + width() * height() / 2; }
    uint32_t screenAt(uint32_t screen) const { return 12 + extra + screen * screenBytes(); }
    uint32_t size() const { return screenAt(twoScreens ? 2 : 1); }
};

struct Mpp {
    Layout layout;
    Bytes bytes;
    explicit Mpp(Layout l) : layout(l), bytes(l.size(), 0)
    {
        bytes[0] = 'M';
        bytes[1] = 'P';
        bytes[2] = 'P';
        bytes[3] = uint8_t(l.mode);
        bytes[4] = uint8_t((l.bits == 9 ? 0 : l.bits == 12 ? 1 : 3) | (l.twoScreens ? 4 : 0));
        bytes[11] = uint8_t(l.extra);
    }
    // Stored entry k of a screen, most significant bit first.
    Mpp& Entry(uint32_t k, uint32_t value, uint32_t screen = 0)
    {
        const size_t bitAt = size_t(layout.screenAt(screen)) * 8 + size_t(k) * layout.bits;
        for (uint32_t i = 0; i < layout.bits; ++i) {
            const size_t bit = bitAt + i;
            if ((value >> (layout.bits - 1 - i)) & 1)
                bytes[bit / 8] |= uint8_t(0x80 >> (bit % 8));
        }
        return *this;
    }
    // Word `word` of line `y` of a screen's bitmap.
    Mpp& Word(uint32_t y, uint32_t word, uint16_t value, uint32_t screen = 0)
    {
        const size_t at = layout.screenAt(screen) + layout.paletteBytes() + size_t(y) * layout.width() / 2 + 2 * word;
        bytes[at] = uint8_t(value >> 8);
        bytes[at + 1] = uint8_t(value);
        return *this;
    }
};

testsupport::RgbImage Shown(const Bytes& file)
{
    auto result = classfixture::ReadPicture(GetImgClassInfoMPP, file, "picture.mpp");
    EXPECT_EQ(result->error, "");
    return result->error.empty() ? testsupport::DescToRgb(result->desc) : testsupport::RgbImage{};
}

Bytes Tv1() { return Mpp({1, 9, false, 0}).Entry(0, 0x1C0).Entry(16, 0x038).Word(0, 0, 0xFFFF).bytes; }

TEST(MppWorkedVectors, ModeOneLoadsTheChangesAtTheirPlaces)
{
    const Bytes file = Tv1();
    ASSERT_EQ(file.size(), 42152u);
    ASSERT_EQ(file[12], 0xE0);
    ASSERT_EQ(file[30], 0x1C);
    classfixture::ExpectPicture(Shown(file), 320, 199, [](uint32_t x, uint32_t y) {
        if (y != 0 || x > 15)
            return kBlack;
        return x <= 12 ? kRed : kGreen;
    });
}

TEST(MppWorkedVectors, OverscanCarriesRegistersZeroToFiveIntoTheNextLine)
{
    const Bytes file = Mpp({3, 9, false, 0}).Entry(42, 0x1C0).bytes;
    ASSERT_EQ(file.size(), 71538u);
    ASSERT_EQ(file[59], 0x38);
    const auto shown = Shown(file);
    ASSERT_EQ(shown.width, 416u);
    ASSERT_EQ(shown.height, 273u);
    EXPECT_EQ(classfixture::Pixel(shown, 312, 0), kBlack);
    for (uint32_t x = 313; x < 416; ++x)
        ASSERT_EQ(classfixture::Pixel(shown, x, 0), kRed) << x;
    // Register 0 keeps the previous line's change 32 until change 0 of the
    // line (x = 69) reloads it with the line's black entry 10.
    for (uint32_t x = 0; x < 69; ++x)
        ASSERT_EQ(classfixture::Pixel(shown, x, 1), kRed) << x;
    EXPECT_EQ(classfixture::Pixel(shown, 69, 1), kBlack);
    EXPECT_EQ(classfixture::Pixel(shown, 0, 2), kBlack);
}

TEST(MppWorkedVectors, SteColoursUseTheRotatedLevels)
{
    const Bytes file = Mpp({1, 12, false, 0}).Entry(0, 0xF08).Word(0, 0, 0xFFFF).bytes;
    ASSERT_EQ(file.size(), 45584u);
    ASSERT_EQ(file[12], 0xF0);
    ASSERT_EQ(file[13], 0x80);
    const auto shown = Shown(file);
    for (uint32_t x = 0; x <= 12; ++x)
        ASSERT_EQ(classfixture::Pixel(shown, x, 0), (Rgb{255, 0, 17})) << x;
}

TEST(MppWorkedVectors, RefusedFiles)
{
    Bytes depth = Tv1();
    depth[4] = 2;
    Bytes cut = Tv1();
    cut.pop_back();
    Bytes longer = Tv1();
    longer.push_back(0);
    Bytes mode = Tv1();
    mode[3] = 4;
    Bytes magic = Tv1();
    magic[2] = 'Q';
    for (const Bytes& b : {depth, cut, longer, mode, magic}) {
        EXPECT_EQ(classfixture::ReadError(GetImgClassInfoMPP, b, "picture.mpp"), "Not a valid MPP file");
        EXPECT_EQ(classfixture::Score(GetImgClassInfoMPP, b, ".mpp"), 0);
    }
}

// Stored entry 15 is change 0 and stored entry 31 change 16, both loading
// register 0, which every pixel of the line uses; a black border entry ends
// them in modes 0 and 2, and is change 16 itself in mode 1.
TEST(MppModes, ChangesLandWhereTheModeTimesThem)
{
    struct Case {
        uint32_t mode;
        uint32_t redFrom, greenFrom, blackFrom;
    };
    for (const Case c : {Case{0, 33, 181, 253}, Case{1, 9, 320, 169}, Case{2, 5, 133, 261}}) {
        SCOPED_TRACE(c.mode);
        const auto shown = Shown(Mpp({c.mode, 9, false, 0}).Entry(15, 0x1C0).Entry(31, 0x038).bytes);
        for (uint32_t x = 0; x < 320; ++x) {
            const Rgb expected = x < c.redFrom || x >= c.blackFrom ? kBlack : x < c.greenFrom ? kRed : kGreen;
            ASSERT_EQ(classfixture::Pixel(shown, x, 0), expected) << x;
            // The next line starts from its own entries, all black.
            ASSERT_EQ(classfixture::Pixel(shown, x, 1), kBlack) << x;
        }
    }
}

TEST(MppColours, FifteenBitEntriesAddALowBitToEachChannel)
{
    // Red nibble F plus its extra bit: 31; green nibble 1 (level 2) plus its
    // extra bit: 5, which is 41 in 8 bits; blue 0 without one.
    const Bytes file = Mpp({1, 15, false, 0}).Entry(0, 0x6F10).Word(0, 0, 0xFFFF).bytes;
    EXPECT_EQ(classfixture::Pixel(Shown(file), 0, 0), (Rgb{255, 41, 0}));
}

TEST(MppScreens, TwoScreensAreAveraged)
{
    const Bytes file = Mpp({1, 9, true, 0})
                           .Entry(0, 0x1C0)
                           .Word(0, 0, 0xFFFF)
                           .Entry(0, 0x007, 1)
                           .Word(0, 0, 0xFF00, 1)
                           .bytes;
    const auto shown = Shown(file);
    EXPECT_EQ(classfixture::Pixel(shown, 0, 0), (Rgb{127, 0, 127}));
    EXPECT_EQ(classfixture::Pixel(shown, 8, 0), (Rgb{127, 0, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 0, 1), kBlack);
}

TEST(MppHeader, TheExtraHeaderIsSkipped)
{
    Mpp plain({1, 9, false, 0});
    plain.Entry(0, 0x1C0).Entry(16, 0x038).Word(0, 0, 0xFFFF).Word(198, 19, 0x0001);
    Mpp extra({1, 9, false, 10});
    extra.Entry(0, 0x1C0).Entry(16, 0x038).Word(0, 0, 0xFFFF).Word(198, 19, 0x0001);
    std::fill(extra.bytes.begin() + 12, extra.bytes.begin() + 22, 0xA5);
    EXPECT_EQ(Shown(extra.bytes), Shown(plain.bytes));
    EXPECT_EQ(classfixture::Score(GetImgClassInfoMPP, extra.bytes, ".mpp"), 1000);

    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(extra.bytes, "picture.mpp", picture).status, OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "MPP");
}

}  // namespace
