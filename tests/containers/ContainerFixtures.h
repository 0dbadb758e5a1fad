// Pictures and archives the container tests build: a DEGAS picture, archives
// written with libarchive, and images made with the Debian tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ArchiveFile {
    std::string name;
    std::vector<uint8_t> bytes;
};
// An archive in libarchive's format `format` ("zip", "7zip", "ustar", "raw"),
// through gzip when `gzip`.
std::vector<uint8_t> WriteArchive(const char* format, bool gzip, const std::vector<ArchiveFile>& files);

// An LHA archive of stored ("-lh0-") members with level-0 headers, as old
// Atari archivers wrote them; libarchive writes no LHA archives.
std::vector<uint8_t> StoredLha(const std::vector<ArchiveFile>& files);

// Runs a command and fails the test (returning false) when it fails.
bool RunTool(const std::string& command);

// A 720 KB .ST image made with mtools holding `files` ("PICS/TREE.PI1":
// folders are made), written to `image`.
bool MakeMtoolsImage(const std::filesystem::path& image, const std::vector<ArchiveFile>& files,
                     const std::string& format = "720");
// hmsa's .MSA of an .ST image; returns the MSA's path.
std::filesystem::path MakeMsa(const std::filesystem::path& st);

}  // namespace testsupport
