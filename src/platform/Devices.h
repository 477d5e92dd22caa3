// Device profiles. The screen is 96 dpi, always. Layout and page rendering use one fixed page
// device: A4 at 600 dpi, 4961 x 7016 pixels, whatever printer is installed, so a document lays
// out the same on every machine. Page bitmaps are QImages that carry their resolution.
#pragma once

#include <QImage>

constexpr int ScreenPixelsPerInch = 96;

struct TDeviceProfile {
    int Width;           // pixels
    int Height;
    int PixelsPerInchX;  // LOGPIXELSX
    int PixelsPerInchY;  // LOGPIXELSY
};

// A4 (210 x 297 mm) at 600 dpi.
constexpr TDeviceProfile PageDevice{4961, 7016, 600, 600};

// dots per metre of a resolution, as QImage keeps it (600 dpi -> 23622).
int DotsPerMeter(int dpi);
// Resolution of an image in dots per inch, rounded (0 when the image has none).
int ImageDpiX(const QImage &image);
int ImageDpiY(const QImage &image);
void SetImageDpi(QImage &image, int dpiX, int dpiY);

// A white RGB32 bitmap of the given size and resolution; null when it cannot be allocated.
QImage MakePageBitmap(int width, int height, int dpi);
// A white bitmap of the page device.
QImage MakePageBitmap();
