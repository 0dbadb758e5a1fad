// Shared input layout of the per-depacker fuzz targets: the first four bytes
// give the unpacked size (capped at 4 MiB), the rest is the packed stream.
// Stream and output are exact-size heap copies, so that the sanitizers see
// any access outside them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Img.h"
#include "core/ImgError.h"

inline constexpr uint32_t kFuzzMaxUnpacked = 4u << 20;

template <class Depacker>
int FuzzDepacker(const uint8_t* data, size_t size, Depacker depack)
{
    if (size < 4)
        return 0;
    const uint32_t n = ((uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3]) %
                       (kFuzzMaxUnpacked + 1);
    std::vector<uint8_t> packed(data + 4, data + size);
    std::vector<uint8_t> output(n);
    Img img;
    img.typeName = "SPX";
    try {
        depack(img, packed.data(), uint32_t(packed.size()), output.data(), n);
    } catch (const ImgError&) {
        // Exhausted packed data: an ordinary failure.
    }
    return 0;
}
