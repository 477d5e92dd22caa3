// Documents made with the main window's own commands, then shown: what the menus insert, the
// generator finds and draws.
#include "MainWindowFixture.h"

#include "generator/ShowfileC.h"
#include "generator/Ufunc5s.h"
#include "platform/Clipboard.h"
#include "platform/ModalForms.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QStatusBar>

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
    int pictures = 0, tables = 0;
    for (const AnsiString &l : S.LayoutLines) {
        pictures += l.starts_with("[g](src=\"" + docs) ? 1 : 0;
        tables += l.starts_with("[t](" + docs) ? 1 : 0;
    }
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(tables, 1);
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
