// The animation painter: composes the frames with their disposal, timing and looping, driven by
// a timer on the GUI thread.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include "platform/QtCanvas.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <algorithm>

using namespace gifimpl;

struct TGIFPainter::Private {
    QTimer Timer;
    QElapsedTimer Clock;
    qint64 ShownAt = 0;   // when the last frame was shown
    qint64 PlannedMs = 0; // the wait planned after it
    int Overrun = 0;      // how late the last frame came
    QEventLoop *Loop = nullptr;
    QImage Background; // what the target showed before the first frame, for disposal 2
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};

TGIFPainter::TGIFPainter(TGIFImage *image, TCanvas *canvas, const TRect &rect, TGIFPaintFlags options)
    : FImage(image), FCanvas(canvas), FRect(rect), FOptions(options), FSpeed(image->SpeedPercent),
      d(std::make_unique<Private>())
{
    if (image->Images().Count() <= 1)
        FOptions &= ~(gfThreaded | gfAnimate);
    d->Timer.setSingleShot(true);
    d->Timer.setTimerType(Qt::PreciseTimer);
    d->Timer.callOnTimeout([this] { Step(); });
    Prepare();
}

TGIFPainter::~TGIFPainter()
{
    *d->Alive = false;
    d->Timer.stop();
    if (d->Loop)
        d->Loop->quit();
    if (FImage)
        FImage->RemovePainter(this);
}

bool TGIFPainter::Running() const
{
    return !FStopped && !FFinished && FActiveImage >= 0;
}

int TGIFPainter::FrameDelayUnits(TGIFSubImage *frame, bool threaded)
{
    TGIFGraphicControlExtension *gce = frame->GraphicControlExtension();
    int delay = gce && gce->Delay != 0 ? gce->Delay : 10;
    if (delay < 3)
        delay = 3;
    if (delay > 1000 && !threaded)
        delay = 1000;
    return delay;
}

int TGIFPainter::WaitMs(int delayUnits, int overrunMs) const
{
    if (FSpeed <= 0)
        return (FOptions & gfThreaded) ? -1 : 12000;
    int64_t ms = (int64_t(delayUnits) * GIFDelayUnitMs - overrunMs / 2) * 100 / FSpeed;
    return int(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

void TGIFPainter::Prepare()
{
    FBackground = FImage->PaintBackgroundColor;
    if (FBackground == clNone)
        FBackground = FImage->Header().ColorMap.Count() > 0 ? FImage->BackgroundColor() : clWhite;
    bool restoreBackground = FOptions & gfClearAtStart, restorePrevious = false;
    for (int i = 0; i < FImage->Images().Count(); ++i)
        if (auto gce = FImage->Images()[i]->GraphicControlExtension()) {
            restoreBackground |= gce->Disposal() == 2;
            restorePrevious |= gce->Disposal() == 3;
        }
    FUseBuffer = restoreBackground || restorePrevious;
    if (FUseBuffer) {
        FBuffer = TargetSnapshot();
        if (restoreBackground && (FOptions & gfTransparent))
            d->Background = FBuffer.copy();
        FCopy = FBuffer;
    }
}

// What the target shows in the painter's rectangle. A canvas that cannot be read back gives
// the background colour; the picture's own buffer starts transparent, so that whatever lies
// under the picture shows through.
QImage TGIFPainter::TargetSnapshot()
{
    int w = std::max(1, FRect.Width()), h = std::max(1, FRect.Height());
    QImage snapshot(w, h, QImage::Format_ARGB32_Premultiplied);
    if (!FCanvas) {
        snapshot.fill(Qt::transparent);
        QPainter p(&snapshot);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, FImage->FBitmap, FRect.Left, FRect.Top, w, h);
        return snapshot;
    }
    const QRgb background = qRgb(GetRValue(FBackground), GetGValue(FBackground), GetBValue(FBackground));
    snapshot.fill(background);
    TRect visible = IntersectRect(FCanvas->ClipRect(), FRect);
    if (visible.Width() <= 0 || visible.Height() <= 0 || FCanvas->GetPixel(visible.Left, visible.Top) == clInvalid)
        return snapshot;
    for (int y = visible.Top; y < visible.Bottom; ++y) {
        auto *row = reinterpret_cast<QRgb *>(snapshot.scanLine(y - FRect.Top));
        for (int x = visible.Left; x < visible.Right; ++x) {
            TColor c = FCanvas->GetPixel(x, y);
            row[x - FRect.Left] = c == clInvalid ? background : qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
        }
    }
    return snapshot;
}

// Restores an area of a buffer: from the copy of what the target showed when frames are drawn
// transparently, else with the background colour.
void TGIFPainter::RestoreBackground(QImage &target, const TRect &area)
{
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    QRect r(area.Left, area.Top, area.Width(), area.Height());
    if ((FOptions & gfTransparent) && !d->Background.isNull())
        p.drawImage(r.topLeft(), d->Background, r);
    else
        p.fillRect(r, QColor(GetRValue(FBackground), GetGValue(FBackground), GetBValue(FBackground)));
}

// Whether the target canvas can still be painted on: a Qt canvas whose painter has ended
// cannot; other canvases do not tell.
bool TGIFPainter::CanvasValid() const
{
    if (auto *qt = dynamic_cast<TQtCanvas *>(FCanvas))
        return qt->Painter().isActive();
    return true;
}

void TGIFPainter::DrawFrameInto(QImage &target, TGIFSubImage *frame)
{
    bool transparent = (FOptions & gfTransparent) && frame->Transparent();
    QImage image = transparent ? frame->TransparentBitmap() : frame->Bitmap();
    if (image.isNull())
        return;
    QPainter p(&target);
    TRect local{0, 0, target.width(), target.height()};
    if (FOptions & gfTile) {
        int sw = std::max(1, FImage->Width()), sh = std::max(1, FImage->Height());
        for (int y = 0; y < local.Bottom; y += sh)
            for (int x = 0; x < local.Right; x += sw)
                p.drawImage(QPoint(x + frame->Left(), y + frame->Top()), image);
    } else {
        TRect r = frame->ScaleRect(local);
        p.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
    }
}

void TGIFPainter::Blit(const QImage &buffer)
{
    if (FCanvas) {
        FCanvas->StretchDraw(FRect, buffer);
        return;
    }
    if (!FImage)
        return;
    QImage &target = FImage->FBitmap;
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(FRect.Left, FRect.Top, FRect.Width(), FRect.Height()), buffer);
}

void TGIFPainter::PaintFrame(int index)
{
    TGIFSubImage *frame = FImage->Images()[index];
    if (!FUseBuffer) {
        if (FCanvas)
            frame->Draw(*FCanvas, FRect, FOptions & gfTransparent, FOptions & gfTile);
        else
            DrawFrameInto(FImage->FBitmap, frame);
        return;
    }
    if ((FOptions & gfClearAtStart) && index == 0) {
        RestoreBackground(FBuffer, frame->ScaleRect({0, 0, FBuffer.width(), FBuffer.height()}));
    }
    switch (FDisposal) {
    case 0:
    case 1:
    case 2:
        DrawFrameInto(FBuffer, frame);
        Blit(FBuffer);
        if (FDisposal == 2)
            RestoreBackground(FBuffer, frame->ScaleRect({0, 0, FBuffer.width(), FBuffer.height()}));
        break;
    case 3:
        // The back buffer keeps the state before this frame.
        FCopy = FBuffer.copy();
        DrawFrameInto(FCopy, frame);
        Blit(FCopy);
        break;
    default: // reserved methods paint nothing
        break;
    }
}

void TGIFPainter::Start()
{
    if (FImage->Images().Count() == 0) {
        FFinished = true;
        return;
    }
    auto alive = d->Alive;
    d->Clock.start();
    FActiveImage = 0;
    FLoopStart = 0;
    FLoopSeen = false;
    FLoops = 1;
    if (OnPaintStart)
        OnPaintStart(this);
    if (!*alive)
        return;
    Step();
    if (!*alive || (FOptions & gfThreaded) || FFinished || FStopped)
        return;
    // Not threaded: the whole animation runs here, window events processed while it waits.
    QEventLoop loop;
    d->Loop = &loop;
    loop.exec();
    if (!*alive)
        return;
    d->Loop = nullptr;
    // The loop ended without the animation ending: the application is quitting. Its own
    // event loops were told to end with ours, so the quit goes on; the painter stops here.
    if (!FFinished && !FStopped)
        Stop();
}

void TGIFPainter::Step()
{
    auto alive = d->Alive;
    if (FStopped || !FImage)
        return;
    TGIFImageList &frames = FImage->Images();
    if (FActiveImage < 0 || FActiveImage >= frames.Count())
        FActiveImage = 0;
    if ((FOptions & gfValidateCanvas) && FCanvas && !CanvasValid()) {
        Finish();
        return;
    }
    d->Overrun = d->PlannedMs > 0 ? int(std::max<qint64>(0, d->Clock.elapsed() - d->ShownAt - d->PlannedMs)) : 0;
    if (OnFramePaint)
        OnFramePaint(this);
    if (!*alive || FStopped)
        return;
    TGIFSubImage *frame = frames[FActiveImage];
    FDisposal = 1;
    for (int i = 0; i < frame->Extensions.Count(); ++i) {
        TGIFExtension *e = frame->Extensions[i];
        if (auto loop = dynamic_cast<TGIFAppExtNSLoop *>(e); loop && !FLoopSeen) {
            FLoopSeen = true;
            FLoops = loop->Loops != 0 ? loop->Loops : (FOptions & gfThreaded) ? -1 : 1;
            FLoopStart = FActiveImage;
        } else if (auto gce = dynamic_cast<TGIFGraphicControlExtension *>(e); gce && gce == frame->GraphicControlExtension())
            FDisposal = gce->Disposal();
    }
    PaintFrame(FActiveImage);
    d->ShownAt = d->Clock.elapsed();
    FNextDelay = FrameDelayUnits(frame, FOptions & gfThreaded);
    FPainted = true;
    if (OnFrameDone)
        OnFrameDone(this);
    if (!*alive || FStopped)
        return;
    if (!FFrameMoved)
        ++FActiveImage;
    FFrameMoved = false;

    if (FActiveImage >= frames.Count() || !(FOptions & gfAnimate)) {
        if (FLoops > 0)
            --FLoops;
        bool again = (FOptions & gfAnimate) && (FOptions & gfLoop) && (FLoops != 0 || (FOptions & gfLoopForever));
        if (!again) {
            Finish();
            return;
        }
        FActiveImage = FLoopStart;
        if (OnLoopStart)
            OnLoopStart(this);
        if (!*alive || FStopped)
            return;
    }
    // Render the next frame now, so that the time it takes counts against the delay.
    if (FActiveImage < frames.Count())
        frames[FActiveImage]->Bitmap();
    int wait = WaitMs(FNextDelay, d->Overrun);
    if (wait < 0) {
        d->PlannedMs = 0;
        return; // speed 0: wait until stopped
    }
    d->PlannedMs = wait;
    qint64 spent = d->Clock.elapsed() - d->ShownAt;
    d->Timer.start(int(std::max<qint64>(0, wait - spent)));
}

void TGIFPainter::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    d->Timer.stop();
    FActiveImage = -1;
    FBuffer = QImage();
    FCopy = QImage();
    auto alive = d->Alive;
    if (!FStopped && OnPaintEnd)
        OnPaintEnd(this);
    if (*alive && d->Loop)
        d->Loop->quit();
}

void TGIFPainter::Stop()
{
    FStopped = true;
    d->Timer.stop();
    if (d->Loop)
        d->Loop->quit();
    Finish();
}
