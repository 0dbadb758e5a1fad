/*
 * Checks how SetUpColourCycling turns a picture's colour ranges into timer slots and a palette
 * count, and how the colour table moves afterwards. RotateColourRanges steps the ranges of one
 * timer once, while AdvanceColourCycling takes elapsed milliseconds, makes the steps that fall due
 * and keeps the remainder in a CyclingClock. A test sets its ranges first, then calls SetUp, then
 * moves the table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "app/ColourCycling.h"
#include "app/CycleAnimation.h"

namespace {

// Each palette entry is a grey whose three colour bytes equal its index, so a table value tells
// where it came from: 0x040404 is entry 4. desc points into this object's own palette, so a copy
// would still refer to the original's.
struct Fixture {
    uint32_t palette[256];
    ImgDesc desc;
    ImgPaletteState state;
    ColourCycling cycling;
    ColourTable table{};
    Fixture()
    {
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | (i * 0x010101u);  // the high byte is not a colour
        desc.palette = palette;
        desc.paletteSize = 16;
    }
    void Range(int i, uint32_t period, uint8_t low, uint8_t high, int8_t direction)
    {
        state.ranges[i] = {period, low, high, direction};
    }
    void SetUp() { SetUpColourCycling(desc, state, cycling, table); }
};

TEST(ColourCycling, StillPictureCopiesThePaletteAndHasOnePalette)
{
    Fixture f;
    f.SetUp();
    EXPECT_EQ(f.cycling.numberOfPalettes, 1u);
    EXPECT_EQ(f.cycling.rangeCount, 0u);
    EXPECT_EQ(f.cycling.timerSlots[0].timerId, 0u);
    EXPECT_EQ(f.table[5], 0x050505u);
    EXPECT_EQ(f.table[16], 0u);  // beyond paletteSize
}

TEST(ColourCycling, EqualPeriodsShareATimerSlot)
{
    Fixture f;
    f.Range(0, 100, 1, 4, 1);
    f.Range(1, 250, 5, 8, -1);
    f.Range(2, 100, 9, 15, 1);
    f.SetUp();
    EXPECT_EQ(f.cycling.rangeCount, 3u);
    // The count is the sum of the range lengths, high - low + 1: 1..4, 5..8 and 9..15 give 15.
    EXPECT_EQ(f.cycling.numberOfPalettes, 4u + 4u + 7u);
    EXPECT_EQ(f.cycling.timerSlots[0].timerId, 29092007u);
    EXPECT_EQ(f.cycling.timerSlots[0].periodMs, 100u);
    EXPECT_EQ(f.cycling.timerSlots[1].timerId, 29092008u);
    EXPECT_EQ(f.cycling.timerSlots[1].periodMs, 250u);
    // The third range shares the 100 ms slot of the first, so two slots suffice and id 0 marks the
    // next as unused.
    EXPECT_EQ(f.cycling.timerSlots[2].timerId, 0u);
    EXPECT_EQ(f.cycling.cycleRanges[0].timerId, 29092007u);
    EXPECT_EQ(f.cycling.cycleRanges[1].timerId, 29092008u);
    EXPECT_EQ(f.cycling.cycleRanges[2].timerId, 29092007u);
    EXPECT_EQ(f.cycling.cycleRanges[1].direction, -1);
}

TEST(ColourCycling, PaletteCounts)
{
    Fixture oneToFifteen;
    oneToFifteen.Range(0, 50, 1, 15, 1);
    oneToFifteen.SetUp();
    EXPECT_EQ(oneToFifteen.cycling.numberOfPalettes, 15u);

    // A one-entry range counts 1, so the picture is not animated, although its timer exists.
    Fixture single;
    single.Range(0, 50, 7, 7, 1);
    single.SetUp();
    EXPECT_EQ(single.cycling.numberOfPalettes, 1u);
    EXPECT_EQ(single.cycling.timerSlots[0].timerId, 29092007u);

    // The list ends at the first range with period 0 or low > high.
    Fixture firstEmpty;
    firstEmpty.Range(0, 0, 1, 4, 1);
    firstEmpty.Range(1, 50, 1, 4, 1);
    firstEmpty.SetUp();
    EXPECT_EQ(firstEmpty.cycling.numberOfPalettes, 1u);
    EXPECT_EQ(firstEmpty.cycling.rangeCount, 0u);

    Fixture endsAtReversed;
    endsAtReversed.Range(0, 50, 1, 4, 1);
    endsAtReversed.Range(1, 50, 9, 3, 1);
    endsAtReversed.Range(2, 50, 5, 8, 1);
    endsAtReversed.SetUp();
    EXPECT_EQ(endsAtReversed.cycling.rangeCount, 1u);
    EXPECT_EQ(endsAtReversed.cycling.numberOfPalettes, 4u);
}

TEST(ColourCycling, AFullListOf256RangesEndsWithTheRecord)
{
    Fixture f;
    // The periods 10 to 265 ms all differ, so no slot is shared and the last range takes the
    // 256th, with the first id plus 255.
    for (int i = 0; i < 256; ++i)
        f.Range(i, uint32_t(10 + i), 0, 255, 1);
    f.SetUp();
    EXPECT_EQ(f.cycling.rangeCount, 256u);
    EXPECT_EQ(f.cycling.timerSlots[255].timerId, 29092007u + 255);
}

TEST(ColourCycling, RotationInBothDirections)
{
    Fixture f;
    f.Range(0, 100, 2, 5, 1);
    f.Range(1, 100, 8, 10, -1);
    f.Range(2, 300, 12, 14, 1);
    f.SetUp();
    RotateColourRanges(f.cycling, 29092007u, f.table);
    // Toward higher indexes: entry 5 moves to 2.
    EXPECT_EQ(f.table[2], 0x050505u);
    EXPECT_EQ(f.table[3], 0x020202u);
    EXPECT_EQ(f.table[5], 0x040404u);
    // Toward lower indexes: entry 8 moves to 10.
    EXPECT_EQ(f.table[8], 0x090909u);
    EXPECT_EQ(f.table[9], 0x0A0A0Au);
    EXPECT_EQ(f.table[10], 0x080808u);
    // The other timer's range and the entries outside stay.
    EXPECT_EQ(f.table[12], 0x0C0C0Cu);
    EXPECT_EQ(f.table[1], 0x010101u);
    EXPECT_EQ(f.table[6], 0x060606u);
    // A full turn brings the range back.
    for (int i = 0; i < 3; ++i)
        RotateColourRanges(f.cycling, 29092007u, f.table);
    // With the earlier call this makes four steps, the length of 2..5. The range 8..10 has three
    // entries and is one step past its start, so it is not compared here.
    EXPECT_EQ(f.table[2], 0x020202u);
    EXPECT_EQ(f.table[5], 0x050505u);
    // The palette itself never changes.
    EXPECT_EQ(f.palette[2], 0xFF020202u);
}

// Advancing by elapsed time: the page's cycling must show what the viewer's
// timers and the animated PNG show at the same moment.
TEST(AdvanceColourCycling, EachFrameDelayLeadsToTheAnimationsNextFrame)
{
    Fixture f;
    f.Range(0, 100, 1, 4, 1);
    f.Range(1, 250, 5, 8, -1);
    f.Range(2, 100, 9, 15, 1);
    f.Range(3, 70, 3, 6, 1);  // overlaps the first range: the order of steps shows
    f.SetUp();
    f.desc.width = 2;
    f.desc.height = 2;
    // The pixels use an index from every range; 3 lies in both the first and the fourth. desc
    // borrows the vector's memory.
    std::vector<uint8_t> indexes = {1, 5, 9, 3};
    f.desc.indexedPixels = indexes.data();
    f.desc.maxIndex = 15;
    const CycleAnimation animation = BuildCycleAnimation(f.desc, f.state);
    ASSERT_GT(animation.frames.size(), 10u);
    CyclingClock clock;
    // SetUp gives frame 0; each later table compared here was reached by the advance in the pass
    // before. Every delay ends on a tick, so at least one step is expected.
    for (size_t i = 0; i + 1 < animation.frames.size(); ++i) {
        ASSERT_EQ(f.table, animation.frames[i].colours) << "frame " << i;
        EXPECT_GT(AdvanceColourCycling(f.cycling, clock, animation.frames[i].delayMs, f.table), 0u) << "frame " << i;
    }
}

TEST(AdvanceColourCycling, TheStepsOfTheTimeDoNotMatter)
{
    // One 3 s step, steps of 1 ms, and uneven steps reach the same colours
    // with the same number of ticks.
    const std::vector<std::vector<uint32_t>> stepPatterns = {{3000}, std::vector<uint32_t>(3000, 1),
                                                              {1, 69, 30, 400, 1, 1499, 1000}, {16, 17}};
    ColourTable reference{};
    uint32_t referenceTicks = 0;
    for (size_t n = 0; n < stepPatterns.size(); ++n) {
        Fixture f;
        f.Range(0, 100, 1, 4, 1);
        f.Range(1, 70, 3, 6, -1);
        f.SetUp();
        CyclingClock clock;
        uint32_t ticks = 0, elapsed = 0;
        while (elapsed < 3000)
            for (uint32_t step : stepPatterns[n]) {
                // Cuts the last step so the total is exactly 3000 ms: 90 rounds of 16 and 17 make
                // 2970, then 16 and 14 follow. Passing 3000 would wrap the unsigned subtraction.
                step = std::min(step, 3000 - elapsed);
                ticks += AdvanceColourCycling(f.cycling, clock, step, f.table);
                elapsed += step;
            }
        if (n == 0) {
            reference = f.table;
            referenceTicks = ticks;
            // Each timer's ticks count separately, so 700 ms, where both are due, adds 2. The 60
            // ms left after 42 ticks of 70 ms add none.
            EXPECT_EQ(ticks, 30u + 42u);  // 3000 / 100 and 3000 / 70 ticks
        }
        EXPECT_EQ(f.table, reference) << "pattern " << n;
        EXPECT_EQ(ticks, referenceTicks) << "pattern " << n;
    }
}

TEST(AdvanceColourCycling, NothingMovesWithoutRangesOrBeforeThePeriod)
{
    Fixture still;
    still.SetUp();
    const ColourTable before = still.table;
    CyclingClock clock;
    EXPECT_EQ(AdvanceColourCycling(still.cycling, clock, 100000, still.table), 0u);
    EXPECT_EQ(still.table, before);

    Fixture f;
    f.Range(0, 100, 1, 4, 1);
    f.SetUp();
    CyclingClock running;
    EXPECT_EQ(AdvanceColourCycling(f.cycling, running, 99, f.table), 0u);
    // The still picture has the same palette, so its table is also this one's starting state.
    EXPECT_EQ(f.table, before);
    // The clock kept the 99 ms from the call before, so 1 ms more completes the period and entry 4
    // wraps to 1.
    EXPECT_EQ(AdvanceColourCycling(f.cycling, running, 1, f.table), 1u);
    EXPECT_EQ(f.table[1], 0x040404u);
}

}  // namespace
