/*
 * Simulates the colour cycling timers without waiting for them, recording the colour table and its
 * delay between one tick and the next. The full cycle is worked out first and cut to the time
 * limit, then the ticks are replayed until that end or another limit is reached.
 */
#include "app/CycleAnimation.h"

#include <algorithm>
#include <numeric>

#include "png/FrameRects.h"

CycleAnimation BuildCycleAnimation(const ImgDesc& desc, const ImgPaletteState& paletteState, uint64_t maxMs,
                                   uint32_t maxFrames, uint64_t maxPixels)
{
    CycleAnimation animation;
    ColourCycling cycling;
    ColourTable table{};
    SetUpColourCycling(desc, paletteState, cycling, table);
    if (cycling.rangeCount == 0 || maxFrames == 0)
        return animation;

    // The full cycle; past the limit its exact value no longer matters.
    uint64_t full = 1;
    for (uint32_t i = 0; i < cycling.rangeCount; ++i) {
        const CycleRange& r = cycling.cycleRanges[i];
        uint32_t period = 0;
        for (const TimerSlot& s : cycling.timerSlots)
            if (s.timerId == r.timerId)
                period = s.periodMs;
        const uint64_t cycle = uint64_t(period) * uint32_t(r.high - r.low + 1);
        // Cycles of 1600 ms and 1200 ms combine to 4800 ms. Once the result exceeds maxMs no more
        // are combined, which keeps the number from growing on.
        if (cycle != 0 && full <= maxMs)
            full = std::lcm(full, cycle);
    }
    animation.fullCycleMs = full;
    const uint64_t end = std::min(full, maxMs);

    // Walk the ticks in time order; timers that fall due together step in
    // slot order, as one frame.
    std::vector<uint64_t> due;
    // The list of slots ends at the first zero id, so due[i] belongs to timerSlots[i].
    for (const TimerSlot& s : cycling.timerSlots) {
        if (s.timerId == 0)
            break;
        due.push_back(s.periodMs);
    }
    const IndexBoxes boxes(desc);
    uint64_t pixels = uint64_t(desc.width) * desc.height;
    uint64_t now = 0;
    while (true) {
        const uint64_t next = due.empty() ? end : std::min(*std::min_element(due.begin(), due.end()), end);
        // The cost is checked before the frame is added, so a rejected frame counts in neither the
        // list nor the duration.
        if (!animation.frames.empty()) {
            pixels += boxes.Changed(animation.frames.back().colours.data(), table.data()).pixels();
            if (pixels > maxPixels) {
                animation.capped = true;
                break;
            }
        }
        // The table is stored before it is rotated, so the first frame shows the starting colours
        // and the last ends just before they return.
        animation.frames.push_back({uint32_t(next - now), table});
        now = next;
        if (now >= end)
            break;
        if (animation.frames.size() == maxFrames) {
            animation.capped = true;
            break;
        }
        for (size_t slot = 0; slot < due.size(); ++slot)
            if (due[slot] == now) {
                RotateColourRanges(cycling, cycling.timerSlots[slot].timerId, table);
                due[slot] += cycling.timerSlots[slot].periodMs;
            }
    }
    animation.capped = animation.capped || end < full;
    animation.durationMs = now;
    return animation;
}
