// Reads one workbook into the table editor, as its import command does, and says how it went.
// The workbook benchmark (workbook_bench.py) runs it on each of its files and measures the
// processor time and peak memory of the whole run.
#include "table/UtableExtrExcel.h"

#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: workbook_read FILE\n");
        return 2;
    }
    TScriptedDialogsGuard dialogs;
    TUtableEditor editor;
    const bool read = LoadTableFromWorkbook(editor, FromLocalFileName(QString::fromLocal8Bit(argv[1])), false);
    std::string said;
    for (const auto &m : dialogs->Messages)
        said += " | " + AnsiToUtf8(m.Text);
    std::printf("%s %dx%d%s\n", read ? "read" : "refused", editor.Table.ColCount(), editor.Table.RowCount(), said.c_str());
    return 0;
}
