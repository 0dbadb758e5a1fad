// Builders for Atari screen fixtures: a palette whose 16 colours all differ,
// the colours it shows, and a chunky picture with its screen memory.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/ClassFixture.h"
#include "support/TestSupport.h"

namespace atarifixture {

// ST palette word of colour i: red level i & 7, green level i >> 3, blue 0.
inline uint16_t DistinctWord(uint32_t i) { return uint16_t(((i & 7) << 8) | ((i >> 3) << 4)); }

inline void AppendDistinctPalette(std::vector<uint8_t>& f, uint32_t count = 16)
{
    for (uint32_t i = 0; i < count; ++i)
        testsupport::AppendU16(f, DistinctWord(i));
}

// Red, green and blue that DistinctWord(i) shows.
inline std::vector<uint8_t> DistinctColour(uint32_t i) { return {classfixture::kStLevels[i & 7], classfixture::kStLevels[(i >> 3) & 7], 0}; }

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

// Screen memory (interleaved bit planes) of a chunky picture.
inline std::vector<uint8_t> ScreenMemory(const Chunky& c, uint32_t planes)
{
    return classfixture::ScreenMemory(c.width, c.height, planes,
                                      [&](uint32_t x, uint32_t y) { return c.index[size_t(y) * c.width + x]; });
}

}  // namespace atarifixture
