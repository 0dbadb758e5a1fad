// Atari ST screen memory and palette conversions, the start-up tables and a
// few small checks shared by the readers.
#include "core/Atari.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/Img.h"

namespace {

// First column at which colour c of a Spectrum 512 line switches to the next
// of its three palettes: 1, 5, 21, 25, 41, 45, ... 141, 145.
constexpr int SpectrumSwitchColumn(int c) { return (c % 2 == 0) ? 10 * c + 1 : 10 * c - 5; }

// The STE stores the least significant bit of a 4-bit level in bit 3 of the nibble.
inline unsigned SteLevel(unsigned nibble) { return ((nibble & 7) << 1) | ((nibble >> 3) & 1); }

inline uint16_t WordAt(const uint8_t* words, uint32_t i)
{
    return uint16_t((words[2 * size_t(i)] << 8) | words[2 * size_t(i) + 1]);
}

constexpr uint16_t kSteBits = 0x0888;

template <int Levels>
constexpr std::array<uint8_t, Levels> MakeLevelTable()
{
    std::array<uint8_t, Levels> table{};
    for (int i = 0; i < Levels; ++i)
        table[size_t(i)] = uint8_t(ScaleLevel(Levels, 256, i));
    return table;
}

struct ColumnTables {
    std::array<uint16_t, 320 * 16> spectrum{}, quantum{}, photochrome{};
    std::array<int16_t, 640 * 4> hrm{};
};

constexpr ColumnTables MakeColumnTables()
{
    ColumnTables t;
    for (int x = 0; x < 640; ++x)
        for (int j = 0; j < 4; ++j)
            t.hrm[size_t(4 * x + j)] = int16_t(4 * ((x + 80 - 40 * (j / 2) - 8 * (j % 2)) / 80) + j - 1);

    // Quantum Paint and Percy's Interlaced: each colour changes palette once per line.
    constexpr int quantumSwitch[16] = {76, 80, 96, 100, 116, 120, 136, 140, 168, 172, 188, 192, 208, 212, 228, 232};
    for (int x = 0; x < 320; ++x) {
        for (int c = 0; c < 16; ++c) {
            const int x1 = SpectrumSwitchColumn(c);
            const int spectrum = (x >= x1) + (x >= x1 + 160);
            const int quantum = (x >= quantumSwitch[c]);
            const int photochrome = (x >= 4 * c) + (c < 14 && x >= 4 * c + 76) + (c < 14 && x >= x1 + 175) +
                                    (c == 14 && x >= 148) + (c == 15 && x >= 152);
            t.spectrum[size_t(16 * x + c)] = uint16_t(16 * spectrum + c);
            t.quantum[size_t(16 * x + c)] = uint16_t(16 * quantum + c);
            t.photochrome[size_t(16 * x + c)] = uint16_t(16 * photochrome + c);
        }
    }
    return t;
}

constexpr std::array<uint8_t, 8> kLevels3 = MakeLevelTable<8>();
constexpr std::array<uint8_t, 16> kLevels4 = MakeLevelTable<16>();
constexpr std::array<uint8_t, 32> kLevels5 = MakeLevelTable<32>();
constexpr std::array<uint8_t, 64> kLevels6 = MakeLevelTable<64>();
constexpr ColumnTables kColumns = MakeColumnTables();

}  // namespace

const uint8_t* const LevelTable3 = kLevels3.data();
const uint8_t* const LevelTable4 = kLevels4.data();
const uint8_t* const LevelTable5 = kLevels5.data();
const uint8_t* const LevelTable6 = kLevels6.data();
const uint16_t* const SpectrumIndex = kColumns.spectrum.data();
const uint16_t* const QuantumIndex = kColumns.quantum.data();
const uint16_t* const PhotochromeIndex = kColumns.photochrome.data();
const int16_t* const HrmIndex = kColumns.hrm.data();

int InitImgAtariIfPresent() { return 1; }

namespace {

// For each byte of plane bits, the eight pixels it covers as one bit each in
// eight bytes (leftmost pixel, the byte's bit 7, in the lowest byte).
struct PlaneSpread {
    uint64_t bytes[256];
};
constexpr PlaneSpread SpreadPlaneBytes()
{
    PlaneSpread spread{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t i = 0; i < 8; ++i)
            if (b & (0x80u >> i))
                spread.bytes[b] |= uint64_t(1) << (8 * i);
    return spread;
}
constexpr PlaneSpread kPlaneSpread = SpreadPlaneBytes();

// The conversion proper. With FixedPlanes set (the screen resolutions' 4, 2
// and 1 planes) the compiler unrolls the plane loop into constant shifts;
// 0 takes the count from `planes`. Returns the end of what it wrote.
template <uint32_t FixedPlanes>
uint8_t* ConvertGroups(const uint8_t* source, uint8_t* target, size_t groups, uint32_t planes, uint32_t lineWidth,
                       bool doubling)
{
    const uint32_t n = FixedPlanes != 0 ? FixedPlanes : planes;
    const size_t groupsPerLine = lineWidth / 16;
    for (size_t g = 0; g < groups; ++g) {
        // Eight pixels at a time: plane k's bits, spread one per byte, land in bit k.
        // Planes above the eighth have no bit in a byte and are skipped.
        uint64_t left = 0, right = 0;
        for (uint32_t k = 0; k < n; ++k) {
            if (k < 8) {
                left |= kPlaneSpread.bytes[source[0]] << k;
                right |= kPlaneSpread.bytes[source[1]] << k;
            }
            source += 2;
        }
        std::memcpy(target, &left, 8);
        std::memcpy(target + 8, &right, 8);
        target += 16;
        if (doubling && groupsPerLine != 0 && (g + 1) % groupsPerLine == 0) {
            std::memcpy(target, target - lineWidth, lineWidth);
            target += lineWidth;
        }
    }
    return target;
}

#if defined(__x86_64__)
// Four planes, two groups of 16 pixels at a time where the processor has
// AVX2: each 128-bit half spreads one group's plane bytes to a byte per
// pixel, tests each pixel's bit and sets bit k of plane k. Returns the
// groups done (an even number).
__attribute__((target("avx2"))) size_t ConvertFourPlaneGroupPairs(const uint8_t* source, uint8_t* target,
                                                                    size_t groups)
{
    // Lane i of a half takes plane byte 2k (pixels 0 to 7) for i < 8, else 2k + 1.
    __m256i spread[4];
    for (int k = 0; k < 4; ++k) {
        alignas(32) uint8_t index[32];
        for (int i = 0; i < 32; ++i)
            index[i] = uint8_t((i >= 16 ? 8 : 0) + 2 * k + ((i & 15) >= 8 ? 1 : 0));
        spread[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
    }
    const __m256i bit = _mm256_setr_epi8(char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80), 0x40, 0x20, 0x10, 8, 4,
                                         2, 1, char(0x80), 0x40, 0x20, 0x10, 8, 4, 2, 1, char(0x80), 0x40, 0x20,
                                         0x10, 8, 4, 2, 1);
    size_t g = 0;
    for (; g + 2 <= groups; g += 2, source += 16, target += 32) {
        const __m256i both =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
        __m256i pixels = _mm256_setzero_si256();
        for (int k = 0; k < 4; ++k) {
            const __m256i planeBits = _mm256_and_si256(_mm256_shuffle_epi8(both, spread[k]), bit);
            const __m256i set = _mm256_cmpeq_epi8(planeBits, bit);
            pixels = _mm256_or_si256(pixels, _mm256_and_si256(set, _mm256_set1_epi8(char(1 << k))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target), pixels);
    }
    return g;
}
#endif

}  // namespace

void PlanarToChunky(const uint8_t* source, uint8_t* target, uint32_t lineWidth, uint32_t lines, int doubleLines,
                    uint32_t planes)
{
    const bool doubling = planes == 2 && doubleLines != 0;
    const size_t size = size_t(lineWidth) * lines;
    size_t groups = size / 16;
    if (doubling)
        groups /= 2;

    uint8_t* end;
    switch (planes) {
    case 4: {
        // Low resolution, the most common: most of it in the wide registers
        // where there are any, the rest (an odd group) as everywhere.
        size_t done = 0;
#if defined(__x86_64__)
        if (__builtin_cpu_supports("avx2"))
            done = ConvertFourPlaneGroupPairs(source, target, groups);
#endif
        end = ConvertGroups<4>(source + 8 * done, target + 16 * done, groups - done, planes, lineWidth, doubling);
        break;
    }
    case 2:
        end = ConvertGroups<2>(source, target, groups, planes, lineWidth, doubling);
        break;
    case 1:
        end = ConvertGroups<1>(source, target, groups, planes, lineWidth, doubling);
        break;
    default:
        end = ConvertGroups<0>(source, target, groups, planes, lineWidth, doubling);
        break;
    }
    // The groups fill the buffer from its start; only what they leave over
    // (part of a group, a last line without its double) is cleared.
    std::memset(end, 0, size - size_t(end - target));
}

void CompactRows(uint8_t* buffer, uint32_t stride, uint32_t width, uint32_t lines)
{
    for (uint32_t r = 1; r < lines; ++r)
        std::memmove(buffer + size_t(r) * width, buffer + size_t(r) * stride, width);
}

void CopyRgbTriplets(const uint8_t* source, uint8_t* target, uint32_t offset0, uint32_t offset1, uint32_t offset2,
                     uint32_t stride, uint32_t width, uint32_t height)
{
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i, source += stride) {
        *target++ = source[offset0];
        *target++ = source[offset1];
        *target++ = source[offset2];
    }
}

void TransposeBytes(const uint8_t* source, uint8_t* target, uint32_t rows, uint32_t columns)
{
    for (uint32_t c = 0; c < columns; ++c)
        for (uint32_t r = 0; r < rows; ++r)
            target[c + size_t(r) * columns] = *source++;
}

uint32_t ParseDecimal(const char* text, const char** end)
{
    uint64_t value = 0;
    int digits = 0;
    while (digits < 10 && *text >= '0' && *text <= '9') {
        const uint64_t next = value * 10 + uint64_t(*text - '0');
        if (next > 0xFFFFFFFFull)
            break;
        value = next;
        ++text;
        ++digits;
    }
    if (end)
        *end = text;
    return uint32_t(value);
}

int CheckAtariDimensions(uint32_t width, uint32_t height, uint32_t resolution)
{
    switch (resolution) {
    case 0:
        return width <= 320 && height <= 200;
    case 1:
        return width <= 640 && height <= 200;
    case 2:
        return width <= 640 && height <= 400;
    default:
        return 0;
    }
}

int CheckPaletteWords(const uint8_t* words, uint32_t count, uint32_t bits)
{
    const unsigned limit = (1u << bits) - 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t w = WordAt(words, i);
        if ((w & 0xF000) != 0 || ((w >> 8) & 15) > limit || ((w >> 4) & 15) > limit || (w & 15) > limit)
            return 0;
    }
    return 1;
}

const char* ResolutionTypeName(uint8_t resolutionType)
{
    switch (resolutionType) {
    case 0:
        return "Low  (320 x 200 x 16)";
    case 1:
        return "Medium  (640 x 200 x 4)";
    case 2:
        return "High  (640 x 400 x 2)";
    default:
        return "Custom";
    }
}

uint32_t AtariPaletteColour(uint16_t word, bool ste)
{
    uint32_t colour = 0;
    for (int shift = 8; shift >= 0; shift -= 4) {
        const unsigned nibble = (word >> shift) & 15;
        colour = (colour << 8) | (ste ? LevelTable4[SteLevel(nibble)] : LevelTable3[nibble & 7]);
    }
    return colour;
}

void Img::DecodeAtariPalette(const uint8_t* words, uint32_t* entries, uint32_t count) const
{
    for (uint32_t i = 0; i < count; ++i)
        entries[i] = AtariPaletteColour(uint16_t(words[2 * size_t(i)] << 8 | words[2 * size_t(i) + 1]), paletteBits == 12);
}

void Img::DetectPaletteDepth(const uint8_t* words, uint32_t count)
{
    if (count == 2 || count == 4) {
        paletteBits = 9;
        for (uint32_t i = 0; i < count; ++i)
            if (WordAt(words, i) & kSteBits)
                paletteBits = 12;
        return;
    }
    // Many ST palettes leave colours 0 and 15 (background, text) alone, and
    // some programs fill every word with the same stray bits: only a word
    // whose STE bits differ from colour 1's marks an STE palette.
    paletteBits = 9;
    if (count < 3)
        return;
    const uint16_t reference = WordAt(words, 1) & kSteBits;
    for (uint32_t i = 2; i < count; ++i) {
        if (i % 16 == 0 || i % 16 == 15)
            continue;
        if ((WordAt(words, i) & kSteBits) != reference) {
            paletteBits = 12;
            return;
        }
    }
}

namespace {

// Byte b spread over eight bytes: byte i of the word (in memory order) holds
// bit 7 - i of b in its bit 0.
constexpr std::array<uint64_t, 256> kSpreadBits = [] {
    std::array<uint64_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t i = 0; i < 8; ++i)
            if ((b >> (7 - i)) & 1)
                table[b] |= uint64_t(1) << (8 * i);
    return table;
}();

}  // namespace

void ContiguousPlanesToChunky(const uint8_t* planeStart, uint8_t* target, uint32_t pixels, uint32_t step,
                              uint32_t planes)
{
    // Pixel i takes bit 7 - (i mod 8) of byte i / 8 of each plane; the source is left untouched.
    uint32_t i = 0;
    if (planes <= 8) {
        // Eight pixels at a time: plane k's byte, spread, lands in bit k of each.
        for (; i + 8 <= pixels; i += 8) {
            const uint8_t* byte = planeStart + i / 8;
            uint64_t values = 0;
            for (uint32_t k = 0; k < planes; ++k)
                values |= kSpreadBits[byte[size_t(k) * step]] << k;
            std::memcpy(target + i, &values, 8);
        }
    }
    for (; i < pixels; ++i) {
        const uint8_t* byte = planeStart + i / 8;
        const unsigned shift = 7 - (i % 8);
        uint8_t value = 0;
        for (uint32_t k = 0; k < planes; ++k)
            value |= uint8_t(((byte[size_t(k) * step] >> shift) & 1) << k);
        target[i] = value;
    }
}

void Img::ColumnPlanesToInterleaved(const uint8_t* source, uint8_t* target, uint32_t width, uint32_t height)
{
    if (width == 0)
        width = 320;
    if (height == 0)
        height = 200;
    const size_t roundedWidth = (size_t(width) + 15) / 16 * 16;
    const size_t groups = roundedWidth / 16;
    const size_t planeSize = roundedWidth * height / 8;
    for (size_t r = 0; r < height; ++r) {
        for (size_t i = 0; i < groups; ++i) {
            for (size_t k = 0; k < 4; ++k) {
                const uint8_t* word = source + k * planeSize + 2 * (i * height + r);
                *target++ = word[0];
                *target++ = word[1];
            }
        }
    }
}
