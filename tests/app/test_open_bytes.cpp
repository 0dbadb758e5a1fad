// Opening a picture from bytes in memory: what a disk image, an archive, a
// browser or a host program hands over must decode exactly as the same bytes
// in a file of that name.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/OpenFlow.h"
#include "support/TestSupport.h"

namespace {

using testsupport::DescToRgb;
using testsupport::FirstDifference;

ImgBytes Bytes(std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); }

TEST(OpenPictureBytes, EveryCorpusPictureDecodesAsFromItsFile)
{
    int compared = 0;
    testsupport::ForEachOpenedCorpusPicture([&](const testsupport::ManifestRow& row, OpenedPicture& fromFile) {
        const auto path = testsupport::CorpusDir() / row.path;
        OpenedPicture fromBytes;
        // Another folder than the file's: nothing may be read through the name.
        const auto name = std::filesystem::path("no-such-folder") / path.filename();
        const OpenResult r = OpenPictureBytes(name, Bytes(testsupport::ReadFile(path)), fromBytes);
        ASSERT_EQ(r.status, OpenStatus::Ok) << row.path << ": " << r.error;
        EXPECT_STREQ(fromBytes.classCode, fromFile.classCode) << row.path;
        EXPECT_EQ(fromBytes.paletteState.packer, fromFile.paletteState.packer) << row.path;
        EXPECT_EQ(fromBytes.unpackedSize, fromFile.unpackedSize) << row.path;
        EXPECT_EQ(fromBytes.desc.fileSize, fromFile.desc.fileSize) << row.path;
        EXPECT_EQ(FirstDifference(DescToRgb(fromBytes.desc), DescToRgb(fromFile.desc)), -1) << row.path;
        ++compared;
    });
    if (compared == 0)
        GTEST_SKIP() << "no corpus";
}

TEST(OpenPictureBytes, EmptyAndUnknownBytesAreAnUnknownFormat)
{
    testsupport::InitClassesOnce();
    for (ImgBytes bytes : {ImgBytes{}, Bytes({}), Bytes(std::vector<uint8_t>(5, 7)), Bytes(std::vector<uint8_t>(40000, 0xA5))}) {
        OpenedPicture picture;
        const OpenResult r = OpenPictureBytes("x.zzz", bytes, picture);
        EXPECT_EQ(r.status, OpenStatus::UnknownFormat) << (bytes ? bytes->size() : 0);
        EXPECT_FALSE(picture.image && picture.desc.indexedPixels);
    }
}

TEST(OpenPictureBytes, TheNameChoosesAmongEqualContentsAsAFileNameDoes)
{
    testsupport::InitClassesOnce();
    // A bare 32,000-byte screen reads as a raw picture under .doo only.
    std::vector<uint8_t> screen(32000, 0x55);
    OpenedPicture raw;
    EXPECT_EQ(OpenPictureBytes("A/B/SCREEN.DOO", Bytes(screen), raw).status, OpenStatus::Ok);
    EXPECT_EQ(raw.desc.fileName, std::filesystem::path("A/B/SCREEN.DOO"));
    const auto dir = testsupport::TempDir();
    testsupport::WriteFile(dir / "SCREEN.DOO", screen);
    OpenedPicture file;
    std::filesystem::path full;
    ASSERT_EQ(OpenPictureFile(dir / "SCREEN.DOO", full, file).status, OpenStatus::Ok);
    EXPECT_STREQ(raw.classCode, file.classCode);
    EXPECT_EQ(FirstDifference(DescToRgb(raw.desc), DescToRgb(file.desc)), -1);
}

TEST(OpenPictureBytes, TheBytesStayOwnedByThePicture)
{
    testsupport::InitClassesOnce();
    std::vector<uint8_t> screen(32000, 0x33);
    OpenedPicture picture;
    {
        ImgBytes bytes = Bytes(screen);
        ASSERT_EQ(OpenPictureBytes("S.DOO", bytes, picture).status, OpenStatus::Ok);
    }
    // A reader that reads again later (the raw resolution command) still has them.
    ASSERT_TRUE(picture.desc.memory);
    EXPECT_EQ(picture.desc.memory->size(), screen.size());
}

}  // namespace
