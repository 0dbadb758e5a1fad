// Compresses arbitrary bytes, in the standard and the smallest mode, inflates
// them with zlib and compares; the smallest mode on one and on three threads
// must give the same stream.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "png/Checksums.h"
#include "png/Deflate.h"

namespace {

void CheckRoundTrip(Status (*compress)(const uint8_t*, uint32_t, ByteBuffer*, DeflateResult*), const uint8_t* data,
                    size_t size)
{
    ByteBuffer stream;
    DeflateResult result;
    if (!compress(data, uint32_t(size), &stream, &result).ok())
        std::abort();
    if (result.byteCount != (uint64_t(result.bitCount) + 7) / 8)
        std::abort();

    std::vector<uint8_t> back(size + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        std::abort();
    z.next_in = stream.get();
    z.avail_in = result.byteCount;
    z.next_out = back.data();
    z.avail_out = uInt(back.size());
    const int rc = inflate(&z, Z_FINISH);
    const size_t produced = z.total_out;
    const uInt leftIn = z.avail_in;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || leftIn != 0 || produced != size || (size && std::memcmp(back.data(), data, size)))
        std::abort();
    if (Crc32(data, size) != crc32(0, data, uInt(size)) || Adler32(data, size) != adler32(1, data, uInt(size)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CheckRoundTrip(DeflateCompress, data, size);
    // The smallest mode parses many times over: smaller inputs only, to keep the fuzzer quick.
    if (size <= (1u << 16))
        CheckRoundTrip([](const uint8_t* d, uint32_t n, ByteBuffer* out, DeflateResult* r) {
            return DeflateCompressSmallest(d, n, out, r);
        }, data, size);
    // The smallest mode's stream must not depend on the number of threads.
    if (size <= (1u << 16)) {
        ByteBuffer one, three;
        DeflateResult r1, r3;
        if (!DeflateCompressSmallest(data, uint32_t(size), &one, &r1, 1).ok() ||
            !DeflateCompressSmallest(data, uint32_t(size), &three, &r3, 3).ok())
            std::abort();
        if (r1.byteCount != r3.byteCount || std::memcmp(one.get(), three.get(), r1.byteCount) != 0)
            std::abort();
    }
    return 0;
}
