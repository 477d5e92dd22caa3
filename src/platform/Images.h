// Picture files other than GIF, picture byte coding, and JPEG coding.
//
// Pictures load through Qt's image readers (JPEG, PNG, BMP, TIFF, ...); byte buffers decode and
// encode through Qt's readers and writers too. JPEG encoding and decoding of byte buffers go
// through libjpeg directly: the PDF export passes every page image through JPEG at a chosen
// quality and embeds the bytes as they are.
#pragma once

#include "platform/AnsiString.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The largest picture file read: an uncompressed 24-bit picture of 44 megapixels (more than a
// camera's) fills it, the compressed pictures documents hold a small part. Larger files are
// refused unread (FileTooLargeReason), whatever they are.
constexpr int64_t MaxPictureFileBytes = int64_t(128) << 20;

// Loads a picture file (name mapped as in Paths.h). A format registered for the file's extension
// loads it; other files go to Qt's image readers. Null image with *error set on failure (a file
// larger than MaxPictureFileBytes is not read).
QImage LoadPicture(const AnsiString &fileName, AnsiString *error = nullptr);

// The pixel size a picture file's header declares (read without decoding the pixels); an empty
// size when the file is no picture Qt's readers know.
QSize PictureFileSize(const AnsiString &fileName);

// Picture formats of our own codecs (the GIF codec registers ".gif" at start-up). Extensions
// include the dot and match case-insensitively; registering again replaces the loader.
using TPictureLoader = std::function<QImage(const AnsiString &fileName, AnsiString *error)>;
void RegisterPictureFormat(const AnsiString &extension, TPictureLoader loader);
void UnregisterPictureFormat(const AnsiString &extension);
bool PictureFormatRegistered(const AnsiString &extension);

// Decodes picture bytes of any format Qt's readers know, told by the content (no transformation
// metadata applied). *formatName gets the reader's lower-case name ("png", "gif", ...). Null
// image with *error set when the bytes are no picture or are damaged.
QImage DecodePicture(std::string_view bytes, AnsiString *error = nullptr, AnsiString *formatName = nullptr);

// TIFF compression codes of the picture encoder parameters.
enum TTiffCompression : int { tcLzw = 2, tcCcitt3 = 3, tcCcitt4 = 4, tcRle = 5, tcNone = 6 };

struct TPictureEncoding {
    int Quality = -1;              // JPEG 1..100 (clamped), -1 for 80; PNG/BMP: the writer's default
    int TiffCompression = tcLzw;   // a TTiffCompression code; other values mean LZW
};

// Encodes the image in a format named as Qt's writers name them ("PNG", "BMP", "TIFF", ...,
// any case). JPEG goes through EncodeJpeg. TIFF is written LZW-compressed or uncompressed: the
// CCITT and RLE codes are for bilevel images and fall back to LZW. Empty with *error set when
// the image is null or the format cannot be written (there is no GIF writer here).
std::string EncodePicture(const QImage &image, std::string_view format, const TPictureEncoding &options = {},
                          AnsiString *error = nullptr);

struct TJpegInfo {
    int Width = 0;
    int Height = 0;
    int Components = 0;  // 1 grey, 3 colour, 4 CMYK
};

// Baseline JPEG of the image as 8-bit RGB (alpha dropped over white), quality 1..100, with the
// image's resolution in the JFIF header. Empty on failure.
std::string EncodeJpeg(const QImage &image, int quality);

// Decodes JPEG bytes to an RGB32 image (grey and CMYK converted); the JFIF resolution, when
// given in dots per inch or centimetre, becomes the image's resolution. Null image with *error
// set on corrupt or truncated data.
QImage DecodeJpeg(std::string_view bytes, AnsiString *error = nullptr);

// Size and components from the header alone; false when the bytes are not a JPEG header.
bool ReadJpegInfo(std::string_view bytes, TJpegInfo &info);
