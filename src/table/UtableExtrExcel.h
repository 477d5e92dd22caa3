// Exchange of the table with spreadsheet workbooks. No spreadsheet program is driven: workbooks
// are read (.xls, .xlsx) and written (.xlsx) as files through the platform's Spreadsheet.h.
// Exports go to the program's "Books" folder as "Таблица" + number + ".xlsx", the number being
// the first one whose file does not exist yet.
#pragma once

#include <functional>

#include "platform/Spreadsheet.h"
#include "table/UtableExtrEditor.h"

// Whether workbooks can be exchanged at all (the spreadsheet libraries are built in).
bool IsExcelInstalled();

// Set by the first import or export; "Идет установка связи с EXCEL ..." is shown only before.
extern bool ExcelConnected;

// The first worksheet of the file into the grid: with the fixed zone after its fixed rows and
// columns (which keep their texts), without it from cell (0, 0) with no fixed zone. Grid size,
// inside-line boxes and the title follow the sheet; a sheet larger than the grid's limit, and a
// cell text longer than a workbook cell holds, are cut with a warning. False (after a message
// naming the file) when the file cannot be read or is damaged, or when mayReplace, asked once
// the workbook was read, refuses to let it replace the table.
bool LoadTableFromWorkbook(TUtableEditor &editor, const AnsiString &fileName, bool withFixedZone,
                           const std::function<bool()> &mayReplace = {});
// The menu command: asks for the file, then LoadTableFromWorkbook.
bool LoadTableFromExcel(TUtableEditor &editor, bool withFixedZone, const std::function<bool()> &mayReplace = {});

// The sheet an export writes (without the fixed zone only the information zone). numericData
// stores the information cells whose whole text reads as a number (ParseExportNumber) as numbers
// and "TRUE" / "FALSE" as booleans. A text longer than a cell holds (MaxCellText) is cut; the
// names of such cells ("B3") go to *cutCells.
TWorksheet MakeExportSheet(const TableModel &table, bool withFixedZone, bool numericData, int bookNumber,
                           std::vector<AnsiString> *cutCells = nullptr);
// Characters a workbook cell holds.
constexpr size_t MaxCellText = SheetCellTextMax;
// Sheet name from the title: blanks for line breaks and []:*?/\, runs of blanks reduced; an empty
// title gives "Без_заголовка"; then the number, after "_" when the name holds a blank; at most 31
// characters.
AnsiString ExportSheetName(const AnsiString &title, int bookNumber);
// A cell text that reads as a number: "," or "." as the decimal separator, an exponent as the
// import writes it ("1E20", "1,5E-7"); a whole number only as numbers are written ("12", "-4",
// not "007"); and none of more than 15 significant digits, which a number would not keep
// ("12345678901234567", "0,1234567890123456789").
bool ParseExportNumber(const AnsiString &text, double &value);
// The first free book number in the folder (1, 2, ...).
int NextBookNumber(const AnsiString &folder);
// Writes the export; the file written goes to *fileName. False after a message on failure.
bool SaveTableToExcel(TUtableEditor &editor, bool withFixedZone, bool numericData, AnsiString *fileName = nullptr);
