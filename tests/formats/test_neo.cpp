// NEOchrome pictures: the evidence score, the byte-swapped resolution word,
// the colour range and the failure texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/AtariFixture.h"
#include "formats/ClassFixture.h"
#include "formats/ImgNEO.h"
#include "formats/ClassProviders.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the word high byte first, so 0x0200 puts 2 at `at` and 0 after it. Neither index is
// checked and the vector does not grow: both bytes must already lie inside f.
void PutWord(Bytes& f, size_t at, uint16_t w)
{
    f[at] = uint8_t(w >> 8);
    f[at + 1] = uint8_t(w);
}
// Copies the characters without the closing zero, so a 12-character name at 36 ends at byte 47,
// just before the animation bytes from 48 on. The text must fit into the existing bytes.
void PutText(Bytes& f, size_t at, const char* text) { std::memcpy(f.data() + at, text, std::strlen(text)); }

// A 32128-byte file with an all-zero header (resolution low) and screen.
Bytes NeoFile() { return Bytes(32128, 0); }

struct ScoreCase {
    const char* name;
    void (*edit)(Bytes&);
    const char* extension;
    int32_t score;
};

const ScoreCase kScoreCases[] = {
    // An all-zero header has 4 points from its offsets and size fields.
    {"ZeroHeaderOwnExtension", [](Bytes&) {}, ".neo", 3},
    {"ZeroHeaderForeignExtension", [](Bytes&) {}, ".dat", 2},
    {"UnnamedFileName", [](Bytes& f) { PutText(f, 36, "        .   "); }, ".neo", 4},
    {"UnnamedAndWidth320", [](Bytes& f) {
         // Eight blanks, a dot and three blanks: the name field as it looks when no name was
         // filled in. It lifts the score from 3 to 4, and together with width 320 to 1000.
         PutText(f, 36, "        .   ");
         PutWord(f, 58, 320);
     }, ".NEO", 1000},
    {"NeoNameAndSignature",
     [](Bytes& f) {
         // The mixed case of the extension inside the name must not matter. The signature goes to
         // bytes 124 to 127, directly before the screen, and both together outweigh the foreign
         // extension.
         PutText(f, 36, "PICTURE .nEo");
         PutText(f, 124, "NEO!");
     },
     ".dat", 1000},
    {"OtherNameAndFullSize",
     [](Bytes& f) {
         PutText(f, 36, "PICTURE .PI1");
         PutWord(f, 58, 320);
         PutWord(f, 60, 200);
     },
     ".dat", 3},
    {"NoEvidenceAtAll",
     [](Bytes& f) {
         // These four words are zero in the plain header and earn its points there. With values
         // that fit nothing and a foreign extension, the score drops to 0.
         PutWord(f, 54, 1);
         PutWord(f, 56, 1);
         PutWord(f, 58, 5);
         PutWord(f, 60, 5);
     },
     ".dat", 0},
    {"OneOffsetOnly",
     [](Bytes& f) {
         // Differs from the case before in word 54, which stays zero here, so the one point comes
         // from that word alone.
         PutWord(f, 56, 1);
         PutWord(f, 58, 5);
         PutWord(f, 60, 5);
     },
     ".dat", 1},
    {"FlagWordSet", [](Bytes& f) { PutWord(f, 0, 1); }, ".neo", 0},
    {"ResolutionThree", [](Bytes& f) { PutWord(f, 2, 3); }, ".neo", 0},
    {"ByteSwappedMedium", [](Bytes& f) { PutWord(f, 2, 0x0100); }, ".neo", 3},
    {"ByteSwappedHigh", [](Bytes& f) { PutWord(f, 2, 0x0200); }, ".neo", 3},
    {"ByteSwappedThree", [](Bytes& f) { PutWord(f, 2, 0x0300); }, ".neo", 0},
    {"OneByteLong", [](Bytes& f) { f.push_back(0); }, ".neo", 0},
    {"OneByteShort", [](Bytes& f) { f.pop_back(); }, ".neo", 0},
};

class NEOScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(NEOScore, AddsUpTheEvidence)
{
    Bytes f = NeoFile();
    GetParam().edit(f);
    // Kept to show that scoring leaves the caller's bytes as they were, also in the cases with a
    // byte-swapped resolution.
    const Bytes before = f;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoNEO, f, GetParam().extension), GetParam().score);
    EXPECT_EQ(f, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, NEOScore, testing::ValuesIn(kScoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DetectNEO, RepairsTheByteSwappedResolutionOnlyWhenAsked)
{
    Bytes f = NeoFile();
    PutWord(f, 2, 0x0200);
    // The call that must not repair comes first: the later one with true changes the buffer, and
    // the swapped word would then be gone. Both calls give the same score.
    EXPECT_EQ(DetectNEO(f.data(), uint32_t(f.size()), uint32_t(f.size()), ".neo", nullptr, false), 3);
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(f[3], 0);
    EXPECT_EQ(DetectNEO(f.data(), uint32_t(f.size()), uint32_t(f.size()), ".neo", nullptr, true), 3);
    EXPECT_EQ(f[2], 0);
    EXPECT_EQ(f[3], 2);
}

TEST(ReadNEO, ShowsTheScreenWithItsPalette)
{
    atarifixture::Chunky c(320, 200);
    c.at(0, 0) = 15;
    c.at(100, 50) = 9;
    c.at(319, 199) = 3;
    Bytes f;
    // Two zero words, flag and resolution (low), so that the palette starts at byte 4. The second
    // resize fills the header up to 128, where the screen begins.
    f.resize(4, 0);
    atarifixture::AppendDistinctPalette(f);
    f.resize(128, 0);
    const Bytes screen = atarifixture::ScreenMemory(c, 4);
    f.insert(f.end(), screen.begin(), screen.end());
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(f, "x.neo", picture).status, OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "NEO");
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown(atarifixture::DistinctColour));
}

TEST(ReadNEO, ByteSwappedResolutionIsReadAsMedium)
{
    atarifixture::Chunky c(640, 200);
    c.at(0, 0) = 3;
    c.at(639, 199) = 1;
    Bytes f = NeoFile();
    PutWord(f, 2, 0x0100);
    // Two planes give the indexes 0 to 3, so four palette words are enough.
    for (uint32_t i = 0; i < 4; ++i)
        PutWord(f, 4 + 2 * i, atarifixture::DistinctWord(i));
    const Bytes screen = atarifixture::ScreenMemory(c, 2);
    std::copy(screen.begin(), screen.end(), f.begin() + 128);
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(f, "x.neo", picture).status, OpenStatus::Ok);
    EXPECT_EQ(picture.desc.resolutionType, 1);
    EXPECT_EQ(testsupport::DescToRgb(picture.desc), c.Shown(atarifixture::DistinctColour, 2));
}

struct RangeCase {
    const char* name;
    uint8_t flags48, limits, control50;
    // Signed, because the sign gives the direction. The cast to uint8_t keeps the bit pattern: -5
    // is stored as 0xFB.
    int8_t speed;
    // The expected values follow (100 * |speed| - 97) / 6 in whole numbers: speed 5 gives 403 / 6
    // = 67, speed -128 gives 12703 / 6 = 2117.
    uint32_t periodMs;
    // 0 means that no range is expected, and the test then leaves direction, limits and step count
    // unchecked.
    int8_t direction;
};

const RangeCase kRangeCases[] = {
    {"Forward", 0x80, 0x2A, 0x80, 5, 67, 1},
    {"Backward", 0x80, 0x2A, 0x80, -5, 67, -1},
    {"SlowestBackward", 0xFF, 0x0F, 0x81, -128, 2117, -1},
    // (100 - 97) / 6 is 0: such a range ends the list at once.
    {"SpeedOneHasNoPeriod", 0x80, 0x2A, 0x80, 1, 0, 1},
    // A speed of 0 is no cycling, not a period of many days.
    {"SpeedZeroIsNoCycling", 0x80, 0x2A, 0x80, 0, 0, -1},
    {"FlagByteClear", 0x7F, 0x2A, 0x80, 5, 0, 0},
    {"ControlByteClear", 0x80, 0x2A, 0x7F, 5, 0, 0},
};

class NEORange : public testing::TestWithParam<RangeCase> {};

TEST_P(NEORange, ComesFromTheAnimationBytes)
{
    const RangeCase& c = GetParam();
    Bytes f = NeoFile();
    f[48] = c.flags48;
    f[49] = c.limits;
    f[50] = c.control50;
    f[51] = uint8_t(c.speed);
    PutWord(f, 52, 9);
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(f, "x.neo", picture).status, OpenStatus::Ok);
    const ColourRange& range = picture.paletteState.ranges[0];
    EXPECT_EQ(range.periodMs, c.periodMs);
    EXPECT_EQ(picture.animated(), c.periodMs != 0);
    if (c.direction) {
        EXPECT_EQ(range.direction, c.direction);
        // The limits byte holds the low colour in its upper half and the high colour in its lower
        // half: 0x2A is the range 2 to 10.
        EXPECT_EQ(range.low, c.limits >> 4);
        EXPECT_EQ(range.high, c.limits & 15);
        EXPECT_EQ(picture.paletteState.animationSteps, 9);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NEORange, testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadNEO, FailureTexts)
{
    Bytes flagged = NeoFile();
    PutWord(flagged, 0, 1);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoNEO, flagged, "x.neo"), "Not a valid NEO file");
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoNEO, Bytes(32127, 0), "x.neo"), "File too small for type NEO");
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoNEO, Bytes(32129, 0), "x.neo"), "File too large for type NEO");
    // The same header as in the score case without evidence. A score of 0 must also make the
    // reader refuse the file, although its size is right.
    Bytes noEvidence = NeoFile();
    PutWord(noEvidence, 54, 1);
    PutWord(noEvidence, 56, 1);
    PutWord(noEvidence, 58, 5);
    PutWord(noEvidence, 60, 5);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoNEO, noEvidence, "x.dat"), "Not a valid NEO file");
}

}  // namespace
