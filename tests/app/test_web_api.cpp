// The C interface of the web page's module, built natively: what the page
// shows, downloads and describes must be what the converter gives for the
// same bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PictureFixtures.h"
#include "app/CycleAnimation.h"
#include "app/OpenFlow.h"
#include "app/PictureDescription.h"
#include "png/PngWriter.h"
#include "support/TestSupport.h"
#include "web/QuorrelApi.h"

namespace {

// Owns one picture for a scope, so an ASSERT that returns early still closes it. The unique_ptr is
// given its deleter by hand because a function-pointer deleter has no usable default value.
struct Handle {
    std::unique_ptr<QuorrelPicture, decltype(&quorrel_close)> p{nullptr, &quorrel_close};
    Handle(const char* name, const std::vector<uint8_t>& bytes)
    {
        quorrel_init();
        // The corpus test passes a temporary vector, which is gone before the first query, so the
        // picture must not depend on these bytes once the open returns.
        p.reset(quorrel_open(name, bytes.data(), uint32_t(bytes.size())));
    }
    QuorrelPicture* get() const { return p.get(); }
};

// The module's RGBA pixels as RGB, top line first.
testsupport::RgbImage ShownRgb(QuorrelPicture* p)
{
    testsupport::RgbImage image{quorrel_width(p), quorrel_height(p), {}};
    const uint8_t* rgba = quorrel_pixels(p);
    // The cast to size_t comes before the product, so width times height is not cut to 32 bits.
    for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
        // Pixel i takes three of its four bytes: for pixel 2 these are bytes 8, 9 and 10, and byte
        // 11 is the alpha value, which must be opaque.
        image.rgb.insert(image.rgb.end(), rgba + 4 * i, rgba + 4 * i + 3);
        EXPECT_EQ(rgba[4 * i + 3], 255);
    }
    return image;
}

std::vector<uint8_t> Output(const QuorrelPicture* p)
{
    return {quorrel_output(p), quorrel_output(p) + quorrel_output_size(p)};
}

// Each corpus picture is opened twice, by the helper from its file and by the module from its
// bytes. Pixels, aspect ratio, description and the finished PNG must agree, the PNG byte for byte.
TEST(WebApi, EveryCorpusPictureShowsAndSavesAsTheConverterDoes)
{
    testsupport::TempDir dir;
    int compared = 0;
    testsupport::ForEachOpenedCorpusPicture([&](const testsupport::ManifestRow& row, OpenedPicture& fromFile) {
        const auto path = testsupport::CorpusDir() / row.path;
        const std::string name = path.filename().string();
        Handle h(name.c_str(), testsupport::ReadFile(path));
        // An ASSERT in this lambda leaves only the callback for the current row, not the test
        // body.
        ASSERT_TRUE(h.get());
        ASSERT_STREQ(quorrel_error(h.get()), "") << row.path;
        EXPECT_EQ(testsupport::FirstDifference(ShownRgb(h.get()), testsupport::DescToRgb(fromFile.desc)), -1)
            << row.path;
        // A reduced aspect of 0 is expected as 1 from the module, while a value such as 2 passes
        // unchanged.
        EXPECT_EQ(quorrel_aspect_x(h.get()), std::max(fromFile.desc.reducedAspectX, 1)) << row.path;
        EXPECT_EQ(quorrel_aspect_y(h.get()), std::max(fromFile.desc.reducedAspectY, 1)) << row.path;
        // The module knows only the bare file name, so the expected text is built with that name
        // in both name arguments.
        EXPECT_EQ(quorrel_describe(h.get()), DescribePictureJson(name, name, fromFile)) << row.path;

        ImgDesc copy = fromFile.desc;
        copy.fileName = dir / "corpus.png";
        ASSERT_TRUE(PngWriter(copy).Write().ok()) << row.path;
        ASSERT_EQ(quorrel_write(h.get(), QUORREL_PNG), 1) << row.path << ": " << quorrel_error(h.get());
        EXPECT_EQ(Output(h.get()), testsupport::ReadFile(copy.fileName)) << row.path;
        ++compared;
    });
    if (compared == 0)
        GTEST_SKIP() << "no corpus";
}

// "ICE!", a packed size of 256 and an unpacked size of 32000, then 248 bytes
// that end the stream before its first match.
std::vector<uint8_t> IceHeadOnly()
{
    std::vector<uint8_t> v;
    testsupport::AppendText(v, "ICE!");
    // The 12 header bytes count towards the 256, so 244 bytes of 0xFF follow them.
    testsupport::AppendU32(v, 256);
    testsupport::AppendU32(v, 32000);
    v.resize(256, 0xFF);
    return v;
}

TEST(WebApi, FailuresGiveTheCoresTexts)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"empty.pi1", {}, kUnknownFormatText},
        {"noise.zzz", std::vector<uint8_t>(4000, 0xA5), kUnknownFormatText},
        {"short.pi1", std::vector<uint8_t>(1034, 0), kUnknownFormatText},
        // A Pack-Ice header whose stream ends early: the depacker's own text.
        {"ice.pi1", IceHeadOnly(), "Unexpected end of compressed data"},
    };
    for (const Case& c : cases) {
        Handle h(c.name, c.bytes);
        // A failed open still returns a picture object, which carries the error text, a width of 0
        // and null pixels.
        ASSERT_TRUE(h.get());
        EXPECT_EQ(quorrel_error(h.get()), c.error) << c.name;
        EXPECT_EQ(quorrel_width(h.get()), 0u) << c.name;
        EXPECT_EQ(quorrel_pixels(h.get()), nullptr) << c.name;
        EXPECT_EQ(quorrel_write(h.get(), QUORREL_PNG), 0) << c.name;
        // Asked after the refused write, so that write must not replace the open error which the
        // description reports.
        EXPECT_EQ(quorrel_describe(h.get()), DescribeFailureJson(c.name, c.error)) << c.name;
        EXPECT_STREQ(quorrel_information(h.get()), "[]") << c.name;
    }
    Handle still("still.pi1", MakeDegasPicture(0, DistinctPalette()));
    EXPECT_EQ(quorrel_range_count(still.get()), 0u);
    EXPECT_EQ(quorrel_advance(still.get(), 1000), 0u);
    EXPECT_EQ(quorrel_write(still.get(), QUORREL_APNG), 0);
    EXPECT_STREQ(quorrel_error(still.get()), "The picture has no colour cycling");
    // A failed write leaves the picture usable.
    EXPECT_EQ(quorrel_write(still.get(), QUORREL_SMALLEST_PNG), 1);
    // The successful write clears the text left by the refused animated PNG.
    EXPECT_STREQ(quorrel_error(still.get()), "");
}

TEST(WebApi, CyclingPixelsFollowTheColourTableAndTheAnimatedPngIsTheConverters)
{
    // Colours 1 to 4 cycle, so four steps go once round the range, which is what the loop over
    // four frames follows.
    const std::vector<DegasAnimation> ranges = {{1, 4, 2, 10}};
    const std::vector<uint8_t> bytes = MakeDegasPicture(0, DistinctPalette(), &ranges);
    Handle h("anim.pi1", bytes);
    ASSERT_STREQ(quorrel_error(h.get()), "");
    ASSERT_EQ(quorrel_range_count(h.get()), 1u);
    EXPECT_EQ(quorrel_range_field(h.get(), 0, 0), 1);
    EXPECT_EQ(quorrel_range_field(h.get(), 0, 1), 4);
    // Field 2 is the time between two steps in the unit quorrel_advance takes: period - 1 changes
    // nothing, and one unit more makes the step.
    const uint32_t period = uint32_t(quorrel_range_field(h.get(), 0, 2));
    EXPECT_GT(period, 0u);

    OpenedPicture reference;
    ASSERT_EQ(OpenPictureBytes("anim.pi1", std::make_shared<const std::vector<uint8_t>>(bytes), reference).status,
              OpenStatus::Ok);
    const CycleAnimation animation = BuildCycleAnimation(reference.desc, reference.paletteState);
    ASSERT_GE(animation.frames.size(), 4u);
    // Each frame's colours drawn through the picture's indexes.
    ImgDesc shown = reference.desc;
    // shown.palette keeps pointing into this vector. With 256 entries allocated here, the assign
    // calls in the loop reuse the storage as long as a frame has no more colours than that; a
    // reallocation would leave the pointer dangling.
    std::vector<uint32_t> colours(256);
    shown.palette = colours.data();
    for (size_t f = 0; f < 4; ++f) {
        colours.assign(animation.frames[f].colours.begin(), animation.frames[f].colours.end());
        EXPECT_EQ(testsupport::FirstDifference(ShownRgb(h.get()), testsupport::DescToRgb(shown)), -1) << "frame " << f;
        EXPECT_EQ(quorrel_advance(h.get(), period - 1), 0u);
        EXPECT_EQ(quorrel_advance(h.get(), 1), 1u);
    }
    quorrel_reset_cycling(h.get());
    // Only the copy named shown had its palette redirected, so reference.desc still draws with the
    // file's own colours.
    EXPECT_EQ(testsupport::FirstDifference(ShownRgb(h.get()), testsupport::DescToRgb(reference.desc)), -1);

    testsupport::TempDir dir;
    std::vector<PngWriter::AnimationFrame> frames;
    // The writer's frames hold pointers into the colours of animation, which must therefore live
    // until WriteAnimation has returned.
    for (const CycleFrame& f : animation.frames)
        frames.push_back({f.delayMs, f.colours.data()});
    ImgDesc copy = reference.desc;
    copy.fileName = dir / "anim.png";
    ASSERT_TRUE(PngWriter(copy).WriteAnimation(frames).ok());
    ASSERT_EQ(quorrel_write(h.get(), QUORREL_APNG), 1) << quorrel_error(h.get());
    EXPECT_EQ(Output(h.get()), testsupport::ReadFile(copy.fileName));
    // The rows of the Image information dialog, as JSON pairs.
    const std::string rows = quorrel_information(h.get());
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(rows.rfind("[[\"", 0), 0u) << rows;
    EXPECT_NE(rows.find("Number of palettes:"), std::string::npos) << rows;
}

}  // namespace
