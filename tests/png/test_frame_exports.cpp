// The animation exports. GIF: the LZW code stream against giflib's decoder,
// the delays in hundredths, and animations read back through giflib frame by
// frame (pixels, rectangles, transparency, delays, loop count), the colour
// limit. Animated PNG: the dispose and blend operations each frame chooses,
// composed by the tests' reader into exactly the frames shown.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <vector>

#include "core/AtomicFile.h"
#include "png/GifWriter.h"
#include "png/Lzw.h"
#include "png/PngWriter.h"
#include "support/ApngReader.h"
#include "support/GifReader.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

struct LzwCase {
    const char* name;
    uint32_t minCodeSize;
    std::function<std::vector<uint8_t>()> make;
};

std::vector<uint8_t> Noise(size_t n, uint32_t symbols, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t((seed >> 16) % symbols);
    }
    return v;
}

class LzwRoundTrip : public testing::TestWithParam<LzwCase> {};

TEST_P(LzwRoundTrip, GiflibDecodesTheSameIndexes)
{
    const std::vector<uint8_t> input = GetParam().make();
    std::vector<uint8_t> codes;
    LzwEncode(input, GetParam().minCodeSize, codes);
    std::string error;
    const auto decoded = testsupport::DecodeGifCodes(GetParam().minCodeSize, codes, uint32_t(input.size()), &error);
    ASSERT_TRUE(decoded) << error;
    ASSERT_EQ(decoded->size(), input.size());
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ((*decoded)[i], input[i]) << "at " << i;
}

// Lengths around the widths: a run of n equal indexes takes about sqrt(2n)
// codes, noise over 256 symbols one code a byte or so, which fills the
// 4096-code table (the clear code) every few thousand bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LzwRoundTrip,
    testing::Values(
        LzwCase{"OneIndex", 2, [] { return std::vector<uint8_t>{3}; }},
        LzwCase{"TwoIndexes", 2, [] { return std::vector<uint8_t>{1, 2}; }},
        LzwCase{"FourSymbolsGrowToThreeBits", 2, [] { return Noise(6, 4, 1); }},
        LzwCase{"FourSymbolsGrowPastFourBits", 2, [] { return Noise(40, 4, 2); }},
        LzwCase{"FourSymbolsFillTheTable", 2, [] { return Noise(60000, 4, 3); }},
        LzwCase{"LongRun", 4, [] { return std::vector<uint8_t>(65000, 7); }},
        LzwCase{"RunOfTheNewestCode", 8, [] { return std::vector<uint8_t>(10, 0); }},
        LzwCase{"ByteNoiseOneTable", 8, [] { return Noise(3000, 256, 4); }},
        LzwCase{"ByteNoiseSeveralTables", 8, [] { return Noise(50000, 256, 5); }},
        LzwCase{"SixteenColoursPicture", 4,
                [] {
                    std::vector<uint8_t> v;
                    for (uint32_t y = 0; y < 200; ++y)
                        for (uint32_t x = 0; x < 320; ++x)
                            v.push_back(uint8_t((x / 20 + y / 25 + (x * y) % 3) & 15));
                    return v;
                }},
        LzwCase{"EveryTableWidth", 7, [] { return Noise(4096 * 3 + 17, 128, 6); }}),
    [](const testing::TestParamInfo<LzwCase>& info) { return std::string(info.param.name); });

struct DelayCase {
    const char* name;
    std::vector<uint32_t> ms, cs;
};

class GifDelays : public testing::TestWithParam<DelayCase> {};

TEST_P(GifDelays, CarryTheRoundingError)
{
    EXPECT_EQ(CentisecondDelays(GetParam().ms), GetParam().cs);
}

INSTANTIATE_TEST_SUITE_P(Cases, GifDelays,
                         testing::Values(DelayCase{"Exact", {20, 100, 1000}, {2, 10, 100}},
                                         DelayCase{"HalvesAlternate", {15, 15, 15, 15}, {2, 1, 2, 1}},
                                         DelayCase{"ThirdsKeepTheTotal", {33, 33, 34}, {3, 4, 3}},
                                         DelayCase{"TooShortFramesGetNone", {4, 4, 4}, {0, 1, 0}},
                                         DelayCase{"CutAtTheLargestDelay", {700000}, {65535}}),
                         [](const testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

// A picture of w x h pixels whose frames `draw` paints: true colour, or
// indexes through a palette the frame may change (colour cycling).
class GifPicture {
public:
    GifPicture(uint32_t w, uint32_t h, bool indexed)
    {
        desc.width = w;
        desc.height = h;
        if (indexed) {
            indexes.assign(size_t(w) * h, 0);
            desc.indexedPixels = indexes.data();
            desc.palette = palette.data();
        } else {
            rgb.assign(size_t(w) * h * 3, 0);
            desc.rgbPixels = rgb.data();
        }
    }
    // Pixel (x, y), top line first: an index, or 0x00RRGGBB.
    void Set(uint32_t x, uint32_t y, uint32_t v)
    {
        const size_t at = size_t(desc.height - 1 - y) * desc.width + x;
        if (desc.indexedPixels) {
            indexes[at] = uint8_t(v);
        } else {
            rgb[at * 3] = uint8_t(v);
            rgb[at * 3 + 1] = uint8_t(v >> 8);
            rgb[at * 3 + 2] = uint8_t(v >> 16);
        }
    }
    uint32_t ColourAt(uint32_t x, uint32_t y) const
    {
        const size_t at = size_t(desc.height - 1 - y) * desc.width + x;
        if (desc.indexedPixels)
            return palette[indexes[at]];
        return uint32_t(rgb[at * 3 + 2]) << 16 | uint32_t(rgb[at * 3 + 1]) << 8 | rgb[at * 3];
    }
    // The frames drawn by `draw(i)` with `delays`; the colours each frame
    // showed are kept for the comparison.
    PngWriter::FrameSequence Sequence(const std::vector<uint32_t>& delays, uint32_t loops,
                                      const std::function<void(uint32_t)>& draw)
    {
        PngWriter::FrameSequence s;
        s.count = uint32_t(delays.size());
        s.loops = loops;
        shown.assign(delays.size(), {});
        s.show = [this, delays, draw](uint32_t i, uint32_t* delayMs) {
            draw(i);
            *delayMs = delays[i];
            auto& frame = shown[i];
            frame.clear();
            for (uint32_t y = 0; y < desc.height; ++y)
                for (uint32_t x = 0; x < desc.width; ++x)
                    frame.push_back(ColourAt(x, y));
            return Status::Ok();
        };
        return s;
    }
    // Writes them as a GIF file.
    Status Write(const std::filesystem::path& path, const std::vector<uint32_t>& delays, uint32_t loops,
                 const std::function<void(uint32_t)>& draw, PngWriter::FramesWritten* written = nullptr)
    {
        const PngWriter::FrameSequence s = Sequence(delays, loops, draw);
        AtomicFile file;
        if (!file.Create(path))
            return Status::Failure("create");
        GifWriter gif(desc);
        TRY(gif.WriteFramesTo(s, file, written));
        return file.Commit(true) ? Status::Ok() : Status::Failure("commit");
    }
    void ExpectCanvas(const testsupport::RgbImage& canvas, uint32_t frame) const
    {
        for (uint32_t y = 0; y < desc.height; ++y)
            for (uint32_t x = 0; x < desc.width; ++x)
                ASSERT_EQ(testsupport::RgbAt(canvas, x, y), shown[frame][size_t(y) * desc.width + x])
                    << "frame " << frame << " at " << x << ", " << y;
    }
    void ExpectCanvas(const testsupport::GifFrame& f, uint32_t frame) const { ExpectCanvas(f.canvas, frame); }

    ImgDesc desc;
    std::array<uint32_t, 256> palette{};
    std::vector<uint8_t> indexes, rgb;
    std::vector<std::vector<uint32_t>> shown;
};

TEST(GifFrames, ChangedRectanglesComposeEveryFrame)
{
    TempDir dir;
    GifPicture picture(40, 30, false);
    // A background of three colours; a square that moves right, and from
    // frame 2 a line that stays: later frames change part of the picture only.
    const auto draw = [&](uint32_t i) {
        for (uint32_t y = 0; y < 30; ++y)
            for (uint32_t x = 0; x < 40; ++x)
                picture.Set(x, y, (x / 8 + y / 8) % 3 == 0 ? 0x102030 : (x + y) % 3 == 1 ? 0xFFFFFF : 0x808000);
        for (uint32_t y = 10; y < 16; ++y)
            for (uint32_t x = 4 * i; x < 4 * i + 6; ++x)
                picture.Set(x, y, 0xFF0000);
        if (i >= 2)
            for (uint32_t x = 6; x < 12; ++x)
                picture.Set(x, 25, 0x0000FF);
    };
    PngWriter::FramesWritten written;
    ASSERT_TRUE(picture.Write(dir / "a.gif", {100, 200, 150, 50}, 0, draw, &written).ok());
    EXPECT_EQ(written.frames, 4u);
    EXPECT_EQ(written.durationMs, 500u);
    std::string error;
    const auto gif = testsupport::ReadGif(dir / "a.gif", &error);
    ASSERT_TRUE(gif) << error;
    EXPECT_EQ(gif->width, 40u);
    EXPECT_EQ(gif->height, 30u);
    EXPECT_EQ(gif->colours, 8u);  // five colours and a free entry
    EXPECT_EQ(gif->loops, 0);
    ASSERT_EQ(gif->frames.size(), 4u);
    const std::vector<uint32_t> cs = {10, 20, 15, 5};
    const std::vector<std::array<uint32_t, 4>> rects = {{0, 0, 40, 30}, {0, 10, 10, 6}, {4, 10, 10, 16},
                                                         {8, 10, 10, 6}};
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const testsupport::GifFrame& f = gif->frames[k];
        EXPECT_EQ(f.delayCs, cs[k]);
        EXPECT_EQ(f.disposal, 1);
        EXPECT_EQ((std::array<uint32_t, 4>{f.x, f.y, f.width, f.height}), rects[k]);
        picture.ExpectCanvas(f, k);
    }
}

TEST(GifFrames, UnchangedPixelsBecomeTransparentWhereThatPacksSmaller)
{
    TempDir dir;
    GifPicture picture(64, 64, false);
    // Frame 1 changes two far corners: the rectangle is the whole picture,
    // nearly all of it unchanged.
    const auto draw = [&](uint32_t i) {
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                picture.Set(x, y, (x * 7 + y * 13) % 5 * 0x330000);
        if (i == 1) {
            picture.Set(0, 0, 0x00FF00);
            picture.Set(63, 63, 0x00FF00);
        }
    };
    ASSERT_TRUE(picture.Write(dir / "t.gif", {30, 30}, 0, draw).ok());
    std::string error;
    const auto gif = testsupport::ReadGif(dir / "t.gif", &error);
    ASSERT_TRUE(gif) << error;
    ASSERT_EQ(gif->frames.size(), 2u);
    EXPECT_EQ(gif->frames[0].transparent, -1);
    EXPECT_EQ(gif->frames[1].transparent, 6);  // six colours: the seventh entry is free
    EXPECT_EQ(gif->frames[1].width, 64u);
    picture.ExpectCanvas(gif->frames[0], 0);
    picture.ExpectCanvas(gif->frames[1], 1);
}

TEST(GifFrames, ColourCyclingThroughThePalette)
{
    TempDir dir;
    GifPicture picture(16, 8, true);
    // Sixteen columns of indexes 0..15; indexes 4..7 rotate, the rest stay.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            picture.Set(x, y, x);
    const auto draw = [&](uint32_t i) {
        for (uint32_t c = 0; c < 16; ++c)
            picture.palette[c] = 0x111111u * c;
        for (uint32_t c = 4; c < 8; ++c)
            picture.palette[c] = 0x110000u * (4 + (c - 4 + i) % 4) + 0x2200;
    };
    ASSERT_TRUE(picture.Write(dir / "c.gif", {40, 40, 40, 40}, 0, draw).ok());
    std::string error;
    const auto gif = testsupport::ReadGif(dir / "c.gif", &error);
    ASSERT_TRUE(gif) << error;
    EXPECT_EQ(gif->colours, 16u);  // the 12 still colours and the 4 cycling ones
    ASSERT_EQ(gif->frames.size(), 4u);
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(gif->frames[k].delayCs, 4u);
        if (k > 0) {
            EXPECT_EQ(gif->frames[k].x, 4u);
            EXPECT_EQ(gif->frames[k].width, 4u);
        }
        picture.ExpectCanvas(gif->frames[k], k);
    }
}

TEST(GifFrames, AFrameOfNoHundredthIsLeftOutAndTheNextShowsItsChanges)
{
    TempDir dir;
    GifPicture picture(4, 4, false);
    const auto draw = [&](uint32_t i) {
        for (uint32_t k = 0; k < 4; ++k)
            picture.Set(k, k, k <= i ? 0xFF00FF : 0);
    };
    ASSERT_TRUE(picture.Write(dir / "d.gif", {20, 4, 20, 20}, 0, draw).ok());
    std::string error;
    const auto gif = testsupport::ReadGif(dir / "d.gif", &error);
    ASSERT_TRUE(gif) << error;
    // Ends at 20, 24, 44, 64 ms: 2, 2, 4, 6 hundredths; frame 1 gets none.
    ASSERT_EQ(gif->frames.size(), 3u);
    EXPECT_EQ(gif->frames[0].delayCs, 2u);
    EXPECT_EQ(gif->frames[1].delayCs, 2u);
    EXPECT_EQ(gif->frames[2].delayCs, 2u);
    EXPECT_EQ((std::array<uint32_t, 4>{gif->frames[1].x, gif->frames[1].y, gif->frames[1].width,
                                       gif->frames[1].height}),
              (std::array<uint32_t, 4>{1, 1, 2, 2}));
    picture.ExpectCanvas(gif->frames[1], 2);
    picture.ExpectCanvas(gif->frames[2], 3);
}

struct LoopCase {
    const char* name;
    uint32_t frames, plays;
    int loops;  // in the file; -1 without the block
};

class GifLoops : public testing::TestWithParam<LoopCase> {};

TEST_P(GifLoops, PlaysBecomeRepeats)
{
    TempDir dir;
    GifPicture picture(2, 2, false);
    const std::vector<uint32_t> delays(GetParam().frames, 100);
    ASSERT_TRUE(picture.Write(dir / "l.gif", delays, GetParam().plays, [&](uint32_t i) { picture.Set(0, 0, i); }).ok());
    std::string error;
    const auto gif = testsupport::ReadGif(dir / "l.gif", &error);
    ASSERT_TRUE(gif) << error;
    EXPECT_EQ(gif->loops, GetParam().loops);
    EXPECT_EQ(gif->frames.size(), GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(Cases, GifLoops,
                         testing::Values(LoopCase{"ForEver", 3, 0, 0}, LoopCase{"ThreePlays", 3, 3, 2},
                                         LoopCase{"OnePlay", 3, 1, -1}, LoopCase{"StillPicture", 1, 0, -1}),
                         [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

TEST(GifFrames, MoreThan256ColoursAreRefused)
{
    TempDir dir;
    GifPicture picture(20, 20, false);
    const auto draw = [&](uint32_t i) {
        for (uint32_t y = 0; y < 20; ++y)
            for (uint32_t x = 0; x < 20; ++x)
                picture.Set(x, y, i << 16 | (y * 20 + x) % 150);
    };
    const Status status = picture.Write(dir / "r.gif", {50, 50}, 0, draw);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.text().find("more than 256 colours"), std::string::npos) << status.text();
}

TEST(GifFrames, AStillPictureIsOneFrame)
{
    TempDir dir;
    GifPicture picture(3, 2, true);
    picture.palette[0] = 0x123456;
    picture.palette[1] = 0xABCDEF;
    picture.Set(2, 1, 1);
    AtomicFile file;
    ASSERT_TRUE(file.Create(dir / "s.gif"));
    GifWriter gif(picture.desc);
    ASSERT_TRUE(gif.WriteTo(file).ok());
    ASSERT_TRUE(file.Commit(true));
    std::string error;
    const auto read = testsupport::ReadGif(dir / "s.gif", &error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->frames.size(), 1u);
    EXPECT_EQ(read->colours, 2u);
    EXPECT_EQ(testsupport::RgbAt(read->frames[0].canvas, 2, 1), 0xABCDEFu);
    EXPECT_EQ(testsupport::RgbAt(read->frames[0].canvas, 0, 0), 0x123456u);
}

// Animated PNG: what each frame stores is chosen among the canvases the
// frame before leaves and the blend operations; whatever is chosen, the
// composed frames are the frames shown, no pixel left transparent, and the
// still image is frame 0.
struct ApngCase {
    const char* name;
    uint32_t frames;
    std::function<void(GifPicture&, uint32_t)> draw;
    uint32_t frame;  // the frame whose operations are checked
    uint8_t dispose, blend;
};

// A noisy background of six colours, the same in every frame.
void Noise(GifPicture& p)
{
    for (uint32_t y = 0; y < p.desc.height; ++y)
        for (uint32_t x = 0; x < p.desc.width; ++x)
            p.Set(x, y, (x * 7 + y * 13 + (x * y) % 11) % 6 * 0x2A0000 + 0x10);
}

class ApngChoices : public testing::TestWithParam<std::tuple<ApngCase, bool>> {};

TEST_P(ApngChoices, ComposeIntoTheFramesShown)
{
    const auto& [c, smallest] = GetParam();
    TempDir dir;
    GifPicture picture(64, 48, false);
    const std::vector<uint32_t> delays(c.frames, 50);
    const PngWriter::FrameSequence sequence = picture.Sequence(delays, 0, [&](uint32_t i) { c.draw(picture, i); });
    picture.desc.fileName = dir / "a.png";
    PngWriter png(picture.desc, PngOptions{smallest});
    ASSERT_TRUE(png.WriteFrames(sequence).ok());
    std::string error;
    const auto apng = testsupport::ReadApng(dir / "a.png", &error);
    ASSERT_TRUE(apng) << error;
    ASSERT_EQ(apng->frames.size(), c.frames);
    for (uint32_t k = 0; k < c.frames; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(apng->frames[k].transparentPixels, 0u);
        picture.ExpectCanvas(apng->frames[k].canvas, k);
    }
    EXPECT_EQ(apng->frames[c.frame].dispose, c.dispose);
    EXPECT_EQ(apng->frames[c.frame].blend, c.blend);
    const auto still = testsupport::ReadPngRgb(dir / "a.png", &error);
    ASSERT_TRUE(still) << error;
    picture.ExpectCanvas(*still, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApngChoices,
    testing::Combine(
        testing::Values(
            // Two far corners change: the rectangle is the whole picture,
            // its unchanged pixels best left transparent.
            ApngCase{"ScatteredChangesBlendOver", 2,
                     [](GifPicture& p, uint32_t i) {
                         Noise(p);
                         if (i == 1) {
                             p.Set(0, 0, 0x00FF00);
                             p.Set(63, 47, 0x00FF00);
                         }
                     },
                     1, 0, 1},
            // A noisy block shows for one frame and goes: the frame after it
            // restores the canvas under it and stores one pixel.
            ApngCase{"FlashDisposesPrevious", 4,
                     [](GifPicture& p, uint32_t i) {
                         Noise(p);
                         p.Set(5, 5, i == 3 ? 0xFFFFFF : 0x10);
                         if (i == 2)
                             for (uint32_t y = 8; y < 40; ++y)
                                 for (uint32_t x = 10; x < 50; ++x)
                                     p.Set(x, y, (x * 5 + y * 3) % 4 * 0x003F00);
                     },
                     2, 2, 0},
            // A block of one colour that moves: its new place replaced, the
            // canvas kept.
            ApngCase{"MovingBlockKeepsTheCanvas", 3,
                     [](GifPicture& p, uint32_t i) {
                         Noise(p);
                         for (uint32_t y = 10; y < 20; ++y)
                             for (uint32_t x = 8 * i; x < 8 * i + 8; ++x)
                                 p.Set(x, y, 0x0000FF);
                     },
                     1, 0, 0}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<ApngCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Smallest" : "Default");
    });

// Frames of grey levels that are exactly levels of four bits are stored as
// greyscale at that depth, a free level the transparent one.
TEST(ApngGrey, LevelsOfADepthBecomeAGreyscaleImage)
{
    for (const bool smallest : {false, true}) {
        SCOPED_TRACE(smallest);
        TempDir dir;
        GifPicture picture(32, 16, false);
        const auto draw = [&](uint32_t i) {
            for (uint32_t y = 0; y < 16; ++y)
                for (uint32_t x = 0; x < 32; ++x)
                    picture.Set(x, y, 0x111111u * ((x + y * 3) % 7));
            if (i == 1) {
                picture.Set(0, 0, 0xFFFFFF);
                picture.Set(31, 15, 0xFFFFFF);
            }
        };
        const PngWriter::FrameSequence sequence = picture.Sequence({40, 40}, 0, draw);
        picture.desc.fileName = dir / "g.png";
        PngWriter png(picture.desc, PngOptions{smallest});
        ASSERT_TRUE(png.WriteFrames(sequence).ok());
        std::string error;
        const auto apng = testsupport::ReadApng(dir / "g.png", &error);
        ASSERT_TRUE(apng) << error;
        EXPECT_EQ(apng->colourType, 0);
        ASSERT_EQ(apng->frames.size(), 2u);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(apng->frames[k].transparentPixels, 0u);
            picture.ExpectCanvas(apng->frames[k].canvas, k);
        }
        const auto still = testsupport::ReadPngRgb(dir / "g.png", &error);
        ASSERT_TRUE(still) << error;
        picture.ExpectCanvas(*still, 0);
    }
}

// The smallest mode filters each frame's lines where that compresses better
// (small frames in every way, large ones where the estimate says so), in a
// file no larger than the default one and the same on any number of
// threads; the default mode keeps every line unfiltered.
struct ApngFilterCase {
    const char* name;
    uint32_t width, height, frames;
    std::function<uint32_t(uint32_t frame, uint32_t x, uint32_t y)> colour;
    bool filtered;  // the smallest file filters some lines
};

class ApngFilters : public testing::TestWithParam<ApngFilterCase> {};

TEST_P(ApngFilters, SmallestFiltersLinesAndKeepsThePixels)
{
    const ApngFilterCase& c = GetParam();
    TempDir dir;
    GifPicture picture(c.width, c.height, false);
    const auto draw = [&](uint32_t i) {
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                picture.Set(x, y, c.colour(i, x, y));
    };
    const std::vector<uint32_t> delays(c.frames, 40);
    std::vector<std::vector<uint8_t>> files;
    for (const auto& [smallest, threads] : {std::pair{false, 1u}, {true, 1u}, {true, 3u}}) {
        SCOPED_TRACE(testing::Message() << "smallest " << smallest << " threads " << threads);
        const PngWriter::FrameSequence sequence = picture.Sequence(delays, 0, draw);
        picture.desc.fileName = dir / "f.png";
        PngWriter png(picture.desc, PngOptions{smallest, threads});
        ASSERT_TRUE(png.WriteFrames(sequence).ok());
        std::string error;
        const auto apng = testsupport::ReadApng(dir / "f.png", &error);
        ASSERT_TRUE(apng) << error;
        ASSERT_EQ(apng->frames.size(), c.frames);
        for (uint32_t k = 0; k < c.frames; ++k) {
            EXPECT_EQ(apng->frames[k].transparentPixels, 0u);
            picture.ExpectCanvas(apng->frames[k].canvas, k);
        }
        const auto still = testsupport::ReadPngRgb(dir / "f.png", &error);
        ASSERT_TRUE(still) << error;
        picture.ExpectCanvas(*still, 0);
        const uint64_t filtered = apng->filterLines[1] + apng->filterLines[2] + apng->filterLines[3] +
                                  apng->filterLines[4];
        EXPECT_EQ(filtered != 0, smallest && c.filtered);
        files.push_back(testsupport::ReadFile(dir / "f.png"));
    }
    EXPECT_LE(files[1].size(), files[0].size());
    EXPECT_EQ(files[1], files[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApngFilters,
    testing::Values(
        // A grey ramp that slides: small frames, every way tried.
        ApngFilterCase{"SlidingGreyRamp", 64, 12, 3,
                       [](uint32_t i, uint32_t x, uint32_t y) { return 0x010101u * ((x * 3 + y * 5 + i * 7) % 256); },
                       true},
        // Colour gradients of more than 256 colours, frames larger than
        // the small ones: the estimate finds the filters well ahead.
        ApngFilterCase{"LargeColourGradient", 96, 60, 2,
                       [](uint32_t i, uint32_t x, uint32_t y) {
                           return (x + i * 9) % 256 << 16 | (y * 2) % 256 << 8 | (x + y) % 256;
                       },
                       true},
        // Two colours in blocks: nothing for a filter to gain.
        ApngFilterCase{"FlatBlocks", 48, 16, 2,
                       [](uint32_t i, uint32_t x, uint32_t y) {
                           return (x / 8 + y / 4 + (i && x < 8 ? 1 : 0)) % 2 ? 0xFFFFFFu : 0x000080u;
                       },
                       false}),
    [](const testing::TestParamInfo<ApngFilterCase>& info) { return std::string(info.param.name); });

// The tests' reader itself, on a file made here: a 3 x 1 palette image with
// a transparent entry. Frame 0 draws A B A and clears itself (background);
// frame 1 draws C over the cleared canvas at x 1 and is undone (previous);
// frame 2 draws B at x 0 with its transparent pixel at x 1 left alone.
TEST(ApngReaderOperations, DisposeAndBlendAsViewersShowThem)
{
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        testsupport::AppendU32(file, uint32_t(body.size()));
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        file.insert(file.end(), typed.begin(), typed.end());
        testsupport::AppendU32(file, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
    };
    auto zlibOf = [](std::vector<uint8_t> raw) {
        std::vector<uint8_t> out(compressBound(uLong(raw.size())));
        uLongf n = uLongf(out.size());
        compress(out.data(), &n, raw.data(), uLong(raw.size()));
        out.resize(n);
        return out;
    };
    auto fctl = [](uint32_t sequence, uint32_t w, uint32_t x, uint8_t dispose, uint8_t blend) {
        std::vector<uint8_t> b;
        for (uint32_t v : {sequence, w, 1u, x, 0u})
            testsupport::AppendU32(b, v);
        b.insert(b.end(), {0, 1, 0, 10, dispose, blend});
        return b;
    };
    std::vector<uint8_t> ihdr;
    testsupport::AppendU32(ihdr, 3);
    testsupport::AppendU32(ihdr, 1);
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("PLTE", {0xAA, 0, 0, 0, 0xBB, 0, 0, 0, 0xCC, 0, 0, 0});  // A, B, C, transparent
    chunk("tRNS", {255, 255, 255, 0});
    chunk("acTL", {0, 0, 0, 3, 0, 0, 0, 0});
    chunk("fcTL", fctl(0, 3, 0, 1, 0));
    chunk("IDAT", zlibOf({0, 0, 1, 0}));
    chunk("fcTL", fctl(1, 1, 1, 2, 0));
    std::vector<uint8_t> fdat = {0, 0, 0, 2};
    const std::vector<uint8_t> one = zlibOf({0, 2});
    fdat.insert(fdat.end(), one.begin(), one.end());
    chunk("fdAT", fdat);
    chunk("fcTL", fctl(3, 2, 0, 0, 1));
    fdat = {0, 0, 0, 4};
    const std::vector<uint8_t> two = zlibOf({0, 1, 3});
    fdat.insert(fdat.end(), two.begin(), two.end());
    chunk("fdAT", fdat);
    chunk("IEND", {});
    TempDir dir;
    testsupport::WriteFile(dir / "ops.png", file);

    std::string error;
    const auto apng = testsupport::ReadApng(dir / "ops.png", &error);
    ASSERT_TRUE(apng) << error;
    ASSERT_EQ(apng->frames.size(), 3u);
    const auto row = [](const testsupport::ApngFrame& f) {
        return std::vector<uint32_t>{testsupport::RgbAt(f.canvas, 0, 0), testsupport::RgbAt(f.canvas, 1, 0),
                                     testsupport::RgbAt(f.canvas, 2, 0)};
    };
    EXPECT_EQ(row(apng->frames[0]), (std::vector<uint32_t>{0xAA0000, 0x00BB00, 0xAA0000}));
    EXPECT_EQ(apng->frames[0].transparentPixels, 0u);
    EXPECT_EQ(row(apng->frames[1]), (std::vector<uint32_t>{0, 0x0000CC, 0}));
    EXPECT_EQ(apng->frames[1].transparentPixels, 2u);
    EXPECT_EQ(row(apng->frames[2]), (std::vector<uint32_t>{0x00BB00, 0, 0}));
    EXPECT_EQ(apng->frames[2].transparentPixels, 2u);
}

// Colour cycling: every frame is the picture's indexes through that frame's
// colours, whatever each frame stores.
TEST(ApngCycling, EveryFrameIsTheIndexesThroughItsColours)
{
    for (const bool smallest : {false, true}) {
        SCOPED_TRACE(smallest);
        TempDir dir;
        GifPicture picture(40, 20, true);
        // Rings of indexes 1..6 that cycle and a still index 0 border.
        for (uint32_t y = 0; y < 20; ++y)
            for (uint32_t x = 0; x < 40; ++x)
                picture.Set(x, y, x < 4 || x >= 36 ? 0 : 1 + (x / 3 + y / 2) % 6);
        std::vector<std::array<uint32_t, 256>> tables(6);
        std::vector<PngWriter::AnimationFrame> frames;
        for (uint32_t f = 0; f < 6; ++f) {
            tables[f][0] = 0x102030;
            for (uint32_t c = 1; c <= 6; ++c)
                tables[f][c] = 0x300000u * ((c - 1 + f) % 6) + 0x0F;
            frames.push_back({30, tables[f].data()});
        }
        picture.desc.fileName = dir / "c.png";
        PngWriter png(picture.desc, PngOptions{smallest});
        ASSERT_TRUE(png.WriteAnimation(frames).ok());
        std::string error;
        const auto apng = testsupport::ReadApng(dir / "c.png", &error);
        ASSERT_TRUE(apng) << error;
        ASSERT_EQ(apng->frames.size(), 6u);
        for (uint32_t f = 0; f < 6; ++f) {
            picture.palette = tables[f];
            picture.shown.resize(6);
            picture.shown[f].clear();
            for (uint32_t y = 0; y < 20; ++y)
                for (uint32_t x = 0; x < 40; ++x)
                    picture.shown[f].push_back(picture.ColourAt(x, y));
            EXPECT_EQ(apng->frames[f].transparentPixels, 0u);
            picture.ExpectCanvas(apng->frames[f].canvas, f);
        }
    }
}

}  // namespace
