#include "MainWindowFixture.h"

#include "platform/Keyboard.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>

using ::testing::ElementsAre;

namespace {
const AnsiString EndOf(const AnsiString &p)
{
    return Ansi("Конец поиска шаблона: ") + "\r\n'" + p + "'";
}
} // namespace

TEST_F(MainWindowTest, FindInTextCountsLineBreaksAsTwoAndNeverWraps)
{
    TFormDocSpecialSet &f = Make();
    f.SearchTextBuffer = {"abc", "xabc", Ansi("ABC ёлка")};
    struct Case {
        const char *pattern;
        int64_t offset;
        bool matchCase;
        bool found;
        int64_t result;
    } cases[] = {
        {"abc", -3, false, true, 0},    // from the text start
        {"abc", 0, false, true, 6},     // after the match at 0: the next line, its break counted 2
        {"abc", 6, false, true, 11},    // case folded
        {"abc", 6, true, false, 6},     // exact case: nothing after 6, no wrap to the start
        {"ЁЛКА", 0, false, true, 15},   // Russian letters folded, Ё included
        {"abc", 11, false, false, 11},  // past the last match
        {"bc", -1, false, true, 1},     // the search begins one pattern length after the offset
    };
    for (const Case &c : cases) {
        Dlg->Messages.clear();
        int64_t offset = c.offset;
        const AnsiString pattern = Ansi(c.pattern);
        EXPECT_EQ(f.FindInText(pattern, offset, c.matchCase), c.found) << c.pattern << " " << c.offset;
        EXPECT_EQ(offset, c.result) << c.pattern << " " << c.offset;
        if (c.found)
            EXPECT_TRUE(Dlg->Messages.empty());
        else
            EXPECT_THAT(MessageTexts(), ElementsAre(EndOf(pattern)));
    }
}

TEST_F(MainWindowTest, FindDialogStartsAtTheCaretAndContinuesAfterEachMatch)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("a.txt", "abcabc\r\nabc\r\n");
    e->Range->SetCaret({1, 0});  // inside the first match: it is not found
    f.FindDialog->SetFindText("abc");
    f.FindDialogFind();
    EXPECT_EQ(e->Range->GetSelStart(), 3);
    EXPECT_EQ(e->Range->GetSelText(), "abc");
    f.FindDialogFind();
    EXPECT_EQ(e->Range->GetSelStart(), 8);
    f.FindDialogFind();
    EXPECT_THAT(MessageTexts(), ElementsAre(EndOf("abc")));
    EXPECT_EQ(e->Range->GetSelStart(), 8);  // the last match stays selected
}

TEST_F(MainWindowTest, FindNextSearchesTheSelectedTextRightAfterIt)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("a.txt", "abAB\r\n");
    e->Range->SetSelStart(0);
    e->Range->SetSelLength(2);
    // the dialog's text differs from the selection: case is ignored even with match case set
    f.FindDialog->SetFindText("xy");
    f.FindDialog->cbMatchCase->setChecked(true);
    f.ActSrchNxtExecute();
    EXPECT_EQ(e->Range->GetSelStart(), 2);
    EXPECT_EQ(e->Range->GetSelText(), "AB");
    // with the same text the option holds
    f.FindDialog->SetFindText("AB");
    e->Range->SetSelStart(0);
    e->Range->SetSelLength(2);
    f.FindDialog->SetFindText("ab");
    f.ActSrchNxtExecute();
    EXPECT_THAT(MessageTexts(), ElementsAre(EndOf("ab")));
}

TEST_F(MainWindowTest, ReplaceAllReplacesAdjacentMatchesAsOneUndoableEdit)
{
    TFormDocSpecialSet &f = Make();
    struct Case {
        const char *text, *pattern, *replacement, *result;
        bool matchCase;
    } cases[] = {
        {"aaa\r\n", "a", "b", "bbb\r\n", false},
        {"a a a\r\n", "a", "b", "b b b\r\n", false},
        {"aaaa\r\n", "aa", "b", "bb\r\n", false},
        {"aAa\r\n", "a", "xx", "xxAxx\r\n", true},
        {"Мама\r\nмАМА\r\n", "ма", "па", "папа\r\nпапа\r\n", false},
        {"ab\r\nab\r\n", "ab", "", "\r\n\r\n", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        Dlg->Messages.clear();
        TZevSyntaxMemo *e = OpenDoc("r" + std::to_string(n++) + ".txt", Ansi(c.text));
        f.ReplaceDialog->SetFindText(Ansi(c.pattern));
        f.ReplaceDialog->SetReplaceText(Ansi(c.replacement));
        f.ReplaceDialog->cbMatchCase->setChecked(c.matchCase);
        f.ReplaceDialog->bbReplaceAll->click();
        EXPECT_EQ(e->Lines->GetText(), Ansi(c.result)) << c.text;
        EXPECT_THAT(MessageTexts(), ElementsAre(EndOf(Ansi(c.pattern))));
        e->Range->Undo();
        EXPECT_EQ(e->Lines->GetText(), Ansi(c.text)) << "one undo restores " << c.text;
    }
}

TEST_F(MainWindowTest, ReplaceAllStartsAtTheCaret)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("a.txt", "a a\r\na a\r\n");
    e->Range->SetCaret({2, 0});
    EXPECT_EQ(f.ReplaceAllFromCaret("a", "b", false), 3);
    EXPECT_EQ(e->Lines->GetText(), "a b\r\nb b\r\n");
}

TEST_F(MainWindowTest, ReplaceReplacesTheMatchAndSelectsTheNext)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("a.txt", "aa a\r\n");
    f.ReplaceDialog->SetFindText("a");
    f.ReplaceDialog->SetReplaceText("bb");
    f.ReplaceDialog->bbReplace->click();
    EXPECT_EQ(e->Lines->Get(0), "bba a");
    EXPECT_EQ(e->Range->GetSelStart(), 2);  // the adjacent match right after the replacement
    EXPECT_EQ(e->Range->GetSelText(), "a");
    f.ReplaceDialog->bbReplace->click();
    f.ReplaceDialog->bbReplace->click();
    EXPECT_EQ(e->Lines->Get(0), "bbbb bb");
    EXPECT_THAT(MessageTexts(), ElementsAre(EndOf("a")));
    f.ReplaceDialog->bbReplace->click();  // after a failed search nothing happens
    EXPECT_EQ(e->Lines->Get(0), "bbbb bb");
}

TEST_F(MainWindowTest, FindAndReplaceOpenTheirDialogsWithTheRussianLayout)
{
    TFormDocSpecialSet &f = Make();
    LoadKeyboardLayout("00000409");
    ClearKeyboardLayoutRequests();
    f.FindDialog->Tag = 5;
    f.ActSrch->trigger();
    EXPECT_TRUE(f.FindDialog->isVisible());
    EXPECT_EQ(f.FindDialog->Tag, 0);
    EXPECT_THAT(KeyboardLayoutRequests(), ElementsAre("00000419"));
    f.ActRepl->trigger();  // already Russian: no switch
    EXPECT_TRUE(f.ReplaceDialog->isVisible());
    EXPECT_EQ(KeyboardLayoutRequests().size(), 1u);
    EXPECT_FALSE(f.FindDialog->bbReplace->isVisible());
    LoadKeyboardLayout("00000409");
    ClearKeyboardLayoutRequests();
}

// The match is highlighted on the screen while the find dialog, not the editor, has the focus.
TEST_F(MainWindowTest, FindHighlightsTheMatchWhileItsDialogIsOpen)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    TZevSyntaxMemo *e = OpenDoc("doc.txt", "alpha beta gamma\r\n");
    e->Range->SetCaret({0, 0});
    const QColor sel(GetRValue(e->SelColor), GetGValue(e->SelColor), GetBValue(e->SelColor));
    const auto selectedPixels = [&] {
        // what the screen shows: the window as last painted, nothing painted anew for the shot
        QCoreApplication::processEvents();
        const QImage shot = f.screen()->grabWindow(f.winId()).toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += QColor(shot.pixel(x, y)) == sel ? 1 : 0;
        return n;
    };
    EXPECT_EQ(selectedPixels(), 0);
    f.ActSrch->trigger();
    f.FindDialog->edFind->setText("beta");
    f.FindDialog->bbFind->click();
    ASSERT_EQ(e->Range->GetSelText(), "beta");
    EXPECT_GT(selectedPixels(), 100);
    f.FindDialog->hide();
    f.hide();
}

// Enter typed into either dialog runs its default button, "Найти далее", as a click does; with a
// button focused, Enter runs that button.
TEST_F(MainWindowTest, EnterInTheFindAndReplaceDialogsSearches)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    struct Case {
        QAction *open;
        TFindReplaceDialog *dialog;
        Qt::Key key;
    } cases[] = {{f.ActSrch, f.FindDialog, Qt::Key_Return},
                 {f.ActSrch, f.FindDialog, Qt::Key_Enter},
                 {f.ActRepl, f.ReplaceDialog, Qt::Key_Return}};
    int n = 0;
    for (const Case &c : cases) {
        TZevSyntaxMemo *e = OpenDoc("enter" + std::to_string(n++) + ".txt", "one beta two beta\r\n");
        e->Range->SetCaret({0, 0});
        c.open->trigger();
        c.dialog->edFind->clear();
        c.dialog->edFind->setFocus();
        QTest::keyClicks(c.dialog->edFind, "beta");
        QTest::keyClick(c.dialog->edFind, c.key);
        EXPECT_EQ(e->Range->GetSelStart(), 4) << c.dialog->objectName().toStdString();
        EXPECT_EQ(e->Range->GetSelText(), "beta");
        QWidget *other = c.dialog == f.ReplaceDialog ? static_cast<QWidget *>(c.dialog->edReplace) : c.dialog->cbMatchCase;
        QTest::keyClick(other, c.key);  // from the other fields too: the next match
        EXPECT_EQ(e->Range->GetSelStart(), 13) << c.dialog->objectName().toStdString();
        EXPECT_TRUE(c.dialog->isVisible());
        EXPECT_EQ(e->Lines->Get(0), "one beta two beta");  // nothing replaced
        c.dialog->hide();
    }
    // Enter on the focused replace button replaces
    TZevSyntaxMemo *e = OpenDoc("enter-replace.txt", "beta\r\n");
    e->Range->SetCaret({0, 0});
    f.ActRepl->trigger();
    f.ReplaceDialog->SetFindText("beta");
    f.ReplaceDialog->SetReplaceText("gamma");
    f.ReplaceDialog->bbReplace->setFocus();
    QTest::keyClick(f.ReplaceDialog->bbReplace, Qt::Key_Return);
    EXPECT_EQ(e->Lines->Get(0), "gamma");
    f.ReplaceDialog->hide();
    f.hide();
}

// Esc closes either dialog, from its text field, its other fields and its buttons, as a dialog's
// Cancel does; the document and its selection stay as they were.
TEST_F(MainWindowTest, EscClosesTheFindAndReplaceDialogs)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    TZevSyntaxMemo *e = OpenDoc("esc.txt", "one beta two\r\n");
    e->Range->SetSelStart(4);
    e->Range->SetSelLength(4);
    struct Case {
        QAction *open;
        TFindReplaceDialog *dialog;
        QWidget *from;
    } cases[] = {{f.ActSrch, f.FindDialog, f.FindDialog->edFind},
                 {f.ActSrch, f.FindDialog, f.FindDialog->cbMatchCase},
                 {f.ActSrch, f.FindDialog, f.FindDialog->bbFind},
                 {f.ActRepl, f.ReplaceDialog, f.ReplaceDialog->edFind},
                 {f.ActRepl, f.ReplaceDialog, f.ReplaceDialog->edReplace},
                 {f.ActRepl, f.ReplaceDialog, f.ReplaceDialog->bbReplaceAll}};
    for (const Case &c : cases) {
        const std::string what = c.dialog->objectName().toStdString() + "/" + c.from->metaObject()->className();
        c.open->trigger();
        ASSERT_TRUE(c.dialog->isVisible()) << what;
        c.dialog->SetFindText("beta");
        c.dialog->SetReplaceText("gamma");
        c.from->setFocus();
        QTest::keyClick(c.from, Qt::Key_Escape);
        EXPECT_FALSE(c.dialog->isVisible()) << what;
        EXPECT_EQ(e->Lines->Get(0), "one beta two") << what;
        EXPECT_EQ(e->Range->GetSelStart(), 4) << what;
        EXPECT_EQ(e->Range->GetSelText(), "beta") << what;
        EXPECT_TRUE(Dlg->Messages.empty()) << what;
    }
    f.hide();
}

// A pattern typed with characters that 1251 lacks cannot occur in a document: find, replace and
// replace all end the search and change nothing, though each such character reads "?" in 1251.
TEST_F(MainWindowTest, PatternWithCharactersOutside1251FindsNothing)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    const struct {
        QAction *open;
        TFindReplaceDialog *dialog;
        QPushButton *TFindReplaceDialog::*button;
    } cases[] = {{f.ActSrch, f.FindDialog, &TFindReplaceDialog::bbFind},
                 {f.ActRepl, f.ReplaceDialog, &TFindReplaceDialog::bbReplace},
                 {f.ActRepl, f.ReplaceDialog, &TFindReplaceDialog::bbReplaceAll}};
    int n = 0;
    for (const auto &c : cases) {
        TZevSyntaxMemo *e = OpenDoc("q" + std::to_string(n++) + ".txt", "Why? Yes? No?\r\n");
        e->Range->SetCaret({0, 0});
        c.open->trigger();
        c.dialog->edFind->setText(QString::fromUtf8("\xE2\x89\xA4"));  // less than or equal
        c.dialog->edReplace->setText("<=");
        Dlg->Messages.clear();
        QTest::mouseClick(c.dialog->*c.button, Qt::LeftButton);
        EXPECT_EQ(e->Lines->Get(0), "Why? Yes? No?") << (c.dialog->*c.button)->text().toStdString();
        EXPECT_EQ(e->Range->GetSelText(), "");
        ASSERT_EQ(Dlg->Messages.size(), 1u);
        EXPECT_EQ(Dlg->Messages[0].Text, Ansi("Конец поиска шаблона: ") + "\r\n'?'");
        c.dialog->hide();
    }
    f.hide();
}
