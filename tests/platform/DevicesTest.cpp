/*
 * Checks the 600 dpi page profile and that page bitmaps come out white, in the right size and with
 * the requested resolution.
 */
#include "platform/Devices.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Devices, PageProfileIsA4At600Dpi)
{
    // 210 x 297 mm at 600 dpi, to the nearest pixel.
    EXPECT_EQ(PageDevice.Width, std::lround(210 / 25.4 * 600));
    EXPECT_EQ(PageDevice.Height, std::lround(297 / 25.4 * 600));
    EXPECT_EQ(PageDevice.PixelsPerInchX, 600);
    EXPECT_EQ(PageDevice.PixelsPerInchY, 600);
    EXPECT_EQ(ScreenPixelsPerInch, 96);
}

TEST(Devices, PageBitmapsAreWhiteAndKeepTheirDpi)
{
    QImage page = MakePageBitmap();
    ASSERT_FALSE(page.isNull());
    // 210 / 25.4 * 600 = 4960.6 and 297 / 25.4 * 600 = 7015.7, both rounded up.
    EXPECT_EQ(page.size(), QSize(4961, 7016));
    EXPECT_EQ(ImageDpiX(page), 600);
    EXPECT_EQ(ImageDpiY(page), 600);
    EXPECT_EQ(page.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(4960, 7015), qRgb(255, 255, 255));

    // QImage stores whole dots per metre, so reading dpi back needs rounding: 1200 dpi becomes
    // 47244, which is 1199.998 dpi.
    for (int dpi : {72, 96, 150, 300, 600, 1200}) {
        QImage img = MakePageBitmap(8, 8, dpi);
        EXPECT_EQ(ImageDpiX(img), dpi);
        EXPECT_EQ(ImageDpiY(img), dpi);
        // Qt's own view of the resolution agrees (logical dpi).
        EXPECT_NEAR(img.logicalDpiX(), dpi, 1);
    }
    EXPECT_TRUE(MakePageBitmap(0, 10, 600).isNull());
}
