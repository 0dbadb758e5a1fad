// StoneCracker 4.04 ("S404"): every token starts with a 9-bit code that gives
// a literal, a raw run or a match with its length and offset form; the widest
// offsets have Q bits, Q being stored in the file.
#include "core/ByteReader.h"
#include "depack/BitReader.h"
#include "depack/Depack.h"

namespace {

// Match offset for the codes 256 to 511 (length already known), modulo 65536.
uint32_t MatchOffset(BackwardBitReader& reader, uint32_t c, uint32_t q)
{
    auto bits = [&reader](uint32_t k) { return reader.Get(k); };
    uint32_t f;
    if (c >= 384) {
        if (c & 32)
            f = (((c & 31) << (q - 5)) | bits(q - 5)) + 544;
        else if (c & 16)
            f = (c & 15) * 2 + bits(1);
        else
            f = ((c & 15) * 32 + bits(5)) + 32;
    } else if (c >= 320) {
        if (c & 8)
            f = (((c & 7) << (q - 3)) | bits(q - 3)) + 544;
        else if (c & 4)
            f = (c & 3) * 8 + bits(3);
        else
            f = ((c & 3) * 128 + bits(7)) + 32;
    } else if (c >= 288) {
        if (c & 1) {
            f = bits(q) + 544;
        } else {
            const uint32_t k = bits(6);
            f = (k & 32) ? k & 31 : (k * 16 + bits(4)) + 32;
        }
    } else {
        const uint32_t k = bits(7);
        if (k & 64)
            f = (((k & 63) << (q - 6)) | bits(q - 6)) + 544;
        else if (k & 32)
            f = k & 31;
        else
            f = (k * 16 + bits(4)) + 32;
    }
    return f & 0xFFFF;
}

Status Invalid() { return Status::Format("Invalid %s compression", PackerNames[kPackerStoneCracker]); }

}  // namespace

// `packed` is the file from offset 16: the stream words, then Q, the first
// word W and the number B of W's bits that belong to the stream.
Status DepackStoneCracker(std::span<const uint8_t> packed, std::span<uint8_t> out)
{
    const uint32_t packedLength = uint32_t(packed.size());
    const ByteReader data(packed.data(), packedLength);
    if (packedLength < 6)
        return Invalid();
    uint8_t* const output = out.data();
    const uint32_t n = uint32_t(out.size());
    const uint32_t q = data.u16be(packedLength - 6);
    const uint32_t w = data.u16be(packedLength - 4);
    const uint32_t b = data.u16be(packedLength - 2);
    if (q < 6 || q > 16 || b > 16)
        return Invalid();

    // The stream starts with W's top B bits, followed by the words below Q.
    // Seeding the reader with those bits has the effect of storing
    // W >> (16 - B) over Q and dropping its leading zeros, without writing
    // into the packed data.
    BackwardBitReader bits(packed, packedLength - 6, BitUnits::Words, false);
    bits.Seed(w >> (16 - b), b);

    uint32_t p = n;  // the next byte goes to output[p - 1]
    while (p != 0) {
        const uint32_t c = bits.Get(9);
        if (bits.exhausted())
            return EndOfData();
        if (c < 256) {
            output[--p] = uint8_t(c);
            continue;
        }
        if (c == 318 || c == 319) {
            const uint32_t count = ((c & 1) * 16 + bits.Get(4)) + 14;
            if (bits.exhausted())
                return EndOfData();
            if (count > p)
                return Invalid();
            for (uint32_t k = 0; k < count; ++k)
                output[--p] = uint8_t(bits.Get(8));
            continue;
        }

        uint64_t length;
        if (c >= 448) {
            length = 3;
        } else if (c >= 384) {
            length = 2;
        } else if (c >= 320) {
            length = ((c >> 4) & 3) + 4;
        } else if (c >= 288) {
            length = ((c >> 1) & 15) + 8;
        } else {
            uint32_t e = (c & 31) * 8 + bits.Get(3);
            length = 23 + e;
            while (e == 255) {
                e = bits.Get(8);
                length += e;
            }
        }
        if (bits.exhausted())
            return EndOfData();
        // A match is never cut: one that runs past the start is invalid.
        if (length > p)
            return Invalid();
        const uint32_t f = MatchOffset(bits, c, q);
        if (bits.exhausted())
            return EndOfData();
        // Each byte comes from f + 1 places above it; that must be a byte
        // already produced.
        if (f >= n - p)
            return Invalid();
        for (uint64_t k = 0; k < length; ++k) {
            --p;
            output[p] = output[p + f + 1];
        }
    }
    return bits.exhausted() ? EndOfData() : Status::Ok();
}
