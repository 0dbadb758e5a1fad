// The StoneCracker stream generations before 4.10's "S404". They share little
// but the name: 2.7x packs LZ tokens and then runs of bytes, 2.9x and 3.00 read
// longwords from the end with the bits taken from the bottom, 3.10 to 4.01
// read from the start and write forwards, 4.02a reads words from the end.
#include <vector>

#include "core/ByteReader.h"
#include "depack/BitReader.h"
#include "depack/Depack.h"

namespace {

enum class Generation { A, B, C, D, E, F, G };

Generation GenerationOf(uint8_t packer)
{
    switch (packer) {
    case kPackerStoneCracker2x7: return Generation::A;
    case kPackerStoneCracker2x9: return Generation::B;
    case kPackerStoneCrackerS300:
    case kPackerStoneCracker1am: return Generation::C;
    case kPackerStoneCrackerS310: return Generation::D;
    case kPackerStoneCrackerS400: return Generation::E;
    case kPackerStoneCrackerS401:
    case kPackerStoneCracker2am: return Generation::F;
    default: return Generation::G;
    }
}

// Output filled from its end towards its start; every write is checked.
class EndFirst {
public:
    explicit EndFirst(std::span<uint8_t> out) : out_(out), p_(out.size()) {}
    bool full() const { return p_ == 0; }
    size_t room() const { return p_; }
    void Put(uint8_t b) { out_[--p_] = b; }
    // Each byte comes from `dist` places above it, among those already written.
    bool Copy(uint64_t dist, uint64_t count)
    {
        if (dist == 0 || count > p_ || p_ + dist > out_.size())
            return false;
        CopyMatchDownwards(out_.data() + p_, size_t(dist), uint32_t(count));
        p_ -= size_t(count);
        return true;
    }

private:
    std::span<uint8_t> out_;
    size_t p_;
};

// Output filled from its start; a copy is clamped to the room left, since
// the forward-writing packers could code a match that overshoots the end.
class StartFirst {
public:
    explicit StartFirst(std::span<uint8_t> out) : out_(out) {}
    bool full() const { return p_ == out_.size(); }
    size_t room() const { return out_.size() - p_; }
    void Put(uint8_t b) { out_[p_++] = b; }
    bool Copy(uint64_t dist, uint64_t count)
    {
        if (dist == 0 || dist > p_)
            return false;
        if (count > room())
            count = room();
        for (uint64_t k = 0; k < count; ++k, ++p_)
            out_[p_] = out_[p_ - dist];
        return true;
    }

private:
    std::span<uint8_t> out_;
    size_t p_ = 0;
};

// k-bit fields added up until one is not all ones (`stop`); that one counts
// too. The fields are first-high, or first-low when `low` is set.
uint64_t RunSum(UnitBitReader& bits, uint32_t k, uint32_t stop, bool low = false)
{
    uint64_t sum = 0;
    uint32_t v;
    do {
        v = low ? bits.Low(k) : bits.High(k);
        sum += v;
    } while (v == stop && !bits.exhausted());
    return sum;
}

struct Failures {
    const char* name;
    Status Invalid() const { return Status::Format("Invalid %s compression", name); }
};

// 2.7x: LZ tokens into a buffer of mid_size bytes, then runs of bytes.
Status Depack2x7(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t* header,
                 const Failures& f)
{
    const ByteReader h(header, 16);
    const uint32_t mid = h.u32be(4);
    if (packed.size() < 2 || mid > output.size())
        return f.Invalid();
    const uint32_t w0 = header[3], w1 = packed[0], w2 = packed[1];
    if (w0 < 8 || w0 > 14 || w1 < 4 || w1 > 7 || w2 < 4 || w2 > 7)
        return f.Invalid();
    std::vector<uint8_t> buffer(mid);
    EndFirst out(buffer);
    UnitBitReader bits(packed.subspan(2), true, 4, false);
    // The lowest set bit of the first longword marks where its bits begin.
    const uint32_t first = bits.TakeUnit();
    if (first != 0) {
        uint32_t zeros = 0;
        while (!(first >> zeros & 1))
            ++zeros;
        bits.Seed(zeros == 31 ? 0 : first >> (zeros + 1), 31 - zeros);
    }
    while (!out.full()) {
        uint64_t literals = 0, count = 0, dist = 0;
        if (!bits.Bit()) {
            if (!bits.Bit()) {
                literals = bits.High(3);
                if (literals == 0)
                    literals = 8;
            } else if (!bits.Bit()) {
                literals = 8 + bits.High(w2 + 1);
            } else {
                count = 5 + bits.High(w1 + 1);
                dist = bits.High(w0 + 1);
            }
        } else if (!bits.Bit()) {
            count = 2;
            dist = bits.High(8);
        } else if (!bits.Bit()) {
            count = 3;
            dist = bits.High(9);
        } else {
            count = 4;
            dist = bits.High(10);
        }
        if (bits.exhausted())
            return EndOfData();
        if (literals > out.room())
            return f.Invalid();
        for (uint64_t k = 0; k < literals; ++k)
            out.Put(uint8_t(bits.High(8)));
        if (bits.exhausted())
            return EndOfData();
        if (count && !out.Copy(dist, count))
            return f.Invalid();
    }

    // Runs: r0, k, v stands for k + 2 bytes v; r1, k for k + 2 bytes r2; a
    // run byte followed by 0 stands for itself.
    const uint8_t r0 = header[0], r1 = header[1], r2 = header[2];
    size_t in = 0, o = 0;
    const auto next = [&](uint8_t& v) {
        if (in >= buffer.size())
            return false;
        v = buffer[in++];
        return true;
    };
    while (o < output.size()) {
        uint8_t c, k, v;
        if (!next(c))
            return f.Invalid();
        if (c != r0 && c != r1) {
            output[o++] = c;
            continue;
        }
        if (!next(k))
            return f.Invalid();
        if (k == 0) {
            output[o++] = c;
            continue;
        }
        v = r2;
        if (c == r0 && !next(v))
            return f.Invalid();
        if (size_t(k) + 2 > output.size() - o)
            return f.Invalid();
        for (int i = 0; i < k + 2; ++i)
            output[o++] = v;
    }
    return Status::Ok();
}

// 2.9x and 3.00: longwords from the end, bits from the bottom; the highest
// set bit of the first longword marks where its bits end.
Status Depack2x9(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t* widths, bool v300,
                 const Failures& f)
{
    for (int i = 0; i < 4; ++i)
        if (widths[i] < 8 || widths[i] > 14)
            return f.Invalid();
    EndFirst out(output);
    UnitBitReader bits(packed, true, 4, true);
    const uint32_t first = bits.TakeUnit();
    if (first > 1) {
        uint32_t top = 31;
        while (!(first >> top & 1))
            --top;
        bits.Seed(first, top);
    }
    while (!out.full()) {
        if (bits.Bit()) {
            const uint64_t n = RunSum(bits, 3, 7) + (v300 ? 1 : 0);
            if (bits.exhausted())
                return EndOfData();
            if (n == 0 || n > out.room())
                return f.Invalid();
            for (uint64_t k = 0; k < n; ++k)
                out.Put(uint8_t(bits.Low(8)));
        } else {
            const uint32_t sel = bits.High(2);
            uint64_t count;
            uint32_t width = widths[3] + 1u;
            if (sel < 3) {
                count = sel + 2;
                width = widths[sel] + 1u;
            } else if (bits.Bit()) {
                count = RunSum(bits, 3, 7) + 5;
                if (v300)
                    width = 8;
            } else {
                count = RunSum(bits, 7, 127) + (v300 ? 5 : 19);
            }
            const uint64_t dist = bits.High(width) + 1;
            if (bits.exhausted())
                return EndOfData();
            if (!out.Copy(dist, count))
                return f.Invalid();
        }
        if (bits.exhausted())
            return EndOfData();
    }
    return Status::Ok();
}

// 3.10 (longwords), the 4.00 pre-release and 4.01 (words): read from the
// start, written from the start.
Status Depack3x10(std::span<const uint8_t> packed, std::span<uint8_t> output, Generation g, const Failures& f)
{
    static constexpr uint8_t kDistanceBits[] = {10, 11, 12, 8};
    StartFirst out(output);
    UnitBitReader bits(packed, false, g == Generation::D ? 4 : 2, false);
    while (!out.full()) {
        if (bits.Bit()) {
            const uint32_t sel = bits.High(2);
            const uint64_t dist = bits.High(kDistanceBits[sel]);
            uint64_t count = sel + 3;
            if (sel >= 2)
                count = (g == Generation::D ? RunSum(bits, 4, 15) : RunSum(bits, 3, 7)) + 3;
            if (bits.exhausted())
                return EndOfData();
            if (!out.Copy(dist, count))
                return f.Invalid();
        } else {
            const uint64_t n = RunSum(bits, 3, 7) + (g == Generation::F ? 1 : 0);
            if (bits.exhausted())
                return EndOfData();
            if (n == 0 || n > out.room())
                return f.Invalid();
            for (uint64_t k = 0; k < n; ++k)
                out.Put(uint8_t(bits.High(8)));
            if (bits.exhausted())
                return EndOfData();
        }
    }
    return Status::Ok();
}

// 4.02a: words from the end, bits from the bottom, every field first-low.
// `packed` ends in a word that counts the valid low bits of the first word.
Status Depack4x02(std::span<const uint8_t> packed, std::span<uint8_t> output, const Failures& f)
{
    static constexpr uint16_t kDistanceBase[] = {0, 32, 288, 1312};
    static constexpr uint8_t kDistanceBits[] = {5, 8, 10, 12};
    if (packed.size() < 2)
        return f.Invalid();
    const uint32_t valid = ByteReader(packed.data(), packed.size()).u16be(packed.size() - 2);
    if (valid > 16)
        return f.Invalid();
    UnitBitReader bits(packed.first(packed.size() - 2), true, 2, true);
    const uint32_t first = bits.TakeUnit();
    bits.Seed(first, valid);
    EndFirst out(output);
    while (!out.full()) {
        if (bits.Bit()) {
            const uint32_t sel = bits.Low(2);
            const uint64_t dist = kDistanceBase[sel] + bits.Low(kDistanceBits[sel]) + 1;
            uint64_t count = 2;
            if (!bits.Bit()) {
                count = 3;
                if (!bits.Bit()) {
                    count = 4;
                    if (!bits.Bit())
                        count = 5 + RunSum(bits, 3, 7, true);
                }
            }
            if (bits.exhausted())
                return EndOfData();
            if (!out.Copy(dist, count))
                return f.Invalid();
        } else {
            const uint8_t b = uint8_t(bits.Low(8));
            if (bits.exhausted())
                return EndOfData();
            out.Put(b);
        }
    }
    return Status::Ok();
}

}  // namespace

Status DepackStoneCrackerGeneration(std::span<const uint8_t> packed, std::span<uint8_t> output,
                                    const uint8_t* header, uint8_t packer)
{
    const Failures f{PackerNames[packer < kPackerCount ? packer : uint8_t(kPackerStoneCracker)]};
    switch (const Generation g = GenerationOf(packer)) {
    case Generation::A: return Depack2x7(packed, output, header, f);
    case Generation::B: return Depack2x9(packed, output, header, false, f);
    case Generation::C: return Depack2x9(packed, output, header + 4, true, f);
    case Generation::D:
    case Generation::E:
    case Generation::F: return Depack3x10(packed, output, g, f);
    case Generation::G: return Depack4x02(packed, output, f);
    }
    return f.Invalid();
}
