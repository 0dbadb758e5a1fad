// Pack-Ice streams: an extra first byte picks the reading (0: the 2.10
// layout, 1: the 2.40 layout, 2: what a file with "Ice!" gets, the 2.10
// layout and then the 2.40 one), then the common layout.
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int reading = data[0] % 3;
    auto depack = [reading](PackedSpan packed, OutputSpan out) {
        if (reading == 2)
            return DepackIceSignedIce210(packed, out);
        return DepackIce(packed, out, reading == 0 ? 2 : 3);
    };
    return FuzzDepacker(data + 1, size - 1, depack);
}
