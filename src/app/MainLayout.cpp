#include "app/MainLayout.h"

#include <algorithm>

namespace {
PixelRect At(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
}  // namespace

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
