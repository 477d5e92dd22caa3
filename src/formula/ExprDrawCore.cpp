/*
 * Builds, measures and draws a tree of formula nodes, where a node owns its next sibling and a
 * parent owns the heads of its child lists. Font, canvas and pixel units pass along a list and
 * down into the children, marking cached measures stale; a getter recomputes its measure when next
 * asked, so a canvas must be set before measuring. Draw aligns a node by these measures and calls
 * Paint, and a chain's Paint calls Draw for its nodes on one common midline. TExprFiner lays its
 * formula out on a finer device and scales the results back.
 */
#include "formula/ExprDraw.h"

#include "formula/ExprDrawPriv.h"
#include "platform/Numbers.h"
#include "platform/TextTrace.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace exprdraw;

// ---- helpers ----

void AssignCanvasFont(TCanvas &c, const TFont &f)
{
    c.Font.Assign(f);
}

TFont ScaledFont(const TFont &f)
{
    TFont g = f;
    // The sign of Height survives the scaling: -20 becomes -14.
    g.Height = int(Round(f.Height * 0.7));
    return g;
}

namespace exprdraw {

std::string Hex(uint32_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // The loop runs at least once, so 0 gives a digit too. Padding makes 2B into "002B", while
    // 1F600 keeps its five digits.
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v);
    while (s.size() < 4)
        s.insert(s.begin(), '0');
    return s;
}

std::string Cat(std::initializer_list<std::string_view> parts)
{
    std::string s;
    for (std::string_view p : parts)
        s += p;
    return s;
}

void DumpList(std::string &out, const TExprClass *list)
{
    if (!list) {
        out += '-';
        return;
    }
    for (const TExprClass *n = list; n; n = n->Next.get()) {
        if (n != list)
            out += ' ';
        n->Dump(out);
    }
}

void DumpSlots(std::string &out, const std::string &name, std::initializer_list<const TExprClass *> lists)
{
    out += name;
    out += '(';
    bool first = true;
    for (const TExprClass *s : lists) {
        if (!first)
            out += "; ";
        first = false;
        DumpList(out, s);
    }
    out += ')';
}

void DumpQuoted(std::string &out, const std::string &text)
{
    out += '"';
    for (char ch : text) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    out += '"';
}

void UniteInk(TRect &acc, bool &any, const TRect &r)
{
    // An empty box, such as that of a space, must not stretch the union towards its position.
    // Right and Bottom are exclusive.
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    // The first real box replaces acc, so callers need not initialise it.
    if (!any) {
        acc = r;
        any = true;
        return;
    }
    acc.Left = std::min(acc.Left, r.Left);
    acc.Top = std::min(acc.Top, r.Top);
    acc.Right = std::max(acc.Right, r.Right);
    acc.Bottom = std::max(acc.Bottom, r.Bottom);
}

bool TextInk(TCanvas &c, std::u32string_view text, int x, int y, TRect &r)
{
    // y is the top of the text while OriginY counts upwards from the baseline. With y = 10, ascent
    // 14 and OriginY 11 the baseline is 24 and the glyph's ink starts at row 13.
    const int baseline = y + c.GetTextMetrics().tmAscent;
    bool any = false;
    for (char32_t ch : text) {
        TGlyphMetrics m = c.GetGlyphMetrics(ch);
        int left = x + m.OriginX, top = baseline - m.OriginY;
        UniteInk(r, any, {left, top, left + m.BlackBoxX, top + m.BlackBoxY});
        x += m.CellIncX;
    }
    return any;
}

void FillBezierPath(TCanvas &c, const std::vector<TPoint> &pts, bool close)
{
    // One segment takes a start point and three more.
    if (pts.size() < 4)
        return;
    c.BeginPath();
    c.PolyBezier(pts);
    if (close && !(pts.front() == pts.back()))
        c.LineTo(pts.front().x, pts.front().y); // the figure continues from the curve's end
    c.EndPath();
    c.StrokeAndFillPath();
}

char32_t CharCode(unsigned char b)
{
    return Cp1251ToUnicode(b);
}

} // namespace exprdraw

std::string DumpExpr(const TExprClass *list)
{
    std::string out;
    DumpList(out, list);
    return out;
}

int ExprTreeDepth(const TExprClass *list)
{
    struct Item {
        const TExprClass *node;
        int depth;
    };
    // An explicit stack instead of recursion, so neither long lists nor deep nesting use up the
    // call stack. Siblings share a depth and children add one: an empty list gives 0, a lone node
    // without children 1.
    std::vector<Item> stack;
    int best = 0;
    if (list)
        stack.push_back({list, 1});
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        best = std::max(best, it.depth);
        if (it.node->Next)
            stack.push_back({it.node->Next.get(), it.depth});
        // ChildLists fills at most three entries and returns how many; an entry may be null for an
        // empty slot.
        const TExprClass *kids[3];
        int n = it.node->ChildLists(kids);
        for (int i = 0; i < n; ++i)
            if (kids[i])
                stack.push_back({kids[i], it.depth + 1});
    }
    return best;
}

// ---- TExprClass ----

TExprClass::TExprClass() : Color(GeneratorContext().ExprDefaultColor)
{
    Font.Name = GeneratorContext().CurFontName.empty() ? AnsiString("Times New Roman") : GeneratorContext().CurFontName;
    Font.Charset = RUSSIAN_CHARSET;
}

TExprClass::~TExprClass()
{
    // Free the rest of the list without recursion along Next.
    PExpr p = std::move(Next);
    // The move empties p->Next before the old node is deleted, so the destructor of that node
    // finds nothing left to free.
    while (p)
        p = std::move(p->Next);
}

void TExprClass::SetNext(PExpr node)
{
    // Frees the former rest of the list. The new one gets the parent here but neither font nor
    // canvas, unlike in AddNext.
    Next = std::move(node);
    if (Next)
        Next->SetParent(Parent);
}

TExprClass *TExprClass::Last()
{
    TExprClass *n = this;
    while (n->Next)
        n = n->Next.get();
    return n;
}

void TExprClass::AddNext(PExpr node)
{
    if (!node)
        return;
    // Kept as a plain pointer because the move on the next line empties node.
    TExprClass *n = node.get();
    Last()->Next = std::move(node);
    n->SetFont(Font);
    n->SetCanvas(Canvas);
}

PExpr TExprClass::CutOff()
{
    // This node becomes the last of its list. The cut nodes keep their old Parent until SetParent
    // gives them another.
    return std::move(Next);
}

void TExprClass::SetParent(TExprClass *p)
{
    for (TExprClass *n = this; n; n = n->Next.get())
        n->Parent = p;
}

TColor TExprClass::GetColor() const
{
    // clNone means "as the parent": the first real colour on the way up wins, and black stands in
    // if there is none.
    for (const TExprClass *n = this; n; n = n->Parent)
        if (n->Color != clNone)
            return n->Color;
    return clBlack;
}

void TExprClass::SetColor(TColor c)
{
    // Colours this node and the siblings after it; children with a colour of their own keep it.
    for (TExprClass *n = this; n; n = n->Next.get())
        n->Color = c;
}

void TExprClass::CalcUnits()
{
    // The font must be in the canvas first, since all the measures below read it from there.
    AssignFont();
    // RWX and RWY are fractional units, WX and WY whole pixels. A text height of 69 gives RWX =
    // 2.5; WY is the thickness of the underscore. At equal horizontal and vertical resolution the
    // two units of a pair are the same.
    RWX = Canvas->TextHeight("+") / 27.6;
    int dx = Canvas->DpiX() > 0 ? Canvas->DpiX() : 96;
    int dy = Canvas->DpiY() > 0 ? Canvas->DpiY() : 96;
    RWY = RWX * dy / dx;
    WY = Canvas->GetGlyphMetrics(U'_').BlackBoxY;
    if (WY <= 0)
        WY = 1; // no outline metrics: one pixel
    WX = int(Round(double(WY) * dx / dy));
    if (WX <= 0)
        WX = 1;
}

int TExprClass::UX(double n) const
{
    return int(Round(n * RWX));
}

int TExprClass::UY(double n) const
{
    return int(Round(n * RWY));
}

int TExprClass::InkGapX() const
{
    // RWX = 2.5 gives 3 pixels; at RWX = 0.4 the product 0.48 would round to 0, so the gap is kept
    // at 1.
    return std::max(1, UX(1.2));
}

int TExprClass::InkGapY() const
{
    return std::max(1, UY(1.2));
}

int TExprClass::TextHeightA()
{
    // Leaves this node's font selected in the canvas, which matters to a caller that has set
    // another one.
    AssignFont();
    return Canvas->TextHeight("A");
}

void TExprClass::SetCanvas(TCanvas *c)
{
    if (c == Canvas)
        return;
    Canvas = c;
    if (c) {
        MarkStale();
        // The units must be ready before CanvasNotify, because children copy them instead of
        // measuring again.
        CalcUnits();
    } else {
        // Nothing can be measured without a canvas, so no measure is left marked for recomputing.
        StaleMask = 0;
    }
    CanvasNotify();
    if (Next)
        Next->SetCanvasAndUnits(Canvas, WX, WY, RWX, RWY);
}

// Takes the units from the caller, which is right as long as the list shares one font and so would
// measure the same.
void TExprClass::SetCanvasAndUnits(TCanvas *c, int wx, int wy, double rwx, double rwy)
{
    for (TExprClass *n = this; n; n = n->Next.get()) {
        // Stops at the first node already on this canvas and takes the rest to be there too. Units
        // of such nodes are refreshed by SetFontAndUnits, which has no early exit.
        if (n->Canvas == c)
            break;
        n->Canvas = c;
        n->StaleMask = c ? uint32_t(emAll) : 0u;
        n->WX = wx;
        n->WY = wy;
        n->RWX = rwx;
        n->RWY = rwy;
        n->CanvasNotify();
    }
}

void TExprClass::SetFont(const TFont &f)
{
    Font = f;
    FontChanged();
}

void TExprClass::FontChanged()
{
    // Without a canvas the units wait until SetCanvas computes them. With one they come before
    // FontNotify, which hands them to the children.
    if (Canvas)
        CalcUnits();
    FontNotify();
    if (Next)
        Next->SetFontAndUnits(Font, WX, WY, RWX, RWY);
}

void TExprClass::SetFontAndUnits(const TFont &f, int wx, int wy, double rwx, double rwy)
{
    for (TExprClass *n = this; n; n = n->Next.get()) {
        n->Font = f;
        n->WX = wx;
        n->WY = wy;
        n->RWX = rwx;
        n->RWY = rwy;
        n->FontNotify();
    }
}

void TExprClass::SetFontName(const AnsiString &name)
{
    Font.Name = name;
    FontChanged();
}

void TExprClass::SetFontSize(int points)
{
    // A negative height is the character height in pixels, without the internal leading: 12 points
    // at 96 pixels per inch give -16.
    Font.Height = -MulDiv(points, Font.PixelsPerInch > 0 ? Font.PixelsPerInch : 96, 72);
    FontChanged();
}

void TExprClass::FontNotify()
{
    MarkStale();
}

void TExprClass::CanvasNotify() {}

void TExprClass::AssignFont()
{
    AssignCanvasFont(*Canvas, Font);
    // Set after the font is assigned, so that the inherited colour decides and not the one held in
    // Font.
    Canvas->Font.Color = GetColor();
}

void TExprClass::Paint(int, int) {}

void TExprClass::SetPenAndBrush()
{
    TColor c = GetColor();
    Canvas->Pen.Style = TPenStyle::psSolid;
    Canvas->Pen.Width = 1;
    Canvas->Pen.Color = c;
    Canvas->Brush.Style = TBrushStyle::bsSolid;
    Canvas->Brush.Color = c;
}

int TExprClass::CalcMidLine(bool FromBottom)
{
    int h = GetHeight();
    // Row offsets from the top and, negated, from the bottom. Height 10 gives 5 and -4, height 9
    // gives 4 and -4; the rows above, the midline row and the rows below add up to the height.
    return FromBottom ? -((h - 1) / 2) : h / 2;
}

int TExprClass::CalcPowerXPos()
{
    return GetWidth();
}

int TExprClass::CalcIndexXPos()
{
    return GetWidth();
}

int TExprClass::CalcPowerYPos()
{
    return TextHeightA() / 2;
}

int TExprClass::CalcIndexYPos()
{
    int h = GetHeight();
    // Counted from the node's top like the power position: with height 30 and text height 20 the
    // index is at 18, the power at 10.
    return h - TextHeightA() / 2 - 2;
}

void TExprClass::CalcCapDX(int &Left, int &Right)
{
    Left = 0;
    Right = 0;
}

// Each getter calls its virtual Calc method when its bit is stale and stores the result. The bit
// is cleared after the calculation, so a Calc method that asks for its own getter would recurse
// without end; it may call the Calc method of its base class instead.
#define EXPR_GETTER(Name, Bit, Expr)                                                                \
    int TExprClass::Get##Name()                                                                     \
    {                                                                                               \
        if (Stale(Bit)) {                                                                           \
            Name = (Expr);                                                                          \
            Fresh(Bit);                                                                             \
        }                                                                                           \
        return Name;                                                                                \
    }

EXPR_GETTER(Width, emWidth, CalcWidth())
EXPR_GETTER(Height, emHeight, CalcHeight())
EXPR_GETTER(MidLineUp, emMidLineUp, CalcMidLine(false))
EXPR_GETTER(MidLineDn, emMidLineDn, CalcMidLine(true))
EXPR_GETTER(PowerXPos, emPowerXPos, CalcPowerXPos())
EXPR_GETTER(PowerYPos, emPowerYPos, CalcPowerYPos())
EXPR_GETTER(IndexXPos, emIndexXPos, CalcIndexXPos())
EXPR_GETTER(IndexYPos, emIndexYPos, CalcIndexYPos())
EXPR_GETTER(CapDY, emCapDY, CalcCapDY())
#undef EXPR_GETTER

int TExprClass::GetCapDXLeft()
{
    // One bit covers both sides, since CalcCapDX yields them together.
    if (Stale(emCapDX)) {
        CalcCapDX(CapDXLeft, CapDXRight);
        Fresh(emCapDX);
    }
    return CapDXLeft;
}

int TExprClass::GetCapDXRight()
{
    // Called for its effect: it refreshes CapDXRight as well.
    GetCapDXLeft();
    return CapDXRight;
}

void TExprClass::Draw(int X, int Y, int HAlign, int VAlign)
{
    if (!Canvas)
        return;
    TTextTraceUnit unit; // what one outermost tree draws is one piece of text
    switch (HAlign) {
    case 1: X -= GetWidth() / 2; break;
    // X is the last column of the node, inclusive: width 10 at X = 100 covers columns 91 to 100.
    // The bottom alignment below counts rows the same way.
    case 2: X -= GetWidth() - 1; break;
    default: break;
    }
    switch (VAlign) {
    case 1: Y -= GetMidLineUp(); break;
    case 2: Y -= GetHeight() - 1; break;
    default: break;
    }
    Canvas->SetBkMode(TBkMode::Transparent);
    // Has to follow the alignment, because measuring can leave the font of some other node in the
    // canvas.
    AssignFont();
    Paint(X, Y);
}

void TExprClass::Dump(std::string &out) const
{
    out += "Nil";
}

// ---- TExprParent ----

TExprParent::TExprParent(PExpr son)
{
    SetSon(std::move(son));
}

TExprParent::~TExprParent() = default;

void TExprParent::SetSon(PExpr node)
{
    if (node.get() != Son.get()) {
        Son = std::move(node);
        if (Son) {
            Son->SetParent(this);
            // The font goes first and brings the units along; the canvas step stops at a node that
            // is already on this canvas and would leave old units in place.
            SonFontNotify();
            SonCanvasNotify();
        }
    } else {
        node.release(); // the same list handed back: keep it, do not free it
    }
    MarkStale();
}

PExpr TExprParent::CutOffSon()
{
    MarkStale();
    // Leaves Son empty and hands the whole list to the caller.
    return std::move(Son);
}

void TExprParent::FontNotify()
{
    TExprClass::FontNotify();
    SonFontNotify();
}

void TExprParent::CanvasNotify()
{
    TExprClass::CanvasNotify();
    SonCanvasNotify();
}

void TExprParent::SonFontNotify()
{
    if (Son)
        Son->SetFontAndUnits(Font, WX, WY, RWX, RWY);
}

void TExprParent::SonCanvasNotify()
{
    if (Son)
        Son->SetCanvasAndUnits(Canvas, WX, WY, RWX, RWY);
}

int TExprParent::ChildLists(const TExprClass *out[3]) const
{
    out[0] = Son.get();
    return 1;
}

void TExprParent::Dump(std::string &out) const
{
    DumpSlots(out, "Parent", {Son.get()});
}

// ---- TExprBigParent ----

TExprBigParent::TExprBigParent(PExpr son, PExpr daughter) : TExprParent(std::move(son))
{
    SetDaughter(std::move(daughter));
}

void TExprBigParent::SetDaughter(PExpr node)
{
    if (node.get() != Daughter.get()) {
        Daughter = std::move(node);
        if (Daughter) {
            Daughter->SetParent(this);
            DaughterFontNotify();
            DaughterCanvasNotify();
        }
    } else {
        // As in SetSon: the list is already owned here, and the parameter would free it on return.
        node.release();
    }
    MarkStale();
}

void TExprBigParent::FontNotify()
{
    TExprParent::FontNotify();
    DaughterFontNotify();
}

void TExprBigParent::CanvasNotify()
{
    TExprParent::CanvasNotify();
    DaughterCanvasNotify();
}

void TExprBigParent::DaughterFontNotify()
{
    if (Daughter)
        Daughter->SetFontAndUnits(Font, WX, WY, RWX, RWY);
}

void TExprBigParent::DaughterCanvasNotify()
{
    if (Daughter)
        Daughter->SetCanvasAndUnits(Canvas, WX, WY, RWX, RWY);
}

int TExprBigParent::ChildLists(const TExprClass *out[3]) const
{
    out[0] = Son.get();
    out[1] = Daughter.get();
    return 2;
}

void TExprBigParent::Dump(std::string &out) const
{
    DumpSlots(out, "BigParent", {Son.get(), Daughter.get()});
}

// ---- TExprTwinParent ----

TExprTwinParent::TExprTwinParent(PExpr son) : TExprParent(std::move(son)) {}

void TExprTwinParent::SetTwin(int index, PExpr node)
{
    // Index 2 selects the second slot, any other value the first.
    PExpr &slot = Twins[index == 2];
    if (node.get() == slot.get()) {
        node.release();
        MarkStale();
        return;
    }
    slot = std::move(node);
    if (slot) {
        slot->SetParent(this);
        // Twins are set at 0.7 of this node's height, so they measure their own units through
        // SetFont and SetCanvas instead of copying the parent's.
        slot->SetFont(ScaledFont(Font));
        slot->SetCanvas(Canvas);
    }
    MarkStale();
}

void TExprTwinParent::FontNotify()
{
    TExprParent::FontNotify();
    // Scaled from this node's font each time, not from the twin's, so repeated changes do not
    // shrink it further.
    TFont small = ScaledFont(Font);
    for (auto &t : Twins)
        if (t)
            t->SetFont(small);
}

void TExprTwinParent::CanvasNotify()
{
    TExprParent::CanvasNotify();
    for (auto &t : Twins)
        if (t)
            t->SetCanvas(Canvas);
}

int TExprTwinParent::ChildLists(const TExprClass *out[3]) const
{
    out[0] = Son.get();
    out[1] = Twins[0].get();
    out[2] = Twins[1].get();
    return 3;
}

void TExprTwinParent::Dump(std::string &out) const
{
    DumpSlots(out, "TwinParent", {Son.get(), Twins[0].get(), Twins[1].get()});
}

// ---- TExprChain ----

void TExprChain::ChainUpDn(int &Up, int &Dn)
{
    Up = 0;
    Dn = 0;
    if (!Son)
        return;
    // Up counts the midline row, Dn the rows below it. Nodes of heights 10 and 8 with midlines at
    // 5 and 2 have 4 and 5 rows below, so Up = 6, Dn = 5 and the chain is 11 high, more than its
    // tallest node.
    int maxUp = INT_MIN, maxDn = INT_MIN;
    for (TExprClass *n = Son.get(); n; n = n->Next.get()) {
        int u = n->GetMidLineUp();
        maxUp = std::max(maxUp, u);
        maxDn = std::max(maxDn, n->GetHeight() - u - 1);
    }
    Up = maxUp + 1;
    Dn = maxDn;
}

int TExprChain::CalcWidth()
{
    int w = 0;
    for (TExprClass *n = Son.get(); n; n = n->Next.get())
        w += n->GetWidth();
    return w;
}

int TExprChain::CalcHeight()
{
    int up, dn;
    ChainUpDn(up, dn);
    return up + dn;
}

int TExprChain::CalcMidLine(bool FromBottom)
{
    int up, dn;
    ChainUpDn(up, dn);
    // Up includes the midline row, hence the - 1. An empty chain has height 0 and an upper value
    // of -1.
    return FromBottom ? -dn : up - 1;
}

void TExprChain::Paint(int X, int Y)
{
    // The getter is virtual in effect, so margins that a derived class adds above the content move
    // the nodes down with it.
    int y = Y + GetMidLineUp();
    int x = X;
    for (TExprClass *n = Son.get(); n; n = n->Next.get()) {
        n->Draw(x, y, 0, 1);
        x += n->GetWidth();
    }
}

bool TExprChain::InkBounds(TRect &r)
{
    const int up = GetMidLineUp();
    bool any = false;
    int x = 0;
    for (TExprClass *n = Son.get(); n; n = n->Next.get()) {
        // Shifts the node so that its midline meets the chain's. Coordinates are relative to the
        // chain's top left corner.
        const int y = up - n->GetMidLineUp(), w = n->GetWidth();
        TRect k;
        if (n->InkBounds(k))
            UniteInk(r, any, {x + k.Left, y + k.Top, x + k.Right, y + k.Bottom});
        else
            UniteInk(r, any, {x, y, x + w, y + n->GetHeight()});
        x += w;
    }
    return any;
}

int TExprChain::CalcCapDY()
{
    // The smallest value among the nodes counts. An empty chain keeps the largest int, which
    // TExprFiner passes on undivided.
    int r = 2147483647;
    for (TExprClass *n = Son.get(); n; n = n->Next.get())
        r = std::min(r, n->GetCapDY());
    return r;
}

void TExprChain::CalcCapDX(int &Left, int &Right)
{
    Left = 0;
    Right = 0;
    if (!Son)
        return;
    Left = Son->GetCapDXLeft();
    Right = Son->Last()->GetCapDXRight();
}

int TExprChain::EdgeFlags()
{
    if (!Son)
        return 0;
    // The left edge is judged by the first node and the right edge by the last; efNegative comes
    // from the first alone.
    int first = Son->EdgeFlags();
    int last = Son->Last()->EdgeFlags();
    return (first & efLeft) | (last & efRight) | (first & efNegative);
}

void TExprChain::Dump(std::string &out) const
{
    out += '[';
    DumpList(out, Son.get());
    out += ']';
}

// ---- TExprFiner ----

TExprFiner::TExprFiner(PExpr formula) : Formula(std::make_unique<TExprChain>(std::move(formula)))
{
    Formula->Parent = this; // its colour follows this node's
}

TExprFiner::~TExprFiner() = default;

TExprClass *TExprFiner::GetFormula() const
{
    return Formula->GetSon();
}

bool TExprFiner::Shrunk() const
{
    // The methods below divide by DivX and DivY when this holds; otherwise the formula lives on
    // this node's own canvas and its measures pass unchanged.
    return Canvas && Canvas->Finer.View;
}

void TExprFiner::Attach()
{
    TCanvas *c = Shrunk() ? Canvas->Finer.View : Canvas;
    Formula->SetCanvas(c);
    TFont f = Font;
    // The resolution must be set before Assign, which converts the size to it.
    if (c)
        f.PixelsPerInch = c->Font.PixelsPerInch;
    f.Assign(Font); // the same size in points at the finer device's resolution
    Formula->SetFont(f);
}

void TExprFiner::FontNotify()
{
    TExprClass::FontNotify();
    Attach();
}

void TExprFiner::CanvasNotify()
{
    TExprClass::CanvasNotify();
    Attach();
}

double TExprFiner::Top()
{
    if (!Shrunk())
        return 0;
    // The formula's midline row on this node's.
    return GetMidLineUp() + 0.5 - (Formula->GetMidLineUp() + 0.5) / Canvas->Finer.DivY;
}

void TExprFiner::Paint(int X, int Y)
{
    if (!Shrunk()) {
        Formula->Draw(X, Y, 0, 0);
        return;
    }
    TCanvas *view = Canvas->Finer.View;
    // The origin carries the position in this device's pixels, so the formula itself is drawn at
    // 0, 0 in its finer ones.
    view->SetViewOrigin(X, Y + Top());
    Formula->Draw(0, 0, 0, 0);
}

int TExprFiner::CalcWidth()
{
    const int w = Formula->GetWidth();
    // Rounded as the view rounds its glyphs' places: the formula's last glyph ends within it.
    return Shrunk() ? int(std::floor(w / Canvas->Finer.DivX + 0.5)) : w;
}

int TExprFiner::CalcHeight()
{
    const int h = Formula->GetHeight();
    if (!Shrunk())
        return h;
    const double d = Canvas->Finer.DivY;
    // As high as its rows above and below the midline shrunk, the midline row kept.
    const int up = int(Round(Formula->GetMidLineUp() / d));
    // Both parts are rounded separately: height 90 with the midline at 41 and DivY = 4 gives 10 +
    // 1 + 12 = 23. CalcMidLine rounds the upper part in the same way, so the two agree.
    const int dn = int(Round((h - 1 - Formula->GetMidLineUp()) / d));
    return up + 1 + dn;
}

int TExprFiner::CalcMidLine(bool FromBottom)
{
    if (!Shrunk())
        return FromBottom ? Formula->GetMidLineDn() : Formula->GetMidLineUp();
    const int up = int(Round(Formula->GetMidLineUp() / Canvas->Finer.DivY));
    return FromBottom ? -(GetHeight() - 1 - up) : up;
}

int TExprFiner::CalcCapDY()
{
    const int v = Formula->GetCapDY();
    // The largest int means that no node set a limit, so it must stay as it is.
    return Shrunk() && v != 2147483647 ? int(Round(v / Canvas->Finer.DivY)) : v;
}

void TExprFiner::CalcCapDX(int &Left, int &Right)
{
    Left = Formula->GetCapDXLeft();
    Right = Formula->GetCapDXRight();
    if (Shrunk()) {
        Left = int(Round(Left / Canvas->Finer.DivX));
        Right = int(Round(Right / Canvas->Finer.DivX));
    }
}

int TExprFiner::EdgeFlags()
{
    return Formula->EdgeFlags();
}

bool TExprFiner::InkBounds(TRect &r)
{
    TRect k;
    if (!Formula->InkBounds(k))
        return false;
    if (!Shrunk()) {
        r = k;
        return true;
    }
    const double dx = Canvas->Finer.DivX, dy = Canvas->Finer.DivY, top = Top();
    // Rounded outwards so that the box holds all the ink: with DivX = 4, columns 5 to 18 become 1
    // to 5. Top is added before rounding, as it may be a fraction.
    r = {int(std::floor(k.Left / dx)), int(std::floor(top + k.Top / dy)), int(std::ceil(k.Right / dx)),
         int(std::ceil(top + k.Bottom / dy))};
    return true;
}

void TExprFiner::Dump(std::string &out) const
{
    DumpList(out, Formula->GetSon()); // the formula's own nodes: the device is no part of it
}

int TExprFiner::ChildLists(const TExprClass *out[3]) const
{
    // Skips the inner chain, so a depth count sees this node as one level and not two.
    out[0] = Formula->GetSon();
    return 1;
}

PExpr SetOnFiner(PExpr formula)
{
    // Spaces at either end stay outside the finer node, those between other nodes go in: space, a,
    // space, b, space becomes space, finer(a, space, b), space.
    auto isSpace = [](const TExprClass *n) { return dynamic_cast<const TExprSpace *>(n) != nullptr; };
    // Leading spaces: cut off and kept in front.
    PExpr lead;
    TExprClass *leadLast = nullptr;
    while (formula && isSpace(formula.get())) {
        // The rest is cut off before the space is moved, so that just this one node goes to the
        // lead list.
        PExpr rest = formula->CutOff();
        TExprClass *n = formula.get();
        if (leadLast)
            leadLast->Next = std::move(formula);
        else
            lead = std::move(formula);
        leadLast = n;
        formula = std::move(rest);
    }
    // Nothing but spaces, or an empty list: there is nothing to wrap.
    if (!formula)
        return lead;
    // Trailing spaces: the list cut after its last other node.
    TExprClass *lastInk = formula.get();
    for (TExprClass *n = formula.get(); n; n = n->Next.get())
        if (!isSpace(n))
            lastInk = n;
    // Must precede the move into TExprFiner, which takes whatever still hangs on the list.
    PExpr tail = lastInk->CutOff();
    PExpr out = std::make_unique<TExprFiner>(std::move(formula));
    out->Next = std::move(tail);
    if (!lead)
        return out;
    leadLast->Next = std::move(out);
    return lead;
}
