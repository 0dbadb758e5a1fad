/*
 * Finds the part of a picture that differs between two frames, in coordinates with the top line
 * first although the pixels are stored bottom line first. For fixed pixels under a changing
 * palette, IndexBoxes scans the picture once and then joins the boxes of the indexes whose colour
 * changed. For changing pixels, ShownColours flattens each frame to plain colours and
 * ChangedPixels compares two such arrays.
 */
#include "png/FrameRects.h"

#include <algorithm>
#include <cstring>

IndexBoxes::IndexBoxes(const ImgDesc& desc)
{
    if (!desc.indexedPixels)
        return;
    std::array<uint32_t, 256> left, right, top, bottom;
    // The minima start at the top and the maxima at 0, so the first pixel of an index sets all its
    // sides; a left side still at UINT32_MAX marks an index without pixels, whose box keeps width
    // 0.
    left.fill(UINT32_MAX);
    right.fill(0);
    top.fill(UINT32_MAX);
    bottom.fill(0);
    for (uint32_t y = 0; y < desc.height; ++y) {
        const uint8_t* line = desc.indexedPixels + size_t(desc.height - 1 - y) * desc.width;
        for (uint32_t x = 0; x < desc.width; ++x) {
            const uint8_t i = line[x];
            left[i] = std::min(left[i], x);
            right[i] = std::max(right[i], x);
            top[i] = std::min(top[i], y);
            bottom[i] = y;
        }
    }
    for (uint32_t i = 0; i < 256; ++i)
        if (left[i] != UINT32_MAX)
            boxes_[i] = {left[i], top[i], right[i] - left[i] + 1, bottom[i] - top[i] + 1};
}

// The union is exact, not just an enclosure: every pixel of a recoloured index changes, and each
// side of its box touches such a pixel.
FrameRect IndexBoxes::Changed(const uint32_t* before, const uint32_t* after) const
{
    uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const FrameRect& b = boxes_[i];
        if (b.width == 0 || ((before[i] ^ after[i]) & 0xFFFFFF) == 0)
            continue;
        left = std::min(left, b.x);
        right = std::max(right, b.x + b.width - 1);
        top = std::min(top, b.y);
        bottom = std::max(bottom, b.y + b.height - 1);
    }
    if (left == UINT32_MAX)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

// All 32 bits are compared here, so the top bytes must agree; ShownColours leaves them 0.
FrameRect ChangedPixels(std::span<const uint32_t> before, std::span<const uint32_t> after, uint32_t width,
                        uint32_t height)
{
    uint32_t left = UINT32_MAX, right = 0, top = UINT32_MAX, bottom = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const size_t line = size_t(y) * width;
        // Most lines of an animation are unchanged: compare them whole first.
        if (std::memcmp(&before[line], &after[line], size_t(width) * sizeof(uint32_t)) == 0)
            continue;
        uint32_t x = 0;
        while (x < width && before[line + x] == after[line + x])
            ++x;
        if (x == width)
            continue;
        // This scan needs no bound, as it stops at pixel x at the latest, which is known to
        // differ.
        uint32_t last = width - 1;
        while (before[line + last] == after[line + last])
            --last;
        left = std::min(left, x);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (left == UINT32_MAX)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

void ShownColours(const ImgDesc& d, std::vector<uint32_t>& out)
{
    out.resize(size_t(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
        uint32_t* to = out.data() + size_t(y) * d.width;
        const size_t line = size_t(d.height - 1 - y) * d.width;
        if (d.indexedPixels) {
            const uint8_t* from = d.indexedPixels + line;
            for (uint32_t x = 0; x < d.width; ++x)
                to[x] = d.palette[from[x]] & 0xFFFFFF;
        } else {
            // Lines follow each other without padding, blue byte first: the bytes 10, 20, 30 (hex)
            // become 0x302010.
            const uint8_t* from = d.rgbPixels + line * 3;
            for (uint32_t x = 0; x < d.width; ++x, from += 3)
                to[x] = uint32_t(from[2]) << 16 | uint32_t(from[1]) << 8 | from[0];
        }
    }
}
