// The picture on the clipboard.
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
    SetClipboardText(AnsiString(), {{GIFClipboardFormat, std::string(out.Bytes.begin(), out.Bytes.end())}});
    if (!ClipboardHasFormat(GIFClipboardFormat))
        GIFError("Failed to store GIF on clipboard");
}

void TGIFImage::LoadFromClipboardFormat()
{
    std::optional<std::string> data = GetClipboardFormat(GIFClipboardFormat);
    if (!data)
        GIFError("Unsupported clipboard format");
    LoadFromData(data->data(), data->size());
}
