// Turbo Packer ("TPWM"): a flag byte for every eight tokens, literals and
// 12-bit back references of 3 to 18 bytes, read forwards.
#include <cstring>

#include "core/Img.h"

int Img::DepackTurboPacker(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n)
{
    uint32_t src = 0;
    uint32_t dst = 0;
    while (src < packedLength && dst < n) {
        const uint8_t flags = packed[src++];
        for (int bit = 7; bit >= 0 && dst < n; --bit) {
            if (((flags >> bit) & 1) == 0) {
                if (src == packedLength)
                    return 0;
                output[dst++] = packed[src++];
                continue;
            }
            if (packedLength - src < 2)
                return 0;
            const uint32_t a = packed[src];
            const uint32_t b = packed[src + 1];
            src += 2;
            const uint32_t offset = (a & 0xF0) * 16 + b;
            const uint32_t length = (a & 15) + 3;
            if (length > n - dst || offset == 0 || offset > dst)
                return 0;
            // Byte by byte, so that a short offset repeats bytes.
            for (uint32_t k = 0; k < length; ++k, ++dst)
                output[dst] = output[dst - offset];
        }
    }
    // A stream used up before the output is full leaves the rest unwritten.
    if (dst < n)
        std::memset(output + dst, 0, n - dst);
    return 1;
}
