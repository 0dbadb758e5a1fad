// Where a change of colours shows: an indexed picture cut into tiles, each
// with the set of palette indexes its pixels use, so that a colour-cycling
// tick redraws the tiles holding a changed index and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/ImageWindow.h"

class IndexTiles {
public:
    static constexpr uint32_t kTile = 16;  // picture pixels along each side of a tile

    // indices: width * height bytes, top line first.
    void Build(const uint8_t* indices, uint32_t width, uint32_t height);
    // Picture rectangles (right and bottom exclusive) that together cover
    // every pixel whose index is marked in `changed`: runs of tiles along a
    // row, joined with the same run of the rows below.
    std::vector<PixelRect> Touched(const std::array<bool, 256>& changed) const;

private:
    uint32_t width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::vector<std::array<uint64_t, 4>> masks_;  // per tile, a bit per index
};

// The screen rectangle that shows picture rectangle `r` in a paint of
// `plan` (a pixel wider on each side for the rounding), within the visible
// part; empty when none of it is visible.
PixelRect PictureToScreen(const PixelRect& r, const PaintPlan& plan);
