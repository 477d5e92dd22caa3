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
