// Byte-run decoding with parameterised run-count rules. Img::DecodePackBits and
// Img::DecodeWordRuns are declared with Img.
#pragma once

#include <cstdint>

// writeMode 0 only measures. The four outputs may be null.
int DecodeByteRuns(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength,
                   uint8_t literalBase, uint8_t repeatBase, int lowIsLiteral, int skip128, int writeMode,
                   uint32_t* sourceLeft, uint32_t* targetLeft, const uint8_t** sourceEnd, uint8_t** targetEnd);
