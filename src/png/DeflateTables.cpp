/*
 * Expands the short base and extra-bit lists of the Deflate format into direct lookups, so that
 * coding a length or distance is an array read instead of a search. BuildTables spreads each list
 * entry over the values it covers, and gives the fixed codes their lengths before
 * BuildCanonicalCodes derives the bits from them. GetDeflateTables hands out one constant instance
 * that callers share.
 */
#include "png/DeflateTables.h"

#include <cstring>

namespace {

// Entry s is the first length of symbol 257 + s, and kLengthExtra[s] bits select within its range:
// length 14 falls in entry 9 (base 13, one extra bit), which gives symbol 266 with extra value 1.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,    49,    65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void BuildTables(DeflateTables& t)
{
    // k = 32 is set apart because shifting a 32-bit value by its full width is undefined.
    for (uint32_t k = 0; k <= 32; ++k)
        t.masks[k] = k == 32 ? 0xFFFFFFFFu : (1u << k) - 1;
    for (uint32_t s = 0; s < 29; ++s)
        for (uint32_t len = kLengthBase[s]; len < kLengthBase[s] + (1u << kLengthExtra[s]) && len <= 258; ++len) {
            t.lengthSymbol[len] = uint16_t(257 + s);
            t.lengthExtraBits[len] = kLengthExtra[s];
            t.lengthExtraValue[len] = uint8_t(len - kLengthBase[s]);
        }
    // 258 has a symbol of its own, although symbol 284 with all extra bits set could code it.
    t.lengthSymbol[258] = 285;
    t.lengthExtraBits[258] = 0;
    t.lengthExtraValue[258] = 0;
    for (uint32_t s = 0; s < 30; ++s)
        for (uint32_t d = kDistanceBase[s]; d < kDistanceBase[s] + (1u << kDistanceExtra[s]) && d <= 32768; ++d) {
            t.distanceSymbol[d] = uint8_t(s);
            t.distanceExtraBits[d] = kDistanceExtra[s];
            t.distanceExtraValue[d] = uint16_t(d - kDistanceBase[s]);
        }
    std::memset(t.codeLengthExtraBits, 0, sizeof t.codeLengthExtraBits);
    t.codeLengthExtraBits[16] = 2;
    t.codeLengthExtraBits[17] = 3;
    t.codeLengthExtraBits[18] = 7;
    // Symbols 286 and 287 do not occur in valid data but still take 8-bit codes: the 9-bit codes
    // follow the 8-bit ones, so leaving these two out would shift the codes of 144 to 255.
    for (uint32_t s = 0; s < 288; ++s) {
        t.fixedLitLen[s] = SymbolCode{};
        t.fixedLitLen[s].symbol = uint16_t(s);
        t.fixedLitLen[s].length = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    }
    BuildCanonicalCodes(t.fixedLitLen, 288);
    for (uint32_t s = 0; s < 32; ++s) {
        t.fixedDist[s] = SymbolCode{};
        t.fixedDist[s].symbol = uint16_t(s);
        t.fixedDist[s].length = 5;
    }
    BuildCanonicalCodes(t.fixedDist, 32);
}

// Built on first use rather than at start-up, which the programs that never
// compress (--info, --version) would pay for too.
struct BuiltTables : DeflateTables {
    BuiltTables() { BuildTables(*this); }
};

}  // namespace

const DeflateTables& GetDeflateTables()
{
    static const BuiltTables tables;
    return tables;
}
