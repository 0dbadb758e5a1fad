// Pack-Ice streams of both variants: an extra first byte picks the variant
// (odd: 2.10, even: 2.40), then the common layout.
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int variant = data[0] & 1 ? 2 : 3;
    return FuzzDepacker(data + 1, size - 1, [variant](Img& img, const uint8_t* p, uint32_t len, uint8_t* out, uint32_t n) {
        return img.DepackIce(p, len, out, n, variant);
    });
}
