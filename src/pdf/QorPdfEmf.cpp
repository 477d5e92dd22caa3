/*
 * Turns drawing calls into a byte string of enhanced-metafile records. A drawing method builds a
 * TRec in memory and hands it to Emit, which fills in the record size, appends the bytes to FData
 * and counts the record. Pen, brush, font and text colour are written lazily: the Sync methods
 * compare the canvas properties with what was last selected and emit new objects just when they
 * differ. Text sizes come from the font factory, so measuring leaves the recording untouched. The
 * constructor writes a header with its totals left at zero; Close appends the end record, patches
 * those totals, and from then on Emit drops whatever it is given.
 */
#include "pdf/QorPdfEmf.h"

#include "platform/AnsiString.h"
#include "platform/FontFactory.h"

#include <QImage>

#include <algorithm>
#include <cstring>

// Byte builder for one record. Data starts with the 8-byte head, type then size, so an offset into
// Data is also the offset from the start of the record that the format's offset fields use. The
// setters return *this so that fields can be chained in file order.
struct TMetafileCanvas::TRec {
    // The size stays zero here, because the length is known only once the fields are in; Emit
    // writes it into bytes 4 to 7.
    explicit TRec(uint32_t type) { U32(type), U32(0); }
    TRec &U32(uint32_t v)
    {
        // Shifting out the low byte first gives little-endian output whatever the byte order of
        // the host.
        for (int i = 0; i < 4; ++i)
            Data += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    TRec &I32(int32_t v) { return U32(uint32_t(v)); }
    TRec &U16(uint16_t v)
    {
        Data += char(v & 0xFF);
        Data += char(v >> 8);
        return *this;
    }
    TRec &F32(float f)
    {
        uint32_t v;
        // Copies the bit pattern of the float; a cast to uint32_t would convert the value instead.
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    TRec &Rect(const TRect &r) { return I32(r.Left).I32(r.Top).I32(r.Right).I32(r.Bottom); }
    TRec &Pad()
    {
        while (Data.size() % 4)
            Data += '\0';
        return *this;
    }
    std::string Data;
};

namespace {
// Smallest box holding the points, with the right and bottom edges lying on the extreme points
// rather than one past them. An empty list gives a default TRect, which also keeps pts[0] from
// being read.
TRect Bounds(const std::vector<TPoint> &pts)
{
    if (pts.empty())
        return {};
    TRect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (auto &p : pts) {
        r.Left = std::min(r.Left, p.x);
        r.Top = std::min(r.Top, p.y);
        r.Right = std::max(r.Right, p.x);
        r.Bottom = std::max(r.Bottom, p.y);
    }
    return r;
}

TScaledFont &Scaled(const TFont &f)
{
    return TFontFactory::Instance().Get(f);
}
} // namespace

TMetafileCanvas::TMetafileCanvas(int widthPx, int heightPx, int dpi) : FWidth(widthPx), FHeight(heightPx), FDpi(dpi)
{
    FClip = {0, 0, widthPx, heightPx};
    Font.PixelsPerInch = dpi;
    // Header with the extensions (pixel format and micrometre size); counts patched at Close.
    TRec h(EMR_HEADER);
    h.Rect({0, 0, widthPx - 1, heightPx - 1});
    // dpi must not be zero. The 64-bit products keep wide canvases from overflowing, as 25400
    // times the width passes the int range above 84546 pixels. For 960 pixels at 96 dpi the three
    // sizes written are 25400 (0.01 mm) here, then 254 mm and 254000 micrometres below.
    int mmW = int(int64_t(widthPx) * 2540 / dpi), mmH = int(int64_t(heightPx) * 2540 / dpi); // 0.01 mm
    h.Rect({0, 0, mmW, mmH});
    // The zeros at bytes 48 and 52, after the signature and version, are the file size and record
    // count that Close fills in. The handle count of 7 covers table index 0, which the format
    // reserves, plus slots 1 to 6 used by pens, brushes and fonts; a further slot would need a
    // larger count.
    h.U32(0x464D4520).U32(0x10000).U32(0).U32(0).U16(7).U16(0).U32(0).U32(0).U32(0);
    h.I32(widthPx).I32(heightPx).I32(int(int64_t(widthPx) * 254 / dpi / 10)).I32(int(int64_t(heightPx) * 254 / dpi / 10));
    h.U32(0).U32(0).U32(0);
    h.I32(int(int64_t(widthPx) * 25400 / dpi)).I32(int(int64_t(heightPx) * 25400 / dpi));
    Emit(h);
}

TMetafileCanvas::~TMetafileCanvas() = default;

void TMetafileCanvas::Emit(const TRec &r)
{
    if (FClosed)
        return;
    std::string d = r.Data;
    // Record sizes must be multiples of four, so the padding has to come before the size is taken.
    while (d.size() % 4)
        d += '\0';
    uint32_t size = uint32_t(d.size());
    for (int i = 0; i < 4; ++i)
        d[size_t(4 + i)] = char((size >> (8 * i)) & 0xFF);
    FData += d;
    ++FRecords;
}

// Can be called again: the end record and the patching happen once, and later calls return the
// same bytes.
std::string TMetafileCanvas::Close()
{
    if (!FClosed) {
        TRec eof(EMR_EOF);
        // No palette entries, then their offset, then the record's own size repeated as its last
        // field: 8 bytes of head plus three fields make 20.
        eof.U32(0).U32(16).U32(20);
        Emit(eof);
        // Set after the end record is emitted, since Emit ignores records once this is true.
        FClosed = true;
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                FData[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
        };
        put(48, uint32_t(FData.size()));
        put(52, uint32_t(FRecords));
    }
    return FData;
}

// Objects live in two alternating table slots: the new one is created and selected, then the
// one it replaces is deleted.
void TMetafileCanvas::SelectNew(TRec &create, int &slot, int first, bool hadOne)
{
    int newSlot = slot == first ? first + 1 : first;
    for (int i = 0; i < 4; ++i) // the object index, first field after the record head
        create.Data[size_t(8 + i)] = char((uint32_t(newSlot) >> (8 * i)) & 0xFF);
    Emit(create);
    TRec s(EMR_SELECTOBJECT);
    s.U32(uint32_t(newSlot));
    Emit(s);
    if (hadOne) {
        TRec d(EMR_DELETEOBJECT);
        d.U32(uint32_t(slot));
        Emit(d);
    }
    slot = newSlot;
}

void TMetafileCanvas::SyncPen()
{
    // An empty FSelPen means nothing has been selected yet, so the first use emits a pen even if
    // it equals the default one.
    if (FSelPen && *FSelPen == Pen)
        return;
    TRec r(EMR_CREATEPEN);
    r.U32(0).U32(uint32_t(Pen.Style)).I32(Pen.Width).I32(0).U32(Pen.Color & 0xFFFFFF);
    SelectNew(r, FPenSlot, 1, FSelPen.has_value());
    FSelPen = Pen;
}

void TMetafileCanvas::SyncBrush()
{
    if (FSelBrush && *FSelBrush == Brush)
        return;
    TRec r(EMR_CREATEBRUSHINDIRECT);
    // A clear brush is written as style 1, the null brush, so shapes drawn with it keep their
    // interior unpainted.
    r.U32(0).U32(Brush.Style == TBrushStyle::bsClear ? 1 : 0).U32(Brush.Color & 0xFFFFFF).U32(0);
    SelectNew(r, FBrushSlot, 3, FSelBrush.has_value());
    FSelBrush = Brush;
}

void TMetafileCanvas::SyncFont()
{
    if (!FSelFont || !(*FSelFont == Font)) {
        TRec r(EMR_EXTCREATEFONTINDIRECTW);
        int em = TFontFactory::Instance().EmPixels(Font);
        // A negative height asks for the character height (em size) rather than the cell height,
        // matching the value from EmPixels. The zero width lets the player keep the font's natural
        // proportions.
        r.U32(0).I32(-em).I32(0).I32(Font.Orientation).I32(Font.Orientation);
        r.I32(Font.Style & fsBold ? 700 : 400);
        std::string flags(8, '\0');
        flags[0] = char(Font.Style & fsItalic ? 1 : 0);
        flags[1] = char(Font.Style & fsUnderline ? 1 : 0);
        flags[2] = char(Font.Style & fsStrikeOut ? 1 : 0);
        flags[3] = char(Font.Charset);
        r.Data += flags;
        std::u16string face = AnsiToUtf16(Font.Name);
        // The face name is a fixed field of 32 UTF-16 units. Short names are filled with zeros,
        // and long ones are cut to 31 units so that the terminator fits.
        face.resize(32, u'\0');
        face[31] = u'\0';
        for (char16_t c : face)
            r.U16(c);
        SelectNew(r, FFontSlot, 5, FSelFont.has_value());
        FSelFont = Font;
    }
    // Colour is not part of the font object in the format, so it has its own record and its own
    // remembered value.
    if (!FSelTextColor || *FSelTextColor != Font.Color) {
        TRec c(EMR_SETTEXTCOLOR);
        c.U32(Font.Color & 0xFFFFFF);
        Emit(c);
        FSelTextColor = Font.Color;
    }
}

// ---------------------------------------------------------------------------------------------
// Text

void TMetafileCanvas::EmitText(int x, int y, std::u32string_view text, const TRect *clip)
{
    if (text.empty())
        return;
    SyncFont();
    SyncBrush();
    TScaledFont &sf = Scaled(Font);
    std::u16string utf16;
    std::vector<int32_t> dx;
    for (char32_t c : text) {
        int adv = sf.Glyph(c).Advance;
        if (c >= 0x10000) {
            // Code points above the 16-bit range become a surrogate pair. U+1F600 gives v = 0xF600
            // and the units 0xD83D and 0xDE00. The pair gets its full advance on the first unit
            // and zero on the second, keeping one dx entry per unit without widening the text.
            char32_t v = c - 0x10000;
            utf16 += char16_t(0xD800 + (v >> 10));
            utf16 += char16_t(0xDC00 + (v & 0x3FF));
            dx.push_back(adv);
            dx.push_back(0);
        } else {
            utf16 += char16_t(c);
            dx.push_back(adv);
        }
    }
    int width = 0;
    for (int d : dx)
        width += d;
    TRect bounds{x, y, x + width, y + sf.Metrics().tmHeight};
    TRec r(EMR_EXTTEXTOUTW);
    r.Rect(bounds).U32(1).F32(1).F32(1);
    uint32_t nChars = uint32_t(utf16.size());
    // The fixed fields take 76 bytes, so the string starts there; adding a field before it means
    // changing this number. Three characters use 6 bytes, rounded up to 8, which puts the advances
    // at 84. The Pad call after the string must produce the same rounding.
    uint32_t offString = 76;
    uint32_t strBytes = (nChars * 2 + 3) / 4 * 4;
    uint32_t offDx = offString + strBytes;
    r.I32(x).I32(y).U32(nChars).U32(offString).U32(clip ? 4 : 0); // ETO_CLIPPED
    r.Rect(clip ? *clip : TRect{});
    r.U32(offDx);
    for (char16_t c : utf16)
        r.U16(c);
    r.Pad();
    for (int d : dx)
        r.I32(d);
    Emit(r);
}

void TMetafileCanvas::TextOut(int x, int y, std::string_view text)
{
    std::u16string u = AnsiToUtf16(text);
    std::u32string t(u.begin(), u.end());
    EmitText(x, y, t, nullptr);
    // The pen ends at the right edge of the text, on the same y it was given.
    FPenPos = {x + TextExtentW(t).cx, y};
}

void TMetafileCanvas::TextOutW(int x, int y, std::u32string_view text)
{
    EmitText(x, y, text, nullptr);
}

void TMetafileCanvas::TextRect(const TRect &rect, int x, int y, std::string_view text)
{
    std::u16string u = AnsiToUtf16(text);
    std::u32string t(u.begin(), u.end());
    EmitText(x, y, t, &rect);
}

TSize TMetafileCanvas::TextExtent(std::string_view text)
{
    TScaledFont &sf = Scaled(Font);
    return {sf.WidthAnsi(text), sf.Metrics().tmHeight};
}

TSize TMetafileCanvas::TextExtentW(std::u32string_view text)
{
    TScaledFont &sf = Scaled(Font);
    return {sf.Width(text), sf.Metrics().tmHeight};
}

TTextMetric TMetafileCanvas::GetTextMetrics() { return Scaled(Font).Metrics(); }
TABC TMetafileCanvas::GetCharABCWidths(char32_t ch) { return Scaled(Font).ABCWidths(ch); }
TGlyphMetrics TMetafileCanvas::GetGlyphMetrics(char32_t ch) { return Scaled(Font).GlyphMetrics(ch); }

// ---------------------------------------------------------------------------------------------
// Lines and shapes

void TMetafileCanvas::MoveTo(int x, int y)
{
    TRec r(EMR_MOVETOEX);
    r.I32(x).I32(y);
    Emit(r);
    FPenPos = {x, y};
}

// The record holds just the end point; the player starts the line from its own current position.
void TMetafileCanvas::LineTo(int x, int y)
{
    SyncPen();
    TRec r(EMR_LINETO);
    r.I32(x).I32(y);
    Emit(r);
    FPenPos = {x, y};
}

void TMetafileCanvas::Rectangle(int x1, int y1, int x2, int y2)
{
    SyncPen();
    SyncBrush();
    TRec r(EMR_RECTANGLE);
    r.Rect({x1, y1, x2, y2});
    Emit(r);
}

// A blit with no source bitmap: PATCOPY paints the area with the selected brush, so no pen is
// needed and no outline appears. The six floats are an identity transform, and the trailing zeros
// say that there is no bitmap.
void TMetafileCanvas::FillRect(const TRect &rc)
{
    SyncBrush();
    TRec r(EMR_BITBLT);
    r.Rect(rc).I32(rc.Left).I32(rc.Top).I32(rc.Width()).I32(rc.Height()).U32(0x00F00021); // PATCOPY
    r.I32(0).I32(0);
    for (float f : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f})
        r.F32(f);
    r.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    Emit(r);
}

// Four strips one pixel thick, painted with the brush and lying inside r. For {0, 0, 10, 5} they
// cover rows 0 and 4 and columns 0 and 9.
void TMetafileCanvas::FrameRect(const TRect &r)
{
    FillRect({r.Left, r.Top, r.Right, r.Top + 1});
    FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom});
    FillRect({r.Left, r.Top, r.Left + 1, r.Bottom});
    FillRect({r.Right - 1, r.Top, r.Right, r.Bottom});
}

void TMetafileCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h)
{
    SyncPen();
    SyncBrush();
    TRec r(EMR_ROUNDRECT);
    r.Rect({x1, y1, x2, y2}).I32(w).I32(h);
    Emit(r);
}

void TMetafileCanvas::Ellipse(int x1, int y1, int x2, int y2)
{
    SyncPen();
    SyncBrush();
    TRec r(EMR_ELLIPSE);
    r.Rect({x1, y1, x2, y2});
    Emit(r);
}

void TMetafileCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    SyncPen();
    TRec r(EMR_ARC);
    r.Rect({x1, y1, x2, y2}).I32(x3).I32(y3).I32(x4).I32(y4);
    Emit(r);
}

void TMetafileCanvas::EmitPoly(uint32_t type, const std::vector<TPoint> &pts)
{
    if (pts.empty())
        return;
    SyncPen();
    // Open lines and curves have no interior, so the brush is synced for polygons alone.
    if (type == EMR_POLYGON)
        SyncBrush();
    TRec r(type);
    r.Rect(Bounds(pts)).U32(uint32_t(pts.size()));
    for (auto &p : pts)
        r.I32(p.x).I32(p.y);
    Emit(r);
}

void TMetafileCanvas::Polygon(const std::vector<TPoint> &pts) { EmitPoly(EMR_POLYGON, pts); }
void TMetafileCanvas::Polyline(const std::vector<TPoint> &pts) { EmitPoly(EMR_POLYLINE, pts); }
void TMetafileCanvas::PolyBezier(const std::vector<TPoint> &pts) { EmitPoly(EMR_POLYBEZIER, pts); }

void TMetafileCanvas::SetPolyFillMode(TFillMode mode)
{
    TRec r(EMR_SETPOLYFILLMODE);
    r.U32(mode == TFillMode::Alternate ? 1 : 2);
    Emit(r);
}

void TMetafileCanvas::BeginPath()
{
    Emit(TRec(EMR_BEGINPATH));
    FInPath = true;
}

void TMetafileCanvas::EndPath()
{
    Emit(TRec(EMR_ENDPATH));
    FInPath = false;
}

void TMetafileCanvas::FillPath()
{
    SyncBrush();
    TRec r(EMR_FILLPATH);
    // The extent of the path is not tracked while recording, so the current clip rectangle serves
    // as the record's bounds; the stroke variants do the same.
    r.Rect(FClip);
    Emit(r);
}

void TMetafileCanvas::StrokePath()
{
    SyncPen();
    TRec r(EMR_STROKEPATH);
    r.Rect(FClip);
    Emit(r);
}

void TMetafileCanvas::StrokeAndFillPath()
{
    SyncPen();
    SyncBrush();
    TRec r(EMR_STROKEANDFILLPATH);
    r.Rect(FClip);
    Emit(r);
}

void TMetafileCanvas::SetBkMode(TBkMode mode)
{
    TRec r(EMR_SETBKMODE);
    r.U32(mode == TBkMode::Transparent ? 1 : 2);
    Emit(r);
}

// ---------------------------------------------------------------------------------------------
// Pictures, pixels, clipping

void TMetafileCanvas::Draw(int x, int y, const QImage &image)
{
    StretchDraw({x, y, x + image.width(), y + image.height()}, image);
}

void TMetafileCanvas::StretchDraw(const TRect &rc, const QImage &image)
{
    if (image.isNull())
        return;
    // One 32-bit QRgb per pixel, which the scan-line cast below relies on.
    QImage img = image.convertToFormat(QImage::Format_RGB32);
    int w = img.width(), h = img.height();
    // Rows of a 24-bit bitmap are padded to four bytes: 5 pixels take 15 bytes and a stride of 16.
    uint32_t stride = uint32_t((w * 3 + 3) / 4 * 4);
    uint64_t bitsSize = uint64_t(stride) * uint64_t(h);
    // Larger pictures are left out of the recording, which keeps the byte counts within their
    // 32-bit fields.
    if (bitsSize > 0x7FFFFFF0ull)
        return;
    TRec r(EMR_STRETCHDIBITS);
    r.Rect(rc).I32(rc.Left).I32(rc.Top).I32(0).I32(0).I32(w).I32(h);
    // The bitmap header starts at 80, right after the fixed fields, and is 40 bytes long, so the
    // pixels start at 120. These offsets depend on the exact fields written before them.
    r.U32(80).U32(40).U32(120).U32(uint32_t(bitsSize)).U32(0).U32(0x00CC0020).I32(rc.Width()).I32(rc.Height());
    // BITMAPINFOHEADER, bottom-up 24-bit
    r.U32(40).I32(w).I32(h).U16(1).U16(24).U32(0).U32(uint32_t(bitsSize)).I32(0).I32(0).U32(0).U32(0);
    r.Data.reserve(r.Data.size() + size_t(bitsSize));
    // A positive height in the bitmap header means the bottom row comes first, hence the reversed
    // loop.
    for (int y = h - 1; y >= 0; --y) {
        const auto *px = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        size_t start = r.Data.size();
        for (int x = 0; x < w; ++x) {
            r.Data += char(qBlue(px[x]));
            r.Data += char(qGreen(px[x]));
            r.Data += char(qRed(px[x]));
        }
        while (r.Data.size() - start < stride)
            r.Data += '\0';
    }
    Emit(r);
}

// Nothing is rasterised while recording, so there is no pixel to read back and white is returned
// for any position.
TColor TMetafileCanvas::GetPixel(int, int) { return clWhite; }

void TMetafileCanvas::SetPixel(int x, int y, TColor c)
{
    TRec r(EMR_SETPIXELV);
    r.I32(x).I32(y).U32(c & 0xFFFFFF);
    Emit(r);
}

void TMetafileCanvas::SetClipRect(const TRect &rc)
{
    // The intersect record can only narrow the clip, so the old one is lifted first; otherwise
    // successive rectangles would shrink to their overlap. FClip is assigned last because
    // ResetClip sets it to the whole canvas.
    ResetClip();
    TRec r(EMR_INTERSECTCLIPRECT);
    r.Rect(rc);
    Emit(r);
    FClip = rc;
}

void TMetafileCanvas::ResetClip()
{
    TRec r(EMR_EXTSELECTCLIPRGN);
    r.U32(0).U32(5); // RGN_COPY with no region: no clipping
    Emit(r);
    FClip = {0, 0, FWidth, FHeight};
}

// ---------------------------------------------------------------------------------------------
// Private comments

void TMetafileCanvas::EmitComment(uint8_t kind, std::string_view payload)
{
    TRec r(EMR_GDICOMMENT);
    // The length counts the kind byte but not the padding that Emit adds, so a reader can recover
    // the exact payload. A 5-byte payload gives a length of 6 and a record of 20 bytes.
    r.U32(uint32_t(payload.size() + 1));
    r.Data += char(kind);
    r.Data += payload;
    Emit(r);
}

void TMetafileCanvas::AddOutline(std::string_view titleUtf8, uint8_t level)
{
    // The level travels as one byte ahead of the title.
    std::string p(1, char(level));
    p += titleUtf8;
    EmitComment(ckOutline, p);
}

void TMetafileCanvas::AddBookmark(std::string_view name) { EmitComment(ckBookmark, name); }

void TMetafileCanvas::AddLink(const TRect &rc, std::string_view bookmarkName, bool border)
{
    // A scratch record used just to serialise the rectangle. substr(8) drops its type and size,
    // leaving 16 bytes of coordinates followed by the bookmark name; DrawJpeg lays out its payload
    // the same way.
    TRec p(0);
    p.Rect(rc);
    EmitComment(border ? ckLink : ckLinkNoBorder, p.Data.substr(8) + std::string(bookmarkName));
}

void TMetafileCanvas::DrawJpeg(const TRect &rc, std::string_view jpegBytes)
{
    TRec p(0);
    p.Rect(rc);
    EmitComment(ckJpeg, p.Data.substr(8) + std::string(jpegBytes));
}
