/*
 * Builds a small white image at the page device's resolution on the first call, with a canvas on
 * it, and returns that same canvas each time, so settings changed on it carry over between
 * callers.
 */
#include "platform/PageCanvas.h"

#include "platform/Devices.h"
#include "platform/QtCanvas.h"

#include <QImage>

namespace {

struct TPageCanvasHolder {
    QImage Image;
    TQtCanvas *Canvas = nullptr;
    TPageCanvasHolder() : Image(16, 16, QImage::Format_RGB32)
    {
        SetImageDpi(Image, PageDevice.PixelsPerInchX, PageDevice.PixelsPerInchY);
        Image.fill(Qt::white);
        Canvas = new TQtCanvas(&Image, PageDevice.PixelsPerInchY);
        Canvas->SetBkMode(TBkMode::Transparent);
    }
};

} // namespace

TCanvas &PageCanvas()
{
    static TPageCanvasHolder *holder = new TPageCanvasHolder; // never destroyed: it outlives Qt's teardown
    return *holder->Canvas;
}
