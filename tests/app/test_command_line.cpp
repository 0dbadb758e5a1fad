/*
 * Runs ParseCommandLine over a table of command lines and compares the words it returns. Blanks
 * and tabs separate words, and a word that starts with a quote keeps its blanks but loses its
 * quotes.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

struct Case {
    const char* line;
    std::vector<std::string> words;
};
class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, SplitsIntoWords) { EXPECT_EQ(ParseCommandLine(GetParam().line), GetParam().words); }

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    testing::Values(Case{"quorrel", {"quorrel"}}, Case{"", {}}, Case{"   ", {}},
                    Case{"\"C:\\Program Files\\quorrel.exe\" \"D:\\my pics\\a b.pi1\"",
                         {"C:\\Program Files\\quorrel.exe", "D:\\my pics\\a b.pi1"}},
                    Case{"quorrel  \t pic.pi1", {"quorrel", "pic.pi1"}},
                    Case{"quorrel pic.pi1 ", {"quorrel", "pic.pi1"}},
                    // A quote inside a begun word stays; the closing quote ends the word.
                    Case{"a\"b c\"d", {"a\"b c"}},
                    Case{"a\"b c\"d e", {"a\"b c", "e"}}));

TEST(CommandLine, KeepsAtMost512Words)
{
    std::string line;
    for (int i = 0; i < 600; ++i)
        line += "w" + std::to_string(i) + " ";
    const auto words = ParseCommandLine(line);
    // Of the 600 words w0 to w599 the first 512 stay in order, so the last one kept is w511 and
    // the rest are dropped.
    ASSERT_EQ(words.size(), 512u);
    EXPECT_EQ(words[1], "w1");
    EXPECT_EQ(words.back(), "w511");
}

}  // namespace
