// Lines of lists and of text set beside pictures and tables as a reader sees them, on the preview
// and on paper: full lines end on their column's edge with their spare spread over their gaps,
// no two words run together, and whole list, picture and table documents pass the page checks
// (tests/generator/checks).
#include "GeneratorTestUtil.h"
#include "PageChecks.h"

#include "generator/Ufunc5sList.h"
#include "generator/Ufunc5sMeasure.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/UfuncExtrTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

// The text lines drawn on page 1 of each device.
struct TDrawn {
    std::vector<pagecheck::TLine> Screen, Paper;
};
TDrawn DrawnLines(TLaidOut &a)
{
    TDrawn d;
    {
        pagecheck::TTextRecorder rec;
        EXPECT_EQ(DrawPreview(a.State, "1", a.Params, a.Host), TGenerateResult::Shown);
        d.Screen = pagecheck::LinesOf(rec.Items, pagecheck::ScreenArea(a.State));
    }
    {
        pagecheck::TTextRecorder rec;
        EXPECT_EQ(pagecheck::RenderIntoKeptPages(a.State, a.Params, {1}, [](int, const QImage &) { return true; }), TRenderResult::Ok);
        d.Paper = pagecheck::LinesOf(rec.Items, pagecheck::PaperArea(a.State));
    }
    return d;
}

// The words of a drawn line right of x0: their count and the gaps between them in blanks. A
// word ends at a blank or where the next character does not touch it.
struct TWords {
    int Count = 0;
    std::vector<double> Gaps;
    int Right = 0;
};
TWords WordsOf(const pagecheck::TLine &l, int x0)
{
    TWords w;
    const pagecheck::TChar *prev = nullptr;
    bool blank = false;
    for (const pagecheck::TChar &c : l.Chars) {
        if (c.X1 < x0)
            continue;
        if (c.Ch == U' ') {
            blank = true;
            continue;
        }
        if (!prev || blank || c.X1 > prev->X2) {
            ++w.Count;
            if (prev)
                w.Gaps.push_back(double(c.X1 - prev->X2) / std::max(1, c.Space));
        }
        blank = false;
        prev = &c;
        w.Right = std::max(w.Right, c.X2);
    }
    return w;
}

std::string Words(int n)
{
    static const char *const pool[] = {"склад", "товар", "партия", "накладная", "место", "смена", "отгрузка",
                                       "поддон", "журнал", "приёмка", "весы", "ячейка"};
    std::string s;
    for (int k = 0; k < n; ++k)
        s += std::string(k ? " " : "") + pool[(k * 7 + 3) % 12];
    return s;
}

// Holds the full lines of one device: ending on the edge, no gap narrower than half a blank or
// wider than widest blanks (a screen blank is three or four pixels: whole blanks spread over the
// gaps make some of them three).
void CheckFull(const std::vector<const pagecheck::TLine *> &lines, int x0, int edge, int tolerance, double widest,
               const std::string &where)
{
    ASSERT_FALSE(lines.empty()) << where;
    for (const pagecheck::TLine *l : lines) {
        TWords w = WordsOf(*l, x0);
        EXPECT_NEAR(w.Right, edge, tolerance) << where;
        for (double g : w.Gaps) {
            EXPECT_GE(g, 0.5) << where << " words run together";
            EXPECT_LE(g, widest) << where << " a hole before a word";
        }
    }
}

} // namespace

// Full item lines are set again at each device's column width: the spare is spread over the
// gaps, not left as a hole before the last word, and none is squeezed.
TEST(BlockLines, FullListLinesAreSpreadToTheColumnEdge)
{
    V doc = {"[l](type=\"1\" lidelim=\".\" liwidth=\"70%\")"};
    for (int k = 0; k < 3; ++k)
        doc.push_back("[li]" + Words(30 + k));
    doc.push_back("[/l]");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    const int L = a.State.LeftMargin, W = a.State.TextWidth;
    const int column = ListGeometryOf(PrinterCanvas(), "Times New Roman", 10, a.State.ListColumns.at(0), L, 1.0).TextX;
    TDrawn d = DrawnLines(a);
    auto full = [&](const std::vector<pagecheck::TLine> &drawn) {
        std::vector<const pagecheck::TLine *> out;
        for (size_t k = 1; k < a.State.LayoutLines.size() && k <= drawn.size(); ++k)
            if (ListLineContinues(a.State.LayoutLines, int(k)))
                out.push_back(&drawn[k - 1]);
        return out;
    };
    ASSERT_GE(d.Paper.size(), a.State.LayoutLines.size() - 3); // the item lines, then the blank last line
    ASSERT_EQ(d.Screen.size(), d.Paper.size());
    CheckFull(full(d.Paper), column, L + int(Round(W * 0.7)), 6, 2.5, "paper");
    CheckFull(full(d.Screen), int(Round(column / 6.0)), int(Round(L / 6.0)) + int(Round(W * 0.7 / 6.0)), 1, 4,
              "screen");
}

// A paragraph of one full line, alone and in a drawing object, is spread to the edge on paper as
// on the preview: no hole before its last word.
TEST(BlockLines, FullOneLineParagraphsAreSpreadOnPaper)
{
    TLaidOut a({"[p]Одна строка абзаца, почти во всю ширину страницы: проверьте весы контрольной гирей перед "
                "началом смены.[/p]",
                "", "[o]",
                "[p]Строка в рамке выделяет короткое напоминание: проверьте весы контрольной гирей перед "
                "началом смены.[/p]",
                "[/o]"});
    ASSERT_TRUE(a.Ok);
    const int L = a.State.LeftMargin, R = L + a.State.TextWidth;
    int s = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, s, h);
    TDrawn d = DrawnLines(a);
    ASSERT_EQ(d.Paper.size(), 3u); // the two lines and the blank one between them
    ASSERT_EQ(d.Screen.size(), 3u);
    CheckFull({&d.Paper[0]}, L, R, 6, 2.5, "paper");
    CheckFull({&d.Paper[2]}, L + 3 * s, R - 3 * s, 6, 2.5, "paper, object");
    const int sL = int(Round(L / 6.0)), sR = sL + int(Round(a.State.TextWidth / 6.0));
    CheckFull({&d.Screen[0]}, sL, sR, 1, 4, "screen");
}

namespace {

class BlockPages : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    void SetUp() override
    {
        // The program folder: the build's INFILES pictures and the documents' tables.
        const std::string bin = Dir.path().toStdString() + "/";
        QDir(Dir.path()).mkpath("INFILES");
        QDir(Dir.path()).mkpath("tbl");
        const QString infiles = LocalFileName(ProgramFolder()) + "INFILES/";
        for (const char *f : {"_demopic1.gif", "_demopic2.bmp", "_logo.gif"})
            ASSERT_TRUE(QFile::copy(infiles + f, QString::fromStdString(bin + "INFILES/" + f))) << f;
        const std::string fixtures = std::string(SCX_FIXTURES) + "/generator/blocks/";
        for (const char *f : {"sales.tbl", "narrow.tbl"})
            ASSERT_TRUE(QFile::copy(QString::fromStdString(fixtures + "tbl/" + f), QString::fromStdString(bin + "tbl/" + f)));
        SetProgramFolder(FromLocalFileName(QString::fromStdString(bin)));
    }
    void TearDown() override { SetProgramFolder(""); }
    static TStrings Load(const std::string &name)
    {
        QFile f(QString::fromStdString(std::string(SCX_FIXTURES) + "/generator/blocks/" + name + ".txt"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return SplitLines(f.readAll().toStdString());
    }
};

} // namespace

// Text beside a picture and beside a table: its full lines end on the margin with their spare
// spread, on the preview and on paper, and no words run together.
TEST_F(BlockPages, TextBesidePicturesAndTablesIsSpreadToTheMargin)
{
    TableModel t;
    t.SetColCount(1);
    t.SetRowCount(6);
    t.SetColWidth(0, 150);
    for (int r = 0; r < 6; ++r)
        t.SetRowHeight(r, 20);
    t.OffsLeft = 1, t.OffsRight = 5;
    ASSERT_TRUE(SaveTblFile(t, ProgramFolder() + "tbl/beside.tbl"));
    const std::string text = Words(120) + "[/p]";
    for (const std::string &block :
         {std::string("[g](src=\"INFILES\\_demopic2.bmp\" width=\"120\" height=\"120\" hspace=\"4\" align=\"left\")"),
          std::string("[t](tbl/beside.tbl)")}) {
        TLaidOut a({block, text});
        ASSERT_TRUE(a.Ok) << block;
        std::string first;
        for (const std::string &l : a.Utf8(a.State.LayoutLines))
            if (l.rfind("[pf](", 0) == 0)
                first = l;
        ASSERT_FALSE(first.empty()) << block;
        const int free = std::stoi(first.substr(5)); // the width the text takes, printer pixels
        const int L = a.State.LeftMargin, R = L + a.State.TextWidth;
        TDrawn d = DrawnLines(a);
        // The lines beside the block: those that start right of it; all but the last are full.
        auto beside = [&](const std::vector<pagecheck::TLine> &drawn, int x) {
            std::vector<const pagecheck::TLine *> out;
            for (const pagecheck::TLine &l : drawn)
                if (l.Left() >= x)
                    out.push_back(&l);
            if (!out.empty())
                out.pop_back();
            return out;
        };
        CheckFull(beside(d.Paper, R - free - 4), R - free - 4, R, 6, 2.5, block + " paper");
        const int sR = int(Round(L / 6.0)) + int(Round(a.State.TextWidth / 6.0));
        CheckFull(beside(d.Screen, sR - int(Round(free / 6.0)) - 2), sR - int(Round(free / 6.0)) - 2, sR, 1, 4,
                  block + " screen");
    }
}

// The list, picture and table documents read right on every page of the preview and on paper.
TEST_F(BlockPages, ListPictureAndTableDocumentsReadRight)
{
    std::vector<pagecheck::TReport> reports;
    for (const char *name : {"lists", "pictures", "tables"}) {
        pagecheck::TCheckOptions o;
        o.PaperPages = {0}; // every page: two to four each
        reports.push_back(pagecheck::CheckDocument(Load(name), TSpecSetParams{}, o));
        const pagecheck::TReport &r = reports.back();
        EXPECT_TRUE(r.Except({pagecheck::TFault::Gap, pagecheck::TFault::Grid}).empty()) << name << ":\n" << r.Text();
    }
    for (const pagecheck::TReport &r : reports)
        EXPECT_TRUE(r.Faults.empty()) << r.Text();
}
