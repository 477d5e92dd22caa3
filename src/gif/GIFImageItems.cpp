// The item tree: streams, items, header and trailer, frames.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include "platform/FileTarget.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Provides the base of the GIF item tree: byte streams over memory, whole-file loading and saving,
// size limits, and the header and frame items. Files are read completely into memory before
// parsing and serialised completely before writing. A frame holds its image data compressed until
// pixels are first asked for, then decodes it once into a buffer of one byte per pixel. Frames
// share the header's colour map when they have none of their own, and setting their bounds can
// enlarge the header's screen size. Failures are raised as GIFException, while tolerable defects
// go to the image as warnings.
void GIFError(const std::string &message)
{
    throw GIFException(message);
}

// ---------------------------------------------------------------------------------------------
// Streams

void TGIFInputStream::Seek(ptrdiff_t delta)
{
    // The position is unsigned, so a step back past the start is caught before the addition: from
    // 3, a delta of -5 gives 0. A smaller step back works through unsigned wraparound, from 10 by
    // -4 to 6.
    if (delta < 0 && size_t(-delta) > FPos)
        FPos = 0;
    else
        SetPosition(FPos + size_t(delta));
}

size_t TGIFInputStream::Read(void *buffer, size_t count)
{
    size_t n = std::min(count, Remaining());
    // Nothing is copied for a zero count, as memcpy must not be given a null pointer even then.
    if (n)
        std::memcpy(buffer, FData + FPos, n);
    FPos += n;
    return n;
}

void TGIFInputStream::ReadExact(void *buffer, size_t count)
{
    // A short read has already consumed the remaining bytes when the exception is thrown.
    if (Read(buffer, count) != count)
        GIFError("Premature end of data");
}

void TGIFOutputStream::Write(const void *data, size_t count)
{
    auto p = static_cast<const uint8_t *>(data);
    Bytes.insert(Bytes.end(), p, p + count);
}

namespace gifimpl {

void WriteStrings(TGIFOutputStream &s, const std::vector<std::string> &strings)
{
    for (const std::string &text : strings) {
        size_t pos = 0;
        do {
            // Longer texts are split: 300 characters become blocks of 255 and 45. ReadStrings
            // returns one string per block, so such a text comes back as two strings.
            size_t n = std::min<size_t>(255, text.size() - pos);
            if (n == 0)
                break; // an empty string writes no block: a zero size would end the list
            s.WriteByte(uint8_t(n));
            s.Write(text.data() + pos, n);
            pos += n;
        } while (pos < text.size());
    }
    // The terminating zero is written even for an empty list.
    s.WriteByte(0);
}

void ReadStrings(TGIFInputStream &s, std::vector<std::string> &strings)
{
    strings.clear();
    for (;;) {
        int n = s.ReadByte();
        if (n <= 0)
            break;
        std::string text(size_t(n), '\0');
        // A block cut off by the end of the data is kept as far as it goes: size 10 with 4 bytes
        // left gives a string of 4.
        text.resize(s.Read(text.data(), size_t(n)));
        strings.push_back(std::move(text));
    }
}

// Element i is the image row of the i-th row in the file. Height 10 gives 0 8, 4, 2 6, 1 3 5 7 9.
// A height of zero or less gives an empty list.
std::vector<int> InterlaceOrder(int height)
{
    std::vector<int> rows;
    rows.reserve(size_t(std::max(height, 0)));
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            rows.push_back(y);
    return rows;
}

void CheckPixelCount(int64_t width, int64_t height)
{
    // The 64-bit parameters matter: 65535 * 65535 would overflow an int. A count equal to the
    // limit passes.
    if (width * height > GIFMaxPixels)
        GIFError("Image is too large");
}

// An LZW code of w bits stands for at most 2^w pixels (no string is longer than the table), at
// most 4096 for 12 bits: a byte of image data yields at most 8 * 4096 / 12 < 4096 pixels.
void CheckFrameData(int64_t totalArea, size_t bytesRead)
{
    // The division rounds down, so an excess under 4096 pixels passes even with no data, while an
    // excess of 40960 needs at least 10 bytes.
    if (totalArea > GIFFreePixels && (totalArea - GIFFreePixels) / 4096 > int64_t(bytesRead))
        GIFError("Image is too large");
}

void StillCanvasSize(TGIFImage &image, int &width, int &height)
{
    width = image.Width();
    height = image.Height();
    if (int64_t(width) * height <= GIFFreePixels)
        return;
    // Above the free limit the canvas shrinks to the area the frames reach. A single 100 x 80
    // frame at (10, 20) gives 110 x 100; with no frames the result is 0 x 0.
    int right = 0, bottom = 0;
    for (int i = 0; i < image.Images().Count(); ++i) {
        TGIFSubImage *f = image.Images()[i];
        right = std::max(right, f->Left() + f->Width());
        bottom = std::max(bottom, f->Top() + f->Height());
    }
    // The minimum keeps the canvas from growing past the declared screen when a frame sticks out.
    width = std::min(width, right);
    height = std::min(height, bottom);
}

} // namespace gifimpl

using namespace gifimpl;

// ---------------------------------------------------------------------------------------------
// Items

void TGIFItem::Warning(TGIFSeverity severity, const std::string &message)
{
    if (FImage)
        FImage->Warning(this, severity, message);
}

// File names are the system's 1251 text, document paths mapped as everywhere else. A failure
// raises the user's message with the system's cause; the old file stays as it was.
void gifimpl::WriteWholeFile(const std::string &fileName, const std::vector<uint8_t> &bytes)
{
    AnsiString error;
    if (!WriteFileSafely(fileName, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), error))
        GIFError(error);
}

void TGIFItem::SaveToFile(const std::string &fileName)
{
    // Serialising into memory first means an exception in SaveToStream comes before the file is
    // touched.
    TGIFOutputStream out;
    SaveToStream(out);
    gifimpl::WriteWholeFile(fileName, out.Bytes);
}

std::string gifimpl::ReadWholeFile(const std::string &fileName)
{
    // The leading `::` picks the global function; without it this one would call itself.
    std::optional<std::string> bytes = ::ReadWholeFile(fileName);
    if (!bytes)
        GIFError("Cannot open file " + fileName);
    return std::move(*bytes);
}

void TGIFItem::LoadFromFile(const std::string &fileName)
{
    // This string has to outlive the stream, which reads from its buffer.
    std::string bytes = gifimpl::ReadWholeFile(fileName);
    TGIFInputStream in(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    LoadFromStream(in);
}

// ---------------------------------------------------------------------------------------------
// Header and trailer

TGIFHeader::TGIFHeader(TGIFImage *image) : TGIFItem(image), ColorMap(this) {}

TGIFVersion TGIFHeader::GetVersion() const
{
    // Looks only at the header's own features; frames report their version separately.
    return ColorMap.Optimized() || AspectRatio != 0 ? gv89a : gv87a;
}

void TGIFHeader::Assign(const TGIFHeader &source)
{
    ColorMap.Assign(source.ColorMap);
    Width = source.Width;
    Height = source.Height;
    Packed = source.Packed;
    BackgroundColorIndex = source.BackgroundColorIndex;
    AspectRatio = source.AspectRatio;
}

void TGIFHeader::AssignColorMap(const TGIFColorMap &source)
{
    // This resets the screen size, background index and aspect ratio too, so a caller must set
    // them after this call.
    Clear();
    ColorMap.Assign(source);
}

void TGIFHeader::Clear()
{
    ColorMap.Clear();
    Width = Height = 0;
    Packed = 0;
    BackgroundColorIndex = 0;
    AspectRatio = 0;
}

TColor TGIFHeader::BackgroundColor()
{
    return ColorMap.GetColor(BackgroundColorIndex);
}

void TGIFTrailer::SaveToStream(TGIFOutputStream &stream)
{
    stream.WriteByte(0x3B);
}

// ---------------------------------------------------------------------------------------------
// Frames

TGIFSubImage::TGIFSubImage(TGIFImage *image) : TGIFItem(image), ColorMap(this), Extensions(this) {}

TGIFSubImage::~TGIFSubImage()
{
    // The destructor of a graphic control extension calls back into this frame, so the list is
    // emptied here, while all the frame's members still exist.
    Extensions.Clear();
}

void TGIFSubImage::Clear()
{
    Extensions.Clear();
    FGCE = nullptr;
    FTransparent = false;
    ColorMap.Clear();
    FPixels.clear();
    // Clearing a vector keeps its capacity; this asks for the memory back.
    FPixels.shrink_to_fit();
    FCompressed.clear();
    FCompressed.shrink_to_fit();
    FHasData = false;
    FIncomplete = false;
    FreeBitmap();
    FLeft = FTop = FWidth = FHeight = 0;
    FPacked = 0;
}

TGIFVersion TGIFSubImage::GetVersion() const
{
    if (ColorMap.Optimized())
        return gv89a;
    TGIFVersion v = gv87a;
    // Takes the highest version any extension needs, which relies on gv87a ordering below gv89a.
    for (int i = 0; i < Extensions.Count(); ++i)
        v = std::max(v, Extensions[i]->GetVersion());
    return v;
}

// The frame's own map comes first, then the global one. If both are empty the frame's empty map is
// returned, so the reference is valid but callers must check Count().
TGIFColorMap &TGIFSubImage::ActiveColorMap()
{
    if (ColorMap.Count() > 0)
        return ColorMap;
    if (FImage && FImage->Header().ColorMap.Count() > 0)
        return FImage->Header().ColorMap;
    return ColorMap;
}

int TGIFSubImage::TransparentIndex() const
{
    // Needs both the flag and an extension; -1 means no transparency, as 0 is a valid index.
    return FTransparent && FGCE ? FGCE->TransparentColorIndex() : -1;
}

bool TGIFSubImage::Empty()
{
    return FWidth == 0 || FHeight == 0 || !FHasData;
}

void TGIFSubImage::EnsureBuffer()
{
    if (!FPixels.empty() || FWidth == 0 || FHeight == 0)
        return;
    CheckPixelCount(FWidth, FHeight);
    int t = TransparentIndex();
    // Pixels start as the transparent index if there is one, so those the decoder never reaches
    // stay see-through.
    FPixels.assign(size_t(FWidth) * size_t(FHeight), uint8_t(t >= 0 ? t : 0));
    FHasData = true;
}

void TGIFSubImage::DecodeNow()
{
    if (!FPixels.empty() || FWidth == 0 || FHeight == 0)
        return;
    // Allocating first puts the fill value into FPixels[0], which is passed to the decoder below.
    // It also makes a nested call from a warning handler return at once.
    EnsureBuffer();
    if (!FCompressed.empty()) {
        std::vector<uint8_t> data;
        // The swap empties FCompressed, so the data is decoded only once and freed on return.
        data.swap(FCompressed);
        // The decoder returns the number of pixels produced: 90 for a 10 x 10 frame marks it
        // incomplete.
        FIncomplete = GIFDecodeLZW(data.data(), data.size(), FPixels.data(), FWidth, FHeight, Interlaced(),
                                   FPixels[0], [this](const std::string &m) { Warning(gsWarning, m); }) <
                      FPixels.size();
    }
}

uint8_t *TGIFSubImage::Data()
{
    DecodeNow();
    return FPixels.empty() ? nullptr : FPixels.data();
}

uint8_t TGIFSubImage::Pixels(int x, int y)
{
    // This also rejects every access to a frame with no area, so Data() can't be null below.
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        GIFError("Invalid pixel coordinates");
    return Data()[size_t(y) * size_t(FWidth) + size_t(x)];
}

void TGIFSubImage::SetPixels(int x, int y, uint8_t value)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        GIFError("Invalid pixel coordinates");
    Data()[size_t(y) * size_t(FWidth) + size_t(x)] = value;
    FreeBitmap();
}

uint8_t *TGIFSubImage::Scanline(int y)
{
    if (FWidth == 0 || FHeight == 0)
        GIFError("Image is empty");
    if (y < 0 || y >= FHeight)
        GIFError("Invalid pixel coordinates");
    // Writing through this pointer doesn't drop the cached bitmap as SetPixels does; the caller
    // has to call FreeBitmap.
    return Data() + size_t(y) * size_t(FWidth);
}

void TGIFSubImage::SetBounds(int left, int top, int width, int height)
{
    left = std::clamp(left, 0, 65535);
    top = std::clamp(top, 0, 65535);
    width = std::clamp(width, 0, 65535);
    height = std::clamp(height, 0, 65535);
    if (width != FWidth || height != FHeight) {
        // Checked before anything is changed, so an oversized request leaves the frame as it was.
        CheckPixelCount(width, height);
        // A new size discards the old pixels and starts from zeros; a mere move keeps them.
        FPixels.assign(size_t(width) * size_t(height), 0);
        FPixels.shrink_to_fit();
        FCompressed.clear();
        FCompressed.shrink_to_fit();
        FHasData = width > 0 && height > 0;
        FreeBitmap();
    }
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    if (!FImage)
        return;
    TGIFHeader &h = FImage->Header();
    bool warned = false;
    if (left + width > h.Width) {
        // A width of 0 means no screen size is set yet, so the first frame defines it silently. A
        // frame ending at 150 on a screen of 120 widens it to 150 with a warning.
        if (h.Width > 0) {
            Warning(gsWarning, "Image width too small for contained frames");
            warned = true;
        }
        // Left and width can each be 65535, so the sum is capped to fit 16 bits: 60000 + 10000
        // gives 65535.
        h.Width = uint16_t(std::min(65535, left + width));
    }
    if (top + height > h.Height) {
        if (h.Height > 0) {
            Warning(gsWarning, "Image height too small for contained frames");
            warned = true;
        }
        h.Height = uint16_t(std::min(65535, top + height));
    }
    if (warned)
        Warning(gsWarning, "Image exceeds Logical Screen size");
}

void TGIFSubImage::Assign(const TGIFSubImage &source)
{
    // Clear would wipe the source in a self-assignment.
    if (&source == this)
        return;
    Clear();
    // The bounds are copied directly and not through SetBounds, so the header's screen size is not
    // adjusted.
    FLeft = source.FLeft;
    FTop = source.FTop;
    FWidth = source.FWidth;
    FHeight = source.FHeight;
    FPacked = source.FPacked;
    ColorMap.Assign(source.ColorMap);
    // Clones are made for this frame, and Add sets its current graphic control extension and
    // transparency flag; neither is copied separately.
    for (int i = 0; i < source.Extensions.Count(); ++i)
        Extensions.Add(source.Extensions[i]->Clone(this));
    FPixels = source.FPixels;
    // Data not yet decoded is copied as it is, so each frame decodes its own copy when needed.
    FCompressed = source.FCompressed;
    FHasData = source.FHasData;
    FIncomplete = source.FIncomplete;
}
