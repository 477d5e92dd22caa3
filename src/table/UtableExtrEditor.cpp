/*
 * Changes the table's settings, single cells and tab-stop markers for the window, and draws the
 * ruler. Commands that alter something end in Changed, which pulls the current cell back into the
 * grid before OnChanged lets the window refresh. Count changes run through ChangeCounts and cell
 * texts through PushCellBeforeChange, so both can be undone. Markers are held as sorted character
 * positions and turned into pixels only when they are drawn or become column widths.
 */
#include "table/UtableExtrEditor.h"

#include "platform/Numbers.h"
#include "util/UfuncExtr.h"

#include <algorithm>

TUtableEditor::TUtableEditor()
{
    // The callback holds this editor's address, so the object has to stay in place while its Table
    // can still load.
    Table.OnLoaded = [this] { SetLeftRight(Table.OffsLeft, Table.OffsRight, false); };
    NewTable();
}

void TUtableEditor::Changed()
{
    // A command may have cut off the line that held the current cell, so the clamp comes before
    // the listener reads Col and Row.
    ClampCurrentCell();
    if (OnChanged)
        OnChanged();
}

void TUtableEditor::MarkModified() { Table.Modified = true; }

void TUtableEditor::ClampCurrentCell()
{
    // Both counts must be at least 1: with a count of 0 the upper bound would be -1, below the
    // lower one, which std::clamp does not allow.
    Col = std::clamp(Col, 0, Table.ColCount() - 1);
    Row = std::clamp(Row, 0, Table.RowCount() - 1);
}

// ---- settings ----

void TUtableEditor::SetColCount(int n)
{
    ChangeCounts([&] {
        Table.SetColCount(n);
        // Spreading inside the callback makes the new widths part of the same undo step as the
        // count.
        SpreadColumns();
    });
}

void TUtableEditor::SetRowCount(int n)
{
    ChangeCounts([&] { Table.SetRowCount(n); });
}

void TUtableEditor::SetFixedCols(int n)
{
    ChangeCounts([&] { Table.SetFixedCols(n); });
}

void TUtableEditor::SetFixedRows(int n)
{
    ChangeCounts([&] { Table.SetFixedRows(n); });
}

void TUtableEditor::SpreadColumns()
{
    // Integer division drops the remainder: the default 632 pixels over 5 columns give 126 each,
    // and 2 pixels stay unused.
    const int w = GridWidthPx / Table.ColCount();
    for (int c = 0; c < Table.ColCount(); ++c)
        Table.SetColWidth(c, w);
}

AnsiString TUtableEditor::MarginHint(int left, int right)
{
    // Two zero margins are tested first because they mean centring; otherwise they would end as
    // the equal margins of the last line.
    if (left == 0 && right == 0)
        return Ansi(" ==> таблица центрируется <== ");
    if (left < right)
        return Ansi(" <== таблица сдвигается к левому краю");
    if (left > right)
        return Ansi("таблица сдвигается к правому краю ==> ");
    return Ansi(" <== таблица с равными ограничительными полями ==> ");
}

void TUtableEditor::RefreshMarginHint() { StatusMargins = MarginHint(Table.OffsLeft, Table.OffsRight); }

void TUtableEditor::SetLeftRight(int left, int right, bool userChange)
{
    Table.OffsLeft = TableModel::ClampOffset(left);
    Table.OffsRight = TableModel::ClampOffset(right);
    // The hint is built from the clamped margins, so it agrees with what the table holds and not
    // with what was typed.
    RefreshMarginHint();
    if (!userChange)
        Table.Modified = false;
    else if (!CurrentTblName.empty())
        MarkModified();
    Changed();
}

void TUtableEditor::SetTopDown(int top, int down)
{
    Table.OffsTop = TableModel::ClampOffset(top);
    Table.OffsDown = TableModel::ClampOffset(down);
    if (!CurrentTblName.empty())
        MarkModified();
    Changed();
}

void TUtableEditor::SetTitleStyle(TTitleStyleBox box, bool checked)
{
    bool *boxes[3] = {&Table.TitlBold, &Table.TitlItalic, &Table.TitlUnderline};
    if (box == TTitleStyleBox::Other)
        return;
    // The enum order has to match the order of boxes. Other would give index 3, past the end of
    // the array, so it has returned already.
    const int k = static_cast<int>(box);
    *boxes[k] = checked;
    // Only checking a box clears the other two; unchecking leaves them alone, so all three may be
    // off.
    if (checked)
        for (int i = 0; i < 3; ++i)
            if (i != k)
                *boxes[i] = false;
    MarkModified();
    Changed();
}

void TUtableEditor::SetTitleAlign(bool left, bool checked)
{
    (left ? Table.TitlAlnLeft : Table.TitlAlnRight) = checked;
    // At most one side stays checked after checking either, while unchecking can leave both off.
    if (checked)
        (left ? Table.TitlAlnRight : Table.TitlAlnLeft) = false;
    MarkModified();
    Changed();
}

void TUtableEditor::SetFlag(int index, bool checked)
{
    bool *flag = Table.Flag(index);
    if (!flag || *flag == checked)
        return;
    // The address tells which option it is; the exclusive ones go through their own setters, which
    // also clear the rivals, mark the table and report the change.
    if (flag == &Table.TitlBold || flag == &Table.TitlItalic || flag == &Table.TitlUnderline) {
        SetTitleStyle(flag == &Table.TitlBold     ? TTitleStyleBox::Bold
                      : flag == &Table.TitlItalic ? TTitleStyleBox::Italic
                                                  : TTitleStyleBox::Underline,
                      checked);
        return;
    }
    if (flag == &Table.TitlAlnLeft || flag == &Table.TitlAlnRight) {
        SetTitleAlign(flag == &Table.TitlAlnLeft, checked);
        return;
    }
    *flag = checked;
    MarkModified();
    Changed();
}

void TUtableEditor::SetTitleText(const AnsiString &text)
{
    if (text == Table.TitleText)
        return;
    Table.TitleText = text;
    MarkModified();
    Changed();
}

// ---- cells and template ----

void TUtableEditor::SetCurrentCell(int col, int row)
{
    Col = col;
    Row = row;
    ClampCurrentCell();
}

void TUtableEditor::EditCell(int col, int row, const AnsiString &text)
{
    if (!Table.InGrid(col, row) || Table.Cell(col, row) == text)
        return;
    // The old text has to be saved before SetCell overwrites it, as the push reads it from the
    // table.
    PushCellBeforeChange(col, row);
    Table.SetCell(col, row, text);
    MarkModified();
    Changed();
}

bool TUtableEditor::ApplyTemplate()
{
    AnsiString t = TemplateText;
    if (t.empty() || t == "\r\n")
        return false;
    // Works on the copy, so TemplateText keeps its line break for the next double-click.
    EndsWithCrLf(t, true);
    if (Table.Cell(Col, Row) != t)
        PushCellBeforeChange(Col, Row);
    Table.SetCell(Col, Row, t);
    MarkModified();
    Changed();
    return true;
}

// ---- ruler and markers ----

std::vector<int> TUtableEditor::TabStopPixels() const
{
    std::vector<int> px;
    for (int p : TabStops_)
        px.push_back(p * CharWidthPx);
    return px;
}

void TUtableEditor::ToggleTabStop(int x)
{
    const int p = x / CharWidthPx;
    // Inserting at the lower bound keeps the list sorted and free of duplicates, which the binary
    // search in PaintRuler and the differences in ColWidthsFromMarkers rely on. A click at x = 43
    // toggles position 5.
    auto it = std::lower_bound(TabStops_.begin(), TabStops_.end(), p);
    if (it != TabStops_.end() && *it == p)
        TabStops_.erase(it);
    else
        TabStops_.insert(it, p);
    Changed();
}

void TUtableEditor::ColWidthsFromMarkers()
{
    if (TabStops_.empty())
        return;
    const std::vector<int> px = TabStopPixels();
    int prev = 0;
    // Each marker is the right edge of a column: markers 10 and 25 are pixels 80 and 200, giving
    // widths 80 and 120. Columns beyond the last marker keep their width, and surplus markers are
    // ignored.
    const int n = std::min<int>(Table.ColCount(), static_cast<int>(px.size()));
    for (int c = 0; c < n; ++c) {
        Table.SetColWidth(c, px[static_cast<size_t>(c)] - prev);
        prev = px[static_cast<size_t>(c)];
    }
    MarkModified();
    Changed();
}

void TUtableEditor::MarkersFromColWidths()
{
    TabStops_.clear();
    int e = 0;
    for (int c = 0; c < Table.ColCount(); ++c) {
        // The sum stays in pixels so that rounding does not add up: two columns of 126 end at 252
        // / 8 = 31, not at 15 + 15.
        e += Table.ColWidth(c);
        const int p = e / CharWidthPx;
        // Narrow columns can share a character position; the list stays without duplicates.
        if (TabStops_.empty() || TabStops_.back() < p)
            TabStops_.push_back(p);
    }
    Changed();
}

void TUtableEditor::ClearMarkers()
{
    TabStops_.clear();
    Changed();
}

void TUtableEditor::PaintRuler(TCanvas &canvas, int width, int height) const
{
    constexpr TColor silver = 0xC0C0C0;
    canvas.Brush = TBrush{clInfoBk, TBrushStyle::bsSolid};
    canvas.FillRect({0, 0, width, height});
    canvas.Pen = TPen{silver, 2, TPenStyle::psSolid};
    canvas.MoveTo(0, 6);
    canvas.LineTo(width, 6);
    canvas.SetBkMode(TBkMode::Transparent);
    canvas.Font.Name = "Arial";
    canvas.Font.SetSize(7);
    canvas.Font.Color = silver;
    for (int i = 0, x = 0; x <= width - 1; ++i, x = i * CharWidthPx) {
        // The pen is set anew on each pass because the line limit and the markers below leave a
        // red one behind.
        canvas.Pen = TPen{silver, 1, TPenStyle::psSolid};
        if (i % 5 == 0) {
            canvas.MoveTo(x, 7);
            canvas.LineTo(x, 11);
            // Shifts the label left to sit about its tick: half a character for one digit, a whole
            // one from 10 on.
            canvas.TextOut(i >= 10 ? x - CharWidthPx : x - CharWidthPx / 2, 14, IntToStr(i));
        } else {
            canvas.MoveTo(x, 7);
            canvas.LineTo(x, 9);
        }
        if (i == RulerLineLength) {
            canvas.Pen = TPen{clRed, 1, TPenStyle::psDot};
            canvas.MoveTo(x, 7);
            canvas.LineTo(x, height);
        }
        // Drawn after the tick, so that the marker's stem covers it.
        if (std::binary_search(TabStops_.begin(), TabStops_.end(), i)) {
            canvas.Pen = TPen{clRed, 2, TPenStyle::psSolid};
            canvas.MoveTo(x - 4, 4);
            canvas.LineTo(x + 3, 4);
            canvas.MoveTo(x, 4);
            canvas.LineTo(x, 11);
        }
    }
}
