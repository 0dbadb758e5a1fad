// DEGAS compressed pictures: detection, the packed screen in all three
// resolutions, the animation block behind it, and every way a file fails.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "formats/AtariFixture.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using atarifixture::Chunky;
using testsupport::AppendU16;
using Bytes = std::vector<uint8_t>;
using classfixture::PackBits;

// Builds the header and appends the packed stream unchanged, so a caller can pass a damaged or
// unusual stream. The screen data starts at byte 34: 2 bytes of resolution word and 16 palette
// words. A null palette selects the fixture's distinct colours, which the tests compare against
// through DistinctColour.
Bytes Pc1File(uint8_t resolution, const Bytes& packed, const std::vector<uint16_t>* palette = nullptr)
{
    Bytes f;
    // The high byte 0x80 marks compression and the low byte holds the resolution. The tests below
    // overwrite f[0] and f[1] separately for that reason.
    AppendU16(f, uint16_t(0x8000 + resolution));
    if (palette)
        for (uint16_t w : *palette)
            AppendU16(f, w);
    else
        atarifixture::AppendDistinctPalette(f);
    f.insert(f.end(), packed.begin(), packed.end());
    return f;
}

// DEGAS packs each line as its planes one after the other; screen memory
// interleaves them word by word.
Bytes DegasLines(const Chunky& c, uint32_t planes)
{
    const Bytes screen = atarifixture::ScreenMemory(c, planes);
    const size_t lineBytes = 160, planeBytes = lineBytes / planes;
    Bytes lines(screen.size());
    for (size_t at = 0; at < screen.size(); at += 2) {
        const size_t line = at / lineBytes, word = at % lineBytes / 2;
        const size_t group = word / planes, plane = word % planes;
        lines[line * lineBytes + plane * planeBytes + 2 * group] = screen[at];
        lines[line * lineBytes + plane * planeBytes + 2 * group + 1] = screen[at + 1];
    }
    return lines;
}

// The packed lines of a low-resolution picture: 200 lines of four 40-byte planes.
Bytes LowLines(const Chunky& c) { return DegasLines(c, 4); }

Chunky SomeLowPixels()
{
    // The pixels cover the first and last positions, a second group of 16 on an odd line, and the
    // middle. Colour 15 sets all four planes and colour 2 only plane 1, so swapped planes or a
    // wrong line stride change the picture.
    Chunky c(320, 200);
    c.at(0, 0) = 15;
    c.at(1, 0) = 2;
    c.at(17, 1) = 9;
    c.at(160, 100) = 6;
    c.at(319, 199) = 5;
    return c;
}

TEST(DetectPC1, Scores)
{
    const Bytes f = Pc1File(0, PackBits(LowLines(SomeLowPixels())));
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, f, ".pc1"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, f, ".PC3"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, f, ".dat"), 3);
    // Under a foreign extension 32577 is the last accepted length. One byte more scores 0, while
    // .pc1 still scores 1000 at that length and beyond.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, f, ".dat", 32577), 3);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, f, ".dat", 32578), 0);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, f, ".pc1", 32578), 1000) << "any length under its own extension";
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, f, ".pc1", 40000), 1000);

    Bytes uncompressed = f;
    uncompressed[0] = 0;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, uncompressed, ".pc1"), 0) << "a DEGAS uncompressed picture";
    Bytes badResolution = f;
    badResolution[1] = 3;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, badResolution, ".pc1"), 0);
    Bytes badPalette = f;
    // Byte 16 is the high byte of palette word 7. A bad palette word lowers the score to 1 even
    // with the right extension, whereas a bad resolution gives 0.
    badPalette[2 + 2 * 7] = 0x10;  // palette word 7 = 0x1000
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, badPalette, ".pc1"), 1);
    // The resolution word and palette need 34 bytes, so 33 is one too few.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPC1, Bytes(f.begin(), f.begin() + 33), ".pc1"), 0)
        << "shorter than its palette";
}

TEST(ReadPC1, LowResolutionPlanesBecomeScreenMemory)
{
    // The expected image comes straight from the chunky pixels, not from DegasLines, so the reader
    // has to put the separate planes back into word-interleaved order to match.
    const Chunky c = SomeLowPixels();
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(Pc1File(0, PackBits(LowLines(c))), "x.pc1", picture).status, OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "PC1");
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown(atarifixture::DistinctColour));
}

TEST(ReadPC1, MediumResolutionIsShownWithDoubledLines)
{
    // Two planes of 80 bytes make a line here. Colours 1, 2 and 3 set plane 0 alone, plane 1 alone
    // and both, so exchanged planes would show. The 2 passed to Shown repeats each line for the
    // expected image.
    Chunky c(640, 200);
    c.at(0, 0) = 3;
    c.at(1, 0) = 2;
    c.at(330, 120) = 1;
    c.at(639, 199) = 3;
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(Pc1File(1, PackBits(DegasLines(c, 2))), "x.pc2", picture).status,
              OpenStatus::Ok);
    EXPECT_EQ(picture.desc.resolutionType, 1);
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown(atarifixture::DistinctColour, 2));
}

TEST(ReadPC1, HighResolutionNeedsNoReordering)
{
    // With one plane a line has nothing to interleave, so ScreenMemory can be packed directly
    // without DegasLines.
    Chunky c(640, 400);
    c.at(0, 0) = 1;
    c.at(17, 399) = 1;
    const std::vector<uint16_t> palette = {0x000, 0x777, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(Pc1File(2, PackBits(atarifixture::ScreenMemory(c, 1)), &palette), "x.pc3", picture)
                  .status,
              OpenStatus::Ok);
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown([](uint8_t i) {
        return i ? std::vector<uint8_t>{255, 255, 255} : std::vector<uint8_t>{0, 0, 0};
    }));
}

// Real files carry long tails of other data behind a complete screen (one
// has 4,067 bytes); under a DEGAS compressed extension the screen is shown.
TEST(ReadPC1, LongTailBehindACompleteScreenIsIgnored)
{
    const Chunky c = SomeLowPixels();
    // 1024 is the shortest tail refused without the extension; 1023 is still read in the trailer
    // cases below. The 40000-byte tail also takes the file past the maximum size for a foreign
    // name.
    for (size_t tail : {size_t(1024), size_t(4067), size_t(40000)}) {
        Bytes f = Pc1File(0, PackBits(LowLines(c)));
        for (size_t i = 0; i < tail; ++i)
            f.push_back(uint8_t(i * 37 + 11));
        OpenedPicture picture;
        ASSERT_EQ(classfixture::Open(f, "x.pc1", picture).status, OpenStatus::Ok) << tail;
        EXPECT_STREQ(picture.classCode, "PC1");
        EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown(atarifixture::DistinctColour)) << tail;
        // Only the presence of an error is checked, because the message depends on whether the
        // tail or the total size is refused first.
        EXPECT_FALSE(classfixture::ReadError(GetImgClassInfoPC1, f, "x.bin").empty())
            << tail << ": without the extension the old limits hold";
    }
}

// Runs of 129 bytes (control byte 128) cross the plane and line boundaries:
// the first fills planes 0 to 2 of line 0 and the first 9 bytes of plane 3.
TEST(ReadPC1, ControlByte128RepeatsAcrossPlanes)
{
    Bytes packed = {0x80, 0xFF};
    // Starts at 1 because the 0xFF run is already in place, making 248 runs and 31992 bytes in
    // total.
    for (int run = 1; run < 248; ++run)
        packed.insert(packed.end(), {0x80, 0x00});
    // Control byte 7 copies the next 8 bytes literally, which brings the screen to exactly 32000.
    packed.push_back(0x07);
    packed.insert(packed.end(), 8, 0x00);  // 248 x 129 + 8 = 32000
    Chunky c(320, 200);
    for (uint32_t x = 0; x < 320; ++x)
        c.at(x, 0) = x < 72 ? 15 : 7;
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(Pc1File(0, packed), "x.pc1", picture).status, OpenStatus::Ok);
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown(atarifixture::DistinctColour));
}

// Four ranges of (left, right, dir, delay), stored field by field.
Bytes AnimationBlock(const std::vector<std::array<uint16_t, 4>>& ranges)
{
    // Ranges not given stay zero. At most four may be passed, since r has four entries and the
    // copy below has no bounds check.
    std::array<std::array<uint16_t, 4>, 4> r{};
    for (size_t i = 0; i < ranges.size(); ++i)
        r[i] = ranges[i];
    Bytes block;
    // The field is the outer loop: four lefts, four rights, four directions, four delays. Ranges
    // {0,3,1,10} and {2,5,2,100} give 0 2 0 0, 3 5 0 0, 1 2 0 0, 10 100 0 0, which is 16 words or
    // 32 bytes.
    for (int field = 0; field < 4; ++field)
        for (int k = 0; k < 4; ++k)
            AppendU16(block, r[k][field]);
    return block;
}

// A periodMs of 0 means that the picture must open without animation.
struct TrailerCase {
    const char* name;
    size_t trailingBytes;  // taken from the animation block, then zeros
    uint32_t periodMs;
};

class PC1Trailer : public testing::TestWithParam<TrailerCase> {};

TEST_P(PC1Trailer, OnlyExactly32BytesAreAnAnimationBlock)
{
    Bytes f = Pc1File(0, PackBits(LowLines(SomeLowPixels())));
    // Range 0 is off; range 1 cycles colours 2 to 5 the other way at delay 100.
    Bytes block = AnimationBlock({{0, 3, 1, 10}, {2, 5, 2, 100}});
    // Cuts the block for 0 and 31 bytes and pads it with zeros for 33 and 1023, so the valid range
    // 1 is still whole in the longer tails and only the length can disqualify it.
    block.resize(GetParam().trailingBytes, 0);
    f.insert(f.end(), block.begin(), block.end());
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(f, "x.pc1", picture).status, OpenStatus::Ok);
    // Slot 0 receives the first usable range of the file, here the file's range 1, because range 0
    // has direction 1.
    const ColourRange& range = picture.paletteState.ranges[0];
    EXPECT_EQ(range.periodMs, GetParam().periodMs);
    // Without a period the remaining fields carry no meaning and are left unchecked.
    if (GetParam().periodMs) {
        EXPECT_EQ(range.low, 2);
        EXPECT_EQ(range.high, 5);
        EXPECT_EQ(range.direction, 1);
        EXPECT_TRUE(picture.animated());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PC1Trailer,
                         testing::Values(TrailerCase{"None", 0, 0}, TrailerCase{"Block", 32, 467},
                                         TrailerCase{"OneShort", 31, 0}, TrailerCase{"OneOver", 33, 0},
                                         TrailerCase{"JustBelowTheLimit", 1023, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    Bytes file;
    const char* error;
    const char* fileName = "x.pc1";
};

std::vector<FailureCase> FailureCases()
{
    const Bytes good = Pc1File(0, PackBits(LowLines(SomeLowPixels())));
    Bytes shortStream = good;
    // Three missing bytes leave the file above the minimum size, so the failure comes from
    // unpacking and not from the size check.
    shortStream.resize(good.size() - 3);
    Bytes longTail = good;
    // One byte more than the longest tail that is accepted under a foreign name.
    longTail.resize(good.size() + 1024, 0);
    Bytes uncompressed = good;
    uncompressed[0] = 0;
    Bytes exactLimit = Pc1File(0, PackBits(LowLines(SomeLowPixels())));
    // 32578 bytes pass the size check, one less than the case that is too large, but the zeros
    // behind the screen form a tail far over 1023 bytes. The error therefore changes from a size
    // message to an invalid file.
    exactLimit.resize(32578, 0);
    // The size and tail limits hold for files without a DEGAS compressed extension.
    return {
        {"BelowTheMinimum", Bytes(good.begin(), good.begin() + 511), "File too small for type PC1"},
        {"AboveTheMaximum", Bytes(32579, 0x80), "File too large for type PC1", "x.bin"},
        {"ExactlyTheLimit", exactLimit, "Not a valid PC1 file", "x.bin"},
        {"WrongFirstWord", uncompressed, "Not a valid PC1 file"},
        // The loader accepts these; the screen does not fill or the data has
        // a tail no DEGAS file has.
        {"StreamEndsBeforeTheScreenIsFull", shortStream, "Not a valid PC1 file"},
        {"TailOf1024Bytes", longTail, "Not a valid PC1 file", "x.bin"},
    };
}

class PC1Failure : public testing::TestWithParam<FailureCase> {};

TEST_P(PC1Failure, FailsWithItsMessage)
{
    // The exact text matters: it tells a refusal by size from a refusal by content.
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoPC1, GetParam().file, GetParam().fileName), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Cases, PC1Failure, testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
