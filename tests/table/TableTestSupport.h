// Helpers of the table editor tests.
#pragma once

#include "platform/AnsiString.h"
#include "platform/ProgramFolder.h"
#include "table/UtableExtrExcel.h"
#include "util/UfuncExtrTable.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace scx_test {

// A fresh program folder for one test (settings, MAKETS and Books land below it); removed and
// the real one restored at the end.
class ProgramFolderGuard {
public:
    ProgramFolderGuard()
    {
        static int counter = 0;
        Path_ = std::filesystem::temp_directory_path() /
                ("scx_table_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(Path_);
        SetProgramFolder(Path_.string() + "/");
        ExcelConnected = false;
    }
    ~ProgramFolderGuard()
    {
        SetProgramFolder({});
        std::filesystem::remove_all(Path_);
    }
    AnsiString Folder() const { return Path_.string() + "/"; }
private:
    std::filesystem::path Path_;
};

// Saves a table of cols x rows holding one text, in cell (col, row); returns the file name.
inline AnsiString SaveTable(const AnsiString &file, int cols, int rows, int col, int row, const AnsiString &text)
{
    TableModel t;
    t.SetColCount(cols);
    t.SetRowCount(rows);
    t.SetCell(col, row, text);
    return SaveTblFile(t, file) ? file : AnsiString();
}

} // namespace scx_test
