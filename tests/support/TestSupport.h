// Helpers shared by the test suites.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ImgDesc.h"

struct OpenedPicture;

namespace testsupport {

// ../shared/corpus beside the repository (QUORREL_CORPUS overrides it);
// empty when absent, so that corpus tests can skip.
std::filesystem::path CorpusDir();

struct ManifestRow {
    std::string path, kind, format, expected, width, height, madeBy, notes;
    bool quirk() const { return notes.find("quirk:") != std::string::npos; }
};
// All rows of corpus/manifest.tsv (empty when the corpus is absent).
std::vector<ManifestRow> ReadManifest();

// A picture as 8-bit RGB, top line first.
struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel: red, green, blue
    bool operator==(const RgbImage&) const = default;
};
// Pixel (x, y) of an RGB image, top line first, as 0x00RRGGBB.
inline uint32_t RgbAt(const RgbImage& image, uint32_t x, uint32_t y)
{
    const size_t at = (size_t(y) * image.width + x) * 3;
    return uint32_t(image.rgb[at]) << 16 | uint32_t(image.rgb[at + 1]) << 8 | image.rgb[at + 2];
}
// Reads a PNG file with libpng into 8-bit RGB (palette, grey and alpha expanded/dropped).
std::optional<RgbImage> ReadPngRgb(const std::filesystem::path& path, std::string* error = nullptr);
// What a published ImgDesc shows, as top-down RGB.
RgbImage DescToRgb(const ImgDesc& desc);
// Index of the first differing pixel, or -1 when equal (sizes included).
long FirstDifference(const RgbImage& a, const RgbImage& b);

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A fresh directory under the build tree, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Big-endian appenders for building fixtures.
inline void AppendU16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
inline void AppendU32(std::vector<uint8_t>& v, uint32_t x)
{
    AppendU16(v, uint16_t(x >> 16));
    AppendU16(v, uint16_t(x));
}
inline void AppendText(std::vector<uint8_t>& v, const char* s)
{
    while (*s)
        v.push_back(uint8_t(*s++));
}

// Limits the size of files this process may write, so that writing fails
// part-way (with EFBIG: SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// A word for /bin/sh, in single quotes.
std::string Quote(const std::string& s);
// Runs a shell command; returns its exit status and what it printed (standard
// output and standard error together).
int RunShell(const std::string& command, std::string* out = nullptr);
// True when the command is on PATH.
bool HaveTool(const char* name);

// The names in a directory, sorted.
std::vector<std::string> DirectoryNames(const std::filesystem::path& dir);

// Ensures the program's class table is filled (idempotent).
void InitClassesOnce();

// Opens every corpus picture that this build reads, as the viewer does, and
// calls visit(row, picture) for each; returns how many were opened (0 also
// when the corpus is absent).
int ForEachOpenedCorpusPicture(const std::function<void(const ManifestRow&, OpenedPicture&)>& visit);

// A one-plane GEM raster picture of one colour (fill 0 or 0xFF) coded as
// tightly as the format allows: every 255 lines one replication record and
// one line of 127-byte solid runs. 16000 x 16000 pixels take 1,276 bytes.
std::vector<uint8_t> SolidGemImg(uint16_t width, uint16_t height, uint8_t fill = 0xFF);

}  // namespace testsupport
