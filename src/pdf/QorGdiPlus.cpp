/*
 * Keeps one picture both decoded (FImage) and as the encoded bytes it came from (FData), and
 * writes it out again. Loading and assigning begin with Clear and set Loaded only once an image
 * with a real size is in place, so a failed load leaves an empty picture. SaveAs hands back FData
 * where it can; otherwise SaveInFormat encodes FImage in the format that RawFormatCode picks.
 */
#include "pdf/QorGdiPlus.h"

#include "platform/Images.h"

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
    // The cast matters because tolower is undefined for negative values, which a signed char above
    // 127 would give.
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

// The bytes must not be a view of this picture's own FData, because Clear empties that before they
// are read.
bool TQorPicture::LoadFromBytes(std::string_view bytes)
{
    Clear();
    if (bytes.empty())
        return false;
    QImage img;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8)
        img = DecodeJpeg(bytes);
    // Reached with a null image both for other formats and for JPEG data that DecodeJpeg could not
    // read, so the general decoder gets a second try.
    if (img.isNull())
        img = DecodePicture(bytes);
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
    // Without this test, Clear would wipe the source of a self-assignment.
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
    // The signature wins over the class: a TPngImage loaded from JPEG bytes reports gpJpeg.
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
    // Only pictures made from a bitmap take the requested resolution, and only on the local copy.
    // 96 dpi gives 96 / 0.0254 + 0.5 = 3780.03, hence 3780 dots per metre.
    if (dpi > 0 && FFromBitmap) {
        int dpm = int(dpi / 0.0254 + 0.5);
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
    }
    static const char *formats[] = {"GIF", "PNG", "JPEG", "BMP", "TIFF"};
    if (formatCode < 0 || formatCode > 4)
        return QorPictureInvalidParameter;
    // JPEG takes the quality (libjpeg); TIFF takes it as the compression code (out of range: LZW).
    TPictureEncoding options;
    if (formatCode == gpJpeg)
        options.Quality = quality;
    else if (formatCode == gpTiff)
        options.TiffCompression = quality;
    std::string bytes = EncodePicture(img, formats[formatCode], options);
    if (bytes.empty())
        return QorPictureEncoderFailed;
    // Output is appended, so earlier contents of out survive, and a failure leaves out untouched.
    out += bytes;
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
    // A dpi of 0 leaves the resolution as it is; 80 acts as the quality for JPEG but as the
    // compression code for TIFF.
    return SaveInFormat(out, RawFormatCode(), 0, 80);
}

// SaveAs is not overridden, so that call still passes loaded bytes through unchanged.
int TJpegImage::SaveToStream(std::string &out) const { return SaveInFormat(out, gpJpeg, 0, Quality); }
