// The pictures that headers claim before anything is read: every class whose
// header states a size tells it, so that the memory gate and the pixel limit
// see it before decoding; other data claim nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "core/ImgClasses.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::AppendU16;
using testsupport::AppendU32;

// A type 4 "raw" header: width, height and depth, the palette, and a
// Pack-Ice block header stating the unpacked pixel bytes.
Bytes PackedRaw(uint16_t width, uint16_t height, uint16_t bits)
{
    Bytes f;
    for (uint16_t w : {width, height, bits})
        AppendU16(f, w);
    f.resize(f.size() + (bits == 16 ? 0 : 4u << bits), 0);
    const uint32_t packed = 64;
    f.insert(f.end(), {'I', 'c', 'e', '!'});
    AppendU32(f, packed);
    AppendU32(f, uint32_t(uint64_t(bits) * width * height / 8));
    f.resize(f.size() + packed - 12, 0x55);
    return f;
}

Bytes TextRaw(uint32_t width, uint32_t height)
{
    const std::string head = std::to_string(width) + " " + std::to_string(height) + "\n";
    Bytes f(head.begin(), head.end());
    f.resize(f.size() + size_t(3) * width * height, 0x40);
    return f;
}

Bytes SpxHeader(uint8_t screens)
{
    Bytes f = {'S', 'P', 'X', 2, 0, 0, screens, 0, 0, 0, 'a', 0, 'b', 0};
    f.resize(64, 0);
    return f;
}

struct ClaimCase {
    const char* name;
    ImgClassProvider provider;
    Bytes head;
    int claims;
    ImgClaim expected;
};

class HeaderClaim : public testing::TestWithParam<ClaimCase> {};

TEST_P(HeaderClaim, TellsThePictureBeforeReading)
{
    const ClaimCase& c = GetParam();
    const ImgClassInfo info = classfixture::Info(c.provider);
    ASSERT_NE(info.claim, nullptr);
    ImgClaim claim;
    EXPECT_EQ(info.claim(c.head.data(), uint32_t(c.head.size()), &claim), c.claims);
    EXPECT_EQ(claim.width, c.expected.width);
    EXPECT_EQ(claim.height, c.expected.height);
    EXPECT_EQ(claim.bytesPerPixel, c.expected.bytesPerPixel);
}

Bytes DeepGem()
{
    Bytes f = testsupport::SolidGemImg(640, 400);
    f[5] = 24;  // 24 planes: answered with a text, no picture
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, HeaderClaim,
    testing::Values(ClaimCase{"GemLargest", GetImgClassInfoIMG, testsupport::SolidGemImg(65535, 65535), 1,
                              {65535, 65535, 1}},
                    ClaimCase{"GemBlankPage", GetImgClassInfoIMG, testsupport::SolidGemImg(16000, 16000), 1,
                              {16000, 16000, 1}},
                    ClaimCase{"GemDeep", GetImgClassInfoIMG, DeepGem(), 0, {}},
                    ClaimCase{"GemNoHeader", GetImgClassInfoIMG, Bytes(64, 0x11), 0, {}},
                    ClaimCase{"RawPackedPlanes", GetImgClassInfoRAW, PackedRaw(16000, 16000, 4), 1, {16000, 16000, 1}},
                    ClaimCase{"RawPackedHighColour", GetImgClassInfoRAW, PackedRaw(16000, 8000, 16), 1,
                              {16000, 8000, 3}},
                    ClaimCase{"RawText", GetImgClassInfoRAW, TextRaw(100, 50), 1, {100, 50, 3}},
                    ClaimCase{"RawBareScreen", GetImgClassInfoRAW, Bytes(32000, 0), 0, {}},
                    ClaimCase{"SpxManyScreens", GetImgClassInfoSPX, SpxHeader(255), 1, {320, 51000, 3}},
                    ClaimCase{"SpxOneScreen", GetImgClassInfoSPX, SpxHeader(1), 1, {320, 200, 3}},
                    ClaimCase{"SpxNoScreens", GetImgClassInfoSPX, SpxHeader(0), 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The memory estimate and the open flow's pixel limit (the viewer's display
// check) both see the claim before anything is decoded.
TEST(HeaderClaim, ReachesTheEstimateAndThePixelLimit)
{
    testsupport::InitClassesOnce();
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "page.img", testsupport::SolidGemImg(16000, 16000));
    ImgClaim claim;
    ASSERT_TRUE(ClaimLargestPicture(dir / "page.img", &claim));
    EXPECT_EQ(claim.bytes(), uint64_t(16000) * 16000);

    OpenedPicture picture;
    const OpenResult refused = LoadPicture(dir / "page.img", picture, uint64_t(16000) * 16000 - 1);
    EXPECT_NE(refused.status, OpenStatus::Ok);
    EXPECT_EQ(refused.error, "Could not create a display bitmap of 16000 x 16000 pixels");
    EXPECT_EQ(picture.desc.indexedPixels, nullptr);
}

}  // namespace
