// "Raw" pictures: the text-headed RGB type, bare screens with their guessed
// resolution and built-in palette, sized screens, depth-headed pictures with
// their palettes, plane words, 5-6-5 pixels and Pack-Ice blocks; detection
// scores and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Atari.h"
#include "depack/TestPackers.h"
#include "formats/AtariFixture.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using atarifixture::Chunky;
using testsupport::AppendU16;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A `rawPalette` of -1 stands for no built-in palette chosen yet. Pictures that bring their own
// colours leave it at -1, while screens without colours replace it by the number of the palette
// shown.
std::unique_ptr<classfixture::ReadResult> Read(const Bytes& file, const std::string& name, int32_t rawPalette = -1)
{
    return classfixture::ReadPicture(GetImgClassInfoRAW, file, name, rawPalette);
}

std::string Description(const classfixture::ReadResult& r)
{
    // Only the third result is wanted, so the others are passed as null. A text left null becomes
    // an empty string, since a std::string must not be built from a null pointer.
    const char* text = nullptr;
    r.img->GetTypeInfo(nullptr, nullptr, &text);
    return text ? text : "";
}

int32_t Score(const Bytes& file, const std::string& extension)
{
    return classfixture::Score(GetImgClassInfoRAW, file, extension);
}

// Colours of a built-in palette as the picture shows them.
std::vector<uint32_t> Decoded(const uint8_t* words, uint32_t count)
{
    // The depth is detected first and on the same object, because DecodeAtariPalette is not told
    // it as an argument. Expected colours thus go through the same decoding as the picture's.
    Img reference;
    reference.DetectPaletteDepth(words, count);
    std::vector<uint32_t> out(count);
    reference.DecodeAtariPalette(words, out.data(), count);
    return out;
}

// Copies the palette out, so that comparing two of them compares the count and the colours rather
// than pointers.
std::vector<uint32_t> Published(const ImgDesc& desc)
{
    return std::vector<uint32_t>(desc.palette, desc.palette + desc.paletteSize);
}

// Palette index of pixel (x, y), top line first.
std::vector<uint8_t> Indices(const ImgDesc& desc)
{
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < desc.height; ++y)
        for (uint32_t x = 0; x < desc.width; ++x)
            out.push_back(desc.indexedPixels[size_t(desc.height - 1 - y) * desc.width + x]);
    return out;
}

// Fills a picture from a function of x and y. Results are cut to eight bits, so `colourAt` has to
// stay within 0 to 255 and within the colours of the depth the picture is later stored at.
template <typename ColourAt>
Chunky Picture(uint32_t width, uint32_t height, ColourAt colourAt)
{
    Chunky c(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            c.at(x, y) = uint8_t(colourAt(x, y));
    return c;
}

// Screens whose resolution the guess recognises.
const Chunky kLowBands = Picture(320, 200, [](uint32_t x, uint32_t y) { return (x / 20 + y / 25) % 16; });
// This one, the low and the high screen all take 32000 bytes (640 * 200 * 2 / 8 here, 640 * 400 /
// 8 for the high one). The file size therefore cannot tell the resolutions apart, and the large
// even areas give the guess something to go by.
const Chunky kMediumBands = Picture(640, 200, [](uint32_t x, uint32_t y) { return (x / 40 + y / 25) % 4; });
const Chunky kHighSquares = Picture(640, 400, [](uint32_t x, uint32_t y) { return (x / 32 + y / 32) % 2; });

// ---- type 1 ----

Bytes TextHeaded(uint32_t width, uint32_t height, uint32_t extraBytes = 0)
{
    // One blank between the numbers and one line feed after them; the score cases below show that
    // other spellings of this header are not recognised.
    Bytes f = Text(std::to_string(width) + " " + std::to_string(height) + "\n");
    // Three bytes per pixel. `extraBytes` lengthens the data without touching the header, for the
    // cases with spare data.
    for (uint32_t i = 0; i < 3 * width * height + extraBytes; ++i)
        f.push_back(uint8_t(i * 7));
    return f;
}

TEST(ReadRAW, TextHeadedRgbBytes)
{
    const Bytes file = TextHeaded(3, 2);
    const auto r = Read(file, "x.dat");
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Description(*r), "Type 1");
    // The header "3 2\n" is four bytes long; what follows is already in red, green, blue order
    // with the top line first.
    testsupport::RgbImage expected{3, 2, Bytes(file.begin() + 4, file.end())};
    EXPECT_EQ(testsupport::DescToRgb(r->desc), expected);
    EXPECT_EQ(r->desc.palette, nullptr);
    // With true-colour pixels there is no palette to choose, so the state stays as it was passed
    // in.
    EXPECT_EQ(r->state.rawPaletteIndex, -1);
}

// One file with the score expected under one extension. `name` becomes part of the test's name and
// so may hold only letters, digits and underscores.
struct ScoreCase {
    const char* name;
    Bytes file;
    std::string extension;
    int32_t score;
};

// Every picture passed in has a width that is a multiple of 16; narrower ones are widened by the
// caller first, as in SizedScreenOfAnyWidth and GroupStream.
Bytes Screen(const Chunky& c, uint32_t planes) { return atarifixture::ScreenMemory(c, planes); }

// An exact text-headed file scores 1000 under any extension. With spare data the rest must be
// whole lines: 12 bytes are one line of 4 pixels and score 4, or 1000 as .RAW, but 5 bytes are no
// part of a 960-byte line. Bare screens have no signature, so their low scores depend on the
// extension alone.
const std::vector<ScoreCase> kScores = {
    {"TextExactAnyExtension", TextHeaded(320, 200), ".dat", 1000},
    {"TextWithSpareBytes", TextHeaded(320, 200, 5), ".dat", 0},  // not a whole number of lines
    {"TextWithSpareLines", TextHeaded(4, 2, 12), ".dat", 4},
    {"TextWithSpareLinesAsRaw", TextHeaded(4, 2, 12), ".RAW", 1000},
    {"TextLargestWidth", TextHeaded(65536, 1), ".dat", 1000},
    {"TextWidthTooLarge", TextHeaded(65537, 1), ".dat", 0},
    {"TextStartsWithZero", Text("0320 200\n" + std::string(192000, 'x')), ".raw", 0},
    {"TextTwoBlanks", Text("3  2\n" + std::string(18, 'x')), ".raw", 0},
    {"TextNoLineFeed", Text("3 2 " + std::string(18, 'x')), ".raw", 0},
    {"TextNumberOfElevenDigits", Text("3 00000000002\n" + std::string(18, 'x')), ".raw", 0},
    {"ScreenDoo", Bytes(32000, 1), ".doo", 4},
    {"ScreenNeo", Bytes(32000, 1), ".neo", 4},
    {"ScreenRaw", Bytes(32000, 1), ".raw", 3},
    {"ScreenPic", Bytes(32000, 1), ".pic", 2},
    {"ScreenPix", Bytes(32000, 1), ".pix", 2},
    {"ScreenNoExtension", Bytes(32000, 1), "", 2},
    {"ScreenOtherExtension", Bytes(32000, 1), ".dat", 1},
    {"ScreenOneByteShort", Bytes(31999, 1), ".doo", 0},
};

class RAWDetection : public testing::TestWithParam<ScoreCase> {};

TEST_P(RAWDetection, Scores)
{
    const ScoreCase& c = GetParam();
    EXPECT_EQ(Score(c.file, c.extension), c.score);
}

INSTANTIATE_TEST_SUITE_P(Cases, RAWDetection, testing::ValuesIn(kScores),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- type 2 ----

struct ScreenCase {
    // Also the suffix of the test's name.
    const char* name;
    std::string fileName;
    int32_t rawPaletteBefore;  // as the viewer's state holds it
    int32_t rawPaletteAfter;
    const char* description;
};

// Each case reads the same low resolution screen, so only the file name and the palette number
// held before make a difference.
class RAWScreens : public testing::TestWithParam<ScreenCase> {};

TEST_P(RAWScreens, ShowABuiltInPalette)
{
    const ScreenCase& c = GetParam();
    const auto r = Read(Screen(kLowBands, 4), c.fileName, c.rawPaletteBefore);
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Description(*r), c.description);
    EXPECT_EQ(r->desc.resolutionType, 0);
    EXPECT_EQ(r->state.rawPaletteIndex, c.rawPaletteAfter);
    // The number left in the state must be that of the palette really shown.
    EXPECT_EQ(Published(r->desc), Decoded(RawPalettes16[c.rawPaletteAfter], 16));
    // The choice of palette changes the colours only, never the pixel values.
    EXPECT_EQ(Indices(r->desc), kLowBands.index);
}

// Number 8 is the last 16-colour palette, so 9 is out of range and falls back to 0. A number
// within range is kept whatever the extension is.
INSTANTIATE_TEST_SUITE_P(Cases, RAWScreens,
                         testing::Values(ScreenCase{"DooStartsWithTheLastPalette", "x.doo", -1, 8, "Type 2b"},
                                         ScreenCase{"OthersStartWithTheFirst", "x.pic", -1, 0, "Type 2a"},
                                         ScreenCase{"ChosenPaletteStays", "x.doo", 5, 5, "Type 2b"},
                                         ScreenCase{"NumberBeyondThePalettesStartsOver", "x.raw", 9, 0,
                                                    "Type 2a"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The .doo extension starts low resolution screens with palette 8, but here both resolutions start
// with number 0 of their own tables.
TEST(ReadRAW, GuessedMediumAndHighScreensTakeTheirOwnBuiltInPalettes)
{
    const auto medium = Read(Screen(kMediumBands, 2), "x.doo");
    ASSERT_EQ(medium->error, "");
    EXPECT_EQ(medium->desc.resolutionType, 1);
    EXPECT_EQ(medium->desc.width, 640u);
    EXPECT_EQ(medium->desc.height, 400u);
    EXPECT_EQ(medium->state.rawPaletteIndex, 0);
    EXPECT_EQ(Published(medium->desc), Decoded(RawPalettes4[0], 4));
    const auto mediumShown = Indices(medium->desc);
    // Each of the 200 stored lines is shown twice, so shown line y comes from y / 2. One pixel per
    // 40-pixel band is looked at, as the bands have one colour throughout.
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 640; x += 40)
            ASSERT_EQ(mediumShown[y * 640 + x], kMediumBands.index[(y / 2) * 640 + x]) << x << ", " << y;

    const auto high = Read(Screen(kHighSquares, 1), "x.doo");
    ASSERT_EQ(high->error, "");
    EXPECT_EQ(high->desc.resolutionType, 2);
    EXPECT_EQ(high->state.rawPaletteIndex, 0);
    EXPECT_EQ(Published(high->desc), Decoded(RawPalettes2[0], 2));
    EXPECT_EQ(Indices(high->desc), kHighSquares.index);
}

// ---- type 3 ----

Bytes SizedScreen(uint32_t width, uint32_t height, uint32_t planes, const Bytes& screen, bool lineEnd = true)
{
    Bytes f;
    // The size word counts the whole file less four bytes: 8 of header, the screen and 2 of line
    // end. A 32000-byte screen gives 32006, or 0x7D06, in a file of 32010 bytes. It has to fit 16
    // bits, so the screen may be at most 65529 bytes.
    AppendU16(f, uint16_t(8 + screen.size() + 2 - 4));
    // Width and height are stored less one, so 320 x 200 becomes 0x013F and 0x00C7.
    AppendU16(f, uint16_t(width - 1));
    AppendU16(f, uint16_t(height - 1));
    AppendU16(f, uint16_t(planes));
    f.insert(f.end(), screen.begin(), screen.end());
    // Without `lineEnd` only the carriage return is lost; the file keeps its length, so its size
    // word still fits.
    f.push_back(lineEnd ? 0x0D : 0x00);
    f.push_back(0x0A);
    return f;
}

TEST(ReadRAW, SizedLowResolutionScreen)
{
    const Bytes file = SizedScreen(320, 200, 4, Screen(kLowBands, 4));
    ASSERT_EQ(file.size(), 32010u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), Bytes({0x7D, 0x06, 0x01, 0x3F, 0x00, 0xC7, 0x00, 0x04}));
    EXPECT_EQ(Score(file, ".dat"), 1000);
    const auto r = Read(file, "x.dat");
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Description(*r), "Type 3");
    EXPECT_EQ(r->state.rawPaletteIndex, 0);
    EXPECT_EQ(r->desc.resolutionType, 0);
    EXPECT_EQ(Published(r->desc), Decoded(RawPalettes16[0], 16));
    EXPECT_EQ(Indices(r->desc), kLowBands.index);
}

TEST(ReadRAW, SizedScreenOfAnyWidth)
{
    // 100 pixels a line are stored as 112; the picture keeps 100.
    const Chunky c = Picture(100, 30, [](uint32_t x, uint32_t y) { return (x + y) % 16; });
    // Seven groups of 16 pixels make 112. The twelve columns beyond the picture are not compared,
    // because Indices goes by the width of the picture shown.
    Chunky stored(112, 30);
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 100; ++x)
            stored.at(x, y) = c.index[y * 100 + x];
    const auto r = Read(SizedScreen(100, 30, 4, Screen(stored, 4)), "x.raw");
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->desc.width, 100u);
    EXPECT_EQ(Indices(r->desc), c.index);
}

TEST(ReadRAW, SizedMediumScreenShowsEveryStoredLineDoubled)
{
    const Chunky c = Picture(32, 3, [](uint32_t x, uint32_t y) { return (x / 4 + y) % 4; });
    const auto r = Read(SizedScreen(32, 3, 2, Screen(c, 2)), "x.raw");
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->desc.resolutionType, 1);
    // Medium resolution doubles the lines at any size, not just for full screens: 3 stored lines
    // give 6.
    EXPECT_EQ(r->desc.height, 6u);
    EXPECT_EQ(Published(r->desc), Decoded(RawPalettes4[0], 4));
    std::vector<uint8_t> doubled;
    for (uint32_t y = 0; y < 6; ++y)
        doubled.insert(doubled.end(), c.index.begin() + (y / 2) * 32, c.index.begin() + (y / 2 + 1) * 32);
    EXPECT_EQ(Indices(r->desc), doubled);
}

TEST(ReadRAW, SizedHighScreenIsWhiteOnBlack)
{
    const Chunky c = Picture(32, 4, [](uint32_t x, uint32_t y) { return (x + y) % 2; });
    const auto r = Read(SizedScreen(32, 4, 1, Screen(c, 1)), "x.raw");
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->desc.resolutionType, 2);
    // Value 0 is white and value 1 black.
    EXPECT_EQ(Published(r->desc), (std::vector<uint32_t>{0xFFFFFF, 0x000000}));
    EXPECT_EQ(Indices(r->desc), c.index);
}

TEST(DetectRAW, SizedScreenNeedsItsSizeWordAndLineEnd)
{
    // 16 x 2 pixels in 4 planes take exactly 16 bytes; each case below spoils one property of this
    // file.
    const Bytes good = SizedScreen(16, 2, 4, Bytes(16, 0));
    EXPECT_EQ(Score(good, ".dat"), 1000);
    EXPECT_EQ(Score(SizedScreen(16, 2, 4, Bytes(16, 0), false), ".dat"), 0);
    EXPECT_EQ(Score(SizedScreen(16, 2, 3, Bytes(16, 0)), ".dat"), 0);
    Bytes wrongSize = good;
    // The low byte of the size word, raised from 22 to 24.
    wrongSize[1] += 2;
    EXPECT_EQ(Score(wrongSize, ".dat"), 0);
    // A screen of more lines than the file holds.
    Bytes moreLines = good;
    // Raises the stored height from 1 to 2, which means three lines or 24 bytes where 16 are
    // present. The size word stays right, so it is the dimensions that have to be checked against
    // the data.
    moreLines[5] = 2;
    EXPECT_EQ(Score(moreLines, ".dat"), 0);
}

// ---- type 4 ----

struct DepthFile {
    // The parts of a depth-headed file. `palette` is left empty for high colour, where the pixels
    // carry their own colours.
    uint16_t width, height, bits;
    Bytes palette;  // 4-byte entries
    Bytes pixels;
};

// Joins the parts without filling or checking them, so tests can build files whose sizes do not
// add up. The header is three words, six bytes in all.
Bytes DepthHeaded(const DepthFile& d)
{
    Bytes f;
    AppendU16(f, d.width);
    AppendU16(f, d.height);
    AppendU16(f, d.bits);
    f.insert(f.end(), d.palette.begin(), d.palette.end());
    f.insert(f.end(), d.pixels.begin(), d.pixels.end());
    return f;
}

// Entry i: red 16 i, green 255 - i, blue i.
Bytes RgbPalette(uint32_t count)
{
    Bytes p;
    // The first byte of an entry is not part of the colour. It is set to 0xEE so that a reader
    // taking it for red would be noticed.
    for (uint32_t i = 0; i < count; ++i)
        p.insert(p.end(), {0xEE, uint8_t(16 * i), uint8_t(255 - i), uint8_t(i)});
    return p;
}
// The colour expected for entry i, up to 255. Red wraps at eight bits just as it does in
// RgbPalette: entry 145 has red 2320 % 256 = 16, green 110 and blue 145, or 0x106E91.
uint32_t RgbPaletteEntry(uint32_t i) { return uint32_t(uint8_t(16 * i)) << 16 | uint32_t(255 - i) << 8 | i; }

// The planes of a picture as one stream of 16-pixel groups, whatever its width.
Bytes GroupStream(const Chunky& c, uint32_t planes)
{
    // The lines are joined into a single one, rounded up to whole groups. A 5 x 3 picture becomes
    // one line of 16 pixels, so groups run on across the ends of its lines.
    Chunky line(uint32_t((c.index.size() + 15) / 16 * 16), 1);
    std::copy(c.index.begin(), c.index.end(), line.index.begin());
    return Screen(line, planes);
}

TEST(ReadRAW, DepthHeadedFourBitsSixteenPixels)
{
    const Chunky c = Picture(16, 1, [](uint32_t x, uint32_t) { return 15 - x; });
    const Bytes file = DepthHeaded({16, 1, 4, RgbPalette(16), GroupStream(c, 4)});
    // 6 bytes of header, 16 entries of 4 bytes and 8 bytes of pixels.
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(Score(file, ".dat"), 1000);
    const auto r = Read(file, "x.dat");
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Description(*r), "Type 4a");
    EXPECT_EQ(Indices(r->desc), c.index);
    ASSERT_EQ(r->desc.paletteSize, 16u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(r->desc.palette[i], RgbPaletteEntry(i));
    uint8_t bits = 0;
    r->img->GetTypeInfo(&bits, nullptr, nullptr);
    EXPECT_EQ(bits, 24);
    // The file's own palette is used, so no built-in one is chosen.
    EXPECT_EQ(r->state.rawPaletteIndex, -1);
}

TEST(ReadRAW, DepthHeadedWidthRunsAsOneStreamOfGroups)
{
    // 5 x 3 pixels at 4 bits: 7 bytes, the last group only partly stored.
    const Chunky c = Picture(5, 3, [](uint32_t x, uint32_t y) { return (x + 5 * y) % 16; });
    Bytes stream = GroupStream(c, 4);
    // 15 pixels at 4 bits are 60 bits, or 7 whole bytes. The byte cut off the 8-byte group is the
    // low half of its last plane word.
    stream.resize(7);
    const auto r = Read(DepthHeaded({5, 3, 4, RgbPalette(16), stream}), "x.raw");
    ASSERT_EQ(r->error, "");
    std::vector<uint8_t> expected = c.index;
    // Pixels 8 to 15 of the group take their bit 3 from the missing byte.
    for (size_t i = 8; i < expected.size(); ++i)
        expected[i] &= 7;
    EXPECT_EQ(Indices(r->desc), expected);
}

TEST(ReadRAW, DepthHeadedEightBits)
{
    // Values go up to 3 * 15 + 100 = 145, so they need all eight planes.
    const Chunky c = Picture(16, 2, [](uint32_t x, uint32_t y) { return 3 * x + 100 * y; });
    const auto r = Read(DepthHeaded({16, 2, 8, RgbPalette(256), GroupStream(c, 8)}), "x.raw");
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Indices(r->desc), c.index);
    EXPECT_EQ(r->desc.palette[145], RgbPaletteEntry(145));
}

TEST(ReadRAW, DepthHeadedHighColour)
{
    // 0 as the depth means 16 bits: white, pure red, pure green, black, pure blue.
    Bytes pixels;
    for (uint16_t w : {0xFFFF, 0xF800, 0x07E0, 0x0000, 0x001F, 0x0000, 0x0000, 0x0000})
        AppendU16(pixels, w);
    const auto r = Read(DepthHeaded({4, 2, 0, {}, pixels}), "x.raw");
    ASSERT_EQ(r->error, "");
    // The first five pixels: the whole top line and the blue one that starts the second. The
    // remaining three are black, which the zeros added next supply.
    Bytes rgb = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255};
    rgb.resize(24, 0);
    const testsupport::RgbImage expected{4, 2, rgb};
    EXPECT_EQ(testsupport::DescToRgb(r->desc), expected);
    EXPECT_EQ(Description(*r), "Type 4a");
}

Bytes IceBlock(const Bytes& data)
{
    Bytes block = testpack::PackIceFile(data, 3);
    std::copy_n("Ice!", 4, block.begin());  // the 2.40 stream under the older signature
    return block;
}

TEST(ReadRAW, DepthHeadedPackIceBlock)
{
    const Chunky c = Picture(32, 8, [](uint32_t x, uint32_t y) { return (x / 2 + y) % 16; });
    const Bytes stream = GroupStream(c, 4);
    const Bytes file = DepthHeaded({32, 8, 4, RgbPalette(16), IceBlock(stream)});
    // The sizes recorded in the block stand in for the plain data length, so a packed picture is
    // recognised as firmly as a plain one.
    EXPECT_EQ(Score(file, ".dat"), 1000);
    const auto r = Read(file, "x.dat");
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Description(*r), "Type 4b");
    EXPECT_EQ(Indices(r->desc), c.index);

    Bytes pixels;
    // Pixel 0 is red and pixels 1 and 2 blue. Byte 0 of the result is thus the red of pixel 0, and
    // byte 5 the blue of pixel 1.
    for (int i = 0; i < 64; ++i)
        AppendU16(pixels, uint16_t(i % 3 == 0 ? 0xF800 : 0x001F));
    const auto high = Read(DepthHeaded({8, 8, 16, {}, IceBlock(pixels)}), "x.dat");
    ASSERT_EQ(high->error, "");
    EXPECT_EQ(testsupport::DescToRgb(high->desc).rgb[0], 255);
    EXPECT_EQ(testsupport::DescToRgb(high->desc).rgb[5], 255);
}

TEST(DetectRAW, DepthHeadedSizesMustAddUp)
{
    const Chunky c = Picture(16, 1, [](uint32_t x, uint32_t) { return x; });
    Bytes plain = DepthHeaded({16, 1, 4, RgbPalette(16), GroupStream(c, 4)});
    EXPECT_EQ(Score(plain, ".dat"), 1000);
    plain.push_back(0);
    EXPECT_EQ(Score(plain, ".dat"), 0);
    // The sizes do add up here: 32 entries and 16 * 5 / 8 = 10 bytes of pixels. Only the depth
    // itself is refused.
    EXPECT_EQ(Score(DepthHeaded({16, 1, 5, RgbPalette(32), Bytes(10, 0)}), ".dat"), 0);
    EXPECT_EQ(Score(DepthHeaded({0, 1, 4, RgbPalette(16), Bytes(8, 0)}), ".dat"), 0);

    // 32 x 8 pixels at 4 bits need 128 bytes, just what the block unpacks to.
    Bytes packed = DepthHeaded({32, 8, 4, RgbPalette(16), IceBlock(Bytes(128, 7))});
    EXPECT_EQ(Score(packed, ".dat"), 1000);
    packed.push_back(0);  // longer than the block says
    EXPECT_EQ(Score(packed, ".dat"), 0);
}

// A file that must be refused, with the exact message expected.
struct FailureCase {
    const char* name;
    Bytes file;
    std::string error;
};

Bytes DamagedIce()
{
    // The stream is read from its end: without its first bytes it runs dry.
    Bytes block = IceBlock(testpack::MixedData(5, 128, 64, 20));
    // Keeps the 12 header bytes, which are the signature and the two lengths, and removes the 20
    // bytes of stream behind them.
    block.erase(block.begin() + 12, block.begin() + 32);
    // The recorded length is corrected to the shortened block. Otherwise the file would fail
    // detection and never get as far as unpacking.
    PutU32be(block.data() + 4, uint32_t(block.size()));
    return block;
}

Bytes IceClaimingTooMuch()
{
    // 65535 x 1000 high-colour pixels from a block of 24 bytes.
    Bytes block = {'I', 'c', 'e', '!'};
    testsupport::AppendU32(block, 24);
    // 131070000 bytes, exactly what the picture needs. The sizes agree with each other, so the
    // file can only be refused because 24 bytes cannot hold that much.
    testsupport::AppendU32(block, 2u * 65535 * 1000);
    block.resize(24, 0xFF);
    return block;
}

// The damaged stream passes detection and reports the unpacker's message; the other two are
// refused as not being of this type at all.
const std::vector<FailureCase> kFailures = {
    {"NoKnownLayout", Bytes(1000, 0x11), "Not a valid RAW file"},
    {"PackIceStreamDamaged", DepthHeaded({32, 8, 4, RgbPalette(16), DamagedIce()}),
     "Unexpected end of compressed data"},
    {"PackIceClaimsMoreThanItCanHold", DepthHeaded({65535, 1000, 16, {}, IceClaimingTooMuch()}),
     "Not a valid RAW file"},
};

class RAWFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(RAWFailures, Refuse)
{
    const FailureCase& c = GetParam();
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoRAW, c.file, "x.raw"), c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, RAWFailures, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Goes through the choice among the classes rather than calling this one directly, and checks that
// the chosen palette number and description reach the opened picture.
TEST(ReadRAW, OpensThroughTheClassChoiceWithItsBuiltInPalette)
{
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(Screen(kLowBands, 4), "x.doo", picture).status, OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "RAW");
    EXPECT_STREQ(picture.classDescription, "Type 2b");
    EXPECT_EQ(picture.paletteState.rawPaletteIndex, 8);
    // A picture shown with a built-in palette keeps its palette order.
    EXPECT_EQ(Published(picture.desc), Decoded(RawPalettes16[8], 16));
}

}  // namespace
