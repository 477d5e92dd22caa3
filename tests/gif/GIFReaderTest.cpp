// Reading GIF files: real files against giflib, gif2rgb, giftext and Qt; crafted streams for
// the decoder's edge cases and the reader's faults.
#include "GIFTestSupport.h"

#include <gtest/gtest.h>

#include <QImageReader>

#include <cstdlib>

using namespace giftest;

namespace {

const char *const RealFiles[] = {"CMakeLogo.gif", "PyBanner048.gif", "logo64.gif", "spinner.gif", "tai-ku.gif"};

TGIFImage *Load(TGIFImage &image, const std::vector<uint8_t> &bytes)
{
    image.LoadFromData(bytes.data(), bytes.size());
    return &image;
}

// The first frame's rows as giflib reads them one by one, up to the first row its data does not
// give in full (a file cut short); *height: the frame's height.
std::vector<std::vector<uint8_t>> GiflibRows(const std::vector<uint8_t> &bytes, int *height)
{
    GiflibSource src{&bytes};
    std::vector<std::vector<uint8_t>> rows;
    int error = 0;
    GifFileType *gif = src.Open(&error);
    if (!gif)
        return rows;
    for (GifRecordType type; DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE;) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK)
                break;
            while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK)
            break;
        const int w = gif->Image.Width;
        *height = gif->Image.Height;
        for (int y = 0; y < *height; ++y) {
            std::vector<uint8_t> row(static_cast<size_t>(w));
            if (DGifGetLine(gif, row.data(), w) != GIF_OK)
                break;
            rows.push_back(std::move(row));
        }
        break;
    }
    DGifCloseFile(gif, &error);
    return rows;
}

} // namespace

// Every frame's indices, bounds and control data equal giflib's reading of the same file.
TEST(GIFReaderReal, FramesEqualGiflib)
{
    for (const char *name : RealFiles) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = ReadFile(Fixture(name));
        RefGif ref = DecodeWithGiflib(bytes);
        ASSERT_TRUE(ref.Ok);
        TGIFImage image;
        image.LoadFromFile(Fixture(name));
        ASSERT_EQ(image.Images().Count(), int(ref.Frames.size()));
        EXPECT_EQ(image.Width(), ref.Width);
        EXPECT_EQ(image.Height(), ref.Height);
        for (int i = 0; i < image.Images().Count(); ++i) {
            TGIFSubImage *f = image.Images()[i];
            const RefFrame &r = ref.Frames[size_t(i)];
            EXPECT_EQ(f->Left(), r.Left);
            EXPECT_EQ(f->Top(), r.Top);
            EXPECT_EQ(f->Width(), r.Width);
            EXPECT_EQ(f->Height(), r.Height);
            EXPECT_EQ(f->Interlaced(), r.Interlace);
            EXPECT_EQ(f->TransparentIndex(), r.Transparent);
            if (f->GraphicControlExtension()) {
                EXPECT_EQ(f->GraphicControlExtension()->Delay, r.Delay);
                EXPECT_EQ(f->GraphicControlExtension()->Disposal(), r.Disposal);
            }
            ASSERT_EQ(0, std::memcmp(f->Data(), r.Pixels.data(), r.Pixels.size())) << "frame " << i;
        }
    }
}

// The still image equals gif2rgb's pixels wherever it is opaque, and is transparent exactly
// where the first frame shows its transparent index.
TEST(GIFReaderReal, StillImageEqualsGif2rgb)
{
    for (const char *name : {"CMakeLogo.gif", "PyBanner048.gif", "logo64.gif", "tai-ku.gif"}) {
        SCOPED_TRACE(name);
        std::string out = testing::TempDir() + "gif2rgb.rgb";
        RunCommand("gif2rgb -1 -o " + out + " " + Fixture(name) + " 2>/dev/null");
        std::vector<uint8_t> rgb = ReadFile(out);
        TGIFImage image;
        image.LoadFromFile(Fixture(name));
        QImage still = image.StillImage();
        ASSERT_EQ(rgb.size(), size_t(still.width()) * size_t(still.height()) * 3);
        TGIFSubImage *f = image.Images()[0];
        int transparent = 0, mismatches = 0;
        for (int y = 0; y < still.height(); ++y)
            for (int x = 0; x < still.width(); ++x) {
                QRgb c = still.pixel(x, y);
                bool isT = f->TransparentIndex() >= 0 && f->Pixels(x, y) == f->TransparentIndex();
                EXPECT_EQ(qAlpha(c) == 0, isT);
                if (qAlpha(c) == 0) {
                    ++transparent;
                    continue;
                }
                const uint8_t *p = &rgb[(size_t(y) * size_t(still.width()) + size_t(x)) * 3];
                mismatches += qRed(c) != p[0] || qGreen(c) != p[1] || qBlue(c) != p[2];
            }
        EXPECT_EQ(mismatches, 0);
        if (std::string(name) == "tai-ku.gif") {
            EXPECT_GT(transparent, 0); // transparency survives into the picture
        }
    }
}

// Qt's own reader agrees with the first frame (composited on the logical screen).
TEST(GIFReaderReal, FirstFrameEqualsQt)
{
    for (const char *name : RealFiles) {
        SCOPED_TRACE(name);
        QImageReader reader(QString::fromStdString(Fixture(name)));
        QImage qt = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(qt.isNull());
        TGIFImage image;
        image.LoadFromFile(Fixture(name));
        QImage still = image.StillImage();
        ASSERT_EQ(still.size(), qt.size());
        int mismatches = 0;
        for (int y = 0; y < still.height(); ++y)
            for (int x = 0; x < still.width(); ++x)
                if (qAlpha(still.pixel(x, y)) == 255 && qAlpha(qt.pixel(x, y)) == 255)
                    mismatches += still.pixel(x, y) != qt.pixel(x, y);
        EXPECT_EQ(mismatches, 0);
    }
}

// Numbers following each occurrence of `key` in giftext's output.
static std::vector<int> NumbersAfter(const std::string &text, const std::string &key)
{
    std::vector<int> out;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        out.push_back(std::atoi(text.c_str() + at + key.size()));
    return out;
}

// The item tree as giftext lists it: screen, frame bounds, interlace, graphic control data.
TEST(GIFReaderReal, ItemTreeMatchesGiftext)
{
    for (const char *name : RealFiles) {
        SCOPED_TRACE(name);
        std::string text = RunCommand("giftext " + Fixture(name));
        TGIFImage image;
        image.LoadFromFile(Fixture(name));
        EXPECT_EQ(NumbersAfter(text, "Screen Size - Width = "), std::vector<int>{image.Header().Width});
        EXPECT_EQ(NumbersAfter(text, "Screen Size - Width = " + std::to_string(image.Width()) + ", Height = "),
                  std::vector<int>{image.Header().Height});
        std::vector<int> lefts, tops, widths, heights, delays, disposals, interlaced;
        for (int i = 0; i < image.Images().Count(); ++i) {
            TGIFSubImage *f = image.Images()[i];
            lefts.push_back(f->Left());
            tops.push_back(f->Top());
            widths.push_back(f->Width());
            heights.push_back(f->Height());
            interlaced.push_back(f->Interlaced());
            if (auto gce = f->GraphicControlExtension()) {
                delays.push_back(gce->Delay);
                disposals.push_back(gce->Disposal());
            }
        }
        EXPECT_EQ(NumbersAfter(text, "Image Size - Left = "), lefts);
        EXPECT_EQ(NumbersAfter(text, ", Top = "), tops);
        std::vector<int> w2, h2;
        for (size_t at = text.find("Image Size - "); at != std::string::npos; at = text.find("Image Size - ", at + 1)) {
            w2.push_back(std::atoi(text.c_str() + text.find("Width = ", at) + 8));
            h2.push_back(std::atoi(text.c_str() + text.find("Height = ", at) + 9));
        }
        EXPECT_EQ(w2, widths);
        EXPECT_EQ(h2, heights);
        std::vector<int> il;
        for (size_t at = text.find("Image is "); at != std::string::npos; at = text.find("Image is ", at + 1))
            il.push_back(text.compare(at, 13, "Image is Inte") == 0);
        EXPECT_EQ(il, interlaced);
        EXPECT_EQ(NumbersAfter(text, "DelayTime: "), delays);
        EXPECT_EQ(NumbersAfter(text, "Disposal Mode: "), disposals);
    }
}

TEST(GIFReaderReal, VersionAndLoopExtension)
{
    TGIFImage banner;
    banner.LoadFromFile(Fixture("PyBanner048.gif"));
    EXPECT_EQ(banner.Version(), gv87a);
    TGIFImage spinner;
    spinner.LoadFromFile(Fixture("spinner.gif"));
    EXPECT_EQ(spinner.Version(), gv89a);
    bool loop = false;
    for (int i = 0; i < spinner.Images()[0]->Extensions.Count(); ++i)
        loop |= dynamic_cast<TGIFAppExtNSLoop *>(spinner.Images()[0]->Extensions[i]) != nullptr;
    EXPECT_TRUE(loop);
}

// ---------------------------------------------------------------------------------------------
// Crafted streams

// Interlaced frames of every small height fill each row once, in the four-pass order; giflib
// reads the same rows.
TEST(GIFDecoder, InterlacedHeights)
{
    for (int h : {1, 2, 3, 4, 9, 17}) {
        SCOPED_TRACE(h);
        std::vector<int> order;
        for (int y = 0; y < h; y += 8) order.push_back(y);
        for (int y = 4; y < h; y += 8) order.push_back(y);
        for (int y = 2; y < h; y += 4) order.push_back(y);
        for (int y = 1; y < h; y += 2) order.push_back(y);
        const int w = 3;
        std::vector<uint8_t> stream;
        for (int row : order)
            for (int x = 0; x < w; ++x)
                stream.push_back(uint8_t(row % 16));
        GifParts p;
        p.Width = w;
        p.Height = h;
        p.Bits = 4;
        p.Interlaced = true;
        p.Data = PlainCodes(stream, 4);
        std::vector<uint8_t> bytes = BuildGif(p);
        TGIFImage image;
        Load(image, bytes);
        RefGif ref = DecodeWithGiflib(bytes);
        ASSERT_TRUE(ref.Ok);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(image.Images()[0]->Pixels(x, y), y % 16) << x << "," << y;
        EXPECT_EQ(0, std::memcmp(image.Images()[0]->Data(), ref.Frames[0].Pixels.data(), size_t(w * h)));
    }
}

// Code streams that decode to the same pixels: the decoder starts as after a clear code, skips
// repeated clears, takes a code-size byte of 9 as 8, and goes on with 12-bit codes and no new
// entries once the table is full.
TEST(GIFDecoder, EquivalentCodeStreams)
{
    std::vector<uint8_t> pixels(64);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i * 7) % 4);

    struct Case {
        const char *Name;
        std::vector<uint8_t> Data;
    };
    CodeWriter clears(2);
    for (int i = 0; i < 5; ++i)
        clears.Put(clears.Clear());
    for (uint8_t p : pixels) {
        if (clears.Next() >= 7)
            clears.Put(clears.Clear());
        clears.Put(p);
    }
    clears.Put(clears.End());

    // Code size 8 written, 9 in the code-size byte.
    CodeWriter eight(8);
    eight.Put(eight.Clear());
    for (uint8_t p : pixels)
        eight.Put(p);
    eight.Put(eight.End());

    std::vector<Case> cases;
    cases.push_back({"leading clear", PlainCodes(pixels, 2, true)});
    cases.push_back({"no leading clear", PlainCodes(pixels, 2, false)});
    cases.push_back({"repeated clears", clears.Data()});
    cases.push_back({"code size 9", eight.Data(9)});
    for (auto &c : cases) {
        SCOPED_TRACE(c.Name);
        GifParts p;
        p.Width = 8;
        p.Height = 8;
        p.Bits = 2;
        p.Data = c.Data;
        TGIFImage image;
        Warnings w;
        w.Attach(image);
        Load(image, BuildGif(p));
        ASSERT_EQ(0, std::memcmp(image.Images()[0]->Data(), pixels.data(), pixels.size()));
        EXPECT_TRUE(w.List.empty()) << w.List.front();
    }
}

TEST(GIFDecoder, FullTableContinuesWithTwelveBitCodes)
{
    // 4000 root codes fill the table (no clear); then strings of existing codes follow.
    CodeWriter w(8);
    w.Put(w.Clear());
    std::vector<uint8_t> expect;
    for (int i = 0; i < 4000; ++i) {
        w.Put(i % 256);
        expect.push_back(uint8_t(i % 256));
    }
    ASSERT_EQ(w.Next(), 4096);
    // Code 258 is "0 1" (first entry): used with the table full.
    for (int i = 0; i < 50; ++i) {
        w.Put(258);
        expect.push_back(0);
        expect.push_back(1);
    }
    w.Put(w.End());
    GifParts p;
    p.Width = int(expect.size());
    p.Height = 1;
    p.Bits = 8;
    p.Data = w.Data();
    std::vector<uint8_t> bytes = BuildGif(p);
    TGIFImage image;
    Load(image, bytes);
    ASSERT_EQ(0, std::memcmp(image.Images()[0]->Data(), expect.data(), expect.size()));
    RefGif ref = DecodeWithGiflib(bytes);
    ASSERT_TRUE(ref.Ok);
    EXPECT_EQ(ref.Frames[0].Pixels, expect);
}

// Damaged data: the pixels not decoded keep the fill (the transparent index when there is
// one), a warning is given, and nothing reads outside the data.
TEST(GIFDecoder, DamagedDataKeepsFill)
{
    std::vector<uint8_t> pixels(100, 1);
    struct Case {
        const char *Name;
        int Transparent;
        std::vector<uint8_t> Data;
        bool CutFile;
        const char *Warning;
    };
    std::vector<uint8_t> good = PlainCodes(pixels, 2);
    std::vector<uint8_t> shortBlock(good.begin(), good.begin() + 10); // size byte promises more
    CodeWriter bad(2);
    bad.Put(bad.Clear());
    bad.Put(1);
    bad.Put(1);
    bad.Put(1);
    ASSERT_EQ(bad.Next(), 8);
    bad.Put(12); // beyond the next free code
    bad.Put(bad.End());
    CodeWriter early(2);
    early.Put(early.Clear());
    for (int i = 0; i < 10; ++i)
        early.Put(1);
    early.Put(early.End());
    std::vector<Case> cases = {
        {"file ends inside data", 3, shortBlock, true, "Premature end of data"},
        {"file ends inside data, opaque", -1, shortBlock, true, "Premature end of data"},
        {"code beyond the table", 3, bad.Data(), false, "Invalid LZW code"},
        {"end code comes early", 2, early.Data(), false, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Name);
        GifParts p;
        p.Width = 10;
        p.Height = 10;
        p.Data = c.Data;
        p.Trailer = !c.CutFile;
        if (c.Transparent >= 0)
            p.Extensions = GraphicControl(0, 0, c.Transparent);
        TGIFImage image;
        Warnings w;
        w.Attach(image);
        Load(image, BuildGif(p));
        const uint8_t *d = image.Images()[0]->Data();
        uint8_t fill = uint8_t(c.Transparent >= 0 ? c.Transparent : 0);
        EXPECT_EQ(d[0], 1);
        EXPECT_EQ(d[99], fill);
        if (c.Warning) {
            EXPECT_TRUE(w.Has(c.Warning));
        }
    }
}

// A file cut short inside the first frame's image data: what decodes is kept, rows equal to
// those giflib reads of the same cut file, and the frame tells it is incomplete.
TEST(GIFDecoder, FileCutInsideImageDataKeepsWhatDecodesAndTellsIt)
{
    for (const char *name : {"PyBanner048.gif", "logo64.gif"}) {
        const std::vector<uint8_t> whole = ReadFile(Fixture(name));
        TGIFImage full;
        Load(full, whole);
        ASSERT_FALSE(full.Images()[0]->Incomplete());
        // The first frame's data: after its descriptor and colour table, up to the trailer.
        size_t data = 13 + ((whole[10] & 0x80) ? 3 * (2 << (whole[10] & 7)) : 0);
        while (whole[data] == 0x21) { // extensions: label, then sub-blocks
            data += 2;
            while (whole[data] != 0)
                data += whole[data] + 1;
            ++data;
        }
        ASSERT_EQ(whole[data], 0x2C);
        const uint8_t packed = whole[data + 9];
        data += 10 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
        ASSERT_FALSE(packed & 0x40) << "rows in order";
        const int width = full.Images()[0]->Width(), height = full.Images()[0]->Height();
        for (size_t cut = data + 1; cut + 16 < whole.size(); cut += 7) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
            TGIFImage image;
            ASSERT_NO_THROW(Load(image, bytes));
            TGIFSubImage *f = image.Images()[0];
            EXPECT_TRUE(f->Incomplete());
            EXPECT_FALSE(image.StillImage().isNull());
            int refHeight = 0;
            const std::vector<std::vector<uint8_t>> rows = GiflibRows(bytes, &refHeight);
            ASSERT_EQ(refHeight, height);
            EXPECT_LT(int(rows.size()), height);
            for (size_t y = 0; y < rows.size(); ++y)
                ASSERT_EQ(std::vector<uint8_t>(f->Scanline(int(y)), f->Scanline(int(y)) + width), rows[y]) << y;
        }
    }
}

// The reader's tolerance: prefix before the signature, unknown version, zero bytes between
// blocks, missing trailer, wrong trailer, zero-size frame, frames beyond the screen.
TEST(GIFReader, ToleratedStreams)
{
    std::vector<uint8_t> pixels(16, 2);
    GifParts base;
    base.Data = PlainCodes(pixels, 2);
    struct Case {
        const char *Name;
        std::vector<uint8_t> Bytes;
        std::vector<const char *> Warnings;
        int ScreenW, ScreenH;
    };
    GifParts prefix = base;
    prefix.Prefix = {1, 2, 3, 4};
    std::vector<uint8_t> version = BuildGif(base);
    version[3] = '9';
    version[4] = '9';
    version[5] = 'z';
    std::vector<uint8_t> zeros = BuildGif(base);
    zeros.insert(zeros.end() - 1, {0, 0, 0});
    GifParts noTrailer = base;
    noTrailer.Trailer = false;
    std::vector<uint8_t> wrongTrailer = BuildGif(noTrailer);
    wrongTrailer.push_back(0x99);
    GifParts zeroSize = base;
    zeroSize.FrameWidth = 0;
    GifParts beyond = base;
    beyond.Left = 3;
    beyond.Top = 2;
    std::vector<Case> cases = {
        {"4-byte prefix", BuildGif(prefix), {}, 4, 4},
        {"version bytes", version, {}, 4, 4},
        {"zero bytes between blocks", zeros, {}, 4, 4},
        {"no trailer", BuildGif(noTrailer), {}, 4, 4},
        {"wrong trailer", wrongTrailer, {"Unknown GIF block type", "Invalid Image trailer"}, 4, 4},
        {"zero-size frame", BuildGif(zeroSize), {"Image exceeds Logical Screen size"}, 4, 4},
        {"frame beyond the screen", BuildGif(beyond), {}, 7, 6},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        Warnings w;
        w.Attach(image);
        ASSERT_NO_THROW(Load(image, c.Bytes));
        ASSERT_EQ(image.Images().Count(), 1);
        EXPECT_EQ(image.Images()[0]->Pixels(1, 1), 2);
        EXPECT_EQ(image.Width(), c.ScreenW);
        EXPECT_EQ(image.Height(), c.ScreenH);
        std::vector<std::string> expect(c.Warnings.begin(), c.Warnings.end());
        EXPECT_EQ(w.List, expect);
    }
}

// A frame descriptor that the data ends after is a frame without an image, and is told.
TEST(GIFReader, DescriptorWithoutDataHasNoImage)
{
    GifParts cut; // no code-size byte, no sub-blocks, no trailer
    cut.Trailer = false;
    TGIFImage image;
    Warnings w;
    w.Attach(image);
    ASSERT_NO_THROW(Load(image, BuildGif(cut)));
    ASSERT_EQ(image.Images().Count(), 1);
    EXPECT_TRUE(image.Images()[0]->Empty());
    EXPECT_TRUE(w.Has("Premature end of data"));
}

// Faults that stop the load, each with its message.
TEST(GIFReader, Faults)
{
    std::vector<uint8_t> pixels(16, 2);
    GifParts base;
    base.Data = PlainCodes(pixels, 2);
    std::vector<uint8_t> good = BuildGif(base);

    std::vector<uint8_t> signature = good;
    signature[0] = 'X';
    GifParts huge = base;
    huge.Width = 65535;
    huge.Height = 65535;
    huge.FrameWidth = 65535;
    huge.FrameHeight = 65535;
    std::vector<uint8_t> truncatedHeader(good.begin(), good.begin() + 9);
    GifParts cutFrame = base;
    cutFrame.Extensions = GraphicControl(1, 5, -1);
    std::vector<uint8_t> cut = BuildGif(cutFrame);
    cut.resize(13 + 12 + 8 + 5); // inside the only frame's descriptor

    struct Case {
        const char *Name;
        std::vector<uint8_t> Bytes;
        const char *Message;
    } cases[] = {
        {"signature", signature, "Invalid GIF signature"},
        {"65535 x 65535 frame", BuildGif(huge), "Image is too large"},
        {"truncated header", truncatedHeader, "Premature end of data"},
        {"no frame read intact", cut, "Premature end of data"},
        {"35 bytes claiming 11000 x 11000", ReadFile(Fixture("faults/amplify.gif")), "Image is too large"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        std::vector<std::pair<TProgressStage, int>> progress;
        image.OnProgress = [&](TProgressStage s, int percent, bool, const std::string &) { progress.push_back({s, percent}); };
        try {
            Load(image, c.Bytes);
            ADD_FAILURE() << "no exception";
        } catch (const GIFException &e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        // The end of loading is reported, with 0 %, also when loading fails.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), std::make_pair(psEnding, 0));
    }
}

// Graphic control and plain-text blocks whose size byte is wrong are read as sub-blocks: the
// fields come from what is there, and the frame after them still decodes.
TEST(GIFReader, FixedSizeBlocksStayInStep)
{
    std::vector<uint8_t> pixels(16, 3);
    auto load = [&](TGIFImage &image, uint8_t label, int size, const std::vector<uint8_t> &fields,
                    const std::vector<uint8_t> &tail) {
        GifParts p;
        p.Data = PlainCodes(pixels, 2);
        p.Extensions = {0x21, label, uint8_t(size)};
        for (int i = 0; i < size; ++i)
            p.Extensions.push_back(i < int(fields.size()) ? fields[size_t(i)] : uint8_t(0xAA));
        p.Extensions.insert(p.Extensions.end(), tail.begin(), tail.end());
        Load(image, BuildGif(p));
        ASSERT_EQ(image.Images().Count(), 1);
        EXPECT_EQ(image.Images()[0]->Pixels(3, 3), 3);
        ASSERT_EQ(image.Images()[0]->Extensions.Count(), 1);
    };
    for (int size : {2, 4, 6}) {
        SCOPED_TRACE(size);
        TGIFImage image;
        load(image, 0xF9, size, {0x09 /* disposal 2, transparent */, 5, 0, 3}, {0});
        auto gce = image.Images()[0]->GraphicControlExtension();
        ASSERT_NE(gce, nullptr);
        if (size >= 4) {
            EXPECT_TRUE(image.Images()[0]->Transparent());
            EXPECT_EQ(gce->Delay, 5);
            EXPECT_EQ(gce->Disposal(), 2);
            image.Images()[0]->Extensions.Delete(0); // removing it clears the mark
            EXPECT_FALSE(image.Images()[0]->Transparent());
            EXPECT_EQ(image.Images()[0]->GraphicControlExtension(), nullptr);
        }
    }
    for (int size : {8, 12, 14}) {
        SCOPED_TRACE(size);
        TGIFImage image;
        load(image, 0x01, size, {1, 2}, {2, 'o', 'k', 0});
        auto text = dynamic_cast<TGIFTextExtension *>(image.Images()[0]->Extensions[0]);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->Left, 0x0201);
        EXPECT_EQ(text->Text, std::vector<std::string>{"ok"});
    }
}

TEST(GIFReader, ApplicationExtensions)
{
    std::vector<uint8_t> pixels(16, 1);
    GifParts p;
    p.Data = PlainCodes(pixels, 2);
    p.Extensions = {0x21, 0xFF, 11, 'A', 'N', 'I', 'M', 'E', 'X', 'T', 'S', '1', '.', '0', 3, 1, 7, 0, 0,
                    0x21, 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P', 2, 'h', 'i', 1, '!', 0,
                    0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0};
    TGIFImage image;
    Load(image, BuildGif(p));
    auto &ext = image.Images()[0]->Extensions;
    ASSERT_EQ(ext.Count(), 3);
    auto loop = dynamic_cast<TGIFAppExtNSLoop *>(ext[0]);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->Loops, 7);
    auto unknown = dynamic_cast<TGIFUnknownAppExtension *>(ext[1]);
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->Blocks.size(), 2u);
    EXPECT_EQ(std::string(unknown->Blocks[0].begin(), unknown->Blocks[0].end()), "hi");
    auto comment = dynamic_cast<TGIFCommentExtension *>(ext[2]);
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->Text, std::vector<std::string>{"hello"});
}

TEST(GIFReader, GlobalTableOf256Colors)
{
    GifParts p;
    p.Bits = 8;
    p.Data = PlainCodes(std::vector<uint8_t>(16, 200), 8);
    TGIFImage image;
    Load(image, BuildGif(p));
    EXPECT_EQ(image.Header().ColorMap.Count(), 256);
    EXPECT_EQ(image.Images()[0]->Pixels(0, 0), 200);
}

// Frames are decoded when first used: a still image of a long animation decodes one frame.
TEST(GIFReader, StillImageDecodesOnlyTheFirstFrame)
{
    TGIFImage image;
    image.LoadFromFile(Fixture("spinner.gif"));
    ASSERT_GT(image.Images().Count(), 1);
    QImage still;
    image.AssignTo(still);
    EXPECT_EQ(still.size(), QSize(image.Width(), image.Height()));
    EXPECT_TRUE(image.Images()[0]->Decoded());
    for (int i = 1; i < image.Images().Count(); ++i)
        EXPECT_FALSE(image.Images()[i]->Decoded());
}

// Blocks a decoder cannot process are skipped with a warning, as giflib and Pillow skip them;
// the picture and the other blocks stay.
TEST(GIFReader, UnprocessableBlocksAreSkipped)
{
    struct Case {
        const char *File;
        const char *Warning;
    } cases[] = {
        {"skip-label.gif", "Unknown extension type"},
        {"skip-loop.gif", "Invalid GIF data"},
        {"skip-app8.gif", "Unsupported Application Extension block size"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.File);
        std::vector<uint8_t> bytes = ReadFile(Fixture(std::string("faults/") + c.File));
        RefGif ref = DecodeWithGiflib(bytes);
        ASSERT_TRUE(ref.Ok);
        TGIFImage image;
        Warnings w;
        w.Attach(image);
        ASSERT_NO_THROW(Load(image, bytes));
        EXPECT_EQ(w.List, std::vector<std::string>{c.Warning});
        ASSERT_EQ(image.Images().Count(), 1);
        TGIFSubImage *f = image.Images()[0];
        EXPECT_EQ(f->Extensions.Count(), 0);
        ASSERT_EQ(f->Width() * f->Height(), int(ref.Frames[0].Pixels.size()));
        EXPECT_EQ(std::memcmp(f->Data(), ref.Frames[0].Pixels.data(), ref.Frames[0].Pixels.size()), 0);
    }

    // A skipped block leaves the blocks around it in step: a comment before and a graphic
    // control extension after an unknown label both reach the frame.
    GifParts p;
    p.Data = PlainCodes(std::vector<uint8_t>(16, 1), 2);
    p.Extensions = {0x21, 0xFE, 2, 'h', 'i', 0, 0x21, 0x77, 3, 1, 2, 3, 0};
    std::vector<uint8_t> control = GraphicControl(2, 40, 3);
    p.Extensions.insert(p.Extensions.end(), control.begin(), control.end());
    TGIFImage image;
    Load(image, BuildGif(p));
    TGIFSubImage *f = image.Images()[0];
    ASSERT_EQ(f->Extensions.Count(), 2);
    ASSERT_NE(f->GraphicControlExtension(), nullptr);
    EXPECT_EQ(f->GraphicControlExtension()->Delay, 40);
    EXPECT_EQ(f->TransparentIndex(), 3);
}

// A damaged tail (a cut inside the next frame's descriptor or colour table or inside a looping
// block, junk after a trailing extension) keeps the frames read intact, and a stray byte before
// an image descriptor is stepped over instead of being read as one. The still image equals
// Pillow's first frame.
TEST(GIFReader, DamagedFilesKeepWhatIsIntact)
{
    struct Case {
        const char *File;
        const char *Warning;
    } cases[] = {
        {"tail-descriptor.gif", "Premature end of data"},
        {"tail-colormap.gif", "Premature end of data"},
        {"tail-loop.gif", "Premature end of data"},
        {"tail-junk.gif", "Invalid extension introducer"},
        {"stray-byte.gif", "Invalid extension introducer"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.File);
        std::string path = Fixture(std::string("faults/") + c.File);
        QImage pillow = PillowFirstFrame(path);
        ASSERT_FALSE(pillow.isNull());
        TGIFImage image;
        Warnings w;
        w.Attach(image);
        ASSERT_NO_THROW(image.LoadFromFile(path));
        EXPECT_TRUE(w.Has(c.Warning));
        ASSERT_GE(image.Images().Count(), 1);
        for (int i = 1; i < image.Images().Count(); ++i)
            EXPECT_TRUE(image.Images()[i]->Empty()) << "frame " << i;
        EXPECT_EQ(DifferentPixels(image.StillImage(), pillow), 0);
    }
}

// Memory follows what the data can fill: 35 bytes claiming a huge frame are refused within a
// few megabytes, a stray byte makes no giant frame, many frames are bounded together, and a
// huge screen with a small frame loads with a still image of the frame's extent.
TEST(GIFReader, MemoryFollowsTheData)
{
    if (!ResetPeakMemory())
        GTEST_SKIP() << "peak memory cannot be reset here";
    const long limitKB = 50 * 1024;
    for (const char *name : {"amplify.gif", "stray-byte.gif"}) {
        SCOPED_TRACE(name);
        ResetPeakMemory();
        long base = MemoryKB("VmRSS");
        {
            TGIFImage image;
            try {
                image.LoadFromFile(Fixture(std::string("faults/") + name));
                image.StillImage();
            } catch (const GIFException &) {
            }
            for (int i = 0; i < image.Images().Count(); ++i)
                EXPECT_LE(image.Images()[i]->Width() * image.Images()[i]->Height(), 40 * 30);
        }
        EXPECT_LT(MemoryKB("VmHWM") - base, limitKB);
    }

    // Many frames that each stay below the floor claim no more together: the frames beyond what
    // the bytes can back are a damaged tail.
    {
        SCOPED_TRACE("many-frames.gif");
        ResetPeakMemory();
        long base = MemoryKB("VmRSS");
        TGIFImage image;
        Warnings w;
        w.Attach(image);
        ASSERT_NO_THROW(image.LoadFromFile(Fixture("faults/many-frames.gif")));
        EXPECT_TRUE(w.Has("Image is too large"));
        ASSERT_GE(image.Images().Count(), 1);
        EXPECT_LT(image.Images().Count(), 10);
        for (int i = 0; i < image.Images().Count(); ++i)
            image.Images()[i]->Data();
        EXPECT_LT(MemoryKB("VmHWM") - base, limitKB);
    }

    std::vector<uint8_t> bytes = ReadFile(Fixture("faults/huge-screen.gif"));
    RefGif ref = DecodeWithGiflib(bytes);
    ASSERT_TRUE(ref.Ok);
    ResetPeakMemory();
    long base = MemoryKB("VmRSS");
    TGIFImage image;
    ASSERT_NO_THROW(Load(image, bytes));
    EXPECT_EQ(image.Width(), 65535);
    QImage still = image.StillImage();
    EXPECT_LT(MemoryKB("VmHWM") - base, limitKB);
    ASSERT_EQ(still.size(), QSize(10, 10));
    ASSERT_EQ(ref.Frames.size(), 1u);
    TGIFColorMap &map = image.Header().ColorMap;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            TGIFColor c = map.Color(ref.Frames[0].Pixels[size_t(y * 10 + x)]);
            ASSERT_EQ(still.pixel(x, y), qRgb(c.Red, c.Green, c.Blue)) << x << "," << y;
        }
}

// An animation on a huge screen draws its still frame instead of a screen-sized buffer.
TEST(GIFReader, HugeScreenAnimationDraws)
{
    TGIFImage image;
    image.LoadFromFile(Fixture("faults/huge-screen.gif"));
    QImage second(10, 10, QImage::Format_RGB32);
    second.fill(qRgb(0, 0, 255));
    image.Add(second);
    image.PaintFlags = gfAnimate | gfTransparent;
    TImageCanvas canvas(20, 20);
    ResetPeakMemory();
    long base = MemoryKB("VmRSS");
    image.Draw(canvas, {0, 0, 20, 20});
    EXPECT_LT(MemoryKB("VmHWM") - base, 50 * 1024);
    EXPECT_EQ(canvas.Draws, 1);
}
