// Deflaters compared on real page pictures:
//   deflater_bench PAGE.png...   (600-dpi pages, e.g. from scx_driver DOC --pages DIR)
// Each page goes through the writer's page picture path (palette indexes or RGB rows, filtered)
// with zlib as shipped; the filtered rows it deflated are recovered and deflated again by each
// candidate, one thread, in the writer's bands of rows (zlib and ISA-L stream with a sync flush
// after each band, primed with the 32 KB before it; libdeflate takes whole buffers only, so it is
// measured on whole pages and on bands that could not be joined into one stream).
// Prints, per candidate, the bytes of all pages and the processor milliseconds a page.
#include "pdf/QorPdf.h"
#include "pdf/QorPdfPrivate.h"

#include <QImage>
#include <QImageReader>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Gets back the byte rows the PDF writer deflated for a page, then times other deflaters on them.
// main compresses a page through TPdfImage::CreatePage, inflates the result and cuts the rows into
// TBandSpan views that the band candidates share. A candidate returns a byte count, while the add
// lambda in main reads this thread's processor clock around the call and sums bytes and time by
// name. The spans point into the inflated string, so it must stay alive and unchanged while the
// candidates run.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Gives an empty string when zlib reports an error, which includes output too long for the buffer.
// A shorter result comes back at its true length, so the caller has to compare the size with its
// guess.
std::string Inflate(const std::string &z, size_t expected)
{
    std::string out(expected + 1, '\0');
    uLongf n = out.size();
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &n, reinterpret_cast<const Bytef *>(z.data()), z.size()) !=
        Z_OK)
        return {};
    out.resize(n);
    return out;
}

struct TBandSpan {
    const uint8_t *Data;
    size_t Size;
    const uint8_t *Dict; // the 32 KB before the band
    size_t DictSize;
    bool Last;
};

// Height must be above zero and divide the size of raw, so that bands begin at row starts. The
// final band may hold fewer rows.
std::vector<TBandSpan> Bands(const std::string &raw, int height)
{
    const size_t rowBytes = raw.size() / size_t(height);
    std::vector<TBandSpan> bands;
    for (int y = 0; y < height; y += qorpdf::kDeflateBandRows) {
        const size_t from = size_t(y) * rowBytes;
        const size_t to = std::min(raw.size(), size_t(y + qorpdf::kDeflateBandRows) * rowBytes);
        // Deflate matches reach back at most 32768 bytes, so longer history would be of no use. A
        // band starting at byte 20000 gets 20000 bytes, one at 100000 gets 32768, the first gets
        // none.
        const size_t dict = std::min<size_t>(from, 32768);
        const auto *base = reinterpret_cast<const uint8_t *>(raw.data());
        bands.push_back({base + from, to - from, base + from - dict, dict, to == raw.size()});
    }
    return bands;
}

// Starts a fresh compressor for each band, so the dictionary is the one thing carried over from
// the rows before it.
size_t ZlibBands(const std::vector<TBandSpan> &bands, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    size_t total = 0;
    std::vector<uint8_t> out;
    for (const TBandSpan &b : bands) {
        z_stream z{};
        // Negative window bits select raw deflate with a 32 KB window and no header or checksum,
        // which would get in the way between joined bands.
        deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
        if (b.DictSize)
            deflateSetDictionary(&z, b.Dict, uInt(b.DictSize));
        out.resize(deflateBound(&z, uLong(b.Size)) + 64);
        z.next_in = const_cast<Bytef *>(b.Data);
        z.avail_in = uInt(b.Size);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // A sync flush ends the band on a byte boundary without a final block, so another band can
        // follow; Z_FINISH writes the final block.
        deflate(&z, b.Last ? Z_FINISH : Z_SYNC_FLUSH);
        total += out.size() - z.avail_out;
        deflateEnd(&z);
    }
    return total;
}

// Level indexes bufSize and must lie between 0 and 3. The result is 0, not a partial total, when a
// band fails.
size_t IsalBands(const std::vector<TBandSpan> &bands, int level)
{
    static const uint32_t bufSize[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                       ISAL_DEF_LVL3_DEFAULT};
    std::vector<uint8_t> levelBuf(bufSize[level]), out;
    size_t total = 0;
    for (const TBandSpan &b : bands) {
        isal_zstream z{};
        isal_deflate_init(&z);
        z.level = uint32_t(level);
        z.level_buf = levelBuf.data();
        z.level_buf_size = uint32_t(levelBuf.size());
        if (b.DictSize)
            isal_deflate_set_dict(&z, const_cast<uint8_t *>(b.Dict), uint32_t(b.DictSize));
        out.resize(b.Size + b.Size / 8 + 1024);
        z.next_in = const_cast<uint8_t *>(b.Data);
        z.avail_in = uint32_t(b.Size);
        z.next_out = out.data();
        z.avail_out = uint32_t(out.size());
        z.flush = SYNC_FLUSH;
        z.end_of_stream = b.Last ? 1 : 0;
        // Input left over means the output buffer filled up, so the count would cover part of the
        // band.
        if (isal_deflate(&z) != COMP_OK || z.avail_in != 0)
            return 0;
        total += out.size() - z.avail_out;
    }
    return total;
}

size_t LibdeflateWhole(const std::string &raw, int level)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, raw.size()));
    const size_t n = libdeflate_deflate_compress(c, raw.data(), raw.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    return n;
}

// Dict stays unused here, so matches cannot reach into the previous band, and each output closes
// with its own final block.
size_t LibdeflateBands(const std::vector<TBandSpan> &bands, int level)
{
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    std::vector<uint8_t> out;
    size_t total = 0;
    for (const TBandSpan &b : bands) {
        out.resize(libdeflate_deflate_compress_bound(c, b.Size));
        total += libdeflate_deflate_compress(c, b.Data, b.Size, out.data(), out.size());
    }
    libdeflate_free_compressor(c);
    return total;
}

struct TScore {
    size_t Bytes = 0;
    double Ms = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QImageReader::setAllocationLimit(0);
    std::map<std::string, TScore> scores;
    std::vector<std::string> order;
    auto add = [&](const std::string &name, const std::function<size_t()> &run) {
        const double a = CpuMs();
        const size_t n = run();
        const double ms = CpuMs() - a;
        // The map sorts by name, so first appearances are recorded apart to print the table in run
        // order. The test must precede scores[name], which creates the entry.
        if (!scores.count(name))
            order.push_back(name);
        scores[name].Bytes += n;
        scores[name].Ms += ms;
    };
    int pages = 0;
    for (int i = 1; i < argc; ++i) {
        QImage page(QString::fromLocal8Bit(argv[i]));
        if (page.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        page = page.convertToFormat(QImage::Format_RGB888);
        TPdfDocument doc;
        std::unique_ptr<TPdfImage> image;
        // add calls the lambda before it returns, so image is set for the lines below. doc is
        // declared first and therefore outlives image.
        add("writer as shipped, all cores (cpu of this thread only)",
            [&] { image.reset(TPdfImage::CreatePage(&doc, page)); return image->Content->Data.size(); });
        const std::string &z = image->Content->Data;
        // the rows deflated: palette indexes or RGB, each with its filter byte, or plain RGB
        std::string raw;
        // A width of 1000 gives guesses of 1001, 3001 and 3000 bytes a row. Rows longer than the
        // guess overflow the buffer in Inflate and give an empty string; shorter ones inflate but
        // fail the size test.
        for (size_t guess : {size_t(page.width()) + 1, size_t(page.width()) * 3 + 1, size_t(page.width()) * 3}) {
            raw = Inflate(z, guess * size_t(page.height()));
            if (raw.size() == guess * size_t(page.height()))
                break;
        }
        if (raw.empty() || raw.size() % size_t(page.height()) != 0) {
            std::fprintf(stderr, "%s: rows not recovered\n", argv[i]);
            return 1;
        }
        const bool indexed = raw.size() / size_t(page.height()) == size_t(page.width()) + 1;
        std::printf("%s: %s, %zu bytes of rows, %zu deflated as shipped\n", argv[i], indexed ? "index" : "rgb",
                    raw.size(), z.size());
        const std::vector<TBandSpan> bands = Bands(raw, page.height());
        for (int level : {1, 3, 6, 7})
            add("zlib " + std::to_string(level) + ", bands", [&] { return ZlibBands(bands, level); });
        add("zlib 6 filtered, bands", [&] { return ZlibBands(bands, 6, Z_FILTERED); });
        add("zlib 6 rle, bands", [&] { return ZlibBands(bands, 6, Z_RLE); });
        for (int level : {0, 1, 2, 3})
            add("isa-l " + std::to_string(level) + ", bands", [&] { return IsalBands(bands, level); });
        for (int level : {1, 4, 6, 9})
            add("libdeflate " + std::to_string(level) + ", bands (not joinable)",
                [&] { return LibdeflateBands(bands, level); });
        for (int level : {1, 6})
            add("libdeflate " + std::to_string(level) + ", whole page", [&] { return LibdeflateWhole(raw, level); });
        ++pages;
    }
    if (pages == 0)
        return 2;
    // This key must equal the name built in the loop for level 6, or operator[] would add an empty
    // score and the ratios would divide by zero. 900 bytes against 1000 print as 0.900.
    const double ref = double(scores["zlib 6, bands"].Bytes);
    std::printf("\n%-56s %12s %8s %10s\n", "deflater", "bytes/page", "vs zlib6", "cpu ms/pg");
    for (const std::string &name : order) {
        const TScore &s = scores[name];
        std::printf("%-56s %12zu %8.3f %10.1f\n", name.c_str(), s.Bytes / size_t(pages), double(s.Bytes) / ref,
                    s.Ms / pages);
    }
    return 0;
}
