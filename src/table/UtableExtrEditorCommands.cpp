/*
 * Carries out the commands that reshape, clear, sort and swap the table, and keeps their undo
 * stack. Rows and columns share one set of line methods, with cols choosing between them. A
 * command first saves what it is about to change, then writes to Table and ends in Changed.
 * UndoRecords_ holds the saved pieces and UndoGroups_ the number of records in each step, so the
 * two must be pushed and popped together. Most reshaping commands save a whole grid, while sorts
 * and swaps save lines and edits save one cell.
 */
#include "table/UtableExtrEditor.h"

#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "util/UfuncExtr.h"

#include <algorithm>
#include <utility>

// ---- new table, insert, delete, clear ----

void TUtableEditor::NewTable()
{
    // Counts come before the fixed zone, because a fixed count is limited by its count.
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
    // Steps of the former table must go, or an undo would bring its texts into the new one.
    ClearUndo();
    Table.Modified = false;
    CurrentTblName.clear();
    // The current cell starts as the first one outside the fixed zone, here column 0, row 1.
    Col = Table.FixedCols();
    Row = Table.FixedRows();
    StatusMargins = MarginHint(0, 0);
    Changed();
}

void TUtableEditor::ClearCells(int col0, int col1, int row0, int row1)
{
    // The ranges are half open: col1 and row1 are not cleared, so a single row is passed as Row,
    // Row + 1.
    for (int c = col0; c < col1; ++c)
        for (int r = row0; r < row1; ++r)
            Table.SetCell(c, r, {});
}

void TUtableEditor::CopyLine(bool cols, int from, int to)
{
    // Copies texts only; a command that must carry the width or height along does so itself, as
    // MoveLine does.
    for (int i = 0; i < LineCount(!cols); ++i)
        SetLineCell(cols, to, i, LineCell(cols, from, i));
}

void TUtableEditor::SetLineCount(bool cols, int n)
{
    if (cols) {
        Table.SetColCount(n);
        // A new column count gets evenly spread widths, while rows keep their heights. The count
        // is set directly and not through ChangeCounts, since the calling command has already
        // pushed its own grid step.
        SpreadColumns();
    } else {
        Table.SetRowCount(n);
    }
}

void TUtableEditor::SetFixedLines(bool cols, int n) { cols ? Table.SetFixedCols(n) : Table.SetFixedRows(n); }

void TUtableEditor::ClearLine(bool cols, int line)
{
    for (int i = 0; i < LineCount(!cols); ++i)
        SetLineCell(cols, line, i, {});
}

// A full grid would push its last line out: an insertion is refused with a message.
bool TUtableEditor::RefusedAsFull(bool cols) const
{
    if (LineCount(cols) < TableModel::MaxCount)
        return false;
    ShowMessage((cols ? Ansi("В Таблице не может быть больше столбцов, чем ") : Ansi("В Таблице не может быть больше строк, чем ")) +
                IntToStr(TableModel::MaxCount));
    return true;
}

void TUtableEditor::ShiftInLine(bool cols)
{
    const int current = cols ? Col : Row;
    // The grid grows first to make room, then lines are copied from the end backwards so that none
    // is overwritten before it has moved. With 5 rows and current row 2: 4 goes to 5, 3 to 4, 2 to
    // 3, and row 2 is emptied.
    SetLineCount(cols, LineCount(cols) + 1);
    for (int line = LineCount(cols) - 1; line > current; --line)
        CopyLine(cols, line - 1, line);
    ClearLine(cols, current);
}

void TUtableEditor::ShiftOutLine(bool cols)
{
    // Runs forwards, the reverse of an insertion: with 5 rows and current row 2, row 3 goes to 2
    // and 4 to 3, then the count drops to 4. For the last line nothing is copied and the lower
    // count cuts it off.
    for (int line = cols ? Col : Row; line < LineCount(cols) - 1; ++line)
        CopyLine(cols, line + 1, line);
    // A single line has no neighbour to take its place, so its texts are emptied here.
    if (LineCount(cols) == 1)
        ClearLine(cols, 0);
    SetLineCount(cols, LineCount(cols) - 1);
}

void TUtableEditor::InsertLine(bool cols)
{
    // The refusal comes before the push, so a refused insertion leaves no undo step.
    if (RefusedAsFull(cols))
        return;
    PushGridStep();
    ShiftInLine(cols);
    Changed();
}

void TUtableEditor::DeleteLine(bool cols)
{
    PushGridStep();
    ShiftOutLine(cols);
    // When the last line was deleted, Changed moves the current cell to the new last line.
    Changed();
}

// The fixed-zone variants work on the first line with the fixed zone lifted meanwhile.
void TUtableEditor::FixedLineOp(bool cols, bool insert)
{
    const int n = FixedLines(cols);
    // An insertion is possible with no fixed line yet and creates the first one; a deletion with
    // none does nothing.
    if (insert ? RefusedAsFull(cols) : n <= 0)
        return;
    PushGridStep();
    SetFixedLines(cols, 0);
    (cols ? Col : Row) = 0;
    insert ? ShiftInLine(cols) : ShiftOutLine(cols);
    SetFixedLines(cols, insert ? n + 1 : n - 1);
    Changed();
}

void TUtableEditor::InsertRow() { InsertLine(false); }
void TUtableEditor::InsertCol() { InsertLine(true); }
void TUtableEditor::DeleteRow() { DeleteLine(false); }
void TUtableEditor::DeleteCol() { DeleteLine(true); }
void TUtableEditor::InsertFixedRow() { FixedLineOp(false, true); }
void TUtableEditor::InsertFixedCol() { FixedLineOp(true, true); }
void TUtableEditor::DeleteFixedRow() { FixedLineOp(false, false); }
void TUtableEditor::DeleteFixedCol() { FixedLineOp(true, false); }

void TUtableEditor::ClearTable()
{
    PushGridStep();
    // The fixed zone is emptied as well; counts, sizes and the title stay.
    ClearCells(0, Table.ColCount(), 0, Table.RowCount());
    Table.Modified = false;
    Changed();
}

void TUtableEditor::ClearInfoZone()
{
    PushGridStep();
    ClearCells(Table.FixedCols(), Table.ColCount(), Table.FixedRows(), Table.RowCount());
    MarkModified();
    Changed();
}

void TUtableEditor::ClearRow()
{
    PushGridStep();
    ClearCells(0, Table.ColCount(), Row, Row + 1);
    MarkModified();
    Changed();
}

void TUtableEditor::ClearInfoRow()
{
    PushGridStep();
    // Starts right of the fixed columns, so the row's headings survive.
    ClearCells(Table.FixedCols(), Table.ColCount(), Row, Row + 1);
    MarkModified();
    Changed();
}

void TUtableEditor::ClearCol()
{
    PushGridStep();
    ClearCells(Col, Col + 1, 0, Table.RowCount());
    MarkModified();
    Changed();
}

void TUtableEditor::ClearInfoCol()
{
    PushGridStep();
    // Starts below the fixed rows, so the column's heading survives.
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

// With MaxUndoGroups steps on the stack the oldest goes. A cell edit trims after its push (at
// most MaxUndoGroups - 1 steps remain), other commands before it (at most MaxUndoGroups).
void TUtableEditor::TrimUndoStack()
{
    while (static_cast<int>(UndoGroups_.size()) >= MaxUndoGroups) {
        // A step goes as a whole: a sort of 5 rows takes its 5 records with it, otherwise the
        // remaining group sizes would no longer fit the records.
        const int n = UndoGroups_.front();
        for (int i = 0; i < n && !UndoRecords_.empty(); ++i)
            UndoRecords_.pop_front();
        UndoGroups_.pop_front();
    }
}

void TUtableEditor::PushGroup(std::vector<TUndoRecord> records)
{
    // The size is taken before the loop moves the records out.
    UndoGroups_.push_back(static_cast<int>(records.size()));
    for (auto &r : records)
        UndoRecords_.push_back(std::move(r));
    UndoEnabled_ = true;
}

bool TUtableEditor::TopIsIdleCellStep() const
{
    // Steps of several records, such as a swap, are never idle, whatever their texts.
    if (UndoGroups_.empty() || UndoGroups_.back() != 1 || UndoRecords_.empty())
        return false;
    const TUndoRecord &top = UndoRecords_.back();
    // InGrid is asked before Cell, since the grid may have shrunk after the cell was saved.
    return top.Kind == TUndoRecord::TKind::Cell && top.Texts.size() == 1 && Table.InGrid(top.Col, top.Row) &&
           Table.Cell(top.Col, top.Row) == top.Texts[0];
}

void TUtableEditor::DropIdleCellSteps()
{
    while (TopIsIdleCellStep()) {
        UndoRecords_.pop_back();
        UndoGroups_.pop_back();
    }
}

void TUtableEditor::BeginStep()
{
    // Idle steps go first so that they do not count towards the limit and cost a real change. At
    // most 9 steps remain, and the caller's push makes 10.
    DropIdleCellSteps();
    TrimUndoStack();
}

TGridSnapshot TUtableEditor::Snapshot() const
{
    TGridSnapshot g;
    g.ColCount = Table.ColCount();
    g.RowCount = Table.RowCount();
    g.FixedCols = Table.FixedCols();
    g.FixedRows = Table.FixedRows();
    g.ColWidths = Table.ColWidths();
    g.RowHeights = Table.RowHeights();
    g.Cells.reserve(static_cast<size_t>(g.ColCount) * static_cast<size_t>(g.RowCount));
    // Column after column: Restore reads the texts back in this same order.
    for (int c = 0; c < g.ColCount; ++c)
        for (int r = 0; r < g.RowCount; ++r)
            g.Cells.push_back(Table.Cell(c, r));
    g.Col = Col;
    g.Row = Row;
    return g;
}

void TUtableEditor::PushGridStep()
{
    BeginStep();
    // The record shares its snapshot by pointer, so copying the record into the group does not
    // copy the grid's cells.
    TUndoRecord r{TUndoRecord::TKind::Grid, Col, Row, {}, std::make_shared<const TGridSnapshot>(Snapshot())};
    PushGroup({std::move(r)});
}

void TUtableEditor::ChangeCounts(const std::function<void()> &apply)
{
    DropIdleCellSteps();
    // Taken before the change, because a lower count loses the cells it cuts; whether it is needed
    // shows only afterwards.
    auto before = std::make_shared<const TGridSnapshot>(Snapshot());
    apply();
    // While the newest step is a count change, its older snapshot serves the whole run: going from
    // 5 columns to 4 and then 3 leaves one step, and its undo returns to 5. Idle steps were
    // dropped above, so selecting a cell in between does not end the run.
    const bool joins = !UndoGroups_.empty() && UndoGroups_.back() == 1 && !UndoRecords_.empty() &&
                       UndoRecords_.back().Kind == TUndoRecord::TKind::Grid && UndoRecords_.back().CountChange;
    if (!joins && !Snapshot().SameTable(*before)) {
        TrimUndoStack();
        // Braced initialisers are evaluated from left to right, so Col and Row are read before the
        // pointer is moved away.
        TUndoRecord r{TUndoRecord::TKind::Grid, before->Col, before->Row, {}, std::move(before)};
        r.CountChange = true;
        PushGroup({std::move(r)});
    }
    Changed();
}

void TUtableEditor::PushCellBeforeChange(int col, int row)
{
    const AnsiString &now = Table.Cell(col, row);
    // The click that selected the cell already holds its text: that step becomes the edit's.
    const TUndoRecord *top = TopIsIdleCellStep() ? &UndoRecords_.back() : nullptr;
    // For the same cell the selection's record is kept: once the new text is written it differs
    // from the saved one, and the step is no longer idle. For another cell the idle step is
    // replaced by a fresh record.
    if (!top || top->Col != col || top->Row != row) {
        DropIdleCellSteps();
        PushGroup({TUndoRecord{TUndoRecord::TKind::Cell, col, row, {now}}});
    }
    TrimUndoStack();
}

// A selected cell's text goes on the stack, in place of an idle step of an earlier selection,
// so moving about the grid never trims a change off the stack.
void TUtableEditor::CellClicked()
{
    if (!Table.InGrid(Col, Row))
        return;
    // A selection replaces the one before it, so a walk across ten cells leaves a single step.
    DropIdleCellSteps();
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
    // Counts only texts that really differ, so that giving back equal ones does not mark the table
    // modified.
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
    case TUndoRecord::TKind::Grid: {
        const TGridSnapshot &g = *r.Grid;
        // If the grid already equals the snapshot, only the marked cell is put back and nothing
        // counts as changed.
        if (!Snapshot().SameTable(g)) {
            // Counts first: the fixed counts depend on them, and the sizes and texts below need
            // their lines to exist.
            Table.SetColCount(g.ColCount);
            Table.SetRowCount(g.RowCount);
            Table.SetFixedCols(g.FixedCols);
            Table.SetFixedRows(g.FixedRows);
            for (int c = 0; c < g.ColCount; ++c)
                Table.SetColWidth(c, g.ColWidths[static_cast<size_t>(c)]);
            for (int row = 0; row < g.RowCount; ++row)
                Table.SetRowHeight(row, g.RowHeights[static_cast<size_t>(row)]);
            size_t k = 0;
            for (int c = 0; c < g.ColCount; ++c)
                for (int row = 0; row < g.RowCount; ++row)
                    Table.SetCell(c, row, g.Cells[k++]);
            changed = true;
        }
        Col = g.Col;
        Row = g.Row;
        break;
    }
    }
    return changed;
}

bool TUtableEditor::Undo()
{
    // Without this, the first undo after selecting a cell would be spent on a step that gives
    // nothing back.
    DropIdleCellSteps();
    if (UndoGroups_.empty()) {
        UndoEnabled_ = false;
        return false;
    }
    const int n = UndoGroups_.back();
    UndoGroups_.pop_back();
    bool changed = false;
    // Records are taken from the newest back to the oldest; the count from UndoGroups_ stops the
    // loop at the step's edge.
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
    // Doubled weights leave odd numbers free: "е" (0xE5) weighs 458, "ж" (0xE6) 460, and "ё"
    // (0xB8) gets 459 between them.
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
    // When one key begins with the other, the shorter one comes first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

// Order of the lines first..count-1 by their key text + TAB + index.
std::vector<int> SortedOrder(int first, int count, const std::function<AnsiString(int)> &text, TSortOrder order)
{
    std::vector<std::pair<AnsiString, int>> keys;
    for (int i = first; i < count; ++i) {
        AnsiString key = text(i);
        // The tab sorts before printable characters, so "ab" still precedes "abc" with the index
        // added. The index makes the keys distinct, so reversing them gives the exact descending
        // order.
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

// Rows and columns are handled alike as lines: a line is a row (cols false) or a column (cols
// true); i runs across it.
int TUtableEditor::LineCount(bool cols) const { return cols ? Table.ColCount() : Table.RowCount(); }
int TUtableEditor::FixedLines(bool cols) const { return cols ? Table.FixedCols() : Table.FixedRows(); }

const AnsiString &TUtableEditor::LineCell(bool cols, int line, int i) const
{
    return cols ? Table.Cell(line, i) : Table.Cell(i, line);
}

void TUtableEditor::SetLineCell(bool cols, int line, int i, const AnsiString &text)
{
    if (cols)
        Table.SetCell(line, i, text);
    else
        Table.SetCell(i, line, text);
}

TUndoRecord TUtableEditor::LineRecord(bool cols, int line) const { return cols ? ColRecord(line) : RowRecord(line); }

void TUtableEditor::SortLines(bool cols, TSortOrder order)
{
    BeginStep();
    std::vector<TUndoRecord> records;
    // Every line is saved, the fixed ones too. The copies serve twice: as the source of the
    // reordering, where writing from the table itself would overwrite lines still needed, and
    // afterwards as the undo step.
    for (int line = 0; line < LineCount(cols); ++line)
        records.push_back(LineRecord(cols, line));
    const int fixed = FixedLines(cols);
    // The key cell lies in the current row when columns are sorted, and in the current column when
    // rows are.
    const int key = cols ? Row : Col;
    const std::vector<int> sorted =
        SortedOrder(fixed, LineCount(cols), [&](int line) { return LineCell(cols, line, key); }, order);
    for (size_t k = 0; k < sorted.size(); ++k) {
        // With one fixed row and an order of 3, 1, 2, row 1 gets the texts of row 3, row 2 those
        // of row 1 and row 3 those of row 2. Widths and heights stay in place.
        const auto &saved = records[static_cast<size_t>(sorted[k])].Texts;
        for (size_t i = 0; i < saved.size(); ++i)
            SetLineCell(cols, fixed + static_cast<int>(k), static_cast<int>(i), saved[i]);
    }
    PushGroup(std::move(records));
    MarkModified();
    Changed();
}

void TUtableEditor::SortRows(TSortOrder order) { SortLines(false, order); }
void TUtableEditor::SortCols(TSortOrder order) { SortLines(true, order); }

bool TUtableEditor::SwapLines(bool cols, TSwapDirection dir, bool withFixedZone)
{
    const int current = cols ? Col : Row;
    // The cells skipped are those of the other direction's fixed zone: a column swap without it
    // starts below the fixed rows.
    const int s = withFixedZone ? 0 : FixedLines(!cols);
    const int t = dir == TSwapDirection::Before ? current - 1 : current + 1;
    if (t < 0 || t > LineCount(cols) - 1 || (FixedLines(cols) > 0 && t <= FixedLines(cols) - 1)) {
        ShowMessage(cols ? Ansi("Столбец не подлежит перестановке") : Ansi("Строка не подлежит перестановке"));
        return false;
    }
    BeginStep();
    // Both lines are saved whole even if the fixed cells stay put; Restore skips texts that have
    // not changed.
    PushGroup({LineRecord(cols, current), LineRecord(cols, t)});
    for (int i = s; i < LineCount(!cols); ++i) {
        // Has to be a copy: LineCell returns a reference into the table, and the next line
        // overwrites that cell.
        const AnsiString a = LineCell(cols, current, i);
        SetLineCell(cols, current, i, LineCell(cols, t, i));
        SetLineCell(cols, t, i, a);
    }
    MarkModified();
    Changed();
    return true;
}

bool TUtableEditor::SwapCol(TSwapDirection dir, bool withFixedZone) { return SwapLines(true, dir, withFixedZone); }
bool TUtableEditor::SwapRow(TSwapDirection dir, bool withFixedZone) { return SwapLines(false, dir, withFixedZone); }

void TUtableEditor::MoveLine(bool cols, int from, int to)
{
    const int n = LineCount(cols);
    if (from == to || from < 0 || to < 0 || from >= n || to >= n)
        return;
    auto size = [&](int line) { return cols ? Table.ColWidth(line) : Table.RowHeight(line); };
    auto setSize = [&](int line, int v) { cols ? Table.SetColWidth(line, v) : Table.SetRowHeight(line, v); };
    PushGridStep();
    // The moved line's texts and size are put aside, as the first pass of the loop overwrites
    // them.
    const TUndoRecord saved = LineRecord(cols, from);
    const int kept = size(from);
    const int step = from < to ? 1 : -1;
    for (int line = from; line != to; line += step) {
        CopyLine(cols, line + step, line);
        setSize(line, size(line + step));
    }
    for (size_t i = 0; i < saved.Texts.size(); ++i)
        SetLineCell(cols, to, static_cast<int>(i), saved.Texts[i]);
    setSize(to, kept);
    MarkModified();
    Changed();
}

void TUtableEditor::MoveRow(int from, int to) { MoveLine(false, from, to); }
void TUtableEditor::MoveCol(int from, int to) { MoveLine(true, from, to); }
