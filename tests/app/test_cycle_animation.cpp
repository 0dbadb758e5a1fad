// Colour cycling as frames (each frame the colour table after the ticks so
// far, held until the next tick), and those frames written as an animated
// PNG and read back by an independent reader.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <filesystem>

#include "app/CycleAnimation.h"
#include "app/Thumbnail.h"
#include "png/PngWriter.h"
#include "support/ApngReader.h"
#include "support/TestSupport.h"

namespace {

struct Picture {
    uint32_t palette[256] = {};
    std::vector<uint8_t> pixels;
    ImgDesc desc;
    ImgPaletteState state;
    Picture(uint32_t width, uint32_t height, uint32_t colours)
    {
        for (uint32_t i = 0; i < colours; ++i)
            palette[i] = (i * 16) << 16 | (255 - i * 16) << 8 | (i * 7);
        pixels.resize(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                pixels[size_t(y) * width + x] = uint8_t((x / 2 + y) % colours);
        desc.indexedPixels = pixels.data();
        desc.palette = palette;
        desc.paletteSize = colours;
        desc.maxIndex = colours - 1;
        desc.width = width;
        desc.height = height;
    }
    void Range(int i, uint32_t period, uint8_t low, uint8_t high, int8_t direction)
    {
        state.ranges[i] = {period, low, high, direction};
    }
};

// The work is bounded as well as the frames: the changed rectangles of the
// frames kept (the first frame counts whole) stay within the pixel limit.
TEST(CycleAnimation, StopsBeforeTheChangedRectanglesPassThePixelLimit)
{
    Picture wide(64, 32, 16);  // every colour appears on every line: each tick changes the whole picture
    wide.Range(0, 10, 0, 15, 1);
    const uint64_t whole = 64 * 32;
    CycleAnimation a = BuildCycleAnimation(wide.desc, wide.state, kAnimationMaxMs, kAnimationMaxFrames, 5 * whole);
    EXPECT_TRUE(a.capped);
    EXPECT_EQ(a.frames.size(), 5u);
    EXPECT_EQ(a.durationMs, 50u);
    EXPECT_FALSE(BuildCycleAnimation(wide.desc, wide.state, kAnimationMaxMs, kAnimationMaxFrames, 16 * whole).capped);

    // Only colour 0's pixels change: a corner of 2 x 1 pixels a frame, so the
    // same limit holds far more frames.
    Picture corner(64, 32, 16);
    std::fill(corner.pixels.begin(), corner.pixels.end(), uint8_t(5));
    corner.pixels[0] = corner.pixels[1] = 0;
    corner.palette[1] = 0x123456;
    corner.Range(0, 10, 0, 1, 1);
    corner.Range(1, 7000, 2, 3, 1);  // no pixel shows colours 2 and 3; 14 s in all
    a = BuildCycleAnimation(corner.desc, corner.state, kAnimationMaxMs, kAnimationMaxFrames, whole + 200);
    EXPECT_TRUE(a.capped);
    EXPECT_EQ(a.frames.size(), 101u);
}

// The colours of range low..high after `steps` rotations toward higher
// indexes (direction > 0) or lower ones.
uint32_t Rotated(const uint32_t* palette, uint32_t index, uint32_t low, uint32_t high, int direction, uint64_t steps)
{
    const uint32_t n = high - low + 1;
    const uint32_t k = uint32_t(steps % n);
    const uint32_t from = direction > 0 ? low + (index - low + n - k) % n : low + (index - low + k) % n;
    return palette[from];
}

TEST(CycleAnimation, OneRangeGivesOneFramePerStepOfItsCycle)
{
    Picture p(8, 2, 16);
    p.Range(0, 467, 2, 5, 1);
    const CycleAnimation a = BuildCycleAnimation(p.desc, p.state);
    ASSERT_EQ(a.frames.size(), 4u);
    EXPECT_EQ(a.fullCycleMs, 4u * 467);
    EXPECT_EQ(a.durationMs, 4u * 467);
    EXPECT_FALSE(a.capped);
    for (size_t k = 0; k < a.frames.size(); ++k) {
        EXPECT_EQ(a.frames[k].delayMs, 467u);
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t expected = i >= 2 && i <= 5 ? Rotated(p.palette, i, 2, 5, 1, k) : p.palette[i];
            EXPECT_EQ(a.frames[k].colours[i], expected) << "frame " << k << " index " << i;
        }
    }
}

TEST(CycleAnimation, TwoRangesInterleaveTheirTicksOverTheCommonCycle)
{
    Picture p(8, 2, 16);
    p.Range(0, 100, 0, 3, 1);    // repeats after 400 ms
    p.Range(1, 250, 8, 10, -1);  // repeats after 750 ms
    const CycleAnimation a = BuildCycleAnimation(p.desc, p.state);
    EXPECT_EQ(a.fullCycleMs, 6000u);
    // Ticks at multiples of 100 or 250 below 6000: 60 + 24 - 12 shared.
    ASSERT_EQ(a.frames.size(), 72u);
    uint64_t t = 0;
    for (const CycleFrame& f : a.frames) {
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t expected = p.palette[i];
            if (i <= 3)
                expected = Rotated(p.palette, i, 0, 3, 1, t / 100);
            else if (i >= 8 && i <= 10)
                expected = Rotated(p.palette, i, 8, 10, -1, t / 250);
            ASSERT_EQ(f.colours[i], expected) << "at " << t << " ms, index " << i;
        }
        const uint64_t next = std::min((t / 100 + 1) * 100, (t / 250 + 1) * 250);
        EXPECT_EQ(f.delayMs, next - t) << "at " << t << " ms";
        t += f.delayMs;
    }
    EXPECT_EQ(t, 6000u);
    EXPECT_EQ(a.durationMs, 6000u);
}

TEST(CycleAnimation, StopsAtSixtySecondsOrTwoThousandFrames)
{
    Picture slow(4, 1, 16);
    slow.Range(0, 1000, 0, 15, 1);   // 16 s: within the limit
    slow.Range(1, 3000, 0, 0, 1);    // one colour: a 3 s cycle of no change; together 48 s
    CycleAnimation a = BuildCycleAnimation(slow.desc, slow.state);
    EXPECT_FALSE(a.capped);
    EXPECT_EQ(a.durationMs, 48000u);

    Picture longer(4, 1, 100);
    longer.Range(0, 1000, 0, 99, 1);  // 100 s
    a = BuildCycleAnimation(longer.desc, longer.state);
    EXPECT_TRUE(a.capped);
    EXPECT_EQ(a.frames.size(), 60u);
    EXPECT_EQ(a.durationMs, 60000u);

    Picture busy(4, 1, 32);
    busy.Range(0, 7, 0, 15, 1);    // 112 ms
    busy.Range(1, 11, 16, 30, 1);  // 165 ms: together 18480 ms, about 4080 ticks
    a = BuildCycleAnimation(busy.desc, busy.state);
    EXPECT_TRUE(a.capped);
    ASSERT_EQ(a.frames.size(), 2000u);
    uint64_t sum = 0;
    for (const CycleFrame& f : a.frames)
        sum += f.delayMs;
    EXPECT_EQ(sum, a.durationMs);
    EXPECT_LT(a.durationMs, 18480u);

    Picture still(4, 1, 16);
    EXPECT_TRUE(BuildCycleAnimation(still.desc, still.state).frames.empty());
}

class AnimatedPng : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorrel-apng-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// Writes the animation and checks every frame the reader composes against
// the picture drawn with that frame's colour table.
struct Area {
    uint32_t x, y, width, height;
};

void CheckRoundTrip(Picture& p, const std::filesystem::path& file, uint8_t expectedColourType,
                    const Area* changed = nullptr)
{
    const CycleAnimation a = BuildCycleAnimation(p.desc, p.state);
    ASSERT_FALSE(a.frames.empty());
    std::vector<PngWriter::AnimationFrame> frames;
    for (const CycleFrame& f : a.frames)
        frames.push_back({f.delayMs, f.colours.data()});
    p.desc.fileName = file;
    const Status written = PngWriter(p.desc).WriteAnimation(frames);
    ASSERT_TRUE(written.ok()) << written.text();

    std::string error;
    const auto apng = testsupport::ReadApng(file, &error);
    ASSERT_TRUE(apng) << error;
    EXPECT_TRUE(apng->defaultImageIsFirstFrame);
    EXPECT_EQ(apng->colourType, expectedColourType);
    EXPECT_EQ(apng->plays, 0u);
    ASSERT_EQ(apng->frames.size(), a.frames.size());
    uint64_t total = 0;
    for (size_t k = 0; k < a.frames.size(); ++k) {
        ImgDesc shown = p.desc;
        uint32_t colours[256];
        std::copy(a.frames[k].colours.begin(), a.frames[k].colours.end(), colours);
        shown.palette = colours;
        const RgbPicture expected = ShownPicture(shown);
        const testsupport::ApngFrame& f = apng->frames[k];
        ASSERT_EQ(f.canvas.rgb, expected.rgb) << "frame " << k;
        total += uint64_t(f.delayNum) * 1000 / f.delayDen;
        if (k > 0 && changed) {  // only what changed is stored
            EXPECT_GE(f.x, changed->x) << "frame " << k;
            EXPECT_GE(f.y, changed->y) << "frame " << k;
            EXPECT_LE(f.x + f.width, changed->x + changed->width) << "frame " << k;
            EXPECT_LE(f.y + f.height, changed->y + changed->height) << "frame " << k;
        }
    }
    EXPECT_EQ(total, a.durationMs);

    // A reader without animation support shows the still picture.
    const auto still = testsupport::ReadPngRgb(file, &error);
    ASSERT_TRUE(still) << error;
    EXPECT_EQ(still->rgb, ShownPicture(p.desc).rgb);
}

TEST_F(AnimatedPng, FramesReadBackAsTheColourTablesAfterEachTick)
{
    // Colour 0 around a block of every colour: top line first, the block is
    // columns 10 to 29 of lines 2 and 3.
    Picture p(40, 6, 16);
    std::fill(p.pixels.begin(), p.pixels.end(), 0);
    for (uint32_t y = 2; y < 4; ++y)
        for (uint32_t x = 10; x < 30; ++x)
            p.pixels[size_t(5 - y) * 40 + x] = uint8_t((x + y) % 16);
    p.Range(0, 100, 3, 6, 1);
    p.Range(1, 250, 10, 12, -1);
    const Area block{10, 2, 20, 2};
    CheckRoundTrip(p, dir_ / "cycle.png", 3, &block);
}

TEST_F(AnimatedPng, ThePaletteHoldsTheColoursOfEveryFrame)
{
    // The pixels use indexes 0 to 3 only, but the range brings the colours of
    // entries 4 to 7 into them: the file's palette has all eight (3 bits
    // stored in 4), and an odd width packs the last byte of each line.
    Picture p(9, 3, 8);
    for (uint8_t& px : p.pixels)
        px %= 4;
    p.desc.maxIndex = 7;
    p.Range(0, 50, 0, 7, 1);
    CheckRoundTrip(p, dir_ / "eight.png", 3);
    std::string error;
    EXPECT_EQ(testsupport::ReadApng(dir_ / "eight.png", &error)->depth, 4);
}

TEST_F(AnimatedPng, RefusesAPictureWithoutFramesOrPixels)
{
    Picture p(4, 1, 16);
    p.desc.fileName = dir_ / "none.png";
    const Status written = PngWriter(p.desc).WriteAnimation({});
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.text(), "Not a valid PNG file");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.png"));
}

}  // namespace
