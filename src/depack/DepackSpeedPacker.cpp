// SpeedPacker 3 ("SPv3"): tokens coded with a prefix tree stored in the file,
// read backwards through a one-byte bit buffer with a marker bit; a byte
// dictionary, a repeat byte and delta bytes besides literals and matches; an
// optional pass that turns 4-bit pixels into plane words.
#include "depack/BitReader.h"
#include "depack/Depack.h"

namespace {

// The packed stream as the packer wrote it, read from its end. The packer moved
// the stream's first 16 bytes to the end of the file to make room for the
// header, so they are read from there.
class SpeedStream {
public:
    SpeedStream(const uint8_t* file, uint32_t fileLength)
        : file_(file), fileLength_(fileLength), pos_(fileLength - 16)
    {
    }

    // True when every byte of the stream has been taken.
    bool used() const { return pos_ == 0 && pending_ < 0; }
    // A byte was demanded below the start (sticky; such takes give 0).
    bool exhausted() const { return exhausted_; }

    // The byte just below the read position.
    uint8_t Take()
    {
        if (pending_ >= 0) {
            const uint8_t b = uint8_t(pending_);
            pending_ = -1;
            return b;
        }
        if (pos_ == 0) {
            exhausted_ = true;
            return 0;
        }
        --pos_;
        return pos_ < 16 ? file_[fileLength_ - 16 + pos_] : file_[pos_];
    }
    // The next Take returns b.
    void GiveBack(uint8_t b) { pending_ = b; }

    // One bit from the bit buffer: its unused bits stand at the top, then a
    // marker 1 bit, then zeros. When only the marker is left, the next byte is
    // taken.
    uint32_t Bit()
    {
        const uint32_t out = bitbuf_ >> 7;
        bitbuf_ = uint8_t(bitbuf_ << 1);
        if (bitbuf_ != 0)
            return out;
        const uint8_t b = Take();
        bitbuf_ = uint8_t(b << 1 | 1);
        return b >> 7;
    }
    uint32_t Bits(uint32_t k)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < k; ++i)
            v = (v << 1) | Bit();
        return v;
    }
    // Puts bit b back in front of the buffer. When the marker falls out at the
    // bottom, the buffer holds eight data bits again: they become the next byte
    // taken and the buffer keeps only the marker.
    void PushBack(uint32_t b)
    {
        const bool marker = bitbuf_ & 1;
        bitbuf_ = uint8_t(b << 7 | bitbuf_ >> 1);
        if (marker) {
            GiveBack(bitbuf_);
            bitbuf_ = 0x80;
        }
    }
    void SetBitBuffer(uint8_t b) { bitbuf_ = b; }

private:
    const uint8_t* file_;
    uint32_t fileLength_;
    uint32_t pos_;
    int pending_ = -1;
    uint8_t bitbuf_ = 0x80;
    bool exhausted_ = false;
};

struct OffsetClass {
    uint32_t width;  // w: w + 1 bits are read
    uint32_t base;   // added modulo 65536
};
constexpr OffsetClass kOffsetClasses[9] = {
    {3, 0x10000 - 16}, {4, 0}, {5, 32}, {7, 96}, {8, 352}, {9, 864}, {10, 1888}, {11, 3936}, {12, 8032},
};

// w + 1 bits, most significant first; from w = 7 on, the first eight of them
// are one byte taken directly. Kept to 16 bits.
uint32_t ReadWideValue(SpeedStream& s, uint32_t w)
{
    uint32_t v = 0;
    uint32_t fromBuffer = w + 1;
    if (w >= 7) {
        v = s.Take();
        fromBuffer = w - 7;
    }
    for (uint32_t i = 0; i < fromBuffer; ++i)
        v = (v << 1) | s.Bit();
    return v & 0xFFFF;
}

struct TreeChild {
    bool leaf = false;
    uint8_t kind = 0;    // leaves: 2 to 30
    uint8_t param = 0;   // leaves: b for kinds 2 to 14, the index width for 16 and 18
    uint16_t next = 0;   // inner nodes: the pair it leads to
};

struct SpeedDecoder {
    SpeedStream& s;
    uint8_t x = 0;
    uint8_t oddTable[8] = {};

    // An offset of class j. With x set, the low nibble is coded apart: 0 stands
    // for x, 1 for an even nibble in three more bits, and 2 to 15 pick an odd
    // nibble with their top three bits, the last bit read being put back.
    uint32_t Offset(uint32_t j)
    {
        const OffsetClass& c = kOffsetClasses[j];
        uint32_t v = ReadWideValue(s, c.width);
        if (x != 0) {
            const uint32_t lo = v & 15;
            uint32_t nibble;
            if (lo == 0) {
                nibble = x;
            } else if (lo == 1) {
                nibble = 2 * s.Bits(3);
            } else {
                nibble = oddTable[lo >> 1];
                s.PushBack(lo & 1);
            }
            v = (v & ~15u) | nibble;
        }
        return (v + c.base) & 0xFFFF;
    }

    uint32_t LongLength()
    {
        const uint32_t t = s.Bits(4);
        if (t != 0)
            return t + 7;
        const uint32_t b = s.Take();
        if (b != 0)
            return b + 22;
        const uint32_t b2 = s.Take();
        return b2 * 64 + s.Bits(6) + 278;
    }
};

// Each group of 8 bytes holds 16 four-bit pixels in four big-endian words;
// it is rewritten as four plane words, plane 3 (the pixels' top bits) first.
void PixelsToPlanes(uint8_t* data, uint32_t n)
{
    for (uint32_t g = 0; g + 8 <= n; g += 8) {
        uint8_t* group = data + g;
        uint16_t planes[4] = {};
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t nibble = (group[i >> 1] >> ((i & 1) ? 0 : 4)) & 15;
            for (uint32_t k = 0; k < 4; ++k)
                planes[k] = uint16_t(planes[k] | (((nibble >> (3 - k)) & 1) << (15 - i)));
        }
        for (uint32_t k = 0; k < 4; ++k) {
            group[2 * k] = uint8_t(planes[k] >> 8);
            group[2 * k + 1] = uint8_t(planes[k]);
        }
    }
}

Status Invalid() { return Status::Format("Invalid %s compression", PackerNames[kPackerSpeedPacker]); }

}  // namespace

Status DepackSpeedPacker(std::span<const uint8_t> packed, std::span<uint8_t> out)
{
    const uint32_t packedLength = uint32_t(packed.size());
    if (packedLength < 16)
        return Invalid();
    uint8_t* const output = out.data();
    const uint32_t n = uint32_t(out.size());
    SpeedStream s(packed.data(), packedLength);
    SpeedDecoder d{s};

    // The stream ends with the flags byte F and x, then the values below them.
    d.x = s.Take();
    const uint8_t flags = s.Take();
    const uint8_t b1 = s.Take();
    const uint8_t b2 = s.Take();
    const uint8_t dictBase = s.Take();
    const uint8_t dictSize = s.Take();
    uint8_t dict[256];
    for (uint32_t i = dictSize; i-- > 0;)
        dict[i] = s.Take();
    const uint8_t repeatByte = s.Take();
    const uint8_t z = s.Take();
    if (z != 0)
        s.GiveBack(z);
    const uint32_t m = s.Take();
    s.SetBitBuffer(s.Take());
    if (s.exhausted())
        return EndOfData();

    d.oddTable[0] = d.x;
    for (uint32_t i = 1, odd = 1; i < 8; odd += 2)
        if (odd != d.x)
            d.oddTable[i++] = uint8_t(odd);

    // Pair k's bit-1 child is tree[2k], its bit-0 child tree[2k + 1]. The q-th
    // inner node leads to pair q + 1; a walk from pair 0 can only move to
    // higher pairs, so it always ends.
    TreeChild tree[512];
    uint32_t inner = 0;
    for (uint32_t i = 0; i < 2 * (m + 1); ++i) {
        TreeChild& child = tree[i];
        if (s.Bit() == 0) {
            if (s.exhausted())
                return EndOfData();
            if (++inner > m)
                return Invalid();
            child.next = uint16_t(inner);
            continue;
        }
        child.leaf = true;
        const uint32_t a = s.Bits(3);
        if (a != 0) {
            child.kind = uint8_t(2 * a);
            child.param = uint8_t(s.Bits(3));
        } else {
            const uint32_t c = s.Bits(3);
            child.kind = uint8_t(16 + 2 * c);
            child.param = c == 0 ? b1 : b2;
        }
    }

    // The output is written from its end; output[p] is the last byte written.
    if (s.exhausted())
        return EndOfData();
    uint32_t p = n;
    if (p == 0)
        return Invalid();
    const uint8_t lastByte = s.Take();
    if (s.exhausted())
        return EndOfData();
    output[--p] = lastByte;

    while (!s.used()) {
        const TreeChild* leaf = &tree[0];
        uint32_t pair = 0;
        for (;;) {
            leaf = &tree[2 * pair + (s.Bit() ? 0 : 1)];
            if (leaf->leaf)
                break;
            pair = leaf->next;
        }

        uint32_t length = 0;
        uint32_t distance = 0;
        int value = -1;  // a single byte to write
        switch (leaf->kind) {
        case 2: case 4: case 6: case 8: case 10:
            length = leaf->kind / 2u + 2;
            distance = (d.Offset(leaf->param + 1u) + 1) & 0xFFFF;
            break;
        case 12:
            length = d.LongLength();
            distance = (d.Offset(leaf->param + 1u) + 1) & 0xFFFF;
            break;
        case 14:
            length = 2;
            distance = (d.Offset(leaf->param) + 17) & 0xFFFF;
            break;
        case 16:
        case 18: {
            // 16 indexes the dictionary from its start, 18 from dictBase.
            const uint32_t i = ReadWideValue(s, leaf->param) + (leaf->kind == 18 ? dictBase : 0);
            if (s.exhausted())
                return EndOfData();
            if (i >= dictSize)
                return Invalid();
            value = dict[i];
            break;
        }
        case 20:
            value = repeatByte;
            break;
        case 22: {
            const uint32_t v = s.Bits(4);
            const uint8_t last = output[p];
            value = (v & 1) == 0 ? uint8_t(last + v / 2) : uint8_t(last - ((v >> 1) + 1));
            break;
        }
        case 24:
            value = s.Take();
            break;
        default:  // kinds 26 to 30 produce nothing
            break;
        }

        if (s.exhausted())
            return EndOfData();
        if (value >= 0) {
            if (p == 0)
                return Invalid();
            output[--p] = uint8_t(value);
        } else if (length != 0) {
            // The source must lie in the bytes already produced.
            if (length > p || distance == 0 || distance > n - p)
                return Invalid();
            for (uint32_t k = 0; k < length; ++k) {
                --p;
                output[p] = output[p + distance];
            }
        }
    }

    // A stream used up before the output's front is reached has lost bytes
    // (or is made of tokens that write nothing): the stated size is not met.
    // Failing here, before the front is touched, keeps the pages of a huge
    // claimed size that the stream never wrote unallocated.
    if (p != 0)
        return EndOfData();
    if (flags & 0x80)
        PixelsToPlanes(output, n);
    return Status::Ok();
}
