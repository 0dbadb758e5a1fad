// Hand-made SpeedPacker 3 streams, written bit by bit from the format's
// layout: the leaves and inner nodes of the token tree, the start values and
// the filler that ends a stream. The depacker tests and the benchmarks'
// file writer share them.
#pragma once

#include <cstdint>
#include <vector>

#include "GreedyPackers.h"

namespace speedstream {

using greedy::SpeedStreamWriter;

// Leaf codes of the token tree description.
inline void MatchLeaf(SpeedStreamWriter& w, uint32_t a, uint32_t b)
{
    w.Bit(1);
    w.Bits(a, 3);
    w.Bits(b, 3);
}
inline void ByteLeaf(SpeedStreamWriter& w, uint32_t c)
{
    w.Bit(1);
    w.Bits(0, 3);
    w.Bits(c, 3);
}
inline void Inner(SpeedStreamWriter& w) { w.Bit(0); }
constexpr uint32_t kDictionary = 0, kDictionaryPlusBase = 1, kRepeat = 2, kDelta = 3, kLiteral = 4, kNothing = 5;

// The start values, taken in this order: x, F, b1, b2, s, N, the dictionary
// (its last byte first), R, the zero byte, m and the bit buffer.
struct Start {
    uint8_t x = 0, b1 = 0, b2 = 0, s = 0;
    std::vector<uint8_t> dict;
    uint8_t repeat = 'R';
    uint8_t m = 0;
};
inline void WriteStart(SpeedStreamWriter& w, const Start& st)
{
    for (uint8_t v : {st.x, uint8_t(0), st.b1, st.b2, st.s, uint8_t(st.dict.size())})
        w.Take(v);
    for (size_t i = st.dict.size(); i-- > 0;)
        w.Take(st.dict[i]);
    w.Take(st.repeat);
    w.Take(0);
    w.Take(st.m);
    w.StartBitBuffer();
}

// Tokens of no output (code `filler`, `bits` long) until the stream has its
// 16 bytes and the last token took its last byte: the depacker then stops
// right behind it.
inline void Finish(SpeedStreamWriter& w, uint32_t filler, uint32_t bits)
{
    do {
        w.slotCreated = false;
        w.Bits(filler, bits);
    } while (!(w.slotCreated && w.slots.size() >= 16));
}

// A stream whose tree is one pair of single-byte leaves (codes 1 and 0), then
// the first byte, taken directly.
inline SpeedStreamWriter OnePair(const Start& st, uint32_t leaf1, uint32_t leaf0, uint8_t first)
{
    SpeedStreamWriter w;
    WriteStart(w, st);
    ByteLeaf(w, leaf1);
    ByteLeaf(w, leaf0);
    w.Take(first);
    return w;
}

}  // namespace speedstream
