// Inputs for comparing the match finders and for timing the compressor: the
// kinds of data picture files give the Deflate compressor, made from a seed.
#pragma once

#include <cstdint>
#include <vector>

enum class DeflateInputKind : uint8_t {
    Noise,        // random bytes
    ShortRuns,    // runs of random length 1 to 8 of a few values, as in many true-colour pictures
    Text,         // words and punctuation
    Periodic,     // a random pattern repeated, with a few changed bytes
    Uniform,      // one byte value
    LongRuns,     // runs of up to 1000 bytes of a few values, between stretches of other bytes
    Mixed,        // stretches of all the kinds above one after the other
};
inline constexpr int kDeflateInputKinds = 7;

const char* DeflateInputName(DeflateInputKind kind);
std::vector<uint8_t> MakeDeflateInput(DeflateInputKind kind, uint32_t size, uint64_t seed);

// The image data of a PNG file we wrote: its IDAT chunks' zlib stream
// inflated; empty when that fails. *deflate receives the raw Deflate stream
// inside the zlib wrapper.
std::vector<uint8_t> InflatePngImageData(const std::vector<uint8_t>& png, std::vector<uint8_t>* deflate = nullptr);
