#include "util/UfuncExtrTable.h"

#include "platform/Dialogs.h"
#include "platform/FileTarget.h"
#include "platform/FileSize.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <algorithm>
#include <climits>
#include <optional>

const char *const TblFlagKeys[TableModel::FlagCount] = {
    "FixedVertLine", "FixedHorzLine", "VertLine",  "HorzLine",     "ArndLine",     "TitlBold",  "TitlItalic",
    "TitlUnderline", "TitlSize",      "TitlSize1", "TitlAlnLeft",  "TitlAlnRight", "TitlPlace", "CellFont"};

namespace {

constexpr int MaxPixels = 32767;

// Plain split at every occurrence of the separator (no quotes); empty text gives no fields.
TStrings SplitAt(std::string_view text, std::string_view sep)
{
    TStrings fields;
    if (text.empty())
        return fields;
    if (sep.empty()) {
        fields.emplace_back(text);
        return fields;
    }
    size_t start = 0;
    for (size_t p = text.find(sep); p != std::string_view::npos; p = text.find(sep, start)) {
        fields.emplace_back(text.substr(start, p - start));
        start = p + sep.size();
    }
    fields.emplace_back(text.substr(start));
    return fields;
}

// The fields of a line as the import counts them: an empty last field does not count.
TStrings ImportFields(std::string_view text, std::string_view sep)
{
    TStrings fields = SplitAt(text, sep);
    if (!fields.empty() && fields.back().empty())
        fields.pop_back();
    return fields;
}

std::optional<int> ReadInt(std::string_view s)
{
    auto v = ParseInt(s);
    if (!v)
        return std::nullopt;
    return static_cast<int>(std::clamp<int64_t>(*v, INT_MIN, INT_MAX));
}

// A file that exists but cannot be read, by the system's cause (a lock held elsewhere is "busy").
void ShowReadFailure(const AnsiString &fileName, int err) { ShowMessage(FileReadErrorMessage(fileName, err)); }

// Writes a table's file whole or not at all; a failure is told with its cause (a read-only folder
// is not called busy).
bool WriteTableFile(const AnsiString &fileName, std::string_view bytes)
{
    AnsiString error;
    if (WriteFileSafely(fileName, bytes, error))
        return true;
    ShowMessage(error);
    return false;
}

// A damaged line as a warning shows it: short, control bytes as "?".
AnsiString LineForMessage(std::string_view line)
{
    constexpr size_t MaxShown = 60;
    AnsiString out(line.substr(0, MaxShown));
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 32)
            c = '?';
    if (line.size() > MaxShown)
        out += "...";
    return out;
}

// Warns about the first damaged line of one read only.
class TblWarning {
public:
    explicit TblWarning(const AnsiString &fileName) : FileName_(fileName) {}
    void Bad(size_t lineNo, std::string_view line)
    {
        if (Shown_)
            return;
        Shown_ = true;
        ShowWarning(Ansi("Ошибка в tbl-файле ") + FileName_ + "\r\n" + Ansi("строка ") +
                    IntToStr(static_cast<int64_t>(lineNo)) + ": " + LineForMessage(line));
    }
    // Cells of the grid without their lines (the first few of them, and how many there are).
    void Missing(const TStrings &first, size_t count)
    {
        if (Shown_)
            return;
        Shown_ = true;
        AnsiString list;
        for (const AnsiString &cell : first)
            list += " " + cell;
        if (count > first.size())
            list += Ansi(" ... (всего ") + IntToStr(static_cast<int64_t>(count)) + ")";
        ShowWarning(Ansi("Ошибка в tbl-файле ") + FileName_ + "\r\n" +
                    Ansi(count == 1 ? "нет строки ячейки" : "нет строк ячеек:") + list);
    }
    bool Shown() const { return Shown_; }
private:
    AnsiString FileName_;
    bool Shown_ = false;
};

// Width or height list "w1;w2;...;" applied to the first `count` entries; a size outside
// 0..MaxPixels is kept within it and warned about.
template <class Set>
void ReadSizeList(std::string_view value, int count, Set set, TblWarning &warn, size_t lineNo, std::string_view line)
{
    TStrings fields = SplitAt(value, ";");
    for (int i = 0; i < count; ++i) {
        std::optional<int> v;
        if (static_cast<size_t>(i) < fields.size())
            v = ReadInt(fields[static_cast<size_t>(i)]);
        if (!v) {
            warn.Bad(lineNo, line);
            continue;
        }
        if (*v < 0 || *v > MaxPixels)
            warn.Bad(lineNo, line);
        set(i, std::clamp(*v, 0, MaxPixels));
    }
}

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// The codes of a title or cell text: a line break, and a NUL (which a line of the file cannot
// hold raw). A "#" that would read as the start of a code is written "#35".
constexpr std::string_view LineBreakCode = "#13#10";
constexpr std::string_view NulCode = "#0#0";

// Bytes that read as UTF-8 and hold a letter beyond ASCII: 1251 text almost never does.
bool ReadsAsUtf8(std::string_view bytes)
{
    bool wide = false;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 && c >= 0xC2 ? 2 : (c & 0xF0) == 0xE0 ? 3
                                     : (c & 0xF8) == 0xF0 && c <= 0xF4   ? 4
                                                                          : 0;
        if (n == 0 || i + n > bytes.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        wide |= n > 1;
        i += n;
    }
    return wide;
}

// Whether text[from..] is zero or more "35" and then a code without its "#": a "#" before it
// would read as a code (or, written "#35", as an escaped "#").
bool CodeFollows(std::string_view text, size_t from)
{
    while (text.compare(from, 2, "35") == 0)
        from += 2;
    return text.compare(from, LineBreakCode.size() - 1, LineBreakCode.substr(1)) == 0 ||
           text.compare(from, NulCode.size() - 1, NulCode.substr(1)) == 0;
}

} // namespace

AnsiString EncodeTblText(std::string_view text)
{
    // Written from the end: whether a "#" needs its escape depends on what follows it as written.
    AnsiString rev;
    rev.reserve(text.size() + 8);
    auto put = [&rev](std::string_view code) { rev.append(code.rbegin(), code.rend()); };
    // Whether the text written so far (reversed in rev) starts with "35"s and a code's rest.
    auto codeFollows = [&rev] {
        size_t n = rev.size();
        while (n >= 2 && rev[n - 1] == '3' && rev[n - 2] == '5')
            n -= 2;
        auto rest = [&](std::string_view code) {
            if (n + 1 < code.size())
                return false;
            for (size_t k = 1; k < code.size(); ++k)
                if (rev[n - k] != code[k])
                    return false;
            return true;
        };
        return rest(LineBreakCode) || rest(NulCode);
    };
    for (size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\n' && i > 0 && text[i - 1] == '\r')
                --i;
            put(LineBreakCode);
        } else if (c == '\0') {
            put(NulCode);
        } else if (c == '#' && codeFollows()) {
            put("#35");
        } else {
            rev += c;
        }
    }
    return AnsiString(rev.rbegin(), rev.rend());
}

AnsiString DecodeTblText(std::string_view text)
{
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, LineBreakCode.size(), LineBreakCode) == 0) {
            out += "\r\n";
            i += LineBreakCode.size();
        } else if (text.compare(i, NulCode.size(), NulCode) == 0) {
            out += '\0';
            i += NulCode.size();
        } else if (text.compare(i, 3, "#35") == 0 && CodeFollows(text, i + 1)) {
            out += '#';
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool IsTblText(std::string_view bytes)
{
    bool cols = false, rows = false;
    for (TLineReader reader(bytes); reader.Next();) {
        const std::string_view line = reader.Line();
        const size_t gt = line.find('>');
        if (gt == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, gt);
        if (key == "ColCount" || key == "RowCount")
            (key == "ColCount" ? cols : rows) |= ParseInt(line.substr(gt + 1)).has_value();
    }
    return cols && rows;
}

void ResetTblOptions(TableModel &table)
{
    table.TitleText.clear();
    table.OffsLeft = table.OffsRight = table.OffsTop = table.OffsDown = 0;
    table.SetColCount(TableModel::MinCount);
    table.SetRowCount(TableModel::MinCount);
    table.SetFixedCols(0);
    table.SetFixedRows(0);
    for (int i = 0; i < TableModel::FlagCount; ++i)
        *table.Flag(i) = false;
}

AnsiString TblFileText(const TableModel &table)
{
    AnsiString out;
    auto line = [&out](std::string_view key, const AnsiString &value) {
        out.append(key);
        out += '>';
        out += value;
        out += "\r\n";
    };
    line("ColCount", IntToStr(table.ColCount()));
    line("RowCount", IntToStr(table.RowCount()));
    line("FixedCols", IntToStr(table.FixedCols()));
    line("FixedRows", IntToStr(table.FixedRows()));
    line("OffsLeft", IntToStr(table.OffsLeft));
    line("OffsRight", IntToStr(table.OffsRight));
    line("OffsTop", IntToStr(table.OffsTop));
    line("OffsDown", IntToStr(table.OffsDown));
    for (int i = 0; i < TableModel::FlagCount; ++i)
        line(TblFlagKeys[i], table.FlagValue(i) ? "1" : "0");
    if (!table.TitleText.empty())
        line("TitleText", EncodeTblText(table.TitleText));
    AnsiString widths, heights;
    for (int w : table.ColWidths())
        widths += IntToStr(w) + ";";
    for (int h : table.RowHeights())
        heights += IntToStr(h) + ";";
    line("ColWidths", widths);
    line("RowHeights", heights);
    for (int c = 0; c < table.ColCount(); ++c)
        for (int r = 0; r < table.RowCount(); ++r)
            line(IntToStr(c) + "," + IntToStr(r), EncodeTblText(table.Cell(c, r)));
    return out;
}

bool SaveTblFile(const TableModel &table, const AnsiString &fileName)
{
    const AnsiString text = TblFileText(table);
    // A file the reader would refuse is not written: the table stays where it is.
    if (int64_t(text.size()) > MaxTblFileBytes) {
        ShowMessage(Ansi("Файл ") + fileName + "\r\n" + Ansi("нельзя записать: размер таблицы ") +
                    SizeOverLimit(int64_t(text.size()), MaxTblFileBytes));
        return false;
    }
    return WriteTableFile(fileName, text);
}

bool LoadTblText(TableModel &table, std::string_view bytes, const AnsiString &fileName, bool *told)
{
    ResetTblOptions(table);
    bool cols = false, rows = false; // the lines that make a table were met
    size_t firstKey = 0;             // the first line of a key and a value, 1-based
    std::string_view firstKeyLine;
    TblWarning warn(fileName);
    // The lines are read in place, one at a time: a file of many short lines costs no more than
    // its bytes.
    TLineReader reader(bytes);
    // The reader takes 1251 text; a UTF-8 file is told about, its mark kept out of the first key.
    const bool marked = bytes.starts_with(Utf8Bom);
    if (marked)
        warn.Bad(1, reader.Peek());
    else if (ReadsAsUtf8(bytes)) // without the mark: its first line beyond ASCII
        for (TLineReader scan(bytes); !warn.Shown() && scan.Next();)
            if (ReadsAsUtf8(scan.Line()))
                warn.Bad(scan.Number(), scan.Line());
    bool cells = false; // a cell line was met: a count after it changes the grid under them
    // The cells the file gave, [col * MaxCount + row]: the writer gives each once.
    std::vector<bool> given(size_t(TableModel::MaxCount) * TableModel::MaxCount);
    AnsiString cleaned;
    while (reader.Next()) {
        std::string_view line = reader.Line();
        const size_t lineNo = reader.Number();
        if (lineNo == 1 && marked)
            line.remove_prefix(Utf8Bom.size());
        // NUL bytes are no text (a file zero-filled by a crash, or not a table file's text): the
        // line is told about, the text read without them.
        if (line.find('\0') != std::string_view::npos) {
            warn.Bad(lineNo, line);
            cleaned.assign(line);
            cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), '\0'), cleaned.end());
            line = cleaned;
        }
        // The writer ends every line: a last line without its end was cut off.
        if (reader.Unended())
            warn.Bad(lineNo, line);
        size_t gt = line.find('>');
        if (gt == std::string_view::npos)
            continue;
        if (firstKey == 0)
            firstKey = lineNo, firstKeyLine = reader.Line();
        std::string_view key = line.substr(0, gt), value = line.substr(gt + 1);
        // A number within lo..hi; one outside is still used (the setter limits it) but warned about.
        auto number = [&](int lo, int hi) -> std::optional<int> {
            auto v = ReadInt(value);
            if (!v || *v < lo || *v > hi)
                warn.Bad(lineNo, line);
            return v;
        };
        if (key == "ColCount" || key == "RowCount") {
            bool &seen = key == "ColCount" ? cols : rows;
            // A writer gives each count once, before the cells: another one resizes the grid
            // under what was read.
            if (seen || cells)
                warn.Bad(lineNo, line);
            seen = true;
            if (auto v = number(TableModel::MinCount, TableModel::MaxCount))
                key == "ColCount" ? table.SetColCount(*v) : table.SetRowCount(*v);
        } else if (key == "FixedCols") { // below the count read before it
            if (auto v = number(0, std::min(TableModel::MaxFixed, table.ColCount() - 1))) table.SetFixedCols(*v);
        } else if (key == "FixedRows") {
            if (auto v = number(0, std::min(TableModel::MaxFixed, table.RowCount() - 1))) table.SetFixedRows(*v);
        } else if (key == "OffsLeft") {
            if (auto v = number(0, TableModel::MaxOffset)) table.OffsLeft = TableModel::ClampOffset(*v);
        } else if (key == "OffsRight") {
            if (auto v = number(0, TableModel::MaxOffset)) table.OffsRight = TableModel::ClampOffset(*v);
        } else if (key == "OffsTop") {
            if (auto v = number(0, TableModel::MaxOffset)) table.OffsTop = TableModel::ClampOffset(*v);
        } else if (key == "OffsDown") {
            if (auto v = number(0, TableModel::MaxOffset)) table.OffsDown = TableModel::ClampOffset(*v);
        } else if (key == "TitleText") {
            table.TitleText = DecodeTblText(value);
        } else if (key == "ColWidths") {
            ReadSizeList(value, table.ColCount(), [&](int i, int w) { table.SetColWidth(i, w); }, warn, lineNo, line);
        } else if (key == "RowHeights") {
            ReadSizeList(value, table.RowCount(), [&](int i, int h) { table.SetRowHeight(i, h); }, warn, lineNo, line);
        } else {
            const auto flag = std::find(std::begin(TblFlagKeys), std::end(TblFlagKeys), key);
            if (flag != std::end(TblFlagKeys)) {
                if (auto v = number(INT_MIN, INT_MAX); v && (*v == 0 || *v == 1))
                    *table.Flag(static_cast<int>(flag - std::begin(TblFlagKeys))) = *v == 1;
            } else {
                size_t comma = key.find(',');
                if (comma == std::string_view::npos) {
                    // A cell line that lost its comma ("12>", "1.2>", ">text") would lose its
                    // text; keys of words are not a table's and are passed over.
                    if (key.empty() || (key[0] >= '0' && key[0] <= '9') || key[0] == '-')
                        warn.Bad(lineNo, line);
                    continue;
                }
                cells = true;
                auto col = ReadInt(key.substr(0, comma)), row = ReadInt(key.substr(comma + 1));
                if (!col || !row)
                    warn.Bad(lineNo, line);
                else if (*col >= 0 && *col < table.ColCount() && *row >= 0 && *row < table.RowCount()) {
                    const size_t at = size_t(*col) * TableModel::MaxCount + size_t(*row);
                    if (given[at])
                        warn.Bad(lineNo, line); // a cell given twice: one of its texts is lost
                    given[at] = true;
                    table.SetCell(*col, *row, DecodeTblText(value));
                } else if (!value.empty()) {
                    warn.Bad(lineNo, line); // the grid has no room for this text
                }
            }
        }
    }
    // Lines of a table file without a count (a title alone): the table starts with them.
    if (!cols && !rows && firstKey > 0)
        warn.Bad(firstKey, firstKeyLine);
    // The writer gives every cell of the grid, empty ones too: missing lines were lost.
    if (cols && rows) {
        TStrings missing;
        size_t count = 0;
        for (int c = 0; c < table.ColCount(); ++c)
            for (int r = 0; r < table.RowCount(); ++r)
                if (!given[size_t(c) * TableModel::MaxCount + size_t(r)] && ++count <= 3)
                    missing.push_back(IntToStr(c) + "," + IntToStr(r));
        if (count > 0)
            warn.Missing(missing, count);
    }
    if (told)
        *told = warn.Shown();
    table.Modified = false;
    if (table.OnLoaded)
        table.OnLoaded();
    return cols && rows;
}

std::optional<std::string> ReadTblFileBytes(const AnsiString &fileName)
{
    if (!FileExists(fileName)) {
        const AnsiString what = NotAFileReason(fileName);
        ShowWarning(what.empty() ? Ansi("Нет tbl-файла загрузки") + "\r\n" + fileName
                                 : Ansi("Tbl-файл не читается") + "\r\n" + fileName + "\r\n" + what);
        return std::nullopt;
    }
    if (AnsiString tooLarge = FileTooLargeReason(fileName, MaxTblFileBytes); !tooLarge.empty()) {
        ShowWarning(Ansi("Tbl-файл не читается") + "\r\n" + fileName + "\r\n" + tooLarge);
        return std::nullopt;
    }
    int err = 0;
    std::optional<std::string> bytes = ReadWholeFile(fileName, &err);
    if (!bytes)
        ShowReadFailure(fileName, err);
    return bytes;
}

bool LoadTblFile(TableModel &table, const AnsiString &fileName)
{
    const std::optional<std::string> bytes = ReadTblFileBytes(fileName);
    if (!bytes)
        return false;
    LoadTblText(table, *bytes, fileName);
    return true;
}

bool LoadTextToGrid(TableModel &table, const AnsiString &fileName, bool fromFirstCell, int number, int mode,
                    std::string_view delimiter)
{
    int err = 0;
    std::optional<std::string> bytes = ReadWholeFile(fileName, &err);
    if (!bytes) {
        ShowReadFailure(fileName, err);
        return false;
    }
    TStrings lines = SplitLines(*bytes);
    bool byLines = delimiter == "\r\n";
    if (byLines && mode == 1)
        mode = 21;
    else if (byLines && mode == 2)
        mode = 22;
    const int startCol = fromFirstCell ? 0 : table.FixedCols();
    const int startRow = fromFirstCell ? 0 : table.FixedRows();
    auto growCols = [&table](int n) {
        if (n > table.ColCount())
            table.SetColCount(n);
    };
    auto growRows = [&table](int n) {
        if (n > table.RowCount())
            table.SetRowCount(n);
    };

    switch (mode) {
    case 1:
    case 2: {
        const bool rows = mode == 1;
        for (size_t j = 0; j < lines.size(); ++j) {
            int64_t index = int64_t(number) + (rows ? startRow : startCol) - 1 + int64_t(j);
            if (index < 0 || index >= TableModel::MaxCount)
                continue;
            TStrings fields = ImportFields(lines[j], delimiter);
            int line = static_cast<int>(index);
            int nFields = static_cast<int>(std::min<size_t>(fields.size(), TableModel::MaxCount));
            if (rows) {
                growRows(line + 1);
                growCols(nFields);
            } else {
                growCols(line + 1);
                growRows(nFields);
            }
            int first = rows ? startCol : startRow, last = rows ? table.ColCount() : table.RowCount();
            for (int k = 0; k < nFields && first + k < last; ++k) {
                if (rows)
                    table.SetCell(first + k, line, fields[static_cast<size_t>(k)]);
                else
                    table.SetCell(line, first + k, fields[static_cast<size_t>(k)]);
            }
        }
        break;
    }
    case 21:
    case 22: {
        const bool row = mode == 21;
        int64_t fixed = int64_t(number) + (row ? startRow : startCol) - 1;
        if (fixed < 0 || fixed >= TableModel::MaxCount)
            break;
        size_t n = std::min<size_t>(lines.size(), TableModel::MaxCount);
        for (size_t i = 0; i < n; ++i) {
            int k = static_cast<int>(i), f = static_cast<int>(fixed);
            if (row) {
                growRows(f + 1);
                growCols(k + 1);
                table.SetCell(k, f, lines[i]);
            } else {
                growCols(f + 1);
                growRows(k + 1);
                table.SetCell(f, k, lines[i]);
            }
        }
        break;
    }
    case 10:
    case 11: {
        AnsiString whole;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                whole.append(delimiter);
            whole += lines[i];
        }
        TStrings fields = ImportFields(whole, delimiter);
        size_t next = 0;
        const bool byRows = mode == 10;
        int outerEnd = byRows ? table.RowCount() : table.ColCount();
        int innerEnd = byRows ? table.ColCount() : table.RowCount();
        for (int o = byRows ? startRow : startCol; o < outerEnd && next < fields.size(); ++o)
            for (int i = byRows ? startCol : startRow; i < innerEnd && next < fields.size(); ++i) {
                if (byRows)
                    table.SetCell(i, o, fields[next++]);
                else
                    table.SetCell(o, i, fields[next++]);
            }
        if (next < fields.size()) {
            table.ShowStatus(Ansi("Неполная загрузка Таблицы из Файла"));
            return true;
        }
        break;
    }
    default:
        break;
    }
    table.ShowStatus(Ansi("Файл загружен в Таблицу"));
    return true;
}

bool SaveGridToText(const TableModel &table, const AnsiString &fileName, std::string_view delimiter, int mode)
{
    AnsiString out;
    const bool byColumns = mode == 0;
    int outer = byColumns ? table.ColCount() : table.RowCount();
    int inner = byColumns ? table.RowCount() : table.ColCount();
    for (int o = 0; o < outer; ++o) {
        for (int i = 0; i < inner; ++i) {
            if (i > 0)
                out.append(delimiter);
            out += byColumns ? table.Cell(o, i) : table.Cell(i, o);
        }
        out += "\r\n";
    }
    return WriteTableFile(fileName, out);
}
