// Writing a file whole or not at all: the temporary beside the target, the
// rules for an existing target, failed writes, long names and the removal of
// temporaries by a signal handler.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/AtomicFile.h"
#include "support/TestSupport.h"

namespace {

using namespace testsupport;
using Strings = std::vector<std::string>;

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 13 + i / 251);
    return v;
}

// Writes `bytes` in pieces of growing size, small ones that the file gathers
// and large ones that go through at once.
bool WriteInPieces(AtomicFile& file, const std::vector<uint8_t>& bytes)
{
    size_t at = 0;
    for (size_t piece = 1; at < bytes.size(); piece = piece * 3 + 1) {
        const size_t n = std::min(piece, bytes.size() - at);
        if (!file.Write(bytes.data() + at, n))
            return false;
        at += n;
    }
    return true;
}

TEST(AtomicFile, WritesTheBytesAndLeavesOnlyTheTarget)
{
    TempDir dir;
    const std::vector<uint8_t> bytes = Pattern(300000);
    AtomicFile file;
    ASSERT_TRUE(file.Create(dir / "out.bin"));
    ASSERT_TRUE(WriteInPieces(file, bytes));
    // Nothing is visible under the target's name before the commit.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
    ASSERT_TRUE(file.Commit(false)) << file.error();
    EXPECT_EQ(ReadFile(dir / "out.bin"), bytes);
    EXPECT_EQ(DirectoryNames(dir.path()), Strings{"out.bin"});
}

TEST(AtomicFile, ReplacesAnExistingTargetOnlyWhenAllowed)
{
    TempDir dir;
    const std::vector<uint8_t> old = {'o', 'l', 'd'}, fresh = Pattern(1000);
    WriteFile(dir / "out.bin", old);
    {
        AtomicFile file;
        ASSERT_TRUE(file.Create(dir / "out.bin"));
        ASSERT_TRUE(file.Write(fresh.data(), fresh.size()));
        EXPECT_FALSE(file.Commit(false));
        EXPECT_EQ(file.error(), EEXIST);
        EXPECT_EQ(file.failedStep(), AtomicFile::Step::Place);
    }
    EXPECT_EQ(ReadFile(dir / "out.bin"), old);
    EXPECT_EQ(DirectoryNames(dir.path()), Strings{"out.bin"});

    AtomicFile file;
    ASSERT_TRUE(file.Create(dir / "out.bin"));
    ASSERT_TRUE(file.Write(fresh.data(), fresh.size()));
    EXPECT_TRUE(file.Commit(true));
    EXPECT_EQ(ReadFile(dir / "out.bin"), fresh);
    EXPECT_EQ(DirectoryNames(dir.path()), Strings{"out.bin"});
}

TEST(AtomicFile, AFileThatIsNotCommittedDisappears)
{
    TempDir dir;
    {
        AtomicFile file;
        ASSERT_TRUE(file.Create(dir / "out.bin"));
        ASSERT_TRUE(file.Write("abc", 3));
        EXPECT_EQ(DirectoryNames(dir.path()).size(), 1u) << "the temporary lies beside the target";
    }
    EXPECT_TRUE(DirectoryNames(dir.path()).empty());
}

TEST(AtomicFile, CreateFailsWithTheSystemsReason)
{
    TempDir dir;
    AtomicFile file;
    EXPECT_FALSE(file.Create(dir / "missing" / "out.bin"));
    EXPECT_EQ(file.error(), ENOENT);
    EXPECT_EQ(file.failedStep(), AtomicFile::Step::Create);
    EXPECT_FALSE(file.Create(dir / std::string(256, 'n')));
    EXPECT_EQ(file.error(), ENAMETOOLONG);
}

// The write fails at the file-size limit; the existing target stays, the
// temporary goes, and the reason is the system's.
TEST(AtomicFile, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheTarget)
{
    TempDir dir;
    const std::vector<uint8_t> old(100, 'o'), big = Pattern(200000);
    WriteFile(dir / "out.bin", old);
    AtomicFile file;
    ASSERT_TRUE(file.Create(dir / "out.bin"));
    bool committed;
    {
        FileSizeLimit limit(50000);
        committed = WriteInPieces(file, big) && file.Commit(true);
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(file.error(), EFBIG);
    EXPECT_EQ(file.failedStep(), AtomicFile::Step::Write);
    file.Discard();
    EXPECT_EQ(ReadFile(dir / "out.bin"), old);
    EXPECT_EQ(DirectoryNames(dir.path()), Strings{"out.bin"});
}

TEST(AtomicFile, TargetsWithNamesUpToTheLimitWork)
{
    TempDir dir;
    for (size_t length : {231u, 232u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'x') + ".png";
        AtomicFile file;
        ASSERT_TRUE(file.Create(dir / name)) << length << ": " << file.error();
        for (const std::string& entry : DirectoryNames(dir.path()))
            EXPECT_LE(entry.size(), 255u);
        ASSERT_TRUE(file.Write("x", 1));
        ASSERT_TRUE(file.Commit(true)) << length << ": " << file.error();
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << length;
        std::filesystem::remove(dir / name);
    }
}

TEST(AtomicFile, TemporaryNamesAreHiddenAndCutAtACharacterBoundary)
{
    EXPECT_EQ(AtomicFileTemporaryName("pic.png", 0), ".pic.png.aaaaaa");
    const std::string name = AtomicFileTemporaryName("pic.png", 12345);
    EXPECT_EQ(name.substr(0, 9), ".pic.png.");
    EXPECT_EQ(name.size(), 15u);
    EXPECT_NE(name, AtomicFileTemporaryName("pic.png", 54321));

    // 120 two-byte characters: the cut must not split one.
    std::string wide;
    for (int i = 0; i < 120; ++i)
        wide += "\xC3\xA9";
    wide += ".png";
    const std::string cut = AtomicFileTemporaryName(wide, 7);
    EXPECT_LE(cut.size(), 255u);
    const std::string kept = cut.substr(1, cut.size() - 8);
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(wide.compare(0, kept.size(), kept), 0);
}

// What a signal handler's sweep leaves: no temporary, and no new one after it.
int SweepInChild(const std::filesystem::path& dir)
{
    AtomicFile a;
    AtomicFile b;
    if (!a.Create(dir / "a.bin") || !b.Create(dir / "b.bin") || DirectoryNames(dir).size() != 2)
        return 2;
    RemoveAtomicFileTemporaries();
    if (!DirectoryNames(dir).empty())
        return 3;
    AtomicFile c;
    if (c.Create(dir / "c.bin") || a.Commit(true) || !DirectoryNames(dir).empty())
        return 4;
    return 0;
}

// The sweep is for a process on its way out, so it runs in a child.
TEST(AtomicFileDeathTest, TheSignalHandlersSweepRemovesOpenTemporaries)
{
    TempDir dir;
    EXPECT_EXIT(std::_Exit(SweepInChild(dir.path())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
