/*
 * Tests two dialogs of the table editor: one edits column widths and row heights as a text list,
 * the other sets up the loading of a text file into a table. The free functions behind each dialog
 * are tried first, mostly with tables of cases. Then the form is driven by setting its widgets and
 * calling its click handlers directly, while scripted dialogs record the messages it shows.
 */
#include "table/TabCellSize.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "table/LoadTblOptions.h"
#include "TableTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

using scx_test::ProgramFolderGuard;

TEST(TableCellSizes, ListsAreFormattedAndAppliedItemByItem)
{
    EXPECT_EQ(FormatSizeList({64, 64, 72}), "1>64  2>64  3>72  ");

    // The bad list is what parseSizeList returns: refused items in order, with an empty string for
    // each grid position the text does not reach. A refused position keeps its old size, so "1>10
    // 2>-5 3" turns 64, 64, 72 into 10, 64, 72.
    struct Case { const char *text; std::vector<int> sizes; std::vector<AnsiString> bad; } cases[] = {
        {"  1>80   2>x  3>90 ", {80, 64, 90}, {"2>x"}},
        {"2>80 1>64 3>72", {64, 64, 72}, {"2>80", "1>64"}},   // positions out of order
        {"1>0 2>4000 3>4001", {0, 4000, 72}, {"3>4001"}},     // limited to 0..4000
        {"1>10 2>99999999999", {10, 64, 72}, {"2>99999999999", ""}},
        {"1>10 2>-5 3", {10, 64, 72}, {"2>-5", "3"}},
        {"", {64, 64, 72}, {"", "", ""}},
        {"1>1 2>2 3>3 4>4", {1, 2, 3}, {}},                   // items beyond the grid are ignored
    };
    for (const Case &c : cases) {
        std::vector<int> sizes{64, 64, 72};
        EXPECT_EQ(parseSizeList(c.text, sizes), c.bad) << c.text;
        EXPECT_EQ(sizes, c.sizes) << c.text;
    }
}

TEST(TableCellSizes, FillRangeAndAll)
{
    // An accepted range rewrites the text with one space after each item; a refused one leaves the
    // double spaces as they were. True means only that the range was accepted: "03" matches no
    // item and changes no size, while "02-03" is read as numbers and covers items 2 and 3.
    struct Case { const char *range; bool all; const char *after; bool ok; } cases[] = {
        {"2-3", false, "1>64 2>100 3>100 ", true},
        {"", false, "1>100 2>100 3>100 ", true},
        {"03", false, "1>64 2>64 3>72 ", true},          // a lone number keeps its spelling
        {"02-03", false, "1>64 2>100 3>100 ", true},
        {" ; ;", false, "1>64  2>64  3>72  ", false},
        {"2", true, "1>100 2>100 3>100 ", true},         // "Все" wins over a leftover range
    };
    for (const Case &c : cases) {
        AnsiString text = "1>64  2>64  3>72  ";
        EXPECT_EQ(fillSizeList(text, 3, c.range, c.all, "100"), c.ok) << c.range;
        EXPECT_EQ(text, c.after) << c.range;
    }
    // Two items stand in the text for a grid of three. The malformed "x" passes through, and the
    // missing third item is added as a bare "9", without a "3>" prefix.
    AnsiString shortList = "1>5 x";
    ASSERT_TRUE(fillSizeList(shortList, 3, "3", false, "9"));
    EXPECT_EQ(shortList, "1>5 x 9 ");
}

TEST(TableCellSizes, DialogAppliesOnlyOnOk)
{
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    e.SetColCount(3);
    e.Table.SetColWidth(2, 72);
    e.Table.SetColWidth(0, 64);
    e.Table.SetColWidth(1, 64);
    // Cleared after the widths are set up, so that the later Modified() check can only be
    // satisfied by OK.
    e.SetModified(false);
    TFormTabCellSize form;
    form.Editor = &e;
    form.FormShow();
    EXPECT_EQ(form.edCellWidths->text(), "1>64  2>64  3>72  ");
    EXPECT_FALSE(form.bbOKW->isEnabled());

    form.rgSelectSpanRange->setChecked(true);
    form.edSpan->setText("2-3");
    form.edCellSize->setText("100");
    form.bbSellSize(true);
    EXPECT_EQ(form.edCellWidths->text(), "1>64 2>100 3>100 ");
    EXPECT_TRUE(form.bbOKW->isEnabled());
    EXPECT_EQ(e.Table.ColWidth(1), 64) << "nothing changes before OK";
    form.bbOKWClick();
    EXPECT_EQ(e.Table.ColWidths(), (std::vector<int>{64, 100, 100}));
    EXPECT_TRUE(e.Modified());
    EXPECT_FALSE(form.bbOKW->isEnabled());

    // Good items are applied even when others fail: row 0 gets its 30 although items 2 to 5 each
    // raise a message.
    form.edCellHeights->setText("1>30 2>y");
    form.bbOKHClick();
    ASSERT_EQ(dialogs->Messages.size(), 4u);  // 2>y and the three missing rows
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Ошибка в элементе высоты ячейки: 2>y"));
    EXPECT_EQ(e.Table.RowHeight(0), 30);

    form.rgSelectSpanRange->setChecked(true);
    form.edSpan->setText(";");
    form.bbSellSize(false);
    EXPECT_EQ(dialogs->Messages.back().Text, Ansi("Неправильно задан диапазон"));
}

TEST(TableLoadOptions, ModesDelimitersAndIniDefaults)
{
    // Item number 0 gives modes 10 and 11, the nonzero number 3 gives 1 and 2; in both pairs the
    // higher mode is by columns.
    struct Mode { int number; bool byColumns; int mode; } modes[] = {
        {0, true, 11}, {0, false, 10}, {3, false, 1}, {3, true, 2},
    };
    for (const Mode &m : modes)
        EXPECT_EQ(LoadTblMode(m.number, m.byColumns), m.mode) << m.number << m.byColumns;
    EXPECT_EQ(LoadTblDelimiter(0, "x"), "\r\n");
    EXPECT_EQ(LoadTblDelimiter(1, "x"), "\t");
    EXPECT_EQ(LoadTblDelimiter(2, "x"), " ");
    EXPECT_EQ(LoadTblDelimiter(3, "x"), ";");
    EXPECT_EQ(LoadTblDelimiter(4, "<>"), "<>");

    ProgramFolderGuard folder;
    TLoadTblSettings s;
    s.FileName = "stale";
    s.Read();  // first run: no section
    EXPECT_EQ(s.FileName, "");
    EXPECT_EQ(s.TblZone, 0);
    EXPECT_EQ(s.TblDataLine, 0);
    EXPECT_EQ(s.NumItem, 0);
    EXPECT_EQ(s.Delim, 0);

    TLoadTblRequest r;
    AnsiString warning;
    s.FileName = folder.Folder() + "missing.txt";
    EXPECT_FALSE(MakeLoadTblRequest(s, r, warning));
    EXPECT_EQ(warning, Ansi("Нет текстового файла загрузки"));
    ASSERT_TRUE(WriteWholeFile(folder.Folder() + "data.txt", "a;b\r\n"));
    s.FileName = folder.Folder() + "data.txt";
    // Choice 4 takes its delimiter from TxtDelim, so it cannot stand without one. Choices 0 to 3
    // ignore that text.
    s.Delim = 4;
    EXPECT_FALSE(MakeLoadTblRequest(s, r, warning));
    EXPECT_EQ(warning, Ansi("Не задан разделитель"));
    s.TxtDelim = "||";
    s.NumItem = 3;
    s.TblDataLine = 1;
    s.TblZone = 1;
    ASSERT_TRUE(MakeLoadTblRequest(s, r, warning));
    EXPECT_EQ(r.Delimiter, "||");
    EXPECT_EQ(r.Mode, 2);
    EXPECT_FALSE(r.WithFixedZone);
    EXPECT_EQ(r.Number, 3);
}

TEST(TableLoadOptions, DialogStaysOpenAfterAWarningAndSavesAtExit)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TFormLoadTblOptions *form = GetFormLoadTblOptions();
    EXPECT_TRUE(form->rgTblZone[0]->isChecked());
    EXPECT_FALSE(form->edDelim->isVisibleTo(form));
    form->ColLimit = 7;
    // ColLimit has to be known by the time the second data line button is checked, since it
    // becomes the upper bound of the item number.
    form->rgTblDataLine[1]->setChecked(true);
    EXPECT_EQ(form->seNumItem->maximum(), 7);
    form->show();
    form->edFile->setText("nowhere.txt");
    EXPECT_FALSE(form->bbLoadClick());
    EXPECT_TRUE(form->isVisible()) << "a warning keeps the dialog open";
    EXPECT_EQ(dialogs->Messages.back().Type, TMsgDlgType::mtWarning);

    ASSERT_TRUE(WriteWholeFile(folder.Folder() + "d.txt", "1\r\n"));
    form->edFile->setText(QString::fromStdString(folder.Folder() + "d.txt"));
    form->rgDelim[4]->setChecked(true);
    form->edDelim->setText("::");
    EXPECT_TRUE(form->bbLoadClick());
    EXPECT_FALSE(form->isVisible());
    // The item number was left at 0 and the second button means by columns, hence mode 11.
    EXPECT_EQ(form->Request.Mode, 11);
    EXPECT_EQ(form->Request.Delimiter, "::");

    CloseFormLoadTblOptions();
    EXPECT_EQ(FormLoadTblOptions, nullptr);
    // Read only after the form is closed, so these are the values it leaves for the next run.
    TIniFile ini(SettingsFileName());
    EXPECT_EQ(ini.ReadInteger("LoadTblOptions", "Delim", -1), 4);
    EXPECT_EQ(ini.ReadString("LoadTblOptions", "TxtDelim", ""), "::");
    EXPECT_EQ(ini.ReadString("LoadTblOptions", "UseDelim", ""), "::");
    EXPECT_EQ(ini.ReadInteger("LoadTblOptions", "TblDataLine", -1), 1);
}

} // namespace
