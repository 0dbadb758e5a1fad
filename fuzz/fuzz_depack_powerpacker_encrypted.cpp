// Encrypted PowerPacker streams and their key search: a first byte is the
// skip count, then the common layout; the data is the file from offset 4
// (check word, offset widths, stream, trailer).
#include "DepackFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint32_t skip = data[0] % 32;
    return FuzzDepacker(data + 1, size - 1, [skip](PackedSpan packed, OutputSpan out) {
        return DepackPowerPackerEncrypted(packed, out, skip);
    });
}
