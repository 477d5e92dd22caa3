/*
 * Checks byte-string helpers for case folding, searching, splitting into fields, line breaks,
 * number lists, paths and labels against expected values. Many tests walk a local table of cases
 * and print the failing input, so a new case is usually one more row. Positions are counted from
 * 1, and 0 means nothing was found. Two helpers serve as independent models: one restates the
 * bracket matching rule slowly for comparison on random lines, the other turns a letter label back
 * into its number. Non-ASCII literals pass through Ansi first, because the routines work on single
 * bytes.
 */
#include "util/UfuncExtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace {

// ---- case folding against Python's cp1251 codec ----

TEST(UtilCaseFolding, AllBytesMatchPythonCodec)
{
    std::ifstream in(SCX_FIXTURES "/util/cp1251_case.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        unsigned b = 0, lower = 0, upper = 0, digit = 0;
        // std::hex stays set on the stream, so all four columns are read as hexadecimal.
        fields >> std::hex >> b >> lower >> upper >> digit;
        const auto c = static_cast<unsigned char>(b);
        EXPECT_EQ(RusLowerChar(c), lower) << "byte " << std::hex << b;
        EXPECT_EQ(RusUpperChar(c), upper) << "byte " << std::hex << b;
        EXPECT_EQ(IsDigits(std::string(1, char(c))), digit == 1) << "byte " << std::hex << b;
        ++rows;
    }
    // A fixture cut short would still pass each comparison above; the row count is what makes the
    // test fail then.
    EXPECT_EQ(rows, 256);
}

TEST(UtilCaseFolding, WholeTexts)
{
    // Ў, and Ї on the next line, lie outside the Russian alphabet, so folding by the Russian
    // letter range alone would miss them.
    EXPECT_EQ(RusLowerCase(Ansi("ЁЖ ЧЯ Abc Ўў")), Ansi("ёж чя abc ўў"));
    EXPECT_EQ(RusUpperCase(Ansi("ёж чя abc ї")), Ansi("ЁЖ ЧЯ ABC Ї"));
}

// ---- searches ----

TEST(UtilSearch, PositionsAndCaseFlags)
{
    EXPECT_EQ(PosInContext("b", "abcb"), 2);
    // The fifth argument set to true ignores case. PosFrom, RPosFrom and LastPos have it the other
    // way round: true there means case matters, so a flag must not be carried over from one to the
    // other.
    EXPECT_EQ(PosInContext("B", "abc", {}, {}, true), 2);
    EXPECT_EQ(PosInContext("B", "abc", {}, {}, false), 0);
    EXPECT_EQ(PosInContext("", "abc"), 0);
    // Contexts must touch the occurrence; a lone character 0 is no context.
    EXPECT_EQ(PosInContext("x", "ax bx", "b", {}, false, true), 5);
    // The last flag decides what happens when an occurrence lacks its context. The x at 2 follows
    // "a", not "b"; with the flag set the search goes on to the x at 5, without it the first
    // failure ends the search with 0.
    EXPECT_EQ(PosInContext("x", "ax bx", "b", {}, false, false), 0);
    EXPECT_EQ(PosInContext("x", "ax", std::string_view("\0", 1), std::string_view("\0", 1)), 2);

    EXPECT_EQ(PosFrom("bc", "abcabc", 3, true), 5);
    EXPECT_EQ(PosFrom("BC", "abcabc", 1, false), 2);
    EXPECT_EQ(PosFrom("BC", "abcabc", 1, true), 0);
    // A start of 0 searches from the beginning, as 1 does.
    EXPECT_EQ(PosFrom(Ansi("ЖЁ"), Ansi("ажёб"), 0, false), 2);

    EXPECT_EQ(RPosFrom("abcabc", "bc", true), 5);
    // LastPos finds the last occurrence but counts its start from the end of the text, while
    // RPosFrom counts from the front. Here "bc" starts at 5 of 6 characters, giving 6 - 5 + 1 = 2.
    // The text comes first in both, unlike in PosFrom.
    EXPECT_EQ(LastPos("abcabc", "bc", true), 2);
    EXPECT_EQ(RPosFrom("   ", "bc", true), 0);
    EXPECT_EQ(LastPos(" \t ", "bc", true), 0);
    EXPECT_EQ(LastPos("abc", "", true), 0);
    EXPECT_EQ(RPosFrom("ab", "abc", true), 0);
    // Zero characters around the sought text are ignored, so this finds the same place as plain
    // "bc".
    EXPECT_EQ(RPosFrom("abcabc", std::string_view("\0bc\0", 4), true), 5);
    EXPECT_EQ(RPosFrom(Ansi("абвАБВ"), Ansi("аб"), false), 4);
    EXPECT_EQ(RPosFrom(Ansi("абвАБВ"), Ansi("аб"), true), 1);
    // The match starts at 2 of 5 letters, so counted from the end it is 5 - 2 + 1 = 4. This case
    // rules out a count from the front, which would give 2.
    EXPECT_EQ(LastPos(Ansi("ТЕКСТ"), Ansi("екс"), false), 4);
    EXPECT_EQ(LastPos("x[i]", "[i]", true), 3);
}

TEST(UtilSearch, PosOutsideQuotes)
{
    struct Case { const char *sep, *text; int pos; };
    const Case cases[] = {
        {";", "a;b", 2},
        {";", "a\";\";b", 5},      // the first ";" is quoted
        {";", "\"a;b", 0},         // never closed
        {";", "\"\"\"a;b", 5},     // three quotes in a row count as an even run
        {"[S]", "x[s]", 2},        // case folded
        {";", "", 0},
        {"", "abc", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PosOutsideQuotes(c.sep, c.text), c.pos) << c.sep << " in " << c.text;
}

TEST(UtilSearch, FindClosingBracket)
{
    // start is the position of the opening mark itself, and pos is that of the first character of
    // its closing mark, or 0.
    struct Case { const char *text, *open, *close; int start, pos; };
    const Case cases[] = {
        {"f(a(b)c)d", "(", ")", 2, 8},
        {"f(a(b)c)d", "(", ")", 4, 6},
        {"f(a(b)c)d", "(", ")", 1, 0},     // start is not the opening bracket
        {"f(a(b)", "(", ")", 2, 0},        // never closed
        {"f(a\")\"b)", "(", ")", 2, 8},    // a quoted ")" does not count
        {"(\"(\")", "(", ")", 1, 5},       // nor a quoted "("
        {"(a))", "(", ")", 1, 3},
        {")(a)", "(", ")", 2, 4},          // a close before start is not seen
        {"[a[b]c]", "[", "]", 1, 7},
        {"[s]a[/S]", "[s]", "[/s]", 1, 5}, // letters match in either case
        {"x_up_y_", "_", "_", 2, 5},       // same mark: the next one
        {"f(a)", "(", ")", 0, 0},
        {"f(a)", "(", ")", 9, 0},
        {"", "(", ")", 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindClosingBracket(c.text, c.open, c.close, c.start), c.pos) << c.text << " @" << c.start;
}

TEST(UtilSearch, FindClosingBracketLongNesting)
{
    // Deep nesting with quoted decoys: the result must match a plain counter.
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "(\")\"";
    for (int i = 0; i < 3000; ++i)
        text += ")";
    // Each round adds four characters, one real bracket and one quoted, so the text has 3000 * 4 +
    // 3000 = 15000 characters. The first bracket closes at 15000 and the second, which opens at 5,
    // at 14999.
    EXPECT_EQ(FindClosingBracket(text, "(", ")", 1), static_cast<int>(text.size()));
    EXPECT_EQ(FindClosingBracket(text, "(", ")", 5), static_cast<int>(text.size()) - 1);
}

// The bracket rule written out plainly: every open and every close found with PosOutsideQuotes
// in what follows the previous one; each close takes the last open still listed before it.
int ClosingBracketByTheRule(const std::string &text, const std::string &open, const std::string &close, int start)
{
    // Checked before substr, which would throw for a start far enough past the end.
    if (start < 1 || size_t(start) > text.size())
        return 0;
    const std::string rest = text.substr(size_t(start) - 1);
    // The text at start must itself be the opening mark, compared without regard to case. This
    // also puts the bracket being matched at offset 0 of rest.
    if (RusLowerCase(rest.substr(0, open.size())) != RusLowerCase(open))
        return 0;
    // Lists the zero-based offsets in rest of a mark outside quotes. The search resumes after the
    // whole mark, so occurrences do not overlap. An empty mark cannot loop forever, since
    // PosOutsideQuotes returns 0 for it.
    auto all = [&rest](const std::string &mark) {
        std::vector<size_t> at;
        for (size_t from = 0; from <= rest.size();) {
            int p = PosOutsideQuotes(mark, rest.substr(from));
            if (p == 0)
                break;
            at.push_back(from + size_t(p) - 1);
            from = at.back() + mark.size();
        }
        return at;
    };
    std::vector<size_t> opens = all(open);
    for (size_t q : all(close)) {
        // Strictly before q matters when both marks are the same: the lists are then equal, and a
        // mark must not close itself. For "_up_y_" the offsets are 0, 3 and 5; 0 finds no open
        // before it, and 3 takes 0.
        auto it = std::find_if(opens.rbegin(), opens.rend(), [q](size_t p) { return p < q; });
        if (it == opens.rend())
            continue;
        // Offset 0 is the bracket asked about. In "f(a(b)c)d" from 2, the opens are 0 and 2 and
        // the closes 4 and 6: 4 takes 2, then 6 takes 0, and 6 + 2 = 8 is the position in the full
        // text.
        if (*it == 0)
            return int(q) + start;
        // A reverse iterator's base is one element further on, so it is advanced first to erase
        // the very element it points to. Without the erasure a later close would take the same
        // open again.
        opens.erase(std::next(it).base());
    }
    return 0;
}

TEST(UtilSearch, FindClosingBracketFollowsTheRuleOnRandomLines)
{
    struct Marks { const char *open, *close, *alphabet; };
    // Repeating a character in the alphabet makes it more frequent, which gives more nesting. The
    // last pair mixes "[s]" and "[/S]" with a lowercase alphabet, so its closing marks are found
    // only if case is folded.
    const Marks marks[] = {{"(", ")", "(()\"a "}, {"_", "_", "__\"a("}, {"[s]", "[/S]", "[/s]\"x"}};
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(7);
    for (const auto &m : marks) {
        const std::string alphabet = m.alphabet;
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            for (int n = std::uniform_int_distribution<int>(0, 24)(rng); n > 0; --n)
                text += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
            // Starts that are not on an opening mark are tried too; both functions must answer 0
            // there.
            for (int start = 1; start <= int(text.size()); ++start)
                ASSERT_EQ(FindClosingBracket(text, m.open, m.close, start),
                          ClosingBracketByTheRule(text, m.open, m.close, start))
                    << text << " @" << start;
        }
    }
}

// ---- fields ----

TEST(UtilFields, GetField)
{
    // Fields count from 1 and -1 means the last one; other negative indexes and 0 give an empty
    // field. toEnd returns everything from the field onwards, separators included.
    struct Case { const char *text, *sep; int index; bool toEnd, quoteAware; const char *field; };
    const Case cases[] = {
        {"a;b;c", ";", 2, false, false, "b"},
        {"a;b;c", ";", -1, false, false, "c"},
        {"a;b;c", ";", 4, false, false, ""},
        {"a;b;c", ";", 0, false, false, ""},
        {"a;b;c", ";", -2, false, false, ""},
        {"a;b;c", ";", 2, true, false, "b;c"},
        {"a;\"x;y\";c", ";", 2, false, true, "\"x;y\""},
        {"a;\"x;y\";c", ";", 2, false, false, "\"x"},
        {"a;\"x;y\";c", ";", 3, false, true, "c"},
        {"a;;b", ";", 2, false, false, ""},
        {"a;b;", ";", -1, false, false, ""},
        {"a::b::c", "::", 3, false, false, "c"},
        {"", ";", 1, false, false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetField(c.text, c.sep, c.index, c.toEnd, c.quoteAware), c.field) << c.text << " #" << c.index;
}

TEST(UtilFields, QuotedSpacesStayInTheirField)
{
    const std::string text = "one two   \"three  four\"";
    // The third argument makes a run of separators count as one, so the three spaces before the
    // quote add no empty fields, and the two inside the quotes do not split.
    EXPECT_EQ(FieldCount(text, " ", true, true), 3);
    EXPECT_EQ(GetField(text, " ", 2, false, true, true, true), "two");
    EXPECT_EQ(GetField(text, " ", 3, false, true, true, true), "\"three  four\"");
    EXPECT_EQ(GetField(text, " ", -1, false, true, true, true), "\"three  four\"");
}

TEST(UtilFields, QuotedSpacesWhenEveryByteOccurs)
{
    // No byte value is free to mask the quoted space with.
    std::string others;
    // Space and the quote are left out, so these 253 characters form one field.
    for (int b = 1; b < 256; ++b)
        if (b != ' ' && b != '"')
            others += char(b);
    const std::string text = "\"x y\" " + others;
    EXPECT_EQ(GetField(text, " ", 1, false, true, true, false), "\"x y\"");
    EXPECT_EQ(GetField(text, " ", 2, false, true, true, false), others);
    EXPECT_EQ(GetField(text, " ", 3, false, true, true, false), "");
}

TEST(UtilFields, FieldCountAndRanges)
{
    // Empty text has no fields, yet a lone separator has two empty ones.
    EXPECT_EQ(FieldCount("", ";"), 0);
    EXPECT_EQ(FieldCount(";", ";"), 2);
    EXPECT_EQ(FieldCount("a;b;", ";"), 3);
    EXPECT_EQ(FieldCount("a;\"b;c\"", ";", false, true), 2);
    EXPECT_EQ(FieldCount("a;\"b;c\"", ";", false, false), 3);
    EXPECT_EQ(FieldCount("  a   b c  ", " ", true, false), 3);

    EXPECT_EQ(GetFieldRange("a;b;c;d", ";", 2, -1), "b;c;d");
    EXPECT_EQ(GetFieldRange("a;b;c;d", ";", 2, 4), "b;c;d");
    EXPECT_EQ(GetFieldRange("a;b;c;d", ";", 2, 3), "b;c");
    // Unlike GetField, a range accepts -2 as the second field from the end.
    EXPECT_EQ(GetFieldRange("a;b;c;d", ";", -2, -1), "c;d");
    EXPECT_EQ(GetFieldRange("a;b;c;d", ";", 3, 2), "");
    EXPECT_EQ(GetFieldRange("", ";", 1, -1), "");

    EXPECT_EQ(CompactSeparators("  a   b  c ", false), "a b c");
    // With the flag set the leading spaces are kept and only the inner run shrinks; the tab is not
    // treated as a space.
    EXPECT_EQ(CompactSeparators("  a   b\t", true), "  a b\t");
    EXPECT_EQ(CompactSeparators("   ", false), "");
}

// ---- line breaks and small predicates ----

TEST(UtilLineBreaks, EncodeDecode)
{
    EXPECT_EQ(EncodeLineBreaks("a\r\nb", 0), "a#13#10b");
    EXPECT_EQ(DecodeLineBreaks("a#13#10b"), "a\r\nb");
    EXPECT_EQ(EncodeLineBreaks("a\rb", 0), "a#13b");
    // Decoding acts only on #13 directly followed by #10, so a lone return encoded as #13 does not
    // come back.
    EXPECT_EQ(DecodeLineBreaks("a#13b#10"), "a#13b#10");
    // Style 1 writes two hexadecimal digits after a backslash and zero-free prefix is not
    // separated from the text: the final "b" here belongs to the input, not to the code.
    EXPECT_EQ(EncodeLineBreaks("a\r\nb", 1), "a\\0d\\0ab");
    EXPECT_EQ(DecodeLineBreaks("#13#13#10"), "#13\r\n");

    EXPECT_EQ(StripTrailingCrLf("ab\r\n"), "ab");
    EXPECT_EQ(StripTrailingCrLf("\r\n"), "");
    EXPECT_EQ(StripTrailingCrLf("ab\n"), "ab\n");
    EXPECT_EQ(StripTrailingCrLf("ab\r\n\r\n"), "ab\r\n");

    AnsiString s = "x\r\n";
    // The second argument tells whether the break is also removed from s. The checks share s, so
    // their order matters: look, remove, then find nothing left.
    EXPECT_TRUE(EndsWithCrLf(s, false));
    EXPECT_EQ(s, "x\r\n");
    EXPECT_TRUE(EndsWithCrLf(s, true));
    EXPECT_EQ(s, "x");
    EXPECT_FALSE(EndsWithCrLf(s, true));

    struct Case { const char *in, *out; };
    // The quotes go only as a pair, and breaks after the closing one do not hide it. A lone quote
    // is not its own partner and stays.
    for (const Case &c : {Case{"\"ab\"\r\n\r\n", "ab\r\n\r\n"}, Case{"\"ab\"", "ab"}, Case{"\"", "\""},
                          Case{"\"\"", ""}, Case{"\"ab", "\"ab"}, Case{"\r\n", "\r\n"}}) {
        AnsiString v = c.in;
        UnquoteKeepBreaks(v);
        EXPECT_EQ(v, c.out) << c.in;
    }
}

TEST(UtilPredicates, DigitsIntegersSpaces)
{
    struct Case { const char *text; bool digits, integer; };
    // A sign alone passes as an integer, so a true result does not guarantee that there is a digit
    // to convert.
    const Case cases[] = {{"", false, false},  {"12", true, true},  {"-", false, true}, {"+5", false, true},
                          {"5-", false, false}, {"1a", false, false}, {" 1", false, false}, {"-12", false, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(IsDigits(c.text), c.digits) << c.text;
        EXPECT_EQ(IsInteger(c.text), c.integer) << c.text;
    }
    EXPECT_EQ(FirstNonSpace(""), 0);
    // Text of spaces only gives its length, the same 3 as for "  a" below, so the result alone
    // does not show whether a character was found.
    EXPECT_EQ(FirstNonSpace("   "), 3);
    EXPECT_EQ(FirstNonSpace("  a"), 3);
    EXPECT_EQ(FirstNonSpace("a"), 1);
}

// ---- number lists, paths, labels ----

TEST(UtilNumberList, PageRanges)
{
    struct Case { const char *text; TStrings numbers; };
    // Single numbers keep their spelling, as "03" does, while ranges are written out anew, so
    // "007" becomes "7". Order and duplicates are kept, and an entry that cannot be read is
    // skipped without losing the others.
    const Case cases[] = {
        {"3;7-9; 12-15", {"3", "7", "8", "9", "12", "13", "14", "15"}},
        {"5-3; x; 4", {"4"}},
        {"", {}},
        {"03; 007 - 009", {"03", "7", "8", "9"}},
        {"2;2;1", {"2", "2", "1"}},
        {"1-; -3; 1-2-3; a-b", {}},
        {"1-99999999999999999999", {}},
        {"1-2000000;5", {"5"}},   // a range of millions of pages is refused
    };
    for (const auto &c : cases) {
        // The old entry shows that the list is replaced, not added to.
        TStrings list = {"stale"};
        ParseNumberList(c.text, list);
        EXPECT_EQ(list, c.numbers) << c.text;
    }
}

TEST(UtilPaths, FolderRoutines)
{
    struct Case { const char *in, *out; };
    // The last path component is removed, not just the slash. A trailing backslash on the input
    // leaves one on the result where a folder was removed.
    for (const Case &c : {Case{"C:\\a\\b\\", "C:\\a\\"}, Case{"C:\\a\\b", "C:\\a"}, Case{"C:\\", "C:"},
                          Case{"C:\\a", "C:"}, Case{"", ""}})
        EXPECT_EQ(ExcludeTrailingSlashes(c.in), c.out) << c.in;
    EXPECT_EQ(ExcludeTrailingBackslash("C:\\a\\"), "C:\\a");
    EXPECT_EQ(ExcludeTrailingBackslash("C:\\a"), "C:\\a");
    // A single letter is taken as a drive and gets the colon too.
    EXPECT_EQ(NormalizeDirPath("D"), "D:\\");
    EXPECT_EQ(NormalizeDirPath("C:\\a"), "C:\\a\\");
    EXPECT_EQ(NormalizeDirPath("C:\\a\\"), "C:\\a\\");
    EXPECT_EQ(NormalizeDirPath(""), "");
}

TEST(UtilPaths, ShortenPath)
{
    const std::string path = "C:\\folder1\\folder2\\folder3\\file.txt"; // 35 characters
    EXPECT_EQ(ShortenPath(path, 35), path);
    EXPECT_EQ(ShortenPath(path, 34), "C:\\...\\folder2\\folder3\\file.txt");
    // The result is exactly 23 characters long, so the limit is inclusive. Folders are dropped
    // from the left, nearest the root, before those next to the file.
    EXPECT_EQ(ShortenPath(path, 23), "C:\\...\\folder3\\file.txt");
    EXPECT_EQ(ShortenPath(path, 20), "C:\\...\\file.txt");
    // With no folder to drop, the name itself is cut: "C:\...\" takes 7 characters, leaving 3 of
    // the 10.
    EXPECT_EQ(ShortenPath("C:\\" + std::string(30, 'x'), 10), "C:\\...\\xxx");
    for (int max = 8; max < 40; ++max)
        EXPECT_LE(ShortenPath(path, max).size(), size_t(max));

    // Paths with "/": the middle folders go, the file's own name stays.
    struct Case { const char *path; int max; const char *out; } cases[] = {
        {"/home/user/documents/tables/report.tbl", 38, "/home/user/documents/tables/report.tbl"},
        {"/home/user/documents/tables/report.tbl", 30, "/.../tables/report.tbl"},
        {"/home/user/documents/tables/report.tbl", 20, "/.../report.tbl"},
        {"/home/user/documents/tables/report.tbl", 14, ".../report.tbl"},
        {"/tmp/scx/quarterly-report-final.tbl", 30, ".../quarterly-report-final.tbl"},
        {"docs/2026/march/list.tbl", 16, ".../list.tbl"},
        {"C:\\folder1\\folder2\\file.txt", 14, "...\\file.txt"},
    };
    // The root slash is given up before the file name is touched: "/.../report.tbl" has 15
    // characters, so a limit of 14 leaves ".../report.tbl".
    for (const Case &c : cases) {
        const AnsiString out = ShortenPath(c.path, c.max);
        EXPECT_EQ(out, c.out) << c.path << " " << c.max;
        EXPECT_LE(out.size(), size_t(c.max));
    }
}

// Reads a label as a base 26 number whose digits run from 1 to 26 with no zero, so "az" is 1 * 26
// + 26 = 52.
int LabelValue(const std::string &label, const std::string &alphabet)
{
    int v = 0;
    for (char c : label)
        v = v * 26 + int(alphabet.find(c)) + 1;
    return v;
}

TEST(UtilLabels, RomanLatinCyrillic)
{
    struct Roman { int n; const char *text; };
    for (const Roman &r : {Roman{1, "I"}, Roman{4, "IV"}, Roman{9, "IX"}, Roman{14, "XIV"}, Roman{40, "XL"},
                           Roman{90, "XC"}, Roman{400, "CD"}, Roman{900, "CM"}, Roman{1994, "MCMXCIV"},
                           Roman{3999, "MMMCMXCIX"}, Roman{4000, ""}, Roman{0, ""}, Roman{-5, ""}})
        EXPECT_EQ(IntToRoman(r.n), r.text) << r.n;
    // The three letters stand for one, five and ten of the decimal place, so the same routine
    // serves tens here.
    EXPECT_EQ(RomanDigitText(4, 'X', 'L', 'C'), "XL");
    EXPECT_EQ(RomanDigitText(0, 'X', 'L', 'C'), "");

    struct Latin { int n; const char *text; };
    // The rows sit on the carries: 702 = 26 * 26 + 26 is the last two-letter label, and 703 starts
    // the third letter.
    for (const Latin &l : {Latin{1, "a"}, Latin{26, "z"}, Latin{27, "aa"}, Latin{52, "az"}, Latin{53, "ba"},
                           Latin{78, "bz"}, Latin{676, "yz"}, Latin{677, "za"}, Latin{702, "zz"}, Latin{703, "aaa"},
                           Latin{0, ""}, Latin{-1, ""}})
        EXPECT_EQ(IntToLatinLetters(l.n), l.text) << l.n;
    EXPECT_EQ(IntToCyrLetters(1), Ansi("а"));
    EXPECT_EQ(IntToCyrLetters(26), Ansi("я"));
    EXPECT_EQ(IntToCyrLetters(27), Ansi("аа"));
    EXPECT_EQ(IntToCyrLetters(0), "");
    EXPECT_EQ(CyrLetter(9), Ansi("и"));
    // The letter after и is к, since й is not used in labels.
    EXPECT_EQ(CyrLetter(10), Ansi("к"));
    // A single letter does not wrap round, whereas IntToCyrLetters continues with two letters at
    // 27.
    EXPECT_EQ(CyrLetter(27), "");
    EXPECT_EQ(LatinLetter(0), "");
}

TEST(UtilLabels, LettersAreBijective)
{
    const std::string latin = "abcdefghijklmnopqrstuvwxyz", cyr = Ansi("абвгдежзиклмнопрстуфхцчэюя");
    // LabelValue multiplies by 26, so the Cyrillic alphabet must have 26 one-byte letters for its
    // results to mean anything.
    ASSERT_EQ(cyr.size(), 26u);
    // Labels of up to three letters end at 26 + 676 + 17576 = 18278, so this range reaches four.
    // Getting each n back also proves that no two labels in it are equal.
    for (int n = 1; n <= 20000; ++n) {
        ASSERT_EQ(LabelValue(IntToLatinLetters(n), latin), n);
        ASSERT_EQ(LabelValue(IntToCyrLetters(n), cyr), n);
    }
    // Six letters reach only 321272406, so the largest 32-bit int needs a seventh.
    EXPECT_EQ(IntToLatinLetters(2147483647).size(), 7u);
}

} // namespace
