// Synthetic but realistic pictures for the benchmarks: dithered gradients,
// filled shapes and rows of text-like glyphs, as Atari paint programs made
// them. Deterministic, so that sizes can be compared between runs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/ImgDesc.h"

// After Finish, desc points into this object's own pixels and palette. A copied or moved picture
// would still refer to the old object's palette, and resizing pixels would leave desc dangling, so
// keep the object in place while desc is in use.
struct BenchPicture {
    std::string name;
    std::vector<uint8_t> pixels;  // indexed, or B,G,R; bottom line first
    uint32_t palette[256] = {};
    ImgDesc desc;
};

namespace benchpictures {

// A 4x4 ordered-dither threshold in 0..15.
inline int Bayer(uint32_t x, uint32_t y)
{
    // Each threshold occurs once per tile, so testing "v > threshold" lights exactly v of every 16
    // pixels for v from 0 to 16.
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return m[y & 3][x & 3];
}

// Draws rows of 8x8 glyphs from a small random "font" into a grid of values.
template <typename Plot>
void GlyphRows(uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows, uint32_t seed, Plot plot)
{
    // The standard fixes this generator's output for a given seed, and the plain % used below adds
    // nothing that depends on the library.
    std::mt19937 rng(seed);
    uint8_t font[48][8];
    for (auto& g : font)
        for (auto& row : g)
            row = uint8_t(rng() & 0x7E);  // a blank column at each side, like a real font
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            // A space still draws a glyph number afterwards, so each cell takes two values from
            // the generator whatever it shows.
            const bool space = rng() % 6 == 0;
            const auto& g = font[rng() % 48];
            // Row 7 is never plotted and text lines are 10 apart, which leaves three blank rows
            // between them. Nothing is clipped here, so the caller must choose a grid that fits:
            // 39 columns from x = 4 end at 315, and 3 lines from y = 172 end at 198.
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = 0; x < 8; ++x)
                    if (!space && (g[y] >> (7 - x) & 1) && y < 7)
                        plot(x0 + c * 8 + x, y0 + r * 10 + y);
        }
}

// Maps 0..7 onto 0..255, rounded to nearest: level 4 gives 1023 / 7 = 146.
inline uint8_t StLevel(int level) { return uint8_t((255 * level + 3) / 7); }

// Call this only once pixels has its final size, since desc keeps the raw pointer. maxIndex is the
// highest colour number, not a count, and is ignored for true colour.
inline void Finish(BenchPicture& p, uint32_t width, uint32_t height, bool indexed, uint32_t maxIndex)
{
    p.desc.width = width;
    p.desc.height = height;
    if (indexed) {
        p.desc.indexedPixels = p.pixels.data();
        p.desc.palette = p.palette;
        p.desc.maxIndex = maxIndex;
        p.desc.paletteSize = maxIndex + 1;
    } else {
        p.desc.rgbPixels = p.pixels.data();
    }
}

}  // namespace benchpictures

// "pal16": 320x200, 16 colours. "mono": 640x400, 2 colours. "spectrum":
// 320x199 true colour in ST levels, many colours per line. "rgb1mb": 600x580
// true colour (about 1 MB of pixels).
inline void MakeBenchPicture(const std::string& name, BenchPicture& p)
{
    using namespace benchpictures;
    p.name = name;
    std::mt19937 rng(42);
    if (name == "pal16") {
        const uint32_t w = 320, h = 200;
        p.pixels.assign(w * h, 0);
        // Callers count y from the top, while storage starts with the bottom line: y = 0 lands in
        // row 199, at offset 63680.
        auto at = [&](uint32_t x, uint32_t y) -> uint8_t& { return p.pixels[(h - 1 - y) * w + x]; };
        for (int i = 0; i < 8; ++i)  // blues for the sky, then greens, browns, black and white
            p.palette[i] = uint32_t(StLevel(i / 2)) << 16 | uint32_t(StLevel(i)) << 8 | StLevel(7 - i / 3);
        for (int i = 8; i < 14; ++i)
            p.palette[i] = uint32_t(StLevel(i - 7)) << 16 | uint32_t(StLevel((i - 8) / 2)) << 8 | StLevel(1);
        p.palette[14] = 0x000000;
        p.palette[15] = 0xFFFFFF;
        for (uint32_t y = 0; y < 120; ++y)  // dithered sky from colour 0 to 7
            for (uint32_t x = 0; x < w; ++x) {
                // v is the height in sixteenths of a colour step. At y = 60 it is 56, so colour 3
                // with remainder 8, and half the pixels go up to 4. The largest v is 111, so the
                // sky stays within colours 0 to 7.
                const int v = int(y * 7 * 16 / 120);
                at(x, y) = uint8_t(v / 16 + ((v % 16) > Bayer(x, y) ? 1 : 0));
            }
        for (uint32_t y = 120; y < 170; ++y)  // hills
            for (uint32_t x = 0; x < w; ++x)
                at(x, y) = uint8_t(8 + ((x / 40 + y / 10) % 6));
        for (int k = 0; k < 12; ++k) {  // filled circles
            const int cx = int(rng() % w), cy = int(rng() % 170), r = 5 + int(rng() % 25);
            const uint8_t c = uint8_t(rng() % 16);
            for (int y = std::max(0, cy - r); y < std::min(170, cy + r); ++y)
                for (int x = std::max(0, cx - r); x < std::min(int(w), cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                        at(uint32_t(x), uint32_t(y)) = c;
        }
        for (uint32_t y = 170; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                at(x, y) = 14;
        GlyphRows(4, 172, 39, 3, 7, [&](uint32_t x, uint32_t y) { at(x, y) = 15; });
        Finish(p, w, h, true, 15);
    } else if (name == "mono") {
        const uint32_t w = 640, h = 400;
        p.pixels.assign(w * h, 0);
        auto at = [&](uint32_t x, uint32_t y) -> uint8_t& { return p.pixels[(h - 1 - y) * w + x]; };
        p.palette[0] = 0xFFFFFF;
        p.palette[1] = 0x000000;
        for (uint32_t y = 0; y < 20; ++y)  // menu bar
            for (uint32_t x = 0; x < w; ++x)
                at(x, y) = y == 19 ? 1 : 0;
        GlyphRows(8, 6, 30, 1, 3, [&](uint32_t x, uint32_t y) { at(x, y) = 1; });
        // The ramp has 16 steps, 0 to 15, across 280 columns. At x = 160 the step is 8 and half of
        // the pixels are black; the last step sets 15 of 16.
        for (uint32_t y = 30; y < 230; ++y)  // dithered grey ramp
            for (uint32_t x = 20; x < 300; ++x)
                at(x, y) = uint8_t(int((x - 20) * 16 / 280) > Bayer(x, y) ? 1 : 0);
        for (int k = 0; k < 6; ++k) {  // window frames with text
            // Two columns and three rows of 140 x 100 frames; the last one starts at (470, 260)
            // and ends at (609, 359), inside the picture.
            const uint32_t x0 = 320 + uint32_t(k % 2) * 150, y0 = 40 + uint32_t(k / 2) * 110;
            for (uint32_t y = y0; y < y0 + 100; ++y)
                for (uint32_t x = x0; x < x0 + 140; ++x)
                    at(x, y) = (y == y0 || y == y0 + 99 || x == x0 || x == x0 + 139 || (y < y0 + 12)) ? 1 : 0;
            // A seed per window gives each its own text, and 16 columns by 8 lines stay inside the
            // frame.
            GlyphRows(x0 + 6, y0 + 16, 16, 8, 100 + k, [&](uint32_t x, uint32_t y) { at(x, y) = 1; });
        }
        GlyphRows(16, 250, 76, 14, 11, [&](uint32_t x, uint32_t y) { at(x, y) = 1; });
        Finish(p, w, h, true, 1);
    } else if (name == "spectrum" || name == "rgb1mb") {
        const bool st = name == "spectrum";
        const uint32_t w = st ? 320 : 600, h = st ? 199 : 580;
        // Three bytes per pixel: 600 x 580 comes to 1,044,000 bytes.
        p.pixels.assign(size_t(w) * h * 3, 0);
        // Takes red, green, blue but stores blue first. The clamp matters because the added noise
        // can carry a component just past 0 or 255, which would otherwise wrap round in a byte.
        auto put = [&](uint32_t x, uint32_t y, int r, int g, int b) {
            uint8_t* px = &p.pixels[(size_t(h - 1 - y) * w + x) * 3];
            px[0] = uint8_t(std::clamp(b, 0, 255));
            px[1] = uint8_t(std::clamp(g, 0, 255));
            px[2] = uint8_t(std::clamp(r, 0, 255));
        };
        // ST levels: 3 bits per component, dithered between neighbouring levels.
        auto quant = [&](double v, uint32_t x, uint32_t y) {
            if (!st)
                return int(v * 255 + (int(rng() % 5) - 2));  // a little sensor noise
            // A value of 0.5 becomes 3.5: level 3 with a fraction of 8 sixteenths, so half the
            // pixels take level 4. The min keeps the sum at the top level.
            const double l = v * 7;
            const int lo = int(l);
            return int(StLevel(std::min(7, lo + ((l - lo) * 16 > Bayer(x, y) ? 1 : 0))));
        };
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const double fx = double(x) / w, fy = double(y) / h;
                const double r = 0.5 + 0.5 * std::sin(fx * 3.1 + fy * 1.3);
                const double g = fy * 0.8 + 0.2 * std::cos(fx * 5);
                const double b = 1.0 - fy * fx;
                put(x, y, quant(r, x, y), quant(g, x, y), quant(b, x, y));
            }
        // Odd k draws a disc of radius r, even k an upright bar about r wide and 2r high. Both are
        // clipped to the picture, since put does no bounds check.
        for (int k = 0; k < 15; ++k) {  // flat-coloured shapes
            const int cx = int(rng() % w), cy = int(rng() % h), r = 8 + int(rng() % (w / 8));
            const int cr = StLevel(int(rng() % 8)), cg = StLevel(int(rng() % 8)), cb = StLevel(int(rng() % 8));
            for (int y = std::max(0, cy - r); y < std::min(int(h), cy + r); ++y)
                for (int x = std::max(0, cx - r); x < std::min(int(w), cx + r); ++x)
                    if (k % 2 ? (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r : std::abs(x - cx) < r / 2)
                        put(uint32_t(x), uint32_t(y), cr, cg, cb);
        }
        GlyphRows(8, h - 40, (w - 16) / 8, 3, 5, [&](uint32_t x, uint32_t y) { put(x, y, 255, 255, 255); });
        Finish(p, w, h, false, 0);
    }
}

// The names MakeBenchPicture knows; with any other it sets only the name and leaves pixels and
// desc untouched.
inline const char* const kBenchPictureNames[] = {"pal16", "mono", "spectrum", "rgb1mb"};
