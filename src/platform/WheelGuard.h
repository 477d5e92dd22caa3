// Number and choice boxes that the mouse wheel turns only while they have the focus: a wheel
// passing over a window on its way (scrolling it) must not change its settings or its data.
#pragma once

class QWidget;

// Every spin box and combo box inside window (the window itself too, when it is one): the wheel
// over one without the focus goes on to what lies beneath it, and a click or Tab gives it the
// focus (the wheel alone does not).
void GuardWheelOfBoxes(QWidget *window);
