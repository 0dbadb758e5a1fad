// Every frame of the animation samples beside the format descriptions: each
// FILE there has its frames in FILE.NNN.png and their sizes and delays in
// FILE.frames.txt ("frame 0: 32x8 delay=180ms"; a still picture gives no
// delay). The frames are shown through the class's frame interface, in order
// and then jumping back and forth, and compared pixel for pixel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "formats/ClassFixture.h"
#include "formats/ExpectedFrames.h"
#include "support/TestSupport.h"

namespace sampleframes {

struct FrameNote {
    uint32_t width = 0, height = 0;
    uint32_t delayMs = 0;
    bool hasDelay = false;
};

inline std::vector<FrameNote> ReadFrameNotes(const std::filesystem::path& path)
{
    std::vector<FrameNote> notes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        unsigned index = 0, w = 0, h = 0, delay = 0;
        const int got = std::sscanf(line.c_str(), "frame %u: %ux%u delay=%ums", &index, &w, &h, &delay);
        if (got < 3)
            continue;
        EXPECT_EQ(index, notes.size()) << line;
        notes.push_back({w, h, delay, got == 4});
    }
    return notes;
}

// The frames' expected pixels, by index.
inline std::vector<testsupport::RgbImage> ReadFramePngs(const std::filesystem::path& file, size_t count)
{
    std::vector<testsupport::RgbImage> frames;
    for (size_t i = 0; i < count; ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%03zu.png", i);
        std::string error;
        const auto png = testsupport::ReadPngRgb(file.string() + suffix, &error);
        EXPECT_TRUE(png) << error;
        frames.push_back(png ? *png : testsupport::RgbImage{});
    }
    return frames;
}

inline void ExpectShown(OpenedPicture& picture, uint32_t index, const testsupport::RgbImage& expected)
{
    SCOPED_TRACE("frame " + std::to_string(index));
    ASSERT_TRUE(picture.image->ShowFrame(&picture.desc, index)) << picture.image->errorText;
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    const long first = testsupport::FirstDifference(shown, expected);
    EXPECT_EQ(first, -1) << "first different pixel at x " << first % long(std::max(1u, shown.width)) << ", y "
                         << first / long(std::max(1u, shown.width));
}

// Opens every sample of `code` as the viewer does and checks its frame count,
// every frame's pixels and delay, and the same pixels again when the frames
// are asked for out of order. A delay of 0 in the notes is a frame of 0 VBLs,
// which is shown for one VBL (20 ms).
inline void ExpectEveryFrameExactly(const std::string& code)
{
    const std::vector<std::filesystem::path> files = expectedframes::SampleFiles(code);
    if (files.empty())
        GTEST_SKIP() << "no samples for " << code;
    testsupport::InitClassesOnce();
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<FrameNote> notes = ReadFrameNotes(file.string() + ".frames.txt");
        ASSERT_FALSE(notes.empty());
        const std::vector<testsupport::RgbImage> expected = ReadFramePngs(file, notes.size());
        OpenedPicture picture;
        std::filesystem::path full;
        const OpenResult result = OpenPictureFile(file, full, picture);
        ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
        ASSERT_NE(picture.classCode, nullptr);
        EXPECT_EQ(std::string(picture.classCode), code);
        Img& image = *picture.image;
        ASSERT_EQ(image.FrameCount(), notes.size());

        // Frame 0 as the open published it.
        EXPECT_EQ(testsupport::FirstDifference(testsupport::DescToRgb(picture.desc), expected[0]), -1);
        const uint32_t n = uint32_t(notes.size());
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(expected[i].width, notes[i].width);
            ASSERT_EQ(expected[i].height, notes[i].height);
            ExpectShown(picture, i, expected[i]);
            if (notes[i].hasDelay)
                EXPECT_EQ(image.FrameDelayMs(i), notes[i].delayMs == 0 ? 20u : notes[i].delayMs) << "frame " << i;
            else
                EXPECT_EQ(image.FrameDelayMs(i), 0u);
        }
        // Back and forth: the last, the first, every second one, backwards.
        std::vector<uint32_t> order = {n - 1, 0, n - 1};
        for (uint32_t i = 0; i < n; i += 2)
            order.push_back(i);
        for (uint32_t i = n; i-- > 0;)
            order.push_back(i);
        for (uint32_t i : order)
            ExpectShown(picture, i, expected[i]);
        EXPECT_EQ(image.LoopCount(), 0u);
    }
}

// A film written to a file named `name` and opened as the viewer opens it.
struct Opened {
    OpenedPicture picture;
    OpenResult result;
};
inline std::unique_ptr<Opened> Open(const std::vector<uint8_t>& file, const std::string& name)
{
    auto o = std::make_unique<Opened>();
    o->result = classfixture::Open(file, name, o->picture);
    return o;
}

// Frame `index` as the picture shows it once asked for.
inline testsupport::RgbImage Frame(Opened& o, uint32_t index)
{
    EXPECT_TRUE(o.picture.image->ShowFrame(&o.picture.desc, index)) << o.picture.image->errorText;
    return testsupport::DescToRgb(o.picture.desc);
}
inline classfixture::Rgb FramePixel(Opened& o, uint32_t index, uint32_t x = 0, uint32_t y = 0)
{
    return classfixture::Pixel(Frame(o, index), x, y);
}

// The first worked Video Master film: "VMAS10", one frame at rate 0, palette
// entry 1 = 0x0F80 in Amiga order, pixel (0, 0) of colour 1.
inline std::vector<uint8_t> VideoMasterTv1()
{
    std::vector<uint8_t> b(32 + 8032, 0);
    const uint8_t head[] = {'V', 'M', 'A', 'S', '1', '0', 0, 1, 0, 0};
    std::copy(std::begin(head), std::end(head), b.begin());
    b[34] = 0x0F;
    b[35] = 0x80;
    b[64] = 0x80;
    return b;
}

}  // namespace sampleframes
