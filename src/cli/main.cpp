// quorrel-convert: converts Atari ST, Amiga and Falcon pictures to PNG, shows
// what Quorrel finds in them, and pulls the unpacked data out of packed files.
#include <cstdio>
#include <map>
#include <thread>

#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include "app/OpenFlow.h"
#include "cli/CommandLine.h"
#include "cli/Convert.h"
#include "core/AtomicFile.h"
#include "png/Parallel.h"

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
    return std::string("?").append(fs::absolute(output, ec).lexically_normal().string());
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
#ifdef __GLIBC__
    // The smallest mode's threads each allocate and free a band's working
    // arrays (several MB) again and again. After the first such free, glibc
    // raises its mmap threshold and serves later arrays from the threads'
    // own arenas, which keep them when freed: with 8 threads a 4096 x 4096
    // picture peaked at about 800 MB instead of 660. A fixed threshold of
    // 2 MB hands such arrays back to the system when they are freed.
    if (options.smallest && options.threadsPerFile > 1)
        mallopt(M_MMAP_THRESHOLD, 2 << 20);
#endif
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
    // Only jobs side by side are weighed against it: one at a time needs no look at /proc.
    if (std::min<size_t>(options.jobs, count) > 1)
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
    CommandLine line;
    ConvertOptions& options = line.options;
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    if (const int code = ParseCommandLine(argc, argv, &line); code >= 0)
        return code == 0 ? kExitOk : kExitUsage;
    const bool info = line.info, unpack = line.unpack, listFormats = line.listFormats, animate = line.animate,
               frames = line.frames, gif = line.gif, list = line.list;
    const std::string& sample = line.sample;
    const std::string& memory = line.memory;

    if (!memory.empty() && !ParseSize(memory, &options.memory))
        return UsageError("--memory: " + memory + " is not a size (for example 512M, 2G or a number of bytes)");
    if (line.outputGiven && options.output.empty())
        return UsageError("-o needs a file name");
    if (line.directoryGiven && options.outputDir.empty())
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
            std::fputs(CommandLineHelp().c_str(), stderr);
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
