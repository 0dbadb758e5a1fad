// The picture pass of packers with a picture mode: before packing, they deal
// the bits of each group of four bit-plane words out to four new words, so
// that the planes of a screen pack better. This undoes it.
#include "depack/Depack.h"

void RegroupPlanes(std::span<uint8_t> data, PlaneWordOrder order)
{
    for (size_t at = 0; at + 8 <= data.size(); at += 8) {
        uint8_t* const g = data.data() + at;
        uint16_t o[4] = {};
        uint32_t k = 0;
        for (int i = 0; i < 4; ++i) {
            const int w = order == PlaneWordOrder::LastFirst ? 3 - i : i;
            const uint32_t word = uint32_t(g[2 * w]) << 8 | g[2 * w + 1];
            for (int b = 15; b >= 0; --b, ++k)
                o[k % 4] = uint16_t(o[k % 4] << 1 | ((word >> b) & 1));
        }
        for (int i = 0; i < 4; ++i) {
            g[2 * i] = uint8_t(o[i] >> 8);
            g[2 * i + 1] = uint8_t(o[i]);
        }
    }
}
