// Page images that show where they lie and which page they are, and the check of a PDF made of
// them with outside tools (qpdf, pdfinfo, poppler's renderer).
#pragma once

#include "platform/Devices.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace scx_test {

// A page bitmap with a red frame along the paper edge and a black block whose row tells the
// page number, so a rendered page shows both that the image covers the paper and which it is.
inline QImage MarkedPage(int number, int width, int height, int dpi)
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

inline std::string Tool(const AnsiString &program, const std::vector<AnsiString> &args)
{
    TProcessResult r = RunProcess(program, args, 120000);
    EXPECT_TRUE(r.Started) << program << ": " << r.Error;
    EXPECT_EQ(r.ExitCode, 0) << program << ": " << r.StdErr;
    return r.StdOut;
}

// Renders page n of the PDF at 36 dpi with poppler.
inline QImage RenderPage(const AnsiString &pdf, int n, const QTemporaryDir &dir)
{
    AnsiString prefix = FromLocalFileName(dir.path()) + "/render";
    Tool("pdftoppm", {"-r", "36", "-png", "-singlefile", "-f", std::to_string(n), "-l", std::to_string(n), pdf, prefix});
    return QImage(LocalFileName(prefix + ".png"));
}

inline bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
inline bool IsBlack(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; }

// Checks an A4 PDF of the given pages made from MarkedPage images.
inline void CheckMarkedPdf(const AnsiString &pdf, int pages, const QTemporaryDir &dir)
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

} // namespace scx_test
