// Small DEGAS pictures built in the tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

struct DegasAnimation {
    uint16_t left, right, direction, delay;  // direction 0: toward lower indexes, 2: higher
};

// A DEGAS picture: resolution word, 16 palette words and 32000 bytes of
// screen in which pixel x of every line has colour (x / 20) % 16 (low
// resolution), plus the DEGAS Elite animation block when `animations` is given.
std::vector<uint8_t> MakeDegasPicture(uint16_t resolution, const std::array<uint16_t, 16>& palette,
                                      const std::vector<DegasAnimation>* animations = nullptr);
// An ST palette of 16 distinct colours.
std::array<uint16_t, 16> DistinctPalette();
