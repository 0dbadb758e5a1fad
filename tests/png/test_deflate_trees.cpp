// The tree match finder against the chain walk it replaces: the same matches
// at every position and the same streams, on structured inputs and on the
// image data of the corpus pictures. The compact layout of the matches is
// held to the same matches and streams as the wide one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DeflateInputs.h"
#include "DeflateReference.h"
#include "app/OpenFlow.h"
#include "png/DeflateParams.h"
#include "png/PngWriter.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// Empty when all agree, else where and how they differ. The works run one
// after the other, each on the storage the one before kept for the thread.
std::string CompareMatchFinders(const Bytes& in)
{
    const uint32_t n = uint32_t(in.size());
    std::vector<uint32_t> lengths(n), sources(n), previous(n);
    ByteBuffer a, b, c;
    DeflateResult ra, rb, rc;
    {
        DeflateWork trees(in.data(), n);
        EXPECT_TRUE(trees.FindMatches().ok());
        for (uint32_t p = 0; p < n; ++p) {
            lengths[p] = trees.bestMatchLen(p);
            sources[p] = trees.matchInfo(p).source;
            previous[p] = trees.matchInfo(p).prev;
        }
        EXPECT_TRUE(DeflateEncode(trees, &a, &ra).ok());
    }
    {
        DeflateWork chains(in.data(), n);
        EXPECT_TRUE(FindMatchesByChains(chains).ok());
        for (uint32_t p = 0; p < n; ++p)
            if (lengths[p] != chains.bestMatchLen(p) ||
                (chains.bestMatchLen(p) && sources[p] != chains.matchInfo(p).source) ||
                previous[p] != chains.matchInfo(p).prev)
                return "position " + std::to_string(p) + ": trees " + std::to_string(lengths[p]) + " from " +
                       std::to_string(sources[p]) + ", chains " + std::to_string(chains.bestMatchLen(p)) +
                       " from " + std::to_string(chains.matchInfo(p).source);
        EXPECT_TRUE(DeflateEncode(chains, &b, &rb).ok());
    }
    if (ra.byteCount != rb.byteCount || std::memcmp(a.get(), b.get(), ra.byteCount) != 0)
        return "streams differ";
    DeflateWork compact(in.data(), n, DeflateWork::Layout::compact);
    EXPECT_TRUE(compact.FindMatches().ok());
    for (uint32_t p = 0; p < n; ++p) {
        const uint32_t length = lengths[p] >= 3 ? lengths[p] : 0;
        if (compact.MatchLengthAt(p) != length || (length && compact.MatchSourceAt(p) != sources[p]))
            return "position " + std::to_string(p) + ": wide " + std::to_string(length) + " from " +
                   std::to_string(sources[p]) + ", compact " + std::to_string(compact.MatchLengthAt(p)) + " from " +
                   std::to_string(compact.MatchSourceAt(p));
    }
    EXPECT_TRUE(DeflateEncode(compact, &c, &rc).ok());
    if (ra.byteCount != rc.byteCount || ra.passes != rc.passes || std::memcmp(a.get(), c.get(), ra.byteCount) != 0)
        return "compact stream differs";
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

// Inputs whose matches the compact layout keeps in other ways than the wide
// one: matches measured again up to 258 bytes and the input's end, runs
// whose lengths the run pass gives, and previous positions kept only for
// the window.
struct LayoutCase {
    const char* name;
    Bytes (*make)();
};

// Noise with `piece` copied from position 100 to each of `at`.
Bytes NoiseWithCopies(uint32_t size, std::initializer_list<uint32_t> at, uint32_t piece)
{
    Bytes in = MakeDeflateInput(DeflateInputKind::Noise, size, size);
    for (const uint32_t p : at)
        for (uint32_t i = 0; i < piece && p + i < size; ++i)
            in[p + i] = in[100 + i];
    return in;
}

const LayoutCase kLayoutCases[] = {
    // Copies of 600 bytes at distances around the window's size, the last
    // ending at the input's end: matches of 258 and the shorter ones at the end.
    {"LongCopiesAroundTheWindow", [] { return NoiseWithCopies(100 + 32767 + 32768 + 32769 + 600,
                                                              {100 + 32767, 100 + 32767 + 32768,
                                                               100 + 32767 + 32768 + 32769}, 600); }},
    // The same six bytes 32768, 65535, 65536, 65537 and 131072 positions
    // apart, in noise: the previous positions' links share ring slots 65536
    // positions apart, and their hash slots with other bytes.
    {"SameBytesAcrossTheLinksRing", [] { return NoiseWithCopies(400000,
                                                                {100 + 65535, 100 + 65536, 100 + 65537,
                                                                 100 + 131072, 100 + 131072 + 32768,
                                                                 100 + 196608 + 65535}, 6); }},
    // Runs of 255 to 262 bytes and one of 1000 to the input's end, each after
    // a byte that is sometimes a copy of the run's value.
    {"RunsAroundTheLongestMatch", [] {
         Bytes in;
         for (uint32_t r = 255; r <= 262; ++r) {
             in.insert(in.end(), {uint8_t('a' + r % 3), 'x', uint8_t(r % 2 ? 'v' : 'w')});
             in.insert(in.end(), r, 'v');
         }
         in.insert(in.end(), {'y', 'z'});
         in.insert(in.end(), 1000, 'v');
         return in;
     }},
    // Runs from position 0 and 1 on, and runs of 4 to 8 bytes after literals.
    {"RunsAtTheStart", [] {
         Bytes in(300, 'r');
         in[0] = 'q';
         for (uint32_t k = 4; k <= 8; ++k) {
             in.insert(in.end(), {'q', uint8_t('0' + k)});
             in.insert(in.end(), k, 'r');
         }
         Bytes fromZero(300, 'r');
         fromZero.insert(fromZero.end(), in.begin(), in.end());
         return fromZero;
     }},
};

class DeflateCompactLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DeflateCompactLayout, SameMatchesAndStreamsAsTheWideLayout)
{
    EXPECT_EQ(CompareMatchFinders(GetParam().make()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DeflateCompactLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeflateCompactLayout, LongInputsAreCompressedAsBefore)
{
    // Long enough for the standard compressor to keep its matches compact.
    const Bytes in = MakeDeflateInput(DeflateInputKind::Mixed, DeflateParams::compactFrom + 70000, 29);
    DeflateWork wide(in.data(), uint32_t(in.size()));
    ASSERT_TRUE(wide.FindMatches().ok());
    ByteBuffer a, b;
    DeflateResult ra, rb;
    ASSERT_TRUE(DeflateEncode(wide, &a, &ra).ok());
    ASSERT_TRUE(DeflateCompress(in.data(), uint32_t(in.size()), &b, &rb).ok());
    ASSERT_EQ(ra.byteCount, rb.byteCount);
    EXPECT_EQ(std::memcmp(a.get(), b.get(), ra.byteCount), 0);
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
