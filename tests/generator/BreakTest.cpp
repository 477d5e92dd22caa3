// Hyphenation, the line breaker and paragraph collection.
#include "GeneratorTestUtil.h"

#include "generator/Ufunc5sBreak.h"
#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sText.h"
#include "generator/Ufunc7.h"
#include "platform/Numbers.h"
#include "platform/RecordingCanvas.h"
#include "util/UfuncExtrMarkup.h"

#include <gtest/gtest.h>

#include <random>

using namespace scx_test;
using V = std::vector<std::string>;

namespace {

std::string Marks(const std::string &utf8)
{
    std::string s = AnsiToUtf8(Hyphenate(Ansi(utf8)));
    for (char &c : s)
        if (c == '\x1F')
            c = '|';
    return s;
}

} // namespace

TEST(Hyphenation, Table)
{
    struct Case {
        const char *In, *Out;
    } cases[] = {
        {"мама", "ма|ма"},         {"кошка", "кош|ка"},     {"работа", "ра|бо|та"}, {"дом", "дом"},
        {"кот", "кот"},            {"", ""},                {"[i]", "[i]"},         {"объект", "объ|ект"},
        {"ёлка", "ёлка"},          {"Москва", "Мос|ква"},   {"paper", "pa|per"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Marks(c.In), c.Out) << c.In;
}

// A number (digits, hex digits among them, a point or comma between digits) and a name joined by
// underscores get no points; the words around them keep theirs.
TEST(Hyphenation, NumbersAndNamesGetNoPoints)
{
    struct Case {
        const char *In, *Out;
    } cases[] = {
        {"deadbeef2024cafebabe", "deadbeef2024cafebabe"},
        {"работа_по_расписанию", "работа_по_расписанию"},
        {"configure_options", "configure_options"},
        {"работа:deadbeef2024", "ра|бо|та:deadbeef2024"},
        {"deadbeef", "de|ad|be|ef"},
        {"работа/паспорт", "ра|бо|та/пас|порт"},
    };
    for (const Case &c : cases) {
        std::string s = AnsiToUtf8(HyphenateWord(Ansi(c.In)));
        std::replace(s.begin(), s.end(), '\x1F', '|');
        EXPECT_EQ(s, c.Out) << c.In;
    }
}

TEST(Hyphenation, TagArgumentsGetNoPoints)
{
    for (const char *w : {"[cl](maroon)работа", "[m](переменная)слово", "[i]работа[/i]"}) {
        AnsiString h = HyphenateWord(Ansi(w));
        AnsiString in = Ansi(w);
        // Marks only after the last "]" or ")" of the tags.
        size_t lastTag = std::max(in.rfind(')') == AnsiString::npos ? 0 : in.rfind(')'),
                                  in.find(']') == AnsiString::npos ? 0 : in.find(']'));
        size_t firstMark = h.find('\x1F');
        if (firstMark != AnsiString::npos) {
            EXPECT_GT(firstMark, lastTag) << w;
        }
        AnsiString stripped;
        for (char c : h)
            if (c != '\x1F')
                stripped += c;
        EXPECT_EQ(stripped, in);
    }
}

namespace {

struct TBreakRun {
    TScriptedDialogsGuard Dialogs;
    TGeneratorState State;
    TStrings Out;
    TStrings Overwide;
    bool BreakLongWords = false; // as the layout breaks paragraphs
    void Run(TCanvas &canvas, const std::vector<std::string> &in, int width, bool indent = false, int abz = 0)
    {
        TBreakEnv env{State, abz};
        env.BreakLongWords = BreakLongWords;
        TStrings input = Doc(in);
        BreakParagraph(env, canvas, "Times New Roman", 10, input, Out, width, indent, 0);
        Overwide = env.Overwide;
    }
    std::vector<std::string> Utf8() const
    {
        std::vector<std::string> out;
        for (const AnsiString &l : Out)
            out.push_back(AnsiToUtf8(l));
        return out;
    }
};

int Width(TCanvas &c, const AnsiString &line)
{
    return CanvasRichTextMetric(c, "Times New Roman", 10, line, 0, 0, 0, 0);
}

} // namespace

TEST(Breaker, FakeMetricsCases)
{
    // Fake metrics: every character, the space included, has one width.
    TRecordingCanvas canvas;
    int cw = 0, chh = 0;
    SpaceMetrics(canvas, "Times New Roman", 10, cw, chh);
    ASSERT_GT(cw, 0);
    {
        TBreakRun r;
        r.Run(canvas, {"   "}, 100);
        EXPECT_EQ(r.Out, (TStrings{" "}));
    }
    {
        // Lines keep single spaces at the paragraph end; full lines are widened, rightmost first.
        TBreakRun r;
        r.Run(canvas, {"aa bb cc dd ee ff gg"}, cw * 14);
        ASSERT_GE(r.Out.size(), 2u);
        EXPECT_EQ(AnsiToUtf8(r.Out.back()).find("  "), std::string::npos);
    }
    {
        // Spare spaces are dealt from the right: 5 spare over 3 gaps gives 2, 2 and 1 extra.
        TBreakRun r;
        r.Run(canvas, {"aaaa bbbb cccc dddd eeeeeeeeee"}, cw * 24);
        ASSERT_EQ(r.Out.size(), 2u);
        EXPECT_EQ(AnsiToUtf8(r.Out[0]), "aaaa  bbbb   cccc   dddd");
        EXPECT_EQ(AnsiToUtf8(r.Out[1]), "eeeeeeeeee");
    }
    {
        // A negative width widens one line to the absolute width.
        TBreakRun r;
        r.Run(canvas, {"aa bb cc"}, -cw * 12);
        ASSERT_EQ(r.Out.size(), 1u);
        EXPECT_EQ(AnsiToUtf8(r.Out[0]), "aa   bb   cc");
        TBreakRun wide;
        wide.Run(canvas, {"aa bb cc"}, -cw * 4);
        EXPECT_EQ(AnsiToUtf8(wide.Out[0]), "aa bb cc");
    }
    {
        // The paragraph indent comes first on a "[p]" paragraph.
        TBreakRun r;
        r.Run(canvas, {"aa bb"}, 700, true, 3);
        EXPECT_EQ(AnsiToUtf8(r.Out[0]), "   aa bb");
    }
}

TEST(Breaker, StylesCloseAndReopenAcrossLines)
{
    TRecordingCanvas canvas;
    TBreakRun r;
    r.Run(canvas, {"[i]aaaa bbbb cccc dddd[/i] ee"}, 7 * 10);
    ASSERT_GE(r.Out.size(), 2u);
    for (const AnsiString &l : r.Out) {
        TStrings runs, codes;
        MapCharStyles(l, runs, codes);
        std::string u = AnsiToUtf8(l);
        // Every line is self-contained: as many openers as closers.
        size_t open = 0, close = 0;
        for (size_t p = 0; (p = u.find("[i]", p)) != std::string::npos; ++p)
            ++open;
        for (size_t p = 0; (p = u.find("[/i]", p)) != std::string::npos; ++p)
            ++close;
        EXPECT_EQ(open, close) << u;
    }
    EXPECT_EQ(AnsiToUtf8(r.Out[0]).rfind("[i]", 0), 0u);
}

TEST(Breaker, HyphenationSplitsAndSwitches)
{
    TRecordingCanvas canvas;
    // "aaaa " then a long Russian word: the head must fit the spare room.
    {
        TBreakRun r;
        r.Run(canvas, {"аааа электроэнергетика"}, 7 * 12);
        ASSERT_EQ(r.Out.size(), 2u);
        std::string first = AnsiToUtf8(r.Out[0]);
        EXPECT_NE(first.find("-"), std::string::npos) << first;
        EXPECT_EQ(first.rfind("аааа ", 0), 0u) << first; // the head keeps its space before it
    }
    {
        TBreakRun r;
        r.State.NoHyphenation = true;
        r.Run(canvas, {"аааа электроэнергетика"}, 7 * 12);
        ASSERT_EQ(r.Out.size(), 2u);
        EXPECT_EQ(AnsiToUtf8(r.Out[0]), "аааа");
    }
    {
        // An italic split: "[i]head-[/i]" then "[i]tail".
        TBreakRun r;
        r.Run(canvas, {"аааа [i]электроэнергетика[/i]"}, 7 * 12);
        ASSERT_EQ(r.Out.size(), 2u);
        std::string a = AnsiToUtf8(r.Out[0]), b = AnsiToUtf8(r.Out[1]);
        EXPECT_NE(a.find("-[/i]"), std::string::npos) << a;
        EXPECT_EQ(b.rfind("[i]", 0), 0u) << b;
    }
    {
        // A formula is never split and moves to the next line whole.
        TBreakRun r;
        r.Run(canvas, {"аааа бббб [s]x+y+z+w+v[/s] и"}, 7 * 12);
        ASSERT_EQ(r.Out.size(), 2u);
        EXPECT_EQ(AnsiToUtf8(r.Out[1]), "[s]x+y+z+w+v[/s] и"); // it keeps its space
    }
}

TEST(Breaker, FillPatternsRepeatToTheLineEnd)
{
    TRecordingCanvas canvas;
    int cw = 0, ch = 0;
    SpaceMetrics(canvas, "Times New Roman", 10, cw, ch);
    TBreakRun r;
    r.Run(canvas, {"[sp](0).[fl]"}, cw * 20);
    ASSERT_EQ(r.Out.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(r.Out[0]), std::string(20, '.'));
    TBreakRun right;
    right.Run(canvas, {"abc[fl]"}, cw * 10);
    ASSERT_EQ(right.Out.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(right.Out[0]), "[sp](7)abc"); // a lone word with "[fl]" goes to the right edge
}

TEST(Breaker, StringMacrosWithSpacesAreQuoted)
{
    TRecordingCanvas canvas;
    TBreakRun r;
    r.Run(canvas, {"слово [s]x&String(a b)[/s] конец"}, 2000);
    ASSERT_EQ(r.Out.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(r.Out[0]), "слово [s]x&String(\"a b\")[/s] конец");
}

TEST(Breaker, RandomTextRoundTripsOnThePageDevice)
{
    std::mt19937 rng(7);
    const char *words[] = {"работа", "и", "мама", "кошка", "[b]жирное[/b]", "[i]наклон[/i]", "электроэнергетика",
                           "x", "слово,", "текст.", "[s]a^2[/s]", "конец"};
    TCanvas &c = PrinterCanvas();
    const int width = 4157;
    for (int round = 0; round < 20; ++round) {
        std::string text;
        int n = 20 + int(rng() % 80);
        for (int k = 0; k < n; ++k)
            text += std::string(k ? " " : "") + words[rng() % (sizeof words / sizeof *words)];
        TBreakRun r;
        r.Run(c, {text}, width);
        // Nothing lost, nothing doubled: the visible letters in order.
        std::string joined;
        for (const AnsiString &l : r.Out)
            joined += AnsiToUtf8(StripStyleTags(l, false)) + " ";
        auto letters = [](const std::string &s) {
            std::string o;
            for (size_t i = 0; i < s.size(); ++i) {
                if (s[i] == ' ' || s[i] == '-')
                    continue;
                o += s[i];
            }
            return o;
        };
        EXPECT_EQ(letters(joined), letters(AnsiToUtf8(StripStyleTags(Ansi(text), false))));
        int space = 0, h = 0;
        SpaceMetrics(c, "Times New Roman", 10, space, h);
        for (size_t k = 0; k + 1 < r.Out.size(); ++k) {
            int w = Width(c, r.Out[k]);
            // A word of up to three letters may stand out when the spare room counts as many
            // spaces; nothing else passes the margin.
            EXPECT_LE(w, width + 4 * space) << AnsiToUtf8(r.Out[k]);
            if (AnsiToUtf8(r.Out[k]).find("  ") != std::string::npos) { // justified lines come close
                EXPECT_GE(w, width - 2 * space) << AnsiToUtf8(r.Out[k]);
            }
        }
    }
}

TEST(Paragraphs, CollectionCases)
{
    {
        TLaidOut a({"[p]", "один два", "три", "[/p]", "после"});
        ASSERT_TRUE(a.Ok);
        V lines = a.Utf8(a.State.LayoutLines);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "[p]");
        EXPECT_EQ(lines[1], "один два три[/p]");
        EXPECT_EQ(lines.back(), "после");
    }
    {
        TLaidOut a({"[pp]один", "два", "три", "", "после"});
        V lines = a.Utf8(a.State.LayoutLines);
        EXPECT_EQ(lines[0], "[pp]один два три");
        EXPECT_EQ(lines[1], "");
    }
    {
        TLaidOut a({"[pp]один", "[m](x)", "после"});
        V lines = a.Utf8(a.State.LayoutLines);
        EXPECT_EQ(lines[0], "[pp]один[/p]");
        EXPECT_EQ(a.Utf8(a.State.BookmarkRecs).size(), 1u);
    }
    {
        TLaidOut a({"[pp]один", "[p]два"});
        V lines = a.Utf8(a.State.LayoutLines);
        EXPECT_EQ(lines, (V{"[pp]один", "[p]два"}));
    }
    {
        TLaidOut a({"[m](mark)[p]текст абзаца[/p]"});
        ASSERT_TRUE(a.Ok);
        EXPECT_EQ(a.Utf8(a.State.BookmarkRecs), (V{"mark%496%1"}));
        EXPECT_EQ(a.Utf8(a.State.LayoutLines), (V{"[p]текст абзаца[/p]"}));
    }
}

TEST(Paragraphs, LongParagraphIsCutBetweenPagesWithoutLoss)
{
    std::string text;
    for (int i = 0; i < 1200; ++i)
        text += "слово" + std::to_string(i) + " ";
    TLaidOut a({"[p]" + text + "[/p]"});
    ASSERT_TRUE(a.Ok);
    ASSERT_GE(a.State.PageEnds.size(), 2u);
    std::string joined;
    for (const AnsiString &l : a.State.LayoutLines) {
        std::string u = AnsiToUtf8(l);
        if (!u.empty() && u.back() == '-') // a hyphenated word joins the next line
            u.pop_back();
        else
            u += " ";
        joined += u;
    }
    while (joined.find("  ") != std::string::npos)
        joined.erase(joined.find("  "), 1);
    for (int i = 0; i < 1200; i += 97)
        EXPECT_NE(joined.find("слово" + std::to_string(i) + " "), std::string::npos) << i;
}

TEST(Headings, RunInAndLevels)
{
    TLaidOut a({"[h3]Заголовок[/h]", "[h1]Тема[/h] текст после заголовка", "[h]без конца", "продолжение", "",
                "обычная строка"});
    ASSERT_TRUE(a.Ok);
    V lines = a.Utf8(a.State.LayoutLines);
    EXPECT_EQ(lines[0], "[h3]Заголовок[/h]");
    EXPECT_EQ(lines[1].rfind("[h1]Тема[/h]", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("текст после заголовка"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "[h]без конца");
    EXPECT_EQ(lines[3], "продолжение");
}

TEST(Breaker, GapsInsideAFontRegionAreThatFontsSpaces)
{
    TRecordingCanvas canvas;
    int cw = 0, ch = 0;
    SpaceMetrics(canvas, "Times New Roman", 10, cw, ch);
    TBreakRun r;
    r.Run(canvas, {"[fn](Rom,10) a b c d e f g h i j k l m n [fn](0)"}, cw * 20);
    // In the region a letter and a space are each as wide as two of the paragraph's: a line of
    // the region holds at most five "x " pairs of 2 x 2 spaces in a width of 20.
    size_t widest = 0;
    for (const AnsiString &l : r.Out) {
        std::string u = AnsiToUtf8(l);
        if (u.find("[fn]") != std::string::npos)
            continue;
        size_t letters = 0;
        for (char c : u)
            letters += c >= 'a' && c <= 'n';
        widest = std::max(widest, letters);
    }
    EXPECT_GE(widest, 3u);
    EXPECT_LE(widest, 5u);
}

// A font region that ends right at the line's end: the return to the paragraph's font starts the
// next line, with no empty line before it (the text after it would stand one blank in).
TEST(Breaker, ARegionEndingAtTheLineEndLeavesNoEmptyLine)
{
    TRecordingCanvas canvas;
    int cw = 0, ch = 0;
    SpaceMetrics(canvas, "Times New Roman", 10, cw, ch);
    for (int width : {8, 9}) {
        TBreakRun r;
        r.Run(canvas, {"aa [fn](Cur)bb cc[fn](0) dd ee ff"}, cw * width);
        SCOPED_TRACE(width);
        const std::vector<std::string> out = r.Utf8();
        for (size_t k = 0; k + 1 < out.size(); ++k)
            EXPECT_FALSE(out[k].find_first_not_of(' ') == std::string::npos) << "line " << k << " of " << out.size();
        std::string text;
        for (const std::string &l : out)
            if (l.find('[') == std::string::npos)
                text += l + "|";
        EXPECT_NE(text.find("dd"), std::string::npos);
    }
}

// Text after a font change that does not fit after the text before it starts the next row; the
// row before the change is full all the same, its spare spread over its gaps as on any row that a
// word too long for it ends.
TEST(Breaker, ARowEndedBeforeAFontChangeThatGoesOnIsJustified)
{
    TRecordingCanvas canvas;
    int cw = 0, ch = 0;
    SpaceMetrics(canvas, "Times New Roman", 10, cw, ch);
    const int width = Width(canvas, Ansi("aa bb cc dd ee")) + cw * 4;
    TBreakRun r;
    r.Run(canvas, {"aa bb cc dd ee [fn](Cur)/srv/backup/nightly/warehouse[fn](0) ff gg"}, width);
    const std::vector<std::string> out = r.Utf8();
    ASSERT_GE(out.size(), 3u);
    EXPECT_GE(Width(canvas, Ansi(out[0])), width - cw) << out[0];
    EXPECT_LE(Width(canvas, Ansi(out[0])), width) << out[0];
    EXPECT_EQ(out[1], "[fn](Cur)"); // no join: the command starts a row of its own
}

TEST(Tokenizer, ExamplesAsTokens)
{
    TRecordingCanvas canvas;
    int sw = 0, sh = 0;
    SpaceMetrics(canvas, "Times New Roman", 10, sw, sh);
    struct TCase {
        std::vector<std::string> In;
        std::vector<std::string> Texts; // text|open|close|style per token
        int Indent = 0;
    };
    const std::vector<TCase> cases = {
        {{"один [fn](Arl,2) два [fn](0) три"},
         {"один|||0", "[&]|||0", "[fn](Arl,2)|||0", "два|||0", "[br]|||0", "[fn](0)|||0", "[&]|||0", "три|||0"}},
        {{"x[s]a + b[/s]"}, {"x|||0", "a + b|[s]|[/s]|0"}},
        {{"[i]очень важное[/i] слово"}, {"очень|[i]||1", "важное||[/i]|1", "слово|||0"}},
        {{"aa bb"}, {"   |||0", "aa|||0", "bb|||0"}, 3},
    };
    for (const TCase &c : cases) {
        TGeneratorState st;
        st.BaseFontName = st.CurFontName = "Times New Roman";
        TBreakEnv env{st, c.Indent};
        TStrings input = Doc(c.In);
        int level = 0;
        bool indentToken = false;
        std::vector<TBreakToken> tokens =
            TokenizeParagraph(env, canvas, "Times New Roman", 10, input, c.Indent > 0, level, sw, false, indentToken);
        V got;
        for (const TBreakToken &t : tokens)
            got.push_back(AnsiToUtf8(t.Text) + "|" + t.Open + "|" + t.Close + "|" + std::to_string(t.Style));
        EXPECT_EQ(got, c.Texts) << c.In[0];
        if (c.Indent > 0) {
            EXPECT_TRUE(indentToken);
            EXPECT_EQ(tokens[0].Width, 3 * sw);
        }
    }
    // "два" is measured in Arial two points larger, "три" in the paragraph font again.
    TGeneratorState st;
    st.BaseFontName = st.CurFontName = "Times New Roman";
    TBreakEnv env{st, 0};
    TStrings input = Doc({"один [fn](Arl,2) два [fn](0) три"});
    int level = 0;
    bool indentToken = false;
    std::vector<TBreakToken> tokens =
        TokenizeParagraph(env, canvas, "Times New Roman", 10, input, false, level, sw, false, indentToken);
    ASSERT_EQ(tokens.size(), 8u);
    EXPECT_EQ(tokens[3].Width, CanvasRichTextMetric(canvas, "Arial", 12, Ansi("два"), 0, 0, 0, 0));
    EXPECT_EQ(tokens[7].Width, CanvasRichTextMetric(canvas, "Times New Roman", 10, Ansi("три"), 0, 0, 0, 0));
    EXPECT_EQ(st.FontSizeDelta, 0);

    // Links are registered and written with their index, page-number targets too (later stages
    // read the number in the short form as a link index).
    TGeneratorState links;
    TBreakEnv linkEnv{links, 0, true};
    TStrings linkInput = Doc({"[r](bmark:a,\"там\") и [r](12,\"стр\")"});
    tokens = TokenizeParagraph(linkEnv, canvas, "Times New Roman", 10, linkInput, false, level, sw, false, indentToken);
    ASSERT_EQ(links.LinkTargets.size(), 2u);
    EXPECT_EQ(links.LinkTargets[0], "bmark:a");
    EXPECT_EQ(links.LinkTargets[1], "12");
    EXPECT_EQ(links.LinkRecs.size(), 2u);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(AnsiToUtf8(tokens[0].Text), "[r](0,\"там\")");
    EXPECT_EQ(AnsiToUtf8(tokens[2].Text), "[r](1,\"стр\")");
}

// A word whose pieces all fit within the tolerance joins the line whole; in single-line mode a
// blank tag and one word set the word at the line's end.
TEST(Breaker, WholeWordsAndRightSetWords)
{
    TRecordingCanvas canvas;
    canvas.Metrics.CharAdvance[U' '] = 1.5; // a wide blank, a narrow hyphen
    canvas.Metrics.CharAdvance[U'-'] = 0.25;
    const int c = Width(canvas, "a"), s = Width(canvas, "a a") - 2 * c;
    {
        // "работа" (ра|бо|та) overflows by a pixel; with its hyphen it still fits the rounded room.
        TBreakRun r;
        r.Run(canvas, {"aaaa работа"}, 4 * c + s + 6 * c - 1);
        EXPECT_EQ(r.Utf8(), (V{"aaaa работа"}));
    }
    {
        TBreakRun r;
        r.Run(canvas, {"[sp](2) слово"}, -(2 * s + 5 * c + 130));
        const int spare = int(Round(130.0 / s));
        EXPECT_EQ(r.Utf8(), (V{"[sp](2)[sp](" + std::to_string(spare + 1) + ")слово"}));
    }
}

// A short word that the rules let onto a full line stays there only when narrowing the line's
// gaps to half a blank makes room for it; else the line is broken before it.
TEST(Breaker, AShortWordJoinsOnlyWhereItCanBeMadeToFit)
{
    TRecordingCanvas canvas;
    canvas.Metrics.CharAdvance[U'С'] = 2.5; // "См." is much wider than three blanks
    canvas.Metrics.CharAdvance[U'м'] = 2.0;
    const int c = Width(canvas, "a"), s = Width(canvas, "a a") - 2 * c;
    const std::string a(10, 'a'), b(10, 'b');
    {
        TBreakRun r;
        r.Run(canvas, {a + " " + b + " См. дальше"}, 20 * c + 5 * s);
        EXPECT_EQ(r.Utf8().front().find("См."), std::string::npos) << r.Utf8().front();
    }
    {
        // Narrow enough: "и" with a blank fits in spare room of a blank and a half.
        TBreakRun r;
        r.Run(canvas, {a + " " + b + " " + a + " и дальше"}, 30 * c + 3 * s + s / 2);
        EXPECT_NE(r.Utf8().front().find(" и"), std::string::npos) << r.Utf8().front();
    }
}

// A word wider than the column is cut at the column's edge as often as it needs, every character
// kept: a word with a hyphen at each cut, a link, an address, a path or a command in a monospaced
// font without one (its text a link of its own after each cut); a link whose text holds a blank
// is not cut and is told as too wide. None of them is hyphenated where it fits on a line.
TEST(Breaker, AWordWiderThanTheColumnIsCutAtItsEdge)
{
    TRecordingCanvas canvas;
    const int c = Width(canvas, "a"), width = 20 * c;
    std::string word;
    for (int k = 0; k < 75; ++k)
        word += std::string("абвгдежзиклмнопрстуфхцчшщэюя").substr(size_t(k % 28) * 2, 2);
    const std::string url = "https://example.org/reports/2024/quarterly/finance/summary.pdf";
    struct TCase {
        const char *What;
        std::string In, Text; // the paragraph, the text its lines must give back
        bool Hyphen;          // the cuts take a hyphen
        bool NoHyphenation = false;
    } cases[] = {
        {"a word", "aa " + word + " bb", "aa" + word + "bb", true},
        {"a word, hyphenation off", "aa " + word + " bb", "aa" + word + "bb", false, true},
        {"an address", "aa " + url + " bb", "aa" + url + "bb", false},
        {"a path", "aa C:\\Program\\Data\\Reports\\Quarterly\\Finance\\summary.txt bb",
         "aaC:\\Program\\Data\\Reports\\Quarterly\\Finance\\summary.txtbb", false},
        {"a command", "aa [fn](Cur)configure_with_openssl_directory_of_the_build_tree[fn](0) bb",
         "aaconfigure_with_openssl_directory_of_the_build_treebb", false},
        {"a link", "aa [r](5,\"" + url + "\") bb", "aa" + url + "bb", false},
        // Its pieces after the first hold none of what tells an address.
        {"an address whose later pieces look like words", "aa www.example.org/" + word + " bb",
         "aawww.example.org/" + word + "bb", false},
    };
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.What);
        TBreakRun r;
        r.BreakLongWords = true;
        r.State.NoHyphenation = t.NoHyphenation;
        r.State.LinkTargets = TStrings(6, "https://example.org");
        for (TStrings *l : {&r.State.LinkLefts, &r.State.LinkRights, &r.State.LinkTops, &r.State.LinkBottoms,
                            &r.State.LinkRecs})
            l->assign(6, "");
        r.Run(canvas, {t.In}, width);
        std::string text;
        size_t cuts = 0;
        for (size_t k = 0; k < r.Out.size(); ++k) {
            const AnsiString &l = r.Out[k];
            if (gen::Starts(l, "[fn](") || Trim(l) == "[&]" || IsBlank(l))
                continue;
            EXPECT_LE(Width(canvas, LinksToText(l)), width) << AnsiToUtf8(l);
            std::string v = AnsiToUtf8(StripStyleTags(LinksToText(l), false));
            const bool hyphen = !v.empty() && v.back() == '-' && k + 1 < r.Out.size() && v.find("-") + 1 == v.size();
            cuts += hyphen;
            if (hyphen)
                v.pop_back();
            std::erase(v, ' ');
            text += v;
        }
        EXPECT_EQ(text, t.Text);
        EXPECT_EQ(cuts > 0, t.Hyphen) << cuts;
        EXPECT_GE(r.Out.size(), 3u);
        EXPECT_TRUE(r.Overwide.empty());
        if (std::string(t.What) == "a link") {
            EXPECT_GT(r.State.LinkTargets.size(), 7u); // each piece a link of its own
            EXPECT_EQ(r.State.LinkTargets.back(), r.State.LinkTargets[5]);
            EXPECT_EQ(r.State.LinkRecs.size(), r.State.LinkTargets.size());
        }
    }
    {
        // Where it fits on a line of its own, an address moves there whole.
        TBreakRun r;
        r.BreakLongWords = true;
        r.Run(canvas, {"aaaa https://example.org/documents bb"}, 30 * c);
        EXPECT_EQ(r.Utf8(), (V{"aaaa", "https://example.org/documents", "bb"}));
    }
    {
        // A link whose text holds a blank stands whole and is told.
        TBreakRun r;
        r.BreakLongWords = true;
        r.State.LinkTargets = {"https://example.org"};
        for (TStrings *l : {&r.State.LinkLefts, &r.State.LinkRights, &r.State.LinkTops, &r.State.LinkBottoms,
                            &r.State.LinkRecs})
            l->assign(1, "");
        r.Run(canvas, {"aa [r](0,\"the annual report of the year\") bb"}, width);
        ASSERT_EQ(r.Overwide.size(), 1u);
        EXPECT_EQ(AnsiToUtf8(r.Overwide[0]), "[r](0,\"the annual report of the year\")");
        EXPECT_EQ(r.State.LinkTargets.size(), 1u);
    }
}

// A word with no blank is cut into lines in work that grows with its length, not with its length
// times its lines: laying it out measures each of its characters a few times, in a paragraph, a
// list item, a plain line with a font change and the text of a link, and a link's text is handled
// a few times, not once per line; every character is kept, and each piece of a link is a link.
TEST(Breaker, ALongWordIsCutInWorkThatGrowsWithItsLength)
{
    constexpr size_t length = 100000;
    std::string word; // UTF-8, a character in two bytes
    for (size_t k = 0; k < length; ++k)
        word += std::string("абвгдежзиклмнопрстуфхцчшщэюя").substr(k % 28 * 2, 2);
    const struct {
        const char *What;
        std::vector<std::string> Doc;
    } cases[] = {
        {"a paragraph", {"[p]Из журнала скопирована строка " + word + " и затем текст.[/p]"}},
        {"a list item", {"[l](type=\"1\" lidelim=\".\")", "[li] Пункт списка: " + word + " конец пункта.", "[/l]"}},
        {"a plain line with a font change", {"Команда [fn](Cur)" + word + "[fn](0) и конец строки."}},
        {"a link", {"[p]См. [r](http://example.org,\"" + word + "\") и затем текст.[/p]"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        const uint64_t before = MeasuredChars(), linkBefore = LinkCutWork();
        TLaidOut a(c.Doc);
        const double perChar = double(MeasuredChars() - before) / length;
        ASSERT_TRUE(a.Ok);
        EXPECT_LT(perChar, 16);
        EXPECT_LT(double(LinkCutWork() - linkBefore) / length, 16);
        std::string text;
        size_t links = 0;
        for (AnsiString l : a.State.LayoutLines) {
            size_t pos = 0, end = 0;
            int index = -1;
            AnsiString shown;
            if (gen::FindLink(l, 0, pos, index, shown, end)) { // a link is read as its text
                l.replace(pos, end - pos, shown);
                ++links;
            }
            std::string v = AnsiToUtf8(StripStyleTags(l, false));
            if (!v.empty() && v.back() == '-')
                v.pop_back();
            std::erase(v, ' ');
            text += v;
        }
        EXPECT_NE(text.find(word), std::string::npos);
        EXPECT_GT(a.State.LayoutLines.size(), length / 200);
        if (c.Doc[0].find("[r](") != std::string::npos) { // each piece a link of its own
            EXPECT_GT(links, length / 200);
        }
    }
}
