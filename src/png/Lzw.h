// The variable-length LZW code stream of GIF image data: codes of
// minCodeSize + 1 bits at first, growing to 12, packed least significant bit
// first; a clear code when the table holds 4096 codes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Appends the code stream of `indexes` (each below 1 << minCodeSize,
// minCodeSize 2..8) to `out`: a clear code first, the end code last. The
// caller cuts it into sub-blocks.
void LzwEncode(std::span<const uint8_t> indexes, uint32_t minCodeSize, std::vector<uint8_t>& out);
