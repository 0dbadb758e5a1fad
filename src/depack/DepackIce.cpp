// Pack-Ice: a backward LZ stream. Variant 2 ("Ice!", 2.10) reads longword
// units and copies a match from f + length places above; variant 3 ("ICE!",
// 2.40) reads bytes and copies from f + 1 (+ c) places above.
#include <cstring>

#include "core/Img.h"
#include "depack/BitReader.h"
#include "depack/Depack.h"

namespace {

// Literal-run count: a chain of fields; an all-ones field goes on to the next.
struct CountStep {
    uint8_t width;
    uint16_t base;
};
constexpr CountStep kLiteralSteps[] = {{1, 1}, {2, 2}, {2, 5}, {3, 8}, {8, 15}, {15, 270}};

// Match-length code c by length class (the number of leading 1 bits, at most 4).
constexpr uint8_t kLengthExtraBits[] = {0, 0, 1, 2, 10};
constexpr uint16_t kLengthBase[] = {0, 1, 2, 4, 8};

}  // namespace

int Img::DepackIce(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n, int variant)
{
    const bool v2 = variant == 2;
    const char* name = PackerNames[v2 ? 2 : 3];
    StartBitsBackward(bits, packed, packed + packedLength, v2 ? BitUnits::Longwords : BitUnits::Bytes, false);
    if (!SkipToMarkerBit())
        return Fail("Invalid %s compression", name);
    if (n == 0)
        return 1;

    uint8_t* const outEnd = output + n;
    uint8_t* p = outEnd;
    uint32_t remaining = n;
    for (;;) {
        if (GetBitsBackward(1)) {
            uint32_t count = 0;
            for (const CountStep& step : kLiteralSteps) {
                const uint32_t value = GetBitsBackward(step.width);
                count = value + step.base;
                if (value != (1u << step.width) - 1)
                    break;
            }
            if (count > remaining)
                count = remaining;
            // Literal bytes lie in the packed data just below the bits read so far.
            const uint8_t* source = TakeBytesBackward(bits, count);
            p -= count;
            std::memcpy(p, source, count);
            remaining -= count;
            if (remaining == 0)
                return 1;
        }

        uint32_t lengthClass = 0;
        while (lengthClass < 4 && GetBitsBackward(1))
            ++lengthClass;
        const uint32_t c = GetBitsBackward(kLengthExtraBits[lengthClass]) + kLengthBase[lengthClass];
        uint32_t length = c + 2;

        uint32_t f;
        if (c == 0) {
            f = GetBitsBackward(1) ? GetBitsBackward(9) + 64 : GetBitsBackward(6);
        } else {
            if (!GetBitsBackward(1))
                f = GetBitsBackward(8) + 32;
            else if (!GetBitsBackward(1))
                f = GetBitsBackward(5);
            else
                f = GetBitsBackward(12) + 288;
            if (!v2 && f != 0)
                f += c;
        }

        // Every byte comes from `distance` places above it; that byte must
        // already have been produced.
        const size_t distance = v2 ? size_t(f) + length : size_t(f) + 1;
        if (distance > size_t(outEnd - p))
            return Fail("Invalid %s compression", name);
        if (length > remaining)
            length = remaining;
        CopyMatchDownwards(p, distance, length);
        p -= length;
        remaining -= length;
        if (remaining == 0)
            return 1;
    }
}
