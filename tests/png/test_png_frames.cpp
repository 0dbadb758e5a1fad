// Animated PNG of frames whose pixels change: the changed rectangles, a
// palette image while all frames fit 256 colours and true colour past that,
// the loop count, the limits on frames and pixels, and frames that do not
// fit the first one's size. Read back with the tests' own APNG reader.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "png/FrameRects.h"
#include "png/PngWriter.h"
#include "support/ApngReader.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

// The values of `expected` stand in the order x, y, width, height. `name` becomes part of the
// test's name, so it must be unique within the suite and hold only letters, digits and
// underscores.
struct RectCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> changed;  // pixels (x, y) that differ
    FrameRect expected;
};

class ChangedPixelsRect : public testing::TestWithParam<RectCase> {};

// Compares two pictures that differ only in the listed pixels. The changes are made in a copy, so
// a rectangle that is too large is caught as well as one that is too small.
TEST_P(ChangedPixelsRect, BoundsEveryDifferentPixel)
{
    // Width and height differ, so swapped axes would show up. The cases depend on these values:
    // (5, 4) is the last pixel, and a whole line runs from x = 0 to 5.
    constexpr uint32_t w = 6, h = 5;
    std::vector<uint32_t> before(w * h, 0x123456), after = before;
    // The XOR flips a single bit, turning 0x123456 into 0x133456. A pixel listed twice in a case
    // would flip back and count as unchanged.
    for (auto [x, y] : GetParam().changed)
        after[y * w + x] ^= 0x010000;
    const FrameRect r = ChangedPixels(before, after, w, h);
    EXPECT_EQ(r.x, GetParam().expected.x);
    EXPECT_EQ(r.y, GetParam().expected.y);
    EXPECT_EQ(r.width, GetParam().expected.width);
    EXPECT_EQ(r.height, GetParam().expected.height);
}

// Both edges belong to the rectangle: in TwoCorners x runs from 1 to 4 and y from 0 to 3, so each
// side is 4 long. With no difference the result is still one pixel at the origin, as an APNG frame
// may not have a width or height of zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedPixelsRect,
    testing::Values(RectCase{"NothingChangedGivesOnePixel", {}, {0, 0, 1, 1}},
                    RectCase{"OnePixel", {{3, 2}}, {3, 2, 1, 1}},
                    RectCase{"TwoCorners", {{4, 0}, {1, 3}}, {1, 0, 4, 4}},
                    RectCase{"LastPixel", {{5, 4}}, {5, 4, 1, 1}},
                    RectCase{"WholeLine", {{0, 1}, {5, 1}}, {0, 1, 6, 1}}),
    [](const testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

// A picture whose frames are drawn by `draw(index, pixels)` into its own
// buffers: indexed with a grey palette of 256 levels, or true colour.
struct FramePicture {
    // `desc` keeps raw pointers into this object's own buffers and palette. The object must
    // therefore outlive every use of `desc`, and a copy of it would still point at the pixels of
    // the original.
    FramePicture(uint32_t w, uint32_t h, bool indexed) : trueColour(!indexed)
    {
        desc.width = w;
        desc.height = h;
        // Each index is its own grey level, so index 200 shows as 0xC8C8C8, which the tests below
        // rely on.
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0x010101u * i;
        if (indexed) {
            indexes.resize(size_t(w) * h);
            desc.indexedPixels = indexes.data();
            desc.palette = palette;
            desc.paletteSize = 256;
            desc.maxIndex = 255;
        } else {
            rgb.resize(size_t(w) * h * 3);
            desc.rgbPixels = rgb.data();
        }
    }
    // Colour (0x00RRGGBB; an index for an indexed picture) of pixel (x, y), top line first.
    void Set(uint32_t x, uint32_t y, uint32_t c)
    {
        // Lines are stored bottom first while callers count from the top. In an 8 by 4 picture,
        // pixel (2, 1) lands at (4 - 1 - 1) * 8 + 2 = 18.
        const size_t at = size_t(desc.height - 1 - y) * desc.width + x;
        if (!trueColour) {
            indexes[at] = uint8_t(c);
            return;
        }
        // The bytes go blue, green, red, so the low byte of the colour comes first.
        rgb[at * 3] = uint8_t(c);
        rgb[at * 3 + 1] = uint8_t(c >> 8);
        rgb[at * 3 + 2] = uint8_t(c >> 16);
    }
    // The returned sequence holds `this` and whatever `draw` captured by reference, so the picture
    // and those variables must live until the write is over. Frame delays grow by 10 ms: 10, 20,
    // 30 and so on, which lets a test tell frames apart by their delay.
    PngWriter::FrameSequence Sequence(uint32_t count, std::function<void(uint32_t)> draw)
    {
        PngWriter::FrameSequence s;
        s.count = count;
        s.show = [this, draw](uint32_t index, uint32_t* delayMs) {
            draw(index);
            *delayMs = 10 * (index + 1);
            return Status::Ok();
        };
        return s;
    }
    bool trueColour;
    ImgDesc desc;
    uint32_t palette[256] = {};
    std::vector<uint8_t> indexes, rgb;
};

TEST(PngFrames, LaterFramesStoreTheChangedRectangleOfAPaletteImage)
{
    TempDir dir;
    FramePicture picture(8, 4, true);
    picture.desc.fileName = dir / "frames.png";
    // Frame 0: all colour 0; 1: pixel (2, 1) colour 200; 2: unchanged; 3: (7, 3) too.
    PngWriter::FrameSequence sequence = picture.Sequence(4, [&](uint32_t i) {
        // Every call repaints the whole picture, so a frame depends on its index alone and frame 2
        // comes out identical to frame 1.
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                picture.Set(x, y, 0);
        if (i >= 1)
            picture.Set(2, 1, 200);
        if (i >= 3)
            picture.Set(7, 3, 100);
    });
    sequence.loops = 3;
    PngWriter png(picture.desc);
    PngWriter::FramesWritten written;
    ASSERT_TRUE(png.WriteFrames(sequence, &written).ok());
    EXPECT_EQ(written.frames, 4u);
    // The sum of the four delays, 10 + 20 + 30 + 40.
    EXPECT_EQ(written.durationMs, 100u);
    EXPECT_FALSE(written.capped);

    std::string error;
    const auto apng = testsupport::ReadApng(dir / "frames.png", &error);
    ASSERT_TRUE(apng) << error;
    EXPECT_EQ(apng->colourType, 3);
    // The depth follows the colours used, 0, 100 and 200, and not the 256 entries of the palette:
    // one bit holds two colours, so two bits are needed.
    EXPECT_EQ(apng->depth, 2);  // three colours in all
    EXPECT_EQ(apng->plays, 3u);
    ASSERT_EQ(apng->frames.size(), 4u);
    // Each rectangle is measured against the frame just before. Frame 3 therefore stores only (7,
    // 3), as (2, 1) was already there, and the unchanged frame 2 shrinks to one pixel at the
    // origin.
    const std::vector<std::array<uint32_t, 4>> rects = {{0, 0, 8, 4}, {2, 1, 1, 1}, {0, 0, 1, 1}, {7, 3, 1, 1}};
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const testsupport::ApngFrame& f = apng->frames[k];
        EXPECT_EQ((std::array<uint32_t, 4>{f.x, f.y, f.width, f.height}), rects[k]);
        // An APNG delay is a fraction of a second. Multiplying by 1000 first matters in integer
        // arithmetic: 10 / 1000 on its own would be 0.
        EXPECT_EQ(f.delayNum * 1000 / f.delayDen, 10 * (k + 1));
        // The canvas is the whole picture as shown after the frame, so the pixel set in frame 1
        // must still be there in frames 2 and 3, whose rectangles leave it out.
        EXPECT_EQ(testsupport::RgbAt(f.canvas, 2, 1), k >= 1 ? 0xC8C8C8u : 0u);
        EXPECT_EQ(testsupport::RgbAt(f.canvas, 7, 3), k >= 3 ? 0x646464u : 0u);
        EXPECT_EQ(testsupport::RgbAt(f.canvas, 0, 0), 0u);
    }
}

TEST(PngFrames, MoreThan256ColoursInAllMakeATrueColourImage)
{
    TempDir dir;
    FramePicture picture(32, 16, false);
    picture.desc.fileName = dir / "rgb.png";
    // 200 colours a frame, different in each of two frames: 400 in all.
    const auto colourOf = [](uint32_t i, uint32_t x, uint32_t y) { return (i << 16) | ((y * 32 + x) % 200); };
    // The frame number plus one goes into the top colour byte, so the two frames share no colour.
    // The 512 pixels cover all 200 low values, and each frame alone would still fit a palette;
    // only the total of 400 does not.
    const PngWriter::FrameSequence sequence = picture.Sequence(2, [&](uint32_t i) {
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                picture.Set(x, y, colourOf(i + 1, x, y));
    });
    PngWriter png(picture.desc);
    ASSERT_TRUE(png.WriteFrames(sequence).ok());
    std::string error;
    const auto apng = testsupport::ReadApng(dir / "rgb.png", &error);
    ASSERT_TRUE(apng) << error;
    EXPECT_EQ(apng->colourType, 2);
    ASSERT_EQ(apng->frames.size(), 2u);
    for (uint32_t k = 0; k < 2; ++k)
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                ASSERT_EQ(testsupport::RgbAt(apng->frames[k].canvas, x, y), colourOf(k + 1, x, y)) << k << " " << x << " " << y;
}

// `maxPixels` is a budget for all frames together, not for each one.
struct LimitCase {
    const char* name;
    uint32_t maxFrames;
    uint64_t maxPixels;
    uint32_t frames;  // written
};

class PngFramesLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(PngFramesLimits, StopBeforeTheFrameThatGoesPast)
{
    TempDir dir;
    FramePicture picture(8, 4, true);
    picture.desc.fileName = dir / "limits.png";
    // Every frame changes every pixel: 32 pixels a frame.
    PngWriter::FrameSequence sequence = picture.Sequence(5, [&](uint32_t i) {
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                picture.Set(x, y, i);
    });
    sequence.maxFrames = GetParam().maxFrames;
    sequence.maxPixels = GetParam().maxPixels;
    PngWriter png(picture.desc);
    PngWriter::FramesWritten written;
    ASSERT_TRUE(png.WriteFrames(sequence, &written).ok());
    EXPECT_EQ(written.frames, GetParam().frames);
    // Five frames are offered, so `capped` must be true exactly when fewer than five were written.
    EXPECT_EQ(written.capped, GetParam().frames < 5);
    std::string error;
    const auto apng = testsupport::ReadApng(dir / "limits.png", &error);
    ASSERT_TRUE(apng) << error;
    EXPECT_EQ(apng->frames.size(), GetParam().frames);
}

// A total equal to the limit is still allowed: 96 pixels admit three frames of 32, while 95 stop
// after two, because the third would bring the total to 96.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngFramesLimits,
    testing::Values(LimitCase{"None", UINT32_MAX, UINT64_MAX, 5}, LimitCase{"TwoFrames", 2, UINT64_MAX, 2},
                    LimitCase{"PixelsOfThreeFrames", UINT32_MAX, 3 * 32, 3},
                    LimitCase{"JustUnderThreeFrames", UINT32_MAX, 3 * 32 - 1, 2},
                    // The first frame is always written, whatever it costs.
                    LimitCase{"FirstFrameAlways", UINT32_MAX, 1, 1}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(PngFrames, AFrameOfAnotherSizeFailsAndLeavesNoFile)
{
    TempDir dir;
    FramePicture picture(8, 4, true);
    picture.desc.fileName = dir / "sizes.png";
    // Frames 0 and 1 keep the height of 4, so the mismatch first appears on the third call. Only
    // the description changes; the buffer still holds 8 by 4 pixels, so the smaller height stays
    // inside it.
    const PngWriter::FrameSequence sequence = picture.Sequence(3, [&](uint32_t i) {
        picture.desc.height = i == 2 ? 2 : 4;
    });
    PngWriter png(picture.desc);
    EXPECT_FALSE(png.WriteFrames(sequence).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / "sizes.png"));
}

TEST(PngFrames, AFailingFrameFailsTheWrite)
{
    TempDir dir;
    FramePicture picture(8, 4, true);
    picture.desc.fileName = dir / "broken.png";
    PngWriter::FrameSequence sequence;
    sequence.count = 3;
    // Two good frames come before the failure, so the write has to give up partway through the
    // sequence.
    sequence.show = [](uint32_t index, uint32_t* delayMs) {
        *delayMs = 20;
        return index == 2 ? Status::Format("Damaged frame %u", unsigned(index)) : Status::Ok();
    };
    PngWriter png(picture.desc);
    const Status status = png.WriteFrames(sequence);
    EXPECT_FALSE(status.ok());
    // The callback's own message must reach the caller unchanged.
    EXPECT_EQ(status.text(), "Damaged frame 2");
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.png"));
}

}  // namespace
