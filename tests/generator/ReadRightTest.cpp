// Paragraph lines as a reader sees them on the preview and on paper: links, justification,
// styles and margins (tests/generator/checks).
#include "EverySetting.h"
#include "PageChecks.h"

#include "generator/Ufunc5sBreak.h"
#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sText.h"
#include "platform/Numbers.h"
#include "util/UfuncExtrMarkup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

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

// The spare room of a full line is shared by all its gaps: on the preview they differ by at
// most a pixel, on paper by at most a step of the fitter; a run-in heading's title takes its
// share as well.
TEST(ReadRight, FullLinesShareTheirRoomEvenly)
{
    for (int font : {0, 1, 2}) {
        TSpecSetParams params;
        params.rgFont = font;
        pagecheck::TReport r =
            Check({std::string("[h3]Замечание о единицах.[/h] Вес всегда хранится в килограммах, а объём в литрах. ") +
                       Prose + "[/p]",
                   std::string("[p]Окно [i]Активные сеансы[/i] показывает, кто держит документ. ") + Prose + " " +
                       Prose + "[/p]"},
                  params);
        using pagecheck::TFault;
        EXPECT_TRUE(r.Of({TFault::Gap, TFault::Edge}).empty()) << font << "\n" << r.Text();
        EXPECT_GE(r.Paper.Justified, 5) << font;
        EXPECT_LE(r.Screen.MaxSpread, 1) << font;
        EXPECT_LT(r.Paper.MaxRatio, 1.4) << font;
    }
    // A title in a larger size steps its gaps by a coarser unit than its text: both come out as
    // wide as each other all the same.
    TSpecSetParams small;
    small.rgSize = 2;
    pagecheck::TReport r =
        Check({"[h3]Если копия не создалась.[/h] Программа присылает администратору письмо с описанием ошибки. "
               "Чаще всего причина в нехватке места на диске копий; реже — в том, что внешний носитель не "
               "подключён. Пропуск одной ночной копии не опасен, но две пропущенные подряд копии — повод "
               "разобраться немедленно.[/p]"},
              small);
    EXPECT_TRUE(r.Of({pagecheck::TFault::Gap, pagecheck::TFault::Edge}).empty()) << r.Text();
    EXPECT_GE(r.Paper.Justified, 2);
}

// A run-in title stands on the line of its text, also beside a tall formula: both share their
// midline on the preview and on paper.
TEST(ReadRight, ARunInTitleStandsOnTheLineOfItsText)
{
    pagecheck::TReport r = Check({"[h3]Энергия.[/h] Полная энергия осциллятора складывается из кинетической и "
                                  "потенциальной: [s]E=m*Pow(v,2)/2+k*Pow(x,2)/2[/s]. При движении энергия переходит "
                                  "из одной формы в другую, но сумма остаётся постоянной и равна [s]k*Pow(A,2)/2[/s]. "
                                  "Это удобно проверять в задачах.[/p]"});
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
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

namespace {

// The lines of text of a shown page (the preview of the pages given) and of a page on paper.
std::vector<pagecheck::TLine> ScreenLines(TLaidOut &a, int page)
{
    pagecheck::TTextRecorder rec;
    EXPECT_EQ(DrawPreview(a.State, IntToStr(page), a.Params, a.Host), TGenerateResult::Shown);
    return pagecheck::LinesOf(rec.Items, pagecheck::ScreenArea(a.State));
}

std::vector<pagecheck::TLine> PaperLines(TLaidOut &a, int page, TRenderLinks *links = nullptr,
                                        QImage *image = nullptr)
{
    pagecheck::TTextRecorder rec;
    EXPECT_EQ(pagecheck::RenderIntoKeptPages(
                  a.State, a.Params, {page},
                  [&](int, const QImage &img) {
                      if (image)
                          *image = img;
                      return true;
                  },
                  links),
              TRenderResult::Ok);
    return pagecheck::LinesOf(rec.Items, pagecheck::PaperArea(a.State));
}

} // namespace

// A left-aligned heading keeps the blanks of its indent on paper as on the preview.
TEST(ReadRight, AnIndentedHeadingKeepsItsBlanksOnPaper)
{
    TLaidOut a({"[h2]   Введение[/h]", std::string("[p]") + Prose + "[/p]"});
    ASSERT_TRUE(a.Ok);
    const std::vector<pagecheck::TLine> screen = ScreenLines(a, 1), paper = PaperLines(a, 1);
    ASSERT_GE(screen.size(), 2u);
    ASSERT_GE(paper.size(), 2u);
    const int sIndent = screen[0].Left() - screen[1].Left(), pIndent = paper[0].Left() - paper[1].Left();
    EXPECT_GT(sIndent, 5);
    EXPECT_NEAR(pIndent / 6.0, sIndent, 2);
}

// The following lines of a heading block are fitted like paragraph lines: a nearly full one
// ends on the right edge on the preview and on paper.
TEST(ReadRight, FollowingLinesOfAHeadingBlockAreFitted)
{
    // Words of the prose, then one-letter words, as long as the line stays two characters short.
    const int room = 4157 - 2 * AverageCharWidth(PrinterCanvas(), "Times New Roman", 10);
    std::string line;
    auto fits = [&](const std::string &t) { return PrinterRichTextMetric("Times New Roman", 10, Ansi(t), 0, 0, 0) <= room; };
    for (std::string rest = Prose; !rest.empty();) {
        size_t sp = rest.find(' ');
        std::string next = line.empty() ? rest.substr(0, sp) : line + " " + rest.substr(0, sp);
        rest = sp == std::string::npos ? "" : rest.substr(sp + 1);
        if (!fits(next))
            break;
        line = next;
    }
    while (fits(line + " и"))
        line += " и";
    TLaidOut a({"[h]Глава первая", line, "", "[p]Текст.[/p]"});
    ASSERT_TRUE(a.Ok);
    const std::vector<pagecheck::TLine> screen = ScreenLines(a, 1), paper = PaperLines(a, 1);
    ASSERT_GE(screen.size(), 2u);
    ASSERT_GE(paper.size(), 2u);
    EXPECT_NEAR(screen[1].Right(), pagecheck::ScreenArea(a.State).R, 1);
    EXPECT_NEAR(paper[1].Right(), pagecheck::PaperArea(a.State).R, 6);
}

// Links in a running title get slots of the render's own on every page drawn, whether or not the
// preview showed it: a URL link and a page link, each over its text in the title's row.
TEST(ReadRight, RunningTitleLinksOnPagesThePreviewDidNotShow)
{
    TLaidOut a(PagesDoc(3));
    ASSERT_TRUE(a.Ok);
    a.Params.cbTopColont = a.Params.cbTopOnePage = true;
    a.Params.cmbTopColont = Ansi("Памятка [r](https://example.com/memo,\"на сайте\") и [r](1,\"первая страница\")");
    for (int page : {2, 3}) {
        TRenderLinks links;
        PaperLines(a, page, &links);
        std::map<std::string, int> seen;
        for (size_t k = 0; k < links.LinkTargets.size(); ++k) {
            if (links.LinkRecs[k].empty())
                continue;
            EXPECT_EQ(GetField(links.LinkRecs[k], "%", 4), IntToStr(page));
            EXPECT_LT(StrToIntDef(links.LinkBottoms[k], 0), a.State.TopMargin) << k; // the title's row
            EXPECT_LT(StrToIntDef(links.LinkLefts[k], 0), StrToIntDef(links.LinkRights[k], 0));
            ++seen[links.LinkTargets[k]];
        }
        EXPECT_EQ(seen, (std::map<std::string, int>{{"https://example.com/memo", 1}, {"1", 1}})) << page;
    }
}

// Text set beside a picture: its full lines end on the column's edge, their last blank kept.
TEST(ReadRight, FullLinesBesideAPictureEndOnTheEdge)
{
    TLaidOut a({"[g](src=\"INFILES\\_demopic2.bmp\" width=\"80\" height=\"80\" hspace=\"6\" vspace=\"2\" "
                "align=\"left\" border=\" \" offtitsz=\"-1\" title=\"\")",
                "Картинка с выравниванием left стоит у левого края, а этот текст обтекает ее справа. Текст "
                "продолжается рядом с картинкой, пока хватает ее высоты, а затем идет на всю ширину страницы, "
                "как обычный абзац, и переносится по словам.[/p]"});
    ASSERT_TRUE(a.Ok);
    ASSERT_GE(a.State.LayoutLines.size(), 4u);
    for (bool screen : {true, false}) {
        const pagecheck::TArea area = screen ? pagecheck::ScreenArea(a.State) : pagecheck::PaperArea(a.State);
        const std::vector<pagecheck::TLine> lines = screen ? ScreenLines(a, 1) : PaperLines(a, 1);
        pagecheck::TReport r;
        pagecheck::TFigures f;
        for (size_t k = 1; k <= 2; ++k) { // the two full lines of the block
            pagecheck::TLineCheck how{true, false, area.R, "line " + std::to_string(k + 1)};
            bool found = false;
            for (const pagecheck::TLine &l : lines)
                found = found || pagecheck::CheckLine(l, pagecheck::ExpectedOf(a.State.LayoutLines[k]), how, area, r, f);
            EXPECT_TRUE(found) << screen << " " << k;
        }
        EXPECT_TRUE(r.Faults.empty()) << screen << "\n" << r.Text();
    }
}

// Underlined words of a full line keep one unbroken line under them when their gaps widen.
TEST(ReadRight, UnderlinedWordsKeepTheirLineWhenSpread)
{
    TLaidOut a({"[p]Текст перед подчёркнутым: [u]это длинная подчёркнутая фраза из многих слов, которая тянется "
                "через всю строку и дальше на следующую строку абзаца[/u], а затем обычный текст, который идёт "
                "дальше и заполняет ещё одну строку, чтобы она была полной.[/p]"});
    ASSERT_TRUE(a.Ok);
    for (bool screen : {true, false}) {
        QImage image;
        const std::vector<pagecheck::TLine> lines = screen ? ScreenLines(a, 1) : PaperLines(a, 1, nullptr, &image);
        if (screen)
            image = a.State.PreviewImages.at(0);
        ASSERT_GE(lines.size(), 2u);
        const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
        for (size_t k = 0; k < 2; ++k) { // both full lines hold underlined words
            int x1 = 1 << 30, x2 = 0;
            for (const pagecheck::TChar &c : lines[k].Chars)
                if (c.Ch != U' ' && (c.Style & fsUnderline)) {
                    x1 = std::min(x1, c.X1);
                    x2 = std::max(x2, c.X2);
                }
            ASSERT_LT(x1, x2) << screen << " " << k;
            int best = 0; // the most of the span one row covers with ink
            for (int y = lines[k].Top; y < lines[k].Bottom + 4 && y < g.height(); ++y) {
                int dark = 0;
                for (int x = x1 + 2; x < x2 - 2; ++x)
                    dark += g.constScanLine(y)[x] < 128;
                best = std::max(best, dark);
            }
            EXPECT_GE(best, x2 - x1 - 4) << (screen ? "screen" : "paper") << " line " << k + 1;
        }
    }
}

namespace {

// The visible characters of the lines, in drawing order, with the font style of each.
struct TStyled {
    std::u32string Text;
    std::vector<int> Flags;
};
TStyled StylesOf(const std::vector<pagecheck::TLine> &lines)
{
    TStyled s;
    for (const pagecheck::TLine &l : lines)
        for (const pagecheck::TChar &c : l.Chars)
            if (c.Ch != U' ') {
                s.Text += c.Ch;
                s.Flags.push_back(c.Style & (fsBold | fsItalic | fsUnderline));
            }
    return s;
}

std::u32string U32(const std::string &utf8)
{
    std::u32string out;
    for (char32_t c : QString::fromStdString(utf8).toStdU32String())
        if (c != U' ')
            out += c;
    return out;
}

} // namespace

// Styles add up and each ends at its own closer: a word under several tags is drawn in all
// their styles, on the preview as on paper, and no style reaches a word outside its tags.
TEST(ReadRight, StackedStylesCoverExactlyTheirWords)
{
    const int I = fsItalic, B = fsBold, U = fsUnderline;
    const std::vector<std::string> doc = {
        std::string("[p]Обычный [b][i][u]жирный курсив подчёркнутый[/u][/i][/b] обычный. ") + Prose + "[/p]",
        std::string("[p]Слово [i][u]курсивом с чертой[/u][/i] и затем простое. ") + Prose + "[/p]",
        std::string("[p]Фраза [b]жирная [i]и курсивная[/i] снова жирная[/b] и простая. ") + Prose + "[/p]",
        std::string("[p]Ещё [u][i]черта и курсив[/i] черта[/u] конец. ") + Prose + "[/p]",
    };
    const struct {
        const char *Words;
        int Flags;
    } expect[] = {
        {"Обычный", 0}, {"жирный курсив подчёркнутый", B | I | U}, {"обычный.", 0},
        {"Слово", 0},   {"курсивом с чертой", I | U},               {"и затем простое.", 0},
        {"Фраза", 0},   {"жирная", B},                              {"и курсивная", B | I},
        {"снова жирная", B}, {"и простая.", 0},                      {"Ещё", 0},
        {"черта и курсив", I | U}, {"черта", U},                     {"конец.", 0},
    };
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    for (bool paper : {false, true}) {
        const TStyled s = StylesOf(paper ? PaperLines(a, 1) : ScreenLines(a, 1));
        size_t from = 0;
        for (const auto &e : expect) {
            const std::u32string w = U32(e.Words);
            const size_t p = s.Text.find(w, from);
            ASSERT_NE(p, std::u32string::npos) << e.Words << (paper ? " on paper" : " on the preview");
            for (size_t k = p; k < p + w.size(); ++k)
                EXPECT_EQ(s.Flags[k], e.Flags) << e.Words << (paper ? " on paper" : " on the preview");
            from = p + w.size();
        }
    }
}

// A literal bracket next to a style tag is a bracket beside a working tag, measured as it is
// drawn: no line passes the margin, on the preview or on paper.
TEST(ReadRight, BracketsBesideTagsAreMeasuredAsDrawn)
{
    const char *cases[] = {
        "Запись [[b]жирный текст в скобках[/b]] стоит в строке, и за ней идёт обычный текст дальше.",
        "Запись [[i]курсив в скобках[/i]] стоит в строке, и за ней идёт обычный текст дальше.",
        "Открыта [[b]скобка и жирные слова, которые продолжаются довольно долго[/b] до закрытия.",
        "Закрыта [b]жирная фраза, которая продолжается довольно долго[/b]] скобкой после тега.",
        "Скобка перед ссылкой [[r](https://example.org/x,\"ссылка\")] и жирный [[b][i]курсив[/i][/b]] рядом.",
    };
    for (int font : {2, 0}) { // Times New Roman, Arial
        TSpecSetParams params;
        params.rgFont = font;
        for (const char *c : cases) {
            pagecheck::TReport r = Check({std::string("[p]") + c + " " + Prose + " " + c + "[/p]"}, params);
            EXPECT_TRUE(r.Faults.empty()) << font << " " << c << "\n" << r.Text();
            EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0) << font << " " << c << "\n" << r.Text();
        }
    }
    // A blank pair "[ ]" is drawn as its blanks alone, also in a full line whose gaps are spread.
    TLaidOut a({std::string("[p]Пустые скобки [ ] в тексте остаются пробелами. ") + Prose + "[/p]"});
    ASSERT_TRUE(a.Ok);
    for (bool paper : {false, true}) {
        const TStyled s = StylesOf(paper ? PaperLines(a, 1) : ScreenLines(a, 1));
        ASSERT_FALSE(s.Text.empty());
        EXPECT_EQ(s.Text.find_first_of(U"[]"), std::u32string::npos) << (paper ? "on paper" : "on the preview");
    }
}

// A font change in the middle of a paragraph, as the tag help writes it: the text after the
// change goes on in the room left on its line, and every word stays on the paper, in every font
// and size of the document.
TEST(ReadRight, InlineFontChangesKeepTheirLinesWithinTheMargins)
{
    const std::vector<std::string> doc = {
        "[p]Чтобы собрать проект заново, выполните в каталоге сборки команду [fn](Cur) report --rebuild "
        "--verbose [fn](0) и дождитесь, пока она закончит работу; при этом все промежуточные файлы будут "
        "удалены, а журнал сборки окажется в каталоге отчётов, откуда его удобно пересылать коллегам.[/p]",
        "",
        "[p]Заголовки разделов набирают [fn](Arl,2) крупные слова [fn](0) так, чтобы читатель сразу видел "
        "начало нового раздела и мог быстро найти нужное место в длинном документе, не перелистывая его "
        "страницу за страницей.[/p]",
    };
    ExpectCleanInEveryFontAndSize(doc);
}

// The drawn lines of page 1 on the preview and on paper, in every font and size.
template <class F> void ForEachPageOne(const std::vector<std::string> &doc, F check)
{
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            TLaidOut a(doc, font, size);
            ASSERT_TRUE(a.Ok);
            for (bool paper : {false, true})
                check(paper ? PaperLines(a, 1) : ScreenLines(a, 1), font, size, paper);
        }
}

// A comma, a semicolon or a full stop right after a font change's text stands right after its
// word, as written, on the preview and on paper, in every font and size.
TEST(ReadRight, AMarkAfterAFontChangeStandsRightAfterItsWord)
{
    const std::vector<std::string> doc = {
        "[p]Задания решаются на языках [fn](Cur)Python 3[fn](0), [fn](Cur)C++17[fn](0) или "
        "[fn](Cur)Pascal[fn](0); проверка выполняется автоматически, а сборка идёт по команде "
        "[fn](Cur)make all[fn](0). Остальные шаги описаны в разделе о проверке решений участников.[/p]"};
    ExpectCleanInEveryFontAndSize(doc);
    ForEachPageOne(doc, [](const std::vector<pagecheck::TLine> &lines, int font, int size, bool paper) {
        int marks = 0;
        for (const pagecheck::TLine &l : lines)
            for (size_t k = 0; k < l.Chars.size(); ++k) {
                const char32_t c = l.Chars[k].Ch;
                if (c != U',' && c != U';' && c != U'.')
                    continue;
                ++marks;
                EXPECT_FALSE(k > 0 && pagecheck::IsBlankChar(l.Chars[k - 1].Ch))
                    << font << "/" << size << (paper ? " on paper" : " on the preview") << ", mark " << marks;
            }
        EXPECT_EQ(marks, 5) << font << "/" << size;
    });
}

// Two changes of font one blank apart ("[fn](Cur)cmd[fn](0) [fn](Arl,2)arg[fn](0)") keep the
// paragraph's lines within the margins in every font and size.
TEST(ReadRight, FontChangesOneBlankApartKeepTheirLinesWithinTheMargins)
{
    const char *words[] = {"собрание", "жильцов", "решило", "поручить", "совету", "дома", "проверить", "смету"};
    std::string text = "[p]";
    for (int k = 0; k < 60; ++k)
        text += (k % 4 == 1 ? "[fn](Cur)cmd" + std::to_string(k) + "[fn](0) [fn](Arl,2)arg" + std::to_string(k) + "[fn](0)"
                            : std::string(words[k % 8])) +
                " ";
    ExpectCleanInEveryFontAndSize({text + "конец.[/p]"});
}

// Signature lines typed right after a paragraph, their fields spaced by blank tags wider than the
// text in large type: their wide blanks narrow as after an empty line, and no line passes the
// margin, in every font and size.
TEST(ReadRight, SignatureLinesRightAfterAParagraphKeepWithinTheMargins)
{
    ExpectCleanInEveryFontAndSize({"[p]Протокол подписан членами совета.[/p]",
                                   "[sp](30)Председатель совета[sp](10)[i]А. П. Громов[/i]",
                                   "[sp](30)Учёный секретарь[sp](14)[i]Е. С. Лаптева[/i]"});
}

// Two signature lines under a memo, too wide for large Courier New: each is named by its own
// warning, and no line runs off the paper unnamed, in every font and size.
TEST(ReadRight, EverySignatureLineTooWideIsNamed)
{
    int past = 0;
    CheckInEveryFontAndSize({"[pp]Прошу включить оборудование в план закупок на 2027 год.[/p]", "",
                             "[sp](30)Заведующий кабинетом физики[sp](8)[i]Р. Ф. Гайдамак[/i]",
                             "[sp](30)Согласовано: заместитель директора[sp](4)[i]Л. И. Овчинникова[/i]"},
                            [&](const pagecheck::TReport &r, int font, int size) {
                                EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
                                past += r.Paper.PastMargin;
                            });
    EXPECT_GT(past, 0); // the lines are too wide somewhere: the checks above saw them named
}

// A lab report's theory: formulas among the words of full lines. Gaps joined to formulas widen
// unevenly, so spreading such a line swings about its width: it still ends on the edge with even
// gaps; one too wide even at its closest gaps has its letters set closer rather than run past the
// margin, in every font and size.
TEST(ReadRight, FullLinesWithFormulasEndOnTheEdgeWithEvenGaps)
{
    ExpectCleanInEveryFontAndSize(
        {"[p]Период малых колебаний математического маятника длиной [s]l[/s] не зависит от массы груза и равен "
         "[s]T=2*Pi*Sqrt(l/g)[/s]. Отсюда ускорение свободного падения выражается как [s]g=4*Pi^2*l/T^2[/s]. При "
         "измерении времени [s]t[/s] для [s]N[/s] полных колебаний период находят как [s]T=t/N[/s]; чем больше "
         "[s]N[/s], тем меньше относительная погрешность определения периода.[/p]",
         "[p]Относительная погрешность косвенного измерения вычисляется по формуле "
         "[s]Delta(g)/g=Sqrt((Delta(l)/l)^2+(2*Delta(T)/T)^2)[/s], где [s]Delta(l)[/s] и [s]Delta(T)[/s] — "
         "абсолютные погрешности длины и периода.[/p]"});
}

// Quotes and brackets typed right around a font change, as authors write them about commands and
// references: no line ends with an opening mark or starts with a closing one, no blank follows an
// opening mark, and no line passes the margin, on the preview and on paper, in every font and size.
TEST(ReadRight, BracketsAndQuotesAroundAFontChangeStayWithTheirWords)
{
    const char *pieces[] = {"«[fn](Cur)config.sys[fn](0)»", "([fn](Arl,2)вопрос 4[fn](0)),", "«[fn](Cur)ls -l[fn](0)»",
                            "([fn](Arl,2)см. выше[fn](0)),", "«[fn](Cur)ГИС ЖКХ[fn](0)»", "([fn](Arl,2)пункт 2[fn](0))"};
    const char *words[] = {"собрание", "жильцов", "решило", "поручить", "совету", "дома", "проверить", "смету"};
    std::string text = "[p]";
    for (int k = 0; k < 90; ++k)
        text += std::string(k % 3 == 1 ? pieces[(k / 3) % 6] : words[(k * 5) % 8]) + " ";
    const std::vector<std::string> doc = {text + "конец.[/p]"};
    ExpectCleanInEveryFontAndSize(doc);
    ForEachPageOne(doc, [](const std::vector<pagecheck::TLine> &lines, int font, int size, bool paper) {
        int detached = 0, spaced = 0;
        for (const pagecheck::TLine &l : lines) {
            std::u32string t;
            for (const pagecheck::TChar &c : l.Chars)
                t += pagecheck::IsBlankChar(c.Ch) ? U' ' : c.Ch;
            while (!t.empty() && t.back() == U' ')
                t.pop_back();
            const size_t from = t.find_first_not_of(U' ');
            if (t.empty() || from == std::u32string::npos)
                continue;
            detached += t.back() == U'«' || t.back() == U'(';
            detached += t[from] == U'»' || t[from] == U')' || t[from] == U',';
            for (size_t k = 0; k + 1 < t.size(); ++k)
                spaced += (t[k] == U'«' || t[k] == U'(') && t[k + 1] == U' ';
        }
        const std::string where = std::to_string(font) + "/" + std::to_string(size) + (paper ? " on paper" : " on the preview");
        EXPECT_EQ(detached, 0) << where;
        EXPECT_EQ(spaced, 0) << where;
    });
}

// A row made of several pieces (text, a command in another font, text, another command...) is
// spread as one line: its spare room is shared in pixels over the gaps of all its pieces, fonts
// of other blank widths among them, so that every full row ends on the right edge with even gaps,
// on paper and on the preview alike, in every font and size.
TEST(ReadRight, ARowOfPiecesInOtherFontsIsSpreadOverAllItsGaps)
{
    const std::vector<std::string> doc = {
        "[p]Задания решаются на языках [fn](Cur)Python 3[fn](0), [fn](Cur)C++17[fn](0) или [fn](Cur)Pascal[fn](0); "
        "перед переносом выполните команду [fn](Cur)pg_dump --format=custom --jobs=4 --file=/srv/backup/move.dump "
        "warehouse[fn](0) от имени пользователя postgres, затем проверьте файл [fn](Cur)/etc/sklad/connection.conf[fn](0) "
        "и запустите [fn](Cur)make all[fn](0) в каталоге сборки; журнал пишется в [fn](Arl,2)/var/log/main.log[fn](0), "
        "а копии хранятся в каталоге [fn](Cur)/srv/backup/nightly[fn](0) две недели, после чего удаляются сами.[/p]"};
    for (int font : {0, 1, 2})
        for (int size : {0, 1, 2}) {
            TLaidOut a(doc, font, size);
            ASSERT_TRUE(a.Ok);
            for (bool paper : {false, true}) {
                const pagecheck::TArea area = paper ? pagecheck::PaperArea(a.State) : pagecheck::ScreenArea(a.State);
                const std::vector<pagecheck::TLine> lines = paper ? PaperLines(a, 1) : ScreenLines(a, 1);
                ASSERT_GE(lines.size(), 4u);
                int pieced = 0;
                for (size_t n = 0; n + 1 < lines.size(); ++n) { // every line but the paragraph's last is full
                    const pagecheck::TLine &l = lines[n];
                    const std::string where = std::to_string(font) + "/" + std::to_string(size) +
                                              (paper ? " paper" : " preview") + " line " + std::to_string(n + 1);
                    std::vector<int> gaps;
                    std::set<int> blanks;
                    for (size_t k = 0, end = 0; k < l.Chars.size(); ++k) {
                        const pagecheck::TChar &c = l.Chars[k];
                        if (pagecheck::IsBlankChar(c.Ch))
                            continue;
                        blanks.insert(c.Space);
                        if (k > 0 && pagecheck::IsBlankChar(l.Chars[k - 1].Ch) && end > 0)
                            gaps.push_back(c.X1 - l.Chars[end - 1].X2);
                        end = k + 1;
                    }
                    pieced += blanks.size() > 1;
                    EXPECT_LE(std::abs(l.Right() - area.R), area.Tolerance) << where;
                    ASSERT_GE(gaps.size(), 2u) << where;
                    const auto [least, most] = std::minmax_element(gaps.begin(), gaps.end());
                    // Each piece steps its gaps by a unit of formula space of its own font: on paper
                    // up to a third of a blank, on the preview a pixel more than a line of one font.
                    const int allowed = paper ? std::max(area.Even, l.Chars.front().Space / 3) : area.Even + 1;
                    EXPECT_LE(*most - *least, allowed) << where << ": gaps from " << *least << " to " << *most;
                }
                if (font != 1) { // in Courier New the commands are no other font
                    EXPECT_GE(pieced, 3) << font << "/" << size;
                }
            }
        }
}

namespace {

// A list of bullets inside the text, in two columns, each item naming a path in another font.
std::vector<std::string> PathsInTwoColumns()
{
    return {
        "[l](type=\"6\" lipref=\"\" lidelim=\"\" liposit=\"ins\" lilength=\"\" lioff=\"3\" liwidth=\"\" "
        "listyle=\"\" lifont=\"\" lhsize=\"\" shift=\"\")",
        "[li]Каталог копий: [fn](Cur)/srv/backup/nightly[fn](0), хранится две недели.",
        "[li]Журнал службы: [fn](Arl,2)/var/log/main.log[fn](0) на старом сервере.",
        "[ld](50%)",
        "[li]Адрес: [fn](Cur)db-new.sklad.local[fn](0) вместо старого.",
        "[li]Файл настроек [fn](Cur)/etc/sklad.conf[fn](0) правят вручную.",
        "[/l]",
    };
}

} // namespace

// List items holding a command in another font, as a technical note writes them: outside and
// inside labels of numbers, letters and bullets, a nested list, an item that opens with the
// change, two columns. The text after a change goes on in the room left on its line: every word
// on the paper, no line past its margin or over another, the same lines on both devices, in
// every font and size.
TEST(ReadRight, InlineFontChangesInListItemsKeepWithinTheMargins)
{
    auto list = [](const char *type, const char *delim, const char *posit) {
        return std::string("[l](type=\"") + type + "\" lipref=\"\" lidelim=\"" + delim + "\" liposit=\"" + posit +
               "\" lilength=\"\" lioff=\"3\" liwidth=\"\" listyle=\"\" lifont=\"\" lhsize=\"\" shift=\"\")";
    };
    std::vector<std::string> doc = {
        "[p]Перенос выполняют в три шага.[/p]",
        list("1", ".", "out"),
        "[li]Создайте пустую базу: [fn](Cur)createdb -O sklad warehouse[fn](0).",
        "[li]Восстановите данные: [fn](Cur)pg_restore --jobs=8 --dbname=warehouse /srv/backup/move.dump[fn](0).",
        list("4", ")", "ins"),
        "[li]Проверьте права: [fn](Cur)psql -c \"select * from pg_roles\" warehouse[fn](0) и при нужде выдайте их.",
        "[li][fn](Cur)vacuumdb --analyze-in-stages --jobs=4 warehouse[fn](0) пересобирает статистику.",
        "[/l]",
        "[li]Пересоберите статистику командой [fn](Cur)vacuumdb --analyze-in-stages warehouse[fn](0) и проверьте "
        "журнал на ошибки.",
        "[/l]",
    };
    const std::vector<std::string> paths = PathsInTwoColumns();
    doc.insert(doc.end(), paths.begin(), paths.end());
    using pagecheck::TFault;
    CheckInEveryFontAndSize(doc, [](const pagecheck::TReport &r, int font, int size) {
        EXPECT_TRUE(r.Of({TFault::Margin, TFault::Ink, TFault::Over, TFault::Words, TFault::Source, TFault::Markup,
                          TFault::Devices, TFault::Message})
                        .empty())
            << font << "/" << size << ":\n" << r.Text();
        EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0) << font << "/" << size;
    });
}

// Items of lists set bold, italic and underlined holding commands in another font: the font
// changes are applied, not drawn as text, in every font and size.
TEST(ReadRight, FontChangesInItemsOfStyledListsAreApplied)
{
    std::vector<std::string> doc;
    for (const char *style : {"b", "i", "u"}) {
        doc.push_back(std::string("[l](type=\"1\" lipref=\"\" lidelim=\".\" liposit=\"\" lilength=\"\" lioff=\"\" "
                                  "liwidth=\"\" listyle=\"") +
                      style + "\" lifont=\"\" lhsize=\"\" shift=\"\")");
        doc.push_back("[li]За порчу имущества отвечают родители по [fn](Cur)ст. 1073 ГК РФ[fn](0), а ученик пишет "
                      "объяснительную.");
        doc.push_back("[li][fn](Cur)make all[fn](0) собирает проект, [fn](Arl,2)make clean[fn](0) чистит его.");
        doc.push_back("[/l]");
    }
    ExpectCleanInEveryFontAndSize(doc);
}

// Items of a list with inside labels, in two columns, holding commands in another font: every
// row joined of pieces ends on the preview where paper ends it (the check holds list lines to a
// pixel), a row the screen's fonts do not make full standing as wide as paper sets it, in every
// font and size.
TEST(ReadRight, ListRowsOfPiecesEndOnThePreviewWherePaperEndsThem)
{
    std::vector<std::string> doc = {"[p]Где что лежит на старом сервере.[/p]"};
    const std::vector<std::string> paths = PathsInTwoColumns();
    doc.insert(doc.end(), paths.begin(), paths.end());
    CheckInEveryFontAndSize(doc, [](const pagecheck::TReport &r, int font, int size) {
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
        EXPECT_GT(r.Placed, 0) << font << "/" << size;
    });
}

namespace {

std::string ListTag(const char *type, const char *delim, const char *posit, const char *more = "")
{
    return std::string("[l](type=\"") + type + "\" lipref=\"\" lidelim=\"" + delim + "\" liposit=\"" + posit +
           "\" lilength=\"\" lioff=\"3\" listyle=\"\" lhsize=\"\"" + more + ")";
}

} // namespace

// Lists in columns as a note on moving a server writes them: bullets, numbers and letters inside
// and outside the text, items holding paths and commands in other fonts, a header over both
// columns, a nested list in the second column, three monospaced columns with a rule. Every row is broken, spread and drawn within its own column (never into the
// next one, never past the list), the same on both devices, in every font and size.
TEST(ReadRight, RowsOfListsInColumnsKeepToTheirColumn)
{
    const std::vector<std::string> doc = {
        "[p]Перед переносом склада на новый сервер соберите сведения о старом: слева то, что лежит на диске, "
        "справа то, что настраивают заново.[/p]",
        ListTag("6", "", "ins"),
        "[li]Каталог копий: [fn](Cur)/srv/backup/nightly[fn](0), хранится две недели.",
        "[li]Журнал службы: [fn](Arl,2)/var/log/main.log[fn](0) на старом сервере.",
        "[li]Выгрузка базы [fn](Cur)/srv/backup/move.dump[fn](0) весит около сорока гигабайт и копируется по "
        "ночам.",
        "[ld](50%)",
        "[li]Адрес: [fn](Cur)db-new.sklad.local[fn](0) вместо старого.",
        "[li]Файл настроек [fn](Cur)/etc/sklad/connection.conf[fn](0) правят вручную, сверяясь с образцом.",
        "[/l]",
        ListTag("1", ".", "out"),
        "[lh]Порядок работ на новом сервере после переноса базы данных и проверки копий",
        "[li]Создайте пустую базу командой [fn](Cur)createdb -O sklad warehouse[fn](0) и проверьте её владельца.",
        "[li]Восстановите данные: [fn](Cur)pg_restore --jobs=8 /srv/backup/move.dump[fn](0), это займёт около "
        "часа.",
        "[li]Перенесите задания планировщика из [fn](Cur)/etc/cron.d/sklad[fn](0) без изменений.",
        "[ld](50%)",
        "[li]Проверьте права ролей и при нужде выдайте их заново, как записано в журнале изменений.",
        "[li]Настройки соединения:",
        ListTag("5", ")", "out"),
        "[li]файл [fn](Cur)/etc/sklad/connection.conf[fn](0) правят вручную;",
        "[li]пароль хранится у администратора баз данных и в сейфе бухгалтерии.",
        "[/l]",
        "[li]Запустите службу и посмотрите журнал [fn](Cur)/var/log/sklad/service.log[fn](0) на ошибки.",
        "[/l]",
        "[p]Кто за что отвечает.[/p]",
        ListTag("4r", ")", "ins"),
        "[li]Администратор баз данных: перенос, восстановление и проверка целостности данных.",
        "[li]Системный администратор: сеть, адреса [fn](Cur)db-new.sklad.local[fn](0) и резервные копии.",
        "[ld](45%)",
        "[li]Кладовщик: сверка остатков по каждому месту хранения после переноса.",
        "[li]Бухгалтер: сверка оборотов за последний закрытый месяц.",
        "[/l] vertsep",
        ListTag("0", "", "", " lifont=\"msf\""),
        "[li]Первая колонка списка с длинным текстом, который переносится на несколько строк подряд.",
        "[ld](33%)",
        "[li]Вторая колонка с командой [fn](Cur)make all[fn](0) и длинным текстом после неё.",
        "[ld](66%)",
        "[li]Третья колонка, которая доходит до правого поля страницы и тоже переносится.",
        "[/l] vertsep",
    };
    ExpectCleanInEveryFontAndSize(doc);
}

// An item tag that opens no item (after a paragraph tag or a blank tag, inside a line, after a
// list's end, in an item's text) is no label: the line is laid out as text, nothing drawn over it.
TEST(ReadRight, StrayItemTagsAreNoLabels)
{
    const std::vector<std::string> doc = {
        "[p]Начало записки.[/p]",
        "[pp][li](3)Абзац, открытый тегом элемента, идёт как обычный текст.[/p]",
        "[sp](4)[li](3)Строка с отступом и тегом элемента.",
        "[p][li]Ещё один абзац, в котором [li](2)тег стоит и посреди строки.[/p]",
        "[l](type=\"1\" lidelim=\".\")",
        "[li]Первый элемент списка,",
        "[pp][li](3)его продолжение с тегом элемента.",
        "[/l]",
        "[pp][li](3)Абзац сразу после конца списка.[/p]",
    };
    ExpectCleanInEveryFontAndSize(doc);
}

// Links in a style with a comma or a full stop after them, as a list of references is written: the
// comma keeps its own style and counts in its line's width, so every line stays within the
// margins on paper too (Times New Roman 11).
TEST(ReadRight, PunctuationAfterStyledLinksCountsInTheLine)
{
    std::string refs;
    const char *names[] = {"установка программы", "настройка параметров", "печать документа",
                           "сохранение в PDF",    "таблицы и формулы",    "справочник тегов"};
    for (int round = 0; round < 4; ++round)
        for (int k = 0; k < 6; ++k)
            refs += std::string(k % 2 ? "[i]" : "[b]") + "[r](https://example.com/" + std::to_string(round * 6 + k) +
                    ",\"" + names[(k + round) % 6] + "\")" + (k % 2 ? "[/i]" : "[/b]") + (k == 5 ? "; " : ", ");
    TSpecSetParams times11;
    times11.rgFont = 2;
    times11.rgSize = 3;
    times11.seFontSize = 11;
    pagecheck::TReport r = Check({"[p]Смотрите разделы справки: " + refs + "а также примеры в конце книги.[/p]"}, times11);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0);
}

namespace {

// The visible text of the layout's lines, joined without their blanks; with hyphens: a hyphen
// that ends a line stays.
std::string LaidText(const TLaidOut &a, bool hyphens)
{
    std::string text;
    for (const AnsiString &l : a.State.LayoutLines) {
        std::string v = AnsiToUtf8(StripStyleTags(LinksToText(l), false));
        std::erase(v, ' ');
        if (!hyphens && !v.empty() && v.back() == '-')
            v.pop_back();
        text += v;
    }
    return text;
}

// In each font and size: no fault and no line past the margin on either device, and no message;
// then check on the layout.
template <class F>
void CleanAndQuiet(const std::vector<std::string> &doc, std::initializer_list<std::pair<int, int>> settings, F check)
{
    for (auto [font, size] : settings) {
        SCOPED_TRACE(std::to_string(font) + "/" + std::to_string(size));
        const pagecheck::TReport r = CheckInSetting(doc, font, size);
        EXPECT_TRUE(r.Faults.empty()) << r.Text();
        EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0);
        TLaidOut a(doc, font, size);
        ASSERT_TRUE(a.Ok);
        EXPECT_TRUE(a.Messages().empty());
        check(a);
    }
}

} // namespace

// A word wider than the text, in a paragraph and in a list item, an address, a link whose text
// holds no blank and a command in Courier New inside a paragraph, is cut at the text's edge as
// often as it needs: no line passes the margin on the preview or on paper, every character stays
// in the layout, and an address, a link or a command takes no hyphen at its cuts (Times New Roman
// M and Courier New L, as reported).
TEST(ReadRight, AWordWiderThanTheTextIsCutAtTheTextsEdge)
{
    std::string token;
    for (int k = 0; k < 320; ++k)
        token += std::string("абвгдежзиклмнопрстуфхцчшщэюя").substr(size_t(k % 28) * 2, 2);
    const std::string url = "https://example.org/documents/archive/2024/reports/quarterly/finance/department/"
                            "summary/file_0123456789.pdf?download=1&lang=ru";
    const std::string command = "./configure_and_build_everything_with_all_optional_components_enabled_including_"
                                "documentation_and_tests";
    const std::vector<std::string> doc = {
        "[p]Из журнала скопирована строка " + token + " и затем текст идёт обычными словами.[/p]",
        "",
        "[l](type=\"1\" lidelim=\".\")",
        "[li] Пункт списка: " + token + " конец пункта.",
        "[/l]",
        "",
        "[p]Отчёт можно скачать по адресу " + url + " или получить у секретаря.[/p]",
        "",
        "[p]Ссылка на отчёт: [r](https://example.org/a,\"" + url + "\") в конце.[/p]",
        "",
        "[p]Соберите программу командой [fn](Cur)" + command + "[fn](0) и дождитесь конца сборки.[/p]",
    };
    CleanAndQuiet(doc, {{2, 1}, {1, 0}}, [&](const TLaidOut &a) {
        const std::string kept = LaidText(a, false), asIs = LaidText(a, true);
        // Twice: in the paragraph and in the item; the address twice too: as text and as the link's.
        EXPECT_NE(kept.find(token), std::string::npos);
        EXPECT_NE(kept.rfind(token), kept.find(token));
        EXPECT_NE(asIs.find(command), std::string::npos);
        EXPECT_NE(asIs.find(url), std::string::npos);
        EXPECT_NE(asIs.rfind(url), asIs.find(url));
    });
}

// A checksum, a hex dump, a long number and a name joined by underscores, wider than the text, are
// cut at its edge without a hyphen on the preview and on paper: a copied sum gains no character
// and a number does not read as a subtraction (Courier New L and Times New Roman M).
TEST(ReadRight, NumbersAndNamesAreCutWithoutAHyphen)
{
    const std::string sum = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const std::string pi = "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899862803482"
                           "53421170679821480865132823066470938446095505822317253594081284811174502841027019385211";
    const std::string name = "build_with_openssl_directory_of_the_build_tree_including_documentation_and_tests_and_"
                             "all_optional_components_enabled";
    const std::vector<std::string> words = {sum, sum + sum + sum, pi, name};
    const std::vector<std::string> doc = {
        "[p]Контрольная сумма архива: " + sum + ", сверьте её перед установкой.[/p]",
        "",
        "[p]Дамп памяти: " + words[1] + " и конец дампа.[/p]",
        "",
        "[p]Число пи: " + pi + " и так далее.[/p]",
        "",
        "[p]Параметр " + name + " задаёт сборку.[/p]",
    };
    CleanAndQuiet(doc, {{1, 0}, {2, 1}}, [&](const TLaidOut &a) {
        const std::string asIs = LaidText(a, true);
        for (const std::string &w : words)
            EXPECT_NE(asIs.find(w), std::string::npos) << w << "\n" << asIs;
        for (const AnsiString &l : a.State.LayoutLines) // the dump, the number and the name are cut
            for (size_t k = 1; k < words.size(); ++k)
                EXPECT_EQ(AnsiToUtf8(l).find(words[k]), std::string::npos) << AnsiToUtf8(l);
    });
}

// A link whose text holds a blank is not cut: wider than the text it stands on its line, and a
// warning names that line, as it names a plain line too wide (Times New Roman M).
TEST(ReadRight, ALinkWithBlanksWiderThanTheTextIsNamed)
{
    std::string text = "Годовой";
    for (int k = 0; k < 24; ++k)
        text += " отчёт";
    const std::vector<std::string> doc = {"[p]Смотрите [r](https://example.org/report,\"" + text + "\") на сайте.[/p]"};
    TLaidOut a(doc, 2, 1);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.Messages().size(), 1u);
    EXPECT_EQ(a.Messages()[0].rfind("Строка шире текста, строка 1:", 0), 0u) << a.Messages()[0];
    EXPECT_NE(a.Messages()[0].find(text), std::string::npos);
    const pagecheck::TReport r = CheckInSetting(doc, 2, 1);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_GE(r.Paper.PastMargin, 1);
}

// A plain line (no paragraph tag) holding a font change applies it as a paragraph does: its text
// in the other font joined on its rows, no tag drawn as text, a line wider than the text broken
// within the margins; after a line break too (Times New Roman M, Courier New L, Arial L).
TEST(ReadRight, APlainLineWithAFontChangeAppliesIt)
{
    const std::vector<std::string> doc = {
        "Запустите команду [fn](Cur)make all install DESTDIR=/opt/scriptorix/build/release/debian/package/root[fn](0) "
        "в каталоге сборки и подождите окончания работы.",
        "",
        "Короткая строка [fn](Cur)ls -l[fn](0) в тексте.",
        "",
        "Первая часть строки[br][fn](Cur)вторая часть[fn](0) и её конец.",
    };
    CleanAndQuiet(doc, {{2, 1}, {1, 0}, {0, 0}}, [](const TLaidOut &a) {
        int tags = 0;
        for (const AnsiString &l : a.State.LayoutLines)
            tags += gen::Has(l, "[fn](") ? 1 : 0;
        EXPECT_EQ(tags, 6); // each on a line of its own
        for (const AnsiString &l : a.State.LayoutLines) {
            if (gen::Has(l, "[fn](")) {
                EXPECT_TRUE(gen::Starts(TrimLeft(l), "[fn](") && gen::Ends(TrimRight(l), ")")) << AnsiToUtf8(l);
            }
        }
        EXPECT_NE(LaidText(a, false).find("втораячасть"), std::string::npos);
    });
}

// A word of a font change's text hyphenated at a line's end is measured in that font and size:
// its line ends within the margin on the preview, on paper and in the PDF alike, with larger
// Arial words in Times New Roman M; a command in Courier New takes no hyphen and keeps within the
// margin too (Arial L with a paragraph indent of 2, as reported).
TEST(ReadRight, AWordOfAFontChangeHyphenatedAtALineEndKeepsWithinTheMargin)
{
    TSpecSetParams timesM, arialL;
    timesM.rgFont = 2;
    timesM.rgSize = 1;
    arialL.rgFont = 0;
    arialL.rgSize = 0;
    arialL.seAbzSize = 2;
    const struct {
        std::string Text;
        TSpecSetParams Params;
        bool Hyphen; // a word of the font change's text is hyphenated
    } cases[] = {
        {"[p]Затем установщика работы работы сборки следующие сборки [fn](Arl,3)взаимодействующими "
         "взаимодействующими предусмотрительность взаимодействующими[fn](0) используйте сборки строки для "
         "установщика командной командной затем работы работы для результат строки следующие результат.[/p]",
         timesM, true},
        {"[p]Программы сборки установщика следующие следующие командной установщика для проверьте строки "
         "параметры следующие командной затем установщика следующие и для командной для [fn](Cur)"
         "--autoreconfiguration --localstatedir=/var --autoreconfiguration --with-libraries[fn](0) результат для "
         "командной строки установщика проверьте установщика программы следующие программы сборки проверьте "
         "следующие.[/p]",
         arialL, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.substr(0, 40));
        pagecheck::TCheckOptions o;
        o.PaperPages = {1};
        o.Pdf = true;
        const pagecheck::TReport r = pagecheck::CheckDocument(Doc({c.Text}), c.Params, o);
        EXPECT_TRUE(r.Faults.empty()) << r.Text();
        EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0);
        TScriptedDialogsGuard dialogs;
        TGeneratorState state;
        TSpecSetParams params = c.Params;
        IGeneratorHost host;
        ASSERT_TRUE(LayoutDocument(state, Doc({c.Text}), params, host));
        bool inChange = false, hyphen = false;
        for (const AnsiString &l : state.LayoutLines) {
            if (gen::Starts(TrimLeft(l), "[fn]("))
                inChange = !gen::Starts(TrimLeft(l), "[fn](0)");
            else if (inChange && gen::Ends(TrimRight(l), "-"))
                hyphen = true;
        }
        EXPECT_EQ(hyphen, c.Hyphen);
    }
}
