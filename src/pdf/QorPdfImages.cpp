#include "pdf/QorPdf.h"
#include "pdf/QorGdiPlus.h"
#include "pdf/QorPdfPrivate.h"
#include "pdf/QorZip.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

using namespace qorpdf;

// ---------------------------------------------------------------------------------------------
// JPEG header

std::optional<TJpegHeader> ReadJpegHeader(std::string_view b)
{
    size_t n = b.size();
    if (n < 10 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8)
        return std::nullopt;
    TJpegHeader h;
    size_t pos = 2;
    auto u8 = [&](size_t p) { return uint8_t(b[p]); };
    auto u16 = [&](size_t p) { return unsigned(u8(p)) << 8 | u8(p + 1); };
    while (pos + 1 < n) {
        if (u8(pos) != 0xFF)
            return std::nullopt;
        uint8_t m = u8(pos + 1);
        if (m == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        pos += 2;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD9))
            continue;
        if (pos + 2 > n)
            return std::nullopt;
        unsigned len = u16(pos);
        if (len < 2 || pos + len > n)
            return std::nullopt;
        if (m >= 0xC0 && m <= 0xC3) {
            if (len < 8)
                return std::nullopt;
            h.Height = int(u16(pos + 3));
            h.Width = int(u16(pos + 5));
            h.Components = u8(pos + 7);
            if (h.Width <= 0 || h.Height <= 0 || h.Components <= 0)
                return std::nullopt;
            return h;
        }
        if (m == 0xEE && len >= 7 && b.substr(pos + 2, 5) == "Adobe")
            h.AdobeTransform = true;
        pos += len;
    }
    return std::nullopt;
}

void TPdfImage::InitFromJpegBytes(std::string_view bytes)
{
    auto h = ReadJpegHeader(bytes);
    if (!h)
        return;
    PixelWidth = h->Width;
    PixelHeight = h->Height;
    Attributes->AddItemName("Type", "XObject");
    Attributes->AddItemName("Subtype", "Image");
    Filter = "DCTDecode";
    Writer->Add(bytes);
    Attributes->AddItemInteger("Width", PixelWidth);
    Attributes->AddItemInteger("Height", PixelHeight);
    if (h->Components == 1)
        Attributes->AddItemName("ColorSpace", "DeviceGray");
    else if (h->Components == 3)
        Attributes->AddItemName("ColorSpace", "DeviceRGB");
    else if (h->Components == 4) {
        Attributes->AddItemName("ColorSpace", "DeviceCMYK");
        if (h->AdobeTransform) // such files store inverted CMYK
            Attributes->AddItem("Decode", TPdfArray::CreateNumbers(nullptr, {1, 0, 1, 0, 1, 0, 1, 0}));
    }
    Attributes->AddItemInteger("BitsPerComponent", 8);
}

TPdfImage *TPdfImage::CreateFromJpeg(TPdfDocument *doc, std::string_view jpegBytes, bool dontAddToXref)
{
    std::unique_ptr<TPdfImage> img(new TPdfImage(doc, dontAddToXref));
    try {
        img->InitFromJpegBytes(jpegBytes);
    } catch (...) {
        if (doc && img->ObjectType == otIndirectObject)
            doc->Xref().Withdraw(img.get()); // freed here, not by the registry
        throw;
    }
    return img.release();
}

TPdfImage::TPdfImage(TPdfDocument *doc, const TJpegImage &jpeg, bool dontAddToXref) : TPdfXObject(doc, dontAddToXref)
{
    TWithdrawOnFailure guard(doc, this);
    std::string bytes;
    if (doc && doc->ForceJpegCompression > 0) {
        TJpegImage copy;
        copy.Assign(jpeg);
        copy.Quality = doc->ForceJpegCompression;
        copy.SaveToStream(bytes);
    } else
        jpeg.SaveAs(bytes);
    PixelWidth = jpeg.Width();
    PixelHeight = jpeg.Height();
    Attributes->AddItemName("Type", "XObject");
    Attributes->AddItemName("Subtype", "Image");
    InitFromJpegBytes(bytes);
    if (!Attributes->ValueByName("Width")) { // nothing encodable
        Attributes->AddItemInteger("Width", PixelWidth);
        Attributes->AddItemInteger("Height", PixelHeight);
        Attributes->AddItemInteger("BitsPerComponent", 8);
    }
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

namespace {
// One row through a PNG filter (1 Sub, 2 Up, 4 Paeth) of bpp-byte pixels; prev is the row above
// (zeros for the first).
void PngFilterRow(int type, const uint8_t *row, const uint8_t *prev, size_t n, size_t bpp, uint8_t *dst)
{
    if (type == 2) {
        for (size_t i = 0; i < n; ++i)
            dst[i] = uint8_t(row[i] - prev[i]);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        int p = 0;
        if (type == 1)
            p = a;
        else if (type == 4) {
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        dst[i] = uint8_t(row[i] - p);
    }
}

// The deflated size of bytes given in pieces; the compressed bytes are counted, not kept.
class TDeflatedSize {
public:
    explicit TDeflatedSize(int level)
    {
        if (!qor::DeflateInitStream(Z_, level, true))
            throw qor::EQorZipException("DeflateInitStream");
    }
    ~TDeflatedSize() { deflateEnd(&Z_); }
    TDeflatedSize(const TDeflatedSize &) = delete;
    TDeflatedSize &operator=(const TDeflatedSize &) = delete;
    void Add(const uint8_t *data, size_t n) { Run(data, n, Z_NO_FLUSH); }
    size_t Finish()
    {
        Run(nullptr, 0, Z_FINISH);
        return Size_;
    }

private:
    void Run(const uint8_t *data, size_t n, int flush)
    {
        Z_.next_in = const_cast<Bytef *>(data);
        Z_.avail_in = uInt(n);
        int rc;
        do {
            Z_.next_out = Out_.data();
            Z_.avail_out = uInt(Out_.size());
            rc = deflate(&Z_, flush);
            if (rc == Z_STREAM_ERROR)
                throw qor::EQorZipException("Error -2 during ChoosePngPredictor process");
            Size_ += Out_.size() - Z_.avail_out;
        } while (Z_.avail_in > 0 || Z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    z_stream Z_{};
    std::array<Bytef, 16384> Out_;
    size_t Size_ = 0;
};

// The predictor for a whole image, by deflating bands of sample rows each way: 0 (none) unless
// a filter makes the sample clearly smaller. Smooth pictures gain; flat drawings and text,
// which filters make larger, stay unfiltered.
template <class TRowFn>
int ChoosePngPredictor(int height, size_t rowBytes, TRowFn rgbRow)
{
    constexpr int kBand = 8, kEvery = 128;
    if (int64_t(height) * int64_t(rowBytes) < 65536)
        return 0;
    const int types[4] = {0, 1, 2, 4};
    size_t sizes[4] = {};
    // Each way's sample is deflated while its rows are made (a sample of a page picture is
    // megabytes); the ways on cores of their own.
    RunParts(4, [&](unsigned k) {
        std::vector<uint8_t> row(rowBytes), prev(rowBytes), filtered(rowBytes + 1);
        filtered[0] = uint8_t(types[k]);
        TDeflatedSize sample(k ? 6 : 7);
        for (int y0 = 0; y0 < height; y0 += kEvery) {
            std::fill(prev.begin(), prev.end(), 0);
            if (y0 > 0)
                rgbRow(y0 - 1, prev.data());
            for (int y = y0; y < std::min(height, y0 + kBand); ++y) {
                rgbRow(y, row.data());
                if (k == 0)
                    sample.Add(row.data(), rowBytes);
                else {
                    PngFilterRow(types[k], row.data(), prev.data(), rowBytes, 3, filtered.data() + 1);
                    sample.Add(filtered.data(), filtered.size());
                }
                std::swap(row, prev);
            }
        }
        sizes[k] = sample.Finish();
    });
    size_t plain = sizes[0], best = plain;
    int choice = 0;
    for (int k = 1; k < 4; ++k) {
        size_t n = sizes[k];
        if (n < best) {
            best = n;
            choice = types[k];
        }
    }
    return best * 100 < plain * 97 ? choice : 0;
}

// Colours as 0xRRGGBB of the two pixel layouts a picture is read in.
inline uint32_t PixelAt(const uint8_t *line, int x, bool rgb888)
{
    if (rgb888) {
        const uint8_t *p = line + size_t(x) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return reinterpret_cast<const QRgb *>(line)[x] & 0xFFFFFFu;
}

// How many pixels from x on repeat the pixel before them, counted in steps of 64, then of eight
// (each step compares the pixels with as many one pixel earlier).
inline int RepeatRun(const uint8_t *line, int x, int w, bool rgb888)
{
    const size_t bpp = rgb888 ? 3 : 4;
    int n = 0;
    for (int step : {64, 8})
        while (x + n + step <= w &&
               std::memcmp(line + size_t(x + n) * bpp, line + size_t(x + n - 1) * bpp, size_t(step) * bpp) == 0)
            n += step;
    return n;
}

// True when row y (> 0) holds the same pixels as the row above it.
inline bool SameAsRowAbove(const QImage &img, int y)
{
    const size_t bytes = size_t(img.width()) * (img.format() == QImage::Format_RGB888 ? 3 : 4);
    return std::memcmp(img.constScanLine(y), img.constScanLine(y - 1), bytes) == 0;
}

// A set of at most 256 colours with their indexes.
class TColourSet {
public:
    TColourSet() { Keys_.fill(kEmpty); }
    // The colour's index, -1 when absent.
    int Find(uint32_t c) const
    {
        for (size_t i = Slot(c);; i = (i + 1) & (kSlots - 1)) {
            if (Keys_[i] == c)
                return Values_[i];
            if (Keys_[i] == kEmpty)
                return -1;
        }
    }
    // Adds a colour with the next index; false when the set already holds 256.
    bool Add(uint32_t c)
    {
        size_t i = Slot(c);
        for (; Keys_[i] != kEmpty; i = (i + 1) & (kSlots - 1))
            if (Keys_[i] == c)
                return true;
        if (Count_ == 256)
            return false;
        Keys_[i] = c;
        Values_[i] = uint8_t(Count_++);
        return true;
    }
    void AppendTo(std::vector<uint32_t> &out) const
    {
        for (uint32_t k : Keys_)
            if (k != kEmpty)
                out.push_back(k);
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr size_t kSlots = 1024;
    static size_t Slot(uint32_t c) { return (c * 2654435761u) >> 22; }
    std::array<uint32_t, kSlots> Keys_;
    std::array<uint8_t, kSlots> Values_{};
    int Count_ = 0;
};

// The colours of an RGB888 or RGB32 picture in increasing order, or nothing when it holds more
// than 256. Bands of rows are read on all usable cores.
std::optional<std::vector<uint32_t>> FewColours(const QImage &img)
{
    const bool rgb888 = img.format() == QImage::Format_RGB888;
    const int h = img.height(), w = img.width();
    const unsigned n = std::clamp<unsigned>(UsableCores(), 1, unsigned(std::max(1, h / 64)));
    std::vector<TColourSet> sets(n);
    std::atomic<bool> many{false};
    auto scan = [&](unsigned k) {
        TColourSet &set = sets[k];
        uint32_t last = 0xFFFFFFFFu;
        const int from = int(int64_t(h) * k / n);
        for (int y = from, end = int(int64_t(h) * (k + 1) / n); y < end && !many; ++y) {
            const uint8_t *line = img.constScanLine(y);
            if (y > from && SameAsRowAbove(img, y))
                continue; // its colours are in the set already
            for (int x = 0; x < w; ++x) {
                const uint32_t c = PixelAt(line, x, rgb888);
                if (c == last) {
                    if (x > 0) // a run: skipped eight pixels at a time
                        x += RepeatRun(line, x + 1, w, rgb888);
                    continue;
                }
                last = c;
                if (!set.Add(c)) {
                    many = true;
                    return;
                }
            }
        }
    };
    RunParts(n, scan);
    if (many)
        return std::nullopt;
    std::vector<uint32_t> all;
    for (const TColourSet &set : sets)
        set.AppendTo(all);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    if (all.size() > 256)
        return std::nullopt;
    return all;
}

// [/Indexed /DeviceRGB hival <palette>]
TPdfArray *IndexedColourSpace(const std::vector<uint32_t> &palette)
{
    std::string pal = "<";
    static const char *hex = "0123456789ABCDEF";
    for (uint32_t c : palette) {
        for (int shift : {16, 8, 0}) {
            const int v = int((c >> shift) & 0xFF);
            pal += hex[v >> 4];
            pal += hex[v & 15];
        }
        pal += ' ';
    }
    pal += '>';
    auto cs = std::make_unique<TPdfArray>(nullptr);
    cs->AddItem(new TPdfName("Indexed"));
    cs->AddItem(new TPdfName("DeviceRGB"));
    cs->AddItem(new TPdfNumber(int(palette.size()) - 1));
    cs->AddItem(new TPdfRawText(pal));
    return cs.release();
}

TPdfDictionary *PredictorParms(int colors, int columns)
{
    auto parms = std::make_unique<TPdfDictionary>(nullptr);
    parms->AddItemInteger("Predictor", 15);
    parms->AddItemInteger("Colors", colors);
    parms->AddItemInteger("BitsPerComponent", 8);
    parms->AddItemInteger("Columns", columns);
    return parms.release();
}

// A writer of filtered rows: each row is the filter's type byte and the row run through it
// against the row above, both made by `plain`.
// same(y), when given, tells that row y (> 0) is made the same as the row above, which is then
// not made again.
template <class TPlain>
TRowWriter FilteredRows(int predictor, size_t bytes, size_t bpp, TPlain plain,
                        std::function<bool(int)> same = {})
{
    struct TState {
        std::vector<uint8_t> Row, Prev;
        int PrevY = -2;
    };
    auto st = std::make_shared<TState>();
    st->Row.resize(bytes);
    st->Prev.resize(bytes);
    return [=](int y, uint8_t *dst) {
        if (st->PrevY != y - 1) {
            if (y > 0)
                plain(y - 1, st->Prev.data());
            else
                std::fill(st->Prev.begin(), st->Prev.end(), 0);
        }
        if (y > 0 && same && same(y))
            std::memcpy(st->Row.data(), st->Prev.data(), bytes);
        else
            plain(y, st->Row.data());
        dst[0] = uint8_t(predictor);
        PngFilterRow(predictor, st->Row.data(), st->Prev.data(), bytes, bpp, dst + 1);
        std::swap(st->Row, st->Prev);
        st->PrevY = y;
    };
}
} // namespace

TPdfImage *TPdfImage::CreatePage(TPdfDocument *doc, const QImage &page)
{
    std::unique_ptr<TPdfImage> image(new TPdfImage(doc, true));
    image->InitFromBitmap(page, std::nullopt, true);
    return image.release();
}

TPdfImage::TPdfImage(TPdfDocument *doc, const QImage &image, bool dontAddToXref, std::optional<TColor> transparent)
    : TPdfXObject(doc, dontAddToXref)
{
    TWithdrawOnFailure guard(doc, this);
    InitFromBitmap(image, transparent, false);
}

void TPdfImage::InitFromBitmap(const QImage &image, std::optional<TColor> transparent, bool fewColoursIndexed)
{
    PixelWidth = image.width();
    PixelHeight = image.height();
    Attributes->AddItemName("Type", "XObject");
    Attributes->AddItemName("Subtype", "Image");
    const int w = PixelWidth, h = PixelHeight;
    bool indexed = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
                   image.format() == QImage::Format_MonoLSB;
    const bool deflate = Filter == "FlateDecode" && int64_t(w) * h * (indexed ? 1 : 3) >= 100;
    // Rows are made while they are compressed, in bands on all cores: the picture is never
    // copied whole.
    auto store = [&](size_t rowBytes, const std::function<TRowWriter()> &rows, int level,
                     int strategy = Z_DEFAULT_STRATEGY) {
        if (deflate) {
            Content->Data = DeflateRows(h, rowBytes, rows, level, 0, strategy);
            FContentDeflated = true;
            return;
        }
        std::vector<uint8_t> row(rowBytes);
        TRowWriter write = rows();
        for (int y = 0; y < h; ++y) {
            write(y, row.data());
            Writer->Add(row.data(), row.size());
        }
    };
    if (indexed) {
        QImage img = image.format() == QImage::Format_Indexed8 ? image : image.convertToFormat(QImage::Format_Indexed8);
        auto table = img.colorTable();
        if (table.isEmpty() || table.size() > 256)
            throw EPdfInvalidValue("TPdfImage");
        std::vector<uint32_t> palette;
        for (QRgb c : table)
            palette.push_back(c & 0xFFFFFFu);
        Attributes->AddItem("ColorSpace", IndexedColourSpace(palette));
        store(size_t(w), [&] { return [&](int y, uint8_t *dst) { std::memcpy(dst, img.constScanLine(y), size_t(w)); }; },
              7);
    } else {
        QImage img = image;
        if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32 &&
            img.format() != QImage::Format_RGB888)
            img = img.convertToFormat(QImage::Format_RGB32);
        const bool rgb888 = img.format() == QImage::Format_RGB888;
        std::optional<std::vector<uint32_t>> few;
        if (fewColoursIndexed && !transparent && img.format() != QImage::Format_ARGB32)
            few = FewColours(img);
        if (few) {
            // A page of few colours: palette indexes, each row stored as its difference from the
            // row above (long white runs and repeated rows deflate to almost nothing).
            Attributes->AddItem("ColorSpace", IndexedColourSpace(*few));
            TColourSet lookup;
            for (uint32_t c : *few)
                lookup.Add(c);
            auto indexRow = [&](int y, uint8_t *dst) {
                const uint8_t *line = img.constScanLine(y);
                uint32_t last = 0xFFFFFFFFu;
                uint8_t index = 0;
                for (int x = 0; x < w; ++x) {
                    const uint32_t c = PixelAt(line, x, rgb888);
                    if (c != last) {
                        last = c;
                        index = uint8_t(lookup.Find(c));
                        dst[x] = index;
                        continue;
                    }
                    dst[x] = index;
                    if (x > 0) { // a run: filled eight pixels at a time
                        const int n = RepeatRun(line, x + 1, w, rgb888);
                        std::memset(dst + x + 1, index, size_t(n));
                        x += n;
                    }
                }
            };
            if (deflate) {
                // Differences from the row above are mostly long runs of zeros: run-length
                // matching finds them at about two thirds of the default search's cost, for
                // pages about a fifth larger.
                store(size_t(w) + 1, [&] {
                    return FilteredRows(2, size_t(w), 1, indexRow, [&](int y) { return SameAsRowAbove(img, y); });
                }, 6, Z_RLE);
                Attributes->AddItem("DecodeParms", PredictorParms(1, w));
            } else {
                store(size_t(w), [&] { return TRowWriter(indexRow); }, 6);
            }
        } else {
            Attributes->AddItemName("ColorSpace", "DeviceRGB");
            auto rgbRow = [&](int y, uint8_t *dst) {
                const uint8_t *src = img.constScanLine(y);
                if (rgb888)
                    std::memcpy(dst, src, size_t(w) * 3);
                else {
                    const auto *px = reinterpret_cast<const QRgb *>(src);
                    for (int x = 0; x < w; ++x) {
                        dst[size_t(x) * 3] = uint8_t(qRed(px[x]));
                        dst[size_t(x) * 3 + 1] = uint8_t(qGreen(px[x]));
                        dst[size_t(x) * 3 + 2] = uint8_t(qBlue(px[x]));
                    }
                }
            };
            const int predictor = deflate ? ChoosePngPredictor(h, size_t(w) * 3, rgbRow) : 0;
            if (predictor) {
                // filtered rows are dense in short repeats, which level 7 searches at three times
                // the cost of plain pixels; level 6 keeps the gain at about half that cost
                store(size_t(w) * 3 + 1, [&] { return FilteredRows(predictor, size_t(w) * 3, 3, rgbRow); }, 6);
                Attributes->AddItem("DecodeParms", PredictorParms(3, w));
            } else {
                store(size_t(w) * 3, [&] { return TRowWriter(rgbRow); }, 7);
            }
            if (transparent) {
                TColor t = *transparent;
                Attributes->AddItem("Mask",
                                    TPdfArray::CreateReals(nullptr, {double(GetRValue(t)), double(GetRValue(t)),
                                                                     double(GetGValue(t)), double(GetGValue(t)),
                                                                     double(GetBValue(t)), double(GetBValue(t))}));
            }
        }
    }
    Attributes->AddItemInteger("Width", PixelWidth);
    Attributes->AddItemInteger("Height", PixelHeight);
    Attributes->AddItemInteger("BitsPerComponent", 8);
}

// ---------------------------------------------------------------------------------------------
// Forms and object streams

TPdfForm::TPdfForm(TPdfDocument *doc) : TPdfXObject(doc, false)
{
    TWithdrawOnFailure guard(doc, this);
    Attributes->AddItemName("Type", "XObject");
    Attributes->AddItemName("Subtype", "Form");
}

TPdfObjectStream::TPdfObjectStream(TPdfDocument *doc) : TPdfXObject(doc, false)
{
    TWithdrawOnFailure guard(doc, this);
    Attributes->AddItemName("Type", "ObjStm");
    FObjectWriter = std::make_unique<TPdfWrite>(doc, FObjectData);
}

int TPdfObjectStream::AppendObject(TPdfObject *object)
{
    int index = ObjectCount++;
    FOffsets.emplace_back(object->ObjectNumber, FObjectWriter->Position());
    object->WriteContent(*FObjectWriter);
    FObjectWriter->Add('\n');
    return index;
}

void TPdfObjectStream::WriteContent(TPdfWrite &w)
{
    Attributes->AddItemInteger("N", ObjectCount);
    for (auto &[number, offset] : FOffsets)
        Writer->Add(number).Add(' ').Add(offset).Add(' ');
    Attributes->AddItemInteger("First", int(Writer->Position()));
    FObjectWriter->Flush();
    Writer->Add(FObjectData.Data);
    TPdfStream::WriteContent(w);
}
