// Spreadsheet workbooks for the table editor's exchange with spreadsheet programs.
//
// Workbooks are read from .xls (the binary format of versions 5 and 8, by our own reader) and
// .xlsx (a zip of XML parts, through libzip and a small XML reader of our own) and written as
// .xlsx (libxlsxwriter). A damaged file fails the whole read: it is never taken as read in part.
// So does a workbook that would bring in more cells, text or unpacked XML than bounds far beyond
// any table (a small crafted file could otherwise ask for gigabytes): the reason says which.
// No spreadsheet program takes part. The kind of a file is taken from its first bytes, not from
// its extension. File names are mapped as in Paths.h; texts are 1251 (characters 1251 lacks
// become '?').
//
// A sheet is a grid of cells addressed from A1 = (1, 1). A cell holds the value as the
// spreadsheet keeps it: a text, a number (dates and times are numbers: days since 1899-12-30),
// a boolean or an error code. Formats carry what the table editor writes and reads back: bold,
// font colour, horizontal alignment and the four borders (.xls: of the binary format's own
// version 8; older .xls files give values only).
#pragma once

#include "platform/AnsiString.h"
#include "platform/Canvas.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

// Characters a workbook cell holds. Readers keep no more of a cell's text: the rest is skipped
// and the cell marked TextCut.
constexpr size_t SheetCellTextMax = 32767;

enum class TSheetCellKind : uint8_t { Empty, Text, Number, Boolean, Error };
enum class TSheetAlign : uint8_t { General, Left, Center, Right };

struct TSheetCellFormat {
    bool Bold = false;
    TColor FontColor = clNone;  // clNone: the automatic colour
    TSheetAlign Align = TSheetAlign::General;
    bool BorderLeft = false, BorderTop = false, BorderRight = false, BorderBottom = false;
    bool operator==(const TSheetCellFormat &) const = default;
};

struct TSheetCell {
    TSheetCellKind Kind = TSheetCellKind::Empty;
    AnsiString Text;     // Text; the code ("#DIV/0!") for Error
    double Number = 0;   // Number; 1 or 0 for Boolean
    TSheetCellFormat Format;
    // A formula whose result the file does not hold (files written by scripts often carry none):
    // the cell reads as Empty.
    bool FormulaWithoutValue = false;
    // The file held more than SheetCellTextMax characters of text: Text keeps the first ones.
    bool TextCut = false;
    // The file's text held characters 1251 lacks: Text has '?' in their places.
    bool TextLost = false;
    // Neither a value, a formula nor a format of its own.
    bool Unused() const { return Kind == TSheetCellKind::Empty && !FormulaWithoutValue && Format == TSheetCellFormat{}; }
};

// The cells of one sheet row by column (1-based).
using TSheetRow = std::map<int, TSheetCell>;

struct TWorksheet {
    AnsiString Name;
    // The cells held, by row (1-based) and column; a cell not held is empty. Only cells set are
    // held, so a sheet takes memory by its cells, wherever on the sheet they lie.
    std::map<int, TSheetRow> Rows;
    // Column widths in characters, by column from 1 at index 0; 0 (or no entry) is the default.
    // Readers keep the widths of the first 256 columns.
    std::vector<double> ColumnWidths;

    // The used area as the spreadsheet's "last cell" gives it: the last row and the last column
    // holding a used cell (a value or a format), 1-based; an empty sheet gives A1 (1, 1). A file
    // read may reach 1048576 rows by 16384 columns: size grids from it with a limit of their own.
    // Both look at the cells held only.
    int LastRow() const;
    int LastCol() const;
    // Cell (row, col), 1-based; an empty cell where none is held.
    const TSheetCell &Cell(int row, int col) const;
    // The cell, held from now on (row, col >= 1).
    TSheetCell &SetCell(int row, int col);
    void SetText(int row, int col, const AnsiString &text);
    void SetNumber(int row, int col, double value);

    // Whether a line is drawn between two neighbouring cells of the range A1 .. (lastRow,
    // lastCol): a bottom border of the upper or a top border of the lower cell (horizontal),
    // a right border of the left or a left border of the right cell (vertical). The spreadsheet
    // reports such inside lines as present unless the range has none at all.
    bool HasInsideHorizontalLines(int lastRow, int lastCol) const;
    bool HasInsideVerticalLines(int lastRow, int lastCol) const;
};

struct TWorkbook {
    std::vector<TWorksheet> Sheets;
};

enum class TWorkbookFormat : uint8_t { Unknown, Xls, Xlsx };

// The format of a file by its first bytes (a compound document: .xls; a zip: .xlsx); Unknown
// when the file cannot be read or is neither.
TWorkbookFormat ProbeWorkbookFile(const AnsiString &fileName);

// Whether workbooks of the format can be read (the library is built in). Writing needs Xlsx.
bool SpreadsheetFormatAvailable(TWorkbookFormat format);

// Reads every worksheet of the workbook, in workbook order (chart sheets hold no cells and are
// left out). nullopt with *error set (the file name
// and the reason) when the file cannot be read, is not a workbook or is damaged.
std::optional<TWorkbook> ReadWorkbook(const AnsiString &fileName, AnsiString *error = nullptr);
// The same for .xlsx bytes held in memory.
std::optional<TWorkbook> ReadXlsxWorkbook(std::string_view bytes, AnsiString *error = nullptr);

// Writes the workbook as .xlsx, replacing the file once the book written reads back whole (every
// part complete, each sheet with its cells). Sheet names must be 1 to 31 characters without any
// of []:*?/\ and unique ignoring case; at least one sheet. False with *error set on failure (a
// disk that is full or a file-size limit named as the file target names them); the file is then
// left as it was.
bool WriteXlsxWorkbook(const AnsiString &fileName, const TWorkbook &book, AnsiString *error = nullptr);

// The name of cell (row, col), 1-based: "A1", "B3", "AA10".
AnsiString SheetCellName(int row, int col);

// A cell's value as text: texts and error codes as they are, numbers in the general number format
// (SheetNumberText), booleans "TRUE"/"FALSE" (from either file format), empty cells "".
AnsiString SheetCellText(const TSheetCell &cell, char decimalSeparator = '.');
// The general number format: at most 15 significant digits; fixed notation from 0.00001 up to
// 15 integer digits ("12.5", "3", "-0.25", "0.3" for 0.1 + 0.2), otherwise a mantissa and a
// decimal exponent ("1E20", "1.5E-7"); decimalSeparator instead of ".".
AnsiString SheetNumberText(double value, char decimalSeparator = '.');
