// .xls workbooks: values and sheet names through libfreexl, formats from SpreadsheetXlsFormats.cpp.
#include "platform/SpreadsheetPrivate.h"

#include "platform/Numbers.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <string>

#ifdef SCX_HAVE_FREEXL
#include <freexl.h>
#endif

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

#ifdef SCX_HAVE_FREEXL

namespace {

AnsiString FreexlError(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return Ansi("файл не найден");
    case FREEXL_INSUFFICIENT_MEMORY:
        return Ansi("недостаточно памяти");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return Ansi("в файле нет книги");
    default:
        return Ansi("файл повреждён или не является книгой .xls (код ") + IntToStr(rc) + ")";
    }
}

struct Handle {
    const void *H = nullptr;
    ~Handle()
    {
        if (H)
            freexl_close(H);
    }
};

} // namespace

bool XlsReaderBuiltIn() { return true; }

std::optional<TWorkbook> ReadXlsFile(const QString &localName, AnsiString &why)
{
    Handle h;
    QByteArray path = QFile::encodeName(localName);
    int rc = freexl_open(path.constData(), &h.H);
    if (rc != FREEXL_OK) {
        why = FreexlError(rc);
        return std::nullopt;
    }
    unsigned int info = 0;
    if (freexl_get_info(h.H, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        why = Ansi("книга защищена паролем");
        return std::nullopt;
    }
    unsigned int sheets = 0;
    if ((rc = freexl_get_info(h.H, FREEXL_BIFF_SHEET_COUNT, &sheets)) != FREEXL_OK) {
        why = FreexlError(rc);
        return std::nullopt;
    }
    // Formats come from the file itself: the library reads values only.
    std::vector<TXlsSheetFormats> formats;
    {
        QFile f(localName);
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray bytes = f.readAll();
            formats = ReadXlsFormats(std::string_view(bytes.constData(), size_t(bytes.size())));
        }
    }
    TWorkbook book;
    size_t cellSlots = 0;
    for (unsigned int i = 0; i < sheets && i <= 0xFFFF; ++i) {
        TWorksheet ws;
        const char *name = nullptr;
        if ((rc = freexl_get_worksheet_name(h.H, (unsigned short)i, &name)) != FREEXL_OK ||
            (rc = freexl_select_active_worksheet(h.H, (unsigned short)i)) != FREEXL_OK) {
            why = FreexlError(rc);
            return std::nullopt;
        }
        ws.Name = Utf8ToAnsi(name ? name : "");
        unsigned int rows = 0;
        unsigned short cols = 0;
        if ((rc = freexl_worksheet_dimensions(h.H, &rows, &cols)) != FREEXL_OK) {
            why = FreexlError(rc);
            return std::nullopt;
        }
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if ((rc = freexl_get_cell_value(h.H, r, c, &v)) != FREEXL_OK) {
                    why = FreexlError(rc);
                    return std::nullopt;
                }
                if (v.type == FREEXL_CELL_NULL)
                    continue;
                TSheetCell *slot = CellWithinBudget(ws, int(r) + 1, int(c) + 1, cellSlots);
                if (!slot) {
                    why = Ansi("лист слишком велик");
                    return std::nullopt;
                }
                TSheetCell &cell = *slot;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cell.Kind = TSheetCellKind::Number;
                    cell.Number = v.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.Kind = TSheetCellKind::Number;
                    cell.Number = v.value.double_value;
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    // freexl writes "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS" (a time alone falls on day 0, 1899-12-31).
                    if (std::optional<double> d = ParseIsoDate((v.type == FREEXL_CELL_TIME ? std::string("1899-12-31 ") : std::string()) +
                                                               (v.value.text_value ? v.value.text_value : ""))) {
                        cell.Kind = TSheetCellKind::Number;
                        cell.Number = *d;
                        break;
                    }
                    [[fallthrough]];
                default:
                    cell.Kind = TSheetCellKind::Text;
                    cell.Text = Utf8ToAnsi(v.value.text_value ? v.value.text_value : "");
                    break;
                }
            }
        }
        for (const TXlsSheetFormats &f : formats) {
            if (f.Name != ws.Name)
                continue;
            bool fits = true;
            for (const TXlsSheetFormats::Cell &c : f.Cells) {
                TSheetCell *slot = CellWithinBudget(ws, c.Row, c.Col, cellSlots);
                if (!(fits = slot != nullptr))
                    break;
                slot->Format = c.Format;
            }
            // Values libfreexl misreads: booleans and errors come as numbers, formulas without a
            // result as nothing.
            for (size_t i = 0; fits && i < f.Values.size(); ++i) {
                const TXlsSheetFormats::Value &v = f.Values[i];
                TSheetCell *slot = CellWithinBudget(ws, v.Row, v.Col, cellSlots);
                if (!(fits = slot != nullptr))
                    break;
                slot->Kind = v.Kind;
                slot->Number = v.Kind == TSheetCellKind::Boolean && v.Boolean ? 1 : 0;
                slot->Text = v.ErrorCode;
                slot->FormulaWithoutValue = v.Kind == TSheetCellKind::Empty;
            }
            if (!fits) {
                why = Ansi("лист слишком велик");
                return std::nullopt;
            }
            break;
        }
        book.Sheets.push_back(std::move(ws));
    }
    if (book.Sheets.empty()) {
        why = Ansi("в книге нет листов");
        return std::nullopt;
    }
    return book;
}

#else

bool XlsReaderBuiltIn() { return false; }

std::optional<TWorkbook> ReadXlsFile(const QString &, AnsiString &why)
{
    why = Ansi("чтение файлов .xls не встроено в программу");
    return std::nullopt;
}

#endif
