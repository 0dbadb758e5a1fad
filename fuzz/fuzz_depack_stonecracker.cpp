// StoneCracker 4.04 streams in the common layout (the data ends with Q, W and B).
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDepacker(data, size, [](Img& img, const uint8_t* p, uint32_t len, uint8_t* out, uint32_t n) {
        return img.DepackStoneCracker(p, len, out, n);
    });
}
