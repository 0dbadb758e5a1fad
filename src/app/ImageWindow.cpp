#include "app/ImageWindow.h"

#include <algorithm>

#include "app/ViewerText.h"

namespace {

struct AxisPlan {
    int source = 0, sourceSize = 0, drawn = 0, drawnSize = 0;
};

// One axis of the drawing: the picture pixels that cover the visible
// `shown` screen pixels from `start` on, scrolled by `pos` screen pixels,
// and where they go so that each is exactly zoom / 100 screen pixels. A
// position inside a zoomed pixel draws that pixel's first columns left of
// `start`, where the clip hides them: every position moves the picture by
// one screen pixel and the last picture pixel is reachable.
AxisPlan PlanAxis(uint32_t size, uint32_t zoom, int32_t pos, int start, int shown)
{
    AxisPlan a;
    if (shown <= 0 || size == 0)
        return a;
    // A whole multiple of 100 % (or any zoom above it, which the aspect
    // correction gives) and a zoom that is no whole fraction of 100 % both
    // place each picture pixel from its first screen column.
    if (zoom >= 100 || 100 % zoom != 0) {
        const int64_t first = int64_t(pos) * 100 / zoom;
        const int64_t into = int64_t(pos) - first * zoom / 100;
        const int64_t wanted = ((into + shown) * 100 + zoom - 1) / zoom;
        a.source = int(first);
        a.sourceSize = int(std::clamp<int64_t>(wanted, 0, int64_t(size) - first));
        a.drawn = start - int(into);
        a.drawnSize = int(int64_t(a.sourceSize) * zoom / 100);
    } else {
        // Below 100 % each screen pixel shows one of every 100 / zoom picture pixels.
        const int64_t step = 100 / zoom;
        const int64_t first = int64_t(pos) * step;
        a.source = int(first);
        a.sourceSize = int(std::clamp<int64_t>(int64_t(shown) * step, 0, int64_t(size) - first));
        a.drawn = start;
        a.drawnSize = int(a.sourceSize / step);
    }
    return a;
}

}  // namespace

PaintPlan PlanPaint(const PaintInputs& in)
{
    PaintPlan plan;
    plan.picture = true;
    const uint32_t zoomY = in.zoomY ? in.zoomY : in.zoom;
    const int W = int(ZoomedSize(in.width, in.zoom));
    const int H = int(ZoomedSize(in.height, zoomY));
    int aw = in.clientWidth + (in.vBarVisible ? in.vBarWidth : 0);
    int ah = in.clientHeight + (in.hBarVisible ? in.hBarHeight : 0);

    // A bar needed in one direction can make the other one needed.
    uint32_t need = 0;
    for (;;) {
        const uint32_t before = need;
        if (W > aw && !(need & kNeedHorizontal)) {
            need |= kNeedHorizontal;
            ah = std::max(0, ah - in.hBarHeight);
        }
        if (H > ah && !(need & kNeedVertical)) {
            need |= kNeedVertical;
            aw = std::max(0, aw - in.vBarWidth);
        }
        if (need == before)
            break;
    }
    plan.need = need;
    plan.aw = aw;
    plan.ah = ah;
    plan.x = aw >= W ? (aw - W) / 2 : 0;
    plan.y = ah >= H ? (ah - H) / 2 : 0;

    plan.dw = std::min(W, aw);
    plan.dh = std::min(H, ah);
    const AxisPlan across = PlanAxis(in.width, in.zoom, (need & kNeedHorizontal) ? in.hPos : 0, plan.x, plan.dw);
    const AxisPlan down = PlanAxis(in.height, zoomY, (need & kNeedVertical) ? in.vPos : 0, plan.y, plan.dh);
    plan.sx = across.source;
    plan.sw = across.sourceSize;
    plan.px = across.drawn;
    plan.pw = across.drawnSize;
    plan.sy = down.source;
    plan.sh = down.sourceSize;
    plan.py = down.drawn;
    plan.ph = down.drawnSize;

    auto band = [&](int l, int t, int r, int b) {
        const PixelRect rect{l, t, r, b};
        if (!rect.empty())
            plan.bands[size_t(plan.bandCount++)] = rect;
    };
    band(0, 0, aw, plan.y);
    band(0, plan.y + plan.dh, aw, ah);
    band(0, plan.y, plan.x, plan.y + plan.dh);
    band(plan.x + plan.dw, plan.y, aw, plan.y + plan.dh);
    return plan;
}

void SetBarRanges(const PaintPlan& plan, uint32_t width, uint32_t height, uint32_t zoom, ScrollRecord& h,
                  ScrollRecord& v, uint32_t zoomY)
{
    if (zoomY == 0)
        zoomY = zoom;
    if (plan.need & kNeedHorizontal) {
        h.min = 0;
        h.max = int(ZoomedSize(width, zoom)) - 1;
        h.page = plan.aw;
    }
    if (plan.need & kNeedVertical) {
        v.min = 0;
        v.max = int(ZoomedSize(height, zoomY)) - 1;
        v.page = plan.ah;
    }
}

void ClampToBar(ScrollRecord& r)
{
    int64_t upper = int64_t(r.max) - (r.page > 0 ? r.page - 1 : 0);
    if (upper < r.min)
        upper = r.min;
    r.pos = int32_t(std::clamp<int64_t>(r.pos, r.min, upper));
}

int32_t ScrolledPosition(const ScrollRecord& r, int code)
{
    int64_t pos = r.pos;
    switch (code) {
    case kScrollLineUp: pos -= 1; break;
    case kScrollLineDown: pos += 1; break;
    case kScrollPageUp: pos -= r.page; break;
    case kScrollPageDown: pos += r.page; break;
    case kScrollThumbPosition:
    case kScrollThumbTrack: pos = r.trackPos; break;
    case kScrollTop: pos = r.min; break;
    case kScrollBottom: pos = r.max; break;
    default: break;
    }
    return int32_t(std::clamp<int64_t>(pos, r.min, std::max(r.min, r.max)));
}

std::optional<KeyScroll> ScrollForKey(NavigationKey key, bool ctrl, bool hBarVisible, bool vBarVisible)
{
    using K = NavigationKey;
    // The horizontal keys first; the vertical ones use the vertical bar
    // whenever it is shown.
    if (hBarVisible) {
        switch (key) {
        case K::Left: return KeyScroll{ScrollBarId::Horizontal, kScrollLineUp};
        case K::Right: return KeyScroll{ScrollBarId::Horizontal, kScrollLineDown};
        case K::Home: return KeyScroll{ScrollBarId::Horizontal, ctrl ? kScrollTop : kScrollPageUp};
        case K::End: return KeyScroll{ScrollBarId::Horizontal, ctrl ? kScrollBottom : kScrollPageDown};
        default: break;
        }
    }
    if (vBarVisible) {
        switch (key) {
        case K::Up: return KeyScroll{ScrollBarId::Vertical, kScrollLineUp};
        case K::Down: return KeyScroll{ScrollBarId::Vertical, kScrollLineDown};
        case K::PageUp: return KeyScroll{ScrollBarId::Vertical, ctrl ? kScrollTop : kScrollPageUp};
        case K::PageDown: return KeyScroll{ScrollBarId::Vertical, ctrl ? kScrollBottom : kScrollPageDown};
        default: break;
        }
    }
    return std::nullopt;
}

int WheelLines(int& remainder, int delta, int deltaPerLine)
{
    remainder += int16_t(delta);
    int lines = 0;
    while (remainder >= deltaPerLine) {
        ++lines;
        remainder -= deltaPerLine;
    }
    while (remainder <= -deltaPerLine) {
        --lines;
        remainder += deltaPerLine;
    }
    return lines;
}

AxisZooms ZoomsFor(uint32_t zoom, bool correctAspect, int32_t aspectX, int32_t aspectY)
{
    AxisZooms z{zoom, zoom};
    if (!correctAspect || aspectX <= 0 || aspectY <= 0 || aspectX == aspectY)
        return z;
    if (aspectY > aspectX)
        z.y = uint32_t((uint64_t(zoom) * uint32_t(aspectY) + uint32_t(aspectX) / 2) / uint32_t(aspectX));
    else
        z.x = uint32_t((uint64_t(zoom) * uint32_t(aspectX) + uint32_t(aspectY) / 2) / uint32_t(aspectY));
    return z;
}

uint32_t FitZoom(uint32_t width, uint32_t height, bool correctAspect, int32_t aspectX, int32_t aspectY,
                 int availableWidth, int availableHeight)
{
    auto fits = [&](uint32_t zoom) {
        const AxisZooms z = ZoomsFor(zoom, correctAspect, aspectX, aspectY);
        return int64_t(ZoomedSize(width, z.x)) <= availableWidth && int64_t(ZoomedSize(height, z.y)) <= availableHeight;
    };
    for (uint32_t factor = 32; factor >= 1; --factor)
        if (fits(factor * 100))
            return factor * 100;
    for (const uint32_t zoom : {50u, 25u, 20u, 10u, 5u, 4u, 2u})
        if (fits(zoom))
            return zoom;
    return 1;
}
