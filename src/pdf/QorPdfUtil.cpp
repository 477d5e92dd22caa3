#include "pdf/QorPdfPrivate.h"

#include "pdf/QorCrypto.h"
#include "pdf/QorLZ.h"
#include "pdf/QorZip.h"

#include <zlib.h>

#include <algorithm>
#include <future>
#include <thread>

#include <charconv>
#include <cmath>
#include <cstring>

namespace qorpdf {

std::string Deflate(std::string_view data, int level)
{
    uLongf len = compressBound(uLong(data.size()));
    std::string out(len, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(data.data()),
                  uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("Deflate failed");
    out.resize(len);
    return out;
}

struct TBlockDeflater::TPending {
    std::future<std::string> Result;
};

namespace {
std::string DeflateBlock(std::string raw, std::string dictionary, int level, bool last)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(dictionary.data()), uInt(dictionary.size()));
    std::string out;
    out.resize(deflateBound(&z, uLong(raw.size())) + 16);
    z.next_in = reinterpret_cast<Bytef *>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    while ((last && rc != Z_STREAM_END) || (!last && z.avail_in > 0) || (!last && z.avail_out == 0)) {
        if (rc == Z_STREAM_ERROR)
            break;
        size_t used = out.size() - z.avail_out;
        out.resize(out.size() * 2);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        z.avail_out = uInt(out.size() - used);
        rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    }
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}
} // namespace

TBlockDeflater::TBlockDeflater(std::string &out, int level, size_t blockSize, unsigned threads)
    : FOut(out), FLevel(level), FBlockSize(std::max<size_t>(blockSize, 65536)),
      FThreads(threads ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, 4u)),
      FAdler(adler32(0L, nullptr, 0))
{
    // zlib header of levels 7 to 9
    FOut += char(0x78);
    FOut += char(0xDA);
    FCurrent.reserve(FBlockSize);
}

TBlockDeflater::~TBlockDeflater()
{
    for (auto &p : FPending)
        if (p->Result.valid())
            p->Result.wait();
}

void TBlockDeflater::Write(const void *data, size_t count)
{
    const char *p = static_cast<const char *>(data);
    FAdler = adler32_z(FAdler, reinterpret_cast<const Bytef *>(p), count);
    while (count > 0) {
        size_t n = std::min(count, FBlockSize - FCurrent.size());
        FCurrent.append(p, n);
        p += n;
        count -= n;
        if (FCurrent.size() == FBlockSize)
            Launch(false);
    }
}

void TBlockDeflater::Launch(bool last)
{
    std::string dictionary = FDictionary;
    size_t tail = std::min<size_t>(FCurrent.size(), 32768);
    FDictionary.assign(FCurrent, FCurrent.size() - tail, tail);
    auto pending = std::make_unique<TPending>();
    pending->Result = std::async(std::launch::async, DeflateBlock, std::move(FCurrent), std::move(dictionary), FLevel, last);
    FPending.push_back(std::move(pending));
    FCurrent = std::string();
    FCurrent.reserve(FBlockSize);
    Collect(FThreads);
}

void TBlockDeflater::Collect(size_t keep)
{
    while (FPending.size() > keep) {
        FOut += FPending.front()->Result.get();
        FPending.erase(FPending.begin());
    }
}

void TBlockDeflater::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    Launch(true);
    Collect(0);
    for (int i = 3; i >= 0; --i)
        FOut += char((FAdler >> (8 * i)) & 0xFF);
}

std::u16string Utf8ToUtf16(std::string_view s) { return qor::Utf8ToWideString(s); }

std::string Utf16ToUtf8(std::u16string_view s) { return qor::RawUnicodeToUtf8(s); }

namespace {
const char16_t kWinAnsi80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}

char16_t WinAnsiToUnicode(uint8_t b)
{
    return b >= 0x80 && b < 0xA0 ? kWinAnsi80[b - 0x80] : char16_t(b);
}

int UnicodeToWinAnsi(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < 32; ++i)
        if (kWinAnsi80[i] == c && !(c >= 0x80 && c < 0xA0))
            return 0x80 + i;
    return -1;
}

std::string Hex(std::string_view bytes, bool upper)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string r;
    r.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return r;
}

std::string Md5(std::string_view bytes)
{
    qor::TMd5Digest d = qor::Md5Buf(bytes);
    return std::string(reinterpret_cast<const char *>(d.data()), d.size());
}

uint32_t Crc32(std::string_view bytes) { return qor::Crc32OfText(bytes); }

uint32_t Crc32c(uint32_t crc, const void *data, size_t n)
{
    static uint32_t table[256];
    static bool init = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)init;
    const auto *p = static_cast<const uint8_t *>(data);
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string FloatText(double v)
{
    char buf[64];
    if (!std::isfinite(v))
        v = 0;
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    std::string s(buf, r.ptr);
    // trim trailing zeros and the point
    auto dot = s.find('.');
    if (dot != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    return s;
}

} // namespace qorpdf

namespace qorpdf {
std::string LzCompress(std::string_view plain) { return qor::LzCompressString(plain); }
std::string LzDecompress(std::string_view packed) { return qor::LzDecompressString(packed); }
} // namespace qorpdf
