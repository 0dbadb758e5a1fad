// LZ77 (ray/.tSCc.): flag bytes, references into the history ring, the end marker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DepackHarness.h"
#include "core/Img.h"

namespace {

using harness::Outcome;

struct Lz77Case {
    const char* name;
    std::vector<uint8_t> stream;
    uint32_t n;
    Outcome outcome;
    std::vector<uint8_t> expected;  // the first bytes of the output, when Ok
};

std::ostream& operator<<(std::ostream& os, const Lz77Case& c) { return os << c.name; }

class Lz77Ray : public testing::TestWithParam<Lz77Case> {};

TEST_P(Lz77Ray, UnpacksToTheExpectedBytes)
{
    const Lz77Case& c = GetParam();
    harness::DepackInput in;
    in.depack = kPackers[harness::Lz77Ray].depack;
    in.data = c.stream;
    in.n = c.n;
    in.fill = 0xEE;
    const harness::Result r = harness::Run(in);
    ASSERT_EQ(r.outcome, c.outcome);
    if (r.outcome == Outcome::Ok) {
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), r.data.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Lz77Ray,
    testing::Values(
        // a = 0x0F, b = 0x01: offset 1, length 17, after one literal.
        Lz77Case{"RepeatsTheLiteral", {0x60, 'L', 0x0F, 0x01, 0x00}, 18, Outcome::Ok, std::vector<uint8_t>(18, 'L')},
        Lz77Case{"EndsAtOnce", {0x80, 0x00}, 0, Outcome::Ok, {}},
        // a = 0x01, b = 0x03: offset 3, length 3.
        Lz77Case{"OffsetAndLength", {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x60, 'i', 0x01, 0x03, 0x00},
                 12, Outcome::Ok, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'g', 'h', 'i'}},
        // The ring starts zeroed: a reference before the first byte reads zeros.
        Lz77Case{"RingStartsZeroed", {0xC0, 0x10, 0x05, 0x00}, 2, Outcome::Ok, {0, 0}},
        Lz77Case{"NoEndMarker", {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 8, Outcome::Invalid, {}},
        Lz77Case{"EmptyStream", {}, 0, Outcome::Invalid, {}},
        Lz77Case{"LiteralBeyondOutput", {0x00, 'a', 'b'}, 1, Outcome::Invalid, {}},
        Lz77Case{"ReferenceBeyondOutput", {0x40, 'a', 0x0F, 0x01, 0x00}, 5, Outcome::Invalid, {}},
        Lz77Case{"ReferenceCutOff", {0x40, 'a', 0x0F}, 18, Outcome::Invalid, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Through the file path: the output bytes the stream never writes read as 0.
TEST(Lz77RayFile, ShortStreamLeavesZeros)
{
    const std::vector<uint8_t> file = {0, 0, 0, 12, 0, 'T', 'R', 'U', 'P', '1', '2', '3', '4', 0x80, 0, 0x55, 0x55};
    const harness::FileResult r = harness::LoadThroughFile(file);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.packerNumber, 4);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{'T', 'R', 'U', 'P', '1', '2', '3', '4', 0, 0, 0, 0}));
}

}  // namespace
