// quorrel-convert: the work done for one input file (convert to PNG, describe,
// unpack), the naming of outputs, and the batch runner that does many files at
// a time and reports them in input order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AtomicFile;
struct ContainerListing;
struct ContainerLimits;

enum class ConvertMode { Convert, Info, Unpack, Animate, Frames, Gif };

// A picture inside a disk image or archive: the container's listing, the
// member's inner path and the container as the command line names it.
struct InnerPicture {
    std::shared_ptr<const ContainerListing> listing;
    std::string member;
    std::string container;
};

struct ConvertOptions {
    ConvertMode mode = ConvertMode::Convert;
    std::vector<std::string> inputs;
    std::string output;     // -o: the output of the single input
    std::string outputDir;  // -d: outputs go into this directory
    bool force = false;     // -f: replace existing outputs
    bool json = false;      // --info as one JSON object per line
    bool quiet = false;     // -q: no line per converted file
    bool smallest = false;  // --smallest: the smallest PNG files instead of the standard compressor's
    unsigned jobs = 1;
    unsigned threadsPerFile = 1;  // threads of one file's --smallest: the jobs' cores shared among the files
    uint64_t memory = 0;    // --memory: bytes the running jobs may take together (0: what is available)
    uint64_t maxPixels = uint64_t(1) << 28;  // --max-pixels: larger pictures are refused before decoding

    bool operator==(const ConvertOptions&) const = default;
};

// What one file produced: text for stdout and for stderr, and whether it worked.
struct JobResult {
    bool ok = false;
    std::string out;
    std::string err;
};

// The output name for an input: -o as given, else the input's name with the
// extension replaced (".png" when converting, ".gif" for --gif, ".unpacked" +
// the old extension when unpacking), beside the input or in -d.
// For an inner picture, the container's stem is a folder beside the container
// (or in -d) and the inner folders are kept: out/DISK/PICS/TREE.png.
std::filesystem::path OutputPathFor(const ConvertOptions& options, const std::filesystem::path& input,
                                    const InnerPicture* inner = nullptr);
// The output of frame `index` for --frames: the output name's extension
// replaced by the frame number and ".png" (pic.png gives pic.000.png).
std::filesystem::path FramePathFor(const std::filesystem::path& output, uint32_t index);

// Runs the chosen mode for one input (a file, or with `inner` a picture
// inside a container named `input`). `output` is ignored by --info.
JobResult RunJob(const ConvertOptions& options, const std::string& input, const std::filesystem::path& output,
                 const InnerPicture* inner = nullptr);

// The pictures the converter finds for one input: the input itself when it
// is no container, else every inner picture (or the one named inside it),
// with the failures of members that cannot be read.
struct ConvertItem {
    std::string input;  // "DISK.MSA/PICS/TREE.PI1" for an inner picture
    std::shared_ptr<const InnerPicture> inner;
    std::string error;  // fails with this text without being opened
};
std::vector<ConvertItem> ExpandInput(const ConvertOptions& options, const std::string& input);

// --list: the members of each container with their sizes and the class each
// opens as. Returns the text for stdout and stderr and whether all inputs
// were containers.
JobResult ListContainers(const ConvertOptions& options);

// How far one member may go: the memory gate's budget bounds the bytes a
// member of a container may unpack to.
ContainerLimits ContainerLimitsFor(const ConvertOptions& options);

// Installs the hook that lets --unpack capture the depacked bytes; call once,
// before any file is opened.
void InstallUnpackCapture();

// Writes an output file safely: `write` fills `file`, a fresh temporary
// beside `target`, and returns its own error text or ""; the file then takes
// the target's place (replacing an existing target only when `force`).
// Returns the error text, "" on success.
std::string WriteOutputFile(const std::filesystem::path& target, bool force,
                            const std::function<std::string(AtomicFile& file)>& write);

// How much memory the jobs may take together: job i starts only when
// estimate(i) fits beside the estimates of the jobs running, in input order;
// a job always starts when none runs, however large its estimate.
struct MemoryPlan {
    uint64_t budget = 0;  // 0: no limit
    std::function<uint64_t(size_t index)> estimate;
};

// Runs job(0) .. job(count - 1) on up to `threads` threads. Each result is
// printed (stdout, then stderr) as soon as every earlier one has been, so the
// report is in input order whatever finishes first. With `progress`, a line
// "done/total" is kept up to date on stderr. Returns the number of failures.
size_t RunBatch(size_t count, unsigned threads, bool progress, const std::function<JobResult(size_t)>& job,
                const MemoryPlan& memory = {});

// The peak memory one job is expected to need for this input: its data (for a
// packed file also the unpacked size its header states), the decoded picture
// as its header claims it (else a multiple of the data's size) and, when
// writing a PNG, the writer's storage.
uint64_t EstimateJobMemory(const ConvertOptions& options, const std::string& input,
                           const InnerPicture* inner = nullptr);

// The memory the batch may use: what the system has available, within the
// process's control-group and address-space limits; 0 when it cannot be told.
uint64_t AvailableMemory();

// The description of the opened picture for --info, as text or as JSON.
struct OpenedPicture;
// An inner picture's description names its container and member too.
std::string DescribePicture(const std::string& input, const std::filesystem::path& fullPath,
                            const OpenedPicture& picture, bool json, const InnerPicture* inner = nullptr);
// The JSON line --info --json prints for a file that could not be opened.
std::string DescribeFailure(const std::string& input, const std::string& error);

// A name or text for the terminal: control characters (a newline, ESC) are
// written as escapes (\n, \x1b), so that a file name cannot move the cursor
// or change colours. Other bytes are kept.
std::string ForTerminal(const std::string& text);

// A size such as 2G, 512M, 100k or 123456 (bytes; k, M, G, T, P, E count in
// 1024s, optionally followed by B or iB); false for anything else, a sign
// or a value beyond 64 bits.
bool ParseSize(const std::string& text, uint64_t* bytes);

// The class table as the About box lists it, with display names and patterns.
std::string ListFormats();

// A 32034-byte DEGAS low-resolution picture with a colourful 16-colour pattern.
std::vector<uint8_t> MakeSamplePicture();
