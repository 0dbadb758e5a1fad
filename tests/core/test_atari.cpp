// Atari screen and palette conversions, the start-up tables and the small checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "support/TestSupport.h"

namespace {

// Runs the Atari helpers on hand-made words or repeatable noise and compares the result with
// literal values, with a plain bit-by-bit calculation or with a second call using other arguments.
// Tests that look at the shared lookup tables, or decode palettes through them, use a fixture
// whose suite set-up fills those tables first. Most buffers are big-endian 16-bit words, the order
// in which the screen and palette code reads them. Targets are often prefilled with a non-zero
// pattern, so a byte that was not written shows up. The palette and column-plane functions are
// methods, so a minimal image class provides an object to call them on.
class AtariImg : public Img {
public:
    AtariImg() { typeName = "TST"; }
};

// GoogleTest calls the static set-up once for each suite built on this fixture, including the
// parameterised ones below. The table initialisation therefore runs several times in one process
// and has to bear being repeated.
class AtariTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImgAtariIfPresent(); }
};

// Callers pass data() of the returned temporary straight into a function. The bytes live until the
// end of that full expression, so the called function may read them but must not keep the pointer.
std::vector<uint8_t> Words(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : words)
        testsupport::AppendU16(bytes, w);
    return bytes;
}

// ---- level tables and ScaleLevel ----

TEST_F(AtariTables, LevelTablesHoldTheScaledLevels)
{
    // Eight levels spread over 0 to 255 in steps of 255 / 7, rounded to nearest: level 2 is 72.86
    // and becomes 73, level 3 is 109.29 and becomes 109.
    const uint8_t st[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    EXPECT_EQ(0, std::memcmp(LevelTable3, st, 8));
    // Sixteen levels need no rounding, because 255 / 15 is exactly 17.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(LevelTable4[i], 17 * i) << i;
    // Steps of 255 / 31: level 3 is 24.68 and becomes 25, which truncation would turn into 24.
    const uint8_t fiveBits[] = {0, 8, 16, 25, 33};
    EXPECT_EQ(0, std::memcmp(LevelTable5, fiveBits, sizeof fiveBits));
    EXPECT_EQ(LevelTable5[30], 247);
    EXPECT_EQ(LevelTable5[31], 255);
    EXPECT_EQ(LevelTable6[0], 0);
    EXPECT_EQ(LevelTable6[1], 4);
    EXPECT_EQ(LevelTable6[2], 8);
    // The step is 255 / 63, so level 62 is 250.95 and rounds up to 251.
    EXPECT_EQ(LevelTable6[62], 251);
    EXPECT_EQ(LevelTable6[63], 255);
}

// Both from and to count levels, they are not the highest values: a value runs from 0 to from - 1
// and its result from 0 to to - 1.
struct ScaleCase {
    int from, to, value, expected;
};
class ScaleLevelCases : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleLevelCases, RoundsToTheNearestLevel)
{
    const ScaleCase& c = GetParam();
    EXPECT_EQ(ScaleLevel(c.from, c.to, c.value), c.expected);
}

// The expected numbers are value * (to - 1) / (from - 1), rounded to nearest. From 256 to 16
// levels, 8 * 15 / 255 is 0.47 and gives 0, while 9 * 15 / 255 is 0.53 and gives 1. With one
// source level the divisor would be zero, hence the last case.
INSTANTIATE_TEST_SUITE_P(Atari, ScaleLevelCases,
                         ::testing::Values(ScaleCase{8, 256, 1, 36}, ScaleCase{8, 256, 7, 255},
                                           ScaleCase{256, 16, 8, 0}, ScaleCase{256, 16, 9, 1},
                                           ScaleCase{1001, 256, 1000, 255}, ScaleCase{1001, 256, 2, 1},
                                           ScaleCase{2, 256, 1, 255}, ScaleCase{32, 256, 3, 25},
                                           // a single-level range has nothing to scale
                                           ScaleCase{1, 256, 0, 0}));

// ---- index tables ----

struct IndexCase {
    // Only the address is stored. The parameter list is built before the suite set-up fills the
    // tables, so the entries may be read no earlier than in the test body.
    const uint16_t* table;
    const char* name;
    int x, c, expected;
};
// Uses WithParamInterface because AtariTables already derives from ::testing::Test; TestWithParam
// would bring in a second Test base.
class IndexTableCases : public AtariTables, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexTableCases, GivesThePaletteSlot)
{
    const IndexCase& c = GetParam();
    // The tables hold 16 entries for each x, one per colour, so the row for x starts at 16 * x.
    EXPECT_EQ(c.table[16 * c.x + c.c], c.expected) << c.name << " x=" << c.x << " c=" << c.c;
}

// A slot is the colour plus 16 times the number of the palette in force at x. The cases sit on
// both sides of a switch: Spectrum colour 1 is slot 1 at x = 4, 17 at x = 5 and 33 at x = 165.
// Photochrome colour 0 already starts in the second palette, while colour 13 reaches the fourth at
// x = 300, where 45 becomes 61.
INSTANTIATE_TEST_SUITE_P(
    Atari, IndexTableCases,
    ::testing::Values(IndexCase{SpectrumIndex, "Spectrum", 0, 0, 0}, IndexCase{SpectrumIndex, "Spectrum", 1, 0, 16},
                      IndexCase{SpectrumIndex, "Spectrum", 160, 0, 16},
                      IndexCase{SpectrumIndex, "Spectrum", 161, 0, 32}, IndexCase{SpectrumIndex, "Spectrum", 4, 1, 1},
                      IndexCase{SpectrumIndex, "Spectrum", 5, 1, 17}, IndexCase{SpectrumIndex, "Spectrum", 165, 1, 33},
                      IndexCase{SpectrumIndex, "Spectrum", 144, 15, 15},
                      IndexCase{SpectrumIndex, "Spectrum", 145, 15, 31},
                      IndexCase{SpectrumIndex, "Spectrum", 319, 15, 47},
                      IndexCase{QuantumIndex, "Quantum", 75, 0, 0}, IndexCase{QuantumIndex, "Quantum", 76, 0, 16},
                      IndexCase{QuantumIndex, "Quantum", 231, 15, 15}, IndexCase{QuantumIndex, "Quantum", 232, 15, 31},
                      IndexCase{PhotochromeIndex, "Photochrome", 0, 0, 16},
                      IndexCase{PhotochromeIndex, "Photochrome", 76, 0, 32},
                      IndexCase{PhotochromeIndex, "Photochrome", 176, 0, 48},
                      IndexCase{PhotochromeIndex, "Photochrome", 299, 13, 45},
                      IndexCase{PhotochromeIndex, "Photochrome", 300, 13, 61},
                      IndexCase{PhotochromeIndex, "Photochrome", 55, 14, 14},
                      IndexCase{PhotochromeIndex, "Photochrome", 147, 14, 30},
                      IndexCase{PhotochromeIndex, "Photochrome", 148, 14, 46},
                      IndexCase{PhotochromeIndex, "Photochrome", 319, 14, 46},
                      IndexCase{PhotochromeIndex, "Photochrome", 151, 15, 31},
                      IndexCase{PhotochromeIndex, "Photochrome", 152, 15, 47}));

TEST_F(AtariTables, HrmIndexFollowsItsFormula)
{
    // Four entries for each x, with slots in banks of four: colours 1 to 3 take the first three
    // places and colour 0 the last. At x = 639 colour 3 is in bank 8, 4 * 8 + 2 = 34, while colour
    // 0 is still in bank 7, 4 * 7 + 3 = 31.
    EXPECT_EQ(HrmIndex[0], 3);
    EXPECT_EQ(HrmIndex[1], 0);
    EXPECT_EQ(HrmIndex[2], 1);
    EXPECT_EQ(HrmIndex[3], 2);
    EXPECT_EQ(HrmIndex[4 * 8 + 1], 4);
    EXPECT_EQ(HrmIndex[4 * 40 + 2], 5);
    EXPECT_EQ(HrmIndex[4 * 639 + 0], 31);
    EXPECT_EQ(HrmIndex[4 * 639 + 3], 34);
}

// ---- PlanarToChunky ----

struct GroupCase {
    std::vector<uint16_t> words;  // one group: one word per plane
    int pixel;
    uint8_t value;
};
class PlanarGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(PlanarGroups, SetsTheColourBitsOfEachPixel)
{
    const GroupCase& c = GetParam();
    std::vector<uint8_t> source;
    for (uint16_t w : c.words)
        testsupport::AppendU16(source, w);
    std::vector<uint8_t> target(16, 0xAA);  // must be cleared first
    // The number of words is also the plane count, so one case list covers one, two and four
    // planes.
    PlanarToChunky(source.data(), target.data(), 16, 1, 0, uint32_t(c.words.size()));
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(target[p], p == c.pixel ? c.value : 0) << "pixel " << p;
}

// The leftmost pixel is the highest bit, and plane k supplies bit k of the colour. In the third
// case 0x0100 is bit 8, so pixel 15 - 8 = 7, and it is set in planes 0 and 2, which makes 1 + 4 =
// 5.
INSTANTIATE_TEST_SUITE_P(Atari, PlanarGroups,
                         ::testing::Values(GroupCase{{0x8000, 0, 0, 0}, 0, 1}, GroupCase{{0, 0, 0, 0x0001}, 15, 8},
                                           GroupCase{{0x0100, 0, 0x0100, 0}, 7, 5},
                                           GroupCase{{0x8000, 0x8000}, 0, 3}, GroupCase{{0x0001}, 15, 1}));

TEST(PlanarToChunky, FullWordsFillEveryPixel)
{
    // Planes 0, 2 and 3 are full and plane 1 is empty, so each pixel is 1 + 4 + 8 = 13.
    const std::vector<uint8_t> source = Words({0xFFFF, 0x0000, 0xFFFF, 0xFFFF});
    std::vector<uint8_t> target(16);
    PlanarToChunky(source.data(), target.data(), 16, 1, 0, 4);
    for (uint8_t v : target)
        EXPECT_EQ(v, 13);
}

// A linear congruential generator that relies on unsigned wrap-around. Equal seeds give equal
// bytes, so a failure can be repeated. The byte comes from bits 16 to 23 because the lowest bits
// of such a generator repeat after short periods.
std::vector<uint8_t> NoiseScreen(size_t n, uint32_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return bytes;
}

TEST(PlanarToChunky, MediumDoublingRepeatsEveryLine)
{
    const std::vector<uint8_t> screen = NoiseScreen(32000, 7);  // exactly one screen: no read beyond it
    std::vector<uint8_t> doubled(640 * 400), plain(640 * 200);
    // The height counts lines written, not lines read: 400 doubled lines consume the same 640 *
    // 200 * 2 / 8 = 32000 bytes as 200 plain ones.
    PlanarToChunky(screen.data(), doubled.data(), 640, 400, 1, 2);
    PlanarToChunky(screen.data(), plain.data(), 640, 200, 0, 2);
    for (int r = 0; r < 200; ++r) {
        ASSERT_EQ(0, std::memcmp(&doubled[640 * 2 * r], &plain[640 * r], 640)) << "line " << 2 * r;
        ASSERT_EQ(0, std::memcmp(&doubled[640 * (2 * r + 1)], &plain[640 * r], 640)) << "line " << 2 * r + 1;
    }
}

// With an odd number of doubled lines the groups end halfway through the last
// line: what they do not reach is cleared, whatever the buffer held.
TEST(PlanarToChunky, WhatTheGroupsDoNotReachIsCleared)
{
    const std::vector<uint8_t> screen = NoiseScreen(320, 5);  // two medium-resolution lines
    std::vector<uint8_t> doubled(640 * 3, 0xAA), plain(640 * 2);
    PlanarToChunky(screen.data(), doubled.data(), 640, 3, 1, 2);
    PlanarToChunky(screen.data(), plain.data(), 640, 2, 0, 2);
    EXPECT_EQ(0, std::memcmp(&doubled[0], &plain[0], 640));
    EXPECT_EQ(0, std::memcmp(&doubled[640], &plain[0], 640));
    EXPECT_EQ(0, std::memcmp(&doubled[1280], &plain[640], 320));
    for (size_t i = 1600; i < doubled.size(); ++i)
        ASSERT_EQ(doubled[i], 0) << i;
}

// Every pixel of every plane count up to 8, against the bits read one by one.
TEST(PlanarToChunky, EveryPixelOfEveryPlaneCount)
{
    for (uint32_t planes = 1; planes <= 8; ++planes) {
        // The width is a multiple of 16, so lines consist of whole groups and a single pixel index
        // can run through all of them.
        const uint32_t width = 64, lines = 3;
        const std::vector<uint8_t> screen = NoiseScreen(width * lines * planes / 8, 11 + planes);
        std::vector<uint8_t> target(width * lines, 0xAA);
        PlanarToChunky(screen.data(), target.data(), width, lines, 0, planes);
        for (uint32_t i = 0; i < width * lines; ++i) {
            // Pixel 17, for example, lies in group 1 at bit 14.
            const size_t group = i / 16, bit = 15 - i % 16;
            uint8_t expected = 0;
            for (uint32_t k = 0; k < planes; ++k) {
                // The words of one group follow each other plane by plane, two bytes each. With 4
                // planes, group 1 and plane 2 start at byte 2 * (4 + 2) = 12.
                const size_t at = 2 * (group * planes + k);
                const uint16_t word = uint16_t(screen[at] << 8 | screen[at + 1]);
                expected |= uint8_t(((word >> bit) & 1) << k);
            }
            ASSERT_EQ(target[i], expected) << planes << " planes, pixel " << i;
        }
    }
}

// The doubling flag takes effect with two planes. With four planes and the flag set, the height
// still counts source lines and the result must equal the plain conversion.
TEST(PlanarToChunky, DoublingIsIgnoredForOtherPlaneCounts)
{
    const std::vector<uint8_t> screen = NoiseScreen(32000, 9);
    std::vector<uint8_t> flagged(320 * 200), plain(320 * 200);
    PlanarToChunky(screen.data(), flagged.data(), 320, 200, 1, 4);
    PlanarToChunky(screen.data(), plain.data(), 320, 200, 0, 4);
    EXPECT_EQ(flagged, plain);
}

// ---- small byte helpers ----

TEST(AtariBytes, CompactRowsMovesEveryLineButTheFirst)
{
    std::vector<uint8_t> buffer(3 * 16);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = uint8_t(i);
    CompactRows(buffer.data(), 16, 10, 3);
    for (int r = 0; r < 3; ++r)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(buffer[10 * r + x], 16 * r + x) << r << "," << x;
}

TEST(AtariBytes, CopyRgbTripletsReordersEachElement)
{
    // Elements of 4 bytes: red, green, blue, padding.
    const std::vector<uint8_t> source = {1, 2, 3, 99, 4, 5, 6, 99};
    // The fourth byte of each element is dropped, so 8 source bytes become 6, with blue written
    // first.
    std::vector<uint8_t> target(6);
    CopyRgbTriplets(source.data(), target.data(), 2, 1, 0, 4, 2, 1);
    EXPECT_EQ(target, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(AtariBytes, AverageColourRoundsEachComponentDown)
{
    EXPECT_EQ(AverageColour(0xC80000, 0x650000), 0x960000u);  // (200 + 101) / 2 = 150
    // 255 / 2 is 127.5, which becomes 0x7F in each component.
    EXPECT_EQ(AverageColour(0xFFFFFF, 0x000000), 0x7F7F7Fu);
    EXPECT_EQ(AverageColour(0x01FF03, 0x01FF01), 0x01FF02u);  // no carry into the next component
    EXPECT_EQ(AverageColour(0x123456, 0x123456), 0x123456u);
    // The fourth byte is a guard: PutBgr writes exactly three bytes, blue first, and returns the
    // address after them so that calls can be chained.
    uint8_t pixel[4] = {0, 0, 0, 0xEE};
    EXPECT_EQ(PutBgr(pixel, 0x112233), pixel + 3);
    EXPECT_EQ(pixel[0], 0x33);
    EXPECT_EQ(pixel[1], 0x22);
    EXPECT_EQ(pixel[2], 0x11);
    EXPECT_EQ(pixel[3], 0xEE);
}

TEST(AtariBytes, TransposeBytesWritesColumnAfterColumn)
{
    const std::vector<uint8_t> source = {0, 1, 2, 3, 4, 5};
    std::vector<uint8_t> target(6);
    // The source is read as 3 rows of 2 bytes, {0, 1}, {2, 3}, {4, 5}; its first column 0, 2, 4 is
    // written before the second.
    TransposeBytes(source.data(), target.data(), 2, 3);
    EXPECT_EQ(target, (std::vector<uint8_t>{0, 2, 4, 1, 3, 5}));
}

// ---- ParseDecimal ----

struct DecimalCase {
    // The last field is the number of characters consumed, which can be smaller than the number of
    // digits in the text.
    const char* text;
    uint32_t value;
    int taken;
};
class ParseDecimalCases : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimalCases, ReadsAtMostTenDigitsBelowTwoToThe32)
{
    const DecimalCase& c = GetParam();
    const char* end = nullptr;
    EXPECT_EQ(ParseDecimal(c.text, &end), c.value);
    // The end pointer must be set even when no digit is found; it then equals the start of the
    // text, which is how a caller tells a missing number from a real 0.
    EXPECT_EQ(end - c.text, c.taken);
    EXPECT_EQ(ParseDecimal(c.text, nullptr), c.value);
}

// Parsing stops before a digit that would pass 4294967295, so 4294967296 gives 429496729 and
// leaves the 6 unread. Leading zeros count towards the ten digits: of 00000000012 the first ten
// are taken, with value 1. A sign is not a digit.
INSTANTIATE_TEST_SUITE_P(Atari, ParseDecimalCases,
                         ::testing::Values(DecimalCase{"4294967295", 4294967295u, 10},
                                           DecimalCase{"4294967296", 429496729u, 9},
                                           DecimalCase{"99999999999", 999999999u, 9},
                                           DecimalCase{"00000000012", 1u, 10}, DecimalCase{"320x200", 320u, 3},
                                           DecimalCase{"", 0u, 0}, DecimalCase{"-5", 0u, 0}));

// ---- checks ----

struct DimensionCase {
    uint32_t width, height, resolution;
    int expected;
};
class AtariDimensionCases : public ::testing::TestWithParam<DimensionCase> {};

TEST_P(AtariDimensionCases, AcceptSizesWithinTheScreen)
{
    const DimensionCase& c = GetParam();
    EXPECT_EQ(CheckAtariDimensions(c.width, c.height, c.resolution), c.expected);
}

// The limits are inclusive and belong to the resolution: 640 x 400 passes for 2, but 640 x 201
// fails for 1. Resolution 3 has no screen size here, so even 16 x 16 is refused.
INSTANTIATE_TEST_SUITE_P(
    Atari, AtariDimensionCases,
    ::testing::Values(DimensionCase{320, 200, 0, 1}, DimensionCase{321, 200, 0, 0}, DimensionCase{320, 201, 0, 0},
                      DimensionCase{640, 200, 1, 1}, DimensionCase{640, 201, 1, 0}, DimensionCase{640, 400, 2, 1},
                      DimensionCase{641, 400, 2, 0}, DimensionCase{16, 16, 3, 0}));

TEST(AtariChecks, CheckPaletteWordsLimitsEveryNibble)
{
    // The last argument is the number of bits allowed in each of the three colour nibbles, and the
    // top nibble must be zero. With 3 bits a nibble may reach 7, so 8 is tried in each position in
    // turn.
    EXPECT_EQ(CheckPaletteWords(Words({0x0FFF}).data(), 1, 4), 1);
    EXPECT_EQ(CheckPaletteWords(Words({0x1000}).data(), 1, 4), 0);
    EXPECT_EQ(CheckPaletteWords(Words({0x0777}).data(), 1, 3), 1);
    EXPECT_EQ(CheckPaletteWords(Words({0x0008}).data(), 1, 3), 0);
    EXPECT_EQ(CheckPaletteWords(Words({0x0080}).data(), 1, 3), 0);
    EXPECT_EQ(CheckPaletteWords(Words({0x0800}).data(), 1, 3), 0);
    // The last of several words counts too.
    EXPECT_EQ(CheckPaletteWords(Words({0x0000, 0x0777, 0x8000}).data(), 3, 4), 0);
    // The same words with a count of 2: the bad third word lies outside the range and must not
    // influence the result.
    EXPECT_EQ(CheckPaletteWords(Words({0x0000, 0x0777, 0x8000}).data(), 2, 4), 1);
}

TEST(AtariChecks, ResolutionTypeNames)
{
    EXPECT_STREQ(ResolutionTypeName(0), "Low  (320 x 200 x 16)");
    EXPECT_STREQ(ResolutionTypeName(1), "Medium  (640 x 200 x 4)");
    EXPECT_STREQ(ResolutionTypeName(2), "High  (640 x 400 x 2)");
    // Value 3 has a name here although CheckAtariDimensions refuses it.
    EXPECT_STREQ(ResolutionTypeName(3), "Custom");
}

// ---- palette words ----

struct PaletteWordCase {
    uint16_t word;
    uint8_t bits;
    uint32_t entry;
};
class DecodePaletteCases : public AtariTables, public ::testing::WithParamInterface<PaletteWordCase> {};

TEST_P(DecodePaletteCases, GivesTheEntry)
{
    const PaletteWordCase& c = GetParam();
    AtariImg img;
    // Selects how the word is read, so it has to be set before decoding.
    img.paletteBits = c.bits;
    // The expected entries have a zero top byte, so this filler also shows that all 32 bits are
    // written.
    uint32_t entry = 0xDEADBEEF;
    img.DecodeAtariPalette(Words({c.word}).data(), &entry, 1);
    EXPECT_EQ(entry, c.entry) << std::hex << c.word;
}

// With 12 bits, the top bit of a nibble is the lowest bit of the level: level = 2 * (n & 7) + (n
// >> 3), and each level is worth 17. So 8 is level 1 and gives 0x11, while 1 is level 2 and gives
// 0x22; 0x0123 has levels 2, 4 and 6. With 9 bits only the lower three bits count.
INSTANTIATE_TEST_SUITE_P(Atari, DecodePaletteCases,
                         ::testing::Values(PaletteWordCase{0x0777, 9, 0xFFFFFF}, PaletteWordCase{0x0FFF, 12, 0xFFFFFF},
                                           PaletteWordCase{0x0888, 12, 0x111111},
                                           PaletteWordCase{0x0700, 9, 0xFF0000},
                                           PaletteWordCase{0x0070, 9, 0x00FF00},
                                           PaletteWordCase{0x0001, 12, 0x000022},
                                           PaletteWordCase{0x0123, 12, 0x224466},
                                           // ST reading ignores the STE bit, both ignore the top nibble
                                           PaletteWordCase{0x0888, 9, 0x000000},
                                           PaletteWordCase{0xF777, 9, 0xFFFFFF}));

struct DepthCase {
    std::vector<uint16_t> words;
    uint8_t bits;
};
class DetectDepthCases : public ::testing::TestWithParam<DepthCase> {};

// A palette of equal words with at most one exception; the default index of -1 leaves all sixteen
// alike.
std::vector<uint16_t> Sixteen(uint16_t fill, int index = -1, uint16_t word = 0)
{
    std::vector<uint16_t> w(16, fill);
    if (index >= 0)
        w[index] = word;
    return w;
}

TEST_P(DetectDepthCases, ChoosesNineOrTwelveBits)
{
    const DepthCase& c = GetParam();
    std::vector<uint8_t> bytes;
    for (uint16_t w : c.words)
        testsupport::AppendU16(bytes, w);
    AtariImg img;
    // Neither possible answer, so the method must also store the result when it settles on 9.
    img.paletteBits = 255;
    img.DetectPaletteDepth(bytes.data(), uint32_t(c.words.size()));
    EXPECT_EQ(img.paletteBits, c.bits);
}

// What decides is whether the bits in 0x0888 differ between the compared words, not whether they
// are set: sixteen times 0x0FFF still means 9. Other differences do not matter, as with 0x0777 and
// 0x0000. Leaving out the first and last colour applies to sixteen words; in the shorter lists the
// last word does count.
INSTANTIATE_TEST_SUITE_P(Atari, DetectDepthCases,
                         ::testing::Values(DepthCase{Sixteen(0x0777, 5, 0x0FFF), 12}, DepthCase{Sixteen(0x0FFF), 9},
                                           DepthCase{Sixteen(0x0777), 9},
                                           // colours 0 and 15 are not compared, colour 1 is the reference
                                           DepthCase{Sixteen(0x0777, 0, 0x0FFF), 9},
                                           DepthCase{Sixteen(0x0777, 15, 0x0FFF), 9},
                                           DepthCase{Sixteen(0x0777, 1, 0x0FFF), 12},
                                           DepthCase{{0x0000, 0x0800}, 12}, DepthCase{{0x0777, 0x0000}, 9},
                                           DepthCase{{0x0000, 0x0000, 0x0000, 0x0008}, 12},
                                           DepthCase{{0x0777, 0x0700, 0x0070, 0x0007}, 9},
                                           // a single word has nothing to compare with
                                           DepthCase{{0x0888}, 9}));

// ---- plane layouts ----

TEST(AtariPlanes, ContiguousPlanesGiveOneValuePerPixel)
{
    // Two planes of 16 pixels, 2 bytes apart.
    const std::vector<uint8_t> planes = {0x80, 0x01, 0xC0, 0x00};
    std::vector<uint8_t> target(16, 0xAA);
    ContiguousPlanesToChunky(planes.data(), target.data(), 16, 2, 2);
    std::vector<uint8_t> expected(16, 0);
    // Pixel 0 is set in both planes, 1 + 2 = 3; pixel 1 only in the second plane, 2; pixel 15 only
    // in the first, 1.
    expected[0] = 3;
    expected[1] = 2;
    expected[15] = 1;
    EXPECT_EQ(target, expected);
}

TEST(AtariPlanes, ColumnPlanesBecomeScreenOrder)
{
    // 32 x 2: two groups per line, each plane 8 bytes of columns 2 words high.
    const uint32_t width = 32, height = 2, planeSize = 8;
    std::vector<uint8_t> source(4 * planeSize);
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t r = 0; r < height; ++r)
                PutU16be(&source[k * planeSize + 2 * (i * height + r)], uint16_t(0x1000 * k + 0x10 * i + r));
    std::vector<uint8_t> target(source.size());
    AtariImg img;
    img.ColumnPlanesToInterleaved(source.data(), target.data(), width, height);
    // The loops below follow the target order: line, then group, then plane. The word from source
    // byte 20 is therefore expected at byte 2 * (4 + 2) = 12.
    size_t at = 0;
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t k = 0; k < 4; ++k, at += 2)
                EXPECT_EQ((target[at] << 8) | target[at + 1], int(0x1000 * k + 0x10 * i + r))
                    << "line " << r << " group " << i << " plane " << k;
}

TEST(AtariPlanes, ColumnPlanesDefaultToTheLowScreen)
{
    const std::vector<uint8_t> source = NoiseScreen(32000, 3);  // exactly 320 x 200 x 4 planes
    std::vector<uint8_t> target(32000);
    AtariImg img;
    // Zero for both sizes selects 320 x 200: 20 groups of 4 words make 160 bytes a line, and each
    // column is 200 words high. The last word maps to itself in other shapes too, so it is the
    // check at byte 160 that depends on the line width.
    img.ColumnPlanesToInterleaved(source.data(), target.data(), 0, 0);
    // Last line, last group, plane 3: the last word of the source.
    EXPECT_EQ(target[31998], source[31998]);
    EXPECT_EQ(target[31999], source[31999]);
    // Line 1, group 0, plane 0: the second word of plane 0's first column.
    EXPECT_EQ(target[160], source[2]);
    EXPECT_EQ(target[161], source[3]);
}

}  // namespace
