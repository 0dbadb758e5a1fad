// Turbo Packer: streams from the test packer checked with our depacker and
// with libancient; small hand-made streams for each token kind; damaged streams.
#include <gtest/gtest.h>

#include "DepackHarness.h"
#include "GreedyPackers.h"
#include "TestPackers.h"
#include "support/TestSupport.h"

namespace {

using harness::Outcome;
using harness::Packer;

std::vector<uint8_t> TurboFile(uint32_t n, std::initializer_list<uint8_t> stream)
{
    std::vector<uint8_t> file = {'T', 'P', 'W', 'M'};
    testsupport::AppendU32(file, n);
    file.insert(file.end(), stream);
    return file;
}

TEST(TurboPacker, EveryTokenFormUnpacksToTheInput)
{
    const auto data = testpack::MixedDataForward(31, 50000, 4095, 300);
    const greedy::Packed packed = greedy::PackTurboPacker(data);
    for (const char* form : {"literal", "reference of 3", "reference of 18", "reference", "overlapping reference",
                             "near reference", "far reference"})
        EXPECT_TRUE(packed.used.count(form)) << form;

    harness::ExpectUnpacksTo(packed.file, data, 13, true);
}

struct StreamCase {
    const char* name;
    std::vector<uint8_t> file;
    Outcome outcome;
    std::vector<uint8_t> expected;  // for Ok
};
std::ostream& operator<<(std::ostream& os, const StreamCase& c) { return os << c.name; }

std::vector<uint8_t> Ramp(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i);
    return v;
}

std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases;
    // 257 bytes of literals in flag groups of eight, then the flag 0x80 with
    // 0x10, 0x01: a reference of length 3 at offset 257, back to the start.
    {
        std::vector<uint8_t> stream;
        const auto ramp = Ramp(257);
        for (size_t i = 0; i < ramp.size(); i += 8) {
            stream.push_back(0);
            for (size_t k = i; k < i + 8 && k < ramp.size(); ++k)
                stream.push_back(ramp[k]);
        }
        // 257 = 32 groups and one literal: the last group's flag has seven
        // bits left; make its second bit the reference.
        stream[stream.size() - 2] = 0x40;
        stream.push_back(0x10);
        stream.push_back(0x01);
        std::vector<uint8_t> file = {'T', 'P', 'W', 'M'};
        testsupport::AppendU32(file, 260);
        file.insert(file.end(), stream.begin(), stream.end());
        auto expected = ramp;
        expected.insert(expected.end(), {0, 1, 2});
        cases.push_back({"ReferenceOfThreeAtOffset257", file, Outcome::Ok, expected});
    }
    // A literal, then a reference at offset 1 repeating it 3 times; the six
    // flag bits left over are never looked at.
    cases.push_back({"EndsWhenTheOutputIsFull", TurboFile(4, {0x7F, 'a', 0x00, 0x01}), Outcome::Ok,
                     {'a', 'a', 'a', 'a'}});
    // Bytes behind the last token needed are ignored.
    cases.push_back({"OutputFullBeforeTheStreamEnds", TurboFile(5, {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), Outcome::Ok,
                     {'a', 'b', 'c', 'd', 'e'}});
    // The stream used up at a flag byte boundary before n bytes: a cut file,
    // not a success padded with zeros.
    cases.push_back({"StreamShorterThanTheOutput", TurboFile(12, {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}),
                     Outcome::EndOfData, {}});
    // A reference that would produce more than is left is not cut.
    cases.push_back({"ReferenceLongerThanWhatIsLeft", TurboFile(3, {0x40, 'a', 0x00, 0x01}), Outcome::Invalid, {}});
    cases.push_back({"OffsetZero", TurboFile(4, {0x40, 'a', 0x00, 0x00}), Outcome::Invalid, {}});
    cases.push_back({"ReferenceBeforeTheStart", TurboFile(4, {0x40, 'a', 0x00, 0x02}), Outcome::Invalid, {}});
    // Token bytes missing from the stream.
    cases.push_back({"LiteralMissing", TurboFile(4, {0x00, 'a'}), Outcome::Invalid, {}});
    cases.push_back({"ReferenceHalfMissing", TurboFile(5, {0x40, 'a', 0x00}), Outcome::Invalid, {}});
    return cases;
}

class TurboPackerStream : public testing::TestWithParam<StreamCase> {};

TEST_P(TurboPackerStream, UnpacksToTheExpectedBytes)
{
    const StreamCase& c = GetParam();
    const auto result = harness::DepackFile(c.file);
    ASSERT_EQ(result.outcome, c.outcome);
    if (c.outcome == Outcome::Ok) {
        EXPECT_EQ(result.data, c.expected);
    }
    if (c.file.size() > 16) {
        const auto loaded = harness::LoadThroughFile(c.file);
        EXPECT_EQ(loaded.ok, c.outcome == Outcome::Ok);
        if (c.outcome != Outcome::Ok) {
            EXPECT_EQ(loaded.error, c.outcome == Outcome::EndOfData ? "Unexpected end of compressed data"
                                                                    : "Invalid Turbo Packer compression");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TurboPackerStream, testing::ValuesIn(StreamCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TurboPacker, NothingToProduceNeedsNoOutputBuffer)
{
    // Found by fuzzing: n = 0 with no output buffer and a stream left over.
    const auto result = harness::DepackData(Packer::TurboPacker, {0x00, 'a', 'b'}, 0);
    EXPECT_EQ(result.outcome, Outcome::Ok);
    EXPECT_TRUE(result.data.empty());
}

// Every cut of a real stream, at any byte, fails: none unpacks with zeros
// where its end was.
TEST(TurboPacker, DamagedStreamsFailCleanly)
{
    const auto data = testpack::MixedDataForward(9, 4000, 4095, 100);
    const auto packed = greedy::PackTurboPacker(data);
    const auto in = harness::CutOut(packed.file);
    for (size_t keep = 0; keep < in.data.size(); keep += 29) {
        const std::vector<uint8_t> shorter(in.data.begin(), in.data.begin() + ptrdiff_t(keep));
        const auto r = harness::DepackData(Packer::TurboPacker, shorter, in.n);
        EXPECT_NE(r.outcome, Outcome::Ok) << keep;
    }
    harness::DepackWithBitFlips(in, 0, in.data.size(), 3);
}

}  // namespace
