// On the real canvas (Qt, real fonts): where ink lands. Operators sit on the fraction bars and
// Greek letters on the Latin baseline whatever face paints them; scripts, accents and limits
// keep clear of their base; braces, accents and radicals stay inside their box; brackets before
// a script are drawn; arrow heads show at screen size.
#include "formula/ExprMake.h"
#include "ExprImages.h"
#include "util/UfuncExtrContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using scx_test::DrawFormula;
using scx_test::InkBox;
using scx_test::TDrawn;
using scx_test::TInkBox;

// The members of a formula's top-level chain with the column each starts at.
struct Member {
    TExprClass *node;
    int x, w;
};

std::vector<Member> Members(TExprClass &root, const TDrawn &d, int dpi)
{
    QImage probe = scx_test::WhiteImage(10, 10, dpi);
    TQtCanvas c(&probe, dpi);
    root.SetCanvas(&c);
    root.SetFontSize(12);
    std::vector<Member> out;
    auto *chain = dynamic_cast<TExprChain *>(&root);
    int x = d.X;
    for (TExprClass *n = chain ? chain->GetSon() : &root; n; n = n->Next.get()) {
        out.push_back({n, x, n->GetWidth()});
        x += n->GetWidth();
    }
    root.SetCanvas(nullptr);
    return out;
}

// Centre row of a fraction's bar: the rows with (nearly) the most ink in its column.
double BarCentre(const TDrawn &d, const Member &m)
{
    std::vector<int> count(size_t(d.Image.height()), 0);
    int most = 0;
    for (int y = 0; y < d.Image.height(); ++y) {
        for (int x = m.x; x < m.x + m.w; ++x)
            count[size_t(y)] += scx_test::IsInk(d.Image, x, y);
        most = std::max(most, count[size_t(y)]);
    }
    int top = -1, bottom = -1;
    for (int y = 0; y < d.Image.height(); ++y)
        if (count[size_t(y)] * 10 >= most * 9) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    return (top + bottom) / 2.0;
}

TEST(ExprPlacement, OperatorsSitOnTheFractionBars)
{
    const char *formulas[] = {"x=a/b+c/d+-1/2=~3/4", "a/b<<c/d>>e/f", "a/b=parallel=c/d", "a/b<c/d->e/f-+g/h"};
    for (bool cambria : {true, false}) {
        TGeneratorContextGuard guard;
        GeneratorContext().UseCambria = cambria;
        for (const char *text : formulas) {
            SCOPED_TRACE(std::string(text) + (cambria ? " in the symbol face" : " in the node font"));
            PExpr e = BuildExpr(text);
            TDrawn d = DrawFormula(*e, 600);
            std::vector<Member> ms = Members(*e, d, 600);
            double bar = -1;
            for (const Member &m : ms)
                if (dynamic_cast<TExprRatio *>(m.node)) {
                    double b = BarCentre(d, m);
                    if (bar >= 0) {
                        EXPECT_EQ(b, bar); // all bars of the line on one row
                    }
                    bar = b;
                }
            ASSERT_GE(bar, 0);
            int signs = 0;
            for (const Member &m : ms)
                if (dynamic_cast<TExprSign *>(m.node)) {
                    ++signs;
                    std::string dump;
                    m.node->Dump(dump);
                    TInkBox ink = InkBox(d.Image, m.x, m.x + m.w);
                    EXPECT_LE(std::fabs(ink.CentreY() - bar), 1.0) << dump << " ink " << ink.Text() << " bar " << bar;
                }
            EXPECT_GE(signs, 2);
        }
    }
}

TEST(ExprPlacement, GreekLettersShareTheLatinBaseline)
{
    for (bool cambria : {true, false}) {
        TGeneratorContextGuard guard;
        GeneratorContext().UseCambria = cambria;
        for (int dpi : {600, 96}) {
            SCOPED_TRACE(std::to_string(dpi) + (cambria ? " dpi in the symbol face" : " dpi in the node font"));
            // Letters that stand on the baseline without a round overshoot.
            PExpr e = BuildExpr("x**Pi**A**Omega**z**nu**H**Delta");
            TDrawn d = DrawFormula(*e, dpi);
            std::vector<Member> ms = Members(*e, d, dpi);
            ASSERT_EQ(ms.size(), 8u);
            const int latin = InkBox(d.Image, ms[0].x, ms[0].x + ms[0].w).Bottom;
            for (const Member &m : ms) {
                std::string dump;
                m.node->Dump(dump);
                EXPECT_LE(std::abs(InkBox(d.Image, m.x, m.x + m.w).Bottom - latin), 1) << dump;
            }
        }
    }
}

TEST(ExprPlacement, BracketsBeforeAScriptAreDrawn)
{
    for (const char *text : {"(Summa(a_i,i=1,n))^2", "((a+b)/c)^2", "(Int(f(x),a,b))^2", "(sin(x))^2", "(a/b)_k"}) {
        SCOPED_TRACE(text);
        PExpr e = BuildExpr(text);
        auto *ix = dynamic_cast<TExprIndex *>(e.get());
        ASSERT_TRUE(ix);
        auto *group = dynamic_cast<TExprBracketed *>(ix->GetSon());
        ASSERT_TRUE(group);
        TDrawn d = DrawFormula(*e, 600);
        int gw = 0, cw = 0;
        {
            QImage probe = scx_test::WhiteImage(10, 10, 600);
            TQtCanvas c(&probe, 600);
            e->SetCanvas(&c);
            e->SetFontSize(12);
            gw = group->GetWidth();
            cw = group->GetSon()->GetWidth();
            e->SetCanvas(nullptr);
        }
        const int side = (gw - cw) / 2;
        ASSERT_GT(side, 0);
        EXPECT_FALSE(InkBox(d.Image, d.X, d.X + side).Empty());             // "("
        EXPECT_FALSE(InkBox(d.Image, d.X + gw - side, d.X + gw).Empty());   // ")"
    }
    // Without a script the brackets of a single fraction still go.
    EXPECT_TRUE(dynamic_cast<TExprRatio *>(BuildExpr("(a/b)").get()));
}

// Draws a node twice: once with only `part` visible, once with everything else but `part`.
std::pair<TInkBox, TInkBox> SplitInk(TExprClass &whole, TExprClass &part, int dpi)
{
    whole.SetColor(clBlack);
    part.SetColor(clWhite);
    TInkBox rest = InkBox(DrawFormula(whole, dpi).Image);
    whole.SetColor(clWhite);
    part.SetColor(clBlack);
    TInkBox own = InkBox(DrawFormula(whole, dpi).Image);
    return {rest, own};
}

// Colours every child list of a node (and their children) white or black, the node itself not.
void PaintChildren(TExprClass &n, TColor c)
{
    const TExprClass *lists[3];
    int k = n.ChildLists(lists);
    for (int i = 0; i < k; ++i)
        for (auto *m = const_cast<TExprClass *>(lists[i]); m; m = m->Next.get())
            m->Color = c;
}

TEST(ExprPlacement, ScriptsAndAccentsKeepClearOfTheirBase)
{
    std::string letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += c;
    for (char c = 'a'; c <= 'z'; ++c)
        letters += c;
    for (int dpi : {600, 96}) {
        for (char letter : letters) {
            for (const char *script : {"_i", "_1"}) {
                std::string text = std::string(1, letter) + script;
                PExpr e = BuildExpr(text);
                auto *ix = dynamic_cast<TExprIndex *>(e.get());
                ASSERT_TRUE(ix) << text;
                auto [base, sub] = SplitInk(*e, *ix->GetTwin(1), dpi);
                EXPECT_FALSE(base.Overlaps(sub)) << text << " at " << dpi << ": " << base.Text() << " " << sub.Text();
            }
            std::string text = std::string("Cap(") + letter + ")";
            PExpr e = BuildExpr(text);
            auto *cap = dynamic_cast<TExprCap *>(e.get());
            ASSERT_TRUE(cap) << text;
            // The accent is painted in the accent node's colour, the letter in its own.
            cap->GetSon()->SetColor(clWhite);
            TInkBox accent = InkBox(DrawFormula(*e, dpi).Image);
            cap->SetColor(clWhite);
            cap->GetSon()->SetColor(clBlack);
            TInkBox base = InkBox(DrawFormula(*e, dpi).Image);
            EXPECT_FALSE(base.Overlaps(accent)) << text << " at " << dpi << ": " << base.Text() << " " << accent.Text();
        }
    }
}

TEST(ExprPlacement, UpperLimitsKeepClearOfTheSign)
{
    for (int dpi : {600, 96})
        for (const char *op : {"Summa", "Prod", "Int", "Circ"})
            for (const char *upper : {"p", "q", "y_j", "n"}) {
                std::string text = std::string(op) + "(x,i=1," + upper + ")";
                PExpr e = BuildExpr(text);
                auto *g = dynamic_cast<TExprGroupOp *>(e.get());
                ASSERT_TRUE(g) << text;
                TExprClass *limit = g->GetTwin(2);
                // The sign alone: operand and limits white.
                PaintChildren(*g, clWhite);
                g->SetColor(clBlack);
                TInkBox sign = InkBox(DrawFormula(*e, dpi).Image);
                g->SetColor(clWhite);
                limit->SetColor(clBlack);
                TInkBox lim = InkBox(DrawFormula(*e, dpi).Image);
                EXPECT_LT(lim.Bottom + 1, sign.Top) << text << " at " << dpi << ": " << lim.Text() << " " << sign.Text();
            }
}

// Rows only: a letter's italic overhang may come within a pixel of the sides (the reference
// test allows for that), but nothing may reach above or below.
TEST(ExprPlacement, BracesAccentsAndRadicalsStayInTheBox)
{
    const char *formulas[] = {"Brackets(-0,a+b)", "Brackets(0-,A+B)", "Brackets(--,y+q)", "Brackets((-,x^2+y^2)",
                              "Cap(x)", "Cap(A)", "Cap(i)", "Cap(alpha)", "Cap(a+b)", "Tilde(x)", "Tilde(b)",
                              "Vect(a)", "Line(x)", "Points(x,3)", "Cap(Cap(x))", "sqrt(x)", "sqrt(y)",
                              "sqrt(a/b)", "Root(3,x)", "Root(n+1,y_j)"};
    for (int dpi : {600, 96})
        for (const char *text : formulas) {
            PExpr e = BuildExpr(text);
            TDrawn d = DrawFormula(*e, dpi);
            TInkBox ink = InkBox(d.Image);
            ASSERT_FALSE(ink.Empty()) << text;
            EXPECT_GE(ink.Top, d.Y) << text << " at " << dpi;
            EXPECT_LT(ink.Bottom, d.Y + d.H) << text << " at " << dpi;
        }
}

// The limit arrow keeps a head at screen size: some column of it is well taller than its shaft.
TEST(ExprPlacement, ArrowHeadsShowAtEverySize)
{
    for (int dpi : {96, 600})
        for (int points : {12, 8}) {
            PExpr e = BuildExpr("x->y");
            TDrawn d = DrawFormula(*e, dpi, points);
            std::vector<Member> ms = Members(*e, d, dpi);
            ASSERT_EQ(ms.size(), 3u);
            int shaft = 1 << 30, head = 0;
            for (int x = ms[1].x; x < ms[1].x + ms[1].w; ++x) {
                int rows = 0;
                for (int y = 0; y < d.Image.height(); ++y)
                    rows += scx_test::IsInk(d.Image, x, y);
                if (rows > 0) {
                    shaft = std::min(shaft, rows);
                    head = std::max(head, rows);
                }
            }
            EXPECT_GE(head, shaft + 2) << points << " pt at " << dpi;
        }
}

} // namespace
