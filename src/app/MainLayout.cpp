/*
 * Splits the client area into child rectangles, the image taking the height left between toolbar
 * and status bar, and lets the status parts trade width according to their texts.
 */
#include "app/MainLayout.h"

#include <algorithm>

namespace {
PixelRect At(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
}  // namespace

// Works on widths, not edges: edges 100, 200, 300, 400 with needs 130, 50, 50, 50 leave an excess
// of 30, which the last part gives, so the edges become 130, 230, 330, 400.
std::array<int, 4> FitStatusPartEdges(const std::array<int, 4>& edges, const std::array<int, 4>& needed)
{
    std::array<int, 4> width{};
    int excess = 0;
    for (size_t i = 0; i < width.size(); ++i) {
        width[i] = edges[i] - (i == 0 ? 0 : edges[i - 1]);
        if (needed[i] > width[i]) {
            excess += needed[i] - width[i];
            width[i] = needed[i];
        }
    }
    for (size_t k = width.size(); k-- > 0 && excess > 0;) {
        const int spare = std::max(0, width[k] - needed[k]);
        const int given = std::min(spare, excess);
        width[k] -= given;
        excess -= given;
    }
    std::array<int, 4> fitted{};
    int right = 0;
    for (size_t i = 0; i < width.size(); ++i) {
        right += width[i];
        fitted[i] = right;
    }
    // Too little room for every text: the last part is cut, not the window.
    fitted.back() = edges.back();
    // Runs from the right so that no edge passes the one after it once the last is pinned.
    for (size_t i = fitted.size() - 1; i-- > 0;)
        fitted[i] = std::min(fitted[i], fitted[i + 1]);
    return fitted;
}

MainLayout ComputeMainLayout(int cw, int ch, bool statusBarVisible, int statusBarHeight, int toolbarWidth,
                             int toolbarHeight)
{
    MainLayout l;
    int y = ch;
    if (statusBarVisible) {
        y = std::max(0, ch - statusBarHeight);
        if (y > toolbarHeight) {
            l.moveStatusBar = true;
            l.statusBar = At(0, y, cw, statusBarHeight);
        }
        // Multiplying before dividing makes the last edge exactly cw: 402 gives 100, 201, 301,
        // 402.
        for (int k = 1; k <= 4; ++k)
            l.statusPartEdges[size_t(k - 1)] = cw * k / 4;
    }
    const int imageHeight = std::max(0, y - (toolbarHeight + 2));
    l.trackbar = At(toolbarWidth, 2, cw - toolbarWidth, toolbarHeight);
    l.toolbar = At(0, 2, toolbarWidth, toolbarHeight);
    l.separator = At(0, 0, cw, 2);
    l.image = At(0, 2 + toolbarHeight, cw, imageHeight);
    return l;
}
