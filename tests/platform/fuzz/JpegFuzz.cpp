// Decodes arbitrary bytes as JPEG: header probe, then the full decode of small pictures.
#include "platform/Images.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    TJpegInfo info;
    if (!ReadJpegInfo(bytes, info))
        return 0;
    // Keep the fuzzer fast; the decoder's own size cap is tested elsewhere.
    if (int64_t(info.Width) * info.Height > (int64_t(1) << 22))
        return 0;
    DecodeJpeg(bytes);
    return 0;
}
