// Planning the memory of a batch: what one job is expected to need at its
// peak, and what the machine lets the batch have.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Convert.h"
#include "containers/Containers.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// A picture without a claim: its decoded form, the work buffers of its
// reader and the palette steps, as a multiple of its (unpacked) data.
constexpr uint64_t kUnclaimedFactor = 16;
// Fixed working storage of one job (the compressor's hash chains, tables).
constexpr uint64_t kJobBase = 80 * kMiB;
// The compressor keeps 12 bytes of match information per input byte, and
// the stream it writes is at most a little longer than its input.
constexpr uint64_t kDeflateBytesPerInputByte = 14;
// An animated PNG or GIF of changing frames holds four frames of 0x00RRGGBB
// colours (the frame, the one before, the canvases it can leave).
constexpr uint64_t kFrameColourBytes = 4 * 4;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t SaturatingMul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

// A small file of /proc or /sys, whole; empty when it cannot be read. Read
// without streams: these are read in every run, and a stream's first use
// sets up the locale machinery, which nothing else in a run may need.
std::string ReadSmallFile(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "re")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// The lines of a text, each without its newline.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// The unsigned number at the start of `text` after blanks (0 when there is none).
uint64_t LeadingNumber(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return 0;
    uint64_t value = 0;
    if (std::from_chars(text.data() + start, text.data() + text.size(), value).ec != std::errc())
        return 0;
    return value;
}

// A "Key: N kB" line of a /proc file; 0 when absent.
uint64_t ProcField(const char* path, const std::string& key)
{
    const std::string text = ReadSmallFile(path);
    const std::string start = key + ":";
    for (const std::string_view line : Lines(text))
        if (line.starts_with(start))
            return SaturatingMul(LeadingNumber(line.substr(start.size())), 1024);
    return 0;
}

// The number a control-group file holds; 0 for "max" or anything else.
uint64_t ReadNumber(const std::string& path) { return LeadingNumber(ReadSmallFile(path)); }

// Room left under the memory limit of this process's control group (version
// 2), 0 when there is no limit.
uint64_t ControlGroupRoom()
{
    const std::string text = ReadSmallFile("/proc/self/cgroup");
    for (const std::string_view line : Lines(text)) {
        if (!line.starts_with("0::"))
            continue;
        const std::string dir = "/sys/fs/cgroup" + std::string(line.substr(3));
        const uint64_t limit = ReadNumber(dir + "/memory.max");
        if (limit == 0)
            return 0;
        const uint64_t used = ReadNumber(dir + "/memory.current");
        return limit > used ? limit - used : 1;
    }
    return 0;
}

// The size of the data a reader gets: for a packed file the unpacked size
// its header states, else the file's size.
uint64_t DataSize(const std::string& input)
{
    std::string reason;
    std::FILE* file = OpenInputFile(input, &reason);
    if (!file)
        return 0;
    struct stat info;
    uint64_t size = ::fstat(fileno(file), &info) == 0 ? uint64_t(info.st_size) : 0;
    uint8_t header[16] = {}, trailer[4] = {};
    if (size > 16 && std::fread(header, 1, 16, file) == 16 && ::fseeko(file, off_t(size - 4), SEEK_SET) == 0 &&
        std::fread(trailer, 1, 4, file) == 4) {
        if (const uint32_t unpacked = StatedUnpackedSize(header, trailer, size))
            size = SaturatingAdd(size, unpacked);  // both are held while unpacking
    }
    std::fclose(file);
    return size;
}

// The data size of a member, its unpacked size included.
uint64_t MemberDataSize(const std::vector<uint8_t>& data)
{
    uint64_t size = data.size();
    if (size > 16)
        if (const uint32_t unpacked = StatedUnpackedSize(data.data(), data.data() + size - 4, size))
            size = SaturatingAdd(size, unpacked);
    return size;
}

// The most bytes one member may unpack to, whatever the memory: more than any
// picture file of these machines, and the rest is a zip bomb.
constexpr uint64_t kMaxMemberBytes = 256 * kMiB;

}  // namespace

ContainerLimits ContainerLimitsFor(const ConvertOptions& options)
{
    // A member and the container it comes from are held at once, beside
    // the picture decoded from it: a member gets a quarter of the budget.
    const uint64_t budget = options.memory != 0 ? options.memory : AvailableMemory();
    ContainerLimits limits;
    limits.maxMemberBytes = budget != 0 ? std::min(kMaxMemberBytes, std::max<uint64_t>(budget / 4, 1)) : kMaxMemberBytes;
    return limits;
}

uint64_t EstimateJobMemory(const ConvertOptions& options, const std::string& input, const InnerPicture* inner)
{
    uint64_t dataSize = 0;
    ImgClaim claim;
    bool claimed = false;
    if (inner) {
        const MemberBytes bytes = ReadContainerMember(*inner->listing, inner->member);
        if (bytes.bytes) {
            dataSize = MemberDataSize(*bytes.bytes);
            claimed = ClaimLargestPicture(std::span<const uint8_t>(*bytes.bytes), &claim);
        }
    } else {
        dataSize = DataSize(input);
        claimed = ClaimLargestPicture(input, &claim);
    }
    // A true-colour picture may become indexed on the way: both forms live at once for a moment.
    const uint64_t decoded = claimed ? SaturatingAdd(claim.bytes(), uint64_t(claim.width) * claim.height)
                                     : SaturatingMul(dataSize, kUnclaimedFactor);
    uint64_t peak = SaturatingAdd(SaturatingAdd(kJobBase, dataSize), decoded);
    if (options.mode != ConvertMode::Info && options.mode != ConvertMode::Unpack) {
        // The PNG writer's image data (one filter byte per line) and what the
        // compressor needs for it; pictures beyond 4 GiB of image data are
        // refused before the compressor starts.
        const uint64_t imageData = claimed ? SaturatingAdd(claim.bytes(), claim.height) : decoded;
        peak = SaturatingAdd(peak, imageData);
        if (imageData <= UINT32_MAX)
            peak = SaturatingAdd(peak, SaturatingMul(imageData, kDeflateBytesPerInputByte));
    }
    if (options.mode == ConvertMode::Animate || options.mode == ConvertMode::Gif) {
        // An animation of changing pixels is written from four frames' colours
        // at a time (the one written, the one before, two canvases) beside the shown
        // frame: the claimed frame size, counted in four-byte colours.
        const uint64_t framePixels = claimed ? uint64_t(claim.width) * claim.height : decoded;
        peak = SaturatingAdd(peak, SaturatingMul(framePixels, kFrameColourBytes));
    }
    return peak;
}

uint64_t AvailableMemory()
{
    uint64_t room = ProcField("/proc/meminfo", "MemAvailable");
    auto within = [&room](uint64_t limit) {
        if (limit != 0)
            room = room == 0 ? limit : std::min(room, limit);
    };
    within(ControlGroupRoom());
    rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const uint64_t mapped = ProcField("/proc/self/status", "VmSize");
        within(limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 1);
    }
    return room;
}
