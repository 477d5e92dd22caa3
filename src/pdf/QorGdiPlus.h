// Picture classes (PNG, JPEG, GIF, TIFF) that decode through the platform's image readers and
// keep the encoded bytes they were loaded from, so that a JPEG file passes into a PDF byte for
// byte. Coding goes through platform/Images.h (JPEG by libjpeg).
#pragma once

#include "platform/Canvas.h"

#include <QImage>
#include <string>
#include <string_view>

// Format codes of SaveInFormat: 0 GIF, 1 PNG, 2 JPEG, 3 BMP, 4 TIFF.
enum TQorPictureFormat : int { gpGif = 0, gpPng = 1, gpJpeg = 2, gpBmp = 3, gpTiff = 4 };

// Status codes: 0 success, 2 invalid parameter (no stream, no image), 7 encoder failure.
constexpr int QorPictureOk = 0, QorPictureInvalidParameter = 2, QorPictureEncoderFailed = 7;

// File extension of a format code (".gif" ... ".tif").
const char *QorPictureExtension(int formatCode);
// Whether a file extension (without the dot, any case) is one the picture classes read.
bool IsQorPictureExtension(std::string_view ext);

class TQorPicture {
public:
    virtual ~TQorPicture() = default;

    void Clear();
    bool LoadFromFile(const std::string &fileName);
    // Encoded bytes of any supported format; the picture keeps them.
    bool LoadFromBytes(std::string_view bytes);
    // A bitmap: there are then no encoded bytes to reuse.
    void Assign(const QImage &bitmap);
    void Assign(const TQorPicture &source);

    bool Empty() const { return !Loaded; }
    int Width() const { return PictureWidth; }
    int Height() const { return PictureHeight; }
    const QImage &Image() const { return FImage; }
    const std::string &Data() const { return FData; }
    bool FromBitmap() const { return FFromBitmap; }

    // Draws the picture stretched into the rectangle; nothing when empty.
    void Draw(TCanvas &canvas, const TRect &r) const;
    // The loaded bytes unchanged when there are some (and not made from a bitmap), else the
    // picture re-encoded in its class's format (quality 80 for JPEG).
    virtual int SaveAs(std::string &out) const;
    virtual int SaveToStream(std::string &out) const { return SaveAs(out); }
    int SaveInFormat(std::string &out, int formatCode, int dpi, int quality) const;
    // The format of the loaded bytes (by signature), else the class's, else BMP.
    int RawFormatCode() const;

protected:
    virtual int ClassFormatCode() const { return -1; }
    bool Loaded = false;
    int PictureHeight = 0, PictureWidth = 0;
    bool FFromBitmap = false;
    QImage FImage;
    std::string FData;
};

class TPngImage : public TQorPicture {
protected:
    int ClassFormatCode() const override { return gpPng; }
};

class TJpegImage : public TQorPicture {
public:
    int Quality = 80;
    // Always re-encodes as JPEG with Quality.
    int SaveToStream(std::string &out) const override;

protected:
    int ClassFormatCode() const override { return gpJpeg; }
};

class TGifImage : public TQorPicture {
protected:
    int ClassFormatCode() const override { return gpGif; }
};

class TTiffImage : public TQorPicture {
protected:
    int ClassFormatCode() const override { return gpTiff; }
};
