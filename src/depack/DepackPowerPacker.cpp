// PowerPacker 2.0 ("PP20"): literal runs and matches read backwards from the
// end of the data, with four match offset widths given by the efficiency.
#include "depack/BitReader.h"
#include "depack/Depack.h"
#include "depack/PackerTable.h"

// `packed` is the file from offset 4: the four efficiency bytes, the stream and
// the four trailer bytes. `widths` are the file's bytes 4 to 7.
Status DepackPowerPacker(std::span<const uint8_t> packed, std::span<uint8_t> out, const uint8_t* widths,
                         uint32_t skip)
{
    const auto invalid = [widths] {
        return Status::Format("Invalid %s compression", PackerNames[PowerPackerEfficiency(widths)]);
    };
    for (int i = 0; i < 4; ++i)
        if (widths[i] > 31)
            return invalid();
    if (packed.size() < 4 || skip > 31)
        return invalid();
    uint8_t* const output = out.data();
    const uint32_t n = uint32_t(out.size());

    // The stream is a sequence of big-endian longwords taken from the end, each
    // consumed from its lowest bit up: bytes taken backwards, bit-reversed.
    BackwardBitReader bits(packed, packed.size() - 4, BitUnits::Bytes, true);
    bits.Get(skip);

    uint32_t p = n;  // the next byte goes to output[p - 1]
    if (p == 0)
        return bits.exhausted() ? EndOfData() : Status::Ok();
    for (;;) {
        if (bits.Get(1) == 0) {
            uint64_t count = 1;
            uint32_t v;
            do {
                v = bits.Get(2);
                count += v;
            } while (v == 3);
            if (count > p)
                count = p;
            for (uint64_t k = 0; k < count; ++k)
                output[--p] = uint8_t(bits.Get(8));
            if (bits.exhausted())
                return EndOfData();
            if (p == 0)
                return Status::Ok();
        }

        const uint32_t i = bits.Get(2);
        uint64_t length = i + 2;
        uint32_t width = widths[i];
        uint32_t f;
        if (i == 3) {
            if (bits.Get(1) == 0)
                width = 7;
            f = bits.Get(width);
            uint32_t v;
            do {
                v = bits.Get(3);
                length += v;
            } while (v == 7);
        } else {
            f = bits.Get(width);
        }
        if (bits.exhausted())
            return EndOfData();
        if (length > p)
            length = p;
        // Each byte comes from f + 1 places above it; that must be a byte
        // already produced.
        if (f >= n - p)
            return invalid();
        for (uint64_t k = 0; k < length; ++k) {
            --p;
            output[p] = output[p + f + 1];
        }
        if (p == 0)
            return Status::Ok();
    }
}
