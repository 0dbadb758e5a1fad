#include "png/Huffman.h"

#include <algorithm>
#include <vector>


namespace {

// The length limiter's internal check.
const char* const kLimitFailure = "numavail is not zero!?!?!?";

// The low `bits` bits of n in reverse order, for the codes that are sent
// least significant bit first. (Computed per code: a table of every 15-bit
// reversal cost more to build than a process writes codes.)
uint16_t ReverseBits(uint32_t n, uint32_t bits)
{
    uint32_t r = 0;
    for (uint32_t b = 0; b < bits; ++b, n >>= 1)
        r = (r << 1) | (n & 1);
    return uint16_t(r);
}

// A subtree of the merge list, known by its first symbol.
struct Subtree {
    uint64_t weight;
    uint16_t first;
};

// Moves the lengths into a code of at most `limit` bits. `order` is the final
// list of the merge (heaviest first), `count` the number of symbols per depth.
Status LimitLengths(SymbolCode* codes, const std::vector<uint16_t>& order, std::vector<uint32_t>& count,
                    uint32_t limit)
{
    const uint32_t used = uint32_t(order.size());
    for (;;) {
        // Split the deepest leaf above the limit's level into two one level down.
        uint32_t level = limit - 1;
        while (level > 0 && count[level] == 0)
            --level;
        if (level == 0)
            return Status::Failure(kLimitFailure);
        --count[level];
        count[level + 1] += 2;

        // Refill from the top until the remaining symbols fit.
        uint32_t top = 1;
        while (count[top] == 0)
            ++top;
        uint64_t freePlaces = uint64_t(1) << top;
        uint32_t placed = 0;
        uint32_t last = 0;
        for (uint32_t l = top; l < count.size(); ++l) {
            const uint32_t remaining = used - placed;
            if (remaining <= freePlaces) {
                count[l] = remaining;
                std::fill(count.begin() + l + 1, count.end(), 0);
                freePlaces -= remaining;
                last = l;
                break;
            }
            placed += count[l];
            freePlaces = (freePlaces - count[l]) * 2;
        }
        if (last > limit)
            continue;
        if (last == 0 || freePlaces != 0)
            return Status::Failure(kLimitFailure);
        uint32_t next = 0;
        for (uint32_t l = 1; l <= limit; ++l)
            for (uint32_t k = 0; k < count[l]; ++k)
                codes[order[next++]].length = uint8_t(l);
        return Status::Ok();
    }
}

}  // namespace

Status BuildCodeLengths(SymbolCode* codes, uint32_t count, uint32_t limit)
{
    std::vector<Subtree> list;
    for (uint32_t s = 0; s < count; ++s) {
        codes[s].length = 0;
        codes[s].link = kNoSymbol;
        codes[s].symbol = uint16_t(s);
        if (codes[s].weight)
            list.push_back({codes[s].weight, uint16_t(s)});
    }
    if (list.empty())
        return Status::Ok();
    if (list.size() == 1) {
        codes[list[0].first].length = 1;
        return Status::Ok();
    }
    std::stable_sort(list.begin(), list.end(), [](const Subtree& a, const Subtree& b) { return a.weight > b.weight; });

    std::vector<uint32_t> depth(count, 0);
    std::vector<uint16_t> tail(count);
    for (const Subtree& t : list)
        tail[t.first] = t.first;
    std::vector<uint16_t> absorbed;  // the b of every merge, in merge order
    absorbed.reserve(list.size());

    while (list.size() > 1) {
        const Subtree b = list.back();
        list.pop_back();
        Subtree a = list.back();
        list.pop_back();
        a.weight += b.weight;
        codes[tail[a.first]].link = b.first;
        tail[a.first] = tail[b.first];
        for (uint16_t s = a.first; s != kNoSymbol; s = codes[s].link)
            ++depth[s];
        absorbed.push_back(b.first);

        // Pass over lighter entries, and equally heavy ones whose first symbol is shallower.
        size_t at = list.size();
        while (at > 0) {
            const Subtree& e = list[at - 1];
            if (e.weight < a.weight || (e.weight == a.weight && depth[e.first] < depth[a.first]))
                --at;
            else
                break;
        }
        list.insert(list.begin() + at, a);
    }

    uint32_t deepest = 0;
    for (uint32_t s = 0; s < count; ++s)
        if (codes[s].weight) {
            codes[s].length = uint8_t(std::min(depth[s], 255u));
            deepest = std::max(deepest, depth[s]);
        }
    if (deepest <= limit)
        return Status::Ok();

    // The final list: the remaining entry's first symbol, then the absorbed
    // symbols from the last merge back to the first. That first symbol is the
    // head of the lightest pair's lineage, so the list is ordered by depth in
    // the unlimited tree before the lengths go out: the shortest codes must go
    // to the shallowest (heaviest) symbols. Within one depth the weights
    // differ too, and the limit may split a depth over two lengths: the
    // heavier symbols go first there.
    std::vector<uint16_t> order;
    order.reserve(absorbed.size() + 1);
    order.push_back(list[0].first);
    for (auto it = absorbed.rbegin(); it != absorbed.rend(); ++it)
        order.push_back(*it);
    std::stable_sort(order.begin(), order.end(), [&](uint16_t x, uint16_t y) {
        return depth[x] != depth[y] ? depth[x] < depth[y] : codes[x].weight > codes[y].weight;
    });
    std::vector<uint32_t> perDepth(std::max(deepest, limit) + 2, 0);
    for (uint32_t s = 0; s < count; ++s)
        if (codes[s].weight)
            ++perDepth[depth[s]];
    return LimitLengths(codes, order, perDepth, limit);
}

uint32_t BuildCanonicalCodes(SymbolCode* codes, uint32_t count)
{
    uint32_t perLength[16] = {};
    uint32_t used = 0;
    for (uint32_t s = 0; s < count; ++s) {
        if (codes[s].length) {
            ++perLength[codes[s].length];
            used = s + 1;
        }
    }
    perLength[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (uint32_t bits = 1; bits < 16; ++bits) {
        code = (code + perLength[bits - 1]) << 1;
        next[bits] = code;
    }
    for (uint32_t s = 0; s < count; ++s) {
        const uint32_t len = codes[s].length;
        if (len == 0) {
            codes[s].code = 0;
            continue;
        }
        codes[s].code = ReverseBits(next[len]++, len);
    }
    return std::max(used, 1u);
}

namespace {

// The first coding of a run-length sequence, before any improvement.
void InitialCodeLengths(const uint8_t* lengths, uint32_t count, CodeLengthSequence& out)
{
    out.count = 0;
    uint32_t i = 0;
    while (i < count) {
        const uint8_t v = lengths[i];
        uint32_t r = 1;
        while (i + r < count && lengths[i + r] == v)
            ++r;
        i += r;
        if (v == 0) {
            while (r >= 11) {
                const uint32_t n = std::min(r, 138u);
                out.push(18, uint8_t(n - 11));
                r -= n;
            }
            if (r >= 3) {
                out.push(17, uint8_t(r - 3));
                r = 0;
            }
        } else if (r >= 4) {
            out.push(v);
            --r;
            while (r >= 3) {
                const uint32_t n = std::min(r, 6u);
                out.push(16, uint8_t(n - 3));
                r -= n;
            }
        }
        for (; r > 0; --r)
            out.push(v);
    }
}

Status BuildCodeLengthCode(const CodeLengthSequence& seq, CodeLengthCoding& out)
{
    for (SymbolCode& c : out.code)
        c.weight = 0;
    for (uint32_t k = 0; k < seq.count; ++k)
        ++out.code[seq.entries[k].symbol].weight;
    TRY(BuildCodeLengths(out.code, 19, 7));
    BuildCanonicalCodes(out.code, 19);
    out.hclen = 19;
    while (out.hclen > 4 && out.code[kCodeLengthOrder[out.hclen - 1]].length == 0)
        --out.hclen;
    return Status::Ok();
}

}  // namespace

Status EncodeCodeLengths(const uint8_t* lengths, uint32_t count, CodeLengthCoding* out)
{
    enum class State { Normal, Restore, Final };
    CodeLengthSequence current;
    InitialCodeLengths(lengths, count, current);
    CodeLengthSequence best = current;
    CodeLengthSequence next;
    uint64_t lowest = UINT64_MAX;
    State state = State::Normal;

    for (;;) {
        if (state == State::Restore) {
            current = best;
            state = State::Final;
        } else {
            state = State::Normal;
        }
        TRY(BuildCodeLengthCode(current, *out));
        uint32_t clen[19];
        for (uint32_t s = 0; s < 19; ++s)
            clen[s] = out->code[s].length;

        uint64_t cost = 3 * uint64_t(out->hclen);
        bool changed = false;
        int prevLen = -1;
        uint32_t prevCost = 0;
        next.count = 0;
        auto plain = [&](uint8_t value, uint32_t times) {
            for (uint32_t t = 0; t < times; ++t)
                next.push(value);
            cost += uint64_t(times) * clen[value];
        };
        for (uint32_t k = 0; k < current.count; ++k) {
            const CodeLengthEntry e = current.entries[k];
            uint32_t repeat = 0;
            bool asRepeat16 = false;
            if (e.symbol < 16) {
                plain(e.symbol, 1);
                prevLen = e.symbol;
                prevCost = clen[e.symbol];
                continue;
            }
            if (e.symbol == 18) {
                repeat = e.extra + 11u;
                if (clen[0] > 0 && repeat * clen[0] < clen[18] + 7) {
                    plain(0, repeat);
                    prevLen = 0;
                    prevCost = clen[0];
                    changed = true;
                } else {
                    next.push(18, e.extra);
                    cost += clen[18] + 7;
                }
                continue;
            }
            if (e.symbol == 17) {
                repeat = e.extra + 3u;
                if (prevLen == 0 && repeat <= 6 && clen[16] > 0 && clen[16] <= clen[17]) {
                    // Zeros behind a plain zero are as well sent as repeats of it.
                    asRepeat16 = true;
                    changed = true;
                } else if (clen[0] > 0 && repeat * clen[0] < clen[17] + 3) {
                    plain(0, repeat);
                    prevLen = 0;
                    prevCost = clen[0];
                    changed = true;
                    continue;
                } else {
                    next.push(17, e.extra);
                    cost += clen[17] + 3;
                    continue;
                }
            } else {
                repeat = e.extra + 3u;
                asRepeat16 = true;
            }
            if (asRepeat16) {
                if (prevCost > 0 && repeat * prevCost < clen[16] + 2) {
                    plain(uint8_t(prevLen), repeat);
                    changed = true;
                } else {
                    next.push(16, uint8_t(repeat - 3));
                    cost += clen[16] + 2;
                }
            }
        }
        if (state != State::Normal)
            changed = false;
        if (cost < lowest) {
            lowest = cost;
            best = current;
        }
        if (changed) {
            std::swap(current, next);
            continue;
        }
        if (state == State::Normal) {
            state = State::Restore;
            continue;
        }
        break;
    }
    out->sequence = current;
    return Status::Ok();
}

Status BuildDynamicCodes(const uint32_t* litLenWeights, const uint32_t* distWeights, DynamicCodes* out)
{
    for (uint32_t s = 0; s < 286; ++s)
        out->litLen[s].weight = litLenWeights[s];
    TRY(BuildCodeLengths(out->litLen, 286, 15));
    out->hlit = std::max(BuildCanonicalCodes(out->litLen, 286), 257u);
    for (uint32_t s = 0; s < 30; ++s)
        out->dist[s].weight = distWeights[s];
    TRY(BuildCodeLengths(out->dist, 30, 15));
    out->hdist = BuildCanonicalCodes(out->dist, 30);

    uint8_t lengths[kMaxCodeLengths];
    for (uint32_t s = 0; s < out->hlit; ++s)
        lengths[s] = out->litLen[s].length;
    for (uint32_t s = 0; s < out->hdist; ++s)
        lengths[out->hlit + s] = out->dist[s].length;
    return EncodeCodeLengths(lengths, out->hlit + out->hdist, &out->header);
}
