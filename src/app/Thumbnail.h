// Thumbnails: a picture as it is first shown, scaled so that its longest side
// has a given length with the pixel aspect applied, written as a PNG file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ImgDesc.h"

class AtomicFile;

// 8-bit R, G, B pixels, top line first.
struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Line y (top first) of the picture of desc in its own colours (palette
// entries for an indexed picture), as R, G, B into `to` (3 * width bytes).
void ShownLine(const ImgDesc& desc, uint32_t y, uint8_t* to);
// Lines firstLine to firstLine + lines - 1 the same way, each `stride` bytes
// after the one before from `rgb` on (a host's image buffer).
void WriteShownPicture(const ImgDesc& desc, uint8_t* rgb, size_t stride, uint32_t firstLine, uint32_t lines);

// The picture of desc in its own colours (palette entries for an indexed
// picture). Empty when desc has no pixels.
RgbPicture ShownPicture(const ImgDesc& desc);

// Size of the thumbnail whose longest side is `size` pixels: a pixel of the
// picture is aspectX wide and aspectY high. Each side is at least 1.
void ThumbnailSize(uint32_t width, uint32_t height, int32_t aspectX, int32_t aspectY, uint32_t size,
                   uint32_t* outWidth, uint32_t* outHeight);

// Resamples the picture to outWidth x outHeight: along a side that grows,
// each thumbnail pixel takes the picture pixel under its centre (sharp
// pixels); along a side that shrinks, it takes the mean of the picture pixels
// it covers, weighted by the covered area.
RgbPicture ScalePicture(const RgbPicture& picture, uint32_t outWidth, uint32_t outHeight);

// ScalePicture(ShownPicture(desc), ...) without the full-size copy: the
// picture's lines are converted one at a time as they are scaled.
RgbPicture ScaleShownPicture(const ImgDesc& desc, uint32_t outWidth, uint32_t outHeight);

// Writes the picture as an 8-bit RGB PNG with the project's own writer into
// `file` (not committed). Returns "" or the writer's error text.
std::string WriteRgbPng(const RgbPicture& picture, AtomicFile& file);
