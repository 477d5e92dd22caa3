// Frame bitmaps, transparency masks, placing and drawing frames, the still image.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cstring>

using namespace gifimpl;

// Turns the index data of frames into images for drawing. A frame is rendered once to an indexed
// bitmap, from which a second one with a clear colour is derived if some pixel is really
// transparent, and drawing scales or tiles whichever applies. Both bitmaps and the mask result are
// kept until FreeBitmap, so code that changes a frame's pixels must call it. The still image takes
// a separate path, straight from the indexes of the first frame to 32-bit colour, with its own
// cache in the picture.
bool GIFPaletteDisplay = false;

namespace {

// The table has 256 entries whatever the palette size, so no pixel byte can fall outside it;
// unused ones are black.
QList<QRgb> ColorTable(const TGIFPalette &palette)
{
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (size_t i = 0; i < palette.size() && i < 256; ++i)
        table[qsizetype(i)] = qRgb(palette[i].Red, palette[i].Green, palette[i].Blue);
    return table;
}

} // namespace

TGIFPalette TGIFSubImage::FramePalette()
{
    // The web palette comes before the frame's own map because Bitmap then dithers to it, and the
    // pixels become indexes into that palette.
    if (FImage && FImage->UsesWebPalette())
        return GIFWebPalette();
    if (ColorMap.Count() > 0)
        return ColorMap.ExportPalette();
    return FImage ? FImage->Palette() : TGIFPalette{};
}

void TGIFSubImage::FreeBitmap()
{
    FBitmap = QImage();
    FTransparentBitmap = QImage();
    FMaskValid = false;
}

// A frame may declare a transparent index that no pixel uses. It then has no mask, and
// TransparentBitmap can hand out the plain bitmap.
bool TGIFSubImage::HasMask()
{
    if (!FMaskValid) {
        FHasMask = false;
        int t = TransparentIndex();
        if (t >= 0 && !Empty()) {
            const uint8_t *p = Data();
            size_t n = size_t(FWidth) * size_t(FHeight);
            FHasMask = std::memchr(p, t, n) != nullptr;
        }
        FMaskValid = true;
    }
    return FHasMask;
}

QImage TGIFSubImage::Bitmap()
{
    if (!FBitmap.isNull())
        return FBitmap;
    if (FWidth == 0 || FHeight == 0)
        return QImage();
    if (FImage)
        FImage->Progress(psStarting, 0, false, "Rendering...");
    TGIFPalette palette = FramePalette();
    QImage image(FWidth, FHeight, QImage::Format_Indexed8);
    if (!Empty()) {
        const uint8_t *src = Data();
        if (FImage && FImage->UsesWebPalette()) {
            // Dithered to the web palette; transparent pixels keep their index for the mask.
            TGIFColorMap &map = ActiveColorMap();
            TNetscapeColorLookup lookup;
            TFloydSteinbergDitherer ditherer(FWidth, &lookup);
            int t = TransparentIndex();
            std::vector<uint8_t> row(static_cast<size_t>(FWidth));
            for (int y = 0; y < FHeight; ++y) {
                const uint8_t *s = src + size_t(y) * size_t(FWidth);
                for (int i = 0; i < FWidth; ++i) {
                    // Rows may run in either direction: in a row of 5 going backwards, i = 0 is
                    // pixel 4.
                    int x = ditherer.Direction() > 0 ? i : FWidth - 1 - i;
                    TGIFColor c = SafeColor(map, s[x]);
                    int r, g, b;
                    // The 0 is only a filler; TransparentBitmap finds these pixels again in the
                    // index data.
                    if (s[x] == t)
                        row[size_t(x)] = 0;
                    else
                        row[size_t(x)] = uint8_t(ditherer.Dither(c.Red, c.Green, c.Blue, r, g, b));
                }
                std::memcpy(image.scanLine(y), row.data(), size_t(FWidth));
                ditherer.NextLine();
                if (y % 32 == 0 && FImage)
                    FImage->Progress(psRunning, y * 100 / FHeight, false, "Rendering...");
            }
        } else {
            for (int y = 0; y < FHeight; ++y) {
                // Copied row by row because QImage pads rows to 4 bytes: a width of 5 takes 8
                // bytes there but 5 in the frame data.
                std::memcpy(image.scanLine(y), src + size_t(y) * size_t(FWidth), size_t(FWidth));
                if (y % 32 == 0 && y && FImage)
                    FImage->Progress(psRunning, y * 100 / FHeight, false, "Rendering...");
            }
        }
    } else
        image.fill(0);
    image.setColorTable(ColorTable(palette));
    FBitmap = image;
    // Records how this bitmap was made, as TransparentBitmap must know whether its pixels are
    // still the frame's own indexes.
    FDithered = FImage && FImage->UsesWebPalette();
    if (FImage)
        FImage->Progress(psEnding, 100, FImage->PaletteModified(), "Rendering...");
    return FBitmap;
}

QImage TGIFSubImage::TransparentBitmap()
{
    if (!HasMask())
        return Bitmap();
    if (FTransparentBitmap.isNull()) {
        QImage image = Bitmap();
        QList<QRgb> table = image.colorTable();
        int t = TransparentIndex();
        if (FDithered) {
            // Dithered frames keep a separate index for transparent pixels: rebuild with a spare one.
            const uint8_t *src = Data();
            image = image.copy();
            table.resize(256);
            for (int y = 0; y < FHeight; ++y) {
                uint8_t *d = image.scanLine(y);
                const uint8_t *s = src + size_t(y) * size_t(FWidth);
                for (int x = 0; x < FWidth; ++x)
                    if (s[x] == t)
                        d[x] = 255;
            }
            t = 255;
        }
        // Without dithering this one entry is the whole change: the pixels stay, and only the
        // colour of the transparent index turns clear.
        table[t] = qRgba(0, 0, 0, 0);
        image.setColorTable(table);
        FTransparentBitmap = image;
    }
    return FTransparentBitmap;
}

// Both edges are scaled from the screen's origin, so frames that touch still touch after rounding.
// On a screen 100 wide drawn 250 wide at 10, a frame at 20 with width 30 runs from 60 to 135.
TRect TGIFSubImage::ScaleRect(const TRect &dest) const
{
    int sw = FImage ? FImage->Width() : FWidth, sh = FImage ? FImage->Height() : FHeight;
    if (sw <= 0 || sh <= 0)
        return dest;
    int w = dest.Width(), h = dest.Height();
    return {dest.Left + MulDiv(FLeft, w, sw), dest.Top + MulDiv(FTop, h, sh), dest.Left + MulDiv(FLeft + FWidth, w, sw),
            dest.Top + MulDiv(FTop + FHeight, h, sh)};
}

void TGIFSubImage::Draw(TCanvas &canvas, const TRect &rect, bool transparent, bool tile)
{
    if (FWidth == 0 || FHeight == 0)
        return;
    QImage image = transparent && FTransparent ? TransparentBitmap() : Bitmap();
    if (!tile) {
        canvas.StretchDraw(ScaleRect(rect), image);
        return;
    }
    int sw = FImage ? FImage->Width() : FWidth, sh = FImage ? FImage->Height() : FHeight;
    if (sw <= 0 || sh <= 0)
        return;
    // Tiles are drawn unscaled, one logical screen apart, with the frame at its own offset in
    // each. The size check above also keeps these steps from being zero.
    for (int y = rect.Top; y < rect.Bottom; y += sh)
        for (int x = rect.Left; x < rect.Right; x += sw)
            canvas.StretchDraw({x + FLeft, y + FTop, x + FLeft + FWidth, y + FTop + FHeight}, image);
}

// The still image: the first frame on the logical screen. Transparency is kept as alpha, and
// what the frame does not cover is transparent too.
QImage TGIFImage::StillImage()
{
    if (Empty())
        return QImage();
    // FBitmap can also hold a drawing buffer; only without that flag is it the finished still
    // image.
    if (!FBitmap.isNull() && !FBitmapIsBuffer)
        return FBitmap;
    int w, h;
    StillCanvasSize(*this, w, h);
    if (w == 0 || h == 0)
        return QImage();
    CheckPixelCount(w, h);
    QImage still(w, h, QImage::Format_ARGB32);
    still.fill(0);
    TGIFSubImage *frame = FImages[0];
    if (!frame->Empty()) {
        const uint8_t *src = frame->Data();
        TGIFColorMap &map = frame->ActiveColorMap();
        QRgb lut[256];
        for (int i = 0; i < 256; ++i) {
            TGIFColor c = SafeColor(map, i);
            lut[i] = qRgb(c.Red, c.Green, c.Blue);
        }
        int t = frame->TransparentIndex();
        // Done after the table is filled, so that the transparent index gives alpha 0 instead of
        // its map colour.
        if (t >= 0)
            lut[t] = 0;
        int x0 = frame->Left(), y0 = frame->Top();
        // Cuts the frame at the canvas edge: at 90 on a canvas of 100, a frame 20 wide copies 10
        // pixels. A frame wholly past the edge gives zero or less and copies nothing.
        int cw = std::min(frame->Width(), w - x0), ch = std::min(frame->Height(), h - y0);
        for (int y = 0; y < ch; ++y) {
            const uint8_t *s = src + size_t(y) * size_t(frame->Width());
            QRgb *d = reinterpret_cast<QRgb *>(still.scanLine(y0 + y)) + x0;
            for (int x = 0; x < cw; ++x)
                d[x] = lut[s[x]];
        }
    }
    // FBitmap is replaced only once the new image is complete, so an exception before this leaves
    // the old one in place.
    StopDraw();
    FBitmap = still;
    FBitmapIsBuffer = false;
    return FBitmap;
}

void TGIFImage::AssignTo(QImage &dest)
{
    dest = StillImage();
}
