#include "png/Lzw.h"

#include <array>

namespace {

constexpr uint32_t kMaxCodes = 4096;
// Open addressing over (prefix code, next index) pairs; a prime above twice
// the table's codes keeps the probes short.
constexpr uint32_t kHashSize = 9973;

class CodeWriter {
public:
    explicit CodeWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Put(uint32_t code, uint32_t bits)
    {
        buffer_ |= uint64_t(code) << filled_;
        filled_ += bits;
        while (filled_ >= 8) {
            out_.push_back(uint8_t(buffer_));
            buffer_ >>= 8;
            filled_ -= 8;
        }
    }
    void Flush()
    {
        if (filled_ > 0)
            out_.push_back(uint8_t(buffer_));
        buffer_ = 0;
        filled_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t buffer_ = 0;
    uint32_t filled_ = 0;
};

}  // namespace

void LzwEncode(std::span<const uint8_t> indexes, uint32_t minCodeSize, std::vector<uint8_t>& out)
{
    const uint32_t clear = 1u << minCodeSize, end = clear + 1;
    // key: prefix << 8 | index, plus one so that 0 marks a free slot
    std::array<uint32_t, kHashSize> keys;
    std::array<uint16_t, kHashSize> codes;
    keys.fill(0);
    uint32_t next = end + 1, codeSize = minCodeSize + 1;
    CodeWriter writer(out);
    writer.Put(clear, codeSize);
    if (indexes.empty()) {
        writer.Put(end, codeSize);
        writer.Flush();
        return;
    }
    uint32_t prefix = indexes[0];
    for (size_t i = 1; i < indexes.size(); ++i) {
        const uint32_t k = indexes[i];
        const uint32_t key = (prefix << 8 | k) + 1;
        uint32_t h = key % kHashSize;
        while (keys[h] != 0 && keys[h] != key)
            h = h + 1 == kHashSize ? 0 : h + 1;
        if (keys[h] == key) {
            prefix = codes[h];
            continue;
        }
        writer.Put(prefix, codeSize);
        keys[h] = key;
        codes[h] = uint16_t(next++);
        // The decoder widens its codes once it has as many entries as the
        // current width can name, one code behind the encoder.
        if (next > (1u << codeSize) && codeSize < 12)
            ++codeSize;
        if (next == kMaxCodes) {
            writer.Put(clear, codeSize);
            keys.fill(0);
            next = end + 1;
            codeSize = minCodeSize + 1;
        }
        prefix = k;
    }
    writer.Put(prefix, codeSize);
    // The decoder counts this last code as an entry before it reads the end
    // code, and may widen for it.
    if (next + 1 > (1u << codeSize) && codeSize < 12)
        ++codeSize;
    writer.Put(end, codeSize);
    writer.Flush();
}
