// Slideshow Sinbad pictures: a low-resolution screen, its palette and the
// slideshow program's tail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using namespace classfixture;
using namespace testsupport;

// Colour runs three pixels wide that move on by one colour per line. For x 50, y 3 this is (16 +
// 3) & 15 = 3. All 16 colours occur, so a wrong plane or palette entry shows.
uint32_t ColourAt(uint32_t x, uint32_t y) { return (x / 3 + y) & 15; }

// Colour i: red level i mod 8, green 7 - (i mod 8), blue 7 for i >= 8.
uint16_t PaletteWord(uint32_t i) { return uint16_t((i & 7) << 8 | (7 - (i & 7)) << 4 | (i >> 3) * 7); }

// 32000 bytes of screen and 16 palette words make 32032 bytes. A larger size adds zeros behind the
// palette; a smaller one cuts into it.
std::vector<uint8_t> SsbFile(size_t size = 32032)
{
    std::vector<uint8_t> file = ScreenMemory(320, 200, 4, ColourAt);
    for (uint32_t i = 0; i < 16; ++i)
        AppendU16(file, PaletteWord(i));
    file.resize(size, 0);
    return file;
}

std::vector<uint8_t> SlideshowFile()
{
    // The 92 zero bytes and 161 groups of 4 bytes bring the file to 32124 + 644 = 32768 bytes, the
    // largest size the class accepts.
    std::vector<uint8_t> file = SsbFile(32032 + 92);
    for (int k = 0; k < 161; ++k)
        file.insert(file.end(), {0x00, 0x06, 0x28, 0xAA});
    return file;
}

TEST(SSB, ShowsTheScreenWithItsPalette)
{
    OpenedPicture picture;
    // The extension is not the class's own, so the file is recognised by its tail.
    const OpenResult result = Open(SlideshowFile(), "picture.dat", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "SSB");
    EXPECT_EQ(picture.desc.resolutionType, 0);
    const RgbImage shown = DescToRgb(picture.desc);
    ASSERT_EQ(shown.width, 320u);
    ASSERT_EQ(shown.height, 200u);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const uint32_t c = ColourAt(x, y);
            // Derives the colour from the index without the palette words. Index 10 has the word
            // 0x0257, so red is level 2, green 5 and blue 7.
            ASSERT_EQ(Pixel(shown, x, y), (Rgb{kStLevels[c & 7], kStLevels[7 - (c & 7)], kStLevels[(c >> 3) * 7]})) << x << "," << y;
        }
}

struct ScoreCase {
    const char* name;
    std::vector<uint8_t> file;
    // The expected scores under the class's own extension and under a foreign one.
    int32_t ownScore, otherScore;
};

// Works on its own copy and writes the high byte first. Both bytes must lie inside the file, so at
// can be at most its size minus 2.
std::vector<uint8_t> WithWord(std::vector<uint8_t> file, size_t at, uint16_t word)
{
    PutU16be(&file[at], word);
    return file;
}

class SSBScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(SSBScore, FollowsSizeExtensionPaletteAndTail)
{
    EXPECT_EQ(Score(GetImgClassInfoSSB, GetParam().file, ".Ssb"), GetParam().ownScore);
    EXPECT_EQ(Score(GetImgClassInfoSSB, GetParam().file, ".dat"), GetParam().otherScore);
}

// A file of exactly 32032 bytes passes with any palette. With a tail, a palette word such as
// 0x1000, whose top four bits are not zero, rules it out. The repeated tail gives 1000 under
// either extension, but changing its last word at 32766 drops the file to the scores of any other
// tail.
INSTANTIATE_TEST_SUITE_P(
    Cases, SSBScore,
    testing::Values(ScoreCase{"Plain", SsbFile(), 1000, 3},
                    ScoreCase{"PlainWithAnyPalette", WithWord(SsbFile(), 32004, 0x1000), 1000, 3},
                    ScoreCase{"Tail", SsbFile(32500), 4, 1},
                    ScoreCase{"TailBadPalette", WithWord(SsbFile(32500), 32030, 0x1000), 0, 0},
                    ScoreCase{"SlideshowTail", SlideshowFile(), 1000, 1000},
                    ScoreCase{"SlideshowTailChanged", WithWord(SlideshowFile(), 32766, 0x28AB), 4, 1},
                    ScoreCase{"ZeroTail", SsbFile(32768), 4, 1},
                    ScoreCase{"TooLong", SsbFile(32769), 0, 0},
                    ScoreCase{"TooShort", SsbFile(32031), 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(SSB, DetectionWantsTheWholeFileBehindThePalette)
{
    // The last argument states the file size apart from the data handed over. One byte that is
    // stated but not there is enough for a score of 0.
    EXPECT_EQ(Score(GetImgClassInfoSSB, SsbFile(32500), ".ssb", 32501), 0);
    EXPECT_EQ(Score(GetImgClassInfoSSB, SsbFile(32032), ".ssb", 32032), 1000);
}

TEST(SSB, ReadChecksTheLoadedData)
{
    // Reading applies the palette check again: 0xF000 in the first palette word fails even though
    // the extension is right.
    EXPECT_EQ(ReadError(GetImgClassInfoSSB, WithWord(SsbFile(32500), 32000, 0xF000), "a.ssb"),
              "Not a valid SSB file");
    EXPECT_EQ(ReadError(GetImgClassInfoSSB, SsbFile(32769), "a.ssb"), "File too large for type SSB");
    EXPECT_EQ(ReadError(GetImgClassInfoSSB, SsbFile(32031), "a.ssb"), "File too small for type SSB");
}

// An assembler source of 32,032 to 32,768 bytes fills a screen and a
// palette as well as a picture does.
std::vector<uint8_t> AssemblerText(size_t size)
{
    const std::string line = "loop:\tmove.l\t(a0)+,d0\t; next longword\r\n\tdbra\td7,loop\r\n";
    std::vector<uint8_t> file;
    while (file.size() < size)
        file.insert(file.end(), line.begin(), line.end());
    file.resize(size);
    // Palette words that pass: text bytes below 0x10 at every other byte.
    for (size_t at = 32000; at < 32032; at += 2)
        PutU16be(&file[at], 0x0020);
    return file;
}

TEST(SSB, TextIsNotAPictureUnderAnotherExtension)
{
    for (size_t size : {size_t(32032), size_t(32500)}) {
        const auto text = AssemblerText(size);
        EXPECT_EQ(Score(GetImgClassInfoSSB, text, ".pi1"), 0) << size;
        EXPECT_EQ(Score(GetImgClassInfoSSB, text, ".dat"), 0) << size;
        EXPECT_GT(Score(GetImgClassInfoSSB, text, ".ssb"), 0) << size << ": its own extension still decides";
        OpenedPicture picture;
        const OpenResult result = Open(text, "SOURCE.PI1", picture);
        // Another class may open the text, or none; both are fine. The status is tested first
        // because the class code matters only after a successful open.
        EXPECT_FALSE(result.status == OpenStatus::Ok && std::string(picture.classCode) == "SSB") << size;
    }
}

// A DEGAS-sized file under a DEGAS extension belongs to the DEGAS class, even
// when that class cannot read it.
TEST(SSB, NeverClaimsADegasSizedDegasFile)
{
    for (size_t size : {size_t(32034), size_t(32062), size_t(32070), size_t(32130)}) {
        // The score for .dat shows that the file would otherwise be accepted, so the zeros come
        // from the DEGAS extension together with the size. At 32131 bytes, one above the largest
        // size here, .pi1 no longer rules it out.
        const auto file = WithWord(SsbFile(size), 0, 0x0100);
        EXPECT_EQ(Score(GetImgClassInfoSSB, file, ".pi1"), 0) << size;
        EXPECT_EQ(Score(GetImgClassInfoSSB, file, ".PI2"), 0) << size;
        EXPECT_EQ(Score(GetImgClassInfoSSB, file, ".dat"), 1) << size;
    }
    EXPECT_EQ(Score(GetImgClassInfoSSB, SsbFile(32131), ".pi1"), 1);
}

TEST(SSB, NearSizedDegasFileOpensAsDegas)
{
    // A plain DEGAS file has 2 + 32 + 32000 = 32034 bytes, so this one is 36 bytes longer and must
    // still go to the DEGAS class.
    std::vector<uint8_t> file = SsbFile(32070);
    PutU16be(&file[0], 0);  // a DEGAS resolution word
    OpenedPicture picture;
    const OpenResult result = Open(file, "elite.pi1", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "PI1");
}

}  // namespace
