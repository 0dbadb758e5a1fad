// Feeds arbitrary bytes to the container layer: as an .ST image (padded to a
// 720 KB disk so that the folders and the allocation table are reached), as
// the tracks of an .MSA image behind a valid header, or as an archive of each
// kind libarchive reads. Every member is read, and the first picture opened.
#include <cstdint>
#include <string>
#include <vector>

#include "app/ContainerOpen.h"

namespace {

const char* const kArchiveNames[] = {"F.ZIP", "F.LZH", "F.7Z", "F.TAR", "F.TGZ", "F.PI1.GZ"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitQuorrelImageCore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::string name;
    switch (mode % 3) {
    case 0:
        name = "F.ST";
        if (bytes.size() < 737280)
            bytes.resize(737280, 0);
        break;
    case 1: {
        // 9 sectors, two sides, tracks 0 to 79; the fuzzer writes the tracks.
        const uint8_t header[] = {0x0E, 0x0F, 0, 9, 0, 1, 0, 0, 0, 79};
        bytes.insert(bytes.begin(), header, header + sizeof header);
        name = "F.MSA";
        break;
    }
    default:
        name = kArchiveNames[(mode / 3) % (sizeof kArchiveNames / sizeof kArchiveNames[0])];
        break;
    }
    ContainerLimits limits;
    limits.maxMemberBytes = 8 << 20;
    const ContainerListing listing =
        ListContainerBytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), name, limits);
    for (const ContainerMember& m : listing.members) {
        const MemberBytes member = ReadContainerMember(listing, m.path);
        if (member.bytes && member.bytes->size() > limits.maxMemberBytes)
            __builtin_trap();
        // Inner paths never climb out of the output folder nor start at the root.
        const std::string wrapped = "/" + m.path + "/";
        if (m.path.empty() || m.path[0] == '/' || wrapped.find("/../") != std::string::npos ||
            CleanMemberPath(m.path) != m.path)
            __builtin_trap();
    }
    OpenedPicture picture;
    OpenFirstPicture(listing, 0, 1, picture, uint64_t(1) << 24);
    return 0;
}
