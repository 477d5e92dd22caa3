// Placing top-level windows on the screen.
#pragma once

class QWidget;

// Makes a window that is about to be shown the first time fit its screen with room for the
// window frame: shrunk to the free area, and centred unless it was placed where it fits whole.
void FitOnScreen(QWidget *w);
