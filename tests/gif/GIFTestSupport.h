// Shared helpers of the GIF tests: fixtures, giflib as the outside decoder, a hand-made code
// stream writer for crafted files, and a canvas over a QImage.
#pragma once

#include "gif/GIFImage.h"

#include <gif_lib.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace giftest {

// SCX_FIXTURES is a macro that the build has to define as the fixtures root; the file itself is
// not checked for here.
inline std::string Fixture(const std::string &name)
{
    return std::string(SCX_FIXTURES) + "/gif/" + name;
}

// A file that cannot be opened gives an empty vector and no error, so a mistyped fixture name
// shows up only as empty input in the caller.
inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Only standard output is returned, and the exit status is dropped. An empty string therefore
// means either that the command did not start or that it printed nothing. Output is appended by
// count, so zero bytes in binary data survive.
inline std::string RunCommand(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// ---- giflib as the reference decoder

struct RefFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlace = false;
    int Transparent = -1, Delay = 0, Disposal = 0;
    std::vector<uint8_t> Pixels;
};
struct RefGif {
    bool Ok = false;
    int Width = 0, Height = 0;
    std::vector<RefFrame> Frames;
};

// giflib reading bytes in memory: Open() as DGifOpen does, reading from the start of bytes.
struct GiflibSource {
    // Not owned: the vector has to live as long as the open GifFileType. The source itself must
    // also stay at its address, since giflib keeps a pointer to it in UserData.
    const std::vector<uint8_t> *Bytes;
    size_t Pos = 0;
    GifFileType *Open(int *error)
    {
        // The lambda captures nothing, so it converts to the plain function pointer giflib wants;
        // the reading position reaches it through UserData.
        return DGifOpen(this, [](GifFileType *gif, GifByteType *buf, int n) -> int {
            auto *s = static_cast<GiflibSource *>(gif->UserData);
            // Near the end the request is cut to what is left: with 10 bytes remaining, a request
            // for 255 returns 10. giflib takes the short count as a read error, which is how
            // truncated files fail.
            int k = int(std::min<size_t>(size_t(n), s->Bytes->size() - s->Pos));
            std::memcpy(buf, s->Bytes->data() + s->Pos, size_t(k));
            s->Pos += size_t(k);
            return k;
        }, error);
    }
};

inline RefGif DecodeWithGiflib(const std::vector<uint8_t> &bytes)
{
    GiflibSource src{&bytes};
    RefGif ref;
    int error = 0;
    GifFileType *gif = src.Open(&error);
    if (!gif)
        return ref;
    // Slurping is all or nothing here: if it fails, Ok stays false and Frames stays empty, even if
    // giflib had decoded some frames before the error.
    if (DGifSlurp(gif) == GIF_OK) {
        ref.Ok = true;
        ref.Width = gif->SWidth;
        ref.Height = gif->SHeight;
        for (int i = 0; i < gif->ImageCount; ++i) {
            SavedImage &s = gif->SavedImages[i];
            RefFrame f;
            f.Left = s.ImageDesc.Left;
            f.Top = s.ImageDesc.Top;
            f.Width = s.ImageDesc.Width;
            f.Height = s.ImageDesc.Height;
            f.Interlace = s.ImageDesc.Interlace;
            GraphicsControlBlock gcb;
            // A frame without a graphic control block fails this call and keeps the RefFrame
            // defaults: no transparent index, no delay, disposal 0.
            if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
                f.Transparent = gcb.TransparentColor;
                f.Delay = gcb.DelayTime;
                f.Disposal = gcb.DisposalMode;
            }
            // RasterBits holds one colour index per byte. It is copied because DGifCloseFile below
            // frees the saved images.
            f.Pixels.assign(s.RasterBits, s.RasterBits + size_t(f.Width) * size_t(f.Height));
            ref.Frames.push_back(std::move(f));
        }
    }
    DGifCloseFile(gif, &error);
    return ref;
}

// ---- Pillow (Debian's python3-pil) as a second outside decoder

// The first frame of a GIF file as Pillow shows it (RGBA), or a null image when Pillow fails.
inline QImage PillowFirstFrame(const std::string &path)
{
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "im = Image.open(sys.argv[1]).convert('RGBA')\n"
                               "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())\n";
    // The script stands inside double quotes for the shell, so it must contain no double quote,
    // dollar sign or backquote; its Python strings use single quotes for that reason. The path is
    // in single quotes and must not contain one. Error output is discarded so that only the
    // picture data comes back.
    std::string out = RunCommand("/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>/dev/null");
    size_t eol = out.find('\n');
    int w = 0, h = 0;
    // The first newline ends the size header; later ones may be pixel bytes. The rest must be
    // exactly four bytes per pixel, so a 4 by 4 picture needs 64, which also guards the loop below
    // against reading past the output.
    if (eol == std::string::npos || std::sscanf(out.c_str(), "%d %d", &w, &h) != 2 ||
        out.size() - eol - 1 != size_t(w) * size_t(h) * 4)
        return QImage();
    QImage image(w, h, QImage::Format_ARGB32);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(out.data()) + eol + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, p += 4)
            image.setPixel(x, y, qRgba(p[0], p[1], p[2], p[3]));
    return image;
}

// Number of pixels where two ARGB images differ; pixels transparent in both are equal.
inline int DifferentPixels(const QImage &a, const QImage &b)
{
    // Pictures of different size give -1 and not a count, so a test that expects 0 still fails.
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += !(p == q || (qAlpha(p) == 0 && qAlpha(q) == 0));
        }
    return n;
}

// ---- peak memory

// A memory figure (kB) of the process from /proc/self/status: "VmHWM" is the peak resident
// memory since the last ResetPeakMemory(), "VmRSS" the current one; -1 when the system does not
// tell.
inline long MemoryKB(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon in the prefix keeps a key from matching a longer name. atol skips the padding and
    // stops at the unit, so a line with "1234 kB" gives 1234.
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

// Writing 5 makes the kernel lower the peak to the current resident size, not to zero, so measure
// growth against the current figure. The flush forces the write before the stream state is tested;
// false means the system refused it.
inline bool ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// ---- crafted code streams

// Writes LZW codes as a decoder reads them: the code width follows the decoder's table.
class CodeWriter {
public:
    explicit CodeWriter(int initial) : Initial(initial) { Reset(); }
    int Initial;
    int Clear() const { return 1 << Initial; }
    int End() const { return Clear() + 1; }
    int Next() const { return FNext; }
    // A decoder adds one table entry per code, except for the first after a clear, which has no
    // predecessor. With Initial 2 the width starts at 3 bits and Next at 6; the second code makes
    // it 7, the third 8, so the fourth is written with 4 bits. A clear code still goes out in the
    // old width before the reset.
    void Put(int code)
    {
        Raw(code, FSize);
        if (code == Clear()) {
            Reset();
            return;
        }
        // A full table stops growing at 4096 entries and the width stays at 12 bits until a clear
        // code.
        if (!FFirst && FNext < 4096) {
            ++FNext;
            if (FNext >= (1 << FSize) && FSize < 12)
                ++FSize;
        }
        FFirst = false;
    }
    // Packs bits lowest first and leaves the table state alone, so a test can write codes that Put
    // would not. The code must fit in the given bits, or it spills into the next one. Codes 4, 1,
    // 5 of 3 bits make 0x14C: byte 0x4C goes out and one bit waits.
    void Raw(int code, int bits)
    {
        Acc |= uint64_t(code) << AccBits;
        AccBits += bits;
        while (AccBits >= 8) {
            Bytes.push_back(uint8_t(Acc));
            Acc >>= 8;
            AccBits -= 8;
        }
    }
    // Code-size byte, sub-blocks and the terminator.
    std::vector<uint8_t> Data(int codeSizeByte = -1)
    {
        // The last partial byte is padded with zero bits. Emptying the accumulator afterwards lets
        // a second call return the same stream without adding that byte again.
        if (AccBits > 0)
            Bytes.push_back(uint8_t(Acc));
        Acc = 0;
        AccBits = 0;
        // A code size given by the caller replaces only the declared byte; the codes keep the
        // widths that follow from Initial. This allows streams whose header disagrees with their
        // contents.
        std::vector<uint8_t> out{uint8_t(codeSizeByte < 0 ? Initial : codeSizeByte)};
        // A sub-block length is one byte, so 300 bytes become blocks of 255 and 45. With no bytes
        // the loop writes nothing and only the terminator follows.
        for (size_t i = 0; i < Bytes.size(); i += 255) {
            size_t n = std::min<size_t>(255, Bytes.size() - i);
            out.push_back(uint8_t(n));
            out.insert(out.end(), Bytes.begin() + long(i), Bytes.begin() + long(i + n));
        }
        out.push_back(0);
        return out;
    }
    std::vector<uint8_t> Bytes;

private:
    void Reset()
    {
        FSize = Initial + 1;
        FNext = Clear() + 2;
        FFirst = true;
    }
    uint64_t Acc = 0;
    int AccBits = 0;
    int FSize = 0, FNext = 0;
    bool FFirst = true;
};

// Pixels written as root codes only, with a clear code before the table would widen codes.
inline std::vector<uint8_t> PlainCodes(const std::vector<uint8_t> &pixels, int initial, bool leadingClear = true)
{
    CodeWriter w(initial);
    if (leadingClear)
        w.Put(w.Clear());
    for (uint8_t p : pixels) {
        // Clearing one entry early keeps every code at initial + 1 bits. With initial 2 the limit
        // is 7, so a clear comes after every two pixels; a third would raise Next to 8 and widen
        // the codes. Pixels must be below 1 << initial, or they would be read as control codes.
        if (w.Next() >= (1 << (initial + 1)) - 1)
            w.Put(w.Clear());
        w.Put(p);
    }
    w.Put(w.End());
    return w.Data();
}

// A GIF file: header with a global colour map of 2^bits grey levels, optional extensions bytes,
// one frame with the given data bytes, trailer.
struct GifParts {
    int Width = 4, Height = 4;
    // Must be 1 to 8: the header stores Bits - 1 in three bits, and 0 would make the palette
    // formula divide by zero.
    int Bits = 2;
    std::vector<uint8_t> Prefix;     // bytes before the signature
    std::vector<uint8_t> Extensions; // raw extension blocks before the frame
    // A negative frame size means the size of the screen. Nothing checks that the frame fits, so
    // frames reaching outside it can be built.
    int Left = 0, Top = 0, FrameWidth = -1, FrameHeight = -1;
    bool Interlaced = false;
    std::vector<uint8_t> Data; // code-size byte, sub-blocks, terminator
    bool Trailer = true;
};

inline std::vector<uint8_t> BuildGif(const GifParts &p)
{
    std::vector<uint8_t> b = p.Prefix;
    // Words are stored low byte first and cut to 16 bits: 300 becomes 0x2C, 0x01.
    auto word = [&](int v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    const char *sig = "GIF89a";
    b.insert(b.end(), sig, sig + 6);
    word(p.Width);
    word(p.Height);
    // Packs the global map flag, the colour resolution and the map size; Bits 2 gives 0x91.
    b.push_back(uint8_t(0x80 | ((p.Bits - 1) << 4) | (p.Bits - 1)));
    b.push_back(0);
    b.push_back(0);
    int n = 1 << p.Bits;
    for (int i = 0; i < n; ++i) {
        // Each entry gets its own red value, spread evenly from 0 to 255, so a wrong index shows
        // as a wrong colour. With Bits 2, entry 1 is red 85, green 170, blue 37.
        uint8_t v = uint8_t(i * 255 / (n - 1));
        b.push_back(v);
        b.push_back(uint8_t(255 - v));
        b.push_back(uint8_t(i * 37));
    }
    b.insert(b.end(), p.Extensions.begin(), p.Extensions.end());
    b.push_back(0x2C);
    word(p.Left);
    word(p.Top);
    word(p.FrameWidth < 0 ? p.Width : p.FrameWidth);
    word(p.FrameHeight < 0 ? p.Height : p.FrameHeight);
    // The local map flag stays clear, so the frame always uses the global colours.
    b.push_back(p.Interlaced ? 0x40 : 0);
    b.insert(b.end(), p.Data.begin(), p.Data.end());
    if (p.Trailer)
        b.push_back(0x3B);
    return b;
}

// Builds a block for GifParts::Extensions. Disposal 2, delay 10 and transparent 3 give 21 F9 04 09
// 0A 00 03 00 in hex; a negative index clears the flag and stores 0.
inline std::vector<uint8_t> GraphicControl(int disposal, int delay, int transparent)
{
    return {0x21, 0xF9, 4, uint8_t((disposal << 2) | (transparent >= 0 ? 1 : 0)), uint8_t(delay), uint8_t(delay >> 8),
            uint8_t(transparent >= 0 ? transparent : 0), 0};
}

// Warnings collected from a picture.
struct Warnings {
    std::vector<std::string> List;
    // The handler keeps a pointer to this object, so the object must stay in place while the
    // picture can still warn. Any earlier handler is replaced, and the list is not emptied first.
    void Attach(TGIFImage &image)
    {
        image.OnWarning = [this](TGIFItem *, TGIFSeverity, const std::string &m) { List.push_back(m); };
    }
    bool Has(const std::string &m) const { return std::find(List.begin(), List.end(), m) != List.end(); }
};

// ---- a canvas over a QImage (only the picture operations draw)

class TImageCanvas : public TCanvas {
public:
    explicit TImageCanvas(int w, int h) : Image(w, h, QImage::Format_ARGB32) { Image.fill(qRgb(255, 255, 255)); }
    QImage Image;
    // Counts Draw and StretchDraw calls only; SetPixel leaves it alone.
    int Draws = 0;
    int DpiX() const override { return 96; }
    int DpiY() const override { return 96; }
    void TextOut(int, int, std::string_view) override {}
    void TextOutW(int, int, std::u32string_view) override {}
    void TextRect(const TRect &, int, int, std::string_view) override {}
    TSize TextExtent(std::string_view) override { return {}; }
    TSize TextExtentW(std::u32string_view) override { return {}; }
    TTextMetric GetTextMetrics() override { return {}; }
    TABC GetCharABCWidths(char32_t) override { return {}; }
    TGlyphMetrics GetGlyphMetrics(char32_t) override { return {}; }
    void MoveTo(int, int) override {}
    void LineTo(int, int) override {}
    TPoint PenPos() const override { return {}; }
    void Rectangle(int, int, int, int) override {}
    void FillRect(const TRect &) override {}
    void FrameRect(const TRect &) override {}
    void RoundRect(int, int, int, int, int, int) override {}
    void Ellipse(int, int, int, int) override {}
    void Arc(int, int, int, int, int, int, int, int) override {}
    void Polygon(const std::vector<TPoint> &) override {}
    void Polyline(const std::vector<TPoint> &) override {}
    void PolyBezier(const std::vector<TPoint> &) override {}
    void SetPolyFillMode(TFillMode) override {}
    void BeginPath() override {}
    void EndPath() override {}
    void FillPath() override {}
    void StrokePath() override {}
    void StrokeAndFillPath() override {}
    void SetBkMode(TBkMode) override {}
    // QPainter blends the source over the canvas, so transparent pixels leave what was there, at
    // first the white fill.
    void Draw(int x, int y, const QImage &image) override
    {
        QPainter p(&Image);
        p.drawImage(x, y, image);
        ++Draws;
    }
    void StretchDraw(const TRect &r, const QImage &image) override
    {
        QPainter p(&Image);
        p.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
        ++Draws;
    }
    TColor GetPixel(int x, int y) override
    {
        QRgb c = Image.pixel(x, y);
        return RGB(qRed(c), qGreen(c), qBlue(c));
    }
    void SetPixel(int x, int y, TColor c) override { Image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c))); }
    TRect ClipRect() const override { return {0, 0, Image.width(), Image.height()}; }
    void SetClipRect(const TRect &) override {}
    void ResetClip() override {}
};

// Every frame of a GIF stream as Qt's reader composes it (ARGB32): the outside oracle for
// animations.
inline std::vector<QImage> QtFrames(const std::vector<uint8_t> &bytes)
{
    // The buffer refers to this array, so it is declared first and outlives both the buffer and
    // the reader.
    QByteArray data(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    std::vector<QImage> frames;
    // A null image ends the loop both after the last frame and on a decoding error, so a damaged
    // stream just gives fewer frames; compare the count as well.
    for (QImage f = reader.read(); !f.isNull(); f = reader.read())
        frames.push_back(f.convertToFormat(QImage::Format_ARGB32));
    return frames;
}

// Saves the picture first, so the frames show what the writer produced and not the state in
// memory.
inline std::vector<QImage> QtFrames(TGIFImage &image)
{
    TGIFOutputStream out;
    image.SaveToStream(out);
    return QtFrames(out.Bytes);
}

} // namespace giftest
