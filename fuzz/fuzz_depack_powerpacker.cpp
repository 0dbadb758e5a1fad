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
    return FuzzDepacker(data + 1, size - 1, [skip](PackedSpan packed, OutputSpan out) {
        // The offset widths are the first four bytes of the data, as in a file.
        uint8_t widths[4] = {};
        std::copy(packed.begin(), packed.begin() + std::min<size_t>(packed.size(), 4), widths);
        return DepackPowerPacker(packed, out, widths, skip);
    });
}
