// The one bit writer of the test packers (TestPackers and GreedyPackers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testpack {

// Writes a stream that the backward bit reader (BackwardBitReader) reads
// back in the same order: bits fill units from their most significant end;
// bytes taken directly by a depacker lie just below the last unit started.
class BackwardStreamWriter {
public:
    // unitBytes 1, 2 or 4. With `marker`, the first unit ends in a 1 bit
    // followed by zeros, as Img::SkipToMarkerBit expects. With
    // `reverseBytes`, every byte is stored bit-reversed, for a reader that
    // reverses the bytes it takes (PowerPacker's).
    BackwardStreamWriter(unsigned unitBytes, bool marker, bool reverseBytes = false);
    void Bits(uint32_t value, unsigned k);
    void Bit(bool b) { Bits(b ? 1 : 0, 1); }
    // Bits written so far (the marker not counted).
    size_t BitCount() const { return bitCount_; }
    // Bytes taken at once, in memory order (the depacker copies them as they are).
    void Raw(const uint8_t* bytes, size_t n);
    // One byte taken directly (each further one lies below it).
    void RawByte(uint8_t b) { Raw(&b, 1); }
    // The stream in memory order: the first consumed unit is last.
    std::vector<uint8_t> Finish() const;

private:
    struct Chunk {
        bool isUnit = false;
        uint64_t value = 0;
        unsigned used = 0;
        std::vector<uint8_t> raw;
    };
    unsigned unitBits_;
    bool marker_;
    bool reverseBytes_;
    size_t bitCount_ = 0;
    std::vector<Chunk> chunks_;
    size_t current_ = 0;  // index of the unit being filled
};

}  // namespace testpack
