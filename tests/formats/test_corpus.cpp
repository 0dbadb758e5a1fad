// Every corpus picture of a class this build has, opened the way the viewer
// opens it and compared pixel for pixel with its expected picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "formats/ClassProviders.h"
#include "support/TestSupport.h"

namespace testsupport {
// Failure messages name the row by its file.
inline void PrintTo(const ManifestRow& row, std::ostream* os) { *os << (row.path.empty() ? "(no corpus)" : row.path); }
}  // namespace testsupport

namespace {

using testsupport::ManifestRow;

// The class codes of the build: a new class's corpus rows join the suite by
// themselves.
#define QUORREL_IMG_CLASS_CODE(code) #code,
const std::vector<std::string> kCodes = {QUORREL_IMG_CLASSES(QUORREL_IMG_CLASS_CODE)};
#undef QUORREL_IMG_CLASS_CODE

std::vector<ManifestRow> Rows()
{
    std::vector<ManifestRow> rows;
    for (const ManifestRow& row : testsupport::ReadManifest())
        if (row.kind == "picture" && std::find(kCodes.begin(), kCodes.end(), row.format) != kCodes.end())
            rows.push_back(row);
    if (rows.empty())
        rows.push_back({});  // no corpus: one case that skips
    return rows;
}

std::string RowName(const testing::TestParamInfo<ManifestRow>& info)
{
    if (info.param.path.empty())
        return "NoCorpus";
    std::string name = info.param.path;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Rows whose files are outside what the format allows: they must fail with this text.
struct ExpectedFailure {
    const char* path;
    const char* error;
};
const ExpectedFailure kExpectedFailures[] = {
    {"public/IFF/ham5.iff", "Read failed: Cannot deal with IFF-HAM containing 5 planes"},
};

class PictureCorpus : public testing::TestWithParam<ManifestRow> {};

TEST_P(PictureCorpus, OpensAsItsClassAndMatchesTheExpectedPicture)
{
    const ManifestRow& row = GetParam();
    if (row.path.empty() || testsupport::CorpusDir().empty())
        GTEST_SKIP() << "no corpus";
    testsupport::InitClassesOnce();
    const auto dir = testsupport::CorpusDir();
    if (row.quirk())
        // The PC1 quirk files pack the whole screen as one stream; the
        // continuous decoding must still give their pictures exactly.
        RecordProperty("quirk", row.notes);

    OpenedPicture picture;
    const OpenResult result = LoadPicture(dir / row.path, picture);
    for (const ExpectedFailure& failure : kExpectedFailures)
        if (row.path == failure.path) {
            EXPECT_EQ(result.status, OpenStatus::Failed);
            EXPECT_EQ(result.error, failure.error);
            return;
        }
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    ASSERT_NE(picture.classCode, nullptr);
    EXPECT_EQ(std::string(picture.classCode), row.format);
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    ASSERT_GT(shown.width * shown.height, 0u);
    if (row.expected == "-" || row.expected.empty()) {
        // Recognised and decoded at its size is all that is known.
        if (row.width != "-" && !row.width.empty()) {
            EXPECT_EQ(std::to_string(shown.width), row.width);
            EXPECT_EQ(std::to_string(shown.height), row.height);
        }
        return;
    }

    std::string error;
    const auto expected = testsupport::ReadPngRgb(dir / row.expected, &error);
    ASSERT_TRUE(expected) << error;
    EXPECT_EQ(shown.width, expected->width);
    EXPECT_EQ(shown.height, expected->height);
    EXPECT_EQ(std::to_string(shown.width), row.width);
    EXPECT_EQ(std::to_string(shown.height), row.height);
    const long first = testsupport::FirstDifference(shown, *expected);
    EXPECT_EQ(first, -1) << "first different pixel at x " << first % long(std::max(1u, shown.width)) << ", y "
                         << first / long(std::max(1u, shown.width));
}

INSTANTIATE_TEST_SUITE_P(Manifest, PictureCorpus, testing::ValuesIn(Rows()), RowName);

}  // namespace
