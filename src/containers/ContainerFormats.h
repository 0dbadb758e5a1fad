// What the container layer's readers share: the members a reader finds,
// before their paths are cleaned and nested containers opened.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "containers/Containers.h"
#include "core/Status.h"

struct FoundMember {
    std::string rawPath;   // as the container names it, folders joined by '/'
    uint64_t size = 0;
    std::string error;     // the member cannot be read; bytes are null
    ContainerBytes bytes;
    long entryIndex = -1;  // an archive's entry number, for reading it again
};

// Sectors of a disk image that could not be decoded, with the reason.
struct BadSectors {
    uint32_t first = 0;
    uint32_t count = 0;
    std::string reason;
};

// The files of a FAT12 floppy image in the order of its folders.
Status ReadFatImage(const std::vector<uint8_t>& image, const std::vector<BadSectors>& bad,
                    const ContainerLimits& limits, std::vector<FoundMember>* members);
// The sector image an .MSA file encodes; tracks that cannot be decoded are
// zeros in it and listed in `bad`.
Status DecodeMsa(const std::vector<uint8_t>& msa, std::vector<uint8_t>* image, std::vector<BadSectors>* bad);
// True when the bytes start with a plausible MSA header.
bool IsMsaHeader(std::span<const uint8_t> bytes);

// Archives through libarchive; without it, ArchivesSupported is false and
// listing fails with a message.
bool ArchivesSupported();
// `raw`: a single compressed stream (gzip), its one member named rawName.
Status ListArchive(const ContainerBytes& bytes, bool raw, const std::string& rawName, const ContainerLimits& limits,
                   std::vector<FoundMember>* members);
Status ReadArchiveEntry(const ContainerBytes& bytes, bool raw, long index, const ContainerLimits& limits,
                        ContainerBytes* member);
// True when the archive reader finds a first entry in these bytes as an
// archive of files (a gzip stream holding a tar archive, say).
bool HoldsArchiveEntries(const ContainerBytes& bytes);
