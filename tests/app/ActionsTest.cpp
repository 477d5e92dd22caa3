/*
 * Drives the main window's actions on a real window and checks the effect on the editor, the
 * recent list, the tool windows and the clipboard. Tests build the window with Make(), open
 * documents, then trigger a QAction or send key and mouse events to reach the same code a user
 * would. Results are read back from the window's own members and from Dlg, which records the
 * messages shown and supplies scripted answers. The clipboard is shared by the whole process, so
 * tests that depend on it set or clear it first.
 */
#include "MainWindowFixture.h"
#include <QCoreApplication>
#include "table/UtableExtr.h"
#include "formula/MathFormulEdit.h"
#include "app/DocSpecialSetTools.h"
#include "app/ConvertUnicodeHtml.h"

#include "platform/Clipboard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>

TEST_F(MainWindowTest, ActionsCarryTheirCaptionsAndShortcuts)
{
    TFormDocSpecialSet &f = Make();
    const struct {
        QAction *action;
        // Compared exactly, so the double spaces and the trailing space of the Russian captions
        // are part of the expected text.
        const char *caption;
        // An empty sequence means the action must have no shortcut; the row fails if one is added.
        QKeySequence key;
    } table[] = {
        {f.ActFileNew, "New", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {f.ActFileOpen, "Open..", QKeySequence(Qt::CTRL | Qt::Key_L)},
        {f.ActFileSave, "Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {f.ActSaveAll, "Save all", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
        {f.ActFileSaveAs, "Save as..", QKeySequence(Qt::Key_F2)},
        {f.ActFileClose, "Close", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {f.ActCloseAll, "Close all", QKeySequence(Qt::Key_F4)},
        {f.ActExit, "Exit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {f.ActSrch, "Find", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {f.ActSrchNxt, "Find Next", QKeySequence(Qt::Key_F3)},
        {f.ActRepl, "Replace", QKeySequence()},
        {f.ActCopy, "Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {f.ActCut, "Cut", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {f.ActPaste, "Paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {f.ActSelAll, "Select all", QKeySequence(Qt::CTRL | Qt::Key_A)},
        {f.ActSelStart, "Select from start", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B)},
        {f.ActSelEnd, "Select to end", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E)},
        {f.mmShow, "[Просмотр и Печать]  ", QKeySequence()},
        {f.mmPar3, "Флаг:  Выравнивание  с переносом слов ", QKeySequence()},
        {f.mmExm4, "Фрагмент матем. набора ", QKeySequence()},
    };
    for (const auto &row : table) {
        EXPECT_EQ(row.action->text(), QString::fromUtf8(row.caption));
        // The caption is printed because two differing key sequences alone would not tell which
        // row failed.
        EXPECT_EQ(row.action->shortcut(), row.key) << row.caption;
    }
    // the commands without an effect are out of sight
    for (QAction *a : {f.ActSelDelete, f.ActAbout, f.ActExportRTF, f.ActSyntaxExport, f.ActSyntaxImport})
        EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
    // two menu bars: ten items in the window menu, four menus in the action menu bar
    EXPECT_EQ(f.MainMenu1->actions().size(), 10);
    // Both counts come from actions(), which also lists hidden entries and separators, so adding
    // either changes the number.
    EXPECT_EQ(f.MainMenu->actions().size(), 4);
}

TEST_F(MainWindowTest, ActionsAreEnabledByTheEditorState)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("a.txt", "abc\r\n");
    // Text left by an earlier test would make Paste enabled from the start.
    QApplication::clipboard()->clear();
    // The starting flags are refreshed by hand here; after this the test expects each triggered
    // command to leave them up to date without another call.
    f.UpdateActions();
    EXPECT_FALSE(f.ActCopy->isEnabled());
    EXPECT_FALSE(f.ActUndo->isEnabled());
    EXPECT_FALSE(f.ActPaste->isEnabled());
    EXPECT_FALSE(f.ActSaveAll->isEnabled());
    f.ActSelAll->trigger();
    EXPECT_TRUE(f.ActCopy->isEnabled());
    f.ActCopy->trigger();
    // Select all took the three characters of the line without its CR LF.
    EXPECT_EQ(GetClipboardText(), "abc");
    EXPECT_TRUE(f.ActPaste->isEnabled());
    // Moves the insertion point behind "abc". A paste that replaced the selected text would leave
    // "abc", not "abcabc".
    e->Range->SetSelStart(3);
    f.ActPaste->trigger();
    EXPECT_EQ(e->Lines->Get(0), "abcabc");
    EXPECT_TRUE(f.ActUndo->isEnabled());
    EXPECT_TRUE(f.ActSaveAll->isEnabled());
    // One undo must take back the whole three-character paste, not a single character.
    f.ActUndo->trigger();
    EXPECT_EQ(e->Lines->GetText(), "abc\r\n");
    f.ActReadOnly->trigger();
    EXPECT_TRUE(e->ReadOnly());
    f.ActReadOnly->trigger();
    EXPECT_FALSE(e->ReadOnly());
}

TEST_F(MainWindowTest, RecentEntriesOpenTheirFileOrShowItsPage)
{
    TFormDocSpecialSet &f = Make();
    const AnsiString a = WriteDoc("a.txt", "a\r\n"), b = WriteDoc("b.txt", "b\r\n");
    f.OpenFile(a);
    f.OpenFile(b);
    // One page stays after closing all, so the counts below are that page plus the documents
    // opened: 1 + 1 = 2, then 3 with b.txt.
    f.CloseAllPages();
    // The newest file comes first: b.txt was opened last and is entry 0, a.txt is entry 1.
    f.RecentActions[1]->trigger();  // a.txt
    ASSERT_EQ(f.Pages->count(), 2);
    EXPECT_EQ(f.ActiveEditor->Lines->FileName(), a);
    f.OpenFile(b);
    f.RecentActions[1]->trigger();  // open already: its page is shown
    EXPECT_EQ(f.Pages->count(), 3);
    EXPECT_EQ(f.ActiveEditor->Lines->FileName(), a);
    f.CloseAllPages();
    DeleteFile(b);
    // Entry 0 is still b.txt, because showing the open page of a.txt did not move that file to the
    // front.
    f.RecentActions[0]->trigger();  // gone: nothing happens, the entry stays
    EXPECT_EQ(f.Pages->count(), 1);
    EXPECT_TRUE(Dlg->Messages.empty());
    // The menu text is a local file name, so it is converted back before it is compared with the
    // name that was opened.
    EXPECT_EQ(FromLocalFileName(f.RecentActions[0]->text()), b);
}

TEST_F(MainWindowTest, FontCommandGivesTheEditorTheChosenFont)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("a.txt", "a\r\n");
    EXPECT_EQ(e->Font.Name, "MS Sans Serif");
    // Stands in for the font dialog: it receives the editor's current font and returns the chosen
    // one, or nullopt for a cancelled dialog. Starting from a copy keeps the attributes the user
    // did not touch.
    f.ChooseFont = [](const TFont &current) {
        TFont font = current;
        font.Name = "Courier New";
        font.SetSize(12);
        return std::optional<TFont>(font);
    };
    f.ActFont->trigger();
    EXPECT_EQ(e->Font.Name, "Courier New");
    EXPECT_EQ(e->Font.Size(), 12);
    f.ChooseFont = [](const TFont &) { return std::optional<TFont>(); };  // cancelled
    f.ActFont->trigger();
    EXPECT_EQ(e->Font.Name, "Courier New");
}

TEST_F(MainWindowTest, ToolWindowItemsOpenTheirWindowsAndTheExitProtocolFreesThem)
{
    TFormDocSpecialSet &f = Make();
    // The modeless tool windows (the modal ones are driven in their own suites).
    f.mmTabl->trigger();
    f.mmFormuls->trigger();
    f.mmConvCode->trigger();
    // The global pointers are dereferenced next, so a window that was not created has to end the
    // test here.
    ASSERT_NE(FormUTable, nullptr);
    ASSERT_NE(FormMathFormulEdit, nullptr);
    ASSERT_NE(FormConvertUnicodeHtml, nullptr);
    EXPECT_TRUE(FormUTable->isVisible());
    EXPECT_TRUE(FormMathFormulEdit->isVisible());
    EXPECT_TRUE(FormConvertUnicodeHtml->isVisible());
    // A minimised window comes back up when its item is chosen again.
    const std::vector<std::pair<QAction *, QWidget *>> items{
        {f.mmTabl, FormUTable}, {f.mmFormuls, FormMathFormulEdit}, {f.mmConvCode, FormConvertUnicodeHtml}};
    for (auto [item, window] : items) {
        window->showMinimized();
        ASSERT_TRUE(window->isMinimized());
        item->trigger();
        EXPECT_FALSE(window->isMinimized()) << window->objectName().toStdString();
        EXPECT_TRUE(window->isVisible()) << window->objectName().toStdString();
    }
    // Links whose window was never created are passed over; the others are closed the way the
    // program's exit closes them.
    for (const TToolWindowLink &w : DefaultToolWindows())
        if (w.Exists())
            w.CloseForExit();
    // Objects released with deleteLater go away when an event loop delivers the event. No loop
    // runs here, so the pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FormUTable, nullptr);
    EXPECT_EQ(FormMathFormulEdit, nullptr);
    EXPECT_EQ(FormConvertUnicodeHtml, nullptr);
}

// The word panel lives while Ctrl is held in the editor. When Ctrl goes up in another window (the
// find window that Ctrl+F opened took the focus), the panel no longer follows the pointer and the
// editor takes clicks again.
TEST_F(MainWindowTest, WordPanelEndsWhenCtrlIsReleasedInAnotherWindow)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    // setFocus gives real keyboard focus only inside an active window, so the test cannot go on
    // without one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    TZevSyntaxMemo *e = OpenDoc("a.txt", "alpha beta gamma\r\n");
    e->setFocus();
    QWidget *view = e->viewport();
    // Column 8 lies inside "beta", which takes columns 6 to 9 of the first line; half a row height
    // keeps the point within that row.
    const QPointF beta(e->GetRect(0, 1).Left + e->PixelOfColumn(8, 0), e->RowHeight / 2);
    // Sends the event straight to the viewport, so the result depends on the given modifiers and
    // not on the real pointer or keyboard.
    auto move = [&](Qt::KeyboardModifiers mods) {
        QMouseEvent ev(QEvent::MouseMove, beta, view->mapToGlobal(beta), Qt::NoButton, Qt::NoButton, mods);
        QApplication::sendEvent(view, &ev);
    };
    QTest::keyPress(e, Qt::Key_Control, Qt::ControlModifier);
    move(Qt::ControlModifier);
    ASSERT_TRUE(f.PanelWordInfo->isVisible());
    f.ActSrch->trigger();
    // The release goes to the find field, so the editor cannot count on its own key release
    // handling to end the panel.
    QTest::keyRelease(f.FindDialog->edFind, Qt::Key_Control);
    f.FindDialog->hide();
    move(Qt::NoModifier);
    EXPECT_FALSE(f.PanelWordInfo->isVisible());
    EXPECT_FALSE(e->WordInfoMode);
    // The caret lands on the clicked column, which shows that the click was handled as an ordinary
    // one again.
    QTest::mouseClick(view, Qt::LeftButton, {}, beta.toPoint());
    EXPECT_EQ(e->Range->Caret.x, 8);
}

// Text with characters that 1251 lacks is pasted only when the user agrees, by the menu and by
// the keys alike; what 1251 holds pastes without a question.
TEST_F(MainWindowTest, PasteOfCharactersOutside1251AsksFirst)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    TZevSyntaxMemo *e = OpenDoc("a.txt", "\r\n");
    const struct {
        const char *clip;
        // Held as a function so that the paste runs after the loop has prepared the text, the
        // caret and the clipboard.
        std::function<void()> paste;
        std::optional<int> answer;  // none: no question expected
        // The first line afterwards, in 1251 bytes: still empty after a refusal, and with one "?"
        // for the lacking character after consent.
        const char *result;
    } cases[] = {
        {"x \xE2\x89\xA4 y", [&] { f.ActPaste->trigger(); }, mrNo, ""},
        {"x \xE2\x89\xA4 y", [&] { QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); }, mrNo, ""},
        {"x \xE2\x89\xA4 y", [&] { QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier); }, mrNo, ""},
        {"x \xE2\x89\xA4 y", [&] { QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); }, mrYes, "x ? y"},
        {"\xD0\xB4\xD0\xB0 \xE2\x84\x96 1", [&] { f.ActPaste->trigger(); }, std::nullopt, "\xE4\xE0 \xB9 1"},
    };
    for (const auto &c : cases) {
        e->Lines->SetText("\r\n");
        e->Range->SetCaret({0, 0});
        QApplication::clipboard()->setText(QString::fromUtf8(c.clip));
        // Cleared for each case, so the size checked below counts the messages of this paste
        // alone.
        Dlg->Messages.clear();
        if (c.answer)
            Dlg->MessageAnswers = {*c.answer};
        c.paste();
        // Has to stop on a mismatch, since Messages[0] is read next.
        ASSERT_EQ(Dlg->Messages.size(), c.answer ? 1u : 0u) << c.clip;
        if (c.answer) {
            EXPECT_EQ(Dlg->Messages[0].Type, TMsgDlgType::mtWarning);
            // Compared as UTF-8 so that a failure prints readable text. The message gives the
            // number of lacking characters, then the line and code of the one found.
            EXPECT_EQ(AnsiToUtf8(Dlg->Messages[0].Text),
                      AnsiToUtf8(Ansi("В буфере обмена есть знаки, которых нет в Windows-1251: 1 (при вставке они станут знаком \"?\")") +
                                 "\r\n" + Ansi("  строка 1: U+2264") + "\r\n" + Ansi("Вставить текст?")));
        }
        EXPECT_EQ(e->Lines->Get(0), AnsiString(c.result)) << c.clip;
    }
}
