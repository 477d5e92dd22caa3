// Metafile replay: fixtures from an independent EMF writer and our own recordings, rendered by
// pdftoppm and compared with pixel masks.
#include "pdf/QorCommonsHash.h"
#include "pdf/QorPdf.h"
#include "pdf/QorPdfEmf.h"

#include "platform/Images.h"

#include "PdfTools.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <iterator>

namespace {

// Binary mode and the stream buffer iterators bring the bytes over unchanged, line ends, blanks
// and zero bytes included, which a record format with binary lengths depends on.
std::string Fixture(const std::string &name)
{
    std::ifstream in(std::string(SCX_FIXTURES) + "/pdfwriter/emf/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A 150 x 150 point page (200 x 200 pixels at 96 dpi) with the metafile replayed on it.
std::string Render(const std::string &emf, const std::string &name, std::string *error = nullptr)
{
    // A fresh document for each call, so nothing drawn by one test can show up in another. The
    // page size must be set before AddPage, since it is a default for new pages.
    TPdfDocument doc;
    doc.SetDefaultPageWidth(150);
    doc.SetDefaultPageHeight(150);
    doc.AddPage();
    // A replay that stops is not a failure here: what was drawn before the stop stays on the
    // canvas, and the file is still saved and has to pass qpdf. The message reaches the caller
    // only through error, which is left untouched when the replay runs to its end.
    try {
        ReplayMetafile(doc.Canvas(), emf);
    } catch (const EPdfInvalidValue &e) {
        if (error)
            *error = e.what();
    }
    std::string file = TempPath(name + ".pdf");
    EXPECT_TRUE(doc.SaveToFile(file)) << doc.LastError;
    TToolResult check = RunTool("qpdf --check " + Quote(file));
    EXPECT_EQ(check.Code, 0) << check.Out;
    return file;
}

QImage Pixels(const std::string &pdf)
{
    // Cuts the four characters of ".pdf", so the name must end in them. With -singlefile pdftoppm
    // adds just ".png" to the prefix, without a page number, and that is the file loaded below.
    std::string prefix = pdf.substr(0, pdf.size() - 4);
    EXPECT_EQ(RunTool("pdftoppm -r 96 -png -singlefile " + Quote(pdf) + " " + Quote(prefix)).Code, 0);
    // One fixed pixel format, whatever kind of PNG pdftoppm chose to write, so that all colour
    // checks read plain RGB values.
    return QImage(QString::fromStdString(prefix + ".png")).convertToFormat(QImage::Format_RGB32);
}

// Every pixel of the rectangle (inset by a margin for anti-aliased edges) has the colour.
void ExpectArea(const QImage &img, QRect r, QRgb colour, const char *what)
{
    // The bad pixels are counted and reported once per area, so a wholly wrong area gives one
    // message with its size instead of thousands.
    int bad = 0;
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence the <=
    // in both loops: QRect(22, 22, 56, 56) covers pixels 22 to 77 each way.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QRgb p = img.pixel(x, y);
            // Each channel may differ by up to 24 on its own: for kRed a pixel (231, 24, 24) still
            // passes and (230, 0, 0) does not.
            if (std::abs(qRed(p) - qRed(colour)) > 24 || std::abs(qGreen(p) - qGreen(colour)) > 24 ||
                std::abs(qBlue(p) - qBlue(colour)) > 24)
                ++bad;
        }
    EXPECT_EQ(bad, 0) << what;
}

// One row of a table of expected areas. What is only a pointer, so it has to outlive the check;
// the tables here use string literals.
struct TArea {
    QRect Rect;
    QRgb Colour;
    const char *What;
};
void ExpectAreas(const QImage &img, std::initializer_list<TArea> areas)
{
    for (const TArea &a : areas)
        ExpectArea(img, a.Rect, a.Colour, a.What);
}

// kGreen is the darker (0, 160, 0). Full green is 95 away from it in that channel, far over the
// tolerance, so tests that expect full green spell it out.
const QRgb kWhite = qRgb(255, 255, 255), kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 160, 0),
           kBlack = qRgb(0, 0, 0);

} // namespace

TEST(PdfMetafile, ShapesOfAnIndependentWriter)
{
    QImage img = Pixels(Render(Fixture("shapes.emf"), "shapes"));
    // 150 points at 96 dpi are 150 * 96 / 72 = 200 pixels. The coordinates below count in these
    // pixels and mean nothing at another size, so the test stops here if it differs.
    ASSERT_EQ(img.size(), QSize(200, 200));
    ExpectArea(img, QRect(22, 22, 56, 56), kRed, "rectangle");
    ExpectArea(img, QRect(125, 125, 30, 30), kBlue, "ellipse centre");
    ExpectArea(img, QRect(100, 100, 6, 6), kWhite, "outside the ellipse");
    ExpectArea(img, QRect(140, 60, 20, 15), kGreen, "triangle");
    ExpectArea(img, QRect(115, 25, 10, 10), kWhite, "outside the triangle");
    // A single row of pixels, y 190 and x 20 to 179: a line drawn even slightly too high or low,
    // or too thin, leaves lighter pixels in it.
    ExpectArea(img, QRect(20, 190, 160, 1), kBlack, "line");
    ExpectArea(img, QRect(5, 100, 10, 60), kWhite, "background");
}

TEST(PdfMetafile, StretchedBitmapKeepsItsOrientation)
{
    QImage img = Pixels(Render(Fixture("bitmap.emf"), "bitmap"));
    // The four squares lie on both sides of x 70 and y 70 in a red and green checkerboard. A
    // picture flipped along one axis would put green at the top left, so these colours catch
    // bottom-up rows that were read top-down.
    ExpectArea(img, QRect(52, 52, 16, 16), kRed, "top left");
    ExpectArea(img, QRect(72, 52, 16, 16), qRgb(0, 255, 0), "top right");
    ExpectArea(img, QRect(52, 72, 16, 16), qRgb(0, 255, 0), "bottom left");
    ExpectArea(img, QRect(72, 72, 16, 16), kRed, "bottom right");
    ExpectArea(img, QRect(10, 10, 30, 30), kWhite, "outside");
}

TEST(PdfMetafile, ClipMadePartOfTheMetafileClipSurvivesAReset)
{
    // clip to x 50..69, make it the metafile's clip, reset the clip region, then the bitmap
    QImage img = Pixels(Render(Fixture("clipped.emf"), "clipped"));
    ExpectArea(img, QRect(52, 52, 16, 16), kRed, "inside the clip");
    // Covers x 74 to 87, right of the clip's last column 69. If the reset also dropped the clip
    // that belongs to the metafile, the bitmap would show here.
    ExpectArea(img, QRect(74, 52, 14, 36), kWhite, "cut by the clip");
}

TEST(PdfMetafile, TextIsRealText)
{
    std::string file = Render(Fixture("text.emf"), "text");
    // The "-" makes pdftotext write to standard output. Finding the words proves that they are in
    // the page as characters, not as outlines or a picture; the pixel count below proves that they
    // are visible too.
    EXPECT_NE(RunTool("pdftotext " + Quote(file) + " -").Out.find("Hi there"), std::string::npos);
    QImage img = Pixels(file);
    int dark = 0;
    // Counts dark pixels in a strip of 100 by 28 around the text instead of comparing glyph
    // shapes, which depend on the font the renderer picks.
    for (int y = 20; y < 48; ++y)
        for (int x = 20; x < 120; ++x)
            dark += qGray(img.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);
    ExpectArea(img, QRect(0, 60, 200, 140), kWhite, "below the text");
}

TEST(PdfMetafile, DeepAndUnbalancedStatesAreHarmless)
{
    std::string error;
    QImage img = Pixels(Render(Fixture("deep_states.emf"), "states", &error));
    // Render fills error only when the replay throws, so an empty string means that every record
    // was played to the end.
    EXPECT_EQ(error, "");
    ExpectArea(img, QRect(2, 2, 44, 44), kRed, "drawing after the states");
}

TEST(PdfMetafile, CorruptRecordStopsTheReplayWithAnError)
{
    std::string error;
    QImage img = Pixels(Render(Fixture("corrupt.emf"), "corrupt", &error));
    EXPECT_NE(error.find("Corrupt metafile record 86"), std::string::npos) << error;
    ExpectArea(img, QRect(22, 22, 56, 56), kRed, "drawing before the fault stays");
    ExpectArea(img, QRect(110, 110, 60, 60), kWhite, "nothing after the fault");
    // truncations of a valid file never read outside the buffer
    std::string shapes = Fixture("shapes.emf");
    // One document takes all the truncated replays, so each of them also starts from whatever
    // state the one before it left on the canvas.
    TPdfDocument doc;
    doc.AddPage();
    // Starts at length 0, the empty metafile. Records are made of 4-byte units, and steps of 7 put
    // the cuts at all offsets within a unit (0, 7, 14, 21 leave remainders 0, 3, 2, 1). An
    // exception of another type is not caught and fails the test.
    for (size_t n = 0; n < shapes.size(); n += 7) {
        try {
            ReplayMetafile(doc.Canvas(), std::string_view(shapes).substr(0, n));
        } catch (const EPdfInvalidValue &) {
        }
    }
}

TEST(PdfMetafile, RecordingCanvasRoundTripsThroughTheGdiDocument)
{
    TPdfDocumentGDI doc;
    doc.SetDefaultPageWidth(150);
    doc.SetDefaultPageHeight(150);
    std::string file = TempPath("recorded.pdf");
    TPdfFileStream out(file);
    // The streamed save has to begin before the first page, and the page flush below then writes
    // the page out while the document is still open.
    doc.SaveToStreamDirectBegin(out);
    doc.AddPage();
    // Drawing on this canvas is recorded, not written to the PDF at once; the recording is
    // replayed into the page when the page is flushed. Its coordinates are pixels at 96 dpi, so
    // the page is 200 units wide and high.
    TCanvas &c = doc.VCLCanvas();
    EXPECT_EQ(c.DpiY(), 96);
    c.Brush.Color = clRed;
    // Without a pen the rectangle and the ellipse have no outline, so their edges cannot darken
    // the areas checked later.
    c.Pen.Style = TPenStyle::psClear;
    c.Rectangle(20, 20, 81, 81);
    c.Brush.Color = RGB(0, 0, 255);
    c.Ellipse(100, 100, 181, 181);
    c.Pen = TPen{clBlack, 3, TPenStyle::psSolid};
    c.MoveTo(10, 190);
    c.LineTo(190, 190);
    c.Brush.Style = TBrushStyle::bsClear;
    c.Font.Name = "Arial";
    // By the GDI rule a negative height asks for the size of the characters themselves, a positive
    // one for the whole line cell.
    c.Font.Height = -20;
    c.TextOut(100, 20, Ansi("Привет"));
    // Measured with the font just used for TextOut, and kept because the pixel check at the end
    // takes this size as the box the text must stay in.
    TSize ext = c.TextExtent(Ansi("Привет"));
    QImage pic(4, 4, QImage::Format_RGB32);
    pic.fill(qRgb(0, 160, 0));
    c.StretchDraw({20, 100, 60, 140}, pic);
    doc.SaveToStreamDirectPageFlush();
    doc.SaveToStreamDirectPageFlush(); // a second flush replays nothing again
    doc.SaveToStreamDirectEnd();
    // The file must be complete on disk before the outside tools open it.
    out.Close();
    EXPECT_EQ(RunTool("qpdf --check " + Quote(file)).Code, 0);
    std::string text = RunTool("pdftotext " + Quote(file) + " -").Out;
    // These bytes are the same Russian word in UTF-8. The canvas got it through Ansi, so the PDF
    // must carry a mapping from its character codes back to Unicode for pdftotext to return it.
    EXPECT_NE(text.find("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"), std::string::npos) << text;
    QImage img = Pixels(file);
    ExpectArea(img, QRect(22, 22, 56, 56), kRed, "rectangle");
    ExpectArea(img, QRect(125, 125, 30, 30), kBlue, "ellipse");
    ExpectArea(img, QRect(22, 102, 36, 36), kGreen, "picture");
    ExpectArea(img, QRect(20, 190, 160, 1), kBlack, "line");
    // the text sits where the canvas measured it
    int dark = 0, outside = 0;
    // The scan is wider than the text on all sides, to catch ink that spills over, yet free of
    // other shapes: the rectangle ends left of x 90 and the ellipse and the picture begin at y
    // 100.
    for (int y = 0; y < 70; ++y)
        for (int x = 90; x < 200; ++x) {
            bool isDark = qGray(img.pixel(x, y)) < 128;
            // The box starts at the TextOut position (100, 20) and gets one extra pixel at the
            // right and bottom for soft glyph edges.
            bool inside = x >= 100 && x < 100 + ext.cx + 1 && y >= 20 && y < 20 + ext.cy + 1;
            dark += isDark && inside;
            outside += isDark && !inside;
        }
    EXPECT_GT(dark, 40);
    EXPECT_EQ(outside, 0);
}

TEST(PdfMetafile, MutatedRecordsNeverReadOutsideTheBuffer)
{
    // Under the address sanitizer: random byte changes of every fixture either replay or stop
    // with EPdfInvalidValue.
    std::mt19937 gen(7);
    // Shared by all 1200 replays (four fixtures, 300 changed copies each), so a replay that stops
    // halfway must leave a canvas that the next one can use. The fixed seed gives the same changes
    // in every run, so a failure can be repeated.
    TPdfDocument doc;
    doc.AddPage();
    int stopped = 0;
    for (const char *name : {"shapes.emf", "bitmap.emf", "text.emf", "deep_states.emf"}) {
        std::string base = Fixture(name);
        for (int i = 0; i < 300; ++i) {
            std::string m = base;
            // Four draws of a position and a new byte. A position may come up twice and a new byte
            // may equal the old one, so a copy differs in at most four places. The fixture must
            // not be empty, because its size is the divisor.
            for (int k = 0; k < 4; ++k)
                m[gen() % m.size()] = char(gen());
            try {
                ReplayMetafile(doc.Canvas(), m);
            } catch (const EPdfInvalidValue &) {
                ++stopped;
            }
        }
    }
    // If no copy had been refused, the changes would not have reached the checks of the replay and
    // the loop would prove little.
    EXPECT_GT(stopped, 0);
}

TEST(PdfMetafile, GradientsPolyDrawTransparentBlitAndRegion)
{
    QImage img = Pixels(Render(Fixture("extras.emf"), "extras"));
    // The thin strips at x 9 to 10 and x 59 to 60 lie on the outline of the poly-draw figure; the
    // left one is black only if the figure was closed. The two blit areas come from one picture:
    // its opaque part must cover the page and its keyed-out part must let the page through.
    ExpectAreas(img, {{QRect(14, 14, 42, 42), kRed, "gradient rectangle"},
                      {QRect(145, 45, 10, 10), kBlue, "gradient triangle"},
                      {QRect(112, 12, 8, 8), kWhite, "outside the triangle"},
                      {QRect(9, 115, 2, 20), kBlack, "closing edge of the poly-draw figure"},
                      {QRect(59, 115, 2, 20), kBlack, "right edge"},
                      {QRect(114, 114, 12, 12), kGreen, "opaque part of the blit"},
                      {QRect(134, 114, 12, 12), kWhite, "keyed-out part of the blit"},
                      {QRect(164, 164, 22, 22), qRgb(200, 200, 0), "filled region"}});
}

TEST(PdfMetafile, TextFitModesMeetTheRecordedAdvances)
{
    // One row per fit mode: 0 must scale the run horizontally (Tz), 1 must widen the blanks (Tw),
    // 2 must place each character alone. matrices is the number of text matrices expected: one for
    // a run shown whole, three for the characters of "a b".
    struct {
        int mode;
        const char *expected;
        int matrices;
    } cases[] = {{0, " Tz\n", 1}, {1, " Tw\n", 1}, {2, "(a) Tj", 3}};
    for (auto &c : cases) {
        TPdfDocument doc;
        doc.AddPage();
        ReplayMetafile(doc.Canvas(), Fixture("spaced.emf"), c.mode);
        // The writer holds back its output, so it has to be flushed before the content data is
        // read; otherwise the end of the page could be missing.
        doc.Canvas().Contents->Writer->Flush();
        std::string content = doc.Canvas().Contents->Content->Data;
        EXPECT_NE(content.find(c.expected), std::string::npos) << c.mode << "\n" << content;
        int tm = 0;
        // Each hit moves p one character on, so the next search starts after it and the same
        // operator is not counted twice.
        for (size_t p = 0; (p = content.find(" Tm\n", p)) != std::string::npos; ++p)
            ++tm;
        EXPECT_EQ(tm, c.matrices) << c.mode;
    }
    // word spacing puts the whole surplus on the one blank: 60 px wanted, "a b" in the
    // 18-point face is (556 + 278 + 556) / 1000 * 18 = 25.02 pt, measured as 33 whole pixels;
    // (60 - 33) px = 20.25 pt
    TPdfDocument doc;
    doc.AddPage();
    ReplayMetafile(doc.Canvas(), Fixture("spaced.emf"), 1);
    doc.Canvas().Contents->Writer->Flush();
    std::string content = doc.Canvas().Contents->Content->Data;
    // The measured width comes from 25.02 / 0.75 = 33.36, taken as 33 pixels; the remaining 27
    // pixels times 0.75 give the 20.25 points.
    EXPECT_NE(content.find("20.25 Tw\n"), std::string::npos) << content;
    // "20.25 Tw" does not contain "0 Tw", so this match must be a separate operator that sets the
    // spacing back. The page's WordSpace has to agree with it, or later text would be spaced by a
    // value the document no longer knows of.
    EXPECT_NE(content.find("0 Tw\n"), std::string::npos); // restored after the run
    EXPECT_EQ(doc.Canvas().Page->WordSpace, 0);
}

TEST(PdfMetafile, CommentsCarryBookmarksLinksAndJpegBytes)
{
    QImage photo(16, 16, QImage::Format_RGB32);
    photo.fill(qRgb(30, 60, 90));
    std::string jpeg = EncodeJpeg(photo, 85);
    TPdfDocumentGDI doc;
    std::string file = TempPath("comments.pdf");
    TPdfFileStream out(file);
    doc.SaveToStreamDirectBegin(out);
    doc.AddPage();
    // The calls for bookmarks, links and JPEG data belong to the recording canvas type, so the
    // reference is cast. They go into the recording as comments and take effect in the PDF only at
    // the page flush.
    auto &rec = static_cast<TMetafileCanvas &>(doc.VCLCanvas());
    rec.MoveTo(0, 96); // one inch down: 842 - 72 = 770
    rec.AddBookmark("intro");
    // The link's top edge, 192 pixels, is 144 points down the page, which gives 842 - 144 = 698 in
    // PDF coordinates; its left edge, 96 pixels, gives 72.
    rec.AddLink({96, 192, 192, 240}, "intro");
    rec.DrawJpeg({96, 300, 192, 396}, jpeg);
    rec.DrawJpeg({200, 300, 296, 396}, jpeg); // the same bytes: one image drawn twice
    // Bytes that are no JPEG must leave no trace: the checks below find one image resource and two
    // placements, both from the real picture.
    rec.DrawJpeg({0, 0, 10, 10}, "not a jpeg file, no image");
    doc.SaveToStreamDirectPageFlush();
    doc.SaveToStreamDirectEnd();
    out.Close();
    ASSERT_EQ(RunTool("qpdf --check " + Quote(file)).Code, 0);
    QJsonObject objs = QpdfObjects(file);
    QJsonObject trailer = objs.value("trailer").toObject().value("value").toObject();
    // Follows the references trailer, /Root, /Pages, /Kids and keeps the first page's reference as
    // text. The link's destination must name exactly this reference.
    QString pages = QpdfValue(objs, QpdfValue(objs, trailer.value("/Root").toString()).toObject().value("/Pages").toString())
                        .toObject()
                        .value("/Kids")
                        .toArray()
                        .at(0)
                        .toString();
    QJsonArray annots = QpdfValue(objs, pages).toObject().value("/Annots").toArray();
    ASSERT_EQ(annots.size(), 1);
    QJsonObject link = QpdfValue(objs, annots.at(0).toString()).toObject();
    EXPECT_EQ(link.value("/Dest").toArray().at(0).toString(), pages);
    EXPECT_EQ(link.value("/Dest").toArray().at(3).toInt(), 770);
    QJsonArray rect = link.value("/Rect").toArray();
    EXPECT_NEAR(rect.at(0).toDouble(), 72, 0.01);
    EXPECT_NEAR(rect.at(1).toDouble(), 842 - 144, 1); // top
    // the image is named after the CRC-32C text hash of the JPEG bytes
    QJsonObject resources = QpdfValue(objs, pages).toObject().value("/Resources").toObject();
    QJsonObject xobjects = resources.value("/XObject").toObject();
    // Comparing the whole key list, not just looking for one name, also proves that the second
    // drawing of the same bytes added no further resource.
    EXPECT_EQ(xobjects.keys(), QStringList{QString::fromStdString("/QorImgJpg" + qor::TextHashHex(jpeg))});
    std::string list = RunTool("pdfimages -list " + Quote(file)).Out;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 4) << list; // two heads, two placements
    EXPECT_NE(list.find("jpeg"), std::string::npos);
    std::string prefix = TempPath("comments");
    // With -j pdfimages writes JPEG streams out as they are stored, so the equal bytes below mean
    // that the picture was passed through without being decoded and encoded again.
    ASSERT_EQ(RunTool("pdfimages -j " + Quote(file) + " " + Quote(prefix)).Code, 0);
    std::ifstream in(prefix + "-000.jpg", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), jpeg);
}

TEST(PdfMetafile, WholeDocumentSaveReplaysCompressedRecordings)
{
    TPdfDocumentGDI doc;
    doc.SetDefaultPageWidth(150);
    doc.SetDefaultPageHeight(150);
    for (TColor c : {clRed, clBlue}) {
        doc.AddPage();
        TCanvas &v = doc.VCLCanvas();
        v.Brush.Color = c;
        v.Pen.Style = TPenStyle::psClear;
        v.Rectangle(20, 20, 181, 181);
    }
    doc.AddPage(); // never drawn on
    // the first two pages now hold their recordings compressed
    auto *first = static_cast<TPdfPageGDI *>(doc.PageList()[0]);
    EXPECT_FALSE(first->CompressedRecording.empty());
    EXPECT_EQ(first->RecordingCanvas, nullptr);
    EXPECT_EQ(first->RecordWidthPx, 200);
    std::string file = TempPath("whole.pdf");
    ASSERT_TRUE(doc.SaveToFile(file)) << doc.LastError;
    EXPECT_EQ(RunTool("qpdf --check " + Quote(file)).Code, 0);
    std::string prefix = TempPath("whole");
    // Without -singlefile pdftoppm numbers its files, here -1 to -3, one for each page.
    ASSERT_EQ(RunTool("pdftoppm -r 96 -png " + Quote(file) + " " + Quote(prefix)).Code, 0);
    QImage p1(QString::fromStdString(prefix + "-1.png")), p2(QString::fromStdString(prefix + "-2.png")),
        p3(QString::fromStdString(prefix + "-3.png"));
    ExpectArea(p1.convertToFormat(QImage::Format_RGB32), QRect(30, 30, 140, 140), kRed, "page 1");
    ExpectArea(p2.convertToFormat(QImage::Format_RGB32), QRect(30, 30, 140, 140), kBlue, "page 2");
    ExpectArea(p3.convertToFormat(QImage::Format_RGB32), QRect(0, 0, 200, 200), kWhite, "page 3");
}

namespace {
// Replays a metafile on the same page size as Render and returns the page's operators as text.
// Nothing is caught here: a metafile that stops the replay throws into the test and fails it.
std::string ContentOf(const std::string &emf, int fitMode = 1)
{
    TPdfDocument doc;
    doc.SetDefaultPageWidth(150);
    doc.SetDefaultPageHeight(150);
    doc.AddPage();
    ReplayMetafile(doc.Canvas(), emf, fitMode);
    doc.Canvas().Contents->Writer->Flush();
    return doc.Canvas().Contents->Content->Data;
}

// Dark pixels (each channel below 100) inside the rectangle.
int Ink(const QImage &img, QRect r)
{
    // Returns a count instead of checking it, so that callers can ask for no ink at all in one
    // place and for at least some in another.
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QRgb p = img.pixel(x, y);
            n += qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100;
        }
    return n;
}
} // namespace

TEST(PdfMetafile, MappingModesScalePensAndFonts)
{
    // 40 logical units at 0.75 pt per device pixel: half a pixel per unit gives 15 pt; 0.1 mm
    // per unit at 96 dpi gives 40 * 96 / 254 * 0.75 = 11.34 pt
    struct {
        const char *fixture, *width, *size;
    } cases[] = {{"anisotropic.emf", "15 w\n", "/F0 15 Tf\n"},
                 {"isotropic.emf", "15 w\n", "/F0 15 Tf\n"},
                 {"lometric.emf", "11.34 w\n", "/F0 11.34 Tf\n"}};
    for (auto &c : cases) {
        std::string content = ContentOf(Fixture(c.fixture));
        EXPECT_NE(content.find(c.width), std::string::npos) << c.fixture << "\n" << content;
        EXPECT_NE(content.find(c.size), std::string::npos) << c.fixture << "\n" << content;
    }
    // on the page: the 20-pixel line at y 50 from x 0 to 100, the text near (10, 10)
    QImage img = Pixels(Render(Fixture("anisotropic.emf"), "anisotropic"));
    // The line is 20 pixels wide around y 50, so it covers about y 40 to 60; the area checked
    // keeps 3 pixels inside that. Its round end reaches 10 pixels past x 100, so the area that
    // must be empty starts at x 112.
    ExpectArea(img, QRect(2, 43, 95, 14), kBlack, "thick line");
    EXPECT_EQ(Ink(img, QRect(0, 62, 199, 137)), 0) << "nothing below the line";
    EXPECT_EQ(Ink(img, QRect(112, 0, 87, 199)), 0) << "nothing right of the line's round end";
    EXPECT_GT(Ink(img, QRect(8, 8, 30, 24)), 20) << "the text";
}

TEST(PdfMetafile, RotatingWorldTransformTurnsText)
{
    std::string content = ContentOf(Fixture("rotated.emf"));
    // The first two numbers are the direction of the baseline: (0, -1) points down, because y
    // grows upwards in a PDF. The 75 is the start at x 100 pixels times 0.75.
    EXPECT_NE(content.find("0 -1 1 0 75 "), std::string::npos) << content; // text matrix, turned down
    QImage img = Pixels(Render(Fixture("rotated.emf"), "rotated"));
    // reading downwards from (100, 20): the glyphs stand right of x = 100, between y 20 and ~120
    EXPECT_GT(Ink(img, QRect(101, 25, 20, 90)), 200);
    EXPECT_EQ(Ink(img, QRect(0, 0, 99, 199)), 0) << "nothing left of the baseline";
    EXPECT_EQ(Ink(img, QRect(125, 0, 74, 199)), 0) << "nothing where unturned text would run";
}

TEST(PdfMetafile, GlyphIndexTextShowsTheGlyphs)
{
    std::string content = ContentOf(Fixture("glyphs.emf"));
    // Two glyphs of four hex digits each, 002B and 004C, shown in one string: the metafile's glyph
    // numbers go into the page as they are. The check with pdftotext then asks that they still
    // read as "Hi".
    EXPECT_NE(content.find("<002B004C> Tj"), std::string::npos) << content;
    std::string file = Render(Fixture("glyphs.emf"), "glyphs");
    EXPECT_NE(RunTool("pdftotext " + Quote(file) + " -").Out.find("Hi"), std::string::npos);
}

TEST(PdfMetafile, TextRectangleClipsAndOpaqueRunsGetTheBrushBackground)
{
    QImage img = Pixels(Render(Fixture("clipped_text.emf"), "clipped_text"));
    EXPECT_GT(Ink(img, QRect(10, 10, 50, 50)), 100) << "glyphs inside the rectangle";
    EXPECT_EQ(Ink(img, QRect(62, 0, 137, 100)), 0) << "glyphs beyond the rectangle are clipped";
    ExpectArea(img, QRect(100, 115, 85, 50), qRgb(255, 255, 0), "background of the opaque run");
    // fit mode 1 with more blanks (4) than surplus units (94 wanted, 92 measured): scaled instead
    std::string crowded = ContentOf(Fixture("crowded.emf"), 1);
    // The surplus is 94 - 92 = 2 units for 4 blanks, less than one unit each, so the run is scaled
    // although the mode asks for word spacing.
    EXPECT_EQ(crowded.find(" Tw\n"), std::string::npos) << crowded;
    EXPECT_NE(crowded.find(" Tz\n"), std::string::npos) << crowded;
}

TEST(PdfMetafile, BlitRasterOperationsAndSystemColourKeys)
{
    QImage img = Pixels(Render(Fixture("blits.emf"), "blits"));
    // AND can only clear bits and OR can only set them. White leaves the page as it was under AND,
    // black under OR, while AND with black always ends in black. OR with green shows green only
    // where the page below has no red or blue.
    ExpectAreas(img, {{QRect(14, 14, 30, 30), kRed, "AND with white keeps the page"},
                      {QRect(56, 14, 30, 30), kBlack, "AND with black"},
                      {QRect(114, 14, 30, 30), kWhite, "OR with black keeps the page"},
                      {QRect(156, 14, 30, 30), kGreen, "OR with green"},
                      {QRect(14, 114, 30, 30), kRed, "keyed out by the window colour"},
                      {QRect(56, 114, 30, 30), kGreen, "kept part of the keyed blit"},
                      {QRect(114, 114, 72, 32), kGreen, "source pixel chosen by the source transform"}});
}

TEST(PdfMetafile, NullPenLinesAndSystemColours)
{
    // a line of the null pen is dropped before the next figure; a brush naming a system colour
    // (button face, 0x8000000F) is that colour
    auto rec = [](uint32_t type, std::initializer_list<int32_t> values) {
        std::string r(8, '\0');
        uint32_t size = uint32_t(8 + 4 * values.size());
        std::memcpy(r.data(), &type, 4);
        std::memcpy(r.data() + 4, &size, 4);
        for (int32_t v : values)
            r.append(reinterpret_cast<const char *>(&v), 4);
        return r;
    };
    std::string header = Fixture("shapes.emf").substr(0, 108);
    // The order is the test: null pen, move, line; then the brush is made and selected and the
    // rectangle drawn; then the black pen and another line. The null pen's line is still an open
    // path when the rectangle arrives.
    std::string emf = header + rec(37, {int32_t(0x80000008)}) + rec(27, {0, 0}) + rec(54, {100, 100}) +
                      rec(39, {1, 0, int32_t(0x8000000F), 0}) + rec(37, {1}) + rec(43, {10, 10, 50, 50}) +
                      rec(37, {int32_t(0x80000007)}) + rec(54, {150, 150}) + rec(14, {0, 16, 20});
    std::string content = ContentOf(emf);
    // "n" ends a path without painting it. drop is searched from the first line on and must come
    // before the rectangle's "re"; if it is not found, npos is the largest value and the
    // comparison fails as well.
    size_t line = content.find(" l\n"), drop = content.find("n\n", line), fill = content.find(" re\n");
    ASSERT_NE(line, std::string::npos) << content;
    EXPECT_LT(drop, fill) << content;
    // the black pen's line after it is stroked at once
    size_t last = content.rfind(" l\n");
    EXPECT_GT(last, fill);
    EXPECT_NE(content.find("S\n", last), std::string::npos) << content;
    EXPECT_NE(content.find("0.75 0.75 0.75 rg\n"), std::string::npos) << content;
}
