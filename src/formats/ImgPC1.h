// DEGAS Elite compressed pictures (.pc1, .pc2, .pc3).
#pragma once

#include <cstdint>

#include "core/Img.h"

class ImgPC1 : public Img {
public:
    ImgPC1() { typeName = "PC1"; }
    Status Read(ImgDesc* desc) override;
};

int32_t DetectPC1(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension);
