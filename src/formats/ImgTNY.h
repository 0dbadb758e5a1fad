// Tiny pictures (.tny, .tn1 to .tn6).
#pragma once

#include <cstdint>

#include "core/Img.h"

class ImgTNY : public Img {
public:
    ImgTNY() { typeName = "TNY"; }
    Status Read(ImgDesc* desc) override;
};

// Where the parts of a Tiny file lie, as the detection works them out.
struct TinyLayout {
    uint32_t paletteAt = 0;     // 16 palette words
    uint32_t controlAt = 0;     // control bytes
    uint32_t controlBytes = 0;
    uint32_t dataWords = 0;     // corrected when the file stores a byte count
};

// With paletteState it also writes the colour-cycling range into ranges[0];
// with layout it reports where the parts of the file lie.
int32_t DetectTNY(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension,
                  ImgPaletteState* paletteState, TinyLayout* layout);
