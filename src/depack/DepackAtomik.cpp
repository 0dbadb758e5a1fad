// Atomik Cruncher 3.5: a backward LZ stream in blocks. Each block header may
// carry a table of low offset nibbles and a table of frequent bytes, and its
// own escape value for long lengths. Bits and whole bytes are both taken from
// the end of the data downwards.
#include "core/ByteReader.h"
#include "depack/BitReader.h"
#include "depack/Depack.h"

namespace {

struct OffsetClass {
    uint8_t extraBits;
    uint16_t base;
};
constexpr OffsetClass kOffsetClasses[8] = {{1, 0},    {2, 32},   {4, 96},   {5, 352},
                                           {6, 864},  {7, 1888}, {8, 3936}, {9, 8032}};

Status Invalid() { return Status::Format("Invalid %s compression", PackerNames[kPackerAtomik]); }

constexpr uint32_t kScreenBytes = 32000;

// Picture mode: the packer regrouped the bit planes of N screens before
// packing and appended their offsets, last longword first, behind the data.
Status FinishPictures(std::span<const uint8_t> packed, std::span<uint8_t> out)
{
    const uint64_t tableBytes = AtomikPictureTableBytes(packed);
    if (tableBytes == 0)
        return Status::Ok();
    if (tableBytes > out.size())
        return Invalid();
    const uint64_t dataBytes = out.size() - tableBytes;
    const ByteReader table(out.data() + dataBytes, size_t(tableBytes));
    for (uint64_t at = tableBytes; at >= 4; at -= 4) {
        const uint64_t offset = table.u32be(size_t(at - 4));
        if (offset + kScreenBytes > dataBytes)
            return Invalid();
        RegroupPlanes(out.subspan(size_t(offset), kScreenBytes), PlaneWordOrder::FirstFirst);
    }
    return Status::Ok();
}

}  // namespace

uint32_t AtomikPictureTableBytes(std::span<const uint8_t> packed)
{
    return packed.empty() ? 0 : 4u * packed.back();
}

Status DepackAtomik(std::span<const uint8_t> packed, std::span<uint8_t> out)
{
    // The last byte of the packed data is not part of the stream.
    BackwardBitReader bits(packed, packed.empty() ? 0 : packed.size() - 1, BitUnits::Bytes, false);
    if (!bits.SkipToMarker())
        return bits.exhausted() ? EndOfData() : Invalid();
    uint8_t* const output = out.data();
    const size_t n = out.size();

    uint8_t* const outEnd = output + n;
    uint8_t* p = outEnd;
    while (p > output) {
        bool hasLowTable = bits.Get(1);
        uint8_t d = 0;
        uint8_t lowTable[7] = {};
        if (hasLowTable) {
            // The odd numbers from 1 upwards, without d.
            d = bits.TakeByte();
            uint32_t e = 1;
            for (uint8_t& entry : lowTable) {
                if (e == d)
                    e += 2;
                entry = uint8_t(e);
                e += 2;
            }
        }
        bool hasByteTable = bits.Get(1);
        uint8_t byteTable[16] = {};
        if (hasByteTable)
            for (uint8_t& entry : byteTable)
                entry = bits.TakeByte();
        const uint32_t esc = bits.TakeByte();
        uint32_t blockSize = uint32_t(bits.TakeByte()) << 8;
        blockSize |= bits.TakeByte();
        if (bits.exhausted())
            return EndOfData();
        if (blockSize > size_t(p - output))
            blockSize = uint32_t(p - output);
        uint8_t* const blockEnd = p - blockSize;

        while (p > blockEnd) {
            if (!bits.Get(1)) {
                const uint8_t literal = bits.TakeByte();
                if (bits.exhausted())
                    return EndOfData();
                *--p = literal;
                continue;
            }
            uint32_t length;
            uint32_t m;
            if (bits.Get(1)) {
                if (bits.Get(1)) {
                    const uint32_t v = bits.Get(4);
                    uint8_t value;
                    if (hasByteTable) {
                        value = byteTable[v];
                    } else {
                        // Relative to the byte written last; there must be one.
                        if (bits.exhausted())
                            return EndOfData();
                        if (p == outEnd)
                            return Invalid();
                        const int s = v <= 7 ? int(v) : int(v) - 16;
                        value = uint8_t(*p - s);
                    }
                    if (bits.exhausted())
                        return EndOfData();
                    *--p = value;
                    continue;
                }
                length = 2;
                m = bits.Get(2);
            } else {
                uint32_t c = 0;
                for (;;) {
                    if (c == esc) {
                        uint32_t v = bits.Get(4);
                        if (v == 0) {
                            v = bits.Get(8);
                            if (v == 0)
                                v = bits.Get(14) + 255;
                            v += 15;
                        }
                        c = esc + v;
                        break;
                    }
                    ++c;
                    if (bits.Get(1))
                        break;
                }
                length = c + 2;
                m = bits.Get(3);
            }

            const OffsetClass& oc = kOffsetClasses[m];
            uint32_t f;
            if (hasLowTable) {
                const uint32_t high = bits.Get(oc.extraBits);
                const uint32_t k = bits.Get(3);
                uint32_t low;
                if (k < 7)
                    low = lowTable[k];
                else
                    low = bits.Get(1) ? 2 * bits.Get(3) : d;
                f = (high << 4) + oc.base + low;
            } else {
                f = bits.Get(oc.extraBits + 4u) + oc.base;
            }

            // Each byte comes from f + 1 places above it, which must already be written.
            if (bits.exhausted())
                return EndOfData();
            if (f >= size_t(outEnd - p))
                return Invalid();
            if (length > size_t(p - output))
                length = uint32_t(p - output);
            CopyMatchDownwards(p, size_t(f) + 1, length);
            p -= length;
        }
    }
    return FinishPictures(packed, out);
}
