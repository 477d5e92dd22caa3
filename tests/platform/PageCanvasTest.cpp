// The page device's measuring canvas: fonts in points at 600 pixels per inch.
#include "platform/PageCanvas.h"

#include "platform/QtCanvas.h"

#include "../common/ToolRunner.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Ascent and descent of the face's Windows metrics (OS/2 usWinAscent/usWinDescent) and its
// units per em, read from the font file itself.
bool WinMetrics(double &ascent, double &descent, double &upem)
{
    const std::string out = scx_test::RunTool(
        "/usr/bin/python3 -c \"import struct,subprocess\n"
        "f=subprocess.run(['fc-match','-f','%{file}','Liberation Serif'],capture_output=True,text=True).stdout\n"
        "d=open(f,'rb').read(); n=struct.unpack('>H',d[4:6])[0]; t={}\n"
        "for i in range(n):\n"
        "  tag,cs,off,ln=struct.unpack('>4sIII',d[12+16*i:28+16*i]); t[tag]=off\n"
        "upem=struct.unpack('>H',d[t[b'head']+18:t[b'head']+20])[0]\n"
        "a,de=struct.unpack('>HH',d[t[b'OS/2']+74:t[b'OS/2']+78])\n"
        "print(a,de,upem)\"",
        "");
    return std::sscanf(out.c_str(), "%lf %lf %lf", &ascent, &descent, &upem) == 3;
}

} // namespace

TEST(PageCanvas, MeasuresAtThePageDeviceResolution)
{
    TCanvas &c = PageCanvas();
    EXPECT_EQ(c.DpiY(), 600);
    EXPECT_EQ(c.Font.PixelsPerInch, 600);
    TFont f = c.Font;
    f.Name = "Times New Roman";
    f.SetSize(10);
    EXPECT_EQ(f.Height, -83); // 10 pt at 600 ppi: an 83-pixel em
    c.Font = f;
    double ascent = 0, descent = 0, upem = 0;
    ASSERT_TRUE(WinMetrics(ascent, descent, upem));
    const double em = 83;
    const TTextMetric tm = c.GetTextMetrics();
    EXPECT_NEAR(tm.tmAscent, ascent * em / upem, 1.0);
    EXPECT_NEAR(tm.tmDescent, descent * em / upem, 1.0);
    EXPECT_NEAR(tm.tmHeight, (ascent + descent) * em / upem, 1.0);

    // A canvas at screen resolution measures the same font a sixth as large.
    QImage screen(16, 16, QImage::Format_RGB32);
    TQtCanvas s(&screen);
    TFont g = s.Font;
    g.Name = "Times New Roman";
    g.SetSize(10);
    s.Font = g;
    EXPECT_LT(s.GetTextMetrics().tmHeight * 5, tm.tmHeight);
}
