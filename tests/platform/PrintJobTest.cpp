/*
 * Runs print jobs through their call sequence: BeginDoc, then pages drawn and separated by
 * NewPage, then EndDoc or Abort. A real printer job writes a PDF whose pages are inspected, a
 * recording job shows which calls were accepted, and a replaceable factory decides what the
 * default job is. No printer is needed.
 */
#include "platform/PrintJob.h"

#include "platform/Devices.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include "../common/MarkedPages.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

namespace {

// The printer job with Qt's printer writing a PDF file instead of printing (no printer needed).
struct TPdfPrinterJob : TPrinterJob {
    // The output is redirected in the constructor because Qt does not let these settings change
    // once printing has begun.
    explicit TPdfPrinterJob(const AnsiString &file)
    {
        Printer().setOutputFormat(QPrinter::PdfFormat);
        Printer().setOutputFileName(LocalFileName(file));
    }
};

} // namespace

TEST(PrintJob, PrinterJobDrawsOntoTheWholePaper)
{
    QTemporaryDir dir;
    AnsiString pdf = FromLocalFileName(dir.path()) + "/printer.pdf";
    TPdfPrinterJob job(pdf);
    ASSERT_TRUE(job.BeginDoc("t"));
    // 1240 x 1754 pixels at 150 dpi are 8.27 x 11.69 inches, an A4 sheet.
    ASSERT_TRUE(job.DrawPage(scx_test::MarkedPage(1, 1240, 1754, 150)));
    ASSERT_TRUE(job.NewPage());
    ASSERT_TRUE(job.DrawPage(scx_test::MarkedPage(2, 1240, 1754, 150)));
    ASSERT_TRUE(job.EndDoc());
    scx_test::CheckMarkedPdf(pdf, 2, dir);
}

TEST(PrintJob, ProtocolOrderAndRecording)
{
    // Calls made out of order return false and leave no trace in the record, the same as the
    // second BeginDoc below.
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
    // Abort has already closed the job, so there is no document left to end.
    EXPECT_FALSE(null.EndDoc());
}

TEST(PrintJob, DefaultJobAndItsFallbacks)
{
    EXPECT_EQ(DefaultPrintPdfFileName("/docs/Report.txt"), "/docs/Report_print.pdf");
    EXPECT_NE(DefaultPrintPdfFileName("").find("Scriptorix_print.pdf"), std::string::npos);

    auto previous = SetPrintJobFactory([] { return std::make_unique<TRecordingJob>(); });
    auto job = MakeDefaultPrintJob();
    EXPECT_NE(dynamic_cast<TRecordingJob *>(job.get()), nullptr);
    // The factory is shared by the whole process, so it is put back before the fallback is tried
    // and before other tests run.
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
