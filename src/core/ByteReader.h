// A bounds-checked big-endian reader over a byte span. Every decoder reads file
// bytes through it: has() says whether a field lies inside the data, and the
// accessors return 0 for anything outside instead of reading past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : bytes_(data, size) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }
    const uint8_t* data() const { return bytes_.data(); }
    std::span<const uint8_t> span() const { return bytes_; }

    // True when the n bytes at offset `at` lie inside the data.
    bool has(size_t at, size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }

    uint8_t u8(size_t at) const { return has(at, 1) ? bytes_[at] : 0; }
    uint16_t u16be(size_t at) const
    {
        return has(at, 2) ? static_cast<uint16_t>((bytes_[at] << 8) | bytes_[at + 1]) : 0;
    }
    uint32_t u32be(size_t at) const
    {
        if (!has(at, 4))
            return 0;
        return (uint32_t(bytes_[at]) << 24) | (uint32_t(bytes_[at + 1]) << 16) |
               (uint32_t(bytes_[at + 2]) << 8) | uint32_t(bytes_[at + 3]);
    }
    int16_t s16be(size_t at) const { return static_cast<int16_t>(u16be(at)); }
    int32_t s32be(size_t at) const { return static_cast<int32_t>(u32be(at)); }

    // True when the n bytes at `at` equal `text` (n characters, no terminator needed).
    bool matches(size_t at, const char* text, size_t n) const
    {
        if (!has(at, n))
            return false;
        for (size_t i = 0; i < n; ++i)
            if (bytes_[at + i] != static_cast<uint8_t>(text[i]))
                return false;
        return true;
    }

    // A sub-span; empty when it does not lie inside the data.
    ByteReader sub(size_t at, size_t n) const
    {
        return has(at, n) ? ByteReader(bytes_.subspan(at, n)) : ByteReader();
    }

private:
    std::span<const uint8_t> bytes_;
};

// Big-endian stores into a buffer the caller has sized.
inline void PutU16be(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutU32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
