#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "png/DeflateParams.h"
#include "png/DeflateWork.h"

namespace {

constexpr uint32_t kNoNode = UINT32_MAX;
// The binary trees keep the window's positions in a ring of 2 x 65536 links:
// a position's slot is reused only 65536 positions later, beyond the window.
constexpr uint32_t kTreeSlots = 65536;

thread_local DeflateScratch t_spareScratch;

// The block's storage of at least `bytes`; null when it cannot be had.
uint8_t* Acquire(DeflateScratch::Block& block, size_t bytes)
{
    if (block.size < bytes || !block.bytes) {
        block.bytes.reset();
        block.size = 0;
        void* p = std::malloc(bytes ? bytes : 1);
        if (!p)
            return nullptr;
        block.bytes.reset(static_cast<uint8_t*>(p));
        block.size = bytes;
    }
    return block.bytes.get();
}

// count * each, or SIZE_MAX when the product does not fit (no allocation can have it).
size_t CheckedBytes(size_t count, size_t each)
{
    if (count > SIZE_MAX / each)
        return SIZE_MAX;
    return count * each;
}

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The match finder's view of the wide layout: every position's previous
// position, source and length as the passes have left them so far.
struct WideStore {
    MatchInfo* info;
    uint16_t* best;

    bool HasMatch(uint32_t p) const { return best[p] >= 3; }
    uint32_t Source(uint32_t p) const { return info[p].source; }
    uint32_t Prev(uint32_t p) const { return info[p].prev; }
    // The length of an earlier position's longest match.
    uint32_t Best(uint32_t p) const { return best[p]; }
    // The length the three-byte pass and the run pass left at p, when the
    // longest-match pass reaches it.
    uint32_t Start(uint32_t p, uint32_t, uint32_t) const { return best[p]; }
    void Set(uint32_t p, uint32_t source, uint32_t length)
    {
        info[p].source = source;
        best[p] = uint16_t(length);
    }
    // The run pass's match of a position after the one at which it starts.
    void SetRun(uint32_t p, uint32_t source, uint32_t length) { Set(p, source, length); }
    void Clear(uint32_t p) { best[p] = 0; }
    void SetPrevious(uint32_t p, uint32_t e)
    {
        info[p].prev = e;
        info[p].source = e;
        best[p] = 3;
    }
};

// The same view of the compact layout: a distance per position (the
// previous position's until the longest-match pass reaches it, then the
// match's) and a bit per position set while it has a match of three bytes
// or more. The previous positions and the lengths of the window are kept in
// rings as the longest-match pass passes them. Later a length is measured
// again from the bytes: every match the finder keeps is as long as its
// source's common bytes allow (up to 258 and the end of the input).
struct CompactStore {
    const uint8_t* d;
    uint32_t n;
    uint16_t* distance;
    uint64_t* bits;
    uint32_t* ring;      // kTreeSlots previous positions
    uint16_t* lengths;  // kTreeSlots lengths
    uint32_t firstWithPrevious = kNoNode;

    bool HasMatch(uint32_t p) const { return bits[p >> 6] >> (p & 63) & 1; }
    uint32_t Source(uint32_t p) const { return distance[p] ? p - distance[p] : 0; }
    uint32_t Prev(uint32_t p) const { return ring[p % kTreeSlots]; }
    uint32_t Best(uint32_t p) const { return lengths[p % kTreeSlots]; }
    // The run pass gives the positions of a run from the one after its first
    // position with a previous position to the fourth-last their whole
    // length (it starts at that first position); the others keep three.
    uint32_t Start(uint32_t p, uint32_t runStart, uint32_t runEnd)
    {
        const uint32_t prev = Source(p);
        ring[p % kTreeSlots] = prev;
        if (p == runStart)
            firstWithPrevious = kNoNode;
        uint32_t length = HasMatch(p) ? 3 : 0;
        if (firstWithPrevious != kNoNode && p + 3 <= runEnd)
            length = std::min(runEnd - p, kMaxMatch);
        else if (firstWithPrevious == kNoNode && prev != 0)
            firstWithPrevious = p;
        lengths[p % kTreeSlots] = uint16_t(length);
        return length;
    }
    void Set(uint32_t p, uint32_t source, uint32_t length)
    {
        SetRun(p, source, length);
        lengths[p % kTreeSlots] = uint16_t(length);
    }
    // Such a position's previous position is the one before it: its distance and bit are set already.
    void SetRun(uint32_t p, uint32_t source, uint32_t)
    {
        distance[p] = uint16_t(p - source);
        bits[p >> 6] |= uint64_t(1) << (p & 63);
    }
    void Clear(uint32_t p) { bits[p >> 6] &= ~(uint64_t(1) << (p & 63)); }
    void SetPrevious(uint32_t p, uint32_t e) { SetRun(p, e, 3); }
};

}  // namespace

DeflateWork::DeflateWork(const uint8_t* data, uint32_t length, Layout layout)
    : data_(data), length_(length), layout_(layout)
{
    scratch_ = std::move(t_spareScratch);
    t_spareScratch = DeflateScratch{};
}

DeflateWork::DeflateWork(DeflateWork& shared, SharedView)
    : data_(shared.data_),
      length_(shared.length_),
      matchInfo_(shared.matchInfo_),
      bestMatchLen_(shared.bestMatchLen_),
      layout_(shared.layout_),
      distance_(shared.distance_),
      chosen_(shared.chosen_),
      evenedCodes_(shared.evenedCodes_)
{
}

DeflateWork::~DeflateWork()
{
    // Hand the storage back to the thread unless another work did so meanwhile.
    if (t_spareScratch.total() == 0 && scratch_.total() <= DeflateParams::keptScratch)
        t_spareScratch = std::move(scratch_);
}

void DeflateWork::ReleaseSortStorage()
{
    scratch_.keys = {};
    scratch_.sorted = {};
}

Status DeflateWork::AllocateMatchStorage()
{
    const size_t n = length_;
    const size_t infoBytes = CheckedBytes(n, sizeof(MatchInfo));
    matchInfo_ = reinterpret_cast<MatchInfo*>(Acquire(scratch_.matchInfo, infoBytes));
    if (!matchInfo_)
        return Status::Failure("Could not allocate data info array");
    const size_t lengthBytes = CheckedBytes(n, 2 * sizeof(uint16_t));
    bestMatchLen_ = reinterpret_cast<uint16_t*>(Acquire(scratch_.lengths, lengthBytes));
    if (!bestMatchLen_)
        return Status::Failure("Could not allocate BestMatchLen arrays");
    std::memset(static_cast<void*>(matchInfo_), 0, infoBytes);
    std::memset(bestMatchLen_, 0, lengthBytes);
    return Status::Ok();
}

Status DeflateWork::FindMatches()
{
    if (layout_ == Layout::compact)
        return FindCompactMatches();
    TRY(AllocateMatchStorage());
    TRY(FindPreviousPositions());
    ApplyRuns();
    return FindLongestMatches();
}

// For every position the previous one that starts with the same three bytes.
// The positions are chained by a hash of their three bytes, in a ring of
// the window's links behind a table of the latest position of each hash;
// the walk down a chain stops at the first position with the same bytes or
// at the window's edge. The hash maps the 2^24 values of three bytes onto
// the table's slots evenly (a bijection, then the top bits), so a slot is
// shared by at most 2^24 / slots values, and a position is passed over at
// most once for each of them: the walks stay short whatever the input.
// The previous position counts only within the window and never when it
// is position 0.
template <class Store>
Status DeflateWork::FindPreviousIn(Store& store)
{
    const uint32_t n = length_;
    if (n < 3)
        return Status::Ok();
    const uint32_t count = n - 2;
    // Up to 2^16 slots for the wide layout's inputs (a megabyte or so; the
    // smallest mode's bands, side by side on the threads), 2^20 for the long
    // inputs of the compact one.
    const uint32_t hashBits =
        std::clamp<uint32_t>(uint32_t(std::bit_width(count)), 12, layout_ == Layout::compact ? 20 : 16);
    // A short input's positions all have a link of their own.
    const size_t linkCount = std::min(count, kTreeSlots);
    uint32_t* heads = reinterpret_cast<uint32_t*>(
        Acquire(scratch_.keys, ((size_t(1) << hashBits) + linkCount) * sizeof(uint32_t)));
    if (!heads)
        return Status::Failure("Could not allocate Prev array");
    uint32_t* links = heads + (size_t(1) << hashBits);
    std::fill(heads, heads + (size_t(1) << hashBits), kNoNode);
    const uint8_t* d = data_;
    for (uint32_t p = 0; p < count; ++p) {
        const uint32_t key = uint32_t(d[p]) | uint32_t(d[p + 1]) << 8 | uint32_t(d[p + 2]) << 16;
        const uint32_t h = ((key * 0x9E3779B1u) & 0xFFFFFF) >> (24 - hashBits);
        uint32_t q = heads[h];
        links[p % kTreeSlots] = q;
        heads[h] = p;
        for (; q != kNoNode && p - q <= kWindow; q = links[q % kTreeSlots])
            if (d[q] == d[p] && d[q + 1] == d[p + 1] && d[q + 2] == d[p + 2]) {
                if (q != 0)
                    store.SetPrevious(p, q);
                break;
            }
    }
    return Status::Ok();
}

Status DeflateWork::FindPreviousPositions()
{
    WideStore store{matchInfo_, bestMatchLen_};
    return FindPreviousIn(store);
}

// The three passes over the compact layout. The longest-match pass keeps
// only the window's previous positions.
Status DeflateWork::FindCompactMatches()
{
    const char* failure = "Could not allocate Prev array";
    const uint32_t n = length_;
    distance_ = reinterpret_cast<uint16_t*>(Acquire(scratch_.matchInfo, CheckedBytes(n, sizeof(uint16_t))));
    const size_t bitBytes = (size_t(n) + 63) / 64 * sizeof(uint64_t);
    chosen_ = reinterpret_cast<uint64_t*>(Acquire(scratch_.lengths, bitBytes));
    if (!distance_ || !chosen_)
        return Status::Failure("Could not allocate data info array");
    std::memset(distance_, 0, size_t(n) * sizeof(uint16_t));
    std::memset(chosen_, 0, bitBytes);
    if (n < 3)
        return Status::Ok();
    {
        CompactStore previous{data_, n, distance_, chosen_, nullptr, nullptr};
        TRY(FindPreviousIn(previous));
    }
    const size_t slots = std::min(n, kTreeSlots);  // a short input's positions have slots of their own
    uint8_t* rings = Acquire(scratch_.sorted, slots * (sizeof(uint32_t) + sizeof(uint16_t)));
    if (!rings)
        return Status::Failure(failure);
    CompactStore store{data_, n, distance_, chosen_, reinterpret_cast<uint32_t*>(rings),
                       reinterpret_cast<uint16_t*>(rings + slots * sizeof(uint32_t))};
    ApplyRunsTo(store);
    TRY(FindLongestIn(store));
    // From here on a distance marks a match, and the bits are the working parse.
    for (uint32_t p = 0; p < n; ++p)
        if (!store.HasMatch(p))
            distance_[p] = 0;
    return Status::Ok();
}

uint32_t DeflateWork::MatchLengthAt(uint32_t p) const
{
    if (layout_ == Layout::wide)
        return bestMatchLen_[p];
    return distance_[p] ? MatchLength(data_ + p, data_ + p - distance_[p], 0, std::min(kMaxMatch, length_ - p)) : 0;
}

uint32_t DeflateWork::MatchSourceAt(uint32_t p) const
{
    if (layout_ == Layout::wide)
        return matchInfo_[p].source;
    return distance_[p] ? p - distance_[p] : 0;
}

// Inside a run of one byte value, each position copies from the one before
// it. A long run whose first match reaches far back starts with a literal
// instead, so that the rest of it codes with distance 1.
void DeflateWork::ApplyRuns()
{
    WideStore store{matchInfo_, bestMatchLen_};
    ApplyRunsTo(store);
}

template <class Store>
void DeflateWork::ApplyRunsTo(Store& store)
{
    const uint32_t n = length_;
    const uint8_t* d = data_;
    for (uint32_t p = 0; p < n;) {
        if (!store.HasMatch(p)) {
            ++p;
            continue;
        }
        const uint8_t v = d[p];
        uint32_t r = 1;
        while (p + r < n && d[p + r] == v)
            ++r;
        if (r >= 4) {
            for (uint32_t j = 1; j <= r - 3; ++j)
                store.SetRun(p + j, p + j - 1, std::min(r - j, kMaxMatch));
            if (r > kMaxMatch && p - store.Source(p) >= 65)
                store.Clear(p);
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
Status DeflateWork::FindLongestMatches()
{
    WideStore store{matchInfo_, bestMatchLen_};
    return FindLongestIn(store);
}

template <class Store>
Status DeflateWork::FindLongestIn(Store& store)
{
    const uint32_t n = length_;
    if (n < 3)
        return Status::Ok();
    const uint8_t* d = data_;
    const char* failure = "Could not allocate Prev array";
    uint32_t* links = reinterpret_cast<uint32_t*>(Acquire(scratch_.tree, 2 * kTreeSlots * sizeof(uint32_t)));
    if (!links)
        return Status::Failure(failure);
    // For byte value v and count T (3..258): the end of the latest run of at
    // least T bytes v. Behind the table, a flag per value whose row holds
    // entries: kept storage has only those rows cleared, so that a small
    // input does not pay for the whole table.
    const size_t tableBytes = 256 * kRunCounts * sizeof(uint32_t);
    const bool fresh = !scratch_.runs.bytes || scratch_.runs.size < tableBytes + 256;
    uint8_t* runsBlock = Acquire(scratch_.runs, tableBytes + 256);
    if (!runsBlock)
        return Status::Failure(failure);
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
        const uint32_t found = store.Start(p, runStart, runEnd);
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
            uint32_t root = store.Prev(p);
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

        uint32_t m = found;
        if (m >= maxLength || store.Source(p) == 0)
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
            store.Set(p, c, m);
            if (m == kMaxMatch || m > store.Best(c))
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
                for (uint32_t q = store.Prev(c); q != 0 && p - q <= kWindow; q = store.Prev(q)) {
                    if (Load32(here + m - 3) != Load32(d + q + m - 3))
                        continue;
                    const uint32_t len = MatchLength(here, d + q, 3, maxLength);
                    if (len > m) {
                        store.Set(p, q, len);
                        m = len;
                        if (len == kMaxMatch || len > store.Best(q))
                            break;
                    }
                }
                continue;
            }
        }
        for (const TreeVisit& v : candidates) {
            if (v.position >= below || v.position == 0 || v.length <= m)
                continue;
            store.Set(p, v.position, v.length);
            m = v.length;
            if (m == kMaxMatch || m > store.Best(v.position))
                break;
        }
    }
    if (choices_)
        for (uint32_t p = n - 2; p < n; ++p)
            choices_->offsets[p + 1] = choices_->offsets[p];
    return Status::Ok();
}
