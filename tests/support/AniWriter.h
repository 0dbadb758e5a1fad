// NEOchrome animations built in the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

// A NEOchrome animation of `frames` frames of 32 x 8 pixels, shown for
// `speed` VBLs each: every pixel of frame k has colour (k + 1) % 16, except
// the top line, which keeps colour 0 in every frame.
inline std::vector<uint8_t> MakeNeoAnimation(uint16_t frames, uint16_t speed)
{
    constexpr uint16_t kRowBytes = 16, kHeight = 8;
    std::vector<uint8_t> v;
    AppendU32(v, 0xBABEEBEA);
    for (uint16_t field : {kRowBytes, kHeight, uint16_t(kRowBytes * kHeight + 10), uint16_t(15), uint16_t(9),
                           frames, speed})
        AppendU16(v, field);
    AppendU32(v, 0);
    for (uint16_t k = 0; k < frames; ++k) {
        const uint32_t colour = (k + 1u) % 16;
        for (uint16_t y = 0; y < kHeight; ++y)
            for (uint16_t group = 0; group < 2; ++group)
                for (uint32_t plane = 0; plane < 4; ++plane)
                    AppendU16(v, y != 0 && (colour >> plane) & 1 ? 0xFFFF : 0);
    }
    return v;
}

}  // namespace testsupport
