#include "platform/Spreadsheet.h"

#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/SpreadsheetPrivate.h"
#include "../common/FileSizeLimit.h"
#include "../common/SmallDisk.h"
#include "../common/WorkbookScripts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using scx_test::kXlsxBaseParts;
using scx_test::kXlsRecords;
using scx_test::kXlsxBook;
using scx_test::kXlwtGrid;

namespace {

AnsiString Fixture(const char *name)
{
    return AnsiString(SCX_FIXTURES) + "/platform/spreadsheet/" + name;
}

AnsiString TempName(const QTemporaryDir &dir, const AnsiString &name)
{
    return FromLocalFileName(dir.path()) + "/" + name;
}

// One line per used cell: "A1 t=Text v=... fmt=b/c=$FF0000/L/ltrb".
std::string Dump(const TWorksheet &ws)
{
    std::string out;
    for (const auto &[r, row] : ws.Rows)
        for (const auto &[c, cell] : row) {
            if (cell.Unused())
                continue;
            static const char *kinds[] = {"Empty", "Text", "Number", "Boolean", "Error"};
            static const char *aligns = "GLCR";
            const TSheetCellFormat &f = cell.Format;
            char color[16];
            std::snprintf(color, sizeof color, "$%06X", f.FontColor == clNone ? 0xFFFFFFu : f.FontColor);
            out += std::string(1, char('A' + c - 1)) + std::to_string(r) + " " + kinds[int(cell.Kind)] + " " +
                   AnsiToUtf8(SheetCellText(cell)) + " |" + (f.Bold ? "b" : "") +
                   (f.FontColor != clNone ? std::string(" c=") + color : "") + " " + aligns[int(f.Align)] + " " +
                   (f.BorderLeft ? "l" : "") + (f.BorderTop ? "t" : "") + (f.BorderRight ? "r" : "") +
                   (f.BorderBottom ? "b" : "") + "\n";
        }
    return out;
}

// Sheets, cells and formats of an .xlsx as Python's zipfile and XML parser read them, one line
// per item, independently of our reader.
const char *kXlsxDump = R"PY(
import re, sys, zipfile, posixpath
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
P = '{http://schemas.openxmlformats.org/package/2006/relationships}'
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
wb = ET.fromstring(z.read('xl/workbook.xml'))
rels = {r.get('Id'): r.get('Target') for r in ET.fromstring(z.read('xl/_rels/workbook.xml.rels')).iter(P + 'Relationship')}
sst = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).iter(M + 'si'):
        text = ''.join(t.text or '' for t in si.iter(M + 't'))
        sst.append(re.sub('_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), text))
st = ET.fromstring(z.read('xl/styles.xml'))
fonts = st.find(M + 'fonts').findall(M + 'font')
borders = st.find(M + 'borders').findall(M + 'border')
xfs = st.find(M + 'cellXfs').findall(M + 'xf')
def fmt(s):
    xf = xfs[int(s)]
    font = fonts[int(xf.get('fontId', 0))]
    out = 'b' if font.find(M + 'b') is not None else ''
    color = font.find(M + 'color')
    if color is not None and color.get('rgb'):
        out += ' c=' + color.get('rgb')
    al = xf.find(M + 'alignment')
    out += ' ' + (al.get('horizontal') if al is not None else 'general') + ' '
    b = borders[int(xf.get('borderId', 0))]
    for side in ('left', 'top', 'right', 'bottom'):
        e = b.find(M + side)
        if e is not None and e.get('style'):
            out += side[0]
    return out
lines = []
for sheet in wb.iter(M + 'sheet'):
    target = posixpath.normpath(posixpath.join('xl', rels[sheet.get(R + 'id')]))
    ws = ET.fromstring(z.read(target))
    lines.append('sheet ' + sheet.get('name'))
    for col in ws.iter(M + 'col'):
        lines.append('col %s-%s %s' % (col.get('min'), col.get('max'), col.get('width')))
    for c in ws.iter(M + 'c'):
        t = c.get('t', 'n')
        v = c.find(M + 'v')
        v = v.text if v is not None else ''
        if t == 's':
            v = sst[int(v)]
        lines.append('%s %s %r |%s' % (c.get('r'), t, v, fmt(c.get('s', 0))))
sys.stdout.buffer.write('\n'.join(lines).encode('utf-8') + b'\n')
)PY";

std::string RunPythonDump(const AnsiString &file)
{
    TProcessResult r = RunProcess("python3", {"-c", kXlsxDump, file}, 60000);
    EXPECT_TRUE(r.Started) << r.Error;
    EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
    return r.StdOut;
}

// The 3 x 3 block of the "ruled" fixtures: a bold blue left-aligned first row, every cell with
// a line above and below.
const std::string kRuledBlock =
              "A1 Text r1c1 |b c=$FF0000 L tb\n"
              "B1 Text r1c2 |b c=$FF0000 L tb\n"
              "C1 Text r1c3 |b c=$FF0000 L tb\n"
              "A2 Number 21 | G tb\n"
              "B2 Number 22 | G tb\n"
              "C2 Number 23 | G tb\n"
              "A3 Number 31 | G tb\n"
              "B3 Number 32 | G tb\n"
              "C3 Number 33 | G tb\n";

TSheetCellFormat Fmt(bool bold, TColor color, TSheetAlign align, bool l = false, bool t = false, bool r = false, bool b = false)
{
    TSheetCellFormat f;
    f.Bold = bold;
    f.FontColor = color;
    f.Align = align;
    f.BorderLeft = l, f.BorderTop = t, f.BorderRight = r, f.BorderBottom = b;
    return f;
}

// Runs a script of python3 that writes books into the folder dir.
void WriteBooks(const QTemporaryDir &dir, const std::string &script)
{
    TProcessResult r = RunProcess("/usr/bin/python3", {"-c", script, FromLocalFileName(dir.path())}, 120000);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
}

// The book is not read, with why (after the file name) as the reason.
void ExpectRefused(const QTemporaryDir &dir, const char *file, const char *why)
{
    const AnsiString name = TempName(dir, file);
    AnsiString error;
    EXPECT_FALSE(ReadWorkbook(name, &error)) << file;
    EXPECT_EQ(AnsiToUtf8(error), AnsiToUtf8(name) + ": " + why) << file;
}

} // namespace

TEST(Spreadsheet, ReadsXlsWrittenByAnotherProgram)
{
    ASSERT_TRUE(SpreadsheetFormatAvailable(TWorkbookFormat::Xls));
    AnsiString error;
    std::optional<TWorkbook> book = ReadWorkbook(Fixture("book.xls"), &error);
    ASSERT_TRUE(book) << error;
    EXPECT_EQ(ProbeWorkbookFile(Fixture("book.xls")), TWorkbookFormat::Xls);
    ASSERT_EQ(book->Sheets.size(), 2u);
    const TWorksheet &ws = book->Sheets[0];
    EXPECT_EQ(ws.Name, Ansi("Лист_1"));
    EXPECT_EQ(ws.LastRow(), 4);
    EXPECT_EQ(ws.LastCol(), 3);
    // Dates come as the spreadsheet's day numbers: 2024-01-31 is day 45322.
    EXPECT_EQ(Dump(ws),
              "A1 Text Имя | G \n"
              "B1 Text Число | G \n"
              "C1 Text Дата | G \n"
              "A2 Text Ёжик | G \n"
              "B2 Number 12.5 | G \n"
              "C2 Number 45322 | G \n"
              "A3 Text b | G \n"
              "B3 Number -3 | G \n"
              "C4 Text last | G \n");
    EXPECT_EQ(book->Sheets[1].Name, "Second");
    EXPECT_EQ(SheetCellText(book->Sheets[1].Cell(1, 1)), "7");
}

// Formats of the binary format come from its own records (the value library reads none).
TEST(Spreadsheet, ReadsXlsFormats)
{
    AnsiString error;
    std::optional<TWorkbook> book = ReadWorkbook(Fixture("ruled.xls"), &error);
    ASSERT_TRUE(book) << error;
    ASSERT_EQ(book->Sheets.size(), 2u);
    const TWorksheet &ws = book->Sheets[0];
    EXPECT_EQ(ws.Name, Ansi("Линии"));
    EXPECT_EQ(Dump(ws),
              kRuledBlock +
              "A5 Empty  | G lr\n"
              "B5 Empty  | G lr\n"
              "C5 Empty  | G lr\n");
    EXPECT_EQ(ws.LastRow(), 5) << "formatted blanks are part of the used area";
    EXPECT_TRUE(ws.HasInsideHorizontalLines(3, 3));
    EXPECT_FALSE(ws.HasInsideVerticalLines(3, 3));
    EXPECT_TRUE(ws.HasInsideVerticalLines(5, 3));
    EXPECT_EQ(book->Sheets[1].Name, "Filler");
    EXPECT_EQ(SheetCellText(book->Sheets[1].Cell(300, 1)), "299");
    // The same sheet from a small-stream compound document.
    std::optional<TWorkbook> small = ReadWorkbook(Fixture("small.xls"), &error);
    ASSERT_TRUE(small) << error;
    ASSERT_EQ(small->Sheets.size(), 1u);
    EXPECT_EQ(small->Sheets[0].Name, ws.Name);
    EXPECT_EQ(Dump(small->Sheets[0]), Dump(ws));
    // The first fixture has no formats of its own.
    std::optional<TWorkbook> plain = ReadWorkbook(Fixture("book.xls"), &error);
    ASSERT_TRUE(plain) << error;
    for (const auto &[r, row] : plain->Sheets[0].Rows)
        for (const auto &[c, cell] : row)
            EXPECT_TRUE(cell.Format == TSheetCellFormat{});
}

// Files from two other writers: one by a common library, one by hand with the rarer parts of
// the format (inline strings, cells without references, prefixed names, rich and phonetic
// runs, escaped control characters, formula results, a chart sheet before the worksheet).
TEST(Spreadsheet, ReadsXlsxFromOtherWriters)
{
    ASSERT_TRUE(SpreadsheetFormatAvailable(TWorkbookFormat::Xlsx));
    AnsiString error;
    std::optional<TWorkbook> ruled = ReadWorkbook(Fixture("ruled.xlsx"), &error);
    ASSERT_TRUE(ruled) << error;
    ASSERT_EQ(ruled->Sheets.size(), 1u);
    const TWorksheet &ws = ruled->Sheets[0];
    EXPECT_EQ(ws.Name, Ansi("Таблица с линиями"));
    EXPECT_EQ(Dump(ws), kRuledBlock);
    EXPECT_TRUE(ws.HasInsideHorizontalLines(ws.LastRow(), ws.LastCol()));
    EXPECT_FALSE(ws.HasInsideVerticalLines(ws.LastRow(), ws.LastCol()));
    ASSERT_GE(ws.ColumnWidths.size(), 2u);
    EXPECT_EQ(ws.ColumnWidths[1], 31);

    std::optional<TWorkbook> hand = ReadWorkbook(Fixture("handmade.xlsx"), &error);
    ASSERT_TRUE(hand) << error;
    ASSERT_EQ(hand->Sheets.size(), 1u) << "the chart sheet holds no cells";
    const TWorksheet &h = hand->Sheets[0];
    EXPECT_EQ(h.Name, Ansi("Данные & \"итоги\""));
    EXPECT_EQ(h.LastRow(), 6);
    EXPECT_EQ(h.LastCol(), 4);
    EXPECT_EQ(h.Cell(1, 1).Text, Ansi("Жир ный"));
    EXPECT_EQ(h.Cell(1, 2).Text, Ansi("строка\r\nдва <3> Ж"));
    EXPECT_EQ(h.Cell(1, 3).Kind, TSheetCellKind::Boolean);
    EXPECT_EQ(SheetCellText(h.Cell(1, 3)), "TRUE");
    EXPECT_EQ(h.Cell(2, 2).Kind, TSheetCellKind::Error);
    EXPECT_EQ(h.Cell(2, 2).Text, "#DIV/0!");
    EXPECT_EQ(h.Cell(2, 3).Text, "plain!");
    EXPECT_EQ(h.Cell(2, 4).Number, 1500);
    EXPECT_EQ(h.Cell(5, 1).Text, "plain");
    EXPECT_EQ(h.Cell(2, 1).Kind, TSheetCellKind::Empty);
    // ISO dates become the spreadsheet's day numbers, which count a 29 February 1900.
    EXPECT_EQ(h.Cell(6, 1).Number, 1);
    EXPECT_EQ(h.Cell(6, 2).Number, 61);
    EXPECT_EQ(h.Cell(6, 3).Number, 45322.75);
    EXPECT_EQ(h.Cell(6, 4).Number, 0.25) << "a time of day alone is a fraction of day 0";
}

// What the table editor writes (values, formats, widths, a Cyrillic sheet name) is read back
// the same by our reader and by Python's zip and XML modules.
TEST(Spreadsheet, XlsxRoundTripAndOutsideReader)
{
    QTemporaryDir dir;
    TWorkbook book;
    TWorksheet ws;
    ws.Name = Ansi("Без_заголовка1");
    ws.SetText(1, 1, Ansi("Заголовок"));
    ws.SetCell(1, 1).Format = Fmt(true, clBlue, TSheetAlign::Left, true, true, true, true);
    ws.SetText(1, 2, Ansi(" две\r\nстроки\t "));
    ws.SetCell(1, 2).Format = Fmt(true, clBlue, TSheetAlign::Left, true, true, true, true);
    ws.SetNumber(2, 1, 12.5);
    ws.SetCell(2, 1).Format = Fmt(true, clNone, TSheetAlign::Right, true, true, false, true);
    ws.SetNumber(2, 2, -0.001);
    ws.SetCell(3, 3).Format = Fmt(false, RGB(1, 2, 3), TSheetAlign::Center);  // formatted, no value
    ws.SetCell(2, 3).Kind = TSheetCellKind::Boolean;
    ws.SetCell(2, 3).Number = 0;
    ws.SetText(4, 1, "3.75");
    ws.ColumnWidths = {31, 14, 0};
    book.Sheets.push_back(ws);
    TWorksheet second;
    second.Name = "Second";
    book.Sheets.push_back(second);  // an empty sheet

    AnsiString name = TempName(dir, Ansi("Таблица1.xlsx"));
    AnsiString error;
    ASSERT_TRUE(WriteXlsxWorkbook(name, book, &error)) << error;
    EXPECT_EQ(ProbeWorkbookFile(name), TWorkbookFormat::Xlsx);

    std::optional<TWorkbook> back = ReadWorkbook(name, &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->Sheets.size(), 2u);
    EXPECT_EQ(back->Sheets[0].Name, ws.Name);
    EXPECT_EQ(Dump(back->Sheets[0]), Dump(ws));
    EXPECT_EQ(back->Sheets[0].LastRow(), 4);
    EXPECT_EQ(back->Sheets[0].LastCol(), 3);
    EXPECT_EQ(back->Sheets[0].ColumnWidths, (std::vector<double>{31, 14}));
    EXPECT_EQ(back->Sheets[1].Name, "Second");
    EXPECT_EQ(back->Sheets[1].LastRow(), 1) << "an empty sheet's last cell is A1";
    EXPECT_EQ(back->Sheets[1].LastCol(), 1);

    EXPECT_EQ(RunPythonDump(name),
              "sheet Без_заголовка1\n"
              "col 1-1 31.7109375\n"
              "col 2-2 14.7109375\n"
              "A1 s 'Заголовок' |b c=FF0000FF left ltrb\n"
              "B1 s ' две\\r\\nстроки\\t ' |b c=FF0000FF left ltrb\n"
              "A2 n '12.5' |b right ltb\n"
              "B2 n '-0.001' | general \n"
              "C2 b '0' | general \n"
              "C3 n '' | c=FF010203 center \n"
              "A4 s '3.75' | general \n"
              "sheet Second\n");

    // A new file gets the usual permissions, not those of a private temporary file.
    struct stat st;
    ASSERT_EQ(::stat(LocalFileName(name).toLocal8Bit().constData(), &st), 0);
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // The file command, where installed, knows the format.
    TProcessResult file = RunProcess("file", {"-b", name}, 30000);
    if (file.Started && file.ExitCode == 0) {
        EXPECT_NE(file.StdOut.find("Excel 2007"), std::string::npos) << file.StdOut;
    }
}

TEST(Spreadsheet, WriteRefusesBadWorkbooksAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    AnsiString name = TempName(dir, "old.xlsx");
    ASSERT_TRUE(WriteWholeFile(name, "old bytes"));
    struct Case {
        std::vector<AnsiString> sheets;
        const char *why;
    } cases[] = {
        {{}, "no sheets"},
        {{""}, "empty name"},
        {{std::string(32, 'x')}, "32 characters"},
        {{"a/b"}, "slash"},
        {{"a[1]"}, "brackets"},
        {{"'quoted'"}, "apostrophes"},
        {{Ansi("Лист"), Ansi("ЛИСТ")}, "same name ignoring case"},
    };
    for (const Case &c : cases) {
        TWorkbook book;
        for (const AnsiString &s : c.sheets) {
            book.Sheets.emplace_back();
            book.Sheets.back().Name = s;
        }
        AnsiString error;
        EXPECT_FALSE(WriteXlsxWorkbook(name, book, &error)) << c.why;
        EXPECT_EQ(error.rfind(name, 0), 0u) << c.why << ": " << error;
        EXPECT_EQ(ReadWholeFile(name), "old bytes") << c.why;
    }
    // A 31-character name is the longest allowed; a text longer than a cell may hold fails
    // the whole write.
    TWorkbook book;
    book.Sheets.emplace_back();
    book.Sheets[0].Name = std::string(31, 'x');
    book.Sheets[0].SetText(1, 1, "fine");
    book.Sheets[0].SetText(2, 1, std::string(40000, 'y'));
    AnsiString error;
    EXPECT_FALSE(WriteXlsxWorkbook(name, book, &error));
    EXPECT_EQ(AnsiToUtf8(error), AnsiToUtf8(name) + ": ячейка A2 листа \"" + std::string(31, 'x') +
                                     "\": текст в записи книги длиннее 32767 знаков");
    EXPECT_EQ(ReadWholeFile(name), "old bytes");
    book.Sheets[0].SetText(2, 1, "short");
    book.Sheets[0].SetText(1048577, 1, "beyond the last row");
    EXPECT_FALSE(WriteXlsxWorkbook(name, book, &error));
    EXPECT_EQ(ReadWholeFile(name), "old bytes");
    book.Sheets[0].SetCell(1048577, 1) = TSheetCell{};  // an unused cell there is no obstacle
    EXPECT_TRUE(WriteXlsxWorkbook(name, book, &error)) << error;
    EXPECT_FALSE(WriteXlsxWorkbook(TempName(dir, "missing/folder/x.xlsx"), book, &error));
    QDir remaining(dir.path());
    EXPECT_EQ(remaining.entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left behind";
}

// Damaged and hostile files fail with a message naming the file; none crashes or takes memory
// without bound.
TEST(Spreadsheet, DamagedFilesFailCleanly)
{
    QTemporaryDir dir;
    const std::string script = std::string(kXlsxBaseParts) + R"PY(
base['xl/t.xml'] = '<sst><si><t>only</t></si></sst>'
sheets = {
 'bad_string_index': '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>5</v></c></row></sheetData></worksheet>',
 'row_zero': '<worksheet><sheetData><row r="1"><c r="A0"><v>1</v></c></row></sheetData></worksheet>',
 'beyond_columns': '<worksheet><sheetData><row r="1"><c r="XFE1"><v>1</v></c></row></sheetData></worksheet>',
 'unclosed': '<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData',
 'cut_after_a_row': '<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row>',
 'crossed_tags': '<worksheet><sheetData><row r="1"><c r="A1"><v>1</c></v></row></sheetData></worksheet>',
 'empty_part': '',
 'not_a_number': '<worksheet><sheetData><row r="1"><c r="A1"><v>1,5</v></c></row></sheetData></worksheet>',
 'too_many_cells': '<worksheet><sheetData>' + ('<row>' + '<c><v>1</v></c>' * 16384 + '</row>') * 66 + '</sheetData></worksheet>',
}
for name, xml in sheets.items():
    with zipfile.ZipFile(sys.argv[1] + '/' + name + '.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
        for part, text in base.items():
            z.writestr(part, text)
        z.writestr('xl/s.xml', xml)
with zipfile.ZipFile(sys.argv[1] + '/no_workbook.xlsx', 'w') as z:
    z.writestr('other.xml', '<a/>')
)PY";
    TProcessResult r = RunProcess("python3", {"-c", script, FromLocalFileName(dir.path())}, 60000);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;

    std::string good = *ReadWholeFile(Fixture("handmade.xlsx"));
    ASSERT_TRUE(WriteWholeFile(TempName(dir, "truncated.xlsx"), good.substr(0, good.size() / 2)));
    ASSERT_TRUE(WriteWholeFile(TempName(dir, "text.xls"), "just text\r\n"));
    std::string xls = *ReadWholeFile(Fixture("book.xls"));
    ASSERT_TRUE(WriteWholeFile(TempName(dir, "truncated.xls"), xls.substr(0, 1600)));

    for (const char *file : {"bad_string_index.xlsx", "row_zero.xlsx", "beyond_columns.xlsx", "unclosed.xlsx",
                             "cut_after_a_row.xlsx", "crossed_tags.xlsx", "empty_part.xlsx",
                             "not_a_number.xlsx", "no_workbook.xlsx", "truncated.xlsx",
                             "text.xls", "truncated.xls", "missing.xlsx"}) {
        AnsiString name = TempName(dir, file), error;
        EXPECT_FALSE(ReadWorkbook(name, &error)) << file;
        EXPECT_EQ(error.rfind(name + ": ", 0), 0u) << file << ": " << AnsiToUtf8(error);
    }
    // More cells than a workbook may hold (about a million).
    const AnsiString tooMany = TempName(dir, "too_many_cells.xlsx");
    AnsiString error;
    EXPECT_FALSE(ReadWorkbook(tooMany, &error));
    EXPECT_EQ(AnsiToUtf8(error), AnsiToUtf8(tooMany) + ": лист \"S\": лист слишком велик");
    EXPECT_FALSE(ReadXlsxWorkbook("PK\x03\x04 not really", &error));
}

// The older version of the binary format: 8-bit texts in the workbook's code page, no string
// table. Its records are made here and put into a compound document by xlwt's container writer.
TEST(Spreadsheet, ReadsXlsOfTheOlderVersion)
{
    QTemporaryDir dir;
    const std::string script = std::string(kXlsRecords) + R"PY(
name = 'Лист 95'.encode('cp1251')
def workbook(offset):
    return (bof(0x0005, 0x0500) + rec(0x0042, struct.pack('<H', 1251)) +
            rec(0x0085, struct.pack('<IBBB', offset, 0, 0, len(name)) + name) + rec(0x000A, b''))
text = 'Ёжик в тумане'.encode('cp1251')
sheet = (bof(0x0010, 0x0500) +
         rec(0x0204, struct.pack('<4H', 0, 0, 0, len(text)) + text) +
         rec(0x0203, struct.pack('<3Hd', 0, 1, 0, 45366.75)) +
         rec(0x027E, struct.pack('<3HI', 1, 0, 0, (1234 << 2) | 3)) +
         rec(0x0205, struct.pack('<3HBB', 1, 1, 0, 1, 0)) +
         rec(0x000A, b''))
XlsDoc().save(sys.argv[1], workbook(len(workbook(0))) + sheet)
)PY";
    const AnsiString name = TempName(dir, "old.xls");
    TProcessResult r = RunProcess("/usr/bin/python3", {"-c", Ansi(script), name}, 60000);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    AnsiString error;
    std::optional<TWorkbook> book = ReadWorkbook(name, &error);
    ASSERT_TRUE(book) << AnsiToUtf8(error);
    ASSERT_EQ(book->Sheets.size(), 1u);
    EXPECT_EQ(book->Sheets[0].Name, Ansi("Лист 95"));
    EXPECT_EQ(Dump(book->Sheets[0]),
              "A1 Text Ёжик в тумане | G \n"
              "B1 Number 45366.75 | G \n"
              "A2 Number 12.34 | G \n"
              "B2 Boolean TRUE | G \n");
}

// A block of an .xls zeroed anywhere (one 512-byte sector at a time: the string table, the
// sheet's records, the allocation tables) never reads as a workbook other than the one written:
// the file is refused, or the zeroed bytes were ones the workbook does not use.
TEST(Spreadsheet, XlsWithAZeroedBlockIsNeverReadAsAnotherBook)
{
    QTemporaryDir dir;
    const AnsiString name = TempName(dir, "good.xls");
    TProcessResult r = RunProcess("/usr/bin/python3", {"-c", Ansi(kXlwtGrid), name}, 60000);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    const std::string good = *ReadWholeFile(name);
    AnsiString why;
    const std::optional<TWorkbook> whole = ReadXlsBytes(good, why);
    ASSERT_TRUE(whole) << AnsiToUtf8(why);
    ASSERT_EQ(whole->Sheets.size(), 1u);
    const std::string expected = Dump(whole->Sheets[0]);
    EXPECT_EQ(whole->Sheets[0].LastRow(), 100);
    EXPECT_EQ(whole->Sheets[0].LastCol(), 18);
    int refused = 0;
    for (size_t at = 512; at + 512 <= good.size(); at += 512) {
        std::string damaged = good;
        std::fill_n(damaged.begin() + std::ptrdiff_t(at), 512, '\0');
        const std::optional<TWorkbook> book = ReadXlsBytes(damaged, why);
        if (!book) {
            ++refused;
            continue;
        }
        ASSERT_EQ(book->Sheets.size(), 1u) << at;
        EXPECT_EQ(Dump(book->Sheets[0]), expected) << "zeroed at " << at;
    }
    EXPECT_GT(refused, 90);
}

// Texts are read no further than a cell holds and parts no larger than a bound, whatever the
// file says: a 300 MB text packed into a small file is refused by its unpacked size without being
// unpacked; texts within the bound are cut to what a cell holds and marked, however they are
// written (inline, shared, a formula's result, character references).
TEST(Spreadsheet, XlsxTextsAndPartsAreBounded)
{
    QTemporaryDir dir;
    const std::string script = std::string(kXlsxBaseParts) + R"PY(
def book(name, cells, strings=''):
    with zipfile.ZipFile(sys.argv[1] + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        for part, text in base.items():
            z.writestr(part, text)
        z.writestr('xl/t.xml', '<sst>' + strings + '</sst>')
        with z.open('xl/s.xml', 'w') as s:
            s.write(b'<worksheet><sheetData><row r="1">')
            for c in cells:
                s.write(c[0])
                for _ in range(c[1]):
                    s.write(c[2])
                s.write(c[3])
            s.write(b'</row></sheetData></worksheet>')
mb = b'x' * (1 << 20)
book('huge.xlsx', [(b'<c r="A1" t="inlineStr"><is><t>', 300, mb, b'</t></is></c>')])
book('long.xlsx', [(b'<c r="A1" t="inlineStr"><is><t>', 2, mb, b'</t></is></c>'),
                   (b'<c r="B1" t="s"><v>', 1, b'0', b'</v></c>'),
                   (b'<c r="C1" t="str"><f>1</f><v>', 40000, b'z', b'</v></c>'),
                   (b'<c r="D1" t="inlineStr"><is><r><t>', 20000, b'&#x416;', b'</t></r><r><t>' + b'&#x416;' * 20000 + b'</t></r></is></c>'),
                   (b'<c r="E1" t="inlineStr"><is><t>', 32767, b'y', b'</t></is></c>')],
     '<si><t>' + 'w' * 40000 + '</t></si>')
)PY";
    TProcessResult r = RunProcess("python3", {"-c", script, FromLocalFileName(dir.path())}, 120000);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;

    AnsiString error;
    const AnsiString huge = TempName(dir, "huge.xlsx");
    EXPECT_LT(QFileInfo(dir.path() + "/huge.xlsx").size(), 2 << 20) << "small on disk";
    EXPECT_FALSE(ReadWorkbook(huge, &error));
    EXPECT_EQ(AnsiToUtf8(error), AnsiToUtf8(huge) + ": лист \"S\": часть книги xl/s.xml не прочитана: распакованная, она больше 32 МБ");

    std::optional<TWorkbook> book = ReadWorkbook(TempName(dir, "long.xlsx"), &error);
    ASSERT_TRUE(book) << AnsiToUtf8(error);
    const TWorksheet &ws = book->Sheets.at(0);
    struct Case {
        int col;
        char ch;
        bool cut;
    } cases[] = {{1, 'x', true}, {2, 'w', true}, {3, 'z', true}, {4, Ansi("Ж")[0], true}, {5, 'y', false}};
    for (const Case &c : cases) {
        const TSheetCell &cell = ws.Cell(1, c.col);
        EXPECT_EQ(cell.Kind, TSheetCellKind::Text) << c.col;
        EXPECT_EQ(cell.Text, AnsiString(SheetCellTextMax, c.ch)) << c.col;
        EXPECT_EQ(cell.TextCut, c.cut) << c.col;
    }
}

// A text is decoded in one pass whatever it holds: a sheet of 24 texts of half a million '&'
// each, where no reference ever ends, is read well within a bound of processor time (a search
// for each reference's end through the rest of its text took minutes).
TEST(Spreadsheet, TextsOfAmpersandsAreReadInOnePass)
{
    QTemporaryDir dir;
    const std::string script = std::string(kXlsxBaseParts) + kXlsxBook + R"PY(
cell = '<c t="inlineStr"><is><t>' + '&' * 500000 + '</t></is></c>'
xlsx_book(sys.argv[1], '<sst/>', '<row r="1">' + cell * 24 + '</row>')
)PY";
    const AnsiString name = TempName(dir, "ampersands.xlsx");
    TProcessResult r = RunProcess("/usr/bin/python3", {"-c", Ansi(script), name}, 60000);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    const pid_t child = fork();
    if (child == 0) {
        const struct rlimit cpu {20, 20};
        setrlimit(RLIMIT_CPU, &cpu);
        const std::optional<TWorkbook> book = ReadWorkbook(name);
        _exit(book && book->Sheets.at(0).Cell(1, 24).Text == AnsiString(SheetCellTextMax, '&') ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Cells showing one long shared string (each would hold its own copy) and string tables of
// countless empty strings are refused once the text read passes a bound, in either format.
TEST(Spreadsheet, TextReadFromAWorkbookIsBounded)
{
    QTemporaryDir dir;
    const std::string script = std::string(kXlsxBaseParts) + kXlsxBook + kXlsRecords + R"PY(
folder = sys.argv[1]
# 1,100 cells of one 32,767-character string: 36 MB of cell text from 32 KB of strings.
shown_often(folder + '/shown_often.xlsx', 1100)
xlsx_book(folder + '/empty_strings.xlsx', '<sst>' + '<si/>' * 1000000 + '</sst>', '')
long = 'x' * 32767
# The same string in an .xls string table (carried on in CONTINUE records) and 1,100 cells showing it.
sst = rec(0x00FC, struct.pack('<IIHB', 1100, 1, len(long), 0) + long[:8213].encode())
for at in range(8213, len(long), 8223):
    sst += rec(0x003C, b'\0' + long[at:at + 8223].encode())
xls_book(folder + '/shown_often.xls', sst,
         b''.join(rec(0x00FD, struct.pack('<3HI', r, c, 0, 0)) for r in range(11) for c in range(100)))
)PY";
    TProcessResult r = RunProcess("/usr/bin/python3", {"-c", script, FromLocalFileName(dir.path())}, 120000);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    for (const char *file : {"shown_often.xlsx", "empty_strings.xlsx", "shown_often.xls"}) {
        AnsiString error;
        EXPECT_FALSE(ReadWorkbook(TempName(dir, file), &error)) << file;
        EXPECT_NE(error.find(Ansi("больше 32 МБ текста")), std::string::npos) << file << ": " << AnsiToUtf8(error);
    }
}

// A sector chain of an .xls that comes back to a sector it passed is damage, even where the
// stream's length would end the loop.
TEST(Spreadsheet, XlsChainComingBackToASectorIsRefused)
{
    QTemporaryDir dir;
    const std::string script = std::string(kXlsRecords) + R"PY(
good = sys.argv[1] + '/good.xls'
xls_book(good, b'', rec(0x0203, struct.pack('<3Hd', 0, 0, 0, 1.5)))
b = bytearray(open(good, 'rb').read())
u32 = lambda at: struct.unpack_from('<I', b, at)[0]
directory = (u32(0x30) + 1) * 512
entry = next(directory + i * 128 for i in range(4) if b[directory + i * 128:][:16] == 'Workbook'.encode('utf-16-le'))
start = u32(entry + 0x74)
assert u32(entry + 0x78) == 4096, 'the whole workbook is in its first sector, the stream eight sectors long'
struct.pack_into('<I', b, (u32(0x4C + start // 128 * 4) + 1) * 512 + start % 128 * 4, start)
open(sys.argv[1] + '/looping.xls', 'wb').write(b)
)PY";
    TProcessResult r = RunProcess("/usr/bin/python3", {"-c", script, FromLocalFileName(dir.path())}, 60000);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    AnsiString error;
    std::optional<TWorkbook> good = ReadWorkbook(TempName(dir, "good.xls"), &error);
    ASSERT_TRUE(good) << AnsiToUtf8(error);
    EXPECT_EQ(SheetCellText(good->Sheets.at(0).Cell(1, 1)), "1.5");
    EXPECT_FALSE(ReadWorkbook(TempName(dir, "looping.xls"), &error));
    EXPECT_NE(error.find(Ansi("повреждена")), std::string::npos) << AnsiToUtf8(error);
}

// A sheet's data is read once: two sheets listing the same part or records are damage; and the
// parts of a workbook together are bounded by their unpacked size before any is unpacked.
TEST(Spreadsheet, SheetDataIsReadOnceAndPartsAreBoundedTogether)
{
    QTemporaryDir dir;
    const std::string script = std::string(kXlsxBaseParts) + kXlsRecords + R"PY(
folder = sys.argv[1]
def xlsx(name, sheets, rels, parts):
    with zipfile.ZipFile(folder + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('_rels/.rels', base['_rels/.rels'])
        z.writestr('xl/workbook.xml', '<workbook><sheets>' + ''.join(
            '<sheet name="%s" r:id="%s"/>' % s for s in sheets) + '</sheets></workbook>')
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships>' + ''.join(
            '<Relationship Id="%s" Type="x/worksheet" Target="%s"/>' % r for r in rels) + '</Relationships>')
        for part, size in parts:
            with z.open('xl/' + part, 'w') as s:
                s.write(b'<worksheet><sheetData><row r="1"><c><v>1</v></c></row>')
                for _ in range(size):
                    s.write(b'<x/>' * (1 << 18))
                s.write(b'</sheetData></worksheet>')
xlsx('one_id_twice.xlsx', [('A', 'rId1'), ('B', 'rId1')], [('rId1', 's.xml')], [('s.xml', 0)])
xlsx('one_part_twice.xlsx', [('A', 'rId1'), ('B', 'rId2')], [('rId1', 's.xml'), ('rId2', 'S.xml')], [('s.xml', 0)])
# Three parts of 12 MB each, unpacked.
xlsx('large_parts.xlsx', [('A', 'rId1'), ('B', 'rId2'), ('C', 'rId3')],
     [('rId1', 'a.xml'), ('rId2', 'b.xml'), ('rId3', 'c.xml')], [('a.xml', 12), ('b.xml', 12), ('c.xml', 12)])
xls_book(folder + '/one_sheet_twice.xls', b'', rec(0x0203, struct.pack('<3Hd', 0, 0, 0, 1.5)), (b'A', b'B'))
)PY";
    WriteBooks(dir, script);
    ExpectRefused(dir, "one_id_twice.xlsx", "лист \"B\": книга повреждена");
    ExpectRefused(dir, "one_part_twice.xlsx", "лист \"B\": книга повреждена");
    ExpectRefused(dir, "large_parts.xlsx", "части книги вместе больше 32 МБ в распакованном виде");
    ExpectRefused(dir, "one_sheet_twice.xls", "лист \"B\" повреждён");
}

// The zip's directory is walked and bounded before the zip library reads it: the library keeps
// every extra field of a header as a node of its own (13,107 one-byte fields fill one header),
// compares each name with every earlier one of its slot in its name table, reads the directory of
// every end record it finds, and with more than one the local headers too. Books with more
// entries than real books hold, with a second end record (after the first, or many in its
// comment) and with a header of more extra fields than writers put there (central or local) are
// refused; a book whose headers carry the usual fields (timestamps, owner, zip64 sizes) is read.
TEST(Spreadsheet, ZipDirectoryIsBoundedBeforeTheZipIsRead)
{
    QTemporaryDir dir;
    const std::string script = std::string(kXlsxBaseParts) + R"PY(
import struct
folder = sys.argv[1]
field = struct.pack('<HHB', 0xCAFE, 1, 0)
usual = struct.pack('<HHB2I', 0x5455, 9, 3, 1700000000, 1700000000) + struct.pack('<HHBBIBI', 0x7875, 11, 1, 4, 1000, 4, 1000)
def book(name, entries=0, extra=b'', zip64=False):
    """The base book, its cell A1 7, with empty entries that carry `extra` in both headers."""
    path = folder + '/' + name
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for part, text in base.items():
            z.writestr(part, text)
        z.writestr('xl/t.xml', '<sst/>')
        with z.open('xl/s.xml', 'w', force_zip64=zip64) as s:
            s.write(b'<worksheet><sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData></worksheet>')
        for i in range(entries):
            info = zipfile.ZipInfo('e/%d' % i)
            info.extra = extra
            z.writestr(info, b'')
    return path
def rewrite(path, central=lambda name, extra: extra, tail=lambda record: record):
    """The directory with each entry's central extra fields given by central(name, extra), and its
    end record replaced by tail(record)."""
    data = open(path, 'rb').read()
    end = data.rindex(b'PK\x05\x06')
    size, offset = struct.unpack_from('<II', data, end + 12)
    out, at = [], offset
    while at < offset + size:
        n, e, c = struct.unpack_from('<HHH', data, at + 28)
        head, name = bytearray(data[at:at + 46]), data[at + 46:at + 46 + n]
        extra = central(name, data[at + 46 + n:at + 46 + n + e])
        struct.pack_into('<H', head, 30, len(extra))
        out.append(bytes(head) + name + extra + data[at + 46 + n + e:at + 46 + n + e + c])
        at += 46 + n + e + c
    directory = b''.join(out)
    record = bytearray(data[end:end + 22])
    struct.pack_into('<I', record, 12, len(directory))
    open(path, 'wb').write(data[:offset] + directory + tail(bytes(record)))
def commented(copies):
    """The end record with `copies` copies of itself as its comment."""
    def tail(record):
        head = bytearray(record)
        struct.pack_into('<H', head, 20, len(record) * copies)
        return bytes(head) + record * copies
    return tail
ours = lambda name: name.startswith(b'e/')
rewrite(book('central_fields.xlsx', 1), lambda name, extra: field * 17 if ours(name) else extra)
rewrite(book('local_fields.xlsx', 1, field * 17), lambda name, extra: b'' if ours(name) else extra)
rewrite(book('two_ends.xlsx', 3), tail=commented(1))
rewrite(book('ends_in_comment.xlsx', 3), tail=commented(2978))
book('entries.xlsx', 10001)
book('usual.xlsx', 300, usual + field * 13, zip64=True)
)PY";
    WriteBooks(dir, script);
    const char *extraFields = "в заголовке zip-архива книги больше 16 дополнительных полей";
    const char *ends = "в zip-архиве книги больше одной записи конца оглавления";
    ExpectRefused(dir, "central_fields.xlsx", extraFields);
    ExpectRefused(dir, "local_fields.xlsx", extraFields);
    ExpectRefused(dir, "two_ends.xlsx", ends);
    ExpectRefused(dir, "ends_in_comment.xlsx", ends);
    ExpectRefused(dir, "entries.xlsx", "в оглавлении zip-архива книги больше 10000 записей");
    AnsiString error;
    const std::optional<TWorkbook> usual = ReadWorkbook(TempName(dir, "usual.xlsx"), &error);
    ASSERT_TRUE(usual) << AnsiToUtf8(error);
    EXPECT_EQ(SheetCellText(usual->Sheets.at(0).Cell(1, 1)), "7");
}

// A write that the disk cannot take whole fails with the system's cause and keeps the old file,
// whether the output itself does not fit or only the library's own temporary files of the sheets
// are cut (which it does not notice: it packs what they hold into a sound zip). Nothing of the
// write is left behind.
TEST(Spreadsheet, WriteCutByTheDiskKeepsTheOldFileAndSaysWhy)
{
    TWorkbook book;
    book.Sheets.emplace_back();
    TWorksheet &ws = book.Sheets[0];
    ws.Name = "S";
    for (int r = 1; r <= 6000; ++r)
        for (int c = 1; c <= 10; ++c)
            if (c % 2)
                ws.SetNumber(r, c, r * 10 + c);
            else
                ws.SetText(r, c, "t" + IntToStr(r % 500));
    auto check = [&](const AnsiString &folder, const char *cause) {
        SCOPED_TRACE(cause);
        const AnsiString name = folder + "/old.xlsx";
        ASSERT_TRUE(WriteWholeFile(name, "old bytes"));
        AnsiString error;
        {
            TFileSizeLimit limit(512 << 10);
            EXPECT_FALSE(WriteXlsxWorkbook(name, book, &error));
        }
        EXPECT_EQ(AnsiToUtf8(error), "Файл " + AnsiToUtf8(name) + "\r\nнельзя записать: " + cause);
        EXPECT_EQ(ReadWholeFile(name), "old bytes");
        EXPECT_EQ(QDir(LocalFileName(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"old.xlsx"});
    };
    QTemporaryDir dir;
    // Under a file-size limit of 512 KB the sheet's XML (1.5 MB) is cut, and its zip would fit.
    check(FromLocalFileName(dir.path()), "файл слишком велик");

    // A disk of 256 KB (root can mount one; that case is left out otherwise).
    const QString mounted = dir.path() + "/small";
    if (scx_test::TSmallDisk disk(mounted, 256 << 10); disk.Ready())
        check(FromLocalFileName(mounted), "на диске нет места");

    // With room, the same book is written whole; blank cells and empty texts count only with
    // a format of their own.
    ws.SetCell(1, 11).Format.Bold = true;
    ws.SetText(2, 11, "");
    ws.SetCell(3, 11).FormulaWithoutValue = true;
    const AnsiString name = TempName(dir, "whole.xlsx");
    AnsiString error;
    ASSERT_TRUE(WriteXlsxWorkbook(name, book, &error)) << AnsiToUtf8(error);
    const std::optional<TWorkbook> read = ReadWorkbook(name, &error);
    ASSERT_TRUE(read) << AnsiToUtf8(error);
    size_t cells = 0;
    for (const auto &[r, row] : read->Sheets.at(0).Rows)
        cells += row.size();
    EXPECT_EQ(cells, 60001u);
    EXPECT_EQ(SheetCellText(read->Sheets.at(0).Cell(6000, 10)), "t0");
}

TEST(Spreadsheet, UsedAreaInsideLinesAndCellText)
{
    TWorksheet ws;
    EXPECT_EQ(ws.LastRow(), 1);
    EXPECT_EQ(ws.LastCol(), 1);
    ws.SetCell(6, 9);  // touched but unused
    ws.SetText(2, 4, "x");
    ws.SetCell(4, 2).Format.Bold = true;  // a format alone makes a cell used
    EXPECT_EQ(ws.LastRow(), 4);
    EXPECT_EQ(ws.LastCol(), 4);
    EXPECT_EQ(ws.Cell(0, 1).Kind, TSheetCellKind::Empty);
    EXPECT_EQ(ws.Cell(100, 100).Kind, TSheetCellKind::Empty);

    // Lines between cells inside the range count; the outer edges do not.
    TWorksheet lines;
    lines.SetCell(1, 1).Format.BorderTop = true;
    lines.SetCell(2, 2).Format.BorderRight = true;  // right edge of a 2-column range
    EXPECT_FALSE(lines.HasInsideHorizontalLines(2, 2));
    EXPECT_FALSE(lines.HasInsideVerticalLines(2, 2));
    EXPECT_TRUE(lines.HasInsideVerticalLines(2, 3));
    lines.SetCell(2, 1).Format.BorderTop = true;  // between rows 1 and 2
    EXPECT_TRUE(lines.HasInsideHorizontalLines(2, 2));
    EXPECT_FALSE(lines.HasInsideHorizontalLines(1, 2));

    // A used area as large as the format allows (a hostile file): the checks look at the cells
    // that exist, not at every position of the range.
    TWorksheet huge;
    huge.SetCell(1048576, 1).Format.Bold = true;
    huge.SetCell(1, 16384).Format.Bold = true;
    EXPECT_EQ(huge.LastRow(), 1048576);
    EXPECT_EQ(huge.LastCol(), 16384);
    EXPECT_FALSE(huge.HasInsideHorizontalLines(huge.LastRow(), huge.LastCol()));
    EXPECT_FALSE(huge.HasInsideVerticalLines(huge.LastRow(), huge.LastCol()));
    huge.SetCell(1048576, 1).Format.BorderTop = true;
    huge.SetCell(1, 16384).Format.BorderLeft = true;
    EXPECT_TRUE(huge.HasInsideHorizontalLines(huge.LastRow(), huge.LastCol()));
    EXPECT_TRUE(huge.HasInsideVerticalLines(huge.LastRow(), huge.LastCol()));

    struct Case {
        TSheetCellKind kind;
        double number;
        const char *text;
        char sep;
        const char *expected;
    } cases[] = {
        {TSheetCellKind::Empty, 0, "", '.', ""},
        {TSheetCellKind::Text, 0, " a ", '.', " a "},
        {TSheetCellKind::Number, 12.5, "", ',', "12,5"},
        {TSheetCellKind::Number, 3, "", '.', "3"},
        {TSheetCellKind::Number, -0.25, "", '.', "-0.25"},
        // the general number format: 15 significant digits, an exponent outside 1E-5 .. 15 digits
        {TSheetCellKind::Number, 0.1 + 0.2, "", '.', "0.3"},
        {TSheetCellKind::Number, 1.0 / 3, "", ',', "0,333333333333333"},
        {TSheetCellKind::Number, 2.0 / 3, "", '.', "0.666666666666667"},
        {TSheetCellKind::Number, 1e20, "", ',', "1E20"},
        {TSheetCellKind::Number, 1e-7, "", ',', "1E-7"},
        {TSheetCellKind::Number, -1.5e-7, "", ',', "-1,5E-7"},
        {TSheetCellKind::Number, 1e-5, "", '.', "0.00001"},
        {TSheetCellKind::Number, 123456789012345, "", '.', "123456789012345"},
        {TSheetCellKind::Number, 1e15, "", '.', "1E15"},
        {TSheetCellKind::Number, 999999999999999.9, "", '.', "1E15"},
        {TSheetCellKind::Number, 1234.5678, "", ',', "1234,5678"},
        {TSheetCellKind::Number, -0.0, "", '.', "0"},
        {TSheetCellKind::Boolean, 1, "", '.', "TRUE"},
        {TSheetCellKind::Error, 0, "#N/A", '.', "#N/A"},
    };
    for (const Case &c : cases) {
        TSheetCell cell;
        cell.Kind = c.kind;
        cell.Number = c.number;
        cell.Text = c.text;
        EXPECT_EQ(SheetCellText(cell, c.sep), c.expected);
    }
}
