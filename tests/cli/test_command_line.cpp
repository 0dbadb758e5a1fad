// The converter's command line: the quick reading of plain lines must give
// exactly what CLI11 gives, and leave everything else to CLI11.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace {

// The arguments as main gets them; they point into `args`, which must outlive them.
std::vector<const char*> Argv(const std::vector<std::string>& args)
{
    // The program name takes the place of argv[0], as in main, so the options begin at index 1.
    std::vector<const char*> argv = {"quorrel-convert"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    // The closing null belongs to the array but not to the count, which is why callers pass size()
    // - 1: for two arguments the vector holds four pointers and argc is 3.
    argv.push_back(nullptr);
    return argv;
}

CommandLine Defaults()
{
    CommandLine line;
    line.options.jobs = 7;  // as main sets it: the reading must keep it
    return line;
}

// Lines made only of file names and separate flags without values, none given twice. The quick
// reader must accept each of them without help from CLI11.
const std::vector<std::vector<std::string>> kPlainLines = {
    {"a.pi1"},
    {"--info", "a.pi1"},
    {"a.pi1", "--info"},
    {"--info", "--json", "a.pi1", "b.neo", "c.pc1"},
    {"-f", "--smallest", "a.pi1"},
    {"--force", "-q", "x/y.spu"},
    {"--quiet", "--unpack", "a.pc1"},
    {"--animate", "a.ani"},
    {"--frames", "a.ani"},
    {"--gif", "a.pi1"},
    {"--list", "DISK.MSA"},
    {"--list-formats"},
    {"--info", "--unpack", "a.pi1"},    // refused later, by main, as CLI11's reading would be
    {"--json"},
    {"name with spaces.pi1", "\xc3\xa9t\xc3\xa9.neo"},
};

// Both readers start from equal defaults and get the same arguments, so a difference between the
// two results comes from the reading itself.
TEST(CommandLine, PlainLinesReadAsCli11ReadsThem)
{
    for (const std::vector<std::string>& args : kPlainLines) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const std::vector<const char*> argv = Argv(args);
        CommandLine quick = Defaults(), full = Defaults();
        ASSERT_TRUE(ReadPlainCommandLine(int(argv.size()) - 1, argv.data(), &quick));
        // A result of -1 means the line was read and the program should go on; other results are
        // exit codes, such as the 0 for --version.
        ASSERT_EQ(ParseFullCommandLine(int(argv.size()) - 1, argv.data(), &full), -1);
        EXPECT_TRUE(quick == full);
        EXPECT_EQ(quick.options.inputs, full.options.inputs);
        EXPECT_EQ(quick.options.jobs, 7u);
    }
}

// Lines with anything else are CLI11's: values, combined or unknown flags,
// a repeated flag, the help and the version, "--", "-" and an empty argument.
TEST(CommandLine, LeavesEverythingElseToCli11)
{
    const std::vector<std::vector<std::string>> others = {
        {},
        {"-o", "b.png", "a.pi1"},
        {"--output=b.png", "a.pi1"},
        {"-d", "out", "a.pi1"},
        {"-j", "4", "a.pi1"},
        {"--jobs", "4", "a.pi1"},
        {"--memory", "2G", "a.pi1"},
        {"--max-pixels", "100", "a.pi1"},
        {"--make-sample", "s.pi1"},
        {"-fq", "a.pi1"},
        {"--info=1", "a.pi1"},
        {"--inf", "a.pi1"},
        {"--info", "--info", "a.pi1"},
        {"-f", "--force", "a.pi1"},
        {"-q", "--quiet", "a.pi1"},
        {"--help"},
        {"-h"},
        {"--version"},
        {"--", "-a.pi1"},
        {"-"},
        {""},
        {"a.pi1", ""},
        {"-x", "a.pi1"},
    };
    for (const std::vector<std::string>& args : others) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const std::vector<const char*> argv = Argv(args);
        CommandLine line = Defaults();
        EXPECT_FALSE(ReadPlainCommandLine(int(argv.size()) - 1, argv.data(), &line));
        // Some lines are refused only at a later argument. In "--info --info a.pi1" the first flag
        // is a good one, yet it must not stay set in the line handed back.
        EXPECT_TRUE(line == Defaults()) << "a refused line must leave the defaults";
    }
}

// What CLI11 reads of some of those lines, through the same entry as the program.
TEST(CommandLine, OtherLinesAreReadByCli11)
{
    // The expected reading of one line. An empty output stands for an option that was not given,
    // and outputGiven is checked against that; a jobs value of 7 is the untouched default.
    struct Case {
        std::vector<std::string> args;
        bool force, quiet;
        std::vector<std::string> inputs;
        std::string output;
        unsigned jobs;
    };
    const Case cases[] = {
        {{"-fq", "a.pi1"}, true, true, {"a.pi1"}, "", 7},
        {{"-j", "3", "-o", "b.png", "a.pi1"}, false, false, {"a.pi1"}, "b.png", 3},
        {{"--", "-a.pi1", "--info"}, false, false, {"-a.pi1", "--info"}, "", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const std::vector<const char*> argv = Argv(c.args);
        CommandLine line = Defaults();
        ASSERT_EQ(ParseCommandLine(int(argv.size()) - 1, argv.data(), &line), -1);
        EXPECT_EQ(line.options.force, c.force);
        EXPECT_EQ(line.options.quiet, c.quiet);
        EXPECT_EQ(line.options.inputs, c.inputs);
        EXPECT_EQ(line.options.output, c.output);
        EXPECT_EQ(line.outputGiven, !c.output.empty());
        EXPECT_EQ(line.options.jobs, c.jobs);
        // This matters for the line with "--": the "--info" behind it is a file name, so it must
        // appear among the inputs and leave the flag off.
        EXPECT_FALSE(line.info);
    }
}

// Pass 0 goes through the program's entry and pass 1 straight to CLI11. Their exit codes and their
// printed text must be the same.
TEST(CommandLine, ALoneVersionPrintsWhatCli11Prints)
{
    const std::vector<std::string> args = {"--version"};
    const std::vector<const char*> argv = Argv(args);
    std::string printed[2];
    int codes[2];
    for (int full = 0; full < 2; ++full) {
        CommandLine line = Defaults();
        ::testing::internal::CaptureStdout();
        codes[full] = full ? ParseFullCommandLine(2, argv.data(), &line) : ParseCommandLine(2, argv.data(), &line);
        // Text still in the C library's buffer has to reach the capture before it is read back.
        std::fflush(stdout);
        printed[full] = ::testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(printed[0], printed[1]);
    EXPECT_EQ(printed[0].rfind("quorrel-convert ", 0), 0u) << printed[0];
}

// A plain search for each name in the help text, so the layout and the order of the options may
// change freely.
TEST(CommandLine, HelpNamesEveryOption)
{
    const std::string help = CommandLineHelp();
    for (const char* name : {"--output", "--directory", "--force", "--smallest", "--info", "--json", "--unpack",
                             "--animate", "--frames", "--list", "--gif", "--list-formats", "--make-sample", "--jobs",
                             "--memory", "--max-pixels", "--quiet", "--version", "Exit status:"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

}  // namespace
