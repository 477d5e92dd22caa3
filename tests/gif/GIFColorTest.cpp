// Colour reduction, lookups, ditherers, the octree, row access, frames made from pictures and
// the optimiser.
#include "GIFTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include <cmath>
#include <random>
#include <set>

using namespace giftest;

namespace {

QImage Solid(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

QImage Gradient(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), (x + y) * 255 / (w + h - 2)));
    return img;
}


} // namespace

TEST(GIFColor, LookupValues)
{
    struct Case {
        int Method;
        QRgb Colour;
        int Index;
    } cases[] = {
        {6, qRgb(255, 0, 0), 180}, {6, qRgb(0, 255, 0), 30}, {6, qRgb(0, 0, 255), 5},
        {4, qRgb(128, 128, 128), 1}, {4, qRgb(127, 127, 127), 0}, // 77 + 150 + 29 = 256
        {5, qRgb(100, 100, 100), 100}, {3, qRgb(0xB0, 0xB0, 0xB0), 2}, {1, qRgb(250, 250, 250), 19},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Method);
        QImage r = ReduceColors(Solid(3, 2, c.Colour), c.Method, 0, 8);
        ASSERT_EQ(r.format(), QImage::Format_Indexed8);
        EXPECT_EQ(r.pixelIndex(0, 0), c.Index);
        EXPECT_EQ(r.pixelIndex(2, 1), c.Index);
    }
    EXPECT_TRUE(ReduceColors(Solid(2, 2, 0), 2, 0, 8).isNull());  // no halftone palette here
    EXPECT_TRUE(ReduceColors(Solid(2, 2, 0), 10, 0, 8).isNull()); // unknown method
    EXPECT_TRUE(ReduceColors(Solid(2, 2, 0), 6, 7, 8).isNull());  // unknown ditherer
    EXPECT_EQ(ReduceColors(Solid(2, 2, 0), 0, 0, 8).format(), QImage::Format_RGB888);
}

TEST(GIFColor, SystemFramedQuantization)
{
    QImage r = ReduceColors(Gradient(64, 64), 8, 0, 8);
    ASSERT_EQ(r.colorCount(), 256);
    TGIFPalette sys = GIFSystemPalette();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(r.color(i), qRgb(sys[size_t(i)].Red, sys[size_t(i)].Green, sys[size_t(i)].Blue));
        EXPECT_EQ(r.color(246 + i), qRgb(sys[size_t(10 + i)].Red, sys[size_t(10 + i)].Green, sys[size_t(10 + i)].Blue));
    }
}

// With no more colours than the octree may keep, quantizing loses nothing.
TEST(GIFColor, OctreeLosslessForFewColours)
{
    QImage src(40, 30, QImage::Format_RGB32);
    std::mt19937 rng(4);
    std::vector<QRgb> colours;
    for (int i = 0; i < 60; ++i)
        colours.push_back(qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            src.setPixel(x, y, colours[rng() % colours.size()]);
    QImage r = ReduceColors(src, 7, 0, 6); // 64 colours allowed
    ASSERT_FALSE(r.isNull());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(r.pixel(x, y), src.pixel(x, y));
    TColorQuantizer q(4);
    for (int i = 0; i < 100; ++i)
        q.AddColor(i * 2, 255 - i, i);
    EXPECT_LE(q.Palette().size(), 4u);
}

// Error diffusion keeps the mean colour of a smooth picture, where plain lookup drifts.
TEST(GIFColor, ErrorDiffusionKeepsTheMean)
{
    QImage src(96, 96, QImage::Format_RGB32);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            src.setPixel(x, y, qRgb(90 + x / 8, 90 + x / 8, 90 + x / 8));
    auto meanGrey = [](const QImage &img) {
        double sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                sum += qRed(img.pixel(x, y));
        return sum / (img.width() * img.height());
    };
    double target = meanGrey(src);
    for (int mode = 1; mode <= 6; ++mode) {
        SCOPED_TRACE(mode);
        QImage r = ReduceColors(src, 4, mode, 8); // black and white
        ASSERT_FALSE(r.isNull());
        EXPECT_NEAR(meanGrey(r), target, 3.0);
    }
    EXPECT_GT(std::fabs(meanGrey(ReduceColors(src, 4, 0, 8)) - target), 50.0);
}

TEST(GIFColor, DitherEngineDirection)
{
    TNetscapeColorLookup lookup;
    TFloydSteinbergDitherer d(5, &lookup);
    EXPECT_EQ(d.Direction(), 1);
    d.NextLine();
    EXPECT_EQ(d.Direction(), -1);
    EXPECT_EQ(d.Column(), 4);
    EXPECT_EQ(CreateDitherer(7, 5, &lookup), nullptr);
}

TEST(GIFRowAccess, WriterChecks)
{
    QImage target;
    try {
        TDIBWriter w(target, {}, 2, 2, pf16bit);
        ADD_FAILURE();
    } catch (const GIFException &e) {
        EXPECT_STREQ(e.what(), "Unsupported PixelFormat");
    }
    EXPECT_THROW(TDIBWriter(target, {}, 0, 2, pf8bit), GIFException);
    {
        TDIBWriter w(target, {{1, 2, 3}, {4, 5, 6}}, 3, 2, pf8bit);
        for (int row : {-1, 2}) {
            try {
                w.Scanline(row);
                ADD_FAILURE();
            } catch (const GIFException &e) {
                EXPECT_STREQ(e.what(), "Scan line index out of range");
            }
        }
        w.Scanline(0)[2] = 1;
        w.Scanline(1)[0] = 1;
    }
    ASSERT_EQ(target.size(), QSize(3, 2));
    EXPECT_EQ(target.pixel(2, 0), qRgb(4, 5, 6));
    EXPECT_EQ(target.pixel(0, 1), qRgb(4, 5, 6));
    EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3));
}

// A picture with alpha becomes a transparent frame; written, giflib and Qt see the same.
TEST(GIFPictureFromImage, AlphaBecomesTransparentIndex)
{
    QImage src(6, 4, QImage::Format_ARGB32);
    src.fill(qRgba(255, 0, 0, 255));
    src.setPixel(1, 1, qRgba(0, 0, 0, 0));
    src.setPixel(4, 2, qRgba(0, 255, 0, 10));
    TGIFImage image;
    image.ReductionMethod = 0; // exact colours
    TGIFSubImage *f = image.Add(src);
    ASSERT_TRUE(f->Transparent());
    int t = f->TransparentIndex();
    EXPECT_EQ(f->Pixels(1, 1), t);
    EXPECT_EQ(f->Pixels(4, 2), t);
    EXPECT_NE(f->Pixels(0, 0), t);
    TGIFOutputStream out;
    image.SaveToStream(out);
    RefGif ref = DecodeWithGiflib(out.Bytes);
    ASSERT_TRUE(ref.Ok);
    EXPECT_EQ(ref.Frames[0].Transparent, t);
    QImage still = image.StillImage();
    EXPECT_EQ(qAlpha(still.pixel(1, 1)), 0);
    EXPECT_EQ(still.pixel(0, 0), qRgb(255, 0, 0));

    // More than 256 exact colours overflow; the web method reduces them.
    TGIFImage many;
    many.ReductionMethod = 0;
    EXPECT_THROW(many.Add(Gradient(40, 40)), GIFException);
    TGIFImage web;
    TGIFSubImage *w = web.Add(Gradient(40, 40));
    EXPECT_EQ(w->ColorMap.Count(), 216);
}

// The optimiser keeps the animation's appearance, as Qt composes it, and makes it smaller.
TEST(GIFOptimize, KeepsAppearance)
{
    // Three full-screen frames that differ in a small square each.
    TGIFImage image;
    for (int i = 0; i < 16; ++i)
        image.Header().ColorMap.Add({uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)});
    for (int k = 0; k < 3; ++k) {
        auto f = new TGIFSubImage(&image);
        f->SetBounds(0, 0, 40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                f->Data()[y * 40 + x] = uint8_t((x / 5 + y / 5) % 8);
        for (int y = 10; y < 15; ++y)
            for (int x = 5 + k * 10; x < 12 + k * 10; ++x)
                f->Data()[y * 40 + x] = uint8_t(9 + k);
        auto gce = std::make_unique<TGIFGraphicControlExtension>(f);
        gce->Delay = 20;
        gce->SetDisposal(1);
        f->Extensions.Add(std::move(gce));
        auto comment = std::make_unique<TGIFCommentExtension>(f);
        comment->Text = {"frame"};
        f->Extensions.Add(std::move(comment));
        image.Add(f);
    }
    TGIFOutputStream before;
    image.SaveToStream(before);
    image.Optimize(optCrop | optMerge | optCleanup | optColorMaps, 0, 0, 8);
    TGIFOutputStream after;
    image.SaveToStream(after);
    EXPECT_LT(after.Bytes.size(), before.Bytes.size());
    EXPECT_LT(image.Images()[2]->Width(), 40); // cropped to what changes
    std::vector<QImage> a = QtFrames(before.Bytes), b = QtFrames(after.Bytes);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(a[i] == b[i]) << "frame " << i;

    TGIFImage spinner;
    spinner.LoadFromFile(Fixture("spinner.gif"));
    TGIFOutputStream s1, s2;
    spinner.SaveToStream(s1);
    spinner.Optimize(optCrop | optMerge | optCleanup | optColorMaps, 0, 0, 8);
    spinner.SaveToStream(s2);
    a = QtFrames(s1.Bytes);
    b = QtFrames(s2.Bytes);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(a[i] == b[i]) << "spinner frame " << i;

    TGIFImage one;
    one.LoadFromFile(Fixture("logo64.gif"));
    EXPECT_THROW(one.Optimize(optReduceColors, 9, 0, 8), GIFException);
}

// Dropping the restore of a frame that the next opaque frame covers must not change what a
// later "restore to previous" returns to.
TEST(GIFOptimize, DisposalSimplificationKeepsTheRestoredState)
{
    struct FrameDef {
        int Left, Top, Size, Colour, Disposal;
    };
    for (int firstDisposal : {2, 3}) {
        SCOPED_TRACE(firstDisposal);
        TGIFImage image;
        for (TGIFColor c : {TGIFColor{255, 255, 255}, TGIFColor{200, 0, 0}, TGIFColor{0, 160, 0}, TGIFColor{0, 0, 220}})
            image.Header().ColorMap.Add(c);
        const FrameDef defs[] = {{0, 0, 10, 1, firstDisposal}, {0, 0, 10, 2, 3}, {0, 0, 2, 3, 1},
                                   {0, 0, 10, 1, 2}, {0, 0, 10, 2, 1}, {4, 4, 2, 3, 1}};
        for (const FrameDef &s : defs) {
            auto f = new TGIFSubImage(&image);
            f->SetBounds(s.Left, s.Top, s.Size, s.Size);
            std::fill_n(f->Data(), s.Size * s.Size, uint8_t(s.Colour));
            auto gce = std::make_unique<TGIFGraphicControlExtension>(f);
            gce->Delay = 10;
            gce->SetDisposal(s.Disposal);
            f->Extensions.Add(std::move(gce));
            image.Add(f);
        }
        TGIFOutputStream before, after;
        image.SaveToStream(before);
        image.Optimize(optCleanup, 0, 0, 8);
        image.SaveToStream(after);
        EXPECT_EQ(image.Images()[0]->GraphicControlExtension()->Disposal(), firstDisposal); // next one restores
        EXPECT_EQ(image.Images()[3]->GraphicControlExtension()->Disposal(), 0); // covered by the next one
        std::vector<QImage> a = QtFrames(before.Bytes), b = QtFrames(after.Bytes);
        ASSERT_EQ(a.size(), 6u);
        ASSERT_EQ(b.size(), a.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(a[i] == b[i]) << "frame " << i;
    }
}

// On a palette display frames are rendered dithered to the web palette; the transparent
// pixels keep alpha 0 in the transparent rendering.
TEST(GIFRender, WebPaletteRendering)
{
    GIFPaletteDisplay = true;
    TGIFImage image;
    image.LoadFromFile(Fixture("tai-ku.gif"));
    TGIFSubImage *f = image.Images()[0];
    QImage web = f->Bitmap();
    ASSERT_EQ(web.format(), QImage::Format_Indexed8);
    TGIFPalette palette = GIFWebPalette();
    std::set<QRgb> used;
    for (int y = 0; y < web.height(); ++y)
        for (int x = 0; x < web.width(); ++x)
            used.insert(web.pixel(x, y));
    for (QRgb c : used)
        EXPECT_EQ(qRed(c) % 51 + qGreen(c) % 51 + qBlue(c) % 51, 0);
    QImage t = f->TransparentBitmap();
    GIFPaletteDisplay = false;
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x)
            ASSERT_EQ(qAlpha(t.pixel(x, y)) == 0, f->Pixels(x, y) == f->TransparentIndex());
}

// Ordering a colour map by use renumbers pixels and the transparent index and drops colours
// no pixel uses; the picture looks the same.
TEST(GIFOptimize, ColorMapOrderedByUse)
{
    TGIFImage image;
    const TGIFColor c[4] = {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
    for (auto col : c)
        image.Header().ColorMap.Add(col);
    auto f = new TGIFSubImage(&image);
    f->SetBounds(0, 0, 4, 2);
    const uint8_t pixels[8] = {2, 2, 2, 3, 3, 1, 2, 3};
    std::memcpy(f->Data(), pixels, 8);
    auto gce = std::make_unique<TGIFGraphicControlExtension>(f);
    TGIFGraphicControlExtension *g = gce.get();
    f->Extensions.Add(std::move(gce));
    g->SetTransparentColorIndex(1);
    g->SetTransparent(true);
    image.Add(f);
    image.Header().BackgroundColorIndex = 3;
    QImage before = image.StillImage().copy();
    image.Optimize(optColorMaps, 0, 0, 8);
    EXPECT_EQ(image.BackgroundColor(), GIFColorToTColor(c[3])); // renumbered with the pixels
    TGIFColorMap &map = image.Header().ColorMap;
    ASSERT_EQ(map.Count(), 3); // colour 0 unused and dropped
    EXPECT_EQ(map.Color(0), c[2]);
    EXPECT_EQ(map.Color(1), c[3]);
    EXPECT_EQ(map.Color(2), c[1]);
    EXPECT_TRUE(map.Optimized());
    EXPECT_EQ(f->Pixels(0, 0), 0);
    EXPECT_EQ(f->TransparentIndex(), 2);
    EXPECT_EQ(image.StillImage(), before);
    EXPECT_EQ(image.Version(), gv89a); // a sorted map needs 89a
}

namespace {

// Distinct colours of a palette, and of the pixels of an indexed picture.
size_t DistinctColours(const TGIFPalette &palette)
{
    std::set<uint32_t> s;
    for (TGIFColor c : palette)
        s.insert(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
    return s.size();
}

size_t DistinctPixels(const QImage &image)
{
    std::set<QRgb> s;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            s.insert(image.pixel(x, y));
    return s.size();
}

// The states an animation shows and how long each lasts (hundredths of a second): equal states
// in a row count as one.
struct Shown {
    QImage State;
    int Delay;
};

void AddState(std::vector<Shown> &timeline, const QImage &state, int delay)
{
    if (!timeline.empty() && DifferentPixels(timeline.back().State, state) == 0)
        timeline.back().Delay += delay;
    else
        timeline.push_back({state, delay});
}

// The timeline as the outside readers see the stream: Qt composes the states, giflib reads the
// delays.
std::vector<Shown> OutsideTimeline(const std::vector<uint8_t> &bytes)
{
    std::vector<QImage> frames = QtFrames(bytes);
    RefGif ref = DecodeWithGiflib(bytes);
    std::vector<Shown> timeline;
    if (!ref.Ok || frames.size() != ref.Frames.size())
        return timeline;
    for (size_t i = 0; i < frames.size(); ++i)
        AddState(timeline, frames[i], ref.Frames[i].Delay);
    return timeline;
}

// The timeline as the codec's own painter shows the picture (sped up, played once).
std::vector<Shown> PainterTimeline(TGIFImage &image)
{
    TImageCanvas canvas(image.Width(), image.Height());
    std::vector<Shown> timeline;
    image.PaintFlags = gfTransparent | gfAnimate | gfDirectPaint;
    image.SpeedPercent = 100000;
    image.OnFrameDone = [&](TGIFPainter *p) {
        TGIFGraphicControlExtension *gce = image.Images()[p->ActiveImage()]->GraphicControlExtension();
        AddState(timeline, canvas.Image.copy(), gce ? gce->Delay : 0);
    };
    image.Draw(canvas, {0, 0, image.Width(), image.Height()});
    image.OnFrameDone = nullptr;
    return timeline;
}

void ExpectSameTimeline(const std::vector<Shown> &a, const std::vector<Shown> &b)
{
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(DifferentPixels(a[i].State, b[i].State), 0) << "state " << i;
        EXPECT_EQ(a[i].Delay, b[i].Delay) << "state " << i;
    }
}

int DelaySum(const std::vector<uint8_t> &bytes)
{
    int sum = 0;
    for (const RefFrame &f : DecodeWithGiflib(bytes).Frames)
        sum += f.Delay;
    return sum;
}

} // namespace

// The octree returns as many colours as asked for whenever the picture has them: pruning a
// node stops merging its children once the count fits, also at the root.
TEST(GIFColor, OctreeKeepsTheRequestedColours)
{
    QImage four(8, 8, QImage::Format_RGB32);
    const QRgb corners[4] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 0, 255)};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            four.setPixel(x, y, corners[(y / 4) * 2 + x / 4]);
    QImage r = ReduceColors(four, 7, 0, 1);
    ASSERT_FALSE(r.isNull());
    EXPECT_EQ(r.colorCount(), 2);
    EXPECT_EQ(DistinctPixels(r), 2u);

    QImage gradient = Gradient(64, 64); // 4096 colours
    for (int bits : {1, 2, 4, 8}) {
        SCOPED_TRACE(bits);
        QImage g = ReduceColors(gradient, 7, 0, bits);
        ASSERT_FALSE(g.isNull());
        TGIFPalette palette;
        for (QRgb c : g.colorTable())
            palette.push_back({uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))});
        EXPECT_EQ(DistinctColours(palette), size_t(1) << bits);
        EXPECT_GE(DistinctPixels(g), bits == 8 ? 200u : size_t(1) << bits);
    }

    // Random pictures: never fewer colours than min(asked, present), never more than asked.
    std::mt19937 rng(11);
    for (int round = 0; round < 60; ++round) {
        int present = 1 + int(rng() % 400), asked = 1 + int(rng() % 256);
        std::vector<std::array<int, 3>> colours;
        std::set<uint32_t> seen;
        while (int(colours.size()) < present) {
            std::array<int, 3> c{int(rng() % 256), int(rng() % 256), int(rng() % 256)};
            if (round % 3 == 0) // close colours, deep in the tree
                c = {128 + int(rng() % 8), 64 + int(rng() % 8), int(rng() % 8)};
            if (seen.insert(uint32_t(c[0] << 16 | c[1] << 8 | c[2])).second)
                colours.push_back(c);
            else if (round % 3 == 0 && seen.size() >= 512)
                break;
        }
        TColorQuantizer q(asked);
        for (int k = 0; k < 3; ++k) { // each colour three times, in a new order each time
            std::shuffle(colours.begin(), colours.end(), rng);
            for (const auto &c : colours)
                q.AddColor(c[0], c[1], c[2]);
        }
        TGIFPalette p = q.Palette();
        EXPECT_LE(p.size(), size_t(asked)) << "round " << round;
        EXPECT_GE(DistinctColours(p), std::min<size_t>(size_t(asked), colours.size()))
            << "round " << round << ": " << colours.size() << " colours, " << asked << " asked";
    }
}

// Methods that fill all 256 entries still make a frame of a picture with transparent pixels:
// an entry is freed for the transparent index.
TEST(GIFPictureFromImage, TransparencyWithFullPalettes)
{
    QImage src(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            src.setPixel(x, y, (x + y) % 7 == 0 ? qRgba(0, 0, 0, 0) : qRgb(x * 4, y * 5, (x * y) % 256));
    struct Case {
        int Method, Bits;
    } cases[] = {{5, 8}, {7, 8}, {8, 8}};
    for (auto c : cases) {
        SCOPED_TRACE(c.Method);
        TGIFImage image;
        image.ReductionMethod = c.Method;
        image.ReductionBits = c.Bits;
        TGIFSubImage *f = nullptr;
        ASSERT_NO_THROW(f = image.Add(src));
        ASSERT_TRUE(f->Transparent());
        int t = f->TransparentIndex();
        EXPECT_LE(f->ColorMap.Count(), 256);
        QImage opaque = ReduceColors(src, c.Method, 0, c.Bits);
        int moved = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                bool hidden = (x + y) % 7 == 0;
                ASSERT_EQ(f->Pixels(x, y) == t, hidden) << x << "," << y;
                if (!hidden) {
                    TGIFColor got = f->ColorMap.Color(f->Pixels(x, y));
                    moved += qRgb(got.Red, got.Green, got.Blue) != opaque.pixel(x, y);
                }
            }
        EXPECT_LT(moved, 48 * 64 / 50); // at most one seldom used colour moved to its neighbour
        // giflib reads the saved frame with the same transparent pixels.
        TGIFOutputStream out;
        image.SaveToStream(out);
        RefGif ref = DecodeWithGiflib(out.Bytes);
        ASSERT_TRUE(ref.Ok);
        EXPECT_EQ(ref.Frames[0].Transparent, t);
        EXPECT_EQ(std::memcmp(ref.Frames[0].Pixels.data(), f->Data(), ref.Frames[0].Pixels.size()), 0);
    }
}

// The optimiser keeps every visible state for as long as it was shown, by Qt's and giflib's
// reading and by the codec's own painter, and keeps the background colour: a pause frame's
// delay is never lost, a pause after a restoring frame stays a pause, and an unused background
// entry stays in the colour map.
TEST(GIFOptimize, KeepsTimingAndBackground)
{
    for (const char *name : {"faults/pause.gif", "faults/restore-pause.gif", "faults/background.gif", "spinner.gif"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> before = ReadFile(Fixture(name));
        TGIFImage image;
        image.LoadFromData(before.data(), before.size());
        TColor background = image.BackgroundColor();
        std::vector<Shown> painted = PainterTimeline(image);
        image.Optimize(optCrop | optMerge | optCleanup | optColorMaps, 0, 0, 8);
        TGIFOutputStream after;
        image.SaveToStream(after);

        EXPECT_EQ(DelaySum(after.Bytes), DelaySum(before));
        ExpectSameTimeline(OutsideTimeline(after.Bytes), OutsideTimeline(before));
        ExpectSameTimeline(PainterTimeline(image), painted);

        TGIFImage reloaded;
        Warnings w;
        w.Attach(reloaded);
        reloaded.LoadFromData(after.Bytes.data(), after.Bytes.size());
        EXPECT_LT(reloaded.Header().BackgroundColorIndex, reloaded.Header().ColorMap.Count());
        EXPECT_EQ(reloaded.BackgroundColor(), background);
        EXPECT_TRUE(w.List.empty()) << w.List.front();
    }
}
