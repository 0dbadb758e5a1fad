// Builders for Spectrum 512 fixtures: a picture of colour numbers with one
// 48-word palette per line, its screen memory, the run-length packings and
// palette codings of the Spectrum files, and the picture it must show, worked
// out here from the switch columns of the colour sets (not through the
// program's table).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/AtariFixture.h"
#include "formats/ClassFixture.h"
#include "support/TestSupport.h"

namespace spectrumfixture {

using Bytes = std::vector<uint8_t>;
using testsupport::AppendU16;

// Which of a line's three 16-colour sets colour c uses at column x.
inline uint32_t SetAt(uint32_t x, uint32_t c)
{
    const uint32_t x1 = c % 2 == 0 ? 10 * c + 1 : 10 * c - 5;
    return (x >= x1) + (x >= x1 + 160);
}

// Red, green and blue of a palette word read with 9 or 12 palette bits.
inline std::vector<uint8_t> WordColour(uint16_t w, bool ste)
{
    std::vector<uint8_t> rgb;
    for (int shift : {8, 4, 0}) {
        const uint32_t n = (w >> shift) & 15;
        rgb.push_back(ste ? uint8_t(17 * ((n & 7) * 2 + (n >> 3))) : classfixture::kStLevels[n & 7]);
    }
    return rgb;
}

struct Picture {
    atarifixture::Chunky pixels;
    std::vector<uint16_t> words;  // 48 for each of the last paletteLines lines
    uint32_t paletteLines;

    Picture(uint32_t lines, uint32_t paletteLines_) : pixels(320, lines), paletteLines(paletteLines_) {}

    uint16_t& word(uint32_t paletteLine, uint32_t set, uint32_t colour)
    {
        return words[48 * size_t(paletteLine) + 16 * set + colour];
    }

    // What the picture shows: lines without a palette are black.
    testsupport::RgbImage Shown(bool ste) const
    {
        testsupport::RgbImage out;
        out.width = 320;
        out.height = pixels.height;
        const uint32_t skip = pixels.height - paletteLines;
        for (uint32_t y = 0; y < pixels.height; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                const uint32_t c = pixels.index[size_t(y) * 320 + x];
                const std::vector<uint8_t> rgb =
                    y < skip ? std::vector<uint8_t>{0, 0, 0}
                             : WordColour(words[48 * size_t(y - skip) + 16 * SetAt(x, c) + c], ste);
                out.rgb.insert(out.rgb.end(), rgb.begin(), rgb.end());
            }
        return out;
    }

    Bytes Screen() const { return atarifixture::ScreenMemory(pixels, 4); }
    Bytes PaletteBytes() const
    {
        Bytes b;
        for (uint16_t w : words)
            AppendU16(b, w);
        return b;
    }
};

// A picture whose colours differ from set to set, line to line and colour to
// colour; every fourth line is one colour throughout (long runs that cross
// every set boundary), the others mix colours. blackEnds: colours 0 and 15
// black, as the packed palettes store them. ste: words with STE bits.
inline Picture MakePicture(uint32_t lines, uint32_t paletteLines, uint32_t seed, bool blackEnds, bool ste)
{
    Picture p(lines, paletteLines);
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            p.pixels.at(x, y) = uint8_t(y % 4 == 0 ? (y / 4) % 16 : (x / 8 + next() % 3 + y) % 16);
    p.words.resize(48 * size_t(paletteLines));
    for (uint32_t l = 0; l < paletteLines; ++l)
        for (uint32_t s = 0; s < 3; ++s)
            for (uint32_t c = 0; c < 16; ++c) {
                uint16_t w = uint16_t((((l + c) & 7) << 8) | (((s * 3 + c / 2) & 7) << 4) | ((next() + s) & 7));
                if (ste && (c + l) % 3 == 0)
                    w |= 0x0808;
                p.word(l, s, c) = (blackEnds && (c == 0 || c == 15)) ? 0 : w;
            }
    return p;
}

// A Spectrum 512 picture: 200 lines, palettes for lines 1 to 199, line 0 colour 0.
inline Picture MakeSpectrum(uint32_t seed, bool blackEnds, bool ste = false)
{
    Picture p = MakePicture(200, 199, seed, blackEnds, ste);
    for (uint32_t x = 0; x < 320; ++x)
        p.pixels.at(x, 0) = 0;
    return p;
}

// The uncompressed form: the screen, then the palettes of lines 1 to 199.
inline Bytes Uncompressed(const Picture& p)
{
    Bytes f = p.Screen();
    const Bytes words = p.PaletteBytes();
    f.insert(f.end(), words.begin(), words.end());
    return f;
}

// Greedy run-length packing. Standard: c < 128 copies c + 1 bytes, c >= 128
// repeats 258 - c times; smooshed: c < 128 repeats c + 3 times, c >= 128
// copies c - 127 bytes.
inline Bytes PackRuns(const Bytes& data, bool standard)
{
    Bytes out;
    size_t i = 0;
    Bytes literal;
    auto flush = [&] {
        if (literal.empty())
            return;
        out.push_back(uint8_t(standard ? literal.size() - 1 : literal.size() + 127));
        out.insert(out.end(), literal.begin(), literal.end());
        literal.clear();
    };
    while (i < data.size()) {
        size_t run = 1;
        while (i + run < data.size() && data[i + run] == data[i] && run < 130)
            ++run;
        if (run >= 3) {
            flush();
            out.push_back(uint8_t(standard ? 258 - run : run - 3));
            out.push_back(data[i]);
            i += run;
        } else {
            literal.push_back(data[i++]);
            if (literal.size() == 128)
                flush();
        }
    }
    flush();
    return out;
}

// Lines 1 to 199 of the screen, plane after plane, 40 bytes a line.
inline Bytes PlanesInSequence(const Bytes& screen)
{
    Bytes out;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t line = 1; line < 200; ++line)
            for (uint32_t g = 0; g < 20; ++g) {
                const size_t at = 160 * size_t(line) + 8 * g + 2 * p;
                out.push_back(screen[at]);
                out.push_back(screen[at + 1]);
            }
    return out;
}

// The smooshed layout: each plane as 40 byte columns of 199 bytes, the high
// bytes of a word position's words in one column, their low bytes in the next.
inline Bytes PlanesInColumns(const Bytes& screen)
{
    Bytes out;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t g = 0; g < 20; ++g)
            for (uint32_t half = 0; half < 2; ++half)
                for (uint32_t line = 1; line < 200; ++line)
                    out.push_back(screen[160 * size_t(line) + 8 * g + 2 * p + half]);
    return out;
}

// Standard palettes: per set a mask word with a bit for each of colours 1 to
// 14 that follows, then those words. junk: bits 0 and 15 of the masks and the
// top four bits of the words are set, which the reader ignores.
inline Bytes StandardPalettes(const Picture& p, bool junk = false)
{
    Bytes out;
    for (uint32_t set = 0; set < 3 * p.paletteLines; ++set) {
        const uint16_t* w = &p.words[16 * size_t(set)];
        uint16_t mask = junk ? 0x8001 : 0;
        for (uint32_t c = 1; c <= 14; ++c)
            if (w[c] != 0)
                mask |= uint16_t(1 << c);
        AppendU16(out, mask);
        for (uint32_t c = 1; c <= 14; ++c)
            if (w[c] != 0)
                AppendU16(out, uint16_t(w[c] | (junk ? 0xA000 : 0)));
    }
    return out;
}

// Smooshed palettes: a bit stream, most significant bit first; per set a
// 14-bit mask (colour 1 in its top bit), then 9 bits red, green, blue for each
// colour present. ST words only.
inline Bytes SmooshedPalettes(const Picture& p)
{
    Bytes out;
    uint32_t acc = 0, count = 0;
    auto put = [&](uint32_t v, uint32_t k) {
        for (uint32_t i = k; i-- > 0;) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++count == 8) {
                out.push_back(uint8_t(acc));
                acc = count = 0;
            }
        }
    };
    for (uint32_t set = 0; set < 3 * p.paletteLines; ++set) {
        const uint16_t* w = &p.words[16 * size_t(set)];
        uint32_t mask = 0;
        for (uint32_t c = 1; c <= 14; ++c)
            if (w[c] != 0)
                mask |= 1u << (14 - c);
        put(mask, 14);
        for (uint32_t c = 1; c <= 14; ++c)
            if (w[c] != 0)
                put((((w[c] >> 8) & 7) << 6) | (((w[c] >> 4) & 7) << 3) | (w[c] & 7), 9);
    }
    if (count)
        put(0, 8 - count);
    return out;
}

// An "SP" file around a packed screen and packed palettes.
inline Bytes SpFile(const Bytes& screen, const Bytes& palettes)
{
    Bytes f = {'S', 'P', 0, 0};
    testsupport::AppendU32(f, uint32_t(screen.size()));
    testsupport::AppendU32(f, uint32_t(palettes.size()));
    f.insert(f.end(), screen.begin(), screen.end());
    f.insert(f.end(), palettes.begin(), palettes.end());
    return f;
}

// The four file forms of a picture.
inline Bytes StandardFile(const Picture& p, bool junk = false)
{
    return SpFile(PackRuns(PlanesInSequence(p.Screen()), true), StandardPalettes(p, junk));
}
// The smooshed packing; the last byte's bit 0 chooses the plane layout, so a
// byte behind the palette stream carries it.
inline Bytes SmooshedFile(const Picture& p, bool planesInSequence)
{
    const Bytes screen = p.Screen();
    Bytes palettes = SmooshedPalettes(p);
    palettes.push_back(planesInSequence ? 1 : 0);
    return SpFile(PackRuns(planesInSequence ? PlanesInSequence(screen) : PlanesInColumns(screen), false), palettes);
}
inline Bytes AniSpecFile(const Picture& p)
{
    Bytes f = {'S', 'S'};
    f.resize(32, 0);
    const Bytes body = Uncompressed(p);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

}  // namespace spectrumfixture
