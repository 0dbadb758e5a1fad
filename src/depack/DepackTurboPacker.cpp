// Turbo Packer ("TPWM"): a flag byte for every eight tokens, literals and
// 12-bit back references of 3 to 18 bytes, read forwards.
#include "depack/Depack.h"

namespace {

Status Invalid() { return Status::Format("Invalid %s compression", PackerNames[kPackerTurboPacker]); }

}  // namespace

Status DepackTurboPacker(std::span<const uint8_t> in, std::span<uint8_t> out)
{
    const uint8_t* const packed = in.data();
    const uint32_t packedLength = uint32_t(in.size());
    uint8_t* const output = out.data();
    const uint32_t n = uint32_t(out.size());
    uint32_t src = 0;
    uint32_t dst = 0;
    while (src < packedLength && dst < n) {
        const uint8_t flags = packed[src++];
        for (int bit = 7; bit >= 0 && dst < n; --bit) {
            if (((flags >> bit) & 1) == 0) {
                if (src == packedLength)
                    return Invalid();
                output[dst++] = packed[src++];
                continue;
            }
            if (packedLength - src < 2)
                return Invalid();
            const uint32_t a = packed[src];
            const uint32_t b = packed[src + 1];
            src += 2;
            const uint32_t offset = (a & 0xF0) * 16 + b;
            const uint32_t length = (a & 15) + 3;
            if (length > n - dst || offset == 0 || offset > dst)
                return Invalid();
            // Byte by byte, so that a short offset repeats bytes.
            for (uint32_t k = 0; k < length; ++k, ++dst)
                output[dst] = output[dst - offset];
        }
    }
    // A stream used up before the output is full has lost its end (a cut
    // file): its header's size is not met.
    if (dst < n)
        return EndOfData();
    return Status::Ok();
}
