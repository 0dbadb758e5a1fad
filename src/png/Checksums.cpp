/*
 * Computes both checksums so that a returned value can be passed back as `previous`: each function
 * unpacks its running state from it and packs the state again at the end. The CRC goes byte by
 * byte through a table built at compile time.
 */
#include "png/Checksums.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t previous)
{
    // Undoes the inversion of the previous return; the default 0 becomes the all-ones start.
    uint32_t crc = ~previous;
    for (size_t i = 0; i < length; ++i)
        crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Adler32(const uint8_t* data, size_t length, uint32_t previous)
{
    uint32_t s1 = previous & 0xFFFF, s2 = previous >> 16;
    for (size_t p = 0; p < length;) {
        // 5552 bytes is the most Adler-32 can take before its sums overflow 32 bits.
        const size_t end = std::min(length, p + 5552);
        for (; p < end; ++p) {
            s1 += data[p];
            s2 += s1;
        }
        s1 %= 65521;
        s2 %= 65521;
    }
    return s2 << 16 | s1;
}
