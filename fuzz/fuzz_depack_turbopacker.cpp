// Turbo Packer streams in the common layout.
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDepacker(data, size, [](PackedSpan packed, OutputSpan out) {
        return DepackTurboPacker(packed, out);
    });
}
