// The smallest mode: cheapest-path parses under costs from the previous
// parse, iterated, over blocks cut where the statistics change.
#include <algorithm>
#include <cmath>
#include <memory>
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

private:
    bool onlyLongestInStretches_ = false;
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
    // Whether the previous position offered a match of the longest length.
    bool longestBefore = false;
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
        const bool longest = onlyLongestInStretches_ && count > 0 && offers[count - 1].length == kMaxMatch;
        const bool onlyLongest = longest && longestBefore;
        longestBefore = longest;
        if (onlyLongest) {
            // The first offer of the longest length holds the cheapest of them.
            uint32_t k = count - 1;
            while (k > 0 && offers[k - 1].length == kMaxMatch)
                --k;
            RelaxLengths(cost + i, step + i, costs.length, here + offers[k].cost, kMaxMatch, kMaxMatch, offers[k].tag);
            continue;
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
    // The parse of the work is read from its working lengths.
    explicit BlockSplitter(const DeflateWork& work);
    // Block ends (input positions, increasing, the last one the input's
    // length) for the symbols of [begin, end), which lie on symbol starts.
    std::vector<uint32_t> Split(uint32_t begin, uint32_t end) const;

private:
    static constexpr uint32_t kMinSymbols = DeflateParams::splitMinSymbols;
    static constexpr uint32_t kProbes = DeflateParams::splitProbes;
    static constexpr uint64_t kCutSlack = DeflateParams::splitCutSlack;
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

    const DeflateWork& work_;         // where a failure of the code construction is noted
    std::vector<uint32_t> starts_;    // input position of each symbol
    std::vector<uint16_t> litLen_;    // its literal/length symbol
    std::vector<uint8_t> distance_;   // its distance symbol, 30 for a literal
    mutable DynamicCodes codes_;
};

BlockSplitter::BlockSplitter(const DeflateWork& work) : work_(work)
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
    work_.Note(BuildDynamicCodes(c.litLen, c.dist, &codes_));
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
    // One block over the whole range first, starting from the greedy
    // parse's statistics: the cut into blocks needs a parse near the final one.
    parse.Iterate(begin, end, DeflateParams::wholeRounds, 1, Start::FromParse, Pricing::ByShares);
    const std::vector<uint32_t> firstEnds = BlockSplitter(work).Split(begin, end);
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
    std::vector<uint64_t> blockBits(firstEnds.size());
    ParallelFor(firstEnds.size(), threads, [&](size_t b, size_t w) {
        blockBits[b] = refine(*pool[w], startOf(firstEnds, b), firstEnds[b]);
    });
    // The parses of the blocks differ from the whole range's: a block may now cut better.
    std::vector<std::vector<uint32_t>> cuts(firstEnds.size());
    {
        const BlockSplitter again(work);
        for (size_t b = 0; b < firstEnds.size(); ++b)
            cuts[b] = again.Split(startOf(firstEnds, b), firstEnds[b]);
    }
    std::vector<uint8_t> cutTaken(firstEnds.size(), 0);
    ParallelFor(firstEnds.size(), threads, [&](size_t b, size_t w) {
        if (cuts[b].size() < 2)
            return;
        ParseThread& t = *pool[w];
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
    std::vector<uint32_t> merged;
    uint64_t lastBits = 0;
    for (size_t b = 0; b < ends.size(); ++b) {
        const uint32_t end = ends[b];
        const uint64_t bits = parse.Price(startOf(ends, b), end);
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
