// The page renderer, printing and the PDF export, with outside PDF tools as oracles.
#include "GeneratorTestUtil.h"

#include "generator/Ufunc5sRender.h"
#include "pdf/PdfFileJob.h"
#include "platform/Events.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/PrintJob.h"

#include "../common/ToolRunner.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

bool Ink(const QImage &img, int x1, int y1, int x2, int y2)
{
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x)
            if (qGray(img.pixel(x, y)) < 128)
                return true;
    return false;
}

std::string Sh(const std::string &cmd) { return RunTool(cmd, ""); }

// The rightmost ink column of the rows y1..y2 inside the text area's width.
int RightInk(const QImage &page, int y1, int y2)
{
    int maxX = 0;
    for (int y = y1; y < y2; ++y)
        for (int x = 402; x < 4700; ++x)
            if (qGray(page.pixel(x, y)) < 128)
                maxX = std::max(maxX, x);
    return maxX;
}

// Exports every page of the document into the file: the failure's message, empty on success.
std::string ExportAll(TLaidOut &a, const QString &file)
{
    AnsiString error;
    TPdfExportOptions o;
    o.OpenWhenDone = false;
    if (ExportPdf(a.State, a.Params, ExportPageList(a.State, a.Params), FromLocalFileName(file), a.Host, error, o) !=
        TRenderResult::Ok)
        return "export failed: " + AnsiToUtf8(error);
    return {};
}

} // namespace

TEST(Render, PageListFollowsTheParameters)
{
    TLaidOut a(PagesDoc(10));
    ASSERT_EQ(a.State.PageEnds.size(), 10u);
    struct Case {
        int Select;
        const char *Span;
        std::vector<int> Pages;
    } cases[] = {
        {0, "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {1, "3;7-9", {3, 7, 8, 9}},
        {1, "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {2, "1-5", {2, 4}},
        {3, "", {1, 3, 5, 7, 9}},
        {1, "3;3;12;0", {3}},
        {1, "9;2", {9, 2}},
    };
    for (const Case &c : cases) {
        a.Params.rgSelectSpan = c.Select;
        a.Params.edSpan = c.Span;
        EXPECT_EQ(RenderPageList(a.State, a.Params), c.Pages) << c.Select << " " << c.Span;
    }
    a.State.PageSpans = {"3-5"};
    a.Params.rgSelectSpan = 1;
    a.Params.edSpan = "4;9";
    EXPECT_EQ(ExportPageList(a.State, a.Params), (std::vector<int>{3, 4, 5, 9}));
}

TEST(Render, PrintingOrderSkipsAndEsc)
{
    TLaidOut a(PagesDoc(5));
    {
        TRecordingJob job;
        job.KeepImages = false;
        a.Params.rgSelectSpan = 2;
        ASSERT_EQ(PrintPages(a.State, a.Params, job, "doc"), TRenderResult::Ok);
        EXPECT_EQ(job.PageNumber(), 2); // pages 2 and 4: two sheets
    }
    {
        // Every page skipped: no job at all, no blank sheet.
        TRecordingJob job;
        a.Params.rgSelectSpan = 2;
        a.Params.edSpan = "1;3";
        ASSERT_EQ(PrintPages(a.State, a.Params, job, "doc"), TRenderResult::Ok);
        EXPECT_TRUE(job.Calls.empty());
    }
    {
        // Esc before page 3: pages 1 and 2 are printed and the job ends normally.
        TRecordingJob job;
        job.KeepImages = false;
        a.Params.rgSelectSpan = 0;
        int calls = 0;
        auto old = SetProcessMessagesHook([&] {
            if (++calls == 3)
                SetEscPressed(true);
        });
        EXPECT_EQ(PrintPages(a.State, a.Params, job, "doc"), TRenderResult::Cancelled);
        SetProcessMessagesHook(old);
        SetEscPressed(false);
        EXPECT_EQ(job.PageNumber(), 2);
        ASSERT_FALSE(job.Calls.empty());
        EXPECT_EQ(job.Calls.back().substr(0, 6), "EndDoc");
    }
}

// A printer that cannot be opened: the user is told, nothing is printed.
TEST(Render, APrinterThatCannotBeOpenedIsReported)
{
    struct TDeadJob : TPrintJob {
        bool DoBeginDoc() override
        {
            SetError("the printer cannot be opened");
            return false;
        }
        bool DoDrawPage(const QImage &) override { return true; }
        bool DoNewPage() override { return true; }
        bool DoEndDoc() override { return true; }
        void DoAbort() override {}
    } job;
    TLaidOut a(PagesDoc(2));
    EXPECT_EQ(PrintPages(a.State, a.Params, job, "doc"), TRenderResult::Failed);
    EXPECT_EQ(job.PageNumber(), 0);
    ASSERT_EQ(a.Messages().size(), 1u);
    EXPECT_EQ(a.Messages()[0], "Oшибка принтера: the printer cannot be opened; \r\n(проверьте его подключение)");
    EXPECT_EQ(a.Dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
}

TEST(Render, PrintingToAPdfFileJob)
{
    TLaidOut a(PagesDoc(3));
    QTemporaryDir dir;
    const std::string path = dir.filePath("print.pdf").toStdString();
    TPdfFileJob job(FromLocalFileName(QString::fromStdString(path)));
    a.Params.rgSelectSpan = 1;
    a.Params.edSpan = "3;1";
    ASSERT_EQ(PrintPages(a.State, a.Params, job, "doc"), TRenderResult::Ok);
    std::string info = Sh("pdfinfo '" + path + "'");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;
    EXPECT_NE(Sh("qpdf --check '" + path + "' 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
}

TEST(Render, APageAloneEqualsThePageInSequence)
{
    std::vector<std::string> doc{"[fn](Arl,2)", "[sh](3|2)", "[sz](1)"};
    for (int i = 0; i < 70; ++i)
        doc.push_back("[p]Строка номер " + std::to_string(i) + " с текстом[/p]");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_GE(a.State.PageEnds.size(), 2u);
    std::map<int, QImage> seq;
    ASSERT_EQ(RenderPages(a.State, a.Params, {1, 2},
                          [&](int p, const QImage &img) {
                              seq[p] = img.copy();
                              return true;
                          }),
              TRenderResult::Ok);
    QImage alone;
    ASSERT_EQ(RenderPages(a.State, a.Params, {2},
                          [&](int, const QImage &img) {
                              alone = img.copy();
                              return true;
                          }),
              TRenderResult::Ok);
    EXPECT_TRUE(alone == seq[2]);
    EXPECT_FALSE(seq[1] == seq[2]);
}

TEST(Render, RunInHeadingLineEndsOnTheMargin)
{
    std::string text = "[h1]Тема[/h]";
    for (int i = 0; i < 40; ++i)
        text += " слово" + std::to_string(i);
    TLaidOut a({text});
    ASSERT_TRUE(a.Ok);
    QImage page;
    ASSERT_EQ(RenderPages(a.State, a.Params, {1},
                          [&](int, const QImage &img) {
                              page = img.copy();
                              return true;
                          }),
              TRenderResult::Ok);
    // The first line's ink ends at the right text edge x 4559.
    int maxX = 0;
    for (int y = 500; y < 570; ++y)
        for (int x = 402; x < 4961; x += 1)
            if (qGray(page.pixel(x, y)) < 128)
                maxX = std::max(maxX, x);
    EXPECT_GE(maxX, 4553);
    EXPECT_LE(maxX, 4562);
}

TEST(Render, NumbersTitlesAndRules)
{
    TLaidOut a(PagesDoc(2));
    a.Params.rgNumPage = 3; // top, book
    a.Params.seStartNum = 5;
    a.Params.cbTopColont = true;
    a.Params.cbTopOnePage = true;
    a.Params.cmbTopColont = Ansi("Колонтитул");
    std::map<int, QImage> pages;
    ASSERT_EQ(RenderPages(a.State, a.Params, {1, 2},
                          [&](int p, const QImage &img) {
                              pages[p] = img.copy();
                              return true;
                          }),
              TRenderResult::Ok);
    // Page 1 shows 5 (odd): right-aligned at x 4559 on the top row (y 278).
    EXPECT_TRUE(Ink(pages[1], 4500, 278, 4560, 370));
    EXPECT_FALSE(Ink(pages[1], 4560, 278, 4700, 370));
    // Page 2 shows 6 (even): at the left edge x 402.
    EXPECT_TRUE(Ink(pages[2], 402, 278, 460, 370));
    // The rule at rows 402-404 from x 402 to 4559.
    EXPECT_TRUE(Ink(pages[1], 1000, 401, 1001, 405));
    EXPECT_FALSE(Ink(pages[1], 1000, 406, 1001, 420));
    EXPECT_FALSE(Ink(pages[1], 300, 401, 400, 405));
}

TEST(Export, PdfPassesOutsideReaders)
{
    // Page 1: text of few colours; page 2: a photograph (thousands of colours).
    TLaidOut a({"[h1]Глава[/h]", "", "[m](top)[p]Текст с формулой [s]x^2+1[/s] и ссылкой [r](bmark:end,\"дальше\").[/p]",
                "[r](https://example.org/a,\"сайт\")", "[pg]", "[m](end)Конец [r](bmark:top,\"назад\")",
                "[g](src=\"INFILES\\logot01.jpg\" width=\"50%\" height=\"50%\" align=\"center\")"});
    ASSERT_TRUE(a.Ok);
    QTemporaryDir dir;
    AnsiString file = FromLocalFileName(dir.filePath("out.pdf"));
    AnsiString error;
    TPdfExportOptions o;
    o.OpenWhenDone = false;
    o.FixedTime = 1700000000;
    ASSERT_EQ(ExportPdf(a.State, a.Params, ExportPageList(a.State, a.Params), file, a.Host, error, o),
              TRenderResult::Ok)
        << AnsiToUtf8(error);
    std::string path = dir.filePath("out.pdf").toStdString();
    EXPECT_NE(Sh("qpdf --check '" + path + "' 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
    std::string info = Sh("pdfinfo '" + path + "'");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos);
    // A page of at most 256 colours is stored as palette indexes, a photograph as RGB.
    std::string images = Sh("pdfimages -list '" + path + "'");
    EXPECT_NE(images.find("1     0 image    4961  7016  index"), std::string::npos) << images;
    EXPECT_NE(images.find("2     1 image    4961  7016  rgb"), std::string::npos) << images;
    std::string urls = Sh("pdfinfo -url '" + path + "'");
    EXPECT_NE(urls.find("https://example.org/a"), std::string::npos) << urls;
    std::string json = Sh("qpdf --json '" + path + "'");
    EXPECT_NE(json.find("/Dest"), std::string::npos);
    // Bookmarks are named destinations on their pages: "top" on page 1, "end" on page 2.
    std::string dests = Sh("pdfinfo -dests '" + path + "'");
    // "end" stands at the top margin: 842 - 496 * 842 / 7016 = 782.5 points.
    EXPECT_NE(dests.find("   2 [ XYZ    0  782 null      ] \"end\""), std::string::npos) << dests;
    EXPECT_NE(dests.find("   1 [ XYZ    0  842 null      ] \"Page#1\""), std::string::npos) << dests;
    EXPECT_NE(dests.find("\"top\""), std::string::npos) << dests;

    // The same export again is byte-identical; no temporary file is left behind.
    AnsiString file2 = FromLocalFileName(dir.filePath("out2.pdf"));
    ASSERT_EQ(ExportPdf(a.State, a.Params, ExportPageList(a.State, a.Params), file2, a.Host, error, o),
              TRenderResult::Ok);
    QFile f1(dir.filePath("out.pdf")), f2(dir.filePath("out2.pdf"));
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f1.readAll() == f2.readAll());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Every exported page, as a reader decodes it, equals the renderer's page image pixel for
    // pixel.
    std::vector<QImage> rendered;
    RenderPages(a.State, a.Params, {1, 2}, [&](int, const QImage &img) {
        rendered.push_back(img.convertToFormat(QImage::Format_RGB32));
        return true;
    });
    ASSERT_EQ(rendered.size(), 2u);
    Sh("pdfimages -png '" + path + "' '" + dir.path().toStdString() + "/img'");
    QImageReader::setAllocationLimit(0); // a 600-dpi page is larger than the default limit
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k + 1);
        QImage extracted(dir.filePath(QString("img-%1.png").arg(k, 3, 10, QChar('0'))));
        ASSERT_FALSE(extracted.isNull());
        EXPECT_TRUE(extracted.convertToFormat(QImage::Format_RGB32) == rendered[size_t(k)]);
    }
}

// The export draws pages on images it reuses: every page a reader decodes has the checksum of
// the page drawn alone on a fresh image, also where a dense page came before on the same image;
// so has every page a print job is given.
TEST(Export, EveryPageHasTheChecksumOfItsFreshImage)
{
    std::vector<std::string> doc{"[h1]Глава[/h]"};
    for (int i = 0; i < 45; ++i)
        doc.push_back("[p]Плотная строка " + std::to_string(i) + " со ссылкой [r](bmark:end,\"вниз\") и [s]x^" +
                      std::to_string(i) + "[/s][/p]");
    doc.insert(doc.end(), {"[pg]", "[m](end)Короткая", "[pg]", "Одна строка", "[pg]", "[sz](2)Крупно"});
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    const int pages = int(a.State.PageEnds.size());
    ASSERT_GE(pages, 4); // pages 3 and 4 go on the images of pages 1 and 2
    auto sum = [](const QImage &img) {
        const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
        QCryptographicHash h(QCryptographicHash::Md5);
        for (int y = 0; y < rgb.height(); ++y)
            h.addData(QByteArrayView(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 4));
        return h.result().toHex().toStdString();
    };
    std::vector<std::string> fresh;
    for (int p = 1; p <= pages; ++p)
        ASSERT_EQ(RenderPages(a.State, a.Params, {p},
                              [&](int, const QImage &img) {
                                  fresh.push_back(sum(img));
                                  return true;
                              }),
                  TRenderResult::Ok);
    QTemporaryDir dir;
    ASSERT_EQ(ExportAll(a, dir.filePath("p.pdf")), "");
    Sh("pdfimages -png '" + dir.filePath("p.pdf").toStdString() + "' '" + dir.path().toStdString() + "/img'");
    QImageReader::setAllocationLimit(0);
    std::set<std::string> distinct(fresh.begin(), fresh.end());
    EXPECT_EQ(int(distinct.size()), pages);
    for (int k = 0; k < pages; ++k) {
        SCOPED_TRACE(k + 1);
        QImage extracted(dir.filePath(QString("img-%1.png").arg(k, 3, 10, QChar('0'))));
        ASSERT_FALSE(extracted.isNull());
        EXPECT_EQ(sum(extracted), fresh[size_t(k)]);
    }

    // Printing draws its pages in the printer's own pixel form: the same pixels reach the job.
    struct TSumJob : TPrintJob {
        std::function<std::string(const QImage &)> Sum;
        std::vector<std::string> Sums;
        bool DoBeginDoc() override { return true; }
        bool DoDrawPage(const QImage &page) override { return Sums.push_back(Sum(page)), true; }
        bool DoNewPage() override { return true; }
        bool DoEndDoc() override { return true; }
        void DoAbort() override {}
    } job;
    job.Sum = sum;
    ASSERT_EQ(PrintPages(a.State, a.Params, job, "t"), TRenderResult::Ok);
    EXPECT_EQ(job.Sums, fresh);
}

TEST(Export, EscAndFailuresLeaveNoFile)
{
    TLaidOut a(PagesDoc(3));
    QTemporaryDir dir;
    AnsiString file = FromLocalFileName(dir.filePath("esc.pdf"));
    AnsiString error;
    TPdfExportOptions o;
    o.OpenWhenDone = false;
    int calls = 0;
    auto old = SetProcessMessagesHook([&] {
        if (++calls == 2)
            SetEscPressed(true);
    });
    EXPECT_EQ(ExportPdf(a.State, a.Params, ExportPageList(a.State, a.Params), file, a.Host, error, o),
              TRenderResult::Cancelled);
    SetProcessMessagesHook(old);
    SetEscPressed(false);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // No pages: refused with a message, no file.
    EXPECT_EQ(ExportPdf(a.State, a.Params, {}, file, a.Host, error, o), TRenderResult::Failed);
    EXPECT_FALSE(error.empty());
    // A folder that cannot be written.
    AnsiString bad = FromLocalFileName(dir.filePath("no/such/folder/x.pdf"));
    EXPECT_EQ(ExportPdf(a.State, a.Params, {1}, bad, a.Host, error, o), TRenderResult::Failed);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Every link's rectangle covers its blue text on the page: in a paragraph (two links on a
// line), in a heading drawn from the margin and in a centred heading.
TEST(Render, LinkRectanglesCoverTheirText)
{
    TLaidOut a({"[p]Текст со ссылкой [r](https://example.org/a,\"первая\") и ещё [r](https://example.org/b,\"вторая\") "
                "в строке.[/p]",
                "", "[h] Слева [r](https://example.org/c,\"ссылка\") тут", "",
                "[h2]Центр [r](https://example.org/d,\"ссылка\") тут", "", "[p]Текст до[/p]", "[&]",
                "[p]и ссылка [r](https://example.org/e,\"пятая\") после[/p]"});
    ASSERT_TRUE(a.Ok);
    TRenderLinks links;
    QImage page;
    ASSERT_EQ(RenderPages(
                  a.State, a.Params, {1},
                  [&](int, const QImage &img) {
                      page = img.copy();
                      return true;
                  },
                  &links),
              TRenderResult::Ok);
    ASSERT_EQ(links.LinkTargets.size(), 5u);
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        int left = StrToIntDef(links.LinkLefts[k], -1), right = StrToIntDef(links.LinkRights[k], -1);
        int top = StrToIntDef(links.LinkTops[k], -1), bottom = StrToIntDef(links.LinkBottoms[k], -1);
        ASSERT_GT(right, left);
        ASSERT_GT(bottom, top);
        EXPECT_EQ(GetField(links.LinkRecs[k], "%", 4), "1");
        // The blue ink near the rectangle's rows.
        int x0 = page.width(), x1 = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = std::max(0, left - 120); x < std::min(page.width(), right + 120); ++x) {
                QRgb c = page.pixel(x, y);
                if (qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                }
            }
        ASSERT_GE(x1, 0) << "no blue text at the rectangle";
        EXPECT_NEAR(x0, left, 8);
        EXPECT_NEAR(x1, right, 8);
    }
}

// A fill line is broken again at the size in force, counted once: the dots of a leader line
// under "[sz](4)" reach the right text edge (x 4559) as they do without a size change; a
// heading with "[fl]" is filled the same way (its word set at the right edge), and the line
// gathered after it is still drawn.
TEST(Render, FillLineUnderASizeChangeReachesTheMargin)
{
    const std::vector<V> docs{
        {"[sz](0)", "[p][sp](0).[fl]"}, {"[sz](4)", "[p][sp](0).[fl]"}, {"[h2] Справа[fl]", "дальше[/p]"}};
    for (const V &doc : docs) {
        SCOPED_TRACE(doc.back());
        TLaidOut a(doc);
        ASSERT_TRUE(a.Ok);
        std::vector<QImage> pages = RenderAll(a);
        ASSERT_EQ(pages.size(), 1u);
        const int maxX = RightInk(pages[0], 496, 700);
        EXPECT_GE(maxX, 4480);
        EXPECT_LE(maxX, 4562);
        if (doc[0].rfind("[h2]", 0) == 0) {
            EXPECT_TRUE(Ink(pages[0], 402, 600, 1000, 760));
        }
    }
}

// "[fn](0)" on a later page than the font change it ends restores the size in force before that
// change, as it does on the same page: the text after it is as wide as the same text set at
// that size without any font change.
TEST(Render, FontRestoreOnALaterPageKeepsTheSize)
{
    const std::string text = "[p]Обычный текст после листинга, набранный тем же размером.[/p]";
    auto rightEdge = [](const QImage &page) { return RightInk(page, 496, 6520); };
    TLaidOut plain({"[sz](1)", text});
    ASSERT_TRUE(plain.Ok);
    const int expected = rightEdge(RenderAll(plain).at(0));
    for (int codeLines : {10, 60}) { // the restore on page 1, then on page 2
        SCOPED_TRACE(codeLines);
        std::vector<std::string> doc{"[sz](1)", "[fn](Cur,2)"};
        for (int i = 0; i < codeLines; ++i)
            doc.push_back("[p]код " + std::to_string(i) + "[/p]");
        doc.push_back("[fn](0)");
        doc.push_back(text);
        TLaidOut a(doc);
        ASSERT_TRUE(a.Ok);
        std::vector<QImage> pages = RenderAll(a);
        ASSERT_EQ(pages.size(), codeLines > 40 ? 2u : 1u);
        EXPECT_NEAR(rightEdge(pages.back()), expected, 3);
    }
}

// A line joined by "[&]" goes on after one space: it ends where the same text set as one line
// ends.
TEST(Render, JoinedLineKeepsItsSpace)
{
    auto rightEdge = [](const QImage &page) { return RightInk(page, 496, 700); };
    TLaidOut one({"[p]Текст до и [r](https://example.org/x,\"после\")[/p]"});
    for (const V &doc : {V{"[p]Текст до[/p]", "[&]", "[p]и [r](https://example.org/x,\"после\")[/p]"},
                         V{"Текст до", "[&]", "и [r](https://example.org/x,\"после\")"}}) {
        SCOPED_TRACE(doc.back());
        TLaidOut joined(doc);
        ASSERT_TRUE(one.Ok && joined.Ok);
        EXPECT_NEAR(rightEdge(RenderAll(joined).at(0)), rightEdge(RenderAll(one).at(0)), 3);
    }
}

namespace {

// The link annotations of a PDF as qpdf reads them: rectangles in points, from the page bottom.
std::vector<QRectF> PdfLinkRects(const std::string &path)
{
    std::vector<QRectF> out;
    const std::string json = Sh("qpdf --json '" + path + "'");
    for (size_t p = 0; (p = json.find("\"/Rect\": [", p)) != std::string::npos; ++p) {
        double v[4] = {};
        const char *s = json.c_str() + p + 10;
        for (double &x : v) {
            char *end = nullptr;
            x = std::strtod(s, &end);
            s = end;
            while (*s == ',' || *s == ' ' || *s == '\n')
                ++s;
        }
        out.push_back(QRectF(QPointF(v[0], v[1]), QPointF(v[2], v[3])).normalized());
    }
    return out;
}

bool BlueInk(QRgb c) { return qBlue(c) > 150 && qBlue(c) - qRed(c) > 70 && qBlue(c) - qGreen(c) > 70; }
bool BlackInk(QRgb c) { return qGray(c) < 110 && std::abs(qBlue(c) - qRed(c)) < 40; }

} // namespace

// Every link of the exported PDF covers its drawn text and no other word, whatever styles stand
// before it on its line or a formula raises it: the annotations (read by qpdf) against the page drawn by pdftoppm.
TEST(Export, LinkAreasCoverTheirTextAfterStyledWords)
{
    const std::vector<std::string> doc = {
        "[p]Начало: [b]три жирных слова[/b] и [r](https://example.org/1,\"первая ссылка\") в строке.[/p]", "",
        "[p][b]Целое жирное предложение стоит перед ссылкой.[/b] Затем [r](https://example.org/2,\"вторая\") "
        "и текст.[/p]",
        "",
        "[p]Курсив [i]перед ссылкой[/i] и [b][i]жирный курсив[/i][/b] тоже: [r](https://example.org/3,\"третья\") "
        "здесь.[/p]",
        "",
        "[p][b]Ссылка внутри жирного [r](https://example.org/4,\"четвёртая\") текста[/b] и дальше "
        "[r](https://example.org/5,\"пятая\").[/p]",
        "",
        "[h1]Глава [b]жирная[/b] со [r](https://example.org/6,\"ссылкой\")[/h]",
        "",
        "[p]Дробь поднимает строку: [r](https://example.org/7,\"седьмая\"), а за ней [s]y=(a+b)/2[/s].[/p]",
    };
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    QTemporaryDir dir;
    const std::string path = dir.filePath("links.pdf").toStdString();
    ASSERT_EQ(ExportAll(a, dir.filePath("links.pdf")), "");
    const std::vector<QRectF> rects = PdfLinkRects(path);
    ASSERT_EQ(rects.size(), 7u);
    const double dpi = 300, k = dpi / 72;
    Sh("pdftoppm -r 300 -png -f 1 -l 1 '" + path + "' '" + dir.filePath("p").toStdString() + "'");
    QImage page(dir.filePath("p-1.png"));
    ASSERT_FALSE(page.isNull());
    for (size_t n = 0; n < rects.size(); ++n) {
        SCOPED_TRACE(n);
        const QRectF &r = rects[n];
        const int left = int(std::lround(r.left() * k)), right = int(std::lround(r.right() * k));
        const int top = int(std::lround((842 - r.bottom()) * k)), bottom = int(std::lround((842 - r.top()) * k));
        // Blue ink on the rectangle's rows near it lies inside it.
        int x0 = page.width(), x1 = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = std::max(0, left - 60); x < std::min(page.width(), right + 60); ++x)
                if (BlueInk(page.pixel(x, y))) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                }
        ASSERT_GE(x1, 0) << "no link text at the area";
        EXPECT_GE(x0, left - 3);
        EXPECT_LE(x1, right + 3);
        // Nor above or below it: its blue rows near it lie inside it.
        const int reach = (bottom - top) / 3;
        int y0 = page.height(), y1 = -1;
        for (int y = std::max(0, top - reach); y < std::min(page.height(), bottom + reach); ++y)
            for (int x = left + 2; x < right - 2; ++x)
                if (BlueInk(page.pixel(x, y))) {
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
        EXPECT_GE(y0, top - 3);
        EXPECT_LE(y1, bottom + 3);
        // No black ink of another word inside it.
        int black = 0;
        for (int y = top + 2; y < bottom - 2; ++y)
            for (int x = left + 2; x < right - 2; ++x)
                black += BlackInk(page.pixel(x, y)) ? 1 : 0;
        EXPECT_EQ(black, 0);
    }
}

// Links to Cyrillic addresses reach the PDF as the document wrote them: each /URI, read by
// pdfinfo and percent-decoded by python3, is the link's target in UTF-8 (paths, hosts and mailto
// names alike), and stays 7-bit in the file.
TEST(Export, CyrillicLinkAddressesDecodeToTheirTargets)
{
    const V targets = {"https://пример.рф/отчёт", "https://ru.wikipedia.org/wiki/Заглавная_страница",
                       "mailto:иван.петров@почта.рф", "http://example.org/plain?a=1&b=2"};
    V doc;
    for (const std::string &t : targets)
        doc.push_back("[p]Ссылка [r](" + t + ",\"здесь\") в строке.[/p]");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    QTemporaryDir dir;
    const std::string path = dir.filePath("uri.pdf").toStdString();
    ASSERT_EQ(ExportAll(a, dir.filePath("uri.pdf")), "");
    const std::string raw = Sh("pdfinfo -url '" + path + "' | tail -n +2 | awk '{print $NF}'");
    for (unsigned char c : raw)
        EXPECT_LT(c, 128) << raw;
    const std::string decoded =
        Sh("pdfinfo -url '" + path + "' | tail -n +2 | awk '{print $NF}' | python3 -c "
           "'import sys, urllib.parse; sys.stdout.write(\"\".join(urllib.parse.unquote(l) for l in sys.stdin))'");
    V uris;
    for (size_t p = 0, e; (e = decoded.find('\n', p)) != std::string::npos; p = e + 1)
        uris.push_back(decoded.substr(p, e - p));
    EXPECT_EQ(uris, targets);
}
