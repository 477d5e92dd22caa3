// Documents made with the main window's own commands, then shown: what the menus insert, the
// generator finds and draws.
#include "MainWindowFixture.h"

#include "generator/ShowfileC.h"
#include "generator/SpecSetParamsWindow.h"
#include "generator/Ufunc5s.h"
#include "platform/Clipboard.h"
#include "platform/ModalForms.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QStatusBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using ::testing::ElementsAre;

namespace {

const AnsiString DataFolder = AnsiString(SCX_SOURCE_DIR) + "/data/";

// Answers every modal form (the page choice) with OK: all pages.
struct TAllPagesGuard {
    TModalFormHook Old = SetModalFormHook([](QDialog &) { return int(mrOk); });
    ~TAllPagesGuard() { SetModalFormHook(Old); }
};

bool CopyFile(const AnsiString &from, const AnsiString &to)
{
    const std::optional<std::string> bytes = ReadWholeFile(from);
    return bytes && ForceDirectories(ExtractFileDir(to)) && WriteWholeFile(to, *bytes);
}

// How many lines of the last layout begin with start.
int LayoutLinesStarting(const AnsiString &start)
{
    int n = 0;
    for (const AnsiString &l : GeneratorState().LayoutLines)
        n += l.starts_with(start) ? 1 : 0;
    return n;
}

} // namespace

TEST_F(MainWindowTest, PictureAndTableChosenOutsideTheProgramFolderAreShown)
{
    TFormDocSpecialSet &f = Make();
    QTemporaryDir elsewhere;
    const AnsiString docs = FromLocalFileName(elsewhere.path()) + "/";
    ASSERT_TRUE(CopyFile(DataFolder + "INFILES/_demopic1.gif", docs + "img/a.gif"));
    ASSERT_TRUE(CopyFile(DataFolder + "INFILES/_demotab1.tbl", docs + "t.tbl"));

    TZevSyntaxMemo *e = OpenDoc("doc.txt", "[p]Text.[/p]\r\n\r\n\r\n");
    e->Range->SetCaret({0, 1});
    Dlg->OpenAnswers.push_back({docs + "img/a.gif"});
    f.TagActions.at(12)->trigger();
    e->Range->SetCaret({0, 2});
    Dlg->OpenAnswers.push_back({docs + "t.tbl"});
    f.TagActions.at(11)->trigger();
    ASSERT_EQ(e->Lines->Get(2), "[t](" + docs + "t.tbl)");

    {
        TAllPagesGuard pages;
        f.mmShow->trigger();
    }
    EXPECT_TRUE(Dlg->Messages.empty()) << (Dlg->Messages.empty() ? "" : AnsiToUtf8(Dlg->Messages[0].Text));
    const TGeneratorState &S = GeneratorState();
    EXPECT_EQ(S.PreviewImages.size(), 1u);
    EXPECT_EQ(LayoutLinesStarting("[g](src=\"" + docs), 1);
    EXPECT_EQ(LayoutLinesStarting("[t](" + docs), 1);
    CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
}

// A table whose folder and file names hold blanks, chosen from the menu, is found and drawn; a
// document's tag written before, without blanks, reads as it did.
TEST_F(MainWindowTest, TableChosenFromTheMenuWithBlanksInItsPathIsShown)
{
    TFormDocSpecialSet &f = Make();
    QTemporaryDir elsewhere;
    const AnsiString docs = FromLocalFileName(elsewhere.path()) + "/my  tables/";
    ASSERT_TRUE(CopyFile(DataFolder + "INFILES/_demotab1.tbl", docs + "table one.tbl"));
    ASSERT_TRUE(CopyFile(DataFolder + "INFILES/_demotab1.tbl", Folder + "t.tbl"));

    TZevSyntaxMemo *e = OpenDoc("doc.txt", "[p]Text before.[/p]\r\n\r\n[p]Between.[/p]\r\n[t](t.tbl)\r\n[p]After.[/p]\r\n");
    e->Range->SetCaret({0, 1});
    Dlg->OpenAnswers.push_back({docs + "table one.tbl"});
    f.TagActions.at(11)->trigger();
    ASSERT_EQ(e->Lines->Count(), 5);
    {
        TAllPagesGuard pages;
        f.mmShow->trigger();
    }
    EXPECT_TRUE(Dlg->Messages.empty()) << (Dlg->Messages.empty() ? "" : AnsiToUtf8(Dlg->Messages[0].Text));
    const TGeneratorState &S = GeneratorState();
    EXPECT_EQ(S.PreviewImages.size(), 1u);
    EXPECT_EQ(LayoutLinesStarting("[t]("), 2);
    EXPECT_EQ(S.Tables.size(), 2u);
    EXPECT_EQ(S.Tables.count(docs + "table one.tbl"), 1u);
    CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
}

TEST_F(MainWindowTest, EscWhileThePagesAreDrawnShowsNothingHalfDoneAndSaysSo)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("doc.txt", "[p]one[/p]\r\n[pg]\r\n[p]two[/p]\r\n[pg]\r\n[p]three[/p]\r\n");
    {
        TAllPagesGuard pages;
        f.mmShow->trigger();
    }
    EXPECT_EQ(f.StatusText(4), ""); // the processing text does not outlive the processing
    ASSERT_NE(FormShowFileC, nullptr);
    EXPECT_TRUE(FormShowFileC->isVisible());
    FormShowFileC->sbMesg->showMessage(QString::fromUtf8("Сгенерировано PDF страниц: 291"));

    // Esc reaches the main window while the chosen pages are drawn.
    TModalFormHook old = SetModalFormHook([e](QDialog &) {
        QCoreApplication::postEvent(e, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        return int(mrOk);
    });
    f.mmShow->trigger();
    SetModalFormHook(old);
    EXPECT_THAT(MessageTexts(), ElementsAre(Ansi("Пороцесс генерации прерван по Esc")));
    EXPECT_FALSE(FormShowFileC->isVisible());
    EXPECT_TRUE(GeneratorState().PreviewImages.empty());
    EXPECT_TRUE(FormShowFileC->Links.empty());
    EXPECT_TRUE(FormShowFileC->sbMesg->currentMessage().isEmpty());
    EXPECT_EQ(f.StatusText(4), Ansi("Процесс генерации прерван по Esc"));
    CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
}

TEST_F(MainWindowTest, ShowAgainBringsAMinimisedPreviewBack)
{
    TFormDocSpecialSet &f = Make();
    OpenDoc("doc.txt", "[p]Text.[/p]\r\n");
    TAllPagesGuard pages;
    f.mmShow->trigger();
    ASSERT_NE(FormShowFileC, nullptr);
    ASSERT_TRUE(FormShowFileC->isVisible());
    FormShowFileC->showMinimized();
    ASSERT_TRUE(FormShowFileC->isMinimized());
    f.mmShow->trigger();
    EXPECT_FALSE(FormShowFileC->isMinimized());
    EXPECT_TRUE(FormShowFileC->isVisible());
    CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
}

// Picture, table and page tags chosen from the menu with the caret between two words are laid
// out as a picture, a table and a new page, with both words kept.
TEST_F(MainWindowTest, TagsOfTheirOwnLineInsertedMidLineAreShown)
{
    TFormDocSpecialSet &f = Make();
    ASSERT_TRUE(CopyFile(DataFolder + "INFILES/_demopic1.gif", Folder + "a.gif"));
    ASSERT_TRUE(CopyFile(DataFolder + "INFILES/_demotab1.tbl", Folder + "t.tbl"));
    TZevSyntaxMemo *e = OpenDoc("doc.txt", "[p]alpha beta gamma delta\r\n");
    e->Range->SetCaret({9, 0});
    Dlg->OpenAnswers.push_back({Folder + "a.gif"});
    f.TagActions.at(12)->trigger();
    e->Range->SetCaret({5, 2});  // "beta |gamma delta"
    Dlg->OpenAnswers.push_back({Folder + "t.tbl"});
    f.TagActions.at(11)->trigger();
    e->Range->SetCaret({5, 4});  // "gamma| delta"
    f.TagActions.at(22)->trigger();
    ASSERT_EQ(e->Lines->Count(), 7);
    EXPECT_EQ(e->Lines->Get(6), "delta");
    {
        TAllPagesGuard pages;
        f.mmShow->trigger();
    }
    EXPECT_TRUE(Dlg->Messages.empty()) << (Dlg->Messages.empty() ? "" : AnsiToUtf8(Dlg->Messages[0].Text));
    const TGeneratorState &S = GeneratorState();
    EXPECT_EQ(S.PageEnds.size(), 2u);
    EXPECT_EQ(LayoutLinesStarting("[g]("), 1);
    EXPECT_EQ(LayoutLinesStarting("[t]("), 1);
    AnsiString words;
    for (const AnsiString &l : S.LayoutLines)
        for (const char *w : {"alpha", "beta", "gamma", "delta"})
            if (l.find(w) != AnsiString::npos)
                words += AnsiString(w) + " ";
    EXPECT_EQ(words, "alpha beta gamma delta ");
    CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
}

// Tags that begin a line, chosen mid-line or over a selected word, split the line there: shown,
// every word is laid out and nothing is reported.
TEST_F(MainWindowTest, LineStartTagsInsertedMidLineAreShown)
{
    TFormDocSpecialSet &f = Make();
    TZevSyntaxMemo *e = OpenDoc("doc.txt", "alpha beta\r\ngamma delta\r\nepsilon zeta\r\neta theta\r\n");
    e->Range->SetCaret({6, 0}); // "alpha |beta"
    f.TagActions.at(1)->trigger();
    e->Range->SetCaret({6, 2}); // "delta" selected
    e->Range->ExtendSelection(5, false, false);
    f.TagActions.at(4)->trigger();
    e->Range->SetCaret({7, 4}); // "epsilon| zeta"
    f.TagActions.at(23)->trigger();
    e->Range->SetCaret({3, 6}); // "eta| theta"
    f.TagActions.at(2)->trigger();
    ASSERT_EQ(e->Lines->Count(), 8);
    EXPECT_EQ(e->Lines->Get(1), "[p]beta");
    EXPECT_EQ(e->Lines->Get(3), "[h]delta");
    EXPECT_EQ(e->Lines->Get(5), "[fl]zeta");
    EXPECT_EQ(e->Lines->Get(7), "[pp]theta");
    {
        TAllPagesGuard pages;
        f.mmShow->trigger();
    }
    EXPECT_TRUE(Dlg->Messages.empty()) << (Dlg->Messages.empty() ? "" : AnsiToUtf8(Dlg->Messages[0].Text));
    AnsiString words;
    for (const char *w : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"})
        for (const AnsiString &l : GeneratorState().LayoutLines)
            if ((" " + l + " ").find(std::string(w)) != AnsiString::npos) {
                words += AnsiString(w) + " ";
                break;
            }
    EXPECT_EQ(words, "alpha beta gamma delta epsilon zeta eta theta ");
    CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
}

// A document without a "Font:" line is laid out in the font chosen in the parameters window,
// whatever was shown before, and the window goes on showing that choice.
TEST_F(MainWindowTest, ADocumentWithoutAFontLineTakesTheParametersChoice)
{
    struct TParamsGuard {
        TSpecSetParams Saved = DocumentParams();
        ~TParamsGuard() { DocumentParams() = Saved; }
    } params;
    TFormDocSpecialSet &f = Make();
    // Arial L chosen in the parameters window and set.
    TModalFormHook old = SetModalFormHook([](QDialog &d) {
        auto &w = static_cast<TFormSpecSetParams &>(d);
        w.show();
        w.pcParams->setCurrentWidget(w.tsFontParams);
        // on the round box of each item
        QTest::mouseClick(w.rgFont->Button(0), Qt::LeftButton, {}, QPoint(6, w.rgFont->Button(0)->height() / 2));
        QTest::mouseClick(w.rgSize->Button(0), Qt::LeftButton, {}, QPoint(6, w.rgSize->Button(0)->height() / 2));
        QTest::mouseClick(w.bbSetShwPar1, Qt::LeftButton);
        w.hide();
        return int(mrOk);
    });
    f.mmPar1->trigger();
    SetModalFormHook(old);
    TAllPagesGuard pages;
    ASSERT_NE(FormSpecSetParams, nullptr);
    ASSERT_EQ(FormSpecSetParams->rgFont->ItemIndex(), 0);
    TZevSyntaxMemo *plain = OpenDoc("plain.txt", "[p]text[/p]\r\n");
    f.mmShow->trigger();
    EXPECT_EQ(GeneratorState().BaseFontName, "Arial");
    const auto first = GeneratorState().PageEnds;
    OpenDoc("times.txt", "Font: Rom#L\r\n[p]text[/p]\r\n");
    f.mmShow->trigger();
    EXPECT_EQ(GeneratorState().BaseFontName, "Times New Roman");
    f.SelectEditorByIndex(f.PageIndexOfFile(plain->Lines->FileName()));
    f.mmShow->trigger();
    EXPECT_EQ(GeneratorState().BaseFontName, "Arial");
    EXPECT_EQ(f.StatusText(0), "Arl # L");
    EXPECT_EQ(GeneratorState().PageEnds, first);
    EXPECT_EQ(FormSpecSetParams->rgFont->ItemIndex(), 0);
    EXPECT_EQ(FormSpecSetParams->rgSize->ItemIndex(), 0);
    EXPECT_EQ(DocumentParams().rgFont, 0);
    EXPECT_TRUE(Dlg->Messages.empty()) << (Dlg->Messages.empty() ? "" : AnsiToUtf8(Dlg->Messages[0].Text));
    CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
}

// 30 untagged lines wider than the text, as a newcomer writes: each Show gives one warnings window
// listing the 30, before the pages are chosen, and no box of their own.
TEST_F(MainWindowTest, WideLinesOfOneShowAreListedInOneWindowBeforeThePageChoice)
{
    TFormDocSpecialSet &f = Make();
    AnsiString text;
    for (int i = 0; i < 30; ++i) {
        AnsiString line = Ansi("Строка ") + std::to_string(i + 1) + Ansi(" без тегов, какую пишет новичок:");
        while (line.size() < 130)
            line += Ansi(" слово");
        text += line.substr(0, 130) + "\r\n";
    }
    OpenDoc("wide.txt", text);
    std::vector<size_t> windowsAtChoice;
    TModalFormHook old = SetModalFormHook([&](QDialog &) {
        windowsAtChoice.push_back(Dlg->WarningWindows.size());
        return int(mrOk);
    });
    f.mmShow->trigger();
    f.mmShow->trigger();
    SetModalFormHook(old);
    EXPECT_EQ(windowsAtChoice, (std::vector<size_t>{1, 2}));
    ASSERT_EQ(Dlg->WarningWindows.size(), 2u);
    for (const std::vector<AnsiString> &w : Dlg->WarningWindows) {
        ASSERT_EQ(w.size(), 30u);
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_TRUE(w[i].starts_with(Ansi("Строка шире текста, строка ") + std::to_string(i + 1) + ":")) << AnsiToUtf8(w[i]);
    }
    EXPECT_TRUE(Dlg->Messages.empty()) << AnsiToUtf8(Dlg->Messages.front().Text);
    CloseGeneratorWindows(int(TExitResult::ApplicationExiting));
}
