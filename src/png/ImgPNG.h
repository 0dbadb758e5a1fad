// Portable Network Graphics writer. It stores a published picture as a PNG
// file: palette pictures at the bit depth their highest index needs (greyscale
// when the palette is all grey), true colour as 8-bit RGB. It has no Read, so
// opening a PNG file fails with the base class's message.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "core/Img.h"

class ImgPNG : public Img {
public:
    ImgPNG() { typeName = "PNG"; }
    using Img::Write;
    // Writes desc->fileName. The file appears only once it is complete: a
    // failed write leaves an existing file as it was.
    int Write(ImgDesc* desc) override;

    // Aim for the smallest file instead of the standard compressor's stream:
    // the smallest Deflate parse, and lines filtered where that compresses
    // better. The pixels and the chunks stay the same.
    bool smallest = false;

private:
    // Copies the picture's lines top line first, each behind a filter byte 0,
    // true colour as red, green, blue.
    void PrepareLines(const ImgDesc* desc);
    // For an all-grey palette: spreads the ST medium-resolution greys evenly
    // and, when every grey is a level of `depth`, replaces the pixels by
    // their levels. Returns whether the picture became a greyscale image.
    bool SpreadGreys(int resolutionType, uint32_t depth, uint32_t* paletteOut, uint32_t entries);
    // Packs every line to `depth` bits per pixel, in place; sets bufferSize.
    void PackLines(uint32_t depth);
    // Writes the file beside the target and renames it over the target when complete.
    int CommitFile(uint32_t depth, uint8_t colourType, const uint32_t* paletteOut, uint32_t entries,
                   bool withAspect);
    int WriteContents(uint32_t depth, uint8_t colourType, const uint32_t* paletteOut, uint32_t entries,
                      bool withAspect);
    // Writes one chunk: its length, the type, the parts of its data one after
    // the other, and the CRC-32 of type and data.
    int WriteChunk(const char* type, std::initializer_list<std::span<const uint8_t>> parts);
    int WriteBytes(const void* bytes, size_t n);
};

// 1000 for the PNG signature followed by an IHDR chunk header, else 0.
int32_t DetectPNG(const uint8_t* data, uint32_t available);
