/*
 * Checks the exchange of tables with spreadsheet workbooks both ways: reading .xlsx and .xls files
 * into an editor, and writing its table out as a numbered book. Python child processes make the
 * odd input workbooks with openpyxl or xlwt and turn exported books into text lines, so the
 * results are judged by independent programs. The scripted dialogs must be in place before a load
 * or save runs, because warnings and errors are checked from the messages they record. Table cells
 * are addressed by column, then row, from zero; "C2" in a workbook is therefore Cell(2, 1).
 */
#include "table/UtableExtrExcel.h"

#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "util/UfuncExtrTable.h"
#include "TableTestSupport.h"
#include "../common/SmallDisk.h"
#include "../common/WorkbookScripts.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// The compiler joins the two literals, so SCX_FIXTURES has to be defined as a quoted string
// without a trailing slash.
AnsiString Fixture(const char *name) { return AnsiString(SCX_FIXTURES "/table/") + name; }

using scx_test::ProgramFolderGuard;
using scx_test::kOpenpyxlSaveEdited;
using scx_test::kXlsxBaseParts;
using scx_test::kXlsxBook;
using scx_test::kXlwtGrid;

// The workbook as openpyxl reads it: sheet titles, then per cell of the first sheet
// "A1 n|s value b=<bold> c=<argb> h=<align> <borders>", then the column widths (stored with the
// padding a spreadsheet adds to the width it shows: 14 -> 14.7109375).
const char *const kOpenpyxlDump = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = ['sheets ' + '|'.join(wb.sheetnames)]
ws = wb.worksheets[0]
for row in ws.iter_rows():
    for c in row:
        f = c.font
        color = f.color.rgb if f.color is not None and f.color.type == 'rgb' else '-'
        b = c.border
        sides = ''.join(s[0] for s in ('left', 'top', 'right', 'bottom') if getattr(b, s).style)
        out.append('%s %s %r b=%d c=%s h=%s %s' % (c.coordinate, c.data_type, c.value, bool(f.b), color,
                                                   c.alignment.horizontal, sides))
for k in sorted(ws.column_dimensions):
    out.append('width %s %s' % (k, ws.column_dimensions[k].width))
sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('utf-8'))
)PY";

// Runs the reading script on a workbook and splits its output into lines. The expectations here do
// not stop the caller: after a failed run the result may be empty, and a following at(0) then
// throws, which fails the test too.
std::vector<std::string> Dump(const AnsiString &file)
{
    const TProcessResult r = RunProcess("/usr/bin/python3", {"-c", kOpenpyxlDump, file}, 60000);
    EXPECT_TRUE(r.Started) << r.Error;
    EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
    std::vector<std::string> lines;
    size_t pos = 0;
    // Each pass takes the text up to the next line feed. Anything after the last one is dropped,
    // so the script must end its output with a line feed, as it does.
    for (size_t nl; (nl = r.StdOut.find('\n', pos)) != std::string::npos; pos = nl + 1)
        lines.push_back(r.StdOut.substr(pos, nl - pos));
    return lines;
}

// Finds the line of one cell or column width. The space added to the prefix keeps "A1" from
// matching "A10". A missing entry gives a text such as "(missing F1)" instead of an empty one, so
// tests can also assert that a cell is absent.
std::string Line(const std::vector<std::string> &dump, const std::string &prefix)
{
    for (const std::string &l : dump)
        if (l.rfind(prefix + " ", 0) == 0)
            return l;
    return "(missing " + prefix + ")";
}

// 5 x 5 with one fixed row and column; data cells hold numbers and text.
void FillFiveByFive(TUtableEditor &e)
{
    e.SetFixedCols(1);
    // The text names the column first: "t10" is column 1, row 0. A swap of columns and rows on the
    // way to a workbook therefore shows up at once.
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 5; ++r)
            e.Table.SetCell(c, r, "t" + std::to_string(c) + std::to_string(r));
    // Four neighbours that test number recognition: a decimal comma and a decimal point both make
    // numbers, while a comma between words and a second point must leave the cell as text.
    e.Table.SetCell(1, 1, "12,5");
    e.Table.SetCell(2, 1, "3.75");
    e.Table.SetCell(3, 1, Ansi("Иванов, Петров"));
    e.Table.SetCell(4, 1, "1.2.3");
    e.SetTitleText(Ansi("Итоги\r\nгода"));
    // Cleared last, after the setters above, so that a test can tell whether exporting marks the
    // table as modified.
    e.SetModified(false);
}

// Writes a workbook with a script of python3-openpyxl or python3-xlwt; the file name is
// sys.argv[1].
AnsiString WriteWorkbook(const AnsiString &file, std::string_view script)
{
    // Ansi turns the script into single-byte Windows-1251 text, so a script passed here may hold
    // Cyrillic literally, but characters outside that set must be spelled as Python escapes.
    const TProcessResult r = RunProcess("/usr/bin/python3", {"-c", Ansi(script), file}, 60000);
    EXPECT_TRUE(r.Started) << r.Error;
    EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
    return file;
}

// The same values by both writers: numbers as a spreadsheet program caches them, booleans, a
// line break inside a cell, an error, formulas that carry no value, and dates and times (day
// numbers with the time of day as their fraction).
const char *const kValuesXlsx = R"PY(
import datetime, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append([0.1 + 0.2, 1 / 3, 1e20, 1e-7, -0.25, 12.5, 123456789012345678, 100000])
ws.append([True, False, 'Многострочный\nтекст', '#DIV/0!', '007'])
ws['D2'].data_type = 'e'
ws['A3'] = '=1/3'
ws['B3'] = '=A1*2'
ws.append([datetime.datetime(2024, 3, 15, 18, 0), datetime.datetime(2024, 3, 15, 18, 0, 0, 500000),
           datetime.time(6, 30), datetime.date(2024, 3, 15)])
wb.save(sys.argv[1])
)PY";

// Must stay cell for cell the same as the .xlsx script, since one set of expectations serves both.
// The half second is given as a day number: 0.75 for 18:00 plus 0.5 / 86400, about 0.000005787.
const char *const kValuesXls = R"PY(
import datetime, sys, xlwt
book = xlwt.Workbook(encoding='utf-8')
s = book.add_sheet('Values')
for c, v in enumerate([0.1 + 0.2, 1 / 3, 1e20, 1e-7, -0.25, 12.5, 123456789012345678, 100000]):
    s.write(0, c, v)
for c, v in enumerate([True, False, 'Многострочный\nтекст']):
    s.write(1, c, v)
s.row(1).set_cell_error(3, '#DIV/0!')
s.write(1, 4, '007')
s.write(2, 0, xlwt.Formula('1/3'))
s.write(2, 1, xlwt.Formula('A1*2'))
when = xlwt.easyxf(num_format_str='YYYY-MM-DD HH:MM:SS')
s.write(3, 0, datetime.datetime(2024, 3, 15, 18, 0), when)
s.write(3, 1, 45366.750005787035, when)  # the writer drops fractions of a second: the day number itself
s.write(3, 2, datetime.time(6, 30), when)
s.write(3, 3, datetime.date(2024, 3, 15), when)
book.save(sys.argv[1])
)PY";

TEST(TableExcelImport, ValuesKeepTheirMeaningFromEitherFormat)
{
    ProgramFolderGuard folder;
    for (const auto &[name, script] : {std::pair{"values.xlsx", kValuesXlsx}, std::pair{"values.xls", kValuesXls}}) {
        TScriptedDialogsGuard dialogs;
        TUtableEditor e;
        const AnsiString file = WriteWorkbook(folder.Folder() + name, script);
        ASSERT_TRUE(LoadTableFromWorkbook(e, file, false)) << name;
        // Numbers arrive with a decimal comma and at most 15 significant digits. So 0.1 + 0.2,
        // stored as 0.30000000000000004, reads "0,3", and 123456789012345678 is rounded to
        // 1,23456789012346E17, while 100000 needs no exponent.
        const char *first[] = {"0,3", "0,333333333333333", "1E20", "1E-7", "-0,25", "12,5", "1,23456789012346E17", "100000"};
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(e.Table.Cell(c, 0), first[c]) << name << " column " << c;
        // The workbook holds a bare line feed inside the cell; the table's own line break is the
        // CR LF pair, so the import has to convert it. "007" was stored as text and keeps its
        // zeros.
        const char *second[] = {"TRUE", "FALSE", "Многострочный\r\nтекст", "#DIV/0!", "007"};
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(e.Table.Cell(c, 1), Ansi(second[c])) << name << " column " << c;
        EXPECT_EQ(e.Table.Cell(0, 2), "") << "a formula without a value stays empty";
        // Dates come in as day numbers, not as formatted text: 15 March 2024 is 45366, 18:00 adds
        // 0.75, and 6:30 alone is 6.5 / 24 = 0.270833333333333.
        const char *dates[] = {"45366,75", "45366,750005787", "0,270833333333333", "45366"};
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(e.Table.Cell(c, 3), dates[c]) << name << " column " << c << ": the time of day stays";
        EXPECT_EQ(e.Table.RowCount(), 4);
        // Said once, in the status.
        EXPECT_EQ(e.StatusSave, Ansi("Таблица загружена из ") + "\r\n" + file +
                                    Ansi("  (формул без вычисленных значений: 2)"));
        EXPECT_TRUE(dialogs->Messages.empty());

        // Saved and opened again, the line break is a line break.
        const AnsiString tbl = folder.Folder() + name + ".tbl";
        // The table's own file format is a second place where a break inside a cell could be lost
        // or split the row, so the text is checked again after a save and a load.
        ASSERT_TRUE(SaveTblFile(e.Table, tbl));
        TableModel back;
        ASSERT_TRUE(LoadTblFile(back, tbl));
        EXPECT_EQ(back.Cell(2, 1), Ansi("Многострочный\r\nтекст")) << name;
    }
}

TEST(TableExcelImport, WorkbooksFromOtherWritersFillTheGrid)
{
    for (const char *file : {"ruled.xlsx", "ruled.xls"}) {
        TScriptedDialogsGuard dialogs;
        TUtableEditor e;
        e.SetFixedCols(2);  // 1 fixed row, 2 fixed columns
        e.Table.SetCell(0, 0, "keep");
        // Both flags start opposite to what the fixture's borders must give, so the checks below
        // fail if the import leaves them untouched.
        e.Table.VertLine = true;
        e.Table.HorzLine = false;
        // With true the fixed zone is kept and the sheet goes in below and to the right of it. Its
        // 4 rows and 3 columns plus 1 fixed row and 2 fixed columns make 5 by 5, and the sheet's
        // C4 lands at column 2 + 2, row 1 + 3.
        ASSERT_TRUE(LoadTableFromWorkbook(e, Fixture(file), true)) << file;
        EXPECT_TRUE(dialogs->Messages.empty());
        EXPECT_EQ(e.Table.RowCount(), 5) << file;
        EXPECT_EQ(e.Table.ColCount(), 5);
        EXPECT_EQ(e.Table.FixedRows(), 1);
        EXPECT_EQ(e.Table.FixedCols(), 2);
        EXPECT_EQ(e.Table.Cell(0, 0), "keep");
        EXPECT_EQ(e.Table.Cell(2, 1), Ansi("Имя"));
        EXPECT_EQ(e.Table.Cell(2, 2), Ansi("Ёжик"));
        EXPECT_EQ(e.Table.Cell(3, 2), "12,5");
        EXPECT_EQ(e.Table.Cell(3, 3), "3");
        EXPECT_EQ(e.Table.Cell(4, 4), "C4");
        EXPECT_EQ(e.Table.TitleText, Ansi("Мой_лист")) << "underscores stay";
        EXPECT_TRUE(e.Table.HorzLine);
        EXPECT_FALSE(e.Table.VertLine);
        EXPECT_TRUE(e.Modified());
        EXPECT_EQ(e.StatusSave, Ansi("Таблица загружена из ") + "\r\n" + Fixture(file));
    }
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    e.SetFixedCols(2);
    // With false the fixed zone is given up: both fixed counts drop to 0, the table takes the size
    // of the sheet, and the sheet's first cell goes to (0, 0).
    ASSERT_TRUE(LoadTableFromWorkbook(e, Fixture("ruled.xlsx"), false));
    EXPECT_EQ(e.Table.RowCount(), 4);
    EXPECT_EQ(e.Table.ColCount(), 3);
    EXPECT_EQ(e.Table.FixedRows(), 0);
    EXPECT_EQ(e.Table.FixedCols(), 0);
    EXPECT_EQ(e.Table.Cell(0, 0), Ansi("Имя"));
}

TEST(TableExcelImport, MenuCommandAsksForTheFileAndConnectsOnce)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    // No answer has been queued for the open dialog, which counts as the user cancelling. The
    // request itself is still recorded, so its title can be checked.
    EXPECT_FALSE(LoadTableFromExcel(e, true)) << "cancelled";
    // The flag is global and outlives a test, so this check needs a process in which the menu
    // command has not yet succeeded. Loading a workbook directly, as the tests above do, must not
    // set it.
    EXPECT_FALSE(ExcelConnected);
    EXPECT_EQ(dialogs->FileRequests.at(0).Title, Ansi("Выбор файла для открытия"));
    dialogs->OpenAnswers.push_back({Fixture("ruled.xls")});
    ASSERT_TRUE(LoadTableFromExcel(e, false));
    EXPECT_TRUE(ExcelConnected);
    EXPECT_EQ(e.Table.Cell(0, 1), Ansi("Ёжик"));
    EXPECT_TRUE(IsExcelInstalled());
}

TEST(TableExcelImport, EmptyHugeAndBrokenSheets)
{
    {
        TScriptedDialogsGuard dialogs;
        TUtableEditor e;
        // A sheet without cells still loads as a success and gives one empty cell, so the table
        // never ends up with zero rows or columns here.
        ASSERT_TRUE(LoadTableFromWorkbook(e, Fixture("empty.xlsx"), false));
        EXPECT_EQ(e.Table.RowCount(), 1);
        EXPECT_EQ(e.Table.ColCount(), 1);
        EXPECT_EQ(e.Table.Cell(0, 0), "");
    }
    {
        TScriptedDialogsGuard dialogs;
        TUtableEditor e;
        // Too many rows are no failure: the load succeeds with as many as fit, the table stops at
        // MaxCount rows, and a single warning tells the user.
        ASSERT_TRUE(LoadTableFromWorkbook(e, Fixture("huge.xlsx"), true));
        EXPECT_EQ(e.Table.RowCount(), TableModel::MaxCount);
        EXPECT_EQ(e.Table.ColCount(), 3);
        EXPECT_EQ(e.Table.Cell(1, 2), "b2");
        ASSERT_EQ(dialogs->Messages.size(), 1u);
        EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
        EXPECT_NE(dialogs->Messages[0].Text.find("99"), AnsiString::npos) << "rows left after the fixed row";
    }
    {
        TScriptedDialogsGuard dialogs;
        TUtableEditor e;
        // This cell lies below the fixed row, where an import would write even when it keeps the
        // fixed zone. Setting it through e.Table does not mark the editor as modified, which the
        // last check of this block relies on.
        e.Table.SetCell(0, 1, "kept");
        // A Python source stands in for a file that is no workbook at all. It must be refused with
        // one error before anything in the table is replaced.
        EXPECT_FALSE(LoadTableFromWorkbook(e, Fixture("make_fixtures.py"), true));
        ASSERT_EQ(dialogs->Messages.size(), 1u);
        EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(e.Table.Cell(0, 1), "kept");
        EXPECT_FALSE(e.Modified());
    }
}

// Damaged workbooks and workbooks beyond the reader's bounds are refused, the file named, the
// table kept: a sheet cut short after 5 of its 10 rows (which openpyxl refuses too), a binary
// workbook with a block of its sheet's records zeroed, one with a block zeroed inside a long text,
// and cells showing one long string often enough to take gigabytes.
TEST(TableExcelImport, DamagedWorkbooksAreRefused)
{
    ProgramFolderGuard folder;
    // The sheet's XML ends just before row 6, leaving rows 1 to 5. The script then has openpyxl
    // open the result: a refusal exits with 0, while a successful read exits with a message and so
    // a nonzero code, which WriteWorkbook reports as a failure.
    const std::string cutShort = std::string(kOpenpyxlSaveEdited) + R"PY(
wb = openpyxl.Workbook()
for r in range(10):
    wb.active.append(['row %d' % r, r])
save_edited(wb, lambda data: data[:data.index(b'<row r="6"')])
try:
    openpyxl.load_workbook(sys.argv[1])
except Exception:
    sys.exit(0)
sys.exit('openpyxl read the cut file')
)PY";
    // Wipes one 512-byte block halfway between the start of the sheet and the end of the file,
    // rounded down to a block boundary. With the sheet at 1000 and a length of 5000, the middle is
    // 3000 and the bytes from 2560 up to 3072 become zero.
    const std::string zeroed = std::string(kXlwtGrid) + R"PY(
import struct
b = bytearray(open(sys.argv[1], 'rb').read())
sheet = b.index(struct.pack('<4H', 0x0809, 16, 0x0600, 0x0010))
at = (sheet + (len(b) - sheet) // 2) // 512 * 512
b[at:at + 512] = bytes(512)
open(sys.argv[1], 'wb').write(b)
)PY";
    // Aims inside the text itself: 1024 bytes past its start, rounded down to a multiple of 512,
    // is still more than 512 bytes in. The 10000 letters take 20000 bytes as UTF-16, so the start
    // of the text stays intact and only its inside is damaged.
    const std::string zeroedText = R"PY(
import sys, xlwt
book = xlwt.Workbook(encoding='utf-8')
book.add_sheet('Text').write(0, 0, 'Ж' * 10000)
book.save(sys.argv[1])
b = bytearray(open(sys.argv[1], 'rb').read())
at = (b.index('ЖЖЖЖ'.encode('utf-16-le')) + 1024) // 512 * 512
b[at:at + 512] = bytes(512)
open(sys.argv[1], 'wb').write(b)
)PY";
    const std::string shownOften = std::string(kXlsxBaseParts) + kXlsxBook + "shown_often(sys.argv[1], 1100)\n";
    // The scripts are held by pointer to the strings above, which live until the loop is over. The
    // last field is a piece of the expected message, which tells damage apart from a workbook that
    // is merely too large.
    struct Case {
        const char *name;
        const std::string *script;
        const char *why;
    } cases[] = {
        {"cut.xlsx", &cutShort, "повреж"},
        {"zeroed.xls", &zeroed, "повреж"},
        {"zeroed_text.xls", &zeroedText, "повреж"},
        {"shown_often.xlsx", &shownOften, "больше 32 МБ текста"},
    };
    for (const Case &c : cases) {
        TScriptedDialogsGuard dialogs;
        TUtableEditor e;
        e.Table.SetCell(0, 0, "kept");
        // Starts from a known state, so that a refused load which still marks the table as
        // modified is noticed.
        e.SetModified(false);
        const int rows = e.Table.RowCount();
        const AnsiString file = WriteWorkbook(folder.Folder() + c.name, *c.script);
        EXPECT_FALSE(LoadTableFromWorkbook(e, file, false)) << c.name;
        ASSERT_EQ(dialogs->Messages.size(), 1u) << c.name;
        EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtError);
        // Comparing the result of rfind with 0 asks that the message begin with the file name, not
        // merely contain it somewhere.
        EXPECT_EQ(dialogs->Messages[0].Text.rfind(file + ": ", 0), 0u) << AnsiToUtf8(dialogs->Messages[0].Text);
        EXPECT_NE(dialogs->Messages[0].Text.find(Ansi(c.why)), AnsiString::npos) << AnsiToUtf8(dialogs->Messages[0].Text);
        EXPECT_EQ(e.Table.Cell(0, 0), "kept");
        EXPECT_EQ(e.Table.RowCount(), rows);
        EXPECT_FALSE(e.Modified());
        EXPECT_EQ(e.StatusSave.find(Ansi("Таблица загружена")), AnsiString::npos);
    }
}

// Long texts: the binary format carries one over several records and is read whole; a text
// longer than a workbook cell holds (the binary format can count to 65535, the other has no
// bound) is cut to it, and the cells are named.
TEST(TableExcelImport, LongCellsAreReadAndCutWithAWarning)
{
    ProgramFolderGuard folder;
    // A second argument sets the length of the first text and replaces the writer's string
    // packing, which would otherwise refuse it. The replacement stores "x" in one byte each and
    // Cyrillic in two, so both forms are read. The default of 17000 Cyrillic letters is 34000
    // bytes.
    const char *longXls = R"PY(
import struct, sys, xlwt
import xlwt.BIFFRecords
if len(sys.argv) > 2:  # beyond what the writer allows
    def upack2(s, encoding='ascii'):
        try:
            return struct.pack('<HB', len(s), 0) + s.encode('latin1')
        except UnicodeEncodeError:
            return struct.pack('<HB', len(s), 1) + s.encode('utf_16_le')
    xlwt.BIFFRecords.upack2 = upack2
n = int(sys.argv[2]) if len(sys.argv) > 2 else 17000
book = xlwt.Workbook(encoding='utf-8')
s = book.add_sheet('Long')
s.write(0, 0, 'Ж' * n)
s.write(0, 1, 'x' * 20000)
s.write(1, 1, 'конец')
book.save(sys.argv[1])
)PY";
    // openpyxl writes no more than a cell holds: the longer text is put into its file.
    const std::string longXlsx = std::string(kOpenpyxlSaveEdited) + R"PY(
wb = openpyxl.Workbook()
wb.active['A1'] = 'long'
wb.active['B1'] = 'x' * 20000
wb.active['B2'] = 'конец'
def lengthen(data):
    assert b'>long<' in data
    return data.replace(b'>long<', ('>' + 'Ж' * 40000 + '<').encode('utf-8'))
save_edited(wb, lengthen)
)PY";
    // A null length leaves the script at its own default. The last field is the number of
    // characters that must survive in A1.
    struct Case {
        const char *name, *script, *length;
        size_t kept;
    } cases[] = {
        {"long.xls", longXls, nullptr, 17000},
        {"longer.xls", longXls, "40000", MaxCellText},
        {"longer.xlsx", longXlsx.c_str(), nullptr, MaxCellText},
    };
    for (const Case &c : cases) {
        TScriptedDialogsGuard dialogs;
        TUtableEditor e;
        const AnsiString file = folder.Folder() + c.name;
        std::vector<AnsiString> args = {"-c", Ansi(c.script), file};
        // Under "-c" Python counts "-c" itself as sys.argv[0] and the file as sys.argv[1], so only
        // a third entry makes the script see a length.
        if (c.length)
            args.push_back(c.length);
        const TProcessResult r = RunProcess("/usr/bin/python3", args, 60000);
        ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
        ASSERT_TRUE(LoadTableFromWorkbook(e, file, false)) << c.name;
        // Repeats one byte, which is enough because a Cyrillic letter takes a single byte in the
        // table's encoding.
        EXPECT_EQ(e.Table.Cell(0, 0), AnsiString(c.kept, Ansi("Ж")[0])) << c.name;
        EXPECT_EQ(e.Table.Cell(1, 0), AnsiString(20000, 'x')) << c.name;
        // A short cell written after the long ones: it reads correctly only if the reader found
        // the right place again behind them.
        EXPECT_EQ(e.Table.Cell(1, 1), Ansi("конец")) << c.name;
        // 17000 letters fit, so nothing is cut and no message may appear. In the other cases 40000
        // letters are cut to 32767, and only A1 is named, since the 20000 characters of B1 fit as
        // well.
        if (c.kept < MaxCellText) {
            EXPECT_TRUE(dialogs->Messages.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(dialogs->Messages.size(), 1u) << c.name;
        EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
        EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Ячейка в Excel вмещает не больше 32767 знаков; обрезан текст ячеек: A1"));
        EXPECT_EQ(e.StatusSave, Ansi("Таблица загружена из ") + "\r\n" + file);
    }
}

// Characters 1251 lacks become "?" in the table: the import names the cells that lost them.
TEST(TableExcelImport, CharactersOutside1251AreToldAbout)
{
    ProgramFolderGuard folder;
    const char *xlsx = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws['A1'] = 'смайл \U0001F600 и \u6F22'
ws['B1'] = 'обычный текст €'
ws['B2'] = '\u2713'
wb.save(sys.argv[1])
)PY";
    const char *xls = R"PY(
import sys, xlwt
book = xlwt.Workbook(encoding='utf-8')
s = book.add_sheet('S')
s.write(0, 0, 'смайл \U0001F600 и \u6F22')
s.write(0, 1, 'обычный текст €')
s.write(1, 1, '\u2713')
book.save(sys.argv[1])
)PY";
    for (const auto &[name, script] : {std::pair{"lost.xlsx", xlsx}, std::pair{"lost.xls", xls}}) {
        SCOPED_TRACE(name);
        TScriptedDialogsGuard dialogs;
        TUtableEditor e;
        const AnsiString file = WriteWorkbook(folder.Folder() + name, script);
        ASSERT_TRUE(LoadTableFromWorkbook(e, file, false));
        // Only the first seven characters are compared, so the test does not fix how many question
        // marks one emoji turns into.
        EXPECT_EQ(e.Table.Cell(0, 0).substr(0, 7), Ansi("смайл ?"));
        EXPECT_EQ(e.Table.Cell(1, 0), Ansi("обычный текст €"));
        EXPECT_EQ(e.Table.Cell(1, 1), "?");
        ASSERT_EQ(dialogs->Messages.size(), 1u);
        EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
        // B1 is not in the list although it holds a euro sign, because Windows-1251 has that
        // character.
        EXPECT_EQ(dialogs->Messages[0].Text,
                  Ansi("Знаков, которых нет в Windows-1251, в ячейках A1, B2: они заменены знаком \"?\""));
    }
}

TEST(TableExcelExport, SheetNamesAndNumbers)
{
    // A name has at most 31 characters, and room for "_" and the number is always taken off first:
    // number 1 leaves 29 characters of the title, number 123 leaves 27. In these cases "_" is
    // written only where the name contains a space; otherwise the number follows directly.
    // Forbidden characters and line breaks become spaces, and outer spaces and quotes go.
    struct Case { const char *title; int number; const char *name; } cases[] = {
        {"", 1, "Без_заголовка1"},
        {"  Итоги\r\nгода ", 1, "Итоги года_1"},
        {"a[b]:c/d\\e?f*g", 2, "a b c d e f g_2"},
        {"0123456789012345678901234567890123456789", 1, "01234567890123456789012345678" "1"},
        {"0123456789 0123456789 0123456789 0123456789", 123, "0123456789 0123456789 01234_123"},
        {"'quoted'", 3, "quoted3"},
    };
    for (const Case &c : cases) {
        const AnsiString name = ExportSheetName(Ansi(c.title), c.number);
        EXPECT_EQ(name, Ansi(c.name)) << c.title;
        EXPECT_LE(name.size(), 31u);
    }
    // A text counts as a number only if turning it into one loses nothing. Leading zeros as in
    // "007" would vanish, so it stays text, while "0,07" is fine. The limit is 15 significant
    // digits: 123456789012345 passes and 1234567890123456 does not. An exponent needs a capital E
    // followed by digits.
    struct Num { const char *text; bool ok; double value; } nums[] = {
        {"12,5", true, 12.5}, {"3.75", true, 3.75}, {"-4", true, -4}, {"Иванов, Петров", false, 0},
        {"1.2.3", false, 0}, {",", false, 0}, {"1e5", false, 0}, {"", false, 0}, {" 7", false, 0},
        {"1E20", true, 1e20}, {"1,5E-7", true, 1.5e-7}, {"1E", false, 0}, {"1E-", false, 0}, {"0", true, 0},
        {"007", false, 0}, {"-007", false, 0}, {"0,07", true, 0.07}, {"1234567890123456", false, 0},
        // more significant digits than a number keeps: as text, fractions too; zeros ending a
        // fraction are not digits that would be lost, nor are those of the exponent
        {"123456789012345", true, 123456789012345}, {"0.1234567890123456789", false, 0},
        {"-0,0001234567890123456", false, 0}, {"1234567890,123456", false, 0}, {"1,2345678901234567E5", false, 0},
        {"0,123456789012345", true, 0.123456789012345}, {"1,50000000000000000000", true, 1.5},
        {"0,000000000000000000001", true, 1e-21}, {"1,23456789012345E-300", true, 1.23456789012345e-300},
    };
    for (const Num &n : nums) {
        double v = 0;
        EXPECT_EQ(ParseExportNumber(Ansi(n.text), v), n.ok) << n.text;
        // The value is compared only for accepted texts; what a refusal leaves in v is not fixed
        // by this test.
        if (n.ok) {
            EXPECT_DOUBLE_EQ(v, n.value);
        }
    }
}

TEST(TableExcelExport, WithFixedZoneReadBackByOpenpyxl)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    FillFiveByFive(e);
    // With the inside lines off only the outer frame is drawn, so the side letters below follow
    // from position: "lt" in the top left corner, "rb" in the bottom right one, none in the
    // middle.
    e.Table.VertLine = e.Table.HorzLine = false;
    e.Table.SetCell(2, 2, Ansi("две\r\nстроки\rи\nещё"));
    AnsiString file;
    // The first flag includes the fixed zone, the second writes number-like texts as numbers. The
    // path of the new book comes back through the pointer.
    ASSERT_TRUE(SaveTableToExcel(e, true, true, &file));
    EXPECT_EQ(file, BooksFolder() + Ansi("Таблица1.xlsx"));
    EXPECT_FALSE(e.Modified()) << "exporting changes nothing";
    const auto d = Dump(file);
    EXPECT_EQ(d.at(0), "sheets Итоги года_1");
    // Cells of the fixed zone are told apart by blue text aligned to the left; data cells have no
    // colour of their own and are aligned to the right.
    EXPECT_EQ(Line(d, "A1"), "A1 s 't00' b=1 c=FF0000FF h=left lt");
    EXPECT_EQ(Line(d, "B1"), "B1 s 't10' b=1 c=FF0000FF h=left t");
    EXPECT_EQ(Line(d, "A2"), "A2 s 't01' b=1 c=FF0000FF h=left l");
    // The expected line ends in a space because the script prints the list of borders last, and
    // this cell has none.
    EXPECT_EQ(Line(d, "B2"), "B2 n 12.5 b=1 c=- h=right ");
    EXPECT_EQ(Line(d, "C2"), "C2 n 3.75 b=1 c=- h=right ");
    EXPECT_EQ(Line(d, "D2"), "D2 s 'Иванов, Петров' b=1 c=- h=right ");
    EXPECT_EQ(Line(d, "E2"), "E2 s '1.2.3' b=1 c=- h=right r");
    EXPECT_EQ(Line(d, "E5"), "E5 s 't44' b=1 c=- h=right rb");
    EXPECT_EQ(Line(d, "C3"), "C3 s 'две\\nстроки\\nи\\nещё' b=1 c=- h=right ") << "line breaks as in spreadsheet cells";
    EXPECT_EQ(Line(d, "F1"), "(missing F1)");
    EXPECT_EQ(Line(d, "width A"), "width A 31.7109375");
    EXPECT_EQ(Line(d, "width E"), "width E 31.7109375");
    EXPECT_TRUE(dialogs->Messages.empty());
}

TEST(TableExcelExport, WithoutFixedZoneTextModeAndRules)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    FillFiveByFive(e);
    e.Table.VertLine = e.Table.HorzLine = true;
    AnsiString first, second;
    ASSERT_TRUE(SaveTableToExcel(e, false, false, &first));
    ASSERT_TRUE(SaveTableToExcel(e, false, false, &second));
    EXPECT_EQ(second, BooksFolder() + Ansi("Таблица2.xlsx")) << "numbers 1 and 2 never overwrite";
    // Frees number 1 while book 2 still exists, so the next export must fill the gap instead of
    // going on to 3.
    DeleteFile(first);
    AnsiString third;
    ASSERT_TRUE(SaveTableToExcel(e, false, false, &third));
    EXPECT_EQ(third, first) << "the first free number is taken";

    const auto d = Dump(second);
    // The number in the sheet name follows the number of the book, so the second export is "_2" in
    // both.
    EXPECT_EQ(d.at(0), "sheets Итоги года_2");
    // Without the fixed row and column the sheet starts at table cell (1, 1), and its D4 is cell
    // (4, 4). That leaves 4 by 4 cells, which is why E1 and A5 must be missing.
    EXPECT_EQ(Line(d, "A1"), "A1 s '12,5' b=1 c=- h=right ltrb") << "text mode keeps numbers as text";
    EXPECT_EQ(Line(d, "B1"), "B1 s '3.75' b=1 c=- h=right ltrb");
    EXPECT_EQ(Line(d, "D4"), "D4 s 't44' b=1 c=- h=right ltrb");
    EXPECT_EQ(Line(d, "E1"), "(missing E1)");
    EXPECT_EQ(Line(d, "A5"), "(missing A5)");
    EXPECT_EQ(Line(d, "width A"), "width A 14.7109375");

    // One row: no inside horizontal lines even with the box on.
    TUtableEditor one;
    one.SetRowCount(1);
    one.SetColCount(2);
    one.Table.HorzLine = true;
    one.Table.VertLine = false;
    // Builds the sheet in memory without writing a book, so the border flags can be checked
    // directly. The single row is both the first and the last, so its cells need the top and the
    // bottom line of the frame.
    const TWorksheet ws = MakeExportSheet(one.Table, true, true, 1);
    EXPECT_TRUE(ws.Cell(1, 1).Format.BorderTop && ws.Cell(1, 1).Format.BorderBottom);
    EXPECT_FALSE(ws.Cell(1, 1).Format.BorderRight) << "no inside vertical lines";
    EXPECT_FALSE(ws.HasInsideHorizontalLines(1, 2));
}

TEST(TableExcelExport, RoundTripThroughImport)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    FillFiveByFive(e);
    e.Table.SetCell(2, 3, "line1\r\nline2");
    AnsiString file;
    ASSERT_TRUE(SaveTableToExcel(e, true, true, &file));
    TUtableEditor back;
    ASSERT_TRUE(LoadTableFromWorkbook(back, file, false));
    EXPECT_EQ(back.Table.RowCount(), 5);
    EXPECT_EQ(back.Table.ColCount(), 5);
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(back.Table.Cell(c, r), e.Table.Cell(c, r) == "3.75" ? AnsiString("3,75") : e.Table.Cell(c, r))
                << c << "," << r;
    // The title returns as the sheet name: the line break has become a space and the export number
    // stays attached.
    EXPECT_EQ(back.Table.TitleText, Ansi("Итоги года_1"));
    EXPECT_TRUE(back.Table.HorzLine && back.Table.VertLine);
}

TEST(TableExcelExport, NumericModeKeepsValueTypes)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    // Imported values come back as what they were.
    ASSERT_TRUE(LoadTableFromWorkbook(e, WriteWorkbook(folder.Folder() + "in.xlsx", kValuesXlsx), false));
    // The cells filled here are free in the imported 8 by 4 table: its second row uses five
    // columns and the third only two. Column 5, row 1 is F2 in the exported book.
    e.Table.SetCell(5, 1, "12");
    e.Table.SetCell(6, 1, "12345678901234567890");
    e.Table.SetCell(5, 2, "0.1234567890123456789");
    e.Table.SetCell(6, 2, "0,1234567890123456789");
    e.Table.SetCell(7, 1, "1E");
    e.Table.SetCell(7, 2, std::string(40000, 'x'));
    AnsiString file;
    ASSERT_TRUE(SaveTableToExcel(e, true, true, &file));
    const auto d = Dump(file);
    struct Case { const char *cell, *line; } cases[] = {
        {"A1", "A1 n 0.3"}, {"B1", "B1 n 0.333333333333333"}, {"C1", "C1 n 1e+20"}, {"D1", "D1 n 1e-07"},
        {"E1", "E1 n -0.25"}, {"G1", "G1 n 1.23456789012346e+17"}, {"H1", "H1 n 100000"},
        {"A2", "A2 b True"}, {"B2", "B2 b False"}, {"E2", "E2 s '007'"}, {"F2", "F2 n 12"},
        {"G2", "G2 s '12345678901234567890'"}, {"H2", "H2 s '1E'"},
        {"F3", "F3 s '0.1234567890123456789'"}, {"G3", "G3 s '0,1234567890123456789'"},
    };
    // Compares only the start of each line, the cell, its type and its value, so formatting does
    // not matter here.
    for (const Case &c : cases)
        EXPECT_EQ(Line(d, c.cell).substr(0, std::string(c.line).size()), c.line);
    // A cell longer than a workbook cell holds is cut and named; the rest is written.
    EXPECT_EQ(Line(d, "H3").substr(0, 9), "H3 s 'xxx");
    // The line opens with "H3 s '", six characters, so the text begins at position 6 and the last
    // of its 32767 letters is at 6 + 32767 - 1. The search finds that last letter together with
    // the closing quote, which proves the exact length.
    EXPECT_EQ(Line(d, "H3").find("x' b="), 6 + 32767 - 1);
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text,
              Ansi("Ячейка в Excel вмещает не больше 32767 знаков; обрезан текст ячеек: H3"));
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
}

// Texts that look like the workbook format's escapes of characters ("_x0041_" for "A") are
// written so that they read back as they were, by openpyxl and by our import; a NUL does not end
// the text.
TEST(TableExcelExport, TextsLikeEscapesComeBackAsTheyWere)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    // Besides real escapes the list has near misses: a capital X, digits that are not hexadecimal
    // and a missing final underscore. The last text needs its length of 8 given, since building it
    // from a plain literal would stop at the NUL.
    const AnsiString texts[] = {"_x0041_", "a_x000D_b", "_x005F_", "__x0041__x0042_", "_xD800_",
                                "_X0041_", "_x00zz_", "_x0041", AnsiString("nul\0rest", 8)};
    const int count = int(std::size(texts));
    TUtableEditor e;
    e.SetRowCount(1);
    e.SetColCount(count);
    for (int c = 0; c < count; ++c)
        e.Table.SetCell(c, 0, texts[c]);
    AnsiString file;
    ASSERT_TRUE(SaveTableToExcel(e, true, false, &file));
    const auto d = Dump(file);
    // openpyxl takes out every "x005F_" instead of decoding the escapes, which "_x005F_" written
    // escaped does not survive; nor does it decode the NUL.
    for (int c = 0; c + 1 < count; ++c) {
        if (texts[c] == "_x005F_")
            continue;
        // SheetCellName takes the row first and counts from one, unlike the table's Cell, so table
        // column c of row 0 is (1, c + 1).
        const std::string cell = AnsiToUtf8(SheetCellName(1, c + 1));
        EXPECT_EQ(Line(d, cell).rfind(cell + " s '" + texts[c] + "' ", 0), 0u) << Line(d, cell);
    }
    TUtableEditor back;
    ASSERT_TRUE(LoadTableFromWorkbook(back, file, false));
    ASSERT_EQ(back.Table.ColCount(), count);
    for (int c = 0; c < count; ++c)
        EXPECT_EQ(back.Table.Cell(c, 0), texts[c]) << c;
}

// A text within what a cell holds that grows past it as written (each "_" starting an escape
// takes seven characters) fails the export with a Russian message naming the cell and the sheet;
// no book is left behind.
TEST(TableExcelExport, TextGrowingPastACellWhenWrittenIsRefusedInRussian)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    e.SetRowCount(2);
    e.SetColCount(3);
    e.Table.TitleText = Ansi("Смета");
    AnsiString text;
    // Each piece has 7 characters and 4681 of them make exactly 32767, the most a cell holds.
    // Written out, the first "_" of each piece becomes "_x005F_", so a piece grows to 13
    // characters and the whole to 60853.
    while (text.size() + 7 <= 32767)
        text += "_x0041_";
    e.Table.SetCell(2, 1, text);
    // Here the text is not cut with a warning as an overlong one is: its own length is allowed,
    // and only its written form is too long, so the whole export fails.
    EXPECT_FALSE(SaveTableToExcel(e, true, false));
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtError);
    const AnsiString file = ProgramFolder() + Ansi("Books/Таблица1.xlsx");
    EXPECT_EQ(AnsiToUtf8(dialogs->Messages[0].Text),
              AnsiToUtf8(Ansi("Ошибка записи : Таблица -> Excel") + "\r\n" + file) +
                  ": ячейка C2 листа \"Смета1\": текст в записи книги длиннее 32767 знаков");
    EXPECT_FALSE(FileExists(file));
}

// An export onto a disk that fills up names the cause and leaves no book and no temporary behind.
TEST(TableExcelExport, FullDiskIsNamedAndNothingIsLeft)
{
    ProgramFolderGuard folder;
    const QString books = LocalFileName(ProgramFolder() + "Books");
    // A disk of 16384 bytes is mounted over the books folder. It is declared after the folder
    // guard and so is destroyed before it, which takes the disk away before the folder itself is
    // cleaned up.
    scx_test::TSmallDisk disk(books, 16 << 10);
    if (!disk.Ready())
        GTEST_SKIP() << "mounting a small disk needs root";
    TScriptedDialogsGuard dialogs;
    TUtableEditor e;
    e.SetRowCount(100);
    e.SetColCount(100);
    // All 10000 texts differ, so the workbook cannot shrink by storing a repeated text once, and
    // the book outgrows the disk.
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 100; ++c)
            e.Table.SetCell(c, r, Ansi("ячейка ") + IntToStr(r * 100 + c));
    EXPECT_FALSE(SaveTableToExcel(e, true, false));
    const AnsiString file = ProgramFolder() + Ansi("Books/Таблица1.xlsx");
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtError);
    EXPECT_EQ(AnsiToUtf8(dialogs->Messages[0].Text), AnsiToUtf8(Ansi("Ошибка записи : Таблица -> Excel\r\nФайл ") + file +
                                                                Ansi("\r\nнельзя записать: на диске нет места")));
    // Hidden entries are listed too, so a temporary file with a leading dot would be noticed. The
    // disk is still mounted at this point, so the listing shows what the failed export left on it.
    EXPECT_TRUE(QDir(books).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(TableExcelExport, MissingBooksFolderIsReported)
{
    ProgramFolderGuard folder;
    TScriptedDialogsGuard dialogs;
    // A file where the folder should be.
    ASSERT_TRUE(WriteWholeFile(ProgramFolder() + "Books", "x"));
    TUtableEditor e;
    EXPECT_FALSE(SaveTableToExcel(e, true, true));
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    // Only the beginning of the message is compared, up to the line break; the text after it is
    // left open.
    EXPECT_EQ(dialogs->Messages[0].Text.rfind(Ansi("Не удалось создать каталог") + "\r\n", 0), 0u);
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtError);
}

} // namespace
