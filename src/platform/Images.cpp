/*
 * Reads and writes pictures by two routes: Qt's readers and writers for general formats, and
 * libjpeg for JPEG byte buffers. LoadPicture tests the file size, then looks for a registered
 * loader, and turns to Qt only when there is none. For JPEG decoding, Decoder::Start must succeed
 * before ReadRows runs, on the same object and with the input bytes still alive. A fatal libjpeg
 * error jumps back into the function that made the call, which returns false with the text left in
 * ErrorMgr.
 */
#include "platform/Images.h"

#include "platform/Devices.h"
#include "platform/FileSize.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <map>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports fatal errors through error_exit, which must not return. It jumps back to the
// function that started the libjpeg call; those functions keep only plain C data alive, so the
// jump skips no destructor.
namespace {

// pub must stay the first member: libjpeg holds a pointer to it, and the handlers cast that
// pointer back to ErrorMgr.
struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// The text is formatted before the jump, while cinfo still holds the error code and its
// parameters. The value 1 makes setjmp return non-zero, which selects the failure branch.
void ErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorMgr *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

// Replaces the standard handler, which prints to stderr.
void SilentOutput(j_common_ptr) {}

// Warnings are not shown; a premature end of data is noted so a cut file counts as an error.
void EmitMessage(j_common_ptr cinfo, int level)
{
    // Negative levels are warnings, the others trace messages, which are ignored. At a premature
    // end libjpeg supplies an end marker and carries on, so without this flag a cut picture would
    // pass as complete.
    auto *err = reinterpret_cast<ErrorMgr *>(cinfo->err);
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        err->truncated = true;
        std::strcpy(err->message, "premature end of JPEG data");
    }
    if (level < 0)
        ++cinfo->err->num_warnings;
}

void InitErrors(ErrorMgr &err)
{
    // Fills in the whole handler table, so the replacements have to follow it.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = SilentOutput;
    err.pub.emit_message = EmitMessage;
    err.message[0] = 0;
    err.truncated = false;
}

// EncodeJpeg fills this by position, so the member order matters. The pixels are borrowed; out
// starts null with size 0, which tells libjpeg to allocate the buffer itself.
struct EncodeJob {
    const unsigned char *pixels;  // RGB32 rows
    int width, height;
    qsizetype stride;
    int quality;
    int dpiX, dpiY;
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    ErrorMgr err;
};

// Compresses the job's rows into memory. On success job.out belongs to the caller, who releases it
// with std::free.
bool EncodeRaw(EncodeJob &job)
{
    jpeg_compress_struct cinfo;
    InitErrors(job.err);
    cinfo.err = &job.err.pub;
    // Has to be armed before the first libjpeg call, since any of them may jump.
    if (setjmp(job.err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(job.out);
        job.out = nullptr;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job.out, &job.outSize);
    cinfo.image_width = JDIMENSION(job.width);
    cinfo.image_height = JDIMENSION(job.height);
    // RGB32 pixels as they lie in memory: no converted copy of a page-sized image is needed.
    cinfo.input_components = 4;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // An RGB32 pixel is the word 0xffRRGGBB, stored low byte first here as B, G, R and a filler
    // byte.
    cinfo.in_color_space = JCS_EXT_BGRX;
#else
    cinfo.in_color_space = JCS_EXT_XRGB;
#endif
    // The defaults depend on in_color_space, so that is set earlier; they also reset quality and
    // density, so those are set later.
    jpeg_set_defaults(&cinfo);
    // TRUE limits quantisation values to 255, as baseline JPEG requires.
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    // The JFIF density fields have 16 bits. A resolution outside 1..65535 is left out, and the
    // file then declares no unit; unit 1 means dots per inch.
    if (job.dpiX > 0 && job.dpiY > 0 && job.dpiX <= 65535 && job.dpiY <= 65535) {
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(job.dpiX);
        cinfo.Y_density = UINT16(job.dpiY);
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The offset is computed in qsizetype because row times stride can exceed an int in a
        // large image. The cast only suits libjpeg's signature; the encoder reads the row.
        JSAMPROW row = const_cast<JSAMPROW>(job.pixels + qsizetype(cinfo.next_scanline) * job.stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// The libjpeg state lives in the caller's object, outside the functions that are jumped into, so
// the destructor releases it after success and failure alike.
struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    bool created = false;

    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }

    // Reads the header and starts decompression.
    bool Start(std::string_view bytes, bool headerOnly)
    {
        InitErrors(err);
        cinfo.err = &err.pub;
        if (setjmp(err.jump))
            return false;
        jpeg_create_decompress(&cinfo);
        // Set only once creation has succeeded, so the destructor never destroys a struct that was
        // not set up.
        created = true;
        // libjpeg reads straight from these bytes without copying, so the view must stay alive
        // until ReadRows has finished.
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        if (err.truncated)
            return false;
        if (headerOnly)
            return true;
        // libjpeg turns YCCK into CMYK but neither into RGB, so ReadRows does that last step.
        // Either output space takes four bytes a pixel.
        if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK)
            cinfo.out_color_space = JCS_CMYK;
        else
            cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        return true;
    }

    // Reads every row into the image (same size as the output).
    bool ReadRows(QImage &image)
    {
        // Armed again because the jump point set in Start died when Start returned.
        if (setjmp(err.jump))
            return false;
        const bool cmyk = cinfo.out_color_space == JCS_CMYK;
        const bool inverted = cinfo.saw_Adobe_marker;
        while (cinfo.output_scanline < cinfo.output_height) {
            // Output rows have the byte width of RGB32 pixels, so libjpeg writes directly into the
            // image with no row buffer.
            JSAMPROW row = image.scanLine(int(cinfo.output_scanline));
            jpeg_read_scanlines(&cinfo, &row, 1);
            if (cmyk) {
                // The row holds C, M, Y, K bytes; Adobe writes them inverted.
                for (int x = 0; x < int(cinfo.output_width); ++x) {
                    unsigned char *p = row + 4 * x;
                    // All four bytes are read before the pixel is written over them in place.
                    int c = p[0], m = p[1], y = p[2], k = p[3];
                    if (!inverted) {
                        c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
                    }
                    // Here 255 means no ink. Plain C = 0, K = 127 becomes c = 255, k = 128, so red
                    // is 255 * 128 / 255 = 128.
                    reinterpret_cast<QRgb *>(row)[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
                }
            }
        }
        // Finishing reads on to the end marker, so the flag is tested afterwards: data cut after
        // the last row is noticed too.
        jpeg_finish_decompress(&cinfo);
        return !err.truncated;
    }
};

} // namespace

namespace {

// Built on first use, so a codec that registers during static initialisation finds the map ready.
std::map<AnsiString, TPictureLoader> &PictureFormats()
{
    static std::map<AnsiString, TPictureLoader> formats;
    return formats;
}

// Registration and lookup both pass through here, so ".GIF" and ".gif" are one key. Only ASCII
// letters change.
AnsiString ExtensionKey(const AnsiString &extension)
{
    AnsiString key = extension;
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

} // namespace

void RegisterPictureFormat(const AnsiString &extension, TPictureLoader loader)
{
    PictureFormats()[ExtensionKey(extension)] = std::move(loader);
}

void UnregisterPictureFormat(const AnsiString &extension)
{
    PictureFormats().erase(ExtensionKey(extension));
}

bool PictureFormatRegistered(const AnsiString &extension)
{
    return PictureFormats().count(ExtensionKey(extension)) != 0;
}

QImage LoadPicture(const AnsiString &fileName, AnsiString *error)
{
    // Tested before the registry, so the limit holds for registered loaders as well.
    if (AnsiString tooLarge = FileTooLargeReason(fileName, MaxPictureFileBytes); !tooLarge.empty()) {
        if (error)
            *error = tooLarge;
        return {};
    }
    auto it = PictureFormats().find(ExtensionKey(ExtractFileExt(fileName)));
    // A registered loader has the last word: when it fails, Qt's readers are not tried.
    if (it != PictureFormats().end())
        return it->second(fileName, error);
    QImageReader reader(LocalFileName(fileName));
    // Keeps the pixels as stored, without applying an orientation given in the metadata.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = FromQStringRaw(reader.errorString());
    return image;
}

QSize PictureFileSize(const AnsiString &fileName)
{
    QImageReader reader(LocalFileName(fileName));
    QSize size = reader.size();
    // QSize() is -1 by -1, not 0 by 0, so callers should test isValid or isEmpty.
    return size.isValid() ? size : QSize();
}

QImage DecodePicture(std::string_view bytes, AnsiString *error, AnsiString *formatName)
{
    // Cleared first, so a failed decode leaves no name from an earlier call.
    if (formatName)
        formatName->clear();
    // The buffer only wraps the bytes: the reader works while the view lives.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    const QByteArray format = reader.format();  // told by the content; empty once read
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = bytes.empty() ? AnsiString("no picture data") : FromQStringRaw(reader.errorString());
        return {};
    }
    if (formatName)
        *formatName = format.toLower().toStdString();
    return image;
}

std::string EncodePicture(const QImage &image, std::string_view format, const TPictureEncoding &options,
                          AnsiString *error)
{
    std::string name;
    for (char c : format)
        name += char(std::toupper(uint8_t(c)));
    if (image.isNull()) {
        if (error)
            *error = "no image";
        return {};
    }
    if (name == "JPEG" || name == "JPG") {
        // Only negative values select 80; a quality of 0 is passed on and clamped to 1 in
        // EncodeJpeg.
        std::string bytes = EncodeJpeg(image, options.Quality >= 0 ? options.Quality : 80);
        if (bytes.empty() && error)
            *error = "JPEG encoding failed";
        return bytes;
    }
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    // An unknown format name is not rejected here; it shows up as a failed write below.
    QImageWriter writer(&buf, QByteArray(name.data(), qsizetype(name.size())));
    // Quality is ignored for TIFF; for other formats a negative quality leaves the writer's own
    // default.
    if (name == "TIFF" || name == "TIF") {
        // Qt's TIFF writer knows LZW (1) and none (0).
        writer.setCompression(options.TiffCompression == tcNone ? 0 : 1);
    } else if (options.Quality >= 0) {
        writer.setQuality(options.Quality);
    }
    if (!writer.write(image)) {
        if (error)
            *error = FromQStringRaw(writer.errorString());
        return {};
    }
    return std::string(data.constData(), size_t(data.size()));
}

std::string EncodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QImage rgb;
    // JPEG stores no alpha, so the picture is painted over white. The fill comes first because a
    // new QImage has undefined pixels, and the painter ends with this block, before the rows are
    // read.
    if (image.hasAlphaChannel()) {
        rgb = QImage(image.size(), QImage::Format_RGB32);
        rgb.fill(Qt::white);
        QPainter p(&rgb);
        p.drawImage(0, 0, image);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB32);  // shares the data when already RGB32
    }
    if (rgb.isNull())
        return {};
    // The resolution comes from the original image, since the white-backed copy is new and does
    // not carry it. rgb must outlive EncodeRaw, which reads its pixels in place.
    EncodeJob job{rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine(),
                  std::clamp(quality, 1, 100), ImageDpiX(image), ImageDpiY(image), nullptr, 0, {}};
    if (!EncodeRaw(job))
        return {};
    std::string out(reinterpret_cast<const char *>(job.out), job.outSize);
    std::free(job.out);
    return out;
}

QImage DecodeJpeg(std::string_view bytes, AnsiString *error)
{
    Decoder d;
    if (!d.Start(bytes, false)) {
        if (error)
            *error = d.err.message;
        return {};
    }
    // Untrusted sizes: nothing beyond 2^28 pixels (1 GiB of RGB32; a 600-dpi page is 35 M pixels).
    const uint64_t pixels = uint64_t(d.cinfo.output_width) * d.cinfo.output_height;
    QImage image;
    // 16384 x 16384 is exactly 2^28 and passes; one more column leaves the image null. A failed
    // allocation ends in the same null image and message.
    if (pixels <= (uint64_t(1) << 28))
        image = QImage(int(d.cinfo.output_width), int(d.cinfo.output_height), QImage::Format_RGB32);
    if (image.isNull()) {
        if (error)
            *error = "image too large";
        return {};
    }
    if (!d.ReadRows(image)) {
        if (error)
            *error = d.err.message;
        return {};
    }
    // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per centimetre gives 299.72
    // before rounding. Unit 0 states only a pixel aspect ratio, so no resolution is set.
    if (d.cinfo.density_unit == 1 || d.cinfo.density_unit == 2) {
        double scale = d.cinfo.density_unit == 1 ? 1.0 : 2.54;
        SetImageDpi(image, int(Round(d.cinfo.X_density * scale)), int(Round(d.cinfo.Y_density * scale)));
    }
    return image;
}

// Stops after the header, so it reads the image_ fields: the output_ sizes are settled only when
// decompression starts. On failure info is left as it was.
bool ReadJpegInfo(std::string_view bytes, TJpegInfo &info)
{
    Decoder d;
    if (!d.Start(bytes, true))
        return false;
    info.Width = int(d.cinfo.image_width);
    info.Height = int(d.cinfo.image_height);
    info.Components = d.cinfo.num_components;
    return true;
}
