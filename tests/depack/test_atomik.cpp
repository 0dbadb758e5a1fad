// Atomik Cruncher 3.5: hand-built streams for the block header and every token.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DepackHarness.h"
#include "TestPackers.h"
#include "core/Img.h"
#include "depack/Depack.h"
#include "support/TestSupport.h"

namespace {

using harness::Outcome;
using testpack::BackwardStreamWriter;

// Builds Atomik Cruncher 3.5 streams token by token, unpacks them and compares the result with
// bytes worked out by hand. The build functions write headers and tokens in the order the depacker
// reads them, while the output fills from its end, so the literals a, b unpack to "ba". A header
// must come first, and again once a block's size is used up, because its tables, esc and size
// govern the tokens behind it. The picture tests instead pack generated data and vary the offset
// table behind it and the count in the last packed byte.
struct Block {
    std::optional<uint8_t> d = {};          // lowTable present, skipping d
    std::optional<std::string> bytes = {};  // byteTable present (16 bytes)
    // Number of 0 bits after which a match length stops being unary and an escape value v is read.
    // The code is then c = esc + v and the length c + 2: with esc = 3 and v = 2, c is 5 and the
    // length 7.
    uint8_t esc = 0;
    // Bytes to unpack before the next header is due. A match may overshoot it; the block then ends
    // with that match.
    uint16_t size = 0;
};

void Header(BackwardStreamWriter& w, const Block& b)
{
    // The two presence flags are not sent together: each one stands directly before its own table,
    // so a table has to be written before the next flag.
    w.Bit(b.d.has_value());
    if (b.d)
        w.RawByte(*b.d);
    w.Bit(b.bytes.has_value());
    // The length is not checked here. A string shorter than 16 would make the depacker take esc
    // and the size bytes for table entries.
    if (b.bytes)
        for (char c : *b.bytes)
            w.RawByte(uint8_t(c));
    w.RawByte(b.esc);
    // The size goes high byte first, so 300 is sent as 0x01, 0x2C.
    w.RawByte(uint8_t(b.size >> 8));
    w.RawByte(uint8_t(b.size));
}

void Literal(BackwardStreamWriter& w, char c)
{
    w.Bit(0);
    w.RawByte(uint8_t(c));
}

void Literals(BackwardStreamWriter& w, const char* s)
{
    // Stops at the terminating zero, so a literal of value 0 has to go through Literal.
    while (*s)
        Literal(w, *s++);
}

struct AtomikCase {
    // Also becomes part of the test's name, so it must be unique in the list and made of letters
    // and digits.
    const char* name;
    std::function<void(BackwardStreamWriter&)> build;
    // Size of the output buffer. It may differ from the sum of the block sizes: a match can run
    // past its block, and a block can promise more than is wanted.
    uint32_t n;
    Outcome outcome;
    std::string expected;  // the output, when Ok
};

// Lets GoogleTest print the case by name in a failure report; without it the struct would be
// dumped as raw bytes.
std::ostream& operator<<(std::ostream& os, const AtomikCase& c) { return os << c.name; }

class AtomikStream : public testing::TestWithParam<AtomikCase> {};

TEST_P(AtomikStream, UnpacksToTheExpectedBytes)
{
    const AtomikCase& c = GetParam();
    BackwardStreamWriter w(1, true);
    c.build(w);
    std::vector<uint8_t> packed = w.Finish();
    // The picture tests put the picture count in this place, so 0 names no screens.
    packed.push_back(0x00);  // never read
    harness::DepackInput in;
    in.depack = kPackers[harness::Atomik].depack;
    in.data = packed;
    in.n = c.n;
    in.fill = 0xEE;
    const harness::Result r = harness::Run(in);
    ASSERT_EQ(r.outcome, c.outcome);
    // Output is compared only after a success; the expected string of a failing case is not looked
    // at.
    if (r.outcome == Outcome::Ok) {
        EXPECT_EQ(std::string(r.data.begin(), r.data.end()), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AtomikStream,
    testing::Values(
        // Both flags 0: the header is just esc and the two size bytes.
        AtomikCase{"PlainHeader",
                   [](auto& w) {
                       Header(w, {.esc = 7, .size = 2});
                       Literals(w, "ab");
                   },
                   2, Outcome::Ok, "ba"},
        // esc = 0: the unary length goes straight to the escape value.
        AtomikCase{"EscapeAtOnce",
                   [](auto& w) {
                       Header(w, {.esc = 0, .size = 4});
                       Literal(w, 'Z');
                       // 10 starts a match of 3 bytes or more. f = 0 means distance f + 1 = 1, so
                       // the match overlaps itself and repeats the Z.
                       w.Bits(0b10, 2);
                       w.Bits(1, 4);   // v = 1: c = 1, length 3
                       w.Bits(0, 3);   // m = 0
                       w.Bits(0, 5);   // f = 0
                   },
                   4, Outcome::Ok, "ZZZZ"},
        // esc = 3: 0 0 1 gives c = 3 (length 5); 0 0 0 reads the escape value.
        AtomikCase{"UnaryAndEscape",
                   [](auto& w) {
                       // The size is the sum of the tokens: 1 literal + 5 + 7 = 13.
                       Header(w, {.esc = 3, .size = 13});
                       Literal(w, 'Z');
                       w.Bits(0b10, 2);
                       w.Bits(0b001, 3);
                       w.Bits(0, 3);
                       w.Bits(0, 5);
                       w.Bits(0b10, 2);
                       w.Bits(0b000, 3);
                       w.Bits(2, 4);  // c = 5: length 7
                       w.Bits(0, 3);
                       w.Bits(0, 5);
                   },
                   13, Outcome::Ok, "ZZZZZZZZZZZZZ"},
        AtomikCase{"EightBitEscape",
                   [](auto& w) {
                       Header(w, {.esc = 0, .size = 300});
                       Literal(w, 'e');
                       w.Bits(0b10, 2);
                       w.Bits(0, 4);
                       // A 0 in the 4-bit field leads on to this one, which counts on from 15: v =
                       // 15 + 255 = 270.
                       w.Bits(255, 8);  // v = 270: length 272
                       w.Bits(0, 3);
                       w.Bits(0, 5);
                       w.Bits(0b10, 2);
                       w.Bits(0, 4);
                       w.Bits(0, 8);
                       // A 0 in the 8-bit field leads on to 14 bits that count on from 270. The
                       // output is 1 + 272 + 272 = 545 bytes; the second match starts after 273 of
                       // the block's 300 bytes, so it needs no new header.
                       w.Bits(0, 14);  // v = 270 again, through the 14-bit field
                       w.Bits(0, 3);
                       w.Bits(0, 5);
                   },
                   545, Outcome::Ok, std::string(545, 'e')},
        // lowTable with d = 5 is 1, 3, 7, 9, 11, 13, 15; k = 7 then 0 gives 5.
        AtomikCase{"LowNibbleD",
                   [](auto& w) {
                       // Leaving out d keeps seven of the eight odd values, so k = 0 to 6 selects
                       // one and k = 7 is free to lead to d or to an even value.
                       Header(w, {.d = 5, .esc = 3, .size = 9});
                       Literals(w, "ABCDEF");
                       w.Bits(0b10, 2);
                       w.Bit(1);      // c = 1: length 3
                       w.Bits(0, 3);  // m = 0
                       w.Bits(0, 1);  // high bits
                       w.Bits(7, 3);
                       // f = 5 is distance 6, which reaches from the next place to write up to the
                       // A, so A, B and C are copied again.
                       w.Bit(0);      // low = d: f = 5
                   },
                   9, Outcome::Ok, "CBAFEDCBA"},
        AtomikCase{"LowNibbleTable",
                   [](auto& w) {
                       Header(w, {.d = 5, .esc = 3, .size = 11});
                       Literals(w, "ABCDEFGH");
                       w.Bits(0b10, 2);
                       w.Bit(1);
                       w.Bits(0, 3);
                       w.Bits(0, 1);
                       // f = 7 is distance 8, which reaches the A again because eight literals
                       // stand above.
                       w.Bits(2, 3);  // lowTable[2] = 7: f = 7
                   },
                   11, Outcome::Ok, "CBAHGFEDCBA"},
        AtomikCase{"LowNibbleEven",
                   [](auto& w) {
                       Header(w, {.d = 5, .esc = 3, .size = 37});
                       for (char c = 'A'; c < 'A' + 35; ++c)
                           Literal(w, c);
                       w.Bits(0b110, 3);  // length 2
                       // m takes 2 bits at length 2, but 3 bits at the longer lengths.
                       w.Bits(0, 2);      // m = 0
                       w.Bits(1, 1);      // high = 1
                       w.Bits(7, 3);
                       w.Bit(1);
                       // Even low nibbles are sent halved, so 1 stands for 2, and f = 16 x 1 + 2 =
                       // 18. Distance 19 from the place below c finds Q, and the next byte down
                       // finds R.
                       w.Bits(1, 3);      // low = 2: f = 18
                   },
                   37, Outcome::Ok, "RQcba`_^]\\[ZYXWVUTSRQPONMLKJIHGFEDCBA"},
        // Without byteTable, v = 9 is the last byte written plus 7.
        AtomikCase{"RelativeSingleByte",
                   [](auto& w) {
                       Header(w, {.esc = 0, .size = 3});
                       Literal(w, 'A');
                       w.Bits(0b111, 3);
                       w.Bits(9, 4);
                       w.Bits(0b111, 3);
                       // Here v counts downwards: the last byte written is H (A + 7), and v = 2
                       // gives H - 2 = F. The base is the byte just written, not the last literal.
                       w.Bits(2, 4);
                   },
                   3, Outcome::Ok, "FHA"},
        AtomikCase{"ByteTable",
                   [](auto& w) {
                       Header(w, {.bytes = "0123456789abcdef", .esc = 0, .size = 2});
                       w.Bits(0b111, 3);
                       // With a table v is a plain index, so 10 picks a and 15 picks f. No earlier
                       // byte is needed, which is why this token may come first.
                       w.Bits(10, 4);
                       w.Bits(0b111, 3);
                       w.Bits(15, 4);
                   },
                   2, Outcome::Ok, "fa"},
        // A block size beyond what remains is cut; the depack ends when the
        // output is full, in the middle of the packed data.
        AtomikCase{"BlockSizeIsCut",
                   [](auto& w) {
                       Header(w, {.esc = 0, .size = 0xFFFF});
                       Literals(w, "xyz");
                   },
                   2, Outcome::Ok, "yx"},
        AtomikCase{"EmptyBlock",
                   [](auto& w) {
                       // The next header must follow at once. A loop that unpacked a token before
                       // testing the size would take the second header's bits for that token.
                       Header(w, {.esc = 0, .size = 0});
                       Header(w, {.esc = 0, .size = 1});
                       Literal(w, 'k');
                   },
                   1, Outcome::Ok, "k"},
        AtomikCase{"MatchRunsPastBlockEnd",
                   [](auto& w) {
                       Header(w, {.esc = 0, .size = 2});
                       Literal(w, 'm');
                       w.Bits(0b10, 2);
                       // One literal and five copies make 6 bytes in a block of 2. The surplus
                       // must not be taken off the next block, whose single literal still has to
                       // arrive.
                       w.Bits(3, 4);  // length 5
                       w.Bits(0, 3);
                       w.Bits(0, 5);
                       Header(w, {.esc = 0, .size = 1});
                       Literal(w, 'n');
                   },
                   7, Outcome::Ok, "nmmmmmm"},
        // Invalid data: a relative byte before any output, a match source
        // above the bytes produced.
        AtomikCase{"RelativeByteFirst",
                   [](auto& w) {
                       Header(w, {.esc = 0, .size = 1});
                       w.Bits(0b111, 3);
                       w.Bits(1, 4);
                   },
                   1, Outcome::Invalid, ""},
        AtomikCase{"MatchAboveOutput",
                   [](auto& w) {
                       Header(w, {.esc = 0, .size = 3});
                       Literal(w, 'A');
                       w.Bits(0b110, 3);
                       w.Bits(0, 2);
                       // Only one byte has been written, so distance 2 would read one place past
                       // the end of the output.
                       w.Bits(1, 5);  // f = 1: two places above
                   },
                   3, Outcome::Invalid, ""},
        AtomikCase{"HeaderBytesMissing", [](auto& w) { w.Bits(0, 2); }, 3, Outcome::EndOfData, ""},
        AtomikCase{"LiteralBytesMissing",
                   [](auto& w) {
                       Header(w, {.esc = 0, .size = 3});
                       // Three literal flags with no bytes behind them.
                       w.Bits(0, 3);
                   },
                   3, Outcome::EndOfData, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Atomik, ZeroFirstUnitFails)
{
    // The 0x77 stands in the place of the picture count, so the first unit of the bit stream is
    // 0x00, which has no set bit to serve as marker.
    const std::vector<uint8_t> packed = {0xFF, 0xFF, 0x00, 0x77};
    std::vector<uint8_t> out(4);
    EXPECT_FALSE(DepackAtomik(packed, out).ok());
    EXPECT_FALSE(DepackAtomik(std::span<const uint8_t>(packed.data(), 0), out).ok());
}

// Picture mode: the screens named in the offset table at the end of the
// unpacked data get the plane pass; a table or an offset that does not fit is
// a damaged file.
struct PictureModeCase {
    const char* name;
    size_t size;                      // the data before the table
    // Offsets into the data. The packer appends the table for these itself, 4 bytes for each.
    std::vector<uint32_t> pictures;   // packed in picture mode
    std::vector<uint32_t> extraTable; // longwords appended unregrouped (damaged tables)
    // Needed with extraTable: the packer gets no pictures then, so the count has to be set by hand
    // for the depacker to see a table.
    int countOverride;                // -1, or the last packed byte as written
    bool ok;
};

std::ostream& operator<<(std::ostream& os, const PictureModeCase& c) { return os << c.name; }

class AtomikPictureMode : public testing::TestWithParam<PictureModeCase> {};

TEST_P(AtomikPictureMode, RegroupsTheNamedScreens)
{
    const PictureModeCase& c = GetParam();
    std::vector<uint8_t> data = testpack::MixedData(41, c.size, 9000, 200);
    std::vector<uint8_t> input = data;
    for (uint32_t x : c.extraTable)
        testsupport::AppendU32(input, x);
    std::vector<uint8_t> packed = testpack::PackAtomik(input, nullptr, 65535, c.pictures);
    if (c.countOverride >= 0)
        packed.back() = uint8_t(c.countOverride);
    // extraTable is already part of input; only the table the packer appends has to be added.
    const uint32_t n = uint32_t(input.size() + 4 * c.pictures.size());
    std::vector<uint8_t> out(n);
    const Status status = DepackAtomik(packed, out);
    ASSERT_EQ(status.ok(), c.ok);
    if (!c.ok) {
        EXPECT_EQ(status.text(), "Invalid Atomik Cruncher V3.5 compression");
        return;
    }
    EXPECT_EQ(AtomikPictureTableBytes(packed), 4 * c.pictures.size());
    // Compares just the bytes before the table, since out also holds the table behind them.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

// The failing cases sit at the limits. A count of 200 asks for an 800-byte table in 100 bytes.
// Offset 67 ends a screen at 32067, one past the 32066 data bytes but still inside the 32070
// unpacked ones, so the table must not count as room. 0xFFFFFFF0 + 32000 wraps to 31984 in 32 bits
// and would seem to fit.
INSTANTIATE_TEST_SUITE_P(
    Atomik, AtomikPictureMode,
    testing::Values(PictureModeCase{"OneScreen", 32066, {34}, {}, -1, true},
                    PictureModeCase{"ScreenAtTheEnd", 32000, {0}, {}, -1, true},
                    PictureModeCase{"TwoScreens", 64008, {8, 32008}, {}, -1, true},
                    PictureModeCase{"NoPictures", 5000, {}, {}, -1, true},
                    PictureModeCase{"TableLargerThanData", 100, {}, {}, 200, false},
                    PictureModeCase{"ScreenPastTheData", 32066, {}, {67}, 1, false},
                    PictureModeCase{"OffsetOverflows", 32066, {}, {0xFFFFFFF0u}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
