// NEOchrome pictures (.neo).
#pragma once

#include <cstdint>

#include "core/Img.h"

class ImgNEO : public Img {
public:
    ImgNEO() { typeName = "NEO"; }
    Status Read(ImgDesc* desc) override;
};

// Adds up the evidence of a NEOchrome header into a score. With paletteState
// it also writes the colour range into ranges[0]; with repair it rewrites a
// byte-swapped resolution word in data (which must then be writable).
int32_t DetectNEO(uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension,
                  ImgPaletteState* paletteState, bool repair);
