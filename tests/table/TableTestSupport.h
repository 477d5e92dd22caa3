// Helpers of the table editor tests.
#pragma once

#include "platform/AnsiString.h"
#include "platform/ProgramFolder.h"
#include "table/UtableExtrExcel.h"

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

} // namespace scx_test
