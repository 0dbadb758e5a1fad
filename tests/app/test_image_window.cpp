#include <gtest/gtest.h>

#include <vector>

#include "app/ImageWindow.h"
#include "app/ViewerText.h"

namespace {

struct PixelCase {
    uint32_t width, height, zoom;
    int clientWidth, clientHeight;
};

// The picture column that screen column c shows under a plan: the drawn
// rectangle maps each picture pixel onto pw / sw screen pixels.
int ShownColumn(const PaintPlan& plan, uint32_t zoom, int c)
{
    if (zoom >= 100)
        return plan.sx + (c - plan.px) * 100 / int(zoom);
    return plan.sx + (c - plan.px) * (100 / int(zoom));
}

class PaintPixels : public testing::TestWithParam<PixelCase> {};

// At every scroll position the plan draws whole picture pixels of exactly
// zoom / 100 screen pixels, the screen pixel at position p + c shows the
// picture pixel (p + c) * 100 / zoom, and the last position shows the last
// picture pixel.
TEST_P(PaintPixels, EveryPictureColumnIsZoomOver100ScreenColumnsAtEveryPosition)
{
    const PixelCase& t = GetParam();
    PaintInputs in;
    in.width = t.width;
    in.height = t.height;
    in.zoom = t.zoom;
    in.clientWidth = t.clientWidth;
    in.clientHeight = t.clientHeight;
    in.hBarHeight = in.vBarWidth = 16;
    PaintPlan plan = PlanPaint(in);
    ASSERT_TRUE(plan.need & kNeedHorizontal);
    in.hBarVisible = true;
    in.vBarVisible = (plan.need & kNeedVertical) != 0;
    in.clientWidth -= in.vBarVisible ? 16 : 0;
    in.clientHeight -= 16;
    const int W = int(ZoomedSize(t.width, t.zoom));
    const int lastPos = W - plan.aw;  // the bar's highest position: max - page + 1
    std::vector<int> positions;
    for (int p = 0; p <= lastPos; p += (p < 12 || p > lastPos - 12) ? 1 : 37)
        positions.push_back(p);
    positions.push_back(lastPos);
    for (const int pos : positions) {
        in.hPos = pos;
        in.vPos = pos / 3;
        plan = PlanPaint(in);
        ASSERT_EQ(plan.dw, plan.aw) << pos;
        // The drawn rectangle covers the clip and its pixels are whole.
        ASSERT_LE(plan.px, plan.x) << pos;
        ASSERT_GE(plan.px + plan.pw, plan.x + plan.dw) << pos;
        ASSERT_LE(uint32_t(plan.sx + plan.sw), t.width) << pos;
        if (t.zoom >= 100) {
            ASSERT_EQ(plan.pw, plan.sw * int(t.zoom) / 100) << pos;
            ASSERT_GT(plan.px + int(t.zoom) / 100, plan.x) << "a whole picture pixel drawn outside at " << pos;
        } else {
            ASSERT_EQ(plan.pw * (100 / int(t.zoom)), plan.sw) << pos;
        }
        for (int c = plan.x; c < plan.x + plan.dw; ++c) {
            const int expected = t.zoom >= 100 ? (pos + c - plan.x) * 100 / int(t.zoom)
                                               : (pos + c - plan.x) * (100 / int(t.zoom));
            ASSERT_EQ(ShownColumn(plan, t.zoom, c), expected) << "position " << pos << ", column " << c;
        }
        if (pos == lastPos) {
            // Below 100 % the last screen column shows the first picture column of its group.
            EXPECT_EQ(ShownColumn(plan, t.zoom, plan.x + plan.dw - 1),
                      t.zoom >= 100 ? int(t.width) - 1 : (W - 1) * int(100 / t.zoom));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, PaintPixels,
                         ::testing::Values(PixelCase{1000, 200, 400, 664, 400}, PixelCase{1000, 200, 400, 500, 300},
                                           PixelCase{320, 200, 400, 648, 419}, PixelCase{320, 200, 200, 601, 400},
                                           PixelCase{321, 201, 200, 300, 250}, PixelCase{1000, 200, 100, 651, 400},
                                           PixelCase{2000, 800, 50, 777, 300}, PixelCase{2001, 801, 50, 600, 300}));

TEST(PaintPixels, EachLineStepMovesThePictureByOneScreenPixel)
{
    PaintInputs in;
    in.width = 1000;
    in.height = 200;
    in.zoom = 400;
    in.clientWidth = 648;
    in.clientHeight = 400;
    in.hBarVisible = true;
    in.hBarHeight = in.vBarWidth = 16;
    int lastStart = 1;
    for (int pos = 0; pos < 16; ++pos) {
        in.hPos = pos;
        const PaintPlan plan = PlanPaint(in);
        const int start = plan.px - plan.sx * 4;  // where picture column 0 would be drawn
        EXPECT_EQ(start, lastStart - 1) << pos;
        lastStart = start;
    }
}

}  // namespace
