/*
 * Wraps zlib's deflate and CRC-32 for blocks of any size_t length. CompressStream sets up its
 * z_stream through DeflateInitStream, then alternates between deflating into a fixed buffer and
 * writing that buffer to the destination, with ZipCheck turning bad return codes into exceptions.
 * Crc32OfText stands apart and shares no state with the rest.
 */
#include "pdf/QorZip.h"

#include <memory>
#include <new>
#include <vector>

namespace qor {

bool DeflateInitStream(z_stream &stream, int level, bool zlibFormat, int strategy)
{
    const int rc = deflateInit2(&stream, level, Z_DEFLATED, zlibFormat ? MAX_WBITS : -MAX_WBITS, 8, strategy);
    if (rc == Z_MEM_ERROR) // no room for the compressor's state: memory, not the stream, ran out
        throw std::bad_alloc();
    return rc >= 0;
}

int ZipCheck(int code, std::initializer_list<int> accepted, const char *operation)
{
    // Tested before the accepted list, so running out of memory raises bad_alloc even if a caller
    // lists Z_MEM_ERROR.
    if (code == Z_MEM_ERROR)
        throw std::bad_alloc();
    for (int a : accepted)
        if (a == code)
            return code;
    throw EQorZipException(FormatUTF8("Error % during % process", code, operation));
}

uint32_t CompressStream(const void *source, size_t sourceLen, TStream &dest, size_t bufferSize, bool zlibFormat,
                        int level)
{
    if (bufferSize <= kZipBufferSize)
        bufferSize = kZipBufferSize;
    std::vector<Bytef> buffer(bufferSize);
    z_stream z{};
    z.next_in = static_cast<Bytef *>(const_cast<void *>(source));
    z.next_out = buffer.data();
    z.avail_out = uInt(bufferSize);
    if (!DeflateInitStream(z, level, zlibFormat))
        throw EQorZipException(FormatUTF8("Error % during % process", Z_STREAM_ERROR, "CompressStream"));
    // Feed the input in pieces that fit zlib's 32-bit counters.
    const auto *in = static_cast<const Bytef *>(source);
    size_t left = sourceLen;
    // Hands the filled part of the buffer to dest and makes the whole buffer free again, so each
    // deflate call starts with output space.
    auto flush = [&] {
        const size_t n = bufferSize - z.avail_out;
        if (n) {
            dest.WriteBuffer(buffer.data(), int64_t(n));
            z.next_out = buffer.data();
            z.avail_out = uInt(bufferSize);
        }
    };
    try {
        int code;
        do {
            if (z.avail_in == 0 && left > 0) {
                const size_t piece = std::min<size_t>(left, 1u << 30);
                z.next_in = const_cast<Bytef *>(in);
                z.avail_in = uInt(piece);
                in += piece;
                left -= piece;
            }
            // left is already reduced here, so the last piece, or an empty source, goes in with
            // Z_FINISH, which then repeats until Z_STREAM_END. Z_BUF_ERROR only means no progress
            // was possible and is not fatal.
            code = ZipCheck(deflate(&z, left > 0 ? Z_NO_FLUSH : Z_FINISH), {Z_OK, Z_STREAM_END, Z_BUF_ERROR},
                            "CompressStream");
            flush();
        } while (code != Z_STREAM_END);
        flush();
    } catch (...) {
        // dest.WriteBuffer may throw as well as ZipCheck; zlib's state has no destructor and must
        // be freed on this path too.
        deflateEnd(&z);
        throw;
    }
    deflateEnd(&z);
    return uint32_t(z.total_out);
}

uint32_t Crc32OfText(std::string_view text)
{
    if (text.empty())
        return 0;
    uLong crc = crc32(0, Z_NULL, 0);
    const auto *p = reinterpret_cast<const Bytef *>(text.data());
    size_t left = text.size();
    while (left > 0) {
        const auto piece = uInt(std::min<size_t>(left, 1u << 30));
        // The running crc carries over, so cutting the text into pieces does not change the
        // result.
        crc = crc32(crc, p, piece);
        p += piece;
        left -= piece;
    }
    return uint32_t(crc);
}

} // namespace qor
