// The library's own LZ77 format: no offsets, a copy names a slot of a 4096-entry hash table of
// earlier positions that the decoder rebuilds. Used to keep recorded pages small in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qor {

// Largest compressed size for n input bytes: n + n / 8 + 16.
size_t LzCompressDestLen(size_t n);
// Compresses n bytes (n < 2^31) into dest (LzCompressDestLen(n) bytes); returns the size.
size_t LzCompress(const void *source, size_t n, void *dest);
// Uncompressed length from the header; 0 when the block is shorter than its header.
size_t LzDecompressDestLen(const void *compressed, size_t compressedSize);
// Decodes into dest, which must hold LzDecompressDestLen bytes; returns that length. A corrupt
// block gives wrong bytes but never reads past compressedSize nor writes past that length.
size_t LzDecompress(const void *compressed, size_t compressedSize, void *dest);
// Decodes only the first min(maxLen, n) bytes; returns that count.
size_t LzDecompressPartial(const void *compressed, size_t compressedSize, void *dest, size_t maxLen);

// Whole-string forms.
std::string LzCompressString(std::string_view plain);
std::string LzDecompressString(std::string_view compressed);

} // namespace qor
