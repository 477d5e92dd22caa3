/*
 * Converts between dots per inch and the dots per metre a QImage stores, and makes white page
 * bitmaps that carry their resolution.
 */
#include "platform/Devices.h"

#include "platform/Numbers.h"

int DotsPerMeter(int dpi)
{
    // An inch is 0.0254 m, hence 10000 / 254: 600 dpi gives 6000000 / 254 = 23622.05, kept as
    // 23622.
    return MulDiv(dpi, 10000, 254);
}

int ImageDpiX(const QImage &image)
{
    return MulDiv(image.dotsPerMeterX(), 254, 10000);
}

int ImageDpiY(const QImage &image)
{
    return MulDiv(image.dotsPerMeterY(), 254, 10000);
}

void SetImageDpi(QImage &image, int dpiX, int dpiY)
{
    image.setDotsPerMeterX(DotsPerMeter(dpiX));
    image.setDotsPerMeterY(DotsPerMeter(dpiY));
}

QImage MakePageBitmap(int width, int height, int dpi)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::white);
    SetImageDpi(image, dpi, dpi);
    return image;
}

QImage MakePageBitmap()
{
    return MakePageBitmap(PageDevice.Width, PageDevice.Height, PageDevice.PixelsPerInchX);
}
