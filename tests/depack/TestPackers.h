// Test-only greedy packers that emit the real token formats of the depackers
// in src/depack, so that round trips exercise every token class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "BackwardStreamWriter.h"

namespace testpack {

// Counts of the token classes a packer used, e.g. "literal.6" or "offset.7".
using Stats = std::map<std::string, unsigned>;

// One Pack-Ice literal run (1 to 33037 bytes): its flag bit, count fields and bytes.
void IceLiteralRun(BackwardStreamWriter& w, const uint8_t* bytes, size_t count, Stats* stats = nullptr);

// Pack-Ice picture mode: the packer regroups the last `size` bytes (the
// inverse of the depacker's picture pass) and says so behind the last token.
struct IcePicture {
    bool on = false;
    // 0: a whole screen (32000 bytes), not named in the stream; else named in
    // it (the 2.40 layout only): 8 x a 16-bit number + 8.
    uint32_t size = 0;
};

// Pack-Ice stream (without the 12-byte header); variant 2 or 3. The stats
// count "end.match" or "end.literal" for the stream's last token.
std::vector<uint8_t> PackIce(const std::vector<uint8_t>& data, int variant, Stats* stats = nullptr,
                             IcePicture picture = {});
// Whole Pack-Ice file with the "Ice!" (variant 2) or "ICE!" (variant 3)
// header, or with `signature` instead (Pack-Ice 2.2 wrote "Ice!" over the
// 2.40 layout).
std::vector<uint8_t> PackIceFile(const std::vector<uint8_t>& data, int variant, IcePicture picture = {},
                                 const char* signature = nullptr);

// The packer's side of the picture pass over the groups of 8 bytes from `from`
// to the end: what the depacker's pass turns back into `data`.
std::vector<uint8_t> ScatterPlanes(std::vector<uint8_t> data, size_t from);
// The same over the groups from `from` to `to`, with the word order of
// Pack-Ice (w3 first) or of Atomik (w0 first).
std::vector<uint8_t> ScatterPlanes(std::vector<uint8_t> data, size_t from, size_t to, bool lastWordFirst);

// Atomik Cruncher 3.5 packed data (as handed to Img::DepackAtomik, including
// its last byte, the picture count). Block options cycle through the table
// and escape choices so that every header form is used. `pictures`: the
// offsets of 32000-byte screens packed in picture mode.
std::vector<uint8_t> PackAtomik(const std::vector<uint8_t>& data, Stats* stats = nullptr,
                                uint32_t maxBlock = 65535, const std::vector<uint32_t>& pictures = {});
// Whole "ATM5" file, optionally with one pad byte.
std::vector<uint8_t> PackAtomikFile(const std::vector<uint8_t>& data, bool padByte = false,
                                    const std::vector<uint32_t>& pictures = {});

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
