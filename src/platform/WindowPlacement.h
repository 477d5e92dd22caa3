// Placing top-level windows on the screen.
#pragma once

class QPoint;
class QRect;
class QWidget;

// The part of a window's screen its client area may take with the window frame on the screen
// too, wherever the window manager puts the frame: room for a title bar above and below, and for
// the borders at the sides.
QRect ClientRoom(const QWidget *w);

// Makes a window that is about to be shown the first time fit its screen with room for the
// window frame: shrunk to the free area, and centred unless it was placed where it fits whole.
void FitOnScreen(QWidget *w);

// Moves a window to pos, or as near to it as keeps the window and its title bar on its screen.
void MoveOnScreen(QWidget *w, const QPoint &pos);
