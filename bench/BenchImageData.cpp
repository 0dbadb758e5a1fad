#include "BenchImageData.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "app/OpenFlow.h"
#include "png/ImgPNG.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::filesystem::path BenchCorpusDir()
{
    std::filesystem::path dir = std::getenv("QUORREL_CORPUS") ? std::filesystem::path(std::getenv("QUORREL_CORPUS"))
                                                               : std::filesystem::path(QUORREL_SOURCE_DIR) / ".." / "shared" / "corpus";
    std::error_code ec;
    return std::filesystem::exists(dir / "manifest.tsv", ec) ? std::filesystem::weakly_canonical(dir, ec)
                                                             : std::filesystem::path();
}

std::vector<uint8_t> InflatePngImageData(const std::vector<uint8_t>& png)
{
    std::vector<uint8_t> zlibData;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            zlibData.insert(zlibData.end(), png.begin() + long(at) + 8, png.begin() + long(at) + 8 + length);
        at += 12 + size_t(length);
    }
    std::vector<uint8_t> result, out(1 << 20);
    z_stream z{};
    inflateInit(&z);
    z.next_in = zlibData.data();
    z.avail_in = uInt(zlibData.size());
    int rc;
    do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        rc = inflate(&z, Z_NO_FLUSH);
        result.insert(result.end(), out.begin(), out.begin() + long(out.size() - z.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END ? result : std::vector<uint8_t>{};
}

std::map<std::string, std::vector<CorpusImageData>> CorpusImageDataByFormat()
{
    std::map<std::string, std::vector<CorpusImageData>> byFormat;
    const auto dir = BenchCorpusDir();
    if (dir.empty() || !InitQuorrelImageCore())
        return byFormat;
    std::ifstream manifest(dir / "manifest.tsv");
    std::string line;
    std::getline(manifest, line);
    const auto temp = std::filesystem::temp_directory_path() / ("quorrel-bench-" + std::to_string(getpid()) + ".png");
    while (std::getline(manifest, line)) {
        std::stringstream ss(line);
        std::string path, kind, format;
        std::getline(ss, path, '\t');
        std::getline(ss, kind, '\t');
        std::getline(ss, format, '\t');
        if (kind != "picture")
            continue;
        OpenedPicture picture;
        if (LoadPicture(dir / path, picture).status != OpenStatus::Ok)
            continue;
        ImgPNG png;
        ImgDesc copy = picture.desc;
        copy.fileName = temp;
        if (!png.Write(&copy))
            continue;
        byFormat[format].push_back({path, InflatePngImageData(ReadAll(temp))});
    }
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return byFormat;
}

size_t Zlib9Size(const uint8_t* data, size_t size)
{
    thread_local std::vector<uint8_t> out;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    out.resize(deflateBound(&z, uLong(size)));
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    const size_t produced = z.total_out;
    deflateEnd(&z);
    return produced;
}
