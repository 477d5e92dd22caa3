#include "platform/Spreadsheet.h"

#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/SpreadsheetPrivate.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

int TWorksheet::LastRow() const
{
    for (auto r = Rows.rbegin(); r != Rows.rend(); ++r)
        for (const auto &[col, cell] : r->second)
            if (!cell.Unused())
                return r->first;
    return 1;
}

int TWorksheet::LastCol() const
{
    int last = 1;
    for (const auto &[row, cells] : Rows)
        for (auto c = cells.rbegin(); c != cells.rend() && c->first > last; ++c)
            if (!c->second.Unused()) {
                last = c->first;
                break;
            }
    return last;
}

const TSheetCell &TWorksheet::Cell(int row, int col) const
{
    static const TSheetCell empty;
    const auto r = Rows.find(row);
    if (r == Rows.end())
        return empty;
    const auto c = r->second.find(col);
    return c == r->second.end() ? empty : c->second;
}

namespace {

// Where key is or would go in m: the end, without a search, when it comes after every key held
// (as cells mostly come, row by row and column by column).
template <class Map>
typename Map::iterator Place(Map &m, int key)
{
    return m.empty() || m.rbegin()->first < key ? m.end() : m.lower_bound(key);
}

template <class Map>
bool Holds(Map &m, typename Map::iterator at, int key)
{
    return at != m.end() && at->first == key;
}

} // namespace

TSheetCell &TWorksheet::SetCell(int row, int col)
{
    row = std::max(row, 1);
    col = std::max(col, 1);
    auto r = Place(Rows, row);
    if (!Holds(Rows, r, row))
        r = Rows.emplace_hint(r, row, TSheetRow{});
    auto c = Place(r->second, col);
    if (!Holds(r->second, c, col))
        c = r->second.emplace_hint(c, col, TSheetCell{});
    return c->second;
}

void TWorksheet::SetText(int row, int col, const AnsiString &text)
{
    TSheetCell &c = SetCell(row, col);
    c.Kind = TSheetCellKind::Text;
    c.Text = text;
}

void TWorksheet::SetNumber(int row, int col, double value)
{
    TSheetCell &c = SetCell(row, col);
    c.Kind = TSheetCellKind::Number;
    c.Number = value;
    c.Text.clear();
}

bool CellMemoryWithinBudget(size_t bytes, size_t &cellBytes)
{
    if (bytes > kMaxCellBytes - cellBytes)
        return false;
    cellBytes += bytes;
    return true;
}

TSheetCell *CellWithinBudget(TWorksheet &ws, int row, int col, size_t &cellBytes)
{
    if (row < 1 || col < 1)
        return nullptr;
    const auto r = Place(ws.Rows, row);
    const bool newRow = !Holds(ws.Rows, r, row);
    const bool newCell = newRow || !Holds(r->second, Place(r->second, col), col);
    if (!CellMemoryWithinBudget((newRow ? kRowBytes : 0) + (newCell ? kCellBytes : 0), cellBytes))
        return nullptr;
    return &ws.SetCell(row, col);
}

AnsiString SheetBeyondBudget()
{
    return Ansi("лист слишком велик");
}

bool TextWithinBudget(size_t bytes, size_t &textBytes)
{
    if (bytes > (kMaxTextMegabytes << 20) - textBytes)
        return false;
    textBytes += bytes;
    return true;
}

AnsiString TextBeyondBudget()
{
    return Ansi("в книге больше ") + IntToStr(int64_t(kMaxTextMegabytes)) + Ansi(" МБ текста");
}

std::optional<uint32_t> SheetEscapeAt(std::string_view s)
{
    if (s.size() < 7 || s[0] != '_' || s[1] != 'x' || s[6] != '_')
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s.substr(2, 4)) {
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return std::nullopt;
        v = v * 16 + uint32_t(d);
    }
    return v;
}

// Only cells held can carry a border, so both walk the cells held, not the whole range: a
// hostile file's used area may span a million rows by sixteen thousand columns.
bool TWorksheet::HasInsideHorizontalLines(int lastRow, int lastCol) const
{
    for (auto r = Rows.begin(); r != Rows.end() && r->first <= lastRow; ++r)
        for (auto c = r->second.begin(); c != r->second.end() && c->first <= lastCol; ++c)
            if ((c->second.Format.BorderBottom && r->first < lastRow) || (c->second.Format.BorderTop && r->first > 1))
                return true;
    return false;
}

bool TWorksheet::HasInsideVerticalLines(int lastRow, int lastCol) const
{
    for (auto r = Rows.begin(); r != Rows.end() && r->first <= lastRow; ++r)
        for (auto c = r->second.begin(); c != r->second.end() && c->first <= lastCol; ++c)
            if ((c->second.Format.BorderRight && c->first < lastCol) || (c->second.Format.BorderLeft && c->first > 1))
                return true;
    return false;
}

std::optional<double> SerialDate(int year, int month, int day, int hour, int minute, double second)
{
    using namespace std::chrono;
    year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
    if (!ymd.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second >= 61)
        return std::nullopt;
    double days = double((sys_days(ymd) - sys_days(1899y / December / 30)).count());
    // The day numbers keep the historic 29 February 1900: earlier dates are one lower.
    if (sys_days(ymd) < sys_days(1900y / March / 1))
        days -= 1;
    return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

std::optional<double> ParseIsoDate(std::string_view s)
{
    auto num = [&](size_t pos, size_t len) -> int {
        if (pos + len > s.size())
            return -1;
        std::optional<int64_t> v = ParseInt(s.substr(pos, len));
        return v && *v >= 0 ? int(*v) : -1;
    };
    int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (y < 0 || m < 0 || d < 0)
        return std::nullopt;
    int h = s.size() > 10 ? num(11, 2) : 0, mi = s.size() > 10 ? num(14, 2) : 0, sec = s.size() > 17 ? num(17, 2) : 0;
    return SerialDate(y, m, d, std::max(h, 0), std::max(mi, 0), std::max(sec, 0));
}

TWorkbookFormat ProbeWorkbookFile(const AnsiString &fileName)
{
    QFile f(LocalFileName(fileName));
    if (!f.open(QIODevice::ReadOnly))
        return TWorkbookFormat::Unknown;
    return ProbeWorkbookBytes(f.read(8).toStdString());
}

TWorkbookFormat ProbeWorkbookBytes(std::string_view head)
{
    static constexpr std::string_view compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (head.substr(0, 8) == compound)
        return TWorkbookFormat::Xls;
    if (head.substr(0, 4) == std::string_view("PK\x03\x04", 4))
        return TWorkbookFormat::Xlsx;
    return TWorkbookFormat::Unknown;
}

bool XlsxBuiltIn()
{
#if defined(SCX_HAVE_LIBZIP) && defined(SCX_HAVE_XLSXWRITER)
    return true;
#else
    return false;
#endif
}

bool SpreadsheetFormatAvailable(TWorkbookFormat format)
{
    switch (format) {
    case TWorkbookFormat::Xls:
        return XlsReaderBuiltIn();
    case TWorkbookFormat::Xlsx:
        return XlsxBuiltIn();
    case TWorkbookFormat::Unknown:
        break;
    }
    return false;
}

std::optional<TWorkbook> ReadWorkbook(const AnsiString &fileName, AnsiString *error)
{
    AnsiString why;
    std::optional<TWorkbook> book;
    std::optional<std::string> bytes;
    switch (ProbeWorkbookFile(fileName)) {
    case TWorkbookFormat::Xls:
        book = ReadXlsFile(LocalFileName(fileName), why);
        break;
    case TWorkbookFormat::Xlsx:
        bytes = ReadWholeFile(fileName);
        if (bytes)
            book = ReadXlsxBytes(*bytes, why);
        else
            why = Ansi("файл не читается");
        break;
    case TWorkbookFormat::Unknown:
        why = FileExists(fileName) ? Ansi("это не книга электронной таблицы") : Ansi("файл не найден");
        break;
    }
    if (!book && error)
        *error = fileName + ": " + why;
    return book;
}

std::optional<TWorkbook> ReadXlsxWorkbook(std::string_view bytes, AnsiString *error)
{
    AnsiString why;
    std::optional<TWorkbook> book = ReadXlsxBytes(bytes, why);
    if (!book && error)
        *error = why;
    return book;
}

AnsiString SheetCellText(const TSheetCell &cell, char decimalSeparator)
{
    switch (cell.Kind) {
    case TSheetCellKind::Empty:
        return {};
    case TSheetCellKind::Text:
    case TSheetCellKind::Error:
        return cell.Text;
    case TSheetCellKind::Boolean:
        return cell.Number != 0 ? "TRUE" : "FALSE";
    case TSheetCellKind::Number:
        return SheetNumberText(cell.Number, decimalSeparator);
    }
    return {};
}

AnsiString SheetCellName(int row, int col)
{
    AnsiString letters;
    for (int c = col; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + IntToStr(row);
}

AnsiString SheetNumberText(double value, char decimalSeparator)
{
    if (!std::isfinite(value))
        return "#NUM!";
    if (value == 0)
        return "0";
    // d.dddddddddddddde±x: the 15 significant digits and the decimal exponent.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string_view sci(buf, size_t(res.ptr - buf));
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c >= '0' && c <= '9')
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exponent = int(ParseInt(sci.substr(e + 1)).value_or(0));
    AnsiString out = value < 0 ? "-" : "";
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out += '0';
            out += decimalSeparator;
            out.append(size_t(-exponent - 1), '0');
            out += digits;
        } else {
            const size_t whole = size_t(exponent) + 1;
            if (digits.size() <= whole) {
                out += digits;
                out.append(whole - digits.size(), '0');
            } else {
                out += digits.substr(0, whole);
                out += decimalSeparator;
                out += digits.substr(whole);
            }
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += decimalSeparator;
        out += digits.substr(1);
    }
    return out + "E" + IntToStr(exponent);
}
