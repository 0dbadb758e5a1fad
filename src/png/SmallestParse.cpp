// The smallest mode: cheapest-path parses under costs from the previous
// parse, iterated, over blocks cut where the statistics change.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "png/BitWriter.h"
#include "png/DeflateParams.h"
#include "png/DeflateTables.h"
#include "png/DeflateWork.h"
#include "png/Parallel.h"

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
Status CostsFromCodes(const uint32_t* litLen, const uint32_t* dist, ParseCosts& costs)
{
    const DeflateTables& t = GetDeflateTables();
    DynamicCodes codes;
    TRY(BuildDynamicCodes(litLen, dist, &codes));
    constexpr int32_t kUncoded = 18 * kCostUnit;
    auto cost = [](const SymbolCode& c) { return c.length ? int32_t(c.length) * kCostUnit : kUncoded; };
    for (uint32_t v = 0; v < 256; ++v)
        costs.literal[v] = cost(codes.litLen[v]);
    for (uint32_t s = 0; s < 30; ++s)
        costs.distanceSymbol[s] = cost(codes.dist[s]);
    costs.length[0] = costs.length[1] = costs.length[2] = kUnreached;
    for (uint32_t l = 3; l <= kMaxMatch; ++l)
        costs.length[l] = cost(codes.litLen[t.lengthSymbol[l]]) + int32_t(t.lengthExtraBits[l]) * kCostUnit;
    return Status::Ok();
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
//
// On several threads the range is parsed in segments side by side, each
// from a little before its first position as if the range began there. What
// the parse does from a position on depends only on the costs (up to a
// constant) and steps it has reached for the positions ahead: where a
// segment's come to equal those of the parse from the start of the range,
// the segment's steps are the parse's. Until they do, the segment is parsed
// again from where the previous one ends. So the parse is the same for any
// number of threads.
class CheapestParser {
public:
    // Writes the parse of [begin, end) into the working lengths (0 for
    // literals) and the matches' sources.
    void Parse(DeflateWork& work, const DeflateWork::MatchChoices& choices, const RepeatDistances& repeats,
               const ParseCosts& costs, uint32_t begin, uint32_t end);
    // Inside a stretch that copies over the longest length from one position
    // to the next (flat areas, repeated lines), the shorter lengths lead to
    // positions that the stretch's first position and the literals reach as
    // well: with this set, only the longest length is offered there. The
    // bands of long inputs set it: on large flat pictures the parse gets
    // many times faster; on the corpus pictures it made streams a few bytes
    // larger as often as smaller.
    void OfferOnlyLongestInStretches(bool on) { onlyLongestInStretches_ = on; }
    // The threads a parse may use.
    void UseThreads(unsigned threads) { threads_ = std::max(threads, 1u); }

private:
    // Segments shorter than this do not pay for a thread; each is parsed
    // from kWarmUp positions before it on, and compared with the parse from
    // the start every kCheckEvery positions over its first kCheckSpan (on
    // the corpus they met at once or within a few hundred positions, when
    // at all).
    static constexpr uint32_t kMinSegment = 4096;
    static constexpr uint32_t kWarmUp = 1024;
    static constexpr uint32_t kCheckEvery = 128;
    static constexpr uint32_t kCheckSpan = 8192;
    struct Inputs;
    // The parse of positions from `first` on: the cheapest cost and the step
    // that reaches each (beyond the last position handled, the offers made
    // so far), and whether the last position handled offered a match of the
    // longest length.
    struct Run {
        uint32_t first = 0;
        std::vector<int32_t> cost;
        std::vector<uint32_t> step;  // length | distance << 9 of the step that reaches each position
        bool longestBefore = false;
    };
    // A run's state before position `at`: what it has reached of the
    // positions at..at + kMaxMatch.
    struct Snapshot {
        uint32_t at = 0;
        bool longestBefore = false;
        std::vector<int32_t> cost;
        std::vector<uint32_t> step;
    };
    struct Segment {
        Run run;
        std::vector<Snapshot> snapshots;
        size_t taken = 0;
    };
    void Advance(const Inputs& in, Run& run, uint32_t from, uint32_t to) const;
    static void Take(const Run& run, uint32_t at, uint32_t last, Snapshot& snapshot);
    static bool Meets(const Run& run, const Snapshot& snapshot);
    const uint32_t* ParseInSegments(const Inputs& in, uint32_t count);

    bool onlyLongestInStretches_ = false;
    unsigned threads_ = 1;
    std::vector<Segment> segments_;  // the first is the whole range on one thread
    Run fix_[2];
    std::vector<uint32_t> step_;
};

// What every position's step reads.
struct CheapestParser::Inputs {
    const DeflateTables& t;
    const uint8_t* d;  // the range's first byte
    uint32_t n;        // its length
    const uint32_t* offsets;
    const uint32_t* entries;
    const RepeatDistances& repeats;
    uint32_t begin;
    const ParseCosts& costs;
    int32_t repeatCost[RepeatDistances::kMost];
    bool onlyLongestInStretches;
    int32_t DistanceCost(uint32_t distance) const
    {
        return costs.distanceSymbol[t.distanceSymbol[distance]] + int32_t(t.distanceExtraBits[distance]) * kCostUnit;
    }
};

void CheapestParser::Advance(const Inputs& in, Run& run, uint32_t from, uint32_t to) const
{
    const uint32_t n = in.n;
    const uint8_t* d = in.d;
    const RepeatDistances& repeats = in.repeats;
    const ParseCosts& costs = in.costs;
    const uint32_t* offsets = in.offsets;
    const uint32_t* entries = in.entries;
    const uint32_t last = run.first + uint32_t(run.cost.size()) - 1;
    // The matches offered at one position, by increasing length.
    struct Offer {
        uint32_t length;
        int32_t cost;
        uint32_t tag;
    };
    // Lengths of the nearest matches only grow: at most 256 of them, and the repeats.
    Offer offers[kMaxMatch + RepeatDistances::kMost];
    // Whether the previous position offered a match of the longest length.
    bool longestBefore = run.longestBefore;
    for (uint32_t i = from; i < to; ++i) {
        int32_t* cost = run.cost.data() + (i - run.first);
        uint32_t* step = run.step.data() + (i - run.first);
        // Sums would outgrow 32 bits on long inputs: every 64K positions the
        // costs ahead are taken relative to this one (only those are read again).
        if (((i - run.first) & 0xFFFF) == 0 && i > run.first) {
            const int32_t origin = cost[0];
            for (uint32_t j = 0; j <= std::min(last, i + kMaxMatch) - i; ++j)
                if (cost[j] != kUnreached)
                    cost[j] -= origin;
        }
        const int32_t here = cost[0];
        const int32_t literal = here + costs.literal[d[i]];
        if (literal < cost[1]) {
            cost[1] = literal;
            step[1] = 1;
        }
        uint32_t count = 0;
        uint32_t shorter = 2;
        for (uint32_t k = offsets[i]; k < offsets[i + 1]; ++k) {
            const uint32_t longest = std::min(entries[k] >> 16, n - i);
            if (longest <= shorter)
                break;
            const uint32_t distance = (entries[k] & 0xFFFF) + 1;
            offers[count++] = {longest, in.DistanceCost(distance), distance << 9};
            shorter = longest;
        }
        for (uint32_t r = 0; r < repeats.count; ++r) {
            const uint32_t longest = std::min<uint32_t>(repeats.length[r][in.begin + i - repeats.origin], n - i);
            if (longest < 3)
                continue;
            // A nearer match at least as long and as cheap leaves nothing to this one.
            uint32_t at = count;
            while (at > 0 && offers[at - 1].length >= longest)
                --at;
            if (at < count && offers[at].cost <= in.repeatCost[r])
                continue;
            std::copy_backward(offers + at, offers + count, offers + count + 1);
            offers[at] = {longest, in.repeatCost[r], repeats.distance[r] << 9};
            ++count;
        }
        // Each length takes the cheapest of the offers that reach it.
        for (uint32_t k = count - (count > 0); k-- > 0;)
            if (offers[k + 1].cost <= offers[k].cost) {
                offers[k].cost = offers[k + 1].cost;
                offers[k].tag = offers[k + 1].tag;
            }
        const bool longest = in.onlyLongestInStretches && count > 0 && offers[count - 1].length == kMaxMatch;
        const bool onlyLongest = longest && longestBefore;
        longestBefore = longest;
        if (onlyLongest) {
            // The first offer of the longest length holds the cheapest of them.
            uint32_t k = count - 1;
            while (k > 0 && offers[k - 1].length == kMaxMatch)
                --k;
            RelaxLengths(cost, step, costs.length, here + offers[k].cost, kMaxMatch, kMaxMatch, offers[k].tag);
            continue;
        }
        uint32_t shortest = 3;
        for (uint32_t k = 0; k < count; ++k) {
            if (shortest <= offers[k].length)
                RelaxLengths(cost, step, costs.length, here + offers[k].cost, shortest, offers[k].length,
                             offers[k].tag);
            shortest = std::max(shortest, offers[k].length + 1);
        }
    }
    run.longestBefore = longestBefore;
}

void CheapestParser::Take(const Run& run, uint32_t at, uint32_t last, Snapshot& snapshot)
{
    const size_t from = at - run.first, to = last - run.first + 1;
    snapshot.at = at;
    snapshot.longestBefore = run.longestBefore;
    snapshot.cost.assign(run.cost.begin() + long(from), run.cost.begin() + long(to));
    snapshot.step.assign(run.step.begin() + long(from), run.step.begin() + long(to));
}

// Whether the run, before the snapshot's position, has reached what the
// snapshot's run had: the same steps ahead and the same costs but for a
// constant (the step to the position itself may differ: it is behind).
bool CheapestParser::Meets(const Run& run, const Snapshot& snapshot)
{
    if (run.longestBefore != snapshot.longestBefore)
        return false;
    const int32_t* cost = run.cost.data() + (snapshot.at - run.first);
    const uint32_t* step = run.step.data() + (snapshot.at - run.first);
    const int32_t shift = cost[0] - snapshot.cost[0];
    for (size_t j = 1; j < snapshot.cost.size(); ++j) {
        const int32_t a = cost[j], b = snapshot.cost[j];
        if (step[j] != snapshot.step[j] || (a == kUnreached) != (b == kUnreached) ||
            (a != kUnreached && a - b != shift))
            return false;
    }
    return true;
}

const uint32_t* CheapestParser::ParseInSegments(const Inputs& in, uint32_t count)
{
    const uint32_t n = in.n;
    auto startOf = [&](size_t k) { return uint32_t(uint64_t(n) * k / count); };
    // The last position a segment's run reaches.
    auto lastOf = [&](size_t k) { return std::min<uint32_t>(n, startOf(k + 1) + kMaxMatch); };
    auto start = [](Run& run, uint32_t first, uint32_t last) {
        run.first = first;
        run.cost.assign(size_t(last - first) + 1, kUnreached);
        run.step.assign(size_t(last - first) + 1, 0);
        run.longestBefore = false;
    };
    if (segments_.size() < count)
        segments_.resize(count);
    ParallelFor(count, count, [&](size_t k, size_t) {
        Segment& s = segments_[k];
        const uint32_t from = startOf(k), to = startOf(k + 1);
        const uint32_t first = from - std::min(from, kWarmUp);
        start(s.run, first, lastOf(k));
        s.run.cost[0] = 0;
        s.taken = 0;
        uint32_t at = first;
        for (uint32_t q = from; k > 0 && q < std::min(to, from + kCheckSpan); q += kCheckEvery) {
            Advance(in, s.run, at, q);
            at = q;
            if (s.taken == s.snapshots.size())
                s.snapshots.emplace_back();
            Take(s.run, q, std::min(n, q + kMaxMatch), s.snapshots[s.taken++]);
        }
        Advance(in, s.run, at, to);
    });
    step_.assign(size_t(n) + 1, 0);
    const Run* current = &segments_[0].run;
    uint32_t copied = 0;
    // The steps to the positions up to `upto` are the current run's.
    auto handOver = [&](uint32_t upto, const Run* next) {
        std::copy(current->step.begin() + long(copied + 1 - current->first),
                  current->step.begin() + long(upto + 1 - current->first), step_.begin() + long(copied + 1));
        copied = upto;
        current = next;
    };
    for (uint32_t k = 1; k < count; ++k) {
        const Segment& s = segments_[k];
        const uint32_t from = startOf(k), to = startOf(k + 1);
        // The current run has handled every position before `from`.
        if (Meets(*current, s.snapshots[0])) {
            handOver(from, &s.run);
            continue;
        }
        Run& fix = fix_[current == &fix_[0] ? 1 : 0];
        start(fix, from, lastOf(k));
        const uint32_t reached = std::min(n, from + kMaxMatch);
        std::copy(current->cost.begin() + long(from - current->first),
                  current->cost.begin() + long(reached + 1 - current->first), fix.cost.begin());
        std::copy(current->step.begin() + long(from - current->first),
                  current->step.begin() + long(reached + 1 - current->first), fix.step.begin());
        fix.longestBefore = current->longestBefore;
        handOver(from, &fix);
        uint32_t at = from;
        bool met = false;
        for (size_t j = 1; j < s.taken && !met; ++j) {
            Advance(in, fix, at, s.snapshots[j].at);
            at = s.snapshots[j].at;
            if (Meets(fix, s.snapshots[j])) {
                handOver(at, &s.run);
                met = true;
            }
        }
        if (!met)
            Advance(in, fix, at, to);
    }
    handOver(n, nullptr);
    return step_.data();
}

void CheapestParser::Parse(DeflateWork& work, const DeflateWork::MatchChoices& choices,
                           const RepeatDistances& repeats, const ParseCosts& costs, uint32_t begin, uint32_t end)
{
    const uint32_t n = end - begin;
    Inputs in{GetDeflateTables(), work.data() + begin, n, choices.offsets.data() + begin, choices.entries.data(),
              repeats, begin, costs, {}, onlyLongestInStretches_};
    for (uint32_t r = 0; r < repeats.count; ++r)
        in.repeatCost[r] = in.DistanceCost(repeats.distance[r]);
    const uint32_t count = std::clamp<uint32_t>(n / kMinSegment, 1, threads_);
    const uint32_t* step;
    if (count == 1) {
        if (segments_.empty())
            segments_.resize(1);
        Run& run = segments_[0].run;
        run.first = 0;
        run.cost.assign(size_t(n) + 1, kUnreached);
        run.step.assign(size_t(n) + 1, 0);
        run.cost[0] = 0;
        run.longestBefore = false;
        Advance(in, run, 0, n);
        step = run.step.data();
    } else {
        step = ParseInSegments(in, count);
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
    // The best parse found so far, for every position of the input: shared
    // by the parses of one input on several threads, each keeping its own ranges.
    struct Kept {
        explicit Kept(uint32_t length) : lengths(length), sources(length) {}
        std::vector<uint16_t> lengths;
        std::vector<uint32_t> sources;
    };
    SmallestParse(DeflateWork& work, const DeflateWork::MatchChoices& choices, const RepeatDistances& repeats,
                  Kept& kept)
        : work_(work), choices_(choices), repeats_(repeats), lengths_(kept.lengths), sources_(kept.sources)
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
    CheapestParser& parser() { return parser_; }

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
                work_.Note(CostsFromCodes(litLen, dist, costs));
            else
                CostsFromCounts(litLen, dist, costs);
            parser_.Parse(work_, choices_, repeats_, costs, begin, end);
            const uint64_t price = Price(begin, end);
            // Gains too small to be worth more parses are kept, but count as none.
            sinceBetter = price + (bits >> DeflateParams::smallGainShift) < bits ? 0 : sinceBetter + 1;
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
    std::vector<uint16_t>& lengths_;
    std::vector<uint32_t>& sources_;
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
    // The parse of the work is read from its working lengths. The cuts are
    // priced on up to `threads` threads; they are the same for any number.
    explicit BlockSplitter(const DeflateWork& work, unsigned threads = 1);
    // Block ends (input positions, increasing, the last one the input's
    // length) for the symbols of [begin, end), which lie on symbol starts.
    std::vector<uint32_t> Split(uint32_t begin, uint32_t end) const;
    // The first failure of the code construction.
    Status failure() const
    {
        const std::lock_guard lock(failureMutex_);
        return failure_;
    }

private:
    static constexpr uint32_t kMinSymbols = DeflateParams::splitMinSymbols;
    static constexpr uint32_t kProbes = DeflateParams::splitProbes;
    static constexpr uint64_t kCutSlack = DeflateParams::splitCutSlack;
    struct Counts {
        uint32_t litLen[286];
        uint32_t dist[30];
    };
    uint64_t Bits(const Counts& whole, const Counts* minus, DynamicCodes& codes, Status& status) const;
    // The cheapest cut of symbols [a, b) among kProbes - 1 cuts evenly
    // spaced over (lo, hi): the symbol index (0 if none) and the price of
    // both halves; *whole gets the price of [a, b) uncut.
    uint32_t BestCut(uint32_t a, uint32_t b, uint32_t lo, uint32_t hi, unsigned threads, uint64_t* cutBits,
                     uint64_t* whole) const;
    void SplitSymbols(uint32_t a, uint32_t b, uint32_t depth, unsigned threads, std::vector<uint32_t>& ends) const;

    std::vector<uint32_t> starts_;    // input position of each symbol
    std::vector<uint16_t> litLen_;    // its literal/length symbol
    std::vector<uint8_t> distance_;   // its distance symbol, 30 for a literal
    unsigned threads_;
    mutable std::mutex failureMutex_;
    mutable Status failure_;
};

BlockSplitter::BlockSplitter(const DeflateWork& work, unsigned threads) : threads_(threads)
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

uint64_t BlockSplitter::Bits(const Counts& whole, const Counts* minus, DynamicCodes& codes, Status& status) const
{
    Counts c = whole;
    if (minus) {
        for (uint32_t s = 0; s < 286; ++s)
            c.litLen[s] -= minus->litLen[s];
        for (uint32_t s = 0; s < 30; ++s)
            c.dist[s] -= minus->dist[s];
    }
    c.litLen[256] = 1;
    Status built = BuildDynamicCodes(c.litLen, c.dist, &codes);
    if (status.ok())
        status = std::move(built);
    const CodeLengthCoding& h = codes.header;
    const DeflateTables& t = GetDeflateTables();
    // The extra bits of lengths and distances are the same however the symbols are cut: left out.
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(h.hclen);
    for (uint32_t k = 0; k < h.sequence.count; ++k)
        bits += h.code[h.sequence.entries[k].symbol].length + t.codeLengthExtraBits[h.sequence.entries[k].symbol];
    for (uint32_t s = 0; s < 286; ++s)
        bits += uint64_t(c.litLen[s]) * codes.litLen[s].length;
    for (uint32_t s = 0; s < 30; ++s)
        bits += uint64_t(c.dist[s]) * codes.dist[s].length;
    return bits;
}

uint32_t BlockSplitter::BestCut(uint32_t a, uint32_t b, uint32_t lo, uint32_t hi, unsigned threads,
                                uint64_t* cutBits, uint64_t* whole) const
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
    // Each probe priced on its own, the whole as probe 0; the failures kept in order.
    std::vector<uint64_t> bits(kProbes, UINT64_MAX);
    std::vector<Status> statuses(kProbes);
    const size_t tasks = threads > 1 ? kProbes : 1;
    ParallelFor(tasks, threads, [&](size_t task, size_t) {
        DynamicCodes codes;
        for (uint32_t k = uint32_t(task); k < kProbes; k += uint32_t(tasks)) {
            if (k == 0)
                bits[0] = Bits(running, nullptr, codes, statuses[0]);
            else if (cuts[k] > a && cuts[k] < b && cuts[k] != cuts[k - 1])
                bits[k] = Bits(prefix[k], nullptr, codes, statuses[k]) + Bits(running, &prefix[k], codes, statuses[k]);
        }
    });
    {
        const std::lock_guard lock(failureMutex_);
        for (Status& status : statuses)
            if (failure_.ok())
                failure_ = std::move(status);
    }
    *whole = bits[0];
    uint32_t at = 0;
    *cutBits = UINT64_MAX;
    for (uint32_t k = 1; k < kProbes; ++k) {
        if (bits[k] < *cutBits) {
            *cutBits = bits[k];
            at = cuts[k];
        }
    }
    return at;
}

void BlockSplitter::SplitSymbols(uint32_t a, uint32_t b, uint32_t depth, unsigned threads,
                                 std::vector<uint32_t>& ends) const
{
    if (b - a >= 2 * kMinSymbols && depth < 16) {
        uint64_t cutBits, whole;
        uint32_t at = BestCut(a, b, a, b, threads, &cutBits, &whole);
        if (at) {
            // Finer, between the probes on either side of the best one.
            const uint32_t step = std::max<uint32_t>(1, (b - a) / kProbes);
            const uint32_t lo = at - std::min(at - a, step), hi = std::min(b, at + step);
            uint64_t fineBits, unused;
            const uint32_t fine = BestCut(a, b, lo, hi, threads, &fineBits, &unused);
            if (fine && fineBits < cutBits) {
                at = fine;
                cutBits = fineBits;
            }
        }
        if (at && cutBits < whole + kCutSlack) {
            // Both halves side by side.
            std::vector<uint32_t> second;
            const unsigned share = ThreadShare(threads, 2);
            ParallelFor(2, threads, [&](size_t half, size_t) {
                if (half == 0)
                    SplitSymbols(a, at, depth + 1, share, ends);
                else
                    SplitSymbols(at, b, depth + 1, share, second);
            });
            ends.insert(ends.end(), second.begin(), second.end());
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
    SplitSymbols(a, b, 0, threads_, ends);
    return ends;
}

}  // namespace


namespace {

// One thread's part in the parses of one input: its own view of the work,
// repeat distances and parser; the kept parse is shared.
struct ParseThread {
    ParseThread(DeflateWork& work, const DeflateWork::MatchChoices& choices, SmallestParse::Kept& kept)
        : view(work, DeflateWork::SharedView{}), parse(view, choices, repeats, kept)
    {
    }
    DeflateWork view;
    RepeatDistances repeats;
    SmallestParse parse;
};

// The smallest mode's parse of [begin, end) of a work whose matches are
// found (what lies before begin is only there to be copied from): the ends
// of its blocks; the working lengths hold their parses. The blocks are
// parsed on up to `threads` threads, each block on its own, so the parse
// is the same whatever their number. `band`: the range is a band of a long
// input (CheapestParser::OfferOnlyLongestInStretches).
std::vector<uint32_t> ParseBlocks(DeflateWork& work, const DeflateWork::MatchChoices& choices, uint32_t begin,
                                  uint32_t end, unsigned threads, bool band)
{
    using Start = SmallestParse::Start;
    using Pricing = SmallestParse::Pricing;
    SmallestParse::Kept kept(work.length());
    work.TryEvenedCodes(true);
    work.ResetWorkingLengths();
    std::fill(work.workingLengthsData(), work.workingLengthsData() + begin, uint16_t(0));
    std::vector<std::unique_ptr<ParseThread>> pool;
    for (unsigned w = 0; w < std::max(threads, 1u); ++w)
        pool.push_back(std::make_unique<ParseThread>(work, choices, kept));
    for (const auto& t : pool)
        t->parse.parser().OfferOnlyLongestInStretches(band);
    SmallestParse& parse = pool[0]->parse;
    parse.parser().UseThreads(threads);
    // One block over the whole range first, starting from the greedy
    // parse's statistics: the cut into blocks needs a parse near the final one.
    parse.Iterate(begin, end, DeflateParams::wholeRounds, 1, Start::FromParse, Pricing::ByShares);
    std::vector<uint32_t> firstEnds;
    {
        const BlockSplitter splitter(work, threads);
        firstEnds = splitter.Split(begin, end);
        work.Note(splitter.failure());
    }
    auto startOf = [&](const std::vector<uint32_t>& ends, size_t b) { return b == 0 ? begin : ends[b - 1]; };
    // Each block parsed again under its own statistics, then from its
    // literals, then under its codes, copying also from the distances its
    // parse uses most.
    auto refine = [](ParseThread& t, uint32_t from, uint32_t to) {
        FindRepeatDistances(t.view, from, to, DeflateParams::repeatDistances, t.repeats);
        t.parse.Iterate(from, to, DeflateParams::blockRounds, DeflateParams::patience, Start::FromParse,
                        Pricing::ByShares);
        t.parse.Iterate(from, to, DeflateParams::blockRounds, 1, Start::FromLiterals, Pricing::ByShares);
        return t.parse.Iterate(from, to, DeflateParams::blockRounds, 1, Start::FromParse, Pricing::ByCodes);
    };
    // The blocks side by side, the longest first; each block's parses use
    // the share of the threads that its length has of the range's, rounded
    // up: the longest block bounds the time, a little more than `threads`
    // running at once does not.
    auto eachBlock = [&](auto&& task) {
        std::vector<size_t> order(firstEnds.size());
        for (size_t b = 0; b < order.size(); ++b)
            order[b] = b;
        auto length = [&](size_t b) { return firstEnds[b] - startOf(firstEnds, b); };
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return length(a) > length(b); });
        ParallelFor(order.size(), threads, [&](size_t k, size_t w) {
            const size_t b = order[k];
            ParseThread& t = *pool[w];
            t.parse.parser().UseThreads(unsigned((uint64_t(threads) * length(b) + (end - begin) - 1) / (end - begin)));
            task(b, t);
        });
    };
    std::vector<uint64_t> blockBits(firstEnds.size());
    eachBlock([&](size_t b, ParseThread& t) { blockBits[b] = refine(t, startOf(firstEnds, b), firstEnds[b]); });
    // The parses of the blocks differ from the whole range's: a block may now cut better.
    std::vector<std::vector<uint32_t>> cuts(firstEnds.size());
    {
        const BlockSplitter again(work, ThreadShare(threads, firstEnds.size()));
        ParallelFor(firstEnds.size(), threads,
                    [&](size_t b, size_t) { cuts[b] = again.Split(startOf(firstEnds, b), firstEnds[b]); });
        work.Note(again.failure());
    }
    std::vector<uint8_t> cutTaken(firstEnds.size(), 0);
    eachBlock([&](size_t b, ParseThread& t) {
        if (cuts[b].size() < 2)
            return;
        const uint32_t from = startOf(firstEnds, b), to = firstEnds[b];
        const SmallestParse::Saved saved = t.parse.Save(from, to);
        uint64_t bits = 0;
        uint32_t at = from;
        for (const uint32_t cut : cuts[b]) {
            bits += refine(t, at, cut);
            at = cut;
        }
        if (bits < blockBits[b])
            cutTaken[b] = 1;
        else
            t.parse.Load(saved, from, to);
    });
    std::vector<uint32_t> ends;
    for (size_t b = 0; b < firstEnds.size(); ++b) {
        if (cutTaken[b])
            ends.insert(ends.end(), cuts[b].begin(), cuts[b].end());
        else
            ends.push_back(firstEnds[b]);
    }
    // The cuts were chosen by counts, the parses then made for each
    // block: neighbours that now cost less as one block become one.
    // Each block's own price first, side by side: pricing a block changes
    // only its own range, which the joins before it leave as it is.
    std::vector<uint64_t> ownBits(ends.size());
    ParallelFor(ends.size(), threads,
                [&](size_t b, size_t w) { ownBits[b] = pool[w]->parse.Price(startOf(ends, b), ends[b]); });
    std::vector<uint32_t> merged;
    uint64_t lastBits = 0;
    for (size_t b = 0; b < ends.size(); ++b) {
        const uint32_t end = ends[b];
        const uint64_t bits = ownBits[b];
        if (!merged.empty()) {
            const uint32_t lastBegin = merged.size() > 1 ? merged[merged.size() - 2] : begin;
            const SmallestParse::Saved saved = parse.Save(lastBegin, end);
            const uint64_t joined = parse.Price(lastBegin, end);
            if (joined <= lastBits + bits) {
                merged.back() = end;
                lastBits = joined;
                continue;
            }
            parse.Load(saved, lastBegin, end);
        }
        merged.push_back(end);
        lastBits = bits;
    }
    for (const auto& t : pool)
        work.Note(t->view.failure());
    return merged;
}

// Finds the matches of a work, and for every position the nearest match of
// each length.
Status FindMatchChoices(DeflateWork& work, DeflateWork::MatchChoices& choices)
{
    work.KeepMatchChoices(&choices);
    TRY(work.FindMatches());
    if (choices.offsets.size() != size_t(work.length()) + 1)  // inputs too short for any match
        choices.offsets.assign(size_t(work.length()) + 1, 0);
    return Status::Ok();
}

// The dynamic blocks of one band of a long input, as a stream of bits that
// goes on where the previous band's ends.
struct BandStream {
    ByteBuffer bytes;
    uint64_t bits = 0;
    uint32_t blocks = 0;
    Status status;
};

// Compresses [begin, length) of `data`, whose bytes before begin (up to a
// window) are there to be copied from.
Status CompressBand(const uint8_t* data, uint32_t length, uint32_t begin, bool final, unsigned threads,
                    BandStream* out)
{
    DeflateWork work(data, length);
    DeflateWork::MatchChoices choices;
    TRY(FindMatchChoices(work, choices));
    // Several bands are parsed side by side: each keeps only what the parse reads.
    work.ReleaseSortStorage();
    choices.entries.shrink_to_fit();
    const std::vector<uint32_t> ends = ParseBlocks(work, choices, begin, length, threads, true);
    TRY(work.failure());
    // No code is longer than 15 bits nor a header longer than 320 bytes.
    const uint64_t capacity = 2 * uint64_t(length - begin) + 320 * (ends.size() + 1);
    out->bytes = AllocateZeroed(size_t(capacity));
    if (!out->bytes)
        return Status::Failure("Could not allocate output buffer");
    BitWriter writer(out->bytes.get(), capacity);
    uint32_t from = begin;
    for (size_t b = 0; b < ends.size(); ++b) {
        work.EncodeDynamicRange(from, ends[b], final && b + 1 == ends.size(), &writer);
        from = ends[b];
    }
    TRY(work.failure());
    if (writer.overflowed())
        return Status::Failure("Could not allocate output buffer");
    out->bits = writer.bitsWritten();
    out->blocks = uint32_t(ends.size());
    return Status::Ok();
}

// A long input in bands of DeflateParams::smallestBand bytes, each parsed on
// its own (copying also from the window before it) and written as its own
// dynamic blocks: the working storage grows with the band, not the input,
// and the bands are parsed side by side.
Status CompressInBands(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result,
                       unsigned threads)
{
    const uint32_t band = DeflateParams::smallestBand;
    const size_t count = (size_t(length) + band - 1) / band;
    std::vector<BandStream> streams(count);
    const unsigned share = ThreadShare(threads, count);
    ParallelFor(count, threads, [&](size_t b, size_t) {
        const uint32_t begin = uint32_t(b * band), end = uint32_t(std::min<size_t>(length, begin + size_t(band)));
        const uint32_t from = begin - std::min(begin, kWindow);
        streams[b].status = CompressBand(data + from, end - from, begin - from, b + 1 == count, share, &streams[b]);
        if (!streams[b].status.ok())
            streams[b].bytes.reset();
    });
    uint64_t bits = 0, blocks = 0;
    for (const BandStream& s : streams) {
        TRY(s.status);
        bits += s.bits;
        blocks += s.blocks;
    }
    if (bits > uint64_t(UINT32_MAX))
        return Status::Failure("Could not allocate output buffer");
    const uint64_t bytes = (bits + 7) / 8;
    ByteBuffer joined = AllocateZeroed(size_t(bytes) + 1);
    if (!joined)
        return Status::Failure("Could not allocate output buffer");
    BitWriter writer(joined.get(), bytes + 1);
    for (const BandStream& s : streams) {
        const uint8_t* p = s.bytes.get();
        for (uint64_t i = 0; i < s.bits / 8; ++i)
            writer.Put(p[i], 8);
        if (s.bits % 8)
            writer.Put(p[s.bits / 8], uint32_t(s.bits % 8));
    }
    if (output)
        *output = std::move(joined);
    if (result) {
        result->byteCount = uint32_t(bytes);
        result->bitCount = uint32_t(bits);
        result->blockType = 2;
        result->passes = uint8_t(std::min<uint64_t>(blocks, DeflateParams::maxPasses));
    }
    return Status::Ok();
}

}  // namespace

namespace {

// The smallest mode on a work whose matches are found, `best` being its
// standard stream: the smaller of that and the smallest parse.
Status SmallestFromMatches(DeflateWork& work, const DeflateWork::MatchChoices& choices, ByteBuffer best,
                           DeflateResult bestResult, ByteBuffer* output, DeflateResult* result, unsigned threads)
{
    const uint32_t length = work.length();
    if (length > 0) {
        const std::vector<uint32_t> ends = ParseBlocks(work, choices, 0, length, threads, false);
        const uint64_t capacity = bestResult.byteCount;
        ByteBuffer buffer = AllocateZeroed(size_t(capacity));
        if (!buffer)
            return Status::Failure("Could not allocate output buffer");
        BitWriter writer(buffer.get(), capacity);
        uint32_t begin = 0;
        for (size_t b = 0; b < ends.size(); ++b) {
            work.EncodeDynamicRange(begin, ends[b], b + 1 == ends.size(), &writer);
            begin = ends[b];
        }
        const uint64_t bytes = (writer.bitsWritten() + 7) / 8;
        if (!writer.overflowed() && bytes < bestResult.byteCount) {
            bestResult.byteCount = uint32_t(bytes);
            bestResult.bitCount = uint32_t(writer.bitsWritten());
            bestResult.blockType = 2;
            bestResult.passes = uint8_t(std::min<size_t>(ends.size(), DeflateParams::maxPasses));
            best = std::move(buffer);
        }
    }
    TRY(work.failure());
    if (output)
        *output = std::move(best);
    if (result)
        *result = bestResult;
    return Status::Ok();
}

}  // namespace

// What the standard compressor leaves for the smallest mode.
struct SmallestPrepared {
    SmallestPrepared(const uint8_t* data, uint32_t length) : work(data, length) {}
    DeflateWork work;
    DeflateWork::MatchChoices choices;
    ByteBuffer standard;
    DeflateResult standardResult;
};

void SmallestPreparedDeleter::operator()(SmallestPrepared* prepared) const { delete prepared; }

Status DeflateCompressKeepingMatches(const uint8_t* data, uint32_t length, DeflateResult* result, SmallestStart* start)
{
    GetDeflateTables();
    start->reset();
    if (length == 0 || length > DeflateParams::smallestBand) {
        ByteBuffer stream;
        return DeflateCompress(data, length, &stream, result);
    }
    SmallestStart prepared(new SmallestPrepared(data, length));
    TRY(FindMatchChoices(prepared->work, prepared->choices));
    // Only the parses read the matches from now on.
    prepared->work.ReleaseSortStorage();
    TRY(DeflateEncode(prepared->work, &prepared->standard, &prepared->standardResult));
    if (result)
        *result = prepared->standardResult;
    *start = std::move(prepared);
    return Status::Ok();
}

Status DeflateCompressSmallest(SmallestStart start, ByteBuffer* output, DeflateResult* result, unsigned threads)
{
    SmallestPrepared& p = *start;
    return SmallestFromMatches(p.work, p.choices, std::move(p.standard), p.standardResult, output, result, threads);
}

Status DeflateCompressSmallest(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result,
                               unsigned threads)
{
    GetDeflateTables();
    if (length > DeflateParams::smallestBand)
        return CompressInBands(data, length, output, result, threads);
    DeflateWork work(data, length);
    DeflateWork::MatchChoices choices;
    TRY(FindMatchChoices(work, choices));
    ByteBuffer best;
    DeflateResult bestResult;
    TRY(DeflateEncode(work, &best, &bestResult));
    return SmallestFromMatches(work, choices, std::move(best), bestResult, output, result, threads);
}
