// Round trips through the test packers: every stream they emit, covering every
// token class of the format, must unpack to exactly its input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DepackHarness.h"
#include "TestPackers.h"
#include "core/Img.h"

namespace {

using PackFn = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&, testpack::Stats*)>;

// The longword stream has no packer row: the Spectrum Extended class calls it.
Status SpxLongwords(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    // The last two parameters are ignored. They are there because the signature must match
    // PackedDepacker, so that this function can stand in the same field as the kPackers entries.
    return DepackSpxLongwords(packed, output, "SPX");
}

// The test data is generated from seed, size, maxDistance and maxLength, then sent through pack
// and depack. Rows set the fields by position, and the four numbers would convert to one another
// silently, so a new or moved field means changing the rows too.
struct RoundTripCase {
    const char* name;
    PackFn pack;
    PackedDepacker depack;
    bool forward;  // the packer wants repeats of earlier bytes
    uint32_t seed;
    size_t size;
    uint32_t maxDistance;
    uint32_t maxLength;
    // An empty list limits the row to comparing the output bytes.
    std::vector<std::string> classes;  // token classes the stream must use
};

// googletest finds this through the argument's namespace and prints the case name on failure;
// without it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << c.name; }

// The variant is captured by value, so the returned function stays valid after this call. The rows
// pair variant 2 with the Ice210 depacker and 3 with Ice240.
PackFn Ice(int variant)
{
    return [variant](const std::vector<uint8_t>& d, testpack::Stats* s) { return testpack::PackIce(d, variant, s); };
}
// Small blocks, so that every form of block header appears.
const PackFn kAtomik = [](const std::vector<uint8_t>& d, testpack::Stats* s) {
    return testpack::PackAtomik(d, s, 2500);
};
const PackFn kLz77Ray = [](const std::vector<uint8_t>& d, testpack::Stats* s) { return testpack::PackLz77Ray(d, s); };
const PackFn kSpx = [](const std::vector<uint8_t>& d, testpack::Stats* s) { return testpack::PackSpxLongwords(d, s); };

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, UnpacksToTheInput)
{
    const RoundTripCase& c = GetParam();
    const std::vector<uint8_t> data = c.forward
                                          ? testpack::MixedDataForward(c.seed, c.size, c.maxDistance, c.maxLength)
                                          : testpack::MixedData(c.seed, c.size, c.maxDistance, c.maxLength);
    testpack::Stats stats;
    harness::DepackInput in;
    in.depack = c.depack;
    in.data = c.pack(data, &stats);
    // The output size comes from the input data, so the depacker is told exactly how many bytes to
    // produce.
    in.n = uint32_t(data.size());
    in.fill = 0xEE;
    const harness::Result r = harness::Run(in);
    // Stops here on failure, so that the comparison below never judges the data of a failed run.
    ASSERT_EQ(r.outcome, harness::Outcome::Ok) << r.error;
    EXPECT_TRUE(r.data == data);
    // Matching output proves only the tokens the packer happened to emit. This check fails the row
    // when a change to the packer or the data leaves a listed class unused.
    for (const std::string& cls : c.classes)
        EXPECT_GT(stats[cls], 0u) << "token class " << cls << " not used";
}

const std::vector<std::string> kIceClasses = {
    "literal.1", "literal.2", "literal.3", "literal.4", "literal.5", "literal.6", "length.0", "length.1",
    "length.2",  "length.3",  "length.4",  "offset.short2", "offset.long2", "offset.5", "offset.6", "offset.7"};

// Takes the list by value, so kIceClasses itself stays as it is for the Ice210 row while Ice240
// adds "offset.repeat".
std::vector<std::string> With(std::vector<std::string> v, std::initializer_list<const char*> more)
{
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

// The first row for each format is large enough to demand token classes; the Seed and Tiny rows
// only compare bytes, the latter with a single byte of input. For the SPX rows a repeat may reach
// 70000 bytes, more than the 3 + 65535 = 65538 that one match with a 16-bit number can hold.
INSTANTIATE_TEST_SUITE_P(
    Packers, RoundTrip,
    testing::Values(
        RoundTripCase{"Ice210", Ice(2), kPackers[harness::Ice210].depack, false, 1, 60000, 5000, 1200, kIceClasses},
        RoundTripCase{"Ice210Seed2", Ice(2), kPackers[harness::Ice210].depack, false, 2, 30000, 5000, 1200, {}},
        RoundTripCase{"Ice240", Ice(3), kPackers[harness::Ice240].depack, false, 1, 60000, 5000, 1200,
                      With(kIceClasses, {"offset.repeat"})},
        RoundTripCase{"Ice240Seed3", Ice(3), kPackers[harness::Ice240].depack, false, 3, 30000, 5000, 1200, {}},
        RoundTripCase{"IceTiny", Ice(3), kPackers[harness::Ice240].depack, false, 4, 1, 5000, 1200, {}},
        RoundTripCase{"Atomik",
                      kAtomik,
                      kPackers[harness::Atomik].depack,
                      false,
                      1,
                      120000,
                      17000,
                      17000,
                      {"literal", "single.table", "single.relative", "length2", "unary", "escape.4", "escape.8",
                       "escape.14", "offset.0", "offset.1", "offset.2", "offset.3", "offset.4", "offset.5", "offset.6",
                       "offset.7", "low.table", "low.d", "low.even", "block.low", "block.bytes", "block.plain"}},
        RoundTripCase{"AtomikSeed5", kAtomik, kPackers[harness::Atomik].depack, false, 5, 20000, 17000, 17000, {}},
        RoundTripCase{"AtomikTiny", kAtomik, kPackers[harness::Atomik].depack, false, 6, 1, 17000, 17000, {}},
        RoundTripCase{"Lz77Ray",
                      kLz77Ray,
                      kPackers[harness::Lz77Ray].depack,
                      true,
                      1,
                      40000,
                      5000,
                      300,
                      {"literal", "ref.17", "ref.short", "ref.4096", "ref.far", "ref.near"}},
        RoundTripCase{"SpxLongwords",
                      kSpx,
                      SpxLongwords,
                      false,
                      1,
                      200000,
                      65535,
                      70000,
                      {"literal", "number.0", "number.1", "number.2", "number.3"}},
        RoundTripCase{"SpxLongwordsSeed7", kSpx, SpxLongwords, false, 7, 30000, 65535, 70000, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A literal run of 65535 bytes is followed by another literal-or-match bit,
// so longer runs are coded as several runs.
TEST(SpxLongwords, LongLiteralRunsContinue)
{
    // 70000 does not fit a 16-bit count, so the data takes two runs: 65535 and 4465 bytes.
    std::vector<uint8_t> data(70000);
    // i * 7 alone repeats every 256 bytes; adding i >> 8 makes neighbouring 256-byte blocks differ
    // (index 0 gives 0, index 256 gives 1), so a run resumed 256 bytes off would show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + (i >> 8));
    testpack::BackwardStreamWriter w(4, false);
    // Writes bit 0, selector 3, the 16-bit count and then the bytes from top - 1 downwards,
    // because the output is filled from its end. top is one past the run's last byte.
    auto literals = [&](size_t top, uint32_t count) {
        w.Bit(0);
        w.Bits(3, 2);
        w.Bits(count, 16);
        for (uint32_t k = 1; k <= count; ++k)
            w.Bits(data[top - k], 8);
    };
    literals(data.size(), 65535);
    // The leading bit 0 of this run is needed only because the count before it was 65535. After a
    // shorter run the match follows with no bit in between, as in NumberWidths.
    literals(data.size() - 65535, uint32_t(data.size() - 65535));
    const std::vector<uint8_t> packed = w.Finish();
    std::vector<uint8_t> out(data.size());
    Img img;
    ASSERT_TRUE(img.DepackSpxLongwords(packed.data(), uint32_t(packed.size()), out.data(), uint32_t(out.size())).ok());
    EXPECT_TRUE(out == data);
}

// Selector 0 gives a 4-bit number, selector 3 a 16-bit one.
TEST(SpxLongwords, NumberWidths)
{
    // Output (from the end): 2 literals "AB" via a 4-bit count, then a match of
    // distance 2 and length 3 + 0x0102 via a 16-bit number.
    testpack::BackwardStreamWriter w(4, false);
    w.Bit(0);
    w.Bits(0, 2);
    w.Bits(2, 4);
    w.Bits('B', 8);
    w.Bits('A', 8);
    // No literal-or-match bit here: the literal run was shorter than 65535, so the match's
    // distance comes next.
    w.Bits(0, 2);
    w.Bits(2, 4);
    w.Bits(3, 2);
    w.Bits(0x0102, 16);
    const std::vector<uint8_t> packed = w.Finish();
    // 0x0102 is 258, so the match is 261 bytes long and the output 263, exactly what the stream
    // produces.
    std::vector<uint8_t> out(2 + 3 + 0x0102);
    Img img;
    ASSERT_TRUE(img.DepackSpxLongwords(packed.data(), uint32_t(packed.size()), out.data(), uint32_t(out.size())).ok());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[out.size() - 1 - i], i % 2 == 0 ? 'B' : 'A') << i;
}

TEST(SpxLongwords, MatchSourceOutsideOutputFails)
{
    // After the literal at index 3 the match writes index 2. Distance 1 reads index 3; distance 0
    // would read index 2 itself, not yet produced, and distance 5 index 7, beyond the 4 bytes.
    for (uint32_t f : {0u, 1u, 5u}) {
        // One literal, then a match of distance f: only f = 1 has its source produced.
        testpack::BackwardStreamWriter w(4, false);
        w.Bit(0);
        w.Bits(0, 2);
        w.Bits(1, 4);
        w.Bits('X', 8);
        w.Bits(0, 2);
        w.Bits(f, 4);
        // Number 0 codes the shortest match, 3 bytes, which with the literal fills the output of
        // 4.
        w.Bits(0, 2);
        w.Bits(0, 4);
        const std::vector<uint8_t> packed = w.Finish();
        std::vector<uint8_t> out(4);
        Img img;
        // The class name becomes part of the error text checked below.
        img.typeName = "SPX";
        const bool r = img.DepackSpxLongwords(packed.data(), uint32_t(packed.size()), out.data(), 4).ok();
        if (f == 1) {
            EXPECT_TRUE(r);
            EXPECT_EQ(out, std::vector<uint8_t>(4, 'X'));
        } else {
            EXPECT_FALSE(r) << f;
            EXPECT_EQ(img.errorText, "Invalid SPX compression");
        }
    }
}

}  // namespace
