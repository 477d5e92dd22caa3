// Lists: the per-level record, attribute reading, item labels and the split of a list line
// into its label column and its text, shared by the screen pass and the page renderer.
#pragma once

#include "generator/Ufunc5s.h"
#include "platform/AnsiString.h"
#include "util/UfuncExtr.h"

#include <algorithm>
#include <functional>
#include <vector>

// One nesting level of a list.
struct Tlistpar {
    int LiType = 0;
    bool LiCyr = false;
    AnsiString LiPref, LiDelim, LiPosit, LiStyle;
    int LiLength = 0, LiWidth = 0, LiShift = 0, LhSize = 0, LiCount = 0, LiOff = 0;
    AnsiString LiFont;
};

// Reads the attribute text (already checked) into the level, cleared first. textWidth: the
// text width; pictureWidth: the width taken by a picture just before the list (0 when none).
void ReadListAttributes(const AnsiString &attributes, Tlistpar &level, bool nested, int textWidth,
                        int pictureWidth);
// False when a width or shift (pixels beyond pageWidth, or over 100 percent), a cell count
// ("lilength") or an offset ("lioff") lies outside what a page can hold.
bool ListNumbersFit(const AnsiString &attributes, int pageWidth);
// The label of item n of the level (before the inside/outside placement).
AnsiString ListLabel(const Tlistpar &level, int n, char fill = ' ');
// Character cells of the level's label column; cells(t) gives the drawn width in spaces of a
// prefix or delimiter holding a formula (its length counts when absent).
int ListLabelCells(const Tlistpar &level, const std::function<int(const AnsiString &)> &cells = {});

// A list header layout line "[lh](k)" + text: the size offset k and the text.
bool ReadListHeader(const AnsiString &line, int &sizeOffset, AnsiString &text);

// A list's level step read from a layout line: +1 for "[l]", -1 for "[/l]", 0 otherwise; an
// outermost opening's shift (printer pixels, -1 when nested), a closing's trailing "[br]" tags
// and the text to draw after it.
struct TListStep {
    int Delta = 0;
    int Shift = -1;
    bool Mono = false; // the level is set in the monospaced font ("msf")
    int Width = 0;     // an opening's item width (printer pixels)
    int Breaks = 0;
    bool VertSep = false;
    bool ContObj = false; // "contobj": the text after the list goes on beside the picture
    AnsiString Rest;
};
TListStep ReadListStep(const AnsiString &line);
// Applies a step to the open depth, the outermost shift and the current item's label; true when
// the outermost list has just closed.
// The list state a drawing pass keeps from line to line (lengths in printer pixels, the top in
// the pass's own y).
struct TListDraw {
    int Depth = 0;       // open levels
    bool Mono = false;   // the list is set in "Courier New"
    int Shift = 0;       // the list's or its column's shift from the left margin
    int Percent = 0;     // the column divider's percent, 0 without one
    int Top = 0;         // y where the list (or its part on this page) began
    int Bottom = 0;      // lowest y of the columns before the current one
    std::vector<int> Widths; // item width of each open level (printer pixels)
    std::vector<int> Opens;  // layout index of each open level's opening line
};
// index: the layout index of the step's line.
bool ApplyListStep(const TListStep &step, TListDraw &list, int y, int index);
// The font a list step leaves: "Courier New" from a monospaced outermost list's opening, the
// document font again at its end, else the current one.
AnsiString ListFontAfter(const TListStep &step, const TListDraw &list, const AnsiString &current,
                         const AnsiString &documentFont);
// The font a "[fn](0)" returns to: the list's monospaced font inside a list set in it, else the
// document's.
AnsiString ListBaseFont(const TListDraw &list, const AnsiString &documentFont);
// A column divider: the column's percent (its digits, else 51) and shift for the text width;
// returns the y where the column starts (the list's top).
// What a list needs of the picture zone before it.
struct TPictureZoneView {
    int Top = 0, Height = 0, Width = 0;
};

// Lists beside a picture and text beside a list, in a pass's own units (one page at a time:
// every page starts with it empty).
struct TListFlow {
    bool Follows = false; // the next line opens a list beside the picture just placed, at Top
    bool Beside = false;  // the open outermost list stands beside that picture
    int Top = 0;          // where a list beside the picture starts
    int Bottom = 0;       // the picture's bottom
    int Room = 0;         // the width the picture takes beside the text (box and gap)
    bool Left = true;     // the picture stands on the left
    bool Prev = false;    // a list has just closed: a list right after it is set beside it
    int PrevTop = 0, PrevBottom = 0, PrevShift = 0;
    bool Column = false;  // the open list stands right of the list before it
};

// A left or right picture has been placed and the next line opens a list: the list starts
// beside it at top (below the text set beside the picture, if any).
void ListBesidePicture(TListFlow &flow, const TPictureZoneView &zone, bool left, int top);
// An outermost list with the given shift opens at y: the y where it starts (beside the picture,
// or at the top of the list that closed on the line before, afterList, when it stands right of
// it); below is the lowest y of a list it stands beside (else y).
int ListOpenY(TListFlow &flow, bool afterList, int shift, int y, int &below);
// The y where the breaks and text after an outermost list's end start: below the picture the
// list stood beside, unless text goes on beside the picture ("contobj", or textFollows: running
// text comes right after the list's end).
int ListEndBelowPicture(const TListFlow &flow, const TListStep &step, int y, bool textFollows);
// Where a "[pf]" block after the list is set: beside the picture from the list's bottom
// ("contobj"), or on the list's left from its top. X: from the text's left edge; what follows
// starts at least at Below.
struct TListBlock {
    bool On = false, Picture = false;
    int X = 0, Top = 0, Below = 0;
};
// The outermost list from top to bottom (its last column at shift) has closed; it is kept for a
// list beside it when nothing moved it off the page. Text after a list beside a picture goes on
// beside the picture; text after a list that stood right of another one goes below both.
TListBlock ListClosed(TListFlow &flow, const TListStep &step, int top, int bottom, int shift, bool samePage,
                      bool textFollows);
// Running text comes right after a list's end: next and after are the two source lines that
// follow it.
bool TextFollowsList(const AnsiString &next, const AnsiString &after);
// Text right after a list is set on its left when the list is shifted past the gap: the room
// there (0 when none). next and after: the two source or layout lines that follow the list.
int TextBesideListRoom(int shift, int gap, const AnsiString &next, const AnsiString &after);

// A line holding a page-number reference ("[%]" then the number): the text before it, dot
// leaders and the number, so that the line ends at the right edge (what whole dots leave goes
// before them as a formula space).
// width(text) measures a styled text; avail is the width from the line's start to the edge.
AnsiString ListLeaderLine(const AnsiString &text, int avail, const std::function<int(const AnsiString &)> &width);
// The percentage text of a column divider "[ld](N%)", without its "%".
AnsiString ColumnPercent(const AnsiString &line);
int ListColumnStep(TListDraw &list, const AnsiString &line, int textWidth, int y);
// The y after a list: below its longest column.
inline int ListEndY(const TListDraw &list, int y) { return std::max(y, list.Bottom); }

// A list line drawn by either pass: "[li](n)" item lines and the continuation lines of an item.
struct TListPiece {
    bool Item = false;   // an item's first line
    bool Skip = false;   // "skipli": counted, never drawn
    int Cells = 0;       // character cells before the text (label column with the indent)
    AnsiString Label;    // the first Cells characters (indent and label)
    AnsiString Text;     // the rest
};
TListPiece SplitListLine(const AnsiString &line);
// A layout line of an item: it opens with the item tag the list pass writes. An item tag further
// on in a line (a stray one in the text) makes no item.
bool IsItemLine(const AnsiString &line);
// The line without the item tags ("[li]", "[li](n)") that stand after its start: they make no
// item, and the line is text.
AnsiString WithoutStrayItemTags(const AnsiString &line);

class TCanvas;
// The line as it is measured: bullet tags stand for one blank.
AnsiString ListLabelForMeasure(AnsiString line);
// A list header's block: the lines that go on the header line i, up to end; returns the index
// after the block.
bool IsListHeaderStop(const AnsiString &line);
int ListHeaderBlock(const TStrings &layout, int i, int end, TStrings &lines);
// Cells of a label as it stands in a layout line: a character each, a bullet tag one.
int ListLabelCellsOf(const AnsiString &label);
// Whether the item text of layout line i goes on in the next line (so i is a full line).
bool ListLineContinues(const TStrings &layout, int i);
// Whether a line is full on the canvas: within tolerance average characters of the width.
bool ListLineFull(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width,
                  int tolerance);
// Sets an item line at the width: a full line is set again by rebreak at the negative width (its
// spare spread over its gaps) and ends on the width; a line too wide is narrowed to it (FitLine).
// fits (when given) tells whether it is within the width now.
AnsiString ListSetLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width, bool full,
                       const std::function<AnsiString(const AnsiString &, int)> &rebreak = {}, bool *fits = nullptr);
// ListSetLine, the line full when stretch is set and ListLineFull holds on the canvas.
AnsiString ListFitLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width,
                       int tolerance, bool stretch,
                       const std::function<AnsiString(const AnsiString &, int)> &rebreak = {});
// Draws a label (without its blanks) at (x, y), its bullet as a real glyph; returns its width.
// Only measures when draw is false.
int DrawListLabel(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &label, int x, int y,
                  bool draw = true);

// A list level on a canvas: where its labels' column starts (after the nesting indent), where
// the text of all its lines starts (after the widest label and a blank), and where its lines
// end, measured in the list's font and size. x0: the list's left edge; scale: printer pixels per canvas
// pixel (1 on the page device). The text keeps a quarter of the level's width: a deeper indent
// stops there, and labels that leave less stand on a line of their own (LabelApart), the text
// starting below them at the indent.
struct TListGeometry {
    int IndentX = 0, TextX = 0, Edge = 0;
    bool LabelApart = false;
};
TListGeometry ListGeometryOf(TCanvas &canvas, const AnsiString &font, int size, const TListColumn &column, int x0,
                             double scale);
// The column of the innermost open level; without one, no labels and the last width known (or
// the text width).
TListColumn OpenListColumn(const TGeneratorState &state, const TListDraw &list, int textWidth);
// The same within the list column that layout line index stands in: no wider than the room the
// column leaves from the list's (or column's) shift.
TListColumn ListColumnAt(const TGeneratorState &state, const TListDraw &list, int textWidth, int index);
// Whether the list header at layout line index opens the list (its first line after the outermost
// opening): it is the title of all the list's columns, which start below it.
bool ListHeaderOnTop(const TListDraw &list, int index);
// The width of a list header's lines at layout line index: a header on top spans the list, any
// other stays in its column.
int ListHeaderWidth(const TGeneratorState &state, const TListDraw &list, int textWidth, int index);
// Where a list's rule "vertsep" stands for a column divider of percent, from the left margin
// (printer pixels, as the page draws it).
int ListRuleX(int textWidth, int percent);
// A list's (or its column's) shift on the preview, screen pixels.
int ListScreenShift(const TListDraw &list, double screenDivX);

// How a pass draws list lines: its links, its line breaker and its line drawer.
struct TListLineDrawer {
    TCanvas &Canvas;
    AnsiString Font;
    int Size = 10;      // points, the size delta included
    int Tolerance = 5;  // average characters within which a line counts as full
    std::function<AnsiString(const AnsiString &)> PageNumbers;      // "pglink" texts made page numbers
    std::function<AnsiString(const AnsiString &, int x)> Links;     // rectangles recorded; the text to draw
    std::function<AnsiString(const AnsiString &, int width)> Break; // the text's first line at the width
    std::function<void(const AnsiString &, int x)> Draw;            // the line drawn at the pass's y
    // Where a label starts (empty: right-aligned a blank before the text, as measured here).
    std::function<int(const AnsiString &label)> LabelX{};
    // Whether a line the item goes on after is full (empty: ListLineFull on this canvas). The
    // preview asks the page's measure: its rounded advances must not decide what paper spreads.
    std::function<bool(const AnsiString &text)> Full{};
    // How a line not spread to the edge is set at the width, the canvas's letter spacing left
    // set for drawing it (empty: narrowed to the width when too wide). The preview sets it as
    // wide as paper does.
    std::function<AnsiString(const AnsiString &text, int width)> Unspread{};
    // How a full line is set at the width (empty: ListSetLine with Break). The preview starts
    // the text after an inside label where paper does.
    std::function<AnsiString(const AnsiString &text, int width)> Spread{};
    // Where a centred ("[ml]") line's text starts, x from the text column on entry, and how it
    // is set (empty: set by Break at the width, its centring blanks in front).
    std::function<AnsiString(const AnsiString &text, int width, int &x)> Centre{};
    // The midline of the row the line starts, below its top (negative: the text's own): pieces
    // joined after the text may need it lower.
    int Rise = -1;
    // A line of its own (no pieces joined after it): set in its letters' cells, the ink its first
    // and last letters lean out with left outside the column (CanvasTextOverhang).
    bool OwnCells = true;
};
// Where a label starts in a level laid out as g on the canvas: right-aligned a blank before the
// text column, never left of the indent.
int ListLabelX(TCanvas &canvas, const AnsiString &font, int size, const TListGeometry &g, const AnsiString &label);
// Draws an item or continuation line of a list level laid out as g, its top at y: the label
// right-aligned before the text column, level with the text's middle; a page reference's dots
// up to the edge; a "[fl]" or "[ml]" line set by the breaker at the column's width; a full line
// (full set) fitted to the edge.
void DrawListLine(const TListLineDrawer &d, const TListGeometry &g, const TListPiece &p, int y, bool full);
