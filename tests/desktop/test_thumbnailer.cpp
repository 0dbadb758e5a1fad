// The thumbnailer's output rules, on the built program: its input is never
// written, an output that is no regular file is refused, texts carry the
// system's reason, and a signal leaves no temporary behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "containers/ContainerFixtures.h"
#include "support/DiskImageWriter.h"
#include "support/AniWriter.h"
#include "support/TestSupport.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

struct Outcome {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string err;
};

// Runs the thumbnailer in `dir` with its standard error in a file; `during`
// runs while it does. A run that lasts over two minutes is killed.
Outcome Thumbnail(const fs::path& dir, std::vector<std::string> args, const std::function<void(pid_t)>& during = {})
{
    const fs::path errPath = dir.parent_path() / (dir.filename().string() + ".stderr");
    args.insert(args.begin(), QUORREL_THUMBNAILER);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    Outcome outcome;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return outcome;
    if (during)
        during(pid);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    outcome.err = text.str();
    fs::remove(errPath);
    return outcome;
}

// A one-plane GEM raster picture of `width` x `height` pixels in stripes:
// each group of lines is one bit string line replicated 255 times.
std::vector<uint8_t> StripedImg(uint16_t width, uint16_t height)
{
    std::vector<uint8_t> f;
    for (uint16_t w : std::initializer_list<uint16_t>{1, 8, 1, 1, 85, 85, width, height})
        AppendU16(f, w);
    const uint32_t lineBytes = (width + 7u) / 8u;
    for (uint32_t y = 0; y < height; y += 255) {
        f.insert(f.end(), {0, 0, 0xFF, 0xFF});
        for (uint32_t at = 0; at < lineBytes; at += 255) {
            const uint32_t n = std::min(255u, lineBytes - at);
            f.push_back(0x80);
            f.push_back(uint8_t(n));
            for (uint32_t i = 0; i < n; ++i)
                f.push_back(uint8_t((at + i) * 37 + y));
        }
    }
    return f;
}

class ThumbnailerTest : public testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "in.img", picture); }
    TempDir dir;
    const std::vector<uint8_t> picture = StripedImg(64, 48);
};

TEST_F(ThumbnailerTest, WritesAThumbnailAndOnlyIt)
{
    const Outcome r = Thumbnail(dir.path(), {"-s", "32", "in.img", "out.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadPngRgb(dir / "out.png"));
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"in.img", "out.png"}));
}

// A disk image gets the thumbnail of its first picture in natural order
// (folders first, files that are no pictures passed over); one without a
// picture says so.
TEST_F(ThumbnailerTest, ADiskImageGetsTheThumbnailOfItsFirstPicture)
{
    FatImageWriter disk;
    disk.AddFile("AAA.TXT", {'h', 'i'});
    disk.AddFile("B.IMG", StripedImg(40, 30));
    disk.AddFile("PICS/IN.IMG", picture);
    WriteFile(dir / "DISK.MSA", MsaFile(9, 2, 0, 79, MsaTracks(disk.image(), 9)));
    Outcome r = Thumbnail(dir.path(), {"-s", "32", "DISK.MSA", "disk.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Thumbnail(dir.path(), {"-s", "32", "in.img", "plain.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::optional<RgbImage> inner = ReadPngRgb(dir / "disk.png"), plain = ReadPngRgb(dir / "plain.png");
    ASSERT_TRUE(inner && plain);
    EXPECT_EQ(FirstDifference(*inner, *plain), -1);

    FatImageWriter text;
    text.AddFile("README.TXT", {'h', 'i'});
    WriteFile(dir / "TEXT.ST", text.image());
    r = Thumbnail(dir.path(), {"TEXT.ST", "text.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "TEXT.ST: No picture found in TEXT.ST\n");
}

// An archive too (libarchive linked into the static program, loaded elsewhere).
TEST_F(ThumbnailerTest, AnArchiveGetsTheThumbnailOfItsFirstPicture)
{
    WriteFile(dir / "PICS.ZIP", WriteArchive("zip", false, {{"B.IMG", StripedImg(40, 30)}, {"PICS/IN.IMG", picture}}));
    WriteFile(dir / "PICS.TGZ", WriteArchive("ustar", true, {{"B.IMG", StripedImg(40, 30)}, {"PICS/IN.IMG", picture}}));
    Outcome r = Thumbnail(dir.path(), {"-s", "32", "in.img", "plain.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::optional<RgbImage> plain = ReadPngRgb(dir / "plain.png");
    ASSERT_TRUE(plain);
    for (const char* name : {"PICS.ZIP", "PICS.TGZ"}) {
        SCOPED_TRACE(name);
        r = Thumbnail(dir.path(), {"-s", "32", name, "archive.png"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::optional<RgbImage> inner = ReadPngRgb(dir / "archive.png");
        ASSERT_TRUE(inner);
        EXPECT_EQ(FirstDifference(*inner, *plain), -1);
    }
}

TEST_F(ThumbnailerTest, AnAnimationShowsItsFirstFrame)
{
    // 32 x 8 frames; below the black top line frame k has colour k + 1.
    WriteFile(dir / "walk.ani", MakeNeoAnimation(3, 5));
    const Outcome r = Thumbnail(dir.path(), {"-s", "64", "walk.ani", "walk.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    const auto png = ReadPngRgb(dir / "walk.png", &error);
    ASSERT_TRUE(png) << error;
    ASSERT_EQ(png->width, 64u);
    ASSERT_EQ(png->height, 16u);
    EXPECT_EQ(RgbAt(*png, 10, 0), 0u);
    EXPECT_EQ(RgbAt(*png, 10, 10), 0x111111u);
}

// The input named as the output, directly or through a link, stays as it is.
TEST_F(ThumbnailerTest, NeverWritesItsInput)
{
    fs::create_symlink("in.img", dir / "link.png");
    for (const char* output : {"in.img", "./in.img", "link.png"}) {
        const Outcome r = Thumbnail(dir.path(), {"in.img", output});
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_EQ(r.err, std::string(output) + ": It is the input file itself\n");
        EXPECT_EQ(ReadFile(dir / "in.img"), picture) << output;
    }
}

// A FIFO is refused at once (nothing opens it, so nothing blocks) and stays a FIFO.
TEST_F(ThumbnailerTest, RefusesOutputsThatAreNoRegularFiles)
{
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0644), 0);
    fs::create_directory(dir / "folder.png");
    struct Case {
        const char* output;
        const char* text;
    };
    for (const Case& c : {Case{"pipe.png", "It is not a regular file"}, Case{"folder.png", "It is a folder"},
                          Case{"/dev/null", "It is not a regular file"}}) {
        const Outcome r = Thumbnail(dir.path(), {"in.img", c.output});
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_EQ(r.err, std::string(c.output) + ": " + c.text + "\n");
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.png"));
    EXPECT_TRUE(fs::is_empty(dir / "folder.png"));
}

TEST_F(ThumbnailerTest, TextsGiveTheSystemsReason)
{
    Outcome r = Thumbnail(dir.path(), {"in.img", "missing/out.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing/out.png: Could not create file: No such file or directory\n");
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        r = Thumbnail(dir.path(), {"in.img", "locked/out.png"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "locked/out.png: Could not create file: Permission denied\n");
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
    r = Thumbnail(dir.path(), {"absent.img", "out.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("absent.img: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"in.img", "locked"}));
}

class ThumbnailerSignalTest : public ThumbnailerTest, public testing::WithParamInterface<int> {};

// A signal while the (large) thumbnail is being written removes the
// temporary, and the program ends as the signal says.
TEST_P(ThumbnailerSignalTest, LeavesNoTemporary)
{
    WriteFile(dir / "big.img", StripedImg(8000, 6000));
    bool sawTemporary = false;
    const Outcome r = Thumbnail(dir.path(), {"-s", "4096", "big.img", "big.png"}, [&](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        auto running = [pid] {
            siginfo_t info{};
            return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
        };
        while (!sawTemporary && running() && std::chrono::steady_clock::now() < deadline) {
            for (const std::string& name : DirectoryNames(dir.path()))
                sawTemporary = sawTemporary || name.starts_with(".big.png.");
            if (!sawTemporary)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, GetParam());
    });
    ASSERT_TRUE(sawTemporary) << "the thumbnail was written before the signal could come: " << r.err;
    EXPECT_EQ(r.status, 128 + GetParam()) << r.err;
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"big.img", "in.img"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, ThumbnailerSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             return info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Interrupt" : "Hangup";
                         });

}  // namespace
