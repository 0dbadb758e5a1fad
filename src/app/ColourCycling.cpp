#include "app/ColourCycling.h"

void PaletteToColourTable(const uint32_t* palette, uint32_t count, ColourTable& table)
{
    if (!palette)
        return;
    for (uint32_t i = 0; i < count && i < table.size(); ++i)
        table[i] = palette[i] & 0x00FFFFFFu;
}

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
