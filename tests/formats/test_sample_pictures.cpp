// The sample files beside the repository (../shared/formats/samples/CODE/)
// opened as the viewer opens them: each must be taken by its own class and
// show its expected first frame (FILE.000.png) exactly. Skips without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The still-picture classes whose samples this suite checks.
const std::vector<std::string> kCodes = {"PNT", "CRG", "KID", "MPP"};

// The path is climbed from QUORREL_SOURCE_DIR, so the samples are found whatever the working
// directory of the test program is.
fs::path SamplesDir() { return fs::path(QUORREL_SOURCE_DIR) / ".." / "shared" / "formats" / "samples"; }

struct Sample {
    std::string code;
    fs::path file;
};

// GoogleTest asks for this list before any case runs, so a class without a directory is passed
// over through the error code instead of an exception.
std::vector<Sample> Samples()
{
    std::vector<Sample> samples;
    std::error_code ec;
    for (const std::string& code : kCodes) {
        const fs::path dir = SamplesDir() / code;
        if (!fs::is_directory(dir, ec))
            continue;
        std::vector<fs::path> files;
        // The expected pictures and the notes lie in the same directory and must not become cases.
        // FILE.000.png has the extension .png, so it drops out here. The comparison is case
        // sensitive.
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
            if (e.path().extension() != ".png" && e.path().extension() != ".txt")
                files.push_back(e.path());
        // Directory order is unspecified; sorting keeps the cases in the same order on each
        // machine.
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files)
            samples.push_back({code, f});
    }
    // GoogleTest reports a parameterized suite with no values as a failure, so an empty list must
    // not be returned. The default Sample has an empty path, which the test takes as its sign to
    // skip.
    if (samples.empty())
        samples.push_back({});  // no samples: one case that skips
    return samples;
}

// Case names may hold only letters, digits and underscores, and must differ from each other. "PNT"
// with "a-b.pnt" gives PNT_a_b_pnt; two files whose names differ in punctuation alone would clash.
std::string SampleName(const testing::TestParamInfo<Sample>& info)
{
    if (info.param.file.empty())
        return "NoSamples";
    std::string name = info.param.code + "_" + info.param.file.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Failure messages name the case by its file.
void PrintTo(const Sample& sample, std::ostream* os) { *os << (sample.file.empty() ? "(no samples)" : sample.file.string()); }

class SamplePictures : public testing::TestWithParam<Sample> {};

TEST_P(SamplePictures, OpenAsTheirClassAndShowTheExpectedFrame)
{
    const Sample& sample = GetParam();
    if (sample.file.empty())
        GTEST_SKIP() << "no samples";
    // The classes must be registered before LoadPicture can choose among them.
    testsupport::InitClassesOnce();
    OpenedPicture picture;
    const OpenResult result = LoadPicture(sample.file, picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    ASSERT_NE(picture.classCode, nullptr);
    EXPECT_EQ(std::string(picture.classCode), sample.code);

    std::string error;
    // The suffix is added to the whole file name, extension included: X.PNT is compared with
    // X.PNT.000.png.
    const auto expected = testsupport::ReadPngRgb(sample.file.string() + ".000.png", &error);
    ASSERT_TRUE(expected) << error;
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    ASSERT_EQ(shown.width, expected->width);
    ASSERT_EQ(shown.height, expected->height);
    // The result is a pixel index in row order, or -1 for equal pictures. With a width of 320,
    // index 965 is x 5, y 3. The sizes are asserted first so that one index means the same place
    // in both pictures.
    const long first = testsupport::FirstDifference(shown, *expected);
    EXPECT_EQ(first, -1) << "first different pixel at x " << first % long(shown.width) << ", y "
                         << first / long(shown.width);
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePictures, testing::ValuesIn(Samples()), SampleName);

}  // namespace
