// The table editor's table and every command on it, without widgets. The table window binds its
// controls to one TUtableEditor and calls these operations from its handlers; tests drive them
// directly.
//
// The table itself is a TableModel (counts, fixed zone, margins, flags, title, sizes, cells).
// Around it the editor keeps the current cell, the template string, the file name, the modified
// flag, the undo stack, the tab-stop markers and the two status texts.
#pragma once

#include "platform/Canvas.h"
#include "util/TableModel.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Pixel width of one character cell: margins and ruler positions in characters.
constexpr int CharWidthPx = 8;
// Document line length in characters when the printer page capacity is unknown.
constexpr int LineLengthChars = 80;
// Size of a new column and row in the editor's grid.
constexpr int DefaultColWidthPx = 72;
constexpr int DefaultRowHeightPx = 24;
// Undo keeps at most this many steps; cell clicks alone leave one fewer.
constexpr int MaxUndoGroups = 10;

// The grid as a command found it: counts, fixed zone, sizes, cells and the marked cell.
struct TGridSnapshot {
    int ColCount = 0, RowCount = 0, FixedCols = 0, FixedRows = 0;
    std::vector<int> ColWidths, RowHeights;
    std::vector<AnsiString> Cells;  // column after column
    int Col = 0, Row = 0;
    bool SameTable(const TGridSnapshot &o) const
    {
        return ColCount == o.ColCount && RowCount == o.RowCount && FixedCols == o.FixedCols &&
               FixedRows == o.FixedRows && ColWidths == o.ColWidths && RowHeights == o.RowHeights && Cells == o.Cells;
    }
};

// One saved cell, row, column or whole grid of the undo stack. Texts are kept as they are (line
// breaks, tabs and all), so a restore gives back exactly what was saved.
struct TUndoRecord {
    enum class TKind { Cell, Row, Col, Grid } Kind = TKind::Cell;
    int Col = 0, Row = 0;            // Cell: the cell; Row: Row; Col: Col
    std::vector<AnsiString> Texts;   // Cell: one text; Row: by column; Col: by row
    std::shared_ptr<const TGridSnapshot> Grid{};  // Grid: the grid before a command that reshapes it
    bool CountChange = false;       // Grid: pushed by a count change; the count changes right after it join it
};

enum class TTitleStyleBox { Bold, Italic, Underline, Other };
enum class TSortOrder { Ascending, Descending };
enum class TSwapDirection { Before, After };   // left / up, right / down

class TUtableEditor {
public:
    TUtableEditor();

    TableModel Table;
    AnsiString TemplateText;        // mmStrs
    AnsiString CurrentTblName;      // file the table was last opened from or saved to
    int Col = 0, Row = 0;           // current cell
    AnsiString StatusSave;          // status panel 0
    AnsiString StatusMargins;       // status panel 1
    // Width of the grid's client area in pixels; columns are spread over it.
    int GridWidthPx = (LineLengthChars + 3) * CharWidthPx - 32;

    bool Modified() const { return Table.Modified; }
    void SetModified(bool on) { Table.Modified = on; }

    // Called after every command (the window refreshes its controls).
    std::function<void()> OnChanged;

    // ---- settings ----
    // The count editors and their change handler: a fixed count not below its count becomes
    // count - 1; a change of the column count spreads all columns evenly over GridWidthPx.
    // A run of count changes is one undo step, which gives back the cells a lower count cut.
    void SetColCount(int n);
    void SetRowCount(int n);
    void SetFixedCols(int n);
    void SetFixedRows(int n);
    // Spreads every column evenly over the grid width.
    void SpreadColumns();
    // Left and right margins (spaces). userChange false: the call at the end of a load, which
    // clears the modified flag; true: marks the table modified when it has a file name.
    void SetLeftRight(int left, int right, bool userChange = true);
    void SetTopDown(int top, int down);
    void RefreshMarginHint();
    static AnsiString MarginHint(int left, int right);
    // Title style boxes: bold, italic and underline exclude one another.
    void SetTitleStyle(TTitleStyleBox box, bool checked);
    void SetTitleAlign(bool left, bool checked);
    // Any of the fourteen option boxes (TableModel::Flag order), with the exclusions above. Every
    // option is part of the table file, so each change marks the table modified.
    void SetFlag(int index, bool checked);
    void SetTitleText(const AnsiString &text);

    // ---- cells and template ----
    // Current cell, kept inside the grid.
    void SetCurrentCell(int col, int row);
    // A cell was clicked or selected: its text goes on the undo stack (no OnChanged: the table
    // itself did not change).
    void CellClicked();
    // Text typed into a cell: changes the cell and marks the table modified.
    void EditCell(int col, int row, const AnsiString &text);
    // Double-click on the grid: the template into the current cell (one trailing CR LF dropped;
    // an empty template or a lone CR LF does nothing). True when the cell was written.
    bool ApplyTemplate();
    void LoadTemplateFromCell() { TemplateText = Table.Cell(Col, Row); }
    // A row or column dragged from one place to another: the lines between shift by one, sizes
    // travel with their line.
    void MoveRow(int from, int to);
    void MoveCol(int from, int to);

    // ---- commands of the edit menu ----
    void NewTable();
    void InsertRow();
    void InsertCol();
    void DeleteRow();
    void DeleteCol();
    void InsertFixedRow();
    void InsertFixedCol();
    void DeleteFixedRow();
    void DeleteFixedCol();
    void ClearTable();
    void ClearInfoZone();
    void ClearRow();
    void ClearInfoRow();
    void ClearCol();
    void ClearInfoCol();
    // Rows of the information zone ordered by the current column (columns by the current row).
    void SortRows(TSortOrder order);
    void SortCols(TSortOrder order);
    // Swaps the current column (row) with a neighbour: the whole column, or only its cells below
    // the fixed rows (right of the fixed columns) when withFixedZone is false. False (after the
    // refusal box) when the neighbour does not exist or lies in the fixed zone.
    bool SwapCol(TSwapDirection dir, bool withFixedZone);
    bool SwapRow(TSwapDirection dir, bool withFixedZone);
    // Undoes the newest step that changes the table (steps of cells only selected are passed
    // over); false when there is none. Texts that change mark the table modified.
    bool Undo();
    // Forgets every step (a new or another table: old texts must not come back into it).
    void ClearUndo();
    bool UndoEnabled() const { return UndoEnabled_; }
    const std::deque<TUndoRecord> &UndoRecords() const { return UndoRecords_; }
    const std::deque<int> &UndoGroups() const { return UndoGroups_; }

    // ---- ruler and tab-stop markers ----
    int RulerLineLength = LineLengthChars;
    const std::vector<int> &TabStopChars() const { return TabStops_; }
    std::vector<int> TabStopPixels() const;
    // A click on the marker strip at x pixels toggles the marker of that character position.
    void ToggleTabStop(int x);
    void ColWidthsFromMarkers();
    void MarkersFromColWidths();
    void ClearMarkers();
    // The ruler on a canvas of the given size.
    void PaintRuler(TCanvas &canvas, int width, int height) const;

    // Sort comparison: case-insensitive in Russian order (1251 case folding, "ё" after "е").
    static int CompareKeys(const AnsiString &a, const AnsiString &b);

private:
    void Changed();
    void MarkModified();
    void ClampCurrentCell();
    void PushGroup(std::vector<TUndoRecord> records);
    // The grid goes on the stack as one step before a command that inserts, deletes, moves or
    // clears: its undo gives back counts, fixed zone, sizes and texts alike.
    void PushGridStep();
    // Before a count change: the grid goes on the stack unless the newest step is a count change.
    void ChangeCounts(const std::function<void()> &apply);
    TGridSnapshot Snapshot() const;
    // Before a cell changes by an edit or the template: its text goes on the stack unless the
    // newest step already holds the text the cell has now (the click that selected it).
    void PushCellBeforeChange(int col, int row);
    // The newest step is a single cell record holding the text its cell has now: a cell only
    // selected. Such steps give nothing back and are dropped before any other push, so selecting
    // cells never pushes a change off the stack.
    bool TopIsIdleCellStep() const;
    void DropIdleCellSteps();
    // Before a step of a command: idle cell steps go, then the oldest steps beyond the limit.
    void BeginStep();
    void TrimUndoStack();
    TUndoRecord RowRecord(int row) const;
    TUndoRecord ColRecord(int col) const;
    bool Restore(const TUndoRecord &r);
    void ClearCells(int col0, int col1, int row0, int row1);
    // Line `to` takes the cells of line `from`.
    void CopyLine(bool cols, int from, int to);
    void ClearLine(bool cols, int line);
    void SetLineCount(bool cols, int n);
    void SetFixedLines(bool cols, int n);
    bool RefusedAsFull(bool cols) const;
    void InsertLine(bool cols);
    void DeleteLine(bool cols);
    void ShiftInLine(bool cols);
    void ShiftOutLine(bool cols);
    void FixedLineOp(bool cols, bool insert);
    int LineCount(bool cols) const;
    int FixedLines(bool cols) const;
    const AnsiString &LineCell(bool cols, int line, int i) const;
    void SetLineCell(bool cols, int line, int i, const AnsiString &text);
    TUndoRecord LineRecord(bool cols, int line) const;
    void SortLines(bool cols, TSortOrder order);
    bool SwapLines(bool cols, TSwapDirection dir, bool withFixedZone);
    void MoveLine(bool cols, int from, int to);

    std::deque<TUndoRecord> UndoRecords_;
    std::deque<int> UndoGroups_;
    bool UndoEnabled_ = false;
    std::vector<int> TabStops_;
};
