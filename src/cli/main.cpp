// quorrel-convert: converts Atari ST, Amiga and Falcon pictures to PNG, shows
// what Quorrel finds in them, and pulls the unpacked data out of packed files.
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "app/OpenFlow.h"
#include "cli/Convert.h"
#include "core/AtomicFile.h"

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

// A signal that ends the program removes the outputs being written first,
// then ends it as the signal would have (the shell shows 128 + the signal).
void RemoveTemporariesAndEnd(int signal)
{
    RemoveAtomicFileTemporaries();
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
}

void InstallSignalHandlers()
{
    // Beyond a file-size limit a write fails with "File too large" instead of
    // the signal ending the program with its outputs half written.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) {
        struct sigaction previous = {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN)
            continue;  // nohup and the like: the caller wants it ignored
        struct sigaction action = {};
        action.sa_handler = RemoveTemporariesAndEnd;
        sigfillset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

int MakeSample(const std::string& name)
{
    const std::vector<uint8_t> bytes = MakeSamplePicture();
    AtomicFile file;
    if (!file.Create(name) || !file.Write(bytes.data(), bytes.size()) || !file.Commit(true)) {
        std::fprintf(stderr, "%s: Cannot write the sample picture: %s.\n", name.c_str(),
                     std::error_code(file.error(), std::generic_category()).message().c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int RunFiles(const ConvertOptions& options)
{
    const size_t count = options.inputs.size();
    // Outputs named in advance, so that two inputs that would write the same
    // file (pic.pi1 and pic.pc1 both give pic.png) cannot overwrite each other.
    std::vector<fs::path> outputs(count);
    std::vector<std::string> clashes(count);
    if (options.mode != ConvertMode::Info) {
        std::map<fs::path, size_t> firstWriter;
        for (size_t i = 0; i < count; ++i) {
            outputs[i] = OutputPathFor(options, options.inputs[i]);
            std::error_code ec;
            const fs::path key = fs::absolute(outputs[i], ec).lexically_normal();
            auto [at, fresh] = firstWriter.emplace(key, i);
            if (!fresh)
                clashes[i] = options.inputs[i] + ": " + outputs[i].string() + " is also the output of " +
                             options.inputs[at->second] + ".\n";
        }
    }
    const bool progress = count > 1 && !options.quiet && options.mode != ConvertMode::Info &&
                          ::isatty(STDERR_FILENO);
    // Jobs run side by side only while their estimated peaks fit the memory.
    MemoryPlan memory;
    memory.budget = options.memory != 0 ? options.memory : AvailableMemory();
    memory.estimate = [&](size_t i) { return EstimateJobMemory(options, options.inputs[i]); };
    const size_t failures = RunBatch(
        count, options.jobs, progress,
        [&](size_t i) {
            if (!clashes[i].empty())
                return JobResult{false, {}, clashes[i]};
            return RunJob(options, options.inputs[i], outputs[i]);
        },
        memory);
    return failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    ConvertOptions options;
    options.jobs = std::max(1u, std::thread::hardware_concurrency());
    bool info = false, unpack = false, listFormats = false, animate = false;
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
    app.add_flag("--animate", animate, "Write the colour cycling as an animated PNG (pic.png)");
    app.add_flag("--list-formats", listFormats, "List the picture classes");
    app.add_option("--make-sample", sample, "Write a small DEGAS picture to FILE")->type_name("FILE");
    app.add_option("-j,--jobs", options.jobs, "Files done at a time (default: number of processors)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    app.add_option("--memory", options.memory,
                   "Memory the files done at a time may take together, as estimated before each starts "
                   "(for example 2G; default: the memory available)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false));
    app.add_flag("-q,--quiet", options.quiet, "No line per written file and no progress");
    app.footer("Examples:\n"
               "  quorrel-convert *.pi1                 write pic.png beside each pic.pi1\n"
               "  quorrel-convert -d out -j 4 pics/*    into the folder out, four files at a time\n"
               "  quorrel-convert --info --json a.neo   the picture's properties as JSON\n"
               "  quorrel-convert --unpack a.pc1 -o b.pc1\n"
               "  quorrel-convert --animate a.pi1       a.png plays a.pi1's colour cycling\n"
               "\nExit status: 0 when every file succeeded, 1 when any failed, 2 for a usage error.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    const int modes = int(info) + int(unpack) + int(animate) + int(listFormats) + int(!sample.empty());
    if (modes > 1)
        return UsageError("--info, --unpack, --animate, --list-formats and --make-sample exclude each other");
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
        return UsageError(options.outputDir + " is not a directory");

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

    options.mode = info      ? ConvertMode::Info
                   : unpack  ? ConvertMode::Unpack
                   : animate ? ConvertMode::Animate
                             : ConvertMode::Convert;
    InstallUnpackCapture();
    InstallSignalHandlers();
    return RunFiles(options);
}
