// The table of a .tbl file: a grid of cell texts with its settings. The table editor window and
// the generator each hold their own model; a window binds its controls to one through the hooks.
//
// Setters behave like the editor's controls: counts are limited to 1..100, fixed counts to 0..50
// and always stay below their count, margins to 0..50. Changing a count marks the table
// modified and resizes the grid, keeping the cells that still fit.
#pragma once

#include "platform/AnsiString.h"

#include <functional>
#include <vector>

enum class TTableCount { Cols, Rows, FixedCols, FixedRows };

class TableModel {
public:
    static constexpr int MinCount = 1, MaxCount = 100, MaxFixed = 50, MaxOffset = 50;
    static constexpr int DefaultColWidth = 64, DefaultRowHeight = 24;

    TableModel();

    int ColCount() const { return ColCount_; }
    int RowCount() const { return RowCount_; }
    int FixedCols() const { return FixedCols_; }
    int FixedRows() const { return FixedRows_; }
    void SetColCount(int n);
    void SetRowCount(int n);
    void SetFixedCols(int n);
    void SetFixedRows(int n);

    // Margins: left and right in space widths, top and bottom in quarter space heights.
    int OffsLeft = 0, OffsRight = 0, OffsTop = 0, OffsDown = 0;
    static int ClampOffset(int v);

    bool FixedVertLine = false, FixedHorzLine = false, VertLine = false, HorzLine = false;
    bool ArndLine = false; // set: no outer border
    bool TitlBold = false, TitlItalic = false, TitlUnderline = false;
    bool TitlSize = false, TitlSize1 = false;
    bool TitlAlnLeft = false, TitlAlnRight = false, TitlPlace = false;
    bool CellFont = false;
    AnsiString TitleText;

    // Pixels, one per column / row.
    int ColWidth(int col) const;
    int RowHeight(int row) const;
    void SetColWidth(int col, int width);
    void SetRowHeight(int row, int height);
    const std::vector<int> &ColWidths() const { return ColWidths_; }
    const std::vector<int> &RowHeights() const { return RowHeights_; }

    // Cells by column and row, 0-based; outside the grid: empty text, writes ignored.
    const AnsiString &Cell(int col, int row) const;
    void SetCell(int col, int row, const AnsiString &text);
    bool InGrid(int col, int row) const { return col >= 0 && row >= 0 && col < ColCount_ && row < RowCount_; }

    // The fourteen flags in file order (FixedVertLine ... CellFont).
    static constexpr int FlagCount = 14;
    bool *Flag(int index);
    bool FlagValue(int index) const;

    bool Modified = false;

    // Hooks for a window bound to the model (all may be empty).
    std::function<void(TTableCount)> OnCountChanged;   // after a count setter ran
    std::function<void()> OnLoaded;                    // end of LoadTblFile (margin display)
    std::function<void(const AnsiString &)> OnStatus;  // status texts of the text import
    AnsiString StatusText;                             // the last status text

    void ShowStatus(const AnsiString &text);

private:
    void Resize(int cols, int rows);
    void KeepFixedBelowCounts();
    void Changed(TTableCount which);

    int ColCount_ = 1, RowCount_ = 1, FixedCols_ = 0, FixedRows_ = 0;
    std::vector<int> ColWidths_, RowHeights_;
    std::vector<std::vector<AnsiString>> Cells_; // [col][row]
};
