// The preview window with the page choice, navigation, links, line zoom, print and export.
#include "GenWinTestUtil.h"

#include "generator/Link.h"
#include "platform/Beep.h"
#include "platform/Keyboard.h"
#include "platform/Paths.h"
#include "platform/RecordingCanvas.h"
#include "platform/WindowPlacement.h"

#include "../common/ToolRunner.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

// A twelve-page document with a bookmark on page 8, a link to it on page 1, a web link and a
// page-number link.
std::vector<std::string> LinkDoc()
{
    std::vector<std::string> doc = PagesDoc(12);
    doc.insert(doc.begin() + 1, "Ссылки: [r](bmark:mark8,\"к метке\") и [r](https://example.org/a,\"сайт\") и [r](9,\"стр\")");
    for (size_t i = 0; i < doc.size(); ++i)
        if (doc[i] == "Страница 8")
            doc.insert(doc.begin() + long(i) + 1, "[m](mark8)Метка");
    return doc;
}

QPoint Centre(const TLink &l) { return {(l.Rect.Left + l.Rect.Right) / 2, (l.Rect.Top + l.Rect.Bottom) / 2}; }

const TLink *LinkTo(const TFormShowFileC *f, const std::string &target)
{
    for (const TLink &l : f->Links)
        if (l.Valid() && l.Target == Ansi(target))
            return &l;
    return nullptr;
}

int BookmarkY(const std::string &name, int &page)
{
    for (const AnsiString &rec : GeneratorState().BookmarkRecs)
        if (GetField(rec, "%", 1) == Ansi(name)) {
            page = StrToIntDef(GetField(rec, "%", 3), 0);
            return StrToIntDef(GetField(rec, "%", 2), 0);
        }
    page = 0;
    return -1;
}

// Print jobs of the tests: the calls land in a list that outlives the job.
class TListJob : public TRecordingJob {
public:
    explicit TListJob(std::vector<AnsiString> &out) : Out(out) { KeepImages = false; }
    ~TListJob() override { Out.insert(Out.end(), Calls.begin(), Calls.end()); }
    std::vector<AnsiString> &Out;
};

} // namespace

TEST_F(GenWinTest, ShowChoosesPagesAndNavigates)
{
    ASSERT_EQ(Show(PagesDoc(12), "3;7-9"), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    ASSERT_EQ(ModalShown, V{"TFormSelectDocShow"});
    const TGeneratorState &S = GeneratorState();
    EXPECT_EQ(S.ShownPages, (std::vector<int>{3, 7, 8, 9}));
    EXPECT_EQ(f->SlotCount(), 4);
    EXPECT_EQ(f->Image->height(), 4 * S.PageHeightPx);
    EXPECT_EQ(f->width(), std::min(S.PageWidthPx + 40, ClientRoom(f).width())); // the pages, or the screen
    EXPECT_EQ(FormSelectDocShow->edInfoDocPages->text().toStdString(), "12");
    EXPECT_TRUE(PreviewShowsRange());
    EXPECT_EQ(AnsiToUtf8(FromQString(f->sbMesg->currentMessage())), "Число страниц: 4 (12)");

    // Arrows: one step from 1, the end images at the ends.
    EXPECT_EQ(f->edNPage->text().toStdString(), "1");
    EXPECT_EQ(f->tbPrevImage, 6);
    EXPECT_EQ(f->tbNextImage, 5);
    f->tbPrevClick();
    EXPECT_EQ(f->edNPage->text().toStdString(), "1");
    f->tbNextClick();
    EXPECT_EQ(f->edNPage->text().toStdString(), "2");
    EXPECT_EQ(f->tbPrevImage, 4);

    // The page box jumps to the slot of the page: 8 is the third slot shown.
    f->edNPage->setText("8");
    DoubleClickAt(f->edNPage, {3, 3});
    EXPECT_EQ(f->ScrollPos(), (S.PagePitchPx - 3) * 2);
    // An empty box is left alone; a number past the count is clamped.
    f->edNPage->setText("");
    EXPECT_EQ(f->edNPage->text().toStdString(), "");
    f->edNPage->setText("99");
    EXPECT_EQ(f->edNPage->text().toStdString(), "12");
    EXPECT_EQ(f->tbNextImage, 7);

    // Keys: Ctrl+Home, Ctrl+End, letters dropped with a beep, Esc raises the abort flag.
    Key(f, Qt::Key_Home, {}, Qt::ControlModifier);
    EXPECT_EQ(f->ScrollPos(), 0);
    Key(f, Qt::Key_End, {}, Qt::ControlModifier);
    EXPECT_EQ(f->ScrollPos(), std::min(S.PageHeightPx * 3, f->ScrollBox1->verticalScrollBar()->maximum()));
    ResetBeepCount();
    f->edNPage->setText("1");
    Key(f->edNPage, Qt::Key_A, "a");
    Key(f->edNPage, Qt::Key_Backspace, "\b");
    EXPECT_EQ(BeepCount(), 2);
    EXPECT_EQ(f->edNPage->text().toStdString(), "1");
    Key(f->edNPage, Qt::Key_5, "5");
    EXPECT_EQ(f->edNPage->text().toStdString(), "12"); // 15 is past the count
    Key(f->ScrollBox1, Qt::Key_Escape);
    EXPECT_TRUE(EscPressed());
}

// Shown, the preview fits the screen with room for its title bar, as the tool windows do.
TEST_F(GenWinTest, PreviewOpensOnTheScreen)
{
    ASSERT_EQ(Show(PagesDoc(2)), TGenerateResult::Shown);
    const TFormShowFileC *f = FormShowFileC;
    const QRect room = f->screen()->availableGeometry();
    const QRect at = f->frameGeometry();
    EXPECT_GE(at.top(), room.top() + 24) << "no room for the title bar above";
    EXPECT_GE(at.left(), room.left());
    EXPECT_LE(at.bottom(), room.bottom());
    EXPECT_GT(f->ScrollBox1->viewport()->height(), 200);
}

TEST_F(GenWinTest, OnePageShowsBothEndArrows)
{
    ASSERT_EQ(Show(PagesDoc(1)), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    EXPECT_EQ(f->tbPrevImage, 6);
    EXPECT_EQ(f->tbNextImage, 7);
    f->tbNextClick();
    f->tbPrevClick();
    EXPECT_EQ(f->edNPage->text().toStdString(), "1");
    EXPECT_FALSE(PreviewShowsRange());
}

TEST_F(GenWinTest, BookmarkLinkScrollsToTheSlotThatShowsThePage)
{
    for (const std::string range : {"", "1;7-9"}) {
        SCOPED_TRACE(range);
        ASSERT_EQ(Show(LinkDoc(), range), TGenerateResult::Shown);
        TFormShowFileC *f = FormShowFileC;
        const TLink *l = LinkTo(f, "bmark:mark8");
        ASSERT_NE(l, nullptr);
        int page = 0;
        const int y = BookmarkY("mark8", page);
        ASSERT_EQ(page, 8);
        const int slot = range.empty() ? 8 : 3;
        const TGeneratorState &S = GeneratorState();
        Click(f->Image, Centre(*l));
        // the top of the bookmark's line where the preview drew it, in the slot of page 8
        const auto line = std::find_if(S.LayoutLines.begin(), S.LayoutLines.end(),
                                       [](const AnsiString &t) { return t.find(Ansi("Метка")) != AnsiString::npos; });
        ASSERT_NE(line, S.LayoutLines.end());
        const int drawn = S.ScrLineTops.at(size_t(line - S.LayoutLines.begin()));
        EXPECT_GE(drawn, (slot - 1) * S.PageHeightPx + int(Round(y / 5.9)) - 30);
        EXPECT_LT(drawn, slot * S.PageHeightPx);
        EXPECT_EQ(f->ScrollPos(), drawn);
        EXPECT_EQ(f->edNPage->text().toStdString(), "8");
        // The press painted the link; the click did not change its target for the next one.
        EXPECT_EQ(l->Target, "bmark:mark8");

        // A page-number link scrolls to its page; it never goes to the shell.
        f->SetScrollPos(0);
        const TLink *p = LinkTo(f, "9");
        ASSERT_NE(p, nullptr);
        Click(f->Image, Centre(*p));
        EXPECT_EQ(f->ScrollPos(), (S.PagePitchPx - 3) * ((range.empty() ? 9 : 4) - 1));
        EXPECT_TRUE(ShellOpenRequests().empty());
        f->close();
    }
}

// A jump to a heading shows the heading whole at the top of the view, and the page box shows
// its page.
TEST_F(GenWinTest, LinkToAHeadingShowsItAtTheTopWithItsPage)
{
    std::vector<std::string> doc = {"[p]Ссылки: [r](bmark:mid,\"в середину\") и [r](bmark:top,\"в начало\")[/p]", "[pg]"};
    for (int k = 0; k < 12; ++k)
        doc.push_back("[p]Абзац второй страницы, строка " + std::to_string(k) + ".[/p]");
    doc.push_back("[m](mid)[h2]Заголовок в середине[/h]");
    doc.push_back("[p]Текст после заголовка.[/p]");
    doc.push_back("[pg]");
    doc.push_back("[m](top)[h1]Заголовок в начале страницы[/h]");
    doc.push_back("[p]Текст третьей страницы.[/p]");
    ASSERT_EQ(Show(doc), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    f->resize(f->width(), 500);
    QCoreApplication::processEvents();
    const TGeneratorState &S = GeneratorState();
    struct Case {
        const char *target;
        int page;
    } cases[] = {{"bmark:mid", 2}, {"bmark:top", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        f->SetScrollPos(0);
        const TLink *l = LinkTo(f, c.target);
        ASSERT_NE(l, nullptr);
        Click(f->Image, Centre(*l));
        EXPECT_EQ(f->edNPage->text().toStdString(), std::to_string(c.page));
        EXPECT_GT(f->ScrollPos(), (c.page - 1) * S.PageHeightPx);
        EXPECT_LT(f->ScrollPos(), c.page * S.PageHeightPx);
        // the rows of ink at the top of the view: the heading's, none cut by the view's edge
        const QImage view = f->ScrollBox1->viewport()->grab().toImage();
        int first = -1;
        for (int y = 0; y < view.height() && first < 0; ++y)
            for (int x = 0; x < view.width(); ++x)
                if (qGray(view.pixel(x, y)) < 96) {
                    first = y;
                    break;
                }
        EXPECT_GE(first, 2) << "the heading's top is cut off by the view";
        EXPECT_LE(first, 30) << "the heading is not at the top of the view";
    }
}

TEST_F(GenWinTest, WebLinkGoesToTheShellAndEmptyRecordsDoNotEndTheWalk)
{
    ASSERT_EQ(Show(LinkDoc()), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    const TLink *web = LinkTo(f, "https://example.org/a");
    ASSERT_NE(web, nullptr);
    // Empty the record of the first link: the later ones must still be hit.
    GeneratorState().LinkRecs[0].clear();
    f->Links[0] = TLink(GeneratorState(), 0);
    web = LinkTo(f, "https://example.org/a");
    ASSERT_NE(web, nullptr);
    // The link is painted over the page in blue on the info-tip background.
    const QImage shot = f->Image->grab(QRect(web->Rect.Left, web->Rect.Top, web->Rect.Width(), web->Rect.Height())).toImage();
    bool blue = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            blue = blue || (qBlue(shot.pixel(x, y)) > 150 && qRed(shot.pixel(x, y)) < 100);
    EXPECT_TRUE(blue);
    EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFF, 0xFFFFE1u);
    Click(f->Image, Centre(*web));
    EXPECT_EQ(ShellOpenRequests(), std::vector<AnsiString>{"https://example.org/a"});
    EXPECT_EQ(f->ScrollPos(), 0);
    EXPECT_EQ(f->CurLink, web->Index);
    // Outside every link nothing happens.
    ClearShellOpenRequests();
    Click(f->Image, {web->Rect.Right + 40, web->Rect.Bottom + 300});
    EXPECT_TRUE(ShellOpenRequests().empty());
}

TEST(Link, ClickTargetsAndPaint)
{
    TGeneratorState S;
    S.PagePitchPx = 1189;
    S.ShownPages = {1, 2, 3};
    S.BookmarkRecs = {"a%590%1", "c%590%3"};
    S.LinkTargets = {"bmark:a", "bmark:c", "bmark:zz", "", "ftp://x", "mailto:a@b.c"};
    for (size_t i = 0; i < S.LinkTargets.size(); ++i) {
        S.LinkLefts.push_back("10");
        S.LinkTops.push_back("20");
        S.LinkRights.push_back("110");
        S.LinkBottoms.push_back("40");
        S.LinkRecs.push_back("\"text\"%100%20%\"Arial\"%10%3");
    }
    SetShellOpenEnabled(false);
    ClearShellOpenRequests();
    struct Case {
        int Index, Pos;
    } cases[] = {{0, 100}, {1, 100 + 2 * 1189 - 6}, {2, -1}, {3, -1}, {4, -1}, {5, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(TLink(S, c.Index).Click(S), c.Pos) << c.Index;
    EXPECT_EQ(ShellOpenRequests(), std::vector<AnsiString>{"mailto:a@b.c"});

    TLink l(S, 0);
    EXPECT_EQ(l.Text, "text");
    EXPECT_EQ(l.Name, "RefLink0");
    EXPECT_TRUE(l.Contains(10, 40));
    EXPECT_FALSE(l.Contains(111, 30));
    TRecordingCanvas canvas;
    l.Paint(canvas);
    EXPECT_EQ(canvas.Font.Name, "Arial");
    EXPECT_EQ(canvas.Font.Size(), 10);
    EXPECT_EQ(canvas.Font.Style, fsUnderline);
    EXPECT_EQ(canvas.Font.Color, clBlue);
    EXPECT_EQ(canvas.Brush.Color, clInfoBk);
}

TEST_F(GenWinTest, EscAbortsALongPass)
{
    int polls = 0;
    SetProcessMessagesHook([&] {
        if (++polls == 3)
            Key(GetFormShowFileC(), Qt::Key_Escape);
    });
    std::vector<std::string> doc = PagesDoc(40);
    EXPECT_NE(Show(doc), TGenerateResult::Shown);
    EXPECT_TRUE(EscPressed());
    EXPECT_FALSE(FormShowFileC->Busy());
}

TEST_F(GenWinTest, CloseFreesTheListsAndShowRebuildsThem)
{
    ASSERT_EQ(Show(LinkDoc()), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    const TStrings targets = GeneratorState().LinkTargets;
    const TStrings tops = GeneratorState().LinkTops;
    ASSERT_FALSE(targets.empty());
    int closed = 0;
    PreviewMainHooks().Closed = [&] { ++closed; };
    f->close();
    PreviewMainHooks().Closed = {};
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(FormShowFileC, f);
    EXPECT_EQ(closed, 1);
    const TGeneratorState &S = GeneratorState();
    EXPECT_TRUE(S.LinkTargets.empty());
    EXPECT_TRUE(S.BookmarkRecs.empty());
    EXPECT_TRUE(S.PreviewImages.empty());
    EXPECT_TRUE(f->Links.empty());
    EXPECT_FALSE(S.LayoutLines.empty()); // kept until exit

    ASSERT_EQ(Show(LinkDoc()), TGenerateResult::Shown);
    EXPECT_EQ(S.LinkTargets, targets);
    EXPECT_EQ(S.LinkTops, tops);
    EXPECT_EQ(f->Links.size(), targets.size());

    // The exit protocol frees everything and the window; the next use makes a new one.
    CloseGeneratorWindows(3);
    EXPECT_EQ(FormShowFileC, nullptr);
    EXPECT_EQ(FormSelectDocShow, nullptr);
    EXPECT_TRUE(S.LayoutLines.empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(Show(PagesDoc(2)), TGenerateResult::Shown);
    EXPECT_NE(FormShowFileC, nullptr);
}

TEST_F(GenWinTest, CloseDuringAPassWaitsForItsEnd)
{
    ASSERT_EQ(Show(PagesDoc(3)), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    int polls = 0;
    bool refused = false;
    SetProcessMessagesHook([&] {
        if (++polls == 2) {
            f->close();
            refused = f->isVisible();
            // A second export or Show meanwhile is refused.
            EXPECT_EQ(ShowDocument(Doc(PagesDoc(2)), ""), TGenerateResult::Failed);
            f->tbSaveClick(false);
        }
    });
    AnswerPages("");
    EXPECT_NE(f->Generate(Doc(PagesDoc(30))), TGenerateResult::Shown);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(GeneratorState().PreviewImages.empty());
    EXPECT_TRUE(Dialogs->FileRequests.empty());
}

TEST_F(GenWinTest, FarImagesAreDroppedAndDrawnAgainWhenScrolledTo)
{
    TFormShowFileC::MaxKeptImages = 3;
    size_t most = 0; // images held while the pages are drawn
    SetProcessMessagesHook([&] {
        size_t n = 0;
        for (const QImage &img : GeneratorState().PreviewImages)
            n += img.isNull() ? 0 : 1;
        most = std::max(most, n);
    });
    ASSERT_EQ(Show(PagesDoc(12)), TGenerateResult::Shown);
    SetProcessMessagesHook({});
    EXPECT_LE(most, 3u);
    TFormShowFileC *f = FormShowFileC;
    EXPECT_LE(f->KeptImageCount(), 3);
    EXPECT_NE(f->SlotImage(1), nullptr);
    const TGeneratorState &S = GeneratorState();
    ASSERT_EQ(f->SlotImage(11), nullptr);
    f->SetScrollPos(S.PageHeightPx * 10 + 10);
    QCoreApplication::processEvents();
    const QImage *img = f->SlotImage(11);
    ASSERT_NE(img, nullptr);
    EXPECT_LE(f->KeptImageCount(), 3);

    // The same pixels as when the page is drawn with the whole document.
    TLaidOut whole(PagesDoc(12));
    ASSERT_EQ(DrawPreview(whole.State, "", whole.Params, whole.Host), TGenerateResult::Shown);
    EXPECT_TRUE(*img == whole.State.PreviewImages[10]);
    // The preview's own lists are untouched by the re-drawing.
    EXPECT_EQ(S.ShownPages.size(), 12u);
}

// Show draws the first slots only; a page scrolled to is drawn then, alone, and gets the same
// pixels, link controls and zoom lines as in the whole document.
TEST_F(GenWinTest, PagesAreDrawnWhenTheyComeIntoView)
{
    std::vector<std::string> doc = PagesDoc(8);
    doc.insert(doc.begin(), "[m](top)Начало");
    for (size_t i = 0; i < doc.size(); ++i)
        if (doc[i] == "Страница 6")
            doc.insert(doc.begin() + long(i) + 1, "Вверх: [r](bmark:top,\"наверх\") и формула [s]x^2+1[/s]");
    ASSERT_EQ(Show(doc), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    const TGeneratorState &S = GeneratorState();
    ASSERT_EQ(S.PreviewImages.size(), 8u);
    EXPECT_EQ(f->KeptImageCount(), 2);
    EXPECT_EQ(LinkTo(f, "bmark:top"), nullptr); // its page is not drawn yet
    const size_t zoomLines = S.LineTops.size();

    f->SetScrollPos(S.PageHeightPx * 5 + 10);
    f->SlotImage(6);
    QCoreApplication::processEvents();
    const QImage *img = f->SlotImage(6);
    ASSERT_NE(img, nullptr);

    TLaidOut whole(doc);
    ASSERT_EQ(DrawPreview(whole.State, "", whole.Params, whole.Host), TGenerateResult::Shown);
    EXPECT_TRUE(*img == whole.State.PreviewImages[5]);
    const TLink *l = LinkTo(f, "bmark:top");
    ASSERT_NE(l, nullptr);
    const size_t k = size_t(l->Index);
    EXPECT_EQ(S.LinkLefts[k], whole.State.LinkLefts[k]);
    EXPECT_EQ(S.LinkTops[k], whole.State.LinkTops[k]);
    EXPECT_EQ(S.LinkBottoms[k], whole.State.LinkBottoms[k]);
    EXPECT_EQ(S.LinkRecs[k], whole.State.LinkRecs[k]);
    // The formula's line can be zoomed where it stands.
    ASSERT_EQ(S.LineTops.size(), zoomLines + 1);
    EXPECT_EQ(S.LineTops.back(), whole.State.LineTops.back());
    EXPECT_EQ(S.LineBottoms.back(), whole.State.LineBottoms.back());
    const int y = (StrToIntDef(S.LineTops.back(), 0) + StrToIntDef(S.LineBottoms.back(), 0)) / 2;
    std::string zoomed;
    ModalAnswers.push_back([&](QDialog &d) {
        zoomed = AnsiToUtf8(dynamic_cast<TFormSpecSetScaleRect &>(d).DrawnText);
        return int(mrCancel);
    });
    DoubleClickAt(f->Image, {100, y});
    EXPECT_NE(zoomed.find("наверх"), std::string::npos) << zoomed;
    // Its link leads to the bookmark on page 1; drawing it again adds nothing twice.
    int page = 0;
    const int top = BookmarkY("top", page);
    ASSERT_EQ(page, 1);
    Click(f->Image, Centre(*l));
    EXPECT_EQ(f->ScrollPos(), int(Round(top / 5.9)));
    f->SetScrollPos(S.PageHeightPx * 5 + 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(S.LineTops.size(), zoomLines + 1);
}

TEST_F(GenWinTest, ExportAsksWritesAndKeepsThePreviewLinks)
{
    ASSERT_EQ(Show({"[m](top)Начало [r](https://example.org,\"сайт\")", "[pg]", "Конец [r](bmark:top,\"назад\")"}),
              TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    const TGeneratorState &S = GeneratorState();
    const TStrings lefts = S.LinkLefts, recs = S.LinkRecs, marks = S.BookmarkRecs;
    const std::string pdf = FilePath("out.pdf");

    Dialogs->MessageAnswers = {mrYes};
    Dialogs->SaveAnswers = {Ansi(pdf)};
    f->tbSaveClick(true);
    ASSERT_EQ(Dialogs->FileRequests.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(Dialogs->FileRequests[0].Title), "Выбор файла для записи");
    EXPECT_EQ(Dialogs->FileRequests[0].FileName, Ansi(FilePath("doc.pdf")));
    EXPECT_TRUE(Dialogs->FileRequests[0].OwnOverwriteQuestion); // the dialog asks no second question
    EXPECT_TRUE(DocumentParams().cbCrtPdf);
    ASSERT_TRUE(FileExists(pdf));
    EXPECT_NE(RunTool("qpdf --check '" + pdf + "' 2>&1", "").find("No syntax or stream encoding errors"), std::string::npos);
    const std::string info = RunTool("pdfinfo '" + pdf + "' 2>&1", "");
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(at + 6)), 2) << info;
    EXPECT_EQ(S.LinkLefts, lefts);
    EXPECT_EQ(S.LinkRecs, recs);
    EXPECT_EQ(S.BookmarkRecs, marks);
    EXPECT_EQ(f->width(), std::min(S.PageWidthPx + 40, ClientRoom(f).width())); // the pages, or the screen

    // The file exists: Esc on the overwrite question keeps it.
    const auto size = ReadWholeFile(Ansi(pdf))->size();
    WriteWholeFile(Ansi(pdf), "keep");
    Dialogs->Messages.clear();
    Dialogs->MessageAnswers = {mrYes, mrCancel};
    Dialogs->SaveAnswers = {Ansi(pdf)};
    f->tbSaveClick(true);
    ASSERT_EQ(Dialogs->Messages.size(), 2u);
    EXPECT_NE(AnsiToUtf8(Dialogs->Messages[1].Text).find("уже существует. Заменить его?"), std::string::npos);
    EXPECT_EQ(*ReadWholeFile(Ansi(pdf)), "keep");
    EXPECT_GT(size, 4u);

    // No: the parameters window opens on its print page with the shown range and the PDF box.
    Dialogs->MessageAnswers = {mrNo};
    ModalShown.clear();
    f->tbSaveClick(true);
    EXPECT_EQ(ModalShown, V{"TFormSpecSetParams"});
    EXPECT_EQ(FormSpecSetParams->pcParams->currentWidget(), FormSpecSetParams->tsNumPagePrn);
    EXPECT_TRUE(FormSpecSetParams->cbCrtPdf->isChecked());
    EXPECT_EQ(FormSpecSetParams->rgSelectSpan->ItemIndex(), 1);
    EXPECT_FALSE(FormSpecSetParams->bbPrintPages->isHidden());
}

// A print or an export leaves the page images as they are: the window goes on showing them
// while it runs, draws no page it has let go until the work has ended, and then draws it.
TEST_F(GenWinTest, PreviewStaysPaintedWhileAPrintOrAnExportRuns)
{
    std::vector<AnsiString> calls;
    SetPrintJobFactory([&] { return std::make_unique<TListJob>(calls); });
    for (const bool print : {false, true}) {
        SCOPED_TRACE(print ? "print" : "export");
        TFormShowFileC::MaxKeptImages = 3;
        ASSERT_EQ(Show(PagesDoc(6)), TGenerateResult::Shown);
        TFormShowFileC *f = FormShowFileC;
        const TGeneratorState &S = GeneratorState();
        const int kept = f->KeptImageCount();
        ASSERT_NE(f->SlotImage(1), nullptr);
        ASSERT_EQ(f->SlotImage(5), nullptr);
        const QImage first = S.PreviewImages[0].convertToFormat(QImage::Format_RGB32);
        int checks = 0;
        QTimer during;
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (!f->Busy())
                return;
            const QImage shown =
                f->Image->grab(QRect(0, 0, S.PageWidthPx, S.PageHeightPx)).toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_TRUE(shown == first) << "the visible page is not painted";
            if (checks++ == 0)
                f->SetScrollPos(S.PageHeightPx * 4 + 10); // to a page let go
            EXPECT_EQ(f->KeptImageCount(), kept);
        });
        during.start(0);
        Dialogs->MessageAnswers = {mrYes};
        Dialogs->SaveAnswers = {Ansi(FilePath("busy.pdf"))};
        calls.clear();
        print ? f->tbPrintClick() : f->tbSaveClick(true);
        during.stop();
        EXPECT_GE(checks, 2);
        EXPECT_TRUE(print ? !calls.empty() : FileExists(FilePath("busy.pdf")));
        for (int k = 0; k < 3 && !f->SlotImage(5); ++k)
            QCoreApplication::processEvents();
        EXPECT_NE(f->SlotImage(5), nullptr);
    }
}

TEST_F(GenWinTest, ExportFromTheParametersWindowAsksNoQuestion)
{
    ASSERT_EQ(Show(PagesDoc(2)), TGenerateResult::Shown);
    TFormSpecSetParams *p = GetFormSpecSetParams();
    p->show();
    p->cbCrtPdf->click();
    Dialogs->SaveAnswers = {std::nullopt}; // cancelled: nothing is written
    p->bbPrintPages->click();
    EXPECT_TRUE(Dialogs->Messages.empty());
    EXPECT_EQ(Dialogs->FileRequests.size(), 1u);
    EXPECT_FALSE(p->isVisible());
}

TEST_F(GenWinTest, ExportRefusesAllPagesWhileARangeIsShown)
{
    ASSERT_EQ(Show(PagesDoc(3), "2"), TGenerateResult::Shown);
    Dialogs->MessageAnswers = {mrYes};
    FormShowFileC->tbSaveClick(true);
    ASSERT_EQ(Dialogs->Messages.size(), 2u);
    EXPECT_EQ(AnsiToUtf8(Dialogs->Messages[1].Text),
              "Создать PDF-файл для всех страниц нельзя,\r\nт.к. был задан диапазон страниц показа.");
    EXPECT_TRUE(Dialogs->FileRequests.empty());
}

TEST_F(GenWinTest, PrintAllOnlyOnYes)
{
    std::vector<AnsiString> calls;
    SetPrintJobFactory([&] { return std::make_unique<TListJob>(calls); });
    ASSERT_EQ(Show(PagesDoc(2)), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;

    Dialogs->MessageAnswers = {mrCancel}; // Esc: no printing, the page choice opens
    f->tbPrintClick();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ModalShown.back(), "TFormSpecSetParams");
    EXPECT_EQ(DocumentParams().rgSelectSpan, 1);
    EXPECT_EQ(AnsiToUtf8(Dialogs->Messages.back().Text), "Хотите распечатать все страницы?");

    Dialogs->MessageAnswers = {mrYes};
    f->tbPrintClick();
    EXPECT_EQ(DocumentParams().rgSelectSpan, 0);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().substr(0, 8), "BeginDoc");
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const AnsiString &c) { return c.rfind("DrawPage", 0) == 0; }), 2);
    EXPECT_EQ(calls.back(), "EndDoc");
}

// Without a printer nothing is written behind the user's back: the user is asked, names the
// PDF file, and is asked before an existing file is replaced.
TEST_F(GenWinTest, PrintWithoutAPrinterOffersANamedPdfFile)
{
    if (!DefaultPrinterName().empty())
        GTEST_SKIP() << "a printer is installed";
    ASSERT_EQ(Show(PagesDoc(2)), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    const std::string silent = FilePath("doc_print.pdf"), chosen = FilePath("chosen.pdf");
    const auto printAll = [&](std::deque<int> answers) {
        Dialogs->Messages.clear();
        Dialogs->MessageAnswers = answers;
        f->tbPrint->trigger();
    };

    printAll({mrYes, mrNo}); // all pages; no PDF file
    EXPECT_EQ(AnsiToUtf8(Dialogs->Messages.at(1).Text), "Принтер не установлен.\r\nЗаписать страницы печати в PDF-файл?");
    EXPECT_TRUE(Dialogs->FileRequests.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(silent)));
    EXPECT_EQ(AnsiToUtf8(FromQString(f->sbMesg->currentMessage())), "Печать не выполнена: принтер не установлен");

    Key(f->ScrollBox1, Qt::Key_Escape); // pressed while nothing runs: it stops no later print
    Dialogs->SaveAnswers = {Ansi(chosen)};
    printAll({mrYes, mrYes});
    ASSERT_EQ(Dialogs->FileRequests.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(Dialogs->FileRequests[0].FileName), silent); // proposed, not taken
    EXPECT_TRUE(Dialogs->FileRequests[0].OwnOverwriteQuestion);
    EXPECT_EQ(Dialogs->Messages.size(), 2u);
    EXPECT_NE(scx_test::RunTool("pdfinfo '" + chosen + "'", "").find("Pages:           2\n"), std::string::npos);
    // Written by the export's writer: lossless page pictures, none stored as JPEG.
    const std::string images = scx_test::RunTool("pdfimages -list '" + chosen + "'", "");
    EXPECT_NE(images.find(" image "), std::string::npos) << images;
    EXPECT_EQ(images.find("jpeg"), std::string::npos) << images;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(silent)));
    EXPECT_EQ(AnsiToUtf8(FromQString(f->sbMesg->currentMessage())), "Страницы печати записаны в PDF-файл: " + chosen);

    // The file exists now: No to replacing it leaves it as it is.
    const std::string before = ReadWholeFile(Ansi(chosen)).value_or("");
    DocumentParams().cbNumAllPage = true; // a print that would differ
    Dialogs->SaveAnswers = {Ansi(chosen)};
    printAll({mrYes, mrYes, mrNo});
    ASSERT_EQ(Dialogs->Messages.size(), 3u);
    EXPECT_TRUE(AnsiToUtf8(Dialogs->Messages[2].Text).starts_with("Файл /"));
    EXPECT_TRUE(AnsiToUtf8(Dialogs->Messages[2].Text).ends_with("уже существует. Заменить его?"));
    EXPECT_EQ(ReadWholeFile(Ansi(chosen)).value_or(""), before);
    // nothing was printed this time, and the status does not say the earlier print was
    EXPECT_EQ(AnsiToUtf8(FromQString(f->sbMesg->currentMessage())), "");
}

// Closing the preview while it writes a PDF file asks first; the export goes on after No and
// stops after Yes, leaving no file.
TEST_F(GenWinTest, ClosingThePreviewDuringAnExportAsksFirst)
{
    ASSERT_EQ(Show(PagesDoc(1)), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    for (int answer : {int(mrNo), int(mrYes)}) {
        const std::string pdf = FilePath(answer == mrNo ? "kept.pdf" : "stopped.pdf");
        Dialogs->Messages.clear();
        Dialogs->MessageAnswers = {mrYes, answer}; // all pages; then the closing question
        Dialogs->SaveAnswers = {Ansi(pdf)};
        QCoreApplication::postEvent(f, new QCloseEvent); // the close box, pressed while it works
        f->tbSaveClick(true);
        ASSERT_EQ(Dialogs->Messages.size(), 2u);
        EXPECT_EQ(AnsiToUtf8(Dialogs->Messages[1].Text), "Идет печать или создание PDF-файла.\r\nПрервать работу и закрыть окно?");
        EXPECT_EQ(QFile::exists(QString::fromStdString(pdf)), answer == mrNo) << pdf;
        EXPECT_EQ(f->isVisible(), answer == mrNo);
    }
}

// While the export runs the window is served: its status counts the pages written, and Esc
// pressed on it stops the export without leaving a file.
TEST_F(GenWinTest, ExportShowsProgressAndEscLeavesNoFile)
{
    ASSERT_EQ(Show(PagesDoc(8)), TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    const std::string pdf = FilePath("esc.pdf");
    std::vector<std::string> seen; // the status texts met while the export runs
    int ticks = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++ticks;
        const std::string text = f->sbMesg->currentMessage().toStdString();
        if (seen.empty() || seen.back() != text)
            seen.push_back(text);
        if (text.find("Генерация PDF страницы: 2") != std::string::npos)
            QCoreApplication::postEvent(f, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    watch.start(1);
    Dialogs->MessageAnswers = {mrYes};
    Dialogs->SaveAnswers = {Ansi(pdf)};
    f->tbSaveClick(true);
    watch.stop();
    EXPECT_FALSE(f->Busy());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
    EXPECT_EQ(QDir(QString::fromStdString(FilePath(""))).entryList(QStringList{"*.pdf*", ".*pdf*"},
                                                                   QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_EQ(f->sbMesg->currentMessage().toStdString(), "Процесс генерации прерван по Esc");
    const auto at = [&](const std::string &part) {
        return std::find_if(seen.begin(), seen.end(), [&](const std::string &t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_NE(at("Идет процесс создания PDF-файла"), seen.end());
    EXPECT_LT(at("Число страниц: 8; Генерация PDF страницы: 1"), at("Генерация PDF страницы: 2"));
    EXPECT_EQ(at("Генерация PDF страницы: 8"), seen.end());
    EXPECT_GT(ticks, 2);
}

TEST_F(GenWinTest, PageChoiceDialog)
{
    TFormSelectDocShow *d = GetFormSelectDocShow();
    d->PageCount = 12;
    d->FormShow();
    EXPECT_FALSE(d->edSpan->isEnabled());
    EXPECT_TRUE(d->bbToDiap->isHidden());
    d->bbClearClick(); // item 0: nothing
    d->rgSelectSpan->Button(1)->click();
    EXPECT_TRUE(d->edSpan->isEnabled());
    EXPECT_EQ(AnsiToUtf8(FromQString(d->sbMesg->currentMessage())),
              "При задании диапазона возможна некорректность изображения!");
    d->bbToDiap->click();
    EXPECT_EQ(d->edSpan->Text(), "12");

    // The key filter of the range box.
    ClearKeyboardLayoutRequests();
    ResetBeepCount();
    d->edSpan->clear();
    struct Case {
        int Key;
        const char *Text;
        const char *After;
        int Beeps;
    } cases[] = {{Qt::Key_3, "3", "3", 0},   {Qt::Key_A, "a", "3", 1},         {Qt::Key_Semicolon, ";", "3;", 1},
                 {Qt::Key_7, "7", "3;7", 1}, {Qt::Key_Minus, "-", "3;7-", 1},  {Qt::Key_9, "9", "3;7-9", 1},
                 {0, "ж", "3;7-9;", 1},      {Qt::Key_Space, " ", "3;7-9;", 2}, {Qt::Key_Backspace, "\b", "3;7-9", 2},
                 {0, "Я", "3;7-9", 3}};
    for (const Case &c : cases) {
        Key(d->edSpan, c.Key, QString::fromUtf8(c.Text));
        EXPECT_EQ(d->edSpan->text().toStdString(), c.After) << c.Text;
        EXPECT_EQ(BeepCount(), c.Beeps) << c.Text;
    }
    EXPECT_EQ(KeyboardLayoutRequests().size(), std::size(cases));
    EXPECT_EQ(KeyboardLayoutRequests().front(), "00000409");

    // Choosing "Все" again empties and greys the range.
    d->rgSelectSpan->Button(0)->click();
    EXPECT_EQ(d->edSpan->Text(), "");
    EXPECT_FALSE(d->edSpan->isEnabled());
    EXPECT_EQ(d->ChosenRange(), "");

    // The dialog closed without "Ok!" cancels the pass.
    ModalAnswers.push_back([](QDialog &) { return int(mrCancel); });
    EXPECT_EQ(ShowDocument(Doc(PagesDoc(2)), ""), TGenerateResult::Cancelled);
}
