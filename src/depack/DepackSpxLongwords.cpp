// The combined packed form of Spectrum Extended pictures: a backward bit
// stream in longword units, without a marker bit, of literal runs and matches
// whose numbers have a 2-bit width selector.
#include "depack/BitReader.h"
#include "depack/Depack.h"

namespace {

// A 2-bit selector s, then 4 * s + 4 bits.
uint32_t GetVariableNumber(BackwardBitReader& bits)
{
    const uint32_t s = bits.Get(2);
    return bits.Get(4 * s + 4);
}

}  // namespace

uint64_t MaxSpxLongwordsUnpackedSize(uint32_t packedLength)
{
    // The densest token is a match of 65538 bytes (16-bit length number) at a
    // 4-bit distance: 1 + 6 + 18 = 25 bits. The reader adds one longword of
    // zeros when the stream runs out.
    return (uint64_t(packedLength) + 4) * 8 * 65538 / 25 + 65538;
}

Status DepackSpxLongwords(std::span<const uint8_t> packed, std::span<uint8_t> out, const char* name)
{
    BackwardBitReader bits(packed, packed.size(), BitUnits::Longwords, false);
    const uint32_t n = uint32_t(out.size());
    uint8_t* const outEnd = out.data() + n;
    uint8_t* p = outEnd;
    uint32_t remaining = n;
    if (n == 0)
        return Status::Ok();
    for (;;) {
        if (bits.Get(1) == 0) {
            uint32_t count = GetVariableNumber(bits);
            // A run of the largest count is followed by another literal-or-match bit.
            const bool more = count == 65535;
            if (count > remaining)
                count = remaining;
            for (uint32_t i = 0; i < count; ++i)
                *--p = uint8_t(bits.Get(8));
            if (bits.exhausted())
                return EndOfData();
            remaining -= count;
            if (remaining == 0)
                return Status::Ok();
            if (more)
                continue;
        }
        const uint32_t f = GetVariableNumber(bits);
        uint32_t length = GetVariableNumber(bits) + 3;
        if (bits.exhausted())
            return EndOfData();
        // Each byte comes from f places above it, which must already be written.
        if (f == 0 || f > size_t(outEnd - p))
            return Status::Format("Invalid %s compression", name);
        if (length > remaining)
            length = remaining;
        CopyMatchDownwards(p, f, length);
        p -= length;
        remaining -= length;
        if (remaining == 0)
            return Status::Ok();
    }
}
