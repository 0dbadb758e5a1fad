// Huffman code construction: lengths, limits, canonical codes and the coded
// header of a dynamic block.
#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <random>
#include <vector>

#include "png/Huffman.h"

namespace {

// Runs BuildCodeLengths on bare weights and returns only the lengths, so tests can compare plain
// vectors. The status check is an EXPECT, which records a failure but still returns whatever
// lengths were written.
std::vector<uint32_t> Lengths(const std::vector<uint32_t>& weights, uint32_t limit)
{
    std::vector<SymbolCode> codes(weights.size());
    for (size_t i = 0; i < weights.size(); ++i)
        codes[i].weight = weights[i];
    EXPECT_TRUE(BuildCodeLengths(codes.data(), uint32_t(codes.size()), limit).ok());
    std::vector<uint32_t> out;
    for (const auto& c : codes)
        out.push_back(c.length);
    return out;
}

// Kraft sum of the used lengths, in units of 2^-limit.
uint64_t Kraft(const std::vector<uint32_t>& lengths, uint32_t limit)
{
    // A code of length l takes 2^(limit - l) units, and a complete code fills exactly 2^limit.
    // Lengths {1, 2, 2} at limit 15 give 16384 + 8192 + 8192 = 32768. Zero marks an unused symbol
    // and adds nothing. No length may exceed the limit, or the unsigned subtraction wraps into an
    // invalid shift.
    uint64_t sum = 0;
    for (uint32_t l : lengths)
        if (l)
            sum += uint64_t(1) << (limit - l);
    return sum;
}

// Cost and depth of an optimal (unlimited) Huffman code, by the textbook construction.
struct Optimal {
    // Total coded size in bits: the sum of weight times code length.
    uint64_t cost = 0;
    uint32_t depth = 0;
};
Optimal OptimalCode(const std::vector<uint32_t>& weights)
{
    using Node = std::pair<uint64_t, uint32_t>;  // weight, depth of the subtree
    // std::greater turns the queue into a min-heap. Pairs compare by weight and then depth, so
    // among equal weights the shallower subtree is merged first, which keeps the tree from growing
    // deeper than it must.
    std::priority_queue<Node, std::vector<Node>, std::greater<>> q;
    for (uint32_t w : weights)
        if (w)
            q.push({w, 0});
    Optimal o;
    // A lone symbol never enters the merge loop, which would leave cost and depth at 0. It still
    // needs a one-bit code, so its cost equals its weight.
    if (q.size() == 1)
        return {q.top().first, 1};
    while (q.size() > 1) {
        const Node a = q.top();
        q.pop();
        const Node b = q.top();
        q.pop();
        // Each merge puts one more bit on every symbol below it, so the merged weights add up to
        // the total cost. For {10, 1, 1} the merges are 2 and 12, giving 14 = 10*1 + 1*2 + 1*2.
        o.cost += a.first + b.first;
        q.push({a.first + b.first, std::max(a.second, b.second) + 1});
    }
    // The root is the one node left. At least one weight must be nonzero, since top() on an empty
    // queue is undefined.
    o.depth = q.top().second;
    return o;
}

struct LengthCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of characters
    // googletest accepts.
    const char* name;
    std::vector<uint32_t> weights;
    std::vector<uint32_t> lengths;
    // Placed last so that a case can omit it and get 15.
    uint32_t limit = 15;
};

class HuffmanLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(HuffmanLengths, Expected) { EXPECT_EQ(Lengths(GetParam().weights, GetParam().limit), GetParam().lengths); }

// The first two cases fix the degenerate results: no used symbol gives all zeros, and a single
// used symbol gets length 1 although that leaves half the code space empty.
INSTANTIATE_TEST_SUITE_P(Cases, HuffmanLengths,
                         ::testing::Values(LengthCase{"NoneUsed", {0, 0, 0}, {0, 0, 0}},
                                           LengthCase{"OneUsed", {0, 9, 0}, {0, 1, 0}},
                                           LengthCase{"FourEqual", {1, 1, 1, 1}, {2, 2, 2, 2}},
                                           LengthCase{"OneHeavy", {10, 1, 1}, {1, 2, 2}},
                                           LengthCase{"Unused", {0, 5, 0, 5}, {0, 1, 0, 1}},
                                           LengthCase{"Skewed", {8, 4, 2, 1, 1}, {1, 2, 3, 4, 4}},
                                           // Unlimited, 12, 10 and 11 all have depth 2; the limit keeps
                                           // two length-2 codes, which go to the heavier two.
                                           LengthCase{"LimitKeepsTheHeavierOfOneDepth", {12, 10, 11, 2, 1, 2}, {2, 3, 2, 3, 3, 3}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HuffmanLengths, RandomWeightsGiveOptimalCompleteCodes)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        const uint32_t n = 2 + rng() % 285;
        std::vector<uint32_t> w(n);
        // About a third of the symbols are unused. The nested modulus keeps the others within 1 to
        // 5000 and favours small weights.
        for (auto& x : w)
            x = (rng() % 3 == 0) ? 0 : 1 + rng() % (1 + rng() % 5000);
        // Guarantees a used symbol, which OptimalCode needs. Both writes can hit the same index,
        // so a round may still have only one used symbol.
        w[rng() % n] = 1;
        w[rng() % n] = 2;
        const auto len = Lengths(w, 15);
        uint64_t cost = 0;
        uint32_t used = 0;
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(len[i] == 0, w[i] == 0);
            cost += uint64_t(w[i]) * len[i];
            used += w[i] != 0;
        }
        // One used symbol gets a single one-bit code, which fills only half the space, so
        // completeness is checked from two symbols up.
        if (used >= 2) {
            EXPECT_EQ(Kraft(len, 15), 1u << 15) << round;
        }
        const Optimal best = OptimalCode(w);
        // With an optimal depth of at most 13 the limit of 15 need not cost anything, so the cost
        // must match exactly. For deeper trees 2% extra is accepted: a best cost of 10000 allows
        // up to 10200.
        if (best.depth <= 13)
            EXPECT_EQ(cost, best.cost) << round;
        else
            EXPECT_LE(cost, best.cost + best.cost / 50) << round << ": limited code far from optimal";
    }
}

// True when no symbol has a longer code than a lighter one.
bool HeavierNeverLonger(const std::vector<uint32_t>& weights, const std::vector<uint32_t>& lengths)
{
    std::vector<size_t> used;
    for (size_t i = 0; i < weights.size(); ++i)
        if (weights[i])
            used.push_back(i);
    // Equal weights may have different lengths, so ties are ordered by length to keep them from
    // counting as violations. Weights 5, 5, 3 with lengths 3, 2, 3 sort to lengths 2, 3, 3 and
    // pass.
    std::sort(used.begin(), used.end(), [&](size_t a, size_t b) {
        return weights[a] != weights[b] ? weights[a] > weights[b] : lengths[a] < lengths[b];
    });
    // After the sort, lengths must never decrease, so comparing neighbours covers every pair.
    for (size_t k = 1; k < used.size(); ++k)
        if (lengths[used[k]] < lengths[used[k - 1]])
            return false;
    return true;
}

TEST(HuffmanLengths, LimitedCodesStayCompleteAndHeavierSymbolsNeverGetLongerCodes)
{
    // Widely spread weights make trees deeper than the limit: the literal/length
    // alphabet past 15 bits, the code-length alphabet past 7.
    std::mt19937 rng(29);
    for (int round = 0; round < 400; ++round) {
        const bool codeLengths = round % 2 == 1;
        const uint32_t n = codeLengths ? 19 : 200 + rng() % 87, limit = codeLengths ? 7 : 15;
        std::vector<uint32_t> w(n);
        // A fifth of the weights are zero. Of the rest, a third lie in 1 to 4 and the others near
        // a power of two up to 2^17.
        for (auto& x : w)
            x = rng() % 5 == 0 ? 0 : 1 + (rng() % 3 == 0 ? rng() % 4 : (1u << (rng() % 18)) + rng() % 100);
        // Two used symbols are the fewest that can form a complete code, so the Kraft check below
        // needs no exception.
        w[0] = w[1] = 1;
        const auto len = Lengths(w, limit);
        EXPECT_EQ(Kraft(len, limit), uint64_t(1) << limit) << round;
        EXPECT_TRUE(HeavierNeverLonger(w, len)) << round;
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(len[i] == 0, w[i] == 0);
    }
}

struct LimitCase {
    uint32_t symbols;
    uint32_t limit;
};

class HuffmanLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(HuffmanLimit, FibonacciWeightsAreLimitedToACompleteCode)
{
    // Fibonacci weights make the deepest possible tree: one symbol per level.
    const auto [symbols, limit] = GetParam();
    std::vector<uint32_t> w(symbols, 0);
    uint32_t a = 1, b = 1;
    // The thirtieth value is 832040. Continuing through all 286 symbols would overflow 32 bits.
    for (uint32_t i = 0; i < symbols && i < 30; ++i) {
        w[i] = a;
        const uint32_t c = a + b;
        a = b;
        b = c;
    }
    // The remaining symbols get weights from 1 to 7, never zero, so every symbol must receive a
    // code.
    for (uint32_t i = 30; i < symbols; ++i)
        w[i] = 1 + i % 7;
    const auto len = Lengths(w, limit);
    uint32_t deepest = 0;
    for (uint32_t i = 0; i < symbols; ++i) {
        EXPECT_GT(len[i], 0u);
        deepest = std::max(deepest, len[i]);
    }
    EXPECT_LE(deepest, limit);
    EXPECT_EQ(Kraft(len, limit), uint64_t(1) << limit);
    // A heavier symbol never gets a longer code.
    for (uint32_t i = 0; i < symbols; ++i)
        for (uint32_t j = 0; j < symbols; ++j)
            if (w[i] > w[j]) {
                EXPECT_LE(len[i], len[j]) << i << " " << j;
            }
}

// Thirty Fibonacci weights alone would reach depth 29, far past either limit. The {128, 7} case
// leaves no slack: 128 symbols fill 2^7 codes exactly, so every length has to be 7.
INSTANTIATE_TEST_SUITE_P(Alphabets, HuffmanLimit,
                         ::testing::Values(LimitCase{19, 7}, LimitCase{30, 15}, LimitCase{40, 15},
                                           LimitCase{286, 15}, LimitCase{128, 7}));

TEST(HuffmanCanonical, RfcExample)
{
    // RFC 1951, 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) give 010, 011, 100,
    // 101, 110, 00, 1110, 1111; stored bit-reversed.
    const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
    const uint16_t codes[8] = {0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111};
    // Two entries more than there are lengths, left as constructed: the expected return value is
    // 8, not the array size of 10.
    SymbolCode c[10];
    for (int i = 0; i < 8; ++i)
        c[i].length = lengths[i];
    EXPECT_EQ(BuildCanonicalCodes(c, 10), 8u);
    for (int i = 0; i < 8; ++i) {
        uint16_t reversed = 0;
        // DEFLATE packs bits from the low end but sends Huffman codes from their top bit, so bit b
        // moves to position length - 1 - b. The code 011 becomes 110, and 1110 becomes 0111.
        for (int b = 0; b < lengths[i]; ++b)
            if (codes[i] & (1 << b))
                reversed |= uint16_t(1 << (lengths[i] - 1 - b));
        EXPECT_EQ(c[i].code, reversed) << i;
    }
    // With no coded symbol the result is 1, not 0.
    SymbolCode none[4];
    EXPECT_EQ(BuildCanonicalCodes(none, 4), 1u);
}

// Expands a code-length sequence back into the lengths it stands for.
std::vector<uint8_t> Expand(const CodeLengthSequence& seq)
{
    std::vector<uint8_t> out;
    for (uint32_t k = 0; k < seq.count; ++k) {
        const auto e = seq.entries[k];
        // Symbols 0 to 15 are literal code lengths.
        if (e.symbol < 16)
            out.push_back(e.symbol);
        else if (e.symbol == 16) {
            // Symbol 16 repeats the previous length, so it cannot come first. The EXPECT does not
            // stop the function, hence the fallback to 0 below instead of calling back() on an
            // empty vector.
            EXPECT_FALSE(out.empty());
            // Two extra bits: repeat counts 3 to 6.
            EXPECT_LE(e.extra, 3);
            const uint8_t last = out.empty() ? 0 : out.back();
            out.insert(out.end(), e.extra + 3u, last);
        } else if (e.symbol == 17) {
            // Three extra bits: 3 to 10 zeros.
            EXPECT_LE(e.extra, 7);
            out.insert(out.end(), e.extra + 3u, 0);
        } else {
            // Seven extra bits: 11 to 138 zeros.
            EXPECT_LE(e.extra, 127);
            out.insert(out.end(), e.extra + 11u, 0);
        }
    }
    return out;
}

// Shared check for every coded header: the sequence must decode to the given lengths, and each
// symbol it uses must have a code of at most 7 bits, the most a three-bit length field can hold.
void CheckCoding(const std::vector<uint8_t>& lengths, const CodeLengthCoding& c)
{
    EXPECT_EQ(Expand(c.sequence), lengths);
    EXPECT_GE(c.hclen, 4u);
    EXPECT_LE(c.hclen, 19u);
    std::vector<uint32_t> used(19, 0), len(19, 0);
    for (uint32_t k = 0; k < c.sequence.count; ++k)
        ++used[c.sequence.entries[k].symbol];
    for (uint32_t s = 0; s < 19; ++s) {
        len[s] = c.code[s].length;
        EXPECT_LE(len[s], 7u);
        if (used[s]) {
            EXPECT_GT(len[s], 0u) << "symbol " << s << " has no code";
        }
    }
    // Only the first hclen lengths are sent, in kCodeLengthOrder, and a decoder takes the others
    // as zero. A nonzero length past that point would be lost.
    for (uint32_t i = c.hclen; i < 19; ++i)
        EXPECT_EQ(c.code[kCodeLengthOrder[i]].length, 0) << "a used length lies beyond HCLEN";
}

TEST(HuffmanCodeLengths, SequencesExpandToTheirLengths)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        // 258 to 316 lengths, from the smallest header (257 + 1) to the largest (286 + 30).
        const uint32_t n = 258 + rng() % 59;
        std::vector<uint8_t> lengths(n);
        uint32_t i = 0;
        while (i < n) {
            // Most runs have 1 to 8 entries, but a quarter can reach 150, longer than the 138
            // zeros one symbol 18 covers, so splitting is exercised too.
            const uint32_t run = 1 + rng() % (rng() % 4 == 0 ? 150 : 8);
            const uint8_t v = uint8_t(rng() % 3 == 0 ? 0 : 1 + rng() % 15);
            for (uint32_t k = 0; k < run && i < n; ++k)
                lengths[i++] = v;
        }
        CodeLengthCoding c;
        EXPECT_TRUE(EncodeCodeLengths(lengths.data(), n, &c).ok());
        CheckCoding(lengths, c);
    }
}

TEST(HuffmanCodeLengths, FiveEqualLengthsAreOneLengthAndARepeat)
{
    // Two runs of five 8s among single other lengths: the 16 stays because a
    // repeat costs less than four more 8s.
    std::vector<uint8_t> lengths;
    for (int k = 0; k < 40; ++k) {
        lengths.insert(lengths.end(), 5, 8);
        lengths.push_back(uint8_t(1 + k % 7));
    }
    // The groups fill 240 entries; twenty 9s bring the total to 260.
    lengths.resize(260, 9);
    CodeLengthCoding c;
    EXPECT_TRUE(EncodeCodeLengths(lengths.data(), uint32_t(lengths.size()), &c).ok());
    CheckCoding(lengths, c);
    // ASSERT ends the test here, before entries that may not exist are read.
    ASSERT_GE(c.sequence.count, 2u);
    EXPECT_EQ(c.sequence.entries[0].symbol, 8);
    EXPECT_EQ(c.sequence.entries[1].symbol, 16);
    EXPECT_EQ(c.sequence.entries[1].extra, 1);  // repeat count 4
}

TEST(HuffmanCodeLengths, CheapZerosReplaceARepeatOfEleven)
{
    // Zeros are by far the most frequent plain length: eleven of them at one
    // bit each cost less than an 18 with its seven extra bits.
    std::vector<uint8_t> lengths;
    for (int k = 0; k < 120; ++k) {
        lengths.push_back(0);
        lengths.push_back(uint8_t(1 + k % 9));
    }
    // The last length pushed is nonzero, so this run is exactly eleven zeros, the shortest an 18
    // can express.
    lengths.insert(lengths.end(), 11, 0);
    lengths.resize(280, 5);
    CodeLengthCoding c;
    EXPECT_TRUE(EncodeCodeLengths(lengths.data(), uint32_t(lengths.size()), &c).ok());
    CheckCoding(lengths, c);
    for (uint32_t k = 0; k < c.sequence.count; ++k)
        EXPECT_NE(c.sequence.entries[k].symbol, 18);
}

TEST(HuffmanCodeLengths, HclenIsAtLeastFour)
{
    // All zeros: only symbol 18 is used, the third in the sending order.
    std::vector<uint8_t> lengths(258, 0);
    CodeLengthCoding c;
    EXPECT_TRUE(EncodeCodeLengths(lengths.data(), uint32_t(lengths.size()), &c).ok());
    CheckCoding(lengths, c);
    // Three lengths would be enough to reach symbol 18, but the header field stores the count
    // minus 4, so four is the minimum.
    EXPECT_EQ(c.hclen, 4u);
}

TEST(HuffmanDynamic, NoMatchGivesOneZeroDistanceLength)
{
    uint32_t lit[286] = {}, dist[30] = {};
    lit['a'] = 5;
    lit['b'] = 3;
    lit[256] = 1;
    DynamicCodes d;
    EXPECT_TRUE(BuildDynamicCodes(lit, dist, &d).ok());
    EXPECT_EQ(d.hlit, 257u);
    // The format has no way to send zero distance lengths, so a block without matches still sends
    // one, with value 0.
    EXPECT_EQ(d.hdist, 1u);
    EXPECT_EQ(d.dist[0].length, 0);
    std::vector<uint8_t> lengths;
    for (uint32_t s = 0; s < d.hlit; ++s)
        lengths.push_back(d.litLen[s].length);
    // The header codes the literal/length lengths and the distance lengths as one sequence, so the
    // single distance length follows directly.
    lengths.push_back(0);
    CheckCoding(lengths, d.header);
}

TEST(HuffmanDynamic, HlitAndHdistReachTheLastUsedSymbol)
{
    uint32_t lit[286] = {}, dist[30] = {};
    lit[0] = 1;
    lit[256] = 1;
    lit[270] = 4;
    dist[3] = 2;
    dist[12] = 2;
    DynamicCodes d;
    EXPECT_TRUE(BuildDynamicCodes(lit, dist, &d).ok());
    // The count is the last used symbol plus one, 270 + 1 here and 12 + 1 for distances. Unused
    // symbols in between are included with length 0.
    EXPECT_EQ(d.hlit, 271u);
    EXPECT_EQ(d.hdist, 13u);
}

}  // namespace
