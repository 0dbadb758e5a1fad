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

// cw x ch: the main window's client size.
MainLayout ComputeMainLayout(int cw, int ch, bool statusBarVisible, int statusBarHeight, int toolbarWidth,
                             int toolbarHeight);
