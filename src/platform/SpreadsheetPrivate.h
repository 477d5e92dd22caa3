// Internals of the spreadsheet readers and writer (Spreadsheet.h): one entry per library.
#pragma once

#include "platform/Spreadsheet.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// Little-endian numbers of both file formats at byte `at` of b; 0 beyond its end.
inline uint16_t U16(std::string_view b, size_t at)
{
    return at <= b.size() && b.size() - at >= 2 ? uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)) : 0;
}
inline uint32_t U32(std::string_view b, size_t at)
{
    return at <= b.size() && b.size() - at >= 4 ? uint32_t(U16(b, at)) | (uint32_t(U16(b, at + 2)) << 16) : 0;
}
inline uint64_t U64(std::string_view b, size_t at)
{
    return at <= b.size() && b.size() - at >= 8 ? uint64_t(U32(b, at)) | (uint64_t(U32(b, at + 4)) << 32) : 0;
}

TWorkbookFormat ProbeWorkbookBytes(std::string_view head);

// Each is false when the program was built without its library (.xls needs none).
bool XlsReaderBuiltIn();
bool XlsxBuiltIn();

// why is set on failure (without the file name).
std::optional<TWorkbook> ReadXlsFile(const QString &localName, AnsiString &why);
std::optional<TWorkbook> ReadXlsBytes(std::string_view bytes, AnsiString &why);
std::optional<TWorkbook> ReadXlsxBytes(std::string_view bytes, AnsiString &why);
// Checks an .xlsx just written before it may replace a file: every part whole and every XML part
// well-formed, its sheets those of the workbook, each holding the cells given (one count per
// sheet, in workbook order). Empty when it is sound, else why not.
AnsiString CheckWrittenXlsx(std::string_view bytes, const std::vector<size_t> &sheetCells);

// Memory of the cells, rows and column widths held per workbook: about a million cells. Far
// beyond any table, short of exhausting memory on a crafted file.
constexpr size_t kMaxCellBytes = size_t(128) << 20;
// What a cell and a row held take: the map entry, the map's links and the allocator's header.
constexpr size_t kCellBytes = sizeof(std::pair<const int, TSheetCell>) + 48;
constexpr size_t kRowBytes = sizeof(std::pair<const int, TSheetRow>) + 48;
// cellBytes += bytes when that keeps it within kMaxCellBytes; false otherwise.
bool CellMemoryWithinBudget(size_t bytes, size_t &cellBytes);
// ws.SetCell(row, col) when the cell and row it adds keep cellBytes (counted over the workbook)
// within kMaxCellBytes; nullptr otherwise.
TSheetCell *CellWithinBudget(TWorksheet &ws, int row, int col, size_t &cellBytes);
// Why a workbook whose cells pass that bound is not read.
AnsiString SheetBeyondBudget();

// Text held per workbook, in bytes: each string of a string table with its entry, and the text
// of each cell (cells showing one shared string each hold a copy of it).
constexpr size_t kMaxTextMegabytes = 32;
// textBytes += bytes when that keeps it within kMaxTextMegabytes; false otherwise.
bool TextWithinBudget(size_t bytes, size_t &textBytes);
// Why a workbook whose text passes that bound is not read.
AnsiString TextBeyondBudget();

// The character of the escape "_xHHHH_" (four hex digits) at the start of s, by which .xlsx texts
// carry characters XML cannot; nullopt when s does not start with one.
std::optional<uint32_t> SheetEscapeAt(std::string_view s);

// The spreadsheet serial day number (days since 1899-12-30, fraction = time of day) of a date and
// time; nullopt for a date that does not exist.
std::optional<double> SerialDate(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
// The same of "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM:SS" (or "HH:MM").
std::optional<double> ParseIsoDate(std::string_view s);
