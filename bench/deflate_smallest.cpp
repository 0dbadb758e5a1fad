// Runs the smallest-mode Deflate compressor on raw files (for instance the
// filtered image data of PNG pictures) and prints one line per file: name,
// compressed bytes, milliseconds, then the totals. Every stream is inflated
// with zlib and compared with its input.
// Usage: bench_deflate_smallest FILE...
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <zlib.h>

#include "png/Deflate.h"

namespace {

bool InflatesTo(const uint8_t* stream, uint32_t size, const std::vector<uint8_t>& expected)
{
    std::vector<uint8_t> out(expected.size() + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<uint8_t*>(stream);
    z.avail_in = size;
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int status = inflate(&z, Z_FINISH);
    const size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    return status == Z_STREAM_END && produced == expected.size() &&
           std::equal(expected.begin(), expected.end(), out.begin());
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t totalBytes = 0;
    double totalMs = 0;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ByteBuffer stream;
        DeflateResult result;
        const auto start = std::chrono::steady_clock::now();
        const Status compressed = DeflateCompressSmallest(data.data(), uint32_t(data.size()), &stream, &result);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const bool ok = compressed.ok() && InflatesTo(stream.get(), result.byteCount, data);
        std::printf("%s %u %.1f%s\n", std::filesystem::path(argv[i]).filename().c_str(), result.byteCount, ms,
                    ok ? "" : " WRONG");
        if (!ok)
            status = 1;
        totalBytes += result.byteCount;
        totalMs += ms;
    }
    std::printf("total %ju %.1f\n", uintmax_t(totalBytes), totalMs);
    return status;
}
