// PowerPacker 2.0 ("PP20"): literal runs and matches read backwards from the
// end of the data, with four match offset widths given by the efficiency.
#include <vector>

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

namespace {

// The key search over a "PX20" stream. Every stream longword was XORed with
// one key K, so bit j of every longword hides behind key bit j. The search
// follows the control bits (literal bytes are skipped unread) and, whenever a
// control bit needs a key bit not fixed yet, tries the rest of the decode
// with that bit 0 and then 1, from the start of the current group. A branch
// dies on a literal run or copy that does not fit the output, or when the
// stream runs out; it succeeds when the output is full and all 32 key bits
// were needed. Small streams leave key bits unused: the key is then not
// settled and no key is given.
class KeySearch {
public:
    KeySearch(std::span<const uint8_t> stream, const uint8_t* widths, uint32_t n)
        : stream_(stream), widths_(widths), n_(n), bitCount_(uint64_t(stream.size()) * 8)
    {
    }

    bool Run(uint32_t skip, uint32_t& key)
    {
        if (Search({skip, n_}, 0, 0)) {
            key = key_;
            return true;
        }
        return false;
    }

private:
    struct State {
        uint64_t bit;  // stream bits taken so far
        uint64_t p;    // output bytes still to write
    };
    enum class Step { Go, Dead, Need, Done };

    // Bit s of the stream in take order: the longwords from the end, each from bit 0 up.
    uint32_t RawBit(uint64_t s) const
    {
        const size_t unit = stream_.size() - 4 * size_t(s / 32 + 1);
        const uint32_t j = uint32_t(s % 32);
        return stream_[unit + 3 - j / 8] >> (j % 8) & 1;
    }

    // One group: a literal run (when its flag says so) and a copy. `need` gets
    // the key bit that the group cannot do without.
    Step Group(State& st, uint32_t known, uint32_t key, uint32_t& need) const
    {
        State s = st;
        bool missing = false;
        const auto bit = [&]() -> uint32_t {
            if (missing || s.bit >= bitCount_) {
                missing = true;
                return 0;
            }
            const uint32_t j = uint32_t(s.bit % 32);
            if (!(known >> j & 1)) {
                need = j;
                missing = true;
                return 0;
            }
            return RawBit(s.bit++) ^ (key >> j & 1);
        };
        const auto bits = [&](uint32_t k) {
            uint32_t v = 0;
            for (uint32_t i = 0; i < k; ++i)
                v = v << 1 | bit();
            return v;
        };
        const auto verdict = [&] { return s.bit >= bitCount_ && need == kNoBit ? Step::Dead : Step::Need; };

        need = kNoBit;
        if (bit() == 0) {
            uint64_t count = 1;
            uint32_t v;
            do {
                v = bits(2);
                count += v;
            } while (v == 3 && !missing);
            if (missing)
                return verdict();
            if (count > s.p || s.bit + 8 * count > bitCount_)
                return Step::Dead;
            s.bit += 8 * count;
            s.p -= count;
            if (s.p == 0) {
                st = s;
                return Step::Done;
            }
        }
        if (missing)
            return verdict();
        const uint32_t i = bits(2);
        uint64_t count = i + 2;
        uint64_t dist;
        if (i == 3) {
            dist = bits(bit() ? widths_[3] : 7) + 1;
            uint32_t v;
            do {
                v = bits(3);
                count += v;
            } while (v == 7 && !missing);
        } else {
            dist = bits(widths_[i]) + 1;
        }
        if (missing)
            return verdict();
        if (s.p + dist > n_ || count > s.p)
            return Step::Dead;
        s.p -= count;
        st = s;
        return s.p == 0 ? Step::Done : Step::Go;
    }

    bool Search(State st, uint32_t known, uint32_t key)
    {
        for (;;) {
            if (steps_++ >= kMaxSteps)
                return false;
            uint32_t need = kNoBit;
            switch (Group(st, known, key, need)) {
            case Step::Go: continue;
            case Step::Dead: return false;
            case Step::Done:
                if (known != ~uint32_t(0))
                    return false;
                key_ = key;
                return true;
            case Step::Need:
                for (uint32_t v = 0; v < 2; ++v)
                    if (Search(st, known | 1u << need, key | v << need))
                        return true;
                return false;
            }
        }
    }

    static constexpr uint32_t kNoBit = 32;
    // Real files settle their key in about two million groups; a stream that
    // has not within this many is not going to.
    static constexpr uint64_t kMaxSteps = 16'000'000;

    std::span<const uint8_t> stream_;
    const uint8_t* widths_;
    uint32_t n_;
    uint64_t bitCount_;
    uint64_t steps_ = 0;
    uint32_t key_ = 0;
};

}  // namespace

bool FindPowerPackerKey(std::span<const uint8_t> packed, uint32_t n, uint32_t skip, uint32_t& key)
{
    if (packed.size() < 10 || (packed.size() - 10) % 4 != 0 || n == 0)
        return false;
    for (int i = 2; i < 6; ++i)
        if (packed[size_t(i)] > 31)
            return false;
    return KeySearch(packed.subspan(6, packed.size() - 10), packed.data() + 2, n).Run(skip, key);
}

Status DepackPowerPackerEncrypted(std::span<const uint8_t> packed, std::span<uint8_t> output, uint32_t skip)
{
    if (packed.size() < 14 || (packed.size() - 10) % 4 != 0 || skip > 31)
        return Status::Format("Invalid %s compression", PackerNames[kPackerPowerPackerEncrypted]);
    uint32_t key = 0;
    if (!FindPowerPackerKey(packed, uint32_t(output.size()), skip, key))
        return Status::Failure("This file is encrypted.");
    // The widths, the stream with the key taken off and the trailer: a plain
    // PowerPacker block.
    std::vector<uint8_t> plain(packed.begin() + 2, packed.end());
    for (size_t at = 4; at + 4 < plain.size(); at += 4)
        for (int b = 0; b < 4; ++b)
            plain[at + size_t(b)] ^= uint8_t(key >> (24 - 8 * b));
    return DepackPowerPacker(plain, output, packed.data() + 2, skip);
}
