/*
 * Holds a grid of texts with its sizes and settings and keeps them consistent as counts change.
 * The four count setters limit their argument and end in Changed, which settles the fixed counts,
 * marks the model modified and then calls the hook. Width, height and cell setters write directly,
 * touching neither Modified nor a hook.
 */
#include "util/TableModel.h"

#include <algorithm>

TableModel::TableModel() { Resize(1, 1); }

int TableModel::ClampOffset(int v) { return std::clamp(v, 0, MaxOffset); }

void TableModel::Resize(int cols, int rows)
{
    // Only added entries take the default. Shrinking discards sizes and texts, so going from 5
    // columns to 3 and back gives two empty columns of default width.
    ColWidths_.resize(static_cast<size_t>(cols), DefaultColWidth);
    RowHeights_.resize(static_cast<size_t>(rows), DefaultRowHeight);
    Cells_.resize(static_cast<size_t>(cols));
    for (auto &column : Cells_)
        column.resize(static_cast<size_t>(rows));
    ColCount_ = cols;
    RowCount_ = rows;
}

void TableModel::KeepFixedBelowCounts()
{
    // Counts are at least 1, so this cannot go negative: SetFixedCols(50) on 10 columns ends at 9.
    if (FixedCols_ >= ColCount_)
        FixedCols_ = ColCount_ - 1;
    if (FixedRows_ >= RowCount_)
        FixedRows_ = RowCount_ - 1;
}

void TableModel::Changed(TTableCount which)
{
    // Must precede the hook, so that a bound window reads settled values; fewer columns may also
    // lower FixedCols_, though the hook is told only Cols.
    KeepFixedBelowCounts();
    Modified = true;
    if (OnCountChanged)
        OnCountChanged(which);
}

void TableModel::SetColCount(int n)
{
    Resize(std::clamp(n, MinCount, MaxCount), RowCount_);
    Changed(TTableCount::Cols);
}

void TableModel::SetRowCount(int n)
{
    Resize(ColCount_, std::clamp(n, MinCount, MaxCount));
    Changed(TTableCount::Rows);
}

void TableModel::SetFixedCols(int n)
{
    FixedCols_ = std::clamp(n, 0, MaxFixed);
    Changed(TTableCount::FixedCols);
}

void TableModel::SetFixedRows(int n)
{
    FixedRows_ = std::clamp(n, 0, MaxFixed);
    Changed(TTableCount::FixedRows);
}

int TableModel::ColWidth(int col) const
{
    return col >= 0 && col < ColCount_ ? ColWidths_[static_cast<size_t>(col)] : 0;
}

int TableModel::RowHeight(int row) const
{
    return row >= 0 && row < RowCount_ ? RowHeights_[static_cast<size_t>(row)] : 0;
}

void TableModel::SetColWidth(int col, int width)
{
    if (col >= 0 && col < ColCount_)
        ColWidths_[static_cast<size_t>(col)] = width;
}

void TableModel::SetRowHeight(int row, int height)
{
    if (row >= 0 && row < RowCount_)
        RowHeights_[static_cast<size_t>(row)] = height;
}

const AnsiString &TableModel::Cell(int col, int row) const
{
    // Static because a reference to it is returned.
    static const AnsiString empty;
    return InGrid(col, row) ? Cells_[static_cast<size_t>(col)][static_cast<size_t>(row)] : empty;
}

void TableModel::SetCell(int col, int row, const AnsiString &text)
{
    if (InGrid(col, row))
        Cells_[static_cast<size_t>(col)][static_cast<size_t>(row)] = text;
}

bool *TableModel::Flag(int index)
{
    bool *flags[FlagCount] = {&FixedVertLine, &FixedHorzLine, &VertLine,    &HorzLine,     &ArndLine,
                              &TitlBold,      &TitlItalic,    &TitlUnderline, &TitlSize,   &TitlSize1,
                              &TitlAlnLeft,   &TitlAlnRight,  &TitlPlace,   &CellFont};
    return index >= 0 && index < FlagCount ? flags[index] : nullptr;
}

bool TableModel::FlagValue(int index) const
{
    // Flag only takes addresses, so casting const away changes nothing here.
    const bool *f = const_cast<TableModel *>(this)->Flag(index);
    return f && *f;
}

void TableModel::ShowStatus(const AnsiString &text)
{
    StatusText = text;
    if (OnStatus)
        OnStatus(text);
}
