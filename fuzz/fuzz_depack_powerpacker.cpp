// PowerPacker streams: an extra first byte is the skip count, then the common
// layout. As in a real file, the data starts with the four offset widths,
// which the depacker takes from the header.
#include <algorithm>

#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t skip = data[0];
    return FuzzDepacker(data + 1, size - 1, [skip](Img& img, const uint8_t* p, uint32_t len, uint8_t* out, uint32_t n) {
        std::copy(p, p + std::min<uint32_t>(len, 4), img.header + 4);
        return img.DepackPowerPacker(p, len, out, n, skip);
    });
}
