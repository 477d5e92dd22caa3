// Structural nodes: fraction, root, scripts, function application, limit, value at a
// condition, accents, stacks, matrices and case lists.
#include "formula/ExprDraw.h"

#include "formula/ExprDrawPriv.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace exprdraw;

namespace {
// A missing child measures as zero here, so the size sums below need no null tests of their own.
int W(TExprClass *n) { return n ? n->GetWidth() : 0; }
int H(TExprClass *n) { return n ? n->GetHeight() : 0; }
int Up(TExprClass *n) { return n ? n->GetMidLineUp() : 0; }
// Distances below the axis are negative: a box with 7 rows above its axis row and 4 below it has
// Up 7 and Dn -4, 12 rows in total.
int Dn(TExprClass *n) { return n ? n->GetMidLineDn() : 0; }
// The last two arguments say which point of the child lands on x, y: h is 0 for the left edge, 1
// for the centre, 2 for the right edge; v is 0 for the top, 1 for the axis, 2 for the bottom.
void DrawNode(TExprClass *n, int x, int y, int h, int v)
{
    if (n)
        n->Draw(x, y, h, v);
}
} // namespace

// ---- TExprRatio ----

int TExprRatio::CalcWidth()
{
    // Four WX on either side of the wider part. Paint insets the bar by three, so the bar sticks
    // out at least one WX past the contents.
    return std::max(W(Son.get()), W(Daughter.get())) + 8 * WX;
}

int TExprRatio::CalcHeight()
{
    return H(Son.get()) + 3 * WY + H(Daughter.get());
}

// The axis runs through the bar. With WY = 2, a numerator 20 high and a denominator 16 high give
// 20 + 2 + 1 = 23 above and -(16 + 2 + 1) = -19 below.
int TExprRatio::CalcMidLine(bool FromBottom)
{
    if (FromBottom)
        return -H(Daughter.get()) - WY - WY / 2;
    return H(Son.get()) + WY + WY / 2;
}

void TExprRatio::Paint(int X, int Y)
{
    int m = Y + GetMidLineUp();
    int cx = X + GetWidth() / 2;
    DrawNode(Son.get(), cx, m - WY - WY / 2, 1, 2);
    DrawNode(Daughter.get(), cx, m + WY + WY / 2, 1, 0);
    SetPenAndBrush();
    // Halving an odd WY loses a row, and WY & 1 gives it back: for WY = 3 the bar runs from m - 1
    // to m + 2, three rows.
    Canvas->Rectangle(X + 3 * WX, m - WY / 2, X + GetWidth() - 3 * WX + 1, m + WY / 2 + (WY & 1));
}

// The result is relative to the node's own corner. The positions repeat those in Paint and have to
// change together with them, or scripts placed by this ink will collide or drift.
bool TExprRatio::InkBounds(TRect &r)
{
    const int m = GetMidLineUp(), cx = GetWidth() / 2;
    bool any = false;
    auto part = [&](TExprClass *n, int top) {
        if (!n)
            return;
        const int left = cx - n->GetWidth() / 2;
        TRect k;
        // A child that cannot report its ink counts with its whole box.
        if (!n->InkBounds(k))
            k = {0, 0, n->GetWidth(), n->GetHeight()};
        UniteInk(r, any, {left + k.Left, top + k.Top, left + k.Right, top + k.Bottom});
    };
    // Paint anchors the numerator by its last row, so its top lies H - 1 rows higher: with m = 23,
    // WY = 2 and a height of 20 that is 23 - 3 - 19 = 1.
    part(Son.get(), m - WY - WY / 2 - (H(Son.get()) - 1));
    part(Daughter.get(), m + WY + WY / 2);
    UniteInk(r, any, {3 * WX, m - WY / 2, GetWidth() - 3 * WX + 1, m + WY / 2 + (WY & 1)}); // the bar
    return any;
}

void TExprRatio::Dump(std::string &out) const
{
    DumpSlots(out, "Ratio", {Son.get(), Daughter.get()});
}

// ---- TExprRoot ----

void TExprRoot::DaughterFontNotify()
{
    // The degree of the root gets a scaled copy of the node's font, so the scaling has to be
    // redone whenever the font changes.
    if (Daughter)
        Daughter->SetFont(ScaledFont(Font));
}

void TExprRoot::DaughterCanvasNotify()
{
    if (Daughter)
        Daughter->SetCanvas(Canvas);
}

int TExprRoot::CalcWidth()
{
    TExprClass *s = Son.get(), *d = Daughter.get();
    // The slanted stroke gets wider as the radicand gets taller. With WX = WY = 1, a radicand 30
    // wide and 19 high takes 30 + 8 + 10 = 48.
    int w = W(s) + 8 * WX + int(Round((H(s) + WY) / 2.0));
    // The first 5 * WX of the degree fit above the short hook at the left; just the excess widens
    // the node.
    if (d)
        w += std::max(0, W(d) - 5 * WX);
    return w;
}

int TExprRoot::CalcHeight()
{
    TExprClass *d = Daughter.get();
    int h = H(Son.get()) + 3 * WY;
    // Four WY of the degree's height fit above the hook, so a low degree leaves the height
    // unchanged.
    if (d)
        h += std::max(0, H(d) - 4 * WY);
    return h;
}

int TExprRoot::CalcMidLine(bool FromBottom)
{
    TExprClass *s = Son.get(), *d = Daughter.get();
    if (FromBottom)
        return Dn(s);
    // This is the formula below plus the excess H(d) - 4 * WY, already summed. With WY = 1, Up(s)
    // = 9 and a degree 10 high, 9 - 1 + 10 equals 9 + 3 + 6.
    if (d && H(d) > 4 * WY)
        return Up(s) - WY + H(d);
    return Up(s) + 3 * WY;
}

void TExprRoot::Paint(int X, int Y)
{
    TExprClass *s = Son.get(), *d = Daughter.get();
    int sw = W(s), sh = H(s);
    int h1 = sh + 3 * WY;
    // The right edge without the degree's excess, by the same sum as in CalcWidth; the two must
    // stay equal.
    int R = X + sw + 8 * WX + int(Round((sh + WY) / 2.0));
    // The outline goes along the top of the hook, up the slanted stroke, over the bar to its small
    // drop at the right end, and back along the inner side. Points 1 and 8 serve as anchors below,
    // so inserting a point means renumbering those uses.
    std::vector<TPoint> p = {
        {X + WX, Y + 6 * WY},
        {X + 6 * WX - 1, Y + 6 * WY},
        {X + 6 * WX - 1, Y + int(Round(h1 - 3 * std::sqrt(3.0) * WY))},
        {R - 3 * WX - sw - WX / 2 - 1, Y + WY},
        {R - WX - 1, Y + WY},
        {R - WX - 1, Y + 4 * WY - 1},
        {R - 2 * WX, Y + 4 * WY - 1},
        {R - 2 * WX, Y + 2 * WY - 1},
        {R - 3 * WX - sw - 1, Y + 2 * WY - 1},
        {X + 4 * WX, Y + h1 - 1}, // the tip on the last row of the box
        {X + 4 * WX, Y + 7 * WY - 1},
        {X + WX, Y + 7 * WY - 1},
    };
    // A degree too large for the hook pushes the whole sign right and down by the excess that
    // CalcWidth and CalcHeight added. A degree 9 wide with WX = 1 gives dx = 4.
    if (d) {
        int dx = std::max(0, W(d) - 5 * WX), dy = std::max(0, H(d) - 4 * WY);
        for (auto &q : p) {
            q.x += dx;
            q.y += dy;
        }
    }
    SetPenAndBrush();
    Canvas->Polygon(p);
    // The points are already shifted here: the degree ends at the right end of the hook, one WY
    // above it.
    if (d)
        d->Draw(p[1].x, p[1].y - WY, 2, 2);
    // Point 8 is the inner corner under the bar, so the radicand follows the sign's shift without
    // a sum of its own.
    DrawNode(s, p[8].x, p[8].y + WY, 0, 0);
}

void TExprRoot::Dump(std::string &out) const
{
    DumpSlots(out, "Root", {Son.get(), Daughter.get()});
}

// ---- TExprIndex ----

TExprIndex::TExprIndex(PExpr base, PExpr lower, PExpr upper) : TExprTwinParent(std::move(base))
{
    // SetTwin counts from 1 and Twins from 0: the subscript is read back as Twins[0], the
    // superscript as Twins[1].
    SetTwin(1, std::move(lower));
    SetTwin(2, std::move(upper));
}

// The superscript's bottom sits at the base's power position. Where it is taller than that, the
// base moves down by the difference: 14 high at position 9 gives 5.
int TExprIndex::UpperShift()
{
    TExprClass *u = Twins[1].get();
    return u && Son ? std::max(0, u->GetHeight() - Son->GetPowerYPos()) : 0;
}

// Rows by which the subscript hangs below the base. A subscript 12 high, starting at row 13 of a
// base 20 high, gives 12 - 20 + 13 = 5.
int TExprIndex::LowerDrop()
{
    TExprClass *l = Twins[0].get();
    return l && Son ? std::max(0, l->GetHeight() - Son->GetHeight() + Son->GetIndexYPos()) : 0;
}

// The subscript starts where the base puts it, or further right where its ink would touch the
// base's.
int TExprIndex::LowerX()
{
    // The base is used without a test, so callers have to make sure there is one; CalcWidth and
    // Paint return early without it.
    TExprClass *b = Son.get(), *l = Twins[0].get();
    int x = b->GetIndexXPos();
    TRect base, script;
    if (!l || !b->InkBounds(base))
        return x;
    if (!l->InkBounds(script))
        script = {0, 0, l->GetWidth(), l->GetHeight()};
    // A subscript whose ink starts far enough below the base's ink cannot touch it, so it keeps
    // the base's position however far right the base reaches.
    if (b->GetIndexYPos() + script.Top >= base.Bottom + InkGapY())
        return x;
    // Subtracting script.Left places the ink, not the box, at the gap. With base.Right = 18, a gap
    // of 1 and script.Left = 2 the box starts at 17, unless x is already further right.
    return std::max(x, base.Right + InkGapX() - script.Left);
}

int TExprIndex::CalcWidth()
{
    TExprClass *b = Son.get(), *l = Twins[0].get(), *u = Twins[1].get();
    if (!b)
        return 0;
    int w = b->GetWidth();
    // The two scripts stand one above the other, so they compete for the width and do not add up.
    if (l)
        w = std::max(w, LowerX() + l->GetWidth());
    if (u)
        w = std::max(w, b->GetPowerXPos() + u->GetWidth());
    return w;
}

int TExprIndex::CalcHeight()
{
    return H(Son.get()) + LowerDrop() + UpperShift();
}

int TExprIndex::CalcMidLine(bool FromBottom)
{
    // The drop is subtracted because distances below the axis are negative: -9 with a drop of 5
    // becomes -14.
    if (FromBottom)
        return Dn(Son.get()) - LowerDrop();
    return Up(Son.get()) + UpperShift();
}

void TExprIndex::Paint(int X, int Y)
{
    TExprClass *b = Son.get(), *l = Twins[0].get(), *u = Twins[1].get();
    if (!b)
        return;
    int s = UpperShift();
    // Adding the shift keeps the superscript's top at Y or lower, since the shift is at least its
    // height minus the power position.
    DrawNode(u, X + b->GetPowerXPos(), Y + s + b->GetPowerYPos(), 0, 2);
    b->Draw(X, Y + s, 0, 0);
    if (l)
        l->Draw(X + LowerX(), Y + s + b->GetIndexYPos(), 0, 0);
}

int TExprIndex::CalcCapDY()
{
    // With a superscript present, an accent over the whole has to clear the superscript, so its
    // free space replaces the base's.
    if (Twins[1])
        return Twins[1]->GetCapDY();
    return Son ? Son->GetCapDY() : 0;
}

int TExprIndex::EdgeFlags()
{
    return (Son ? Son->EdgeFlags() : 0) | efRight;
}

bool TExprIndex::ArgumentNeedsBrackets()
{
    // A function name with a script, such as a squared sine, may take its argument bare. Other
    // bases give true, and so does an empty slot, because casting null yields null.
    return !dynamic_cast<TExprFuncName *>(Son.get());
}

void TExprIndex::Dump(std::string &out) const
{
    DumpSlots(out, "Index", {Son.get(), Twins[0].get(), Twins[1].get()});
}

// ---- TExprCommonFunc / TExprFunc ----

int TExprCommonFunc::CalcWidth()
{
    return W(Son.get()) + 3 * WX + W(Daughter.get());
}

int TExprCommonFunc::CalcMidLine(bool FromBottom)
{
    // The minimum is the deeper of the two, the values being negative: -4 and -9 give -9.
    if (FromBottom)
        return std::min(Dn(Son.get()), Dn(Daughter.get()));
    return std::max(Up(Son.get()), Up(Daughter.get()));
}

int TExprCommonFunc::CalcHeight()
{
    // The parts share an axis, so the taller one need not set the height: with one part 12 above
    // the axis and the other 9 below it, the box is 12 + 9 + 1 = 22 rows.
    return GetMidLineUp() - GetMidLineDn() + 1;
}

void TExprCommonFunc::Paint(int X, int Y)
{
    int up = GetMidLineUp();
    // The part with less above the axis is lowered by the difference: for 12 and 8 it starts 4
    // rows down.
    DrawNode(Son.get(), X, Y + up - Up(Son.get()), 0, 0);
    DrawNode(Daughter.get(), X + W(Son.get()) + 3 * WX, Y + up - Up(Daughter.get()), 0, 0);
}

int TExprCommonFunc::EdgeFlags()
{
    return Daughter && (Daughter->EdgeFlags() & efBrackets) ? efLeft | efRight : efLeft;
}

void TExprCommonFunc::Dump(std::string &out) const
{
    DumpSlots(out, "CommonFunc", {Son.get(), Daughter.get()});
}

TExprFunc::TExprFunc(const AnsiString &name, PExpr argument) : TExprCommonFunc(nullptr, std::move(argument))
{
    // A one-character name becomes a variable and so is set in italics. Longer names, and an empty
    // one, become TExprFuncName, the type TExprIndex::ArgumentNeedsBrackets looks for.
    if (name.size() == 1)
        SetSon(std::make_unique<TExprVar>(name));
    else
        SetSon(std::make_unique<TExprFuncName>(name));
}

void TExprFunc::Dump(std::string &out) const
{
    DumpSlots(out, "Func", {Son.get(), Daughter.get()});
}

// ---- TExprLim ----

void TExprLim::SonFontNotify()
{
    if (Son)
        Son->SetFont(ScaledFont(Font));
}

void TExprLim::SonCanvasNotify()
{
    if (Son)
        Son->SetCanvas(Canvas);
}

int TExprLim::CalcWidth()
{
    AssignFont();
    // Taken before the condition is measured, because that may select the condition's font on the
    // canvas both share.
    int t = Canvas->TextWidth("lim");
    return std::max(t, W(Son.get()));
}

int TExprLim::CalcHeight()
{
    AssignFont();
    return Canvas->TextHeight("lim") + H(Son.get());
}

int TExprLim::CalcMidLine(bool FromBottom)
{
    AssignFont();
    int th = Canvas->TextHeight("lim");
    // With text 20 high over a condition 14 high this gives -9 - 14 = -23; with 10 above and the
    // axis row that adds up to the full 34.
    if (FromBottom)
        return -((th - 1) / 2) - H(Son.get());
    return th / 2;
}

void TExprLim::Paint(int X, int Y)
{
    // The condition is measured before AssignFont, since measuring it can change the shared canvas
    // font in which "lim" is about to be written.
    int cw = W(Son.get());
    AssignFont();
    TSize t = Canvas->TextExtent("lim");
    // The narrower of the two lines is centred over the wider; the other offset is zero. A
    // condition 30 wide and text 18 wide move the text by 6.
    Canvas->TextOut(X + std::max(0, (cw - t.cx) / 2), Y, "lim");
    DrawNode(Son.get(), X + std::max(0, (t.cx - cw) / 2), Y + t.cy, 0, 0);
}

void TExprLim::Dump(std::string &out) const
{
    DumpSlots(out, "Lim", {Son.get()});
}

// ---- TExprAtValue ----

void TExprAtValue::DaughterFontNotify()
{
    if (Daughter)
        Daughter->SetFont(ScaledFont(Font));
}

void TExprAtValue::DaughterCanvasNotify()
{
    if (Daughter)
        Daughter->SetCanvas(Canvas);
}

int TExprAtValue::CalcWidth()
{
    // One WX for the bar and two for the gap after it, as Paint lays them out.
    return W(Son.get()) + 3 * WX + W(Daughter.get());
}

int TExprAtValue::CalcHeight()
{
    return std::max(H(Son.get()), H(Daughter.get()));
}

int TExprAtValue::CalcMidLine(bool FromBottom)
{
    if (FromBottom)
        return Dn(Son.get());
    // Paint stands the expression on the bottom of the box, so a taller condition adds its excess
    // height above the axis.
    return Up(Son.get()) + std::max(0, H(Daughter.get()) - H(Son.get()));
}

void TExprAtValue::Paint(int X, int Y)
{
    int eh = H(Son.get()), ch = H(Daughter.get()), ew = W(Son.get());
    // For an expression 20 high and a condition 30 high, s is 10 and the bar covers all 30 rows.
    int s = std::max(0, ch - eh), m = std::max(eh, ch);
    DrawNode(Son.get(), X, Y + s, 0, 0);
    SetPenAndBrush();
    Canvas->Rectangle(X + ew, Y, X + ew + WX, Y + m);
    DrawNode(Daughter.get(), X + ew + 3 * WX, Y + m, 0, 2);
}

int TExprAtValue::EdgeFlags()
{
    // The other flags of the expression are dropped, as the bar and the condition stand at its
    // right.
    return Son && (Son->EdgeFlags() & efLeft) ? efLeft : 0;
}

void TExprAtValue::Dump(std::string &out) const
{
    DumpSlots(out, "AtValue", {Son.get(), Daughter.get()});
}

// ---- TExprCap ----

int TExprCap::AccentHeight()
{
    // Kind 0 is a row of Count dots, 1 an arrow, 2 a circumflex, 3 a tilde and 4 a bar. The
    // heights are the room wanted above the child's letters, and Rise and CalcCapDY must see the
    // same figures.
    switch (Kind) {
    case 0: return 5 * WY;
    case 1:
    case 3: return 6 * WY;
    case 2: return 11 * WY;
    default: return 4 * WY;
    }
}

// The row, counted from the child's top, on which the accent stands: one WY above the letters.
// With WY = 1, a CapDY of 6 gives 5; an unbounded CapDY over a child 20 high gives 19. The child
// must exist.
int TExprCap::AccentBase()
{
    // Signs report an unbounded CapDY; the accent never goes below the node's own box.
    return std::min(Son->GetCapDY(), Son->GetHeight()) - WY;
}

// Returns the top of the glyph's text cell relative to AccentBase. The usual offset applies unless
// the glyph's ink would come too near the child's; then the glyph moves up by the overlap.
int TExprCap::GlyphAccentTop()
{
    AssignFont();
    const char glyph = Kind == 2 ? '^' : '~';
    int top = -UY(Kind == 2 ? 15 : 18.5);
    TGlyphMetrics m = Canvas->GetGlyphMetrics(char32_t(glyph));
    // Without measured ink there is nothing to compare, so the usual offset stands.
    if (m.BlackBoxY <= 0)
        return top;
    // The glyph's ink ends clear of the ink below it (of the node's box where that is unknown).
    int inkBottom = top + Canvas->GetTextMetrics().tmAscent - m.OriginY + m.BlackBoxY;
    TRect ink;
    int below = (Son->InkBounds(ink) ? ink.Top : 0) - AccentBase() - InkGapY() - 1;
    return inkBottom > below ? top - (inkBottom - below) : top;
}

int TExprCap::Rise()
{
    if (!Son)
        return 0;
    // Free rows over the child's letters are used first: an accent needing 11 rows over 4 free
    // ones moves the child down by 7.
    int rise = std::max(0, AccentHeight() - Son->GetCapDY());
    // The box holds the accent's ink.
    int top;
    // From here top is the accent's highest row relative to AccentBase. The fixed cases match the
    // shapes in Paint, so a changed shape needs its figure changed here too.
    switch (Kind) {
    case 0: top = -3 * WY; break;
    case 1: top = -4 * WY; break;
    case 2:
    case 3: {
        top = GlyphAccentTop();
        // GlyphAccentTop may have asked the child for its ink and left the child's font on the
        // canvas.
        AssignFont();
        TGlyphMetrics m = Canvas->GetGlyphMetrics(char32_t(Kind == 2 ? '^' : '~'));
        // One row more: a glyph's ink may reach into the row above its measured box.
        top += Canvas->GetTextMetrics().tmAscent - (m.BlackBoxY > 0 ? m.OriginY : 0) - 1;
        break;
    }
    default: top = -2 * WY; break;
    }
    // A negative sum means the accent would stick out of the box: a base of 2 and a top of -4
    // require at least 2 rows.
    return std::max(rise, -(AccentBase() + top));
}

int TExprCap::AccentWidth()
{
    switch (Kind) {
    // Dots are 2 * WX wide at steps of 4 * WX, so three of them take 10 * WX: two steps and the
    // last dot.
    case 0: return (4 * Count - 2) * WX;
    case 2: AssignFont(); return Canvas->TextWidth("^");
    case 3: AssignFont(); return Canvas->TextWidth("~");
    default: return 0;
    }
}

int TExprCap::SonShift()
{
    if (!Son)
        return 0;
    int ls = Son->GetCapDXLeft(), rs = Son->GetCapDXRight();
    // The arrow and the bar follow the child's width, so just a letter reaching left of its box
    // calls for a shift.
    if (Kind == 1 || Kind == 4)
        return std::max(0, -ls);
    int a2 = AccentWidth() / 2;
    // c is the middle of the letter's top, not of its box. For a child 10 wide with ls = 2 and rs
    // = 0 it is 6, and an accent 16 wide shifts the child by 8 - 6 = 2.
    int c = (Son->GetWidth() + ls + rs) / 2;
    return std::max(a2 - c, 0);
}

int TExprCap::CalcWidth()
{
    if (!Son)
        return 0;
    int sw = Son->GetWidth(), ls = Son->GetCapDXLeft(), rs = Son->GetCapDXRight();
    if (Kind == 1 || Kind == 4)
        return sw + std::max(0, -ls) + std::max(0, rs);
    int a2 = AccentWidth() / 2;
    int c = (sw + ls + rs) / 2;
    // The larger extents left and right of the common centre are added. In the example of
    // SonShift: max(6, 8) + max(10 - 6, 8) = 16.
    return std::max(c, a2) + std::max(sw - c, a2);
}

int TExprCap::CalcHeight()
{
    return H(Son.get()) + Rise();
}

int TExprCap::CalcMidLine(bool FromBottom)
{
    return FromBottom ? Dn(Son.get()) : Up(Son.get()) + Rise();
}

int TExprCap::CalcPowerYPos()
{
    return Son ? Son->GetPowerYPos() + Rise() : 0;
}

int TExprCap::CalcPowerXPos()
{
    if (!Son)
        return 0;
    // An accent that does not widen the node leaves the child's own power position in force;
    // otherwise the superscript starts at the right edge of the wider box.
    return GetWidth() == Son->GetWidth() ? Son->GetPowerXPos() : GetWidth();
}

int TExprCap::CalcIndexXPos()
{
    return Son ? SonShift() + Son->GetIndexXPos() : 0;
}

int TExprCap::CalcCapDY()
{
    // What the accent leaves free is passed on, so a further accent can use it: 9 free rows under
    // an accent of 4 leave 5.
    return Son ? std::max(0, Son->GetCapDY() - AccentHeight()) : 0;
}

int TExprCap::EdgeFlags()
{
    return Son ? Son->EdgeFlags() : 0;
}

void TExprCap::Paint(int X, int Y)
{
    if (!Son)
        return;
    int rise = Rise();
    int ox = SonShift();
    // The child goes first, since drawing it may change the pen, brush and font that the accent
    // sets for itself afterwards.
    Son->Draw(X + ox, Y + rise, 0, 0);
    int yb = Y + rise + AccentBase();
    int ls = Son->GetCapDXLeft(), rs = Son->GetCapDXRight();
    int w = GetWidth();
    int xl = X + std::max(0, ls), xr = X + w + std::min(0, rs);
    int a2 = AccentWidth() / 2;
    int c = (Son->GetWidth() + ls + rs) / 2;
    // SonShift makes ox + c at least a2, which keeps the accent from starting left of X.
    int xa = X + ox + c - a2;
    SetPenAndBrush();
    Canvas->SetBkMode(TBkMode::Transparent);
    switch (Kind) {
    case 0:
        for (int i = 0; i < Count; ++i)
            Canvas->Ellipse(xa + 4 * i * WX, yb - 3 * WY, xa + 4 * i * WX + 2 * WX, yb - WY);
        break;
    case 1: {
        int tip = yb - 3 * WY + WY / 2;
        std::vector<TPoint> p = {{xl, yb - 3 * WY}, {xr - 2 * WY, yb - 3 * WY}, {xr - 2 * WY, yb - 4 * WY}};
        // An odd thickness has one middle row for the tip. An even one has two, so the tip gets
        // two points and the arrow stays symmetrical: for WY = 2 they are rows yb - 6 and yb - 5.
        if (WY & 1) {
            p.push_back({xr - 1, tip});
        } else {
            p.push_back({xr - 1, tip - 1});
            p.push_back({xr - 1, tip});
        }
        p.push_back({xr - 2 * WY, yb - WY - 1});
        p.push_back({xr - 2 * WY, yb - 2 * WY - 1});
        p.push_back({xl, yb - 2 * WY - 1});
        Canvas->Polygon(p);
        break;
    }
    case 2:
    case 3: {
        // The offset is computed before AssignFont because that computation may leave the child's
        // font selected.
        int top = GlyphAccentTop();
        AssignFont();
        Canvas->TextOut(xa, yb + top, Kind == 2 ? "^" : "~");
        break;
    }
    case 4: Canvas->Rectangle(xl, yb - 2 * WY, xr, yb - WY); break;
    default: break;
    }
}

void TExprCap::Dump(std::string &out) const
{
    std::string name = Cat({"Cap", std::to_string(Kind)});
    if (Kind == 0)
        name += Cat({"x", std::to_string(Count)});
    DumpSlots(out, name, {Son.get()});
}

// ---- TExprStand ----

int TExprStand::CalcWidth()
{
    int w = 0;
    for (TExprClass *n = Son.get(); n; n = n->Next.get())
        w = std::max(w, n->GetWidth());
    return w;
}

int TExprStand::CalcHeight()
{
    int h = 0;
    for (TExprClass *n = Son.get(); n; n = n->Next.get())
        h += n->GetHeight();
    return h;
}

void TExprStand::Paint(int X, int Y)
{
    int w = GetWidth(), y = Y;
    for (TExprClass *n = Son.get(); n; n = n->Next.get()) {
        // X is the left edge of the stack, so the anchor moves to the middle or the right edge to
        // suit the alignment passed to Draw.
        switch (Align) {
        case 1: n->Draw(X + w / 2, y, 1, 0); break;
        case 2: n->Draw(X + w, y, 2, 0); break;
        default: n->Draw(X, y, 0, 0); break;
        }
        y += n->GetHeight();
    }
}

void TExprStand::Dump(std::string &out) const
{
    DumpSlots(out, Cat({"Stand", std::to_string(Align)}), {Son.get()});
}

// ---- TExprMatrix ----

void TExprMatrix::CellSizes()
{
    // Width, height and painting share these sizes; they are computed again after emExtra1 has
    // been marked stale.
    if (!Stale(emExtra1))
        return;
    // Cell height as a chain of all cells would measure it.
    int w = 0, up = INT_MIN, dn = INT_MIN;
    for (TExprClass *n = Son.get(); n; n = n->Next.get()) {
        int u = n->GetMidLineUp();
        w = std::max(w, n->GetWidth());
        up = std::max(up, u);
        // Parts above and below the axis are maximised separately. Cells 20 high with 9 above and
        // 14 high with 10 above give 10 + 1 + 10 = 21, more than either cell.
        dn = std::max(dn, n->GetHeight() - u - 1);
    }
    MaxCellW = w;
    // Without cells both values are still INT_MIN and their sum would overflow.
    MaxCellH = Son ? up + 1 + dn : 0;
    Fresh(emExtra1);
}

int TExprMatrix::CalcWidth()
{
    CellSizes();
    // Two WX at either edge and six between columns: three columns add 6 * 2 + 4 = 16 WX.
    return MaxCellW * Cols + (6 * (Cols - 1) + 4) * WX;
}

int TExprMatrix::CalcHeight()
{
    CellSizes();
    return MaxCellH * Rows;
}

void TExprMatrix::Paint(int X, int Y)
{
    CellSizes();
    int y = Y + MaxCellH / 2;
    TExprClass *cell = Son.get();
    // Cells are stored row by row. A list that is too short ends both loops and leaves the
    // remaining places blank.
    for (int r = 0; r < Rows && cell; ++r) {
        int x = X + 2 * WX + MaxCellW / 2;
        for (int c = 0; c < Cols && cell; ++c) {
            cell->Draw(x, y, 1, 1);
            x += MaxCellW + 6 * WX;
            cell = cell->Next.get();
        }
        y += MaxCellH;
    }
}

void TExprMatrix::Dump(std::string &out) const
{
    out += Cat({"Matrix", std::to_string(Cols), "x", std::to_string(Rows), "["});
    DumpList(out, Son.get());
    out += ']';
}

// ---- TExprCase ----

int TExprCase::CalcWidth()
{
    int vw = 0, cw = 0, i = 0;
    for (TExprClass *n = Son.get(); n; n = n->Next.get(), ++i) {
        // Values and their conditions alternate in one list, so even positions widen the first
        // column and odd ones the second.
        int &m = i % 2 == 0 ? vw : cw;
        m = std::max(m, n->GetWidth());
    }
    // Values start 7 * WX from the left, after the brace, which leaves at least 11 * WX between
    // the two columns.
    return 18 * WX + vw + cw;
}

int TExprCase::CalcHeight()
{
    // An empty list still gets one row, the smallest odd height.
    if (!Son)
        return 1;
    int h = 0;
    // The list is walked in pairs; a last value without a condition takes no row, here or in
    // Paint.
    for (TExprClass *v = Son.get(); v && v->Next; v = v->Next->Next.get()) {
        TExprClass *c = v->Next.get();
        h += std::max(v->GetMidLineUp(), c->GetMidLineUp()) + std::max(-v->GetMidLineDn(), -c->GetMidLineDn());
        // The gap belongs between rows, so the last pair adds none.
        if (c->Next)
            h += 2 * WY;
    }
    // An odd height gives the brace a middle row with equal halves: 40 becomes 41.
    if (h % 2 == 0)
        ++h;
    return h;
}

void TExprCase::Paint(int X, int Y)
{
    int w = GetWidth(), h = GetHeight();
    SetPenAndBrush();
    FillBezierPath(*Canvas, CurlyOutline(X, Y, h, WX, WY), false);
    int y = Y;
    for (TExprClass *v = Son.get(); v && v->Next; v = v->Next->Next.get()) {
        TExprClass *c = v->Next.get();
        y += std::max(v->GetMidLineUp(), c->GetMidLineUp());
        v->Draw(X + 7 * WX, y, 0, 1);
        c->Draw(X + w, y, 2, 1);
        // The steps must match CalcHeight, or the rows drift away from the brace. The gap added
        // after the last row is harmless, as nothing is drawn there.
        y += std::max(-v->GetMidLineDn(), -c->GetMidLineDn()) + 2 * WY;
    }
}

void TExprCase::Dump(std::string &out) const
{
    out += "Case[";
    DumpList(out, Son.get());
    out += ']';
}
