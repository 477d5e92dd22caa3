// The table window as the main window opens it: layouts become editor pages, the help page
// shows in the help panel, the ruler marks the document's line length.
#include "MainWindowFixture.h"
#include "app/FileMerge.h"
#include "../common/ProcessEnded.h"
#include "generator/ShowfileC.h"
#include "generator/SpecSetParamsWindow.h"
#include "generator/Ufunc5s.h"
#include "platform/Events.h"
#include "platform/ModalForms.h"
#include "platform/Shell.h"
#include "platform/WindowPlacement.h"
#include "table/UtableExtr.h"
#include "util/UfuncExtrTable.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QTabWidget>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/stat.h>

namespace {

QAction *ItemShowing(QAction *const *items, const AnsiString &entry)
{
    for (int k = 0; k < RecentListSize; ++k)
        if (items[k]->isVisible() && items[k]->text().endsWith(ToQStringRaw(entry)))
            return items[k];
    ADD_FAILURE() << "no item for " << entry;
    static QAction none;
    return &none;
}

class TableWindowLinks : public MainWindowTest {
protected:
    void TearDown() override
    {
        CloseTableWindowForGood();
        CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
        DocumentParams() = SavedParams;
        SetPrinterPageCapacity(0);
        MainWindowTest::TearDown();
    }
    AnsiString SaveTable(const char *name)
    {
        TableModel t;
        t.SetColCount(2);
        t.SetCell(1, 0, "x");
        const AnsiString file = Folder + name;
        EXPECT_TRUE(SaveTblFile(t, file));
        return file;
    }
    TSpecSetParams SavedParams = DocumentParams();
};

TEST_F(TableWindowLinks, LayoutsOpenAsEditorPagesHeadedByTheParametersFont)
{
    TFormDocSpecialSet &f = Make();
    const AnsiString t1 = SaveTable("t1.tbl"), t2 = SaveTable("t2.tbl");
    f.mmTabl->trigger();
    ASSERT_NE(FormUTable, nullptr);
    EXPECT_TRUE(FormUTable->isVisible());
    Dlg->OpenAnswers.push_back({t1});
    FormUTable->hmOpt1_Load->trigger();
    ASSERT_EQ(FormUTable->Editor.CurrentTblName, t1);

    const int pages = f.Pages->count();
    FormUTable->hmOpt5_CrtMaket->trigger();
    ASSERT_EQ(f.Pages->count(), pages + 1) << "the layout opens in a new page";
    const AnsiString mak1 = Folder + "MAKETS/Mak_t1.txt";
    EXPECT_EQ(f.PageIndexOfFile(mak1), pages);
    EXPECT_EQ(f.ActiveEditor, f.EditorList.back());
    EXPECT_EQ(f.ActiveEditor->Lines->Get(0), "Font: Rom#L") << "no parameters window yet";
    EXPECT_EQ(f.ActiveEditor->Lines->Get(2), "[t](t1.tbl)");
    EXPECT_FALSE(FormUTable->isVisible()) << "the table window steps aside";

    // With the parameters window the layout takes its font and size.
    GetFormSpecSetParams();
    struct Case { int font, size, points; const char *header; } cases[] = {
        {0, 0, 12, "Font: Arl#L"}, {1, 1, 12, "Font: Cur#M"}, {2, 2, 12, "Font: Rom#S"}, {0, 3, 14, "Font: Arl#14"},
    };
    for (const Case &c : cases) {
        DocumentParams().rgFont = c.font;
        DocumentParams().rgSize = c.size;
        DocumentParams().seFontSize = c.points;
        EXPECT_EQ(FormUTable->Files.LayoutHeader(), c.header);
    }
    f.mmTabl->trigger();
    Dlg->OpenAnswers.push_back({t2});
    FormUTable->hmOpt1_Load->trigger();
    FormUTable->hmOpt5_CrtMaket->trigger();
    const AnsiString mak2 = Folder + "MAKETS/Mak_t2.txt";
    ASSERT_EQ(f.PageIndexOfFile(mak2), pages + 1);
    EXPECT_EQ(f.ActiveEditor->Lines->Get(0), "Font: Arl#14");

    // A layout item opens its layout again once its page was closed.
    f.SelectEditorByIndex(f.PageIndexOfFile(mak1));
    ASSERT_TRUE(f.ClosePage());
    ASSERT_EQ(f.PageIndexOfFile(mak1), -1);
    f.mmTabl->trigger();
    ItemShowing(FormUTable->Mak, "Mak_t1")->trigger();
    EXPECT_GE(f.PageIndexOfFile(mak1), 0);
    EXPECT_EQ(f.ActiveEditor->Lines->FileName(), f.EditorList[size_t(f.PageIndexOfFile(mak1))]->Lines->FileName());
    EXPECT_FALSE(FormUTable->isVisible());
    EXPECT_TRUE(Dlg->Messages.empty()) << AnsiToUtf8(Dlg->Messages.empty() ? AnsiString() : Dlg->Messages[0].Text);
}

// A new layout over a file that a page shows: a page with unsaved edits keeps file and text (the
// user is told); an unchanged page shows the new text afterwards, never the old one.
TEST_F(TableWindowLinks, ANewLayoutNeitherLosesNorStalesItsOpenPage)
{
    TFormDocSpecialSet &f = Make();
    const AnsiString t1 = SaveTable("t1.tbl");
    const AnsiString mak1 = Folder + "MAKETS/Mak_t1.txt";
    f.mmTabl->trigger();
    Dlg->OpenAnswers.push_back({t1});
    FormUTable->hmOpt1_Load->trigger();
    FormUTable->hmOpt5_CrtMaket->trigger();
    ASSERT_GE(f.PageIndexOfFile(mak1), 0);
    TZevSyntaxMemo *page = f.ActiveEditor;
    ASSERT_EQ(page->Lines->Get(0), "Font: Rom#L");
    const int pages = f.Pages->count();

    // The user writes on the layout's page, then asks for the layout anew in another font.
    page->setFocus();
    page->Range->SetCaret({0, 3});
    QTest::keyClicks(page, "mine ");
    ASSERT_TRUE(page->Lines->Modified());
    const AnsiString edited = page->Lines->GetText();
    GetFormSpecSetParams();
    DocumentParams().rgFont = 1;
    DocumentParams().rgSize = 1;
    f.mmTabl->trigger();
    Dlg->Messages.clear();
    FormUTable->hmOpt5_CrtMaket->trigger();
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_EQ(Dlg->Messages[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(AnsiToUtf8(Dlg->Messages[0].Text),
              AnsiToUtf8(Ansi("Макет ") + mak1 + Ansi(" открыт на странице главного окна и изменён там.") + "\r\n" +
                         Ansi("Сохраните или закройте эту страницу.")));
    EXPECT_EQ(ReadWholeFile(mak1)->substr(0, 11), "Font: Rom#L") << "the file stays as the page knows it";
    ASSERT_EQ(f.Pages->count(), pages);
    EXPECT_EQ(f.EditorList[size_t(f.PageIndexOfFile(mak1))], page);
    EXPECT_EQ(page->Lines->GetText(), edited);
    EXPECT_TRUE(page->Lines->Modified());

    // Saved, the page is unchanged: the new layout replaces it with the new text.
    f.SelectEditorByIndex(f.PageIndexOfFile(mak1));
    f.ActFileSave->trigger();
    ASSERT_FALSE(page->Lines->Modified());
    Dlg->Messages.clear();
    FormUTable->hmOpt5_CrtMaket->trigger();
    EXPECT_TRUE(Dlg->Messages.empty());
    EXPECT_EQ(f.Pages->count(), pages);
    const int at = f.PageIndexOfFile(mak1);
    ASSERT_GE(at, 0);
    EXPECT_EQ(f.ActiveEditor, f.EditorList[size_t(at)]);
    EXPECT_EQ(f.ActiveEditor->Lines->Get(0), "Font: Cur#M");
    EXPECT_EQ(f.ActiveEditor->Lines->GetText(), *ReadWholeFile(mak1));
    EXPECT_FALSE(FormUTable->isVisible());
}

TEST_F(TableWindowLinks, HelpShowsInTheHelpPanel)
{
    TFormDocSpecialSet &f = Make();
    WriteDoc("INFILES/_spstab.htm", Ansi("<html><body><p>Редактор таблиц</p></body></html>"));
    f.mmTabl->trigger();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), FormUTable);
    ClearShellOpenRequests();
    FormUTable->hmOpt3->trigger();
    StopShellOpenRecording();
    EXPECT_TRUE(ShellOpenRequests().empty()) << "not the desktop's viewer";
    EXPECT_TRUE(f.wbInform->source().toLocalFile().endsWith("INFILES/_spstab.htm"));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &f) << "the help panel is brought into view";
}

TEST_F(TableWindowLinks, TheRulerMarksTheLineLengthOfTheDocumentFont)
{
    TFormDocSpecialSet &f = Make();
    // Courier New 12 pt: 100 px per em at 600 dpi, 60 px per character, 4157 px of text width.
    const int courier12 = 69;
    auto opened = [&] {
        f.mmTabl->trigger();
        const int length = FormUTable->Editor.RulerLineLength;
        EXPECT_EQ(FormUTable->width(), std::min((length + 3) * CharWidthPx + FormUTable->Panel1->width() + 16,
                                                ClientRoom(FormUTable).width()));
        FormUTable->close();
        return length;
    };
    // Before any Show: the header of the open document, else the parameters' choice.
    ASSERT_NE(OpenDoc("a.txt", "Font: Cur#L\r\n[p]text\r\n"), nullptr);
    EXPECT_EQ(opened(), courier12) << "header";
    ASSERT_NE(OpenDoc("b.txt", "[p]text\r\n"), nullptr);
    DocumentParams().rgFont = 1;
    DocumentParams().rgSize = 0;
    EXPECT_EQ(opened(), courier12) << "parameters";
    DocumentParams().rgFont = 2;
    EXPECT_NE(opened(), courier12) << "another font, another length";

    ASSERT_NE(OpenDoc("c.txt", "Font: Cur#L\r\n[p]text\r\n"), nullptr);
    auto old = SetModalFormHook([](QDialog &) { return int(mrOk); });
    f.mmShow->trigger();
    SetModalFormHook(old);
    ASSERT_NE(FormShowFileC, nullptr);
    EXPECT_EQ(opened(), courier12) << "the shown document";
}

// Types text into cell (1, 1) as a user does: the first key opens the cell's editor, which
// takes the rest. Returns the editor, still open.
QLineEdit *StartTyping(QTableView *grid, const QString &text)
{
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTest::keyClicks(grid, text.left(1));
    auto *editor = grid->viewport()->findChild<QLineEdit *>();
    if (editor)
        QTest::keyClicks(editor, text.mid(1));
    return editor;
}

} // namespace

// A table with unsaved edits is asked about at exit whether its window is shown or was closed
// with its close box; Cancel keeps the program and the table, Yes saves the table.
TEST_F(TableWindowLinks, ExitAsksAboutAnEditedTableShownOrHidden)
{
    TFormDocSpecialSet &f = Make();
    const AnsiString created = Ansi("Интерактивная Таблица была создана.\r\nСохранить её в табличном файле?");
    int typed = 0;
    auto typeCell = [&] {
        f.mmTabl->trigger();
        ASSERT_NE(FormUTable, nullptr);
        QTableView *grid = FormUTable->sgTab;
        QLineEdit *editor = StartTyping(grid, QString("cell%1").arg(++typed));
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();  // the cell takes the text once the editor closes
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(grid->model()->index(1, 1).data().toString(), QString("cell%1").arg(typed));
    };
    for (bool hidden : {false, true}) {
        typeCell();
        if (hidden) {
            FormUTable->close();
            ASSERT_FALSE(FormUTable->isVisible());
        }
        Dlg->Messages.clear();
        Dlg->MessageAnswers = {mrCancel};
        EXPECT_FALSE(f.close()) << "hidden " << hidden;
        ASSERT_EQ(Dlg->Messages.size(), 1u) << "hidden " << hidden;
        EXPECT_EQ(Dlg->Messages[0].Text, created);
        EXPECT_TRUE(Dlg->Messages[0].Buttons & mbCancel);
        ASSERT_NE(FormUTable, nullptr) << "the table stays";
        EXPECT_EQ(FormUTable->sgTab->model()->index(1, 1).data().toString(), QString("cell%1").arg(typed));
    }
    // Yes saves the hidden table under the chosen name, and the program ends.
    const AnsiString file = Folder + "typed.tbl";
    Dlg->Messages.clear();
    Dlg->MessageAnswers = {mrYes};
    Dlg->SaveAnswers.push_back(file);
    EXPECT_TRUE(f.close());
    EXPECT_EQ(Dlg->Messages.size(), 1u) << "one question for the table";
    const std::optional<std::string> saved = ReadWholeFile(file);
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(saved->find("cell2"), std::string::npos);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormUTable, nullptr);
}

// Ended from outside (SIGTERM, as at a session's end) the program asks as at its close box:
// about the table, a text still in a cell's editor included, and about the documents. Cancel
// keeps it running with everything.
TEST_F(TableWindowLinks, EndedFromOutsideItAsksAboutTheTableAndTheDocuments)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *doc = OpenDoc("a.txt", "a\r\n");
    doc->Lines->SetText("a2\r\n");
    f.mmTabl->trigger();
    ASSERT_NE(FormUTable, nullptr);
    // no Enter: the text is still in the cell's editor
    ASSERT_NE(StartTyping(FormUTable->sgTab, "typed"), nullptr);
    ASSERT_FALSE(FormUTable->Editor.Modified());

    const AnsiString created = Ansi("Интерактивная Таблица была создана.\r\nСохранить её в табличном файле?");
    Dlg->MessageAnswers = {mrCancel};
    raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Dlg->Messages.empty(); }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_EQ(Dlg->Messages[0].Text, created);
    ASSERT_NE(FormUTable, nullptr);
    EXPECT_EQ(FormUTable->Editor.Table.Cell(1, 1), "typed");
    EXPECT_EQ(f.Pages->count(), 2);
    EXPECT_FALSE(FileExists(MainSettingsFileName())) << "still running";

    // No and No: the program's window closes, the document as it was on the disk.
    Dlg->Messages.clear();
    Dlg->MessageAnswers = {mrNo, mrNo};
    raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileExists(MainSettingsFileName()); }, 5000));
    EXPECT_THAT(MessageTexts(), ::testing::ElementsAre(created, Ansi("Сохранить изменения в ") + Folder + "a.txt ?"));
    EXPECT_EQ(*ReadWholeFile(Folder + "a.txt"), "a\r\n");
}

// Ended from outside while the merge list or the parameters are open (modal windows that may stay
// open for long), the program does not wait for them: the exit closes the window and asks about
// the documents at once. Cancel keeps the program and the document.
TEST_F(TableWindowLinks, EndedFromOutsideWithAModalToolWindowOpenAsksAtOnce)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *doc = OpenDoc("a.txt", "a\r\n");
    doc->Lines->SetText("a2\r\n");
    const AnsiString question = Ansi("Сохранить изменения в ") + Folder + "a.txt ?";
    struct Case {
        const char *name;
        QAction *item;
        std::function<QWidget *()> window;
    } cases[] = {{"merge", f.mmFileMerg, [] { return static_cast<QWidget *>(FormFileMerge); }},
                 {"parameters", f.mmPar1, [] { return static_cast<QWidget *>(FormSpecSetParams); }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Dlg->Messages.clear();
        Dlg->MessageAnswers = {mrCancel};
        bool opened = false, waited = false;
        QTimer::singleShot(0, [&] {
            opened = c.window() && c.window()->isVisible() && QApplication::activeModalWidget() == c.window();
            raise(SIGTERM);
        });
        // a program that waits for the window is let go after a while, so the test ends
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget *open = c.window(); open && open->isVisible()) {
                waited = Dlg->Messages.empty();
                open->close();
            }
        });
        guard.start(3000);
        c.item->trigger();  // returns when the modal window is gone
        QTest::qWait(50);
        EXPECT_TRUE(opened);
        EXPECT_FALSE(waited) << "the end of the program waited for the window";
        EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{question}));
        EXPECT_EQ(f.Pages->count(), 2);
        EXPECT_EQ(doc->Lines->GetText(), "a2\r\n");
        EXPECT_FALSE(FileExists(MainSettingsFileName())) << "still running";
    }
}

// Ended from outside while Ghostscript merges: the exit stops the run, which leaves no temporary
// and no Ghostscript behind and reports nothing more; Cancel at the document's question keeps
// the program with the document.
TEST_F(TableWindowLinks, EndedFromOutsideDuringAMergeStopsGhostscript)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *doc = OpenDoc("a.txt", "a\r\n");
    doc->Lines->SetText("a2\r\n");
    ASSERT_TRUE(ForceDirectories(Folder + "GSFILES"));
    ASSERT_TRUE(ForceDirectories(Folder + "m"));
    const AnsiString fakeGs = Folder + "GSFILES/gs";
    ASSERT_TRUE(WriteWholeFile(fakeGs, "#!/bin/sh\necho $$ > gs.pid.part && mv gs.pid.part gs.pid\nexec sleep 60\n"));
    ASSERT_EQ(chmod(AnsiToUtf8(fakeGs).c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(Folder + "m/a.pdf", "%PDF-1.4\n"));
    const QString pidFile = LocalFileName(Folder + "m/gs.pid");

    Dlg->MessageAnswers = {mrOk, mrCancel};  // the start of Ghostscript, the document
    bool merged = true;
    QTimer signal;
    QObject::connect(&signal, &QTimer::timeout, [&] {
        if (QFile::exists(pidFile)) {
            signal.stop();
            raise(SIGTERM);
        }
    });
    QTimer::singleShot(0, [&] {
        TFormFileMerge *w = FormFileMerge;
        ASSERT_NE(w, nullptr);
        w->edInpdir->setText(ToQStringRaw(Folder + "m"));
        w->edOutfile->setText("out.pdf");
        w->SetRowCount(3);
        w->SetCells(1, 1, "a.pdf");
        signal.start(20);
        merged = w->bbRunClick();
    });
    QTimer guard;  // a program that waits for the merge is let go, so the test ends
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        SetEscPressed(true);
        QTimer::singleShot(500, [] {
            if (FormFileMerge)
                FormFileMerge->close();
        });
    });
    guard.start(8000);
    f.mmFileMerg->trigger();
    guard.stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_FALSE(merged);
    const std::optional<std::string> pid = ReadWholeFile(Folder + "m/gs.pid");
    ASSERT_TRUE(pid);
    EXPECT_TRUE(scx_test::EndsWithin(pid_t(std::atol(pid->c_str())), 5000)) << "Ghostscript runs on";
    EXPECT_EQ(QDir(LocalFileName(Folder + "m")).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"a.pdf", "gs.pid"}));
    const std::vector<AnsiString> texts = MessageTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], Ansi("Сохранить изменения в ") + Folder + "a.txt ?");
    EXPECT_EQ(FormFileMerge, nullptr);
    EXPECT_EQ(f.Pages->count(), 2);
    EXPECT_EQ(doc->Lines->GetText(), "a2\r\n");
}
