// Interchange File Format pictures (.iff, .lbm, .ilbm, .acm, .acbm): "FORM"
// files of type ILBM (interleaved bit planes), ACBM (contiguous bit planes)
// and PBM (one byte per pixel), with CMAP palettes, Extra-Half-Brite, HAM,
// Sliced HAM and colour-cycling ranges.
#pragma once

#include <cstdint>

#include "core/ByteReader.h"
#include "core/Img.h"

struct IffLayout;

class ImgIFF : public Img {
public:
    ImgIFF() { typeName = "IFF"; }
    Status Read(ImgDesc* desc) override;

private:
    int CheckLayout(const IffLayout& p);
    int CheckHam(const IffLayout& p);
    int UnpackBody(const IffLayout& p, const ByteReader& body, const uint8_t** lines);
    int UnpackVdat(const IffLayout& p, const ByteReader& body, const uint8_t** lines);
    uint32_t DecodeRow(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength);
    int AssemblePixels(const IffLayout& p, const uint8_t* lines);
    void PlaneRowsToChunky(const uint8_t* rows, uint8_t* target, uint32_t step, uint32_t planes, uint32_t pixels);
    int ApplyPalette(const IffLayout& p, const ByteReader& file);
    int ExpandHam(const IffLayout& p, const ByteReader& file);
};

int32_t DetectIFF(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension);
