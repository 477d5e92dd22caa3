// Phase 1 on the fixed page device: layout lines, page ends, bookmarks, links, the header and
// comments, and the inline tags.
#include "EverySetting.h"

#include "generator/Ufunc5sMeasure.h"
#include "platform/Devices.h"
#include "platform/Events.h"
#include "platform/Numbers.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrContext.h"
#include "platform/Paths.h"

#include "../common/ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace scx_test;
using V = std::vector<std::string>;

TEST(Layout, PlainLinesAndPageEnds)
{
    TLaidOut a({"a", "b", "c"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.LayoutLines), (V{"a", "b", "c"}));
    EXPECT_EQ(a.Utf8(a.State.PageEnds), (V{"3"}));

    // Times New Roman 10 pt on the 600-dpi device: 6024 px of text height hold 65 such lines.
    int w = 0, h = 0;
    SpaceMetrics(PrinterCanvas(), "Times New Roman", 10, w, h);
    ASSERT_GT(h, 0);
    std::vector<std::string> many(66, "x");
    TLaidOut b(many);
    ASSERT_TRUE(b.Ok);
    int fit = 6024 / h;
    EXPECT_EQ(b.Utf8(b.State.PageEnds), (V{std::to_string(fit), "66"}));
    EXPECT_EQ(fit, 65);

    TLaidOut c({"a", "[pg]", "b"});
    EXPECT_EQ(c.Utf8(c.State.PageEnds), (V{"1", "2"}));
}

// A plain line is laid out as written, never broken: each one wider than the text is named in
// its own warning, with what runs into the margin; lines within the text give none.
TEST(Layout, EveryPlainLineWiderThanTheTextIsNamed)
{
    const std::string wide = "Обязанности распределены так, чтобы каждый сотрудник отвечал за свой участок работы и мог "
                             "заменить коллегу во время отпуска.";
    TLaidOut a({"Короткая строка.", wide, "Короткая строка.", wide + " Ещё раз.", "[p]Абзац.[/p]"});
    ASSERT_TRUE(a.Ok);
    const V lines = a.Utf8(a.State.LayoutLines);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], wide);
    const V m = a.Messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_NE(m[0].find("Строка шире текста, строка 2"), std::string::npos) << m[0];
    EXPECT_NE(m[0].find("(выходит за поля: " + wide + ")"), std::string::npos) << m[0];
    EXPECT_NE(m[1].find("Строка шире текста, строка 4"), std::string::npos) << m[1];
    EXPECT_NE(m[1].find("(выходит за поля: " + wide + " Ещё раз.)"), std::string::npos) << m[1];

    TLaidOut b({"Короткая строка.", "[p]" + wide + "[/p]"});
    ASSERT_TRUE(b.Ok);
    EXPECT_TRUE(b.Messages().empty());
}

TEST(Layout, Geometry)
{
    TLaidOut a({"x"});
    EXPECT_EQ(a.State.LeftMargin, 402);
    EXPECT_EQ(a.State.TopMargin, 496);
    EXPECT_EQ(a.State.TextWidth, 4157);
    EXPECT_EQ(a.State.TextHeight, 6024);
    EXPECT_EQ(a.State.PdfPageWidthPt, 595);
    EXPECT_EQ(a.State.PdfPageHeightPt, 842);
}

TEST(Layout, NoEmptyPages)
{
    // "[pg]" first, twice, and at the end never leave a page without lines.
    for (const V &doc : {V{"[pg]", "a"}, V{"a", "[pg]", "[pg]", "b"}, V{"a", "[pg]"}, V{"[pg]"}, V{}, V{"// c"},
                         V{"{", "x", "}"}}) {
        TLaidOut a(doc);
        ASSERT_TRUE(a.Ok);
        int prev = 0;
        for (const AnsiString &e : a.State.PageEnds) {
            int v = std::stoi(e);
            EXPECT_GT(v, prev);
            prev = v;
        }
        EXPECT_EQ(prev, int(a.State.LayoutLines.size()));
        EXPECT_EQ(a.State.PageEnds.size(), a.State.PageEntries.size());
    }
}

TEST(Layout, BookmarksAndLinks)
{
    TLaidOut a({"[m](top)", "x"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.BookmarkRecs), (V{"top%496%1"}));
    EXPECT_EQ(a.Utf8(a.State.LayoutLines), (V{"x"}));

    TLaidOut b({"x[br]y[br]"});
    EXPECT_EQ(b.Utf8(b.State.LayoutLines), (V{"x[br]", "y[br]"}));

    TLaidOut c({"see [r](bmark:top,\"A\") and [r](7,\"page\")"});
    ASSERT_TRUE(c.Ok);
    EXPECT_EQ(c.Utf8(c.State.LayoutLines), (V{"see [r](0,\"A\") and [r](1,\"page\")"}));
    EXPECT_EQ(c.Utf8(c.State.LinkTargets), (V{"bmark:top", "7"}));
    EXPECT_EQ(c.State.LinkRecs.size(), 2u);
    EXPECT_EQ(c.State.LinkLefts.size(), 2u);

    TLaidOut d({"a", "[r](ftp:x,\"y\")"});
    EXPECT_FALSE(d.Ok);
    EXPECT_EQ(d.Messages(), (V{"Ошибка в параметре тега:\r\n[r](ftp:x,\"y\")",
                                "Процесс прерван, ошибка набора в строке:\r\n[r](ftp:x,\"y\")"}));

    TLaidOut e({"[m](a%b)", "x"});
    EXPECT_FALSE(e.Ok);
    EXPECT_TRUE(e.State.BookmarkRecs.empty());
}

// A formula with a typing slip stops the pass with the builder's cause, naming the line and the
// formula of it as the document has them (not the builder's form, where glued letters are
// "String(...)" parts and two-character signs one character), the place counted in that formula
// as written; nothing is set with it measured as if it were narrow.
TEST(Layout, FormulaWithATypingSlipIsReportedWithItsCause)
{
    const std::string stop = "Процесс прерван, ошибка набора в строке:\r\n";
    const std::string koshi = "[p]Признак Коши: если [s]Sqrt(Abs(Ind(a,n)),n)<=q<1[/s] для всех достаточно больших "
                              "n, то ряд сходится абсолютно; если же корень больше единицы, ряд расходится.[/p]";
    struct Case {
        std::string Line, Formula, Cause;
    } cases[] = {
        {koshi, "[s]Sqrt(Abs(Ind(a,n)),n)<=q<1[/s]", "Ожидается \")\" в позиции 19"},
        // the second formula of the line, a comma glued after it: the formula ends before it
        {"[p]Пусть [s]x^2[/s] и [s]a+(b[/s], далее текст.[/p]", "[s]a+(b[/s]", "Ожидается \")\" в позиции 5"},
        // letters glued before it, in a plain line
        {"Длина[s]Sqrt(a,b)[/s] см", "[s]Sqrt(a,b)[/s]", "Ожидается \")\" в позиции 7"},
        // two formulas written back to back in a plain line are read as one
        {"Сумма [s]a^2[/s][s]+Sqrt(b,c)[/s] конец.", "[s]a^2[/s][s]+Sqrt(b,c)[/s]", "Ожидается \")\" в позиции 18"},
        // two-character signs before the slip count as written
        {"[p]Если [s]a<=b->Sqrt(c,d)[/s] то[/p]", "[s]a<=b->Sqrt(c,d)[/s]", "Ожидается \")\" в позиции 13"},
        // a slip in the formula's rest after a blank: counted from the formula's start
        {"[p]Сумма [s]a + Sqrt(a,b)[/s] равна c.[/p]", "[s]a + Sqrt(a,b)[/s]", "Недопустимый символ в позиции 4"},
    };
    for (const Case &c : cases) {
        TLaidOut a({c.Line, "", "[p]Следующий абзац.[/p]"});
        EXPECT_FALSE(a.Ok) << c.Line;
        EXPECT_EQ(a.Messages(), (V{stop + c.Line + "\r\nФормула \"" + c.Formula + "\"\r\n" + c.Cause})) << c.Line;
    }
}

// Where the formula builder stops before a formula's end (a blank between two parts, a bracket
// after a symbol), the rest is set too, joined as "&" joins, or reported: nothing is lost in
// silence.
TEST(Layout, FormulaPartsAfterABlankAreKept)
{
    TCanvas &c = PrinterCanvas();
    auto width = [&](const char *f) { return CanvasRichTextMetric(c, "Times New Roman", 10, Ansi(f), 0, 0, 0, 0); };
    const std::pair<const char *, const char *> cases[] = {
        {"[s]a + b[/s]", "[s]a+b[/s]"},
        {"[s]Delta F=Sqrt(Pow(Ind(F,1),2))[/s]", "[s]Delta&F=Sqrt(Pow(Ind(F,1),2))[/s]"},
        {"[s]Symbol(969)(q)=2*Sqrt(k/m)[/s]", "[s]Symbol(969)&(q)=2*Sqrt(k/m)[/s]"},
    };
    for (auto [spaced, joined] : cases)
        EXPECT_EQ(width(spaced), width(joined)) << spaced;
    // A rest that does not read either way is the formula's error.
    TLaidOut a({"[p]Сумма [s]a + Sqrt(a,b)[/s] равна c.[/p]"});
    EXPECT_FALSE(a.Ok);
    ASSERT_EQ(a.Messages().size(), 1u);
    EXPECT_TRUE(a.Messages()[0].starts_with("Процесс прерван, ошибка набора в строке:")) << a.Messages()[0];
}

TEST(Layout, BookmarkMovesWithItsLine)
{
    std::vector<std::string> doc(65, "x");
    doc.push_back("[m](next)");
    doc.push_back("y");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.BookmarkRecs), (V{"next%496%2"}));
}

TEST(Layout, HeaderAndComments)
{
    TLaidOut a({"Font: Cur # 12; x", "  // gone", "{ block", "also gone", "} end", "kept"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Params.rgFont, 1);
    EXPECT_EQ(a.Params.rgSize, 3);
    EXPECT_EQ(a.Params.seFontSize, 12);
    EXPECT_EQ(a.State.CurPSize, 12);
    EXPECT_EQ(a.State.BaseFontName, "Courier New");
    EXPECT_EQ(a.Utf8(a.State.LayoutLines), (V{"kept"}));

    TLaidOut b({"Font: Rom # L; other", "x"});
    EXPECT_EQ(b.Params.rgFont, 2);
    EXPECT_EQ(b.Params.rgSize, 0);
    EXPECT_EQ(b.Utf8(b.State.LayoutLines), (V{"x"}));

    TLaidOut c({"Font: Xyz # L", "x"});
    EXPECT_EQ(c.Utf8(c.State.LayoutLines), (V{"Font: Xyz # L", "x"}));
    EXPECT_TRUE(a.Messages().empty());
}

// A comment block that is never closed still takes the rest of the document, and the user is
// told once where it opened.
TEST(Layout, AnUnclosedCommentBlockIsReported)
{
    TLaidOut a({"Начало", "{ черновик", "скрыто", "{ вложено", "тоже скрыто"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.LayoutLines), (V{"Начало"}));
    EXPECT_EQ(a.Messages(), (V{"Не закрыт блок комментариев, открытый в строке 2:\r\n{ черновик\r\n"
                               "(текст после нее не выводится)"}));
}

TEST(Layout, InlineTags)
{
    TLaidOut a({"[fn](Arl,2)", "a", "[fn](0)", "[sz](3)", "b", "[sh](2|3)", "c", "[&]"});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Utf8(a.State.LayoutLines), (V{"[fn](Arl,2)", "a", "[fn](0)", "[sz](3)", "b", "[sh](2|3)", "c", "[&]"}));
    EXPECT_EQ(a.State.FontSizeDelta, 3);
    EXPECT_EQ(a.State.CurFontName, "Times New Roman");

    TLaidOut b({"[po](unclosed"});
    EXPECT_FALSE(b.Ok);
}

// A state tag followed by text on its line takes effect, and the text is laid out after it as a
// line of its own, in the new state.
TEST(Layout, TextAfterAStateTagOnItsLineIsKept)
{
    struct Case {
        V Source;
        V Lines;
    };
    const Case cases[] = {
        {{"[sz](3) Крупная строка", "b"}, {"[sz](3)", "Крупная строка", "b"}},
        {{"[fn](Arl,2)Шрифт Arial", "[fn](0)"}, {"[fn](Arl,2)", "Шрифт Arial", "[fn](0)"}},
        {{"  [sh](2|3) Сдвинутая строка"}, {"[sh](2|3)", "Сдвинутая строка"}},
        {{"[sz](2) [sh](1|1) две метки и текст"}, {"[sz](2)", "[sh](1|1)", "две метки и текст"}},
        {{"[sz](3)   ", "b"}, {"[sz](3)", "b"}},
    };
    for (const Case &c : cases) {
        TLaidOut a(c.Source);
        ASSERT_TRUE(a.Ok) << c.Source[0];
        EXPECT_EQ(a.Utf8(a.State.LayoutLines), c.Lines) << c.Source[0];
        EXPECT_TRUE(a.Messages().empty()) << c.Source[0];
    }
    TLaidOut sized({"[sz](3) Крупная строка"});
    EXPECT_EQ(sized.State.FontSizeDelta, 3);

    TLaidOut paged({"a", "[pg] Вторая страница"});
    ASSERT_TRUE(paged.Ok);
    EXPECT_EQ(paged.Utf8(paged.State.LayoutLines), (V{"a", "Вторая страница"}));
    EXPECT_EQ(paged.Utf8(paged.State.PageEnds), (V{"1", "2"}));
}

// A line-start tag written after the start of a line takes no effect there: the line is laid out
// as text with the lines after it (none is lost), and named in a warning (a stray item tag is only
// taken out); a paragraph tag, which the print leaves out, is named so. Tags at their line's start
// (after a bookmark, a state tag or a space tag) and overlay text are not named; a bracket before
// a tag ("[[p]") is a literal one beside it.
TEST(Layout, ALineStartTagInsideALineKeepsTheLineAndIsNamed)
{
    for (const std::string tag : {"[p]", "[pp]", "[h]", "[h1]", "[lh]", "[li]", "[sz](2)", "[sh](2|2)"}) {
        const std::string line = "Важная строка:" + tag + " результат 42";
        TLaidOut a({"Первая строка", line, "Третья строка", "", "[p]Абзац."});
        ASSERT_TRUE(a.Ok) << tag;
        const V lines = a.Utf8(a.State.LayoutLines);
        const std::string shown = tag == "[li]" ? "Важная строка: результат 42" : line; // a stray item tag goes
        EXPECT_EQ(lines, (V{"Первая строка", shown, "Третья строка", "", "[p]Абзац."})) << tag;
        const std::string name = tag.substr(0, tag.find(']') + 1);
        if (tag == "[li]") // taken out, silently, as before
            EXPECT_TRUE(a.Messages().empty());
        else
            EXPECT_EQ(a.Messages(),
                      V{"Тег не в начале строки, строка 2:\r\n" + line + "\r\n(не действует: " + name + ")" +
                        (name == "[p]" || name == "[pp]" ? "\r\n(не выводится: " + name + ")" : "")})
                << tag;
    }
    TLaidOut b({"[p]Абзац, в котором [h] и [sz](1) стоят внутри строки.", "[/p]", "[[p] в начале и [[h] внутри строки",
                "[m](x)[p]Абзац после закладки.", "[sz](1)[p]Абзац после размера.", "  [sp](2)[pp]Абзац после отступа.",
                "[po]([pp]Текст поверх.)", "[pp][ml]Строка по центру.[/p]"});
    ASSERT_TRUE(b.Ok);
    EXPECT_EQ(b.Messages(), (V{"Тег не в начале строки, строка 1:\r\n[p]Абзац, в котором [h] и [sz](1) стоят внутри "
                               "строки.\r\n(не действует: [h], [sz])",
                               "Тег не в начале строки, строка 3:\r\n[[p] в начале и [[h] внутри строки\r\n"
                               "(не действует: [p], [h])\r\n(не выводится: [p])"}));
    const V lines = b.Utf8(b.State.LayoutLines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[[p] в начале и [[h] внутри строки"), lines.end());
}

// A line filled from its start, where the tag menu puts "[fl]", keeps its words apart; such a
// line inside a paragraph is set alike on the preview and on paper (never with its tag drawn);
// one wider than the text is named.
TEST(Layout, AFilledLineKeepsItsWordsAndIsSetAlikeOnBothDevices)
{
    const V doc{"[fl]Отдельная строка текста", "", "[p]Начало абзаца, в котором набрано несколько слов.",
                "[fl]Заполненная строка абзаца", "Конец абзаца.[/p]"};
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    const std::string first = a.Utf8(a.State.LayoutLines).at(0);
    EXPECT_NE(first.find("Отдельная "), std::string::npos) << first;
    for (auto [font, size] : {std::pair{0, 0}, {1, 2}, {2, 1}}) {
        const pagecheck::TReport r = CheckInSetting(doc, font, size);
        EXPECT_TRUE(r.Faults.empty()) << font << "/" << size << ":\n" << r.Text();
    }
    const std::string wide = "[fl]Заполненная строка, в которой набрано так много слов, что она никак не помещается "
                             "в ширину текста страницы, даже если сузить все её пробелы.";
    TLaidOut b({"[p]Начало абзаца.", wide, "Конец абзаца.[/p]"});
    ASSERT_TRUE(b.Ok);
    ASSERT_EQ(b.Messages().size(), 1u);
    EXPECT_EQ(b.Messages()[0].rfind("Строка абзаца шире текста, строка 2:\r\n" + wide + "\r\n", 0), 0u)
        << b.Messages()[0];
}

// What the warning on a line-start tag inside a line says the print leaves out is left out of the
// drawn page, and any other tag it names is drawn as text; a bracket before the tag included.
TEST(Layout, AMisplacedTagIsLeftOutOfThePrintExactlyWhenItsWarningSaysSo)
{
    const auto unblanked = [](std::u32string s) {
        std::erase_if(s, [](char32_t c) { return pagecheck::IsBlankChar(c); });
        return s;
    };
    for (const std::string tag : {"[p]", "[pp]", "[h]", "[h2]", "[lh]", "[sz](2)", "[sh](2|2)", "[[p]", "[[pp]", "[[h]"}) {
        const std::string line = "Важная строка:" + tag + " результат";
        TLaidOut a({line});
        ASSERT_TRUE(a.Ok) << tag;
        ASSERT_EQ(a.Messages().size(), 1u) << tag;
        const std::string message = a.Messages()[0];
        const size_t open = tag.rfind('['); // past a literal bracket before the tag
        const std::string name = tag.substr(open, tag.find(']', open) + 1 - open);
        const bool leftOut = message.find("(не выводится: " + name + ")") != std::string::npos;
        EXPECT_NE(message.find("(не действует: " + name + ")"), std::string::npos) << message;
        pagecheck::TTextRecorder rec;
        RenderAll(a);
        std::u32string drawn;
        for (const TTracedText &t : rec.Items)
            drawn += t.Text;
        const std::string shown = "Важная строка:" + (leftOut ? tag.substr(0, open) : tag) + " результат";
        EXPECT_NE(unblanked(drawn).find(unblanked(AnsiToUcs4(Ansi(shown)))), std::u32string::npos)
            << tag << (leftOut ? " named as left out" : " named as drawn");
    }
}

// "[fl]" that the tag menu puts on a line of its own, inside or outside a paragraph, fills an
// empty line without a warning.
TEST(Layout, AFillTagOnItsOwnLineIsNotNamedWide)
{
    const std::vector<V> docs = {
        {"abc", "[fl]", "", "def"},
        {"abc", "[fl]"},
        {"[p]Начало абзаца.", "[fl]", "Конец абзаца.[/p]"},
        {"[fl]", "", "[p]Абзац.[/p]"},
    };
    for (const V &doc : docs) {
        TLaidOut a(doc);
        ASSERT_TRUE(a.Ok) << doc[1];
        EXPECT_TRUE(a.Messages().empty()) << doc[0] << " / " << doc[1] << ": " << a.Messages().at(0);
    }
}

// A picture or table tag in the text of a list item is set as text: named, with its line, on the
// item's own line and on a line the item runs on over.
TEST(Layout, APictureOrTableTagInAListItemIsNamed)
{
    const std::string picture = "[g](src=\"INFILES\\logot01.jpg\" width=\"10%\")";
    TLaidOut a({"[l](type=\"1\")", "[li]Пункт один", picture, "[li][t](x.tbl)", "[li]Пункт [g] три", "[/l]", ""});
    ASSERT_TRUE(a.Ok);
    EXPECT_EQ(a.Messages(), (V{"Тег в элементе списка, строка 3:\r\n" + picture +
                                   "\r\n(не действует, выводится как текст: [g])",
                               "Тег в элементе списка, строка 4:\r\n[li][t](x.tbl)\r\n(не действует, выводится как "
                               "текст: [t])"}));
    const V lines = a.Utf8(a.State.LayoutLines);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string &l) { return l.find("[t](x.tbl)") != std::string::npos; }),
              lines.end());
}

TEST(Layout, EveryPageRemembersItsEntryState)
{
    std::vector<std::string> doc{"[fn](Arl,2)"};
    for (int i = 0; i < 70; ++i)
        doc.push_back("x");
    TLaidOut a(doc);
    ASSERT_TRUE(a.Ok);
    ASSERT_EQ(a.State.PageEntries.size(), 2u);
    EXPECT_EQ(a.State.PageEntries[0].CurFontName, "Times New Roman");
    EXPECT_EQ(a.State.PageEntries[1].CurFontName, "Arial");
    EXPECT_EQ(a.State.PageEntries[1].FontSizeDelta, 2);
}

TEST(Layout, ExampleDocumentsLayOutAndShow)
{
    for (const char *name : {"_demofl1.txt", "_demofl3.txt", "_demofl4.txt"}) {
        std::optional<std::string> bytes =
            ReadWholeFile(AnsiString(SCX_SOURCE_DIR) + "/data/INFILES/" + name);
        ASSERT_TRUE(bytes) << name;
        TScriptedDialogsGuard dialogs;
        TGeneratorState state;
        TSpecSetParams params;
        IGeneratorHost host;
        ASSERT_TRUE(LayoutDocument(state, SplitLines(*bytes), params, host)) << name;
        ASSERT_EQ(DrawPreview(state, "1", params, host), TGenerateResult::Shown) << name;
        EXPECT_TRUE(dialogs->Messages.empty()) << name << ": " << AnsiToUtf8(dialogs->Messages[0].Text);
        if (std::string(name) == "_demofl1.txt") {
            // A formula carried to the next line keeps the space after it.
            bool found = false;
            for (const AnsiString &l : state.LayoutLines)
                found |= l.find(Ansi("[/s] дроби")) != AnsiString::npos;
            EXPECT_TRUE(found);
        }
    }
}

TEST(Layout, WidthsAgreeWithAnOutsideShaper)
{
    // hb-shape with kerning off gives each glyph's advance at the page device's 83-pixel em.
    const std::string text = "Съешь же ещё этих мягких французских булок, да выпей чаю. Quick brown fox 0123!";
    struct Face {
        const char *Family, *Pattern;
        int Style;
    } faces[] = {{"Times New Roman", "Liberation Serif", 0},
                 {"Times New Roman", "Liberation Serif:bold", fsBold},
                 {"Arial", "Liberation Sans", 0},
                 {"Courier New", "Liberation Mono", 0}};
    TCanvas &c = PrinterCanvas();
    for (const Face &f : faces) {
        std::string file = scx_test::RunTool(std::string("fc-match -f '%{file}' '") + f.Pattern + "'", "");
        ASSERT_FALSE(file.empty());
        std::string out = scx_test::RunTool("hb-shape --no-glyph-names --no-clusters --features=-kern --font-size=83 '" +
                                                file + "' '" + text + "'",
                                            "");
        std::vector<int> advances;
        for (size_t p = 0; (p = out.find('+', p)) != std::string::npos; ++p)
            advances.push_back(std::atoi(out.c_str() + p + 1));
        AnsiString ansi = Ansi(text);
        ASSERT_EQ(advances.size(), ansi.size()) << f.Pattern << " " << out;
        TFont font = c.Font;
        font.Name = f.Family;
        font.Style = TFontStyles(f.Style);
        font.SetSize(10);
        c.Font = font;
        int ours = 0, theirs = 0;
        for (size_t i = 0; i < ansi.size(); ++i) {
            int w = c.TextWidth(std::string_view(&ansi[i], 1));
            EXPECT_NEAR(w, advances[i], 1) << f.Pattern << " at " << i;
            ours += w;
            theirs += advances[i];
        }
        // The whole line: the sum of the glyph advances, as measured.
        EXPECT_EQ(c.TextWidth(ansi), ours) << f.Pattern;
        EXPECT_NEAR(ours, theirs, int(ansi.size()) / 2) << f.Pattern;
    }
}

TEST(Layout, EscEndsThePassWithItsMessages)
{
    // Esc before the third source line: the information, then the failure naming the last line
    // set; with the preview window visible the failure goes to its status text instead.
    struct TVisiblePreview : IGeneratorHost {
        AnsiString Status;
        bool SetPreviewStatus(const AnsiString &text) override
        {
            Status = text;
            return true;
        }
    };
    for (bool visible : {false, true}) {
        TScriptedDialogsGuard dialogs;
        TGeneratorState state;
        TSpecSetParams params;
        IGeneratorHost hidden;
        TVisiblePreview shown;
        int calls = 0;
        auto old = SetProcessMessagesHook([&] {
            if (++calls == 3)
                SetEscPressed(true);
        });
        const bool ok = LayoutDocument(state, Doc({"один", "два", "три", "четыре"}), params,
                                       visible ? static_cast<IGeneratorHost &>(shown) : hidden);
        SetProcessMessagesHook(old);
        SetEscPressed(false);
        EXPECT_FALSE(ok);
        std::vector<std::string> texts;
        for (const auto &m : dialogs->Messages)
            texts.push_back(AnsiToUtf8(m.Text));
        if (visible) {
            EXPECT_EQ(texts, (V{"Пороцесс генерации прерван по Esc"}));
            EXPECT_EQ(AnsiToUtf8(shown.Status), "Процесс прерван (ошибка генерации)");
        } else {
            EXPECT_EQ(texts, (V{"Пороцесс генерации прерван по Esc", "Процесс прерван, ошибка набора в строке:\r\nдва"}));
        }
    }
}

TEST(Layout, TextAroundAFontTagTakesItsLine)
{
    // The font applies to the text after the tag, on the same line: the line takes the room of
    // the taller of its fonts.
    TLaidOut tagged({"abc [fn](Arl) def", "[m](b)x"});
    TLaidOut plain({"abc def", "[m](b)x"});
    TLaidOut arial({"[fn](Arl)", "abc def", "[m](b)x"});
    ASSERT_TRUE(tagged.Ok && plain.Ok && arial.Ok);
    auto below = [](const TLaidOut &a) { return StrToIntDef(GetField(a.State.BookmarkRecs.at(0), "%", 2), 0); };
    EXPECT_EQ(below(tagged), std::max(below(plain), below(arial)));
    EXPECT_EQ(tagged.Utf8(tagged.State.LayoutLines), (V{"abc", "[&]", "[fn](Arl)", "def", "x"}));
}
