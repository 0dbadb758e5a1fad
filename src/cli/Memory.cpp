// Planning the memory of a batch: what one job is expected to need at its
// peak, and what the machine lets the batch have.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <string>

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

// A "Key: N kB" line of a /proc file; 0 when absent.
uint64_t ProcField(const char* path, const std::string& key)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) {
            std::istringstream words(line.substr(key.size() + 1));
            uint64_t kilobytes = 0;
            words >> kilobytes;
            return SaturatingMul(kilobytes, 1024);
        }
    return 0;
}

uint64_t ReadNumber(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word == "max")
        return 0;
    try {
        return std::stoull(word);
    } catch (...) {
        return 0;
    }
}

// Room left under the memory limit of this process's control group (version
// 2), 0 when there is no limit.
uint64_t ControlGroupRoom()
{
    std::ifstream in("/proc/self/cgroup");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("0::", 0) != 0)
            continue;
        const std::string dir = "/sys/fs/cgroup" + line.substr(3);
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
