// Every packed file of the corpus, opened the way the viewer opens it
// (Img::LoadHead): rows without a quirk must unpack to exactly their original.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DepackHarness.h"
#include "depack/Depack.h"
#include "support/TestSupport.h"

namespace {

std::vector<testsupport::ManifestRow> PackedRows()
{
    std::vector<testsupport::ManifestRow> rows;
    for (auto& row : testsupport::ReadManifest())
        if (row.kind == "packed")
            rows.push_back(row);
    if (rows.empty())
        rows.push_back({});  // one case that skips when the corpus is absent
    return rows;
}

// Opened as the viewer opens it, through Img::LoadHead.
harness::FileResult Load(const std::filesystem::path& path)
{
    return harness::LoadThroughFile(testsupport::ReadFile(path));
}

// The packer numbers a signature may give.
bool SignatureMatches(const std::string& signature, uint8_t packer)
{
    if (signature == "Ice!")
        return packer == 2;
    if (signature == "ICE!")
        return packer == 3;
    if (signature == "PP20")
        return packer >= 6 && packer <= 10;
    if (signature == "S404")
        return packer == 12;
    if (signature == "TPWM")
        return packer == 13;
    return false;
}

class PackedCorpus : public testing::TestWithParam<testsupport::ManifestRow> {};

TEST_P(PackedCorpus, UnpacksToTheOriginal)
{
    const auto& row = GetParam();
    if (row.path.empty())
        GTEST_SKIP() << "corpus not present";
    // Quirk rows are named cases of their packer's suites.
    if (row.quirk())
        GTEST_SKIP() << "quirk row, checked by a named case";
    const auto dir = testsupport::CorpusDir();
    const harness::FileResult l = Load(dir / row.path);
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_TRUE(SignatureMatches(row.format, l.packerNumber)) << row.format << " gave " << PackerNames[l.packerNumber];
    const std::vector<uint8_t> original = testsupport::ReadFile(dir / row.expected);
    ASSERT_EQ(l.data.size(), original.size());
    EXPECT_TRUE(l.data == original);
}

INSTANTIATE_TEST_SUITE_P(Manifest, PackedCorpus, testing::ValuesIn(PackedRows()), [](const auto& info) {
    std::string name = info.param.path.empty() ? "absent" : info.param.path;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// What a user sees for the Pack-Ice quirk rows when opening them.
TEST(PackedCorpusQuirks, Ice22FileFailsUnderItsSignature)
{
    const auto dir = testsupport::CorpusDir();
    if (dir.empty())
        GTEST_SKIP() << "corpus not present";
    const harness::FileResult l = Load(dir / "packed/test_C1.ice_22");
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.error, "Invalid Pack Ice 2.10 compression");
}

TEST(PackedCorpusQuirks, PictureModeFilesOpenWithRegroupedPlanes)
{
    const auto dir = testsupport::CorpusDir();
    if (dir.empty())
        GTEST_SKIP() << "corpus not present";
    const std::vector<uint8_t> original = testsupport::ReadFile(dir / "packed/originals/test_neo.raw");
    for (const char* name : {"packed/test_neo.ice_211p", "packed/test_neo.ice_234p"}) {
        const harness::FileResult l = Load(dir / name);
        ASSERT_TRUE(l.ok) << name << ": " << l.error;
        ASSERT_EQ(l.data.size(), original.size()) << name;
        EXPECT_TRUE(std::equal(l.data.begin(), l.data.begin() + 128, original.begin())) << name;
        EXPECT_FALSE(l.data == original) << name;
    }
}

}  // namespace
