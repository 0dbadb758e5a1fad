// The backward bit reader shared by the depackers that read their streams from
// the end, and the forward reader used for packed palettes.
#include "depack/BitReader.h"

#include "core/ImgError.h"

namespace {

uint8_t ReverseBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

[[noreturn]] void ThrowExhausted()
{
    throw ImgError(kUnexpectedEndOfData);
}

uint64_t LowMask(uint32_t k)
{
    return k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1;
}

// Appends the next unit below the held bits. The read position never goes
// below `start`; the first time nothing is left, one unit of zeros is taken
// (so a stream may end in the middle of a unit's worth of bits), and the next
// demand throws.
void TakeUnit(BitReaderState& s)
{
    const uint32_t unitBytes = s.longUnits ? 4u : s.wordUnits ? 2u : 1u;
    const size_t left = size_t(s.pos - s.start);
    if (left == 0) {
        if (s.exhausted)
            ThrowExhausted();
        s.exhausted = true;
        // A byte reader's padding counts 16 bits; word and longword readers
        // take one unit of zeros.
        const uint32_t padBits = unitBytes == 1 ? 16u : unitBytes * 8u;
        s.acc <<= padBits;
        s.count += padBits;
        return;
    }
    // A short remainder (fewer bytes than a unit) is read big-endian into the
    // unit's low bits, its missing high bytes being zero.
    const size_t take = left < unitBytes ? left : unitBytes;
    s.pos -= take;
    uint64_t unit = 0;
    for (size_t i = 0; i < take; ++i) {
        const uint8_t b = s.reverseBytes ? ReverseBits(s.pos[i]) : s.pos[i];
        unit = (unit << 8) | b;
    }
    s.acc = (s.acc << (unitBytes * 8)) | unit;
    s.count += unitBytes * 8;
}

}  // namespace

void StartBitsBackward(BitReaderState& bits, const uint8_t* start, const uint8_t* pos, BitUnits units,
                       bool reverseBytes)
{
    bits = BitReaderState{};
    bits.start = start;
    bits.pos = pos;
    bits.reverseBytes = reverseBytes;
    bits.wordUnits = units == BitUnits::Words;
    bits.longUnits = units == BitUnits::Longwords;
}

uint8_t TakeByteBackward(BitReaderState& bits)
{
    if (bits.pos <= bits.start)
        ThrowExhausted();
    return *--bits.pos;
}

const uint8_t* TakeBytesBackward(BitReaderState& bits, uint32_t count)
{
    if (size_t(bits.pos - bits.start) < count)
        ThrowExhausted();
    bits.pos -= count;
    return bits.pos;
}

uint32_t Img::GetBitsBackward(uint32_t k)
{
    if (k == 0)
        return 0;
    if (k > 31)
        k = 31;
    while (bits.count < k)
        TakeUnit(bits);
    bits.count -= k;
    return uint32_t((bits.acc >> bits.count) & LowMask(k));
}

int Img::SkipToMarkerBit()
{
    GetBitsBackward(1);
    bits.count += 1;
    // A first unit without any set bit has no marker: the stream is invalid,
    // and searching further would only eat the data below it.
    if ((bits.acc & LowMask(bits.count)) == 0)
        return 0;
    for (;;) {
        const bool removed = bits.acc & 1;
        bits.acc >>= 1;
        bits.count -= 1;
        if (removed)
            return 1;
    }
}

void Img::StartBitsForward(const uint8_t* buffer, uint32_t length, bool reverseBytes, bool msbFirst)
{
    bits = BitReaderState{};
    bits.start = buffer;
    bits.pos = buffer;
    bits.end = buffer + length;
    bits.reverseBytes = reverseBytes;
    bits.msbFirst = msbFirst;
}

uint32_t Img::GetBitsForward(uint32_t k, int consume)
{
    if (k == 0)
        return 0;
    if (k > 32)
        k = 32;
    while (bits.count < k) {
        uint32_t b = 0;
        uint32_t n = 8;
        if (bits.pos < bits.end) {
            b = *bits.pos++;
        } else if (!bits.exhausted) {
            bits.exhausted = true;
            n = 16;
        } else {
            ThrowExhausted();
        }
        if (bits.reverseBytes)
            b = ReverseBits(uint8_t(b));
        if (bits.msbFirst)
            bits.acc = (bits.acc << n) | b;
        else
            bits.acc |= uint64_t(b) << bits.count;
        bits.count += n;
    }
    uint32_t result;
    if (bits.msbFirst)
        result = uint32_t((bits.acc >> (bits.count - k)) & LowMask(k));
    else
        result = uint32_t(bits.acc & LowMask(k));
    if (consume) {
        if (!bits.msbFirst)
            bits.acc >>= k;
        bits.count -= k;
    }
    return result;
}
