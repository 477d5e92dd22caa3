/*
 * Checks the JPEG encoder, decoder and header reader, and the picture loader, mostly against
 * independent codecs: bytes encoded here are read by Qt, and bytes from Qt and Ghostscript are
 * decoded here. A synthetic picture goes through a round trip and is then measured channel by
 * channel, so lossy results are judged by tolerances and lossless ones by exact equality. Damaged
 * input must give a null image together with an error text. The tests share no state; those that
 * need files work in their own temporary directory.
 */
#include "platform/Images.h"

#include "platform/Devices.h"
#include "platform/Paths.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace {

// Smooth gradients with a few flat blocks: what JPEG keeps well.
QImage TestPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // Dividing by w - 1 and h - 1 makes the last column and row reach exactly 255, so both sizes
    // must be at least 2. With w = 203, x = 202 gives 202 * 255 / 202 = 255.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), (x + y) * 255 / (w + h - 2)));
    QPainter p(&img);
    p.fillRect(w / 8, h / 8, w / 4, h / 4, Qt::white);
    p.fillRect(w / 2, h / 2, w / 4, h / 4, QColor(20, 40, 160));
    return img;
}

struct Diff {
    double mean = 0;
    int max = 0;
    double psnr = 0;  // dB
};

// Walks the extent of a, so b must be at least as large. Alpha is ignored.
Diff Compare(const QImage &a, const QImage &b)
{
    Diff d;
    long long sum = 0, squares = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int e : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += std::abs(e);
                squares += e * e;
                d.max = std::max(d.max, std::abs(e));
            }
        }
    const double n = 3.0 * a.width() * a.height();
    d.mean = double(sum) / n;
    // Identical images would divide by zero, so they get a fixed 99 dB. A mean squared error of
    // about 20.6 gives 10 * log10(65025 / 20.6), roughly 35 dB.
    d.psnr = squares == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (double(squares) / n));
    return d;
}

std::string QtJpeg(const QImage &img, int quality)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(quality);
    // A fatal ASSERT needs a void function, so a failed write is recorded here and the bytes are
    // still returned.
    EXPECT_TRUE(w.write(img)) << w.errorString().toStdString();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

TEST(Jpeg, EncodedBytesDecodeWithQtsReaderWithinTolerance)
{
    QImage src = TestPicture(203, 157);  // odd sizes: partial MCUs at the edges
    SetImageDpi(src, 600, 600);
    std::string jpeg = EncodeJpeg(src, 90);
    ASSERT_GT(jpeg.size(), 100u);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");

    QImage byQt = QImage::fromData(QByteArray(jpeg.data(), qsizetype(jpeg.size())), "JPEG");
    ASSERT_FALSE(byQt.isNull());
    ASSERT_EQ(byQt.size(), src.size());
    Diff d = Compare(src, byQt.convertToFormat(QImage::Format_RGB32));
    EXPECT_LT(d.mean, 2.5);
    EXPECT_GT(d.psnr, 35.0);
    // QImage stores whole dots per metre: 600 dpi becomes 23622, which converts back to 599.999,
    // so the exact 600 depends on rounding.
    EXPECT_EQ(ImageDpiX(byQt), 600);

    // Our decoder agrees with Qt's on the same bytes (both are IDCT-exact up to rounding).
    QImage ours = DecodeJpeg(jpeg);
    ASSERT_EQ(ours.size(), src.size());
    EXPECT_LT(Compare(ours, byQt.convertToFormat(QImage::Format_RGB32)).max, 4);
    EXPECT_EQ(ImageDpiY(ours), 600);

    TJpegInfo info;
    ASSERT_TRUE(ReadJpegInfo(jpeg, info));
    EXPECT_EQ(info.Width, 203);
    EXPECT_EQ(info.Height, 157);
    EXPECT_EQ(info.Components, 3);

    // The quality setting reaches the encoder.
    EXPECT_LT(EncodeJpeg(src, 20).size(), EncodeJpeg(src, 95).size());
    EXPECT_LT(Compare(src, DecodeJpeg(EncodeJpeg(src, 100))).mean, 1.5);
}

TEST(Jpeg, DecodesOtherEncodersOutputIncludingGrey)
{
    QImage src = TestPicture(64, 48);
    QImage colour = DecodeJpeg(QtJpeg(src, 95));
    ASSERT_EQ(colour.size(), src.size());
    EXPECT_LT(Compare(src, colour).mean, 2.5);

    QImage grey = src.convertToFormat(QImage::Format_Grayscale8);
    std::string greyJpeg = QtJpeg(grey, 95);
    TJpegInfo info;
    ASSERT_TRUE(ReadJpegInfo(greyJpeg, info));
    EXPECT_EQ(info.Components, 1);
    QImage decoded = DecodeJpeg(greyJpeg);
    // A one-component file still decodes to RGB32, not to an 8-bit format.
    ASSERT_EQ(decoded.format(), QImage::Format_RGB32);
    EXPECT_LT(Compare(grey.convertToFormat(QImage::Format_RGB32), decoded).mean, 2.0);
    QRgb c = decoded.pixel(10, 10);
    EXPECT_EQ(qRed(c), qGreen(c));
    EXPECT_EQ(qGreen(c), qBlue(c));
}

TEST(Jpeg, TransparencyBecomesWhite)
{
    QImage clear(16, 16, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha, so merely dropping the alpha channel would give
    // black instead of white.
    clear.fill(Qt::transparent);
    QImage out = DecodeJpeg(EncodeJpeg(clear, 90));
    ASSERT_FALSE(out.isNull());
    EXPECT_GT(qRed(out.pixel(8, 8)), 250);
    EXPECT_GT(qBlue(out.pixel(8, 8)), 250);
    EXPECT_TRUE(EncodeJpeg(QImage(), 90).empty());
}

TEST(Jpeg, CorruptAndTruncatedDataFail)
{
    std::string jpeg = EncodeJpeg(TestPicture(64, 64), 90);
    // The frame header claims 65000 x 65000 pixels.
    std::string huge = jpeg;
    size_t sof = huge.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // After the two marker bytes come a two-byte length and one precision byte, so height and
    // width start at offset 5. FD E8 is 253 * 256 + 232 = 65000.
    huge.replace(sof + 5, 4, "\xFD\xE8\xFD\xE8");
    struct Case {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not a jpeg", "GIF89a not a jpeg at all"},
        {"header only", jpeg.substr(0, 20)},
        {"cut in the scan", jpeg.substr(0, jpeg.size() / 2)},
        {"absurd size", huge},
    };
    for (const Case &c : cases) {
        // Declared inside the loop so that a message left by one case cannot satisfy the next.
        AnsiString error;
        EXPECT_TRUE(DecodeJpeg(c.bytes, &error).isNull()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    TJpegInfo info;
    EXPECT_FALSE(ReadJpegInfo("nope", info));
}

TEST(Pictures, LoadThroughQtReadersWithMappedNames)
{
    QTemporaryDir dir;
    QImage src = TestPicture(30, 20);
    ASSERT_TRUE(src.save(dir.path() + "/Logo.PNG"));
    AnsiString error;
    QImage png = LoadPicture(FromLocalFileName(dir.path()) + "\\logo.png", &error);
    ASSERT_FALSE(png.isNull()) << error;
    // PNG is lossless, so not even one level of difference is allowed.
    EXPECT_EQ(Compare(src, png.convertToFormat(QImage::Format_RGB32)).max, 0);

    ASSERT_TRUE(WriteWholeFile(FromLocalFileName(dir.path()) + "/logot00.jpg", EncodeJpeg(src, 90)));
    EXPECT_EQ(LoadPicture(FromLocalFileName(dir.path()) + "/LOGOT00.JPG").size(), src.size());

    EXPECT_TRUE(LoadPicture(FromLocalFileName(dir.path()) + "/missing.bmp", &error).isNull());
    EXPECT_FALSE(error.empty());
}

// Ghostscript's CMYK JPEG (Adobe, inverted channels): red left half, blue right half.
TEST(Jpeg, DecodesGhostscriptCmykOutput)
{
    QTemporaryDir dir;
    const AnsiString folder = FromLocalFileName(dir.path());
    ASSERT_TRUE(WriteWholeFile(folder + "/p.ps", "%!PS\n<< /PageSize [72 72] >> setpagedevice\n"
                                                 "1 0 0 setrgbcolor 0 0 36 72 rectfill\n"
                                                 "0 0 1 setrgbcolor 36 0 36 72 rectfill showpage\n"));
    TProcessResult gs = RunProcess("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=jpegcmyk", "-r72",
                                          "-sOutputFile=" + folder + "/p.jpg", folder + "/p.ps"},
                                   60000);
    ASSERT_EQ(gs.ExitCode, 0) << gs.StdErr;
    // An unreadable file becomes an empty string, which then fails the header check below.
    std::string bytes = ReadWholeFile(folder + "/p.jpg").value_or("");
    TJpegInfo info;
    ASSERT_TRUE(ReadJpegInfo(bytes, info));
    EXPECT_EQ(info.Components, 4);
    QImage img = DecodeJpeg(bytes);
    ASSERT_EQ(img.size(), QSize(72, 72));
    // The colours meet at x = 36; both samples lie well away from it, clear of compression
    // artefacts at the edge.
    QRgb left = img.pixel(10, 36), right = img.pixel(60, 36);
    // The limits are loose because the colours pass through CMYK and back. Ignoring the inversion
    // would turn red into full cyan plus full black, and this check would fail.
    EXPECT_GT(qRed(left), 180);
    EXPECT_LT(qBlue(left), 90);
    EXPECT_GT(qBlue(right), 150);
    EXPECT_LT(qRed(right), 90);
}
