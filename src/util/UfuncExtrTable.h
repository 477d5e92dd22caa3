// .tbl table files and the plain-text exchange of a table's cells.
//
// A .tbl file is 1251 text, one "key>value" line per setting in a fixed order, then one
// "col,row>text" line per cell; line breaks inside texts are written "#13#10" (EncodeTblText).
// Lines end in CR LF when written; LF-only files are read. Failures are shown through the dialogs seam:
// a missing file "Нет tbl-файла загрузки", a file that cannot be opened or created
// "Файл <name> занят другим Приложением".
#pragma once

#include "util/TableModel.h"
#include "util/UfuncExtr.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Keys of the fourteen flags, in file order (TableModel::Flag order).
extern const char *const TblFlagKeys[TableModel::FlagCount];

// A title or cell text as a .tbl line holds it, and back. Every line break (CR LF, or a lone CR
// or LF) becomes "#13#10", read back as CR LF; a NUL becomes "#0#0"; a "#" that would otherwise
// read as the start of a code is written "#35". So DecodeTblText(EncodeTblText(t)) == t for every
// text whose line breaks are CR LF, and files of older writers (which wrote only "#13#10") read
// as before.
AnsiString EncodeTblText(std::string_view text);
AnsiString DecodeTblText(std::string_view text);

// Whether bytes read from a file are a table file at all: they hold the "ColCount" and
// "RowCount" settings with numbers. Anything else (another kind of file, random bytes) must not
// replace a table.
bool IsTblText(std::string_view bytes);

// Settings to their empty state: no title, margins 0, counts 1, fixed counts 0, flags clear.
void ResetTblOptions(TableModel &table);

// The bytes SaveTblFile writes.
AnsiString TblFileText(const TableModel &table);
// False after a message when the file cannot be written or would be larger than MaxTblFileBytes
// (the old file is then kept).
bool SaveTblFile(const TableModel &table, const AnsiString &fileName);

// Resets the settings and reads the file into the model; false when the file is missing or
// cannot be read (the model is then unchanged). A malformed number or a short width or height
// list skips that value and warns once, naming the file and the line; the rest is still read.
bool LoadTblFile(TableModel &table, const AnsiString &fileName);
// The largest table file read: 10,000 cells (100 x 100) of 3,300 characters each, more text
// than a thousand pages hold, where a table is drawn on one page.
constexpr int64_t MaxTblFileBytes = int64_t(32) << 20;
// The bytes of a table file; nullopt after the message of LoadTblFile when it is missing or
// cannot be read. A folder or a device of that name is told as what it is ("Tbl-файл не
// читается", the name, "это папка, а не файл"...). A file larger than MaxTblFileBytes is refused unread ("Tbl-файл не читается",
// the name and the sizes).
std::optional<std::string> ReadTblFileBytes(const AnsiString &fileName);
// The reader on bytes already read; fileName only names the file in warnings. A value out of
// its range (fixed rows or columns not below the count read before them too), a UTF-8 mark, a
// raw NUL byte (the text is read without it), a cell line without its comma, a count given
// again or after the cells, a cell given again and a last line without its end (the file was
// cut) warn like a malformed one; cells of the grid without their lines are named after the
// reading ("нет строки ячейки 1,0", "нет строк ячеек: 0,1 0,2 1,0 ... (всего 5)"). False when
// the text lacks the column or the row count (an empty file, other text, a title alone): it
// holds no table. Lines of keys and values without either count warn naming the first of them.
// *told (when given): a warning was shown. The lines are read in place: the memory needed is
// the table's, whatever the number of lines.
bool LoadTblText(TableModel &table, std::string_view bytes, const AnsiString &fileName, bool *told = nullptr);

// Plain-text import. mode 1: lines into rows from row `number`; 2: lines into columns;
// 10 / 11: the whole file into the existing grid row by row / column by column. A delimiter of
// CR LF turns modes 1 and 2 into 21 and 22 (each line one cell of row / column `number`).
// fromFirstCell starts at cell 0,0, otherwise after the fixed zone. Status texts go to the
// model (ShowStatus).
bool LoadTextToGrid(TableModel &table, const AnsiString &fileName, bool fromFirstCell, int number, int mode,
                    std::string_view delimiter);
// Export: mode 0 one line per column, mode 1 one line per row, cells joined by the delimiter.
bool SaveGridToText(const TableModel &table, const AnsiString &fileName, std::string_view delimiter, int mode);
