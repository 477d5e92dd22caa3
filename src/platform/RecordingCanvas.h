// A canvas for tests: it draws nothing, records every drawing call with its arguments and the
// attributes in force, and measures with fixed fake metrics, so layout code can be checked with
// exact numbers and no real fonts.
//
// Fake metrics, for a font of em height E (E = -Height; for a positive Height, Height divided by
// Ascent + Descent, rounded; 16 for Height 0; kept within 1..2^20):
//   advance of a character = Round(Advance * E), or Round(CharAdvance[ch] * E) when listed;
//   tmAscent = Round(Ascent * E), tmDescent = Round(Descent * E), tmHeight their sum;
//   text extent = (sum of advances, tmHeight);
//   black box of a glyph: the full advance from the baseline up to Round(CapHeight * E), except
//   "_", a bar max(1, Round(UnderscoreHeight * E)) high just below the baseline; entries of
//   Glyphs replace the computed box of a character; ABC widths follow from the box.
#pragma once

#include "platform/Canvas.h"

#include <map>
#include <string>
#include <vector>

struct TFakeMetrics {
    double Advance = 0.5;
    double Ascent = 0.8, Descent = 0.2;
    double CapHeight = 0.7;
    double UnderscoreHeight = 0.05;
    std::map<char32_t, double> CharAdvance;
    std::map<char32_t, TGlyphMetrics> Glyphs;
};

// One recorded call. Text operations carry the font; lines the pen; shapes pen and brush;
// FillRect, FrameRect and TextRect the brush.
struct TCanvasCall {
    std::string Op;
    std::vector<int> Args;
    std::u32string Text;
    TFont Font;
    TPen Pen;
    TBrush Brush;
    std::string Attributes; // the attributes the operation reads, as shown by Line()
    // One line, e.g.  TextOut 10 20 "x+1" font="Times New Roman" h=-16 st=0 c=$000000 or=0
    // or  Rectangle 0 0 10 5 pen=$000000/1/0 brush=$FFFFFF/0  (colours as the TColor value).
    std::string Line() const;
};

class TRecordingCanvas : public TCanvas {
public:
    explicit TRecordingCanvas(int dpiX = 96, int dpiY = 96, int width = 4961, int height = 7016);

    TFakeMetrics Metrics;
    std::vector<TCanvasCall> Calls;
    // Measuring calls (TextExtent, GetTextMetrics, ...) are recorded too when set.
    bool RecordMeasuring = false;

    // Calls as lines; only those whose operation is one of ops when ops is not empty.
    std::vector<std::string> Lines(const std::vector<std::string> &ops = {}) const;
    void Clear() { Calls.clear(); }
    void SetDpi(int x, int y) { DpiX_ = x, DpiY_ = y; }
    int EmPixels() const; // of Font, by the rule above

    int DpiX() const override { return DpiX_; }
    int DpiY() const override { return DpiY_; }

    void TextOut(int x, int y, std::string_view text) override;
    void TextOutW(int x, int y, std::u32string_view text) override;
    void TextRect(const TRect &rect, int x, int y, std::string_view text) override;
    TSize TextExtent(std::string_view text) override;
    TSize TextExtentW(std::u32string_view text) override;
    TTextMetric GetTextMetrics() override;
    TABC GetCharABCWidths(char32_t ch) override;
    TGlyphMetrics GetGlyphMetrics(char32_t ch) override;

    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    TPoint PenPos() const override { return PenPos_; }
    void Rectangle(int x1, int y1, int x2, int y2) override;
    void FillRect(const TRect &r) override;
    void FrameRect(const TRect &r) override;
    void RoundRect(int x1, int y1, int x2, int y2, int w, int h) override;
    void Ellipse(int x1, int y1, int x2, int y2) override;
    void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
    void Polygon(const std::vector<TPoint> &pts) override;
    void Polyline(const std::vector<TPoint> &pts) override;
    void PolyBezier(const std::vector<TPoint> &pts) override;

    void SetPolyFillMode(TFillMode mode) override;
    void BeginPath() override;
    void EndPath() override;
    void FillPath() override;
    void StrokePath() override;
    void StrokeAndFillPath() override;

    void SetBkMode(TBkMode mode) override;

    void Draw(int x, int y, const QImage &image) override;
    void StretchDraw(const TRect &r, const QImage &image) override;

    // Pixels set with SetPixel read back; any other pixel of the device is white.
    TColor GetPixel(int x, int y) override;
    void SetPixel(int x, int y, TColor c) override;

    TRect ClipRect() const override;
    void SetClipRect(const TRect &r) override;
    void ResetClip() override;

private:
    enum class What : uint8_t { Nothing, Font, Pen, Brush, PenBrush };
    void Record(const char *op, std::vector<int> args, What what, std::u32string text = {});
    void Measured(const char *op, std::u32string_view text = {});
    int Advance(char32_t ch, int em) const;
    int WidthOf(std::u32string_view text) const;
    TTextMetric FakeTextMetrics() const;
    TGlyphMetrics FakeGlyph(char32_t ch) const;

    int DpiX_, DpiY_;
    TRect Device_;
    TPoint PenPos_;
    bool Clipped_ = false;
    TRect Clip_;
    std::map<std::pair<int, int>, TColor> Pixels_;
};
