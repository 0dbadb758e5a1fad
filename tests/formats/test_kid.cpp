// Fullscreen Construction Kit pictures: the worked files, the hidden words
// behind each line, the palette depth and the refused files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using classfixture::Rgb;

constexpr uint32_t kSize = 63054;

Bytes Patched(std::initializer_list<std::pair<size_t, Bytes>> patches)
{
    Bytes b(kSize, 0);
    for (const auto& [at, bytes] : patches)
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
}

Bytes Tv1(std::initializer_list<std::pair<size_t, Bytes>> more = {})
{
    Bytes b = Patched({{0, {0x4B, 0x44}}, {4, {0x07, 0x00}}, {34, {0x80, 0x00}}, {264, {0x40, 0x00}}});
    for (const auto& [at, bytes] : more)
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
}

testsupport::RgbImage Shown(const Bytes& file)
{
    auto result = classfixture::ReadPicture(GetImgClassInfoKID, file, "screen.kid");
    EXPECT_EQ(result->error, "");
    return result->error.empty() ? testsupport::DescToRgb(result->desc) : testsupport::RgbImage{};
}

TEST(KidWorkedVectors, LinesOf230BytesWithThreeHiddenWords)
{
    const auto expected = [](uint32_t x, uint32_t y) {
        return (x == 0 && y == 0) || (x == 1 && y == 1) ? Rgb{255, 0, 0} : Rgb{0, 0, 0};
    };
    classfixture::ExpectPicture(Shown(Tv1()), 448, 274, expected);
    // The six bytes behind the 28 groups of line 0 are not part of the picture.
    classfixture::ExpectPicture(Shown(Tv1({{258, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}})), 448, 274, expected);

    Bytes other = Tv1();
    other[1] = 0x45;
    Bytes cut = Tv1();
    cut.pop_back();
    Bytes longer = Tv1();
    longer.push_back(0);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoKID, other, "screen.kid"), "Not a valid KID file");
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoKID, cut, "screen.kid"), "File too small for type KID");
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoKID, longer, "screen.kid"), "File too large for type KID");
    for (const Bytes& b : {other, cut, longer})
        EXPECT_EQ(classfixture::Score(GetImgClassInfoKID, b, ".kid"), 0);
}

TEST(KidPixels, TheLastGroupAndTheLastLine)
{
    // Group 27 of line 273, all four planes: pixel 447 of the last line is colour 15.
    const size_t group = 34 + 230 * 273 + 27 * 8;
    const Bytes file = Tv1({{2 + 30, {0x07, 0x77}}, {group, {0, 1, 0, 1, 0, 1, 0, 1}}});
    const auto shown = Shown(file);
    EXPECT_EQ(classfixture::Pixel(shown, 447, 273), (Rgb{255, 255, 255}));
    EXPECT_EQ(classfixture::Pixel(shown, 446, 273), (Rgb{0, 0, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 447, 272), (Rgb{0, 0, 0}));
}

TEST(KidPalette, SteLevelsOnlyWithoutStrayTopBits)
{
    // 0x0F8: green 15, blue level 1 on an STE; as ST words green 7 and blue 0.
    const Bytes ste = Tv1({{4, {0x00, 0xF8}}});
    EXPECT_EQ(classfixture::Pixel(Shown(ste), 0, 0), (Rgb{0, 255, 17}));
    // A word with any of its top four bits set makes the whole palette ST.
    const Bytes st = Tv1({{4, {0x00, 0xF8}}, {6, {0x10, 0x00}}});
    EXPECT_EQ(classfixture::Pixel(Shown(st), 0, 0), (Rgb{0, 255, 0}));
}

TEST(KidRecord, SizeAndIdentifierDecide)
{
    const Bytes file = Tv1();
    EXPECT_EQ(classfixture::Score(GetImgClassInfoKID, file, ".kid"), 1000);
    EXPECT_GT(classfixture::Score(GetImgClassInfoKID, file, ".bin"), 0);
    EXPECT_LT(classfixture::Score(GetImgClassInfoKID, file, ".bin"), 1000);
    // A small data file of the program under the same extension is not a picture.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoKID, Bytes{0x4B, 0x44, 1, 2, 3, 4}, ".kid"), 0);

    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(file, "screen.kid", picture).status, OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "KID");
}

}  // namespace
