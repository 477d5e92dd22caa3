/*
 * Drives the main window as a user would, through actions, key events and close(), and checks the
 * files, messages and pages that result. Make() gives the window to work on, Dlg answers its
 * dialogs from MessageAnswers and records what was asked in Messages, which a test clears between
 * steps to count anew. Settings pass from one window to the next through the ini file. The Esc
 * flag, the modal form hook, the editor hooks and the generator state live outside the window, so
 * a test that changes the flag or a hook puts it back.
 */
#include "MainWindowFixture.h"

#include "util/UfuncExtrContext.h"
#include "platform/ModalForms.h"
#include "generator/Ufunc5s.h"
#include "generator/ShowfileC.h"
#include "app/DocSpecialSetTools.h"
#include "util/SpecSetScaleEdit.h"

#include "platform/Clipboard.h"
#include "platform/Events.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTabWidget>

using ::testing::ElementsAre;

TEST_F(MainWindowTest, SettingsAreWrittenAtExitAndReadAtTheNextStart)
{
    TFormDocSpecialSet &f = Make();
    const AnsiString a = WriteDoc("a.txt", "a\r\n"), b = WriteDoc("b.txt", "b\r\n");
    f.OpenFile(a);
    f.OpenFile(b);
    f.mmPar2->trigger();
    EXPECT_TRUE(f.NoHyphenation);
    EXPECT_EQ(f.HyphMode, 2);
    // Closing must come before the file is read, since the settings are written at exit. The
    // newest document comes first: b was opened last, so it is Recent#1, and the three unused
    // slots are written empty.
    EXPECT_TRUE(f.close());
    const AnsiString ini = MainSettingsFileName();
    EXPECT_EQ(ExtractFilePath(ini), Folder);
    EXPECT_EQ(*ReadWholeFile(ini), "[Recents]\r\nRecent#1=" + b + "\r\nRecent#2=" + a +
                                       "\r\nRecent#3=\r\nRecent#4=\r\nRecent#5=\r\n\r\n[Params]\r\nHyph=1\r\nIndHyph=2\r\n");

    // The second window gets its state from the file just checked: IndHyph=2 checks mmPar2 again,
    // and of the five recent slots only the two filled ones show.
    TFormDocSpecialSet &g = Make();
    EXPECT_TRUE(g.mmPar2->isChecked());
    EXPECT_FALSE(g.mmPar3->isChecked());
    EXPECT_TRUE(g.NoHyphenation);
    EXPECT_EQ(g.HyphMode, 2);
    EXPECT_EQ(FromLocalFileName(g.RecentActions[0]->text()), b);
    EXPECT_TRUE(g.RecentActions[1]->isVisible());
    EXPECT_FALSE(g.RecentActions[2]->isVisible());
    EXPECT_EQ(g.Pages->count(), 1);  // recent files are listed, not opened
}

TEST_F(MainWindowTest, HyphenationSettingsOutOfRangeReadAsTheDefault)
{
    // Two values are no numbers ("abc" and the empty one) and two are numbers outside the range.
    // They must all end as mode 0, without a message.
    for (const char *value : {"abc", "7", "-1", ""}) {
        WriteWholeFile(Folder + "app_tests.ini", AnsiString("[Params]\r\nIndHyph=") + value + "\r\n");
        // Without this check a wrong file name would go unnoticed, because a missing file gives
        // the default too.
        ASSERT_TRUE(FileExists(MainSettingsFileName()));
        TFormDocSpecialSet &f = Make();
        EXPECT_EQ(f.HyphMode, 0) << value;
        EXPECT_TRUE(f.mmPar3->isChecked()) << value;
        EXPECT_FALSE(f.NoHyphenation);
        EXPECT_TRUE(Dlg->Messages.empty());
    }
}

TEST_F(MainWindowTest, ExitClosesToolWindowsFirstAndCancelKeepsTheProgram)
{
    TFormDocSpecialSet &f = Make();
    std::vector<AnsiString> closed;
    f.ToolWindows.clear();
    for (const char *name : {"FormMathFormulEdit", "FormSpecSetParams", "FormUTable"}) {
        const AnsiString n = name;
        // Each entry holds a name, a test whether the window takes part, and its closing.
        // FormSpecSetParams answers false, so just the other two land in closed, in list order.
        // The name is copied into the lambdas because it ends with each turn of the loop.
        f.ToolWindows.push_back({n, [n] { return n != "FormSpecSetParams"; }, [&closed, n] { closed.push_back(n); }});
    }
    TZevSyntaxMemo *a = OpenDoc("a.txt", "a\r\n");
    TZevSyntaxMemo *b = OpenDoc("b.txt", "b\r\n");
    a->Lines->SetText("a2\r\n");
    b->Lines->SetText("b2\r\n");
    Dlg->MessageAnswers = {mrNo, mrCancel};
    EXPECT_FALSE(f.close());
    EXPECT_THAT(closed, ElementsAre("FormMathFormulEdit", "FormUTable"));
    EXPECT_EQ(Dlg->Messages.size(), 2u);  // last page first; Cancel at the second
    EXPECT_EQ(f.Pages->count(), 2);
    EXPECT_FALSE(FileExists(MainSettingsFileName()));  // still running: nothing written

    Dlg->Messages.clear();
    Dlg->MessageAnswers = {mrNo};
    EXPECT_TRUE(f.close());
    // One question is left, for a.txt: b.txt got its No in the first try and is not asked about
    // again.
    EXPECT_EQ(Dlg->Messages.size(), 1u);
    EXPECT_TRUE(FileExists(MainSettingsFileName()));
}

TEST_F(MainWindowTest, ExitWithOnlyTheStartPageAsksNothing)
{
    TFormDocSpecialSet &f = Make();
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(Dlg->Messages.empty());
}

TEST_F(MainWindowTest, ShortcutsWorkWithTheRussianLayoutAndEscSetsTheAbortFlag)
{
    TFormDocSpecialSet &f = Make();
    QWidget *target = f.ActiveEditor;
    // Ctrl + the key of N, which types "т" in the Russian layout
    QKeyEvent ctrlN(QEvent::KeyPress, 0x0422, Qt::ControlModifier, QString::fromUtf8("т"));
    // The event carries the Cyrillic letter's code and not Key_N, so the shortcut must be
    // recognised from the letter.
    QApplication::sendEvent(target, &ctrlN);
    EXPECT_EQ(f.Pages->count(), 2);
    SetEscPressed(false);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // ActiveEditor is read anew, because Ctrl+N has opened another page since target was taken.
    QApplication::sendEvent(f.ActiveEditor, &esc);
    EXPECT_TRUE(EscPressed());
    SetEscPressed(false);
}

TEST_F(MainWindowTest, ShowRefusesAnEmptyTextAndShowsADocument)
{
    TFormDocSpecialSet &f = Make();
    // Two lines of blanks and a tab count as no text, though the document is not empty.
    TZevSyntaxMemo *e = OpenDoc("a.txt", "  \r\n\t\r\n");
    // Set beforehand to show that Show drops an old Esc request, even when it then refuses the
    // text.
    SetEscPressed(true);
    f.mmShow->trigger();
    EXPECT_FALSE(EscPressed());
    EXPECT_THAT(MessageTexts(), ElementsAre(Ansi("Нет текста спецнабора")));
    EXPECT_EQ(Dlg->Messages[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(f.StatusText(4), "");
    Dlg->Messages.clear();
    // The page choice is answered with all pages; the preview then shows the document.
    auto old = SetModalFormHook([](QDialog &) { return int(mrOk); });
    e->Lines->SetText("[p]text[/p]\r\n[pg]\r\nsecond page\r\n");
    f.mmShow->trigger();
    // The hook goes back before the checks, since the ASSERT below can leave the test early.
    SetModalFormHook(old);
    EXPECT_TRUE(Dlg->Messages.empty()) << (Dlg->Messages.empty() ? "" : AnsiToUtf8(Dlg->Messages[0].Text));
    EXPECT_FALSE(f.Generating);
    // [pg] splits the text in two, so there are two page ends and two preview images.
    EXPECT_EQ(GeneratorState().PageEnds.size(), 2u);
    EXPECT_EQ(GeneratorState().PreviewImages.size(), 2u);
    ASSERT_NE(FormShowFileC, nullptr);
    CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
}

TEST_F(MainWindowTest, MissingCambriaWarnsFirstAndThenEveryTenthTime)
{
    TFormDocSpecialSet &f = Make();
    // Eleven calls are the fewest that show a repeat: the first and the eleventh warn, those
    // between stay silent.
    for (int i = 0; i < 11; ++i)
        f.CheckCambriaFont(false);
    const AnsiString w = Ansi("Возможно некорректное отображение символов,") + "\r\n" +
                         Ansi("рекомендуется установить шрифт \"Cambria\"");
    EXPECT_THAT(MessageTexts(), ElementsAre(w, w));
    EXPECT_FALSE(GeneratorContext().UseCambria); // formulas are then drawn without it
    f.CheckCambriaFont(true);
    EXPECT_EQ(f.CambriaWarnCount, 21);
}

TEST_F(MainWindowTest, TemplatesAreMadeFromTheClipboardOpenedAndDeleted)
{
    TFormDocSpecialSet &f = Make();
    const AnsiString t1 = Folder + "MAKETS/tMaket1.txt";
    SetClipboardText("");
    f.actNewtMaket1->trigger();
    EXPECT_THAT(MessageTexts(), ElementsAre(Ansi("Буфер не содержит текстовый фрагмент")));
    EXPECT_FALSE(FileExists(t1));

    Dlg->Messages.clear();
    SetClipboardText("[p]first\r\nsecond");
    // A PDF from an earlier template of that name, put there to see it removed with the new text.
    WriteDoc("MAKETS/tMaket1.pdf", "%PDF");
    f.actNewtMaket1->trigger();
    EXPECT_EQ(*ReadWholeFile(t1), "Font: Rom#L\r\n[p]first\r\nsecond\r\n\r\n");
    EXPECT_FALSE(FileExists(Folder + "MAKETS/tMaket1.pdf"));
    ASSERT_EQ(f.Pages->count(), 2);
    EXPECT_EQ(f.ActiveEditor->Lines->FileName(), t1);
    EXPECT_FALSE(f.RecentActions[0]->isVisible());  // templates stay out of the recent files

    // a new template over an open, modified one: Cancel at the question changes nothing
    f.ActiveEditor->Lines->SetText("mine\r\n");
    SetClipboardText("other");
    Dlg->MessageAnswers = {mrCancel};
    f.actNewtMaket1->trigger();
    EXPECT_EQ(*ReadWholeFile(t1), "Font: Rom#L\r\n[p]first\r\nsecond\r\n\r\n");
    EXPECT_EQ(f.ActiveEditor->Lines->Get(0), "mine");
    // No: the page closes, the file is made anew and opened
    Dlg->MessageAnswers = {mrNo};
    f.actNewtMaket1->trigger();
    EXPECT_EQ(*ReadWholeFile(t1), "Font: Rom#L\r\nother\r\n\r\n");
    EXPECT_EQ(f.ActiveEditor->Lines->Get(1), "other");
    EXPECT_EQ(f.Pages->count(), 2);

    Dlg->Messages.clear();
    f.actOpntMaket2->trigger();
    EXPECT_THAT(MessageTexts(), ElementsAre(Ansi("Нет файла макета tMaket2")));

    // deleting asks first; No keeps the file
    Dlg->Messages.clear();
    Dlg->MessageAnswers = {mrNo};
    f.actDeltMaket1->trigger();
    EXPECT_THAT(MessageTexts(), ElementsAre(Ansi("Удалить tMaket1?")));
    EXPECT_TRUE(FileExists(t1));
    Dlg->MessageAnswers = {mrYes};
    f.actDeltMaket1->trigger();
    EXPECT_FALSE(FileExists(t1));
    EXPECT_EQ(f.Pages->count(), 1);
    EXPECT_EQ(f.ActiveEditor, f.EditorList[0]);
}

TEST_F(MainWindowTest, ShowWhileAGenerationRunsIsRefused)
{
    TFormDocSpecialSet &f = Make();
    OpenDoc("a.txt", "[p]text\r\n");
    // Set by hand to act as a running generation; Show must then return before it clears the Esc
    // flag.
    f.Generating = true;
    SetEscPressed(true);
    f.mmShow->trigger();
    EXPECT_TRUE(Dlg->Messages.empty());
    EXPECT_TRUE(EscPressed());  // the running generation's abort request stays
    SetEscPressed(false);
}

TEST_F(MainWindowTest, DoubleClickHandsTheLineToTheFormulaOrTheLineEditor)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("a.txt", "first\r\ntext [s]Sqrt(x)[/s] more\r\n");
    struct Case {
        int column;
        // Counted from 0, column 10 lies in Sqrt(x), column 2 in the word before the [s] tag and
        // column 23 in the word after [/s].
        bool formula;
    } cases[] = {{10, true}, {2, false}, {23, false}};
    std::vector<std::string> opened;
    FormulaAtCaretHook = [&](const AnsiString &, int) { opened.push_back("formula"); };
    ScaleEditorHook = [&](const AnsiString &, int) { opened.push_back("line"); };
    for (const Case &c : cases) {
        opened.clear();
        DocLinesBuffer().clear();
        e->Range->SetCaret({c.column, 1});
        // The double click only arms; the mouse down after it opens the editor and disarms. The
        // line editor finds both document lines in the buffer, the formula editor leaves it empty.
        f.EditorDblClick();
        f.EditorMouseDown();
        EXPECT_FALSE(DblClickArmed);
        EXPECT_EQ(opened, std::vector<std::string>{c.formula ? "formula" : "line"}) << c.column;
        EXPECT_EQ(DocLineIndex(), 1);
        EXPECT_EQ(DocLinesBuffer().size(), c.formula ? 0u : 2u);
    }
    // not armed: a plain mouse down does nothing
    opened.clear();
    f.EditorMouseDown();
    EXPECT_TRUE(opened.empty());
    // The hooks hold references to opened, which ends with this test.
    FormulaAtCaretHook = nullptr;
    ScaleEditorHook = nullptr;
}
