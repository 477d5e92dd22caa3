// Heading blocks and running titles drawn alike on the preview and on the page: font changes
// inside a heading block, a filled heading line, breaks in a title before run-in text.
#include "EverySetting.h"

#include "pdf/PdfFileJob.h"
#include "platform/Paths.h"
#include "util/UfuncExtr.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

// Bands of rows with ink (text lines) between x1 and x2.
int InkBands(const QImage &img, int x1, int x2, int y1, int y2)
{
    int bands = 0;
    bool in = false;
    for (int y = y1; y < y2; ++y) {
        bool ink = false;
        for (int x = x1; x < x2 && !ink; ++x)
            ink = qGray(img.pixel(x, y)) < 100;
        if (ink && !in)
            ++bands;
        in = ink;
    }
    return bands;
}

// The rightmost column with ink between rows y1 and y2.
int RightmostInk(const QImage &img, int y1, int y2)
{
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = y1; y < y2; ++y)
            if (qGray(img.pixel(x, y)) < 100)
                return x;
    return -1;
}

// A document whose headings hold words wider than the text (each named in a warning): no fault
// but the heading lines' places, which are within 1 mm of paper's (at least placed of them), in
// every font and size.
void ExpectOverhangsAlike(const V &doc, int placed)
{
    CheckInEveryFontAndSize(
        doc,
        [&](const pagecheck::TReport &r, int font, int size) {
            EXPECT_TRUE(r.Except({pagecheck::TFault::Place}).empty()) << font << "/" << size << ":\n" << r.Text();
            EXPECT_GE(r.Placed, placed) << font << "/" << size;
            EXPECT_EQ(r.Misplaced, 0) << font << "/" << size << ":\n" << r.Text();
        },
        false);
}

} // namespace

TEST(HeadingBlocks, FontChangeInsideTheBlockIsAppliedNotDrawn)
{
    TLaidOut with({"[h1]Заголовок", "[fn](Arl)", "продолжение заголовка", "[/p]", "[p]Абзац.[/p]"});
    TLaidOut without({"[h1]Заголовок", "продолжение заголовка", "[/p]", "[p]Абзац.[/p]"});
    ASSERT_TRUE(with.Ok && without.Ok);
    const QImage a = RenderAll(with)[0], b = RenderAll(without)[0];
    // The same number of text lines: the font line takes no room on the page either.
    EXPECT_EQ(InkBands(a, 402, 4559, 496, 1400), InkBands(b, 402, 4559, 496, 1400));
    EXPECT_EQ(InkBands(a, 402, 4559, 496, 1400), 3);
    ASSERT_EQ(DrawPreview(with.State, "", with.Params, with.Host), TGenerateResult::Shown);
    EXPECT_EQ(InkBands(with.State.PreviewImages[0], 67, 760, 84, 240), 3);
}

TEST(HeadingBlocks, FilledHeadingLineReachesTheMarginOnPreviewAndPage)
{
    TLaidOut a({"[h][sp](0)Содержание . . . . . . . . .[fl]", "[p]Дальше.[/p]"});
    ASSERT_TRUE(a.Ok);
    const QImage pg = RenderAll(a)[0];
    EXPECT_GT(RightmostInk(pg, 496, 600), 4559 - 60);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage &scr = a.State.PreviewImages[0];
    // The tag is not drawn as text: the line is dots up to the right text edge.
    EXPECT_GT(RightmostInk(scr, 84, 100), 760 - 12);
    EXPECT_LE(RightmostInk(scr, 84, 100), 762);
}

TEST(HeadingBlocks, BreakInATitleWithRunInText)
{
    TLaidOut a({"[h2]Первая часть[br]Вторая часть[/h] текст после заголовка."});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.LayoutLines), (V{"[h2]Первая часть[/h]", "[h2]Вторая часть[/h] текст после заголовка."}));
    const QImage pg = RenderAll(a)[0];
    EXPECT_EQ(InkBands(pg, 402, 4559, 496, 900), 2);
}

// A centred or filled line right after a title stands on its own line, whole, as a paragraph
// of one line; outside a heading, too, such a line is set and its tag not printed.
TEST(HeadingBlocks, ACentredLineAfterATitleIsALineOfItsOwn)
{
    const struct {
        std::vector<std::string> doc;
        std::string first, second; // the second line up to its end
    } cases[] = {
        {{"[h]САДОВЫЙ ЦЕНТР «ЗЕЛЁНЫЙ ДВОР»[/h]", "[ml][i]Прайс-лист на сезон.[/i]"},
         "[h]САДОВЫЙ ЦЕНТР «ЗЕЛЁНЫЙ ДВОР»[/h]", "[pp][sp](81)[i]Прайс-лист на сезон.[/i][/p]"},
        {{"[h1]Итоги года[/h] и выводы", "[fl]Оглавление . . . . . 3"}, "[h1]Итоги года[/h] и выводы", " 3[/p][fl]"},
        {{"[pp]Абзац.[/p]", "[ml][s]F=Pow(L,2)/(4*L)[/s]"}, "[pp]Абзац.[/p]", "[pp][sp](93)[s]F=Pow(L,2)/(4*L)[/s][/p]"},
    };
    for (const auto &c : cases) {
        TLaidOut a(c.doc);
        ASSERT_TRUE(a.Ok);
        const V laid = a.Utf8(a.State.LayoutLines);
        ASSERT_EQ(laid.size(), 2u) << c.first;
        EXPECT_EQ(laid[0], c.first);
        EXPECT_TRUE(laid[1].ends_with(c.second)) << laid[1];
    }
}

TEST(RunningTitles, NoRoomForANumberOnAPageWithoutOne)
{
    // Page 1 shows no number (numbering starts on page 2): a left title starts at the text's left
    // edge there, on the preview as on the printed page.
    TLaidOut a(PagesDoc(2));
    a.Params.rgNumPage = 1; // top left
    a.Params.cbNumOnePage = false;
    a.Params.cbTopColont = true;
    a.Params.cbTopOnePage = true;
    a.Params.cmbTopAlign = 1;
    a.Params.cmbTopColont = Ansi("Колонтитул");
    auto leftmost = [](const QImage &img, int y1, int y2) {
        for (int x = 0; x < img.width(); ++x)
            for (int y = y1; y < y2; ++y)
                if (qGray(img.pixel(x, y)) < 100)
                    return x;
        return -1;
    };
    std::vector<QImage> pages = RenderAll(a);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NEAR(leftmost(pages[0], 278, 390), 402, 8);
    EXPECT_GT(leftmost(pages[1], 278, 390), -1);
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_NEAR(leftmost(a.State.PreviewImages[0], 40, 70), 67, 2);
}

// Titles longer than a line, centred and indented, are broken at their blanks into lines that
// keep the heading's alignment and stay within the margins, in every font and size of the document.
TEST(HeadingBlocks, ATitleWiderThanTheTextIsBrokenAtItsBlanks)
{
    const V doc = {
        "[h1]Порядок согласования и утверждения проектной документации на строительство объектов "
        "капитального ремонта[/h]",
        "",
        "[p]Документация передаётся заказчику вместе с сопроводительным письмом.[/p]",
        "",
        "[h3]Очень длинный заголовок третьего уровня, который никак не помещается в одну строку на листе "
        "бумаги формата А4[/h]",
        "",
        "[h2]  Левый заголовок второго уровня, набранный с отступом и настолько длинный, что не помещается в "
        "строку[/h]",
    };
    ExpectCleanInEveryFontAndSize(doc);
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    const V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0].rfind("[h1]Порядок", 0), 0u); // centred: no blank after the tag
    EXPECT_EQ(lines[1], "[h1]ремонта[/h]");
    EXPECT_EQ(lines[8].rfind("[h2]  Левый", 0), 0u); // the indent in front of every line
    EXPECT_EQ(lines[9], "[h2]  помещается в строку[/h]");
}

// A word wider than the text in a heading is named in one warning; the words around it get
// lines of their own.
TEST(HeadingBlocks, AWordWiderThanTheTextIsNamed)
{
    const std::string word =
        "Электрокардиографическиймониторингпациентоввпослеоперационномпериодеотделенияинтенсивнойтерапии";
    TLaidOut a({"[h3]Адрес " + word + " и далее[/h]", "", "[p]Текст.[/p]"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.LayoutLines),
              (V{"[h3]Адрес[/h]", "[h3]" + word + "[/h]", "[h3]и далее[/h]", "", "[p]Текст.[/p]"}));
    const V m = a.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("Заголовок шире текста, строка 1"), std::string::npos) << m[0];
    EXPECT_NE(m[0].find("(выходит за поля: " + word + ")"), std::string::npos) << m[0];
}

// A title with run-in text after it is broken to the text's width too: the lines before its last
// are headings of their own (keeping the indent of a left-aligned one), the last leads the text.
TEST(HeadingBlocks, ARunInTitleWiderThanTheTextIsBrokenAtItsBlanks)
{
    const std::string title = "1.2. Порядок представления документов в электронной форме через единый портал "
                              "государственных услуг";
    const V doc = {
        "[h3]" + title + "[/h] Документы в электронной форме представляются в формате PDF.",
        "",
        "[h1]  2. Проведение экспертизы и оформление заключения по её результатам с указанием выявленных "
        "недостатков[/h] Экспертиза проводится путём оценки соответствия документации требованиям.",
        "",
        "[h2]Сроки[/h] Срок проведения экспертизы не должен превышать сорока двух рабочих дней.",
    };
    ExpectCleanInEveryFontAndSize(doc);
    // Courier New, large: the layout lines themselves.
    TScriptedDialogsGuard dialogs;
    TGeneratorState st;
    TSpecSetParams p;
    p.rgFont = 1;
    p.rgSize = 0;
    IGeneratorHost host;
    ASSERT_TRUE(LayoutDocument(st, Doc(doc), p, host));
    V lines;
    for (const AnsiString &l : st.LayoutLines)
        lines.push_back(AnsiToUtf8(l));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("[h3]1.2. Порядок", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("[/h]"), std::string::npos);
    EXPECT_EQ(lines[0].find("Документы"), std::string::npos) << lines[0];
    EXPECT_TRUE(dialogs->Messages.empty());
    size_t indented = 0;
    for (const std::string &l : lines)
        indented += l.rfind("[h1]  ", 0) == 0;
    EXPECT_GE(indented, 2u);
}

// A run-in line that ends in the head of a word too long for any line (an address, a compound
// term), the breaker's widening after its title, is full: it ends on the edge on the preview
// and on paper, and passes the margin on neither, in every font and size.
TEST(HeadingBlocks, ARunInLineBeforeAnOverlongWordIsFull)
{
    ExpectCleanInEveryFontAndSize({
        "[h3]Источник[/h] Данные: https://lab.example.org/physics/pendulum/measurements/group21/2026/journal/"
        "pendulum-lengths.txt и далее текст абзаца.",
        "",
        "[h1]Итоги[/h] Электрокардиографическиймониторингпациентоввпослеоперационномпериодеотделенияинтенсивной"
        "терапии и дальше обычный текст абзаца.",
    });
}

// A centred heading word wider than the text overhangs both margins alike on the preview and on
// paper, and starts no further left than the page's edge when it is wider than the page, in
// every font and size (the screen's large monospaced letters, much narrower than paper's, set
// apart to paper's width); each gets its warning. So does one between words of a heading block
// left open.
TEST(HeadingBlocks, ACentredWordWiderThanTheTextStandsAlikeOnBothDevices)
{
    const V doc = {
        "[h1]Электрокардиографическийаппаратдлявысокоточныхизмеренийсердцаиегосистемыкровообращенияилёгких"
        "человека[/h]",
        "",
        "[h1]Электрокардиографическийаппаратдлявысокоточныхизмеренийсердцаиегосистемыкровообращенияилёгких"
        "человекаживотныхиптиц[/h]",
    };
    V open = doc;
    open.insert(open.end(), {"", "[h1]Адрес Электрокардиографическиймониторингпациентоввпослеоперационномпериоде"
                                 "отделенияинтенсивнойтерапии и далее",
                             "", "[p]Текст.[/p]"});
    ExpectOverhangsAlike(open, 3);
    // The widest starts at the page's edge on paper, the other left of the margin.
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Messages().size(), 2u); // one for each heading
    pagecheck::TTextRecorder rec;
    RenderAll(a);
    std::vector<pagecheck::TLine> lines = pagecheck::LinesOf(rec.Items, pagecheck::PaperArea(a.State));
    std::erase_if(lines, [](const pagecheck::TLine &l) { return l.Visible().empty(); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].Left(), 0);
    EXPECT_GT(lines[0].Left(), 0);
    EXPECT_LT(lines[0].Left(), pagecheck::PaperArea(a.State).L);
}

// A title quoted in a heading, longer than a line, is broken at its blanks like the rest of the
// heading: no line passes the margins and no warning is shown, in every font and size, whether
// the heading is closed or left open.
TEST(HeadingBlocks, AQuotedTitleWiderThanTheTextIsBrokenInsideItsQuotes)
{
    const std::string title = "Положение \"О порядке согласования и утверждения проектной документации на "
                              "строительство и реконструкцию объектов капитального ремонта\" предприятия";
    const V doc = {"[h1]" + title + "[/h]", "", "[p]Положение утверждено приказом директора.[/p]", "",
                   "[h2]" + title, "", "[p]Текст раздела.[/p]"};
    CheckInEveryFontAndSize(doc, [](const pagecheck::TReport &r, int font, int size) {
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
        EXPECT_EQ(r.Screen.PastMargin + r.Paper.PastMargin, 0) << font << "/" << size;
    });
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    EXPECT_TRUE(a.Messages().empty());
    const V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("[h1]Положение \"О порядке", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("ремонта\" предприятия[/h]"), std::string::npos) << lines[1];
}

// A word of a run-in title that cannot fit even alone is named in one warning.
TEST(HeadingBlocks, AWordWiderThanTheTextInARunInTitleIsNamed)
{
    const std::string word =
        "Электрокардиографическиймониторингпациентоввпослеоперационномпериодеотделенияинтенсивнойтерапии";
    TLaidOut a({"[h3]Адрес " + word + " и далее[/h] текст абзаца.", "", "[p]Текст.[/p]"});
    ASSERT_TRUE(a.Ok);
    const V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[h3]Адрес[/h]");
    EXPECT_EQ(lines[1], "[h3]" + word + "[/h]");
    EXPECT_EQ(lines[2].rfind("[h3]и далее[/h]", 0), 0u) << lines[2];
    const V m = a.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("Заголовок шире текста, строка 1"), std::string::npos) << m[0];
    EXPECT_NE(m[0].find("(выходит за поля: " + word + ")"), std::string::npos) << m[0];
}

// Heading and list lines stand on the preview where they print, at both ends, in every font and
// size: centred titles and header lines, indented ones, run-in titles with their text, the lines
// of an open heading block, list items and their labels.
TEST(HeadingBlocks, HeadingAndListLinesStandOnThePreviewWhereTheyPrint)
{
    const V doc = {
        "[h]Общие положения о порядке проведения экспертизы проектной документации[/h]",
        "",
        "[h1]  2. Проведение экспертизы и оформление заключения по её результатам[/h]",
        "",
        "[h3]Сроки[/h] Срок проведения экспертизы не должен превышать сорока двух дней.",
        "",
        "[h2]Открытый заголовок",
        "со второй строкой[/p]",
        "",
        "[lh]Документы, прилагаемые к заявлению",
        "[l](type=\"1\" lipref=\"\" lidelim=\".\" liposit=\"\" lilength=\"\" lioff=\"\" liwidth=\"\" listyle=\"\" "
        "lifont=\"\" lhsize=\"l\" shift=\"\")",
        "[li]Заявление о проведении государственной экспертизы.",
        "[li]Проектная документация на объект капитального строительства в полном объёме, со всеми "
        "разделами и приложениями к ним.",
        "[/l]",
        "",
        "[l](type=\"6\" lipref=\"\" lidelim=\"\" liposit=\"\" lilength=\"\" lioff=\"\" liwidth=\"\" listyle=\"\" "
        "lifont=\"\" lhsize=\"\" shift=\"\")",
        "[li]Документ, подтверждающий полномочия заявителя.",
        "[/l]",
    };
    CheckInEveryFontAndSize(doc, [](const pagecheck::TReport &r, int font, int size) {
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
        EXPECT_GE(r.Placed, 9) << font << "/" << size;
        EXPECT_EQ(r.Misplaced, 0) << font << "/" << size;
    });
}

// The lines of an open centred heading block that paper fits to the width, nearly full, the
// preview fits too; those it centres, the preview centres where paper does: both ends of each
// within the tolerance of the heading lines, in every font and size.
TEST(HeadingBlocks, NearlyFullLinesOfAnOpenBlockStandOnThePreviewWhereTheyPrint)
{
    const V doc = {
        "[h1]Открытый заголовок раздела, в котором первая строка сама по себе очень длинная и не помещается",
        "и его продолжение, тоже достаточно длинное, чтобы не поместиться в одну строку листа бумаги[/p]",
        "",
        "[p]Текст абзаца после заголовка.[/p]",
        "",
        "[h]Порядок приёмки выполненных работ",
        "по договорам подряда на капитальный ремонт зданий, сооружений и инженерных сетей предприятия",
        "и оформления актов[/p]",
    };
    CheckInEveryFontAndSize(doc, [](const pagecheck::TReport &r, int font, int size) {
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
        EXPECT_GE(r.Placed, 4) << font << "/" << size;
    });
}

// A list header too wide for its list is broken as a paragraph is, its long words hyphenated; a
// word that cannot be broken (a number) stands alone on its line, at the header's size, and one
// warning names it.
TEST(HeadingBlocks, AWordWiderThanAListHeaderIsBrokenOrNamedOnce)
{
    const std::string word =
        "Электрокардиографическиймониторингпациентоввпослеоперационномпериодеотделенияинтенсивнойтерапии";
    const std::string number =
        "40702810938000012345407028109380000123454070281093800001234540702810938000012345407028109380000";
    const std::string list = "[l](type=\"1\" lipref=\"\" lidelim=\".\" liposit=\"\" lilength=\"\" lioff=\"\" "
                             "liwidth=\"\" listyle=\"\" lifont=\"\" lhsize=\"l\" shift=\"\")";
    const V doc = {
        "[p]Перечень документов приведён ниже.[/p]",
        "",
        list,
        "[lh]Состав " + word + " и прочее",
        "[li]Заявление о проведении государственной экспертизы.",
        "[li]Проектная документация на объект капитального строительства.",
        "[/l]",
        "",
        list,
        "[lh]Счёт " + number + " и прочее",
        "[li]Выписка по счёту.",
        "[/l]",
    };
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    const V lines = a.Utf8(a.State.LayoutLines);
    const auto at = std::find(lines.begin(), lines.end(), "[lh](1)Счёт");
    ASSERT_NE(at, lines.end());
    ASSERT_LT(at + 2, lines.end());
    EXPECT_EQ(at[1], number);
    EXPECT_EQ(at[2], "и прочее");
    const V m = a.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("Заголовок шире текста, строка 10"), std::string::npos) << m[0];
    EXPECT_NE(m[0].find("(выходит за поля: " + number + ")"), std::string::npos) << m[0];
    // Every font and size: at most that one warning, never for the word, the header's lines at its
    // size, and no line past the margin.
    CheckInEveryFontAndSize(doc, [&](const pagecheck::TReport &r, int font, int size) {
        const auto warned = r.Of({pagecheck::TFault::Message});
        EXPECT_LE(warned.size(), 1u) << font << "/" << size << ":\n" << r.Text();
        for (const std::string &w : warned)
            EXPECT_EQ(w.find(word.substr(0, 20)), std::string::npos) << w;
        EXPECT_TRUE(r.Of({pagecheck::TFault::Size, pagecheck::TFault::Margin, pagecheck::TFault::Edge}).empty())
            << font << "/" << size << ":\n" << r.Text();
    });
}

namespace {

// The document: one-line paragraphs, then the heading (source lines) and a paragraph, with as
// many of those lines in front as make a page end among the heading's lines in the font and size
// given. Empty when no count does.
V HeadingAcrossAPage(const V &heading, int font, int size)
{
    V filler;
    for (int k = 1; k <= 150; ++k)
        filler.push_back("[p]Строка " + std::to_string(k) + ".[/p]");
    TLaidOut full(filler, font, size);
    const int perPage = full.State.PageEnds.empty() ? 0 : std::stoi(full.State.PageEnds[0]);
    for (int drop : {2, 3, 1, 4, 5, 6}) {
        V doc(filler.begin(), filler.begin() + std::max(0, perPage - drop));
        const int first = int(doc.size()); // the heading's first layout line
        doc.insert(doc.end(), heading.begin(), heading.end());
        doc.insert(doc.end(), {"", "[p]Абзац после заголовка.[/p]"});
        TLaidOut a(doc, font, size);
        int last = first; // the heading's last layout line
        while (last + 1 < int(a.State.LayoutLines.size()) && !IsBlank(a.State.LayoutLines[size_t(last + 1)]))
            ++last;
        const int end = a.State.PageEnds.empty() ? 0 : std::stoi(a.State.PageEnds[0]); // 1-based
        if (a.Ok && end > first && end <= last)
            return doc;
    }
    return {};
}

// The checks of pages 1 and 2 on the preview and of page 2 on paper, in a font and size.
pagecheck::TReport CheckBothPages(const V &doc, int font, int size)
{
    TSpecSetParams p;
    p.rgFont = font;
    p.rgSize = size;
    pagecheck::TCheckOptions o;
    o.PreviewPages = {1, 2};
    o.PaperPages = {2};
    return pagecheck::CheckDocument(Doc(doc), p, o);
}

// Bands of ink (lines of text) of a page image, each with its left and right ends.
struct TBand {
    int Top = 0, Bottom = 0, Left = 1 << 20, Right = -1;
};
std::vector<TBand> BandsOf(const QImage &page)
{
    std::vector<TBand> bands;
    bool in = false;
    for (int y = 0; y < page.height(); ++y) {
        TBand row;
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                row.Left = std::min(row.Left, x);
                row.Right = x;
            }
        if (row.Right < 0) {
            in = false;
            continue;
        }
        if (!in && (bands.empty() || y - bands.back().Bottom > 3)) // a breve above its letter is one line
            bands.push_back({y, y, row.Left, row.Right});
        in = true;
        TBand &b = bands.back();
        b.Bottom = y;
        b.Left = std::min(b.Left, row.Left);
        b.Right = std::max(b.Right, row.Right);
    }
    return bands;
}

// One page of a PDF file as pdftoppm renders it, in gray at the resolution given.
QImage PdfPage(const QString &file, int page, int dpi, const QTemporaryDir &dir)
{
    const std::string png = dir.filePath("p").toStdString(), n = std::to_string(page);
    RunTool("pdftoppm -r " + std::to_string(dpi) + " -gray -png -f " + n + " -l " + n + " -singlefile '" +
                file.toStdString() + "' '" + png + "'",
            "");
    return QImage(QString::fromStdString(png + ".png"));
}

// The document exported as a PDF file in the temporary folder.
QString ExportedPdf(TLaidOut &a, const QTemporaryDir &dir)
{
    const QString file = dir.filePath("h.pdf");
    AnsiString error;
    TPdfExportOptions o;
    o.OpenWhenDone = false;
    EXPECT_EQ(ExportPdf(a.State, a.Params, ExportPageList(a.State, a.Params), FromLocalFileName(file), a.Host, error, o),
              TRenderResult::Ok);
    return file;
}

} // namespace

// A heading whose lines a page end parts keeps its size, its style and its alignment on the page
// its last lines fall on, on the preview, on paper and in the PDF: an open block of centred or
// indented lines, a title broken at its blanks, a closed title broken at its blanks.
TEST(HeadingBlocks, AHeadingPartedByAPageEndKeepsItsSizeOnTheNextPage)
{
    const std::string longTitle = "Порядок приёмки выполненных работ по договорам подряда на капитальный ремонт "
                                  "зданий, сооружений, инженерных сетей и оборудования предприятия";
    const struct {
        V Heading;
        std::vector<std::pair<int, int>> Settings; // font, size
    } cases[] = {
        {{"[h3]Глава 2. Открытый заголовок", "со второй строкой,", "с третьей строкой", "и [b]последней[/b] строкой"},
         {{0, 0}, {1, 1}, {2, 2}, {2, 0}}},
        {{"[h1]  3.1. Заголовок слева", "с отступом и второй строкой", "и третьей строкой[/p]"}, {{0, 1}, {1, 2}}},
        {{"[h2]" + longTitle}, {{2, 1}}},
        {{"[h2]" + longTitle + "[/h]"}, {{0, 2}}},
    };
    for (const auto &c : cases)
        for (const auto &[font, size] : c.Settings) {
            const V doc = HeadingAcrossAPage(c.Heading, font, size);
            ASSERT_FALSE(doc.empty()) << c.Heading[0] << " " << font << "/" << size;
            const pagecheck::TReport r = CheckBothPages(doc, font, size);
            EXPECT_TRUE(r.Faults.empty()) << c.Heading[0] << " " << font << "/" << size << ":\n" << r.Text();
        }
}

// In the PDF too (read back by pdftoppm): the lines of an open centred heading on the page after
// the page end stand centred and larger than the text after them.
TEST(HeadingBlocks, AHeadingPartedByAPageEndKeepsItsSizeInThePdf)
{
    const V doc = HeadingAcrossAPage(
        {"[h3]Глава 2. Открытый заголовок", "со второй строкой,", "с третьей строкой", "и последней строкой"}, 0, 0);
    ASSERT_FALSE(doc.empty());
    TLaidOut a(doc, 0, 0);
    ASSERT_TRUE(a.Ok);
    QTemporaryDir dir;
    const QString file = ExportedPdf(a, dir);
    const QImage page = PdfPage(file, 2, 72, dir);
    ASSERT_FALSE(page.isNull());
    // The page number, the lines (1 px = 1 pt).
    const std::vector<TBand> bands = BandsOf(page);
    ASSERT_GE(bands.size(), 3u);
    const TBand &text = bands.back(); // the paragraph after the heading
    for (size_t k = 1; k + 1 < bands.size(); ++k) {
        EXPECT_NEAR((bands[k].Left + bands[k].Right) / 2.0, page.width() / 2.0, 2.5) << "line " << k;
        EXPECT_GT(bands[k].Bottom - bands[k].Top, text.Bottom - text.Top) << "line " << k;
    }
}

// "[pg]" between the lines of an open heading parts it as a page end would: its lines on the next
// page keep their size and place, on the preview, on paper and in the PDF, and that page shown
// or printed alone looks as in the whole document.
TEST(HeadingBlocks, APageBreakInsideAnOpenHeadingKeepsItsSizeOnTheNextPage)
{
    const V centred{"[h1]Строка заголовка", "[pg]", "Строка заголовка", "", "[p]Строка текста.[/p]"};
    const V indented{"[h3]  Глава 4. Заголовок слева", "со второй строкой", "[pg]", "и третьей строкой", "",
                     "[p]Абзац после заголовка.[/p]"};
    for (const auto &[doc, font, size] : {std::tuple{&centred, 0, 1}, {&centred, 1, 0}, {&centred, 2, 2},
                                          {&indented, 0, 2}, {&indented, 2, 0}}) {
        const pagecheck::TReport r = CheckBothPages(*doc, font, size);
        EXPECT_TRUE(r.Faults.empty()) << (*doc)[0] << " " << font << "/" << size << ":\n" << r.Text();
    }
    TLaidOut a(centred, 2, 1);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.Utf8(a.State.PageEnds), (V{"1", "4"}));
    // Alone as in the whole document: the preview page, the paper page.
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    const QImage whole = a.State.PreviewImages.at(1).copy(0, 10, 827, 1170);
    ASSERT_EQ(DrawPreview(a.State, "2", a.Params, a.Host), TGenerateResult::Shown);
    EXPECT_EQ(a.State.PreviewImages.at(0).copy(0, 10, 827, 1170), whole);
    std::map<int, QImage> paper;
    for (const std::vector<int> &pages : {std::vector<int>{1, 2}, std::vector<int>{2}})
        pagecheck::RenderIntoKeptPages(a.State, a.Params, pages, [&](int n, const QImage &img) {
            if (pages.size() == 1)
                EXPECT_TRUE(img == paper[n]);
            else
                paper[n] = img.copy();
            return true;
        });
    // The PDF: the heading's line on page 2 centred and taller than the text's.
    QTemporaryDir dir;
    const QImage page = PdfPage(ExportedPdf(a, dir), 2, 72, dir);
    ASSERT_FALSE(page.isNull());
    const std::vector<TBand> bands = BandsOf(page); // the page number, the heading's line, the text
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_NEAR((bands[1].Left + bands[1].Right) / 2.0, page.width() / 2.0, 2.5);
    EXPECT_GT(bands[1].Bottom - bands[1].Top, bands[2].Bottom - bands[2].Top);
}

// A style opened in an open heading's first line and closed in a later one covers the lines
// between, on the page before the page end and after it, on the preview and on paper.
TEST(HeadingBlocks, AStyleRunsOnOverTheLinesOfAnOpenHeading)
{
    const V doc = HeadingAcrossAPage({"[h1][b]Глава 3. Жирный заголовок", "на второй строке,",
                                      "на третьей [i]строке[/b] раздела[/i] и обычный конец"},
                                     2, 1);
    ASSERT_FALSE(doc.empty());
    TLaidOut a(doc, 2, 1);
    ASSERT_TRUE(a.Ok);
    // Each word of the heading in the styles its tags give: bold up to "строке", italic from it on
    // to "раздела", then neither.
    const std::vector<std::pair<std::u32string, TFontStyles>> words = {
        {U"Глава", fsBold}, {U"Жирный", fsBold}, {U"второй", fsBold}, {U"третьей", fsBold},
        {U"строке", fsBold | fsItalic}, {U"раздела", fsItalic}, {U"конец", 0}};
    auto check = [&](const std::vector<pagecheck::TLine> &lines, const std::string &device) {
        std::u32string text;
        std::vector<TFontStyles> styles;
        for (const pagecheck::TLine &l : lines)
            for (const pagecheck::TChar &c : l.Chars)
                if (!pagecheck::IsBlankChar(c.Ch)) {
                    text += c.Ch;
                    styles.push_back(c.Style & (fsBold | fsItalic));
                }
        for (size_t w = 0; w < words.size(); ++w) {
            const auto &[word, style] = words[w];
            const size_t at = text.rfind(word);
            ASSERT_NE(at, std::u32string::npos) << device << ", word " << w;
            for (size_t k = at; k < at + word.size(); ++k)
                EXPECT_EQ(styles[k], style) << device << ", word " << w << ", letter " << k - at;
        }
    };
    {
        pagecheck::TTextRecorder rec;
        RenderAll(a);
        check(pagecheck::LinesOf(rec.Items, pagecheck::PaperArea(a.State)), "paper");
    }
    pagecheck::TTextRecorder rec;
    ASSERT_EQ(DrawPreview(a.State, "", a.Params, a.Host), TGenerateResult::Shown);
    check(pagecheck::LinesOf(rec.Items, pagecheck::ScreenArea(a.State)), "preview");
}

// Every line of a left-aligned heading starts at its indent, whether blanks or a space tag make
// it: the lines an open heading's first line is broken into, the lines it takes after that (a
// long one broken too), the pieces of a closed title, those a line break in it starts; on the
// preview and on paper in every font and size, and in the PDF.
TEST(HeadingBlocks, EveryLineOfAnIndentedHeadingStartsAtItsIndent)
{
    const V doc = {
        "[h2]  1.2. Порядок согласования и утверждения проектной документации на строительство объектов "
        "капитального ремонта",
        "и приёмки выполненных работ[/p]",
        "",
        "[p]Текст раздела.[/p]",
        "",
        "[h1][sp](6)Раздел 2",
        "Требования к оформлению пояснительной записки, чертежей и спецификаций оборудования с приложениями",
        "[/p]",
        "",
        "[p]Текст.[/p]",
        "",
        "[h3]    Закрытый заголовок третьего уровня с отступом, тоже длиннее строки листа бумаги формата А4[/h]",
        "",
        "[p]Конец раздела.[/p]",
        "",
        "[h2]  Раздел 4[br]Расчёт маятника для малых колебаний[/h]",
        "",
        "[p]Конец.[/p]",
    };
    ExpectCleanInEveryFontAndSize(doc);
    // The PDF, read back by pdftoppm: the lines of each heading start at one x, right of the text's.
    TLaidOut a(doc, 0, 0);
    ASSERT_TRUE(a.Ok);
    QTemporaryDir dir;
    const QImage page = PdfPage(ExportedPdf(a, dir), 1, 150, dir);
    ASSERT_FALSE(page.isNull());
    std::vector<int> drawn{0}; // the text lines of each block of the layout, blocks parted by blank lines
    for (const AnsiString &l : a.State.LayoutLines)
        if (!IsBlank(l))
            drawn.back() += Trim(l) != "[/p]";
        else if (drawn.back() > 0)
            drawn.push_back(0);
    ASSERT_EQ(a.State.PageEnds.size(), 1u);
    ASSERT_EQ(drawn.size(), 8u);
    const std::vector<TBand> bands = BandsOf(page);
    const int total = std::accumulate(drawn.begin(), drawn.end(), 0);
    ASSERT_GE(int(bands.size()), total);
    size_t at = bands.size() - size_t(total); // after a page number
    const int textLeft = bands[at + size_t(drawn[0])].Left;
    for (size_t block = 0; block < drawn.size(); at += size_t(drawn[block++])) {
        if (block % 2) // a paragraph
            continue;
        EXPECT_GT(bands[at].Left, textLeft + 8) << "heading " << block / 2;
        for (int k = 1; k < drawn[block]; ++k)
            EXPECT_NEAR(bands[at + size_t(k)].Left, bands[at].Left, 3) << "heading " << block / 2 << ", line " << k;
    }
}

// A space tag in front of a title sets it from the left even when it gives no blanks: at the
// left text edge on paper and on the preview alike, in every font and size.
TEST(HeadingBlocks, ATitleAfterAnEmptySpaceTagStandsAtTheLeftEdge)
{
    const V doc = {"[h1][sp](0)Заголовок у левого края[/h]", "", "[p]Текст.[/p]"};
    ExpectCleanInEveryFontAndSize(doc);
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    pagecheck::TTextRecorder rec;
    RenderAll(a);
    const pagecheck::TArea area = pagecheck::PaperArea(a.State);
    const std::vector<pagecheck::TLine> lines = pagecheck::LinesOf(rec.Items, area);
    ASSERT_FALSE(lines.empty());
    EXPECT_NEAR(lines[0].Left(), area.L, 6);
}

// A word wider than the text in a left-aligned heading overhangs the right margin on the preview
// as far as on paper (each named in a warning; the screen's letters set no closer than paper's),
// in a closed title and in the lines of an open one, in every font and size.
TEST(HeadingBlocks, AnIndentedWordWiderThanTheTextStandsAlikeOnBothDevices)
{
    const std::string word =
        "очень-очень-длинное-слово-через-дефисы-которое-не-помещается-в-строку-листа-бумаги-формата-А4";
    const V doc = {"[h3]   Отступ и " + word + " дальше[/h]", "", "[p]Текст.[/p]", "",
                   "[h1]  Открытый заголовок", "и " + word + " в его второй строке[/p]", "", "[p]Конец.[/p]"};
    ExpectOverhangsAlike(doc, 5);
    TLaidOut a(doc, 1, 0);
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Messages().size(), 2u); // one for each heading
}

// A running title beside the page number on its side stays on the number's row, two blanks
// after (or before) the number as printed in the document's font, on paper as on the preview,
// in every font.
TEST(RunningTitles, ATitleBesideTheNumberStaysOnItsRow)
{
    for (int font : {0, 1, 2})
        for (bool left : {true, false}) {
            SCOPED_TRACE(std::to_string(font) + (left ? " left" : " right"));
            TLaidOut a(PagesDoc(1), font, 0);
            a.Params.rgNumPage = left ? 1 : 2;
            a.Params.cbNumOnePage = true;
            a.Params.cbTopColont = true;
            a.Params.cbTopOnePage = true;
            a.Params.cmbTopAlign = left ? 1 : 2;
            a.Params.cmbTopColont = Ansi("Лабораторная работа");
            pagecheck::TTextRecorder rec;
            RenderAll(a);
            const std::vector<pagecheck::TLine> deco = pagecheck::DecorationsOf(rec.Items, pagecheck::PaperArea(a.State));
            ASSERT_EQ(deco.size(), 2u);
            const pagecheck::TLine &number = deco[0], &title = deco[1];
            ASSERT_EQ(number.Visible(), U"1");
            EXPECT_NEAR(title.Bottom, number.Bottom, 12);
            const int gap = left ? title.Left() - number.Right() : number.Left() - title.Right();
            EXPECT_GT(gap, 0);
            EXPECT_LT(gap, 60); // two blanks of the title's 11 points at 600 dpi: about 46
        }
}

// Run-in text that opens with, or goes on in, another font: the title stands at the left with its
// text after it, none of the row runs past the margin, and each row ends on the preview where it
// ends on paper, in every font and size of the document.
TEST(HeadingBlocks, RunInTextInAnotherFontStandsAfterItsTitleAlikeOnBothDevices)
{
    ExpectCleanInEveryFontAndSize({
        "[p]Отчёт о проверке сборки: основные команды и их ключи, которые используются при ночной сборке.[/p]",
        "[h3]Сборка[/h] [fn](Cur)make all[fn](0) собирает все цели проекта, включая тесты и документацию, и кладёт "
        "результат в каталог build.",
        "[p]Абзац после заголовка, обычный текст, который должен стоять ниже.[/p]",
        "[h2]Запуск тестов[/h] Команда [fn](Cur)ctest -j4 --output-on-failure[fn](0) запускает все наборы тестов в "
        "четыре потока и печатает вывод упавших.",
        "[h1]Ключи[/h] [fn](Arl,2)крупные слова[fn](0) и дальше обычный текст абзаца, который идёт за заголовком на "
        "той же строке и переносится на следующие строки.",
        "[p]Последний абзац документа.[/p]",
    });
}

namespace {

// The warnings that laying out doc with the parameters shows.
V LayoutWarnings(const V &doc, TSpecSetParams p)
{
    TScriptedDialogsGuard dialogs;
    TGeneratorState state;
    IGeneratorHost host;
    EXPECT_TRUE(LayoutDocument(state, Doc(doc), p, host));
    V out;
    for (const auto &m : dialogs->Messages)
        out.push_back(AnsiToUtf8(m.Text));
    return out;
}

// Both running titles on every page, in the largest title size.
TSpecSetParams TitledParams(const std::string &top, const std::string &bottom)
{
    TSpecSetParams p;
    p.rgFont = 0;
    p.rgSize = 0;
    p.rgSizeFont = 0;
    p.cbNumOnePage = true;
    p.cbTopColont = p.cbDownColont = p.cbTopOnePage = p.cbDownOnePage = true;
    p.cmbTopColont = Ansi(top);
    p.cmbDownColont = Ansi(bottom);
    return p;
}

} // namespace

// Titles of more lines than the zone between the paper's edge and the title's rule holds: the
// lines that would stand past the edge are left out on the preview and on paper, the others stay
// where they stand, and one warning for each title names the lines left out.
TEST(RunningTitles, LinesPastThePapersEdgeAreLeftOutAndNamedOnce)
{
    const std::string top = "Министерство науки и высшего образования[br]Московский государственный технический "
                            "университет[br]Факультет машиностроительных технологий[br]Кафедра прикладной "
                            "механики[br]Курсовая работа студента группы МТ-301",
                      bottom = "Отпечатано в типографии университета[br]Тираж 100 экз.[br]Заказ № 1234[br]Подписано "
                               "в печать 12.05.2026";
    TSpecSetParams p = TitledParams(top, bottom);
    p.rgNumPage = 0; // top centre: the centred title stands a row above it
    pagecheck::TCheckOptions o;
    o.PaperPages = {1, 2};
    const pagecheck::TReport r = pagecheck::CheckDocument(Doc(PagesDoc(2)), p, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_EQ(LayoutWarnings(PagesDoc(2), p),
              (V{"Верхний колонтитул не помещается на листе:\r\n" + top +
                     "\r\n(не выводится: Министерство науки и высшего образования, Московский государственный "
                     "технический университет, Факультет машиностроительных технологий)",
                 "Нижний колонтитул не помещается на листе:\r\n" + bottom +
                     "\r\n(не выводится: Подписано в печать 12.05.2026)"}));
}

// A word wider than the room its title line has (a centred bottom title beside the first page's
// logo) starts at the room's left edge and is cut at its right one, on the preview as on paper,
// never under the logo or off the paper; one warning names it. The pages after the first give it
// room: there it is drawn whole.
TEST(RunningTitles, AWordWiderThanItsRoomIsCutAtTheRoomsEdgeAndNamedOnce)
{
    const std::string word = "ЭЛЕКТРОКАРДИОГРАФИЧЕСКИЙИЗМЕРИТЕЛЬНОВЫЧИСЛИТЕЛЬНЫЙКОМПЛЕКС77"; // 60 letters
    const std::string bottom = "Шифр " + word + " хранится в архиве";
    TSpecSetParams p = TitledParams("Протокол испытаний", bottom);
    p.cbLogot = true;
    p.rgNumPage = 2; // top right
    pagecheck::TCheckOptions o;
    o.PaperPages = {1, 2};
    const pagecheck::TReport r = pagecheck::CheckDocument(Doc(PagesDoc(2)), p, o);
    EXPECT_TRUE(r.Faults.empty()) << r.Text();
    EXPECT_EQ(LayoutWarnings(PagesDoc(2), p),
              V{"Нижний колонтитул не помещается на листе:\r\n" + bottom + "\r\n(обрезается: " + word + ")"});
}
