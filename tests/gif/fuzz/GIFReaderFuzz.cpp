// Loads arbitrary bytes as a GIF picture: reader, decoder of every frame, still image, and a
// write-back of what was read.
#include "gif/GIFImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TGIFImage image;
    try {
        image.LoadFromData(data, size);
    } catch (const GIFException &) {
    }
    try {
        for (int i = 0; i < image.Images().Count(); ++i) {
            TGIFSubImage *frame = image.Images()[i];
            if (int64_t(frame->Width()) * frame->Height() > (int64_t(1) << 20))
                return 0; // keep the fuzzer fast; the size cap itself is tested elsewhere
            frame->Data();
        }
        if (int64_t(image.Width()) * image.Height() <= (int64_t(1) << 20))
            image.StillImage();
        TGIFOutputStream out;
        image.SaveToStream(out);
        TGIFImage again;
        again.LoadFromData(out.Bytes.data(), out.Bytes.size());
    } catch (const GIFException &) {
    }
    return 0;
}
