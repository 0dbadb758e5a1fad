// Builders for Atari screen fixtures: a palette whose 16 colours all differ,
// the colours it shows, and pixels set in interleaved or per-line planes.
#pragma once

#include <cstdint>
#include <vector>

#include "support/TestSupport.h"

namespace atarifixture {

inline constexpr uint8_t kLevels3[8] = {0, 36, 73, 109, 146, 182, 219, 255};

// ST palette word of colour i: red level i & 7, green level i >> 3, blue 0.
inline uint16_t DistinctWord(uint32_t i) { return uint16_t(((i & 7) << 8) | ((i >> 3) << 4)); }

inline void AppendDistinctPalette(std::vector<uint8_t>& f, uint32_t count = 16)
{
    for (uint32_t i = 0; i < count; ++i)
        testsupport::AppendU16(f, DistinctWord(i));
}

// Red, green and blue that DistinctWord(i) shows.
inline std::vector<uint8_t> DistinctColour(uint32_t i) { return {kLevels3[i & 7], kLevels3[(i >> 3) & 7], 0}; }

// A chunky picture of colour indices, top line first.
struct Chunky {
    uint32_t width, height;
    std::vector<uint8_t> index;
    Chunky(uint32_t w, uint32_t h) : width(w), height(h), index(size_t(w) * h, 0) {}
    uint8_t& at(uint32_t x, uint32_t y) { return index[size_t(y) * width + x]; }

    // How the picture looks with `colour` giving each index's RGB.
    template <class ColourOf>
    testsupport::RgbImage Shown(ColourOf colour, uint32_t lineRepeat = 1) const
    {
        testsupport::RgbImage out;
        out.width = width;
        out.height = height * lineRepeat;
        for (uint32_t y = 0; y < out.height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint8_t v : colour(index[size_t(y / lineRepeat) * width + x]))
                    out.rgb.push_back(v);
        return out;
    }
};

// The screen bytes of a chunky picture. planeStride is the distance between
// the words of two planes of one 16-pixel group, groupStride between two
// groups: 2 and 2 * planes for screen memory; for DEGAS compressed lines,
// which hold each plane's bytes in turn, width / 8 and 2.
inline std::vector<uint8_t> Planes(const Chunky& c, uint32_t planes, uint32_t planeStride, uint32_t groupStride)
{
    const uint32_t lineBytes = c.width / 8 * planes;
    std::vector<uint8_t> out(size_t(lineBytes) * c.height, 0);
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
            for (uint32_t p = 0; p < planes; ++p)
                if (c.index[size_t(y) * c.width + x] >> p & 1) {
                    const size_t word = size_t(y) * lineBytes + (x / 16) * groupStride + p * planeStride;
                    const uint32_t bit = 15 - x % 16;
                    out[word + (bit < 8 ? 1 : 0)] |= uint8_t(1u << (bit % 8));
                }
    return out;
}

inline std::vector<uint8_t> ScreenMemory(const Chunky& c, uint32_t planes) { return Planes(c, planes, 2, 2 * planes); }

}  // namespace atarifixture
