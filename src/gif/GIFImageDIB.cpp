// Row access to pictures as 8- or 24-bit device-independent rows.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include <algorithm>
#include <cstring>

TDIBReader::TDIBReader(QImage &bitmap, TPixelFormat pixelFormat) : FBitmap(bitmap)
{
    if (pixelFormat != pf8bit && pixelFormat != pf24bit)
        GIFError("Unsupported PixelFormat");
    FPixelFormat = pixelFormat;
    QImage::Format want = pixelFormat == pf8bit ? QImage::Format_Indexed8 : QImage::Format_RGB888;
    if (FBitmap.format() != want)
        FBitmap = FBitmap.convertToFormat(want);
}

const uint8_t *TDIBReader::Scanline(int row) const
{
    if (row < 0 || row >= FBitmap.height())
        GIFError("Scan line index out of range");
    return FBitmap.constScanLine(row);
}

TDIBWriter::TDIBWriter(QImage &bitmap, const TGIFPalette &palette, int width, int height, TPixelFormat pixelFormat)
    : FBitmap(bitmap), FPalette(palette), FWidth(width), FHeight(height)
{
    if (pixelFormat != pf8bit && pixelFormat != pf24bit)
        GIFError("Unsupported PixelFormat");
    if (width <= 0 || height <= 0)
        GIFError("Invalid image dimensions");
    gifimpl::CheckPixelCount(width, height);
    FPixelFormat = pixelFormat;
    FStride = ((width * int(pixelFormat) + 31) / 32) * 4;
}

uint8_t *TDIBWriter::Scanline(int row)
{
    if (row < 0 || row >= FHeight)
        GIFError("Scan line index out of range");
    if (FBits.empty()) {
        try {
            FBits.assign(size_t(FStride) * size_t(FHeight), 0);
        } catch (const std::bad_alloc &) {
            GIFError("Failed to allocate memory for GIF DIB");
        }
    }
    return FBits.data() + size_t(FHeight - 1 - row) * size_t(FStride);
}

TDIBWriter::~TDIBWriter()
{
    // The picture receives the rows; a writer never asked for a row gives an empty picture of
    // the size (all zero).
    QImage image(FWidth, FHeight, FPixelFormat == pf8bit ? QImage::Format_Indexed8 : QImage::Format_RGB888);
    if (image.isNull())
        return;
    if (FPixelFormat == pf8bit) {
        // The colour table holds the palette's entries (what the 256-entry DIB table counts as
        // "important"); indices beyond them read as black.
        QList<QRgb> table(qsizetype(std::clamp<size_t>(FPalette.size(), 1, 256)), qRgb(0, 0, 0));
        for (size_t i = 0; i < FPalette.size() && i < 256; ++i)
            table[qsizetype(i)] = qRgb(FPalette[i].Red, FPalette[i].Green, FPalette[i].Blue);
        image.setColorTable(table);
    }
    const int rowBytes = FPixelFormat == pf8bit ? FWidth : FWidth * 3;
    for (int y = 0; y < FHeight; ++y) {
        if (FBits.empty())
            std::memset(image.scanLine(y), 0, size_t(rowBytes));
        else
            std::memcpy(image.scanLine(y), FBits.data() + size_t(FHeight - 1 - y) * size_t(FStride), size_t(rowBytes));
    }
    FBitmap = image;
}
