// TCanvas on a QPainter: a QImage (page bitmaps, previews), a printer or PDF paint device, or a
// widget during its paint event.
//
// Text goes through TFontFactory: the width of a text is the sum of the integer advances of its
// characters, each taken from the face that draws it, and drawing places every glyph at exactly
// those positions (never a whole-string draw, which would lay the glyphs out differently).
// TextOut's (x, y) is the top-left corner of the text cell; the baseline is y + tmAscent. A
// non-zero Font.Orientation turns the text around (x, y), counter-clockwise in tenths of a degree.
//
// Coordinates are device pixels. Rectangle-like shapes exclude their right and bottom edges and
// lines exclude their last pixel, as on the platform. Lines and outlines drawn with a thin pen are
// aliased, pixel for pixel; fills of curved shapes, polygons and paths and strokes of wide pens are
// antialiased.
//
// Font.PixelsPerInch (used only to turn Size into Height) is, unless given: the device resolution
// for printers and other paged devices, 96 for images and widgets -- as the platform's printer,
// bitmap and screen canvases have it. DpiX/DpiY are always the device's (a widget: 96).
#pragma once

#include "platform/Canvas.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <memory>

class QPaintDevice;
class TScaledFont;

class TQtCanvas : public TCanvas {
public:
    // Begins painting on the device; painting ends when the canvas is destroyed.
    explicit TQtCanvas(QPaintDevice *device, int fontPixelsPerInch = 0);
    // Paints through a painter that someone else has begun (a widget's paint event).
    TQtCanvas(QPainter &painter, int dpiX, int dpiY, int fontPixelsPerInch = 96);
    ~TQtCanvas() override;
    TQtCanvas(const TQtCanvas &) = delete;
    TQtCanvas &operator=(const TQtCanvas &) = delete;

    QPainter &Painter() { return *P; }
    // A view of a finer device (dpi pixels per inch, as the page is) drawn on this canvas's
    // painter shrunk by divX and divY: it measures as that device, and its pens, fonts and
    // coordinates are that device's, so that what it draws is the finer picture scaled, edges
    // smoothed. It must not outlive this canvas.
    std::unique_ptr<TQtCanvas> FinerView(int dpi, double divX, double divY);
    void SetViewOrigin(double x, double y) override;
    double ShownPixel() const override { return View_ ? std::min(DivX_, DivY_) : 1; }
    // Text edges smoothed (the default). Page images for paper may do without: at 600 dpi the
    // smoothing cannot be seen, and solid edges compress several times better.
    bool TextSmoothing = true;
    // Device pixels to one pixel of the hatch patterns and of the dashes of thin pens. A page
    // drawn at several times the screen's resolution sets the ratio, so that its hatches and
    // dashes come out as the screen shows them instead of too fine to be seen; a pen up to this
    // wide counts as thin (one screen pixel), and only a wider one draws solid whatever its style.
    double PatternScale = 1;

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

    void SetPolyFillMode(TFillMode mode) override { FillMode_ = mode; }
    void BeginPath() override;
    void EndPath() override;
    void FillPath() override;
    void StrokePath() override;
    void StrokeAndFillPath() override;

    void SetBkMode(TBkMode mode) override { BkMode_ = mode; }

    void Draw(int x, int y, const QImage &image) override;
    void StretchDraw(const TRect &r, const QImage &image) override;

    TColor GetPixel(int x, int y) override;
    void SetPixel(int x, int y, TColor c) override;

    TRect ClipRect() const override;
    void SetClipRect(const TRect &r) override;
    void ResetClip() override;

private:
    // While it lives, the painter draws the view's coordinates (nothing for other canvases).
    class TViewTransform {
    public:
        explicit TViewTransform(TQtCanvas &c);
        ~TViewTransform();
        TViewTransform(const TViewTransform &) = delete;
        TViewTransform &operator=(const TViewTransform &) = delete;

    private:
        TQtCanvas *C_ = nullptr;
    };
    int ViewDepth_ = 0;
    TScaledFont &CurrentFont();
    void DrawText(int x, int y, std::u32string_view text);
    int ExtraOf(std::u32string_view text) const; // what CharExtra adds to the text's width
    void StrokeLine(TPoint a, TPoint b);
    void Shape(const QPainterPath &path, bool fill, bool stroke, bool smoothOutline = false); // GDI coordinates
    QPen MakePen() const;
    bool PenVisible() const { return Pen.Style != TPenStyle::psClear; }
    bool BrushVisible() const { return Brush.Style != TBrushStyle::bsClear && Brush.Color != clNone; }
    Qt::FillRule FillRule() const;
    // Brush for filled shapes: solid colour or hatch pattern.
    QBrush FillBrush() const;
    QRectF OutlineBox(const QRect &r) const; // where a closed shape's outline runs
    int InsideWidth(const QRect &r) const;  // the pen width a closed shape in r is drawn with
    void FinishPath(bool fill, bool stroke);

    bool View_ = false;
    double DivX_ = 1, DivY_ = 1;
    QPointF Origin_;
    std::unique_ptr<QPainter> Own;
    QPainter *P = nullptr;
    int DpiX_ = 96, DpiY_ = 96;
    TRect Device_;
    TPoint PenPos_;
    TBkMode BkMode_ = TBkMode::Opaque;
    TFillMode FillMode_ = TFillMode::Alternate;
    bool Clipped_ = false;
    TRect Clip_;
    bool InPath_ = false;
    QPainterPath Path_;
    // The scaled font of the last text operation and the font fields it was made for.
    TScaledFont *Scaled_ = nullptr;
    AnsiString ScaledName_;
    int ScaledHeight_ = 0, ScaledPpi_ = 0;
    TFontStyles ScaledStyle_ = 0;
};
