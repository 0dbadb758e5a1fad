// SpeedPacker 3 streams in the common layout; the data stands for the whole file.
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDepacker(data, size, [](PackedSpan packed, OutputSpan out) {
        return DepackSpeedPacker(packed, out);
    });
}
