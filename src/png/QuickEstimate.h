// A rough price of compressing some bytes, for ranking ways of storing the
// same pixels when compressing each of them would cost too much time.
#pragma once

#include <cstdint>
#include <span>

// About the bits of a Deflate stream of `data`: a greedy parse with one
// probe per position into a hash of 4-byte prefixes within the 32 KiB
// window, literals priced by their order-0 entropy, each match at a flat
// cost. Within a few percent of the compressor's ranking on picture lines,
// in a small fraction of its time.
uint64_t EstimateDeflateBits(std::span<const uint8_t> data);
