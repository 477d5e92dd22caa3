// The drawing surface every subsystem measures and draws on, modelled on the canvas the system
// was written for: a current Font, Pen and Brush that operations read when they run, integer
// device pixels with y growing downwards. Implementations: TQtCanvas (QPainter on a QImage,
// printer or widget) and TRecordingCanvas (tests: records every call, fixed fake metrics).
#pragma once

#include <cmath>

#include "platform/AnsiString.h"

#include <QImage>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Colour: 0x00BBGGRR, red in the low byte.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF, clBlue = 0xFF0000;
constexpr TColor clNone = 0x1FFFFFFF; // "no colour of its own"
constexpr TColor clInfoBk = 0xE1FFFF; // tooltip background
constexpr TColor clInvalid = 0xFFFFFFFF; // GetPixel outside the device or on a device without pixels

inline uint8_t GetRValue(TColor c) { return uint8_t(c); }
inline uint8_t GetGValue(TColor c) { return uint8_t(c >> 8); }
inline uint8_t GetBValue(TColor c) { return uint8_t(c >> 16); }
inline TColor RGB(int r, int g, int b) { return TColor(r & 255) | (TColor(g & 255) << 8) | (TColor(b & 255) << 16); }

// A system colour by its index (window text 8, button face 15, ...): the platform's classic
// default scheme, fixed (no desktop theme is read). Unknown indexes give black.
TColor SysColor(int index);
// A colour reference whose high bit is set names a system colour by its low byte; others are
// returned as they are.
inline TColor ResolveSysColor(TColor c) { return (c & 0x80000000u) ? SysColor(int(c & 0xFF)) : c; }

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

constexpr uint8_t DEFAULT_CHARSET = 1, RUSSIAN_CHARSET = 204, SYMBOL_CHARSET = 2;

// A logical font. Height follows the platform rule: negative = character height in pixels
// (em size), positive = cell height (em + internal leading), 0 = 12 points. Size is in points and
// relates to Height through PixelsPerInch: Height = -MulDiv(Size, PixelsPerInch, 72).
//
// Plain copy (=) copies every field. Assign is the platform's font assignment, which callers that
// hand a font of their own to a canvas must use: the target keeps its PixelsPerInch, and when the
// two resolutions differ the size in points is carried over (Height recomputed). So a 12-point
// font made at 96 ppi is 100 pixels high on a canvas whose font works at 600 ppi.
struct TFont {
    AnsiString Name = "Times New Roman";
    int Height = -16;
    int PixelsPerInch = 96;
    TFontStyles Style = 0;
    TColor Color = clBlack;
    uint8_t Charset = RUSSIAN_CHARSET;
    int Orientation = 0; // escapement in tenths of a degree, counter-clockwise

    int Size() const;          // points, from Height and PixelsPerInch
    void SetSize(int points);  // sets Height
    void Assign(const TFont &src);
    bool operator==(const TFont &) const = default;
};

enum class TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
    bool InsideFrame = false; // a rectangle, rounded rectangle or ellipse keeps its outline inside its box
    bool operator==(const TPen &) const = default;
};

// Hatched styles draw lines of the brush colour over what is below (transparent background).
enum class TBrushStyle : uint8_t { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
    bool operator==(const TBrush &) const = default;
};

struct TPoint {
    int x = 0, y = 0;
    bool operator==(const TPoint &) const = default;
};
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect &) const = default;
};
// Intersection of two rectangles; an empty rectangle (all 0) when they do not meet.
TRect IntersectRect(const TRect &a, const TRect &b);

// Code points of 1251 text, for the canvas's W operations.
std::u32string AnsiToUcs4(std::string_view text);

struct TSize {
    int cx = 0, cy = 0;
    bool operator==(const TSize &) const = default;
};

struct TTextMetric {
    int tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0;
    int tmAveCharWidth = 0, tmMaxCharWidth = 0;
};

// Horizontal spacing of one character: A before the black box, B the box, C after it.
struct TABC {
    int abcA = 0, abcB = 0, abcC = 0;
};

// Black box of one glyph relative to the pen position on the baseline (y up as in the
// platform's glyph metrics: OriginY is the distance from the baseline up to the box top).
struct TGlyphMetrics {
    int BlackBoxX = 0, BlackBoxY = 0;
    int OriginX = 0, OriginY = 0;
    int CellIncX = 0;
};

enum class TFillMode : uint8_t { Alternate, Winding };
enum class TBkMode : uint8_t { Transparent, Opaque };

// CharExtra along a text: the j-th letter of a word stands Round(j * extra) further than the
// word's start, and each word moves on by what the words before it took; a blank takes none.
class TLetterExtra {
public:
    explicit TLetterExtra(double extra) : Extra_(extra) {}
    // The pixels before the next character, then steps over it.
    int Next(char32_t c)
    {
        if (c == U' ') {
            Done_ = Total();
            Letters_ = 0;
            return Done_;
        }
        return Done_ + Of(Letters_++);
    }
    int Total() const { return Done_ + Of(Letters_); }

private:
    int Of(int letters) const { return Extra_ == 0 ? 0 : int(std::lround(letters * Extra_)); }
    double Extra_;
    int Done_ = 0, Letters_ = 0;
};

class TCanvas {
public:
    virtual ~TCanvas() = default;

    // Current attributes, read by the operations below when they run. Font.PixelsPerInch is the
    // canvas's resolution for font sizes in points (printer-like canvases: their dpi; bitmaps and
    // the screen: 96), which may differ from DpiX/DpiY; hand fonts over with Font.Assign.
    TFont Font;
    TPen Pen;
    TBrush Brush;
    // Pixels added after each letter of a text, measured and drawn alike (negative: the letters
    // stand closer), word by word (TLetterExtra): a blank keeps its width, so that the gaps
    // between words stay as they were set. 0 but while a line is set closer or wider.
    double CharExtra = 0;

    // LOGPIXELSX / LOGPIXELSY of the device.
    virtual int DpiX() const = 0;
    virtual int DpiY() const = 0;

    // Text in 1251 (TextOut) or Unicode (W forms), top-left reference point, in Font.
    // Widths are the sum of the integer advances; drawing places each glyph exactly there.
    // An extent's height is tmHeight, also for empty text. With the background mode opaque (the
    // initial mode) and a solid brush, the text cell is first filled with the brush colour.
    virtual void TextOut(int x, int y, std::string_view text) = 0;
    virtual void TextOutW(int x, int y, std::u32string_view text) = 0;
    // Text clipped to rect, drawn from (x, y).
    virtual void TextRect(const TRect &rect, int x, int y, std::string_view text) = 0;
    virtual TSize TextExtent(std::string_view text) = 0;
    virtual TSize TextExtentW(std::u32string_view text) = 0;
    int TextWidth(std::string_view text) { return TextExtent(text).cx; }
    int TextHeight(std::string_view text) { return TextExtent(text).cy; }
    virtual TTextMetric GetTextMetrics() = 0;
    virtual TABC GetCharABCWidths(char32_t ch) = 0;
    virtual TGlyphMetrics GetGlyphMetrics(char32_t ch) = 0;

    // Lines with Pen; closed shapes outlined with Pen and filled with Brush. Right and bottom
    // edges are exclusive, as on the platform.
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    virtual TPoint PenPos() const = 0;
    virtual void Rectangle(int x1, int y1, int x2, int y2) = 0;
    virtual void FillRect(const TRect &r) = 0;       // Brush only, no outline
    virtual void FrameRect(const TRect &r) = 0;      // one-pixel frame in Brush colour
    virtual void RoundRect(int x1, int y1, int x2, int y2, int w, int h) = 0;
    virtual void Ellipse(int x1, int y1, int x2, int y2) = 0;
    virtual void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) = 0;
    virtual void Polygon(const std::vector<TPoint> &pts) = 0;
    virtual void Polyline(const std::vector<TPoint> &pts) = 0;
    virtual void PolyBezier(const std::vector<TPoint> &pts) = 0; // 1 + 3n points

    // Paths: between BeginPath and EndPath, MoveTo/LineTo/PolyBezier/Polygon build the path
    // instead of drawing; then fill and/or stroke it with the fill mode in force.
    virtual void SetPolyFillMode(TFillMode mode) = 0;
    virtual void BeginPath() = 0;
    virtual void EndPath() = 0;
    virtual void FillPath() = 0;
    virtual void StrokePath() = 0;
    virtual void StrokeAndFillPath() = 0;

    virtual void SetBkMode(TBkMode mode) = 0;

    // Pictures: drawn at (x, y) at one device pixel per picture pixel, or stretched into r.
    virtual void Draw(int x, int y, const QImage &image) = 0;
    virtual void StretchDraw(const TRect &r, const QImage &image) = 0;

    virtual TColor GetPixel(int x, int y) = 0;
    virtual void SetPixel(int x, int y, TColor c) = 0;

    // Clipping: ClipRect is the device rectangle when no clip is set.
    virtual TRect ClipRect() const = 0;
    virtual void SetClipRect(const TRect &r) = 0;
    virtual void ResetClip() = 0;

    // The finer device this canvas shows shrunk (a preview shows the page), when there is one:
    // View measures as that device does and draws here, its pixels DivX and DivY to one pixel
    // of this canvas, from the origin last given to SetViewOrigin.
    struct TFiner {
        TCanvas *View = nullptr;
        double DivX = 1, DivY = 1;
    };
    TFiner Finer;
    // How many pixels of this canvas make one pixel where it is shown: a finer view's DivX (the
    // least of DivX and DivY), 1 for a canvas drawn on directly.
    virtual double ShownPixel() const { return 1; }
    // Where a view's (0, 0) falls on the canvas it draws on, in that canvas's pixels; a canvas
    // that is no view ignores it.
    virtual void SetViewOrigin(double x, double y)
    {
        (void)x;
        (void)y;
    }
};
