// Atomik Cruncher 3.5 packed data.
#include "DepackFuzz.h"

// Passes the whole input on unchanged; the lambda adapts the depacker to FuzzDepacker's callback.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDepacker(data, size, [](PackedSpan packed, OutputSpan out) {
        return DepackAtomik(packed, out);
    });
}
