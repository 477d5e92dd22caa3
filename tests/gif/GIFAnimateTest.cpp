// The animation painter: timing rules, composition against Qt's reading of the same file,
// stopping and destroying while it animates.
#include "GIFTestSupport.h"

#include <gtest/gtest.h>

#include "platform/QtCanvas.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImageReader>
#include <QPainter>
#include <QTimer>

using namespace giftest;

namespace {

void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct FrameSpec {
    int Left, Top, W, H, Colour, Disposal, Delay, Transparent;
};

// A picture whose frames are filled with one colour each, with a checker of transparent
// pixels when the frame has a transparent index.
std::unique_ptr<TGIFImage> Animation(const std::vector<FrameSpec> &specs, int w, int h, int loops = -1)
{
    auto image = std::make_unique<TGIFImage>();
    const TGIFColor colours[] = {{255, 255, 255}, {200, 0, 0}, {0, 160, 0}, {0, 0, 220}};
    for (auto c : colours)
        image->Header().ColorMap.Add(c);
    image->Header().Width = uint16_t(w);
    image->Header().Height = uint16_t(h);
    for (const FrameSpec &s : specs) {
        auto f = new TGIFSubImage(image.get());
        f->SetBounds(s.Left, s.Top, s.W, s.H);
        for (int y = 0; y < s.H; ++y)
            for (int x = 0; x < s.W; ++x)
                f->Data()[y * s.W + x] = uint8_t(s.Transparent >= 0 && (x + y) % 3 == 0 ? s.Transparent : s.Colour);
        if (loops >= 0 && image->Images().Count() == 0) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>(f);
            loop->Loops = uint16_t(loops);
            f->Extensions.Add(std::move(loop));
        }
        auto gce = std::make_unique<TGIFGraphicControlExtension>(f);
        gce->Delay = uint16_t(s.Delay);
        gce->SetDisposal(s.Disposal);
        TGIFGraphicControlExtension *g = gce.get();
        f->Extensions.Add(std::move(gce));
        if (s.Transparent >= 0) {
            g->SetTransparentColorIndex(s.Transparent);
            g->SetTransparent(true);
        }
        image->Add(f);
    }
    return image;
}


} // namespace

TEST(GIFPainterTiming, DelayAndWaitRules)
{
    auto image = Animation({{0, 0, 2, 2, 1, 1, 1, -1}, {0, 0, 2, 2, 2, 1, 0, -1}, {0, 0, 2, 2, 1, 1, 2000, -1}}, 2, 2);
    TGIFSubImage bare(image.get());
    struct Case {
        TGIFSubImage *Frame;
        bool Threaded;
        int Units;
    } cases[] = {
        {image->Images()[0], true, 3},    // 1 unit is raised to 3
        {image->Images()[1], true, 10},   // 0 means 10
        {&bare, true, 10},                // no graphic control
        {image->Images()[2], true, 2000}, // long delays kept by the timer painter
        {image->Images()[2], false, 1000},
    };
    for (auto &c : cases)
        EXPECT_EQ(TGIFPainter::FrameDelayUnits(c.Frame, c.Threaded), c.Units);
    TGIFPainter p(image.get(), nullptr, {0, 0, 2, 2}, GIFDefaultPaintFlags);
    EXPECT_EQ(p.WaitMs(10, 0), 100); // 10 ms per unit
    EXPECT_EQ(p.WaitMs(10, 40), 80); // half the overrun is made up
    p.SetSpeed(200);
    EXPECT_EQ(p.WaitMs(10, 0), 50);
    p.SetSpeed(0);
    EXPECT_EQ(p.WaitMs(10, 0), -1); // waits until stopped
}

// Painted straight on a canvas, each composed frame equals Qt's frame wherever Qt is opaque:
// disposal 1 (leave), 2 (background) and 3 (previous), transparent pixels, sub-rectangles.
TEST(GIFPainterCompose, FramesEqualQt)
{
    auto image = Animation({{0, 0, 20, 20, 1, 1, 3, -1},
                            {5, 5, 10, 10, 2, 2, 3, 0},
                            {0, 0, 6, 6, 3, 3, 3, -1},
                            {12, 12, 6, 6, 2, 1, 3, 0},
                            {2, 2, 8, 8, 3, 1, 3, -1}},
                           20, 20);
    std::vector<QImage> qt = QtFrames(*image);
    ASSERT_EQ(qt.size(), 5u);
    image->PaintFlags = gfTransparent | gfAnimate | gfDirectPaint; // not threaded: runs inside Draw
    TImageCanvas canvas(20, 20);
    std::vector<QImage> ours;
    int ends = 0;
    image->OnFrameDone = [&](TGIFPainter *) { ours.push_back(canvas.Image.copy()); };
    image->OnPaintEnd = [&](TGIFPainter *) { ++ends; };
    QElapsedTimer clock;
    clock.start();
    image->Draw(canvas, {0, 0, 20, 20});
    EXPECT_GE(clock.elapsed(), 4 * 30 - 5); // four waits of 3 units
    EXPECT_EQ(ends, 1);
    ASSERT_EQ(ours.size(), qt.size());
    for (size_t i = 0; i < qt.size(); ++i) {
        int mismatches = 0, compared = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (qAlpha(qt[i].pixel(x, y)) == 255) {
                    ++compared;
                    mismatches += ours[i].pixel(x, y) != qt[i].pixel(x, y);
                }
        EXPECT_EQ(mismatches, 0) << "frame " << i;
        EXPECT_GT(compared, 0);
    }
}

// The timer painter shows the frames in order and loops; Draw returns after the first frame
// and later draws show the picture's buffer.
TEST(GIFPainterTimer, AnimatesAndLoops)
{
    auto image = Animation({{0, 0, 4, 4, 1, 1, 3, -1}, {0, 0, 4, 4, 2, 1, 3, -1}, {0, 0, 4, 4, 3, 1, 3, -1}}, 4, 4, 2);
    std::vector<int> shown;
    int loops = 0, ends = 0;
    image->OnFramePaint = [&](TGIFPainter *p) { shown.push_back(p->ActiveImage()); };
    image->OnLoopStart = [&](TGIFPainter *) { ++loops; };
    image->OnPaintEnd = [&](TGIFPainter *) { ++ends; };
    TImageCanvas canvas(4, 4);
    image->Draw(canvas, {0, 0, 4, 4});
    ASSERT_NE(image->Painter(), nullptr);
    EXPECT_EQ(shown, std::vector<int>{0});
    EXPECT_EQ(canvas.Image.pixel(1, 1), qRgb(200, 0, 0));
    for (int i = 0; i < 100 && ends == 0; ++i)
        Spin(20);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(loops, 1);
    EXPECT_EQ(ends, 1);
    image->Draw(canvas, {0, 0, 4, 4}); // the buffer holds the last frame
    EXPECT_EQ(canvas.Image.pixel(1, 1), qRgb(0, 0, 220));
}

// Stopping a painter that waits for a long delay (11 minutes) ends it there, without running the
// event loop, and fires nothing more; destroying the picture, also from inside a painter event,
// is safe.
TEST(GIFPainterTimer, StopAndDestroyWhileAnimating)
{
    auto image = Animation({{0, 0, 4, 4, 1, 1, 65535, -1}, {0, 0, 4, 4, 2, 1, 65535, -1}}, 4, 4, 0);
    int painted = 0;
    image->OnFrameDone = [&](TGIFPainter *) { ++painted; };
    TImageCanvas canvas(4, 4);
    image->Draw(canvas, {0, 0, 4, 4});
    EXPECT_EQ(painted, 1);
    bool eventsRan = false;
    QTimer::singleShot(0, [&] { eventsRan = true; });
    image->StopDraw();
    EXPECT_FALSE(eventsRan);
    EXPECT_EQ(image->Painter(), nullptr);
    Spin(30);
    EXPECT_EQ(painted, 1);

    // Destroyed while its timer is pending.
    image->Draw(canvas, {0, 0, 4, 4});
    image.reset();
    Spin(30);

    // Destroyed by its own event handler.
    auto fast = Animation({{0, 0, 4, 4, 1, 1, 3, -1}, {0, 0, 4, 4, 2, 1, 3, -1}}, 4, 4, 0);
    TGIFImage *raw = fast.release();
    int calls = 0;
    raw->OnFrameDone = [&](TGIFPainter *p) {
        if (++calls == 2)
            delete p->Image();
    };
    raw->Draw(canvas, {0, 0, 4, 4});
    for (int i = 0; i < 20 && calls < 2; ++i)
        Spin(20);
    EXPECT_EQ(calls, 2);
    Spin(50);
    EXPECT_EQ(calls, 2);
}

// A still frame is drawn when the picture is not animated, at its place in the rectangle.
TEST(GIFPainterStill, DrawsStillFrameScaled)
{
    auto image = Animation({{0, 0, 4, 4, 1, 1, 3, -1}, {2, 2, 2, 2, 2, 1, 3, -1}}, 4, 4);
    image->PaintFlags &= ~gfAnimate;
    image->StillFrame = 1;
    TImageCanvas canvas(8, 8);
    image->Draw(canvas, {0, 0, 8, 8});
    EXPECT_EQ(canvas.Image.pixel(5, 5), qRgb(0, 160, 0));
    EXPECT_EQ(canvas.Image.pixel(1, 1), qRgb(255, 255, 255)); // untouched
    EXPECT_EQ(image->Painter(), nullptr);
}

// Disposal 2 on a canvas restores what the canvas showed before the animation when frames are
// drawn transparently, and the background colour otherwise.
TEST(GIFPainterCompose, DisposalTwoRestoresWhatTheCanvasShowed)
{
    const QRgb under = qRgb(10, 20, 30);
    struct Case {
        TGIFPaintFlags Extra;
        QRgb Restored;
    } cases[] = {{gfTransparent, under}, {0, qRgb(255, 255, 255)}};
    for (const Case &c : cases) {
        auto image = Animation({{0, 0, 4, 4, 1, 2, 3, -1}, {0, 0, 1, 1, 2, 1, 3, -1}}, 4, 4, 1);
        image->PaintFlags = gfAnimate | gfDirectPaint | c.Extra;
        TImageCanvas canvas(6, 6);
        canvas.Image.fill(under);
        std::vector<QImage> shown;
        image->OnFrameDone = [&](TGIFPainter *) { shown.push_back(canvas.Image.copy()); };
        image->Draw(canvas, {1, 1, 5, 5});
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].pixel(4, 4), qRgb(200, 0, 0));
        EXPECT_EQ(shown[1].pixel(1, 1), qRgb(0, 160, 0));
        EXPECT_EQ(shown[1].pixel(4, 4), c.Restored) << "flags " << c.Extra;
        EXPECT_EQ(shown[1].pixel(0, 0), under); // outside the rectangle
    }
}

// A painter without gfThreaded runs inside Draw; the application's quit ends it at once,
// fires nothing more, and the application's own loop still ends.
TEST(GIFPainterInline, StopsWhenTheApplicationQuits)
{
    auto image = Animation({{0, 0, 4, 4, 1, 1, 3, -1}, {0, 0, 4, 4, 2, 1, 3, -1}, {0, 0, 4, 4, 3, 1, 3, -1}}, 4, 4, 0);
    image->PaintFlags = gfAnimate | gfLoop | gfLoopForever | gfDirectPaint;
    TImageCanvas canvas(4, 4);
    int ends = 0, frames = 0;
    bool drawReturned = false;
    image->OnFrameDone = [&](TGIFPainter *) {
        if (++frames == 3) // the quit comes while the painter waits for the next frame
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    image->OnPaintEnd = [&](TGIFPainter *) { ++ends; };
    QTimer::singleShot(0, [&] {
        image->Draw(canvas, {0, 0, 4, 4});
        drawReturned = true;
    });
    EXPECT_EQ(QCoreApplication::exec(), 0); // never returns unless the quit ends the animation
    EXPECT_TRUE(drawReturned);
    EXPECT_GE(frames, 3);
    EXPECT_EQ(ends, 0);
    ASSERT_NE(image->Painter(), nullptr);
    EXPECT_TRUE(image->Painter()->Stopped());
    EXPECT_FALSE(image->Painter()->Running());
    int after = frames;
    Spin(80);
    EXPECT_EQ(frames, after);
}

// With gfValidateCanvas the painter stops before the next frame once the canvas's painter has
// ended; without it the timer keeps painting.
TEST(GIFPainterTimer, ValidateCanvasStopsOnEndedPainter)
{
    for (bool validate : {true, false}) {
        auto image = Animation({{0, 0, 4, 4, 1, 1, 3, -1}, {0, 0, 4, 4, 2, 1, 3, -1}}, 4, 4, 0);
        image->PaintFlags = gfThreaded | gfAnimate | gfLoop | gfLoopForever | gfDirectPaint |
                            (validate ? TGIFPaintFlags(gfValidateCanvas) : 0u);
        QImage target(4, 4, QImage::Format_ARGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        TQtCanvas canvas(painter, 96, 96);
        int frames = 0, ends = 0;
        image->OnFramePaint = [&](TGIFPainter *) { ++frames; };
        image->OnPaintEnd = [&](TGIFPainter *) { ++ends; };
        image->Draw(canvas, {0, 0, 4, 4});
        EXPECT_EQ(frames, 1);
        Spin(100);
        EXPECT_GE(frames, 2);
        if (validate) {
            painter.end();
            int before = frames;
            Spin(100);
            EXPECT_EQ(frames, before) << "painted on an ended painter";
            EXPECT_EQ(ends, 1);
            EXPECT_FALSE(image->Painter() && image->Painter()->Running());
        } else {
            EXPECT_EQ(ends, 0);
            EXPECT_TRUE(image->Painter()->Running());
        }
        image->StopDraw();
    }
}

// A picture freed while its painter runs inside Draw (a window closed during the animation)
// ends the animation; Draw returns without touching the freed picture.
TEST(GIFPainterInline, PictureFreedDuringDraw)
{
    for (TGIFPaintFlags direct : {TGIFPaintFlags(gfDirectPaint), 0u}) {
        auto image = Animation({{0, 0, 4, 4, 1, 1, 3, -1}, {0, 0, 4, 4, 2, 1, 3, -1}}, 4, 4, 0);
        image->PaintFlags = gfAnimate | gfLoop | gfLoopForever | direct;
        TGIFImage *raw = image.release();
        TImageCanvas canvas(4, 4);
        bool freed = false;
        QTimer::singleShot(80, [raw, &freed] {
            delete raw;
            freed = true;
        });
        raw->Draw(canvas, {0, 0, 4, 4}); // loops forever unless the freeing ends it
        EXPECT_TRUE(freed);
    }
}
