// The GIF codec: a GIF file kept as a tree of items (header, frames with their extensions and
// colour maps, trailer), its reader and writer, the LZW and run-length encoders, colour reduction
// and dithering, row access to pictures and the timer-driven animation painter.
//
// The core works on index buffers and RGB palettes. Pictures reach the rest of the program as
// QImage: TGIFImage::StillImage() is the first frame on the logical screen, ARGB32 with alpha 0
// where the frame is transparent or does not cover the screen.
//
// The first frame is decoded while loading; the others on first use (Data(), Pixels, Scanline,
// rendering, saving): loading keeps only their compressed bytes, so a still image costs one
// decoded frame however many frames the file holds. Decoding warnings of later frames reach
// OnWarning when they are decoded.
#pragma once

#include "platform/Canvas.h"

#include <QImage>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TGIFImage;
class TGIFSubImage;
class TGIFHeader;
class TGIFPainter;
class TGIFGraphicControlExtension;

// Raised for every fault the codec cannot go on from; what() is the codec's message text.
class GIFException : public std::runtime_error {
public:
    explicit GIFException(const std::string &message) : std::runtime_error(message) {}
};
[[noreturn]] void GIFError(const std::string &message);

enum TGIFVersion { gvUnknown = 0, gv87a = 1, gv89a = 2 };
enum TGIFSeverity { gsInfo, gsWarning, gsError };
enum TProgressStage { psStarting, psRunning, psEnding };

// Largest frame or still image (in pixels) the codec allocates; a frame that asks for more
// raises "Image is too large" instead of allocating gigabytes.
constexpr int64_t GIFMaxPixels = int64_t(1) << 27;
// A frame read from a file may be larger than this only as far as its image data can fill it;
// a logical screen larger than this is bounded by its frames in the still image.
constexpr int64_t GIFFreePixels = int64_t(1) << 22;

// ---------------------------------------------------------------------------------------------
// Streams: the reader works on bytes in memory, the writer appends to a byte vector.

class TGIFInputStream {
public:
    TGIFInputStream(const uint8_t *data, size_t size) : FData(data), FSize(size) {}
    explicit TGIFInputStream(const std::vector<uint8_t> &bytes) : FData(bytes.data()), FSize(bytes.size()) {}
    size_t Position() const { return FPos; }
    size_t Size() const { return FSize; }
    size_t Remaining() const { return FSize - FPos; }
    void SetPosition(size_t pos) { FPos = pos > FSize ? FSize : pos; }
    void Seek(ptrdiff_t delta); // from the current position, clamped to the data
    size_t Read(void *buffer, size_t count);
    void ReadExact(void *buffer, size_t count); // "Premature end of data" when short
    int ReadByte() { return FPos < FSize ? FData[FPos++] : -1; }
    int PeekByte() const { return FPos < FSize ? FData[FPos] : -1; }
    const uint8_t *Current() const { return FData + FPos; }

private:
    const uint8_t *FData;
    size_t FSize;
    size_t FPos = 0;
};

class TGIFOutputStream {
public:
    std::vector<uint8_t> Bytes;
    void Write(const void *data, size_t count);
    void WriteByte(uint8_t b) { Bytes.push_back(b); }
    void WriteWord(uint16_t w) { WriteByte(uint8_t(w)); WriteByte(uint8_t(w >> 8)); }
    size_t Position() const { return Bytes.size(); }
};

// ---------------------------------------------------------------------------------------------
// Items

class TGIFItem {
public:
    explicit TGIFItem(TGIFImage *image) : FImage(image) {}
    virtual ~TGIFItem() = default;
    TGIFItem(const TGIFItem &) = delete;
    TGIFItem &operator=(const TGIFItem &) = delete;

    TGIFImage *Image() const { return FImage; }
    virtual TGIFVersion GetVersion() const { return gv87a; }
    virtual void Warning(TGIFSeverity severity, const std::string &message);
    virtual void SaveToStream(TGIFOutputStream &stream) = 0;
    virtual void LoadFromStream(TGIFInputStream &stream) = 0;
    void SaveToFile(const std::string &fileName);
    void LoadFromFile(const std::string &fileName);

protected:
    TGIFImage *FImage;
};

struct TGIFColor {
    uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const TGIFColor &) const = default;
};
// A palette: what the platform's palettes are to the original (up to 256 RGB entries).
using TGIFPalette = std::vector<TGIFColor>;

inline TColor GIFColorToTColor(TGIFColor c) { return RGB(c.Red, c.Green, c.Blue); }
inline TGIFColor TColorToGIFColor(TColor c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }

class TGIFColorMap {
public:
    explicit TGIFColorMap(TGIFImage *image) : FImage(image) {}
    virtual ~TGIFColorMap() = default;

    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    bool Optimized() const { return FSorted; }
    void SetOptimized(bool sorted) { FSorted = sorted; }
    const TGIFColor *Data() const { return FColors.data(); }
    TGIFColor Color(int index) const { return FColors[size_t(index)]; } // unchecked
    void SetColorAt(int index, TGIFColor c);                            // within Count

    void Clear();
    int Add(TGIFColor color);
    int AddUnique(TGIFColor color);
    void Delete(int index);
    int IndexOf(TGIFColor color) const;
    TColor GetColor(int index); // warning "Invalid color index" and index 0 when out of range
    int BitsPerPixel() const;
    static int BitsPerPixelFor(int count);

    void LoadFromStream(TGIFInputStream &stream, int count);
    void SaveToStream(TGIFOutputStream &stream) const;
    void Assign(const TGIFColorMap &source);
    void ImportPalette(const TGIFPalette &palette);
    void ImportRGBQuads(const uint8_t *quads, int count); // blue, green, red, reserved
    TGIFPalette ExportPalette() const;

    virtual void Warning(TGIFSeverity severity, const std::string &message);
    virtual void BuildHistogram(std::vector<int> &histogram) = 0;
    virtual void MapImages(const std::vector<int> &map) = 0;
    virtual void Optimize();
    virtual void Changed() = 0;

protected:
    void SetCapacity(int count);
    TGIFImage *FImage;
    std::vector<TGIFColor> FColors;
    int FCount = 0;
    int FCapacity = 0;
    bool FSorted = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader *header);
    void BuildHistogram(std::vector<int> &histogram) override;
    void MapImages(const std::vector<int> &map) override;
    void Optimize() override;
    void Changed() override;

private:
    TGIFHeader *FHeader;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage *subImage);
    void BuildHistogram(std::vector<int> &histogram) override;
    void MapImages(const std::vector<int> &map) override;
    void Changed() override;

private:
    TGIFSubImage *FSubImage;
};

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage *image);
    TGIFVersion GetVersion() const override;
    void SaveToStream(TGIFOutputStream &stream) override;
    void LoadFromStream(TGIFInputStream &stream) override;
    void Assign(const TGIFHeader &source);
    void AssignColorMap(const TGIFColorMap &source);
    void Clear();
    void Prepare(); // recomputes the packed byte from the colour maps

    uint16_t Width = 0, Height = 0;
    uint8_t Packed = 0;
    uint8_t BackgroundColorIndex = 0;
    uint8_t AspectRatio = 0;
    TGIFGlobalColorMap ColorMap;
    TColor BackgroundColor();
};

class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    void SaveToStream(TGIFOutputStream &stream) override;
    void LoadFromStream(TGIFInputStream &stream) override;
};

// ---------------------------------------------------------------------------------------------
// Extensions

class TGIFExtension;
struct TGIFExtensionClassInfo;
using TGIFExtensionClass = const TGIFExtensionClassInfo *;

// A class of extension: its label, how to make one and how to refine the choice by looking at
// the stream (application extensions pick their class by identifier).
struct TGIFExtensionClassInfo {
    uint8_t Label;
    std::unique_ptr<TGIFExtension> (*Create)(TGIFSubImage *subImage);
    TGIFExtensionClass (*ResolveClass)(TGIFExtensionClass self, TGIFInputStream &stream);
};

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage *subImage);
    TGIFSubImage *SubImage() const { return FSubImage; }
    virtual uint8_t ExtensionType() const = 0;
    TGIFVersion GetVersion() const override { return gv89a; }
    void SaveToStream(TGIFOutputStream &stream) override; // introducer and label
    void LoadFromStream(TGIFInputStream &stream) override; // checks introducer and label
    virtual std::unique_ptr<TGIFExtension> Clone(TGIFSubImage *subImage) const = 0;
    // Reading passed over a block that cannot be processed (with a warning); it is not kept.
    bool Skipped() const { return FSkipped; }

protected:
    TGIFSubImage *FSubImage;
    bool FSkipped = false;
};

class TGIFGraphicControlExtension : public TGIFExtension {
public:
    explicit TGIFGraphicControlExtension(TGIFSubImage *subImage);
    ~TGIFGraphicControlExtension() override;
    uint8_t ExtensionType() const override { return 0xF9; }
    void SaveToStream(TGIFOutputStream &stream) override;
    void LoadFromStream(TGIFInputStream &stream) override;
    std::unique_ptr<TGIFExtension> Clone(TGIFSubImage *subImage) const override;

    bool Transparent() const { return Packed & 0x01; }
    void SetTransparent(bool value);
    bool UserInput() const { return Packed & 0x02; }
    void SetUserInput(bool value) { Packed = uint8_t(value ? Packed | 0x02 : Packed & ~0x02); }
    int Disposal() const { return (Packed >> 2) & 7; }
    void SetDisposal(int value) { Packed = uint8_t((Packed & ~0x1C) | ((value & 7) << 2)); }
    uint8_t TransparentColorIndex() const { return FTransparentIndex; }
    void SetTransparentColorIndex(int index);
    TColor TransparentColor();

    uint8_t BlockSize = 4;
    uint8_t Packed = 0;
    uint16_t Delay = 0; // hundredths of a second
    uint8_t Terminator = 0;

private:
    uint8_t FTransparentIndex = 0;
};

class TGIFTextExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t ExtensionType() const override { return 0x01; }
    void SaveToStream(TGIFOutputStream &stream) override;
    void LoadFromStream(TGIFInputStream &stream) override;
    std::unique_ptr<TGIFExtension> Clone(TGIFSubImage *subImage) const override;

    uint8_t BlockSize = 12;
    uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
    uint8_t CellWidth = 0, CellHeight = 0, ForegroundColorIndex = 0, BackgroundColorIndex = 0;
    std::vector<std::string> Text;
};

class TGIFCommentExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    uint8_t ExtensionType() const override { return 0xFE; }
    void SaveToStream(TGIFOutputStream &stream) override;
    void LoadFromStream(TGIFInputStream &stream) override;
    std::unique_ptr<TGIFExtension> Clone(TGIFSubImage *subImage) const override;

    std::vector<std::string> Text;
};

class TGIFApplicationExtension : public TGIFExtension {
public:
    explicit TGIFApplicationExtension(TGIFSubImage *subImage);
    uint8_t ExtensionType() const override { return 0xFF; }
    void SaveToStream(TGIFOutputStream &stream) override;
    void LoadFromStream(TGIFInputStream &stream) override;
    virtual void SaveData(TGIFOutputStream &stream) = 0;
    virtual void LoadData(TGIFInputStream &stream) = 0;

    std::array<uint8_t, 11> Identifier{}; // 8 identifier bytes, 3 authentication bytes
};

class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    void SaveData(TGIFOutputStream &stream) override;
    void LoadData(TGIFInputStream &stream) override;
    std::unique_ptr<TGIFExtension> Clone(TGIFSubImage *subImage) const override;

    std::vector<std::vector<uint8_t>> Blocks; // one data sub-block each
};

class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage *subImage);
    void SaveData(TGIFOutputStream &stream) override;
    void LoadData(TGIFInputStream &stream) override;
    std::unique_ptr<TGIFExtension> Clone(TGIFSubImage *subImage) const override;

    uint16_t Loops = 0; // 0: for ever
    uint32_t BufferSize = 0;
};

// The registries: label -> class and 11-byte application identifier -> class. Later
// registrations take precedence.
void RegisterExtensionClass(TGIFExtensionClass cls);
void RegisterAppExtensionClass(const std::array<uint8_t, 11> &identifier, TGIFExtensionClass cls);
TGIFExtensionClass FindExtensionClass(uint8_t label);
TGIFExtensionClass FindAppExtensionClass(const uint8_t *identifier);
extern const TGIFExtensionClassInfo GIFGraphicControlExtensionClass, GIFTextExtensionClass,
    GIFCommentExtensionClass, GIFApplicationExtensionClass, GIFUnknownAppExtensionClass,
    GIFAppExtNSLoopClass;

class TGIFExtensionList {
public:
    explicit TGIFExtensionList(TGIFSubImage *subImage) : FSubImage(subImage) {}
    int Count() const { return int(FItems.size()); }
    TGIFExtension *operator[](int i) const { return FItems[size_t(i)].get(); }
    TGIFExtension *Add(std::unique_ptr<TGIFExtension> ext);
    void Delete(int index);                       // frees
    std::unique_ptr<TGIFExtension> Remove(TGIFExtension *ext); // takes out, does not free
    void Clear();
    void LoadFromStream(TGIFInputStream &stream, TGIFSubImage *subImage);
    void SaveToStream(TGIFOutputStream &stream);

private:
    TGIFSubImage *FSubImage;
    std::vector<std::unique_ptr<TGIFExtension>> FItems;
};

// ---------------------------------------------------------------------------------------------
// Frames

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage *image);
    ~TGIFSubImage() override;

    TGIFVersion GetVersion() const override;
    void SaveToStream(TGIFOutputStream &stream) override;
    void LoadFromStream(TGIFInputStream &stream) override;
    void Clear();
    void Assign(const TGIFSubImage &source);
    // Fills the frame from a picture: indexed and mono images keep their colour tables; other
    // formats are reduced with the picture's ReductionMethod, DitherMode and ReductionBits;
    // pixels with alpha below 128 become transparent.
    void Assign(const QImage &source);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
    void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
    void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
    void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
    // A new size gives a zero-filled pixel buffer; a frame beyond the logical screen grows it.
    void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }

    bool Interlaced() const { return FPacked & 0x40; }
    void SetInterlaced(bool value) { FPacked = uint8_t(value ? FPacked | 0x40 : FPacked & ~0x40); }
    uint8_t Packed() const { return FPacked; }
    bool Empty();
    bool Transparent() const { return FTransparent; }
    void SetTransparentFlag(bool value) { FTransparent = value; }

    TGIFLocalColorMap ColorMap;
    TGIFExtensionList Extensions;
    TGIFColorMap &ActiveColorMap();
    TGIFGraphicControlExtension *GraphicControlExtension() const { return FGCE; }
    void SetGraphicControlExtension(TGIFGraphicControlExtension *gce) { FGCE = gce; }
    int TransparentIndex() const; // -1 when not transparent

    // Pixel access; decodes the compressed data first when needed.
    uint8_t *Data();
    uint8_t Pixels(int x, int y);
    void SetPixels(int x, int y, uint8_t value);
    uint8_t *Scanline(int y);
    bool HasBuffer() const { return FHasData; }
    bool Decoded() const { return !FPixels.empty(); }
    // Decoded, and its data gave fewer pixels than the frame has (cut short, or broken off):
    // the rest keep the fill.
    bool Incomplete() const { return FIncomplete; }

    // Rendering caches.
    QImage Bitmap();            // indexed, opaque colours, built on first use
    QImage TransparentBitmap(); // as Bitmap() with alpha 0 at the transparent index when masked
    bool HasMask();             // transparent and at least one pixel shows the transparent index
    void FreeBitmap();
    void FreeMask() { FMaskValid = false; }
    TGIFPalette FramePalette();
    void Draw(TCanvas &canvas, const TRect &rect, bool transparent, bool tile);
    TRect ScaleRect(const TRect &dest) const;

    // The image data as read (code-size byte and sub-blocks); empty once decoded.
    const std::vector<uint8_t> &CompressedData() const { return FCompressed; }
    void DecodeNow();

private:
    friend class TGIFImage;
    void ReadCompressed(TGIFInputStream &stream, bool decodeNow);
    void EnsureBuffer();
    bool FHasData = false;
    bool FIncomplete = false;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    uint8_t FPacked = 0;
    bool FTransparent = false;
    TGIFGraphicControlExtension *FGCE = nullptr;
    std::vector<uint8_t> FPixels;
    std::vector<uint8_t> FCompressed;
    QImage FBitmap, FTransparentBitmap;
    bool FDithered = false; // FBitmap holds web-palette indices
    bool FMaskValid = false;
    bool FHasMask = false;
};

class TGIFImageList {
public:
    explicit TGIFImageList(TGIFImage *image) : FImage(image) {}
    int Count() const { return int(FItems.size()); }
    TGIFSubImage *operator[](int i) const { return FItems[size_t(i)].get(); }
    TGIFSubImage *Add(std::unique_ptr<TGIFSubImage> frame);
    void Insert(int index, std::unique_ptr<TGIFSubImage> frame);
    void Delete(int index);
    std::unique_ptr<TGIFSubImage> Remove(TGIFSubImage *frame);
    void Clear();
    void LoadFromStream(TGIFInputStream &stream, TGIFImage *image);
    void SaveToStream(TGIFOutputStream &stream);

private:
    TGIFImage *FImage;
    std::vector<std::unique_ptr<TGIFSubImage>> FItems;
};

// ---------------------------------------------------------------------------------------------
// Decoder and encoders (index buffers only)

// Decodes LZW data (code-size byte, then the data sub-blocks as stored) into width x height
// indices, filling pixels not decoded with `fill`. Warnings go to `warn`. Returns the number of
// pixels decoded: fewer than width x height when the data ends or breaks off early.
size_t GIFDecodeLZW(const uint8_t *data, size_t size, uint8_t *pixels, int width, int height,
                    bool interlaced, uint8_t fill, const std::function<void(const std::string &)> &warn);

// Encodes pixels as the image data of a frame: code-size byte, sub-blocks, the zero terminator.
// Encoding 1 selects the run-length encoder, anything else LZW.
void GIFEncode(TGIFOutputStream &stream, int encoding, int bitsPerPixel, int colors,
               const uint8_t *pixels, bool interlaced, int width, int height);

// ---------------------------------------------------------------------------------------------
// Colour reduction and dithering

class TColorLookup {
public:
    explicit TColorLookup(int colors) : FColors(colors) {}
    virtual ~TColorLookup() = default;
    int Colors() const { return FColors; }
    virtual int Lookup(int red, int green, int blue, int &r, int &g, int &b) = 0;

protected:
    int FColors;
};

class TSlowColorLookup : public TColorLookup {
public:
    explicit TSlowColorLookup(const TGIFPalette &palette);
    int Lookup(int red, int green, int blue, int &r, int &g, int &b) override;

private:
    TGIFPalette FPalette;
    std::vector<uint64_t> FCache; // slot -> colour << 8 | index, all ones when unused
};

class TNetscapeColorLookup : public TColorLookup {
public:
    TNetscapeColorLookup() : TColorLookup(216) {}
    int Lookup(int red, int green, int blue, int &r, int &g, int &b) override;
};

class TGrayScaleLookup : public TColorLookup {
public:
    TGrayScaleLookup() : TColorLookup(256) {}
    int Lookup(int red, int green, int blue, int &r, int &g, int &b) override;
};

class TMonochromeLookup : public TColorLookup {
public:
    TMonochromeLookup() : TColorLookup(2) {}
    int Lookup(int red, int green, int blue, int &r, int &g, int &b) override;
};

class TDitherEngine {
public:
    TDitherEngine(int width, TColorLookup *lookup);
    virtual ~TDitherEngine() = default;
    virtual int Dither(int red, int green, int blue, int &r, int &g, int &b);
    virtual void NextLine();
    int Direction() const { return FDirection; }
    int Column() const { return FColumn; }

protected:
    TColorLookup *FLookup;
    int FWidth;
    int FDirection = 1;
    int FColumn = 0;
};

// An error-diffusion ditherer over a kernel of up to three rows; the rows carry two cells of
// margin on each side so that the kernel needs no bounds tests.
struct TDitherKernel {
    std::vector<std::array<int, 7>> Weights; // [row][dx + 3]; row 0 is the current row
    int Divisor;
    bool RoundDivide;
};

class TErrorDiffusionDitherer : public TDitherEngine {
public:
    TErrorDiffusionDitherer(int width, TColorLookup *lookup, const TDitherKernel &kernel);
    int Dither(int red, int green, int blue, int &r, int &g, int &b) override;
    void NextLine() override;

private:
    TDitherKernel FKernel;
    int FMargin;
    std::vector<std::vector<int>> FErrors; // [row * 3 + channel][column + margin]
};

class TFloydSteinbergDitherer : public TErrorDiffusionDitherer {
public:
    TFloydSteinbergDitherer(int width, TColorLookup *lookup);
};
class T5by3Ditherer : public TErrorDiffusionDitherer {
public:
    using TErrorDiffusionDitherer::TErrorDiffusionDitherer;
};
class TStuckiDitherer : public T5by3Ditherer {
public:
    TStuckiDitherer(int width, TColorLookup *lookup);
};
class TSierraDitherer : public T5by3Ditherer {
public:
    TSierraDitherer(int width, TColorLookup *lookup);
};
class TJaJuNiDitherer : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int width, TColorLookup *lookup);
};
class TSteveArcheDitherer : public TErrorDiffusionDitherer {
public:
    TSteveArcheDitherer(int width, TColorLookup *lookup);
};
class TBurkesDitherer : public TErrorDiffusionDitherer {
public:
    TBurkesDitherer(int width, TColorLookup *lookup);
};

std::unique_ptr<TDitherEngine> CreateDitherer(int ditherMode, int width, TColorLookup *lookup);

// Octree quantizer over 8 levels.
class TColorQuantizer {
public:
    TColorQuantizer(int maxColors, int colorBits = 8);
    ~TColorQuantizer();
    void AddColor(int red, int green, int blue);
    void ProcessImage(const uint8_t *rgb, size_t pixels); // 3 bytes per pixel
    TGIFPalette Palette() const;
    int LeafCount() const { return FLeafCount; }

private:
    struct Node;
    void Reduce();
    void MergeClosestChildren(Node *node);
    Node *FRoot;
    std::array<Node *, 9> FReducible{};
    int FLeafCount = 0;
    int FMaxColors;
    int FColorBits;
};

TGIFPalette GIFWebPalette();
TGIFPalette GIFSystemPalette(); // the platform's 20 static colours

// Reduces a picture to at most 256 colours: method 0 gives a 24-bit copy, the others an
// Indexed8 image with the method's palette; a null image for an unknown method or mode, and for
// method 2 (the screen's halftone palette does not exist here).
QImage ReduceColors(const QImage &source, int reductionMethod, int ditherMode, int reductionBits,
                    const TGIFPalette *palette = nullptr);

// ---------------------------------------------------------------------------------------------
// Row access to pictures (8 or 24 bits per pixel)

enum TPixelFormat { pfDevice = 0, pf1bit = 1, pf4bit = 4, pf8bit = 8, pf15bit = 15, pf16bit = 16, pf24bit = 24, pf32bit = 32 };

class TDIB {
public:
    virtual ~TDIB() = default;
    TPixelFormat PixelFormat() const { return FPixelFormat; }

protected:
    TPixelFormat FPixelFormat = pf8bit;
};

// Converts the image in place to the pixel format and hands out its rows.
class TDIBReader : public TDIB {
public:
    TDIBReader(QImage &bitmap, TPixelFormat pixelFormat);
    const uint8_t *Scanline(int row) const;

private:
    QImage &FBitmap;
};

// Builds a picture row by row; the target image receives it when the writer is destroyed.
class TDIBWriter : public TDIB {
public:
    TDIBWriter(QImage &bitmap, const TGIFPalette &palette, int width, int height, TPixelFormat pixelFormat);
    ~TDIBWriter() override;
    uint8_t *Scanline(int row);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

private:
    QImage &FBitmap;
    TGIFPalette FPalette;
    int FWidth, FHeight;
    int FStride = 0;
    std::vector<uint8_t> FBits; // bottom-up rows, each padded to 4 bytes
};

// ---------------------------------------------------------------------------------------------
// The picture

enum TGIFPaintFlag : uint32_t {
    gfThreaded = 1 << 0,
    gfTransparent = 1 << 1,
    gfAnimate = 1 << 2,
    gfLoop = 1 << 3,
    gfLoopForever = 1 << 4,
    gfValidateCanvas = 1 << 5,
    gfDirectPaint = 1 << 6,
    gfClearAtStart = 1 << 7,
    gfTile = 1 << 8,
    gfWebPalette = 1 << 9,
    gfWebPaletteOnPaletteDisplayOnly = 1 << 10,
};
using TGIFPaintFlags = uint32_t;
constexpr TGIFPaintFlags GIFDefaultPaintFlags = 0x068F;

enum TGIFOptimizeOption : uint32_t {
    optCrop = 1 << 0,
    optMerge = 1 << 1,
    optCleanup = 1 << 2,
    optColorMaps = 1 << 3,
    optReduceColors = 1 << 4,
};
using TGIFOptimizeOptions = uint32_t;

// Unit-wide settings.
extern bool GIFRenderOnLoad;    // render each frame's bitmap as it is read (off)
extern bool GIFOptimizeOnWrite; // optimise before WriteData stores the picture (off)
extern bool GIFPaletteDisplay;  // the display has at most 8 bits per pixel (never here)

// One delay unit of a graphic control extension, in milliseconds.
constexpr int GIFDelayUnitMs = 10;

// Registers the codec with the platform's picture loading for ".gif" files (program start), so
// LoadPicture gives a GIF's still image; UnregisterGIFImage undoes it (program end).
void RegisterGIFImage();
void UnregisterGIFImage();

using TGIFWarningEvent = std::function<void(TGIFItem *sender, TGIFSeverity severity, const std::string &message)>;
using TGIFProgressEvent = std::function<void(TProgressStage stage, int percent, bool redraw, const std::string &message)>;
using TGIFPainterEvent = std::function<void(TGIFPainter *painter)>;

class TGIFImage {
public:
    TGIFImage();
    virtual ~TGIFImage();
    TGIFImage(const TGIFImage &) = delete;
    TGIFImage &operator=(const TGIFImage &) = delete;

    void Clear();
    void LoadFromStream(TGIFInputStream &stream);
    void LoadFromData(const void *data, size_t size);
    // File names are 1251 text; document paths are mapped to local ones.
    void LoadFromFile(const std::string &fileName);
    void SaveToStream(TGIFOutputStream &stream);
    void SaveToFile(const std::string &fileName);
    void WriteData(TGIFOutputStream &stream); // SaveToStream, optimised first with GIFOptimizeOnWrite
    // The clipboard carries the still bitmap and, beside it, the GIF stream under the format
    // "GIF Image"; loading takes the GIF stream, else a bitmap from another program.
    void SaveToClipboardFormat();
    void LoadFromClipboardFormat();

    void Assign(const TGIFImage *source);
    // The still bitmap: the first frame on the logical screen (null image when empty).
    void AssignTo(QImage &dest);
    QImage StillImage();
    TGIFSubImage *Add(TGIFSubImage *frame); // takes ownership
    TGIFSubImage *Add(const QImage &source);

    // Draws the picture into rect. An animated picture starts a painter: by default it paints
    // into the picture's own buffer, which later Draw calls show (repaint from OnFrameDone);
    // with gfDirectPaint it paints on `canvas`, which must then outlive the animation
    // (StopDraw before the canvas goes).
    void Draw(TCanvas &canvas, const TRect &rect);
    bool Equals(const TGIFImage *other) const { return other == this; }
    bool Empty() const { return FImages.Count() == 0; }
    int Width() const { return FHeader.Width; }
    int Height() const { return FHeader.Height; }
    void SetWidth(int value);
    void SetHeight(int value);
    TGIFPalette Palette();
    void SetPalette(const TGIFPalette &palette);
    bool PaletteModified() const { return FPaletteModified; }
    void ClearPalette();

    TGIFImageList &Images() { return FImages; }
    TGIFHeader &Header() { return FHeader; }
    TColor BackgroundColor() { return FHeader.BackgroundColor(); }
    TGIFVersion Version() const;
    int ColorResolution() const;
    int BitsPerPixel() const;
    bool UsesWebPalette() const;

    void Optimize(TGIFOptimizeOptions options, int reductionMethod, int ditherMode, int reductionBits);
    void StopDraw();
    TGIFPainter *Painter() const { return FPainter; }
    const std::vector<TGIFPainter *> &Painters() const { return FPainters; }

    void Warning(TGIFItem *sender, TGIFSeverity severity, const std::string &message);
    void Progress(TProgressStage stage, int percent, bool redraw, const std::string &message);
    void Changed(); // frees the still bitmap and calls OnChange
    void FreeBitmap();
    void GrowScreenToFrames();

    // Settings.
    TGIFPaintFlags PaintFlags = GIFDefaultPaintFlags;
    int ReductionMethod = 6;
    int ReductionBits = 8;
    int DitherMode = 0;
    int Encoding = 0;
    int PainterPriority = 3;
    int SpeedPercent = 100;
    int StillFrame = -1;
    TColor PaintBackgroundColor = clNone;

    TGIFWarningEvent OnWarning;
    TGIFProgressEvent OnProgress;
    std::function<void()> OnChange;
    TGIFPainterEvent OnPaintStart, OnFramePaint, OnFrameDone, OnLoopStart, OnPaintEnd;

private:
    friend class TGIFPainter;
    void RemovePainter(TGIFPainter *painter);
    TGIFHeader FHeader;
    TGIFImageList FImages;
    QImage FBitmap;     // the still bitmap or the buffer an animation paints into
    bool FBitmapIsBuffer = false;
    TGIFPalette FPalette;
    bool FHasPalette = false;
    bool FPaletteModified = false;
    bool FDrawing = false;
    bool FInPalette = false;
    std::vector<TGIFPainter *> FPainters;
    TGIFPainter *FPainter = nullptr;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true); // false once destroyed
};

// ---------------------------------------------------------------------------------------------
// Animation painter: shows the frames in turn on the GUI thread, driven by a timer. Without
// gfThreaded the whole animation runs inside the call that starts it (events are processed while
// it waits, and the application's quit stops it); with it, Start() returns after the first frame
// and the timer shows the rest. With gfValidateCanvas a painter on a Qt canvas whose painter has
// ended stops before its next frame. Disposal 2 restores the area to what the target showed when
// the painter started (read back from the canvas where it can be, else the background colour).

class TGIFPainter {
public:
    TGIFPainter(TGIFImage *image, TCanvas *canvas, const TRect &rect, TGIFPaintFlags options);
    ~TGIFPainter();
    TGIFPainter(const TGIFPainter &) = delete;
    TGIFPainter &operator=(const TGIFPainter &) = delete;

    void Start();
    void Stop();
    bool Stopped() const { return FStopped; }
    bool Running() const;
    TGIFImage *Image() const { return FImage; }
    TCanvas *Canvas() const { return FCanvas; }
    TRect Rect() const { return FRect; }
    TGIFPaintFlags PaintFlags() const { return FOptions; }
    int ActiveImage() const { return FActiveImage; }
    void SetActiveImage(int index) { FActiveImage = index; FFrameMoved = true; }
    int Speed() const { return FSpeed; }
    void SetSpeed(int percent) { FSpeed = percent; }
    bool Painted() const { return FPainted; }
    // The wait before frame `delay` units long may be shown, as the painter computes it.
    int WaitMs(int delayUnits, int overrunMs) const;
    static int FrameDelayUnits(TGIFSubImage *frame, bool threaded);

    TGIFPainterEvent OnPaintStart, OnFramePaint, OnFrameDone, OnLoopStart, OnPaintEnd;

private:
    friend class TGIFImage;
    struct Private;
    void Prepare();
    void BeginPass();
    void Step();        // shows the current frame and schedules the next
    void PaintFrame(int index);
    void Finish();
    QImage TargetSnapshot();
    bool CanvasValid() const;
    void RestoreBackground(QImage &target, const TRect &area);
    void Blit(const QImage &buffer);
    void DrawFrameInto(QImage &target, TGIFSubImage *frame);
    TGIFImage *FImage;
    TCanvas *FCanvas;
    TRect FRect;
    TGIFPaintFlags FOptions;
    int FSpeed;
    int FActiveImage = -1;
    bool FFrameMoved = false;
    bool FStopped = false;
    bool FPainted = false;
    bool FFinished = false;
    int FDisposal = 0;
    int FLoops = -1;        // remaining loops, -1 until a loop extension is met
    bool FLoopSeen = false;
    int FLoopStart = 0;
    int FNextDelay = 0;     // delay units of the frame shown last
    TColor FBackground = clWhite;
    bool FUseBuffer = false;
    QImage FBuffer, FCopy;
    std::unique_ptr<Private> d;
};
