// Byte runs (PackBits and other count rules, write and measuring modes) and
// the two-stream word runs of VDAT bodies and Tiny pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Img.h"
#include "depack/RunLength.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(uint8_t value, size_t n) { return Bytes(n, value); }
// The first operand is copied and extended, so the caller's value is not changed.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr uint8_t kUntouched = 0xEE;  // target bytes a decoder must not write

// One row for either mode: writeMode 1 decodes into the target, 0 only measures. sourceLeft and
// targetLeft are the bytes not consumed and not filled when the decoder stops.
struct ByteRunCase {
    const char* name;
    Bytes source;
    uint32_t targetLength;
    // A literal run has literalBase plus the control's low 7 bits. With low literals a repeat has
    // repeatBase minus those bits (0xFE: 129 - 126 = 3); with high literals it has repeatBase plus
    // them (0x05: 3 + 5 = 8).
    uint8_t literalBase, repeatBase;
    // lowIsLiteral makes controls below 128 literal runs and the others repeats; 0 swaps the two.
    // With skip128 the control 0x80 is passed over without taking a data byte.
    int lowIsLiteral, skip128, writeMode;
    Bytes expected;  // the whole target afterwards
    uint32_t sourceLeft, targetLeft;
};

const uint8_t L = 1, R = 129;  // the PackBits bases

// Writing cuts a run that does not fit, while measuring leaves the whole run unconsumed. In the
// first measuring row 0xFE repeats 3 times and 0x02 copies 3, filling 6 of 8; 0xFD needs 4 places,
// so its 2 source bytes and 2 target bytes remain.
const ByteRunCase kByteRunCases[] = {
    {"PackBitsRepeatIs257MinusK", {0xFE, 0x41}, 3, L, R, 1, 0, 1, {0x41, 0x41, 0x41}, 0, 0},
    {"PackBitsControl128Repeats129Times", {0x80, 0x00}, 129, L, R, 1, 0, 1, Repeat(0, 129), 0, 0},
    {"PackBitsLiteralIsKPlusOne", {0x02, 1, 2, 3, 0xFF, 9}, 5, L, R, 1, 0, 1, {1, 2, 3, 9, 9}, 0, 0},
    // A literal run of 5 with room for 3: the other 2 bytes are skipped, so
    // decoding stops with the bytes behind them unconsumed.
    {"LiteralCutToTargetSkipsTheRest", {0x04, 1, 2, 3, 4, 5, 0x00, 9}, 3, L, R, 1, 0, 1, {1, 2, 3}, 2, 0},
    {"LiteralCutToSource", {0x05, 1, 2}, 4, L, R, 1, 0, 1, {1, 2, kUntouched, kUntouched}, 0, 2},
    {"RepeatCutToTarget", {0x81, 7, 0x00, 8}, 100, L, R, 1, 0, 1, Concat(Repeat(7, 100), {}), 2, 0},
    {"LoneControlByteIsUnused", {0x00, 7, 0x05}, 2, L, R, 1, 0, 1, {7, kUntouched}, 1, 1},
    {"HighIsLiteralRules", {0x05, 0xAA, 0x85, 1, 2, 3, 4, 5, 6}, 14, 1, 3, 0, 0, 1,
     Concat(Repeat(0xAA, 8), {1, 2, 3, 4, 5, 6}), 0, 0},
    {"Skip128IgnoresTheControlByte", {0x80, 0xFE, 0x41}, 3, L, R, 1, 1, 1, {0x41, 0x41, 0x41}, 0, 0},
    // Measuring stops in front of the first run that does not fit.
    {"MeasuringStopsBeforeARepeatThatDoesNotFit", {0xFE, 0x41, 0x02, 1, 2, 3, 0xFD, 0x42}, 8, L, R, 1, 0, 0,
     Repeat(kUntouched, 8), 2, 2},
    {"MeasuringStopsBeforeALiteralPastTheSource", {0xFF, 0x41, 0x05, 1, 2}, 8, L, R, 1, 0, 0,
     Repeat(kUntouched, 8), 3, 6},
    {"MeasuringStopsBeforeALiteralPastTheTarget", {0x03, 1, 2, 3, 4}, 3, L, R, 1, 0, 0, Repeat(kUntouched, 3), 5,
     3},
};

class ByteRuns : public testing::TestWithParam<ByteRunCase> {};

TEST_P(ByteRuns, DecodeTheTargetAndReportWhatIsLeft)
{
    const ByteRunCase& c = GetParam();
    Bytes target(c.targetLength, kUntouched);
    const ByteRunOptions options{.literalBase = c.literalBase,
                                 .repeatBase = c.repeatBase,
                                 .lowIsLiteral = c.lowIsLiteral != 0,
                                 .skip128 = c.skip128 != 0};
    // No row expects 99, so a count that is never reported fails the checks below.
    ByteRunProgress reached{99, 99};
    // Cut runs are not errors: rows that end with source or target left over must still return ok.
    if (c.writeMode)
        EXPECT_TRUE(DecodeByteRuns(c.source, target, options, &reached).ok());
    else
        reached = MeasureByteRuns(c.source, c.targetLength, options);
    EXPECT_EQ(target, c.expected);
    EXPECT_EQ(reached.sourceLeft, c.sourceLeft);
    EXPECT_EQ(reached.targetLeft, c.targetLeft);
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteRuns, testing::ValuesIn(kByteRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackBits, IsByteRunsWithThePackBitsRules)
{
    Img img;
    // Control 0x80 is a repeat of 129 here, not the no-op of common PackBits. The runs give 129 +
    // 2 + 2 = 133 bytes, exactly the target.
    const Bytes source = {0x80, 0x00, 0x01, 5, 6, 0xFF, 7};
    Bytes target(133, kUntouched);
    uint32_t sourceLeft = 99, targetLeft = 99;
    img.DecodePackBits(source.data(), uint32_t(source.size()), target.data(), 133, &sourceLeft, &targetLeft, nullptr,
                       nullptr);
    EXPECT_EQ(target, Concat(Repeat(0, 129), {5, 6, 7, 7}));
    EXPECT_EQ(sourceLeft, 0u);
    EXPECT_EQ(targetLeft, 0u);
}

// commands and data are separate streams; vdatMode decides which of them holds the 16-bit counts
// and whether commands 0 and 1 are exchanged.
struct WordRunCase {
    const char* name;
    int vdatMode;
    Bytes commands, data;
    uint32_t targetLength;
    Bytes expected;
};

// Stores each word high byte first, the order in which the decoder reads counts; times repeats the
// whole list.
Bytes Words(std::initializer_list<uint16_t> words, size_t times = 1)
{
    Bytes out;
    for (size_t i = 0; i < times; ++i)
        for (uint16_t w : words) {
            out.push_back(uint8_t(w >> 8));
            out.push_back(uint8_t(w));
        }
    return out;
}

// Commands from 2 to 0x7F repeat one word that many times, and high ones copy 256 - command words:
// 0xFE copies 2. In TinyCountedRepeat the count bytes 0x01, 0x00 give 256 words, or 512 of the 514
// bytes. Every row expects zeros wherever the runs do not reach.
const WordRunCase kWordRunCases[] = {
    // Tiny: the counts of commands 0 and 1 come from the command stream.
    {"TinyCountedRepeat", 0, {0x00, 0x01, 0x00}, Words({0xABCD}), 514, Concat(Words({0xABCD}, 256), {0, 0})},
    {"TinyCountedCopy", 0, {0x01, 0x00, 0x02, 0x02}, Words({0x1122, 0x3344, 0x5566}), 10,
     Concat(Words({0x1122, 0x3344}), Words({0x5566, 0x5566, 0}))},
    {"TinyShortRepeat", 0, {0x03}, Words({0x0102}), 6, Words({0x0102, 0x0102, 0x0102})},
    {"TinyShortCopy", 0, {0xFE, 0x7F}, Words({1, 2, 3}), 8, Words({1, 2, 3, 3})},
    // VDAT: 0 and 1 are exchanged and the counts come from the data stream.
    {"VdatZeroCopiesWithACountFromTheData", 1, {0x00}, Words({2, 0x0A0B, 0x0C0D}), 6, Words({0x0A0B, 0x0C0D, 0})},
    {"VdatOneRepeatsWithACountFromTheData", 1, {0x01}, Words({3, 0xAABB}), 8, Words({0xAABB, 0xAABB, 0xAABB, 0})},
    {"CopyCutToTheDataLeft", 0, {0xF0}, {1, 2, 3}, 6, {1, 2, 3, 0, 0, 0}},
    {"RepeatCutToTheTargetLeavesTheOddByteZero", 0, {0x0A}, Words({0x0909}), 5, {9, 9, 9, 9, 0}},
    {"RunsStopWhenTheTargetIsFull", 0, {0x02, 0x02}, Words({0x0101, 0x0202}), 4, Words({0x0101, 0x0101})},
    {"NoCommandsGiveAZeroTarget", 0, {}, Words({0x1234}), 4, {0, 0, 0, 0}},
    {"CommandsWithoutDataGiveAZeroTarget", 0, {0x05}, {}, 4, {0, 0, 0, 0}},
};

class WordRuns : public testing::TestWithParam<WordRunCase> {};

TEST_P(WordRuns, FillTheWholeTarget)
{
    const WordRunCase& c = GetParam();
    Img img;
    // Prefilled with a non-zero byte, so the zeros in the expected bytes must have been written by
    // the decoder.
    Bytes target(c.targetLength, kUntouched);
    uint8_t* targetEnd = nullptr;
    ASSERT_TRUE(img.DecodeWordRuns(c.commands.data(), uint32_t(c.commands.size()), c.data.data(),
                                   uint32_t(c.data.size()), target.data(), c.targetLength, &targetEnd, c.vdatMode)
                    .ok())
        << img.errorText;
    EXPECT_EQ(target, c.expected);
    // The end pointer marks the end of the full target, even when the commands run out earlier and
    // the rest is zero.
    EXPECT_EQ(targetEnd, target.data() + c.targetLength);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordRuns, testing::ValuesIn(kWordRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A count or repeat word that is only partly there is an error, unlike a copy, which is cut to the
// data left. In the last row 0xFF copies one word, leaving a single byte for the repeat. The
// expected field is not read for these rows.
const WordRunCase kBrokenWordRuns[] = {
    {"TinyCountMissingFromTheCommands", 0, {0x00, 0x01}, Words({1}), 4, {}},
    {"VdatCountMissingFromTheData", 1, {0x01}, {0x00}, 4, {}},
    {"RepeatWithoutItsDataWord", 0, {0x03}, {0x07}, 4, {}},
    {"RepeatAfterTheDataRanOutMidWord", 0, {0xFF, 0x03}, {1, 2, 3}, 8, {}},
};

class BrokenWordRuns : public testing::TestWithParam<WordRunCase> {};

TEST_P(BrokenWordRuns, FailWithTheClassMessage)
{
    const WordRunCase& c = GetParam();
    Img img;
    // The name set here has to appear in the message checked at the end.
    img.typeName = "TNY";
    Bytes target(c.targetLength, kUntouched);
    // Also covers a call that passes null for the end pointer.
    EXPECT_FALSE(img.DecodeWordRuns(c.commands.data(), uint32_t(c.commands.size()), c.data.data(),
                                    uint32_t(c.data.size()), target.data(), c.targetLength, nullptr, c.vdatMode)
                     .ok());
    EXPECT_EQ(img.errorText, "Not a valid TNY file");
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenWordRuns, testing::ValuesIn(kBrokenWordRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
