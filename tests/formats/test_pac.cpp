// STAD pictures: the packed stream laid out by hand, both byte orders,
// detection and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ClassFixture.h"
#include "formats/ClassProviders.h"

namespace {

using namespace classfixture;
using namespace testsupport;

constexpr uint8_t kRun = 0xA5, kDefault = 0x00, kSpecial = 0x5A;

std::vector<uint8_t> Header(const char* signature, uint8_t run = kRun, uint8_t value = kDefault,
                            uint8_t special = kSpecial)
{
    std::vector<uint8_t> v;
    AppendText(v, signature);
    v.insert(v.end(), {run, value, special});
    return v;
}

// A run-length packer of the kind the paint program writes: runs of the
// default byte with the run marker, other runs with the special marker, and
// the marker bytes themselves always as one-byte special runs.
void Pack(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        size_t n = 1;
        while (i + n < bytes.size() && bytes[i + n] == bytes[i] && n < 256)
            ++n;
        const uint8_t b = bytes[i];
        if (b == kDefault && n > 1)
            out.insert(out.end(), {kRun, uint8_t(n - 1)});
        else if (n > 2 || b == kRun || b == kSpecial)
            out.insert(out.end(), {kSpecial, b, uint8_t(n - 1)});
        else
            out.insert(out.end(), n, b);
        i += n;
    }
}

// A high-resolution screen with long runs, isolated bytes and marker values.
std::vector<uint8_t> TestScreen()
{
    std::vector<uint8_t> screen(32000, 0);
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t c = 0; c < 80; ++c) {
            uint8_t& b = screen[y * 80 + c];
            if (c < y % 80)
                b = 0xFF;
            else if ((c + y) % 7 == 0)
                b = uint8_t(y * 3 + c);
            else if (c == 79)
                b = (y & 1) ? kRun : kSpecial;
        }
    return screen;
}

std::vector<uint8_t> Columns(const std::vector<uint8_t>& screen)
{
    std::vector<uint8_t> columns;
    for (uint32_t c = 0; c < 80; ++c)
        for (uint32_t y = 0; y < 400; ++y)
            columns.push_back(screen[y * 80 + c]);
    return columns;
}

// Colour 0 is white and colour 1 black: a set bit is a black pixel.
void ExpectScreen(const RgbImage& shown, const std::vector<uint8_t>& screen)
{
    ASSERT_EQ(shown.width, 640u);
    ASSERT_EQ(shown.height, 400u);
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            const bool black = screen[y * 80 + x / 8] & (0x80 >> (x % 8));
            const uint8_t level = black ? 0 : 255;
            ASSERT_EQ(Pixel(shown, x, y), (std::vector<uint8_t>{level, level, level})) << x << "," << y;
        }
}

TEST(PAC, ScreenOrderAndColumnOrderGiveTheSamePicture)
{
    const std::vector<uint8_t> screen = TestScreen();
    std::vector<uint8_t> lines = Header("pM85");
    Pack(lines, screen);
    std::vector<uint8_t> columns = Header("pM86");
    Pack(columns, Columns(screen));

    for (const auto* file : {&lines, &columns}) {
        OpenedPicture picture;
        const OpenResult result = Open(*file, "picture.pac", picture);
        ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
        EXPECT_STREQ(picture.classCode, "PAC");
        EXPECT_EQ(picture.desc.resolutionType, 2);
        ExpectScreen(DescToRgb(picture.desc), screen);
    }
}

TEST(PAC, ColumnOrderFillsEachColumnTopToBottom)
{
    // 400 bytes 0xFF: column 0 (the first 8 pixels of every line) black; the
    // runs of the default byte behind them pass byte 32000 and are cut there.
    std::vector<uint8_t> file = Header("pM86");
    file.insert(file.end(), {kSpecial, 0xFF, 0xFF, kSpecial, 0xFF, 143});
    for (int k = 0; k < 200; ++k)
        file.insert(file.end(), {kRun, 0xFF});
    OpenedPicture picture;
    ASSERT_EQ(Open(file, "column.pac", picture).status, OpenStatus::Ok);
    std::vector<uint8_t> screen(32000, 0);
    for (uint32_t y = 0; y < 400; ++y)
        screen[y * 80] = 0xFF;
    ExpectScreen(DescToRgb(picture.desc), screen);
}

TEST(PAC, RunMarkerRepeatsTheDefaultByteAndEarlyEndLeavesWhite)
{
    // Run marker 0x00 with 0xFF twice: 512 bytes of the default byte 0xFF; a
    // literal; 121 one-byte runs; then a special run whose count is missing.
    std::vector<uint8_t> file = Header("pM85", 0x00, 0xFF, 0x01);
    file.insert(file.end(), {0x00, 0xFF, 0x00, 0xFF, 0x3C});
    for (int k = 0; k < 121; ++k)
        file.insert(file.end(), {0x00, 0x00});
    file.insert(file.end(), {0x01, 0xFF});
    ASSERT_EQ(file.size(), 256u);
    OpenedPicture picture;
    ASSERT_EQ(Open(file, "runs.pac", picture).status, OpenStatus::Ok);
    std::vector<uint8_t> screen(32000, 0);
    std::fill(screen.begin(), screen.begin() + 512 + 1 + 121, 0xFF);
    screen[512] = 0x3C;
    ExpectScreen(DescToRgb(picture.desc), screen);
}

struct ScoreCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t score;
};

std::vector<uint8_t> Padded(std::vector<uint8_t> v, size_t size = 256)
{
    v.resize(size, 0x11);
    return v;
}

class PACScore : public testing::TestWithParam<ScoreCase> {};

TEST_P(PACScore, FollowsTheSignatureAndMarkers)
{
    EXPECT_EQ(Score(GetImgClassInfoPAC, GetParam().bytes, ".dat"), GetParam().score);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PACScore,
    testing::Values(ScoreCase{"LinesAnyExtension", Padded(Header("pM85")), 1000},
                    ScoreCase{"Columns", Padded(Header("pM86")), 1000},
                    ScoreCase{"RunEqualsDefault", Padded(Header("pM85", 1, 1, 2)), 0},
                    ScoreCase{"RunEqualsSpecial", Padded(Header("pM85", 1, 2, 1)), 0},
                    ScoreCase{"DefaultEqualsSpecial", Padded(Header("pM86", 1, 2, 2)), 0},
                    ScoreCase{"OtherSignature", Padded(Header("pM87")), 0},
                    ScoreCase{"Shorter", Padded(Header("pM85"), 255), 0}),
    [](const auto& info) { return info.param.name; });

TEST(PAC, DetectionWantsTheWholeFile)
{
    EXPECT_EQ(Score(GetImgClassInfoPAC, Padded(Header("pM85")), ".pac", 257), 0);
}

TEST(PAC, ReadChecksTheLoadedData)
{
    EXPECT_EQ(ReadError(GetImgClassInfoPAC, Padded(Header("pM85", 3, 3, 4)), "a.pac"),
              "Not a valid PAC file");
    EXPECT_EQ(ReadError(GetImgClassInfoPAC, Padded(Header("pM85"), 255), "a.pac"),
              "File too small for type PAC");
    EXPECT_EQ(ReadError(GetImgClassInfoPAC, Padded(Header("pM85"), 40961), "a.pac"),
              "File too large for type PAC");
    EXPECT_EQ(ReadError(GetImgClassInfoPAC, Padded(Header("pM85"), 40960), "a.pac"), "");
}

}  // namespace
