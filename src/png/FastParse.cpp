// The fast compressor: a few probes per position along the chain of earlier
// positions of its three-byte hash, the longest match taken unless the next
// position has a longer one (one step of lazy matching); blocks of a fixed number of symbols, each written as
// the smallest of a dynamic, fixed or stored block.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "png/BitWriter.h"
#include "png/Deflate.h"
#include "png/DeflateParams.h"
#include "png/DeflateTables.h"
#include "png/DeflateWork.h"
#include "png/Huffman.h"

namespace {

constexpr uint32_t kHashBits = 15;
constexpr uint32_t kWindow = 32768;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kStoredMax = 65535;
// Earlier positions of a hash tried per position, and the match length from
// which the next position is not looked at.
constexpr uint32_t kProbes = 16;
constexpr uint32_t kLazyBelow = 32;
// Matches from this length on leave their inner positions out of the table.
constexpr uint32_t kInsertBelow = 128;
// A match this long ends the probes.
constexpr uint32_t kLongEnough = 64;
constexpr uint32_t kNone = UINT32_MAX;  // no earlier position

// A literal (distance 0, the byte in `length`) or a match.
struct Symbol {
    uint16_t length;
    uint16_t distance;
};

// The parse's storage, kept per thread as the other compressors keep theirs.
struct FastScratch {
    std::vector<uint32_t> head;
    std::vector<uint32_t> previous;  // the earlier position of each window position's hash
    std::vector<Symbol> symbols;
};
thread_local FastScratch t_fastScratch;

inline uint32_t Hash(const uint8_t* p)
{
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 0x9E3779B1u) >> (32 - kHashBits);
}

// The longest match for position p among the last kProbes positions of its
// hash (at least kMinMatch long, else 0); *distance receives its distance.
inline uint32_t LongestMatch(const uint8_t* data, uint32_t length, uint32_t p, uint32_t candidate,
                             const uint32_t* previous, uint32_t* distance)
{
    const uint32_t most = std::min(kMaxMatch, length - p);
    const uint8_t* b = data + p;
    uint32_t best = 0;
    for (uint32_t probe = 0; probe < kProbes && candidate != kNone && p - candidate <= kWindow; ++probe) {
        const uint8_t* a = data + candidate;
        if (a[best] == b[best]) {
            uint32_t n = 0;
            while (n < most && a[n] == b[n])
                ++n;
            if (n > best) {
                best = n;
                *distance = p - candidate;
                if (n >= kLongEnough || n == most)
                    break;
            }
        }
        candidate = previous[candidate & (kWindow - 1)];
    }
    return best >= kMinMatch ? best : 0;
}

// The parse of data into symbols: at each position the longest match among
// a few earlier positions of the same three bytes, taken unless the next
// position has a longer one (then a literal goes first).
void Parse(const uint8_t* data, uint32_t length, FastScratch& work)
{
    work.head.assign(size_t(1) << kHashBits, kNone);
    work.previous.resize(kWindow);
    work.symbols.clear();
    work.symbols.reserve(length / 2 + 16);
    uint32_t* head = work.head.data();
    uint32_t* previous = work.previous.data();
    // Enters position q into the table and returns the earlier position of its hash.
    auto insert = [&](uint32_t q) {
        const uint32_t h = Hash(data + q);
        const uint32_t earlier = head[h];
        previous[q & (kWindow - 1)] = earlier;
        head[h] = q;
        return earlier;
    };
    uint32_t p = 0;
    uint32_t pending = 0, pendingDistance = 0;  // a match found at p while looking ahead from p - 1
    bool havePending = false;
    while (p < length) {
        if (length - p < kMinMatch) {
            work.symbols.push_back({data[p], 0});
            ++p;
            continue;
        }
        uint32_t distance = 0;
        uint32_t n = 0;
        if (havePending) {
            n = pending;
            distance = pendingDistance;
            havePending = false;
        } else {
            n = LongestMatch(data, length, p, insert(p), previous, &distance);
        }
        if (n == 0) {
            work.symbols.push_back({data[p], 0});
            ++p;
            continue;
        }
        uint32_t entered = p;  // the last position in the table
        if (n < kLazyBelow && length - (p + 1) >= kMinMatch) {
            uint32_t nextDistance = 0;
            const uint32_t next = LongestMatch(data, length, p + 1, insert(p + 1), previous, &nextDistance);
            entered = p + 1;
            if (next > n) {
                work.symbols.push_back({data[p], 0});
                ++p;
                pending = next;
                pendingDistance = nextDistance;
                havePending = true;
                continue;
            }
        }
        work.symbols.push_back({uint16_t(n), uint16_t(distance)});
        // The positions inside a short match are offered to later matches
        // too; a long one (a run, mostly) is passed over, as it costs most.
        const uint32_t end = p + n;
        if (n < kInsertBelow)
            for (p = entered + 1; p < end && length - p >= kMinMatch; ++p)
                insert(p);
        p = end;
    }
}

// Symbol counts of symbols [begin, end), end of block included.
void Count(const Symbol* symbols, size_t begin, size_t end, uint32_t* litLen, uint32_t* dist)
{
    const DeflateTables& t = GetDeflateTables();
    std::fill(litLen, litLen + 286, 0u);
    std::fill(dist, dist + 30, 0u);
    for (size_t i = begin; i < end; ++i) {
        const Symbol s = symbols[i];
        if (s.distance == 0) {
            ++litLen[s.length];
        } else {
            ++litLen[t.lengthSymbol[s.length]];
            ++dist[t.distanceSymbol[s.distance]];
        }
    }
    ++litLen[256];
}

// The symbols' bits under these codes, extra bits and end of block included;
// written when writer is set.
uint64_t PutSymbols(const Symbol* symbols, size_t begin, size_t end, const SymbolCode* litLen,
                    const SymbolCode* dist, BitWriter* writer)
{
    const DeflateTables& t = GetDeflateTables();
    uint64_t bits = 0;
    for (size_t i = begin; i < end; ++i) {
        const Symbol s = symbols[i];
        if (s.distance == 0) {
            const SymbolCode& c = litLen[s.length];
            bits += c.length;
            if (writer)
                writer->Put(c.code, c.length);
            continue;
        }
        const SymbolCode& lc = litLen[t.lengthSymbol[s.length]];
        const SymbolCode& dc = dist[t.distanceSymbol[s.distance]];
        bits += lc.length + t.lengthExtraBits[s.length] + dc.length + t.distanceExtraBits[s.distance];
        if (writer) {
            writer->Put(lc.code, lc.length);
            writer->Put(t.lengthExtraValue[s.length], t.lengthExtraBits[s.length]);
            writer->Put(dc.code, dc.length);
            writer->Put(t.distanceExtraValue[s.distance], t.distanceExtraBits[s.distance]);
        }
    }
    bits += litLen[256].length;
    if (writer)
        writer->Put(litLen[256].code, litLen[256].length);
    return bits;
}

// Bits of `bytes` as stored blocks, from a bit position `at`.
uint64_t StoredBits(uint64_t at, uint32_t bytes)
{
    uint64_t bits = 0;
    uint32_t left = bytes;
    do {
        const uint32_t n = std::min(left, kStoredMax);
        bits += 3;
        bits += (8 - ((at + bits) & 7)) & 7;
        bits += 32 + 8 * uint64_t(n);
        left -= n;
    } while (left > 0);
    return bits;
}

void PutStored(const uint8_t* data, uint32_t bytes, bool final, BitWriter& writer)
{
    uint32_t left = bytes;
    do {
        const uint32_t n = std::min(left, kStoredMax);
        left -= n;
        writer.Put((final && left == 0) ? 1 : 0, 3);
        writer.AlignToByte();
        writer.Put(n, 16);
        writer.Put(~n & 0xFFFF, 16);
        writer.PutBytes(data, n);
        data += n;
    } while (left > 0);
}

}  // namespace

Status DeflateCompressFast(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result)
{
    const DeflateTables& t = GetDeflateTables();
    FastScratch& work = t_fastScratch;
    Parse(data, length, work);
    const Symbol* symbols = work.symbols.data();
    const size_t symbolCount = work.symbols.size();

    // No block is larger than its stored form, which costs at most 5 bytes per 65535 and one more for alignment.
    const uint64_t blocks = symbolCount / DeflateParams::fastBlockSymbols + 1;
    const uint64_t capacity = uint64_t(length) + 6 * (uint64_t(length) / kStoredMax + blocks) + 16;
    if (capacity > UINT32_MAX)
        return Status::Failure("Could not allocate output buffer");
    ByteBuffer buffer = AllocateZeroed(size_t(capacity));
    if (!buffer)
        return Status::Failure("Could not allocate output buffer");
    BitWriter writer(buffer.get(), capacity);

    DynamicCodes codes;
    uint8_t lastType = 0;
    size_t begin = 0;
    uint32_t offset = 0;  // the block's first byte
    do {
        const size_t end = std::min(symbolCount, begin + DeflateParams::fastBlockSymbols);
        const bool final = end == symbolCount;
        uint32_t bytes = 0;
        for (size_t i = begin; i < end; ++i)
            bytes += symbols[i].distance == 0 ? 1 : symbols[i].length;
        uint32_t litLen[286], dist[30];
        Count(symbols, begin, end, litLen, dist);
        TRY(BuildDynamicCodes(litLen, dist, &codes));
        const uint64_t dynamicBits =
            PutDynamicHeader(codes, final, nullptr) + PutSymbols(symbols, begin, end, codes.litLen, codes.dist, nullptr);
        const uint64_t fixedBits = 3 + PutSymbols(symbols, begin, end, t.fixedLitLen, t.fixedDist, nullptr);
        const uint64_t storedBits = StoredBits(writer.bitsWritten(), bytes);
        if (storedBits <= dynamicBits && storedBits <= fixedBits) {
            PutStored(data + offset, bytes, final, writer);
            lastType = 0;
        } else if (fixedBits <= dynamicBits) {
            writer.Put((final ? 1 : 0) | 1 << 1, 3);
            PutSymbols(symbols, begin, end, t.fixedLitLen, t.fixedDist, &writer);
            lastType = 1;
        } else {
            PutDynamicHeader(codes, final, &writer);
            PutSymbols(symbols, begin, end, codes.litLen, codes.dist, &writer);
            lastType = 2;
        }
        offset += bytes;
        begin = end;
    } while (begin < symbolCount);

    if (writer.overflowed())
        return Status::Failure("Compressed data larger than its bound");
    if (result) {
        result->byteCount = uint32_t((writer.bitsWritten() + 7) / 8);
        result->bitCount = uint32_t(std::min<uint64_t>(writer.bitsWritten(), UINT32_MAX));
        result->blockType = lastType;
        result->passes = 1;
    }
    if (output)
        *output = std::move(buffer);
    return Status::Ok();
}
