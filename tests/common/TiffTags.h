// Reads tags of TIFF files written by the picture writers.
#pragma once

#include <cstdint>
#include <string>

namespace scx_test {

// Value of the compression tag (259) of the first image of a little- or big-endian TIFF file;
// -1 when missing.
inline int TiffCompressionTag(const std::string &t)
{
    if (t.size() < 8)
        return -1;
    const bool le = t[0] == 'I';
    auto u16 = [&](size_t at) {
        const auto a = uint8_t(t.at(at)), b = uint8_t(t.at(at + 1));
        return le ? unsigned(a | b << 8) : unsigned(a << 8 | b);
    };
    auto u32 = [&](size_t at) { return le ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    const size_t ifd = u32(4);
    for (unsigned i = 0, n = u16(ifd); i < n; ++i) {
        const size_t e = ifd + 2 + i * 12;
        if (u16(e) == 259)
            return int(u16(e + 8));
    }
    return -1;
}

} // namespace scx_test
