// The backward and forward bit readers: unit sizes, byte reversal, the one
// unit of zero padding at the start of the data, the marker bit, and the
// sticky exhaustion behind the padding.
#include <gtest/gtest.h>

#include <vector>

#include "depack/BitReader.h"

namespace {

// Feeds short byte arrays to the backward and the forward bit reader and checks each read against
// a value worked out by hand. The reads of a case run in order on one reader, so a value depends
// on how many bits the earlier reads took. Both readers hand out a limited run of zero bits behind
// the data; after that a read gives 0 and exhausted() stays set. The marker tests call
// SkipToMarker before the first read, because it drops bits from the first unit.
constexpr int64_t kThrows = -1;

struct Read {
    uint32_t k;
    // Wider than the 32-bit result, so that -1 cannot be mistaken for a value read.
    int64_t expected;  // kThrows: the read finds no data left; it and every read after it give 0
};

struct BackwardCase {
    const char* name;
    std::vector<uint8_t> data;
    BitUnits units;
    // Turns round the bits inside each byte and leaves the byte order alone: 01 02 03 80 as a
    // longword becomes 0x8040C001, of which the top 31 bits are 0x40206000.
    bool reverse;
    std::vector<Read> reads;
};

// The suites here have no name generator, so their cases are numbered and this text is what
// identifies one in a failure report.
std::ostream& operator<<(std::ostream& os, const BackwardCase& c) { return os << c.name; }

class BackwardReader : public testing::TestWithParam<BackwardCase> {};

TEST_P(BackwardReader, ReadsUnitsFromTheEnd)
{
    const BackwardCase& c = GetParam();
    BackwardBitReader bits(c.data, c.data.size(), c.units, c.reverse);
    bool exhausted = false;
    for (size_t i = 0; i < c.reads.size(); ++i) {
        const Read& r = c.reads[i];
        // Once set it stays set, so from the first kThrows on 0 is expected, whatever the later
        // entries say.
        exhausted = exhausted || r.expected == kThrows;
        EXPECT_EQ(bits.Get(r.k), exhausted ? 0u : uint32_t(r.expected)) << "read " << i;
        EXPECT_EQ(bits.exhausted(), exhausted) << "read " << i;
    }
    if (exhausted) {
        EXPECT_EQ(bits.Get(1), 0u);
        EXPECT_TRUE(bits.exhausted());
    }
    // A position that ran below the start of the data, through a short unit or the padding, would
    // show up here as a huge unsigned count.
    EXPECT_LE(bits.unreadBytes(), c.data.size());
}

// Reads cross unit borders on purpose: after 4 bits of 0x3C, 8 bits join its C to the A of 0xA5
// and give 0xCA. In the longword padding case 31 + 31 + 2 bits use up 32 of data and 32 of
// padding, so the next bit fails. A read of 0 bits asks for no unit, so it does not fail even when
// the padding is used up.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackwardReader,
    testing::Values(
        BackwardCase{"BytesLastFirst", {0xA5, 0x3C}, BitUnits::Bytes, false, {{4, 0x3}, {8, 0xCA}, {4, 0x5}}},
        BackwardCase{"WordsBigEndian", {0x12, 0x34, 0x56, 0x78}, BitUnits::Words, false, {{16, 0x5678}, {16, 0x1234}}},
        BackwardCase{"LongwordsBigEndian",
                     {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
                     BitUnits::Longwords,
                     false,
                     {{24, 0x556677}, {16, 0x8811}, {24, 0x223344}}},
        // One to three bytes left stand in the low bits of a 32-bit unit.
        BackwardCase{"LongwordShortRemainder",
                     {0xAB, 0xCD, 0x01, 0x02, 0x03, 0x04},
                     BitUnits::Longwords,
                     false,
                     {{16, 0x0102}, {16, 0x0304}, {16, 0}, {16, 0xABCD}, {31, 0}, {1, 0}, {1, kThrows}}},
        BackwardCase{"WordShortRemainder", {0xAB, 0x12, 0x34}, BitUnits::Words, false,
                     {{16, 0x1234}, {16, 0x00AB}, {16, 0}, {1, kThrows}}},
        BackwardCase{"ReversedBytes", {0x01, 0x0F}, BitUnits::Bytes, true, {{4, 0xF}, {4, 0}, {8, 0x80}}},
        BackwardCase{"ReversedLongword", {0x01, 0x02, 0x03, 0x80}, BitUnits::Longwords, true, {{31, 0x40206000}, {1, 1}}},
        // A byte reader's padding counts 16 zero bits; the read that finds it
        // gets zeros for the missing part, and the next one that needs a unit throws.
        BackwardCase{"BytePaddingThenThrow", {0xFF}, BitUnits::Bytes, false, {{4, 0xF}, {8, 0xF0}, {12, 0}, {1, kThrows}}},
        BackwardCase{"WordPaddingThenThrow", {0xFF, 0xFF}, BitUnits::Words, false, {{20, 0xFFFF0}, {12, 0}, {1, kThrows}}},
        BackwardCase{"LongwordPaddingThenThrow",
                     {0xFF, 0xFF, 0xFF, 0xFF},
                     BitUnits::Longwords,
                     false,
                     {{31, 0x7FFFFFFF}, {31, 0x40000000}, {2, 0}, {1, kThrows}}},
        BackwardCase{"EmptyStreamPadsOnce", {}, BitUnits::Bytes, false, {{0, 0}, {16, 0}, {0, 0}, {1, kThrows}}},
        BackwardCase{"ZeroBitsTakeNothing", {0x80}, BitUnits::Bytes, false, {{0, 0}, {0, 0}, {1, 1}, {7, 0}}}));

struct MarkerCase {
    const char* name;
    std::vector<uint8_t> data;
    BitUnits units;
    int result;
    // Must not hold kThrows: this test has no case for it, and the cast would turn it into
    // 0xFFFFFFFF.
    std::vector<Read> reads;  // after the marker step
};

std::ostream& operator<<(std::ostream& os, const MarkerCase& c) { return os << c.name; }

class MarkerBit : public testing::TestWithParam<MarkerCase> {};

TEST_P(MarkerBit, DropsPaddingUpToTheLowestSetBit)
{
    const MarkerCase& c = GetParam();
    BackwardBitReader bits(c.data, c.data.size(), c.units, false);
    // Has to come before any Get, as it looks for the marker in the first unit. Where failure is
    // expected the list of reads is empty, so the loop below does nothing.
    ASSERT_EQ(bits.SkipToMarker(), c.result != 0);
    for (size_t i = 0; i < c.reads.size(); ++i)
        EXPECT_EQ(bits.Get(c.reads[i].k), uint32_t(c.reads[i].expected)) << "read " << i;
}

// The bits above the marker are data, the marker and the zeros below it are dropped. 10110100 has
// its marker in bit 2, which leaves 10110; 0x80 leaves nothing, so the next read starts in the
// byte before it; 0x01 leaves seven zero bits. In the longword 0x00010000 the marker is bit 16,
// with 15 data bits above it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerBit,
    testing::Values(
        MarkerCase{"ByteDataAboveMarker", {0x5A, 0b10110100}, BitUnits::Bytes, 1, {{5, 0b10110}, {8, 0x5A}}},
        MarkerCase{"MarkerInTopBit", {0xC3, 0x80}, BitUnits::Bytes, 1, {{8, 0xC3}}},
        MarkerCase{"MarkerInBottomBit", {0x01}, BitUnits::Bytes, 1, {{7, 0}}},
        MarkerCase{"LongwordMarker", {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x00, 0x00}, BitUnits::Longwords, 1,
                   {{15, 0}, {16, 0xDEAD}, {16, 0xBEEF}}},
        // A first unit without a set bit has no marker: the step fails
        // instead of searching the data below.
        MarkerCase{"ZeroByteFails", {0xFF, 0x00}, BitUnits::Bytes, 0, {}},
        MarkerCase{"ZeroLongwordFails", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, BitUnits::Longwords, 0, {}},
        MarkerCase{"EmptyStreamFails", {}, BitUnits::Bytes, 0, {}}));

// ---- forward reader

struct ForwardCase {
    const char* name;
    std::vector<uint8_t> data;
    bool reverse;
    // Decides which end of a byte goes out first and also how bytes join: 8 bits across A5 0F,
    // after 4 are taken, give 0x50 with the top bit first and 0xFA with the low bit first.
    bool msbFirst;
    // A consume of 0 only looks ahead: the bits stay, and the next read sees them again.
    std::vector<std::pair<Read, int>> reads;  // (read, consume)
};

std::ostream& operator<<(std::ostream& os, const ForwardCase& c) { return os << c.name; }

class ForwardReader : public testing::TestWithParam<ForwardCase> {};

TEST_P(ForwardReader, ReadsFromTheStart)
{
    const ForwardCase& c = GetParam();
    ForwardBitReader bits(c.data, c.reverse, c.msbFirst);
    bool exhausted = false;
    for (size_t i = 0; i < c.reads.size(); ++i) {
        const auto& [r, consume] = c.reads[i];
        exhausted = exhausted || r.expected == kThrows;
        EXPECT_EQ(bits.Get(r.k, consume), exhausted ? 0u : uint32_t(r.expected)) << "read " << i;
        EXPECT_EQ(bits.exhausted(), exhausted) << "read " << i;
    }
}

// The look-ahead cases read 9 bits twice, past the first byte, and then the other 7 of the 16. A
// wrong last value would mean the look had moved the position. In the padding cases 8 data bits
// and 16 zero bits serve the reads of 16 and 8 exactly, so one more bit fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardReader,
    testing::Values(
        ForwardCase{"MsbFirst", {0xA5, 0x0F}, false, true, {{{4, 10}, 1}, {{8, 0x50}, 1}, {{4, 15}, 1}}},
        ForwardCase{"LsbFirst", {0xA5, 0x0F}, false, false, {{{4, 5}, 1}, {{8, 0xFA}, 1}, {{4, 0}, 1}}},
        ForwardCase{"LookAheadThenTake", {0xA5, 0x0F}, false, true, {{{9, 0x14A}, 0}, {{9, 0x14A}, 1}, {{7, 0x0F}, 1}}},
        ForwardCase{"LookAheadLsbFirst", {0xA5, 0x0F}, false, false, {{{9, 0x1A5}, 0}, {{9, 0x1A5}, 1}, {{7, 0x07}, 1}}},
        ForwardCase{"ReversedBytes", {0x01, 0x80}, true, true, {{{8, 0x80}, 1}, {{8, 0x01}, 1}}},
        ForwardCase{"PaddingThenThrow", {0xC3}, false, true, {{{16, 0xC300}, 1}, {{8, 0}, 1}, {{1, kThrows}, 1}}},
        ForwardCase{"PaddingThenThrowLsbFirst", {0xC3}, false, false, {{{16, 0x00C3}, 1}, {{8, 0}, 1}, {{1, kThrows}, 1}}},
        ForwardCase{"EmptyBuffer", {}, false, true, {{{0, 0}, 1}, {{16, 0}, 1}, {{1, kThrows}, 1}}}));

}  // namespace
