/*
 * Builds palettes and complete picture files in memory, with a pixel pattern simple enough for
 * tests to work out the colour index at any x.
 */
#include "PictureFixtures.h"

#include "support/TestSupport.h"

std::array<uint16_t, 16> DistinctPalette()
{
    std::array<uint16_t, 16> p{};
    // Entry 5 becomes 0x527 and entry 13 becomes 0x567: entries eight apart share red and blue,
    // and green keeps them distinct.
    for (uint16_t i = 0; i < 16; ++i)
        p[i] = uint16_t(((i & 7) << 8) | (((i >> 1) & 7) << 4) | ((i * 3) & 7));
    p[0] = 0x000;
    p[15] = 0x777;
    return p;
}

std::vector<uint8_t> MakeDegasPicture(uint16_t resolution, const std::array<uint16_t, 16>& palette,
                                      const std::vector<DegasAnimation>* animations)
{
    std::vector<uint8_t> v;
    testsupport::AppendU16(v, resolution);
    for (uint16_t w : palette)
        testsupport::AppendU16(v, w);
    // Low resolution: 20 groups of 16 pixels per line, 4 interleaved plane words each.
    for (int line = 0; line < 200; ++line) {
        for (int group = 0; group < 20; ++group) {
            for (int plane = 0; plane < 4; ++plane) {
                uint16_t word = 0;
                for (int bit = 0; bit < 16; ++bit) {
                    const int x = group * 16 + bit;
                    // In low resolution x = 45 gives colour 2, so only plane 1 gets a bit.
                    const int colour = resolution == 0 ? (x / 20) % 16 : (x / 20) % 2;
                    if (colour & (1 << plane))
                        word |= uint16_t(0x8000u >> bit);
                }
                testsupport::AppendU16(v, word);
            }
        }
    }
    if (animations) {
        // The block has exactly four ranges: missing ones stay zero and extra ones are dropped.
        std::array<DegasAnimation, 4> a{};
        for (size_t i = 0; i < animations->size() && i < 4; ++i)
            a[i] = (*animations)[i];
        // Stored field by field, not range by range: four lefts, four rights, four directions,
        // four delays, 32 bytes in all.
        for (auto& x : a) testsupport::AppendU16(v, x.left);
        for (auto& x : a) testsupport::AppendU16(v, x.right);
        for (auto& x : a) testsupport::AppendU16(v, x.direction);
        for (auto& x : a) testsupport::AppendU16(v, x.delay);
    }
    return v;
}
