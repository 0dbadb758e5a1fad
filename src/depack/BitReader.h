// Set-up helpers for the backward bit reader (Img::GetBitsBackward), the
// direct byte takes that some depackers mix with it, and the match copy of the
// depackers that write their output from the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Img.h"

enum class BitUnits { Bytes, Words, Longwords };

// Points the backward reader at [start, pos): the first unit is taken from
// just below pos. The accumulator starts empty and not exhausted.
void StartBitsBackward(BitReaderState& bits, const uint8_t* start, const uint8_t* pos, BitUnits units,
                       bool reverseBytes);

// Takes the byte just below the read position (moving it down by one);
// throws ImgError(kUnexpectedEndOfData) at the start of the data.
uint8_t TakeByteBackward(BitReaderState& bits);

// Moves the read position down by count and returns the first of the count
// bytes found there; throws ImgError(kUnexpectedEndOfData) when fewer remain.
const uint8_t* TakeBytesBackward(BitReaderState& bits, uint32_t count);

// Copies a match downwards, one byte at a time: for k = 1 ... length, p[-k]
// takes the byte `distance` places above it. A source that overlaps the bytes
// being written repeats them. The caller checks that both ends lie in the output.
inline void CopyMatchDownwards(uint8_t* p, size_t distance, uint32_t length)
{
    for (uint32_t k = 1; k <= length; ++k)
        p[-ptrdiff_t(k)] = p[ptrdiff_t(distance) - ptrdiff_t(k)];
}
