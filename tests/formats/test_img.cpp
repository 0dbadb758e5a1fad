// GEM raster images: the five header variants with their palettes, the
// default palettes of a bare header, the four kinds of record, odd widths,
// the information text of the deep pictures, detection and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Atari.h"
#include "formats/AtariFixture.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using atarifixture::Chunky;
using testsupport::AppendU16;

// Builds GEM raster images byte by byte in memory and checks what the IMG class makes of them:
// score, pixels, palette, resolution type, aspect and error text. A GemHeader holds the basic
// fields and the bytes behind them, BitStrings codes a Chunky picture into records, and GemFile
// joins the two into a file. Read decodes that file, and Indices turns the result back into
// top-down order for comparison with the source picture. The defaults describe a one-plane picture
// of 16 by 2 pixels, which many tests rely on without setting the fields, so changing a default
// changes those tests too.
struct GemHeader {
    uint16_t version = 1;
    uint16_t planes = 1;
    uint16_t patternLength = 1;
    uint16_t pixelWidth = 85;
    uint16_t pixelHeight = 85;
    uint16_t width = 16;
    uint16_t height = 2;
    Bytes extension;         // everything behind the 16-byte basic header
    int headerWords = -1;    // -1: the basic header and the extension
};

// Writes eight words, 16 bytes, in the order version, header length, planes, pattern length, pixel
// width, pixel height, width, height; then the extension and the records follow with nothing
// between them. The picture data therefore start exactly at the header length, unless headerWords
// overrides it.
Bytes GemFile(const GemHeader& h, const Bytes& records)
{
    Bytes f;
    AppendU16(f, h.version);
    // The header length counts words, so the extension's bytes are halved: a 10-byte extension
    // gives 8 + 5 = 13 words, or 26 bytes. An extension with an odd number of bytes would be
    // rounded down and its last byte would fall into the picture data.
    AppendU16(f, uint16_t(h.headerWords >= 0 ? h.headerWords : 8 + int(h.extension.size()) / 2));
    for (uint16_t w : {h.planes, h.patternLength, h.pixelWidth, h.pixelHeight, h.width, h.height})
        AppendU16(f, w);
    f.insert(f.end(), h.extension.begin(), h.extension.end());
    f.insert(f.end(), records.begin(), records.end());
    return f;
}

// Every plane line of the picture as one bit string.
Bytes BitStrings(const Chunky& c, uint32_t planes)
{
    // The count of a bit string record is one byte, so this coder holds for lines of up to 255
    // bytes, which is 2040 pixels; a longer line would get a truncated count.
    const uint32_t lineBytes = (c.width + 7) / 8;
    Bytes r;
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t k = 0; k < planes; ++k) {
            r.push_back(0x80);
            r.push_back(uint8_t(lineBytes));
            for (uint32_t b = 0; b < lineBytes; ++b) {
                uint8_t byte = 0;
                for (uint32_t i = 0; i < 8; ++i) {
                    const uint32_t x = 8 * b + i;
                    // Bit k of the index goes to plane k, lowest plane first, and the leftmost
                    // pixel takes the highest bit of its byte. Pixels beyond the width stay 0: at
                    // width 100 the last of 13 bytes carries four such padding bits.
                    if (x < c.width && ((c.index[size_t(y) * c.width + x] >> k) & 1))
                        byte |= uint8_t(0x80 >> i);
                }
                r.push_back(byte);
            }
        }
    return r;
}

Chunky Diagonals(uint32_t width, uint32_t height, uint32_t colours)
{
    Chunky c(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            c.at(x, y) = uint8_t((x + 3 * y) % colours);
    return c;
}

// Palette index of pixel (x, y), top line first.
uint8_t IndexAt(const ImgDesc& desc, uint32_t x, uint32_t y)
{
    return desc.indexedPixels[size_t(desc.height - 1 - y) * desc.width + x];
}

// Gives the indices in the same order as Chunky's index array, so the two can be compared
// directly.
std::vector<uint8_t> Indices(const ImgDesc& desc)
{
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < desc.height; ++y)
        for (uint32_t x = 0; x < desc.width; ++x)
            out.push_back(IndexAt(desc, x, y));
    return out;
}

Bytes Words(std::initializer_list<uint16_t> words)
{
    Bytes b;
    for (uint16_t w : words)
        AppendU16(b, w);
    return b;
}

// Copies exactly four characters and no terminator, so the argument must be at least four
// characters long.
Bytes Text(const char* s) { return Bytes(s, s + 4); }

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes DistinctWords(uint32_t count)
{
    Bytes b;
    atarifixture::AppendDistinctPalette(b, count);
    return b;
}

// Leaves a failed read to the caller: the tests assert that error is empty before they look at
// desc or img.
std::unique_ptr<classfixture::ReadResult> Read(const Bytes& file, const std::string& name = "x.img")
{
    return classfixture::ReadPicture(GetImgClassInfoIMG, file, name);
}

// ---- header variants ----

struct VariantCase {
    // Also serves as the text that GetTypeInfo must return for the variant, so renaming a case
    // breaks its test.
    const char* name;
    Bytes extension;  // behind the basic header, palette included
};

// Four colours of the distinct palette, in each variant's own layout.
const Bytes kFourWords = DistinctWords(4);
// These tables are built during static initialisation, in the order they stand in the file, so
// kFourWords must stay above this one and above kScores. The four palette words take 8 bytes,
// which gives header lengths of 26, 24, 30 and 36 bytes from top to bottom.
const std::vector<VariantCase> kVariants = {
    {"HYPERPAINT", Join({Words({0x0080}), kFourWords})},
    {"NOSIG", kFourWords},
    {"STTT", Join({Text("STTT"), Words({0}), kFourWords})},
    {"TIMG", Join({Text("TIMG"), Words({3, 5, 6, 5}), kFourWords})},
};

class IMGVariants : public testing::TestWithParam<VariantCase> {};

// Compares the shown colours and not just the indices: the palette colours are distinct, so a
// palette read from the wrong offset in the header would change the result even when the pixels
// decode correctly.
TEST_P(IMGVariants, FindTheirPaletteAndNameThePicture)
{
    const VariantCase& c = GetParam();
    GemHeader h;
    h.planes = 2;
    h.extension = c.extension;
    const Chunky picture = Diagonals(16, 3, 4);
    h.height = 3;
    const Bytes file = GemFile(h, BitStrings(picture, 2));
    EXPECT_EQ(classfixture::Score(GetImgClassInfoIMG, file, ".img"), 1000);

    const auto r = Read(file);
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(testsupport::DescToRgb(r->desc), picture.Shown(atarifixture::DistinctColour));
    const char* description = nullptr;
    r->img->GetTypeInfo(nullptr, nullptr, &description);
    ASSERT_NE(description, nullptr);
    EXPECT_STREQ(description, c.name);
    EXPECT_EQ(r->state.rawPaletteIndex, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, IMGVariants, testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// The word behind the signature is the colour model, 0 here, followed by red, green and blue for
// each of the four colours. A component becomes value * 255 / 1000 rounded to the nearest whole
// number: 500 gives 127.5 and so 128, where cutting off the fraction would give 127.
TEST(ReadIMG, XimgPaletteIsScaledFromThousandths)
{
    GemHeader h;
    h.planes = 2;
    h.extension = Join({Text("XIMG"), Words({0, 1000, 500, 0, 0, 1000, 0, 0, 0, 1000, 1, 990, 4})});
    const Chunky picture = Diagonals(16, 2, 4);
    const auto r = Read(GemFile(h, BitStrings(picture, 2)));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->desc.palette[0], 0xFF8000u);  // 1000 -> 255, 500 -> 128
    EXPECT_EQ(r->desc.palette[1], 0x00FF00u);
    EXPECT_EQ(r->desc.palette[2], 0x0000FFu);
    EXPECT_EQ(r->desc.palette[3], 0x00FC01u);  // 1 -> 0, 990 -> 252, 4 -> 1
    uint8_t bits = 0;
    const char* description = nullptr;
    r->img->GetTypeInfo(&bits, nullptr, &description);
    // The thousandths count as a 24-bit palette, while the default palettes taken from Atari
    // colour words report 12 bits.
    EXPECT_EQ(bits, 24);
    EXPECT_STREQ(description, "XIMG");
    EXPECT_EQ(Indices(r->desc), picture.index);
}

TEST(ReadIMG, XimgComponentsAboveAThousandShowFullIntensity)
{
    GemHeader h;
    h.planes = 2;
    // 1001 would round to 255 even without a limit, but 65535 scales to 16711, whose low byte is
    // 0x47; the value has to be limited before it is stored in a byte.
    h.extension = Join({Text("XIMG"), Words({0, 65535, 1001, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})});
    const auto r = Read(GemFile(h, BitStrings(Diagonals(16, 2, 4), 2)));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->desc.palette[0], 0xFFFF00u);
}

TEST(ReadIMG, XimgWithAnotherColourModelIsRefused)
{
    GemHeader h;
    h.planes = 2;
    // The 24 bytes are room for four colours of three words, so the header is long enough and the
    // colour model word remains as the reason for the refusal.
    h.extension = Join({Text("XIMG"), Words({1}), Bytes(24, 0)});
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoIMG, GemFile(h, BitStrings(Diagonals(16, 2, 4), 2)), "x.img"),
              "Colour model 1 not supported for IMG-XIMG files");
}

// A bare header has no palette: the planes choose a built-in one.
struct DefaultCase {
    const char* name;
    uint16_t planes;
    uint8_t paletteBits;
};

class IMGDefaultPalettes : public testing::TestWithParam<DefaultCase> {};

// Leaves the extension empty, so the header is 16 bytes long and the palette has to come from the
// plane count. The whole palette is compared, including entries the picture doesn't use: with
// eight planes the 32 by 2 picture reaches no further than index 34.
TEST_P(IMGDefaultPalettes, FollowThePlaneCount)
{
    const DefaultCase& c = GetParam();
    GemHeader h;
    h.planes = c.planes;
    h.width = 32;
    const Chunky picture = Diagonals(32, 2, 1u << c.planes);
    const auto r = Read(GemFile(h, BitStrings(picture, c.planes)));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Indices(r->desc), picture.index);
    ASSERT_EQ(r->desc.paletteSize, 1u << c.planes);
    uint32_t expected[256];
    Img reference;
    // Tells the reference decoder how to read the raw words, so it has to be set before
    // DecodeAtariPalette is called below.
    reference.paletteBits = 12;
    const uint8_t* words = c.planes == 1 ? RawPalettes2[0] : c.planes == 2 ? RawPalettes4[0] : RawPalettes16[0];
    // Eight planes use a grey ramp with equal components, so entry 128 is 0x808080; the word table
    // picked above is not read in this case.
    if (c.planes == 8)
        for (uint32_t i = 0; i < 256; ++i)
            expected[i] = i * 0x010101u;
    else
        reference.DecodeAtariPalette(words, expected, 1u << c.planes);
    for (uint32_t i = 0; i < r->desc.paletteSize; ++i)
        EXPECT_EQ(r->desc.palette[i], expected[i]) << "entry " << i;
    uint8_t bits = 0;
    r->img->GetTypeInfo(&bits, nullptr, nullptr);
    EXPECT_EQ(bits, c.paletteBits);
}

INSTANTIATE_TEST_SUITE_P(Cases, IMGDefaultPalettes,
                         testing::Values(DefaultCase{"OnePlaneWhiteBlack", 1, 12}, DefaultCase{"TwoPlanes", 2, 12},
                                         DefaultCase{"FourPlanes", 4, 12}, DefaultCase{"EightPlanesGreyRamp", 8, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadIMG, FourPlanesWithTheirOwnPaletteWords)
{
    // The same picture with a 48-byte header uses its 16 palette words.
    GemHeader h;
    h.planes = 4;
    h.extension = DistinctWords(16);
    const Chunky picture = Diagonals(16, 4, 16);
    h.height = 4;
    const auto r = Read(GemFile(h, BitStrings(picture, 4)));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(testsupport::DescToRgb(r->desc), picture.Shown(atarifixture::DistinctColour));
    // The low resolution type also applies to a picture smaller than the screen: this one is 16 by
    // 4 pixels in four planes.
    EXPECT_EQ(r->desc.resolutionType, 0);
}

TEST(ReadIMG, OnePlaneHeaderExtensionWithoutPaletteShowsWhiteOnBlack)
{
    // A one-plane XIMG header ends right behind its colour model word: no
    // colours in it, and the picture data begin there.
    GemHeader h;
    // Signature and model word bring the header to 22 bytes, with no room for two colours, so the
    // built-in pair applies: index 0 is white, index 1 black.
    h.extension = Join({Text("XIMG"), Words({0})});
    const Chunky picture = Diagonals(16, 2, 2);
    const auto r = Read(GemFile(h, BitStrings(picture, 1)));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Indices(r->desc), picture.index);
    EXPECT_EQ(r->desc.palette[0], 0xFFFFFFu);
    EXPECT_EQ(r->desc.palette[1], 0x000000u);
}

TEST(ReadIMG, OnePlaneHeaderWithRoomForTwoColoursUsesThem)
{
    GemHeader h;
    // The header is 26 bytes here: signature, count word and two colour words. 0x0700 is full red
    // and 0x0070 full green, colours that the built-in white and black pair could not supply.
    h.extension = Join({Text("STTT"), Words({0, 0x0700, 0x0070})});
    const Chunky picture = Diagonals(16, 2, 2);
    const auto r = Read(GemFile(h, BitStrings(picture, 1)));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Indices(r->desc), picture.index);
    EXPECT_EQ(r->desc.palette[0], 0xFF0000u);
    EXPECT_EQ(r->desc.palette[1], 0x00FF00u);
}

// ---- records ----

struct RecordCase {
    const char* name;
    uint16_t width, height, planes, patternLength;
    Bytes records;
    // Each value is put together from the planes, with plane 0 as the lowest bit: in a two-plane
    // picture a pixel set in both planes is 3, and one set in plane 1 alone is 2.
    std::vector<uint8_t> expected;  // indices, top line first
};

// A record's first byte selects its kind: 0x80 starts a bit string with a count byte, another
// value with the high bit set is a run of 0xFF bytes, a nonzero value without it is a run of 0x00
// bytes, and 0x00 starts a pattern run or, with a second 0x00, a replication. The low seven bits
// are the length of a solid run. The 0xEE bytes behind some cases are never needed for the
// picture; they bring the file to 22 bytes, below which it is refused as too small.
const std::vector<RecordCase> kRecords = {
    // 0x85: five 0xFF bytes, 0x05: five 0x00 bytes (a line of 10 bytes).
    {"SolidRuns", 80, 1, 1, 1, {0x85, 0x05, 0xEE, 0xEE, 0xEE, 0xEE}, [] {
         std::vector<uint8_t> v(80, 0);
         std::fill(v.begin(), v.begin() + 40, 1);
         return v;
     }()},
    // Pattern run of three 2-byte patterns 0xF0 0x0F.
    {"PatternRun", 48, 1, 1, 2, {0x00, 0x03, 0xF0, 0x0F, 0xEE, 0xEE}, [] {
         std::vector<uint8_t> v;
         for (int i = 0; i < 3; ++i)
             for (uint8_t b : {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1})
                 v.push_back(b);
         return v;
     }()},
    // A pattern run cut by the line's end takes one pattern; the next line starts behind it.
    {"CutPatternRunConsumesOnePattern", 8, 2, 1, 2, {0x00, 0x05, 0xAA, 0xFF, 0x81, 0xEE}, [] {
         // A line is one byte here, so of the five patterns 0xAA 0xFF just the first 0xAA is
         // shown. Reading goes on behind that one pattern, at 0x81, which fills the second line.
         std::vector<uint8_t> v = {1, 0, 1, 0, 1, 0, 1, 0};
         v.insert(v.end(), 8, 1);
         return v;
     }()},
    // A bit string cut by the line's end still consumes all its bytes.
    {"CutBitStringConsumesAllItsBytes", 8, 2, 1, 1, {0x80, 0x03, 0x0F, 0xFF, 0xFF, 0x01}, [] {
         // The string holds 0x0F, 0xFF, 0xFF and the line takes the first of them. If the second
         // were left over, it would be read as a run of 0xFF bytes and the next line would be all
         // ones instead of the zeros that 0x01 gives.
         std::vector<uint8_t> v = {0, 0, 0, 0, 1, 1, 1, 1};
         v.insert(v.end(), 8, 0);
         return v;
     }()},
    // 0x00 0x00 0xFF 0x03: the next line, both planes, three times; then a different line.
    {"ReplicationRepeatsEveryPlane", 8, 4, 2, 1,
     {0x00, 0x00, 0xFF, 0x03, 0x81, 0x81, 0x01, 0x81},
     {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2}},
    // A replication count of 0 (like 1) writes the line once.
    {"ReplicationZeroHasNoEffect", 8, 2, 1, 1, {0x00, 0x00, 0xFF, 0x00, 0x81, 0x01},
     {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    // A replication in the second plane's records holds for that plane only
    // (and the planes behind it); the first plane's line stays single.
    {"ReplicationHoldsForTheRestOfThePass", 8, 2, 2, 1, {0x81, 0x00, 0x00, 0xFF, 0x02, 0x81, 0x01},
     {3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2}},
    // Data that end inside a bit string, with most of the picture there, leave the rest 0.
    {"DataEndingEarlyLeaveZero", 32, 3, 1, 1, {0x84, 0x84, 0x80, 0x04, 0xF0, 0x0F}, [] {
         // Both 0x84 runs fill a 4-byte line, which makes pixels 0 to 63. The bit string announces
         // four bytes but two are there: 0xF0 sets pixels 64 to 67 and 0x0F sets 76 to 79.
         std::vector<uint8_t> v(96, 0);
         std::fill(v.begin(), v.begin() + 64, 1);
         std::fill(v.begin() + 64, v.begin() + 68, 1);
         std::fill(v.begin() + 76, v.begin() + 80, 1);
         return v;
     }()},
};

class IMGRecords : public testing::TestWithParam<RecordCase> {};

// The header has no extension, so a default palette applies; comparing indices keeps these cases
// independent of its colours.
TEST_P(IMGRecords, DecodeIntoThePlanes)
{
    const RecordCase& c = GetParam();
    GemHeader h;
    h.width = c.width;
    h.height = c.height;
    h.planes = c.planes;
    h.patternLength = c.patternLength;
    const auto r = Read(GemFile(h, c.records));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Indices(r->desc), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IMGRecords, testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

// Seven lines let an error in the line step add up: if the four padding pixels of each line were
// kept, the last line would be displaced by 24 pixels.
TEST(ReadIMG, OddWidthKeepsItsWidthDownToTheLastLine)
{
    // Width 100: 13 bytes, 104 decoded pixels a line, of which 100 are kept.
    GemHeader h;
    h.planes = 4;
    h.width = 100;
    h.height = 7;
    h.extension = DistinctWords(16);
    const Chunky picture = Diagonals(100, 7, 16);
    const auto r = Read(GemFile(h, BitStrings(picture, 4)));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->desc.width, 100u);
    EXPECT_EQ(r->desc.height, 7u);
    EXPECT_EQ(Indices(r->desc), picture.index);
}

TEST(ReadIMG, EightPlanesWithAPaletteOfTheirOwn)
{
    GemHeader h;
    h.planes = 8;
    h.width = 24;
    h.height = 3;
    Bytes words;
    // The mask keeps three bits per component, and since i stays below 256 the red part is 0
    // throughout. Entries repeat because of it: 0x88 becomes 0x00 and 0xFF becomes 0x77. The 256
    // words make the header 528 bytes long.
    for (uint32_t i = 0; i < 256; ++i)
        AppendU16(words, uint16_t(i & 0x0777));
    h.extension = words;
    const Chunky picture = Diagonals(24, 3, 256);
    const auto r = Read(GemFile(h, BitStrings(picture, 8)));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(Indices(r->desc), picture.index);
    EXPECT_EQ(r->desc.paletteSize, 256u);
    EXPECT_EQ(r->desc.palette[0x77], 0x00FFFFu);  // word 0x077: green and blue full
    EXPECT_EQ(r->desc.resolutionType, 3);
}

// ---- header fields ----

struct ResolutionCase {
    const char* name;
    uint16_t planes, width, height;
    uint8_t resolutionType;
};

// The types are 0 for low, 1 for medium, 2 for high and 3 for custom. The cases sit on the limits:
// 640 by 400 in one plane is still high, and one more pixel of width makes it custom.
class IMGResolution : public testing::TestWithParam<ResolutionCase> {};

TEST_P(IMGResolution, FollowsPlanesAndSize)
{
    const ResolutionCase& c = GetParam();
    GemHeader h;
    h.planes = c.planes;
    h.width = c.width;
    h.height = c.height;
    // One solid white run per plane line, replicated over the whole height by passes of 255.
    Bytes records;
    const uint32_t lineBytes = (c.width + 7u) / 8;
    for (uint32_t y = 0; y < c.height; y += 255) {
        records.insert(records.end(), {0x00, 0x00, 0xFF, 0xFF});
        for (uint32_t k = 0; k < c.planes; ++k)
            for (uint32_t left = lineBytes; left > 0; left -= std::min(left, 127u))
                records.push_back(uint8_t(std::min(left, 127u)));
    }
    const auto r = Read(GemFile(h, records));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->desc.resolutionType, c.resolutionType);
}

INSTANTIATE_TEST_SUITE_P(Cases, IMGResolution,
                         testing::Values(ResolutionCase{"HighScreen", 1, 640, 400, 2},
                                         ResolutionCase{"WiderThanHigh", 1, 641, 400, 3},
                                         ResolutionCase{"MediumScreen", 2, 640, 200, 1},
                                         ResolutionCase{"TallerThanMedium", 2, 640, 201, 3},
                                         ResolutionCase{"LowScreen", 4, 320, 200, 0},
                                         ResolutionCase{"EightPlanesAreCustom", 8, 16, 2, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AspectCase {
    const char* name;
    uint16_t pixelWidth, pixelHeight;
    int32_t aspectX, aspectY, reducedX, reducedY;
};

class IMGAspect : public testing::TestWithParam<AspectCase> {};

// The stored pair is kept as it is and a reduced pair is given beside it, so 170 : 340 also
// appears as 1 : 2. If either side is 0 there is no usable ratio, and both pairs become 1 : 1.
TEST_P(IMGAspect, ComesFromThePixelSize)
{
    const AspectCase& c = GetParam();
    GemHeader h;
    h.pixelWidth = c.pixelWidth;
    h.pixelHeight = c.pixelHeight;
    const auto r = Read(GemFile(h, BitStrings(Diagonals(16, 2, 2), 1)));
    ASSERT_EQ(r->error, "");
    EXPECT_EQ(r->desc.aspectX, c.aspectX);
    EXPECT_EQ(r->desc.aspectY, c.aspectY);
    EXPECT_EQ(r->desc.reducedAspectX, c.reducedX);
    EXPECT_EQ(r->desc.reducedAspectY, c.reducedY);
}

INSTANTIATE_TEST_SUITE_P(Cases, IMGAspect,
                         testing::Values(AspectCase{"Square", 85, 85, 85, 85, 1, 1},
                                         AspectCase{"Tall", 170, 340, 170, 340, 1, 2},
                                         AspectCase{"ZeroWidthIsSquare", 0, 85, 1, 1, 1, 1},
                                         AspectCase{"ZeroHeightIsSquare", 85, 0, 1, 1, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pictures of 15, 16 and 24 planes are not decoded; the read fails with a description of the
// header as its error text. The lengths in it are in bytes: the TIMG extension of 12 bytes makes
// the header 28, and 40 bytes of records make the file 68.
TEST(ReadIMG, DeepPicturesAnswerWithTheirInformation)
{
    GemHeader h;
    h.version = 2;
    h.planes = 24;
    h.patternLength = 3;
    h.pixelWidth = 278;
    h.pixelHeight = 279;
    h.width = 20;
    h.height = 10;
    h.extension = Join({Text("TIMG"), Words({3, 8, 8, 8})});
    const Bytes file = GemFile(h, Bytes(40, 0x81));
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoIMG, file, "x.img"),
              "\nNot yet supported.\n\nImage information follows.\n\nFile size: 68\nType: ImgIMG -- TIMG\n"
              "Version: 2\nHeader length: 28\nNumber of planes: 24\nPattern definition length: 3\n"
              "Aspect ratio: 278 : 279\nWidth: 20\nHeight: 10\n");
    for (uint16_t planes : {15, 16}) {
        GemHeader n;
        n.planes = planes;
        const std::string text = classfixture::ReadError(GetImgClassInfoIMG, GemFile(n, Bytes(8, 0x81)), "x.img");
        EXPECT_NE(text.find("Type: ImgIMG -- NOSIG\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Number of planes: " + std::to_string(planes) + "\n"), std::string::npos) << text;
    }
}

// ---- detection ----

struct ScoreCase {
    const char* name;
    Bytes file;
    std::string extension;
    int32_t score;
};

// The default of two planes means four colours, which fits the four palette words that most
// callers pass.
GemHeader WithExtension(Bytes extension, uint16_t planes = 2)
{
    GemHeader h;
    h.planes = planes;
    h.extension = std::move(extension);
    return h;
}

// Takes a plain function pointer, so the lambdas in the table can't capture anything. The 16
// record bytes make the file 32 bytes long, well above the minimum of 22, so a score of 0 comes
// from the changed field.
Bytes Plain(void (*change)(GemHeader&))
{
    GemHeader h;
    change(h);
    return GemFile(h, Bytes(16, 0x81));
}

// A bare header has little to recognise it by, so a foreign extension lowers its score to 4, while
// a signature such as STTT still gives 1000. Several refused cases miss by a small step: the short
// STTT header has 28 bytes where 30 are accepted above, and the short XIMG palette has 18 bytes,
// room for three of its four colours.
const std::vector<ScoreCase> kScores = {
    {"BareHeaderOwnExtension", Plain([](GemHeader&) {}), ".img", 1000},
    {"BareHeaderIm8", Plain([](GemHeader&) {}), ".IM8", 1000},
    {"BareHeaderForeignExtension", Plain([](GemHeader&) {}), ".dat", 4},
    {"VersionAboveThree", Plain([](GemHeader& h) { h.version = 4; }), ".img", 0},
    {"ThreePlanes", Plain([](GemHeader& h) { h.planes = 3; }), ".img", 0},
    {"NoPlanes", Plain([](GemHeader& h) { h.planes = 0; }), ".img", 0},
    {"WidthZero", Plain([](GemHeader& h) { h.width = 0; }), ".img", 0},
    {"HeightZero", Plain([](GemHeader& h) { h.height = 0; }), ".img", 0},
    {"HeaderShorterThanSixteenBytes", Plain([](GemHeader& h) { h.headerWords = 7; }), ".img", 0},
    {"FewerThan22Bytes", GemFile(GemHeader{}, Bytes(5, 0x81)), ".img", 0},
    {"HyperpaintWithoutItsMark", GemFile(WithExtension(Join({Words({0x0081}), kFourWords})), Bytes(8, 1)), ".img",
     0},
    {"StttHeaderTooShort", GemFile(WithExtension(Join({Text("STTT"), kFourWords})), Bytes(8, 1)), ".img", 0},
    {"StttCountBeyondTheData", GemFile(WithExtension(Join({Text("STTT"), Words({100}), kFourWords})), Bytes(8, 1)),
     ".img", 0},
    {"StttForeignExtension", GemFile(WithExtension(Join({Text("STTT"), Words({0}), kFourWords})), Bytes(8, 1)),
     ".dat", 1000},
    {"TimgDepthNine", GemFile(WithExtension(Join({Text("TIMG"), Words({3, 5, 9, 5}), kFourWords})), Bytes(8, 1)),
     ".img", 0},
    {"TimgFormatWordNotThree",
     GemFile(WithExtension(Join({Text("TIMG"), Words({2, 5, 6, 5}), kFourWords})), Bytes(8, 1)), ".img", 0},
    {"XimgModelThree", GemFile(WithExtension(Join({Text("XIMG"), Words({3}), Bytes(24, 0)})), Bytes(8, 1)), ".img",
     0},
    {"XimgModelTwo", GemFile(WithExtension(Join({Text("XIMG"), Words({2}), Bytes(24, 0)})), Bytes(8, 1)), ".img",
     1000},
    {"XimgPaletteShort", GemFile(WithExtension(Join({Text("XIMG"), Words({0}), Bytes(18, 0)})), Bytes(8, 1)),
     ".img", 0},
};

class IMGDetection : public testing::TestWithParam<ScoreCase> {};

TEST_P(IMGDetection, Scores)
{
    const ScoreCase& c = GetParam();
    EXPECT_EQ(classfixture::Score(GetImgClassInfoIMG, c.file, c.extension), c.score);
}

INSTANTIATE_TEST_SUITE_P(Cases, IMGDetection, testing::ValuesIn(kScores),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures ----

struct FailureCase {
    const char* name;
    Bytes file;
    std::string error;
};

// The first case shows that two zero bytes must be followed by 0xFF to count as a replication; any
// record that starts that way with another third byte, 0x12 here, makes the whole file invalid.
const std::vector<FailureCase> kFailures = {
    {"ZeroZeroWithoutReplicationMark", GemFile(GemHeader{}, {0x00, 0x00, 0x12, 0x01, 0x81, 0x81}),
     "Not a valid IMG file"},
    // A palette of 16 words from byte 16 and four more bytes need a file of 53 bytes.
    {"DataStartBehindTheFile", GemFile(WithExtension(Bytes(20, 0), 4), {}), "Not a valid IMG file"},
    {"DataStartAtTheLastFourBytes", [] {
         // 16 bytes of header, 32 of palette and 4 of records make 52, one byte short of the
         // required 53.
         GemHeader h = WithExtension(DistinctWords(16), 4);
         return GemFile(h, {0x81, 0x81, 0x81, 0x81});
     }(),
     "Not a valid IMG file"},
    // 65535 lines of 8192 bytes in 8 planes cannot come out of a few bytes of records.
    {"SizeBeyondWhatTheDataCanHold", [] {
         // The planes would take 65535 * 8192 * 8 bytes, about 4.3 billion. A 0x7F record yields
         // 127 bytes, so 600 of them give at most 76200.
         GemHeader h;
         h.planes = 8;
         h.width = 65535;
         h.height = 65535;
         return GemFile(h, Bytes(600, 0x7F));
     }(),
     "Not a valid IMG file"},
    // Two of five lines: too little of the picture to be what the header says.
    {"DataEndingBeforeHalfThePicture", [] {
         // 0x81 fills the first line. The bit string announces 16 bytes and three follow, so the
         // data run out in the second line. DataEndingEarlyLeaveZero above is accepted because
         // more than two of its three lines are there.
         GemHeader h;
         h.width = 8;
         h.height = 5;
         return GemFile(h, {0x81, 0x80, 0x10, 0xFF, 0xFF, 0xFF});
     }(),
     "Not a valid IMG file"},
    {"TooSmallForTheHeader", Bytes(21, 0), "File too small for type IMG"},
};

class IMGFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(IMGFailures, Refuse)
{
    const FailureCase& c = GetParam();
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoIMG, c.file, "x.img"), c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, IMGFailures, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Found by fuzzing: headers of pictures of 200 million to 2.9 billion pixels
// whose records hold only a few lines; they once reserved the whole picture
// (2.9 GB for the first) before decoding.
TEST(ReadIMG, FuzzFoundHeadersClaimingMoreThanTheirRecordsHold)
{
    const auto dir = std::filesystem::path(QUORREL_SOURCE_DIR) / "tests" / "fixtures" / "img";
    for (const char* name : {"fuzz-claim-1.img", "fuzz-claim-2.img", "fuzz-claim-3.img"}) {
        const Bytes file = testsupport::ReadFile(dir / name);
        // Stops with the fixture's name if nothing was read, before an empty file can be mistaken
        // for a wrong error text.
        ASSERT_FALSE(file.empty()) << name;
        EXPECT_EQ(classfixture::ReadError(GetImgClassInfoIMG, file, "x.img"), "Not a valid IMG file") << name;
    }
}

// A page of one colour coded as tightly as the format allows (a replication
// record and one line of solid runs every 255 lines) is an honest picture:
// it is decoded whole, whatever its size against its data.
TEST(ReadIMG, ReplicatedSolidLinesMakeTheWholePicture)
{
    // The line is 255 bytes long and the height is four times 255, so whole replication passes
    // cover the page. It holds 2080800 pixels in under 200 bytes of file, which means a check on
    // claimed size has to allow for replication and can't just compare pixels with bytes.
    const Bytes file = testsupport::SolidGemImg(2040, 1020);
    ASSERT_LT(file.size(), 200u);
    const auto r = Read(file);
    ASSERT_EQ(r->error, "");
    ASSERT_EQ(r->desc.width, 2040u);
    ASSERT_EQ(r->desc.height, 1020u);
    const std::vector<uint8_t> indices = Indices(r->desc);
    EXPECT_EQ(std::count(indices.begin(), indices.end(), uint8_t(1)), ptrdiff_t(indices.size()));
}

// Goes through the general open call, which has to pick the IMG class itself; the other tests hand
// GetImgClassInfoIMG to the fixture directly. The default header fits the 16 by 2 one-plane
// picture.
TEST(ReadIMG, OpensThroughTheClassChoice)
{
    OpenedPicture picture;
    const Chunky c = Diagonals(16, 2, 2);
    ASSERT_EQ(classfixture::Open(GemFile(GemHeader{}, BitStrings(c, 1)), "x.img", picture).status, OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "IMG");
    EXPECT_STREQ(picture.classDescription, "NOSIG");
}

}  // namespace
