/*
 * Finds what to redraw after some palette entries change. Build records which indexes occur in
 * each tile, and Touched tests those sets against the changed entries and merges the hits into
 * picture rectangles. PictureToScreen then maps such a rectangle through a paint plan. Touched
 * reads only the stored masks, so Build must run again whenever the pixels or the size change.
 */
#include "app/ChangedArea.h"

#include <algorithm>

void IndexTiles::Build(const uint8_t* indices, uint32_t width, uint32_t height)
{
    width_ = width;
    height_ = height;
    // Rounds up so that a partial tile at the edge counts: width 40 gives 3 columns, the last 8
    // pixels wide.
    columns_ = (width + kTile - 1) / kTile;
    rows_ = (height + kTile - 1) / kTile;
    masks_.assign(size_t(columns_) * rows_, {});
    for (uint32_t y = 0; y < height; ++y) {
        std::array<uint64_t, 4>* row = masks_.data() + size_t(y / kTile) * columns_;
        const uint8_t* line = indices + size_t(y) * width;
        // The top two bits of the index pick the word and the low six the bit: index 130 sets bit
        // 2 of word 2.
        for (uint32_t x = 0; x < width; ++x)
            row[x / kTile][line[x] >> 6] |= uint64_t(1) << (line[x] & 63);
    }
}

std::vector<PixelRect> IndexTiles::Touched(const std::array<bool, 256>& changed) const
{
    std::array<uint64_t, 4> wanted{};
    for (size_t i = 0; i < 256; ++i)
        if (changed[i])
            wanted[i >> 6] |= uint64_t(1) << (i & 63);
    std::vector<PixelRect> rects;
    // Holds positions in rects, not pointers, because push_back may move the elements.
    std::vector<size_t> open;  // rects that reach the row above, to be extended down
    for (uint32_t row = 0; row < rows_; ++row) {
        std::vector<size_t> next;
        const int top = int(row * kTile), bottom = int(std::min(height_, (row + 1) * kTile));
        for (uint32_t column = 0; column < columns_;) {
            auto touched = [&](uint32_t c) {
                const auto& m = masks_[size_t(row) * columns_ + c];
                return (m[0] & wanted[0]) | (m[1] & wanted[1]) | (m[2] & wanted[2]) | (m[3] & wanted[3]);
            };
            if (!touched(column)) {
                ++column;
                continue;
            }
            const uint32_t first = column;
            while (column < columns_ && touched(column))
                ++column;
            // The last tile may reach past the picture, so its right edge is cut to the width.
            const int left = int(first * kTile), right = int(std::min(width_, column * kTile));
            const auto same = std::find_if(open.begin(), open.end(), [&](size_t i) {
                return rects[i].left == left && rects[i].right == right && rects[i].bottom == top;
            });
            if (same != open.end()) {
                rects[*same].bottom = bottom;
                next.push_back(*same);
            } else {
                rects.push_back(PixelRect{left, top, right, bottom});
                next.push_back(rects.size() - 1);
            }
        }
        open = std::move(next);
    }
    return rects;
}

PixelRect PictureToScreen(const PixelRect& r, const PaintPlan& p)
{
    if (!p.picture || p.sw <= 0 || p.sh <= 0)
        return {};
    auto toScreen = [](int v, int source, int sourceSize, int drawn, int drawnSize) {
        // Multiplies in 64 bits before dividing, so large zooms don't overflow. With 320 source
        // pixels drawn 800 wide from x = 10, picture x 16 lands on 50.
        return drawn + int(int64_t(v - source) * drawnSize / sourceSize);
    };
    PixelRect screen{toScreen(r.left, p.sx, p.sw, p.px, p.pw) - 1, toScreen(r.top, p.sy, p.sh, p.py, p.ph) - 1,
                     toScreen(r.right, p.sx, p.sw, p.px, p.pw) + 1, toScreen(r.bottom, p.sy, p.sh, p.py, p.ph) + 1};
    screen.left = std::max(screen.left, p.x);
    screen.top = std::max(screen.top, p.y);
    screen.right = std::min(screen.right, p.x + p.dw);
    screen.bottom = std::min(screen.bottom, p.y + p.dh);
    return screen.empty() ? PixelRect{} : screen;
}
