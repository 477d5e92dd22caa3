#include "MainWindowFixture.h"

#include "platform/Clipboard.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"

#include <QAction>

#include <set>

using ::testing::ElementsAre;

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
        AnsiString expected = t.Text;
        if (t.Tag == 11) {
            Dlg->OpenAnswers.push_back({Folder + "t.tbl"});
            expected = "[t](" + Folder + "t.tbl)";
        } else if (t.Tag == 12) {
            Dlg->OpenAnswers.push_back({Folder + "p.gif"});
            expected = "[g](src=\"" + Folder +
                       "p.gif\" width=\" \" height=\" \" hspace=\" \" vspace=\" \" align=\" \" border=\" \" "
                       "offtitsz=\"-1\" title=\" \")";
        }
        f.TagActions.at(t.Tag)->trigger();
        EXPECT_EQ(e->Lines->Get(0), "X" + expected + "Y") << "tag " << t.Tag;
        EXPECT_EQ(e->Range->Caret.x, int(1 + expected.size())) << "tag " << t.Tag;
        EXPECT_EQ(GetClipboardText(), "user's text") << "tag " << t.Tag;
        e->Range->Undo();
        EXPECT_EQ(e->Lines->Get(0), "XY") << "one undo, tag " << t.Tag;
        if (t.Tag == 12) {  // the program's own picture tag passes the picture check
            const AnsiString &line = "X" + expected + "Y";
            const size_t open = line.find("[g](") + 4, close = line.rfind(')');
            EXPECT_EQ(CheckImageAttributes(std::string_view(line).substr(open, close - open)), 1);
        }
        if (t.Tag == 7)
            EXPECT_EQ(CheckListAttributes(std::string_view(expected).substr(4, expected.size() - 5)), 1);
    }
    EXPECT_TRUE(Dlg->Messages.empty());
    // the dialogs of tags 11 and 12 keep their filter and title for a later Open
    EXPECT_EQ(Dlg->FileRequests.at(1).Title, Ansi("Выбор графического файла"));
    EXPECT_EQ(Dlg->FileRequests.at(0).Title, Ansi("Выбор табличного файла"));
    EXPECT_EQ(Dlg->FileRequests.at(0).Filter, Ansi("Табличные файлы (*.tbl)|*.tbl|Все файлы (*.*)|*.*"));
    f.OpenFile();
    EXPECT_EQ(Dlg->FileRequests.back().Title, Ansi("Выбор графического файла"));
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
