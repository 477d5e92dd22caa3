// Fitting one line of styled text to its column on the canvas it is drawn on. The preview, the
// page renderer and the families that set text in narrower columns use the same rules, so that
// a full line ends on its column's edge on every device and no line is wider than its column.
//
// Lines may hold links in their short form "[r](k,"text")": they count as their text, their
// blanks are never touched, and a link stays whole.
#pragma once

#include "platform/AnsiString.h"
#include "platform/Canvas.h"

// The narrowest a gap between words may become, as a share of a blank.
constexpr double MinGapShare = 0.5;

// The width of the line as drawn (sizes in points, size delta included).
int DrawnLineWidth(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line);

// A full line shorter than the width: the spare room goes before its last word, as a formula
// space behind the blank, which stays. A line without a gap is left as it is.
AnsiString StretchLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width);

// A line wider than the width: the widened gaps lose their extra blanks from the right, then
// every gap narrows alike, none below MinGapShare of a blank. fits (when given) tells whether
// that was enough.
AnsiString NarrowLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width,
                      bool *fits = nullptr);

// Either, as the line needs: a short line is stretched only when it is full.
AnsiString FitLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width, bool full,
                   bool *fits = nullptr);
