/*
 * Carries the table's grid to and from workbook files. Import reads the whole workbook first, lets
 * mayReplace refuse, and then sizes and fills the grid from the first sheet. Export builds one
 * sheet in memory, cell by cell, and writes it to a new numbered file. The two menu-level
 * operations pass through Connect, which sets the shared ExcelConnected flag and a provisional
 * status text; a result overwrites that text, a failure has to clear it. Warnings about cut or
 * replaced characters are gathered during the loops and shown after the work is done.
 */
#include "table/UtableExtrExcel.h"

#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/UfuncExtr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Nothing here sets it back to false, so a first exchange that fails still counts as the
// connection.
bool ExcelConnected = false;

bool IsExcelInstalled()
{
    // Either format is enough; Connect refuses when both are missing.
    return SpreadsheetFormatAvailable(TWorkbookFormat::Xlsx) || SpreadsheetFormatAvailable(TWorkbookFormat::Xls);
}

namespace {

// The connection step both directions share: refused without spreadsheet support, the
// connection text shown once.
AnsiString ConnectingText()
{
    return Ansi("Идет установка связи с EXCEL ...");
}

bool Connect(TUtableEditor &editor)
{
    // From the second exchange on, the status line is left as it was, so it may still hold an
    // earlier result.
    if (ExcelConnected)
        return true;
    if (!IsExcelInstalled()) {
        ShowMessage(Ansi("Не установлено приложение EXCEl!"));
        return false;
    }
    editor.StatusSave = ConnectingText();
    ExcelConnected = true;
    return true;
}

void Notify(TUtableEditor &editor)
{
    if (editor.OnChanged)
        editor.OnChanged();
}

// An exchange that ends without a result leaves no "connecting" status behind.
void DropConnectingText(TUtableEditor &editor)
{
    // Compares before clearing: on later exchanges Connect writes no text, and the message of an
    // earlier, successful exchange must survive a failed one.
    if (editor.StatusSave != ConnectingText())
        return;
    editor.StatusSave.clear();
    Notify(editor);
}

// Cell names ("B3") joined by ", "; past `shown` of them "...".
AnsiString CellNames(const std::vector<AnsiString> &names, size_t shown = SIZE_MAX)
{
    AnsiString cells;
    for (size_t k = 0; k < names.size() && k < shown; ++k)
        cells += (k == 0 ? "" : ", ") + names[k];
    // With 12 names and shown = 10 the result is ten names and then ", ...". The default SIZE_MAX
    // lists them all.
    if (names.size() > shown)
        cells += ", ...";
    return cells;
}

// Cells whose text was cut to what a workbook cell holds.
void WarnCutCells(const std::vector<AnsiString> &cut)
{
    if (cut.empty())
        return;
    ShowWarning(Ansi("Ячейка в Excel вмещает не больше ") + IntToStr(MaxCellText) + Ansi(" знаков; обрезан текст ячеек: ") +
                CellNames(cut));
}

// Cells of a workbook whose characters the table's 1251 text lacks.
void WarnLostCharacters(const std::vector<AnsiString> &cells)
{
    if (cells.empty())
        return;
    ShowWarning(Ansi("Знаков, которых нет в Windows-1251, в ячейках ") + CellNames(cells, 10) +
                Ansi(": они заменены знаком \"?\""));
}

} // namespace

// ---- import ----

bool LoadTableFromWorkbook(TUtableEditor &editor, const AnsiString &fileName, bool withFixedZone,
                           const std::function<bool()> &mayReplace)
{
    TableModel &t = editor.Table;
    // Zero offsets mean that the sheet starts at grid cell (0, 0); the same two values become the
    // fixed counts below, so the import without the fixed zone also removes it.
    const int rowOffset = withFixedZone ? t.FixedRows() : 0;
    const int colOffset = withFixedZone ? t.FixedCols() : 0;
    AnsiString error;
    const std::optional<TWorkbook> book = ReadWorkbook(fileName, &error);
    if (!book || book->Sheets.empty()) {
        // A workbook that was read but has no sheets brings no error text from the reader, hence
        // the message of our own.
        ShowError(book ? Ansi("Ошибка записи : Excel -> Tаблица") : error);
        return false;
    }
    // Asked before the first change to the table, so a refusal leaves grid, title and Modified
    // untouched.
    if (mayReplace && !mayReplace())
        return false;
    const TWorksheet &ws = book->Sheets.front();
    const int lastRow = ws.LastRow(), lastCol = ws.LastCol();
    // The grid holds at most MaxCount rows and columns: cut the sheet before sizing anything.
    const int rows = std::min(lastRow, TableModel::MaxCount - rowOffset);
    const int cols = std::min(lastCol, TableModel::MaxCount - colOffset);
    if (rows < lastRow || cols < lastCol)
        ShowWarning(Ansi("Лист больше Таблицы: загружено строк ") + IntToStr(rows) + Ansi(", столбцов ") + IntToStr(cols));

    // Taken before resizing; the columns are spread again below if the count has changed.
    const int oldCols = t.ColCount();
    t.SetRowCount(rowOffset + rows);
    t.SetColCount(colOffset + cols);
    // The lines are judged over the sheet's full extent, even when fewer rows or columns are
    // loaded.
    t.HorzLine = ws.HasInsideHorizontalLines(lastRow, lastCol);
    t.VertLine = ws.HasInsideVerticalLines(lastRow, lastCol);
    int withoutValue = 0;
    std::vector<AnsiString> cut, lost;
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            // Sheet cells count from 1 with the row first, grid cells from 0 with the column
            // first: B3 is i = 3, j = 2 and goes to SetCell(1, 2) when there is no fixed zone.
            const TSheetCell &cell = ws.Cell(i, j);
            withoutValue += cell.FormulaWithoutValue ? 1 : 0;
            if (cell.TextCut)
                cut.push_back(SheetCellName(i, j));
            if (cell.TextLost)
                lost.push_back(SheetCellName(i, j));
            // Line breaks of a cell are LF in workbooks, CR LF in the table.
            t.SetCell(colOffset + j - 1, rowOffset + i - 1, CrLfLineBreaks(SheetCellText(cell, ',')));
        }
    t.SetFixedRows(rowOffset);
    t.SetFixedCols(colOffset);
    if (t.ColCount() != oldCols)
        editor.SpreadColumns();
    t.TitleText = ws.Name;
    t.Modified = true;
    editor.StatusSave = Ansi("Таблица загружена из ") + "\r\n" + fileName;
    if (withoutValue > 0)
        editor.StatusSave += Ansi("  (формул без вычисленных значений: ") + IntToStr(withoutValue) + ")";
    // The grid may have shrunk under the current cell, so its position is set anew before
    // listeners are told.
    editor.SetCurrentCell(editor.Col, editor.Row);
    Notify(editor);
    // The warnings follow Notify, so listeners already know of the new table when the messages
    // appear.
    WarnCutCells(cut);
    WarnLostCharacters(lost);
    return true;
}

bool LoadTableFromExcel(TUtableEditor &editor, bool withFixedZone, const std::function<bool()> &mayReplace)
{
    TFileDialogOptions o;
    o.Filter = Ansi("XLS-файлы (*.xls;*.xlsx)|*.xls;*.xlsx|Все файлы (*.*)|*.*");
    o.Title = Ansi("Выбор файла для открытия");
    const std::vector<AnsiString> names = Dialogs().OpenFiles(o);
    // Connecting comes after the file choice: a cancelled dialog changes neither the flag nor the
    // status.
    if (names.empty() || !Connect(editor))
        return false;
    if (LoadTableFromWorkbook(editor, names.front(), withFixedZone, mayReplace))
        return true;
    // Reached after a read error and after a refusal by mayReplace alike.
    DropConnectingText(editor);
    return false;
}

// ---- export ----

bool ParseExportNumber(const AnsiString &text, double &value)
{
    // sign, digits with at most one "," or ".", and an exponent "E" sign digits
    size_t i = 0, digits = 0, leadingZeros = 0, significant = 0, trailingFractionZeros = 0;
    bool separator = false, exponent = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const size_t start = i;
    // The text is rebuilt for ParseFloat with "." and "e", whichever separator was typed:
    // "-1,5E-7" becomes "-1.5e-7".
    AnsiString plain = text.substr(0, i);
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // Zeros before the first other digit carry no precision, also behind the separator:
            // "0,05" has two leading zeros and one significant digit.
            if (!exponent && c == '0' && significant == 0) {
                ++leadingZeros;
            } else if (!exponent) {
                ++significant;
                // Counts the run of zeros at the end of the fraction; any other digit restarts it.
                // "1,500" gives 4 significant digits, 2 of them trailing zeros.
                trailingFractionZeros = separator && c == '0' ? trailingFractionZeros + 1 : 0;
            }
            ++digits;
            plain += c;
        } else if ((c == ',' || c == '.') && !separator && !exponent) {
            separator = true;
            plain += '.';
        } else if (c == 'E' && !exponent && digits > 0 && i + 1 < text.size()) {
            exponent = true;
            plain += 'e';
            if (text[i + 1] == '-' || text[i + 1] == '+')
                plain += text[++i];
            // Refuses an exponent that ends at its sign, as in "1E+". A bare "1E" already fails
            // the condition above.
            if (i + 1 >= text.size())
                return false;
        } else {
            return false;
        }
    }
    // Turns away an empty text, a lone sign and a lone separator.
    if (digits == 0)
        return false;
    // A whole number is a number only as a number is written: "007" is a code. And no number has
    // more significant digits than a number keeps, which would change it: zeros ending a fraction
    // change nothing, those of a whole number are its digits.
    if (!separator && !exponent && leadingZeros > 0 && i - start > 1)
        return false;
    // "1,50" counts as 3 - 1 = 2 digits. A 1 followed by fifteen zeros counts as 16 and stays
    // text, since zeros of a whole number are not subtracted.
    if (significant - trailingFractionZeros > 15)
        return false;
    const std::optional<double> v = ParseFloat(plain);
    // An exponent beyond the range of double, as in "1E999", is no number either; value is written
    // only on success.
    if (!v || !std::isfinite(*v))
        return false;
    value = *v;
    return true;
}

AnsiString ExportSheetName(const AnsiString &title, int bookNumber)
{
    AnsiString base = Trim(title);
    if (base.empty()) {
        base = Ansi("Без_заголовка");
    } else {
        // Forbidden characters become blanks instead of vanishing, which keeps words apart: "A/B"
        // gives "A B".
        for (char &c : base)
            if (c == '\r' || c == '\n' || AnsiString("[]:/\\?*").find(c) != AnsiString::npos)
                c = ' ';
        // A name may not begin or end with an apostrophe either.
        if (!base.empty() && base.front() == '\'')
            base.front() = ' ';
        if (!base.empty() && base.back() == '\'')
            base.back() = ' ';
        base = CompactSeparators(base);
        // A title of nothing but forbidden characters can end up empty here, although it was not
        // empty above.
        if (base.empty())
            base = Ansi("Без_заголовка");
    }
    const bool blank = base.find(' ') != AnsiString::npos;
    // The "_" keeps the number apart from a name of several words: "Смета 2024" with 3 gives
    // "Смета 2024_3", "Смета" gives "Смета3".
    const AnsiString suffix = (blank ? "_" : "") + IntToStr(bookNumber);
    // The title gives way, never the number. Suffix "1" leaves min(29, 30) = 29 characters, "_12"
    // leaves 28 and fills all 31. The inner min keeps the unsigned subtraction from wrapping.
    const size_t room = std::min<size_t>(29, 31 - std::min<size_t>(suffix.size(), 31));
    if (base.size() > room)
        base.resize(room);
    return base + suffix;
}

TWorksheet MakeExportSheet(const TableModel &table, bool withFixedZone, bool numericData, int bookNumber,
                           std::vector<AnsiString> *cutCells)
{
    // Without the fixed zone a 10 x 5 grid with 1 fixed row and 2 fixed columns gives a 9 x 3
    // sheet.
    const int skipRows = withFixedZone ? 0 : table.FixedRows();
    const int skipCols = withFixedZone ? 0 : table.FixedCols();
    const int rows = table.RowCount() - skipRows, cols = table.ColCount() - skipCols;
    const bool insideH = table.HorzLine && rows != 1, insideV = table.VertLine && cols != 1;
    TWorksheet ws;
    ws.Name = ExportSheetName(table.TitleText, bookNumber);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            const int gridRow = skipRows + i - 1, gridCol = skipCols + j - 1;
            // True only when the fixed zone is exported, because the skips step past it otherwise.
            // Such cells stay text even with numericData: a heading "2024" is not turned into a
            // number.
            const bool fixedCell = gridRow < table.FixedRows() || gridCol < table.FixedCols();
            // A cell's line breaks are spreadsheet line breaks there (LF alone).
            const AnsiString text = LfLineBreaks(table.Cell(gridCol, gridRow));
            double number = 0;
            if (numericData && !fixedCell && ParseExportNumber(text, number)) {
                ws.SetNumber(i, j, number);
            } else if (numericData && !fixedCell && (text == "TRUE" || text == "FALSE")) {
                TSheetCell &b = ws.SetCell(i, j);
                b.Kind = TSheetCellKind::Boolean;
                b.Number = text == "TRUE" ? 1 : 0;
            } else if (text.size() > MaxCellText) {
                ws.SetText(i, j, text.substr(0, MaxCellText));
                if (cutCells)
                    cutCells->push_back(SheetCellName(i, j));
            } else if (!text.empty()) {
                ws.SetText(i, j, text);
            }
            // Empty cells come here too, so that the box lines have no gaps.
            TSheetCellFormat &f = ws.SetCell(i, j).Format;
            f.Bold = true;
            f.Align = TSheetAlign::Right;
            if (withFixedZone && fixedCell) {
                f.FontColor = clBlue;
                f.Align = TSheetAlign::Left;
            }
            // The outer frame is always drawn; the table's line settings decide only the lines
            // between cells.
            f.BorderTop = i == 1 || insideH;
            f.BorderBottom = i == rows || insideH;
            f.BorderLeft = j == 1 || insideV;
            f.BorderRight = j == cols || insideV;
        }
    ws.ColumnWidths.assign(static_cast<size_t>(cols), 14);
    if (withFixedZone) {
        // The fixed rows' range spans every column; the fixed columns' range only those.
        const int wide = table.FixedRows() > 0 ? cols : table.FixedCols();
        for (int j = 0; j < wide; ++j)
            ws.ColumnWidths[static_cast<size_t>(j)] = 31;
    }
    return ws;
}

int NextBookNumber(const AnsiString &folder)
{
    int n = 1;
    // The first gap is taken: with books 1 and 3 present the result is 2. The folder must end with
    // its separator, as the name is appended directly.
    while (FileExists(folder + Ansi("Таблица") + IntToStr(n) + ".xlsx"))
        ++n;
    return n;
}

bool SaveTableToExcel(TUtableEditor &editor, bool withFixedZone, bool numericData, AnsiString *fileName)
{
    if (!Connect(editor))
        return false;
    const AnsiString folder = BooksFolder();
    if (!DirectoryExists(folder) && !ForceDirectories(folder)) {
        ShowError(Ansi("Не удалось создать каталог") + "\r\n" + folder);
        // Clears both status texts whatever they hold, unlike DropConnectingText.
        editor.StatusSave.clear();
        editor.StatusMargins.clear();
        Notify(editor);
        return false;
    }
    // One number serves both the file name and the sheet name.
    const int number = NextBookNumber(folder);
    const AnsiString file = folder + Ansi("Таблица") + IntToStr(number) + ".xlsx";
    TWorkbook book;
    std::vector<AnsiString> cut;
    book.Sheets.push_back(MakeExportSheet(editor.Table, withFixedZone, numericData, number, &cut));
    AnsiString error;
    if (!WriteXlsxWorkbook(file, book, &error)) {
        ShowError(Ansi("Ошибка записи : Таблица -> Excel") + "\r\n" + error);
        DropConnectingText(editor);
        return false;
    }
    // Said only once the file exists; after a failed write the cut cells do not matter.
    WarnCutCells(cut);
    if (fileName)
        *fileName = file;
    editor.StatusSave = Ansi("Таблица записана в Excel") + "\r\n" + file;
    Notify(editor);
    return true;
}
