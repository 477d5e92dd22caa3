// Logical fonts for canvas and font tests.
#pragma once

#include "platform/Canvas.h"

namespace scx_test {

inline TFont MakeFont(const char *name, int height, TFontStyles style = 0)
{
    TFont f;
    f.Name = name;
    f.Height = height;
    f.Style = style;
    return f;
}

} // namespace scx_test
