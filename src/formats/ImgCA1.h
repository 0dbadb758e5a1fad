// CrackArt pictures (.ca1, .ca2, .ca3).
#pragma once

#include <cstdint>

#include "core/Img.h"

class ImgCA1 : public Img {
public:
    ImgCA1() { typeName = "CA1"; }
    Status Read(ImgDesc* desc) override;
};

int32_t DetectCA1(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension);

// Decodes CrackArt's escape-code stream (escape, fill, step, codes) into the
// 32000-byte screen. Returns false when the stream ends before the screen is
// written and before its end code.
bool DecodeCrackArtScreen(const uint8_t* stream, uint32_t length, uint8_t* screen);
