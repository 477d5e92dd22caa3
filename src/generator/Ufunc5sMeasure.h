// Measuring and building styled lines: a styled text (style, colour and space tags, formulas
// "[s]"..."[/s]") becomes one TExprChain of formula nodes, one node per run. Measuring and
// drawing build the same chain, so what is measured is exactly what is drawn.
#pragma once

#include "formula/ExprDraw.h"
#include "platform/Canvas.h"

#include <cstdint>
#include <vector>

// The page device's measuring canvas (platform/PageCanvas.h).
TCanvas &PrinterCanvas();

// How a chain is built.
struct TChainOptions {
    bool Phase2 = false;      // empty runs become "Space(1)" formulas, "[sp]" tags expand
    bool SetColors = true;    // SetCurrentColor per run
};

// What building a styled line found out.
struct TChainInfo {
    bool HasFormula = false;
    bool HasMatrix = false;   // a formula run holds "Matrix" or "System"
    int RaiseMode = 0;        // 1 raised ("_up"), 2 lowered ("_dn")
    int RaiseLevel = -1;      // digits after the marker (largest), -1 without digits
};

// Builds the nodes of a styled text (without wrapping); null for an empty text. Run codes
// outside 0-7 and 9 give the text "Недопустимый формат строки:\r\n" + run (badRunText) or
// nothing.
PExpr BuildStyledNodes(const AnsiString &text, const TChainOptions &options, TChainInfo *info = nullptr,
                       bool badRunText = true);
// Wraps nodes in a chain on the canvas in the font at the size (points); null stays null.
PExpr WrapChain(PExpr nodes, TCanvas &canvas, const AnsiString &fontName, int size);
// The two together.
PExpr BuildChain(const AnsiString &text, TCanvas &canvas, const AnsiString &fontName, int size,
                 const TChainOptions &options = {}, TChainInfo *info = nullptr);

// Measuring routines (sizes in points; FontSizeDelta is added by the callers' state: pass it in
// sizeDelta). Mode: 0 width, 1 height, 2 midline, 3 superscript position; other modes 0.
int CanvasRichTextMetric(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &text, int mode,
                         int extraSize, double scale, int sizeDelta);
// The characters CanvasRichTextMetric has been handed since the program started (every thread):
// the measuring work done, for holding layout to what its input's length asks.
uint64_t MeasuredChars();
// How far the ink of a styled text's first letter (Left) and of its last (Right) leans out of
// their cells: its width counts both, and it is drawn Left further right than where it is put.
struct TTextOverhang {
    int Left = 0, Right = 0;
};
TTextOverhang CanvasTextOverhang(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &text);
int PrinterRichTextMetric(const AnsiString &fontName, int size, const AnsiString &text, int mode, int extraSize,
                          int sizeDelta);
void MeasureStyledText(TCanvas &canvas, const AnsiString &fontName, int size, int extraSize, const AnsiString &text,
                       int &width, int &height, int sizeDelta);
void MeasureQuotedStyledText(TCanvas &canvas, const AnsiString &fontName, int size, int extraSize,
                             const AnsiString &text, int &width, int &height, int sizeDelta);
// Average character width of the font (the 224 characters 32..255 as one plain run), at least 1.
int AverageCharWidth(TCanvas &canvas, const AnsiString &fontName, int size);
int CanvasCharsInWidth(TCanvas &canvas, const AnsiString &fontName, int size, int width, int sizeDelta);
int PrinterCharsInWidth(const AnsiString &fontName, int size, int width, int sizeDelta);
// Lines per page and characters per line of the font at the size on the page device.
void PrinterPageCapacity(const AnsiString &fontName, int size, int &lines, int &chars);

// Where a link of a line stands in the chain the line builds: its index, its text, and its left
// edge and width in canvas pixels from the line's start.
struct TLinkSpan {
    int Index = -1;
    AnsiString Text;
    int Left = 0, Width = 0;
};
// The links of a line (links in their short form "[r](k,"text")", drawn as their text), in the
// styles the whole line gives them and their neighbours, measured run by run as drawing builds
// them (size in points, delta included).
std::vector<TLinkSpan> LinkSpans(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &line);

// Width and height of one space (a one-space chain) in the font.
void SpaceMetrics(TCanvas &canvas, const AnsiString &fontName, int size, int &width, int &height);
