// LZ77 (ray/.tSCc.): a forward stream of flag bytes (most significant bit
// first) announcing literals and 12-bit references into a 4096-byte history
// ring. A reference whose first byte is 0 ends the stream.
#include <array>

#include "depack/Depack.h"

namespace {

Status Invalid() { return Status::Format("Invalid %s compression", PackerNames[kPackerLz77Ray]); }

}  // namespace

Status DepackLz77Ray(std::span<const uint8_t> packedSpan, std::span<uint8_t> outputSpan)
{
    const uint8_t* const packed = packedSpan.data();
    const uint32_t packedLength = uint32_t(packedSpan.size());
    uint8_t* const output = outputSpan.data();
    const uint32_t n = uint32_t(outputSpan.size());
    // The ring starts zeroed, so references before the first byte read zeros.
    std::array<uint8_t, 4096> ring{};
    uint32_t r = 4095;
    uint32_t in = 0;
    uint32_t out = 0;
    for (;;) {
        if (in >= packedLength)
            return Invalid();
        const uint8_t flags = packed[in++];
        for (int bit = 7; bit >= 0; --bit) {
            if (in >= packedLength)
                return Invalid();
            if (!(flags >> bit & 1)) {
                if (out >= n)
                    return Invalid();
                const uint8_t b = packed[in++];
                output[out++] = b;
                ring[r] = b;
                r = (r + 1) & 4095;
                continue;
            }
            const uint8_t a = packed[in++];
            if (a == 0)
                return Status::Ok();
            if (in >= packedLength)
                return Invalid();
            const uint8_t b = packed[in++];
            const uint32_t offset = uint32_t(a & 0xF0) * 16 + b;
            const uint32_t length = (a & 15u) + 2;
            if (length > n - out)
                return Invalid();
            uint32_t s = (r - offset) & 4095;
            for (uint32_t i = 0; i < length; ++i) {
                const uint8_t v = ring[s];
                output[out++] = v;
                ring[r] = v;
                r = (r + 1) & 4095;
                s = (s + 1) & 4095;
            }
        }
    }
}
