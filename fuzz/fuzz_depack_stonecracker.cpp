// StoneCracker 4.04 streams in the common layout (the data ends with Q, W and B).
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDepacker(data, size, [](PackedSpan packed, OutputSpan out) {
        return DepackStoneCracker(packed, out);
    });
}
