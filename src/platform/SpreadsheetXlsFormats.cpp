// Cell formats of .xls workbooks (bold, font colour, alignment, borders), which libfreexl does
// not give: the workbook stream is taken from the compound document and its font, palette,
// extended-format and cell records are walked. Formats are an extra: any damage found here
// gives no formats rather than a failure. Every offset and chain from the file is checked.
#include "platform/SpreadsheetPrivate.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

uint16_t U16(std::string_view b, size_t at)
{
    return at + 2 <= b.size() ? uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)) : 0;
}

uint32_t U32(std::string_view b, size_t at)
{
    return at + 4 <= b.size() ? uint32_t(U16(b, at)) | (uint32_t(U16(b, at + 2)) << 16) : 0;
}

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

// The streams of a compound document, read far enough to fetch one stream by name.
class CompoundFile {
public:
    explicit CompoundFile(std::string_view bytes) : B_(bytes) { Ok_ = Init(); }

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
    // sector of the chain when size is -1); nullopt on a broken or looping chain.
    std::optional<std::string> Chain(uint32_t start, uint64_t size) const
    {
        std::string out;
        uint32_t sid = start;
        for (size_t guard = 0; sid != kEndOfChain && out.size() < size; ++guard) {
            std::string_view s = Sector(sid);
            if (s.empty() || guard > Fat_.size() || sid >= Fat_.size())
                return std::nullopt;
            out.append(s);
            sid = Fat_[sid];
        }
        if (size != uint64_t(-1) && out.size() < size)
            return std::nullopt;
        return out;
    }

    std::optional<std::string> MiniChain(uint32_t start, uint64_t size) const
    {
        std::string out;
        uint32_t sid = start;
        for (size_t guard = 0; sid != kEndOfChain && out.size() < size; ++guard) {
            uint64_t at = uint64_t(sid) * 64;
            if (guard > MiniFat_.size() || sid >= MiniFat_.size() || at + 64 > MiniStream_.size())
                return std::nullopt;
            out.append(MiniStream_, size_t(at), 64);
            sid = MiniFat_[sid];
        }
        if (out.size() < size)
            return std::nullopt;
        return out;
    }

    std::string_view B_;
    bool Ok_ = false;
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

struct Record {
    uint16_t Type;
    std::string_view Data;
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

// Records of the stream from offset on, up to the end of the substream begun there (nested
// substreams, such as charts inside a sheet, included).
template <typename F>
void WalkSubstream(std::string_view stream, size_t offset, F &&onRecord)
{
    int depth = 0;
    for (size_t pos = offset; pos + 4 <= stream.size();) {
        uint16_t type = U16(stream, pos), len = U16(stream, pos + 2);
        if (pos + 4 + len > stream.size())
            return;
        if (type == 0x0809)
            ++depth;
        else if (type == 0x000A && --depth <= 0)
            return;
        onRecord(Record{type, stream.substr(pos + 4, len)});
        pos += 4 + size_t(len);
    }
}

} // namespace

std::vector<TXlsSheetFormats> ReadXlsFormats(std::string_view fileBytes)
{
    std::vector<TXlsSheetFormats> sheets;
    CompoundFile cf(fileBytes);
    std::optional<std::string> stream = cf.Stream("Workbook");
    if (!stream)
        return sheets;
    std::string_view wb = *stream;

    struct Font {
        bool Bold;
        uint16_t Color;
    };
    std::vector<Font> fonts;
    std::vector<TSheetCellFormat> xfs;
    std::array<uint32_t, 56> palette = kDefaultPalette;
    struct Sheet {
        uint32_t Offset;
        AnsiString Name;
    };
    std::vector<Sheet> boundSheets;
    std::vector<std::pair<uint16_t, std::array<uint8_t, 4>>> pendingXfs; // font index, alignment, borders

    WalkSubstream(wb, 0, [&](const Record &r) {
        switch (r.Type) {
        case 0x0031: // FONT
            if (r.Data.size() >= 8)
                fonts.push_back({U16(r.Data, 6) >= 700, U16(r.Data, 4)});
            break;
        case 0x0092: // PALETTE
            for (size_t i = 0; i < std::min<size_t>(U16(r.Data, 0), palette.size()) && 2 + i * 4 + 3 <= r.Data.size(); ++i) {
                const auto *p = reinterpret_cast<const uint8_t *>(r.Data.data() + 2 + i * 4);
                palette[i] = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            }
            break;
        case 0x00E0: // XF
            if (r.Data.size() >= 20) {
                uint32_t lines = U32(r.Data, 10);
                pendingXfs.push_back({U16(r.Data, 0),
                                      {uint8_t(r.Data[6] & 7), uint8_t(lines & 15), uint8_t((lines >> 8) & 15),
                                       uint8_t(((lines >> 4) & 15) | (((lines >> 12) & 15) << 4))}});
            }
            break;
        case 0x0085: // BOUNDSHEET: worksheets only
            if (r.Data.size() >= 8 && uint8_t(r.Data[5]) == 0) {
                size_t chars = uint8_t(r.Data[6]);
                bool wide = r.Data[7] & 1;
                std::string_view raw = r.Data.substr(8);
                std::u16string name;
                for (size_t i = 0; i < chars && (wide ? i * 2 + 1 : i) < raw.size(); ++i)
                    name += wide ? char16_t(U16(raw, i * 2)) : char16_t(uint8_t(raw[i]));
                boundSheets.push_back({U32(r.Data, 0), Utf16ToAnsi(name)});
            }
            break;
        default:
            break;
        }
    });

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
    for (const auto &[ifnt, a] : pendingXfs) {
        TSheetCellFormat f;
        // Font index 4 does not exist: indices above it count one less.
        size_t fi = ifnt >= 4 ? size_t(ifnt) - 1 : ifnt;
        if (fi < fonts.size()) {
            f.Bold = fonts[fi].Bold;
            f.FontColor = colour(fonts[fi].Color);
        }
        f.Align = a[0] == 1 ? TSheetAlign::Left : a[0] == 2 || a[0] == 6 ? TSheetAlign::Center
                : a[0] == 3 ? TSheetAlign::Right : TSheetAlign::General;
        f.BorderLeft = a[1] != 0;
        f.BorderTop = a[2] != 0;
        f.BorderRight = (a[3] & 15) != 0;
        f.BorderBottom = (a[3] >> 4) != 0;
        xfs.push_back(f);
    }

    for (const Sheet &s : boundSheets) {
        TXlsSheetFormats out;
        out.Name = s.Name;
        auto put = [&](uint16_t row, uint16_t col, uint16_t ixfe) {
            if (ixfe < xfs.size() && !(xfs[ixfe] == TSheetCellFormat{}))
                out.Cells.push_back({int(row) + 1, int(col) + 1, xfs[ixfe]});
        };
        // A boolean or error value: byte `kind` 0 boolean, 1 error; byte `value` the value or code.
        auto value = [&](const Record &r, uint8_t kind, uint8_t v) {
            const int row = U16(r.Data, 0) + 1, col = U16(r.Data, 2) + 1;
            if (kind == 0)
                out.Values.push_back({row, col, TSheetCellKind::Boolean, v != 0, {}});
            else
                out.Values.push_back({row, col, TSheetCellKind::Error, false, XlsErrorCode(v)});
        };
        if (s.Offset < wb.size() && U16(wb, s.Offset) == 0x0809)
            WalkSubstream(wb, s.Offset, [&](const Record &r) {
                if (r.Type == 0x0205 && r.Data.size() >= 8) // BOOLERR: value, kind
                    value(r, uint8_t(r.Data[7]), uint8_t(r.Data[6]));
                // FORMULA: a result that is no number has 0xFFFF in its last two bytes and its
                // kind first: 0 text, 1 boolean, 2 error, 3 empty (none held).
                if (r.Type == 0x0006 && r.Data.size() >= 14 && U16(r.Data, 12) == 0xFFFF) {
                    const uint8_t kind = uint8_t(r.Data[6]);
                    if (kind == 1 || kind == 2)
                        value(r, uint8_t(kind - 1), uint8_t(r.Data[8]));
                    else if (kind == 3)
                        out.Values.push_back({U16(r.Data, 0) + 1, U16(r.Data, 2) + 1, TSheetCellKind::Empty, false, {}});
                }
                switch (r.Type) {
                case 0x00FD: case 0x0203: case 0x027E: case 0x0201: case 0x0205: case 0x0006: case 0x0204:
                    // LABELSST, NUMBER, RK, BLANK, BOOLERR, FORMULA, LABEL: row, column, format
                    if (r.Data.size() >= 6)
                        put(U16(r.Data, 0), U16(r.Data, 2), U16(r.Data, 4));
                    break;
                case 0x00BE: // MULBLANK: row, first column, a format per column, last column
                    for (size_t i = 0; 4 + i * 2 + 2 + 2 <= r.Data.size(); ++i)
                        put(U16(r.Data, 0), uint16_t(U16(r.Data, 2) + i), U16(r.Data, 4 + i * 2));
                    break;
                case 0x00BD: // MULRK: row, first column, (format, value) per column, last column
                    for (size_t i = 0; 4 + i * 6 + 6 + 2 <= r.Data.size(); ++i)
                        put(U16(r.Data, 0), uint16_t(U16(r.Data, 2) + i), U16(r.Data, 4 + i * 6));
                    break;
                default:
                    break;
                }
            });
        sheets.push_back(std::move(out));
    }
    return sheets;
}
