#include "pdf/QorPdf.h"
#include "pdf/QorGdiPlus.h"
#include "pdf/QorPdfPrivate.h"

#include <QImage>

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
    if (deflate) {
        deflater = std::make_unique<TBlockDeflater>(Content->Data, 7);
        FContentDeflated = true;
    }
    auto out = [&](const void *p, size_t n) {
        if (deflater)
            deflater->Write(p, n);
        else
            Writer->Add(p, n);
    };
    if (indexed) {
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
        std::vector<uint8_t> line(size_t(w) * 3);
        for (int y = 0; y < h; ++y) {
            const uint8_t *src = img.constScanLine(y);
            if (img.format() == QImage::Format_RGB888)
                out(src, line.size());
            else {
                const auto *px = reinterpret_cast<const QRgb *>(src);
                for (int x = 0; x < w; ++x) {
                    line[size_t(x) * 3] = uint8_t(qRed(px[x]));
                    line[size_t(x) * 3 + 1] = uint8_t(qGreen(px[x]));
                    line[size_t(x) * 3 + 2] = uint8_t(qBlue(px[x]));
                }
                out(line.data(), line.size());
            }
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
