// The picture on the clipboard: its still bitmap in the platform's bitmap format, and beside it
// the GIF stream under the format "GIF Image".
#include "gif/GIFImage.h"

#include "platform/Clipboard.h"

namespace {
const char *const GIFClipboardFormat = "GIF Image";
}

void TGIFImage::SaveToClipboardFormat()
{
    if (Empty())
        return;
    TGIFOutputStream out;
    SaveToStream(out);
    SetClipboardImage(StillImage(), {{GIFClipboardFormat, std::string(out.Bytes.begin(), out.Bytes.end())}});
    if (!ClipboardHasFormat(GIFClipboardFormat))
        GIFError("Failed to store GIF on clipboard");
}

void TGIFImage::LoadFromClipboardFormat()
{
    if (std::optional<std::string> data = GetClipboardFormat(GIFClipboardFormat)) {
        LoadFromData(data->data(), data->size());
        return;
    }
    QImage bitmap = GetClipboardImage();
    if (bitmap.isNull())
        GIFError("Unsupported clipboard format");
    Clear();
    Add(bitmap);
}
