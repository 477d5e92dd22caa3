// The road of the generator's PDF export: a streamed document of A4 pages, each a page image
// with bookmarks and links, checked with qpdf, pdfinfo, pdfimages and gs.
#include "pdf/QorPdf.h"

#include "PdfTools.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <malloc.h>
#ifdef __SANITIZE_ADDRESS__
// Declared by hand and only under the address sanitizer, whose runtime supplies the function; an
// ordinary build would not link with a call to it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// This moment is 2025-12-12 00:40:00 UTC, the date that the test for equal bytes looks for in the
// file.
TPdfDateTime FixedTime() { return std::chrono::system_clock::from_time_t(1765500000); }

// Puts the fixed time into the global PdfClock and clears it again when the test's scope ends,
// also when an ASSERT leaves the test early. It has to exist before the document whose dates it
// should fix.
struct TClockGuard {
    TClockGuard() { PdfClock = FixedTime; }
    ~TClockGuard() { PdfClock = nullptr; }
};

// A picture that tells the pages apart: the dark bar moves 10 pixels to the right with each page,
// x 20 to 69 on page 1 and 70 to 119 on page 6. That is the last column of the 120, so page must
// stay within 0 to 6.
QImage PageImage(int page)
{
    QImage img(120, 170, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    for (int y = 20; y < 40; ++y)
        for (int x = 10 + page * 10; x < 60 + page * 10; ++x)
            img.setPixel(x, y, qRgb(0, 0, 128));
    img.setPixel(0, 0, qRgb(255, 0, 0)); // a channel swap shows here
    img.setPixel(1, 0, qRgb(0, 255, 0));
    img.setPixel(2, 0, qRgb(0, 0, 255));
    return img;
}

// Writes the document as the export does; f = points per image pixel.
void WriteExport(const std::string &file, bool bookmarkTwice = false)
{
    TPdfDocumentGDI doc(false, 0, false);
    TPdfFileStream stream(file);
    // The streamed save starts before any page exists, and each page is flushed before the next is
    // added; the file is complete only after SaveToStreamDirectEnd.
    doc.SaveToStreamDirectBegin(stream);
    doc.EmbedTrueTypeFonts = true;
    doc.EmbedIgnoreList().SetText("Arial\r\nCourier New\r\nTimes New Roman");
    doc.SetDefaultPaperSize(psA4);
    doc.SetDefaultPageWidth(595);
    doc.SetDefaultPageHeight(842);
    doc.SetDefaultPageLandscape(false);
    const double f = 595.0 / 120.0;
    for (int p = 1; p <= 3; ++p) {
        TPdfPage *page = doc.AddPage();
        TCanvas &vcl = doc.VCLCanvas();
        vcl.Font.Name = "Times New Roman";
        vcl.Font.SetSize(12);
        // The image is created with new, handed to the document under a name and not deleted here.
        // DrawXObject finds it by that same name, so AddXObject must come first.
        auto *img = new TPdfImage(&doc, PageImage(p), true);
        char name[16];
        std::snprintf(name, sizeof name, "Image%02d", p - 1);
        doc.AddXObject(name, img);
        doc.Canvas().DrawXObject(0, 0, page->PageWidth(), page->PageHeight(), 0, 0, 595, 842, name);
        double h = page->PageHeight();
        if (p == 1) {
            // Ten image pixels from the top: 842 - 10 * 4.958 = 792.4, cut to 792 by the cast. The
            // backward link from page 3 must end up at this height.
            doc.CreateBookMark("start", int(h - 10 * f));
            // Names a bookmark that is made only on page 3, so the destination has to be filled in
            // after this page's content has already been flushed.
            doc.CreateLink({float(10 * f), float(h - 20 * f), float(60 * f), float(h - 40 * f)}, "end", 0, 0);
        }
        if (p == 2) {
            // The blank in the address is deliberate: the file must hold it as %20.
            doc.CreateHyperLink({100, 700, 300, 680}, "http://example.org/a b", 0, 0);
            // No bookmark of this name is ever made, so the link must be missing from the finished
            // page, while the web link beside it stays.
            doc.CreateLink({100, 600, 300, 580}, "nowhere", 0, 0);
        }
        if (p == 3) {
            doc.CreateBookMark("end", 500);
            // A name can be used once: the second call returns false and the first position, 500,
            // remains the target. An empty name is refused in the same way.
            if (bookmarkTwice) {
                EXPECT_FALSE(doc.CreateBookMark("end", 400));
            }
            EXPECT_FALSE(doc.CreateBookMark("", 400));
            doc.CreateLink({50, 100, 150, 80}, "start", 0, 0);
        }
        doc.SaveToStreamDirectPageFlush(false);
    }
    doc.SaveToStreamDirectEnd();
    stream.Close();
}

// Bytes the heap holds for the program.
size_t HeldBytes()
{
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(PdfExport, ThreePagesWithImagesBookmarksAndLinksPassOutsideTools)
{
    TClockGuard clock;
    std::string file = TempPath("export3.pdf");
    WriteExport(file, true);

    TToolResult check = RunTool("qpdf --check " + Quote(file));
    EXPECT_EQ(check.Code, 0) << check.Out;
    TToolResult info = RunTool("pdfinfo " + Quote(file));
    EXPECT_EQ(InfoField(info.Out, "Pages"), "3") << info.Out;
    EXPECT_EQ(InfoField(info.Out, "Page size"), "595 x 842 pts (A4)");
    EXPECT_EQ(InfoField(info.Out, "PDF version"), "1.3");
    // The nullpage device makes Ghostscript interpret every page without producing output, so all
    // that could appear is a warning or an error; the text has to be empty as well as the exit
    // code zero.
    TToolResult gs = RunTool("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + Quote(file));
    EXPECT_EQ(gs.Code, 0) << gs.Out;
    EXPECT_EQ(gs.Out, "");

    TToolResult urls = RunTool("pdfinfo -url " + Quote(file));
    EXPECT_NE(urls.Out.find("http://example.org/a%20b"), std::string::npos) << urls.Out;

    // pages, links and destinations read back through qpdf's JSON
    QJsonObject objs = QpdfObjects(file);
    QJsonObject trailer = objs.value("trailer").toObject().value("value").toObject();
    QString catalog = trailer.value("/Root").toString();
    QString pages = QpdfValue(objs, catalog).toObject().value("/Pages").toString();
    QJsonArray kids = QpdfValue(objs, pages).toObject().value("/Kids").toArray();
    ASSERT_EQ(kids.size(), 3);
    // Returns the annotations of a page counted from 0; a page without the key gives an empty
    // array, so a missing link shows up in the size checks.
    auto annots = [&](int page) { return QpdfValue(objs, kids.at(page).toString()).toObject().value("/Annots").toArray(); };
    // page 1: a link made before its bookmark on page 3
    ASSERT_EQ(annots(0).size(), 1);
    QJsonObject fwd = QpdfValue(objs, annots(0).at(0).toString()).toObject();
    EXPECT_EQ(fwd.value("/Subtype").toString(), "/Link");
    EXPECT_EQ(fwd.value("/Dest").toArray().at(0).toString(), kids.at(2).toString());
    EXPECT_EQ(fwd.value("/Dest").toArray().at(1).toString(), "/XYZ");
    // A destination is [page /XYZ left top zoom], so entry 3 is the height. 500 and not 400 shows
    // that the refused second bookmark changed nothing.
    EXPECT_EQ(fwd.value("/Dest").toArray().at(3).toInt(), 500);
    EXPECT_EQ(fwd.value("/BS").toObject().value("/W").toDouble(), 0.0);
    QJsonArray rect = fwd.value("/Rect").toArray();
    ASSERT_EQ(rect.size(), 4);
    // One image pixel is 595 / 120 = 4.958 points: left 10 * f = 49.58, top 842 - 20 * f = 742.83,
    // right 60 * f = 297.5, bottom 842 - 40 * f = 643.67.
    EXPECT_NEAR(rect.at(0).toDouble(), 49.58, 0.01);
    EXPECT_NEAR(rect.at(1).toDouble(), 742.83, 0.01);
    EXPECT_NEAR(rect.at(2).toDouble(), 297.5, 0.01);
    EXPECT_NEAR(rect.at(3).toDouble(), 643.67, 0.01);
    // page 2: the URI link; the link to a bookmark that never appears is dropped
    ASSERT_EQ(annots(1).size(), 1);
    QJsonObject uri = QpdfValue(objs, annots(1).at(0).toString()).toObject();
    // An action may stand in the annotation itself or be an object of its own; qpdf shows the
    // latter as a reference string, which has to be looked up first.
    QJsonObject action = uri.value("/A").isString() ? QpdfValue(objs, uri.value("/A").toString()).toObject()
                                                    : uri.value("/A").toObject();
    EXPECT_EQ(action.value("/S").toString(), "/URI");
    // The "u:" is qpdf's mark for a text string in its JSON and not part of the address.
    EXPECT_EQ(action.value("/URI").toString(), "u:http://example.org/a%20b");
    // page 3: a backward link
    QJsonObject back = QpdfValue(objs, annots(2).at(0).toString()).toObject();
    EXPECT_EQ(back.value("/Dest").toArray().at(0).toString(), kids.at(0).toString());
    EXPECT_EQ(back.value("/Dest").toArray().at(3).toInt(), 792);

    // images: size and colour space, and the pixels come back exactly
    TToolResult list = RunTool("pdfimages -list " + Quote(file));
    EXPECT_EQ(list.Code, 0);
    int rows = 0;
    // Matches the columns of pdfimages from type to interpolation: 120 by 170, RGB, three
    // components of 8 bits, not JPEG. The step of one character after each hit keeps a row from
    // being counted twice.
    for (size_t pos = 0; (pos = list.Out.find("image     120   170  rgb     3   8  image  no", pos)) != std::string::npos; ++pos)
        ++rows;
    EXPECT_EQ(rows, 3) << list.Out;
    std::string prefix = TempPath("export3img");
    ASSERT_EQ(RunTool("pdfimages -png " + Quote(file) + " " + Quote(prefix)).Code, 0);
    for (int p = 1; p <= 3; ++p) {
        // pdfimages counts from 000, so page p has the file p - 1. The comparison is exact,
        // without a tolerance, because the images are stored without loss; the three coloured
        // corner pixels take part in it.
        QImage back(QString::fromStdString(prefix + "-00" + std::to_string(p - 1) + ".png"));
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), PageImage(p)) << "page " << p;
    }
}

TEST(PdfExport, SameInputGivesTheSameBytes)
{
    // Without the fixed clock the two files could carry different dates and differ for that reason
    // alone.
    TClockGuard clock;
    std::string a = TempPath("stable-a.pdf"), b = TempPath("stable-b.pdf");
    WriteExport(a);
    WriteExport(b);
    std::string bytesA = ReadFile(a);
    EXPECT_EQ(bytesA, ReadFile(b));
    EXPECT_NE(bytesA.find("/CreationDate(D:20251212004000Z)"), std::string::npos);
}

TEST(PdfExport, FailedExportFinishesTheFileWithTheWrittenPages)
{
    std::string file = TempPath("aborted.pdf");
    {
        TPdfDocumentGDI doc;
        // On the heap so that its end can be placed by hand: SaveToFile still needs the stream to
        // finish the file, and it is deleted only after that. Both are gone before the tools read
        // the file.
        auto *stream = new TPdfFileStream(file);
        doc.SaveToStreamDirectBegin(*stream);
        for (int p = 1; p <= 2; ++p) {
            doc.AddPage();
            auto *img = new TPdfImage(&doc, PageImage(p), true);
            doc.AddXObject("Image0" + std::to_string(p - 1), img);
            doc.Canvas().DrawXObject(0, 0, 595, 842, 0, 0, 595, 842, "Image0" + std::to_string(p - 1));
            doc.SaveToStreamDirectPageFlush();
        }
        doc.AddPage(); // the third page fails before it is drawn: the export saves what it has
        // Called while the streamed save is still open, SaveToFile completes that file. The begun,
        // empty third page is kept, so pdfinfo counts 3 pages and not 2.
        EXPECT_TRUE(doc.SaveToFile(file)) << doc.LastError;
        delete stream;
    }
    EXPECT_EQ(RunTool("qpdf --check " + Quote(file)).Code, 0);
    EXPECT_EQ(InfoField(RunTool("pdfinfo " + Quote(file)).Out, "Pages"), "3");
}

TEST(PdfExport, SaveToFileReportsAnUnwritableTarget)
{
    TPdfDocument doc;
    doc.AddPage();
    EXPECT_FALSE(doc.SaveToFile("/nonexistent-dir/x.pdf"));
    EXPECT_NE(doc.LastError.find("/nonexistent-dir/x.pdf"), std::string::npos);
}

TEST(PdfExport, StreamedSaveWritesPagesBeforeTheNextOneStarts)
{
    TPdfMemoryStream out;
    TPdfDocumentGDI doc;
    doc.SaveToStreamDirectBegin(out);
    doc.AddPage();
    doc.AddXObject("Image00", new TPdfImage(&doc, PageImage(1), true));
    doc.Canvas().DrawXObject(0, 0, 595, 842, 0, 0, 595, 842, "Image00");
    doc.SaveToStreamDirectPageFlush();
    // A copy of the bytes written so far; the document goes on appending to out, and the checks
    // below must see only the state after the first flush.
    std::string afterFirst = out.Data;
    // content stream and image are out; the page dictionary waits for the next page, the page tree
    // for the end
    EXPECT_NE(afterFirst.find("/Subtype/Image"), std::string::npos);
    EXPECT_NE(afterFirst.find("/Image00 Do"), std::string::npos);
    // "/Type/Page" is also the beginning of "/Type/Pages", so this one search rules out both the
    // page dictionary and the page tree.
    EXPECT_EQ(afterFirst.find("/Type/Page"), std::string::npos);
    // A save cannot be begun inside another. The refused call leaves the running save intact,
    // which the End after it shows; a second End without a new Begin is refused too.
    EXPECT_THROW(doc.SaveToStreamDirectBegin(out), EPdfInvalidOperation);
    doc.SaveToStreamDirectEnd();
    EXPECT_NE(out.Data.find("/Type/Pages"), std::string::npos);
    EXPECT_THROW(doc.SaveToStreamDirectEnd(), EPdfInvalidOperation);
}

TEST(PdfExport, WriteFailureRemovesTheFileAndKeepsTheCause)
{
    // A disk that fills up after 600 bytes.
    struct TFullDisk : TPdfFileStream {
        using TPdfFileStream::TPdfFileStream;
        void Write(const void *data, size_t count) override
        {
            // Tested before anything is passed on, so a block that would cross the limit is not
            // written in part: at position 590 a block of 10 bytes passes and one of 20 throws.
            if (Position() + int64_t(count) > 600)
                throw std::runtime_error("Cannot write " + FileName() + ": No space left on device");
            TPdfFileStream::Write(data, count);
        }
    };
    std::string file = TempPath("full.pdf");
    TPdfDocumentGDI doc;
    TFullDisk stream(file);
    doc.SaveToStreamDirectBegin(stream);
    bool failed = false;
    try {
        for (int p = 1; p <= 3; ++p) {
            doc.AddPage();
            doc.AddXObject("Image0" + std::to_string(p), new TPdfImage(&doc, PageImage(p), true));
            doc.Canvas().DrawXObject(0, 0, 595, 842, 0, 0, 595, 842, "Image0" + std::to_string(p));
            doc.SaveToStreamDirectPageFlush();
        }
    } catch (const std::exception &) {
        failed = true;
    }
    ASSERT_TRUE(failed);
    // Asking for the same file after the failure must not succeed or hide the first error: the
    // text thrown by the stream has to come back in LastError, and the unfinished file must be
    // gone.
    EXPECT_FALSE(doc.SaveToFile(file));
    EXPECT_NE(doc.LastError.find("No space left on device"), std::string::npos) << doc.LastError;
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(PdfExport, WrittenPagesLeaveMemory)
{
    // Each page as the export makes it: a picture, a bookmark, links to the bookmarks of the pages
    // before and after it, and a web link.
    constexpr int kPages = 150, kMeasured = 30;
    std::string file = TempPath("long.pdf");
    size_t before = 0, after = 0;
    {
        TPdfDocumentGDI doc(false, 0, false);
        TPdfFileStream stream(file);
        doc.SaveToStreamDirectBegin(stream);
        for (int p = 1; p <= kPages; ++p) {
            // Taken before page 30 is added, with 29 pages written, so that one-time allocations
            // of the first pages do not count. The second reading follows page 150, which makes
            // 150 - 30 + 1 = 121 pages between them.
            if (p == kMeasured)
                before = HeldBytes();
            doc.AddPage();
            const std::string name = "Image" + std::to_string(p - 1);
            // The remainder keeps the argument within 0 to 6, where the bar of PageImage still
            // fits into the picture.
            doc.AddXObject(name, new TPdfImage(&doc, PageImage(p % 7), true));
            doc.Canvas().DrawXObject(0, 0, 595, 842, 0, 0, 595, 842, name);
            doc.CreateBookMark("b" + std::to_string(p), 800 - p);
            if (p > 1)
                doc.CreateLink({10, 10, 50, 30}, "b" + std::to_string(p - 1), 0, 0);
            // Points to a page that does not exist yet, so one open link is waiting after each
            // flush. The last one names "b151", which is never made.
            doc.CreateLink({60, 10, 90, 30}, "b" + std::to_string(p + 1), 0, 0);
            doc.CreateHyperLink({100, 10, 150, 30}, "http://example.org/" + std::to_string(p), 0, 0);
            doc.SaveToStreamDirectPageFlush();
        }
        // Read before the end of the save, while the document still holds all it needs to finish
        // the file; later the reading would no longer show the cost of a written page.
        after = HeldBytes();
        doc.SaveToStreamDirectEnd();
        stream.Close();
    }
    // What is left of a written page: the places of its objects in the file, its bookmark, and
    // small stand-ins for the page and its picture (lists and later pages name them); its
    // objects took about 10 KB.
    const double perPage = (double(after) - double(before)) / (kPages - kMeasured + 1);
    EXPECT_LT(perPage, 2560) << "bytes held per written page";

    TToolResult check = RunTool("qpdf --check " + Quote(file));
    EXPECT_EQ(check.Code, 0) << check.Out;
    QJsonObject objs = QpdfObjects(file);
    QString catalog = objs.value("trailer").toObject().value("value").toObject().value("/Root").toString();
    QJsonObject root = QpdfValue(objs, catalog).toObject();
    QJsonArray kids = QpdfValue(objs, root.value("/Pages").toString()).toObject().value("/Kids").toArray();
    ASSERT_EQ(kids.size(), kPages);
    QJsonArray dests = QpdfValue(objs, root.value("/Names").toObject().value("/Dests").toString())
                           .toObject().value("/Names").toArray();
    // The name tree lists a name and then its destination, so each bookmark takes two entries.
    EXPECT_EQ(dests.size(), 2 * kPages);
    // every link leads to the page of its bookmark; the one to a bookmark never made is gone
    int links = 0, uris = 0;
    for (int p = 0; p < kPages; ++p) {
        QJsonArray annots = QpdfValue(objs, kids.at(p).toString()).toObject().value("/Annots").toArray();
        for (const QJsonValue &ref : annots) {
            QJsonObject a = QpdfValue(objs, ref.toString()).toObject();
            if (a.contains("/A")) {
                ++uris;
                continue;
            }
            QJsonArray dest = a.value("/Dest").toArray();
            ASSERT_EQ(dest.size(), 5) << "page " << p + 1;
            // The left edge tells the two kinds of link apart: 10 for the link back, 60 for the
            // one forward. On page index 5 a left edge of 10 gives index 4, whose bookmark lies at
            // 800 - 5 = 795.
            const int to = a.value("/Rect").toArray().at(0).toInt() == 10 ? p - 1 : p + 1;
            EXPECT_EQ(dest.at(0).toString(), kids.at(to).toString()) << "page " << p + 1;
            EXPECT_EQ(dest.at(3).toInt(), 800 - (to + 1)) << "page " << p + 1;
            ++links;
        }
    }
    // Page 1 has no link back and the last page loses its link forward, so 149 of each kind
    // remain, 298 in all.
    EXPECT_EQ(links, 2 * kPages - 2);
    EXPECT_EQ(uris, kPages);
}
