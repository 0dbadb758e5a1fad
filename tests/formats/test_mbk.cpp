// STOS packed screens: the worked vectors, a small packer for the three
// streams, the lump layout in each resolution, Picture Packer's own layouts,
// the memory-bank container, the claim and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "formats/ExpectedFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using classfixture::Rgb;
using testsupport::AppendU16;
using testsupport::AppendU32;

Bytes Hex(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

const Bytes kZ10(10, 0);
// Palette entry 1 red, the rest black.
Bytes P1()
{
    Bytes p = {0x00, 0x00, 0x07, 0x00};
    p.resize(32, 0);
    return p;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kTv1 = Concat({Hex({0x06, 0x07, 0x19, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x49}),
                           kZ10, P1(), Hex({0x80, 0x00, 0x40, 0x00})});
const Bytes kBankPrefix = Hex({0x4C, 0x69, 0x6F, 0x6E, 0x70, 0x6F, 0x75, 0x62, 0x6E, 0x6B, 0x00, 0x00, 0x00, 0x01,
                               0x81, 0x00, 0x00, 0x4A});

Bytes Tv3()
{
    Bytes f = {0x06, 0x07, 0x19, 0x63, 0x00, 0x02, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x01, 0, 0, 0x00, 0x02, 0, 0};
    AppendU32(f, 0x4A);
    AppendU32(f, 0x4B);
    f.resize(70, 0);
    for (uint8_t b : {0xAA, 0x55, 0xFF, 0x00, 0x70, 0x00})
        f.push_back(b);
    return f;
}

// The three streams a writer makes from the unpacked bytes: a new picture
// byte wherever a byte differs from the one before, a new RLE byte wherever
// a group of eight bits differs from the group before.
struct Streams {
    Bytes picture, rle, points;
};
Streams Pack(const Bytes& u)
{
    Streams s;
    s.picture.push_back(u.empty() ? 0 : u[0]);
    std::vector<bool> pointBits;
    for (size_t g = 0; g < (u.size() + 7) / 8; ++g) {
        uint8_t bits = 0;
        for (size_t i = 0; i < 8; ++i) {
            const size_t k = 8 * g + i;
            if (k > 0 && k < u.size() && u[k] != u[k - 1]) {
                bits |= uint8_t(0x80 >> i);
                s.picture.push_back(u[k]);
            }
        }
        if (g == 0) {
            s.rle.push_back(bits);
            pointBits.push_back(false);
        } else {
            pointBits.push_back(bits != s.rle.back());
            if (pointBits.back())
                s.rle.push_back(bits);
        }
    }
    for (size_t i = 0; i < pointBits.size(); i += 8) {
        uint8_t b = 0;
        for (size_t j = 0; j < 8 && i + j < pointBits.size(); ++j)
            if (pointBits[i + j])
                b |= uint8_t(0x80 >> j);
        s.points.push_back(b);
    }
    return s;
}

// A standalone packed screen holding `u`.
Bytes Screen(uint16_t resolution, uint16_t ww, uint16_t nl, uint16_t ll, const Bytes& palette, const Bytes& u)
{
    const Streams s = Pack(u);
    Bytes f;
    AppendU32(f, 0x06071963);
    AppendU16(f, resolution);
    f.resize(10, 0);
    AppendU16(f, ww);
    AppendU16(f, nl);
    AppendU16(f, 0);
    AppendU16(f, ll);
    AppendU16(f, 0);
    AppendU32(f, uint32_t(70 + s.picture.size()));
    AppendU32(f, uint32_t(70 + s.picture.size() + s.rle.size()));
    f.resize(38, 0);
    Bytes words = palette;
    words.resize(32, 0);
    f.insert(f.end(), words.begin(), words.end());
    return Concat({f, s.picture, s.rle, s.points});
}

// The unpacked bytes of a width x height picture of `planes` planes stored
// in lumps of ll lines, with pixel (x, y) of colour colourAt(x, y).
Bytes Lumps(uint32_t width, uint32_t height, uint32_t planes, uint32_t ll,
            const std::function<uint32_t(uint32_t, uint32_t)>& colourAt)
{
    const uint32_t wb = width / 8;
    Bytes u(size_t(wb) * planes * height, 0);
    for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if ((colourAt(x, y) >> p) & 1)
                    u[size_t(p) * wb * height + (y / ll) * wb * ll + (x / 8) * ll + y % ll] |= uint8_t(0x80 >> (x % 8));
    return u;
}

testsupport::RgbImage Shown(const Bytes& file, const std::string& name, const char* code = "MBK")
{
    OpenedPicture picture;
    const OpenResult result = classfixture::Open(file, name, picture);
    EXPECT_EQ(result.status, OpenStatus::Ok) << result.error;
    if (result.status != OpenStatus::Ok)
        return {};
    EXPECT_STREQ(picture.classCode, code);
    return testsupport::DescToRgb(picture.desc);
}

const Rgb kBlack = {0, 0, 0}, kWhite = {255, 255, 255}, kRed = {255, 0, 0};

TEST(MBK, WorkedVectors)
{
    for (const auto& [file, name] : {std::pair{kTv1, "a.pac"}, std::pair{Concat({kBankPrefix, kTv1}), "a.mbk"}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(file.size(), std::string(name) == "a.pac" ? 74u : 92u);
        classfixture::ExpectPicture(Shown(file, name), 16, 1,
                                    [](uint32_t x, uint32_t) { return x == 0 ? kRed : kBlack; });
    }
    classfixture::ExpectPicture(Shown(Tv3(), "a.pp2"), 16, 2, [](uint32_t x, uint32_t y) {
        const bool white = x < 8 ? (x % 2 == 0) == (y == 0) : y == 0;
        return white ? kWhite : kBlack;
    });
}

TEST(MBK, PackerStreamsRoundTripInEachResolution)
{
    // Three lumps of two lines, so that the lump, column and line order all show.
    const auto colour = [](uint32_t x, uint32_t y) { return (x * 7 + y * 3 + x / 5) % 16; };
    for (uint16_t resolution : {0, 1, 2}) {
        SCOPED_TRACE(resolution);
        const uint32_t planes = 4u >> resolution, colours = 1u << planes;
        const Bytes palette = {0x00, 0x00, 0x07, 0x00, 0x00, 0x70, 0x00, 0x07, 0x07, 0x77, 0x00, 0x11,
                               0x02, 0x22, 0x03, 0x33, 0x04, 0x44, 0x05, 0x55, 0x06, 0x66, 0x00, 0x77,
                               0x07, 0x07, 0x07, 0x70, 0x01, 0x23, 0x03, 0x21};
        const Bytes file = Screen(resolution, 2, 3, 2, palette, Lumps(32, 6, planes, 2, colour));
        classfixture::ExpectPicture(Shown(file, "a.pp2"), 32, 6, [&](uint32_t x, uint32_t y) {
            const uint32_t v = colour(x, y) % colours;
            if (planes == 1)
                return v ? kWhite : kBlack;  // colour 0 is black
            const uint16_t w = uint16_t((palette[2 * v] << 8) | palette[2 * v + 1]);
            return classfixture::StColour(w);
        });
    }
}

TEST(MBK, TwoColoursAreWhiteOnBlackOnlyWhenColourZeroIsBlack)
{
    const Bytes u = {0x80, 0x00};  // pixel 0 set
    const auto expect = [&](const Bytes& palette, const Rgb& zero, const Rgb& one) {
        classfixture::ExpectPicture(Shown(Screen(2, 1, 1, 1, palette, u), "a.mbk"), 16, 1,
                                    [&](uint32_t x, uint32_t) { return x == 0 ? one : zero; });
    };
    expect({0x00, 0x00, 0x00, 0x00}, kBlack, kWhite);
    expect({0x07, 0x77, 0x00, 0x00}, kWhite, kBlack);
    // 0x0800 is black in ST colour, but the second word's STE bits make the palette STE.
    expect({0x08, 0x00, 0x00, 0x08}, kWhite, kBlack);
    expect({0x08, 0x00, 0x00, 0x00}, kWhite, kBlack);
    expect({0x08, 0x00, 0xF0, 0x00}, kBlack, kWhite);
}

TEST(MBK, PicturePackerLayoutsFollowTheExtension)
{
    // Low resolution: two planes of four columns give 16 pixels; column 2
    // carries the third bit of pixels 0 to 7, column 3 plane 1 the fourth of 8 to 15.
    Bytes u(8, 0);
    u[0] = 0x80;      // plane 0, column 0: pixel 0 bit 0
    u[2] = 0x80;      // plane 0, column 2: pixel 0 bit 2
    u[4 + 1] = 0x01;  // plane 1, column 1: pixel 15 bit 1
    u[4 + 3] = 0x01;  // plane 1, column 3: pixel 15 bit 3
    Bytes palette(32, 0);
    palette[2 * 5 + 1] = 0x07;   // colour 5 blue
    palette[2 * 10] = 0x07;      // colour 10 red
    const Bytes low = Screen(1, 2, 1, 1, palette, u);
    classfixture::ExpectPicture(Shown(low, "a.pp1"), 16, 1, [&](uint32_t x, uint32_t) {
        return x == 0 ? Rgb{0, 0, 255} : x == 15 ? kRed : kBlack;
    });
    // The same file under another name is medium resolution: 32 x 1, colour 1 at 0 and 16, 2 at 15 and 31.
    palette[2] = 0x07;
    palette[5] = 0x70;
    const Bytes medium = Screen(1, 2, 1, 1, palette, u);
    classfixture::ExpectPicture(Shown(medium, "a.pp2"), 32, 1, [&](uint32_t x, uint32_t) {
        return x == 0 || x == 16 ? kRed : x == 15 || x == 31 ? Rgb{0, 255, 0} : kBlack;
    });

    // High resolution: one pseudo-line of four columns per plane holds two
    // lines of 32 pixels, each line taking two columns of each plane.
    Bytes hu(8, 0);
    hu[0] = 0x80;      // plane 0, column 0: line 0, pixel 0
    hu[4 + 1] = 0x01;  // plane 1, column 1: line 0, pixel 31
    hu[2] = 0x40;      // plane 0, column 2: line 1, pixel 1
    hu[4 + 2] = 0x80;  // plane 1, column 2: line 1, pixel 16
    classfixture::ExpectPicture(Shown(Screen(1, 2, 1, 1, {}, hu), "a.pp3"), 32, 2, [](uint32_t x, uint32_t y) {
        const bool set = y == 0 ? (x == 0 || x == 31) : (x == 1 || x == 16);
        return set ? kWhite : kBlack;
    });
    // In a memory bank the extension does not count.
    EXPECT_EQ(Shown(Concat({kBankPrefix, Screen(1, 2, 1, 1, {}, hu)}), "a.pp3").height, 1u);
}

TEST(MBK, ContentDecidesBetweenStadAndStosForPac)
{
    EXPECT_EQ(classfixture::Score(GetImgClassInfoMBK, kTv1, ".pac"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoPAC, kTv1, ".pac"), 0);
    Bytes stad = {'p', 'M', '8', '5', 0xCB, 0x00, 0xCD, 0xCB, 0xFF};
    stad.resize(300, 0);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoMBK, stad, ".pac"), 0);
    EXPECT_EQ(Shown(kTv1, "x.pac").width, 16u);
    EXPECT_EQ(Shown(stad, "x.pac", "PAC").width, 640u);
}

TEST(MBK, TrailingDataIsTolerated)
{
    Bytes file = kTv1;
    file.resize(4000, 0x5A);
    classfixture::ExpectPicture(Shown(file, "a.mbk"), 16, 1, [](uint32_t x, uint32_t) { return x == 0 ? kRed : kBlack; });
}

TEST(MBK, ClaimsTheHeadersSize)
{
    ImgClaim claim;
    const ImgClassInfo info = classfixture::Info(GetImgClassInfoMBK);
    Bytes big = kTv1;
    big[10] = 0x00, big[11] = 40;  // 640 pixels
    big[12] = 0x01, big[13] = 0x00;  // 256 lumps
    big[16] = 0x00, big[17] = 0x02;  // of two lines
    ASSERT_EQ(info.claim(big.data(), uint32_t(big.size()), &claim), 1);
    EXPECT_EQ(claim.width, 640u);
    EXPECT_EQ(claim.height, 512u);
    big[5] = 1;  // medium: maybe Picture Packer's high resolution, two lines in one
    ASSERT_EQ(info.claim(big.data(), uint32_t(big.size()), &claim), 1);
    EXPECT_EQ(claim.height, 1024u);
    const Bytes banked = Concat({kBankPrefix, big});
    ASSERT_EQ(info.claim(banked.data(), uint32_t(banked.size()), &claim), 1);
    EXPECT_EQ(claim.width, 640u);
    EXPECT_EQ(info.claim(kBankPrefix.data(), uint32_t(kBankPrefix.size()), &claim), 0);
}

struct FailCase {
    const char* name;
    std::function<void(Bytes&)> change;  // applied to TV2 (TV1 in its bank)
    bool recognised;                     // the class still claims the file
};

class MbkRefusals : public testing::TestWithParam<FailCase> {};

TEST_P(MbkRefusals, AreInvalidFiles)
{
    Bytes file = Concat({kBankPrefix, kTv1});
    GetParam().change(file);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoMBK, file, ".mbk"), GetParam().recognised ? 1000 : 0);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoMBK, file, "a.mbk"), "Not a valid MBK file");
}

INSTANTIATE_TEST_SUITE_P(
    Sheet, MbkRefusals,
    testing::Values(FailCase{"BankNumberZero", [](Bytes& f) { f[13] = 0; }, false},
                    FailCase{"NotADataBank", [](Bytes& f) { f[14] = 0x82; }, false},
                    FailCase{"WrongName", [](Bytes& f) { f[0] = 'l'; }, false},
                    FailCase{"WrongMagic", [](Bytes& f) { f[18 + 3] = 0x64; }, false},
                    FailCase{"ResolutionThree", [](Bytes& f) { f[18 + 5] = 3; }, false},
                    FailCase{"ProbablyAmos", [](Bytes& f) { f[18 + 15] = 4, f[18 + 19] = 8; }, false},
                    FailCase{"NoWidth", [](Bytes& f) { f[18 + 11] = 0; }, true},
                    FailCase{"NoLumps", [](Bytes& f) { f[18 + 13] = 0; }, true},
                    FailCase{"NoLines", [](Bytes& f) { f[18 + 17] = 0; }, true},
                    FailCase{"RleOutsideTheFile", [](Bytes& f) { f[18 + 23] = 0x80; }, true},
                    FailCase{"PointsOutsideTheFile", [](Bytes& f) { f[18 + 27] = 0x80; }, true},
                    FailCase{"HugeOffset", [](Bytes& f) { f[18 + 24] = 0xFF; }, true},
                    // The points stream is the file's last byte.
                    FailCase{"PointsCut", [](Bytes& f) { f.pop_back(); }, true},
                    // Every bit of the RLE byte takes a new picture byte: eight are needed, three follow.
                    FailCase{"PictureRunsOut", [](Bytes& f) { f[18 + 72] = 0xFF; }, true},
                    // Nine groups of eight bytes need nine points bits; the one byte holds eight.
                    FailCase{"PointsRunOut", [](Bytes& f) { f[18 + 17] = 9; }, true},
                    // Both groups take a new RLE byte: the stream reads on into the points byte, then ends.
                    FailCase{"RleRunsOut",
                             [](Bytes& f) {
                                 f[18 + 17] = 2;
                                 f[18 + 73] = 0xC0;
                             },
                             true},
                    // A header that claims far more bytes than the points stream can describe.
                    FailCase{"ClaimsMoreThanTheStreamsHold", [](Bytes& f) { f[18 + 12] = 0xFF, f[18 + 16] = 0xFF; },
                             true}),
    [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST(MBK, SamplesDecodeExactly) { expectedframes::ExpectSamplesDecodeExactly("MBK"); }

}  // namespace
