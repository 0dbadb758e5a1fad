// What both plugins share, without a toolkit: the first look, the formats
// they announce, and the frames of a still and of a cycling picture.
#include <gtest/gtest.h>

#include <memory>

#include "app/PictureFixtures.h"
#include "depack/TestPackers.h"
#include "plugins/PluginCases.h"
#include "plugins/PluginPicture.h"

using namespace testsupport;
using namespace plugintests;
using quorrel_plugin::FirstLook;
using quorrel_plugin::PluginFormat;
using quorrel_plugin::PluginFormats;
using quorrel_plugin::PluginPicture;

namespace {

std::vector<uint8_t> Bytes(const char* text, size_t n) { return std::vector<uint8_t>(text, text + n); }

TEST(PluginFirstLook, TakesOurFilesAndTurnsDownOthers)
{
    const std::vector<uint8_t> degas = MakeDegasPicture(0, DistinctPalette());
    std::vector<uint8_t> png = Bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    png.resize(32034);  // as long as a DEGAS picture, still a PNG
    std::vector<uint8_t> text(200, 'a');
    struct Case {
        const char* label;
        std::vector<uint8_t> head;
        const char* name;
        bool ours;
    } cases[] = {
        {"DEGAS picture", degas, "a.pi1", true},
        {"DEGAS picture without a name", degas, "", true},
        {"packed DEGAS picture", testpack::PackIceFile(degas, 3), "a.dat", true},
        {"PNG", png, "a.pi1", false},
        {"JPEG", Bytes("\xff\xd8\xff\xe0\0\x10JFIF\0", 11), "", false},
        {"GIF", Bytes("GIF89a\x01\0\x01\0", 10), "", false},
        {"text", text, "a.txt", false},
        {"nothing", {}, "a.pi1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstLook(c.head, c.head.size(), c.name), c.ours) << c.label;
}

TEST(PluginFormats, ComeFromTheClassRecords)
{
    const std::vector<PluginFormat> formats = PluginFormats();
    auto find = [&](const std::string& code) -> const PluginFormat* {
        for (const PluginFormat& f : formats)
            if (f.code == code)
                return &f;
        return nullptr;
    };
    const PluginFormat* degas = find("PI1");
    ASSERT_TRUE(degas);
    EXPECT_EQ(degas->mimeType, "image/x-degas");
    EXPECT_NE(std::find(degas->extensions.begin(), degas->extensions.end(), "pi1"), degas->extensions.end());
    EXPECT_EQ(find("PNG"), nullptr);  // written, not read
    // A zero byte is masked 'z' (the pattern is a C string); a second
    // signature behind the first leaves the bytes between to any value.
    const PluginFormat* spectrum = find("SPC");
    ASSERT_TRUE(spectrum && !spectrum->signatures.empty());
    EXPECT_EQ(spectrum->signatures[0].prefix, "SP  ");
    EXPECT_EQ(spectrum->signatures[0].mask, "  zz");
    const PluginFormat* iff = find("IFF");
    ASSERT_TRUE(iff && !iff->signatures.empty());
    EXPECT_EQ(iff->signatures[0].prefix, "FORM    ILBM");
    EXPECT_EQ(iff->signatures[0].mask, "    xxxx    ");
    for (const PluginFormat& f : formats)
        for (const PluginFormat::Signature& s : f.signatures) {
            EXPECT_EQ(s.prefix.size(), s.mask.size()) << f.code;
            EXPECT_EQ(s.prefix.find('\0'), std::string::npos) << f.code;
        }
}

TEST(PluginPicture, StillAndCyclingFrames)
{
    PluginPicture still;
    ASSERT_EQ(still.Open("a.pi1", std::make_shared<const std::vector<uint8_t>>(
                                       MakeDegasPicture(0, DistinctPalette())), 0),
              "");
    EXPECT_EQ(still.frameCount(), 1u);
    EXPECT_FALSE(still.animated());
    EXPECT_EQ(still.frameDelayMs(0), 0u);
    EXPECT_EQ(still.formatName().empty(), false);
    std::vector<uint8_t> rgb(320 * 200 * 3);
    EXPECT_NE(still.WriteFrame(1, rgb.data(), 320 * 3), "");

    const CyclingCase c = MakeCyclingCase();
    PluginPicture cycling;
    ASSERT_EQ(cycling.Open("a.pi1", std::make_shared<const std::vector<uint8_t>>(c.bytes), 0), "");
    ASSERT_EQ(cycling.frameCount(), c.cycle.frames.size());
    // Lines farther apart than a line's pixels: the stride is the host's.
    const size_t stride = 320 * 3 + 13;
    std::vector<uint8_t> frame(stride * 200);
    for (uint32_t i = 0; i < cycling.frameCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cycling.frameDelayMs(i), c.cycle.frames[i].delayMs);
        ASSERT_EQ(cycling.WriteFrame(i, frame.data(), stride), "");
        RgbImage got{320, 200, {}};
        for (uint32_t y = 0; y < 200; ++y)
            got.rgb.insert(got.rgb.end(), frame.begin() + y * stride, frame.begin() + y * stride + 320 * 3);
        EXPECT_EQ(FirstDifference(got, c.frames[i]), -1);
    }
}

TEST(PluginPicture, BrokenFilesGiveTexts)
{
    for (const BrokenCase& c : BrokenCases()) {
        PluginPicture picture;
        EXPECT_NE(picture.Open(c.name, std::make_shared<const std::vector<uint8_t>>(c.bytes), 0), "") << c.label;
        EXPECT_EQ(picture.frameCount(), 0u);
    }
    PluginPicture huge;
    EXPECT_EQ(huge.Open("huge.img", std::make_shared<const std::vector<uint8_t>>(HugePicture(3000, 3000)), 1000000),
              "Picture too large: 3000 x 3000 pixels");
}

}  // namespace
