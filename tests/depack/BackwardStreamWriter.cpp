/*
 * Collects bits and raw bytes as a list of chunks in reading order, then lays the chunks out
 * backwards in memory. Bits keep filling the unit at current_ even after raw chunks were added
 * behind it. A new unit is opened only when another bit needs it.
 */
#include "BackwardStreamWriter.h"

namespace testpack {

namespace {

uint8_t Reversed(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = uint8_t(r << 1 | ((b >> i) & 1));
    return r;
}

}  // namespace

BackwardStreamWriter::BackwardStreamWriter(unsigned unitBytes, bool marker, bool reverseBytes)
    : unitBits_(unitBytes * 8), marker_(marker), reverseBytes_(reverseBytes)
{
    chunks_.push_back(Chunk{true, 0, 0, {}});
}

void BackwardStreamWriter::Bits(uint32_t value, unsigned k)
{
    for (unsigned i = k; i-- > 0;) {
        // The first unit keeps room for its marker bit.
        const unsigned capacity = (current_ == 0 && marker_) ? unitBits_ - 1 : unitBits_;
        if (chunks_[current_].used == capacity) {
            chunks_.push_back(Chunk{true, 0, 0, {}});
            current_ = chunks_.size() - 1;
        }
        // The reference is taken after push_back, which may move the chunks.
        Chunk& c = chunks_[current_];
        c.value = (c.value << 1) | ((value >> i) & 1);
        ++c.used;
        ++bitCount_;
    }
}

void BackwardStreamWriter::Raw(const uint8_t* bytes, size_t n)
{
    if (n == 0)
        return;
    Chunk c;
    c.raw.assign(bytes, bytes + n);
    chunks_.push_back(std::move(c));
}

std::vector<uint8_t> BackwardStreamWriter::Finish() const
{
    std::vector<uint8_t> out;
    for (size_t i = chunks_.size(); i-- > 0;) {
        const Chunk& c = chunks_[i];
        if (!c.isUnit) {
            out.insert(out.end(), c.raw.begin(), c.raw.end());
            continue;
        }
        // A stream without marker and without bits has no unit at all.
        if (c.used == 0 && !marker_)
            continue;
        uint64_t v = c.value;
        unsigned used = c.used;
        // With 1-byte units and bits 1, 0, 1, the value 101 becomes 1011 with the marker and 0xB0
        // after the shift to the top.
        if (i == 0 && marker_) {
            v = (v << 1) | 1;
            ++used;
        }
        v <<= unitBits_ - used;
        for (unsigned b = unitBits_; b >= 8; b -= 8)
            out.push_back(uint8_t(v >> (b - 8)));
    }
    if (reverseBytes_)
        for (uint8_t& b : out)
            b = Reversed(b);
    return out;
}

}  // namespace testpack
