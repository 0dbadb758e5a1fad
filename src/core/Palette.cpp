// Palette processing after a Read: counting colours, turning a true-colour
// picture with few colours into an indexed one, dropping unused or duplicate
// palette entries and sorting the palette from dark to light.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/Img.h"
#include "core/ByteReader.h"

namespace {

// Entry value for colours seen after the first 256.
constexpr uint16_t kBeyondPalette = 257;

double Luminance(uint32_t entry)
{
    const double blue = entry & 0xFF;
    const double green = (entry >> 8) & 0xFF;
    const double red = (entry >> 16) & 0xFF;
    return 0.114436 * blue + 0.586625 * green + 0.298939 * red;
}

// The bits set in any of the pixel values: every value that occurs is made of
// these bits. One quick pass, which the compiler does many bytes at a time.
uint32_t ValueBits(const uint8_t* pixel, size_t count)
{
    uint8_t bits = 0;
    for (size_t i = 0; i < count; ++i)
        bits |= pixel[i];
    return bits;
}

// Pictures whose values are made of at most this many bits (16-colour
// pictures have 4) look for each possible value on its own.
constexpr int kFewValueBits = 5;

#if defined(__x86_64__)
// Where the processor has AVX2 and every value is below 16: one pass that
// turns each pixel into its value's bit (in one of two bytes) by a byte
// shuffle and ORs them. Returns false, having set nothing, at the first
// larger value.
__attribute__((target("avx2"))) bool MarkSmallValues(const uint8_t* pixel, size_t count, uint8_t* used)
{
    const __m256i lowBits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8,
                                             16, 32, 64, char(128), 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i highBits = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, char(128), 0, 0, 0, 0,
                                              0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, char(128));
    const __m256i high = _mm256_set1_epi8(char(0xF0));
    __m256i low = _mm256_setzero_si256(), upper = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixel + i));
        if (!_mm256_testz_si256(values, high))
            return false;
        low = _mm256_or_si256(low, _mm256_shuffle_epi8(lowBits, values));
        upper = _mm256_or_si256(upper, _mm256_shuffle_epi8(highBits, values));
    }
    uint32_t mask = 0;
    for (; i < count; ++i) {
        if (pixel[i] >= 16)
            return false;
        mask |= 1u << pixel[i];
    }
    alignas(32) uint8_t lows[32], uppers[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(uppers), upper);
    for (int k = 0; k < 32; ++k)
        mask |= uint32_t(lows[k]) | uint32_t(uppers[k]) << 8;
    for (uint32_t v = 0; v < 16; ++v)
        used[v] = (mask >> v) & 1;
    return true;
}
#endif

// Sets used[v] for every value v that occurs among the pixels.
void MarkUsedValues(const uint8_t* pixel, size_t count, uint8_t* used)
{
    std::memset(used, 0, 256);
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && MarkSmallValues(pixel, count, used))
        return;
#endif
    const uint32_t bits = ValueBits(pixel, count);
    if (std::popcount(bits) <= kFewValueBits) {
        // At most 32 values can occur. memchr reads only up to a value's first
        // pixel, which for the colours a picture uses is mostly near the top,
        // and reads the whole picture only for the few absent ones: far less
        // than looking at every pixel.
        for (uint32_t v = 0; v < 256; ++v)
            if ((v & ~bits) == 0 && std::memchr(pixel, int(v), count))
                used[v] = 1;
        return;
    }
    // Eight pixels at a time; a group equal to the one before adds nothing,
    // which skips most of a picture's plain areas.
    size_t i = 0;
    uint64_t previous = 0;
    bool first = true;
    for (; i + 8 <= count; i += 8) {
        uint64_t group;
        std::memcpy(&group, pixel + i, 8);
        if (group == previous && !first)
            continue;
        first = false;
        previous = group;
        for (int k = 0; k < 8; ++k)
            used[(group >> (8 * k)) & 0xFF] = 1;
    }
    for (; i < count; ++i)
        used[pixel[i]] = 1;
}

// Number of valid palette entries, kept inside the 256-entry palette.
uint32_t ClampedPaletteSize(int32_t paletteSize)
{
    return paletteSize < 0 ? 0 : paletteSize > 256 ? 256 : uint32_t(paletteSize);
}

}  // namespace

void Img::CountIndexed(ImgDesc* desc)
{
    MarkUsedValues(indexedPixels.get(), size_t(width) * height, used);
    // Two indices of the same colour show one colour: count each colour once.
    uint32_t distinct = 0;
    uint32_t highest = 0;
    for (uint32_t c = 0; c < 256; ++c) {
        if (!used[c])
            continue;
        bool seen = false;
        for (uint32_t j = 0; j < c && !seen; ++j)
            seen = used[j] && palette[j] == palette[c];
        if (!seen)
            ++distinct;
        highest = c;
    }
    desc->uniqueColoursIndexed = distinct;
    desc->maxIndex = highest;
}

Status Img::CountRgb(ImgDesc* desc)
{
    const size_t pixels = size_t(width) * height;
    if (!colourIndexTable.AcquireFor(pixels))
        return Fail("Could not allocate buffer of size %u", kColourTableEntries);
    uint32_t count = 0;
    uint32_t largest = 0;
    const uint8_t* pixel = rgbPixels.get();
    // Neighbouring pixels are mostly of one colour: the last one needs no look.
    uint32_t previous = 0xFFFFFFFF;
    for (size_t i = 0; i < pixels; ++i, pixel += 3) {
        const uint32_t v = (uint32_t(pixel[2]) << 16) | (uint32_t(pixel[1]) << 8) | pixel[0];
        if (v == previous)
            continue;
        previous = v;
        uint16_t& entry = colourIndexTable.Entry(v);
        if (entry != 0)
            continue;
        colourIndexTable.Touched(v);
        if (v > largest)
            largest = v;
        if (count < 256) {
            entry = uint16_t(count + 1);
            scratchPalette[count] = v;
        } else {
            entry = kBeyondPalette;
        }
        ++count;
    }
    desc->uniqueColoursRgb = count;
    desc->maxRgb = largest;
    return Status::Ok();
}

Status Img::CountColours(ImgDesc* desc, int mask)
{
    Status result;
    if ((mask & 1) && indexedPixels)
        CountIndexed(desc);
    if ((mask & 2) && rgbPixels)
        result = CountRgb(desc);
    colourIndexTable.Release();
    return result;
}

Status Img::ReduceColours(ImgDesc* desc)
{
    if (!rgbPixels || indexedPixels)
        return Status::Ok();
    TRY(CountRgb(desc));
    const uint32_t count = desc->uniqueColoursRgb;
    if (count <= 256) {
        const size_t pixels = size_t(width) * height;
        const size_t size = pixels + 4;
        ByteBuffer indices = AllocateBytes(size);
        if (!indices) {
            colourIndexTable.Release();
            return Fail("Could not allocate buffer of size %u", unsigned(size));
        }
        const uint8_t* pixel = rgbPixels.get();
        uint32_t previous = 0xFFFFFFFF;
        uint8_t previousIndex = 0;
        for (size_t i = 0; i < pixels; ++i, pixel += 3) {
            const uint32_t v = (uint32_t(pixel[2]) << 16) | (uint32_t(pixel[1]) << 8) | pixel[0];
            if (v != previous) {
                previous = v;
                previousIndex = uint8_t(colourIndexTable.Entry(v) - 1);
            }
            indices[i] = previousIndex;
        }
        indexedPixels = std::move(indices);
        std::memcpy(palette, scratchPalette, count * sizeof(uint32_t));
        paletteSize = int32_t(count);
        hasPalette = 1;
        desc->uniqueColoursIndexed = count;
        desc->paletteSize = count;
        desc->maxIndex = count ? count - 1 : 0;
        desc->palette = palette;
        desc->indexedPixels = indexedPixels.get();
    }
    colourIndexTable.Release();
    return Status::Ok();
}

Status Img::DiscardPixels(ImgDesc* desc, int mask)
{
    if ((mask & 1) && indexedPixels) {
        indexedPixels.reset();
        desc->indexedPixels = nullptr;
        desc->palette = nullptr;
        desc->paletteSize = 0;
        paletteSize = 0;
        hasPalette = 0;
    }
    if ((mask & 2) && rgbPixels) {
        rgbPixels.reset();
        desc->rgbPixels = nullptr;
    }
    return Status::Ok();
}

Status Img::CleanPalette(ImgDesc* desc, int mask, int sort, uint8_t* deferred)
{
    mask &= ~2;
    const bool indexed = (mask & 1) != 0;
    if (!sort && indexed && indexedPixels)
        CountIndexed(desc);

    if (indexed && indexedPixels) {
        const uint32_t n = ClampedPaletteSize(paletteSize);
        uint8_t remap[256];
        // Values without an entry (at or above the palette size) stay as they are.
        for (int v = 0; v < 256; ++v)
            remap[v] = uint8_t(v);

        if (sort) {
            struct Entry {
                uint32_t colour;
                double luminance;
                uint32_t firstIndex;
            };
            Entry work[256];
            for (uint32_t k = 0; k < n; ++k)
                work[k] = {palette[k], Luminance(palette[k]), k};
            // Selection sort; on equal luminance the first one found stays first.
            for (uint32_t p = 0; p < n; ++p) {
                uint32_t darkest = p;
                for (uint32_t q = p + 1; q < n; ++q)
                    if (work[q].luminance < work[darkest].luminance)
                        darkest = q;
                palette[p] = work[darkest].colour;
                remap[work[darkest].firstIndex] = uint8_t(p);
                std::swap(work[p], work[darkest]);
            }
        } else {
            uint32_t m = 0;
            for (uint32_t k = 0; k < n; ++k) {
                if (!used[k])
                    continue;
                uint32_t j = 0;
                while (j < m && palette[j] != palette[k])
                    ++j;
                if (j == m)
                    palette[m++] = palette[k];
                remap[k] = uint8_t(j);
            }
            for (uint32_t k = m; k < 256; ++k)
                palette[k] = 0x00FFFFFF;
            paletteSize = int32_t(m);
        }

        if (deferred) {
            for (int v = 0; v < 256; ++v)
                deferred[v] = remap[deferred[v]];
        } else {
            RemapPixels(remap);
        }
    }

    if (!sort && indexed) {
        const uint32_t size = ClampedPaletteSize(paletteSize);
        desc->uniqueColoursIndexed = size;
        desc->paletteSize = size;
        desc->maxIndex = size ? size - 1 : 0;
    }
    return Status::Ok();
}

#if defined(__x86_64__)
namespace {

// Thirty-two pixels below 16 per byte shuffle (AVX2); a block with a larger
// value is left to the narrower shuffle and the portable loop. Returns the
// pixels done (a multiple of 32 from the start).
__attribute__((target("avx2"))) size_t RemapSmallValuesWide(uint8_t* pixel, size_t count, const uint8_t* remap)
{
    const __m256i table = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(remap)));
    const __m256i high = _mm256_set1_epi8(char(0xF0));
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i* at = reinterpret_cast<__m256i*>(pixel + i);
        const __m256i values = _mm256_loadu_si256(at);
        if (!_mm256_testz_si256(values, high))
            break;
        _mm256_storeu_si256(at, _mm256_shuffle_epi8(table, values));
    }
    return i;
}

// The same sixteen pixels at a time (SSSE3).
__attribute__((target("ssse3"))) size_t RemapSmallValuesShuffled(uint8_t* pixel, size_t count, const uint8_t* remap)
{
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i*>(remap));
    const __m128i high = _mm_set1_epi8(char(0xF0));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(pixel + i);
        const __m128i values = _mm_loadu_si128(at);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(values, high), zero)) != 0xFFFF)
            break;
        _mm_storeu_si128(at, _mm_shuffle_epi8(table, values));
    }
    return i;
}

}  // namespace
#endif

void Img::RemapPixels(const uint8_t* remap)
{
    // Most palettes come out as they went in: then the pixels stay as they are.
    bool identity = true;
    for (int v = 0; identity && v < 256; ++v)
        identity = remap[v] == v;
    if (identity)
        return;
    uint8_t* pixel = indexedPixels.get();
    size_t count = size_t(width) * height;
#if defined(__x86_64__)
    // Pictures of up to 16 colours, the most common, a byte shuffle at a time
    // where the processor has one; from the first larger value on the loop below.
    if (__builtin_cpu_supports("avx2")) {
        const size_t done = RemapSmallValuesWide(pixel, count, remap);
        pixel += done;
        count -= done;
    }
    if (__builtin_cpu_supports("ssse3")) {
        const size_t done = RemapSmallValuesShuffled(pixel, count, remap);
        pixel += done;
        count -= done;
    }
#endif
    // Values below 16 (16-colour pictures): two pixels fit in one byte, and a
    // 256-entry table maps both at once, eight pixels in four looks.
    uint16_t pairs[256];
    for (uint32_t p = 0; p < 256; ++p)
        pairs[p] = uint16_t(remap[p & 15] | (remap[p >> 4] << 8));
    // Eight pixels at a time, each group the faster way it allows; a group
    // with larger values equal to the one before maps as it did.
    size_t i = 0;
    uint64_t previous = 0, previousMapped = 0;
    bool first = true;
    // Values 0 and 1 only (monochrome pictures): each byte becomes
    // remap[0] plus or minus its value times the difference, which no byte
    // carries out of.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const uint64_t zeroMapped = remap[0] * kOnes;
    const bool rising = remap[1] >= remap[0];
    const uint64_t step = rising ? remap[1] - remap[0] : remap[0] - remap[1];
    for (; i + 8 <= count; i += 8) {
        uint64_t group;
        std::memcpy(&group, pixel + i, 8);
        if ((group & ~kOnes) == 0) {
            const uint64_t mapped = rising ? zeroMapped + group * step : zeroMapped - group * step;
            std::memcpy(pixel + i, &mapped, 8);
            continue;
        }
        if ((group & 0xF0F0F0F0F0F0F0F0ull) == 0) {
            // Byte 2k now holds pixel 2k in its low half, pixel 2k + 1 in its high half.
            const uint64_t packed = (group | (group >> 4)) & 0x00FF00FF00FF00FFull;
            const uint64_t mapped = uint64_t(pairs[packed & 0xFF]) | uint64_t(pairs[(packed >> 16) & 0xFF]) << 16 |
                                    uint64_t(pairs[(packed >> 32) & 0xFF]) << 32 | uint64_t(pairs[packed >> 48]) << 48;
            std::memcpy(pixel + i, &mapped, 8);
            continue;
        }
        if (first || group != previous) {
            first = false;
            previous = group;
            previousMapped = 0;
            for (int k = 0; k < 8; ++k)
                previousMapped |= uint64_t(remap[(group >> (8 * k)) & 0xFF]) << (8 * k);
        }
        std::memcpy(pixel + i, &previousMapped, 8);
    }
    for (; i < count; ++i)
        pixel[i] = remap[pixel[i]];
}

Status Img::RemoveRedundantColours(ImgDesc* desc, int mask) { return CleanPalette(desc, mask, 0); }

Status Img::SortPalette(ImgDesc* desc, int mask) { return CleanPalette(desc, mask, 1); }

Status Img::RemoveRedundantColoursAndSort(ImgDesc* desc, int mask)
{
    uint8_t remap[256];
    for (int v = 0; v < 256; ++v)
        remap[v] = uint8_t(v);
    TRY(CleanPalette(desc, mask, 0, remap));
    TRY(CleanPalette(desc, mask, 1, remap));
    if ((mask & 1) && indexedPixels)
        RemapPixels(remap);
    return Status::Ok();
}

Status Img::SetPalette(std::span<const uint8_t> source, uint32_t redOffset, uint32_t greenOffset,
                       uint32_t blueOffset, uint32_t stride, uint32_t count)
{
    if (count == 0 || count > 256)
        return Status::Failure("SetPalette(): Number of colours is not within the range 1-256");
    const uint32_t last = std::max({redOffset, greenOffset, blueOffset});
    if (!ByteReader(source).has(size_t(count - 1) * stride, size_t(last) + 1))
        return Status::Failure("SetPalette(): The palette reaches past the data");
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* entry = source.data() + size_t(k) * stride;
        palette[k] = (uint32_t(entry[redOffset]) << 16) | (uint32_t(entry[greenOffset]) << 8) | entry[blueOffset];
    }
    hasPalette = 1;
    return Status::Ok();
}
