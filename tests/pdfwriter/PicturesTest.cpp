// Picture classes: formats detected from the bytes, loaded bytes kept, empty pictures inert.
#include "pdf/QorGdiPlus.h"

#include "../common/TiffTags.h"

#include "platform/Images.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace {
// Checks the picture classes on small images made in memory, with Qt as the second opinion.
// Encoded lets Qt write the file bytes that a picture then loads, and Qt decodes again much of
// what the pictures save. Two ways in are covered: a loaded picture must hand back its own bytes,
// while an assigned image is encoded on saving. The remaining checks cover an empty picture, file
// extensions and the TIFF compression chosen by quality.
std::string Encoded(const QImage &img, const char *format)
{
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return std::string(data.constData(), size_t(data.size()));
}
} // namespace

TEST(QorPictures, FormatsLoadAndSave)
{
    QImage img(5, 4, QImage::Format_RGB32);
    img.fill(qRgb(10, 200, 30));
    struct {
        const char *format;
        int code;
    } cases[] = {{"PNG", gpPng}, {"BMP", gpBmp}, {"TIFF", gpTiff}, {"JPEG", gpJpeg}};
    // One TQorPicture class takes all four formats, with no hint of which one is coming.
    for (auto &c : cases) {
        std::string bytes = Encoded(img, c.format);
        TQorPicture p;
        ASSERT_TRUE(p.LoadFromBytes(bytes)) << c.format;
        EXPECT_EQ(p.Width(), 5);
        EXPECT_EQ(p.Height(), 4);
        EXPECT_EQ(p.RawFormatCode(), c.code) << c.format;
        std::string out;
        EXPECT_EQ(p.SaveAs(out), QorPictureOk);
        EXPECT_EQ(out, bytes) << c.format; // the loaded bytes, unchanged
    }
    // a 1 x 1 GIF (the platform has no GIF encoder)
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
                          "\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;", 35);
    // The length 35 is passed because the data contains zero bytes, at which a plain C string
    // would end. "D" stands in its own literal, or it would be read as another hex digit of \x02.
    TGifImage g;
    ASSERT_TRUE(g.LoadFromBytes(gif));
    EXPECT_EQ(g.RawFormatCode(), gpGif);
    EXPECT_EQ(g.Width(), 1);
    TPngImage png;
    png.Assign(img);
    std::string out;
    EXPECT_EQ(png.SaveAs(out), QorPictureOk);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar *>(out.data()), int(out.size()), "PNG"));
    // PNG is lossless, so the pixels must match exactly. The decoder may pick another pixel
    // format, hence the conversion before comparing.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img);
    TJpegImage jpeg;
    jpeg.Assign(img);
    // Drops the PNG bytes, so that ReadJpegInfo below sees JPEG data alone.
    out.clear();
    EXPECT_EQ(jpeg.SaveAs(out), QorPictureOk);
    TJpegInfo info;
    EXPECT_TRUE(ReadJpegInfo(out, info));
    // JPEG changes pixel values, so the width from the header is compared instead of the colours.
    EXPECT_EQ(info.Width, 5);
}

TEST(QorPictures, EmptyPictureIsInert)
{
    TJpegImage p;
    EXPECT_TRUE(p.Empty());
    EXPECT_EQ(p.Width(), 0);
    // A failed load must leave the picture as empty as before.
    EXPECT_FALSE(p.LoadFromBytes("garbage"));
    EXPECT_TRUE(p.Empty());
    std::string out;
    EXPECT_EQ(p.SaveAs(out), QorPictureInvalidParameter);
    EXPECT_EQ(p.SaveInFormat(out, gpPng, 0, 80), QorPictureInvalidParameter);
    // Both refused saves above were given this string, so neither may have written to it.
    EXPECT_TRUE(out.empty());
    // The check takes the extension without a dot and in capitals, while QorPictureExtension
    // returns it with the dot. BMP is refused here although a picture can load it.
    EXPECT_TRUE(IsQorPictureExtension("JPEG"));
    EXPECT_FALSE(IsQorPictureExtension("bmp"));
    EXPECT_STREQ(QorPictureExtension(gpTiff), ".tif");
}

namespace {
using scx_test::TiffCompressionTag;
} // namespace

TEST(QorPictures, TiffCompressionFollowsTheQuality)
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(qRgb(1, 2, 3));
    TTiffImage tiff;
    tiff.Assign(img);
    // Of these qualities only 6 gives an uncompressed file; 9, 2 and the negative -1 all give LZW.
    struct {
        int Quality;
        int Tag; // 5 LZW, 1 none
    } cases[] = {{9, 5}, {-1, 5}, {2, 5}, {6, 1}};
    for (auto &c : cases) {
        std::string out;
        ASSERT_EQ(tiff.SaveInFormat(out, gpTiff, 0, c.Quality), QorPictureOk);
        EXPECT_EQ(TiffCompressionTag(out), c.Tag) << c.Quality;
        QImage back;
        ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar *>(out.data()), int(out.size()), "TIFF"));
        // Neither compression loses data, so the pixels must come back exact at every quality.
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), img);
    }
}
