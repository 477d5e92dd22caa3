#include "table/UtableExtrEditor.h"

#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "util/UfuncExtr.h"

#include <algorithm>
#include <utility>

// ---- new table, insert, delete, clear ----

void TUtableEditor::NewTable()
{
    Table.SetColCount(5);
    Table.SetRowCount(5);
    Table.SetFixedCols(0);
    Table.SetFixedRows(1);
    Table.OffsLeft = Table.OffsRight = 0;
    Table.FixedVertLine = Table.FixedHorzLine = Table.VertLine = Table.HorzLine = true;
    Table.TitlBold = Table.TitlItalic = Table.TitlUnderline = Table.TitlSize = Table.TitlPlace = false;
    for (int r = 0; r < 5; ++r)
        Table.SetRowHeight(r, DefaultRowHeightPx);
    for (int c = 0; c < 5; ++c)
        Table.SetColWidth(c, DefaultColWidthPx);
    ClearCells(0, Table.ColCount(), 0, Table.RowCount());
    Table.TitleText.clear();
    TemplateText.clear();
    ClearUndo();
    Table.Modified = false;
    CurrentTblName.clear();
    Col = Table.FixedCols();
    Row = Table.FixedRows();
    StatusMargins = MarginHint(0, 0);
    Changed();
}

void TUtableEditor::ClearCells(int col0, int col1, int row0, int row1)
{
    for (int c = col0; c < col1; ++c)
        for (int r = row0; r < row1; ++r)
            Table.SetCell(c, r, {});
}

void TUtableEditor::MoveRows(int from, int to)
{
    for (int c = 0; c < Table.ColCount(); ++c)
        Table.SetCell(c, to, Table.Cell(c, from));
}

void TUtableEditor::MoveCols(int from, int to)
{
    for (int r = 0; r < Table.RowCount(); ++r)
        Table.SetCell(to, r, Table.Cell(from, r));
}

void TUtableEditor::MoveRow(int from, int to)
{
    if (from == to || !Table.InGrid(0, from) || !Table.InGrid(0, to))
        return;
    const TUndoRecord saved = RowRecord(from);
    const int height = Table.RowHeight(from);
    const int step = from < to ? 1 : -1;
    for (int r = from; r != to; r += step) {
        MoveRows(r + step, r);
        Table.SetRowHeight(r, Table.RowHeight(r + step));
    }
    for (int c = 0; c < Table.ColCount(); ++c)
        Table.SetCell(c, to, saved.Texts[static_cast<size_t>(c)]);
    Table.SetRowHeight(to, height);
    MarkModified();
    Changed();
}

void TUtableEditor::MoveCol(int from, int to)
{
    if (from == to || !Table.InGrid(from, 0) || !Table.InGrid(to, 0))
        return;
    const TUndoRecord saved = ColRecord(from);
    const int width = Table.ColWidth(from);
    const int step = from < to ? 1 : -1;
    for (int c = from; c != to; c += step) {
        MoveCols(c + step, c);
        Table.SetColWidth(c, Table.ColWidth(c + step));
    }
    for (int r = 0; r < Table.RowCount(); ++r)
        Table.SetCell(to, r, saved.Texts[static_cast<size_t>(r)]);
    Table.SetColWidth(to, width);
    MarkModified();
    Changed();
}

void TUtableEditor::InsertRow()
{
    // A full grid would push its last row out: nothing is inserted then.
    if (Table.RowCount() >= TableModel::MaxCount)
        return;
    Table.SetRowCount(Table.RowCount() + 1);
    for (int r = Table.RowCount() - 1; r > Row; --r)
        MoveRows(r - 1, r);
    ClearCells(0, Table.ColCount(), Row, Row + 1);
    Changed();
}

void TUtableEditor::InsertCol()
{
    if (Table.ColCount() >= TableModel::MaxCount)
        return;
    Table.SetColCount(Table.ColCount() + 1);
    for (int c = Table.ColCount() - 1; c > Col; --c)
        MoveCols(c - 1, c);
    ClearCells(Col, Col + 1, 0, Table.RowCount());
    SpreadColumns();
    Changed();
}

void TUtableEditor::DeleteRow()
{
    for (int r = Row; r < Table.RowCount() - 1; ++r)
        MoveRows(r + 1, r);
    if (Table.RowCount() == 1)
        ClearCells(0, Table.ColCount(), 0, 1);
    Table.SetRowCount(Table.RowCount() - 1);
    Changed();
}

void TUtableEditor::DeleteCol()
{
    for (int c = Col; c < Table.ColCount() - 1; ++c)
        MoveCols(c + 1, c);
    if (Table.ColCount() == 1)
        ClearCells(0, 1, 0, Table.RowCount());
    Table.SetColCount(Table.ColCount() - 1);
    SpreadColumns();
    Changed();
}

void TUtableEditor::InsertFixedRow()
{
    const int n = Table.FixedRows();
    Table.SetFixedRows(0);
    Row = 0;
    InsertRow();
    Table.SetFixedRows(n + 1);
    Changed();
}

void TUtableEditor::InsertFixedCol()
{
    const int n = Table.FixedCols();
    Table.SetFixedCols(0);
    Col = 0;
    InsertCol();
    Table.SetFixedCols(n + 1);
    Changed();
}

void TUtableEditor::DeleteFixedRow()
{
    const int n = Table.FixedRows();
    if (n <= 0)
        return;
    Table.SetFixedRows(0);
    Row = 0;
    DeleteRow();
    Table.SetFixedRows(n - 1);
    Changed();
}

void TUtableEditor::DeleteFixedCol()
{
    const int n = Table.FixedCols();
    if (n <= 0)
        return;
    Table.SetFixedCols(0);
    Col = 0;
    DeleteCol();
    Table.SetFixedCols(n - 1);
    Changed();
}

void TUtableEditor::ClearTable()
{
    ClearCells(0, Table.ColCount(), 0, Table.RowCount());
    Table.Modified = false;
    Changed();
}

void TUtableEditor::ClearInfoZone()
{
    ClearCells(Table.FixedCols(), Table.ColCount(), Table.FixedRows(), Table.RowCount());
    MarkModified();
    Changed();
}

void TUtableEditor::ClearRow()
{
    ClearCells(0, Table.ColCount(), Row, Row + 1);
    MarkModified();
    Changed();
}

void TUtableEditor::ClearInfoRow()
{
    ClearCells(Table.FixedCols(), Table.ColCount(), Row, Row + 1);
    MarkModified();
    Changed();
}

void TUtableEditor::ClearCol()
{
    ClearCells(Col, Col + 1, 0, Table.RowCount());
    MarkModified();
    Changed();
}

void TUtableEditor::ClearInfoCol()
{
    ClearCells(Col, Col + 1, Table.FixedRows(), Table.RowCount());
    MarkModified();
    Changed();
}

// ---- undo ----

TUndoRecord TUtableEditor::RowRecord(int row) const
{
    TUndoRecord r{TUndoRecord::TKind::Row, 0, row, {}};
    for (int c = 0; c < Table.ColCount(); ++c)
        r.Texts.push_back(Table.Cell(c, row));
    return r;
}

TUndoRecord TUtableEditor::ColRecord(int col) const
{
    TUndoRecord r{TUndoRecord::TKind::Col, col, 0, {}};
    for (int row = 0; row < Table.RowCount(); ++row)
        r.Texts.push_back(Table.Cell(col, row));
    return r;
}

void TUtableEditor::TrimUndoStack()
{
    while (static_cast<int>(UndoGroups_.size()) > MaxUndoGroups) {
        const int n = UndoGroups_.front();
        for (int i = 0; i < n && !UndoRecords_.empty(); ++i)
            UndoRecords_.pop_front();
        UndoGroups_.pop_front();
    }
}

void TUtableEditor::PushGroup(std::vector<TUndoRecord> records)
{
    UndoGroups_.push_back(static_cast<int>(records.size()));
    for (auto &r : records)
        UndoRecords_.push_back(std::move(r));
    TrimUndoStack();
    UndoEnabled_ = true;
}

// Cell records pushed since the last sort or swap are dropped before a new one.
void TUtableEditor::PruneCellRecords()
{
    while (!UndoRecords_.empty() && UndoRecords_.back().Kind == TUndoRecord::TKind::Cell && !UndoGroups_.empty() &&
           UndoGroups_.back() == 1) {
        UndoRecords_.pop_back();
        UndoGroups_.pop_back();
    }
}

void TUtableEditor::CellClicked()
{
    if (!Table.InGrid(Col, Row))
        return;
    PushGroup({TUndoRecord{TUndoRecord::TKind::Cell, Col, Row, {Table.Cell(Col, Row)}}});
}

void TUtableEditor::ClearUndo()
{
    UndoRecords_.clear();
    UndoGroups_.clear();
    UndoEnabled_ = false;
}

bool TUtableEditor::Restore(const TUndoRecord &r)
{
    // Texts whose row or column has left the grid are dropped, never written outside it.
    bool changed = false;
    auto put = [&](int col, int row, const AnsiString &text) {
        if (Table.InGrid(col, row) && Table.Cell(col, row) != text) {
            Table.SetCell(col, row, text);
            changed = true;
        }
    };
    switch (r.Kind) {
    case TUndoRecord::TKind::Cell:
        put(r.Col, r.Row, r.Texts.empty() ? AnsiString() : r.Texts[0]);
        break;
    case TUndoRecord::TKind::Row:
        for (int c = 0; c < static_cast<int>(r.Texts.size()); ++c)
            put(c, r.Row, r.Texts[static_cast<size_t>(c)]);
        break;
    case TUndoRecord::TKind::Col:
        for (int row = 0; row < static_cast<int>(r.Texts.size()); ++row)
            put(r.Col, row, r.Texts[static_cast<size_t>(row)]);
        break;
    }
    return changed;
}

bool TUtableEditor::Undo()
{
    if (UndoGroups_.empty()) {
        UndoEnabled_ = false;
        return false;
    }
    const int n = UndoGroups_.back();
    UndoGroups_.pop_back();
    bool changed = false;
    for (int i = 0; i < n && !UndoRecords_.empty(); ++i) {
        changed |= Restore(UndoRecords_.back());
        UndoRecords_.pop_back();
    }
    // Texts given back are a change against the file like any other.
    if (changed)
        MarkModified();
    UndoEnabled_ = !UndoGroups_.empty();
    Changed();
    return true;
}

// ---- sort and swap ----

namespace {

// Weight of a folded 1251 byte: byte order, with "ё" between "е" and "ж".
int SortWeight(unsigned char c)
{
    c = RusLowerChar(c);
    if (c == 0xB8)
        return 0xE5 * 2 + 1;
    return c * 2;
}

} // namespace

int TUtableEditor::CompareKeys(const AnsiString &a, const AnsiString &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int wa = SortWeight(static_cast<unsigned char>(a[i])), wb = SortWeight(static_cast<unsigned char>(b[i]));
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

// Order of the lines first..count-1 by their key text + TAB + index.
std::vector<int> SortedOrder(int first, int count, const std::function<AnsiString(int)> &text, TSortOrder order)
{
    std::vector<std::pair<AnsiString, int>> keys;
    for (int i = first; i < count; ++i) {
        AnsiString key = text(i);
        key += '\t';
        key += IntToStr(i);
        keys.emplace_back(std::move(key), i);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return TUtableEditor::CompareKeys(a.first, b.first) < 0; });
    if (order == TSortOrder::Descending)
        std::reverse(keys.begin(), keys.end());
    std::vector<int> out;
    for (const auto &k : keys)
        out.push_back(k.second);
    return out;
}

} // namespace

void TUtableEditor::SortRows(TSortOrder order)
{
    PruneCellRecords();
    std::vector<TUndoRecord> records;
    for (int r = 0; r < Table.RowCount(); ++r)
        records.push_back(RowRecord(r));
    const int fixed = Table.FixedRows();
    const int col = Col;
    const std::vector<int> sorted =
        SortedOrder(fixed, Table.RowCount(), [&](int r) { return Table.Cell(col, r); }, order);
    for (size_t i = 0; i < sorted.size(); ++i) {
        const auto &saved = records[static_cast<size_t>(sorted[i])].Texts;
        for (int c = 0; c < Table.ColCount(); ++c)
            Table.SetCell(c, fixed + static_cast<int>(i), saved[static_cast<size_t>(c)]);
    }
    PushGroup(std::move(records));
    MarkModified();
    Changed();
}

void TUtableEditor::SortCols(TSortOrder order)
{
    PruneCellRecords();
    std::vector<TUndoRecord> records;
    for (int c = 0; c < Table.ColCount(); ++c)
        records.push_back(ColRecord(c));
    const int fixed = Table.FixedCols();
    const int row = Row;
    const std::vector<int> sorted =
        SortedOrder(fixed, Table.ColCount(), [&](int c) { return Table.Cell(c, row); }, order);
    for (size_t i = 0; i < sorted.size(); ++i) {
        const auto &saved = records[static_cast<size_t>(sorted[i])].Texts;
        for (int r = 0; r < Table.RowCount(); ++r)
            Table.SetCell(fixed + static_cast<int>(i), r, saved[static_cast<size_t>(r)]);
    }
    PushGroup(std::move(records));
    MarkModified();
    Changed();
}

bool TUtableEditor::SwapCol(TSwapDirection dir, bool withFixedZone)
{
    const int s = withFixedZone ? 0 : Table.FixedRows();
    const int t = dir == TSwapDirection::Before ? Col - 1 : Col + 1;
    if (t < 0 || t > Table.ColCount() - 1 || (Table.FixedCols() > 0 && t <= Table.FixedCols() - 1)) {
        ShowMessage(Ansi("Столбец не подлежит перестановке"));
        return false;
    }
    PruneCellRecords();
    PushGroup({ColRecord(Col), ColRecord(t)});
    for (int r = s; r < Table.RowCount(); ++r) {
        const AnsiString a = Table.Cell(Col, r);
        Table.SetCell(Col, r, Table.Cell(t, r));
        Table.SetCell(t, r, a);
    }
    MarkModified();
    Changed();
    return true;
}

bool TUtableEditor::SwapRow(TSwapDirection dir, bool withFixedZone)
{
    const int s = withFixedZone ? 0 : Table.FixedCols();
    const int t = dir == TSwapDirection::Before ? Row - 1 : Row + 1;
    if (t < 0 || t > Table.RowCount() - 1 || (Table.FixedRows() > 0 && t <= Table.FixedRows() - 1)) {
        ShowMessage(Ansi("Строка не подлежит перестановке"));
        return false;
    }
    PruneCellRecords();
    PushGroup({RowRecord(Row), RowRecord(t)});
    for (int c = s; c < Table.ColCount(); ++c) {
        const AnsiString a = Table.Cell(c, Row);
        Table.SetCell(c, Row, Table.Cell(c, t));
        Table.SetCell(c, t, a);
    }
    MarkModified();
    Changed();
    return true;
}
