/*
 * Gives the test suites their corpus, comparable pictures, scratch directories and shell commands.
 * CorpusDir finds the corpus, ReadManifest turns its table into rows, and
 * ForEachOpenedCorpusPicture loads the picture rows and passes them to a callback. ReadPngRgb and
 * DescToRgb both produce packed RGB with the top line first, so FirstDifference can compare a
 * reference PNG with what the program decoded. An absent corpus travels through these functions as
 * an empty path, then no rows, then a count of 0.
 */
#include "support/TestSupport.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "app/OpenFlow.h"

namespace testsupport {

std::filesystem::path CorpusDir()
{
    std::filesystem::path dir;
    if (const char* env = std::getenv("QUORREL_CORPUS"))
        dir = env;
    else
        dir = std::filesystem::path(QUORREL_SOURCE_DIR) / ".." / "shared" / "corpus";
    std::error_code ec;
    // The manifest decides whether the corpus is there. With an error code passed in, a failing
    // lookup also gives the empty path instead of an exception.
    if (!std::filesystem::exists(dir / "manifest.tsv", ec))
        return {};
    return std::filesystem::weakly_canonical(dir, ec);
}

std::vector<ManifestRow> ReadManifest()
{
    std::vector<ManifestRow> rows;
    auto dir = CorpusDir();
    if (dir.empty())
        return rows;
    std::ifstream in(dir / "manifest.tsv");
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // The first line holds the column titles.
        if (first) {
            first = false;
            continue;
        }
        if (line.empty())
            continue;
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string col;
        while (std::getline(ss, col, '\t'))
            cols.push_back(col);
        // getline yields no field after a trailing tab, so a row can come up short. Padding to
        // eight keeps cols[7] valid; further columns are dropped.
        cols.resize(8);
        rows.push_back({cols[0], cols[1], cols[2], cols[3], cols[4], cols[5], cols[6], cols[7]});
    }
    return rows;
}

std::optional<RgbImage> ReadPngRgb(const std::filesystem::path& path, std::string* error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error)
            *error = image.message;
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    RgbImage out;
    out.width = image.width;
    out.height = image.height;
    // Three bytes per pixel without row padding, which matches the row stride of 0 passed below.
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        if (error)
            *error = image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

RgbImage DescToRgb(const ImgDesc& desc)
{
    RgbImage out;
    out.width = desc.width;
    out.height = desc.height;
    out.rgb.resize(size_t(desc.width) * desc.height * 3);
    for (uint32_t y = 0; y < desc.height; ++y) {
        const uint32_t srcRow = desc.height - 1 - y;  // buffers are bottom line first
        for (uint32_t x = 0; x < desc.width; ++x) {
            uint8_t* d = &out.rgb[(size_t(y) * desc.width + x) * 3];
            // Indexed pixels win when a palette is there too. With neither kind of pixels the
            // result stays black.
            if (desc.indexedPixels && desc.palette) {
                const uint32_t c = desc.palette[desc.indexedPixels[size_t(srcRow) * desc.width + x]];
                d[0] = uint8_t(c >> 16);
                d[1] = uint8_t(c >> 8);
                d[2] = uint8_t(c);
            } else if (desc.rgbPixels) {
                // Stored pixels are blue, green, red, so the outer two bytes change places.
                const uint8_t* s = &desc.rgbPixels[(size_t(srcRow) * desc.width + x) * 3];
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
    }
    return out;
}

long FirstDifference(const RgbImage& a, const RgbImage& b)
{
    // Pictures of different size count as differing at pixel 0, because -1 is kept for equality.
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size())
        return 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        if (a.rgb[i] != b.rgb[i])
            return long(i / 3);
    return -1;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> DirectoryNames(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir()
{
    // The counter separates directories within a process and the process id separates test
    // programs running at once: 4711-0, 4711-1.
    static std::atomic<unsigned> counter{0};
    path_ = std::filesystem::path(QUORREL_BINARY_DIR) / "test-tmp" /
            (std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir()
{
    // The error code keeps remove_all from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void InitClassesOnce() { InitQuorrelImageCore(); }

int ForEachOpenedCorpusPicture(const std::function<void(const ManifestRow&, OpenedPicture&)>& visit)
{
    InitClassesOnce();
    int opened = 0;
    for (const auto& row : ReadManifest()) {
        if (row.kind != "picture")
            continue;
        // The picture lives for one pass of the loop, so visit must not keep references to it.
        OpenedPicture picture;
        if (LoadPicture(CorpusDir() / row.path, picture).status != OpenStatus::Ok)
            continue;  // a class this build does not have yet
        visit(row, picture);
        ++opened;
    }
    return opened;
}

std::vector<uint8_t> SolidGemImg(uint16_t width, uint16_t height, uint8_t fill)
{
    std::vector<uint8_t> f;
    for (uint16_t w : std::initializer_list<uint16_t>{1, 8, 1, 1, 85, 85, width, height})
        AppendU16(f, w);
    // The top bit of a run byte is the colour and the low seven its length in bytes, hence at most
    // 127. Any non-zero fill counts as set.
    const uint8_t colour = fill ? 0x80 : 0x00;
    for (uint32_t y = 0; y < height; y += 255) {
        f.insert(f.end(), {0, 0, 0xFF, 0xFF});
        // A line of 16000 pixels is 2000 bytes: 15 runs of 127 and one of 95. With the 4-byte
        // record that is 20 bytes, and 63 such groups after the 16-byte header make 1,276.
        for (uint32_t left = (width + 7u) / 8u; left > 0;) {
            const uint32_t n = std::min(left, 127u);
            f.push_back(uint8_t(colour | n));
            left -= n;
        }
    }
    return f;
}

// A single quote cannot stand inside single quotes, so the word is closed, an escaped quote added
// and the word reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int RunShell(const std::string& command, std::string* out)
{
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    std::array<char, 4096> buffer;
    // Reading to the end before pclose keeps the command from blocking on a full pipe.
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), p))
        text.append(buffer.data(), n);
    const int status = ::pclose(p);
    if (out)
        *out = text;
    // A command ended by a signal has no exit status and gives -1, as does a failed popen, which
    // leaves *out untouched.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* name) { return RunShell(std::string("command -v ") + name + " >/dev/null") == 0; }

}  // namespace testsupport
