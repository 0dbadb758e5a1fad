// Art Director pictures: the worked vectors (active palette, ST and STE
// colour, a palette number out of range), recognition by extension and
// size, and the sample files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ColourCycling.h"
#include "app/OpenFlow.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "formats/ExpectedFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using classfixture::Rgb;

struct Patch {
    size_t at;
    Bytes bytes;
};

// A 32512-byte file of zeros with the patches applied.
Bytes ArtFile(const std::vector<Patch>& patches, size_t size = 32512)
{
    Bytes f(size, 0);
    for (const Patch& p : patches)
        for (size_t i = 0; i < p.bytes.size() && p.at + i < f.size(); ++i)
            f[p.at + i] = p.bytes[i];
    return f;
}

// Pixel (0, 0) of colour 1, green in palette 0 and red in palette 2, which is active.
const std::vector<Patch> kBase = {{0, {0x80, 0x00}}, {32002, {0x00, 0x70}}, {32066, {0x07, 0x00}}, {32286, {0x00, 0x02}}};

std::vector<Patch> With(std::vector<Patch> patches, const Patch& extra)
{
    patches.push_back(extra);
    return patches;
}

struct VectorCase {
    const char* name;
    std::vector<Patch> patches;
    Rgb first;  // pixel (0, 0); every other pixel is black
};

class ArtVectors : public testing::TestWithParam<VectorCase> {};

TEST_P(ArtVectors, ShowTheActivePaletteInItsDepth)
{
    OpenedPicture picture;
    const OpenResult result = classfixture::Open(ArtFile(GetParam().patches), "a.art", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "ART");
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    classfixture::ExpectPicture(shown, 320, 200, [&](uint32_t x, uint32_t y) {
        return x == 0 && y == 0 ? GetParam().first : Rgb{0, 0, 0};
    });
}

INSTANTIATE_TEST_SUITE_P(
    Sheet, ArtVectors,
    testing::Values(VectorCase{"ActivePaletteTwo", kBase, {0xFF, 0x00, 0x00}},
                    VectorCase{"ActivePaletteZero", With(kBase, {32286, {0x00, 0x00}}), {0x00, 0xFF, 0x00}},
                    VectorCase{"StePalette", With(kBase, {32066, {0x0F, 0x08}}), {0xFF, 0x00, 0x11}},
                    // A word with the top bits set marks the palette as ST colour:
                    // the nibbles' top bits are then ignored.
                    VectorCase{"GarbageBitsMeanSt", With(With(kBase, {32066, {0x0F, 0x08}}), {32068, {0xF0, 0x00}}),
                               {0xFF, 0x00, 0x00}},
                    // Only the active palette decides the depth.
                    VectorCase{"OtherPaletteIgnored", With(kBase, {32004, {0x08, 0x88}}), {0xFF, 0x00, 0x00}}),
    [](const testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.name); });

TEST(ART, PaletteNumberAboveSevenIsRefused)
{
    const Bytes file = ArtFile(With(kBase, {32286, {0x00, 0x08}}));
    EXPECT_EQ(classfixture::Score(GetImgClassInfoART, file, ".art"), 0);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoART, file, "a.art"), "Not a valid ART file");
}

TEST(ART, OnlyItsSizeAndExtensionAreRecognised)
{
    // Other programs' .art files differ in size; without the extension nothing says Art Director.
    for (size_t size : {32000u, 32032u, 34360u, 36864u, 32511u, 32513u})
        EXPECT_EQ(classfixture::Score(GetImgClassInfoART, ArtFile(kBase, size), ".art"), 0) << size;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoART, ArtFile(kBase), ".art"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoART, ArtFile(kBase), ".ART"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoART, ArtFile(kBase), ".pi1"), 0);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoART, ArtFile(kBase, 32513), "a.art"), "File too large for type ART");
}

struct AnimationCase {
    const char* name;
    Bytes times;                        // display times of palettes 0 to 7
    uint32_t periodMs;                  // 0: the picture stands still
    std::vector<uint32_t> stepsShowing;  // palette shown at (0, 0) after 0, 1, 2 ... steps
};

class ArtAnimation : public testing::TestWithParam<AnimationCase> {};

// Palettes 0 to 3 give colour 1 four different colours; palette 2 is active.
TEST_P(ArtAnimation, PlaysThePalettesAsColourCycling)
{
    const AnimationCase& c = GetParam();
    std::vector<Patch> patches = kBase;
    patches.push_back({32034, {0x00, 0x07}});  // palette 1, colour 1: blue
    patches.push_back({32098, {0x07, 0x77}});  // palette 3, colour 1: white
    patches.push_back({32256, c.times});
    const Rgb colours[4] = {{0, 255, 0}, {0, 0, 255}, {255, 0, 0}, {255, 255, 255}};

    auto read = classfixture::ReadPicture(GetImgClassInfoART, ArtFile(patches), "a.art");
    ASSERT_EQ(read->error, "");
    const ColourRange& first = read->state.ranges[0];
    EXPECT_EQ(first.periodMs, c.periodMs);
    // Still or not, the picture first shows the active palette.
    const testsupport::RgbImage shown = testsupport::DescToRgb(read->desc);
    EXPECT_EQ(classfixture::Pixel(shown, 0, 0), colours[2]);
    EXPECT_EQ(classfixture::Pixel(shown, 1, 0), (Rgb{0, 0, 0}));
    if (c.periodMs == 0) {
        EXPECT_EQ(read->desc.paletteSize, 16u);
        return;
    }

    ColourCycling cycling;
    ColourTable table{};
    SetUpColourCycling(read->desc, read->state, cycling, table);
    EXPECT_EQ(cycling.rangeCount, 16u);
    const uint8_t index = read->desc.indexedPixels[size_t(199) * 320];  // (0, 0), the bottom line first
    for (size_t step = 0; step < c.stepsShowing.size(); ++step) {
        const uint32_t colour = table[index];
        EXPECT_EQ((Rgb{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)}), colours[c.stepsShowing[step]])
            << "step " << step;
        // Colour 0 stays black in every palette.
        EXPECT_EQ(table[read->desc.indexedPixels[size_t(199) * 320 + 1]], 0u) << "step " << step;
        RotateColourRanges(cycling, kFirstTimerId, table);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Timing, ArtAnimation,
    testing::Values(
        AnimationCase{"NoneAnimated", Bytes(8, 0), 0, {}},
        AnimationCase{"OnlyOnePalette", {0, 0, 5, 0, 0, 0, 0, 0}, 0, {}},
        // The active palette takes no part: the picture stands still.
        AnimationCase{"ActiveNotAnimated", {3, 3, 0, 3, 0, 0, 0, 0}, 0, {}},
        AnimationCase{"EqualTimes", {0, 4, 4, 4, 0, 0, 0, 0}, 80, {2, 3, 1, 2, 3}},
        // Palette 0 shows twice as long as palettes 2 and 3: two places in the rotation.
        AnimationCase{"UnequalTimes", {6, 0, 3, 3, 0, 0, 0, 0}, 60, {2, 3, 0, 0, 2, 3}},
        // 7 + 13 places would not fit the colour table: one place each, for the average time.
        AnimationCase{"TooManyPlaces", {7, 0, 13, 0, 0, 0, 0, 0}, 200, {2, 0, 2, 0}}),
    [](const testing::TestParamInfo<AnimationCase>& info) { return std::string(info.param.name); });

TEST(ART, SamplesDecodeExactly) { expectedframes::ExpectSamplesDecodeExactly("ART"); }

}  // namespace
