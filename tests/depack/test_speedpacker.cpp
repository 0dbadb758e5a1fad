// SpeedPacker 3: streams from the test packer for a range of settings (offset
// nibble coding, dictionary widths, picture pass, tree shapes); hand-made
// streams for each token kind; damaged streams. No independent reader exists, so
// the hand-made streams are written bit by bit from the format's layout.
#include <gtest/gtest.h>

#include <cstring>

#include "DepackHarness.h"
#include "GreedyPackers.h"
#include "SpeedStreams.h"
#include "TestPackers.h"
#include "depack/BitReader.h"

namespace {

using greedy::SpeedOptions;
using greedy::SpeedStreamWriter;
using namespace speedstream;
using harness::Outcome;
using harness::Packer;

struct SettingsCase {
    const char* name;
    SpeedOptions options;
    uint32_t size;
    std::vector<std::string> forms;  // token forms the stream must contain
};
std::ostream& operator<<(std::ostream& os, const SettingsCase& c) { return os << c.name; }

SpeedOptions With(void (*change)(SpeedOptions&))
{
    SpeedOptions o;
    change(o);
    return o;
}

const std::vector<std::string> kEveryKind = {
    "kind 2",  "kind 4",  "kind 6",  "kind 8",  "kind 10", "kind 12",         "kind 14",           "kind 16",
    "kind 18", "kind 20", "kind 22", "kind 24", "class 1", "class 2",         "class 3",           "class 4",
    "class 5", "class 6", "class 7", "class 8", "kind 14 class 0", "kind 14 class 1", "long length 8-22",
    "long length 23-277", "long length 278+"};

std::vector<std::string> Plus(std::vector<std::string> v, std::initializer_list<const char*> more)
{
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

const std::vector<std::string> kNibbleForms = {"offset nibble x", "offset even nibble", "offset odd nibble",
                                               "offset odd nibble, direct byte put back", "byte given back",
                                               "byte given back after a direct take"};

std::vector<SettingsCase> SettingsCases()
{
    std::vector<std::string> withNibbles = kEveryKind;
    withNibbles.insert(withNibbles.end(), kNibbleForms.begin(), kNibbleForms.end());
    return {
        {"PlainOffsets", SpeedOptions{}, 60000, Plus(kEveryKind, {"zero byte before m"})},
        {"OddSpecialNibble", With([](SpeedOptions& o) { o.x = 5; }), 60000, withNibbles},
        {"SpecialNibble15", With([](SpeedOptions& o) { o.x = 15; }), 60000, withNibbles},
        // With an even x, odd nibble 15 cannot be coded; the packer avoids it.
        {"EvenSpecialNibble", With([](SpeedOptions& o) { o.x = 8; }), 30000, {"offset odd nibble"}},
        {"NoZeroByteBeforeTheTree", With([](SpeedOptions& o) { o.zeroZ = false; }), 20000,
         {"no zero byte before m"}},
        // Index widths of 8 and more bits take their first byte directly.
        {"WideFirstDictionaryIndex", With([](SpeedOptions& o) {
             o.b1 = 7;
             o.dictSize = 255;
         }),
         20000, {"kind 16"}},
        {"WideSecondDictionaryIndex", With([](SpeedOptions& o) {
             o.b1 = 2;
             o.b2 = 8;
             o.dictBase = 8;
             o.dictSize = 255;
         }),
         20000, {"kind 16", "kind 18"}},
        // An output that is not a whole number of 8-byte groups.
        {"PicturePass", With([](SpeedOptions& o) {
             o.picture = true;
             o.x = 5;
         }),
         32003, {}},
        {"SingleByteTokens", With([](SpeedOptions& o) { o.matches = false; }), 5000,
         {"kind 20", "kind 16", "kind 18", "kind 22", "kind 24"}},
        // A tree of one pair: literal and filler, every token one bit.
        {"TreeOfOnePair", With([](SpeedOptions& o) { o.literalsOnly = true; }), 3000, {"tree of 1 pairs"}},
    };
}

class SpeedPackerRoundTrip : public testing::TestWithParam<SettingsCase> {};

TEST_P(SpeedPackerRoundTrip, UnpacksToTheInput)
{
    const SettingsCase& c = GetParam();
    const auto data = greedy::WithRepeats(testpack::MixedData(41, c.size, 16000, 17000), {2, 3, 4, 5, 6, 7, 300, 342, 5000},
                                          {3, 16, 40, 9000, 16224}, 7);
    const greedy::Packed packed = greedy::PackSpeedPacker(data, c.options);
    for (const auto& form : c.forms)
        EXPECT_TRUE(packed.used.count(form)) << form;

    harness::ExpectUnpacksTo(packed.file, data, 11, false);
}

INSTANTIATE_TEST_SUITE_P(Settings, SpeedPackerRoundTrip, testing::ValuesIn(SettingsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- hand-made streams, written bit by bit from the format's layout

// Bytes taken after the last token, for streams that fail before them.
std::vector<uint8_t> Padded(SpeedStreamWriter w, uint32_t n)
{
    while (w.slots.size() < 16)
        w.slots.push_back(0);
    return w.File(n);
}

std::vector<uint8_t> Text(const char* s) { return {s, s + std::strlen(s)}; }

// Pair 0: bit 1 -> pair 1, bit 0 -> pair 2. Pair 1: literal (11), repeat
// byte (10). Pair 2: delta byte (01), nothing (00).
void TwoLevelTree(SpeedStreamWriter& w)
{
    Inner(w);
    Inner(w);
    ByteLeaf(w, kLiteral);
    ByteLeaf(w, kRepeat);
    ByteLeaf(w, kDelta);
    ByteLeaf(w, kNothing);
}

// A stream with the tree 0 = literal, 11 = match of kind 2a with offset
// parameter b, 10 = nothing; the first produced byte is taken directly and
// the others are literal tokens. The match token comes next.
SpeedStreamWriter MatchStream(uint32_t a, uint32_t b, uint8_t x, const std::vector<uint8_t>& produced)
{
    SpeedStreamWriter w;
    Start st;
    st.x = x;
    st.m = 1;
    WriteStart(w, st);
    Inner(w);
    ByteLeaf(w, kLiteral);
    MatchLeaf(w, a, b);
    ByteLeaf(w, kNothing);
    w.Take(produced[0]);
    for (size_t i = 1; i < produced.size(); ++i) {
        w.Bit(0);
        w.Take(produced[i]);
    }
    w.Bits(3, 2);
    return w;
}

// The produced bytes from the end of n bytes, then a match of `length` from
// `distance` places above.
std::vector<uint8_t> Matched(const std::vector<uint8_t>& produced, size_t n, size_t distance, size_t length)
{
    std::vector<uint8_t> v(n);
    size_t p = n;
    for (uint8_t b : produced)
        v[--p] = b;
    for (size_t k = 0; k < length; ++k, --p)
        v[p - 1] = v[p - 1 + distance];
    return v;
}

std::vector<uint8_t> Ramp(uint8_t first, uint8_t last)
{
    std::vector<uint8_t> v;
    for (int c = first; c <= last; ++c)
        v.push_back(uint8_t(c));
    return v;
}

struct HandCase {
    const char* name;
    std::vector<uint8_t> (*build)();
    Outcome outcome;
    std::vector<uint8_t> expected;  // for Ok
};
std::ostream& operator<<(std::ostream& os, const HandCase& c) { return os << c.name; }

const HandCase kHandCases[] = {
    // Inner nodes lead to pairs 1 and 2 in the order they are listed. From the
    // end: 'a' taken directly, literal 'b', delta +1 (v = 2) from 'b', R.
    {"InnerNodesLeadToPairsInOrder",
     [] {
         SpeedStreamWriter w;
         Start st;
         st.m = 2;
         WriteStart(w, st);
         TwoLevelTree(w);
         w.Take('a');
         w.Bits(3, 2);
         w.Take('b');
         w.Bits(1, 2);
         w.Bits(2, 4);
         w.Bits(2, 2);
         Finish(w, 0, 2);
         return w.File(4);
     },
     Outcome::Ok, Text("Rcba")},
    // Delta codes: odd v subtracts (v >> 1) + 1: v = 7 from 'z' gives 'v'.
    {"OddDeltaSubtracts",
     [] {
         SpeedStreamWriter w;
         Start st;
         st.m = 2;
         WriteStart(w, st);
         TwoLevelTree(w);
         w.Take('z');
         w.Bits(1, 2);
         w.Bits(7, 4);
         Finish(w, 0, 2);
         return w.File(2);
     },
     Outcome::Ok, Text("vz")},
    // m = 0: two leaves, every token one bit: repeat byte (1) or nothing (0).
    {"TreeOfOnePair",
     [] {
         SpeedStreamWriter w = OnePair(Start{}, kRepeat, kNothing, 'a');
         w.Bits(3, 2);
         Finish(w, 0, 1);
         return w.File(3);
     },
     Outcome::Ok, Text("RRa")},
    // x = 5: a class 1 offset with the bits 0 1 0 1 1 has lo = 11, which
    // picks oddTable[5] = 11 (5, 1, 3, 7, 9, 11, ...): distance 12; the last
    // bit is read again as the first bit of the next token.
    {"OddNibblePutsItsLastBitBack",
     [] {
         // Match of 3, class 1. Then 0101 and 1; the 1 read again and a 0
         // make the next token "nothing".
         SpeedStreamWriter w = MatchStream(1, 0, 5, Ramp('a', 'l'));
         w.Bits(0b0101'1'0, 6);
         Finish(w, 2, 2);
         return w.File(15);
     },
     Outcome::Ok, Text("cbalkjihgfedcba")},
    // x = 0: class 3 reads one byte directly and adds 96 (offset 100,
    // distance 101).
    {"PlainClass3OffsetIsOneByte",
     [] {
         SpeedStreamWriter w = MatchStream(1, 2, 0, Ramp(0, 100));  // class b + 1 = 3
         w.Take(4);
         Finish(w, 2, 2);
         return w.File(104);
     },
     Outcome::Ok, Matched(Ramp(0, 100), 104, 101, 3)},
    // Kind 14 with class 0 reaches 1 to 16 places: 4 bits 15 give distance 16.
    {"ShortMatchOfClass0",
     [] {
         SpeedStreamWriter w = MatchStream(7, 0, 0, Ramp(0, 15));
         w.Bits(15, 4);
         Finish(w, 2, 2);
         return w.File(18);
     },
     Outcome::Ok, Matched(Ramp(0, 15), 18, 16, 2)},
    // Long length with t = 0, B = 0, B2 = 1 and six bits 0: 64 + 278 = 342.
    {"LongLength342",
     [] {
         SpeedStreamWriter w = MatchStream(6, 0, 0, {'a'});
         w.Bits(0, 4);
         w.Take(0);
         w.Take(1);
         w.Bits(0, 6);
         w.Bits(0, 5);  // offset 0 of class 1: distance 1
         Finish(w, 2, 2);
         return w.File(343);
     },
     Outcome::Ok, std::vector<uint8_t>(343, 'a')},
    // A non-zero byte in the zero byte's place is m itself.
    {"NoZeroByteBeforeM",
     [] {
         SpeedStreamWriter w;
         for (int v : {0, 0, 0, 0, 0, 0, int('R'), 2})
             w.Take(uint8_t(v));
         w.StartBitBuffer();
         TwoLevelTree(w);
         w.Take('a');
         w.Bits(2, 2);
         Finish(w, 0, 2);
         return w.File(2);
     },
     Outcome::Ok, Text("Ra")},

    // Rule breaks: the depacker returns zero.
    {"DictionaryIndexOutside",
     [] {
         SpeedStreamWriter w = OnePair(Start{}, kDictionary, kLiteral, 'a');  // N = 0
         w.Bits(0b10, 2);
         return Padded(w, 4);
     },
     Outcome::Invalid, {}},
    {"DictionaryIndexOutsideAfterTheBase",
     [] {
         Start st;
         st.dict = {'t'};
         st.s = 1;
         SpeedStreamWriter w = OnePair(st, kDictionaryPlusBase, kLiteral, 'a');
         w.Bits(0b10, 2);
         return Padded(w, 4);
     },
     Outcome::Invalid, {}},
    {"WriteBeforeTheStart",
     [] {
         SpeedStreamWriter w = OnePair(Start{}, kRepeat, kLiteral, 'a');
         w.Bit(1);
         return Padded(w, 1);
     },
     Outcome::Invalid, {}},
    {"MatchSourceBeyondTheOutput",
     [] {
         SpeedStreamWriter w = MatchStream(1, 0, 0, {'a'});
         w.Bits(1, 5);  // offset 1: distance 2, one byte produced
         return Padded(w, 10);
     },
     Outcome::Invalid, {}},
    {"MatchLongerThanTheRoomLeft",
     [] {
         SpeedStreamWriter w = MatchStream(1, 0, 0, {'a'});
         w.Bits(0, 5);
         return Padded(w, 3);
     },
     Outcome::Invalid, {}},
    {"NothingToProduce",
     [] {
         SpeedStreamWriter w = OnePair(Start{}, kRepeat, kLiteral, 'a');
         return Padded(w, 0);
     },
     Outcome::Invalid, {}},
    {"InnerNodeWithoutItsPair",
     [] {
         SpeedStreamWriter w;
         WriteStart(w, Start{});  // m = 0, but the description has an inner node
         Inner(w);
         ByteLeaf(w, kLiteral);
         return Padded(w, 4);
     },
     Outcome::Invalid, {}},
    // A stream used up before the output's front is written has lost bytes:
    // the unwritten front is not handed out as zeros.
    {"StreamUsedUpBeforeTheFront",
     [] {
         SpeedStreamWriter w = OnePair(Start{}, kLiteral, kNothing, 'a');
         w.Bits(0b1, 1);
         w.Take('b');
         Finish(w, 0, 1);
         return w.File(5);
     },
     Outcome::EndOfData, {}},
    // Tokens that write nothing, up to the stream's start, under a large
    // stated size.
    {"OnlyTokensThatWriteNothing",
     [] {
         SpeedStreamWriter w = OnePair(Start{}, kNothing, kNothing, 'a');
         Finish(w, 0, 1);
         return w.File(40000);
     },
     Outcome::EndOfData, {}},
    // A literal token whose byte lies below the start of the stream.
    {"LiteralByteMissing",
     [] {
         SpeedStreamWriter w = OnePair(Start{}, kLiteral, kNothing, 'a');
         while (w.slots.size() < 16 || w.bitsLeft() != 0)
             w.Bit(0);
         w.Bit(1);  // a token in a byte of its own; its literal is missing
         return w.File(4);
     },
     Outcome::EndOfData, {}},
};

class SpeedPackerStream : public testing::TestWithParam<HandCase> {};

TEST_P(SpeedPackerStream, UnpacksToTheExpectedBytes)
{
    const HandCase& c = GetParam();
    const auto file = c.build();
    const auto result = harness::DepackFile(file);
    ASSERT_EQ(result.outcome, c.outcome);
    if (c.outcome == Outcome::Ok) {
        EXPECT_EQ(result.data, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeedPackerStream, testing::ValuesIn(kHandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedPacker, PicturePassRegroupsNibblesIntoPlanes)
{
    // Unpacked without the pass, then the same stream with F bit 7 set.
    const std::vector<uint8_t> pixels = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x12, 0x34,
                                         0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 1,    2,    3};
    SpeedOptions o;
    o.literalsOnly = true;
    auto file = greedy::PackSpeedPacker(pixels, o).file;
    ASSERT_EQ(harness::DepackFile(file).data, pixels);
    // F is the second byte taken, just below x at the end of the stream.
    file[file.size() - 18] |= 0x80;
    // Group 1 has the nibble 8 everywhere: plane word 0 (bit 3 of each) is
    // all ones. Group 2 has the nibbles 1 to 15 and 0. The 3 bytes behind the
    // last whole group stay as they are.
    const std::vector<uint8_t> planes = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFE,
                                         0x1E, 0x1E, 0x66, 0x66, 0xAA, 0xAA, 1,    2,    3};
    EXPECT_EQ(harness::DepackFile(file).data, planes);
}

TEST(SpeedPacker, RecognisedFileFailsWithItsName)
{
    SpeedOptions o;
    auto packed = greedy::PackSpeedPacker(testpack::MixedData(2, 2000, 1000, 50), o);
    // One byte fewer announced than the stream produces: a token writes
    // before the start of the output.
    auto in = harness::CutOut(packed.file);
    std::vector<uint8_t> file = packed.file;
    const uint32_t n = in.n - 1;
    file[12] = uint8_t(n >> 24), file[13] = uint8_t(n >> 16), file[14] = uint8_t(n >> 8), file[15] = uint8_t(n);
    EXPECT_EQ(harness::DepackFile(file).outcome, Outcome::Invalid);
    const auto loaded = harness::LoadThroughFile(file);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error, "Invalid SpeedPacker V3 compression");
}

TEST(SpeedPacker, DamagedStreamsFailCleanly)
{
    SpeedOptions o;
    o.x = 5;
    const auto data = testpack::MixedData(6, 6000, 16000, 400);
    const auto packed = greedy::PackSpeedPacker(data, o);
    const auto& file = packed.file;
    // Cut from the stream's start (the bytes read last), keeping the 16 bytes
    // stored at the end.
    for (size_t cut = 1; cut + 32 < file.size(); cut += 41) {
        std::vector<uint8_t> shorter(file.begin(), file.begin() + 16);
        shorter.insert(shorter.end(), file.begin() + 16 + ptrdiff_t(cut), file.end());
        const auto r = harness::DepackData(Packer::SpeedPacker, shorter, uint32_t(data.size()));
        EXPECT_TRUE(r.outcome != Outcome::Ok || r.data != data) << cut;
    }
    harness::DepackWithBitFlips(harness::CutOut(file), 16, file.size(), 3);
}

}  // namespace
