// Fuzz target: the LZ decompressor on arbitrary blocks must stay inside its buffers; whatever
// it produces from a valid block compresses and decompresses back unchanged.
#include "pdf/QorLZ.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t n = qor::LzDecompressDestLen(data, size);
    if (n > (1u << 20))
        return 0; // keep memory bounded
    // Exact-size heap buffers so that ASan catches any write past the header's length.
    std::vector<uint8_t> out(n);
    const size_t got = qor::LzDecompress(data, size, out.data());
    if (got != n)
        std::abort();
    if (n > 0) {
        std::vector<uint8_t> partial(n / 2);
        qor::LzDecompressPartial(data, size, partial.data(), partial.size());
        if (!partial.empty() && std::memcmp(partial.data(), out.data(), partial.size()) != 0)
            std::abort();
    }
    // Round trip of the input itself.
    std::vector<uint8_t> comp(qor::LzCompressDestLen(size));
    const size_t c = qor::LzCompress(data, size, comp.data());
    if (c > comp.size())
        std::abort();
    comp.resize(c);
    std::vector<uint8_t> back(qor::LzDecompressDestLen(comp.data(), comp.size()));
    qor::LzDecompress(comp.data(), comp.size(), back.data());
    if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0))
        std::abort();
    return 0;
}
