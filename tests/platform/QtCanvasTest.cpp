#include "platform/QtCanvas.h"

#include "../common/TestFonts.h"

#include "platform/Devices.h"
#include "platform/FontFactory.h"
#include "platform/TextTrace.h"

#include <QPdfWriter>
#include <QTemporaryDir>
#include <climits>
#include <vector>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

QImage WhiteImage(int w, int h, int dpi = 96) { return MakePageBitmap(w, h, dpi); }

struct Ink {
    int Left = INT_MAX, Right = -1, Top = INT_MAX, Bottom = -1;
    long Count = 0;
    bool Any() const { return Count > 0; }
};

// Pixels darker than half grey, within an optional window.
Ink InkOf(const QImage &img, QRect window = {})
{
    if (window.isNull())
        window = img.rect();
    Ink ink;
    for (int y = window.top(); y <= window.bottom(); ++y)
        for (int x = window.left(); x <= window.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                ink.Left = std::min(ink.Left, x);
                ink.Right = std::max(ink.Right, x);
                ink.Top = std::min(ink.Top, y);
                ink.Bottom = std::max(ink.Bottom, y);
                ++ink.Count;
            }
    return ink;
}

using scx_test::MakeFont;

// Draws text alone on a fresh white image with the canvas set up by the caller.
template <class Setup>
QImage Drawn(int w, int h, int dpi, Setup setup)
{
    QImage img = WhiteImage(w, h, dpi);
    {
        TQtCanvas c(&img);
        setup(c);
    }
    return img;
}

} // namespace

TEST(QtCanvasTest, ResolutionComesFromTheDevice)
{
    QImage page = WhiteImage(100, 100, 600);
    {
        TQtCanvas c(&page);
        EXPECT_EQ(c.DpiX(), 600);
        EXPECT_EQ(c.DpiY(), 600);
        EXPECT_EQ(c.Font.PixelsPerInch, 96); // bitmaps: sizes in screen points, as on the platform
        EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 100, 100}));
    }
    {
        TQtCanvas c(&page, 600);
        EXPECT_EQ(c.Font.PixelsPerInch, 600);
    }
    QImage a4 = MakePageBitmap();
    {
        TQtCanvas c(&a4);
        EXPECT_EQ(c.DpiX(), 600);
        EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 4961, 7016}));
    }
    QImage screen = WhiteImage(10, 10);
    EXPECT_EQ(TQtCanvas(&screen).DpiX(), 96);

    QTemporaryDir dir;
    QPdfWriter pdf(dir.filePath("x.pdf"));
    pdf.setResolution(300);
    TQtCanvas c(&pdf);
    EXPECT_EQ(c.DpiY(), 300);
    EXPECT_EQ(c.Font.PixelsPerInch, 300); // paged devices work in points like the platform's printer

    QImage empty;
    EXPECT_THROW(TQtCanvas{&empty}, std::invalid_argument);
}

TEST(QtCanvasTest, PaintsThroughABorrowedPainter)
{
    QImage img = WhiteImage(20, 20);
    QPainter painter(&img);
    {
        TQtCanvas c(painter, 96, 96);
        EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 20, 20}));
        c.Brush.Color = clRed;
        c.FillRect({2, 2, 5, 5});
    }
    EXPECT_TRUE(painter.isActive()); // the owner ends it
    painter.end();
    EXPECT_EQ(img.pixel(4, 4), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(5, 5), qRgb(255, 255, 255));
}

// A view of a finer device draws that device's picture shrunk, from its origin, over the
// canvas's own translation: text where the finer device puts it (as its trace tells too), a bar
// on whole pixels and a pixel thick at least, measuring as the finer device does.
TEST(QtCanvasTest, AFinerViewDrawsTheFinerPictureShrunk)
{
    QImage img = WhiteImage(200, 120);
    std::vector<TTracedText> traced;
    TTextTrace was = SetTextTrace([&](const TTracedText &t) { traced.push_back(t); });
    const TFont fine = MakeFont("Times New Roman", -100);
    int width = 0;
    {
        TQtCanvas c(&img);
        c.Painter().translate(0, -100); // a window onto a taller picture
        std::unique_ptr<TQtCanvas> view = c.FinerView(600, 6.0, 5.9);
        view->Font = fine;
        EXPECT_EQ(view->DpiX(), 600);
        width = view->TextWidth("xoxo");
        EXPECT_EQ(width, TFontFactory::Instance().Get(fine).WidthAnsi("xoxo"));
        view->SetViewOrigin(20, 110);
        view->TextOut(60, 59, "xoxo");
        view->Brush.Color = view->Pen.Color = clBlack;
        view->Rectangle(0, 0, 600, 4); // 0.7 pixels high
    }
    SetTextTrace(was);
    const Ink text = InkOf(img, QRect(0, 15, 200, 105)), bar = InkOf(img, QRect(0, 0, 200, 14));
    EXPECT_NEAR(text.Left, 30, 2);
    EXPECT_NEAR(text.Right + 1, 30 + width / 6.0, 2);
    EXPECT_GE(text.Top, 20);
    EXPECT_EQ(bar.Left, 20);
    EXPECT_EQ(bar.Right, 119);
    EXPECT_EQ(bar.Top, 10);
    EXPECT_EQ(bar.Bottom, 10);
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].X, 30);
    EXPECT_EQ(traced[0].Y, 20);
    EXPECT_EQ(traced[0].LogicalY, 120);
    EXPECT_NEAR(traced[0].Edges.back(), 30 + width / 6.0, 1);
    EXPECT_EQ(traced[0].PixelSize, 17);
}

// The heart of the canvas: what TextExtent says is where the ink ends, for the families the
// documents use, at screen and at page resolution, plain, bold and italic.
TEST(QtCanvasTest, MeasuredWidthIsTheDrawnInkExtent)
{
    const std::u32string text = U"Jump, quick fox! Съешь ещё 42 (x+y)f";
    for (const char *name : {"Times New Roman", "Arial", "Courier New", "Cambria"})
        for (const auto &[dpi, height] : {std::pair{96, -16}, {96, -21}, {600, -100}, {600, -133}})
            for (TFontStyles style : {0, int(fsBold), int(fsItalic)}) {
                SCOPED_TRACE(std::string(name) + " h=" + std::to_string(height) + " style=" + std::to_string(style));
                TFont font = MakeFont(name, height, TFontStyles(style));
                TScaledFont &sf = TFontFactory::Instance().Get(font);
                const int w = sf.Width(text), x0 = 30, y0 = 10;
                const QImage img = Drawn(w + 2 * x0, sf.Metrics().tmHeight + 2 * y0, dpi, [&](TQtCanvas &c) {
                    c.Font = font;
                    EXPECT_EQ(c.TextExtentW(text).cx, w);
                    c.TextOutW(x0, y0, text);
                });
                const Ink ink = InkOf(img);
                const TABC first = sf.ABCWidths(text.front()), last = sf.ABCWidths(text.back());
                EXPECT_NEAR(ink.Left, x0 + first.abcA, 1);
                EXPECT_NEAR(ink.Right, x0 + w - last.abcC - 1, 1);
                // Inside the cell; hinting may snap a descender one row further at screen sizes.
                EXPECT_GE(ink.Top, y0);
                EXPECT_LE(ink.Bottom, y0 + sf.Metrics().tmHeight - (dpi == 600 ? 1 : 0));
            }
}

// A line drawn piece by piece at the measured positions is the same picture as the line drawn
// at once: no drift however long the line.
TEST(QtCanvasTest, GlyphByGlyphDrawingMatchesTheWholeLine)
{
    std::string line;
    while (line.size() < 400)
        line += Ansi("Формула ширины: W = a + b, где a=1.25; ");
    for (const auto &[dpi, height] : {std::pair{96, -16}, {600, -100}}) {
        TFont font = MakeFont("Times New Roman", height);
        TScaledFont &sf = TFontFactory::Instance().Get(font);
        const int w = sf.WidthAnsi(line) + 20, h = sf.Metrics().tmHeight + 10;
        const QImage whole = Drawn(w, h, dpi, [&](TQtCanvas &c) {
            c.Font = font;
            c.TextOut(5, 5, line);
        });
        const QImage pieces = Drawn(w, h, dpi, [&](TQtCanvas &c) {
            c.Font = font;
            c.SetBkMode(TBkMode::Transparent);
            int x = 5;
            for (size_t i = 0; i < line.size(); i += 7) {
                const std::string piece = line.substr(i, 7);
                c.TextOut(x, 5, piece);
                x += c.TextWidth(piece);
            }
            EXPECT_EQ(x - 5, c.TextWidth(line));
        });
        EXPECT_TRUE(whole == pieces) << "dpi " << dpi;
        EXPECT_NEAR(InkOf(whole).Right, 5 + sf.WidthAnsi(line) - sf.ABCWidths(U' ').abcC - 1, sf.Glyph(U' ').Advance + 1);
    }
}

// Letters set closer (or further apart): the text is as much narrower as measured, and each
// letter stands where its own advances and the spacing before it put it; the spacing runs word by
// word, so that a blank between words keeps its width.
TEST(QtCanvasTest, LetterSpacingIsMeasuredAsDrawn)
{
    const std::string line = Ansi("Уравнение движения: m*x''+b*x'+k*x=0");
    const int n = int(line.size());
    for (const double extra : {-0.6, -1.0, -1.5, 0.5}) {
        SCOPED_TRACE(extra);
        TFont font = MakeFont("Courier New", -11);
        TScaledFont &sf = TFontFactory::Instance().Get(font);
        const int plain = sf.WidthAnsi(line), h = sf.Metrics().tmHeight + 10;
        // The j-th letter of a word moves by Round(j * extra) within it; a blank ends the word.
        std::vector<int> before(size_t(n) + 1, 0);
        for (int k = 0, done = 0, j = 0; k <= n; ++k) {
            before[size_t(k)] = done + int(std::lround(j * extra));
            if (k < n && line[size_t(k)] == ' ')
                done = before[size_t(k)], j = 0;
            else
                ++j;
        }
        const QImage whole = Drawn(plain + 40, h, 96, [&](TQtCanvas &c) {
            c.Font = font;
            c.CharExtra = extra;
            EXPECT_EQ(c.TextWidth(line), plain + before[size_t(n)]);
            c.TextOut(5, 5, line);
            c.CharExtra = 0;
            EXPECT_EQ(c.TextWidth(line), plain);
        });
        const QImage letters = Drawn(plain + 40, h, 96, [&](TQtCanvas &c) {
            c.Font = font;
            c.SetBkMode(TBkMode::Transparent);
            for (int k = 0, pen = 0; k < n; ++k) {
                c.TextOut(5 + pen + before[size_t(k)], 5, line.substr(size_t(k), 1));
                pen += c.TextWidth(line.substr(size_t(k), 1));
            }
        });
        EXPECT_TRUE(whole == letters);
        EXPECT_EQ(before[size_t(n)] > 0, extra > 0);
    }
}

// Cyrillic, Greek and mathematical characters that Caladea lacks are drawn from a fallback face
// with their own glyphs, not as the face's missing-glyph box.
TEST(QtCanvasTest, CambriaDrawsRealGlyphsForCyrillicGreekAndMath)
{
    auto draw = [](char32_t ch) {
        return Drawn(120, 120, 96, [&](TQtCanvas &c) {
            c.Font = MakeFont("Cambria", -60);
            c.TextOutW(20, 10, std::u32string(1, ch));
        });
    };
    const QImage box = draw(U'\uE123'); // private use: no face has it
    ASSERT_TRUE(InkOf(box).Any());
    for (char32_t ch : {U'Ж', U'щ', U'Ё', U'α', U'Ω', U'∑', U'∫', U'∂', U'•'}) {
        const QImage img = draw(ch);
        EXPECT_TRUE(InkOf(img).Any()) << uint(ch);
        EXPECT_FALSE(img == box) << uint(ch);
    }
    // Different letters look different (a face drawing boxes would give one picture).
    EXPECT_FALSE(draw(U'Ж') == draw(U'Д'));
}

TEST(QtCanvasTest, TextCellBaselineAndDecorations)
{
    TFont font = MakeFont("Times New Roman", -100);
    TScaledFont &sf = TFontFactory::Instance().Get(font);
    const TTextMetric tm = sf.Metrics();
    const int x = 10, y = 20, base = y + tm.tmAscent;
    auto draw = [&](const char *text, TFontStyles style) {
        return Drawn(400, 200, 600, [&](TQtCanvas &c) {
            c.Font = font;
            c.Font.Style = style;
            c.TextOut(x, y, Ansi(text));
        });
    };
    // (x, y) is the top-left of the cell: "H" stands on the baseline, "p" goes below it, and the
    // accent of "Й" stays inside the cell.
    EXPECT_NEAR(InkOf(draw("H", 0)).Bottom, base - 1, 1);
    EXPECT_GT(InkOf(draw("p", 0)).Bottom, base + tm.tmDescent / 2);
    EXPECT_GE(InkOf(draw("Й", 0)).Top, y);

    const int w = sf.WidthAnsi(Ansi("ooo"));
    auto fullRows = [&](const QImage &img) {
        std::vector<int> rows;
        for (int r = 0; r < img.height(); ++r) {
            const Ink ink = InkOf(img, QRect(x, r, w, 1));
            if (ink.Count == w)
                rows.push_back(r);
        }
        return rows;
    };
    EXPECT_TRUE(fullRows(draw("ooo", 0)).empty());
    const std::vector<int> under = fullRows(draw("ooo", fsUnderline));
    ASSERT_FALSE(under.empty());
    EXPECT_GT(under.front(), base);
    EXPECT_LT(under.back(), y + tm.tmHeight);
    const std::vector<int> strike = fullRows(draw("ooo", fsStrikeOut));
    ASSERT_FALSE(strike.empty());
    EXPECT_LT(strike.back(), base);
    EXPECT_GT(strike.front(), InkOf(draw("o", 0)).Top);
}

TEST(QtCanvasTest, OrientationTurnsTextAroundItsReferencePoint)
{
    TFont font = MakeFont("Arial", -40);
    TScaledFont &sf = TFontFactory::Instance().Get(font);
    const int w = sf.WidthAnsi("HHHH"), h = sf.Metrics().tmHeight;
    auto draw = [&](int orientation) {
        return InkOf(Drawn(300, 300, 96, [&](TQtCanvas &c) {
            c.Font = font;
            c.Font.Orientation = orientation;
            c.SetBkMode(TBkMode::Transparent);
            c.TextOut(150, 150, "HHHH");
        }));
    };
    const Ink up = draw(900); // reads bottom to top, cell to the right of x
    EXPECT_GE(up.Left, 150);
    EXPECT_LT(up.Right, 150 + h);
    EXPECT_LE(up.Bottom, 150);
    EXPECT_NEAR(up.Bottom - up.Top + 1, w - sf.ABCWidths(U'H').abcA - sf.ABCWidths(U'H').abcC, 2);
    const Ink down = draw(1800); // upside down, to the left of and above (x, y)
    EXPECT_LE(down.Right, 150);
    EXPECT_GE(down.Left, 150 - w);
    EXPECT_LE(down.Bottom, 150);
    EXPECT_GE(down.Top, 150 - h);
}

TEST(QtCanvasTest, OpaqueBackgroundFillsTheTextCellWithTheBrush)
{
    TFont font = MakeFont("Arial", -20);
    TScaledFont &sf = TFontFactory::Instance().Get(font);
    const int w = sf.WidthAnsi("  "), h = sf.Metrics().tmHeight;
    auto draw = [&](TBkMode mode, TBrushStyle style) {
        return Drawn(100, 60, 96, [&](TQtCanvas &c) {
            c.Font = font;
            c.Brush.Color = clBlue;
            c.Brush.Style = style;
            c.SetBkMode(mode);
            c.TextOut(10, 10, "  ");
        });
    };
    const QImage opaque = draw(TBkMode::Opaque, TBrushStyle::bsSolid);
    EXPECT_EQ(opaque.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(opaque.pixel(10 + w - 1, 10 + h - 1), qRgb(0, 0, 255));
    EXPECT_EQ(opaque.pixel(10 + w, 10), qRgb(255, 255, 255));
    EXPECT_EQ(opaque.pixel(10, 10 + h), qRgb(255, 255, 255));
    EXPECT_EQ(draw(TBkMode::Transparent, TBrushStyle::bsSolid).pixel(12, 12), qRgb(255, 255, 255));
    EXPECT_EQ(draw(TBkMode::Opaque, TBrushStyle::bsClear).pixel(12, 12), qRgb(255, 255, 255));
}

TEST(QtCanvasTest, RectanglesExcludeTheirRightAndBottomEdges)
{
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), red = qRgb(255, 0, 0);
    struct Case {
        const char *what;
        std::function<void(TQtCanvas &)> draw;
        std::vector<std::pair<QPoint, QRgb>> pixels;
    } cases[] = {
        {"rectangle",
         [](TQtCanvas &c) { c.Brush.Color = clRed, c.Rectangle(10, 10, 20, 15); },
         {{{10, 10}, black}, {{19, 14}, black}, {{15, 12}, red}, {{20, 12}, white}, {{15, 15}, white}, {{9, 9}, white}}},
        {"rectangle given corners in reverse",
         [](TQtCanvas &c) { c.Brush.Color = clRed, c.Rectangle(20, 15, 10, 10); },
         {{{10, 10}, black}, {{19, 14}, black}, {{15, 12}, red}, {{20, 12}, white}}},
        {"rectangle without pen is one pixel smaller",
         [](TQtCanvas &c) { c.Pen.Style = TPenStyle::psClear, c.Brush.Color = clRed, c.Rectangle(10, 10, 20, 15); },
         {{{10, 10}, red}, {{18, 13}, red}, {{19, 13}, white}, {{18, 14}, white}}},
        {"rectangle with clear brush",
         [](TQtCanvas &c) { c.Brush.Style = TBrushStyle::bsClear, c.Rectangle(10, 10, 20, 15); },
         {{{10, 10}, black}, {{15, 12}, white}}},
        {"a bar of one pen colour",
         [](TQtCanvas &c) { c.Pen.Color = clRed, c.Brush.Color = clRed, c.Rectangle(5, 5, 30, 7); },
         {{{5, 5}, red}, {{29, 6}, red}, {{30, 6}, white}, {{29, 7}, white}}},
        {"fill",
         [](TQtCanvas &c) { c.Brush.Color = clRed, c.FillRect({10, 10, 20, 15}); },
         {{{10, 10}, red}, {{19, 14}, red}, {{20, 14}, white}, {{19, 15}, white}}},
        {"frame",
         [](TQtCanvas &c) { c.Brush.Color = clRed, c.FrameRect({10, 10, 20, 15}); },
         {{{10, 10}, red}, {{19, 14}, red}, {{15, 12}, white}, {{20, 14}, white}}},
        {"horizontal line",
         [](TQtCanvas &c) { c.MoveTo(10, 10), c.LineTo(20, 10); },
         {{{10, 10}, black}, {{19, 10}, black}, {{20, 10}, white}}},
        {"line drawn backwards",
         [](TQtCanvas &c) { c.MoveTo(20, 10), c.LineTo(10, 10); },
         {{{20, 10}, black}, {{11, 10}, black}, {{10, 10}, white}}},
        {"vertical line",
         [](TQtCanvas &c) { c.MoveTo(10, 10), c.LineTo(10, 20); },
         {{{10, 10}, black}, {{10, 19}, black}, {{10, 20}, white}}},
        {"diagonal line",
         [](TQtCanvas &c) { c.MoveTo(10, 10), c.LineTo(20, 20); },
         {{{10, 10}, black}, {{15, 15}, black}, {{19, 19}, black}, {{20, 20}, white}}},
        {"one-step diagonal: only the first pixel",
         [](TQtCanvas &c) { c.MoveTo(10, 10), c.LineTo(11, 11); },
         {{{10, 10}, black}, {{11, 11}, white}}},
        {"pixels",
         [](TQtCanvas &c) { c.SetPixel(3, 4, clRed); },
         {{{3, 4}, red}, {{4, 4}, white}}},
    };
    for (const Case &k : cases) {
        const QImage img = Drawn(40, 40, 96, k.draw);
        for (const auto &[p, color] : k.pixels)
            EXPECT_EQ(img.pixel(p), color) << k.what << " at " << p.x() << "," << p.y();
    }
}

TEST(QtCanvasTest, CurvedShapesStayInsideTheirBox)
{
    const std::function<void(TQtCanvas &)> shapes[] = {
        [](TQtCanvas &c) { c.Ellipse(10, 20, 50, 40); },
        [](TQtCanvas &c) { c.RoundRect(10, 20, 50, 40, 10, 10); },
        [](TQtCanvas &c) { c.Arc(10, 20, 50, 40, 50, 30, 50, 30); },
        [](TQtCanvas &c) { c.Polygon({{10, 20}, {49, 20}, {30, 39}}); },
        [](TQtCanvas &c) { c.PolyBezier({{10, 39}, {10, 14}, {49, 14}, {49, 39}}); }, // top at 3/4
    };
    for (size_t i = 0; i < std::size(shapes); ++i) {
        const Ink ink = InkOf(Drawn(60, 60, 96, shapes[i]));
        EXPECT_NEAR(ink.Left, 10, 1) << i;
        EXPECT_NEAR(ink.Right, 49, 1) << i;
        EXPECT_NEAR(ink.Top, 20, 1) << i;
        EXPECT_NEAR(ink.Bottom, 39, 1) << i;
    }
    // A wide pen is centred on the outline.
    const Ink wide = InkOf(Drawn(60, 60, 96, [](TQtCanvas &c) {
        c.Pen.Width = 5;
        c.Rectangle(10, 10, 30, 30);
    }));
    EXPECT_NEAR(wide.Left, 8, 1);
    EXPECT_NEAR(wide.Right, 31, 1);
}

// A pen kept inside the frame: a wide outline of each closed shape stays within its box, even a
// pen wider than the box.
TEST(QtCanvasTest, InsideFramePenKeepsWideOutlinesInTheBox)
{
    const std::function<void(TQtCanvas &)> shapes[] = {
        [](TQtCanvas &c) { c.Rectangle(10, 20, 50, 40); },
        [](TQtCanvas &c) { c.RoundRect(10, 20, 50, 40, 20, 10); },
        [](TQtCanvas &c) { c.Ellipse(10, 20, 50, 40); },
    };
    for (int width : {2, 7, 12, 30})
        for (size_t i = 0; i < std::size(shapes); ++i) {
            const Ink ink = InkOf(Drawn(60, 60, 96, [&](TQtCanvas &c) {
                c.Pen.Width = width;
                c.Pen.InsideFrame = true;
                shapes[i](c);
            }));
            EXPECT_GE(ink.Left, 10) << i << " " << width;
            EXPECT_LE(ink.Right, 49) << i << " " << width;
            EXPECT_GE(ink.Top, 20) << i << " " << width;
            EXPECT_LE(ink.Bottom, 39) << i << " " << width;
            EXPECT_LE(ink.Left, 11) << i << " " << width; // still reaching the box's sides
            EXPECT_GE(ink.Right, 48) << i << " " << width;
        }
}

TEST(QtCanvasTest, PathsFillWithTheFillModeInForce)
{
    // Two squares wound the same way, one inside the other: the inner one is a hole under the
    // alternate rule and filled under the winding rule.
    auto draw = [](TFillMode mode) {
        return Drawn(60, 60, 96, [&](TQtCanvas &c) {
            c.Brush.Color = clBlack;
            c.SetPolyFillMode(mode);
            c.BeginPath();
            c.MoveTo(10, 10), c.LineTo(50, 10), c.LineTo(50, 50), c.LineTo(10, 50), c.LineTo(10, 10);
            c.MoveTo(20, 20), c.LineTo(40, 20), c.LineTo(40, 40), c.LineTo(20, 40), c.LineTo(20, 20);
            c.EndPath();
            c.FillPath();
        });
    };
    // The same with each square one PolyBezier of straight segments: every curve is a figure
    // of its own, so the pair is a ring (the way formula signs are drawn).
    auto square = [](int a, int b) {
        return std::vector<TPoint>{{a, a}, {a, a}, {b, a}, {b, a}, {b, a}, {b, b}, {b, b},
                                   {b, b}, {a, b}, {a, b}, {a, b}, {a, a}, {a, a}};
    };
    auto drawCurves = [&](TFillMode mode) {
        return Drawn(60, 60, 96, [&](TQtCanvas &c) {
            c.Pen.Style = TPenStyle::psClear;
            c.Brush.Color = clBlack;
            c.SetPolyFillMode(mode);
            c.BeginPath();
            c.PolyBezier(square(10, 50));
            c.PolyBezier(square(20, 40));
            c.EndPath();
            c.StrokeAndFillPath();
        });
    };
    for (const auto &[alternate, winding] : {std::pair{draw(TFillMode::Alternate), draw(TFillMode::Winding)},
                                             {drawCurves(TFillMode::Alternate), drawCurves(TFillMode::Winding)}}) {
        EXPECT_EQ(alternate.pixel(15, 15), qRgb(0, 0, 0));
        EXPECT_EQ(alternate.pixel(30, 30), qRgb(255, 255, 255));
        EXPECT_EQ(winding.pixel(30, 30), qRgb(0, 0, 0));
        EXPECT_EQ(winding.pixel(55, 55), qRgb(255, 255, 255));
    }

    // Nothing is drawn while the path is being built, and the path is used once.
    const QImage img = Drawn(60, 60, 96, [](TQtCanvas &c) {
        c.BeginPath();
        c.MoveTo(10, 10), c.LineTo(50, 50);
        c.StrokePath(); // still open: ignored
        c.EndPath();
        EXPECT_EQ(c.GetPixel(30, 30), clWhite);
        c.StrokePath();
        EXPECT_EQ(c.GetPixel(30, 30), clBlack);
        c.Pen.Color = clRed;
        c.StrokePath(); // the path is gone
        EXPECT_EQ(c.GetPixel(30, 30), clBlack);
    });
    EXPECT_TRUE(InkOf(img).Any());
}

TEST(QtCanvasTest, PicturesPixelsAndClipping)
{
    QImage pic(2, 2, QImage::Format_RGB32);
    pic.setPixel(0, 0, qRgb(255, 0, 0));
    pic.setPixel(1, 0, qRgb(0, 255, 0));
    pic.setPixel(0, 1, qRgb(0, 0, 255));
    pic.setPixel(1, 1, qRgb(0, 0, 0));
    const QImage img = Drawn(40, 40, 96, [&](TQtCanvas &c) {
        c.Draw(1, 1, pic);
        c.StretchDraw({10, 10, 14, 14}, pic);
        EXPECT_EQ(c.GetPixel(1, 1), clRed);
        EXPECT_EQ(c.GetPixel(2, 2), clBlack);
        EXPECT_EQ(c.GetPixel(13, 11), RGB(0, 255, 0));
        EXPECT_EQ(c.GetPixel(10, 13), clBlue);
        EXPECT_EQ(c.GetPixel(14, 14), clWhite);
        EXPECT_EQ(c.GetPixel(-1, 0), clInvalid);
        EXPECT_EQ(c.GetPixel(40, 0), clInvalid);

        c.SetClipRect({20, 20, 30, 30});
        EXPECT_EQ(c.ClipRect(), (TRect{20, 20, 30, 30}));
        c.Brush.Color = clRed;
        c.FillRect({0, 0, 40, 40});
        EXPECT_EQ(c.GetPixel(19, 25), clWhite);
        EXPECT_EQ(c.GetPixel(20, 20), clRed);
        EXPECT_EQ(c.GetPixel(29, 29), clRed);
        EXPECT_EQ(c.GetPixel(30, 29), clWhite);
        c.ResetClip();
        EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 40, 40}));
        c.SetPixel(39, 39, clBlue);
        EXPECT_EQ(c.GetPixel(39, 39), clBlue);
    });
    EXPECT_EQ(img.pixel(39, 39), qRgb(0, 0, 255));
}

TEST(QtCanvasTest, TextRectFillsAndClipsToItsRectangle)
{
    TFont font = MakeFont("Arial", -40);
    const QImage img = Drawn(300, 100, 96, [&](TQtCanvas &c) {
        c.Font = font;
        c.Brush.Color = RGB(255, 255, 0);
        c.TextRect({10, 10, 60, 50}, 20, 10, "WWWWWWWW");
        EXPECT_EQ(c.ClipRect(), (TRect{0, 0, 300, 100})); // the canvas's clip is untouched
    });
    EXPECT_EQ(img.pixel(10, 10), qRgb(255, 255, 0));
    EXPECT_EQ(img.pixel(59, 49), qRgb(255, 255, 0));
    const Ink ink = InkOf(img);
    EXPECT_GE(ink.Left, 20);
    EXPECT_LE(ink.Right, 59);
    EXPECT_EQ(img.pixel(100, 20), qRgb(255, 255, 255));
}

// Hatched brushes draw lines in the brush colour and leave the rest of the shape as it was.
TEST(QtCanvasTest, HatchedBrushesDrawTheirLinesOnly)
{
    struct Case {
        TBrushStyle style;
        bool rows, cols; // whole rows / whole columns of the pattern are inked
    } cases[] = {{TBrushStyle::bsHorizontal, true, false}, {TBrushStyle::bsVertical, false, true},
                 {TBrushStyle::bsCross, true, true}};
    for (const auto &c : cases) {
        QImage img = Drawn(64, 64, 96, [&](TQtCanvas &cv) {
            cv.Brush.Color = clRed;
            cv.Brush.Style = c.style;
            cv.FillRect({0, 0, 64, 64});
        });
        int red = 0, white = 0, fullRows = 0, fullCols = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                (img.pixel(x, y) == qRgb(255, 0, 0) ? red : white) += 1;
        for (int i = 0; i < 64; ++i) {
            bool row = true, col = true;
            for (int j = 0; j < 64; ++j) {
                row = row && img.pixel(j, i) == qRgb(255, 0, 0);
                col = col && img.pixel(i, j) == qRgb(255, 0, 0);
            }
            fullRows += row;
            fullCols += col;
        }
        EXPECT_GT(red, 0) << int(c.style);
        EXPECT_GT(white, red) << int(c.style);
        EXPECT_EQ(fullRows > 0, c.rows) << int(c.style);
        EXPECT_EQ(fullCols > 0, c.cols) << int(c.style);
    }
    QImage diag = Drawn(32, 32, 96, [](TQtCanvas &cv) {
        cv.Brush.Color = clBlue;
        cv.Brush.Style = TBrushStyle::bsDiagCross;
        cv.Pen.Style = TPenStyle::psClear;
        cv.Rectangle(0, 0, 33, 33);
    });
    int blue = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            blue += diag.pixel(x, y) == qRgb(0, 0, 255);
    EXPECT_GT(blue, 32);       // lines in both directions
    EXPECT_LT(blue, 32 * 16);  // but not a solid fill
}

// A painter moved to a later page of a long picture (as the preview draws page 2): the clip is
// read and set in the painter's own coordinates, so a clip put back as it was read keeps the
// page drawable, and a clip to a rectangle on the page clips there.
TEST(QtCanvasTest, ClipFollowsAMovedPainter)
{
    const QImage img = Drawn(40, 40, 96, [&](TQtCanvas &c) {
        c.Painter().translate(0, -100);
        const TRect saved = c.ClipRect();
        EXPECT_EQ(saved, (TRect{0, 100, 40, 140}));
        c.SetClipRect(IntersectRect(saved, {10, 110, 20, 120}));
        EXPECT_EQ(c.ClipRect(), (TRect{10, 110, 20, 120}));
        c.Brush.Color = clRed;
        c.FillRect(saved);
        c.SetClipRect(saved);
        c.Brush.Color = clBlue;
        c.FillRect({30, 130, 40, 140});
    });
    EXPECT_EQ(img.pixel(15, 15), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(35, 35), qRgb(0, 0, 255));
}
