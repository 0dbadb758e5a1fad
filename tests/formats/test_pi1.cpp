// DEGAS uncompressed pictures: detection with trailing bytes, reading, and the
// DEGAS Elite colour-animation block.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "core/ImgClasses.h"
#include "formats/ImgPI1.h"
#include "support/TestSupport.h"

namespace {

using testsupport::AppendU16;
using testsupport::TempDir;
using testsupport::WriteFile;

// A DEGAS file: resolution word, 16 palette words, 32000 screen bytes.
std::vector<uint8_t> DegasFile(uint16_t resolution, const std::vector<uint16_t>& palette = {})
{
    std::vector<uint8_t> f;
    AppendU16(f, resolution);
    // Missing palette entries get a grey ramp. The mask keeps three bits per component, so entry 9
    // is 0x999 & 0x777 = 0x111 and entries 8 to 15 repeat 0 to 7.
    for (int i = 0; i < 16; ++i)
        AppendU16(f, i < int(palette.size()) ? palette[i] : uint16_t(i * 0x111 & 0x777));
    // 2 + 32 bytes of header and 32000 of screen. The screen is all colour 0 until a test sets
    // bits from offset 34 on.
    f.resize(32034, 0);
    return f;
}

// Appends the 32-byte animation block: four ranges of (left, right, dir, delay).
void AppendAnimation(std::vector<uint8_t>& f, const std::vector<std::array<uint16_t, 4>>& ranges)
{
    // Unused ranges stay zero, with right not above left, and so count as invalid. The block only
    // lands at its proper offset 32034 if f is still exactly a plain DEGAS file.
    std::array<std::array<uint16_t, 4>, 4> r{};
    for (size_t i = 0; i < ranges.size(); ++i)
        r[i] = ranges[i];
    // Stored field by field: four lefts, then rights, directions and delays, not range by range.
    for (int field = 0; field < 4; ++field)
        for (int k = 0; k < 4; ++k)
            AppendU16(f, r[k][field]);
}

int32_t Detect(const std::vector<uint8_t>& f, const char* ext = ".pi1")
{
    std::vector<uint8_t> data = f;
    data.push_back(0);  // the class choice puts a zero byte behind the data
    // The added zero is not counted in either size, so it must not affect the score. Both sizes
    // are equal here, meaning that the whole file is in memory.
    return DetectPI1(data.data(), uint32_t(f.size()), uint32_t(f.size()), ext);
}

TEST(DetectPI1, ScoresByExtension)
{
    const auto f = DegasFile(0);
    EXPECT_EQ(Detect(f, ".pi1"), 1000);
    EXPECT_EQ(Detect(f, ".PI1"), 1000);
    EXPECT_EQ(Detect(f, ".pi3"), 1000);
    EXPECT_EQ(Detect(f, ".pic"), 3);
    EXPECT_EQ(Detect(f, ".PIX"), 3);
    EXPECT_EQ(Detect(f, ".dat"), 2);
    EXPECT_EQ(Detect(f, ""), 2);
    EXPECT_EQ(Detect(DegasFile(3)), 0);
    // As a big-endian word this is 256, though its low byte alone would look like resolution 0.
    EXPECT_EQ(Detect(DegasFile(0x0100)), 0) << "resolution word, not byte";
    auto shortFile = f;
    shortFile.pop_back();
    EXPECT_EQ(Detect(shortFile, ".dat"), 0) << "only a DEGAS extension makes a cut file DEGAS";
    EXPECT_EQ(Detect(shortFile, ".pic"), 0);
}

struct TrailerCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // test calls it anew for each check.
    std::vector<uint8_t> (*make)();
    bool accepted;
};

// Also shortens: a total below the current size cuts the file and fill is then not used. Existing
// bytes are never changed.
std::vector<uint8_t> WithBytes(std::vector<uint8_t> f, size_t total, uint8_t fill)
{
    f.resize(total, fill);
    return f;
}

const TrailerCase kTrailers[] = {
    {"Elite", [] { return WithBytes(DegasFile(0), 32066, 0); }, true},
    {"EofFillTo32100", [] { return WithBytes(DegasFile(0), 32100, 0x1A); }, true},
    {"EofFillEatsIntoTheScreen",
     [] {
         auto f = DegasFile(0);
         // The last screen byte is 34 + 31999 = 32033. With it set to 0x1A the run of fill bytes
         // reaches back into the screen, and the file is no longer taken as padded.
         f[32033] = 0x1A;
         return WithBytes(f, 32100, 0x1A);
     },
     false},
    {"EliteThenCrLf",
     [] {
         auto f = WithBytes(DegasFile(0), 32066, 0);
         f.push_back(0x0D);
         f.push_back(0x0A);
         return f;
     },
     true},
    {"PlainThenCrLf",
     [] {
         auto f = DegasFile(0);
         f.push_back(0x0D);
         f.push_back(0x0A);
         return f;
     },
     true},
    {"CrLfTwice",
     [] {
         auto f = DegasFile(0);
         f.push_back(0x0D);
         f.push_back(0x0A);
         // The first CR LF sits at 32034. The 30 bytes of 7 bring the size to 32066, so the second
         // pair ends at 32068, the same size as an Elite file with one CR LF.
         f.resize(32066, 7);
         f.push_back(0x0D);
         f.push_back(0x0A);
         return f;
     },
     true},
    {"ZeroPaddedTo32128", [] { return WithBytes(DegasFile(0), 32128, 0); }, true},
    {"EliteZeroPaddedTo32128",
     [] {
         auto f = WithBytes(DegasFile(0), 32066, 0);
         // Offset 32040 lies inside the animation block (32034 to 32065), where non-zero bytes are
         // allowed; only the bytes after it must be zero.
         f[32040] = 5;
         return WithBytes(f, 32128, 0);
     },
     true},
    {"NonZeroInThePadding",
     [] {
         auto f = WithBytes(DegasFile(0), 32128, 0);
         // Offset 32100 is behind the animation block, so this byte breaks the zero padding.
         f[32100] = 1;
         return f;
     },
     false},
    {"TooLongWithoutFill", [] { return WithBytes(DegasFile(0), 32131, 0); }, false},
    {"UnknownTrailer", [] { return WithBytes(DegasFile(0), 32050, 0); }, false},
};

class DetectTrailerTest : public ::testing::TestWithParam<TrailerCase> {};

// Without a DEGAS extension only known trailers make a DEGAS file of another
// size; under one, every size up to 32130 bytes is one (see NearSizes).
TEST_P(DetectTrailerTest, AcceptsOnlyKnownTrailingBytes)
{
    EXPECT_EQ(Detect(GetParam().make(), ".pic") != 0, GetParam().accepted);
    // Under .pi1 the contents of the trailer no longer count, only the size. Of the table's
    // entries just the one with 32131 bytes is over the limit.
    EXPECT_EQ(Detect(GetParam().make(), ".pi1") != 0, GetParam().make().size() <= 32130);
}

INSTANTIATE_TEST_SUITE_P(Trailers, DetectTrailerTest, ::testing::ValuesIn(kTrailers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DetectPI1, NeedsTheWholeFileForTrailerRules)
{
    auto f = WithBytes(DegasFile(0), 32100, 0x1A);
    std::vector<uint8_t> data = f;
    // Only 32050 of 32100 bytes are said to be present. The fill up to the end cannot be checked,
    // so the file is refused although the same bytes are accepted when complete.
    EXPECT_EQ(DetectPI1(data.data(), 32050, uint32_t(f.size()), ".pic"), 0);
}

// Real DEGAS files of near sizes: an Elite file 4 bytes short of its
// animation block, or with 4 bytes appended, and anything else up to 32130
// bytes under a DEGAS extension.
TEST(DetectPI1, NearSizesUnderADegasExtension)
{
    // 32062 and 32070 are the Elite size of 32066 less and plus 4; 32035 and 32130 are the
    // shortest and longest tails. The fill 0x5A matches no known trailer, so .dat must score 0.
    for (size_t size : {size_t(32062), size_t(32070), size_t(32035), size_t(32130)}) {
        const auto f = WithBytes(DegasFile(0), size, 0x5A);
        EXPECT_EQ(Detect(f, ".pi1"), 1000) << size;
        EXPECT_EQ(Detect(f, ".PI3"), 1000) << size;
        EXPECT_EQ(Detect(f, ".dat"), 0) << size;
    }
    EXPECT_EQ(Detect(WithBytes(DegasFile(0), 32131, 0x5A), ".pi1"), 0);
    EXPECT_EQ(Detect(WithBytes(DegasFile(3), 32062, 0x5A), ".pi1"), 0) << "resolution word 3";
}

// A file cut short keeps its header and palette: under a DEGAS extension it
// is a picture whose missing lines are colour 0.
TEST(DetectPI1, CutFilesUnderADegasExtension)
{
    const auto cut = WithBytes(DegasFile(0), 20000, 0);
    EXPECT_EQ(Detect(cut, ".pi1"), 1000);
    EXPECT_EQ(Detect(cut, ".dat"), 0);
    // 18431 bytes is one below the smallest cut file that is accepted, although header and palette
    // are intact.
    EXPECT_EQ(Detect(WithBytes(DegasFile(0), 18 * 1024 - 1, 0), ".pi1"), 0) << "too little left";
    // The strict checks on palette and resolution stay in force for a cut file, so the extension
    // alone is not enough.
    EXPECT_EQ(Detect(WithBytes(DegasFile(0, {0x1000}), 20000, 0), ".pi1"), 0) << "palette word 0x1000";
    EXPECT_EQ(Detect(WithBytes(DegasFile(5), 20000, 0), ".pi1"), 0);
    EXPECT_EQ(DetectPI1(cut.data(), 1000, 20000, ".pi1"), 0) << "needs the whole file";
}

// A period of 0 means that no range is usable, and low, high and direction are then not compared.
struct AnimationCase {
    const char* name;
    uint8_t resolution;
    std::vector<std::array<uint16_t, 4>> ranges;  // left, right, dir, delay
    uint32_t period;
    uint8_t low, high;
    int8_t direction;
};

// The periods follow (12803 - 100 * delay) / 6 in whole numbers: delay 100 gives 2803 / 6 = 467,
// delay 127 gives 17 and delay 0 gives 2133. Direction 0 runs backwards, 1 is off, 2 runs
// forwards, and 3 is invalid. The right index must be above the left and within the palette: 15, 3
// or 1 by resolution.
const AnimationCase kAnimations[] = {
    {"SecondRangeAfterAnOffOne", 0, {{2, 5, 1, 100}, {2, 5, 2, 100}}, 467, 2, 5, 1},
    {"DirectionZeroIsBackwards", 0, {{0, 15, 0, 127}}, 17, 0, 15, -1},
    {"SlowestDelay", 0, {{3, 4, 2, 0}}, 2133, 3, 4, 1},
    {"DelayOutOfRange", 0, {{3, 4, 2, 128}}, 0, 0, 0, 0},
    {"RightNotAboveLeft", 0, {{4, 4, 2, 10}}, 0, 0, 0, 0},
    {"LeftAtLastIndex", 0, {{15, 15, 2, 10}}, 0, 0, 0, 0},
    {"DirectionThree", 0, {{1, 2, 3, 10}}, 0, 0, 0, 0},
    {"HighResolutionOnlyZeroToOne", 2, {{0, 2, 2, 10}, {0, 1, 0, 10}}, (12803 - 1000) / 6, 0, 1, -1},
    {"MediumRightBeyondPalette", 1, {{0, 4, 2, 10}}, 0, 0, 0, 0},
};

class DegasAnimationTest : public ::testing::TestWithParam<AnimationCase> {};

TEST_P(DegasAnimationTest, FirstValidRangeBecomesRangeZero)
{
    const AnimationCase& c = GetParam();
    auto f = DegasFile(c.resolution);
    AppendAnimation(f, c.ranges);
    ImgPaletteState state;
    // A value no case expects. If the function left the slot alone when no range is valid, 999
    // would remain and the test would fail.
    state.ranges[0].periodMs = 999;
    ReadDegasAnimation(&state, f.data(), c.resolution);
    EXPECT_EQ(state.ranges[0].periodMs, c.period);
    if (c.period) {
        EXPECT_EQ(state.ranges[0].low, c.low);
        EXPECT_EQ(state.ranges[0].high, c.high);
        EXPECT_EQ(state.ranges[0].direction, c.direction);
    }
    EXPECT_EQ(state.ranges[1].periodMs, 0u) << "only the first slot is written";
    ReadDegasAnimation(nullptr, f.data(), c.resolution);  // no state: nothing happens
}

INSTANTIATE_TEST_SUITE_P(Ranges, DegasAnimationTest, ::testing::ValuesIn(kAnimations),
                         [](const auto& info) { return std::string(info.param.name); });

class PI1ReadTest : public ::testing::Test {
protected:
    // Runs before each test, so that LoadPicture has its picture classes to choose from.
    void SetUp() override { testsupport::InitClassesOnce(); }

    // Opens the bytes as a file of the given name through the open flow.
    OpenResult Open(const std::vector<uint8_t>& bytes, const std::string& name = "pic.pi1")
    {
        // The name matters as well as the bytes, since detection scores by extension. The result
        // goes to picture_, so a second call in one test replaces what the first one showed.
        WriteFile(dir_ / name, bytes);
        return LoadPicture(dir_ / name, picture_);
    }
    TempDir dir_;
    OpenedPicture picture_;
};

TEST_F(PI1ReadTest, LowResolutionPixelsAndPalette)
{
    auto f = DegasFile(0, {0x000, 0x700, 0x070, 0x007});
    // First group of line 0: pixel 0 colour 1, pixel 15 colour 2; line 199 last pixel colour 3.
    f[34] = 0x80;             // plane 0, bit 15
    // Plane 1 is the second word of the group, bytes 36 and 37. The lowest bit of its low byte is
    // pixel 15, and plane 1 alone means colour 2, green.
    f[34 + 2 + 1] = 0x01;     // plane 1, bit 0
    const size_t last = 34 + 199 * 160 + 19 * 8;
    f[last + 1] = 0x01;       // plane 0, bit 0
    f[last + 3] = 0x01;       // plane 1, bit 0
    ASSERT_EQ(Open(f).status, OpenStatus::Ok);
    const auto rgb = testsupport::DescToRgb(picture_.desc);
    ASSERT_EQ(rgb.width, 320u);
    ASSERT_EQ(rgb.height, 200u);
    // Packs one pixel as 0xRRGGBB, so a failed comparison shows all three components at once.
    auto px = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &rgb.rgb[(y * 320 + x) * 3];
        return (uint32_t(p[0]) << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(px(0, 0), 0xFF0000u);
    EXPECT_EQ(px(15, 0), 0x00FF00u);
    EXPECT_EQ(px(319, 199), 0x0000FFu);
    EXPECT_EQ(px(1, 0), 0x000000u);
    EXPECT_STREQ(picture_.classCode, "PI1");
    EXPECT_EQ(picture_.desc.resolutionType, 0);
    EXPECT_EQ(picture_.paletteBits, 9);
}

TEST_F(PI1ReadTest, MediumResolutionIsShownWithDoubledLines)
{
    auto f = DegasFile(1, {0x777, 0x700, 0x070, 0x000});
    // This sets plane 0 only. The 200 screen lines become 400 rows, and row 2 must already be back
    // to colour 0; the green component tells its white from the red of rows 0 and 1.
    f[34] = 0xFF;  // line 0: first 8 pixels colour 1
    ASSERT_EQ(Open(f, "pic.pi2").status, OpenStatus::Ok);
    const auto rgb = testsupport::DescToRgb(picture_.desc);
    ASSERT_EQ(rgb.width, 640u);
    ASSERT_EQ(rgb.height, 400u);
    EXPECT_EQ(rgb.rgb[0], 255);
    EXPECT_EQ(rgb.rgb[1], 0);
    EXPECT_EQ(rgb.rgb[640 * 3], 255) << "line 1 repeats line 0";
    EXPECT_EQ(rgb.rgb[640 * 3 * 2 + 1], 255) << "line 2 is the screen's line 1 (white)";
}

struct HighCase {
    uint16_t word0, word1;
    uint8_t colour0;  // grey level of colour 0
};

// PI1ReadTest is already a gtest fixture, so only the parameter interface is added. Deriving from
// TestWithParam would bring in a second Test base.
class PI1HighTest : public PI1ReadTest, public ::testing::WithParamInterface<HighCase> {};

TEST_P(PI1HighTest, HighResolutionIsAlwaysBlackAndWhite)
{
    // The screen is all zero, so the first pixel is colour 0. In these cases it is white when the
    // first palette word is non-zero and black when it is zero, whatever colour the words
    // describe.
    auto f = DegasFile(2, {GetParam().word0, GetParam().word1});
    ASSERT_EQ(Open(f, "pic.pi3").status, OpenStatus::Ok);
    const auto rgb = testsupport::DescToRgb(picture_.desc);
    ASSERT_EQ(rgb.width, 640u);
    ASSERT_EQ(rgb.height, 400u);
    EXPECT_EQ(rgb.rgb[0], GetParam().colour0);
    EXPECT_EQ(picture_.desc.greyscale, 1u);
}

INSTANTIATE_TEST_SUITE_P(Palettes, PI1HighTest,
                         ::testing::Values(HighCase{0x777, 0x000, 255}, HighCase{0x000, 0x777, 0},
                                           HighCase{0x123, 0x456, 255}, HighCase{0x000, 0xFFF, 0}));

TEST_F(PI1ReadTest, EliteFileAnimatesItsFirstValidRange)
{
    auto f = DegasFile(0);
    // Range 0 has direction 1 and is passed over, so the second one must appear in slot 0 with the
    // period (12803 - 10000) / 6 = 467.
    AppendAnimation(f, {{2, 5, 1, 100}, {2, 5, 2, 100}});
    ASSERT_EQ(Open(f).status, OpenStatus::Ok);
    EXPECT_TRUE(picture_.animated());
    EXPECT_EQ(picture_.paletteState.ranges[0].periodMs, 467u);
    EXPECT_EQ(picture_.paletteState.ranges[0].low, 2);
    EXPECT_EQ(picture_.paletteState.ranges[0].high, 5);
    // The default palette holds its eight greys twice, so a size of 16 also shows that equal
    // entries were not merged. Merging them would break the indices the cycling range refers to.
    EXPECT_EQ(picture_.desc.paletteSize, 16u) << "an animated palette keeps its order and size";
}

TEST_F(PI1ReadTest, EliteBlockFollowedByCrLfIsNotAnimated)
{
    auto f = DegasFile(0);
    // The range itself is valid, so it is the CR LF behind the block, at a total of 32068 bytes,
    // that turns the animation off.
    AppendAnimation(f, {{2, 5, 2, 100}});
    f.push_back(0x0D);
    f.push_back(0x0A);
    ASSERT_EQ(Open(f).status, OpenStatus::Ok);
    EXPECT_FALSE(picture_.animated());
}

TEST_F(PI1ReadTest, ReadRefusesWhatDetectionRefuses)
{
    // Uses the class directly, without the detection that LoadPicture does first, to show that
    // Read makes its own checks. File name and palette state are set before ResetDesc, and Read
    // comes last.
    ImgPI1 img;
    ImgPaletteState state;
    ImgDesc desc;
    WriteFile(dir_ / "bad.pi1", DegasFile(3));
    desc.fileName = dir_ / "bad.pi1";
    desc.paletteState = &state;
    img.ResetDesc(&desc);
    EXPECT_FALSE((img.Read(&desc)).ok());
    EXPECT_EQ(img.errorText, "Not a valid PI1 file");

    // A new object for the second file, so the error text cannot be left over from the first.
    // 18431 bytes fail on size, before the contents matter.
    ImgPI1 small;
    auto f = DegasFile(0);
    f.resize(18 * 1024 - 1);
    WriteFile(dir_ / "small.pi1", f);
    desc.fileName = dir_ / "small.pi1";
    small.ResetDesc(&desc);
    EXPECT_FALSE((small.Read(&desc)).ok());
    EXPECT_EQ(small.errorText, "File too small for type PI1");
}

TEST_F(PI1ReadTest, ForeignExtensionStillChoosesPI1)
{
    // A plain DEGAS file scores just 2 under .dat, and that must still be enough for the class to
    // be chosen.
    ASSERT_EQ(Open(DegasFile(0), "picture.dat").status, OpenStatus::Ok);
    EXPECT_STREQ(picture_.classCode, "PI1");
}

TEST_F(PI1ReadTest, EliteFileFourBytesShortIsReadWithoutAnimation)
{
    auto f = DegasFile(0, {0x000, 0x700});
    f[34] = 0x80;
    AppendAnimation(f, {{2, 5, 2, 100}});
    // The 4 bytes cut off are the delays of ranges 2 and 3. Range 0 is still complete, so the test
    // shows that a partial block is ignored as a whole.
    f.resize(32062);
    ASSERT_EQ(Open(f).status, OpenStatus::Ok);
    EXPECT_STREQ(picture_.classCode, "PI1");
    const auto rgb = testsupport::DescToRgb(picture_.desc);
    EXPECT_EQ(rgb.rgb[0], 255);
    EXPECT_FALSE(picture_.animated()) << "the animation block is not whole";
}

TEST_F(PI1ReadTest, EliteFileWithFourBytesAppendedAnimates)
{
    auto f = DegasFile(0);
    AppendAnimation(f, {{2, 5, 2, 100}});
    // 32070 bytes in all. The block at 32034 is whole and used, in contrast to the CR LF case,
    // where two extra bytes prevent animation.
    f.insert(f.end(), {1, 2, 3, 4});
    ASSERT_EQ(Open(f).status, OpenStatus::Ok);
    EXPECT_STREQ(picture_.classCode, "PI1");
    EXPECT_TRUE(picture_.animated());
    EXPECT_EQ(picture_.paletteState.ranges[0].low, 2);
}

TEST_F(PI1ReadTest, CutFileShowsMissingLinesInColourZeroAndSaysSo)
{
    auto f = DegasFile(0, {0x007, 0x700});
    for (size_t at = 34; at < 34 + 100 * 160; at += 8)
        f[at] = f[at + 1] = 0xFF;  // lines 0 to 99: colour 1
    f.resize(34 + 100 * 160 + 5000);  // the file ends within line 131
    ASSERT_EQ(Open(f).status, OpenStatus::Ok);
    EXPECT_STREQ(picture_.classCode, "PI1");
    // A null description ends the test here, before the string comparison.
    ASSERT_NE(picture_.classDescription, nullptr);
    EXPECT_STREQ(picture_.classDescription, "incomplete file");
    const auto rgb = testsupport::DescToRgb(picture_.desc);
    ASSERT_EQ(rgb.height, 200u);
    // Colour 1 is pure red and colour 0 pure blue, so one component is enough to tell drawn lines
    // from missing ones.
    auto red = [&](uint32_t x, uint32_t y) { return rgb.rgb[(y * 320 + x) * 3]; };
    auto blue = [&](uint32_t x, uint32_t y) { return rgb.rgb[(y * 320 + x) * 3 + 2]; };
    EXPECT_EQ(red(0, 0), 255);
    EXPECT_EQ(red(319, 99), 255);
    EXPECT_EQ(blue(0, 150), 255) << "colour 0 below the end of the file";
    EXPECT_EQ(blue(319, 199), 255);

    // A whole file says nothing of the kind.
    ASSERT_EQ(Open(DegasFile(0), "whole.pi1").status, OpenStatus::Ok);
    // picture_ still held the note of the cut file before this second Open, so a null pointer also
    // shows that the note does not carry over.
    EXPECT_EQ(picture_.classDescription, nullptr);
}

}  // namespace
