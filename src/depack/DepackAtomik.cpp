// Atomik Cruncher 3.5: a backward LZ stream in blocks. Each block header may
// carry a table of low offset nibbles and a table of frequent bytes, and its
// own escape value for long lengths. Bits and whole bytes are both taken from
// the end of the data downwards.
#include "core/Img.h"
#include "depack/BitReader.h"

namespace {

struct OffsetClass {
    uint8_t extraBits;
    uint16_t base;
};
constexpr OffsetClass kOffsetClasses[8] = {{1, 0},    {2, 32},   {4, 96},   {5, 352},
                                           {6, 864},  {7, 1888}, {8, 3936}, {9, 8032}};

}  // namespace

int Img::DepackAtomik(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n)
{
    // The last byte of the packed data is not part of the stream.
    StartBitsBackward(bits, packed, packed + (packedLength ? packedLength - 1 : 0), BitUnits::Bytes, false);
    if (!SkipToMarkerBit())
        return 0;

    uint8_t* const outEnd = output + n;
    uint8_t* p = outEnd;
    while (p > output) {
        bool hasLowTable = GetBitsBackward(1);
        uint8_t d = 0;
        uint8_t lowTable[7] = {};
        if (hasLowTable) {
            // The odd numbers from 1 upwards, without d.
            d = TakeByteBackward(bits);
            uint32_t e = 1;
            for (uint8_t& entry : lowTable) {
                if (e == d)
                    e += 2;
                entry = uint8_t(e);
                e += 2;
            }
        }
        bool hasByteTable = GetBitsBackward(1);
        uint8_t byteTable[16] = {};
        if (hasByteTable)
            for (uint8_t& entry : byteTable)
                entry = TakeByteBackward(bits);
        const uint32_t esc = TakeByteBackward(bits);
        uint32_t blockSize = uint32_t(TakeByteBackward(bits)) << 8;
        blockSize |= TakeByteBackward(bits);
        if (blockSize > size_t(p - output))
            blockSize = uint32_t(p - output);
        uint8_t* const blockEnd = p - blockSize;

        while (p > blockEnd) {
            if (!GetBitsBackward(1)) {
                *--p = TakeByteBackward(bits);
                continue;
            }
            uint32_t length;
            uint32_t m;
            if (GetBitsBackward(1)) {
                if (GetBitsBackward(1)) {
                    const uint32_t v = GetBitsBackward(4);
                    uint8_t value;
                    if (hasByteTable) {
                        value = byteTable[v];
                    } else {
                        // Relative to the byte written last; there must be one.
                        if (p == outEnd)
                            return 0;
                        const int s = v <= 7 ? int(v) : int(v) - 16;
                        value = uint8_t(*p - s);
                    }
                    *--p = value;
                    continue;
                }
                length = 2;
                m = GetBitsBackward(2);
            } else {
                uint32_t c = 0;
                for (;;) {
                    if (c == esc) {
                        uint32_t v = GetBitsBackward(4);
                        if (v == 0) {
                            v = GetBitsBackward(8);
                            if (v == 0)
                                v = GetBitsBackward(14) + 255;
                            v += 15;
                        }
                        c = esc + v;
                        break;
                    }
                    ++c;
                    if (GetBitsBackward(1))
                        break;
                }
                length = c + 2;
                m = GetBitsBackward(3);
            }

            const OffsetClass& oc = kOffsetClasses[m];
            uint32_t f;
            if (hasLowTable) {
                const uint32_t high = GetBitsBackward(oc.extraBits);
                const uint32_t k = GetBitsBackward(3);
                uint32_t low;
                if (k < 7)
                    low = lowTable[k];
                else
                    low = GetBitsBackward(1) ? 2 * GetBitsBackward(3) : d;
                f = (high << 4) + oc.base + low;
            } else {
                f = GetBitsBackward(oc.extraBits + 4u) + oc.base;
            }

            // Each byte comes from f + 1 places above it, which must already be written.
            if (f >= size_t(outEnd - p))
                return 0;
            if (length > size_t(p - output))
                length = uint32_t(p - output);
            CopyMatchDownwards(p, size_t(f) + 1, length);
            p -= length;
        }
    }
    return 1;
}
