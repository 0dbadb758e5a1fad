// Shared input layout of the per-depacker fuzz targets: the first four bytes
// give the unpacked size, the rest is the packed stream. A size of up to
// 4 MiB is taken as it is (the sizes of real files, and what mutations of
// them give); a larger value, which is what random bytes mostly are, is
// folded into 0..64 KiB. Folding it into the whole 0..4 MiB range made the
// average run clear and fault in 2 MiB of output, which cost far more than
// the depacking and gave no paths that smaller sizes do not.
// Stream and output are exact-size heap copies, so that the sanitizers see
// any access outside them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "depack/Depack.h"

using PackedSpan = std::span<const uint8_t>;
using OutputSpan = std::span<uint8_t>;

inline constexpr uint32_t kFuzzMaxUnpacked = 4u << 20;
inline constexpr uint32_t kFuzzFoldedUnpacked = 64u << 10;

template <class Depacker>
int FuzzDepacker(const uint8_t* data, size_t size, Depacker depack)
{
    if (size < 4)
        return 0;
    const uint32_t stated = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
    const uint32_t n = stated <= kFuzzMaxUnpacked ? stated : stated % (kFuzzFoldedUnpacked + 1);
    std::vector<uint8_t> packed(data + 4, data + size);
    std::vector<uint8_t> output(n);
    // A failure (damaged or exhausted data) is an ordinary outcome.
    const Status status = depack(PackedSpan(packed), OutputSpan(output));
    (void)status;
    return 0;
}
