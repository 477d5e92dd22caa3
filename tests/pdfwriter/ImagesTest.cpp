// Image XObjects read back by pdfimages: colour spaces, palettes, JPEG bytes kept as they are.
#include "pdf/QorGdiPlus.h"
#include "pdf/QorPdf.h"
#include "pdf/QorPdfPrivate.h"

#include "platform/Images.h"

#include "PdfTools.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <random>

namespace {

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string.
std::string FileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A CMYK JPEG as prepress tools write it: an Adobe marker and inverted values.
std::string CmykJpeg(int w, int h)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard manager ends the process on a fatal error, so no return codes are
    // checked here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer and may replace it as the data grows. The pointer and size
    // are therefore read only after jpeg_finish_compress, and the buffer is released with free.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults depend on the input colour space, so that must be set first. For CMYK they keep
    // the four components as they are and switch on the Adobe marker.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    // In inverted values 255 means no ink, so the row starts blank in all four components and only
    // the first is then set to 0.
    std::vector<unsigned char> row(size_t(w) * 4, 255);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            row[size_t(x) * 4] = 0; // full cyan, stored inverted
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The size is passed explicitly because JPEG data contains zero bytes.
    std::string out(reinterpret_cast<char *>(buf), size);
    free(buf);
    jpeg_destroy_compress(&c);
    return out;
}

// A one-page document that sets images side by side and numbers them in the order they are placed.
// The tests count on this order when they index the rows and files of pdfimages.
struct TImageDoc {
    TPdfDocument Doc;
    int Count = 0;
    TImageDoc() { Doc.AddPage(); }
    void Place(TPdfImage *img)
    {
        // The counter goes up here, before the position is computed, so Im0 stands at x = 70, Im1
        // at 130 and Im2 at 190. Each picture is 50 wide, with a gap of 10 to the next.
        std::string name = "Im" + std::to_string(Count++);
        Doc.AddXObject(name, img);
        Doc.Canvas().DrawXObject(10 + 60 * Count, 500, 50, 50, 0, 0, 0, 0, name);
    }
    std::string Save(const std::string &name)
    {
        std::string file = TempPath(name);
        EXPECT_TRUE(Doc.SaveToFile(file)) << Doc.LastError;
        // Each saved file is also checked for structure, so the tests that use this helper need
        // only look at the images.
        EXPECT_EQ(RunTool("qpdf --check " + Quote(file)).Code, 0);
        return file;
    }
};

// Rows of "pdfimages -list": width height color comp bpc enc
std::vector<std::vector<std::string>> ImageRows(const std::string &file)
{
    // Splits the table into fields by hand, since columns are padded with a varying number of
    // spaces.
    std::vector<std::vector<std::string>> rows;
    std::string out = RunTool("pdfimages -list " + Quote(file)).Out;
    size_t pos = 0;
    int line = 0;
    while (pos < out.size()) {
        size_t e = out.find('\n', pos);
        // The last line may lack a newline; then the rest of the output is taken and the position
        // moves to the end, which finishes the loop.
        std::string l = out.substr(pos, e == std::string::npos ? std::string::npos : e - pos);
        pos = e == std::string::npos ? out.size() : e + 1;
        // The first two lines are the column titles and the rule below them.
        if (++line <= 2)
            continue;
        std::vector<std::string> f;
        size_t i = 0;
        while (i < l.size()) {
            while (i < l.size() && l[i] == ' ')
                ++i;
            size_t j = l.find(' ', i);
            // Trailing spaces leave nothing to read, and this test keeps them from adding an empty
            // field.
            if (i < l.size())
                f.push_back(l.substr(i, j == std::string::npos ? std::string::npos : j - i));
            i = j == std::string::npos ? l.size() : j;
        }
        // Page, number and type come first, so the width is field 3 and the encoding field 8.
        // Shorter lines are dropped, which also keeps the indexes in range.
        if (f.size() >= 10)
            rows.push_back({f[3], f[4], f[5], f[6], f[7], f[8]});
    }
    return rows;
}

} // namespace

TEST(PdfImages, BitmapsKeepTheirPixelsAndPalettes)
{
    TImageDoc d;
    // 24-bit with an odd width (no row padding may leak in)
    QImage rgb(7, 3, QImage::Format_RGB888);
    // A row holds 7 * 3 = 21 bytes, but QImage aligns rows to 4 bytes and uses 24. The 3 extra
    // bytes must not reach the PDF.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            rgb.setPixel(x, y, qRgb(x * 30, y * 80, 255 - x * 30));
    d.Place(new TPdfImage(&d.Doc, rgb));
    // 32-bit with alpha: the alpha byte is dropped
    QImage argb(5, 5, QImage::Format_ARGB32);
    // This format is not premultiplied, so red stays 255 despite the low alpha, and the pixel read
    // back below is expected to be full red.
    argb.fill(qRgba(255, 0, 0, 10));
    d.Place(new TPdfImage(&d.Doc, argb));
    // indexed with 3 palette entries: written with its real size
    QImage idx(9, 4, QImage::Format_Indexed8);
    idx.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
    // The diagonal pattern uses all three entries and shifts by one on each row, so a wrong row
    // length would show up as wrong colours.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            idx.setPixel(x, y, uint((x + y) % 3));
    d.Place(new TPdfImage(&d.Doc, idx));
    // 1-bit
    QImage mono(10, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    // A single white pixel away from the corners shows up swapped bit order, rows or palette
    // entries.
    mono.setPixel(3, 1, 1);
    d.Place(new TPdfImage(&d.Doc, mono));
    // colour key
    auto *keyed = new TPdfImage(&d.Doc, rgb, true, RGB(255, 0, 255));
    std::string mask;
    {
        // The mask is serialised on its own, without a document, so its exact text can be
        // compared.
        TPdfMemoryStream m;
        TPdfWrite w(nullptr, m);
        keyed->Attributes->ValueByName("Mask")->WriteValueOrReference(w);
        mask = w.ToRawString();
    }
    // A colour key is written as a lowest and highest value for each component, so an exact colour
    // repeats each number: 255 255 for red, 0 0 for green, 255 255 for blue.
    EXPECT_EQ(mask, "[255 255 0 0 255 255]");
    d.Place(keyed);
    std::string file = d.Save("bitmaps.pdf");

    auto rows = ImageRows(file);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"7", "3", "rgb", "3", "8", "image"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"9", "4", "index", "1", "8", "image"}));
    // The 1-bit image is expected with 8 bits per index, so it is widened when stored.
    EXPECT_EQ(rows[3], (std::vector<std::string>{"10", "2", "index", "1", "8", "image"}));
    std::string prefix = TempPath("bitmaps");
    ASSERT_EQ(RunTool("pdfimages -png " + Quote(file) + " " + Quote(prefix)).Code, 0);
    // pdfimages numbers its files with three digits, and the fixed "-00" covers indexes up to 9.
    // Converting to RGB32 lets palette and RGB images be compared by colour.
    auto back = [&](int i) {
        return QImage(QString::fromStdString(prefix + "-00" + std::to_string(i) + ".png")).convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_EQ(back(0), rgb.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(back(1).pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(back(2), idx.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(back(3), mono.convertToFormat(QImage::Format_RGB32));
}

TEST(PdfImages, JpegBytesPassThroughUnchanged)
{
    // Neither side is a multiple of 8, so the JPEG has partly filled blocks at its edges. The
    // largest values are 32 * 7 = 224 and 16 * 13 = 208, so no component wraps.
    QImage photo(33, 17, QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x)
            photo.setPixel(x, y, qRgb(x * 7, y * 13, 100));
    std::string jpeg = EncodeJpeg(photo, 90);
    ASSERT_FALSE(jpeg.empty());
    // Supplies a JPEG with a single component, which has to be recognised as grey and not as RGB.
    // Its bytes are read from disk so they can be compared later.
    QImage grey = photo.convertToFormat(QImage::Format_Grayscale8);
    std::string greyJpeg;
    {
        std::string path = TempPath("grey.jpg");
        ASSERT_TRUE(grey.save(QString::fromStdString(path), "JPEG"));
        greyJpeg = FileBytes(path);
    }
    std::string cmyk = CmykJpeg(8, 8);

    TJpegImage picture;
    ASSERT_TRUE(picture.LoadFromBytes(jpeg));
    std::string saved;
    EXPECT_EQ(picture.SaveAs(saved), QorPictureOk);
    EXPECT_EQ(saved, jpeg); // loaded bytes are written back unchanged
    std::string reencoded;
    // Unlike SaveAs, this path compresses the picture again, so its bytes are expected to differ
    // from the loaded ones.
    EXPECT_EQ(picture.SaveToStream(reencoded), QorPictureOk);
    EXPECT_NE(reencoded, jpeg);

    TImageDoc d;
    d.Place(new TPdfImage(&d.Doc, picture));
    d.Place(TPdfImage::CreateFromJpeg(&d.Doc, greyJpeg));
    d.Place(TPdfImage::CreateFromJpeg(&d.Doc, cmyk));
    TPdfImage *bad = TPdfImage::CreateFromJpeg(&d.Doc, "not a jpeg at all, really");
    // Data that is no JPEG still yields an object, but one without a Subtype, and that is how a
    // caller can tell. It was not added to the document, so the test deletes it itself.
    EXPECT_EQ(bad->Attributes->ValueByName("Subtype"), nullptr);
    delete bad;
    std::string file = d.Save("jpegs.pdf");
    auto rows = ImageRows(file);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"33", "17", "rgb", "3", "8", "jpeg"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"33", "17", "gray", "1", "8", "jpeg"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"8", "8", "cmyk", "4", "8", "jpeg"}));
    std::string prefix = TempPath("jpegs");
    // With -j the JPEG streams are written out as they are stored, which allows a comparison byte
    // for byte.
    ASSERT_EQ(RunTool("pdfimages -j " + Quote(file) + " " + Quote(prefix)).Code, 0);
    EXPECT_EQ(FileBytes(prefix + "-000.jpg"), jpeg);
    EXPECT_EQ(FileBytes(prefix + "-001.jpg"), greyJpeg);
    // CMYK renders as cyan, not as its inverse
    std::string png = TempPath("cmyk");
    ASSERT_EQ(RunTool("pdftoppm -r 72 -png -f 1 -l 1 " + Quote(file) + " " + Quote(png)).Code, 0);
    QImage page(QString::fromStdString(png + "-1.png"));
    ASSERT_FALSE(page.isNull());
    // At 72 dpi a pixel is a point. The third image starts at x = 190 and is 50 wide, so its
    // middle is 215. PDF counts y from the bottom, so the middle at 525 is row 842 - 525 = 317
    // from the top.
    QRgb c = page.pixel(10 + 60 * 3 + 25, 842 - 525);
    // The limits are loose because the exact RGB depends on the renderer's conversion. Without the
    // inversion the picture would have no cyan and full magenta, yellow and black, so green and
    // blue would be low.
    EXPECT_LT(qRed(c), 80);
    EXPECT_GT(qGreen(c), 150);
    EXPECT_GT(qBlue(c), 150);
}

TEST(PdfImages, IdenticalBitmapsAreStoredOnce)
{
    TPdfDocument doc;
    doc.AddPage();
    QImage a(6, 6, QImage::Format_RGB32);
    a.fill(qRgb(1, 2, 3));
    TPdfBox box{0, 0, 10, 10};
    std::string n1 = doc.Canvas().AddBitmapImage(a, &box, nullptr);
    // A deep copy has its own pixel buffer, so finding the same name again shows that images are
    // matched by content.
    std::string n2 = doc.Canvas().AddBitmapImage(a.copy(), &box, nullptr);
    EXPECT_EQ(n1, "QorImg0");
    EXPECT_EQ(n1, n2);
    a.setPixel(0, 0, qRgb(9, 9, 9));
    EXPECT_EQ(doc.Canvas().AddBitmapImage(a, &box, nullptr), "QorImg1");
    doc.ForceNoBitmapReuse = true;
    // The pixels are the same as in the call before, so the new name comes from the switch alone.
    EXPECT_EQ(doc.Canvas().AddBitmapImage(a, &box, nullptr), "QorImg2");
    doc.ForceJpegCompression = 60;
    // Reuse is still switched off, so this call has to build a new image, now with JPEG
    // compression.
    std::string n = doc.Canvas().AddBitmapImage(a, &box, nullptr);
    auto *jpeg = dynamic_cast<TPdfImage *>(doc.GetXObject(n));
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->Filter, "DCTDecode");
}

TEST(PdfImages, LargeImageDeflatedInBlocksComesBackExactly)
{
    // 1500 x 1100 x 3 bytes: several blocks of the parallel compressor
    QImage big(1500, 1100, QImage::Format_RGB32);
    uint32_t v = 12345;
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < big.width(); ++x) {
            // A generator with unsigned wrap-around gives the same noise on each run. Its lowest
            // bits repeat quickly, so the colours are taken from the higher ones.
            v = v * 1103515245u + 12345u;
            // The first 500 rows repeat and compress well, while the rest is noise that hardly
            // shrinks, so the compressor meets both kinds in one image.
            big.setPixel(x, y, y < 500 ? qRgb(x & 255, y & 255, 7) : qRgb(v >> 24, (v >> 16) & 255, (v >> 8) & 255));
        }
    TImageDoc d;
    d.Place(new TPdfImage(&d.Doc, big));
    std::string file = d.Save("big.pdf");
    std::string prefix = TempPath("big");
    ASSERT_EQ(RunTool("pdfimages -png " + Quote(file) + " " + Quote(prefix)).Code, 0);
    EXPECT_EQ(QImage(QString::fromStdString(prefix + "-000.png")).convertToFormat(QImage::Format_RGB32), big);
    EXPECT_EQ(RunTool("qpdf --check " + Quote(file)).Out.find("WARNING"), std::string::npos);
}

TEST(PdfImages, RowsDeflatedInBandsAreTheSameOnAnyNumberOfThreads)
{
    // heights around the band size; rows narrower and wider than the 32 KB window
    struct {
        int height;
        size_t rowBytes;
    } cases[] = {{0, 10}, {1, 3}, {qorpdf::kDeflateBandRows, 100}, {qorpdf::kDeflateBandRows + 1, 7},
                 {3 * qorpdf::kDeflateBandRows - 5, 1000}, {600, 40000}};
    // No rows must still give a valid stream that inflates to nothing. One row more than a band
    // leaves a last band of a single row, and 5 rows less than three bands leaves a short one.
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " x " + std::to_string(c.rowBytes));
        std::string raw;
        // A row depends only on its number, so threads may produce rows in any order and still
        // agree with the reference built one after another below.
        auto rowBytes = [&](int y, uint8_t *dst) {
            for (size_t x = 0; x < c.rowBytes; ++x) // runs, repeats and noise
                dst[x] = uint8_t(y % 3 == 0 ? 255 : (x * 7 + size_t(y) * (x % 5)) % 251);
        };
        for (int y = 0; y < c.height; ++y) {
            std::string row(c.rowBytes, '\0');
            rowBytes(y, reinterpret_cast<uint8_t *>(row.data()));
            raw += row;
        }
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_RLE}) {
            SCOPED_TRACE(strategy);
            std::string one;
            // The single-threaded result has to come first, since it is the reference that the
            // runs with 3 and 8 threads must match byte for byte.
            for (unsigned threads : {1u, 3u, 8u}) {
                std::string z = qorpdf::DeflateRows(c.height, c.rowBytes,
                                                    [&] { return qorpdf::TRowWriter(rowBytes); }, 6, threads, strategy);
                if (threads == 1)
                    one = z;
                EXPECT_EQ(z, one) << threads;
            }
            // zlib checks the header, the joined bands and the combined Adler-32
            std::string back(raw.size() + 1, '\0');
            // On entry this is the capacity, on return the real length. The spare byte keeps the
            // buffer from being empty when there are no rows, and lets a result that is one byte
            // too long show up in the comparison.
            uLongf n = back.size();
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &n,
                                 reinterpret_cast<const Bytef *>(one.data()), one.size()),
                      Z_OK);
            back.resize(n);
            // Compared as a boolean so that a failure does not print the data, which is 24 million
            // bytes in the largest case.
            EXPECT_TRUE(back == raw);
        }
    }
}

// A page picture of at most 256 colours is stored as palette indexes, one of more as RGB; both
// come back from the reader pixel for pixel.
TEST(PdfImages, PagePictureIndexedUpTo256Colours)
{
    for (int colours : {1, 256, 257}) {
        SCOPED_TRACE(colours);
        // squares of 20 x 20 pixels, the colours taken in turn; colour 0 is white
        QImage page(700, 600, QImage::Format_RGB888);
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                // The page holds 35 x 30 = 1050 squares, enough to use each of the 257 colours.
                const int k = (y / 20 * 35 + x / 20) % colours;
                // Red alone tells colours 1 to 255 apart. Colour 256 has red 0 again and becomes
                // (0, 0, 9), which no other square has, so the number of distinct colours is
                // exact.
                page.setPixel(x, y, k == 0 ? qRgb(255, 255, 255) : qRgb(k & 255, (k * 5) & 255, k >> 8 ? 9 : 100));
            }
        TImageDoc d;
        d.Place(TPdfImage::CreatePage(&d.Doc, page));
        std::string file = d.Save("page-" + std::to_string(colours) + ".pdf");
        auto rows = ImageRows(file);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][2], colours <= 256 ? "index" : "rgb");
        std::string prefix = TempPath("page-" + std::to_string(colours));
        ASSERT_EQ(RunTool("pdfimages -png " + Quote(file) + " " + Quote(prefix)).Code, 0);
        EXPECT_EQ(QImage(QString::fromStdString(prefix + "-000.png")).convertToFormat(QImage::Format_RGB32),
                  page.convertToFormat(QImage::Format_RGB32));
    }
}

TEST(PdfImages, PngPredictorOnlyWhereItMakesTheImageSmaller)
{
    // a smooth picture with grain, and a drawing of flat areas with anti-aliased edges
    QImage photo(900, 700, QImage::Format_RGB32), drawing(900, 700, QImage::Format_RGB32);
    uint32_t v = 99;
    drawing.fill(qRgb(255, 255, 255));
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 900; ++x) {
            v = v * 1103515245u + 12345u;
            // Gives a grain from -3 to 3. At the left and top edges the sum can fall below zero,
            // which the clamp stops from wrapping into a bright colour.
            int grain = int((v >> 16) % 7) - 3;
            photo.setPixel(x, y, qRgb(std::clamp(x / 4 + grain, 0, 255), std::clamp(y / 3 + grain, 0, 255),
                                      std::clamp((x + y) / 7 + grain, 0, 255)));
        }
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&drawing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(QFont("Liberation Serif", 11));
        // The seed is fixed and the raw numbers are reduced by hand, because the standard fixes
        // the output of this generator but not that of its distributions. The text is thus the
        // same with any standard library.
        std::mt19937 gen(5);
        for (int line = 0; line < 38; ++line) {
            QString text;
            for (int w = 0; w < 14; ++w) {
                int len = 2 + int(gen() % 8);
                for (int k = 0; k < len; ++k)
                    text += QChar(char16_t(u'a' + gen() % 26));
                text += ' ';
            }
            p.drawText(20, 25 + line * 18, text);
        }
    }
    struct {
        const char *name;
        QImage *image;
        bool predicted;
    } cases[] = {{"photo", &photo, true}, {"drawing", &drawing, false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        TImageDoc d;
        d.Place(new TPdfImage(&d.Doc, *c.image));
        std::string file = d.Save(std::string("pred-") + c.name + ".pdf");
        std::string bytes = FileBytes(file);
        // The dictionary of a stream stands uncompressed in the file, so a plain byte search finds
        // the entry.
        EXPECT_EQ(bytes.find("/Predictor 15") != std::string::npos, c.predicted);
        // never larger than the plain pixels deflated alike
        std::string raw;
        for (int y = 0; y < c.image->height(); ++y)
            for (int x = 0; x < c.image->width(); ++x) {
                QRgb p = c.image->pixel(x, y);
                raw += char(qRed(p));
                raw += char(qGreen(p));
                raw += char(qBlue(p));
            }
        // Enters as the capacity and leaves as the compressed length, which is the measure for
        // both size checks below.
        uLongf n = compressBound(uLong(raw.size()));
        std::string plain(n, '\0');
        compress2(reinterpret_cast<Bytef *>(plain.data()), &n, reinterpret_cast<const Bytef *>(raw.data()),
                  uLong(raw.size()), 7);
        // The whole file is measured against bare pixel data, so 1500 bytes are allowed for the
        // page and the other objects around the image.
        EXPECT_LT(bytes.size(), size_t(n) + 1500);
        if (c.predicted) {
            // Written in integers: the file must stay below 90 percent of the plain size, so
            // 1,000,000 plain bytes allow fewer than 900,000.
            EXPECT_LT(bytes.size() * 10, size_t(n) * 9); // a real gain
        }
        // the pixels come back exactly through another decoder
        std::string prefix = TempPath(std::string("pred-") + c.name);
        ASSERT_EQ(RunTool("pdfimages -png " + Quote(file) + " " + Quote(prefix)).Code, 0);
        EXPECT_EQ(QImage(QString::fromStdString(prefix + "-000.png")).convertToFormat(QImage::Format_RGB32), *c.image);
    }
}
