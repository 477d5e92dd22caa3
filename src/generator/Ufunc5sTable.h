// Tables "[t](file ...)": what the layout pass, the preview and the page renderer share, so that
// all three read, size and draw a table alike. Tables are read into a model of their own.
#pragma once

#include "generator/Ufunc5s.h"
#include "platform/Canvas.h"
#include "util/TableModel.h"

#include <vector>

// A header region "R{rows#cols}=value" of a table line; ranges as written.
struct TTableRegion {
    AnsiString Rows = "0:0", Cols, Value;
    AnsiString Field; // the whole field, for messages
};

// The parts of a table line.
struct TTableTag {
    AnsiString File;     // as written
    AnsiString LinkTitle; // the "Tit_Lnk(" title, empty without one
    bool HasLinkTitle = false;
    std::vector<TTableRegion> Regions; // fields beginning "R{"
};
TTableTag ParseTableTag(const AnsiString &line);

// A region's range on the table: first and last column and row. False for a range that is not
// digits or "-" digits, is reversed or leaves the grid.
struct TRegionCells {
    int c1 = 0, c2 = 0, r1 = 0, r2 = 0;
};
bool RegionCells(const TableModel &t, const TTableRegion &region, TRegionCells &cells);

// Edges of the columns or rows relative to the table's first edge: sizes.size() + 1 values,
// each size scaled and rounded by itself (the sum of the rounded sizes is the total).
std::vector<int> TableEdges(const std::vector<int> &sizes, int count, double div);

// Where a table stands inside the text width (all in one unit): the left offset.
int TableLeftOffset(const TableModel &t, int lineWidth, int tableWidth, int spaceWidth);

// The title's lines, "[br]" split, wrapped in the first of bold, italic, underline that is set.
TStrings TableTitleLines(const TableModel &t, const AnsiString &linkTitle, bool hasLinkTitle);

// Grid lines of a table whose top left corner is (left, top).
void DrawTableGrid(TCanvas &c, const TableModel &t, int left, int top, const std::vector<int> &colX,
                   const std::vector<int> &rowY);

// Cell texts and their fills and diagonals. sx / sy scale the model's sizes to the canvas;
// background is the colour the page is painted with.
struct TCellStyle {
    AnsiString FontName;
    int Size = 10;       // points, cbSize1 already applied
    double sx = 1, sy = 1;
    TColor Background = clWhite;
    TPen GridPen;
};
// Returns the error text of a cell that cannot be drawn (empty when all were drawn).
AnsiString DrawTableCells(TCanvas &c, const TableModel &t, int left, int top, const std::vector<int> &colX,
                          const std::vector<int> &rowY, const TCellStyle &style);
// A cell text turned by 90 degrees (reading upwards) into the rectangle, the rectangle filled
// with the brush first; drawn at the canvas's own resolution in an 8-point Arial scaled by
// `scale` (1 on the preview), starting 2 x scale from the lower left corner.
void DrawVertCellText(TCanvas &c, const TRect &rect, const AnsiString &text, double scale);
// Header regions over the drawn cells: the fixed zone they cover is erased, each region drawn
// merged with its text or its picture ("img:" + file relative to the table's folder).
void DrawTableRegions(TCanvas &c, const TableModel &t, const std::vector<TTableRegion> &regions,
                      const AnsiString &tableFile, int left, int top, const std::vector<int> &colX,
                      const std::vector<int> &rowY, const TCellStyle &style);

// Title height and drawing; the title is aligned inside the table width. Returns the height.
int TableTitleHeight(TCanvas &c, const TStrings &lines, const AnsiString &font, int size);
int DrawTableTitle(TCanvas &c, const TableModel &t, const TStrings &lines, const AnsiString &font, int size,
                   int left, int tableWidth, int y);

// Where a table goes: the frame in the canvas's units (sx / sy scale the model's screen pixels).
struct TTableFrame {
    AnsiString FontName;
    int Size = 10; // points of the current font, the size delta included
    int LineLeft = 0, LineWidth = 0, Y = 0;
    int SpaceWidth = 1, SpaceHeight = 1;
    double sx = 1, sy = 1;
    bool InRow = false;     // one of a row of tables: no space above or below
    int RowRight = -1;      // a later table of a row starts from here (plus its own offset)
};
struct TTableLayout {
    std::vector<int> ColX, RowY;
    TStrings Title;
    int TitleSize = 10, TitleHeight = 0;
    int Left = 0, Top = 0; // the grid's top left corner
    int Height = 0;        // what the table takes from Y down: spaces and title included
};
TTableLayout LayOutTable(TCanvas &c, const TableModel &t, const TTableTag &tag, const TTableFrame &f);
// Title, grid lines, cells and regions; the error text of a cell that stops drawing.
AnsiString DrawTable(TCanvas &c, const TableModel &t, const TTableTag &tag, const AnsiString &tableFile,
               const TTableLayout &r, const TTableFrame &f, const TCellStyle &cells);

// A row of tables side by side, carried from one table line to the next.
struct TTableRow {
    bool Open = false;
    int Top = 0, Height = 0, Right = 0, FirstIndex = 0;
    // After a drawn table: the y below it (inside a row, below the row's tallest table); the
    // row closes when no table follows.
    int After(int left, int width, int height, bool next, int y);
};
// Whether a table line is followed by another one: the next lines from `next` on, size lines
// "[sz](n)" and bookmark lines skipped, at most five looked at.
bool NextIsTable(const TStrings &lines, int next, int end);
