#include "formats/Spectrum.h"

#include <cstring>

#include "core/Atari.h"

Status BuildSpectrumPicture(Img& img, const uint8_t* words, uint32_t paletteLines)
{
    const uint32_t lines = img.height;
    img.bitsPerPixel = img.paletteBits;
    TRY(img.AllocatePixels(3 * kSpectrumWidth * lines));

    // Lines without a palette of their own show black.
    uint32_t lineColours[kSpectrumLineWords] = {};
    const uint32_t skip = lines - paletteLines;
    // Each pixel is stored as one 32-bit word whose fourth byte falls on the
    // next pixel (the buffer has 4 bytes to spare behind the last one), so
    // the lines are written in memory order: the published picture is bottom
    // line first, and each line lands in its final place without a flip.
    uint8_t* out = img.rgbPixels.get();
    for (uint32_t line = lines; line-- > 0;) {
        if (line >= skip)
            img.DecodeAtariPalette(words + size_t(line - skip) * kSpectrumLineBytes, lineColours,
                                   kSpectrumLineWords);
        else
            std::memset(lineColours, 0, sizeof lineColours);
        const uint8_t* colour = img.indexedPixels.get() + size_t(line) * kSpectrumWidth;
        const uint16_t* slot = SpectrumIndex;
        for (uint32_t x = 0; x < kSpectrumWidth; ++x, slot += 16, out += 3) {
            const uint32_t entry = lineColours[slot[colour[x] & 15]];  // bytes blue, green, red, 0
            std::memcpy(out, &entry, 4);
        }
    }
    img.indexedPixels.reset();
    img.hasPalette = 0;
    return Status::Ok();
}
