// PhotoChrome and Overscan Interlaced pictures: line palettes picked by column
// and colour, run-length blocks, and double pictures (plain or XOR-stored)
// blended into one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using namespace classfixture;
using testsupport::AppendU16;
using testsupport::DescToRgb;
using testsupport::RgbImage;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;
using IndexFn = std::function<uint8_t(uint32_t x, uint32_t y)>;

// Four bit planes one after the other, rows of width / 8 bytes.
Bytes ContiguousPlanes(uint32_t width, uint32_t height, const IndexFn& index)
{
    // One plane of a 320 x 200 picture is 8000 bytes, so plane k starts at 8000 * k. The width has
    // to be a multiple of 8, or rows would share bytes.
    const size_t plane = size_t(width) * height / 8;
    Bytes b(4 * plane, 0);
    // Bit k of the index goes to plane k and the leftmost pixel to the top bit. For 320 pixels per
    // row, x = 10, y = 1, k = 2 sets 0x80 >> 2 = 0x20 in byte 2 * 8000 + 330 / 8 = 16041.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t k = 0; k < 4; ++k)
                if ((index(x, y) >> k) & 1)
                    b[k * plane + (size_t(y) * width + x) / 8] |= uint8_t(0x80 >> (x % 8));
    return b;
}

// The inverse of ContiguousPlanes for one pixel. It lets a test write bitmap bytes by hand and
// still ask which colour index each pixel has.
uint8_t IndexIn(const Bytes& planes, uint32_t width, uint32_t height, uint32_t x, uint32_t y)
{
    const size_t plane = size_t(width) * height / 8;
    uint8_t c = 0;
    for (uint32_t k = 0; k < 4; ++k)
        c |= uint8_t(((planes[k * plane + (size_t(y) * width + x) / 8] >> (7 - x % 8)) & 1) << k);
    return c;
}

// ---- PhotoChrome ----

constexpr uint32_t kPaletteWords = 9616;

// The palette slot of colour c at column x among a line's 64 colours.
uint32_t PcsSlot(uint32_t x, uint32_t c)
{
    // s counts the column switches already passed, and each moves on by 16 slots. Colour 3 has x1
    // = 25 and switches at columns 12, 88 and 200, so it uses slots 3, 19, 35 and 51. Colours 14
    // and 15 switch only twice.
    const uint32_t x1 = c % 2 == 0 ? 10 * c + 1 : 10 * c - 5;
    const uint32_t s = (x >= 4 * c) + (c < 14 && x >= 4 * c + 76) + (c < 14 && x >= x1 + 175) +
                       (c == 14 && x >= 148) + (c == 15 && x >= 152);
    return 16 * s + c;
}

uint8_t FirstIndex(uint32_t x, uint32_t y) { return y == 0 ? 0 : uint8_t((x * 7 + y * 3) % 16); }
uint8_t SecondIndex(uint32_t x, uint32_t y) { return y == 0 ? 0 : uint8_t((x / 3 + y * 5) % 16); }

// Word i shows red i mod 8, green (i / 8) mod 8 and blue (i / 64) mod 8 (plus
// a shift for the second set): neighbouring slots always differ.
Words PaletteSet(uint32_t shift)
{
    Words w(kPaletteWords);
    // Word 75 is 0x0311 with shift 0 (75 % 8 = 3, 9 % 8 = 1, 1) and 0x0614 with shift 3.
    // Components stay within 0 to 7, which fits the 9-bit palettes expected below.
    for (uint32_t i = 0; i < kPaletteWords; ++i)
        w[i] = uint16_t(((i + shift) % 8) << 8 | ((i / 8) % 8) << 4 | ((i / 64 + shift) % 8));
    return w;
}

// A bitmap block as writers start it (40 zero bytes), then the rest copied.
Bytes BitmapBlock(const Bytes& bitmap)
{
    Bytes b;
    // The command count comes first. It counts commands, not bytes: one repeat and one copy.
    AppendU16(b, 2);
    // 0x28 repeats the following byte 40 times. The 0x01 already belongs to the second command, a
    // copy whose 16-bit length is written next.
    b.insert(b.end(), {0x28, 0x00, 0x01});
    // A full bitmap leaves 32000 - 40 = 31960 bytes, which fits the length word. The 40 bytes left
    // out must be zero in the bitmap passed in, since they are dropped without a look.
    AppendU16(b, uint16_t(bitmap.size() - 40));
    b.insert(b.end(), bitmap.begin() + 40, bitmap.end());
    return b;
}

// One long copy command for the whole set. Its length counts words, not bytes, unlike the length
// in a bitmap block.
Bytes PaletteBlock(const Words& words)
{
    Bytes b;
    AppendU16(b, 1);
    b.push_back(0x01);
    AppendU16(b, uint16_t(words.size()));
    for (uint16_t w : words)
        AppendU16(b, w);
    return b;
}

// Six bytes, so the flags sit at offset 4, the bitmap's command count at 6 and its first command
// at 8. The failing and scoring cases patch those offsets.
Bytes PcsHeader(uint8_t flags)
{
    Bytes f;
    AppendU16(f, 320);
    AppendU16(f, 200);
    f.push_back(flags);
    f.push_back(0);
    return f;
}

// Works on a copy of the first argument, so the result must be assigned or returned.
Bytes Append(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes PcsFile(uint8_t flags = 0)
{
    Bytes f = PcsHeader(flags);
    f = Append(f, BitmapBlock(ContiguousPlanes(320, 200, FirstIndex)));
    f = Append(f, PaletteBlock(PaletteSet(0)));
    // Any non-zero flags value makes a double picture. 0x80 therefore asks for a second picture
    // while leaving both plain-storage bits clear.
    if (flags == 0)
        return f;
    const Words first = PaletteSet(0);
    Words second = PaletteSet(3);
    // Without bit 1 the second palettes are stored as XOR of the first, word by word, and the
    // reader has to apply the same XOR to get them back.
    if (!(flags & 2))
        for (uint32_t i = 0; i < kPaletteWords; ++i)
            second[i] ^= first[i];
    // The XOR may be done on colour indices because each index bit has its own plane, so the
    // result equals an XOR of the plane bytes.
    const IndexFn stored = [&](uint32_t x, uint32_t y) {
        return uint8_t((flags & 1) ? SecondIndex(x, y) : SecondIndex(x, y) ^ FirstIndex(x, y));
    };
    f = Append(f, BitmapBlock(ContiguousPlanes(320, 200, stored)));
    return Append(f, PaletteBlock(second));
}

// What one PhotoChrome picture shows at (x, y).
Rgb PcsColour(const Words& words, uint8_t c, uint32_t x, uint32_t y)
{
    if (y == 0 || (c == 0 && x >= 316))
        return {0, 0, 0};
    return StColour(words[48 * (y - 1) + PcsSlot(x, c)]);
}

TEST(PCS, OnePictureTakesItsLineColoursByColumnAndColour)
{
    OpenedPicture picture;
    // flags 0 writes a single picture, so no blending hides a wrong slot: each pixel must equal
    // exactly one palette word.
    const OpenResult result = Open(PcsFile(0), "picture.pcs", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "PCS");
    EXPECT_EQ(picture.paletteBits, 9);
    const Words words = PaletteSet(0);
    // Line 0 is black, and so is colour 0 in the four rightmost columns; the
    // last 16 colours read for a line are the first 16 of the next.
    ExpectPicture(DescToRgb(picture.desc), 320, 200,
                  [&](uint32_t x, uint32_t y) { return PcsColour(words, FirstIndex(x, y), x, y); });
}

TEST(PCS, SlotsAtTheColumnSwitches)
{
    // PcsSlot supplies the expected colours of the picture tests, so its switch columns are pinned
    // here with fixed numbers. Colour 0 passes its first switch at column 0 and never uses slot 0.
    EXPECT_EQ(PcsSlot(0, 0), 16u);
    EXPECT_EQ(PcsSlot(75, 0), 16u);
    EXPECT_EQ(PcsSlot(76, 0), 32u);
    EXPECT_EQ(PcsSlot(175, 0), 32u);
    // For colour 0 x1 is 1, which puts the third switch at column 1 + 175 = 176.
    EXPECT_EQ(PcsSlot(176, 0), 48u);
    // Colour 14 switches at 56 and then at 148, not at 4 * 14 + 76 = 132. Colour 15 follows the
    // same pattern at 60 and 152.
    EXPECT_EQ(PcsSlot(147, 14), 30u);
    EXPECT_EQ(PcsSlot(148, 14), 46u);
    EXPECT_EQ(PcsSlot(151, 15), 31u);
    EXPECT_EQ(PcsSlot(152, 15), 47u);
}

struct FlagsCase {
    const char* name;
    uint8_t flags;
};

class PCSDouble : public testing::TestWithParam<FlagsCase> {};

// Bit 0 set: the second bitmap is stored plainly, else as XOR of the first;
// bit 1 likewise for the second palettes.
TEST_P(PCSDouble, SecondPictureIsRestoredAndBlended)
{
    OpenedPicture picture;
    const OpenResult result = Open(PcsFile(GetParam().flags), "double.pcs", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    // The expected second picture is built from the plain set and plain indices for all flags, so
    // the four storage forms must decode to the same image.
    const Words first = PaletteSet(0), second = PaletteSet(3);
    ExpectPicture(DescToRgb(picture.desc), 320, 200, [&](uint32_t x, uint32_t y) {
        return Blend(PcsColour(first, FirstIndex(x, y), x, y), PcsColour(second, SecondIndex(x, y), x, y));
    });
}

INSTANTIATE_TEST_SUITE_P(Flags, PCSDouble,
                         testing::Values(FlagsCase{"BothXored", 0x80}, FlagsCase{"PlainBitmap", 1},
                                         FlagsCase{"PlainPalettes", 2}, FlagsCase{"BothPlain", 3}),
                         [](const auto& info) { return info.param.name; });

// The four command kinds, a repeat beyond the end of the bitmap (cut, its
// value consumed) and a literal beyond the end of the palettes (skipped
// whole): the next block must still start in the right place.
TEST(PCS, BlockCommandsAndOverlongRuns)
{
    Bytes bitmap(32000, 0);
    std::fill(bitmap.begin() + 40, bitmap.begin() + 60, 0xFF);
    bitmap[60] = 0xF0;
    bitmap[61] = 0x0F;
    bitmap[62] = bitmap[63] = bitmap[64] = 0xAA;
    bitmap[65] = 0x81;
    bitmap[66] = 0x18;
    // Flags 3 adds a second picture stored plainly. Its blocks come after both overlong runs, so a
    // reader that lost its place would fail or show wrong colours.
    Bytes f = PcsHeader(3);
    // Six commands follow. A control byte of 0 or 1 takes a 16-bit length and repeats or copies;
    // 0x03 repeats three times; 0xFE is -2 as a signed byte and copies two bytes. The last run has
    // room for only 32000 - 67 = 31933 bytes.
    AppendU16(f, 6);
    f.insert(f.end(), {0x28, 0x00,                      // 40 zero bytes
                       0x00, 0x00, 0x14, 0xFF,          // 20 x 0xFF
                       0x01, 0x00, 0x02, 0xF0, 0x0F,    // 2 bytes copied
                       0x03, 0xAA,                      // 3 x 0xAA
                       0xFE, 0x81, 0x18,                // 2 bytes copied
                       0x00, 0xFF, 0xFF, 0x00});        // 65535 zero bytes, cut to the bitmap
    Words words = PaletteSet(0);
    // The block announces 9700 words. The 168 bytes beyond the palette set must be passed over, or
    // the next bitmap's command count would be read from 0x0777 words.
    words.resize(kPaletteWords + 84, 0x0777);           // 84 words too many
    f = Append(f, PaletteBlock(words));
    f = Append(f, BitmapBlock(ContiguousPlanes(320, 200, SecondIndex)));
    f = Append(f, PaletteBlock(PaletteSet(3)));

    OpenedPicture picture;
    const OpenResult result = Open(f, "runs.pcs", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    const Words first = PaletteSet(0), second = PaletteSet(3);
    ExpectPicture(DescToRgb(picture.desc), 320, 200, [&](uint32_t x, uint32_t y) {
        return Blend(PcsColour(first, IndexIn(bitmap, 320, 200, x, y), x, y),
                     PcsColour(second, SecondIndex(x, y), x, y));
    });
}

TEST(PCS, PalettesEndingWithTheFileLeaveTheRestBlack)
{
    Bytes f = PcsFile(0);
    f.resize(f.size() - 2 * (kPaletteWords - 4800));  // 4800 palette words remain
    OpenedPicture picture;
    const OpenResult result = Open(f, "short.pcs", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    const RgbImage shown = DescToRgb(picture.desc);
    const Words words = PaletteSet(0);
    for (uint32_t x = 0; x < 320; ++x) {
        ASSERT_EQ(Pixel(shown, x, 50), PcsColour(words, FirstIndex(x, 50), x, 50)) << x;
        ASSERT_EQ(Pixel(shown, x, 150), (Rgb{0, 0, 0})) << x;
    }
}

TEST(PCS, ShortFirstBitmapLeavesZeroBytes)
{
    Bytes f = PcsHeader(0);
    // A single command fills 40 bytes and the block is then finished. The bitmap is not required
    // to be full: the other 31960 bytes count as zero, so each pixel has index 0, and the palette
    // block follows directly.
    AppendU16(f, 1);
    f.insert(f.end(), {0x28, 0x00});
    f = Append(f, PaletteBlock(PaletteSet(0)));
    OpenedPicture picture;
    ASSERT_EQ(Open(f, "empty.pcs", picture).status, OpenStatus::Ok);
    const Words words = PaletteSet(0);
    ExpectPicture(DescToRgb(picture.desc), 320, 200,
                  [&](uint32_t x, uint32_t y) { return PcsColour(words, 0, x, y); });
}

// The file is a function, so its bytes are built only when the test calls it.
struct BadCase {
    const char* name;
    std::function<Bytes()> file;
    const char* error;
};

class PCSBad : public testing::TestWithParam<BadCase> {};

TEST_P(PCSBad, FailsWithItsText)
{
    EXPECT_EQ(ReadError(GetImgClassInfoPCS, GetParam().file(), "bad.pcs"), GetParam().error);
}

// Valid up to the end of the first bitmap. The cases append a missing, cut or empty palette block
// to it.
Bytes FirstBitmapOnly() { return Append(PcsHeader(0), BitmapBlock(ContiguousPlanes(320, 200, FirstIndex))); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PCSBad,
    testing::Values(
        BadCase{"NoPaletteBlock", FirstBitmapOnly, "Not a valid PCS file"},
        BadCase{"OneByteForThePaletteCount",
                [] { return Append(FirstBitmapOnly(), {0x00}); }, "Not a valid PCS file"},
        BadCase{"PaletteCountZero",
                [] { return Append(FirstBitmapOnly(), {0x00, 0x00, 0x01, 0x00, 0x01, 0x07, 0x77}); },
                "Not a valid PCS file"},
        BadCase{"SecondPictureMissing",
                [] {
                    Bytes f = PcsFile(0);
                    // Flag 1 promises a second picture, but the file ends after the first one's
                    // palettes.
                    f[4] = 1;
                    return f;
                },
                "Not a valid PCS file"},
        BadCase{"SecondBitmapCountZero",
                [] {
                    Bytes f = PcsFile(0);
                    // Flags 3 promises a second picture, and the appended bytes start its bitmap
                    // with a command count of 0, which is refused even though a run follows.
                    f[4] = 3;
                    return Append(f, {0x00, 0x00, 0x28, 0x00});
                },
                "Not a valid PCS file"},
        BadCase{"CommandByteLastInFile",
                [] {
                    Bytes f = PcsHeader(0);
                    AppendU16(f, 3);
                    // Three commands: 40 zeros, a copy of 7 bytes (0xF9 is -7), and a repeat of 3
                    // whose value is missing. The file is 6 + 2 + 11 = 19 bytes, just above the 18
                    // that are too few, so the content is what fails.
                    f.insert(f.end(), {0x28, 0x00, 0xF9, 1, 2, 3, 4, 5, 6, 7, 0x03});
                    return f;  // the bitmap block ends quietly, no palette block follows
                },
                "Not a valid PCS file"},
        BadCase{"WidthChanged",
                [] {
                    Bytes f = PcsFile(0);
                    // Changes the low byte of the width from 0x40 to 0x3F, making 319.
                    f[1] = 0x3F;
                    return f;
                },
                "Not a valid PCS file"},
        BadCase{"EighteenBytes",
                [] {
                    Bytes f = PcsFile(0);
                    f.resize(18);
                    return f;
                },
                "File too small for type PCS"}),
    [](const auto& info) { return info.param.name; });

// An empty change leaves the valid file as it is, and the test must check for that before calling
// it, since calling an empty std::function throws.
struct ScoreCase {
    const char* name;
    std::function<void(Bytes&)> change;
    const char* extension;
    int32_t score;
};

class PCSScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(PCSScore, FollowsHeaderAndExtension)
{
    Bytes f = PcsFile(0);
    if (GetParam().change)
        GetParam().change(f);
    EXPECT_EQ(Score(GetImgClassInfoPCS, f, GetParam().extension), GetParam().score);
}

std::function<void(Bytes&)> Resize(size_t n)
{
    // The size is captured by value because the returned function runs long after this call has
    // ended.
    return [n](Bytes& f) { f.resize(n); };
}
std::function<void(Bytes&)> SetWord(size_t at, uint16_t w)
{
    // Writes two bytes big-endian at the given offset, so the file must reach at least at + 2
    // bytes.
    return [at, w](Bytes& f) { PutU16be(&f[at], w); };
}

// Offsets 6 and 8 are the command count and the first command. 0x2700 is a run of 39 zeros and
// 0x2801 a run of 40 ones; both are refused, as detection wants exactly 40 zeros. Counts from 1 to
// 32000 are allowed, with 0 and 32001 just outside.
INSTANTIATE_TEST_SUITE_P(Cases, PCSScore,
                         testing::Values(ScoreCase{"OwnExtension", nullptr, ".PCS", 1000},
                                         ScoreCase{"OtherExtension", nullptr, ".dat", 4},
                                         ScoreCase{"NineteenBytes", Resize(19), ".pcs", 1000},
                                         ScoreCase{"EighteenBytes", Resize(18), ".pcs", 0},
                                         ScoreCase{"HeightChanged", SetWord(2, 199), ".pcs", 0},
                                         ScoreCase{"FirstRunNot40", SetWord(8, 0x2700), ".pcs", 0},
                                         ScoreCase{"FirstRunNotZero", SetWord(8, 0x2801), ".pcs", 0},
                                         ScoreCase{"NoCommands", SetWord(6, 0), ".pcs", 0},
                                         ScoreCase{"MostCommands", SetWord(6, 32000), ".pcs", 1000},
                                         ScoreCase{"TooManyCommands", SetWord(6, 32001), ".pcs", 0}),
                         [](const auto& info) { return info.param.name; });

TEST(PCS, PublicFileOpensAsPhotoChrome)
{
    const auto dir = testsupport::CorpusDir();
    // The corpus is optional, so a missing directory skips the test instead of failing it.
    if (dir.empty())
        GTEST_SKIP() << "no corpus";
    // LoadPicture is called directly here, without the fixture's Open, so the classes are set up
    // first.
    testsupport::InitClassesOnce();
    OpenedPicture picture;
    const OpenResult result = LoadPicture(dir / "public/PCS/2.PCS", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "PCS");
    EXPECT_EQ(picture.desc.width, 320u);
    EXPECT_EQ(picture.desc.height, 200u);
}

// ---- Overscan Interlaced ----

constexpr uint32_t kPciWidth = 352, kPciHeight = 278;

// The two index patterns run at different speeds across and down the picture, so exchanging the
// pictures or blending one with itself gives other colours.
uint8_t PciFirst(uint32_t x, uint32_t y) { return uint8_t((x + 2 * y) % 16); }
uint8_t PciSecond(uint32_t x, uint32_t y) { return uint8_t((x / 5 + y) % 16); }
// Colour k of line y of picture p.
uint16_t PciWord(uint32_t p, uint32_t y, uint32_t k) { return uint16_t((k & 7) << 8 | (y & 7) << 4 | (k >> 3) << p); }

// Two bitmaps of 4 * 12232 = 48928 bytes each put the palettes at 97856. They add 2 * 278 * 16
// words, or 17792 bytes, for a total of 115648. Another size cuts the end off or adds a tail.
Bytes PciFile(size_t size = 115648)
{
    Bytes f = ContiguousPlanes(kPciWidth, kPciHeight, PciFirst);
    f = Append(f, ContiguousPlanes(kPciWidth, kPciHeight, PciSecond));
    for (uint32_t p = 0; p < 2; ++p)
        for (uint32_t y = 0; y < kPciHeight; ++y)
            for (uint32_t k = 0; k < 16; ++k)
                AppendU16(f, PciWord(p, y, k));
    // 0x55 fills only bytes beyond the normal length; a smaller size removes palette words
    // instead.
    f.resize(size, 0x55);
    return f;
}

TEST(PCI, BothPicturesBlendWithTheirLinePalettes)
{
    OpenedPicture picture;
    const OpenResult result = Open(PciFile(), "picture.pci", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "PCI");
    EXPECT_EQ(picture.paletteBits, 9);
    ExpectPicture(DescToRgb(picture.desc), kPciWidth, kPciHeight, [](uint32_t x, uint32_t y) {
        // Each picture takes its colour from its own palette for the same line, and only then are
        // the two colours mixed.
        return Blend(StColour(PciWord(0, y, PciFirst(x, y))), StColour(PciWord(1, y, PciSecond(x, y))));
    });
}

TEST(PCI, FillWordsShowWhite)
{
    // 0xFFFF is accepted for a palette word; its top nibble is ignored.
    Bytes f(115648, 0);
    // The bitmaps stay zero, so both pictures show colour 0 of each line. Filling all 8896 words
    // keeps a partly filled palette from influencing the result.
    for (uint32_t i = 0; i < 2 * 16 * kPciHeight; ++i)
        PutU16be(&f[97856 + 2 * i], 0xFFFF);
    OpenedPicture picture;
    ASSERT_EQ(Open(f, "white.pci", picture).status, OpenStatus::Ok);
    EXPECT_EQ(Pixel(DescToRgb(picture.desc), 100, 100), (Rgb{255, 255, 255}));
}

struct PciScoreCase {
    const char* name;
    size_t size;
    const char* extension;
    uint16_t word;  // written over one palette word; 0 for none
    int32_t score;
};

class PCIScore : public testing::TestWithParam<PciScoreCase> {};

TEST_P(PCIScore, FollowsSizeExtensionAndPalette)
{
    Bytes f = PciFile(GetParam().size);
    // 8895 is the last of the 8896 palette words, so detection has to check the set to its very
    // end. The file must be at least 115648 bytes for this write, which holds for the cases that
    // set a word.
    if (GetParam().word)
        PutU16be(&f[97856 + 2 * 8895], GetParam().word);
    EXPECT_EQ(Score(GetImgClassInfoPCI, f, GetParam().extension), GetParam().score);
}

// The exact size scores 1000 under a foreign extension too. A tail of up to 256 bytes (115904)
// needs .pci for that and otherwise gives 4. For palette words, 0x0FFF and the special value
// 0xFFFF pass, but 0x1FFF does not.
INSTANTIATE_TEST_SUITE_P(Cases, PCIScore,
                         testing::Values(PciScoreCase{"Exact", 115648, ".dat", 0, 1000},
                                         PciScoreCase{"TailOwnExtension", 115700, ".pci", 0, 1000},
                                         PciScoreCase{"TailOtherExtension", 115700, ".dat", 0, 4},
                                         PciScoreCase{"LongestTail", 115904, ".dat", 0, 4},
                                         PciScoreCase{"TooLong", 115905, ".pci", 0, 0},
                                         PciScoreCase{"TooShort", 115647, ".pci", 0, 0},
                                         PciScoreCase{"SteWord", 115648, ".pci", 0x0FFF, 1000},
                                         PciScoreCase{"FillWord", 115648, ".pci", 0xFFFF, 1000},
                                         PciScoreCase{"TopNibbleSet", 115648, ".pci", 0x1FFF, 0}),
                         [](const auto& info) { return info.param.name; });

TEST(PCI, ReadChecksTheLoadedData)
{
    Bytes f = PciFile();
    // Changes the first palette word while the size stays exact, so the reader itself has to
    // refuse the contents and not only the length.
    PutU16be(&f[97856], 0x8000);
    EXPECT_EQ(ReadError(GetImgClassInfoPCI, f, "a.pci"), "Not a valid PCI file");
    EXPECT_EQ(ReadError(GetImgClassInfoPCI, PciFile(115905), "a.pci"), "File too large for type PCI");
    EXPECT_EQ(ReadError(GetImgClassInfoPCI, PciFile(115647), "a.pci"), "File too small for type PCI");
}

}  // namespace
