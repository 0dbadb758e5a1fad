// Other ways of storing the same pixels as PNG image data, for the writer's
// smallest mode: line filters, and palettes reduced to the colours a picture
// uses, in several orders, or as greyscale levels. Each form decodes to the
// same pixels; which one compresses best depends on the picture.
#pragma once

#include <cstdint>
#include <vector>

// Packs `count` palette indices of `depth` bits (1, 2 or 4) into bytes, the
// first in the high bits. `out` may start at or before `indices` (in place).
void PackPixels(const uint8_t* indices, uint32_t count, uint32_t depth, uint8_t* out);

// How the lines of a form are filtered. Sub..Paeth use one filter for every
// line; the others choose per line: MinSum the filter whose bytes, read as
// signed values, have the smallest sum of magnitudes, Entropy the one whose
// bytes have the smallest entropy, Adaptive the one cheapest to code under
// the byte statistics of the lines chosen so far.
enum class LineFilter : uint8_t { None, Sub, Up, Average, Paeth, MinSum, Entropy, Adaptive };

// Image data lines of `stride` bytes (filter byte 0, then stride - 1 bytes),
// `count` of them, filtered as `how` says. `bpp` is the bytes per complete
// pixel that the filters look back (1 below 8 bits per pixel).
std::vector<uint8_t> FilterLines(const uint8_t* lines, uint32_t stride, uint32_t count, uint32_t bpp, LineFilter how);

// The orders of a reduced palette: the picture's own (first index of a
// colour first), most used first, first used first (top left onwards), and
// a chain in which each colour is followed by the unplaced colour that lies
// next to it most often in the picture.
enum class PaletteOrder : uint8_t { Own, Frequency, FirstUse, Neighbours };

// The image data of a palette picture in one form, unfiltered (filter bytes 0).
struct PaletteForm {
    uint32_t depth = 8;
    uint8_t colourType = 3;  // 3 palette, 0 greyscale
    uint32_t entries = 0;    // PLTE entries (colour type 3)
    uint32_t palette[256] = {};
    uint32_t stride = 0;  // bytes per line, filter byte included
    std::vector<uint8_t> lines;
};

// Index lines (filter byte, then `width` indices, `height` lines) under
// `palette` (0x00RRGGBB) as a palette of only the distinct colours the
// picture uses, in `order`, at the smallest bit depth that holds them and
// at least `minDepth` (1, 2, 4 or 8).
PaletteForm ReducedPaletteForm(const uint8_t* indexLines, uint32_t width, uint32_t height, const uint32_t* palette,
                               PaletteOrder order, uint32_t minDepth = 1);

// The same as a greyscale image at the smallest bit depth whose levels hold
// every colour exactly. False when a used colour is not grey.
bool GreyscaleForm(const uint8_t* indexLines, uint32_t width, uint32_t height, const uint32_t* palette,
                   PaletteForm* form);

// True-colour image data lines (filter byte, then red, green, blue per pixel)
// as index lines (filter byte, then one index per pixel) and the palette of
// their colours (0x00RRGGBB, in order of first use), when the picture has
// at most 256 colours. False when it has more.
bool IndexTrueColour(const uint8_t* rgbLines, uint32_t width, uint32_t height, std::vector<uint8_t>* indexLines,
                     uint32_t* palette);
