// Thumbnail sizes with the pixel aspect, sharp enlarging, area-averaged
// reducing, and the picture as first shown.
#include <gtest/gtest.h>

#include "app/Thumbnail.h"

namespace {

struct SizeCase {
    const char* name;
    uint32_t width, height;
    int32_t aspectX, aspectY;
    uint32_t size;
    uint32_t outWidth, outHeight;
};

class ThumbnailSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(ThumbnailSizes, LongestSideIsTheSizeWithTheAspectApplied)
{
    const SizeCase& c = GetParam();
    uint32_t w = 0, h = 0;
    ThumbnailSize(c.width, c.height, c.aspectX, c.aspectY, c.size, &w, &h);
    EXPECT_EQ(w, c.outWidth);
    EXPECT_EQ(h, c.outHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThumbnailSizes,
    testing::Values(SizeCase{"LowResolution", 320, 200, 1, 1, 128, 128, 80},
                    // Medium-resolution pixels are twice as high as wide.
                    SizeCase{"MediumUndoubled", 640, 200, 1, 2, 128, 128, 80},
                    SizeCase{"Portrait", 200, 320, 1, 1, 256, 160, 256},
                    SizeCase{"Enlarged", 16, 8, 1, 1, 256, 256, 128},
                    // A side never shrinks to nothing.
                    SizeCase{"Thin", 10000, 1, 1, 1, 128, 128, 1},
                    SizeCase{"BadAspectCountsAsOne", 320, 200, 0, -3, 128, 128, 80}),
    [](const auto& info) { return std::string(info.param.name); });

RgbPicture Grey(uint32_t width, uint32_t height, std::initializer_list<uint8_t> levels)
{
    RgbPicture p{width, height, {}};
    for (uint8_t v : levels)
        p.rgb.insert(p.rgb.end(), {v, v, v});
    return p;
}

std::vector<uint8_t> Levels(const RgbPicture& p)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < p.rgb.size(); i += 3)
        out.push_back(p.rgb[i]);
    return out;
}

TEST(ScalePicture, EnlargesWithSharpPixels)
{
    const RgbPicture in = Grey(2, 2, {0, 255, 90, 30});
    const RgbPicture out = ScalePicture(in, 4, 4);
    EXPECT_EQ(Levels(out), (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 255, 255,  //
                                                 90, 90, 30, 30, 90, 90, 30, 30}));
    // Three times wider: each source pixel covers exactly three.
    EXPECT_EQ(Levels(ScalePicture(Grey(2, 1, {10, 200}), 6, 1)), (std::vector<uint8_t>{10, 10, 10, 200, 200, 200}));
}

TEST(ScalePicture, ReducesByTheMeanOfTheCoveredArea)
{
    EXPECT_EQ(Levels(ScalePicture(Grey(4, 1, {0, 255, 0, 255}), 2, 1)), (std::vector<uint8_t>{128, 128}));
    // Three pixels into two: each output pixel covers one and a half.
    EXPECT_EQ(Levels(ScalePicture(Grey(3, 1, {0, 90, 180}), 2, 1)), (std::vector<uint8_t>{30, 150}));
    // Both directions at once: the mean of the whole picture.
    EXPECT_EQ(Levels(ScalePicture(Grey(2, 2, {0, 100, 200, 100}), 1, 1)), (std::vector<uint8_t>{100}));
}

TEST(ScalePicture, MixesEnlargingAndReducing)
{
    // Half as wide, twice as high: rows are averaged, lines repeated.
    EXPECT_EQ(Levels(ScalePicture(Grey(2, 1, {0, 200}), 1, 2)), (std::vector<uint8_t>{100, 100}));
}

TEST(ShownPicture, TakesThePaletteColoursTopLineFirst)
{
    // Two lines, bottom first in the published buffer.
    uint8_t indexed[4] = {1, 1, 0, 2};
    uint32_t palette[256] = {0x102030, 0xFF0000, 0x00FF00};
    ImgDesc desc;
    desc.indexedPixels = indexed;
    desc.palette = palette;
    desc.width = 2;
    desc.height = 2;
    const RgbPicture shown = ShownPicture(desc);
    EXPECT_EQ(shown.rgb, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0, 0}));

    uint8_t bgr[6] = {1, 2, 3, 4, 5, 6};
    ImgDesc rgb;
    rgb.rgbPixels = bgr;
    rgb.width = 2;
    rgb.height = 1;
    EXPECT_EQ(ShownPicture(rgb).rgb, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(ShownPicture(ImgDesc{}).width, 0u);
}

// The palette pixels of a line are laid out sixteen at a time where they
// are below 16, one at a time elsewhere: every width around a block, a block
// with a larger value among small ones, and a stride wider than the line.
TEST(ShownPicture, WritesEveryWidthAndEveryValueWithTheHostsStride)
{
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = (i * 0x010203u + 0x405060u) & 0xFFFFFF;
    for (uint32_t width : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 50u, 320u}) {
        for (const bool large : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (large ? " with a large value" : ""));
            const uint32_t height = 3;
            std::vector<uint8_t> indexed(size_t(width) * height);
            for (size_t i = 0; i < indexed.size(); ++i)
                indexed[i] = uint8_t(i * 7 % 16);
            if (large)
                indexed[std::min<size_t>(indexed.size() - 1, 20)] = 200;
            ImgDesc desc;
            desc.indexedPixels = indexed.data();
            desc.palette = palette;
            desc.width = width;
            desc.height = height;
            const size_t stride = size_t(width) * 3 + 5;
            std::vector<uint8_t> rgb(stride * height, 0xAB);
            WriteShownPicture(desc, rgb.data(), stride, 0, height);
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t c = palette[indexed[size_t(height - 1 - y) * width + x]];
                    const uint8_t* at = rgb.data() + y * stride + size_t(x) * 3;
                    ASSERT_EQ(at[0], uint8_t(c >> 16)) << x << "," << y;
                    ASSERT_EQ(at[1], uint8_t(c >> 8)) << x << "," << y;
                    ASSERT_EQ(at[2], uint8_t(c)) << x << "," << y;
                }
                // The bytes between the lines are the host's.
                for (size_t k = size_t(width) * 3; k < stride; ++k)
                    ASSERT_EQ(rgb[y * stride + k], 0xAB) << y;
            }
        }
    }
}

}  // namespace
