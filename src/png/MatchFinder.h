// What the match finder leaves for the parses: for every position the
// previous position with the same three bytes and the source of its longest
// match, and the byte comparison they all use. The finder itself is the
// match part of DeflateWork (DeflateWork.h).
//
// The longest matches are found with one binary tree per three-byte prefix,
// ordered by the bytes that follow and by age, so the work per position does
// not grow with the number of earlier positions that share the prefix.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline constexpr uint32_t kMaxMatch = 258;
inline constexpr uint32_t kWindow = 32768;

// A position of the input: the previous position with the same three bytes
// (within the window) and the position its best match copies from. 0 means
// none: position 0 can never be a match source.
struct MatchInfo {
    uint32_t prev = 0;
    uint32_t source = 0;
};

// For every position the nearest match of each length: entries (length << 16
// | distance - 1) of increasing length, those of position p from offsets[p]
// to offsets[p + 1]. For the smallest mode's parse.
struct MatchChoices {
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> entries;
};

// Number of equal bytes of a and b, counting on from `start`, at most maxLength.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t maxLength)
{
    uint32_t n = start;
    while (n + 8 <= maxLength) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            return n + uint32_t(__builtin_ctzll(x ^ y) / 8);
        n += 8;
    }
    while (n < maxLength && a[n] == b[n])
        ++n;
    return n;
}
