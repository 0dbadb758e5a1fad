// The smallest mode: streams that inflate to the input and are never larger
// than the standard compressor's, and PNG files that libpng reads back to
// the exact pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DeflateInputs.h"
#include "app/OpenFlow.h"
#include "png/Deflate.h"
#include "png/ImgPNG.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Inflate(const uint8_t* stream, uint32_t size, size_t expected)
{
    Bytes out(expected + 1);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t*>(stream);
    z.avail_in = size;
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : Bytes{1, 2, 3};
}

TEST(DeflateSmallest, InflatesToTheInputAndIsNeverLarger)
{
    for (int k = 0; k < kDeflateInputKinds; ++k)
        for (const uint32_t size : {0u, 1u, 100u, 20000u, 70000u}) {
            const Bytes in = MakeDeflateInput(DeflateInputKind(k), size, 7);
            ByteBuffer standard, smallest;
            DeflateResult rs, rm;
            DeflateCompress(in.data(), uint32_t(in.size()), &standard, &rs);
            DeflateCompressSmallest(in.data(), uint32_t(in.size()), &smallest, &rm);
            const std::string what = std::string(DeflateInputName(DeflateInputKind(k))) + " " + std::to_string(size);
            EXPECT_LE(rm.byteCount, rs.byteCount) << what;
            EXPECT_EQ(Inflate(smallest.get(), rm.byteCount, in.size()), in) << what;
            EXPECT_EQ(rm.adler32, rs.adler32) << what;
            EXPECT_EQ(rm.crc32, rs.crc32) << what;
        }
}

TEST(DeflateSmallest, RepetitiveDataBecomesSmallerThanTheGreedyParse)
{
    const Bytes in = MakeDeflateInput(DeflateInputKind::Text, 50000, 3);
    ByteBuffer standard, smallest;
    DeflateResult rs, rm;
    DeflateCompress(in.data(), uint32_t(in.size()), &standard, &rs);
    DeflateCompressSmallest(in.data(), uint32_t(in.size()), &smallest, &rm);
    EXPECT_LT(rm.byteCount, rs.byteCount);
}

// A picture of horizontal bands, runs and a little noise: something filters
// and parsing can both improve on.
struct Picture {
    Bytes pixels;
    uint32_t palette[256] = {};
    ImgDesc desc;
};

void Make(Picture& p, uint32_t width, uint32_t height, uint32_t maxIndex, bool trueColour, uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t bytes = trueColour ? 3 : 1;
    p.pixels.resize(size_t(width) * height * bytes);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < bytes; ++c) {
                const uint32_t v = (x / (1 + rng() % 8) + y / 4 + c * 40 + (rng() % 16 == 0 ? rng() : 0));
                p.pixels[(size_t(y) * width + x) * bytes + c] = uint8_t(trueColour ? v * 3 : v % (maxIndex + 1));
            }
    for (uint32_t i = 0; i <= maxIndex; ++i)
        p.palette[i] = (i * 0x102030u) & 0xFFFFFF;
    p.desc.width = width;
    p.desc.height = height;
    if (trueColour) {
        p.desc.rgbPixels = p.pixels.data();
    } else {
        p.pixels[0] = uint8_t(maxIndex);
        p.desc.indexedPixels = p.pixels.data();
        p.desc.palette = p.palette;
        p.desc.maxIndex = maxIndex;
        p.desc.paletteSize = maxIndex + 1;
    }
}

struct SmallestCase {
    uint32_t width, height, maxIndex;
    bool trueColour;
};

class PngSmallest : public ::testing::TestWithParam<SmallestCase> {};

TEST_P(PngSmallest, SamePixelsInAFileNoLarger)
{
    const SmallestCase c = GetParam();
    Picture p;
    Make(p, c.width, c.height, c.maxIndex, c.trueColour, c.width + c.maxIndex);
    TempDir dir;
    std::uintmax_t sizes[2] = {};
    for (const bool smallest : {false, true}) {
        ImgPNG png;
        png.smallest = smallest;
        ImgDesc copy = p.desc;
        copy.fileName = dir / (smallest ? "small.png" : "default.png");
        ASSERT_EQ(png.Write(&copy), 1) << png.errorText;
        std::string error;
        const auto rgb = ReadPngRgb(copy.fileName, &error);
        ASSERT_TRUE(rgb) << error;
        EXPECT_EQ(FirstDifference(*rgb, DescToRgb(p.desc)), -1);
        sizes[smallest] = std::filesystem::file_size(copy.fileName);
    }
    EXPECT_LE(sizes[1], sizes[0]);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngSmallest,
                         ::testing::Values(SmallestCase{320, 200, 15, false}, SmallestCase{640, 400, 1, false},
                                           SmallestCase{37, 11, 3, false}, SmallestCase{160, 100, 200, false},
                                           SmallestCase{150, 90, 0, true}, SmallestCase{1, 1, 0, true}));

TEST(PngSmallestCorpus, EveryReadablePictureReadsBackAndIsNoLarger)
{
    TempDir dir;
    const int opened = ForEachOpenedCorpusPicture([&](const ManifestRow& row, OpenedPicture& picture) {
        std::uintmax_t sizes[2] = {};
        std::optional<RgbImage> shown[2];
        for (const bool smallest : {false, true}) {
            ImgPNG png;
            png.smallest = smallest;
            ImgDesc copy = picture.desc;
            copy.fileName = dir / (smallest ? "small.png" : "default.png");
            ASSERT_EQ(png.Write(&copy), 1) << row.path << ": " << png.errorText;
            std::string error;
            shown[smallest] = ReadPngRgb(copy.fileName, &error);
            ASSERT_TRUE(shown[smallest]) << row.path << ": " << error;
            sizes[smallest] = std::filesystem::file_size(copy.fileName);
        }
        EXPECT_EQ(FirstDifference(*shown[0], *shown[1]), -1) << row.path;
        EXPECT_LE(sizes[1], sizes[0]) << row.path;
    });
    if (opened == 0)
        GTEST_SKIP() << "no corpus picture readable by this build";
}

}  // namespace
