// CrackArt pictures: detection, the escape codes and their strided order,
// reading in all resolutions, and files that end too early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/AtariFixture.h"
#include "formats/ClassFixture.h"
#include "formats/ImgCA1.h"
#include "formats/ClassProviders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::AppendU16;

// Plain data in these streams has to avoid this value, since a single 0xCD starts a code; it must
// be doubled to stand for itself.
constexpr uint8_t kEsc = 0xCD;
constexpr uint8_t kFill = 0x11;

// Builds a compressed screen: the escape byte, the fill byte and the step word, four bytes in all,
// then the codes exactly as given. No end code is added, so callers append escape, 2, 0 themselves
// or leave it out on purpose.
Bytes Stream(uint16_t step, const Bytes& codes, uint8_t escape = kEsc, uint8_t fill = kFill)
{
    Bytes s = {escape, fill};
    AppendU16(s, step);
    s.insert(s.end(), codes.begin(), codes.end());
    return s;
}

// The palette's length depends on the resolution: 16 words for 0, 4 for 1 and none for 2, so the
// screen starts at byte 36, 12 or 4. A compressed screen has to come from Stream, an uncompressed
// one is the bare screen bytes.
Bytes CaFile(uint8_t compressed, uint8_t resolution, const Bytes& screen)
{
    Bytes f = {'C', 'A', compressed, resolution};
    atarifixture::AppendDistinctPalette(f, resolution == 0 ? 16 : resolution == 1 ? 4 : 0);
    f.insert(f.end(), screen.begin(), screen.end());
    return f;
}

struct ValueRun {
    uint8_t value;
    uint32_t count;
};

struct CodeCase {
    const char* name;
    Bytes codes;
    std::vector<ValueRun> runs;  // from offset 0 with step 1; the rest keeps the fill byte
};

// Stored counts are one less than the run: 4 gives 5 bytes, 0x0100 gives 257. A second byte of 3
// or more is itself the count, so escape, 3, 0x44 gives four bytes. In the last two cases 0xFFFF
// asks for 65536 bytes and is cut to 32000, while 0x7CFE gives 31999, one plain 9 fills the screen
// and the second 9 is left over.
const CodeCase kCodeCases[] = {
    {"PlainBytes", {1, 2, 3, kEsc, 2, 0}, {{1, 1}, {2, 1}, {3, 1}}},
    {"EscapeTwiceIsTheEscapeByte", {kEsc, kEsc, 7, kEsc, 2, 0}, {{kEsc, 1}, {7, 1}}},
    {"ByteCount", {kEsc, 0, 4, 0x55, kEsc, 2, 0}, {{0x55, 5}}},
    {"WordCount", {kEsc, 1, 0x01, 0x00, 0x66, kEsc, 2, 0}, {{0x66, 257}}},
    {"FillRun", {9, kEsc, 2, 0x01, 0x00, 8, kEsc, 2, 0}, {{9, 1}, {kFill, 257}, {8, 1}}},
    {"ShortRun", {kEsc, 3, 0x44, kEsc, 0xFF, 0x45, kEsc, 2, 0}, {{0x44, 4}, {0x45, 256}}},
    // The end code is escape, 2, 0: a fill run can never be shorter than 257.
    {"EndCodeStopsEarly", {5, kEsc, 2, 0x00, 0x07, 6}, {{5, 1}}},
    {"RunsAreCutAtTheEndOfTheScreen", {kEsc, 1, 0xFF, 0xFF, 0x22, 0x23}, {{0x22, 32000}}},
    {"ScreenFullWithoutEndCode", {kEsc, 1, 0x7C, 0xFE, 0x22, 9, 9}, {{0x22, 31999}, {9, 1}}},
};

class CrackArtCodes : public testing::TestWithParam<CodeCase> {};

TEST_P(CrackArtCodes, WriteTheirRuns)
{
    // Starting from the fill byte covers whatever the runs don't reach. The runs are laid end to
    // end, which matches the decoder's order only because the step is 1.
    Bytes expected(32000, kFill);
    uint32_t at = 0;
    for (const ValueRun& run : GetParam().runs)
        for (uint32_t i = 0; i < run.count; ++i)
            expected[at++] = run.value;
    const Bytes stream = Stream(1, GetParam().codes);
    // 0xEE is neither the fill nor a value in the cases, so a byte the decoder leaves untouched
    // shows up as a difference.
    Bytes screen(32000, 0xEE);
    ASSERT_TRUE(DecodeCrackArtScreen(stream.data(), uint32_t(stream.size()), screen.data()));
    EXPECT_EQ(screen, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrackArtCodes, testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The three codes have no end code and can't fill the screen, so success here means that they
// don't count as running out: step 0 makes the whole screen the fill byte.
TEST(CrackArtStream, StepZeroLeavesTheFill)
{
    const Bytes stream = Stream(0, {1, 2, 3});
    Bytes screen(32000, 0xEE);
    ASSERT_TRUE(DecodeCrackArtScreen(stream.data(), uint32_t(stream.size()), screen.data()));
    EXPECT_EQ(screen, Bytes(32000, kFill));
}

// With step 160 the bytes follow one column down all 200 lines before the next.
TEST(CrackArtStream, StridedOrderFollowsColumns)
{
    Bytes codes;
    for (uint32_t i = 0; i < 201; ++i)
        codes.push_back(uint8_t(i == 200 ? 0xAA : i));  // never the escape byte
    // 201 bytes are far from filling the screen, so the stream needs its end code to be accepted.
    codes.insert(codes.end(), {kEsc, 2, 0});
    const Bytes stream = Stream(160, codes);
    Bytes screen(32000, 0xEE);
    ASSERT_TRUE(DecodeCrackArtScreen(stream.data(), uint32_t(stream.size()), screen.data()));
    Bytes expected(32000, kFill);
    for (uint32_t i = 0; i < 200; ++i)
        expected[160 * i] = uint8_t(i);
    // Byte 199 goes to 160 * 199 = 31840; the next place would be 32000, past the end, so byte 200
    // starts the second column at offset 1.
    expected[1] = 0xAA;
    EXPECT_EQ(screen, expected);
}

// A step of 40000 leaves the screen after each byte, so the following one starts the next column:
// 1, 2, 3 land at offsets 0, 1, 2.
TEST(CrackArtStream, StepBeyondTheScreenWritesOneByteAColumn)
{
    const Bytes stream = Stream(40000, {1, 2, 3, kEsc, 2, 0});
    Bytes screen(32000, 0xEE);
    ASSERT_TRUE(DecodeCrackArtScreen(stream.data(), uint32_t(stream.size()), screen.data()));
    EXPECT_EQ(Bytes(screen.begin(), screen.begin() + 4), (Bytes{1, 2, 3, kFill}));
}

// Each stream stops before the screen is full and without a complete end code: between codes,
// after a lone escape, or inside a code that still lacks part of its count or its value. Escape,
// 2, 1 has only the high half of a fill count.
TEST(CrackArtStream, RunningOutIsRefused)
{
    for (const Bytes& codes : {Bytes{}, Bytes{1, 2}, Bytes{kEsc}, Bytes{kEsc, 0, 4}, Bytes{kEsc, 1, 0, 4},
                               Bytes{kEsc, 2}, Bytes{kEsc, 2, 1}, Bytes{kEsc, 9}}) {
        const Bytes stream = Stream(1, codes);
        Bytes screen(32000);
        EXPECT_FALSE(DecodeCrackArtScreen(stream.data(), uint32_t(stream.size()), screen.data()))
            << codes.size() << " code bytes";
    }
    // Three bytes hold the escape, the fill and only half of the step word.
    Bytes screen(32000);
    EXPECT_FALSE(DecodeCrackArtScreen(Bytes{kEsc, kFill, 0}.data(), 3, screen.data())) << "no step";
}

TEST(DetectCA1, Scores)
{
    // Step 0 needs no codes, which keeps this valid file at 40 bytes: 36 up to the end of the
    // palette and 4 of stream header.
    const Bytes f = CaFile(1, 0, Stream(0, {}));
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, f, ".ca1"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, f, ".CA3"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, f, ".dat"), 4);
    // High resolution has no palette, so this file is just 10 bytes long and still gets the full
    // score.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, CaFile(1, 2, Stream(0, {0, 0})), ".ca3"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, f, ".ca1", 200000), 0) << "only part of the file at hand";

    Bytes signature = f;
    signature[1] = 'B';
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, signature, ".ca1"), 0);
    Bytes compressed = f;
    compressed[2] = 2;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, compressed, ".ca1"), 0);
    Bytes resolution = f;
    resolution[3] = 3;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, resolution, ".ca1"), 0);
    Bytes palette = f;
    // Offset 34 is the first byte of the sixteenth and last palette word, so detection has to look
    // at the palette through to its end.
    palette[4 + 2 * 15] = 0x10;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, palette, ".ca1"), 0);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, Bytes(f.begin(), f.begin() + 35), ".ca1"), 0)
        << "shorter than its palette";
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCA1, Bytes(f.begin(), f.begin() + 9), ".ca1"), 0);
}

// Marks the first and last pixels and one between them, so that a shifted or cut screen shows. The
// rest stays 0, which gives the long zero runs that the compressed test packs.
atarifixture::Chunky SomeLowPixels()
{
    atarifixture::Chunky c(320, 200);
    c.at(0, 0) = 15;
    c.at(31, 7) = 10;
    c.at(319, 199) = 4;
    return c;
}

TEST(ReadCA1, UncompressedScreen)
{
    const atarifixture::Chunky c = SomeLowPixels();
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(CaFile(0, 0, atarifixture::ScreenMemory(c, 4)), "x.ca1", picture).status,
              OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "CA1");
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown(atarifixture::DistinctColour));
}

TEST(ReadCA1, CompressedScreen)
{
    // The screen in column order with step 8: runs of zeros as counted runs,
    // other bytes as plain codes.
    const atarifixture::Chunky c = SomeLowPixels();
    const Bytes screen = atarifixture::ScreenMemory(c, 4);
    Bytes ordered;
    // Column 0 takes bytes 0, 8, 16 and so on, 4000 in all, then column 1 starts at byte 1; this
    // is the order in which the decoder writes with step 8.
    for (uint32_t column = 0; column < 8; ++column)
        for (uint32_t at = column; at < 32000; at += 8)
            ordered.push_back(screen[at]);
    Bytes codes;
    for (size_t i = 0; i < ordered.size();) {
        size_t run = 0;
        while (i + run < ordered.size() && ordered[i + run] == 0 && run < 65536)
            ++run;
        if (run >= 4) {
            // The word holds the run less one, high byte first: 4000 zeros are stored as 0x0F9F.
            codes.insert(codes.end(), {kEsc, 1, uint8_t((run - 1) >> 8), uint8_t(run - 1), 0});
            i += run;
        } else {
            // Zero runs under 4 go out byte by byte too. Nothing is doubled here, which works only
            // while no screen byte equals the escape byte; each marked pixel sets a single bit in
            // its bytes.
            codes.push_back(ordered[i++]);
        }
    }
    OpenedPicture picture;
    // The codes cover the entire screen, so no end code is needed. Filling with 0xFF instead of 0
    // makes any place the codes miss visible.
    ASSERT_EQ(classfixture::Open(CaFile(1, 0, Stream(8, codes, kEsc, 0xFF)), "x.ca1", picture).status,
              OpenStatus::Ok);
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown(atarifixture::DistinctColour));
}

// Resolution 2 has one plane and no palette in the file, so the colours are fixed: a set bit is
// black and a clear one white.
TEST(ReadCA1, HighResolutionIsBlackOnWhite)
{
    atarifixture::Chunky c(640, 400);
    c.at(0, 0) = 1;
    c.at(639, 399) = 1;
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(CaFile(0, 2, atarifixture::ScreenMemory(c, 1)), "x.ca3", picture).status,
              OpenStatus::Ok);
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown([](uint8_t i) {
        return i ? std::vector<uint8_t>{0, 0, 0} : std::vector<uint8_t>{255, 255, 255};
    }));
}

TEST(ReadCA1, FailureTexts)
{
    // Resolution 1 puts the screen at byte 12, so this file is valid at 32012 bytes; the later
    // cases each spoil a copy of it or build a new one.
    const Bytes uncompressed = CaFile(0, 1, Bytes(32000, 0));
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoCA1, Bytes(uncompressed.begin(), uncompressed.end() - 1), "x.ca2"),
              "Not a valid CA1 file")
        << "uncompressed screen one byte short";
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoCA1, CaFile(1, 1, Stream(1, Bytes(100, 1))), "x.ca2"),
              "Not a valid CA1 file")
        << "codes run out";
    Bytes badPalette = uncompressed;
    badPalette[4] = 0xF0;
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoCA1, badPalette, "x.ca2"), "Not a valid CA1 file");
    // The size limits have their own texts: 15 bytes are too few and 32769 too many, whatever the
    // content.
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoCA1, Bytes(15, 'C'), "x.ca2"), "File too small for type CA1");
    Bytes tooLarge = uncompressed;
    tooLarge.resize(32769, 0);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoCA1, tooLarge, "x.ca2"), "File too large for type CA1");
}

}  // namespace
