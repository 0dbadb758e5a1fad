// Colour cycling: the timers a picture's colour ranges need, and the rotation
// of the shown colour table on each tick. The pixels never change.
#pragma once

#include <array>
#include <cstdint>

#include "core/ImgDesc.h"

inline constexpr uint32_t kFirstTimerId = 29092007;

struct TimerSlot {
    uint32_t timerId = 0;  // 0: free slot; the first free slot ends the list
    uint32_t handle = 0;   // the running timer, 0 when stopped
    uint32_t periodMs = 0;
};

struct CycleRange {
    uint32_t timerId = 0;
    int16_t low = 0;
    int16_t high = 0;
    int16_t direction = 0;  // negative: colours move toward lower indexes
};

// Shown colours, one entry per palette index: 0x00RRGGBB.
using ColourTable = std::array<uint32_t, 256>;

struct ColourCycling {
    std::array<TimerSlot, 256> timerSlots{};
    std::array<CycleRange, 256> cycleRanges{};
    uint32_t rangeCount = 0;
    // 0 true colour, 1 still indexed picture, more: the sum of the ranges' lengths.
    uint32_t numberOfPalettes = 0;

    void Clear() { *this = ColourCycling{}; }
};

// Copies `count` palette entries into the colour table.
void PaletteToColourTable(const uint32_t* palette, uint32_t count, ColourTable& table);

// Fills the colour table from desc's palette, then the timer slots and cycle
// ranges from the palette state's ranges: equal periods share a slot.
void SetUpColourCycling(const ImgDesc& desc, const ImgPaletteState& paletteState, ColourCycling& cycling,
                        ColourTable& table);

// Rotates by one place every range driven by the timer `timerId`.
void RotateColourRanges(const ColourCycling& cycling, uint32_t timerId, ColourTable& table);

// How long each timer slot has run since its last tick.
struct CyclingClock {
    std::array<uint64_t, 256> sinceTickMs{};
};

// Lets the timers run `ms` milliseconds more, as the viewer's timers would:
// a slot ticks each time its period has passed, ticks in time order, and
// slots that fall due together tick in slot order. Returns the ticks taken.
uint32_t AdvanceColourCycling(const ColourCycling& cycling, CyclingClock& clock, uint64_t ms, ColourTable& table);
