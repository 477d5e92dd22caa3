// Enhanced-metafile records: the recording canvas of TPdfDocumentGDI pages writes them in the
// published record layout, and the renderer reads them back (ours and .emf files alike)
// through a bounds-checked reader.
#pragma once

#include "pdf/QorPdf.h"

#include <string>
#include <string_view>

enum : uint32_t {
    EMR_HEADER = 1, EMR_POLYBEZIER = 2, EMR_POLYGON = 3, EMR_POLYLINE = 4, EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6, EMR_POLYPOLYLINE = 7, EMR_POLYPOLYGON = 8, EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10, EMR_SETVIEWPORTEXTEX = 11, EMR_SETVIEWPORTORGEX = 12, EMR_EOF = 14,
    EMR_SETPIXELV = 15, EMR_SETMAPMODE = 17, EMR_SETBKMODE = 18, EMR_SETPOLYFILLMODE = 19,
    EMR_SETSTRETCHBLTMODE = 21, EMR_SETTEXTALIGN = 22, EMR_SETTEXTCOLOR = 24, EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27, EMR_SETMETARGN = 28, EMR_INTERSECTCLIPRECT = 30, EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34, EMR_SETWORLDTRANSFORM = 35, EMR_MODIFYWORLDTRANSFORM = 36, EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38, EMR_CREATEBRUSHINDIRECT = 39, EMR_DELETEOBJECT = 40, EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43, EMR_ROUNDRECT = 44, EMR_ARC = 45, EMR_CHORD = 46, EMR_PIE = 47, EMR_LINETO = 54,
    EMR_ARCTO = 55, EMR_SETARCDIRECTION = 57, EMR_SETMITERLIMIT = 58, EMR_BEGINPATH = 59, EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61, EMR_FILLPATH = 62, EMR_STROKEANDFILLPATH = 63, EMR_STROKEPATH = 64,
    EMR_ABORTPATH = 68, EMR_GDICOMMENT = 70, EMR_FILLRGN = 71, EMR_EXTSELECTCLIPRGN = 75, EMR_BITBLT = 76, EMR_STRETCHBLT = 77,
    EMR_STRETCHDIBITS = 81, EMR_EXTCREATEFONTINDIRECTW = 82, EMR_EXTTEXTOUTA = 83, EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85, EMR_POLYGON16 = 86, EMR_POLYLINE16 = 87, EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89, EMR_POLYPOLYLINE16 = 90, EMR_POLYPOLYGON16 = 91, EMR_EXTCREATEPEN = 95, EMR_POLYDRAW = 56, EMR_POLYDRAW16 = 92, EMR_TRANSPARENTBLT = 116,
    EMR_GRADIENTFILL = 118,
};

// A TCanvas that records enhanced-metafile records. Text is measured with the platform's font
// factory, and every text record carries the integer advances it was measured with.
class TMetafileCanvas : public TCanvas {
public:
    TMetafileCanvas(int widthPx, int heightPx, int dpi = 96);
    ~TMetafileCanvas() override;

    // Private comments that the PDF replay turns into navigation and pass-through pictures;
    // bookmarks and outline entries take the current pen position as their height.
    enum TCommentKind : uint8_t { ckOutline = 0, ckBookmark = 1, ckLink = 2, ckLinkNoBorder = 3, ckJpeg = 4 };
    void AddOutline(std::string_view titleUtf8, uint8_t level);
    void AddBookmark(std::string_view name);
    void AddLink(const TRect &r, std::string_view bookmarkName, bool border = false);
    // JPEG file bytes kept unchanged in the PDF, stretched into r.
    void DrawJpeg(const TRect &r, std::string_view jpegBytes);

    // Ends the recording and returns the whole metafile (header with its final counts).
    std::string Close();
    bool Closed() const { return FClosed; }
    int RecordCount() const { return FRecords; }

    int DpiX() const override { return FDpi; }
    int DpiY() const override { return FDpi; }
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
    TPoint PenPos() const override { return FPenPos; }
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
    TColor GetPixel(int x, int y) override;
    void SetPixel(int x, int y, TColor c) override;
    TRect ClipRect() const override { return FClip; }
    void SetClipRect(const TRect &r) override;
    void ResetClip() override;

private:
    struct TRec;
    void Emit(const TRec &r);
    void SelectNew(TRec &create, int &slot, int first, bool hadOne);
    void SyncPen();
    void SyncBrush();
    void SyncFont();
    void EmitText(int x, int y, std::u32string_view text, const TRect *clip);
    void EmitPoly(uint32_t type, const std::vector<TPoint> &pts);
    void EmitComment(uint8_t kind, std::string_view payload);

    int FWidth, FHeight, FDpi;
    std::string FData;
    int FRecords = 0;
    bool FClosed = false;
    TPoint FPenPos;
    TRect FClip;
    bool FInPath = false;
    std::optional<TPen> FSelPen;
    std::optional<TBrush> FSelBrush;
    std::optional<TFont> FSelFont;
    std::optional<TColor> FSelTextColor;
    int FPenSlot = 2, FBrushSlot = 4, FFontSlot = 6; // the first object goes to the lower slot
};
