// The rectangles an animated picture changes from frame to frame. When only
// its colour table changes, the bounding box of every palette index, found
// once, makes the rectangle of a frame cost 256 steps instead of a pass over
// the picture; when its pixels change, the frames' colours are compared.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/ImgDesc.h"

struct FrameRect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint64_t pixels() const { return uint64_t(width) * height; }
};

class IndexBoxes {
public:
    // Boxes in the picture's coordinates with its top line first.
    explicit IndexBoxes(const ImgDesc& desc);
    bool used(uint32_t index) const { return boxes_[index].width != 0; }
    // The smallest rectangle holding every pixel whose colour (0x00RRGGBB,
    // the top byte ignored) differs between the two 256-entry tables; a
    // 1 x 1 rectangle at the origin when none does (a frame needs one pixel).
    FrameRect Changed(const uint32_t* before, const uint32_t* after) const;

private:
    std::array<FrameRect, 256> boxes_{};
};

// The smallest rectangle holding every pixel whose colour differs between two
// frames of width x height colours (0x00RRGGBB, top line first); a 1 x 1
// rectangle at the origin when none does.
FrameRect ChangedPixels(std::span<const uint32_t> before, std::span<const uint32_t> after, uint32_t width,
                        uint32_t height);

// The shown frame's colours, 0x00RRGGBB, top line first: what the frames
// writers compare and store.
void ShownColours(const ImgDesc& desc, std::vector<uint32_t>& out);
