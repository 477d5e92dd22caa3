// Writing the item tree to a stream.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include <algorithm>
#include <cstring>

using namespace gifimpl;

// WriteData reads this flag to run Optimize before saving; SaveToStream and SaveToFile, called
// directly, write the images as they stand.
bool GIFOptimizeOnWrite = false;

// Rebuilds Packed from the color maps, so an earlier value is lost. Bits 4 to 6 hold the largest
// bit depth minus one over the global and local maps, bits 0 to 2 the global depth minus one. An
// unsorted 4-bit global map with an 8-bit local one gives 0x80 | 0x03 | 0x70 = 0xF3.
void TGIFHeader::Prepare()
{
    int resolution = 0;
    if (ColorMap.Count() > 0)
        resolution = ColorMap.BitsPerPixel() - 1;
    if (FImage)
        for (int i = 0; i < FImage->Images().Count(); ++i)
            if (FImage->Images()[i]->ColorMap.Count() > 0)
                resolution = std::max(resolution, FImage->Images()[i]->ColorMap.BitsPerPixel() - 1);
    Packed = 0;
    if (ColorMap.Count() > 0) {
        Packed |= 0x80;
        if (ColorMap.Optimized())
            Packed |= 0x08;
        Packed |= uint8_t((ColorMap.BitsPerPixel() - 1) & 7);
    }
    Packed |= uint8_t((resolution & 7) << 4);
}

void TGIFHeader::SaveToStream(TGIFOutputStream &stream)
{
    // An image without sub-images reports gvUnknown, so saving it fails here before a byte is
    // written.
    TGIFVersion version = FImage ? FImage->Version() : GetVersion();
    if (version == gvUnknown)
        GIFError("Unsupported GIF version");
    stream.Write(version == gv89a ? "GIF89a" : "GIF87a", 6);
    // Must run before Packed is written, and before bit 7 is tested below to decide whether a
    // table follows.
    Prepare();
    stream.WriteWord(Width);
    stream.WriteWord(Height);
    stream.WriteByte(Packed);
    stream.WriteByte(BackgroundColorIndex);
    stream.WriteByte(AspectRatio);
    if (Packed & 0x80)
        ColorMap.SaveToStream(stream);
}

// Writes the introducer and the label; each descendant here calls this first and then adds its own
// blocks.
void TGIFExtension::SaveToStream(TGIFOutputStream &stream)
{
    stream.WriteByte(0x21);
    stream.WriteByte(ExtensionType());
}

void TGIFGraphicControlExtension::SaveToStream(TGIFOutputStream &stream)
{
    TGIFExtension::SaveToStream(stream);
    // The size byte counts Packed, the two bytes of Delay and the transparent index; the final
    // zero ends the extension.
    stream.WriteByte(4);
    stream.WriteByte(Packed);
    stream.WriteWord(Delay);
    stream.WriteByte(FTransparentIndex);
    stream.WriteByte(0);
}

void TGIFTextExtension::SaveToStream(TGIFOutputStream &stream)
{
    TGIFExtension::SaveToStream(stream);
    // Four words and four single bytes follow, 12 bytes in all; the text goes into the blocks
    // after them.
    stream.WriteByte(12);
    stream.WriteWord(Left);
    stream.WriteWord(Top);
    stream.WriteWord(Width);
    stream.WriteWord(Height);
    stream.WriteByte(CellWidth);
    stream.WriteByte(CellHeight);
    stream.WriteByte(ForegroundColorIndex);
    stream.WriteByte(BackgroundColorIndex);
    WriteStrings(stream, Text);
}

void TGIFCommentExtension::SaveToStream(TGIFOutputStream &stream)
{
    TGIFExtension::SaveToStream(stream);
    WriteStrings(stream, Text);
}

void TGIFApplicationExtension::SaveToStream(TGIFOutputStream &stream)
{
    TGIFExtension::SaveToStream(stream);
    stream.WriteByte(11);
    stream.Write(Identifier.data(), 11);
    // SaveData has to write the closing zero byte too, since nothing is written after it here.
    SaveData(stream);
}

void TGIFUnknownAppExtension::SaveData(TGIFOutputStream &stream)
{
    for (const auto &block : Blocks) {
        // A zero size byte ends the chain of blocks, so writing an empty block would cut off those
        // behind it.
        if (block.empty())
            continue;
        stream.WriteByte(uint8_t(block.size()));
        stream.Write(block.data(), block.size());
    }
    stream.WriteByte(0);
}

void TGIFAppExtNSLoop::SaveData(TGIFOutputStream &stream)
{
    stream.WriteByte(3);
    stream.WriteByte(1);
    stream.WriteWord(Loops);
    // The optional second block carries the 32-bit size low word first: 0x00012345 is written as
    // 0x2345, then 0x0001.
    if (BufferSize != 0) {
        stream.WriteByte(5);
        stream.WriteByte(2);
        stream.WriteWord(uint16_t(BufferSize));
        stream.WriteWord(uint16_t(BufferSize >> 16));
    }
    stream.WriteByte(0);
}

void TGIFSubImage::SaveToStream(TGIFOutputStream &stream)
{
    Extensions.SaveToStream(stream);
    // An empty sub-image still writes its extensions, but no descriptor or pixels.
    if (Empty())
        return;
    int bits, colors;
    if (ColorMap.Count() > 0) {
        // Only the interlace bit 0x40 survives from the old value. An interlaced image with an
        // unsorted 6-bit map gets 0x80 | 0x40 | 5 = 0xC5.
        FPacked = uint8_t(0x80 | (ColorMap.Optimized() ? 0x20 : 0) | (FPacked & 0x40) | ((ColorMap.BitsPerPixel() - 1) & 7));
        bits = ColorMap.BitsPerPixel();
        colors = ColorMap.Count();
    } else {
        // Clears the local table flag, its sort flag and its size, which would otherwise announce
        // a table that is not written.
        FPacked &= 0x58;
        TGIFColorMap &global = FImage->Header().ColorMap;
        if (global.Count() == 0)
            GIFError("No global or local color table defined");
        // Only indices the written global table covers are valid.
        bits = global.BitsPerPixel();
        colors = global.Count();
    }
    stream.WriteByte(0x2C);
    stream.WriteWord(uint16_t(FLeft));
    stream.WriteWord(uint16_t(FTop));
    stream.WriteWord(uint16_t(FWidth));
    stream.WriteWord(uint16_t(FHeight));
    stream.WriteByte(FPacked);
    if (FPacked & 0x80)
        ColorMap.SaveToStream(stream);
    const uint8_t *pixels = Data();
    // The depth and color count come from the table chosen above, so the pixel codes match the
    // table a reader will use.
    GIFEncode(stream, FImage ? FImage->Encoding : 0, bits, colors, pixels, Interlaced(), FWidth, FHeight);
}

void TGIFImageList::SaveToStream(TGIFOutputStream &stream)
{
    for (int i = 0; i < Count(); ++i) {
        FItems[size_t(i)]->SaveToStream(stream);
        // Reports the share of images finished: three images give 33, 66 and 100.
        if (FImage)
            FImage->Progress(psRunning, (i + 1) * 100 / Count(), false, "Saving...");
    }
}

void TGIFImage::SaveToStream(TGIFOutputStream &stream)
{
    Progress(psStarting, 0, false, "Saving...");
    try {
        FHeader.SaveToStream(stream);
        FImages.SaveToStream(stream);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(stream);
    } catch (...) {
        // Closes the progress begun above even on failure, then passes the error on.
        Progress(psEnding, 0, true, "Saving...");
        throw;
    }
    Progress(psEnding, 100, true, "Saving...");
}

void TGIFImage::SaveToFile(const std::string &fileName)
{
    // The whole image is built in memory first, so an error while encoding leaves the file
    // untouched.
    TGIFOutputStream out;
    SaveToStream(out);
    gifimpl::WriteWholeFile(fileName, out.Bytes);
}

void TGIFImage::WriteData(TGIFOutputStream &stream)
{
    if (GIFOptimizeOnWrite)
        Optimize(optCrop | optMerge | optCleanup | optColorMaps | optReduceColors, 0, 0, 8);
    SaveToStream(stream);
}

TGIFVersion TGIFImage::Version() const
{
    if (FImages.Count() == 0)
        return gvUnknown;
    TGIFVersion v = FHeader.GetVersion();
    // The scan stops at gv89a, which no later item could raise; this relies on the order of the
    // enum values.
    for (int i = 0; i < FImages.Count() && v < gv89a; ++i)
        v = std::max(v, FImages[i]->GetVersion());
    return v;
}

int TGIFImage::BitsPerPixel() const
{
    int b = FHeader.ColorMap.BitsPerPixel();
    for (int i = 0; i < FImages.Count(); ++i)
        b = std::max(b, FImages[i]->ColorMap.BitsPerPixel());
    return b;
}

int TGIFImage::ColorResolution() const
{
    // The clamp keeps the result at 0 when the largest bit depth is 0.
    return std::max(0, BitsPerPixel() - 1);
}
