// Formulas drawn on a real canvas (Qt, real fonts) for pixel checks.
#pragma once

#include "formula/ExprDraw.h"
#include "platform/QtCanvas.h"

#include <QImage>

#include <algorithm>
#include <string>

namespace scx_test {

// A formula drawn with its top-left corner at (X, Y) on a white image; its box is W x H.
struct TDrawn {
    QImage Image;
    int X = 0, Y = 0, W = 0, H = 0;
};

inline QImage WhiteImage(int w, int h, int dpi)
{
    QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    const int dpm = int(dpi / 0.0254 + 0.5);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(Qt::white);
    return img;
}

// Measures e at the given size and draws it with a margin as large as its height (20 pixels
// more) all round, so ink outside the box lands on the image.
inline TDrawn DrawFormula(TExprClass &e, int dpi, int points = 12)
{
    TDrawn d;
    {
        QImage probe = WhiteImage(10, 10, dpi);
        TQtCanvas c(&probe, dpi);
        e.SetCanvas(&c);
        e.SetFontSize(points);
        d.W = e.GetWidth();
        d.H = e.GetHeight();
        e.SetCanvas(nullptr);
    }
    d.X = d.Y = 20 + d.H;
    d.Image = WhiteImage(d.W + 2 * d.X, d.H + 2 * d.Y, dpi);
    TQtCanvas c(&d.Image, dpi);
    e.SetCanvas(&c);
    e.Draw(d.X, d.Y, 0, 0);
    e.SetCanvas(nullptr);
    return d;
}

// A pixel dark enough to count as ink (faint antialiasing does not).
inline bool IsInk(const QImage &img, int x, int y)
{
    return qGray(img.pixel(x, y)) <= 160;
}

// Bounding box of the ink in columns [x0, x1) of the image (right and bottom inclusive).
struct TInkBox {
    int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
    bool Empty() const { return Right < 0; }
    double CentreY() const { return (Top + Bottom) / 2.0; }
    bool Overlaps(const TInkBox &o) const
    {
        return !Empty() && !o.Empty() && Left <= o.Right && o.Left <= Right && Top <= o.Bottom && o.Top <= Bottom;
    }
    std::string Text() const
    {
        return "[" + std::to_string(Left) + "," + std::to_string(Top) + " - " + std::to_string(Right) + "," +
               std::to_string(Bottom) + "]";
    }
};

inline TInkBox InkBox(const QImage &img, int x0 = 0, int x1 = -1)
{
    if (x1 < 0)
        x1 = img.width();
    TInkBox b;
    for (int y = 0; y < img.height(); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, img.width()); ++x)
            if (IsInk(img, x, y)) {
                b.Left = std::min(b.Left, x);
                b.Right = std::max(b.Right, x);
                b.Top = std::min(b.Top, y);
                b.Bottom = std::max(b.Bottom, y);
            }
    return b;
}

} // namespace scx_test
