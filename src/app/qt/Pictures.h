// The viewer's own pictures, drawn in code: the five toolbar buttons, the
// tile shown behind an empty window, and the program icon.
#pragma once

#include <QIcon>
#include <QPixmap>

// 24 x 24 button picture by its number: 113 open folder, 109 cross,
// 110 floppy disk, 112 information sign, 111 question mark.
QPixmap ToolbarPicture(int bitmap);
// The 64 x 64 tile of the empty background.
QPixmap BackgroundTile();
QIcon ProgramIcon();
