/*
 * Checks the order in which a folder's files are listed and how the viewer steps from one picture
 * to the next. NaturalCompare gives the order, FolderFiles lists a folder in it, and NextInFolder
 * walks such a list in either direction, asking a callback whether a file can be shown. The walk
 * tests use made-up paths and record the callback's calls, so they check which files were tried as
 * well as the answer.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/FolderBrowse.h"
#include "support/TestSupport.h"

namespace {

struct OrderCase {
    const char* first;
    const char* second;  // sorts after first
};
class NaturalOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(NaturalOrder, SortsAsAFileManagerShowsNames)
{
    const OrderCase c = GetParam();
    // Both directions are checked, since a sort needs the two answers to agree.
    EXPECT_LT(NaturalCompare(c.first, c.second), 0) << c.first << " / " << c.second;
    EXPECT_GT(NaturalCompare(c.second, c.first), 0) << c.second << " / " << c.first;
    EXPECT_EQ(NaturalCompare(c.first, c.first), 0);
}

// Runs of digits compare as numbers, so x2y9z comes before x2y10 because 9 is below 10. The
// twenty-digit names exceed 64 bits and would go wrong if the digits were converted to an integer.
INSTANTIATE_TEST_SUITE_P(
    Names, NaturalOrder,
    testing::Values(OrderCase{"pic9.pi1", "pic10.pi1"}, OrderCase{"pic2.pi1", "Pic3.pi1"},
                    OrderCase{"apple.neo", "Banana.neo"}, OrderCase{"a.pi1", "a1.pi1"},
                    OrderCase{"x2y9z", "x2y10"}, OrderCase{"x2y9", "x2y10"},
                    OrderCase{"disk1/7", "disk1/12"}, OrderCase{"007.pi1", "8.pi1"},
                    OrderCase{"99999999999999999999.pi1", "100000000000000000000.pi1"},
                    // Equal but for case or leading zeros: still a fixed order.
                    OrderCase{"PIC.PI1", "pic.pi1"}, OrderCase{"pic7.pi1", "pic07.pi1"},
                    OrderCase{"", "a"}));

std::vector<std::filesystem::path> Names(std::initializer_list<const char*> names)
{
    std::vector<std::filesystem::path> v;
    for (const char* n : names)
        v.emplace_back(std::filesystem::path("/pics") / n);
    return v;
}

TEST(NextInFolder, SkipsWhatCannotBeShownAndGoesRoundAtTheEnds)
{
    const auto files = Names({"a.pi1", "b.txt", "c.pi1", "d.pi1", "e.txt"});
    std::vector<std::string> asked;
    auto showable = [&](const std::filesystem::path& p) {
        asked.push_back(p.filename().string());
        return p.extension() == ".pi1";
    };
    auto next = [&](const char* current, int step) {
        // Cleared on each call, so the list holds the files tried by the last step alone.
        asked.clear();
        const auto r = NextInFolder(files, std::filesystem::path("/pics") / current, step, showable);
        return r ? r->filename().string() : std::string("-");
    };
    EXPECT_EQ(next("a.pi1", 1), "c.pi1");
    // The walk stops at the first file accepted: b.txt is refused, c.pi1 taken, and d.pi1 is not
    // asked about.
    EXPECT_EQ(asked, (std::vector<std::string>{"b.txt", "c.pi1"}));
    EXPECT_EQ(next("d.pi1", 1), "a.pi1");  // past the end, from the start
    EXPECT_EQ(next("a.pi1", -1), "d.pi1");
    EXPECT_EQ(next("c.pi1", -1), "a.pi1");
    // A file that is gone: the neighbours of its place.
    EXPECT_EQ(next("b2.pi1", 1), "c.pi1");
    EXPECT_EQ(next("b2.pi1", -1), "a.pi1");
    EXPECT_EQ(next("zz.pi1", 1), "a.pi1");
}

TEST(NextInFolder, NothingWhenNoOtherFileCanBeShown)
{
    const auto files = Names({"a.txt", "only.pi1", "z.txt"});
    int asked = 0;
    auto showable = [&](const std::filesystem::path& p) {
        ++asked;
        return p.extension() == ".pi1";
    };
    EXPECT_FALSE(NextInFolder(files, "/pics/only.pi1", 1, showable));
    EXPECT_EQ(asked, 2);  // every other file once, never the shown one
    EXPECT_FALSE(NextInFolder(files, "/pics/only.pi1", -1, showable));
    EXPECT_FALSE(NextInFolder({}, "/pics/only.pi1", 1, showable));
}

TEST(FolderFiles, RegularFilesInNaturalOrder)
{
    testsupport::TempDir dir;
    for (const char* n : {"pic10.pi1", "Pic2.pi1", "pic1.pi1", "notes.txt"})
        testsupport::WriteFile(dir / n, {1, 2, 3});
    // A folder with a picture's name must not be listed, so pic3.pi1 is missing from the expected
    // names.
    std::filesystem::create_directory(dir / "pic3.pi1");
    std::vector<std::string> names;
    for (const auto& p : FolderFiles(dir.path()))
        names.push_back(p.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "pic1.pi1", "Pic2.pi1", "pic10.pi1"}));
    EXPECT_TRUE(FolderFiles(dir / "missing").empty());
}

}  // namespace
