// Pack-Ice: hand-built streams for each of the token fields, and the real
// Pack-Ice files of the corpus.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DepackHarness.h"
#include "TestPackers.h"
#include "core/Img.h"
#include "support/TestSupport.h"

namespace {

using testpack::BackwardStreamWriter;

using harness::Outcome;

// Img::DepackIce itself, without the "Ice!" file's second layout; the extra
// argument is the variant.
Status DepackIceVariant(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t variant)
{
    return ::DepackIce(packed, output, int(variant));
}

// Runs the depacker on exact-size copies, so that the sanitizers see any
// access outside the packed data or the output.
harness::Result DepackIce(const std::vector<uint8_t>& stream, uint32_t n, int variant)
{
    harness::DepackInput in;
    in.depack = DepackIceVariant;
    in.data = stream;
    in.n = n;
    in.extra = uint32_t(variant);
    in.fill = 0xEE;
    return harness::Run(in);
}

std::vector<uint8_t> Bytes(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

void Literals(BackwardStreamWriter& w, const std::vector<uint8_t>& bytes)
{
    testpack::IceLiteralRun(w, bytes.data(), bytes.size());
}

// A literal run's count fields 1, 3, 3, 7, 255 and then a 15-bit v mean 270 + v bytes.
TEST(Ice, LongestLiteralCountChain)
{
    for (int variant : {2, 3}) {
        std::vector<uint8_t> bytes(270 + 1234);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 13);
        BackwardStreamWriter w(variant == 2 ? 4 : 1, true);
        w.Bit(1);
        for (auto [value, width] : {std::pair{1u, 1u}, {3u, 2u}, {3u, 2u}, {7u, 3u}, {255u, 8u}, {1234u, 15u}})
            w.Bits(value, width);
        w.Raw(bytes.data(), bytes.size());
        const harness::Result u = DepackIce(w.Finish(), uint32_t(bytes.size()), variant);
        ASSERT_EQ(u.outcome, Outcome::Ok) << u.error;
        EXPECT_TRUE(u.data == bytes);
    }
}

// One literal, then a class-4 match (c = 8 + x, length c + 2) whose f field
// of 0 repeats the last byte written (variant 3).
std::vector<uint8_t> LiteralThenClassFourRepeat(char literal, uint32_t x)
{
    BackwardStreamWriter w(1, true);
    Literals(w, {uint8_t(literal)});
    w.Bits(0b1111, 4);  // four 1 bits: class 4, its 10 bits follow at once
    w.Bits(x, 10);
    w.Bits(0b10, 2);  // offset class 6, field 0
    w.Bits(0, 5);
    return w.Finish();
}

TEST(Ice, ClassFourLengthAndRepeat)
{
    const harness::Result u = DepackIce(LiteralThenClassFourRepeat('A', 100), 111, 3);
    ASSERT_EQ(u.outcome, Outcome::Ok) << u.error;
    EXPECT_EQ(u.data, std::vector<uint8_t>(111, 'A'));
}

// The same match (c = 1, f field 0) repeats the last byte under variant 3 and
// copies from f + length places above under variant 2.
TEST(Ice, VariantsPlaceTheSourceDifferently)
{
    const std::vector<uint8_t> top = Bytes("ABCDEFGHIJKL");
    const std::pair<int, const char*> expected[] = {{3, "AAAABCDEFGHIJKL"}, {2, "ABCABCDEFGHIJKL"}};
    for (const auto& [variant, text] : expected) {
        BackwardStreamWriter w(variant == 2 ? 4 : 1, true);
        Literals(w, top);
        w.Bits(0b10, 2);  // class 1: c = 1, length 3
        w.Bits(0b10, 2);  // offset class 6
        w.Bits(0, 5);
        const harness::Result u = DepackIce(w.Finish(), 15, variant);
        ASSERT_EQ(u.outcome, Outcome::Ok) << u.error;
        EXPECT_EQ(std::string(u.data.begin(), u.data.end()), text) << "variant " << variant;
    }
}

// A literal run longer than what remains is cut; the packed bytes beyond the
// cut are not consumed.
TEST(Ice, LiteralRunIsCutToWhatRemains)
{
    BackwardStreamWriter w(1, true);
    Literals(w, Bytes("VWXYZ"));
    const std::vector<uint8_t> stream = w.Finish();
    const harness::Result u = DepackIce(stream, 3, 3);
    ASSERT_EQ(u.outcome, Outcome::Ok) << u.error;
    EXPECT_EQ(std::string(u.data.begin(), u.data.end()), "XYZ");
    std::vector<uint8_t> out(3);
    size_t unreadBytes = 0;
    ASSERT_TRUE(::DepackIce(stream, out, 3, &unreadBytes).ok());
    EXPECT_EQ(unreadBytes, 2u);
}

// A match of length 1033 that would run past the start of the output is cut,
// and the depack ends with success.
TEST(Ice, LongMatchIsCutAtTheStart)
{
    const harness::Result u = DepackIce(LiteralThenClassFourRepeat('Q', 1023), 501, 3);
    ASSERT_EQ(u.outcome, Outcome::Ok) << u.error;
    EXPECT_EQ(u.data, std::vector<uint8_t>(501, 'Q'));
}

struct BadStream {
    const char* name;
    int variant;
    std::vector<uint8_t> stream;
    uint32_t n;
    Outcome outcome;
    const char* error;
};

std::ostream& operator<<(std::ostream& os, const BadStream& c) { return os << c.name; }

std::vector<uint8_t> MatchBeforeAnyOutput(int variant)
{
    BackwardStreamWriter w(variant == 2 ? 4 : 1, true);
    w.Bit(0);     // no literal run
    w.Bit(0);     // c = 0
    w.Bit(0);     // f: 6 bits
    w.Bits(0, 6);
    return w.Finish();
}

std::vector<uint8_t> MatchBeyondOutput(int variant)
{
    BackwardStreamWriter w(variant == 2 ? 4 : 1, true);
    Literals(w, Bytes("ABC"));
    w.Bit(0);
    w.Bit(0);
    w.Bits(variant == 2 ? 2 : 3, 6);  // source top just beyond the three bytes
    return w.Finish();
}

std::vector<uint8_t> LiteralsBelowTheStart()
{
    BackwardStreamWriter w(1, true);
    w.Bit(1);
    w.Bits(0b11111000, 8);  // 8 literals
    return w.Finish();
}

// One literal, then zero bits: matches that repeat it, until the bits run out.
std::vector<uint8_t> OneLiteralThenZeros()
{
    BackwardStreamWriter w(1, true);
    Literals(w, Bytes("A"));
    return w.Finish();
}

const char* const k210 = "Invalid Pack Ice 2.10 compression";
const char* const k240 = "Invalid Pack Ice 2.40 compression";

class IceDamage : public testing::TestWithParam<BadStream> {};

TEST_P(IceDamage, FailsWithItsText)
{
    const BadStream& c = GetParam();
    const harness::Result u = DepackIce(c.stream, c.n, c.variant);
    EXPECT_EQ(u.outcome, c.outcome);
    EXPECT_EQ(u.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, IceDamage,
    testing::Values(
        BadStream{"MatchBeforeOutput240", 3, MatchBeforeAnyOutput(3), 10, Outcome::Invalid, k240},
        BadStream{"MatchBeforeOutput210", 2, MatchBeforeAnyOutput(2), 10, Outcome::Invalid, k210},
        BadStream{"MatchBeyondOutput240", 3, MatchBeyondOutput(3), 10, Outcome::Invalid, k240},
        BadStream{"MatchBeyondOutput210", 2, MatchBeyondOutput(2), 10, Outcome::Invalid, k210},
        BadStream{"LiteralsBelowStart", 3, LiteralsBelowTheStart(), 10, Outcome::EndOfData, kUnexpectedEndOfData},
        BadStream{"ZeroFirstUnit240", 3, {0x12, 0x34, 0x00}, 10, Outcome::Invalid, k240},
        BadStream{"ZeroFirstLongword210", 2, {0xFF, 0, 0, 0, 0}, 10, Outcome::Invalid, k210},
        BadStream{"EmptyStream", 3, {}, 10, Outcome::Invalid, k240},
        // After the marker only zero bits: a match of length 2 before any output.
        BadStream{"ZerosAfterMarker", 3, {0x01}, 10, Outcome::Invalid, k240},
        BadStream{"BitsRunOut", 3, OneLiteralThenZeros(), 1000, Outcome::EndOfData, kUnexpectedEndOfData}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the corpus

struct CorpusFile {
    std::vector<uint8_t> file, original;
};

std::optional<CorpusFile> LoadCorpus(const std::string& name, const std::string& original)
{
    const auto dir = testsupport::CorpusDir();
    if (dir.empty() || !std::filesystem::exists(dir / "packed" / name))
        return std::nullopt;
    return CorpusFile{testsupport::ReadFile(dir / "packed" / name),
                      testsupport::ReadFile(dir / "packed" / "originals" / original)};
}

harness::Result DepackIceFile(const std::vector<uint8_t>& file, int variant)
{
    const uint32_t n = uint32_t(file[8]) << 24 | uint32_t(file[9]) << 16 | uint32_t(file[10]) << 8 | file[11];
    return DepackIce(std::vector<uint8_t>(file.begin() + 12, file.end()), n, variant);
}

// Pack-Ice 2.2 writes "Ice!" over a stream in the 2.40 layout: as the 2.10
// layout (variant 2) it fails, as variant 3 it gives the original, and the
// "Ice!" file's depacker, which tries both layouts, gives it too.
TEST(IceCorpus, Ice22UnderIceSignature)
{
    const auto c = LoadCorpus("test_C1.ice_22", "test_C1.raw");
    if (!c)
        GTEST_SKIP() << "corpus not present";
    const harness::Result asSigned = DepackIceFile(c->file, 2);
    EXPECT_EQ(asSigned.outcome, Outcome::Invalid);
    EXPECT_EQ(asSigned.error, "Invalid Pack Ice 2.10 compression");
    const harness::Result asIce240 = DepackIceFile(c->file, 3);
    ASSERT_EQ(asIce240.outcome, Outcome::Ok) << asIce240.error;
    EXPECT_TRUE(asIce240.data == c->original);
    const harness::Result asFile = harness::DepackFile(c->file);
    ASSERT_EQ(asFile.outcome, Outcome::Ok) << asFile.error;
    EXPECT_TRUE(asFile.data == c->original);
}

// Picture mode: Pack-Ice regrouped the screen's bit planes before packing;
// the picture pass behind the last token puts them back (without it 8357
// screen bytes would differ).
TEST(IceCorpus, PictureModeRestoresTheScreen)
{
    for (const auto& [name, variant] : {std::pair{"test_neo.ice_211p", 2}, std::pair{"test_neo.ice_234p", 3}}) {
        const auto c = LoadCorpus(name, "test_neo.raw");
        if (!c)
            GTEST_SKIP() << "corpus not present";
        const harness::Result u = DepackIceFile(c->file, variant);
        ASSERT_EQ(u.outcome, Outcome::Ok) << name << ": " << u.error;
        EXPECT_TRUE(u.data == c->original) << name;
    }
}

// ---- picture mode through the test packer

// A NEOchrome-like file: a 128-byte header, then screen bytes with repeats.
// With `repeatAtStart` its first 40 bytes repeat the 40 from offset 64 (whole
// groups of 8, which the packer's regrouping keeps equal), so that the
// stream's last token is a match; else it is a literal run.
std::vector<uint8_t> PictureData(uint32_t seed, size_t size, bool repeatAtStart)
{
    std::vector<uint8_t> data = testpack::MixedData(seed, size, 4000, 300);
    if (repeatAtStart)
        std::copy(data.begin() + 64, data.begin() + 104, data.begin());
    return data;
}

struct PictureCase {
    const char* name;
    int variant;          // the stream layout
    const char* signature;
    uint32_t size;        // the unpacked size
    uint32_t pictureSize; // 0: a whole screen
    bool repeatAtStart;
    const char* end;      // the stream's last token: "end.match" or "end.literal"
};
std::ostream& operator<<(std::ostream& os, const PictureCase& c) { return os << c.name; }

class IcePictureMode : public testing::TestWithParam<PictureCase> {};

TEST_P(IcePictureMode, UnpacksToTheOriginal)
{
    const PictureCase& c = GetParam();
    const std::vector<uint8_t> data = PictureData(40 + c.size, c.size, c.repeatAtStart);
    testpack::Stats stats;
    testpack::PackIce(data, c.variant, &stats, {true, c.pictureSize});
    EXPECT_EQ(stats[c.end], 1u) << "the stream's last token";
    const std::vector<uint8_t> file = testpack::PackIceFile(data, c.variant, {true, c.pictureSize}, c.signature);
    const harness::Result r = harness::DepackFile(file);
    ASSERT_EQ(r.outcome, Outcome::Ok) << r.error;
    EXPECT_TRUE(r.data == data);
    const harness::FileResult loaded = harness::LoadThroughFile(file);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.packerNumber, std::string(c.signature) == "Ice!" ? 2 : 3) << "named by the signature";
    EXPECT_TRUE(loaded.data == data);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, IcePictureMode,
    testing::Values(PictureCase{"Ice210EndsInLiterals", 2, "Ice!", 32128, 0, false, "end.literal"},
                    PictureCase{"Ice210EndsInAMatch", 2, "Ice!", 32128, 0, true, "end.match"},
                    PictureCase{"Ice240EndsInLiterals", 3, "ICE!", 32128, 0, false, "end.literal"},
                    PictureCase{"Ice240EndsInAMatch", 3, "ICE!", 32128, 0, true, "end.match"},
                    PictureCase{"Ice240ScreenIsAllOfIt", 3, "ICE!", 32000, 0, false, "end.literal"},
                    PictureCase{"Ice240NamedSize", 3, "ICE!", 9000, 8008, false, "end.literal"},
                    PictureCase{"Ice240NamedSizeEndsInAMatch", 3, "ICE!", 9000, 8008, true, "end.match"},
                    PictureCase{"Ice240NamedSizeIsAllOfIt", 3, "ICE!", 5000, 5000, true, "end.match"},
                    PictureCase{"Ice240NamedSizeOfOneGroup", 3, "ICE!", 5000, 8, false, "end.literal"},
                    // Pack-Ice 2.2: "Ice!" over the 2.40 layout, always a whole screen.
                    PictureCase{"Ice22", 3, "Ice!", 32128, 0, false, "end.literal"},
                    PictureCase{"Ice22EndsInAMatch", 3, "Ice!", 32128, 0, true, "end.match"}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams built by hand around the end of the stream.
struct TailCase {
    const char* name;
    int variant;
    uint32_t n;                                       // literal bytes, the whole output
    std::function<void(BackwardStreamWriter&)> tail;  // the bits behind the last token
    Outcome outcome;
    uint32_t regrouped;  // bytes the picture pass covers
};
std::ostream& operator<<(std::ostream& os, const TailCase& c) { return os << c.name; }

class IceStreamEnd : public testing::TestWithParam<TailCase> {};

TEST_P(IceStreamEnd, DecidesThePicturePass)
{
    const TailCase& c = GetParam();
    std::vector<uint8_t> data(c.n);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + (i >> 9));
    // One literal run, the whole output; the packer's side of the pass in it.
    const std::vector<uint8_t> literals = testpack::ScatterPlanes(data, data.size() - c.regrouped);
    BackwardStreamWriter w(c.variant == 2 ? 4 : 1, true);
    testpack::IceLiteralRun(w, literals.data(), literals.size());
    c.tail(w);
    const harness::Result r = DepackIce(w.Finish(), c.n, c.variant);
    ASSERT_EQ(r.outcome, c.outcome) << r.error;
    if (c.outcome == Outcome::Invalid) {
        EXPECT_EQ(r.error, c.variant == 2 ? k210 : k240);
        return;
    }
    EXPECT_TRUE(r.data == data);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, IceStreamEnd,
    testing::Values(
        // No tail bits, or zeros only: no picture pass.
        TailCase{"NoTail", 3, 100, [](auto&) {}, Outcome::Ok, 0},
        TailCase{"ZeroTail", 3, 100, [](auto& w) { w.Bits(0, 8); }, Outcome::Ok, 0},
        // A picture bit, but a screen is more than the output holds.
        TailCase{"ScreenLargerThanTheOutput210", 2, 100, [](auto& w) { w.Bit(1); }, Outcome::Invalid, 0},
        TailCase{"ScreenLargerThanTheOutput240", 3, 31999, [](auto& w) { w.Bit(1); }, Outcome::Invalid, 0},
        TailCase{"NamedSizeLargerThanTheOutput", 3, 100,
                 [](auto& w) { w.Bit(1), w.Bit(1), w.Bits(12, 16); }, Outcome::Invalid, 0},
        TailCase{"NamedSizeIsAllOfIt", 3, 104, [](auto& w) { w.Bit(1), w.Bit(1), w.Bits(12, 16); }, Outcome::Ok, 104},
        // The size flag is 1 but 16 bits do not follow: a whole screen.
        TailCase{"SizeFlagWithoutItsBits", 3, 32000, [](auto& w) { w.Bit(1), w.Bit(1), w.Bits(0, 5); },
                 Outcome::Ok, 32000},
        // The 2.10 layout never names a size: the bits behind are ignored.
        TailCase{"SizeIgnoredBy210", 2, 32000, [](auto& w) { w.Bit(1), w.Bit(1), w.Bits(12, 16); }, Outcome::Ok,
                 32000}),
    [](const auto& info) { return std::string(info.param.name); });

// Behind a last match the packer writes a literal flag of 0 first; a 1 there
// is no end the packer writes, and the bits are left alone.
TEST(IceStreamEnd, FlagBehindTheLastMatch)
{
    for (const auto& [flag, regrouped] : {std::pair{0u, true}, std::pair{1u, false}}) {
        std::vector<uint8_t> screen(32000);
        for (size_t i = 0; i < screen.size(); ++i)
            screen[i] = uint8_t(i * 13 + (i >> 8));
        const std::vector<uint8_t> literals = testpack::ScatterPlanes(screen, 0);
        BackwardStreamWriter w(1, true);
        Literals(w, literals);
        w.Bits(0b10, 2);  // class 1: c = 1, length 3
        w.Bits(0b10, 2);  // offset class 6, f = 0: repeats the last byte written
        w.Bits(0, 5);
        w.Bit(flag != 0);
        w.Bit(1);
        w.Bit(0);
        const harness::Result r = DepackIce(w.Finish(), 32003, 3);
        ASSERT_EQ(r.outcome, Outcome::Ok) << r.error;
        std::vector<uint8_t> expected(3, literals[0]);
        expected.insert(expected.end(), regrouped ? screen.begin() : literals.begin(),
                        regrouped ? screen.end() : literals.end());
        EXPECT_TRUE(r.data == expected) << "flag " << flag;
    }
}

}  // namespace
