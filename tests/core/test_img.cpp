// Base services of Img: failure reporting, pixel buffers, line order and
// publication into ImgDesc.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Img.h"

namespace {

// A bare picture object whose fields the tests set directly.
class TestImg : public Img {
public:
    // The name fills the %s of error texts and is the code that GetTypeInfo reports, so the tests
    // below expect "TST" in both places.
    TestImg() { typeName = "TST"; }
};

TEST(ImgBase, UnimplementedSlotsFailWithTheirTexts)
{
    TestImg img;
    ImgDesc desc;
    // The class does not override Read, so this call reaches the base version, which fails with a
    // fixed text.
    EXPECT_FALSE((img.Read(&desc)).ok());
    EXPECT_EQ(img.errorText, "This instance of Read() is not implemented");
}

TEST(ImgBase, FailFormatsReleasesDataAndIsRepeatable)
{
    TestImg img;
    img.fileName = "/some/where.pi1";
    // Data and a cursor into it are set up first, so that the null checks after Fail show a real
    // release.
    img.fileData = AllocateBytes(100);
    img.cursor = img.fileData.get();
    EXPECT_FALSE((img.Fail("Not a valid %s file", img.typeName)).ok());
    EXPECT_EQ(img.errorText, "Not a valid TST file");
    EXPECT_EQ(img.errorFile, std::filesystem::path("/some/where.pi1"));
    EXPECT_EQ(img.fileData, nullptr);
    EXPECT_EQ(img.file, nullptr);
    // By now nothing is left to release. The second call must cope with that, and its text
    // replaces the first one instead of being added to it.
    EXPECT_FALSE((img.Fail("again %d", 2)).ok());
    EXPECT_EQ(img.errorText, "again 2");
}

TEST(ImgBase, FailCutsTheTextAt4095Characters)
{
    TestImg img;
    // This is 905 characters over the limit. An overlong text is shortened, and the failure is
    // still recorded.
    const std::string longText(5000, 'x');
    (void)img.Fail("%s", longText.c_str());
    EXPECT_EQ(img.errorText.size(), 4095u);
}

TEST(ImgBase, CheckDimensionsNamesTheZeroSide)
{
    TestImg img;
    // One side is zero at a time, so each text can be tied to its side. The last step takes 3 by
    // 1, which shows that 1 is enough.
    img.width = 0;
    img.height = 5;
    EXPECT_FALSE((img.CheckDimensions()).ok());
    EXPECT_EQ(img.errorText, "Image has width 0");
    img.width = 3;
    img.height = 0;
    EXPECT_FALSE((img.CheckDimensions()).ok());
    EXPECT_EQ(img.errorText, "Image has height 0");
    img.height = 1;
    EXPECT_TRUE((img.CheckDimensions()).ok());
}

TEST(ImgBase, AllocatePixelsChoosesTheBufferByBitsPerPixel)
{
    TestImg img;
    img.bitsPerPixel = 8;
    ASSERT_TRUE(img.AllocatePixels(10).ok());
    EXPECT_NE(img.indexedPixels, nullptr);
    EXPECT_EQ(img.rgbPixels, nullptr);
    // The same object is used again, so from here on only rgbPixels is checked. The indexed buffer
    // of the first call says nothing about the second.
    img.bitsPerPixel = 24;
    ASSERT_TRUE(img.AllocatePixels(10).ok());
    EXPECT_NE(img.rgbPixels, nullptr);
}

// Each letter is one pixel and the width is 2, so a text holds height * 2 letters: "abcd" at
// height 2 is the lines "ab" and "cd".
struct FlipCase {
    uint32_t height;
    std::string before, after;
};

class FlipVerticalTest : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlipVerticalTest, ReversesTheLinesOfBothBuffers)
{
    const FlipCase& c = GetParam();
    TestImg img;
    img.width = 2;
    img.height = c.height;
    img.indexedPixels = AllocateBytes(c.before.size());
    std::memcpy(img.indexedPixels.get(), c.before.data(), c.before.size());
    // Each index is repeated in the three colour bytes of its pixel, so one expected text serves
    // both buffers.
    img.rgbPixels = AllocateBytes(c.before.size() * 3);
    for (size_t i = 0; i < c.before.size(); ++i)
        for (int k = 0; k < 3; ++k)
            img.rgbPixels[i * 3 + k] = uint8_t(c.before[i]);
    // A mask of -1 has all bits set and so selects both buffers.
    ASSERT_TRUE((img.FlipVertical(-1)).ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(img.indexedPixels.get()), c.after.size()), c.after);
    // The middle byte stands for the whole pixel, because its three bytes were filled alike.
    for (size_t i = 0; i < c.after.size(); ++i)
        EXPECT_EQ(img.rgbPixels[i * 3 + 1], uint8_t(c.after[i]));
    // The line buffer used for swapping must not outlive the call.
    EXPECT_EQ(img.rowScratch, nullptr);
}

// Height 1 has nothing to swap. With the odd height 3 the middle line stays in place: ab, cd, ef
// becomes ef, cd, ab. Height 4 needs two swaps.
INSTANTIATE_TEST_SUITE_P(Heights, FlipVerticalTest,
                         ::testing::Values(FlipCase{1, "ab", "ab"}, FlipCase{2, "abcd", "cdab"},
                                           FlipCase{3, "abcdef", "efcdab"}, FlipCase{4, "abcdefgh", "ghefcdab"}));

TEST(ImgBase, FlipVerticalHonoursTheMask)
{
    TestImg img;
    img.width = 1;
    img.height = 2;
    img.indexedPixels = AllocateBytes(2);
    img.indexedPixels[0] = 1;
    img.indexedPixels[1] = 2;
    img.rgbPixels = AllocateBytes(6);
    // At width 1 a colour line is three bytes long: 0, 1, 2 above 3, 4, 5. After the flip the
    // first byte must therefore be 3.
    for (int i = 0; i < 6; ++i)
        img.rgbPixels[i] = uint8_t(i);
    // Bit value 2 selects the colour buffer alone, so the indices keep their order.
    ASSERT_TRUE((img.FlipVertical(2)).ok());
    EXPECT_EQ(img.indexedPixels[0], 1);
    EXPECT_EQ(img.rgbPixels[0], 3);
}

TEST(ImgBase, ResetDescKeepsOnlyTheNameAndPaletteState)
{
    TestImg img;
    ImgPaletteState state;
    ImgDesc desc;
    desc.fileName = "a.pi1";
    desc.paletteState = &state;
    // These stand for values left by an earlier picture. All three must go, but the aspect returns
    // to 1:1 and not to zero.
    desc.width = 7;
    desc.aspectX = 5;
    desc.greyscale = 1;
    img.ResetDesc(&desc);
    EXPECT_EQ(desc.fileName, std::filesystem::path("a.pi1"));
    EXPECT_EQ(desc.paletteState, &state);
    EXPECT_EQ(desc.width, 0u);
    EXPECT_EQ(desc.greyscale, 0u);
    EXPECT_EQ(desc.aspectX, 1);
    EXPECT_EQ(desc.aspectY, 1);
    // The reset also hands the name and the palette state to the picture object. Read works from
    // those members, so the reset has to come before it.
    EXPECT_EQ(img.paletteState, &state);
    EXPECT_EQ(img.fileName, std::filesystem::path("a.pi1"));
}

struct AspectCase {
    uint32_t x, y;
    int32_t rx, ry;
};

class PublishAspectTest : public ::testing::TestWithParam<AspectCase> {};

TEST_P(PublishAspectTest, ReducesTheAspectRatio)
{
    const AspectCase& c = GetParam();
    TestImg img;
    img.aspectX = c.x;
    img.aspectY = c.y;
    ImgDesc desc;
    img.Publish(&desc, nullptr);
    // The ratio is published twice: as the picture gave it, and divided by its greatest common
    // divisor.
    EXPECT_EQ(desc.aspectX, int32_t(c.x));
    EXPECT_EQ(desc.aspectY, int32_t(c.y));
    EXPECT_EQ(desc.reducedAspectX, c.rx);
    EXPECT_EQ(desc.reducedAspectY, c.ry);
}

// 6:9 has the divisor 3 and gives 2:3. For 0:3 the divisor is also 3, giving 0:1. For 0:0 the
// divisor is 0, so the division must be left out and the pair stays 0:0.
INSTANTIATE_TEST_SUITE_P(Ratios, PublishAspectTest,
                         ::testing::Values(AspectCase{2, 4, 1, 2}, AspectCase{1, 1, 1, 1}, AspectCase{6, 9, 2, 3},
                                           AspectCase{5, 7, 5, 7}, AspectCase{0, 0, 0, 0},
                                           AspectCase{0, 3, 0, 1}));

TEST(ImgBase, PublishCopiesThePictureAndItsPalette)
{
    TestImg img;
    img.width = 2;
    img.height = 1;
    img.fileSize = 1234;
    img.resolutionType = 0;
    img.indexedPixels = AllocateBytes(2);
    img.hasPalette = 1;
    img.filePaletteSize = 16;
    img.palette[0] = 0x00102030;
    ImgDesc desc;
    // A stale value shows that Publish writes maxIndex itself.
    desc.maxIndex = 9;
    img.Publish(&desc, "Sub  ");
    EXPECT_EQ(desc.fileSize, 1234u);
    EXPECT_EQ(desc.width, 2u);
    EXPECT_EQ(desc.height, 1u);
    // The descriptor receives pointers to the object's own palette and pixels, not copies. They
    // are valid only as long as the object lives and keeps those buffers.
    EXPECT_EQ(desc.palette, img.palette);
    EXPECT_EQ(desc.paletteSize, 16u);
    EXPECT_EQ(desc.indexedPixels, img.indexedPixels.get());
    EXPECT_EQ(desc.rgbPixels, nullptr);
    EXPECT_EQ(desc.maxIndex, 0u);
    EXPECT_EQ(desc.greyscale, 0u);
    EXPECT_EQ(desc.resolutionType, 0);
    EXPECT_STREQ(img.description, "Sub");
}

TEST(ImgBase, PublishWithoutPaletteClearsThePaletteSizes)
{
    TestImg img;
    img.width = img.height = 1;
    // A size without hasPalette, which starts at 0, does not count. Publish clears it in the
    // object as well as in the descriptor.
    img.filePaletteSize = 16;
    img.rgbPixels = AllocateBytes(3);
    img.rgbPixels[0] = img.rgbPixels[1] = img.rgbPixels[2] = 0x80;
    ImgDesc desc;
    img.Publish(&desc, nullptr);
    EXPECT_EQ(desc.palette, nullptr);
    EXPECT_EQ(desc.paletteSize, 0u);
    EXPECT_EQ(img.filePaletteSize, 0u);
    EXPECT_EQ(desc.greyscale, 1u) << "all-grey true-colour pixels";
    img.rgbPixels[0] = 0x81;  // blue differs from red
    // The flag is worked out anew at each call, so changed pixels need another Publish.
    img.Publish(&desc, nullptr);
    EXPECT_EQ(desc.greyscale, 0u);
}

TEST(ImgBase, PublishGreyscaleFollowsThePalette)
{
    TestImg img;
    img.width = img.height = 1;
    img.indexedPixels = AllocateBytes(1);
    img.hasPalette = 1;
    img.filePaletteSize = 2;
    img.palette[0] = 0x00000000;
    img.palette[1] = 0x00777777;
    img.palette[2] = 0x00FF0000;  // beyond the palette size: not looked at
    ImgDesc desc;
    img.Publish(&desc, nullptr);
    EXPECT_EQ(desc.greyscale, 1u);
    // The lowest byte is now 0x78 against 0x77 in the other two. A difference of one step is
    // enough to make the palette coloured.
    img.palette[1] = 0x00777778;
    img.Publish(&desc, nullptr);
    EXPECT_EQ(desc.greyscale, 0u);
    img.filePaletteSize = 0;  // an empty palette is not greyscale
    img.Publish(&desc, nullptr);
    EXPECT_EQ(desc.greyscale, 0u);
}

TEST(ImgBase, SetDescriptionCutsTrailingBlanks)
{
    TestImg img;
    img.SetDescription("Spectrum Compressed   ");
    EXPECT_STREQ(img.description, "Spectrum Compressed");
    const char* sub = nullptr;
    // Null may be passed for each result the caller does not want.
    img.GetTypeInfo(nullptr, nullptr, &sub);
    EXPECT_STREQ(sub, "Spectrum Compressed");
    img.SetDescription("    ");
    EXPECT_STREQ(img.description, "");
    uint8_t bits = 0;
    const char* code = nullptr;
    img.GetTypeInfo(&bits, &code, &sub);
    // An empty description is reported as null, not as an empty string, so callers must test the
    // pointer before using it.
    EXPECT_EQ(sub, nullptr);
    EXPECT_STREQ(code, "TST");
    EXPECT_EQ(bits, 9);
    img.SetDescription(nullptr);  // null leaves it alone
    EXPECT_STREQ(img.description, "");
    img.SetDescription("A description far longer than thirty-one characters");
    // The text is cut to 31 characters and still ends with a zero, as strlen relies on it.
    EXPECT_EQ(std::strlen(img.description), 31u);
}

TEST(ImgBase, ConstructorStartValues)
{
    TestImg img;
    EXPECT_EQ(img.aspectX, 1u);
    EXPECT_EQ(img.aspectY, 1u);
    EXPECT_EQ(img.paletteBits, 9);
    EXPECT_EQ(img.resolutionType, 3);
    EXPECT_EQ(img.hasPalette, 0);
    EXPECT_TRUE(img.errorText.empty());
}

TEST(Gcd, Euclid)
{
    // The divisor of two zeros is 0, so a caller that divides by the result must check it first.
    EXPECT_EQ(Gcd(0, 0), 0u);
    EXPECT_EQ(Gcd(12, 18), 6u);
    EXPECT_EQ(Gcd(7, 0), 7u);
    EXPECT_EQ(Gcd(0, 7), 7u);
    // The steps are 17 mod 5 = 2, 5 mod 2 = 1 and 2 mod 1 = 0, which leaves 1.
    EXPECT_EQ(Gcd(17, 5), 1u);
}

TEST(IsGreyscale, ChecksEveryElementAndReportsTheRange)
{
    // Three elements of four bytes; the colour bytes are at offsets 2, 1 and 0, and the fourth is
    // not compared. The highest value is in the middle, so the range cannot be taken from the
    // first and last elements.
    const uint8_t grey[] = {5, 5, 5, 0, 9, 9, 9, 0, 7, 7, 7, 0};
    uint8_t lo = 0, hi = 0;
    EXPECT_EQ(IsGreyscale(grey, 3, 2, 1, 0, 4, &lo, &hi), 1);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 9);
    // No elements means not grey, in line with the empty palette in the Publish test.
    EXPECT_EQ(IsGreyscale(grey, 0, 2, 1, 0, 4, &lo, &hi), 0);
    EXPECT_EQ(IsGreyscale(grey, 3, 4, 1, 0, 4, &lo, &hi), 0) << "offset not below the stride";
    // The first element is grey and the second has 8 between two 9s, so the check must go past the
    // first.
    const uint8_t colour[] = {5, 5, 5, 0, 9, 8, 9, 0};
    EXPECT_EQ(IsGreyscale(colour, 2, 2, 1, 0, 4, &lo, &hi), 0);
}

TEST(GetExtension, TakesTheLastDotOfTheLastComponent)
{
    // The dot in the folder name a.b must not count, and the letter case of the extension is kept.
    EXPECT_EQ(GetExtension("/a.b/c/picture.PI1"), ".PI1");
    EXPECT_EQ(GetExtension("/a.b/c/noext"), "");
    EXPECT_EQ(GetExtension("archive.tar.gz"), ".gz");
    char out[256];
    // The extension is 301 characters long with its dot. It is cut to 255 so that the closing zero
    // still fits into the array of 256.
    GetExtension(std::filesystem::path("x/" + std::string(300, 'a') + "." + std::string(300, 'b')), out);
    EXPECT_EQ(std::strlen(out), 255u);
    EXPECT_EQ(out[0], '.');
}

}  // namespace
