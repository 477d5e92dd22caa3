// Bracket nodes: a chain with a bracket outline (cubic Bezier path) on each side.
#include "formula/ExprDraw.h"

#include "formula/ExprDrawPriv.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>

using namespace exprdraw;

namespace {

using Pts = std::vector<TPoint>;

// Appends the images (x, H - 1 - y) of pts[from] down to pts[0] (relative coordinates).
void MirrorDown(Pts &pts, size_t from, int H)
{
    // Runs from index `from` down to 0 inclusive, so the new points retrace the half backwards and
    // the outline goes on without a break. With H = 23 a point on row 1 lands on row 21, and one
    // on row 11 stays where it is.
    for (size_t i = from + 1; i-- > 0;)
        pts.push_back({pts[i].x, H - 1 - pts[i].y});
}

// Left outline relative to the box's left and the node's top, upper half only.
Pts HalfLeft(int kind, int H, int WX, int WY, size_t &mirrorFrom)
{
    // A point listed again serves as a control point lying on an endpoint, which makes that Bezier
    // segment straight. After mirroring, the count must be 3n + 1: kind 2 gives 11 + 11 = 22
    // points, kind 3 gives 23 + 23 = 46, kind 4 gives 5 + 5 = 10.
    switch (kind) {
    case 2: {
        TPoint p0{WX, WY}, p2{5 * WX - 1, WY}, p5{5 * WX - 1, 2 * WY - 1}, p7{3 * WX + 2, 2 * WY - 1},
            p8{3 * WX - 1, 2 * WY - 2}, p9{3 * WX - 1, 3 * WY - 1};
        mirrorFrom = 10;
        return {p0, p0, p2, p2, p2, p5, p5, p7, p8, p9, p9};
    }
    case 3: {
        // d stretches the two straight parts to fit H. With H = 23 and WY = 1, d is 7 and p0 lies
        // on row 11, which is its own mirror image.
        int d = (H - 11 * WY) / 2 + 1;
        TPoint p0{WX, d + 5 * WY - 1}, p1{2 * WX - 1, d + 5 * WY - 1}, p2{3 * WX, d + 4 * WY - 2},
            p3{3 * WX, d + 3 * WY - 1}, p5{3 * WX, 3 * WY - 1}, p7{3 * WX, WY}, p8{4 * WX, WY},
            p9{7 * WX - 1, WY}, p11{7 * WX - 1, 2 * WY - 1}, p13{5 * WX - 1, 2 * WY - 1},
            p15{5 * WX - 1, 3 * WY - 1}, p17{5 * WX - 1, d + 3 * WY - 1}, p19{5 * WX - 1, d + 3 * WY - 2},
            p20{5 * WX - 2, d + 5 * WY - 1}, p21{3 * WX - 1, d + 5 * WY - 1};
        mirrorFrom = 22;
        return {p0, p1, p2, p3, p3, p5, p5, p7, p8, p9, p9, p11, p11, p13, p13, p15, p15, p17, p17, p19, p20, p21, p21};
    }
    case 4: {
        TPoint p0{WX, WY}, p2{2 * WX - 1, WY};
        mirrorFrom = 4;
        return {p0, p0, p2, p2, p2};
    }
    case 5: {
        int e = (H - 11 * WY) / 2;
        TPoint p0{WX, e + 5 * WY}, p2{7 * WX - 1, WY - 3}, p4{7 * WX - 1, WY}, p8{WX + 2, e + 5 * WY};
        // p8 already stands twice, so mirroring starts at the first of the two: 10 + 9 = 19
        // points, again 3n + 1.
        mirrorFrom = 8;
        return {p0, p0, p2, p2, p4, p4, p4, p4, p8, p8};
    }
    default: return {};
    }
}

Pts RoundOutline(int H, int WY)
{
    // H = 100 gives a = 19, b = 16, c = 29 and e = 27. With WY = 1 the inner curve runs from (19,
    // 1) to (19, 98) through control points at x = 3, and the outer one returns through x = 0,
    // already closed.
    int a = int(Round(H * 0.191192)), b = int(Round(H * 0.156491)), c = int(Round(H * 0.294316)),
        e = int(Round(H * 0.273051));
    return {{a, WY}, {a - b, WY + c}, {a - b, H - WY - c - 1}, {a, H - WY - 1}, {0, H - WY - e - 1}, {0, WY + e}, {a, WY}};
}

// Horizontal brace over (over = true) or under the content, absolute coordinates.
Pts Brace(bool over, int X, int Y, int H, int C, int WX, int WY)
{
    int f = (C - 11 * WX) / 2 + 1;
    Pts p;
    if (over) {
        // The point of the brace lies at T + WY = Y - 3 * WY, the very height that BraceAbove
        // reserves.
        int T = Y - 4 * WY;
        TPoint p0{f + 5 * WX - 1, T + WY}, p1{f + 5 * WX - 1, T + 2 * WY - 1}, p2{f + 4 * WX - 2, T + 3 * WY},
            p3{f + 3 * WX - 1, T + 3 * WY}, p5{3 * WX - 1, T + 3 * WY}, p7{WX, T + 3 * WY}, p8{WX, T + 4 * WY},
            p9{WX, T + 7 * WY - 1}, p11{2 * WX - 1, T + 7 * WY - 1}, p13{2 * WX - 1, T + 5 * WY - 1},
            p15{3 * WX - 1, T + 5 * WY - 1}, p17{f + 3 * WX - 1, T + 5 * WY - 1}, p19{f + 3 * WX - 2, T + 5 * WY - 1},
            p20{f + 5 * WX - 1, T + 5 * WY - 2}, p21{f + 5 * WX - 1, T + 3 * WY - 1};
        p = {p0, p1, p2, p3, p3, p5, p5, p7, p8, p9, p9, p11, p11, p13, p13, p15, p15, p17, p17, p19, p20, p21, p21};
    } else {
        // The lowest row is T + 6 * WY - 1 = Y + H + 7 * WY - 5, so the brace takes 7 * WY - 4
        // rows below the body, as BraceBelow counts them.
        int T = Y + H + WY - 4;
        TPoint p0{f + 5 * WX - 1, T + 6 * WY - 1}, p1{f + 5 * WX - 1, T + 5 * WY}, p2{f + 4 * WX - 2, T + 4 * WY - 1},
            p3{f + 3 * WX - 1, T + 4 * WY - 1}, p5{3 * WX - 1, T + 4 * WY - 1}, p7{WX, T + 4 * WY - 1},
            p8{WX, T + 3 * WY - 1}, p9{WX, T}, p11{2 * WX - 1, T}, p13{2 * WX - 1, T + 2 * WY},
            p15{3 * WX - 1, T + 2 * WY}, p17{f + 3 * WX - 1, T + 2 * WY}, p19{f + 4 * WX - 2, T + 2 * WY},
            p20{f + 5 * WX - 1, T + 2 * WY + 1}, p21{f + 5 * WX - 1, T + 4 * WY};
        p = {p0, p1, p2, p3, p3, p5, p5, p7, p8, p9, p9, p11, p11, p13, p13, p15, p15, p17, p17, p19, p20, p21, p21};
    }
    for (auto &q : p)
        q.x += X;
    // The right half is the left one reflected about the middle of X .. X + C - 1, in reverse
    // order. The index starts from the old size, so the appended points are not reflected again.
    for (size_t i = p.size(); i-- > 0;)
        p.push_back({2 * X + C - 1 - p[i].x, p[i].y});
    return p;
}

} // namespace

namespace exprdraw {

std::vector<TPoint> CurlyOutline(int x0, int Y, int H, int WX, int WY)
{
    size_t from = 0;
    Pts p = HalfLeft(3, H, WX, WY, from);
    // Mirroring reflects about H alone, so it has to come before the shift to (x0, Y).
    MirrorDown(p, from, H);
    for (auto &q : p)
        q = {x0 + q.x, Y + q.y};
    return p;
}

} // namespace exprdraw

TExprBracketed::TExprBracketed(PExpr son, int leftKind, int rightKind)
    : TExprChain(std::move(son)), LeftKind(leftKind), RightKind(rightKind)
{
}

void TExprBracketed::RemoveBrackets()
{
    // Kind 0 has no side width and Paint then draws the bare chain, but the WY margins from
    // BodyHeight remain.
    LeftKind = RightKind = 0;
    MarkStale(emWidth | emHeight | emCapDX | emCapDY);
}

int TExprBracketed::SideWidth(int kind)
{
    // Kind 6 falls to the default: a horizontal brace adds height through BraceAbove and
    // BraceBelow, not width. A round bracket widens with the body, 19 + 2 * WX at height 100.
    switch (kind) {
    case 1: return int(Round(BodyHeight() * 0.191192)) + 2 * WX;
    case 2: return 5 * WX;
    case 3:
    case 5: return 7 * WX;
    case 4: return 3 * WX;
    default: return 0;
    }
}

bool TExprBracketed::OddFix()
{
    if (!NeedsBrackets())
        return false;
    if (LeftKind != 3 && LeftKind != 5 && RightKind != 3 && RightKind != 5)
        return false;
    // The extra row gives the body the parity of WY, so that (H - 11 * WY) / 2 in the outlines of
    // kinds 3 and 5 is exact and their tips sit in the middle. Chain height 20 with WY = 1 is odd
    // in sum, so the body becomes 20 + 2 + 1 = 23, and 23 - 11 halves to 6.
    return ((TExprChain::CalcHeight() + WY) & 1) != 0;
}

int TExprBracketed::CalcWidth()
{
    int w = TExprChain::CalcWidth();
    if (NeedsBrackets())
        w += SideWidth(LeftKind) + SideWidth(RightKind);
    return w;
}

int TExprBracketed::BodyHeight()
{
    // The margin of WY above and below is there with or without brackets; CalcMidLine counts on
    // it.
    return TExprChain::CalcHeight() + 2 * WY + (OddFix() ? 1 : 0);
}

// A horizontal brace reaches out of the body (its point above an over brace, below an under
// one); the box holds it.
int TExprBracketed::BraceAbove()
{
    return LeftKind == 6 && NeedsBrackets() ? 3 * WY : 0;
}

int TExprBracketed::BraceBelow()
{
    return RightKind == 6 && NeedsBrackets() ? std::max(0, 7 * WY - 4) : 0;
}

int TExprBracketed::CalcHeight()
{
    return BodyHeight() + BraceAbove() + BraceBelow();
}

int TExprBracketed::CalcMidLine(bool FromBottom)
{
    if (!FromBottom)
        return TExprChain::CalcMidLine(false) + WY + BraceAbove();
    // The extra row of OddFix goes below the content, so it counts here and not in the upper
    // value. Both values must add up with CalcHeight: upper + 1 - lower = height.
    return TExprChain::CalcMidLine(true) - WY - (OddFix() ? 1 : 0) - BraceBelow();
}

bool TExprBracketed::InkBounds(TRect &r)
{
    // With false the enclosing chain takes this node's whole box as its ink.
    if (NeedsBrackets() && (LeftKind != 0 || RightKind != 0))
        return false;
    return TExprChain::InkBounds(r);
}

int TExprBracketed::CalcCapDY()
{
    if (NeedsBrackets() && (LeftKind != 0 || RightKind != 0))
        return 0;
    return TExprChain::CalcCapDY();
}

void TExprBracketed::CalcCapDX(int &Left, int &Right)
{
    if (NeedsBrackets() && (LeftKind != 0 || RightKind != 0)) {
        Left = Right = 0;
        return;
    }
    TExprChain::CalcCapDX(Left, Right);
}

int TExprBracketed::EdgeFlags()
{
    // Both sides must have a bracket here, while the cap methods above need just one. A round pair
    // differs from other pairs by the bit 8.
    if (NeedsBrackets() && LeftKind != 0 && RightKind != 0)
        return LeftKind == 1 && RightKind == 1 ? 27 : 19;
    return TExprChain::EdgeFlags();
}

void TExprBracketed::PaintBracket(int kind, bool right, int x0, int Y, int H, int C, int X)
{
    Pts p;
    if (kind == 6) {
        // A brace is already in absolute coordinates and so skips the shift at the end of the
        // other branch. The left kind draws over the content, the right kind under it.
        p = Brace(!right, X, Y, H, C, WX, WY);
    } else {
        int sw = SideWidth(kind);
        if (kind == 1) {
            p = RoundOutline(H, WY);
            if (right)
                for (auto &q : p)
                    q.x = sw - 1 - q.x;
        } else if (kind == 5 && right) {
            int e = (H - 11 * WY) / 2;
            TPoint p0{7 * WX - 3, e + 5 * WY}, p2{WX - 2, WY - 4}, p4{WX - 2, WY}, p5{WX, WY}, p8{7 * WX - 1, e + 5 * WY};
            // This side has its own points instead of a reflection of the left one, in the same
            // 10-point layout, hence the mirroring from index 8.
            p = {p0, p0, p2, p2, p4, p5, p5, p5, p8, p8};
            MirrorDown(p, 8, H);
        } else {
            size_t from = 0;
            p = HalfLeft(kind, H, WX, WY, from);
            if (right) {
                for (auto &q : p)
                    q.x = sw - 1 - q.x;
                // One control point of the reflected curve is moved WY rows down. It has to happen
                // before MirrorDown, so that the lower half gets the same change.
                if (kind == 3)
                    p[19] = {sw - 1 - (5 * WX - 1), (H - 11 * WY) / 2 + 1 + 4 * WY - 2};
            }
            MirrorDown(p, from, H);
        }
        for (auto &q : p)
            q = {x0 + q.x, Y + q.y};
    }
    if (p.empty())
        return;
    // Resets the pen width to 1, so the wider pens below must be chosen after it.
    SetPenAndBrush();
    // The heavy outline of angle brackets on white: 3 pixels at print size (stroke width 5),
    // scaled with the font so that screen sizes keep their shape.
    if (GeneratorContext().ExprBackColor == clWhite && kind == 5)
        Canvas->Pen.Width = std::max(1, int(Round(0.6 * WX)));
    // Set as on paper and drawn shrunk (the preview), a round bracket taller than a line and a
    // half of its text (its text is some 27.6 RWX high) has an outline a third of a screen pixel
    // wide: its long thin tips stay visible, its stroke hardly heavier.
    if (kind == 1 && H > 41 * RWX)
        Canvas->Pen.Width = std::max(Canvas->Pen.Width, int(std::lround(Canvas->ShownPixel() / 3)));
    FillBezierPath(*Canvas, p, true);
    Canvas->Pen.Width = 1;
}

void TExprBracketed::Paint(int X, int Y)
{
    if (!NeedsBrackets() || (LeftKind == 0 && RightKind == 0)) {
        TExprChain::Paint(X, Y);
        return;
    }
    int H = BodyHeight(), body = Y + BraceAbove();
    // The chain's own width, without the sides that GetWidth would include.
    int C = TExprChain::CalcWidth();
    int lw = SideWidth(LeftKind);
    if (LeftKind != 0)
        PaintBracket(LeftKind, false, X, body, H, C, X);
    // Y and not body: the chain places its nodes by GetMidLineUp, which already includes the brace
    // and the margin above.
    TExprChain::Paint(X + lw, Y);
    if (RightKind != 0)
        PaintBracket(RightKind, true, X + lw + C, body, H, C, X);
}

void TExprBracketed::Dump(std::string &out) const
{
    out += Kind();
    // Classes with another Kind leave out the usual round pair, while a plain node writes it, as
    // in "Bracketed(1,1)[...]".
    bool plain = std::string(Kind()) != "Bracketed" && LeftKind == 1 && RightKind == 1;
    if (!plain)
        out += Cat({"(", std::to_string(LeftKind), ",", std::to_string(RightKind), ")"});
    out += '[';
    DumpList(out, Son.get());
    out += ']';
}

void TExprArgument::ForceBrackets()
{
    Forced = true;
    // The cached sizes depend on NeedsBrackets, so they must be computed anew.
    MarkStale();
}

bool TExprArgument::NeedsBrackets()
{
    if (Forced)
        return true;
    // The function's son can demand brackets whatever the argument holds; otherwise one low
    // priority node anywhere in the list is enough.
    if (auto *f = dynamic_cast<TExprCommonFunc *>(Parent))
        if (f->GetSon() && f->GetSon()->ArgumentNeedsBrackets())
            return true;
    for (TExprClass *n = Son.get(); n; n = n->Next.get())
        if (n->IsLowPriority())
            return true;
    return false;
}

bool TExprBase::NeedsBrackets()
{
    // Two or more nodes need brackets; a single one goes without, whatever the kinds say.
    return Son && Son->Next;
}
