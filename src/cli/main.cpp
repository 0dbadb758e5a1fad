// quorrel-convert: converts Atari ST, Amiga and Falcon pictures to PNG, shows
// what Quorrel finds in them, and pulls the unpacked data out of packed files.
#include <cstdio>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "app/OpenFlow.h"
#include "cli/Convert.h"
#include "core/AtomicFile.h"
#include "png/Parallel.h"

#ifndef QUORREL_VERSION
#define QUORREL_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "quorrel-convert: %s\nRun with --help for more information.\n", message.c_str());
    return kExitUsage;
}

int MakeSample(const std::string& name)
{
    const std::vector<uint8_t> bytes = MakeSamplePicture();
    AtomicFile file;
    if (!file.Create(name) || !file.Write(bytes.data(), bytes.size()) || !file.Commit(true)) {
        std::fprintf(stderr, "%s: Cannot write the sample picture: %s.\n", ForTerminal(name).c_str(),
                     std::error_code(file.error(), std::generic_category()).message().c_str());
        return kExitFailed;
    }
    return kExitOk;
}

// What names an output file whatever way it is written: the device and
// inode of its folder and its name in it, so that "a/x.png" and
// "alink/x.png" with alink -> a are one file. A folder that cannot be looked
// at (it does not exist: the write will fail) is named by its normal text.
std::string OutputIdentity(const fs::path& output)
{
    const fs::path name = output.filename();
    fs::path folder = output.parent_path();
    if (folder.empty())
        folder = ".";
    struct stat info;
    if (::stat(folder.c_str(), &info) == 0)
        return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "/" + name.string();
    std::error_code ec;
    return "?" + fs::absolute(output, ec).lexically_normal().string();
}

int RunFiles(ConvertOptions options)
{
    // Disk images and archives give one item per inner picture.
    std::vector<ConvertItem> items;
    for (const std::string& input : options.inputs) {
        std::vector<ConvertItem> found = ExpandInput(options, input);
        items.insert(items.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    if (!options.output.empty() && items.size() > 1)
        return UsageError("-o names the output of one picture; the container holds several: use -d");
    const size_t count = items.size();
    // With fewer files than jobs, each file's smallest mode takes its share of the cores.
    options.threadsPerFile = ThreadShare(options.jobs, count);
    // Outputs named in advance, so that two inputs that would write the same
    // file (pic.pi1 and pic.pc1 both give pic.png) cannot overwrite each other.
    std::vector<fs::path> outputs(count);
    std::vector<std::string> clashes(count);
    if (options.mode != ConvertMode::Info) {
        std::map<std::string, size_t> firstWriter;
        for (size_t i = 0; i < count; ++i) {
            outputs[i] = OutputPathFor(options, items[i].input, items[i].inner.get());
            auto [at, fresh] = firstWriter.emplace(OutputIdentity(outputs[i]), i);
            if (!fresh)
                clashes[i] = ForTerminal(items[i].input) + ": " + ForTerminal(outputs[i].string()) +
                             " is also the output of " + ForTerminal(items[at->second].input) + ".\n";
        }
    }
    const bool progress = count > 1 && !options.quiet && options.mode != ConvertMode::Info &&
                          ::isatty(STDERR_FILENO);
    // Jobs run side by side only while their estimated peaks fit the memory.
    MemoryPlan memory;
    memory.budget = options.memory != 0 ? options.memory : AvailableMemory();
    memory.estimate = [&](size_t i) { return EstimateJobMemory(options, items[i].input, items[i].inner.get()); };
    const size_t failures = RunBatch(
        count, options.jobs, progress,
        [&](size_t i) {
            if (!clashes[i].empty())
                return JobResult{false, {}, clashes[i]};
            if (!items[i].error.empty()) {
                JobResult failed{false, {}, ForTerminal(items[i].input) + ": " + ForTerminal(items[i].error) + ".\n"};
                if (options.mode == ConvertMode::Info && options.json)
                    failed.out = DescribeFailure(items[i].input, items[i].error + ".");
                return failed;
            }
            return RunJob(options, items[i].input, outputs[i], items[i].inner.get());
        },
        memory);
    return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    ConvertOptions options;
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    bool info = false, unpack = false, listFormats = false, animate = false, frames = false, gif = false,
         list = false;
    std::string sample;

    CLI::App app{"Converts Atari ST, Amiga and Falcon pictures to PNG (beside each input, extension\n"
                 "replaced by .png), describes them, or writes the unpacked data of packed files.",
                 "quorrel-convert"};
    app.set_version_flag("--version", "quorrel-convert " QUORREL_VERSION);
    app.add_option("files", options.inputs, "Picture files")->type_name("IN");
    app.add_option("-o,--output", options.output, "Output file (one input only)")->type_name("OUT");
    app.add_option("-d,--directory", options.outputDir, "Put the outputs into DIR")->type_name("DIR");
    app.add_flag("-f,--force", options.force, "Replace existing output files");
    app.add_flag("--smallest", options.smallest, "Write the smallest PNG files (slower; same pixels)");
    app.add_flag("--info", info, "Print what Quorrel finds in each file");
    app.add_flag("--json", options.json, "With --info: one JSON object per line");
    app.add_flag("--unpack", unpack, "Write the unpacked bytes of packed files (pic.pi1 gives pic.unpacked.pi1)");
    app.add_flag("--animate", animate,
                 "Write an animation's frames, or else the colour cycling, as an animated PNG (pic.png); "
                 "without it an animation gives its first frame");
    app.add_flag("--frames", frames,
                 "Write each frame of an animation as a PNG of its own (pic.000.png, pic.001.png ...; "
                 "-o and -d name them as other outputs)");
    app.add_flag("--list", list, "List the members of disk images and archives, with sizes and classes");
    app.add_flag("--gif", gif,
                 "Write an animation's frames, or else one full colour cycle, as a looping GIF (pic.gif); "
                 "a still picture as a one-frame GIF. Refused past 256 colours");
    app.add_flag("--list-formats", listFormats, "List the picture classes");
    app.add_option("--make-sample", sample, "Write a small DEGAS picture to FILE")->type_name("FILE");
    app.add_option("-j,--jobs", options.jobs, "Files done at a time (default: number of processors)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    std::string memory;
    app.add_option("--memory", memory,
                   "Memory the files done at a time may take together, as estimated before each starts "
                   "(for example 2G; default: the memory available)")
        ->type_name("SIZE");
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    if (!memory.empty() && !ParseSize(memory, &options.memory))
        return UsageError("--memory: " + memory + " is not a size (for example 512M, 2G or a number of bytes)");
    if (app.count("--output") != 0 && options.output.empty())
        return UsageError("-o needs a file name");
    if (app.count("--directory") != 0 && options.outputDir.empty())
        return UsageError("-d needs a folder name");

    const int modes =
        int(info) + int(unpack) + int(animate) + int(frames) + int(gif) + int(listFormats) + int(!sample.empty()) +
        int(list);
    if (modes > 1)
        return UsageError("--info, --unpack, --animate, --frames, --gif, --list, --list-formats and --make-sample "
                          "exclude each other");
    if (list && (!options.output.empty() || !options.outputDir.empty() || options.force))
        return UsageError("--list writes no files; -o, -d and -f do not apply");
    if (gif && options.smallest)
        return UsageError("--smallest makes PNG files smaller; it does not apply to --gif");
    if (options.json && !info)
        return UsageError("--json needs --info");
    if ((listFormats || !sample.empty()) && !options.inputs.empty())
        return UsageError(std::string(listFormats ? "--list-formats" : "--make-sample") + " takes no input files");
    if (info && (!options.output.empty() || !options.outputDir.empty() || options.force))
        return UsageError("--info writes no files; -o, -d and -f do not apply");
    if (!options.output.empty() && !options.outputDir.empty())
        return UsageError("-o and -d exclude each other");
    if (!options.output.empty() && options.inputs.size() > 1)
        return UsageError("-o names the output of one input; use -d for several");
    if (std::error_code ec; !options.outputDir.empty() && !fs::is_directory(options.outputDir, ec))
        return UsageError(ForTerminal(options.outputDir) + " is not a directory");

    if (!sample.empty())
        return MakeSample(sample);
    if (!InitQuorrelImageCore()) {
        std::fputs("quorrel-convert: The image classes could not be initialised.\n", stderr);
        return kExitFailed;
    }
    if (listFormats) {
        std::fputs(ListFormats().c_str(), stdout);
        return kExitOk;
    }
    if (options.inputs.empty()) {
        if (argc <= 1) {
            std::fputs(app.help().c_str(), stderr);
            return kExitUsage;
        }
        return UsageError("no input files");
    }

    if (list) {
        const JobResult listed = ListContainers(options);
        std::fputs(listed.out.c_str(), stdout);
        std::fputs(listed.err.c_str(), stderr);
        return listed.ok ? kExitOk : kExitFailed;
    }
    options.mode = info      ? ConvertMode::Info
                   : unpack  ? ConvertMode::Unpack
                   : animate ? ConvertMode::Animate
                   : frames  ? ConvertMode::Frames
                   : gif     ? ConvertMode::Gif
                             : ConvertMode::Convert;
    InstallUnpackCapture();
    InstallAtomicFileSignalCleanup();
    return RunFiles(options);
}
