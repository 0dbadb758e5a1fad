// Pack-Ice 1.x streams (the file without its size and tag) in the common layout.
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDepacker(data, size, [](PackedSpan packed, OutputSpan out) { return DepackIce1(packed, out); });
}
