/*
 * Exercises TUtableEditor without its window: a test builds a grid, picks a current cell, runs
 * commands and checks texts, sizes, the modified flag, messages and undo steps. Many commands act
 * on the current cell, so SetCurrentCell comes before them. Calls on the editor go through its
 * undo and modified bookkeeping, while calls on e.Table change the grid directly and serve as
 * setup. The broad undo tests compare the table's file text before a command and after its undo.
 * Tests that expect refusals hold a TScriptedDialogsGuard, which collects the messages.
 */
#include "table/UtableExtrEditor.h"

#include "platform/Dialogs.h"
#include "platform/RecordingCanvas.h"
#include "util/UfuncExtrTable.h"

#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

namespace {

// Cells of one column, rows from..count-1.
std::vector<AnsiString> Column(const TUtableEditor &e, int col, int from = 0)
{
    std::vector<AnsiString> out;
    for (int r = from; r < e.Table.RowCount(); ++r)
        out.push_back(e.Table.Cell(col, r));
    return out;
}

// A 3 x 4 table (1 fixed row), cells "c<col>r<row>".
void Fill(TUtableEditor &e, int cols = 3, int rows = 4)
{
    // The counts go through the editor, where lowering one is an undo step of its own. That is why
    // the steps are cleared at the end; the cell texts are written directly into the table.
    e.SetColCount(cols);
    e.SetRowCount(rows);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            e.Table.SetCell(c, r, "c" + std::to_string(c) + "r" + std::to_string(r));
    e.ClearUndo();  // as if opened: no steps
}

TEST(TableEditorSettings, CountsFixedZoneAndSpreading)
{
    TUtableEditor e;
    EXPECT_EQ(e.Table.ColCount(), 5);
    EXPECT_EQ(e.Table.RowCount(), 5);
    EXPECT_EQ(e.Table.FixedRows(), 1);
    EXPECT_EQ(e.Table.ColWidth(4), DefaultColWidthPx);
    EXPECT_FALSE(e.Modified());

    // With five rows, a request for 7 fixed rows is cut to 4, so one row stays outside the fixed
    // zone.
    e.SetFixedRows(7);  // kept below the row count
    EXPECT_EQ(e.Table.FixedRows(), 4);
    EXPECT_TRUE(e.Modified());

    // This is the width shared out when the column count changes: 600 over 6 columns gives 100
    // each. Column 0 loses its own width of 33 in the process.
    e.GridWidthPx = 600;
    e.Table.SetColWidth(0, 33);
    e.SetRowCount(8);  // a row change keeps the widths
    EXPECT_EQ(e.Table.ColWidth(0), 33);
    e.SetColCount(6);  // a column change spreads them
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(e.Table.ColWidth(c), 100);
}

TEST(TableEditorSettings, MarginHintsAndModifiedRule)
{
    // The hint follows the comparison of the two margins: 1 against 4 leans left, 4 against 1
    // leans right. Equal margins split into two cases, both zero for a centred table and nonzero,
    // such as 3 and 3, for equal limits.
    struct Case { int left, right; const char *hint; } cases[] = {
        {0, 0, " ==> таблица центрируется <== "},
        {1, 4, " <== таблица сдвигается к левому краю"},
        {4, 1, "таблица сдвигается к правому краю ==> "},
        {3, 3, " <== таблица с равными ограничительными полями ==> "},
    };
    for (const Case &c : cases) {
        TUtableEditor e;
        e.SetLeftRight(c.left, c.right);
        EXPECT_EQ(e.StatusMargins, Ansi(c.hint)) << c.left << "," << c.right;
        EXPECT_FALSE(e.Modified()) << "no file name: margins do not mark the table";
    }
    TUtableEditor e;
    // With a file name set, the same kind of margin change does count as a change of the table.
    e.CurrentTblName = "/tmp/x.tbl";
    e.SetLeftRight(2, 2);
    EXPECT_TRUE(e.Modified());
    // Passing false clears the flag even though the call before had raised it, so a freshly loaded
    // table starts unmodified.
    e.SetLeftRight(2, 2, false);  // the call at the end of a load
    EXPECT_FALSE(e.Modified());
    // A margin of 99 is limited to 50.
    e.SetLeftRight(99, 0, true);
    EXPECT_EQ(e.Table.OffsLeft, 50);
}

TEST(TableEditorSettings, TitleStylesExcludeEachOther)
{
    TUtableEditor e;
    // Switching one style on switches the others off, so at most one is set. Switching the active
    // one off leaves the title with none.
    e.SetTitleStyle(TTitleStyleBox::Bold, true);
    e.SetTitleStyle(TTitleStyleBox::Italic, true);
    EXPECT_FALSE(e.Table.TitlBold);
    EXPECT_TRUE(e.Table.TitlItalic);
    e.SetTitleStyle(TTitleStyleBox::Underline, true);
    EXPECT_FALSE(e.Table.TitlItalic);
    EXPECT_TRUE(e.Table.TitlUnderline);
    e.SetTitleStyle(TTitleStyleBox::Underline, false);
    EXPECT_FALSE(e.Table.TitlBold || e.Table.TitlItalic || e.Table.TitlUnderline);
    EXPECT_TRUE(e.Modified()) << "the style is saved in the file: a change is a change of the table";

    // The first argument picks the side, true for left and false for right; the second switches it
    // on. The two sides exclude each other as the styles do.
    e.SetTitleAlign(true, true);
    e.SetTitleAlign(false, true);
    EXPECT_FALSE(e.Table.TitlAlnLeft);
    EXPECT_TRUE(e.Table.TitlAlnRight);

    // The numbered flags are a second way to the same styles and must keep the same exclusion: 5
    // then 6 leaves only italic.
    TUtableEditor f;
    f.SetFlag(5, true);   // TitlBold
    f.SetFlag(6, true);   // TitlItalic
    EXPECT_FALSE(f.Table.TitlBold);
    EXPECT_TRUE(f.Table.TitlItalic);
    // Cleared first, so that the flag found raised below can only come from the SetFlag call that
    // follows.
    f.SetModified(false);
    f.SetFlag(4, true);   // ArndLine
    EXPECT_TRUE(f.Table.ArndLine);
    EXPECT_TRUE(f.Modified());
}

TEST(TableEditorCommands, DraggedRowsAndColumnsCarryTheirSizes)
{
    TUtableEditor e;
    Fill(e, 3, 4);
    e.Table.SetRowHeight(0, 30);
    e.Table.SetColWidth(2, 99);
    e.SetModified(false);
    // Row 0 ends up at index 2 and rows 1 and 2 each move up by one. The height of 30 travels with
    // the row, and the row now at the top brings its own 24.
    e.MoveRow(0, 2);
    EXPECT_EQ(Column(e, 0), (std::vector<AnsiString>{"c0r1", "c0r2", "c0r0", "c0r3"}));
    EXPECT_EQ(e.Table.RowHeight(2), 30);
    EXPECT_EQ(e.Table.RowHeight(0), 24);
    EXPECT_TRUE(e.Modified());
    // Column 2 goes to the front and the other two shift right, so the former column 0 is found at
    // index 1.
    e.MoveCol(2, 0);
    EXPECT_EQ(e.Table.Cell(0, 3), "c2r3");
    EXPECT_EQ(e.Table.Cell(1, 3), "c0r3");
    EXPECT_EQ(e.Table.ColWidth(0), 99);
}

TEST(TableEditorSettings, TemplateIntoCell)
{
    // One trailing line break is dropped from the template before it is written, so "x\r\n\r\n"
    // keeps its first break and becomes "x\r\n". If nothing is left, as with "" or a lone break,
    // the cell keeps its old text, the call returns false and the table stays unmodified.
    struct Case { const char *tmpl; bool written; const char *cell; } cases[] = {
        {"", false, "old"},
        {"\r\n", false, "old"},
        {"a\r\nb\r\n", true, "a\r\nb"},
        {"x", true, "x"},
        {"x\r\n\r\n", true, "x\r\n"},
    };
    for (const Case &c : cases) {
        TUtableEditor e;
        e.SetCurrentCell(1, 2);
        e.Table.SetCell(1, 2, "old");
        e.TemplateText = c.tmpl;
        EXPECT_EQ(e.ApplyTemplate(), c.written) << c.tmpl;
        EXPECT_EQ(e.Table.Cell(1, 2), c.cell);
        EXPECT_EQ(e.Modified(), c.written);
    }
}

TEST(TableEditorSettings, TypingMarksModified)
{
    TUtableEditor e;
    // EditCell takes the cell as arguments, so no current cell has to be set and no click has to
    // come first.
    e.EditCell(2, 3, "typed");
    EXPECT_EQ(e.Table.Cell(2, 3), "typed");
    EXPECT_TRUE(e.Modified());
}

TEST(TableEditorCommands, InsertDeleteAndFixedZone)
{
    TUtableEditor e;
    Fill(e, 2, 5);
    e.SetCurrentCell(0, 2);
    // The empty row takes index 2, the current one, and the old row 2 moves down. The current cell
    // stays at index 2, which is why the DeleteRow below removes exactly the row inserted here.
    e.InsertRow();
    EXPECT_EQ(e.Table.RowCount(), 6);
    EXPECT_EQ(Column(e, 0), (std::vector<AnsiString>{"c0r0", "c0r1", "", "c0r2", "c0r3", "c0r4"}));

    e.DeleteRow();  // deletes the empty row 2 again
    EXPECT_EQ(Column(e, 0), (std::vector<AnsiString>{"c0r0", "c0r1", "c0r2", "c0r3", "c0r4"}));

    e.SetCurrentCell(1, 1);
    e.InsertCol();
    EXPECT_EQ(e.Table.ColCount(), 3);
    EXPECT_EQ(e.Table.Cell(1, 0), "");
    EXPECT_EQ(e.Table.Cell(2, 0), "c1r0");
    // As with rows, the current column is still the inserted empty one, so deleting it brings the
    // old column 1 back.
    e.DeleteCol();
    EXPECT_EQ(e.Table.Cell(1, 0), "c1r0");

    // The new row goes in at the very top, wherever the current cell is, and the fixed zone grows
    // from 1 to 2. The two deletions below take the zone down to 0, removing the empty row and
    // then the old header.
    e.InsertFixedRow();
    EXPECT_EQ(e.Table.FixedRows(), 2);
    EXPECT_EQ(Column(e, 0, 0)[0], "");
    EXPECT_EQ(Column(e, 0, 0)[1], "c0r0");
    e.DeleteFixedRow();
    e.DeleteFixedRow();
    EXPECT_EQ(e.Table.FixedRows(), 0);
    const auto before = Column(e, 0);
    e.DeleteFixedRow();  // no fixed row: nothing happens
    EXPECT_EQ(Column(e, 0), before);

}

TEST(TableEditorCommands, AFullGridRefusesInsertionsWithAMessage)
{
    // The cols member tells which dimension to fill to its limit of 100, and with it where the
    // last cell lies.
    struct Case { void (TUtableEditor::*cmd)(); bool cols; const char *message; } cases[] = {
        {&TUtableEditor::InsertRow, false, "В Таблице не может быть больше строк, чем 100"},
        {&TUtableEditor::InsertFixedRow, false, "В Таблице не может быть больше строк, чем 100"},
        {&TUtableEditor::InsertCol, true, "В Таблице не может быть больше столбцов, чем 100"},
        {&TUtableEditor::InsertFixedCol, true, "В Таблице не может быть больше столбцов, чем 100"},
    };
    for (const Case &c : cases) {
        // A new guard for each case starts with no messages, so the check for exactly one message
        // holds case by case.
        TScriptedDialogsGuard dialogs;
        TUtableEditor full;
        c.cols ? full.SetColCount(100) : full.SetRowCount(100);
        // A new editor already has one fixed row. With one fixed column added, a refused command
        // that still widened the fixed zone would show up as a count of 2.
        full.SetFixedCols(1);
        full.Table.SetCell(0, 0, "first");
        // The texts mark both ends of the full dimension. An insertion that went ahead would push
        // the first cell away from index 0 or the last one out of the grid.
        full.Table.SetCell(c.cols ? 99 : 0, c.cols ? 0 : 99, "last");
        full.SetCurrentCell(3, 3);
        (full.*c.cmd)();
        EXPECT_EQ(full.Table.Cell(c.cols ? 99 : 0, c.cols ? 0 : 99), "last") << c.message;
        EXPECT_EQ(full.Table.Cell(0, 0), "first");
        EXPECT_EQ(full.Table.FixedRows(), 1) << "the fixed zone stays as it was";
        EXPECT_EQ(full.Table.FixedCols(), 1);
        ASSERT_EQ(dialogs->Messages.size(), 1u) << c.message;
        EXPECT_EQ(dialogs->Messages[0].Text, Ansi(c.message));
    }
}

TEST(TableEditorCommands, ClearCommands)
{
    // The commands with Info in their name spare the fixed rows and columns, the plain ones do
    // not. With the current cell at (1,2), ClearCol empties (1,0) in the fixed row too, while
    // ClearInfoCol keeps it. ClearTable is the one case that ends with the table unmodified.
    struct Case { void (TUtableEditor::*cmd)(); std::vector<bool> cleared; bool modified; } cases[] = {
        // cells (0,0) fixed corner, (1,0) fixed row, (0,2) marked row, (1,2) marked cell, (1,3)
        {&TUtableEditor::ClearTable, {true, true, true, true, true}, false},
        {&TUtableEditor::ClearInfoZone, {false, false, false, true, true}, true},
        {&TUtableEditor::ClearRow, {false, false, true, true, false}, true},
        {&TUtableEditor::ClearInfoRow, {false, false, false, true, false}, true},
        {&TUtableEditor::ClearCol, {false, true, false, true, true}, true},
        {&TUtableEditor::ClearInfoCol, {false, false, false, true, true}, true},
    };
    const std::pair<int, int> probes[] = {{0, 0}, {1, 0}, {0, 2}, {1, 2}, {1, 3}};
    int k = 0;
    for (const Case &c : cases) {
        TUtableEditor e;
        // Fill leaves no cell empty, so an empty probe can only be the work of the command.
        Fill(e, 3, 4);
        e.SetFixedCols(1);
        e.SetCurrentCell(1, 2);
        (e.*c.cmd)();
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ(e.Table.Cell(probes[i].first, probes[i].second).empty(), c.cleared[i]) << "case " << k << " probe " << i;
        EXPECT_EQ(e.Modified(), c.modified) << "case " << k;
        ++k;
    }
}

TEST(TableEditorSort, CaseInsensitiveTextOrderWithRowTieBreak)
{
    // Keys are compared as text without regard to case, so "10" comes before "2". Equal keys keep
    // their row order when ascending: "A" in row 2 stays ahead of "a" in row 3. Descending
    // reverses the whole order, ties included, and gives b, a, A. The Cyrillic case puts Ё between
    // е and ж, where its byte value alone would not place it.
    struct Case { std::vector<AnsiString> texts; TSortOrder order; std::vector<AnsiString> expect; } cases[] = {
        {{"b", "A", "a"}, TSortOrder::Ascending, {"A", "a", "b"}},
        {{"2", "10", "9"}, TSortOrder::Ascending, {"10", "2", "9"}},
        {{"09", "10", "02"}, TSortOrder::Ascending, {"02", "09", "10"}},
        {{"b", "A", "a"}, TSortOrder::Descending, {"b", "a", "A"}},
        {{Ansi("ж"), Ansi("Ё"), Ansi("е")}, TSortOrder::Ascending, {Ansi("е"), Ansi("Ё"), Ansi("ж")}},
    };
    for (const Case &c : cases) {
        TUtableEditor e;
        // Four rows are one fixed header and three rows to sort.
        e.SetRowCount(4);
        e.Table.SetCell(1, 0, "head");
        for (size_t i = 0; i < 3; ++i) {
            e.Table.SetCell(1, static_cast<int>(i) + 1, c.texts[i]);
            e.Table.SetCell(0, static_cast<int>(i) + 1, "row" + std::to_string(i + 1));
        }
        e.SetCurrentCell(1, 1);
        e.SortRows(c.order);
        EXPECT_EQ(Column(e, 1, 1), c.expect);
        EXPECT_EQ(e.Table.Cell(1, 0), "head") << "fixed rows do not move";
        EXPECT_TRUE(e.Modified());
    }
    // Whole rows move: the neighbour cell follows its key.
    TUtableEditor e;
    e.SetRowCount(4);
    // The keys b, A, a sort to A, a, b, which come from rows 2, 3 and 1. The row names in column 0
    // must show that same order.
    const char *keys[] = {"b", "A", "a"};
    for (int r = 1; r <= 3; ++r) {
        e.Table.SetCell(1, r, keys[r - 1]);
        e.Table.SetCell(0, r, "row" + std::to_string(r));
    }
    e.SetCurrentCell(1, 1);
    e.SortRows(TSortOrder::Ascending);
    EXPECT_EQ(Column(e, 0, 1), (std::vector<AnsiString>{"row2", "row3", "row1"}));
}

TEST(TableEditorSort, ColumnsByRowAndLineBreaksSurviveSortAndUndo)
{
    TUtableEditor e;
    e.SetColCount(4);
    e.SetFixedCols(1);
    // Drops the step left by lowering the column count, so the sort is the only step and the undo
    // stack is empty once it is undone.
    e.ClearUndo();
    // The first text holds a real line break next to the literal characters #13#10. A sort or undo
    // that passed cells through some text encoding and mixed up the two would change it.
    const std::vector<AnsiString> texts = {"z\r\n|x#13#10", "a\tb", "m"};
    for (int c = 1; c <= 3; ++c) {
        e.Table.SetCell(c, 2, texts[static_cast<size_t>(c - 1)]);
        e.Table.SetCell(c, 0, "h" + std::to_string(c));
    }
    e.SetCurrentCell(1, 2);
    // The current row 2 supplies the keys and the fixed column 0 stays put. "a\tb" moves from
    // column 2 to column 1 and brings its header h2 along.
    e.SortCols(TSortOrder::Ascending);
    EXPECT_EQ(e.Table.Cell(1, 2), "a\tb");
    EXPECT_EQ(e.Table.Cell(2, 2), "m");
    EXPECT_EQ(e.Table.Cell(3, 2), "z\r\n|x#13#10");
    EXPECT_EQ(e.Table.Cell(1, 0), "h2");
    EXPECT_EQ(e.UndoGroups().back(), 4);

    ASSERT_TRUE(e.Undo());
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(e.Table.Cell(c, 2), texts[static_cast<size_t>(c - 1)]);
    EXPECT_EQ(e.Table.Cell(1, 0), "h1");
    EXPECT_FALSE(e.UndoEnabled());
}

TEST(TableEditorUndo, SortDropsSelectionsButKeepsEditsAndUndoRestoresEveryRow)
{
    TUtableEditor e;
    Fill(e, 2, 4);
    e.Table.SetCell(0, 1, "c");
    e.Table.SetCell(0, 2, "a");
    e.Table.SetCell(0, 3, "b");
    // The clicks end on row 1 of column 0, so that column supplies the sort keys. Three clicks in
    // a row leave one step, not three.
    for (int r : {3, 2, 1}) {
        e.SetCurrentCell(0, r);
        e.CellClicked();
    }
    EXPECT_EQ(e.UndoGroups().size(), 1u) << "a selection takes the place of the one before";
    // The keys c, a, b of rows 1 to 3 become a, b, c, so column 1 shows the texts of rows 2, 3 and
    // 1.
    e.SortRows(TSortOrder::Ascending);
    ASSERT_EQ(e.UndoGroups().size(), 1u) << "selections before a sort are dropped";
    EXPECT_EQ(e.UndoGroups().back(), 4);
    EXPECT_EQ(Column(e, 1, 1), (std::vector<AnsiString>{"c1r2", "c1r3", "c1r1"}));
    e.Undo();
    EXPECT_EQ(Column(e, 0, 1), (std::vector<AnsiString>{"c", "a", "b"}));
    EXPECT_EQ(Column(e, 1, 1), (std::vector<AnsiString>{"c1r1", "c1r2", "c1r3"}));
    // With no step left, Undo returns false.
    EXPECT_FALSE(e.Undo());

    // An edit just before the sort is a step of its own.
    e.CellClicked();
    // The edit uses up the step of the click before it, and the sort adds a second. The first undo
    // therefore takes back only the sort and still shows d; the second restores c.
    e.EditCell(0, 1, "d");
    e.SortRows(TSortOrder::Ascending);
    EXPECT_EQ(e.UndoGroups().size(), 2u);
    e.Undo();
    EXPECT_EQ(Column(e, 0, 1), (std::vector<AnsiString>{"d", "a", "b"}));
    e.Undo();
    EXPECT_EQ(Column(e, 0, 1), (std::vector<AnsiString>{"c", "a", "b"}));
}

TEST(TableEditorUndo, ElevenClicksLeaveNineStepsAndRestoreOldText)
{
    TUtableEditor e;
    for (int i = 0; i < 11; ++i) {
        // Column i % 5 and row 1 + i % 4 give eleven different cells and never touch the fixed row
        // 0. Edit 10 lands in (0,3) and edit 2 in (2,3), so each edit finds an empty cell.
        e.SetCurrentCell(i % 5, 1 + i % 4);
        e.CellClicked();
        e.EditCell(e.Col, e.Row, "edit" + std::to_string(i));
    }
    // Eleven steps leave nine, so edits 0 and 1 can no longer be undone, while edits 2 to 10 can.
    EXPECT_EQ(e.UndoGroups().size(), 9u);
    EXPECT_EQ(e.UndoRecords().size(), 9u);
    e.Undo();
    EXPECT_EQ(e.Table.Cell(0, 3), "") << "the newest step restores the text before edit 10";
    int undone = 1;
    while (e.Undo())
        ++undone;
    EXPECT_EQ(undone, 9);
    EXPECT_FALSE(e.UndoEnabled());
    EXPECT_EQ(e.Table.Cell(2, 3), "") << "the oldest kept step goes back to the empty text";
    EXPECT_EQ(e.Table.Cell(1, 2), "edit1") << "the first two steps fell off the stack";
    EXPECT_EQ(e.Table.Cell(0, 1), "edit0");

    // Sorts and swaps trim before their push: never more than ten steps.
    TUtableEditor s;
    Fill(s, 3, 4);
    s.SetCurrentCell(1, 2);
    // The current cell stays in column 1 while the swaps alternate between the column after it and
    // the one before it. Fill sets no fixed column, so column 0 is open to the swap and all twelve
    // succeed.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(s.SwapCol(i % 2 ? TSwapDirection::Before : TSwapDirection::After, true));
    EXPECT_EQ(s.UndoGroups().size(), static_cast<size_t>(MaxUndoGroups));
    // The click adds a selection on top of a full stack. It must neither cost a swap nor count as
    // an undone step.
    s.CellClicked();
    int swapsUndone = 0;
    while (s.Undo())
        ++swapsUndone;
    EXPECT_EQ(swapsUndone, MaxUndoGroups) << "a selection pushes no step off the stack";

    // Undo is a change against the saved file; a new table forgets the old table's steps.
    TUtableEditor h;
    h.SetCurrentCell(1, 1);
    h.CellClicked();
    h.EditCell(1, 1, "typed");
    // Stands for a save. The undo then makes the table differ from the saved one, so it has to
    // raise the flag again.
    h.SetModified(false);
    h.Undo();
    EXPECT_EQ(h.Table.Cell(1, 1), "");
    EXPECT_TRUE(h.Modified());
    h.CellClicked();
    h.NewTable();
    EXPECT_TRUE(h.UndoGroups().empty());
    EXPECT_FALSE(h.Undo());

    // A lower row count is a step that gives back the rows it cut.
    TUtableEditor g;
    g.SetCurrentCell(2, 4);
    // Written directly into the table, so no edit step exists for this text. Only the step of the
    // row count can bring it back.
    g.Table.SetCell(2, 4, "gone");
    g.CellClicked();
    // The count goes from 5 to 3 to 2, and a single undo returns to 5 with the text of the cut row
    // 4.
    g.SetRowCount(3);
    g.SetRowCount(2);
    EXPECT_TRUE(g.Undo());
    EXPECT_EQ(g.Table.RowCount(), 5);
    EXPECT_EQ(g.Table.Cell(2, 4), "gone");
    EXPECT_FALSE(g.Undo()) << "the count changes were one step";

    // A record whose row left the grid is dropped, never written outside it.
    g.CellClicked();
    g.Table.SetCell(2, 4, "new");
    // Cutting the rows through Table records no step, so the selection of (2,4) now points outside
    // the grid. Undo uses up that step and returns true without bringing the row back.
    g.Table.SetRowCount(2);
    EXPECT_TRUE(g.Undo());
    EXPECT_EQ(g.Table.RowCount(), 2);
    // Row 4 comes back empty, which shows that neither the cut text nor the dropped record was
    // kept for it.
    g.SetRowCount(5);
    EXPECT_EQ(g.Table.Cell(2, 4), "");
}

// A 4 x 6 table with a fixed row and column, sizes of its own and awkward texts; the marked
// cell (2, 3) was selected by a click, as the window does.
void FillForUndo(TUtableEditor &e)
{
    e.SetColCount(4);
    e.SetRowCount(6);
    // The steps left by the setup are not cleared. They lie below those of the commands under
    // test, which undo no further than their own.
    e.SetFixedCols(1);
    e.SetFixedRows(1);
    // Column 2 repeats "18" and column 1 has "a" beside "A", so sorts meet equal keys. Real
    // breaks, literal #13#10 text, a tab and empty cells check that undo restores contents
    // exactly.
    const char *texts[6][4] = {
        {"", "Наименование", "Кол-во", "Примечание"},
        {"1", "Пробелы", "18", "a\r\nb"},
        {"2", "Итого", "18", "|#13#10|"},
        {"3", "b", "7", "\t"},
        {"4", "A", "07", ""},
        {"5", "a", "", "last"},
    };
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
            e.Table.SetCell(c, r, Ansi(texts[r][c]));
    // Widths of 40, 51, 62 and 73 and heights of 20 to 25 all differ, so a size restored to the
    // wrong column or row changes the file text.
    for (int c = 0; c < 4; ++c)
        e.Table.SetColWidth(c, 40 + 11 * c);
    for (int r = 0; r < 6; ++r)
        e.Table.SetRowHeight(r, 20 + r);
    e.SetCurrentCell(2, 3);
    e.CellClicked();
}

TEST(TableEditorUndo, EveryCommandUndoesToTheSameTableFile)
{
    using Step = std::function<void(TUtableEditor &)>;
    // Turns a command without arguments into a Step. The member pointer is captured by value, so
    // the Step stays valid after this lambda has returned.
    auto cmd = [](void (TUtableEditor::*f)()) { return Step([f](TUtableEditor &e) { (e.*f)(); }); };
    // An empty setup is skipped. Where there is one, it brings the table into the state that the
    // undo has to return to.
    const struct Case {
        const char *name;
        Step setup, command;
    } cases[] = {
        {"insert row", {}, cmd(&TUtableEditor::InsertRow)},
        {"insert column", {}, cmd(&TUtableEditor::InsertCol)},
        {"delete row", {}, cmd(&TUtableEditor::DeleteRow)},
        {"delete column", {}, cmd(&TUtableEditor::DeleteCol)},
        {"delete the only row", [](TUtableEditor &e) { e.SetRowCount(1); }, cmd(&TUtableEditor::DeleteRow)},
        {"insert fixed row", {}, cmd(&TUtableEditor::InsertFixedRow)},
        {"insert fixed column", {}, cmd(&TUtableEditor::InsertFixedCol)},
        {"delete fixed row", {}, cmd(&TUtableEditor::DeleteFixedRow)},
        {"delete fixed column", {}, cmd(&TUtableEditor::DeleteFixedCol)},
        {"clear table", {}, cmd(&TUtableEditor::ClearTable)},
        {"clear information zone", {}, cmd(&TUtableEditor::ClearInfoZone)},
        {"clear row", {}, cmd(&TUtableEditor::ClearRow)},
        {"clear row information", {}, cmd(&TUtableEditor::ClearInfoRow)},
        {"clear column", {}, cmd(&TUtableEditor::ClearCol)},
        {"clear column information", {}, cmd(&TUtableEditor::ClearInfoCol)},
        {"sort rows", {}, [](TUtableEditor &e) { e.SortRows(TSortOrder::Ascending); }},
        {"sort rows down", {}, [](TUtableEditor &e) { e.SortRows(TSortOrder::Descending); }},
        {"sort columns", {}, [](TUtableEditor &e) { e.SortCols(TSortOrder::Ascending); }},
        {"swap rows", {}, [](TUtableEditor &e) { e.SwapRow(TSwapDirection::Before, true); }},
        {"swap columns", {}, [](TUtableEditor &e) { e.SwapCol(TSwapDirection::After, false); }},
        {"drag a row", {}, [](TUtableEditor &e) { e.MoveRow(1, 4); }},
        {"drag a column", {}, [](TUtableEditor &e) { e.MoveCol(3, 1); }},
        {"paste the template", [](TUtableEditor &e) { e.TemplateText = "pasted\r\n"; },
         [](TUtableEditor &e) { e.ApplyTemplate(); }},
        {"cell edit", {}, [](TUtableEditor &e) { e.EditCell(2, 3, "typed"); }},
        {"second edit of the cell", [](TUtableEditor &e) { e.EditCell(2, 3, "first"); },
         [](TUtableEditor &e) { e.EditCell(2, 3, "second"); }},
        {"edit of a cell not clicked", {}, [](TUtableEditor &e) { e.EditCell(3, 5, "typed"); }},
    };
    for (const Case &c : cases) {
        TUtableEditor e;
        FillForUndo(e);
        if (c.setup)
            c.setup(e);
        // Taken after the setup, so undoing the second edit of a cell must lead to "first" and not
        // to the text before both edits.
        const AnsiString before = TblFileText(e.Table);
        c.command(e);
        // A command that changed nothing would pass the comparison after the undo without proving
        // anything.
        ASSERT_NE(TblFileText(e.Table), before) << c.name;
        ASSERT_TRUE(e.Undo()) << c.name;
        EXPECT_EQ(TblFileText(e.Table), before) << c.name;
    }

    // One command after another, each on another marked cell, then undone one by one: each undo
    // gives back the table its command found.
    TUtableEditor e;
    // Nine commands follow, one step each, which fits on the undo stack. A list longer than
    // MaxUndoGroups would lose its first steps and fail on the last undos.
    FillForUndo(e);
    std::vector<AnsiString> found;
    for (const char *name : {"insert row", "sort rows", "delete column", "swap rows", "insert fixed column",
                             "drag a row", "clear row information", "sort columns", "delete fixed row"}) {
        // The result is dereferenced without a check, so each name in the list must match a case
        // above letter for letter.
        const Case &c = *std::find_if(std::begin(cases), std::end(cases),
                                      [&](const Case &k) { return std::string(k.name) == name; });
        found.push_back(TblFileText(e.Table));
        c.command(e);
        // Moves the mark through columns 1 to 3 and rows 1 to 4, for example to (2,2) after the
        // first command. Undo thus has to work from the cells it recorded, not from the current
        // one. No click is made, so no selection step comes in between.
        e.SetCurrentCell(1 + static_cast<int>(found.size()) % 3, 1 + static_cast<int>(found.size()) % 4);
    }
    // found is used as a stack: its last entry is the table that the latest command started from.
    while (!found.empty()) {
        ASSERT_TRUE(e.Undo()) << found.size();
        EXPECT_EQ(TblFileText(e.Table), found.back()) << "undo " << found.size();
        found.pop_back();
    }
}

TEST(TableEditorSwap, RefusalsAndExchange)
{
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    Fill(e, 4, 3);
    e.Table.SetFixedCols(1);

    // Column 0 is fixed and column 3 is the last of four, so both swaps lack a partner. Each
    // refusal returns false and shows one message.
    struct Refusal { int col; TSwapDirection dir; } refused[] = {
        {1, TSwapDirection::Before},  // into the fixed zone
        {3, TSwapDirection::After},   // past the last column
    };
    for (const Refusal &r : refused) {
        e.SetCurrentCell(r.col, 1);
        EXPECT_FALSE(e.SwapCol(r.dir, true));
    }
    ASSERT_EQ(dialogs->Messages.size(), 2u);
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Столбец не подлежит перестановке"));
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtInformation);
    EXPECT_FALSE(e.Modified() && e.UndoEnabled());

    e.SetCurrentCell(1, 1);
    // With false as second argument the fixed row is left out: the header c1r0 stays over column 1
    // while the cells below it change places.
    ASSERT_TRUE(e.SwapCol(TSwapDirection::After, false));  // without the fixed row
    EXPECT_EQ(e.Table.Cell(1, 0), "c1r0");
    EXPECT_EQ(e.Table.Cell(1, 1), "c2r1");
    EXPECT_EQ(e.Table.Cell(2, 1), "c1r1");
    EXPECT_EQ(e.Col, 1) << "the current cell stays";
    EXPECT_EQ(e.UndoGroups().back(), 2);
    e.Undo();
    EXPECT_EQ(e.Table.Cell(1, 1), "c1r1");

    // Row 2 may change places with row 1, but from row 1 the next partner up would be the fixed
    // row 0, so that swap is refused.
    e.SetCurrentCell(1, 2);
    ASSERT_TRUE(e.SwapRow(TSwapDirection::Before, true));
    EXPECT_EQ(e.Table.Cell(0, 1), "c0r2");
    e.SetCurrentCell(1, 1);
    EXPECT_FALSE(e.SwapRow(TSwapDirection::Before, true));
    EXPECT_EQ(dialogs->Messages.back().Text, Ansi("Строка не подлежит перестановке"));
}

TEST(TableEditorMarkers, ToggleWidthsAndRuler)
{
    TUtableEditor e;
    // A click is reduced to a whole character position. At 8 pixels a character, 43 and 40 both
    // mean position 5, so the second click hits the marker of the first.
    e.ToggleTabStop(5 * CharWidthPx + 3);
    e.ToggleTabStop(5 * CharWidthPx);
    EXPECT_TRUE(e.TabStopChars().empty()) << "a second click removes the marker";
    // Set out of order on purpose: the markers are kept sorted.
    for (int p : {20, 5, 12})
        e.ToggleTabStop(p * CharWidthPx);
    EXPECT_EQ(e.TabStopChars(), (std::vector<int>{5, 12, 20}));
    EXPECT_EQ(e.TabStopPixels(), (std::vector<int>{40, 96, 160}));
    // Each width is the gap between neighbouring markers: 40, then 96 - 40 = 56, then 160 - 96 =
    // 64. Column 3 has no marker of its own and keeps its width.
    e.ColWidthsFromMarkers();
    EXPECT_EQ(e.Table.ColWidth(0), 40);
    EXPECT_EQ(e.Table.ColWidth(1), 56);
    EXPECT_EQ(e.Table.ColWidth(2), 64);
    EXPECT_EQ(e.Table.ColWidth(3), DefaultColWidthPx);
    EXPECT_TRUE(e.Modified());

    // The way back adds up the widths: the three set columns give 5, 12 and 20 again, and the two
    // default columns add 9 characters each.
    e.MarkersFromColWidths();
    EXPECT_EQ(e.TabStopChars(), (std::vector<int>{5, 12, 20, 29, 38}));

    TRecordingCanvas canvas;
    e.RulerLineLength = 10;
    e.ClearMarkers();
    e.ToggleTabStop(5 * CharWidthPx);
    // The numbers are centred on their marks: 10 belongs at 80 pixels and starts at 72, 5 belongs
    // at 40 and starts at 36. A 15 would belong at 120, past the width of 100, and is left out.
    e.PaintRuler(canvas, 100, 27);
    // Looks for a recorded line that starts with prefix and holds part anywhere in it; an empty
    // part matches every line.
    auto has = [&](const std::string &prefix, const std::string &part = {}) {
        for (const std::string &l : canvas.Lines())
            if (l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("TextOut 72 14 \"10\""));
    EXPECT_TRUE(has("TextOut 36 14 \"5\""));
    EXPECT_FALSE(has("TextOut 112 14")) << "no number past the width";
    EXPECT_TRUE(has("LineTo 80 27", "pen=$0000FF/1/2")) << "dotted line-length mark";
    EXPECT_TRUE(has("LineTo 43 4", "pen=$0000FF/2/0")) << "marker bar at 5";
}


// Seeded random runs of commands, edits and selections: undoing every step gives back the table
// the run started from, byte for byte in its file form.
TEST(TableEditorUndo, RandomRunsUndoToTheTableTheyStartedFrom)
{
    TScriptedDialogsGuard dialogs;  // refused swaps and full grids answer with a message
    // The fixed seed repeats the same runs on each start, so a reported run number and trace can
    // be reproduced with the same standard library.
    std::mt19937 rng(20261213);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // "a" appears twice so that sorts meet equal keys often. The upper bound 7 in text() has to
    // follow the length of this array.
    const AnsiString texts[] = {"", "a", "B", "a", "10", "9", "x\r\ny", "\t|"};
    auto text = [&] { return texts[pick(0, 7)]; };
    using Op = std::function<void(TUtableEditor &)>;
    auto cmd = [](void (TUtableEditor::*f)()) { return Op([f](TUtableEditor &e) { (e.*f)(); }); };
    // The failure trace prints positions in this list, so reordering it changes what an old trace
    // means. Cell, row and column arguments are drawn from the counts at the time of the call,
    // since earlier operations may have resized the grid.
    const std::vector<Op> ops = {
        [&](TUtableEditor &e) { e.EditCell(pick(0, e.Table.ColCount() - 1), pick(0, e.Table.RowCount() - 1), text()); },
        [&](TUtableEditor &e) {
            // When the drawn text is empty only the line break remains, and the template writes
            // nothing. Such an operation leaves the table as it was.
            e.TemplateText = text() + "\r\n";
            e.ApplyTemplate();
        },
        [&](TUtableEditor &e) { e.SortRows(pick(0, 1) ? TSortOrder::Ascending : TSortOrder::Descending); },
        [&](TUtableEditor &e) { e.SortCols(pick(0, 1) ? TSortOrder::Ascending : TSortOrder::Descending); },
        [&](TUtableEditor &e) { e.SwapRow(pick(0, 1) ? TSwapDirection::Before : TSwapDirection::After, pick(0, 1)); },
        [&](TUtableEditor &e) { e.SwapCol(pick(0, 1) ? TSwapDirection::Before : TSwapDirection::After, pick(0, 1)); },
        [&](TUtableEditor &e) { e.SetRowCount(pick(1, 7)); },
        [&](TUtableEditor &e) { e.SetColCount(pick(1, 7)); },
        [&](TUtableEditor &e) { e.SetFixedRows(pick(0, 3)); },
        [&](TUtableEditor &e) { e.SetFixedCols(pick(0, 3)); },
        [&](TUtableEditor &e) { e.MoveRow(pick(0, e.Table.RowCount() - 1), pick(0, e.Table.RowCount() - 1)); },
        [&](TUtableEditor &e) { e.MoveCol(pick(0, e.Table.ColCount() - 1), pick(0, e.Table.ColCount() - 1)); },
        cmd(&TUtableEditor::InsertRow), cmd(&TUtableEditor::InsertCol), cmd(&TUtableEditor::DeleteRow),
        cmd(&TUtableEditor::DeleteCol), cmd(&TUtableEditor::InsertFixedRow), cmd(&TUtableEditor::DeleteFixedCol),
        cmd(&TUtableEditor::ClearInfoZone), cmd(&TUtableEditor::ClearRow), cmd(&TUtableEditor::ClearInfoCol),
    };
    for (int run = 0; run < 300; ++run) {
        TUtableEditor e;
        // Sizes and texts are set through Table and leave no undo steps. The bottom of the stack
        // is therefore the table saved in start.
        e.Table.SetColCount(pick(1, 5));
        e.Table.SetRowCount(pick(1, 5));
        e.Table.SetFixedRows(pick(0, 2));
        for (int c = 0; c < e.Table.ColCount(); ++c)
            for (int r = 0; r < e.Table.RowCount(); ++r)
                e.Table.SetCell(c, r, text());
        const AnsiString start = TblFileText(e.Table);
        std::string trace;
        // Fewer steps than the stack keeps; selections between them as many as they come.
        for (int n = pick(1, MaxUndoGroups - 2); n > 0; --n) {
            // Up to 12 selections in a row are more than the stack has room for. If selections
            // piled up or pushed real steps off, the undo would stop short of the start.
            for (int moves = pick(0, 12); moves > 0; --moves) {
                e.SetCurrentCell(pick(0, e.Table.ColCount() - 1), pick(0, e.Table.RowCount() - 1));
                e.CellClicked();
            }
            const int k = pick(0, static_cast<int>(ops.size()) - 1);
            trace += std::to_string(k) + " ";
            ops[static_cast<size_t>(k)](e);
        }
        // The loop body is empty because Undo does the work and returns false once no step is
        // left.
        while (e.Undo()) {
        }
        ASSERT_EQ(TblFileText(e.Table), start) << "run " << run << ": " << trace;
    }
}

} // namespace
