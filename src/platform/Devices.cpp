#include "platform/Devices.h"

#include <cmath>

int DotsPerMeter(int dpi)
{
    return int(std::lround(dpi / 0.0254));
}

int ImageDpiX(const QImage &image)
{
    return int(std::lround(image.dotsPerMeterX() * 0.0254));
}

int ImageDpiY(const QImage &image)
{
    return int(std::lround(image.dotsPerMeterY() * 0.0254));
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
