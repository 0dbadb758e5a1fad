// Atari ST screen memory and palette conversions, and the start-up tables.
#pragma once

#include <cstdint>

// Tables made at compile time (they are constants of the program, read only
// by the readers that need them).
extern const uint8_t* const LevelTable3;  // 8 entries: ScaleLevel(8, 256, i)
extern const uint8_t* const LevelTable4;  // 16
extern const uint8_t* const LevelTable5;  // 32
extern const uint8_t* const LevelTable6;  // 64
// Column-major index tables: entry (x, c) is element 16*x + c (4*x + j for
// HrmIndex); 320 * 16 entries each, 640 * 4 for HrmIndex.
extern const uint16_t* const SpectrumIndex;
extern const uint16_t* const QuantumIndex;
extern const uint16_t* const PhotochromeIndex;
extern const int16_t* const HrmIndex;

// The module initialiser of the class table; the tables above need no work. Returns 1.
int InitImgAtariIfPresent();

// floor((to - 1) * value / (from - 1) + 0.5), computed in extended precision.
constexpr int ScaleLevel(int from, int to, int value)
{
    // A range of a single level has nothing to scale (and would divide by zero).
    if (from <= 1)
        return 0;
    const long double scaled = (long double)(to - 1) * value / (from - 1) + 0.5L;
    return int(scaled);
}
// The colour an ST or STE palette word shows, as 0x00RRGGBB: three bits a
// component on the ST, four (the extra bit the lowest) on the STE.
uint32_t AtariPaletteColour(uint16_t word, bool ste);

// Interleaved bit planes to one byte per pixel. lineWidth is a multiple of 16.
void PlanarToChunky(const uint8_t* source, uint8_t* target, uint32_t lineWidth, uint32_t lines, int doubleLines,
                    uint32_t planes);
// `planes` planes of `step` bytes each, one after the other (pixel i in bit
// 7 - i % 8 of byte i / 8 of each), to one byte per pixel for `pixels` pixels.
void ContiguousPlanesToChunky(const uint8_t* planeStart, uint8_t* target, uint32_t pixels, uint32_t step,
                              uint32_t planes);
// Moves line r from r*stride to r*width (width <= stride).
void CompactRows(uint8_t* buffer, uint32_t stride, uint32_t width, uint32_t lines);
void CopyRgbTriplets(const uint8_t* source, uint8_t* target, uint32_t offset0, uint32_t offset1, uint32_t offset2,
                     uint32_t stride, uint32_t width, uint32_t height);
void TransposeBytes(const uint8_t* source, uint8_t* target, uint32_t rows, uint32_t columns);
// At most 10 decimal digits; the tenth only while the value stays below 2^32.
uint32_t ParseDecimal(const char* text, const char** end);
int CheckAtariDimensions(uint32_t width, uint32_t height, uint32_t resolution);
int CheckPaletteWords(const uint8_t* words, uint32_t count, uint32_t bits);

// Built-in palettes (palette words, big-endian byte pairs).
extern const uint8_t RawPalettes16[9][32];
extern const uint8_t RawPalettes4[5][8];
extern const uint8_t RawPalettes2[2][4];

// Chooses 0, 1 or 2 from the pixels. work: at least 256000 bytes; planar: 32000 bytes.
int GuessAtariResolution(uint8_t* work, const uint8_t* planar);

// Per-component average of two palette entries (0x00RRGGBB), rounded down:
// what the eye saw of two pictures shown in alternation.
inline uint32_t AverageColour(uint32_t a, uint32_t b)
{
    return ((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F) + (a & b & 0x010101);
}

// Stores a palette entry as one true-colour pixel: blue, green, red.
inline uint8_t* PutBgr(uint8_t* out, uint32_t entry)
{
    out[0] = uint8_t(entry);
    out[1] = uint8_t(entry >> 8);
    out[2] = uint8_t(entry >> 16);
    return out + 3;
}

// Names of the resolution types as the viewer shows them.
const char* ResolutionTypeName(uint8_t resolutionType);
