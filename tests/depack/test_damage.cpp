// Damaged streams of Pack-Ice, Atomik, LZ77 (ray) and the longword stream:
// truncations, bit flips and overwritten bytes must end in success, a 0
// return or the exhausted-data exception, never in an access outside a
// buffer (the sanitizers watch) or an endless loop.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestPackers.h"
#include "core/Img.h"
#include "core/ImgError.h"
#include "support/TestSupport.h"

namespace {

enum class Packer { Ice2, Ice3, Atomik, Lz77Ray, SpxLongwords };

struct DamageCase {
    const char* name;
    Packer packer;
    const char* failureText;  // errorText after a 0 return ("" when the depacker leaves it to its caller)
};

std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

std::vector<uint8_t> Pack(Packer p, const std::vector<uint8_t>& data)
{
    switch (p) {
    case Packer::Ice2:
        return testpack::PackIce(data, 2);
    case Packer::Ice3:
        return testpack::PackIce(data, 3);
    case Packer::Atomik:
        return testpack::PackAtomik(data, nullptr, 700);
    case Packer::Lz77Ray:
        return testpack::PackLz77Ray(data);
    case Packer::SpxLongwords:
        return testpack::PackSpxLongwords(data);
    }
    return {};
}

enum class Result { Ok, Invalid, EndOfData };

// The depacker on exact-size copies of the stream and the output.
Result Depack(Packer p, const std::vector<uint8_t>& stream, uint32_t n, const char* failureText)
{
    std::vector<uint8_t> packed(stream);
    std::vector<uint8_t> out(n);
    Img img;
    img.typeName = "SPX";
    int r = 0;
    try {
        const uint32_t length = uint32_t(packed.size());
        switch (p) {
        case Packer::Ice2:
            r = img.DepackIce(packed.data(), length, out.data(), n, 2);
            break;
        case Packer::Ice3:
            r = img.DepackIce(packed.data(), length, out.data(), n, 3);
            break;
        case Packer::Atomik:
            r = img.DepackAtomik(packed.data(), length, out.data(), n);
            break;
        case Packer::Lz77Ray:
            r = img.DepackLz77Ray(packed.data(), length, out.data(), n);
            break;
        case Packer::SpxLongwords:
            r = img.DepackSpxLongwords(packed.data(), length, out.data(), n);
            break;
        }
    } catch (const ImgError& e) {
        EXPECT_STREQ(e.what(), "Unexpected end of compressed data");
        return Result::EndOfData;
    }
    if (r == 0) {
        EXPECT_EQ(img.errorText, failureText);
        return Result::Invalid;
    }
    EXPECT_EQ(r, 1);
    return Result::Ok;
}

class Damage : public testing::TestWithParam<DamageCase> {};

TEST_P(Damage, FailsOrSucceedsCleanly)
{
    const DamageCase& c = GetParam();
    const std::vector<uint8_t> data =
        c.packer == Packer::Lz77Ray ? testpack::MixedDataForward(21, 6000, 5000, 300)
                                    : testpack::MixedData(21, 6000, c.packer == Packer::SpxLongwords ? 65535 : 17000, 1200);
    const std::vector<uint8_t> stream = Pack(c.packer, data);
    const uint32_t n = uint32_t(data.size());
    ASSERT_EQ(Depack(c.packer, stream, n, c.failureText), Result::Ok);

    unsigned failures = 0;
    // Truncations from either end, and wrong unpacked sizes.
    for (size_t cut = 1; cut < stream.size(); cut += 1 + cut / 8) {
        failures += Depack(c.packer, std::vector<uint8_t>(stream.begin() + cut, stream.end()), n, c.failureText) != Result::Ok;
        failures += Depack(c.packer, std::vector<uint8_t>(stream.begin(), stream.end() - cut), n, c.failureText) != Result::Ok;
    }
    for (uint32_t size : {0u, 1u, n / 2, n - 1, n + 1, n * 3})
        Depack(c.packer, stream, size, c.failureText);
    // Single bit flips and overwritten bytes.
    std::mt19937 rng(77);
    for (int i = 0; i < 600; ++i) {
        std::vector<uint8_t> damaged(stream);
        const size_t at = rng() % damaged.size();
        if (i % 2)
            damaged[at] ^= uint8_t(1u << (rng() % 8));
        else
            damaged[at] = uint8_t(rng());
        Depack(c.packer, damaged, n, c.failureText);
    }
    EXPECT_GT(failures, 0u) << "damage went unnoticed everywhere";
}

INSTANTIATE_TEST_SUITE_P(Packers, Damage,
                         testing::Values(DamageCase{"Ice210", Packer::Ice2, "Invalid Pack Ice 2.10 compression"},
                                         DamageCase{"Ice240", Packer::Ice3, "Invalid Pack Ice 2.40 compression"},
                                         DamageCase{"Atomik", Packer::Atomik, ""},
                                         DamageCase{"Lz77Ray", Packer::Lz77Ray, ""},
                                         DamageCase{"SpxLongwords", Packer::SpxLongwords, "Invalid SPX compression"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bit flips in the real Pack-Ice files.
TEST(DamageCorpus, IceFiles)
{
    const auto dir = testsupport::CorpusDir();
    if (dir.empty())
        GTEST_SKIP() << "corpus not present";
    for (const auto& [name, variant] : {std::pair{"test_C1.ice_211", 2}, std::pair{"test_C1.ice_231", 3}}) {
        const std::vector<uint8_t> file = testsupport::ReadFile(dir / "packed" / name);
        ASSERT_GT(file.size(), 12u);
        const std::vector<uint8_t> stream(file.begin() + 12, file.end());
        const uint32_t n = uint32_t(file[8]) << 24 | uint32_t(file[9]) << 16 | uint32_t(file[10]) << 8 | file[11];
        const char* text = variant == 2 ? "Invalid Pack Ice 2.10 compression" : "Invalid Pack Ice 2.40 compression";
        std::mt19937 rng(5);
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> damaged(stream);
            damaged[damaged.size() - 1 - rng() % 2000] ^= uint8_t(1u << (rng() % 8));
            Depack(variant == 2 ? Packer::Ice2 : Packer::Ice3, damaged, n, text);
        }
    }
}

}  // namespace
