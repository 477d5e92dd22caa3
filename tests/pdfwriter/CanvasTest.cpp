// Canvas operators as written into the page's content stream.
#include "pdf/QorPdf.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

struct TPage {
    TPdfDocument Doc;
    TPdfCanvas &C;
    TPage() : C(Doc.Canvas()) { Doc.AddPage(); }
    std::string Take()
    {
        C.Contents->Writer->Flush();
        std::string s = C.Contents->Content->Data;
        C.Contents->Content->Data.clear();
        return s;
    }
};

} // namespace

TEST(PdfCanvas, OperatorsTable)
{
    TPage p;
    struct {
        std::function<void(TPdfCanvas &)> op;
        const char *text;
    } cases[] = {
        {[](TPdfCanvas &c) { c.MoveTo(0.004, 10); }, "0 10 m\n"},
        {[](TPdfCanvas &c) { c.LineTo(1.5, -2); }, "1.5 -2 l\n"},
        {[](TPdfCanvas &c) { c.SetDash({}, 0); }, "[] 0 d\n"},
        {[](TPdfCanvas &c) { c.SetDash({4, 1}, 2); }, "[4 1 ] 2 d\n"},
        {[](TPdfCanvas &c) { c.SetLineWidth(0.5); }, "0.5 w\n"},
        {[](TPdfCanvas &c) { c.SetLineCap(1); }, "1 J\n"},
        {[](TPdfCanvas &c) { c.Rectangle(1, 2, 3, 4); }, "1 2 3 4 re\n"},
        {[](TPdfCanvas &c) { c.CurveToC(1, 2, 3, 4, 5, 6); }, "1 2 3 4 5 6 c\n"},
        {[](TPdfCanvas &c) { c.SetRGBFillColor(clRed); }, "1 0 0 rg\n"},
        {[](TPdfCanvas &c) { c.SetRGBStrokeColor(clBlue); }, "0 0 1 RG\n"},
        {[](TPdfCanvas &c) { c.ConcatToCTM(1, 0, 0, 1, 10, 20, 2); }, "1.00 0.00 0.00 1.00 10.00 20.00 cm\n"},
        {[](TPdfCanvas &c) { c.GSave(); c.GRestore(); c.ClosePath(); c.NewPath(); }, "q\nQ\nh\nn\n"},
        {[](TPdfCanvas &c) { c.Stroke(); c.Fill(); c.EoFill(); c.FillStroke(); c.EoFillStroke(); c.Clip(); }, "S\nf\nf*\nB\nB*\nW\n"},
        {[](TPdfCanvas &c) { c.BeginText(); c.MoveTextPoint(1, 2); c.EndText(); }, "BT\n1 2 Td\nET\n"},
        {[](TPdfCanvas &c) { c.SetHorizontalScaling(100); }, ""}, // the page starts at 100
        {[](TPdfCanvas &c) { c.SetHorizontalScaling(5); }, "5 Tz\n"},
        {[](TPdfCanvas &c) { c.SetHorizontalScaling(5); }, "5 Tz\n"}, // stored as 10
        {[](TPdfCanvas &c) { c.SetHorizontalScaling(100); }, "100 Tz\n"},
        {[](TPdfCanvas &c) { c.SetWordSpace(2); c.SetWordSpace(2); }, "2 Tw\n"},
    };
    for (auto &c : cases) {
        c.op(p.C);
        EXPECT_EQ(p.Take(), c.text);
    }
    EXPECT_THROW(p.C.SetWordSpace(-1), EPdfInvalidValue);
}

TEST(PdfCanvas, EllipseAndRoundRectAreBezierPaths)
{
    TPage p;
    p.C.Ellipse(0, 0, 100, 50);
    std::string e = p.Take();
    EXPECT_EQ(e.substr(0, 7), "0 25 m\n");
    EXPECT_EQ(std::count(e.begin(), e.end(), 'c'), 4);
    EXPECT_EQ(e.find('h'), std::string::npos);
    EXPECT_NE(e.find("0 11.19 22.39 0 50 0 c\n"), std::string::npos) << e;
    p.C.RoundRect(0, 0, 100, 50, 20, 10);
    std::string r = p.Take();
    EXPECT_EQ(r.substr(0, 6), "10 0 m");
    EXPECT_EQ(std::count(r.begin(), r.end(), 'c'), 4);
    EXPECT_EQ(r.substr(r.size() - 2), "h\n");
}

TEST(PdfCanvas, DrawXObjectPlacesAndClipsTheImage)
{
    TPage p;
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::white);
    p.Doc.AddXObject("Image01", new TPdfImage(&p.Doc, img, true));
    p.C.DrawXObject(0, 0, 595, 842, 0, 0, 595, 842, "Image01");
    EXPECT_EQ(p.Take(), "q\n0 0 595 842 re\nW\nn\n595.000000 0.000000 0.000000 842.000000 0.000000 0.000000 cm\n/Image01 Do\nQ\n");
    EXPECT_FALSE(p.C.NewPathFlag);
    try {
        p.C.DrawXObject(0, 0, 1, 1, 0, 0, 0, 0, "Nope");
        FAIL();
    } catch (const EPdfInvalidValue &e) {
        EXPECT_STREQ(e.what(), "DrawXObject: unknown Nope");
    }
    try {
        p.Doc.AddXObject("Image01", new TPdfImage(&p.Doc, img, true));
        FAIL();
    } catch (const EPdfInvalidValue &e) {
        EXPECT_STREQ(e.what(), "AddXObject: dup name Image01");
    }
}

TEST(PdfCanvas, FontSizeLimits)
{
    TPage p;
    TPdfFont *f = p.C.SetFont("Arial", 0, false, -1, -1, 12);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(p.Take(), "/F0 12 Tf\n");
    p.C.SetPDFFont(f, 12);
    EXPECT_EQ(p.Take(), "");
    EXPECT_NO_THROW(p.C.SetPDFFont(f, 2000));
    EXPECT_THROW(p.C.SetPDFFont(f, 2000.5), EPdfInvalidValue);
}

TEST(PdfDocument, PaperSizesAndOrientation)
{
    TPdfDocument d;
    d.SetDefaultPageWidth(595);
    d.SetDefaultPageHeight(842);
    d.SetDefaultPageLandscape(false);
    EXPECT_EQ(std::make_pair(d.DefaultPageWidth, d.DefaultPageHeight), std::make_pair(595, 842));
    d.SetDefaultPageLandscape(true);
    EXPECT_EQ(std::make_pair(d.DefaultPageWidth, d.DefaultPageHeight), std::make_pair(842, 595));
    d.SetDefaultPageLandscape(true);
    EXPECT_EQ(d.DefaultPageWidth, 842);
    d.SetDefaultPaperSize(psUserDefined);
    EXPECT_EQ(d.DefaultPageWidth, 842);
    d.SetDefaultPaperSize(psLetter);
    EXPECT_EQ(std::make_pair(d.DefaultPageWidth, d.DefaultPageHeight), std::make_pair(612, 792));
    TPdfMemoryStream m;
    try {
        d.SaveToStream(m);
        FAIL();
    } catch (const EPdfInvalidOperation &e) {
        EXPECT_STREQ(e.what(), "GetPage");
    }
    EXPECT_THROW(d.SaveToStreamDirectPageFlush(), EPdfInvalidOperation);
}
