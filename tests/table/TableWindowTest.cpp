#include "table/UtableExtr.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "table/UtableExtrExcel.h"
#include "table/UtableExtrGrid.h"
#include "util/SpecSetScaleEdit.h"
#include "util/UfuncExtrContext.h"
#include "util/UfuncExtrTable.h"
#include "TableTestSupport.h"

#include <filesystem>
#include <functional>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStatusBar>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using scx_test::ProgramFolderGuard;

// Frees the window the way the exit protocol does and runs the deferred delete.
void CloseForExit(TFormUTable *form)
{
    form->ExitResult = TExitResult::ApplicationExiting;
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Type(TFormUTable *form, int col, int row, const char *text)
{
    QAbstractItemModel *m = form->sgTab->model();
    ASSERT_TRUE(m->setData(m->index(row, col), QString::fromUtf8(text), Qt::EditRole));
}

TEST(TableWindow, ControlsFollowTheTableAndTypingMarksIt)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TFormUTable *form = GetFormUTable();
    EXPECT_EQ(GetFormUTable(), form) << "one instance";
    EXPECT_FALSE(form->isVisible()) << "made hidden";
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Интерактивная файловая Таблица"));
    form->show();
    QApplication::processEvents();
    // every style caption shows whole
    for (QCheckBox *box : form->gbOptions->findChildren<QCheckBox *>())
        EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
    EXPECT_EQ(form->seCols->value(), 5);
    EXPECT_EQ(form->seFixRows->value(), 1);
    EXPECT_FALSE(form->shMark->isVisible());

    form->seFixRows->setValue(7);
    EXPECT_EQ(form->seFixRows->value(), 4) << "kept below the row count";
    form->seRows->setValue(8);
    EXPECT_EQ(form->sgTab->model()->rowCount(), 8);

    form->seLeft->setValue(3);
    form->seRight->setValue(3);
    EXPECT_EQ(form->sbMesg[1]->text(), QString::fromUtf8(" <== таблица с равными ограничительными полями ==> "));

    form->cbBold->setChecked(true);
    form->cbItalic->setChecked(true);
    EXPECT_FALSE(form->cbBold->isChecked());
    EXPECT_TRUE(form->mmTitlTab->font().italic());

    EXPECT_TRUE(form->sgTab->horizontalHeader()->sectionsMovable());
    form->cbVertLine->setChecked(false);
    EXPECT_FALSE(form->sgTab->horizontalHeader()->sectionsMovable()) << "columns can no longer be dragged";
    EXPECT_TRUE(form->sgTab->verticalHeader()->sectionsMovable());

    form->Editor.SetModified(false);
    form->RefreshControls();
    form->sgTab->horizontalHeader()->resizeSection(1, 120);  // a column dragged wider
    EXPECT_EQ(form->Editor.Table.ColWidth(1), 120);
    EXPECT_TRUE(form->Editor.Modified());

    form->Editor.SetModified(false);
    form->RefreshControls();
    Type(form, 1, 5, "typed");
    EXPECT_EQ(form->Editor.Table.Cell(1, 5), "typed");
    EXPECT_TRUE(form->Editor.Modified());
    EXPECT_TRUE(form->shMark->isVisible());

    form->mmStrs->setPlainText("tmpl\n");
    form->sgTab->setCurrentIndex(form->sgTab->model()->index(2, 2));
    form->sgTabDblClick();
    EXPECT_EQ(form->Editor.Table.Cell(2, 2), "tmpl");
    EXPECT_TRUE(form->hmOpt2_Redo->isEnabled()) << "selecting the cell pushed its text";
    CloseForExit(form);
}

TEST(TableWindow, HideAndShowKeepUnsavedEdits)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    const AnsiString name = scx_test::SaveTable(folder.Folder() + "kept.tbl", 3, 3, 1, 1, "disk");
    ASSERT_FALSE(name.empty());
    TFormUTable *form = GetFormUTable();
    form->show();
    ASSERT_TRUE(form->Files.OpenTblFile(name));
    Type(form, 1, 1, "unsaved");
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(FormUTable, form) << "an ordinary close only hides";
    form->show();
    EXPECT_EQ(form->Editor.Table.Cell(1, 1), "unsaved");
    EXPECT_TRUE(form->Editor.Modified());

    // Without unsaved edits a named table is read again from its file.
    ASSERT_TRUE(form->Files.Save());
    {
        TableModel t;
        ASSERT_TRUE(LoadTblFile(t, name));
        t.SetCell(1, 1, "changed outside");
        ASSERT_TRUE(SaveTblFile(t, name));
    }
    form->close();
    form->show();
    EXPECT_EQ(form->Editor.Table.Cell(1, 1), "changed outside");
    EXPECT_TRUE(dialogs->Messages.empty());
    CloseForExit(form);
}

TEST(TableWindow, ExitAsksAndSavesANamedTableDirectly)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    const AnsiString name = folder.Folder() + "exit.tbl";
    TFormUTable *form = GetFormUTable();
    form->show();
    form->Editor.EditCell(1, 1, "first");
    dialogs->SaveAnswers.push_back(name);
    ASSERT_TRUE(form->Files.SaveAs());
    form->Editor.EditCell(1, 1, "at exit");
    dialogs->MessageAnswers.push_back(mrYes);
    CloseForExit(form);
    EXPECT_EQ(FormUTable, nullptr) << "freed";
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtCustom);
    EXPECT_EQ(dialogs->FileRequests.size(), 1u) << "no second save dialog";
    TableModel back;
    ASSERT_TRUE(LoadTblFile(back, name));
    EXPECT_EQ(back.Cell(1, 1), "at exit");
    EXPECT_TRUE(TIniFile(SettingsFileName()).ValueExists("UtableFiles", "Opf1"));

    // An unnamed new table: "была создана", and a cancelled save dialog saves nothing.
    TFormUTable *second = GetFormUTable();
    second->Editor.EditCell(0, 1, "x");
    dialogs->MessageAnswers.push_back(mrYes);
    CloseForExit(second);
    EXPECT_EQ(dialogs->Messages.back().Text.find(Ansi("была создана")) != AnsiString::npos, true);
    EXPECT_EQ(dialogs->FileRequests.size(), 2u);
    EXPECT_EQ(FormUTable, nullptr);
}

TEST(TableWindow, OpeningNeverLosesTheTableShown)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    const AnsiString mine = folder.Folder() + "mine.tbl", other = folder.Folder() + "other.tbl",
                     junk = folder.Folder() + "junk.tbl";
    std::string noise;
    for (int i = 0; i < 2000; ++i)
        noise += char((i * 7919 + 13) % 256);
    ASSERT_TRUE(WriteWholeFile(junk, noise));
    ASSERT_FALSE(scx_test::SaveTable(other, 2, 2, 1, 1, "other").empty());
    TFormUTable *form = GetFormUTable();
    form->show();
    form->Editor.SetColCount(4);
    form->Editor.SetTitleText(Ansi("Итоги"));
    dialogs->SaveAnswers.push_back(mine);
    ASSERT_TRUE(form->Files.SaveAs());
    EXPECT_EQ(form->sbMesg[0]->text(), QString::fromUtf8("Таблица сохранена как ") + ToQStringRaw(mine)) << "one line";
    form->Editor.EditCell(2, 3, "unsaved");
    QAction *open = form->hmOpt1_Load;

    // Not a table: a short message naming the file; table, name and changes stay.
    dialogs->OpenAnswers.push_back({junk});
    open->trigger();
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Файл ") + junk + "\r\n" + Ansi("не является табличным файлом"));
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(form->Editor.CurrentTblName, mine);
    EXPECT_EQ(form->Editor.Table.ColCount(), 4);
    EXPECT_EQ(form->Editor.Table.TitleText, Ansi("Итоги"));
    EXPECT_EQ(form->Editor.Table.Cell(2, 3), "unsaved");
    EXPECT_TRUE(form->Editor.Modified());

    // A table over unsaved changes: asked first; Cancel keeps everything.
    dialogs->OpenAnswers.push_back({other});
    dialogs->MessageAnswers.push_back(mrCancel);
    open->trigger();
    ASSERT_EQ(dialogs->Messages.size(), 2u);
    EXPECT_EQ(dialogs->Messages[1].Text,
              Ansi("Интерактивная Таблица была изменена.\r\nСохранить её в табличном файле?\r\n") + RusLowerCase(mine));
    EXPECT_EQ(dialogs->Messages[1].Buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel));
    EXPECT_EQ(form->Editor.Table.Cell(2, 3), "unsaved");
    EXPECT_EQ(form->Editor.CurrentTblName, mine);

    // Yes saves the changes to their file, then the other table opens.
    dialogs->OpenAnswers.push_back({other});
    dialogs->MessageAnswers.push_back(mrYes);
    open->trigger();
    EXPECT_EQ(form->Editor.CurrentTblName, other);
    EXPECT_EQ(form->Editor.Table.Cell(1, 1), "other");
    TableModel saved;
    ASSERT_TRUE(LoadTblFile(saved, mine));
    EXPECT_EQ(saved.Cell(2, 3), "unsaved");

    // No drops the changes.
    form->Editor.EditCell(1, 1, "dropped");
    dialogs->OpenAnswers.push_back({mine});
    dialogs->MessageAnswers.push_back(mrNo);
    open->trigger();
    EXPECT_EQ(form->Editor.CurrentTblName, mine);
    ASSERT_TRUE(LoadTblFile(saved, other));
    EXPECT_EQ(saved.Cell(1, 1), "other");

    // A workbook over unsaved changes: asked the same way once the workbook was read.
    QAction *import = nullptr;
    for (QAction *a : form->findChildren<QAction *>())
        if (a->text() == QString::fromUtf8("Загрузить Excel в Таблицу без фиксир.зоны"))
            import = a;
    ASSERT_NE(import, nullptr);
    const AnsiString book = AnsiString(SCX_FIXTURES) + "/table/ruled.xlsx";
    form->Editor.EditCell(1, 1, "unsaved");
    const size_t asked = dialogs->Messages.size();
    dialogs->OpenAnswers.push_back({book});
    dialogs->MessageAnswers.push_back(mrCancel);
    import->trigger();
    ASSERT_EQ(dialogs->Messages.size(), asked + 1);
    EXPECT_EQ(dialogs->Messages[asked].Buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel));
    EXPECT_EQ(form->Editor.Table.Cell(1, 1), "unsaved") << "Cancel keeps the table";
    dialogs->OpenAnswers.push_back({book});
    dialogs->MessageAnswers.push_back(mrNo);
    import->trigger();
    EXPECT_EQ(form->Editor.Table.Cell(0, 0), Ansi("Имя")) << "No lets the workbook in";
    EXPECT_TRUE(form->Editor.UndoGroups().empty()) << "no step of the table it replaced is left";
    EXPECT_FALSE(form->hmOpt2_Redo->isEnabled());
    EXPECT_EQ(dialogs->Messages.size(), asked + 2);
    CloseForExit(form);
}

TEST(TableWindow, RecentItemsOpenTheFileTheirCaptionShows)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    const AnsiString a = folder.Folder() + "a.tbl", b = folder.Folder() + "b.tbl";
    for (const AnsiString &name : {a, b})
        ASSERT_FALSE(scx_test::SaveTable(name, 1, 1, 0, 0, name).empty());
    TFormUTable *form = GetFormUTable();
    form->show();
    QAction *open = form->hmOpt1_Load;
    dialogs->OpenAnswers.push_back({a});
    open->trigger();
    dialogs->OpenAnswers.push_back({b});
    open->trigger();
    ASSERT_EQ(form->Editor.CurrentTblName, b);
    EXPECT_EQ(form->Opf[0]->text(), "1. " + ToQStringRaw(b));
    EXPECT_EQ(form->Opf[1]->text(), "2. " + ToQStringRaw(a));
    EXPECT_FALSE(form->Opf[2]->isVisible());
    form->Opf[1]->trigger();
    EXPECT_EQ(form->Editor.CurrentTblName, a);
    EXPECT_EQ(form->Editor.Table.Cell(0, 0), a);
    form->Opf[0]->trigger();
    EXPECT_EQ(form->Editor.CurrentTblName, b);
    EXPECT_TRUE(dialogs->Messages.empty());
    CloseForExit(form);
}

TEST(TableWindow, TemplateDoubleClickOpensFormulasAndScaleEditGetsItsKey)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TFormUTable *form = GetFormUTable();
    std::vector<std::pair<AnsiString, int>> formulas;
    std::vector<std::pair<AnsiString, AnsiString>> opened;
    form->OpenFormula = [&](const AnsiString &line, int column) { formulas.emplace_back(line, column); };
    form->OpenScaleEdit = [&](const AnsiString &key, const AnsiString &text) { opened.emplace_back(key, text); };
    form->mmStrs->setPlainText("first line\nx [s]a+b[/s] y");
    form->mmStrsDblClick(11 + 6);  // inside the formula of the second line
    ASSERT_EQ(formulas.size(), 1u);
    EXPECT_EQ(formulas[0].first, "x [s]a+b[/s] y");
    EXPECT_EQ(formulas[0].second, 7);
    form->mmStrsDblClick(3);
    EXPECT_EQ(formulas.size(), 1u);
    EXPECT_EQ(form->mmStrs->textCursor().selectedText().size(), form->mmStrs->toPlainText().size()) << "all selected";

    form->bbScaleClick();
    form->mmTitlTab->setPlainText("T");
    form->mmTitlTabDblClick();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].first, "FormUtable_Patt");
    EXPECT_EQ(opened[0].second, "first line\r\nx [s]a+b[/s] y");
    EXPECT_EQ(opened[1], (std::pair<AnsiString, AnsiString>{"FormUtable_Titl", "T"}));

    // The enlarged-text editor writes back by its key.
    TFormSpecSetScaleEdit *zoom = GetFormSpecSetScaleEdit();
    zoom->mmInfo->setPlainText(QString::fromUtf8("Новый\nзаголовок"));
    GeneratorContext().ScaleEditCaller = "FormUtable_Titl";
    zoom->WriteBack();
    EXPECT_EQ(form->Editor.Table.TitleText, Ansi("Новый\r\nзаголовок"));
    EXPECT_TRUE(form->Editor.Modified());
    zoom->CloseWithResult(TExitResult::ApplicationExiting);
    CloseForExit(form);
}

QAction *MenuItem(TFormUTable *form, const char *caption)
{
    for (QAction *a : form->findChildren<QAction *>())
        if (a->text() == QString::fromUtf8(caption))
            return a;
    ADD_FAILURE() << "no item " << caption;
    return nullptr;
}

// Pixels of one cell of the grid as it is drawn, its lines left out.
QImage CellPixels(TFormUTable *form, const QImage &grid, int col, int row)
{
    const QRect r = form->sgTab->visualRect(form->sgTab->model()->index(row, col)).adjusted(1, 1, -2, -2);
    return grid.copy(r);
}

int CountPixels(const QImage &image, const std::function<bool(QColor)> &match)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool IsRed(QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }
bool IsInk(QColor c) { return qGray(c.rgb()) < 128; }

// What the window shows: the file label, the fixed zone, the texts, the ruler and its markers,
// and a deleted row that an undo brings back as it was drawn. SCX_TABLE_SCREENSHOT=<png> keeps
// a picture of the window.
TEST(TableWindow, ScreenshotShowsTheTableItsRulerAndUndo)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    const AnsiString dir = folder.Folder() + "reports/2026/quarter-one/";
    std::filesystem::create_directories(dir);
    const AnsiString name = scx_test::SaveTable(dir + "march-totals.tbl", 5, 5, 0, 0, "");
    ASSERT_FALSE(name.empty());
    TFormUTable *form = GetFormUTable();
    form->show();
    ASSERT_TRUE(form->Files.OpenTblFile(name));
    form->Editor.SetFixedCols(1);
    form->Editor.SetFixedRows(1);
    form->Editor.SetTitleText(Ansi("Итоги года"));
    const char *heads[] = {"", "Январь", "Февраль", "Март", "Апрель"};
    for (int c = 0; c < 5; ++c)
        form->Editor.EditCell(c, 0, Ansi(heads[c]));
    for (int r = 1; r < 5; ++r)
        form->Editor.EditCell(0, r, Ansi("Строка ") + std::to_string(r));
    form->Editor.EditCell(2, 2, "12,5\r\n3.75");
    form->Editor.EditCell(1, 2, Ansi("Итого 18"));
    for (int p : {9, 18, 27, 36})
        form->Editor.ToggleTabStop(p * CharWidthPx);
    form->Editor.SetCurrentCell(4, 1);  // the marked cell is drawn highlighted: none of the probes
    form->RefreshControls();
    QApplication::processEvents();

    const QString label = form->lbFileTab->text();
    EXPECT_TRUE(label.endsWith("march-totals.tbl")) << label.toStdString();
    EXPECT_TRUE(label.contains("...")) << label.toStdString();
    EXPECT_LE(label.size(), 30);

    const QImage grid = form->sgTab->viewport()->grab().toImage();
    const QColor info(GetRValue(clInfoBk), GetGValue(clInfoBk), GetBValue(clInfoBk));
    auto isInfo = [&](QColor c) { return c == info; };
    struct Probe { int col, row; bool fixed, text; } probes[] = {
        {0, 0, true, false}, {1, 0, true, true}, {0, 3, true, true},
        {1, 2, false, true}, {2, 2, false, true}, {3, 4, false, false},
    };
    for (const Probe &p : probes) {
        const QImage cell = CellPixels(form, grid, p.col, p.row);
        ASSERT_FALSE(cell.isNull());
        const int area = cell.width() * cell.height();
        const int inked = CountPixels(cell, IsInk);
        EXPECT_EQ(CountPixels(cell, isInfo) + inked > area / 2, p.fixed) << p.col << "," << p.row << " fixed colour";
        EXPECT_EQ(inked > 0, p.text) << p.col << "," << p.row << " text";
    }

    // The ruler: a dotted red line at the line length, a red marker at each tab stop.
    const QImage ruler = form->pbScale->grab().toImage();
    const int lineX = form->Editor.RulerLineLength * CharWidthPx;
    ASSERT_LT(lineX, ruler.width());
    EXPECT_GT(CountPixels(ruler.copy(lineX, 12, 1, ruler.height() - 12), IsRed), 2) << "line-length mark";
    for (int p : {9, 18, 27, 36})
        EXPECT_TRUE(IsRed(ruler.pixelColor(p * CharWidthPx, 4))) << "marker " << p;
    EXPECT_FALSE(IsRed(ruler.pixelColor(12 * CharWidthPx, 4))) << "no marker at 12";

    const QImage shot = form->grab().toImage();
    if (const char *out = std::getenv("SCX_TABLE_SCREENSHOT"))
        shot.save(QString::fromLocal8Bit(out));

    // A row deleted from the menu and undone is drawn again as before, texts and sizes alike.
    form->sgTab->setCurrentIndex(form->sgTab->model()->index(2, 1));
    QApplication::processEvents();
    const QImage before = form->sgTab->viewport()->grab().toImage();
    const AnsiString file = TblFileText(form->Editor.Table);
    QAction *remove = MenuItem(form, "Удалить отмеченную строку");
    ASSERT_NE(remove, nullptr);
    remove->trigger();
    QApplication::processEvents();
    EXPECT_EQ(form->sgTab->model()->rowCount(), 4);
    EXPECT_NE(form->sgTab->viewport()->grab().toImage(), before);
    ASSERT_TRUE(form->hmOpt2_Redo->isEnabled());
    form->hmOpt2_Redo->trigger();
    QApplication::processEvents();
    EXPECT_EQ(TblFileText(form->Editor.Table), file);
    EXPECT_EQ(form->Editor.Table.Cell(1, 2), Ansi("Итого 18"));
    EXPECT_EQ(form->sgTab->viewport()->grab().toImage(), before) << "the grid looks as it did";
    CloseForExit(form);
}


// The window shown and active, as a user has it in front of them.
TFormUTable *ShowActive()
{
    TFormUTable *form = GetFormUTable();
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form));
    return form;
}

// Types a text into a cell as a user does: the cell selected with the grid focused, the keys
// (the first opens the cell's editor with its character), Enter.
void TypeKeys(TFormUTable *form, int col, int row, const QString &text)
{
    QTableView *grid = form->sgTab;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, col));
    QTest::keyClicks(grid, text.left(1));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "the cell's editor has the focus";
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();  // the editor commits its text queued
    ASSERT_EQ(form->sgTab->model()->index(row, col).data().toString(), text);
}

void PressUndo(TFormUTable *form, int times = 1)
{
    form->sgTab->setFocus();
    for (int i = 0; i < times; ++i)
        QTest::keyClick(form->sgTab, Qt::Key_Z, Qt::ControlModifier);
}

// Notches of the mouse wheel over a widget (negative: towards the user).
void TurnWheel(QWidget *w, int notches)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    for (int i = 0; i < std::abs(notches); ++i) {
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, notches < 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
}

// The window shown and active in a fresh program folder, its questions scripted; freed at the
// end as at program exit.
class TableWindowInUse : public ::testing::Test {
protected:
    ~TableWindowInUse() override
    {
        if (FormUTable)
            CloseForExit(FormUTable);
    }
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TFormUTable *form = ShowActive();
};

TEST_F(TableWindowInUse, NewTableAsksBeforeItDropsUnsavedChanges)
{
    QAction *fresh = MenuItem(form, "Новая таблица");
    ASSERT_NE(fresh, nullptr);
    TypeKeys(form, 1, 1, "typed");
    ASSERT_TRUE(form->shMark->isVisible());

    // Cancel keeps the table, its mark and its undo.
    dialogs->MessageAnswers.push_back(mrCancel);
    fresh->trigger();
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Интерактивная Таблица была создана.\r\nСохранить её в табличном файле?"));
    EXPECT_EQ(dialogs->Messages[0].Buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel));
    EXPECT_EQ(form->Editor.Table.Cell(1, 1), "typed");
    EXPECT_TRUE(form->shMark->isVisible());
    EXPECT_TRUE(form->hmOpt2_Redo->isEnabled());

    // Yes saves through the save dialog, then the new table comes.
    const AnsiString name = folder.Folder() + "kept.tbl";
    dialogs->MessageAnswers.push_back(mrYes);
    dialogs->SaveAnswers.push_back(name);
    fresh->trigger();
    TableModel saved;
    ASSERT_TRUE(LoadTblFile(saved, name));
    EXPECT_EQ(saved.Cell(1, 1), "typed");
    EXPECT_EQ(form->Editor.Table.Cell(1, 1), "");
    EXPECT_TRUE(form->Editor.CurrentTblName.empty());

    // A table without changes goes without a question; No drops the changes.
    fresh->trigger();
    EXPECT_EQ(dialogs->Messages.size(), 2u);
    TypeKeys(form, 2, 2, "dropped");
    dialogs->MessageAnswers.push_back(mrNo);
    fresh->trigger();
    EXPECT_EQ(dialogs->Messages.size(), 3u);
    EXPECT_EQ(form->Editor.Table.Cell(2, 2), "");
    EXPECT_FALSE(form->shMark->isVisible());

    // A table kept by Cancel is still asked about at exit.
    TypeKeys(form, 3, 3, "late");
    dialogs->MessageAnswers.push_back(mrCancel);
    fresh->trigger();
    dialogs->MessageAnswers.push_back(mrNo);
    CloseForExit(form);
    ASSERT_EQ(dialogs->Messages.size(), 5u);
    EXPECT_EQ(dialogs->Messages[4].Buttons, TMsgDlgButtons(mbYes | mbNo));
}

// A text typed into a cell whose editor is still open is the table's for every command of the
// menus (a menu takes no focus from the editor): New table asks about it, Save writes it.
TEST_F(TableWindowInUse, TextStillInACellsEditorCountsForTheMenuCommands)
{
    auto typeWithoutEnter = [&](int col, int row, const QString &text) {
        QTableView *grid = form->sgTab;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, col));
        QTest::keyClicks(grid, text.left(1));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, text.mid(1));
    };
    typeWithoutEnter(1, 1, "pending");
    ASSERT_FALSE(form->Editor.Modified());
    dialogs->MessageAnswers.push_back(mrCancel);
    MenuItem(form, "Новая таблица")->trigger();
    ASSERT_EQ(dialogs->Messages.size(), 1u) << "asked about the typed text";
    EXPECT_EQ(form->Editor.Table.Cell(1, 1), "pending");
    EXPECT_TRUE(form->shMark->isVisible());

    const AnsiString name = folder.Folder() + "t.tbl";
    dialogs->SaveAnswers.push_back(name);
    MenuItem(form, "Сохранить как Tbl ...")->trigger();
    typeWithoutEnter(2, 2, "late");
    MenuItem(form, "Сохранить")->trigger();
    TableModel saved;
    ASSERT_TRUE(LoadTblFile(saved, name));
    EXPECT_EQ(saved.Cell(1, 1), "pending");
    EXPECT_EQ(saved.Cell(2, 2), "late");
    EXPECT_FALSE(form->Editor.Modified());
}

// Five rows, a header and four texts in the first column, typed.
void TypeFirstColumn(TFormUTable *form, const std::vector<QString> &texts)
{
    for (size_t r = 0; r < texts.size(); ++r)
        TypeKeys(form, 0, static_cast<int>(r), texts[r]);
}

TEST_F(TableWindowInUse, CountBoxesNeverLoseTexts)
{
    TypeFirstColumn(form, {"head", "c", "a", "d", "b"});
    const AnsiString typed = TblFileText(form->Editor.Table);

    // The wheel passing over the boxes changes nothing while they have no focus.
    for (QSpinBox *box : {form->seRows, form->seCols, form->seFixRows, form->seLeft})
        TurnWheel(box, -3);
    EXPECT_EQ(form->seRows->value(), 5);
    EXPECT_EQ(TblFileText(form->Editor.Table), typed);

    // With the focus it does; one undo gives back the rows it cut.
    form->seRows->setFocus();
    TurnWheel(form->seRows, -3);
    EXPECT_EQ(form->Editor.Table.RowCount(), 2);
    TurnWheel(form->seRows, 3);
    EXPECT_EQ(form->Editor.Table.RowCount(), 5);
    EXPECT_EQ(form->Editor.Table.Cell(0, 4), "");
    QTest::keyClick(form->seRows, Qt::Key_Z, Qt::ControlModifier);  // the box keeps the focus
    EXPECT_EQ(TblFileText(form->Editor.Table), typed);
    EXPECT_EQ(form->seRows->value(), 5);
    EXPECT_EQ(form->sgTab->model()->index(4, 0).data().toString(), "b");

    // Sorted, then fewer rows (columns) by the box's keys: two undos give back each table.
    struct Case {
        const char *sort;
        QSpinBox *box;
    } cases[] = {{"Сортировать строки информзоны по отмеченному столбцу", form->seRows},
                 {"Сортировать столбцы информзоны по отмеченной строке", form->seCols}};
    for (const Case &c : cases) {
        for (int col = 1; col < 5; ++col)
            TypeKeys(form, col, 0, QString("h%1").arg(5 - col));
        form->sgTab->setCurrentIndex(form->sgTab->model()->index(0, 0));
        const AnsiString before = TblFileText(form->Editor.Table);
        QMenu *sortMenu = nullptr;
        for (QMenu *m : form->findChildren<QMenu *>())
            if (m->title() == QString::fromUtf8(c.sort))
                sortMenu = m;
        ASSERT_NE(sortMenu, nullptr);
        sortMenu->actions().front()->trigger();
        const AnsiString sorted = TblFileText(form->Editor.Table);
        ASSERT_NE(sorted, before) << c.sort;
        c.box->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(c.box, Qt::Key_Down);
        EXPECT_EQ(c.box->value(), 2);
        PressUndo(form);
        EXPECT_EQ(TblFileText(form->Editor.Table), sorted) << c.sort;
        PressUndo(form);
        EXPECT_EQ(TblFileText(form->Editor.Table), before) << c.sort;
    }
}


// A count typed into its box takes effect as a whole: the digits typed on the way ("1" of "10")
// cut nothing. A menu command with the box still focused sees the typed count.
TEST_F(TableWindowInUse, CountsTypedDigitByDigitKeepTheCells)
{
    for (int c = 0; c < 5; ++c)
        TypeKeys(form, c, 4, QString("c%1").arg(c));
    struct Case {
        QSpinBox *box;
        const char *typed;
        int (TableModel::*count)() const;
        int expected;
    } cases[] = {{form->seCols, "10", &TableModel::ColCount, 10}, {form->seRows, "12", &TableModel::RowCount, 12},
                 {form->seCols, "17", &TableModel::ColCount, 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const AnsiString before = TblFileText(form->Editor.Table);
        c.box->setFocus();
        c.box->selectAll();
        QTest::keyClicks(c.box, c.typed);
        QTest::keyClick(c.box, Qt::Key_Return);
        EXPECT_EQ((form->Editor.Table.*c.count)(), c.expected);
        for (int col = 0; col < 5; ++col)
            EXPECT_EQ(form->Editor.Table.Cell(col, 4), "c" + std::to_string(col));
        EXPECT_EQ(form->sgTab->model()->index(4, 4).data().toString(), "c4");
        PressUndo(form);
        EXPECT_EQ(TblFileText(form->Editor.Table), before) << "one step";
    }

    // Typed, not yet entered, then saved from the menu: the file has the count the box shows.
    const AnsiString name = folder.Folder() + "typed.tbl";
    form->seRows->setFocus();
    form->seRows->selectAll();
    QTest::keyClicks(form->seRows, "7");
    dialogs->SaveAnswers.push_back(name);
    MenuItem(form, "Сохранить как Tbl ...")->trigger();
    TableModel saved;
    ASSERT_TRUE(LoadTblFile(saved, name));
    EXPECT_EQ(saved.RowCount(), 7);
    EXPECT_EQ(saved.Cell(4, 4), "c4");
}

// A table holds Windows-1251 text: a character outside it, typed or pasted, never shows in a
// cell's editor, the title or the template only to be stored as something else.
// Keys of any characters (QTest::keyClicks takes Latin-1 only).
void TypeChars(QWidget *w, const QString &text)
{
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

TEST_F(TableWindowInUse, CharactersOutside1251AreNotShownAsTyped)
{
    const QString typed = QString::fromUtf8("Z\u2713Я\u6F22€");
    const AnsiString kept = Ansi("ZЯ€");
    QTableView *grid = form->sgTab;
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTest::keyClicks(grid, typed.left(1));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    TypeChars(editor, typed.mid(1));
    EXPECT_EQ(FromQString(editor->text()), kept);
    EXPECT_EQ(editor->text(), ToQString(kept)) << "what the editor shows is what the cell gets";
    QApplication::clipboard()->setText(QString::fromUtf8("p\u2713q"));
    editor->paste();
    EXPECT_EQ(editor->text(), ToQString(kept + "pq"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(form->Editor.Table.Cell(1, 1), kept + "pq");

    for (QPlainTextEdit *memo : {form->mmTitlTab, form->mmStrs}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        memo->clear();
        memo->setFocus();
        TypeChars(memo, typed);
        EXPECT_EQ(memo->toPlainText(), ToQString(kept));
    }
    EXPECT_EQ(form->Editor.Table.TitleText, kept);
}

// Each undo gives back the table as it was before the step: an edit just before a sort or swap
// included, and whatever the cursor did meanwhile.
TEST_F(TableWindowInUse, EditsBeforeSortsAndSwapsAndCursorMovesStayUndoable)
{
    TypeFirstColumn(form, {"head", "c", "a", "d", "b"});
    std::vector<AnsiString> found;
    auto step = [&](const std::function<void()> &act) {
        found.push_back(TblFileText(form->Editor.Table));
        act();
        ASSERT_NE(TblFileText(form->Editor.Table), found.back());
    };
    auto item = [&](const char *menu, const char *caption) {
        for (QMenu *m : form->findChildren<QMenu *>())
            if (m->title() == QString::fromUtf8(menu))
                for (QAction *a : m->actions())
                    if (a->text() == QString::fromUtf8(caption))
                        return a;
        ADD_FAILURE() << menu << " > " << caption;
        return static_cast<QAction *>(nullptr);
    };
    QAction *sort = item("Сортировать строки информзоны по отмеченному столбцу", "По возрастанию");
    QAction *swapDown = item("Переставить отмеченную строку без фикс.зоны с соседней", "Снизу");
    ASSERT_TRUE(sort && swapDown);

    step([&] { TypeKeys(form, 0, 2, "z"); });
    step([&] { sort->trigger(); });
    step([&] { TypeKeys(form, 0, 1, "y"); });
    step([&] { swapDown->trigger(); });
    step([&] { TypeKeys(form, 0, 3, "x"); });
    step([&] { swapDown->trigger(); });
    // The cursor wanders over the grid after a deleted row.
    step([&] {
        form->sgTab->setCurrentIndex(form->sgTab->model()->index(2, 0));
        MenuItem(form, "Удалить отмеченную строку")->trigger();
    });
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down})
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(form->sgTab, key);
    while (!found.empty()) {
        PressUndo(form);
        EXPECT_EQ(TblFileText(form->Editor.Table), found.back()) << "undo " << found.size();
        found.pop_back();
    }
}

TEST_F(TableWindowInUse, SaveAsGivesATypedNameTheTableExtension)
{
    QAction *saveAs = MenuItem(form, "Сохранить как Tbl ...");
    ASSERT_NE(saveAs, nullptr);
    TypeKeys(form, 1, 1, "one");
    dialogs->SaveAnswers.push_back(folder.Folder() + "plain");
    saveAs->trigger();
    const AnsiString name = folder.Folder() + "plain.tbl";
    EXPECT_TRUE(FileExists(name));
    EXPECT_FALSE(FileExists(folder.Folder() + "plain"));
    EXPECT_EQ(form->Editor.CurrentTblName, name);
    EXPECT_EQ(form->sbMesg[0]->text(), QString::fromUtf8("Таблица сохранена как ") + ToQStringRaw(name));

    // The file opens again; the same typed name asks before it replaces it.
    form->Editor.NewTable();
    dialogs->OpenAnswers.push_back({name});
    form->hmOpt1_Load->trigger();
    EXPECT_EQ(form->Editor.Table.Cell(1, 1), "one");
    EXPECT_TRUE(dialogs->Messages.empty());
    TypeKeys(form, 1, 1, "two");
    dialogs->SaveAnswers.push_back(folder.Folder() + "plain");
    dialogs->MessageAnswers.push_back(mrYes);
    saveAs->trigger();
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_NE(dialogs->Messages[0].Text.find("plain.tbl"), AnsiString::npos);
    TableModel back;
    ASSERT_TRUE(LoadTblFile(back, name));
    EXPECT_EQ(back.Cell(1, 1), "two");

}

// A typed name with a dot of its own is no table name yet: it gets ".tbl" unless it ends so in
// some letter case, and "Открыть Tbl-файл" opens every table so saved.
TEST_F(TableWindowInUse, TablesSavedUnderNamesWithDotsOpenAgain)
{
    QAction *saveAs = MenuItem(form, "Сохранить как Tbl ...");
    ASSERT_NE(saveAs, nullptr);
    const struct {
        const char *Typed, *Saved;
    } cases[] = {
        {"Смета v1.2", "Смета v1.2.tbl"},
        {"Отчёт 14.12.2024", "Отчёт 14.12.2024.tbl"},
        {"план.март", "план.март.tbl"},
        {"notes.txt", "notes.txt.tbl"},
        {"Report.TBL", "Report.TBL"},
        {"Итог.Tbl", "Итог.Tbl"},
        {"x.tbl", "x.tbl"},
    };
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        const AnsiString saved = folder.Folder() + Ansi(c.Saved);
        const QString text = QString("cell %1").arg(++k);
        TypeKeys(form, 1, 1, text);
        dialogs->Messages.clear();
        dialogs->SaveAnswers.push_back(folder.Folder() + Ansi(c.Typed));
        saveAs->trigger();
        EXPECT_EQ(form->Editor.CurrentTblName, saved);
        EXPECT_EQ(form->sbMesg[0]->text(), QString::fromUtf8("Таблица сохранена как ") + ToQStringRaw(saved));
        EXPECT_TRUE(FileExists(saved));
        EXPECT_TRUE(dialogs->Messages.empty());

        form->Editor.NewTable();
        dialogs->OpenAnswers.push_back({saved});
        form->hmOpt1_Load->trigger();
        EXPECT_TRUE(dialogs->Messages.empty()) << "the file is refused";
        EXPECT_EQ(ToQStringRaw(form->Editor.Table.Cell(1, 1)), text);
        EXPECT_EQ(form->Editor.CurrentTblName, saved);
    }
}

// Made narrow, the window keeps its two status texts apart and inside the status line.
TEST_F(TableWindowInUse, NarrowWindowKeepsItsStatusTextsApart)
{
    dialogs->SaveAnswers.push_back(folder.Folder() + "a rather long folder name/and a long table name.tbl");
    ForceDirectories(folder.Folder() + "a rather long folder name");
    MenuItem(form, "Сохранить как Tbl ...")->trigger();
    form->seLeft->setValue(3);
    form->seRight->setValue(3);
    ASSERT_FALSE(form->sbMesg[0]->text().isEmpty());
    ASSERT_FALSE(form->sbMesg[1]->text().isEmpty());
    for (int width : {1000, 700, 500, 420}) {
        form->resize(width, 600);
        QApplication::processEvents();
        const QRect first = form->sbMesg[0]->geometry(), second = form->sbMesg[1]->geometry();
        EXPECT_LT(first.right(), second.left()) << width;
        EXPECT_LE(second.right(), form->statusBar()->contentsRect().right()) << width;
        EXPECT_GT(first.width(), 0) << width;
        EXPECT_GT(second.width(), 0) << width;
    }
}

// A table file written by another program after the window read it is not overwritten unasked:
// No keeps the other program's table and the typed cells; Yes writes the window's table.
TEST_F(TableWindowInUse, SaveAsksBeforeItOverwritesATableChangedOnDisk)
{
    const AnsiString name = scx_test::SaveTable(folder.Folder() + "t.tbl", 3, 3, 1, 1, "disk");
    dialogs->OpenAnswers.push_back({name});
    form->hmOpt1_Load->trigger();
    TypeKeys(form, 1, 1, "mine");
    ASSERT_FALSE(scx_test::SaveTable(name, 3, 3, 1, 1, "theirs").empty());
    const std::string theirs = *ReadWholeFile(name);
    QAction *save = MenuItem(form, "Сохранить");
    for (int answer : {mrNo, mrYes}) {
        dialogs->Messages.clear();
        dialogs->MessageAnswers.push_back(answer);
        save->trigger();
        ASSERT_EQ(dialogs->Messages.size(), 1u);
        EXPECT_EQ(AnsiToUtf8(dialogs->Messages[0].Text),
                  AnsiToUtf8(Ansi("Файл ") + name + Ansi(" изменён на диске после того, как таблица его прочла.") + "\r\n" +
                             Ansi("Записать таблицу поверх него?")));
        TableModel onDisk;
        ASSERT_TRUE(LoadTblFile(onDisk, name));
        EXPECT_EQ(onDisk.Cell(1, 1), answer == mrYes ? "mine" : "theirs");
        EXPECT_EQ(form->Editor.Table.Cell(1, 1), "mine");
        EXPECT_EQ(form->Editor.Modified(), answer == mrNo);
    }
    // Written by the window, the file is its own again: later saves ask nothing.
    TypeKeys(form, 2, 2, "more");
    dialogs->Messages.clear();
    save->trigger();
    EXPECT_TRUE(dialogs->Messages.empty());
    EXPECT_FALSE(form->Editor.Modified());
}

} // namespace

// A workbook import that ends without a table (the question about the table shown cancelled, a
// file that is no workbook) leaves no "connecting" text in the status line: nothing goes on.
TEST_F(TableWindowInUse, AnImportThatEndsWithoutATableLeavesNoConnectingStatus)
{
    TypeKeys(form, 1, 1, "kept");
    QAction *import = MenuItem(form, "Загрузить Excel в Таблицу с фиксир.зоной");
    ASSERT_NE(import, nullptr);
    struct Case {
        const char *file;
        int answer;  // to the question about the table shown
    } cases[] = {{"ruled.xlsx", mrCancel}, {"make_fixtures.py", mrCancel}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ExcelConnected = false;  // as at the first import of a run
        dialogs->OpenAnswers.push_back({AnsiString(SCX_FIXTURES "/table/") + c.file});
        dialogs->MessageAnswers.push_back(c.answer);
        import->trigger();
        EXPECT_EQ(form->Editor.Table.Cell(1, 1), "kept");
        EXPECT_EQ(form->sbMesg[0]->text().toStdString(), "");
    }
}
