// Packed pictures of the corpus opened the way the viewer opens them: the
// PowerPacker files packed from corpus pictures show those pictures, and the
// StoneCracker file with a trailing pad word gets past the depack.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DepackHarness.h"
#include "app/OpenFlow.h"
#include "core/ImgClasses.h"
#include "support/TestSupport.h"

namespace {

std::vector<testsupport::ManifestRow> PackedPictureRows()
{
    std::vector<testsupport::ManifestRow> rows;
    for (auto& row : testsupport::ReadManifest())
        if (row.kind == "packed" && row.path.rfind("packed/pp20pack/", 0) == 0)
            rows.push_back(row);
    if (rows.empty())
        rows.push_back({});  // one case that skips when the corpus is absent
    return rows;
}

// "pictures/PI1/x.pi1" -> "PI1".
std::string ClassCode(const std::string& picturePath)
{
    const size_t a = picturePath.find('/');
    const size_t b = picturePath.find('/', a + 1);
    return a == std::string::npos || b == std::string::npos ? "" : picturePath.substr(a + 1, b - a - 1);
}

bool ClassPresent(const std::string& code)
{
    testsupport::InitClassesOnce();
    const ImgClassTable& table = GetImgClassTable();
    const std::string name = "Img" + code;
    return std::any_of(table.entries, table.entries + table.count,
                       [&](const ImgClassInfo& e) { return e.className && name == e.className; });
}

class PackedPicture : public testing::TestWithParam<testsupport::ManifestRow> {};

TEST_P(PackedPicture, ShowsTheOriginalPicture)
{
    const auto& row = GetParam();
    if (row.path.empty())
        GTEST_SKIP() << "corpus not present";
    const std::string code = ClassCode(row.expected);
    if (!ClassPresent(code))
        GTEST_SKIP() << "class " << code << " not in this build";
    const auto dir = testsupport::CorpusDir();
    std::string error;
    const auto expected = testsupport::ReadPngRgb(dir / (row.expected + ".png"), &error);
    ASSERT_TRUE(expected) << error;

    OpenedPicture picture;
    const OpenResult result = LoadPicture(dir / row.path, picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_EQ(std::string(picture.classCode), code);
    EXPECT_GE(picture.paletteState.packer, 6);
    EXPECT_LE(picture.paletteState.packer, 10);
    EXPECT_EQ(picture.unpackedSize, testsupport::ReadFile(dir / row.expected).size());
    const auto shown = testsupport::DescToRgb(picture.desc);
    EXPECT_EQ(testsupport::FirstDifference(shown, *expected), -1);
}

INSTANTIATE_TEST_SUITE_P(Manifest, PackedPicture, testing::ValuesIn(PackedPictureRows()), [](const auto& info) {
    std::string name = info.param.path.empty() ? "absent" : info.param.path.substr(info.param.path.rfind('/') + 1);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// StoneCracker 4.10 wrote this file 2 bytes (a pad word) longer than its
// packed-size field + 18. The packed data ends where the field says, so the
// file unpacks to the original, and so does the file without the pad word.
TEST(PackedCorpusQuirks, StoneCrackerPadWordIsIgnored)
{
    const auto dir = testsupport::CorpusDir();
    if (dir.empty())
        GTEST_SKIP() << "corpus not present";
    const auto file = testsupport::ReadFile(dir / "packed/test_C1.pack410_0");
    const auto original = testsupport::ReadFile(dir / "packed/originals/test_C1.raw");

    for (const auto& bytes : {file, std::vector<uint8_t>(file.begin(), file.end() - 2)}) {
        const auto unpacked = harness::LoadThroughFile(bytes);
        ASSERT_TRUE(unpacked.ok) << unpacked.error;
        EXPECT_EQ(unpacked.packerNumber, 12);
        EXPECT_TRUE(unpacked.data == original);
    }
    // The open flow gets past the depack: the text inside is no picture.
    OpenedPicture picture;
    const OpenResult opened = LoadPicture(dir / "packed/test_C1.pack410_0", picture);
    EXPECT_EQ(opened.status, OpenStatus::UnknownFormat);
    EXPECT_NE(opened.error, "Invalid packed size in compressed file");
}

}  // namespace
