// DEGAS and DEGAS Elite uncompressed pictures (.pi1, .pi2, .pi3).
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/Img.h"

class ImgPI1 : public Img {
public:
    ImgPI1() { typeName = "PI1"; }
    Status Read(ImgDesc* desc) override;
};

// True for a file under a DEGAS uncompressed extension whose size such a
// file can have whole (with its animation block, trailers or padding): 32034
// to 32130 bytes. The DEGAS class reads those.
bool IsDegasSizedDegasFile(uint32_t fileSize, const char* extension);

int32_t DetectPI1(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension);

// Reads the DEGAS Elite colour-animation block at offset 32034 of fileStart
// (which must hold 32066 bytes) into ranges[0]. Shared with the compressed
// DEGAS class, whose block follows its packed screen.
void ReadDegasAnimation(ImgPaletteState* paletteState, const uint8_t* fileStart, uint8_t resolution);
