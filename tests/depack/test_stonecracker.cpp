// StoneCracker 4.04: streams from the test packer for a range of offset
// parameters, checked with our depacker and with libancient; hand-made
// streams for the code forms; broken parameters and damaged streams.
#include <gtest/gtest.h>

#include "AncientReader.h"
#include "DepackHarness.h"
#include "GreedyPackers.h"
#include "TestPackers.h"
#include "depack/BitReader.h"

namespace {

using greedy::BitList;
using harness::Outcome;
using harness::Packer;

class StoneCrackerRoundTrip : public testing::TestWithParam<uint32_t> {};

TEST_P(StoneCrackerRoundTrip, EveryCodeFormUnpacksToTheInput)
{
    const uint32_t q = GetParam();
    const auto data = greedy::WithRepeats(testpack::MixedData(21, 60000, 544 + (1u << q), 1200), {2, 3, 5, 12, 40, 300},
                                  {7, 200, 545 + (1u << q) / 2}, q);
    const greedy::Packed packed = greedy::PackStoneCracker(data, q);
    std::vector<std::string> forms = {"literal", "raw run 318", "raw run 319", "long match extension"};
    for (const char* kind : {"match 2 ", "match 3 ", "match 4-7 ", "match 8-22 ", "long match "})
        for (const char* offset : {"near", "mid", "far"})
            forms.push_back(std::string(kind) + offset);
    for (const auto& form : forms)
        EXPECT_TRUE(packed.used.count(form)) << form;

    // libancient refuses parameters outside 10 to 14, which the original
    // packer never writes; the depacker takes 6 to 16.
    harness::ExpectUnpacksTo(packed.file, data, 12, q >= 10 && q <= 14);
}

INSTANTIATE_TEST_SUITE_P(OffsetParameter, StoneCrackerRoundTrip, testing::Values(6u, 9u, 10u, 12u, 14u, 16u),
                         [](const auto& info) { return "Q" + std::to_string(info.param); });

// Hand-made streams: the bits in reading order and what they unpack to.
struct StreamCase {
    const char* name;
    uint32_t q;
    BitList bits;
    std::vector<uint8_t> expected;
    int padBits = -1;  // 16 - B, when the case is about it
    bool fullFirstWord = false;
};
std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

BitList Literals(const std::vector<uint8_t>& bytes)
{
    // The first literal read is the last byte of the output.
    BitList b;
    for (size_t i = bytes.size(); i-- > 0;)
        b.Put(bytes[i], 9);
    return b;
}

BitList Then(BitList b, const BitList& more)
{
    b.bits.insert(b.bits.end(), more.bits.begin(), more.bits.end());
    return b;
}

std::vector<uint8_t> Seq(size_t n, uint8_t first = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

std::vector<uint8_t> Fill(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 700 distinct-enough literals, then a 3-byte match with code 481: with
// Q = 12 it reads 7 more bits v and copies from f = (1 * 128 + v) + 544.
StreamCase FarShortMatch()
{
    const uint32_t v = 5, f = 128 + v + 544;
    std::vector<uint8_t> tail(700);
    for (size_t i = 0; i < tail.size(); ++i)
        tail[i] = uint8_t(i * 7 + i / 256);
    std::vector<uint8_t> out = Join(Fill(3, 0), tail);
    for (size_t k = 1; k <= 3; ++k)
        out[3 - k] = out[3 + f + 1 - k];
    return {"Code481FarOffsetWithQ12", 12, Then(Literals(tail), BitList().Put(481, 9).Put(v, 7)), out};
}

std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases;
    // 16 literals of 9 bits: 144 bits, all 16 of W's bits are stream bits;
    // or none of them (B = 0, as the packer writes it).
    cases.push_back({"BitCount16", 12, Literals(Seq(16, 'a')), Seq(16, 'a'), 0, true});
    cases.push_back({"BitCount0", 12, Literals(Seq(16, 'a')), Seq(16, 'a'), 16});
    // 9 literals: 81 bits = 5 words and W's top bit.
    cases.push_back({"BitCount1", 12, Literals(Seq(9, 'a')), Seq(9, 'a'), 15});
    // e = 254 gives 23 + 254 = 277 (code 256 + 31, three bits 6); offset 0
    // in the 7-bit form 32 | 0.
    cases.push_back({"LongMatch277", 12, Then(Literals({'x'}), BitList().Put(287, 9).Put(6, 3).Put(32, 7)),
                     Fill(278, 'x')});
    // e = 255, then 0: 23 + 255 + 0 = 278.
    cases.push_back({"LongMatch278", 12,
                     Then(Literals({'x'}), BitList().Put(287, 9).Put(7, 3).Put(0, 8).Put(32, 7)), Fill(279, 'x')});
    // 318 with 4 bits 0: a raw run of 14 bytes; 319 with 15: 45 bytes.
    {
        BitList b;
        b.Put(318, 9).Put(0, 4);
        const auto run = Seq(14, 'A');
        for (size_t i = run.size(); i-- > 0;)
            b.Put(run[i], 8);
        cases.push_back({"RawRun14", 12, b, run});
    }
    {
        BitList b;
        b.Put(319, 9).Put(15, 4);
        const auto run = Seq(45, 100);
        for (size_t i = run.size(); i-- > 0;)
            b.Put(run[i], 8);
        cases.push_back({"RawRun45", 12, b, run});
    }
    cases.push_back(FarShortMatch());
    return cases;
}

class StoneCrackerStream : public testing::TestWithParam<StreamCase> {};

TEST_P(StoneCrackerStream, UnpacksAsTheBitsSay)
{
    const StreamCase& c = GetParam();
    const auto packed = greedy::StoneCrackerFile(c.bits, c.q, uint32_t(c.expected.size()), c.fullFirstWord);
    if (c.padBits >= 0) {
        EXPECT_EQ(packed.padBits, uint32_t(c.padBits));
    }
    const auto result = harness::DepackFile(packed.file);
    ASSERT_EQ(result.outcome, Outcome::Ok);
    EXPECT_EQ(result.data, c.expected);
    // B = 16 is ours alone: libancient refuses it.
    if (ancientreader::Available() && !c.fullFirstWord) {
        std::string error;
        const auto theirs = ancientreader::Unpack(packed.file, &error);
        ASSERT_TRUE(theirs) << error;
        EXPECT_EQ(*theirs, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoneCrackerStream, testing::ValuesIn(StreamCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams that break a rule: the depacker returns zero.
struct BrokenCase {
    const char* name;
    uint32_t q;
    BitList bits;
    uint32_t n;
};
std::ostream& operator<<(std::ostream& os, const BrokenCase& c) { return os << c.name; }

const BrokenCase kBroken[] = {
    // A literal, then a match of 3 with 2 bytes left: not cut, invalid.
    {"MatchPastTheStart", 12, Then(Literals({'a'}), BitList().Put(448 + 16, 9).Put(0, 1)), 3},
    // A literal, then a match from 2 places above (f = 1): beyond the end.
    {"SourceBeyondTheOutput", 12, Then(Literals({'a'}), BitList().Put(384 + 16, 9).Put(1, 1)), 2},
    // A raw run of 14 with 13 bytes left.
    {"RawRunPastTheStart", 12, Then(BitList().Put(318, 9).Put(0, 4), Literals(std::vector<uint8_t>(13))), 13},
    // Offset parameters outside 6 to 16.
    {"Q5", 5, Literals({'a', 'b'}), 2},
    {"Q17", 17, Literals({'a', 'b'}), 2},
};

class StoneCrackerBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(StoneCrackerBroken, IsInvalidCompression)
{
    const BrokenCase& c = GetParam();
    const auto file = greedy::StoneCrackerFile(c.bits, c.q, c.n).file;
    EXPECT_EQ(harness::DepackFile(file).outcome, Outcome::Invalid);
    const auto loaded = harness::LoadThroughFile(file);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error, "Invalid StoneCracker 4.04 compression");
}

INSTANTIATE_TEST_SUITE_P(Cases, StoneCrackerBroken, testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoneCracker, BitCountAbove16IsInvalid)
{
    auto file = greedy::StoneCrackerFile(Literals({'a', 'b', 'c'}), 12, 3).file;
    file.back() = 17;
    EXPECT_EQ(harness::DepackFile(file).outcome, Outcome::Invalid);
    // Data too short to hold Q, W and B.
    EXPECT_EQ(harness::DepackData(Packer::StoneCracker, {0, 12, 0}, 1).outcome, Outcome::Invalid);
}

TEST(StoneCracker, NothingToProduceSucceedsAtOnce)
{
    EXPECT_EQ(harness::DepackData(Packer::StoneCracker, {0, 12, 0, 0, 0, 16}, 0).outcome, Outcome::Ok);
}

TEST(StoneCracker, ExhaustedStreamRaisesEndOfData)
{
    const auto file = greedy::StoneCrackerFile(Literals(Seq(8, 'a')), 12, 40).file;
    EXPECT_EQ(harness::DepackFile(file).outcome, Outcome::EndOfData);
    const auto loaded = harness::LoadThroughFile(file);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error, kUnexpectedEndOfData);
}

TEST(StoneCracker, DamagedStreamsFailCleanly)
{
    const auto data = testpack::MixedData(8, 4000, 4000, 300);
    const auto packed = greedy::PackStoneCracker(data, 12);
    const auto in = harness::CutOut(packed.file);
    // Words cut from the front of the data are the ones read last.
    for (size_t cut = 2; cut + 6 < in.data.size(); cut += 38) {
        std::vector<uint8_t> shorter(in.data.begin() + ptrdiff_t(cut), in.data.end());
        const auto r = harness::DepackData(Packer::StoneCracker, shorter, in.n);
        EXPECT_TRUE(r.outcome != Outcome::Ok || r.data != data) << cut;
    }
    harness::DepackWithBitFlips(in, 0, in.data.size(), 3);
}

}  // namespace
