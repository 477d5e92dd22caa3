// Showing a document with tables leaves the table open in the editor as it was.
#include "table/UtableExtr.h"

#include "generator/Ufunc5s.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "util/UfuncExtrTable.h"
#include "TableTestSupport.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QTableView>
#include <gtest/gtest.h>

TEST(TableEditorAndDocuments, ShowingATableLeavesTheEditorsUnsavedTableAlone)
{
    scx_test::ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TableModel other;
    other.SetColCount(2);
    other.SetRowCount(2);
    other.SetCell(0, 0, Ansi("из файла"));
    ASSERT_TRUE(SaveTblFile(other, folder.Folder() + "doc.tbl"));

    TFormUTable *form = GetFormUTable();
    QAbstractItemModel *m = form->sgTab->model();
    // Goes through the view's model with EditRole, as typing in the grid does, so the editor
    // behind it is marked as modified. Cell (1, 1) is empty in doc.tbl, so loading that file into
    // the editor would lose this text and fail the later check.
    ASSERT_TRUE(m->setData(m->index(1, 1), QString::fromUtf8("не сохранено"), Qt::EditRole));
    ASSERT_TRUE(form->Editor.Modified());
    const int cols = form->Editor.Table.ColCount();

    TGeneratorState state;
    TSpecSetParams params;
    IGeneratorHost host;
    TStrings doc{Ansi("Текст"), "[t](doc.tbl)", Ansi("После")};
    ASSERT_EQ(GenerateDocument(state, doc, params, host), TGenerateResult::Shown);
    EXPECT_EQ(AnsiToUtf8(form->Editor.Table.Cell(1, 1)), "не сохранено");
    EXPECT_TRUE(form->Editor.Modified());
    EXPECT_EQ(form->Editor.Table.ColCount(), cols);

    form->ExitResult = TExitResult::ApplicationExiting;
    form->close();
    // The test runs no event loop of its own, so a deletion put off by closing the form has to be
    // delivered by hand before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
