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

    // With both outputs: only measures how the packed screen of an "SP" file
    // decodes with the standard (1) or the smooshed (0) packing, giving the
    // source bytes left over and the target bytes not filled. Without them:
    // decodes screen and palettes into the decoded form, which becomes the
    // loaded data; the unpacked screen (plane after plane) is left in
    // workBuffers[0]. Returns 0 after Img::Fail; the smooshed palettes may
    // raise the depacking error when their bits run out.
    int DecodeSpectrum(uint32_t* remainingSource, uint32_t* remainingTarget, int standard);

    uint32_t paletteLength = 0;  // from the "SP" header
    uint32_t bitmapLength = 0;
    uint8_t variant = kUncompressed;
    const uint8_t* decoded = nullptr;  // 32000 bytes of screen, then 199 lines of 48 palette words
};

// Scores the file; variant and paletteBits (9 or 12 for the variants whose
// palettes are stored plainly, untouched otherwise) may be null.
int32_t DetectSPC(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension,
                  uint8_t* variant, uint8_t* paletteBits);
