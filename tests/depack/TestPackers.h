// Test-only greedy packers that emit the real token formats of the depackers
// in src/depack, so that round trips exercise every token class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testpack {

// Counts of the token classes a packer used, e.g. "literal.6" or "offset.7".
using Stats = std::map<std::string, unsigned>;

// Writes a stream that the backward bit reader (Img::GetBitsBackward) reads
// back in the same order: bits fill units from their most significant end;
// bytes taken directly by a depacker lie just below the last unit started.
class BackwardStreamWriter {
public:
    // unitBytes 1, 2 or 4. With `marker`, the first unit ends in a 1 bit
    // followed by zeros, as Img::SkipToMarkerBit expects.
    BackwardStreamWriter(unsigned unitBytes, bool marker);
    void Bits(uint32_t value, unsigned k);
    void Bit(bool b) { Bits(b ? 1 : 0, 1); }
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
    std::vector<Chunk> chunks_;
    size_t current_ = 0;  // index of the unit being filled
};

// One Pack-Ice literal run (1 to 33037 bytes): its flag bit, count fields and bytes.
void IceLiteralRun(BackwardStreamWriter& w, const uint8_t* bytes, size_t count, Stats* stats = nullptr);

// Pack-Ice stream (without the 12-byte header); variant 2 or 3.
std::vector<uint8_t> PackIce(const std::vector<uint8_t>& data, int variant, Stats* stats = nullptr);
// Whole Pack-Ice file with the "Ice!" (variant 2) or "ICE!" (variant 3) header.
std::vector<uint8_t> PackIceFile(const std::vector<uint8_t>& data, int variant);

// Atomik Cruncher 3.5 packed data (as handed to Img::DepackAtomik, including
// its unread last byte). Block options cycle through the table and escape
// choices so that every header form is used.
std::vector<uint8_t> PackAtomik(const std::vector<uint8_t>& data, Stats* stats = nullptr,
                                uint32_t maxBlock = 65535);
// Whole "ATM5" file, optionally with one pad byte.
std::vector<uint8_t> PackAtomikFile(const std::vector<uint8_t>& data, bool padByte = false);

// LZ77 (ray) stream (as handed to Img::DepackLz77Ray), ending in its end marker.
std::vector<uint8_t> PackLz77Ray(const std::vector<uint8_t>& data, Stats* stats = nullptr);

// Longword stream of Img::DepackSpxLongwords.
std::vector<uint8_t> PackSpxLongwords(const std::vector<uint8_t>& data, Stats* stats = nullptr);

// Deterministic test data: random stretches mixed with repeats of many
// lengths at many distances (distances up to maxDistance), so that greedy
// packers meet every length and offset class. Repeats refer to later bytes,
// as the backward packers need.
std::vector<uint8_t> MixedData(uint32_t seed, size_t size, uint32_t maxDistance, uint32_t maxLength);
// The same with repeats of earlier bytes (for forward packers).
std::vector<uint8_t> MixedDataForward(uint32_t seed, size_t size, uint32_t maxDistance, uint32_t maxLength);

}  // namespace testpack
