#include "png/QuickEstimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kHashBits = 15;
constexpr uint32_t kWindow = 32768;
constexpr uint32_t kMaxMatch = 258;
// A length and a distance code with their extra bits, on average.
constexpr double kMatchBits = 20;

uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

uint64_t EstimateDeflateBits(std::span<const uint8_t> data)
{
    const size_t n = data.size();
    std::vector<int64_t> head(size_t(1) << kHashBits, -1);
    std::array<uint64_t, 256> literals{};
    uint64_t literalCount = 0, matches = 0;
    size_t i = 0;
    while (i + 4 <= n) {
        const uint32_t v = Read32(&data[i]);
        const uint32_t h = (v * 2654435761u) >> (32 - kHashBits);
        const int64_t candidate = head[h];
        head[h] = int64_t(i);
        if (candidate >= 0 && i - size_t(candidate) <= kWindow && Read32(&data[size_t(candidate)]) == v) {
            size_t length = 4;
            const size_t limit = std::min<size_t>(kMaxMatch, n - i);
            while (length < limit && data[size_t(candidate) + length] == data[i + length])
                ++length;
            ++matches;
            // The positions inside the match enter the hash at its end only:
            // enough for runs and repeated lines.
            i += length;
            if (i + 4 <= n)
                head[(Read32(&data[i - 1]) * 2654435761u) >> (32 - kHashBits)] = int64_t(i - 1);
            continue;
        }
        ++literals[data[i]];
        ++literalCount;
        ++i;
    }
    for (; i < n; ++i) {
        ++literals[data[i]];
        ++literalCount;
    }
    double bits = kMatchBits * double(matches);
    for (uint64_t c : literals)
        if (c != 0)
            bits += double(c) * std::log2(double(literalCount) / double(c));
    return uint64_t(bits) + 64;  // the block's header and code lengths, roughly
}
