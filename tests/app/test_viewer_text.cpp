/*
 * Compares the viewer's texts, from status bar parts to the information and About lists, with the
 * strings expected, so double spaces, commas and brackets all count. The information tests start
 * from one filled-in still picture, change some inputs and read the resulting fields by position,
 * which fixes the order of the fields too. The About test needs the image classes set up before it
 * reads their table. The version line changes with each build, so it is taken apart by its pattern
 * instead.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "app/ViewerText.h"
#include "core/ImgClasses.h"
#include "support/TestSupport.h"

namespace {

struct GroupedCase {
    uint64_t value;
    const char* text;
};
// Holds nothing itself; each value in the list below runs as a test of its own.
class GroupedNumber : public testing::TestWithParam<GroupedCase> {};

TEST_P(GroupedNumber, PutsCommasBetweenGroupsOfThree)
{
    EXPECT_EQ(FormatGroupedNumber(GetParam().value), GetParam().text);
}

// Covers both sides of the first comma, groups that must keep their zeros (32034 gives "034", not
// "34"), and the largest 64-bit value, whose leading group has two digits.
INSTANTIATE_TEST_SUITE_P(Values, GroupedNumber,
                         testing::Values(GroupedCase{0, "0"}, GroupedCase{999, "999"}, GroupedCase{1000, "1,000"},
                                         GroupedCase{32034, "32,034"}, GroupedCase{100000, "100,000"},
                                         GroupedCase{1000000, "1,000,000"},
                                         GroupedCase{UINT64_MAX, "18,446,744,073,709,551,615"}));

TEST(StatusTexts, SizePartCarriesTheZoomSuffixExceptAt100)
{
    EXPECT_EQ(StatusPartSize(320, 200, 16, 100), "320 x 200 x 16");
    EXPECT_EQ(StatusPartSize(320, 200, 16, 50), "320 x 200 x 16  (zoomed to 160 x 100)");
    // Only the colour count gets commas; widths and heights stay plain even with four digits.
    EXPECT_EQ(StatusPartSize(640, 400, 65536, 400), "640 x 400 x 65,536  (zoomed to 2560 x 1600)");
    // Odd sizes are truncated toward zero when halved.
    EXPECT_EQ(ZoomSuffix(333, 151, 50), "  (zoomed to 166 x 75)");
}

TEST(StatusTexts, OtherParts)
{
    EXPECT_EQ(StatusPartFileSize(32066), "32,066 bytes");
    EXPECT_EQ(StatusPartAnimation(0, true), "Non-animated");
    // One is still not an animation, whatever the second argument says. From two on, that argument
    // chooses between running and stopped.
    EXPECT_EQ(StatusPartAnimation(1, false), "Non-animated");
    EXPECT_EQ(StatusPartAnimation(15, true), "Animated");
    EXPECT_EQ(StatusPartAnimation(2, false), "Animated (stopped)");
    EXPECT_EQ(StatusPartAspect(1, 2), "1 : 2 aspect ratio");
    EXPECT_EQ(WindowTitle("pic.pi1"), "Quorrel - pic.pi1");
}

TEST(ErrorBox, FileNameStandsAboveTheMessageAfterTwoEmptyLines)
{
    // Without a file name the message stands alone, with no empty lines before it.
    EXPECT_EQ(ErrorBoxText("", "Read failed: Not a valid PI1 file."), "Read failed: Not a valid PI1 file.");
    EXPECT_EQ(ErrorBoxText("/tmp/x.bin", "This file has an unknown format."),
              "/tmp/x.bin\n\n\nThis file has an unknown format.");
}

// Returned by value, so each test changes its own copy. Inputs not set here keep their defaults,
// which the first test below shows to mean unpacked, not zoomed and 1 : 1.
InfoInputs StillPicture()
{
    InfoInputs in;
    in.fileNamePart = "pic.pi1";
    in.fullPath = "/home/u/pic.pi1";
    in.fileSize = 32034;
    in.width = 320;
    in.height = 200;
    in.shownUniqueColours = 16;
    in.paletteBits = 9;
    in.numberOfPalettes = 1;
    in.classCode = "PI1";
    return in;
}

TEST(ImageInformation, StillUnpackedPicture)
{
    const auto f = ImageInformationFields(StillPicture());
    EXPECT_EQ(f[0], "pic.pi1");
    EXPECT_EQ(f[1], "/home/u/pic.pi1");
    EXPECT_EQ(f[2], "<none>");
    EXPECT_EQ(f[3], "32,034 bytes");
    EXPECT_EQ(f[4], "1 : 1");
    EXPECT_EQ(f[5], "Low  (320 x 200 x 16)");
    EXPECT_EQ(f[6], "320 x 200");
    EXPECT_EQ(f[7], "16");
    // The number of colours is two to the power of the palette bits: 2^9 = 512.
    EXPECT_EQ(f[8], "512 colours  (9 bits per pixel)");
    EXPECT_EQ(f[9], "1");
    EXPECT_EQ(f[10], "ImgPI1");
}

TEST(ImageInformation, PackedAnimatedRawPaletteZoomed)
{
    InfoInputs in = StillPicture();
    in.packer = 2;
    in.fileSize = 12345;
    in.unpackedSize = 32066;
    in.zoom = 200;
    in.greyscale = true;
    in.paletteBits = 12;
    in.numberOfPalettes = 20;
    in.rangeCount = 2;
    in.animationsOn = false;
    in.classDescription = "Spectrum Compressed";
    // Counted from 0 but shown from 1, so index 1 reads "Palette 2".
    in.rawPaletteIndex = 1;
    // This type shows as a bare "Custom", without the size in brackets that "Low" carries.
    in.resolutionType = 3;
    const auto f = ImageInformationFields(in);
    EXPECT_EQ(f[3], "12,345 bytes  (unpacked: 32,066 bytes)");
    EXPECT_EQ(f[5], "Custom");
    EXPECT_EQ(f[6], "320 x 200  (zoomed to 640 x 400)");
    EXPECT_EQ(f[7], "16  (greyscale)");
    EXPECT_EQ(f[8], "4,096 colours  (12 bits per pixel)");
    EXPECT_EQ(f[9], "20  (animated; 2 colour ranges; stopped)");
    EXPECT_EQ(f[10], "ImgPI1 -- Spectrum Compressed -- Palette 2");
}

TEST(ImageInformation, SingularsAndAspect)
{
    InfoInputs in = StillPicture();
    in.paletteBits = 1;
    in.numberOfPalettes = 15;
    in.rangeCount = 1;
    in.aspectX = in.aspectY = 10;
    // The reduced ratio is an input too and is not worked out from the other one. It is added in
    // brackets only when it differs: 10 : 10 shows (1 : 1), while 1 : 2 is shown once.
    in.reducedAspectX = in.reducedAspectY = 1;
    auto f = ImageInformationFields(in);
    EXPECT_EQ(f[8], "2 colours  (1 bit per pixel)");
    EXPECT_EQ(f[9], "15  (animated; 1 colour range)");
    EXPECT_EQ(f[4], "10 : 10  (1 : 1)");
    in.aspectX = 1;
    in.aspectY = 2;
    in.reducedAspectX = 1;
    in.reducedAspectY = 2;
    EXPECT_EQ(ImageInformationFields(in)[4], "1 : 2");
}

TEST(About, ListsTheBaseClassesThenTheClassTableInOrder)
{
    testsupport::InitClassesOnce();
    const std::vector<std::string> lines = AboutClassLines();
    // Stops the test before the fixed lines are read from a list that is too short. The exact
    // count checked further down does the same for the loop.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Tovrin's Img class 4.07");
    EXPECT_EQ(lines[1], "Tovrin's ImgGeneric class 1.40");
    EXPECT_EQ(lines[2], "");
    const ImgClassTable& table = GetImgClassTable();
    ASSERT_EQ(lines.size(), 3 + table.count);
    for (uint32_t i = 0; i < table.count; ++i) {
        const ImgClassInfo& c = table.entries[i];
        char expected[128];
        // The version packs two numbers: the upper 16 bits stand before the point and the lower 16
        // after it, with at least two digits, so 0x00010005 reads 1.05.
        std::snprintf(expected, sizeof expected, "Tovrin's %s class %u.%02u", c.className, c.version >> 16,
                      c.version & 0xFFFF);
        EXPECT_EQ(lines[3 + i], expected);
    }
    EXPECT_EQ(AboutHeading(), "Quorrel\n" + VersionLine());
}

TEST(ViewerText, VersionLineNamesTheBuild)
{
    // The version the build system gives, the processor and a day such as 26-Dec-2026.
    const std::string line = VersionLine();
    unsigned major = 0, minor = 0, patch = 0, day = 0, year = 0;
    char processor[32] = {}, month[4] = {};
    // All seven conversions must succeed, or the values checked below would only be their starting
    // zeros. The widths 31 and 3 leave room for the closing zero in the two buffers.
    ASSERT_EQ(std::sscanf(line.c_str(), "Version %u.%u.%u (%31[a-z0-9-]) of %2u-%3[A-Za-z]-%4u", &major, &minor,
                          &patch, processor, &day, month, &year),
              7)
        << line;
    EXPECT_GE(day, 1u);
    EXPECT_GE(year, 2020u);
#if defined(__x86_64__)
    EXPECT_NE(line.find("(x86-64)"), std::string::npos);
#endif
    EXPECT_EQ(line.find("1.14"), std::string::npos);
}

}  // namespace
