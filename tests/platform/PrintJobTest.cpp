#include "platform/PrintJob.h"

#include "platform/Devices.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

namespace {

// A page bitmap with a red frame along the paper edge and a black block whose row tells the
// page number, so a rendered page shows both that the image covers the paper and which it is.
QImage MarkedPage(int number, int width, int height, int dpi)
{
    QImage page = MakePageBitmap(width, height, dpi);
    QPainter p(&page);
    const int band = width / 40;
    p.fillRect(0, 0, width, band, Qt::red);
    p.fillRect(0, height - band, width, band, Qt::red);
    p.fillRect(0, 0, band, height, Qt::red);
    p.fillRect(width - band, 0, band, height, Qt::red);
    p.fillRect(width / 3, height * number / 5, width / 3, height / 10, Qt::black);
    return page;
}

std::string Tool(const AnsiString &program, const std::vector<AnsiString> &args)
{
    TProcessResult r = RunProcess(program, args, 120000);
    EXPECT_TRUE(r.Started) << program << ": " << r.Error;
    EXPECT_EQ(r.ExitCode, 0) << program << ": " << r.StdErr;
    return r.StdOut;
}

// Renders page n of the PDF at 36 dpi with poppler.
QImage RenderPage(const AnsiString &pdf, int n, const QTemporaryDir &dir)
{
    AnsiString prefix = FromLocalFileName(dir.path()) + "/render";
    Tool("pdftoppm", {"-r", "36", "-png", "-singlefile", "-f", std::to_string(n), "-l", std::to_string(n), pdf, prefix});
    return QImage(LocalFileName(prefix + ".png"));
}

bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool IsBlack(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; }

// Checks an A4 PDF of the given pages made from MarkedPage images.
void CheckMarkedPdf(const AnsiString &pdf, int pages, const QTemporaryDir &dir)
{
    Tool("qpdf", {"--check", pdf});
    std::string info = Tool("pdfinfo", {pdf});
    EXPECT_NE(info.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info;
    for (int n = 1; n <= pages; ++n) {
        SCOPED_TRACE("page " + std::to_string(n));
        QImage r = RenderPage(pdf, n, dir);
        ASSERT_FALSE(r.isNull());
        EXPECT_NEAR(r.width(), 298, 1);
        EXPECT_NEAR(r.height(), 421, 1);
        // The frame touches every edge: nothing of the paper is left white.
        EXPECT_TRUE(IsRed(r.pixel(1, 1)));
        EXPECT_TRUE(IsRed(r.pixel(r.width() - 2, r.height() - 2)));
        EXPECT_TRUE(IsRed(r.pixel(r.width() / 2, 1)));
        // The page's own block, and no other page's.
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(IsBlack(r.pixel(r.width() / 2, r.height() * k / 5 + r.height() / 20)), k == n) << "block " << k;
    }
}

} // namespace

TEST(PrintJob, PdfFileJobWritesA4PagesCoveredByTheirImages)
{
    QTemporaryDir dir;
    AnsiString pdf = FromLocalFileName(dir.path()) + Ansi("/Печать.pdf");
    TPdfFileJob job(pdf);
    ASSERT_TRUE(job.BeginDoc(Ansi("Документ.txt")));
    for (int n = 1; n <= 3; ++n) {
        if (n > 1) {
            ASSERT_TRUE(job.NewPage());
        }
        // Full page-device bitmaps, as the renderer hands them over.
        ASSERT_TRUE(job.DrawPage(MarkedPage(n, PageDevice.Width, PageDevice.Height, 600)));
        EXPECT_EQ(job.PageNumber(), n);
    }
    ASSERT_TRUE(job.EndDoc()) << job.LastError();
    CheckMarkedPdf(pdf, 3, dir);
    std::string info = Tool("pdfinfo", {pdf});
    EXPECT_NE(info.find("Title:           Документ.txt"), std::string::npos) << info;
}

TEST(PrintJob, PrinterJobDrawsOntoTheWholePaper)
{
    QTemporaryDir dir;
    AnsiString pdf = FromLocalFileName(dir.path()) + "/printer.pdf";
    TPrinterJob job({}, pdf);
    ASSERT_TRUE(job.BeginDoc("t"));
    ASSERT_TRUE(job.DrawPage(MarkedPage(1, 1240, 1754, 150)));
    ASSERT_TRUE(job.NewPage());
    ASSERT_TRUE(job.DrawPage(MarkedPage(2, 1240, 1754, 150)));
    ASSERT_TRUE(job.EndDoc());
    CheckMarkedPdf(pdf, 2, dir);
}

TEST(PrintJob, AbortedOrFailedPdfJobLeavesTheOldFile)
{
    QTemporaryDir dir;
    AnsiString pdf = FromLocalFileName(dir.path()) + "/old.pdf";
    ASSERT_TRUE(WriteWholeFile(pdf, "old contents"));
    {
        TPdfFileJob job(pdf);
        ASSERT_TRUE(job.BeginDoc("t"));
        job.DrawPage(MarkedPage(1, 620, 877, 75));
        EXPECT_TRUE(job.Abort());
        EXPECT_FALSE(job.Printing());
    }
    EXPECT_EQ(ReadWholeFile(pdf).value_or(""), "old contents");
    {
        TPdfFileJob job(pdf);
        ASSERT_TRUE(job.BeginDoc("t"));
        job.DrawPage(MarkedPage(1, 620, 877, 75));
        // destroyed while printing: dropped like Abort
    }
    EXPECT_EQ(ReadWholeFile(pdf).value_or(""), "old contents");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.pdf"});

    TPdfFileJob nowhere(FromLocalFileName(dir.path()) + "/no/such/folder/x.pdf");
    EXPECT_FALSE(nowhere.BeginDoc("t"));
    EXPECT_FALSE(nowhere.LastError().empty());
    EXPECT_FALSE(nowhere.Printing());
}

TEST(PrintJob, ProtocolOrderAndRecording)
{
    TRecordingJob job;
    EXPECT_FALSE(job.NewPage());
    EXPECT_FALSE(job.DrawPage(QImage()));
    EXPECT_FALSE(job.EndDoc());
    EXPECT_FALSE(job.Abort());
    EXPECT_TRUE(job.Calls.empty());

    ASSERT_TRUE(job.BeginDoc("doc"));
    EXPECT_FALSE(job.BeginDoc("again"));
    job.DrawPage(MakePageBitmap(10, 20, 600));
    job.NewPage();
    job.DrawPage(MakePageBitmap(10, 20, 300));
    EXPECT_EQ(job.PageNumber(), 2);
    job.EndDoc();
    EXPECT_EQ(job.Calls, (std::vector<AnsiString>{"BeginDoc doc", "DrawPage 10x20 600dpi", "NewPage",
                                                   "DrawPage 10x20 300dpi", "EndDoc"}));
    EXPECT_EQ(job.Pages.size(), 2u);

    TNullJob null;
    EXPECT_TRUE(null.BeginDoc("x"));
    EXPECT_TRUE(null.NewPage());
    EXPECT_TRUE(null.Abort());
    EXPECT_FALSE(null.EndDoc());
}

TEST(PrintJob, DefaultJobAndItsFallbacks)
{
    EXPECT_EQ(DefaultPrintPdfFileName("/docs/Report.txt"), "/docs/Report_print.pdf");
    EXPECT_NE(DefaultPrintPdfFileName("").find("Scriptorix_print.pdf"), std::string::npos);

    auto previous = SetPrintJobFactory([] { return std::make_unique<TRecordingJob>(); });
    auto job = MakeDefaultPrintJob();
    EXPECT_NE(dynamic_cast<TRecordingJob *>(job.get()), nullptr);
    SetPrintJobFactory(previous);

    // Without the factory: the default printer when there is one, else none (no file is
    // written behind the user's back).
    job = MakeDefaultPrintJob();
    if (DefaultPrinterName().empty()) {
        EXPECT_EQ(job, nullptr);
        EXPECT_FALSE(PrinterReachable());
    } else {
        EXPECT_NE(dynamic_cast<TPrinterJob *>(job.get()), nullptr);
    }
    EXPECT_FALSE(PrinterReachable("no printer has this name 0xq"));
}
