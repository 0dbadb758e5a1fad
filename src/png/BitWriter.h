// The output of the block encoder: bits least significant first.
#pragma once

#include <cstdint>

// Writes bits least significant first into a zeroed buffer; never past its end.
class BitWriter {
public:
    BitWriter(uint8_t* buffer, uint64_t capacityBytes) : buffer_(buffer), capacity_(capacityBytes) {}
    void Put(uint32_t value, uint32_t bits);
    void AlignToByte();
    void PutBytes(const uint8_t* bytes, uint32_t n);
    uint64_t bitsWritten() const { return bitPos_; }
    bool overflowed() const { return overflow_; }

private:
    uint8_t* buffer_;
    uint64_t capacity_;
    uint64_t bitPos_ = 0;
    bool overflow_ = false;
};
