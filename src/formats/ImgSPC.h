// Spectrum 512 pictures (.spu, .spc, .sps): 200 lines of 320 pixels, each line
// with three palettes of 16 colours, in four file variants.
#pragma once

#include <cstdint>

#include "core/Img.h"

class ImgSPC : public Img {
public:
    // The file variants, in the order of their description texts.
    enum Variant : uint8_t { kUncompressed = 0, kCompressed = 1, kAniSpec = 2, kSpSlideX = 3 };

    ImgSPC() { typeName = "SPC"; }
    Status Read(ImgDesc* desc) override;

    // The two run-length packings of an "SP" file's screen.
    enum class Packing : uint8_t { Standard, Smooshed };

    // How the packed screen decodes with one packing, without storing it.
    struct ScreenFit {
        uint32_t sourceLeft = 0;  // packed bytes left over
        uint32_t targetLeft = 0;  // screen bytes not filled
    };
    ScreenFit MeasureScreen(Packing packing) const;

    // Decodes screen and palettes of an "SP" file into the decoded form,
    // which becomes the loaded data; the unpacked screen (plane after plane)
    // is left in workBuffers[0]. The smooshed palettes may raise the
    // depacking error when their bits run out.
    Status DecodeSpectrum(Packing packing);

    uint32_t paletteLength = 0;  // from the "SP" header
    uint32_t bitmapLength = 0;
    uint8_t variant = kUncompressed;
    const uint8_t* decoded = nullptr;  // 32000 bytes of screen, then 199 lines of 48 palette words
};

// Scores the file; variant and paletteBits (9 or 12 for the variants whose
// palettes are stored plainly, untouched otherwise) may be null.
int32_t DetectSPC(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension,
                  uint8_t* variant, uint8_t* paletteBits);
