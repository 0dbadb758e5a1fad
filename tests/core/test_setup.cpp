// Atari picture set-up, high-colour set-up, the resolution guess and the
// built-in palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/Atari.h"
#include "core/Img.h"
#include "formats/ClassFixture.h"
#include "support/TestSupport.h"

namespace {

using PixelFn = std::function<int(uint32_t x, uint32_t y)>;

// Gives the picture a type name, which the error texts below carry: a failure reads "Not a valid
// TST file".
class SetupImg : public Img {
public:
    SetupImg() { typeName = "TST"; }
};

// Wires desc to a palette state before each test, so that set-up can report which built-in palette
// is in use through state.rawPaletteIndex. The parameterised fixtures derive from this class and
// so get the same wiring and the same Atari initialisation per suite. A plain TEST, such as the
// one on real screens, has to call the initialisation itself.
class Setup : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitImgAtariIfPresent(); }
    void SetUp() override { desc.paletteState = &state; }
    ImgPaletteState state;
    ImgDesc desc;
};

// A temporary vector passed in, as in Bytes(Words({...})), lives until the end of the full
// expression, which covers the call under test.
ByteReader Bytes(const std::vector<uint8_t>& bytes) { return ByteReader(bytes.data(), bytes.size()); }

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : words)
        testsupport::AppendU16(bytes, w);
    return bytes;
}

// Published pixel (x, y) counted from the top; the published lines are bottom-up.
uint8_t PixelAt(const ImgDesc& d, uint32_t x, uint32_t y) { return d.indexedPixels[(d.height - 1 - y) * d.width + x]; }

// Finds the first pixel that differs from f, or "" when all agree.
std::string CompareIndexed(const ImgDesc& d, const PixelFn& f)
{
    // Walks from the top line down and stops at the first mismatch, so a failed EXPECT_EQ against
    // "" prints one pixel instead of a whole picture. The size comes from desc itself: an
    // unpublished picture of 0 x 0 would compare as equal, so check width and height before
    // relying on the result.
    for (uint32_t y = 0; y < d.height; ++y)
        for (uint32_t x = 0; x < d.width; ++x)
            if (PixelAt(d, x, y) != f(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                       std::to_string(PixelAt(d, x, y)) + ", expected " + std::to_string(f(x, y));
    return "";
}

// Pictures the resolution guess classifies clearly.
const PixelFn kLowBlocks = [](uint32_t x, uint32_t y) { return int((x / 20 + y / 25) % 16); };
// Blocks of 40 x 25 pixels, numbered diagonally in four values. Pixel (130, 60) lies in column 3,
// row 2, and gets (3 + 2) % 4 = 1.
const PixelFn kMediumBlocks = [](uint32_t x, uint32_t y) { return int((x / 40 + y / 25) % 4); };
// Rings around the centre of a 640 x 400 screen, alternating each time the squared distance grows
// by 3000. The centre has value 0; the corner (0, 0) gives 142400 / 3000 = 47, which is odd, so 1.
const PixelFn kHighRings = [](uint32_t x, uint32_t y) {
    const int dx = int(x) - 320, dy = int(y) - 200;
    return (dx * dx + dy * dy) / 3000 % 2;
};

// ---- SetupAtariPicture ----

TEST_F(Setup, LowScreenPublishes320x200WithItsPalette)
{
    // Values run over 0-15 and change from line to line, so a swapped line or a lost bit plane
    // shows up in the comparison.
    const PixelFn f = [](uint32_t x, uint32_t y) { return int((x * 7 + y * 3) % 16); };
    const std::vector<uint8_t> screen = classfixture::ScreenMemory(320, 200, 4, f);
    // Entries 0-7 step red through levels 0-7 with no blue; entries 8-15 repeat the reds with blue
    // at 7. No level goes above 7, which goes with the 9 bits (three a channel) expected below.
    std::vector<uint8_t> paletteWords;
    for (uint16_t i = 0; i < 16; ++i)
        testsupport::AppendU16(paletteWords, uint16_t(0x0100 * (i % 8) + (i / 8) * 0x0007));
    SetupImg img;
    // Stands in for a loaded file, so that the null check below proves that the set-up released
    // it.
    img.fileData = AllocateBytes(16);
    ASSERT_TRUE(img.SetupAtariPicture(&desc, Bytes(screen), Bytes(paletteWords), {.resolution = AtariResolution::Low})
                    .ok())
        << img.errorText;
    EXPECT_EQ(desc.width, 320u);
    EXPECT_EQ(desc.height, 200u);
    EXPECT_EQ(desc.resolutionType, 0);
    EXPECT_EQ(desc.paletteSize, 16u);
    EXPECT_EQ(img.paletteBits, 9);
    EXPECT_EQ(img.bitsPerPixel, 9);
    EXPECT_EQ(img.fileData, nullptr);
    // Three-bit levels are spread over 0-255: level 1 gives 255 / 7 = 36, or 0x24, and level 7
    // gives 255.
    EXPECT_EQ(desc.palette[1], 0x240000u);  // red level 1
    EXPECT_EQ(desc.palette[8], 0x0000FFu);  // blue level 7
    // -1 means that the caller's own palette is in use, not a built-in one.
    EXPECT_EQ(state.rawPaletteIndex, -1);
    EXPECT_EQ(CompareIndexed(desc, f), "");
}

TEST_F(Setup, MediumScreenWithDoublingPublishes640x400)
{
    const PixelFn f = [](uint32_t x, uint32_t y) { return int((x / 3 + y) % 4); };
    const std::vector<uint8_t> screen = classfixture::ScreenMemory(640, 200, 2, f);
    // 640 x 200 pixels of 2 bits take 32000 bytes. The 400 published lines come from doubling
    // alone.
    ASSERT_EQ(screen.size(), 32000u);
    SetupImg img;
    ASSERT_TRUE(img.SetupAtariPicture(&desc, Bytes(screen), Bytes(Words({0x0777, 0x0700, 0x0070, 0x0000})),
                                      {.lines = LineDoubling::DoubleMediumLines, .resolution = AtariResolution::Medium})
                    .ok());
    EXPECT_EQ(desc.width, 640u);
    EXPECT_EQ(desc.height, 400u);
    EXPECT_EQ(desc.resolutionType, 1);
    EXPECT_EQ(desc.paletteSize, 4u);
    EXPECT_EQ(desc.palette[1], 0xFF0000u);
    EXPECT_EQ(CompareIndexed(desc, [&](uint32_t x, uint32_t y) { return f(x, y / 2); }), "");
}

// Two stored palette words and the two colours they must lead to.
struct HighCase {
    uint16_t word0, word1;
    uint32_t colour0, colour1;
};
class SetupHighPalettes : public Setup, public ::testing::WithParamInterface<HighCase> {};

TEST_P(SetupHighPalettes, HighResolutionIsBlackAndWhite)
{
    const HighCase& c = GetParam();
    // Diagonal bands five pixels wide. The pixel values must come through unchanged whichever
    // palette is chosen, so inverting the pixels instead of the palette would fail.
    const PixelFn f = [](uint32_t x, uint32_t y) { return int((x + y) / 5 % 2); };
    const std::vector<uint8_t> screen = classfixture::ScreenMemory(640, 400, 1, f);
    SetupImg img;
    ASSERT_TRUE(
        img.SetupAtariPicture(&desc, Bytes(screen), Bytes(Words({c.word0, c.word1})), {.resolution = AtariResolution::High})
            .ok());
    EXPECT_EQ(desc.width, 640u);
    EXPECT_EQ(desc.height, 400u);
    EXPECT_EQ(desc.paletteSize, 2u);
    EXPECT_EQ(desc.palette[0], c.colour0);
    EXPECT_EQ(desc.palette[1], c.colour1);
    EXPECT_EQ(state.rawPaletteIndex, -1);
    EXPECT_EQ(CompareIndexed(desc, f), "");
}

// Whatever the words hold, the outcome is one of two pairs. Colour 1 is white only when its word
// is full white, in 9-bit (0x0777) or 12-bit (0x0FFF) form; otherwise the pair is white, black.
// The last row shows that other colours are not carried over.
INSTANTIATE_TEST_SUITE_P(Setup, SetupHighPalettes,
                         ::testing::Values(HighCase{0x0777, 0x0000, 0xFFFFFF, 0x000000},
                                           HighCase{0x0000, 0x0777, 0x000000, 0xFFFFFF},
                                           HighCase{0x0000, 0x0FFF, 0x000000, 0xFFFFFF},
                                           // colour 1 not fully white: colour 0 becomes white
                                           HighCase{0x0000, 0x0770, 0xFFFFFF, 0x000000},
                                           HighCase{0x0123, 0x0456, 0xFFFFFF, 0x000000}));

TEST_F(Setup, NarrowPictureIsConvertedAtSixteenPixelsAndCompacted)
{
    // 100 pixels a line are stored as 7 groups (112 pixels).
    const PixelFn f = [](uint32_t x, uint32_t y) { return int((x + 2 * y) % 16); };
    // The source is drawn at the stored width of 112, so columns 100-111 hold real values and not
    // zeros. If the lines were not closed up after conversion, each one would start 12 pixels
    // later than the one before, and the comparison would fail from the second line on.
    const std::vector<uint8_t> screen = classfixture::ScreenMemory(112, 200, 4, f);
    ASSERT_EQ(screen.size(), 112u * 200 / 2);
    std::vector<uint8_t> paletteWords(32, 0);
    SetupImg img;
    // Only the width is given; the defaults supply the 200 lines and the 4-bit pixels that the
    // screen was built with.
    ASSERT_TRUE(img.SetupAtariPicture(&desc, Bytes(screen), Bytes(paletteWords), {.width = 100}).ok());
    EXPECT_EQ(desc.width, 100u);
    EXPECT_EQ(desc.height, 200u);
    EXPECT_EQ(CompareIndexed(desc, f), "");
}

TEST_F(Setup, WithoutScreenOnlyThePixelBufferIsPrepared)
{
    SetupImg img;
    ASSERT_TRUE(img.AllocateAtariPicture({.width = 100, .height = 30, .lines = LineDoubling::None}).ok());
    EXPECT_NE(img.indexedPixels, nullptr);
    // The picture keeps the width asked for, although the lines in the buffer are rounded up to
    // 112 pixels.
    EXPECT_EQ(img.width, 100u);
    EXPECT_EQ(img.height, 30u);
    // Lines of whole 16-pixel groups, and the 4 bytes behind them (the sanitizer checks the size).
    std::memset(img.indexedPixels.get(), 0, 112 * 30 + 4);
    EXPECT_EQ(desc.width, 0u);  // not published
}

TEST_F(Setup, WithoutPaletteTheCallerSuppliesTheColours)
{
    const std::vector<uint8_t> screen = classfixture::ScreenMemory(320, 200, 4, kLowBlocks);
    SetupImg img;
    img.fileData = AllocateBytes(16);
    ASSERT_TRUE(img.ConvertAtariScreen(Bytes(screen), {}).ok());
    EXPECT_EQ(img.indexedPixels[0], 0);  // top line, not yet flipped
    EXPECT_EQ(img.indexedPixels[320 * 199], kLowBlocks(0, 199));
    // Unlike SetupAtariPicture, the conversion alone keeps the file data and leaves desc
    // untouched.
    EXPECT_NE(img.fileData, nullptr);
    EXPECT_EQ(desc.width, 0u);
}

TEST_F(Setup, ResolutionWithoutPlaneCountIsRejected)
{
    // Far more than a 16 x 16 picture needs (128 bytes even at four planes), so the rejection
    // cannot come from a short screen.
    const std::vector<uint8_t> screen(32000);
    SetupImg img;
    EXPECT_FALSE(img.ConvertAtariScreen(Bytes(screen), {.width = 16,
                                                        .height = 16,
                                                        .lines = LineDoubling::None,
                                                        .resolution = AtariResolution(3)})
                     .ok());
    EXPECT_EQ(img.errorText, "Not a valid TST file");
}

// One buffer in each case is a single byte too short while the other is long enough, so the
// failure has one possible cause.
struct ShortCase {
    const char* name;
    uint32_t screenBytes, paletteBytes;
    AtariResolution resolution;
};
class SetupShortData : public Setup, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(SetupShortData, ScreenOrPaletteShorterThanTheResolutionNeedsIsRejected)
{
    const ShortCase& c = GetParam();
    const std::vector<uint8_t> screen(c.screenBytes), words(c.paletteBytes);
    SetupImg img;
    EXPECT_FALSE(img.SetupAtariPicture(&desc, Bytes(screen), Bytes(words), {.resolution = c.resolution}).ok())
        << c.name;
    EXPECT_EQ(img.errorText, "Not a valid TST file");
    EXPECT_EQ(desc.width, 0u);
}

// The limits are 32000 screen bytes for each resolution, and two bytes per palette entry: 32 for
// 16 colours, 8 for 4 and 4 for 2. A guessed resolution has the same screen limit.
INSTANTIATE_TEST_SUITE_P(Setup, SetupShortData,
                         ::testing::Values(ShortCase{"low screen", 31999, 32, AtariResolution::Low},
                                           // doubled medium lines: 200 lines are read
                                           ShortCase{"medium screen", 31999, 8, AtariResolution::Medium},
                                           ShortCase{"high screen", 31999, 4, AtariResolution::High},
                                           ShortCase{"guessed screen", 31999, 32, AtariResolution::Guess},
                                           ShortCase{"low palette", 32000, 31, AtariResolution::Low},
                                           ShortCase{"medium palette", 32000, 7, AtariResolution::Medium},
                                           ShortCase{"high palette", 32000, 3, AtariResolution::High}));

TEST_F(Setup, SizeBeyondFourGigabytesIsRejected)
{
    SetupImg img;
    // The width is already a multiple of 16, so it is the product that overflows: 0xFFFFFFF0 x 2
    // is 0x1FFFFFFE0, which 32 bits would cut to 0xFFFFFFE0. The size has to be worked out in a
    // wider type before anything is allocated.
    EXPECT_FALSE(img.AllocateAtariPicture({.width = 0xFFFFFFF0u, .height = 2, .lines = LineDoubling::None}).ok());
    EXPECT_EQ(img.errorText, "Not a valid TST file");
    EXPECT_EQ(img.indexedPixels, nullptr);
}

// The pixel function is held by address and called only when the test runs. A rawPaletteIndex of
// -1 stands for the caller's palette, 0 for the first built-in one.
struct GuessCase {
    const char* name;
    uint32_t width, height, planes;
    const PixelFn* pixels;
    uint8_t resolution;
    int32_t rawPaletteIndex;
    uint32_t colour0;  // the decoded first palette entry
};
class SetupGuessed : public Setup, public ::testing::WithParamInterface<GuessCase> {};

TEST_P(SetupGuessed, GuessedResolutionChoosesThePalette)
{
    const GuessCase& c = GetParam();
    const std::vector<uint8_t> screen = classfixture::ScreenMemory(c.width, c.height, c.planes, *c.pixels);
    // All three layouts fill the same 32000 bytes (320 x 200 x 4, 640 x 200 x 2 and 640 x 400 x 1
    // bits), so the size says nothing about the resolution and the guess has to rest on the
    // content.
    ASSERT_EQ(screen.size(), 32000u);
    // The caller's 16 words: colour 0 is dark red.
    std::vector<uint8_t> words = Words({0x0300});
    // The guess may turn out low, so the full 16 words are supplied; the added ones are black.
    words.resize(32, 0);
    SetupImg img;
    ASSERT_TRUE(img.SetupAtariPicture(&desc, Bytes(screen), Bytes(words), {.resolution = AtariResolution::Guess}).ok())
        << img.errorText;
    EXPECT_EQ(desc.resolutionType, c.resolution) << c.name;
    EXPECT_EQ(state.rawPaletteIndex, c.rawPaletteIndex);
    // The caller's 0x0300 shows only in the low case: red level 3 is 3 x 255 / 7 = 109, or 0x6D.
    // The other two must show the built-in white instead.
    EXPECT_EQ(desc.palette[0], c.colour0);
    // Low stays at 200 lines. Medium reaches 400 because its 200 lines are doubled, and high has
    // 400 of its own.
    EXPECT_EQ(desc.height, 400u / (c.resolution == 0 ? 2 : 1));
}

INSTANTIATE_TEST_SUITE_P(
    Setup, SetupGuessed,
    ::testing::Values(GuessCase{"low", 320, 200, 4, &kLowBlocks, 0, -1, 0x6D0000},
                      // medium and high take palette 0 of their built-in set: colour 0 white
                      GuessCase{"medium", 640, 200, 2, &kMediumBlocks, 1, 0, 0xFFFFFF},
                      GuessCase{"high", 640, 400, 1, &kHighRings, 2, 0, 0xFFFFFF}));

TEST(GuessAtariResolution, RealScreensOfEachResolution)
{
    const auto corpus = testsupport::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "no corpus";
    // This test does not use the Setup fixture, so it has to initialise the Atari code itself.
    InitImgAtariIfPresent();
    struct RealCase {
        const char* file;
        int resolution;
    };
    // DEGAS files: 34 header bytes, then the screen.
    for (const RealCase& c : {RealCase{"public/PI1/MOUSE.PI1", 0}, RealCase{"public/PI1/VALENTIN.PI2", 1},
                              RealCase{"public/PI1/HIDDEN.PI3", 2}}) {
        const std::vector<uint8_t> file = testsupport::ReadFile(corpus / c.file);
        // Guards the iterator range below, which would run past the end of a shorter file.
        // GTEST_SKIP leaves the whole test, so one missing file also skips those after it.
        if (file.size() < 34 + 32000)
            GTEST_SKIP() << c.file << " missing";
        const std::vector<uint8_t> screen(file.begin() + 34, file.begin() + 34 + 32000);
        std::vector<uint8_t> work(256000);
        EXPECT_EQ(GuessAtariResolution(work.data(), screen.data()), c.resolution) << c.file;
    }
}

// ---- SetupHighColour ----

TEST_F(Setup, HighColourPixelsBecomeTrueColourBottomUp)
{
    std::vector<uint8_t> file = {'H', 'D', 'R', 0, 0, 0};  // 6 bytes before the pixels
    // Five bits red, six green, five blue: white and red form the top line, green and blue the
    // bottom one.
    for (uint16_t w : {0xFFFF, 0xF800, 0x07E0, 0x001F})
        testsupport::AppendU16(file, w);
    SetupImg img;
    img.fileData = AllocateBytes(file.size());
    std::memcpy(img.fileData.get(), file.data(), file.size());
    // The length is kept apart from the buffer and has to be set by hand here: 6 + 4 x 2 = 14
    // bytes.
    img.dataSize = uint32_t(file.size());
    ASSERT_TRUE(img.SetupHighColour(&desc, img.FileBytesFrom(6), {.width = 2, .height = 2}).ok()) << img.errorText;
    EXPECT_EQ(img.paletteBits, 16);
    EXPECT_EQ(img.hasPalette, 0);
    EXPECT_EQ(img.fileData, nullptr);
    EXPECT_EQ(desc.palette, nullptr);
    ASSERT_NE(desc.rgbPixels, nullptr);
    // Blue, green, red; the bottom line (green, blue) comes first.
    const std::vector<uint8_t> expected = {0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    // Lines follow each other without padding: 2 pixels x 3 bytes x 2 lines = 12 bytes.
    EXPECT_EQ(std::vector<uint8_t>(desc.rgbPixels, desc.rgbPixels + 12), expected);
}

// The offset is where the pixels start, and dataSize is the length of the whole file, including
// the bytes before that offset.
struct HighColourFailure {
    uint32_t offset, width, height, dataSize;
    const char* message;
};
class SetupHighColourFailures : public Setup, public ::testing::WithParamInterface<HighColourFailure> {};

TEST_P(SetupHighColourFailures, FailWithoutReadingPastTheData)
{
    const HighColourFailure& c = GetParam();
    SetupImg img;
    img.fileData = AllocateBytes(c.dataSize);
    std::memset(img.fileData.get(), 0xFF, c.dataSize);
    img.dataSize = c.dataSize;
    EXPECT_FALSE(img.SetupHighColour(&desc, img.FileBytesFrom(c.offset), {.width = c.width, .height = c.height}).ok());
    EXPECT_EQ(img.errorText, c.message);
    // A refused picture must not leave a pixel buffer behind.
    EXPECT_EQ(img.rgbPixels, nullptr);
}

// A zero side has its own message, although such a picture would need no data at all. The third
// row is one byte short: 4 x 4 x 2 = 32 bytes are needed and 31 follow the offset. The fourth
// starts beyond the data. In the last, 0x10000 x 0x10000 pixels would wrap to 0 in 32 bits and
// seem to fit.
INSTANTIATE_TEST_SUITE_P(Setup, SetupHighColourFailures,
                         ::testing::Values(HighColourFailure{0, 0, 4, 100, "Image has width 0"},
                                           HighColourFailure{0, 4, 0, 100, "Image has height 0"},
                                           HighColourFailure{6, 4, 4, 6 + 31, "Not a valid TST file"},
                                           HighColourFailure{200, 1, 1, 100, "Not a valid TST file"},
                                           HighColourFailure{0, 0x10000, 0x10000, 100, "Not a valid TST file"}));

// ---- built-in palettes ----

TEST(RawPalettes, HoldBigEndianWords)
{
    // The first index picks the palette, the second a byte within it. Word n sits at bytes 2n and
    // 2n + 1, high byte first, so the last of 16 words starts at byte 30.
    EXPECT_EQ(RawPalettes16[0][0], 0x0F);
    EXPECT_EQ(RawPalettes16[0][1], 0xFF);
    EXPECT_EQ(RawPalettes16[8][4], 0x0C);  // word 2: C21
    EXPECT_EQ(RawPalettes16[8][5], 0x21);
    EXPECT_EQ(RawPalettes16[3][30], 0x0F);  // last word: FFF
    EXPECT_EQ(RawPalettes4[4][2], 0x0F);    // word 1: F11
    EXPECT_EQ(RawPalettes4[4][3], 0x11);
    EXPECT_EQ(RawPalettes2[1][2], 0x0F);
    EXPECT_EQ(RawPalettes2[1][0], 0x00);
}

struct NextCase {
    int32_t paletteSize;
    uint8_t resolution;
    int32_t before, after;
    const uint8_t* words;  // the palette expected afterwards
};
class NextRawPaletteCases : public Setup, public ::testing::WithParamInterface<NextCase> {};

TEST_P(NextRawPaletteCases, StepsAndWraps)
{
    const NextCase& c = GetParam();
    SetupImg img;
    // The built-in words use levels up to 15, so they need four bits a channel.
    img.paletteBits = 12;
    img.paletteSize = c.paletteSize;
    state.rawPaletteIndex = c.before;
    img.NextRawPalette(&state, c.resolution);
    EXPECT_EQ(state.rawPaletteIndex, c.after);
    uint32_t expected[16];
    // The expected colours come from the same decoder, so this test checks which palette is chosen
    // and not how its colours are converted. NextRawPaletteDecodesTheBuiltInColours pins actual
    // colour values.
    img.DecodeAtariPalette(c.words, expected, uint32_t(c.paletteSize));
    EXPECT_EQ(0, std::memcmp(img.palette, expected, sizeof(uint32_t) * c.paletteSize));
}

// The first row of each size starts at that set's last index and wraps to 0: 8 for 16 colours, 4
// for 4 colours, 1 for 2 colours.
INSTANTIATE_TEST_SUITE_P(Setup, NextRawPaletteCases,
                         ::testing::Values(NextCase{16, 0, 8, 0, RawPalettes16[0]},
                                           NextCase{16, 0, 0, 1, RawPalettes16[1]},
                                           NextCase{4, 1, 4, 0, RawPalettes4[0]},
                                           NextCase{4, 1, 2, 3, RawPalettes4[3]},
                                           NextCase{2, 2, 1, 0, RawPalettes2[0]},
                                           NextCase{2, 2, 0, 1, RawPalettes2[1]},
                                           // the palette size decides over the resolution
                                           NextCase{2, 0, 0, 1, RawPalettes2[1]}));

TEST_F(Setup, NextRawPaletteDecodesTheBuiltInColours)
{
    SetupImg img;
    img.paletteBits = 12;
    img.paletteSize = 16;
    // The last 16-colour palette, so the step wraps to palette 0, whose first word 0x0FFF is
    // white.
    state.rawPaletteIndex = 8;
    img.NextRawPalette(&state, 0);
    EXPECT_EQ(img.palette[0], 0xFFFFFFu);
    EXPECT_EQ(img.palette[1], 0xFF0000u);
    EXPECT_EQ(img.palette[15], 0x000000u);
}

TEST_F(Setup, NextRawPaletteLeavesCustomPicturesAlone)
{
    SetupImg img;
    img.paletteSize = 8;
    img.palette[0] = 0x123456;
    state.rawPaletteIndex = 0;
    // Neither 8 entries nor resolution 3 selects a built-in set, so both the index and the colours
    // must stay as they were.
    img.NextRawPalette(&state, 3);
    EXPECT_EQ(state.rawPaletteIndex, 0);
    EXPECT_EQ(img.palette[0], 0x123456u);
}

TEST_F(Setup, NextRawPaletteDecodesNoMoreThanTheBuiltInPaletteHolds)
{
    // A low-resolution picture with 20 entries gets the 16 words of a palette; the rest stay.
    SetupImg img;
    img.paletteBits = 12;
    // No set has 20 entries, so resolution 0 selects the 16-colour one. Decoding by the palette
    // size would read four words beyond the chosen palette.
    img.paletteSize = 20;
    // A marker just behind the 16 decoded entries; it changes if the decoder writes one too many.
    img.palette[16] = 0x123456;
    state.rawPaletteIndex = 0;
    img.NextRawPalette(&state, 0);
    EXPECT_EQ(state.rawPaletteIndex, 1);
    EXPECT_EQ(img.palette[15], 0xFFFFFFu);
    EXPECT_EQ(img.palette[16], 0x123456u);
}

}  // namespace
