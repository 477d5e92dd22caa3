// Node metrics and drawing coordinates on the recording canvas (fixed fake metrics: a character
// is half the em wide, the text cell is one em high, "_" is UnderscoreHeight em high, so WY
// follows from it).
#include "formula/ExprMake.h"
#include "util/UfuncExtrMarkup.h"
#include "platform/Numbers.h"
#include "platform/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

namespace {

// A formula measured on a recording canvas with a 40-pixel em.
struct Laid {
    TRecordingCanvas canvas;
    PExpr expr;
    explicit Laid(const std::string &text, double underscore = 0.05, int em = 40)
    {
        canvas.Metrics.UnderscoreHeight = underscore;
        expr = BuildExpr(Ansi(text));
        expr->SetCanvas(&canvas);
        TFont f = expr->Font;
        f.Height = -em;
        expr->SetFont(f);
    }
    TExprClass &operator*() { return *expr; }
    TExprClass *operator->() { return expr.get(); }
    std::vector<std::string> Draw(const std::vector<std::string> &ops, int x = 0, int y = 0)
    {
        canvas.Clear();
        expr->Draw(x, y, 0, 0);
        return canvas.Lines(ops);
    }
    const TCanvasCall *First(const std::string &op)
    {
        for (const auto &c : canvas.Calls)
            if (c.Op == op)
                return &c;
        return nullptr;
    }
};

std::vector<int> Args(const std::string &line)
{
    std::vector<int> v;
    size_t p = line.find(' ');
    while (p != std::string::npos && p + 1 < line.size() && (isdigit((unsigned char)line[p + 1]) || line[p + 1] == '-')) {
        size_t q = line.find(' ', p + 1);
        v.push_back(std::stoi(line.substr(p + 1, q - p - 1)));
        p = q;
    }
    return v;
}

TEST(ExprUnits, MeasuredFromTheFontOnTheCanvas)
{
    Laid l("a", 0.05);
    EXPECT_EQ(l->GetWY(), 2); // "_" black box: Round(0.05 * 40)
    EXPECT_EQ(l->GetWX(), 2);
    EXPECT_DOUBLE_EQ(l->GetRWX(), 40 / 27.6);
    l.canvas.SetDpi(192, 96); // WX follows the aspect ratio
    TFont f = l->Font;
    l->SetCanvas(nullptr);
    l->SetCanvas(&l.canvas);
    EXPECT_EQ(l->GetWX(), 4);
    EXPECT_DOUBLE_EQ(l->GetRWY(), 40 / 27.6 / 2);
}

TEST(ExprRatio, BarCoversTheInnerColumnsWhateverTheWidths)
{
    for (double us : {0.05, 0.075}) { // WY 2 and 3
        for (const char *text : {"a/b", "abcd/b", "a/bcdef"}) {
            SCOPED_TRACE(text);
            Laid l(text, us);
            int WX = l->GetWX(), WY = l->GetWY(), W = l->GetWidth();
            auto lines = l.Draw({"Rectangle"}, 10, 20);
            ASSERT_EQ(lines.size(), 1u);
            auto r = Args(lines[0]);
            int m = 20 + l->GetMidLineUp();
            EXPECT_EQ(r[0], 10 + 3 * WX);
            EXPECT_EQ(r[2] - 1, 10 + W - 3 * WX); // last covered column
            EXPECT_EQ(r[3] - r[1], WY);          // WY rows ...
            EXPECT_TRUE(r[1] <= m && m < r[3]);  // ... through the midline
            EXPECT_EQ(l->GetHeight(), 40 + 3 * WY + 40);
        }
    }
}

TEST(ExprRoot, WidthWithAndWithoutDegree)
{
    Laid plain("Sqrt(x)", 0.2); // WY = WX = 8
    int WX = plain->GetWX(), WY = plain->GetWY();
    ASSERT_EQ(WY, 8);
    int expected = 20 + 8 * WX + int(Round((40 + WY) / 2.0));
    EXPECT_EQ(plain->GetWidth(), expected);
    EXPECT_EQ(plain->GetHeight(), 40 + 3 * WY);
    // A degree narrower than 5 WX and lower than 4 WY changes nothing.
    Laid small("Root(2,x)", 0.2);
    EXPECT_EQ(small->GetWidth(), expected);
    EXPECT_EQ(small->GetHeight(), 40 + 3 * WY);
    EXPECT_EQ(small->GetMidLineUp(), plain->GetMidLineUp());
    // The radicand starts after the sign: ninth outline point x, its y + WY.
    auto poly = plain.Draw({"Polygon"});
    auto text = plain.Draw({"TextOut"});
    ASSERT_EQ(text.size(), 1u);
    int R = expected;
    EXPECT_EQ(Args(text[0])[0], R - 3 * WX - 20 - 1);
    EXPECT_EQ(Args(text[0])[1], 3 * WY - 1);
    ASSERT_EQ(poly.size(), 1u);
    // A wide, tall degree moves everything right and down.
    Laid big("Root(abc,x)", 0.05);
    int bw = big->GetWX();
    EXPECT_EQ(big->GetWidth(), 20 + 8 * bw + int(Round((40 + big->GetWY()) / 2.0)) + (3 * 14 - 5 * bw));
}

TEST(ExprIndex, ScriptsAndMidline)
{
    Laid base("x");
    Laid lower("x_1");
    EXPECT_EQ(lower->GetMidLineUp(), base->GetMidLineUp()); // only a lower script: same midline
    Laid upper("x^2");
    EXPECT_GT(upper->GetMidLineUp(), base->GetMidLineUp());
    // Scripts get 0.7 of the font: 40 -> 28 -> 20 pixel em.
    Laid nested("x^y^z");
    auto lines = nested.Draw({"TextOut"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("h=-20"), std::string::npos) << lines[0]; // z, drawn first
    EXPECT_NE(lines[1].find("h=-28"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("h=-40"), std::string::npos) << lines[2];
    // Italic f: superscript 2 units further right.
    Laid f("f^2");
    int W = 20;
    auto t = f.Draw({"TextOut"});
    EXPECT_EQ(Args(t[0])[0], W + int(Round(2 * 40 / 27.6)));
}

TEST(ExprMatrix, MissingCellLeavesItsPlaceEmpty)
{
    Laid m("Matrix(2,2,1,2,3)");
    int WX = m->GetWX();
    EXPECT_EQ(m->GetWidth(), 20 * 2 + (6 + 4) * WX);
    EXPECT_EQ(m->GetHeight(), 80);
    auto lines = m.Draw({"TextOut"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Args(lines[0]), (std::vector<int>{2 * WX, 0}));
    EXPECT_EQ(Args(lines[1]), (std::vector<int>{2 * WX + 20 + 6 * WX, 0}));
    EXPECT_EQ(Args(lines[2]), (std::vector<int>{2 * WX, 40}));
}

TEST(ExprCase, HeightIsOdd)
{
    for (double us : {0.05, 0.075})
        for (const char *text : {"Case(1,x)", "Case(1,x,2,y)", "Case(1,x,2,y,3)", "Case(a/b,x,2,y)"}) {
            SCOPED_TRACE(text);
            Laid c(text, us);
            EXPECT_EQ(c->GetHeight() % 2, 1);
            auto b = c.Draw({"PolyBezier"});
            ASSERT_EQ(b.size(), 1u);
        }
}

TEST(ExprBigOperator, LimitsAndSignSize)
{
    Laid bare("Summa(a)");
    int WY = bare->GetWY(), WX = bare->GetWX();
    auto *s = dynamic_cast<TExprGroupOp *>(bare.expr.get());
    ASSERT_TRUE(s);
    int sh = s->GetSymbolHeight();
    EXPECT_EQ(sh, int(Round(2.25 * 20)));
    EXPECT_EQ(s->GetSymbolWidth(), int(Round(sh * 0.739)));
    EXPECT_EQ(bare->GetHeight(), 2 * WY + sh + 2 * WY); // 2 WY reserved above and below
    EXPECT_EQ(bare->GetMidLineUp(), 2 * WY + sh / 2);

    // Limits wider than the sign: the operand starts after the widest of the three.
    Laid lim("Summa(a,i=1000,n)");
    auto *g = dynamic_cast<TExprTwinParent *>(lim.expr.get());
    int M = g->GetTwin(1)->GetWidth();
    ASSERT_GT(M, s->GetSymbolWidth());
    auto lines = lim.Draw({"TextOut"});
    EXPECT_EQ(Args(lines.back())[0], M + 5 * WX); // the operand "a" is drawn last
    EXPECT_EQ(lim->GetHeight(), 28 + sh + 28);

    // A sum inside a sum: both signs the same height.
    Laid nested("Summa(Summa(a,j),i)");
    auto *outer = dynamic_cast<TExprGroupOp *>(nested.expr.get());
    auto *inner = dynamic_cast<TExprGroupOp *>(outer->GetSon());
    EXPECT_EQ(outer->GetSymbolHeight(), inner->GetSymbolHeight());
    Laid chained("Summa(Summa(a,j)*b,i)"); // an operand sequence without brackets
    auto *o2 = dynamic_cast<TExprGroupOp *>(chained.expr.get());
    auto *arg = dynamic_cast<TExprParent *>(o2->GetSon());
    EXPECT_EQ(o2->GetSymbolHeight(), dynamic_cast<TExprGroupOp *>(arg->GetSon())->GetSymbolHeight());

    // Integrals: n signs with WX between; 0 draws sign, sign, ellipsis, sign.
    Laid i3("IntM(3,f)");
    auto *ig = dynamic_cast<TExprGroupOp *>(i3.expr.get());
    int w1 = int(Round(ig->GetSymbolHeight() * 0.2687));
    EXPECT_EQ(ig->GetSymbolWidth(), 3 * w1 + 2 * WX);
    EXPECT_EQ(i3.Draw({"PolyBezier"}).size(), 3u);
    Laid i0("IntM(0,f)");
    auto calls = i0.Draw({"PolyBezier", "TextOutW"});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].rfind("TextOutW", 0), 0u);
}

TEST(ExprBigOperator, ProportionsFollowTheDeviceAspect)
{
    Laid square("Summa(a)");
    square.canvas.SetDpi(192, 96);
    square->SetCanvas(nullptr);
    square->SetCanvas(&square.canvas);
    auto *s = dynamic_cast<TExprGroupOp *>(square.expr.get());
    EXPECT_EQ(s->GetSymbolWidth(), int(Round(s->GetSymbolHeight() * 0.739 * 2)));
}

TEST(ExprBrackets, HeightParityAndOutlines)
{
    struct Case {
        const char *text;
        int points; // left outline
        bool evenAboveWY;
    } cases[] = {
        {"(a+b)", 7, false}, {"[a]", 22, false}, {"{a}", 46, true}, {"|a|", 10, false}, {"Brackets(/\\,a)", 19, true},
    };
    for (double us : {0.05, 0.075})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.text);
            Laid l(c.text, us);
            int WY = l->GetWY(), H = l->GetHeight();
            if (c.evenAboveWY)
                EXPECT_EQ((H - WY) % 2, 0);
            else
                EXPECT_EQ(H, 40 + 2 * WY);
            EXPECT_EQ(l->GetMidLineUp() - l->GetMidLineDn(), H - 1);
            l.Draw({});
            std::vector<const TCanvasCall *> beziers;
            for (const auto &call : l.canvas.Calls)
                if (call.Op == "PolyBezier")
                    beziers.push_back(&call);
            ASSERT_EQ(beziers.size(), 2u);
            EXPECT_EQ(beziers[0]->Args.size(), size_t(2 * c.points));
            EXPECT_EQ(beziers[1]->Args.size(), size_t(2 * c.points));
        }
}

TEST(ExprBrackets, ArgumentShowsBracketsOnlyWhenNeeded)
{
    struct Case {
        const char *text;
        bool shown;
    } cases[] = {
        {"sin(x+1)", true}, {"sin(2*x)", false}, {"f(2*x)", true}, {"sin!(x)", true}, {"sin(x,y)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Laid l(c.text);
        l.Draw({});
        bool any = false;
        for (const auto &call : l.canvas.Calls)
            any |= call.Op == "PolyBezier";
        EXPECT_EQ(any, c.shown);
    }
    // A base of one node has no brackets and the width of its content.
    Laid one("Sqr(a)");
    EXPECT_EQ(one->GetWidth(), 20 + 14); // a and the 0.7-font 2
}

TEST(ExprBrackets, AngleBracketPenWidthFollowsTheBackground)
{
    for (TColor back : {clWhite, clInfoBk}) {
        GeneratorContext().ExprBackColor = back;
        Laid l("Brackets(/\\,a)");
        l.Draw({});
        const TCanvasCall *c = l.First("StrokeAndFillPath");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->Pen.Width, back == clWhite ? 3 : 1);
    }
    GeneratorContext().ExprBackColor = clWhite;
}

TEST(ExprDraw, AlignmentPutsTheLastPixelOnThePoint)
{
    Laid l("a");
    l.canvas.Clear();
    l->Draw(100, 200, 2, 2);
    auto t = l.canvas.Lines({"TextOut"});
    EXPECT_EQ(Args(t[0]), (std::vector<int>{100 - 19, 200 - 39}));
    l.canvas.Clear();
    l->Draw(100, 200, 1, 1);
    EXPECT_EQ(Args(l.canvas.Lines({"TextOut"})[0]), (std::vector<int>{90, 180}));
}

TEST(ExprColor, InheritanceAndSiblings)
{
    auto first = std::make_unique<TExprVar>("a");
    first->AddNext(std::make_unique<TExprVar>("b"));
    first->AddNext(std::make_unique<TExprVar>("c"));
    first->Next->Color = clRed; // a sibling that already has the colour does not stop the walk
    first->SetColor(clRed);
    EXPECT_EQ(first->Next->Next->GetColor(), clRed);
    TExprChain chain(std::move(first));
    EXPECT_EQ(chain.GetColor(), clBlack); // a root without a colour draws black
    chain.SetColor(clBlue);
    auto inner = std::make_unique<TExprChain>(std::make_unique<TExprVar>("x"));
    TExprClass *x = inner->GetSon();
    TExprChain outer(std::move(inner));
    outer.SetColor(clBlue);
    EXPECT_EQ(x->GetColor(), clBlue); // follows its parent while it has no colour
    x->Color = clRed;
    EXPECT_EQ(x->GetColor(), clRed);
}

TEST(ExprModel, CanvasAttachAndCachedMetrics)
{
    Laid l("a+b");
    int w = l->GetWidth();
    EXPECT_EQ(l->GetStaleMask() & emWidth, 0u);
    l->SetCanvas(&l.canvas); // the same canvas: nothing re-measured
    EXPECT_EQ(l->GetStaleMask() & emWidth, 0u);
    l->SetCanvas(nullptr); // detached: values frozen
    EXPECT_EQ(l->GetWidth(), w);
    EXPECT_EQ(l->GetStaleMask(), 0u);

    TExprChain empty;
    TRecordingCanvas c;
    empty.SetCanvas(&c);
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetHeight(), 0);
    EXPECT_EQ(empty.GetCapDY(), INT_MAX);
}

TEST(ExprModel, AddNextGivesFontAndCanvasOfTheCaller)
{
    TRecordingCanvas c;
    auto a = std::make_unique<TExprSimple>("a");
    a->AddNext(std::make_unique<TExprSimple>("b"));
    a->SetCanvas(&c);
    TFont f = a->Font;
    f.Height = -30;
    a->SetFont(f);
    TExprClass *b = a->Next.get();
    b->Font.Height = -50;
    a->AddNext(std::make_unique<TExprSimple>("c")); // called on the first, not the last
    TExprClass *third = b->Next.get();
    EXPECT_EQ(third->Font.Height, -30);
    EXPECT_EQ(third->GetCanvas(), &c);
    EXPECT_EQ(third->GetWidth(), 15);
}

TEST(ExprModel, SetSonWithTheCurrentSonKeepsIt)
{
    auto chain = std::make_unique<TExprChain>(std::make_unique<TExprVar>("x"));
    TExprClass *son = chain->GetSon();
    chain->SetSon(PExpr(son)); // handing back the same node must not free it
    EXPECT_EQ(chain->GetSon(), son);
    EXPECT_EQ(DumpExpr(chain.get()), "[Var\"x\"]");
}

TEST(ExprModel, LongChainsNeedNoStack)
{
    // 200,000 runs: font change, measuring, drawing and destruction walk the list iteratively.
    TRecordingCanvas c;
    auto first = std::make_unique<TExprCustomText>("w", TFontStyles(fsBold));
    TExprClass *tail = first.get();
    for (int i = 1; i < 200000; ++i) {
        tail->SetNext(std::make_unique<TExprSimple>("w"));
        tail = tail->Next.get();
    }
    TExprChain chain(std::move(first));
    chain.SetCanvas(&c);
    chain.SetFontSize(24);
    EXPECT_EQ(chain.GetWidth(), 200000 * 16);
    EXPECT_EQ(tail->Font.Height, chain.Font.Height);
}

TEST(ExprBold, MarksStayWithTheirNodes)
{
    Laid l("$2+3*.x=$alpha");
    for (int pass = 0; pass < 2; ++pass) { // a second paint looks the same
        l.Draw({});
        std::vector<std::pair<std::string, bool>> seen;
        for (const auto &c : l.canvas.Calls)
            if (c.Op == "TextOut" || c.Op == "TextOutW")
                seen.push_back({c.Line().substr(0, c.Line().find(" font")), (c.Font.Style & fsBold) != 0});
        ASSERT_EQ(seen.size(), 7u);
        EXPECT_TRUE(seen[0].second);  // 2
        EXPECT_FALSE(seen[1].second); // +
        EXPECT_FALSE(seen[2].second); // 3
        EXPECT_FALSE(seen[3].second); // middle dot
        EXPECT_FALSE(seen[5].second); // =
        EXPECT_TRUE(seen[6].second);  // alpha
    }
}

TEST(ExprNumber, TextsAndDrawing)
{
    struct Case {
        double value;
        bool scientific;
        const char *mantissa, *exponent;
    } cases[] = {
        {0, false, "0", ""}, {1.5, false, "1.5", ""}, {1e20, false, "1", "20"}, {0.000001, false, "1", "-6"},
        {1500, true, "1.5", "3"}, {1000, true, "1", "3"}, {-2.5e-7, true, "-2.5", "-7"}, {123456789012345678.0, false, "1.23456789012346", "17"},
    };
    for (const Case &c : cases) {
        TExprNumber n(c.value, c.scientific);
        EXPECT_EQ(n.GetMantissa(), c.mantissa) << c.value;
        EXPECT_EQ(n.GetExponent(), c.exponent) << c.value;
    }
    TExprExpNumber small(0.0005, 4, 4, 3), fixed(0.005, 4, 4, 3), zero(0, 4, 4, 3);
    EXPECT_EQ(small.GetMantissa() + "e" + small.GetExponent(), "5e-4");
    EXPECT_EQ(fixed.GetMantissa(), "0.005");
    EXPECT_EQ(zero.GetMantissa(), "0");

    Laid ten("#1000"); // mantissa 1: only "10" and the raised exponent
    auto t = ten.Draw({"TextOut"});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NE(t[0].find("\"10\""), std::string::npos);
    EXPECT_EQ(Args(t[0])[1], int(Round(40 * 0.2)));
    EXPECT_EQ(Args(t[1]), (std::vector<int>{40, 0}));
    EXPECT_NE(t[1].find("h=-28"), std::string::npos);
    EXPECT_EQ(ten->GetHeight(), 48);
}

TEST(ExprSymbols, CambriaWhileAllowed)
{
    for (bool cambria : {true, false}) {
        GeneratorContext().UseCambria = cambria;
        Laid l("alpha");
        l.canvas.RecordMeasuring = true;
        l->SetCanvas(nullptr);
        l->SetCanvas(&l.canvas);
        l.canvas.Clear();
        l->GetWidth();
        l->Draw(0, 0, 0, 0);
        const char *want = cambria ? "Cambria" : "Times New Roman";
        int seen = 0;
        for (const auto &c : l.canvas.Calls)
            if (c.Op == "TextOutW" || c.Op == "TextExtentW") {
                EXPECT_EQ(c.Font.Name, want) << c.Op; // measured in the font that paints it
                ++seen;
            }
        EXPECT_EQ(seen, 2);
    }
    GeneratorContext().UseCambria = true;
}

TEST(ExprLeaves, SignsStrokesAndItalics)
{
    EXPECT_EQ(TExprSign(0x2212).EdgeFlags(), efNegative);
    EXPECT_EQ(TExprSign(U'+').EdgeFlags(), 0);
    EXPECT_TRUE(TExprSign(U'+').IsLowPriority());

    TRecordingCanvas c;
    TExprStrokes none(0);
    none.SetCanvas(&c);
    EXPECT_EQ(none.GetWidth(), 2 * none.GetWX());
    none.Draw(0, 0, 0, 0);
    EXPECT_TRUE(c.Lines({"Polygon"}).empty());

    Laid f("f");
    EXPECT_EQ(f->GetPowerXPos(), 20 + int(Round(2 * 40 / 27.6)));
    EXPECT_EQ(f->GetCapDXLeft(), int(Round(5 * 40 / 27.6)));

    // Dotted accent: three dots are 10 WX wide, centred over the letter.
    Laid dots("Points(x,3)");
    int WX = dots->GetWX();
    EXPECT_EQ(dots.Draw({"Ellipse"}).size(), 3u);
    EXPECT_EQ(dots->GetWidth(), std::max(20, 10 * WX));
}

TEST(ExprBrackets, CurlyOutlinePoints)
{
    Laid l("{a}"); // WX = WY = 2, H = 44, d = (H - 11 WY) div 2 + 1 = 12
    ASSERT_EQ(l->GetHeight(), 44);
    l.Draw({});
    std::vector<const TCanvasCall *> b;
    for (const auto &c : l.canvas.Calls)
        if (c.Op == "PolyBezier")
            b.push_back(&c);
    ASSERT_EQ(b.size(), 2u);
    auto pt = [](const TCanvasCall *c, int i) { return std::vector<int>{c->Args[2 * i], c->Args[2 * i + 1]}; };
    EXPECT_EQ(pt(b[0], 0), (std::vector<int>{2, 21}));    // (WX, d + 5 WY - 1)
    EXPECT_EQ(pt(b[0], 19), (std::vector<int>{9, 16}));   // (5 WX - 1, d + 3 WY - 2)
    EXPECT_EQ(pt(b[0], 45), (std::vector<int>{2, 22}));   // image of P0 in the lower half
    EXPECT_EQ(pt(b[1], 19), (std::vector<int>{38, 18}));  // right: one WY lower than the mirror
    EXPECT_EQ(pt(b[1], 0), (std::vector<int>{34 + 14 - 1 - 2, 21}));
}

TEST(ExprBrackets, HorizontalBracesLeaveTheBox)
{
    Laid plain("a+b");
    Laid over("Brackets(-0,a+b)");
    Laid under("Brackets(0-,a+b)");
    EXPECT_EQ(over->GetWidth(), plain->GetWidth());
    EXPECT_EQ(under->GetWidth(), plain->GetWidth());
    int WY = over->GetWY();
    auto minMaxY = [](Laid &l) {
        l.Draw({});
        int lo = INT_MAX, hi = INT_MIN;
        for (const auto &c : l.canvas.Calls)
            if (c.Op == "PolyBezier")
                for (size_t i = 1; i < c.Args.size(); i += 2) {
                    lo = std::min(lo, c.Args[i]);
                    hi = std::max(hi, c.Args[i]);
                }
        return std::pair<int, int>{lo, hi};
    };
    auto o = minMaxY(over);
    EXPECT_EQ(o.first, -3 * WY);     // the point above the box
    EXPECT_EQ(o.second, 3 * WY - 1); // the arms reach into it
    auto u = minMaxY(under);
    EXPECT_GT(u.second, under->GetHeight() - 1);
}

TEST(ExprCap, VectorArrowTipByStrokeParity)
{
    for (double us : {0.05, 0.075}) {
        Laid l("Vect(a)", us);
        auto p = l.Draw({"Polygon"});
        ASSERT_EQ(p.size(), 1u);
        size_t points = Args(p[0]).size() / 2;
        EXPECT_EQ(points, l->GetWY() % 2 ? 7u : 8u);
    }
}

TEST(ExprGeneratorContext, NewNodesTakeTheContext)
{
    GeneratorContext().CurFontName = "Arial";
    GeneratorContext().ExprDefaultColor = clRed;
    TExprVar v("x");
    EXPECT_EQ(v.Font.Name, "Arial");
    EXPECT_EQ(v.GetColor(), clRed);
    GeneratorContext().CurFontName.clear();
    GeneratorContext().ExprDefaultColor = clNone;
    TExprVar w("x");
    EXPECT_EQ(w.Font.Name, "Times New Roman");
    EXPECT_EQ(w.Font.Charset, RUSSIAN_CHARSET);
    EXPECT_EQ(w.Color, clNone);
}

TEST(ExprSymbols, NablaIsDrawnTurnedAround)
{
    Laid l("nabla");
    auto t = l.Draw({"TextOutW"}, 5, 7);
    ASSERT_EQ(t.size(), 1u);
    const TCanvasCall *c = l.First("TextOutW");
    EXPECT_EQ(c->Font.Orientation, 1800);
    EXPECT_EQ(c->Text, U"\u0394");
    EXPECT_EQ(Args(t[0]), (std::vector<int>{5 + 20, 7 + 40})); // rotated about its far corner
}

} // namespace

// The colour tag routine and the nodes share one context: a "[cl]" colour reaches new formulas.
TEST(ExprGeneratorContext, ColourSetByMarkupReachesNewNodes)
{
    TGeneratorContextGuard guard;
    SetCurrentColor("blue");
    TExprVar v("x");
    EXPECT_EQ(v.GetColor(), clBlue);
    SetCurrentColor("none");
    TExprVar w("x");
    EXPECT_EQ(w.Color, clNone);
}
