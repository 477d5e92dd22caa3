// Big operators: sum, product, contour integral and integrals, signs drawn from outline tables.
#include "formula/ExprDraw.h"

#include "formula/ExprDrawPriv.h"
#include "platform/Numbers.h"

#include <algorithm>

using namespace exprdraw;

namespace {

struct P {
    int x, y;
};

// Outline tables in ten-thousandths of the sign height, y upwards.
const P kSigma[] = {{3695, -2777}, {3695, -2777}, {3480, -2734}, {3480, -2734}, {3297, -3475}, {3050, -3776},
    {2642, -3904}, {2342, -4001}, {2062, -4044}, {1815, -4044}, {1815, -4044}, {-2578, -4044}, {-2578, -4044},
    {-2578, -4044}, {795, 499}, {795, 499}, {795, 499}, {-2213, 4570}, {-2213, 4570}, {-2213, 4570}, {1761, 4570},
    {1761, 4570}, {2546, 4570}, {2975, 4184}, {3093, 3195}, {3093, 3195}, {3308, 3195}, {3308, 3195}, {3308, 3195},
    {3158, 5000}, {3158, 5000}, {3158, 5000}, {-3695, 5000}, {-3695, 5000}, {-3695, 5000}, {-3695, 4807},
    {-3695, 4807}, {-3695, 4807}, {-107, 38}, {-107, 38}, {-107, 38}, {-3695, -4796}, {-3695, -4796}, {-3695, -4796},
    {-3695, -5000}, {-3695, -5000}, {-3695, -5000}, {3351, -5000}, {3351, -5000}};

// As in the sigma table, the first point starts the curve and every further three make one Bezier
// segment, so the length must stay 3n + 1 (76 here). Repeated points turn a segment into a
// straight edge. First and last points differ, so the closing edge is not in the data.
const P kPi[] = {{2132, -3958}, {2132, -4560}, {1896, -4796}, {1262, -4796}, {1262, -4796}, {1080, -4796},
    {1080, -4796}, {1080, -4796}, {1080, -5000}, {1080, -5000}, {1080, -5000}, {4281, -5000}, {4281, -5000},
    {4281, -5000}, {4281, -4796}, {4281, -4796}, {4281, -4796}, {4087, -4796}, {4087, -4796}, {3464, -4796},
    {3228, -4560}, {3228, -3958}, {3228, -3958}, {3228, 3969}, {3228, 3969}, {3228, 4560}, {3464, 4807}, {4087, 4807},
    {4087, 4807}, {4281, 4807}, {4281, 4807}, {4281, 4807}, {4281, 5000}, {4281, 5000}, {4281, 5000}, {-4280, 5000},
    {-4280, 5000}, {-4280, 5000}, {-4280, 4807}, {-4280, 4807}, {-4280, 4807}, {-4097, 4807}, {-4097, 4807},
    {-3453, 4807}, {-3217, 4560}, {-3217, 3969}, {-3217, 3969}, {-3217, -3958}, {-3217, -3958}, {-3217, -4560},
    {-3464, -4796}, {-4097, -4796}, {-4097, -4796}, {-4280, -4796}, {-4280, -4796}, {-4280, -4796}, {-4280, -5000},
    {-4280, -5000}, {-4280, -5000}, {-1068, -5000}, {-1068, -5000}, {-1068, -5000}, {-1068, -4796}, {-1068, -4796},
    {-1068, -4796}, {-1262, -4796}, {-1262, -4796}, {-1895, -4796}, {-2143, -4560}, {-2143, -3958}, {-2143, -3958},
    {-2143, 4581}, {-2143, 4581}, {-2143, 4581}, {2132, 4581}, {2132, 4581}};

// Unlike the two tables above, x runs from 0 to 2687 instead of being centred on 0. Users must
// either shift it by -1343 or treat x as the left edge.
const P kIntegral[] = {{960, 355}, {960, -259}, {979, -969}, {1017, -1756}, {1065, -2630}, {1190, -3311},
    {1190, -3964}, {1190, -4175}, {1113, -4251}, {998, -4251}, {835, -4251}, {653, -3944}, {441, -3944},
    {192, -3944}, {0, -4136}, {0, -4424}, {0, -4760}, {240, -5000}, {576, -5000}, {825, -5000}, {1036, -4894},
    {1209, -4674}, {1478, -4347}, {1622, -3704}, {1651, -2764}, {1699, -1104}, {1727, -154}, {1727, 67},
    {1727, 873}, {1660, 1929}, {1545, 3253}, {1516, 3580}, {1497, 3810}, {1497, 3944}, {1497, 4165}, {1583, 4251},
    {1689, 4251}, {1843, 4251}, {2092, 3983}, {2246, 3983}, {2495, 3983}, {2687, 4184}, {2687, 4482}, {2687, 4741},
    {2409, 5000}, {2092, 5000}, {1795, 5000}, {1459, 4789}, {1286, 4367}, {1152, 4040}, {1075, 3628}, {1056, 3138}};

const P kOuterRing[] = {{1343, 1343}, {604, 1343}, {0, 739}, {0, 0}, {0, -739}, {604, -1343}, {1343, -1343},
    {2082, -1343}, {2686, -739}, {2686, 0}, {2686, 739}, {2082, 1343}, {1343, 1343}};

// Runs in the same direction as the outer ring and shares its centre at x = 1343.
const P kInnerRing[] = {{1343, 1037}, {757, 1037}, {306, 568}, {306, 0}, {306, -568}, {757, -1037}, {1343, -1037},
    {1928, -1037}, {2380, -568}, {2380, 0}, {2380, 568}, {1928, 1037}, {1343, 1037}};

// Scales a table about the centre (x0, y0), with y flipped because canvas y grows downwards. The
// shift dx is in table units and is applied before scaling. With sh = 200 and r = 1, the point
// {-3695, 5000} lands at x0 - 74, y0 - 100.
template <size_t N>
std::vector<TPoint> MapAround(const P (&t)[N], int x0, int y0, int sh, double r, int dx = 0)
{
    std::vector<TPoint> out;
    out.reserve(N);
    for (const P &p : t)
        out.push_back({x0 + int(Round((p.x + dx) / 10000.0 * sh * r)), y0 - int(Round(p.y / 10000.0 * sh))});
    return out;
}

// Horizontal to vertical resolution, which keeps signs in proportion on devices with unequal DPI:
// 600 by 300 gives 2. A DPI of zero or less counts as 96, so the division is always defined.
double Ratio(TCanvas &c)
{
    int dx = c.DpiX() > 0 ? c.DpiX() : 96, dy = c.DpiY() > 0 ? c.DpiY() : 96;
    return double(dx) / dy;
}

} // namespace

TExprGroupOp::TExprGroupOp(PExpr operand, PExpr lower, PExpr upper) : TExprTwinParent(std::move(operand))
{
    SetTwin(1, std::move(lower));
    SetTwin(2, std::move(upper));
}

// Directly nested operators take the height of the inner one, recursively, so a row of signs comes
// out equally tall. Otherwise the operand's reach from its midline sets the size.
int TExprGroupOp::CalcSymbolHeight()
{
    TExprClass *op = Son.get();
    if (auto *chain = dynamic_cast<TExprChain *>(op)) {
        // A bracketed chain is measured as a whole instead. In an unbracketed one the first
        // operator found decides.
        if (!(chain->EdgeFlags() & (efRoundBrackets | efBrackets)))
            for (TExprClass *n = chain->GetSon(); n; n = n->Next.get())
                if (auto *g = dynamic_cast<TExprGroupOp *>(n))
                    return g->GetSymbolHeight();
    }
    if (auto *g = dynamic_cast<TExprGroupOp *>(op))
        return g->GetSymbolHeight();
    // Half the text height is the minimum, which also gives an absent operand a usable sign.
    int m = TextHeightA() / 2;
    if (op)
        m = std::max({op->GetMidLineUp(), -op->GetMidLineDn(), m});
    // The operand spans at most 2m around the midline, so 2.25m overtops it: a reach of 16 gives a
    // sign of 36.
    return int(Round(2.25 * m));
}

int TExprGroupOp::GetSymbolHeight()
{
    // Height has its own stale flag because the width calculations call this method while the
    // width is still being computed.
    if (Stale(emExtra2)) {
        SymbolHeight = CalcSymbolHeight();
        Fresh(emExtra2);
    }
    return SymbolHeight;
}

int TExprGroupOp::GetSymbolWidth()
{
    if (Stale(emExtra1)) {
        SymbolWidth = CalcSymbolWidth();
        Fresh(emExtra1);
    }
    return SymbolWidth;
}

// A descender of the upper limit would touch the sign's top.
int TExprGroupOp::UpperLift()
{
    TExprClass *u = Twins[1].get();
    if (!u)
        return 0;
    TRect ink;
    // Blank space below the limit's ink already counts towards the gap. If no ink bounds are
    // available it is taken as 0, giving the full lift.
    int space = u->InkBounds(ink) ? u->GetHeight() - ink.Bottom : 0;
    return std::max(0, InkGapY() + 2 - space);
}

// Space reserved below and above the sign; a missing limit still gets 2 * WY. When the operand is
// itself an operator, its limits are included, since both signs share one height and midline.
void TExprGroupOp::LoHi(int &Lo, int &Hi)
{
    Lo = Twins[0] ? Twins[0]->GetHeight() : 2 * WY;
    Hi = Twins[1] ? Twins[1]->GetHeight() + UpperLift() : 2 * WY;
    if (auto *g = dynamic_cast<TExprGroupOp *>(Son.get())) {
        int a = g->Twins[0] ? g->Twins[0]->GetHeight() : 0;
        int b = g->Twins[1] ? g->Twins[1]->GetHeight() + g->UpperLift() : 0;
        Lo = std::max(Lo, a);
        Hi = std::max(Hi, b);
    }
}

int TExprGroupOp::LimitsColumn()
{
    int m = GetSymbolWidth();
    for (auto &t : Twins)
        if (t)
            m = std::max(m, t->GetWidth());
    return m;
}

int TExprGroupOp::CalcWidth()
{
    // Paint splits these 5 * WX into 2 before the limits column and 3 between it and the operand,
    // so the two must change together.
    return LimitsColumn() + (Son ? Son->GetWidth() : 0) + 5 * WX;
}

int TExprGroupOp::CalcHeight()
{
    int lo, hi;
    LoHi(lo, hi);
    return lo + GetSymbolHeight() + hi;
}

int TExprGroupOp::CalcMidLine(bool FromBottom)
{
    int lo, hi;
    LoHi(lo, hi);
    int sh = GetSymbolHeight();
    // The lower reach is negative, and the midline's own pixel row belongs to neither half. With
    // lo = 10, hi = 12 and sh = 36 this gives 30 and -27, and 30 + 27 + 1 is the full height of
    // 58.
    return FromBottom ? -(lo + (sh - 1) / 2) : hi + sh / 2;
}

void TExprGroupOp::Paint(int X, int Y)
{
    int m = Y + GetMidLineUp();
    int M = LimitsColumn();
    int sh = GetSymbolHeight();
    int cx = X + M / 2 + 2 * WX;
    // The same lift that LoHi added to the height is applied here, so the raised limit stays
    // inside the box.
    if (Twins[1])
        Twins[1]->Draw(cx, m - sh / 2 - UpperLift(), 1, 2);
    if (Twins[0])
        Twins[0]->Draw(cx, m + sh / 2, 1, 0);
    AssignFont();
    PaintSymbol(cx, m);
    if (Son)
        Son->Draw(X + M + 5 * WX, m, 0, 1);
}

void TExprGroupOp::DumpGroup(std::string &out, const std::string &name) const
{
    DumpSlots(out, name, {Son.get(), Twins[0].get(), Twins[1].get()});
}

int TExprSumma::CalcSymbolWidth()
{
    // 0.739 is the outline's width in the table, from -3695 to 3695; it must follow any change to
    // the table.
    return int(Round(GetSymbolHeight() * 0.739 * Ratio(*Canvas)));
}

void TExprSumma::PaintSymbol(int X, int Y)
{
    SetPenAndBrush();
    FillBezierPath(*Canvas, MapAround(kSigma, X, Y, GetSymbolHeight(), Ratio(*Canvas)), false);
}

int TExprProd::CalcSymbolWidth()
{
    // Table width again: -4280 to 4281.
    return int(Round(GetSymbolHeight() * 0.8561 * Ratio(*Canvas)));
}

void TExprProd::PaintSymbol(int X, int Y)
{
    SetPenAndBrush();
    FillBezierPath(*Canvas, MapAround(kPi, X, Y, GetSymbolHeight(), Ratio(*Canvas)), false);
}

int TExprCirc::CalcSymbolWidth()
{
    return int(Round(GetSymbolHeight() * 0.2687 * Ratio(*Canvas)));
}

void TExprCirc::PaintSymbol(int X, int Y)
{
    int sh = GetSymbolHeight();
    double r = Ratio(*Canvas);
    SetPenAndBrush();
    FillBezierPath(*Canvas, MapAround(kIntegral, X, Y, sh, r, -1343), false);
    // Both rings run the same way round, so alternate filling is what leaves the middle open. They
    // must also lie in one path for that.
    Canvas->SetPolyFillMode(TFillMode::Alternate);
    Canvas->BeginPath();
    Canvas->PolyBezier(MapAround(kOuterRing, X, Y, sh, r, -1343));
    Canvas->PolyBezier(MapAround(kInnerRing, X, Y, sh, r, -1343));
    Canvas->EndPath();
    Canvas->StrokeAndFillPath();
}

int TExprIntegral::SignWidth()
{
    return int(Round(GetSymbolHeight() * 0.2687 * Ratio(*Canvas)));
}

int TExprIntegral::CalcSymbolWidth()
{
    int w1 = SignWidth();
    // Three signs 20 wide with WX = 2 take 64. A multiplicity below 1 means two signs, an ellipsis
    // and a last sign.
    if (Multiplicity >= 1)
        return Multiplicity * w1 + (Multiplicity - 1) * WX;
    // The ellipsis is measured in the current font, so the font must be selected first.
    AssignFont();
    return 3 * w1 + 4 * WX + Canvas->TextExtentW(U"\u2026").cx;
}

void TExprIntegral::PaintSymbol(int X, int Y)
{
    int sh = GetSymbolHeight(), sw = GetSymbolWidth(), w1 = SignWidth();
    double r = Ratio(*Canvas);
    int left = X - sw / 2, top = Y - sh / 2;
    auto sign = [&](int x) {
        std::vector<TPoint> pts;
        pts.reserve(std::size(kIntegral));
        // Here x is the sign's left edge. Subtracting 5000 makes the table's top fall on top and
        // its bottom on top + sh.
        for (const P &p : kIntegral)
            pts.push_back({x + int(Round(p.x / 10000.0 * sh * r)), top - int(Round((p.y - 5000) / 10000.0 * sh))});
        SetPenAndBrush();
        FillBezierPath(*Canvas, pts, false);
    };
    if (Multiplicity >= 1) {
        for (int i = 0; i < Multiplicity; ++i)
            sign(left + i * (w1 + WX));
        return;
    }
    sign(left);
    sign(left + w1 + WX);
    AssignFont();
    Canvas->SetBkMode(TBkMode::Transparent);
    // Gaps are WX between the first two signs, 2 * WX before the ellipsis and WX after it, which
    // adds up to the 4 * WX in CalcSymbolWidth.
    Canvas->TextOutW(left + 2 * w1 + 3 * WX, top + sh - Canvas->TextHeight("A"), U"\u2026");
    sign(left + sw - w1);
}

void TExprIntegral::Dump(std::string &out) const
{
    DumpGroup(out, Cat({"Integral", std::to_string(Multiplicity)}));
}
