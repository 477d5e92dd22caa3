// Reads arbitrary bytes as an .xls file (a compound document holding the workbook's records)
// and touches every cell read.
#include "platform/SpreadsheetPrivate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    AnsiString why;
    const std::optional<TWorkbook> book = ReadXlsBytes(std::string_view(reinterpret_cast<const char *>(data), size), why);
    if (!book) {
        if (why.empty())
            __builtin_trap();
        return 0;
    }
    for (const TWorksheet &ws : book->Sheets)
        for (const auto &[r, row] : ws.Rows)
            for (const auto &[c, cell] : row)
                if (cell.Text.size() > SheetCellTextMax)
                    __builtin_trap();
    return 0;
}
