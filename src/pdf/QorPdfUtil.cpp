#include "pdf/QorPdfPrivate.h"

#include "pdf/QorZip.h"
#include "platform/Process.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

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

namespace {

struct TBand {
    std::string Out;
    unsigned long Adler = 1;
    size_t Length = 0;
};

// One band as raw deflate: primed with the rows before it, ended by a sync flush (the last band
// by the stream's end).
void DeflateBand(int first, int last, int height, size_t rowBytes, const TRowWriter &write, int level, int strategy,
                 TBand &band)
{
    const bool final = last == height;
    const int priming = first == 0 ? 0 : int(std::min<size_t>(size_t(first), (32768 + rowBytes - 1) / rowBytes));
    // Rows go to deflate in pieces of about 64 KB.
    const int perPiece = int(std::max<size_t>(1, 65536 / rowBytes));
    std::vector<uint8_t> piece(size_t(std::max(perPiece, priming)) * rowBytes);
    z_stream z{};
    if (!qor::DeflateInitStream(z, level, false, strategy))
        throw qor::EQorZipException("DeflateInitStream");
    struct TEnd {
        z_stream &Z;
        ~TEnd() { deflateEnd(&Z); }
    } end{z};
    if (priming > 0) {
        for (int k = 0; k < priming; ++k)
            write(first - priming + k, piece.data() + size_t(k) * rowBytes);
        const size_t have = size_t(priming) * rowBytes, use = std::min<size_t>(have, 32768);
        deflateSetDictionary(&z, piece.data() + have - use, uInt(use));
    }
    std::string &out = band.Out;
    out.resize(65536);
    size_t used = 0;
    auto run = [&](int flush) {
        int rc;
        do {
            if (used + 64 > out.size())
                out.resize(out.size() * 2);
            z.next_out = reinterpret_cast<Bytef *>(out.data() + used);
            z.avail_out = uInt(out.size() - used);
            rc = deflate(&z, flush);
            used = out.size() - z.avail_out;
            if (rc == Z_STREAM_ERROR)
                throw qor::EQorZipException("Error -2 during DeflateRows process");
        } while (z.avail_in > 0 || z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };
    band.Adler = adler32(0L, nullptr, 0);
    for (int y = first; y < last;) {
        const int n = std::min(perPiece, last - y);
        for (int k = 0; k < n; ++k)
            write(y + k, piece.data() + size_t(k) * rowBytes);
        const size_t bytes = size_t(n) * rowBytes;
        band.Adler = adler32_z(band.Adler, piece.data(), bytes);
        band.Length += bytes;
        z.next_in = piece.data();
        z.avail_in = uInt(bytes);
        y += n;
        run(y < last ? Z_NO_FLUSH : final ? Z_FINISH : Z_SYNC_FLUSH);
    }
    if (first == last)
        run(final ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(used);
}

} // namespace

std::string DeflateRows(int height, size_t rowBytes, const std::function<TRowWriter()> &writerForBand, int level,
                        unsigned threads, int strategy)
{
    height = std::max(height, 0);
    const int bands = std::max(1, (height + kDeflateBandRows - 1) / kDeflateBandRows);
    std::vector<TBand> parts(static_cast<size_t>(bands));
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        for (int b; (b = next.fetch_add(1)) < bands;) {
            try {
                const int first = b * kDeflateBandRows, last = std::min(height, first + kDeflateBandRows);
                DeflateBand(first, last, height, rowBytes, writerForBand(), level, strategy, parts[size_t(b)]);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
                next = bands; // the others stop at their next band
            }
        }
    };
    // Each helper costs its stack and its compressor's buffers: fewer of them when memory is short.
    constexpr uint64_t kPerThread = 32u << 20;
    const unsigned n = std::clamp<unsigned>(
        threads ? threads : unsigned(std::min<uint64_t>(UsableCores(), AvailableMemory() / kPerThread)), 1,
        unsigned(bands));
    RunParts(n, [&](unsigned) { work(); });
    if (failure)
        std::rethrow_exception(failure);
    std::string out;
    size_t total = 6;
    for (const TBand &b : parts)
        total += b.Out.size();
    out.reserve(total);
    // zlib header: 32K window, the level's class as zlib writes it (2 for the default level 6, 3
    // from 7 up, 0 for the fastest level and for the run-length and Huffman-only strategies)
    out += char(0x78);
    out += char(strategy >= Z_HUFFMAN_ONLY ? 0x01 : level >= 7 ? 0xDA : level == 6 || level < 0 ? 0x9C : level >= 2 ? 0x5E : 0x01);
    unsigned long adler = adler32(0L, nullptr, 0);
    for (TBand &b : parts) {
        out += b.Out;
        adler = adler32_combine(adler, b.Adler, z_off_t(b.Length));
        std::string().swap(b.Out);
    }
    for (int i = 3; i >= 0; --i)
        out += char((adler >> (8 * i)) & 0xFF);
    return out;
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

