/*
 * Packs byte vectors into Pack-Ice, Atomik, LZ77 (ray) and longword streams with greedy parses,
 * and makes seeded data to feed them. BackwardMatcher proposes repeats, a fit callback in each
 * packer cuts them to what that format can code, and small helpers turn lengths and offsets into
 * bits. Three of the formats are written from the end of the data through BackwardStreamWriter;
 * the ray format is written forwards, by running the same matcher over the reversed data. An
 * optional Stats map counts the token kinds used, so that a caller can see which forms a stream
 * contains.
 */
#include "TestPackers.h"

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>

#include "support/TestSupport.h"

namespace testpack {

namespace {

// Finds repeats for packers that produce their output from the end: at write
// position q (bytes q..n-1 produced), a match of distance D and length L means
// data[i] == data[i + D] for q - L <= i < q. Candidates come from chains of
// positions with the same two bytes, nearest first.
class BackwardMatcher {
public:
    // The signed cast matters for inputs shorter than two bytes: next_ then starts below zero and
    // no pair is ever entered, where an unsigned subtraction would wrap.
    explicit BackwardMatcher(const std::vector<uint8_t>& data)
        : d_(data), heads_(65536), next_(ptrdiff_t(data.size()) - 2)
    {
    }

    // Calls fit(D, L) for candidate distances up to maxDistance, where L is
    // the run (at most cap); fit returns the usable length. Returns the best
    // (length, distance); length 0 when none.
    template <class Fit>
    std::pair<size_t, size_t> Find(size_t q, size_t maxDistance, size_t cap, Fit fit, size_t maxChain = 512)
    {
        // Pairs starting at q - 1 or above may serve as sources.
        while (next_ >= 0 && next_ >= ptrdiff_t(q) - 1) {
            // Positions enter in falling order, so the nearest source is at the back of its chain.
            // This needs q never to rise between calls on one matcher: entered pairs are not taken
            // out again. The pair at q - 1 is allowed although it uses byte q - 1, still to be
            // written; it is the source for distance 1.
            heads_[Key(size_t(next_))].push_back(uint32_t(next_));
            --next_;
        }
        std::pair<size_t, size_t> best{0, 0};
        // With fewer than two bytes left there is no pair to look up, so the last byte can't start
        // a match here.
        if (q < 2)
            return best;
        const auto& chain = heads_[Key(q - 2)];
        size_t tried = 0;
        for (size_t c = chain.size(); c-- > 0 && tried < maxChain; ++tried) {
            const size_t D = chain[c] - (q - 2);
            // Distances only grow from here on along the chain, so the search can stop instead of
            // skipping this one.
            if (D > maxDistance)
                break;
            size_t L = 0;
            // L < q keeps the lower index at 0 or above. L may exceed D, so a run can overlap
            // itself; formats that can't code this must cut it in fit.
            while (L < cap && L < q && d_[q - 1 - L] == d_[q - 1 - L + D])
                ++L;
            const size_t len = fit(D, L);
            // The strict comparison gives ties to the nearer source, which was tried first.
            if (len > best.first)
                best = {len, D};
        }
        return best;
    }

private:
    // j + 1 must be inside the data, which is why the first pair start is size - 2.
    size_t Key(size_t j) const { return size_t(d_[j]) << 8 | d_[j + 1]; }
    // Held by reference: the data must outlive the matcher and stay unchanged while it is used.
    const std::vector<uint8_t>& d_;
    std::vector<std::vector<uint32_t>> heads_;
    ptrdiff_t next_;  // the next pair start to enter the chains
};

// The greedy loop of the backward packers: at each write position take the
// longest usable match, else leave the byte for a literal run. literals(low,
// top, matchFollows) codes the pending bytes data[low .. top).
template <class FindMatch, class EmitLiterals, class EmitMatch>
void GreedyBackward(size_t n, FindMatch find, EmitLiterals literals, EmitMatch match)
{
    // The bytes q to top - 1 are passed over but not yet coded; they go out together as one run
    // when a match is found or the start is reached.
    size_t q = n;
    size_t top = n;
    while (q > 0) {
        const auto [len, D] = find(q);
        if (len > 0) {
            // Called even when no byte is pending (q == top), because a format may need a flag bit
            // to say that no literals precede the match.
            literals(q, top, true);
            match(len, D);
            q -= len;
            top = q;
        } else {
            --q;
        }
    }
    // The closing call also comes with an empty run, when the last token was a match or the data
    // is empty; matchFollows = false lets the callback leave out the flag.
    literals(0, top, false);
}

void Count(Stats* stats, const std::string& key)
{
    if (stats)
        ++(*stats)[key];
}

}  // namespace

// ---------------------------------------------------------------- Pack-Ice

void IceLiteralRun(BackwardStreamWriter& w, const uint8_t* bytes, size_t count, Stats* stats)
{
    // A ladder of fields: all ones in a field means "go on to the next", and each base is the
    // previous base plus that all-ones value (8 + 7 = 15, 15 + 255 = 270). After the literal flag,
    // a count of 7 is written 1, 11, 10: past base 1, past base 2, then 7 - 5 = 2. The count must
    // be 1 to 270 + 32767 = 33037.
    struct Step {
        unsigned width;
        uint32_t base;
    };
    static constexpr Step steps[] = {{1, 1}, {2, 2}, {2, 5}, {3, 8}, {8, 15}, {15, 270}};
    w.Bit(1);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const uint32_t allOnes = (1u << steps[i].width) - 1;
        const bool last = i + 1 == std::size(steps);
        // The subtraction can't wrap for a count of at least 1: a step is reached only when the
        // count is at or above its base.
        if (last || count - steps[i].base < allOnes) {
            w.Bits(uint32_t(count - steps[i].base), steps[i].width);
            Count(stats, "literal." + std::to_string(i + 1));
            break;
        }
        w.Bits(allOnes, steps[i].width);
    }
    // The bytes follow the complete count.
    w.Raw(bytes, count);
}

namespace {

// Writes the length first, then the offset, whose form depends on that length. Lengths less 2 fall
// into classes 0, 1, 2-3, 4-7 and 8-1031, so 1033 is the longest. Length 9 gives c = 7: prefix
// 1110, then 3 in two bits.
void IceMatch(BackwardStreamWriter& w, int variant, size_t len, size_t D, Stats* stats)
{
    const uint32_t c = uint32_t(len - 2);
    if (c == 0) {
        w.Bit(0);
    } else if (c == 1) {
        w.Bits(0b10, 2);
    } else if (c <= 3) {
        w.Bits(0b110, 3);
        w.Bits(c - 2, 1);
    } else if (c <= 7) {
        w.Bits(0b1110, 4);
        w.Bits(c - 4, 2);
    } else {
        w.Bits(0b1111, 4);
        w.Bits(c - 8, 10);
    }
    Count(stats, "length." + std::to_string(c == 0 ? 0 : c == 1 ? 1 : c <= 3 ? 2 : c <= 7 ? 3 : 4));
    // Length 2 has offset forms of its own: six bits for 0 to 63, nine bits for 64 to 575. Variant
    // 2 counts from distance 2, the other from distance 1.
    if (c == 0) {
        const uint32_t f = uint32_t(variant == 2 ? D - 2 : D - 1);
        if (f >= 64) {
            w.Bit(1);
            w.Bits(f - 64, 9);
            Count(stats, "offset.long2");
        } else {
            w.Bit(0);
            w.Bits(f, 6);
            Count(stats, "offset.short2");
        }
        return;
    }
    // The offset is stored relative to the length, so the caller must pass len <= D, except at
    // distance 1 outside variant 2. There the + 1 keeps 0 free to mean "repeat the last byte": D
    // == len gives 1.
    uint32_t fv;
    if (variant == 2)
        fv = uint32_t(D - len);
    else
        fv = D == 1 ? 0 : uint32_t(D - len + 1);
    // The three forms cover 0-31, 32-287 and 288-4383 (288 + 4095); the fit in PackIce refuses
    // larger values.
    if (fv >= 32 && fv <= 287) {
        w.Bit(0);
        w.Bits(fv - 32, 8);
        Count(stats, "offset.5");
    } else if (fv < 32) {
        w.Bits(0b10, 2);
        w.Bits(fv, 5);
        Count(stats, fv == 0 && variant == 3 ? "offset.repeat" : "offset.6");
    } else {
        w.Bits(0b11, 2);
        w.Bits(fv - 288, 12);
        Count(stats, "offset.7");
    }
}

}  // namespace

std::vector<uint8_t> ScatterPlanes(std::vector<uint8_t> data, size_t from, size_t to, bool lastWordFirst)
{
    // The depacker deals the 64 bits of w3, w2, w1, w0 (or w0 to w3) to
    // o(k mod 4); here the bits are collected from o0 to o3 in that order and
    // put back.
    for (size_t g = from; g + 8 <= std::min(to, data.size()); g += 8) {
        // Works on whole groups of eight bytes as four big-endian words; a shorter tail stays as
        // it is.
        uint16_t o[4], w[4] = {};
        for (int i = 0; i < 4; ++i)
            o[i] = uint16_t(data[g + 2 * size_t(i)] << 8 | data[g + 2 * size_t(i) + 1]);
        // Bits are shifted in from the low end, so the first of each 16 becomes the top bit. For k
        // = 17 the bit comes from o[1], bit 15 - 4 = 11, and goes to w[1], or to w[2] when the
        // last word comes first.
        for (uint32_t k = 0; k < 64; ++k) {
            uint16_t& word = w[lastWordFirst ? 3 - k / 16 : k / 16];
            word = uint16_t(word << 1 | ((o[k % 4] >> (15 - k / 4)) & 1));
        }
        for (int i = 0; i < 4; ++i) {
            data[g + 2 * size_t(i)] = uint8_t(w[i] >> 8);
            data[g + 2 * size_t(i) + 1] = uint8_t(w[i]);
        }
    }
    return data;
}

std::vector<uint8_t> ScatterPlanes(std::vector<uint8_t> data, size_t from)
{
    // Read before the call, since the arguments may be evaluated in an order that empties data
    // first.
    const size_t to = data.size();
    return ScatterPlanes(std::move(data), from, to, true);
}

std::vector<uint8_t> PackIce(const std::vector<uint8_t>& original, int variant, Stats* stats, IcePicture picture)
{
    // Size 0 stands for the default screen of 32000 bytes, which needs no size field in the
    // stream.
    const uint32_t pictureBytes = picture.size ? picture.size : 32000;
    // The size field holds the number of 8-byte groups less one in 16 bits, hence the multiple of
    // 8 and the limit of 8 * 65536. Variant 2 has no such field, so it takes the default size
    // only.
    if (picture.on && (pictureBytes > original.size() || pictureBytes % 8 != 0 || pictureBytes > 8 * 65536 ||
                       (picture.size && variant == 2)))
        throw std::invalid_argument("picture size not codable");
    // The picture is the last pictureBytes of the data; what lies in front is packed unchanged.
    const std::vector<uint8_t> data =
        picture.on ? ScatterPlanes(original, original.size() - pictureBytes) : original;

    BackwardStreamWriter w(variant == 2 ? 4 : 1, true);
    BackwardMatcher matcher(data);
    // Cuts a run to what IceMatch can code. Only variant 3 at distance 1 may overlap itself;
    // otherwise the length stops at D, so that D - len can't go negative: D = 5 with a run of 9
    // gives length 5. The limits 575 and 4383 are the ends of the offset forms.
    auto fit = [variant](size_t D, size_t L) -> size_t {
        if (variant == 3 && D == 1)
            return std::min<size_t>(L, 1033) >= 2 ? std::min<size_t>(L, 1033) : 0;
        const size_t len = std::min({L, D, size_t(1033)});
        if (len < 2)
            return 0;
        if (len == 2)
            return (variant == 2 ? D - 2 : D - 1) <= 575 ? 2 : 0;
        const size_t fv = variant == 2 ? D - len : D - len + 1;
        return fv <= 4383 ? len : 0;
    };
    bool endsInMatch = false;
    GreedyBackward(
        data.size(), [&](size_t q) { return matcher.Find(q, 4384 + 1033, q, fit); },
        [&](size_t low, size_t top, bool matchFollows) {
            // IceLiteralRun writes the 1 flag itself, so only the empty run in front of a match
            // needs its 0 here.
            if (low == top) {
                if (matchFollows)
                    w.Bit(0);
                return;
            }
            if (top - low > 33037)
                throw std::runtime_error("literal run too long for Pack-Ice");
            IceLiteralRun(w, &data[low], top - low, stats);
            endsInMatch = false;
        },
        [&](size_t len, size_t D) {
            IceMatch(w, variant, len, D, stats);
            endsInMatch = true;
        });
    Count(stats, endsInMatch ? "end.match" : "end.literal");
    if (picture.on) {
        // Pack-Ice's depacker reads the literal flag of a group that does not
        // come before it sees the end.
        if (endsInMatch)
            w.Bit(0);
        // The picture flag and its size come after the last token, so they are written only once
        // the parse is finished.
        w.Bit(1);
        if (variant == 3) {
            // The extra bit says whether a size follows; 32000 bytes given explicitly would be
            // coded as 3999.
            w.Bit(picture.size != 0);
            if (picture.size)
                w.Bits((pictureBytes - 8) / 8, 16);
        }
    }
    return w.Finish();
}

std::vector<uint8_t> PackIceFile(const std::vector<uint8_t>& data, int variant, IcePicture picture,
                                 const char* signature)
{
    const std::vector<uint8_t> stream = PackIce(data, variant, nullptr, picture);
    std::vector<uint8_t> file;
    testsupport::AppendText(file, signature ? signature : variant == 2 ? "Ice!" : "ICE!");
    // The packed length counts the 12 header bytes too.
    testsupport::AppendU32(file, uint32_t(stream.size() + 12));
    testsupport::AppendU32(file, uint32_t(data.size()));
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// ---------------------------------------------------------------- Atomik

namespace {

struct AtomikClass {
    unsigned extraBits;
    uint32_t base;
};
// Each base is the previous one plus 16 << extraBits, because four low bits go with the extra
// bits: 96 + (16 << 4) = 352. The first four classes end at 864 and all eight at 16224, the limits
// the fit in PackAtomik uses.
constexpr AtomikClass kAtomikClasses[8] = {{1, 0},    {2, 32},   {4, 96},   {5, 352},
                                           {6, 864},  {7, 1888}, {8, 3936}, {9, 8032}};

// Settings of one block. d is used only with lowTable and must then be odd; esc is the number of
// zero bits after which a length changes from unary to a plain number.
struct AtomikBlock {
    bool lowTable;
    uint8_t d;
    bool byteTable;
    uint8_t esc;
};

// Picks the last class whose base is not above f, then writes the rest of f. classBits is 2 for
// length-2 matches and 3 for longer ones, so only the first four classes are open to the former.
void AtomikOffset(BackwardStreamWriter& w, const AtomikBlock& b, const uint8_t lowTable[7], uint32_t f,
                  unsigned classBits, Stats* stats)
{
    unsigned m = 0;
    while (m + 1 < (1u << classBits) && f >= kAtomikClasses[m + 1].base)
        ++m;
    w.Bits(m, classBits);
    Count(stats, "offset." + std::to_string(m));
    const AtomikClass& oc = kAtomikClasses[m];
    const uint32_t t = f - oc.base;
    if (!b.lowTable) {
        w.Bits(t, oc.extraBits + 4);
        return;
    }
    // The bases are multiples of 16, so the low four bits of t can be coded apart from the rest.
    w.Bits(t >> 4, oc.extraBits);
    const uint32_t low = t & 15;
    for (unsigned k = 0; k < 7; ++k)
        if (lowTable[k] == low) {
            w.Bits(k, 3);
            Count(stats, "low.table");
            return;
        }
    // Code 7 means "not in the table". The table holds the odd values except d, so what is left is
    // d or an even value, halved into three bits. With d = 5, low 5 is written 111, 0 and low 6 is
    // written 111, 1, 011.
    w.Bits(7, 3);
    if (low == b.d) {
        w.Bit(0);
        Count(stats, "low.d");
    } else {
        w.Bit(1);
        w.Bits(low / 2, 3);
        Count(stats, "low.even");
    }
}

// c must be 1 or more. Up to esc it is unary, c - 1 zeros and a one; beyond that, esc zeros and
// then c - esc. With esc = 3, c = 2 gives 01 and c = 5 gives 000, 0010.
void AtomikLength(BackwardStreamWriter& w, uint32_t c, uint32_t esc, Stats* stats)
{
    if (c <= esc) {
        for (uint32_t i = 1; i < c; ++i)
            w.Bit(0);
        w.Bit(1);
        Count(stats, "unary");
        return;
    }
    for (uint32_t i = 0; i < esc; ++i)
        w.Bit(0);
    const uint32_t v = c - esc;
    // Zero in a field is the escape to the next wider one, so each holds values from 1: up to 15,
    // then up to 15 + 255 = 270, then up to 270 + 16383 = 16653.
    if (v <= 15) {
        w.Bits(v, 4);
        Count(stats, "escape.4");
    } else if (v <= 270) {
        w.Bits(0, 4);
        w.Bits(v - 15, 8);
        Count(stats, "escape.8");
    } else {
        w.Bits(0, 4);
        w.Bits(0, 8);
        w.Bits(v - 270, 14);
        Count(stats, "escape.14");
    }
}

}  // namespace

std::vector<uint8_t> PackAtomik(const std::vector<uint8_t>& original, Stats* stats, uint32_t maxBlock,
                                const std::vector<uint32_t>& pictures)
{
    // The count is stored in a single byte at the end of the output.
    if (pictures.size() > 255)
        throw std::invalid_argument("too many pictures");
    // Picture mode: each screen regrouped, then the offsets appended with the
    // first picture's offset last.
    std::vector<uint8_t> data = original;
    for (uint32_t offset : pictures) {
        if (size_t(offset) + 32000 > original.size())
            throw std::invalid_argument("picture outside the data");
        data = ScatterPlanes(std::move(data), offset, size_t(offset) + 32000, false);
    }
    // The offsets become part of the data that is packed, so n below includes four bytes for each
    // picture.
    for (size_t i = pictures.size(); i-- > 0;)
        testsupport::AppendU32(data, pictures[i]);

    BackwardStreamWriter w(1, true);
    BackwardMatcher matcher(data);
    const size_t n = data.size();

    // The byte table holds the 16 most frequent bytes.
    std::array<uint32_t, 256> freq{};
    for (uint8_t b : data)
        ++freq[b];
    std::array<uint8_t, 256> order;
    for (int i = 0; i < 256; ++i)
        order[i] = uint8_t(i);
    // A stable sort leaves equally frequent bytes in value order, which keeps the output the same
    // on every library.
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return freq[a] > freq[b]; });

    // Blocks take these settings in turn, so a stream with enough blocks meets the four
    // combinations of the two tables, and escape counts from 0 to 255.
    static constexpr AtomikBlock kBlocks[] = {
        {false, 0, false, 5}, {true, 15, false, 0}, {false, 0, true, 3},  {true, 5, true, 255},
        {true, 1, false, 1},  {false, 0, false, 0}, {true, 9, true, 10},
    };
    size_t q = n;
    size_t blockIndex = 0;
    while (q > 0) {
        const AtomikBlock& b = kBlocks[blockIndex++ % std::size(kBlocks)];
        // Filled only when b.lowTable is set; AtomikOffset reads it under the same condition.
        uint8_t lowTable[7];
        w.Bit(b.lowTable);
        if (b.lowTable) {
            w.RawByte(b.d);
            // Lists the odd numbers from 1 to 15 without d: for d = 5 that is 1, 3, 7, 9, 11, 13,
            // 15.
            uint32_t e = 1;
            for (uint8_t& entry : lowTable) {
                if (e == b.d)
                    e += 2;
                entry = uint8_t(e);
                e += 2;
            }
            Count(stats, "block.low");
        }
        w.Bit(b.byteTable);
        if (b.byteTable) {
            for (int i = 0; i < 16; ++i)
                w.RawByte(order[i]);
            Count(stats, "block.bytes");
        }
        if (!b.lowTable && !b.byteTable)
            Count(stats, "block.plain");
        // maxBlock must be 1 to 65535: the size is written in two bytes, and a size of 0 would
        // never move q.
        const uint32_t size = uint32_t(std::min<size_t>(q, maxBlock));
        w.RawByte(b.esc);
        w.RawByte(uint8_t(size >> 8));
        w.RawByte(uint8_t(size));
        const size_t blockEnd = q - size;
        // The longest length AtomikLength can code with this esc. It isn't cut to the block, so a
        // match may run below blockEnd; the next block then starts from where q really stands.
        const size_t maxLength = size_t(b.esc) + 16653 + 2;
        while (q > blockEnd) {
            // Self-overlapping runs are allowed here. Length 2 has the shorter reach because its
            // offset class has only two bits.
            auto fit = [](size_t D, size_t L) -> size_t {
                if (L >= 3)
                    return D <= 16224 ? L : 0;
                if (L == 2)
                    return D <= 864 ? 2 : 0;
                return 0;
            };
            const auto [len, D] = matcher.Find(q, 16224, std::min(q, maxLength), fit);
            if (len >= 2) {
                const uint32_t f = uint32_t(D - 1);
                w.Bit(1);
                // Token prefixes: 0 is a literal, 1 0 a match of three or more, 1 10 a match of
                // two, 1 11 a single byte from four bits.
                if (len == 2) {
                    w.Bits(0b10, 2);
                    Count(stats, "length2");
                    AtomikOffset(w, b, lowTable, f, 2, stats);
                } else {
                    w.Bit(0);
                    AtomikLength(w, uint32_t(len - 2), b.esc, stats);
                    AtomikOffset(w, b, lowTable, f, 3, stats);
                }
                q -= len;
                continue;
            }
            const uint8_t value = data[q - 1];
            // The block's setting decides what the four bits of a single byte mean, a table index
            // or a difference. In a block with the byte table, a byte outside it therefore goes
            // straight to the literal form.
            if (b.byteTable) {
                const auto it = std::find(order.begin(), order.begin() + 16, value);
                if (it != order.begin() + 16) {
                    w.Bits(0b111, 3);
                    w.Bits(uint32_t(it - order.begin()), 4);
                    Count(stats, "single.table");
                    --q;
                    continue;
                }
            } else if (q < n) {
                // data[q] is the byte produced just before, so the first byte of all has no such
                // form. The difference wraps modulo 256: 3 after-value and 254 wanted give 5.
                // Negative ones are stored in two's complement, -3 as 13.
                const int s = int8_t(uint8_t(data[q] - value));
                if (s >= -8 && s <= 7) {
                    w.Bits(0b111, 3);
                    w.Bits(uint32_t(s < 0 ? s + 16 : s), 4);
                    Count(stats, "single.relative");
                    --q;
                    continue;
                }
            }
            w.Bit(0);
            w.RawByte(value);
            Count(stats, "literal");
            --q;
        }
    }
    std::vector<uint8_t> out = w.Finish();
    out.push_back(uint8_t(pictures.size()));  // the picture count, not part of the stream
    return out;
}

std::vector<uint8_t> PackAtomikFile(const std::vector<uint8_t>& data, bool padByte,
                                    const std::vector<uint32_t>& pictures)
{
    const std::vector<uint8_t> packed = PackAtomik(data, nullptr, 65535, pictures);
    std::vector<uint8_t> file;
    testsupport::AppendText(file, "ATM5");
    // The unpacked size includes the picture offsets, since they are packed as data.
    testsupport::AppendU32(file, uint32_t(data.size() + 4 * pictures.size()));
    testsupport::AppendU32(file, uint32_t(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
    // The pad byte is not included in the packed size written above.
    if (padByte)
        file.push_back(0);
    return file;
}

// ---------------------------------------------------------------- LZ77 (ray)

std::vector<uint8_t> PackLz77Ray(const std::vector<uint8_t>& data, Stats* stats)
{
    // Forward repeats are backward repeats of the reversed data.
    const std::vector<uint8_t> reversed(data.rbegin(), data.rend());
    // Reversed position n - 1 - i is data[i], so write position n - i stands for input position i
    // and distances are the same in both directions.
    BackwardMatcher matcher(reversed);
    const size_t n = data.size();
    std::vector<uint8_t> out;
    size_t flagAt = 0;
    int flagBits = 8;
    // One flag byte serves eight tokens, the first in its top bit. Its place is reserved in front
    // of them and filled in as they come; flagAt is an index because out may reallocate meanwhile.
    auto token = [&](bool reference) {
        if (flagBits == 8) {
            flagAt = out.size();
            out.push_back(0);
            flagBits = 0;
        }
        if (reference)
            out[flagAt] |= uint8_t(0x80 >> flagBits);
        ++flagBits;
    };
    size_t i = 0;
    while (i < n) {
        const size_t produced = i;
        auto fit = [produced](size_t D, size_t L) -> size_t {
            const size_t len = std::min<size_t>(L, 17);
            if (D > produced || len < 2)
                return 0;
            // a = 0 is the end marker: a length-2 reference needs an offset of 256 or more.
            if (len == 2 && D < 256)
                return 0;
            return len;
        };
        const auto [len, D] = matcher.Find(n - i, 4096, n - i, fit);
        if (len >= 2) {
            const uint32_t offset = uint32_t(D & 4095);
            token(true);
            // The first byte holds the top four offset bits and the length less 2, the second the
            // low eight bits. Distance 300 (0x12C) with length 5 gives 0x13, 0x2C.
            out.push_back(uint8_t((offset >> 8) << 4 | (len - 2)));
            out.push_back(uint8_t(offset));
            Count(stats, len == 17 ? "ref.17" : "ref.short");
            Count(stats, D == 4096 ? "ref.4096" : D >= 256 ? "ref.far" : "ref.near");
            i += len;
        } else {
            token(false);
            out.push_back(data[i]);
            Count(stats, "literal");
            ++i;
        }
    }
    // The end is a token flagged as a reference whose first byte is 0; no second offset byte
    // follows.
    token(true);
    out.push_back(0);
    return out;
}

// ---------------------------------------------------------------- longword stream

namespace {

// Two bits choose a width of 4, 8, 12 or 16, so v must be below 65536: 300 is written as 2, then
// twelve bits.
void SpxNumber(BackwardStreamWriter& w, uint32_t v, Stats* stats)
{
    const uint32_t s = v < 16 ? 0 : v < 256 ? 1 : v < 4096 ? 2 : 3;
    w.Bits(s, 2);
    w.Bits(v, 4 * s + 4);
    Count(stats, "number." + std::to_string(s));
}

}  // namespace

std::vector<uint8_t> PackSpxLongwords(const std::vector<uint8_t>& data, Stats* stats)
{
    BackwardStreamWriter w(4, false);
    BackwardMatcher matcher(data);
    auto fit = [](size_t, size_t L) -> size_t { return L >= 3 ? L : 0; };
    // The caps follow from the 16-bit numbers: distance up to 65535 and, as the length is stored
    // less 3, length up to 65535 + 3.
    GreedyBackward(
        data.size(), [&](size_t q) { return matcher.Find(q, 65535, std::min<size_t>(q, 65538), fit, 64); },
        // Literal runs; one of 65535 bytes is followed by another literal-or-match bit.
        [&](size_t low, size_t top, bool matchFollows) {
            // A shorter run implies that a match comes next, so the match bit is written only
            // after no run or after one of exactly 65535. A run of 70000 becomes 65535 and 4465,
            // and the match behind it has no bit.
            bool bitDue = true;
            while (top > low) {
                const uint32_t run = uint32_t(std::min<size_t>(top - low, 65535));
                w.Bit(0);
                SpxNumber(w, run, stats);
                // Highest address first, the order in which the bytes are produced.
                for (uint32_t k = 1; k <= run; ++k)
                    w.Bits(data[top - k], 8);
                Count(stats, run == 65535 ? "literal.max" : "literal");
                top -= run;
                bitDue = run == 65535;
            }
            if (matchFollows && bitDue)
                w.Bit(1);
        },
        [&](size_t len, size_t D) {
            SpxNumber(w, uint32_t(D), stats);
            SpxNumber(w, uint32_t(len - 3), stats);
        });
    return w.Finish();
}

// ---------------------------------------------------------------- test data

std::vector<uint8_t> MixedDataForward(uint32_t seed, size_t size, uint32_t maxDistance, uint32_t maxLength)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    // Random stretches avoid byte pairs seen before, so that packers find no
    // accidental repeats in them and code them as long literal runs.
    std::vector<bool> seenPair(65536);
    // Later random stretches avoid the pairs recorded here, whichever branch made them.
    auto notePair = [&](size_t at) {
        if (at >= 1)
            seenPair[size_t(v[at - 1]) << 8 | v[at]] = true;
    };
    static constexpr uint32_t stretches[] = {1, 2, 3, 5, 9, 16, 40, 300, 700};
    static constexpr uint32_t distances[] = {1,   2,    3,    7,    20,   40,   63,   70,    200,   300,
                                             600, 900,  1500, 3000, 4000, 4096, 4500, 9000, 16000, 40000, 65000};
    static constexpr uint32_t lengths[] = {2, 3, 4, 6, 9, 12, 17, 30, 200, 300, 1033, 1200, 5000, 17000, 66000};
    while (v.size() < size) {
        const uint32_t choice = rng() % 8;
        // The other branches read back into v, so the start is always a random stretch.
        if (choice < 3 || v.size() < 2) {
            const uint32_t len = stretches[rng() % std::size(stretches)];
            for (uint32_t k = 0; k < len; ++k) {
                uint8_t b = uint8_t(rng());
                // The number of tries is limited, so the loop ends even when each pair with the
                // last byte has been seen.
                for (int tries = 0; tries < 64 && !v.empty() && seenPair[size_t(v.back()) << 8 | b]; ++tries)
                    b = uint8_t(rng());
                v.push_back(b);
                notePair(v.size() - 1);
            }
        } else if (choice == 3) {
            // Small steps between neighbouring bytes.
            const uint32_t len = 4 + rng() % 20;
            for (uint32_t k = 0; k < len; ++k) {
                // Steps of -7 to 7 lie within the range of Atomik's relative single bytes.
                v.push_back(uint8_t(v.back() + int(rng() % 15) - 7));
                notePair(v.size() - 1);
            }
        } else {
            const uint32_t D = distances[rng() % std::size(distances)];
            const uint32_t len = lengths[rng() % std::size(lengths)];
            // An unusable draw adds nothing and everything is drawn again; the random branch still
            // lets v grow.
            if (D > v.size() || D > maxDistance || len > maxLength)
                continue;
            // Copying one byte at a time lets len exceed D, which repeats the last D bytes.
            for (uint32_t k = 0; k < len; ++k) {
                v.push_back(v[v.size() - D]);
                notePair(v.size() - 1);
            }
        }
    }
    // The last stretch may overshoot the wanted size.
    v.resize(size);
    return v;
}

std::vector<uint8_t> MixedData(uint32_t seed, size_t size, uint32_t maxDistance, uint32_t maxLength)
{
    // Reversing keeps the distances but puts each source after its copy, where the packers that
    // start at the end look for it.
    std::vector<uint8_t> v = MixedDataForward(seed, size, maxDistance, maxLength);
    std::reverse(v.begin(), v.end());
    return v;
}

}  // namespace testpack
