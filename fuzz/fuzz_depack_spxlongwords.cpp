// The longword stream of Spectrum Extended pictures.
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDepacker(data, size, [](PackedSpan packed, OutputSpan out) {
        return DepackSpxLongwords(packed, out, "SPX");
    });
}
