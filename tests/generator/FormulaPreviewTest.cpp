// Formulas on the preview are the paper's formulas scaled: as wide and as high as paper makes
// them, where paper puts them (a centred one too), with the text after them where paper puts it,
// and strokes no heavier. Each formula stands in red on its own line, at its start with a word
// after it or centred; both devices' pages are read as images.
#include "GeneratorTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace scx_test;

namespace {

const char *const kFormulas[] = {
    "Summa(Pow(x,k)/Fact(k),k=0,Symbol(8734))=Pow(e,x)",
    "Sqrt(Pow(a,2)+Pow(b,2))+(a+b)/(c-d)",
    "Int(f(x)*Diff(x),a,b)=F(b)-F(a)",
    "Lim(n->Symbol(8734),Pow(1+1/n,n))=e",
    "System(x+y=3,x-y=1)",
    "A=!(Matrix(2,2,a,b,c,d))",
    "PDiffRF(u,t)=Pow(a,2)*PDiffRF(u,x,2)",
};

// Set off in the middle of their lines.
const char *const kCentred[] = {"Summa(Pow(x,k)/Fact(k),k=0,Symbol(8734))=Pow(e,x)", "Lim(n->Symbol(8734),Pow(1+1/n,n))=e"};

bool IsRed(QRgb p) { return qRed(p) - qGreen(p) > 100 && qRed(p) - qBlue(p) > 60; }
bool IsBlack(QRgb p) { return qGray(p) < 110 && !IsRed(p); }

// The red ink of one line in device pixels, the left of the black ink after it, and how much red
// ink there is (in pixels of full red).
struct TFormulaInk {
    int Left = 0, Right = 0, Top = 0, Bottom = 0; // right and bottom exclusive
    int After = -1;
    double Weight = 0;
};

// The formulas of a page from the top: bands of rows with red ink, split where `gap` rows have
// none.
std::vector<TFormulaInk> Formulas(const QImage &page, int gap)
{
    const QImage img = page.convertToFormat(QImage::Format_RGB32);
    std::vector<TFormulaInk> out;
    int blank = gap + 1;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        int l = -1, r = -1;
        double weight = 0;
        for (int x = 0; x < img.width(); ++x)
            if (qRed(row[x]) - qGreen(row[x]) > 40) {
                weight += (qRed(row[x]) - qGreen(row[x])) / 255.0;
                if (IsRed(row[x])) {
                    l = l < 0 ? x : l;
                    r = x + 1;
                }
            }
        if (l < 0) {
            ++blank;
            continue;
        }
        if (blank > gap)
            out.push_back({l, r, y, y + 1, -1, 0});
        TFormulaInk &f = out.back();
        f.Left = std::min(f.Left, l);
        f.Right = std::max(f.Right, r);
        f.Bottom = y + 1;
        f.Weight += weight;
        blank = 0;
    }
    for (TFormulaInk &f : out)
        for (int x = f.Right; x < img.width() && f.After < 0; ++x)
            for (int y = f.Top; y < f.Bottom && f.After < 0; ++y)
                if (IsBlack(img.pixel(x, y)))
                    f.After = x;
    return out;
}

} // namespace

TEST(FormulaPreview, FormulasStandAsOnPaperAndTheTextAfterThemWherePaperPutsIt)
{
    std::vector<std::string> doc;
    for (const char *f : kFormulas) {
        doc.push_back(std::string("[p][cl](red)[s]") + f + "[/s][cl](none) после[/p]");
        doc.push_back("");
    }
    for (const char *f : kCentred) {
        doc.push_back(std::string("[pp][ml][cl](red)[s]") + f + "[/s][cl](none)[/p]");
        doc.push_back("");
    }
    // Each font, and each size of one: the smallest size rounds the most on the screen.
    const std::pair<int, int> settings[] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (auto [font, size] : settings) {
        const std::string what = "font " + std::to_string(font) + " size " + std::to_string(size);
        TLaidOut a(doc, font, size);
        ASSERT_TRUE(a.Ok) << what;
        ASSERT_EQ(DrawPreview(a.State, "1", a.Params, a.Host), TGenerateResult::Shown);
        QImage paper;
        ASSERT_EQ(pagecheck::RenderIntoKeptPages(a.State, a.Params, {1},
                              [&](int, const QImage &img) {
                                  paper = img;
                                  return true;
                              }),
                  TRenderResult::Ok);
        const double dx = a.State.ScreenDivX, dy = a.State.ScreenDivY;
        const std::vector<TFormulaInk> screen = Formulas(a.State.PreviewImages[0], 6),
                                       printed = Formulas(paper, int(6 * dy));
        const size_t inLine = std::size(kFormulas), all = inLine + std::size(kCentred);
        ASSERT_EQ(screen.size(), all) << what;
        ASSERT_EQ(printed.size(), all) << what;
        for (size_t k = 0; k < all; ++k) {
            const std::string which = what + ": " + (k < inLine ? kFormulas[k] : kCentred[k - inLine]);
            const TFormulaInk &s = screen[k], &p = printed[k];
            const double width = (p.Right - p.Left) / dx, height = (p.Bottom - p.Top) / dy;
            EXPECT_LE(std::abs(s.Right - s.Left - width), std::max(1.0, 0.02 * width)) << which;
            // (the thin tips of tall brackets fade into the page on the screen)
            EXPECT_LE(std::abs(s.Bottom - s.Top - height), std::max(3.0, 0.05 * height)) << which;
            // (a centred one after blanks that the screen sets to a whole unit of formula space)
            EXPECT_LE(std::abs(s.Left - p.Left / dx), k < inLine ? 1 : 2) << which;
            // Strokes: as much ink as paper's scaled, not more.
            EXPECT_LE(s.Weight, 1.15 * p.Weight / (dx * dy)) << which;
            if (k >= inLine)
                continue;
            ASSERT_GE(s.After, 0) << which;
            ASSERT_GE(p.After, 0) << which;
            EXPECT_LE(std::abs(s.After - p.After / dx), 2) << which;
        }
    }
}
