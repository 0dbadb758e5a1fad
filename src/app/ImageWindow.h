// The image window's arithmetic, without widgets: which scroll bars a
// picture needs, where it is drawn and from which part of it, the background
// bands around it, and how scroll codes, keys and the wheel move the bars.
// All sizes and positions are in screen pixels of the zoomed picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// Cached state of one scroll bar, in screen pixels.
struct ScrollRecord {
    bool valid = false;
    int32_t min = 0;
    int32_t max = 0;
    int32_t page = 0;
    int32_t pos = 0;
    int32_t trackPos = 0;
};

// A scroll-bar need: which bars the picture needs.
inline constexpr uint32_t kNeedHorizontal = 1u << 20;
inline constexpr uint32_t kNeedVertical = 1u << 21;

enum ScrollCode : int {
    kScrollLineUp = 0,  // also line left
    kScrollLineDown = 1,
    kScrollPageUp = 2,
    kScrollPageDown = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollTop = 6,  // also leftmost
    kScrollBottom = 7,
};
enum class ScrollBarId { Horizontal, Vertical };

// Keys that scroll the picture.
enum class NavigationKey { Left, Right, Home, End, Up, Down, PageUp, PageDown };

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const PixelRect&) const = default;
};

// What one paint of the image window draws.
struct PaintPlan {
    bool picture = false;
    uint32_t need = 0;
    int aw = 0, ah = 0;                   // client size as if no bar were shown, less the bars needed
    int x = 0, y = 0, dw = 0, dh = 0;     // the visible part of the picture on the screen (the clip)
    int sx = 0, sy = 0, sw = 0, sh = 0;   // source rectangle in picture pixels
    // Where the source rectangle is drawn, each picture pixel zoom / 100
    // screen pixels; it may start before x, y and end past the clip.
    int px = 0, py = 0, pw = 0, ph = 0;
    std::array<PixelRect, 4> bands{};     // background around the picture
    int bandCount = 0;
};

// What a paint of a shown picture looks at.
struct PaintInputs {
    uint32_t width = 0, height = 0;  // the picture
    uint32_t zoom = 100;   // across
    uint32_t zoomY = 0;    // down; 0 for the same as across
    int clientWidth = 0, clientHeight = 0;  // the window less the bars shown now
    bool hBarVisible = false, vBarVisible = false;
    int hBarHeight = 0, vBarWidth = 0;
    int32_t hPos = 0, vPos = 0;  // the bars' positions
};
PaintPlan PlanPaint(const PaintInputs& in);

// After the paint: the range and page of each bar that the plan needs.
void SetBarRanges(const PaintPlan& plan, uint32_t width, uint32_t height, uint32_t zoom, ScrollRecord& h,
                  ScrollRecord& v, uint32_t zoomY = 0);

// The zoom across and down for a zoom of `zoom` percent: the same, or with
// `correctAspect` the axis along which a pixel (aspectX wide, aspectY high)
// is longer zoomed by the ratio, so that the picture keeps its shape.
struct AxisZooms {
    uint32_t x = 100, y = 100;
};
AxisZooms ZoomsFor(uint32_t zoom, bool correctAspect, int32_t aspectX, int32_t aspectY);

// Zoom to fit: the largest zoom (a whole multiple of 100 %, or 100 % divided
// by a whole number, so that every pixel keeps one size) at which the picture
// fits into available width x height, at least 1 %.
uint32_t FitZoom(uint32_t width, uint32_t height, bool correctAspect, int32_t aspectX, int32_t aspectY,
                 int availableWidth, int availableHeight);

// What the scroll bar itself does with a position: it keeps it within
// min .. max - page + 1.
void ClampToBar(ScrollRecord& r);

// The position that a scroll code gives, kept within min .. max.
int32_t ScrolledPosition(const ScrollRecord& r, int code);

// The bar and scroll code of a key, or nothing when the key's bar is hidden.
struct KeyScroll {
    ScrollBarId bar;
    int code;
};
std::optional<KeyScroll> ScrollForKey(NavigationKey key, bool ctrl, bool hBarVisible, bool vBarVisible);

// Adds a wheel delta to the remainder and returns the lines to scroll:
// positive up, negative down.
int WheelLines(int& remainder, int delta, int deltaPerLine);
