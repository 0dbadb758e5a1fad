/*
 * Turns a picture's colour ranges into timers and rotates the shown colour table as they tick.
 * SetUpColourCycling runs first and fills the table, slots and ranges; AdvanceColourCycling then
 * moves a CyclingClock forward and calls RotateColourRanges for each slot that falls due. The
 * clock is indexed by slot, so it belongs to one setup and has to start afresh with the next.
 */
#include "app/ColourCycling.h"

#include <algorithm>

void PaletteToColourTable(const uint32_t* palette, uint32_t count, ColourTable& table)
{
    if (!palette)
        return;
    for (uint32_t i = 0; i < count && i < table.size(); ++i)
        table[i] = palette[i] & 0x00FFFFFFu;
}

// Slots already in use are matched and kept, so clear cycling before setting up another picture.
void SetUpColourCycling(const ImgDesc& desc, const ImgPaletteState& paletteState, ColourCycling& cycling,
                        ColourTable& table)
{
    cycling.numberOfPalettes = 1;
    PaletteToColourTable(desc.palette, desc.paletteSize, table);
    const ColourRange& first = paletteState.ranges[0];
    if (first.periodMs == 0 || first.low > first.high)
        return;

    cycling.numberOfPalettes = 0;
    cycling.rangeCount = 0;
    // A list that fills all 256 entries ends with the record.
    uint32_t i = 0;
    for (; i < 256; ++i) {
        const ColourRange& range = paletteState.ranges[i];
        if (range.periodMs == 0 || range.low > range.high)
            break;
        uint32_t slot = 0;
        // Stops at a slot with the same period or at the first free one: periods 100, 50, 100 use
        // slots 0, 1, 0.
        while (slot < 255 && cycling.timerSlots[slot].timerId != 0 &&
               cycling.timerSlots[slot].periodMs != range.periodMs)
            ++slot;
        cycling.timerSlots[slot].timerId = kFirstTimerId + slot;
        cycling.timerSlots[slot].periodMs = range.periodMs;
        cycling.cycleRanges[i] = {cycling.timerSlots[slot].timerId, int16_t(range.low), int16_t(range.high),
                                  int16_t(range.direction)};
        cycling.numberOfPalettes += uint32_t(range.high - range.low) + 1;
    }
    cycling.rangeCount = i;
}

void RotateColourRanges(const ColourCycling& cycling, uint32_t timerId, ColourTable& table)
{
    for (uint32_t i = 0; i < cycling.rangeCount; ++i) {
        const CycleRange& r = cycling.cycleRanges[i];
        if (r.timerId != timerId || r.low < 0 || r.high > 255 || r.low > r.high)
            continue;
        // Colours A B C D become B C D A for a negative direction and D A B C otherwise, zero
        // included. The end colour is saved first because the shift overwrites it.
        if (r.direction < 0) {
            const uint32_t kept = table[r.low];
            for (int k = r.low; k < r.high; ++k)
                table[k] = table[k + 1];
            table[r.high] = kept;
        } else {
            const uint32_t kept = table[r.high];
            for (int k = r.high; k > r.low; --k)
                table[k] = table[k - 1];
            table[r.low] = kept;
        }
    }
}

// Jumps from tick to tick. From a zeroed clock, periods 30 and 50 with ms = 100 tick at 30, 50,
// 60, 90 and 100, so 5 is returned and the first slot keeps 10 ms for the next call.
uint32_t AdvanceColourCycling(const ColourCycling& cycling, CyclingClock& clock, uint64_t ms, ColourTable& table)
{
    uint32_t ticks = 0;
    while (true) {
        // The time to the next tick of any slot.
        uint64_t step = UINT64_MAX;
        for (size_t slot = 0; slot < cycling.timerSlots.size() && cycling.timerSlots[slot].timerId != 0; ++slot) {
            // A zero period counts as 1 ms; a step of 0 would otherwise repeat forever.
            const uint64_t period = std::max<uint64_t>(cycling.timerSlots[slot].periodMs, 1);
            // The inner min keeps the subtraction from wrapping when a slot is already overdue; it
            // then ticks at once.
            step = std::min(step, period - std::min(period, clock.sinceTickMs[slot]));
        }
        const bool ticking = step <= ms;
        step = std::min(step, ms);
        ms -= step;
        for (size_t slot = 0; slot < cycling.timerSlots.size() && cycling.timerSlots[slot].timerId != 0; ++slot) {
            const TimerSlot& timer = cycling.timerSlots[slot];
            clock.sinceTickMs[slot] += step;
            if (ticking && clock.sinceTickMs[slot] >= std::max<uint64_t>(timer.periodMs, 1)) {
                RotateColourRanges(cycling, timer.timerId, table);
                clock.sinceTickMs[slot] = 0;
                ++ticks;
            }
        }
        if (!ticking)
            return ticks;
    }
}
