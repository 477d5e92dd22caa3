#include "pdf/QorPdfPrivate.h"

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
    qor::TRawByteStringStream out;
    qor::CompressStream(data.data(), data.size(), out, 0, true, level);
    return std::move(out.DataString());
}

struct TBlockDeflater::TPending {
    struct TResult {
        std::string Out;
        unsigned long Adler;
        size_t Length;
    };
    std::future<TResult> Result;
};

namespace {
TBlockDeflater::TPending::TResult DeflateBlock(std::string raw, std::string dictionary, int level, bool last)
{
    // The block's checksum is taken here, off the producing thread, and combined in order.
    TBlockDeflater::TPending::TResult r{{}, adler32_z(adler32(0L, nullptr, 0), reinterpret_cast<const Bytef *>(raw.data()), raw.size()),
                                        raw.size()};
    z_stream z{};
    if (!qor::DeflateInitStream(z, level, false))
        throw qor::EQorZipException("DeflateInitStream");
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef *>(dictionary.data()), uInt(dictionary.size()));
    std::string &out = r.Out;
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
    return r;
}
} // namespace

TBlockDeflater::TBlockDeflater(std::string &out, int level, size_t blockSize, unsigned threads)
    : FOut(out), FLevel(level), FBlockSize(std::max<size_t>(blockSize, 65536)),
      FThreads(threads ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, 4u)),
      FAdler(adler32(0L, nullptr, 0))
{
    // zlib header: 32K window, the level's class (2 for the default level 6, 3 from 7 up)
    FOut += char(0x78);
    FOut += char(FLevel >= 7 ? 0xDA : FLevel == 6 ? 0x9C : FLevel >= 2 ? 0x5E : 0x01);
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
        auto r = FPending.front()->Result.get();
        FOut += r.Out;
        FAdler = adler32_combine(FAdler, r.Adler, z_off_t(r.Length));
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

std::tm UtcTime(TPdfDateTime t)
{
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return tm;
}

std::string FloatText(double v)
{
    // Bounded far beyond any page coordinate but well inside what readers accept as a real,
    // so the text is always whole and short.
    constexpr double kLargest = 1e15;
    char buf[64];
    if (!std::isfinite(v))
        v = std::isnan(v) ? 0 : v > 0 ? kLargest : -kLargest;
    v = std::clamp(v, -kLargest, kLargest);
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    if (r.ec != std::errc())
        return "0";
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

