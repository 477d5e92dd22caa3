// On the real canvas (Qt, real fonts): the ink of every reference formula stays inside the box
// the node reports, at screen and at printer resolution.
#include "formula/ExprMake.h"
#include "ExprImages.h"
#include "platform/QtCanvas.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ReferenceFormulas()
{
    std::vector<std::string> out;
    std::ifstream in(std::string(SCX_FIXTURES) + "/formula/reference.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(Ansi(line));
    return out;
}

struct Ink {
    int outside = 0;
    int inside = 0;
    std::string where;
};

Ink Render(TExprClass &e, int dpi, int tolerance)
{
    scx_test::TDrawn d = scx_test::DrawFormula(e, dpi);
    Ink ink;
    for (int y = 0; y < d.Image.height(); ++y)
        for (int x = 0; x < d.Image.width(); ++x) {
            if (!scx_test::IsInk(d.Image, x, y))
                continue;
            bool in = x >= d.X - tolerance && x < d.X + d.W + tolerance && y >= d.Y - tolerance &&
                      y < d.Y + d.H + tolerance;
            if (in) {
                ++ink.inside;
            } else if (ink.outside++ == 0) {
                ink.where = std::to_string(x - d.X) + "," + std::to_string(y - d.Y) + " box " + std::to_string(d.W) +
                            "x" + std::to_string(d.H);
            }
        }
    return ink;
}

TEST(ExprInk, StaysInsideTheBox)
{
    auto formulas = ReferenceFormulas();
    ASSERT_GT(formulas.size(), 100u);
    for (int dpi : {96, 600}) {
        for (const std::string &text : formulas) {
            PExpr e = BuildExpr(text);
            std::string dump = DumpExpr(e.get());
            // The tips and the heavy outline of angle brackets reach outside by design.
            if (dump.find("(5,") != std::string::npos)
                continue;
            Ink ink = Render(*e, dpi, dpi / 96);
            SCOPED_TRACE(AnsiToUtf8(text) + " at " + std::to_string(dpi));
            EXPECT_EQ(ink.outside, 0) << ink.where << " " << AnsiToUtf8(dump);
            if (dump != "Nil" && dump != "Empty" && dump.rfind("Space", 0) != 0 && dump != "Simple\"\"") {
                EXPECT_GT(ink.inside, 0) << AnsiToUtf8(dump);
            }
        }
    }
}

// Greek letters and operators come from fallback fonts when the face lacks them: they must not
// be drawn as the missing-glyph box.
TEST(ExprInk, SymbolsHaveRealGlyphs)
{
    auto image = [](const char *text) {
        QImage img(120, 120, QImage::Format_RGB32);
        img.fill(Qt::white);
        TQtCanvas c(&img, 96);
        PExpr e = BuildExpr(text);
        e->SetCanvas(&c);
        e->SetFontSize(36);
        e->Draw(10, 10, 0, 0);
        e->SetCanvas(nullptr);
        return img;
    };
    QImage missing = image("Symbol(888)"); // unassigned code: the missing-glyph box
    ASSERT_EQ(image("Symbol(889)"), missing); // the same box for another unassigned code
    for (const char *text : {"alpha", "Omega", "Symbol(8721)", "Symbol(8734)", "Symbol(8594)"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(image(text), missing);
    }
}

// A small Greek letter stays a small letter whatever face supplies it: pi is not a capital Pi
// scaled down to the x-height (as in some fallback faces), regular or bold.
TEST(ExprInk, SmallPiIsNotAShrunkenCapital)
{
    auto ink = [](const std::string &text) {
        PExpr e = BuildExpr(text);
        scx_test::TDrawn d = scx_test::DrawFormula(*e, 600, 24);
        const scx_test::TInkBox b = scx_test::InkBox(d.Image);
        return d.Image.copy(b.Left, b.Top, b.Right - b.Left + 1, b.Bottom - b.Top + 1);
    };
    for (const char *bold : {"", "$"}) {
        SCOPED_TRACE(bold);
        const QImage small = ink(std::string(bold) + "Symbol(960)");
        const QImage capital = ink(std::string(bold) + "Symbol(928)").scaled(small.size());
        ASSERT_GT(small.height(), 50);
        int differ = 0, dark = 0;
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x) {
                dark += scx_test::IsInk(small, x, y);
                differ += scx_test::IsInk(small, x, y) != scx_test::IsInk(capital, x, y);
            }
        EXPECT_GT(differ, dark / 2) << differ << " of " << dark;
    }
}

} // namespace
