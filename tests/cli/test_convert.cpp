// Runs the built quorrel-convert on fixture files and checks what it writes,
// prints and returns.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/AniWriter.h"
#include "support/ApngReader.h"
#include "support/GifReader.h"
#include "support/TestSupport.h"

// POSIX leaves this declaration to the program. RunProgram hands it to execve, so the converter
// runs with the environment of the test.
extern char** environ;

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// What one run left behind. The status is the exit code, or 128 plus the signal number for a
// program ended by a signal; it stays -1 when the fork failed or the run timed out.
struct RunResult {
    int status = -1;
    std::string out, err;
};

// Binary mode keeps every byte as written. A file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Extras for a single run; a default object leaves the file-size limit alone and runs nothing
// beside the program.
struct ChildOptions {
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE of the program
    // Runs in the test while the program runs, given its process id.
    std::function<void(pid_t)> whileRunning;
};

// Runs the program with `args` in the directory `cwd`. A program that has not
// ended after two minutes is killed, so that a hang fails the test.
RunResult RunProgram(const std::vector<std::string>& args, const fs::path& cwd, const ChildOptions& options = {})
{
    // The captured output lives in its own directory, so tests that list the working directory see
    // only what the converter put there.
    TempDir capture;
    const fs::path outPath = capture / "stdout", errPath = capture / "stderr";
    // These strings own the text that argv points into, so the list must be complete before the
    // pointers are taken. It is all built before the fork because allocating memory in the child
    // is not async-signal-safe.
    std::vector<std::string> words = {QUORREL_CONVERT};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    RunResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard input is /dev/null, so a read ends at once instead of waiting for a terminal. A
        // failed setup leaves with 126 and a failed exec with 127, apart from the 0, 1 and 2 that
        // the tests expect of the converter.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(cwd.c_str()) != 0)
            _exit(126);
        // Set just before the exec, which keeps resource limits. Only the soft limit changes. It
        // also holds for the captured stdout and stderr, so a limited run must print less than the
        // limit in each.
        if (options.fileSizeLimit != RLIM_INFINITY) {
            rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = options.fileSizeLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    if (pid < 0)
        return result;
    // Runs in the parent before the two-minute deadline is set, so its own time is not counted. It
    // must leave the child unreaped, as the waitpid below still needs the status.
    if (options.whileRunning)
        options.whileRunning(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid gives 0 while the program runs, its process id once it has ended and
    // -1 on an error. Only the 0 keeps the loop going.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Still running at the deadline. The second waitpid, without WNOHANG, collects the killed
    // child so that no zombie stays, and the status is left at -1.
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.err = "timed out\n";
        return result;
    }
    // An exit code of 2 is returned as 2, while an end by SIGTERM, signal 15, gives 143, as a
    // shell reports it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

// ST palette words without STE bits, all different, so the picture is read
// with 3-bit levels and keeps all 16 colours.
constexpr uint16_t kPalette[16] = {0x000, 0x700, 0x070, 0x007, 0x770, 0x077, 0x707, 0x777,
                                   0x333, 0x500, 0x050, 0x005, 0x550, 0x055, 0x505, 0x123};

// The fixture's colour index: every 16-pixel group has one colour, so each of
// its plane words is 0xFFFF or 0.
unsigned FixtureColour(uint32_t x, uint32_t y) { return (x / 16 + y / 13) % 16; }

// A DEGAS low-resolution file of the fixture pattern; `elite` appends the
// DEGAS Elite colour-animation block, whose first valid range is its second.
std::vector<uint8_t> MakePi1(bool elite = false)
{
    // The file is 2 bytes of resolution, 32 of palette and 200 lines of 160 bytes, 32,034 in all;
    // the Elite block adds 32 to make 32,066. Tests further down rely on both sizes.
    std::vector<uint8_t> file;
    AppendU16(file, 0);
    for (uint16_t w : kPalette)
        AppendU16(file, w);
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t group = 0; group < 20; ++group)
            for (unsigned plane = 0; plane < 4; ++plane)
                AppendU16(file, (FixtureColour(group * 16, y) >> plane) & 1 ? 0xFFFF : 0);
    if (elite) {
        // Range 0 is off (direction 1); range 1 cycles colours 2 to 5 upwards with delay 100.
        const uint16_t left[4] = {0, 2, 0, 0}, right[4] = {0, 5, 0, 0}, dir[4] = {1, 2, 1, 1},
                       delay[4] = {0, 100, 0, 0};
        // The block is stored by kind and not by range: four left ends, four right ends, four
        // directions, then four delays.
        for (const uint16_t* words : {left, right, dir, delay})
            for (int r = 0; r < 4; ++r)
                AppendU16(file, words[r]);
    }
    return file;
}

// What the fixture looks like: ST level L becomes round(255 * L / 7).
RgbImage ExpectedPi1()
{
    // Computed from the palette and the pattern without any code of the converter, so it serves as
    // an independent reference for the pixels.
    RgbImage image{320, 200, {}};
    auto level = [](unsigned l) { return uint8_t(std::lround(255.0 * l / 7.0)); };
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            // The word holds one level in each of its three low hex digits: 0x123 has red 1, green
            // 2 and blue 3, which become 36, 73 and 109.
            const uint16_t w = kPalette[FixtureColour(x, y)];
            image.rgb.push_back(level((w >> 8) & 7));
            image.rgb.push_back(level((w >> 4) & 7));
            image.rgb.push_back(level(w & 7));
        }
    return image;
}

// Splits at newlines and drops them. A final newline adds no empty entry, so an empty last string
// means that the program printed a blank line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        lines.push_back(line);
    return lines;
}

// Each test gets a fresh directory holding pic.pi1, and the program runs with it as working
// directory. Relative names in arguments and messages therefore refer to it, and full directory
// listings include pic.pi1.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(dir / "pic.pi1", MakePi1()); }
    RunResult Convert(const std::vector<std::string>& args) { return RunProgram(args, dir.path()); }
    TempDir dir;
};

TEST_F(ConvertTest, WritesThePictureAsPngBesideTheInput)
{
    const RunResult r = Convert({"pic.pi1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "pic.pi1 -> pic.png\n");
    std::string error;
    const auto png = ReadPngRgb(dir / "pic.png", &error);
    ASSERT_TRUE(png) << error;
    // FirstDifference gives -1 when the two images agree.
    EXPECT_EQ(FirstDifference(*png, ExpectedPi1()), -1);
}

// The plain run writes pic.png and the second run uses another name, so both files exist when
// their sizes are compared. Equal sizes are accepted.
TEST_F(ConvertTest, SmallestWritesTheSamePixelsInAFileNoLarger)
{
    ASSERT_EQ(Convert({"pic.pi1"}).status, 0);
    const RunResult r = Convert({"--smallest", "-o", "small.png", "pic.pi1"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string error;
    const auto png = ReadPngRgb(dir / "small.png", &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(FirstDifference(*png, ExpectedPi1()), -1);
    EXPECT_LE(std::filesystem::file_size(dir / "small.png"), std::filesystem::file_size(dir / "pic.png"));
}

// One file given eight jobs takes them as threads of its smallest mode; two
// files share them. Every way writes the same bytes.
TEST_F(ConvertTest, SmallestIsTheSameFileForAnyNumberOfJobs)
{
    WriteFile(dir / "two.pi1", MakePi1());
    // The single-job file is the reference for the runs with eight jobs.
    ASSERT_EQ(Convert({"--smallest", "-j", "1", "-o", "one.png", "pic.pi1"}).status, 0);
    const RunResult alone = Convert({"--smallest", "-j", "8", "-o", "eight.png", "pic.pi1"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    // The folder for -d must exist beforehand, since a missing one is a usage error.
    fs::create_directory(dir / "out");
    const RunResult both = Convert({"--smallest", "-j", "8", "-d", "out", "pic.pi1", "two.pi1"});
    ASSERT_EQ(both.status, 0) << both.err;
    const std::vector<uint8_t> one = ReadFile(dir / "one.png");
    // Rules out an empty reference, which the comparisons below could match with other empty
    // files.
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(ReadFile(dir / "eight.png"), one);
    EXPECT_EQ(ReadFile(dir / "out" / "pic.png"), one);
    EXPECT_EQ(ReadFile(dir / "out" / "two.png"), one);
}

// One way of naming the output. Every case converts the same picture, so a single expected image
// serves them all.
struct OutputCase {
    const char* name;
    std::vector<std::string> args;
    const char* output;  // relative to the working directory
};

// The parameter comes through WithParamInterface because ConvertTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class OutputNameTest : public ConvertTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputNameTest, PutsTheOutputWhereTheOptionsSay)
{
    // The folder is made for every case, as it serves both as the place of a nested input and as
    // the target of -d.
    fs::create_directory(dir / "sub");
    WriteFile(dir / "sub" / "deep.pi1", MakePi1());
    const RunResult r = Convert(GetParam().args);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto png = ReadPngRgb(dir / GetParam().output);
    ASSERT_TRUE(png) << GetParam().output;
    EXPECT_EQ(FirstDifference(*png, ExpectedPi1()), -1);
}

// Without options the output lies beside its input and not in the working directory, while a
// folder given with -d takes only the file's own name. A name given with -o is used as it stands:
// "plain" gets no extension.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputNameTest,
    ::testing::Values(OutputCase{"BesideInput", {"sub/deep.pi1"}, "sub/deep.png"},
                      OutputCase{"NamedOutput", {"-o", "named.png", "pic.pi1"}, "named.png"},
                      OutputCase{"NamedWithoutExtension", {"pic.pi1", "-o", "plain"}, "plain"},
                      OutputCase{"IntoDirectory", {"-d", "sub", "pic.pi1"}, "sub/pic.png"},
                      OutputCase{"IntoDirectoryFromElsewhere", {"--directory=.", "sub/deep.pi1"}, "deep.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConvertTest, KeepsAnExistingOutputUnlessForced)
{
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // Three bytes that are no PNG, so a kept file and a rewritten one cannot be confused.
    WriteFile(dir / "pic.png", old);
    RunResult r = Convert({"pic.pi1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pic.pi1: pic.png already exists (use -f to overwrite).\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir / "pic.png"), old);

    // The same command with -f now succeeds, so the existing file was the only obstacle.
    r = Convert({"-f", "pic.pi1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto png = ReadPngRgb(dir / "pic.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(FirstDifference(*png, ExpectedPi1()), -1);
}

TEST_F(ConvertTest, NeverReplacesTheInputItself)
{
    const std::vector<uint8_t> original = ReadFile(dir / "pic.pi1");
    // The output is spelled differently from the input, so comparing the two names as text would
    // not find the clash. Not even -f may override this refusal.
    const RunResult r = Convert({"-f", "-o", "./pic.pi1", "pic.pi1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pic.pi1: ./pic.pi1 is the input file itself.\n");
    EXPECT_EQ(ReadFile(dir / "pic.pi1"), original);
}

TEST_F(ConvertTest, LeavesNoFileBehindWhenTheOpenFails)
{
    WriteFile(dir / "junk.pi1", std::vector<uint8_t>(100, 0x55));
    const RunResult r = Convert({"junk.pi1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "junk.pi1: This file has an unknown format.\n");
    // The iterator also visits names that begin with a dot, so a leftover temporary file would be
    // caught, not just a junk.png.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path().filename() == "pic.pi1" || entry.path().filename() == "junk.pi1")
            << entry.path();
}

// A batch with a broken file among good ones: every good file is converted,
// the broken one is reported, results come in input order, and the exit
// status says that something failed.
TEST_F(ConvertTest, ReportsABatchInInputOrderAndGoesOnAfterAFailure)
{
    // Four jobs run at a time, so files may finish in another order than they were given; the
    // report must not show it.
    std::vector<std::string> args = {"-j", "4"};
    std::string expectedOut;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "good" + std::to_string(i) + ".pi1";
        // The broken file goes in front of good3.pi1. It adds nothing to expectedOut, because its
        // message belongs on stderr.
        if (i == 3) {
            WriteFile(dir / "broken.pi1", std::vector<uint8_t>(40000, 0x7F));
            args.push_back("broken.pi1");
        }
        WriteFile(dir / name, MakePi1());
        args.push_back(name);
        expectedOut += name + " -> good" + std::to_string(i) + ".png\n";
    }
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_EQ(r.err, "broken.pi1: This file has an unknown format.\n");
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(ReadPngRgb(dir / ("good" + std::to_string(i) + ".png"))) << i;
    EXPECT_FALSE(fs::exists(dir / "broken.png"));
}

TEST_F(ConvertTest, RefusesTwoInputsThatWouldWriteTheSameOutput)
{
    // The same DEGAS bytes under a foreign extension still read as DEGAS.
    WriteFile(dir / "pic.dat", MakePi1());
    // With -f an existing pic.png would be no reason to refuse, so the error must come from the
    // clash between the two inputs. The first input keeps the name and is converted.
    const RunResult r = Convert({"-f", "pic.pi1", "pic.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "pic.pi1 -> pic.png\n");
    EXPECT_EQ(r.err, "pic.dat: pic.png is also the output of pic.pi1.\n");
}

TEST_F(ConvertTest, QuietPrintsNothingOnSuccess)
{
    const RunResult r = Convert({"-q", "pic.pi1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The option silences the report and not the work: the file must still be there.
    EXPECT_TRUE(fs::exists(dir / "pic.png"));
}

// ---- failures: message on stderr as "FILE: text." and the exit status ----

struct FailureCase {
    // One failing command and the exact text it must leave on stderr.
    const char* name;
    std::vector<uint8_t> contents;  // written to the file named first in args, when not empty
    std::vector<std::string> args;
    std::string err;
};

// Inherits pic.pi1 from ConvertTest, which the cases about outputs and unpacking use as their
// valid input.
class FailureTest : public ConvertTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ReportsTheViewersText)
{
    const FailureCase& c = GetParam();
    // The contents are written under the last argument, so a case that brings contents must name
    // its input last. Empty contents write nothing, as for the missing file or the cases that use
    // pic.pi1.
    if (!c.contents.empty())
        WriteFile(dir / c.args.back(), c.contents);
    const RunResult r = Convert(c.args);
    // Status 1 is for a file that failed, in contrast to the 2 for a wrong command line.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
}

// Joins the texts and fills up with zeros to padTo. The maximum keeps resize from cutting the
// text: "PP20" without padding stays 4 bytes long, and "hello" padded to 500 becomes 500.
std::vector<uint8_t> Bytes(std::initializer_list<const char*> texts, size_t padTo = 0)
{
    std::vector<uint8_t> v;
    for (const char* t : texts)
        AppendText(v, t);
    v.resize(std::max(v.size(), padTo), 0);
    return v;
}

// "PP20" with the offset widths 8, 8, 8, 8, which no PowerPacker efficiency has.
std::vector<uint8_t> UnknownPowerPacker()
{
    std::vector<uint8_t> v = Bytes({"PP20"});
    // The first four bytes are the widths, placed right behind the signature. Twelve more bytes
    // bring the file to 20.
    for (uint8_t b : {8, 8, 8, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 0, 0})
        v.push_back(b);
    return v;
}

// A PNG signature with an IHDR chunk: the PNG class recognises it but cannot read.
std::vector<uint8_t> PngHead()
{
    // The eight signature bytes are followed by the chunk length 13, as a big-endian number, and
    // then the chunk's name. The zeros up to 64 bytes stand where the header's fields and further
    // data would be.
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    AppendText(v, "IHDR");
    v.resize(64, 0);
    return v;
}

// The unknown packer fails with the same text with and without --unpack. The two output failures
// happen with a valid input, so their messages name both the input and the output.
INSTANTIATE_TEST_SUITE_P(
    Messages, FailureTest,
    ::testing::Values(
        FailureCase{"MissingFile", {}, {"nothere.pi1"}, "nothere.pi1: No such file or directory.\n"},
        FailureCase{"UnknownFormat", Bytes({"hello"}, 500), {"note.txt"},
                    "note.txt: This file has an unknown format.\n"},
        FailureCase{"TinyFile", std::vector<uint8_t>(16, 0), {"--info", "tiny.pi1"},
                    "tiny.pi1: This file has an unknown format.\n"},
        FailureCase{"DepackerText", UnknownPowerPacker(), {"odd.pp"},
                    "odd.pp: Packer unsupported: PowerPacker 2.0 [Unknown Efficiency].\n"},
        FailureCase{"ReadFailed", PngHead(), {"--info", "picture.png"},
                    "picture.png: Read failed: PNG files are written, not shown, by Quorrel.\n"},
        FailureCase{"OutputFolderMissing", {}, {"-o", "nowhere/x.png", "pic.pi1"},
                    "pic.pi1: Cannot create nowhere/x.png: No such file or directory.\n"},
        FailureCase{"OutputIsADevice", {}, {"-f", "-o", "/dev/null", "pic.pi1"},
                    "pic.pi1: /dev/null is not a regular file.\n"},
        FailureCase{"UnpackNotPacked", {}, {"--unpack", "-o", "out.bin", "pic.pi1"},
                    "pic.pi1: This file is not packed.\n"},
        FailureCase{"UnpackUnknownPacker", UnknownPowerPacker(), {"--unpack", "odd.pp"},
                    "odd.pp: Packer unsupported: PowerPacker 2.0 [Unknown Efficiency].\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- inputs that are no pictures at all, and outputs the system refuses ----

// A named pipe, a folder, a device and a socket among pictures: each is
// refused at once with what it is, and the pictures around it are converted
// (a pipe that blocked would stall the ordered report of every later file).
TEST_F(ConvertTest, RefusesWhatIsNotARegularFileWithoutBlocking)
{
    // Nothing ever writes to this pipe, so an ordinary open for reading would wait without end.
    ASSERT_EQ(mkfifo((dir / "pipe.pi1").c_str(), 0644), 0);
    fs::create_directory(dir / "folder.pi1");
    fs::create_directory(dir / "out");
    // The socket exists only to leave an entry of its kind in the folder, which bind creates
    // below; nothing connects to it.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (dir / "sock.pi1").string();
    // sun_path is a short fixed array. A temporary directory with a very long name fails here and
    // not in the copy, and the strict comparison leaves room for the closing null, which the copy
    // includes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    WriteFile(dir / "good.pi1", MakePi1());

    // Good pictures stand at both ends of the list, so the last one shows that work went on after
    // four refusals.
    const RunResult r = Convert({"-j", "3", "-d", "out", "pic.pi1", "pipe.pi1", "folder.pi1", "/dev/null",
                                 "sock.pi1", "good.pi1"});
    // The program has ended, so the descriptor is no longer needed. Closing it does not remove the
    // socket's name from the folder.
    close(sock);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "pic.pi1 -> out/pic.png\ngood.pi1 -> out/good.png\n");
    EXPECT_EQ(r.err, "pipe.pi1: Not a regular file (named pipe).\n"
                     "folder.pi1: Not a regular file (directory).\n"
                     "/dev/null: Not a regular file (character device).\n"
                     "sock.pi1: Not a regular file (socket).\n");
    EXPECT_EQ(DirectoryNames(dir / "out"), (std::vector<std::string>{"good.png", "pic.png"}));
}

// A regular file that no process may open for reading.
constexpr const char* kWriteOnlyFile = "/sys/bus/pci/rescan";

// The system's reason, not "unknown format" nor a Windows function's name.
TEST_F(ConvertTest, InputsThatCannotBeOpenedAreReportedWithTheSystemsReason)
{
    // Each link names the other, so following them never reaches a file and the system gives up
    // with its own error.
    fs::create_symlink("loop2.pi1", dir / "loop1.pi1");
    fs::create_symlink("loop1.pi1", dir / "loop2.pi1");
    std::vector<std::string> args = {"--info", "missing.pi1", "loop1.pi1"};
    std::string expected = "missing.pi1: No such file or directory.\n"
                           "loop1.pi1: Too many levels of symbolic links.\n";
    // Root reads every file with permission bits of none; a write-only
    // attribute of the kernel refuses even root.
    if (geteuid() != 0) {
        // The file holds a valid picture, so only its permissions can be the reason for the
        // failure.
        WriteFile(dir / "locked.pi1", MakePi1());
        fs::permissions(dir / "locked.pi1", fs::perms::none);
        args.push_back("locked.pi1");
        expected += "locked.pi1: Permission denied.\n";
    } else if (fs::exists(kWriteOnlyFile)) {
        args.push_back(kWriteOnlyFile);
        expected += std::string(kWriteOnlyFile) + ": Permission denied.\n";
    }
    // Where the test runs as root and the kernel file is absent, only the missing file and the
    // link loop are checked.
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, "");
}

// Under a file-size limit the write fails with the system's text; an
// existing output stays and no temporary is left.
TEST_F(ConvertTest, AWriteBeyondTheFileSizeLimitFailsAndLeavesNothing)
{
    // The first run has no earlier output to protect; the second is allowed by -f to replace
    // kept.png and must still leave the old bytes, as the new file never became complete.
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteFile(dir / "kept.png", old);
    ChildOptions limited;
    limited.fileSizeLimit = 200;  // the PNG's first chunks fit, its image data not
    RunResult r = RunProgram({"pic.pi1"}, dir.path(), limited);
    // Going over the limit also raises SIGXFSZ, which ends a process by default. An exit status of
    // 1 with a message means that the program outlives the signal and sees the write fail.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pic.pi1: Cannot write pic.png: File too large.\n");
    r = RunProgram({"-f", "-o", "kept.png", "pic.pi1"}, dir.path(), limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pic.pi1: Cannot write kept.png: File too large.\n");
    EXPECT_EQ(ReadFile(dir / "kept.png"), old);
    // The full listing would also show a temporary file or a partial pic.png.
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"kept.png", "pic.pi1"}));
}

// A GodPaint picture big enough that writing its PNG takes a while.
std::vector<uint8_t> BigGodPaint(uint16_t width, uint16_t height)
{
    // A 6-byte header and two bytes for each pixel: 2400 x 1600 pixels make a file of 7,680,006
    // bytes.
    std::vector<uint8_t> file;
    // The two bytes of this word are the letters G and 4, with which the other GodPaint files in
    // these tests begin.
    AppendU16(file, 0x4734);
    AppendU16(file, width);
    AppendU16(file, height);
    uint32_t x = 12345;
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        // A linear congruential generator with a fixed start, so the file is the same in every
        // run. The unsigned product wraps by definition. Noise hardly compresses, which keeps the
        // writer busy, and the upper half of the state is used because the low bits repeat after
        // few steps.
        x = x * 1103515245u + 12345u;
        AppendU16(file, uint16_t(x >> 16));
    }
    return file;
}

class SignalTest : public ConvertTest, public ::testing::WithParamInterface<int> {};

// A signal while the PNG is being written: the temporary goes, the program
// ends as the signal says, and nothing else is left behind.
TEST_P(SignalTest, RemovesTheTemporaryAndEndsWithTheSignal)
{
    WriteFile(dir / "big.god", BigGodPaint(2400, 1600));
    bool sawTemporary = false;
    ChildOptions options;
    options.whileRunning = [&](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Asks whether the program still runs without collecting it. WNOWAIT leaves an ended child
        // for the waitpid in RunProgram, which would otherwise lose the status. With WNOHANG and
        // no ended child, si_pid stays 0.
        auto running = [pid] {
            siginfo_t info{};
            return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
        };
        // Waits until the temporary file shows up, the program ends or a minute has passed. The
        // last two leave sawTemporary false, which fails the test afterwards.
        while (!sawTemporary && std::chrono::steady_clock::now() < deadline && running()) {
            // The temporary lies in the output's folder, and its name is a dot, the output's name,
            // another dot and a further part.
            for (const std::string& name : DirectoryNames(dir.path()))
                sawTemporary = sawTemporary || name.starts_with(".big.png.");
            if (!sawTemporary)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The child has not been reaped, so its process id cannot have passed to another process,
        // even if the program has already ended.
        kill(pid, GetParam());
    };
    const RunResult r = RunProgram({"big.god"}, dir.path(), options);
    // Checked first, because without a temporary file on disk the signal would prove nothing about
    // its removal.
    ASSERT_TRUE(sawTemporary) << "the program ended before its output was being written: " << r.err;
    // RunProgram adds 128 for an end by a signal, so SIGTERM is expected as 143 and SIGINT as 130.
    EXPECT_EQ(r.status, 128 + GetParam()) << r.err;
    // Neither the temporary nor a big.png may remain.
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"big.god", "pic.pi1"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Interrupt"; });

// Headers that each claim the largest GodPaint picture (4 GiB once decoded)
// under a memory limit of 6 GiB: one job at a time, none starved, the report
// in input order. --memory states the limit, as the sanitizer builds cannot
// run under an address-space limit.
TEST_F(ConvertTest, ABatchOfHugeClaimsUnderAMemoryLimitRunsToItsEnd)
{
    // Four jobs are allowed, but two of the huge ones need about 8 GiB together and do not fit
    // into 6 GiB, so memory and not the job count decides how many run.
    std::vector<std::string> args = {"-j", "4", "--memory", "6G"};
    std::string expected;
    for (int i = 0; i < 6; ++i) {
        std::vector<uint8_t> file = {'G', '4'};
        // 65535 x 21845 is 1,431,612,075 pixels, about 4 GiB at three bytes each.
        AppendU16(file, 65535);
        AppendU16(file, 21845);
        // The file has 4096 bytes and cannot hold the claimed pixels, so each of these jobs ends
        // with an error and not with a picture.
        file.resize(4096, 0);
        const std::string name = "huge" + std::to_string(i) + ".god";
        WriteFile(dir / name, file);
        args.push_back(name);
        expected += name + ": This file has an unknown format.\n";
        // The small picture goes in after the third huge file, so it has to get its turn between
        // jobs that fill the budget.
        if (i == 2) {
            args.push_back("pic.pi1");
        }
    }
    const RunResult r = Convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "pic.pi1 -> pic.png\n");
    EXPECT_EQ(r.err, expected);
    EXPECT_TRUE(ReadPngRgb(dir / "pic.png"));
}

// Names up to the file-name limit work: the temporary's name stays within it.
TEST_F(ConvertTest, WritesAnOutputWithA250ByteName)
{
    // The name is 246 + 4 = 250 bytes long. With a dot before and after it, a temporary name would
    // already have 252 of the 255 bytes that common file systems allow, leaving 3 for anything
    // more.
    const std::string name = std::string(246, 'n') + ".png";
    const RunResult r = Convert({"-o", name, "pic.pi1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto png = ReadPngRgb(dir / name);
    ASSERT_TRUE(png);
    EXPECT_EQ(FirstDifference(*png, ExpectedPi1()), -1);
    // The output must appear under its full name, and the shorter temporary must be gone.
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{name, "pic.pi1"}));
}

// A command line that is wrong in itself, whatever the files contain.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class UsageTest : public ConvertTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, EndsWithStatusTwoAndWritesNothing)
{
    const RunResult r = Convert(GetParam().args);
    // The fixture's pic.pi1 is valid, so in the cases that name it the status can come only from
    // the arguments. The output of both streams is printed if the status differs.
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err, "");
    EXPECT_FALSE(fs::exists(dir / "pic.png"));
}

// The two memory sizes beyond 64 bits fail in different places. 18446744073709551616 is 2^64 and
// does not fit as a number. 17179869184 is 2^34 and fits, but the unit G multiplies it by 2^30,
// which gives 2^64 again and would wrap to 0.
INSTANTIATE_TEST_SUITE_P(
    Errors, UsageTest,
    ::testing::Values(UsageCase{"NoArguments", {}}, UsageCase{"UnknownOption", {"--bogus", "pic.pi1"}},
                      UsageCase{"OutputForTwoInputs", {"-o", "x.png", "pic.pi1", "pic.pi1"}},
                      UsageCase{"OutputAndDirectory", {"-o", "x.png", "-d", ".", "pic.pi1"}},
                      UsageCase{"MissingDirectory", {"-d", "nowhere", "pic.pi1"}},
                      UsageCase{"JsonWithoutInfo", {"--json", "pic.pi1"}},
                      UsageCase{"InfoWithOutput", {"--info", "-o", "x.txt", "pic.pi1"}},
                      UsageCase{"InfoAndUnpack", {"--info", "--unpack", "pic.pi1"}},
                      UsageCase{"ZeroJobs", {"-j", "0", "pic.pi1"}},
                      UsageCase{"JobsNotANumber", {"-j", "many", "pic.pi1"}},
                      UsageCase{"MemoryNotASize", {"--memory", "lots", "pic.pi1"}},
                      UsageCase{"MemoryNegative", {"--memory", "-1", "pic.pi1"}},
                      UsageCase{"MemoryBeyond64Bits", {"--memory", "18446744073709551616", "pic.pi1"}},
                      UsageCase{"MemoryBeyond64BitsWithUnit", {"--memory", "17179869184G", "pic.pi1"}},
                      UsageCase{"EmptyOutputName", {"-o", "", "pic.pi1"}},
                      UsageCase{"MaxPixelsZero", {"--max-pixels", "0", "pic.pi1"}},
                      UsageCase{"OnlyOptions", {"-f"}},
                      UsageCase{"ListFormatsWithFiles", {"--list-formats", "pic.pi1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The DEGAS picture is 64,000 pixels: a limit below it refuses it before
// decoding, with the converter's own text.
TEST_F(ConvertTest, MaxPixelsRefusesLargerPictures)
{
    // The limit is inclusive: 320 x 200 is 64,000, so 63,999 refuses the picture and 64,000 lets
    // it pass.
    RunResult r = Convert({"--max-pixels", "63999", "pic.pi1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pic.pi1: Picture too large: 320 x 200 pixels.\n");
    EXPECT_FALSE(fs::exists(dir / "pic.png"));
    r = Convert({"--max-pixels", "64000", "pic.pi1"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// GEM raster pages of a few kilobytes: the header's claim meets the pixel
// limit before anything is decoded.
TEST_F(ConvertTest, MaxPixelsSeesTheClaimOfAGemRasterPage)
{
    WriteFile(dir / "huge.img", SolidGemImg(65535, 65535));
    WriteFile(dir / "page.img", SolidGemImg(16000, 16000));
    // No option is given here, so a default limit must refuse 65535 x 65535, which is
    // 4,294,836,225 pixels.
    RunResult r = Convert({"huge.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "huge.img: Picture too large: 65535 x 65535 pixels.\n");
    // Describing a picture is held to the same limit as converting it.
    r = Convert({"--info", "huge.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "huge.img: Picture too large: 65535 x 65535 pixels.\n");
    // 16000 x 16000 is 256,000,000 pixels, one more than this limit.
    r = Convert({"--max-pixels", "255999999", "page.img"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "page.img: Picture too large: 16000 x 16000 pixels.\n");
    EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"huge.img", "page.img", "pic.pi1"}));
}

TEST_F(ConvertTest, AFolderIsNoOutputFile)
{
    fs::create_directory(dir / "out");
    // A trailing slash makes no difference to the refusal, and the message repeats the name as it
    // was typed.
    for (const char* name : {"out", "out/"}) {
        const RunResult r = Convert({"-f", "-o", name, "pic.pi1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "pic.pi1: " + std::string(name) + " is a folder.\n");
    }
}

// Two names of one folder (a link to it) give one output file.
TEST_F(ConvertTest, OutputsThroughALinkedFolderClash)
{
    fs::create_directory(dir / "a");
    // The link's target is relative, so it is resolved from the folder that holds the link.
    fs::create_directory_symlink("a", dir / "alink");
    WriteFile(dir / "a" / "x.pi1", MakePi1());
    // The name ends in pc1 but the bytes are the uncompressed fixture. What counts is that both
    // inputs lead to the output name x.png.
    WriteFile(dir / "a" / "x.pc1", MakePi1());
    fs::copy_file(dir / "pic.pi1", dir / "a" / "x.pi1", fs::copy_options::overwrite_existing);
    // As text, a/x.png and alink/x.png differ, so the clash is found only by looking at the
    // folders they lead to. The message spells the output as the second input gives it.
    const RunResult r = Convert({"-f", "a/x.pi1", "alink/x.pc1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "alink/x.pc1: alink/x.png is also the output of a/x.pi1.\n");
}

// Names with control characters reach the terminal escaped.
TEST_F(ConvertTest, ControlCharactersInNamesAreEscaped)
{
    // A raw newline would split the message into two lines, and the escape sequence would switch
    // the colour of a terminal. No shell is involved, so the name reaches the program as one
    // argument with these bytes in it.
    const std::string name = "bad\nname\x1b[31m.pi1";
    WriteFile(dir / name, {1, 2, 3});
    const RunResult r = Convert({name});
    EXPECT_EQ(r.status, 1);
    // The doubled backslashes mean that a visible backslash with n, and one with x1b, are printed
    // in place of the control characters.
    EXPECT_EQ(r.err, "bad\\nname\\x1b[31m.pi1: This file has an unknown format.\n");
}

// ---- animations ----

TEST_F(ConvertTest, AnimationConvertsToItsFirstFrameAndAnimatesAllItsFrames)
{
    // Three frames at speed 5, each shown for 100 ms, give the 300 ms of the report. Below the top
    // line, frame k is filled with the grey 0x111111 * (k + 1).
    WriteFile(dir / "walk.ani", MakeNeoAnimation(3, 5));
    RunResult r = Convert({"walk.ani"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string error;
    const auto still = ReadPngRgb(dir / "walk.png", &error);
    ASSERT_TRUE(still) << error;
    EXPECT_EQ(RgbAt(*still, 1, 1), 0x111111u);

    // The still conversion has just written walk.png, so -f is needed to put the animation in its
    // place.
    r = Convert({"--animate", "-f", "walk.ani"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "walk.ani -> walk.png (3 frames, 300 ms)\n");
    EXPECT_EQ(r.err, "");
    const auto apng = ReadApng(dir / "walk.png", &error);
    ASSERT_TRUE(apng) << error;
    EXPECT_EQ(apng->plays, 0u);  // for ever, as the format plays
    ASSERT_EQ(apng->frames.size(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // An animated PNG stores a delay as a fraction of a second, which is brought to
        // milliseconds here.
        EXPECT_EQ(apng->frames[k].delayNum * 1000 / apng->frames[k].delayDen, 100u);
        // The canvas is the whole picture after the frame has been drawn, so it can be sampled at
        // full-picture positions even where the file stores only a part.
        EXPECT_EQ(RgbAt(apng->frames[k].canvas, 5, 7), 0x111111u * (k + 1));
        EXPECT_EQ(RgbAt(apng->frames[k].canvas, 5, 0), 0u);
    }
    // The top line stays black: the later frames store the seven lines below it.
    EXPECT_EQ(apng->frames[2].y, 1u);
    EXPECT_EQ(apng->frames[2].height, 7u);
}

// One command line with --frames, the files it must write and the exact line it must print.
struct FramesCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // the three frames' files
    std::string line;
};

class ConvertFrames : public ConvertTest, public testing::WithParamInterface<FramesCase> {};

// Each command runs twice: the first run writes the three files and the second must refuse to
// replace them.
TEST_P(ConvertFrames, WritesOnePngPerFrameNamedAfterTheOutput)
{
    WriteFile(dir / "walk.ani", MakeNeoAnimation(3, 5));
    fs::create_directory(dir / "sub");
    const RunResult r = Convert(GetParam().args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().line);
    for (uint32_t k = 0; k < 3; ++k) {
        std::string error;
        const auto png = ReadPngRgb(dir / GetParam().outputs[k], &error);
        ASSERT_TRUE(png) << error;
        // The first frame is 0x111111, the second 0x222222 and the third 0x333333, so a swapped or
        // repeated frame is noticed.
        EXPECT_EQ(RgbAt(*png, 1, 1), 0x111111u * (k + 1)) << k;
    }
    // Existing frames are kept without -f, as every output is.
    const RunResult again = Convert(GetParam().args);
    EXPECT_EQ(again.status, 1);
    // Only a part of the text is searched for, which leaves open how the message names the files.
    EXPECT_NE(again.err.find("already exists (use -f to overwrite)"), std::string::npos) << again.err;
}

// The number goes between the name and its extension and starts at 000: out.png gives out.000.png.
// The report names just the first and the last file.
INSTANTIATE_TEST_SUITE_P(
    Names, ConvertFrames,
    testing::Values(FramesCase{"BesideTheInput",
                               {"--frames", "walk.ani"},
                               {"walk.000.png", "walk.001.png", "walk.002.png"},
                               "walk.ani -> walk.000.png ... walk.002.png (3 frames)\n"},
                    FramesCase{"AfterTheOutputName",
                               {"--frames", "walk.ani", "-o", "out.png"},
                               {"out.000.png", "out.001.png", "out.002.png"},
                               "walk.ani -> out.000.png ... out.002.png (3 frames)\n"},
                    FramesCase{"IntoTheFolder",
                               {"--frames", "-d", "sub", "walk.ani"},
                               {"sub/walk.000.png", "sub/walk.001.png", "sub/walk.002.png"},
                               "walk.ani -> sub/walk.000.png ... sub/walk.002.png (3 frames)\n"}),
    [](const testing::TestParamInfo<FramesCase>& info) { return std::string(info.param.name); });

// A still picture is numbered like an animation, with .000 even for its only frame, and the report
// uses the singular.
TEST_F(ConvertTest, FramesOfAStillPictureIsItsOnlyFrame)
{
    const RunResult r = Convert({"--frames", "pic.pi1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "pic.pi1 -> pic.000.png (1 frame)\n");
    EXPECT_TRUE(fs::exists(dir / "pic.000.png"));
    EXPECT_FALSE(fs::exists(dir / "pic.001.png"));
}

TEST_F(ConvertTest, InfoGivesTheFramesAndTheirDuration)
{
    // Speed 0 is shown for one VBL: 20 ms a frame.
    WriteFile(dir / "walk.ani", MakeNeoAnimation(4, 0));
    // Four frames of 20 ms give the 80 ms expected in both the text and the JSON.
    RunResult r = Convert({"--info", "walk.ani"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Frames: 4 (80 ms)"), lines.end()) << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Format: NEOchrome Animation"), lines.end()) << r.out;
    r = Convert({"--info", "--json", "walk.ani"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto info = nlohmann::json::parse(Lines(r.out)[0]);
    EXPECT_EQ(info["frames"], 4);
    EXPECT_EQ(info["durationMs"], 80);
    EXPECT_EQ(info["classCode"], "ANI");
    EXPECT_EQ(info["description"], "grey, no palette in the file");
}

// ---- --info and --json ----

TEST_F(ConvertTest, InfoDescribesADegasPicture)
{
    const RunResult r = Convert({"--info", "pic.pi1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The whole listing in its order, so a line added to --info must be added here too. The full
    // name is the absolute path even though the argument was relative, and the empty string at the
    // end is the blank line that closes the description.
    const std::vector<std::string> expected = {
        "File name: pic.pi1",
        "Full name: " + (dir / "pic.pi1").string(),
        "File packer: <none>",
        "File size: 32,034 bytes",
        "Aspect ratio: 1 : 1",
        "Resolution type: Low  (320 x 200 x 16)",
        "Image size: 320 x 200",
        "Number of unique colours: 16",
        "Colour mode: 512 colours  (9 bits per pixel)",
        "Number of palettes: 1",
        "Image class: ImgPI1",
        "Format: DEGAS Uncompressed",
        "Palette size: 16",
        "Raw palette index: -1",
        "Frames: 1 (0 ms)",
        "Colour ranges: none",
        "",
    };
    EXPECT_EQ(Lines(r.out), expected);
}

TEST_F(ConvertTest, InfoListsTheColourRangesOfADegasElitePicture)
{
    WriteFile(dir / "elite.pi1", MakePi1(true));
    const RunResult r = Convert({"--info", "elite.pi1"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // The delay word 100 means 128 - 100 = 28 ticks of 1/60 second in the DEGAS Elite format,
    // which is 466.7 ms and rounds to 467. The range that is switched off in the file is not
    // listed.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Colour range 1: low 2, high 5, period 467 ms, direction +1"),
              lines.end())
        << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "File size: 32,066 bytes"), lines.end()) << r.out;
    auto palettes = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.starts_with("Number of palettes: "); });
    // Stops the test before the iterator is used if the line is absent.
    ASSERT_NE(palettes, lines.end());
    EXPECT_TRUE(palettes->ends_with("  (animated; 1 colour range)")) << *palettes;
}

TEST_F(ConvertTest, AnimateWritesTheColourCyclingAsAnAnimatedPng)
{
    WriteFile(dir / "elite.pi1", MakePi1(true));
    // The picture that can be animated comes first and the still one second, and the failure of
    // one must not undo the other.
    const RunResult r = Convert({"--animate", "elite.pi1", "pic.pi1"});
    // The still picture has no ranges: an error for it, the other goes on.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pic.pi1: The picture has no colour cycling.\n");
    // Four colours have four different rotations, hence four frames, and 4 x 467 ms is 1868 ms.
    EXPECT_EQ(r.out, "elite.pi1 -> elite.png (4 frames, 1868 ms)\n");
    EXPECT_FALSE(fs::exists(dir / "pic.png"));
    std::string error;
    const auto apng = testsupport::ReadApng(dir / "elite.png", &error);
    ASSERT_TRUE(apng) << error;
    ASSERT_EQ(apng->frames.size(), 4u);
    // Colours 2 to 5 move up one place every 467 ms; the picture is the
    // fixture with its colours rotated that many times.
    auto level = [](unsigned l) { return uint8_t(std::lround(255.0 * l / 7.0)); };
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(apng->frames[k].delayNum * 1000 / apng->frames[k].delayDen, 467u);
        RgbImage expected{320, 200, {}};
        for (uint32_t y = 0; y < 200; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                unsigned c = FixtureColour(x, y);
                // Only colours inside the range move. For k = 1, colour 2 shows entry 2 + (0 + 4 -
                // 1) % 4 = 5 and colour 3 shows entry 2. The added 4 keeps the unsigned difference
                // from falling below zero, as k is at most 3.
                if (c >= 2 && c <= 5)
                    c = 2 + (c - 2 + 4 - k) % 4;  // the entry whose colour index c shows now
                const uint16_t w = kPalette[c];
                expected.rgb.insert(expected.rgb.end(), {level((w >> 8) & 7), level((w >> 4) & 7), level(w & 7)});
            }
        EXPECT_TRUE(apng->frames[k].canvas == expected) << "frame " << k;
    }
}

// --gif writes the frames --animate writes: a colour cycle, an animation's
// frames, a still picture as one frame. Each GIF frame shows what the
// animated PNG's frame shows, the delays rounded with the error carried.
TEST_F(ConvertTest, GifWritesTheSameFramesAsTheAnimatedPng)
{
    WriteFile(dir / "elite.pi1", MakePi1(true));
    WriteFile(dir / "walk.ani", MakeNeoAnimation(3, 5));
    // An input with its expected report, its frame delays in hundredths of a second and its loop
    // count. A count of 0 repeats for ever and -1 marks a GIF that does not loop, which also picks
    // the reference below.
    struct Case {
        std::string input, line;
        std::vector<uint32_t> delaysCs;
        int loops;
    };
    // A step of 467 ms is 46.7 hundredths. The frame ends fall at 46.7, 93.4, 140.1 and 186.8,
    // which round to 47, 93, 140 and 187, so the delays are 47, 46, 47 and 47. Rounding each one
    // alone would give 188 in all.
    const std::vector<Case> cases = {
        {"elite.pi1", "elite.pi1 -> elite.gif (4 frames, 1868 ms)\n", {47, 46, 47, 47}, 0},
        {"walk.ani", "walk.ani -> walk.gif (3 frames, 300 ms)\n", {10, 10, 10}, 0},
        {"pic.pi1", "pic.pi1 -> pic.gif\n", {0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        RunResult r = Convert({"--gif", c.input});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.line);
        const fs::path stem = fs::path(c.input).stem();
        std::string error;
        const auto gif = testsupport::ReadGif(dir / (stem.string() + ".gif"), &error);
        ASSERT_TRUE(gif) << error;
        EXPECT_EQ(gif->loops, c.loops);
        ASSERT_EQ(gif->frames.size(), c.delaysCs.size());
        std::vector<RgbImage> expected;
        // The still picture has no colour cycling and --animate would refuse it, so its reference
        // is the plain PNG.
        if (c.loops < 0) {
            r = Convert({"-f", c.input});
            const auto still = ReadPngRgb(dir / (stem.string() + ".png"), &error);
            ASSERT_TRUE(still) << error;
            expected.push_back(*still);
        } else {
            r = Convert({"--animate", "-f", c.input});
            ASSERT_EQ(r.status, 0) << r.err;
            const auto apng = ReadApng(dir / (stem.string() + ".png"), &error);
            ASSERT_TRUE(apng) << error;
            for (const auto& f : apng->frames)
                expected.push_back(f.canvas);
        }
        // Checked before the loop, which uses one index for both lists.
        ASSERT_EQ(expected.size(), gif->frames.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(gif->frames[k].delayCs, c.delaysCs[k]) << k;
            EXPECT_TRUE(gif->frames[k].canvas == expected[k]) << "frame " << k;
        }
    }
    // The two options exclude each other, which is an error of the command line and so ends with
    // status 2.
    const RunResult r = Convert({"--gif", "--smallest", "pic.pi1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("does not apply to --gif"), std::string::npos) << r.err;
}

// --animate --smallest: the same frames as --animate, in no more bytes, and
// the same file whatever the jobs (threads) given.
TEST_F(ConvertTest, SmallestAnimationShowsTheSameFramesOnAnyThreads)
{
    WriteFile(dir / "elite.pi1", MakePi1(true));
    WriteFile(dir / "walk.ani", MakeNeoAnimation(3, 5));
    for (const std::string input : {"elite.pi1", "walk.ani"}) {
        SCOPED_TRACE(input);
        const std::string stem = fs::path(input).stem().string();
        // The suffix tells the three files apart: -d is the standard animation, -1 the smallest
        // with one job and -4 the smallest with four.
        ASSERT_EQ(Convert({"--animate", "-f", "-o", stem + "-d.png", input}).status, 0);
        ASSERT_EQ(Convert({"--animate", "--smallest", "-j", "1", "-f", "-o", stem + "-1.png", input}).status, 0);
        ASSERT_EQ(Convert({"--animate", "--smallest", "-j", "4", "-f", "-o", stem + "-4.png", input}).status, 0);
        const std::vector<uint8_t> one = ReadFile(dir / (stem + "-1.png"));
        EXPECT_EQ(one, ReadFile(dir / (stem + "-4.png")));
        EXPECT_LE(one.size(), fs::file_size(dir / (stem + "-d.png")));
        std::string error;
        const auto standard = ReadApng(dir / (stem + "-d.png"), &error);
        ASSERT_TRUE(standard) << error;
        const auto smallest = ReadApng(dir / (stem + "-1.png"), &error);
        ASSERT_TRUE(smallest) << error;
        ASSERT_EQ(smallest->frames.size(), standard->frames.size());
        for (size_t k = 0; k < standard->frames.size(); ++k) {
            EXPECT_TRUE(smallest->frames[k].canvas == standard->frames[k].canvas) << "frame " << k;
            // Two fractions are equal when their cross products are, so 1/10 and 100/1000 count as
            // the same delay although their parts differ.
            EXPECT_EQ(smallest->frames[k].delayNum * standard->frames[k].delayDen,
                      standard->frames[k].delayNum * smallest->frames[k].delayDen);
        }
    }
}

TEST_F(ConvertTest, JsonGivesOneObjectPerFileWithStableFields)
{
    WriteFile(dir / "elite.pi1", MakePi1(true));
    // The missing file stands between two good ones and two jobs run at once, so the order of the
    // lines is tested along with their contents.
    const RunResult r = Convert({"--info", "--json", "-j", "2", "pic.pi1", "missing.pi1", "elite.pi1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing.pi1: No such file or directory.\n");
    const std::vector<std::string> lines = Lines(r.out);
    // A failed file also gets its object on stdout, in addition to the message on stderr, so a
    // reader can match lines to arguments by position.
    ASSERT_EQ(lines.size(), 3u) << r.out;

    const auto pic = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(pic["file"], "pic.pi1");
    EXPECT_EQ(pic["ok"], true);
    EXPECT_EQ(pic["fullName"], (dir / "pic.pi1").string());
    EXPECT_EQ(pic["className"], "ImgPI1");
    EXPECT_EQ(pic["classCode"], "PI1");
    // The field is present with the value null when there is no description, rather than left out.
    EXPECT_TRUE(pic["description"].is_null());
    EXPECT_EQ(pic["displayName"], "DEGAS Uncompressed");
    EXPECT_EQ(pic["width"], 320);
    EXPECT_EQ(pic["height"], 200);
    EXPECT_EQ(pic["paletteSize"], 16);
    EXPECT_EQ(pic["uniqueColours"], 16);
    EXPECT_EQ(pic["paletteBits"], 9);
    EXPECT_EQ(pic["greyscale"], false);
    EXPECT_EQ(pic["aspectX"], 1);
    EXPECT_EQ(pic["aspectY"], 1);
    EXPECT_EQ(pic["reducedAspectX"], 1);
    EXPECT_EQ(pic["reducedAspectY"], 1);
    EXPECT_EQ(pic["resolutionType"], 0);
    EXPECT_EQ(pic["resolutionTypeName"], "Low  (320 x 200 x 16)");
    EXPECT_EQ(pic["packer"], 0);
    EXPECT_EQ(pic["packerName"], "<none>");
    EXPECT_EQ(pic["fileSize"], 32034);
    // A file that is not packed reports 0 here and not its own size.
    EXPECT_EQ(pic["unpackedSize"], 0);
    EXPECT_EQ(pic["rawPaletteIndex"], -1);
    EXPECT_EQ(pic["colourRanges"], nlohmann::json::array());
    EXPECT_EQ(pic["frames"], 1);
    EXPECT_EQ(pic["durationMs"], 0);

    const auto missing = nlohmann::json::parse(lines[1]);
    // The whole object is compared, so a failed file may carry these three fields and nothing
    // else.
    EXPECT_EQ(missing, nlohmann::json({{"file", "missing.pi1"}, {"ok", false}, {"error", "No such file or directory."}}));

    const auto elite = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(elite["fileSize"], 32066);
    EXPECT_EQ(elite["colourRanges"],
              nlohmann::json::parse(R"([{"periodMs":467,"low":2,"high":5,"direction":1}])"));
}

TEST_F(ConvertTest, JsonEscapesNamesThatAreNotUtf8)
{
    // The byte E9 is an e with an acute accent in Latin-1, but no valid UTF-8 before a full stop.
    const std::string name = "caf\xE9.pi1";
    WriteFile(dir / name, MakePi1());
    const RunResult r = Convert({"--info", "--json", name});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto object = nlohmann::json::parse(r.out);
    // The three bytes are U+FFFD, the replacement character. Only the JSON text is changed: the
    // file itself was found under its real name, or the status would not be 0.
    EXPECT_EQ(object["file"], "caf\xEF\xBF\xBD.pi1");
}

// ---- --unpack ----

TEST(UnpackTest, WritesTheBytesOfAPowerPackerFile)
{
    const fs::path corpus = CorpusDir();
    if (corpus.empty() || !fs::exists(corpus / "packed" / "test_C1.pp"))
        GTEST_SKIP() << "no corpus";
    TempDir dir;
    // Not a picture once unpacked: the bytes are written all the same.
    RunResult r = RunProgram({"--unpack", (corpus / "packed" / "test_C1.pp").string(), "-o", "text.raw"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "text.raw"), ReadFile(corpus / "packed" / "originals" / "test_C1.raw"));

    // The same command again, now with its output in place, so --unpack needs -f like the other
    // modes. The message names the input by the full path that was given.
    r = RunProgram({"--unpack", (corpus / "packed" / "test_C1.pp").string(), "-o", "text.raw"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, (corpus / "packed" / "test_C1.pp").string() + ": text.raw already exists (use -f to overwrite).\n");
}

TEST(UnpackTest, NamesTheOutputAfterTheInputAndDescribesPackedPictures)
{
    const fs::path corpus = CorpusDir();
    const fs::path packed = corpus / "packed" / "pp20pack" / "ppmtopi1_low16_best.pi1";
    if (corpus.empty() || !fs::exists(packed))
        GTEST_SKIP() << "no corpus";
    TempDir dir;
    // Without -d or -o the output goes beside the input, so the file is copied first to keep the
    // corpus folder unchanged.
    fs::copy_file(packed, dir / "best.pi1");
    RunResult r = RunProgram({"--unpack", "best.pi1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The word "unpacked" goes in front of the extension, so the result keeps the pi1 ending. The
    // size is that of the unpacked bytes, the same 32,034 as for a plain DEGAS file.
    EXPECT_EQ(r.out, "best.pi1 -> best.unpacked.pi1 (32034 bytes, PowerPacker 2.0 [Efficiency Best])\n");
    EXPECT_EQ(ReadFile(dir / "best.unpacked.pi1").size(), 32034u);

    // The unpacked file is the same picture as the packed one.
    r = RunProgram({"--info", "--json", "best.pi1", "best.unpacked.pi1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    auto packedInfo = nlohmann::json::parse(lines[0]), plainInfo = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(packedInfo["packer"], 10);
    EXPECT_EQ(packedInfo["packerName"], "PowerPacker 2.0 [Efficiency Best]");
    EXPECT_EQ(packedInfo["fileSize"], fs::file_size(packed));
    EXPECT_EQ(packedInfo["unpackedSize"], 32034);
    EXPECT_EQ(plainInfo["packerName"], "<none>");
    // Only fields that describe the picture are compared, since the packer, the sizes and the
    // names differ between the two files.
    for (const char* key : {"className", "width", "height", "uniqueColours", "paletteBits"})
        EXPECT_EQ(packedInfo[key], plainInfo[key]) << key;

    // Both convert to the same pixels.
    r = RunProgram({"best.pi1", "-o", "a.png"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    r = RunProgram({"best.unpacked.pi1", "-o", "b.png"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const auto a = ReadPngRgb(dir / "a.png"), b = ReadPngRgb(dir / "b.png");
    // Both must have been read before either is used in the comparison.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(FirstDifference(*a, *b), -1);
}

// Several packed files unpacked at a time: each output holds its own file's
// bytes, so the capture of the unpacked data does not mix threads up.
TEST(UnpackTest, UnpacksTheCorpusFilesInParallel)
{
    // Keeps the packed files that have a reference on disk and are not marked as quirks.
    std::vector<ManifestRow> rows;
    for (const ManifestRow& row : ReadManifest())
        if (row.kind == "packed" && !row.quirk() && fs::exists(CorpusDir() / row.expected))
            rows.push_back(row);
    // A single file could not show two jobs disturbing each other.
    if (rows.size() < 2)
        GTEST_SKIP() << "no packed corpus files";
    TempDir dir;
    // The folder for -d keeps every output out of the corpus, from which the inputs are read
    // directly.
    std::vector<std::string> args = {"--unpack", "-q", "-j", "4", "-d", dir.path().string()};
    for (const ManifestRow& row : rows)
        args.push_back((CorpusDir() / row.path).string());
    const RunResult r = RunProgram(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    for (const ManifestRow& row : rows) {
        const fs::path packed = row.path;
        // Builds the name the converter is expected to choose, as in best.pi1 to
        // best.unpacked.pi1. Just the last extension is split off.
        const fs::path output = dir / (packed.stem().string() + ".unpacked" + packed.extension().string());
        EXPECT_EQ(ReadFile(output), ReadFile(CorpusDir() / row.expected)) << row.path;
    }
}

// ---- the other commands ----

TEST(CommandsTest, ListFormatsShowsEachClassWithVersionNameAndPatterns)
{
    TempDir dir;
    const RunResult r = RunProgram({"--list-formats"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // The space behind the name keeps a longer class name with the same beginning from matching.
    auto pi1 = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("ImgPI1 ", 0) == 0; });
    ASSERT_NE(pi1, lines.end()) << r.out;
    // Splitting at white space gives the first two columns whatever padding lies between them.
    std::stringstream words(*pi1);
    std::string className, version;
    words >> className >> version;
    EXPECT_EQ(version, "1.11");
    EXPECT_NE(pi1->find("  DEGAS Uncompressed  "), std::string::npos) << *pi1;
    EXPECT_TRUE(pi1->ends_with("*.pi1;*.pi2;*.pi3")) << *pi1;
    // Table order: CA1 comes before PI1.
    auto ca1 = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("ImgCA1 ", 0) == 0; });
    // Both iterators run over the same vector, so a smaller one is an earlier line. If CA1 were
    // absent, its iterator would be the end and this would fail.
    EXPECT_LT(ca1, pi1);
}

TEST(CommandsTest, MakeSampleWritesADegasPictureThatConverts)
{
    TempDir dir;
    WriteFile(dir / "sample.pi1", {1, 2, 3});  // replaced, as the run script expects
    // No -f is given although the file exists, so this command replaces its output without being
    // asked.
    RunResult r = RunProgram({"--make-sample", "sample.pi1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "sample.pi1").size(), 32034u);

    r = RunProgram({"--info", "--json", "sample.pi1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const auto info = nlohmann::json::parse(r.out);
    // The sample has to be recognised by its contents as a DEGAS picture and use all 16 colours of
    // its palette.
    EXPECT_EQ(info["className"], "ImgPI1");
    EXPECT_EQ(info["paletteSize"], 16);
    EXPECT_EQ(info["uniqueColours"], 16);
    r = RunProgram({"sample.pi1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadPngRgb(dir / "sample.png"));
}

// Both commands print to stdout and end with 0, unlike a run without arguments, which is a usage
// error.
TEST(CommandsTest, HelpAndVersionSucceed)
{
    TempDir dir;
    RunResult r = RunProgram({"--version"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("quorrel-convert ", 0), 0u) << r.out;
    r = RunProgram({"--help"}, dir.path());
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--info", "--json", "--unpack", "--list-formats", "-j", "-o", "-d", "-f"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
