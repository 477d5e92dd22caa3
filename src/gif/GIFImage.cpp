// The picture: the frame list and header, settings, palette, drawing and the painters.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include <algorithm>

using namespace gifimpl;

namespace {

// Sets a re-entry flag for the length of a call.
struct FlagGuard {
    bool *Flag;
    // The caller tests the flag before making the guard, which sets it without looking. The
    // destructor clears it on every way out, exceptions included.
    explicit FlagGuard(bool &flag) : Flag(&flag) { flag = true; }
    ~FlagGuard()
    {
        if (Flag)
            *Flag = false;
    }
    void Release() { Flag = nullptr; } // the flag's owner is gone
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;
};

} // namespace

TGIFImage::TGIFImage() : FHeader(this), FImages(this)
{
    Clear();
}

TGIFImage::~TGIFImage()
{
    *FAlive = false;
    // FAlive has already turned false, so a Draw still on the call stack, which holds its own
    // share of it, can tell that the picture is gone.
    StopDraw();
    OnWarning = nullptr;
    OnProgress = nullptr;
    FImages.Clear();
}

void TGIFImage::Clear()
{
    // Painters show the frames and go before them.
    StopDraw();
    FBitmap = QImage();
    FBitmapIsBuffer = false;
    FImages.Clear();
    FHeader.ColorMap.Clear();
    FHeader.Width = FHeader.Height = 0;
    // Comes after the colour map is emptied, because the packed byte is computed from it.
    FHeader.Prepare();
    FPalette.clear();
    FHasPalette = false;
}

void TGIFImage::Warning(TGIFItem *sender, TGIFSeverity severity, const std::string &message)
{
    if (OnWarning)
        OnWarning(sender, severity, message);
}

void TGIFImage::Progress(TProgressStage stage, int percent, bool redraw, const std::string &message)
{
    if (OnProgress)
        OnProgress(stage, percent, redraw, message);
}

void TGIFImage::FreeBitmap()
{
    StopDraw();
    FBitmap = QImage();
    FBitmapIsBuffer = false;
}

void TGIFImage::Changed()
{
    // Freed before the notice, so that an OnChange handler that redraws does not get the old
    // bitmap. This also stops a running animation.
    FreeBitmap();
    if (OnChange)
        OnChange();
}

void TGIFImage::Assign(const TGIFImage *source)
{
    // Without this test Clear would empty the source itself.
    if (source == this)
        return;
    Clear();
    if (!source)
        return;
    // The source's handlers serve only for the copy: both ways out reset them, so the picture ends
    // with neither, whatever it had before.
    OnProgress = source->OnProgress;
    OnWarning = source->OnWarning;
    try {
        Progress(psStarting, 0, false, "Copying...");
        FHeader.Assign(source->FHeader);
        PainterPriority = source->PainterPriority;
        PaintBackgroundColor = source->PaintBackgroundColor;
        PaintFlags = source->PaintFlags;
        ReductionMethod = source->ReductionMethod;
        DitherMode = source->DitherMode;
        StillFrame = source->StillFrame;
        OnPaintStart = source->OnPaintStart;
        OnFramePaint = source->OnFramePaint;
        OnFrameDone = source->OnFrameDone;
        OnLoopStart = source->OnLoopStart;
        OnPaintEnd = source->OnPaintEnd;
        int n = source->FImages.Count();
        for (int i = 0; i < n; ++i) {
            auto frame = std::make_unique<TGIFSubImage>(this);
            frame->Assign(*source->FImages[i]);
            FImages.Add(std::move(frame));
            // With three frames this reports 33, 66 and 100.
            Progress(psRunning, (i + 1) * 100 / n, false, "Copying...");
        }
        GrowScreenToFrames();
        Progress(psEnding, 100, true, "Copying...");
    } catch (...) {
        // The end is reported while the handler is still set, then the exception goes on to the
        // caller. Frames copied so far stay in the list.
        Progress(psEnding, 0, true, "Copying...");
        OnProgress = nullptr;
        OnWarning = nullptr;
        throw;
    }
    OnProgress = nullptr;
    OnWarning = nullptr;
}

TGIFSubImage *TGIFImage::Add(TGIFSubImage *frame)
{
    TGIFSubImage *added = FImages.Add(std::unique_ptr<TGIFSubImage>(frame));
    // The screen grows before Changed, so OnChange already sees the final size.
    GrowScreenToFrames();
    Changed();
    return added;
}

TGIFSubImage *TGIFImage::Add(const QImage &source)
{
    if (source.isNull())
        GIFError("Object type not supported for operation");
    auto frame = std::make_unique<TGIFSubImage>(this);
    // Filled before it joins the list: if the conversion throws, the frame is freed and the
    // picture is unchanged.
    frame->Assign(source);
    TGIFSubImage *added = FImages.Add(std::move(frame));
    GrowScreenToFrames();
    Changed();
    return added;
}

void TGIFImage::SetWidth(int value)
{
    // All frames are tested before anything is written, so a refusal leaves the width as it was. A
    // frame at left 10, 50 wide, refuses 59 and accepts 60.
    for (int i = 0; i < FImages.Count(); ++i)
        if (FImages[i]->Left() + FImages[i]->Width() > value)
            GIFError("Image width too small for contained frames");
    if (value != FHeader.Width) {
        // The header field has 16 bits: 70000 is stored as 65535 instead of wrapping to 4464.
        FHeader.Width = uint16_t(std::clamp(value, 0, 65535));
        Changed();
    }
}

void TGIFImage::SetHeight(int value)
{
    for (int i = 0; i < FImages.Count(); ++i)
        if (FImages[i]->Top() + FImages[i]->Height() > value)
            GIFError("Image height too small for contained frames");
    if (value != FHeader.Height) {
        FHeader.Height = uint16_t(std::clamp(value, 0, 65535));
        Changed();
    }
}

bool TGIFImage::UsesWebPalette() const
{
    // The default flags 0x068F hold both web palette bits, so by default the answer follows
    // GIFPaletteDisplay.
    return (PaintFlags & gfWebPalette) && (!(PaintFlags & gfWebPaletteOnPaletteDisplayOnly) || GIFPaletteDisplay);
}

TGIFPalette TGIFImage::Palette()
{
    if (FInPalette)
        GIFError("No global or local color table defined");
    // A frame without colours may ask the picture for its palette in turn; the flag turns that
    // endless recursion into the error above.
    FlagGuard guard(FInPalette);
    if (FHasPalette)
        return FPalette;
    if (UsesWebPalette()) {
        FPalette = GIFWebPalette();
        FHasPalette = true;
    } else if (FHeader.ColorMap.Count() > 0) {
        FPalette = FHeader.ColorMap.ExportPalette();
        FHasPalette = true;
    } else if (FImages.Count() > 0) {
        // A palette taken from the first frame is not cached, so the next call asks the frame
        // again.
        TGIFSubImage *first = FImages[0];
        if (first->ColorMap.Count() > 0)
            return first->ColorMap.ExportPalette();
        // The first frame would ask the picture again: no colour table anywhere.
        return first->FramePalette();
    }
    return FPalette;
}

void TGIFImage::SetPalette(const TGIFPalette &palette)
{
    if (FHasPalette && palette == FPalette)
        return;
    FPalette = palette;
    FHasPalette = true;
    // Only a still bitmap is dropped here; an animation's buffer stays with its painter.
    if (!FBitmap.isNull() && !FBitmapIsBuffer) {
        FBitmap = QImage();
        FPaletteModified = true;
        Changed();
    }
}

void TGIFImage::ClearPalette()
{
    FPalette.clear();
    FHasPalette = false;
    FBitmap = QImage();
    FBitmapIsBuffer = false;
}

void TGIFImage::StopDraw()
{
    std::vector<TGIFPainter *> painters;
    // The member list is emptied first, so a RemovePainter or a nested StopDraw during the loop
    // finds no painter to handle twice.
    painters.swap(FPainters);
    FPainter = nullptr;
    for (TGIFPainter *p : painters) {
        p->Stop();
        p->FImage = nullptr;
        delete p;
    }
    // The buffer has no use without its painter, while a still bitmap is kept.
    if (FBitmapIsBuffer) {
        FBitmap = QImage();
        FBitmapIsBuffer = false;
    }
}

void TGIFImage::RemovePainter(TGIFPainter *painter)
{
    // Takes the painter off the list without freeing it; one that is not listed changes nothing.
    FPainters.erase(std::remove(FPainters.begin(), FPainters.end(), painter), FPainters.end());
    if (FPainter == painter)
        FPainter = nullptr;
}

void TGIFImage::Draw(TCanvas &canvas, const TRect &rect)
{
    // An unthreaded animation processes events inside Start, so a repaint can call Draw again;
    // that inner call does nothing.
    if (FDrawing || Empty())
        return;
    FlagGuard guard(FDrawing);

    auto drawBitmap = [&] {
        if (PaintFlags & gfTile) {
            // The step is at least 1, or a zero height would loop for ever. Tiles are not clipped:
            // width 100 in a rect 250 wide draws up to 300.
            for (int y = rect.Top; y < rect.Bottom; y += std::max(1, Height()))
                for (int x = rect.Left; x < rect.Right; x += std::max(1, Width()))
                    canvas.StretchDraw({x, y, x + Width(), y + Height()}, FBitmap);
        } else
            canvas.StretchDraw(rect, FBitmap);
    };

    // The painter's buffer covers the logical screen: a huge screen that the frames do not fill
    // shows its still frame instead.
    int stillW, stillH;
    StillCanvasSize(*this, stillW, stillH);
    // Direct painting needs no buffer. The product is taken in 64 bits because 65535 x 65535
    // overflows an int.
    bool bufferFits = (PaintFlags & gfDirectPaint) ||
                      (stillW == Width() && stillH == Height() && int64_t(stillW) * stillH <= GIFMaxPixels);
    if (FImages.Count() > 1 && (PaintFlags & gfAnimate) && bufferFits) {
        if (!FBitmap.isNull() && !(PaintFlags & gfDirectPaint)) {
            drawBitmap();
            return;
        }
        // The same animation is already running there; a new painter would start it again from the
        // first frame.
        if (FPainter && FPainter->Running() && FPainter->Canvas() == &canvas && FPainter->Rect() == rect)
            return;
        StopDraw();
        TGIFPainter *painter;
        if (PaintFlags & gfDirectPaint)
            painter = new TGIFPainter(this, &canvas, rect, PaintFlags);
        else {
            FBitmap = QImage(Width(), Height(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined contents; zero is fully transparent.
            FBitmap.fill(0);
            FBitmapIsBuffer = true;
            // The painter works in buffer coordinates at the picture's own size; drawBitmap does
            // the scaling to rect.
            painter = new TGIFPainter(this, nullptr, {0, 0, Width(), Height()}, PaintFlags);
        }
        // Listed before Start, so that a handler calling StopDraw can find it.
        FPainters.push_back(painter);
        FPainter = painter;
        painter->OnPaintStart = OnPaintStart;
        painter->OnFramePaint = OnFramePaint;
        painter->OnFrameDone = OnFrameDone;
        painter->OnLoopStart = OnLoopStart;
        painter->OnPaintEnd = OnPaintEnd;
        // Paints the first frame before it returns; without gfThreaded the whole animation,
        // during which the picture may be freed.
        std::shared_ptr<bool> alive = FAlive;
        painter->Start();
        if (!*alive) {
            // The guard's flag was a member of the freed picture, so its destructor must not write
            // to it, and no member may be used from here on.
            guard.Release();
            return;
        }
        // A handler may have stopped the animation during Start, which drops the buffer.
        if (!(PaintFlags & gfDirectPaint) && !FBitmap.isNull())
            drawBitmap();
        return;
    }
    // With three frames, StillFrame 2 shows the last, while 3 or the default -1 shows the first,
    // which exists because an empty picture returned above.
    int index = StillFrame >= 0 && StillFrame < FImages.Count() ? StillFrame : 0;
    FImages[index]->Draw(canvas, rect, PaintFlags & gfTransparent, PaintFlags & gfTile);
}
