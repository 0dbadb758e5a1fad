// The tree match finder against the chain walk it replaces: the same matches
// at every position and the same streams, on structured inputs and on the
// image data of the corpus pictures.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DeflateInputs.h"
#include "DeflateReference.h"
#include "app/OpenFlow.h"
#include "png/ImgPNG.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// Empty when both agree, else where and how they differ.
std::string CompareMatchFinders(const Bytes& in)
{
    DeflateWork trees(in.data(), uint32_t(in.size()));
    trees.FindMatches();
    DeflateWork chains(in.data(), uint32_t(in.size()));
    FindMatchesByChains(chains);
    for (uint32_t p = 0; p < in.size(); ++p)
        if (trees.bestMatchLen(p) != chains.bestMatchLen(p) ||
            (chains.bestMatchLen(p) && trees.matchInfo(p).source != chains.matchInfo(p).source) ||
            trees.matchInfo(p).prev != chains.matchInfo(p).prev)
            return "position " + std::to_string(p) + ": trees " + std::to_string(trees.bestMatchLen(p)) + " from " +
                   std::to_string(trees.matchInfo(p).source) + ", chains " + std::to_string(chains.bestMatchLen(p)) +
                   " from " + std::to_string(chains.matchInfo(p).source);
    ByteBuffer a, b;
    DeflateResult ra, rb;
    DeflateEncode(trees, &a, &ra);
    DeflateEncode(chains, &b, &rb);
    if (ra.byteCount != rb.byteCount || ra.crc32 != rb.crc32 || ra.adler32 != rb.adler32 ||
        std::memcmp(a.get(), b.get(), ra.byteCount) != 0)
        return "streams differ";
    return {};
}

struct KindCase {
    DeflateInputKind kind;
    uint32_t size;
};

class DeflateTrees : public ::testing::TestWithParam<KindCase> {};

TEST_P(DeflateTrees, SameMatchesAsTheChainWalk)
{
    for (uint64_t seed = 1; seed <= 3; ++seed) {
        const Bytes in = MakeDeflateInput(GetParam().kind, GetParam().size, seed);
        EXPECT_EQ(CompareMatchFinders(in), "") << DeflateInputName(GetParam().kind) << " seed " << seed;
    }
}

std::vector<KindCase> KindCases()
{
    std::vector<KindCase> cases;
    for (int k = 0; k < kDeflateInputKinds; ++k)
        for (const uint32_t size : {5u, 300u, 5000u, 70000u})
            cases.push_back({DeflateInputKind(k), size});
    // Beyond two windows, with slots of the trees' ring reused.
    cases.push_back({DeflateInputKind::LongRuns, 140000});
    cases.push_back({DeflateInputKind::Mixed, 200000});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeflateTrees, ::testing::ValuesIn(KindCases()),
                         [](const auto& info) {
                             return std::string(DeflateInputName(info.param.kind)) + "_" +
                                    std::to_string(info.param.size);
                         });

TEST(DeflateTreesEdges, EveryShortInputOfTwoValues)
{
    // All inputs of up to 12 bytes over {a, b}: the first positions, the
    // window's start and position 0 in every arrangement.
    for (uint32_t n = 0; n <= 12; ++n)
        for (uint32_t bits = 0; bits < (1u << n); ++bits) {
            Bytes in(n);
            for (uint32_t i = 0; i < n; ++i)
                in[i] = (bits >> i) & 1 ? 'b' : 'a';
            ASSERT_EQ(CompareMatchFinders(in), "") << "n " << n << " bits " << bits;
        }
}

TEST(DeflateTreesEdges, RunStartsWhoseMatchIsCleared)
{
    // Runs of more than 258 bytes whose first match lies 65 bytes or more
    // back, behind contexts from a small alphabet: the walk at such a run
    // start tests the bytes before each candidate, and what it takes beyond
    // the first candidate that passes depends on nearer, longer matches.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng{seed};
        Bytes in;
        while (in.size() < 12000) {
            for (uint32_t k = 65 + rng() % 30; k > 0; --k)
                in.push_back(uint8_t('A' + rng() % (2 + seed % 3)));
            in.insert(in.end(), 259 + rng() % (seed % 2 ? 5 : 300), 'v');
            in.insert(in.end(), rng() % 4, 'A');
        }
        ASSERT_EQ(CompareMatchFinders(in), "") << "seed " << seed;
    }
}

TEST(DeflateTreesEdges, MatchesAcrossTheWindowEdge)
{
    // The same long pattern at distances around 32768: candidates leave the
    // window while they are still in the trees.
    for (const uint32_t distance : {32767u, 32768u, 32769u, 40000u}) {
        Bytes in = MakeDeflateInput(DeflateInputKind::ShortRuns, distance + 1000, distance);
        for (uint32_t i = 0; i < 600; ++i)
            in[distance + 100 + i] = in[100 + i];
        ASSERT_EQ(CompareMatchFinders(in), "") << distance;
    }
}

// The IDAT data of a PNG file we wrote, inflated back into the image data.
Bytes ImageDataOf(const Bytes& png, Bytes* stream)
{
    Bytes zlibData;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            zlibData.insert(zlibData.end(), png.begin() + long(at) + 8, png.begin() + long(at) + 8 + length);
        at += 12 + size_t(length);
    }
    if (zlibData.size() < 6)
        return {};
    stream->assign(zlibData.begin() + 2, zlibData.end() - 4);
    Bytes out(1 << 20);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = stream->data();
    z.avail_in = uInt(stream->size());
    Bytes result;
    int rc;
    do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        result.insert(result.end(), out.begin(), out.begin() + long(out.size() - z.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? result : Bytes{};
}

TEST(DeflateTreesCorpus, PngStreamsAreTheChainWalksStreams)
{
    const auto rows = ReadManifest();
    if (rows.empty())
        GTEST_SKIP() << "no corpus";
    InitClassesOnce();
    TempDir dir;
    int compared = 0;
    for (const auto& row : rows) {
        if (row.kind != "picture")
            continue;
        OpenedPicture picture;
        if (LoadPicture(CorpusDir() / row.path, picture).status != OpenStatus::Ok)
            continue;
        const auto path = dir / "corpus.png";
        ImgPNG png;
        ImgDesc copy = picture.desc;
        copy.fileName = path;
        ASSERT_EQ(png.Write(&copy), 1) << row.path << ": " << png.errorText;
        Bytes stream;
        const Bytes imageData = ImageDataOf(ReadFile(path), &stream);
        ASSERT_FALSE(imageData.empty()) << row.path;
        // The chain walk takes minutes on the largest pictures in this build.
        if (imageData.size() > 160000)
            continue;
        ByteBuffer reference;
        DeflateResult result;
        DeflateCompressByChains(imageData.data(), uint32_t(imageData.size()), &reference, &result);
        ASSERT_EQ(result.byteCount, stream.size()) << row.path;
        EXPECT_EQ(std::memcmp(reference.get(), stream.data(), stream.size()), 0) << row.path;
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "no corpus picture readable by this build";
}

}  // namespace
