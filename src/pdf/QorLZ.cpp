/*
 * Packs bytes into literals and copies, grouped under 32-bit control words whose bits, lowest
 * first, tell the two apart. A copy carries a 12-bit slot and a length, not a distance. LzCompress
 * and Decode each hash the three bytes at a position to a slot and remember the latest position
 * there, so both must enter the same positions or copies resolve to the wrong bytes. The
 * decompressing functions share ReadHeader and Decode, and zero-fill what a corrupt block leaves
 * undecoded.
 */
#include "pdf/QorLZ.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace qor {

namespace {

constexpr int kSlots = 4096;

uint32_t Load32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Folds 24 bits into 12. For "abc", x24 is 0x636261 and the slot is 0x261 ^ 0x636 = 0x457.
// Changing this makes existing compressed data undecodable, since copies store the slot itself.
unsigned Slot(uint32_t x24)
{
    return (x24 ^ (x24 >> 12)) & 0xFFF;
}

unsigned SlotAt(const uint8_t *p)
{
    return Slot(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
}

// Header length and n; 0 header bytes when the block is too short.
size_t ReadHeader(const uint8_t *in, size_t size, size_t &n)
{
    n = 0;
    if (size < 2)
        return 0;
    const unsigned w = unsigned(in[0]) | unsigned(in[1]) << 8;
    if (!(w & 0x8000)) {
        n = w;
        return 2;
    }
    if (size < 4)
        return 0;
    // The second word supplies the bits from 15 up: for n = 100000 the words hold 1696 and 3, and
    // 1696 + 3 * 32768 = 100000.
    n = (w & 0x7FFF) | (size_t(unsigned(in[2]) | unsigned(in[3]) << 8) << 15);
    return 4;
}

// Decodes at most limit bytes; returns the bytes produced (fewer only for a corrupt block).
size_t Decode(const uint8_t *in, size_t size, uint8_t *dst, size_t limit)
{
    size_t n;
    const size_t hdr = ReadHeader(in, size, n);
    if (hdr == 0 || n == 0)
        return 0;
    if (limit > n)
        limit = n;
    size_t out = 0;
    if (limit == 0)
        return 0;
    const uint8_t *p = in + hdr;
    const uint8_t *end = in + size;
    size_t table[kSlots] = {};
    ptrdiff_t h = -1; // last position entered into the table
    for (;;) {
        if (end - p < 4)
            return out;
        const uint32_t ctrl = Load32(p);
        p += 4;
        for (uint32_t bit = 1; bit; bit <<= 1) {
            if (!(ctrl & bit)) {
                if (p >= end)
                    return out;
                dst[out++] = *p++;
                if (out >= limit)
                    return out;
                // A position can be hashed only when its three bytes exist, so entries trail the
                // output: position 0 enters the table once out reaches 3.
                if (ptrdiff_t(out) - 3 > h) {
                    ++h;
                    table[SlotAt(dst + h)] = size_t(h);
                }
            } else {
                if (end - p < 2)
                    return out;
                const unsigned w = unsigned(p[0]) | unsigned(p[1]) << 8;
                p += 2;
                // Lengths 3..17 sit in the low four bits as 1..15. Zero there announces an extra
                // byte, which gives 18..273.
                size_t len = (w & 15) + 2;
                if ((w & 15) == 0) {
                    if (p >= end)
                        return out;
                    len = size_t(*p++) + 18;
                }
                const size_t src = table[w >> 4];
                if (src >= out)
                    return out; // corrupt: refers to bytes not produced yet
                const size_t start = out;
                const bool last = start + len >= limit;
                if (last)
                    len = limit - start;
                // When the source runs into the bytes being written, the copy must go byte by
                // byte: distance 3 with length 9 repeats a three-byte pattern three times. memcpy
                // is undefined for such an overlap.
                if (out - src < len) {
                    for (size_t k = 0; k < len; ++k)
                        dst[out + k] = dst[src + k];
                } else {
                    std::memcpy(dst + out, dst + src, len);
                }
                out += len;
                if (last)
                    return out;
                // Catches up on the positions still waiting for their three bytes, up to the start
                // of this copy. Positions inside the copy are then skipped by moving h to its last
                // byte, because the compressor does not enter them either.
                for (ptrdiff_t q = h + 1; q <= ptrdiff_t(start); ++q)
                    table[SlotAt(dst + q)] = size_t(q);
                h = ptrdiff_t(out) - 1;
                if (p >= end)
                    return out;
            }
        }
    }
}

} // namespace

// Covers the worst case, literals only: 64 such bytes take a 2-byte header, three control words
// and the 64 bytes, 78 in all, against a bound of 88.
size_t LzCompressDestLen(size_t n)
{
    return n + n / 8 + 16;
}

size_t LzCompress(const void *source, size_t n, void *dest)
{
    // The long header has room for 15 + 16 = 31 bits of length.
    if (n > 0x7FFFFFFF)
        throw std::length_error("LzCompress: input too long");
    const auto *src = static_cast<const uint8_t *>(source);
    auto *d = static_cast<uint8_t *>(dest);
    uint8_t *out = d;
    if (n < 32768) {
        out[0] = uint8_t(n);
        out[1] = uint8_t(n >> 8);
        out += 2;
    } else {
        const unsigned w1 = unsigned(n & 0x7FFF) | 0x8000;
        const unsigned w2 = unsigned(n >> 15);
        out[0] = uint8_t(w1);
        out[1] = uint8_t(w1 >> 8);
        out[2] = uint8_t(w2);
        out[3] = uint8_t(w2 >> 8);
        out += 4;
    }
    if (n == 0)
        return size_t(out - d);

    size_t positions[kSlots] = {}; // position + 1, 0 = none
    uint32_t values[kSlots] = {};
    uint8_t *ctrlAt = out;
    uint32_t ctrl = 0;
    uint32_t bit = 1;
    out += 4;
    // Moves on to the next item. After 32 items it stores the finished control word in the place
    // kept for it and reserves four bytes for the next, so the word always precedes its items.
    auto nextBit = [&] {
        bit <<= 1;
        if (!bit) {
            Store32(ctrlAt, ctrl);
            ctrlAt = out;
            out += 4;
            ctrl = 0;
            bit = 1;
        }
    };
    size_t p = 0;
    if (n >= 12) {
        // Keeps the four-byte load inside the input. The last 11 bytes, or a whole input under 12,
        // go out as literals below.
        const size_t limit = n - 11;
        while (p <= limit) {
            const uint32_t v = Load32(src + p);
            const unsigned s = Slot(v & 0xFFFFFF);
            const size_t prev = positions[s];
            const uint32_t old = values[s];
            positions[s] = p + 1;
            values[s] = v;
            // A copy needs an earlier entry, equal bytes (different triples can share a slot) and
            // a distance of at least 3. The decoder has not yet entered the two positions just
            // before p, so a nearer match would find a stale slot there.
            if (prev && p - (prev - 1) > 2 && ((v ^ old) & 0xFFFFFF) == 0) {
                const size_t from = prev - 1;
                ctrl |= bit;
                size_t len = 3;
                // The match stops one byte short of the end, so a valid block always finishes with
                // a literal; 273 is 18 plus the largest value of the extra byte.
                while (len < 273 && p + len < n - 1 && src[from + len] == src[p + len])
                    ++len;
                if (len <= 17) {
                    const unsigned w = (s << 4) | unsigned(len - 2);
                    out[0] = uint8_t(w);
                    out[1] = uint8_t(w >> 8);
                    out += 2;
                } else {
                    const unsigned w = s << 4;
                    out[0] = uint8_t(w);
                    out[1] = uint8_t(w >> 8);
                    out[2] = uint8_t(len - 18);
                    out += 3;
                }
                p += len;
            } else {
                *out++ = src[p++];
            }
            nextBit();
        }
    }
    while (p < n) {
        *out++ = src[p++];
        nextBit();
    }
    // The last control word is usually only partly used. Its spare bits stay zero and are not
    // interpreted, as Decode stops once it has produced its limit.
    Store32(ctrlAt, ctrl);
    return size_t(out - d);
}

size_t LzDecompressDestLen(const void *compressed, size_t compressedSize)
{
    size_t n;
    ReadHeader(static_cast<const uint8_t *>(compressed), compressedSize, n);
    return n;
}

size_t LzDecompress(const void *compressed, size_t compressedSize, void *dest)
{
    size_t n;
    if (ReadHeader(static_cast<const uint8_t *>(compressed), compressedSize, n) == 0 || n == 0)
        return 0;
    const size_t done = Decode(static_cast<const uint8_t *>(compressed), compressedSize, static_cast<uint8_t *>(dest), n);
    std::memset(static_cast<uint8_t *>(dest) + done, 0, n - done); // corrupt block: defined bytes
    return n;
}

size_t LzDecompressPartial(const void *compressed, size_t compressedSize, void *dest, size_t maxLen)
{
    size_t n;
    if (ReadHeader(static_cast<const uint8_t *>(compressed), compressedSize, n) == 0 || maxLen < 1 || n == 0)
        return 0;
    // dest needs room only for this many bytes, because Decode shortens a copy that would cross
    // the limit.
    const size_t limit = std::min(maxLen, n);
    const size_t done = Decode(static_cast<const uint8_t *>(compressed), compressedSize, static_cast<uint8_t *>(dest), limit);
    std::memset(static_cast<uint8_t *>(dest) + done, 0, limit - done);
    return limit;
}

std::string LzCompressString(std::string_view plain)
{
    std::string out(LzCompressDestLen(plain.size()), '\0');
    // The buffer starts at the worst-case size and is cut to what was really written.
    out.resize(LzCompress(plain.data(), plain.size(), out.data()));
    return out;
}

std::string LzDecompressString(std::string_view compressed)
{
    std::string out(LzDecompressDestLen(compressed.data(), compressed.size()), '\0');
    if (!out.empty())
        LzDecompress(compressed.data(), compressed.size(), out.data());
    return out;
}

} // namespace qor
