/*
 * Turns the corpus pictures into the byte streams that PNG compression works on, for size and
 * speed comparisons. The manifest is found first, its picture rows are read, and each picture is
 * loaded, written as a PNG and its image data inflated back out of that file. Pictures that fail
 * to load or write are left out, and without a corpus the result is empty. Zlib9Size works on a
 * single buffer and gives a reference size.
 */
#include "BenchImageData.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "app/OpenFlow.h"
#include "png/PngWriter.h"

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

std::vector<BenchCorpusPicture> BenchCorpusPictures()
{
    std::vector<BenchCorpusPicture> pictures;
    const auto dir = BenchCorpusDir();
    if (dir.empty())
        return pictures;
    std::ifstream manifest(dir / "manifest.tsv");
    std::string line;
    // The first line is dropped unread, so the manifest must begin with a header line.
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
        std::stringstream ss(line);
        std::string path, kind, format;
        std::getline(ss, path, '\t');
        std::getline(ss, kind, '\t');
        std::getline(ss, format, '\t');
        if (kind == "picture")
            pictures.push_back({dir / path, format});
    }
    return pictures;
}

std::map<std::string, std::vector<CorpusImageData>> CorpusImageDataByFormat()
{
    std::map<std::string, std::vector<CorpusImageData>> byFormat;
    if (BenchCorpusDir().empty() || !InitQuorrelImageCore())
        return byFormat;
    // One file is overwritten for each picture; the process id keeps runs side by side from
    // sharing it.
    const auto temp = std::filesystem::temp_directory_path() / ("quorrel-bench-" + std::to_string(getpid()) + ".png");
    for (const auto& [path, format] : BenchCorpusPictures()) {
        OpenedPicture picture;
        if (LoadPicture(path, picture).status != OpenStatus::Ok)
            continue;
        ImgDesc copy = picture.desc;
        copy.fileName = temp;
        if (!PngWriter(copy).Write().ok())
            continue;
        byFormat[format].push_back({path.string(), InflatePngImageData(ReadAll(temp))});
    }
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return byFormat;
}

size_t Zlib9Size(const uint8_t* data, size_t size)
{
    thread_local std::vector<uint8_t> out;
    z_stream z{};
    // Negative window bits select raw Deflate, so no zlib header or checksum counts towards the
    // size.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // With room for the worst case, a single Z_FINISH call can complete the stream.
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
