// Rewriting a picture in a smaller equivalent form.
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include <algorithm>
#include <cstring>

using namespace gifimpl;

namespace {

// Shrinks a picture in place through passes picked by option bits: colour maps are optimized,
// needless transparency and disposal go, pixels repeating what lies beneath turn transparent,
// frames are cropped to their visible pixels, and extensions without effect are removed. The order
// matters, because merging makes the transparent borders that cropping cuts off, and the extension
// pass tests flags that the earlier passes clear. Merging, cropping and the extension pass walk
// from the last frame to the first, so a deletion leaves the indexes still to come valid and a
// frame is compared with an earlier one whose pixels merging has not yet altered.
int DisposalOf(TGIFSubImage *f)
{
    return f->GraphicControlExtension() ? f->GraphicControlExtension()->Disposal() : 0;
}

// memchr looks for the index cast to a byte, so -1 would match pixels of value 255. Callers
// therefore pass an index only after checking that there is one.
bool UsesIndex(TGIFSubImage *f, int index)
{
    if (f->Empty())
        return false;
    return std::memchr(f->Data(), index, size_t(f->Width()) * size_t(f->Height())) != nullptr;
}

// Right and Bottom are exclusive, so rectangles that merely touch do not overlap: spans 0 to 5 and
// 5 to 9 give Left 5 and Right 5, which returns the default rectangle.
TRect Intersect(const TRect &a, const TRect &b)
{
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (r.Left >= r.Right || r.Top >= r.Bottom)
        return {};
    return r;
}

bool IsEmptyRect(const TRect &r)
{
    return r.Left >= r.Right || r.Top >= r.Bottom;
}

// The extension list takes ownership of a newly made extension, and the caller only borrows the
// pointer.
TGIFGraphicControlExtension *EnsureGCE(TGIFSubImage *f)
{
    if (!f->GraphicControlExtension())
        f->Extensions.Add(std::make_unique<TGIFGraphicControlExtension>(f));
    return f->GraphicControlExtension();
}

} // namespace

// If a pass throws, the changes made so far stay in the picture. Progress is ended and Changed is
// still called before the exception goes on.
void TGIFImage::Optimize(TGIFOptimizeOptions options, int reductionMethod, int, int)
{
    if (Empty())
        return;
    StopDraw();
    Progress(psStarting, 0, false, "Optimizing...");
    int done = 0;
    // The total is worked out anew at each step because passes may delete frames. With 4 frames it
    // is 24, so the sixth step reports 600 / 24 = 25 percent; the cap holds the figure at 100 when
    // there are more steps than estimated.
    auto step = [&] {
        ++done;
        int total = std::max(1, 6 * FImages.Count());
        Progress(psRunning, std::min(100, done * 100 / total), false, "Optimizing...");
    };
    try {
        if (options & optColorMaps) {
            if (FHeader.ColorMap.Count() > 0)
                FHeader.ColorMap.Optimize();
            for (int i = 0; i < FImages.Count(); ++i)
                if (FImages[i]->ColorMap.Count() > 0) {
                    FImages[i]->ColorMap.Optimize();
                    step();
                }
        }

        if (options & optCleanup) {
            for (int i = 0; i < FImages.Count(); ++i) {
                TGIFSubImage *f = FImages[i];
                // An empty frame counts as not using the index and loses the flag too. Clearing it
                // here also lets the frame pass as opaque in the disposal loop below.
                if (f->Transparent() && !UsesIndex(f, f->TransparentIndex())) {
                    f->GraphicControlExtension()->SetTransparent(false);
                    step();
                }
            }
            // A frame restored after showing needs no restoring when the next, opaque frame
            // covers all of it, unless that frame itself returns to the state before it.
            for (int i = 0; i + 1 < FImages.Count(); ++i) {
                TGIFSubImage *f = FImages[i], *g = FImages[i + 1];
                int d = DisposalOf(f);
                // Disposal 2 restores the background and 3 the previous screen. A frame at 10,10
                // to 30,30 followed by an opaque one at 0,0 to 50,50 intersects to its own bounds,
                // so its disposal becomes 0.
                if ((d == 2 || d == 3) && !g->Transparent() && !g->Empty() && DisposalOf(g) != 3 &&
                    Intersect(f->BoundsRect(), g->BoundsRect()) == f->BoundsRect()) {
                    f->GraphicControlExtension()->SetDisposal(0);
                    step();
                }
            }
        }

        if (options & optMerge) {
            for (int i = FImages.Count() - 1; i >= 1; --i) {
                TGIFSubImage *f = FImages[i];
                int j = i - 1;
                // A frame with disposal 3 is gone from the screen before the next one shows, so
                // the search goes back to the frame that is really beneath. If frames 2 and 3 both
                // have disposal 3, frame 4 is compared with frame 1.
                while (j > 0 && FImages[j]->GraphicControlExtension() && DisposalOf(FImages[j]) == 3)
                    --j;
                TGIFSubImage *under = FImages[j];
                // Disposal 3 can only turn up here when the search stopped at frame 0. With 2 or 3
                // the pixels of that frame are no longer on the screen, so nothing can be
                // concluded from them.
                if (f->Empty() || under->Empty() || DisposalOf(under) == 2 || DisposalOf(under) == 3)
                    continue;
                TRect overlap = Intersect(f->BoundsRect(), under->BoundsRect());
                if (IsEmptyRect(overlap))
                    continue;
                TGIFColorMap &fmap = f->ActiveColorMap(), &umap = under->ActiveColorMap();
                // Equal indexes mean equal colours only within one map. Frames with different maps
                // are compared by colour instead.
                bool sameMap = &fmap == &umap;
                int ut = under->TransparentIndex();
                int t = f->TransparentIndex();
                bool changed = false;
                for (int y = overlap.Top; y < overlap.Bottom; ++y)
                    for (int x = overlap.Left; x < overlap.Right; ++x) {
                        uint8_t a = f->Data()[size_t(y - f->Top()) * size_t(f->Width()) + size_t(x - f->Left())];
                        uint8_t b = under->Data()[size_t(y - under->Top()) * size_t(under->Width()) + size_t(x - under->Left())];
                        // Where the lower frame is transparent, the visible colour comes from an
                        // older frame and is not known here. Without transparency ut and t are
                        // negative and match no byte.
                        if (b == ut || a == t)
                            continue;
                        bool same = sameMap ? a == b : SafeColor(fmap, a) == SafeColor(umap, b);
                        if (!same)
                            continue;
                        // Leaving for nextFrame is possible only while t is negative, that is
                        // before a pixel of this frame has been changed, so no half-merged frame
                        // is left behind.
                        if (t < 0) {
                            // The first such pixel makes the frame transparent, if a colour can
                            // still be had that none of its pixels uses.
                            if (fmap.Count() >= 256)
                                goto nextFrame;
                            int candidate = -1;
                            // A frame on the shared map first tries the transparent index of
                            // another frame on that map, which saves a new entry. If the frame's
                            // pixels already use that index, a black entry is added instead, as
                            // reusing it would make those pixels vanish.
                            if (f->ColorMap.Count() == 0)
                                for (int k = 0; k < FImages.Count() && candidate < 0; ++k)
                                    if (k != i && FImages[k]->Transparent() && FImages[k]->ColorMap.Count() == 0)
                                        candidate = FImages[k]->TransparentIndex();
                            if (candidate < 0 || UsesIndex(f, candidate))
                                candidate = fmap.Add({0, 0, 0});
                            TGIFGraphicControlExtension *gce = EnsureGCE(f);
                            gce->SetTransparentColorIndex(candidate);
                            gce->SetTransparent(true);
                            t = candidate;
                        }
                        f->Data()[size_t(y - f->Top()) * size_t(f->Width()) + size_t(x - f->Left())] = uint8_t(t);
                        changed = true;
                    }
                if (changed) {
                    // The cached bitmap and mask result were made from the old pixels.
                    f->FreeBitmap();
                    step();
                }
            nextFrame:;
            }
        }

        if (options & optCrop) {
            for (int i = FImages.Count() - 1; i >= 0; --i) {
                TGIFSubImage *f = FImages[i];
                if (f->Empty() || !f->Transparent() || DisposalOf(f) == 2)
                    continue; // the area a frame restores to the background must stay its own
                const uint8_t *p = f->Data();
                int t = f->TransparentIndex();
                // The bounds start inside out, so x1 still being -1 afterwards means no visible
                // pixel was found. Visible pixels at 3,2 and 6,5 alone give x 3 to 6 and y 2 to 5,
                // a 4 by 4 frame.
                int x0 = f->Width(), y0 = f->Height(), x1 = -1, y1 = -1;
                for (int y = 0; y < f->Height(); ++y)
                    for (int x = 0; x < f->Width(); ++x)
                        if (p[size_t(y) * size_t(f->Width()) + size_t(x)] != t) {
                            x0 = std::min(x0, x);
                            x1 = std::max(x1, x);
                            y0 = std::min(y0, y);
                            y1 = std::max(y1, y);
                        }
                if (x1 < 0) {
                    bool hasApp = false;
                    for (int k = 0; k < f->Extensions.Count(); ++k)
                        hasApp |= dynamic_cast<TGIFApplicationExtension *>(f->Extensions[k]) != nullptr;
                    // Deleting the frame would lose its application extension, and a picture must
                    // keep at least one frame.
                    if (hasApp || FImages.Count() == 1)
                        continue;
                    // A frame that shows nothing only holds the screen as the frame before left
                    // it. Its time joins that frame's when that frame leaves the screen as it
                    // showed it; after a restoring frame it is a pause of its own and stays, cut
                    // down to one pixel.
                    TGIFGraphicControlExtension *gce = f->GraphicControlExtension();
                    TGIFSubImage *prev = i > 0 ? FImages[i - 1] : nullptr;
                    int prevDelay = prev && prev->GraphicControlExtension() ? prev->GraphicControlExtension()->Delay : 0;
                    // Delays of 10 and 5 become 15 on the previous frame. Delays of 65000 and 1000
                    // would overflow the 16-bit field, so that frame stays as a single pixel. A
                    // frame without delay can go whatever the previous disposal is.
                    bool removable = prev && !gce->UserInput() &&
                                     (gce->Delay == 0 || (DisposalOf(prev) < 2 && prevDelay + gce->Delay <= 65535));
                    if (removable) {
                        if (gce->Delay > 0)
                            EnsureGCE(prev)->Delay = uint16_t(prevDelay + gce->Delay);
                        FImages.Delete(i);
                        step();
                        continue;
                    }
                    x0 = y0 = x1 = y1 = 0;
                }
                if (x0 == 0 && y0 == 0 && x1 == f->Width() - 1 && y1 == f->Height() - 1)
                    continue;
                int w = x1 - x0 + 1, h = y1 - y0 + 1;
                // The pixels are copied aside first, because p points into the buffer that
                // SetBounds is about to change; Data() is asked for again afterwards.
                std::vector<uint8_t> cropped(size_t(w) * size_t(h));
                for (int y = 0; y < h; ++y)
                    std::memcpy(cropped.data() + size_t(y) * size_t(w), p + size_t(y0 + y) * size_t(f->Width()) + size_t(x0),
                                size_t(w));
                // The position moves by as much as is cut off at the left and top, so the
                // remaining pixels keep their place on the screen.
                int left = f->Left() + x0, top = f->Top() + y0;
                f->SetBounds(left, top, w, h);
                std::memcpy(f->Data(), cropped.data(), cropped.size());
                f->FreeBitmap();
                step();
            }
        }

        if (options & optCleanup) {
            // Taken after cropping, which may have deleted frames, and fixed for the whole loop
            // even if the loop deletes more.
            const bool single = FImages.Count() == 1;
            for (int i = FImages.Count() - 1; i >= 0; --i) {
                TGIFSubImage *f = FImages[i];
                for (int k = f->Extensions.Count() - 1; k >= 0; --k) {
                    TGIFExtension *e = f->Extensions[k];
                    // A loop extension is kept only on the first frame of several.
                    bool drop = dynamic_cast<TGIFCommentExtension *>(e) || dynamic_cast<TGIFTextExtension *>(e) ||
                                dynamic_cast<TGIFUnknownAppExtension *>(e) ||
                                (dynamic_cast<TGIFAppExtNSLoop *>(e) && (i > 0 || single));
                    // Delay and disposal mean nothing in a picture of one frame, but transparency
                    // or waiting for user input still keeps the extension there.
                    if (auto gce = dynamic_cast<TGIFGraphicControlExtension *>(e))
                        drop = (gce->Delay == 0 || single) && !gce->Transparent() && !gce->UserInput() &&
                               (gce->Disposal() < 2 || single);
                    if (drop)
                        f->Extensions.Delete(k);
                }
                // The count is read afresh here, so the last remaining frame is never deleted.
                if (f->Empty() && f->Extensions.Count() == 0 && FImages.Count() > 1)
                    FImages.Delete(i);
                step();
            }
        } else if ((options & optReduceColors) && reductionMethod == 9)
            GIFError("Invalid reduction method");
    } catch (...) {
        Progress(psEnding, 0, true, "Optimizing...");
        Changed();
        throw;
    }
    Progress(psEnding, 100, true, "Optimizing...");
    Changed();
}
