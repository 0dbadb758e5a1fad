// Quantum Paint pictures in their four colour modes (palette records that
// take over at given lines, line palettes, averaged banks; plain and
// PackBits-coded) and Percy's Interlaced pictures (two blended screens).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "formats/AtariFixture.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using namespace classfixture;
using testsupport::DescToRgb;
using testsupport::RgbImage;
using Bytes = std::vector<uint8_t>;

// The slot of colour c at column x among a line's 32 colours: the second 16
// take over colour by colour further right.
uint32_t QuantumSlot(uint32_t x, uint32_t c)
{
    // Colour c keeps its first entry left of from[c] and takes entry c + 16 from that column on:
    // colour 2 is slot 2 at x = 95 and slot 18 at x = 96. The table rises, so at x = 100 colours 0
    // to 3 have switched and 4 to 15 have not. c must be below 16, as it indexes the table
    // unchecked.
    static const uint32_t from[16] = {76, 80, 96, 100, 116, 120, 136, 140, 168, 172, 188, 192, 208, 212, 228, 232};
    return x >= from[c] ? c + 16 : c;
}

uint8_t LowIndex(uint32_t x, uint32_t y) { return uint8_t((x / 3 + y) % 16); }
// Differs from LowIndex so that the two interlaced screens hold different pixels, and a reader
// that used one of them twice would show the wrong colours.
uint8_t OtherLowIndex(uint32_t x, uint32_t y) { return uint8_t((x * 5 + 3 * y) % 16); }
uint8_t MediumIndex(uint32_t x, uint32_t y) { return uint8_t((x / 7 + y) % 4); }

// ---- Quantum Paint ----

constexpr uint8_t kModeCodes[4] = {0x00, 0x01, 0x80, 0x81};
// Header, palette area and screen: 128 + 8 * 48 + 32000 = 32512 for the modes with records, 128 +
// 12800 + 32000 = 44928 with one bank of line palettes, 128 + 25600 + 32000 = 57728 with two.
constexpr size_t kModeSizes[4] = {32512, 32512, 44928, 57728};

// Colour k of palette record r: green tells the record, red and blue the colour.
uint16_t RecordWord(uint32_t r, uint32_t k) { return uint16_t((k & 7) << 8 | r << 4 | k >> 3); }
// Colour k of line y in bank b.
uint16_t LineWord(uint32_t b, uint32_t y, uint32_t k)
{
    return uint16_t((k & 7) << 8 | ((y + b) & 7) << 4 | ((k >> 3) + b));
}

struct RecordSetting {
    // Counted in the 200 stored lines, also in medium resolution, where the shown picture has
    // twice as many.
    uint16_t firstLine;
    uint16_t inUse;
};

// Byte 3 holds the mode, and the word 0x8001 at byte 4 marks packed data. The bytes from 38 to 127
// must stay zero, as the score cases show that a set one rules the file out.
Bytes QuantumHeader(uint32_t mode, bool compressed)
{
    Bytes f(128, 0);
    f[3] = kModeCodes[mode];
    if (compressed)
        PutU16be(&f[4], 0x8001);
    // Filled with a value other than zero, so that a reader which wrongly wants these 32 bytes
    // clear fails the tests.
    for (uint32_t at = 6; at < 38; ++at)
        f[at] = 0xA5;  // not used
    return f;
}

// The palette area: eight records (record 0's own line and in-use word do not
// matter), or one or two banks of line palettes.
Bytes PaletteArea(uint32_t mode, const std::vector<RecordSetting>& later)
{
    Bytes area;
    if (mode < 2) {
        for (uint32_t r = 0; r < 8; ++r) {
            for (uint32_t k = 0; k < 16; ++k)
                testsupport::AppendU16(area, RecordWord(r, k));
            const RecordSetting s = r == 0 ? RecordSetting{77, 0} : r <= later.size() ? later[r - 1] : RecordSetting{};
            testsupport::AppendU16(area, s.firstLine);
            testsupport::AppendU16(area, s.inUse);
            area.resize(area.size() + 12, 0x5A);
        }
        return area;
    }
    // Mode 2 writes one bank and mode 3 two. A bank is 200 lines of 32 words, 12800 bytes.
    for (uint32_t b = 0; b < mode - 1; ++b)
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t k = 0; k < 32; ++k)
                testsupport::AppendU16(area, LineWord(b, y, k));
    return area;
}

Bytes QuantumScreen(uint32_t mode)
{
    // 640 pixels in two planes and 320 in four both make 160 bytes a line, so the screen is 32000
    // bytes in either case.
    return mode == 1 ? ScreenMemory(640, 200, 2, MediumIndex) : ScreenMemory(320, 200, 4, LowIndex);
}

Bytes QuantumFile(uint32_t mode, const std::vector<RecordSetting>& later = {})
{
    // `later` has an effect in modes 0 and 1 alone, since the other modes have no records.
    Bytes f = QuantumHeader(mode, false);
    const Bytes area = PaletteArea(mode, later), screen = QuantumScreen(mode);
    f.insert(f.end(), area.begin(), area.end());
    f.insert(f.end(), screen.begin(), screen.end());
    return f;
}

// The screen as four streams of words, stream p holding plane word p of each
// group, each running down the 200 lines of one 16-pixel column after another.
Bytes ColumnOrder(const Bytes& screen)
{
    Bytes out;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t column = 0; column < 20; ++column)
            for (uint32_t line = 0; line < 200; ++line) {
                const size_t at = size_t(line) * 160 + column * 8 + p * 2;
                out.push_back(screen[at]);
                out.push_back(screen[at + 1]);
            }
    return out;
}

Bytes CompressedQuantumFile(uint32_t mode, const std::vector<RecordSetting>& later = {})
{
    Bytes f = QuantumHeader(mode, true);
    // Palette area and reordered screen are joined before packing and form one PackBits stream;
    // the 128 header bytes stay unpacked in front of it.
    Bytes unpacked = PaletteArea(mode, later);
    const Bytes columns = ColumnOrder(QuantumScreen(mode));
    unpacked.insert(unpacked.end(), columns.begin(), columns.end());
    const Bytes packed = PackBits(unpacked);
    f.insert(f.end(), packed.begin(), packed.end());
    return f;
}

// What a picture of `mode` shows, the records switching at the given lines.
std::function<Rgb(uint32_t, uint32_t)> QuantumExpected(uint32_t mode,
                                                       const std::vector<std::pair<uint32_t, uint32_t>>& switches)
{
    // Captures by value, because the returned function is used after the parameters are gone.
    return [mode, switches](uint32_t x, uint32_t y) {
        if (mode == 2)
            return StColour(LineWord(0, y, QuantumSlot(x, LowIndex(x, y))));
        if (mode == 3) {
            // One slot serves both banks: the pixel index comes from a single screen, and just the
            // colours of the two banks are blended.
            const uint32_t k = QuantumSlot(x, LowIndex(x, y));
            return Blend(StColour(LineWord(0, y, k)), StColour(LineWord(1, y, k)));
        }
        uint32_t record = 0;
        for (const auto& [line, r] : switches)
            if (y >= line)
                record = r;
        // In mode 1 a stored line is shown twice, so the pixel index comes from y / 2, while the
        // switch lines are already display lines.
        return StColour(RecordWord(record, mode == 1 ? MediumIndex(x, y / 2) : LowIndex(x, y)));
    };
}

struct ModeCase {
    const char* name;
    uint32_t mode;
    bool compressed;
    uint32_t width, height;
    const char* description;
};

class PBXModes : public testing::TestWithParam<ModeCase> {};

TEST_P(PBXModes, DecodesEveryPixel)
{
    const ModeCase& c = GetParam();
    const std::vector<RecordSetting> later = {{50, 1}};
    const Bytes f = c.compressed ? CompressedQuantumFile(c.mode, later) : QuantumFile(c.mode, later);
    OpenedPicture picture;
    const OpenResult result = Open(f, "picture.pbx", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "PBX");
    ASSERT_NE(picture.classDescription, nullptr);
    EXPECT_STREQ(picture.classDescription, c.description);
    // The palette words of the test files have no bit above 7 in any colour nibble, so nothing
    // calls for 12 bits.
    EXPECT_EQ(picture.paletteBits, 9);
    EXPECT_EQ(picture.desc.resolutionType, c.mode == 1 ? 1 : 0);
    ExpectPicture(DescToRgb(picture.desc), c.width, c.height,
                  QuantumExpected(c.mode, {{c.mode == 1 ? 100 : 50, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Modes, PBXModes,
                         testing::Values(ModeCase{"Colours128", 0, false, 320, 200, "128 colour mode"},
                                         ModeCase{"Colours32", 1, false, 640, 400, "32 colour mode"},
                                         ModeCase{"Colours512", 2, false, 320, 200, "512 colour mode"},
                                         ModeCase{"Colours4096", 3, false, 320, 200, "4096 colour mode"},
                                         ModeCase{"Colours128Packed", 0, true, 320, 200, "128 colour mode"},
                                         ModeCase{"Colours32Packed", 1, true, 640, 400, "32 colour mode"},
                                         ModeCase{"Colours512Packed", 2, true, 320, 200, "512 colour mode"},
                                         ModeCase{"Colours4096Packed", 3, true, 320, 200, "4096 colour mode"}),
                         [](const auto& info) { return info.param.name; });

struct RecordCase {
    const char* name;
    uint32_t mode;
    std::vector<RecordSetting> later;                      // records 1 to 7
    std::vector<std::pair<uint32_t, uint32_t>> switches;  // display line, record shown from there
};

class PBXRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(PBXRecords, EachLineShowsTheRecordInForce)
{
    // `later` goes into the file and `switches` says what must be seen; the two differ where a
    // record is dropped or its line is doubled.
    const RecordCase& c = GetParam();
    OpenedPicture picture;
    ASSERT_EQ(Open(QuantumFile(c.mode, c.later), "records.pbx", picture).status, OpenStatus::Ok);
    ExpectPicture(DescToRgb(picture.desc), c.mode == 1 ? 640 : 320, c.mode == 1 ? 400 : 200,
                  QuantumExpected(c.mode, c.switches));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PBXRecords,
    testing::Values(
        // 40 does not follow 50: record 2 is dropped and record 3 takes its place.
        RecordCase{"LaterRecordsMustStartLower", 0, {{50, 1}, {40, 1}, {100, 1}}, {{50, 1}, {100, 3}}},
        RecordCase{"UnusedRecordsAreSkipped", 0, {{50, 0}, {60, 1}}, {{60, 2}}},
        RecordCase{"FirstLineZeroNeverTakesOver", 0, {{0, 1}, {10, 1}}, {{10, 2}}},
        RecordCase{"EqualLinesKeepTheFirst", 0, {{30, 1}, {30, 1}, {31, 1}}, {{30, 1}, {31, 3}}},
        RecordCase{"AllSeven", 0, {{10, 1}, {20, 1}, {30, 1}, {40, 1}, {50, 1}, {60, 1}, {199, 1}},
                   {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}, {60, 6}, {199, 7}}},
        RecordCase{"BelowThePicture", 0, {{200, 1}}, {}},
        RecordCase{"MediumLinesAreDoubled", 1, {{60, 1}}, {{120, 1}}},
        RecordCase{"MediumBelowThePicture", 1, {{200, 1}}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(PBX, LinePalettesSwitchHalvesAtTheirColumns)
{
    // Colour 0 switches to the second half at column 76, colour 15 at 232.
    EXPECT_EQ(QuantumSlot(75, 0), 0u);
    // The switch column itself already belongs to the second half.
    EXPECT_EQ(QuantumSlot(76, 0), 16u);
    EXPECT_EQ(QuantumSlot(231, 15), 15u);
    EXPECT_EQ(QuantumSlot(232, 15), 31u);
    Bytes f = QuantumFile(2);
    std::fill(f.begin() + 128 + 12800, f.end(), 0);  // every pixel colour 0
    OpenedPicture picture;
    ASSERT_EQ(Open(f, "zero.pbx", picture).status, OpenStatus::Ok);
    const RgbImage shown = DescToRgb(picture.desc);
    EXPECT_EQ(Pixel(shown, 75, 9), StColour(LineWord(0, 9, 0)));
    EXPECT_EQ(Pixel(shown, 76, 9), StColour(LineWord(0, 9, 16)));
}

struct DepthCase {
    const char* name;
    uint32_t mode;
    // Byte offset in the unpacked file. 0x0888 sets the top bit of the three colour nibbles, which
    // an STE uses as the lowest bit of a colour.
    size_t at;  // palette word set to 0x0888
    uint8_t bits;
};

class PBXDepth : public testing::TestWithParam<DepthCase> {};

// The first palette with STE bits of its own makes the picture a 12-bit one.
TEST_P(PBXDepth, AnyPaletteCanMakeItSte)
{
    // No later records are given, so records 1 to 7 are not in use, yet their colours still count
    // for the depth.
    Bytes f = QuantumFile(GetParam().mode);
    PutU16be(&f[GetParam().at], 0x0888);
    OpenedPicture picture;
    ASSERT_EQ(Open(f, "ste.pbx", picture).status, OpenStatus::Ok);
    EXPECT_EQ(picture.paletteBits, GetParam().bits);
}

INSTANTIATE_TEST_SUITE_P(Cases, PBXDepth,
                         testing::Values(DepthCase{"UnusedLastRecord", 0, 128 + 7 * 48 + 2 * 3, 12},
                                         DepthCase{"ColourFifteenIsIgnored", 0, 128 + 7 * 48 + 2 * 15, 9},
                                         DepthCase{"MediumColourZero", 1, 128 + 5 * 48, 12},
                                         DepthCase{"MediumUsesFourWords", 1, 128 + 5 * 48 + 2 * 4, 9},
                                         DepthCase{"LastLineGroup", 3, 128 + 25600 - 32 + 2 * 5, 12}),
                         [](const auto& info) { return info.param.name; });

struct PbxScoreCase {
    const char* name;
    // A function rather than the bytes, so that a file is built when its test runs and not when
    // the cases are registered.
    std::function<Bytes()> file;
    const char* extension;
    // Passed apart from the bytes, so that a case can claim a larger file than the data at hand,
    // as with 32512 bytes of 40000.
    uint32_t fileSize;  // 0: the size of the bytes
    int32_t score;
};

class PBXScore : public testing::TestWithParam<PbxScoreCase> {};

TEST_P(PBXScore, FollowsHeaderSizeAndExtension)
{
    EXPECT_EQ(Score(GetImgClassInfoPBX, GetParam().file(), GetParam().extension, GetParam().fileSize),
              GetParam().score);
}

// Works on its own copy. `at` must lie inside the file, as it is not checked.
Bytes Changed(Bytes f, size_t at, uint8_t value)
{
    f[at] = value;
    return f;
}
// Cuts the file or fills it up with zero bytes, depending on n.
Bytes Resized(Bytes f, size_t n)
{
    f.resize(n, 0);
    return f;
}

// A plain file must have exactly the size of its mode, while a packed one may have 256 to 57984
// bytes. The packed file cut to 256 bytes still scores 1000: detection does not ask whether the
// data are complete, that is left to reading. Without its own extension a packed file gets 4
// instead of 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, PBXScore,
    testing::Values(
        PbxScoreCase{"PlainAnyExtension", [] { return QuantumFile(0); }, ".dat", 0, 1000},
        PbxScoreCase{"PlainEveryMode", [] { return QuantumFile(3); }, ".pbx", 0, 1000},
        PbxScoreCase{"PlainOneByteLonger", [] { return Resized(QuantumFile(0), 32513); }, ".pbx", 0, 0},
        PbxScoreCase{"PlainSizeOfAnotherMode", [] { return Resized(QuantumFile(0), 44928); }, ".pbx", 0, 0},
        PbxScoreCase{"PackedOwnExtension", [] { return CompressedQuantumFile(0); }, ".PBX", 0, 1000},
        PbxScoreCase{"PackedOtherExtension", [] { return CompressedQuantumFile(0); }, ".dat", 0, 4},
        PbxScoreCase{"PackedSmallest", [] { return Resized(CompressedQuantumFile(0), 256); }, ".pbx", 0, 1000},
        PbxScoreCase{"PackedTooSmall", [] { return Resized(CompressedQuantumFile(0), 255); }, ".pbx", 0, 0},
        PbxScoreCase{"PackedLargest", [] { return Resized(CompressedQuantumFile(0), 57984); }, ".pbx", 0, 1000},
        PbxScoreCase{"PackedTooLarge", [] { return Resized(CompressedQuantumFile(0), 57985); }, ".pbx", 0, 0},
        PbxScoreCase{"NotWholeFile", [] { return QuantumFile(0); }, ".pbx", 40000, 0},
        PbxScoreCase{"UnknownMode", [] { return Changed(QuantumFile(0), 3, 0x02); }, ".pbx", 0, 0},
        PbxScoreCase{"ModeHighBytes", [] { return Changed(QuantumFile(0), 1, 0x01); }, ".pbx", 0, 0},
        PbxScoreCase{"UnusedBytesIgnored", [] { return Changed(QuantumFile(0), 37, 0xFF); }, ".pbx", 0, 1000},
        PbxScoreCase{"ReservedByteSet", [] { return Changed(QuantumFile(0), 38, 0x01); }, ".pbx", 0, 0},
        PbxScoreCase{"LastReservedByteSet", [] { return Changed(QuantumFile(0), 127, 0x01); }, ".pbx", 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(PBX, FailureTexts)
{
    // Packed data that end before the screen is complete.
    Bytes packed = CompressedQuantumFile(2);
    // Ten bytes less leave the end of the last stream of plane words without data, which must be
    // an error and not a partly filled picture.
    packed.resize(packed.size() - 10);
    EXPECT_EQ(ReadError(GetImgClassInfoPBX, packed, "short.pbx"), "Not a valid PBX file");
    // Packed data that unpack to more than the picture are cut.
    Bytes longer = CompressedQuantumFile(0);
    // 0x7F announces 128 literal bytes and three follow. The picture is complete before this
    // point, so the broken rest must not cause an error.
    longer.insert(longer.end(), {0x7F, 1, 2, 3});
    EXPECT_EQ(ReadError(GetImgClassInfoPBX, longer, "long.pbx"), "");
    // Byte 60 is one of the reserved bytes that must be zero; the size is right, so the text is
    // the general one.
    EXPECT_EQ(ReadError(GetImgClassInfoPBX, Changed(QuantumFile(0), 60, 1), "a.pbx"), "Not a valid PBX file");
    EXPECT_EQ(ReadError(GetImgClassInfoPBX, Resized(QuantumFile(0), 255), "a.pbx"), "File too small for type PBX");
    EXPECT_EQ(ReadError(GetImgClassInfoPBX, Resized(QuantumFile(0), 57985), "a.pbx"), "File too large for type PBX");
}

// ---- Percy's Interlaced ----

// Colour k of line y in bank b.
uint16_t IlcWord(uint32_t b, uint32_t y, uint32_t k)
{
    return uint16_t((k & 7) << 8 | (k >> 3) << 4 | ((y + 3 * b) & 7));
}

Bytes IlcFile()
{
    // Two screens of 32000 bytes, then two banks of 200 lines with 64 words: 64000 + 51200 =
    // 115200 bytes, with the palettes from byte 64000 on.
    Bytes f = ScreenMemory(320, 200, 4, LowIndex);
    const Bytes second = ScreenMemory(320, 200, 4, OtherLowIndex);
    f.insert(f.end(), second.begin(), second.end());
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t k = 0; k < 64; ++k)
                testsupport::AppendU16(f, IlcWord(b, y, k));
    return f;
}

// Entry k of line y: the two banks blended.
Rgb IlcEntry(uint32_t y, uint32_t k) { return Blend(StColour(IlcWord(0, y, k)), StColour(IlcWord(1, y, k))); }

TEST(ILC, BothScreensBlendWithTheirLinePalettes)
{
    OpenedPicture picture;
    const OpenResult result = Open(IlcFile(), "picture.ilc", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "ILC");
    EXPECT_EQ(picture.classDescription, nullptr);
    EXPECT_EQ(picture.paletteBits, 9);
    ExpectPicture(DescToRgb(picture.desc), 320, 200, [](uint32_t x, uint32_t y) {
        // The first screen uses entries 0 to 31 of its line and the second entries 32 to 63, both
        // with the same switch columns. A pixel thus mixes four palette words, two banks for
        // either screen.
        return Blend(IlcEntry(y, QuantumSlot(x, LowIndex(x, y))),
                     IlcEntry(y, 32 + QuantumSlot(x, OtherLowIndex(x, y))));
    });
}

TEST(ILC, ColourZeroSwitchesHalvesAtColumn76)
{
    Bytes f = IlcFile();
    // Clears both screens and leaves the palettes, so a pixel blends colour 0 of both: entries 0
    // and 32 up to column 75, entries 16 and 48 from column 76.
    std::fill(f.begin(), f.begin() + 64000, 0);
    OpenedPicture picture;
    ASSERT_EQ(Open(f, "zero.ilc", picture).status, OpenStatus::Ok);
    const RgbImage shown = DescToRgb(picture.desc);
    EXPECT_EQ(Pixel(shown, 75, 4), Blend(IlcEntry(4, 0), IlcEntry(4, 32)));
    EXPECT_EQ(Pixel(shown, 76, 4), Blend(IlcEntry(4, 16), IlcEntry(4, 48)));
}

struct IlcScoreCase {
    const char* name;
    std::function<Bytes()> file;
    const char* extension;
    uint32_t fileSize;
    int32_t score;
};

class ILCScore : public testing::TestWithParam<IlcScoreCase> {};

TEST_P(ILCScore, FollowsSizeAndPalette)
{
    EXPECT_EQ(Score(GetImgClassInfoILC, GetParam().file(), GetParam().extension, GetParam().fileSize),
              GetParam().score);
}

Bytes BlackPalettes()
{
    Bytes f = IlcFile();
    // The screens keep their pixels, so the score of 0 in the cases below comes from the palettes.
    std::fill(f.begin() + 64000, f.end(), 0);
    return f;
}

// There is no header to test, so size and palette words decide. Setting byte 115199, the last one,
// to 1 makes a single word 0x0001 and is enough for 1000. Setting byte 115198 to 0x10 puts a bit
// into the unused top nibble of that word and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ILCScore,
    testing::Values(IlcScoreCase{"OwnExtension", IlcFile, ".ilc", 0, 1000},
                    IlcScoreCase{"ExtensionPlaysNoPart", IlcFile, ".dat", 0, 1000},
                    IlcScoreCase{"AllPalettesBlack", BlackPalettes, ".ilc", 0, 0},
                    IlcScoreCase{"OneColourSuffices", [] { return Changed(BlackPalettes(), 115199, 1); }, ".ilc", 0,
                                 1000},
                    IlcScoreCase{"TopNibbleSet", [] { return Changed(IlcFile(), 115198, 0x10); }, ".ilc", 0, 0},
                    IlcScoreCase{"OneByteLonger", [] { return Resized(IlcFile(), 115201); }, ".ilc", 0, 0},
                    IlcScoreCase{"NotWholeFile", IlcFile, ".ilc", 115300, 0}),
    [](const auto& info) { return info.param.name; });

TEST(ILC, FailureTexts)
{
    // The size is right and so is the extension, yet black palettes must stop the reader as they
    // stop detection. The other two files miss 115200 by one byte and get the size texts.
    EXPECT_EQ(ReadError(GetImgClassInfoILC, BlackPalettes(), "a.ilc"), "Not a valid ILC file");
    EXPECT_EQ(ReadError(GetImgClassInfoILC, Resized(IlcFile(), 115201), "a.ilc"), "File too large for type ILC");
    EXPECT_EQ(ReadError(GetImgClassInfoILC, Resized(IlcFile(), 115199), "a.ilc"), "File too small for type ILC");
}

}  // namespace
