// Canvas operators as written into the page's content stream.
#include "pdf/QorPdf.h"

#include <QImage>
#include <cmath>
#include <sstream>
#include <gtest/gtest.h>

namespace {

// A document with one page, and its canvas at hand. Doc must stay declared before C, because
// members are initialised in declaration order and C is bound to Doc's canvas.
struct TPage {
    TPdfDocument Doc;
    TPdfCanvas &C;
    TPage() : C(Doc.Canvas()) { Doc.AddPage(); }
    // Returns the operators written since the last call. The flush comes first, so that text still
    // held by the writer reaches Data before it is copied; clearing Data then lets the next check
    // compare only its own output.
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
    // One page serves all the cases, so their order matters: each horizontal scaling row depends
    // on the value the previous one left. 100 writes nothing at first, yet is written after the
    // two rows with 5.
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
    // Numbers are shortened on the way out: 0.004 appears as 0 and 0.5 stays 0.5, while
    // ConcatToCTM with 2 as its last argument keeps two fixed decimals, as in 10.00.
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
    // The path starts at the middle of the left side, half the height of 50 up.
    EXPECT_EQ(e.substr(0, 7), "0 25 m\n");
    EXPECT_EQ(std::count(e.begin(), e.end(), 'c'), 4);
    // The four curves end where they began, and no close operator follows, unlike in the rounded
    // rectangle below.
    EXPECT_EQ(e.find('h'), std::string::npos);
    // Control points lie 0.4477 of the radius from the corner of the box, the usual cubic fit of a
    // quarter ellipse: 25 x 0.4477 = 11.19 and 50 x 0.4477 = 22.39.
    EXPECT_NE(e.find("0 11.19 22.39 0 50 0 c\n"), std::string::npos) << e;
    p.C.RoundRect(0, 0, 100, 50, 20, 10);
    std::string r = p.Take();
    // The corner sizes are full widths, not radii: with 20 the straight edge starts 10 in from the
    // left.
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
    // The clip rectangle is set between q and Q, so it ends with the image. The n after W drops
    // the path without painting it; clipping takes effect only once a path-ending operator
    // follows.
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
    // Font and size are already current, so no second Tf is written.
    p.C.SetPDFFont(f, 12);
    EXPECT_EQ(p.Take(), "");
    // 2000 is the largest size accepted; half a point more raises.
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
    // Turning the page swaps width and height. The repeated call below must not swap them back, so
    // the setter has to act only on a change.
    d.SetDefaultPageLandscape(true);
    EXPECT_EQ(std::make_pair(d.DefaultPageWidth, d.DefaultPageHeight), std::make_pair(842, 595));
    d.SetDefaultPageLandscape(true);
    EXPECT_EQ(d.DefaultPageWidth, 842);
    // A user-defined size has no dimensions of its own and leaves the current ones alone.
    d.SetDefaultPaperSize(psUserDefined);
    EXPECT_EQ(d.DefaultPageWidth, 842);
    // A named size brings its own upright dimensions, even though landscape was set before.
    d.SetDefaultPaperSize(psLetter);
    EXPECT_EQ(std::make_pair(d.DefaultPageWidth, d.DefaultPageHeight), std::make_pair(612, 792));
    TPdfMemoryStream m;
    try {
        // No page was ever added, so both ways of saving raise.
        d.SaveToStream(m);
        FAIL();
    } catch (const EPdfInvalidOperation &e) {
        EXPECT_STREQ(e.what(), "GetPage");
    }
    EXPECT_THROW(d.SaveToStreamDirectPageFlush(), EPdfInvalidOperation);
}

namespace {
// One path operator with the operands that stood before it; for a curve these are two control
// points and the end point, as x, y pairs.
struct TPathOp {
    char Op;
    std::vector<double> V;
};
// PDF puts operands before the operator, so numbers gather until a letter takes them: "1 2 m"
// becomes m with {1, 2}. A word other than m, l, c or a number makes std::stod throw, which fails
// the test instead of being skipped.
std::vector<TPathOp> ParsePath(const std::string &content)
{
    std::vector<TPathOp> ops;
    std::istringstream in(content);
    std::vector<double> nums;
    for (std::string w; in >> w;) {
        if (w == "m" || w == "l" || w == "c") {
            ops.push_back({w[0], nums});
            nums.clear();
        } else
            nums.push_back(std::stod(w));
    }
    return ops;
}
} // namespace

TEST(PdfCanvas, ArcsFollowTheEllipseWithinHalfADeviceUnit)
{
    // Without a replay's factors the canvas maps device units as x' = x, y' = 842 - y.
    struct {
        TRect Box;
        int Curves; // twice the first count whose estimated errors are all below half a unit
    } cases[] = {
        {{0, 0, 11, 11}, 8},          // radius 5: quarter turns pass the (cautious) estimate
        {{0, 0, 21, 21}, 16},         // radius 10: they no longer do, eighths do
        {{0, 0, 20001, 20001}, 16},   // radius 10000: eighths still pass
        {{0, 0, 40001, 40001}, 32},   // radius 20000: sixteenths needed
        {{0, 0, 8001, 401}, 0},       // flat ellipse: count checked only by the error bound
        {{100, 50, 301, 4051}, 0},    // tall ellipse: major axis vertical
    };
    for (auto &c : cases) {
        TPage p;
        const double cx = (c.Box.Left + c.Box.Right) / 2.0, cy = (c.Box.Top + c.Box.Bottom) / 2.0;
        // Right and bottom lie one past the last pixel, hence the - 1: a box from 0 to 11 has
        // radius 5 around centre 5.5.
        const double a = (c.Box.Right - c.Box.Left - 1) / 2.0, b = (c.Box.Bottom - c.Box.Top - 1) / 2.0;
        TPoint start{int(cx + a), int(cy)};
        p.C.ArcI(c.Box, start, start, false, 0); // equal radials: the whole ellipse
        auto ops = ParsePath(p.Take());
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops[0].Op, 'm');
        // The leading m is not a curve.
        const int curves = int(ops.size()) - 1;
        if (c.Curves) {
            EXPECT_EQ(curves, c.Curves) << c.Box.Right;
        }
        // Sample every cubic and measure how far it strays from the ellipse, in device units.
        double px = ops[0].V[0], py = ops[0].V[1], worst = 0;
        for (size_t i = 1; i < ops.size(); ++i) {
            ASSERT_EQ(ops[i].Op, 'c');
            const auto &v = ops[i].V;
            // Steps of 1/8 are exact in binary, so t reaches 1.0 and the end point of the curve is
            // sampled too.
            for (double t = 0; t <= 1.0; t += 0.125) {
                const double u = 1 - t;
                const double X = u * u * u * px + 3 * u * u * t * v[0] + 3 * u * t * t * v[2] + t * t * t * v[4];
                const double Y = u * u * u * py + 3 * u * u * t * v[1] + 3 * u * t * t * v[3] + t * t * t * v[5];
                // Undoes the page mapping y' = 842 - y, so that the comparison takes place in
                // device units.
                const double dx = X - cx, dy = (842 - Y) - cy;
                // s is 1 on the ellipse, less inside and more outside. Times the smaller radius it
                // becomes a length: on a circle of radius 10, a point 10.3 from the centre gives s
                // = 1.03 and a deviation of 0.3.
                const double s = std::sqrt((dx / a) * (dx / a) + (dy / b) * (dy / b));
                worst = std::max(worst, std::fabs(s - 1) * std::min(a, b));
            }
            // A cubic starts where the previous one ended; its start point is not among its
            // operands.
            px = v[4];
            py = v[5];
        }
        EXPECT_LE(worst, 0.5 + 0.02) << c.Box.Right; // plus the two-decimal rounding of points
    }
}

TEST(PdfCanvas, ArcKindsBuildTheirFigures)
{
    const TRect box{0, 0, 201, 101}; // centre (100.5, 50.5)
    const TPoint right{200, 50}, top{100, 0};
    struct {
        int Kind;
        bool Clockwise;
        std::string Ops;  // the operator sequence
        TPoint Returned;  // the new current position
    } cases[] = {
        {0, false, "mcccc", {100, 1}},     // right to top, counter-clockwise: a quarter in 2 x 2
        {3, false, "mlccccl", {100, 1}},   // pie: centre, start, arc, centre
        {4, false, "mccccl", {100, 1}},    // chord: back to the start
        {1, false, "lcccc", {100, 1}},     // arc-to: one figure from the line's end
        {0, true, "mcccccccc", {100, 1}},  // clockwise: the other three quarters in 2 x 4
    };
    for (auto &c : cases) {
        TPage p;
        // The result is where the end radial meets the ellipse, in whole units, not the point
        // passed in: the top of the ellipse is at about 50.5 - 50 = 0.5, which comes back as 1
        // although the radial was given with y 0.
        TPoint end = p.C.ArcI(box, right, top, c.Clockwise, c.Kind);
        auto ops = ParsePath(p.Take());
        std::string seq;
        for (auto &o : ops)
            seq += o.Op;
        EXPECT_EQ(seq, c.Ops) << c.Kind;
        EXPECT_EQ(end.x, c.Returned.x) << c.Kind;
        EXPECT_EQ(end.y, c.Returned.y) << c.Kind;
        // The figure starts on the ellipse at the start radial (right-most point).
        const auto &first = ops[c.Kind == 3 ? 1 : 0].V;
        // The box has radius 100 around x = 100.5, so the right-most point is near 200.5. The
        // radial through (200, 50) runs half a unit above the centre line, so y comes out near 792
        // instead of 791.5; this is why its tolerance is wider. A pie begins at the centre, so its
        // point on the ellipse is the second operator.
        EXPECT_NEAR(first[0], 200.49, 0.02);
        EXPECT_NEAR(first[1], 842 - 50.5, 0.6);
    }
}

TEST(PdfCanvas, DeviceRectanglesKeepTheirLastPixelInside)
{
    TPage p; // device units map as x' = x, y' = 842 - y here
    // The last pixel is 109 across and 69 down, so the edges are 109 and 842 - 69 = 773. Without
    // normalising, Top stays above Bottom in PDF space, where y grows upwards.
    TPdfRect r = p.C.RectI({10, 20, 110, 70}, false);
    EXPECT_FLOAT_EQ(r.Left, 10);
    EXPECT_FLOAT_EQ(r.Top, 822);
    EXPECT_FLOAT_EQ(r.Right, 109);
    EXPECT_FLOAT_EQ(r.Bottom, 773);
    // With true the edges are put in ascending order, so here Top is the smaller y value.
    TPdfRect n = p.C.RectI({110, 70, 10, 20}, true); // given the wrong way round
    EXPECT_LE(n.Left, n.Right);
    EXPECT_LE(n.Top, n.Bottom);
    const TRect t = TPdfCanvas::NormalizeRect(TRect{5, 9, 1, 2});
    EXPECT_EQ(std::make_pair(t.Left, t.Right), std::make_pair(1, 5));
    EXPECT_EQ(std::make_pair(t.Top, t.Bottom), std::make_pair(2, 9));
    TPdfBox b = p.C.BoxI({10, 20, 110, 70}, true);
    EXPECT_DOUBLE_EQ(b.Left, 10);
    EXPECT_DOUBLE_EQ(b.Top, 773); // lower edge in PDF space
    // 109 - 10 = 99 across and 822 - 773 = 49 in height, the same edges as in the rectangle above.
    EXPECT_DOUBLE_EQ(b.Width, 99);
    EXPECT_DOUBLE_EQ(b.Height, 49);
}
