// The smallest mode: streams that inflate to the input and are never larger
// than the standard compressor's, and PNG files that libpng reads back to
// the exact pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DeflateInputs.h"
#include "app/OpenFlow.h"
#include "png/Deflate.h"
#include "png/BitWriter.h"
#include "png/DeflateWork.h"
#include "png/PngWriter.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// Inflates a raw Deflate stream one block at a time; *blocks (when given)
// receives the number of its blocks. {1, 2, 3} when the stream does not end
// properly within `expected` bytes, which no test input equals.
Bytes Inflate(const uint8_t* stream, uint32_t size, size_t expected, int* blocks = nullptr)
{
    Bytes out(expected + 1);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t*>(stream);
    z.avail_in = size;
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int ends = 0, rc = Z_OK;
    while (rc == Z_OK) {
        rc = inflate(&z, Z_BLOCK);
        // Bit 7 of data_type: stopped at the end of a block header... or of the last block (bit 6).
        if (rc == Z_OK && (z.data_type & 128) && !(z.data_type & 64))
            ++ends;
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    if (blocks)
        *blocks = ends + 1;
    return rc == Z_STREAM_END ? out : Bytes{1, 2, 3};
}

TEST(DeflateSmallest, InflatesToTheInputAndIsNeverLarger)
{
    for (int k = 0; k < kDeflateInputKinds; ++k)
        for (const uint32_t size : {0u, 1u, 100u, 20000u, 70000u}) {
            const Bytes in = MakeDeflateInput(DeflateInputKind(k), size, 7);
            ByteBuffer standard, smallest;
            DeflateResult rs, rm;
            EXPECT_TRUE(DeflateCompress(in.data(), uint32_t(in.size()), &standard, &rs).ok());
            EXPECT_TRUE(DeflateCompressSmallest(in.data(), uint32_t(in.size()), &smallest, &rm).ok());
            const std::string what = std::string(DeflateInputName(DeflateInputKind(k))) + " " + std::to_string(size);
            EXPECT_LE(rm.byteCount, rs.byteCount) << what;
            EXPECT_EQ(Inflate(smallest.get(), rm.byteCount, in.size()), in) << what;
        }
}

TEST(DeflateSmallest, RepetitiveDataBecomesSmallerThanTheGreedyParse)
{
    const Bytes in = MakeDeflateInput(DeflateInputKind::Text, 50000, 3);
    ByteBuffer standard, smallest;
    DeflateResult rs, rm;
    EXPECT_TRUE(DeflateCompress(in.data(), uint32_t(in.size()), &standard, &rs).ok());
    EXPECT_TRUE(DeflateCompressSmallest(in.data(), uint32_t(in.size()), &smallest, &rm).ok());
    EXPECT_LT(rm.byteCount, rs.byteCount);
}

// The blocks of a stream; -1 when it does not inflate to `expected` bytes.
int CountBlocks(const uint8_t* stream, uint32_t size, size_t expected)
{
    int blocks = 0;
    return Inflate(stream, size, expected, &blocks).size() == expected ? blocks : -1;
}

// Data whose statistics change halfway: words, then runs of a few values.
TEST(DeflateSmallest, CutsDataOfChangingStatisticsIntoBlocks)
{
    Bytes in = MakeDeflateInput(DeflateInputKind::Text, 30000, 5);
    const Bytes runs = MakeDeflateInput(DeflateInputKind::ShortRuns, 30000, 6);
    in.insert(in.end(), runs.begin(), runs.end());
    ByteBuffer standard, smallest;
    DeflateResult rs, rm;
    EXPECT_TRUE(DeflateCompress(in.data(), uint32_t(in.size()), &standard, &rs).ok());
    EXPECT_TRUE(DeflateCompressSmallest(in.data(), uint32_t(in.size()), &smallest, &rm).ok());
    EXPECT_LT(rm.byteCount, rs.byteCount);
    EXPECT_GE(CountBlocks(smallest.get(), rm.byteCount, in.size()), 2);
    EXPECT_EQ(Inflate(smallest.get(), rm.byteCount, in.size()), in);
}

// Filtered noise: small differences, few byte values, so that short
// matches abound by chance. The greedy parse takes them although their
// lengths and distances cost more than their literals; the smallest stream
// must be about as small as one block of literals only.
TEST(DeflateSmallest, NoiseOfFewValuesCostsNoMoreThanItsLiterals)
{
    std::mt19937 rng(11);
    std::geometric_distribution<int> magnitude(0.35);
    Bytes in(300000);
    for (uint8_t& b : in)
        b = uint8_t(rng() % 2 ? magnitude(rng) : -magnitude(rng));
    DeflateWork literals(in.data(), uint32_t(in.size()));
    EXPECT_TRUE(literals.FindMatches().ok());
    std::fill_n(literals.workingLengthsData(), in.size(), uint16_t(0));
    const uint64_t literalBytes = literals.EncodeDynamicRange(0, literals.length(), true, nullptr) / 8;
    ByteBuffer smallest;
    DeflateResult rm;
    EXPECT_TRUE(DeflateCompressSmallest(in.data(), uint32_t(in.size()), &smallest, &rm).ok());
    EXPECT_LE(rm.byteCount, literalBytes + literalBytes / 1000) << literalBytes;
    EXPECT_EQ(Inflate(smallest.get(), rm.byteCount, in.size()), in);
}

// Lines of a picture, each the one above with a few bytes changed: matches
// one line up abound, besides nearer and shorter ones, and a run of blank
// lines. The parse may copy from the distances it uses most.
TEST(DeflateSmallest, LinesCopiedFromTheLineAboveInflateAndAreSmaller)
{
    std::mt19937 rng(3);
    for (const uint32_t stride : {97u, 480u, 1281u}) {
        Bytes in(stride);
        for (uint8_t& b : in)
            b = uint8_t(rng() % 7);
        while (in.size() < 120000) {
            const size_t at = in.size() - stride;
            for (uint32_t x = 0; x < stride; ++x)
                in.push_back(rng() % 23 == 0 ? uint8_t(rng() % 7) : in[at + x]);
            if (in.size() > 60000 && in.size() < 60000 + 4 * stride)
                std::fill(in.end() - stride, in.end(), uint8_t(0));
        }
        ByteBuffer standard, smallest;
        DeflateResult rs, rm;
        EXPECT_TRUE(DeflateCompress(in.data(), uint32_t(in.size()), &standard, &rs).ok());
        EXPECT_TRUE(DeflateCompressSmallest(in.data(), uint32_t(in.size()), &smallest, &rm).ok());
        EXPECT_LT(rm.byteCount, rs.byteCount) << stride;
        EXPECT_EQ(Inflate(smallest.get(), rm.byteCount, in.size()), in) << stride;
    }
}

// Codes from evened-out counts are taken only where they make a block
// smaller, and the block they write inflates to its input.
TEST(DeflateSmallest, EvenedCodesNeverMakeABlockLarger)
{
    bool smallerOnce = false;
    for (int k = 0; k < kDeflateInputKinds; ++k)
        for (const uint32_t size : {300u, 20000u}) {
            const Bytes in = MakeDeflateInput(DeflateInputKind(k), size, 9);
            const std::string what = std::string(DeflateInputName(DeflateInputKind(k))) + " " + std::to_string(size);
            uint64_t bits[2] = {};
            for (const bool evened : {false, true}) {
                DeflateWork work(in.data(), uint32_t(in.size()));
                EXPECT_TRUE(work.FindMatches().ok());
                work.ResetWorkingLengths();
                work.TryEvenedCodes(evened);
                const uint64_t priced = work.EncodeDynamicRange(0, work.length(), true, nullptr);
                ByteBuffer out = AllocateZeroed(size_t(priced / 8 + 1));
                BitWriter writer(out.get(), priced / 8 + 1);
                work.ResetWorkingLengths();
                bits[evened] = work.EncodeDynamicRange(0, work.length(), true, &writer);
                ASSERT_FALSE(writer.overflowed()) << what;
                EXPECT_EQ(Inflate(out.get(), uint32_t((bits[evened] + 7) / 8), in.size()), in) << what;
            }
            EXPECT_LE(bits[1], bits[0]) << what;
            smallerOnce = smallerOnce || bits[1] < bits[0];
        }
    EXPECT_TRUE(smallerOnce);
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
        ImgDesc copy = p.desc;
        copy.fileName = dir / (smallest ? "small.png" : "default.png");
        const Status written = PngWriter(copy, PngOptions{smallest}).Write();
        ASSERT_TRUE(written.ok()) << written.text();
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
            ImgDesc copy = picture.desc;
            copy.fileName = dir / (smallest ? "small.png" : "default.png");
            const Status written = PngWriter(copy, PngOptions{smallest}).Write();
            ASSERT_TRUE(written.ok()) << row.path << ": " << written.text();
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
