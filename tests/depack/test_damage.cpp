// Damaged streams of Pack-Ice (both layouts, "Ice!" over the 2.40 layout,
// picture mode), Atomik, LZ77 (ray) and the longword stream:
// truncations, bit flips and overwritten bytes must end in success, a 0
// return or the exhausted-data exception, never in an access outside a
// buffer (the sanitizers watch) or an endless loop.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DepackHarness.h"
#include "TestPackers.h"
#include "core/Img.h"
#include "depack/Depack.h"
#include "support/TestSupport.h"

namespace {

using harness::Outcome;

// The longword stream has no packer row: the Spectrum Extended class calls it.
Status SpxLongwords(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    return DepackSpxLongwords(packed, output, "SPX");
}

using Bytes = std::vector<uint8_t>;

struct DamageCase {
    const char* name;
    std::function<Bytes()> data;
    std::function<Bytes(const Bytes&)> pack;
    PackedDepacker depack;
    const char* failureText;  // errorText after a 0 return ("" when the depacker leaves it to its caller)
};

// Test data of `size` bytes with repeats of later bytes up to `maxDistance`
// places away, for the packers that write from the end.
std::function<Bytes()> Backward(size_t size, uint32_t maxDistance)
{
    return [=] { return testpack::MixedData(21, size, maxDistance, 1200); };
}

std::function<Bytes(const Bytes&)> Ice(int variant, testpack::IcePicture picture = {})
{
    return [=](const Bytes& d) { return testpack::PackIce(d, variant, nullptr, picture); };
}

std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

// The depacker on exact-size copies of the stream and the output: success, a
// failure with the case's text, or the exhausted-data failure.
Outcome Depack(const DamageCase& c, const std::vector<uint8_t>& stream, uint32_t n)
{
    harness::DepackInput in;
    in.depack = c.depack;
    in.data = stream;
    in.n = n;
    const harness::Result r = harness::Run(in);
    if (r.outcome == Outcome::Invalid) {
        EXPECT_EQ(r.error, c.failureText);
    }
    return r.outcome;
}

class Damage : public testing::TestWithParam<DamageCase> {};

TEST_P(Damage, FailsOrSucceedsCleanly)
{
    const DamageCase& c = GetParam();
    const Bytes data = c.data();
    const Bytes stream = c.pack(data);
    const uint32_t n = uint32_t(data.size());
    ASSERT_EQ(Depack(c, stream, n), Outcome::Ok);

    unsigned failures = 0;
    // Truncations from either end, and wrong unpacked sizes.
    for (size_t cut = 1; cut < stream.size(); cut += 1 + cut / 8) {
        failures += Depack(c, std::vector<uint8_t>(stream.begin() + cut, stream.end()), n) != Outcome::Ok;
        failures += Depack(c, std::vector<uint8_t>(stream.begin(), stream.end() - cut), n) != Outcome::Ok;
    }
    for (uint32_t size : {0u, 1u, n / 2, n - 1, n + 1, n * 3})
        Depack(c, stream, size);
    // Single bit flips and overwritten bytes.
    std::mt19937 rng(77);
    for (int i = 0; i < 600; ++i) {
        std::vector<uint8_t> damaged(stream);
        const size_t at = rng() % damaged.size();
        if (i % 2)
            damaged[at] ^= uint8_t(1u << (rng() % 8));
        else
            damaged[at] = uint8_t(rng());
        Depack(c, damaged, n);
    }
    EXPECT_GT(failures, 0u) << "damage went unnoticed everywhere";
}

const PackedDepacker kIce210 = kPackers[harness::Ice210].depack;  // also tries the 2.40 layout
const PackedDepacker kIce240 = kPackers[harness::Ice240].depack;
const char* const kIce210Text = "Invalid Pack Ice 2.10 compression";
const char* const kIce240Text = "Invalid Pack Ice 2.40 compression";

INSTANTIATE_TEST_SUITE_P(
    Packers, Damage,
    testing::Values(
        DamageCase{"Ice210", Backward(6000, 17000), Ice(2), kIce210, kIce210Text},
        DamageCase{"Ice240", Backward(6000, 17000), Ice(3), kIce240, kIce240Text},
        // Pack-Ice 2.2: "Ice!" over the 2.40 layout.
        DamageCase{"Ice22", Backward(6000, 17000), Ice(3), kIce210, kIce210Text},
        // Picture mode, with the pass over a whole screen or over a size the stream names.
        DamageCase{"Ice210Picture", Backward(32128, 17000), Ice(2, {true, 0}), kIce210, kIce210Text},
        DamageCase{"Ice240Picture", Backward(32128, 17000), Ice(3, {true, 0}), kIce240, kIce240Text},
        DamageCase{"Ice240NamedPicture", Backward(6000, 17000), Ice(3, {true, 4000}), kIce240, kIce240Text},
        DamageCase{"Ice22Picture", Backward(32128, 17000), Ice(3, {true, 0}), kIce210, kIce210Text},
        DamageCase{"Atomik", Backward(6000, 17000),
                   [](const Bytes& d) { return testpack::PackAtomik(d, nullptr, 700); },
                   kPackers[harness::Atomik].depack, "Invalid Atomik Cruncher V3.5 compression"},
        DamageCase{"Lz77Ray", [] { return testpack::MixedDataForward(21, 6000, 5000, 300); },
                   [](const Bytes& d) { return testpack::PackLz77Ray(d); }, kPackers[harness::Lz77Ray].depack,
                   "Invalid LZ77 (ray/.tSCc.) compression"},
        DamageCase{"SpxLongwords", Backward(6000, 65535),
                   [](const Bytes& d) { return testpack::PackSpxLongwords(d); }, SpxLongwords,
                   "Invalid SPX compression"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bit flips in the real Pack-Ice files, among them the last bytes, which hold
// the picture-mode bits.
TEST(DamageCorpus, IceFiles)
{
    const auto dir = testsupport::CorpusDir();
    if (dir.empty())
        GTEST_SKIP() << "corpus not present";
    for (const char* name : {"test_C1.ice_211", "test_C1.ice_22", "test_C1.ice_231", "test_neo.ice_211p",
                             "test_neo.ice_234p"}) {
        const harness::DepackInput in = harness::CutOut(testsupport::ReadFile(dir / "packed" / name));
        ASSERT_TRUE(in.depack) << name;
        const uint8_t packer = uint8_t(FindPacker(in.header) - kPackers);
        const std::string text = std::string("Invalid ") + PackerNames[packer] + " compression";
        std::mt19937 rng(5);
        for (int i = 0; i < 40; ++i) {
            harness::DepackInput damaged = in;
            const size_t size = damaged.data.size();
            const size_t at = i % 4 == 0 ? rng() % std::min<size_t>(8, size)
                                         : size - 1 - rng() % std::min<size_t>(2000, size);
            damaged.data[at] ^= uint8_t(1u << (rng() % 8));
            const harness::Result r = harness::Run(damaged);
            if (r.outcome == Outcome::Invalid) {
                EXPECT_EQ(r.error, text) << name;
            }
        }
    }
}

}  // namespace
