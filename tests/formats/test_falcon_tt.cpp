// TT and Falcon screen pictures: the DEGAS-style TT and Falcon dumps (PI4 ...
// PI9), raw Falcon high-colour screens (XGA), COKE (TG1) and Rembrandt (TCP)
// files, built byte by byte and opened as the viewer opens them, and the
// sample files beside the repository against their expected pictures.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using namespace classfixture;
using namespace testsupport;

using Patch = std::pair<uint32_t, std::vector<uint8_t>>;

// A file of `size` zero bytes with the patches written over it.
std::vector<uint8_t> Patched(uint32_t size, const std::vector<Patch>& patches)
{
    std::vector<uint8_t> file(size, 0);
    for (const auto& [at, bytes] : patches)
        std::copy(bytes.begin(), bytes.end(), file.begin() + at);
    return file;
}

std::vector<uint8_t> Bytes(std::vector<uint8_t> head, std::vector<uint8_t> tail = {})
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct Spot {
    uint32_t x, y;
    Rgb colour;
};

// A picture that is `rest` everywhere but at the spots.
struct OpenCase {
    const char* name;
    std::vector<uint8_t> file;
    const char* fileName;
    const char* code;
    uint32_t width, height;
    std::vector<Spot> spots;
    Rgb rest;
    int32_t aspectX = 1, aspectY = 1;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class FalconOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(FalconOpen, ShowsTheExpectedPixels)
{
    const OpenCase& c = GetParam();
    OpenedPicture picture;
    const OpenResult result = Open(c.file, c.fileName, picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, c.code);
    EXPECT_EQ(picture.desc.aspectX, c.aspectX);
    EXPECT_EQ(picture.desc.aspectY, c.aspectY);
    ExpectPicture(DescToRgb(picture.desc), c.width, c.height, [&](uint32_t x, uint32_t y) {
        for (const Spot& s : c.spots)
            if (s.x == x && s.y == y)
                return s.colour;
        return c.rest;
    });
}

const Rgb kBlack = {0, 0, 0};
const Rgb kWhite = {255, 255, 255};

// The COKE header: identifier, width, height, offset of the pixels.
std::vector<uint8_t> CokeHeader(uint16_t width, uint16_t height, uint16_t pixelsAt = 18)
{
    std::vector<uint8_t> v;
    AppendText(v, "COKE format.");
    AppendU16(v, width);
    AppendU16(v, height);
    AppendU16(v, pixelsAt);
    return v;
}

// The Rembrandt headers with an image header of `length` bytes; byte `flag`
// of the file (36 compression, 39 double width, 40 double height) set when given.
std::vector<uint8_t> RembrandtHeader(uint16_t width, uint16_t height, uint16_t length = 198, uint32_t flag = 0,
                                     uint16_t version = 1)
{
    std::vector<uint8_t> v;
    AppendText(v, "TRUECOLR");
    AppendU32(v, 0);  // file length: not looked at
    AppendU16(v, 18);
    AppendU16(v, version);
    AppendU16(v, 1);
    AppendText(v, "PICT");
    AppendU32(v, 0);  // image data length: not looked at
    AppendU16(v, length);
    AppendU16(v, width);
    AppendU16(v, height);
    v.resize(18 + length, 0);
    if (flag)
        v[flag] = 1;
    return v;
}

// The TT medium test picture of the fact sheet: colours 1 and 2 in its first two pixels.
std::vector<uint8_t> TtMedium(uint16_t mode = 4)
{
    return Patched(153634, {{0, {uint8_t(mode >> 8), uint8_t(mode)}}, {4, {0x0F, 0x00}}, {6, {0x08, 0x00}},
                            {34, {0x80, 0x00}}, {36, {0x40, 0x00}}});
}

// A Falcon 8-bit file of `size` bytes with colour 1 at pixel (0, 0).
std::vector<uint8_t> FalconOne(uint32_t size) { return Patched(size, {{4, {0xFC, 0x80, 0x00, 0x04}}, {1024, {0x80, 0x00}}}); }

std::vector<uint8_t> WithByte(std::vector<uint8_t> v, size_t at, uint8_t value)
{
    v.at(at) = value;
    return v;
}

const Rgb kFc8004 = {0xFC, 0x80, 0x04};

INSTANTIATE_TEST_SUITE_P(
    Vectors, FalconOpen,
    testing::Values(
        // Falcon 320x200: colour 1 and colour 129 (plane 7) in the first two pixels.
        OpenCase{"Falcon200",
                 Patched(65024, {{4, {0xFC, 0x80, 0x00, 0x04}}, {516, {0x11, 0x22, 0x33, 0x44}},
                                 {1024, {0xC0, 0x00}}, {1038, {0x40, 0x00}}}),
                 "a.pi9", "PI4", 320, 200, {{0, 0, kFc8004}, {1, 0, {0x11, 0x22, 0x44}}}, kBlack},
        OpenCase{"TtMedium", TtMedium(), "a.pi5", "PI4", 640, 480, {{0, 0, {255, 0, 0}}, {1, 0, {0x11, 0, 0}}},
                 kBlack},
        OpenCase{"TtHigh", Patched(153606, {{0, {0x00, 0x06}}, {6, {0x80}}}), "a.pi6", "PI4", 1280, 960,
                 {{0, 0, kBlack}}, kWhite},
        // 77824 bytes: a zero tail behind a .pi9 picture is padding, anything else is 40 more lines.
        OpenCase{"Padded200", FalconOne(77824), "a.pi9", "PI4", 320, 200, {{0, 0, kFc8004}}, kBlack},
        OpenCase{"Falcon240", WithByte(FalconOne(77824), 77823, 1), "a.pi9", "PI4", 320, 240,
                 {{0, 0, kFc8004}}, kBlack},
        OpenCase{"ZeroTailAsPi4", FalconOne(77824), "a.pi4", "PI4", 320, 240, {{0, 0, kFc8004}}, kBlack},
        OpenCase{"Falcon640", FalconOne(308224), "a.pi7", "PI4", 640, 480, {{0, 0, kFc8004}}, kBlack},
        // TT low: every palette word in STE order, whatever bits the palette uses;
        // pixel 15 of the first group has all eight planes set.
        OpenCase{"TtLow",
                 Patched(154114, {{0, {0x00, 0x07}}, {4, {0x08, 0x88}}, {512, {0x01, 0x23}},
                                  {514, {0x80, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01,
                                         0x00, 0x01, 0x00, 0x01}}}),
                 "a.pi4", "PI4", 320, 480, {{0, 0, {0x11, 0x11, 0x11}}, {15, 0, {0x22, 0x44, 0x66}}}, kBlack, 2, 1},
        // Found by its size and mode word under another name.
        OpenCase{"TtMediumElsewhere", TtMedium(), "a.dat", "PI4", 640, 480,
                 {{0, 0, {255, 0, 0}}, {1, 0, {0x11, 0, 0}}}, kBlack},

        OpenCase{"XgaPrimaries", Patched(153600, {{0, {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F}}}), "a.xga", "XGA", 320,
                 240, {{0, 0, {255, 0, 0}}, {1, 0, {0, 255, 0}}, {2, 0, {0, 0, 255}}}, kBlack},
        OpenCase{"XgaReplication", Patched(153600, {{0, {0x18, 0xE3, 0xFF, 0xFF}}}), "a.XGA", "XGA", 320, 240,
                 {{0, 0, {0x18, 0x1C, 0x18}}, {1, 0, kWhite}}, kBlack},
        OpenCase{"XgaDoubleLine", Patched(368640, {{768, {0x84, 0x10}}}), "a.xga", "XGA", 384, 480,
                 {{0, 1, {0x84, 0x82, 0x84}}}, kBlack, 5, 3},

        OpenCase{"CokeTwoByOne", Bytes(CokeHeader(2, 1), {0xF8, 0x00, 0x00, 0x1F}), "a.tg1", "TG1", 2, 1,
                 {{0, 0, {255, 0, 0}}, {1, 0, {0, 0, 255}}}, kBlack},
        OpenCase{"CokeTrailing", Bytes(CokeHeader(1, 2), {0xFF, 0xFF, 0x18, 0xE3, 0x00, 0x00}), "a.tg1", "TG1", 1,
                 2, {{0, 0, kWhite}, {0, 1, {0x18, 0x1C, 0x18}}}, kBlack},
        // Pixels further on than 18, under another name: the identifier decides.
        OpenCase{"CokeLaterPixels", Bytes(CokeHeader(1, 1, 20), {0x12, 0x34, 0xF8, 0x00}), "a.bin", "TG1", 1, 1,
                 {{0, 0, {255, 0, 0}}}, kBlack},

        OpenCase{"RembrandtWhite", Bytes(RembrandtHeader(1, 1), {0xFF, 0xFF}), "a.tcp", "TCP", 1, 1, {}, kWhite},
        OpenCase{"RembrandtTwo", Bytes(RembrandtHeader(2, 1), {0xF8, 0x00, 0x00, 0x1F}), "a.tcp", "TCP", 2, 1,
                 {{0, 0, {255, 0, 0}}, {1, 0, {0, 0, 255}}}, kBlack},
        // A longer image header moves the pixels; trailing bytes are left alone.
        OpenCase{"RembrandtLongHeader", Bytes(RembrandtHeader(1, 1, 202), {0xF8, 0x00, 0x12}), "a.tcp", "TCP", 1,
                 1, {}, {255, 0, 0}},
        OpenCase{"RembrandtDoubleWidth", Bytes(RembrandtHeader(1, 1, 198, 39), {0xFF, 0xFF}), "a.tcp", "TCP", 1, 1,
                 {}, kWhite, 2, 1},
        OpenCase{"RembrandtDoubleHeight", Bytes(RembrandtHeader(1, 1, 198, 40), {0xFF, 0xFF}), "a.tcp", "TCP", 1,
                 1, {}, kWhite, 1, 2}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// The fact sheet's TV1 of the Rembrandt format, byte for byte as written there.
TEST(TCP, SheetBytesOpen)
{
    std::vector<uint8_t> file = {0x54, 0x52, 0x55, 0x45, 0x43, 0x4F, 0x4C, 0x52, 0x00, 0x00, 0x00, 0xDA,
                                 0x00, 0x12, 0x00, 0x01, 0x00, 0x01, 0x50, 0x49, 0x43, 0x54, 0x00, 0x00,
                                 0x00, 0xC8, 0x00, 0xC6, 0x00, 0x01, 0x00, 0x01};
    file.resize(216, 0);
    file.push_back(0xFF);
    file.push_back(0xFF);
    const auto read = ReadPicture(GetImgClassInfoTCP, file, "a.tcp");
    ASSERT_EQ(read->error, "");
    EXPECT_EQ(read->desc.width, 1u);
    EXPECT_EQ(DescToRgb(read->desc).rgb, (std::vector<uint8_t>{255, 255, 255}));
}

struct FailCase {
    const char* name;
    ImgClassProvider provider;
    std::vector<uint8_t> file;
    const char* fileName;
    const char* error;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class FalconFailure : public testing::TestWithParam<FailCase> {};

TEST_P(FalconFailure, IsRefusedWithTheClassTextAndNoPicture)
{
    const FailCase& c = GetParam();
    const auto read = ReadPicture(c.provider, c.file, c.fileName);
    EXPECT_EQ(read->error, c.error);
    EXPECT_EQ(read->img->fileData, nullptr);
    EXPECT_EQ(read->desc.indexedPixels, nullptr);
    EXPECT_EQ(read->desc.rgbPixels, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FalconFailure,
    testing::Values(
        FailCase{"TtWrongMode", GetImgClassInfoPI4, TtMedium(7), "a.pi5", "Not a valid PI4 file"},
        FailCase{"FalconSizeElsewhere", GetImgClassInfoPI4, FalconOne(65024), "a.pi5", "Not a valid PI4 file"},
        FailCase{"FalconOffSize", GetImgClassInfoPI4, FalconOne(65026), "a.pi9", "Not a valid PI4 file"},
        FailCase{"PiTooSmall", GetImgClassInfoPI4, FalconOne(32034), "a.pi4", "File too small for type PI4"},
        FailCase{"XgaOffSize", GetImgClassInfoXGA, Patched(153602, {}), "a.xga", "Not a valid XGA file"},
        FailCase{"XgaElsewhere", GetImgClassInfoXGA, Patched(153600, {}), "a.raw", "Not a valid XGA file"},
        FailCase{"CokeShort", GetImgClassInfoTG1, Bytes(CokeHeader(2, 1), {0x07, 0xE0}), "a.tg1",
                 "Not a valid TG1 file"},
        FailCase{"CokeNoWidth", GetImgClassInfoTG1, Bytes(CokeHeader(0, 1), {0, 0}), "a.tg1", "Not a valid TG1 file"},
        FailCase{"CokeNoHeight", GetImgClassInfoTG1, Bytes(CokeHeader(1, 0), {0, 0}), "a.tg1",
                 "Not a valid TG1 file"},
        FailCase{"CokeEarlyPixels", GetImgClassInfoTG1, Bytes(CokeHeader(1, 1, 16), {0, 0, 0, 0}), "a.tg1",
                 "Not a valid TG1 file"},
        FailCase{"CokeIdentifier", GetImgClassInfoTG1, WithByte(Bytes(CokeHeader(1, 1), {0, 0}), 11, ','),
                 "a.tg1", "Not a valid TG1 file"},
        FailCase{"RembrandtCompressed", GetImgClassInfoTCP, Bytes(RembrandtHeader(1, 1, 198, 36), {0xFF, 0xFF}),
                 "a.tcp", "Compressed TCP pictures are not supported"},
        FailCase{"RembrandtShort", GetImgClassInfoTCP, Bytes(RembrandtHeader(2, 1), {0xFF, 0xFF}), "a.tcp",
                 "Not a valid TCP file"},
        FailCase{"RembrandtShortHeader", GetImgClassInfoTCP, Bytes(RembrandtHeader(1, 1, 196), {0xFF, 0xFF, 0, 0}),
                 "a.tcp", "Not a valid TCP file"},
        FailCase{"RembrandtNoWidth", GetImgClassInfoTCP, Bytes(RembrandtHeader(0, 1), {0xFF, 0xFF}), "a.tcp",
                 "Not a valid TCP file"},
        FailCase{"RembrandtVersion", GetImgClassInfoTCP, Bytes(RembrandtHeader(1, 1, 198, 0, 2), {0xFF, 0xFF}),
                 "a.tcp", "Not a valid TCP file"},
        FailCase{"RembrandtNoPict", GetImgClassInfoTCP, WithByte(Bytes(RembrandtHeader(1, 1), {0xFF, 0xFF}), 21, 'X'),
                 "a.tcp", "Not a valid TCP file"}),
    [](const testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// What the class choice sees: the headerless formats only with their own
// extensions, the damaged headed ones weakly, so that they still get their
// class's failure text in the viewer.
struct ScoreCase {
    const char* name;
    ImgClassProvider provider;
    std::vector<uint8_t> file;
    const char* extension;
    int32_t score;
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class FalconScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(FalconScore, IsAsExpected)
{
    const ScoreCase& c = GetParam();
    EXPECT_EQ(Score(c.provider, c.file, c.extension), c.score);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FalconScore,
    testing::Values(ScoreCase{"FalconOwn", GetImgClassInfoPI4, FalconOne(65024), ".pi9", 1000},
                    ScoreCase{"FalconPi7", GetImgClassInfoPI4, FalconOne(308224), ".PI7", 1000},
                    ScoreCase{"FalconElsewhere", GetImgClassInfoPI4, FalconOne(65024), ".dat", 0},
                    ScoreCase{"FalconAsPi6", GetImgClassInfoPI4, FalconOne(65024), ".pi6", 0},
                    ScoreCase{"TtOwn", GetImgClassInfoPI4, TtMedium(), ".pi5", 1000},
                    ScoreCase{"TtElsewhere", GetImgClassInfoPI4, TtMedium(), ".bin", 3},
                    ScoreCase{"TtWrongMode", GetImgClassInfoPI4, TtMedium(6), ".pi5", 0},
                    ScoreCase{"XgaOwn", GetImgClassInfoXGA, Patched(368640, {}), ".xga", 1000},
                    ScoreCase{"XgaElsewhere", GetImgClassInfoXGA, Patched(153600, {}), ".bin", 0},
                    ScoreCase{"CokeSound", GetImgClassInfoTG1, Bytes(CokeHeader(1, 1), {0, 0}), ".xyz", 1000},
                    ScoreCase{"CokeShort", GetImgClassInfoTG1, Bytes(CokeHeader(1, 2), {0, 0}), ".tg1", 1},
                    ScoreCase{"CokeOther", GetImgClassInfoTG1, Bytes(CokeHeader(1, 1), {0, 0}), ".tg1", 1000},
                    ScoreCase{"RembrandtSound", GetImgClassInfoTCP, Bytes(RembrandtHeader(1, 1), {0, 0}), ".tcp",
                              1000},
                    ScoreCase{"RembrandtCompressed", GetImgClassInfoTCP,
                              Bytes(RembrandtHeader(1, 1, 198, 36), {0, 0}), ".tcp", 1},
                    ScoreCase{"RembrandtVersion", GetImgClassInfoTCP,
                              Bytes(RembrandtHeader(1, 1, 198, 0, 3), {0, 0}), ".tcp", 0}),
    [](const testing::TestParamInfo<ScoreCase>& info) { return std::string(info.param.name); });

// Headers that state a size claim it before the file is read, however much
// of the picture the file really holds.
TEST(FalconClaim, HeadersClaimTheirStatedSize)
{
    ImgClaim claim;
    std::vector<uint8_t> coke = CokeHeader(65535, 40000);
    ASSERT_EQ(Info(GetImgClassInfoTG1).claim(coke.data(), uint32_t(coke.size()), &claim), 1);
    EXPECT_EQ(claim.bytes(), 65535ull * 40000 * 3);
    std::vector<uint8_t> rembrandt = RembrandtHeader(4000, 65535);
    ASSERT_EQ(Info(GetImgClassInfoTCP).claim(rembrandt.data(), uint32_t(rembrandt.size()), &claim), 1);
    EXPECT_EQ(claim.width, 4000u);
    EXPECT_EQ(claim.height, 65535u);
    EXPECT_EQ(claim.bytesPerPixel, 3u);
    // Without the identifiers, or with a header cut short, nothing is claimed.
    coke[0] = 'c';
    EXPECT_EQ(Info(GetImgClassInfoTG1).claim(coke.data(), uint32_t(coke.size()), &claim), 0);
    EXPECT_EQ(Info(GetImgClassInfoTCP).claim(rembrandt.data(), 100, &claim), 0);
}

// Every sample file of these classes beside the repository, opened as the
// viewer opens it, must be chosen as its class and show its expected picture.
TEST(FalconSamples, OpenAsTheirClassAndMatchTheExpectedPictures)
{
    const auto root = std::filesystem::path(QUORREL_SOURCE_DIR) / ".." / "shared" / "formats" / "samples";
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        GTEST_SKIP() << "no sample files";
    InitClassesOnce();
    int checked = 0;
    for (const char* code : {"PI4", "XGA", "TG1", "TCP"}) {
        const auto dir = root / code;
        for (const std::string& name : DirectoryNames(dir)) {
            if (name.ends_with(".png") || name.ends_with(".txt"))
                continue;
            SCOPED_TRACE(name);
            OpenedPicture picture;
            const OpenResult result = LoadPicture(dir / name, picture);
            ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
            EXPECT_STREQ(picture.classCode, code);
            std::string error;
            const auto expected = ReadPngRgb(dir / (name + ".000.png"), &error);
            ASSERT_TRUE(expected) << error;
            const RgbImage shown = DescToRgb(picture.desc);
            EXPECT_EQ(shown.width, expected->width);
            EXPECT_EQ(shown.height, expected->height);
            EXPECT_EQ(FirstDifference(shown, *expected), -1);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 15);
}

}  // namespace
