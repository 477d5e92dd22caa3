/*
 * Writes PDF drawing operators as text into the content stream of the page chosen by SetPage. The
 * path, text, colour and state methods append one operator each and do nothing while Has() fails.
 * Shapes, arcs and pictures are composed from those primitives, so the caller still has to paint a
 * path with Stroke, Fill or a sibling. Methods taking device units first pass through I2X and I2Y,
 * which scale to points and turn the y axis upwards. Pictures live in the document's XObject
 * registry and are entered in the page's resources when first drawn there.
 */
#include "pdf/QorPdf.h"
#include "pdf/QorGdiPlus.h"
#include "pdf/QorPdfPrivate.h"
#include "pdf/QorCommonsHash.h"

#include "platform/Numbers.h"

#include <QImage>

#include <cmath>

using namespace qorpdf;

namespace {
// Handle length, as a fraction of the radius, with which one cubic Bezier approximates a quarter
// circle: 4/3 * (sqrt(2) - 1).
constexpr float kBezier = 0.5522848f;
}

// Points per device pixel: 72 / 96 = 0.75 at 96 pixels per inch, which is also assumed without a
// document.
TPdfCanvas::TPdfCanvas(TPdfDocument *doc) : Doc(doc), DeviceFactor(72.0 / (doc ? doc->ScreenLogPixels : 96)) {}

// Caches the page's font dictionary and content stream, so both must be in the page before this
// call; TPdfDocument::AddPage calls it last for that reason. A null page detaches the canvas.
void TPdfCanvas::SetPage(TPdfPage *page)
{
    Page = page;
    PageFontResources = nullptr;
    Contents = nullptr;
    if (page) {
        if (auto *res = page->PdfDictionaryByName("Resources"))
            PageFontResources = res->PdfDictionaryByName("Font");
        Contents = dynamic_cast<TPdfStream *>(page->ValueByName("Contents"));
    }
    // Computed again here, so a ScreenLogPixels changed since construction takes effect.
    DeviceFactor = 72.0 / (Doc ? Doc->ScreenLogPixels : 96);
}

// Throws instead of returning null; SaveToStream uses it purely as a check that a page is current.
TPdfPage *TPdfCanvas::GetPage() const
{
    if (!Page)
        throw EPdfInvalidOperation("GetPage");
    return Page;
}

TPdfDocument *TPdfCanvas::GetDoc() const
{
    if (!Doc)
        throw EPdfInvalidOperation("GetDoc");
    return Doc;
}

// Dereferences Contents without a test, so callers ask Has() first.
TPdfWrite &TPdfCanvas::W() { return *Contents->Writer; }

// Needs a matching GRestore, since PDF wants q and Q balanced within a content stream.
void TPdfCanvas::GSave()
{
    if (Has())
        W().Add("q\n");
}
void TPdfCanvas::GRestore()
{
    if (Has())
        W().Add("Q\n");
}

// Multiplies the matrix in force rather than replacing it, so repeated calls add up until a
// GRestore.
void TPdfCanvas::ConcatToCTM(double a, double b, double c, double d, double e, double f, int decimals)
{
    if (!Has())
        return;
    W().AddFixed(a, decimals).AddFixed(b, decimals).AddFixed(c, decimals).AddFixed(d, decimals);
    W().AddFixed(e, decimals).AddFixed(f, decimals).Add("cm\n");
}

// PDF cap styles: 0 butt, 1 round, 2 projecting square.
void TPdfCanvas::SetLineCap(int cap)
{
    if (Has())
        W().Add(cap).Add(" J\n");
}

// PDF join styles: 0 miter, 1 round, 2 bevel.
void TPdfCanvas::SetLineJoin(int join)
{
    if (Has())
        W().Add(join).Add(" j\n");
}

void TPdfCanvas::SetDash(const std::vector<int> &dashes, int phase)
{
    if (!Has())
        return;
    W().Add('[');
    // An empty list, or one starting with 0, leaves the brackets empty, which PDF reads as a solid
    // line.
    if (!dashes.empty() && dashes[0] != 0)
        for (int d : dashes)
            W().AddWithSpace(d);
    W().Add("] ").Add(phase).Add(" d\n");
}

void TPdfCanvas::SetLineWidth(double w)
{
    if (Has())
        W().AddWithSpace(w).Add("w\n");
}

void TPdfCanvas::SetMiterLimit(double m)
{
    if (Has())
        W().AddWithSpace(m).Add("M\n");
}

// Coordinates here and in the other path primitives are PDF user space with y upwards; device
// coordinates must go through I2X and I2Y first.
void TPdfCanvas::MoveTo(double x, double y)
{
    if (Has())
        W().AddWithSpace(x).AddWithSpace(y).Add("m\n");
}

void TPdfCanvas::LineTo(double x, double y)
{
    if (Has())
        W().AddWithSpace(x).AddWithSpace(y).Add("l\n");
}

void TPdfCanvas::CurveToC(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (Has())
        W().AddWithSpace(x1).AddWithSpace(y1).AddWithSpace(x2).AddWithSpace(y2).AddWithSpace(x3).AddWithSpace(y3).Add("c\n");
}

void TPdfCanvas::Rectangle(double x, double y, double w, double h)
{
    if (Has())
        W().AddWithSpace(x).AddWithSpace(y).AddWithSpace(w).AddWithSpace(h).Add("re\n");
}

void TPdfCanvas::ClosePath()
{
    if (Has())
        W().Add("h\n");
}

// Ends the path without painting it. After Clip or EoClip this is what puts the clip into force
// without leaving a mark on the page.
void TPdfCanvas::NewPath()
{
    if (!Has())
        return;
    W().Add("n\n");
    NewPathFlag = true;
}

void TPdfCanvas::Stroke()
{
    if (Has())
        W().Add("S\n");
}
void TPdfCanvas::Fill()
{
    if (Has())
        W().Add("f\n");
}
// Even-odd rule: of two nested rectangles drawn in the same direction the inner one stays open,
// while Fill would cover both.
void TPdfCanvas::EoFill()
{
    if (Has())
        W().Add("f*\n");
}
void TPdfCanvas::FillStroke()
{
    if (Has())
        W().Add("B\n");
}
void TPdfCanvas::EoFillStroke()
{
    if (Has())
        W().Add("B*\n");
}
// W merely marks the current path as a clip; it takes effect with the painting operator or NewPath
// that follows.
void TPdfCanvas::Clip()
{
    if (Has())
        W().Add("W\n");
}
void TPdfCanvas::EoClip()
{
    if (Has())
        W().Add("W*\n");
}

// The page remembers the last value, so an unchanged spacing writes nothing. A negative value
// throws even when there is no page.
void TPdfCanvas::SetWordSpace(double w)
{
    if (w < 0)
        throw EPdfInvalidValue("SetWordSpace");
    if (!Has() || !Page || Page->WordSpace == w)
        return;
    Page->WordSpace = w;
    W().AddWithSpace(w).Add("Tw\n");
}

// Same caching as SetWordSpace, but negative values are accepted and pull the characters together.
void TPdfCanvas::SetCharSpace(double c)
{
    if (!Has() || !Page || Page->CharSpace == c)
        return;
    Page->CharSpace = c;
    W().AddWithSpace(c).Add("Tc\n");
}

void TPdfCanvas::SetHorizontalScaling(double s)
{
    if (!Has() || !Page || Page->HorizontalScaling == s)
        return;
    Page->HorizontalScaling = std::clamp(s, 10.0, 300.0);
    W().Add(s).Add(" Tz\n");
}

// Selects the font but does not add it to the page; resourceName must be a key of the page's Font
// resources.
void TPdfCanvas::SetFontAndSize(std::string_view resourceName, double size)
{
    if (Has())
        W().Add('/').AddEscapedName(resourceName).Add(' ').AddWithSpace(size).Add("Tf\n");
}

void TPdfCanvas::BeginText()
{
    if (Has())
        W().Add("BT\n");
}
void TPdfCanvas::EndText()
{
    if (Has())
        W().Add("ET\n");
}

// The offset counts from the start of the current text line, not from the page origin.
void TPdfCanvas::MoveTextPoint(double tx, double ty)
{
    if (Has())
        W().AddWithSpace(tx).AddWithSpace(ty).Add("Td\n");
}

// Replaces the text matrix, unlike ConcatToCTM, which multiplies.
void TPdfCanvas::SetTextMatrix(double a, double b, double c, double d, double x, double y)
{
    if (Has())
        W().AddWithSpace(a).AddWithSpace(b).AddWithSpace(c).AddWithSpace(d).AddWithSpace(x).AddWithSpace(y).Add("Tm\n");
}

void TPdfCanvas::MoveToNextLine()
{
    if (Has())
        W().Add("T*\n");
}

// PDF paints an image into the unit square, so the matrix must be set before this; DrawXObject
// does that and also makes the name known to the page.
void TPdfCanvas::ExecuteXObject(std::string_view name)
{
    if (Has())
        W().Add('/').AddEscapedName(name).Add(" Do\n");
}

// Lower-case rg sets the fill colour, upper-case RG in SetRGBStrokeColor the stroke colour.
void TPdfCanvas::SetRGBFillColor(TColor c)
{
    if (Has())
        W().AddColor(c).Add("rg\n");
}

void TPdfCanvas::SetRGBStrokeColor(TColor c)
{
    if (Has())
        W().AddColor(c).Add("RG\n");
}

// ---------------------------------------------------------------------------------------------
// XObjects

void TPdfCanvas::DrawXObject(double x, double y, double w, double h, double clipX, double clipY, double clipW,
                             double clipH, std::string_view name)
{
    // Looked up in the document's registry, not in the page, so a picture registered on an earlier
    // page can be drawn here again.
    TPdfObject *obj = GetDoc()->GetXObject(name);
    if (!obj)
        throw EPdfInvalidValue("DrawXObject: unknown " + std::string(name));
    TPdfPage *page = GetPage();
    auto *res = page->PdfDictionaryByName("Resources");
    auto *xobjects = res ? res->PdfDictionaryByName("XObject") : nullptr;
    if (!xobjects)
        throw EPdfInvalidValue("DrawXObject: no XObject");
    // One resource entry per name and page, however often the picture is drawn.
    if (!xobjects->ValueByName(name))
        xobjects->AddItem(name, obj);
    // The form's fonts are made available on the page too; a key the page already has keeps the
    // page's own font.
    if (auto *form = dynamic_cast<TPdfForm *>(obj); form && form->FontResources && PageFontResources) {
        for (int i = 0; i < form->FontResources->ItemCount(); ++i) {
            auto *e = form->FontResources->Items(i);
            if (!PageFontResources->ValueByName(e->Key.Value))
                PageFontResources->AddItem(e->Key.Value, form->FontResources->ValueByName(e->Key.Value));
        }
    }
    GSave();
    // A clip width or height of zero or less means no clipping, which is how DrawXObjectNoClip
    // works.
    if (clipW > 0 && clipH > 0) {
        Rectangle(clipX, clipY, clipW, clipH);
        Clip();
        // Without this the rectangle would stay the current path and the clip would not yet apply
        // to the picture.
        NewPath();
        NewPathFlag = false;
    }
    // Stretches the unit square to w by h with its lower left corner at x, y: 200 by 100 at 50,
    // 600 gives the matrix 200 0 0 100 50 600.
    ConcatToCTM(w, 0, 0, h, x, y, 6);
    ExecuteXObject(name);
    GRestore();
}

void TPdfCanvas::DrawXObjectNoClip(double x, double y, double w, double h, std::string_view name)
{
    DrawXObject(x, y, w, h, 0, 0, 0, 0, name);
}

std::string TPdfCanvas::AddBitmapImage(const QImage &bitmap, const TPdfBox *dest, const TPdfBox *clip,
                                       std::optional<TColor> transparent)
{
    // A null picture or a missing document gives an empty name and draws nothing.
    if (!Doc || bitmap.isNull())
        return {};
    TPdfFingerprint fp{};
    if (!Doc->ForceNoBitmapReuse) {
        // This copy is for hashing; the stored picture is built from the bitmap itself.
        QImage img = bitmap;
        if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32 &&
            img.format() != QImage::Format_RGB888 && img.format() != QImage::Format_Indexed8 &&
            img.format() != QImage::Format_Mono && img.format() != QImage::Format_MonoLSB)
            img = img.convertToFormat(QImage::Format_RGB888);
        // Start values of the fingerprint. They must stay constant within a document, or equal
        // pictures would no longer match.
        fp = {0, 1400305337u, 2468776129u, 3121238909u};
        // The first two words are running CRCs from different starts; the last two sum those CRCs
        // after each block, so they also depend on the intermediate states.
        auto block = [&](const void *p, size_t n) {
            fp[0] = qor::Crc32c(fp[0], p, n);
            fp[1] = qor::Crc32c(fp[1], p, n);
            fp[2] += fp[0];
            fp[3] += fp[1];
        };
        // Equal pixel indexes under different palettes are different pictures.
        auto table = img.colorTable();
        if (!table.isEmpty())
            block(table.constData(), size_t(table.size()) * sizeof(QRgb));
        // Bytes per row, rounded up to 32 bits: 10 pixels of 24 bits are 240 bits, giving (240 +
        // 31) / 32 * 4 = 32 bytes.
        size_t lineBytes = (size_t(img.width()) * size_t(img.depth()) + 31) / 32 * 4;
        lineBytes = std::min(lineBytes, size_t(img.bytesPerLine()));
        for (int y = 0; y < img.height(); ++y)
            block(img.constScanLine(y), lineBytes);
        // The same pixels with another transparent colour must not share one stored image.
        if (transparent) {
            uint32_t t = *transparent;
            block(&t, 4);
        }
    }
    std::string name = Doc->ForceNoBitmapReuse ? std::string() : Doc->GetXObjectImageName(fp, bitmap.width(), bitmap.height());
    if (name.empty()) {
        // Numbered by the registry's size, so an empty registry gives QorImg0. A name already
        // taken makes the registration throw.
        name = std::string("QorImg") + std::to_string(Doc->XObjectRegistry->ItemCount());
        if (Doc->ForceJpegCompression > 0) { // through the JPEG picture at the asked quality
            TJpegImage jpeg;
            jpeg.Assign(bitmap);
            auto *img = new TPdfImage(Doc, jpeg, false);
            img->Fingerprint = fp;
            Doc->RegisterXObject(img, name);
        } else {
            auto *img = new TPdfImage(Doc, bitmap, true, transparent);
            img->Fingerprint = fp;
            Doc->AddXObject(name, img);
        }
    }
    // Without dest the picture is just stored, and the caller can draw it later by the returned
    // name.
    if (dest) {
        if (clip)
            DrawXObject(dest->Left, dest->Top, dest->Width, dest->Height, clip->Left, clip->Top, clip->Width,
                        clip->Height, name);
        else
            DrawXObjectNoClip(dest->Left, dest->Top, dest->Width, dest->Height, name);
    }
    return name;
}

// ---------------------------------------------------------------------------------------------
// Shapes

void TPdfCanvas::Ellipse(double x, double y, double w, double h)
{
    // Four quarter curves from the left midpoint. For a 100 by 100 box at 0, 0 the first runs from
    // (0, 50) over (0, 22.4) and (22.4, 0) to (50, 0).
    double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry, k = kBezier;
    MoveTo(x, cy);
    CurveToC(x, cy - k * ry, cx - k * rx, y, cx, y);
    CurveToC(cx + k * rx, y, x + w, cy - k * ry, x + w, cy);
    CurveToC(x + w, cy + k * ry, cx + k * rx, y + h, cx, y + h);
    CurveToC(cx - k * rx, y + h, x, cy + k * ry, x, cy);
}

// cx and cy are the full width and height of the corner ellipse, so the radii are half of them.
// With y2 below y1, cy must be negative to bend the corners inwards.
void TPdfCanvas::RoundRect(double x1, double y1, double x2, double y2, double cx, double cy)
{
    double rx = cx / 2, ry = cy / 2, k = kBezier;
    MoveTo(x1 + rx, y1);
    LineTo(x2 - rx, y1);
    CurveToC(x2 - rx + k * rx, y1, x2, y1 + ry - k * ry, x2, y1 + ry);
    LineTo(x2, y2 - ry);
    CurveToC(x2, y2 - ry + k * ry, x2 - rx + k * rx, y2, x2 - rx, y2);
    LineTo(x1 + rx, y2);
    CurveToC(x1 + rx - k * rx, y2, x1, y2 - ry + k * ry, x1, y2 - ry);
    LineTo(x1, y1 + ry);
    CurveToC(x1, y1 + ry - k * ry, x1 + rx - k * rx, y1, x1 + rx, y1);
    ClosePath();
}

// ---------------------------------------------------------------------------------------------
// Device units

double TPdfCanvas::I2X(double x) const
{
    // Window to viewport, then scale M11 and shift Dx, then FactorX and OffsetX. A zero window
    // extent skips the first step, avoiding a division by zero. With window 1000, viewport 500,
    // M11 1, FactorX 0.75 and zero origins and shifts, 200 becomes 100, then 75.
    double xs = WindowExtX != 0 ? (x - WindowOrgX) * ViewportExtX / WindowExtX + ViewportOrgX : x;
    return (M11 * xs + Dx) * FactorX + OffsetX;
}

double TPdfCanvas::I2Y(double y) const
{
    double ys = WindowExtY != 0 ? (y - WindowOrgY) * ViewportExtY / WindowExtY + ViewportOrgY : y;
    double h = Page ? Page->PageHeight() : 0;
    // Measured down from the page top because PDF counts y upwards: on a page 842 high a scaled
    // distance of 75 gives 767.
    return h - OffsetY - (M22 * ys + Dy) * FactorY;
}

void TPdfCanvas::CurveToCI(int x1, int y1, int x2, int y2, int x3, int y3)
{
    CurveToC(I2X(x1), I2Y(y1), I2X(x2), I2Y(y2), I2X(x3), I2Y(y3));
}

namespace {
template <class R> R Normalized(R n)
{
    if (n.Left > n.Right)
        std::swap(n.Left, n.Right);
    if (n.Top > n.Bottom)
        std::swap(n.Top, n.Bottom);
    return n;
}
} // namespace

TRect TPdfCanvas::NormalizeRect(const TRect &r) { return Normalized(r); }

TPdfRect TPdfCanvas::NormalizeRect(const TPdfRect &r) { return Normalized(r); }

// Right and Bottom are exclusive, hence the minus 1, taken in double so that it cannot overflow an
// int. After normalizing, Top is the smaller y, which is the lower edge in PDF space.
TPdfRect TPdfCanvas::RectI(const TRect &r, bool normalize) const
{
    TPdfRect p{float(I2X(r.Left)), float(I2Y(r.Top)), float(I2X(double(r.Right) - 1)),
               float(I2Y(double(r.Bottom) - 1))};
    return normalize ? NormalizeRect(p) : p;
}

TPdfBox TPdfCanvas::BoxI(const TRect &r, bool normalize) const
{
    // Must come before the minus 1, which has to hit the larger edge.
    const TRect n = normalize ? NormalizeRect(r) : r;
    double l = I2X(n.Left), t = I2Y(n.Top), rr = I2X(double(n.Right) - 1), b = I2Y(double(n.Bottom) - 1);
    if (normalize) {
        if (l > rr)
            std::swap(l, rr);
        if (b > t)
            std::swap(b, t);
    }
    // x, y of the lower left corner in PDF space
    TPdfBox box;
    box.Left = std::min(l, rr);
    box.Top = std::min(t, b);
    box.Width = std::fabs(rr - l);
    box.Height = std::fabs(t - b);
    return box;
}

// A path of a hundredth of a point in size; it shows when the caller paints it.
void TPdfCanvas::PointI(int x, int y) { Rectangle(I2X(x), I2Y(y), 0.01, 0.01); }

void TPdfCanvas::RoundRectI(const TRect &r, int cx, int cy)
{
    // cy is negated because I2Y turns the axis: the bottom edge has the smaller y, so the vertical
    // radius must point down.
    RoundRect(I2X(r.Left), I2Y(r.Top), I2X(r.Right), I2Y(r.Bottom), cx * M11 * FactorX, -cy * M22 * FactorY);
}

namespace {
// Error of the cubic Bezier approximation of an elliptical arc (half-axes a >= b, parametric
// angles etaA..etaB measured from the major axis), by the published rational-fit estimate.
double CubicArcError(double a, double b, double etaA, double etaB)
{
    // First index: constant or span-dependent part of the exponent. Second: the cosine term.
    // Third: the coefficients that rational() takes. This table serves axis ratios below 0.25,
    // kHigh the others.
    static const double kLow[2][4][4] = {
        {{3.85268, -21.229, -0.330434, 0.0127842},
         {-1.61486, 0.706564, 0.225945, 0.263682},
         {-0.910164, 0.388383, 0.00551445, 0.00671814},
         {-0.630184, 0.192402, 0.0098871, 0.0102527}},
        {{-0.162211, 9.94329, 0.13723, 0.0124084},
         {-0.253135, 0.00187735, 0.0230286, 0.01264},
         {-0.0695069, -0.0437594, 0.0120636, 0.0163087},
         {-0.0328856, -0.00926032, -0.00173573, 0.00527385}}};
    static const double kHigh[2][4][4] = {
        {{0.0899116, -19.2349, -4.11711, 0.183362},
         {0.138148, -1.45804, 1.32044, 1.38474},
         {0.230903, -0.450262, 0.219963, 0.414038},
         {0.0590565, -0.101062, 0.0430592, 0.0204699}},
        {{0.0164649, 9.89394, 0.0919496, 0.00760802},
         {0.0191603, -0.0322058, 0.0134667, -0.0825018},
         {0.0156192, -0.017535, 0.00326508, -0.228157},
         {-0.0236752, 0.0405821, -0.0173086, 0.176187}}};
    static const double kSafety[4] = {0.001, 4.98, 0.207, 0.0067};
    auto rational = [](double x, const double *c) { return (x * (x * c[0] + c[1]) + c[2]) / (x + c[3]); };
    const double x = b / a;
    const double eta = 0.5 * (etaA + etaB);
    const double cos2 = std::cos(2 * eta), cos4 = std::cos(4 * eta), cos6 = std::cos(6 * eta);
    const auto &k = x < 0.25 ? kLow : kHigh;
    const double c0 = rational(x, k[0][0]) + cos2 * rational(x, k[0][1]) + cos4 * rational(x, k[0][2]) +
                      cos6 * rational(x, k[0][3]);
    const double c1 = rational(x, k[1][0]) + cos2 * rational(x, k[1][1]) + cos4 * rational(x, k[1][2]) +
                      cos6 * rational(x, k[1][3]);
    // Scaled by the major half-axis, so the result is in the same device units as a, and it
    // depends exponentially on the span of the arc.
    return rational(x, kSafety) * a * std::exp(c0 + c1 * (etaB - etaA));
}

// Twice the first count of equal sub-arcs whose estimated errors are all at most half a device
// unit (sub-arcs of a quarter turn at most), as the error table's method prescribes.
int ArcSegmentCount(double a, double b, double t0, double t1)
{
    // The error table wants the major axis first; a taller ellipse turns its angles by a quarter.
    const double major = std::max(a, b), minor = std::min(a, b);
    const double shift = a >= b ? 0 : M_PI / 2;
    int n = 1;
    bool found = false;
    // Tries 1, 2, 4 and so on. A 200 degree arc is first tested at n = 4, as 200 and 100 degrees
    // exceed a quarter turn; if that passes, 8 is returned. The limit ends the search with n at
    // 1024 at most.
    while (!found && n < 1024) {
        const double d = (t1 - t0) / n;
        if (d <= M_PI / 2) {
            found = true;
            for (int i = 0; i < n && found; ++i)
                found = CubicArcError(major, minor, t0 + i * d - shift, t0 + (i + 1) * d - shift) <= 0.5;
        }
        n *= 2;
    }
    return n;
}
} // namespace

// Appends the arc to the path without painting it. kind 0 moves to its start, 1 draws a line
// there, 2 continues from the current point, 3 makes a pie and other values a chord. Returns the
// last arc point in device units; a box without area writes nothing and returns end.
TPoint TPdfCanvas::ArcI(const TRect &box, TPoint start, TPoint end, bool clockwise, int kind)
{
    // Ellipse inside the box; GDI measures angles counter-clockwise on screen (y down). The arc
    // is always drawn from the start radial to the end radial, so an arc-to stays one connected
    // figure ending at the new current position.
    double cx = (double(box.Left) + box.Right) / 2.0, cy = (double(box.Top) + box.Bottom) / 2.0;
    double a = (double(box.Right) - box.Left - 1) / 2.0, b = (double(box.Bottom) - box.Top - 1) / 2.0;
    if (a <= 0 || b <= 0)
        return end;
    // The given points need not lie on the ellipse; their direction from the centre counts, scaled
    // by the half-axes. A point straight above the centre gives a quarter turn.
    auto angleOf = [&](TPoint p) { return std::atan2(-(p.y - cy) / b, (p.x - cx) / a); };
    double t0 = angleOf(start), t1 = angleOf(end);
    // A clockwise arc covers the same points as the counter-clockwise one with its ends exchanged,
    // so it is computed that way and reversed below.
    if (clockwise)
        std::swap(t0, t1);
    // Lifts the end above the start: 170 and -170 degrees become 170 to 190. Equal angles become a
    // full ellipse.
    while (t1 <= t0 + 1e-11)
        t1 += 2 * M_PI;
    while (t1 > t0 + 2 * M_PI + 1e-11)
        t1 -= 2 * M_PI;
    const int n = ArcSegmentCount(a, b, t0, t1);
    double d = (t1 - t0) / n;
    auto pt = [&](double t) { return std::pair<double, double>{cx + a * std::cos(t), cy - b * std::sin(t)}; };
    // Handle length relative to the tangent for a slice of d: about 0.549 for a quarter turn.
    double alpha = std::sin(d) * (std::sqrt(4 + 3 * std::tan(d / 2) * std::tan(d / 2)) - 1) / 3;
    std::vector<std::array<double, 6>> curves;
    double t = t0;
    for (int i = 0; i < n; ++i, t += d) {
        auto [x1, y1] = pt(t);
        auto [x2, y2] = pt(t + d);
        double dx1 = -a * std::sin(t), dy1 = -b * std::cos(t);
        double dx2 = -a * std::sin(t + d), dy2 = -b * std::cos(t + d);
        // Stored as first control, second control and end point; the start is the end of the curve
        // before.
        curves.push_back({x1 + alpha * dx1, y1 + alpha * dy1, x2 - alpha * dx2, y2 - alpha * dy2, x2, y2});
    }
    if (clockwise) { // draw from the end point back to the start
        std::vector<std::array<double, 6>> rev;
        double px = cx + a * std::cos(t1), py = cy - b * std::sin(t1);
        for (size_t i = curves.size(); i-- > 0;) {
            auto c = curves[i];
            // Reversing a curve swaps its control points and makes its former start the new end;
            // the first curve takes that start from t0.
            auto [sx, sy] = i == 0 ? pt(t0) : std::pair<double, double>{curves[i - 1][4], curves[i - 1][5]};
            rev.push_back({c[2], c[3], c[0], c[1], sx, sy});
            (void)px;
            (void)py;
        }
        curves = rev;
    }
    auto [sx, sy] = clockwise ? pt(t1) : pt(t0);
    double ex = curves.back()[4], ey = curves.back()[5];
    auto PX = [&](double v) { return I2X(v); };
    auto PY = [&](double v) { return I2Y(v); };
    // Conversion to PDF space waits until here, which is exact because scaling and shifting a
    // Bezier curve's points moves the whole curve alike.
    auto emitCurves = [&]() {
        for (auto &c : curves)
            CurveToC(PX(c[0]), PY(c[1]), PX(c[2]), PY(c[3]), PX(c[4]), PY(c[5]));
    };
    switch (kind) {
    case 0:
        MoveTo(PX(sx), PY(sy));
        emitCurves();
        break;
    case 1:
        LineTo(PX(sx), PY(sy));
        emitCurves();
        break;
    case 2:
        emitCurves();
        break;
    case 3:
        MoveTo(PX(cx), PY(cy));
        LineTo(PX(sx), PY(sy));
        emitCurves();
        LineTo(PX(cx), PY(cy));
        break;
    default:
        MoveTo(PX(sx), PY(sy));
        emitCurves();
        LineTo(PX(sx), PY(sy));
        break;
    }
    // Converting an out-of-range double to int is undefined in C++, so values are clamped first
    // and non-finite ones become 0.
    auto clampInt = [](double v) { return std::isfinite(v) ? int(std::clamp(v, -2147483648.0, 2147483647.0)) : 0; };
    return TPoint{clampInt(std::nearbyint(ex)), clampInt(std::nearbyint(ey))};
}
