// The sample files beside the format descriptions (../shared/formats/samples
// beside the repository): each FILE there has its expected first frame in
// FILE.000.png. The checks skip when the folder is absent.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "support/TestSupport.h"

namespace expectedframes {

// The sample folder of one class code; empty when absent.
inline std::filesystem::path SampleDir(const std::string& code)
{
    const std::filesystem::path dir = std::filesystem::path(QUORREL_SOURCE_DIR) / ".." / "shared" / "formats" /
                                      "samples" / code;
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

// The picture files of a sample folder (everything but the expected frames and their notes).
inline std::vector<std::filesystem::path> SampleFiles(const std::string& code)
{
    std::vector<std::filesystem::path> files;
    const std::filesystem::path dir = SampleDir(code);
    if (dir.empty())
        return files;
    for (const std::string& name : testsupport::DirectoryNames(dir))
        if (name.find(".png") == std::string::npos && name.find(".txt") == std::string::npos)
            files.push_back(dir / name);
    return files;
}

// Opens every sample of `code` as the viewer does and compares it with its
// expected first frame, pixel for pixel.
inline void ExpectSamplesDecodeExactly(const std::string& code)
{
    const std::vector<std::filesystem::path> files = SampleFiles(code);
    if (files.empty())
        GTEST_SKIP() << "no samples for " << code;
    testsupport::InitClassesOnce();
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        OpenedPicture picture;
        const OpenResult result = LoadPicture(file, picture);
        ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
        ASSERT_NE(picture.classCode, nullptr);
        EXPECT_EQ(std::string(picture.classCode), code);
        std::string error;
        const auto expected = testsupport::ReadPngRgb(file.string() + ".000.png", &error);
        ASSERT_TRUE(expected) << error;
        const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
        ASSERT_EQ(shown.width, expected->width);
        ASSERT_EQ(shown.height, expected->height);
        const long first = testsupport::FirstDifference(shown, *expected);
        EXPECT_EQ(first, -1) << "first different pixel at x " << first % long(std::max(1u, shown.width)) << ", y "
                             << first / long(std::max(1u, shown.width));
    }
}

}  // namespace expectedframes
