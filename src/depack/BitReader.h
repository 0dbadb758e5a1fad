// The bit readers of the depackers: a backward reader for the streams that are
// read from their end (with the direct byte takes that some depackers mix with
// it), a forward reader for packed palettes, and the match copy of the
// depackers that write their output from the end.
//
// Running out of data is sticky: the first demand that finds nothing left
// marks the reader exhausted, and from then on every read gives zero bits.
// A depacker checks exhausted() before it uses what it read and then fails
// with EndOfData().
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/Status.h"

// The text of a depack that ran out of packed data.
inline constexpr const char* kUnexpectedEndOfData = "Unexpected end of compressed data";
inline Status EndOfData() { return Status::Failure(kUnexpectedEndOfData); }

enum class BitUnits { Bytes, Words, Longwords };

namespace bitreader {

inline uint8_t ReverseBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

inline uint64_t LowMask(uint32_t k) { return k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1; }

}  // namespace bitreader

class BackwardBitReader {
public:
    BackwardBitReader() = default;
    // Reads [data.begin(), data.begin() + end) from its top: the first unit is
    // taken from just below `end`. The accumulator starts empty.
    BackwardBitReader(std::span<const uint8_t> data, size_t end, BitUnits units, bool reverseBytes)
        : start_(data.data()),
          pos_(data.data() + (end < data.size() ? end : data.size())),
          unitBytes_(units == BitUnits::Longwords ? 4u : units == BitUnits::Words ? 2u : 1u),
          reverseBytes_(reverseBytes)
    {
    }

    // The next k bits (at most 31), most significant first; 0 once exhausted.
    uint32_t Get(uint32_t k)
    {
        if (k == 0)
            return 0;
        if (k > 31)
            k = 31;
        while (count_ < k)
            if (!TakeUnit())
                return 0;
        count_ -= k;
        return uint32_t((acc_ >> count_) & bitreader::LowMask(k));
    }

    // Drops the zero bits below the first set bit of the first unit, and that
    // bit. False when the unit has no set bit: the stream is invalid, and
    // searching further would only eat the data below it.
    bool SkipToMarker()
    {
        Get(1);
        if (failed_)
            return false;
        count_ += 1;
        if ((acc_ & bitreader::LowMask(count_)) == 0)
            return false;
        for (;;) {
            const bool removed = acc_ & 1;
            acc_ >>= 1;
            count_ -= 1;
            if (removed)
                return true;
        }
    }

    // The byte just below the read position (moving it down by one); 0 and
    // exhausted at the start of the data.
    uint8_t TakeByte()
    {
        if (pos_ <= start_) {
            Fail();
            return 0;
        }
        return *--pos_;
    }

    // Moves the read position down by count and returns the first of the count
    // bytes found there; null and exhausted when fewer remain.
    const uint8_t* TakeBytes(uint32_t count)
    {
        if (size_t(pos_ - start_) < count) {
            Fail();
            return nullptr;
        }
        pos_ -= count;
        return pos_;
    }

    // Puts `count` bits of value into the empty accumulator, as if they had
    // been read from above the data.
    void Seed(uint32_t value, uint32_t count)
    {
        acc_ = value;
        count_ = count;
    }

    // A demand found no data left (sticky).
    bool exhausted() const { return failed_; }
    // Bits of the stream not read yet. Once the reader has taken its unit of
    // zero padding, every bit it still holds is padding.
    uint64_t bitsLeft() const { return padded_ || failed_ ? 0 : count_ + 8 * uint64_t(pos_ - start_); }
    // Packed bytes below the read position.
    size_t unreadBytes() const { return size_t(pos_ - start_); }

private:
    void Fail()
    {
        failed_ = true;
        acc_ = 0;
        count_ = 0;
    }

    // Appends the next unit below the held bits. The read position never goes
    // below the start; the first time nothing is left, one unit of zeros is
    // taken (so a stream may end in the middle of a unit's worth of bits), and
    // the next demand exhausts the reader.
    bool TakeUnit()
    {
        const size_t left = size_t(pos_ - start_);
        if (left == 0) {
            if (padded_ || failed_) {
                Fail();
                return false;
            }
            padded_ = true;
            // A byte reader's padding counts 16 bits; word and longword readers
            // take one unit of zeros.
            const uint32_t padBits = unitBytes_ == 1 ? 16u : unitBytes_ * 8u;
            acc_ <<= padBits;
            count_ += padBits;
            return true;
        }
        // A short remainder (fewer bytes than a unit) is read big-endian into
        // the unit's low bits, its missing high bytes being zero.
        const size_t take = left < unitBytes_ ? left : unitBytes_;
        pos_ -= take;
        uint64_t unit = 0;
        for (size_t i = 0; i < take; ++i) {
            const uint8_t b = reverseBytes_ ? bitreader::ReverseBits(pos_[i]) : pos_[i];
            unit = (unit << 8) | b;
        }
        acc_ = (acc_ << (unitBytes_ * 8)) | unit;
        count_ += unitBytes_ * 8;
        return true;
    }

    const uint8_t* start_ = nullptr;  // first byte of the packed data
    const uint8_t* pos_ = nullptr;    // the next unit lies below it
    uint64_t acc_ = 0;                // valid bits are the low count_ bits
    uint32_t count_ = 0;
    uint32_t unitBytes_ = 1;
    bool reverseBytes_ = false;
    bool padded_ = false;
    bool failed_ = false;
};

class ForwardBitReader {
public:
    ForwardBitReader() = default;
    // Reads `data` from its first byte, most significant bit first when
    // msbFirst is set, else least significant first.
    ForwardBitReader(std::span<const uint8_t> data, bool reverseBytes, bool msbFirst)
        : pos_(data.data()), end_(data.data() + data.size()), reverseBytes_(reverseBytes), msbFirst_(msbFirst)
    {
    }

    // The next k bits (at most 32); with consume 0 they stay for the next
    // read. Behind the data, 16 bits of zeros are taken once; the demand after
    // them exhausts the reader, which then gives 0.
    uint32_t Get(uint32_t k, int consume)
    {
        if (k == 0)
            return 0;
        if (k > 32)
            k = 32;
        while (count_ < k) {
            uint32_t b = 0;
            uint32_t n = 8;
            if (pos_ < end_) {
                b = *pos_++;
            } else if (!padded_) {
                padded_ = true;
                n = 16;
            } else {
                failed_ = true;
                acc_ = 0;
                count_ = 0;
                return 0;
            }
            if (reverseBytes_)
                b = bitreader::ReverseBits(uint8_t(b));
            if (msbFirst_)
                acc_ = (acc_ << n) | b;
            else
                acc_ |= uint64_t(b) << count_;
            count_ += n;
        }
        uint32_t result;
        if (msbFirst_)
            result = uint32_t((acc_ >> (count_ - k)) & bitreader::LowMask(k));
        else
            result = uint32_t(acc_ & bitreader::LowMask(k));
        if (consume) {
            if (!msbFirst_)
                acc_ >>= k;
            count_ -= k;
        }
        return result;
    }

    // A demand found no data left (sticky).
    bool exhausted() const { return failed_; }

private:
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t acc_ = 0;
    uint32_t count_ = 0;
    bool reverseBytes_ = false;
    bool msbFirst_ = false;
    bool padded_ = false;
    bool failed_ = false;
};

// Reads a stream in units of 2 or 4 big-endian bytes, either from its end
// down (tail-first) or from its start up (head-first), each unit giving up its
// bits from the most significant down or from the least significant up. A
// unit is fetched only when a bit is needed. Running out is sticky, as in the
// readers above: exhausted() is set and every further bit is 0.
class UnitBitReader {
public:
    UnitBitReader() = default;
    UnitBitReader(std::span<const uint8_t> data, bool tailFirst, uint32_t unitBytes, bool bottomUp)
        : data_(data), pos_(tailFirst ? data.size() : 0), unitBytes_(unitBytes), tailFirst_(tailFirst),
          bottomUp_(bottomUp)
    {
    }

    // The next unit as a number, moving past it; 0 and exhausted when none is left.
    uint32_t TakeUnit()
    {
        const size_t left = tailFirst_ ? pos_ : data_.size() - pos_;
        if (left < unitBytes_) {
            failed_ = true;
            held_ = 0;
            count_ = 0;
            return 0;
        }
        if (tailFirst_)
            pos_ -= unitBytes_;
        uint32_t unit = 0;
        for (uint32_t i = 0; i < unitBytes_; ++i)
            unit = unit << 8 | data_[pos_ + i];
        if (!tailFirst_)
            pos_ += unitBytes_;
        return unit;
    }

    // Starts the bit buffer with the low `count` bits of value, to be taken in
    // the reader's order as if they were what is left of a unit.
    void Seed(uint32_t value, uint32_t count)
    {
        held_ = count >= 32 ? value : value & uint32_t(bitreader::LowMask(count));
        count_ = count;
    }

    uint32_t Bit()
    {
        if (count_ == 0) {
            const uint32_t unit = TakeUnit();
            if (failed_)
                return 0;
            Seed(unit, unitBytes_ * 8);
        }
        --count_;
        if (bottomUp_) {
            const uint32_t b = held_ & 1;
            held_ >>= 1;
            return b;
        }
        return (held_ >> count_) & 1;
    }

    // A k-bit field whose first bit taken is its most significant ("first high").
    uint32_t High(uint32_t k)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < k; ++i)
            v = v << 1 | Bit();
        return v;
    }

    // A k-bit field whose first bit taken is its least significant ("first low").
    uint32_t Low(uint32_t k)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < k; ++i)
            v |= Bit() << i;
        return v;
    }

    bool exhausted() const { return failed_; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    uint32_t unitBytes_ = 4;
    bool tailFirst_ = true;
    bool bottomUp_ = false;
    uint32_t held_ = 0;
    uint32_t count_ = 0;
    bool failed_ = false;
};

// Copies a match downwards, one byte at a time: for k = 1 ... length, p[-k]
// takes the byte `distance` places above it. A source that overlaps the bytes
// being written repeats them. The caller checks that both ends lie in the output.
inline void CopyMatchDownwards(uint8_t* p, size_t distance, uint32_t length)
{
    for (uint32_t k = 1; k <= length; ++k)
        p[-ptrdiff_t(k)] = p[ptrdiff_t(distance) - ptrdiff_t(k)];
}
