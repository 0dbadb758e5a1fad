/*
 * Turns a picture's bottom-up buffers into top-down 32-bit pixels for display. Indexed pictures
 * also keep their indices, so a new colour table only marks the pixels stale and RefreshPixels
 * rebuilds them later, without the source picture.
 */
#include "app/DisplayBitmap.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {
// Shared by all bitmaps, so each successful Create gets a new number; 0 is left for a bitmap
// without a picture.
std::atomic<uint64_t> g_lastSerial{0};
}

bool DisplayBitmap::Create(const ImgDesc& desc, bool indexed, const uint32_t* colourTable, uint32_t colourCount)
{
    pixels_.reset();
    indices_.reset();
    serial_ = 0;
    width_ = height_ = 0;
    indexed_ = indexed;
    // Multiplied in 64 bits, as 70000 by 70000 would already overflow 32.
    const uint64_t count = uint64_t(desc.width) * desc.height;
    if (count == 0 || count > kMaxDisplayPixels)
        return false;
    if (indexed ? !desc.indexedPixels : !desc.rgbPixels)
        return false;
    pixels_.reset(new (std::nothrow) uint32_t[count]);
    if (!pixels_)
        return false;
    width_ = desc.width;
    height_ = desc.height;
    const size_t w = width_;
    if (indexed) {
        indices_.reset(new (std::nothrow) uint8_t[count]);
        if (!indices_) {
            pixels_.reset();
            width_ = height_ = 0;
            return false;
        }
        // The picture's buffers hold the bottom line first.
        for (uint32_t y = 0; y < height_; ++y) {
            const uint8_t* source = desc.indexedPixels + size_t(height_ - 1 - y) * w;
            std::copy(source, source + w, indices_.get() + y * w);
        }
        // Has to follow the allocation above, since LoadColourTable does nothing while there are
        // no pixels.
        LoadColourTable(colourTable, colourCount);
    } else {
        for (uint32_t y = 0; y < height_; ++y) {
            const uint8_t* source = desc.rgbPixels + size_t(height_ - 1 - y) * w * 3;
            uint32_t* target = pixels_.get() + y * w;
            // The source bytes are blue, green, red: 10, 20, 30 become 0xFF1E140A.
            for (size_t x = 0; x < w; ++x)
                target[x] = 0xFF000000u | uint32_t(source[3 * x + 2]) << 16 | uint32_t(source[3 * x + 1]) << 8 |
                            source[3 * x];
        }
    }
    serial_ = ++g_lastSerial;
    return true;
}

void DisplayBitmap::LoadColourTable(const uint32_t* table, uint32_t count)
{
    if (!indexed_ || !pixels_)
        return;
    // Entries beyond the given count, or all of them for a null table, become black, so every
    // possible index has a colour.
    for (uint32_t i = 0; i < 256; ++i)
        colourTable_[i] = table && i < count ? table[i] & 0x00FFFFFFu : 0;
    pixelsStale_ = true;
}

void DisplayBitmap::RefreshPixels() const
{
    pixelsStale_ = false;
    uint32_t lookup[256];
    // The table is stored without alpha, so full opacity is added here once per colour instead of
    // once per pixel.
    for (uint32_t i = 0; i < 256; ++i)
        lookup[i] = 0xFF000000u | colourTable_[i];
    const size_t n = size_t(width_) * height_;
    const uint8_t* in = indices_.get();
    uint32_t* out = pixels_.get();
    for (size_t i = 0; i < n; ++i)
        out[i] = lookup[in[i]];
}
