#include "pdf/QorPdf.h"
#include "pdf/QorGdiPlus.h"
#include "pdf/QorPdfPrivate.h"

#include <QImage>

#include <cstring>
#include <future>

using namespace qorpdf;

// ---------------------------------------------------------------------------------------------
// JPEG header

std::optional<TJpegHeader> ReadJpegHeader(std::string_view b)
{
    size_t n = b.size();
    if (n < 10 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8)
        return std::nullopt;
    TJpegHeader h;
    size_t pos = 2;
    auto u8 = [&](size_t p) { return uint8_t(b[p]); };
    auto u16 = [&](size_t p) { return unsigned(u8(p)) << 8 | u8(p + 1); };
    while (pos + 1 < n) {
        if (u8(pos) != 0xFF)
            return std::nullopt;
        uint8_t m = u8(pos + 1);
        if (m == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD9))
            continue;
        if (pos + 2 > n)
            return std::nullopt;
        unsigned len = u16(pos);
        if (len < 2 || pos + len > n)
            return std::nullopt;
        if (m >= 0xC0 && m <= 0xC3) {
            if (len < 8)
                return std::nullopt;
            h.Height = int(u16(pos + 3));
            h.Width = int(u16(pos + 5));
            h.Components = u8(pos + 7);
            if (h.Width <= 0 || h.Height <= 0 || h.Components <= 0)
                return std::nullopt;
            return h;
        }
        if (m == 0xEE && len >= 7 && b.substr(pos + 2, 5) == "Adobe")
            h.AdobeTransform = true;
        pos += len;
    }
    return std::nullopt;
}

void TPdfImage::InitFromJpegBytes(std::string_view bytes)
{
    auto h = ReadJpegHeader(bytes);
    if (!h)
        return;
    PixelWidth = h->Width;
    PixelHeight = h->Height;
    Attributes->AddItemName("Type", "XObject");
    Attributes->AddItemName("Subtype", "Image");
    Filter = "DCTDecode";
    Writer->Add(bytes);
    Attributes->AddItemInteger("Width", PixelWidth);
    Attributes->AddItemInteger("Height", PixelHeight);
    if (h->Components == 1)
        Attributes->AddItemName("ColorSpace", "DeviceGray");
    else if (h->Components == 3)
        Attributes->AddItemName("ColorSpace", "DeviceRGB");
    else if (h->Components == 4) {
        Attributes->AddItemName("ColorSpace", "DeviceCMYK");
        if (h->AdobeTransform) // such files store inverted CMYK
            Attributes->AddItem("Decode", TPdfArray::CreateNumbers(nullptr, {1, 0, 1, 0, 1, 0, 1, 0}));
    }
    Attributes->AddItemInteger("BitsPerComponent", 8);
}

TPdfImage *TPdfImage::CreateFromJpeg(TPdfDocument *doc, std::string_view jpegBytes, bool dontAddToXref)
{
    auto *img = new TPdfImage(doc, dontAddToXref);
    img->InitFromJpegBytes(jpegBytes);
    return img;
}

TPdfImage::TPdfImage(TPdfDocument *doc, const TJpegImage &jpeg, bool dontAddToXref) : TPdfXObject(doc, dontAddToXref)
{
    std::string bytes;
    if (doc && doc->ForceJpegCompression > 0) {
        TJpegImage copy;
        copy.Assign(jpeg);
        copy.Quality = doc->ForceJpegCompression;
        copy.SaveToStream(bytes);
    } else
        jpeg.SaveAs(bytes);
    PixelWidth = jpeg.Width();
    PixelHeight = jpeg.Height();
    Attributes->AddItemName("Type", "XObject");
    Attributes->AddItemName("Subtype", "Image");
    InitFromJpegBytes(bytes);
    if (!Attributes->ValueByName("Width")) { // nothing encodable
        Attributes->AddItemInteger("Width", PixelWidth);
        Attributes->AddItemInteger("Height", PixelHeight);
        Attributes->AddItemInteger("BitsPerComponent", 8);
    }
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

namespace {
// One row through a PNG filter (1 Sub, 2 Up, 4 Paeth) of 3-byte pixels; prev is the row above
// (zeros for the first).
void PngFilterRow(int type, const uint8_t *row, const uint8_t *prev, size_t n, uint8_t *dst)
{
    constexpr size_t bpp = 3;
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        int p = 0;
        if (type == 1)
            p = a;
        else if (type == 2)
            p = b;
        else if (type == 4) {
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        dst[i] = uint8_t(row[i] - p);
    }
}

// The predictor for a whole image, by deflating bands of sample rows each way: 0 (none) unless
// a filter makes the sample clearly smaller. Smooth pictures gain; flat drawings and text,
// which filters make larger, stay unfiltered.
template <class TRowFn>
int ChoosePngPredictor(int height, size_t rowBytes, TRowFn rgbRow)
{
    constexpr int kBand = 8, kEvery = 128;
    if (int64_t(height) * int64_t(rowBytes) < 65536)
        return 0;
    std::vector<uint8_t> row(rowBytes), prev(rowBytes);
    std::string sample[4];
    const int types[4] = {0, 1, 2, 4};
    for (int y0 = 0; y0 < height; y0 += kEvery) {
        std::fill(prev.begin(), prev.end(), 0);
        if (y0 > 0)
            rgbRow(y0 - 1, prev.data());
        for (int y = y0; y < std::min(height, y0 + kBand); ++y) {
            rgbRow(y, row.data());
            sample[0].append(reinterpret_cast<const char *>(row.data()), rowBytes);
            for (int k = 1; k < 4; ++k) {
                size_t at = sample[k].size();
                sample[k].resize(at + rowBytes + 1);
                sample[k][at] = char(types[k]);
                PngFilterRow(types[k], row.data(), prev.data(), rowBytes,
                             reinterpret_cast<uint8_t *>(sample[k].data() + at + 1));
            }
            std::swap(row, prev);
        }
    }
    std::future<size_t> sizes[4];
    for (int k = 0; k < 4; ++k)
        sizes[k] = std::async(std::launch::async, [&sample, k] { return Deflate(sample[k], k ? 6 : 7).size(); });
    size_t plain = sizes[0].get(), best = plain;
    int choice = 0;
    for (int k = 1; k < 4; ++k) {
        size_t n = sizes[k].get();
        if (n < best) {
            best = n;
            choice = types[k];
        }
    }
    return best * 100 < plain * 97 ? choice : 0;
}
} // namespace

TPdfImage::TPdfImage(TPdfDocument *doc, const QImage &image, bool dontAddToXref, std::optional<TColor> transparent)
    : TPdfXObject(doc, dontAddToXref)
{
    PixelWidth = image.width();
    PixelHeight = image.height();
    Attributes->AddItemName("Type", "XObject");
    Attributes->AddItemName("Subtype", "Image");
    const int w = PixelWidth, h = PixelHeight;
    bool indexed = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
                   image.format() == QImage::Format_MonoLSB;
    int64_t rawSize = int64_t(w) * h * (indexed ? 1 : 3);
    bool deflate = Filter == "FlateDecode" && rawSize >= 100;
    // Pixels are deflated while they are produced: a page image never exists twice in memory.
    std::unique_ptr<TBlockDeflater> deflater;
    auto startDeflate = [&](int level) {
        if (deflate) {
            deflater = std::make_unique<TBlockDeflater>(Content->Data, level);
            FContentDeflated = true;
        }
    };
    auto out = [&](const void *p, size_t n) {
        if (deflater)
            deflater->Write(p, n);
        else
            Writer->Add(p, n);
    };
    if (indexed) {
        startDeflate(7);
        QImage img = image.format() == QImage::Format_Indexed8 ? image : image.convertToFormat(QImage::Format_Indexed8);
        auto table = img.colorTable();
        if (table.isEmpty() || table.size() > 256)
            throw EPdfInvalidValue("TPdfImage");
        std::string pal = "<";
        static const char *hex = "0123456789ABCDEF";
        for (QRgb c : table) {
            for (int v : {qRed(c), qGreen(c), qBlue(c)}) {
                pal += hex[v >> 4];
                pal += hex[v & 15];
            }
            pal += ' ';
        }
        pal += '>';
        auto *cs = new TPdfArray(nullptr);
        cs->AddItem(new TPdfName("Indexed"));
        cs->AddItem(new TPdfName("DeviceRGB"));
        cs->AddItem(new TPdfNumber(int(table.size()) - 1));
        cs->AddItem(new TPdfRawText(pal));
        Attributes->AddItem("ColorSpace", cs);
        for (int y = 0; y < h; ++y)
            out(img.constScanLine(y), size_t(w));
    } else {
        Attributes->AddItemName("ColorSpace", "DeviceRGB");
        QImage img = image;
        if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32 &&
            img.format() != QImage::Format_RGB888)
            img = img.convertToFormat(QImage::Format_RGB32);
        auto rgbRow = [&](int y, uint8_t *dst) {
            const uint8_t *src = img.constScanLine(y);
            if (img.format() == QImage::Format_RGB888)
                std::memcpy(dst, src, size_t(w) * 3);
            else {
                const auto *px = reinterpret_cast<const QRgb *>(src);
                for (int x = 0; x < w; ++x) {
                    dst[size_t(x) * 3] = uint8_t(qRed(px[x]));
                    dst[size_t(x) * 3 + 1] = uint8_t(qGreen(px[x]));
                    dst[size_t(x) * 3 + 2] = uint8_t(qBlue(px[x]));
                }
            }
        };
        const int predictor = deflate ? ChoosePngPredictor(h, size_t(w) * 3, rgbRow) : 0;
        // filtered rows are dense in short repeats, which level 7 searches at three times the cost
        // of plain pixels; level 6 keeps the gain at about half that cost
        startDeflate(predictor ? 6 : 7);
        std::vector<uint8_t> line(size_t(w) * 3), prev(line.size(), 0), filtered(line.size() + 1);
        for (int y = 0; y < h; ++y) {
            rgbRow(y, line.data());
            if (predictor) {
                filtered[0] = uint8_t(predictor);
                PngFilterRow(predictor, line.data(), prev.data(), line.size(), filtered.data() + 1);
                out(filtered.data(), filtered.size());
                std::swap(line, prev);
            } else
                out(line.data(), line.size());
        }
        if (predictor) {
            auto *parms = new TPdfDictionary(nullptr);
            parms->AddItemInteger("Predictor", 15);
            parms->AddItemInteger("Colors", 3);
            parms->AddItemInteger("BitsPerComponent", 8);
            parms->AddItemInteger("Columns", w);
            Attributes->AddItem("DecodeParms", parms);
        }
        if (transparent) {
            TColor t = *transparent;
            Attributes->AddItem("Mask", TPdfArray::CreateReals(nullptr, {double(GetRValue(t)), double(GetRValue(t)),
                                                                          double(GetGValue(t)), double(GetGValue(t)),
                                                                          double(GetBValue(t)), double(GetBValue(t))}));
        }
    }
    if (deflater)
        deflater->Finish();
    Attributes->AddItemInteger("Width", PixelWidth);
    Attributes->AddItemInteger("Height", PixelHeight);
    Attributes->AddItemInteger("BitsPerComponent", 8);
}

// ---------------------------------------------------------------------------------------------
// Forms and object streams

TPdfForm::TPdfForm(TPdfDocument *doc) : TPdfXObject(doc, false)
{
    Attributes->AddItemName("Type", "XObject");
    Attributes->AddItemName("Subtype", "Form");
}

TPdfObjectStream::TPdfObjectStream(TPdfDocument *doc) : TPdfXObject(doc, false)
{
    Attributes->AddItemName("Type", "ObjStm");
    FObjectWriter = std::make_unique<TPdfWrite>(doc, FObjectData);
}

int TPdfObjectStream::AppendObject(TPdfObject *object)
{
    int index = ObjectCount++;
    FOffsets.emplace_back(object->ObjectNumber, FObjectWriter->Position());
    object->WriteContent(*FObjectWriter);
    FObjectWriter->Add('\n');
    return index;
}

void TPdfObjectStream::WriteContent(TPdfWrite &w)
{
    Attributes->AddItemInteger("N", ObjectCount);
    for (auto &[number, offset] : FOffsets)
        Writer->Add(number).Add(' ').Add(offset).Add(' ');
    Attributes->AddItemInteger("First", int(Writer->Position()));
    FObjectWriter->Flush();
    Writer->Add(FObjectData.Data);
    TPdfStream::WriteContent(w);
}
