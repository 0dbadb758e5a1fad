/*
 * Builds packed files for the depacker tests by parsing the input into literals and copies and
 * coding them in each format's fields. Formats whose depacker writes from the end are parsed over
 * the reversed data, so a distance points to bytes already written. A usable callback tells the
 * parser which length a format can code at a distance, which keeps tokens without a code away from
 * the writers. Where bits go through a BitList, they are collected first and laid out last,
 * because padding and markers depend on their total. The packers also record in `used` which forms
 * they wrote.
 */
#include "GreedyPackers.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>

#include "BackwardStreamWriter.h"
#include "depack/Depack.h"
#include "support/TestSupport.h"

namespace greedy {

namespace {

struct Token {
    bool literal = true;
    uint8_t byte = 0;
    uint32_t length = 0, distance = 0;
};

// usable(length, distance): the longest length up to `length` that the format
// can code at that distance, 0 when none.
using UsableFn = std::function<uint32_t(uint32_t, uint32_t)>;

// Greedy longest-match parse of s from `start` (the bytes before it are history),
// with hash chains over two-byte prefixes.
std::vector<Token> GreedyParse(const std::vector<uint8_t>& s, size_t start, uint32_t maxDistance,
                               uint32_t minLength, uint32_t maxLength, const UsableFn& usable)
{
    // head holds the latest position for each two-byte prefix, and prev links a position to the
    // one before it with the same prefix; -1 ends a chain. Following a chain therefore goes from
    // the nearest candidate to farther ones.
    std::vector<int64_t> head(65536, -1), prev(s.size(), -1);
    auto key = [&](size_t i) { return (uint32_t(s[i]) << 8) | s[i + 1]; };
    auto insert = [&](size_t i) {
        if (i + 1 < s.size()) {
            prev[i] = head[key(i)];
            head[key(i)] = int64_t(i);
        }
    };
    for (size_t i = 0; i < start; ++i)
        insert(i);
    std::vector<Token> tokens;
    size_t at = start;
    while (at < s.size()) {
        Token best;
        if (at + 1 < s.size()) {
            const uint32_t limit = uint32_t(std::min<size_t>(maxLength, s.size() - at));
            int steps = 0;
            // The chain is cut after 2048 candidates, which bounds the time on repetitive input,
            // so the match found need not be the longest.
            for (int64_t c = head[key(at)]; c >= 0 && steps < 2048; c = prev[size_t(c)], ++steps) {
                const uint32_t d = uint32_t(at - size_t(c));
                if (d > maxDistance)
                    break;
                uint32_t len = 0;
                // The comparison may run past `at` into the bytes being matched, so copies can
                // overlap themselves: in AAAAAA, a copy from one byte back covers the last five.
                while (len < limit && s[size_t(c) + len] == s[at + len])
                    ++len;
                len = usable(len, d);
                // The strict comparison keeps the nearest distance among equal lengths. usable may
                // have shortened len, and a farther candidate can still give more.
                if (len > best.length) {
                    best.length = len;
                    best.distance = d;
                    if (len == limit)
                        break;
                }
            }
        }
        if (best.length >= minLength) {
            best.literal = false;
            tokens.push_back(best);
            // Positions inside the copy are entered too, so later copies can start there. They are
            // entered only after the search, so a distance is at least 1.
            for (uint32_t k = 0; k < best.length; ++k)
                insert(at + k);
            at += best.length;
        } else {
            Token lit;
            lit.byte = s[at];
            tokens.push_back(lit);
            insert(at);
            ++at;
        }
    }
    return tokens;
}

std::vector<uint8_t> Reversed(const std::vector<uint8_t>& data) { return {data.rbegin(), data.rend()}; }


}  // namespace

// ---------------------------------------------------------------- PowerPacker

Packed PowerPackerFile(const BitList& b, std::array<uint8_t, 4> w, uint32_t n)
{
    // Whole longwords; the first bits read (the lowest of the last longword)
    // are the skipped padding.
    Packed out;
    const uint32_t total = uint32_t(b.bits.size());
    // With 45 bits, 45 % 32 is 13 and 19 zero bits go in front, making 64 bits or 8 bytes; an
    // exact multiple gets none.
    const uint32_t skip = (32 - total % 32) % 32;
    testpack::BackwardStreamWriter writer(1, false, true);
    writer.Bits(0, skip);
    for (uint8_t bit : b.bits)
        writer.Bit(bit);
    const std::vector<uint8_t> stream = writer.Finish();
    out.padBits = skip;
    out.file = {'P', 'P', '2', '0', w[0], w[1], w[2], w[3]};
    out.file.insert(out.file.end(), stream.begin(), stream.end());
    out.file.push_back(uint8_t(n >> 16));
    out.file.push_back(uint8_t(n >> 8));
    out.file.push_back(uint8_t(n));
    out.file.push_back(uint8_t(skip));
    return out;
}

Packed PackPowerPacker(const std::vector<uint8_t>& data, std::array<uint8_t, 4> w)
{
    if (data.size() >= (1u << 24))
        throw std::invalid_argument("PowerPacker sizes have 24 bits");
    Packed out;
    const auto r = Reversed(data);  // the depacker writes from the end
    // A distance is coded less 1, so a width of w bits reaches 1 << w. A match of 5 or more that
    // is too far for w[3] may still be used, cut to 4, 3 or 2 bytes, if that length's own width
    // reaches it.
    auto usable = [&](uint32_t len, uint32_t d) -> uint32_t {
        if (len >= 5 && d <= (1u << w[3]))
            return len;
        if (len >= 4 && d <= (1u << w[2]))
            return 4;
        if (len >= 3 && d <= (1u << w[1]))
            return 3;
        if (len >= 2 && d <= (1u << w[0]))
            return 2;
        return 0;
    };
    const uint32_t maxWidth = *std::max_element(w.begin(), w.end());
    const auto tokens = GreedyParse(r, 0, 1u << maxWidth, 2, 400, usable);

    BitList b;
    std::vector<uint8_t> literals;
    // Writes a 0 bit, then the run length less one as 2-bit fields in which 3 means that more
    // follows, then the bytes. Eight literals give 7, coded 3, 3, 1; four give 3, coded 3, 0. The
    // list must not be empty, since its size less one would wrap.
    auto flushLiterals = [&]() {
        b.Put(0, 1);
        uint32_t c = uint32_t(literals.size()) - 1;
        out.used.insert(c >= 3 ? "literal run of 4 or more" : "literal run");
        for (; c >= 3; c -= 3)
            b.Put(3, 2);
        b.Put(c, 2);
        for (uint8_t x : literals)
            b.Put(x, 8);
        literals.clear();
    };
    for (const Token& t : tokens) {
        if (t.literal) {
            literals.push_back(t.byte);
            continue;
        }
        // A match after literals has no flag bit, since a literal run can only be followed by a
        // match or the end. A match that opens the stream or follows another match gets the 1 bit.
        if (!literals.empty()) {
            flushLiterals();
        } else {
            b.Put(1, 1);
            out.used.insert("match after match");
        }
        const uint32_t f = t.distance - 1;
        if (t.length >= 5) {
            b.Put(3, 2);
            // Offsets below 128 take seven bits, the others w[3] bits, told apart by the flag bit.
            // The length goes out in 3-bit fields, 7 meaning that more follows: length 19 leaves
            // 14, coded 7, 7, 0.
            const bool shortOffset = f < 128;
            b.Put(shortOffset ? 0 : 1, 1);
            b.Put(f, shortOffset ? 7 : w[3]);
            uint32_t extra = t.length - 5;
            out.used.insert(shortOffset ? "match 5+ with 7-bit offset" : "match 5+ with long offset");
            if (extra >= 7)
                out.used.insert("match length extension");
            for (; extra >= 7; extra -= 7)
                b.Put(7, 3);
            b.Put(extra, 3);
        } else {
            b.Put(t.length - 2, 2);
            b.Put(f, w[t.length - 2]);
            out.used.insert("match " + std::to_string(t.length));
        }
    }
    if (!literals.empty())
        flushLiterals();

    Packed file = PowerPackerFile(b, w, uint32_t(data.size()));
    file.used = std::move(out.used);
    return file;
}

// ------------------------------------------------------------- StoneCracker

Packed StoneCrackerFile(const BitList& b, uint32_t q, uint32_t n, bool fullFirstWord)
{
    // The first B bits go into the top of W; the rest fill whole words, the
    // first of them just below Q. The packer writes B = 0 rather than 16
    // (libancient refuses 16), but the depacker takes both.
    Packed out;
    const uint32_t total = uint32_t(b.bits.size());
    // With 45 bits, 13 go into w and 32 fill two words. With 32 bits bCount is 0, or 16 when
    // fullFirstWord is set, which leaves one word for the stream.
    const uint32_t bCount = total % 16 == 0 && fullFirstWord ? 16 : total % 16;
    uint32_t w = 0;
    for (uint32_t i = 0; i < bCount && i < total; ++i)
        w |= uint32_t(b.bits[i]) << (15 - i);
    testpack::BackwardStreamWriter writer(2, false);
    for (uint32_t i = bCount; i < total; ++i)
        writer.Bit(b.bits[i]);
    const std::vector<uint8_t> stream = writer.Finish();
    out.padBits = 16 - bCount;
    out.file = {'S', '4', '0', '4'};
    testsupport::AppendU32(out.file, 0);
    testsupport::AppendU32(out.file, n);
    testsupport::AppendU32(out.file, uint32_t(stream.size() + 4));
    out.file.insert(out.file.end(), stream.begin(), stream.end());
    for (uint32_t v : {q, w, bCount}) {
        out.file.push_back(uint8_t(v >> 8));
        out.file.push_back(uint8_t(v));
    }
    return out;
}

Packed PackStoneCracker(const std::vector<uint8_t>& data, uint32_t q)
{
    // The far form of a long match puts the top six offset bits into its first field and shifts by
    // q - 6, so q may not be smaller than 6.
    if (q < 6 || q > 16)
        throw std::invalid_argument("offset parameter out of range");
    Packed out;
    const auto r = Reversed(data);
    // The far form starts at 544 and has q bits, so q = 12 reaches 4639. For q = 16 the sum would
    // pass 65535, and the cap applies.
    const uint32_t maxF = std::min<uint32_t>(544 + (1u << q) - 1, 65535);
    auto usable = [&](uint32_t len, uint32_t d) -> uint32_t { return len >= 2 && d <= maxF + 1 ? len : 0; };
    const auto tokens = GreedyParse(r, 0, maxF + 1, 2, 23 + 255 * 4, usable);

    // Each step starts with a 9-bit symbol: 0 to 255 are literals, 256 to 287 long matches, 288 to
    // 317 matches of 8 to 22, 318 and 319 raw runs, 320 to 383 matches of 4 to 7, 384 to 447
    // matches of 2 and 448 to 511 matches of 3. The ranges must not overlap, or the symbol would
    // no longer tell the forms apart.
    BitList b;
    std::vector<uint8_t> literals;
    auto flushLiterals = [&]() {
        size_t i = 0;
        while (literals.size() - i >= 14) {
            // Raw runs hold 14 to 45 bytes. The length less 14 has five bits, the top one in the
            // symbol: 30 gives 16, so symbol 319 and then 0. Fifty literals become one raw run of
            // 45 and five single literals.
            const uint32_t count = uint32_t(std::min<size_t>(45, literals.size() - i));
            b.Put(318 + ((count - 14) >> 4), 9);
            b.Put((count - 14) & 15, 4);
            out.used.insert(count >= 30 ? "raw run 319" : "raw run 318");
            for (uint32_t k = 0; k < count; ++k)
                b.Put(literals[i + k], 8);
            i += count;
        }
        for (; i < literals.size(); ++i) {
            b.Put(literals[i], 9);
            out.used.insert("literal");
        }
        literals.clear();
    };
    auto lowMask = [](uint32_t k) { return (1u << k) - 1; };
    for (const Token& t : tokens) {
        if (t.literal) {
            literals.push_back(t.byte);
            continue;
        }
        flushLiterals();
        // f falls into one of three ranges: near is 0 to 31, mid 32 to 543, far from 544 on. Mid
        // and far are stored less the start of their range.
        const uint32_t f = t.distance - 1;
        const uint32_t len = t.length;
        const char* form = f >= 544 ? "far" : f < 32 ? "near" : "mid";
        if (len <= 3) {
            const uint32_t base = len == 2 ? 384 : 448;
            if (f >= 544) {
                const uint32_t u = f - 544;
                b.Put(base + 32 + (u >> (q - 5)), 9);
                b.Put(u & lowMask(q - 5), q - 5);
            } else if (f < 32) {
                b.Put(base + 16 + (f >> 1), 9);
                b.Put(f & 1, 1);
            } else {
                // Distance 100 with length 2 gives f = 99 and u = 67, so symbol 384 + 2 and then
                // the low five bits, 3. Mid uses the first 16 symbols from base, near the next 16
                // and far the 32 after them.
                const uint32_t u = f - 32;
                b.Put(base + (u >> 5), 9);
                b.Put(u & 31, 5);
            }
            out.used.insert("match " + std::to_string(len) + " " + form);
        } else if (len <= 7) {
            // Each length owns 16 symbols: four mid, four near and eight far.
            const uint32_t base = 320 + ((len - 4) << 4);
            if (f >= 544) {
                const uint32_t u = f - 544;
                b.Put(base + 8 + (u >> (q - 3)), 9);
                b.Put(u & lowMask(q - 3), q - 3);
            } else if (f < 32) {
                b.Put(base + 4 + (f >> 3), 9);
                b.Put(f & 7, 3);
            } else {
                const uint32_t u = f - 32;
                b.Put(base + (u >> 7), 9);
                b.Put(u & 127, 7);
            }
            out.used.insert(std::string("match 4-7 ") + form);
        } else if (len <= 22) {
            // The symbol only says far or not. Otherwise the top bit of the next six tells near
            // from mid: u >> 4 is at most 31, so it leaves that bit clear.
            b.Put(288 + ((len - 8) << 1) + (f >= 544 ? 1 : 0), 9);
            if (f >= 544) {
                b.Put(f - 544, q);
            } else if (f < 32) {
                b.Put(32 | f, 6);
            } else {
                const uint32_t u = f - 32;
                b.Put(u >> 4, 6);
                b.Put(u & 15, 4);
            }
            out.used.insert(std::string("match 8-22 ") + form);
        } else {
            uint32_t x = len - 23;
            // Length 300 leaves 277: the symbol and three bits carry 255, and one more byte
            // carries 22. A 255 says that a byte follows, so the last byte is below 255, and 0
            // when nothing is left.
            const uint32_t e0 = std::min<uint32_t>(x, 255);
            b.Put(256 + (e0 >> 3), 9);
            b.Put(e0 & 7, 3);
            if (e0 == 255) {
                out.used.insert("long match extension");
                x -= 255;
                for (; x >= 255; x -= 255)
                    b.Put(255, 8);
                b.Put(x, 8);
            }
            if (f >= 544) {
                const uint32_t u = f - 544;
                b.Put(64 | (u >> (q - 6)), 7);
                b.Put(u & lowMask(q - 6), q - 6);
            } else if (f < 32) {
                b.Put(32 | f, 7);
            } else {
                const uint32_t u = f - 32;
                b.Put(u >> 4, 7);
                b.Put(u & 15, 4);
            }
            out.used.insert(std::string("long match ") + form);
        }
    }
    flushLiterals();

    Packed file = StoneCrackerFile(b, q, uint32_t(data.size()));
    file.used = std::move(out.used);
    return file;
}

// -------------------------------------------------------------- Turbo Packer

Packed PackTurboPacker(const std::vector<uint8_t>& data)
{
    Packed out;
    // A reference has 12 bits for the distance and 4 for the length less 3, so 4095 and 18 are the
    // limits.
    auto usable = [](uint32_t len, uint32_t d) -> uint32_t { return len >= 3 && d <= 4095 ? std::min(len, 18u) : 0; };
    const auto tokens = GreedyParse(data, 0, 4095, 3, 18, usable);
    out.file = {'T', 'P', 'W', 'M'};
    testsupport::AppendU32(out.file, uint32_t(data.size()));
    for (size_t i = 0; i < tokens.size(); i += 8) {
        // The flag byte is reserved ahead of its tokens and filled in by index, because a pointer
        // into the vector would not survive its growth. The first token has the top bit, and 1
        // means a reference; unused bits of the last group stay 0.
        const size_t flagAt = out.file.size();
        out.file.push_back(0);
        for (size_t k = 0; k < 8 && i + k < tokens.size(); ++k) {
            const Token& t = tokens[i + k];
            if (t.literal) {
                out.file.push_back(t.byte);
                out.used.insert("literal");
                continue;
            }
            out.file[flagAt] |= uint8_t(0x80 >> k);
            // Distance 300 (0x12C) with length 5 gives 0x12 and 0x2C.
            out.file.push_back(uint8_t(((t.distance >> 8) << 4) | (t.length - 3)));
            out.file.push_back(uint8_t(t.distance));
            out.used.insert(t.length == 3 ? "reference of 3" : t.length == 18 ? "reference of 18" : "reference");
            out.used.insert(t.distance < t.length ? "overlapping reference" : t.distance > 255 ? "far reference"
                                                                                              : "near reference");
        }
    }
    return out;
}

// ------------------------------------------------------------ SpeedPacker 3

namespace {

// A class covers 1 << (width + 1) offsets from base, and the nine ranges join without gaps. The
// first is 65520 to 65535, that is -16 to -1, which only two-byte matches use, as their offset is
// the distance less 17. The last ends at 16223.
struct OffsetClass {
    uint32_t width;
    uint32_t base;  // modulo 65536
};
constexpr OffsetClass kClasses[9] = {
    {3, 0x10000 - 16}, {4, 0}, {5, 32}, {7, 96}, {8, 352}, {9, 864}, {10, 1888}, {11, 3936}, {12, 8032},
};
constexpr uint32_t kMaxSpeedLength = 255 * 64 + 63 + 278;

}  // namespace

// Adds a whole byte in reading order, past any bits still buffered. lastRead_ then names its
// lowest bit, which PushBack can hand back when a value ends in a direct byte.
void SpeedStreamWriter::Take(uint8_t v)
{
    if (pending())
        throw std::logic_error("direct take while a byte is given back");
    lastRead_ = {NewSlot(v), 0};
}

void SpeedStreamWriter::Bit(uint32_t b)
{
    const Ref r = NextRef();
    // This only sets bits, so the position must still be 0 when it is written. That is why Value
    // clears the lowest bit of a direct byte before putting it back.
    if (b)
        slots[r.slot] = uint8_t(slots[r.slot] | (1u << r.bit));
    lastRead_ = r;
}

void SpeedStreamWriter::Bits(uint32_t v, uint32_t k)
{
    for (uint32_t i = k; i-- > 0;)
        Bit((v >> i) & 1);
}

// Passes over a position without writing it; PushBack must follow, so that a later Bit fills it.
void SpeedStreamWriter::PeekBit() { lastRead_ = NextRef(); }

void SpeedStreamWriter::PushBack()
{
    // Seven buffered bits and the returned one make a full byte, which goes to giveBack_ and is
    // used up before a new slot is made for bits. The eight may lie in two different slots, so
    // positions are kept, not values.
    if (buffered_.size() == 7) {
        // The marker falls out: the eight bits become the next byte taken.
        giveBack_.assign(1, lastRead_);
        giveBack_.insert(giveBack_.end(), buffered_.begin(), buffered_.end());
        buffered_.clear();
        ++giveBacks;
    } else {
        buffered_.push_front(lastRead_);
    }
}

void SpeedStreamWriter::StartBitBuffer()
{
    // The slot starts as 1: its lowest bit is the marker and is not handed out, so this byte
    // carries only seven bits.
    const uint32_t s = NewSlot(1);
    for (uint8_t b = 7; b >= 1; --b)
        buffered_.push_back({s, b});
}

// slotCreated is set here and cleared by Pack before each token, so it tells whether the token
// took a new byte of the stream.
uint32_t SpeedStreamWriter::NewSlot(uint8_t v)
{
    slots.push_back(v);
    slotCreated = true;
    return uint32_t(slots.size() - 1);
}

SpeedStreamWriter::Ref SpeedStreamWriter::NextRef()
{
    if (buffered_.empty()) {
        if (pending()) {
            buffered_.assign(giveBack_.begin(), giveBack_.end());
            giveBack_.clear();
        } else {
            const uint32_t s = NewSlot(0);
            for (int b = 7; b >= 0; --b)
                buffered_.push_back({s, uint8_t(b)});
        }
    }
    const Ref r = buffered_.front();
    buffered_.pop_front();
    return r;
}

std::vector<uint8_t> SpeedStreamWriter::File(uint32_t n) const
{
    // The first byte taken is the last of the stream; the stream's first 16
    // bytes are stored at the end of the file, behind the rest.
    const uint32_t streamLength = uint32_t(slots.size());
    if (streamLength < 16)
        throw std::logic_error("SpeedPacker streams have at least 16 bytes");
    std::vector<uint8_t> stream(streamLength);
    for (uint32_t k = 0; k < streamLength; ++k)
        stream[streamLength - 1 - k] = slots[k];
    std::vector<uint8_t> file = {'S', 'P', 'v', '3', 0, 0, 0, 0};
    testsupport::AppendU32(file, streamLength + 16);
    testsupport::AppendU32(file, n);
    file.insert(file.end(), stream.begin() + 16, stream.end());
    file.insert(file.end(), stream.begin(), stream.begin() + 16);
    return file;
}

namespace {

struct Leaf {
    uint8_t kind;
    uint8_t param;  // b for kinds 2 to 14
    bool operator<(const Leaf& o) const { return kind != o.kind ? kind < o.kind : param < o.param; }
};

struct SpeedToken {
    Leaf leaf;
    uint32_t length = 0, distance = 0;  // matches
    uint32_t value = 0;                 // byte, index or delta code
};

// Holds the options, the nibble table and the tree of one stream. Pack adds to nodes_, pairs_ and
// codes_ without clearing them, so an encoder serves one Pack call.
class SpeedEncoder {
public:
    explicit SpeedEncoder(const SpeedOptions& o) : opt_(o)
    {
        // Entry 0 is x; entries 1 to 7 take the smallest odd numbers other than x. With x = 3 they
        // are 1, 5, 7, 9, 11, 13 and 15. If x is not itself an odd nibble, 15 finds no room, and
        // Encodable turns such offsets down.
        odd_[0] = o.x;
        for (uint32_t i = 1, v = 1; i < 8; v += 2)
            if (v != o.x)
                odd_[i++] = uint8_t(v);
    }

    // The class (0 to 8) whose range holds offset o, or -1; kind 14 uses 0 to 7.
    int ClassFor(uint32_t o, int first, int last) const
    {
        // The ranges do not overlap, so the first one holding o is the only candidate, and failing
        // to code it there ends the search.
        for (int j = first; j <= last; ++j) {
            const uint32_t u = (o - kClasses[j].base) & 0xFFFF;
            if (u < (1u << (kClasses[j].width + 1)))
                return Encodable(u) ? j : -1;
        }
        return -1;
    }
    bool Encodable(uint32_t u) const
    {
        if (opt_.x == 0)
            return true;
        const uint32_t nibble = u & 15;
        return nibble == opt_.x || nibble % 2 == 0 || std::find(odd_ + 1, odd_ + 8, nibble) != odd_ + 8;
    }

    // w + 1 bits as the depacker's ReadWideValue takes them.
    void Value(SpeedStreamWriter& s, uint32_t v, uint32_t w, bool peekLast)
    {
        uint32_t rest = w + 1;
        // The top eight of the w + 1 bits go as a direct byte, the other w - 7 one by one: with w
        // = 9 and v = 0x2A7, the byte is 0xA9 and the bits are 1, 1. Under peekLast the last
        // position is left unwritten and put back, even when w is 7 and it is bit 0 of the direct
        // byte.
        if (w >= 7) {
            const uint8_t top = uint8_t(v >> (w - 7));
            s.Take(peekLast && w == 7 ? uint8_t(top & 0xFE) : top);
            rest = w - 7;
        }
        for (uint32_t i = rest; i-- > 0;) {
            if (i == 0 && peekLast)
                s.PeekBit();
            else
                s.Bit((v >> i) & 1);
        }
        if (peekLast)
            s.PushBack();
    }

    void Offset(SpeedStreamWriter& s, uint32_t o, uint32_t j, std::set<std::string>& used)
    {
        const OffsetClass& c = kClasses[j];
        const uint32_t u = (o - c.base) & 0xFFFF;
        if (opt_.x == 0) {
            Value(s, u, c.width, false);
            return;
        }
        // The low four bits are 0 for x, 1 for an even nibble that follows in three more bits, and
        // 2 * idx or 2 * idx + 1 for an odd one. With x = 3, nibble 5 has idx 2 and is coded 010;
        // the fourth bit belongs to whatever is written next, so it is only peeked.
        const uint32_t nibble = u & 15, high = u & ~15u;
        if (nibble == opt_.x) {
            Value(s, high, c.width, false);
            used.insert("offset nibble x");
        } else if (nibble % 2 == 0) {
            Value(s, high | 1, c.width, false);
            s.Bits(nibble / 2, 3);
            used.insert("offset even nibble");
        } else {
            const uint32_t idx = uint32_t(std::find(odd_ + 1, odd_ + 8, nibble) - odd_);
            const uint32_t giveBacks = s.giveBacks;
            Value(s, high | (idx << 1), c.width, true);
            used.insert(c.width == 7 ? "offset odd nibble, direct byte put back" : "offset odd nibble");
            if (s.giveBacks != giveBacks)
                used.insert(c.width == 7 ? "byte given back after a direct take" : "byte given back");
        }
    }

    void LongLength(SpeedStreamWriter& s, uint32_t len, std::set<std::string>& used)
    {
        // Four bits hold 1 to 15 for lengths 8 to 22, and 0 leads to the longer forms. Length 100
        // is 0 and the byte 78; length 500 is 0, byte 0, then 222 split into byte 3 and six bits
        // of 30.
        if (len <= 22) {
            s.Bits(len - 7, 4);
            used.insert("long length 8-22");
        } else if (len <= 277) {
            s.Bits(0, 4);
            s.Take(uint8_t(len - 22));
            used.insert("long length 23-277");
        } else {
            s.Bits(0, 4);
            s.Take(0);
            const uint32_t t = len - 278;
            s.Take(uint8_t(t >> 6));
            s.Bits(t & 63, 6);
            used.insert("long length 278+");
        }
    }

    Packed Pack(const std::vector<uint8_t>& data)
    {
        if (data.empty())
            throw std::invalid_argument("SpeedPacker needs at least one byte");
        Packed out;
        const std::vector<uint8_t> r = Reversed(data);

        // Dictionary: the repeat byte is the most frequent byte, T the next ones.
        std::array<uint32_t, 256> freq{};
        for (uint8_t v : r)
            ++freq[v];
        std::vector<uint8_t> order(256);
        for (int i = 0; i < 256; ++i)
            order[size_t(i)] = uint8_t(i);
        std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return freq[a] > freq[b]; });
        const uint8_t repeat = order[0];
        std::vector<uint8_t> dict(order.begin() + 1, order.begin() + 1 + opt_.dictSize);
        auto dictIndex = [&](uint8_t v) -> int {
            const auto it = std::find(dict.begin(), dict.end(), v);
            return it == dict.end() ? -1 : int(it - dict.begin());
        };

        std::vector<Token> parsed;
        if (opt_.matches && !opt_.literalsOnly) {
            // Two-byte matches code the distance less 17, longer ones the distance less 1.
            // Distances 1 to 16 wrap below zero and land in class 0. A longer match whose offset
            // has no code may still be taken as two bytes.
            auto usable = [&](uint32_t len, uint32_t d) -> uint32_t {
                if (len >= 3 && ClassFor(d - 1, 1, 8) >= 0)
                    return std::min(len, kMaxSpeedLength);
                if (len >= 2 && ClassFor((d - 17) & 0xFFFF, 0, 7) >= 0)
                    return 2;
                return 0;
            };
            // The parse starts at 1 because r[0] is written as a plain byte right after the tree.
            parsed = GreedyParse(r, 1, 16240, 2, kMaxSpeedLength, usable);
        } else {
            for (size_t i = 1; i < r.size(); ++i) {
                Token t;
                t.byte = r[i];
                parsed.push_back(t);
            }
        }

        // Choose a leaf for every token. Before token k the depacker has
        // produced r[0 .. at), so the last byte written is r[at - 1].
        std::vector<SpeedToken> tokens;
        size_t at = 1;
        for (const Token& t : parsed) {
            SpeedToken st;
            if (!t.literal) {
                st.length = t.length;
                st.distance = t.distance;
                if (t.length == 2) {
                    st.leaf = {14, uint8_t(ClassFor((t.distance - 17) & 0xFFFF, 0, 7))};
                } else {
                    const uint8_t b = uint8_t(ClassFor(t.distance - 1, 1, 8) - 1);
                    // Lengths 3 to 7 give kinds 2, 4, 6, 8 and 10; from 8 on, kind 12 is followed
                    // by the length itself. The parameter is the class less 1, so classes 1 to 8
                    // fit three bits.
                    st.leaf = {uint8_t(t.length >= 8 ? 12 : 2 * (t.length - 2)), b};
                }
                tokens.push_back(st);
                at += t.length;
                continue;
            }
            const uint8_t v = t.byte;
            const int di = dictIndex(v);
            const int delta = int8_t(uint8_t(v - r[at - 1]));
            // A byte that fits several forms takes the first in this order: repeat byte, first
            // dictionary window, second window from dictBase, small difference, whole byte. The
            // last one fits any byte.
            if (opt_.literalsOnly) {
                st.leaf = {24, 0};
                st.value = v;
            } else if (v == repeat) {
                st.leaf = {20, 0};
            } else if (di >= 0 && uint32_t(di) < (1u << std::min(opt_.b1 + 1, 16))) {
                st.leaf = {16, 0};
                st.value = uint32_t(di);
            } else if (di >= int(opt_.dictBase) && uint32_t(di - opt_.dictBase) < (1u << std::min(opt_.b2 + 1, 16))) {
                st.leaf = {18, 0};
                st.value = uint32_t(di - opt_.dictBase);
            } else if (delta >= -8 && delta <= 7) {
                st.leaf = {22, 0};
                // The sign is folded into the lowest bit: 0, 1 and 7 become 0, 2 and 14, while -1,
                // -2 and -8 become 1, 3 and 15, so four bits are enough.
                st.value = delta >= 0 ? uint32_t(2 * delta) : uint32_t(2 * (-delta - 1) + 1);
            } else {
                st.leaf = {24, 0};
                st.value = v;
            }
            tokens.push_back(st);
            ++at;
        }

        // The tree: a balanced tree over the leaves used, with a leaf of no
        // output for filling the stream's end.
        std::set<Leaf> leafSet{{26, 0}};
        for (const SpeedToken& st : tokens)
            leafSet.insert(st.leaf);
        // 256 leaves make 255 pairs, so m is at most 254 and fits its byte.
        if (leafSet.size() > 256)
            throw std::logic_error("too many leaves");
        const std::vector<Leaf> leaves(leafSet.begin(), leafSet.end());
        BuildTree(leaves);

        SpeedStreamWriter s;
        s.Take(opt_.x);
        s.Take(opt_.picture ? 0x80 : 0x00);
        s.Take(opt_.b1);
        s.Take(opt_.b2);
        s.Take(opt_.dictBase);
        s.Take(opt_.dictSize);
        for (size_t i = dict.size(); i-- > 0;)
            s.Take(dict[i]);
        s.Take(repeat);
        const uint32_t m = uint32_t(pairs_.size()) - 1;
        // An m of 0 gets the extra zero byte in front, since a lone 0 could not be told from it.
        // Two leaves give this case, for instance whole-byte literals and the filler.
        if (opt_.zeroZ || m == 0) {
            s.Take(0);
            out.used.insert("zero byte before m");
        } else {
            out.used.insert("no zero byte before m");
        }
        s.Take(uint8_t(m));
        s.StartBitBuffer();
        WriteTree(s);
        s.Take(r[0]);

        s.slotCreated = true;
        for (const SpeedToken& st : tokens) {
            s.slotCreated = false;
            Emit(s, st, out.used);
        }
        // The depacker stops when the stream is used up: the last token must
        // take the stream's last byte and leave nothing given back.
        while (!(s.slotCreated && !s.pending() && s.slots.size() >= opt_.minStream)) {
            s.slotCreated = false;
            // A filler writes only its code, so fillers go on until one opens a new slot, with
            // nothing pending and at least minStream slots in use.
            SpeedToken filler;
            filler.leaf = {26, 0};
            Emit(s, filler, out.used);
        }

        out.file = s.File(uint32_t(data.size()));
        out.used.insert("tree of " + std::to_string(m + 1) + " pairs");
        return out;
    }

private:
    struct Node {
        bool leaf = false;
        Leaf value{};
        int child1 = -1, child0 = -1;
    };

    // Splits the sorted leaves in half until one remains; a 1 bit leads to the first half, a 0 bit
    // to the second. Three leaves get the codes 1, 01 and 00. The filler sorts last, so its code
    // is all zeros.
    int Build(const std::vector<Leaf>& leaves, size_t from, size_t to, std::vector<bool>& path)
    {
        // An index is kept instead of a reference, because the recursive calls grow nodes_ and may
        // move it.
        const int id = int(nodes_.size());
        nodes_.push_back({});
        if (to - from == 1) {
            nodes_[size_t(id)].leaf = true;
            nodes_[size_t(id)].value = leaves[from];
            codes_[leaves[from]] = path;
            return id;
        }
        const size_t mid = from + (to - from) / 2;
        path.push_back(true);
        const int c1 = Build(leaves, from, mid, path);
        path.back() = false;
        const int c0 = Build(leaves, mid, to, path);
        path.pop_back();
        nodes_[size_t(id)].child1 = c1;
        nodes_[size_t(id)].child0 = c0;
        return id;
    }

    void BuildTree(const std::vector<Leaf>& leaves)
    {
        std::vector<bool> path;
        Build(leaves, 0, leaves.size(), path);
        // Pairs in the order the description lists them: breadth first.
        std::deque<int> queue{0};
        while (!queue.empty()) {
            const int id = queue.front();
            queue.pop_front();
            pairs_.push_back(id);
            // child1 is queued before child0, as in WriteTree, so the pairs come in the same order
            // as the 0 bits that announce them.
            for (int c : {nodes_[size_t(id)].child1, nodes_[size_t(id)].child0})
                if (!nodes_[size_t(c)].leaf)
                    queue.push_back(c);
        }
    }

    void WriteTree(SpeedStreamWriter& s)
    {
        for (int id : pairs_) {
            for (int c : {nodes_[size_t(id)].child1, nodes_[size_t(id)].child0}) {
                const Node& child = nodes_[size_t(c)];
                if (!child.leaf) {
                    s.Bit(0);
                    continue;
                }
                s.Bit(1);
                // kind / 2 is 1 to 7 for matches, which leaves 0 free to announce the kinds from
                // 16 on. For those the second field picks the kind, 5 being the filler.
                if (child.value.kind <= 14) {
                    s.Bits(child.value.kind / 2u, 3);
                    s.Bits(child.value.param, 3);
                } else {
                    s.Bits(0, 3);
                    s.Bits((child.value.kind - 16) / 2u, 3);
                }
            }
        }
    }

    void Emit(SpeedStreamWriter& s, const SpeedToken& t, std::set<std::string>& used)
    {
        // The code must come first: reading it also starts on any byte given back, so the Take
        // calls after it do not meet a pending one.
        for (bool bit : codes_.at(t.leaf))
            s.Bit(bit ? 1 : 0);
        const uint32_t kind = t.leaf.kind;
        used.insert("kind " + std::to_string(kind));
        switch (kind) {
        case 2: case 4: case 6: case 8: case 10:
            Offset(s, (t.distance - 1) & 0xFFFF, t.leaf.param + 1u, used);
            used.insert("class " + std::to_string(t.leaf.param + 1));
            break;
        case 12:
            LongLength(s, t.length, used);
            Offset(s, (t.distance - 1) & 0xFFFF, t.leaf.param + 1u, used);
            used.insert("class " + std::to_string(t.leaf.param + 1));
            break;
        case 14:
            Offset(s, (t.distance - 17) & 0xFFFF, t.leaf.param, used);
            used.insert("kind 14 class " + std::to_string(t.leaf.param));
            break;
        case 16:
            Value(s, t.value, opt_.b1, false);
            break;
        case 18:
            Value(s, t.value, opt_.b2, false);
            break;
        case 22:
            s.Bits(t.value, 4);
            break;
        case 24:
            s.Take(uint8_t(t.value));
            break;
        default:
            break;
        }
    }

    SpeedOptions opt_;
    uint8_t odd_[8] = {};
    std::vector<Node> nodes_;
    std::vector<int> pairs_;
    std::map<Leaf, std::vector<bool>> codes_;
};

// The inverse of the depacker's picture pass: plane words back to 4-bit pixels.
std::vector<uint8_t> PlanesToPixels(std::vector<uint8_t> data)
{
    // Eight bytes hold four big-endian plane words and become 16 pixels, word 0 giving the top bit
    // of each. Words 0x8000, 0, 0, 0 turn into the byte 0x80 and seven zero bytes. A tail shorter
    // than eight bytes stays as it is.
    for (size_t g = 0; g + 8 <= data.size(); g += 8) {
        uint8_t* group = &data[g];
        uint16_t planes[4];
        for (int k = 0; k < 4; ++k)
            planes[k] = uint16_t(group[2 * k] << 8 | group[2 * k + 1]);
        for (int i = 0; i < 16; ++i) {
            uint32_t nibble = 0;
            for (int k = 0; k < 4; ++k)
                nibble |= ((planes[k] >> (15 - i)) & 1u) << (3 - k);
            uint8_t& byte = group[i >> 1];
            byte = (i & 1) ? uint8_t((byte & 0xF0) | nibble) : uint8_t((byte & 0x0F) | nibble << 4);
        }
    }
    return data;
}

}  // namespace

Packed PackSpeedPacker(const std::vector<uint8_t>& data, const SpeedOptions& options)
{
    SpeedEncoder encoder(options);
    return encoder.Pack(options.picture ? PlanesToPixels(data) : data);
}

std::vector<uint8_t> WithRepeats(const std::vector<uint8_t>& data, std::initializer_list<uint32_t> lengths,
                                 std::initializer_list<uint32_t> distances, uint32_t seed)
{
    // Bytes are appended in the order in which a backward depacker writes them, so the repeats end
    // up in front of data in the result.
    std::vector<uint8_t> f(data.rbegin(), data.rend());
    std::mt19937 rng(seed);
    for (uint32_t d : distances) {
        for (uint32_t len : lengths) {
            for (int k = 0; k < 8; ++k)
                f.push_back(uint8_t(rng()));
            for (uint32_t k = 0; k <= len; ++k) {
                // d must lie between 1 and the number of bytes present. Copying byte by byte lets
                // a distance shorter than the length repeat itself. The one changed byte after the
                // copy ends the match at exactly len bytes for this distance.
                const uint8_t v = f[f.size() - d];
                f.push_back(k < len ? v : uint8_t(v ^ 0x55));
            }
        }
    }
    return {f.rbegin(), f.rend()};
}

}  // namespace greedy

namespace greedy {

namespace {

// A greedy parse for the generation packers: at each position the longest
// copy (at most maxLength bytes, from at most maxDistance back) that
// `usable` allows, else a literal. `s` is in the depacker's writing order.
struct GenToken {
    uint32_t count = 0;  // 0: the literal s[at]
    uint32_t dist = 0;
    size_t at = 0;
};
std::vector<GenToken> ParseForGeneration(const std::vector<uint8_t>& s, uint32_t maxDistance, uint32_t maxLength,
                                         const std::function<uint32_t(uint32_t, uint32_t)>& usable)
{
    std::vector<GenToken> tokens;
    for (size_t i = 0; i < s.size();) {
        uint32_t bestLength = 0, bestDist = 0;
        // Tries each distance from near to far, and only a longer take replaces the best, so ties
        // go to the nearest.
        for (uint32_t d = 1; d <= maxDistance && d <= i; ++d) {
            uint32_t len = 0;
            while (i + len < s.size() && len < maxLength && s[i + len] == s[i + len - d])
                ++len;
            const uint32_t take = len >= 2 ? usable(len, d) : 0;
            if (take > bestLength) {
                bestLength = take;
                bestDist = d;
            }
        }
        if (bestLength >= 2) {
            tokens.push_back({bestLength, bestDist, i});
            i += bestLength;
        } else {
            tokens.push_back({0, 0, i});
            ++i;
        }
    }
    return tokens;
}

// Consecutive literals as runs of at most maxRun: calls literals(from, n)
// and copy(token) in order.
void ForEachRun(const std::vector<GenToken>& tokens, uint32_t maxRun, const std::function<void(size_t, uint32_t)>& literals,
                const std::function<void(const GenToken&)>& copy)
{
    for (size_t k = 0; k < tokens.size();) {
        if (tokens[k].count) {
            copy(tokens[k++]);
            continue;
        }
        const size_t from = tokens[k].at;
        uint32_t n = 0;
        // Literal tokens stand for consecutive positions, so the start and the count describe the
        // whole run. With maxRun 30, 70 literals come out as 30, 30 and 10.
        while (k < tokens.size() && !tokens[k].count && n < maxRun) {
            ++n;
            ++k;
        }
        literals(from, n);
    }
}

void PutLow(BitList& b, uint32_t value, uint32_t k)
{
    for (uint32_t i = 0; i < k; ++i)
        b.bits.push_back(uint8_t(value >> i & 1));
}

// run-sum(k, stop) coding of v, fields first-high or first-low.
void PutRunSum(BitList& b, uint64_t v, uint32_t k, uint32_t stop, bool low = false)
{
    // The fields add up to v, and a field equal to stop says that another follows. With k = 3 and
    // stop = 7, 16 is written 7, 7, 2 and 7 is written 7, 0. stop must be above 0 and fit into k
    // bits.
    for (;;) {
        const uint32_t field = v >= stop ? stop : uint32_t(v);
        if (low)
            PutLow(b, field, k);
        else
            b.Put(field, k);
        if (field != stop)
            return;
        v -= stop;
    }
}

enum class Marker { None, Lowest, Highest, Count };

// The bits in reading order as units of unitBytes: read from the end
// (tailFirst) or the start, each from its top or bottom. The first unit read
// holds the leftover bits and, with Lowest or Highest, a marker bit next to
// them; with Count, `firstBits` gets their number.
std::vector<uint8_t> UnitStream(const BitList& b, uint32_t unitBytes, bool tailFirst, bool bottomUp, Marker marker,
                                uint32_t* firstBits = nullptr)
{
    const size_t total = b.bits.size();
    const uint32_t unitBits = unitBytes * 8;
    // With 45 bits in 32-bit units, the first unit takes 13 and the next one is full. None fills
    // the first unit instead and leaves the zeros in the last. With Count, an exact multiple makes
    // the first unit full, so the count is 0 only when there are no bits.
    size_t first = total % unitBits;
    if (marker == Marker::None)
        first = std::min<size_t>(unitBits, total);
    if (marker == Marker::Count && first == 0)
        first = std::min<size_t>(unitBits, total);
    if (firstBits)
        *firstBits = uint32_t(first);
    std::vector<uint64_t> units;
    size_t at = 0;
    auto place = [&](uint64_t& unit, size_t i, uint8_t bit) {
        if (bit)
            unit |= uint64_t(1) << (bottomUp ? i : unitBits - 1 - i);
    };
    uint64_t unit = 0;
    for (size_t i = 0; i < first; ++i)
        place(unit, i, b.bits[at++]);
    // For both marker kinds first is below unitBits, so there is room; an exact multiple gets a
    // first unit with the marker alone. With 13 bits filled from the top of 32, they lie in bits
    // 31 to 19 and the marker in 18.
    if (marker == Marker::Lowest)
        unit |= uint64_t(1) << (unitBits - 1 - first);
    if (marker == Marker::Highest)
        unit |= uint64_t(1) << first;
    units.push_back(unit);
    while (at < total) {
        unit = 0;
        for (size_t i = 0; i < unitBits && at < total; ++i)
            place(unit, i, b.bits[at++]);
        units.push_back(unit);
    }
    if (!tailFirst && total == 0)
        units.clear();
    if (tailFirst)
        std::reverse(units.begin(), units.end());
    std::vector<uint8_t> out;
    for (uint64_t u : units)
        for (uint32_t k = unitBytes; k-- > 0;)
            out.push_back(uint8_t(u >> (8 * k)));
    return out;
}

void PutU32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(uint8_t(x >> s));
}

// 2.7x's run pass, packer side: runs of 3 to 257 equal bytes, and the run
// bytes themselves escaped with a 0.
std::vector<uint8_t> RunPass(const std::vector<uint8_t>& data, uint8_t r0, uint8_t r1, uint8_t r2, Packed& out)
{
    std::vector<uint8_t> mid;
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        // 257 is the limit because run - 2 is stored in one byte. It is at least 1, which keeps 0
        // free as the escape after a single run byte. Five bytes of 0x41 become r0, 3, 0x41; a run
        // of r2 needs only r1 and the count.
        while (i + run < data.size() && data[i + run] == data[i] && run < 257)
            ++run;
        if (run >= 3) {
            if (data[i] == r2) {
                mid.insert(mid.end(), {r1, uint8_t(run - 2)});
            } else {
                mid.insert(mid.end(), {r0, uint8_t(run - 2), data[i]});
            }
            out.used.insert("run pass");
            i += run;
            continue;
        }
        mid.push_back(data[i]);
        if (data[i] == r0 || data[i] == r1) {
            mid.push_back(0);
            out.used.insert("run byte");
        }
        ++i;
    }
    return mid;
}

}  // namespace

Packed PackStoneCrackerGeneration(const std::vector<uint8_t>& data, uint8_t packer)
{
    Packed out;
    if (packer == kPackerStoneCrackerAys) {
        out = PackStoneCracker(data, 12);
        std::copy_n("AYS!", 4, out.file.begin());
        return out;
    }
    const auto reversed = [](std::vector<uint8_t> v) {
        std::reverse(v.begin(), v.end());
        return v;
    };
    const uint32_t n = uint32_t(data.size());
    BitList b;
    switch (packer) {
    case kPackerStoneCracker2x7: {
        const uint8_t r0 = 0xFE, r1 = 0xFD, r2 = 0x20, w0 = 10, w1 = 5, w2 = 4;
        const std::vector<uint8_t> mid = RunPass(data, r0, r1, r2, out);
        const auto s = reversed(mid);
        // The length less 5 has w1 + 1 = 6 bits, so 68 is the longest copy. Distances are stored
        // as they are here, hence the tests below use < and not <=.
        const uint32_t longMax = 5 + (1u << (w1 + 1)) - 1;
        auto usable = [&](uint32_t len, uint32_t d) -> uint32_t {
            if (len >= 5 && d < (1u << (w0 + 1)))
                return std::min(len, longMax);
            if (len >= 4 && d < 1024)
                return 4;
            if (len >= 3 && d < 512)
                return 3;
            return d < 256 ? 2 : 0;
        };
        const auto tokens = ParseForGeneration(s, (1u << (w0 + 1)) - 1, longMax, usable);
        ForEachRun(
            tokens, 8 + (1u << (w2 + 1)) - 1,
            [&](size_t from, uint32_t count) {
                // The prefixes are 00 for a short literal run, 010 for a long one, 011 for copies
                // of 5 or more, 10 for 2, 110 for 3 and 111 for 4; none begins another. A run of 8
                // is stored as 0 in its three bits.
                if (count <= 8) {
                    b.Put(0, 2).Put(count & 7, 3);
                    out.used.insert("literal run");
                } else {
                    b.Put(2, 3).Put(count - 8, w2 + 1);
                    out.used.insert("literal run long");
                }
                for (uint32_t k = 0; k < count; ++k)
                    b.Put(s[from + k], 8);
            },
            [&](const GenToken& t) {
                if (t.count >= 5) {
                    b.Put(3, 3).Put(t.count - 5, w1 + 1).Put(t.dist, w0 + 1);
                    out.used.insert("copy long");
                } else if (t.count == 4) {
                    b.Put(7, 3).Put(t.dist, 10);
                } else if (t.count == 3) {
                    b.Put(6, 3).Put(t.dist, 9);
                } else {
                    b.Put(2, 2).Put(t.dist, 8);
                }
                out.used.insert("copy " + std::to_string(std::min(t.count, 5u)));
            });
        const auto stream = UnitStream(b, 4, true, false, Marker::Lowest);
        out.file = {r0, r1, r2, w0};
        PutU32(out.file, uint32_t(mid.size()));
        PutU32(out.file, n);
        PutU32(out.file, uint32_t(stream.size()));
        out.file.insert(out.file.end(), {w1, w2});
        out.file.insert(out.file.end(), stream.begin(), stream.end());
        return out;
    }
    case kPackerStoneCracker2x9:
    case kPackerStoneCrackerS300:
    case kPackerStoneCracker1am: {
        const bool v300 = packer != kPackerStoneCracker2x9;
        const uint8_t m[4] = {8, 9, 10, 12};
        const auto s = reversed(data);
        // Distances are stored less 1 in widths of 9, 10, 11 and 13 bits, so they reach 512, 1024,
        // 2048 and 8192.
        auto usable = [&](uint32_t len, uint32_t d) -> uint32_t {
            if (len >= 5 && d <= (1u << (m[3] + 1)))
                return len;
            for (uint32_t sel = 3; sel-- > 0;)
                if (len >= sel + 2 && d <= (1u << (m[sel] + 1)))
                    return sel + 2;
            return 0;
        };
        const auto tokens = ParseForGeneration(s, 1u << (m[3] + 1), 400, usable);
        ForEachRun(
            tokens, 40,
            [&](size_t from, uint32_t count) {
                b.Put(1, 1);
                // With v300 the count is stored less 1: eight literals give 7, 0 there and 7, 1
                // without it.
                PutRunSum(b, count - (v300 ? 1 : 0), 3, 7);
                for (uint32_t k = 0; k < count; ++k)
                    PutLow(b, s[from + k], 8);
                out.used.insert(count >= 8 ? "literal run long" : "literal run");
            },
            [&](const GenToken& t) {
                b.Put(0, 1);
                uint32_t width = m[3] + 1u;
                if (t.count < 5) {
                    b.Put(t.count - 2, 2);
                    width = m[t.count - 2] + 1u;
                    out.used.insert("copy " + std::to_string(t.count));
                } else if (v300 ? t.dist <= 256 : t.count < 19) {
                    // This 1 bit depends on the variant. With v300 it marks a distance of up to
                    // 256, stored in eight bits; without, a length of 5 to 18 at the full width.
                    // Length 20 without v300 takes the 0 bit below and then 1 in seven bits.
                    b.Put(3, 2).Put(1, 1);
                    PutRunSum(b, t.count - 5, 3, 7);
                    if (v300)
                        width = 8;
                    out.used.insert("copy long");
                } else {
                    b.Put(3, 2).Put(0, 1);
                    PutRunSum(b, t.count - (v300 ? 5 : 19), 7, 127);
                    out.used.insert("copy longer");
                }
                b.Put(t.dist - 1, width);
            });
        const auto stream = UnitStream(b, 4, true, true, Marker::Highest);
        if (v300) {
            out.file = {'S', '3', '0', '0'};
            if (packer == kPackerStoneCracker1am)
                out.file = {'1', 'A', 'M', 0};
            out.file.insert(out.file.end(), m, m + 4);
        } else {
            out.file.assign(m, m + 4);
        }
        PutU32(out.file, n);
        PutU32(out.file, uint32_t(stream.size()));
        out.file.insert(out.file.end(), stream.begin(), stream.end());
        return out;
    }
    case kPackerStoneCrackerS310:
    case kPackerStoneCrackerS400:
    case kPackerStoneCrackerS401:
    case kPackerStoneCracker2am: {
        const bool d310 = packer == kPackerStoneCrackerS310;
        const bool f401 = packer == kPackerStoneCrackerS401 || packer == kPackerStoneCracker2am;
        auto usable = [](uint32_t len, uint32_t d) -> uint32_t { return len >= 3 && d < 4096 ? len : 0; };
        // The data is not reversed for this group, which is coded from the first byte to the last.
        const auto tokens = ParseForGeneration(data, 4095, 300, usable);
        ForEachRun(
            tokens, 30,
            [&](size_t from, uint32_t count) {
                b.Put(0, 1);
                PutRunSum(b, count - (f401 ? 1 : 0), 3, 7);
                for (uint32_t k = 0; k < count; ++k)
                    b.Put(data[from + k], 8);
                out.used.insert("literal run");
            },
            [&](const GenToken& t) {
                b.Put(1, 1);
                // The short forms need exactly 3 or 4 bytes and a distance that fits 10 or 11
                // bits. A copy of 4 from 3000 back takes the far form, with 1 as its length field.
                if (t.count == 3 && t.dist < 1024) {
                    b.Put(0, 2).Put(t.dist, 10);
                    out.used.insert("copy 3");
                } else if (t.count == 4 && t.dist < 2048) {
                    b.Put(1, 2).Put(t.dist, 11);
                    out.used.insert("copy 4");
                } else {
                    const bool near = t.dist < 256;
                    b.Put(near ? 3 : 2, 2).Put(t.dist, near ? 8 : 12);
                    if (d310)
                        PutRunSum(b, t.count - 3, 4, 15);
                    else
                        PutRunSum(b, t.count - 3, 3, 7);
                    out.used.insert(near ? "copy long near" : "copy long far");
                }
            });
        const auto stream = UnitStream(b, d310 ? 4 : 2, false, false, Marker::None);
        const char* tag = packer == kPackerStoneCrackerS310   ? "S310"
                          : packer == kPackerStoneCrackerS400 ? "S400"
                          : packer == kPackerStoneCrackerS401 ? "S401"
                                                              : "2AM";
        // For the three-letter tag, the fourth byte is the string's terminating zero.
        out.file.assign(tag, tag + 4);
        PutU32(out.file, n);
        PutU32(out.file, uint32_t(stream.size()));
        out.file.insert(out.file.end(), stream.begin(), stream.end());
        return out;
    }
    default: {
        // Each base is the one before plus 1 << its bits, so the ranges join and reach distance
        // 5408. Distance 300 gives 299, so selector 2 and 11 in ten bits.
        static constexpr uint16_t kBase[] = {0, 32, 288, 1312};
        static constexpr uint8_t kBits[] = {5, 8, 10, 12};
        const auto s = reversed(data);
        auto usable = [](uint32_t len, uint32_t d) -> uint32_t { return d <= 1312 + 4096 ? len : 0; };
        const auto tokens = ParseForGeneration(s, 1312 + 4096, 300, usable);
        ForEachRun(
            tokens, 1,
            [&](size_t from, uint32_t) {
                b.Put(0, 1);
                PutLow(b, s[from], 8);
                out.used.insert("literal");
            },
            [&](const GenToken& t) {
                b.Put(1, 1);
                uint32_t sel = 3;
                while (t.dist - 1 < kBase[sel])
                    --sel;
                PutLow(b, sel, 2);
                PutLow(b, t.dist - 1 - kBase[sel], kBits[sel]);
                out.used.insert("distance " + std::to_string(sel));
                // Three zeros lead to the lengths from 5 on, stored as a sum of 3-bit fields with
                // the lowest bit first: length 13 is 000, then 7 and 1.
                if (t.count <= 4) {
                    b.Put(1, t.count - 1);  // 1, 01 or 001
                } else {
                    b.Put(0, 3);
                    PutRunSum(b, t.count - 5, 3, 7, true);
                }
                out.used.insert("copy " + std::to_string(std::min(t.count, 5u)));
            });
        uint32_t valid = 0;
        const auto stream = UnitStream(b, 2, true, true, Marker::Count, &valid);
        const char* tag = packer == kPackerStoneCrackerZg ? "Z&G!" : packer == kPackerStoneCrackerZulu ? "ZULU" : "S403";
        out.file.assign(tag, tag + 4);
        PutU32(out.file, 0x50);
        PutU32(out.file, n);
        PutU32(out.file, uint32_t(stream.size()));
        out.file.insert(out.file.end(), stream.begin(), stream.end());
        out.file.insert(out.file.end(), {uint8_t(valid >> 8), uint8_t(valid)});
        return out;
    }
    }
}

Packed PackPowerPackerEncrypted(const std::vector<uint8_t>& data, std::array<uint8_t, 4> widths, uint32_t key)
{
    Packed plain = PackPowerPacker(data, widths);
    Packed out;
    out.padBits = plain.padBits;
    out.used = plain.used;
    out.file = {'P', 'X', '2', '0', 0x12, 0x34};
    out.file.insert(out.file.end(), plain.file.begin() + 4, plain.file.end());
    // The widths in bytes 6 to 9 and the last four bytes stay as they are. The stream is made of
    // whole longwords, so the loop stops right before that trailer. The key is applied high byte
    // first.
    for (size_t at = 10; at + 4 < out.file.size(); at += 4)
        for (int k = 0; k < 4; ++k)
            out.file[at + size_t(k)] ^= uint8_t(key >> (24 - 8 * k));
    return out;
}

}  // namespace greedy
