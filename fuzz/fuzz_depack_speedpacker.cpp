// SpeedPacker 3 streams in the common layout; the data stands for the whole file.
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDepacker(data, size, [](Img& img, const uint8_t* p, uint32_t len, uint8_t* out, uint32_t n) {
        return img.DepackSpeedPacker(p, len, out, n);
    });
}
