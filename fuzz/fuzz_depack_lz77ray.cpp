// LZ77 (ray) streams.
#include "DepackFuzz.h"

// No selector byte is taken: FuzzDepacker gets all of the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDepacker(data, size, [](PackedSpan packed, OutputSpan out) {
        return DepackLz77Ray(packed, out);
    });
}
