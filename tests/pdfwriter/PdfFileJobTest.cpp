// The PDF file print job: pages as the export stores them, offsets past 4 GiB, and a file that
// is replaced only when the job ends well.
#include "pdf/PdfFileJob.h"

#include "pdf/QorPdf.h"
#include "platform/Devices.h"
#include "platform/Paths.h"

#include "../common/MarkedPages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <vector>

using scx_test::CheckMarkedPdf;
using scx_test::MarkedPage;
using scx_test::IsBlack;
using scx_test::RenderPage;
using scx_test::Tool;

TEST(PdfFileJob, PdfFileJobWritesA4PagesCoveredByTheirImages)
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

TEST(PdfFileJob, AbortedOrFailedPdfJobLeavesTheOldFile)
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

// A printed page is stored as the export stores it: the same kind of picture, in about as many
// bytes (Qt's own PDF output took many times more and broke past 2 GiB).
TEST(PdfFileJob, PagesAreStoredAsTheExportStoresThem)
{
    QTemporaryDir dir;
    const AnsiString printed = FromLocalFileName(dir.path()) + "/printed.pdf";
    const AnsiString exported = FromLocalFileName(dir.path()) + "/exported.pdf";
    std::vector<QImage> pages;
    for (int n = 1; n <= 2; ++n) {
        QImage page = MarkedPage(n, 1240, 1754, 150);
        QPainter p(&page); // anti-aliased text: the greys of a real page
        QFont f("DejaVu Sans");
        f.setPixelSize(15);
        p.setFont(f);
        for (int line = 0; line < 40; ++line)
            p.drawText(100, 300 + line * 30, QStringLiteral("Line %1 of page %2, as a printed page shows it").arg(line).arg(n));
        pages.push_back(page);
    }
    TPdfFileJob job(printed);
    ASSERT_TRUE(job.BeginDoc("t"));
    for (size_t n = 0; n < pages.size(); ++n) {
        if (n > 0) {
            ASSERT_TRUE(job.NewPage());
        }
        ASSERT_TRUE(job.DrawPage(pages[n]));
    }
    ASSERT_TRUE(job.EndDoc()) << job.LastError();
    {
        TPdfDocument doc;
        for (size_t n = 0; n < pages.size(); ++n) {
            TPdfPage *page = doc.AddPage();
            const std::string name = "Image" + std::to_string(n);
            doc.AddXObject(name, TPdfImage::CreatePage(&doc, pages[n]));
            doc.Canvas().DrawXObject(0, 0, page->PageWidth(), page->PageHeight(), 0, 0, 595, 842, name);
        }
        ASSERT_TRUE(doc.SaveToFile(AnsiToUtf8(exported))) << doc.LastError;
    }
    Tool("qpdf", {"--check", printed});
    // pdfimages lists each picture's size, colour space, depth and encoding.
    auto pictures = [](const AnsiString &pdf) {
        std::istringstream list(Tool("pdfimages", {"-list", pdf}));
        std::string line, kinds;
        for (int n = 0; std::getline(list, line); ++n) {
            std::istringstream fields(line);
            std::string f;
            for (int k = 0; n >= 2 && k < 10 && fields >> f; ++k) // page .. interp: no object numbers or sizes
                kinds += f + " ";
            kinds += "\n";
        }
        return kinds;
    };
    EXPECT_EQ(pictures(printed), pictures(exported));
    const auto size = [](const AnsiString &pdf) { return QFileInfo(LocalFileName(pdf)).size(); };
    EXPECT_LE(size(printed), size(exported) + 4096) << size(exported);
}

// The job's blank pages are white page-device images of three bytes a pixel (the form its pictures
// store, so no page is converted), and a page image comes back white for a later sheet once its
// page is in the file: printing costs no fresh page of memory per sheet.
TEST(PdfFileJob, BlankPagesAreWhitePageImagesGivenBackForLaterSheets)
{
    QTemporaryDir dir;
    const AnsiString pdf = FromLocalFileName(dir.path()) + "/pool.pdf";
    TPdfFileJob job(pdf);
    QImage page = job.BlankPage();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.size(), QSize(PageDevice.Width, PageDevice.Height));
    EXPECT_EQ(page.format(), QImage::Format_RGB888);
    for (int y : {0, PageDevice.Height / 2, PageDevice.Height - 1})
        for (int x : {0, PageDevice.Width / 2, PageDevice.Width - 1})
            EXPECT_EQ(page.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    const uchar *bits = page.constBits();
    ASSERT_TRUE(job.BeginDoc("t"));
    {
        QPainter p(&page);
        p.fillRect(100, 100, 2000, 2000, Qt::black);
    }
    ASSERT_TRUE(job.DrawPage(page));
    page = QImage();
    ASSERT_TRUE(job.EndDoc()) << job.LastError();
    Tool("qpdf", {"--check", pdf});
    const QImage shown = RenderPage(pdf, 1, dir);
    EXPECT_TRUE(IsBlack(shown.pixel(shown.width() * 1000 / PageDevice.Width, shown.height() * 1000 / PageDevice.Height)));
    QImage again = job.BlankPage();
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again.constBits(), bits);
    EXPECT_EQ(again.pixel(1000, 1000), qRgb(255, 255, 255));
}
