// Whole pages of realistic documents and of the example documents, on the preview and on paper
// (tests/generator/checks).
#include "GeneratorTestUtil.h"
#include "PageChecks.h"

#include "generator/Ufunc5sRender.h"

#include "platform/AnsiString.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace {

struct TDoc {
    TStrings Lines;
    TSpecSetParams Params;
};

// A document with its parameters (name.ini beside it, when there is one).
TDoc LoadDoc(const std::string &base)
{
    TDoc d;
    QFile f(QString::fromStdString(base + ".txt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << base;
    d.Lines = SplitLines(f.readAll().toStdString());
    if (QFile::exists(QString::fromStdString(base + ".ini"))) {
        TIniFile ini(FromLocalFileName(QString::fromStdString(base + ".ini")));
        d.Params.Load(ini);
    }
    return d;
}

// Every shown page of a document of tests/fixtures/generator/pages, and one page on paper
// (600-dpi pages are slow under the sanitizers; the page_check tool checks them all).
void CheckRealistic(const char *name, int paperPage)
{
    TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/" + name);
    pagecheck::TCheckOptions o;
    o.PaperPages = {paperPage};
    pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
    EXPECT_GT(r.Paper.Justified, 5) << name;
    EXPECT_TRUE(r.Faults.empty()) << name << ":\n" << r.Text();
}

} // namespace

// Each in its document font and size: Times New Roman M, Arial L, Courier New S, and a short one
// in Times New Roman L with running titles holding links.
TEST(PageChecks, ManualInTimesNewRoman) { CheckRealistic("manual", 1); }
TEST(PageChecks, ReportInArialLarge) { CheckRealistic("report", 1); }
TEST(PageChecks, LectureInSmallCourierNew) { CheckRealistic("lecture", 1); }
TEST(PageChecks, MemoWithRunningTitles) { CheckRealistic("memo", 1); }
// A course paper whose running titles hold more lines than fit above and below the text: the
// lines past the paper's edge are left out and named by one warning a title.
TEST(PageChecks, CourseworkWithTallRunningTitles) { CheckRealistic("coursework", 2); }

// A report whose running title is centred on the row of a page number in the middle: on the
// preview and on paper the number stands clear of the title, at the top and at the bottom.
TEST(PageChecks, CentredTitleKeepsClearOfTheNumberInTheMiddle)
{
    for (bool top : {true, false}) {
        SCOPED_TRACE(top ? "top" : "bottom");
        TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/lab");
        if (!top) {
            std::swap(d.Params.cbTopColont, d.Params.cbDownColont);
            std::swap(d.Params.cbTopOnePage, d.Params.cbDownOnePage);
            std::swap(d.Params.cmbTopColont, d.Params.cmbDownColont);
            d.Params.rgNumPage = 4;
        }
        pagecheck::TCheckOptions o;
        o.PaperPages = {2};
        pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
        EXPECT_TRUE(r.Faults.empty()) << r.Text();
    }
}

// The page numbers of a contents list are links: each PDF rectangle covers its number, not the
// dots that lead to it.
TEST(PageChecks, ContentsPageNumberLinksCoverTheirNumbers)
{
    TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/lab");
    pagecheck::TCheckOptions o;
    o.PreviewPages = {1};
    o.PaperPages = {1};
    o.Pdf = true;
    pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_EQ(r.Links, 3);
    EXPECT_EQ(r.LinksOff, 0);
}

// A paragraph run in after a heading, in sizes where its middle lines are laid out with whole
// blanks that leave them short on the preview: they end on the edge with even gaps.
TEST(PageChecks, RunInParagraphsInOtherSizes)
{
    using pagecheck::TFault;
    for (auto [name, size] : {std::pair{"manual", 0}, std::pair{"lecture", 2}}) {
        TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/" + name);
        d.Params.rgFont = 0;
        d.Params.rgSize = size;
        pagecheck::TCheckOptions o;
        o.PreviewPages = {2};
        pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
        EXPECT_TRUE(r.Of({TFault::Gap, TFault::Edge}).empty()) << name << ":\n" << r.Text();
        EXPECT_GT(r.Screen.Justified, 5) << name;
    }
}

// The example documents of the program folder: their text and list lines read right on the
// preview, and nothing they draw (frames and shapes included) stands outside the text area.
TEST(PageChecks, ExampleDocumentsReadRight)
{
    using pagecheck::TFault;
    for (const char *name : {"_demofl1", "_demofl2", "_demofl3", "_demofl4", "_demofl5"}) {
        TDoc d = LoadDoc(AnsiToUtf8(InFilesFolder()) + name);
        pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, {});
        std::vector<std::string> f = r.Of({TFault::Message, TFault::Source, TFault::Ink, TFault::Words, TFault::Style,
                                           TFault::Gap, TFault::Edge, TFault::Margin, TFault::Size,
                                           TFault::Markup, TFault::Grid, TFault::Over, TFault::Cut, TFault::Column,
                                           TFault::Place});
        EXPECT_TRUE(f.empty()) << name << ":\n" << r.Text();
    }
}

// Every page of every example on both devices: the same lines with the same characters, the
// signs of formulas included (a limit arrow whose head the screen draws larger, empty lines
// inside a frame that one device writes as blanks).
TEST(PageChecks, ExamplesShowTheSameTextOnPreviewAndPaper)
{
    using pagecheck::TFault;
    for (const char *name : {"_demofl1", "_demofl2", "_demofl3", "_demofl4", "_demofl5", "_archfl3", "_linkhelp"}) {
        TDoc d = LoadDoc(AnsiToUtf8(InFilesFolder()) + name);
        pagecheck::TCheckOptions o;
        o.PaperPages = {0};
        pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
        EXPECT_TRUE(r.Of({TFault::Devices}).empty()) << name << ":\n" << r.Text();
    }
}

namespace {

// The checks of a document's first page (preview and paper) in one font and size.
pagecheck::TReport CheckFirstPage(TDoc d, int font, int size)
{
    d.Params.rgFont = font;
    d.Params.rgSize = size;
    pagecheck::TCheckOptions o;
    o.PaperPages = {1};
    return pagecheck::CheckDocument(d.Lines, d.Params, o);
}

} // namespace

// Contents entries whose titles run to the end of a line, in each font and size: the page number
// after the dots stays within the margin (the title's last word goes on to a line of its own).
TEST(PageChecks, ContentsEntriesThatFillTheirLineKeepTheirNumberInside)
{
    const std::string words = "Порядок подготовки созыва и проведения общего собрания собственников помещений в "
                              "многоквартирном доме в очной и заочной форме";
    TDoc d;
    d.Lines = {Utf8ToAnsi("[lh]Содержание"),
               Utf8ToAnsi("[l](type=\"1\" lipref=\"\" lidelim=\".\" liposit=\"\" lilength=\"\" lioff=\"\" "
                          "liwidth=\"\" listyle=\"\" lifont=\"\" lhsize=\"\" shift=\"\")")};
    // Titles a word longer each: in every setting some of them end right at the line's end.
    std::vector<std::string> titles;
    for (size_t at = words.find(' '); at != std::string::npos; at = words.find(' ', at + 1))
        titles.push_back(words.substr(0, at));
    titles.push_back(words);
    for (size_t k = 0; k < titles.size(); ++k)
        d.Lines.push_back(Utf8ToAnsi("[li]" + titles[k] + "[pn]([r](bmark:m" + std::to_string(k) + ",\"pglink\"))"));
    d.Lines.push_back("[/l]");
    for (size_t k = 0; k < titles.size(); ++k)
        d.Lines.push_back(Utf8ToAnsi("[m](m" + std::to_string(k) + ")[pp]Раздел " + std::to_string(k + 1) + ".[/p]"));
    for (int font = 0; font < 3; ++font)
        for (int size = 0; size < 3; ++size) {
            SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
            pagecheck::TReport r = CheckFirstPage(d, font, size);
            EXPECT_TRUE(r.Faults.empty()) << r.Text();
        }
}

// Words in brackets right after a style tag are text, not the tag's argument: their blanks are
// widened with the other gaps of a full line.
TEST(PageChecks, BracketedWordsAfterAStyleTagSpreadLikeTheRest)
{
    TDoc d;
    d.Lines = {Utf8ToAnsi("[p]Отряд состоял из девяти человек [b](очень опытных и хорошо подготовленных)[/b] начальника, "
                          "двух научных сотрудников, топографа, фотографа и четырёх студентов. Базовый лагерь стоял у "
                          "устья ручья, откуда до самого дальнего поселения было около двенадцати километров.[/p]")};
    for (auto [font, size] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}}) {
        pagecheck::TReport r = CheckFirstPage(d, font, size);
        EXPECT_TRUE(r.Of({pagecheck::TFault::Gap}).empty()) << font << "/" << size << ":\n" << r.Text();
    }
}

// Words in brackets opening a paragraph ("[p](see the appendix) The team...") are text too: on
// paper the gap after them is widened like the others, in every font and size.
TEST(PageChecks, BracketedWordsOpeningAParagraphSpreadLikeTheRest)
{
    TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/bracketed");
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            d.Params.rgFont = font;
            d.Params.rgSize = size;
            pagecheck::TCheckOptions o;
            o.PaperPages = {1};
            pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
            EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
            EXPECT_GE(r.Paper.Justified, 2) << font << "/" << size;
        }
}

// A tab or another control character inside a word draws as a blank that fitting leaves alone:
// the gaps that fitting spreads stay alike on a full line around it, in every font.
TEST(PageChecks, ABlankOfAControlCharacterIsNoGapOfFitting)
{
    TDoc d;
    d.Lines = {Utf8ToAnsi("[p]Отряд состоял из девяти человек: начальника, двух научных сотрудников, топографа,\t"
                          "фотографа и четырёх студентов. Базовый лагерь стоял у устья ручья, откуда до самого "
                          "дальнего поселения было около двенадцати километров по прямой.[/p]")};
    for (auto [font, size] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 1}, std::pair{2, 2}}) {
        pagecheck::TReport r = CheckFirstPage(d, font, size);
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
    }
}

// A last line keeps a field of blanks as written: on the preview it is as wide as on paper, the
// font's own blanks, though a whole-pixel blank is narrower.
TEST(PageChecks, LastLineKeepsAFieldOfBlanks)
{
    TDoc d;
    d.Lines = {Utf8ToAnsi("[p]Цвет фрагмента: [cl](red)красный[cl](none), [cl](green)зеленый[cl](none),"),
               Utf8ToAnsi("[cl](blue)синий[cl](none). Стили: [i]курсив[/i], [b]жирный[/b], [u]подчеркнутый[/u],"),
               Utf8ToAnsi("[b][i]жирный курсив[/i][/b]. Поле из пробелов:[sp](8)конец поля.[/p]")};
    for (auto [font, size] : {std::pair{0, 0}, std::pair{2, 1}}) {
        pagecheck::TReport r = CheckFirstPage(d, font, size);
        EXPECT_TRUE(r.Of({pagecheck::TFault::Gap}).empty()) << font << "/" << size << ":\n" << r.Text();
    }
}

// A paragraph indented by blanks starts on the preview where paper starts it.
TEST(PageChecks, IndentedParagraphStartsAsOnPaper)
{
    TDoc d;
    d.Lines = {Utf8ToAnsi("[p]Текст до цитаты.[/p]"), "[sh](6|6)",
               Utf8ToAnsi("[pp]Абзац со сдвигом левой и правой границы на шесть пробелов. Так удобно выделять цитаты"),
               Utf8ToAnsi("и замечания внутри основного текста.[/p]"), "[sh](0)"};
    for (auto [font, size] : {std::pair{2, 1}, std::pair{0, 0}, std::pair{1, 2}}) {
        pagecheck::TReport r = CheckFirstPage(d, font, size);
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
    }
}

// A table whose header row holds turned text: the preview and paper show the same lines, the
// turned words apart from the row under them.
TEST(PageChecks, TurnedHeaderTextReadsAlikeOnBothDevices)
{
    TDoc d;
    d.Lines = {Utf8ToAnsi("[pp]Таблица с диагональю в углу и вертикальным текстом в шапке:[/p]"),
               "[t](INFILES\\_demotab3.tbl)", Utf8ToAnsi("[pp]Конец примера.[/p]")};
    for (int font : {0, 1, 2}) {
        pagecheck::TReport r = CheckFirstPage(d, font, 0);
        EXPECT_TRUE(r.Faults.empty()) << font << ":\n" << r.Text();
    }
}

// What a reader of the example documents would call wrong beyond the page checks: two lines
// drawn over each other, a doubled bracket, a blank just inside an opening bracket, and a
// closing bracket glued to the next word.
TEST(PageChecks, ExampleDocumentsShowNoCrowdedLinesOrStrayBrackets)
{
    for (const char *name : {"_demofl1", "_demofl2", "_demofl3", "_demofl4", "_demofl5", "_archfl3", "_linkhelp"}) {
        TDoc d = LoadDoc(AnsiToUtf8(InFilesFolder()) + name);
        TScriptedDialogsGuard dialogs;
        TGeneratorState state;
        IGeneratorHost host;
        ASSERT_TRUE(LayoutDocument(state, d.Lines, d.Params, host)) << name;
        for (int page = 1; page <= state.PageCount; ++page) {
            pagecheck::TTextRecorder rec;
            ASSERT_EQ(DrawPreview(state, Ansi(std::to_string(page)), d.Params, host), TGenerateResult::Shown) << name;
            const std::string at = std::string(name) + " p." + std::to_string(page);
            const std::vector<pagecheck::TLine> lines = pagecheck::LinesOf(rec.Items, pagecheck::ScreenArea(state));
            ASSERT_FALSE(lines.empty()) << at;
            for (size_t k = 0; k < lines.size(); ++k) {
                const std::vector<pagecheck::TChar> &cs = lines[k].Chars;
                std::u32string text;
                for (size_t i = 0; i < cs.size(); ++i) {
                    const bool blank = pagecheck::IsBlankChar(cs[i].Ch);
                    text += blank ? U' ' : cs[i].Ch;
                    // A closing bracket with a letter less than half a blank after it.
                    if (cs[i].Ch == U')' && i + 1 < cs.size() && QChar::isLetter(cs[i + 1].Ch)) {
                        EXPECT_GE(cs[i + 1].X1 - cs[i].X2, cs[i].Space / 2) << at << ": glued after \u00AB)\u00BB in line " << k;
                    }
                }
                const std::string where =
                    at + ": \u00AB" + QString::fromUcs4(text.data(), qsizetype(text.size())).toStdString() + "\u00BB";
                EXPECT_EQ(text.find(U"[["), std::u32string::npos) << where;
                EXPECT_EQ(text.find(U"( "), std::u32string::npos) << where;
            }
            // A line drawn over another may be taken for one line.
            pagecheck::TReport over;
            pagecheck::CheckTextOver(lines, at, over, over.Screen);
            EXPECT_TRUE(over.Faults.empty()) << over.Text();
        }
    }
}

namespace {

using pagecheck::TFault;

// Documents with pictures and tables: the program folder holds the build's INFILES pictures and
// the documents' tables (tbl/).
class PageChecksOfObjects : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    void SetUp() override
    {
        const QString bin = Dir.path() + "/";
        QDir(Dir.path()).mkpath("INFILES");
        QDir(Dir.path()).mkpath("tbl");
        const QString infiles = LocalFileName(ProgramFolder()) + "INFILES/";
        for (const char *f : {"_demopic1.gif", "_demopic2.bmp", "_logo.gif", "logot00.jpg", "logot01.jpg"})
            ASSERT_TRUE(QFile::copy(infiles + f, bin + "INFILES/" + f)) << f;
        const QString tables = QString(SCX_FIXTURES) + "/generator/pages/tbl/";
        for (const char *f : {"stock.tbl", "prices.tbl", "staff.tbl", "costs.tbl", "fuel.tbl", "duties.tbl", "equipment.tbl",
                              "lens.tbl", "trees.tbl", "soil.tbl", "series1.tbl", "series2.tbl", "summary.tbl",
                              "narrow.tbl"})
            ASSERT_TRUE(QFile::copy(tables + f, bin + "tbl/" + f)) << f;
        SetProgramFolder(FromLocalFileName(bin));
    }
    void TearDown() override { SetProgramFolder(""); }
    // Every shown page and page 1 (or the pages given, {0}: all) on paper (and in the PDF, with
    // pdf set). font and size (when not -1) replace the document's.
    static void Check(const char *name, bool pdf, int font = -1, int size = -1, std::vector<int> paper = {1})
    {
        TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/" + name);
        if (font >= 0)
            d.Params.rgFont = font;
        if (size >= 0)
            d.Params.rgSize = size;
        pagecheck::TCheckOptions o;
        o.PaperPages = paper;
        o.Pdf = pdf;
        pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
        if (pdf) {
            EXPECT_GE(r.Links, 1);
        }
        EXPECT_TRUE(r.Faults.empty()) << r.Text();
    }
};

} // namespace

// Styled words and sentences before links, links in list items (Arial M): every line reads right
// on both devices, and every link rectangle of the PDF covers its link's text and no other word.
TEST_F(PageChecksOfObjects, LinksAfterStyledWordsInArial)
{
    Check("links", true);
}

// The same in Times New Roman M: an item line the long link after it leaves short is full on
// paper, and the preview spreads it to the list's edge too.
TEST_F(PageChecksOfObjects, LinksAfterStyledWordsInTimesNewRoman)
{
    Check("links", true, 2, 1);
}

// Lists of every label kind with styled item text, inside labels, stacked styles and a literal
// bracket before a style tag (Times New Roman S).
TEST_F(PageChecksOfObjects, StyledListsInSmallTimesNewRoman)
{
    Check("items", false);
}

// Tables in Courier New with right-aligned numbers, a title flagged bold, italic and underlined,
// text beside a table (Courier New L).
TEST_F(PageChecksOfObjects, CourierTablesInLargeCourierNew)
{
    Check("grid", false);
}

// Text with styles and a link beside pictures on the left and on the right (Courier New M).
TEST_F(PageChecksOfObjects, TextBesidePicturesInCourierNew)
{
    Check("beside", true);
}

// The same text in Courier New L, where the first picture's text goes on below it as a paragraph
// of its own lines, and S, where the preview's rounded advances make lines beside a picture too
// wide for their column: none passes its edge.
TEST_F(PageChecksOfObjects, TextBesidePicturesInLargeAndSmallCourierNew)
{
    for (int size : {0, 2}) {
        SCOPED_TRACE(size);
        Check("beside", false, -1, size);
    }
}

// A narrow table with a long title and text beside it, cells with long words, a two-line header
// and a sum with limits, a picture on the right with a long caption: in each font, titles and
// captions stay on the paper and clear of the text, cell text inside its grid lines.
TEST_F(PageChecksOfObjects, LongTitlesCaptionsAndCellsInEachFont)
{
    for (auto [font, size] : {std::pair{2, 1}, std::pair{1, 0}, std::pair{0, 2}}) {
        SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
        Check("objects", false, font, size);
    }
}

// Tables against a margin whose titles are about as wide as the text, a right picture with a long
// caption and a centred one whose caption is wider than the text, each followed by text: the
// titles and captions are broken into lines the text holds, and text that finds no room beside its
// table or picture goes on below it as a paragraph, never over the title or past the margin.
TEST_F(PageChecksOfObjects, TitlesAndCaptionsWiderThanTheTextAreBroken)
{
    for (auto [font, size] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{2, 2}}) {
        SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
        Check("warehouse", false, font, size);
    }
}

// A price list: a title with a centred line under it, pictures on both sides, a list in two
// columns, tables with a cell that halves its text: in Arial M, in Arial L (the items of both
// columns run to several lines) and in Courier New M (the second table opens page 2), the columns
// keep apart and within the margin, and the preview shows the table's page whole.
TEST_F(PageChecksOfObjects, PriceListInArialAndCourierNew)
{
    for (auto [font, size] : {std::pair{0, 1}, std::pair{0, 0}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
        Check("prices", false, font, size);
    }
}

// A lab report with formulas in its text, one centred on a line of its own, a table with joined
// header cells and a formula, pictures on the right and on the left (Times New Roman M).
TEST_F(PageChecksOfObjects, LabReportWithACentredFormulaLine)
{
    Check("optics", false);
}

// A contract: clauses numbered after a prefix with labels padded to two digits, outside and
// inside the text, nested lists of letters, roman numbers and bullets, running titles (Arial M
// and S): the labels of a list kind and their text stand in one column, and the
// blank a label pads with is a digit wide and never spread as a gap.
TEST_F(PageChecksOfObjects, ContractWithNumberedClauses)
{
    for (auto [font, size] : {std::pair{0, 1}, std::pair{0, 2}}) {
        SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
        Check("contract", false, font, size);
    }
}

// School regulations: a title of two lines, numbered clauses with a nested lettered list and a
// link, a sum formula, a picture with a long caption, a table, inline font changes with commas
// and a full stop right after them, a signature set off with blank tags (Courier New L, Times
// New Roman S).
TEST_F(PageChecksOfObjects, RegulationsWithInlineFontChangesAndASignature)
{
    for (auto [font, size] : {std::pair{1, 0}, std::pair{2, 2}}) {
        SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
        Check("olymp", false, font, size);
    }
}

// A supply report whose tables lie in a folder with a blank in its name (the tags quote it): a
// price list with a link and filled numbers, formulas in cells, header regions, turned row
// titles longer than their row, cells of several lines and a filled line longer than its cell.
// In every font and size each table is found and drawn alike on both devices; what a cell
// cannot hold is named by its warning.
TEST_F(PageChecksOfObjects, SupplyReportWithTablesInEveryFontAndSize)
{
    const QString from = QString(SCX_FIXTURES) + "/generator/pages/tbl/supply tables/";
    const QString to = LocalFileName(ProgramFolder()) + "tbl/supply tables/";
    ASSERT_TRUE(QDir().mkpath(to));
    for (const char *f : {"price list.tbl", "mechanics.tbl", "grades.tbl", "totals.tbl", "notes.tbl"})
        ASSERT_TRUE(QFile::copy(from + f, to + f)) << f;
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
            Check("supply", false, font, size);
        }
}

// A masonry sheet: rows of three tables set in by 0, 3 and 8 blanks, and tables set in from
// either margin with text beside them. In every font and size each grid stands on the preview
// where paper puts it, whatever the width of the screen's blank.
TEST_F(PageChecksOfObjects, TablesSetInByBlanksInRowsAndBesideTextInEveryFontAndSize)
{
    const QString from = QString(SCX_FIXTURES) + "/generator/pages/tbl/masonry/";
    const QString to = LocalFileName(ProgramFolder()) + "tbl/masonry/";
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QString &f : QDir(from).entryList({"*.tbl"}))
        ASSERT_TRUE(QFile::copy(from + f, to + f)) << f.toStdString();
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
            Check("masonry", false, font, size, {0});
        }
}

// A technical note: commands in another font inside paragraphs and numbered items, a note set
// in from both margins, a run-in heading, a signature set off by blank fields. In every font and
// size the text after a change goes on in the room left on its line, within the margin on paper,
// the preview sets each line where paper does, and no warning names a line that keeps within.
TEST_F(PageChecksOfObjects, TechnicalNoteWithCommandsInAnotherFont)
{
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
            TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/technote");
            d.Params.rgFont = font;
            d.Params.rgSize = size;
            pagecheck::TCheckOptions o;
            o.PaperPages = {1, 2};
            const pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
            // Rows of text and commands share their spare over all their gaps: none uneven.
            EXPECT_TRUE(r.Faults.empty()) << r.Text();
            EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0);
        }
}

// Two pictures on the left and two on the right, one after another, with captions wider than
// the pictures and text beside each pair: in every font and size the pictures stand side by side,
// no caption over another, the text clear of them and out to its edge on both devices.
TEST_F(PageChecksOfObjects, PicturesOfOneSideSideBySideInEveryFontAndSize)
{
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
            Check("gallery", false, font, size);
        }
}

// A photo album: rows of two to five pictures of mixed widths with captions, spacing and frames,
// wider together than the text. In every font and size a picture the row has no room for starts
// the row below at the left margin, no picture or caption reaches into the margin, the preview
// and paper place them alike, and a row that does not fit moves to the next page.
TEST_F(PageChecksOfObjects, RowsOfPicturesWiderThanTheTextGoOnBelowInEveryFontAndSize)
{
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
            Check("album", false, font, size, {0});
        }
}

// Text after pictures standing against both sides (left and right, or a row and a picture on
// the right) has no column between them: it goes below them at full width, never over either.
TEST_F(PageChecksOfObjects, TextAfterPicturesOnBothSidesGoesBelowThem)
{
    const std::string text = Utf8ToAnsi("Текст после снимков");
    TStrings doc;
    for (std::string second : {"right", "left"}) {
        const std::string first = second == "right" ? "left" : "right";
        doc.push_back("[g](src=\"INFILES\\_demopic1.gif\" hspace=\"4\" align=\"" + first + "\" title=\"1\")");
        doc.push_back("[g](src=\"INFILES\\_demopic1.gif\" hspace=\"4\" align=\"" + second + "\" title=\"2\")");
        for (int k = 0; k < 6; ++k)
            doc.push_back(text + ", " + text + ", " + text + ".");
        doc.back() += "[/p]";
        doc.push_back("");
    }
    doc.push_back("[g](src=\"INFILES\\_demopic2.bmp\" align=\"line\")");
    doc.push_back("[g](src=\"INFILES\\_demopic1.gif\" align=\"right\")");
    doc.push_back(text + ".[/p]");
    for (int font : {0, 1, 2}) {
        SCOPED_TRACE(font);
        TSpecSetParams params;
        params.rgFont = font;
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        const pagecheck::TReport r = pagecheck::CheckDocument(doc, params, o);
        EXPECT_TRUE(r.Faults.empty()) << r.Text();
    }
}

// A table on the right titled under it, a narrow table with bold headers on the left, each with
// text beside it, and a list right after a picture on the left that does not make room for it:
// in every font and size the list goes below the picture, never over it, and the text beside the
// tables ends on its edge on both devices.
TEST_F(PageChecksOfObjects, ListAfterAPictureAndTextBesideTablesInEveryFontAndSize)
{
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
            Check("summary", false, font, size);
        }
}

// Two tables in a row, the second centred after the first, and a table after a row of pictures
// as wide as the text: the row has no room for them, so each starts a row of its own below,
// whole and on the paper, without a warning.
TEST_F(PageChecksOfObjects, ATableTheRowHasNoRoomForGoesBelowIt)
{
    const std::string picture = "[g](src=\"INFILES\\_demopic1.gif\" width=\"300\" hspace=\"4\" align=\"line\")";
    const TStrings doc = {Utf8ToAnsi("[p]Две серии измерений.[/p]"), "", "[t](tbl/series1.tbl)", "[t](tbl/series2.tbl)",
                          "", picture, picture, "[t](tbl/series1.tbl)", "", Utf8ToAnsi("[p]После таблиц.[/p]")};
    for (int font : {0, 1, 2}) {
        TSpecSetParams params;
        params.rgFont = font;
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        const pagecheck::TReport r = pagecheck::CheckDocument(doc, params, o);
        EXPECT_TRUE(r.Faults.empty()) << font << ":\n" << r.Text();
    }
}

// A picture wider than the text and a row of pictures past the margin are each named by a
// warning; the warnings are expected, no fault.
TEST_F(PageChecksOfObjects, ObjectsThePageCannotHoldAreNamedByAWarning)
{
    const char *picture = "[g](src=\"INFILES\\_demopic2.bmp\" width=\"%d\" height=\"40\" align=\"%s\")";
    char buf[160];
    TStrings doc;
    std::snprintf(buf, sizeof buf, picture, 900, "center");
    doc.push_back(buf);
    doc.push_back("");
    for (int k = 0; k < 5; ++k) {
        std::snprintf(buf, sizeof buf, picture, 200, "line");
        doc.push_back(buf);
    }
    pagecheck::TReport r = pagecheck::CheckDocument(doc, {}, {});
    EXPECT_TRUE(r.Except({TFault::Cut, TFault::Ink}).empty()) << r.Text();
    // The picture wider than the text puts ink outside the text area where it is placed.
    EXPECT_TRUE(r.Except({TFault::Ink}).empty()) << r.Text();
}

// Bold side headers of joined rows, centred in their region: the preview sets each where paper
// centres it, whatever its screen font makes of its width.
TEST(PageChecks, CentredRegionTextStartsOnThePreviewWhereItPrints)
{
    const std::vector<std::string> doc = {
        "[pp]Таблица с объединенными ячейками боковика:[/p]",
        R"([t](INFILES\_demotab1.tbl R{0:1#0}="[b]Группа[/b]" R{2:3#0}="[b]Легкие[/b]" R{4:5#0}="[b]Тяжелые[/b]"))",
        "[pp]После таблицы.[/p]",
    };
    for (auto [font, size] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 1}}) {
        const pagecheck::TReport r = CheckFirstPage({scx_test::Doc(doc), {}}, font, size);
        EXPECT_TRUE(r.Of({pagecheck::TFault::Devices}).empty()) << font << "/" << size << ":\n" << r.Text();
    }
}

// Shapes sized in blanks of the font: an ellipse whose box reaches a little past the right margin
// in small type and off the paper in a wide font (named by its warning), frames narrowing their
// text, an ellipse of the text's width and six blanks more. Their ink stays in the box the shape
// was given (a wide outline inside it), and no check takes it for a fault in any font and size.
TEST(PageChecks, ShapesSizedInBlanksKeepTheirInkInTheirBox)
{
    const std::vector<std::string> doc = {
        "[p]Обрисовки разных видов.[/p]",
        R"([o](fgtype="2" ofline="49" wdline="94" penwdh="2" penclr="red" penstl="psDot" brushclr="aqua" brushstl="bsCross"))",
        "",
        "",
        "[/o]",
        R"([o](penwdh="2" penclr="navy"))",
        "[pp]Текст внутри прямоугольной рамки, суженный с обеих сторон на три пробела.[/p]",
        "[/o]",
        R"([o](fgtype="1" addoftop="4" addofbot="4" penwdh="1" penclr="green" penstl="psDash" brushclr="yellow" brushstl="bsHorizontal"))",
        "",
        "[/o]",
        R"([o](fgtype="2" penwdh="3"))",
        "",
        "",
        "[/o]",
        "[p]Конец.[/p]",
    };
    for (auto [font, size] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 2}, std::pair{2, 1}}) {
        const pagecheck::TReport r = CheckFirstPage({scx_test::Doc(doc), {}}, font, size);
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
    }
}

namespace {

// A drawn line of the characters given, each 10 px wide from x 100, its cell at y 40..60.
pagecheck::TLine Drawn(const std::u32string &text, int pixels = 20)
{
    pagecheck::TLine l;
    l.Top = l.RefTop = 40;
    l.Bottom = l.RefBottom = 60;
    int x = 100;
    for (char32_t c : text) {
        l.Chars.push_back({c, x, x + 10, 40, 60, 0, 10, pixels, 0});
        x += 10;
    }
    return l;
}

} // namespace

// A tag word in brackets on a page is markup drawn as text, unless the author escaped it.
TEST(PageChecks, TagsDrawnAsTextAreFound)
{
    struct TCase {
        std::u32string Drawn;
        const char *Source;
        bool Fault;
    } cases[] = {
        {U"[x]Товар принимают", "[l](type=\"6\" liposit=\"ins\")", true},
        {U"\u2022Товар принимают", "[l](type=\"6\" liposit=\"ins\")", false},
        {U"Обычный[u]жирный", "[p]Обычный [b][i][u]жирный[/u][/i][/b][/p]", true},
        {U"слово[b]жирное", "[p]слово [[b]жирное[/b][/p]", false},
        {U"см.[r](1,\"текст\")", "[p]см. [r](1,\"текст\")[/p]", true},
        {U"сноска[1]и[a]", "[p]сноска [1] и [a][/p]", false},
        {U"x[h2]y", "x[h2]y", false}, // a heading tag opens a heading only at the start of a line
        {U"[h2]y", "[h2]y", true},
        // so does a bookmark; in a heading an item tag is text, and so is a second "[/h]"
        {U"см.[m](итоги)раздел", "[p]см. [m](итоги)раздел[/p]", false},
        {U"[m](итоги)Итоги", "[m](итоги)[p]Итоги[/p]", true},
        {U"Раздел[li]пункт", "[h2]Раздел [li] пункт[/h]", false},
        {U"Раздел[li]пункт", "[p]Раздел [li] пункт[/p]", true},
        {U"Итогитекст[/h]", "[h1]Итоги[/h] текст[/h]", false},
        {U"Итоги[/h]", "[h1]Итоги[/h]", true},
        // a space tag whose bracket is never closed is text
        {U"отступ[sp](3", "[p]отступ [sp](3[/p]", false},
        {U"отступ[sp](3)", "[p]отступ [sp](3)[/p]", true},
    };
    for (const TCase &c : cases) {
        pagecheck::TReport r;
        pagecheck::CheckMarkup({Drawn(c.Drawn)}, {c.Source}, "p.1", r);
        EXPECT_EQ(!r.Of({TFault::Markup}).empty(), c.Fault) << c.Source << "\n" << r.Text();
    }
}

// Tags the markup leaves as text, or reads otherwise than their names say, are expected as the
// pages draw them: a bookmark, a space tag never closed and a "[/h]" in running text are text; a
// closing style tag with no opening one styles its line from the start; a "[/s]" with no "[s]"
// makes a formula of the text before it (drawn as the formula reads); in a heading an item tag
// is text, in a plain line or a paragraph it makes an item line and is no text.
TEST(PageChecks, TagsTheMarkupLeavesAsTextReadAsDrawn)
{
    TDoc d;
    for (const char *l : {"[h1]Глава 1[/h] Обзор раздела[/h] и его задач.", "",
                          "[h2]Раздел [li] пункт первый[/h]", "",
                          "[h]Заголовок в две строки", "и его продолжение[/h] с текстом", "",
                          "[p]См. раздел [m](итоги)«Итоги» в конце и ещё [sp](3 отступ без скобки.[/p]", "",
                          "[p]Первая строка абзаца идёт дальше и дальше, слово за словом, пока строка не заполнится "
                          "до конца, и потом продолжается текст абзаца[/b] до его конца, который тоже довольно "
                          "длинный, чтобы строк было три, а то и больше.[/p]",
                          "", "Площадь x^2[/s] без начала формулы.", "", "Пункт [li] первый, без списка.", "",
                          "[p]Абзац, в котором стоит [li] посреди текста, и этот абзац достаточно длинный, чтобы "
                          "занять две или три строки на странице.[/p]"})
        d.Lines.push_back(Utf8ToAnsi(l));
    pagecheck::TReport r = CheckFirstPage(d, 0, 1);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_GE(r.Paper.Lines, 10) << r.Text(); // drawn on both devices
}

// A line that starts left of the page (a centred word wider than it) keeps its gaps.
TEST(PageChecks, GapsOfALineLeftOfThePage)
{
    pagecheck::TLine l = Drawn(U"Слово и слово");
    for (pagecheck::TChar &c : l.Chars)
        c.X1 -= 300, c.X2 -= 300;
    pagecheck::TArea area;
    area.L = 100, area.R = 250, area.B = 100;
    pagecheck::TReport r;
    pagecheck::TFigures f;
    ASSERT_TRUE(pagecheck::CheckLine(l, pagecheck::ExpectedOf(Utf8ToAnsi("Слово и слово")), {}, area, r, f));
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
}

// A plain line is never broken: the layout names the first one wider than the text in its one
// warning, and that line (and the plain lines after it) may pass the margin on both devices; the
// warning is no fault. Checked in each font.
// A signature line set off with blank tags, wider than the text only by its blanks: it is drawn
// within the margins with its gaps narrowed, so no warning tells that it passes them. Nearly
// full, it is spread to the edge after a paragraph on both devices, its words where paper puts
// them; after a blank line neither device spreads it.
TEST(PageChecks, APlainLineThatFitsOnceItsGapsNarrowIsNotNamed)
{
    TDoc d;
    d.Lines = {Utf8ToAnsi("[p]Текст положения.[/p]"),
               Utf8ToAnsi("[sp](30)Председатель оргкомитета[sp](10)[i]Е. В. Соколова[/i]"),
               Utf8ToAnsi("Директор[sp](30)Подпись[sp](10)И. И. Иванов"), "",
               Utf8ToAnsi("Директор[sp](30)Подпись[sp](10)И. И. Иванов")};
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            const pagecheck::TReport r = CheckFirstPage(d, font, size);
            EXPECT_TRUE(r.Of({pagecheck::TFault::Message, pagecheck::TFault::Margin, pagecheck::TFault::Place}).empty())
                << font << "/" << size << ":\n" << r.Text();
            EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0) << font << "/" << size;
            EXPECT_EQ(r.Placed, 3) << font << "/" << size;
        }
}

TEST(PageChecks, PlainLinesTheWarningCoversPassTheMargin)
{
    const std::string wide = "Адрес: 620014, г. Екатеринбург, ул. Малышева, д. 36, подъезд 2, этаж 4, кабинет 412 "
                             "(вход со двора, через арку, мимо поста охраны, пропуск заказывать накануне)";
    const std::vector<std::string> doc = {"Служебная записка", "",     wide, "[p]Прошу выделить помещение для "
                                          "совещания на четверг, с десяти часов утра до полудня.[/p]",
                                          "Телефон для справок: 8 (343) 555-12-34, добавочный 2120, спросить отдел кадров "
                                          "или канцелярию, в обеденный перерыв не звонить"};
    for (int font : {0, 1, 2}) {
        const pagecheck::TReport r = CheckFirstPage({scx_test::Doc(doc), {}}, font, 1);
        EXPECT_TRUE(r.Faults.empty()) << font << ":\n" << r.Text();
        EXPECT_GE(r.Paper.PastMargin, 1) << font;
        EXPECT_GE(r.Screen.PastMargin, 1) << font;
    }
}

// The lines warnings cover: the plain lines whose text they name; none for a warning that names no
// plain line of the layout (other text, a heading's warning, no warning).
TEST(PageChecks, PlainLinesWarnedWideAreTheNamedOnesOn)
{
    const std::string wide = "Обязанности распределены так, чтобы каждый сотрудник отвечал за свой участок работы и "
                             "мог заменить коллегу во время отпуска.";
    scx_test::TLaidOut a({"Короткая строка.", wide, "[p]Абзац.[/p]", wide + " Ещё раз."});
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.Messages().size(), 2u);
    const std::string told = a.Messages()[0], again = a.Messages()[1];
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string m = told;
        return m.replace(m.find(from), from.size(), to);
    };
    struct TCase {
        const char *What;
        std::vector<std::string> Messages;
        std::set<int> Lines;
    } cases[] = {
        {"the layout's first warning", {told}, {1}},
        {"the layout's second warning", {again}, {3}},
        {"both", {told, again}, {1, 3}},
        {"no warning", {}, {}},
        {"other text", {replaced("отпуска.)", "отпуска!)")}, {}},
        {"a heading's warning", {replaced("Строка шире", "Заголовок шире")}, {}},
    };
    for (const TCase &c : cases) {
        std::vector<AnsiString> m;
        for (const std::string &t : c.Messages)
            m.push_back(Ansi(t));
        EXPECT_EQ(pagecheck::PlainLinesWarnedWide(a.State, m), c.Lines) << c.What;
    }
}

// A word with no space to break it at stands alone on its line and may overhang the margins;
// a line of several words may not.
TEST(PageChecks, OnlyAWordWithoutSpacesOverhangs)
{
    struct TCase {
        const char *What;
        std::u32string Drawn;
        int Shift; // of the line's start from x 100
        bool Overhangs;
    } cases[] = {
        {"a word of 220 px in 150", U"Слововвввввввввввввввв", 0, true},
        {"control characters break no word", U"Слово\x14\x1fввввввввввввввв", 0, true},
        {"a space: the line breaks there", U"Слово ввввввввввввввввв", 0, false},
        {"blanks around the word", U"  Слововвввввввввввввв  ", 0, true},
        {"a word that fits", U"Слововвввввв", 0, false},
        {"a centred word past both margins", U"Слововвввввввввввввввв", -40, true},
    };
    pagecheck::TArea area;
    area.L = 100, area.R = 250, area.T = 0, area.B = 100, area.Tolerance = 1;
    for (const TCase &c : cases) {
        pagecheck::TLine l = Drawn(c.Drawn);
        for (pagecheck::TChar &ch : l.Chars)
            ch.X1 += c.Shift, ch.X2 += c.Shift;
        EXPECT_EQ(pagecheck::OverhangingWord(l, area), c.Overhangs) << c.What;
    }
}

// A letter or digit crossed by a thin dark line that runs past its cell is drawn across a grid
// line; a line it touches, a stroke of its own and a dark background are not.
TEST(PageChecks, CharactersAcrossGridLinesAreFound)
{
    struct TCase {
        const char *What;
        QRect Ink;
        bool Fault;
    } cases[] = {
        {"a grid line through the digit", QRect(105, 0, 2, 100), true},
        {"a grid line it touches", QRect(110, 0, 2, 100), false},
        {"a stroke inside its cell", QRect(104, 42, 2, 16), false},
        {"a dark background", QRect(90, 0, 60, 100), false},
        {"a grid line past the line's end", QRect(140, 0, 2, 100), false},
    };
    pagecheck::TArea area;
    area.L = 0, area.R = 200, area.T = 0, area.B = 100;
    for (const TCase &c : cases) {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter(&image).fillRect(c.Ink, Qt::black);
        pagecheck::TReport r;
        pagecheck::TFigures f;
        pagecheck::CheckLinesCrossed(image, {Drawn(U"1250")}, area, "p.1", r, f);
        EXPECT_EQ(!r.Of({TFault::Grid}).empty(), c.Fault) << c.What << "\n" << r.Text();
        EXPECT_EQ(f.AcrossLines, c.Fault ? 1 : 0) << c.What;
    }
}

// A formula's sign or limit that a straight rule runs through (a cell's bottom line) is drawn
// across it; a rule it stands on, the bars of its own "=" and a rule that ends beside it are not.
TEST(PageChecks, SignsAcrossRulesAreFound)
{
    struct TCase {
        const char *What;
        QRect Rule;
        bool Fault;
    } cases[] = {
        {"a rule through the sign", QRect(60, 50, 100, 2), true},
        {"a rule it stands on", QRect(60, 58, 100, 2), false},
        {"the bars of its own sign", QRect(101, 48, 8, 2), false},
        {"a rule that ends beside it", QRect(92, 50, 40, 2), false},
    };
    pagecheck::TArea area;
    area.L = 0, area.R = 200, area.T = 0, area.B = 100;
    for (const TCase &c : cases) {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.fillRect(QRect(104, 42, 3, 16), Qt::black); // the stroke of the sign
        p.fillRect(c.Rule, Qt::black);
        p.end();
        pagecheck::TReport r;
        pagecheck::TFigures f;
        pagecheck::CheckRulesCrossed(image, {Drawn(U"\u2211")}, area, "p.1", r, f);
        EXPECT_EQ(!r.Of({TFault::Grid}).empty(), c.Fault) << c.What << "\n" << r.Text();
    }
}

// Text drawn at another size than its tags give is a fault: 10 points are 83 pixels at 600 dpi
// and 13 at 96.
TEST(PageChecks, TextInAnotherSizeIsFound)
{
    struct TCase {
        int Ppi, Pixels;
        bool Fault;
    } cases[] = {{600, 83, false}, {600, 67, true}, {96, 13, false}, {96, 11, true}};
    for (const TCase &c : cases) {
        pagecheck::TArea area;
        area.R = 1000, area.B = 1000, area.Ppi = c.Ppi;
        pagecheck::TLineCheck how;
        how.Points = 10;
        pagecheck::TReport r;
        pagecheck::TFigures f;
        ASSERT_TRUE(pagecheck::CheckLine(Drawn(U"слово", c.Pixels), pagecheck::ExpectedOf(Utf8ToAnsi("слово")), how, area, r, f));
        EXPECT_EQ(!r.Of({TFault::Size}).empty(), c.Fault) << c.Ppi << " " << c.Pixels;
        EXPECT_EQ(f.WrongSize, c.Fault ? 1 : 0);
    }
}

// The text of a list item moved on one device only: more than a pixel is a fault, the rounding
// of the screen's scale is not.
TEST(PageChecks, ListTextMovedOnOneDeviceIsFound)
{
    struct TCase {
        double Screen, Paper;
        bool Fault;
    } cases[] = {{42, 42.4, false}, {43, 42.2, false}, {44, 42, true}, {40.4, 42.6, true}, {22, 23.3, true}};
    for (const TCase &c : cases) {
        pagecheck::TReport r;
        pagecheck::CheckTextStartsAlike({{{1, 7}, c.Screen}}, {{{1, 7}, c.Paper}}, r);
        EXPECT_EQ(!r.Of({TFault::Devices}).empty(), c.Fault) << c.Screen << " " << c.Paper << "\n" << r.Text();
    }
}

// Heading and list lines that stand on the preview a pixel and more off where paper puts them
// (scaled) are faults; what rounding leaves is none.
TEST(PageChecks, ListLinesOffTheirPaperPlaceAreFound)
{
    struct TCase {
        std::pair<double, double> Screen, Paper;
        bool Fault;
    } cases[] = {{{19, 511}, {18.7, 511.6}, false},
                 {{19, 511}, {18.7, 512.5}, true},  // a centred item a pixel and a half short
                 {{12, 593}, {13.3, 593.3}, true},  // a label set left of its place
                 {{0, 681}, {0, 682.3}, true},      // a last line narrower than paper's
                 {{0, 128}, {0, 126.7}, true}};
    for (const TCase &c : cases) {
        pagecheck::TReport r;
        pagecheck::CheckEndsAlike({{{1, 7}, c.Screen}}, {{{1, 7}, c.Paper}}, 4.7, r);
        EXPECT_EQ(!r.Of({TFault::Place}).empty(), c.Fault) << c.Screen.second << " " << c.Paper.second << "\n" << r.Text();
        EXPECT_EQ(r.Placed, 1);
    }
}

// A line of a left-aligned heading that starts elsewhere than its first line is a fault: the lines
// an open heading takes, the pieces of a broken title (headings of one level and indent in a row);
// the lines of a centred heading, the text after an open heading's last line and headings of
// another indent are held to nothing.
TEST(PageChecks, AHeadingLineThatLeavesItsIndentIsFound)
{
    struct TCase {
        std::vector<std::string> Layout;
        std::vector<double> Lefts; // of each line, -1: not drawn
        int Faults;
    } cases[] = {
        {{"[h2]  Открытый", "вторая", "третья[/p]"}, {9, 9, 9.4}, 0},
        {{"[h2]  Открытый", "вторая", "третья[/p]"}, {9, 0, 9}, 1},
        {{"[h2][sp](4)Открытый", "[fn](Cur)", "вторая[/p]"}, {20, -1, 0}, 1},
        {{"[h2]  Открытый", "вторая[/p]", "[p]Абзац.[/p]"}, {9, 9, 0}, 0},
        {{"[h2]Центр", "вторая", "третья[/p]"}, {200, 180, 250}, 0},
        {{"[h1]  Первая часть[/h]", "[h1]  вторая часть[/h]"}, {9, 0}, 1},
        {{"[h1]  Один[/h]", "[h1]    Другой[/h]", "[h2]  Третий[/h]"}, {9, 18, 10}, 0},
    };
    for (const TCase &c : cases) {
        TStrings layout;
        pagecheck::TLineEnds ends;
        for (size_t k = 0; k < c.Layout.size(); ++k) {
            layout.push_back(Ansi(c.Layout[k]));
            if (c.Lefts[k] >= 0)
                ends[{1, int(k)}] = {c.Lefts[k], 500};
        }
        pagecheck::TReport r;
        pagecheck::CheckHeadingIndents(layout, ends, 1.0, "paper", r);
        EXPECT_EQ(int(r.Of({pagecheck::TFault::Indent}).size()), c.Faults) << c.Layout[0] << "\n" << r.Text();
    }
}

// Items that wrap, numbers and bullets inside the text, a nested list and items centred with
// "[ml]", in Arial 12, Courier New 8, Times New Roman 12 and 8: every list line stands on the
// preview where it prints (both ends within a pixel, the text after an inside label too), and
// the labels of a list line up.
TEST(PageChecks, ListLinesStandOnThePreviewWhereTheyPrint)
{
    for (auto [font, size] : {std::pair{0, 0}, {1, 2}, {2, 0}, {2, 2}}) {
        SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
        TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/lists");
        d.Params.rgFont = font;
        d.Params.rgSize = size;
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
        EXPECT_TRUE(r.Faults.empty()) << r.Text();
        EXPECT_GT(r.Placed, 20);
    }
}

// Lists of one label length, short and long, with their labels outside and inside the text, in
// each font and size: the numbers stand right-aligned ("1." under the "0." of "10.") and the
// items of every list of a kind start their text at one x, on the preview and on paper.
TEST(PageChecks, ListsOfOneLabelLengthLineUpInEachFontAndSize)
{
    for (int font = 0; font < 3; ++font)
        for (int size = 0; size < 3; ++size) {
            SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
            TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/numbers");
            d.Params.rgFont = font;
            d.Params.rgSize = size;
            pagecheck::TCheckOptions o;
            if (font == size)
                o.PaperPages = {1};
            pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
            EXPECT_TRUE(r.Faults.empty()) << r.Text();
        }
}

// Lines of several links whose texts run to a few words, with short words and signs between
// them, in Times New Roman 11 and 12 points and Arial 12: the line breaking takes no word, nor the
// head of a hyphenated one, onto a line that its gaps, narrowed as far as fitting narrows them,
// cannot hold, so no line passes the margin on paper or on the preview.
TEST(PageChecks, LinesOfLinksStayWithinTheMargin)
{
    struct TSetting {
        int Font, Size, Points;
    };
    for (TSetting t : {TSetting{2, 3, 11}, TSetting{2, 0, 12}, TSetting{0, 0, 12}}) {
        SCOPED_TRACE(std::to_string(t.Font) + " " + std::to_string(t.Points));
        TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/linkrows");
        d.Params.rgFont = t.Font;
        d.Params.rgSize = t.Size;
        d.Params.seFontSize = t.Points;
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
        EXPECT_TRUE(r.Faults.empty()) << r.Text();
        EXPECT_EQ(r.Paper.PastMargin, 0);
        EXPECT_GT(r.Paper.Justified, 4);
    }
}

// Items of one column whose text starts, or whose labels end, apart: a fault for each column
// and page; columns and pages of their own, and the rounding of a pixel, are none.
TEST(PageChecks, ListItemsOutOfTheirColumnAreFound)
{
    const std::map<int, pagecheck::TItemColumn> columns = {
        {5, {"a", 0}}, {6, {"a", 0}}, {7, {"a", 0}}, {9, {"b", 0}}, {20, {"a", 2}}};
    struct TCase {
        const char *What;
        pagecheck::TTextStarts Ends, Starts;
        int Faults;
    } cases[] = {
        {"in line", {{{1, 5}, 10}, {{1, 6}, 10}, {{1, 20}, 10.8}}, {{{1, 5}, 14}, {{1, 6}, 14}, {{1, 20}, 14.9}}, 0},
        {"text apart", {}, {{{1, 5}, 14}, {{1, 6}, 14}, {{1, 7}, 21}, {{1, 20}, 21}}, 1},
        {"labels apart", {{{1, 5}, 10}, {{1, 6}, 7}}, {{{1, 5}, 14}, {{1, 6}, 14}}, 1},
        {"other column", {}, {{{1, 5}, 14}, {{1, 9}, 21}}, 0},
        {"other page", {}, {{{1, 5}, 14}, {{2, 6}, 21}}, 0},
        {"on two pages", {}, {{{1, 5}, 14}, {{1, 6}, 21}, {{2, 6}, 14}, {{2, 7}, 21}}, 2},
        {"no column", {}, {{{1, 5}, 14}, {{1, 8}, 21}}, 0},
    };
    for (const TCase &c : cases) {
        pagecheck::TReport r;
        pagecheck::CheckItemColumns(columns, c.Ends, c.Starts, 1.0, "screen", r);
        EXPECT_EQ(int(r.Of({TFault::Column}).size()), c.Faults) << c.What << "\n" << r.Text();
        EXPECT_EQ(r.Faults.size(), r.Of({TFault::Column}).size()) << c.What;
    }
}

namespace {

// The widest gap of each full line checked, in hundredths of a blank, by "p.N line M" (from the
// verbose log of one device).
std::map<std::string, int> WidestGaps(const pagecheck::TReport &r, const std::string &device)
{
    std::map<std::string, int> out;
    for (const std::string &l : r.Log) {
        if (l.rfind(device + " ", 0) != 0 || l.find(" full ") == std::string::npos)
            continue;
        const size_t gaps = l.find(" gaps"), text = l.find(" \u00AB");
        int widest = 0;
        std::istringstream in(l.substr(gaps + 5, text - gaps - 5));
        for (int g; in >> g;)
            widest = std::max(widest, g);
        out[l.substr(device.size() + 1, l.find(" full ") - device.size() - 1)] = widest;
    }
    return out;
}

} // namespace

// A list line of a column ending less than half a blank before the next column's left edge (or
// past it) runs into that column; blanks after its last word do not count.
TEST(PageChecks, ListTextIntoTheNextColumnIsFound)
{
    struct TCase {
        std::u32string Drawn; // characters 10 px wide from x 100, blanks 10 px
        int NextColumn;
        bool Fault;
    } cases[] = {{U"конец", 160, false}, {U"конец", 155, false}, {U"конец", 154, true},
                 {U"конец", 130, true},  {U"конец   ", 156, false}, {U"", 90, false}};
    for (const TCase &c : cases) {
        pagecheck::TReport r;
        const bool clear = pagecheck::CheckColumnEdge(Drawn(c.Drawn), c.NextColumn, "p.1 line 3", r);
        EXPECT_EQ(!clear, c.Fault) << c.NextColumn;
        EXPECT_EQ(r.Of({TFault::NextColumn}).size(), c.Fault ? 1u : 0u) << c.NextColumn << "\n" << r.Text();
    }
}

// Courier New 8 pt draws a little wider on the screen than on paper: a full line whose gaps can
// take that is not set closer, and no line's gaps spread far past paper's.
TEST(PageChecks, PreviewSetsSmallCourierLinesAsPaperDoes)
{
    TDoc d = LoadDoc(std::string(SCX_FIXTURES) + "/generator/pages/lecture");
    pagecheck::TCheckOptions o;
    o.PreviewPages = {1, 2};
    o.PaperPages = {1, 2};
    o.Verbose = true;
    pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    const std::map<std::string, int> screen = WidestGaps(r, "screen"), paper = WidestGaps(r, "paper");
    int compared = 0;
    for (const auto &[line, widest] : paper) {
        auto s = screen.find(line);
        if (s == screen.end())
            continue;
        ++compared;
        EXPECT_LE(s->second, widest + 50) << line << ": the widest gap is " << s->second << "% of a blank on the screen, "
                                          << widest << "% on paper";
    }
    EXPECT_GT(compared, 20);
}

// A line too wide for paper (a long formula) shows its overhang on the preview too, letters
// apart, rather than squeezed into the width.
TEST(PageChecks, PreviewShowsTheOverhangPaperPrints)
{
    TDoc d;
    d.Lines = {Utf8ToAnsi("[p]Журнал измерений: [s]String(\"http://lab.example.org/physics/pendulum/measurements/group21/"
                          "2026/journal/pendulum-lengths-and-periods-for-all-three-series.txt\")[/s] обновляется.[/p]")};
    pagecheck::TCheckOptions o;
    o.PaperPages = {1};
    pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
    EXPECT_EQ(r.Paper.PastMargin, 1) << r.Text();
    EXPECT_EQ(r.Screen.PastMargin, 1) << r.Text();
}

// A signature set off with a space tag stands on the preview where it prints, in every font and
// size (the screen's fonts are narrower: its place is not theirs).
TEST(PageChecks, SignatureStandsOnThePreviewWhereItPrints)
{
    const TStrings doc = {Utf8ToAnsi("[p]Работу выполнил студент группы ФИ-21; отчёт проверен и принят к защите.[/p]"),
                          "", Utf8ToAnsi("Выполнил[sp](40)Иванов И. И."), Utf8ToAnsi("Проверил[sp](40)Петров П. П.")};
    for (int font = 0; font < 3; ++font)
        for (int size = 0; size < 3; ++size) {
            SCOPED_TRACE(std::to_string(font) + " " + std::to_string(size));
            TScriptedDialogsGuard dialogs;
            TGeneratorState state;
            TSpecSetParams params;
            params.rgFont = font;
            params.rgSize = size;
            IGeneratorHost host;
            ASSERT_TRUE(LayoutDocument(state, doc, params, host));
            // The left of the name after the blanks, from the left text edge in screen pixels.
            auto name = [](const std::vector<pagecheck::TLine> &lines, const pagecheck::TArea &a, double scale) {
                for (const pagecheck::TLine &l : lines)
                    for (size_t k = 1; k < l.Chars.size(); ++k)
                        if (l.Chars[k].Ch == U'\u0418' && pagecheck::IsBlankChar(l.Chars[k - 1].Ch))
                            return (l.Chars[k].X1 - a.L) / scale;
                return -1000.0;
            };
            double screen = 0, paper = 0;
            {
                pagecheck::TTextRecorder rec;
                ASSERT_EQ(DrawPreview(state, "1", params, host), TGenerateResult::Shown);
                screen = name(pagecheck::LinesOf(rec.Items, pagecheck::ScreenArea(state)), pagecheck::ScreenArea(state), 1);
            }
            {
                pagecheck::TTextRecorder rec;
                ASSERT_EQ(pagecheck::RenderIntoKeptPages(state, params, {1}, [](int, const QImage &) { return true; }), TRenderResult::Ok);
                paper = name(pagecheck::LinesOf(rec.Items, pagecheck::PaperArea(state)), pagecheck::PaperArea(state),
                             state.ScreenDivX);
            }
            EXPECT_NEAR(screen, paper, 2.0);
        }
}

// Running titles of a course paper wider than the text, one of two written lines, in small body
// type, with the logos on and the page number beside the first page's logo: every title line
// stays between the margins, none is drawn over another or under a logo, the number neither.
TEST(PageChecks, LongRunningTitlesStayOnThePaperClearOfEachOtherAndTheLogos)
{
    TDoc d;
    d.Lines = scx_test::Doc({"[h2]1. Постановка задачи[/h]",
                   "[p]Работа выполнена на кафедре прикладной механики в течение весеннего семестра. Цель "
                   "исследования состоит в оценке прочности сварных соединений при переменной нагрузке.[/p]"});
    TSpecSetParams &p = d.Params;
    p.rgFont = 2;
    p.rgSize = 2;
    p.rgSizeFont = 0;
    p.cbLogot = true;
    p.cbNumOnePage = true;
    p.rgNumPage = 5; // bottom left, beside the first page's logo
    p.cbTopColont = p.cbDownColont = p.cbTopOnePage = p.cbDownOnePage = true;
    p.cmbTopColont = Utf8ToAnsi("Кафедра прикладной механики[br]Курсовая работа студента группы МТ-301 Иванова Петра "
                                "Сергеевича по дисциплине «Сопротивление материалов», весенний семестр");
    p.cmbDownColont = Utf8ToAnsi("Московский технический университет, факультет машиностроительных технологий, "
                                 "кафедра прикладной механики и прочности материалов");
    for (int topAlign : {0, 2})
        for (int downAlign : {1, 0}) {
            SCOPED_TRACE(std::to_string(topAlign) + "/" + std::to_string(downAlign));
            p.cmbTopAlign = topAlign;
            p.cmbDownAlign = downAlign;
            pagecheck::TCheckOptions o;
            o.PaperPages = {1};
            pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, p, o);
            EXPECT_TRUE(r.Faults.empty()) << r.Text();
        }
}

// Minutes whose resolutions, a list in a frame, do not fit below the lines of the first page:
// the frame moves to the next page with its list, and the text after the frame is set where it
// is laid out, as wide as the text, not as a further line of the list.
TEST(PageChecks, AFramedListMovedToTheNextPageEndsWithItsFrame)
{
    auto doc = [](int lines) {
        std::vector<std::string> d;
        for (int k = 1; k <= lines; ++k)
            d.push_back("Выступил член совета № " + std::to_string(k) + " с замечаниями к проекту решения.");
        d.push_back("[o](fgtype=\"0\" penwdh=\"1\" penclr=\"black\" penstl=\"psSolid\" brushstl=\"bsClear\")");
        d.push_back("[l](type=\"1\" lidelim=\".\" listyle=\"b\")");
        for (int k = 0; k < 4; ++k)
            d.push_back("[li]Поручить кафедре прикладной механики подготовить к следующему заседанию сводный отчёт "
                        "об испытаниях сварных соединений и предложения по программе работ.");
        d.push_back("[/l]");
        d.push_back("[/o]");
        d.push_back("[p]Предложение поддержали все члены совета, кроме двух воздержавшихся. Следующее заседание "
                    "совета состоится в начале октября, материалы принимаются до двадцатого сентября.[/p]");
        return d;
    };
    int moved = 0;
    for (int lines = 30; lines <= 70 && moved == 0; ++lines) {
        scx_test::TLaidOut a(doc(lines));
        if (a.Ok && a.State.PageEnds.size() >= 2) {
            const size_t first = size_t(std::stoi(a.State.PageEnds[0]));
            if (first < a.State.LayoutLines.size() && a.State.LayoutLines[first].rfind("[o]", 0) == 0)
                moved = lines;
        }
    }
    ASSERT_GT(moved, 0) << "no page starts with the frame";
    TDoc d;
    d.Lines = scx_test::Doc(doc(moved));
    pagecheck::TCheckOptions o;
    o.PreviewPages = {2};
    o.PaperPages = {2};
    pagecheck::TReport r = pagecheck::CheckDocument(d.Lines, d.Params, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_EQ(r.Paper.PastMargin, 0);
}

// A newsletter's photographs with captions as long as the text is wide, centred and on the right,
// in Courier New, whose screen letters are wider than paper's: each caption line starts on the
// preview where it prints and stays within the margins.
TEST(PageChecks, LongCaptionsStandOnThePreviewWhereTheyPrint)
{
    const std::vector<std::string> doc = {
        "[p]Вестник садового товарищества выходит раз в месяц.[/p]",
        "[g](src=\"INFILES\\_demopic1.gif\" width=\" \" height=\" \" hspace=\"4\" vspace=\"4\" align=\"center\" "
        "border=\"1\" offtitsz=\"0\" title=\"Участники субботника у здания правления после уборки территории. Фото "
        "предоставлено членом правления, ответственным за благоустройство и озеленение общей территории\")",
        "[p]Следующий выпуск выйдет в начале октября.[/p]",
        "[g](src=\"INFILES\\_demopic1.gif\" width=\"70%\" height=\"70%\" hspace=\"4\" vspace=\"4\" align=\"right\" "
        "border=\"0\" offtitsz=\"-2\" title=\"Рис. 3. Кривая усталости для серии образцов с необработанным швом; по "
        "оси абсцисс — число циклов до разрушения\")",
        "Испытания проводились на универсальной машине с гидравлическим приводом и цифровым датчиком.",
    };
    using pagecheck::TFault;
    for (int size : {1, 2}) {
        SCOPED_TRACE(size);
        TSpecSetParams p;
        p.rgFont = 1;
        p.rgSize = size;
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        pagecheck::TReport r = pagecheck::CheckDocument(scx_test::Doc(doc), p, o);
        EXPECT_TRUE(r.Of({TFault::Devices, TFault::Margin, TFault::Ink}).empty()) << r.Text();
    }
}

// A memo in Courier New numbered in the middle of the top and of the bottom row: the number
// stands on the preview where paper prints it, in the same letters.
TEST(PageChecks, PageNumbersStandOnThePreviewWhereTheyPrint)
{
    for (int place : {0, 4, 6}) {
        SCOPED_TRACE(place);
        TSpecSetParams p;
        p.rgFont = 1;
        p.rgNumPage = place;
        p.cbNumOnePage = true;
        p.seStartNum = 12;
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        pagecheck::TReport r = pagecheck::CheckDocument(
            scx_test::Doc({"[p]Служебная записка о переносе сроков испытаний сварных соединений.[/p]"}), p, o);
        EXPECT_TRUE(r.Faults.empty()) << r.Text();
    }
}
