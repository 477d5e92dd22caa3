#include "platform/Canvas.h"

#include "platform/Numbers.h"

#include <algorithm>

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
