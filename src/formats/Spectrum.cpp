#include "formats/Spectrum.h"

#include "core/Atari.h"

int BuildSpectrumPicture(Img& img, const uint8_t* words, uint32_t paletteLines)
{
    const uint32_t lines = img.height;
    img.bitsPerPixel = img.paletteBits;
    img.bufferSize = 3 * kSpectrumWidth * lines;
    if (!img.AllocatePixels())
        return 0;

    // Lines without a palette of their own show black.
    uint32_t lineColours[kSpectrumLineWords] = {};
    const uint32_t skip = lines - paletteLines;
    for (uint32_t line = 0; line < lines; ++line) {
        if (line >= skip)
            img.DecodeAtariPalette(words + size_t(line - skip) * kSpectrumLineBytes, lineColours,
                                   kSpectrumLineWords);
        // The colour numbers are top line first, the published picture bottom
        // line first: writing each line into its final place saves the flip.
        const uint8_t* colour = img.indexedPixels.get() + size_t(line) * kSpectrumWidth;
        uint8_t* out = img.rgbPixels.get() + size_t(lines - 1 - line) * 3 * kSpectrumWidth;
        const uint16_t* slot = SpectrumIndex;
        for (uint32_t x = 0; x < kSpectrumWidth; ++x, slot += 16) {
            const uint32_t entry = lineColours[slot[colour[x] & 15]];
            out[0] = uint8_t(entry);
            out[1] = uint8_t(entry >> 8);
            out[2] = uint8_t(entry >> 16);
            out += 3;
        }
    }
    img.indexedPixels.reset();
    img.hasPalette = 0;
    return 1;
}
