// The compressor's tables, built once per process on first use (thread-safe):
// bit masks, the length and distance symbol mappings of RFC 1951 and the
// fixed Huffman codes.
#pragma once

#include <cstdint>

#include "png/Huffman.h"

struct DeflateTables {
    uint32_t masks[33];         // 2^k - 1
    uint16_t lengthSymbol[259];  // match length 3..258 -> symbol 257..285
    uint8_t lengthExtraBits[259];
    uint8_t lengthExtraValue[259];
    uint8_t distanceSymbol[32769];  // distance 1..32768 -> symbol 0..29
    uint8_t distanceExtraBits[32769];
    uint16_t distanceExtraValue[32769];
    uint8_t codeLengthExtraBits[19];  // 16: 2, 17: 3, 18: 7
    SymbolCode fixedLitLen[288];
    SymbolCode fixedDist[32];
};

const DeflateTables& GetDeflateTables();
