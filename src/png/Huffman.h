// Huffman code construction for the Deflate compressor: code lengths from
// weights with a limit on the longest code, canonical codes from lengths, the
// two codes of a dynamic block and the run-length coding of their lengths.
#pragma once

#include <array>
#include <cstdint>

#include "core/Status.h"

inline constexpr uint16_t kNoSymbol = 0xFFFF;

// One symbol of an alphabet (286 literal/length, 30 distance or 19
// code-length symbols; the fixed code uses 288 and 32).
struct SymbolCode {
    uint32_t weight = 0;        // frequency
    uint16_t link = kNoSymbol;  // next symbol of the same subtree while building
    uint16_t code = 0;          // canonical code, bit-reversed for LSB-first output
    uint8_t length = 0;         // code length in bits, 0 = unused
    uint16_t symbol = 0;
};

// Sets `length` of the first `count` records from their weights, no code
// longer than `limit` bits. Fails with "numavail is not zero!?!?!?" when the
// length limiter's internal check fails.
Status BuildCodeLengths(SymbolCode* codes, uint32_t count, uint32_t limit);

// Assigns the canonical codes of RFC 1951 from the lengths. Returns the number
// of symbols up to the last one with a non-zero length, at least 1.
uint32_t BuildCanonicalCodes(SymbolCode* codes, uint32_t count);

// The 19 code-length symbols are sent in this order.
inline constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One entry of a code-length sequence: a plain length 0..15, or 16/17/18 with
// the repeat count less 3 (16, 17) or less 11 (18) in `extra`.
struct CodeLengthEntry {
    uint8_t symbol = 0;
    uint8_t extra = 0;
};

inline constexpr uint32_t kMaxCodeLengths = 286 + 30;

struct CodeLengthSequence {
    std::array<CodeLengthEntry, kMaxCodeLengths> entries;
    uint32_t count = 0;
    void push(uint8_t symbol, uint8_t extra = 0) { entries[count++] = {symbol, extra}; }
};

// The coded header of a dynamic block: the code-length sequence, its code and HCLEN.
struct CodeLengthCoding {
    CodeLengthSequence sequence;
    SymbolCode code[19];
    uint32_t hclen = 4;
};

// Codes the `count` code lengths (HLIT + HDIST of them) into a code-length
// sequence and builds its code, improving the sequence iteratively.
Status EncodeCodeLengths(const uint8_t* lengths, uint32_t count, CodeLengthCoding* out);

// Everything a dynamic block needs besides its symbols.
struct DynamicCodes {
    SymbolCode litLen[286];
    SymbolCode dist[30];
    uint32_t hlit = 257;
    uint32_t hdist = 1;
    CodeLengthCoding header;
};

// Builds both codes (limit 15), HLIT, HDIST and the coded header.
Status BuildDynamicCodes(const uint32_t* litLenWeights, const uint32_t* distWeights, DynamicCodes* out);
