// HighResMode pictures: a four-colour screen whose 35 line colours are picked
// by column and colour.
#include <gtest/gtest.h>

#include <vector>

#include "ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using namespace classfixture;
using namespace testsupport;

// Colours come in runs of five pixels, a width that fits neither a byte nor a word, and every line
// starts one colour further on. Pixel (7, 2) gets (1 + 2) & 3 = 3.
uint32_t ColourAt(uint32_t x, uint32_t y) { return (x / 5 + y) & 3; }

// Entry k of line y shows red level k mod 8, green level k / 8 and blue level
// y mod 8, so every pixel tells which entry it took.
uint16_t EntryWord(uint32_t k, uint32_t y) { return uint16_t((k & 7) << 8 | (k >> 3) << 4 | (y & 7)); }

// The screen takes 640 * 400 * 2 / 8 = 64000 bytes and the line colours 400 * 35 * 2 = 28000, so
// the default size keeps exactly what is built here. Size 91999 cuts the last palette word in
// half; a larger size adds bytes of 0x77 behind the palette.
std::vector<uint8_t> HrmFile(size_t size = 92000)
{
    std::vector<uint8_t> file = ScreenMemory(640, 400, 2, ColourAt);
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t k = 0; k < 35; ++k)
            AppendU16(file, EntryWord(k, y));
    file.resize(size, 0x77);
    return file;
}

// The palette slot of colour c at column x, from the layout of the format.
uint32_t Slot(uint32_t x, uint32_t c) { return 4 * ((x + 80 - 40 * (c / 2) - 8 * (c % 2)) / 80) + c - 1; }

TEST(HRM, EveryPixelTakesTheEntryOfItsColumnAndColour)
{
    OpenedPicture picture;
    const OpenResult result = Open(HrmFile(), "picture.hrm", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "HRM");
    // EntryWord sets at most three bits a component (34 >> 3 is 4), so the top bit of each nibble
    // stays clear and the depth is 3 * 3 = 9 bits.
    EXPECT_EQ(picture.paletteBits, 9);
    EXPECT_EQ(picture.desc.resolutionType, 1);
    const RgbImage shown = DescToRgb(picture.desc);
    ASSERT_EQ(shown.width, 640u);
    ASSERT_EQ(shown.height, 400u);
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            // Pixel (100, 0) has colour 20 & 3 = 0 and so slot 4 * (180 / 80) - 1 = 7, which shows
            // red level 7, green level 0 and blue level 0.
            const uint32_t k = Slot(x, ColourAt(x, y));
            ASSERT_EQ(Pixel(shown, x, y), (Rgb{kStLevels[k & 7], kStLevels[k >> 3], kStLevels[y & 7]})) << x << "," << y;
        }
}

TEST(HRM, SlotsAtTheEdgesAndAtAColumnSwitch)
{
    // Colour 0 switches first, so its quotient is at least 1 and the unsigned c - 1 in Slot cannot
    // leave a wrapped result: at column 0 it gives 4 * 1 - 1 = 3.
    const uint32_t first[4] = {3, 0, 1, 2}, last[4] = {31, 32, 33, 34};
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(Slot(0, c), first[c]);
        EXPECT_EQ(Slot(639, c), last[c]);
    }
    EXPECT_EQ(Slot(79, 0), 3u);
    EXPECT_EQ(Slot(80, 0), 7u);
    // Colour 0 of line 0 at columns 79 and 80 of a real file.
    std::vector<uint8_t> file(92000, 0);
    // k runs through all line colours in file order: k / 35 is the line and k % 35 the entry. The
    // screen in front stays zero, so every pixel has colour 0.
    for (uint32_t k = 0; k < 35 * 400; ++k)
        PutU16be(&file[64000 + 2 * k], EntryWord(k % 35, k / 35));
    OpenedPicture picture;
    ASSERT_EQ(Open(file, "zero.hrm", picture).status, OpenStatus::Ok);
    const RgbImage shown = DescToRgb(picture.desc);
    EXPECT_EQ(Pixel(shown, 79, 0), (Rgb{kStLevels[3], 0, 0}));
    EXPECT_EQ(Pixel(shown, 80, 0), (Rgb{kStLevels[7], 0, 0}));
}

TEST(HRM, SteLineColoursUseFourBitLevels)
{
    // Every entry 0x0888 except one 0x0000: the STE bits differ, so 0x0888 is
    // level 1 of 15 (17), not level 0.
    std::vector<uint8_t> file(92000, 0);
    for (uint32_t k = 0; k < 35 * 400; ++k)
        PutU16be(&file[64000 + 2 * k], k == 2 ? 0x0000 : 0x0888);
    OpenedPicture picture;
    ASSERT_EQ(Open(file, "ste.hrm", picture).status, OpenStatus::Ok);
    EXPECT_EQ(picture.paletteBits, 12);
    EXPECT_EQ(Pixel(DescToRgb(picture.desc), 100, 100), (Rgb{17, 17, 17}));
}

struct ScoreCase {
    const char* name;
    size_t size;
    const char* extension;
    bool badWord;
    int32_t score;
};

class HRMScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(HRMScore, FollowsSizeExtensionAndPalette)
{
    std::vector<uint8_t> file = HrmFile(GetParam().size);
    if (GetParam().badWord)
        PutU16be(&file[64000 + 2 * 9000], 0x1000);
    EXPECT_EQ(Score(GetImgClassInfoHRM, file, GetParam().extension), GetParam().score);
}

INSTANTIATE_TEST_SUITE_P(Cases, HRMScore,
                         testing::Values(ScoreCase{"Exact", 92000, ".dat", false, 1000},
                                         ScoreCase{"TailOtherExtension", 92100, ".dat", false, 4},
                                         ScoreCase{"TailOwnExtension", 92100, ".HRM", false, 1000},
                                         ScoreCase{"LongestTail", 92256, ".dat", false, 4},
                                         ScoreCase{"TooLong", 92257, ".hrm", false, 0},
                                         ScoreCase{"TooShort", 91999, ".hrm", false, 0},
                                         ScoreCase{"PaletteWordOutOfRange", 92000, ".hrm", true, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(HRM, ReadChecksTheLoadedData)
{
    std::vector<uint8_t> file = HrmFile();
    // Offset 91998 holds the last palette word, so the check has to reach the very end of the line
    // colours.
    PutU16be(&file[91998], 0x1000);
    EXPECT_EQ(ReadError(GetImgClassInfoHRM, file, "a.hrm"), "Not a valid HRM file");
    EXPECT_EQ(ReadError(GetImgClassInfoHRM, HrmFile(92257), "a.hrm"), "File too large for type HRM");
    EXPECT_EQ(ReadError(GetImgClassInfoHRM, HrmFile(91999), "a.hrm"), "File too small for type HRM");
}

}  // namespace
