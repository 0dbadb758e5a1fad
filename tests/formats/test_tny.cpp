// Tiny pictures: word runs laid out by hand over the column-ordered planes,
// data counts in words or bytes, trailing bytes, colour cycling and failures.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/AtariFixture.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::AppendU16;

// Control bytes and data words that set four pixels of a low-resolution
// screen. Plane stream p holds 4000 words, column by column, 200 lines each.
const Bytes kControl = {
    0xFE,              // copy 2 words: plane 0, column 0, lines 0 and 1
    0x00, 0x00, 0xC6,  // 198 zero words: the rest of column 0
    0xFF,              // copy 1 word: plane 0, column 1, line 0
    0x00, 0x0E, 0xD7,  // 3799 zero words: the rest of plane 0
    0xFF,              // copy 1 word: plane 1, column 0, line 0
};                     // the rest is zero-filled
const std::vector<uint16_t> kData = {0x8000, 0x0001, 0x0000, 0x8000, 0x0000, 0x4000};

atarifixture::Chunky ExpectedPixels(uint32_t width = 320)
{
    atarifixture::Chunky c(width, 200);
    c.at(0, 0) = 1;
    c.at(15, 1) = 1;
    c.at(1, 0) = 2;
    // In medium resolution a group of four words is two groups of two planes,
    // so the second column of words starts at pixel 32.
    c.at(width == 320 ? 16 : 32, 0) = 1;
    return c;
}

struct TinyOptions {
    uint8_t mode = 0;
    Bytes cycling = {0, 0, 0, 0};  // bytes 1 to 4 of modes 3 to 5
    bool byteCount = false;        // store the number of data bytes
    Bytes tail;
};

TinyOptions Cycling(uint8_t mode, Bytes bytes)
{
    TinyOptions o;
    o.mode = mode;
    o.cycling = std::move(bytes);
    return o;
}
TinyOptions ByteCount()
{
    TinyOptions o;
    o.byteCount = true;
    return o;
}
TinyOptions Tail(Bytes tail)
{
    TinyOptions o;
    o.tail = std::move(tail);
    return o;
}

Bytes TinyFile(const TinyOptions& o = {})
{
    Bytes f = {o.mode};
    if (o.mode >= 3)
        f.insert(f.end(), o.cycling.begin(), o.cycling.end());
    atarifixture::AppendDistinctPalette(f);
    AppendU16(f, uint16_t(kControl.size()));
    AppendU16(f, uint16_t(kData.size() * (o.byteCount ? 2 : 1)));
    f.insert(f.end(), kControl.begin(), kControl.end());
    for (uint16_t w : kData)
        AppendU16(f, w);
    f.insert(f.end(), o.tail.begin(), o.tail.end());
    return f;
}

TEST(ReadTNY, WordRunsFillTheColumnsOfEachPlane)
{
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(TinyFile(), "x.tny", picture).status, OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "TNY");
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), ExpectedPixels().Shown(atarifixture::DistinctColour));
    EXPECT_FALSE(picture.animated());
}

TEST(ReadTNY, ByteCountTwinGivesTheSamePicture)
{
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(TinyFile(ByteCount()), "x.tn1", picture).status, OpenStatus::Ok);
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), ExpectedPixels().Shown(atarifixture::DistinctColour));
}

TEST(ReadTNY, MediumResolutionWithCycling)
{
    // Mode 4: medium resolution, colours 1 to 15 cycling backwards every 6/60 s.
    OpenedPicture picture;
    ASSERT_EQ(
        classfixture::Open(TinyFile(Cycling(4, {0x1F, uint8_t(-6), 0x01, 0x02})), "x.tn2", picture)
            .status,
        OpenStatus::Ok);
    EXPECT_EQ(picture.desc.resolutionType, 1);
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), ExpectedPixels(640).Shown(atarifixture::DistinctColour, 2));
    const ColourRange& range = picture.paletteState.ranges[0];
    EXPECT_EQ(range.low, 1);
    EXPECT_EQ(range.high, 15);
    EXPECT_EQ(range.direction, -1);
    EXPECT_EQ(range.periodMs, 100u);
    EXPECT_EQ(picture.paletteState.animationSteps, 0x0102);
}

struct CyclingCase {
    const char* name;
    uint8_t mode;
    int8_t speed;
    uint32_t periodMs;
    int8_t direction;
};

class TNYCycling : public testing::TestWithParam<CyclingCase> {};

TEST_P(TNYCycling, PeriodAndDirectionComeFromTheSpeed)
{
    const CyclingCase& c = GetParam();
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(TinyFile(Cycling(c.mode, {0x3C, uint8_t(c.speed), 0, 0})), "x.tny",
                                 picture)
                  .status,
              OpenStatus::Ok);
    const ColourRange& range = picture.paletteState.ranges[0];
    EXPECT_EQ(range.periodMs, c.periodMs);
    EXPECT_EQ(picture.animated(), c.periodMs != 0);
    if (c.periodMs) {
        EXPECT_EQ(range.direction, c.direction);
        EXPECT_EQ(range.low, 3);
        EXPECT_EQ(range.high, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TNYCycling,
                         testing::Values(CyclingCase{"Forward", 3, 1, 17, 1}, CyclingCase{"Backward", 5, -1, 17, -1},
                                         CyclingCase{"Slowest", 3, -128, 2133, -1},
                                         CyclingCase{"SpeedZeroIsNoCycling", 3, 0, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScoreCase {
    const char* name;
    TinyOptions options;
    const char* extension;
    int32_t score;
};

const ScoreCase kScoreCases[] = {
    {"WordCountOwnExtension", {}, ".tny", 1000},
    {"UpperCaseExtension", {}, ".TN6", 1000},
    {"WordCountForeignExtension", {}, ".dat", 4},
    {"ByteCount", ByteCount(), ".tn1", 1000},
    {"EndOfFileFill", Tail(Bytes(300, 0x1A)), ".dat", 4},
    {"ForeignTailOf100", Tail(Bytes(100, 0x00)), ".dat", 3},
    {"ForeignTailOf100OwnExtension", Tail(Bytes(100, 0x00)), ".tny", 1000},
    {"ForeignTailOf128", Tail(Bytes(128, 0x00)), ".dat", 3},
    {"ForeignTailOf129", Tail(Bytes(129, 0x00)), ".tny", 0},
    {"Mode6", Cycling(6, {0, 0, 0, 0}), ".tny", 0},
};

class TNYScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(TNYScore, DependsOnTheEndOfTheData)
{
    EXPECT_EQ(classfixture::Score(GetImgClassInfoTNY, TinyFile(GetParam().options), GetParam().extension),
              GetParam().score);
}

INSTANTIATE_TEST_SUITE_P(Cases, TNYScore, testing::ValuesIn(kScoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DetectTNY, RefusesShortAndOversizedFiles)
{
    Bytes f = TinyFile();
    EXPECT_EQ(classfixture::Score(GetImgClassInfoTNY, Bytes(f.begin(), f.begin() + 40), ".tny"), 0);
    Bytes tail = TinyFile(Tail(Bytes(100, 0)));
    EXPECT_EQ(classfixture::Score(GetImgClassInfoTNY, tail, ".tny", 32045), 0);
    f.resize(45);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoTNY, f, ".tny"), 0) << "data end past the file";
}

TEST(ReadTNY, FailureTexts)
{
    // The last control byte asks for a count the control bytes no longer hold.
    Bytes countMissing = {0};
    atarifixture::AppendDistinctPalette(countMissing);
    AppendU16(countMissing, 2);
    AppendU16(countMissing, 2);
    countMissing.insert(countMissing.end(), {0x03, 0x00, 0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoTNY, countMissing, "x.tny"), "Not a valid TNY file");

    Bytes foreignTail = TinyFile(Tail(Bytes(129, 0)));
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoTNY, foreignTail, "x.tny"), "Not a valid TNY file");
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoTNY, Bytes(41, 0), "x.tny"), "File too small for type TNY");
    Bytes tooLarge = TinyFile(Tail(Bytes(32045 - TinyFile().size(), 0x1A)));
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoTNY, tooLarge, "x.tny"), "File too large for type TNY");
}

}  // namespace
