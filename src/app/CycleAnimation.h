// Colour cycling as a sequence of frames: the picture's colour table after
// 0, 1, 2, ... timer ticks, each held until the next tick of any range, as
// the viewer's timers show it. Used to save the cycling as an animated PNG.
#pragma once

#include <cstdint>
#include <vector>

#include "app/ColourCycling.h"
#include "core/ImgDesc.h"

struct CycleFrame {
    uint32_t delayMs = 0;  // how long the frame is shown
    ColourTable colours{};
};

struct CycleAnimation {
    std::vector<CycleFrame> frames;
    uint64_t fullCycleMs = 0;  // least common multiple of the ranges' cycles
    uint64_t durationMs = 0;   // sum of the delays
    bool capped = false;       // stopped at the time, frame or pixel limit before the full cycle
};

inline constexpr uint64_t kAnimationMaxMs = 60000;
inline constexpr uint32_t kAnimationMaxFrames = 2000;
// The pixels of all frames' changed rectangles together (the first frame is
// the whole picture): what writing the animation costs.
inline constexpr uint64_t kAnimationMaxPixels = uint64_t(1) << 28;

// The frames of one full cycle of every range together; a range of n colours
// stepping every p ms repeats after n * p ms. Stops at maxMs, maxFrames or
// before the frame that takes the changed rectangles past maxPixels,
// whichever comes first (the first frame is always kept). No frames for a
// picture without ranges.
CycleAnimation BuildCycleAnimation(const ImgDesc& desc, const ImgPaletteState& paletteState,
                                   uint64_t maxMs = kAnimationMaxMs, uint32_t maxFrames = kAnimationMaxFrames,
                                   uint64_t maxPixels = kAnimationMaxPixels);
