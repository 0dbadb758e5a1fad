// The renderer that PhotoChrome (.pcs) and Overscan Interlaced (.pci)
// pictures share: palettes that change within every line, and two pictures
// that the Atari showed in alternation, blended into one true-colour picture.
#pragma once

#include <cstdint>

#include "core/Img.h"

// Overscan Interlaced files: two pictures of four plain bit planes, then the
// line palettes of each.
namespace overscan {
constexpr uint32_t kWidth = 352;
constexpr uint32_t kHeight = 278;
constexpr uint32_t kPlaneBytes = kHeight * 44;
constexpr uint32_t kPictureBytes = 4 * kPlaneBytes;           // 48,928
constexpr uint32_t kPalettesAt = 2 * kPictureBytes;           // 97,856
constexpr uint32_t kColoursPerLine = 16;
constexpr uint32_t kPaletteBytes = 2 * kColoursPerLine * kHeight;  // 8896 a picture
constexpr uint32_t kFileSize = kPalettesAt + 2 * kPaletteBytes;    // 115,648
}  // namespace overscan

enum class DoublePictureKind {
    Photochrome,         // run-length blocks from offset 6, 64 colours a line
    OverscanInterlaced,  // plain planes and palettes, 16 colours a line
};

struct DoublePicture {
    DoublePictureKind kind;
    uint32_t width;
    uint32_t height;
    uint32_t pictures;  // 1 or 2
    uint8_t flags;      // PhotoChrome: bit 0 second bitmap stored plainly, bit 1 second palettes
};

// Decodes the loaded file of `img` as `picture` describes and publishes the
// result; fails with "Not a valid %s file" for a broken PhotoChrome block.
Status RenderDoublePicture(Img& img, ImgDesc* desc, const DoublePicture& picture);
