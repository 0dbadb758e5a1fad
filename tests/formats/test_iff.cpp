// IFF pictures: bodies of each compression and form, masks, odd widths, the
// colour modes (CMAP depth, EHB, HAM6, HAM8, SHAM, 24 planes), the cycling
// chunks, what the chunk walk tolerates, detection and every failure text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "support/IffWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using iffwriter::Kind;
using iffwriter::Picture;
using testsupport::AppendU16;
using testsupport::AppendU32;

// Mode bits for the CAMG chunk, combined by OR. kHam | kLace | kHires together with a SHAM chunk
// is described as "ILBM HIRES SHAM6 LACE".
constexpr uint32_t kHam = 0x800, kEhb = 0x80, kLace = 0x4, kHires = 0x8000;

// Distinct colours with an odd red byte, so that the CMAP is read at 8 bits.
std::vector<uint32_t> Colours(uint32_t n)
{
    std::vector<uint32_t> c;
    // Entry 0 is 0x01FF00 and entry 1 is 0x08FC0B. The red step of 7 is odd, so red alone tells
    // 256 entries apart; entry 256 wraps round to entry 0 again, which matters only to a caller
    // that asks for more than 256.
    for (uint32_t i = 0; i < n; ++i)
        c.push_back((((7 * i + 1) & 0xFF) << 16) | (((255 - 3 * i) & 0xFF) << 8) | ((11 * i) & 0xFF));
    return c;
}

Picture Pattern(uint32_t width, uint32_t height, uint32_t planes)
{
    Picture p(width, height, planes);
    // A shift by 32 is undefined for a 32-bit value, so 32 planes and more take the full mask
    // directly. For 4 planes the mask is 15.
    const uint32_t mask = planes >= 32 ? 0xFFFFFFFFu : (1u << planes) - 1;
    // The factor 0x010305 steps all three low bytes every nine pixels, so that pictures of 24
    // planes have data in their upper planes too. Pixel (9, 0) of such a picture is 27 + 0x010305
    // = 0x010320; with 4 planes the mask leaves 0 of it.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            p.at(x, y) = (x * 3 + y * 5 + (x * y) % 7 + (x / 9) * 0x010305) & mask;
    return p;
}

// The picture shown through a palette of 0xRRGGBB colours.
testsupport::RgbImage Shown(const Picture& p, const std::vector<uint32_t>& palette)
{
    testsupport::RgbImage out;
    out.width = p.width;
    out.height = p.height;
    for (uint32_t v : p.values) {
        // A value past the end of the palette is shown black. The test with two CMAP colours for
        // four planes relies on this for its values 2 to 15.
        const uint32_t c = v < palette.size() ? palette[v] : 0;
        out.rgb.insert(out.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    return out;
}

// Runs the viewer's whole way of opening a file and also checks which class took it. After a
// failure the test goes on with an empty image. Two failed opens would compare equal, but the
// status check has already marked the test as failed by then.
testsupport::RgbImage Open(const Bytes& file, OpenedPicture& picture, const std::string& name = "x.iff")
{
    const OpenResult result = classfixture::Open(file, name, picture);
    EXPECT_EQ(result.status, OpenStatus::Ok) << result.error;
    if (result.status != OpenStatus::Ok)
        return {};
    EXPECT_STREQ(picture.classCode, "IFF");
    return testsupport::DescToRgb(picture.desc);
}

testsupport::RgbImage OpenRgb(const Bytes& file)
{
    OpenedPicture picture;
    return Open(file, picture);
}

// An empty string means that the read succeeded; tests compare with "" to accept a file and with
// the exact text to refuse one.
std::string ReadError(const Bytes& file) { return classfixture::ReadError(GetImgClassInfoIFF, file, "x.iff"); }

// The class's own Read, before the viewer's palette steps.
struct OwnRead {
    std::unique_ptr<Img> img;
    // desc.paletteState points to this member, so the struct is created on the heap and handed on
    // by pointer. A copy or move of the whole struct would leave the new desc pointing into the
    // old object.
    ImgPaletteState state;
    ImgDesc desc;
    bool ok = false;
};

// Creates the class's image object itself and calls its Read, so the tests can see the palette,
// the resolution and the description as the class left them. A failed read is reported here, yet
// the object is still returned; a test that goes on to use the palette or the pixels should assert
// ok first.
std::unique_ptr<OwnRead> ReadOwn(const Bytes& file)
{
    testsupport::InitClassesOnce();
    // This directory object ends with the function, while desc.fileName keeps the path. What a
    // test examines afterwards has to come from img, state and desc and not from the file.
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "x.iff", file);
    auto r = std::make_unique<OwnRead>();
    r->img = classfixture::Info(GetImgClassInfoIFF).create();
    r->desc.fileName = dir / "x.iff";
    // The palette state is attached before ResetDesc and Read, so both are called with it in
    // place.
    r->desc.paletteState = &r->state;
    r->img->ResetDesc(&r->desc);
    r->ok = r->img->Read(&r->desc).ok();
    EXPECT_TRUE(r->ok) << r->img->errorText;
    return r;
}

// Compression 1 is ByteRun1, the default here; other tests pass 0 for plain data or 2 for VDAT. No
// mode bits are set, so callers add camg themselves.
iffwriter::FileOptions WithCmap(uint32_t colours, uint8_t compression = 1)
{
    iffwriter::FileOptions o;
    o.cmap = Colours(colours);
    o.body.compression = compression;
    return o;
}

// ---- bodies ----

struct BodyCase {
    const char* name;
    Kind kind;
    uint32_t width, height, planes;
    // 0 stores the planes as they are, 1 packs them with ByteRun1 and 2 with VDAT chunks.
    uint8_t compression;
    bool mask;
    bool padOddRows;
};

class IFFBodies : public testing::TestWithParam<BodyCase> {};

TEST_P(IFFBodies, DecodeToThePicture)
{
    const BodyCase& c = GetParam();
    const Picture p = Pattern(c.width, c.height, c.planes);
    // The CMAP has one distinct colour for each value the planes can hold, 256 at 8 planes. A
    // wrong value therefore shows as a wrong colour and is not hidden behind a shared one.
    iffwriter::FileOptions o = WithCmap(1u << c.planes, c.compression);
    o.body.mask = c.mask;
    o.body.padOddRows = c.padOddRows;
    EXPECT_EQ(OpenRgb(iffwriter::File(c.kind, p, o)), Shown(p, o.cmap));
}

// Widths such as 1, 17, 33 and 321 end in the middle of a 16-pixel word, so the padding at the end
// of a plane row has to be skipped: 33 pixels take 6 bytes a plane. The 301-pixel PBM rows are
// stored with 302 bytes, and without that extra byte counted every later row would slip by one
// pixel.
INSTANTIATE_TEST_SUITE_P(
    Cases, IFFBodies,
    testing::Values(BodyCase{"IlbmUncompressed", Kind::Ilbm, 48, 5, 4, 0, false, false},
                    BodyCase{"IlbmByteRun1", Kind::Ilbm, 48, 5, 4, 1, false, false},
                    BodyCase{"IlbmMaskUncompressed", Kind::Ilbm, 40, 6, 3, 0, true, false},
                    BodyCase{"IlbmMaskByteRun1", Kind::Ilbm, 40, 6, 3, 1, true, false},
                    BodyCase{"IlbmOnePlane", Kind::Ilbm, 17, 3, 1, 1, false, false},
                    BodyCase{"IlbmFivePlanes321Wide", Kind::Ilbm, 321, 4, 5, 1, false, false},
                    BodyCase{"IlbmEightPlanesOddWidth", Kind::Ilbm, 33, 7, 8, 0, false, false},
                    BodyCase{"IlbmOnePixel", Kind::Ilbm, 1, 1, 2, 1, false, false},
                    BodyCase{"AcbmUncompressed", Kind::Acbm, 35, 6, 5, 0, false, false},
                    BodyCase{"AcbmByteRun1", Kind::Acbm, 35, 6, 8, 1, false, false},
                    BodyCase{"PbmUncompressed", Kind::Pbm, 21, 5, 8, 0, false, false},
                    BodyCase{"PbmByteRun1", Kind::Pbm, 20, 5, 8, 1, false, false},
                    BodyCase{"PbmOddWidthPaddedRows", Kind::Pbm, 301, 4, 8, 1, false, true},
                    BodyCase{"VdatLowResolution", Kind::Ilbm, 320, 200, 4, 2, false, false},
                    BodyCase{"VdatWidth300", Kind::Ilbm, 300, 9, 4, 2, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With the mask, each line carries five planes of data instead of four. A reader that took the
// mask for picture data, or did not step over it, would go wrong from the first line on; equal
// images show that it is consumed and dropped.
TEST(ReadIFF, MaskPlaneDoesNotChangeThePixels)
{
    const Picture p = Pattern(64, 8, 4);
    iffwriter::FileOptions masked = WithCmap(16);
    masked.body.mask = true;
    EXPECT_EQ(OpenRgb(iffwriter::File(Kind::Ilbm, p, masked)), OpenRgb(iffwriter::File(Kind::Ilbm, p, WithCmap(16))));
}

// The body is 300 pixels wide, less than the 320 of a low-resolution screen. The description must
// carry the header's 300 along with resolution type 0.
TEST(ReadIFF, VdatPictureIsLowResolutionCutBackToItsWidth)
{
    auto r = ReadOwn(iffwriter::File(Kind::Ilbm, Pattern(300, 9, 4), WithCmap(16, 2)));
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->desc.width, 300u);
    EXPECT_EQ(r->desc.resolutionType, 0);
}

TEST(ReadIFF, ByteRun1RunReachingPastItsLineIsCutThere)
{
    // Line 0's second run asks for 129 bytes where 2 are left: the line takes
    // them and line 1 is read from its own data.
    iffwriter::Header h{32, 2, 1, 0, 1};
    // A count byte with its top bit set repeats the next byte 257 - n times: 0xFF gives 2 copies
    // and 0x80 gives 129. The first two commands alone thus ask for 131 bytes in a line of 4.
    Bytes body = {0xFF, 0xAA};            // only a repeat of 2 bytes
    body.insert(body.end(), {0x80, 0x00}); // 129 zero bytes: cut at the line's end ...
    body.insert(body.end(), {0x03, 1, 2, 3, 4});
    const Bytes file = iffwriter::Form(
        "ILBM", {iffwriter::Bmhd(h), iffwriter::Cmap({0x000000, 0xFFFFFF}), iffwriter::Chunk("BODY", body)});
    OpenedPicture picture;
    const auto shown = Open(file, picture);
    ASSERT_EQ(shown.height, 2u);
    // Line 0: 0xAA 0xAA then two zero bytes from the cut run; line 1: 1, 2, 3, 4.
    EXPECT_EQ(classfixture::Pixel(shown, 0, 0), (classfixture::Rgb{255, 255, 255}));
    // 0xAA is 10101010, leftmost pixel first, so pixel 0 is set and pixel 1 is clear.
    EXPECT_EQ(classfixture::Pixel(shown, 1, 0), (classfixture::Rgb{0, 0, 0}));
    // Pixel 20 lies in byte 2 of the line, which the cut run filled with zero.
    EXPECT_EQ(classfixture::Pixel(shown, 20, 0), (classfixture::Rgb{0, 0, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 7, 1), (classfixture::Rgb{255, 255, 255}));   // 0x01
    EXPECT_EQ(classfixture::Pixel(shown, 14, 1), (classfixture::Rgb{255, 255, 255}));  // 0x02
    EXPECT_EQ(classfixture::Pixel(shown, 6, 1), (classfixture::Rgb{0, 0, 0}));

    // When the body ends inside line 1, the rest of that line is colour 0.
    const Bytes shortBody = {0xFF, 0xAA, 0x80, 0x00, 0x00, 0x0F};
    const auto cut = OpenRgb(iffwriter::Form(
        "ILBM", {iffwriter::Bmhd(h), iffwriter::Cmap({0x000000, 0xFFFFFF}), iffwriter::Chunk("BODY", shortBody)}));
    ASSERT_EQ(cut.height, 2u);
    for (uint32_t x = 0; x < 32; ++x)
        EXPECT_EQ(classfixture::Pixel(cut, x, 1)[0], x >= 4 && x < 8 ? 255 : 0) << x;
}

TEST(ReadIFF, BodyTheFileEndsInsideShowsWhatIsThere)
{
    // The FORM claims 2 bytes more than the file holds: the body is cut.
    const Picture p = Pattern(32, 4, 2);
    Bytes file = iffwriter::File(Kind::Ilbm, p, WithCmap(4, 1));
    // The bytes go after the file is built, so the lengths of the FORM and of the body still count
    // them.
    file.erase(file.end() - 2, file.end());
    const auto shown = OpenRgb(file);
    const auto full = Shown(p, Colours(4));
    ASSERT_EQ(shown.rgb.size(), full.rgb.size());
    EXPECT_TRUE(std::equal(full.rgb.begin(), full.rgb.begin() + 3 * 32 * 3, shown.rgb.begin()));
}

// Two planes give four values, spread evenly from black to white in steps of 255 / 3 = 0x55.
TEST(ReadIFF, NoCmapShowsGreyLevels)
{
    const Picture p = Pattern(16, 2, 2);
    EXPECT_EQ(OpenRgb(iffwriter::File(Kind::Ilbm, p)), Shown(p, {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}));
}

TEST(ReadIFF, AspectRatioFromTheHeader)
{
    auto r = ReadOwn(iffwriter::File(Kind::Ilbm, Pattern(16, 2, 1), WithCmap(2)));
    EXPECT_EQ(r->desc.aspectX, 10);
    EXPECT_EQ(r->desc.aspectY, 11);
}

// ---- true colour ----

TEST(ReadIFF, TwentyFourPlanesAreTrueColour)
{
    const Picture p = Pattern(19, 3, 24);
    testsupport::RgbImage expected{p.width, p.height, {}};
    // Red sits in the lowest eight planes, green in the next eight and blue above them, the
    // reverse of the 0xRRGGBB order used for palettes. The value 0x010320 shows red 0x20, green
    // 0x03 and blue 0x01.
    for (uint32_t v : p.values)
        expected.rgb.insert(expected.rgb.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    EXPECT_EQ(OpenRgb(iffwriter::File(Kind::Ilbm, p)), expected);

    // With the HAM bit and a CMAP it is still a plain 24-plane picture.
    iffwriter::FileOptions ham = WithCmap(16);
    ham.camg = kHam;
    auto r = ReadOwn(iffwriter::File(Kind::Ilbm, p, ham));
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(testsupport::DescToRgb(r->desc), expected);
    EXPECT_EQ(r->desc.palette, nullptr);
    // The HAM bit must leave no trace in the description either: a plain "ILBM" shows that the
    // plane count has overruled it.
    EXPECT_STREQ(r->img->description, "ILBM");

    // A CMAP beside true-colour planes describes no pixel and is not published.
    auto withCmap = ReadOwn(iffwriter::File(Kind::Ilbm, p, WithCmap(16)));
    EXPECT_EQ(withCmap->desc.palette, nullptr);
    EXPECT_EQ(testsupport::DescToRgb(withCmap->desc), expected);

    // Planes behind the 24th are ignored.
    Picture wide = p;
    wide.planes = 32;
    // 0xAB fills bits 24 to 31 and so puts data in planes 24 to 31. The low 24 bits stay as they
    // were, which is why the same expected image still holds.
    for (uint32_t& v : wide.values)
        v |= 0xAB000000u;
    EXPECT_EQ(OpenRgb(iffwriter::File(Kind::Ilbm, wide)), expected);
}

// ---- CMAP depth ----

struct DepthCase {
    const char* name;
    std::vector<uint32_t> cmap;
    // Bits for all three components together: 12 stands for four bits each and 24 for eight.
    uint8_t paletteBits;
    uint32_t colour1;  // what entry 1 becomes
};

class IFFCmapDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(IFFCmapDepth, ComesFromTheBitsTheBytesUse)
{
    const DepthCase& c = GetParam();
    iffwriter::FileOptions o;
    o.cmap = c.cmap;
    auto r = ReadOwn(iffwriter::File(Kind::Ilbm, Pattern(16, 1, 1), o));
    ASSERT_TRUE(r->ok);
    uint8_t bits = 0;
    // The two results that are not wanted here are passed as null pointers.
    r->img->GetTypeInfo(&bits, nullptr, nullptr);
    EXPECT_EQ(bits, c.paletteBits);
    // Each case has two colours, so entry 1 exists. It shows how the reduced depth is stretched
    // back to 8 bits.
    EXPECT_EQ(r->desc.palette[1], c.colour1);
}

// The depth follows from the lowest bit in use in any CMAP byte. With all low nibbles zero, four
// bits count and 0x80 becomes 8 * 17 = 0x88. A single 0x01 anywhere keeps eight bits, so 0xF0
// stays 0xF0. The lowest bit of 0x04 leaves six bits, and 0xFC is then level 63 of 63, or 0xFF. An
// all-black CMAP still counts one bit a component, 3 in total.
INSTANTIATE_TEST_SUITE_P(Cases, IFFCmapDepth,
                         testing::Values(DepthCase{"Nibbles", {0x102030, 0xF0F0F0}, 12, 0xFFFFFF},
                                         DepthCase{"NibblesScaled", {0x000000, 0x1080F0}, 12, 0x1188FF},
                                         DepthCase{"OddByte", {0x000001, 0xF0F0F0}, 24, 0xF0F0F0},
                                         DepthCase{"SixBits", {0x000004, 0xFCFCFC}, 18, 0xFFFFFF},
                                         DepthCase{"AllZero", {0x000000, 0x000000}, 3, 0x000000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- EHB ----

TEST(ReadIFF, ExtraHalfBriteDoublesThePalette)
{
    // Six planes give values 0 to 63: the lower 32 take a CMAP colour directly and the upper 32
    // its half-bright copy.
    const Picture p = Pattern(64, 2, 6);
    iffwriter::FileOptions o = WithCmap(32);
    o.camg = kEhb;
    auto r = ReadOwn(iffwriter::File(Kind::Ilbm, p, o));
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->desc.paletteSize, 64u);
    std::vector<uint32_t> palette = o.cmap;
    // The shift halves the three components at once, and the mask removes the bit that each one
    // pushes into its right-hand neighbour. Entry 0, 0x01FF00, shifts to 0x00FF80 and is masked to
    // 0x007F00; without the mask green would stay at 0xFF and blue would become 0x80.
    for (uint32_t i = 0; i < 32; ++i)
        palette.push_back((o.cmap[i] >> 1) & 0x7F7F7F);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(r->desc.palette[i], palette[i]) << i;
    EXPECT_EQ(testsupport::DescToRgb(r->desc), Shown(p, palette));
    EXPECT_STREQ(r->img->description, "ILBM EHB");
}

TEST(ReadIFF, ExtraHalfBriteWithAFullCmapUsesItsFirstHalf)
{
    // 300 CMAP colours: the EHB limit of 128 applies before the 256 check.
    iffwriter::FileOptions o = WithCmap(256);
    o.cmap.resize(300, 0x123457);
    o.camg = kEhb;
    auto r = ReadOwn(iffwriter::File(Kind::Ilbm, Pattern(16, 2, 8), o));
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->desc.paletteSize, 256u);
    // Only 128 colours are kept as the base, so entry 200 is the half of entry 200 - 128 = 72.
    EXPECT_EQ(r->desc.palette[200], (o.cmap[72] >> 1) & 0x7F7F7F);
}

// ---- HAM ----

// One line of HAM pixels: base colour, then modifications of one component.
struct HamCase {
    const char* name;
    uint32_t planes;
    std::vector<uint32_t> cmap;
    // Each value carries its control in the two top planes and its data in the planes below:
    // control 0 takes a palette entry, 1 sets blue, 2 sets red and 3 sets green.
    std::vector<uint32_t> values;       // the first line, left to right
    std::vector<classfixture::Rgb> rgb; // what they show
};

class IFFHam : public testing::TestWithParam<HamCase> {};

TEST_P(IFFHam, HoldsAndModifiesFromBlackAtEachLine)
{
    const HamCase& c = GetParam();
    Picture p(uint32_t(c.values.size()), 2, c.planes);
    for (uint32_t x = 0; x < p.width; ++x)
        p.at(x, 0) = p.at(x, 1) = c.values[x];
    iffwriter::FileOptions o;
    o.cmap = c.cmap;
    o.camg = kHam;
    OpenedPicture picture;
    const auto shown = Open(iffwriter::File(Kind::Ilbm, p, o), picture);
    ASSERT_EQ(shown.width, p.width);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            EXPECT_EQ(classfixture::Pixel(shown, x, y), c.rgb[x]) << x << ", " << y;
    // Two planes go to the control, and the others give the bits of a component: HAM6 has 3 * 4 =
    // 12 and HAM8 has 3 * 6 = 18.
    EXPECT_EQ(picture.paletteBits, 3 * (c.planes - 2));
}

// In Ham6, 0x15 sets blue to 5 * 17 = 85 on black, 0x1 loads 112233, 0x2F puts red at 255 and 0x33
// puts green at 51; the last value sets a blue that is already 0. In Ham8, 0xE0 sets green to
// level 32 of 63, which rounds to 130. The CMAP byte 0x81 is odd there, so that the CMAP keeps its
// full 8 bits and 0x80 is not stretched.
INSTANTIATE_TEST_SUITE_P(
    Cases, IFFHam,
    testing::Values(
        // HAM6: control in bits 4-5; data levels scaled by 17.
        HamCase{"Ham6",
                6,
                {0x000000, 0x112233, 0xFF0000},
                {0x10 | 0x5, 0x1, 0x20 | 0xF, 0x30 | 0x3, 0x2, 0x10 | 0x0},
                {{0, 0, 85}, {0x11, 0x22, 0x33}, {255, 0x22, 0x33}, {255, 51, 0x33}, {255, 0, 0}, {255, 0, 0}}},
        // HAM8: control in bits 6-7; 6-bit data scaled by ScaleLevel(64).
        HamCase{"Ham8",
                8,
                {0x000000, 0x808081},
                {0x80 | 0x3F, 0x1, 0x40 | 0x01, 0xC0 | 0x20},
                {{255, 0, 0}, {0x80, 0x80, 0x81}, {0x80, 0x80, 4}, {0x80, 130, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadIFF, HamValuesPastTheCmapAreBlack)
{
    Picture p(2, 1, 6);
    p.at(0, 0) = 0x10 | 0xF;  // blue 255
    p.at(1, 0) = 0x9;         // palette entry 9 of a 2-colour CMAP
    iffwriter::FileOptions o;
    o.cmap = {0x000000, 0xFFFFFF};
    o.camg = kHam;
    const auto shown = OpenRgb(iffwriter::File(Kind::Ilbm, p, o));
    // The pixel before it is blue, so black here means that the missing entry was really looked up
    // as black. Holding the old colour would have given (0, 0, 255).
    EXPECT_EQ(classfixture::Pixel(shown, 1, 0), (classfixture::Rgb{0, 0, 0}));
}

// A SHAM chunk of 16 words a palette line, each 0x0RGB.
Bytes Sham(const std::vector<std::vector<uint16_t>>& lines)
{
    Bytes d;
    // One leading word, then 32 bytes a palette line: two lines make 2 + 2 * 32 = 66 bytes. A list
    // of fewer than 16 words is filled up with black.
    AppendU16(d, 0);
    for (const auto& words : lines)
        for (uint32_t i = 0; i < 16; ++i)
            AppendU16(d, i < words.size() ? words[i] : 0);
    return iffwriter::Chunk("SHAM", d);
}

TEST(ReadIFF, ShamLoadsAPaletteForEveryLine)
{
    Picture p(2, 3, 6);
    for (uint32_t y = 0; y < 3; ++y) {
        p.at(0, y) = 1;
        p.at(1, y) = 0x20 | 0x8;  // red level 8
    }
    // No CMAP is given: the SHAM palettes alone are enough for a HAM picture, although HAM without
    // either is refused.
    iffwriter::FileOptions o;
    o.camg = kHam;
    o.extra = {Sham({{0, 0x0F00}, {0, 0x00F0}, {0, 0x0123}})};
    OpenedPicture picture;
    const auto shown = Open(iffwriter::File(Kind::Ilbm, p, o), picture);
    EXPECT_EQ(classfixture::Pixel(shown, 0, 0), (classfixture::Rgb{255, 0, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 0, 1), (classfixture::Rgb{0, 255, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 0, 2), (classfixture::Rgb{0x11, 0x22, 0x33}));
    EXPECT_EQ(classfixture::Pixel(shown, 1, 2), (classfixture::Rgb{136, 0x22, 0x33}));
    EXPECT_STREQ(picture.classDescription, "ILBM SHAM6");
}

TEST(ReadIFF, InterlacedShamChangesPaletteEverySecondLine)
{
    Picture p(1, 3, 6);
    for (uint32_t y = 0; y < 3; ++y)
        p.at(0, y) = 1;
    iffwriter::FileOptions o;
    o.camg = kHam | kLace | kHires;
    o.extra = {Sham({{0, 0x0F00}, {0, 0x000F}})};  // (3 + 1) / 2 palette lines
    OpenedPicture picture;
    const auto shown = Open(iffwriter::File(Kind::Ilbm, p, o), picture);
    EXPECT_EQ(classfixture::Pixel(shown, 0, 0), (classfixture::Rgb{255, 0, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 0, 1), (classfixture::Rgb{255, 0, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 0, 2), (classfixture::Rgb{0, 0, 255}));
    EXPECT_STREQ(picture.classDescription, "ILBM HIRES SHAM6 LACE");
}

// ---- colour cycling ----

Bytes Crng(uint16_t rate, uint16_t flags, uint8_t low, uint8_t high)
{
    // The data is eight bytes: an unused word, the rate, the flags and then the two ends of the
    // range.
    Bytes d;
    AppendU16(d, 0);
    AppendU16(d, rate);
    AppendU16(d, flags);
    d.insert(d.end(), {low, high});
    return iffwriter::Chunk("CRNG", d);
}

Bytes Ccrt(int16_t direction, uint8_t start, uint8_t end, uint32_t seconds, uint32_t microseconds)
{
    Bytes d;
    // The cast keeps the bit pattern, so direction -1 is stored as 0xFFFF. The data comes to 2 + 2
    // + 4 + 4 + 2 = 14 bytes.
    AppendU16(d, uint16_t(direction));
    d.insert(d.end(), {start, end});
    AppendU32(d, seconds);
    AppendU32(d, microseconds);
    AppendU16(d, 0);
    return iffwriter::Chunk("CCRT", d);
}

struct CyclingCase {
    const char* name;
    Bytes chunk;
    // With 0 here the test looks at the period alone, and the direction and range fields of the
    // case are not compared.
    uint32_t periodMs;  // 0: no range
    int8_t direction;
    uint8_t low, high;
};

class IFFCycling : public testing::TestWithParam<CyclingCase> {};

TEST_P(IFFCycling, RangesBecomeTimedRotations)
{
    const CyclingCase& c = GetParam();
    iffwriter::FileOptions o = WithCmap(32);
    o.extra = {c.chunk};
    OpenedPicture picture;
    Open(iffwriter::File(Kind::Ilbm, Pattern(16, 2, 5), o), picture);
    // The case's chunk is the only cycling chunk in the file, so its range, if there is one, has
    // to be the first.
    const ColourRange& range = picture.paletteState.ranges[0];
    EXPECT_EQ(range.periodMs, c.periodMs);
    EXPECT_EQ(picture.animated(), c.periodMs != 0);
    if (c.periodMs) {
        EXPECT_EQ(range.direction, c.direction);
        EXPECT_EQ(range.low, c.low);
        EXPECT_EQ(range.high, c.high);
    }
}

// A CRNG rate of 16384 means 60 steps a second: 1000 / 60 rounds to 17 ms, half that rate to 33
// ms, and rate 1 to 16384 * 1000 / 60 = 273067 ms. Flag bit 0 switches the range on and bit 1
// reverses it, so flags 2 alone give nothing. Entry 32 is one past a CMAP of 32. CCRT times are in
// microseconds, and the single microsecond comes out as 4 ms.
INSTANTIATE_TEST_SUITE_P(Cases, IFFCycling,
                         testing::Values(CyclingCase{"CrngSixtyPerSecond", Crng(16384, 1, 2, 9), 17, 1, 2, 9},
                                         CyclingCase{"CrngReverse", Crng(8192, 3, 0, 31), 33, -1, 0, 31},
                                         CyclingCase{"CrngSlowest", Crng(1, 1, 4, 5), 273067, 1, 4, 5},
                                         CyclingCase{"CrngLowEqualsHigh", Crng(16384, 1, 5, 5), 0, 0, 0, 0},
                                         CyclingCase{"CrngRateZero", Crng(0, 1, 2, 9), 0, 0, 0, 0},
                                         CyclingCase{"CrngFlagsZero", Crng(16384, 0, 2, 9), 0, 0, 0, 0},
                                         CyclingCase{"CrngFlagsTwo", Crng(16384, 2, 2, 9), 0, 0, 0, 0},
                                         CyclingCase{"CrngPastTheCmap", Crng(16384, 1, 2, 32), 0, 0, 0, 0},
                                         CyclingCase{"CcrtBackward", Ccrt(-1, 3, 7, 0, 16667), 17, -1, 3, 7},
                                         CyclingCase{"CcrtForwardOneSecond", Ccrt(1, 1, 2, 1, 0), 1000, 1, 1, 2},
                                         CyclingCase{"CcrtOneMicrosecond", Ccrt(1, 1, 2, 0, 1), 4, 1, 1, 2},
                                         CyclingCase{"CcrtNoTime", Ccrt(1, 1, 2, 0, 0), 0, 0, 0, 0},
                                         CyclingCase{"CcrtNotCycling", Ccrt(2, 1, 2, 0, 16667), 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadIFF, RangesKeepTheirOrderAndPeriods)
{
    iffwriter::FileOptions o = WithCmap(32);
    // The middle CRNG has rate 0 and takes up no slot, so the CCRT with its 50000 microseconds
    // lands in slot 1 with 50 ms. The period of 0 in slot 2 then marks the end of the list.
    o.extra = {Crng(16384, 1, 1, 4), Crng(0, 1, 5, 6), Ccrt(-1, 8, 12, 0, 50000)};
    OpenedPicture picture;
    Open(iffwriter::File(Kind::Ilbm, Pattern(16, 2, 5), o), picture);
    const ColourRange* r = picture.paletteState.ranges;
    EXPECT_EQ(r[0].periodMs, 17u);
    EXPECT_EQ(r[0].low, 1);
    EXPECT_EQ(r[1].periodMs, 50u);
    EXPECT_EQ(r[1].low, 8);
    EXPECT_EQ(r[1].direction, -1);
    EXPECT_EQ(r[2].periodMs, 0u);
}

// The range 0 to 1 would suit a one-plane picture, but the grey levels that stand in for a missing
// CMAP are not cycled.
TEST(ReadIFF, NoCmapNoCycling)
{
    iffwriter::FileOptions o;
    o.extra = {Crng(16384, 1, 0, 1)};
    OpenedPicture picture;
    Open(iffwriter::File(Kind::Ilbm, Pattern(16, 2, 1), o), picture);
    EXPECT_FALSE(picture.animated());
}

TEST(ReadIFF, SixtyFourActiveRangesAtMost)
{
    iffwriter::FileOptions o = WithCmap(32);
    for (int i = 0; i < 64; ++i)
        o.extra.push_back(Crng(16384, 1, 0, 1));
    // Slot 63 is the last one and still holds its range after this chunk. The 65th active range
    // added below is not dropped quietly: it makes the whole file invalid.
    o.extra.push_back(Crng(0, 1, 0, 1));  // inactive ones do not count
    OpenedPicture picture;
    Open(iffwriter::File(Kind::Ilbm, Pattern(16, 2, 5), o), picture);
    EXPECT_EQ(picture.paletteState.ranges[63].periodMs, 17u);
    o.extra.push_back(Crng(16384, 1, 0, 1));
    EXPECT_EQ(ReadError(iffwriter::File(Kind::Ilbm, Pattern(16, 2, 5), o)), "Not a valid IFF file");
}

// ---- the chunk walk ----

// A small ILBM with its chunks given one by one.
Bytes Small(std::vector<Bytes> chunks)
{
    // The picture is 16 x 2 in one plane, so its body is four plain bytes. The chunks passed in
    // land between BMHD and BODY, in their given order; a test that needs something behind the
    // body appends it itself and then corrects the FORM length.
    const Picture p = Pattern(16, 2, 1);
    iffwriter::Header h{16, 2, 1, 0, 0};
    chunks.insert(chunks.begin(), iffwriter::Bmhd(h));
    chunks.push_back(iffwriter::Chunk("BODY", iffwriter::BodyData(p, Kind::Ilbm, {0, false, false})));
    return iffwriter::Form("ILBM", chunks);
}

const Bytes kCmap2 = iffwriter::Cmap({0x000000, 0xFFFFFF});

TEST(ReadIFF, LittleEndianLengthsDecodeLikeTheBigEndianTwin)
{
    Bytes big = Small({kCmap2});
    Bytes little = big;
    auto swap = [&](size_t at) { std::reverse(little.begin() + long(at), little.begin() + long(at) + 4); };
    swap(4);                          // the FORM length
    // The file ends with the four body bytes, and the length field is the four bytes just in front
    // of them.
    swap(little.size() - 4 - 4);      // the BODY length (4 data bytes behind it)
    EXPECT_EQ(OpenRgb(little), OpenRgb(big));
    // Other lengths stay big-endian: a swapped CMAP length breaks the walk.
    Bytes cmapSwapped = little;
    // The FORM head takes 12 bytes and the BMHD chunk 8 + 20 = 28, so the CMAP begins at 40 and
    // its length at 44. Reversed, the length 6 reads as 0x06000000 and runs far past the file.
    std::reverse(cmapSwapped.begin() + 12 + 28 + 4, cmapSwapped.begin() + 12 + 28 + 8);
    EXPECT_EQ(ReadError(cmapSwapped), "Not a valid IFF file");
}

TEST(ReadIFF, UnknownAndEmptyChunksAreSkipped)
{
    const Bytes plain = Small({kCmap2});
    // The three bytes of ANNO are an odd length, so the CMAP behind it is found only if the pad
    // byte is skipped as well.
    EXPECT_EQ(OpenRgb(Small({iffwriter::Chunk("ANNO", {'h', 'i', '!'}), kCmap2, iffwriter::Chunk("DPI ", {0, 72, 0, 72})})),
              OpenRgb(plain));
    // A second chunk of length 0 is ignored whatever its name, and so is an empty BMHD.
    EXPECT_EQ(OpenRgb(Small({kCmap2, iffwriter::Chunk("CMAP", {}), iffwriter::Chunk("BMHD", {}),
                             iffwriter::Chunk("CAMG", {})})),
              OpenRgb(plain));
}

struct WalkCase {
    const char* name;
    Bytes file;
    bool valid;
};

Bytes WithTail(Bytes f, size_t n, bool insideForm)
{
    // The zero bytes either lie behind the FORM, with its length left alone, or become part of it
    // when the length is rewritten to the file size less the 8 bytes of id and length.
    f.insert(f.end(), n, 0);
    if (insideForm) {
        const uint32_t length = uint32_t(f.size() - 8);
        for (int i = 0; i < 4; ++i)
            f[4 + i] = uint8_t(length >> (24 - 8 * i));
    }
    return f;
}

Bytes WithoutLastPad()
{
    // The CMAP of one colour (3 bytes) comes last and its pad byte is missing.
    Bytes f = Small({});
    // One colour makes 8 + 3 + 1 = 12 bytes with the pad, of which 11 are copied. The FORM length
    // below counts just those, so the walk would end one byte past the FORM if it insisted on the
    // pad.
    const Bytes cmap = iffwriter::Cmap({0xFFFFFF});
    f.insert(f.end(), cmap.begin(), cmap.end() - 1);
    const uint32_t length = uint32_t(f.size() - 8);
    for (int i = 0; i < 4; ++i)
        f[4 + i] = uint8_t(length >> (24 - 8 * i));
    return f;
}

Bytes CmapCutByTheEndOfTheFile()
{
    // The FORM claims 2 bytes more than the file holds, and they are CMAP bytes.
    Bytes f = Small({});
    const Bytes cmap = iffwriter::Cmap({0x000000, 0xFFFFFF});
    f.insert(f.end(), cmap.begin(), cmap.end());
    // The length has to be computed before the two bytes are removed. That way the FORM and the
    // CMAP both still claim them, and only four of the CMAP's six bytes are there.
    const uint32_t length = uint32_t(f.size() - 8);
    for (int i = 0; i < 4; ++i)
        f[4 + i] = uint8_t(length >> (24 - 8 * i));
    f.erase(f.end() - 2, f.end());
    return f;
}

class IFFWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(IFFWalk, AcceptsOrRefuses)
{
    const std::string error = ReadError(GetParam().file);
    if (GetParam().valid)
        EXPECT_EQ(error, "");
    else
        EXPECT_EQ(error, "Not a valid IFF file");
}

// The second BMHD, CAMG and CMAP equal the first, so it is the repetition that is refused and not
// a contradiction. Eight zero bytes inside the FORM have the size of a chunk head, but their
// identifier consists of control bytes. Behind the FORM, 1536 zero bytes are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, IFFWalk,
    testing::Values(WalkCase{"Plain", Small({kCmap2}), true},
                    WalkCase{"Trailing1536", WithTail(Small({kCmap2}), 1536, false), true},
                    WalkCase{"StrayByteInsideForm", WithTail(Small({kCmap2}), 1, true), false},
                    WalkCase{"SevenStrayBytesInsideForm", WithTail(Small({kCmap2}), 7, true), false},
                    WalkCase{"EightBytesFormAnEmptyChunk", WithTail(Small({kCmap2}), 8, true), false},
                    WalkCase{"LastChunkWithoutPad", WithoutLastPad(), true},
                    WalkCase{"CmapCutByTheEndOfTheFile", CmapCutByTheEndOfTheFile(), false},
                    WalkCase{"SecondBmhd", Small({iffwriter::Bmhd({16, 2, 1, 0, 0})}), false},
                    WalkCase{"SecondBody", Small({iffwriter::Chunk("BODY", {0, 0, 0, 0})}), false},
                    WalkCase{"SecondCamg", Small({iffwriter::Camg(0), iffwriter::Camg(0)}), false},
                    WalkCase{"SecondCmap", Small({kCmap2, kCmap2}), false},
                    WalkCase{"SecondSham", Small({iffwriter::Chunk("SHAM", {0, 0}), iffwriter::Chunk("SHAM", {0, 0})}),
                             false},
                    WalkCase{"CmapNotOfTriplets", Small({iffwriter::Chunk("CMAP", {0, 0, 0, 0})}), false},
                    WalkCase{"CamgOfTwoBytes", Small({iffwriter::Chunk("CAMG", {0, 0})}), false},
                    WalkCase{"CrngOfSixBytes", Small({iffwriter::Chunk("CRNG", {0, 0, 0, 0, 0, 0})}), false},
                    WalkCase{"CcrtOfEightBytes", Small({iffwriter::Chunk("CCRT", Bytes(8, 0))}), false},
                    WalkCase{"IdentifierWithControlByte", Small({iffwriter::Chunk("AN\x01O", {1, 2})}), false},
                    WalkCase{"ChunkLongerThanTheForm",
                             Small({Bytes{'A', 'N', 'N', 'O', 0x7F, 0xFF, 0xFF, 0xF0}}), false},
                    WalkCase{"NoBody", iffwriter::Form("ILBM", {iffwriter::Bmhd({16, 2, 1, 0, 0}), kCmap2}), false},
                    WalkCase{"NoBmhd", iffwriter::Form("ILBM", {kCmap2, iffwriter::Chunk("BODY", Bytes(4, 0))}),
                             false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- detection ----

Bytes FormLengthOff(Bytes f, int delta)
{
    // The sum is signed and 64 bits wide, so that a negative delta works as well. Delta 2 makes
    // the FORM claim two bytes more than the file has.
    const uint32_t length = uint32_t(int64_t(f.size()) - 8 + delta);
    for (int i = 0; i < 4; ++i)
        f[4 + i] = uint8_t(length >> (24 - 8 * i));
    return f;
}

Bytes Retyped(Bytes f, const char* type)
{
    // Only the four type bytes at offset 8 change, so type must have at least four characters, as
    // in "PBM " with its blank. The chunks remain those of an ILBM, which does for detection
    // because the score comes from the heads.
    std::copy(type, type + 4, f.begin() + 8);
    return f;
}

struct ScoreCase {
    const char* name;
    Bytes file;
    const char* extension;
    int32_t score;
};

class IFFScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(IFFScore, FromTheFormHeader)
{
    EXPECT_EQ(classfixture::Score(GetImgClassInfoIFF, GetParam().file, GetParam().extension), GetParam().score);
}

// A known extension gives 1000 whatever its case, and any other, or none, gives 4 for the same
// bytes. The limits are tested on both sides: a FORM may claim two bytes too many but not three,
// and 1537 trailing bytes are one more than the chunk walk tests accept.
INSTANTIATE_TEST_SUITE_P(
    Cases, IFFScore,
    testing::Values(ScoreCase{"Iff", Small({kCmap2}), ".iff", 1000},
                    ScoreCase{"LbmUpperCase", Small({kCmap2}), ".LBM", 1000},
                    ScoreCase{"Ilbm", Small({kCmap2}), ".ilbm", 1000},
                    ScoreCase{"Acm", Small({kCmap2}), ".acm", 1000},
                    ScoreCase{"Acbm", Small({kCmap2}), ".acbm", 1000},
                    ScoreCase{"ForeignExtension", Small({kCmap2}), ".pic", 4},
                    ScoreCase{"NoExtension", Small({kCmap2}), "", 4},
                    ScoreCase{"PbmType", Retyped(Small({kCmap2}), "PBM "), ".iff", 1000},
                    ScoreCase{"AcbmType", Retyped(Small({kCmap2}), "ACBM"), ".iff", 1000},
                    ScoreCase{"OtherType", Retyped(Small({kCmap2}), "8SVX"), ".iff", 0},
                    ScoreCase{"FormClaimsTwoMore", FormLengthOff(Small({kCmap2}), 2), ".iff", 1000},
                    ScoreCase{"FormClaimsThreeMore", FormLengthOff(Small({kCmap2}), 3), ".iff", 0},
                    ScoreCase{"Trailing1537", WithTail(Small({kCmap2}), 1537, false), ".iff", 0},
                    ScoreCase{"TooShort", Bytes(20, 'F'), ".iff", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetectIFF, NeedsFormAndAFirstChunkThatFits)
{
    Bytes f = Small({kCmap2});
    f[0] = 'X';
    EXPECT_EQ(classfixture::Score(GetImgClassInfoIFF, f, ".iff"), 0);
    f = Small({kCmap2});
    f[12] = 0x19;  // first identifier byte below the blank
    EXPECT_EQ(classfixture::Score(GetImgClassInfoIFF, f, ".iff"), 0);
    f = Small({kCmap2});
    // Byte 16 is the top byte of the first chunk's length, so the BMHD's 20 becomes 0x10000014.
    f[16] = 0x10;  // first chunk longer than the FORM
    EXPECT_EQ(classfixture::Score(GetImgClassInfoIFF, f, ".iff"), 0);
    // A FORM length below 4 must not wrap into a huge remainder.
    Bytes tiny = {'F', 'O', 'R', 'M', 0, 0, 0, 2, 'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0, 20, 0};
    // Length 2 less the four type bytes would be 0xFFFFFFFE in unsigned arithmetic, and any first
    // chunk would then seem to fit. The array is 21 bytes long, one more than the size of the
    // TooShort case.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoIFF, tiny, ".iff"), 0);
}

// ---- failure texts ----

Bytes WithBmhd(iffwriter::Header h, std::vector<Bytes> chunks, Bytes body = Bytes(64, 0), const char* type = "ILBM")
{
    chunks.insert(chunks.begin(), iffwriter::Bmhd(h));
    // An ACBM keeps its planes in ABIT and the other types in BODY. The comparison goes through
    // std::string because two char pointers would be compared by address.
    chunks.push_back(iffwriter::Chunk(std::string(type) == "ACBM" ? "ABIT" : "BODY", body));
    return iffwriter::Form(type, chunks);
}

struct FailureCase {
    const char* name;
    Bytes file;
    const char* error;
};

class IFFFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(IFFFailures, NameTheFault)
{
    EXPECT_EQ(ReadError(GetParam().file), GetParam().error);
}

Bytes ShamOfBytes(uint32_t n) { return iffwriter::Chunk("SHAM", Bytes(n, 0)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, IFFFailures,
    testing::Values(
        FailureCase{"TooSmall", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 12, 'I', 'L', 'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0},
                    "File too small for type IFF"},
        FailureCase{"NotAForm", Bytes(40, 'x'), "Not a valid IFF file"},
        FailureCase{"CompressionThree", WithBmhd({16, 2, 1, 0, 3}, {kCmap2}), "IFF compression type 3 not supported"},
        FailureCase{"WidthZero", WithBmhd({0, 2, 1, 0, 0}, {kCmap2}), "Image has width 0"},
        FailureCase{"HeightZero", WithBmhd({16, 0, 1, 0, 0}, {kCmap2}), "Image has height 0"},
        FailureCase{"PbmWithMask", WithBmhd({16, 2, 8, 1, 0}, {kCmap2}, Bytes(64, 0), "PBM "),
                    "IFF-PBM cannot have a mask"},
        FailureCase{"PbmOfFourPlanes", WithBmhd({16, 2, 4, 0, 0}, {kCmap2}, Bytes(64, 0), "PBM "),
                    "IFF-PBM has to have 8 planes; this one has 4"},
        FailureCase{"VdatWithoutPalette", WithBmhd({16, 2, 4, 0, 2}, {}), "IFF compression type 2 must have a palette"},
        FailureCase{"VdatChunkMissing", WithBmhd({16, 2, 4, 0, 2}, {kCmap2}), "Not a valid IFF file"},
        FailureCase{"VdatOfEightPlanes", WithBmhd({16, 2, 8, 0, 2}, {kCmap2}), "Not a valid IFF file"},
        FailureCase{"MoreThan256Colours", WithBmhd({16, 2, 8, 0, 0}, {iffwriter::Cmap(Colours(257))}),
                    "Cannot deal with palettes containing more than 256 colours"},
        FailureCase{"HamWithoutPalette", WithBmhd({16, 2, 6, 0, 0}, {iffwriter::Camg(kHam)}),
                    "Missing palette for IFF-HAM"},
        FailureCase{"HamOfFivePlanes", WithBmhd({16, 2, 5, 0, 0}, {iffwriter::Camg(kHam), kCmap2}),
                    "Cannot deal with IFF-HAM containing 5 planes"},
        FailureCase{"HamOfTwoPlanes", WithBmhd({16, 2, 2, 0, 0}, {iffwriter::Camg(kHam), kCmap2}),
                    "Cannot deal with IFF-HAM containing 2 planes"},
        FailureCase{"HamOfTwelvePlanes", WithBmhd({16, 2, 12, 0, 0}, {iffwriter::Camg(kHam), kCmap2}, Bytes(200, 0)),
                    "Cannot deal with IFF-HAM containing 12 planes"},
        FailureCase{"ShamTooShort", WithBmhd({16, 2, 6, 0, 0}, {iffwriter::Camg(kHam), ShamOfBytes(64)}),
                    "Expected SHAM size of 66; got 64 instead"},
        FailureCase{"ShamInterlacedNeedsHalf",
                    WithBmhd({16, 201, 6, 0, 1}, {iffwriter::Camg(kHam | kLace), ShamOfBytes(6402)}),
                    "Expected SHAM size of 3234; got 6402 instead"},
        // Layouts without a colour model and damaged sizes are refused before
        // anything is allocated.
        FailureCase{"NoPlanes", WithBmhd({16, 2, 0, 0, 0}, {kCmap2}), "Not a valid IFF file"},
        FailureCase{"TwelvePlanes", WithBmhd({16, 2, 12, 0, 0}, {kCmap2}, Bytes(200, 0)), "Not a valid IFF file"},
        FailureCase{"AcbmOf24Planes", WithBmhd({16, 2, 24, 0, 0}, {}, Bytes(200, 0), "ACBM"), "Not a valid IFF file"},
        FailureCase{"UncompressedBodyTooShort", WithBmhd({320, 200, 4, 0, 0}, {kCmap2}), "Not a valid IFF file"},
        FailureCase{"HugeByteRun1Picture", WithBmhd({65535, 65535, 24, 0, 1}, {}), "Not a valid IFF file"},
        FailureCase{"HugeVdatPicture", WithBmhd({65535, 65535, 4, 0, 2}, {kCmap2}), "Not a valid IFF file"}),
    [](const auto& info) { return std::string(info.param.name); });

// VDAT bodies damaged inside their chunks.
TEST(ReadIFF, DamagedVdatChunksFail)
{
    const Bytes good = iffwriter::File(Kind::Ilbm, Pattern(16, 4, 4), WithCmap(16, 2));
    ASSERT_EQ(ReadError(good), "");
    // The iterator pair copies zero bytes too, so find can search the whole file.
    const std::string text(good.begin(), good.end());
    const size_t vdat = text.find("VDAT");
    ASSERT_NE(vdat, std::string::npos);
    Bytes countTooLarge = good;
    // Past the chunk's id and length lies the 16-bit command count. 0x7F as its high byte makes it
    // at least 0x7F00, far more than the chunk can hold.
    countTooLarge[vdat + 8] = 0x7F;
    EXPECT_EQ(ReadError(countTooLarge), "Not a valid IFF file");
    Bytes countTooSmall = good;
    // The count includes its own two bytes, so 1 is below the smallest value that makes sense.
    countTooSmall[vdat + 8] = 0;
    countTooSmall[vdat + 9] = 1;
    EXPECT_EQ(ReadError(countTooSmall), "Not a valid IFF file");
    Bytes renamed = good;
    // The search starts behind the first id and so finds the chunk of the second plane. Its
    // renamed id leaves the body one plane short.
    renamed[text.find("VDAT", vdat + 4)] = 'W';
    EXPECT_EQ(ReadError(renamed), "Not a valid IFF file");
}

// The parts come in a fixed order: the form type, HIRES, the colour mode and then LACE. Parts that
// do not apply leave no gap, as "PBM" and "ACBM LACE" show.
TEST(ReadIFF, Description)
{
    iffwriter::FileOptions o = WithCmap(16);
    o.camg = kHam | kHires;
    auto ham8 = ReadOwn(iffwriter::File(Kind::Ilbm, Pattern(16, 2, 8), o));
    EXPECT_STREQ(ham8->img->description, "ILBM HIRES HAM8");
    auto pbm = ReadOwn(iffwriter::File(Kind::Pbm, Pattern(16, 2, 8), WithCmap(256)));
    EXPECT_STREQ(pbm->img->description, "PBM");
    iffwriter::FileOptions lace = WithCmap(4);
    lace.camg = kLace;
    auto acbm = ReadOwn(iffwriter::File(Kind::Acbm, Pattern(16, 2, 2), lace));
    EXPECT_STREQ(acbm->img->description, "ACBM LACE");
}

TEST(IFFClassInfo, Record)
{
    const ImgClassInfo info = classfixture::Info(GetImgClassInfoIFF);
    EXPECT_STREQ(info.displayName, "Interchange File Format");
    EXPECT_STREQ(info.filePattern, "*.iff;*.lbm;*.ilbm;*.acm;*.acbm");
    EXPECT_STREQ(info.className, "ImgIFF");
    EXPECT_EQ(info.version, 0x00010016u);
    // The desktop knows the true-colour FORMs and the groups of pictures by their heads too.
    std::vector<std::string> heads;
    // Joining the two halves allows a search by one string. Only the presence of the six heads is
    // required, so the class may list more.
    for (const ImgMagic& m : info.magic)
        heads.push_back(std::string(m.value) + "+" + m.andValue);
    for (const char* head : {"FORM+ILBM", "FORM+RGB8", "FORM+RGBN", "FORM+DEEP", "CAT +ILBM", "LIST+ILBM"})
        EXPECT_NE(std::find(heads.begin(), heads.end(), head), heads.end()) << head;
}

// ---- damaged tails and odd bodies ----

// The chunk bytes as they are, without a pad byte.
Bytes RawChunk(const char* id, uint32_t length, const Bytes& data)
{
    Bytes c(id, id + 4);
    AppendU32(c, length);
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

Bytes WithFormLength(Bytes f, uint32_t length)
{
    for (int i = 0; i < 4; ++i)
        f[4 + i] = uint8_t(length >> (24 - 8 * i));
    return f;
}

TEST(ReadIFF, DamagedChunkBehindTheBodyIsDropped)
{
    const Bytes plain = Small({kCmap2});
    const Bytes rast = RawChunk("RAST", 0x22, Bytes(10, 0x5A));  // 24 of its 34 bytes are missing
    Bytes cut = plain;
    cut.insert(cut.end(), rast.begin(), rast.end());
    // The chunk runs past the end of the file, and past the FORM's end.
    const Bytes pastTheFile = WithFormLength(cut, uint32_t(cut.size() - 8));
    EXPECT_EQ(OpenRgb(pastTheFile), OpenRgb(plain));
    Bytes pastTheForm = WithFormLength(cut, uint32_t(cut.size() - 8));
    // 30 zero bytes cover the 24 that are missing, so the chunk now fits in the file. It still
    // crosses the end of the FORM, and that alone must be enough to drop it.
    pastTheForm.insert(pastTheForm.end(), 30, 0);  // behind the FORM: the chunk fits in the file only
    EXPECT_EQ(OpenRgb(pastTheForm), OpenRgb(plain));
    // A damaged chunk the picture is read from still damages it, and so does
    // a damaged chunk in front of the body.
    Bytes cutCmap = Small({});
    // This chunk claims 12 bytes and has 3. It stands behind the body like the RAST above, but the
    // picture's colours come from it, so it cannot be dropped.
    const Bytes cmap = RawChunk("CMAP", 12, {0, 0, 0});
    cutCmap.insert(cutCmap.end(), cmap.begin(), cmap.end());
    EXPECT_EQ(ReadError(WithFormLength(cutCmap, uint32_t(cutCmap.size() - 8))), "Not a valid IFF file");
    const Bytes front = iffwriter::Form("ILBM", {iffwriter::Bmhd({16, 2, 1, 0, 0}), RawChunk("RAST", 0x7000, {})});
    EXPECT_EQ(ReadError(front), "Not a valid IFF file");
}

TEST(ReadIFF, OddBodyWithoutItsPadByteBeforeFurtherChunks)
{
    // A ByteRun1 body of odd length: a 16-pixel, 1-plane picture of 2 lines.
    const Bytes body = {0x01, 0xF0, 0x0F, 0xFF, 0x3C};  // a literal of 2, a repeat of 2
    const Bytes anno = iffwriter::Chunk("ANNO", {'o', 'k'});
    const Bytes padded =
        iffwriter::Form("ILBM", {iffwriter::Bmhd({16, 2, 1, 0, 1}), kCmap2, iffwriter::Chunk("BODY", body), anno});
    // Without the pad the ANNO starts at an odd offset. A walk that skipped a byte regardless
    // would land on its second letter and read a wrong identifier, so the missing pad has to be
    // noticed.
    Bytes unpadded = iffwriter::Form("ILBM", {iffwriter::Bmhd({16, 2, 1, 0, 1}), kCmap2,
                                              RawChunk("BODY", uint32_t(body.size()), body), anno});
    const auto shown = OpenRgb(padded);
    ASSERT_EQ(shown.width, 16u);
    EXPECT_EQ(classfixture::Pixel(shown, 0, 0), (classfixture::Rgb{255, 255, 255}));
    EXPECT_EQ(classfixture::Pixel(shown, 4, 0), (classfixture::Rgb{0, 0, 0}));
    EXPECT_EQ(OpenRgb(unpadded), shown);
}

// ---- short palettes and VDAT bounds ----

TEST(ReadIFF, ShortCmapGivesEveryUsedValueAnEntry)
{
    // Two CMAP colours for four planes: the other values are black.
    Picture p(16, 1, 4);
    for (uint32_t x = 0; x < 16; ++x)
        p.at(x, 0) = x;
    iffwriter::FileOptions o;
    o.cmap = {0x102030, 0xFFFFFF};
    auto r = ReadOwn(iffwriter::File(Kind::Ilbm, p, o));
    ASSERT_TRUE(r->ok);
    // The palette is extended to the highest value in use, here 15, and the entries added to the
    // CMAP are black.
    EXPECT_EQ(r->desc.paletteSize, 16u);
    EXPECT_EQ(r->desc.palette[1], 0xFFFFFFu);
    EXPECT_EQ(r->desc.palette[15], 0u);
    const auto shown = OpenRgb(iffwriter::File(Kind::Ilbm, p, o));
    EXPECT_EQ(shown, Shown(p, o.cmap));
    // A picture that uses values up to 5 only has six entries.
    for (uint32_t x = 0; x < 16; ++x)
        p.at(x, 0) = x % 6;
    // The highest value is now 5, so the size is 5 + 1 and not the 16 that four planes could
    // address.
    auto six = ReadOwn(iffwriter::File(Kind::Ilbm, p, o));
    EXPECT_EQ(six->desc.paletteSize, 6u);
}

TEST(ReadIFF, VdatPlanesMustBeMadeByTheirData)
{
    // 4 VDAT chunks, each a single repeat of 65535 words and 1000 bytes the
    // commands do not use: the body's length would allow a 4096 x 4096
    // picture, its commands make far less, and it is refused before the
    // planes are allocated.
    Bytes body;
    for (int k = 0; k < 4; ++k) {
        // The count 3 stands for its own two bytes and one command. Command 1 takes its repeat
        // count from the data, here 0xFFFF, and then the word to be repeated, 0x5555.
        Bytes chunk = {0, 3, 1};  // the command count and one repeat with its count from the data
        AppendU16(chunk, 0xFFFF);
        AppendU16(chunk, 0x5555);
        // These unused bytes make the chunk long without making it produce more, so a check of the
        // chunk sizes alone would not notice the shortage.
        chunk.resize(chunk.size() + 1000, 0);
        const Bytes c = iffwriter::Chunk("VDAT", chunk);
        body.insert(body.end(), c.begin(), c.end());
    }
    const Bytes file = iffwriter::Form("ILBM", {iffwriter::Bmhd({4096, 4096, 4, 0, 2}), iffwriter::Cmap(Colours(16)),
                                                iffwriter::Chunk("BODY", body)});
    // 65535 words are 131070 bytes, while a plane of 4096 x 4096 pixels needs 512 * 4096 =
    // 2097152.
    EXPECT_EQ(ReadError(file), "IFF VDAT plane 0 holds 131070 of its 2097152 bytes");
    // The same commands fill a picture that small exactly.
    const Bytes fits = iffwriter::Form("ILBM", {iffwriter::Bmhd({16, 65535, 4, 0, 2}), iffwriter::Cmap(Colours(16)),
                                                iffwriter::Chunk("BODY", body)});
    // A line of 16 pixels is one word, so 65535 lines use up the repeat to the last word.
    EXPECT_EQ(ReadError(fits), "");
}

// ---- HAM's first colour ----

TEST(ReadIFF, HamLinesStartFromPaletteEntryZero)
{
    Picture p(3, 2, 6);
    for (uint32_t y = 0; y < 2; ++y) {
        p.at(0, y) = 0x10 | 0x0;  // blue 0, red and green held from the left edge
        p.at(1, y) = 0x20 | 0xF;  // red 255
        p.at(2, y) = 0x1;
    }
    iffwriter::FileOptions o;
    o.cmap = {0xAAAAAA, 0x123457};
    o.camg = kHam;
    const auto shown = OpenRgb(iffwriter::File(Kind::Ilbm, p, o));
    EXPECT_EQ(classfixture::Pixel(shown, 0, 1), (classfixture::Rgb{0xAA, 0xAA, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 1, 1), (classfixture::Rgb{255, 0xAA, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 2, 1), (classfixture::Rgb{0x12, 0x34, 0x57}));
    // Sliced HAM: entry 0 of each line's own palette.
    iffwriter::FileOptions sham;
    sham.camg = kHam;
    sham.extra = {Sham({{0x0888}, {0x0F0F}})};
    const auto sliced = OpenRgb(iffwriter::File(Kind::Ilbm, p, sham));
    EXPECT_EQ(classfixture::Pixel(sliced, 0, 0), (classfixture::Rgb{0x88, 0x88, 0}));
    EXPECT_EQ(classfixture::Pixel(sliced, 0, 1), (classfixture::Rgb{255, 0, 0}));
}

// ---- deep and true-colour forms ----

std::vector<uint32_t> ColoursOf(const testsupport::RgbImage& image)
{
    std::vector<uint32_t> out;
    // The bound i + 2 makes an empty image, as a failed open returns it, give an empty list, so
    // the comparison fails without reading out of range.
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        out.push_back(uint32_t(image.rgb[i]) << 16 | uint32_t(image.rgb[i + 1]) << 8 | image.rgb[i + 2]);
    return out;
}

struct DeepCase {
    const char* name;
    Bytes file;
    std::vector<uint32_t> colours;  // left to right, top to bottom
};

class IFFDeep : public testing::TestWithParam<DeepCase> {};

TEST_P(IFFDeep, DecodesToItsColours)
{
    EXPECT_EQ(ColoursOf(OpenRgb(GetParam().file)), GetParam().colours);
}

// 64 planes, ByteRun1, 2 x 1: (FFFF, 0000, 8000, FFFF) and (0001, 0100, 0000, 0000).
const char* const k64Planes =
    "464f524d000000e8494c424d424d4844000000140002000100000000400001000000010100020001424f4459000000c0"
    "01800001800001800001800001800001800001800001800001c0000180000180000180000180000180000180000180"
    "0001400001000001000001000001000001000001000001000001000001000001000001000001000001000001000001"
    "0000010000010000010000010000010000010000010000018000010000010000010000010000010000010000010000"
    "0100000180000180000180000180000180000180000180000180000180000180000180000180000180000180000180"
    "00018000";

// A FORM DEEP of the given elements ({type, bits}), compression and DBOD.
Bytes Deep(std::vector<std::pair<uint16_t, uint16_t>> elements, uint16_t w, uint16_t h, uint16_t compression,
           const Bytes& dbod, std::vector<Bytes> extra = {})
{
    // The elements are listed in the order in which a pixel stores them; the cases use type 1 for
    // red, 2 for green, 3 for blue and 4 for alpha. Extra chunks go in front of the first DBOD, so
    // a TVDC table is known before the data that needs it.
    Bytes dgbl, dpel;
    AppendU16(dgbl, w);
    AppendU16(dgbl, h);
    AppendU16(dgbl, compression);
    dgbl.insert(dgbl.end(), {1, 1});
    AppendU32(dpel, uint32_t(elements.size()));
    for (auto [type, bits] : elements) {
        AppendU16(dpel, type);
        AppendU16(dpel, bits);
    }
    std::vector<Bytes> chunks = {iffwriter::Chunk("DGBL", dgbl), iffwriter::Chunk("DPEL", dpel)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(iffwriter::Chunk("DBOD", dbod));
    // The second frame has the same size but other bytes, so a reader that took the last DBOD
    // would show wrong colours.
    chunks.push_back(iffwriter::Chunk("DBOD", Bytes(dbod.size(), 0xEE)));  // a second frame, not shown
    return iffwriter::Form("DEEP", chunks);
}

Bytes Tvdc()
{
    // Each nibble of the data picks one of these 16 deltas, and nibble 0 starts a run whose length
    // is the next nibble plus one. In the DeepTvdc case the red nibbles 1, 2, 0, 1 give 1, then 1
    // + 2 = 3, then 3 twice more. Green's F adds -1 to 0 and wraps to 255.
    Bytes t;
    for (int16_t d : {0, 1, 2, 4, 8, 16, 32, 64, 128, -64, -32, -16, -8, -4, -2, -1})
        AppendU16(t, uint16_t(d));
    return iffwriter::Chunk("TVDC", t);
}

// An RGBN word has twelve colour bits and a count in its lowest three. Count 0 moves on to a byte,
// and a zero byte to a word: f003 is three reds, 0f00 06 six greens and 00f0 00 0001 one blue, ten
// pixels in all. RGB8 has a whole colour and a count byte whose top bit does not belong to the
// count, so 0x81 is one pixel. In the DeepRuns case 01 copies two pixels and FE repeats one 257 -
// 254 = 3 times.
INSTANTIATE_TEST_SUITE_P(
    Cases, IFFDeep,
    testing::Values(
        // 48 planes: each channel's high byte in its first eight planes.
        DeepCase{"Ilbm48Planes",
                 iffwriter::Hex("464f524d00000088494c424d424d4844000000140001000100000000300000000000010100010001424f4459"
                                "00000060000080000000000080000000000000000000000080000000800080000000000080008000000080"
                                "000000800000008000800000008000800000000000800080000000000000000000000000000000000080008"
                                "000800080008000800080008000"),
                 {0x12AB00}},
        // 64 planes, ByteRun1: alpha FFFF shows the colour, alpha 0 black.
        DeepCase{"Ilbm64PlanesWithAlpha",
                 iffwriter::Hex(k64Planes),
                 {0xFF0080, 0x000000}},
        DeepCase{"Rgbn",
                 iffwriter::Hex("464f524d0000003e5247424e424d484400000014000a0001000000000d00040000000101000a000143414d4700"
                                "00000400000000424f44590000000af0030f000600f0000001"),
                 {0xFF0000, 0xFF0000, 0xFF0000, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00, 0x0000FF}},
        DeepCase{"Rgb8",
                 iffwriter::Hex("464f524d0000003c52474238424d484400000014000400010000000019000400000001010004000143414d470000"
                                "000400000000424f44590000000810203003ff00ff81"),
                 {0x102030, 0x102030, 0x102030, 0xFF00FF}},
        // A run that crosses the end of a line.
        DeepCase{"Rgb8RunAcrossLines",
                 iffwriter::Form("RGB8", {iffwriter::Bmhd({2, 2, 25, 0, 4}),
                                          iffwriter::Chunk("BODY", {0x11, 0x22, 0x33, 3, 0x44, 0x55, 0x66, 1})}),
                 {0x112233, 0x112233, 0x112233, 0x445566}},
        DeepCase{"DeepBlueGreenRed",
                 iffwriter::Hex("464f524d0000003a444545504447424c0000000800020001000001014450454c0000001000000003000300080"
                                "00200080001000844424f4400000006010203a0b0c0"),
                 {0x030201, 0xC0B0A0}},
        DeepCase{"DeepSixteenBitsWithAlpha",
                 Deep({{1, 16}, {2, 16}, {3, 16}, {4, 16}}, 2, 1, 0,
                      iffwriter::Hex("e1e1 e1e1 e1e1 0000  8000 4000 2000 ffff")),
                 {0x000000, 0x804020}},
        // Whole pixels in runs: a copy of 2 and a repeat of 3.
        DeepCase{"DeepRuns",
                 Deep({{1, 8}, {2, 8}, {3, 8}}, 5, 1, 1, iffwriter::Hex("01 102030 405060  fe 708090")),
                 {0x102030, 0x405060, 0x708090, 0x708090, 0x708090}},
        // Deltas, element line by element line, each from a byte boundary:
        // red 1, 3 and a run of 2; green a run of 1, 255 and a run of 3; blue runs of 0.
        DeepCase{"DeepTvdc",
                 Deep({{1, 8}, {2, 8}, {3, 8}}, 4, 1, 5, iffwriter::Hex("1201  00f020  0200"), {Tvdc()}),
                 {0x010000, 0x03FF00, 0x03FF00, 0x03FF00}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadIFF, ImpulseAndDeepRefusals)
{
    // An RGBN body that cannot make the picture is refused before allocation.
    EXPECT_EQ(ReadError(iffwriter::Form("RGBN", {iffwriter::Bmhd({4000, 4000, 13, 0, 4}),
                                                 iffwriter::Chunk("BODY", iffwriter::Hex("f000 00 ffff"))})),
              "IFF RGBN body holds 65535 of its 16000000 pixels");
    // Apart from the run of 4 for four pixels, which is right, this header says 24 planes where
    // the accepted RGB8 pictures above say 25.
    EXPECT_EQ(ReadError(iffwriter::Form("RGB8", {iffwriter::Bmhd({4, 1, 24, 0, 4}),
                                                 iffwriter::Chunk("BODY", iffwriter::Hex("10203004"))})),
              "Not a valid IFF file");
    EXPECT_EQ(ReadError(iffwriter::Form("RGB8", {iffwriter::Bmhd({4, 1, 25, 0, 1}),
                                                 iffwriter::Chunk("BODY", iffwriter::Hex("10203004"))})),
              "IFF compression type 1 not supported");
    EXPECT_EQ(ReadError(Deep({{1, 8}, {2, 8}}, 1, 1, 0, {1, 2})), "IFF-DEEP picture without red, green and blue");
    EXPECT_EQ(ReadError(Deep({{1, 8}, {2, 8}, {3, 12}}, 1, 1, 0, {1, 2, 3})),
              "IFF-DEEP elements of 12 bits not supported");
    // Two pixels of three bytes need six, and the body has three.
    EXPECT_EQ(ReadError(Deep({{1, 8}, {2, 8}, {3, 8}}, 2, 1, 0, {1, 2, 3})), "Not a valid IFF file");
    // The two bytes make up the red line only, so the data ends before green. The next case fails
    // for another reason: its compression needs a TVDC table and it has none.
    EXPECT_EQ(ReadError(Deep({{1, 8}, {2, 8}, {3, 8}}, 4, 1, 5, {0x12, 0x01}, {Tvdc()})), "Not a valid IFF file");
    EXPECT_EQ(ReadError(Deep({{1, 8}, {2, 8}, {3, 8}}, 4, 1, 5, {0x12, 0x01, 0x0f})), "Not a valid IFF file");
    EXPECT_EQ(ReadError(Deep({{1, 8}, {2, 8}, {3, 8}}, 1, 1, 3, {1, 2, 3})), "IFF compression type 3 not supported");
}

// ---- CAT, LIST and PROP ----

struct GroupCase {
    const char* name;
    Bytes file;
    std::vector<uint32_t> colours;  // of the first picture
};

class IFFGroups : public testing::TestWithParam<GroupCase> {};

TEST_P(IFFGroups, ShowTheFirstPicture)
{
    // Later pictures in the group have other colours or no header, so the list of eight colours
    // tells which child was taken.
    EXPECT_EQ(ColoursOf(OpenRgb(GetParam().file)), GetParam().colours);
}

const Bytes kBmhd8x1 = iffwriter::Bmhd({8, 1, 1, 0, 0});

// Eight pixels need one byte, and the zero fills the row up to a full word.
Bytes OneRow(uint8_t bits) { return iffwriter::Chunk("BODY", {bits, 0}); }

// A CAT whose length leaves out its type, as a real writer stored it: the
// picture, its second child, runs past the CAT's end.
Bytes CatWithoutItsType()
{
    Bytes cat = iffwriter::Group(
        "CAT ", "    ",
        {iffwriter::Form("8SVX", {iffwriter::Chunk("BODY", {1, 2})}),
         iffwriter::Form("ILBM", {kBmhd8x1, iffwriter::Cmap({0x000000, 0x0000FF}), OneRow(0x0F)})});
    // A correct length is the size less 8; taking off 12 leaves out the four type bytes. The CAT
    // therefore ends four bytes too early, inside its second FORM.
    return WithFormLength(cat, uint32_t(cat.size() - 12));
}

const std::vector<uint32_t> kWhiteThenBlack = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0};

// A FORM takes the chunks it lacks from the PROP of its own type, and an inner PROP wins over an
// outer one: row C0 shows two pixels of 222222 and six of 111111 from the inner CMAP. Where the
// PROP is for "PBM ", the ILBM is left without a CMAP. Its one plane then shows grey levels, white
// for 1 and black for 0, and not the red and green of the PROP.
INSTANTIATE_TEST_SUITE_P(
    Cases, IFFGroups,
    testing::Values(
        GroupCase{"ListWithSharedProperties",
                  iffwriter::Hex("4c49535400000074494c424d50524f500000002e494c424d424d48440000001400080001000000000100000000"
                                 "00010100080001434d415000000006000000ffffff464f524d0000000e494c424d424f445900000002f00046"
                                 "4f524d0000001c494c424d434d415000000006ff000000ff00424f4459000000020f00"),
                  kWhiteThenBlack},
        GroupCase{"CatOfMixedTypes",
                  iffwriter::Hex("434154200000007820202020464f524d00000038494c424d424d484400000014000800010000000001000000"
                                 "0000010100080001434d4150000000060000ff00ff00424f4459000000025500464f524d0000002c385356"
                                 "5856484452000000140000000000000000000000000000000000000000424f44590000000300010200"),
                  {0x0000FF, 0x00FF00, 0x0000FF, 0x00FF00, 0x0000FF, 0x00FF00, 0x0000FF, 0x00FF00}},
        GroupCase{"NestedListTakesTheInnerCmap",
                  iffwriter::Hex("4c4953540000008c494c424d50524f500000002e494c424d424d4844000000140008000100000000010000"
                                 "000000010100080001434d415000000006000000ffffff4c49535400000034494c424d50524f5000000012"
                                 "494c424d434d415000000006111111222222464f524d0000000e494c424d424f445900000002c000464f52"
                                 "4d0000000e494c424d424f445900000002f000"),
                  {0x222222, 0x222222, 0x111111, 0x111111, 0x111111, 0x111111, 0x111111, 0x111111}},
        GroupCase{"SecondFormOfAList",  // a sound first, then the picture with the PROP's header
                  iffwriter::Group("LIST", "    ",
                                   {iffwriter::Group("PROP", "ILBM", {kBmhd8x1, kCmap2}),
                                    iffwriter::Form("8SVX", {iffwriter::Chunk("BODY", {1, 2, 3})}),
                                    iffwriter::Form("ILBM", {OneRow(0xF0)})}),
                  kWhiteThenBlack},
        GroupCase{"PropOfAnotherTypeDoesNotApply",
                  iffwriter::Group("LIST", "    ",
                                   {iffwriter::Group("PROP", "PBM ", {iffwriter::Cmap({0x00FF00, 0xFF0000})}),
                                    iffwriter::Form("ILBM", {kBmhd8x1, OneRow(0xF0)})}),
                  kWhiteThenBlack},
        GroupCase{"CatLengthWithoutItsType", CatWithoutItsType(),
                  {0, 0, 0, 0, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadIFF, GroupsWithoutAPicture)
{
    const Bytes sound = iffwriter::Group("CAT ", "    ", {iffwriter::Form("8SVX", {iffwriter::Chunk("BODY", {1, 2})})});
    EXPECT_EQ(ReadError(sound), "No picture in this IFF file");
    // A PROP directly inside a CAT is not a property.
    const Bytes propInCat = iffwriter::Group(
        "CAT ", "ILBM", {iffwriter::Group("PROP", "ILBM", {kBmhd8x1}), iffwriter::Form("ILBM", {kCmap2, OneRow(0xF0)})});
    // The FORM has no BMHD of its own, so once the PROP is ignored there is no header to read the
    // picture with.
    EXPECT_EQ(ReadError(propInCat), "Not a valid IFF file");
    // Detection goes by the group's head and does not look for a picture inside, so this CAT
    // scores in full although reading it fails. A LIST whose own type is 8SVX is turned down at
    // once.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoIFF, sound, ".iff"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoIFF, iffwriter::Group("LIST", "8SVX", {}), ".iff"), 0);
}

// ---- the header's claim ----

TEST(IFFClassInfo, ClaimsThePictureOfTheHeader)
{
    const ImgClassInfo info = classfixture::Info(GetImgClassInfoIFF);
    ASSERT_NE(info.claim, nullptr);
    struct Case {
        Bytes file;
        ImgClaim claim;
    };
    iffwriter::FileOptions ham = WithCmap(16);
    ham.camg = kHam;
    // The claim is width, height and bytes a pixel. Up to eight planes of palette values count one
    // byte; HAM and 24 planes count three, since their pixels are full colours. The HAM case has
    // only six planes, so its three bytes show that the mode bit is taken into account.
    for (const Case& c : {Case{iffwriter::File(Kind::Ilbm, Pattern(40, 3, 8), WithCmap(256)), {40, 3, 1}},
                          Case{iffwriter::File(Kind::Ilbm, Pattern(40, 3, 6), ham), {40, 3, 3}},
                          Case{iffwriter::File(Kind::Ilbm, Pattern(16, 2, 24)), {16, 2, 3}},
                          // The first picture of a LIST, its header in the PROP, behind a sound.
                          Case{iffwriter::Group("LIST", "    ",
                                                {iffwriter::Group("PROP", "ILBM", {iffwriter::Bmhd({320, 200, 4, 0, 1})}),
                                                 iffwriter::Form("8SVX", {iffwriter::Chunk("BODY", {1, 2})}),
                                                 iffwriter::Form("ILBM", {OneRow(0)})}),
                               {320, 200, 1}}}) {
        ImgClaim claim;
        ASSERT_EQ(info.claim(c.file.data(), uint32_t(c.file.size()), &claim), 1);
        EXPECT_EQ(claim.width, c.claim.width);
        EXPECT_EQ(claim.height, c.claim.height);
        EXPECT_EQ(claim.bytesPerPixel, c.claim.bytesPerPixel);
    }
    // No BMHD in front of the body: nothing is claimed.
    const Bytes noHeader = iffwriter::Form("ILBM", {kCmap2, OneRow(0), kBmhd8x1});
    ImgClaim claim;
    EXPECT_EQ(info.claim(noHeader.data(), uint32_t(noHeader.size()), &claim), 0);
}

// ---- palettes that change from line to line ----

struct LineCase {
    const char* name;
    uint32_t planes;
    std::vector<uint32_t> cmap;
    std::vector<uint32_t> values;             // the values of every line
    uint32_t height;
    // A case may join two chunks in this field, as the one that ranks PCHG above CTBL does.
    Bytes chunk;                              // the line chunk, placed in front of the body
    std::vector<std::vector<uint32_t>> lines; // what each line shows
};

class IFFLinePalettes : public testing::TestWithParam<LineCase> {};

TEST_P(IFFLinePalettes, ChangeTheColoursLineByLine)
{
    const LineCase& c = GetParam();
    Picture p(uint32_t(c.values.size()), c.height, c.planes);
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            p.at(x, y) = c.values[x];
    iffwriter::FileOptions o;
    o.cmap = c.cmap;
    o.extra = {c.chunk};
    const auto shown = ColoursOf(OpenRgb(iffwriter::File(Kind::Ilbm, p, o)));
    // The size must be right before the loop cuts the list into lines, or the iterators would run
    // past its end.
    ASSERT_EQ(shown.size(), size_t(p.width) * c.height);
    for (uint32_t y = 0; y < c.height; ++y)
        EXPECT_EQ(std::vector<uint32_t>(shown.begin() + y * p.width, shown.begin() + (y + 1) * p.width), c.lines[y])
            << "line " << y;
}

const std::vector<uint32_t> kBlackBlue = {0x000000, 0x0000FF};

// One change on line 1 of three (register 1 = F00), Huffman-coded.
const char* const kPchgHuffman =
    "00010001000000030001000100010001000000010000000a000000080101001f0140fffc00003ab80000";

std::vector<uint32_t> Same(uint32_t n, uint32_t colour) { return std::vector<uint32_t>(n, colour); }

INSTANTIATE_TEST_SUITE_P(
    Cases, IFFLinePalettes,
    testing::Values(
        LineCase{"PchgSmallRecords", 1, kBlackBlue, {0, 1}, 3,
                 iffwriter::Chunk("PCHG", iffwriter::Hex("00000001000000030001000100010001000000014000000001001f00")),
                 {{0x000000, 0x0000FF}, {0x000000, 0xFF0000}, {0x000000, 0xFF0000}}},
        LineCase{"PchgBigRecordAboveThePicture", 1, kBlackBlue, {0, 1}, 2,
                 iffwriter::Chunk("PCHG",
                                  iffwriter::Hex("00000002ffff0002000100000000000100000001800000000001000000125634")),
                 {{0x123456, 0x0000FF}, {0x123456, 0x0000FF}}},
        LineCase{"PchgHuffman", 1, kBlackBlue, {0, 1}, 3,
                 iffwriter::Chunk("PCHG", iffwriter::Hex(kPchgHuffman)),
                 {{0x000000, 0x0000FF}, {0x000000, 0xFF0000}, {0x000000, 0xFF0000}}},
        LineCase{"PchgBothRegisterGroups", 5, Same(32, 0), {3, 18}, 1,
                 iffwriter::Chunk("PCHG", iffwriter::Hex("00000001000000010001000300120002000000028000000001013abc2123")),
                 {{0xAABBCC, 0x112233}}},
        LineCase{"CtblTwoRegisters", 1, kBlackBlue, {0, 1}, 2,
                 iffwriter::Chunk("CTBL", iffwriter::Hex("0f00 00f0 000f 0fff")),
                 {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}}},
        LineCase{"CtblOfSixteenKeepsTheLastTable", 4, Colours(16), {0, 15}, 3,
                 iffwriter::Chunk("CTBL", iffwriter::Hex("0f000f000f000f000f000f000f000f000f000f000f000f000f000f000f000f00"
                                                         "00f000f000f000f000f000f000f000f000f000f000f000f000f000f000f000f0")),
                 {{0xFF0000, 0xFF0000}, {0x00FF00, 0x00FF00}, {0x00FF00, 0x00FF00}}},
        LineCase{"BeamLikeCtbl", 1, kBlackBlue, {0, 1}, 2, iffwriter::Chunk("BEAM", iffwriter::Hex("0f00 00f0 000f 0fff")),
                 {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}}},
        LineCase{"RastSteLevels", 4, Colours(16), {0, 1, 2, 3, 4}, 1,
                 iffwriter::Chunk("RAST", iffwriter::Hex("0000 0777 0fff 0888 0123 0000 0000 0000 0000 0000 0000 0000 0000 "
                                                         "0000 0000 0000 0000")),
                 {{0xEEEEEE, 0xFFFFFF, 0x111111, 0x224466, 0x000000}}},
        // PCHG ranks above CTBL.
        LineCase{"PchgBeforeCtbl", 1, kBlackBlue, {0, 1}, 2,
                 [] {
                     // The CTBL comes first in the file, and the PCHG behind it still decides the
                     // colours, so the rank does not depend on finding the PCHG first.
                     Bytes both = iffwriter::Chunk("CTBL", iffwriter::Hex("0f00 00f0 000f 0fff"));
                     const Bytes pchg = iffwriter::Chunk(
                         "PCHG", iffwriter::Hex("00000002ffff0002000100000000000100000001800000000001000000125634"));
                     both.insert(both.end(), pchg.begin(), pchg.end());
                     return both;
                 }(),
                 {{0x123456, 0x0000FF}, {0x123456, 0x0000FF}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadIFF, HamLinesStartFromTheChangedEntryZero)
{
    Picture p(2, 2, 6);
    for (uint32_t y = 0; y < 2; ++y) {
        p.at(0, y) = 0x10 | 0x0;  // blue 0: red and green from the held entry 0
        p.at(1, y) = 0x1;
    }
    iffwriter::FileOptions o;
    o.cmap = kBlackBlue;
    o.camg = kHam;
    // Line 1 sets register 0 to red.
    o.extra = {iffwriter::Chunk("PCHG", iffwriter::Hex("00000001000000020001000000000001000000014000000001000f00"))};
    const auto shown = OpenRgb(iffwriter::File(Kind::Ilbm, p, o));
    EXPECT_EQ(classfixture::Pixel(shown, 0, 0), (classfixture::Rgb{0, 0, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 0, 1), (classfixture::Rgb{255, 0, 0}));
    EXPECT_EQ(classfixture::Pixel(shown, 1, 1), (classfixture::Rgb{0, 0, 255}));
}

TEST(ReadIFF, ExtraHalfBriteFollowsTheChangedRegisters)
{
    // Line 0 sets register 1 to FFFFFF (a big record); value 33 shows it at half brightness.
    Picture p(3, 1, 6);
    p.at(0, 0) = 1;
    p.at(1, 0) = 33;
    p.at(2, 0) = 34;
    iffwriter::FileOptions o;
    o.cmap = Colours(32);
    o.camg = kEhb;
    o.extra = {iffwriter::Chunk("PCHG", iffwriter::Hex("0000 0002 0000 0001 0001 0001 0001 0001 00000001 80000000"
                                                       "0001 0001 ff ff ff ff"))};
    // Value 34 is 32 + 2, the half of a register that the chunk leaves alone. It shows that the
    // other half-bright colours survive the change, while 33 has to follow register 1 to 7F7F7F.
    const uint32_t half2 = (o.cmap[2] >> 1) & 0x7F7F7F;
    EXPECT_EQ(ColoursOf(OpenRgb(iffwriter::File(Kind::Ilbm, p, o))),
              (std::vector<uint32_t>{0xFFFFFF, 0x7F7F7F, half2}));
}

// An STE picture with its RAST behind the FORM: right behind an odd FORM, or
// behind its pad byte.
TEST(ReadIFF, RastBehindTheForm)
{
    Picture p(2, 1, 4);
    p.at(1, 0) = 1;
    Bytes form = iffwriter::File(Kind::Ilbm, p, WithCmap(16));
    const Bytes anno = {'A', 'N', 'N', 'O', 0, 0, 0, 1, 'x'};  // odd and last, so without its pad byte
    form.insert(form.end(), anno.begin(), anno.end());
    form = WithFormLength(form, uint32_t(form.size() - 8));
    // The record is a line number and 16 words, 34 bytes. STE levels keep their lowest bit on top
    // of the nibble, so 7 is level 14 and 0777 shows as EEEEEE, while 0fff is full white.
    const Bytes rast = iffwriter::Chunk("RAST", iffwriter::Hex("0000 0777 0fff" + std::string(14 * 4, '0')));
    for (bool padded : {false, true}) {
        Bytes file = form;
        // The ANNO of nine bytes makes the FORM end at an odd offset. The RAST then starts right
        // there or one byte later, and both places have to be tried.
        if (padded)
            file.push_back(0);
        file.insert(file.end(), rast.begin(), rast.end());
        EXPECT_EQ(ColoursOf(OpenRgb(file)), (std::vector<uint32_t>{0xEEEEEE, 0xFFFFFF})) << padded;
    }
    // A RAST longer than 1536 bytes behind the FORM is still found.
    Picture tall(2, 100, 4);
    Bytes big = iffwriter::File(Kind::Ilbm, tall, WithCmap(16));
    Bytes records;
    // A record for each of the 100 lines makes 3400 bytes, beyond the trailing length that
    // detection allows for plain zero bytes. All 16 registers get the same colour, so the result
    // does not depend on the pixel values.
    for (int y = 0; y < 100; ++y) {
        AppendU16(records, uint16_t(y));
        for (int k = 0; k < 16; ++k)
            AppendU16(records, 0x0777);
    }
    const Bytes longRast = iffwriter::Chunk("RAST", records);
    big.insert(big.end(), longRast.begin(), longRast.end());
    EXPECT_EQ(ColoursOf(OpenRgb(big)), Same(200, 0xEEEEEE));
}

TEST(ReadIFF, DamagedPchgFails)
{
    Picture p(2, 3, 1);
    for (const char* hex : {"0000000100000003",                                          // shorter than its header
                            "0002000100000003000100010001000100000001",                  // compression 2
                            "0000000000000003000100010001000100000001400000000100",     // no record kind
                            "000000010000000300010001000100010000000140000000",         // no record behind the mask
                            "00010001000000030001000100010001000000010000000aff000008"}) { // tree past the chunk
        iffwriter::FileOptions o;
        o.cmap = kBlackBlue;
        o.extra = {iffwriter::Chunk("PCHG", iffwriter::Hex(hex))};
        // Every string breaks off or contradicts itself at another stage of the decoding, and the
        // text is printed on a mismatch to tell which one it was.
        EXPECT_EQ(ReadError(iffwriter::File(Kind::Ilbm, p, o)), "Not a valid IFF file") << hex;
    }
}

// ---- damage ----

// Every fixture kind cut at every length and with every byte overwritten
// must end in a picture or a failure text, never in a fault (the sanitizers
// watch) or a hang.
TEST(ReadIFF, DamagedFilesFailCleanly)
{
    iffwriter::FileOptions pchg;
    pchg.cmap = kBlackBlue;
    pchg.camg = kHam;
    // The RAST's record is all 0x77, so its line number lies far below this picture of three
    // lines. It gives the damage loops a second line chunk to hit beside the Huffman-coded one.
    pchg.extra = {iffwriter::Chunk("PCHG", iffwriter::Hex(kPchgHuffman)), iffwriter::Chunk("RAST", Bytes(34, 0x77))};
    // The picture sits two levels down, in a CAT inside the LIST, and has only a body. Its header
    // and CMAP come from the PROP of the outer LIST.
    const Bytes list = iffwriter::Group(
        "LIST", "ILBM",
        {iffwriter::Group("PROP", "ILBM", {kBmhd8x1, kCmap2}),
         iffwriter::Group("CAT ", "    ", {iffwriter::Form("8SVX", {}), iffwriter::Form("ILBM", {OneRow(0xF0)})})});
    const std::vector<Bytes> fixtures = {
        iffwriter::File(Kind::Ilbm, Pattern(3, 3, 6), pchg),
        iffwriter::File(Kind::Ilbm, Pattern(16, 3, 4), WithCmap(16, 2)),
        list,
        CatWithoutItsType(),
        iffwriter::Hex(k64Planes),
        iffwriter::Form("RGBN", {iffwriter::Bmhd({5, 2, 13, 0, 4}), iffwriter::Chunk("BODY", iffwriter::Hex("f003 0f00 06 00f0 00 0001"))}),
        Deep({{1, 8}, {2, 8}, {3, 8}, {4, 8}}, 5, 1, 1, iffwriter::Hex("01 10203040 50607080  fe 708090a0")),
        Deep({{1, 8}, {2, 8}, {3, 8}}, 4, 1, 5, iffwriter::Hex("1201  00f020  0200"), {Tvdc()}),
    };
    for (const Bytes& good : fixtures) {
        // An intact fixture has to read first; one that failed early would leave most of its
        // decoder out of the damage tests.
        ASSERT_EQ(ReadError(good), "");
        // Cuts start at 12 bytes, the length of the head with its type. The returned text is
        // ignored, because some cuts still leave a picture.
        for (size_t n = 12; n < good.size(); ++n)
            ReadError(Bytes(good.begin(), good.begin() + long(n)));
        for (size_t at = 0; at < good.size(); ++at)
            for (uint8_t value : {uint8_t(good[at] ^ 0xFF), uint8_t(0x80)}) {
                Bytes bad = good;
                bad[at] = value;
                ReadError(bad);
            }
    }
}

}  // namespace
