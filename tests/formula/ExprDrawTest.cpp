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
#include <tuple>

namespace {

// A formula measured on a recording canvas with a 40-pixel em.
struct Laid {
    TRecordingCanvas canvas;
    PExpr expr;
    explicit Laid(const std::string &text, double underscore = 0.05, int em = 40)
        : Laid(BuildExpr(Ansi(text)), underscore, em)
    {
    }
    explicit Laid(PExpr node, double underscore = 0.05, int em = 40)
    {
        canvas.Metrics.UnderscoreHeight = underscore;
        expr = std::move(node);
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

TEST(ExprBrackets, AngleBracketPenWidthFollowsTheBackgroundAndTheFont)
{
    // On white the outline is 3 pixels at a stroke width of 5 and scales with it (1 at least);
    // on any other background it is 1 pixel.
    struct Case {
        TColor back;
        double underscore; // WY = Round(underscore * 40)
        int pen;
    };
    for (const Case &k : {Case{clWhite, 0.125, 3}, Case{clWhite, 0.05, 1}, Case{clWhite, 0.25, 6},
                          Case{clInfoBk, 0.125, 1}}) {
        TGeneratorContextGuard guard;
        GeneratorContext().ExprBackColor = k.back;
        Laid l("Brackets(/\\,a)", k.underscore);
        l.Draw({});
        const TCanvasCall *c = l.First("StrokeAndFillPath");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->Pen.Width, k.pen) << "WX " << l->GetWX();
    }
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

TEST(ExprBrackets, HorizontalBracesStayInTheBox)
{
    Laid plain("a+b");
    Laid over("Brackets(-0,a+b)");
    Laid under("Brackets(0-,a+b)");
    EXPECT_EQ(over->GetWidth(), plain->GetWidth());
    EXPECT_EQ(under->GetWidth(), plain->GetWidth());
    int WY = over->GetWY();
    ASSERT_GT(WY, 1);
    // The box grows by what the brace adds to the body (content + WY above and below).
    int body = plain->GetHeight() + 2 * WY;
    EXPECT_EQ(over->GetHeight(), body + 3 * WY);
    EXPECT_EQ(over->GetMidLineUp(), plain->GetMidLineUp() + WY + 3 * WY);
    EXPECT_EQ(under->GetHeight(), body + 7 * WY - 4);
    EXPECT_EQ(under->GetMidLineUp(), plain->GetMidLineUp() + WY);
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
    EXPECT_EQ(o.first, 0);           // the point on the top row
    EXPECT_EQ(o.second, 6 * WY - 1); // the arms reach into the body
    auto u = minMaxY(under);
    EXPECT_EQ(u.second, under->GetHeight() - 1);
    // The content stays where the body puts it: its text starts WY (+ the brace) down.
    auto text = [](Laid &l) { return Args(l.Draw({"TextOut"}).at(0))[1]; };
    EXPECT_EQ(text(over), text(under) + 3 * WY);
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

// ---- exact layouts on the fake metrics (em 40: a character 20 wide, WX = WY = 2) ----

std::vector<const TCanvasCall *> CallsOf(const TRecordingCanvas &c, const std::string &op)
{
    std::vector<const TCanvasCall *> out;
    for (const auto &call : c.Calls)
        if (call.Op == op)
            out.push_back(&call);
    return out;
}

std::vector<int> Pt(const TCanvasCall *c, size_t i)
{
    return {c->Args[2 * i], c->Args[2 * i + 1]};
}

TEST(ExprSigns, SpecialCodesWidthsAndPieces)
{
    // Each sign alone at (0, 0): 2 WX of space on each side, glyphs from x0 = 4. tmAscent 32,
    // tmDescent 8; "+" has a 20 x 28 black box whose top is 28 above the baseline.
    struct Case {
        char32_t code;
        double underscore;
        int width;
        std::vector<std::string> ops;
        std::vector<std::vector<int>> args; // of each call in ops order
    } cases[] = {
        {1, 0.05, 34 + 8, {"TextOut"}, {{4, 0}, {18, 0}}},
        {2, 0.05, 34 + 8, {"TextOut"}, {{4, 0}, {18, 0}}},
        {3, 0.05, 20 + 8, {"TextOut"}, {{4, 0}, {4, 10}}},   // "~" 7 units lower
        {4, 0.05, 20 + 8, {"TextOut"}, {{4, 0}, {4, 10}}},
        {5, 0.05, 20 + 8, {"TextOut", "Rectangle"}, {{4, -2}, {4, 32, 24, 34}}}, // bar WY below the raised "+"
        {6, 0.05, 20 + 8, {"TextOut", "Rectangle"}, {{4, 2}, {4, 2, 24, 4}}},    // bar WY above the lowered "+"
        // "~" 4.5 units up, the bar 15.5 units down, the pair moved 8 rows to centre its fake
        // ink (rows -3..23) on the "+" (rows 4..31).
        {7, 0.05, 20 + 8, {"TextOut", "Rectangle"}, {{4, 1}, {5, 30, 23, 32}}},
        {10, 0.05, 8 + 8, {"Rectangle"}, {{4, 8, 6, 33}, {10, 8, 12, 33}}},
        {11, 0.05, 20 + 8, {"Rectangle"}, {{4, 31, 24, 33}, {13, 14, 15, 33}}},
        {11, 0.075, 21 + 12, {"Rectangle"}, {{6, 30, 27, 33}, {15, 14, 18, 33}}}, // "_" width made odd like WX
        {12, 0.05, 20 + 8, {"Rectangle", "Polygon"}, {{4, 31, 24, 33}, {4, 31, 14, 14, 14, 15, 4, 32}}},
        {U'=', 0.05, 20 + 8, {"TextOutW"}, {{4, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.underscore));
        Laid l(std::make_unique<TExprSign>(c.code), c.underscore);
        EXPECT_EQ(l->GetWidth(), c.width);
        auto lines = l.Draw(c.ops);
        ASSERT_EQ(lines.size(), c.args.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(Args(lines[i]), c.args[i]) << lines[i];
    }
}

TEST(ExprCase, ValuesAndConditionsOnTheirRows)
{
    Laid one("Case(1,x)");
    int WX = one->GetWX();
    EXPECT_EQ(one->GetWidth(), 18 * WX + 20 + 20);
    EXPECT_EQ(one->GetHeight(), 39); // 20 + 19, already odd
    auto t = one.Draw({"TextOut"});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(Args(t[0]), (std::vector<int>{7 * WX, 0}));    // value left on the row's midline
    EXPECT_EQ(Args(t[1]), (std::vector<int>{76 - 19, 0}));   // condition right-aligned
    auto b = CallsOf(one.canvas, "PolyBezier");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->Args.size(), 92u);                       // the curly outline, 46 points
    EXPECT_EQ(Pt(b[0], 0), (std::vector<int>{2, 9 + 10 - 1})); // d = (39 - 22) div 2 + 1 = 9

    Laid two("Case(1,x,2,y)");
    EXPECT_EQ(two->GetHeight(), 39 + 4 + 39 + 1); // 2 WY between pairs, made odd
    auto t2 = two.Draw({"TextOut"});
    ASSERT_EQ(t2.size(), 4u);
    EXPECT_EQ(Args(t2[2]), (std::vector<int>{14, 43}));
    EXPECT_EQ(Args(t2[3]), (std::vector<int>{57, 43}));
}

TEST(ExprRoot, DegreeAndRadicandPositions)
{
    Laid r("Root(abc,x)"); // degree 42 x 28 in the 0.7 font: moves the sign by (32, 20)
    EXPECT_EQ(r->GetWidth(), 57 + 32);
    EXPECT_EQ(r->GetHeight(), 40 + 6 + 20);
    EXPECT_EQ(r->GetMidLineUp(), 20 - 2 + 28);
    auto t = r.Draw({"TextOut", "Polygon"});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(Args(t[0]).size(), 24u);
    EXPECT_EQ((std::vector<int>{Args(t[0])[0], Args(t[0])[1]}), (std::vector<int>{2 + 32, 12 + 20}));
    EXPECT_EQ(Args(t[1]), (std::vector<int>{2, 3}));  // degree: right/bottom at the second point, WY up
    EXPECT_NE(t[1].find("h=-28"), std::string::npos);
    EXPECT_EQ(Args(t[2]), (std::vector<int>{62, 25})); // radicand: ninth point, WY down
}

TEST(ExprStructure, LimitValueAtStacksAndFunctions)
{
    Laid lim("Lim(n,a)"); // "lim" 60 x 40 over n in the 0.7 font, then the argument
    EXPECT_EQ(lim->GetWidth(), 60 + 6 + 20);
    EXPECT_EQ(lim->GetHeight(), 68);
    EXPECT_EQ(lim->GetMidLineUp(), 20);
    auto t = lim.Draw({"TextOut"});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(Args(t[0]), (std::vector<int>{0, 0}));
    EXPECT_EQ(Args(t[1]), (std::vector<int>{23, 40}));
    EXPECT_EQ(Args(t[2]), (std::vector<int>{66, 0}));

    Laid at("At(a,b)");
    EXPECT_EQ(at->GetWidth(), 20 + 6 + 14);
    EXPECT_EQ(at->GetHeight(), 40);
    auto a = at.Draw({"TextOut", "Rectangle"});
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(Args(a[1]), (std::vector<int>{20, 0, 22, 40}));
    EXPECT_EQ(Args(a[2]), (std::vector<int>{26, 13})); // condition left/bottom at the bar's foot

    // Right alignment puts the child's last column on X + W.
    for (auto [text, x, x2] : {std::tuple<const char *, int, int>{"StandL(a,bb)", 0, 0}, {"StandC(a,bb)", 10, 0},
                               {"StandR(a,bb)", 21, 1}}) {
        SCOPED_TRACE(text);
        Laid s(text);
        EXPECT_EQ(s->GetWidth(), 40);
        EXPECT_EQ(s->GetHeight(), 80);
        auto st = s.Draw({"TextOut"});
        ASSERT_EQ(st.size(), 2u);
        EXPECT_EQ(Args(st[0]), (std::vector<int>{x, 0}));
        EXPECT_EQ(Args(st[1]), (std::vector<int>{x2, 40}));
    }

    // The argument keeps WY above and below its content even without brackets.
    Laid f("sin(x)");
    EXPECT_EQ(f->GetWidth(), 60 + 6 + 20);
    EXPECT_EQ(f->GetHeight(), 44);
    auto ft = f.Draw({"TextOut"});
    EXPECT_EQ(Args(ft[0]), (std::vector<int>{0, 2}));
    EXPECT_EQ(Args(ft[1]), (std::vector<int>{66, 2}));

    Laid empty("Matrix(1,1,Space(3))"); // a cell without height counts as a chain would
    EXPECT_EQ(empty->GetHeight(), 0);
}

TEST(ExprCap, OverlineAndCircumflexPositions)
{
    // "a": CapDY 9.5 units = 14, shifts 1 and 1: the overline needs no rise.
    Laid line("Line(a)");
    EXPECT_EQ(line->GetWidth(), 21);
    EXPECT_EQ(line->GetHeight(), 40);
    auto r = line.Draw({"Rectangle"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Args(r[0]), (std::vector<int>{1, 8, 21, 10}));

    // "A": CapDY 4 units = 6, the circumflex is 11 WY high: 16 rows of rise; shifts 7 and 8.
    // A caret glyph whose ink ends well above the letter keeps that place.
    Laid cap(std::make_unique<TExprCap>(std::make_unique<TExprVar>("A"), 2, 0));
    cap.canvas.Metrics.Glyphs[U'^'] = {16, 8, 2, 28, 20}; // rows 4..11 of the cell
    cap->SetCanvas(nullptr);
    cap->SetCanvas(&cap.canvas);
    EXPECT_EQ(cap->GetHeight(), 56);
    EXPECT_EQ(cap->GetMidLineUp(), 36);
    EXPECT_EQ(cap->GetWidth(), 27);
    EXPECT_EQ(cap->GetPowerXPos(), 27); // wider than the letter: scripts start after the box
    auto t = cap.Draw({"TextOut"});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(Args(t[0]), (std::vector<int>{0, 16}));
    EXPECT_EQ(Args(t[1]), (std::vector<int>{7, -2}));

    // The fake caret reaching down to the baseline is lifted until its ink ends clear of the
    // letter's (InkGapY = 2 rows and one more), and the box grows to hold it.
    Laid low("Cap(A)");
    auto l = low.Draw({"TextOut"});
    ASSERT_EQ(l.size(), 2u);
    int letterInkTop = Args(l[0])[1] + 32 - 28, caretInkBottom = Args(l[1])[1] + 32;
    EXPECT_EQ(letterInkTop - caretInkBottom, 3);
    EXPECT_EQ(Args(l[1])[1] + 4, 1); // the caret's ink starts a row below the box's top
    EXPECT_EQ(low->GetHeight(), Args(l[0])[1] + 40);
}

TEST(ExprBigOperator, OutlinePointsAndSignPositions)
{
    Laid sum("Summa(a)"); // SH 45, SW 33, midline row 26, sign centred at x 20
    auto calls = sum.Draw({});
    auto b = CallsOf(sum.canvas, "PolyBezier");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0]->Args.size(), 98u);
    EXPECT_EQ(Pt(b[0], 0), (std::vector<int>{37, 38}));
    EXPECT_EQ(Pt(b[0], 48), (std::vector<int>{35, 48})); // y = 26 + Round(22.5), halves to even
    EXPECT_EQ(Args(sum.canvas.Lines({"TextOut"})[0]), (std::vector<int>{43, 6}));

    Laid prod("Prod(a)");
    prod.Draw({});
    auto p = CallsOf(prod.canvas, "PolyBezier");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0]->Args.size(), 152u);

    Laid circ("Circ(a)");
    circ.Draw({});
    auto c = CallsOf(circ.canvas, "PolyBezier");
    ASSERT_EQ(c.size(), 3u); // the sign, then both rings in one path
    EXPECT_EQ(c[0]->Args.size(), 104u);
    EXPECT_EQ(c[1]->Args.size(), 26u);
    // Tables shifted left by 1343: SW 12, the sign centred at x 10 on row 26.
    EXPECT_EQ(Pt(c[0], 0), (std::vector<int>{8, 24}));
    EXPECT_EQ(Pt(c[1], 0), (std::vector<int>{10, 20}));
    EXPECT_EQ(Pt(c[1], 3), (std::vector<int>{4, 26}));
    EXPECT_EQ(Pt(c[2], 0), (std::vector<int>{10, 21}));

    Laid two("IntM(2,f)"); // w1 12, signs 14 apart, left 4, top 4
    two.Draw({});
    auto i2 = CallsOf(two.canvas, "PolyBezier");
    ASSERT_EQ(i2.size(), 2u);
    EXPECT_EQ(Pt(i2[0], 0), (std::vector<int>{8, 25}));
    EXPECT_EQ(Pt(i2[1], 0), (std::vector<int>{22, 25}));

    Laid zero("IntM(0,f)"); // SW = 3 w1 + 4 WX + the ellipsis (20)
    zero.Draw({});
    auto i0 = CallsOf(zero.canvas, "PolyBezier");
    ASSERT_EQ(i0.size(), 3u);
    EXPECT_EQ(Pt(i0[0], 0)[0], 8);
    EXPECT_EQ(Pt(i0[1], 0)[0], 22);
    EXPECT_EQ(Pt(i0[2], 0)[0], 4 + 64 - 12 + 4);
    EXPECT_EQ(Args(zero.canvas.Lines({"TextOutW"})[0]), (std::vector<int>{34, 9}));
}

TEST(ExprBrackets, SquareAngleRoundAndBarOutlines)
{
    struct Case {
        const char *text;
        int width;
        std::vector<std::pair<size_t, std::vector<int>>> left, right; // point index -> point
    } cases[] = {
        {"[a]", 40, {{0, {2, 2}}, {2, {9, 2}}, {5, {9, 3}}, {7, {8, 3}}, {8, {5, 2}}, {9, {5, 5}}, {11, {5, 38}}, {21, {2, 41}}},
         {{0, {37, 2}}, {9, {34, 5}}, {21, {37, 41}}}},
        {"Brackets(/\\,a)", 48, {{0, {2, 21}}, {2, {13, -1}}, {4, {13, 2}}, {8, {4, 21}}, {10, {4, 22}}, {18, {2, 22}}},
         {{0, {45, 21}}, {2, {34, -2}}, {4, {34, 2}}, {5, {36, 2}}, {8, {47, 21}}, {18, {45, 22}}}},
        {"(a+b)", 92, {{0, {8, 2}}, {1, {1, 15}}, {2, {1, 28}}, {3, {8, 41}}, {4, {0, 29}}, {5, {0, 14}}, {6, {8, 2}}},
         {{0, {83, 2}}, {4, {91, 29}}}},
        {"|a|", 32, {{0, {2, 2}}, {2, {3, 2}}, {5, {3, 41}}, {9, {2, 41}}}, {{0, {29, 2}}, {2, {28, 2}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Laid l(c.text);
        EXPECT_EQ(l->GetHeight(), 44);
        EXPECT_EQ(l->GetWidth(), c.width);
        l.Draw({});
        auto b = CallsOf(l.canvas, "PolyBezier");
        ASSERT_EQ(b.size(), 2u);
        for (auto &[i, p] : c.left)
            EXPECT_EQ(Pt(b[0], i), p) << "left " << i;
        for (auto &[i, p] : c.right)
            EXPECT_EQ(Pt(b[1], i), p) << "right " << i;
    }
}

TEST(ExprBrackets, RemovedAndEmptyKindsKeepTheContentBox)
{
    // "(a+b)/c": the group loses its brackets in the fraction but keeps WY above its content.
    Laid ratio("(a+b)/c");
    auto *num = dynamic_cast<TExprBracketed *>(dynamic_cast<TExprParent *>(ratio.expr.get())->GetSon());
    ASSERT_TRUE(num);
    EXPECT_EQ(num->GetWidth(), 68);
    EXPECT_EQ(num->GetHeight(), 44);
    EXPECT_EQ(num->GetMidLineUp(), 22);
    ratio.Draw({});
    EXPECT_TRUE(CallsOf(ratio.canvas, "PolyBezier").empty());
    // The numerator's box ends on row m - WY - WY div 2 = 44, so it starts on row 1.
    EXPECT_EQ(Args(ratio.canvas.Lines({"TextOut"})[0])[1], 1 + 2);

    // Accent values: a bracket hides them, kinds 0 and 0 pass the content's on.
    Laid bare("Brackets(00,a)"), square("[a]");
    EXPECT_EQ(bare->GetCapDY(), 14);
    EXPECT_EQ(bare->GetCapDXLeft(), 1);
    EXPECT_EQ(bare->GetCapDXRight(), 1);
    EXPECT_EQ(square->GetCapDY(), 0);
    EXPECT_EQ(square->GetCapDXLeft(), 0);
    EXPECT_EQ(square->GetCapDXRight(), 0);

    // A base of two nodes gains a round bracket on each side: Round(44 * 0.191192) + 2 WX.
    Laid base("Sqr(a*b)");
    auto *ix = dynamic_cast<TExprParent *>(base.expr.get());
    EXPECT_EQ(ix->GetSon()->GetWidth(), 40 + 2 * (8 + 4));
    EXPECT_EQ(base->GetWidth(), 64 + 14);
}

TEST(ExprLeaves, RunStylesAndOverhangs)
{
    // Styled runs replace the node font's style; a variable adds italic to it.
    struct Case {
        PExpr node;
        TFontStyles painted;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<TExprCustomText>("a", TFontStyles(fsBold)), fsBold});
    cases.push_back({std::make_unique<TExprUnderText>("a", TFontStyles(fsUnderline)), fsUnderline});
    cases.push_back({std::make_unique<TExprItalUnderText>("a", TFontStyles(fsItalic | fsUnderline)), fsItalic | fsUnderline});
    cases.push_back({std::make_unique<TExprItalBoldText>("a", TFontStyles(fsItalic | fsBold)), fsItalic | fsBold});
    cases.push_back({std::make_unique<TExprBoldUnderText>("a", TFontStyles(fsBold | fsUnderline)), fsBold | fsUnderline});
    cases.push_back({std::make_unique<TExprVar>("a"), fsItalic | fsStrikeOut});
    cases.push_back({std::make_unique<TExprSimple>("a"), fsStrikeOut});
    for (Case &c : cases) {
        c.node->Font.Style = fsStrikeOut;
        Laid l(std::move(c.node));
        l.Draw({});
        const TCanvasCall *t = l.First("TextOut");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->Font.Style, c.painted) << t->Line();
    }

    // A glyph reaching 3 pixels past its cell on both sides widens the box and is painted
    // inside it.
    TGlyphMetrics wide{26, 28, -3, 28, 20};
    Laid f("f*f*f");
    f.canvas.Metrics.Glyphs[U'f'] = wide;
    f->SetCanvas(nullptr);
    f->SetCanvas(&f.canvas);
    EXPECT_EQ(f->GetWidth(), 3 * 26);
    auto t = f.Draw({"TextOut"});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(Args(t[1])[0], 26 + 3);
    Laid alpha("alpha");
    alpha.canvas.Metrics.Glyphs[U'\u03B1'] = wide;
    alpha->SetCanvas(nullptr);
    alpha->SetCanvas(&alpha.canvas);
    EXPECT_EQ(alpha->GetWidth(), 26);
    EXPECT_EQ(Args(alpha.Draw({"TextOutW"})[0])[0], 3);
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
