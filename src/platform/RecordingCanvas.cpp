#include "platform/RecordingCanvas.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>
#include <climits>

namespace {

std::string Hex(TColor c)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int shift = c > 0xFFFFFF ? 28 : 20; shift >= 0; shift -= 4)
        s += digits[(c >> shift) & 15];
    return "$" + s;
}

int RoundI(double v) { return int(Round(v)); }

} // namespace

std::string TCanvasCall::Line() const
{
    std::string s = Op;
    for (int a : Args)
        s += ' ' + IntToStr(a);
    if (!Text.empty() || Op.rfind("Text", 0) == 0) {
        s += " \"";
        for (char32_t c : Text)
            Utf8Append(s, c);
        s += '"';
    }
    return s + Attributes;
}

std::vector<std::string> TRecordingCanvas::Lines(const std::vector<std::string> &ops) const
{
    std::vector<std::string> out;
    for (const TCanvasCall &c : Calls)
        if (ops.empty() || std::find(ops.begin(), ops.end(), c.Op) != ops.end())
            out.push_back(c.Line());
    return out;
}

TRecordingCanvas::TRecordingCanvas(int dpiX, int dpiY, int width, int height)
    : DpiX_(dpiX), DpiY_(dpiY), Device_{0, 0, width, height}
{
}

void TRecordingCanvas::Record(const char *op, std::vector<int> args, What what, std::u32string text)
{
    TCanvasCall call;
    call.Op = op;
    call.Args = std::move(args);
    call.Text = std::move(text);
    call.Font = Font;
    call.Pen = Pen;
    call.Brush = Brush;
    // The attributes that the operation reads are shown in the line; the others stay in the
    // struct for tests that want them.
    std::string suffix;
    auto pen = [&] { suffix += " pen=" + Hex(Pen.Color) + "/" + IntToStr(Pen.Width) + "/" + IntToStr(int(Pen.Style)); };
    auto brush = [&] { suffix += " brush=" + Hex(Brush.Color) + "/" + IntToStr(int(Brush.Style)); };
    switch (what) {
    case What::Font:
        suffix = " font=\"" + Font.Name + "\" h=" + IntToStr(Font.Height) + " st=" + IntToStr(Font.Style) +
                 " c=" + Hex(Font.Color);
        if (Font.Orientation)
            suffix += " or=" + IntToStr(Font.Orientation);
        break;
    case What::Pen: pen(); break;
    case What::Brush: brush(); break;
    case What::PenBrush: pen(), brush(); break;
    case What::Nothing: break;
    }
    call.Attributes = std::move(suffix);
    Calls.push_back(std::move(call));
}

void TRecordingCanvas::Measured(const char *op, std::u32string_view text)
{
    if (RecordMeasuring)
        Record(op, {}, What::Font, std::u32string(text));
}

int TRecordingCanvas::EmPixels() const
{
    int em;
    if (Font.Height < 0) {
        em = Font.Height == INT_MIN ? INT_MAX : -Font.Height;
    } else if (Font.Height == 0) {
        em = 16;
    } else {
        const double cell = Metrics.Ascent + Metrics.Descent;
        em = cell > 0 ? int(std::min<double>(Font.Height / cell + 0.5, INT_MAX)) : Font.Height;
    }
    return std::clamp(em, 1, 1 << 20); // beyond any real font; keeps sums of advances in range
}

int TRecordingCanvas::Advance(char32_t ch, int em) const
{
    auto it = Metrics.CharAdvance.find(ch);
    return RoundI((it != Metrics.CharAdvance.end() ? it->second : Metrics.Advance) * em);
}

int TRecordingCanvas::WidthOf(std::u32string_view text) const
{
    const int em = EmPixels();
    int64_t w = 0;
    for (char32_t c : text)
        w += Advance(c, em);
    if (CharExtra != 0) {
        TLetterExtra extra(CharExtra);
        for (char32_t c : text)
            extra.Next(c);
        w += extra.Total();
    }
    return int(std::clamp<int64_t>(w, INT_MIN, INT_MAX));
}

// Text

void TRecordingCanvas::TextOut(int x, int y, std::string_view text) { Record("TextOut", {x, y}, What::Font, AnsiToUcs4(text)); }

void TRecordingCanvas::TextOutW(int x, int y, std::u32string_view text)
{
    Record("TextOutW", {x, y}, What::Font, std::u32string(text));
}

void TRecordingCanvas::TextRect(const TRect &r, int x, int y, std::string_view text)
{
    Record("TextRect", {r.Left, r.Top, r.Right, r.Bottom, x, y}, What::Font, AnsiToUcs4(text));
}

TSize TRecordingCanvas::TextExtent(std::string_view text)
{
    const std::u32string u = AnsiToUcs4(text);
    Measured("TextExtent", u);
    return {WidthOf(u), FakeTextMetrics().tmHeight};
}

TSize TRecordingCanvas::TextExtentW(std::u32string_view text)
{
    Measured("TextExtentW", text);
    return {WidthOf(text), FakeTextMetrics().tmHeight};
}

TTextMetric TRecordingCanvas::FakeTextMetrics() const
{
    const int em = EmPixels();
    TTextMetric tm;
    tm.tmAscent = RoundI(Metrics.Ascent * em);
    tm.tmDescent = RoundI(Metrics.Descent * em);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max(0, tm.tmHeight - em);
    tm.tmAveCharWidth = Advance(U'x', em);
    tm.tmMaxCharWidth = tm.tmAveCharWidth;
    for (const auto &[ch, k] : Metrics.CharAdvance)
        tm.tmMaxCharWidth = std::max(tm.tmMaxCharWidth, RoundI(k * em));
    return tm;
}

TGlyphMetrics TRecordingCanvas::FakeGlyph(char32_t ch) const
{
    auto it = Metrics.Glyphs.find(ch);
    if (it != Metrics.Glyphs.end())
        return it->second;
    const int em = EmPixels();
    TGlyphMetrics m;
    m.CellIncX = Advance(ch, em);
    m.BlackBoxX = m.CellIncX;
    if (ch == U'_') {
        m.BlackBoxY = std::max(1, RoundI(Metrics.UnderscoreHeight * em));
        m.OriginY = 0;
    } else {
        m.BlackBoxY = RoundI(Metrics.CapHeight * em);
        m.OriginY = m.BlackBoxY;
    }
    return m;
}

TTextMetric TRecordingCanvas::GetTextMetrics()
{
    Measured("GetTextMetrics");
    return FakeTextMetrics();
}

TGlyphMetrics TRecordingCanvas::GetGlyphMetrics(char32_t ch)
{
    Measured("GetGlyphMetrics", std::u32string(1, ch));
    return FakeGlyph(ch);
}

TABC TRecordingCanvas::GetCharABCWidths(char32_t ch)
{
    Measured("GetCharABCWidths", std::u32string(1, ch));
    const TGlyphMetrics m = FakeGlyph(ch);
    return {m.OriginX, m.BlackBoxX, m.CellIncX - m.OriginX - m.BlackBoxX};
}

// Lines and shapes

void TRecordingCanvas::MoveTo(int x, int y)
{
    PenPos_ = {x, y};
    Record("MoveTo", {x, y}, What::Nothing);
}

void TRecordingCanvas::LineTo(int x, int y)
{
    Record("LineTo", {x, y}, What::Pen);
    PenPos_ = {x, y};
}

void TRecordingCanvas::Rectangle(int x1, int y1, int x2, int y2) { Record("Rectangle", {x1, y1, x2, y2}, What::PenBrush); }
void TRecordingCanvas::FillRect(const TRect &r) { Record("FillRect", {r.Left, r.Top, r.Right, r.Bottom}, What::Brush); }
void TRecordingCanvas::FrameRect(const TRect &r) { Record("FrameRect", {r.Left, r.Top, r.Right, r.Bottom}, What::Brush); }

void TRecordingCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h)
{
    Record("RoundRect", {x1, y1, x2, y2, w, h}, What::PenBrush);
}

void TRecordingCanvas::Ellipse(int x1, int y1, int x2, int y2) { Record("Ellipse", {x1, y1, x2, y2}, What::PenBrush); }

void TRecordingCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    Record("Arc", {x1, y1, x2, y2, x3, y3, x4, y4}, What::Pen);
}

namespace {
std::vector<int> Flat(const std::vector<TPoint> &pts)
{
    std::vector<int> v;
    v.reserve(pts.size() * 2);
    for (const TPoint &p : pts)
        v.push_back(p.x), v.push_back(p.y);
    return v;
}
} // namespace

void TRecordingCanvas::Polygon(const std::vector<TPoint> &pts) { Record("Polygon", Flat(pts), What::PenBrush); }
void TRecordingCanvas::Polyline(const std::vector<TPoint> &pts) { Record("Polyline", Flat(pts), What::Pen); }
void TRecordingCanvas::PolyBezier(const std::vector<TPoint> &pts) { Record("PolyBezier", Flat(pts), What::Pen); }

// Paths and modes

void TRecordingCanvas::SetPolyFillMode(TFillMode mode) { Record("SetPolyFillMode", {int(mode)}, What::Nothing); }
void TRecordingCanvas::BeginPath() { Record("BeginPath", {}, What::Nothing); }
void TRecordingCanvas::EndPath() { Record("EndPath", {}, What::Nothing); }
void TRecordingCanvas::FillPath() { Record("FillPath", {}, What::Brush); }
void TRecordingCanvas::StrokePath() { Record("StrokePath", {}, What::Pen); }
void TRecordingCanvas::StrokeAndFillPath() { Record("StrokeAndFillPath", {}, What::PenBrush); }
void TRecordingCanvas::SetBkMode(TBkMode mode) { Record("SetBkMode", {int(mode)}, What::Nothing); }

// Pictures, pixels, clipping

void TRecordingCanvas::Draw(int x, int y, const QImage &image)
{
    Record("Draw", {x, y, image.width(), image.height()}, What::Nothing);
}

void TRecordingCanvas::StretchDraw(const TRect &r, const QImage &image)
{
    Record("StretchDraw", {r.Left, r.Top, r.Right, r.Bottom, image.width(), image.height()}, What::Nothing);
}

TColor TRecordingCanvas::GetPixel(int x, int y)
{
    if (x < Device_.Left || y < Device_.Top || x >= Device_.Right || y >= Device_.Bottom)
        return clInvalid;
    auto it = Pixels_.find({x, y});
    return it != Pixels_.end() ? it->second : clWhite;
}

void TRecordingCanvas::SetPixel(int x, int y, TColor c)
{
    Record("SetPixel", {x, y, int(c)}, What::Nothing);
    Pixels_[{x, y}] = c;
}

TRect TRecordingCanvas::ClipRect() const
{
    return Clipped_ ? IntersectRect(Clip_, Device_) : Device_;
}

void TRecordingCanvas::SetClipRect(const TRect &r)
{
    Clipped_ = true;
    Clip_ = r;
    Record("SetClipRect", {r.Left, r.Top, r.Right, r.Bottom}, What::Nothing);
}

void TRecordingCanvas::ResetClip()
{
    Clipped_ = false;
    Record("ResetClip", {}, What::Nothing);
}
