// Pack-Ice streams: an extra first byte picks the reading (0: the 2.10
// layout, 1: the 2.40 layout, 2: what a file with "Ice!" gets, the 2.10
// layout and then the 2.40 one), then the common layout.
#include "DepackFuzz.h"
#include "depack/PackerTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int reading = data[0] % 3;
    auto depack = [reading](Img& img, const uint8_t* p, uint32_t len, uint8_t* out, uint32_t n) {
        if (reading == 2)
            return DepackIceSignedIce210(img, p, len, out, n);
        return img.DepackIce(p, len, out, n, reading == 0 ? 2 : 3);
    };
    return FuzzDepacker(data + 1, size - 1, depack);
}
