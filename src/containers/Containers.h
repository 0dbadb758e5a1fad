// Disk images and archives opened as folders of files: Atari floppy images
// (.ST, .MSA) and, when the build has libarchive, ZIP, LHA/LZH, 7z, tar and
// gzip. Bytes and names go in, members with their bytes and inner names come
// out; nested containers are opened too and their members listed under the
// nested container's name ("ARC.ZIP/DISK.MSA/PICS/TREE.PI1").
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

using ContainerBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct ContainerLimits {
    // A member that claims or unpacks to more bytes is refused with a message.
    uint64_t maxMemberBytes = uint64_t(256) << 20;
    // The outer container is level 1; a container nested deeper is refused.
    unsigned maxDepth = 4;
};

struct ContainerMember {
    // The cleaned inner path ('/' between folders, no "..", no absolute
    // start, no control characters), nested containers included.
    std::string path;
    // The same path with each nested container named as a folder by its stem
    // ("DISK/PICS/TREE.PI1" for "DISK.MSA/PICS/TREE.PI1"), for output names.
    std::string folderPath;
    uint64_t size = 0;
    // Why the member cannot be read; empty when it can.
    std::string error;
};

struct ContainerState;

struct ContainerListing {
    bool isContainer = false;
    std::string kind;   // "ST", "MSA", "ZIP", "LHA", "7Z", "TAR", "GZIP"
    std::string name;   // the container's name as given
    std::string error;  // the container as a whole could not be read
    std::vector<ContainerMember> members;  // in natural order of their paths
    std::shared_ptr<const ContainerState> state;  // what ReadContainerMember reads from
};

// The container kind of these bytes ("" when they are no container): by
// their signature, or for .ST images by the name's extension.
std::string ContainerKind(const std::vector<uint8_t>& bytes, const std::string& name);

// The kind that the first bytes of a file of `size` bytes named `name` show
// (the signature, or for an .ST image the name's extension and the size),
// without loading the archive library: an archive kind here may still be
// one this build cannot read. "" when they show no container.
std::string ContainerKindOfHead(std::span<const uint8_t> head, uint64_t size, const std::string& name);

// Lists a file: isContainer is false (and no error is set) when it is no
// container; a file that cannot be read is no container either.
ContainerListing ListContainer(const std::filesystem::path& file, const ContainerLimits& limits = {});
// The same for bytes in memory named `name` (its extension counts).
ContainerListing ListContainerBytes(ContainerBytes bytes, const std::string& name,
                                    const ContainerLimits& limits = {});

struct MemberBytes {
    ContainerBytes bytes;  // null on failure
    std::string name;      // the listing's name + "/" + the member's path
    std::string error;
};
// The bytes of the member whose path is memberPath.
MemberBytes ReadContainerMember(const ContainerListing& listing, const std::string& memberPath);

// Splits a name such as "pics/DISK.MSA/PICS/TREE.PI1" that leads to no file
// into the container file it starts with and the inner path; false when no
// leading part of it is a regular file.
bool SplitContainerPath(const std::filesystem::path& name, std::filesystem::path* container, std::string* inner);

// An inner path as it may become an output name: '\' counts as '/', empty,
// "." and ".." parts and a leading drive ("C:") are dropped, control
// characters become '_'; "_" when nothing is left.
std::string CleanMemberPath(const std::string& raw);

// The text of a member's size beyond the limit, the same for every kind.
std::string MemberTooLargeText(uint64_t size, uint64_t limit);
// The text of a whole container of `size` bytes beyond what the limits let
// be held while its members are read; "" when it is within them.
std::string ContainerTooLargeText(uint64_t size, const ContainerLimits& limits);

// The file patterns of the containers this build reads ("*.st", "*.msa",
// and the archives' when it has libarchive), sorted.
std::vector<std::string> ContainerFilePatterns();
