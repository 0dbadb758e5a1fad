// What the Spectrum 512 classes (ImgSPC, ImgSPX) share: the true-colour
// picture built from a screen of colour numbers and one 48-word palette per
// line.
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "core/ByteReader.h"

// Every Spectrum line has three sets of 16 colours.
inline constexpr uint32_t kSpectrumLineWords = 48;
inline constexpr uint32_t kSpectrumLineBytes = 2 * kSpectrumLineWords;  // 96
inline constexpr uint32_t kSpectrumWidth = 320;

// img.indexedPixels holds img.height lines of 320 colour numbers, top line
// first (Img::ConvertAtariScreen). `words` holds 48 palette
// words for each of the last `paletteLines` lines (paletteLines <= height);
// the lines above them are black. Allocates the true-colour picture with
// img.paletteBits, writes it bottom line first (the published order) and
// frees the colour numbers.
// Fails with "Not a valid %s file" when `words` holds fewer.
Status BuildSpectrumPicture(Img& img, ByteReader words, uint32_t paletteLines);

