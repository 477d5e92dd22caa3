// An observer of the text that canvases draw: where each character stands and in what style.
// Off by default; checks of whole pages switch it on for the current thread to see lines and
// words as a reader sees them, without asking the code that drew them.
#pragma once

#include "platform/Canvas.h"

#include <functional>
#include <string>
#include <vector>

struct TTracedText {
    const void *Device = nullptr; // the paint device drawn on
    int X = 0, Y = 0;             // top-left of the text cell, device pixels
    int LogicalY = 0;             // the y the caller gave (before the painter's translation)
    int Ascent = 0, Height = 0;
    std::u32string Text;
    std::vector<int> Edges;       // Text.size() + 1 device x values: where each character starts
    int SpaceAdvance = 0;         // a blank of this font
    TFontStyles Style = 0;
    TColor Color = clBlack;
    int PixelSize = 0;
    AnsiString FontName;
    int Unit = 0;                 // the outermost unit drawn (TTextTraceUnit), 0 outside any
    int Orientation = 0;          // tenths of a degree, counter-clockwise (the edges run along it)
    bool Clipped = false;         // only what lies inside Clip (device pixels) is drawn
    TRect Clip;
};

using TTextTrace = std::function<void(const TTracedText &)>;

// Sets the observer of this thread (an empty one switches it off); returns the previous one.
TTextTrace SetTextTrace(TTextTrace trace);
// The observer of this thread, null when off.
const TTextTrace *CurrentTextTrace();

// Marks what is drawn while it lives as one unit of text (a formula tree, a styled line); units
// nested inside it belong to it. Units are numbered from 1 on each thread.
class TTextTraceUnit {
public:
    TTextTraceUnit();
    ~TTextTraceUnit();
    TTextTraceUnit(const TTextTraceUnit &) = delete;
    TTextTraceUnit &operator=(const TTextTraceUnit &) = delete;
};
int CurrentTextTraceUnit();
