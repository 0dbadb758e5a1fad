// Falcon high-colour pictures: Falcon True Color, GodPaint, EggPaint and
// IndyPaint, each built from its header layout and opened as the viewer does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using namespace classfixture;
using namespace testsupport;

// RGB 5-6-5 words and what they show (levels scaled to 8 bits by rounding).
const uint16_t kWords[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410, 0x0000};
// In step with kWords, entry by entry. For 0x8410 the levels are 16, 32 and 16: 16 x 255 / 31 is
// 131.6 and gives 132, 32 x 255 / 63 is 129.5 and gives 130. Cutting off instead of rounding would
// give 131 and 129.
const Rgb kShown[] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {132, 130, 132}, {0, 0, 0}};

// A header followed by width x height pixels taken in turn from kWords.
std::vector<uint8_t> Picture(std::vector<uint8_t> header, uint32_t width, uint32_t height)
{
    // The words run on across line ends. At a width of 5 the second line starts with the sixth
    // word, so swapped or shifted lines are noticed; at 384, a multiple of 6, every line is the
    // same.
    for (uint32_t i = 0; i < width * height; ++i)
        AppendU16(header, kWords[i % 6]);
    return header;
}

// The size is compared first because the loops read pixels by the expected size. A failed
// assertion leaves just this helper, at the first wrong pixel.
void ExpectPixels(const RgbImage& shown, uint32_t width, uint32_t height)
{
    ASSERT_EQ(shown.width, width);
    ASSERT_EQ(shown.height, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(Pixel(shown, x, y), kShown[(y * width + x) % 6]) << x << "," << y;
}

// The whole GodPaint header is 6 bytes: two identifier bytes, then width and height as words. The
// pixels follow directly.
std::vector<uint8_t> GodHeader(uint8_t id0, uint8_t id1, uint16_t width, uint16_t height)
{
    std::vector<uint8_t> v = {id0, id1};
    AppendU16(v, width);
    AppendU16(v, height);
    return v;
}

// EggPaint and IndyPaint both put width and height right behind a four-letter magic. They differ
// in the header size: 8 bytes for the first, 256 for the second with zeros from byte 8 on. A size
// of 255 makes an IndyPaint header that is one byte short.
std::vector<uint8_t> NamedHeader(const char* magic, uint16_t width, uint16_t height, size_t size)
{
    std::vector<uint8_t> v;
    AppendText(v, magic);
    AppendU16(v, width);
    AppendU16(v, height);
    v.resize(size, 0);
    return v;
}

// The file name matters as much as the bytes: cases named a.dat have to be recognised by content,
// the others also by extension.
struct OpenCase {
    const char* name;
    std::vector<uint8_t> file;
    const char* fileName;
    const char* code;
    uint32_t width, height;
};

class HighColourOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(HighColourOpen, ShowsThePixelsTopLineFirst)
{
    const OpenCase& c = GetParam();
    OpenedPicture picture;
    const OpenResult result = Open(c.file, c.fileName, picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, c.code);
    // The depth reported is that of the file's 16-bit words, although the pixels are compared as
    // 8-bit levels.
    EXPECT_EQ(picture.paletteBits, 16);
    ExpectPixels(DescToRgb(picture.desc), c.width, c.height);
}

// The filler is not zero, so the extra bytes cannot pass for empty padding, and they would show if
// they were read as pixels.
std::vector<uint8_t> Tail(std::vector<uint8_t> v, size_t extra)
{
    v.resize(v.size() + extra, 0x55);
    return v;
}

// The tails of 256 bytes are the longest these formats accept. FalconTrueColor has no header at
// all: its 384 x 240 words make up the 184320 bytes by which it is known.
INSTANTIATE_TEST_SUITE_P(
    Cases, HighColourOpen,
    testing::Values(OpenCase{"FalconTrueColor", Picture({}, 384, 240), "a.ftc", "FTC", 384, 240},
                    OpenCase{"GodPaintG4", Picture(GodHeader('G', '4', 5, 3), 5, 3), "a.dat", "GOD", 5, 3},
                    OpenCase{"GodPaintBinary", Tail(Picture(GodHeader(4, 0, 7, 2), 7, 2), 256), "a.god", "GOD",
                             7, 2},
                    OpenCase{"EggPaint", Picture(NamedHeader("TRUP", 3, 4, 8), 3, 4), "a.dat", "TRP", 3, 4},
                    OpenCase{"EggPaintLower", Tail(Picture(NamedHeader("tru?", 9, 1, 8), 9, 1), 10), "a.trp",
                             "TRP", 9, 1},
                    OpenCase{"IndyPaint", Tail(Picture(NamedHeader("Indy", 4, 3, 256), 4, 3), 256), "a.tru", "TRU",
                             4, 3}),
    [](const auto& info) { return info.param.name; });

// The first four bytes hold the unpacked size, 12: the 8-byte header and two pixels of two bytes.
// Flag bits are taken from the top, so 0x08 means four literals and then a set bit, whose zero
// byte ends the data.
TEST(TRP, PackedWithLz77RayOpensAsEggPaint)
{
    // "TRUP", 2 x 1 pixels 0xF800 0x001F: flag byte 0 and eight literals, then
    // four literals and the end marker.
    const std::vector<uint8_t> packed = {0, 0, 0, 12,  0x00, 'T', 'R', 'U', 'P', 0, 2, 0, 1,
                                         0x08, 0xF8, 0x00, 0x00, 0x1F, 0x00};
    OpenedPicture picture;
    const OpenResult result = Open(packed, "packed.trp", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "TRP");
    EXPECT_EQ(picture.paletteState.packer, 4);
    const RgbImage shown = DescToRgb(picture.desc);
    ASSERT_EQ(shown.width, 2u);
    ASSERT_EQ(shown.height, 1u);
    EXPECT_EQ(Pixel(shown, 0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(Pixel(shown, 1, 0), (Rgb{0, 0, 255}));
}

// ---- Falcon True Color detection ----

// 184320 bytes whose first four lines are given; the rest is irregular.
std::vector<uint8_t> FalconLines(const std::vector<std::vector<uint16_t>>& lines)
{
    // Lines not given, and all below them, step by 7 from pixel to pixel, so no two neighbours are
    // equal and none counts as plain. A given line must have 384 entries, since it is indexed
    // without a check.
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < 384 * 240; ++i) {
        const uint32_t y = i / 384, x = i % 384;
        AppendU16(v, y < lines.size() ? lines[y][x] : uint16_t(i * 7));
    }
    return v;
}

// The first `count` pixels share the value and the rest climb from x + 1000, each different from
// the next. Plain(9, 192) is thus plain over exactly half the line.
std::vector<uint16_t> Plain(uint16_t value, uint32_t count = 384)
{
    std::vector<uint16_t> line(384);
    for (uint32_t x = 0; x < 384; ++x)
        line[x] = x < count ? value : uint16_t(x + 1000);
    return line;
}

// The score is the one expected under a foreign extension, where the content has to speak for
// itself.
struct FalconCase {
    const char* name;
    std::vector<std::vector<uint16_t>> lines;
    int32_t score;
};

class FTCScore : public testing::TestWithParam<FalconCase> {};

// The file has the exact size in every case, so it scores at least 3 under any name. Its own
// extension, in either case of letters, lifts it to 1000 whatever the lines look like.
TEST_P(FTCScore, JudgesTheFirstFourLines)
{
    const std::vector<uint8_t> file = FalconLines(GetParam().lines);
    EXPECT_EQ(Score(GetImgClassInfoFTC, file, ".dat"), GetParam().score);
    EXPECT_EQ(Score(GetImgClassInfoFTC, file, ".FTC"), 1000);
}

// A line counts when at least its first 192 pixels are equal, and a count of three among the first
// four lines raises 3 to 4. A black first line counts as two: with a half-plain second line that
// makes three, but with 191 equal pixels it stays at two. Black on the second line has no such
// bonus.
INSTANTIATE_TEST_SUITE_P(
    Cases, FTCScore,
    testing::Values(FalconCase{"Irregular", {}, 3},
                    FalconCase{"ThreePlainLines", {Plain(5), Plain(6), Plain(7), Plain(0, 10)}, 4},
                    FalconCase{"TwoPlainLines", {Plain(5), Plain(6), Plain(0, 10), Plain(0, 10)}, 3},
                    FalconCase{"BlackFirstLineCountsTwice", {Plain(0), Plain(9, 192)}, 4},
                    FalconCase{"BlackFirstLineAlone", {Plain(0), Plain(9, 191)}, 3},
                    FalconCase{"BlackSecondLineCountsOnce", {Plain(4, 10), Plain(0), Plain(9, 192)}, 3},
                    FalconCase{"HalfLines", {Plain(1, 192), Plain(2, 192), Plain(3, 200)}, 4}),
    [](const auto& info) { return info.param.name; });

TEST(FTC, OnlyTheExactSizeIsRecognised)
{
    // With no header to check, the size is the sole condition: one byte more or less must be
    // refused even under the format's own extension.
    std::vector<uint8_t> file = FalconLines({});
    file.push_back(0);
    EXPECT_EQ(Score(GetImgClassInfoFTC, file, ".ftc"), 0);
    EXPECT_EQ(ReadError(GetImgClassInfoFTC, file, "a.ftc"), "File too large for type FTC");
    file.resize(184319);
    EXPECT_EQ(ReadError(GetImgClassInfoFTC, file, "a.ftc"), "File too small for type FTC");
}

// ---- GodPaint, EggPaint and IndyPaint detection by size ----

struct SizeCase {
    // `own` is the format's extension and goes with ownScore; otherScore is for the same bytes
    // under .dat.
    const char* name;
    ImgClassProvider provider;
    std::vector<uint8_t> header;
    size_t size;
    int32_t ownScore, otherScore;
    const char* own;
};

class HighColourSize : public testing::TestWithParam<SizeCase> {};

// Resizing works both ways: it fills up with 0x33 behind the header, or cuts into the header where
// the size is smaller, as in GodNoHeader with 5 of 6 bytes.
TEST_P(HighColourSize, ScoresTheFileSize)
{
    const SizeCase& c = GetParam();
    std::vector<uint8_t> file = c.header;
    file.resize(c.size, 0x33);
    EXPECT_EQ(Score(c.provider, file, c.own), c.ownScore);
    EXPECT_EQ(Score(c.provider, file, ".dat"), c.otherScore);
}

// GodPaint at 2 x 3 needs 6 + 12 = 18 bytes. Exactly that scores 1000 under any name; a tail of up
// to 256 bytes, so up to 274, drops the foreign name to 4; 275 is refused. EggPaint at 10 x 10
// needs 208 and ends at 464, IndyPaint at 3 x 2 needs 268 and ends at 524.
INSTANTIATE_TEST_SUITE_P(
    Cases, HighColourSize,
    testing::Values(SizeCase{"GodExact", GetImgClassInfoGOD, GodHeader(4, 0, 2, 3), 18, 1000, 1000, ".god"},
                    SizeCase{"GodTail", GetImgClassInfoGOD, GodHeader(4, 0, 2, 3), 100, 1000, 4, ".GOD"},
                    SizeCase{"GodLongestTail", GetImgClassInfoGOD, GodHeader(4, 0x34, 2, 3), 274, 1000, 4, ".god"},
                    SizeCase{"GodTooLong", GetImgClassInfoGOD, GodHeader(4, 0, 2, 3), 275, 0, 0, ".god"},
                    SizeCase{"GodTooShort", GetImgClassInfoGOD, GodHeader('G', '4', 2, 3), 17, 0, 0, ".god"},
                    SizeCase{"GodOtherId", GetImgClassInfoGOD, GodHeader('G', '5', 2, 3), 18, 0, 0, ".god"},
                    SizeCase{"GodNoHeader", GetImgClassInfoGOD, GodHeader(4, 0, 0, 0), 5, 0, 0, ".god"},
                    // 2 x 65535 x 32769 + 6 is 65540 modulo 2^32: the size must be computed wider.
                    SizeCase{"GodHugeSize", GetImgClassInfoGOD, GodHeader(4, 0, 65535, 32769), 65540, 0, 0,
                             ".god"},
                    SizeCase{"EggExact", GetImgClassInfoTRP, NamedHeader("tru?", 10, 10, 8), 208, 1000, 1000,
                             ".trp"},
                    SizeCase{"EggTail", GetImgClassInfoTRP, NamedHeader("tru?", 10, 10, 8), 300, 1000, 4, ".trp"},
                    SizeCase{"EggOtherMagic", GetImgClassInfoTRP, NamedHeader("TRUp", 10, 10, 8), 208, 0, 0,
                             ".trp"},
                    SizeCase{"EggTooLong", GetImgClassInfoTRP, NamedHeader("TRUP", 10, 10, 8), 465, 0, 0, ".trp"},
                    SizeCase{"IndyExact", GetImgClassInfoTRU, NamedHeader("Indy", 3, 2, 256), 268, 1000, 1000,
                             ".tru"},
                    SizeCase{"IndyTail", GetImgClassInfoTRU, NamedHeader("Indy", 3, 2, 256), 524, 1000, 4, ".tru"},
                    SizeCase{"IndyTooLong", GetImgClassInfoTRU, NamedHeader("Indy", 3, 2, 256), 525, 0, 0, ".tru"},
                    SizeCase{"IndyShortHeader", GetImgClassInfoTRU, NamedHeader("Indy", 0, 0, 255), 255, 0, 0,
                             ".tru"}),
    [](const auto& info) { return info.param.name; });

TEST(TRU, NonZeroHeaderByteIsRejected)
{
    std::vector<uint8_t> file = Picture(NamedHeader("Indy", 3, 2, 256), 3, 2);
    // Byte 100 lies in the part of the header that must be zero. The size is still the exact 268
    // bytes, so this byte alone causes the refusal.
    file[100] = 1;
    EXPECT_EQ(Score(GetImgClassInfoTRU, file, ".tru"), 0);
    EXPECT_EQ(ReadError(GetImgClassInfoTRU, file, "a.tru"), "Not a valid TRU file");
}

// The expected texts come straight from the class, without the words the viewer puts in front of
// them.
struct FailCase {
    const char* name;
    ImgClassProvider provider;
    std::vector<uint8_t> file;
    const char* fileName;
    const char* error;
};

class HighColourFail : public testing::TestWithParam<FailCase> {};

TEST_P(HighColourFail, ReadGivesTheText)
{
    const FailCase& c = GetParam();
    EXPECT_EQ(ReadError(c.provider, c.file, c.fileName), c.error);
}

// The order of the checks decides the text. GodTiny has no width either, but its 6 bytes are
// refused as too small first. GodWidth0 has 16 bytes behind its header, within the allowed tail,
// so it passes the size check and gets as far as the text about the width. GodShort holds 18 of
// the 24 bytes it needs.
INSTANTIATE_TEST_SUITE_P(
    Cases, HighColourFail,
    testing::Values(
        FailCase{"GodShort", GetImgClassInfoGOD, Picture(GodHeader(4, 0, 3, 3), 3, 2), "a.god", "Not a valid GOD file"},
        FailCase{"GodId", GetImgClassInfoGOD, Picture(GodHeader(5, 0, 3, 3), 3, 3), "a.god", "Not a valid GOD file"},
        FailCase{"GodWidth0", GetImgClassInfoGOD, Tail(GodHeader(4, 0, 0, 3), 16), "a.god", "Image has width 0"},
        FailCase{"GodHeight0", GetImgClassInfoGOD, Tail(GodHeader('G', '4', 3, 0), 16), "a.god",
                 "Image has height 0"},
        FailCase{"GodTiny", GetImgClassInfoGOD, GodHeader(4, 0, 0, 0), "a.god", "File too small for type GOD"},
        FailCase{"EggShort", GetImgClassInfoTRP, Picture(NamedHeader("TRUP", 9, 9, 8), 9, 8), "a.trp",
                 "Not a valid TRP file"},
        FailCase{"EggHeight0", GetImgClassInfoTRP, Tail(NamedHeader("TRUP", 9, 0, 8), 10), "a.trp",
                 "Image has height 0"},
        FailCase{"IndyMagic", GetImgClassInfoTRU, Picture(NamedHeader("indy", 3, 3, 256), 3, 3), "a.tru",
                 "Not a valid TRU file"},
        FailCase{"IndyTooSmall", GetImgClassInfoTRU, NamedHeader("Indy", 0, 0, 255), "a.tru",
                 "File too small for type TRU"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// What each header claims, for planning memory before a file is read: the
// size stated in the header, whatever the file holds behind it.
struct ClaimCase {
    // `claims` is the return value, 1 or 0. Width and height have a meaning only with 1.
    const char* name;
    ImgClassProvider provider;
    std::vector<uint8_t> head;
    int claims;
    uint32_t width, height;
};

class HighColourClaim : public testing::TestWithParam<ClaimCase> {};

TEST_P(HighColourClaim, TellsTheSizeFromTheHeaderAlone)
{
    const ClaimCase& c = GetParam();
    const ImgClassInfo info = Info(c.provider);
    // Stops here when a class has no claim function, since the call below would go through a null
    // pointer.
    ASSERT_NE(info.claim, nullptr);
    ImgClaim claim;
    EXPECT_EQ(info.claim(c.head.data(), uint32_t(c.head.size()), &claim), c.claims);
    // When nothing is claimed the contents of `claim` are not looked at, so callers must go by the
    // return value.
    if (c.claims) {
        EXPECT_EQ(claim.width, c.width);
        EXPECT_EQ(claim.height, c.height);
        // Three bytes for each pixel as shown, not the two it takes in the file: memory is planned
        // for the opened picture.
        EXPECT_EQ(claim.bytesPerPixel, 3u);
    }
}

// 65535 x 21845 at three bytes a pixel is 4294836225, just under 2^32. GodShortHeader ends before
// its height. IndyPaintShort does hold both sizes, but claims nothing because 200 bytes are not
// the whole 256-byte header.
INSTANTIATE_TEST_SUITE_P(
    Headers, HighColourClaim,
    testing::Values(ClaimCase{"Largest", GetImgClassInfoGOD, GodHeader('G', '4', 65535, 21845), 1, 65535, 21845},
                    ClaimCase{"GodBinaryId", GetImgClassInfoGOD, GodHeader(4, 0, 320, 200), 1, 320, 200},
                    ClaimCase{"GodOtherId", GetImgClassInfoGOD, GodHeader('X', '4', 320, 200), 0, 0, 0},
                    ClaimCase{"GodShortHeader", GetImgClassInfoGOD, {'G', '4', 1, 0}, 0, 0, 0},
                    ClaimCase{"EggPaint", GetImgClassInfoTRP, NamedHeader("TRUP", 640, 480, 8), 1, 640, 480},
                    ClaimCase{"EggPaintOther", GetImgClassInfoTRP, NamedHeader("tru?", 100, 50, 8), 1, 100, 50},
                    ClaimCase{"IndyPaint", GetImgClassInfoTRU, NamedHeader("Indy", 65535, 21845, 256), 1, 65535, 21845},
                    ClaimCase{"IndyPaintShort", GetImgClassInfoTRU, NamedHeader("Indy", 10, 10, 200), 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HighColourClaim, TheLargestClaimOfAFileComesFromItsHeader)
{
    // The claim is asked for by path alone, so every class must be set up for one of them to
    // recognise the header.
    InitClassesOnce();
    TempDir dir;
    std::vector<uint8_t> head = GodHeader('G', '4', 65535, 21845);
    // 100 bytes are far too few for the picture. Reading it would fail, but the claim has to tell
    // the stated size all the same.
    head.resize(100, 0);
    WriteFile(dir / "huge.god", head);
    ImgClaim claim;
    ASSERT_TRUE(ClaimLargestPicture(dir / "huge.god", &claim));
    // The cast makes the whole product 64 bits wide before it is compared.
    EXPECT_EQ(claim.bytes(), uint64_t(65535) * 21845 * 3);
    WriteFile(dir / "plain.bin", std::vector<uint8_t>(100, 0x11));
    // Bytes that no class recognises and a file that does not exist both answer false, with no
    // exception for the caller to handle.
    EXPECT_FALSE(ClaimLargestPicture(dir / "plain.bin", &claim));
    EXPECT_FALSE(ClaimLargestPicture(dir / "missing", &claim));
}

}  // namespace
