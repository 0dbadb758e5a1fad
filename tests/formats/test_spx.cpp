// Spectrum Extended pictures: the header and its texts, the plain, Pack-Ice
// and longword-stream forms, the limits on lines and file size, and every
// failure text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "depack/Depack.h"
#include "depack/TestPackers.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "formats/SpectrumFixture.h"

namespace {

using namespace spectrumfixture;
using testsupport::AppendU32;

// The defaults describe a header that detection accepts, so a test changes only the fields it is
// about.
struct Header {
    // Detection accepts 0 to 2. With both packed flags set the version also decides the layout:
    // the cases in kForms use two Ice blocks for version 1 and one combined stream for versions 0
    // and 2.
    uint8_t version = 0;
    uint8_t screenPacked = 0;
    uint8_t palettePacked = 0;
    // Limits the picture to 200 lines per screen, so 400 lines need 2 here. Zero is refused.
    uint8_t screens = 1;
    std::string first, second;
};

// Writes 10 fixed bytes, the last three zero, then both texts, each closed by a zero byte. Two
// empty texts give 12 bytes; "Title" and "Author" give 10 + 6 + 7 = 23, an offset that later tests
// count on.
Bytes HeaderBytes(const Header& h)
{
    Bytes f = {'S', 'P', 'X', h.version, h.screenPacked, h.palettePacked, h.screens, 0, 0, 0};
    testsupport::AppendText(f, h.first.c_str());
    f.push_back(0);
    testsupport::AppendText(f, h.second.c_str());
    f.push_back(0);
    return f;
}

// The separate form: the two block lengths, then the blocks.
Bytes Separate(const Header& h, const Bytes& screen, const Bytes& palettes)
{
    // The flags in the header are not checked against the blocks. A caller that passes an Ice
    // block must set the matching flag itself.
    Bytes f = HeaderBytes(h);
    AppendU32(f, uint32_t(screen.size()));
    AppendU32(f, uint32_t(palettes.size()));
    f.insert(f.end(), screen.begin(), screen.end());
    f.insert(f.end(), palettes.begin(), palettes.end());
    return f;
}

// The combined form around a longword stream of the screen and the palettes.
Bytes Combined(const Header& h, const Bytes& screen, const Bytes& palettes)
{
    Bytes data = screen;
    data.insert(data.end(), palettes.begin(), palettes.end());
    const Bytes stream = testpack::PackSpxLongwords(data);
    Bytes f = HeaderBytes(h);
    // The first length counts the stream and the two longwords directly before it, the total and
    // the stream length, hence the 8. The second is the unpacked screen length, which tells the
    // reader where the palettes start in the unpacked data.
    AppendU32(f, uint32_t(stream.size() + 8));
    AppendU32(f, uint32_t(screen.size()));
    AppendU32(f, uint32_t(data.size()));
    AppendU32(f, uint32_t(stream.size()));
    f.insert(f.end(), stream.begin(), stream.end());
    return f;
}

// The packed block starts with 12 bytes that the failure cases patch: a signature in bytes 0 to 3,
// the block's own length in 4 to 7 and the unpacked length in 8 to 11, high byte first.
Bytes Ice(const Bytes& data) { return testpack::PackIceFile(data, 2); }

// Two screens by default leave room for 400 lines, enough for the 250-line picture of the form
// tests. The fixed texts keep the block lengths at offset 23.
Header Packed(uint8_t version, bool screen, bool palettes, uint8_t screens = 2)
{
    Header h;
    h.version = version;
    h.screenPacked = screen;
    h.palettePacked = palettes;
    h.screens = screens;
    h.first = "Title";
    h.second = "Author";
    return h;
}

int32_t ScoreSPX(const Bytes& f, const std::string& extension)
{
    return classfixture::Score(GetImgClassInfoSPX, f, extension);
}

// The result is empty when the file reads without error, so comparing it with "" is the check for
// success.
std::string ReadError(const Bytes& f) { return classfixture::ReadError(GetImgClassInfoSPX, f, "picture.spx"); }

TEST(DetectSPX, Header)
{
    Bytes f = HeaderBytes(Header{});
    ASSERT_EQ(f.size(), 12u) << "two empty texts";
    // Detection wants 10 bytes behind the texts. These end at byte 12 here, so 21 bytes leave 9
    // and fail, while 22 leave exactly 10.
    f.resize(21, 0);
    EXPECT_EQ(ScoreSPX(f, ".spx"), 0) << "21 bytes";
    f.resize(22, 0);
    EXPECT_EQ(ScoreSPX(f, ".spx"), 1000);
    EXPECT_EQ(ScoreSPX(f, ".SPX"), 1000);
    EXPECT_EQ(ScoreSPX(f, ".spc"), 4);

    // One header byte, its new value and the expected score. The cases stand on both sides of each
    // limit: version 2 passes and 3 fails, a packed flag of 2 fails, 0 screens fail and 255 pass,
    // and each of the three bytes behind them must be zero.
    struct Change {
        size_t at;
        uint8_t value;
        int32_t score;
    };
    for (const Change& c : {Change{2, 'Y', 0}, Change{3, 2, 1000}, Change{3, 3, 0}, Change{4, 1, 1000},
                            Change{4, 2, 0}, Change{5, 2, 0}, Change{6, 0, 0}, Change{6, 255, 1000},
                            Change{7, 1, 0}, Change{8, 1, 0}, Change{9, 1, 0}}) {
        // Each change goes into a fresh copy, so a refused byte can't affect the cases after it.
        Bytes g = f;
        g[c.at] = c.value;
        EXPECT_EQ(ScoreSPX(g, ".spx"), c.score) << "byte " << c.at << " = " << int(c.value);
    }
}

TEST(DetectSPX, Texts)
{
    // Adds just the 10 bytes that detection needs behind the texts. A score of 0 then comes from
    // the texts themselves, and dropping a single byte is enough to fall below the limit.
    auto withTexts = [](const std::string& first, const std::string& second) {
        Header h;
        h.first = first;
        h.second = second;
        Bytes f = HeaderBytes(h);
        f.resize(f.size() + 10, 0);
        return f;
    };
    // 2047 characters are the most that either text may have. One more is refused in the first and
    // in the second text alike.
    const std::string longest(2047, 'a');
    EXPECT_EQ(ScoreSPX(withTexts(longest, longest), ".spx"), 1000);
    EXPECT_EQ(ScoreSPX(withTexts(longest + "a", ""), ".spx"), 0);
    EXPECT_EQ(ScoreSPX(withTexts("", longest + "a"), ".spx"), 0);
    Bytes unterminated = HeaderBytes(Header{});
    // Eleven bytes keep the zero that closes the first text and drop the one that closes the
    // second. The bytes added up to 40 are all 'b', so no later zero can end it.
    unterminated.resize(11);
    unterminated.resize(40, 'b');
    EXPECT_EQ(ScoreSPX(unterminated, ".spx"), 0) << "the second text runs to the end of the data";
    Bytes short1 = withTexts("abc", "de");
    short1.pop_back();
    EXPECT_EQ(ScoreSPX(short1, ".spx"), 0) << "fewer than 10 bytes behind the texts";
}

// A picture of 250 lines with palettes for its last 200: the first 50 lines are black.
struct FormCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in kForms capture nothing. Each case
    // packs the picture it is given, so all forms can be compared with the same expected image.
    Bytes (*make)(const Picture&);
};

const FormCase kForms[] = {
    {"Plain", [](const Picture& p) { return Separate(Packed(0, false, false), p.Screen(), p.PaletteBytes()); }},
    {"IceScreen", [](const Picture& p) { return Separate(Packed(0, true, false), Ice(p.Screen()), p.PaletteBytes()); }},
    {"IcePalettes",
     [](const Picture& p) { return Separate(Packed(2, false, true), p.Screen(), Ice(p.PaletteBytes())); }},
    {"IceBothVersion1",
     [](const Picture& p) { return Separate(Packed(1, true, true), Ice(p.Screen()), Ice(p.PaletteBytes())); }},
    {"CombinedVersion0",
     [](const Picture& p) { return Combined(Packed(0, true, true), p.Screen(), p.PaletteBytes()); }},
    {"CombinedVersion2",
     [](const Picture& p) { return Combined(Packed(2, true, true), p.Screen(), p.PaletteBytes()); }},
};

class SpxForms : public testing::TestWithParam<FormCase> {};

TEST_P(SpxForms, ShowTheirPicture)
{
    // 250 lines with 200 palette lines leave 250 - 200 = 50 lines at the top without a palette.
    const Picture p = MakePicture(250, 200, 21, false, false);
    OpenedPicture picture;
    const OpenResult result = classfixture::Open(GetParam().make(p), "picture.spx", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "SPX");
    EXPECT_EQ(picture.classDescription, nullptr);
    EXPECT_EQ(picture.paletteBits, 9);
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    ASSERT_EQ(shown.height, 250u);
    // The result is -1 for equal images, otherwise a pixel index counted row by row. Index 16005
    // would be reported as x 5, y 50 in the 320-pixel rows.
    const long first = testsupport::FirstDifference(shown, p.Shown(false));
    EXPECT_EQ(first, -1) << "first difference at x " << first % 320 << ", y " << first / 320;
    EXPECT_EQ(classfixture::Pixel(shown, 0, 49), (classfixture::Rgb{0, 0, 0}));
}

// GoogleTest builds the test names from these strings, so they must be unique and hold only
// letters, digits and underscores. The same goes for the failure cases below.
INSTANTIATE_TEST_SUITE_P(Files, SpxForms, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpxLimits, LinesUpToTheStatedScreens)
{
    // 400 lines fill two screens exactly. The same blocks under a header that states one screen
    // exceed its 200 lines and must fail, in the separate and in the combined form.
    const Picture p = MakePicture(400, 400, 22, false, true);
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(Separate(Packed(0, false, false, 2), p.Screen(), p.PaletteBytes()), "tall.spx",
                                 picture)
                  .status,
              OpenStatus::Ok);
    EXPECT_EQ(picture.paletteBits, 12);
    EXPECT_EQ(testsupport::FirstDifference(testsupport::DescToRgb(picture.desc), p.Shown(true)), -1);
    EXPECT_EQ(ReadError(Separate(Packed(0, false, false, 1), p.Screen(), p.PaletteBytes())), "Not a valid SPX file");
    EXPECT_EQ(ReadError(Combined(Packed(0, true, true, 1), p.Screen(), p.PaletteBytes())), "Not a valid SPX file");
}

TEST(SpxLimits, IncompleteLastLineIsDropped)
{
    const Picture p = MakePicture(10, 10, 23, false, false);
    Bytes screen = p.Screen();
    screen.resize(screen.size() + 100, 0xFF);
    Bytes palettes = p.PaletteBytes();
    palettes.resize(palettes.size() + 95, 0x07);
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(Separate(Packed(0, false, false), screen, palettes), "odd.spx", picture).status,
              OpenStatus::Ok);
    EXPECT_EQ(testsupport::FirstDifference(testsupport::DescToRgb(picture.desc), p.Shown(false)), -1);
}

TEST(SpxLimits, TrailingBytes)
{
    const Picture p = MakePicture(20, 20, 24, false, false);
    const Bytes f = Separate(Packed(0, false, false), p.Screen(), p.PaletteBytes());
    Bytes tail256 = f;
    // Up to 256 bytes may follow the last block; the 257th makes the file invalid. A single
    // missing byte is refused as well, since the stated block lengths then reach beyond the file.
    tail256.resize(f.size() + 256, 0xAA);
    EXPECT_EQ(ReadError(tail256), "");
    Bytes tail257 = f;
    tail257.resize(f.size() + 257, 0xAA);
    EXPECT_EQ(ReadError(tail257), "Not a valid SPX file");
    EXPECT_EQ(ReadError(Bytes(f.begin(), f.end() - 1)), "Not a valid SPX file");
}

// One literal byte, then matches of 65538 bytes at distance 1 (25 bits
// each): the densest longword stream must pass the check on the unpacked
// size that the combined form makes before allocating.
Bytes DenseCombined(uint32_t matches, uint32_t claimedTotal = 0)
{
    // Values go in as the unpacker will read them: a 0 bit for a literal run, its length of 1,
    // then the byte.
    testpack::BackwardStreamWriter w(4, false);
    w.Bits(0, 1), w.Bits(0, 2), w.Bits(1, 4), w.Bits('A', 8);
    for (uint32_t i = 0; i < matches; ++i) {
        // A match directly behind a literal run has no flag bit. Only the later ones start with a
        // 1, which makes them 1 + 2 + 4 + 2 + 16 = 25 bits long.
        if (i > 0)
            w.Bits(1, 1);
        w.Bits(0, 2), w.Bits(1, 4);       // distance 1
        w.Bits(3, 2), w.Bits(65535, 16);  // length 65538
    }
    const Bytes stream = w.Finish();
    // A claimed total of 0 stands for the true size, for 20 matches 1 + 65538 * 20 = 1310761
    // bytes. Another value makes the header disagree with the stream.
    const uint32_t total = claimedTotal ? claimedTotal : 1 + 65538 * matches;
    Bytes f = HeaderBytes(Packed(0, true, true, 255));
    AppendU32(f, uint32_t(stream.size() + 8));
    // Each 1600 bytes of the total count as 1120 of screen, 7 lines, and leave 480 for palettes, 5
    // lines. Dividing first keeps the screen length a multiple of 160.
    AppendU32(f, total / 1600 * 1120);  // 70 % screen: fewer palette lines than lines
    AppendU32(f, total);
    AppendU32(f, uint32_t(stream.size()));
    f.insert(f.end(), stream.begin(), stream.end());
    return f;
}

TEST(SpxLimits, DensestLongwordStreamIsRead)
{
    const Bytes f = DenseCombined(20);
    // Takes off the 23 bytes of header and texts and the four longwords, which leaves the length
    // of the stream.
    const uint32_t packed = uint32_t(f.size() - 23 - 16);
    EXPECT_GT(1 + 65538.0 * 20, 0.8 * double(MaxSpxLongwordsUnpackedSize(packed))) << "the bound is near the densest stream";
    EXPECT_EQ(ReadError(f), "");
    // The stream is the same and only the stated total changes, to one byte above the bound. The
    // refusal therefore comes from the size check.
    EXPECT_EQ(ReadError(DenseCombined(20, uint32_t(MaxSpxLongwordsUnpackedSize(packed) + 1))),
              "Not a valid SPX file")
        << "more than the stream can hold is refused before allocating";
}

struct FailureCase {
    const char* name;
    Bytes file;
    const char* error;
};

// Each file is damaged in one place and otherwise kept consistent, so that it gets past the
// earlier checks and ends in the text meant for it.
std::vector<FailureCase> Failures()
{
    const Picture p = MakePicture(20, 20, 25, false, false);
    const Bytes screen = p.Screen(), palettes = p.PaletteBytes();

    Bytes tooSmall = HeaderBytes(Header{});
    tooSmall.resize(29, 0);
    Bytes tooLarge = Separate(Packed(0, false, false), screen, palettes);
    // One byte more than 2 MiB, 2097152.
    tooLarge.resize(2097153, 0);
    Bytes notSpx(100, 0);

    Bytes noSignature = Ice(screen);
    noSignature[3] = '?';
    Bytes ownLength = Ice(screen);
    // Changes the low byte of the block's own length, which then no longer matches the length
    // stated in the SPX header.
    ownLength[7] ^= 1;
    Bytes noMarker = Ice(screen);
    std::fill(noMarker.begin() + 12, noMarker.end(), 0);
    // The stream read from its end runs out when its first bytes are missing.
    const Bytes whole = Ice(screen);
    // Keeps the 12 header bytes and the second half of the packed data. The block's own length is
    // then rewritten; otherwise the length check would refuse the file before any unpacking.
    Bytes cut(whole.begin(), whole.begin() + 12);
    cut.insert(cut.end(), whole.begin() + 12 + (whole.size() - 12) / 2, whole.end());
    cut[4] = uint8_t(cut.size() >> 24), cut[5] = uint8_t(cut.size() >> 16), cut[6] = uint8_t(cut.size() >> 8),
    cut[7] = uint8_t(cut.size());
    Bytes hugeIce = Ice(screen);
    hugeIce[8] = 0x00, hugeIce[9] = 0x7F;  // 8 million bytes: more than 200 lines

    Bytes combined = Combined(Packed(0, true, true), screen, palettes);
    const size_t h = 10 + 6 + 7;  // behind "Title" and "Author"
    Bytes combinedLength = combined;
    // Alters the low byte of the first length, which must be the stream length plus 8.
    combinedLength[h + 3] ^= 4;
    Bytes combinedCut = combined;
    combinedCut.resize(combined.size() - 4);
    Bytes screenBeyondTotal = combined;
    screenBeyondTotal[h + 7] ^= 0x80;  // unpacked screen length above the total
    // Hand-made longword streams for a screen line and a palette line.
    auto combinedAround = [](const testpack::BackwardStreamWriter& w) {
        const Bytes stream = w.Finish();
        Bytes f = HeaderBytes(Packed(0, true, true));
        AppendU32(f, uint32_t(stream.size() + 8));
        AppendU32(f, 160);
        AppendU32(f, 256);
        AppendU32(f, uint32_t(stream.size()));
        f.insert(f.end(), stream.begin(), stream.end());
        return f;
    };
    testpack::BackwardStreamWriter matchFirst(4, false);
    matchFirst.Bits(1, 1);                           // a match with nothing written yet:
    matchFirst.Bits(0, 2), matchFirst.Bits(1, 4);    // distance 1
    matchFirst.Bits(0, 2), matchFirst.Bits(0, 4);    // length 3
    testpack::BackwardStreamWriter shortRun(4, false);
    shortRun.Bits(0, 1);                             // a literal run of 10 bytes
    shortRun.Bits(0, 2), shortRun.Bits(10, 4);
    shortRun.Bits(0x11, 8), shortRun.Bits(0x22, 8);  // of which 2 are there

    Bytes morePalettes = palettes;
    // One palette line of 96 bytes more than the picture has lines: 21 for 20.
    morePalettes.resize(palettes.size() + 96, 0);
    return {
        {"TooSmall", tooSmall, "File too small for type SPX"},
        {"TooLarge", tooLarge, "File too large for type SPX"},
        {"NotSpx", notSpx, "Not a valid SPX file"},
        {"IceWithoutSignature", Separate(Packed(0, true, false), noSignature, palettes), "Not a valid SPX file"},
        {"IceWithWrongOwnLength", Separate(Packed(0, true, false), ownLength, palettes), "Not a valid SPX file"},
        {"IceWithoutMarker", Separate(Packed(0, true, false), noMarker, palettes), "Invalid Pack Ice 2.10 compression"},
        {"IceCut", Separate(Packed(0, true, false), cut, palettes), "Unexpected end of compressed data"},
        {"IceLargerThanThePicture", Separate(Packed(0, true, false), hugeIce, palettes), "Not a valid SPX file"},
        {"CombinedScreenLength", combinedLength, "Not a valid SPX file"},
        {"CombinedBeyondTheFile", combinedCut, "Not a valid SPX file"},
        {"CombinedScreenBeyondTotal", screenBeyondTotal, "Not a valid SPX file"},
        {"CombinedStreamEndsEarly", combinedAround(shortRun), "Unexpected end of compressed data"},
        {"CombinedMatchBeforeData", combinedAround(matchFirst), "Invalid SPX compression"},
        {"MorePaletteLinesThanLines", Separate(Packed(0, false, false), screen, morePalettes), "Not a valid SPX file"},
        {"NoLines", Separate(Packed(0, false, false), Bytes(159, 0), {}), "Not a valid SPX file"},
    };
}

class SpxFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(SpxFailures, EndInTheirText)
{
    // Compares the whole text, so a file that fails at another check than the intended one is
    // noticed.
    EXPECT_EQ(ReadError(GetParam().file), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Files, SpxFailures, testing::ValuesIn(Failures()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImgSPX, ClassInformation)
{
    const ImgClassInfo info = classfixture::Info(GetImgClassInfoSPX);
    EXPECT_STREQ(info.displayName, "Spectrum Extended");
    EXPECT_STREQ(info.filePattern, "*.spx");
    EXPECT_STREQ(info.className, "ImgSPX");
    EXPECT_EQ(FormatImgVersion(info.version), "1.08");
}

}  // namespace
