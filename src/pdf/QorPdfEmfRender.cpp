// Replays enhanced-metafile records onto a TPdfCanvas. Every size, count and offset is checked
// against its record before use; a corrupt record stops the replay with EPdfInvalidValue.
#include "pdf/QorPdfEmf.h"
#include "pdf/QorPdfPrivate.h"
#include "pdf/QorCommonsHash.h"

#include "platform/AnsiString.h"
#include "platform/FontFactory.h"
#include "platform/Numbers.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sums of untrusted coordinates, kept inside int.
int Sat(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// A NaN or an infinity becomes 0, because clamp lets a NaN through and converting that to int is
// undefined.
int Sat(double v) { return std::isfinite(v) ? int(std::clamp(v, double(INT32_MIN), double(INT32_MAX))) : 0; }

// The offset is that of the whole record in the metafile, not that of the field that failed. Being
// noreturn, it lets callers go on as if the check had passed.
[[noreturn]] void Corrupt(uint32_t type, size_t offset)
{
    throw EPdfInvalidValue("Corrupt metafile record " + std::to_string(type) + " at offset " + std::to_string(offset));
}

// A bounds-checked view of one record.
struct TRecord {
    uint32_t Type;
    std::string_view Data; // whole record including its 8-byte head
    // Start of the record within the metafile, kept for the error message.
    size_t Offset;

    // The end is exclusive: a field that finishes exactly at the record's last byte passes.
    void Need(size_t end) const
    {
        if (end > Data.size())
            Corrupt(Type, Offset);
    }
    // The copy by memcpy is needed because fields may sit at odd offsets, as the rectangles in
    // Comment do at byte 13. The bytes are taken in host order, so the host must be little-endian
    // like the format.
    template <class T> T Get(size_t at) const
    {
        Need(at + sizeof(T));
        T v;
        std::memcpy(&v, Data.data() + at, sizeof(T));
        return v;
    }
    uint32_t U32(size_t at) const { return Get<uint32_t>(at); }
    int32_t I32(size_t at) const { return Get<int32_t>(at); }
    int16_t I16(size_t at) const { return Get<int16_t>(at); }
    uint16_t U16(size_t at) const { return Get<uint16_t>(at); }
    uint8_t U8(size_t at) const { return Get<uint8_t>(at); }
    // A NaN or infinity reads as 0, so that it cannot spread through the transform products into
    // every later coordinate.
    float F32(size_t at) const
    {
        float f = Get<float>(at);
        return std::isfinite(f) ? f : 0.0f;
    }
    // Sixteen bytes in the order left, top, right, bottom. The corners are not sorted here;
    // callers that need them in order swap them themselves.
    TRect Rect(size_t at) const { return {I32(at), I32(at + 4), I32(at + 8), I32(at + 12)}; }
    // count items of itemSize bytes at offset, all inside the record
    void NeedArray(size_t at, uint64_t count, size_t itemSize) const
    {
        // The count is compared on its own first, which keeps the product below it small enough
        // not to wrap. A count of 0xFFFFFFFF in a 100-byte record already fails there, as items
        // take at least one byte each.
        if (count > Data.size() || at + count * itemSize > Data.size())
            Corrupt(Type, Offset);
    }
};

// An affine transform for row vectors: x' = x*M11 + y*M21 + Dx and y' = x*M12 + y*M22 + Dy. The
// defaults are the identity.
struct TXForm {
    float M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
};

// The result applies a first and then b, so the order of the arguments matters. With a moving by
// 10 in x and b doubling, Dx is 10 * 2 + 0 = 20; the other way round it would be 10.
TXForm Multiply(const TXForm &a, const TXForm &b)
{
    return {a.M11 * b.M11 + a.M12 * b.M21, a.M11 * b.M12 + a.M12 * b.M22, a.M21 * b.M11 + a.M22 * b.M21,
            a.M21 * b.M12 + a.M22 * b.M22, a.Dx * b.M11 + a.Dy * b.M21 + b.Dx, a.Dx * b.M12 + a.Dy * b.M22 + b.Dy};
}

using TLogFont = TPdfLogFont;

// A recorded colour: a system colour named by its index is resolved; "no colour" reads as black.
TColor Colour(uint32_t v) { return v == clNone ? 0 : ResolveSysColor(v) & 0xFFFFFF; }

// Common part of two rectangles; widths and heights below 0 become 0.
TPdfBox Intersect(const TPdfBox &a, const TPdfBox &b)
{
    // Works on edges and goes back to sizes at the end. Spans 0..10 and 20..30 give l = 20 and r =
    // 10, so the width of -10 becomes 0 and the box is empty.
    const double l = std::max(a.Left, b.Left), t = std::max(a.Top, b.Top);
    const double r = std::min(a.Left + a.Width, b.Left + b.Width), btm = std::min(a.Top + a.Height, b.Top + b.Height);
    return {l, t, std::max(0.0, r - l), std::max(0.0, btm - t)};
}

// One slot of the metafile's handle table. Kind tells which of the other fields mean anything; a
// slot that is reused keeps old values in the fields its new kind does not set.
struct TObject {
    int Kind = 0; // 0 none, 1 pen, 2 brush, 6 font
    TColor Color = 0;
    // For a pen, the dash style in the low four bits and the line cap in bits 8 to 11; for a
    // brush, its style number.
    uint32_t Style = 0;
    // Pen width in logical units. A negative one makes the pen a null pen when it is selected.
    float Width = 0;
    // Set for brushes alone; whether a pen is null is worked out from its style and width in
    // SelectObject.
    bool Null = false;
    TLogFont Font;
};

// Everything a SAVEDC record must keep. The block is copied as a whole, so a new setting that has
// to survive save and restore belongs here and not in TPdfEnum.
struct TState {
    // Current position in logical units; the mapping is applied when it is handed to the canvas.
    TPoint Position;
    // True when a move to Position is already in the open path, so the next line or curve must not
    // add another.
    bool Moved = false;
    TPoint WindowExt{1, 1}, ViewportExt{1, 1}, WindowOrg, ViewportOrg;
    TXForm World;
    // Both boxes are already mapped to the page by BoxI, so a later change of the mapping does not
    // move them.
    TPdfBox MetaClip, ClipRect;
    // While true, ClipRect is not consulted and MetaClip is the clip in force.
    bool NoClip = true;
    // PolyFillMode 1 fills by the even-odd rule and other values by the winding rule. ArcDirection
    // 2 means clockwise.
    uint32_t MapMode = 1, PolyFillMode = 1, StretchMode = 3, ArcDirection = 1;
    bool PenNull = false;
    TColor PenColor = 0;
    uint32_t PenStyle = 0;
    float PenWidth = 1;
    bool BrushNull = true;
    TColor BrushColor = 0xFFFFFF;
    uint32_t BrushStyle = 0;
    TColor TextColor = 0;
    // TextAlign is a set of bits: 1 takes the current position as reference point, mask 6 is the
    // horizontal and mask 0x18 the vertical alignment. BkMode 2 is opaque.
    uint32_t TextAlign = 0, BkMode = 2;
    TColor BkColor = 0xFFFFFF;
    TLogFont Font;
};

// Run cuts the metafile into records and Record carries each one out, either by changing the
// current TState or by drawing on the canvas. Pen and brush reach the canvas late, just before a
// figure is drawn, and pass through caches that drop repeated settings. Code that sets a colour,
// dash or width on the canvas directly, or restores its state, must therefore reset the matching
// cache.
class TPdfEnum {
public:
    TPdfEnum(TPdfCanvas &c, int fitMode, int clipMode, float kb, float kt)
        : C(c), FitMode(fitMode), ClipMode(clipMode), KernBottom(kb), KernTop(kt)
    {
    }
    void Run(std::string_view emf);

private:
    // The state on top of the stack. A reference taken from it keeps pointing to the same slot
    // when StateIndex changes, so it has to be fetched again after a save or restore.
    TState &S() { return States[size_t(StateIndex)]; }
    void Record(const TRecord &r);
    void UpdateTransform(const TXForm *xf, int mode);
    void StrokePending();
    void SelectPen();
    void PrepareShape();
    void PaintShape();
    void FillRectWithBrush(const TPdfBox &b, bool clearPath);
    void SetFillColor(TColor c);
    void SetStrokeColor(TColor c);
    void SelectObject(uint32_t index);
    // Gives null for handle 0 and for handles beyond the table; callers then skip the record
    // instead of failing.
    TObject *Obj(uint32_t index);
    void Poly(const TRecord &r, bool p16, int kind);
    void PolyPoly(const TRecord &r, bool p16, bool polygon);
    void Text(const TRecord &r);
    void Bitmap(const TRecord &r);
    void PolyDraw(const TRecord &r, bool p16);
    void GradientFill(const TRecord &r);
    void FillRegion(const TRecord &r);
    void Comment(const TRecord &r);
    // The canvas's flag doubles as the mark of a BEGINPATH bracket. While it is set, line records
    // only add to the path and leave the painting to a later record.
    bool PathOpen() const { return C.NewPathFlag; }
    TPdfBox Effective() { return S().NoClip ? S().MetaClip : S().ClipRect; }

    TPdfCanvas &C;
    // FitMode picks how text is brought to its recorded width: 0 by horizontal scaling, 1 by word
    // spacing, 2 by placing each character. ClipMode picks the clip for text without a rectangle
    // of its own: 1 its bounds, 2 the current clip; 3 turns text clipping off.
    int FitMode, ClipMode;
    // Limits in percent: text whose recorded width lies between them, relative to its measured
    // width, is not stretched.
    float KernBottom, KernTop;
    // Colours are masked to 24 bits before they are compared, so this start value matches none of
    // them and forces the next colour out.
    TColor StrokeCache = 0xFFFFFFFF, FillCache = 0xFFFFFFFF;
    // Wider than the 32-bit style, so that -1 can stand for "unknown" without colliding with a
    // recorded style.
    int64_t PenStyleCache = -1;
    double LineWidthCache = -1;
    // Lines were added to the canvas path but not stroked yet. StrokePending settles them before
    // the pen, the mapping or the kind of figure changes.
    bool LinePending = false;
    // device units per logical unit (|viewport extent / window extent|) of each axis, and the
    // angle of a rotating world transform (radians, 0 without one)
    double RatioX = 1, RatioY = 1;
    double WorldAngle = 0;
    // Handle n lives at index n - 1. The header record sizes the table, and pointers from Obj hold
    // until that happens again.
    std::vector<TObject> Objects;
    // Stays within 0..31: saving stops at the last slot and restoring at the first.
    int StateIndex = 0;
    std::array<TState, 32> States{};
};

void TPdfEnum::Run(std::string_view emf)
{
    size_t pos = 0;
    bool first = true;
    // A tail shorter than a record head ends the replay quietly, as does a metafile without an end
    // record.
    while (pos + 8 <= emf.size()) {
        uint32_t type, size;
        std::memcpy(&type, emf.data() + pos, 4);
        std::memcpy(&size, emf.data() + pos + 4, 4);
        // A size of 0 would keep the loop on the same record forever. The last test subtracts from
        // the total instead of adding to pos, so a huge size cannot wrap round.
        if (size < 8 || size % 4 != 0 || size > emf.size() - pos)
            Corrupt(type, pos);
        // The header must come first because it sizes the object table and sets up the mapping
        // that later records rely on.
        if (first && type != EMR_HEADER)
            Corrupt(type, pos);
        first = false;
        TRecord r{type, emf.substr(pos, size), pos};
        Record(r);
        pos += size;
        // Bytes after the end record are not looked at.
        if (type == EMR_EOF)
            break;
    }
}

// Must run while the old pen and state are still current, since S().PenNull decides whether the
// lines are stroked or dropped.
void TPdfEnum::StrokePending()
{
    if (LinePending) {
        LinePending = false;
        if (!S().PenNull)
            C.Stroke();
        else { // lines of a null pen are dropped, never joined to the next figure
            C.NewPath();
            C.NewPathFlag = false; // no path was begun
        }
    }
}

// Writes a colour to the page only when it differs from the last one written. Dropping the top
// byte keeps real colours apart from the cache's reset value.
void TPdfEnum::SetFillColor(TColor c)
{
    c &= 0xFFFFFF;
    if (c != FillCache) {
        FillCache = c;
        C.SetRGBFillColor(c);
    }
}

void TPdfEnum::SetStrokeColor(TColor c)
{
    c &= 0xFFFFFF;
    if (c != StrokeCache) {
        StrokeCache = c;
        C.SetRGBStrokeColor(c);
    }
}

// Brings the canvas's stroke colour, dash, cap and width in line with the current pen, sending
// only what changed.
void TPdfEnum::SelectPen()
{
    TState &s = S();
    // Nothing is drawn with a null pen; forgetting the caches makes the next real pen send all its
    // settings.
    if (s.PenNull) {
        StrokeCache = 0xFFFFFFFF;
        PenStyleCache = -1;
        LineWidthCache = -1;
        return;
    }
    SetStrokeColor(s.PenColor);
    if (int64_t(s.PenStyle) != PenStyleCache) {
        PenStyleCache = s.PenStyle;
        // The low four bits hold the dash style. Numbers outside 1 to 4 draw a solid line.
        switch (s.PenStyle & 15) {
        case 1: C.SetDash({4, 4}, 0); break;
        case 2: C.SetDash({1, 1}, 0); break;
        case 3: C.SetDash({4, 1, 1, 1}, 0); break;
        case 4: C.SetDash({4, 1, 1, 1, 1, 1}, 0); break;
        default: C.SetDash({}, 0);
        }
        // The cap numbers differ between the two formats: in PDF 0 is flat, 1 round and 2 square,
        // while the metafile has round as 0, square as 0x100 and flat as 0x200.
        switch (s.PenStyle & 0x0F00) {
        case 0x100: C.SetLineCap(2); break;
        case 0x200: C.SetLineCap(0); break;
        default: C.SetLineCap(1);
        }
    }
    // the pen's width is in logical units (a cosmetic pen of width 0 draws one unit)
    double w = C.M11 * (s.PenWidth == 0 ? 1 : s.PenWidth) * C.FactorX;
    // The cached value leaves out RatioX, so a change of the window or viewport alone would go
    // unnoticed here; UpdateTransform resets the cache for that reason. A pen of width 10 with M11
    // = 1, FactorX = 0.75 and RatioX = 0.1 comes out 0.75 wide.
    if (w != LineWidthCache) {
        LineWidthCache = w;
        C.SetLineWidth(w * RatioX);
    }
}

// Call this before the first path segment: PDF allows no colour or line settings between building
// a path and painting it. PaintShape is its counterpart once the path is complete.
void TPdfEnum::PrepareShape()
{
    StrokePending();
    SelectPen();
    if (!S().BrushNull)
        SetFillColor(S().BrushColor);
}

// Ends the path in each of the four cases. With neither pen nor brush the path is thrown away,
// otherwise it would become part of the next figure.
void TPdfEnum::PaintShape()
{
    TState &s = S();
    if (s.BrushNull && s.PenNull)
        C.NewPath();
    else if (s.BrushNull)
        C.Stroke();
    else if (s.PenNull)
        C.Fill();
    else
        C.FillStroke();
}

// The box is in page coordinates, as BoxI returns it. Pass clearPath as true when no path may
// count as open afterwards; with a null brush neither the path nor the flag is touched.
void TPdfEnum::FillRectWithBrush(const TPdfBox &b, bool clearPath)
{
    if (S().BrushNull)
        return;
    C.NewPath();
    SetFillColor(S().BrushColor);
    C.Rectangle(b.Left, b.Top, b.Width, b.Height);
    C.Fill();
    if (clearPath)
        C.NewPathFlag = false;
}

// Recomputes the canvas mapping from the current state. Pass null for xf when only the window,
// viewport or map mode changed; otherwise mode tells how xf is combined with the world transform.
void TPdfEnum::UpdateTransform(const TXForm *xf, int mode)
{
    StrokePending();
    TState &s = S();
    C.WindowOrgX = s.WindowOrg.x;
    C.WindowOrgY = s.WindowOrg.y;
    C.ViewportOrgX = s.ViewportOrg.x;
    C.ViewportOrgY = s.ViewportOrg.y;
    // Held as doubles because the isotropic mode below can leave a fractional extent.
    double wx = s.WindowExt.x, wy = s.WindowExt.y, vx = s.ViewportExt.x, vy = s.ViewportExt.y;
    // Fixed map modes: logical units per inch against the reference device's pixels per inch
    // (y grows upwards in all of them).
    double dpi = C.Doc ? C.Doc->ScreenLogPixels : 96;
    switch (s.MapMode) {
    case 1: wx = wy = vx = vy = 1; break;               // text: device units
    // 254 units of 0.1 mm are one inch, which maps to dpi pixels: at 96 dpi a length of 127 units
    // becomes 48 pixels. The next four modes work alike with their own units per inch.
    case 2: wx = wy = 254; vx = dpi; vy = -dpi; break;   // 0.1 mm
    case 3: wx = wy = 2540; vx = dpi; vy = -dpi; break;  // 0.01 mm
    case 4: wx = wy = 100; vx = dpi; vy = -dpi; break;   // 0.01 inch
    case 5: wx = wy = 1000; vx = dpi; vy = -dpi; break;  // 0.001 inch
    case 6: wx = wy = 1440; vx = dpi; vy = -dpi; break;  // twips
    case 7: // isotropic: the larger axis scale is brought down to the smaller
        // Zero extents are left alone, as the scales divide by them. With a window of 100 x 100
        // and a viewport of 200 x 100 the scales are 2 and 1, so vx becomes 200 * 1 / 2 = 100. The
        // signs survive because the factor is positive.
        if (wx != 0 && wy != 0 && vx != 0 && vy != 0) {
            double sx = std::fabs(vx / wx), sy = std::fabs(vy / wy);
            if (sx > sy)
                vx *= sy / sx;
            else if (sy > sx)
                vy *= sx / sy;
        }
        break;
    default: break; // anisotropic: as given
    }
    // The window extent is a divisor, so 0 is replaced by 1.
    C.WindowExtX = wx == 0 ? 1 : wx;
    C.WindowExtY = wy == 0 ? 1 : wy;
    C.ViewportExtX = vx;
    C.ViewportExtY = vy;
    RatioX = C.WindowExtX != 0 ? std::fabs(vx / C.WindowExtX) : 1;
    RatioY = C.WindowExtY != 0 ? std::fabs(vy / C.WindowExtY) : 1;
    LineWidthCache = -1; // the same pen may now be wider or narrower
    if (xf) {
        switch (mode) {
        case 1: s.World = TXForm{}; break;
        // Mode 2 applies the new transform before the present one, mode 3 after it.
        case 2: s.World = Multiply(*xf, s.World); break;
        case 3: s.World = Multiply(s.World, *xf); break;
        default: s.World = *xf;
        }
    }
    const TXForm &w = s.World;
    WorldAngle = 0;
    // The canvas takes over an unturned transform with positive scales. For a rotation Text builds
    // its own matrix from World, and WorldAngle tells it to do so.
    if (w.M11 > 0 && w.M22 > 0 && w.M12 == 0 && w.M21 == 0) {
        C.M11 = w.M11;
        C.M22 = w.M22;
        C.Dx = w.Dx;
        C.Dy = w.Dy;
    } else if (w.M11 == w.M22 && w.M21 == -w.M12) // a rotation: kept for text
        WorldAngle = std::atan2(double(w.M12), double(w.M11));
}

// The returned slot may be empty or deleted; its Kind is then 0.
TObject *TPdfEnum::Obj(uint32_t index)
{
    if (index == 0 || index > Objects.size())
        return nullptr;
    return &Objects[index - 1];
}

// With the top bit set the number names a stock object, otherwise a handle of the table. Pending
// lines are settled before the pen changes, but not for a brush or font, which have no effect on
// lines.
void TPdfEnum::SelectObject(uint32_t index)
{
    TState &s = S();
    if (index & 0x80000000u) {
        uint32_t stock = index & 0x7FFFFFFF;
        // Stock brushes 0 to 4, from white to black. All are greys, so the order of the colour
        // bytes does not matter.
        static const TColor brushes[] = {0xFFFFFF, 0xAAAAAA, 0x808080, 0x666666, 0x000000};
        if (stock <= 4) {
            s.BrushNull = false;
            s.BrushColor = brushes[stock];
            s.BrushStyle = 0;
        } else if (stock == 5)
            s.BrushNull = true;
        else if (stock == 6 || stock == 7) {
            StrokePending();
            s.PenNull = false;
            s.PenColor = stock == 6 ? 0xFFFFFF : 0;
            s.PenStyle = 0;
            s.PenWidth = 1;
        } else if (stock == 8) {
            StrokePending();
            s.PenNull = true;
            s.PenStyle = 5;
        }
        return;
    }
    // An unknown handle keeps the present selection.
    TObject *o = Obj(index);
    if (!o)
        return;
    // The values are copied into the state, so deleting or replacing the object later does not
    // change what is selected. An empty slot has Kind 0 and matches no branch.
    if (o->Kind == 1) {
        StrokePending();
        s.PenColor = o->Color;
        s.PenStyle = o->Style;
        s.PenWidth = o->Width;
        // Style 5 in the low bits is the null pen.
        s.PenNull = o->Width < 0 || (o->Style & 15) == 5;
    } else if (o->Kind == 2) {
        s.BrushNull = o->Null;
        s.BrushColor = o->Color;
        s.BrushStyle = o->Style;
    } else if (o->Kind == 6)
        s.Font = o->Font;
}

// Reads a counted point array, in 16-bit pairs when p16 is set and 32-bit pairs otherwise. The
// length check comes before the vector is made, so a corrupt count cannot ask for a huge
// allocation.
std::vector<TPoint> Points(const TRecord &r, size_t countAt, size_t pointsAt, bool p16)
{
    uint32_t n = r.U32(countAt);
    r.NeedArray(pointsAt, n, p16 ? 4 : 8);
    std::vector<TPoint> pts(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (p16)
            pts[i] = {r.I16(pointsAt + i * 4), r.I16(pointsAt + i * 4 + 2)};
        else
            pts[i] = {r.I32(pointsAt + i * 8), r.I32(pointsAt + i * 8 + 4)};
    }
    return pts;
}

// kind: 0 bezier, 1 polygon, 2 polyline, 3 bezier-to, 4 polyline-to
void TPdfEnum::Poly(const TRecord &r, bool p16, int kind)
{
    std::vector<TPoint> pts = Points(r, 24, 28, p16);
    TState &s = S();
    // Also protects pts[0] and pts.back() below.
    if (pts.empty())
        return;
    if ((kind == 1 || kind == 2) && s.PenNull && s.BrushNull)
        return;
    // A polygon needs pen and brush, the other kinds the pen alone.
    if (kind == 1)
        PrepareShape();
    else if (!s.PenNull)
        SelectPen();
    size_t i = 0;
    // The "to" kinds start at the current position and use all their points for segments. The move
    // is left out when an open path has already reached that position.
    if (kind == 3 || kind == 4) {
        if (!PathOpen() && !s.Moved)
            C.MoveToI(s.Position.x, s.Position.y);
    } else {
        C.MoveToI(pts[0].x, pts[0].y);
        i = 1;
    }
    if (kind == 0 || kind == 3) {
        // Each curve takes three points, and an incomplete group at the end is not drawn. A plain
        // bezier of 7 points starts at i = 1 and gives curves at 1 and 4; with 6 points only the
        // one at 1 is drawn.
        for (; i + 2 < pts.size() + 0 && i + 2 <= pts.size() - 1; i += 3)
            C.CurveToCI(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
    } else
        for (; i < pts.size(); ++i)
            C.LineToI(pts[i].x, pts[i].y);
    s.Position = pts.back();
    s.Moved = false;
    if (kind == 1) {
        C.ClosePath();
        PaintShape();
        return;
    }
    // Inside a path bracket the segments stay in the path for the record that paints it.
    if (!PathOpen()) {
        if (s.PenNull)
            C.NewPath();
        else
            C.Stroke();
    }
}

// All figures go into a single path that is painted once, so that the fill rule can turn
// overlapping figures into holes.
void TPdfEnum::PolyPoly(const TRecord &r, bool p16, bool polygon)
{
    uint32_t nPolys = r.U32(24);
    uint32_t total = r.U32(28);
    r.NeedArray(32, nPolys, 4);
    // The points follow the list of counts: with two figures the counts take bytes 32 to 39 and
    // the points start at 40.
    size_t ptsAt = 32 + size_t(nPolys) * 4;
    r.NeedArray(ptsAt, total, p16 ? 4 : 8);
    PrepareShape();
    bool wasOpen = PathOpen();
    if (!wasOpen)
        C.NewPath();
    // 64 bits wide, so that k + n cannot wrap for a corrupt count.
    uint64_t k = 0;
    TState &s = S();
    for (uint32_t p = 0; p < nPolys; ++p) {
        uint32_t n = r.U32(32 + size_t(p) * 4);
        // The counts are checked as a running sum, since each may be valid alone while together
        // they pass the total.
        if (k + n > total)
            Corrupt(r.Type, r.Offset);
        TPoint first{};
        for (uint32_t i = 0; i < n; ++i, ++k) {
            TPoint pt = p16 ? TPoint{r.I16(ptsAt + k * 4), r.I16(ptsAt + k * 4 + 2)}
                            : TPoint{r.I32(ptsAt + k * 8), r.I32(ptsAt + k * 8 + 4)};
            if (i == 0) {
                first = pt;
                C.MoveToI(pt.x, pt.y);
            } else
                C.LineToI(pt.x, pt.y);
            s.Position = pt;
        }
        // A polygon is closed by an explicit line back to its first point; a figure without points
        // has none to return to.
        if (polygon && n > 0)
            C.LineToI(first.x, first.y);
        s.Moved = false;
    }
    if (!polygon || s.BrushNull) {
        if (s.PenNull)
            C.NewPath();
        else
            C.Stroke();
    } else if (s.PenNull)
        s.PolyFillMode == 1 ? C.EoFill() : C.Fill();
    else
        s.PolyFillMode == 1 ? C.EoFillStroke() : C.FillStroke();
}

// A blit's raster operation as it would come out on white paper. Where the operation leaves the
// page unchanged for some source pixels (white ones for AND, black ones for OR and XOR), those
// pixels become the returned transparent colour, so that what lies below stays visible.
std::optional<TColor> ApplyRasterOperation(QImage &img, uint32_t rop, TColor brush)
{
    // The rule sits in the third byte of the operation: 0x00CC0020 gives 0xCC.
    const uint32_t code = (rop >> 16) & 0xFF;
    if (code == 0xCC) // source copy
        return std::nullopt;
    if (code == 0x88) // source AND page: white pixels change nothing
        return clWhite;
    if (code == 0xEE) // source OR page: black pixels change nothing
        return clBlack;
    const bool xorSource = code == 0x66; // black pixels change nothing; others invert white paper
    // TColor keeps red in its low byte and QRgb keeps it in the third, so the brush is converted
    // before its bits meet the source's.
    const QRgb p = qRgb(GetRValue(brush), GetGValue(brush), GetBValue(brush));
    for (int y = 0; y < img.height(); ++y) {
        auto *px = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t src = px[x] & 0xFFFFFF, pat = p & 0xFFFFFF, dst = 0xFFFFFF;
            uint32_t out = 0;
            // Bit i of the code is the result for one mix of inputs: 4 in i stands for the
            // pattern, 2 for the source, 1 for the page. Code 0x33 has bits 0, 1, 4 and 5 set,
            // just those without the 2, so the result is the inverted source.
            for (int i = 0; i < 8; ++i) // the rule's truth table over pattern, source and page bits
                if (code & (1u << i))
                    out |= ((i & 4) ? pat : ~pat) & ((i & 2) ? src : ~src) & ((i & 1) ? dst : ~dst);
            // The alpha byte is forced to opaque, as the inversions above spill into it.
            px[x] = 0xFF000000u | (out & 0xFFFFFF);
        }
    }
    // The white returned here is the result, not the source: for 0x66 a black source bit over
    // white paper meets bits 1 and 5, both set, and gives white. Those pixels are the ones that
    // leave the page alone.
    if (xorSource)
        return clWhite;
    return std::nullopt;
}

// Reads the two record layouts into one set of variables, checks and decodes the bitmap, cuts out
// the source part and places it on the page. A palette or direct-colour bitmap ends up as a 32-bit
// image, which the raster operation then works on.
void TPdfEnum::Bitmap(const TRecord &r)
{
    TRect dest;
    int srcX = 0, srcY = 0, srcW = 0, srcH = 0;
    uint32_t offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0, rop = 0;
    if (r.Type == EMR_STRETCHDIBITS) {
        int xd = r.I32(24), yd = r.I32(28);
        srcX = r.I32(32);
        srcY = r.I32(36);
        srcW = r.I32(40);
        srcH = r.I32(44);
        offBmi = r.U32(48);
        cbBmi = r.U32(52);
        offBits = r.U32(56);
        cbBits = r.U32(60);
        rop = r.U32(68);
        // Position and size are added in 64 bits and clamped, so the far edge cannot overflow.
        dest = {xd, yd, Sat(int64_t(xd) + r.I32(72)), Sat(int64_t(yd) + r.I32(76))};
    } else { // BITBLT, STRETCHBLT, TRANSPARENTBLT (same layout, the colour in place of the operation)
        int xd = r.I32(24), yd = r.I32(28), cx = r.I32(32), cy = r.I32(36);
        rop = r.U32(40);
        srcX = r.I32(44);
        srcY = r.I32(48);
        offBmi = r.U32(84);
        cbBmi = r.U32(88);
        offBits = r.U32(92);
        cbBits = r.U32(96);
        dest = {xd, yd, Sat(int64_t(xd) + cx), Sat(int64_t(yd) + cy)};
        if (r.Type == EMR_STRETCHBLT || r.Type == EMR_TRANSPARENTBLT) {
            srcW = r.I32(100);
            srcH = r.I32(104);
        } else {
            srcW = cx;
            srcH = cy;
        }
        // the source transform: its offsets move the source origin, its scales the source size
        const float sm11 = r.F32(52), sm22 = r.F32(64), sdx = r.F32(68), sdy = r.F32(72);
        srcX = Sat(double(srcX) + sdx);
        srcY = Sat(double(srcY) + sdy);
        // A scale of 0 or below leaves the recorded size as it is.
        if (sm11 > 0)
            srcW = Sat(double(srcW) * sm11);
        if (sm22 > 0)
            srcH = Sat(double(srcH) * sm22);
        // Without a source bitmap only the plain brush fill can be drawn; other operations are
        // passed over.
        if (cbBmi == 0 || cbBits == 0) {
            if (rop == 0x00F00021 && r.Type != EMR_TRANSPARENTBLT) {
                FillRectWithBrush(C.BoxI(dest, true), true);
            }
            return;
        }
    }
    // The 40 bytes are the smallest header, which covers the fixed fields read next. The sums are
    // made in 64 bits because two 32-bit values could wrap to a small end.
    if (cbBmi < 40 || uint64_t(offBmi) + cbBmi > r.Data.size() || uint64_t(offBits) + cbBits > r.Data.size())
        Corrupt(r.Type, r.Offset);
    uint32_t hdrSize = r.U32(offBmi);
    // A positive height means that the rows are stored from the bottom up, a negative one from the
    // top down.
    int32_t bw = r.I32(offBmi + 4), bh = r.I32(offBmi + 8);
    uint16_t bpp = r.U16(offBmi + 14);
    uint32_t compression = r.U32(offBmi + 16);
    uint32_t clrUsed = r.U32(offBmi + 32);
    if (hdrSize < 40 || hdrSize > cbBmi || bw <= 0 || bh == 0 || bw > 65535 || std::abs(bh) > 65535 || compression != 0)
        Corrupt(r.Type, r.Offset);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        Corrupt(r.Type, r.Offset);
    // Rows are padded to four bytes. Five pixels of 24 bits are 120 bits: (120 + 31) / 32 = 4
    // words, or 16 bytes.
    uint64_t stride = (uint64_t(bw) * bpp + 31) / 32 * 4;
    uint64_t height = uint64_t(std::abs(bh));
    if (stride * height > cbBits)
        Corrupt(r.Type, r.Offset);
    // A colour count of 0 stands for the full palette of the depth, such as 256 entries for 8
    // bits.
    uint32_t colours = bpp <= 8 ? (clrUsed ? clrUsed : (1u << bpp)) : 0;
    if (colours > 256 || uint64_t(hdrSize) + uint64_t(colours) * 4 > cbBmi)
        Corrupt(r.Type, r.Offset);
    QImage img(bw, int(height), QImage::Format_RGB32);
    if (img.isNull())
        Corrupt(r.Type, r.Offset);
    // Always 256 entries, so a pixel index beyond the recorded palette stays inside the vector and
    // reads as black.
    std::vector<QRgb> pal(256, 0xFF000000);
    for (uint32_t i = 0; i < colours; ++i) {
        size_t at = offBmi + hdrSize + i * 4;
        // Palette entries are stored as blue, green, red and a spare byte.
        pal[i] = qRgb(r.U8(at + 2), r.U8(at + 1), r.U8(at));
    }
    bool bottomUp = bh > 0;
    // A world transform that mirrors y swaps the row order once more.
    if (r.Type == EMR_STRETCHDIBITS && S().World.M22 < 0)
        bottomUp = !bottomUp;
    for (uint64_t y = 0; y < height; ++y) {
        const auto *src = reinterpret_cast<const uint8_t *>(r.Data.data() + offBits + (bottomUp ? height - 1 - y : y) * stride);
        auto *dst = reinterpret_cast<QRgb *>(img.scanLine(int(y)));
        for (int x = 0; x < bw; ++x) {
            switch (bpp) {
            // The leftmost pixel is the highest bit: x = 10 is in byte 1 at bit 7 - 2 = 5. With 4
            // bits per pixel the even x takes the high half of the byte.
            case 1: dst[x] = pal[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: dst[x] = pal[(src[x >> 1] >> (x & 1 ? 0 : 4)) & 15]; break;
            case 8: dst[x] = pal[src[x]]; break;
            case 24: dst[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]); break;
            // 32 bits per pixel; the fourth byte is not used as alpha.
            default: dst[x] = qRgb(src[x * 4 + 2], src[x * 4 + 1], src[x * 4]);
            }
        }
    }
    // A source size of 0 or below skips the cut and uses the whole bitmap.
    if (srcW > 0 && srcH > 0 && (srcX != 0 || srcY != 0 || srcW != bw || srcH != int(height))) {
        // never beyond the bits
        int64_t x0 = std::max<int64_t>(srcX, 0), y0 = std::max<int64_t>(srcY, 0);
        // With srcX = -5, srcW = 20 and a bitmap 10 wide the part runs from 0 to min(15, 10) = 10.
        // A part wholly outside the bitmap draws nothing.
        int64_t x1 = std::min<int64_t>(int64_t(srcX) + srcW, bw), y1 = std::min<int64_t>(int64_t(srcY) + srcH, int64_t(height));
        if (x1 <= x0 || y1 <= y0)
            return;
        img = img.copy(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    }
    TPdfBox box = C.BoxI(dest, true);
    // the box of BoxI spans to the last pixel; the image covers whole pixels
    box.Width = std::fabs(C.I2X(dest.Right) - C.I2X(dest.Left));
    box.Height = std::fabs(C.I2Y(dest.Bottom) - C.I2Y(dest.Top));
    box.Top = std::min(C.I2Y(dest.Bottom), C.I2Y(dest.Top));
    TPdfBox clip = Effective();
    // Lines recorded before the image have to be painted before it to keep the stacking order.
    StrokePending();
    std::optional<TColor> transparent;
    // For this record type the field read as the operation holds the colour that is to stay
    // transparent.
    if (r.Type == EMR_TRANSPARENTBLT)
        transparent = Colour(rop);
    else
        transparent = ApplyRasterOperation(img, rop, S().BrushNull ? clWhite : S().BrushColor);
    // An empty clip box is passed as null.
    C.AddBitmapImage(img, &box, clip.Width > 0 && clip.Height > 0 ? &clip : nullptr, transparent);
}

// Draws points whose meaning comes from a parallel list of type bytes, one for each point.
void TPdfEnum::PolyDraw(const TRecord &r, bool p16)
{
    std::vector<TPoint> pts = Points(r, 24, 28, p16);
    if (pts.empty())
        return;
    // The types follow the points: five 16-bit points end at 28 + 20 = 48.
    size_t typesAt = 28 + pts.size() * (p16 ? 4 : 8);
    r.NeedArray(typesAt, pts.size(), 1);
    TState &s = S();
    if (!s.PenNull)
        SelectPen();
    for (size_t i = 0; i < pts.size(); ++i) {
        uint8_t type = r.U8(typesAt + i);
        // The lowest bit asks to close the figure and the rest is the type, so 3 is a line (2)
        // that also closes.
        bool close = type & 1;
        type &= ~1;
        if (type == 6)
            C.MoveToI(pts[i].x, pts[i].y);
        else if (type == 2)
            C.LineToI(pts[i].x, pts[i].y);
        else if (type == 4 && i + 2 < pts.size()) {
            C.CurveToCI(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
            // Steps to the curve's last point, so that Position below becomes its end. An unknown
            // type or a curve short of points ends the drawing.
            i += 2;
        } else
            break;
        s.Position = pts[i];
        if (close) // closes the figure to its start point
            C.ClosePath();
    }
    s.Moved = false;
    if (!PathOpen()) {
        if (s.PenNull)
            C.NewPath();
        else
            C.Stroke();
    }
}

// Each triangle or rectangle is filled with one flat colour, that of its first vertex.
void TPdfEnum::GradientFill(const TRecord &r)
{
    uint32_t nVer = r.U32(24), nTri = r.U32(28), mode = r.U32(32);
    if (nVer == 0)
        return;
    r.NeedArray(36, nVer, 16);
    size_t objAt = 36 + size_t(nVer) * 16;
    // Mode 2 lists triangles of three vertex numbers, the other modes rectangles of two corners.
    size_t objSize = mode == 2 ? 12 : 8;
    r.NeedArray(objAt, nTri, objSize);
    auto vertex = [&](uint32_t i) {
        // The number comes from the record and is used to compute an offset. The colour lambda
        // makes no such check, so call vertex for the same number first.
        if (i >= nVer)
            Corrupt(r.Type, r.Offset);
        return TPoint{r.I32(36 + size_t(i) * 16), r.I32(36 + size_t(i) * 16 + 4)};
    };
    auto colour = [&](uint32_t i) {
        size_t at = 36 + size_t(i) * 16 + 8;
        // Channels are 16 bits wide and their high byte is the 8-bit value: 0xFF00 gives 255.
        return RGB(r.U16(at) >> 8, r.U16(at + 2) >> 8, r.U16(at + 4) >> 8);
    };
    StrokePending();
    C.NewPath();
    for (uint32_t t = 0; t < nTri; ++t) {
        size_t at = objAt + t * objSize;
        if (mode == 2) {
            uint32_t a = r.U32(at), b = r.U32(at + 4), c = r.U32(at + 8);
            TPoint pa = vertex(a), pb = vertex(b), pc = vertex(c);
            SetFillColor(colour(a));
            C.MoveToI(pa.x, pa.y);
            C.LineToI(pb.x, pb.y);
            C.LineToI(pc.x, pc.y);
        } else {
            uint32_t a = r.U32(at);
            TPoint ul = vertex(a), lr = vertex(r.U32(at + 4));
            SetFillColor(colour(a)); // a flat fill in the first vertex's colour
            C.MoveToI(ul.x, ul.y);
            C.LineToI(lr.x, ul.y);
            C.LineToI(lr.x, lr.y);
            C.LineToI(ul.x, lr.y);
        }
        C.ClosePath();
        C.Fill();
    }
    C.NewPathFlag = false; // filled: no path stays open
}

void TPdfEnum::FillRegion(const TRecord &r)
{
    // the record's brush paints without becoming the selected one
    uint32_t size = r.U32(24);
    TState &s = S();
    // The three brush fields are kept here and put back at the end, because SelectObject and the
    // fill work on the current state.
    bool null = s.BrushNull;
    TColor colour = s.BrushColor;
    uint32_t style = s.BrushStyle;
    SelectObject(r.U32(28));
    PrepareShape();
    // The region is painted as its bounding box. From 32 bytes on the region data has its own
    // header, which starts at byte 32 and holds the box 16 bytes in, at 48; with less data the
    // record's bounds are used.
    TRect bounds = size >= 32 ? r.Rect(48) : r.Rect(8);
    FillRectWithBrush(C.BoxI(bounds, true), true);
    s.BrushNull = null;
    s.BrushColor = colour;
    s.BrushStyle = style;
}

// Carries out the document commands stored in comment records: a kind byte at 12 followed by its
// payload. Unknown kinds are skipped.
void TPdfEnum::Comment(const TRecord &r)
{
    uint32_t size = r.U32(8);
    r.NeedArray(12, size, 1);
    // A comment holding just the kind byte is dropped, so the payload below has at least one byte.
    if (size <= 1)
        return;
    uint8_t kind = r.U8(12);
    std::string_view payload = r.Data.substr(13, size - 1);
    TPdfDocument *doc = C.GetDoc();
    // Outline entries and bookmarks point to the height of the current position, so the record
    // that moves there has to come first.
    double top = C.I2Y(S().Position.y);
    // Reads the 16 bytes at the start of the payload; callers check that more than 16 are there.
    // The corners are sorted, so they may be recorded in either order.
    auto rect = [&]() {
        TRect rc{r.I32(13), r.I32(17), r.I32(21), r.I32(25)};
        TPdfBox b = C.BoxI({std::min(rc.Left, rc.Right), std::min(rc.Top, rc.Bottom), std::max(rc.Left, rc.Right),
                            std::max(rc.Top, rc.Bottom)},
                           true);
        return b;
    };
    switch (kind) {
    case 0: { // outline entry: level, then the title in UTF-8
        std::string title(payload.substr(1));
        while (!title.empty() && uint8_t(title.back()) <= ' ')
            title.pop_back();
        doc->CreateOutline(Utf8ToAnsi(title), uint8_t(payload[0]), top);
        break;
    }
    case 1: doc->CreateBookMark(payload, top); break;
    case 2:
    case 3:
        if (payload.size() > 16) {
            TPdfBox b = rect();
            // The link takes left, top, right and bottom with y growing upwards, hence the top
            // edge is Top + Height. Kinds 2 and 3 differ only in the last argument.
            doc->CreateLink({float(b.Left), float(b.Top + b.Height), float(b.Left + b.Width), float(b.Top)},
                            payload.substr(16), 0, kind == 2 ? 1.0f : 0.0f);
        }
        break;
    case 4:
        if (payload.size() > 16) {
            std::string_view jpeg = payload.substr(16);
            if (!ReadJpegHeader(jpeg))
                break; // not a JPEG file: nothing to place
            // The name comes from the picture's own bytes, so a picture that is repeated is stored
            // in the document once and drawn by name after that.
            std::string name = "QorImgJpg" + qor::TextHashHex(jpeg);
            if (!doc->GetXObject(name)) {
                TPdfImage *img = TPdfImage::CreateFromJpeg(doc, jpeg, true);
                doc->RegisterXObject(img, name);
            }
            StrokePending();
            TPdfBox b = rect();
            b.Width = std::fabs(C.I2X(r.I32(21)) - C.I2X(r.I32(13)));
            b.Height = std::fabs(C.I2Y(r.I32(25)) - C.I2Y(r.I32(17)));
            b.Top = std::min(C.I2Y(r.I32(25)), C.I2Y(r.I32(17)));
            C.DrawXObjectNoClip(b.Left, b.Top, b.Width, b.Height, name);
        }
        break;
    default: break;
    }
}

// Works in four stages: read the string and its advances, find the font and its size, decide how
// to reach the recorded width, then clip and draw. Lengths stay in logical units until they are
// handed to the canvas.
void TPdfEnum::Text(const TRecord &r)
{
    TState &s = S();
    TRect bounds = r.Rect(8);
    int refX = r.I32(36), refY = r.I32(40);
    uint32_t nChars = r.U32(44), offString = r.U32(48), options = r.U32(52);
    TRect rcl = r.Rect(56);
    uint32_t offDx = r.U32(72);
    if (nChars == 0)
        return;
    const bool glyphIndex = options & 0x10; // the characters are glyph ids of the font
    r.NeedArray(offString, nChars, 2);
    std::u16string text(nChars, u'\0');
    for (uint32_t i = 0; i < nChars; ++i)
        text[i] = r.U16(offString + i * 2);
    // Recorded advances, one for each character; an offset of 0 means that there are none.
    std::vector<int32_t> dx;
    if (offDx) {
        r.NeedArray(offDx, nChars, 4);
        for (uint32_t i = 0; i < nChars; ++i)
            dx.push_back(r.I32(offDx + i * 4));
    }
    const bool rclEmpty = rcl.Right <= rcl.Left || rcl.Bottom <= rcl.Top;
    const bool boundsEmpty = bounds.Right <= bounds.Left || bounds.Bottom <= bounds.Top;
    const TLogFont &lf = s.Font;
    // points per logical unit of each axis
    const double scaleX = std::fabs(C.M11 * RatioX * C.FactorX), scaleY = std::fabs(C.M22 * RatioY * C.FactorY);
    // A negative font height is the em size itself, while a positive one is the cell height and is
    // corrected below once the metrics are known.
    double em = std::abs(lf.Height);
    TFont f;
    f.Name = Utf16ToAnsi(lf.FaceName.substr(0, lf.FaceName.find(u'\0')));
    if (f.Name.empty())
        f.Name = "Times New Roman";
    // Weights from 600 up count as bold; the bits are 1 bold, 2 italic, 4 underline and 8
    // strike-out.
    uint8_t style = (lf.Weight >= 600 ? 1 : 0) | (lf.Italic ? 2 : 0) | (lf.Underline ? 4 : 0) | (lf.StrikeOut ? 8 : 0);
    f.Style = style;
    // The font is measured at one pixel for each logical unit, so its ascent and descent can be
    // used as logical lengths further down.
    f.Height = -std::clamp(int(em), 1, 8192);
    f.PixelsPerInch = 96;
    TScaledFont &sf = TFontFactory::Instance().Get(f);
    // The em is the cell without its internal leading: a height of 20 with a leading of 4 gives
    // 16.
    if (lf.Height > 0) // cell height: take the em of the face
        em = std::max(1, lf.Height - sf.Metrics().tmInternalLeading);
    // An em of 16 at 0.75 points per unit gives 12 points.
    double size = std::clamp(em * scaleY, 0.0, 2000.0);
    // The width in logical units divides by scaleX, so 0 must not get past this point.
    if (size <= 0 || scaleX <= 0)
        return;
    StrokePending();
    TLogFont selected = lf;
    selected.FaceName = AnsiToUtf16(f.Name);
    TPdfFont *font = C.SetFontFromLogFont(selected, size);
    if (!font)
        return;
    // widths in logical units
    double measured = glyphIndex ? 0 : std::round(C.UnicodeTextWidth(text) / scaleX);
    double sum = 0;
    for (int d : dx)
        sum += d;
    if (!dx.empty() && !boundsEmpty && double(bounds.Right) - bounds.Left > sum)
        dx.clear(); // advances that do not fill the recorded bounds are not trusted
    double wanted = dx.empty() ? measured : sum;
    // Recorded in tenths of a degree, counter-clockwise. Orientation wins over Escapement unless
    // it is 0.
    double rotation = (lf.Orientation ? lf.Orientation : lf.Escapement) / 10.0;
    const bool worldRotated = std::fabs(WorldAngle) > 0.0001;
    // Placing each character needs the advances, so without them word spacing is tried instead.
    int fit = FitMode;
    if (fit == 2 && dx.empty())
        fit = 1;
    int spaces = int(std::count(text.begin(), text.end(), u' '));
    // Glyph ids are not measured, so their width is 0 and there is no ratio to work with. Both
    // adjustments below ask for this flag.
    bool fitted = measured != 0;
    // Word spacing is used when the gap gives each space at least one unit. With 3 spaces and a
    // measured width of 100, a wanted width of 110 is spread over the spaces, while 102 goes to
    // scaling.
    if (!fitted)
        fit = 1;
    else if (fit == 1 && (spaces == 0 || spaces > wanted - measured))
        fit = 0;
    // The per-character loop moves along x alone and so cannot serve turned text.
    if (fit == 2 && (rotation != 0 || worldRotated))
        fit = 0;
    bool scaled = false, spaced = false;
    if (fitted && fit == 0) {
        // A wanted width of 90 against a measured 100 gives 90 percent, which is applied only if
        // it falls outside the kerning limits.
        double ratio = wanted * 100 / measured;
        if ((ratio < KernBottom || ratio > KernTop) && rotation == 0) {
            C.SetHorizontalScaling(std::clamp(ratio, 10.0, 300.0));
            scaled = true;
        }
    } else if (fitted && fit == 1) {
        // The gap is converted to points and shared out: (110 - 100) * 0.75 over 3 spaces adds 2.5
        // points to each.
        C.SetWordSpace((wanted - measured) * scaleX / spaces);
        spaced = true;
    }
    // alignment
    double width = wanted;
    double shift = 0;
    // 6 centres the text on the reference point, 2 ends it there and 0 starts it there.
    uint32_t ha = s.TextAlign & 6;
    if (ha == 6)
        shift = width / 2;
    else if (ha == 2)
        shift = width;
    double ascent = sf.Metrics().tmAscent, descent = sf.Metrics().tmDescent;
    uint32_t va = s.TextAlign & 0x18;
    // y grows downwards here: 0x18 puts the reference on the baseline, 0x08 on the bottom edge
    // with the baseline above it, and otherwise it is the top edge with the baseline one ascent
    // below.
    double baseDown = va == 0x18 ? 0 : va == 0x08 ? -descent : ascent; // from reference to baseline
    int x = (s.TextAlign & 1) ? s.Position.x : refX;
    int y = (s.TextAlign & 1) ? s.Position.y : refY;
    // clipping: the record's text rectangle, else by the clip mode
    bool clip = false;
    TPdfBox clipBox;
    if (ClipMode != 3) {
        if (!rclEmpty) {
            clip = true;
            clipBox = C.BoxI(rcl, true);
        } else if (ClipMode == 1 && !boundsEmpty) {
            clip = true;
            clipBox = C.BoxI(bounds, true);
        } else if (ClipMode == 2 && !s.NoClip) {
            clip = true;
            clipBox = Effective();
        }
    }
    // background: in the brush's colour, when the brush is a real one and the text is opaque
    const bool background = !s.BrushNull && s.BrushColor != clWhite &&
                            ((options & 2) || (s.BkMode == 2 && s.BkColor == s.BrushColor));
    if (clip) {
        // A PDF clip can only be narrowed, so the state is saved here and restored after the text
        // to be rid of it.
        C.GSave();
        C.NewPath();
        C.Rectangle(clipBox.Left, clipBox.Top, clipBox.Width, clipBox.Height);
        C.ClosePath();
        C.Clip();
        // Either branch begins with NewPath, which keeps the clip rectangle from becoming part of
        // the next painted path.
        if (background)
            FillRectWithBrush(clipBox, false);
        else
            C.NewPath();
        C.NewPathFlag = false;
    } else if (background)
        FillRectWithBrush(C.BoxI(TRect{x, y, Sat(x + width), Sat(int64_t(y) + std::abs(lf.Height))}, true), true);
    SetFillColor(s.TextColor);
    C.RightToLeft = options & 0x80;
    C.BeginText();
    auto show = [&](std::u16string_view run) {
        if (glyphIndex) {
            std::vector<uint16_t> glyphs(run.begin(), run.end());
            C.ShowGlyph(glyphs.data(), glyphs.size());
        } else
            C.ShowText(run, false);
    };
    double rad = rotation * M_PI / 180;
    if (worldRotated) {
        // the world transform turns the run: its factors become the text matrix (y turned up)
        const TXForm &w = s.World;
        // Start of the baseline before the world transform; it is moved by the shift and baseline
        // offset first so that both turn with the text.
        const double lx = x - shift, ly = y + baseDown;
        const double px = lx * w.M11 + ly * w.M21 + w.Dx, py = lx * w.M12 + ly * w.M22 + w.Dy;
        // The point has been through the world transform already, hence S2X and S2Y in place of
        // I2X and I2Y.
        C.SetTextMatrix(w.M11, -w.M12, -w.M21, w.M22, C.S2X(px), C.S2Y(py));
        show(text);
    } else if (rotation != 0) {
        double cs = std::cos(rad), sn = std::sin(rad);
        // baseline start: back along the text direction by the alignment shift, then down
        // (perpendicular to the text) to the baseline; device y grows downwards
        double px = x - shift * cs + baseDown * sn;
        // At 90 degrees cs is 0 and sn is 1, so the text runs up the page and starts at y + shift,
        // with its baseline baseDown to the right of x.
        double py = y + shift * sn + baseDown * cs;
        C.SetTextMatrix(cs, sn, -sn, cs, C.I2X(px), C.I2Y(py));
        show(text);
    } else if (fit == 2) { // every character at its recorded advance
        double at = x - shift;
        // dx has one entry for each character here, because this mode is given up when the
        // advances are absent.
        for (size_t i = 0; i < text.size(); ++i) {
            C.SetTextMatrix(1, 0, 0, 1, C.I2X(at), C.I2Y(y + baseDown));
            show(std::u16string_view(text).substr(i, 1));
            at += dx[i];
        }
    } else {
        C.SetTextMatrix(1, 0, 0, 1, C.I2X(x - shift), C.I2Y(y + baseDown));
        show(text);
    }
    C.EndText();
    // Word spacing and horizontal scaling stay in force after the text ends, so they are set back
    // for the next string.
    if (spaced)
        C.SetWordSpace(0);
    if (scaled)
        C.SetHorizontalScaling(100);
    // The font gives no such lines, so they are stroked by hand along the text's width.
    if ((lf.Underline || lf.StrikeOut) && !worldRotated) {
        // At 12 points the line is 0.8 thick, with the underline 1.5 below the baseline and the
        // strike-out 4 above it.
        double lw = size / 15;
        SetStrokeColor(s.TextColor);
        C.SetLineWidth(lw);
        // The width was set past the cache, so the next pen must send its own.
        LineWidthCache = -1;
        double x0 = C.I2X(x - shift), x1 = C.I2X(x - shift + width);
        double base = C.I2Y(y + baseDown);
        if (lf.Underline) {
            C.MoveTo(x0, base - size / 8);
            C.LineTo(x1, base - size / 8);
            C.Stroke();
        }
        if (lf.StrikeOut) {
            C.MoveTo(x0, base + size / 3);
            C.LineTo(x1, base + size / 3);
            C.Stroke();
        }
    }
    if (clip) {
        C.GRestore();
        // The restore brought back older colours, dash and width that the caches do not know of.
        FillCache = 0xFFFFFFFF;
        StrokeCache = 0xFFFFFFFF;
        LineWidthCache = -1;
        PenStyleCache = -1;
    }
    // With the reference at the current position, that position moves on by the text's width, so
    // that the next string can follow.
    if (s.TextAlign & 1)
        s.Position.x = Sat(s.Position.x + width);
}

// Offsets count from the start of the record, so the first field is at 8. Figures with bounds in
// front have their data from 24 on.
void TPdfEnum::Record(const TRecord &r)
{
    TState &s = S();
    switch (r.Type) {
    case EMR_HEADER: {
        // Number of handles the metafile uses; it fits 16 bits, which bounds the size of the
        // table.
        uint16_t handles = r.U16(56);
        Objects.assign(handles, TObject{});
        s.WindowOrg = s.ViewportOrg = {};
        s.MapMode = 1;
        s.PolyFillMode = 1;
        s.StretchMode = 3;
        s.ArcDirection = 1;
        TXForm id;
        // Mode 4 sets the world transform to the identity. It has to come before BoxI, which maps
        // the bounds with the values set here.
        UpdateTransform(&id, 4);
        s.MetaClip = C.BoxI(r.Rect(8), true);
        s.NoClip = true;
        break;
    }
    case EMR_POLYBEZIER: Poly(r, false, 0); break;
    case EMR_POLYBEZIER16: Poly(r, true, 0); break;
    case EMR_POLYGON: Poly(r, false, 1); break;
    case EMR_POLYGON16: Poly(r, true, 1); break;
    case EMR_POLYLINE: Poly(r, false, 2); break;
    case EMR_POLYLINE16: Poly(r, true, 2); break;
    case EMR_POLYBEZIERTO: Poly(r, false, 3); break;
    case EMR_POLYBEZIERTO16: Poly(r, true, 3); break;
    case EMR_POLYLINETO: Poly(r, false, 4); break;
    case EMR_POLYLINETO16: Poly(r, true, 4); break;
    case EMR_POLYPOLYLINE: PolyPoly(r, false, false); break;
    case EMR_POLYPOLYLINE16: PolyPoly(r, true, false); break;
    case EMR_POLYPOLYGON: PolyPoly(r, false, true); break;
    case EMR_POLYPOLYGON16: PolyPoly(r, true, true); break;
    case EMR_SETWINDOWEXTEX: s.WindowExt = {r.I32(8), r.I32(12)}; UpdateTransform(nullptr, 0); break;
    case EMR_SETWINDOWORGEX: s.WindowOrg = {r.I32(8), r.I32(12)}; UpdateTransform(nullptr, 0); break;
    case EMR_SETVIEWPORTEXTEX: s.ViewportExt = {r.I32(8), r.I32(12)}; UpdateTransform(nullptr, 0); break;
    case EMR_SETVIEWPORTORGEX: s.ViewportOrg = {r.I32(8), r.I32(12)}; UpdateTransform(nullptr, 0); break;
    case EMR_SETPIXELV: {
        int x = r.I32(8), y = r.I32(12);
        TColor c = Colour(r.U32(16));
        SetStrokeColor(c);
        // A pixel is a stroked point one device unit wide. This bypasses SelectPen, so the width
        // cache is reset below.
        C.SetLineWidth(C.FactorX);
        LineWidthCache = -1;
        s.Position = {x, y};
        C.PointI(x, y);
        C.Stroke();
        s.Moved = false;
        break;
    }
    case EMR_SETMAPMODE: s.MapMode = r.U32(8); UpdateTransform(nullptr, 0); break;
    case EMR_SETPOLYFILLMODE: s.PolyFillMode = r.U32(8); break;
    case EMR_SETSTRETCHBLTMODE: s.StretchMode = r.U32(8); break;
    case EMR_SETARCDIRECTION: s.ArcDirection = r.U32(8); break;
    case EMR_SETBKMODE: s.BkMode = r.U32(8); break;
    case EMR_SETTEXTALIGN: s.TextAlign = r.U32(8); break;
    case EMR_SETTEXTCOLOR: s.TextColor = Colour(r.U32(8)); break;
    case EMR_SETBKCOLOR: s.BkColor = Colour(r.U32(8)); break;
    case EMR_MOVETOEX:
        s.Position = {r.I32(8), r.I32(12)};
        // Outside a path the move is only remembered, and the next line record issues it.
        if (PathOpen()) {
            C.MoveToI(s.Position.x, s.Position.y);
            s.Moved = true;
        } else
            s.Moved = false;
        break;
    case EMR_SETMETARGN:
        // the current clip becomes part of the metafile's own clip
        if (!s.NoClip) {
            s.MetaClip = Intersect(s.MetaClip, s.ClipRect);
            s.ClipRect = {};
            s.NoClip = true;
        }
        break;
    case EMR_INTERSECTCLIPRECT:
        // The first rectangle narrows the metafile's own clip, later ones the clip already set.
        s.ClipRect = Intersect(s.NoClip ? s.MetaClip : s.ClipRect, C.BoxI(r.Rect(8), true));
        s.NoClip = false;
        break;
    case EMR_SAVEDC:
        // more than 32 nested states: ignored
        if (StateIndex < 31) {
            States[size_t(StateIndex + 1)] = States[size_t(StateIndex)];
            ++StateIndex;
        }
        break;
    case EMR_RESTOREDC:
        if (StateIndex > 0) { // a restore with nothing saved is ignored
            // Pending lines belong to the state being left, so they are settled before the index
            // drops.
            StrokePending();
            --StateIndex;
            // The canvas still has the mapping of the state just left; this rebuilds it from the
            // restored one.
            UpdateTransform(nullptr, 0);
            StrokeCache = FillCache = 0xFFFFFFFF;
            PenStyleCache = -1;
            LineWidthCache = -1;
        }
        break;
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
        TXForm x{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)};
        // The mode of a modify record follows the six factors; 4 replaces the world transform
        // outright.
        UpdateTransform(&x, r.Type == EMR_SETWORLDTRANSFORM ? 4 : int(r.U32(32)));
        break;
    }
    case EMR_SELECTOBJECT: SelectObject(r.U32(8)); break;
    case EMR_CREATEPEN:
        if (TObject *o = Obj(r.U32(8))) {
            o->Kind = 1;
            o->Style = r.U32(12);
            // The width is recorded as a point; its y part at 20 is not used.
            o->Width = float(r.I32(16));
            o->Color = Colour(r.U32(24));
        }
        break;
    case EMR_EXTCREATEPEN:
        if (TObject *o = Obj(r.U32(8))) {
            o->Kind = 1;
            // Keeps the dash style and the cap and drops the pen type and join bits: 0x00011201
            // becomes 0x0201.
            o->Style = r.U32(24) & 0x0F0F;
            o->Width = float(r.U32(28));
            o->Color = Colour(r.U32(36));
        }
        break;
    case EMR_CREATEBRUSHINDIRECT:
        if (TObject *o = Obj(r.U32(8))) {
            o->Kind = 2;
            o->Style = r.U32(12);
            // Brush style 1 is the hollow brush.
            o->Null = o->Style == 1;
            o->Color = Colour(r.U32(16));
        }
        break;
    case EMR_DELETEOBJECT:
        // Only the slot is freed; a state that selected the object has its own copy.
        if (TObject *o = Obj(r.U32(8)))
            o->Kind = 0;
        break;
    case EMR_EXTCREATEFONTINDIRECTW:
        if (TObject *o = Obj(r.U32(8))) {
            // The 92 bytes are 28 of numbers and flags and 64 of face name. Checking them first
            // leaves the slot unchanged when the record is too short.
            r.Need(12 + 92);
            o->Kind = 6;
            TLogFont &lf = o->Font;
            lf.Height = r.I32(12);
            lf.Width = r.I32(16);
            lf.Escapement = r.I32(20);
            lf.Orientation = r.I32(24);
            lf.Weight = r.I32(28);
            lf.Italic = r.U8(32);
            lf.Underline = r.U8(33);
            lf.StrikeOut = r.U8(34);
            lf.CharSet = r.U8(35);
            // The device's sense of the pitch bit: set for a variable-pitch face.
            lf.PitchAndFamily = uint8_t((r.U8(39) & 0xF0) | ((r.U8(39) & 3) == 1 ? 0 : 1));
            lf.FaceName.clear();
            // A name that fills all 32 characters needs no terminator.
            for (int i = 0; i < 32; ++i) {
                char16_t c = r.U16(40 + size_t(i) * 2);
                if (!c)
                    break;
                lf.FaceName += c;
            }
            // clamp absurd heights
            lf.Height = std::clamp(lf.Height, -8192, 8192);
        }
        break;
    case EMR_ELLIPSE:
    case EMR_RECTANGLE: {
        PrepareShape();
        TPdfBox b = C.BoxI(r.Rect(8), true);
        if (r.Type == EMR_ELLIPSE)
            C.Ellipse(b.Left, b.Top, b.Width, b.Height);
        else
            C.Rectangle(b.Left, b.Top, b.Width, b.Height);
        PaintShape();
        break;
    }
    case EMR_ROUNDRECT: {
        TRect rc = r.Rect(8);
        // The corners may be recorded in either order; the canvas call gets them sorted.
        if (rc.Left > rc.Right)
            std::swap(rc.Left, rc.Right);
        if (rc.Top > rc.Bottom)
            std::swap(rc.Top, rc.Bottom);
        PrepareShape();
        C.RoundRectI(rc, r.I32(24), r.I32(28));
        PaintShape();
        break;
    }
    case EMR_ARC:
    case EMR_ARCTO:
    case EMR_CHORD:
    case EMR_PIE: {
        TRect rc = r.Rect(8);
        if (rc.Left > rc.Right)
            std::swap(rc.Left, rc.Right);
        if (rc.Top > rc.Bottom)
            std::swap(rc.Top, rc.Bottom);
        // The points give the directions from the centre in which the arc starts and ends; they
        // need not lie on the curve.
        TPoint a{r.I32(24), r.I32(28)}, b{r.I32(32), r.I32(36)};
        bool cw = s.ArcDirection == 2;
        if (r.Type == EMR_ARC) {
            SelectPen();
            // The last argument picks the figure: 0 a lone arc, 1 an arc joined to the current
            // position, 3 a pie and 4 a chord.
            C.ArcI(rc, a, b, cw, 0);
            C.Stroke();
        } else if (r.Type == EMR_ARCTO) {
            SelectPen();
            if (!PathOpen() && !s.Moved)
                C.MoveToI(s.Position.x, s.Position.y);
            // ArcI returns where the arc ends, which becomes the current position.
            s.Position = C.ArcI(rc, a, b, cw, 1);
            s.Moved = false;
            LinePending = true;
            if (!PathOpen() && !s.PenNull) {
                C.Stroke();
                LinePending = false;
            }
        } else {
            PrepareShape();
            C.ArcI(rc, a, b, cw, r.Type == EMR_PIE ? 3 : 4);
            if (s.PenNull)
                C.Fill();
            else
                C.FillStroke();
        }
        break;
    }
    case EMR_LINETO: {
        SelectPen();
        if (!PathOpen() && !s.Moved)
            C.MoveToI(s.Position.x, s.Position.y);
        s.Position = {r.I32(8), r.I32(12)};
        C.LineToI(s.Position.x, s.Position.y);
        s.Moved = false;
        if (!PathOpen()) {
            // With a null pen the line stays pending, and StrokePending later drops it from the
            // path.
            LinePending = true;
            if (!s.PenNull) {
                C.Stroke();
                LinePending = false;
            }
        }
        break;
    }
    case EMR_SETMITERLIMIT:
        // An infinite or NaN limit reads as 0 and is skipped as well.
        if (r.F32(8) > 0.1f)
            C.SetMiterLimit(r.F32(8));
        break;
    case EMR_BEGINPATH:
        C.NewPath();
        // The path starts at the current position. Moved then tells the next line record that the
        // move is done.
        if (!s.Moved) {
            C.MoveToI(s.Position.x, s.Position.y);
            s.Moved = true;
        }
        break;
    // Closes the bracket but leaves the segments on the canvas, for the fill or stroke record that
    // follows.
    case EMR_ENDPATH: C.NewPathFlag = false; break;
    case EMR_CLOSEFIGURE: C.ClosePath(); break;
    case EMR_FILLPATH:
        if (!s.BrushNull) {
            // The colour comes right before the painting, as the brush may have been selected
            // after the path was begun.
            SetFillColor(s.BrushColor);
            s.PolyFillMode == 1 ? C.EoFill() : C.Fill();
        } else
            C.NewPath();
        C.NewPathFlag = false;
        break;
    case EMR_STROKEANDFILLPATH:
        if (!s.BrushNull) {
            SelectPen();
            SetFillColor(s.BrushColor);
            if (s.PenNull)
                s.PolyFillMode == 1 ? C.EoFill() : C.Fill();
            else
                s.PolyFillMode == 1 ? C.EoFillStroke() : C.FillStroke();
        } else if (!s.PenNull) {
            SelectPen();
            C.Stroke();
        } else
            C.NewPath();
        C.NewPathFlag = false;
        break;
    case EMR_STROKEPATH:
        if (!s.PenNull) {
            SelectPen();
            C.Stroke();
        } else
            C.NewPath();
        C.NewPathFlag = false;
        break;
    case EMR_ABORTPATH:
        C.NewPath();
        C.NewPathFlag = false;
        break;
    case EMR_EXTSELECTCLIPRGN:
        // Mode 5 drops the rectangles set so far and goes back to the metafile's own clip; other
        // modes leave the clip as it is.
        if (r.U32(12) == 5) {
            s.ClipRect = s.MetaClip;
            s.NoClip = true;
        }
        break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_STRETCHDIBITS:
    case EMR_TRANSPARENTBLT: Bitmap(r); break;
    case EMR_POLYDRAW: PolyDraw(r, false); break;
    case EMR_POLYDRAW16: PolyDraw(r, true); break;
    case EMR_GRADIENTFILL: GradientFill(r); break;
    case EMR_FILLRGN: FillRegion(r); break;
    case EMR_GDICOMMENT: Comment(r); break;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW: Text(r); break;
    default: break; // records without meaning on paper
    }
}

} // namespace

// Sets the canvas up for one metafile and replays it between a save and a restore, so its colours,
// widths and clips do not reach what is drawn afterwards.
void ReplayMetafile(TPdfCanvas &canvas, std::string_view emf, int textFitMode, double scaleX, double scaleY,
                    double offsetX, double offsetY, float kerningScaleBottom, float kerningScaleTop, int textClipMode)
{
    // A vertical scale of 0 means the same scale as across.
    if (scaleY == 0)
        scaleY = scaleX;
    canvas.OffsetX = offsetX;
    canvas.OffsetY = offsetY;
    canvas.FactorX = scaleX * canvas.DeviceFactor;
    canvas.FactorY = scaleY * canvas.DeviceFactor;
    // An earlier replay may have left its world scale on the canvas.
    canvas.M11 = canvas.M22 = 1;
    canvas.Dx = canvas.Dy = 0;
    TPdfEnum e(canvas, textFitMode, textClipMode, kerningScaleBottom, kerningScaleTop);
    canvas.GSave();
    try {
        e.Run(emf);
    } catch (...) {
        // A corrupt record throws out of Run; the restore keeps the page's saves and restores
        // paired. What was drawn up to that record stays on the page.
        canvas.GRestore();
        throw;
    }
    canvas.GRestore();
}
