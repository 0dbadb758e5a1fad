#include "DeflateReference.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Byte by byte, independent of the compressor's word-wise comparison.
uint32_t BytewiseMatchLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t maxLength)
{
    uint32_t n = start;
    while (n < maxLength && a[n] == b[n])
        ++n;
    return n;
}

}  // namespace

Status FindMatchesByChains(DeflateWork& work)
{
    const uint32_t n = work.length();
    TRY(work.AllocateMatchStorage());
    const uint8_t* d = work.data();
    MatchInfo* info = work.matchInfoData();
    uint16_t* best = work.bestMatchLenData();

    // Hash pass: the last position of every three-byte string (first byte in
    // the low bits) in a table of 2^24 entries; 0 means none, so position 0
    // is never a match source.
    {
        // Kept zeroed between calls: only the entries a call sets are cleared.
        thread_local std::vector<uint32_t> last(size_t(1) << 24, 0);
        for (uint32_t p = 0; p + 3 <= n; ++p) {
            const uint32_t key = uint32_t(d[p]) | uint32_t(d[p + 1]) << 8 | uint32_t(d[p + 2]) << 16;
            const uint32_t e = last[key];
            if (e != 0 && p - e <= kWindow) {
                info[p].prev = e;
                info[p].source = e;
                best[p] = 3;
            }
            last[key] = p;
        }
        for (uint32_t p = 0; p + 3 <= n; ++p)
            last[uint32_t(d[p]) | uint32_t(d[p + 1]) << 8 | uint32_t(d[p + 2]) << 16] = 0;
    }

    work.ApplyRuns();

    // Longest-match pass: every candidate of the chain within the window.
    for (uint32_t p = 0; p < n; ++p) {
        uint32_t m = best[p];
        const uint32_t maxLength = std::min(kMaxMatch, n - p);
        if (m >= maxLength || maxLength < 3)
            continue;
        const uint8_t* here = d + p;
        for (uint32_t c = info[p].source; c != 0 && p - c <= kWindow; c = info[c].prev) {
            const uint8_t* there = d + c;
            // The four bytes ending at the current best length; at a run start
            // whose length was cleared to 0 they lie before the candidate, and
            // a candidate at position 1 or 2 counts as different.
            if (p + m < n && (c + m < 3 || Load32(here + m - 3) != Load32(there + m - 3)))
                continue;
            const uint32_t len = BytewiseMatchLength(here, there, 3, maxLength);
            if (len > m) {
                info[p].source = c;
                best[p] = uint16_t(len);
                m = len;
                if (len == kMaxMatch || len > best[c])
                    break;
            }
        }
    }
    return Status::Ok();
}

Status DeflateCompressByChains(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result)
{
    DeflateWork work(data, length);
    TRY(FindMatchesByChains(work));
    return DeflateEncode(work, output, result);
}
