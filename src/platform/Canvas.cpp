#include "platform/Canvas.h"

#include "platform/Numbers.h"

#include <algorithm>

TColor SysColor(int index)
{
    // scroll bar, desktop, active and inactive caption, menu, window, window frame, menu text,
    // window text, caption text, active and inactive border, application workspace, highlight,
    // highlighted text, button face, shadow, grey text, button text, inactive caption text,
    // button highlight, 3-D dark shadow and light, tooltip text and background, (unused), hot
    // light, gradients of the active and inactive captions, menu highlight, menu bar
    static const TColor table[31] = {
        RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(0, 0, 0),       RGB(0, 0, 255),     RGB(16, 132, 208),  RGB(181, 181, 181), RGB(0, 0, 128),
        RGB(192, 192, 192)};
    return index >= 0 && index < 31 ? table[index] : clBlack;
}

int TFont::Size() const
{
    if (PixelsPerInch <= 0)
        return 0;
    return -MulDiv(Height, 72, PixelsPerInch);
}

void TFont::SetSize(int points)
{
    Height = -MulDiv(points, PixelsPerInch > 0 ? PixelsPerInch : 96, 72);
}

void TFont::Assign(const TFont &src)
{
    const int ppi = PixelsPerInch;
    *this = src;
    PixelsPerInch = ppi;
    if (ppi != src.PixelsPerInch)
        SetSize(src.Size());
}

TRect IntersectRect(const TRect &a, const TRect &b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return {};
    return r;
}

std::u32string AnsiToUcs4(std::string_view text)
{
    std::u32string u;
    u.reserve(text.size());
    for (char c : text)
        u.push_back(Cp1251ToUnicode(static_cast<unsigned char>(c)));
    return u;
}
