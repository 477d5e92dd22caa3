/*
 * Checks the helpers that read and rewrite inline markup: style runs, formula tags, colours,
 * links, list and image attributes, size, shadow and space tags. Most tests keep a table of inputs
 * with expected outputs and loop over it, streaming the input so that a failing row names itself.
 * Helpers that edit their argument get a new copy for each row, while those that write shared
 * state or raise messages run under a guard object. The tables are the working definition of edge
 * cases such as unclosed tags, bad numbers and empty text, so a change of behaviour shows up as
 * one changed row.
 */
#include "util/UfuncExtrMarkup.h"

#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using Runs = std::vector<std::pair<std::string, std::string>>;

// Pairs the two parallel lists into one value, so a single comparison covers both the texts and
// their codes. The lists start empty because MapCharStyles appends to what it is given. The
// returned flag is optional.
Runs MapRuns(const std::string &text, bool *result = nullptr)
{
    TStrings texts, codes;
    bool r = MapCharStyles(text, texts, codes);
    if (result)
        *result = r;
    Runs runs;
    // Lists of unequal length are reported here, and the loop below stops at the shorter one, so a
    // mismatch fails the test instead of reading past an end.
    EXPECT_EQ(texts.size(), codes.size());
    for (size_t i = 0; i < texts.size() && i < codes.size(); ++i)
        runs.emplace_back(texts[i], codes[i]);
    return runs;
}

TEST(UtilMapCharStyles, RunsAndCodes)
{
    struct Case { const char *text; Runs runs; bool result; };
    // Codes as the rows give them: 0 plain, 1 italic, 2 bold, 3 underline, 4 italic with
    // underline, 5 bold with italic, 6 bold with underline, 7 all three, 9 formula. The order of
    // nesting does not matter. In "[b]a [i]b[/i] c[/b] d" the code goes 2, 5, 2, 0 as the inner
    // style opens and closes. Empty text still yields one empty run. The flag is not simply "some
    // style was found": the blank pair "[ ]" returns true with code 0 only.
    const Case cases[] = {
        {"plain text", {{"plain text", "0"}}, false},
        {"[p]plain", {{"plain", "0"}}, false},
        {"a[br]b[/p]", {{"ab", "0"}}, false},
        {"a [b]word[/b] c", {{"a ", "0"}, {"word", "2"}, {" c", "0"}}, true},
        {"[i]w[/i]", {{"w", "1"}}, true},
        {"[u]w[/u]", {{"w", "3"}}, true},
        {"[i][u]w[/u][/i]", {{"w", "4"}}, true},
        {"[u][i]w[/i][/u]", {{"w", "4"}}, true},
        {"[b][i]w[/i][/b]", {{"w", "5"}}, true},
        {"[u][b]w[/b][/u]", {{"w", "6"}}, true},
        {"ab[/i]cd", {{"ab", "1"}, {"cd", "0"}}, true},           // a lone closing tag styles what precedes
        {"[s]a[/s][s]b[/s]", {{"a&b", "9"}}, true},              // adjacent formulas join
        {"[i]   x[/i]", {{"   x", "1"}}, true},
        {"t [s]f[/s] u", {{"t ", "0"}, {"f", "9"}, {" u", "0"}}, true},
        {"[i]a[s]f[/s]b[/i]", {{"a", "1"}, {"f", "9"}, {"b", "1"}}, true},
        {"[b]bold", {{"bold", "2"}}, true},
        {"ab[/s]", {{"ab", "9"}}, true},
        {"x[s]f[/s]y[/b]", {{"x", "2"}, {"f", "9"}, {"y", "2"}}, true}, // formulas keep their code
        {"[b][i][u]w[/u][/i][/b]", {{"w", "7"}}, true},          // styles add up
        {"a [b][i][u]w[/u][/i][/b] c", {{"a ", "0"}, {"w", "7"}, {" c", "0"}}, true},
        {"[b]a [i]b[/i] c[/b] d", {{"a ", "2"}, {"b", "5"}, {" c", "2"}, {" d", "0"}}, true},
        {"[u][i]a[/i] b[/u]", {{"a", "4"}, {" b", "3"}}, true},  // a closer ends its own style
        {"[[b]x[/b]]", {{"[", "0"}, {"x", "2"}, {"]", "0"}}, true}, // literal brackets beside tags
        {"[sp](3)x", {{"   x", "0"}}, false},
        {"x [ ] y", {{"x   y", "0"}}, true},                     // a blank bracket pair loses its brackets
        {"[ ]", {{" ", "0"}}, true},
        {"[i]", {{"", "0"}}, false},
        {"", {{"", "0"}}, false},
    };
    for (const auto &c : cases) {
        bool result = false;
        // This call also fills result, so it has to stay ahead of the flag check.
        EXPECT_EQ(MapRuns(c.text, &result), c.runs) << c.text;
        EXPECT_EQ(result, c.result) << c.text;
    }
}

TEST(UtilMapCharStyles, AppendsToTheLists)
{
    // Both lists start with one entry of their own. The old pair must stay in front, and the new
    // runs x/2 and y/0 follow it, keeping the lists in step.
    TStrings texts = {"old"}, codes = {"5"};
    MapCharStyles("[b]x[/b]y", texts, codes);
    EXPECT_EQ(texts, (TStrings{"old", "x", "y"}));
    EXPECT_EQ(codes, (TStrings{"5", "2", "0"}));
}

TEST(UtilCheckFormulaTags, RewritesFormulas)
{
    struct Case { const char *in, *out; };
    // A word that touches a formula is pulled inside it as String(...) and joined with "&"; words
    // set off by a space stay outside. In "x ab[s]f[/s]cd y", ab and cd move in while x and y
    // remain. A word holding a round bracket is quoted, as in String("f(a"), and a plain word is
    // not.
    const Case cases[] = {
        {"no formula here", "no formula here"},
        {"a [s]x[/s] b", "a [s]x[/s] b"},
        {"x ab[s]f[/s]cd y", "x [s]String(ab)&f&String(cd)[/s] y"},
        {"f(a[s]x[/s]", "[s]String(\"f(a\")&x[/s]"},
        {"(a[s]x[/s]b) c", "[s]String(\"(a\")&x&String(\"b)\")[/s] c"},
        // a word between two formulas belongs to the first; no text is doubled or lost
        {"a[s]x[/s]b[s]y[/s]c", "[s]String(a)&x&String(b)[/s][s]y&String(c)[/s]"},
        {"\"q[s]x[/s]\"", "\"[s]String(q)&x[/s]\""},
    };
    // One guard spans the whole loop, so the check after it proves that no well-formed row raised
    // a message.
    TScriptedDialogsGuard dialogs;
    for (const auto &c : cases) {
        AnsiString line = c.in;
        CheckFormulaTags(line);
        EXPECT_EQ(line, c.out) << c.in;
    }
    EXPECT_TRUE(dialogs->Messages.empty());
}

TEST(UtilCheckFormulaTags, MismatchShowsErrorAndReplacesLine)
{
    struct Case { const char *in, *out; };
    // The replacement is "[pp]Error: ", then the text before the first "[s]" without its leading
    // paragraph tag, then " . . . . .". For "[p]Text [s]a[s]b[/s]" the kept part is "Text " with
    // its own blank, hence the two spaces before the dots. A closing tag that stands before the
    // first opener is kept as text.
    const Case cases[] = {
        {"[p]Text [s]a[s]b[/s]", "[pp]Error: Text  . . . . ."},
        {"Text [s]a", "[pp]Error: Text  . . . . ."},
        {"[pp]T[s]a[/s][/s]", "[pp]Error: T . . . . ."},
        {"[/s]x[s]", "[pp]Error: [/s]x . . . . ."},       // misordered pair
        {"[s]a[s]b[/s]c[/s]", "[pp]Error:  . . . . ."},  // nested formulas
    };
    for (const auto &c : cases) {
        // Created anew for each row, so the count of exactly one message below belongs to this row
        // alone.
        TScriptedDialogsGuard dialogs;
        AnsiString line = c.in;
        CheckFormulaTags(line);
        EXPECT_EQ(line, c.out) << c.in;
        // A fatal check, because the lines below read Messages[0], which does not exist in an
        // empty list.
        ASSERT_EQ(dialogs->Messages.size(), 1u) << c.in;
        // The message quotes the line as it came in, with its paragraph tag, although the line
        // itself has been replaced by then.
        EXPECT_EQ(dialogs->Messages[0].Text, Ansi("Несоответствие числа граничных тегов в матформуле:") + "\r\n" + c.in);
        EXPECT_EQ(dialogs->Messages[0].Type, TMsgDlgType::mtError);
        EXPECT_EQ(dialogs->Messages[0].Buttons, TMsgDlgButtons(mbOK));
    }
}

TEST(UtilStripFormulaQuotes, Directions)
{
    struct Case { const char *in, *out; };
    // Despite the name, quotes are mostly added: text without a quote at either end is wrapped.
    // When one end has a quote and its partner lies further in, the partner moves out to the other
    // end, so "ab"$ becomes "ab$". A quote at one end with no partner is left as it is, except
    // that a lone quote character is wrapped like any other text.
    for (const Case &c : {Case{"", "\"\""}, Case{"a", "\"a\""}, Case{"ab", "\"ab\""}, Case{"\"", "\"\"\""},
                          Case{"\"ab\"$", "\"ab$\""}, Case{"$\"ab\"", "\"$ab\""}, Case{"\"ab\"", "\"ab\""},
                          Case{"\"ab", "\"ab"}, Case{"ab\"", "ab\""}}) {
        AnsiString t = c.in;
        StripFormulaQuotes(t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST(UtilColors, NamesAndCurrentColor)
{
    struct Case { const char *name; TColor value; };
    // Values hold blue in the high byte and red in the low one, so red is 0x0000FF and blue
    // 0xFF0000. Names match by exact case: "Red", like an unknown name, gives clNone, the same
    // value as "none", so a caller cannot tell these apart by the result.
    const Case cases[] = {{"none", clNone},       {"black", 0x000000},  {"maroon", 0x000080}, {"green", 0x008000},
                          {"olive", 0x008080},    {"navy", 0x800000},   {"purple", 0x800080}, {"teal", 0x808000},
                          {"gray", 0x808080},     {"silver", 0xC0C0C0}, {"red", 0x0000FF},    {"lime", 0x00FF00},
                          {"yellow", 0x00FFFF},   {"blue", 0xFF0000},   {"fuchsia", 0xFF00FF}, {"aqua", 0xFFFF00},
                          {"white", 0xFFFFFF},    {"Red", clNone},      {"", clNone},         {"grey", clNone}};
    for (const auto &c : cases)
        EXPECT_EQ(ColorByName(c.name), c.value) << c.name;

    // SetCurrentColor writes to the shared generator context, so the guard is taken before the
    // first call.
    TGeneratorContextGuard guard;
    SetCurrentColor("teal");
    EXPECT_EQ(GeneratorContext().CurColorName, "teal");
    EXPECT_EQ(GeneratorContext().ExprDefaultColor, 0x808000u);
    // The name is stored as given even when it is not a known colour; only the derived value falls
    // back to clNone.
    SetCurrentColor("Teal");
    EXPECT_EQ(GeneratorContext().CurColorName, "Teal");
    EXPECT_EQ(GeneratorContext().ExprDefaultColor, clNone);

    EXPECT_EQ(PenStyleByName("psDashDot"), TPenStyle::psDashDot);
    EXPECT_EQ(PenStyleByName("psDashDotDot"), TPenStyle::psDashDotDot);
    // An unknown pen name falls back to a solid line, and an unknown brush name, as in the last
    // check, to a solid fill.
    EXPECT_EQ(PenStyleByName("dotted"), TPenStyle::psSolid);
    EXPECT_EQ(BrushStyleByName("bsClear"), TBrushStyle::bsClear);
    EXPECT_EQ(BrushStyleByName("bsSolid"), TBrushStyle::bsSolid);
    EXPECT_EQ(BrushStyleByName("bsDiagCross"), TBrushStyle::bsDiagCross);
    EXPECT_EQ(BrushStyleByName("bsFDiagonal"), TBrushStyle::bsFDiagonal);
    EXPECT_EQ(BrushStyleByName("hatch"), TBrushStyle::bsSolid);
}

TEST(UtilSplitColorTags, WordsAndColours)
{
    struct Case {
        TStrings words;
        const char *current;
        TStrings outWords, colours;
        bool result;
    };
    // A colour lasts until the next tag, across word borders. A tag in mid-word cuts the word:
    // "x[cl](red)y", "z" becomes x, y, z with none, red, red. A tag preceded only by blanks or a
    // quote cuts nothing, and a closing quote stays with the word before it. Text ahead of the
    // first tag takes the current colour, with an empty name read as "none". If no word has a tag,
    // the result is false and the colours are all "none", even when the current one is blue.
    const Case cases[] = {
        {{"a", "[cl](red)b", "c"}, "", {"a", "b", "c"}, {"none", "red", "red"}, true},
        {{"x[cl](red)y", "z"}, "", {"x", "y", "z"}, {"none", "red", "red"}, true},
        {{"[cl](red)a[cl](none)b", "c"}, "", {"a", "b", "c"}, {"red", "none", "none"}, true},
        {{"[cl](red)a", "[cl](none)", "b", "[cl](navy)c"}, "", {"a", "", "b", "c"}, {"red", "none", "none", "navy"}, true},
        {{"  [cl](red)a"}, "", {"  a"}, {"red"}, true},
        {{"\"[cl](red)a\""}, "", {"\"a\""}, {"red"}, true},
        {{"\"[cl](red)a[cl](none)\""}, "", {"\"a\""}, {"red"}, true},
        {{"a", "[cl](lime)b"}, "blue", {"a", "b"}, {"blue", "lime"}, true},
        {{"a", "b"}, "blue", {"a", "b"}, {"none", "none"}, false},
        {{"[cl](red"}, "", {""}, {"red"}, true},
    };
    for (const auto &c : cases) {
        TGeneratorContext ctx;
        ctx.CurColorName = c.current;
        // The stale entry proves that the colour list is replaced, unlike the lists of
        // MapCharStyles, which are appended to.
        TStrings words = c.words, attributes, colours = {"stale"};
        // One attribute per word on entry; the size check below makes sure that cutting a word
        // keeps the two lists equally long.
        for (size_t i = 0; i < words.size(); ++i)
            attributes.push_back("attr" + std::to_string(i));
        bool r = SplitColorTags(words, attributes, colours, ctx);
        // The first input word labels the row, so every row needs at least one word.
        EXPECT_EQ(words, c.outWords) << c.words[0];
        EXPECT_EQ(colours, c.colours) << c.words[0];
        EXPECT_EQ(attributes.size(), words.size()) << c.words[0];
        EXPECT_EQ(r, c.result) << c.words[0];
    }
}

TEST(UtilSplitColorTags, AttributesFollowTheSplitWord)
{
    TGeneratorContext ctx;
    TStrings words = {"x[cl](red)y", "z"}, attributes = {"A1", "A2"}, colours;
    // Both halves of the cut word carry its attribute: x and y get A1, and z keeps A2.
    SplitColorTags(words, attributes, colours, ctx);
    EXPECT_EQ(attributes, (TStrings{"A1", "A1", "A2"}));
}

TEST(UtilStyleTags, StripAndApply)
{
    EXPECT_EQ(StripStyleTags("[b]x[/b] [cl](red)y", false), "x y");
    // With true the style tags stay, but the colour tag goes in both modes.
    EXPECT_EQ(StripStyleTags("[b]x[/b] [cl](red)y", true), "[b]x[/b] y");
    EXPECT_EQ(StripStyleTags("[[i]x[/i]]", false), "[x]");
    EXPECT_EQ(StripStyleTags("[[i]i]", false), "[i]");        // one pass: no tag is rebuilt and removed
    // The argument is matched with nested brackets: it ends at the second ")", which leaves only
    // "c".
    EXPECT_EQ(StripStyleTags("[cl](a(b))c", false), "c");

    struct Case { const char *text, *style, *out; };
    // Neighbouring plain words share one pair of tags, and a double blank between them turns into
    // [sp](2). Words that already carry tags are passed over, and the blank between two such words
    // becomes [sp](1). Leading blanks are dropped. Styles open in the order given and close in
    // reverse, so "iu" yields [i][u]w[/u][/i].
    const Case cases[] = {
        {"a  b", "b", "[b]a[sp](2)b[/b]"},
        {"x [i]y[/i] [s]f[/s]", "u", "[u]x[/u] [i]y[/i][sp](1)[s]f[/s]"},
        {"  w", "iu", "[i][u]w[/u][/i]"},
        {"[b][u]w[/u][/b] v", "ib", "[b][u]w[/u][/b] [i][b]v[/b][/i]"},
        {"a[ml]b", "i", "a[ml]b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ApplyStyleToWords(c.text, c.style), c.out) << c.text;
}

TEST(UtilChecks, LinkTags)
{
    struct Case { const char *text; int valid; };
    // The tag may stand anywhere in the text. Its target is a number, a bookmark, a web address or
    // a mail address, and the link text must be quoted and free of "%". Blanks around a bookmark
    // name are tolerated, but not one inside it, nor one after a number.
    const Case cases[] = {
        {"[r](bmark:intro,\"Text\")", 1},
        {"see [r](12,\"Page 12\") here", 1},
        {"[r](https://x.org/a,\"Site\")", 1},
        {"[r](mailto:a@b.c,\"Mail\")", 1},
        {"[r](abc,\"x\")", 0},
        {"[r](bmark:intro,\"50%\")", 0},
        {"[r](bmark:in tro,\"x\")", 0},
        {"[r](bmark: intro ,\"x\")", 1},
        {"[r](bmark:intro,x)", 0},
        {"[r](bmark:intro,\"x\"", 0},
        {"[r](12 ,\"x\")", 0},
        {"no tag", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckLinkTag(c.text), c.valid) << c.text;
}

TEST(UtilChecks, ListAttributes)
{
    struct Case { const char *text; int valid; };
    // Values must be quoted. A known name has its value checked, while an unknown one such as foo
    // passes with whatever it holds. An empty text is valid.
    const Case cases[] = {
        {"", 1},
        {"liposit=\"ins\"", 1},
        {"liposit=ins", 0},
        {"liposit=\"mid\"", 0},
        {"type=\"4r\" lioff=\"-1\"", 1},
        {"type=\"12\"   lioff=\"x\"", 0},
        {"lilength=\"12\" shift=\"10%\"", 1},  // the names lists are written with
        {"lilengtht=\"5\" lishift=\"5%\"", 1}, // and the older spellings
        {"lilength=\"x\"", 0},
        {"shift=\"obj\"", 1},
        {"shift=\"1x\"", 0},
        {"listyle=\"\"", 1},
        {"foo=\"anything at all\"", 1},
        {"type=\"1\" listyle=\"i b\"", 0},
        {"liposit=\"ins\" lifont=\"msf\" lhsize=\"s\" liwidth=\"50%\"", 1},
        {"lifont=\"arial\"", 0},
        {"novalue", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckListAttributes(c.text), c.valid) << c.text;
}

TEST(UtilChecks, ImageAttributes)
{
    struct Case { const char *text; int valid; };
    // Signs depend on the attribute: offtitsz accepts -3, border refuses -1. Blanks inside the
    // quotes of a number are tolerated, but an unquoted number is refused.
    const Case cases[] = {
        {"width=\"50%\" height=\"120\"", 1}, {"width=\"5a\"", 0},     {"offtitsz=\"-3\"", 1},
        {"offtitsz=\"x\"", 0},               {"align=\"center\"", 1}, {"align=\"middle\"", 0},
        {"border=\"-1\"", 0},                {"alt=\"a b c\"", 1},    {"vspace=\" 4 \"", 1},
        {"width=50", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckImageAttributes(c.text), c.valid) << c.text;
}

TEST(UtilSmallTags, SizeShadowBreaks)
{
    EXPECT_EQ(GetSizeTag("x[sz](+2)y"), "+2");
    EXPECT_EQ(GetSizeTag("[sz](big)"), "");
    EXPECT_EQ(GetSizeTag("[sz](-1"), "");
    EXPECT_EQ(GetSizeTag("plain"), "");

    struct Shadow { const char *text; int first, second; };
    // The second output is the sum of both numbers: (3|2) gives 3 and 5, and (3) gives 3 and 3. A
    // part that is no number counts as 0, and an unclosed tag gives 0 for both. Huge numbers stop
    // at the largest int, and so does their sum.
    for (const Shadow &s : {Shadow{"[sh](3|2)", 3, 5}, Shadow{"[sh](3)", 3, 3}, Shadow{"[sh](x|2)", 0, 2},
                            Shadow{"", 0, 0}, Shadow{"[sh]( 4 | 1 )", 4, 5}, Shadow{"[sh](3|", 0, 0},
                            Shadow{"[sh](99999999999|99999999999)", 2147483647, 2147483647}}) {
        // Starting from -7 shows that a 0 was really written and not just left over.
        int a = -7, b = -7;
        ParseShadowTag(s.text, a, b);
        EXPECT_EQ(a, s.first) << s.text;
        EXPECT_EQ(b, s.second) << s.text;
    }

    EXPECT_EQ(BrTagsToCrLf("a[br]b[br]"), "a\r\nb\r\n");
    // A tag follows the last line as well, so the join mirrors the trailing line break above.
    EXPECT_EQ(JoinWithBrTags(TStrings{"a", "b"}), "a[br]b[br]");
    EXPECT_EQ(JoinWithBrTags(nullptr), "");
}

TEST(UtilSmallTags, SpaceTags)
{
    EXPECT_EQ(ExpandSpTags("a[sp](3)b[sp](1)", "_"), "a___b_");
    // A count that is not a number, or is negative, removes the tag and adds no fill; a tag
    // without its closing bracket stays as text.
    EXPECT_EQ(ExpandSpTags("[sp](x)b", "_"), "b");
    EXPECT_EQ(ExpandSpTags("[sp](-2)b", "_"), "b");
    EXPECT_EQ(ExpandSpTags("a[sp](2", "_"), "a[sp](2");
    EXPECT_EQ(ExpandSpTags("[sp](2)", "[sp](2)"), "[sp](2)[sp](2)"); // the fill is not expanded again
    // The cap bounds the memory that one tag can ask for.
    EXPECT_EQ(ExpandSpTags("[sp](99999999999)", "."), std::string(MaxSpTagCount, '.'));
    EXPECT_EQ(ExpandLeadingSpTag("[sp](2)a[sp](2)", "."), "..a[sp](2)");
    EXPECT_EQ(ExpandLeadingSpTag("a[sp](2)", "."), "a[sp](2)");

    // The last argument decides about single blanks: false leaves them, true turns them into
    // [sp](1). Trailing blanks are dropped either way.
    EXPECT_EQ(SpacesToSpTags("a  b c   ", " ", false), "a[sp](2)b c");
    EXPECT_EQ(SpacesToSpTags("a  b c   ", " ", true), "a[sp](2)b[sp](1)c");
    EXPECT_EQ(SpacesToSpTags("a__b", "_", false), "a[sp](2)b");

    // Blanks are counted after the leading tag, and here also after the argument that a heading
    // tag carries.
    EXPECT_EQ(LeadingSpacesToSpTag("[h1](x)   Title"), "[h1](x)[sp](3)Title");
    EXPECT_EQ(LeadingSpacesToSpTag("[p]  Title"), "[p][sp](2)Title");
    EXPECT_EQ(LeadingSpacesToSpTag("[p]Title"), "[p]Title");
    EXPECT_EQ(LeadingSpacesToSpTag("  a"), "[sp](2)a");
    EXPECT_EQ(LeadingSpacesToSpTag("[p  a"), "[p  a");
    // A paragraph or style tag takes no argument: brackets after it are text.
    EXPECT_EQ(LeadingSpacesToSpTag("[p](see below) Text"), "[p](see below) Text");
    EXPECT_EQ(LeadingSpacesToSpTag("[pp]  (see below) Text"), "[pp][sp](2)(see below) Text");
    EXPECT_EQ(LeadingSpacesToSpTag("[b](a) b"), "[b](a) b");
}

TEST(UtilSmallTags, IsInsideFormula)
{
    const std::string text = "ab [s]x+y[/s] c"; // "[s]" at 4, "[/s]" at 10
    struct Case { int pos; bool inside; };
    // Positions count from 1. Inside means after the first character of "[s]" and before that of
    // "[/s]", so 5 to 9 are inside while 4 and 10 are not.
    for (const Case &c : {Case{2, false}, Case{4, false}, Case{5, true}, Case{8, true}, Case{9, true},
                          Case{10, false}, Case{15, false}})
        EXPECT_EQ(IsInsideFormula(text, c.pos), c.inside) << c.pos;
    // Without a closing tag there is no formula, so the x at 4 is outside. The next check lands on
    // the b of a second formula.
    EXPECT_FALSE(IsInsideFormula("[s]x", 4));
    EXPECT_TRUE(IsInsideFormula("[s]a[/s] [s]b[/s]", 13));
}

} // namespace
