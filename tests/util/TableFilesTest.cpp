#include "util/UfuncExtrTable.h"

#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include "../common/ReadCost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

AnsiString Fixture(const char *name) { return AnsiString(SCX_FIXTURES "/util/tbl/") + name; }

class TempDir {
public:
    TempDir()
    {
        static int counter = 0;
        Path_ = fs::temp_directory_path() / ("scx_util_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::create_directories(Path_);
    }
    ~TempDir() { fs::remove_all(Path_); }
    AnsiString File(const std::string &name, const std::string &bytes = {}) const
    {
        if (!bytes.empty())
            std::ofstream(Path_ / name, std::ios::binary) << bytes;
        return (Path_ / name).string();
    }
private:
    fs::path Path_;
};

TableModel GoldenModel()
{
    TableModel t;
    t.SetColCount(2);
    t.SetRowCount(2);
    t.SetFixedCols(1);
    t.OffsLeft = 2;
    t.OffsRight = 3;
    t.OffsTop = 4;
    t.OffsDown = 5;
    t.VertLine = t.TitlBold = t.CellFont = true;
    t.SetColWidth(0, 80);
    t.SetColWidth(1, 120);
    t.SetRowHeight(0, 24);
    t.SetRowHeight(1, 30);
    t.SetCell(0, 0, "Name");
    t.SetCell(0, 1, Ansi("Иван"));
    t.SetCell(1, 0, "Note");
    t.SetCell(1, 1, "two\r\nlines");
    return t;
}

TEST(UtilTblFiles, WriterMatchesGoldenFile)
{
    TempDir dir;
    AnsiString name = dir.File("out.tbl");
    ASSERT_TRUE(SaveTblFile(GoldenModel(), name));
    EXPECT_EQ(ReadBytes(name), ReadBytes(Fixture("golden_2x2.tbl")));
}

TEST(UtilTblFiles, ReaderRestoresGoldenModel)
{
    TScriptedDialogsGuard dialogs;
    TableModel t;
    t.SetColCount(7);
    t.TitlItalic = true;
    t.TitleText = "old";
    bool loaded = false;
    t.OnLoaded = [&loaded] { loaded = true; };
    ASSERT_TRUE(LoadTblFile(t, Fixture("golden_2x2.tbl")));
    EXPECT_TRUE(dialogs->Messages.empty());
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(t.Modified);
    EXPECT_EQ(t.TitleText, "");      // no TitleText line: the reset left it empty
    EXPECT_FALSE(t.TitlItalic);
    EXPECT_EQ(TblFileText(t), TblFileText(GoldenModel()));
    EXPECT_EQ(t.Cell(1, 1), "two\r\nlines");
    EXPECT_EQ(t.Cell(0, 1), Ansi("Иван"));
}

TEST(UtilTblFiles, FixtureQuirks)
{
    TScriptedDialogsGuard dialogs;
    {
        // Widths before the count apply to the count in force then (1 column after the reset).
        TableModel t;
        ASSERT_TRUE(LoadTblFile(t, Fixture("reordered.tbl")));
        EXPECT_EQ(t.ColCount(), 3);
        EXPECT_EQ(t.ColWidths(), (std::vector<int>{50, TableModel::DefaultColWidth, TableModel::DefaultColWidth}));
        EXPECT_EQ(t.RowHeights(), (std::vector<int>{20}));
        EXPECT_EQ(t.TitleText, Ansi("Итоги\r\nза год"));
        EXPECT_EQ(t.Cell(0, 0), "a");
        EXPECT_EQ(t.Cell(1, 0), "b");
    }
    {
        // A flag value other than 0 or 1 leaves the flag as the reset made it.
        TableModel t;
        t.VertLine = t.TitlBold = true;
        ASSERT_TRUE(LoadTblFile(t, Fixture("flag2.tbl")));
        EXPECT_FALSE(t.VertLine);
        EXPECT_TRUE(t.HorzLine);
        EXPECT_FALSE(t.TitlBold);
    }
    {
        TableModel t;
        ASSERT_TRUE(LoadTblFile(t, Fixture("lf_only.tbl")));
        EXPECT_EQ(t.ColCount(), 2);
        EXPECT_TRUE(t.ArndLine);
        EXPECT_EQ(t.ColWidths(), (std::vector<int>{30, 40}));
        EXPECT_EQ(t.Cell(1, 0), "right>x"); // the value runs past further ">"
    }
    EXPECT_TRUE(dialogs->Messages.empty());
}

TEST(UtilTblFiles, DamagedListWarnsOnceAndKeepsReading)
{
    TScriptedDialogsGuard dialogs;
    TableModel t;
    const AnsiString name = Fixture("truncated.tbl");
    ASSERT_TRUE(LoadTblFile(t, name));
    EXPECT_EQ(t.ColWidths(), (std::vector<int>{40, TableModel::DefaultColWidth, TableModel::DefaultColWidth}));
    EXPECT_EQ(t.RowHeights(), (std::vector<int>{22}));
    EXPECT_EQ(t.Cell(0, 0), "a");
    EXPECT_EQ(t.Cell(2, 0), "c");
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Ошибка в tbl-файле ") + name + "\r\n" + Ansi("строка 3: ColWidths>40;x"));
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
}

TEST(UtilTblFiles, MalformedAndOutOfRangeValues)
{
    TScriptedDialogsGuard dialogs;
    TableModel t;
    LoadTblText(t, "ColCount>abc\r\nRowCount>500\r\nColCount>3\r\nFixedCols>9\r\nOffsTop>-4\r\nOffsDown>77\r\n"
                   "x,1>bad cell\r\n2,99>\r\n-1,0>neg\r\n2,0>ok\r\nnokey\r\nUnknown>1\r\nColWidths>-5;99999999;7;\r\n",
                "m.tbl");
    EXPECT_EQ(t.ColCount(), 3);
    EXPECT_EQ(t.RowCount(), 100);
    EXPECT_EQ(t.FixedCols(), 2); // kept below the column count
    EXPECT_EQ(t.OffsTop, 0);
    EXPECT_EQ(t.OffsDown, 50);
    EXPECT_EQ(t.Cell(2, 0), "ok");
    EXPECT_EQ(t.ColWidths(), (std::vector<int>{0, 32767, 7}));
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Ошибка в tbl-файле m.tbl\r\nстрока 1: ColCount>abc"));

    // A damaged line is shown short, its control bytes as "?".
    LoadTblText(t, "ColCount>1\r\nRowCount>1\r\nRowHeights>\x01\x02" + std::string(200, 'z') + "\r\n", "b.tbl");
    ASSERT_EQ(dialogs->Messages.size(), 2u);
    EXPECT_EQ(dialogs->Messages[1].Text,
              Ansi("Ошибка в tbl-файле b.tbl\r\nстрока 3: RowHeights>??") + std::string(47, 'z') + "...");

    // A title without the counts holds no table: its line is named; text of no keys is not a
    // table file's line.
    bool told = false;
    EXPECT_FALSE(LoadTblText(t, Ansi("TitleText>Итоги года\r\n"), "t.tbl", &told));
    EXPECT_TRUE(told);
    ASSERT_EQ(dialogs->Messages.size(), 3u);
    EXPECT_EQ(dialogs->Messages[2].Text, Ansi("Ошибка в tbl-файле t.tbl\r\nстрока 1: TitleText>Итоги года"));
    EXPECT_FALSE(LoadTblText(t, Ansi("просто текст\r\n"), "p.tbl", &told));
    EXPECT_FALSE(told);
    EXPECT_EQ(dialogs->Messages.size(), 3u);
}

namespace {

// Reads text as the file o.tbl: told is the one warning expected after "Ошибка в tbl-файле
// o.tbl" and its line break, empty for none.
void ReadExpecting(TableModel &t, const std::string &text, const std::string &told)
{
    SCOPED_TRACE(text);
    TScriptedDialogsGuard dialogs;
    bool warned = false;
    EXPECT_TRUE(LoadTblText(t, text, "o.tbl", &warned));
    EXPECT_EQ(warned, !told.empty());
    if (told.empty()) {
        EXPECT_TRUE(dialogs->Messages.empty());
        return;
    }
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Ошибка в tbl-файле o.tbl\r\n") + Ansi(told));
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
}

} // namespace

TEST(UtilTblFiles, TextOfCellsOutsideTheGridIsToldAbout)
{
    // A cell line the grid has no room for (a damaged or hand-edited file) loses its text: the
    // reader names that line; an empty cell there loses nothing and is passed over.
    struct Case {
        const char *text;
        const char *told;
    } cases[] = {
        {"ColCount>3\r\nRowCount>2\r\n0,0>a\r\n5,5>lost text\r\n1,0>b\r\n", "строка 4: 5,5>lost text"},
        {"ColCount>3\r\nRowCount>2\r\n0,0>a\r\n2,2>x\r\n", "строка 4: 2,2>x"},
        {"0,1>early\r\nColCount>2\r\nRowCount>2\r\n", "строка 1: 0,1>early"},
        {"ColCount>3\r\nRowCount>2\r\n0,0>a\r\n0,1>\r\n1,0>\r\n1,1>\r\n5,5>\r\n2,0>\r\n2,1>c\r\n", ""},
    };
    for (const Case &c : cases) {
        TableModel t;
        ReadExpecting(t, c.text, c.told);
    }
}

TEST(UtilTblFiles, BrokenLinesThatLoseOrChangeTheTableAreTold)
{
    // Each would draw a table other than the file's without a word: the reader names the line
    // and reads on.
    const std::string head = "ColCount>2\r\nRowCount>3\r\n";
    struct Case {
        std::string text, told;
        int fixedRows;
        std::string cell; // cell 1,0 as read
    } cases[] = {
        // More fixed rows than the table has rows: the fixed zone is kept below the count.
        {head + "FixedRows>5\r\n1,0>b\r\n", "строка 3: FixedRows>5", 2, "b"},
        {head + "FixedRows>3\r\n", "строка 3: FixedRows>3", 2, ""},
        {"FixedRows>1\r\n" + head, "строка 1: FixedRows>1", 0, ""}, // before its count: lost
        // NUL bytes: the text is read without them.
        {head + std::string("1,0>ab\0\0cd\r\n", 11), "строка 3: 1,0>ab??cd", 0, "abcd"},
        {head + "1,0>b\r\n" + std::string(40, '\0') + "\r\n", "строка 4: " + std::string(40, '?'), 0, "b"},
        // A cell line without its comma.
        {head + "0,0>a\r\n10>b\r\n", "строка 4: 10>b", 0, ""},
        {head + "1.0>b\r\n", "строка 3: 1.0>b", 0, ""},
        {head + ">b\r\n", "строка 3: >b", 0, ""},
        // A second count after the cells (here it drops column 1's text).
        {head + "1,0>b\r\nColCount>1\r\n", "строка 4: ColCount>1", 0, ""},
        {head + "RowCount>3\r\n1,0>b\r\n", "строка 3: RowCount>3", 0, "b"},
        // Lines of other keys are passed over as before.
        {head + "FixedRows>2\r\nSomeKey>1\r\n0,0>\r\n0,1>\r\n0,2>\r\n1,0>b\r\n1,1>\r\n1,2>\r\n", "", 2, "b"},
    };
    for (const Case &c : cases) {
        TableModel t;
        ReadExpecting(t, c.text, c.told);
        EXPECT_EQ(t.FixedRows(), c.fixedRows) << c.text;
        EXPECT_EQ(t.Cell(1, 0), c.cell) << c.text;
    }
}

// The writer ends every line and gives every cell once: a file cut short, or with cell lines
// lost or doubled, would draw another table without a word.
TEST(UtilTblFiles, CutLostAndDoubledCellLinesAreTold)
{
    TableModel m;
    m.SetColCount(2);
    m.SetRowCount(3);
    const char *texts[] = {"a", "b", "c", "d", "e", "two words"};
    for (int k = 0; k < 6; ++k)
        m.SetCell(k / 3, k % 3, texts[k]);
    const std::string whole = TblFileText(m); // lines 25-30: 0,0 0,1 0,2 1,0 1,1 1,2
    auto without = [&](const std::string &line) {
        std::string s = whole;
        s.erase(s.find(line), line.size());
        return s;
    };
    const size_t firstCell = whole.find("0,0>");
    struct Case {
        std::string text, told;
        std::string lastCell; // cell 1,2 as read
    } cases[] = {
        {whole, "", "two words"},
        {whole.substr(0, whole.size() - 2), "строка 30: 1,2>two words", "two words"},
        {whole.substr(0, whole.size() - 8), "строка 30: 1,2>two", "two"},
        {without("1,0>d\r\n"), "нет строки ячейки 1,0", "two words"},
        {whole.substr(0, firstCell + 7), "нет строк ячеек: 0,1 0,2 1,0 ... (всего 5)", ""},
        {whole.substr(0, firstCell), "нет строк ячеек: 0,0 0,1 0,2 ... (всего 6)", ""},
        {without("1,1>e\r\n") + "1,2>again\r\n1,1>e\r\n", "строка 30: 1,2>again", "again"},
    };
    for (const Case &c : cases) {
        TableModel t;
        ReadExpecting(t, c.text, c.told);
        EXPECT_EQ(t.Cell(1, 2), c.lastCell) << c.told;
        EXPECT_EQ(t.Cell(0, 0), c.text.size() > firstCell ? "a" : "") << c.told;
    }
}

// Something that is there under the name but is no file is named for what it is, not missing;
// a named pipe is not opened (that would wait for a writer).
TEST(UtilTblFiles, FoldersPipesAndDevicesAreToldForWhatTheyAre)
{
    TScriptedDialogsGuard dialogs;
    TempDir dir;
    const AnsiString folder = dir.File("folder.tbl"), pipe = dir.File("pipe.tbl");
    fs::create_directory(folder);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        AnsiString name;
        const char *what;
    } cases[] = {
        {folder, "это папка, а не файл"},
        {pipe, "это именованный канал, а не файл"},
        {"/dev/null", "это устройство, а не файл"},
    };
    for (const Case &c : cases) {
        TableModel t;
        t.SetColCount(5);
        EXPECT_FALSE(LoadTblFile(t, c.name));
        EXPECT_EQ(t.ColCount(), 5);
        ASSERT_FALSE(dialogs->Messages.empty());
        EXPECT_EQ(dialogs->Messages.back().Text, Ansi("Tbl-файл не читается\r\n") + c.name + "\r\n" + Ansi(c.what));
        EXPECT_EQ(dialogs->Messages.back().Type, TMsgDlgType::mtWarning);
    }
    EXPECT_EQ(dialogs->Messages.size(), 3u);
}

// A file of many short lines is read in place: the reading needs no more than a small share of
// the file's bytes again.
TEST(UtilTblFiles, ManyLinesCostNoMoreThanTheirBytes)
{
    TScriptedDialogsGuard dialogs;
    const std::string text = TblFileText(GoldenModel()) + std::string(5'000'000, '\n');
    TableModel t;
    const scx_test::TReadCost cost = scx_test::ReadCostOf([&] { EXPECT_TRUE(LoadTblText(t, text, "many.tbl")); });
    EXPECT_LT(cost.PeakRise, int64_t(text.size()));
    EXPECT_EQ(TblFileText(t), TblFileText(GoldenModel()));
    EXPECT_TRUE(dialogs->Messages.empty());
}

TEST(UtilTblFiles, MissingAndBusyFiles)
{
    TScriptedDialogsGuard dialogs;
    TempDir dir;
    TableModel t;
    t.SetColCount(5);
    const AnsiString missing = dir.File("none.tbl");
    EXPECT_FALSE(LoadTblFile(t, missing));
    EXPECT_EQ(t.ColCount(), 5);
    const AnsiString noFolder = dir.File("no/such/folder/x.tbl");
    EXPECT_FALSE(SaveTblFile(t, noFolder));
    EXPECT_FALSE(SaveGridToText(t, noFolder, ";", 0));
    EXPECT_FALSE(LoadTextToGrid(t, missing, true, 1, 1, ";"));
    ASSERT_EQ(dialogs->Messages.size(), 4u);
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Нет tbl-файла загрузки") + "\r\n" + missing);
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
    // the cause, not "busy"
    EXPECT_EQ(dialogs->Messages[1].Text, Ansi("Файл ") + noFolder + "\r\n" + Ansi("нельзя создать: нет такой папки"));
    EXPECT_EQ(dialogs->Messages[1].Type, TMsgDlgType::mtInformation);
    EXPECT_EQ(dialogs->Messages[1].Buttons, TMsgDlgButtons(mbOK));
    EXPECT_EQ(dialogs->Messages[2].Text, dialogs->Messages[1].Text);
    EXPECT_EQ(dialogs->Messages[3].Text, Ansi("Файл ") + missing + "\r\n" + Ansi("нельзя прочитать: нет такого файла"));
    // A file the system cannot read is told by its cause, not called busy.
    EXPECT_FALSE(LoadTblFile(t, "/proc/self/mem"));
    ASSERT_EQ(dialogs->Messages.size(), 5u);
    EXPECT_EQ(dialogs->Messages[4].Text, Ansi("Файл /proc/self/mem\r\nнельзя прочитать: ошибка ввода-вывода"));
}

TEST(UtilTblFiles, AFileTooLargeIsRefusedUnread)
{
    // A table followed by 1.5 GB of padding (a sparse file: no disk, no time to write it).
    TScriptedDialogsGuard dialogs;
    TempDir dir;
    const AnsiString name = dir.File("padded.tbl", TblFileText(GoldenModel()));
    fs::resize_file(name, (int64_t(3) << 29));
    TableModel t;
    t.SetColCount(5);
    bool loaded = true;
    const scx_test::TReadCost cost = scx_test::ReadCostOf([&] { loaded = LoadTblFile(t, name); });
    EXPECT_FALSE(loaded);
    EXPECT_EQ(t.ColCount(), 5);
    EXPECT_LT(cost.Read, 1 << 20);
    EXPECT_LT(cost.PeakRise, 32 << 20);
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Tbl-файл не читается\r\n") + name +
                                             Ansi("\r\nразмер файла 1536 МБ больше допустимого (32 МБ)"));
    EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtWarning);
    // Within the bound, the table is read.
    fs::resize_file(name, MaxTblFileBytes);
    EXPECT_TRUE(LoadTblFile(t, name));
    EXPECT_EQ(t.ColCount(), 2);
}

TEST(UtilTblFiles, ATableTooLargeToReadAgainIsNotWritten)
{
    // 100 x 100 cells of 3,400 characters: more than the reader takes, so the save is refused
    // and the old file kept; one character a cell less is written and read back.
    TScriptedDialogsGuard dialogs;
    TempDir dir;
    const AnsiString name = dir.File("big.tbl", TblFileText(GoldenModel()));
    const std::string old = *ReadWholeFile(name);
    TableModel t;
    t.SetColCount(100);
    t.SetRowCount(100);
    for (int c = 0; c < 100; ++c)
        for (int r = 0; r < 100; ++r)
            t.SetCell(c, r, std::string(3400, 'x'));
    ASSERT_GT(int64_t(TblFileText(t).size()), MaxTblFileBytes);
    EXPECT_FALSE(SaveTblFile(t, name));
    EXPECT_EQ(*ReadWholeFile(name), old);
    ASSERT_EQ(dialogs->Messages.size(), 1u);
    EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Файл ") + name +
                                             Ansi("\r\nнельзя записать: размер таблицы 33 МБ больше допустимого (32 МБ)"));
    for (int c = 0; c < 100; ++c)
        for (int r = 0; r < 100; ++r)
            t.SetCell(c, r, std::string(3300, 'x'));
    ASSERT_TRUE(SaveTblFile(t, name));
    TableModel back;
    ASSERT_TRUE(LoadTblFile(back, name));
    EXPECT_EQ(back.Cell(99, 99), std::string(3300, 'x'));
    EXPECT_EQ(dialogs->Messages.size(), 1u);
}

TEST(UtilTblFiles, RandomModelsRoundTripByteForByte)
{
    TScriptedDialogsGuard dialogs;
    std::mt19937 rng(20261212);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto text = [&]() {
        std::string s;
        for (int n = pick(0, 12); n > 0; --n)
            s += char(pick(0, 255)); // any byte: CR, LF and NUL are encoded, ">" and "," stay in the value
        return s;
    };
    for (int round = 0; round < 60; ++round) {
        TableModel t;
        t.SetColCount(round == 0 ? 100 : pick(1, 12));
        t.SetRowCount(round == 0 ? 100 : pick(1, 12));
        t.SetFixedCols(pick(0, 50));
        t.SetFixedRows(pick(0, 50));
        t.OffsLeft = pick(0, 50);
        t.OffsRight = pick(0, 50);
        t.OffsTop = pick(0, 50);
        t.OffsDown = pick(0, 50);
        for (int f = 0; f < TableModel::FlagCount; ++f)
            *t.Flag(f) = pick(0, 1) == 1;
        t.TitleText = pick(0, 2) ? text() + "\r\n" + text() : "";
        for (int c = 0; c < t.ColCount(); ++c)
            t.SetColWidth(c, pick(0, 400));
        for (int r = 0; r < t.RowCount(); ++r)
            t.SetRowHeight(r, pick(0, 400));
        for (int c = 0; c < t.ColCount(); ++c)
            for (int r = 0; r < t.RowCount(); ++r)
                t.SetCell(c, r, text());
        const AnsiString first = TblFileText(t);
        TableModel back;
        LoadTblText(back, first, "r.tbl");
        ASSERT_EQ(TblFileText(back), first) << "round " << round;
    }
    EXPECT_TRUE(dialogs->Messages.empty());
}

TEST(UtilTblFiles, EveryCellTextComesBackFromTheFile)
{
    TScriptedDialogsGuard dialogs;
    std::string everyByte;
    for (int c = 0; c < 256; ++c)
        if (c != '\r' && c != '\n')
            everyByte += char(c);
    // text in the model, text read back (line breaks come back as CR LF)
    struct Case { std::string text, back; } cases[] = {
        {everyByte + "\r\n" + everyByte, everyByte + "\r\n" + everyByte},
        {Ansi("Многострочный\nтекст"), Ansi("Многострочный\r\nтекст")},
        {"a\rb\n\nc\r", "a\r\nb\r\n\r\nc\r\n"},
        {"#13#10", "#13#10"},
        {"#10 #13 #13# 10 ##13#10#", "#10 #13 #13# 10 ##13#10#"},
        {"#3513#10 #353513#10 #35 #3", "#3513#10 #353513#10 #35 #3"},
        {"x#13#1013#10\r\n#13#10\r\n", "x#13#1013#10\r\n#13#10\r\n"},
        {"two\r\nlines", "two\r\nlines"},
        // NUL, and texts that look like its code or sit beside it.
        {std::string("\0", 1), std::string("\0", 1)},
        {std::string("#0\0#0#0\0\0#", 9), std::string("#0\0#0#0\0\0#", 9)},
        {std::string("#\0#35\0\r\n#", 10), std::string("#\0#35\0\r\n#", 10)},
        {"#0#0 #350#0 #0#13#10 #0", "#0#0 #350#0 #0#13#10 #0"},
    };
    for (const Case &c : cases) {
        TableModel t;
        t.SetColCount(2);
        t.SetCell(1, 0, c.text);
        t.TitleText = c.text;
        const AnsiString file = TblFileText(t);
        EXPECT_EQ(file.find('\0'), AnsiString::npos) << c.text; // the next open would call it damaged
        TableModel back;
        LoadTblText(back, file, "r.tbl");
        EXPECT_EQ(back.Cell(1, 0), c.back) << c.text;
        EXPECT_EQ(back.TitleText, c.back);
    }
    // Files of older writers: only "#13#10" was a code.
    TableModel old;
    LoadTblText(old, "ColCount>1\r\nRowCount>1\r\n0,0>a#13#10b#10c#13d#35e\r\n", "old.tbl");
    EXPECT_EQ(old.Cell(0, 0), "a\r\nb#10c#13d#35e");
    EXPECT_TRUE(dialogs->Messages.empty());
}

TEST(UtilTblFiles, OnlyTableFilesCountAsTables)
{
    std::mt19937 rng(7);
    std::string noise;
    for (int i = 0; i < 4096; ++i)
        noise += char(std::uniform_int_distribution<int>(0, 255)(rng));
    struct Case { std::string bytes; bool table; } cases[] = {
        {TblFileText(GoldenModel()), true},
        {"RowCount>2\nColCount>3\n", true},
        {noise, false},
        {"", false},
        {"ColCount>3\r\n", false},
        {"ColCount>x\r\nRowCount>2\r\n", false},
        {"%PDF-1.4\r\n0,0>text\r\n", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsTblText(c.bytes), c.table) << c.bytes.substr(0, 30);
}

// ---- plain-text import and export ----

TableModel Grid(int cols, int rows, int fixedCols = 0, int fixedRows = 0)
{
    TableModel t;
    t.SetColCount(cols);
    t.SetRowCount(rows);
    t.SetFixedCols(fixedCols);
    t.SetFixedRows(fixedRows);
    return t;
}

std::vector<std::string> Cells(const TableModel &t, bool byRows)
{
    std::vector<std::string> out;
    int outer = byRows ? t.RowCount() : t.ColCount(), inner = byRows ? t.ColCount() : t.RowCount();
    for (int o = 0; o < outer; ++o)
        for (int i = 0; i < inner; ++i)
            out.push_back(byRows ? t.Cell(i, o) : t.Cell(o, i));
    return out;
}

TEST(UtilTextImport, WholeTableModes)
{
    TempDir dir;
    const AnsiString nine = dir.File("nine.txt", "1;2;3;\r\n4;5;6;\r\n7;8;9\r\n");
    const AnsiString ten = dir.File("ten.txt", "1;2;3;4;5;6;7;8;9;10\n");

    TableModel t = Grid(3, 3);
    ASSERT_TRUE(LoadTextToGrid(t, nine, true, 0, 10, ";"));
    // Lines are joined with the delimiter, so the empty field after "3;" stays a cell.
    EXPECT_EQ(Cells(t, true), (std::vector<std::string>{"1", "2", "3", "", "4", "5", "6", "", "7"}));

    t = Grid(3, 3);
    ASSERT_TRUE(LoadTextToGrid(t, ten, true, 0, 11, ";"));
    EXPECT_EQ(Cells(t, false), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(t.StatusText, Ansi("Неполная загрузка Таблицы из Файла"));
    EXPECT_EQ(t.ColCount(), 3); // the whole-table modes never grow the grid

    t = Grid(3, 3);
    const AnsiString exact = dir.File("exact.txt", "1;2;3;4;5;6;7;8;9\r\n");
    std::vector<AnsiString> statuses;
    t.OnStatus = [&statuses](const AnsiString &s) { statuses.push_back(s); };
    ASSERT_TRUE(LoadTextToGrid(t, exact, true, 0, 10, ";"));
    EXPECT_EQ(Cells(t, true), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(statuses, (std::vector<AnsiString>{Ansi("Файл загружен в Таблицу")}));

    // Outside the fixed zone: fills from cell (1,1) on; CR LF as the delimiter takes lines.
    t = Grid(3, 3, 1, 1);
    const AnsiString lines = dir.File("lines.txt", "a\r\nb\r\nc\r\nd\r\n");
    ASSERT_TRUE(LoadTextToGrid(t, lines, false, 0, 10, "\r\n"));
    EXPECT_EQ(Cells(t, true), (std::vector<std::string>{"", "", "", "", "a", "b", "", "c", "d"}));
}

TEST(UtilTextImport, LinesIntoRowsAndColumns)
{
    TempDir dir;
    const AnsiString file = dir.File("rows.txt", "a;b;c;\r\nd\r\n\r\ne;f\r\n");

    TableModel t = Grid(1, 1);
    ASSERT_TRUE(LoadTextToGrid(t, file, true, 2, 1, ";"));
    EXPECT_EQ(t.RowCount(), 5);
    EXPECT_EQ(t.ColCount(), 3);
    EXPECT_EQ(Cells(t, true), (std::vector<std::string>{"", "", "", "a", "b", "c", "d", "", "", "", "", "", "e", "f", ""}));

    t = Grid(2, 2, 1, 1);
    ASSERT_TRUE(LoadTextToGrid(t, file, false, 1, 2, ";"));
    EXPECT_EQ(t.ColCount(), 5);
    EXPECT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.Cell(1, 1), "a");
    EXPECT_EQ(t.Cell(1, 2), "b"); // the third field does not fit below the start row
    EXPECT_EQ(t.Cell(2, 1), "d");
    EXPECT_EQ(t.Cell(4, 2), "f");
    EXPECT_EQ(t.StatusText, Ansi("Файл загружен в Таблицу"));

    // CR LF as delimiter: each line one cell of the chosen row (mode 21) or column (mode 22).
    const AnsiString five = dir.File("five.txt", "1\n2\n3\n4\n5\n");
    t = Grid(2, 2);
    ASSERT_TRUE(LoadTextToGrid(t, five, true, 2, 1, "\r\n"));
    EXPECT_EQ(t.ColCount(), 5);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(t.Cell(c, 1), std::to_string(c + 1));
    t = Grid(2, 2);
    ASSERT_TRUE(LoadTextToGrid(t, five, true, 1, 2, "\r\n"));
    EXPECT_EQ(t.RowCount(), 5);
    EXPECT_EQ(t.Cell(0, 4), "5");
}

TEST(UtilTextExport, ColumnsAndRows)
{
    TempDir dir;
    TableModel t = Grid(2, 3);
    t.SetCell(0, 0, "a");
    t.SetCell(1, 0, "b");
    t.SetCell(0, 1, "c\r\nd");
    t.SetCell(1, 2, "f");
    const AnsiString cols = dir.File("cols.txt"), rows = dir.File("rows.txt");
    ASSERT_TRUE(SaveGridToText(t, cols, ";", 0));
    ASSERT_TRUE(SaveGridToText(t, rows, "\t", 1));
    EXPECT_EQ(ReadBytes(cols), "a;c\r\nd;\r\nb;;f\r\n");
    EXPECT_EQ(ReadBytes(rows), "a\tb\r\nc\r\nd\t\r\n\tf\r\n");
}

TEST(UtilTableModelCounts, ControlsLimitTheValues)
{
    TableModel t;
    std::vector<TTableCount> changes;
    t.OnCountChanged = [&changes](TTableCount c) { changes.push_back(c); };
    t.SetColCount(0);
    EXPECT_EQ(t.ColCount(), 1);
    t.SetColCount(1000);
    EXPECT_EQ(t.ColCount(), 100);
    t.SetFixedCols(70);
    EXPECT_EQ(t.FixedCols(), 50);
    t.SetColCount(10);
    EXPECT_EQ(t.FixedCols(), 9);
    t.SetCell(9, 0, "kept");
    t.SetColCount(12);
    EXPECT_EQ(t.Cell(9, 0), "kept");
    t.SetColCount(5);
    t.SetColCount(12);
    EXPECT_EQ(t.Cell(9, 0), "");
    EXPECT_EQ(t.Cell(-1, 0), "");
    EXPECT_EQ(changes.size(), 7u);
    EXPECT_TRUE(t.Modified);
}

} // namespace
