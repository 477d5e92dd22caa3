// Reads arbitrary bytes as the compound document of an .xls file and walks its format and cell
// records (values come from libfreexl, which is fuzzed upstream).
#include "platform/SpreadsheetPrivate.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const TXlsSheetFormats &sheet : ReadXlsFormats(std::string_view(reinterpret_cast<const char *>(data), size)))
        for (const TXlsSheetFormats::Cell &cell : sheet.Cells)
            if (cell.Row < 1 || cell.Col < 1)
                __builtin_trap();
    return 0;
}
