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
