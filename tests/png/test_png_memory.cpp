// The PNG writer into memory: the same bytes as the file it writes, for
// every form of picture and both compressors, and for animations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png/PngWriter.h"
#include "support/TestSupport.h"

namespace {

// Pixels are single bytes and the palette has 256 entries, so `colours` may be at most 256. A grey
// case needs at least two colours, since its levels are spaced by dividing by `colours - 1`.
struct MemoryCase {
    const char* name;
    uint32_t width, height;
    uint32_t colours;  // 0: true colour
    bool grey;         // the palette's colours are grey levels of their depth
    int32_t aspectX, aspectY;
};

// `desc` points into this object's own pixels and palette, so the object must outlive every copy
// made of `desc`.
struct Picture {
    std::vector<uint8_t> pixels;
    uint32_t palette[256] = {};
    ImgDesc desc;
    explicit Picture(const MemoryCase& c)
    {
        desc.width = c.width;
        desc.height = c.height;
        desc.aspectX = c.aspectX;
        desc.aspectY = c.aspectY;
        const size_t count = size_t(c.width) * c.height;
        pixels.resize(c.colours ? count : count * 3);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = c.colours ? uint8_t((i * 7 + i / c.width) % c.colours) : uint8_t(i * 37 + i / 5);
        if (c.colours == 0) {
            desc.rgbPixels = pixels.data();
            return;
        }
        // Four grey colours become the levels 0, 85, 170 and 255. The other palettes multiply by
        // an odd number, which keeps all entries distinct within 24 bits.
        for (uint32_t i = 0; i < c.colours; ++i)
            palette[i] = c.grey ? (i * 255 / (c.colours - 1)) * 0x010101u : (i * 0x3B1F07u) & 0xFFFFFFu;
        desc.indexedPixels = pixels.data();
        desc.palette = palette;
        desc.paletteSize = c.colours;
        desc.maxIndex = c.colours - 1;
    }
};

class PngMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(PngMemory, SameBytesAsTheFile)
{
    testsupport::TempDir dir;
    for (const bool smallest : {false, true}) {
        Picture p(GetParam());
        // Only the description is copied; its pixels and palette are still those of `p`.
        ImgDesc copy = p.desc;
        copy.fileName = dir / "out.png";
        ASSERT_TRUE(PngWriter(copy, PngOptions{smallest}).Write().ok());
        std::vector<uint8_t> memory = {1, 2, 3};  // what was there before is replaced
        ASSERT_TRUE(PngWriter(copy, PngOptions{smallest}).WriteToMemory(memory).ok());
        EXPECT_EQ(memory, testsupport::ReadFile(copy.fileName)) << (smallest ? "smallest" : "standard");
    }
}

// A line of 67 pixels is no multiple of eight, so at one bit a pixel it ends partway through a
// byte. Medium4Aspect is the one case whose pixels are not square.
INSTANTIATE_TEST_SUITE_P(
    Forms, PngMemory,
    testing::Values(MemoryCase{"Low16", 320, 200, 16, false, 1, 1}, MemoryCase{"TwoColours", 67, 9, 2, false, 1, 1},
                    MemoryCase{"GreyLevels", 40, 30, 4, true, 1, 1}, MemoryCase{"Medium4Aspect", 64, 20, 4, false, 1, 2},
                    MemoryCase{"Palette256", 50, 50, 256, false, 1, 1}, MemoryCase{"TrueColour", 33, 17, 0, false, 1, 1}),
    [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

TEST(PngMemory, AnimationSameBytesAsTheFile)
{
    testsupport::TempDir dir;
    Picture p(MemoryCase{"Cycling", 48, 16, 16, false, 1, 1});
    // Three frames: the palette, then two rotations of entries 2..5.
    std::vector<std::vector<uint32_t>> colours(3, std::vector<uint32_t>(p.palette, p.palette + 256));
    // In frame 1 entry 2 takes the colour of entry 3, and entry 5 wraps round to that of entry 2.
    // The pixels stay the same throughout.
    for (size_t f = 1; f < colours.size(); ++f)
        for (uint32_t i = 2; i <= 5; ++i)
            colours[f][i] = p.palette[2 + (i - 2 + f) % 4];
    // The frames hold raw pointers into `colours`, which must not be resized while they are in
    // use.
    const std::vector<PngWriter::AnimationFrame> frames = {
        {100, colours[0].data()}, {100, colours[1].data()}, {250, colours[2].data()}};
    ImgDesc copy = p.desc;
    copy.fileName = dir / "anim.png";
    ASSERT_TRUE(PngWriter(copy).WriteAnimation(frames).ok());
    std::vector<uint8_t> memory;
    ASSERT_TRUE(PngWriter(copy).WriteAnimationToMemory(frames, memory).ok());
    EXPECT_EQ(memory, testsupport::ReadFile(copy.fileName));
}

TEST(PngMemory, FailsAsTheFileWouldWithoutTouchingTheName)
{
    testsupport::TempDir dir;
    // A width of 0 makes the picture impossible to write, whatever the destination.
    Picture p(MemoryCase{"Empty", 0, 10, 16, false, 1, 1});
    ImgDesc copy = p.desc;
    copy.fileName = dir / "never.png";
    std::vector<uint8_t> memory;
    const Status status = PngWriter(copy).WriteToMemory(memory);
    EXPECT_FALSE(status.ok());
    // Both ways of writing must report the same error text, and neither may leave a file behind.
    EXPECT_EQ(status.text(), PngWriter(copy).Write().text());
    EXPECT_FALSE(std::filesystem::exists(copy.fileName));
    // A file name in a folder that does not exist does not matter in memory.
    Picture q(MemoryCase{"Small", 8, 8, 16, false, 1, 1});
    ImgDesc named = q.desc;
    named.fileName = dir / "no-such-folder" / "x.png";
    EXPECT_TRUE(PngWriter(named).WriteToMemory(memory).ok());
    // A PNG signature alone takes 8 bytes, so more than that means chunks follow it.
    EXPECT_GT(memory.size(), 8u);
}

}  // namespace
