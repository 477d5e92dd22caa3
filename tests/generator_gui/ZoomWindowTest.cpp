// The line zoom window opened by a double click on the preview.
#include "GenWinTestUtil.h"
#include "platform/WindowPlacement.h"

#include <algorithm>

#include <QImage>

using namespace scx_test;

namespace {

bool HasColour(const QImage &img, QRgb colour)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == colour)
                return true;
    return false;
}

} // namespace

TEST_F(GenWinTest, DoubleClickZoomsTheLineUnderThePoint)
{
    ASSERT_EQ(Show({"Первая строка", "", "[cl](red)красный [r](https://example.org,\"сайт\") [s]x^2+1[/s]"}),
              TGenerateResult::Shown);
    TFormShowFileC *f = FormShowFileC;
    const TGeneratorState &S = GeneratorState();
    ASSERT_FALSE(S.LineTops.empty()); // the lines with formulas
    const int y = (StrToIntDef(S.LineTops.back(), 0) + StrToIntDef(S.LineBottoms.back(), 0)) / 2;
    std::string drawn;
    QImage bitmap;
    ModalAnswers.push_back([&](QDialog &d) {
        auto &z = dynamic_cast<TFormSpecSetScaleRect &>(d);
        drawn = AnsiToUtf8(z.DrawnText);
        bitmap = z.Bitmap;
        return int(mrCancel);
    });
    DoubleClickAt(f->Image, {200, y});
    ASSERT_EQ(ModalShown.back(), "TFormSpecSetScaleRect");
    EXPECT_EQ(f->ClickedY, y);
    // The link short form becomes its text; the colour tag colours the run, as in the preview.
    EXPECT_EQ(drawn.find("[r]("), std::string::npos);
    EXPECT_NE(drawn.find("сайт"), std::string::npos);
    EXPECT_EQ(bitmap.width(), FormSpecSetScaleRect->ZoomRectInitWidth + 24);
    EXPECT_TRUE(HasColour(bitmap, 0xFF0000)); // red
    // The click did not follow a link.
    EXPECT_TRUE(ShellOpenRequests().empty());
}

TEST_F(GenWinTest, ZoomSizesAndTheTextOutsideEveryLine)
{
    TFormSpecSetScaleRect *z = GetFormSpecSetScaleRect();
    // 827 x 1.3, or narrower when the screen has no room for that
    const int init = std::min(1075, ClientRoom(z).width() - 48);
    EXPECT_EQ(z->ZoomRectInitWidth, init);
    EXPECT_EQ(z->ZoomRectInitHeight, 104);
    z->ClickedY = 5;
    z->show();
    EXPECT_EQ(AnsiToUtf8(z->DrawnText), "Строка не содержит математические формулы и символы в спецтегах [ s ] и [ /s ]");
    EXPECT_EQ(z->width(), init + 48);
    for (int i = 0; i < 8; ++i)
        z->bbPlusClick();
    EXPECT_EQ(z->ZoomRectFontSize, 14);
    for (int i = 0; i < 8; ++i)
        z->bbMinusClick();
    EXPECT_EQ(z->ZoomRectFontSize, 9);
    z->resize(800, 300);
    EXPECT_EQ(z->ZoomRectWidth, 800 - 48);
    // An ordinary close resets the size and the font size.
    z->close();
    EXPECT_EQ(z->ZoomRectWidth, init);
    EXPECT_EQ(z->ZoomRectFontSize, 11);
}

TEST_F(GenWinTest, ZoomGrowsForATallLineAndShiftsALoweredOne)
{
    TGeneratorState &S = GeneratorState();
    S.LayoutLines = {"[p]a [s]x^2[/s]", "[p]b [s]_dn_x[/s]"};
    S.LineTops = {"0", "100"};
    S.LineBottoms = {"50", "150"};
    S.LineIndexes = {"0", "1"};
    TFormSpecSetScaleRect *z = GetFormSpecSetScaleRect();
    z->ClickedY = 10;
    z->ZoomRectHeight = 12; // lower than the line
    z->FormShow();
    EXPECT_GT(z->Bitmap.height(), 28);
    EXPECT_EQ(z->DrawnTop, 16);
    EXPECT_EQ(z->DrawnSize, 11);
    z->ZoomRectHeight = z->ZoomRectInitHeight;
    z->ClickedY = 120;
    z->FormShow();
    EXPECT_EQ(z->Bitmap.height(), z->ZoomRectInitHeight);
    EXPECT_GT(z->DrawnTop, 16);
    EXPECT_EQ(z->DrawnSize, 10);
}
