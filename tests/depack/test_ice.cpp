// Pack-Ice: hand-built streams for each of the token fields, and the real
// Pack-Ice files of the corpus.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "TestPackers.h"
#include "core/Img.h"
#include "core/ImgError.h"
#include "support/TestSupport.h"

namespace {

using testpack::BackwardStreamWriter;

struct Unpacked {
    int result = -1;  // -1: the exhausted-data exception
    std::string error;
    std::vector<uint8_t> data;
    size_t unreadBytes = 0;  // bytes left below the read position
};

// Runs the depacker on exact-size copies, so that the sanitizers see any
// access outside the packed data or the output.
Unpacked DepackIce(const std::vector<uint8_t>& stream, uint32_t n, int variant)
{
    Unpacked u;
    std::vector<uint8_t> packed(stream);
    u.data.assign(n, 0xEE);
    Img img;
    try {
        u.result = img.DepackIce(packed.data(), uint32_t(packed.size()), u.data.data(), n, variant);
        u.error = img.errorText;
    } catch (const ImgError& e) {
        u.error = e.what();
    }
    u.unreadBytes = size_t(img.bits.pos - img.bits.start);
    return u;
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
        const Unpacked u = DepackIce(w.Finish(), uint32_t(bytes.size()), variant);
        ASSERT_EQ(u.result, 1) << u.error;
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
    const Unpacked u = DepackIce(LiteralThenClassFourRepeat('A', 100), 111, 3);
    ASSERT_EQ(u.result, 1) << u.error;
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
        const Unpacked u = DepackIce(w.Finish(), 15, variant);
        ASSERT_EQ(u.result, 1) << u.error;
        EXPECT_EQ(std::string(u.data.begin(), u.data.end()), text) << "variant " << variant;
    }
}

// A literal run longer than what remains is cut; the packed bytes beyond the
// cut are not consumed.
TEST(Ice, LiteralRunIsCutToWhatRemains)
{
    BackwardStreamWriter w(1, true);
    Literals(w, Bytes("VWXYZ"));
    const Unpacked u = DepackIce(w.Finish(), 3, 3);
    ASSERT_EQ(u.result, 1) << u.error;
    EXPECT_EQ(std::string(u.data.begin(), u.data.end()), "XYZ");
    EXPECT_EQ(u.unreadBytes, 2u);
}

// A match of length 1033 that would run past the start of the output is cut,
// and the depack ends with success.
TEST(Ice, LongMatchIsCutAtTheStart)
{
    const Unpacked u = DepackIce(LiteralThenClassFourRepeat('Q', 1023), 501, 3);
    ASSERT_EQ(u.result, 1) << u.error;
    EXPECT_EQ(u.data, std::vector<uint8_t>(501, 'Q'));
}

struct BadStream {
    const char* name;
    int variant;
    std::vector<uint8_t> stream;
    uint32_t n;
    int result;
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

class IceDamage : public testing::TestWithParam<BadStream> {};

TEST_P(IceDamage, FailsWithItsText)
{
    const BadStream& c = GetParam();
    const Unpacked u = DepackIce(c.stream, c.n, c.variant);
    EXPECT_EQ(u.result, c.result);
    EXPECT_EQ(u.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, IceDamage,
    testing::Values(
        BadStream{"MatchBeforeOutput240", 3, MatchBeforeAnyOutput(3), 10, 0, "Invalid Pack Ice 2.40 compression"},
        BadStream{"MatchBeforeOutput210", 2, MatchBeforeAnyOutput(2), 10, 0, "Invalid Pack Ice 2.10 compression"},
        BadStream{"MatchBeyondOutput240", 3, MatchBeyondOutput(3), 10, 0, "Invalid Pack Ice 2.40 compression"},
        BadStream{"MatchBeyondOutput210", 2, MatchBeyondOutput(2), 10, 0, "Invalid Pack Ice 2.10 compression"},
        BadStream{"LiteralsBelowStart", 3, LiteralsBelowTheStart(), 10, -1, "Unexpected end of compressed data"},
        BadStream{"ZeroFirstUnit240", 3, {0x12, 0x34, 0x00}, 10, 0, "Invalid Pack Ice 2.40 compression"},
        BadStream{"ZeroFirstLongword210", 2, {0xFF, 0, 0, 0, 0}, 10, 0, "Invalid Pack Ice 2.10 compression"},
        BadStream{"EmptyStream", 3, {}, 10, 0, "Invalid Pack Ice 2.40 compression"},
        // After the marker only zero bits: a match of length 2 before any output.
        BadStream{"ZerosAfterMarker", 3, {0x01}, 10, 0, "Invalid Pack Ice 2.40 compression"},
        BadStream{"BitsRunOut", 3, OneLiteralThenZeros(), 1000, -1, "Unexpected end of compressed data"}),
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

Unpacked DepackIceFile(const std::vector<uint8_t>& file, int variant)
{
    const uint32_t n = uint32_t(file[8]) << 24 | uint32_t(file[9]) << 16 | uint32_t(file[10]) << 8 | file[11];
    return DepackIce(std::vector<uint8_t>(file.begin() + 12, file.end()), n, variant);
}

// Pack-Ice 2.2 writes "Ice!" over a stream in the 2.40 layout: as the
// 2.10 layout (variant 2) it fails; read as variant 3 it gives the original.
TEST(IceCorpus, Ice22UnderIceSignature)
{
    const auto c = LoadCorpus("test_C1.ice_22", "test_C1.raw");
    if (!c)
        GTEST_SKIP() << "corpus not present";
    const Unpacked asSigned = DepackIceFile(c->file, 2);
    EXPECT_EQ(asSigned.result, 0);
    EXPECT_EQ(asSigned.error, "Invalid Pack Ice 2.10 compression");
    const Unpacked asIce240 = DepackIceFile(c->file, 3);
    ASSERT_EQ(asIce240.result, 1) << asIce240.error;
    EXPECT_TRUE(asIce240.data == c->original);
}

// Picture mode: Pack-Ice regroups the screen's bit planes before packing and
// its own depacker undoes that afterwards. Without that pass the length and
// the NEOchrome header come out right, and 8357 screen bytes differ.
TEST(IceCorpus, PictureModeLeavesPlanesRegrouped)
{
    for (const auto& [name, variant] : {std::pair{"test_neo.ice_211p", 2}, std::pair{"test_neo.ice_234p", 3}}) {
        const auto c = LoadCorpus(name, "test_neo.raw");
        if (!c)
            GTEST_SKIP() << "corpus not present";
        const Unpacked u = DepackIceFile(c->file, variant);
        ASSERT_EQ(u.result, 1) << name << ": " << u.error;
        ASSERT_EQ(u.data.size(), c->original.size());
        EXPECT_TRUE(std::equal(u.data.begin(), u.data.begin() + 128, c->original.begin())) << name;
        size_t differing = 0;
        for (size_t i = 0; i < u.data.size(); ++i)
            differing += u.data[i] != c->original[i];
        EXPECT_EQ(differing, 8357u) << name;
    }
}

}  // namespace
