/*
 * Checks how the documentation text is located, read and presented. The path tests derive the text
 * file's name from the program's path, and the reading test takes the first candidate that can be
 * read. The header test fixes the order, colours and text of the runs shown above the
 * documentation.
 */
#include <gtest/gtest.h>

#include "app/Documentation.h"
#include "app/ViewerText.h"
#include "support/TestSupport.h"

namespace {

TEST(DocumentationFile, NameFollowsTheProgram)
{
    EXPECT_EQ(DocFilePath("/usr/bin/quorrel"), "/usr/bin/quorrel.txt");
    EXPECT_EQ(DocFilePath("C:/Quorrel/Quorrel.exe"), "C:/Quorrel/Quorrel.txt");
    // The dot in the folder q.v2 is no extension: only the last path component counts, so .txt is
    // appended here and replaces .exe above.
    EXPECT_EQ(DocFilePath("/opt/q.v2/quorrel"), "/opt/q.v2/quorrel.txt");
    const auto candidates = DocFileCandidates("/usr/local/bin/quorrel");
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], "/usr/local/bin/quorrel.txt");
    EXPECT_EQ(candidates[1], "/usr/local/share/doc/quorrel/quorrel.txt");
}

TEST(DocumentationFile, ReadsTheFirstReadableCandidateUpTo64KiB)
{
    testsupport::TempDir dir;
    // 70000 bytes is more than the 65536 kept, so the cut shows in the size.
    std::vector<uint8_t> big(70000, 'x');
    big[0] = 'A';
    testsupport::WriteFile(dir / "second.txt", big);
    const std::string text = ReadDocumentationFile({dir / "missing.txt", dir / "second.txt"});
    EXPECT_EQ(text.size(), 65536u);
    EXPECT_EQ(text[0], 'A');
    EXPECT_TRUE(ReadDocumentationFile({dir / "missing.txt"}).empty());
    std::filesystem::path found;
    ReadDocumentationFile({dir / "missing.txt", dir / "second.txt"}, &found);
    EXPECT_EQ(found, dir / "second.txt");
}

TEST(DocumentationWindow, TitleNamesTheFileShown)
{
    EXPECT_EQ(DocWindowTitle("/usr/share/doc/quorrel/quorrel.txt"), "Quorrel Documentation - quorrel.txt");
    EXPECT_EQ(DocWindowTitle({}), "Quorrel Documentation");
}

TEST(DocumentationHeader, RunsAndColours)
{
    const auto runs = DocumentationHeaderRuns();
    ASSERT_EQ(runs.size(), 13u);
    EXPECT_EQ(runs[0].colour, 0xFF8000u);
    EXPECT_EQ(runs[0].text, "Quorrel");
    // rfind with position 0 finds a match at the start or nowhere, so 0 means "begins with".
    EXPECT_EQ(runs[1].text.rfind("\r\n" + VersionLine() + "\r\n", 0), 0u);
    EXPECT_EQ(runs[3].colour, 0x00FFFFu);
    EXPECT_EQ(runs[3].text, "Quorrel.txt ");
    EXPECT_EQ(runs[5].text, "/\\/\\/\\/\\ ");
    EXPECT_EQ(runs[6].text.back(), '"');
    EXPECT_EQ(runs[10].text, "\". ;)");
    EXPECT_EQ(runs[12].colour, 0xFFFFFFu);
    EXPECT_EQ(runs[12].text.size(), 4u + 96u);
}

}  // namespace
