// The end of the readers that choose between ST and STE colour from the
// palette words alone and convert their own screens: the palette depth by
// the usual rule, then the decoded picture published.
#pragma once

#include <cstdint>

#include "core/ByteReader.h"
#include "core/Img.h"

// True when `count` palette words read as STE colour: at least one word has
// one of the bits 0x0888 set and none has any of the bits 0xF000 (words with
// those bits are garbage rather than colour).
bool IsStePalette(const ByteReader& words, uint32_t count);

// Once ConvertAtariScreen has filled img's pixels and img.palette holds its
// `count` colours of `paletteBits` bits: releases the file data and
// publishes the picture.
Status PublishDecodedPalette(Img& img, ImgDesc* desc, uint32_t count, uint8_t paletteBits);

// Once ConvertAtariScreen has filled img's pixels: decodes the `count`
// palette words at the start of `words` (which must hold them) with the
// depth `ste` gives, releases the file data and publishes the picture.
Status PublishWithPaletteWords(Img& img, ImgDesc* desc, const ByteReader& words, uint32_t count, bool ste);
