// The class table's row for PNG files. Pictures are written as PNG by
// PngWriter (PngWriter.h); this class reads none, and says so in words a
// user understands.
#pragma once

#include <cstdint>

#include "core/Img.h"

class ImgPNG : public Img {
public:
    ImgPNG() { typeName = "PNG"; }
    Status Read(ImgDesc*) override { return Fail("PNG files are written, not shown, by Quorrel"); }
};

// 1000 for the PNG signature followed by an IHDR chunk header, else 0.
int32_t DetectPNG(const uint8_t* data, uint32_t available);
