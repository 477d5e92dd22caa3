// Deflate wrapper: compresses a memory block into a stream (zlib or raw format), and the
// CRC-32 of a text.
#pragma once

#include "pdf/QorCommonsStreams.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <zlib.h>

namespace qor {

class EQorZipException : public std::runtime_error {
public:
    explicit EQorZipException(const std::string &message) : std::runtime_error(message) {}
};

constexpr size_t kZipBufferSize = 131072; // output leaves in pieces of at most this size

// Deflates source into dest; returns the compressed byte count. bufferSize 0 (or up to 128 KB)
// uses a 128 KB output buffer, a larger one a buffer of that size. The PDF writer calls it with
// zlibFormat = true and level 7. Raises EQorZipException when zlib cannot start or fails
// ("Error %d during %s process"); out of memory raises std::bad_alloc.
uint32_t CompressStream(const void *source, size_t sourceLen, TStream &dest, size_t bufferSize = 0,
                        bool zlibFormat = true, int level = 6);
// Sets up deflate: method 8, window bits 15 (zlib) or -15 (raw), memory level 8, the strategy
// given (zlib's Z_DEFAULT_STRATEGY, Z_RLE, ...). True when zlib accepted it; no memory for its
// state raises std::bad_alloc.
bool DeflateInitStream(z_stream &stream, int level, bool zlibFormat, int strategy = Z_DEFAULT_STRATEGY);
// Returns code when it is in accepted; raises otherwise.
int ZipCheck(int code, std::initializer_list<int> accepted, const char *operation);
// CRC-32 (zlib polynomial, initial 0) of the text; 0 for an empty text.
uint32_t Crc32OfText(std::string_view text);

} // namespace qor
