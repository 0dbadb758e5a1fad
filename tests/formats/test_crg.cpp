// Calamus raster graphics: the worked files, runs that cross lines, a stated
// length beyond the file, the claim and the refused headers.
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

const Rgb kBlack = {0, 0, 0};
const Rgb kWhite = {255, 255, 255};

// Lays out a 42-byte header and the packed data after it. The tests patch fixed offsets: the two
// constant words at 10 and 12, width at 20, height at 24, the storage type at 32 and the stated
// data length at 38, numbers high byte first. The stated length is separate from the real one so
// that a test can make them disagree.
Bytes Crg(uint32_t width, uint32_t height, const Bytes& packed, uint32_t statedLength)
{
    Bytes b;
    testsupport::AppendText(b, "CALAMUSCRG");
    AppendU16(b, 1000);
    AppendU16(b, 2);
    AppendU32(b, uint32_t(42 + packed.size() - 24));
    AppendU16(b, 0x80);
    AppendU32(b, width);
    AppendU32(b, height);
    AppendU32(b, 0);
    b.push_back(1);
    b.push_back(0);
    AppendU32(b, 0xFFFFFFFF);
    AppendU32(b, statedLength);
    b.insert(b.end(), packed.begin(), packed.end());
    return b;
}
Bytes Crg(uint32_t width, uint32_t height, const Bytes& packed) { return Crg(width, height, packed, uint32_t(packed.size())); }

// On a read error this records the failure and returns an empty picture, so the description is not
// used and the caller's size check fails as well.
testsupport::RgbImage Shown(const Bytes& file)
{
    auto result = classfixture::ReadPicture(GetImgClassInfoCRG, file, "scan.crg");
    EXPECT_EQ(result->error, "");
    return result->error.empty() ? testsupport::DescToRgb(result->desc) : testsupport::RgbImage{};
}

TEST(CrgWorkedVectors, RunsAndLiterals)
{
    // A control byte above 127 repeats the next byte control - 127 times: 0x81 gives two bytes,
    // one full line of 16 pixels. Set bits are black.
    const Bytes tv1 = Crg(16, 2, {0x81, 0xFF, 0x81, 0x00});
    ASSERT_EQ(tv1.size(), 46u);
    classfixture::ExpectPicture(Shown(tv1), 16, 2, [](uint32_t, uint32_t y) { return y == 0 ? kBlack : kWhite; });

    // A control byte below 128 copies control + 1 bytes: 0x01 takes 0xC0 and 0x40. Their bits
    // 11000000 01 blacken pixels 0, 1 and 9; the last six bits are padding beyond the 10 pixels.
    const Bytes tv2 = Crg(10, 1, {0x01, 0xC0, 0x40});
    ASSERT_EQ(tv2.size(), 45u);
    classfixture::ExpectPicture(Shown(tv2), 10, 1,
                                [](uint32_t x, uint32_t) { return x < 2 || x == 9 ? kBlack : kWhite; });

    // Two of the four bytes are unpacked when the data end, and a part-filled picture is refused.
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoCRG, Crg(16, 2, {0x81, 0xFF}), "scan.crg"),
              "Not a valid CRG file");
}

TEST(CrgRuns, RunsCrossLinesAndControl128RepeatsOnce)
{
    // 12 pixels are 2 bytes a line: a run of 3 black bytes covers line 0 and
    // half of line 1; 0x80 repeats its byte once.
    const Bytes file = Crg(12, 3, {0x82, 0xFF, 0x80, 0x0F, 0x01, 0xAA, 0x55});
    classfixture::ExpectPicture(Shown(file), 12, 3, [](uint32_t x, uint32_t y) {
        if (y == 0 || (y == 1 && x < 8))
            return kBlack;
        if (y == 1)
            return kWhite;  // 0x0F: the four pixels shown are its clear high bits
        const uint8_t byte = x < 8 ? 0xAA : 0x55;
        return (byte >> (7 - x % 8)) & 1 ? kBlack : kWhite;
    });
}

TEST(CrgRuns, AStatedLengthBeyondTheFileUsesWhatIsThere)
{
    // The header states 5000 bytes but 4 follow, and those 4 already fill the picture.
    classfixture::ExpectPicture(Shown(Crg(16, 2, {0x81, 0xFF, 0x81, 0x00}, 5000)), 16, 2,
                                [](uint32_t, uint32_t y) { return y == 0 ? kBlack : kWhite; });
    // A shorter stated length hides the second line's run.
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoCRG, Crg(16, 2, {0x81, 0xFF, 0x81, 0x00}, 2), "scan.crg"),
              "Not a valid CRG file");
}

TEST(CrgRecord, SignatureAndClaim)
{
    const Bytes file = Crg(16, 2, {0x81, 0xFF, 0x81, 0x00});
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCRG, file, ".crg"), 1000);
    // The signature alone decides: another extension keeps the full score, while one changed
    // letter gives 0 even with .crg.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCRG, file, ".dat"), 1000);
    Bytes other = file;
    other[0] = 'K';
    EXPECT_EQ(classfixture::Score(GetImgClassInfoCRG, other, ".crg"), 0);

    const ImgClassInfo info = classfixture::Info(GetImgClassInfoCRG);
    ImgClaim claim;
    // Both sizes exceed 16 bits. A line takes 12500 bytes, so the picture needs 875,000,000, and
    // the packed data give 2.
    const Bytes huge = Crg(100000, 70000, {0x81, 0xFF});
    ASSERT_EQ(info.claim(huge.data(), uint32_t(huge.size()), &claim), 1);
    EXPECT_EQ(claim.width, 100000u);
    EXPECT_EQ(claim.height, 70000u);
    EXPECT_EQ(claim.bytesPerPixel, 1u);
    // The huge picture's few bytes cannot fill it: refused without allocating it.
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoCRG, huge, "scan.crg"), "Not a valid CRG file");

    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(file, "scan.crg", picture).status, OpenStatus::Ok);
    EXPECT_STREQ(picture.classCode, "CRG");
}

TEST(CrgFailures, UnknownHeaderValuesAreRefused)
{
    const Bytes good = Crg(16, 2, {0x81, 0xFF, 0x81, 0x00});
    // Each call changes one byte in a fresh copy of the good file, so every case has a single
    // fault. Width 16 and height 2 fit in their lowest bytes, at 23 and 27, so clearing that byte
    // makes them 0.
    const auto patched = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"first unknown word", patched(11, 0xE9)},
        {"second unknown word", patched(13, 3)},
        {"storage type", patched(32, 2)},
        {"width 0", patched(23, 0)},
        {"height 0", patched(27, 0)},
        {"header cut", Bytes(good.begin(), good.begin() + 41)},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_NE(classfixture::ReadError(GetImgClassInfoCRG, bytes, "scan.crg"), "") << what;
    // Only the first three cases are held to the exact text; the others just need some error. They
    // are picked by position, so a new case belongs after them.
    for (const auto& [what, bytes] : std::vector<std::pair<const char*, Bytes>>(cases.begin(), cases.begin() + 3))
        EXPECT_EQ(classfixture::ReadError(GetImgClassInfoCRG, bytes, "scan.crg"), "Not a valid CRG file") << what;
}

}  // namespace
