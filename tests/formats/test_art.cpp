// Art Director pictures: the worked vectors (active palette, ST and STE
// colour, a palette number out of range), recognition by extension and
// size, and the sample files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoART, ArtFile(kBase, 32513), "a.art"), "Not a valid ART file");
}

TEST(ART, SamplesDecodeExactly) { expectedframes::ExpectSamplesDecodeExactly("ART"); }

}  // namespace
