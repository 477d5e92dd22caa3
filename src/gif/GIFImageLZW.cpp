// LZW decoding of frame data, and the two encoders (LZW with a hash table, run-length).
#include "gif/GIFImage.h"
#include "gif/GIFImagePrivate.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace gifimpl;

namespace {

constexpr int MaxCodes = 4096;

inline void CopyShort(uint8_t *dst, const uint8_t *src, size_t n)
{
    if (n <= 16) {
        for (size_t i = 0; i < n; ++i)
            dst[i] = src[i];
    } else
        std::memcpy(dst, src, n);
}

} // namespace

// The data: the code-size byte, then the data sub-blocks as stored (size byte, bytes), up to a
// zero size or the end of the data; a last sub-block cut short is read as far as it goes.
//
// Every string of the table is a run of bytes already written to the output: a new entry is
// the previous string plus the first byte of the current one, and the two lie side by side.
// So an entry is kept as (offset, length) into the output and decoding a code is one copy; no
// stack, no chain walking. Interlaced frames decode into a linear buffer first.
size_t GIFDecodeLZW(const uint8_t *data, size_t size, uint8_t *pixels, int width, int height,
                    bool interlaced, uint8_t fill, const std::function<void(const std::string &)> &warn)
{
    if (size == 0 || width <= 0 || height <= 0)
        return 0;
    const size_t total = size_t(width) * size_t(height);
    std::vector<uint8_t> linear;
    uint8_t *out = pixels;
    if (interlaced && height > 1) {
        linear.assign(total, fill);
        out = linear.data();
    }

    int initial = std::min<int>(data[0], 8);
    const int clear = 1 << initial, end = clear + 1;
    int codeSize = initial + 1, limit = 1 << codeSize, next = clear + 2;

    struct Entry {
        uint32_t Offset;
        uint32_t Length;
    };
    std::vector<Entry> table(MaxCodes);

    // The data sub-blocks are read in place: `pos` walks the bytes, `blockEnd` is where the
    // current sub-block stops; a zero size or the end of the data ends the code stream.
    size_t pos = 1, blockEnd = 1;
    bool dataEnded = false;
    uint64_t bitBuf = 0;
    int bitCount = 0;
    size_t outPos = 0;
    size_t prevPos = 0, prevLen = 0;
    bool havePrev = false;

    while (outPos < total) {
        if (bitCount < codeSize) {
            if (blockEnd - pos >= 8) { // whole bytes of the current sub-block, eight at a time
                uint64_t v;
                if constexpr (std::endian::native == std::endian::little)
                    std::memcpy(&v, data + pos, 8);
                else {
                    v = 0;
                    for (int i = 7; i >= 0; --i)
                        v = (v << 8) | data[pos + size_t(i)];
                }
                int take = (63 - bitCount) >> 3;
                bitBuf |= (v & (~uint64_t(0) >> (64 - 8 * take))) << bitCount;
                bitCount += 8 * take;
                pos += size_t(take);
            }
            while (bitCount <= 56) {
                if (pos < blockEnd) {
                    bitBuf |= uint64_t(data[pos++]) << bitCount;
                    bitCount += 8;
                    continue;
                }
                if (dataEnded || pos >= size || data[pos] == 0) {
                    dataEnded = true;
                    break;
                }
                blockEnd = std::min(size, pos + 1 + data[pos]);
                ++pos;
            }
            if (bitCount < codeSize) {
                warn("Decoder bit buffer under-run");
                break;
            }
        }
        int code = int(bitBuf & ((1u << codeSize) - 1));
        bitBuf >>= codeSize;
        bitCount -= codeSize;

        if (code == clear) {
            codeSize = initial + 1;
            limit = 1 << codeSize;
            next = clear + 2;
            havePrev = false;
            continue;
        }
        if (code == end)
            break;
        if (!havePrev) {
            if (code > clear) { // a string code before any string exists
                warn("Invalid LZW code");
                break;
            }
            out[outPos] = uint8_t(code);
            prevPos = outPos++;
            prevLen = 1;
            havePrev = true;
            continue;
        }
        size_t len;
        const size_t avail = total - outPos;
        if (code < clear) {
            len = 1;
            out[outPos] = uint8_t(code);
        } else if (code < next) {
            const Entry &e = table[size_t(code)];
            len = e.Length;
            CopyShort(out + outPos, out + e.Offset, std::min(len, avail));
        } else if (code == next && next < MaxCodes) {
            // The string being defined: the previous one plus its own first byte.
            len = prevLen + 1;
            size_t n = std::min(prevLen, avail);
            CopyShort(out + outPos, out + prevPos, n);
            if (len <= avail)
                out[outPos + prevLen] = out[prevPos];
        } else {
            warn("Invalid LZW code");
            break;
        }
        if (next < MaxCodes) {
            table[size_t(next)] = {uint32_t(prevPos), uint32_t(prevLen + 1)};
            ++next;
            if (next >= limit && codeSize < 12) {
                ++codeSize;
                limit <<= 1;
            }
        }
        prevPos = outPos;
        prevLen = len;
        outPos += std::min(len, avail);
    }

    if (out != pixels) {
        std::vector<int> order = InterlaceOrder(height);
        for (int i = 0; i < height; ++i)
            std::memcpy(pixels + size_t(order[size_t(i)]) * size_t(width), out + size_t(i) * size_t(width), size_t(width));
    }
    return outPos;
}

// ---------------------------------------------------------------------------------------------
// Encoders

namespace {

// Packs codes least significant bit first into data sub-blocks of up to 255 bytes.
class TGIFWriter {
public:
    explicit TGIFWriter(TGIFOutputStream &s) : FStream(s) {}
    void Put(int code, int bits)
    {
        FAcc |= uint32_t(code) << FAccBits;
        FAccBits += bits;
        while (FAccBits >= 8) {
            Byte(uint8_t(FAcc));
            FAcc >>= 8;
            FAccBits -= 8;
        }
    }
    void Finish()
    {
        if (FAccBits > 0)
            Byte(uint8_t(FAcc));
        FAcc = 0;
        FAccBits = 0;
        Flush();
    }

private:
    void Byte(uint8_t b)
    {
        FBlock[1 + FCount++] = b;
        if (FCount == 255)
            Flush();
    }
    void Flush()
    {
        if (FCount) {
            FBlock[0] = uint8_t(FCount);
            FStream.Write(FBlock, size_t(FCount) + 1);
            FCount = 0;
        }
    }
    TGIFOutputStream &FStream;
    uint8_t FBlock[256];
    int FCount = 0;
    uint32_t FAcc = 0;
    int FAccBits = 0;
};

// Visits the pixels in file order (rows, or the four interlace passes).
class PixelSource {
public:
    PixelSource(const uint8_t *pixels, int width, int height, bool interlaced, int colors)
        : FPixels(pixels), FWidth(width), FColors(colors)
    {
        if (interlaced)
            FOrder = InterlaceOrder(height);
        else {
            FOrder.resize(size_t(height));
            for (int y = 0; y < height; ++y)
                FOrder[size_t(y)] = y;
        }
    }
    bool Done() const { return FRow >= FOrder.size(); }
    int Get()
    {
        int p = FPixels[size_t(FOrder[FRow]) * size_t(FWidth) + size_t(FCol)];
        if (++FCol == FWidth) {
            FCol = 0;
            ++FRow;
        }
        if (p >= FColors)
            GIFError("Color not in color table");
        return p;
    }

private:
    const uint8_t *FPixels;
    int FWidth;
    int FColors;
    std::vector<int> FOrder;
    size_t FRow = 0;
    int FCol = 0;
};

class THashTable {
public:
    static constexpr int Size = 8009;
    THashTable() { Clear(); }
    void Clear() { std::fill(std::begin(FTable), std::end(FTable), 0xFFFFFFFFu); }
    static int Hash(uint32_t key) { return int(((key >> 4) ^ key) % Size); }
    static int Step(int h)
    {
        int n = h == 0 ? -1 : h - (Size - h);
        return n < 0 ? n + Size : n;
    }
    void Insert(uint32_t key, int code)
    {
        int h = Hash(key);
        while (FTable[h] != 0xFFFFFFFFu)
            h = Step(h);
        FTable[h] = (key << 12) | uint32_t(code);
    }
    int Lookup(uint32_t key) const
    {
        int h = Hash(key);
        while (FTable[h] != 0xFFFFFFFFu) {
            if ((FTable[h] >> 12) == key)
                return int(FTable[h] & 0xFFF);
            h = Step(h);
        }
        return 0xFFFF;
    }

private:
    uint32_t FTable[Size];
};

void EncodeLZW(TGIFWriter &w, int initial, PixelSource &src)
{
    const int clear = 1 << initial, end = clear + 1, firstFree = clear + 2;
    auto table = std::make_unique<THashTable>();
    int codeSize = 0, limit = 0, next = 0;
    auto reset = [&] {
        table->Clear();
        next = firstFree;
        codeSize = initial + 1;
        limit = (1 << codeSize) - 1;
    };
    auto output = [&](int code) {
        w.Put(code, codeSize);
        if (next > limit && codeSize < 12) {
            ++codeSize;
            limit = codeSize == 12 ? 4096 : (1 << codeSize) - 1;
        }
    };
    reset();
    output(clear);
    if (src.Done()) {
        output(end);
        return;
    }
    int prefix = src.Get();
    while (!src.Done()) {
        int p = src.Get();
        uint32_t key = (uint32_t(prefix) << 8) | uint32_t(p);
        int code = table->Lookup(key);
        if (code != 0xFFFF) {
            prefix = code;
            continue;
        }
        output(prefix);
        prefix = p;
        if (next >= 4095) {
            output(clear);
            reset();
        } else
            table->Insert(key, next++);
    }
    output(prefix);
    output(end);
}

// Writes runs of equal pixels through the codes the decoder defines while it reads them: after
// the pixel itself, code `next` stands for two of it, the following one for three, and so on;
// the rest of a run is one code already defined. The encoder follows the decoder's table size
// and code width and never looks strings up.
void EncodeRLE(TGIFWriter &w, int initial, PixelSource &src)
{
    const int clear = 1 << initial, end = clear + 1;
    int codeSize = 0, limit = 0, next = 0;
    bool first = true;
    auto reset = [&] {
        codeSize = initial + 1;
        limit = 1 << codeSize;
        next = clear + 2;
        first = true;
    };
    auto putCode = [&](int code) {
        w.Put(code, codeSize);
        if (!first && next < MaxCodes) {
            ++next;
            if (next >= limit && codeSize < 12) {
                ++codeSize;
                limit <<= 1;
            }
        }
        first = false;
    };
    reset();
    w.Put(clear, codeSize);

    bool pending = !src.Done();
    int pixel = pending ? src.Get() : 0;
    while (pending) {
        long run = 1;
        int following = -1;
        while (!src.Done()) {
            int p = src.Get();
            if (p != pixel) {
                following = p;
                break;
            }
            ++run;
        }
        // Write `run` pixels of value `pixel`.
        while (run > 0) {
            if (next >= MaxCodes - 1) { // keep room: start a fresh table
                w.Put(clear, codeSize);
                reset();
            }
            putCode(pixel);
            --run;
            int base = next; // code that will mean two pixels
            long len = 1;    // longest string of this run defined so far
            while (run > 0) {
                if (run >= len + 1 && next < MaxCodes - 1 && base + (len + 1) - 2 == next) {
                    putCode(next); // defines len + 1
                    run -= len + 1;
                    ++len;
                } else if (run >= 2 && run <= len) {
                    putCode(base + int(run) - 2);
                    run = 0;
                } else if (run == 1) {
                    putCode(pixel);
                    run = 0;
                } else
                    break; // the table is full: a fresh start for the rest of the run
            }
        }
        if (following < 0)
            break;
        pixel = following;
    }
    w.Put(end, codeSize);
}

} // namespace

void GIFEncode(TGIFOutputStream &stream, int encoding, int bitsPerPixel, int colors, const uint8_t *pixels,
               bool interlaced, int width, int height)
{
    int initial = std::max(bitsPerPixel, 2);
    stream.WriteByte(uint8_t(initial));
    {
        TGIFWriter writer(stream);
        PixelSource src(pixels, width, height, interlaced, colors);
        if (encoding == 1)
            EncodeRLE(writer, initial, src);
        else
            EncodeLZW(writer, initial, src);
        writer.Finish();
    }
    stream.WriteByte(0);
}
