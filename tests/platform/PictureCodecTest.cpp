// Picture bytes through Qt's readers and writers: what is written is checked by an independent
// decoder (Python's zlib for PNG, a plain reading of BMP) and by the bytes of the TIFF header.
#include "platform/Images.h"

#include "../common/TiffTags.h"

#include "platform/Devices.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>

namespace {

// Distinct colours in every pixel, odd sizes (row padding in BMP, filters in PNG).
QImage Colours(int w = 7, int h = 5)
{
    // For the default 7 x 5 the red and green values stay below 256 (6*36 = 216, 4*60 = 240).
    // Larger sizes wrap, as qRgb keeps the low eight bits. A 24-bit BMP row of 7 pixels takes 21
    // bytes and is padded to 24.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 36, y * 60, (x * 17 + y * 29) % 256));
    return img;
}

// Decodes an 8-bit RGB/RGBA PNG or a 24/32-bit BMP from stdin with nothing but the standard
// library; prints "w h" and then the RGB of every pixel in hex, top row first.
const char *const kDecoder = R"PY(
import struct, sys, zlib
d = sys.stdin.buffer.read()
rows = []
if d[:8] == b'\x89PNG\r\n\x1a\n':
    p, idat = 8, b''
    while p < len(d):
        n, t = struct.unpack('>I4s', d[p:p + 8]); body = d[p + 8:p + 8 + n]; p += 12 + n
        if t == b'IHDR': w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
        if t == b'IDAT': idat += body
    assert depth == 8 and ctype in (2, 6)
    bpp = 3 if ctype == 2 else 4
    raw, prev, q = zlib.decompress(idat), bytearray(w * bpp), 0
    for y in range(h):
        f, line = raw[q], bytearray(raw[q + 1:q + 1 + w * bpp]); q += 1 + w * bpp
        for i in range(len(line)):
            a = line[i - bpp] if i >= bpp else 0; b = prev[i]; c = prev[i - bpp] if i >= bpp else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line[x * bpp + k] for x in range(w) for k in range(3))); prev = line
elif d[:2] == b'BM':
    off, = struct.unpack('<I', d[10:14]); w, h, _, bits = struct.unpack('<iiHH', d[18:30])
    bpp, stride = bits // 8, (w * bits + 31) // 32 * 4
    for y in range(abs(h)):
        line = d[off + y * stride:off + y * stride + w * bpp]
        rows.append(bytes(line[x * bpp + k] for x in range(w) for k in (2, 1, 0)))
    if h > 0: rows.reverse()
    h = abs(h)
print(w, h); print(b''.join(rows).hex())
)PY";

// Writes the pixels in the same form as the second line the Python decoder prints, so the two can
// be compared as strings. Going through pixel() makes the result independent of how the image is
// stored: a one-bit image yields its palette colours. Alpha is left out.
std::string Rgb(const QImage &img)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            for (int v : {qRed(p), qGreen(p), qBlue(p)}) {
                hex += digits[v >> 4];
                hex += digits[v & 15];
            }
        }
    return hex;
}

using scx_test::TiffCompressionTag;

// A 1 x 1 GIF (red): the Qt reader decodes it, there is no writer for it.
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
                       "\x01\x00\x01\x00\x00\x02\x02"
                       "D\x01\x00;",
                       35);

} // namespace

// Each format is written once and then checked up to three ways: by its leading bytes, by the
// Python decoder where that knows the format, and by reading it back. The outside decoder matters
// because a mistake shared by writer and reader would not show in a round trip.
TEST(PictureCodec, WrittenBytesDecodeElsewhereAndBackWithTheirFormat)
{
    QImage src = Colours();
    SetImageDpi(src, 300, 300);
    struct {
        const char *format;     // as the caller names it
        std::string signature;
        const char *readerName; // what DecodePicture reports
        bool python;            // checked by the independent decoder
    } cases[] = {
        {"PNG", "\x89PNG\r\n\x1a\n", "png", true},
        {"bmp", "BM", "bmp", true},
        {"TIFF", std::string("II*\0", 4), "tiff", false},
    };
    for (const auto &c : cases) {
        AnsiString error;
        const std::string bytes = EncodePicture(src, c.format, {}, &error);
        ASSERT_FALSE(bytes.empty()) << c.format << ": " << error;
        EXPECT_EQ(bytes.substr(0, c.signature.size()), c.signature) << c.format;
        if (c.python) {
            // The picture goes to the script's standard input, so no temporary file is involved.
            TProcessResult r = RunProcess("python3", {"-c", kDecoder}, 60000, {}, bytes);
            ASSERT_EQ(r.ExitCode, 0) << c.format << ": " << r.StdErr;
            EXPECT_EQ(r.StdOut, "7 5\n" + Rgb(src) + "\n") << c.format;
        }
        AnsiString name;
        QImage back = DecodePicture(bytes, &error, &name);
        ASSERT_FALSE(back.isNull()) << c.format << ": " << error;
        EXPECT_EQ(name, c.readerName);
        EXPECT_EQ(Rgb(back), Rgb(src)) << c.format;
        // PNG and BMP store the resolution as whole pixels per metre. 300 dpi becomes 11811, which
        // is 299.9994 dpi, so getting exactly 300 depends on rounding on the way back.
        EXPECT_EQ(ImageDpiX(back), 300) << c.format;
        EXPECT_EQ(ImageDpiY(back), 300) << c.format;
    }

    // Transparency survives PNG.
    QImage alpha(3, 2, QImage::Format_ARGB32);
    // A partly transparent value tells real alpha from a mere on/off mask; 77 would not survive
    // one.
    alpha.fill(qRgba(200, 100, 50, 77));
    QImage back = DecodePicture(EncodePicture(alpha, "PNG"));
    ASSERT_TRUE(back.hasAlphaChannel());
    EXPECT_EQ(qAlpha(back.pixel(2, 1)), 77);

    // GIF bytes decode through the readers as well.
    AnsiString name;
    QImage gif = DecodePicture(kGif, nullptr, &name);
    ASSERT_EQ(gif.size(), QSize(1, 1));
    EXPECT_EQ(name, "gif");
    EXPECT_EQ(qRed(gif.pixel(0, 0)), 255);
}

TEST(PictureCodec, TiffCompressionCodes)
{
    QImage colour = Colours(16, 16);
    // The conversion to one bit loses colour before encoding. The round trip below is therefore
    // compared with this image and not with the coloured one.
    QImage mono = Colours(16, 16).convertToFormat(QImage::Format_Mono);
    struct {
        const QImage *image;
        int code;
        int tag;  // 1 none, 5 LZW (also for the bilevel codes on a one-bit image)
    } cases[] = {
        {&colour, tcLzw, 5},   {&colour, tcCcitt3, 5}, {&colour, tcCcitt4, 5}, {&colour, tcRle, 5},
        {&colour, tcNone, 1},  {&colour, 0, 5},        {&colour, 99, 5},       {&mono, tcNone, 1},
        {&mono, tcCcitt4, 5},
    };
    for (const auto &c : cases) {
        TPictureEncoding options;
        options.TiffCompression = c.code;
        const std::string bytes = EncodePicture(*c.image, "TIFF", options);
        ASSERT_FALSE(bytes.empty()) << c.code;
        // Read from the file's own header, since lossless compressions all decode to the same
        // pixels and the comparison below could not tell them apart.
        EXPECT_EQ(TiffCompressionTag(bytes), c.tag) << c.code << (c.image == &mono ? " mono" : "");
        QImage back = DecodePicture(bytes);
        ASSERT_EQ(back.size(), c.image->size()) << c.code;
        EXPECT_EQ(Rgb(back), Rgb(*c.image)) << c.code;
    }
}

TEST(PictureCodec, JpegGoesThroughLibjpegWithTheQuality)
{
    QImage src = Colours(40, 30);
    SetImageDpi(src, 150, 150);
    TPictureEncoding q30;
    q30.Quality = 30;
    // Comparing whole byte strings shows that the quality reaches the encoder and that both routes
    // give the same file, including whatever is stored for the 150 dpi.
    EXPECT_EQ(EncodePicture(src, "JPEG", q30), EncodeJpeg(src, 30));
    EXPECT_EQ(EncodePicture(src, "jpg"), EncodeJpeg(src, 80));  // no quality given: 80
    // Too large a quality is limited to 100 and not refused.
    q30.Quality = 500;
    EXPECT_EQ(EncodePicture(src, "JPEG", q30), EncodeJpeg(src, 100));

    AnsiString name;
    QImage back = DecodePicture(EncodeJpeg(src, 90), nullptr, &name);
    // JPEG is lossy, so only the size and the reader's name are compared, not the pixels.
    EXPECT_EQ(back.size(), src.size());
    EXPECT_EQ(name, "jpeg");
}

TEST(PictureCodec, FailuresGiveNoBytesAndAReason)
{
    // The samples cut from real files keep a valid signature, so recognising the format must not
    // be enough to count as success.
    const std::string png = EncodePicture(Colours(), "PNG");
    struct {
        const char *what;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"garbage", "certainly not a picture"},
        {"png signature only", png.substr(0, 8)},
        {"gif cut after the header", kGif.substr(0, 13)},
    };
    for (const auto &c : bad) {
        // The name starts out filled so that the check below proves a failed decode clears it,
        // rather than leaving the result of an earlier call.
        AnsiString error, name = "stale";
        EXPECT_TRUE(DecodePicture(c.bytes, &error, &name).isNull()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(name.empty()) << c.what;
    }

    // A null image is tried as JPEG too, because that format has its own encoder and must refuse
    // it separately.
    struct {
        const char *what;
        QImage image;
        const char *format;
    } unwritable[] = {
        {"null image", QImage(), "PNG"},
        {"null image as JPEG", QImage(), "JPEG"},
        {"no GIF writer", Colours(), "GIF"},
        {"unknown format", Colours(), "NOPE"},
    };
    for (const auto &c : unwritable) {
        AnsiString error;
        EXPECT_TRUE(EncodePicture(c.image, c.format, {}, &error).empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}
