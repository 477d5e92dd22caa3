// Loads arbitrary bytes as a GIF picture: reader, decoder of every frame, still image, and a
// write-back of what was read, which must read again to the same frames and pixels.
#include "gif/GIFImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The frames that hold pixels; frames without image data are written as their extensions only
// and join the next frame when read again.
std::vector<TGIFSubImage *> FramesWithPixels(TGIFImage &image)
{
    std::vector<TGIFSubImage *> frames;
    for (int i = 0; i < image.Images().Count(); ++i)
        if (!image.Images()[i]->Empty())
            frames.push_back(image.Images()[i]);
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TGIFImage image;
    try {
        image.LoadFromData(data, size);
    } catch (const GIFException &) {
    }
    TGIFOutputStream out;
    try {
        for (int i = 0; i < image.Images().Count(); ++i) {
            TGIFSubImage *frame = image.Images()[i];
            if (int64_t(frame->Width()) * frame->Height() > (int64_t(1) << 20))
                return 0; // keep the fuzzer fast; the size cap itself is tested elsewhere
            frame->Data();
        }
        if (int64_t(image.Width()) * image.Height() <= (int64_t(1) << 20))
            image.StillImage();
        image.SaveToStream(out);
    } catch (const GIFException &) {
        return 0; // e.g. a pixel outside its colour map cannot be written
    }
    TGIFImage again;
    again.LoadFromData(out.Bytes.data(), out.Bytes.size()); // what we wrote must read back
    std::vector<TGIFSubImage *> a = FramesWithPixels(image), b = FramesWithPixels(again);
    if (a.size() != b.size())
        std::abort();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i]->BoundsRect() != b[i]->BoundsRect() || a[i]->Interlaced() != b[i]->Interlaced())
            std::abort();
        if (std::memcmp(a[i]->Data(), b[i]->Data(), size_t(a[i]->Width()) * size_t(a[i]->Height())) != 0)
            std::abort();
    }
    return 0;
}
