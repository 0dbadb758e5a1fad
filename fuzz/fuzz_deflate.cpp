// Compresses arbitrary bytes, in the standard and the smallest mode, inflates
// them with zlib and compares.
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
        CheckRoundTrip(DeflateCompressSmallest, data, size);
    return 0;
}
