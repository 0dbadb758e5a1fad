// The combined packed form of Spectrum Extended pictures: a backward bit
// stream in longword units, without a marker bit, of literal runs and matches
// whose numbers have a 2-bit width selector.
#include "core/Img.h"
#include "depack/BitReader.h"
#include "depack/Depack.h"

namespace {

// A 2-bit selector s, then 4 * s + 4 bits.
uint32_t GetVariableNumber(Img& img)
{
    const uint32_t s = img.GetBitsBackward(2);
    return img.GetBitsBackward(4 * s + 4);
}

}  // namespace

uint64_t MaxSpxLongwordsUnpackedSize(uint32_t packedLength)
{
    // The densest token is a match of 65538 bytes (16-bit length number) at a
    // 4-bit distance: 1 + 6 + 18 = 25 bits. The reader adds one longword of
    // zeros when the stream runs out.
    return (uint64_t(packedLength) + 4) * 8 * 65538 / 25 + 65538;
}

int Img::DepackSpxLongwords(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n)
{
    StartBitsBackward(bits, packed, packed + packedLength, BitUnits::Longwords, false);
    uint8_t* const outEnd = output + n;
    uint8_t* p = outEnd;
    uint32_t remaining = n;
    if (n == 0)
        return 1;
    for (;;) {
        if (GetBitsBackward(1) == 0) {
            uint32_t count = GetVariableNumber(*this);
            // A run of the largest count is followed by another literal-or-match bit.
            const bool more = count == 65535;
            if (count > remaining)
                count = remaining;
            for (uint32_t i = 0; i < count; ++i)
                *--p = uint8_t(GetBitsBackward(8));
            remaining -= count;
            if (remaining == 0)
                return 1;
            if (more)
                continue;
        }
        const uint32_t f = GetVariableNumber(*this);
        uint32_t length = GetVariableNumber(*this) + 3;
        // Each byte comes from f places above it, which must already be written.
        if (f == 0 || f > size_t(outEnd - p))
            return Fail("Invalid %s compression", *typeName ? typeName : "SPX");
        if (length > remaining)
            length = remaining;
        CopyMatchDownwards(p, f, length);
        p -= length;
        remaining -= length;
        if (remaining == 0)
            return 1;
    }
}
