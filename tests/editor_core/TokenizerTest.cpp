// Line tokenizers, token attributes and incremental re-tokenising.
#include "EditorCoreUtil.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A fresh pass over the lines, used as the reference for the tokens a memo keeps. Each line gets a
// new parser, so only the state passes from one line to the next; it starts as 1, plain text. Bit
// 0x80 of Options selects the word tokenizer instead of the markup one.
std::vector<std::string> TokenizeLines(const std::vector<AnsiString> &Lines, uint8_t Options = 0x7F)
{
    TZevSyntaxAttributes a(nullptr);
    a.ParseOptions = Options;
    std::vector<std::string> out;
    uint8_t state = 1;
    for (const AnsiString &l : Lines) {
        TZevSyntaxParser p;
        p.Parse(l, 0, &a, state);
        state = p.StateOut();
        out.push_back(DumpTokens(l, p));
    }
    return out;
}

std::string Markup(const AnsiString &Line)
{
    return TokenizeLines({Line})[0];
}

} // namespace

TEST(EditorTokens, MarkupTokenizerCases)
{
    // Tokens are the "kind:text" list of DumpTokens; blanks between tokens do not appear in it.
    struct Case {
        const char *Line, *Tokens;
    } cases[] = {
        {"[b]bold[/b]", "15:[ 1:b 16:] 1:bold 15:[ 1:/ 1:b 16:]"},
        {"[lh](x)", "1:[lh 16:] 1:( 1:x 1:)"},
        {"[l](a(b)c)", "15:[ 1:l 16:] 13:( 1:a 1:( 1:b 1:) 1:c 14:)"},
        {"[h1](Title)", "15:[ 1:h1 16:] 13:( 1:Title 14:)"},
        {"[pp](3) text", "15:[ 1:pp 16:] 1:( 1:3 1:) 1:text"},
        {"[sp](2", "15:[ 1:sp 16:] 13:( 1:2"},
        {"[x]", "1:[x]"},
        {"a, b", "1:a 1:, 1:b"},
        {"x {y", "1:x 1:{y"},                  // "{" after text opens nothing
        {"@a^b", "20:@ 1:a 21:^ 1:b"},
        {"  // note [b]", "7:// 7:note 7:[b]"},
        {"'it''s'", "1:' 1:it 1:'' 1:s 1:'"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Markup(c.Line), c.Tokens) << c.Line;
}

TEST(EditorTokens, BraceCommentCarriesOverLines)
{
    const std::vector<AnsiString> lines = {"{ start", "inside } not closed", "   ", "", "}", "[b]x"};
    // A "}" with text after it does not end the comment, while one that ends its line does. A line
    // of blanks inside a comment yields one empty token, an empty line none; both pass the comment
    // on.
    const std::vector<std::string> expect = {"8:{ 8:start", "8:inside 8:} 8:not 8:closed", "8:", "", "9:}", "15:[ 1:b 16:] 1:x"};
    EXPECT_EQ(TokenizeLines(lines), expect);
    // without brace comments the same text is plain
    EXPECT_EQ(TokenizeLines({"{ start"}, 0x7D)[0], "1:{ 1:start");
    // paren comments close on their two-character mark
    EXPECT_EQ(TokenizeLines({"(* a", "*) b"}), (std::vector<std::string>{"10:(* 10:a", "11:*) 1:b"}));
}

TEST(EditorTokens, WordTokenizerClassifiesWords)
{
    const uint8_t words = 0xFF;
    // A sign, a decimal point or a "$" with digits gives a number its own kind; a bare 5 stays
    // plain text, as do "$" alone and "-x".
    EXPECT_EQ(TokenizeLines({"5 -5 1.5 $1F $ -x"}, words)[0], "1:5 5:-5 6:1.5 4:$1F 1:$ 1:-x");
    // A quoted string is still split at blanks, but its parts share kind 2 until the closing
    // quote.
    EXPECT_EQ(TokenizeLines({"'a b' c"}, words)[0], "2:'a 3:b' 1:c");
    EXPECT_EQ(TokenizeLines({"x // y z", "{ a", "b }", "c"}, words),
              (std::vector<std::string>{"1:x 7:// 7:y 7:z", "8:{ 8:a", "8:b 9:}", "1:c"}));
    // an empty line yields 1 from the word tokenizer, the carried state from the markup one
    TZevSyntaxAttributes a(nullptr);
    TZevSyntaxParser p;
    a.ParseOptions = words;
    // The last argument is the state coming from the line above, and the result is the state for
    // the line below.
    EXPECT_EQ(p.Parse("", 0, &a, tokMLCommentBeg), tokText);
    EXPECT_EQ(p.Parse("{ open", 0, &a, tokText), tokMLCommentBeg);
    a.ParseOptions = 0x7F;
    EXPECT_EQ(p.Parse("", 0, &a, tokMLCommentBeg), tokMLCommentBeg);
}

TEST(EditorTokens, ParseWordEventAssignsHostKinds)
{
    TZevSyntaxAttributes a(nullptr);
    std::vector<int> positions;
    // The kind is passed by reference, so assigning to it changes the token; words the handler
    // leaves alone keep theirs. Positions count from 1, unlike Start in a token, which counts from
    // 0.
    a.OnParseWord = [&](TZevSyntaxParser *, const AnsiString &w, int pos, int, TToken &t) {
        positions.push_back(pos);
        if (w == "key")
            t = 40;
    };
    TZevSyntaxParser p;
    p.Parse("a key", 0, &a, 1);
    EXPECT_EQ(DumpTokens("a key", p), "1:a 40:key");
    EXPECT_EQ(positions, (std::vector<int>{1, 3}));
}

TEST(EditorTokens, AttributesDefaultsAndCopy)
{
    TZevSyntaxAttributes a(nullptr);
    EXPECT_EQ(a.GetTokenColor(tokString, 0), 0x000080u);
    EXPECT_EQ(a.GetTokenStyle(tokString), fsItalic | fsUnderline);
    EXPECT_EQ(a.GetTokenColor(tokMLCommentBeg, 1), 0xC0DCC0u);
    // A kind without attributes gives "not set" instead of failing.
    EXPECT_EQ(a.GetTokenColor(99, 0), clNotSet);
    const auto before = a.Attributes;
    // With no target kinds the call changes nothing.
    a.CopyTokenAttributes(tokString, {});
    EXPECT_TRUE(before == a.Attributes);
    a.CopyTokenAttributes(tokString, {30, 31});
    EXPECT_EQ(a.GetTokenColor(31, 0), 0x000080u);
    EXPECT_EQ(a.GetTokenStyle(30), fsItalic | fsUnderline);
}

TEST(EditorTokens, SplitAndMergeForPainting)
{
    TZevSyntaxAttributes a(nullptr);
    TZevSyntaxParser p;
    p.Parse("abcdef xyz", 0, &a, 1);
    // The end is exclusive: columns 2 to 8 cut "abcdef" and "xyz" into ab, cdef, x and yz. Bit 1
    // of Flags marks the selected pieces, here the middle two.
    p.SplitTokensAtSelection(2, 8);
    ASSERT_EQ(p.Count(), 4);
    EXPECT_EQ(p.Tokens[0].Length, 2);
    EXPECT_EQ(p.Tokens[1].Start, 2);
    EXPECT_EQ(p.Tokens[2].Start, 7);
    EXPECT_EQ(p.Tokens[2].Length, 1);
    EXPECT_EQ(p.Tokens[3].Start, 8);
    EXPECT_EQ((p.Tokens[0].Flags & 1) | (p.Tokens[3].Flags & 1), 0);
    EXPECT_EQ(p.Tokens[1].Flags & p.Tokens[2].Flags & 1, 1);
    // one token holding both ends is cut twice
    TZevSyntaxParser q;
    q.Parse("abcdef", 0, &a, 1);
    q.SplitTokensAtSelection(2, 4);
    ASSERT_EQ(q.Count(), 3);
    EXPECT_EQ(q.Tokens[1].Start, 2);
    EXPECT_EQ(q.Tokens[1].Length, 2);

    TZevSyntaxParser m;
    m.Parse("{ a  b", 0, &a, 1);
    // The three tokens of kind 8 become one, which also covers the blanks between them: 6
    // characters, the whole line.
    m.MergeTokens();
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Tokens[0].Length, 6);
}

TEST(EditorTokens, LongLinesKeepTokenPositions)
{
    // Longer than 65535, so lengths and positions must not be kept in 16 bits. The "[" follows
    // 70000 letters and one blank, at 70001.
    AnsiString line(70000, 'a');
    line += " [b]";
    TZevSyntaxAttributes a(nullptr);
    TZevSyntaxParser p;
    p.Parse(line, 0, &a, 1);
    ASSERT_EQ(p.Count(), 4);
    EXPECT_EQ(p.Tokens[0].Length, 70000);
    EXPECT_EQ(p.Tokens[1].Start, 70001);
    EXPECT_EQ(p.Tokens[1].Kind, tokBrackedBeg);
}

// After any edits the kept tokens equal a fresh pass over the whole text.
TEST(EditorTokens, IncrementalTokensEqualFullParse)
{
    // Mostly pieces that open or close comments, since these change the lines below them too. The
    // line break is listed twice to be drawn more often.
    const char *fragments[] = {"{", "}", " ", "x", "[b]", "//", "(*", "*)", "\r\n", "\r\n", "[l](a)", "  "};
    // The fixed seed repeats the same edits on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(7);
    TTestMemo m("{ a\r\nb\r\n}\r\nc [b]d[/b]\r\n\r\n(* e\r\nf *)\r\n*) g\r\n");
    auto kept = [&] {
        std::vector<std::string> v;
        for (int i = 0; i < m.Lines->Count(); ++i)
            v.push_back(DumpLine(m, i));
        return v;
    };
    for (int step = 0; step < 400; ++step) {
        const int n = m.Lines->Count();
        // The upper bound must not fall below the lower one, even when the edits have removed all
        // lines.
        std::uniform_int_distribution<int> line(0, std::max(n - 1, 0));
        const int l1 = line(rng), l2 = std::min(n - 1, l1 + int(rng() % 3));
        auto &r = *m.Range;
        // Columns 0 to 5 are drawn without regard to the line's length, so a selection may reach
        // past its end.
        r.SelStart = {int(rng() % 6), std::min(l1, l2)};
        r.SelEnd = {int(rng() % 6), std::max(l1, l2)};
        if (r.SelStart.y == r.SelEnd.y && r.SelStart.x > r.SelEnd.x)
            std::swap(r.SelStart, r.SelEnd);
        // About one edit in four is a pure insertion at the caret; with no fragments drawn below,
        // the edit is a pure deletion.
        if (rng() % 4 == 0)
            r.SelEnd = r.SelStart;
        r.Caret = r.SelEnd;
        AnsiString ins;
        for (int k = int(rng() % 3); k > 0; --k)
            ins += fragments[rng() % std::size(fragments)];
        r.SetSelText(ins);
        ASSERT_EQ(TokenizeLines(m.Text()), kept()) << "step " << step;
    }
    for (int step = 0; m.Range->CanUndo(); ++step) {  // undo keeps them right too
        m.Range->Undo();
        ASSERT_EQ(TokenizeLines(m.Text()), kept()) << "undo " << step;
    }
}

TEST(EditorTokens, DeletingCommentOpenerRecoloursFollowingLines)
{
    TTestMemo m("{\r\nx\r\ny\r\n}\r\nz");
    EXPECT_EQ(DumpLine(m, 2), "8:y");
    m.Range->SetCaret({0, 0});
    // Removing the "{" changes no other line's text, yet the lines below must be tokenised again.
    // The "}" turns plain as well, having nothing left to close.
    m.Key(VK_DELETE);
    EXPECT_EQ(DumpLine(m, 1), "1:x");
    EXPECT_EQ(DumpLine(m, 2), "1:y");
    EXPECT_EQ(DumpLine(m, 3), "1:}");

    // a line of blanks in a comment holds an empty token until the caret trims it empty
    TTestMemo b("{ a\r\n   \r\n}");
    EXPECT_EQ(DumpLine(b, 1), "8:");
    // The caret has to stand on the blank line first, because it is leaving the line that trims
    // it.
    b.Range->SetCaret({3, 1});
    b.Range->SetCaret({0, 2});
    EXPECT_EQ((*b.Lines)[1], "");
    EXPECT_EQ(DumpLine(b, 1), "");
    // The emptied line still carries the comment on, so the "}" below it closes it.
    EXPECT_EQ(DumpLine(b, 2), "9:}");
}
