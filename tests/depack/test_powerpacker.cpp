// PowerPacker 2.0: streams from the test packer for every efficiency, checked
// with our depacker and with libancient; small hand-made streams for the
// token forms; damaged streams.
#include <gtest/gtest.h>

#include "DepackHarness.h"
#include "GreedyPackers.h"
#include "TestPackers.h"
#include "depack/BitReader.h"

namespace {

using greedy::BitList;
using harness::Outcome;
using harness::Packer;

struct Efficiency {
    const char* name;
    std::array<uint8_t, 4> widths;
    uint8_t packerNumber;
    const char* packerName;
};
const Efficiency kEfficiencies[] = {
    {"Fast", {9, 9, 9, 9}, 6, "PowerPacker 2.0 [Efficiency Fast]"},
    {"Mediocre", {9, 10, 10, 10}, 7, "PowerPacker 2.0 [Efficiency Mediocre]"},
    {"Good", {9, 10, 11, 11}, 8, "PowerPacker 2.0 [Efficiency Good]"},
    {"VeryGood", {9, 10, 12, 12}, 9, "PowerPacker 2.0 [Efficiency Very Good]"},
    {"Best", {9, 10, 12, 13}, 10, "PowerPacker 2.0 [Efficiency Best]"},
};
std::ostream& operator<<(std::ostream& os, const Efficiency& e) { return os << e.name; }

class PowerPackerRoundTrip : public testing::TestWithParam<Efficiency> {};

TEST_P(PowerPackerRoundTrip, EveryTokenFormUnpacksToTheInput)
{
    const Efficiency& e = GetParam();
    const auto data = testpack::MixedData(11, 40000, 1u << e.widths[3], 400);
    const greedy::Packed packed = greedy::PackPowerPacker(data, e.widths);
    for (const char* form : {"literal run", "literal run of 4 or more", "match after match", "match 2", "match 3",
                             "match 4", "match 5+ with 7-bit offset", "match 5+ with long offset",
                             "match length extension"})
        EXPECT_TRUE(packed.used.count(form)) << form;

    harness::ExpectUnpacksTo(packed.file, data, e.packerNumber, true);
}

INSTANTIATE_TEST_SUITE_P(Efficiencies, PowerPackerRoundTrip, testing::ValuesIn(kEfficiencies),
                         [](const auto& info) { return std::string(info.param.name); });

// Hand-made streams: the bits in reading order and what they unpack to.
struct StreamCase {
    const char* name;
    BitList bits;
    std::vector<uint8_t> expected;
};
std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

constexpr std::array<uint8_t, 4> kBest = {9, 10, 12, 13};

StreamCase Case(const char* name, BitList bits, std::vector<uint8_t> expected)
{
    return {name, std::move(bits), std::move(expected)};
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) { return list; }

// "ab" + 12 copies of it from 2 places above and one more byte "z" in front:
// the output is written from its end.
std::vector<uint8_t> Repeated(const std::vector<uint8_t>& unit, size_t total, std::vector<uint8_t> front = {})
{
    std::vector<uint8_t> v(total);
    for (size_t i = 0; i < total; ++i)
        v[total - 1 - i] = unit[(unit.size() - 1 - i % unit.size())];
    front.insert(front.end(), v.begin(), v.end());
    return front;
}

const StreamCase kStreams[] = {
    // Bit 0, then 2-bit fields 3 and 0: a run of 1 + 3 + 0 = 4 literals.
    Case("LiteralRunOfFour", BitList().Put(0, 1).Put(3, 2).Put(0, 2).Put('d', 8).Put('c', 8).Put('b', 8).Put('a', 8),
         Bytes({'a', 'b', 'c', 'd'})),
    // Two literals, then i = 3, a short (7-bit) offset of 1, lengths 5 + 7 + 2.
    Case("MatchOfFourteenWithShortOffset",
         BitList().Put(0, 1).Put(1, 2).Put('b', 8).Put('a', 8).Put(3, 2).Put(0, 1).Put(1, 7).Put(7, 3).Put(2, 3),
         Repeated({'a', 'b'}, 16)),
    // The same match with the 13-bit offset of the Best efficiency.
    Case("MatchWithLongOffset",
         BitList().Put(0, 1).Put(1, 2).Put('b', 8).Put('a', 8).Put(3, 2).Put(1, 1).Put(1, 13).Put(0, 3),
         Repeated({'a', 'b'}, 7)),
    // Literal, match of 2 (9-bit offset 0: repeat the byte above), then a
    // final literal run: the depacker stops when the output is full.
    Case("MatchThenFinalLiteral",
         BitList().Put(0, 1).Put(0, 2).Put('x', 8).Put(0, 2).Put(0, 9).Put(0, 1).Put(0, 2).Put('y', 8),
         Bytes({'y', 'x', 'x', 'x'})),
    // A literal run longer than the room left is cut to it.
    Case("LiteralRunCutToTheOutput", BitList().Put(0, 1).Put(2, 2).Put('b', 8).Put('a', 8).Put('!', 8),
         Bytes({'a', 'b'})),
    // A match longer than the room left is cut to it.
    Case("MatchCutToTheOutput", BitList().Put(0, 1).Put(0, 2).Put('q', 8).Put(2, 2).Put(0, 12),
         Bytes({'q', 'q', 'q'})),
};

class PowerPackerStream : public testing::TestWithParam<StreamCase> {};

TEST_P(PowerPackerStream, UnpacksAsTheBitsSay)
{
    const StreamCase& c = GetParam();
    const auto file = greedy::PowerPackerFile(c.bits, kBest, uint32_t(c.expected.size())).file;
    const auto result = harness::DepackFile(file);
    ASSERT_EQ(result.outcome, Outcome::Ok);
    EXPECT_EQ(result.data, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerPackerStream, testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PowerPacker, SkipCountZeroStartsAtTheLowBitOfTheLastByte)
{
    // 3 + 16 + 13 bits: one whole longword, so nothing is skipped.
    const BitList bits = BitList().Put(0, 1).Put(1, 2).Put('b', 8).Put('a', 8).Put(3, 2).Put(0, 1).Put(1, 7).Put(0, 3);
    const auto packed = greedy::PowerPackerFile(bits, kBest, 7);
    ASSERT_EQ(packed.padBits, 0u);
    EXPECT_EQ(harness::DepackFile(packed.file).data, Repeated({'a', 'b'}, 7));
    // The first bit read is bit 0 of the byte before the trailer: set, it
    // announces a match with nothing above it.
    auto flipped = packed.file;
    flipped[flipped.size() - 5] ^= 1;
    EXPECT_EQ(harness::DepackFile(flipped).outcome, Outcome::Invalid);
}

TEST(PowerPacker, SkippedBitsAreNotRead)
{
    // With padding, the lowest bits of the last byte are never used.
    for (uint32_t size = 100; size < 200; ++size) {
        const auto data = testpack::MixedData(3, size, 512, 20);
        auto packed = greedy::PackPowerPacker(data, kBest);
        if (packed.padBits == 0)
            continue;
        packed.file[packed.file.size() - 5] ^= 1;
        EXPECT_EQ(harness::DepackFile(packed.file).data, data);
        return;
    }
    FAIL() << "no stream with padding";
}

TEST(PowerPacker, MatchSourceBeyondTheOutputIsInvalid)
{
    // A match as the first token has nothing above it to copy.
    const auto first = greedy::PowerPackerFile(BitList().Put(1, 1).Put(0, 2).Put(0, 9), kBest, 2).file;
    EXPECT_EQ(harness::DepackFile(first).outcome, Outcome::Invalid);
    // One literal, then a match from 2 places above: one byte beyond the end.
    // (Bits that are never read make the file longer than 16 bytes, so that
    // the file path looks at it.)
    const auto far = greedy::PowerPackerFile(
        BitList().Put(0, 1).Put(0, 2).Put('a', 8).Put(0, 2).Put(1, 9).Put(0, 32), kBest, 3).file;
    EXPECT_EQ(harness::DepackFile(far).outcome, Outcome::Invalid);

    const auto loaded = harness::LoadThroughFile(far);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error, "Invalid PowerPacker 2.0 [Efficiency Best] compression");
}

TEST(PowerPacker, ExhaustedStreamRaisesEndOfData)
{
    // A run of 31 literals with five coded: the reader goes on through the
    // efficiency bytes (the start of its data) and its one unit of zero
    // padding, and then runs out.
    BitList bits;
    bits.Put(0, 1);
    for (int i = 0; i < 10; ++i)
        bits.Put(3, 2);
    bits.Put(0, 2);
    for (uint8_t c : {'a', 'b', 'c', 'd', 'e'})
        bits.Put(c, 8);
    const auto file = greedy::PowerPackerFile(bits, kBest, 100).file;
    EXPECT_EQ(harness::DepackFile(file).outcome, Outcome::EndOfData);
    const auto loaded = harness::LoadThroughFile(file);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error, kUnexpectedEndOfData);
}

TEST(PowerPacker, ParametersOutsideTheReaderAreRejected)
{
    const auto file = greedy::PowerPackerFile(BitList().Put(0, 1).Put(0, 2).Put('a', 8), kBest, 1).file;
    auto in = harness::CutOut(file);
    EXPECT_EQ(harness::DepackData(Packer::PowerPacker, in.data, in.n, 32, in.header + 4).outcome, Outcome::Invalid);
    const uint8_t wide[4] = {9, 10, 12, 40};
    EXPECT_EQ(harness::DepackData(Packer::PowerPacker, in.data, in.n, in.extra, wide).outcome, Outcome::Invalid);
    EXPECT_EQ(harness::DepackData(Packer::PowerPacker, {1, 2, 3}, 1, 0, in.header + 4).outcome, Outcome::Invalid);
}

TEST(PowerPacker, DamagedStreamsFailCleanly)
{
    const auto data = testpack::MixedData(5, 3000, 8192, 100);
    const auto packed = greedy::PackPowerPacker(data, kBest);
    const auto in = harness::CutOut(packed.file);
    // Cut from the front of the data (the efficiency bytes and the bytes read
    // last): the stream ends early.
    for (size_t cut = 5; cut < in.data.size() - 4; cut += 37) {
        std::vector<uint8_t> shorter(in.data.begin() + ptrdiff_t(cut), in.data.end());
        const auto r = harness::DepackData(Packer::PowerPacker, shorter, in.n, in.extra, in.header + 4);
        EXPECT_TRUE(r.outcome != Outcome::Ok || r.data != data) << cut;
    }
    harness::DepackWithBitFlips(in, 4, in.data.size() - 4, 3);
}

}  // namespace
