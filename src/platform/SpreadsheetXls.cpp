// .xls workbooks: the binary format of versions 5 and 8 inside a compound document, read by our
// own code. The workbook stream is taken from the compound document and its records walked for
// sheet names, strings, cell values and (version 8) cell formats. Damage found anywhere (a broken
// chain or one that comes back to a sector, a record running past its stream, a substream without
// its end, sheets sharing records, a record that cannot be what its type says, a string index
// beyond the table, a NUL in a text) fails the whole file. Every offset, count and chain from the
// file is checked, and the text read is bounded.
#include "platform/SpreadsheetPrivate.h"

#include "platform/CodePages.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

// The streams of a compound document, read far enough to fetch one stream by name.
class CompoundFile {
public:
    explicit CompoundFile(std::string_view bytes) : B_(bytes) { Ok_ = Init(); }

    bool Open() const { return Ok_; }
    // A stream asked for was there but could not be read whole.
    bool Damaged() const { return Damaged_; }

    // The stream with that name (ASCII, any case) at the top level; nullopt when missing or damaged.
    std::optional<std::string> Stream(std::string_view name) const
    {
        if (!Ok_)
            return std::nullopt;
        for (size_t e = 0; e + 128 <= Dir_.size(); e += 128) {
            std::string_view entry(Dir_.data() + e, 128);
            uint16_t nameBytes = U16(entry, 0x40);
            if (entry[0x42] != 2 || nameBytes < 2 || nameBytes > 64 || size_t(nameBytes - 2) / 2 != name.size())
                continue;
            bool same = true;
            for (size_t i = 0; i < name.size() && same; ++i) {
                uint16_t ch = U16(entry, i * 2);
                same = ch < 128 && std::tolower(ch) == std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (!same)
                continue;
            uint32_t start = U32(entry, 0x74), size = U32(entry, 0x78);
            std::optional<std::string> data = size < MiniCutoff_ ? MiniChain(start, size) : Chain(start, size);
            if (data && data->size() >= size)
                data->resize(size);
            else
                data.reset();
            Damaged_ = Damaged_ || !data;
            return data;
        }
        return std::nullopt;
    }

private:
    bool Init()
    {
        if (B_.size() < 512 || B_.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
            return false;
        uint16_t shift = U16(B_, 0x1E);
        if (shift != 9 && shift != 12)
            return false;
        SectorSize_ = size_t(1) << shift;
        MiniCutoff_ = U32(B_, 0x38);
        // The sectors holding the allocation table: 109 in the header, more in a chain.
        std::vector<uint32_t> fatSectors;
        const uint32_t fatCount = U32(B_, 0x2C);
        if (fatCount > B_.size() / SectorSize_ + 1)
            return false;
        for (size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(U32(B_, 0x4C + i * 4));
        uint32_t difat = U32(B_, 0x44);
        for (size_t guard = 0; fatSectors.size() < fatCount && difat < kEndOfChain && guard < fatCount; ++guard) {
            std::string_view s = Sector(difat);
            if (s.empty())
                return false;
            for (size_t i = 0; i + 4 < SectorSize_ && fatSectors.size() < fatCount; i += 4)
                fatSectors.push_back(U32(s, i));
            difat = U32(s, SectorSize_ - 4);
        }
        for (uint32_t sid : fatSectors) {
            std::string_view s = Sector(sid);
            if (s.empty())
                return false;
            for (size_t i = 0; i < SectorSize_; i += 4)
                Fat_.push_back(U32(s, i));
        }
        std::optional<std::string> dir = Chain(U32(B_, 0x30), uint64_t(-1));
        if (!dir || dir->size() < 128)
            return false;
        Dir_ = std::move(*dir);
        // The root entry's stream holds the small streams, in 64-byte sectors listed by the mini table.
        if (std::optional<std::string> mini = Chain(U32(Dir_, 0x74), U32(Dir_, 0x78)))
            MiniStream_ = std::move(*mini);
        if (std::optional<std::string> miniFat = Chain(U32(B_, 0x3C), uint64_t(-1)))
            for (size_t i = 0; i + 4 <= miniFat->size(); i += 4)
                MiniFat_.push_back(U32(*miniFat, i));
        return true;
    }

    std::string_view Sector(uint32_t sid) const
    {
        uint64_t at = (uint64_t(sid) + 1) * SectorSize_;
        if (sid >= kEndOfChain - 16 || at + SectorSize_ > B_.size())
            return {};
        return B_.substr(size_t(at), SectorSize_);
    }

    // Bytes of the sector chain from start, at least size bytes when size is given (every
    // sector of the chain when size is -1); nullopt on a broken chain.
    std::optional<std::string> Chain(uint32_t start, uint64_t size) const
    {
        return Follow(Fat_, start, size, [&](uint32_t sid) { return Sector(sid); });
    }

    // The same in the small-stream area, by the mini table.
    std::optional<std::string> MiniChain(uint32_t start, uint64_t size) const
    {
        return Follow(MiniFat_, start, size, [&](uint32_t sid) {
            const uint64_t at = uint64_t(sid) * 64;
            return at + 64 <= MiniStream_.size() ? std::string_view(MiniStream_).substr(size_t(at), 64) : std::string_view();
        });
    }

    // A chain through `table`, sector(sid) giving a sector's bytes (empty: none). A chain that
    // comes back to a sector it passed is broken: every sector is read at most once.
    template <class SectorOf>
    static std::optional<std::string> Follow(const std::vector<uint32_t> &table, uint32_t start, uint64_t size, SectorOf sector)
    {
        std::string out;
        std::vector<bool> passed(table.size());
        for (uint32_t sid = start; sid != kEndOfChain && out.size() < size; sid = table[sid]) {
            if (sid >= table.size() || passed[sid])
                return std::nullopt;
            const std::string_view s = sector(sid);
            if (s.empty())
                return std::nullopt;
            passed[sid] = true;
            out.append(s);
        }
        if (size != uint64_t(-1) && out.size() < size)
            return std::nullopt;
        return out;
    }

    std::string_view B_;
    bool Ok_ = false;
    mutable bool Damaged_ = false;
    size_t SectorSize_ = 512;
    uint32_t MiniCutoff_ = 4096;
    std::vector<uint32_t> Fat_, MiniFat_;
    std::string Dir_, MiniStream_;
};

// Colours 8..63 of the default palette, as 0xRRGGBB.
constexpr std::array<uint32_t, 56> kDefaultPalette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

AnsiString XlsErrorCode(uint8_t code)
{
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#N/A";
    }
}

double RkNumber(uint32_t rk)
{
    double v;
    if (rk & 2) {
        v = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return rk & 1 ? v / 100 : v;
}

double F64(std::string_view b, size_t at)
{
    const uint64_t bits = uint64_t(U32(b, at)) | (uint64_t(U32(b, at + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Records of the workbook stream from a position on. A record of type 0 is no record: zeroed
// bytes where records should be.
class Records {
public:
    Records(std::string_view stream, size_t pos) : S_(stream), Pos_(pos) {}

    // The next record; false at the end of the stream and where no record can be.
    bool Next()
    {
        if (Pos_ + 4 > S_.size())
            return false;
        Type = U16(S_, Pos_);
        const size_t len = U16(S_, Pos_ + 2);
        if (Type == 0 || Pos_ + 4 + len > S_.size())
            return false;
        Data = S_.substr(Pos_ + 4, len);
        Pos_ += 4 + len;
        return true;
    }

    // Where the next record starts.
    size_t Pos() const { return Pos_; }
    std::string_view Stream() const { return S_; }

    uint16_t Type = 0;
    std::string_view Data;

private:
    std::string_view S_;
    size_t Pos_;
};

// Reads along a record and the CONTINUE records right after it, taken one by one as the reading
// reaches them (Records passes over them afterwards). The characters of a string that go on into
// the next record start there with a byte giving their width (bit 0: two bytes each); other data
// just goes on.
class Pieces {
public:
    explicit Pieces(const Records &rs) : S_(rs.Stream()), Part_(rs.Data), Next_(rs.Pos()) {}

    bool Skip(uint64_t n)
    {
        while (n > 0) {
            if (!Room())
                return false;
            const size_t step = size_t(std::min<uint64_t>(n, Part_.size() - At_));
            At_ += step;
            n -= step;
        }
        return true;
    }

    std::optional<uint32_t> Uint(size_t bytes)
    {
        uint32_t v = 0;
        for (size_t i = 0; i < bytes; ++i) {
            if (!Room())
                return std::nullopt;
            v |= uint32_t(uint8_t(Part_[At_++])) << (8 * i);
        }
        return v;
    }

    // count characters; the first `keep` go to out, 8-bit ones as the code units 0..255.
    bool Chars(size_t count, bool wide, size_t keep, std::u16string &out)
    {
        for (size_t got = 0; got < count;) {
            if (At_ >= Part_.size()) {
                const std::optional<std::string_view> next = Following();
                if (!next || next->empty())
                    return false;
                MoveOn(*next);
                wide = Part_[0] & 1;
                At_ = 1;
            }
            const std::string_view part = Part_;
            const size_t width = wide ? 2 : 1;
            const size_t n = std::min(count - got, (part.size() - At_) / width);
            if (n == 0)
                return false;  // half a character
            // No writer puts a NUL into a text: zeroed bytes.
            for (size_t i = 0; i < n; ++i)
                if ((wide ? U16(part, At_ + i * 2) : uint8_t(part[At_ + i])) == 0)
                    return false;
            for (size_t i = 0; i < n && out.size() < keep; ++i)
                out += wide ? char16_t(U16(part, At_ + i * 2)) : char16_t(uint8_t(part[At_ + i]));
            At_ += n * width;
            got += n;
        }
        return true;
    }

    // The string as version 8 writes it: a 16-bit count of characters, option bits (bit 0: two
    // bytes a character, bit 2: phonetic data, bit 3: formatting runs), the run count and the
    // size of the phonetic data when present, the characters, the runs and the phonetic data.
    bool RichString(std::u16string &out, bool &cut)
    {
        const std::optional<uint32_t> count = Uint(2), options = Uint(1);
        if (!count || !options)
            return false;
        std::optional<uint32_t> runs = *options & 8 ? Uint(2) : std::optional<uint32_t>(0);
        std::optional<uint32_t> phonetic = *options & 4 ? Uint(4) : std::optional<uint32_t>(0);
        if (!runs || !phonetic || !Chars(*count, *options & 1, SheetCellTextMax, out))
            return false;
        cut = *count > SheetCellTextMax;
        return Skip(uint64_t(*runs) * 4) && Skip(*phonetic);
    }

    bool AtEnd() const { return At_ >= Part_.size() && !Following(); }

private:
    // The data of the CONTINUE record after the current part; nullopt when none follows whole.
    std::optional<std::string_view> Following() const
    {
        if (Next_ + 4 > S_.size() || U16(S_, Next_) != 0x003C)
            return std::nullopt;
        const size_t len = U16(S_, Next_ + 2);
        if (Next_ + 4 + len > S_.size())
            return std::nullopt;  // left for Records::Next() to report
        return S_.substr(Next_ + 4, len);
    }

    void MoveOn(std::string_view next)
    {
        Part_ = next;
        Next_ += 4 + next.size();
        At_ = 0;
    }

    // Moves on to the next part when this one is used up; false at the very end.
    bool Room()
    {
        while (At_ >= Part_.size()) {
            const std::optional<std::string_view> next = Following();
            if (!next)
                return false;
            MoveOn(*next);
        }
        return true;
    }

    std::string_view S_, Part_;
    size_t Next_ = 0, At_ = 0;
};

struct Text {
    AnsiString Value;
    bool Cut = false;
    bool Lost = false;  // characters 1251 lacks became '?'
};

// A version 8 string as the table's 1251 text.
void SetFromUtf16(Text &t, std::u16string_view s)
{
    size_t lost = 0;
    t.Value = Utf16ToAnsi(s, &lost);
    t.Lost = lost > 0;
}

class XlsReader {
public:
    XlsReader(std::string_view stream, AnsiString &why) : Wb_(stream), Why_(why) {}

    std::optional<TWorkbook> Read()
    {
        if (!ReadGlobals())
            return std::nullopt;
        TWorkbook book;
        // The substreams read, start -> end: the sheets' records lie apart, each read once.
        std::map<size_t, size_t> read{{0, GlobalsEnd_}};
        for (const Sheet &s : Sheets_) {
            TWorksheet ws;
            ws.Name = s.Name;
            auto next = read.upper_bound(s.Offset);
            size_t end = 0;
            if (std::prev(next)->second > s.Offset || !ReadSheet(s.Offset, ws, end) || (next != read.end() && next->first < end)) {
                if (Why_.empty())
                    Why_ = Ansi("лист \"") + s.Name + Ansi("\" повреждён");
                return std::nullopt;
            }
            read.emplace(s.Offset, end);
            book.Sheets.push_back(std::move(ws));
        }
        if (book.Sheets.empty()) {
            Why_ = Ansi("в книге нет листов");
            return std::nullopt;
        }
        return book;
    }

private:
    struct Sheet {
        uint32_t Offset;
        AnsiString Name;
    };

    // 8-bit text of version 5 in the workbook's code page.
    AnsiString CodePageText(std::string_view bytes) const
    {
        std::string out;
        if (CodePage_ == 1251)
            return AnsiString(bytes);
        if (CodePage_ != 1200 && ConvertCodePage(CodePageName(CodePage_), "CP1251", bytes, 1, "?", out))
            return out;
        std::u16string latin;
        for (char c : bytes)
            latin += char16_t(uint8_t(c));
        return Utf16ToAnsi(latin);
    }

    // A cell's text (LABEL, RSTRING, STRING) starting `at` bytes into the record: version 8
    // as RichString, version 5 a 16-bit count and the bytes.
    std::optional<Text> CellString(Records &rs, size_t at)
    {
        Pieces p(rs);
        Text t;
        if (!p.Skip(at))
            return std::nullopt;
        if (Biff8_) {
            std::u16string s;
            if (!p.RichString(s, t.Cut))
                return std::nullopt;
            SetFromUtf16(t, s);
            return t;
        }
        const std::optional<uint32_t> count = p.Uint(2);
        std::u16string bytes;
        if (!count || !p.Chars(*count, false, SheetCellTextMax, bytes))
            return std::nullopt;
        t.Cut = *count > SheetCellTextMax;
        t.Value = CodePageText(std::string(bytes.begin(), bytes.end()));
        return t;
    }

    bool ReadStrings(Records &rs)
    {
        Pieces p(rs);
        const std::optional<uint32_t> total = p.Uint(4), unique = p.Uint(4);
        if (!total || !unique)
            return false;
        for (uint32_t i = 0; i < *unique; ++i) {
            std::u16string s;
            Text t;
            if (!p.RichString(s, t.Cut))
                return false;
            SetFromUtf16(t, s);
            if (!TextWithinBudget(sizeof t + t.Value.size(), TextBytes_)) {
                Why_ = TextBeyondBudget();
                return false;
            }
            Strings_.push_back(std::move(t));
        }
        // Bytes left over: strings zeroed or overwritten.
        return p.AtEnd();
    }

    bool ReadGlobals()
    {
        Records rs(Wb_, 0);
        if (!rs.Next() || rs.Type != 0x0809 || rs.Data.size() < 4 || U16(rs.Data, 2) != 0x0005) {
            Why_ = Ansi("файл повреждён или не является книгой .xls");
            return false;
        }
        const uint16_t version = U16(rs.Data, 0);
        if (version != 0x0600 && version != 0x0500) {
            Why_ = Ansi("книги этой версии не читаются");
            return false;
        }
        Biff8_ = version == 0x0600;
        std::vector<std::pair<bool, uint16_t>> fonts;  // bold, colour
        std::vector<std::pair<uint16_t, std::array<uint8_t, 4>>> xfs;  // font index, alignment, borders
        std::array<uint32_t, 56> palette = kDefaultPalette;
        while (rs.Next()) {
            const std::string_view d = rs.Data;
            switch (rs.Type) {
            case 0x000A: // EOF
                MakeFormats(fonts, xfs, palette);
                GlobalsEnd_ = rs.Pos();
                return true;
            case 0x002F: // FILEPASS
                Why_ = Ansi("книга защищена паролем");
                return false;
            case 0x0042: // CODEPAGE
                if (d.size() >= 2)
                    CodePage_ = U16(d, 0);
                break;
            case 0x00FC: // SST
                if (!ReadStrings(rs))
                    return Why_.empty() ? Damaged() : false;
                break;
            case 0x0031: // FONT
                if (d.size() >= 8)
                    fonts.emplace_back(U16(d, 6) >= 700, U16(d, 4));
                break;
            case 0x0092: // PALETTE
                for (size_t i = 0; i < std::min<size_t>(U16(d, 0), palette.size()) && 2 + i * 4 + 3 <= d.size(); ++i) {
                    const auto *c = reinterpret_cast<const uint8_t *>(d.data() + 2 + i * 4);
                    palette[i] = (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
                }
                break;
            case 0x00E0: // XF of version 8
                if (Biff8_ && d.size() >= 20) {
                    const uint32_t lines = U32(d, 10);
                    xfs.push_back({U16(d, 0),
                                   {uint8_t(d[6] & 7), uint8_t(lines & 15), uint8_t((lines >> 8) & 15),
                                    uint8_t(((lines >> 4) & 15) | (((lines >> 12) & 15) << 4))}});
                }
                break;
            case 0x0085: // BOUNDSHEET: worksheets only
                if (d.size() < 7)
                    return Damaged();
                if (uint8_t(d[5]) == 0)
                    Sheets_.push_back({U32(d, 0), SheetName(d.substr(6))});
                break;
            default:
                break;
            }
        }
        return Damaged();
    }

    bool Damaged()
    {
        Why_ = Ansi("книга повреждена");
        return false;
    }

    AnsiString SheetName(std::string_view d) const
    {
        const size_t chars = uint8_t(d[0]);
        if (!Biff8_)
            return CodePageText(d.substr(1, chars));
        const bool wide = d.size() > 1 && (d[1] & 1);
        std::u16string name;
        for (size_t i = 0; i < chars && 2 + (wide ? i * 2 + 1 : i) < d.size(); ++i)
            name += wide ? char16_t(U16(d, 2 + i * 2)) : char16_t(uint8_t(d[2 + i]));
        return Utf16ToAnsi(name);
    }

    void MakeFormats(const std::vector<std::pair<bool, uint16_t>> &fonts,
                     const std::vector<std::pair<uint16_t, std::array<uint8_t, 4>>> &xfs,
                     const std::array<uint32_t, 56> &palette)
    {
        auto colour = [&](uint16_t icv) -> TColor {
            uint32_t rgb;
            if (icv < 8)
                rgb = kDefaultPalette[icv];
            else if (icv < 64)
                rgb = palette[icv - 8];
            else
                return clNone; // automatic and system colours
            return RGB(int(rgb >> 16), int(rgb >> 8), int(rgb));
        };
        for (const auto &[ifnt, a] : xfs) {
            TSheetCellFormat f;
            // Font index 4 does not exist: indices above it count one less.
            const size_t fi = ifnt >= 4 ? size_t(ifnt) - 1 : ifnt;
            if (fi < fonts.size()) {
                f.Bold = fonts[fi].first;
                f.FontColor = colour(fonts[fi].second);
            }
            f.Align = a[0] == 1 ? TSheetAlign::Left : a[0] == 2 || a[0] == 6 ? TSheetAlign::Center
                    : a[0] == 3 ? TSheetAlign::Right : TSheetAlign::General;
            f.BorderLeft = a[1] != 0;
            f.BorderTop = a[2] != 0;
            f.BorderRight = (a[3] & 15) != 0;
            f.BorderBottom = (a[3] >> 4) != 0;
            Formats_.push_back(f);
        }
    }

    // The cell at (row, col), 0-based, with its format; nullptr (Why_ set) when the workbook's
    // cells would pass their budget.
    TSheetCell *Put(TWorksheet &ws, uint16_t row, uint16_t col, uint16_t xf)
    {
        TSheetCell *cell = CellWithinBudget(ws, int(row) + 1, int(col) + 1, CellBytes_);
        if (!cell) {
            Why_ = SheetBeyondBudget();
            return nullptr;
        }
        if (xf < Formats_.size())
            cell->Format = Formats_[xf];
        return cell;
    }

    static void SetNumber(TSheetCell &c, double v)
    {
        c.Kind = TSheetCellKind::Number;
        c.Number = v;
    }

    // False (Why_ set) when the workbook's text would pass its budget.
    bool SetText(TSheetCell &c, Text t)
    {
        if (!TextWithinBudget(t.Value.size(), TextBytes_)) {
            Why_ = TextBeyondBudget();
            return false;
        }
        c.Kind = TSheetCellKind::Text;
        c.Text = std::move(t.Value);
        c.TextCut = t.Cut;
        c.TextLost = t.Lost;
        return true;
    }

    // A boolean (kind 0) or error (kind 1) value.
    static void SetBoolErr(TSheetCell &c, uint8_t kind, uint8_t v)
    {
        c.Kind = kind == 0 ? TSheetCellKind::Boolean : TSheetCellKind::Error;
        c.Number = kind == 0 && v != 0 ? 1 : 0;
        c.Text = kind == 0 ? AnsiString() : XlsErrorCode(v);
    }

    // end: where the sheet's records end.
    bool ReadSheet(uint32_t offset, TWorksheet &ws, size_t &end)
    {
        Records rs(Wb_, offset);
        if (!rs.Next() || rs.Type != 0x0809)
            return false;
        int depth = 1;
        // The cell of a formula whose text result follows in a STRING record.
        TSheetCell *pendingString = nullptr;
        while (rs.Next()) {
            const std::string_view d = rs.Data;
            const uint16_t row = U16(d, 0), col = U16(d, 2), xf = U16(d, 4);
            // Cell records hold at least row, column and format; columns stop at 256.
            auto cell = [&](size_t minSize, bool exact) -> TSheetCell * {
                if (d.size() < minSize || (exact && d.size() != minSize) || col > 255)
                    return nullptr;
                return Put(ws, row, col, xf);
            };
            TSheetCell *c = nullptr;
            if (rs.Type == 0x0809) {
                ++depth;  // a chart or other substream inside the sheet
                continue;
            }
            if (rs.Type == 0x000A) {
                if (--depth == 0) {
                    end = rs.Pos();
                    return true;
                }
                continue;
            }
            if (depth > 1)
                continue;
            switch (rs.Type) {
            case 0x0203: // NUMBER
                if (!(c = cell(14, true)))
                    return false;
                SetNumber(*c, F64(d, 6));
                break;
            case 0x027E: // RK
                if (!(c = cell(10, true)))
                    return false;
                SetNumber(*c, RkNumber(U32(d, 6)));
                break;
            case 0x00BD: // MULRK: row, first column, (format, value) per column, last column
                if (d.size() < 12 || (d.size() - 6) % 6 != 0 || U16(d, d.size() - 2) != col + (d.size() - 6) / 6 - 1 ||
                    U16(d, d.size() - 2) > 255)
                    return false;
                for (size_t i = 0; 4 + i * 6 + 6 + 2 <= d.size(); ++i) {
                    if (!(c = Put(ws, row, uint16_t(col + i), U16(d, 4 + i * 6))))
                        return false;
                    SetNumber(*c, RkNumber(U32(d, 6 + i * 6)));
                }
                break;
            case 0x00FD: { // LABELSST
                if (!(c = cell(10, true)) || U32(d, 6) >= Strings_.size())
                    return false;
                if (!SetText(*c, Strings_[U32(d, 6)]))
                    return false;
                break;
            }
            case 0x0204: // LABEL
            case 0x00D6: { // RSTRING
                if (!(c = cell(8, false)))
                    return false;
                std::optional<Text> t = CellString(rs, 6);
                if (!t)
                    return false;
                if (!SetText(*c, std::move(*t)))
                    return false;
                break;
            }
            case 0x0205: // BOOLERR: value, kind
                if (!(c = cell(8, true)))
                    return false;
                SetBoolErr(*c, uint8_t(d[7]), uint8_t(d[6]));
                break;
            case 0x0006: // FORMULA
                pendingString = nullptr;
                if (!(c = cell(20, false)))
                    return false;
                // A result that is no number has 0xFFFF in its last two bytes and its kind first:
                // 0 text (in the STRING record that follows), 1 boolean, 2 error, 3 none.
                if (U16(d, 12) != 0xFFFF) {
                    SetNumber(*c, F64(d, 6));
                } else if (d[6] == 0) {
                    pendingString = c;
                    break;
                } else if (d[6] == 1 || d[6] == 2) {
                    SetBoolErr(*c, uint8_t(d[6] - 1), uint8_t(d[8]));
                } else {
                    c->FormulaWithoutValue = true;
                }
                break;
            case 0x0207: { // STRING: the text result of the formula before (none: no cell of ours)
                if (!pendingString)
                    break;
                std::optional<Text> t = CellString(rs, 0);
                if (!t)
                    return false;
                if (!SetText(*pendingString, std::move(*t)))
                    return false;
                break;
            }
            case 0x0201: // BLANK
                if (!cell(6, true))
                    return false;
                break;
            case 0x00BE: // MULBLANK: row, first column, a format per column, last column
                if (d.size() < 8 || d.size() % 2 != 0 || U16(d, d.size() - 2) != col + (d.size() - 6) / 2 - 1 ||
                    U16(d, d.size() - 2) > 255)
                    return false;
                for (size_t i = 0; 4 + i * 2 + 2 + 2 <= d.size(); ++i)
                    if (!Put(ws, row, uint16_t(col + i), U16(d, 4 + i * 2)))
                        return false;
                break;
            default:
                break;
            }
            // Only shared and array formula records may stand between a formula and its STRING.
            if (rs.Type != 0x0006 && rs.Type != 0x04BC && rs.Type != 0x0221 && rs.Type != 0x0236)
                pendingString = nullptr;
        }
        return false;
    }

    std::string_view Wb_;
    AnsiString &Why_;
    bool Biff8_ = true;
    uint16_t CodePage_ = 1252;
    std::vector<Text> Strings_;
    std::vector<TSheetCellFormat> Formats_;
    std::vector<Sheet> Sheets_;
    size_t GlobalsEnd_ = 0;
    size_t CellBytes_ = 0, TextBytes_ = 0;
};

} // namespace

bool XlsReaderBuiltIn() { return true; }

std::optional<TWorkbook> ReadXlsBytes(std::string_view bytes, AnsiString &why)
{
    CompoundFile cf(bytes);
    if (!cf.Open()) {
        why = Ansi("файл повреждён или не является книгой .xls");
        return std::nullopt;
    }
    std::optional<std::string> stream = cf.Stream("Workbook");
    if (!stream)
        stream = cf.Stream("Book");
    if (!stream) {
        why = cf.Damaged() ? Ansi("книга повреждена") : Ansi("в файле нет книги");
        return std::nullopt;
    }
    return XlsReader(*stream, why).Read();
}

std::optional<TWorkbook> ReadXlsFile(const QString &localName, AnsiString &why)
{
    QFile f(localName);
    if (!f.open(QIODevice::ReadOnly)) {
        why = f.exists() ? Ansi("файл не читается") : Ansi("файл не найден");
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    return ReadXlsBytes(std::string_view(bytes.constData(), size_t(bytes.size())), why);
}
