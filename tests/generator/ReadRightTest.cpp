// Paragraph lines as a reader sees them on the preview and on paper: links, justification,
// styles and margins (tests/generator/checks).
#include "GeneratorTestUtil.h"
#include "PageChecks.h"

#include "generator/Ufunc5sBreak.h"
#include "generator/Ufunc5sMeasure.h"
#include "util/UfuncExtrMarkup.h"

#include <gtest/gtest.h>

using namespace scx_test;

namespace {

pagecheck::TReport Check(const std::vector<std::string> &doc, const TSpecSetParams &params = {},
                         std::vector<int> paper = {1})
{
    pagecheck::TCheckOptions o;
    o.PaperPages = std::move(paper);
    return pagecheck::CheckDocument(Doc(doc), params, o);
}

const char *Prose = "Программа учёта предназначена для небольших складов, где товар принимают, хранят и "
                    "отпускают по накладным. Она ведёт остатки по каждому месту хранения, помнит историю "
                    "движения и печатает отчёты за любой период, а при печати сама разбивает длинные таблицы "
                    "на страницы и повторяет их шапку на каждой из них.";

} // namespace

// A full line with links whose texts hold blanks keeps every word on the preview, raises no
// message and gives each link its control; on paper it ends on the edge.
TEST(ReadRight, LinksWithBlanksKeepTheirLine)
{
    std::vector<std::string> doc = {
        "[m](setup)",
        "[h1]Настройка[/h]",
        std::string("[p]Подробности приведены в [r](bmark:setup,\"разделе о настройке\") и на "
                    "[r](https://example.com/help,\"странице справки\"), а сама формула [s]y=(a+b)/2[/s] описывает "
                    "среднюю цену партии, когда товар пришёл двумя поставками. ") +
            Prose + "[/p]",
    };
    pagecheck::TReport r = Check(doc);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_TRUE(a.Messages().empty());
    ASSERT_EQ(a.State.LinkRecs.size(), 2u);
    for (const AnsiString &rec : a.State.LinkRecs)
        EXPECT_FALSE(rec.empty()); // a drawn link: it gets its control
}

// Every full line of a paragraph ends on the right edge, its last two words apart.
TEST(ReadRight, FullLinesEndOnTheEdgeWithTheirLastBlank)
{
    for (int font : {0, 1, 2}) {
        TSpecSetParams params;
        params.rgFont = font;
        pagecheck::TReport r = Check({std::string("[p]") + Prose + " " + Prose + "[/p]", "",
                                      std::string("[p]") + Prose + "[/p]"},
                                     params);
        EXPECT_TRUE(r.Faults.empty()) << font << "\n" << r.Text();
        EXPECT_GE(r.Paper.Justified, 4) << font;
        EXPECT_EQ(r.Paper.GluedLast + r.Screen.GluedLast, 0) << font;
    }
}

// A style covers exactly the text between its tags, whatever punctuation follows the closer:
// no line after it is drawn in that style.
TEST(ReadRight, AStyleEndsAtItsClosingTag)
{
    struct Case {
        const char *Text;
    } cases[] = {
        {"Прежде чем начинать работу, обратите [b]внимание[/b]! Все изменения справочников сразу становятся видны"},
        {"Курсив тоже: это [i]курсив[/i], а затем обычный текст, который идёт дальше по строке и на следующую"},
        {"Понятия: [u]документ движения[/u]. Номенклатура описывает, что хранится, а место хранения где"},
        {"Скобки ([i]в скобках[/i]) не меняют дела, и текст после них идёт обычным начертанием до самого"},
    };
    for (const Case &c : cases) {
        std::string p = std::string("[p]") + c.Text + " " + Prose + "[/p]";
        pagecheck::TReport r = Check({p}, {}, {});
        EXPECT_TRUE(r.Faults.empty()) << c.Text << "\n" << r.Text();
        TLaidOut a({p});
        for (size_t k = 1; k < a.State.LayoutLines.size(); ++k) {
            TStrings runs, codes;
            MapCharStyles(a.State.LayoutLines[k], runs, codes);
            for (const AnsiString &code : codes)
                EXPECT_EQ(code, "0") << c.Text << ": line " << k + 1 << " " << AnsiToUtf8(a.State.LayoutLines[k]);
        }
    }
}

// The breaker may take a short word onto a full line; the line is then set narrower on every
// device, never past the margin.
TEST(ReadRight, NoLinePassesTheMargin)
{
    // "Она" ends the first line only when it is squeezed in.
    TSpecSetParams times;
    pagecheck::TReport r = Check({std::string("[p]") + Prose + "[/p]"}, times);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_EQ(r.Paper.PastMargin, 0);
    // Small monospaced text with formulas is wider on the screen than on paper.
    TSpecSetParams courier;
    courier.rgFont = 1;
    courier.rgSize = 2;
    r = Check({"[p]Добавим силу трения, пропорциональную скорости: [s]Ind(F,tr)=-b*v[/s]. Уравнение движения "
               "принимает вид [s]m*Strokes(x,2)+b*Strokes(x)+k*x=0[/s]. При слабом трении решение — колебание с "
               "экспоненциально убывающей амплитудой, [s]x(t)=A*Pow(e,-Symbol(947)*t)*cos(Ind(Symbol(969),1)*t)[/s], "
               "где [s]Symbol(947)=b/(2*m)[/s], а частота немного меньше собственной.[/p]"},
              courier);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0);
}
