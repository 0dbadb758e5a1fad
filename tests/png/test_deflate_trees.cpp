// The tree match finder against the chain walk it replaces: the same matches
// at every position and the same streams, on structured inputs and on the
// image data of the corpus pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DeflateInputs.h"
#include "DeflateReference.h"
#include "app/OpenFlow.h"
#include "png/PngWriter.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// Empty when both agree, else where and how they differ.
std::string CompareMatchFinders(const Bytes& in)
{
    DeflateWork trees(in.data(), uint32_t(in.size()));
    EXPECT_TRUE(trees.FindMatches().ok());
    DeflateWork chains(in.data(), uint32_t(in.size()));
    EXPECT_TRUE(FindMatchesByChains(chains).ok());
    for (uint32_t p = 0; p < in.size(); ++p)
        if (trees.bestMatchLen(p) != chains.bestMatchLen(p) ||
            (chains.bestMatchLen(p) && trees.matchInfo(p).source != chains.matchInfo(p).source) ||
            trees.matchInfo(p).prev != chains.matchInfo(p).prev)
            return "position " + std::to_string(p) + ": trees " + std::to_string(trees.bestMatchLen(p)) + " from " +
                   std::to_string(trees.matchInfo(p).source) + ", chains " + std::to_string(chains.bestMatchLen(p)) +
                   " from " + std::to_string(chains.matchInfo(p).source);
    ByteBuffer a, b;
    DeflateResult ra, rb;
    EXPECT_TRUE(DeflateEncode(trees, &a, &ra).ok());
    EXPECT_TRUE(DeflateEncode(chains, &b, &rb).ok());
    if (ra.byteCount != rb.byteCount ||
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

TEST(DeflateTreesCorpus, PngStreamsAreTheChainWalksStreams)
{
    TempDir dir;
    const int opened = ForEachOpenedCorpusPicture([&](const ManifestRow& row, OpenedPicture& picture) {
        const auto path = dir / "corpus.png";
        ImgDesc copy = picture.desc;
        copy.fileName = path;
        const Status written = PngWriter(copy).Write();
        ASSERT_TRUE(written.ok()) << row.path << ": " << written.text();
        Bytes stream;
        const Bytes imageData = InflatePngImageData(ReadFile(path), &stream);
        ASSERT_FALSE(imageData.empty()) << row.path;
        // The chain walk takes minutes on the largest pictures in this build.
        if (imageData.size() > 160000)
            return;
        ByteBuffer reference;
        DeflateResult result;
        EXPECT_TRUE(DeflateCompressByChains(imageData.data(), uint32_t(imageData.size()), &reference, &result).ok());
        ASSERT_EQ(result.byteCount, stream.size()) << row.path;
        EXPECT_EQ(std::memcmp(reference.get(), stream.data(), stream.size()), 0) << row.path;
    });
    if (opened == 0)
        GTEST_SKIP() << "no corpus picture readable by this build";
}

}  // namespace
