// Where the main window puts its children: the etched line, the toolbar
// with the trackbar beside it, the image window and the status bar.
#pragma once

#include <array>

#include "app/ImageWindow.h"

struct MainLayout {
    PixelRect separator, toolbar, trackbar, image;
    bool moveStatusBar = false;  // the status bar moves only when it fits below the toolbar
    PixelRect statusBar;
    std::array<int, 4> statusPartEdges{};  // right edge of each of the four parts
};

// The status parts' right edges when their texts need `needed` pixels each:
// a part whose text does not fit its share of `edges` (the layout's equal
// parts) grows, and the parts with room to spare give it up, the last ones
// first. The last edge stays where it is.
std::array<int, 4> FitStatusPartEdges(const std::array<int, 4>& edges, const std::array<int, 4>& needed);

// cw x ch: the main window's client size.
MainLayout ComputeMainLayout(int cw, int ch, bool statusBarVisible, int statusBarHeight, int toolbarWidth,
                             int toolbarHeight);
