/*
 * Reads the command line in two ways that fill the same CommandLine. ParseCommandLine first tries
 * the plain reader, which either accepts the whole line or leaves the caller's struct as it was;
 * then it answers a lone --version itself, and hands what remains to CLI11. DefineOptions ties the
 * CLI11 options to the struct's fields, for parsing and for the help text alike, so a flag's
 * meaning must agree between it and the plain reader's table.
 */
#include "cli/CommandLine.h"

#include <cstdio>
#include <cstring>

#include <CLI/CLI.hpp>

#ifndef QUORREL_VERSION
// Has to be a string literal, because kVersionText joins it to the program name by literal
// concatenation.
#define QUORREL_VERSION "unknown"
#endif

namespace {

constexpr const char* kVersionText = "quorrel-convert " QUORREL_VERSION;

// CLI11 keeps references to the fields bound here and writes them during parse, so `line` must
// outlive the app's parsing.
void DefineOptions(CLI::App& app, CommandLine* line)
{
    ConvertOptions& options = line->options;
    app.set_version_flag("--version", kVersionText);
    app.add_option("files", options.inputs, "Picture files")->type_name("IN");
    app.add_option("-o,--output", options.output, "Output file (one input only)")->type_name("OUT");
    app.add_option("-d,--directory", options.outputDir, "Put the outputs into DIR")->type_name("DIR");
    app.add_flag("-f,--force", options.force, "Replace existing output files");
    app.add_flag("--smallest", options.smallest, "Write the smallest PNG files (slower; same pixels)");
    app.add_flag("--info", line->info, "Print what Quorrel finds in each file");
    app.add_flag("--json", options.json, "With --info: one JSON object per line");
    app.add_flag("--unpack", line->unpack, "Write the unpacked bytes of packed files (pic.pi1 gives pic.unpacked.pi1)");
    app.add_flag("--animate", line->animate,
                 "Write an animation's frames, or else the colour cycling, as an animated PNG (pic.png); "
                 "without it an animation gives its first frame");
    app.add_flag("--frames", line->frames,
                 "Write each frame of an animation as a PNG of its own (pic.000.png, pic.001.png ...; "
                 "-o and -d name them as other outputs)");
    app.add_flag("--list", line->list, "List the members of disk images and archives, with sizes and classes");
    app.add_flag("--gif", line->gif,
                 "Write an animation's frames, or else one full colour cycle, as a looping GIF (pic.gif); "
                 "a still picture as a one-frame GIF. Refused past 256 colours");
    app.add_flag("--list-formats", line->listFormats, "List the picture classes");
    app.add_option("--make-sample", line->sample, "Write a small DEGAS picture to FILE")->type_name("FILE");
    // The check turns 0 away as a usage error, so a value given here is at least 1.
    app.add_option("-j,--jobs", options.jobs, "Files done at a time (default: number of processors)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--memory", line->memory,
                   "Memory the files done at a time may take together, as estimated before each starts "
                   "(for example 2G; default: the memory available)")
        ->type_name("SIZE");
    // The cast makes the upper bound a 64-bit product, which still fits; multiplied as 32-bit
    // values it would wrap to 1 and leave 1 as the sole value accepted.
    app.add_option("--max-pixels", options.maxPixels,
                   "Refuse pictures of more pixels, before decoding them (default: 268435456)")
        ->type_name("N")
        ->check(CLI::Range(uint64_t(1), uint64_t(UINT32_MAX) * UINT32_MAX));
    app.add_flag("-q,--quiet", options.quiet, "No line per written file and no progress");
    app.footer("Examples:\n"
               "  quorrel-convert *.pi1                 write pic.png beside each pic.pi1\n"
               "  quorrel-convert -d out -j 4 pics/*    into the folder out, four files at a time\n"
               "  quorrel-convert --info --json a.neo   the picture's properties as JSON\n"
               "  quorrel-convert --unpack a.pc1 -o b.pc1\n"
               "  quorrel-convert --animate a.pi1       a.png plays a.pi1's colour cycling\n"
               "  quorrel-convert DISK.MSA -d out       every picture inside, as out/DISK/PICS/TREE.png\n"
               "  quorrel-convert --list DISK.MSA       the files inside, with sizes and classes\n"
               "  quorrel-convert --animate a.ani       a.png plays the animation's frames\n"
               "  quorrel-convert --frames a.ani -d out out/a.000.png, out/a.001.png ...\n"
               "  quorrel-convert --gif a.pi1           a.gif plays a.pi1's colour cycling\n"
               "\nExit status: 0 when every file succeeded, 1 when any failed, 2 for a usage error.");
}

// Returns a temporary directly, so the app is built in the caller's variable and is neither copied
// nor moved.
CLI::App MakeApp()
{
    return CLI::App{"Converts Atari ST, Amiga and Falcon pictures to PNG (beside each input, extension\n"
                    "replaced by .png), describes them, or writes the unpacked data of packed files.",
                    "quorrel-convert"};
}

}  // namespace

// Collects words into inputs and sets flags through a table of pointers. For "-f a.pi1 --info" it
// sets force and info and stores one input; for "-o b.png a.pi1" it gives up at "-o", which is not
// in the table. The outputGiven and directoryGiven fields need no update, since a line with -o or
// -d never gets through.
bool ReadPlainCommandLine(int argc, const char* const* argv, CommandLine* line)
{
    // With no arguments there is nothing to read here, and CLI11 decides the outcome.
    if (argc < 2)
        return false;
    // Works on a copy that is moved back only on success. After a false return CLI11 starts from
    // the caller's defaults, without inputs or flags left over from half a reading.
    CommandLine read = *line;
    // The flags that take no value. Anything else that starts with '-' (an
    // option with a value, --help, --version, "-fq", "--info=1", "-", "--")
    // is left to CLI11, as are an empty argument and a flag given twice.
    struct Flag {
        const char* name;
        bool* value;
    };
    // Both spellings of a flag share one pointer, so "-f --force" counts as the same flag given
    // twice and is refused like "-f -f". The pointers lead into `read`, not into `line`.
    const Flag flags[] = {
        {"-f", &read.options.force},    {"--force", &read.options.force},
        {"--smallest", &read.options.smallest},
        {"--info", &read.info},         {"--json", &read.options.json},
        {"--unpack", &read.unpack},     {"--animate", &read.animate},
        {"--frames", &read.frames},     {"--list", &read.list},
        {"--gif", &read.gif},           {"--list-formats", &read.listFormats},
        {"-q", &read.options.quiet},    {"--quiet", &read.options.quiet},
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            if (arg[0] == '\0')
                return false;
            read.options.inputs.emplace_back(arg);
            continue;
        }
        // Stays null when no name matches exactly, which also refuses joined forms such as "-fq".
        bool* value = nullptr;
        for (const Flag& flag : flags)
            if (std::strcmp(flag.name, arg) == 0)
                value = flag.value;
        // Every flag starts false: one that is set was given before.
        if (!value || *value)
            return false;
        *value = true;
    }
    *line = std::move(read);
    return true;
}

int ParseFullCommandLine(int argc, const char* const* argv, CommandLine* line)
{
    CLI::App app = MakeApp();
    DefineOptions(app, line);
    // CLI11 reports --help and --version by exceptions derived from ParseError too. Its exit
    // prints the fitting text and returns the status, 0 for those two and nonzero for a usage
    // error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    // Counted from the parser, since an empty string in options.output cannot tell an empty name
    // from an absent option.
    line->outputGiven = app.count("--output") != 0;
    line->directoryGiven = app.count("--directory") != 0;
    return -1;
}

int ParseCommandLine(int argc, const char* const* argv, CommandLine* line)
{
    // CLI11 builds every option before it reads the first argument: about half
    // of the instructions of a run that describes one small picture.
    if (ReadPlainCommandLine(argc, argv, line))
        return -1;
    // A lone --version, printed as CLI11 prints it.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // The same constant is given to set_version_flag, which keeps the two ways of printing it
        // alike.
        std::printf("%s\n", kVersionText);
        return 0;
    }
    return ParseFullCommandLine(argc, argv, line);
}

std::string CommandLineHelp()
{
    // Gives the options fields to refer to; nothing is parsed, so it keeps its defaults. Declared
    // before the app so that it is destroyed after it.
    CommandLine unused;
    CLI::App app = MakeApp();
    DefineOptions(app, &unused);
    return app.help();
}
