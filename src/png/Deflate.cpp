#include "png/Deflate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "png/DeflateTables.h"

namespace {

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,    49,    65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

DeflateTables g_tables;
std::once_flag g_tablesOnce;

void BuildTables(DeflateTables& t)
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.crc[n] = c;
    }
    for (uint32_t k = 0; k <= 32; ++k)
        t.masks[k] = k == 32 ? 0xFFFFFFFFu : (1u << k) - 1;
    for (uint32_t n = 0; n < 32768; ++n) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < 15; ++b)
            if (n & (1u << b))
                r |= 1u << (14 - b);
        t.reverse15[n] = uint16_t(r);
    }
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
    for (uint32_t s = 0; s < 288; ++s) {
        t.fixedLitLen[s] = SymbolCode{};
        t.fixedLitLen[s].symbol = uint16_t(s);
        t.fixedLitLen[s].length = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    }
    BuildCanonicalCodesWith(t.reverse15, t.fixedLitLen, 288);
    for (uint32_t s = 0; s < 32; ++s) {
        t.fixedDist[s] = SymbolCode{};
        t.fixedDist[s].symbol = uint16_t(s);
        t.fixedDist[s].length = 5;
    }
    BuildCanonicalCodesWith(t.reverse15, t.fixedDist, 32);
}

constexpr uint32_t kNoNode = UINT32_MAX;
// The smallest mode's schedule: parses of the whole input before it is cut
// into blocks, parses per block at most, and parses without gain after
// which a block is left as it is; the number of repeat distances offered.
// (Over the corpus pictures more parses gain a few hundred bytes in
// seconds; eight repeat distances gain 0.01 % in 10 % more time.)
constexpr uint32_t kWholeRounds = 4;
constexpr uint32_t kBlockRounds = 12;
constexpr uint32_t kPatience = 2;
constexpr uint32_t kRepeatDistances = 4;
constexpr uint32_t kSmallGainShift = 13;
// The binary trees keep the window's positions in a ring of 2 x 65536 links:
// a position's slot is reused only 65536 positions later, beyond the window.
constexpr uint32_t kTreeSlots = 65536;
// Working storage above this size is released after the call instead of kept for the next.
constexpr size_t kKeptScratch = size_t(64) << 20;

thread_local DeflateScratch t_spareScratch;

uint8_t* Acquire(DeflateScratch::Block& block, size_t bytes, const wchar_t* failure)
{
    if (block.size < bytes || !block.bytes) {
        block.bytes.reset();
        block.size = 0;
        void* p = std::malloc(bytes ? bytes : 1);
        if (!p)
            throw DeflateError(failure);
        block.bytes.reset(static_cast<uint8_t*>(p));
        block.size = bytes;
    }
    return block.bytes.get();
}

size_t CheckedBytes(size_t count, size_t each, const wchar_t* failure)
{
    if (count > SIZE_MAX / each)
        throw DeflateError(failure);
    return count * each;
}

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Number of equal bytes of a and b, counting on from `start`, at most maxLength.
uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t start, uint32_t maxLength)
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

// The bits of a dynamic block's header, from BTYPE to the last code length.
uint64_t HeaderBits(const DynamicCodes& codes, const DeflateTables& t)
{
    const CodeLengthCoding& h = codes.header;
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(h.hclen);
    for (uint32_t k = 0; k < h.sequence.count; ++k)
        bits += h.code[h.sequence.entries[k].symbol].length + t.codeLengthExtraBits[h.sequence.entries[k].symbol];
    return bits;
}

// The header and the symbols' codes (extra bits left out) of a block with these counts.
uint64_t CodedBits(const DynamicCodes& codes, const uint32_t* litLen, const uint32_t* dist, const DeflateTables& t)
{
    uint64_t bits = HeaderBits(codes, t);
    for (uint32_t s = 0; s < 286; ++s)
        bits += uint64_t(litLen[s]) * codes.litLen[s].length;
    for (uint32_t s = 0; s < 30; ++s)
        bits += uint64_t(dist[s]) * codes.dist[s].length;
    return bits;
}

// Neighbouring symbols of similar counts (within `tolerance` of their
// mean) get their mean count, when at least four are alike: equal counts
// give equal code lengths, which the header's run-length codes take cheaply.
void EvenOutCounts(const uint32_t* in, uint32_t n, double tolerance, uint32_t* out)
{
    std::copy(in, in + n, out);
    for (uint32_t i = 0; i < n;) {
        if (in[i] == 0) {
            ++i;
            continue;
        }
        uint32_t j = i;
        uint64_t sum = 0;
        while (j < n && in[j] != 0) {
            const double mean = j > i ? double(sum) / (j - i) : in[j];
            if (std::fabs(in[j] - mean) > tolerance * mean)
                break;
            sum += in[j++];
        }
        if (j - i >= 4)
            std::fill(out + i, out + j, std::max<uint32_t>(1, uint32_t(std::lround(double(sum) / (j - i)))));
        i = j;
    }
}

}  // namespace

const DeflateTables& GetDeflateTables()
{
    std::call_once(g_tablesOnce, [] { BuildTables(g_tables); });
    return g_tables;
}

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t previous)
{
    DeflateCompress(nullptr, 0, nullptr, nullptr);
    const uint32_t* table = g_tables.crc;
    uint32_t crc = ~previous;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void BitWriter::Put(uint32_t value, uint32_t bits)
{
    while (bits > 0) {
        const uint64_t at = bitPos_ >> 3;
        const uint32_t offset = uint32_t(bitPos_ & 7);
        const uint32_t take = std::min(8 - offset, bits);
        if (at < capacity_)
            buffer_[at] |= uint8_t((value & ((1u << take) - 1)) << offset);
        else
            overflow_ = true;
        value >>= take;
        bits -= take;
        bitPos_ += take;
    }
}

void BitWriter::AlignToByte() { bitPos_ = (bitPos_ + 7) & ~uint64_t(7); }

void BitWriter::PutBytes(const uint8_t* bytes, uint32_t n)
{
    AlignToByte();
    const uint64_t at = bitPos_ >> 3;
    if (at > capacity_ || n > capacity_ - at) {
        overflow_ = true;
    } else if (n) {
        std::memcpy(buffer_ + at, bytes, n);
    }
    bitPos_ += uint64_t(n) * 8;
}

DeflateWork::DeflateWork(const uint8_t* data, uint32_t length) : data_(data), length_(length)
{
    scratch_ = std::move(t_spareScratch);
    t_spareScratch = DeflateScratch{};
}

DeflateWork::~DeflateWork()
{
    // Hand the storage back to the thread unless another work did so meanwhile.
    if (t_spareScratch.total() == 0 && scratch_.total() <= kKeptScratch)
        t_spareScratch = std::move(scratch_);
}

void DeflateWork::AllocateMatchStorage()
{
    const size_t n = length_;
    const size_t infoBytes = CheckedBytes(n, sizeof(MatchInfo), L"Could not allocate data info array");
    matchInfo_ = reinterpret_cast<MatchInfo*>(Acquire(scratch_.matchInfo, infoBytes, L"Could not allocate data info array"));
    const size_t lengthBytes = CheckedBytes(n, 2 * sizeof(uint16_t), L"Could not allocate BestMatchLen arrays");
    bestMatchLen_ = reinterpret_cast<uint16_t*>(Acquire(scratch_.lengths, lengthBytes, L"Could not allocate BestMatchLen arrays"));
    std::memset(static_cast<void*>(matchInfo_), 0, infoBytes);
    std::memset(bestMatchLen_, 0, lengthBytes);
}

void DeflateWork::ComputeChecksums()
{
    const uint32_t* crcTable = GetDeflateTables().crc;
    uint32_t crc = 0xFFFFFFFFu;
    uint32_t s1 = 1, s2 = 0;
    for (uint32_t p = 0; p < length_;) {
        // 5552 bytes is the most Adler-32 can take before its sums overflow 32 bits.
        const uint32_t end = std::min(length_, p + 5552);
        for (; p < end; ++p) {
            const uint8_t byte = data_[p];
            crc = crcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
            s1 += byte;
            s2 += s1;
        }
        s1 %= 65521;
        s2 %= 65521;
    }
    crc32_ = ~crc;
    adler32_ = s2 << 16 | s1;
}

void DeflateWork::FindMatches()
{
    AllocateMatchStorage();
    ComputeChecksums();
    FindPreviousPositions();
    ApplyRuns();
    FindLongestMatches();
}

// For every position the previous one that starts with the same three bytes:
// the positions are sorted by their three bytes (a stable radix sort on two
// 12-bit digits), so each group lists its positions in order. The previous
// position counts only within the window and never when it is position 0.
void DeflateWork::FindPreviousPositions()
{
    const uint32_t n = length_;
    if (n < 3)
        return;
    const uint32_t count = n - 2;
    const wchar_t* failure = L"Could not allocate Prev array";
    uint32_t* keys = reinterpret_cast<uint32_t*>(Acquire(scratch_.keys, CheckedBytes(count, 4, failure), failure));
    uint32_t* order = reinterpret_cast<uint32_t*>(Acquire(scratch_.sorted, CheckedBytes(count, 8, failure), failure));
    uint32_t* byLow = order + count;
    const uint8_t* d = data_;
    static_assert(sizeof(uint32_t) * 4097 * 2 < 65536, "digit counts live on the stack");
    uint32_t low[4097] = {}, high[4097] = {};
    for (uint32_t p = 0; p < count; ++p) {
        const uint32_t key = uint32_t(d[p]) | uint32_t(d[p + 1]) << 8 | uint32_t(d[p + 2]) << 16;
        keys[p] = key;
        ++low[(key & 0xFFF) + 1];
        ++high[(key >> 12) + 1];
    }
    for (uint32_t i = 1; i <= 4096; ++i) {
        low[i] += low[i - 1];
        high[i] += high[i - 1];
    }
    for (uint32_t p = 0; p < count; ++p)
        byLow[low[keys[p] & 0xFFF]++] = p;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = byLow[i];
        order[high[keys[p] >> 12]++] = p;
    }
    MatchInfo* info = matchInfo_;
    uint16_t* best = bestMatchLen_;
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t e = order[i - 1], p = order[i];
        if (keys[e] == keys[p] && e != 0 && p - e <= kWindow) {
            info[p].prev = e;
            info[p].source = e;
            best[p] = 3;
        }
    }
}

// Inside a run of one byte value, each position copies from the one before
// it. A long run whose first match reaches far back starts with a literal
// instead, so that the rest of it codes with distance 1.
void DeflateWork::ApplyRuns()
{
    const uint32_t n = length_;
    const uint8_t* d = data_;
    MatchInfo* info = matchInfo_;
    uint16_t* best = bestMatchLen_;
    for (uint32_t p = 0; p < n;) {
        if (best[p] < 3) {
            ++p;
            continue;
        }
        const uint8_t v = d[p];
        uint32_t r = 1;
        while (p + r < n && d[p + r] == v)
            ++r;
        if (r >= 4) {
            for (uint32_t j = 1; j <= r - 3; ++j) {
                best[p + j] = uint16_t(std::min(r - j, kMaxMatch));
                info[p + j].source = p + j - 1;
            }
            if (r > kMaxMatch && p - info[p].source >= 65)
                best[p] = 0;
        }
        p += r;
    }
}

namespace {

struct TreeVisit {
    uint32_t position;
    uint32_t length;  // common prefix with the inserted position, at most its longest possible match
};

// Inserts p at the root of its tree, whose previous root is `root`; every
// position of the tree shares the first `known` bytes with p. The trees order
// their positions by the bytes that follow and keep each subtree older than
// its parent, so the descent meets the positions in order of distance; for
// every length it meets the nearest position with at least that common
// prefix. A position equal to p over p's longest possible match is replaced
// by p, which is nearer and matches every later position at least as far.
// The positions met are appended to `visits`.
void InsertIntoTree(const uint8_t* d, uint32_t p, uint32_t root, uint32_t known, uint32_t maxLength,
                    uint32_t* links, std::vector<TreeVisit>& visits)
{
    uint32_t* smaller = &links[2 * (p % kTreeSlots)];  // where the next position below p is linked
    uint32_t* larger = smaller + 1;                     // where the next position above p is linked
    uint32_t smallerLength = known, largerLength = known;
    uint32_t c = root;
    while (c != kNoNode && p - c <= kWindow) {
        uint32_t* node = &links[2 * (c % kTreeSlots)];
        const uint32_t len = MatchLength(d + p, d + c, std::min(smallerLength, largerLength), maxLength);
        visits.push_back({c, len});
        if (len == maxLength) {
            *smaller = node[0];
            *larger = node[1];
            return;
        }
        if (d[c + len] < d[p + len]) {
            *smaller = c;
            smaller = &node[1];
            smallerLength = len;
            c = node[1];
        } else {
            *larger = c;
            larger = &node[0];
            largerLength = len;
            c = node[0];
        }
    }
    *smaller = kNoNode;
    *larger = kNoNode;
}

// Positions in runs would make the trees deep: within a run each position is
// newer and (or, for a run followed by a smaller byte, older) than the next,
// so one tree of the three bytes "vvv" holds long ordered chains. They are
// treated by their number of equal bytes instead. A position with exactly k
// bytes v before a different byte matches another such position over k bytes
// plus what follows both runs, and any position with j != k bytes v over
// min(j, k) bytes. So positions with k bytes v (k up to 258) have a tree of
// their own, keyed by (v, k), and the nearest position with at least T bytes
// v lies T bytes before the end of the latest run of v of at least T bytes.
constexpr uint32_t kRunCounts = kMaxMatch + 1;

}  // namespace

// The longest match of every position, the nearest on ties, as a walk over
// all earlier positions with the same three bytes in order of distance would
// find it: a candidate replaces the match only when it is longer, and the
// walk stops at a candidate that matches longer than that candidate's own
// best match (nothing further back can then match longer). For each
// position a list of candidates is gathered, nearest first, that holds for
// every length the nearest candidate with at least that common prefix: the
// candidates at which such a walk takes a new match are all in it.
void DeflateWork::FindLongestMatches()
{
    const uint32_t n = length_;
    if (n < 3)
        return;
    const uint8_t* d = data_;
    MatchInfo* info = matchInfo_;
    uint16_t* best = bestMatchLen_;
    const wchar_t* failure = L"Could not allocate Prev array";
    uint32_t* links = reinterpret_cast<uint32_t*>(Acquire(scratch_.tree, 2 * kTreeSlots * sizeof(uint32_t), failure));
    // For byte value v and count T (3..258): the end of the latest run of at
    // least T bytes v. Behind the table, a flag per value whose row holds
    // entries: kept storage has only those rows cleared, so that a small
    // input does not pay for the whole table.
    const size_t tableBytes = 256 * kRunCounts * sizeof(uint32_t);
    const bool fresh = !scratch_.runs.bytes || scratch_.runs.size < tableBytes + 256;
    uint8_t* runsBlock = Acquire(scratch_.runs, tableBytes + 256, failure);
    uint32_t* runEnds = reinterpret_cast<uint32_t*>(runsBlock);
    uint8_t* rowUsed = runsBlock + tableBytes;
    for (uint32_t v = 0; v < 256; ++v)
        if (fresh || rowUsed[v]) {
            std::fill(runEnds + v * kRunCounts, runEnds + (v + 1) * kRunCounts, kNoNode);
            rowUsed[v] = 0;
        }
    std::vector<TreeVisit> candidates;
    candidates.reserve(300);
    // For each of the last four positions the nearest earlier position (0
    // included) with the same six bytes, or kNoNode.
    uint32_t nearestSix[4] = {kNoNode, kNoNode, kNoNode, kNoNode};
    uint32_t runStart = 0, runEnd = 0;
    if (choices_) {
        choices_->offsets.assign(size_t(n) + 1, 0);
        choices_->entries.clear();
    }

    for (uint32_t p = 0; p + 3 <= n; ++p) {
        if (p == runEnd) {
            if (runEnd - runStart >= 3) {
                rowUsed[d[runStart]] = 1;
                uint32_t* ends = runEnds + size_t(d[runStart]) * kRunCounts;
                for (uint32_t t = 3; t <= std::min(runEnd - runStart, kMaxMatch); ++t)
                    ends[t] = runEnd;
            }
            runStart = p;
            runEnd = p + 1;
            while (runEnd < n && d[runEnd] == d[p])
                ++runEnd;
        }
        const uint32_t maxLength = std::min(kMaxMatch, n - p);
        const uint32_t k = runEnd - p;  // bytes equal to d[p] from p on
        candidates.clear();
        if (k >= 3) {
            const uint32_t* ends = runEnds + size_t(d[p]) * kRunCounts;
            if (p > runStart) {
                // The position before matches over k bytes, nearer than any other.
                candidates.push_back({p - 1, std::min(k, maxLength)});
            } else {
                for (uint32_t t = 3; t < std::min(k, maxLength + 1); ++t) {
                    if (ends[t] == kNoNode || p - (ends[t] - t) > kWindow)
                        break;
                    candidates.push_back({ends[t] - t, t});
                }
            }
            if (k <= kMaxMatch) {
                const uint32_t root = ends[k] == kNoNode ? kNoNode : ends[k] - k;
                InsertIntoTree(d, p, root, std::min(k, maxLength), maxLength, links, candidates);
            }
        } else {
            uint32_t root = info[p].prev;
            if (root == 0)
                root = p > 0 && p <= kWindow && std::memcmp(d, d + p, 3) == 0 ? 0 : kNoNode;
            InsertIntoTree(d, p, root, 3, maxLength, links, candidates);
        }
        if (choices_) {
            // The list holds the nearest candidate of every length: its running records.
            uint32_t longest = 2;
            for (const TreeVisit& v : candidates)
                if (v.position != 0 && v.length > longest) {
                    longest = v.length;
                    choices_->entries.push_back(v.length << 16 | (p - v.position - 1));
                }
            choices_->offsets[p + 1] = uint32_t(choices_->entries.size());
        }
        nearestSix[p % 4] = kNoNode;
        for (const TreeVisit& v : candidates)
            if (v.length >= 6) {
                nearestSix[p % 4] = v.position;
                break;
            }

        uint32_t m = best[p];
        if (m >= maxLength || info[p].source == 0)
            continue;
        uint32_t below = p;  // candidates must lie below this position
        if (m == 0) {
            // A run start whose match was cleared. Its walk tests the four
            // bytes ending at the start of each candidate, so it takes the
            // nearest candidate whose three bytes before it equal the three
            // before p, and counts any candidate below position 3 as
            // different.
            const uint32_t six = p >= 3 ? nearestSix[(p - 3) % 4] : kNoNode;
            if (six == kNoNode)
                continue;
            const uint32_t c = six + 3;
            m = MatchLength(d + p, d + c, 3, maxLength);
            info[p].source = c;
            best[p] = uint16_t(m);
            if (m == kMaxMatch || m > best[c])
                continue;
            below = c;
            // The walk goes on beyond c. Nearer positions that match longer
            // than c hide from the list the positions beyond c that the walk
            // takes; then the walk itself goes on.
            bool hidden = false;
            for (const TreeVisit& v : candidates)
                if (v.position > c && v.length > m) {
                    hidden = true;
                    break;
                }
            if (hidden) {
                const uint8_t* here = d + p;
                for (uint32_t q = info[c].prev; q != 0 && p - q <= kWindow; q = info[q].prev) {
                    if (Load32(here + m - 3) != Load32(d + q + m - 3))
                        continue;
                    const uint32_t len = MatchLength(here, d + q, 3, maxLength);
                    if (len > m) {
                        info[p].source = q;
                        best[p] = uint16_t(len);
                        m = len;
                        if (len == kMaxMatch || len > best[q])
                            break;
                    }
                }
                continue;
            }
        }
        for (const TreeVisit& v : candidates) {
            if (v.position >= below || v.position == 0 || v.length <= m)
                continue;
            info[p].source = v.position;
            best[p] = uint16_t(v.length);
            m = v.length;
            if (m == kMaxMatch || m > best[v.position])
                break;
        }
    }
    if (choices_)
        for (uint32_t p = n - 2; p < n; ++p)
            choices_->offsets[p + 1] = choices_->offsets[p];
}


void DeflateWork::ResetWorkingLengths()
{
    std::memcpy(bestMatchLen_ + length_, bestMatchLen_, size_t(length_) * sizeof(uint16_t));
}

void DeflateWork::CountSymbols(uint32_t* litLen, uint32_t* dist) const { CountSymbolsIn(0, length_, litLen, dist); }

void DeflateWork::CountSymbolsIn(uint32_t begin, uint32_t end, uint32_t* litLen, uint32_t* dist) const
{
    const DeflateTables& t = GetDeflateTables();
    std::fill(litLen, litLen + 286, 0u);
    std::fill(dist, dist + 30, 0u);
    const uint16_t* work = bestMatchLen_ + length_;
    for (uint32_t p = begin; p < end;) {
        const uint32_t n = work[p];
        if (n < 3) {
            ++litLen[data_[p]];
            ++p;
            continue;
        }
        ++litLen[t.lengthSymbol[n]];
        ++dist[t.distanceSymbol[p - matchInfo_[p].source]];
        p += n;
    }
    ++litLen[256];
}

uint64_t DeflateWork::EncodeSymbols(uint32_t begin, uint32_t end, const SymbolCode* litLen, const SymbolCode* dist,
                                    BitWriter* writer, bool* changed)
{
    const DeflateTables& t = GetDeflateTables();
    uint16_t* work = bestMatchLen_ + length_;
    const uint8_t* d = data_;
    uint64_t bits = 0;
    for (uint32_t p = begin; p < end;) {
        const uint32_t n = work[p];
        if (n < 3) {
            const SymbolCode& c = litLen[d[p]];
            bits += c.length;
            if (writer)
                writer->Put(c.code, c.length);
            ++p;
            continue;
        }
        const uint32_t distance = p - matchInfo_[p].source;
        const SymbolCode& lc = litLen[t.lengthSymbol[n]];
        const SymbolCode& dc = dist[t.distanceSymbol[distance]];
        const uint32_t matchCost = lc.length + t.lengthExtraBits[n] + dc.length + t.distanceExtraBits[distance];
        // The same bytes as literals; given up as soon as they cannot be cheaper.
        uint32_t literalCost = 0;
        bool literalsCheaper = true;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t len = litLen[d[p + i]].length;
            if (literalCost >= matchCost || len == 0) {
                literalsCheaper = false;
                break;
            }
            literalCost += len;
        }
        literalsCheaper = literalsCheaper && literalCost < matchCost;
        if (literalsCheaper) {
            bits += literalCost;
            if (writer) {
                for (uint32_t i = 0; i < n; ++i)
                    writer->Put(litLen[d[p + i]].code, litLen[d[p + i]].length);
            } else {
                std::fill(work + p, work + p + n, uint16_t(0));
                if (changed)
                    *changed = true;
            }
        } else {
            bits += matchCost;
            if (writer) {
                writer->Put(lc.code, lc.length);
                writer->Put(t.lengthExtraValue[n], t.lengthExtraBits[n]);
                writer->Put(dc.code, dc.length);
                writer->Put(t.distanceExtraValue[distance], t.distanceExtraBits[distance]);
            }
        }
        p += n;
    }
    bits += litLen[256].length;
    if (writer)
        writer->Put(litLen[256].code, litLen[256].length);
    return bits;
}

uint64_t DeflateWork::EncodeBlock(uint32_t type, BitWriter* writer, bool* changed)
{
    const DeflateTables& t = GetDeflateTables();
    if (type == 0) {
        if (length_ >= 65536)
            throw DeflateError(L"At least 65536 bytes in stored block");
        if (writer) {
            writer->Put(1, 3);
            writer->AlignToByte();
            writer->Put(length_, 16);
            writer->Put(~length_ & 0xFFFF, 16);
            writer->PutBytes(data_, length_);
        }
        return 8 + 32 + 8 * uint64_t(length_);
    }
    if (type == 1) {
        if (writer)
            writer->Put(1 | 1 << 1, 3);
        return 3 + EncodeSymbols(0, length_, t.fixedLitLen, t.fixedDist, writer, changed);
    }
    return EncodeDynamic(0, length_, true, writer, changed);
}

uint64_t DeflateWork::EncodeDynamicRange(uint32_t begin, uint32_t end, bool final, BitWriter* writer, bool* changed)
{
    return EncodeDynamic(begin, end, final, writer, changed);
}

uint64_t DeflateWork::EncodeDynamic(uint32_t begin, uint32_t end, bool final, BitWriter* writer, bool* changed)
{
    const DeflateTables& t = GetDeflateTables();
    uint32_t litLenCounts[286], distCounts[30];
    CountSymbolsIn(begin, end, litLenCounts, distCounts);
    BuildDynamicCodes(litLenCounts, distCounts, &dynamic_);
    if (evenedCodes_) {
        uint64_t least = CodedBits(dynamic_, litLenCounts, distCounts, t);
        for (const double tolerance : {0.2, 0.5, 1.0}) {
            uint32_t litLen[286], dist[30];
            EvenOutCounts(litLenCounts, 286, tolerance, litLen);
            EvenOutCounts(distCounts, 30, tolerance, dist);
            BuildDynamicCodes(litLen, dist, &trial_);
            const uint64_t bits = CodedBits(trial_, litLenCounts, distCounts, t);
            if (bits < least) {
                least = bits;
                dynamic_ = trial_;
            }
        }
    }
    const CodeLengthCoding& h = dynamic_.header;
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(h.hclen);
    if (writer) {
        writer->Put((final ? 1 : 0) | 2 << 1, 3);
        writer->Put(dynamic_.hlit - 257, 5);
        writer->Put(dynamic_.hdist - 1, 5);
        writer->Put(h.hclen - 4, 4);
        for (uint32_t i = 0; i < h.hclen; ++i)
            writer->Put(h.code[kCodeLengthOrder[i]].length, 3);
    }
    for (uint32_t k = 0; k < h.sequence.count; ++k) {
        const CodeLengthEntry e = h.sequence.entries[k];
        const SymbolCode& c = h.code[e.symbol];
        const uint32_t extraBits = t.codeLengthExtraBits[e.symbol];
        bits += c.length + extraBits;
        if (writer) {
            writer->Put(c.code, c.length);
            writer->Put(e.extra, extraBits);
        }
    }
    return bits + EncodeSymbols(begin, end, dynamic_.litLen, dynamic_.dist, writer, changed);
}

void DeflateCompress(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result)
{
    GetDeflateTables();
    if (!output && !result)
        return;

    DeflateWork work(data, length);
    work.FindMatches();
    DeflateEncode(work, output, result);
}

void DeflateEncode(DeflateWork& work, ByteBuffer* output, DeflateResult* result)
{
    const uint32_t length = work.length();
    uint64_t bestBits = UINT64_MAX;
    uint32_t bestType = 0;
    uint32_t bestPasses = 0;
    for (uint32_t type = length < 65536 ? 0 : 1; type <= 2; ++type) {
        work.ResetWorkingLengths();
        for (uint32_t pass = 1; pass <= kMaxPasses; ++pass) {
            bool changed = false;
            const uint64_t bits = work.EncodeBlock(type, nullptr, &changed);
            if (bits < bestBits) {
                bestBits = bits;
                bestType = type;
                bestPasses = pass;
            }
            if (!changed)
                break;
        }
    }

    const uint64_t bytes = (bestBits + 7) / 8;
    ByteBuffer buffer = bytes <= UINT32_MAX ? AllocateZeroed(size_t(bytes)) : nullptr;
    if (!buffer)
        throw DeflateError(L"Could not allocate output buffer");

    // The passes are deterministic: repeating them reproduces the priced block.
    work.ResetWorkingLengths();
    for (uint32_t pass = 1; pass < bestPasses; ++pass) {
        bool changed = false;
        work.EncodeBlock(bestType, nullptr, &changed);
    }
    BitWriter writer(buffer.get(), bytes);
    work.EncodeBlock(bestType, &writer, nullptr);

    if (result) {
        result->crc32 = work.crc32();
        result->adler32 = work.adler32();
        result->byteCount = uint32_t((writer.bitsWritten() + 7) / 8);
        result->bitCount = uint32_t(bestBits);
        result->blockType = uint8_t(bestType);
        result->passes = uint8_t(bestPasses);
    }
    if (output)
        *output = std::move(buffer);
}

namespace {

// The parse prices bits in fixed point, 1/64 bit per unit: integer sums are
// exact and the inner loop compares four of them at a time.
constexpr int32_t kCostUnit = 64;
constexpr int32_t kUnreached = INT32_MAX / 2;

// Estimated cost of each literal, length (symbol and extra bits) and distance
// symbol: -log2 of the symbol's share in the previous parse; a symbol it did
// not use is priced as rarer than any used one, so that a later parse may
// still take it.
struct ParseCosts {
    int32_t literal[256];
    int32_t length[259];
    int32_t distanceSymbol[30];
};

// Costs that are the code lengths of the Huffman codes built from the
// counts: a parse under them cannot cost more than the counted one with the
// same codes. A symbol left without a code costs more than any code.
void CostsFromCodes(const uint32_t* litLen, const uint32_t* dist, ParseCosts& costs)
{
    const DeflateTables& t = GetDeflateTables();
    DynamicCodes codes;
    BuildDynamicCodes(litLen, dist, &codes);
    constexpr int32_t kUncoded = 18 * kCostUnit;
    auto cost = [](const SymbolCode& c) { return c.length ? int32_t(c.length) * kCostUnit : kUncoded; };
    for (uint32_t v = 0; v < 256; ++v)
        costs.literal[v] = cost(codes.litLen[v]);
    for (uint32_t s = 0; s < 30; ++s)
        costs.distanceSymbol[s] = cost(codes.dist[s]);
    costs.length[0] = costs.length[1] = costs.length[2] = kUnreached;
    for (uint32_t l = 3; l <= kMaxMatch; ++l)
        costs.length[l] = cost(codes.litLen[t.lengthSymbol[l]]) + int32_t(t.lengthExtraBits[l]) * kCostUnit;
}

void CostsFromCounts(const uint32_t* litLen, const uint32_t* dist, ParseCosts& costs)
{
    const DeflateTables& t = GetDeflateTables();
    auto fill = [](const uint32_t* counts, uint32_t n, int32_t* out) {
        double total = 0;
        for (uint32_t s = 0; s < n; ++s)
            total += counts[s];
        const double log2Total = std::log2(std::max(total, 1.0));
        for (uint32_t s = 0; s < n; ++s) {
            const double bits = counts[s] ? log2Total - std::log2(double(counts[s])) : log2Total + 1;
            out[s] = int32_t(std::lround(bits * kCostUnit));
        }
    };
    int32_t symbols[286];
    fill(litLen, 286, symbols);
    fill(dist, 30, costs.distanceSymbol);
    for (uint32_t v = 0; v < 256; ++v)
        costs.literal[v] = symbols[v];
    costs.length[0] = costs.length[1] = costs.length[2] = kUnreached;
    for (uint32_t l = 3; l <= kMaxMatch; ++l)
        costs.length[l] = symbols[t.lengthSymbol[l]] + int32_t(t.lengthExtraBits[l]) * kCostUnit;
}

// Offers the lengths from..to of one match to the positions they reach;
// written without branches so that the compiler can vectorise it.
void RelaxLengths(int32_t* __restrict cost, uint32_t* __restrict step, const int32_t* __restrict lengthCost,
                  int32_t base, uint32_t from, uint32_t to, uint32_t tag)
{
    // A signed counter and a mask: the forms the vectoriser takes.
    for (int32_t l = int32_t(from); l <= int32_t(to); ++l) {
        const int32_t c = base + lengthCost[l];
        const int32_t old = cost[l];
        const uint32_t better = uint32_t(-int32_t(c < old));
        cost[l] = c < old ? c : old;
        step[l] = (step[l] & ~better) | ((uint32_t(l) | tag) & better);
    }
}

// Besides the nearest match of each length, the parse may copy from a few
// fixed distances, the ones a block's parse uses most (in pictures: one
// pixel back, one line up, one bit plane on): for each such distance, the
// match length at every position of the block (0 below 3).
struct RepeatDistances {
    static constexpr uint32_t kMost = 4;
    uint32_t count = 0;
    uint32_t origin = 0;  // the position of the lengths' first entry
    uint32_t distance[kMost] = {};
    std::vector<uint16_t> length[kMost];
};

// The cheapest parse of a range of the input under given costs, among
// literals and, at each position, every length with the cheapest distance
// that reaches it among the nearest distance of each length and the repeat
// distances. Keeps its arrays between calls.
class CheapestParser {
public:
    // Writes the parse of [begin, end) into the working lengths (0 for
    // literals) and the matches' sources.
    void Parse(DeflateWork& work, const DeflateWork::MatchChoices& choices, const RepeatDistances& repeats,
               const ParseCosts& costs, uint32_t begin, uint32_t end);

private:
    std::vector<int32_t> cost_;
    std::vector<uint32_t> step_;  // length | distance << 9 of the step that reaches each position
};

void CheapestParser::Parse(DeflateWork& work, const DeflateWork::MatchChoices& choices,
                           const RepeatDistances& repeats, const ParseCosts& costs, uint32_t begin, uint32_t end)
{
    const DeflateTables& t = GetDeflateTables();
    const uint32_t n = end - begin;
    const uint8_t* d = work.data() + begin;
    // The cheapest cost found so far to reach each position 0..n of the range.
    cost_.assign(size_t(n) + 1, kUnreached);
    step_.assign(size_t(n) + 1, 0);
    int32_t* cost = cost_.data();
    uint32_t* step = step_.data();
    cost[0] = 0;
    const uint32_t* offsets = choices.offsets.data() + begin;
    const uint32_t* entries = choices.entries.data();
    auto distanceCost = [&](uint32_t distance) {
        return costs.distanceSymbol[t.distanceSymbol[distance]] + int32_t(t.distanceExtraBits[distance]) * kCostUnit;
    };
    int32_t repeatCost[RepeatDistances::kMost];
    for (uint32_t r = 0; r < repeats.count; ++r)
        repeatCost[r] = distanceCost(repeats.distance[r]);
    // The matches offered at one position, by increasing length.
    struct Offer {
        uint32_t length;
        int32_t cost;
        uint32_t tag;
    };
    // Lengths of the nearest matches only grow: at most 256 of them, and the repeats.
    Offer offers[kMaxMatch + RepeatDistances::kMost];
    for (uint32_t i = 0; i < n; ++i) {
        // Sums would outgrow 32 bits on long inputs: every 64K positions the
        // costs ahead are taken relative to this one (only those are read again).
        if ((i & 0xFFFF) == 0 && i > 0) {
            const int32_t origin = cost[i];
            for (uint32_t j = i; j <= std::min(n, i + kMaxMatch); ++j)
                if (cost[j] != kUnreached)
                    cost[j] -= origin;
        }
        const int32_t here = cost[i];
        const int32_t literal = here + costs.literal[d[i]];
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            step[i + 1] = 1;
        }
        uint32_t count = 0;
        uint32_t shorter = 2;
        for (uint32_t k = offsets[i]; k < offsets[i + 1]; ++k) {
            const uint32_t longest = std::min(entries[k] >> 16, n - i);
            if (longest <= shorter)
                break;
            const uint32_t distance = (entries[k] & 0xFFFF) + 1;
            offers[count++] = {longest, distanceCost(distance), distance << 9};
            shorter = longest;
        }
        for (uint32_t r = 0; r < repeats.count; ++r) {
            const uint32_t longest = std::min<uint32_t>(repeats.length[r][begin + i - repeats.origin], n - i);
            if (longest < 3)
                continue;
            // A nearer match at least as long and as cheap leaves nothing to this one.
            uint32_t at = count;
            while (at > 0 && offers[at - 1].length >= longest)
                --at;
            if (at < count && offers[at].cost <= repeatCost[r])
                continue;
            std::copy_backward(offers + at, offers + count, offers + count + 1);
            offers[at] = {longest, repeatCost[r], repeats.distance[r] << 9};
            ++count;
        }
        // Each length takes the cheapest of the offers that reach it.
        for (uint32_t k = count - (count > 0); k-- > 0;)
            if (offers[k + 1].cost <= offers[k].cost) {
                offers[k].cost = offers[k + 1].cost;
                offers[k].tag = offers[k + 1].tag;
            }
        uint32_t from = 3;
        for (uint32_t k = 0; k < count; ++k) {
            if (from <= offers[k].length)
                RelaxLengths(cost + i, step + i, costs.length, here + offers[k].cost, from, offers[k].length,
                             offers[k].tag);
            from = std::max(from, offers[k].length + 1);
        }
    }
    uint16_t* lengths = work.workingLengthsData() + begin;
    MatchInfo* info = work.matchInfoData() + begin;
    std::fill(lengths, lengths + n, uint16_t(0));
    for (uint32_t i = n; i > 0;) {
        const uint32_t l = step[i] & 0x1FF;
        if (l > 1) {
            lengths[i - l] = uint16_t(l);
            info[i - l].source = begin + i - l - (step[i] >> 9);
        }
        i -= l;
    }
}

// The distances used most by the current parse of [begin, end), at most
// `most` of them, with their match lengths at every position of the range.
void FindRepeatDistances(const DeflateWork& work, uint32_t begin, uint32_t end, uint32_t most,
                         RepeatDistances& repeats)
{
    const uint32_t n = work.length();
    std::vector<uint32_t> uses(kWindow + 1, 0);
    for (uint32_t p = begin; p < end;) {
        const uint32_t l = work.workingLen(p);
        if (l < 3) {
            ++p;
            continue;
        }
        ++uses[p - work.matchInfo(p).source];
        p += l;
    }
    repeats.count = 0;
    repeats.origin = begin;
    for (uint32_t r = 0; r < std::min(most, RepeatDistances::kMost); ++r) {
        const uint32_t distance = uint32_t(std::max_element(uses.begin() + 1, uses.end()) - uses.begin());
        if (uses[distance] == 0)
            break;
        uses[distance] = 0;
        repeats.distance[r] = distance;
        std::vector<uint16_t>& length = repeats.length[r];
        length.assign(end - begin, 0);
        const uint8_t* d = work.data();
        for (uint32_t p = std::max(begin, distance); p < end && p + 3 <= n; ++p) {
            const uint32_t m = MatchLength(d + p, d + p - distance, 0, std::min(kMaxMatch, n - p));
            length[p - begin] = uint16_t(m >= 3 ? m : 0);
        }
        repeats.count = r + 1;
    }
}

// The parse of the smallest mode: its working lengths and sources, the
// best found so far kept beside them, range by range.
class SmallestParse {
public:
    SmallestParse(DeflateWork& work, const DeflateWork::MatchChoices& choices, const RepeatDistances& repeats)
        : work_(work), choices_(choices), repeats_(repeats), lengths_(work.length()), sources_(work.length())
    {
    }

    // The size in bits of [begin, end) as one dynamic block. Matches dearer
    // than their literals become literals, until none is left: then writing
    // the block takes exactly this size.
    uint64_t Price(uint32_t begin, uint32_t end)
    {
        for (;;) {
            bool changed = false;
            const uint64_t bits = work_.EncodeDynamicRange(begin, end, false, nullptr, &changed);
            if (!changed)
                return bits;
        }
    }
    void Keep(uint32_t begin, uint32_t end)
    {
        std::copy(work_.workingLengthsData() + begin, work_.workingLengthsData() + end, lengths_.begin() + begin);
        for (uint32_t p = begin; p < end; ++p)
            sources_[p] = work_.matchInfo(p).source;
    }
    // A copy of the working parse of a range, to go back to.
    struct Saved {
        std::vector<uint16_t> lengths;
        std::vector<uint32_t> sources;
    };
    Saved Save(uint32_t begin, uint32_t end) const
    {
        Saved saved{{work_.workingLengthsData() + begin, work_.workingLengthsData() + end}, {}};
        for (uint32_t p = begin; p < end; ++p)
            saved.sources.push_back(work_.matchInfo(p).source);
        return saved;
    }
    void Load(const Saved& saved, uint32_t begin, uint32_t end)
    {
        std::copy(saved.lengths.begin(), saved.lengths.end(), work_.workingLengthsData() + begin);
        MatchInfo* info = work_.matchInfoData();
        for (uint32_t p = begin; p < end; ++p)
            info[p].source = saved.sources[p - begin];
    }
    void Restore(uint32_t begin, uint32_t end)
    {
        std::copy(lengths_.begin() + begin, lengths_.begin() + end, work_.workingLengthsData() + begin);
        MatchInfo* info = work_.matchInfoData();
        for (uint32_t p = begin; p < end; ++p)
            info[p].source = sources_[p];
    }
    // How the first parse of Iterate is priced: by the counts of the
    // current parse, or by the counts of the bytes alone, as if all were
    // literals (a way out when the current parse is caught in too many or
    // too few matches). Later parses use the counts of the one before.
    enum class Start { FromParse, FromLiterals };
    // What a symbol costs: -log2 of its share (the statistics), or the
    // length of the Huffman code built from the counts (exact for that code:
    // the parse can only gain, it cannot reach new symbols).
    enum class Pricing { ByShares, ByCodes };

    // Parses [begin, end) again and again, each time under the costs taken
    // from the previous parse, and keeps the cheapest parse, the current one
    // included; stops after `patience` parses without gain. Leaves the kept
    // parse in the working lengths and returns its size in bits.
    uint64_t Iterate(uint32_t begin, uint32_t end, uint32_t rounds, uint32_t patience, Start start, Pricing pricing)
    {
        uint64_t bits = Price(begin, end);
        Keep(begin, end);
        ParseCosts costs;
        uint32_t sinceBetter = 0;
        for (uint32_t round = 0; round < rounds && sinceBetter < patience; ++round) {
            uint32_t litLen[286], dist[30];
            if (start == Start::FromLiterals && round == 0) {
                std::fill(litLen, litLen + 286, 0u);
                std::fill(dist, dist + 30, 0u);
                for (uint32_t p = begin; p < end; ++p)
                    ++litLen[work_.data()[p]];
                litLen[256] = 1;
            } else {
                work_.CountSymbolsIn(begin, end, litLen, dist);
            }
            if (pricing == Pricing::ByCodes)
                CostsFromCodes(litLen, dist, costs);
            else
                CostsFromCounts(litLen, dist, costs);
            parser_.Parse(work_, choices_, repeats_, costs, begin, end);
            const uint64_t price = Price(begin, end);
            // Gains too small to be worth more parses are kept, but count as none.
            sinceBetter = price + (bits >> kSmallGainShift) < bits ? 0 : sinceBetter + 1;
            if (price < bits) {
                bits = price;
                Keep(begin, end);
            }
        }
        Restore(begin, end);
        return bits;
    }

private:
    DeflateWork& work_;
    const DeflateWork::MatchChoices& choices_;
    const RepeatDistances& repeats_;
    CheapestParser parser_;
    std::vector<uint16_t> lengths_;
    std::vector<uint32_t> sources_;
};

// Where the statistics of the data change, separate codes pay for their
// headers. A range of symbols is cut where the two halves' codes cost least
// (searched at 31 evenly spaced symbols, then finer around the best), and
// each half is tried again. Priced by the counts of the current parse, a
// cut is taken even when it costs up to kCutSlack bits more: each block's
// own parse then usually gains more than that (neighbours that do not are
// joined again afterwards).
class BlockSplitter {
public:
    // The parse of the work is read from its working lengths.
    explicit BlockSplitter(const DeflateWork& work);
    // Block ends (input positions, increasing, the last one the input's
    // length) for the symbols of [begin, end), which lie on symbol starts.
    std::vector<uint32_t> Split(uint32_t begin, uint32_t end) const;

private:
    static constexpr uint32_t kMinSymbols = 256;
    static constexpr uint32_t kProbes = 32;
    static constexpr uint64_t kCutSlack = 48;
    struct Counts {
        uint32_t litLen[286];
        uint32_t dist[30];
    };
    uint64_t Bits(const Counts& whole, const Counts* minus) const;
    // The cheapest cut of symbols [a, b) among kProbes - 1 cuts evenly
    // spaced over (lo, hi): the symbol index (0 if none) and the price of
    // both halves; *whole gets the price of [a, b) uncut.
    uint32_t BestCut(uint32_t a, uint32_t b, uint32_t lo, uint32_t hi, uint64_t* cutBits, uint64_t* whole) const;
    void SplitSymbols(uint32_t a, uint32_t b, uint32_t depth, std::vector<uint32_t>& ends) const;

    std::vector<uint32_t> starts_;    // input position of each symbol
    std::vector<uint16_t> litLen_;    // its literal/length symbol
    std::vector<uint8_t> distance_;   // its distance symbol, 30 for a literal
    mutable DynamicCodes codes_;
};

BlockSplitter::BlockSplitter(const DeflateWork& work)
{
    const DeflateTables& t = GetDeflateTables();
    const uint32_t n = work.length();
    for (uint32_t p = 0; p < n;) {
        const uint32_t l = work.workingLen(p);
        starts_.push_back(p);
        if (l < 3) {
            litLen_.push_back(work.data()[p]);
            distance_.push_back(30);
            ++p;
        } else {
            litLen_.push_back(t.lengthSymbol[l]);
            distance_.push_back(t.distanceSymbol[p - work.matchInfo(p).source]);
            p += l;
        }
    }
    starts_.push_back(n);
}

uint64_t BlockSplitter::Bits(const Counts& whole, const Counts* minus) const
{
    Counts c = whole;
    if (minus) {
        for (uint32_t s = 0; s < 286; ++s)
            c.litLen[s] -= minus->litLen[s];
        for (uint32_t s = 0; s < 30; ++s)
            c.dist[s] -= minus->dist[s];
    }
    c.litLen[256] = 1;
    BuildDynamicCodes(c.litLen, c.dist, &codes_);
    const CodeLengthCoding& h = codes_.header;
    const DeflateTables& t = GetDeflateTables();
    // The extra bits of lengths and distances are the same however the symbols are cut: left out.
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(h.hclen);
    for (uint32_t k = 0; k < h.sequence.count; ++k)
        bits += h.code[h.sequence.entries[k].symbol].length + t.codeLengthExtraBits[h.sequence.entries[k].symbol];
    for (uint32_t s = 0; s < 286; ++s)
        bits += uint64_t(c.litLen[s]) * codes_.litLen[s].length;
    for (uint32_t s = 0; s < 30; ++s)
        bits += uint64_t(c.dist[s]) * codes_.dist[s].length;
    return bits;
}

uint32_t BlockSplitter::BestCut(uint32_t a, uint32_t b, uint32_t lo, uint32_t hi, uint64_t* cutBits,
                                uint64_t* whole) const
{
    // The counts of [a, cut) at each probe, from one walk over the range.
    std::vector<Counts> prefix(kProbes);
    std::vector<uint32_t> cuts(kProbes);
    Counts running{};
    uint32_t next = 1;
    for (uint32_t k = 1; k < kProbes; ++k)
        cuts[k] = lo + uint32_t(uint64_t(hi - lo) * k / kProbes);
    for (uint32_t s = a; s < b; ++s) {
        while (next < kProbes && cuts[next] == s)
            prefix[next++] = running;
        ++running.litLen[litLen_[s]];
        if (distance_[s] < 30)
            ++running.dist[distance_[s]];
    }
    *whole = Bits(running, nullptr);
    uint32_t at = 0;
    *cutBits = UINT64_MAX;
    for (uint32_t k = 1; k < kProbes; ++k) {
        if (cuts[k] <= a || cuts[k] >= b || cuts[k] == cuts[k - 1])
            continue;
        const uint64_t c = Bits(prefix[k], nullptr) + Bits(running, &prefix[k]);
        if (c < *cutBits) {
            *cutBits = c;
            at = cuts[k];
        }
    }
    return at;
}

void BlockSplitter::SplitSymbols(uint32_t a, uint32_t b, uint32_t depth, std::vector<uint32_t>& ends) const
{
    if (b - a >= 2 * kMinSymbols && depth < 16) {
        uint64_t cutBits, whole;
        uint32_t at = BestCut(a, b, a, b, &cutBits, &whole);
        if (at) {
            // Finer, between the probes on either side of the best one.
            const uint32_t step = std::max<uint32_t>(1, (b - a) / kProbes);
            const uint32_t lo = at - std::min(at - a, step), hi = std::min(b, at + step);
            uint64_t fineBits, unused;
            const uint32_t fine = BestCut(a, b, lo, hi, &fineBits, &unused);
            if (fine && fineBits < cutBits) {
                at = fine;
                cutBits = fineBits;
            }
        }
        if (at && cutBits < whole + kCutSlack) {
            SplitSymbols(a, at, depth + 1, ends);
            SplitSymbols(at, b, depth + 1, ends);
            return;
        }
    }
    ends.push_back(starts_[b]);
}

std::vector<uint32_t> BlockSplitter::Split(uint32_t begin, uint32_t end) const
{
    const uint32_t a = uint32_t(std::lower_bound(starts_.begin(), starts_.end(), begin) - starts_.begin());
    const uint32_t b = uint32_t(std::lower_bound(starts_.begin(), starts_.end(), end) - starts_.begin());
    std::vector<uint32_t> ends;
    SplitSymbols(a, b, 0, ends);
    return ends;
}

}  // namespace

void DeflateCompressSmallest(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result)
{
    GetDeflateTables();
    DeflateWork work(data, length);
    DeflateWork::MatchChoices choices;
    work.KeepMatchChoices(&choices);
    work.FindMatches();
    if (choices.offsets.size() != size_t(length) + 1)  // inputs too short for any match
        choices.offsets.assign(size_t(length) + 1, 0);
    ByteBuffer best;
    DeflateResult bestResult;
    DeflateEncode(work, &best, &bestResult);
    if (length > 0) {
        // One block over the whole input first, starting from the greedy
        // parse's statistics: the cut into blocks needs a parse near the final one.
        RepeatDistances repeats;
        SmallestParse parse(work, choices, repeats);
        work.TryEvenedCodes(true);
        work.ResetWorkingLengths();
        using Start = SmallestParse::Start;
        using Pricing = SmallestParse::Pricing;
        parse.Iterate(0, length, kWholeRounds, 1, Start::FromParse, Pricing::ByShares);
        const std::vector<uint32_t> firstEnds = BlockSplitter(work).Split(0, length);
        // Each block parsed again under its own statistics, then from its
        // literals, then under its codes, copying also from the distances
        // its parse uses most.
        auto refine = [&](uint32_t begin, uint32_t end) {
            FindRepeatDistances(work, begin, end, kRepeatDistances, repeats);
            parse.Iterate(begin, end, kBlockRounds, kPatience, Start::FromParse, Pricing::ByShares);
            parse.Iterate(begin, end, kBlockRounds, 1, Start::FromLiterals, Pricing::ByShares);
            return parse.Iterate(begin, end, kBlockRounds, 1, Start::FromParse, Pricing::ByCodes);
        };
        std::vector<uint64_t> blockBits;
        uint32_t begin = 0;
        for (const uint32_t end : firstEnds) {
            blockBits.push_back(refine(begin, end));
            begin = end;
        }
        // The parses of the blocks differ from the whole input's: a block may now cut better.
        std::vector<uint32_t> ends;
        const BlockSplitter again(work);
        begin = 0;
        for (size_t b = 0; b < firstEnds.size(); ++b) {
            const uint32_t end = firstEnds[b];
            const std::vector<uint32_t> cuts = again.Split(begin, end);
            if (cuts.size() > 1) {
                const SmallestParse::Saved saved = parse.Save(begin, end);
                uint64_t bits = 0;
                uint32_t from = begin;
                for (const uint32_t to : cuts) {
                    bits += refine(from, to);
                    from = to;
                }
                if (bits < blockBits[b]) {
                    ends.insert(ends.end(), cuts.begin(), cuts.end());
                    begin = end;
                    continue;
                }
                parse.Load(saved, begin, end);
            }
            ends.push_back(end);
            begin = end;
        }
        // The cuts were chosen by counts, the parses then made for each
        // block: neighbours that now cost less as one block become one.
        std::vector<uint32_t> merged;
        begin = 0;
        uint64_t lastBits = 0;
        for (const uint32_t end : ends) {
            const uint64_t bits = parse.Price(begin, end);
            if (!merged.empty()) {
                const uint32_t lastBegin = merged.size() > 1 ? merged[merged.size() - 2] : 0;
                const SmallestParse::Saved saved = parse.Save(lastBegin, end);
                const uint64_t joined = parse.Price(lastBegin, end);
                if (joined <= lastBits + bits) {
                    merged.back() = end;
                    lastBits = joined;
                    begin = end;
                    continue;
                }
                parse.Load(saved, lastBegin, end);
            }
            merged.push_back(end);
            lastBits = bits;
            begin = end;
        }
        ends = std::move(merged);
        const uint64_t capacity = bestResult.byteCount;
        ByteBuffer buffer = AllocateZeroed(size_t(capacity));
        if (!buffer)
            throw DeflateError(L"Could not allocate output buffer");
        BitWriter writer(buffer.get(), capacity);
        begin = 0;
        for (size_t b = 0; b < ends.size(); ++b) {
            work.EncodeDynamicRange(begin, ends[b], b + 1 == ends.size(), &writer);
            begin = ends[b];
        }
        const uint64_t bytes = (writer.bitsWritten() + 7) / 8;
        if (!writer.overflowed() && bytes < bestResult.byteCount) {
            bestResult.byteCount = uint32_t(bytes);
            bestResult.bitCount = uint32_t(writer.bitsWritten());
            bestResult.blockType = 2;
            bestResult.passes = uint8_t(std::min<size_t>(ends.size(), kMaxPasses));
            best = std::move(buffer);
        }
    }
    if (output)
        *output = std::move(best);
    if (result)
        *result = bestResult;
}
