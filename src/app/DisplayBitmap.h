// The picture as shown: its pixels in display order (top line first) and,
// for an indexed picture, the colour table it is drawn with. The drawable
// form is 32-bit 0xFFRRGGBB, built once at open and, for an indexed picture,
// again only when a new colour table is loaded (colour cycling); painting
// reads it as it is.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ImgDesc.h"

// Pictures beyond this many pixels are not shown (1 GiB of drawable pixels).
inline constexpr uint64_t kMaxDisplayPixels = uint64_t(1) << 28;

class DisplayBitmap {
public:
    // Copies desc's indexed pixels (indexed = true) or its B,G,R pixels. False
    // when a buffer is missing or the picture is too large to hold.
    bool Create(const ImgDesc& desc, bool indexed, const uint32_t* colourTable, uint32_t colourCount);

    // Loads the colour table of an indexed picture (`count` entries); the
    // drawable pixels are redrawn with it when next asked for, so that a
    // colour-cycling tick that the screen draws from the indexes costs no
    // pass over the whole picture.
    void LoadColourTable(const uint32_t* table, uint32_t count);

    // Different for every bitmap created in the process (0 before Create
    // succeeds), so a cached view of the pixels can tell a new bitmap from an
    // old one even when both have the same address.
    uint64_t serial() const { return serial_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    bool indexed() const { return indexed_; }
    // width() * height() pixels, top line first, in the colour table last loaded.
    const uint32_t* pixels() const
    {
        if (pixelsStale_)
            RefreshPixels();
        return pixels_.get();
    }
    // The palette index of each pixel of an indexed picture, top line first.
    const uint8_t* indices() const { return indices_.get(); }
    // The colour table last loaded (0x00RRGGBB).
    const uint32_t* colourTable() const { return colourTable_; }

private:
    uint64_t serial_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool indexed_ = false;
    std::unique_ptr<uint32_t[]> pixels_;
    std::unique_ptr<uint8_t[]> indices_;
    uint32_t colourTable_[256] = {};
    mutable bool pixelsStale_ = false;
    void RefreshPixels() const;
};
