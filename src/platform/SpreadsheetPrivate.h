// Internals of the spreadsheet readers and writer (Spreadsheet.h): one entry per library.
#pragma once

#include "platform/Spreadsheet.h"

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

TWorkbookFormat ProbeWorkbookBytes(std::string_view head);

// Each is false when the program was built without its library (.xls needs none).
bool XlsReaderBuiltIn();
bool XlsxBuiltIn();

// why is set on failure (without the file name).
std::optional<TWorkbook> ReadXlsFile(const QString &localName, AnsiString &why);
std::optional<TWorkbook> ReadXlsBytes(std::string_view bytes, AnsiString &why);
std::optional<TWorkbook> ReadXlsxBytes(std::string_view bytes, AnsiString &why);

// Cells held per workbook (about 64 bytes each): far beyond any table, short of exhausting
// memory on a crafted file.
constexpr size_t kMaxCellSlots = size_t(1) << 21;
// ws.SetCell(row, col) when the cells it adds keep cellSlots (counted over the workbook) within
// kMaxCellSlots; nullptr otherwise.
TSheetCell *CellWithinBudget(TWorksheet &ws, int row, int col, size_t &cellSlots);

// The spreadsheet serial day number (days since 1899-12-30, fraction = time of day) of a date and
// time; nullopt for a date that does not exist.
std::optional<double> SerialDate(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
// The same of "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM:SS" (or "HH:MM").
std::optional<double> ParseIsoDate(std::string_view s);
