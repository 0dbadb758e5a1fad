// The StoneCracker generations before "S404": a first byte picks the
// generation, the next 16 are the header (2.7x's run bytes and width, 2.9x's
// and 3.00's offset widths), then the common layout.
#include <algorithm>

#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 17)
        return 0;
    const uint8_t packer = uint8_t(kPackerStoneCracker2x7 + data[0] % (kPackerStoneCrackerZulu - kPackerStoneCracker2x7 + 1));
    uint8_t header[16];
    std::copy(data + 1, data + 17, header);
    return FuzzDepacker(data + 17, size - 17, [packer, &header](PackedSpan packed, OutputSpan out) {
        return DepackStoneCrackerGeneration(packed, out, header, packer);
    });
}
