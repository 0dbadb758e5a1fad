// Prism Paint / TruePaint pictures: the worked headers, the VDI pen order at
// every depth, PackBits with plane-separated rows, the claim and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using classfixture::Rgb;
using testsupport::AppendU16;
using testsupport::AppendU32;

// One palette entry as the file stores it: three words in the order red, green, blue, each from 0
// to 1000, where 1000 shows as 255.
struct Pen {
    uint16_t r, g, b;
};

// Builds the fixed 128-byte header. The fields follow each other without gaps, which gives the
// offsets that the failure cases patch: version at 4, pen count at 6, width at 8, height at 10,
// depth at 12, compression at 14 and the data size at 16.
Bytes Header(uint16_t pens, uint16_t width, uint16_t height, uint16_t bpp, uint16_t compression)
{
    Bytes b;
    testsupport::AppendText(b, "PNT");
    b.push_back(0);
    AppendU16(b, 0x0100);
    AppendU16(b, pens);
    AppendU16(b, width);
    AppendU16(b, height);
    AppendU16(b, bpp);
    AppendU16(b, compression);
    // The size is that of the unpacked picture even when compression is 1, with lines rounded up
    // to 16 pixels. A 40 x 5 picture at 4 bits gives 48 * 5 * 4 / 8 = 120.
    AppendU32(b, uint32_t((width + 15) & ~15) * height * bpp / 8);
    b.resize(128, 0);
    return b;
}

// Lays out a whole file: header, six bytes per pen, then the picture data. The pen count in the
// header is taken from the vector, so the two agree; `data` is appended as given, which lets a
// test pass too little or too much of it.
Bytes File(uint16_t width, uint16_t height, uint16_t bpp, uint16_t compression, const std::vector<Pen>& pens,
           const Bytes& data)
{
    Bytes b = Header(uint16_t(pens.size()), width, height, bpp, compression);
    for (const Pen& p : pens) {
        AppendU16(b, p.r);
        AppendU16(b, p.g);
        AppendU16(b, p.b);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

testsupport::RgbImage Shown(const Bytes& file, const std::string& name = "picture.pnt")
{
    // A failed read is recorded with EXPECT, since ASSERT cannot be used in a function that
    // returns a value. The empty picture returned afterwards therefore cannot make a test pass
    // unnoticed, even when two failed reads are compared with each other.
    auto result = classfixture::ReadPicture(GetImgClassInfoPNT, file, name);
    EXPECT_EQ(result->error, "");
    if (!result->error.empty())
        return {};
    return testsupport::DescToRgb(result->desc);
}

Rgb Hex(uint32_t c) { return {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }

TEST(PntWorkedVectors, TwoPlanesFollowThePenOrder)
{
    // The first word is plane 0 and the second plane 1. Pixels 0 to 3 have both bits set, value 3,
    // which is pen 1 (black); pixels 4 to 7 have value 2, pen 3; pixels 8 to 11 value 1, pen 2;
    // the rest value 0, pen 0. In pen 3, green 100 becomes 25.5, rounded to 0x1A, and blue 500
    // becomes 0x80.
    const Bytes file = File(16, 1, 2, 0, {{1000, 1000, 1000}, {0, 0, 0}, {1000, 0, 500}, {0, 100, 500}},
                            {0xF0, 0xF0, 0xFF, 0x00});
    const auto shown = Shown(file);
    classfixture::ExpectPicture(shown, 16, 1, [](uint32_t x, uint32_t) {
        static const uint32_t kRow[4] = {0x000000, 0x001A80, 0xFF0080, 0xFFFFFF};
        return Hex(kRow[x / 4]);
    });
}

TEST(PntWorkedVectors, OnePlanePacked)
{
    // 0xFD is -3 as a signed byte and repeats the next byte four times, which fills both two-byte
    // rows with one run. The set bits of 0xAA are the even pixels, and these show pen 1, black.
    const Bytes file = File(16, 2, 1, 1, {{1000, 1000, 1000}, {0, 0, 0}}, {0xFD, 0xAA});
    classfixture::ExpectPicture(Shown(file), 16, 2,
                                [](uint32_t x, uint32_t) { return Hex(x % 2 ? 0xFFFFFF : 0x000000); });
}

TEST(PntWorkedVectors, HighColourRowsArePaddedTo16Pixels)
{
    // Two 5-6-5 words, high byte first: pure red and pure green. The line is stored as 16 pixels
    // of two bytes, hence the filling up to 32 bytes although only two pixels are shown.
    Bytes data = {0xF8, 0x00, 0x07, 0xE0};
    data.resize(32, 0);
    classfixture::ExpectPicture(Shown(File(2, 1, 16, 0, {}, data)), 2, 1,
                                [](uint32_t x, uint32_t) { return Hex(x == 0 ? 0xFF0000 : 0x00FF00); });
}

// Pens whose colour tells their number: pen n has red n * 3 (0..765 on the
// 0..1000 scale), so that the pen a pixel shows can be read off its colour.
std::vector<Pen> NumberedPens(uint32_t count)
{
    std::vector<Pen> pens;
    for (uint32_t n = 0; n < count; ++n)
        pens.push_back({uint16_t(n * 3), uint16_t(n % 2 ? 1000 : 0), 500});
    return pens;
}
// The colour expected for pen n of NumberedPens, rounded to the nearest step of 255. Red alone is
// not enough: pens 2 and 3 both come out as red 2. Green tells such neighbours apart, as it is 0
// for even and 255 for odd pens.
Rgb PenColour(uint32_t n)
{
    return {uint8_t((n * 3 * 255 + 500) / 1000), uint8_t(n % 2 ? 255 : 0), 128};
}

// Interleaved planes of one 16-pixel group whose pixel i has value values[i].
Bytes OneGroup(const std::vector<uint32_t>& values, uint32_t planes)
{
    // `values` must hold 16 entries, because x runs over the whole group.
    return classfixture::ScreenMemory(16, 1, planes, [&](uint32_t x, uint32_t) { return values[x]; });
}

// One depth with the pen expected for each value; `bpp` also serves as the number of planes.
struct PenCase {
    uint16_t bpp;
    std::vector<uint32_t> values;  // 16 pixel values
    std::vector<uint32_t> pens;    // the pen each one shows
};

TEST(PntPens, EachDepthMapsItsValuesToVdiPens)
{
    // At 4 and 8 bits the low values are reordered alike, for example 3 to pen 6 and 13 to pen 15.
    // The highest value of a depth takes pen 1, so 15 is pen 1 at 4 bits, but at 8 bits 255 is pen
    // 1 and 15 takes pen 255.
    const std::vector<PenCase> cases = {
        {1, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {2, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, {0, 2, 3, 1, 0, 2, 3, 1, 0, 2, 3, 1, 0, 2, 3, 1}},
        {4,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {0, 2, 3, 6, 4, 7, 5, 8, 9, 10, 11, 14, 12, 15, 13, 1}},
        {8,
         {0, 1, 2, 3, 15, 16, 100, 254, 255, 11, 13, 14, 128, 200, 17, 12},
         {0, 2, 3, 6, 255, 16, 100, 254, 1, 14, 15, 13, 128, 200, 17, 12}},
    };
    for (const PenCase& c : cases) {
        SCOPED_TRACE(c.bpp);
        // All 256 pens are stored at every depth, so a wrong mapping shows as a wrong colour
        // instead of as a pen that is lacking.
        const Bytes file = File(16, 1, c.bpp, 0, NumberedPens(256), OneGroup(c.values, c.bpp));
        classfixture::ExpectPicture(Shown(file), 16, 1, [&](uint32_t x, uint32_t) { return PenColour(c.pens[x]); });
    }
}

TEST(PntPens, APenThePaletteDoesNotHoldIsBlack)
{
    // Value 1 is pen 2, which a two-entry palette lacks; value 3 is pen 1.
    const Bytes file = File(16, 1, 2, 0, {{1000, 1000, 1000}, {1000, 0, 0}}, OneGroup({1, 3, 0, 1, 3, 0, 1, 3, 0, 1, 3, 0, 1, 3, 0, 1}, 2));
    classfixture::ExpectPicture(Shown(file), 16, 1, [](uint32_t x, uint32_t) {
        // Recovers the value from the position, as the group repeats 1, 3, 0. Pen 1 is red here,
        // so black can only come from the missing pen.
        const uint32_t v = x % 3 == 0 ? 1 : x % 3 == 1 ? 3 : 0;
        return Hex(v == 1 ? 0x000000 : v == 3 ? 0xFF0000 : 0xFFFFFF);
    });
}

// The rows of `planar` (interleaved words, rowBytes each) as the packed form
// stores them: all words of plane 0, then of plane 1, and so on.
Bytes SeparatePlanes(const Bytes& planar, uint32_t rowBytes, uint32_t units)
{
    Bytes out;
    // Each group holds one two-byte word per plane: a 24-byte row at 4 planes has 24 / 8 = 3
    // groups.
    const uint32_t groups = rowBytes / (2 * units);
    for (size_t row = 0; row < planar.size(); row += rowBytes)
        for (uint32_t p = 0; p < units; ++p)
            for (uint32_t g = 0; g < groups; ++g) {
                // Steps over g whole groups and then p words. With 4 planes, plane 1 of group 2 is
                // at 2 * 8 + 2 = 18 within the row.
                out.push_back(planar[row + g * 2 * units + 2 * p]);
                out.push_back(planar[row + g * 2 * units + 2 * p + 1]);
            }
    return out;
}

// The uncompressed file serves as the reference for the packed one, so no colours need to be
// worked out here. High and true colour rows are split in the same way, as if they had 16 or 24
// planes.
TEST(PntPacked, PlaneSeparatedRowsGiveTheUncompressedPicture)
{
    // 40 pixels: three groups per row, the last one padded; runs cross rows.
    struct Case {
        uint16_t bpp;
        uint32_t colours;
    };
    for (const Case c : {Case{1, 2}, Case{4, 16}, Case{8, 256}, Case{16, 0}, Case{24, 0}}) {
        SCOPED_TRACE(c.bpp);
        const uint32_t width = 40, height = 5, rowBytes = 48 * c.bpp / 8;
        Bytes raw;
        if (c.bpp <= 8) {
            // Drawn 48 pixels wide, so the eight padding columns hold values too and would show up
            // if the reader did not cut the line at 40.
            raw = classfixture::ScreenMemory(48, height, c.bpp,
                                             [&](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % c.colours; });
        } else {
            for (uint32_t i = 0; i < rowBytes * height; ++i)
                raw.push_back(uint8_t((i / 5) * 37));
        }
        const Bytes packed = classfixture::PackBits(SeparatePlanes(raw, rowBytes, c.bpp));
        const auto pens = c.bpp <= 8 ? NumberedPens(256) : std::vector<Pen>{};
        EXPECT_EQ(Shown(File(width, height, c.bpp, 1, pens, packed)), Shown(File(width, height, c.bpp, 0, pens, raw)));
    }
}

TEST(PntPacked, SurplusDataAndUnusedPensAreTolerated)
{
    // The first run already gives the four bytes of the picture. The 0x05 after it announces six
    // literal bytes while three follow, so the read succeeds only if unpacking ends with the last
    // row.
    Bytes packed = {0xFD, 0xAA, 0x05, 1, 2, 3};
    const Bytes file = File(16, 2, 1, 1, {{1000, 1000, 1000}, {0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}}, packed);
    classfixture::ExpectPicture(Shown(file), 16, 2,
                                [](uint32_t x, uint32_t) { return Hex(x % 2 ? 0xFFFFFF : 0x000000); });
}

TEST(PntRecord, SignatureClaimAndExtensions)
{
    // The score is the same for an extension foreign to the format, so the header alone decides.
    const Bytes file = File(16, 2, 1, 1, {{1000, 1000, 1000}, {0, 0, 0}}, {0xFD, 0xAA});
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPNT, file, ".pnt"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPNT, file, ".tpi"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPNT, file, ".bin"), 1000);
    Bytes version = file;
    // Changes the high byte of the version word, 0x0100 to 0x0200.
    version[4] = 2;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPNT, version, ".pnt"), 0);

    const ImgClassInfo info = classfixture::Info(GetImgClassInfoPNT);
    ImgClaim claim;
    // A header without any picture data is enough for the claim, which reports the size of the
    // picture from it.
    const Bytes big = Header(0, 4000, 3000, 24, 1);
    ASSERT_EQ(info.claim(big.data(), uint32_t(big.size()), &claim), 1);
    EXPECT_EQ(claim.width, 4000u);
    EXPECT_EQ(claim.height, 3000u);
    EXPECT_EQ(claim.bytesPerPixel, 3u);
    EXPECT_EQ(info.claim(version.data(), uint32_t(version.size()), &claim), 0);

    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(file, "picture.tpi", picture).status, OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "PNT");
}

TEST(PntFailures, MalformedFilesAreRefused)
{
    const Bytes good = File(16, 1, 2, 0, {{1000, 1000, 1000}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0xF0, 0xF0, 0xFF, 0x00});
    // Works on a fresh copy each time, so every case differs from the good file in one place only.
    const auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
        return b;
    };
    Bytes shortData = good;
    shortData.pop_back();
    // Three rows need six bytes. The run gives four, and 0x01 then announces two literal bytes
    // that are not there.
    const Bytes packedShort = File(16, 3, 1, 1, {{1000, 1000, 1000}, {0, 0, 0}}, {0xFD, 0xAA, 0x01});
    // Here the last literal run is begun but cut: 0x02 announces three bytes and one follows.
    const Bytes packedCut = File(16, 3, 1, 1, {}, {0xFD, 0xAA, 0x02, 1});
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"magic", patched(0, {'P', 'N', 'X'})},
        {"version", patched(4, {0x02, 0x00})},
        {"width 0", patched(8, {0, 0})},
        {"height 0", patched(10, {0, 0})},
        {"depth 3", patched(12, {0, 3})},
        {"depth 32", patched(12, {0, 32})},
        {"compression 2", patched(14, {0, 2})},
        {"size field", patched(16, {0, 0, 0, 5})},
        {"data cut", shortData},
        {"packed data end early", packedShort},
        {"packed rows missing", packedCut},
        {"header only", Bytes(good.begin(), good.begin() + 128)},
    };
    // Every kind of damage gives the same message, so `what` is printed to tell which case failed.
    for (const auto& [what, bytes] : cases)
        EXPECT_EQ(classfixture::ReadError(GetImgClassInfoPNT, bytes, "picture.pnt"), "Not a valid PNT file") << what;
}

}  // namespace
