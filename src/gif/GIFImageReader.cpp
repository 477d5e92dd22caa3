// Reading the item tree from a stream.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace gifimpl;

// Builds the item tree of a picture from a byte stream, each item reading its own part: the header
// with the shared colour map, then the frames, then the trailer. A frame first gathers the
// extensions ahead of it, then reads its descriptor, colour map and compressed data. All readers
// share the stream position, and one that meets the first byte of the next item steps back so that
// its owner can read it. Damage that can be stepped over gives a warning; the rest throws. With
// GIFRenderOnLoad set, each frame with an image descriptor also renders its bitmap while loading.
bool GIFRenderOnLoad = false;

void TGIFHeader::LoadFromStream(TGIFInputStream &stream)
{
    size_t start = stream.Position();
    // The three letters match in either case; the version after them is read but not checked.
    auto isGif = [](const uint8_t *sig) {
        return std::toupper(sig[0]) == 'G' && std::toupper(sig[1]) == 'I' && std::toupper(sig[2]) == 'F';
    };
    uint8_t sig[6];
    stream.ReadExact(sig, 6);
    if (!isGif(sig)) {
        // Some files carry a 4-byte prefix before the signature.
        stream.SetPosition(start + 4);
        stream.ReadExact(sig, 6);
        if (!isGif(sig))
            GIFError("Invalid GIF signature");
    }
    Width = ReadWord(stream);
    Height = ReadWord(stream);
    Packed = ReadByteExact(stream);
    BackgroundColorIndex = ReadByteExact(stream);
    AspectRatio = ReadByteExact(stream);
    if (Packed & 0x80) {
        // The low three bits give the size of the map as a power of two: a packed byte of 0xF7 has
        // the map flag set and yields 2 << 7 = 256 colours.
        int n = 2 << (Packed & 7);
        if (n < 2 || n > 256)
            GIFError("Invalid number of colors specified in Screen Descriptor");
        ColorMap.LoadFromStream(stream, n);
    } else
        ColorMap.Clear();
}

void TGIFTrailer::LoadFromStream(TGIFInputStream &stream)
{
    int b = stream.ReadByte();
    // Data that simply ends without a trailer passes without a warning.
    if (b >= 0 && b != 0x3B)
        Warning(gsWarning, "Invalid Image trailer");
}

// A block's first byte is put back before the frame reads it, so extensions with no image after
// them still become a frame, though an empty one. The trailer byte is put back as well, for
// TGIFTrailer to read.
void TGIFImageList::LoadFromStream(TGIFInputStream &stream, TGIFImage *image)
{
    int64_t area = 0; // of the frames read so far
    for (;;) {
        int b;
        do
            b = stream.ReadByte();
        while (b == 0);
        if (b < 0 || b == 0x3B) {
            if (b == 0x3B)
                stream.Seek(-1);
            break;
        }
        stream.Seek(-1);
        if (b != 0x21 && b != 0x2C) {
            // The unknown byte has been put back, so the trailer reader meets it next and warns as
            // well.
            image->Warning(nullptr, gsWarning, "Unknown GIF block type");
            break;
        }
        auto frame = std::make_unique<TGIFSubImage>(image);
        try {
            frame->LoadFromStream(stream); // a throw frees the partly read frame
            area += int64_t(frame->Width()) * frame->Height();
            // The check takes the sum of all areas, so many small frames are bounded together like
            // one large frame. Being inside the try, an excess is handled like any other damage.
            CheckFrameData(area, stream.Position());
        } catch (const GIFException &e) {
            // A damaged tail does not cost the frames read intact before it.
            bool intact = false;
            // The failed frame is not in FItems yet, so only frames before it count. Usually the
            // first one supplies the buffer, since it is decoded while loading.
            for (const auto &f : FItems)
                intact |= f->HasBuffer();
            if (!intact)
                throw;
            image->Warning(nullptr, gsWarning, e.what());
            // Moving to the end lets the trailer reader find no byte, which keeps it from adding a
            // second warning.
            stream.SetPosition(stream.Size());
            break;
        }
        Add(std::move(frame));
        // Both values are clamped to what an int can hold before scaling; position 500 of 2000
        // gives 25 percent.
        int percent = stream.Size() ? MulDiv(int(std::min<size_t>(stream.Position(), INT32_MAX)), 100,
                                             int(std::min<size_t>(stream.Size(), INT32_MAX)))
                                    : 100;
        image->Progress(psRunning, percent, GIFRenderOnLoad, "Loading...");
    }
}

// Skips data sub-blocks up to and including the zero-length block (or the end of the data).
static void SkipSubBlocks(TGIFInputStream &stream)
{
    for (;;) {
        int n = stream.ReadByte();
        if (n <= 0)
            return;
        stream.Seek(n);
    }
}

// Stops in front of an image descriptor or trailer, stepping back over its first byte so that the
// frame reader can look at it. At the end of the data there is nothing to put back.
void TGIFExtensionList::LoadFromStream(TGIFInputStream &stream, TGIFSubImage *subImage)
{
    int b = stream.ReadByte();
    if (b < 0)
        return;
    while (b != 0x2C && b != 0x3B) {
        if (b != 0x21) {
            // Stray bytes: step over them to the next block, as other readers do, so that they
            // are never taken for an image descriptor. Zero bytes pass silently.
            if (b != 0)
                subImage->Warning(gsWarning, "Invalid extension introducer");
            // The whole run of stray bytes is consumed here, so it costs one warning at most.
            while (b >= 0 && b != 0x21 && b != 0x2C && b != 0x3B)
                b = stream.ReadByte();
            if (b < 0)
                return;
            continue;
        }
        // Resolve the class: label first, then let the class look further into the stream.
        size_t start = stream.Position();
        int label = stream.ReadByte();
        if (label < 0)
            GIFError("Premature end of data");
        TGIFExtensionClass cls = FindExtensionClass(uint8_t(label));
        // Each class may name a more specific one after looking further into the stream. The
        // search ends when a class returns itself, or with null when none fits. The stream
        // position is set again afterwards, whatever the lookup has read.
        while (cls) {
            TGIFExtensionClass next = cls->ResolveClass(cls, stream);
            if (next == cls)
                break;
            cls = next;
        }
        if (!cls) {
            // Decoders skip the blocks they cannot process.
            subImage->Warning(gsWarning, "Unknown extension type");
            // start is the position of the label, so this is the size byte of the first sub-block.
            stream.SetPosition(start + 1);
            SkipSubBlocks(stream);
        } else {
            // Back to the introducer, because TGIFExtension::LoadFromStream reads both introducer
            // and label again.
            stream.SetPosition(start - 1);
            std::unique_ptr<TGIFExtension> ext = cls->Create(subImage);
            ext->LoadFromStream(stream);
            // A loader that gave up has already consumed its block; the extension is then freed
            // instead of stored.
            if (!ext->Skipped())
                Add(std::move(ext));
        }
        b = stream.ReadByte();
        if (b < 0)
            return;
    }
    stream.Seek(-1);
}

// Derived loaders call this first, and it leaves the stream at the block size byte.
void TGIFExtension::LoadFromStream(TGIFInputStream &stream)
{
    uint8_t head[2];
    stream.ReadExact(head, 2);
    if (head[0] != 0x21)
        GIFError("Invalid extension introducer");
    // The class was looked up by this very label, so a mismatch points to the class lookup rather
    // than to the file.
    if (head[1] != ExtensionType())
        GIFError("Internal error: Extension Instance does not match Extension Label");
}

void TGIFGraphicControlExtension::LoadFromStream(TGIFInputStream &stream)
{
    TGIFExtension::LoadFromStream(stream);
    // Read as sub-blocks, so that a wrong block size cannot put the reader out of step: the
    // fields come from the first block, whatever its length, and the rest is skipped.
    int size = stream.ReadByte();
    if (size < 0) {
        Warning(gsWarning, "Premature end of data");
        return;
    }
    BlockSize = uint8_t(size);
    uint8_t fields[4] = {0, 0, 0, 0};
    // A block of size 6 gives four field bytes and skips two. One of size 2 fills only the packed
    // byte and the low byte of the delay, the rest staying zero.
    size_t got = stream.Read(fields, std::min<size_t>(size_t(size), 4));
    stream.Seek(ptrdiff_t(size) - ptrdiff_t(got));
    if (got < 4)
        Warning(gsWarning, "Premature end of data");
    Packed = fields[0];
    Delay = uint16_t(fields[1] | (fields[2] << 8));
    FTransparentIndex = fields[3];
    Terminator = 0;
    SkipSubBlocks(stream);
    if (Transparent() && FSubImage)
        FSubImage->SetTransparentFlag(true);
}

void TGIFTextExtension::LoadFromStream(TGIFInputStream &stream)
{
    TGIFExtension::LoadFromStream(stream);
    // The fixed block is read as a sub-block of whatever size it declares.
    int size = stream.ReadByte();
    if (size < 0)
        GIFError("Premature end of data");
    BlockSize = uint8_t(size);
    // Fields beyond a short block stay zero.
    uint8_t f[12] = {};
    size_t got = stream.Read(f, std::min<size_t>(size_t(size), 12));
    if (size_t(size) > got)
        stream.Seek(ptrdiff_t(size) - ptrdiff_t(got));
    if (got < 12)
        Warning(gsWarning, "Premature end of data");
    // Words are stored low byte first: 0x2C, 0x01 is 300.
    Left = uint16_t(f[0] | (f[1] << 8));
    Top = uint16_t(f[2] | (f[3] << 8));
    Width = uint16_t(f[4] | (f[5] << 8));
    Height = uint16_t(f[6] | (f[7] << 8));
    CellWidth = f[8];
    CellHeight = f[9];
    ForegroundColorIndex = f[10];
    BackgroundColorIndex = f[11];
    ReadStrings(stream, Text);
}

void TGIFCommentExtension::LoadFromStream(TGIFInputStream &stream)
{
    TGIFExtension::LoadFromStream(stream);
    ReadStrings(stream, Text);
}

void TGIFApplicationExtension::LoadFromStream(TGIFInputStream &stream)
{
    TGIFExtension::LoadFromStream(stream);
    int size = ReadByteExact(stream);
    // Ten bytes are the least accepted. A shorter block is stepped over whole and marked as
    // skipped, which makes the extension list drop it.
    if (size < 10) {
        Warning(gsWarning, "Unsupported Application Extension block size");
        stream.Seek(size);
        SkipSubBlocks(stream);
        FSkipped = true;
        return;
    }
    Identifier.fill(0);
    // With ten bytes the eleventh stays zero from the fill. A size of 13 reads eleven and passes
    // over two.
    if (size == 10)
        stream.ReadExact(Identifier.data(), 10);
    else {
        stream.ReadExact(Identifier.data(), 11);
        stream.Seek(size - 11);
    }
    // The derived class reads the remaining sub-blocks in its own way.
    LoadData(stream);
}

void TGIFUnknownAppExtension::LoadData(TGIFInputStream &stream)
{
    Blocks.clear();
    for (;;) {
        int n = stream.ReadByte();
        if (n <= 0)
            break;
        std::vector<uint8_t> block(static_cast<size_t>(n));
        // Data that ends inside a block leaves the block at the length really read.
        block.resize(stream.Read(block.data(), size_t(n)));
        Blocks.push_back(std::move(block));
    }
}

// Each sub-block starts with an id byte, and left counts what follows it. The bytes 3, 1, 5, 0, 0
// give id 1 with two bytes left, so Loops becomes 5 and the last zero ends the loop. Other ids are
// passed over by the seek at the end.
void TGIFAppExtNSLoop::LoadData(TGIFInputStream &stream)
{
    int n = ReadByteExact(stream);
    while (n != 0) {
        int id = ReadByteExact(stream) & 7;
        int left = n - 1;
        if ((id == 1 && left < 2) || (id == 2 && left < 4)) {
            // The field does not fit its sub-block: the block is skipped.
            Warning(gsWarning, "Invalid GIF data");
            stream.Seek(left);
            SkipSubBlocks(stream);
            FSkipped = true;
            return;
        }
        if (id == 1) {
            Loops = ReadWord(stream);
            left -= 2;
        } else if (id == 2) {
            uint8_t b[4];
            stream.ReadExact(b, 4);
            // The bytes are widened before shifting, since a top byte of 128 or more shifted by 24
            // would not fit a signed int.
            BufferSize = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            left -= 4;
        }
        stream.Seek(left);
        n = ReadByteExact(stream);
    }
}

// Goes over the data twice: first only along the block lengths to find the end, then back to the
// start to decode or copy the whole span. That span includes the leading code size byte and the
// length bytes.
void TGIFSubImage::ReadCompressed(TGIFInputStream &stream, bool decodeNow)
{
    size_t start = stream.Position();
    if (stream.ReadByte() < 0) { // the data ends after the descriptor: the frame has no image
        Warning(gsWarning, "Premature end of data");
        FHasData = false;
        return;
    }
    for (;;) {
        int n = stream.ReadByte();
        if (n <= 0)
            break;
        // A block reaching past the end is kept as far as it goes, so a truncated frame can still
        // show its upper part.
        if (size_t(n) > stream.Remaining()) {
            Warning(gsWarning, "Premature end of data");
            stream.Seek(ptrdiff_t(stream.Remaining()));
            break;
        }
        stream.Seek(n);
    }
    size_t end = stream.Position();
    CheckFrameData(int64_t(FWidth) * FHeight, end); // before the first frame is decoded
    stream.SetPosition(start);
    const uint8_t *data = stream.Current();
    stream.SetPosition(end);
    // The buffer must exist before the call, which writes to FPixels and reads its first element;
    // decodeNow is never set for a frame without area. Fewer pixels decoded than the frame holds
    // marks it as incomplete.
    if (decodeNow) { // straight from the stream's bytes, no copy
        EnsureBuffer();
        FIncomplete = GIFDecodeLZW(data, end - start, FPixels.data(), FWidth, FHeight, Interlaced(), FPixels[0],
                                   [this](const std::string &m) { Warning(gsWarning, m); }) < FPixels.size();
    } else
        FCompressed.assign(data, data + (end - start));
}

void TGIFSubImage::LoadFromStream(TGIFInputStream &stream)
{
    Clear();
    Extensions.LoadFromStream(stream, this);
    if (stream.PeekByte() != 0x2C)
        return; // the trailer or the end of the data: the frame stays empty
    uint8_t d[10];
    stream.ReadExact(d, 10);
    // d[0] is the descriptor's introducer, so the fields start at d[1].
    FLeft = d[1] | (d[2] << 8);
    FTop = d[3] | (d[4] << 8);
    FWidth = d[5] | (d[6] << 8);
    FHeight = d[7] | (d[8] << 8);
    FPacked = d[9];
    // If either side is zero, both are taken from the logical screen.
    if (FWidth == 0 || FHeight == 0) {
        FWidth = FImage ? FImage->Header().Width : 0;
        FHeight = FImage ? FImage->Header().Height : 0;
        Warning(gsWarning, "Image exceeds Logical Screen size");
    }
    CheckPixelCount(FWidth, FHeight);
    if (FPacked & 0x80) {
        int n = 2 << (FPacked & 7);
        if (n < 2 || n > 256)
            GIFError("Invalid number of colors specified in Image Descriptor");
        ColorMap.LoadFromStream(stream, n);
    }
    FHasData = FWidth > 0 && FHeight > 0;
    // A frame joins the list only after it has loaded, so a count of zero marks the first one. It
    // is decoded at once, while later frames keep a compressed copy.
    ReadCompressed(stream, FHasData && FImage && FImage->Images().Count() == 0);
    if (GIFRenderOnLoad)
        Bitmap();
}

// The old picture is cleared before anything is read, so a failed load does not bring it back. The
// screen can grow only after all frames are known.
void TGIFImage::LoadFromStream(TGIFInputStream &stream)
{
    Progress(psStarting, 0, false, "Loading...");
    bool ok = false;
    try {
        Clear();
        FHeader.LoadFromStream(stream); // the screen size alone allocates nothing
        FImages.LoadFromStream(stream, this);
        GrowScreenToFrames();
        TGIFTrailer trailer(this);
        trailer.LoadFromStream(stream);
        ok = true;
    } catch (...) {
        Progress(psEnding, 0, true, "Loading...");
        throw;
    }
    if (ok)
        Progress(psEnding, 100, true, "Loading...");
}

void TGIFImage::LoadFromData(const void *data, size_t size)
{
    // The caller's bytes are needed only during the call, because frames not yet decoded hold
    // their own copy in FCompressed.
    TGIFInputStream in(static_cast<const uint8_t *>(data), size);
    LoadFromStream(in);
}

void TGIFImage::LoadFromFile(const std::string &fileName)
{
    std::string bytes = gifimpl::ReadWholeFile(fileName);
    TGIFInputStream in(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    LoadFromStream(in);
}

// The screen only ever grows. A frame at 80 and 50 wide on a screen of 100 makes it 130; sums are
// capped at 65535 to fit the 16-bit header fields.
void TGIFImage::GrowScreenToFrames()
{
    for (int i = 0; i < FImages.Count(); ++i) {
        TGIFSubImage *f = FImages[i];
        FHeader.Width = uint16_t(std::max<int>(FHeader.Width, std::min(65535, f->Left() + f->Width())));
        FHeader.Height = uint16_t(std::max<int>(FHeader.Height, std::min(65535, f->Top() + f->Height())));
    }
}
