// Writers of Atari floppy images for the container tests: a FAT12 .ST image
// laid out as TOS formats a 720 KB disk (no 0x55 0xAA mark), with hooks to
// damage it, and the .MSA coding of such an image.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A 32034-byte DEGAS low-resolution picture whose pattern depends on `seed`.
std::vector<uint8_t> DegasPicture(uint8_t seed);

class FatImageWriter {
public:
    // 80 tracks, 9 sectors of 512 bytes, two sides; two clusters to a sector pair.
    FatImageWriter();

    // Adds a file ("PICS/TREE.PI1": folders are made on the way, each one
    // cluster long) in consecutive clusters.
    void AddFile(const std::string& path, const std::vector<uint8_t>& bytes);
    // Adds a bare entry to a folder ("" for the root): a deleted one starts
    // with 0xE5, a volume label has attribute 0x08, a folder 0x10.
    void AddEntry(const std::string& folder, const std::string& name11, uint8_t attributes, uint16_t cluster,
                  uint32_t size);

    uint32_t FirstCluster(const std::string& path) const;
    void SetFat(uint32_t cluster, uint32_t value);
    uint32_t Fat(uint32_t cluster) const;
    void SetSize(const std::string& path, uint32_t size);
    void SetCluster(const std::string& path, uint16_t cluster);

    std::vector<uint8_t>& image() { return image_; }

    static constexpr uint32_t kClusterBytes = 1024;
    static constexpr uint32_t kDataStart = 18;  // the first data sector

private:
    uint32_t Allocate(size_t bytes);
    size_t FolderEntryAt(const std::string& folder);  // where a new entry of that folder goes
    size_t ClusterOffset(uint32_t cluster) const { return (kDataStart + (cluster - 2) * 2) * 512; }

    std::vector<uint8_t> image_;
    uint32_t nextCluster_ = 2;
    std::map<std::string, size_t> entries_;         // path -> offset of its folder entry
    std::map<std::string, uint32_t> folderCluster_;  // folder path -> its cluster ("" is the root)
    std::map<std::string, size_t> folderFill_;       // folder path -> entries used
};

// One MSA track's data as the file stores it (after its length word).
std::vector<uint8_t> MsaTrackData(const uint8_t* track, uint32_t bytes);
// An MSA file from its header fields and the stored data of each track and
// side in order.
std::vector<uint8_t> MsaFile(uint16_t sectors, uint16_t sides, uint16_t first, uint16_t last,
                             const std::vector<std::vector<uint8_t>>& tracks);
// The tracks of a sector image, coded (runs where they save room).
std::vector<std::vector<uint8_t>> MsaTracks(const std::vector<uint8_t>& image, uint16_t sectors);

}  // namespace testsupport
