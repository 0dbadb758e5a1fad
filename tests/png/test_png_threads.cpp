// The smallest mode on several threads: the same stream and the same file
// whatever the number of threads, for inputs of one block, of several
// blocks and of several bands, and files that libpng reads back to the
// picture's pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DeflateInputs.h"
#include "png/Deflate.h"
#include "png/DeflateParams.h"
#include "png/PngWriter.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned kThreadCounts[] = {1, 2, 8};

Bytes Inflated(const ByteBuffer& stream, const DeflateResult& result, size_t expected)
{
    Bytes out(expected + 1);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = stream.get();
    z.avail_in = result.byteCount;
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : Bytes{1, 2, 3};
}

struct StreamCase {
    const char* name;
    DeflateInputKind kind;
    uint32_t size;
};

class SmallestThreads : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SmallestThreads, SameStreamForAnyNumberOfThreads)
{
    const StreamCase c = GetParam();
    const Bytes in = MakeDeflateInput(c.kind, c.size, 29);
    Bytes first;
    for (const unsigned threads : kThreadCounts) {
        ByteBuffer stream;
        DeflateResult result;
        const Status status = DeflateCompressSmallest(in.data(), uint32_t(in.size()), &stream, &result, threads);
        ASSERT_TRUE(status.ok()) << status.text();
        const Bytes bytes(stream.get(), stream.get() + result.byteCount);
        EXPECT_EQ(Inflated(stream, result, in.size()), in) << threads << " threads";
        if (threads == kThreadCounts[0])
            first = bytes;
        else
            EXPECT_EQ(bytes, first) << threads << " threads";
    }
}

// Over DeflateParams::smallestBand the input is parsed in bands: the cases
// around that size end a band exactly, one byte beyond and with a short last band.
constexpr uint32_t kBand = DeflateParams::smallestBand;
INSTANTIATE_TEST_SUITE_P(
    Inputs, SmallestThreads,
    ::testing::Values(StreamCase{"Short", DeflateInputKind::Text, 3000},
                      StreamCase{"Blocks", DeflateInputKind::Mixed, 150000},
                      StreamCase{"OneBand", DeflateInputKind::LongRuns, kBand},
                      StreamCase{"BandAndAByte", DeflateInputKind::Uniform, kBand + 1},
                      StreamCase{"Bands", DeflateInputKind::LongRuns, 2 * kBand + 40000}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// The cheapest parse runs in segments side by side, each from a little
// before its start, and its steps count from where they meet those of the
// parse from the start. A pattern repeated meets after some positions, one
// byte value all along never (its parses tie everywhere) and mixed data
// both: all must give the stream of one thread, for segments of any count.
class SmallestSegments : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SmallestSegments, SameStreamForAnyNumberOfSegments)
{
    const StreamCase c = GetParam();
    const Bytes in = MakeDeflateInput(c.kind, c.size, 29);
    Bytes first;
    for (const unsigned threads : {1u, 2u, 3u, 8u, 16u}) {
        ByteBuffer stream;
        DeflateResult result;
        const Status status = DeflateCompressSmallest(in.data(), uint32_t(in.size()), &stream, &result, threads);
        ASSERT_TRUE(status.ok()) << status.text();
        const Bytes bytes(stream.get(), stream.get() + result.byteCount);
        if (threads == 1) {
            EXPECT_EQ(Inflated(stream, result, in.size()), in);
            first = bytes;
        } else {
            EXPECT_EQ(bytes, first) << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, SmallestSegments,
                         ::testing::Values(StreamCase{"Periodic", DeflateInputKind::Periodic, 30000},
                                           StreamCase{"Uniform", DeflateInputKind::Uniform, 30000},
                                           StreamCase{"Mixed", DeflateInputKind::Mixed, 70000}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A picture of gradients and flat areas with a little noise: compressible
// enough that the large case stays quick.
struct PictureCase {
    const char* name;
    uint32_t width, height, maxIndex;
    bool trueColour;
};

class SmallestPngThreads : public ::testing::TestWithParam<PictureCase> {};

TEST_P(SmallestPngThreads, SameFileForAnyNumberOfThreadsAndSamePixels)
{
    const PictureCase c = GetParam();
    const uint32_t channels = c.trueColour ? 3 : 1;
    Bytes pixels(size_t(c.width) * c.height * channels);
    uint32_t palette[256] = {};
    uint32_t noise = 1;
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
            for (uint32_t k = 0; k < channels; ++k) {
                noise = noise * 1103515245u + 12345u;
                const uint32_t v = (x / 16 + y / 8 + 50 * k) + ((noise >> 28) == 0 ? (noise >> 20) & 7 : 0);
                pixels[(size_t(y) * c.width + x) * channels + k] =
                    uint8_t(c.trueColour ? v : v % (c.maxIndex + 1));
            }
    for (uint32_t i = 0; i <= c.maxIndex; ++i)
        palette[i] = (i * 0x0F1D2Bu) & 0xFFFFFF;
    ImgDesc desc;
    desc.width = c.width;
    desc.height = c.height;
    if (c.trueColour) {
        desc.rgbPixels = pixels.data();
    } else {
        desc.indexedPixels = pixels.data();
        desc.palette = palette;
        desc.maxIndex = c.maxIndex;
        desc.paletteSize = c.maxIndex + 1;
    }
    TempDir dir;
    Bytes first;
    for (const unsigned threads : kThreadCounts) {
        ImgDesc copy = desc;
        copy.fileName = dir / ("t" + std::to_string(threads) + ".png");
        const Status written = PngWriter(copy, PngOptions{true, threads}).Write();
        ASSERT_TRUE(written.ok()) << written.text();
        std::ifstream file(copy.fileName, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (threads == kThreadCounts[0]) {
            std::string error;
            const auto rgb = ReadPngRgb(copy.fileName, &error);
            ASSERT_TRUE(rgb) << error;
            EXPECT_EQ(FirstDifference(*rgb, DescToRgb(desc)), -1);
            first = bytes;
        } else {
            EXPECT_EQ(bytes, first) << threads << " threads";
        }
    }
}

// The true-colour 640 x 560 picture's image data (1 + 3 x 640 bytes a line)
// is longer than one band.
INSTANTIATE_TEST_SUITE_P(Pictures, SmallestPngThreads,
                         ::testing::Values(PictureCase{"Small", 40, 30, 15, false},
                                           PictureCase{"Palette", 320, 200, 15, false},
                                           PictureCase{"TrueColour", 200, 120, 0, true},
                                           PictureCase{"Banded", 640, 560, 0, true}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

}  // namespace
