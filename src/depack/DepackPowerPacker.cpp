// PowerPacker 2.0 ("PP20"): literal runs and matches read backwards from the
// end of the data, with four match offset widths given by the efficiency.
#include "core/Img.h"
#include "depack/BitReader.h"

// `packed` is the file from offset 4: the four efficiency bytes, the stream and
// the four trailer bytes. The offset widths are taken from header[4..7], where
// Img::DepackIfPacked has read them.
int Img::DepackPowerPacker(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n, uint32_t skip)
{
    const uint8_t* widths = header + 4;
    for (int i = 0; i < 4; ++i)
        if (widths[i] > 31)
            return 0;
    if (packedLength < 4 || skip > 31)
        return 0;

    // The stream is a sequence of big-endian longwords taken from the end, each
    // consumed from its lowest bit up: bytes taken backwards, bit-reversed.
    StartBitsBackward(bits, packed, packed + packedLength - 4, BitUnits::Bytes, true);
    GetBitsBackward(skip);

    uint32_t p = n;  // the next byte goes to output[p - 1]
    if (p == 0)
        return 1;
    for (;;) {
        if (GetBitsBackward(1) == 0) {
            uint64_t count = 1;
            uint32_t v;
            do {
                v = GetBitsBackward(2);
                count += v;
            } while (v == 3);
            if (count > p)
                count = p;
            for (uint64_t k = 0; k < count; ++k)
                output[--p] = uint8_t(GetBitsBackward(8));
            if (p == 0)
                return 1;
        }

        const uint32_t i = GetBitsBackward(2);
        uint64_t length = i + 2;
        uint32_t width = widths[i];
        uint32_t f;
        if (i == 3) {
            if (GetBitsBackward(1) == 0)
                width = 7;
            f = GetBitsBackward(width);
            uint32_t v;
            do {
                v = GetBitsBackward(3);
                length += v;
            } while (v == 7);
        } else {
            f = GetBitsBackward(width);
        }
        if (length > p)
            length = p;
        // Each byte comes from f + 1 places above it; that must be a byte
        // already produced.
        if (f >= n - p)
            return 0;
        for (uint64_t k = 0; k < length; ++k) {
            --p;
            output[p] = output[p + f + 1];
        }
        if (p == 0)
            return 1;
    }
}
