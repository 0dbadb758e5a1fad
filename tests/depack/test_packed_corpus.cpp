// Every packed file of the corpus, opened the way the viewer opens it
// (Img::LoadHead), must unpack to exactly its original: also the quirk rows
// (Pack-Ice 2.2 under "Ice!", Pack-Ice picture mode, a StoneCracker file with
// a pad word behind its packed data).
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

// What the viewer's Save unpacked files and quorrel-convert --unpack are
// handed: the restored bytes, under the name the signature gives.
std::vector<std::pair<std::string, std::vector<uint8_t>>> g_handed;
void RecordHandedBytes(const char* name, const uint8_t* data, uint32_t size)
{
    g_handed.emplace_back(name, std::vector<uint8_t>(data, data + size));
}

TEST(PackedCorpusQuirks, HookGetsTheRestoredBytes)
{
    const auto dir = testsupport::CorpusDir();
    if (dir.empty())
        GTEST_SKIP() << "corpus not present";
    const struct {
        const char* file;
        const char* original;
        const char* name;
    } kRows[] = {
        {"packed/test_C1.ice_22", "packed/originals/test_C1.raw", "Pack Ice 2.10"},
        {"packed/test_neo.ice_211p", "packed/originals/test_neo.raw", "Pack Ice 2.10"},
        {"packed/test_neo.ice_234p", "packed/originals/test_neo.raw", "Pack Ice 2.40"},
        {"packed/test_C1.pack410_0", "packed/originals/test_C1.raw", "StoneCracker 4.04"},
    };
    for (const auto& row : kRows) {
        g_handed.clear();
        UnpackedDataCallback = RecordHandedBytes;
        const harness::FileResult l = Load(dir / row.file);
        UnpackedDataCallback = nullptr;
        ASSERT_TRUE(l.ok) << row.file << ": " << l.error;
        ASSERT_EQ(g_handed.size(), 1u) << row.file;
        EXPECT_EQ(g_handed[0].first, row.name);
        EXPECT_TRUE(g_handed[0].second == testsupport::ReadFile(dir / row.original)) << row.file;
    }
}

}  // namespace
