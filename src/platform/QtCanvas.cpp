#include "platform/QtCanvas.h"

#include "platform/FontFactory.h"
#include "platform/TextTrace.h"

#include <QGlyphRun>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPaintDevice>
#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace {

// clNone has no colour of its own: text and lines drawn with it come out black (a brush of that
// colour draws nothing, see BrushVisible).
QColor ToQColor(TColor c)
{
    if (c == clNone)
        return Qt::black;
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QRect Normalized(int x1, int y1, int x2, int y2)
{
    if (x2 < x1)
        std::swap(x1, x2);
    if (y2 < y1)
        std::swap(y1, y2);
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

// Glyphs above this pixel size are drawn by the painter as filled outlines, one path per glyph
// and draw: slow on 600-dpi pages. Such glyphs are rendered once into a small image (the same
// outline fill at the same integer offset, so the same pixels) and copied afterwards.
constexpr int CachedGlyphMinPixels = 48;
constexpr size_t CachedGlyphLimit = 20000;

struct TGlyphImage {
    QImage Image; // premultiplied, the glyph in its colour
    QPoint Offset; // of the image's top-left from the pen on the baseline
};

class TGlyphImageCache {
public:
    const TGlyphImage &Get(const QRawFont &font, quint32 glyph, QRgb color, bool smooth)
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        const TKey key{font, glyph, color, smooth};
        auto it = Images_.find(key);
        if (it != Images_.end())
            return it->second;
        if (Images_.size() >= CachedGlyphLimit)
            Images_.clear();
        TGlyphImage g;
        const QRect box = font.boundingRect(glyph).toAlignedRect().adjusted(-2, -2, 2, 2);
        if (box.width() > 0 && box.height() > 0) {
            g.Image = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
            g.Image.fill(Qt::transparent);
            g.Offset = box.topLeft();
            QPainter p(&g.Image);
            p.setRenderHint(QPainter::TextAntialiasing, smooth);
            p.setRenderHint(QPainter::Antialiasing, smooth);
            p.setPen(QColor::fromRgb(color));
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes({glyph});
            run.setPositions({QPointF(0, 0)});
            p.drawGlyphRun(QPointF(-box.left(), -box.top()), run);
        }
        return Images_.emplace(key, std::move(g)).first->second;
    }

private:
    // The face itself is the key: it holds its font engine, so that no other font can take the
    // engine's place while its glyphs are kept.
    struct TKey {
        QRawFont Font;
        quint32 Glyph;
        QRgb Color;
        bool Smooth;
        bool operator==(const TKey &o) const
        {
            return Glyph == o.Glyph && Color == o.Color && Smooth == o.Smooth && Font == o.Font;
        }
    };
    struct THash {
        size_t operator()(const TKey &k) const { return qHashMulti(qHash(k.Font), k.Glyph, k.Color, k.Smooth); }
    };
    std::mutex Mutex_;
    std::unordered_map<TKey, TGlyphImage, THash> Images_;
};

TGlyphImageCache &GlyphImages()
{
    static TGlyphImageCache *cache = new TGlyphImageCache; // outlives Qt's teardown
    return *cache;
}

} // namespace

TQtCanvas::TQtCanvas(QPaintDevice *device, int fontPixelsPerInch)
{
    if (!device || device->width() <= 0 || device->height() <= 0)
        throw std::invalid_argument("canvas on an empty paint device");
    Own = std::make_unique<QPainter>();
    if (!Own->begin(device))
        throw std::runtime_error("cannot paint on the device");
    P = Own.get();
    const bool widget = device->devType() == QInternal::Widget;
    DpiX_ = widget ? 96 : device->logicalDpiX();
    DpiY_ = widget ? 96 : device->logicalDpiY();
    if (fontPixelsPerInch <= 0)
        fontPixelsPerInch = dynamic_cast<QPagedPaintDevice *>(device) ? DpiY_ : 96;
    Font.PixelsPerInch = fontPixelsPerInch;
    Device_ = {0, 0, device->width(), device->height()};
    P->setRenderHint(QPainter::TextAntialiasing, true);
}

TQtCanvas::TQtCanvas(QPainter &painter, int dpiX, int dpiY, int fontPixelsPerInch)
    : P(&painter), DpiX_(dpiX), DpiY_(dpiY)
{
    Font.PixelsPerInch = fontPixelsPerInch;
    if (QPaintDevice *d = painter.device())
        Device_ = {0, 0, d->width(), d->height()};
    P->setRenderHint(QPainter::TextAntialiasing, true);
}

TQtCanvas::~TQtCanvas()
{
    if (Own && Own->isActive())
        Own->end();
}

std::unique_ptr<TQtCanvas> TQtCanvas::FinerView(int dpi, double divX, double divY)
{
    auto v = std::make_unique<TQtCanvas>(*P, dpi, dpi, dpi);
    v->View_ = true;
    v->DivX_ = divX > 0 ? divX : 1;
    v->DivY_ = divY > 0 ? divY : 1;
    v->Device_ = {0, 0, int(std::lround(Device_.Right * v->DivX_)), int(std::lround(Device_.Bottom * v->DivY_))};
    return v;
}

void TQtCanvas::SetViewOrigin(double x, double y)
{
    if (View_)
        Origin_ = QPointF(x, y);
}

TQtCanvas::TViewTransform::TViewTransform(TQtCanvas &c)
{
    if (!c.View_)
        return;
    if (c.ViewDepth_++ > 0) {
        --c.ViewDepth_;
        return; // within a drawing operation that set it already
    }
    C_ = &c;
    c.P->save();
    c.P->translate(c.Origin_);
    c.P->scale(1 / c.DivX_, 1 / c.DivY_);
    c.P->setRenderHint(QPainter::Antialiasing, true);
}

TQtCanvas::TViewTransform::~TViewTransform()
{
    if (!C_)
        return;
    --C_->ViewDepth_;
    C_->P->restore();
}

TScaledFont &TQtCanvas::CurrentFont()
{
    if (!Scaled_ || Font.Height != ScaledHeight_ || Font.Style != ScaledStyle_ || Font.Name != ScaledName_ ||
        (Font.Height == 0 && Font.PixelsPerInch != ScaledPpi_)) {
        Scaled_ = &TFontFactory::Instance().Get(Font);
        ScaledName_ = Font.Name;
        ScaledHeight_ = Font.Height;
        ScaledStyle_ = Font.Style;
        ScaledPpi_ = Font.PixelsPerInch;
    }
    return *Scaled_;
}

// ---------------------------------------------------------------------------------------------
// Text

void TQtCanvas::DrawText(int x, int y, std::u32string_view text)
{
    if (text.empty())
        return;
    TViewTransform view(*this);
    TScaledFont &sf = CurrentFont();
    const TTextMetric &tm = sf.Metrics();

    struct Run {
        QList<quint32> Glyphs;
        QList<QPointF> Positions;
    };
    std::vector<Run> runs(size_t(sf.FaceCount()));
    const TTextTrace *trace = CurrentTextTrace();
    TTracedText traced;
    int pen = 0, advances = 0;
    TLetterExtra extra(CharExtra);
    for (size_t k = 0; k < text.size(); ++k) {
        const TGlyphRef &g = sf.Glyph(text[k]);
        if (size_t(g.Face) >= runs.size())
            runs.resize(size_t(g.Face) + 1);
        pen = advances + extra.Next(text[k]);
        runs[size_t(g.Face)].Glyphs.push_back(g.Glyph);
        runs[size_t(g.Face)].Positions.push_back(QPointF(pen, 0));
        if (trace)
            traced.Edges.push_back(pen);
        advances += g.Advance;
    }
    pen = advances + extra.Total();
    if (trace) {
        // In device pixels (a view's text shrunk as it is drawn).
        const QTransform t = P->transform();
        const double sx = t.m11(), sy = t.m22();
        auto dev = [](double v) { return int(std::lround(v)); };
        traced.Edges.push_back(pen);
        for (int &e : traced.Edges)
            e = dev((x + e) * sx + t.dx());
        traced.Device = P->device();
        traced.X = dev(x * sx + t.dx());
        traced.Y = dev(y * sy + t.dy());
        // A view's y as the canvas it draws on was given it.
        traced.LogicalY = View_ ? traced.Y - dev(t.dy() - Origin_.y()) : y;
        traced.Ascent = dev(tm.tmAscent * sy);
        traced.Height = dev(tm.tmHeight * sy);
        traced.Text = std::u32string(text);
        traced.SpaceAdvance = dev(sf.Glyph(U' ').Advance * sx);
        traced.Style = Font.Style;
        traced.Color = Font.Color;
        traced.PixelSize = dev(sf.PixelSize() * sy);
        traced.FontName = Font.Name;
        traced.Unit = CurrentTextTraceUnit();
        traced.Orientation = Font.Orientation;
        // The painter's clip, whichever canvas set it (a view draws with its canvas's painter).
        traced.Clipped = P->hasClipping();
        if (traced.Clipped) {
            const QRectF r = t.mapRect(P->clipBoundingRect());
            traced.Clip = {int(std::floor(r.left() + 1e-6)), int(std::floor(r.top() + 1e-6)),
                           int(std::ceil(r.right() - 1e-6)), int(std::ceil(r.bottom() - 1e-6))};
        }
        (*trace)(traced);
    }

    P->save();
    P->translate(x, y);
    if (Font.Orientation % 3600 != 0) {
        P->setRenderHint(QPainter::Antialiasing, true);
        P->rotate(-Font.Orientation / 10.0);
    }
    // A view draws each glyph at its place shrunk, in the font at the shrunk size: so it keeps
    // the hinting that holds thin strokes crisp on a coarse device.
    const bool shrunk = View_ && Font.Orientation % 3600 == 0;
    const QTransform toDevice = P->transform();
    if (shrunk)
        P->resetTransform();
    auto fill = [&](const QRect &r, const QColor &c) {
        if (shrunk)
            P->fillRect(toDevice.mapRect(QRectF(r)), c);
        else
            P->fillRect(r, c);
    };
    if (BkMode_ == TBkMode::Opaque && BrushVisible() && pen > 0)
        fill(QRect(0, 0, pen, tm.tmHeight), ToQColor(Brush.Color));
    const QColor color = ToQColor(Font.Color);
    P->setPen(color);
    P->setRenderHint(QPainter::TextAntialiasing, TextSmoothing);
    const bool cached = !shrunk && sf.PixelSize() >= CachedGlyphMinPixels &&
                        P->transform().type() <= QTransform::TxTranslate && !P->hasClipping() &&
                        Font.Orientation % 3600 == 0;
    if (cached) {
        const QTransform t = P->transform();
        const int ox = int(std::lround(t.dx())), oy = int(std::lround(t.dy()));
        if (ox == t.dx() && oy == t.dy()) {
            P->save();
            P->resetTransform();
            for (size_t i = 0; i < runs.size(); ++i) {
                const QRawFont &face = sf.Face(int(i));
                for (qsizetype k = 0; k < runs[i].Glyphs.size(); ++k) {
                    const TGlyphImage &g = GlyphImages().Get(face, runs[i].Glyphs[k], color.rgb(), TextSmoothing);
                    if (!g.Image.isNull())
                        P->drawImage(QPoint(ox + int(runs[i].Positions[k].x()) + g.Offset.x(),
                                            oy + tm.tmAscent + g.Offset.y()),
                                     g.Image);
                }
            }
            P->restore();
            for (Run &r : runs)
                r.Glyphs.clear();
        }
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].Glyphs.isEmpty())
            continue;
        QGlyphRun run;
        QRawFont face = sf.Face(int(i));
        if (shrunk) {
            face.setPixelSize(face.pixelSize() * toDevice.m22());
            for (QPointF &at : runs[i].Positions) { // the baseline on a row, as the hinting wants it
                at = toDevice.map(at + QPointF(0, tm.tmAscent));
                at.setY(std::round(at.y()));
            }
        }
        run.setRawFont(face);
        run.setGlyphIndexes(runs[i].Glyphs);
        run.setPositions(runs[i].Positions);
        P->drawGlyphRun(QPointF(0, shrunk ? 0 : tm.tmAscent), run);
    }
    if ((Font.Style & fsUnderline) && pen > 0)
        fill(QRect(0, tm.tmAscent + sf.UnderlineOffset(), pen, sf.UnderlineThickness()), color);
    if ((Font.Style & fsStrikeOut) && pen > 0)
        fill(QRect(0, tm.tmAscent + sf.StrikeOutOffset(), pen, sf.StrikeOutThickness()), color);
    P->restore();
}

int TQtCanvas::ExtraOf(std::u32string_view text) const
{
    if (CharExtra == 0)
        return 0;
    TLetterExtra extra(CharExtra);
    for (char32_t c : text)
        extra.Next(c);
    return extra.Total();
}

void TQtCanvas::TextOut(int x, int y, std::string_view text) { DrawText(x, y, AnsiToUcs4(text)); }

void TQtCanvas::TextOutW(int x, int y, std::u32string_view text) { DrawText(x, y, text); }

void TQtCanvas::TextRect(const TRect &rect, int x, int y, std::string_view text)
{
    TViewTransform view(*this);
    const QRect r(rect.Left, rect.Top, rect.Width(), rect.Height());
    P->save();
    if (BrushVisible() && !r.isEmpty())
        P->fillRect(r, FillBrush());
    P->setClipRect(r, P->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    DrawText(x, y, AnsiToUcs4(text));
    P->restore();
}

TSize TQtCanvas::TextExtent(std::string_view text)
{
    TScaledFont &sf = CurrentFont();
    return {sf.WidthAnsi(text) + ExtraOf(AnsiToUcs4(text)), sf.Metrics().tmHeight};
}

TSize TQtCanvas::TextExtentW(std::u32string_view text)
{
    TScaledFont &sf = CurrentFont();
    return {sf.Width(text) + ExtraOf(text), sf.Metrics().tmHeight};
}

TTextMetric TQtCanvas::GetTextMetrics() { return CurrentFont().Metrics(); }
TABC TQtCanvas::GetCharABCWidths(char32_t ch) { return CurrentFont().ABCWidths(ch); }
TGlyphMetrics TQtCanvas::GetGlyphMetrics(char32_t ch) { return CurrentFont().GlyphMetrics(ch); }

// ---------------------------------------------------------------------------------------------
// Lines and shapes

QPen TQtCanvas::MakePen() const
{
    if (!PenVisible())
        return QPen(Qt::NoPen);
    QPen pen(ToQColor(Pen.Color));
    const bool wide = Pen.Width > 1;
    pen.setWidth(wide ? Pen.Width : 1);
    pen.setCosmetic(!wide && !View_); // a view's thin pen is the finer device's pixel, shrunk
    // A pen wider than one pixel (of the pattern) draws solid whatever its style.
    const double scale = std::max(1.0, PatternScale);
    const TPenStyle style = Pen.Width > scale ? TPenStyle::psSolid : Pen.Style;
    // The platform's dashes, in pixels of a one-pixel pen.
    QList<qreal> dashes;
    switch (style) {
    case TPenStyle::psDash: dashes = {4, 2}; break;
    case TPenStyle::psDot: dashes = {1, 2}; break;
    case TPenStyle::psDashDot: dashes = {4, 2, 1, 2}; break;
    case TPenStyle::psDashDotDot: dashes = {4, 2, 1, 2, 1, 2}; break;
    default: break;
    }
    if (dashes.isEmpty()) {
        pen.setStyle(Qt::SolidLine);
    } else if (scale == 1) {
        pen.setStyle(style == TPenStyle::psDash  ? Qt::DashLine
                     : style == TPenStyle::psDot ? Qt::DotLine
                     : style == TPenStyle::psDashDot ? Qt::DashDotLine
                                                     : Qt::DashDotDotLine);
    } else {
        // Qt counts dashes in pen widths: scaled, a thin pen's dashes keep their length on screen.
        const double unit = scale / std::max(1, Pen.Width);
        for (qreal &d : dashes)
            d *= unit;
        pen.setDashPattern(dashes);
    }
    // A thin aliased flat-capped line leaves out its last pixel, as the platform's lines do; a
    // dash keeps its length.
    pen.setCapStyle(wide && dashes.isEmpty() ? Qt::RoundCap : Qt::FlatCap);
    pen.setJoinStyle(wide ? Qt::RoundJoin : Qt::MiterJoin);
    return pen;
}

Qt::FillRule TQtCanvas::FillRule() const
{
    return FillMode_ == TFillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill;
}

// A coordinate of the platform names a pixel; Qt's pixel (i, j) is the square [i, i+1) x
// [j, j+1). Fills and wide strokes are antialiased and laid through pixel centres; thin strokes
// are aliased one-pixel lines, which Qt already draws on the named pixels -- except the outlines
// of ellipses and rounded rectangles, which are smoothed like their fill (an aliased curve would
// not follow the antialiased fill's edge).
void TQtCanvas::Shape(const QPainterPath &path, bool fill, bool stroke, bool smoothOutline)
{
    TViewTransform view(*this);
    P->save();
    if (fill && BrushVisible()) {
        QPainterPath p = path.translated(0.5, 0.5);
        p.setFillRule(FillRule());
        P->setRenderHint(QPainter::Antialiasing, true);
        P->fillPath(p, FillBrush());
    }
    if (stroke && PenVisible()) {
        const bool smooth = smoothOutline || Pen.Width > 1 || View_;
        P->setRenderHint(QPainter::Antialiasing, smooth);
        P->strokePath(smooth ? path.translated(0.5, 0.5) : path, MakePen());
    }
    P->restore();
}

void TQtCanvas::StrokeLine(TPoint a, TPoint b)
{
    TViewTransform view(*this);
    if (!PenVisible() || a == b)
        return;
    if (Pen.Width <= 1 && Pen.Style == TPenStyle::psSolid && (a.x == b.x || a.y == b.y)) {
        const QColor c = ToQColor(Pen.Color);
        if (a.y == b.y)
            P->fillRect(b.x > a.x ? QRect(a.x, a.y, b.x - a.x, 1) : QRect(b.x + 1, a.y, a.x - b.x, 1), c);
        else
            P->fillRect(b.y > a.y ? QRect(a.x, a.y, 1, b.y - a.y) : QRect(a.x, b.y + 1, 1, a.y - b.y), c);
        return;
    }
    QPainterPath path(QPointF(a.x, a.y));
    path.lineTo(b.x, b.y);
    Shape(path, false, true);
}

void TQtCanvas::MoveTo(int x, int y)
{
    PenPos_ = {x, y};
    if (InPath_)
        Path_.moveTo(x, y);
}

void TQtCanvas::LineTo(int x, int y)
{
    if (InPath_) {
        if (Path_.elementCount() == 0)
            Path_.moveTo(PenPos_.x, PenPos_.y);
        Path_.lineTo(x, y);
    } else {
        StrokeLine(PenPos_, {x, y});
    }
    PenPos_ = {x, y};
}

void TQtCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    TViewTransform view(*this);
    const QRect r = Normalized(x1, y1, x2, y2);
    if (InPath_) {
        Path_.addRect(QRectF(r.x(), r.y(), r.width() - 1, r.height() - 1));
        return;
    }
    if (r.isEmpty())
        return;
    if (View_ && BrushVisible() && Brush.Style == TBrushStyle::bsSolid &&
        (!PenVisible() || (Pen.Width <= 1 && Pen.Style == TPenStyle::psSolid && Pen.Color == Brush.Color))) {
        // A bar (a fraction's, a root's): its edges on whole pixels, a pixel thick at least, so
        // that it stays as sharp as the glyphs beside it.
        const QRectF box = P->transform().mapRect(QRectF(PenVisible() ? r : r.adjusted(0, 0, -1, -1)));
        const int left = int(std::lround(box.left())), top = int(std::lround(box.top()));
        const int right = std::max(left + 1, int(std::lround(box.right())));
        const int bottom = std::max(top + 1, int(std::lround(box.bottom())));
        P->save();
        P->resetTransform();
        P->fillRect(QRect(left, top, right - left, bottom - top), ToQColor(Brush.Color));
        P->restore();
        return;
    }
    if (!PenVisible()) {
        // Without a pen the platform fills one pixel less to the right and below.
        if (BrushVisible() && r.width() > 1 && r.height() > 1)
            P->fillRect(r.adjusted(0, 0, -1, -1), FillBrush());
        return;
    }
    if (Pen.Width <= 1 && Pen.Style == TPenStyle::psSolid) {
        if (BrushVisible() && r.width() > 2 && r.height() > 2)
            P->fillRect(r.adjusted(1, 1, -1, -1), FillBrush());
        const QColor c = ToQColor(Pen.Color);
        P->fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
        P->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
        P->fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
        P->fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
        return;
    }
    const int width = Pen.Width;
    Pen.Width = InsideWidth(r);
    QPainterPath path;
    path.addRect(OutlineBox(r));
    Shape(path, true, true);
    Pen.Width = width;
}

int TQtCanvas::InsideWidth(const QRect &r) const
{
    // Kept inside, a pen wider than the box fills it.
    return Pen.InsideFrame ? std::min(Pen.Width, std::max(1, std::min(r.width(), r.height()))) : Pen.Width;
}

QRectF TQtCanvas::OutlineBox(const QRect &r) const
{
    const QRectF box(r.x(), r.y(), r.width() - 1, r.height() - 1);
    if (!Pen.InsideFrame || Pen.Width <= 1 || !PenVisible())
        return box;
    // The pen is centred on the path: half of it moved in keeps the ink within the box.
    const double in = std::max(0.0, std::min({(Pen.Width - 1) / 2.0, box.width() / 2, box.height() / 2}));
    return box.adjusted(in, in, -in, -in);
}

QBrush TQtCanvas::FillBrush() const
{
    const QColor c = ToQColor(Brush.Color);
    Qt::BrushStyle hatch;
    switch (Brush.Style) {
    case TBrushStyle::bsHorizontal: hatch = Qt::HorPattern; break;
    case TBrushStyle::bsVertical: hatch = Qt::VerPattern; break;
    case TBrushStyle::bsFDiagonal: hatch = Qt::FDiagPattern; break;
    case TBrushStyle::bsBDiagonal: hatch = Qt::BDiagPattern; break;
    case TBrushStyle::bsCross: hatch = Qt::CrossPattern; break;
    case TBrushStyle::bsDiagCross: hatch = Qt::DiagCrossPattern; break;
    default: return QBrush(c);
    }
    if (PatternScale <= 1)
        return QBrush(c, hatch);
    // The painter does not scale its own patterns: the tile is drawn once and enlarged.
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter(&tile).fillRect(tile.rect(), QBrush(c, hatch));
    const int side = std::max(8, int(std::lround(8 * PatternScale)));
    return QBrush(tile.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void TQtCanvas::FillRect(const TRect &r)
{
    TViewTransform view(*this);
    if (BrushVisible() && r.Right > r.Left && r.Bottom > r.Top)
        P->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), FillBrush());
}

void TQtCanvas::FrameRect(const TRect &r)
{
    TViewTransform view(*this);
    if (!BrushVisible() || r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    const QColor c = ToQColor(Brush.Color);
    P->fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
    P->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
    P->fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
    P->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void TQtCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h)
{
    const QRect r = Normalized(x1, y1, x2, y2);
    QPainterPath path;
    const int width = Pen.Width;
    Pen.Width = InsideWidth(r);
    path.addRoundedRect(OutlineBox(r), std::abs(w) / 2.0, std::abs(h) / 2.0);
    if (InPath_)
        Path_.addPath(path);
    else if (!r.isEmpty())
        Shape(path, true, true, true);
    Pen.Width = width;
}

void TQtCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    const QRect r = Normalized(x1, y1, x2, y2);
    QPainterPath path;
    const int width = Pen.Width;
    Pen.Width = InsideWidth(r);
    path.addEllipse(OutlineBox(r));
    if (InPath_)
        Path_.addPath(path);
    else if (!r.isEmpty())
        Shape(path, true, true, true);
    Pen.Width = width;
}

void TQtCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    const QRect r = Normalized(x1, y1, x2, y2);
    const QRectF box(r.x(), r.y(), r.width() - 1, r.height() - 1);
    const QPointF c = box.center();
    const double start = std::atan2(-(y3 - c.y()), x3 - c.x()) * 180 / M_PI;
    const double end = std::atan2(-(y4 - c.y()), x4 - c.x()) * 180 / M_PI;
    double span = end - start;
    if (span <= 0)
        span += 360; // counter-clockwise; equal radials give the whole ellipse
    QPainterPath path;
    path.arcMoveTo(box, start);
    path.arcTo(box, start, span);
    if (InPath_)
        Path_.addPath(path);
    else
        Shape(path, false, true);
}

void TQtCanvas::Polygon(const std::vector<TPoint> &pts)
{
    if (pts.size() < 2)
        return;
    QPainterPath path(QPointF(pts[0].x, pts[0].y));
    for (size_t i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i].x, pts[i].y);
    path.closeSubpath();
    if (InPath_)
        Path_.addPath(path);
    else
        Shape(path, true, true);
}

void TQtCanvas::Polyline(const std::vector<TPoint> &pts)
{
    if (pts.size() < 2)
        return;
    if (InPath_) {
        Path_.moveTo(pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i)
            Path_.lineTo(pts[i].x, pts[i].y);
        return;
    }
    if (pts.size() == 2) {
        StrokeLine(pts[0], pts[1]);
        return;
    }
    QPainterPath path(QPointF(pts[0].x, pts[0].y));
    for (size_t i = 1; i < pts.size(); ++i)
        path.lineTo(pts[i].x, pts[i].y);
    Shape(path, false, true);
}

void TQtCanvas::PolyBezier(const std::vector<TPoint> &pts)
{
    if (pts.size() < 4)
        return;
    // Inside a path the curve starts a figure of its own, as on the platform.
    QPainterPath own;
    QPainterPath &path = InPath_ ? Path_ : own;
    path.moveTo(pts[0].x, pts[0].y);
    for (size_t i = 1; i + 2 < pts.size(); i += 3)
        path.cubicTo(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
    if (!InPath_)
        Shape(own, false, true);
}

// ---------------------------------------------------------------------------------------------
// Paths

void TQtCanvas::BeginPath()
{
    InPath_ = true;
    Path_ = QPainterPath();
}

void TQtCanvas::EndPath() { InPath_ = false; }

void TQtCanvas::FinishPath(bool fill, bool stroke)
{
    if (InPath_)
        return; // the path is still open: nothing to draw yet
    Shape(Path_, fill, stroke, fill); // a filled figure may be curved: smooth its outline too
    Path_ = QPainterPath();
}

void TQtCanvas::FillPath() { FinishPath(true, false); }
void TQtCanvas::StrokePath() { FinishPath(false, true); }
void TQtCanvas::StrokeAndFillPath() { FinishPath(true, true); }

// ---------------------------------------------------------------------------------------------
// Pictures, pixels, clipping

void TQtCanvas::Draw(int x, int y, const QImage &image)
{
    TViewTransform view(*this);
    if (!image.isNull())
        P->drawImage(QPoint(x, y), image);
}

void TQtCanvas::StretchDraw(const TRect &r, const QImage &image)
{
    TViewTransform view(*this);
    if (image.isNull() || r.Width() == 0 || r.Height() == 0)
        return;
    P->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
}

TColor TQtCanvas::GetPixel(int x, int y)
{
    QPaintDevice *d = P->device();
    if (!d || d->devType() != QInternal::Image)
        return clInvalid;
    const QImage *img = static_cast<const QImage *>(d);
    if (!img->valid(x, y))
        return clInvalid;
    const QRgb c = img->pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

void TQtCanvas::SetPixel(int x, int y, TColor c)
{
    TViewTransform view(*this);
    P->fillRect(QRect(x, y, 1, 1), ToQColor(c));
}

TRect TQtCanvas::ClipRect() const
{
    // The device in the painter's coordinates (a moved painter shows a later part of a picture).
    const QRect d = P->transform().inverted().mapRect(QRect(Device_.Left, Device_.Top, Device_.Width(), Device_.Height()));
    const TRect device{d.left(), d.top(), d.left() + d.width(), d.top() + d.height()};
    return Clipped_ ? IntersectRect(Clip_, device) : device;
}

void TQtCanvas::SetClipRect(const TRect &r)
{
    Clipped_ = true;
    Clip_ = r;
    P->setClipRect(QRect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height())), Qt::ReplaceClip);
}

void TQtCanvas::ResetClip()
{
    Clipped_ = false;
    P->setClipping(false);
}
