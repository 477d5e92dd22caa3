// Tables: grid lines, cells, layout and pagination, preview and 600-dpi page pixels.
#include "EverySetting.h"
#include "GeneratorTestUtil.h"
#include "PageChecks.h"

#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sRender.h"
#include "generator/Ufunc5sTable.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/QtCanvas.h"
#include "platform/RecordingCanvas.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrTable.h"

#include "../common/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/stat.h>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

bool Dark(const QImage &img, int x, int y) { return qGray(img.pixel(x, y)) < 80; }

bool InkIn(const QImage &img, int x1, int y1, int x2, int y2)
{
    for (int y = std::max(0, y1); y < std::min(img.height(), y2); ++y)
        for (int x = std::max(0, x1); x < std::min(img.width(), x2); ++x)
            if (qGray(img.pixel(x, y)) < 100)
                return true;
    return false;
}

// The first and last columns of [x1, x2) with ink in the rows [y1, y2); -1 when none.
std::pair<int, int> InkSpan(const QImage &img, int x1, int x2, int y1, int y2)
{
    int lo = -1, hi = -1;
    for (int x = x1; x < x2; ++x)
        if (InkIn(img, x, y1, x + 1, y2))
            hi = x, lo = lo < 0 ? x : lo;
    return {lo, hi};
}

// Segments drawn with MoveTo / LineTo, as "x1,y1-x2,y2".
std::set<std::string> Segments(const TRecordingCanvas &c)
{
    std::set<std::string> out;
    std::vector<int> from;
    for (const TCanvasCall &call : c.Calls) {
        if (call.Op == "MoveTo")
            from = call.Args;
        else if (call.Op == "LineTo" && from.size() == 2) {
            out.insert(std::to_string(from[0]) + "," + std::to_string(from[1]) + "-" + std::to_string(call.Args[0]) +
                       "," + std::to_string(call.Args[1]));
            from = call.Args;
        }
    }
    return out;
}

TableModel Grid(int cols, int rows, int colWidth, int rowHeight)
{
    TableModel t;
    t.SetColCount(cols);
    t.SetRowCount(rows);
    for (int c = 0; c < cols; ++c)
        t.SetColWidth(c, colWidth);
    for (int r = 0; r < rows; ++r)
        t.SetRowHeight(r, rowHeight);
    return t;
}

// A grid with all its lines, set in by left / right spaces.
TableModel Lined(TableModel t, int left = 0, int right = 0)
{
    t.HorzLine = t.VertLine = true;
    t.OffsLeft = left, t.OffsRight = right;
    return t;
}

class Tables : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::string Bin;
    void SetUp() override
    {
        QDir(Dir.path()).mkpath("bin/tbl");
        Bin = Dir.path().toStdString() + "/bin/";
        SetProgramFolder(FromLocalFileName(QString::fromStdString(Bin)));
    }
    void TearDown() override { SetProgramFolder(""); }
    void Save(const TableModel &t, const std::string &name)
    {
        ASSERT_TRUE(SaveTblFile(t, FromLocalFileName(QString::fromStdString(Bin + name))));
    }
    // The table t.tbl (2 x 2 cells of 60 x 20) and the red picture pics/red.png.
    void TableAndRedPicture()
    {
        Save(Lined(Grid(2, 2, 60, 20), 1, 2), "t.tbl");
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        QDir(Dir.path()).mkpath("bin/pics");
        ASSERT_TRUE(red.save(QString::fromStdString(Bin + "pics/red.png")));
    }
};

// The first dark pixel going down column x from y.
int FirstDarkBelow(const QImage &img, int x, int y)
{
    for (; y < img.height(); ++y)
        if (Dark(img, x, y))
            return y;
    return -1;
}

} // namespace

TEST(TableGrid, LineFlagsAndFixedZone)
{
    // Columns 10, 20, 30 and rows 5, 6, 7 wide: edges x 0 10 30 60, y 0 5 11 18. The fixed rows'
    // lines meet the right edge.
    struct Case {
        const char *Name;
        int FixedCols, FixedRows;
        bool FixedVert, FixedHorz, Vert, Horz, Arnd;
        std::set<std::string> Want;
    } cases[] = {
        {"all lines", 0, 0, false, false, true, true, false,
         {"0,0-60,0", "0,5-60,5", "0,11-60,11", "0,18-60,18", "0,0-0,18", "10,0-10,18", "30,0-30,18", "60,0-60,19"}},
        {"inner lines only", 0, 0, false, false, true, true, true,
         {"0,5-60,5", "0,11-60,11", "10,0-10,18", "30,0-30,18"}},
        {"frame only", 0, 0, false, false, false, false, false,
         {"0,0-60,0", "0,18-60,18", "0,0-0,18", "60,0-60,19"}},
        {"fixed row and column", 1, 1, true, true, true, true, false,
         {"10,5-60,5", "0,5-10,5", "10,11-60,11", "0,11-10,11", "0,0-60,0", "0,18-60,18", "10,5-10,18",
          "30,5-30,18", "0,0-0,18", "60,0-60,19", "1,0-60,0", "1,5-60,5", "0,0-0,5", "10,0-10,5", "30,0-30,5",
          "60,0-60,5"}},
        {"fixed row without its lines", 0, 1, false, false, true, true, false,
         {"0,5-60,5", "0,11-60,11", "0,0-60,0", "0,18-60,18", "0,5-0,18", "10,5-10,18", "30,5-30,18",
          "60,5-60,19"}},
    };
    for (const Case &c : cases) {
        TableModel t;
        t.SetColCount(3);
        t.SetRowCount(3);
        for (int i = 0; i < 3; ++i) {
            t.SetColWidth(i, 10 * (i + 1));
            t.SetRowHeight(i, 5 + i);
        }
        t.SetFixedCols(c.FixedCols);
        t.SetFixedRows(c.FixedRows);
        t.FixedVertLine = c.FixedVert, t.FixedHorzLine = c.FixedHorz, t.VertLine = c.Vert, t.HorzLine = c.Horz;
        t.ArndLine = c.Arnd;
        TRecordingCanvas rc;
        DrawTableGrid(rc, t, 0, 0, TableEdges(t.ColWidths(), 3, 1.0), TableEdges(t.RowHeights(), 3, 1.0));
        EXPECT_EQ(Segments(rc), c.Want) << c.Name;
    }
}

TEST(TableGrid, EdgesSumTheRoundedSizes)
{
    // 10 rows of 5 px: 29.5 each rounds to 30 (half to even: 29.5 -> 30), 10 rows make 300, not 295.
    EXPECT_EQ(TableEdges(std::vector<int>(10, 5), 10, 5.9).back(), 300);
    EXPECT_EQ(TableEdges({3, 7}, 2, 6.0), (std::vector<int>{0, 18, 60}));
    // Counts beyond the sizes never read past them.
    EXPECT_EQ(TableEdges({3}, 5, 1.0), (std::vector<int>{0, 3}));
    // Sizes from a damaged file: negative ones count as 0, huge ones are capped before scaling.
    EXPECT_EQ(TableEdges({-5, 2000000000, 4}, 3, 6.0), (std::vector<int>{0, 0, 60000, 60024}));
}

TEST(TableGrid, LeftOffsetBySideIndents)
{
    TableModel t;
    struct Case {
        int L, R, Want;
    } cases[] = {{0, 0, 256}, {2, 5, 14}, {5, 2, 693 - 180 - 14}, {3, 3, 21}};
    for (const Case &c : cases) {
        t.OffsLeft = c.L, t.OffsRight = c.R;
        EXPECT_EQ(TableLeftOffset(t, 693, 180, 7), c.Want) << c.L << "/" << c.R;
    }
}

TEST(TableCells, FillsDiagonalsAndAlignment)
{
    struct Case {
        const char *Text;
        std::vector<int> Fill; // empty: none
        std::set<std::string> Lines;
    } cases[] = {
        {"[bg](yellow)[dg](30%)abc", {2, 2, 98, 38}, {"30,0-70,40"}},
        {"[dg]()x", {}, {"0,0-100,40"}},
        {"[dg](100)x", {}, {"100,0-0,40"}},
        {"[dg](50%)", {}, {"50,0-50,40"}},
        {"[dg](5x)", {}, {"0,0-100,40"}},
        {"[bg](none)x", {}, {}},
        {"[bg](purpleish)x", {}, {}},
    };
    for (const Case &c : cases) {
        TableModel t = Grid(1, 1, 50, 20);
        t.SetCell(0, 0, Ansi(c.Text));
        TRecordingCanvas rc;
        TCellStyle style{"Arial", 10, 2.0, 2.0, clWhite, TPen{}, nullptr, {}};
        DrawTableCells(rc, t, 0, 0, TableEdges(t.ColWidths(), 1, 2.0), TableEdges(t.RowHeights(), 1, 2.0), style);
        std::vector<int> fill;
        TColor fillColor = clNone;
        for (const TCanvasCall &call : rc.Calls)
            if (call.Op == "FillRect")
                fill = call.Args, fillColor = call.Brush.Color;
        EXPECT_EQ(fill, c.Fill) << c.Text;
        if (!c.Fill.empty()) {
            EXPECT_EQ(fillColor, TColor(0x00FFFF)) << c.Text;
        }
        EXPECT_EQ(Segments(rc), c.Lines) << c.Text;
    }
}

TEST(TableCells, LinesAreCentredOrLeftAndStackedByRowShare)
{
    TableModel t = Grid(1, 1, 100, 40);
    t.SetCell(0, 0, Ansi("ab\r\n[sp]cd"));
    TRecordingCanvas rc;
    TCellStyle style{"Arial", 10, 1.0, 1.0, clWhite, TPen{}, nullptr, {}};
    DrawTableCells(rc, t, 0, 0, TableEdges(t.ColWidths(), 1, 1.0), TableEdges(t.RowHeights(), 1, 1.0), style);
    std::vector<std::vector<int>> at;
    for (const TCanvasCall &call : rc.Calls)
        if (call.Op == "TextOut" || call.Op == "TextOutW")
            at.push_back(call.Args);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GT(at[0][0], 30); // centred
    EXPECT_LT(at[1][0], 5);  // "[sp]": at the left edge
    // The second of two lines starts at half the row height plus three quarters of a space.
    EXPECT_GE(at[1][1], 20);
    EXPECT_LT(at[0][1], 20);
}

TEST(TableTitle, AlignedLeftRightOrCentredInTheTableWidth)
{
    // cbAlnLeft: at the table's left; cbAlnRight: ending on its right; neither: centred, cut
    // toward zero.
    struct Case {
        bool left, right;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    for (const Case &c : cases) {
        TableModel t = Grid(1, 1, 10, 10);
        t.TitlAlnLeft = c.left;
        t.TitlAlnRight = c.right;
        TRecordingCanvas rc;
        const int w = CanvasRichTextMetric(rc, "Arial", 10, "Title", 0, 0, 0, 0);
        ASSERT_GT(w, 0);
        DrawTableTitle(rc, t, {"Title"}, "Arial", 10, 100, 301, 50);
        int x = -1;
        for (const TCanvasCall &call : rc.Calls)
            if ((call.Op == "TextOut" || call.Op == "TextOutW") && x < 0)
                x = call.Args[0];
        const int want = c.left ? 100 : c.right ? 100 + 301 - w : 100 + (301 - w) / 2;
        EXPECT_EQ(x, want) << c.left << c.right;
    }
}

TEST(TableTitle, DrawnInEveryFlaggedStyle)
{
    struct Case {
        bool bold, italic, underline;
        TFontStyles style;
    } cases[] = {{true, false, false, fsBold},
                 {false, true, false, fsItalic},
                 {true, true, false, fsBold | fsItalic},
                 {true, false, true, fsBold | fsUnderline},
                 {false, true, true, fsItalic | fsUnderline},
                 {true, true, true, fsBold | fsItalic | fsUnderline}};
    for (const Case &c : cases) {
        TableModel t = Grid(1, 1, 10, 10);
        t.TitleText = Ansi("Заголовок\r\nвторая строка");
        t.TitlBold = c.bold, t.TitlItalic = c.italic, t.TitlUnderline = c.underline;
        TRecordingCanvas rc;
        DrawTableTitle(rc, t, TableTitleLines(t, "", false), "Arial", 10, 0, 300, 0);
        int drawn = 0;
        for (const TCanvasCall &call : rc.Calls)
            if (call.Op == "TextOut" || call.Op == "TextOutW") {
                ++drawn;
                EXPECT_EQ(call.Font.Style & (fsBold | fsItalic | fsUnderline), c.style)
                    << c.bold << c.italic << c.underline << " " << call.Text.size();
            }
        EXPECT_GE(drawn, 2);
    }
}

TEST(TableTag, FileAndLinkTitle)
{
    struct Case {
        const char *Line, *File, *Title;
    } cases[] = {
        {"[t](a.tbl)", "a.tbl", ""},
        {"[t](tbl/a.tbl)  ", "tbl/a.tbl", ""},
        {"[t](a.tbl R{1:2}=\"Group\")", "a.tbl", ""},
        {"[t](a.tbl)Tit_Lnk(see [r](0,\"x\"))", "a.tbl", "see [r](0,\"x\")"},
        // a name with blanks, as the menu writes it
        {"[t](\"/my  docs/a b.tbl\")", "/my  docs/a b.tbl", ""},
        {"[t](\"my docs/a b.tbl\" R{1:2}=\"Group\")", "my docs/a b.tbl", ""},
        {"[t](\"a b.tbl\")Tit_Lnk(see [r](0,\"x\"))", "a b.tbl", "see [r](0,\"x\")"},
    };
    for (const Case &c : cases) {
        TTableTag tag = ParseTableTag(c.Line);
        EXPECT_EQ(tag.File, c.File) << c.Line;
        EXPECT_EQ(tag.LinkTitle, c.Title) << c.Line;
    }
}

TEST_F(Tables, MissingFileStopsTheLayout)
{
    TLaidOut a({"Текст", "[t](tbl/none.tbl)", "После"});
    EXPECT_FALSE(a.Ok);
    auto m = a.Messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], "Нет tbl-файла загрузки\r\n" + Bin + "tbl/none.tbl");
}

// A name with blanks typed without quotes is the longest-needed span that names a file: the table
// is read with its regions and link title as in the quoted form; a name that names no file is
// told cut at its first blank, as before.
TEST_F(Tables, NameWithBlanksTypedWithoutQuotes)
{
    QDir(QString::fromStdString(Bin)).mkpath("my tables");
    TableModel t = Lined(Grid(2, 2, 60, 20), 1, 2);
    t.SetFixedRows(1);
    Save(t, "my tables/t 1.tbl");
    Save(Grid(1, 1, 30, 20), "my tables/t"); // a shorter span naming a file of its own
    const std::string full = Bin + "my tables/t 1.tbl";
    struct Case {
        std::string Line, File, Title;
        size_t Regions;
    } cases[] = {
        {"[t](my tables/t 1.tbl)", "my tables/t 1.tbl", "", 0},
        {"[t](my  tables/t 1.tbl)", "my", "", 0}, // two blanks name no file: cut as before
        {"[t](" + full + ")", full, "", 0},
        {"[t](my tables/t 1.tbl R{0:1}=\"Группа\")", "my tables/t 1.tbl", "", 1},
        {"[t](my tables/t 1.tbl R{0:1}=Группа)", "my tables/t 1.tbl", "", 1},
        {"[t](my tables/t 1.tbl)Tit_Lnk(см. [r](0,\"x\"))", "my tables/t 1.tbl", "см. [r](0,\"x\")", 0},
        {"[t](my tables/t)", "my tables/t", "", 0},
        {"[t](tbl/none 1.tbl)", "tbl/none", "", 0},
    };
    for (const Case &c : cases) {
        const TTableTag tag = ParseTableTag(Ansi(c.Line));
        EXPECT_EQ(AnsiToUtf8(tag.File), c.File) << c.Line;
        EXPECT_EQ(AnsiToUtf8(tag.LinkTitle), c.Title) << c.Line;
        EXPECT_EQ(tag.Regions.size(), c.Regions) << c.Line;
    }
    // Laid out and drawn: no message, the table's two rows on the page.
    TLaidOut a({"[p]Перед таблицей.[/p]", "[t](my tables/t 1.tbl R{0:1}=\"Группа\")", "[p]После таблицы.[/p]"});
    EXPECT_TRUE(a.Ok);
    EXPECT_TRUE(a.Messages().empty()) << (a.Messages().empty() ? "" : a.Messages()[0]);
    EXPECT_EQ(RenderAll(a).size(), 1u);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_TRUE(a.Messages().empty());
    // A name that names no file is told cut at its blank, as it always was.
    TLaidOut b({"[t](tbl/none 1.tbl)"});
    EXPECT_FALSE(b.Ok);
    ASSERT_FALSE(b.Messages().empty());
    EXPECT_EQ(b.Messages()[0], "Нет tbl-файла загрузки\r\n" + Bin + "tbl/none");
}

// A folder, a named pipe or a device under a table's name is told for what it is (a pipe is not
// opened: that would wait for a writer).
TEST_F(Tables, FoldersPipesAndDevicesAreToldForWhatTheyAre)
{
    QDir(QString::fromStdString(Bin)).mkpath("tbl/folder.tbl");
    ASSERT_EQ(::mkfifo((Bin + "tbl/pipe.tbl").c_str(), 0600), 0);
    struct Case {
        std::string Name, Local, What;
    } cases[] = {
        {"tbl/folder.tbl", Bin + "tbl/folder.tbl", "это папка, а не файл"},
        {"tbl/pipe.tbl", Bin + "tbl/pipe.tbl", "это именованный канал, а не файл"},
        {"/dev/null", "/dev/null", "это устройство, а не файл"},
    };
    for (const Case &c : cases) {
        TLaidOut a({"Текст", "[t](" + c.Name + ")", "После"});
        EXPECT_FALSE(a.Ok) << c.Name;
        ASSERT_FALSE(a.Messages().empty()) << c.Name;
        EXPECT_EQ(a.Messages()[0], "Tbl-файл не читается\r\n" + c.Local + "\r\n" + c.What);
    }
}

TEST_F(Tables, FileWithoutATableStopsTheLayout)
{
    // An empty file, or one of other text, holds no table: named, like a missing one.
    for (const char *bytes : {"", "просто текст\r\n"}) {
        QFile f(QString::fromStdString(Bin + "tbl/empty.tbl"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Ansi(bytes).c_str());
        f.close();
        TLaidOut a({"Текст", "[t](tbl/empty.tbl)", "После"});
        EXPECT_FALSE(a.Ok) << bytes;
        EXPECT_EQ(a.Messages().at(0), "Нет таблицы в tbl-файле\r\n" + Bin + "tbl/empty.tbl") << bytes;
    }
}

TEST_F(Tables, BrokenFilesAreToldWithTheirLine)
{
    const std::string head = "ColCount>3\r\nRowCount>2\r\n", name = Bin + "tbl/broken.tbl";
    const std::string cells = "0,0>a\r\n0,1>b\r\n1,0>c\r\n1,1>d\r\n2,0>e\r\n2,1>f\r\n";
    const std::string error = "Ошибка в tbl-файле " + name + "\r\nстрока ";
    struct Case {
        std::string Bytes;  // UTF-8 here; written as 1251 unless Utf8
        bool Utf8;
        std::string Message;
        bool Laid;  // the table is still drawn, as for other bad values
    } cases[] = {
        // A title alone: no table to draw (the layout stops), told as a bad line too.
        {"TitleText>Итоги года\r\n", false, error + "1: TitleText>Итоги года", false},
        {"\r\nTitleText>Итоги\r\nTitlBold>1\r\n", false, error + "2: TitleText>Итоги", false},
        {"ColCount>-3\r\nRowCount>2\r\n0,0>a\r\n", false, error + "1: ColCount>-3", true},
        {head + "ColWidths>0;-50;100;\r\n1,0>текст\r\n", false, error + "3: ColWidths>0;-50;100;", true},
        {"\xEF\xBB\xBF" + head + "0,0>Год\r\n", true, error + "1: \xD0\xBF\xC2\xBB\xD1\x97" "ColCount>3", true},
        // Without the mark: the first line whose letters are UTF-8.
        {head + "TitleText>Год\r\n0,0>Итог\r\n", true, error + "3: TitleText>Р“РѕРґ", true},
        {head + "TitleText>Итоги года\r\n" + cells, false, "", true}, // 1251: nothing to tell
        // Cut short, a cell line lost, a cell given twice: drawn, and named.
        {head + cells.substr(0, cells.size() - 2), false, error + "8: 2,1>f", true},
        {head + cells.substr(0, cells.size() - 7), false, "Ошибка в tbl-файле " + name + "\r\nнет строки ячейки 2,1", true},
        {head + cells + "1,1>дважды\r\n", false, error + "9: 1,1>дважды", true},
    };
    for (const Case &c : cases) {
        QFile f(QString::fromStdString(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write((c.Utf8 ? c.Bytes : Ansi(c.Bytes)).c_str());
        f.close();
        TLaidOut a({"Текст", "[t](tbl/broken.tbl)", "После"});
        EXPECT_EQ(a.Ok, c.Laid) << c.Message;
        if (c.Message.empty()) {
            EXPECT_TRUE(a.Messages().empty()) << c.Bytes;
            continue;
        }
        ASSERT_FALSE(a.Messages().empty()) << c.Message;
        EXPECT_EQ(a.Messages()[0], c.Message);
    }
    // The mark does not cost the first line: the column count is read.
    TableModel t;
    TScriptedDialogsGuard dialogs;
    ASSERT_TRUE(LoadTblText(t, "\xEF\xBB\xBF" + head, "m.tbl"));
    EXPECT_EQ(t.ColCount(), 3);
}

TEST_F(Tables, WhatThePaperCannotHoldIsToldOncePerTable)
{
    // Each table keeps its place; one warning per table names it, its line and what is lost.
    TableModel titled = Grid(1, 55, 100, 20);
    titled.TitleText = Ansi("Итог");
    titled.TitlPlace = true;
    Save(Grid(2, 60, 60, 20), "long.tbl");
    Save(Grid(9, 2, 100, 20), "wide.tbl");
    Save(titled, "titled.tbl");
    Save(Grid(2, 50, 60, 20), "fits.tbl");
    Save(Grid(2, 56, 60, 20), "last.tbl");
    // Rows that end on the paper at its edge: the 56th starts there.
    TableModel gone = Grid(2, 60, 60, 20);
    gone.SetRowHeight(54, 25);
    Save(gone, "gone.tbl");
    auto told = [](const std::string &file, int line, const std::string &lost) {
        return "Таблица " + file + " не помещается на листе, строка " + std::to_string(line) + ":\r\n[t](" + file +
               ")\r\n(не выводится: " + lost + ")";
    };
    struct Case {
        V Doc;
        V Messages;
    } cases[] = {
        // 118-pixel rows from the top margin: 55 of them end on the paper.
        // The 56th starts on it: its lower part is cut.
        {{"[t](long.tbl)", "После"}, {told("long.tbl", 1, "нижняя часть строки 56 и строки 57-60 из 60")}},
        // 5400 pixels centred on 4961: the first and the last column reach past the edges.
        {{"Текст", "[t](wide.tbl)", "После"},
         {told("wide.tbl", 2, "левая часть столбца 1 из 9, правая часть столбца 9 из 9")}},
        {{"[t](last.tbl)", "После"}, {told("last.tbl", 1, "нижняя часть строки 56 из 56")}},
        {{"[t](gone.tbl)", "После"}, {told("gone.tbl", 1, "строки 56-60 из 60")}},
        // The grid ends on the paper, its title below it does not.
        {{"[t](titled.tbl)", "После"}, {told("titled.tbl", 1, "заголовок")}},
        // The first ends on the paper below the text's end: nothing is lost. One warning per table.
        {{"[t](fits.tbl)", "Текст", "[t](long.tbl)", "Текст", "[t](long.tbl)"},
         {told("long.tbl", 3, "нижняя часть строки 56 и строки 57-60 из 60"),
          told("long.tbl", 5, "нижняя часть строки 56 и строки 57-60 из 60")}},
    };
    for (const Case &c : cases) {
        TLaidOut a(c.Doc);
        ASSERT_TRUE(a.Ok) << c.Doc[0];
        EXPECT_EQ(a.Messages(), c.Messages) << c.Doc[0];
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        EXPECT_EQ(a.Messages().size(), c.Messages.size()) << c.Doc[0];
    }
}

TEST_F(Tables, ClipWarningNamesTheLineThatIsCut)
{
    // Four lines in a row of one line's height: the last is cut most (by the grid), and named;
    // a line wider than its cell loses its end and is named first.
    const std::string head = "Таблица t.tbl: текст не помещается в ячейках, строка 1:\r\n[t](t.tbl)\r\n(обрезается: ";
    struct Case {
        const char *Text;
        int Width;
        std::string Named;
    } cases[] = {
        {"строка один\r\nстрока два\r\nстрока три\r\nстрока четыре", 200, "строка четыре"},
        {"a\r\nСверхдлинноеслововячейкебезединогопробела", 60, "Сверхдлинноеслововячейкебезединогопробел..."},
    };
    for (const Case &c : cases) {
        TableModel t = Lined(Grid(1, 1, c.Width, 24));
        t.SetCell(0, 0, Ansi(c.Text));
        Save(t, "t.tbl");
        TLaidOut a({"[t](t.tbl)", "После"});
        ASSERT_TRUE(a.Ok);
        EXPECT_EQ(a.Messages(), V{head + "столбец 1, строка 1: \"" + c.Named + "\")"});
    }
}

TEST_F(Tables, ReadingErrorIsShownOnceForTheWholeDocument)
{
    // The layout reads each file once; the preview and the pages draw what it read.
    TableModel t = Lined(Grid(2, 2, 60, 20));
    Save(t, "t.tbl");
    QFile f(QString::fromStdString(Bin + "t.tbl"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("OffsTop>x\r\n");
    f.close();
    TLaidOut a({"[t](t.tbl)", "Текст", "[t](t.tbl)"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    RenderAll(a);
    auto m = a.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].rfind("Ошибка в tbl-файле ", 0), 0u) << m[0];
}

TEST_F(Tables, CentredGridOnPreviewAndPage)
{
    TableModel t = Grid(2, 3, 60, 20);
    t.SetColWidth(1, 120);
    t.HorzLine = t.VertLine = true;
    t.SetCell(1, 1, Ansi("[bg](yellow)x"));
    Save(t, "tbl/t.tbl");
    TLaidOut a({"Текст", "[t](tbl/t.tbl)", "После"});
    ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    // 180 px in a 693-px line from x 67: Round(513 / 2) = 256 (half to even).
    const int left = 67 + 256;
    const int top = FirstDarkBelow(scr, left + 30, 84);
    ASSERT_GT(top, 84);
    for (int x : {left, left + 60, left + 180})
        EXPECT_TRUE(Dark(scr, x, top + 10)) << x;
    EXPECT_FALSE(Dark(scr, left - 1, top + 10));
    EXPECT_FALSE(Dark(scr, left + 181, top + 10));
    for (int y : {top + 20, top + 40, top + 60})
        EXPECT_TRUE(Dark(scr, left + 30, y)) << y;
    EXPECT_FALSE(Dark(scr, left + 30, top + 61));
    EXPECT_EQ(scr.pixel(left + 62, top + 22) & 0xFFFFFF, 0xFFFF00u); // yellow cell, inside its lines

    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    // 1080 printer px in 4157 from x 402; rows of Round(20 x 5.9) = 118; a 6-px pen, its edges smoothed.
    const int pl = 402 + 1538;
    const int pt = FirstDarkBelow(pages[0], pl + 100, 496);
    ASSERT_GT(pt, 496);
    for (int x : {pl - 2, pl, pl + 2, pl + 360, pl + 1080})
        EXPECT_TRUE(Dark(pages[0], x, pt + 50)) << x;
    EXPECT_FALSE(Dark(pages[0], pl - 4, pt + 50));
    for (int y : {pt + 118, pt + 236, pt + 354})
        EXPECT_TRUE(Dark(pages[0], pl + 100, y + 1)) << y;
    EXPECT_FALSE(Dark(pages[0], pl + 100, pt + 60));
    EXPECT_EQ(pages[0].pixel(pl + 400, pt + 130) & 0xFFFFFF, 0xFFFF00u);
}

// Dark rows from y down at column x.
int DarkRun(const QImage &img, int x, int y)
{
    int n = 0;
    while (y + n < img.height() && Dark(img, x, y + n))
        ++n;
    return n;
}

// Paper is the preview at its scale: a grid line as thick on both (the preview's one pixel),
// the fixed zone's lines and the others alike.
TEST_F(Tables, GridLinesAsThickOnPaperAsOnThePreview)
{
    TableModel t = Lined(Grid(3, 3, 60, 20));
    t.SetFixedRows(1);
    t.FixedHorzLine = t.FixedVertLine = true;
    Save(t, "tbl/t.tbl");
    TLaidOut a({"Текст", "[t](tbl/t.tbl)", "После"});
    ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const QImage &scr = a.State.PreviewImages[0];
    // The table is centred: its middle column is crossed at the page's middle.
    const int sx = scr.width() / 2, px = pages[0].width() / 2;
    int sy = FirstDarkBelow(scr, sx, 84), py = FirstDarkBelow(pages[0], px, 496);
    ASSERT_GT(sy, 84);
    ASSERT_GT(py, 496);
    for (int row = 0; row < 4; ++row) {
        const int s = DarkRun(scr, sx, sy), p = DarkRun(pages[0], px, py);
        EXPECT_EQ(s, 1) << row;
        EXPECT_NEAR(p / a.State.ScreenDivY, s, 0.2) << row << ": " << p << " printer px";
        sy = FirstDarkBelow(scr, sx, sy + s + 2);
        py = FirstDarkBelow(pages[0], px, py + p + 10);
        if (row < 3) {
            ASSERT_GT(sy, 0) << row;
            ASSERT_GT(py, 0) << row;
        }
    }
}

TEST_F(Tables, CellFontAndSmallerCellTextOnPreviewAndPage)
{
    // cbCellFont sets cell text in "Courier New" (wide "i"s); cbSize1 one point smaller. The
    // width of the cell's ink shows both, on the preview and on the page.
    auto ink = [&](bool courier, bool smaller, const char *text, bool page) {
        TableModel t = Grid(1, 1, 300, 30);
        t.ArndLine = true; // no lines: only the text is ink
        t.CellFont = courier;
        t.TitlSize1 = smaller;
        t.SetCell(0, 0, Ansi(text));
        Save(t, "tbl/f.tbl");
        TLaidOut a({"[t](tbl/f.tbl)"});
        EXPECT_TRUE(a.Ok);
        QImage img;
        if (page) {
            img = RenderAll(a).at(0);
        } else {
            EXPECT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
            img = a.State.PreviewImages.at(0);
        }
        int x1 = img.width(), x2 = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (Dark(img, x, y))
                    x1 = std::min(x1, x), x2 = std::max(x2, x);
        return x2 - x1;
    };
    for (bool page : {false, true}) {
        const int times = ink(false, false, "iiiiiiii", page), courier = ink(true, false, "iiiiiiii", page);
        EXPECT_GT(courier, 2 * times) << page;
        const int m10 = ink(false, false, "MMMMMMMM", page), m9 = ink(false, true, "MMMMMMMM", page);
        EXPECT_LT(m9, m10 * 0.96) << page;
        EXPECT_GT(m9, m10 * 0.80) << page;
    }
}

TEST_F(Tables, TableThatDoesNotFitMovesWithItsSizeLinesAndTheLineBefore)
{
    Save(Grid(2, 10, 60, 40), "t.tbl");
    for (bool sized : {false, true}) {
        V doc;
        for (int i = 0; i < 60; ++i)
            doc.push_back("Строка " + std::to_string(i));
        if (sized)
            doc.push_back("[sz](1)");
        doc.push_back("[t](t.tbl)");
        doc.push_back("После");
        TLaidOut a(doc);
        ASSERT_TRUE(a.Ok);
        ASSERT_EQ(a.State.PageEnds.size(), 2u) << sized;
        // The table opens page 2; after a size line, that line and the line before it go too.
        EXPECT_EQ(a.State.PageEnds[0], sized ? "59" : "60") << sized;
    }
}

// A table in a larger size that moves to the next page takes the line before its size line
// along: that line keeps its own size there, on the preview and on paper.
TEST_F(Tables, LineMovedWithASizedTableKeepsItsSize)
{
    Save(Lined(Grid(2, 10, 90, 30)), "t.tbl");
    V doc;
    for (int i = 0; i < 50; ++i)
        doc.push_back("Строка " + std::to_string(i + 1) + " текста перед таблицей");
    doc.insert(doc.end(), {"[sz](1)", "[t](t.tbl)", "[sz](0)", "[p]После таблицы.[/p]"});
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.PageEnds.size(), 2u);
    ASSERT_EQ(a.State.PageEnds[0], "49"); // the last line goes with the size line and the table
    pagecheck::TCheckOptions o;
    o.PreviewPages = {2};
    o.PaperPages = {2};
    const pagecheck::TReport r = pagecheck::CheckDocument(Doc(doc), {}, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
}

TEST_F(Tables, TallTableIsClippedToItsPageOnThePreview)
{
    TableModel t = Grid(1, 30, 100, 40);
    t.VertLine = true;
    Save(t, "t.tbl");
    TLaidOut a({"[t](t.tbl)", "После"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.PageEnds.size(), 2u); // the table alone on page 1
    EXPECT_EQ(a.State.PageEnds[0], "1");
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(a.State.PreviewImages.size(), 2u);
    const int left = 67 + int(Round((693 - 100) / 2.0));
    const int pageH = a.State.PageHeightPx;
    EXPECT_TRUE(Dark(a.State.PreviewImages[0], left, pageH - 5)); // runs past the bottom margin
    for (int y = 5; y < 60; ++y)                                  // but not onto the next page
        ASSERT_FALSE(Dark(a.State.PreviewImages[1], left, y)) << y;
}

TEST_F(Tables, DriverExportsThreeTables)
{
    TableModel t = Grid(3, 4, 50, 20);
    t.HorzLine = t.VertLine = true;
    t.TitleText = Ansi("Таблица");
    t.TitlBold = true;
    t.SetCell(0, 0, Ansi("[dg](0)"));
    t.SetCell(1, 1, Ansi("Ячейка"));
    Save(t, "tbl/t.tbl");
    const std::string out = Dir.path().toStdString();
    std::string run =
        RunDriver(out, "Перед\r\n[t](tbl/t.tbl)\r\nМежду\r\n[t](tbl\\t.tbl)\r\n[t](tbl/t.tbl)\r\nПосле\r\n", Bin);
    ASSERT_NE(run.find("rc=0"), std::string::npos) << run;
    EXPECT_NE(RunTool("qpdf --check '" + out + "/d.pdf' 2>&1", "").find("No syntax or stream encoding errors"),
              std::string::npos);
    const std::string info = RunTool("pdfinfo '" + out + "/d.pdf' 2>&1", "");
    const size_t p = info.find("Pages:");
    ASSERT_NE(p, std::string::npos) << info;
    EXPECT_EQ(Trim(AnsiString(info.substr(p + 6, info.find('\n', p) - p - 6))), "1") << info;
}

TEST(TableRegions, FieldsAndRanges)
{
    TTableTag tag = ParseTableTag("[t](a.tbl Rows R{1:-1}=\"Group one\" R{0:1#0}=Side R{x}=bad)");
    EXPECT_EQ(tag.File, "a.tbl");
    ASSERT_EQ(tag.Regions.size(), 3u); // "Rows" is no region
    EXPECT_EQ(tag.Regions[0].Value, "Group one");
    EXPECT_EQ(tag.Regions[1].Value, "Side");
    TableModel t = Grid(4, 3, 10, 10);
    t.SetFixedRows(2);
    struct Case {
        AnsiString Rows, Cols;
        bool Ok;
        std::vector<int> Cells; // c1 c2 r1 r2
    } cases[] = {
        {"0:0", "1:-1", true, {1, 3, 0, 0}}, {"0:1", "0", true, {0, 0, 0, 1}}, {"-1", "2", true, {2, 2, 1, 1}},
        {"0:0", "x", false, {}},             {"0:0", "2:1", false, {}},       {"0:0", "1:4", false, {}},
        {"0:3", "1", false, {}},             {"0:0", "", false, {}},
    };
    for (const Case &c : cases) {
        TTableRegion r;
        r.Rows = c.Rows, r.Cols = c.Cols;
        TRegionCells g;
        ASSERT_EQ(RegionCells(t, r, g), c.Ok) << c.Rows << "#" << c.Cols;
        if (c.Ok) {
            EXPECT_EQ((std::vector<int>{g.c1, g.c2, g.r1, g.r2}), c.Cells) << c.Rows << "#" << c.Cols;
        }
    }
}

TEST(TableRegions, GroupErasesTheHeaderAndIsDrawnMerged)
{
    TableModel t = Grid(4, 2, 50, 20);
    t.SetFixedRows(1);
    TRecordingCanvas rc;
    TCellStyle style{"Arial", 10, 1.0, 1.0, clWhite, TPen{}, nullptr, {}};
    DrawTableRegions(rc, t, ParseTableTag("[t](a.tbl R{1:2}=\"Group\")").Regions, "/x/a.tbl", 0, 0,
                     TableEdges(t.ColWidths(), 4, 1.0), TableEdges(t.RowHeights(), 2, 1.0), style);
    std::vector<std::vector<int>> fills;
    int textX = -1;
    for (const TCanvasCall &call : rc.Calls) {
        if (call.Op == "FillRect")
            fills.push_back(call.Args);
        if ((call.Op == "TextOut" || call.Op == "TextOutW") && textX < 0)
            textX = call.Args[0];
    }
    EXPECT_EQ(fills, (std::vector<std::vector<int>>{{51, 1, 150, 20}})); // its cells, not the whole header
    EXPECT_EQ(Segments(rc), (std::set<std::string>{"50,0-50,20"}));
    EXPECT_GT(textX, 50 + 20); // centred over columns 1 and 2 (50..150)
    EXPECT_LT(textX, 100);
}

TEST_F(Tables, RegionPictureRelativeToTheTableAndBadRangeEndsTheRegions)
{
    TableModel t = Grid(3, 2, 40, 30);
    t.SetFixedRows(1);
    Save(t, "tbl/t.tbl");
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    QDir(Dir.path()).mkpath("bin/pics");
    ASSERT_TRUE(red.save(QString::fromStdString(Bin + "pics/red.png")));
    // relative to the table's folder, in either notation, or an absolute name
    for (const std::string &path : {std::string("../pics/red.png"), std::string("..\\\\pics\\\\red.png"),
                                    Bin + "pics/red.png"}) {
        TLaidOut a({"[t](tbl/t.tbl R{2}=\"img:" + path + "\")", "После"});
        ASSERT_TRUE(a.Ok) << path << (a.Messages().empty() ? "" : a.Messages()[0]);
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        const QImage &scr = a.State.PreviewImages[0];
        const int left = 67 + int(Round((693 - 120) / 2.0));
        const int top = FirstDarkBelow(scr, left + 10, 84);
        EXPECT_EQ(scr.pixel(left + 80 + 3, top + 3) & 0xFFFFFF, 0xFF0000u) << path;
        EXPECT_EQ(scr.pixel(left + 120 - 3, top + 30 - 3) & 0xFFFFFF, 0xFF0000u) << path;
        EXPECT_NE(scr.pixel(left + 80 + 1, top + 15) & 0xFFFFFF, 0xFF0000u) << path; // 2 px inside
        EXPECT_NE(scr.pixel(left + 60, top + 15) & 0xFFFFFF, 0xFF0000u) << path;
    }
    // A region picture that is missing stops the layout with the picture's message.
    TLaidOut none({"[t](tbl/t.tbl R{2}=\"img:../pics/none.png\")", "После"});
    EXPECT_FALSE(none.Ok);
    ASSERT_FALSE(none.Messages().empty());
    EXPECT_EQ(none.Messages()[0], "Нет файла Картинки\r\n" + Bin + "pics/none.png");
    // A folder of that name is told as one.
    QDir(Dir.path()).mkpath("bin/pics/folder.png");
    TLaidOut folder({"[t](tbl/t.tbl R{2}=\"img:../pics/folder.png\")", "После"});
    EXPECT_FALSE(folder.Ok);
    ASSERT_FALSE(folder.Messages().empty());
    EXPECT_EQ(folder.Messages()[0], "Файл Картинки не читается\r\n" + Bin + "pics/folder.png\r\nэто папка, а не файл");
    // So does one that gives no picture: a GIF of a screen and a frame of extensions only.
    QFile gif(QString::fromStdString(Bin + "pics/control.gif"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(QByteArray("GIF89a\x04\x00\x04\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF\x21\xF9\x04\x00\x00\x00\x00\x00", 27));
    gif.close();
    TLaidOut empty({"[t](tbl/t.tbl R{2}=\"img:../pics/control.gif\")", "После"});
    EXPECT_FALSE(empty.Ok);
    ASSERT_FALSE(empty.Messages().empty());
    EXPECT_EQ(empty.Messages()[0],
              "Файл Картинки не читается\r\n" + Bin + "pics/control.gif\r\nв файле нет изображения");
    // A malformed range ends the regions: those before it are drawn, the table and the rest of
    // the document stay, and one warning names the regions left out.
    for (const char *range : {"R{x}", "R{0#7}", "R{2:1}", "R{}"}) {
        const std::string line = std::string("[t](tbl/t.tbl R{2}=\"img:../pics/red.png\" ") + range +
                                 "=\"x\" R{1}=\"img:../pics/red.png\")";
        TLaidOut bad({line, "После"});
        ASSERT_TRUE(bad.Ok) << range;
        ASSERT_EQ(bad.Messages().size(), 1u) << range;
        EXPECT_EQ(bad.Messages()[0], "Таблица tbl/t.tbl: область вне сетки таблицы, строка 1:\r\n" + line +
                                         "\r\n(не выводится: " + range + "=\"x\", R{1}=\"img:../pics/red.png\")")
            << range;
        bad.Dialogs->Messages.clear();
        ASSERT_EQ(DrawPreview(bad.State, "", bad.Params, bad.Host), TGenerateResult::Shown);
        const QImage &scr = bad.State.PreviewImages[0];
        const int left = 67 + int(Round((693 - 120) / 2.0));
        const int top = FirstDarkBelow(scr, left + 10, 84);
        EXPECT_EQ(scr.pixel(left + 80 + 3, top + 3) & 0xFFFFFF, 0xFF0000u) << range;
        EXPECT_NE(scr.pixel(left + 40 + 3, top + 3) & 0xFFFFFF, 0xFF0000u) << range;
        EXPECT_TRUE(bad.Messages().empty()) << range;
    }
}

// A region whose range is off the grid (rows counted back past the fixed rows) is named by its
// warning, which the page checks expect; not named, its text counts as lost like any other.
TEST_F(Tables, ARegionOffTheGridIsNamedByItsWarning)
{
    TableModel t = Lined(Grid(2, 4, 90, 24));
    t.SetFixedRows(1);
    t.SetFixedCols(1);
    Save(t, "t.tbl");
    const std::string line = R"([t](t.tbl R{1:2#0}="Дневная" R{-2:-1#0}="Ночная"))";
    pagecheck::TCheckOptions o;
    o.PreviewPages = {1};
    const pagecheck::TReport r = pagecheck::CheckDocument(Doc({line, "После"}), {}, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    TLaidOut a({line, "После"});
    ASSERT_TRUE(a.Ok);
    pagecheck::TReport lost;
    pagecheck::CheckTableTexts(a.State, 1, {}, "p.1", lost); // nothing drawn, no warning
    ASSERT_EQ(lost.Of({pagecheck::TFault::Lost}).size(), 2u) << lost.Text();
    EXPECT_NE(lost.Faults[1].find("R{-2:-1#0}"), std::string::npos) << lost.Faults[1];
}

TEST_F(Tables, HeaderTextErasedByARegionLeavesNoScraps)
{
    // The header cells under the regions' erasing are not drawn: text wider than its cell
    // would otherwise stay visible outside the table.
    TableModel t = Lined(Grid(2, 2, 60, 20));
    t.SetFixedRows(1);
    t.SetCell(1, 0, Ansi("Очень длинный заголовок столбца"));
    Save(t, "t.tbl");
    TLaidOut a({"[t](t.tbl R{0}=\"Группа\")"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const int left = 67 + int(Round((693 - 120) / 2.0));
    const int top = FirstDarkBelow(scr, left + 30, 84);
    EXPECT_FALSE(InkIn(scr, 67, top + 2, left - 1, top + 19));
    EXPECT_FALSE(InkIn(scr, left + 122, top + 2, 760, top + 19));
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const int pl = 402 + int(Round((4157 - 720) / 2.0));
    const int pt = FirstDarkBelow(pages[0], pl + 180, 496);
    EXPECT_FALSE(InkIn(pages[0], 402, pt + 10, pl - 4, pt + 110));
    EXPECT_FALSE(InkIn(pages[0], pl + 724, pt + 10, 402 + 4157, pt + 110));
}

// A table without outer borders: the fixed rows' lines that end at the table's edge are erased
// with the cells a region covers, none of their ends left as a dot on the preview or paper.
TEST_F(Tables, RegionsAtTheEdgeOfATableWithoutBordersLeaveNoLineEnds)
{
    TableModel t = Lined(Grid(3, 3, 60, 20));
    t.SetFixedRows(2);
    t.FixedHorzLine = t.FixedVertLine = true;
    t.ArndLine = true;
    Save(t, "t.tbl");
    TLaidOut a({R"([t](t.tbl R{0:1#0}="Статья" R{0#1:2}="Сумма"))", "После"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    struct Device {
        const QImage &Img;
        int Left, Top;
        double sx, sy;
        int Pen;
    } devices[] = {{a.State.PreviewImages[0], 67 + int(Round((693 - 180) / 2.0)), 84, 1, 1, 1},
                   {pages[0], 402 + int(Round((4157 - 1080) / 2.0)), 496, 6, 5.9, 6}};
    for (const Device &d : devices) {
        const int x0 = d.Left, x1 = d.Left + int(Round(180 * d.sx)), mid = d.Left + int(Round(60 * d.sx));
        const int top = FirstDarkBelow(d.Img, mid, d.Top); // the line at the left of the region "Сумма"
        ASSERT_GT(top, 0);
        const int fixedH = int(Round(40 * d.sy)), p = d.Pen;
        EXPECT_FALSE(InkIn(d.Img, mid + p, top - p, x1 + p, top + p)) << "top edge, scale " << d.sx;
        EXPECT_FALSE(InkIn(d.Img, x0 - p, top + p, x0 + p, top + fixedH - p)) << "left edge, scale " << d.sx;
        EXPECT_FALSE(InkIn(d.Img, x1 - p, top + p, x1 + p, top + fixedH / 2 - p)) << "right edge, scale " << d.sx;
    }
}

// Regions merge the cells they cover and no others: sub-headers under a region that spans their
// columns, the lines between them, and a side column's cells beside a region of the first fixed
// column keep their text on the preview and on paper, in every font and size.
TEST_F(Tables, HeaderCellsNoRegionCoversKeepTheirText)
{
    TableModel t = Lined(Grid(4, 4, 90, 26));
    t.SetFixedRows(2);
    t.SetFixedCols(2);
    t.FixedHorzLine = t.FixedVertLine = true;
    t.SetCell(2, 1, Ansi("до предмета"));
    t.SetCell(3, 1, Ansi("до экрана"));
    t.SetCell(1, 2, Ansi("первая"));
    t.SetCell(1, 3, Ansi("вторая"));
    for (int c = 2; c < 4; ++c)
        for (int r = 2; r < 4; ++r)
            t.SetCell(c, r, Ansi(std::to_string(10 * c + r) + ",5"));
    Save(t, "t.tbl");
    const std::string line = R"([t](t.tbl R{0:1#0:1}="Опыт" R{0#2:3}="Расстояния, см" R{2:3#0}="Серия"))";
    for (auto [font, size] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 2}}) {
        TSpecSetParams params;
        params.rgFont = font;
        params.rgSize = size;
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        const pagecheck::TReport r = pagecheck::CheckDocument(Doc({line, "[p]После таблицы.[/p]"}), params, o);
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
    }
    // The line between the two sub-headers stands; none cuts the region above them.
    TLaidOut a({line});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const int left = 67 + int(Round((693 - 360) / 2.0)), mid = left + 270;
    const int top = FirstDarkBelow(scr, mid - 20, 84);
    ASSERT_GT(top, 0);
    EXPECT_TRUE(Dark(scr, mid, top + 26 + 3));
    EXPECT_FALSE(Dark(scr, mid, top + 3)); // the region's text stands across it lower down
}

TEST_F(Tables, ConsecutiveTablesStandInOneRow)
{
    TableModel a = Grid(1, 2, 60, 20), b = Grid(1, 4, 40, 20);
    a.VertLine = a.HorzLine = b.VertLine = b.HorzLine = true;
    a.OffsTop = b.OffsTop = 8; // a row has no space above its tables
    b.OffsLeft = 1, b.OffsRight = 2;
    Save(a, "a.tbl");
    Save(b, "b.tbl");
    TLaidOut solo({"Текст", "[t](a.tbl)", "После"});
    TLaidOut row({"Текст", "[t](a.tbl)", "[sz](1)", "[t](b.tbl)", "После"});
    ASSERT_TRUE(solo.Ok && row.Ok);
    ASSERT_EQ(DrawPreview(solo.State, "", solo.Params, solo.Host), TGenerateResult::Shown);
    ASSERT_EQ(DrawPreview(row.State, "", row.Params, row.Host), TGenerateResult::Shown);
    const QImage &scr = row.State.PreviewImages[0];
    const int aLeft = 67 + 316; // Round(633 / 2) = 316
    const int top = FirstDarkBelow(scr, aLeft + 30, 84);
    EXPECT_LT(top, FirstDarkBelow(solo.State.PreviewImages[0], aLeft + 30, 84)); // no space above
    int bLeft = -1;
    for (int x = aLeft + 61; x < 827 && bLeft < 0; ++x)
        if (Dark(scr, x, top + 10))
            bLeft = x;
    ASSERT_GT(bLeft, aLeft + 60);
    EXPECT_LT(bLeft, aLeft + 60 + 20); // one space width after the first table
    EXPECT_EQ(FirstDarkBelow(scr, bLeft + 20, 84), top);
    EXPECT_TRUE(Dark(scr, bLeft + 20, top + 80)); // the taller one sets the row's height
    // What follows the row starts below the taller table.
    EXPECT_FALSE(Dark(scr, 70, top + 75));

    std::vector<QImage> pages = RenderAll(row);
    ASSERT_EQ(pages.size(), 1u);
    const int pa = 402 + int(Round((4157 - 360) / 2.0));
    const int ptop = FirstDarkBelow(pages[0], pa + 100, 496);
    int pb = -1;
    for (int x = pa + 364; x < 4961 && pb < 0; ++x)
        if (Dark(pages[0], x, ptop + 50))
            pb = x;
    ASSERT_GT(pb, pa + 364);
    EXPECT_EQ(FirstDarkBelow(pages[0], pb + 100, 496), ptop);

    // A row that does not fit goes to the next page whole, with its first table that did fit.
    TableModel c = Grid(1, 10, 40, 40);
    c.OffsLeft = 1, c.OffsRight = 2; // against the left: right after the first
    Save(c, "c.tbl");
    V doc;
    for (int i = 0; i < 56; ++i)
        doc.push_back("Строка " + std::to_string(i));
    V alone = doc;
    alone.insert(alone.end(), {"[t](a.tbl)", "После"});
    TLaidOut fits(alone);
    ASSERT_TRUE(fits.Ok);
    EXPECT_EQ(fits.State.PageEnds.size(), 1u); // alone, the first table fits
    doc.insert(doc.end(), {"[t](a.tbl)", "[t](c.tbl)", "После"});
    TLaidOut moved(doc);
    ASSERT_TRUE(moved.Ok);
    ASSERT_EQ(moved.State.PageEnds.size(), 2u);
    EXPECT_EQ(moved.State.PageEnds[0], "56");
}

// Tables indented by blanks stand on the preview where paper puts them, whatever the width of
// the screen's blank: in rows (where each offset adds to the ones before it) and alone beside
// text, against either margin.
TEST_F(Tables, IndentedTablesStandOnThePreviewWherePaperPutsThem)
{
    Save(Lined(Grid(1, 2, 60, 20), 0, 5), "i0.tbl");
    Save(Lined(Grid(1, 2, 60, 20), 3, 5), "i3.tbl");
    Save(Lined(Grid(1, 2, 60, 20), 8, 9), "i8.tbl");
    Save(Lined(Grid(2, 3, 40, 20), 8, 12), "n8.tbl");
    Save(Lined(Grid(2, 3, 40, 20), 9, 3), "r3.tbl");
    // The left ends of the dark runs at least minRun long on the first row that has any: the
    // top grid lines.
    auto lefts = [](const QImage &img, int minRun) {
        for (int y = 0; y < img.height(); ++y) {
            std::vector<int> xs;
            for (int x = 1; x + minRun < img.width(); ++x)
                if (Dark(img, x, y) && !Dark(img, x - 1, y)) {
                    int e = x;
                    while (e < img.width() && Dark(img, e, y))
                        ++e;
                    if (e - x >= minRun)
                        xs.push_back(x);
                    x = e;
                }
            if (!xs.empty())
                return xs;
        }
        return std::vector<int>{};
    };
    const std::string beside = "Текст рядом с таблицей идёт в оставшейся ширине строки и переносится, пока таблица не "
                               "кончится; дальше он занимает всю ширину.[/p]";
    const std::vector<V> docs = {{"[t](i8.tbl)", "[t](i8.tbl)", "[t](i8.tbl)", "После"},
                                 {"[t](i0.tbl)", "[t](i3.tbl)", "[t](i8.tbl)", "После"},
                                 {"[t](n8.tbl)", beside},
                                 {"[t](r3.tbl)", beside}};
    for (int font = 0; font < 3; ++font)
        for (int size : {0, 2})
            for (const V &doc : docs) {
                TLaidOut a(doc, font, size);
                ASSERT_TRUE(a.Ok);
                ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
                const std::vector<int> s = lefts(a.State.PreviewImages[0], 30), p = lefts(RenderAll(a).at(0), 180);
                const size_t tables = doc.size() == 2 ? 1 : 3;
                ASSERT_EQ(s.size(), tables) << doc[0] << " font " << font << " size " << size;
                ASSERT_EQ(p.size(), tables) << doc[0] << " font " << font << " size " << size;
                for (size_t k = 0; k < tables; ++k)
                    EXPECT_NEAR(s[k], p[k] / a.State.ScreenDivX, 1.0)
                        << doc[0] << " font " << font << " size " << size << " table " << k;
            }
}

namespace {

// Bounding box of the dark pixels: width, height.
std::pair<int, int> InkBox(const QImage &img)
{
    int x1 = img.width(), y1 = img.height(), x2 = -1, y2 = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
    return x2 < 0 ? std::pair{0, 0} : std::pair{x2 - x1 + 1, y2 - y1 + 1};
}

std::pair<int, int> VertInk(int w, int h, double scale)
{
    QImage img(w + 20, h + 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    TQtCanvas c(&img);
    c.Brush = TBrush{clWhite, TBrushStyle::bsSolid};
    DrawVertCellText(c, {10, 10, 10 + w, 10 + h}, "Vertical", scale);
    return InkBox(img);
}

} // namespace

TEST(TableCells, VerticalTextReadsUpwardsAndScalesWithItsRectangle)
{
    auto one = VertInk(40, 100, 1.0), two = VertInk(80, 200, 2.0);
    EXPECT_GT(one.second, 2 * one.first); // turned: taller than wide
    EXPECT_NEAR(two.first, 2 * one.first, 3);
    EXPECT_NEAR(two.second, 2 * one.second, 4);
    EXPECT_EQ(VertInk(4, 4, 1.0), (std::pair{0, 0}));
    EXPECT_EQ(VertInk(0, 30, 1.0), (std::pair{0, 0})); // nothing for a cell without room
    // A formula cannot be turned: the drawing reports it.
    TableModel t = Grid(1, 1, 40, 100);
    t.SetCell(0, 0, Ansi("[vt]x [s]a+b[/s]"));
    TRecordingCanvas rc;
    EXPECT_EQ(AnsiToUtf8(DrawTableCells(rc, t, 0, 0, {0, 40}, {0, 100}, TCellStyle{})),
              "Нетекстовая информация для вертикального вывода:\r\n[vt]x [s]a+b[/s]");
}

TEST_F(Tables, TitleAboveOrBelowTakesItsLinesAndHalfALine)
{
    TableModel t = Grid(2, 2, 60, 20);
    t.VertLine = t.HorzLine = true;
    Save(t, "plain.tbl");
    t.TitleText = Ansi("Заголовок\r\nвторой");
    t.TitlBold = true;
    Save(t, "above.tbl");
    t.TitlPlace = true;
    Save(t, "below.tbl");
    auto gridTop = [&](const std::string &file, int &titleInk) {
        TLaidOut a({"[t](" + file + ")", "После"});
        EXPECT_TRUE(a.Ok);
        DrawPreview(a.State, "", a.Params, a.Host);
        const QImage &scr = a.State.PreviewImages[0];
        const int left = 67 + int(Round((693 - 120) / 2.0));
        // The grid's top: the first dark pixel on the table's left edge.
        const int top = FirstDarkBelow(scr, left, 80);
        titleInk = 0;
        for (int y = 80; y < 260; ++y)
            for (int x = left + 5; x < left + 115; ++x)
                if ((y < top || y > top + 41) && Dark(scr, x, y))
                    titleInk = titleInk ? titleInk : y;
        return top;
    };
    int ink0 = 0, ink1 = 0, ink2 = 0;
    const int plain = gridTop("plain.tbl", ink0), above = gridTop("above.tbl", ink1), below = gridTop("below.tbl", ink2);
    EXPECT_EQ(ink0, 0);
    EXPECT_GT(above, plain + 20); // two title lines and half a line
    EXPECT_GT(ink1, 80);
    EXPECT_LT(ink1, above);
    EXPECT_EQ(below, plain);
    EXPECT_GT(ink2, below + 40);
}

namespace {


// The ink of link k lies inside its rectangle (stretched by `slack` pixels each way).
void ExpectInkInRect(const QImage &img, const TStrings &l, const TStrings &t, const TStrings &r, const TStrings &b,
                     size_t k, int slack, const char *where)
{
    ASSERT_LT(k, l.size()) << where;
    ASSERT_FALSE(l[k].empty()) << where << " link " << k;
    const int x1 = StrToIntDef(l[k], 0), y1 = StrToIntDef(t[k], 0), x2 = StrToIntDef(r[k], 0), y2 = StrToIntDef(b[k], 0);
    EXPECT_GT(x2, x1) << where << " link " << k;
    EXPECT_GT(y2, y1) << where << " link " << k;
    EXPECT_TRUE(InkIn(img, x1 - slack, y1 - slack, x2 + slack, y2 + slack)) << where << " link " << k;
    // The text fills it: no ink right before it on its own line, ink in its middle.
    EXPECT_TRUE(InkIn(img, x1, y1, x1 + (x2 - x1) / 2, y2)) << where << " link " << k;
}

} // namespace

TEST_F(Tables, LinksInTitleCellsAndRegionsAreRegisteredOnceAndCoverTheirInk)
{
    TableModel t = Lined(Grid(3, 3, 120, 30));
    t.SetFixedRows(1);
    t.TitleText = Ansi("Таблица [r](https://example.org/title,\"ссылка\")");
    t.SetCell(0, 1, Ansi("[r](https://example.org/cell,\"ячейка\")"));
    t.SetCell(2, 2, Ansi("[sp]см. [r](bmark:end,\"конец\")"));
    t.SetCell(1, 2, Ansi("[vt][r](https://example.org/turned,\"нет\")")); // turned text holds no links
    Save(t, "t.tbl");
    TLaidOut a({"Перед", "[t](t.tbl R{1:2}=[r](https://example.org/region,\"группа\"))", "После", "[pg]",
                "[m](end)Конец"});
    ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
    // Title first, then the cells column by column, then the regions.
    EXPECT_EQ(a.Utf8(a.State.LinkTargets),
              (V{"https://example.org/title", "https://example.org/cell", "bmark:end", "https://example.org/region"}));
    for (const TStrings *l : {&a.State.LinkLefts, &a.State.LinkTops, &a.State.LinkRecs})
        EXPECT_EQ(l->size(), 4u);
    EXPECT_EQ(a.Utf8(a.State.LayoutLines)[1],
              "[t](t.tbl R{1:2}=[r](https://example.org/region,\"группа\"))Tit_Lnk(Таблица [r](0,\"ссылка\"))");

    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    for (size_t k = 0; k < 4; ++k)
        ExpectInkInRect(scr, a.State.LinkLefts, a.State.LinkTops, a.State.LinkRights, a.State.LinkBottoms, k, 0,
                        "preview");
    // The cell link lies in column 0, row 1 of the centred 360-px table.
    const int left = 67 + int(Round((693 - 360) / 2.0));
    EXPECT_GT(StrToIntDef(a.State.LinkLefts[1], 0), left);
    EXPECT_LT(StrToIntDef(a.State.LinkRights[1], 0), left + 120);
    // "[sp]": the line starts at the cell's left edge, the link after "см. ".
    EXPECT_GT(StrToIntDef(a.State.LinkLefts[2], 0), left + 240 + 8);
    EXPECT_LT(StrToIntDef(a.State.LinkLefts[2], 0), left + 240 + 35);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_EQ(a.State.LinkTargets.size(), 4u); // drawing again adds nothing

    for (int round = 0; round < 2; ++round) {
        TRenderLinks links;
        QImage page;
        ASSERT_EQ(pagecheck::RenderIntoKeptPages(a.State, a.Params, {1}, [&](int, const QImage &img) { return page = img, true; }, &links),
                  TRenderResult::Ok);
        ASSERT_EQ(links.LinkTargets.size(), 4u) << round;
        for (size_t k = 0; k < 4; ++k) {
            ExpectInkInRect(page, links.LinkLefts, links.LinkTops, links.LinkRights, links.LinkBottoms, k, 0, "page");
            EXPECT_EQ(AnsiToUtf8(GetField(links.LinkRecs[k], "%", 4)), "1") << k;
        }
    }
}

TEST_F(Tables, BadCellLinkIsReported)
{
    TableModel t = Grid(1, 1, 100, 30);
    t.SetCell(0, 0, Ansi("[r](где-то,\"текст\")"));
    Save(t, "t.tbl");
    TLaidOut a({"[t](t.tbl)", "После"});
    EXPECT_FALSE(a.Ok);
    ASSERT_FALSE(a.Messages().empty());
    EXPECT_EQ(a.Messages()[0], "Ошибка в параметре тега:\r\n[r](где-то,\"текст\")");
}

namespace {

std::string Words(int n, int bookmarkAt = -1)
{
    std::string words;
    for (int i = 0; i < n; ++i)
        words += (i == bookmarkAt ? "[m](mid)" : "") + std::string("слово") + std::to_string(i) + " ";
    return words;
}

int PrinterSpaceWidth()
{
    int w = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, w, h);
    return w;
}

} // namespace

TEST_F(Tables, TextFlowsBesideATableSetAgainstOneSide)
{
    Save(Lined(Grid(1, 4, 180, 20), 2, 5), "left.tbl");
    Save(Lined(Grid(1, 4, 180, 20), 5, 2), "right.tbl");
    const int sw = PrinterSpaceWidth();
    for (const char *side : {"left", "right"}) {
        SCOPED_TRACE(side);
        TLaidOut a({"[t](" + std::string(side) + ".tbl)", "Начало " + Words(80, 70) + "конец[/p]", "[p]Дальше"});
        ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
        auto lines = a.Utf8(a.State.LayoutLines);
        if (getenv("SCX_DUMP"))
            for (auto &l : lines)
                printf("%s\n", l.c_str());
        const bool left = side[0] == 'l';
        // The table takes 1080 px, its indent and the 134-px gap from the 4157-px line.
        const int tableLeft = left ? 402 + 2 * sw : 402 + 4157 - 1080 - 2 * sw;
        const int room = left ? tableLeft + 1080 + 134 - 402 : 402 + 4157 - (tableLeft - 134);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "[t](" + std::string(side) + ".tbl)");
        EXPECT_EQ(lines[1].substr(0, lines[1].find(')') + 1), "[pf](" + std::to_string(4157 - room) + ")");
        EXPECT_EQ(lines[1].substr(lines[1].find(')') + 1, 12), "Начало");
        // What did not fit goes on below at full width as a paragraph.
        size_t rest = 2;
        while (rest < lines.size() && lines[rest].rfind("[pp]", 0) != 0)
            ++rest;
        ASSERT_LT(rest, lines.size());
        EXPECT_GT(rest, 3u); // several lines beside the table
        // The bookmark in the rest is recorded below the table.
        ASSERT_EQ(a.State.BookmarkRecs.size(), 1u);
        EXPECT_EQ(AnsiToUtf8(GetField(a.State.BookmarkRecs[0], "%", 1)), "mid");
        EXPECT_GT(StrToIntDef(GetField(a.State.BookmarkRecs[0], "%", 2), 0), 496 + 4 * 118);

        // The first line stands beside the table, on the preview and on the page.
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        const QImage &scr = a.State.PreviewImages[0];
        const int sl = left ? 67 + 2 * sw / 6 : 67 + 693 - 180 - 2 * sw / 6; // screen table left (+-1)
        const int sx = left ? sl + 180 + 22 : 67;                          // where the text starts
        const int top = FirstDarkBelow(scr, sl + 90, 84);
        ASSERT_GT(top, 80);
        EXPECT_TRUE(InkIn(scr, sx, top, sx + 15, top + 16));
        EXPECT_FALSE(InkIn(scr, left ? sl + 182 : sl - 20, top, left ? sx - 1 : sl - 2, top + 80)); // the gap
        EXPECT_FALSE(InkIn(scr, left ? 67 : sl + 182, top, left ? sl - 2 : 67 + 693, top + 80));  // the other side
        EXPECT_TRUE(InkIn(scr, 67, top + 81, 67 + 30, top + 120));                              // full width below
        std::vector<QImage> pages = RenderAll(a);
        ASSERT_EQ(pages.size(), 1u);
        const int px = left ? tableLeft + 1080 + 134 : 402;
        const int ptop = FirstDarkBelow(pages[0], tableLeft + 500, 496);
        EXPECT_TRUE(InkIn(pages[0], px, ptop, px + 80, ptop + 100));
        EXPECT_FALSE(InkIn(pages[0], left ? tableLeft + 1084 : tableLeft - 132, ptop,
                           left ? px - 1 : tableLeft - 4, ptop + 472));
        EXPECT_FALSE(InkIn(pages[0], left ? 402 : tableLeft + 1084, ptop, left ? tableLeft - 4 : 4559, ptop + 472));
        if (getenv("SCX_DUMP"))
            scr.copy(0, 0, 827, 400).save(QString("/tmp/table_beside_%1.png").arg(side));
    }
}

namespace {

// The first row from y down with ink between x1 and x2.
int FirstInkRow(const QImage &img, int x1, int x2, int y)
{
    for (; y < img.height(); ++y)
        if (InkIn(img, x1, y, x2, y + 1))
            return y;
    return -1;
}

bool Red(const QImage &img, int x, int y) { return (img.pixel(x, y) & 0xFFFFFF) == 0xFF0000u; }

} // namespace

TEST_F(Tables, ListRightAfterATableStandsBesideIt)
{
    Save(Lined(Grid(1, 4, 180, 20), 2, 5), "left.tbl");
    const int sw = PrinterSpaceWidth();
    TLaidOut a({"[t](left.tbl)",
                "[l](type=\"1\" lidelim=\".\" liwidth=\"obj\" shift=\"obj\")", "[li]Пункт", "[/l]",
                "[p]После[/p]"});
    ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
    const int tableLeft = 402 + 2 * sw, room = tableLeft + 1080 + 134 - 402;
    const std::string open = a.Utf8(a.State.LayoutLines)[1];
    EXPECT_EQ(open.substr(0, open.find(':') + 1), "[l](" + std::to_string(room) + ":");
    const QImage pg = RenderAll(a)[0];
    const int top = FirstInkRow(pg, tableLeft + 500, tableLeft + 501, 496);
    const int item = FirstInkRow(pg, 402 + room, 402 + room + 400, 496);
    const int after = FirstInkRow(pg, 402, tableLeft - 4, 496);
    ASSERT_GT(top, 0);
    EXPECT_NEAR(item, top, 40) << "the list starts at the table's top";
    EXPECT_GT(after, top + 472) << "what follows starts below the table";
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const int sItem = FirstInkRow(scr, 67 + room / 6, 67 + room / 6 + 60, 84);
    EXPECT_NEAR(sItem, item / 5.9, 4);
}


TEST_F(Tables, TextAfterAListBesideATableGoesOnBesideIt)
{
    // "[/l]contobj": the text after a list that stands beside a left table goes on beside the
    // table under the list, then below the table at full width.
    Save(Lined(Grid(1, 8, 180, 20), 2, 5), "left.tbl");
    const int sw = PrinterSpaceWidth();
    TLaidOut a({"[t](left.tbl)", "[l](type=\"1\" lidelim=\".\" liwidth=\"obj\" shift=\"obj\")", "[li]Пункт",
                "[/l]contobj", "Дальше " + std::string("слово ") + "текст рядом с таблицей", "", "[p]После[/p]"});
    ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
    const int tableLeft = 402 + 2 * sw, room = tableLeft + 1080 + 134 - 402;
    const V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], "[/l]contobj");
    EXPECT_EQ(lines[4].substr(0, 4), "[pf]") << lines[4];
    const QImage pg = RenderAll(a)[0];
    const int top = FirstInkRow(pg, tableLeft + 500, tableLeft + 501, 496);
    const int item = FirstInkRow(pg, 402 + room, 402 + room + 400, 496);
    ASSERT_GT(top, 0);
    EXPECT_NEAR(item, top, 40);
    int gap = item;
    while (gap < pg.height() && InkIn(pg, 402 + room, gap, 402 + room + 400, gap + 1))
        ++gap;
    const int text = FirstInkRow(pg, 402 + room, 402 + room + 400, gap);
    EXPECT_GT(text, item + 60) << "under the list";
    EXPECT_LT(text, top + 8 * 118) << "beside the table";
    const int after = FirstInkRow(pg, 402, tableLeft - 4, 496);
    EXPECT_GT(after, top + 8 * 118) << "what follows starts below the table";
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    EXPECT_NEAR(FirstInkRow(scr, 67 + room / 6, 67 + room / 6 + 60, int(gap / 5.9)), text / 5.9, 4);
}

TEST_F(Tables, PicturesAndTablesShareOneRow)
{
    TableAndRedPicture();
    TLaidOut a({"Перед", "[g](src=\"pics/red.png\" align=\"line\" width=\"100\" height=\"30\")", "[t](t.tbl)",
                "[g](src=\"pics/red.png\" align=\"line\" width=\"50\" height=\"60\")", "После"});
    ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const int sw = PrinterSpaceWidth();
    {
        const QImage &scr = a.State.PreviewImages[0];
        int top = -1;
        for (int y = 84; y < 300 && top < 0; ++y)
            if (Red(scr, 70, y))
                top = y;
        ASSERT_GT(top, 84);
        const int tl = 67 + 100 + int(Round(sw / 6.0)); // the table after the picture, one space in (+-1)
        EXPECT_EQ(FirstDarkBelow(scr, tl + 30, 84), top);  // one top
        EXPECT_TRUE(Dark(scr, tl + 60, top + 10) || Dark(scr, tl + 61, top + 10) || Dark(scr, tl + 59, top + 10));
        const int pl = tl + 120 + 22; // the second picture after the table and the gap
        EXPECT_TRUE(Red(scr, pl + 4, top + 1));
        EXPECT_TRUE(Red(scr, pl + 45, top + 58));
        EXPECT_FALSE(Red(scr, pl - 6, top + 10));
        // What follows starts below the tallest block of the row.
        EXPECT_GE(FirstInkRow(scr, 67, 100, top + 31), top + 60);
    }
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const QImage &pg = pages[0];
    int top = -1;
    for (int y = 496; y < 1500 && top < 0; ++y)
        if (Red(pg, 420, y))
            top = y;
    ASSERT_GT(top, 496);
    const int tl = 402 + 600 + sw;
    EXPECT_EQ(FirstDarkBelow(pg, tl + 200, 496), top - 3); // the 6-px grid pen is centred on the top
    EXPECT_TRUE(Red(pg, tl + 720 + 134 + 10, top + 5));
    EXPECT_TRUE(Red(pg, tl + 720 + 134 + 290, top + 350));
    EXPECT_GE(FirstInkRow(pg, 402, 600, top + 240), top + 354);

    // A picture set against the left after a table stands right of it, its text right of both.
    TLaidOut b({"[t](t.tbl)", "[g](src=\"pics/red.png\" align=\"left\" width=\"50\" height=\"60\")", "Текст рядом"});
    ASSERT_TRUE(b.Ok);
    ASSERT_EQ(DrawPreview(b.State, "", b.Params, b.Host), TGenerateResult::Shown);
    const QImage &bs = b.State.PreviewImages[0];
    const int bl = 67 + int(Round(sw / 6.0));
    const int btop = FirstDarkBelow(bs, bl + 30, 80);
    const int bp = bl + 120 + 22;
    EXPECT_TRUE(Red(bs, bp + 3, btop + 3));
    EXPECT_FALSE(Red(bs, bl + 30, btop + 3));
    EXPECT_TRUE(InkIn(bs, bp + 50 + 22, btop, bp + 50 + 40, btop + 16));
    EXPECT_FALSE(InkIn(bs, bp + 52, btop, bp + 50 + 20, btop + 60));
}

// A table after pictures stacked with "[sz]()" joins the lower row, on that row's top.
TEST_F(Tables, TableJoinsTheRowOfStackedPictures)
{
    TableAndRedPicture();
    TLaidOut a({"[g](src=\"pics/red.png\" align=\"line\" width=\"100\" height=\"30\")", "[sz]()",
                "[g](src=\"pics/red.png\" align=\"line\" width=\"50\" height=\"20\")", "[t](t.tbl)", "После"});
    ASSERT_TRUE(a.Ok) << (a.Messages().empty() ? "" : a.Messages()[0]);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    EXPECT_TRUE(Red(scr, 70, 84 + 29));
    EXPECT_TRUE(Red(scr, 70, 84 + 30 + 1)); // the second row below the first
    const int tl = 67 + 50 + int(Round(PrinterSpaceWidth() / 6.0));
    EXPECT_EQ(FirstDarkBelow(scr, tl + 110, 84), 84 + 30); // right of the first row's picture
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const int row2 = 496 + 177;
    EXPECT_TRUE(Red(pages[0], 420, row2 + 2));
    EXPECT_EQ(FirstDarkBelow(pages[0], 402 + 300 + PrinterSpaceWidth() + 660, 496), row2 - 3);
}

TEST_F(Tables, TableWithTextBesideMovesToTheNextPageWithTheLineBeforeIt)
{
    Save(Lined(Grid(2, 10, 60, 40), 0, 3), "side.tbl");
    for (bool beside : {true, false}) {
        SCOPED_TRACE(beside);
        V doc;
        for (int i = 0; i < 58; ++i)
            doc.push_back("Строка " + std::to_string(i));
        doc.insert(doc.end(), {"Подпись", "[t](side.tbl)", beside ? "Текст рядом" : "", "[p]После"});
        TLaidOut a(doc);
        ASSERT_TRUE(a.Ok);
        ASSERT_EQ(a.State.PageEnds.size(), 2u);
        EXPECT_EQ(a.State.PageEnds[0], beside ? "58" : "59"); // the line before moves with the table
        if (!beside)
            continue;
        ASSERT_EQ(DrawPreview(a.State, "2", a.Params, a.Host), TGenerateResult::Shown);
        const QImage &scr = a.State.PreviewImages[0];
        const int ink = FirstInkRow(scr, 67, 120, 84);
        EXPECT_LT(ink, 84 + 5); // the caption opens the page
        EXPECT_GE(FirstDarkBelow(scr, 67 + 30, 84), 84 + 12); // the table below it
        TRenderLinks links;
        QImage page;
        ASSERT_EQ(pagecheck::RenderIntoKeptPages(a.State, a.Params, {2}, [&](int, const QImage &img) { return page = img, true; }, &links),
                  TRenderResult::Ok);
        const int pink = FirstInkRow(page, 402, 700, 496);
        EXPECT_LT(pink, 496 + 30);
        EXPECT_GE(FirstDarkBelow(page, 402 + 100, 496), pink + 68);
        if (getenv("SCX_DUMP")) {
            scr.copy(0, 0, 827, 400).save("/tmp/table_moved_pv.png");
            page.copy(0, 0, 4961, 2400).scaled(1240, 600).save("/tmp/table_moved_page.png");
        }
    }
}

TEST_F(Tables, TextBesideATableKeepsALineBelowIt)
{
    Save(Lined(Grid(1, 2, 180, 20), 2, 5), "t.tbl");
    auto below = [&](const V &doc) {
        TLaidOut a(doc);
        EXPECT_TRUE(a.Ok);
        DrawPreview(a.State, "", a.Params, a.Host);
        const QImage &scr = a.State.PreviewImages[0];
        const int top = FirstDarkBelow(scr, 67 + 100, 84);
        return FirstInkRow(scr, 67, 67 + 60, top + 41) - (top + 40);
    };
    const int plain = below({"[t](t.tbl)", "[p]После"}), beside = below({"[t](t.tbl)", "Коротко", "[p]После"});
    EXPECT_GE(beside - plain, 12); // one line of the 10-pt font
    EXPECT_LE(beside - plain, 20);
}

TEST_F(Tables, JustifiedCellLineFillsTheCell)
{
    TableModel t = Lined(Grid(1, 2, 300, 20));
    t.SetCell(0, 0, Ansi("[fl]один два три"));
    t.SetCell(0, 1, Ansi("один два три"));
    Save(t, "t.tbl");
    TLaidOut a({"[t](t.tbl)"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const int left = 67 + int(Round((693 - 300) / 2.0));
    const int top = FirstDarkBelow(scr, left + 150, 84);
    auto fl = InkSpan(scr, left + 2, left + 299, top + 3, top + 18);
    auto plain = InkSpan(scr, left + 2, left + 299, top + 23, top + 38);
    EXPECT_LE(fl.first, left + 4);
    EXPECT_GE(fl.second, left + 290);
    EXPECT_GT(plain.first, left + 60); // centred
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const int pl = 402 + int(Round((4157 - 1800) / 2.0));
    const int pt = FirstDarkBelow(pages[0], pl + 900, 496);
    auto pfl = InkSpan(pages[0], pl + 4, pl + 1797, pt + 10, pt + 110);
    EXPECT_LE(pfl.first, pl + 12 + 20); // two screen pixels in from the grid line
    EXPECT_GE(pfl.second, pl + 1760);
}

TEST_F(Tables, FilledCellEndsOnItsRightEdge)
{
    TableModel t = Lined(Grid(1, 3, 200, 20));
    t.SetCell(0, 0, Ansi("1234[fl]"));
    t.SetCell(0, 1, Ansi("Итого: 567[fl]"));
    t.SetCell(0, 2, Ansi("[fl]89"));
    Save(t, "t.tbl");
    TLaidOut a({"[t](t.tbl)"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    const int left = 67 + int(Round((693 - 200) / 2.0));
    const int top = FirstDarkBelow(scr, left + 100, 84);
    for (int row = 0; row < 3; ++row) {
        auto e = InkSpan(scr, left + 2, left + 199, top + 20 * row + 3, top + 20 * row + 18);
        EXPECT_GE(e.second, left + 193) << row; // ends at the cell's right edge
        if (row == 1) {
            EXPECT_LT(e.first, left + 6); // two words fill the cell
        } else {
            EXPECT_GT(e.first, left + 150) << row; // one word stands against the edge
        }
    }
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const int pl = 402 + int(Round((4157 - 1200) / 2.0));
    const int pt = FirstDarkBelow(pages[0], pl + 600, 496);
    for (int row = 0; row < 3; ++row) {
        auto e = InkSpan(pages[0], pl + 4, pl + 1197, pt + 118 * row + 10, pt + 118 * row + 108);
        EXPECT_GE(e.second, pl + 1160) << row;
        if (row == 1) {
            EXPECT_LT(e.first, pl + 40);
        } else {
            EXPECT_GT(e.first, pl + 900) << row;
        }
    }
}

namespace {

// Ink of img, one byte per pixel: true where it is dark.
std::vector<std::vector<bool>> InkMask(const QImage &img)
{
    const QImage g = img.convertToFormat(QImage::Format_Grayscale8);
    std::vector<std::vector<bool>> m(size_t(g.height()), std::vector<bool>(size_t(g.width())));
    for (int y = 0; y < g.height(); ++y) {
        const uchar *row = g.constScanLine(y);
        for (int x = 0; x < g.width(); ++x)
            m[size_t(y)][size_t(x)] = row[x] < 160;
    }
    return m;
}

// Ink of `drawn` that is not the grid of `grid` (the same table with empty cells) but lies
// within `band` pixels of it, as "x,y" of the first few such pixels and their count.
std::string InkAtTheGrid(const QImage &drawn, const QImage &grid, int band)
{
    const auto d = InkMask(drawn), g = InkMask(grid);
    const int h = int(d.size()), w = h ? int(d[0].size()) : 0;
    std::string out;
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!d[size_t(y)][size_t(x)] || g[size_t(y)][size_t(x)])
                continue;
            bool near = false;
            for (int k = -band; k <= band && !near; ++k)
                near = (x + k >= 0 && x + k < w && g[size_t(y)][size_t(x + k)]) ||
                       (y + k >= 0 && y + k < h && g[size_t(y + k)][size_t(x)]);
            if (near && n++ < 5)
                out += std::to_string(x) + "," + std::to_string(y) + " ";
        }
    return n ? out + "(" + std::to_string(n) + " pixels)" : "";
}

} // namespace

TEST_F(Tables, CellTextKeepsClearOfTheGridLines)
{
    // Courier cells of 10 characters' width: numbers set right by "[fl]", spread over the cell,
    // padded with blanks to the cell's width, against the left side and centred. No ink but the
    // grid's own lies on a grid line or right beside it, on the preview and on the page.
    TableModel t = Lined(Grid(3, 5, 80, 20));
    t.CellFont = true;
    const char *cells[3][5] = {
        {"[sp]Статья", "[sp]Итого:", "Сумма", "[sp]12345678", "[sp][b]Жирный[/b]"},
        {"1234[fl]", "56[fl]", "987654[fl]", "12,50[fl]", "100 000[fl]"},
        {"[sp]      1234", "[sp]    123456", "12345678", "[sp]  12345678", "[sp]1   2   3"},
    };
    TableModel empty = t;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 5; ++r)
            t.SetCell(c, r, Ansi(cells[c][r]));
    Save(t, "t.tbl");
    Save(empty, "e.tbl");
    TLaidOut a({"[t](t.tbl)"}), e({"[t](e.tbl)"});
    ASSERT_TRUE(a.Ok && e.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    ASSERT_EQ(DrawPreview(e.State, "", e.Params, e.Host), TGenerateResult::Shown);
    // The table stands at the top of the page: the band above its bottom is looked at.
    auto top = [](const QImage &img, int h) { return img.copy(0, 0, img.width(), h); };
    EXPECT_EQ(InkAtTheGrid(top(a.State.PreviewImages[0], 220), top(e.State.PreviewImages[0], 220), 1), "")
        << "preview";
    EXPECT_EQ(InkAtTheGrid(top(RenderAll(a).at(0), 1200), top(RenderAll(e).at(0), 1200), 6), "") << "page";
}

TEST_F(Tables, ShrunkFractionsInLowRowsKeepClearOfTheGridLines)
{
    // Fractions in rows of 21 to 24 pixels, in Courier New of each size: each is drawn smaller
    // until it fits (no warning), and its ink keeps off the grid lines on the preview as on the
    // page, however the screen's fonts round.
    TableModel t = Lined(Grid(3, 6, 90, 21));
    const int heights[] = {21, 22, 22, 23, 24, 24};
    const char *formulas[] = {"[s]x=(a+b)/2[/s]", "[s]x=(a+b)/2[/s]",  "[s]F=d*f/(d+f)[/s]",
                              "[s](p+q)/(m+n)[/s]", "[s]1/(1+x)[/s]", "[s]Pow(x,2)/(x+1)[/s]"};
    for (int r = 0; r < 6; ++r)
        t.SetRowHeight(r, heights[r]);
    TableModel empty = t;
    for (int r = 0; r < 6; ++r) {
        t.SetCell(0, r, Ansi("ряд " + std::to_string(r + 1)));
        t.SetCell(1, r, Ansi(formulas[r]));
    }
    Save(t, "t.tbl");
    Save(empty, "e.tbl");
    for (int size : {0, 1, 2}) {
        TLaidOut a({"[t](t.tbl)"}, 1, size), e({"[t](e.tbl)"}, 1, size);
        ASSERT_TRUE(a.Ok && e.Ok);
        EXPECT_TRUE(a.Messages().empty()) << size;
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        ASSERT_EQ(DrawPreview(e.State, "", e.Params, e.Host), TGenerateResult::Shown);
        auto top = [](const QImage &img, int h) { return img.copy(0, 0, img.width(), h); };
        EXPECT_EQ(InkAtTheGrid(top(a.State.PreviewImages[0], 260), top(e.State.PreviewImages[0], 260), 1), "")
            << "preview, size " << size;
        EXPECT_EQ(InkAtTheGrid(top(RenderAll(a).at(0), 1400), top(RenderAll(e).at(0), 1400), 3), "")
            << "page, size " << size;
    }
}

TEST_F(Tables, FractionsClippedAtTheirCellsAreTheWarningsOnly)
{
    // Fractions in rows too low for them even at half size: clipped at their cells on both
    // devices and named by the warning; the page checks see only what the clip leaves.
    TableModel t = Lined(Grid(2, 3, 60, 16));
    t.SetRowHeight(1, 18);
    t.SetCell(1, 0, Ansi("[s](a+b)/(c+d)[/s]"));
    t.SetCell(1, 1, Ansi("[s]F=d*f/(d+f)[/s]"));
    t.SetCell(1, 2, Ansi("[s]x=(a+b)/2[/s]"));
    Save(t, "t.tbl");
    for (int font : {0, 1, 2}) {
        TSpecSetParams p;
        p.rgFont = font;
        p.rgSize = 0;
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        const pagecheck::TReport r = pagecheck::CheckDocument(Doc({"[t](t.tbl)", "[p]После таблицы.[/p]"}), p, o);
        EXPECT_TRUE(r.Faults.empty()) << font << "\n" << r.Text();
    }
}

TEST_F(Tables, CellColoursStayInTheirCell)
{
    // A link's blue and an open red end with their cell: the next cell and the paragraph after
    // the table start black, on the preview and on the page.
    TableModel t = Lined(Grid(2, 2, 150, 20));
    t.SetCell(0, 0, Ansi("[r](https://example.com,\"ссылка\")"));
    t.SetCell(0, 1, Ansi("слово [cl](green)зелёное[cl](none)"));
    t.SetCell(1, 0, Ansi("[cl](red)красное"));
    Save(t, "t.tbl");
    TLaidOut a({"[t](t.tbl)", "[p]Чёрное [cl](green)зелёное[cl](none)[/p]"});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    auto count = [](const QImage &img, int y1, int y2, auto is) {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = 0; x < img.width(); ++x) {
                QRgb p = img.pixel(x, y);
                n += is(qRed(p), qGreen(p), qBlue(p));
            }
        return n;
    };
    auto blue = [](int r, int g, int b) { return b > 150 && r < 110 && g < 110; };
    auto red = [](int r, int g, int b) { return r > 150 && g < 110 && b < 110; };
    auto green = [](int r, int g, int b) { return g > 80 && r < 80 && b < 80; };
    struct Device {
        const QImage &img;
        int top, row, line;
    };
    const QImage &scr = a.State.PreviewImages[0];
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 1u);
    const int st = FirstDarkBelow(scr, 67 + int(Round((693 - 300) / 2.0)) + 1, 84);
    const int pt = FirstDarkBelow(pages[0], 402 + int(Round((4157 - 1800) / 2.0)) + 3, 496);
    for (const Device &d : {Device{scr, st, 20, 16}, Device{pages[0], pt, 118, 100}}) {
        EXPECT_GT(count(d.img, d.top + d.row, d.top + 2 * d.row, green), 0);
        EXPECT_EQ(count(d.img, d.top + d.row, d.top + 2 * d.row, blue), 0); // the next cell
        const int below = d.top + 2 * d.row + 2;
        EXPECT_GT(count(d.img, below, below + 2 * d.line, green), 0);
        EXPECT_EQ(count(d.img, below, below + 2 * d.line, red), 0); // the paragraph after it
    }
}

TEST_F(Tables, DriverExportsTableLinksAndTextBeside)
{
    TableModel t = Lined(Grid(3, 3, 80, 25), 0, 4);
    t.SetFixedRows(1);
    t.TitleText = Ansi("Цены, см. [r](https://example.org/title,\"сайт\")");
    t.SetCell(0, 0, Ansi("Товар"));
    t.SetCell(0, 1, Ansi("[r](https://example.org/cell,\"ячейка\")"));
    t.SetCell(1, 1, Ansi("[bg](yellow)[fl]одна две три"));
    t.SetCell(2, 2, Ansi("[r](bmark:end,\"конец\")"));
    Save(t, "tbl/t1.tbl");
    Save(Lined(Grid(2, 2, 60, 30), 1, 2), "tbl/t2.tbl");
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    QDir(Dir.path()).mkpath("bin/pics");
    ASSERT_TRUE(red.save(QString::fromStdString(Bin + "pics/red.png")));
    const std::string out = Dir.path().toStdString();
    std::string doc = "[h1]Таблицы[/h]\r\n[t](tbl/t1.tbl R{1:2}=[r](https://example.org/region,\"группа\"))\r\n"
                      "Текст рядом с таблицей: " + Words(60) + "конец[/p]\r\n" +
                      "[p]Рисунок и таблица в одном ряду:\r\n"
                      "[g](src=\"pics/red.png\" align=\"line\" width=\"100\" height=\"40\")\r\n[t](tbl/t2.tbl)\r\n"
                      "[p]После ряда.\r\n[pg]\r\n[m](end)Конец\r\n";
    std::string run = RunDriver(out, doc, Bin);
    ASSERT_NE(run.find("rc=0"), std::string::npos) << run;
    const std::string pdf = out + "/d.pdf";
    EXPECT_NE(RunTool("qpdf --check '" + pdf + "' 2>&1", "").find("No syntax or stream encoding errors"),
              std::string::npos);
    // One annotation per link, on page 1, however often the pages were drawn before.
    const std::string urls = RunTool("pdfinfo -url '" + pdf + "' 2>&1", "");
    for (const char *u : {"https://example.org/title", "https://example.org/cell", "https://example.org/region"}) {
        const size_t p = urls.find(u);
        ASSERT_NE(p, std::string::npos) << u << "\n" << urls;
        EXPECT_EQ(urls.find(u, p + 1), std::string::npos) << u << "\n" << urls;
        const size_t line = urls.rfind('\n', p);
        EXPECT_EQ(Trim(AnsiString(urls.substr(line + 1, urls.find("Annot", line) - line - 1))), "1") << urls;
    }
    // The cell's bookmark link goes to page 2, where "end" stands.
    const std::string json = RunTool("qpdf --json '" + pdf + "' 2>&1", "");
    std::smatch kids, dest;
    ASSERT_TRUE(std::regex_search(json, kids, std::regex(R"re("/Kids": \[\s*"([0-9]+ 0 R)",\s*"([0-9]+ 0 R)")re")));
    ASSERT_TRUE(std::regex_search(json, dest, std::regex(R"re("/Dest": \[\s*"([0-9]+ 0 R)",\s*"/XYZ",\s*0,\s*([0-9]+))re")));
    EXPECT_EQ(dest[1].str(), kids[2].str());
    EXPECT_NE(RunTool("pdfinfo -dests '" + pdf + "' 2>&1", "").find("   2 [ XYZ    0  " + dest[2].str()),
              std::string::npos);
    if (getenv("SCX_DUMP")) {
        Dir.setAutoRemove(false);
        printf("%s\n", out.c_str());
    }
}

TEST_F(Tables, LinkTitleWrittenInTheSourceIsIndexedOrDroppedWithoutATitle)
{
    TableModel t = Grid(1, 1, 60, 20);
    Save(t, "none.tbl");
    t.TitleText = Ansi("Заголовок");
    Save(t, "titled.tbl");
    struct Case {
        const char *File;
        std::string Line; // the layout line
        V Targets;
    } cases[] = {
        {"titled", "[t](titled.tbl)Tit_Lnk(свой [r](0,\"сайт\"))", {"https://example.org"}},
        {"none", "[t](none.tbl)", {}},
    };
    for (const Case &c : cases) {
        TLaidOut a({std::string("[t](") + c.File + ".tbl)Tit_Lnk(свой [r](https://example.org,\"сайт\"))", "После"});
        ASSERT_TRUE(a.Ok) << c.File;
        EXPECT_EQ(a.Utf8(a.State.LayoutLines)[0], c.Line) << c.File;
        EXPECT_EQ(a.Utf8(a.State.LinkTargets), c.Targets) << c.File;
    }
}

namespace {

// A narrow table (two columns of 60 px) with a long bold title, set in by the spaces given.
TableModel TitledNarrow(int left, int right, const char *title)
{
    TableModel t = Lined(Grid(2, 3, 60, 20), left, right);
    t.TitleText = Ansi(title);
    t.TitlBold = true;
    t.SetCell(0, 0, Ansi("[b]Отдел[/b]"));
    t.SetCell(1, 0, Ansi("[b]План[/b]"));
    t.SetCell(0, 1, Ansi("Сбыт"));
    t.SetCell(1, 1, Ansi("120"));
    return t;
}

} // namespace

TEST_F(Tables, TitleWiderThanItsTableTakesItsRoomOnThePaper)
{
    // A 44-character title over a 120-px table against either margin: the room the table takes
    // is as wide as its title, so the title keeps inside the text and clear of the text beside.
    const char *title = "Таблица 3. Сводные показатели работы отделов";
    Save(TitledNarrow(0, 5, title), "left.tbl");
    Save(TitledNarrow(5, 0, title), "right.tbl");
    const std::string beside = "Рядом с узкой таблицей идёт обычный текст отчёта. Он занимает свою колонку, строки "
                               "в нём выравниваются по краю, и слова не сливаются. То, что не поместилось рядом, "
                               "продолжается ниже обычным абзацем.[/p]";
    for (const char *file : {"left.tbl", "right.tbl"}) {
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        pagecheck::TReport r = pagecheck::CheckDocument(Doc({"[t](" + std::string(file) + ")", beside, "", "[p]Конец.[/p]"}),
                                                        {}, o);
        EXPECT_TRUE(r.Faults.empty()) << file << ":\n" << r.Text();
    }
    // A title wider than the text is broken at its blanks into lines the text holds.
    std::string words;
    for (int k = 0; k < 5; ++k)
        words += std::string(title) + " ";
    Save(TitledNarrow(0, 0, words.c_str()), "words.tbl");
    TLaidOut b({"[t](words.tbl)", "После"});
    ASSERT_TRUE(b.Ok);
    EXPECT_TRUE(b.Messages().empty());
    ASSERT_FALSE(b.State.LayoutLines.empty());
    const std::string line = b.Utf8(b.State.LayoutLines)[0];
    EXPECT_EQ(line.rfind("[t](words.tbl)Tit_Lnk(Таблица 3.", 0), 0u) << line;
    EXPECT_NE(line.find("[br]"), std::string::npos) << line;
    // A word wider than the paper cannot be held: one warning names the table and its title.
    const std::string wide(150, 'W');
    Save(TitledNarrow(0, 0, wide.c_str()), "wide.tbl");
    TLaidOut a({"[t](wide.tbl)", "После"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Messages(), V{"Таблица wide.tbl не помещается на листе, строка 1:\r\n[t](wide.tbl)\r\n"
                              "(не выводится: заголовок)"});
}

TEST_F(Tables, CellTextStaysInsideItsCellOnEveryDevice)
{
    // Long words and bold text in narrow columns, a sentence in a 90-px cell, a two-line header
    // region, two lines in a low row, turned text longer than its row and a sum with limits in a
    // 64-px row, in size L: every line of a cell or region is drawn smaller alike until it fits;
    // what does not fit even at half size is clipped at the cell's edge and named once.
    TableModel t = Lined(Grid(3, 4, 40, 20));
    t.SetColWidth(0, 80);
    t.SetColWidth(2, 90);
    t.SetRowHeight(2, 28);
    t.SetRowHeight(3, 64);
    t.SetFixedRows(1);
    const char *cells[][3] = {
        {"", "", ""},
        {"Водоснабжение", "[b]Итого[/b]", "Расходы на содержание здания за отчётный период по всем статьям"},
        {"первая#вторая", "x", "y"},
        {"[vt]очень длинный повёрнутый текст в ячейке", "",
         "[s]Summa(Pow(x,k)/Fact(k),k=0,n)[/s]"},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            std::string text = cells[r][c];
            if (size_t p = text.find('#'); p != std::string::npos)
                text.replace(p, 1, "\r\n");
            t.SetCell(c, r, Ansi(text));
        }
    Save(t, "t.tbl");
    const std::string line = "[t](t.tbl R{0#0:1}=\"Начислено за квартал[br]тыс. руб.\")";
    TSpecSetParams large;
    large.rgSize = 0;
    pagecheck::TCheckOptions o;
    o.PaperPages = {1};
    pagecheck::TReport r = pagecheck::CheckDocument(Doc({line, "[p]После таблицы.[/p]"}), large, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();

    TScriptedDialogsGuard dialogs;
    TGeneratorState state;
    IGeneratorHost host;
    ASSERT_TRUE(LayoutDocument(state, Doc({line, "[p]После таблицы.[/p]"}), large, host));
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(dialogs->Messages[0].Text), "Таблица t.tbl: текст не помещается в ячейках, строка 1:\r\n" +
                                                         line + "\r\n(обрезается: столбец 1, строка 4: \"очень "
                                                                "длинный повёрнутый текст в ячейке\", столбец 3, "
                                                                "строка 2: \"Расходы на содержание здания за "
                                                                "отчётный...\")");
    // The header's two lines are drawn in one size, on both devices.
    pagecheck::TTextRecorder rec;
    ASSERT_EQ(DrawPreview(state, "", large, host), TGenerateResult::Shown);
    pagecheck::RenderIntoKeptPages(state, large, RenderPageList(state, large), [](int, const QImage &) { return true; });
    std::map<const void *, std::set<int>> sizes; // by device
    for (const TTracedText &item : rec.Items)
        for (const char *word : {"Начислено", "тыс."})
            if (item.Text.find(AnsiToUcs4(Ansi(word))) != std::u32string::npos)
                sizes[item.Device].insert(item.PixelSize);
    ASSERT_EQ(sizes.size(), 2u);
    for (const auto &[device, s] : sizes)
        EXPECT_EQ(s.size(), 1u);
}

// A formula with a typing slip (Sqrt given two arguments) in a cell, a header region or the title
// stops the layout as in a paragraph: the table's line, file and place and the builder's cause
// are named; none of the table's text is dropped in silence.
TEST_F(Tables, FormulaThatDoesNotParseIsToldWithItsTableAndCell)
{
    TableModel t = Lined(Grid(3, 3, 90, 30));
    t.SetFixedRows(1);
    t.SetCell(0, 1, Ansi("Катет"));
    t.SetCell(1, 1, Ansi("[s]Sqrt(Pow(a,2)+Pow(b,2))[/s]"));
    TableModel cell = t, titled = t;
    cell.SetCell(2, 2, Ansi("гипотенуза [s]Sqrt(a,b)[/s] см"));
    Save(cell, "tbl/cell.tbl");
    titled.TitleText = Ansi("Таблица 1. Длина [s]Sqrt(a,b)[/s]");
    Save(titled, "tbl/titled.tbl");
    Save(t, "tbl/good.tbl");
    const std::string stop = "Процесс прерван, ошибка набора в строке:\r\n";
    struct Case {
        std::string Tag, Place;
    } cases[] = {
        {"[t](tbl/cell.tbl)", "Таблица tbl/cell.tbl, столбец 3, строка 3: \"гипотенуза [s]Sqrt(a,b)[/s] см\""},
        {"[t](tbl/good.tbl R{0:1}=\"Стороны [s]Sqrt(a,b)[/s]\")",
         "Таблица tbl/good.tbl, область R{0:1}=\"Стороны [s]Sqrt(a,b)[/s]\""},
        {"[t](tbl/titled.tbl)", "Таблица tbl/titled.tbl, заголовок: \"Таблица 1. Длина [s]Sqrt(a,b)[/s]\""},
    };
    for (const Case &c : cases) {
        TLaidOut a({"[p]Перед таблицей.[/p]", c.Tag, "[p]После таблицы.[/p]"});
        EXPECT_FALSE(a.Ok) << c.Tag;
        EXPECT_EQ(a.Messages(), (V{stop + c.Tag + "\r\n" + c.Place + "\r\nОжидается \")\" в позиции 7"})) << c.Tag;
    }
    // The same table without the slip, its formula and region drawn, says nothing.
    TLaidOut good({"[p]Перед таблицей.[/p]", "[t](tbl/good.tbl R{0:1}=\"Стороны [s]Pow(a,2)[/s]\")"});
    EXPECT_TRUE(good.Ok);
    EXPECT_TRUE(good.Messages().empty());
}

// A filled line longer than its cell is set as a plain line (shrunk, or clipped and told), never
// cut to the words of its first broken line: no word is lost in silence.
TEST(TableCells, FilledLineLongerThanItsCellKeepsEveryWord)
{
    TableModel t = Grid(1, 2, 80, 40);
    t.SetCell(0, 0, Ansi("[fl]Заполненная строка текста"));
    t.SetCell(0, 1, Ansi("[fl]два слова"));
    TRecordingCanvas rc;
    TGeneratorState state;
    TCellStyle style{"Arial", 10, 1.0, 1.0, clWhite, TPen{}, nullptr,
                     [&](const AnsiString &l, const AnsiString &font, int width) {
                         return JustifyCellLine(state, 0, rc, l, font, 10, width);
                     }};
    DrawTableCells(rc, t, 0, 0, {0, 80}, {0, 40, 80}, style);
    QString all;
    for (const TCanvasCall &call : rc.Calls)
        if (call.Op == "TextOut" || call.Op == "TextOutW")
            all += QString::fromStdU32String(call.Text) + "|";
    for (const char *word : {"Заполненная", "строка", "текста", "два", "слова"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(word))) << word << " in " << all.toStdString();
}

// A cell line far wider than its cell is set and broken only as far as the cell shows it: the
// characters measured do not grow with the rest of the line, and what is drawn and told is the
// same for a line ten times as long.
TEST(TableCells, LongLinesCostWhatTheCellShows)
{
    struct Cost {
        size_t Measured = 0; // characters measured
        std::vector<std::string> Drawn, Cut;
    };
    auto draw = [](const std::string &text, bool preview) {
        TableModel t = Grid(1, 2, 80, 24);
        t.SetCell(0, 0, Ansi(text));
        t.SetCell(0, 1, "x");
        TRecordingCanvas rc, paper(600, 600);
        rc.RecordMeasuring = paper.RecordMeasuring = true;
        TGeneratorState state;
        TStrings cut;
        TCellStyle style{"Arial", 10, 1.0, 1.0, clWhite, TPen{}, nullptr,
                         [&](const AnsiString &l, const AnsiString &font, int width) {
                             return JustifyCellLine(state, 0, rc, l, font, 10, width);
                         }};
        style.Cut = &cut;
        if (preview) {
            style.Paper = &paper;
            style.PaperSize = 10;
            style.PaperScale = style.PaperScaleY = 600 / 96.0;
        }
        DrawTableCells(rc, t, 0, 0, {0, 80}, {0, 24, 48}, style);
        Cost cost;
        for (const TRecordingCanvas *c : {&rc, &paper})
            for (const TCanvasCall &call : c->Calls)
                if (call.Op == "TextOut" || call.Op == "TextOutW")
                    cost.Drawn.push_back(call.Line());
                else
                    cost.Measured += call.Text.size();
        for (const AnsiString &l : cut)
            cost.Cut.push_back(AnsiToUtf8(l));
        return cost;
    };
    auto words = [](const char *word, int count) {
        std::string out;
        for (int k = 0; k < count; ++k)
            out += std::string(k % 7 == 3 ? "  " : " ") + word;
        return out;
    };
    const int count = 3000;
    const std::string texts[][2] = {
        {words("слово", count), ""},
        {"[fl]" + words("слово", count), ""},
        {"[b]" + words("слово", count), "[/b]"},
        {"[s]a+b[/s]" + words("\"в кавычках\"", count), " [s]c[/s]"},
    };
    for (const auto &text : texts)
        for (bool preview : {false, true}) {
            const Cost some = draw(text[0] + text[1], preview);
            std::string longer = text[0];
            for (int k = 0; k < 9; ++k)
                longer += words("слово", count);
            const Cost more = draw(longer + text[1], preview);
            EXPECT_LT(some.Measured, text[0].size()) << text[0].substr(0, 20);
            EXPECT_EQ(more.Measured, some.Measured) << text[0].substr(0, 20);
            ASSERT_GE(some.Drawn.size(), 2u) << text[0].substr(0, 20); // the line and "x"
            EXPECT_EQ(more.Drawn, some.Drawn) << text[0].substr(0, 20);
            EXPECT_EQ(more.Cut, some.Cut);
            ASSERT_EQ(some.Cut.size(), 1u);
        }
}

// A title and shrunk cell text stand on the preview where paper puts them: the preview aligns a
// title line by its width on paper, and shrinks a cell line as far as paper does (Arial L: the
// screen's bold title is narrower than paper's; Courier New L: the screen's rounded advances let
// a cell line fit one size larger).
TEST_F(Tables, TitleAndShrunkCellsStandOnThePreviewWherePaperPutsThem)
{
    TableModel t = Lined(Grid(3, 5, 100, 40), 1, 1);
    t.SetColWidth(0, 120);
    t.SetColWidth(1, 150);
    t.SetRowHeight(0, 24);
    t.SetRowHeight(3, 64);
    t.SetFixedRows(1);
    t.FixedHorzLine = t.FixedVertLine = true;
    t.OffsTop = t.OffsDown = 2;
    t.TitleText = Ansi("Таблица 2. Основные формулы механики");
    t.TitlBold = true;
    const char *cells[][3] = {
        {"[b]Величина[/b]", "[b]Формула[/b]", "[b]Единица[/b]"},
        {"Кинетическая энергия", "[s]E=m*Pow(v,2)/2[/s]", "Дж"},
        {"Период маятника", "[s]T=2*pi*Sqrt(l/g)[/s]", "с"},
        {"Сумма ряда", "[s]S=Summa(Pow(x,k)/Fact(k),k=0,n)[/s]", "—"},
        {"Модуль вектора", "[s]Abs(a)=Sqrt(Pow(Ind(a,x),2)+Pow(Ind(a,y),2))[/s]", "м"},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            t.SetCell(c, r, Ansi(cells[r][c]));
    Save(t, "t.tbl");
    // A narrow table against the right margin whose title is wider than on paper in small Courier
    // New: the title still ends at the margin.
    TableModel narrow = Lined(Grid(3, 3, 40, 24), 10, 0);
    narrow.TitleText = Ansi("Табл. 7. Узкая таблица с очень длинным заголовком справа");
    narrow.TitlBold = true;
    narrow.SetCell(0, 0, Ansi("[b]Параметр[/b]"));
    narrow.SetCell(1, 1, Ansi("Высокая"));
    Save(narrow, "narrow.tbl");
    // A title a little narrower than its grid on paper, wider on the screen even with its letters
    // closed: it starts where paper starts it.
    TableModel close = Lined(Grid(3, 3, 60, 22), 0, 6);
    close.SetColWidth(0, 120);
    close.TitleText = Ansi("Таблица 2. Итоги года по параллелям");
    close.TitlBold = true;
    Save(close, "close.tbl");
    // And one a little wider than its grid on paper, under it: it starts at the grid's side.
    TableModel below = Lined(Grid(2, 3, 70, 22), 0, 6);
    below.SetColWidth(0, 110);
    below.TitleText = Ansi("Таблица 2. Погрешности приборов");
    below.TitlItalic = below.TitlPlace = true;
    Save(below, "below.tbl");
    struct Case {
        const char *Table;
        int Font, Size;
    } cases[] = {{"t.tbl", 0, 0}, {"t.tbl", 1, 0}, {"narrow.tbl", 1, 2}, {"close.tbl", 1, 2}, {"below.tbl", 1, 2}};
    for (const Case &c : cases) {
        pagecheck::TReport r = CheckInSetting({"[p]Для расчётов использовались следующие формулы.[/p]",
                                               "[t](" + std::string(c.Table) + ")", "[p]После таблицы.[/p]"},
                                              c.Font, c.Size);
        EXPECT_TRUE(r.Faults.empty()) << c.Table << " " << c.Font << "\n" << r.Text();
    }
}

// A table's italic title much wider than its grid (Times New Roman, medium): the preview's
// narrower letters are set as wide as paper's, so that the title starts and ends where paper
// puts it.
TEST_F(Tables, WideTitleSpansOnThePreviewWhatItSpansOnPaper)
{
    TableModel t = Lined(Grid(3, 2, 90, 22));
    t.TitleText = Ansi("Таблица 3. Результаты измерений периода колебаний маятника при разных длинах нити");
    t.TitlItalic = true;
    t.SetCell(0, 0, Ansi("Длина, м"));
    t.SetCell(1, 0, Ansi("Время, с"));
    t.SetCell(2, 0, Ansi("Период, с"));
    Save(t, "t.tbl");
    TLaidOut a({"[t](t.tbl)"}, 2, 1);
    ASSERT_TRUE(a.Ok);
    EXPECT_TRUE(a.Messages().empty());
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const double div = a.State.ScreenDivX;
    // The first band of rows with ink from the top: the title.
    auto title = [](const QImage &img) {
        int y = 0;
        while (y < img.height() && !InkIn(img, 0, y, img.width(), y + 1))
            ++y;
        int end = y;
        while (end < img.height() && InkIn(img, 0, end, img.width(), end + 1))
            ++end;
        return InkSpan(img, 0, img.width(), y, end);
    };
    const auto s = title(a.State.PreviewImages[0]), p = title(RenderAll(a).at(0));
    ASSERT_GE(s.first, 0);
    ASSERT_GT(p.second - p.first, 400 * div);
    EXPECT_NEAR(s.first, p.first / div, 2.0);
    EXPECT_NEAR(s.second + 1, (p.second + 1) / div, 2.0);
}
