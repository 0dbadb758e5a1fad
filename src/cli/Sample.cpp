#include <cmath>

#include "cli/Convert.h"

// A DEGAS low-resolution file: resolution word 0, 16 palette words, then the
// 32000 bytes of ST screen memory (200 lines of 20 groups of 16 pixels, each
// group four plane words, the leftmost pixel in bit 15).
std::vector<uint8_t> MakeSamplePicture()
{
    constexpr int kWidth = 320, kHeight = 200;
    // Black, then a colour wheel in ST levels (0 to 7 per component), then white.
    static const uint16_t kPalette[16] = {0x000, 0x700, 0x720, 0x740, 0x760, 0x770, 0x470, 0x070,
                                          0x074, 0x077, 0x047, 0x007, 0x407, 0x707, 0x704, 0x777};
    std::vector<uint8_t> file;
    file.reserve(34 + 32000);
    file.push_back(0);
    file.push_back(0);
    for (uint16_t word : kPalette) {
        file.push_back(uint8_t(word >> 8));
        file.push_back(uint8_t(word));
    }

    // Rings around the centre crossed by diagonal bands, with a white frame.
    auto colourAt = [](int x, int y) -> unsigned {
        if (x < 4 || y < 4 || x >= kWidth - 4 || y >= kHeight - 4)
            return 15;
        const double dx = x - kWidth / 2.0, dy = (y - kHeight / 2.0) * 1.2;
        const int ring = int(std::sqrt(dx * dx + dy * dy) / 9.0);
        const int band = (x + y) / 40;
        if (ring < 2)
            return 0;
        return 1 + unsigned(ring + band) % 14;
    };
    for (int y = 0; y < kHeight; ++y)
        for (int group = 0; group < kWidth / 16; ++group) {
            uint16_t planes[4] = {};
            for (int i = 0; i < 16; ++i) {
                const unsigned colour = colourAt(group * 16 + i, y);
                for (int p = 0; p < 4; ++p)
                    if (colour & (1u << p))
                        planes[p] |= uint16_t(0x8000 >> i);
            }
            for (uint16_t word : planes) {
                file.push_back(uint8_t(word >> 8));
                file.push_back(uint8_t(word));
            }
        }
    return file;
}
