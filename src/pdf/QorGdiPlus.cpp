#include "pdf/QorGdiPlus.h"

#include "platform/Images.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <cctype>
#include <fstream>
#include <iterator>

const char *QorPictureExtension(int formatCode)
{
    static const char *ext[] = {".gif", ".png", ".jpg", ".bmp", ".tif"};
    return formatCode >= 0 && formatCode <= 4 ? ext[formatCode] : ".bmp";
}

bool IsQorPictureExtension(std::string_view ext)
{
    std::string e;
    for (char c : ext)
        e += char(std::tolower(uint8_t(c)));
    for (const char *k : {"jpg", "jpeg", "png", "gif", "tif", "tiff"})
        if (e == k)
            return true;
    return false;
}

void TQorPicture::Clear()
{
    Loaded = false;
    FFromBitmap = false;
    PictureHeight = PictureWidth = 0;
    FImage = QImage();
    FData.clear();
}

bool TQorPicture::LoadFromFile(const std::string &fileName)
{
    Clear();
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadFromBytes(bytes);
}

bool TQorPicture::LoadFromBytes(std::string_view bytes)
{
    Clear();
    if (bytes.empty())
        return false;
    QImage img;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8)
        img = DecodeJpeg(bytes);
    if (img.isNull()) {
        QByteArray data(bytes.data(), qsizetype(bytes.size()));
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        QImageReader reader(&buf);
        img = reader.read();
    }
    if (img.isNull() || img.width() == 0 || img.height() == 0)
        return false;
    FImage = img;
    FData = std::string(bytes);
    PictureWidth = img.width();
    PictureHeight = img.height();
    Loaded = true;
    return true;
}

void TQorPicture::Assign(const QImage &bitmap)
{
    Clear();
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0)
        return;
    FImage = bitmap;
    FFromBitmap = true;
    PictureWidth = bitmap.width();
    PictureHeight = bitmap.height();
    Loaded = true;
}

void TQorPicture::Assign(const TQorPicture &source)
{
    if (&source == this)
        return;
    Clear();
    if (source.Empty())
        return;
    FImage = source.FImage;
    FData = source.FData;
    FFromBitmap = source.FFromBitmap;
    PictureWidth = source.PictureWidth;
    PictureHeight = source.PictureHeight;
    Loaded = true;
}

void TQorPicture::Draw(TCanvas &canvas, const TRect &r) const
{
    if (Loaded)
        canvas.StretchDraw(r, FImage);
}

int TQorPicture::RawFormatCode() const
{
    const std::string &d = FData;
    auto starts = [&](std::string_view sig) { return d.size() >= sig.size() && std::string_view(d).substr(0, sig.size()) == sig; };
    if (!FFromBitmap && !d.empty()) {
        if (starts("GIF8"))
            return gpGif;
        if (starts("\x89PNG"))
            return gpPng;
        if (starts("\xFF\xD8"))
            return gpJpeg;
        if (starts("BM"))
            return gpBmp;
        if (starts("II*") || starts("MM\0*"))
            return gpTiff;
    }
    int own = ClassFormatCode();
    return own >= 0 ? own : gpBmp;
}

int TQorPicture::SaveInFormat(std::string &out, int formatCode, int dpi, int quality) const
{
    if (!Loaded)
        return QorPictureInvalidParameter;
    QImage img = FImage;
    if (dpi > 0 && FFromBitmap) {
        int dpm = int(dpi / 0.0254 + 0.5);
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
    }
    if (formatCode == gpJpeg) {
        std::string bytes = EncodeJpeg(img, quality >= 0 ? std::clamp(quality, 1, 100) : 80);
        if (bytes.empty())
            return QorPictureEncoderFailed;
        out += bytes;
        return QorPictureOk;
    }
    static const char *formats[] = {"GIF", "PNG", "JPEG", "BMP", "TIFF"};
    if (formatCode < 0 || formatCode > 4)
        return QorPictureInvalidParameter;
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, formats[formatCode]);
    if (formatCode == gpTiff) {
        // Compression values 2 LZW, 3 and 4 CCITT, 5 RLE, 6 none (2 when out of range); the
        // writer here knows LZW (1) and none (0), so the bilevel codes fall back to LZW.
        const int value = quality >= 2 && quality <= 6 ? quality : 2;
        writer.setCompression(value == 6 ? 0 : 1);
    }
    if (!writer.write(img))
        return QorPictureEncoderFailed;
    out.append(data.constData(), size_t(data.size()));
    return QorPictureOk;
}

int TQorPicture::SaveAs(std::string &out) const
{
    if (!Loaded)
        return QorPictureInvalidParameter;
    if (!FData.empty() && !FFromBitmap) {
        out += FData;
        return QorPictureOk;
    }
    return SaveInFormat(out, RawFormatCode(), 0, 80);
}

int TJpegImage::SaveToStream(std::string &out) const { return SaveInFormat(out, gpJpeg, 0, Quality); }
