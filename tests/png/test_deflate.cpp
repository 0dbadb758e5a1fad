// The compressor checked against an independent inflater (zlib).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "png/Checksums.h"
#include "png/Deflate.h"
#include "png/DeflateParams.h"
#include "png/DeflateTables.h"
#include "png/DeflateWork.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Raw inflate of a whole stream; fails the test when zlib rejects it or when
// the stream does not end exactly where the data says.
Bytes Inflate(const uint8_t* stream, uint32_t size, size_t expectedSize)
{
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    Bytes out(expectedSize + 16);
    z.next_in = const_cast<uint8_t*>(stream);
    z.avail_in = size;
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "stream longer than its block";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

struct Compressed {
    Bytes stream;
    DeflateResult result;
};

using Compressor = Status (*)(const uint8_t*, uint32_t, ByteBuffer*, DeflateResult*);

Compressed Compress(const Bytes& input, Compressor compress = DeflateCompress)
{
    Compressed c;
    ByteBuffer out;
    EXPECT_TRUE(compress(input.data(), uint32_t(input.size()), &out, &c.result).ok());
    c.stream.assign(out.get(), out.get() + c.result.byteCount);
    return c;
}

// Compresses, inflates with zlib and checks every reported figure.
Compressed RoundTrip(const Bytes& input)
{
    Compressed c = Compress(input);
    EXPECT_EQ(Inflate(c.stream.data(), uint32_t(c.stream.size()), input.size()), input);
    EXPECT_EQ(c.result.byteCount, (uint64_t(c.result.bitCount) + 7) / 8);
    EXPECT_EQ(Crc32(input.data(), input.size()), crc32(0, input.data(), uInt(input.size())));
    EXPECT_EQ(Adler32(input.data(), input.size()), adler32(1, input.data(), uInt(input.size())));
    EXPECT_GE(c.result.passes, 1);
    EXPECT_LE(c.result.passes, 16);
    return c;
}

Bytes RandomBytes(size_t n, uint32_t seed, int range = 256)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng() % range);
    return b;
}

Bytes TextLike(size_t n)
{
    static const char* words[] = {"picture ", "palette ", "colour ", "the ", "of ", "and ", "Atari ",
                                  "screen ", "line ",    "\n",      "pixel ", "a ",  "with "};
    std::mt19937 rng(7);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 13];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

Bytes Periodic(size_t n, size_t period)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((i % period) * 37 + 11);
    return b;
}

Bytes Runs(size_t n)
{
    std::mt19937 rng(3);
    Bytes b;
    while (b.size() < n) {
        const size_t r = 1 + rng() % 700;
        b.insert(b.end(), r, uint8_t(rng() % 4));
    }
    b.resize(n);
    return b;
}

struct InputCase {
    const char* name;
    Bytes (*make)();
};

const InputCase kInputs[] = {
    {"Empty", [] { return Bytes{}; }},
    {"OneByte", [] { return Bytes{0x42}; }},
    {"TwoBytes", [] { return Bytes{0, 0}; }},
    {"ThreeEqual", [] { return Bytes{7, 7, 7}; }},
    {"FourEqual", [] { return Bytes{7, 7, 7, 7}; }},
    {"Random1000", [] { return RandomBytes(1000, 1); }},
    {"Random70000", [] { return RandomBytes(70000, 2); }},
    {"RandomFourValues", [] { return RandomBytes(20000, 3, 4); }},
    {"Zeros65535", [] { return Bytes(65535, 0); }},
    {"Zeros65536", [] { return Bytes(65536, 0); }},
    {"Zeros100000", [] { return Bytes(100000, 0); }},
    {"Runs", [] { return Runs(50000); }},
    {"Period2", [] { return Periodic(30000, 2); }},
    {"Period7", [] { return Periodic(30000, 7); }},
    {"Period300", [] { return Periodic(30000, 300); }},
    {"Period40000", [] { return Periodic(90000, 40000); }},
    {"Text", [] { return TextLike(40000); }},
    {"AllByteValues", [] {
         Bytes b(256 * 3);
         for (size_t i = 0; i < b.size(); ++i)
             b[i] = uint8_t(i);
         return b;
     }},
};

class DeflateRoundTrip : public ::testing::TestWithParam<InputCase> {};

TEST_P(DeflateRoundTrip, InflatesToTheInput) { RoundTrip(GetParam().make()); }

INSTANTIATE_TEST_SUITE_P(Inputs, DeflateRoundTrip, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeflateBlockType, RandomBelow65536BytesIsStored)
{
    // Random bytes do not compress: the stored block is the smallest.
    const Compressed c = RoundTrip(RandomBytes(65535, 9));
    EXPECT_EQ(c.result.blockType, 0);
    EXPECT_EQ(c.result.bitCount, 8u + 32 + 8 * 65535);
}

TEST(DeflateBlockType, From65536BytesStoredIsNeverTried)
{
    const Compressed c = RoundTrip(RandomBytes(65536, 9));
    EXPECT_NE(c.result.blockType, 0);
    DeflateWork work(nullptr, 65536);
    EXPECT_TRUE(work.failure().ok());
    work.EncodeBlock(0, nullptr, nullptr);
    EXPECT_FALSE(work.failure().ok());
    EXPECT_EQ(work.failure().text(), "At least 65536 bytes in stored block");
}

TEST(DeflateBlockType, EmptyInputIsAFixedBlockOfTwoBytes)
{
    // Stored needs 5 bytes, fixed only the header and the end-of-block code.
    const Compressed c = RoundTrip({});
    EXPECT_EQ(c.result.blockType, 1);
    EXPECT_EQ(c.result.bitCount, 10u);
    EXPECT_EQ(c.stream, (Bytes{0x03, 0x00}));
}

TEST(DeflateBlockType, RepetitiveDataIsDynamic)
{
    const Compressed c = RoundTrip(TextLike(20000));
    EXPECT_EQ(c.result.blockType, 2);
}

// The working lengths after the match finder, as (position, length, distance).
struct Token {
    uint32_t position, length, distance;
    bool operator==(const Token&) const = default;
};
std::vector<Token> Matches(const DeflateWork& w)
{
    std::vector<Token> t;
    for (uint32_t p = 0; p < w.length();) {
        const uint32_t n = w.bestMatchLen(p);
        if (n >= 3) {
            t.push_back({p, n, p - w.matchInfo(p).source});
            p += n;
        } else {
            ++p;
        }
    }
    return t;
}

TEST(DeflateMatches, LongRunWithAFarMatchStartsWithALiteral)
{
    // "xyzAAAq" then 93 other bytes, then 300 bytes 'A': the run's first
    // position matches 100 bytes back, so it becomes a literal and the rest
    // of the run is coded with distance 1.
    Bytes in = {'x', 'y', 'z', 'A', 'A', 'A', 'q'};
    for (uint32_t i = 0; in.size() < 103; ++i)
        in.push_back(uint8_t(128 + i));
    in.insert(in.end(), 300, 'A');
    DeflateWork work(in.data(), uint32_t(in.size()));
    EXPECT_TRUE(work.FindMatches().ok());
    EXPECT_EQ(work.bestMatchLen(103), 0);
    const auto tokens = Matches(work);
    ASSERT_GE(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], (Token{104, 258, 1}));
    EXPECT_EQ(tokens[1].distance, 1u);
    EXPECT_EQ(tokens[1].position + tokens[1].length, in.size());
    RoundTrip(in);
}

TEST(DeflateMatches, RunStartWithItsMatchAtPositionOneStaysALiteral)
{
    // The run's first match copies from position 1: the test of the four
    // bytes ending at length 0 would begin before the input.
    Bytes in = {'x', 'A', 'A', 'A', 'q'};
    for (uint32_t i = 0; in.size() < 80; ++i)
        in.push_back(uint8_t(128 + i));
    in.insert(in.end(), 300, 'A');
    DeflateWork work(in.data(), uint32_t(in.size()));
    EXPECT_TRUE(work.FindMatches().ok());
    EXPECT_EQ(work.bestMatchLen(80), 0);
    EXPECT_EQ(work.bestMatchLen(81), 258);
    RoundTrip(in);
}

TEST(DeflateMatches, LongestMatchNearestOnTies)
{
    // "abcdef" at 1 and 11 before the copy at 21: same length, the nearest wins.
    const std::string s = "#abcdefQ123abcdefR456abcdefS";
    const Bytes in(s.begin(), s.end());
    DeflateWork work(in.data(), uint32_t(in.size()));
    EXPECT_TRUE(work.FindMatches().ok());
    EXPECT_EQ(work.bestMatchLen(21), 6);
    EXPECT_EQ(work.matchInfo(21).source, 11u);
}

TEST(DeflateMatches, LongerMatchFurtherBackWins)
{
    const std::string s = "#abcdefghij-abcd+abcdefghij";
    const Bytes in(s.begin(), s.end());
    DeflateWork work(in.data(), uint32_t(in.size()));
    EXPECT_TRUE(work.FindMatches().ok());
    EXPECT_EQ(work.bestMatchLen(17), 10);
    EXPECT_EQ(work.matchInfo(17).source, 1u);
}

TEST(DeflateMatches, PositionZeroIsNeverASource)
{
    const std::string s = "abcXabc";
    const Bytes in(s.begin(), s.end());
    DeflateWork work(in.data(), uint32_t(in.size()));
    EXPECT_TRUE(work.FindMatches().ok());
    EXPECT_EQ(work.bestMatchLen(4), 0);
}

TEST(DeflateMatches, WindowIs32768Bytes)
{
    for (const uint32_t distance : {32768u, 32769u}) {
        Bytes in = RandomBytes(distance + 20, 5);
        std::memcpy(in.data() + 1 + distance, in.data() + 1, 8);
        in[1 + distance + 8] = uint8_t(in[1 + 8] ^ 0xFF);
        DeflateWork work(in.data(), uint32_t(in.size()));
        EXPECT_TRUE(work.FindMatches().ok());
        EXPECT_EQ(work.bestMatchLen(1 + distance), distance <= 32768 ? 8 : 0) << distance;
        RoundTrip(in);
    }
}

// A three-byte match under the fixed codes costs 7 bits for the length, 5 for
// the distance code and the distance's extra bits; its three literals (values
// below 144) cost 24 bits. Equal prices keep the match.
struct FixedPriceCase {
    uint32_t distance;
    bool becomesLiterals;
};

class DeflateFixedPricing : public ::testing::TestWithParam<FixedPriceCase> {};

TEST_P(DeflateFixedPricing, MatchReplacedOnlyWhenLiteralsAreCheaper)
{
    const uint32_t distance = GetParam().distance;
    Bytes in = RandomBytes(distance + 20, 11, 100);
    const uint8_t triple[3] = {120, 121, 122};
    std::memcpy(in.data() + 5, triple, 3);
    std::memcpy(in.data() + 5 + distance, triple, 3);
    in[8] = 130;
    in[8 + distance] = 131;
    DeflateWork work(in.data(), uint32_t(in.size()));
    EXPECT_TRUE(work.FindMatches().ok());
    ASSERT_EQ(work.bestMatchLen(5 + distance), 3);
    work.ResetWorkingLengths();
    bool changed = false;
    const uint64_t first = work.EncodeBlock(1, nullptr, &changed);
    EXPECT_EQ(work.workingLen(5 + distance), GetParam().becomesLiterals ? 0 : 3);
    if (GetParam().becomesLiterals) {
        EXPECT_TRUE(changed);
        // The next pass has nothing left to change and prices the same.
        changed = false;
        EXPECT_EQ(work.EncodeBlock(1, nullptr, &changed), first);
        EXPECT_FALSE(changed);
    }
    RoundTrip(in);
}

INSTANTIATE_TEST_SUITE_P(Distances, DeflateFixedPricing,
                         ::testing::Values(FixedPriceCase{4, false}, FixedPriceCase{10000, false},
                                           FixedPriceCase{16384, false}, FixedPriceCase{16385, true},
                                           FixedPriceCase{20000, true}));

TEST(DeflateChecksums, Crc32MatchesZlibAndChains)
{
    const Bytes in = TextLike(5000);
    const uint32_t whole = Crc32(in.data(), in.size());
    EXPECT_EQ(whole, crc32(0, in.data(), uInt(in.size())));
    EXPECT_EQ(Crc32(in.data() + 1000, in.size() - 1000, Crc32(in.data(), 1000)), whole);
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>("IEND"), 4), 0xAE426082u);
}

TEST(DeflateChecksums, Adler32MatchesZlibAndContinues)
{
    // Long enough for several reductions of the sums (every 5552 bytes).
    const Bytes in = Runs(60000);
    const uint32_t whole = Adler32(in.data(), in.size());
    EXPECT_EQ(whole, adler32(1, in.data(), uInt(in.size())));
    EXPECT_EQ(Adler32(in.data() + 7000, in.size() - 7000, Adler32(in.data(), 7000)), whole);
    EXPECT_EQ(Adler32(nullptr, 0), 1u);
}

TEST(DeflateConcurrency, TwoThreadsGiveTheSameStreamsAsOne)
{
    const Bytes a = TextLike(60000);
    const Bytes b = Runs(60000);
    const Compressed expectA = Compress(a), expectB = Compress(b);
    Compressed gotA, gotB;
    std::thread ta([&] { gotA = Compress(a); });
    std::thread tb([&] { gotB = Compress(b); });
    ta.join();
    tb.join();
    EXPECT_EQ(gotA.stream, expectA.stream);
    EXPECT_EQ(gotB.stream, expectB.stream);
}

TEST(DeflateTablesTest, FixedCodesAndMappings)
{
    const DeflateTables& t = GetDeflateTables();
    EXPECT_EQ(t.lengthSymbol[3], 257);
    EXPECT_EQ(t.lengthSymbol[258], 285);
    EXPECT_EQ(t.lengthSymbol[257], 284);
    EXPECT_EQ(t.lengthExtraValue[257], 30);
    EXPECT_EQ(t.distanceSymbol[1], 0);
    EXPECT_EQ(t.distanceSymbol[32768], 29);
    EXPECT_EQ(t.distanceExtraValue[32768], 8191);
    // Literal 0 has the fixed code 00110000 (8 bits), sent reversed.
    EXPECT_EQ(t.fixedLitLen[0].length, 8);
    EXPECT_EQ(t.fixedLitLen[0].code, 0b00001100);
    EXPECT_EQ(t.fixedLitLen[256].length, 7);
    EXPECT_EQ(t.fixedLitLen[256].code, 0);
}

}  // namespace

namespace {

// Longest match at p by brute force: up to 258 bytes, within the window,
// never from position 0, the nearest on ties.
std::pair<uint32_t, uint32_t> BruteForceMatch(const Bytes& d, uint32_t p)
{
    uint32_t bestLen = 0, bestSource = 0;
    for (uint32_t c = p - 1; c >= 1 && p - c <= kWindow; --c) {
        uint32_t n = 0;
        while (n < kMaxMatch && p + n < d.size() && d[p + n] == d[c + n])
            ++n;
        if (n >= 3 && n > bestLen) {
            bestLen = n;
            bestSource = c;
        }
        if (c == 1)
            break;
    }
    return {bestLen, bestSource};
}

TEST(DeflateMatches, LongestMatchesAreExactWithoutRuns)
{
    // Small alphabets give long chains and many candidates; no byte repeats
    // its predecessor, so the run pass leaves everything to the chain walk.
    for (const int alphabet : {3, 5, 16}) {
        std::mt19937 rng{uint32_t(alphabet)};
        Bytes in(6000);
        for (size_t i = 0; i < in.size(); ++i)
            do
                in[i] = uint8_t(rng() % alphabet);
            while (i > 0 && in[i] == in[i - 1]);
        DeflateWork work(in.data(), uint32_t(in.size()));
        EXPECT_TRUE(work.FindMatches().ok());
        for (uint32_t p = 1; p < in.size(); ++p) {
            const auto [len, source] = BruteForceMatch(in, p);
            ASSERT_EQ(work.bestMatchLen(p), len) << "alphabet " << alphabet << " position " << p;
            if (len) {
                ASSERT_EQ(work.matchInfo(p).source, source) << "alphabet " << alphabet << " position " << p;
            }
        }
    }
}

// ---- the fast mode ----

Compressed CompressFast(const Bytes& input) { return Compress(input, DeflateCompressFast); }

// Compresses in the fast mode and inflates with zlib; no stream is larger
// than the input stored (5 bytes per stored block of at most 65535 bytes, a
// block per fastBlockSymbols symbols, one byte of alignment each).
Compressed FastRoundTrip(const Bytes& input)
{
    Compressed c = CompressFast(input);
    EXPECT_EQ(Inflate(c.stream.data(), uint32_t(c.stream.size()), input.size()), input);
    EXPECT_EQ(c.result.passes, 1);
    const size_t blocks = input.size() / DeflateParams::fastBlockSymbols + 1;
    EXPECT_LE(c.stream.size(), input.size() + 6 * (input.size() / 65535 + blocks));
    return c;
}

constexpr uint32_t kFastBlock = DeflateParams::fastBlockSymbols;

// Random bytes are all literals, a symbol each: these end blocks just
// before, on and after the block size. Runs give the longest matches, also
// across the 258-byte limit; periods at and beyond the window give matches
// at the greatest distance and none.
const InputCase kFastInputs[] = {
    {"LiteralsOneShortOfABlock", [] { return RandomBytes(kFastBlock - 1, 11); }},
    {"LiteralsOneBlock", [] { return RandomBytes(kFastBlock, 12); }},
    {"LiteralsOneBlockAndOne", [] { return RandomBytes(kFastBlock + 1, 13); }},
    {"LiteralsThreeBlocks", [] { return RandomBytes(3 * kFastBlock + 7, 14); }},
    {"FourValuesAcrossBlocks", [] { return RandomBytes(5 * kFastBlock, 15, 4); }},
    {"LiteralsThenARunAcrossTheBlockEnd",
     [] {
         Bytes b = RandomBytes(kFastBlock - 2, 16);
         b.insert(b.end(), 10000, 0xAA);
         return b;
     }},
    {"Zeros258", [] { return Bytes(258, 0); }},
    {"Zeros259", [] { return Bytes(259, 0); }},
    {"Zeros262", [] { return Bytes(262, 0); }},
    {"Zeros4MiB", [] { return Bytes(size_t(4) << 20, 0); }},
    {"RunsOfEveryLength",
     [] {
         Bytes b;
         for (uint32_t n = 1; n <= 600; ++n)
             b.insert(b.end(), n, uint8_t(n));
         return b;
     }},
    {"Period32768", [] { return Periodic(3 * 32768 + 100, 32768); }},
    {"Period32769", [] { return Periodic(3 * 32769 + 100, 32769); }},
    {"Random200000", [] { return RandomBytes(200000, 17); }},
    {"TextMiB", [] { return TextLike(1 << 20); }},
};

class DeflateFastRoundTrip : public ::testing::TestWithParam<InputCase> {};

TEST_P(DeflateFastRoundTrip, InflatesToTheInput) { FastRoundTrip(GetParam().make()); }

INSTANTIATE_TEST_SUITE_P(Inputs, DeflateFastRoundTrip, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(FastInputs, DeflateFastRoundTrip, ::testing::ValuesIn(kFastInputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeflateFast, BlockTypesFollowTheData)
{
    // Random bytes do not compress: stored. A run is a few matches: fixed or dynamic, tiny.
    EXPECT_EQ(FastRoundTrip(RandomBytes(5000, 21)).result.blockType, 0);
    const Compressed run = FastRoundTrip(Bytes(100000, 7));
    EXPECT_NE(run.result.blockType, 0);
    EXPECT_LT(run.stream.size(), 1000u);
    // The empty input is a fixed block of its end code alone, as in the standard mode.
    EXPECT_EQ(FastRoundTrip({}).stream, (Bytes{0x03, 0x00}));
}

TEST(DeflateFast, RepeatsCompressAndThreadsAgree)
{
    // Each thread keeps its own tables: two threads give the streams one gives.
    const Bytes text = TextLike(300000);
    const Bytes periodic = Periodic(300000, 1000);
    const Compressed one = FastRoundTrip(text);
    EXPECT_LT(one.stream.size(), text.size() / 3);
    EXPECT_LT(FastRoundTrip(periodic).stream.size(), periodic.size() / 50);
    Bytes fromThread;
    std::thread t([&] { fromThread = CompressFast(text).stream; });
    const Bytes here = CompressFast(periodic).stream;
    t.join();
    EXPECT_EQ(fromThread, one.stream);
    EXPECT_EQ(here, CompressFast(periodic).stream);
}

}  // namespace

