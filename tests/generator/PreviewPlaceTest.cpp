// The preview places centred lines, long headings and formula brackets as paper does.
#include "EverySetting.h"

#include <gtest/gtest.h>

using namespace scx_test;
using V = std::vector<std::string>;

// A memo's centred lines ("[ml]"), short and nearly as wide as the text, and centred formulas
// (their room set as screen space before them) stand on the preview
// where paper centres them, both ends within two pixels, in every font and size.
TEST(PreviewPlace, CentredLinesStandWherePaperCentresThem)
{
    const V doc = {
        "[pp]Министерство образования и науки[ml]",
        "[pp]Кафедра прикладной математики и информатики[ml]",
        "[pp]ПОЯСНИТЕЛЬНАЯ ЗАПИСКА[ml]",
        "[pp]к курсовому проекту по дисциплине «Методы вычислений и обработки данных»[ml]",
        "",
        "[p]Записка содержит описание постановки задачи, выбранного метода решения, программы и "
        "результатов расчётов, полученных на контрольных примерах.[/p]",
        "",
        "[pp][ml][s]F=(Pow(L,2)-Pow(l,2))/(4*L)[/s][/p]",
        "[pp][ml][s]Summa(Pow(x,k)/Fact(k),k=0,Symbol(8734))=Pow(e,x)[/s][/p]",
        "[pp]Проверка длинной центрированной строки, занимающей почти всю ширину[ml]",
        "[pp]Москва, 2024[ml]",
    };
    CheckInEveryFontAndSize(doc, [](const pagecheck::TReport &r, int font, int size) {
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
        EXPECT_GE(r.Placed, 7) << font << "/" << size << ":\n" << r.Text();
        EXPECT_EQ(r.Misplaced, 0) << font << "/" << size << ":\n" << r.Text();
    });
}

// Centred heading lines that nearly fill the text width (a title broken at its blanks, whose
// screen font is wider than paper's) end where paper ends them.
TEST(PreviewPlace, NearlyFullCentredHeadingLinesEndAsOnPaper)
{
    const V doc = {
        "[h1]Опытной устройств перечень на результатов среды обработки технических с устройств при "
        "температуры[/h]",
        "",
        "[pp]Текст раздела.[/p]",
        "[h1]Отчёт о результатах испытаний опытной партии изделий на соответствие требованиям технических "
        "условий предприятия-изготовителя и заказчика[/h]",
        "",
        "[pp]Испытания проводились в лаборатории предприятия по утверждённой программе.[/p]",
        "[h2]Методика проведения испытаний и обработки полученных результатов измерений электрических "
        "параметров образцов[/h]",
        "",
        "[pp]Каждый образец проверялся на стенде.[/p]",
    };
    CheckInEveryFontAndSize(doc, [](const pagecheck::TReport &r, int font, int size) {
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
        EXPECT_GE(r.Placed, 5) << font << "/" << size << ":\n" << r.Text();
    });
}

namespace {

// The rows of the first mark from the left inside the rectangle (the columns from its first inked
// one to the first empty one after it): how many rows it spans, and how many of them hold a
// pixel darker than solid (a channel below 128).
struct TMark {
    int Rows = 0, Solid = 0;
};
TMark FirstMark(const QImage &img, int x1, int x2, int y1, int y2)
{
    auto ink = [&](int x, int y, int level) {
        const QRgb p = img.pixel(x, y);
        return qRed(p) < level || qGreen(p) < level || qBlue(p) < level - 30;
    };
    auto column = [&](int x) {
        for (int y = y1; y < y2; ++y)
            if (ink(x, y, 200))
                return true;
        return false;
    };
    int from = x1;
    while (from < x2 && !column(from))
        ++from;
    int to = from;
    while (to < x2 && column(to))
        ++to;
    TMark m;
    int first = -1, last = -1;
    for (int y = y1; y < y2; ++y)
        for (int x = from; x < to; ++x)
            if (ink(x, y, 200)) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    if (first < 0)
        return m;
    m.Rows = last - first + 1;
    for (int y = first; y <= last; ++y)
        for (int x = from; x < to; ++x)
            if (ink(x, y, 128)) {
                ++m.Solid;
                break;
            }
    return m;
}

} // namespace

// Tall round and square brackets around fractions, set as on paper and drawn shrunk on the
// preview: every row of a bracket, its tips too, holds solid ink on the screen, as it does on
// paper, and the bracket is as tall as paper's.
TEST(PreviewPlace, TallFormulaBracketsKeepTheirTipsOnTheScreen)
{
    for (const char *formula : {"Pow(1+Pow(x,2)/(1+Pow(y,2)),n)", "[Summa(Ind(a,k),k=1,n)/(1+Pow(x,2))]"}) {
        SCOPED_TRACE(formula);
        TLaidOut a({std::string("[pp][s]") + formula + "[/s][/p]"});
        ASSERT_TRUE(a.Ok);
        ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
        const std::vector<QImage> pages = RenderAll(a);
        ASSERT_EQ(pages.size(), 1u);
        const TGeneratorState &s = a.State;
        const int sl = int(std::lround(s.LeftMargin / s.ScreenDivX)), st = int(std::lround(s.TopMargin / s.ScreenDivY));
        const TMark screen = FirstMark(s.PreviewImages[0], sl - 2, sl + 200, st, st + 200);
        const TMark paper = FirstMark(pages[0], s.LeftMargin - 12, s.LeftMargin + 1200, s.TopMargin, s.TopMargin + 1200);
        ASSERT_GT(paper.Rows, 100);
        EXPECT_EQ(paper.Solid, paper.Rows);
        EXPECT_NEAR(screen.Rows, paper.Rows / s.ScreenDivY, 2.0);
        EXPECT_GE(screen.Solid, screen.Rows - 1) << screen.Solid << " of " << screen.Rows << " rows solid";
    }
}

// A heading whose words fit a line only with their gaps narrowed (as a paragraph line would be
// set) is broken further: every line of it keeps whole gaps within the margins, and no warning
// is shown.
TEST(HeadingBreak, ATitleFittingOnlyWithNarrowedGapsIsBrokenWithinTheMargins)
{
    const V doc = {"[h1]Партии методика пониженной отчёт повышенной и результатов о пониженной результатов о "
                   "опытной при с",
                   "", "[pp]Текст раздела.[/p]"};
    TLaidOut a(doc, 2, 1);
    ASSERT_TRUE(a.Ok);
    EXPECT_TRUE(a.Messages().empty()) << a.Messages().front();
    TSpecSetParams p;
    p.rgFont = 2;
    p.rgSize = 1;
    pagecheck::TCheckOptions o;
    o.PaperPages = {1};
    const pagecheck::TReport r = pagecheck::CheckDocument(Doc(doc), p, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0);
}

// Signature lines after a blank line: fields set off by space tags (the first a long indent),
// some too wide for paper until their last gap narrows. Each field stands on the preview where
// paper puts it, in every font and size.
TEST(PreviewPlace, SpacedSignatureFieldsStandWherePaperPutsThem)
{
    const V doc = {
        "[pp]Отчёт составлен по результатам проверки и передан на подпись руководителю подразделения.[/p]",
        "",
        "[sp](40)Преподаватель[sp](20)[i]А. П. Круглов[/i]",
        "",
        "[sp](30)Исполнитель[sp](10)[i]И. И. Петров[/i]",
        "[sp](35)Заведующий кафедрой[sp](20)[b]В. С. Орлов[/b]",
        "[sp](8)Студент группы ПМ-21[sp](30)Н. К. Смирнова",
        "[sp](40)Дата[sp](12)«___» __________ 2024 г.",
        "",
        "Руководитель[sp](60)[i]Е. А. Волкова[/i]",
    };
    CheckInEveryFontAndSize(doc, [](const pagecheck::TReport &r, int font, int size) {
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
        EXPECT_GE(r.Placed, 6) << font << "/" << size << ":\n" << r.Text();
        EXPECT_EQ(r.Misplaced, 0) << font << "/" << size << ":\n" << r.Text();
        EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0) << font << "/" << size;
    });
}
