// Writing GIF files: our output decoded by giflib and by Qt gives exactly our pixels; the
// encoders' edge cases; reader -> writer -> reader round trips.
#include "GIFTestSupport.h"

#include <gtest/gtest.h>

#include "platform/AnsiString.h"
#include "platform/Clipboard.h"
#include "platform/Images.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <random>

using namespace giftest;

namespace {

// A picture of one frame with a global map of `colors` entries and the given pixels.
void MakePicture(TGIFImage &image, int w, int h, int colors, const std::vector<uint8_t> &pixels, bool interlaced = false)
{
    // Entry i is (i, 255 - i, i * 7 modulo 256), so entry 40 is (40, 215, 24). Red alone tells the
    // entries apart, and a pixel decoded to the wrong index therefore shows as a wrong colour.
    // With `colors` 0 the loop adds nothing and the picture has no global map, which the fault
    // tests rely on.
    for (int i = 0; i < colors; ++i)
        image.Header().ColorMap.Add({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    auto frame = new TGIFSubImage(&image);
    // The size is set before the pixel buffer is filled. The copy length comes from the vector, so
    // callers must pass exactly w * h pixels.
    frame->SetBounds(0, 0, w, h);
    std::memcpy(frame->Data(), pixels.data(), pixels.size());
    // The pixels stay in top-to-bottom row order whatever this flag says. The comparison with Qt
    // looks them up as y * W + x for the interlaced case too.
    frame->SetInterlaced(interlaced);
    image.Add(frame);
}

// A GIFException raised while writing passes straight through to the caller, which is how the
// fault tests see it.
std::vector<uint8_t> Save(TGIFImage &image)
{
    TGIFOutputStream out;
    image.SaveToStream(out);
    return out.Bytes;
}

QImage ReadWithQt(const std::vector<uint8_t> &bytes)
{
    // The byte array makes its own copy of the bytes, but the buffer only points at the array, so
    // both must live until the read is done.
    QByteArray data(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    // A failed read gives a null image, which stays null through the conversion and is caught by
    // the caller's size check. RGB32 pixels report full alpha, so they compare directly with
    // qRgb().
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

std::vector<uint8_t> Noise(size_t n, int colors, unsigned seed)
{
    // The engine's sequence for a given seed is fixed by the C++ standard, and the plain remainder
    // keeps it so on each platform. The values run from 0 to colors - 1, so `colors` must not be
    // 0.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &p : v)
        p = uint8_t(rng() % unsigned(colors));
    return v;
}

} // namespace

// Both encoders' output decodes with giflib and with Qt to exactly our pixels.
TEST(GIFWriter, EncodersDecodeToOurPixels)
{
    // A run of 997 pixels is three rows of 300 plus 97 more, so the colour changes drift across
    // the columns instead of lining up with row ends.
    std::vector<uint8_t> runs(300 * 200);
    for (size_t i = 0; i < runs.size(); ++i)
        runs[i] = uint8_t((i / 997) % 5); // long runs across rows
    std::vector<uint8_t> longRuns(800 * 625);
    for (size_t i = 0; i < longRuns.size(); ++i)
        longRuns[i] = uint8_t((i / 5003) % 3); // the table fills inside runs
    // 37 is odd, so each block of 256 pixels holds every index once, and inside a block neighbours
    // differ by 37 modulo 256. Block k starts at index k: pixel 256 gives (9472 + 1) % 256 = 1.
    std::vector<uint8_t> distinct(4096);
    for (size_t i = 0; i < distinct.size(); ++i)
        distinct[i] = uint8_t((i * 37 + i / 256) % 256);
    // Colors is the number of map entries, and every pixel has to be below it or saving throws.
    // That is why the run pictures take their remainders by 5 and 3, the same counts as in their
    // rows here.
    struct Case {
        const char *Name;
        int W, H, Colors;
        std::vector<uint8_t> Pixels;
        bool Interlaced;
    } cases[] = {
        {"noise 256 colours (clear codes)", 300, 200, 256, Noise(300 * 200, 256, 1), false},
        {"noise 2 colours", 97, 31, 2, Noise(97 * 31, 2, 2), false},
        {"4096 x 1", 4096, 1, 256, distinct, false},
        {"long runs", 300, 200, 5, runs, false},
        {"one long run", 640, 480, 2, std::vector<uint8_t>(640 * 480, 1), false},
        {"runs across table resets", 800, 625, 3, longRuns, false},
        {"interlaced noise", 33, 19, 16, Noise(33 * 19, 16, 3), true},
        {"single pixel", 1, 1, 2, {1}, false},
    };
    // Encoding 0 selects LZW and 1 the run-length encoder. Both must produce streams that an
    // ordinary GIF decoder understands, so they share the same cases and checks.
    for (int encoding : {0, 1})
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (encoding ? " RLE" : " LZW"));
            TGIFImage image;
            image.Encoding = encoding;
            MakePicture(image, c.W, c.H, c.Colors, c.Pixels, c.Interlaced);
            std::vector<uint8_t> bytes = Save(image);
            RefGif ref = DecodeWithGiflib(bytes);
            // These two checks stop the test before Frames[0] is touched when giflib rejects the
            // bytes or finds another number of frames.
            ASSERT_TRUE(ref.Ok);
            ASSERT_EQ(ref.Frames.size(), 1u);
            EXPECT_TRUE(ref.Frames[0].Pixels == c.Pixels);
            QImage qt = ReadWithQt(bytes);
            ASSERT_EQ(qt.size(), QSize(c.W, c.H));
            // Differences are counted and checked once, so a broken encoder gives one failure per
            // picture and not one per pixel, up to 500000 of them.
            int mismatches = 0;
            for (int y = 0; y < c.H; ++y)
                for (int x = 0; x < c.W; ++x) {
                    TGIFColor col = image.Header().ColorMap.Color(c.Pixels[size_t(y * c.W + x)]);
                    mismatches += qt.pixel(x, y) != qRgb(col.Red, col.Green, col.Blue);
                }
            EXPECT_EQ(mismatches, 0);
            // Our own reader has to agree as well; the two outside decoders say nothing about it.
            TGIFImage again;
            again.LoadFromData(bytes.data(), bytes.size());
            EXPECT_EQ(0, std::memcmp(again.Images()[0]->Data(), c.Pixels.data(), c.Pixels.size()));
        }
}

TEST(GIFWriter, CodeSizeByteAndClearCodes)
{
    // Two colours need only one bit per pixel, but GIF does not allow an LZW code size below 2, so
    // the byte is 2. The offset holds only while no extension block stands between the colour map
    // and the image descriptor.
    TGIFImage two;
    MakePicture(two, 8, 2, 2, Noise(16, 2, 5));
    std::vector<uint8_t> bytes = Save(two);
    // header 13 + map 6 + descriptor 10, then the code-size byte
    EXPECT_EQ(bytes[13 + 6 + 10], 2);

    // 4096 x 1 of noise (few pairs repeat) makes the encoder start a fresh table.
    TGIFImage wide;
    // With 258 codes taken at the start, 3838 table entries are free. In noise nearly every pixel
    // costs a code of its own and adds an entry, so 4096 pixels are just enough to fill the table.
    // A shorter or more regular row would not.
    std::vector<uint8_t> pixels = Noise(4096, 256, 9);
    MakePicture(wide, 4096, 1, 256, pixels);
    bytes = Save(wide);
    // Decode the codes ourselves and count the clear codes.
    std::vector<uint8_t> data;
    // Skips the header, a map of 256 * 3 bytes, the descriptor and the code-size byte, and lands
    // on the length byte of the first data block.
    size_t pos = 13 + 768 + 10 + 1;
    // Image data comes in blocks of a length byte and that many bytes, closed by a zero length. A
    // block of 255 bytes moves pos by 256. The length bytes must be left out, or the code bits
    // would go out of step.
    while (bytes[pos]) {
        data.insert(data.end(), bytes.begin() + long(pos) + 1, bytes.begin() + long(pos) + 1 + bytes[pos]);
        pos += bytes[pos] + 1u;
    }
    // With 8-bit pixels, code 256 clears the table, 257 ends the data and 258 is the first free
    // entry, so codes start at 9 bits.
    int clears = 0, size = 9, next = 258, bit = 0;
    bool first = true;
    for (;;) {
        // Codes are packed from the lowest bit up and cross byte borders: the second 9-bit code
        // takes bits 1 to 7 of byte 1 and then bits 0 and 1 of byte 2.
        int code = 0;
        for (int b = 0; b < size; ++b, ++bit)
            code |= ((data[size_t(bit / 8)] >> (bit % 8)) & 1) << b;
        if (code == 257)
            break;
        if (code == 256) {
            ++clears;
            size = 9;
            next = 258;
            first = true;
            continue;
        }
        // The first code after a clear adds no entry, each later one adds one until 4096. After
        // 254 additions next goes from 258 to 512, which no longer fits 9 bits, so the following
        // code is read with 10. The width stops at 12 bits. One step too early or too late here
        // would garble the rest of the codes.
        if (!first && next < 4096 && ++next >= (1 << size) && size < 12)
            ++size;
        first = false;
    }
    EXPECT_GE(clears, 2); // the leading one and at least one when the table filled
}

TEST(GIFWriter, Faults)
{
    TGIFImage empty;
    try {
        Save(empty);
        // Reached only when saving did not throw. Without this line a missing exception would let
        // the test pass.
        ADD_FAILURE();
    } catch (const GIFException &e) {
        EXPECT_STREQ(e.what(), "Unsupported GIF version");
    }
    // A pixel equal to the number of colours is outside the written table.
    TGIFImage beyond;
    MakePicture(beyond, 2, 2, 3, {0, 1, 2, 3});
    try {
        Save(beyond);
        ADD_FAILURE();
    } catch (const GIFException &e) {
        EXPECT_STREQ(e.what(), "Color not in color table");
    }
    // No colour map anywhere.
    TGIFImage noMap;
    // Zero colours leave both the global and the frame's own map empty, so there is nothing to
    // give pixel 0 a colour.
    MakePicture(noMap, 2, 2, 0, {0, 0, 0, 0});
    try {
        Save(noMap);
        ADD_FAILURE();
    } catch (const GIFException &e) {
        EXPECT_STREQ(e.what(), "No global or local color table defined");
    }
}

TEST(GIFWriter, LoopExtensionBytes)
{
    TGIFImage image;
    MakePicture(image, 1, 1, 2, {0});
    auto loop = std::make_unique<TGIFAppExtNSLoop>(image.Images()[0]);
    // The two bytes differ so that swapped byte order would show: GIF stores the low byte first,
    // giving 2, 1 below.
    loop->Loops = 0x0102;
    image.Images()[0]->Extensions.Add(std::move(loop));
    std::vector<uint8_t> bytes = Save(image);
    // An application extension with its 11-byte name, then a 3-byte block of the id 1 and the
    // count, then the closing zero. The final 0x2C is the image descriptor, so the extension must
    // come directly before its frame.
    const uint8_t expect[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 2, 1, 0, 0x2C};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(expect), std::end(expect));
    EXPECT_NE(at, bytes.end());
    // Extensions belong to the 89a version of the format, so the writer has to announce it.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
}

// Reading, writing and reading again keeps frames, colours, extensions and pixels; giflib reads
// our copy of every real file as it reads the original.
TEST(GIFWriter, RoundTripRealFiles)
{
    for (const char *name : {"CMakeLogo.gif", "PyBanner048.gif", "logo64.gif", "spinner.gif", "tai-ku.gif"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> original = ReadFile(Fixture(name));
        TGIFImage first;
        first.LoadFromData(original.data(), original.size());
        // The copy is compared with the original by what it decodes to, since two encoders may
        // pack the same pixels differently. Only a second save of our own output must match byte
        // for byte.
        std::vector<uint8_t> copy = Save(first);
        RefGif a = DecodeWithGiflib(original), b = DecodeWithGiflib(copy);
        ASSERT_TRUE(b.Ok);
        ASSERT_EQ(a.Frames.size(), b.Frames.size());
        for (size_t i = 0; i < a.Frames.size(); ++i) {
            EXPECT_EQ(a.Frames[i].Pixels, b.Frames[i].Pixels);
            EXPECT_EQ(a.Frames[i].Transparent, b.Frames[i].Transparent);
            EXPECT_EQ(a.Frames[i].Delay, b.Frames[i].Delay);
            EXPECT_EQ(a.Frames[i].Interlace, b.Frames[i].Interlace);
        }
        TGIFImage second;
        second.LoadFromData(copy.data(), copy.size());
        ASSERT_EQ(second.Images().Count(), first.Images().Count());
        EXPECT_EQ(second.Header().ColorMap.ExportPalette(), first.Header().ColorMap.ExportPalette());
        for (int i = 0; i < first.Images().Count(); ++i) {
            TGIFSubImage *f = first.Images()[i], *g = second.Images()[i];
            EXPECT_EQ(f->Extensions.Count(), g->Extensions.Count());
            EXPECT_EQ(f->ColorMap.ExportPalette(), g->ColorMap.ExportPalette());
            EXPECT_EQ(0, std::memcmp(f->Data(), g->Data(), size_t(f->Width() * f->Height())));
        }
        // Written again, the bytes are stable.
        EXPECT_EQ(Save(second), copy);
    }
}

// Copying a picture copies its frames and leaves the copy without progress and warning handlers.
TEST(GIFPicture, AssignCopiesFramesNotHandlers)
{
    TGIFImage source;
    source.LoadFromFile(Fixture("spinner.gif"));
    int progress = 0;
    // The handler is set after loading, so the count holds only the calls made by Assign, which
    // reports through the source's handler.
    source.OnProgress = [&](TProgressStage, int, bool, const std::string &) { ++progress; };
    source.OnWarning = [](TGIFItem *, TGIFSeverity, const std::string &) {};
    TGIFImage copy;
    copy.Assign(&source);
    EXPECT_GT(progress, 0);
    EXPECT_FALSE(copy.OnProgress);
    EXPECT_FALSE(copy.OnWarning);
    ASSERT_EQ(copy.Images().Count(), source.Images().Count());
    EXPECT_EQ(Save(copy), Save(source));
    // Equal content is not enough for Equals: both pictures save to the same bytes and still count
    // as different.
    EXPECT_FALSE(copy.Equals(&source));
    EXPECT_TRUE(copy.Equals(&copy));
}

TEST(GIFPicture, SizeAndPaletteRules)
{
    TGIFImage image;
    MakePicture(image, 10, 6, 4, std::vector<uint8_t>(60, 1));
    // Nobody set the screen size; adding the 10-pixel-wide frame made the picture that wide.
    EXPECT_EQ(image.Width(), 10);
    try {
        image.SetWidth(9);
        ADD_FAILURE();
    } catch (const GIFException &e) {
        EXPECT_STREQ(e.what(), "Image width too small for contained frames");
    }
    // The refused width must leave the old value in place.
    EXPECT_EQ(image.Width(), 10);
    EXPECT_THROW(image.SetHeight(5), GIFException);
    image.SetWidth(20);
    EXPECT_EQ(image.StillImage().width(), 20);

    TGIFImage noMaps;
    MakePicture(noMaps, 2, 2, 0, {0, 0, 0, 0});
    try {
        noMaps.Palette();
        ADD_FAILURE();
    } catch (const GIFException &e) {
        EXPECT_STREQ(e.what(), "No global or local color table defined");
    }

    TGIFImage empty;
    // The target starts as a real 5 x 5 image, so the null result shows that the empty picture
    // replaced it.
    QImage still(5, 5, QImage::Format_RGB32);
    empty.AssignTo(still);
    EXPECT_TRUE(still.isNull());
    EXPECT_TRUE(empty.Empty());
}

// A first frame smaller than the screen sits at its offset; later frames never show.
TEST(GIFPicture, StillImageShowsFirstFrameAtItsOffset)
{
    TGIFImage image;
    // The three reds are 0, 100 and 200. The first frame uses index 1 and the second covers the
    // whole screen with index 2, so a second frame that leaked into the still image would show as
    // 200.
    for (int i = 0; i < 3; ++i)
        image.Header().ColorMap.Add({uint8_t(i * 100), 0, 0});
    image.Header().Width = 6;
    image.Header().Height = 5;
    auto a = new TGIFSubImage(&image);
    a->SetBounds(2, 1, 2, 2);
    std::fill(a->Data(), a->Data() + 4, 1);
    image.Add(a);
    auto b = new TGIFSubImage(&image);
    b->SetBounds(0, 0, 6, 5);
    std::fill(b->Data(), b->Data() + 30, 2);
    image.Add(b);
    QImage still = image.StillImage();
    ASSERT_EQ(still.size(), QSize(6, 5));
    EXPECT_EQ(still.pixel(2, 1), qRgb(100, 0, 0));
    EXPECT_EQ(still.pixel(3, 2), qRgb(100, 0, 0));
    // Screen pixels outside the first frame stay fully transparent and are not filled with a map
    // colour.
    EXPECT_EQ(qAlpha(still.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(still.pixel(5, 4)), 0);
}

TEST(GIFPicture, ClipboardRoundTrip)
{
    TGIFImage source;
    source.LoadFromFile(Fixture("tai-ku.gif"));
    source.SaveToClipboardFormat();
    TGIFImage pasted;
    pasted.LoadFromClipboardFormat();
    ASSERT_EQ(pasted.Images().Count(), 1);
    EXPECT_EQ(pasted.StillImage(), source.StillImage());
    // Other programs see the still bitmap.
    EXPECT_TRUE(ClipboardHasImage());
    // QImage equality also looks at the pixel format, so both sides are brought to the same one
    // first.
    EXPECT_EQ(GetClipboardImage().convertToFormat(QImage::Format_ARGB32), source.StillImage().convertToFormat(QImage::Format_ARGB32));
    // A bitmap from another program becomes a one-frame picture.
    QImage bitmap(6, 4, QImage::Format_RGB32);
    bitmap.fill(qRgb(0, 0, 255));
    bitmap.setPixel(2, 1, qRgb(255, 0, 0));
    // This replaces the GIF data put there earlier, so the next paste has only a bitmap to work
    // from.
    SetClipboardImage(bitmap);
    pasted.LoadFromClipboardFormat();
    ASSERT_EQ(pasted.Images().Count(), 1);
    QImage back = pasted.StillImage();
    ASSERT_EQ(back.size(), bitmap.size());
    EXPECT_EQ(back.pixel(2, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
    SetClipboardText("text only");
    try {
        pasted.LoadFromClipboardFormat();
        ADD_FAILURE();
    } catch (const GIFException &e) {
        EXPECT_STREQ(e.what(), "Unsupported clipboard format");
    }
}

// File names are the system's 1251 text: a picture saved under a Cyrillic name loads back, and a
// missing file raises the codec's exception.
TEST(GIFPicture, FilesByTheirSystemNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = FromLocalFileName(dir.path()) + "/";
    TGIFImage source;
    source.LoadFromFile(Fixture("spinner.gif"));
    const std::string name = folder + Ansi("рисунок.gif");
    source.SaveToFile(name);
    // Looks at the disk through Qt's Unicode names. Loading back alone would also pass if saving
    // and loading garbled the name in the same way.
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QString::fromUtf8("/рисунок.gif")));
    TGIFImage loaded;
    loaded.LoadFromFile(name);
    EXPECT_EQ(loaded.Images().Count(), source.Images().Count());
    EXPECT_EQ(loaded.StillImage(), source.StillImage());
    try {
        loaded.LoadFromFile(folder + Ansi("нет.gif"));
        ADD_FAILURE();
    } catch (const GIFException &) {
    }
}

// After registration the platform's picture loading reads GIF files through this codec.
TEST(GIFPicture, RegisteredForPictureLoading)
{
    RegisterGIFImage();
    // Registration is looked up without regard to case: upper case here, lower case at the end of
    // the test.
    EXPECT_TRUE(PictureFormatRegistered(".GIF"));
    TGIFImage direct;
    direct.LoadFromFile(Fixture("tai-ku.gif"));
    AnsiString error;
    QImage viaPlatform = LoadPicture(Fixture("tai-ku.gif"), &error);
    EXPECT_EQ(viaPlatform, direct.StillImage()) << error;
    QTemporaryDir dir;
    const std::string bad = FromLocalFileName(dir.path()) + "/bad.gif";
    // The signature is valid but the data stops one byte later, inside the screen descriptor.
    // LoadPicture must turn that into a null image and an error text, not let an exception out.
    ASSERT_TRUE(WriteWholeFile(bad, "GIF89a\x01"));
    EXPECT_TRUE(LoadPicture(bad, &error).isNull());
    EXPECT_FALSE(error.empty());
    UnregisterGIFImage();
    EXPECT_FALSE(PictureFormatRegistered(".gif"));
}
