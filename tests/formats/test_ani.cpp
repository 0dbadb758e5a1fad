// NEOchrome animations: the worked vectors (one frame, two frames with
// padding, a frame size too small for the region), the malformed headers,
// frame stepping through ShowFrame, and the sample files with every frame
// and delay.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "formats/ExpectedFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using classfixture::Rgb;

// A 22-byte big-endian header, then the picture. The words at offsets 4, 6, 8, 14 and 16 are row
// bytes 8, height 1, frame size 18, frame count 1 and speed 3. The frame size is stored with 10
// added, so 18 leaves the 8 bytes that follow. Those are four interleaved plane words for 16
// pixels: FFFF in planes 0 and 3 gives every pixel index 1 + 8 = 9.
const Bytes kOneFrame = {0xBA, 0xBE, 0xEB, 0xEA, 0x00, 0x08, 0x00, 0x01, 0x00, 0x12, 0x00,
                         0x0F, 0x00, 0x09, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,
                         0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};

// Frame size 0x14 gives 20 - 10 = 10 bytes per frame, of which the region uses 8. The padding EE
// EE and 12 34 is deliberately not zero: stepping by 8 instead of 10 would start frame 1 at EE EE
// and give colours 4 and 5 instead of 2.
const Bytes kTwoFrames = {0xBA, 0xBE, 0xEB, 0xEA, 0x00, 0x08, 0x00, 0x01, 0x00, 0x14, 0x00, 0x0F, 0x00, 0x09,
                          0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                          0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEE, 0xEE,  //
                          0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34};

// Takes its bytes by value, so the shared vectors stay unchanged. It overwrites in place and never
// grows the copy, so at plus the patch length must stay within the size.
Bytes With(Bytes bytes, size_t at, std::initializer_list<uint8_t> patch)
{
    for (uint8_t b : patch)
        bytes[at++] = b;
    return bytes;
}

// Spreads a 4-bit level over a byte: 17 * 9 = 153 = 0x99 and 17 * 15 = 255. Levels above 15 would
// wrap.
Rgb Grey(uint8_t level) { return {uint8_t(17 * level), uint8_t(17 * level), uint8_t(17 * level)}; }

TEST(ANI, OneFrameOfColourNine)
{
    OpenedPicture picture;
    const OpenResult result = classfixture::Open(kOneFrame, "a.ani", picture);
    // Stops the test here on failure, because the lines below dereference picture.image.
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "ANI");
    EXPECT_EQ(picture.image->FrameCount(), 1u);
    // Speed 3 at 20 ms per VBL.
    EXPECT_EQ(picture.image->FrameDelayMs(0), 60u);
    EXPECT_EQ(picture.image->LoopCount(), 0u);
    classfixture::ExpectPicture(testsupport::DescToRgb(picture.desc), 16, 1,
                                [](uint32_t, uint32_t) { return Rgb{0x99, 0x99, 0x99}; });
}

TEST(ANI, TwoFramesSkipTheirPaddingAndStepBothWays)
{
    OpenedPicture picture;
    const OpenResult result = classfixture::Open(kTwoFrames, "a.ani", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    Img& image = *picture.image;
    ASSERT_EQ(image.FrameCount(), 2u);
    // Speed 0 is shown for one VBL.
    EXPECT_EQ(image.FrameDelayMs(0), 20u);
    EXPECT_EQ(image.FrameDelayMs(1), 20u);
    // The first plane word is 0x8000, and its top bit is the leftmost pixel, so only x = 0 has
    // index 1.
    const auto frame0 = [](uint32_t x, uint32_t) { return x == 0 ? Grey(1) : Grey(0); };
    classfixture::ExpectPicture(testsupport::DescToRgb(picture.desc), 16, 1, frame0);
    ASSERT_TRUE(image.ShowFrame(&picture.desc, 1).ok()) << image.errorText;
    classfixture::ExpectPicture(testsupport::DescToRgb(picture.desc), 16, 1,
                                [](uint32_t, uint32_t) { return Grey(2); });
    ASSERT_TRUE(image.ShowFrame(&picture.desc, 0).ok()) << image.errorText;
    classfixture::ExpectPicture(testsupport::DescToRgb(picture.desc), 16, 1, frame0);
    // A frame beyond the last fails and leaves the shown frame alone.
    EXPECT_FALSE(image.ShowFrame(&picture.desc, 2).ok());
    classfixture::ExpectPicture(testsupport::DescToRgb(picture.desc), 16, 1, frame0);
}

TEST(ANI, TrailingBytesAreTolerated)
{
    Bytes longer = kTwoFrames;
    // The 100 extra bytes would hold ten more frames of 10 bytes, yet the count must still come
    // from the header.
    longer.insert(longer.end(), 100, 0x55);
    OpenedPicture picture;
    const OpenResult result = classfixture::Open(longer, "a.ani", picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_EQ(picture.image->FrameCount(), 2u);
}

TEST(ANI, RecognisedByItsSignatureUnderAnyName)
{
    // The signature together with the matching extension gives 1000; under a foreign extension any
    // positive score will do.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoANI, kTwoFrames, ".ani"), 1000);
    EXPECT_GT(classfixture::Score(GetImgClassInfoANI, kTwoFrames, ".dat"), 0);
    // A Windows cursor shares the extension, not the signature.
    Bytes riff = kTwoFrames;
    riff[0] = 'R', riff[1] = 'I', riff[2] = 'F', riff[3] = 'F';
    EXPECT_EQ(classfixture::Score(GetImgClassInfoANI, riff, ".ani"), 0);
}

struct MalformedCase {
    const char* name;
    // Held by value, since each case is a patched temporary.
    Bytes bytes;
};

class ANIMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(ANIMalformed, IsRefused)
{
    const Bytes& bytes = GetParam().bytes;
    // A zero score alone is not enough: reading the bytes with the class must fail too, with
    // exactly this text.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoANI, bytes, ".ani"), 0);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoANI, bytes, "a.ani"), "Not a valid ANI file");
}

// Each case damages one property of a valid file, so a failure points at a single check. Truncated
// leaves 40 bytes where 22 + 2 * 10 = 42 are needed, and FrameSmallerThanRegion needs 2 * 8 = 16
// bytes but has 8. The names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Sheet, ANIMalformed,
    testing::Values(
        MalformedCase{"WrongMagic", With(kTwoFrames, 3, {0xEB})},
        MalformedCase{"ZeroRowBytes", With(kTwoFrames, 4, {0x00, 0x00})},
        MalformedCase{"RowBytesNotMultipleOfEight", With(kTwoFrames, 4, {0x00, 0x06})},
        MalformedCase{"ZeroHeight", With(kTwoFrames, 6, {0x00, 0x00})},
        MalformedCase{"ZeroFrames", With(kTwoFrames, 14, {0x00, 0x00})},
        // The frame size field is below its bias of 10.
        MalformedCase{"FrameSizeBelowBias", With(kTwoFrames, 8, {0x00, 0x09})},
        // TV3: two rows of 8 bytes in frames of 8 bytes.
        MalformedCase{"FrameSmallerThanRegion", With(kOneFrame, 6, {0x00, 0x02})},
        // The last two padding bytes missing.
        MalformedCase{"Truncated", Bytes(kTwoFrames.begin(), kTwoFrames.end() - 2)},
        // 65535 frames claimed in a file of two.
        MalformedCase{"FrameCountBeyondFile", With(kTwoFrames, 14, {0xFF, 0xFF})}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// The delays of FILE.frames.txt, "frame K: WxH delay=Dms" per line.
std::vector<uint32_t> ExpectedDelays(const std::filesystem::path& file)
{
    std::vector<uint32_t> delays;
    // A listing that can't be opened yields no lines and so an empty result, which the caller's
    // frame count comparison then reports.
    std::ifstream in(file.string() + ".frames.txt");
    for (std::string line; std::getline(in, line);) {
        // The 6 added below is the length of "delay=". The number ends at the first non-digit, so
        // "delay=60ms" gives 60.
        const size_t at = line.find("delay=");
        if (at != std::string::npos)
            delays.push_back(uint32_t(std::stoul(line.substr(at + 6))));
    }
    return delays;
}

TEST(ANI, SamplesDecodeToEveryExpectedFrame)
{
    expectedframes::ExpectSamplesDecodeExactly("ANI");
    const std::vector<std::filesystem::path> files = expectedframes::SampleFiles("ANI");
    if (files.empty())
        GTEST_SKIP() << "no samples";
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        OpenedPicture picture;
        ASSERT_EQ(LoadPicture(file, picture).status, OpenStatus::Ok);
        const std::vector<uint32_t> delays = ExpectedDelays(file);
        Img& image = *picture.image;
        // Must hold before the loop, which indexes delays by frame number.
        ASSERT_EQ(image.FrameCount(), delays.size());
        // Backwards, so that every frame is reached by a jump as well.
        for (uint32_t k = image.FrameCount(); k-- > 0;) {
            SCOPED_TRACE(k);
            EXPECT_EQ(image.FrameDelayMs(k), delays[k]);
            ASSERT_TRUE(image.ShowFrame(&picture.desc, k).ok()) << image.errorText;
            // Large enough for any 32-bit frame number: a dot, ten digits, ".png" and the
            // terminator make 16.
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%03u.png", unsigned(k));
            std::string error;
            const auto expected = testsupport::ReadPngRgb(file.string() + suffix, &error);
            ASSERT_TRUE(expected) << error;
            // -1 means that no pixel differs.
            EXPECT_EQ(testsupport::FirstDifference(testsupport::DescToRgb(picture.desc), *expected), -1);
        }
    }
}

}  // namespace
