#include "MainWindowFixture.h"

#include "platform/Clipboard.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"

#include <QAction>
#include <QTest>

#include <set>

using ::testing::ElementsAre;

namespace {

// The text the tag item inserts; for the table and picture items the file its dialog is answered
// with: t.tbl or p.gif of the folder.
AnsiString AnswerFileOfTag(TScriptedDialogsGuard &dlg, const AnsiString &folder, const TTagItem &t)
{
    if (t.Tag == 11) {
        dlg->OpenAnswers.push_back({folder + "t.tbl"});
        return "[t](" + folder + "t.tbl)";
    }
    if (t.Tag == 12) {
        dlg->OpenAnswers.push_back({folder + "p.gif"});
        return "[g](src=\"" + folder +
               "p.gif\" width=\" \" height=\" \" hspace=\" \" vspace=\" \" align=\" \" border=\" \" "
               "offtitsz=\"-1\" title=\" \")";
    }
    return t.Text;
}

// Triggers the tag item with the caret where it stands (the file dialogs answered with t.tbl or
// pics/p.gif of the folder), checks the editor's lines, and that one undo takes the tag out.
void InsertAndUndo(TFormDocSpecialSet &f, TScriptedDialogsGuard &dlg, const AnsiString &folder, TZevSyntaxMemo *e,
                   int tag, const std::vector<AnsiString> &expected, const char *text)
{
    if (tag == 11)
        dlg->OpenAnswers.push_back({folder + "t.tbl"});
    if (tag == 12)
        dlg->OpenAnswers.push_back({folder + "pics/p.gif"});
    f.TagActions.at(tag)->trigger();
    std::vector<AnsiString> lines;
    for (int k = 0; k < e->Lines->Count(); ++k)
        lines.push_back(e->Lines->Get(k));
    EXPECT_EQ(lines, expected) << "tag " << tag << " in " << text;
    e->Range->Undo();
    EXPECT_EQ(e->Lines->GetText().find("[", 0), AnsiString::npos) << "one undo, tag " << tag;
}

} // namespace

TEST_F(MainWindowTest, EveryTagItemInsertsItsTextAtTheCaretAndLeavesTheClipboard)
{
    TFormDocSpecialSet &f = Make();
    std::set<int> tags;
    for (const TTagItem &t : TagItems())
        tags.insert(t.Tag);
    ASSERT_EQ(tags.size(), 39u);
    EXPECT_EQ(*tags.begin(), 1);
    EXPECT_EQ(*tags.rbegin(), 39);

    TZevSyntaxMemo *e = OpenDoc("doc.txt", "XY\r\n");
    for (const TTagItem &t : TagItems()) {
        SetClipboardText("user's text");
        e->Lines->SetText("XY\r\n");
        e->Range->SetCaret({1, 0});
        const AnsiString expected = AnswerFileOfTag(Dlg, Folder, t);
        f.TagActions.at(t.Tag)->trigger();
        if (t.HintKind == 2) {  // a tag of its own line splits the line
            EXPECT_EQ(e->Lines->GetText(), "X\r\n" + expected + "\r\nY\r\n") << "tag " << t.Tag;
            EXPECT_EQ(e->Range->Caret.y, 2) << "tag " << t.Tag;
            EXPECT_EQ(e->Range->Caret.x, 0) << "tag " << t.Tag;
        } else if (t.HintKind == 1) {  // a tag of the line's start begins the text after the caret
            EXPECT_EQ(e->Lines->GetText(), "X\r\n" + expected + "Y\r\n") << "tag " << t.Tag;
            EXPECT_EQ(e->Range->Caret.y, 1) << "tag " << t.Tag;
            EXPECT_EQ(e->Range->Caret.x, int(expected.size())) << "tag " << t.Tag;
        } else {
            EXPECT_EQ(e->Lines->Get(0), "X" + expected + "Y") << "tag " << t.Tag;
            EXPECT_EQ(e->Range->Caret.x, int(1 + expected.size())) << "tag " << t.Tag;
        }
        EXPECT_EQ(GetClipboardText(), "user's text") << "tag " << t.Tag;
        e->Range->Undo();
        EXPECT_EQ(e->Lines->Get(0), "XY") << "one undo, tag " << t.Tag;
        if (t.Tag == 12) {  // the program's own picture tag passes the picture check
            const AnsiString &line = expected;
            const size_t open = line.find("[g](") + 4, close = line.rfind(')');
            EXPECT_EQ(CheckImageAttributes(std::string_view(line).substr(open, close - open)), 1);
        }
        if (t.Tag == 7) {
            EXPECT_EQ(CheckListAttributes(std::string_view(expected).substr(4, expected.size() - 5)), 1);
        }
    }
    EXPECT_TRUE(Dlg->Messages.empty());
    // the dialogs of tags 11 and 12 start in the document's folder; a later Open asks for a text
    // file again, not with their filter and title
    EXPECT_EQ(Dlg->FileRequests.at(1).Title, Ansi("Выбор графического файла"));
    EXPECT_EQ(Dlg->FileRequests.at(0).Title, Ansi("Выбор табличного файла"));
    EXPECT_EQ(Dlg->FileRequests.at(0).Filter, Ansi("Табличные файлы (*.tbl)|*.tbl|Все файлы (*.*)|*.*"));
    EXPECT_EQ(Dlg->FileRequests.at(0).InitialDir, Folder);
    EXPECT_EQ(Dlg->FileRequests.at(1).InitialDir, Folder);
    f.OpenFile();
    EXPECT_EQ(Dlg->FileRequests.back().Title, "");
    EXPECT_EQ(Dlg->FileRequests.back().Filter, Ansi("Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*"));
}

// A tag that must begin its line, chosen from the menu with the caret past a line's end, gets no
// blank before it; a tag of its own line goes on a line of its own, also from between two words.
TEST_F(MainWindowTest, LineStartTagsBeginTheirLineWhereverTheCaretStands)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    const AnsiString picture = "[g](src=\"" + Folder + "pics/p.gif\" width=\" \" height=\" \" hspace=\" \" vspace=\" \" "
                               "align=\" \" border=\" \" offtitsz=\"-1\" title=\" \")";
    const AnsiString table = "[t](" + Folder + "t.tbl)";
    struct Case {
        int tag;
        int line, rights;  // the caret: End on that line, then Right (Left when negative) so many times
        const char *text;
        std::vector<AnsiString> lines;
    } cases[] = {
        {12, 1, 4, "abc\r\n\r\nxyz\r\n", {"abc", picture, "xyz"}},          // past the end of an empty line
        {12, 0, 3, "abc\r\n\r\nxyz\r\n", {"abc", picture, "", "xyz"}},      // past the end of a text
        {11, 0, 0, "abc\r\n", {"abc", table}},                                 // at the end of a text
        {11, 1, 2, "abc\r\n   \r\n", {"abc", table}},                          // blanks only: they go
        {1, 1, 3, "abc\r\n\r\n", {"abc", "[p]"}},                               // a line-start tag
        {22, 0, 2, "abc\r\n", {"abc", "[pg]"}},
        {15, 0, 2, "abc\r\n", {"abc  [b]"}},                                    // a tag of the caret: at the caret
        {12, 1, -4, "abc\r\nde  fg\r\n", {"abc", "de", picture, "fg"}},      // between two words
        {11, 0, -3, "ab cd\r\n", {"ab", table, "cd"}},
        {22, 0, -2, "abcd\r\n", {"ab", "[pg]", "cd"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        TZevSyntaxMemo *e = OpenDoc("doc" + std::to_string(n++) + ".txt", c.text);
        f.activateWindow();
        e->setFocus();
        QTest::keyClick(e, Qt::Key_Home, Qt::ControlModifier);
        for (int k = 0; k < c.line; ++k)
            QTest::keyClick(e, Qt::Key_Down);
        QTest::keyClick(e, Qt::Key_End);
        for (int k = 0; k < std::abs(c.rights); ++k)
            QTest::keyClick(e, c.rights > 0 ? Qt::Key_Right : Qt::Key_Left);
        ASSERT_EQ(e->Range->Caret.x, int(e->Lines->Get(c.line).size()) + c.rights) << "tag " << c.tag;
        InsertAndUndo(f, Dlg, Folder, e, c.tag, c.lines, c.text);
    }
    EXPECT_TRUE(Dlg->Messages.empty());
    f.hide();
}

// Every tag that begins a line, chosen from the menu with the caret between two words or with a
// word selected, splits the line there and keeps every word, as one undoable edit.
TEST_F(MainWindowTest, LineStartTagsSplitTheLineMidLineAndKeepASelectedWord)
{
    TFormDocSpecialSet &f = Make();
    f.show();
    int n = 0, kinds[3] = {};
    for (const TTagItem &t : TagItems()) {
        if (t.HintKind == 0)
            continue;
        ++kinds[t.HintKind];
        for (const bool selected : {false, true}) {
            const std::string text = "Second line of text";
            TZevSyntaxMemo *e = OpenDoc("split" + std::to_string(n++) + ".txt", "First\r\n" + text + "\r\n");
            f.activateWindow();
            e->setFocus();
            QTest::keyClick(e, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClick(e, Qt::Key_Down);
            QTest::keyClick(e, Qt::Key_Home);
            for (int k = 0; k < 7; ++k)  // before "line", or "line" selected
                QTest::keyClick(e, Qt::Key_Right);
            if (selected)
                for (int k = 0; k < 4; ++k)
                    QTest::keyClick(e, Qt::Key_Right, Qt::ShiftModifier);
            ASSERT_EQ(e->Range->GetSelText(), selected ? "line" : "") << "tag " << t.Tag;
            const AnsiString tag = AnswerFileOfTag(Dlg, Folder, t);
            f.TagActions.at(t.Tag)->trigger();
            const AnsiString expected = t.HintKind == 2 ? "First\r\nSecond\r\n" + tag + "\r\nline of text\r\n"
                                                        : "First\r\nSecond\r\n" + tag + "line of text\r\n";
            EXPECT_EQ(e->Lines->GetText(), expected) << "tag " << t.Tag << (selected ? " over a word" : "");
            e->Range->Undo();
            EXPECT_EQ(e->Lines->GetText(), "First\r\n" + text + "\r\n") << "one undo, tag " << t.Tag;
        }
    }
    EXPECT_EQ(kinds[1], 9);  // [p] [pp] [h] [lh] [li] [sz] [fl] [ml] [sh]
    EXPECT_EQ(kinds[2], 7);  // [l] [/l] [t] [g] [o] [/o] [pg]
    EXPECT_TRUE(Dlg->Messages.empty());
    f.hide();
}

// A tag that begins a line never goes before the document's "Font:" header, wherever on the
// header line the caret stands (a file opens with the caret at 1:1): it begins the first line
// after the header, or a new line when the header is all there is. Other first lines, and tags
// of the caret's own place, are left as they were.
TEST_F(MainWindowTest, LineStartTagsGoAfterTheFontHeader)
{
    TFormDocSpecialSet &f = Make();
    const AnsiString table = "[t](" + Folder + "t.tbl)";
    struct Case {
        int tag, x;  // the caret on the first line
        const char *text;
        std::vector<AnsiString> lines;
    } cases[] = {
        {1, 0, "Font: Cur#L\r\nText\r\n", {"Font: Cur#L", "[p]Text"}},
        {2, 4, "Font: Cur#L\r\nText\r\n", {"Font: Cur#L", "[pp]Text"}},
        {22, 0, "Font: Rom#12\r\nText\r\n", {"Font: Rom#12", "[pg]", "Text"}},
        {11, 11, "Font: Arl#S\r\n\r\nText\r\n", {"Font: Arl#S", table, "Text"}},
        {1, 0, "Font: Arl#M", {"Font: Arl#M", "[p]"}},                         // the header alone
        {1, 0, "Title; Font: Rom#L\r\nText\r\n", {"Title; Font: Rom#L", "[p]Text"}},
        {1, 0, "Font: Xyz#L\r\nText\r\n", {"[p]Font: Xyz#L", "Text"}},      // no header: at the caret
        {15, 0, "Font: Cur#L\r\nText\r\n", {"[b]Font: Cur#L", "Text"}},     // a tag of the caret
    };
    int n = 0;
    for (const Case &c : cases) {
        TZevSyntaxMemo *e = OpenDoc("head" + std::to_string(n++) + ".txt", c.text);
        ASSERT_EQ(e->Range->Caret.y, 0);
        e->Range->SetCaret({c.x, 0});
        InsertAndUndo(f, Dlg, Folder, e, c.tag, c.lines, c.text);
    }
    EXPECT_TRUE(Dlg->Messages.empty());
}

TEST_F(MainWindowTest, TheStartPageRefusesTagsAndPaste)
{
    TFormDocSpecialSet &f = Make();
    SetClipboardText("text");
    for (int tag : {1, 11, 12}) {
        f.TagActions.at(tag)->trigger();
    }
    f.UpdateActions();
    ASSERT_TRUE(f.ActPaste->isEnabled());
    f.ActPaste->trigger();
    const AnsiString refusal = Ansi("Задайте файл спецнабора");
    EXPECT_THAT(MessageTexts(), ElementsAre(refusal, refusal, refusal, refusal));
    EXPECT_TRUE(Dlg->FileRequests.empty());  // no file dialog for a refused tag
    EXPECT_EQ(f.ActiveEditor->Lines->GetText(), "");
    EXPECT_EQ(GetClipboardText(), "text");
}

TEST_F(MainWindowTest, TagItemsCarryTheirHints)
{
    TFormDocSpecialSet &f = Make();
    EXPECT_EQ(FromQStringRaw(f.TagActions.at(11)->toolTip()),
              Ansi("Вставка тега в позицию курсора в начале отдельной строки, параметр - имя файла типа .tbl"));
    EXPECT_EQ(FromQStringRaw(f.TagActions.at(5)->toolTip()), Ansi("Вставка тега в позицию курсора"));
    EXPECT_EQ(FromQStringRaw(f.TagActions.at(24)->text()), Ansi("[sh](J1|J2) - сдвиг границ абзаца"));
}
