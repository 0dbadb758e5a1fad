// Damaged streams of Pack-Ice, Atomik, LZ77 (ray) and the longword stream:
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
int SpxLongwords(Img& img, const uint8_t* packed, uint32_t length, uint8_t* output, uint32_t n, uint32_t)
{
    img.typeName = "SPX";
    return img.DepackSpxLongwords(packed, length, output, n);
}

struct DamageCase {
    const char* name;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> pack;
    PackedDepacker depack;
    bool forward;             // the packer wants repeats of earlier bytes
    uint32_t maxLength;       // of the test data's repeats
    const char* failureText;  // errorText after a 0 return ("" when the depacker leaves it to its caller)
};

std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

// The depacker on exact-size copies of the stream and the output: success, a
// 0 return with the case's text, or the exhausted-data exception.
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
    const std::vector<uint8_t> data = c.forward ? testpack::MixedDataForward(21, 6000, 5000, c.maxLength)
                                                : testpack::MixedData(21, 6000, c.maxLength, 1200);
    const std::vector<uint8_t> stream = c.pack(data);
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

INSTANTIATE_TEST_SUITE_P(
    Packers, Damage,
    testing::Values(
        DamageCase{"Ice210", [](const auto& d) { return testpack::PackIce(d, 2); }, kPackers[2].depack, false, 17000,
                   "Invalid Pack Ice 2.10 compression"},
        DamageCase{"Ice240", [](const auto& d) { return testpack::PackIce(d, 3); }, kPackers[3].depack, false, 17000,
                   "Invalid Pack Ice 2.40 compression"},
        DamageCase{"Atomik", [](const auto& d) { return testpack::PackAtomik(d, nullptr, 700); }, kPackers[1].depack,
                   false, 17000, ""},
        DamageCase{"Lz77Ray", [](const auto& d) { return testpack::PackLz77Ray(d); }, kPackers[4].depack, true, 300,
                   ""},
        DamageCase{"SpxLongwords", [](const auto& d) { return testpack::PackSpxLongwords(d); }, SpxLongwords, false,
                   65535, "Invalid SPX compression"}),
    [](const auto& info) { return std::string(info.param.name); });

// Bit flips in the real Pack-Ice files.
TEST(DamageCorpus, IceFiles)
{
    const auto dir = testsupport::CorpusDir();
    if (dir.empty())
        GTEST_SKIP() << "corpus not present";
    for (const char* name : {"test_C1.ice_211", "test_C1.ice_231"}) {
        const harness::DepackInput in = harness::CutOut(testsupport::ReadFile(dir / "packed" / name));
        ASSERT_TRUE(in.depack) << name;
        const std::string text = std::string("Invalid ") + PackerNames[FindPacker(in.header) - kPackers] + " compression";
        std::mt19937 rng(5);
        for (int i = 0; i < 40; ++i) {
            harness::DepackInput damaged = in;
            damaged.data[damaged.data.size() - 1 - rng() % 2000] ^= uint8_t(1u << (rng() % 8));
            const harness::Result r = harness::Run(damaged);
            if (r.outcome == Outcome::Invalid) {
                EXPECT_EQ(r.error, text) << name;
            }
        }
    }
}

}  // namespace
