#include "png/BitWriter.h"

#include <algorithm>
#include <cstring>

void BitWriter::Put(uint32_t value, uint32_t bits)
{
    // Up to 24 bits land in the four bytes from the current one at once:
    // the buffer is zeroed, so OR-ing the zero bits around them changes nothing.
    const uint64_t first = bitPos_ >> 3;
    if (bits <= 24 && first + 4 <= capacity_) {
        const uint32_t v = (value & ((1u << bits) - 1)) << (bitPos_ & 7);
        buffer_[first] |= uint8_t(v);
        buffer_[first + 1] |= uint8_t(v >> 8);
        buffer_[first + 2] |= uint8_t(v >> 16);
        buffer_[first + 3] |= uint8_t(v >> 24);
        bitPos_ += bits;
        return;
    }
    while (bits > 0) {
        const uint64_t at = bitPos_ >> 3;
        const uint32_t offset = uint32_t(bitPos_ & 7);
        const uint32_t take = std::min(8 - offset, bits);
        if (at < capacity_)
            buffer_[at] |= uint8_t((value & ((1u << take) - 1)) << offset);
        else
            overflow_ = true;
        value >>= take;
        bits -= take;
        bitPos_ += take;
    }
}

void BitWriter::AlignToByte() { bitPos_ = (bitPos_ + 7) & ~uint64_t(7); }

void BitWriter::PutBytes(const uint8_t* bytes, uint32_t n)
{
    AlignToByte();
    const uint64_t at = bitPos_ >> 3;
    if (at > capacity_ || n > capacity_ - at) {
        overflow_ = true;
    } else if (n) {
        std::memcpy(buffer_ + at, bytes, n);
    }
    bitPos_ += uint64_t(n) * 8;
}
