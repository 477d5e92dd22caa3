// Tables "[t](file ...)": what the layout pass, the preview and the page renderer share, so that
// all three read, size and draw a table alike. Tables are read into a model of their own.
#pragma once

#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sBlock.h"
#include "platform/Canvas.h"
#include "util/TableModel.h"

#include <functional>
#include <optional>
#include <vector>

struct TPictureZone;
enum class TRowWrap;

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

// The table file of a "[t]" line, resolved, and its model: the one the layout read, else read
// now (kept in the state when one is given). Null when the file is missing or unreadable, or
// holds no table; *why then tells which, or that the reader has told the user already.
enum class TTableMiss { NoFile, NoTable, Told };
AnsiString DocumentTableFile(const TTableTag &tag);
std::shared_ptr<const TableModel> DocumentTable(const TGeneratorState &state, const AnsiString &file,
                                                TGeneratorState *keep = nullptr, TTableMiss *why = nullptr);

// A region's range on the table: first and last column and row. False for a range that is not
// digits or "-" digits, is reversed or leaves the grid.
struct TRegionCells {
    int c1 = 0, c2 = 0, r1 = 0, r2 = 0;
};
bool RegionCells(const TableModel &t, const TTableRegion &region, TRegionCells &cells);
// The lines of a cell or title text (CR LF or LF breaks).
TStrings CellLines(const AnsiString &text);
// Whether a region covers the cell.
bool RegionsCover(const std::vector<TRegionCells> &regions, int col, int row);
// The regions up to the first malformed one, which ends them.
std::vector<TRegionCells> ValidRegions(const TableModel &t, const std::vector<TTableRegion> &regions);
// The picture file of an "img:" region, relative to the table file's folder; empty for a text
// region.
AnsiString RegionPictureFile(const TTableRegion &region, const AnsiString &tableFile);

// Edges of the columns or rows relative to the table's first edge: sizes.size() + 1 values,
// each size scaled and rounded by itself (the sum of the rounded sizes is the total).
std::vector<int> TableEdges(const std::vector<int> &sizes, int count, double div);

// Where a table stands inside the text width (all in one unit): the left offset.
int TableLeftOffset(const TableModel &t, int lineWidth, int tableWidth, int spaceWidth);

// The title's lines, "[br]" split, each wrapped in every style that is set.
// The tags that open and close the title's flagged styles.
void TableTitleStyle(const TableModel &t, AnsiString &open, AnsiString &close);
TStrings TableTitleLines(const TableModel &t, const AnsiString &linkTitle, bool hasLinkTitle);

// The grid pen: one preview pixel wide, and on a canvas `scale` times finer as wide as the
// preview shows it.
TPen TableGridPen(double scale);

// Grid lines of a table whose top left corner is (left, top).
void DrawTableGrid(TCanvas &c, const TableModel &t, int left, int top, const std::vector<int> &colX,
                   const std::vector<int> &rowY);

// Links of a table's title and cells: drawn through a text block so that their rectangles are
// recorded in the target's lists. Next is the index of the table's first cell link (-1: cell
// links are drawn as their text); it grows by one per cell link drawn.
struct TTableLinks {
    TGeneratorState &State; // what the text block may change (the size delta, set aside)
    TBlockTarget Target;
    int Next = -1;
};

// Cell texts and their fills and diagonals. sx / sy scale the model's sizes to the canvas;
// background is the colour the page is painted with.
struct TCellStyle {
    AnsiString FontName;
    int Size = 10;       // points, cbSize1 already applied
    double sx = 1, sy = 1;
    TColor Background = clWhite;
    TPen GridPen;
    TTableLinks *Links = nullptr;
    // A "[fl]" line set to the width (canvas pixels) in the cell font: its first line. Without
    // it the tag is dropped and the line drawn as it is.
    std::function<AnsiString(const AnsiString &line, const AnsiString &font, int width)> Justify;
    bool Draw = true;       // false: only measured, for Cut
    TStrings *Cut = nullptr; // where the cells and regions whose text is clipped are named
    // The preview: a centred line stands where paper centres it, by its width in PaperSize points
    // on this canvas divided by PaperScale, and lines are shrunk as far as paper's cells shrink
    // them (paper's pixels a pixel here down: PaperScaleY). Null: by its own width and height.
    TCanvas *Paper = nullptr;
    int PaperSize = 0;
    double PaperScale = 1, PaperScaleY = 1;
};
// A "[fl]" cell line set to the width: a text that fits on one line is widened to the width; a
// longer one comes back as it is, without the tag.
AnsiString JustifyCellLine(TGeneratorState &state, int paragraphIndent, TCanvas &c, AnsiString line,
                           const AnsiString &font, int size, int width);
// A cell line's own markup: the fill colour (clNone without one or for an unknown name), the
// diagonal's percent (-1 without one) and whether the rest is turned text; Text is what remains.
struct TCellLine {
    AnsiString Text;
    TColor Fill = clNone;
    int Diagonal = -1;
    bool Vertical = false;
};
TCellLine ReadCellLine(AnsiString line);
// The raw link tags "[r](target,"text")" of the cell and region lines drawn as text, in the
// order the drawing meets them (cells column by column, then the regions).
TStrings TableCellLinks(const TableModel &t, const std::vector<TTableRegion> &regions);
// Each raw link of the line rewritten to the indexed form, numbered from next on.
AnsiString IndexCellLinks(AnsiString line, int &next);
// Returns the error text of a cell that cannot be drawn (empty when all were drawn). Cells that
// the regions erase are not drawn.
AnsiString DrawTableCells(TCanvas &c, const TableModel &t, int left, int top, const std::vector<int> &colX,
                          const std::vector<int> &rowY, const TCellStyle &style,
                          const std::vector<TTableRegion> &regions = {});
// A cell text turned by 90 degrees (reading upwards) into the rectangle, the rectangle filled
// with the brush first; drawn at the canvas's own resolution in an 8-point Arial scaled by
// `scale` (1 on the preview), starting 2 x scale from the lower left corner.
// pixels: the font's height (0: 11 x scale).
void DrawVertCellText(TCanvas &c, const TRect &rect, const AnsiString &text, double scale, int pixels = 0);
// The font height a turned text is drawn at in its rectangle: 11 x scale, smaller down to half
// of that while it is longer than the rectangle is high; whole: it fits at that height.
int VertCellTextPixels(TCanvas &c, const TRect &rect, const AnsiString &text, double scale, bool &whole);
// Header regions over the drawn cells: the cells each covers are erased, each region drawn
// merged with its text or its picture ("img:" + file relative to the table's folder).
void DrawTableRegions(TCanvas &c, const TableModel &t, const std::vector<TTableRegion> &regions,
                      const AnsiString &tableFile, int left, int top, const std::vector<int> &colX,
                      const std::vector<int> &rowY, const TCellStyle &style);

// Title height and drawing; the title is aligned inside the table width. Returns the height.
// The widest line's width in *width.
int TableTitleHeight(TCanvas &c, const TStrings &lines, const AnsiString &font, int size, int *width = nullptr);
// alignWidths: the width each line is aligned by (the preview's: its width on paper); null: its own.
int DrawTableTitle(TCanvas &c, const TableModel &t, const TStrings &lines, const AnsiString &font, int size,
                   int left, int tableWidth, int y, TTableLinks *links = nullptr,
                   const std::vector<int> *alignWidths = nullptr);

// The first line of a cell (column by column), a region or the title whose formula does not
// read: the table, where the line is, the line and the builder's cause. Empty when all read.
AnsiString TableFormulaSlip(TCanvas &c, const TableModel &t, const TTableTag &tag, const AnsiString &font, int size);

// Where a table goes: the frame in the canvas's units (sx / sy scale the model's screen pixels).
struct TTableFrame {
    AnsiString FontName;
    int Size = 10; // points of the current font, the size delta included
    int LineLeft = 0, LineWidth = 0, Y = 0;
    int SpaceWidth = 1, SpaceHeight = 1;
    double sx = 1, sy = 1;
    bool InRow = false;     // one of a row of tables: no space above or below
    int RowRight = -1;      // a later table of a row starts from here (plus its own offset)
    bool TextBeside = false; // text flows beside the table: one line more below it
    // The width of each title line as on paper, in this canvas's units: the room the title takes
    // and what its lines are aligned by. Empty: as measured.
    std::vector<int> TitleWidths{};
    int PageWidth = 0; // the paper's width (0: not known)
    // Where the room's left and the grid's left stand, as paper placed them (title and row
    // offsets included), in this canvas's units. None: placed here by the offsets in this
    // canvas's spaces.
    std::optional<std::pair<int, int>> Placed{};
};
struct TTableLayout {
    std::vector<int> ColX, RowY;
    TStrings Title;
    int TitleSize = 10, TitleHeight = 0;
    int TitleGap = 0;      // half a line between the title and the grid
    int Left = 0, Top = 0; // the grid's top left corner
    int RoomLeft = 0, RoomWidth = 0; // across the page, what grid and title take together
    int TitleLeft = 0, TitleWidth = 0; // where the title's lines are aligned in
    std::vector<int> TitleAlignWidths; // what each title line is aligned by (TitleWidths); empty: its own
    int Height = 0;        // what the table takes from Y down: spaces and title included
};
TTableLayout LayOutTable(TCanvas &c, const TableModel &t, const TTableTag &tag, const TTableFrame &f);
// What of a laid-out table whose grid top stands at gridTop lies beyond the paper (pageWidth x
// pageHeight): the rows and columns wholly beyond an edge, the part beyond it of the one the edge
// cuts ("нижняя часть строки 45 и строки 46-80 из 80"), and a title below it that passes the
// bottom. Empty when the paper holds it all.
TStrings TableOffPaper(const TableModel &t, const TTableLayout &r, int gridTop, int pageWidth, int pageHeight);
// Title, grid lines, cells and regions; the error text of a cell that stops drawing.
AnsiString DrawTable(TCanvas &c, const TableModel &t, const TTableTag &tag, const AnsiString &tableFile,
               const TTableLayout &r, const TTableFrame &f, const TCellStyle &cells);

// Tables share the zone of blocks with pictures: a table joins the row of the table or picture
// just before it (size lines skipped) when that block left the zone open, else it starts a new
// zone at y. After it the zone stays open when a table or picture follows.
struct TTableJoin {
    bool Joined = false;
    int Top = 0;        // the row's top
    int RowRight = -1;  // a joining table starts from here (plus its own offset)
};
TTableJoin JoinZone(TPictureZone &zone, bool followsBlock, int index, int y, int left);
// A table joining a row whose room (its layout r) runs past textRight, or that the layout put
// below (wrap), starts a zone of its own below the zone, at the left edge: true when it moved, j
// then holding the top to lay the table out again from.
bool TableBelowRow(TPictureZone &zone, TTableJoin &j, const TTableLayout &r, int index, int left, int textRight,
                   TRowWrap wrap);
// After a drawn table of the layout r: the zone grows by it; returns the y below the zone.
// next: another table or a picture follows in the same row.
int AfterTable(TPictureZone &zone, const TTableJoin &j, const TTableLayout &r, bool next, int left, int gap);
// What follows a table line from `next` on (size lines "[sz](n)" and bookmark lines skipped, at
// most five looked at): 't' a table, 'g' a picture that is not centred, 0 anything else.
char NextBlock(const TStrings &lines, int next, int end);
// True when the layout lines from `next` on (size lines skipped) begin a "[pf](" block.
bool BesideTextFollows(const TStrings &lines, int next, int end);
// Whether text beside a table goes on its left side ('l'), its right side ('r'), or not at all
// (0: a centred table): set against the left when seLeft <= seRight.
char TableSide(const TableModel &t);
// The width a table set against a side ('l' or 'r') takes from a text line of the given left edge
// and width, with the gap beside it: the room text or a list beside it leaves.
int TableRoom(char side, const TTableLayout &r, int left, int width, int gap);
struct TListFlow;
// A list on the line right after a table set against one side (after: that line, null when there
// is none; rowGoesOn: another block follows in the row) stands beside the table.
void ListAfterTable(TListFlow &flow, const TPictureZone &zone, char side, int room, bool rowGoesOn,
                    const AnsiString *after);
