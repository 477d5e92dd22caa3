// The table editor on its largest table, 100 x 100 cells: workbook export and import, a sort of
// the 100 rows and its undo, .tbl save and load. Run with --benchmark_time_unit=ms.
#include "table/UtableExtrExcel.h"

#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "util/UfuncExtrTable.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

// Fills a table editor with the same pseudo-random cells for each benchmark and times file and
// sort operations on it. Preparation such as Fill, or writing the file that a load benchmark
// reads, happens before the timed loop. The file benchmarks work on names from TempFile in the
// system's temporary directory and remove their file at the end.
std::string TempFile(const char *name)
{
    return (std::filesystem::temp_directory_path() / (std::string("scx_table_bench_") + name)).string();
}

// 100 x 100, one fixed row and column, a mix of words and numbers in a shuffled order.
void Fill(TUtableEditor &e)
{
    e.SetColCount(100);
    e.SetRowCount(100);
    e.SetFixedCols(1);
    unsigned seed = 12345;
    for (int c = 0; c < 100; ++c)
        for (int r = 0; r < 100; ++r) {
            seed = seed * 1103515245u + 12345u;
            // Unsigned arithmetic wraps by definition, so the sequence repeats exactly. The shift
            // drops the low bits, which vary least in such a generator. The first seed becomes
            // 3554416254, v is 84438, and as a multiple of 3 it gives a word cell; other values
            // become numbers with a decimal comma.
            const unsigned v = (seed >> 8) % 100000;
            e.Table.SetCell(c, r, (v % 3 == 0) ? Ansi("Строка ") + std::to_string(v) : std::to_string(v) + ",5");
        }
}

void BM_ExportXlsx(benchmark::State &state)
{
    TUtableEditor e;
    Fill(e);
    const std::string file = TempFile("export.xlsx");
    for (auto _ : state) {
        TWorkbook book;
        // Building the sheet is inside the loop, so the time covers conversion as well as writing.
        book.Sheets.push_back(MakeExportSheet(e.Table, true, true, 1));
        if (!WriteXlsxWorkbook(file, book))
            state.SkipWithError("write failed");
    }
    std::filesystem::remove(file);
}

void BM_ImportXlsx(benchmark::State &state)
{
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    Fill(e);
    const std::string file = TempFile("import.xlsx");
    TWorkbook book;
    book.Sheets.push_back(MakeExportSheet(e.Table, true, true, 1));
    WriteXlsxWorkbook(file, book);
    for (auto _ : state) {
        // A new editor for each pass keeps one import from working on the cells of the one before.
        TUtableEditor target;
        if (!LoadTableFromWorkbook(target, file, false))
            state.SkipWithError("read failed");
    }
    std::filesystem::remove(file);
}

void BM_SortRows(benchmark::State &state)
{
    TUtableEditor e;
    Fill(e);
    for (auto _ : state) {
        e.SetCurrentCell(3, 5);
        e.SortRows(TSortOrder::Ascending);
        state.PauseTiming();
        // Puts the shuffled rows back off the clock, so the next pass does not sort rows already
        // in order.
        e.Undo();
        state.ResumeTiming();
    }
}

void BM_UndoSort(benchmark::State &state)
{
    TUtableEditor e;
    Fill(e);
    for (auto _ : state) {
        state.PauseTiming();
        e.SetCurrentCell(3, 5);
        // Undo needs a sort to take back, so one is made in each pass while the clock is stopped.
        e.SortRows(TSortOrder::Descending);
        state.ResumeTiming();
        e.Undo();
    }
}

void BM_TblSave(benchmark::State &state)
{
    TUtableEditor e;
    Fill(e);
    const std::string file = TempFile("save.tbl");
    for (auto _ : state)
        SaveTblFile(e.Table, file);
    std::filesystem::remove(file);
}

void BM_TblLoad(benchmark::State &state)
{
    TUtableEditor e;
    Fill(e);
    const std::string file = TempFile("load.tbl");
    SaveTblFile(e.Table, file);
    for (auto _ : state) {
        // Loads into a bare table model, so no editor is built within the measured time.
        TableModel t;
        LoadTblFile(t, file);
    }
    std::filesystem::remove(file);
}

BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TblSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TblLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
