// The class table's row for PNG files. Pictures are written as PNG by
// PngWriter (PngWriter.h); this class has no Read, so opening a PNG file
// fails with the base class's message.
#pragma once

#include <cstdint>

#include "core/Img.h"

class ImgPNG : public Img {
public:
    ImgPNG() { typeName = "PNG"; }
};

// 1000 for the PNG signature followed by an IHDR chunk header, else 0.
int32_t DetectPNG(const uint8_t* data, uint32_t available);
