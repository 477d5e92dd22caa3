#include "generator/Ufunc5sBreak.h"

#include "generator/Ufunc5sText.h"

#include "generator/Ufunc5sFit.h"
#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc7.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>

using namespace gen;

namespace {

// The characters of link tokens parsed, searched or copied to cut them (LinkCutWork()).
std::atomic<uint64_t> LinkCutChars{0};

void EraseFirst(AnsiString &s, std::string_view what)
{
    size_t p = s.find(what);
    if (p != AnsiString::npos)
        s.erase(p, what.size());
}

void EraseAll(AnsiString &s, std::string_view what)
{
    for (size_t p; (p = s.find(what)) != AnsiString::npos;)
        s.erase(p, what.size());
}

AnsiString Erased(AnsiString s, std::string_view what)
{
    EraseFirst(s, what);
    return s;
}

struct TStyleTag {
    const char *Tag;
    int Code;
};

// Openers and closers, pairs first.
constexpr TStyleTag Openers[] = {{"[i][u]", 4}, {"[u][i]", 4}, {"[i][b]", 5}, {"[b][i]", 5}, {"[b][u]", 6},
                                 {"[u][b]", 6}, {"[i]", 1},    {"[b]", 2},    {"[u]", 3}};
constexpr TStyleTag Closers[] = {{"[/u][/i]", 4}, {"[/i][/u]", 4}, {"[/b][/i]", 5}, {"[/i][/b]", 5},
                                 {"[/u][/b]", 6}, {"[/b][/u]", 6}, {"[/i]", 1},     {"[/b]", 2},
                                 {"[/u]", 3}};

const char *OpenerOf(int code)
{
    static const char *t[] = {"", "[i]", "[b]", "[u]", "[i][u]", "[i][b]", "[b][u]", "[i][b][u]"};
    return code >= 0 && code <= 7 ? t[code] : "";
}

const char *CloserOf(int code)
{
    static const char *t[] = {"", "[/i]", "[/b]", "[/u]", "[/u][/i]", "[/b][/i]", "[/u][/b]", "[/u][/b][/i]"};
    return code >= 0 && code <= 7 ? t[code] : "";
}

int CodeOfTag(std::string_view tag, bool opener)
{
    for (const TStyleTag &t : opener ? std::span<const TStyleTag>(Openers) : std::span<const TStyleTag>(Closers))
        if (tag == t.Tag)
            return t.Code;
    return 0;
}

// Style codes as flags (1 italic, 2 bold, 4 underline) and back.
int FlagsOfCode(int code)
{
    static const int f[] = {0, 1, 2, 4, 1 | 4, 1 | 2, 2 | 4, 1 | 2 | 4};
    return code >= 0 && code <= 7 ? f[code] : 0;
}

int CodeOfFlags(int flags)
{
    static const int c[] = {0, 1, 2, 5, 3, 4, 6, 7};
    return c[flags & 7];
}

// The style flags after the style tags of the text, from the flags before it. As in drawing,
// a bracket next to a tag ("[[i]", "[/i]]") is a literal bracket beside a working tag.
int FlagsAfterTags(int flags, const AnsiString &t)
{
    static const std::pair<const char *, int> tags[] = {{"[i]", 1}, {"[b]", 2}, {"[u]", 4}};
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '[')
            continue;
        for (const auto &[tag, f] : tags) {
            if (t.compare(i, 3, tag) == 0) {
                flags |= f;
                break;
            }
            if (t.compare(i, 2, "[/") == 0 && t.compare(i + 2, 2, tag + 1) == 0) {
                flags &= ~f;
                break;
            }
        }
    }
    return flags;
}

// The style open after the token.
int StyleOpenAfter(const TBreakToken &t)
{
    if (t.StyleOut >= 0)
        return t.StyleOut;
    return t.Close.empty() && t.Open != "[s]" ? t.Style : 0;
}

// Style code read from tags inside a word's text (the overflow rule).
int StyleFromInnerTags(const AnsiString &t)
{
    if (Has(t, "[i][u]") || Has(t, "[u][i]") || Has(t, "[/i][/u]") || Has(t, "[/u][/i]"))
        return 4;
    if (Has(t, "[i][b]") || Has(t, "[b][i]") || Has(t, "[/i][/b]") || Has(t, "[/b][/i]"))
        return 5;
    if (Has(t, "[b][u]") || Has(t, "[u][b]") || Has(t, "[/b][/u]") || Has(t, "[/u][/b]"))
        return 6;
    if (Has(t, "[i]") || Has(t, "[/i]"))
        return 1;
    if (Has(t, "[b]") || Has(t, "[/b]"))
        return 2;
    if (Has(t, "[u]") || Has(t, "[/u]"))
        return 3;
    return 0;
}

// Visible characters of a text: tags and their arguments left out.
AnsiString VisibleText(const AnsiString &text)
{
    AnsiString s = ExpandSpTags(StripStyleTags(text, false), " ");
    EraseAll(s, "[br]");
    EraseAll(s, "[fl]");
    EraseAll(s, "[ml]");
    return s;
}

int SpaceCount(const AnsiString &gap) { return int(std::count(gap.begin(), gap.end(), ' ')); }

struct TMeasurer {
    TCanvas &Canvas;
    AnsiString Font;
    int Size; // points, delta included
    int Width(const AnsiString &styled) const
    {
        return CanvasRichTextMetric(Canvas, Font, Size, styled, 0, 0, 0, 0);
    }
};

// The width of a word's text (its outer tags in the tag columns) in the style code: the marks
// of a line's end ("[br]", "[fl]", "[ml]") and a leading bookmark take none, nor do colour tags;
// a text of blanks is 0 wide. A contents entry's last word ("[%]") keeps room for the page number
// drawn after it.
int WordWidth(const TMeasurer &m, const AnsiString &body, int code)
{
    if (Has(body, "[%]"))
        return WordWidth(m, Erased(body, "[%]"), code) + m.Width(" 000");
    AnsiString meas = body;
    EraseAll(meas, "[br]");
    EraseFirst(meas, "[fl]");
    EraseFirst(meas, "[ml]");
    EraseFirst(meas, "[%]");
    if (Starts(meas, "[m](")) {
        int c = FindClosingBracket(meas, "(", ")", 4);
        if (c > 0)
            meas.erase(0, size_t(c));
    }
    meas = StripStyleTags(meas, true); // colour tags are not measured
    std::replace(meas.begin(), meas.end(), '\x01', ' ');
    if (IsBlank(VisibleText(meas)) || meas == "[sp](0)")
        return 0;
    try {
        return m.Width(AnsiString(OpenerOf(code)) + ExpandSpTags(meas, " ") + CloserOf(code));
    } catch (...) {
        return m.Width(VisibleText(meas));
    }
}

// Text after the tokenizer's preparation: lines cut at "[br]" and around "[fn](" tags.
TStrings PrepareLines(const TStrings &input)
{
    TStrings lines;
    for (const AnsiString &line : input) {
        // "[br]" anywhere but at the end cuts the line after it.
        TStrings pieces = SplitAfterBreaks(TrimRight(line));
        AnsiString rest = std::move(pieces.back());
        pieces.pop_back();
        for (AnsiString &p : pieces)
            lines.push_back(std::move(p));
        if (!rest.empty() || lines.empty() || input.size() == 1)
            lines.push_back(rest);
    }
    // Text macros in formulas: a "String(" argument with a space is quoted, so that the space
    // stays inside the formula's text.
    for (AnsiString &l : lines) {
        if (!Has(l, "[/s]"))
            continue;
        for (size_t p = 0; (p = l.find("String(", p)) != AnsiString::npos; p += 7) {
            if (p == 0 || std::string_view("]&=><(,").find(l[p - 1]) == std::string_view::npos)
                continue;
            int close = FindClosingBracket(l, "(", ")", int(p) + 7);
            if (close <= 0)
                continue;
            AnsiString arg = l.substr(p + 7, size_t(close) - p - 8);
            if (arg.find(' ') == AnsiString::npos || Starts(arg, "\""))
                continue;
            l.replace(p + 7, arg.size(), "\"" + arg + "\"");
        }
    }
    // A bracket or quote typed right before a font change, and its closing one right after the
    // return, go into the changed text: they stay with the words they enclose (no line ends or
    // starts between them, no blank follows the opening one) and the pair is set in one font.
    for (AnsiString &l : lines)
        for (size_t p = 0; (p = l.find("[fn](", p)) != AnsiString::npos; ++p) {
            const int close = FindClosingBracket(l, "(", ")", int(p) + 5);
            if (close <= 0)
                break;
            const size_t end = size_t(close);
            if (Trim(l.substr(p + 5, end - p - 6)) != "0") {
                if (p > 0 && std::string_view("([{\xAB\x84").find(l[p - 1]) != std::string_view::npos) {
                    l.insert(end, 1, l[p - 1]);
                    l.erase(p - 1, 1);
                }
            } else if (p > 0 && l[p - 1] != ' ' && end < l.size() &&
                       std::string_view(")]}\xBB\x94").find(l[end]) != std::string_view::npos) {
                const char mark = l[end];
                l.erase(end, 1);
                l.insert(p, 1, mark);
                ++p;
            }
        }
    // "[fn](" tags on lines of their own.
    TStrings out;
    for (const AnsiString &l : lines) {
        // The rest of the line starts at `at`; cut pieces are copied once.
        size_t at = 0;
        auto skipSpaces = [&] {
            while (at < l.size() && static_cast<unsigned char>(l[at]) <= ' ')
                ++at;
        };
        for (;;) {
            size_t p = l.find("[fn](", at);
            if (p == AnsiString::npos)
                break;
            int close = FindClosingBracket(l, "(", ")", int(p) + 5);
            if (close <= 0)
                break;
            AnsiString before = TrimRight(l.substr(at, p - at));
            AnsiString tag = l.substr(p, size_t(close) - p);
            at = size_t(close);
            skipSpaces();
            if (l.compare(at, 4, "[br]") == 0) {
                tag += "[br]";
                at += 4;
                skipSpaces();
            }
            if (!before.empty())
                out.push_back(before);
            out.push_back(tag);
            if (at >= l.size())
                break;
        }
        if (at < l.size() || out.empty() || at == 0)
            out.push_back(l.substr(std::min(at, l.size())));
    }
    return out;
}

struct TWord {
    AnsiString Text;
    bool GluedToNext = false;
};

// Words of one line: spaces separate, except inside formulas, links and (with quotes on) quoted
// parts; a formula glued to text is a word of its own, glued to its neighbours.
std::vector<TWord> SplitWords(const AnsiString &line, bool quotesWhole)
{
    std::vector<TWord> words;
    AnsiString cur;
    bool inFormula = false, inQuote = false;
    auto flush = [&](bool glued) {
        if (!cur.empty()) {
            words.push_back({cur, glued});
            cur.clear();
        } else if (glued && !words.empty()) {
            words.back().GluedToNext = true;
        }
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (!inFormula && line.compare(i, 3, "[s]") == 0) {
            if (!cur.empty())
                flush(true);
            inFormula = true;
            cur += "[s]";
            i += 2;
            continue;
        }
        if (inFormula && line.compare(i, 4, "[/s]") == 0) {
            cur += "[/s]";
            i += 3;
            inFormula = false;
            bool glued = i + 1 < line.size() && line[i + 1] != ' ';
            flush(glued);
            continue;
        }
        if (!inFormula && !inQuote && line.compare(i, 4, "[r](") == 0) {
            // A link is one word whatever its text holds.
            int close = FindClosingBracket(line, "(", ")", int(i) + 4);
            if (close > 0) {
                cur += line.substr(i, size_t(close) - i);
                i = size_t(close) - 1;
                continue;
            }
        }
        if (c == '"' && quotesWhole && !inFormula)
            inQuote = !inQuote;
        if (c == ' ' && !inFormula && !inQuote) {
            flush(false);
            continue;
        }
        cur += c;
    }
    flush(false);
    return words;
}

} // namespace

namespace {

// The word with its tags (names and arguments) masked by byte 1.
AnsiString MaskTags(const AnsiString &word)
{
    AnsiString masked = word;
    for (size_t i = 0; i < masked.size(); ++i) {
        if (masked[i] != '[')
            continue;
        size_t close = masked.find(']', i);
        if (close == AnsiString::npos)
            break;
        size_t end = close;
        if (close + 1 < masked.size() && masked[close + 1] == '(') {
            int c = FindClosingBracket(masked, "(", ")", int(close) + 2);
            if (c > 0)
                end = size_t(c) - 1;
        }
        for (size_t j = i; j <= end; ++j)
            masked[j] = '\x01';
        i = end;
    }
    return masked;
}

// An address or a path: a hyphen in it would read as one of its characters.
bool IsAddressOrPath(const AnsiString &visible)
{
    const size_t at = visible.find('@');
    return Has(visible, "://") || Starts(visible, "www.") || Has(visible, "\\") ||
           std::count(visible.begin(), visible.end(), '/') >= 2 ||
           (at != AnsiString::npos && at > 0 && visible.find('.', at) != AnsiString::npos);
}

bool IsDecimalDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(unsigned char c)
{
    return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What a name is made of: Latin and Cyrillic letters, digits and the underscore.
bool IsNameChar(unsigned char c)
{
    const unsigned char l = c | 0x20;
    return c == '_' || IsDecimalDigit(c) || (l >= 'a' && l <= 'z') || c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

// For each character of a word whose tags are masked (the runs pass over them): 1 where a cut right
// after it falls inside a number (a run of digits, hex digits among them, a point or comma between
// two digits) or inside a name joined by underscores, where a hyphen would read as one of its
// characters.
std::vector<char> CutsInsideNumbersAndNames(const AnsiString &masked)
{
    std::vector<char> inside(masked.size(), 0);
    std::vector<size_t> at; // the characters outside the tags
    for (size_t i = 0; i < masked.size(); ++i)
        if (masked[i] != '\x01')
            at.push_back(i);
    auto ch = [&](size_t j) { return static_cast<unsigned char>(masked[at[j]]); };
    // Marks the cuts inside each longest run of characters inRun takes that holds what wanted asks.
    auto mark = [&](auto inRun, auto wanted) {
        for (size_t a = 0, b; a < at.size(); a = std::max(b, a + 1)) {
            for (b = a; b < at.size() && inRun(b); ++b) {
            }
            if (b > a + 1 && wanted(a, b))
                for (size_t j = a; j + 1 < b; ++j)
                    inside[at[j]] = 1;
        }
    };
    mark(
        [&](size_t j) {
            const unsigned char c = ch(j);
            return IsHexDigit(c) || ((c == '.' || c == ',') && j > 0 && j + 1 < at.size() && IsDecimalDigit(ch(j - 1)) &&
                                     IsDecimalDigit(ch(j + 1)));
        },
        [&](size_t a, size_t b) {
            for (size_t j = a; j < b; ++j)
                if (IsDecimalDigit(ch(j)))
                    return true;
            return false;
        });
    mark([&](size_t j) { return IsNameChar(ch(j)); },
         [&](size_t a, size_t b) {
             bool underscore = false, other = false;
             for (size_t j = a; j < b; ++j)
                 (ch(j) == '_' ? underscore : other) = true;
             return underscore && other;
         });
    return inside;
}

} // namespace

AnsiString HyphenateWord(const AnsiString &word)
{
    // Tag names and arguments get no points, nor do numbers and names joined by underscores.
    const AnsiString masked = MaskTags(word);
    const std::vector<char> inside = CutsInsideNumbersAndNames(masked);
    AnsiString marks = Hyphenate(masked);
    AnsiString out;
    size_t src = 0;
    for (char c : marks) {
        if (c != HyphMark)
            out += word[src++];
        else if (src == 0 || !inside[src - 1])
            out += HyphMark;
    }
    return out;
}

std::vector<TBreakToken> TokenizeParagraph(TBreakEnv &env, TCanvas &canvas, const AnsiString &fontName, int size,
                                           TStrings &input, bool firstIndent, int &level, int spaceWidth,
                                           bool singleLine, bool &indentToken)
{
    std::vector<TBreakToken> tokens;
    TGeneratorState &st = env.State;
    input = PrepareLines(input);
    AnsiString font = fontName;
    int delta = st.FontSizeDelta;
    AnsiString savedFont = font;
    int savedDelta = delta;
    int regionSpace = 0; // space width inside a "[fn]" region, 0 outside
    indentToken = false;
    // Every token is added with the styles in force at its start and its end.
    auto add = [&](TBreakToken &t) {
        t.SpaceWidth = regionSpace;
        if (regionSpace > 0) {
            t.Font = font;
            t.Size = size + delta;
        }
        int in = tokens.empty() ? 0 : FlagsOfCode(StyleOpenAfter(tokens.back()));
        if (t.Open != "[s]")
            in |= FlagsOfCode(CodeOfTag(std::string_view(t.Open), true));
        int out = FlagsAfterTags(in, t.Text);
        if (t.Close != "[/s]")
            out &= ~FlagsOfCode(CodeOfTag(std::string_view(t.Close), false));
        t.StyleIn = CodeOfFlags(in);
        t.StyleOut = CodeOfFlags(out);
        tokens.push_back(t);
    };
    if (firstIndent && env.ParagraphIndent > 0) {
        TBreakToken t;
        t.Text = AnsiString(size_t(env.ParagraphIndent), ' ');
        t.Width = env.ParagraphIndent * spaceWidth;
        add(t);
        indentToken = true;
    }
    AnsiString sourceLine = st.CurSourceLine;
    for (size_t li = 0; li < input.size(); ++li) {
        AnsiString line = input[li];
        TMeasurer m{canvas, font, size + delta};
        bool heading = false;
        AnsiString headingSource;
        if (Starts(line, "[h") && Has(line, "[/h")) {
            sourceLine = "[h]";
            if (Starts(line, "[h1]"))
                level = 1;
            else if (Starts(line, "[h2]"))
                level = 2;
            else if (Starts(line, "[h3]"))
                level = 3;
            size_t close = line.find(']');
            size_t endTitle = line.find("[/h]");
            if (endTitle != AnsiString::npos && close != AnsiString::npos && close < endTitle) {
                headingSource = line.substr(0, endTitle + 4);
                AnsiString title = line.substr(close + 1, endTitle - close - 1);
                std::replace(title.begin(), title.end(), '"', '\x02');
                line = "\"" + title + "\"" + line.substr(endTitle + 4);
                heading = true;
            }
        }
        if (Starts(line, "[br]")) {
            TBreakToken t;
            t.Text = line;
            add(t);
            continue;
        }
        if (Starts(line, "[fn](")) {
            int close = FindClosingBracket(line, "(", ")", 5);
            AnsiString arg = close > 0 ? line.substr(5, size_t(close) - 6) : AnsiString();
            bool prevBr = li > 0 && Has(input[li - 1], "[br]");
            auto push = [&](const AnsiString &text) {
                TBreakToken t;
                t.Text = text;
                t.Gap = "";
                add(t);
            };
            if (Trim(arg) != "0") {
                // Right after the return from an earlier change the text is joined already.
                if (li > 0 && !prevBr && (tokens.empty() || tokens.back().Text != "[&]"))
                    push("[&]");
                push(line);
                savedFont = font;
                savedDelta = delta;
                AnsiString word = Trim(GetField(arg, ",", 1));
                AnsiString sz = Has(arg, ",") ? Trim(GetField(arg, ",", 2, true)) : AnsiString("0");
                if (word == "Arl")
                    font = "Arial";
                else if (word == "Cur")
                    font = "Courier New";
                else if (word == "Rom")
                    font = "Times New Roman";
                if (sz != "0" && IsInteger(sz))
                    delta = ClampedInt(sz, MinSizeOffset, MaxSizeOffset, delta);
                int spaceH = 0;
                SpaceMetrics(canvas, font, size + delta, regionSpace, spaceH);
            } else {
                if (li > 0 && !prevBr)
                    push("[br]");
                push(line);
                if (li + 1 < input.size() && !prevBr)
                    push("[&]");
                font = savedFont;
                delta = savedDelta;
                regionSpace = 0;
            }
            // The blank between the text before the tag and the text after it is drawn in the
            // font that the tag sets (the joined text starts with it).
            for (size_t k = li > 0 ? tokens.size() : 0; k-- > 0;) {
                const AnsiString &x = tokens[k].Text;
                if (Has(x, "[fn](") || Has(x, "[&]") || Trim(x) == "[br]")
                    continue;
                tokens[k].SpaceWidth = regionSpace;
                break;
            }
            continue;
        }
        int quotes = int(std::count(line.begin(), line.end(), '"'));
        bool quotesWhole = env.QuotedWhole && quotes > 0 && quotes % 2 == 0 &&
                           !(singleLine && !heading && !Starts(sourceLine, "[h"));
        std::vector<TWord> words = SplitWords(line, quotesWhole);
        for (size_t wi = 0; wi < words.size(); ++wi) {
            AnsiString word = words[wi].Text;
            TBreakToken t;
            t.Gap = words[wi].GluedToNext ? "" : " ";
            if ((heading || Starts(sourceLine, "[h")) && wi == 0 && li == 0 && Starts(word, "\"")) {
                int w = 0, h = 0;
                MeasureStyledText(canvas, font, size, level, word, w, h, delta);
                std::replace(word.begin(), word.end(), '\x02', '"');
                t.Text = !headingSource.empty() ? headingSource : word;
                t.Width = w;
                add(t);
                sourceLine.clear();
                continue;
            }
            if (Has(word, "[r](")) {
                size_t p = word.find("[r](");
                int close = FindClosingBracket(word, "(", ")", int(p) + 4);
                AnsiString tag = close > 0 ? word.substr(p, size_t(close) - p) : word.substr(p);
                if (close <= 0 || !CheckLinkTag(tag)) {
                    st.CurSourceLine = input[li];
                    ShowWarning(Ansi("Ошибка в параметре тега:\r\n") + word + "\r\n" +
                                Ansi("(дальнейшая обработка абзаца прерывается)"));
                    env.Failed = true;
                    break;
                }
                AnsiString prefix = word.substr(0, p);
                AnsiString suffix = word.substr(size_t(close));
                AnsiString inside = tag.substr(4, tag.size() - 5);
                AnsiString target = GetField(inside, ",", 1);
                size_t q1 = inside.find('"');
                size_t q2 = inside.rfind('"');
                AnsiString text = q1 != AnsiString::npos && q2 > q1 ? inside.substr(q1 + 1, q2 - q1 - 1) : AnsiString();
                // Every raw target is registered, page numbers included, and the link then
                // travels in its indexed form; a line laid out before already holds that form.
                AnsiString shortForm = tag;
                if (env.RegisterLinks) {
                    st.LinkTargets.push_back(target);
                    for (TStrings *l : {&st.LinkLefts, &st.LinkRights, &st.LinkTops, &st.LinkBottoms, &st.LinkRecs})
                        l->push_back("");
                    int index = int(st.LinkTargets.size()) - 1;
                    shortForm = "[r](" + IntToStr(index) + ",\"" + text + "\")";
                }
                // A closer right after the link ends the token's style; text after it (a comma)
                // stays after it, outside the style.
                AnsiString closer;
                for (const char *c : {"[/i]", "[/b]", "[/u]"})
                    if (Starts(suffix, c)) {
                        closer = c;
                        suffix.erase(0, std::string_view(c).size());
                        break;
                    }
                const bool after = !VisibleText(suffix).empty();
                if (!after)
                    t.Close = closer;
                t.Text = prefix + shortForm + (after ? closer : AnsiString()) + suffix;
                // Measured with what the word holds before and after it.
                AnsiString measured = ExpandSpTags(text, " ");
                int opener = CodeOfTag(std::string_view(prefix), true);
                if (opener <= 0)
                    measured = VisibleText(prefix) + measured;
                if (opener > 0 && (closer.empty() || !after))
                    measured = AnsiString(OpenerOf(opener)) + measured + VisibleText(suffix) + CloserOf(opener);
                else if (opener > 0)
                    measured = AnsiString(OpenerOf(opener)) + measured + CloserOf(opener) + VisibleText(suffix);
                else
                    measured += VisibleText(suffix);
                t.Width = m.Width(measured.empty() ? AnsiString(" ") : measured);
                add(t);
                continue;
            }
            if (Starts(word, "[sp](") && FindClosingBracket(word, "(", ")", 5) == int(word.size())) {
                t.Text = word;
                t.Width = int(VisibleText(word).size()) * spaceWidth;
                add(t);
                continue;
            }
            if (Starts(word, "[s]") && Ends(word, "[/s]") && word.size() >= 7) {
                AnsiString body = word.substr(3, word.size() - 7);
                std::replace(body.begin(), body.end(), '\x01', ' ');
                t.Text = body;
                t.Open = "[s]";
                t.Close = "[/s]";
                t.Width = m.Width("[s]" + body + "[/s]"); // a formula that does not parse ends the pass with its cause
                if (t.Width == 0)
                    t.Open.clear(), t.Close.clear();
                add(t);
                continue;
            }
            // Any other word: outer style tags move to the tag columns.
            AnsiString body = word;
            int code = -1;
            if (!Starts(body, "[[")) {
                for (const TStyleTag &o : Openers)
                    if (Starts(body, o.Tag)) {
                        t.Open = o.Tag;
                        code = o.Code;
                        body.erase(0, std::string_view(o.Tag).size());
                        break;
                    }
            }
            AnsiString tail;
            for (const char *keep : {"[ml][fl]", "[fl]", "[ml]"})
                if (Ends(body, keep)) {
                    tail = keep;
                    body.erase(body.size() - tail.size());
                    break;
                }
            for (const TStyleTag &c : Closers)
                if (Ends(body, c.Tag) && !Ends(body, AnsiString(c.Tag) + "]")) {
                    t.Close = c.Tag;
                    if (code < 0)
                        code = c.Code;
                    body.erase(body.size() - std::string_view(c.Tag).size());
                    break;
                }
            body += tail;
            if (code < 0) {
                int inner = StyleFromInnerTags(body);
                bool opened = false;
                for (const TStyleTag &o : Openers)
                    if (Has(body, o.Tag))
                        opened = true;
                if (opened)
                    code = inner;
                else if (!tokens.empty() && StyleOpenAfter(tokens.back()) > 0)
                    code = StyleOpenAfter(tokens.back());
                else
                    code = 0;
            }
            t.Style = code;
            t.Text = body;
            if (body.empty()) {
                bool firstOfLine = wi == 0;
                if (firstOfLine)
                    continue;
                t.Width = spaceWidth;
                add(t);
                continue;
            }
            t.Width = WordWidth(m, body, code);
            if (IsBlank(t.Text) || t.Width == 0)
                t.Open.clear(), t.Close.clear();
            add(t);
        }
        if (env.Failed)
            break;
    }
    return tokens;
}

namespace {

// How many of the indices 0, 1, ... that listed(i) holds for fits(i) holds for, when it holds up
// to some index and fails from there on: probed at steps doubling away from the guess until the
// change lies between two probes, then halving, so that the probes grow with the log of how far
// the answer lies from the guess, not of how many indices there are.
template <class Listed, class Fits>
size_t CountFitting(size_t guess, Listed listed, Fits fits)
{
    constexpr size_t unknown = SIZE_MAX;
    size_t lo = 0, hi = unknown; // fits holds before lo and fails from hi on
    auto probe = [&](size_t i) {
        if (!listed(i)) {
            for (hi = std::min(hi, i); hi > lo && !listed(hi - 1);)
                --hi;
        } else if (fits(i)) {
            lo = std::max(lo, i + 1);
        } else {
            hi = std::min(hi, i);
        }
    };
    const size_t g = std::max<size_t>(guess, 1) - 1;
    probe(g);
    if (lo > g) {
        for (size_t step = 1; hi == unknown; step *= 2)
            probe(lo - 1 + step);
    } else {
        for (size_t step = 1; lo < hi; step *= 2) {
            const size_t p = hi > step ? hi - step : 0;
            probe(p);
            if (lo > p || p == 0)
                break;
        }
    }
    while (lo < hi)
        probe(lo + (hi - lo) / 2);
    return lo;
}

// Cuts the text of a word wider than its room at the room's edge, from where the cut before left
// it. Heads are searched from the length of the last one, so that a cut measures heads of about a
// line's length however long the word is.
class TEdgeCutter {
public:
    // hyphen: the word takes a hyphen at its cuts (but inside numbers and names).
    TEdgeCutter(const AnsiString &text, const TMeasurer &m, int style, bool hyphen, size_t guess)
        : Text(text), M(m), Style(style), Hyphen(hyphen), Masked(MaskTags(text)),
          Inside(CutsInsideNumbersAndNames(Masked)), LastChar(Masked.find_last_not_of('\x01')),
          Guess(std::max<size_t>(guess, 1))
    {
    }

    // The last character outside the tags (npos: none).
    size_t LastCharacter() const { return LastChar; }
    // The head from `from` to the cut `at`, with its hyphen where one stands.
    AnsiString Head(size_t from, size_t at) const
    {
        return Text.substr(from, at - from) + (Hyphen && !Inside[at - 1] ? "-" : "");
    }
    // The width of the text from `from` to `to`, as its token would be measured.
    int PlainWidth(size_t from, size_t to) const { return WordWidth(M, Text.substr(from, to - from), Style); }

    // The cut (in the text) of the longest head from `from`, of at least minHead characters with
    // one left after it, that fits the room with its hyphen; 0 when none does. headWidth gets its
    // width; all: every head from `from` fits without its hyphen (the rest may fit whole).
    size_t Fit(size_t from, int room, size_t minHead, int &headWidth, bool &all)
    {
        std::vector<size_t> cuts; // after each character outside the tags, listed as far as asked
        size_t scan = from, seen = 0;
        bool listedAll = LastChar == AnsiString::npos || from >= LastChar;
        auto listed = [&](size_t i) {
            while (cuts.size() <= i && !listedAll) {
                if (Masked[scan] != '\x01' && ++seen >= minHead)
                    cuts.push_back(scan + 1);
                listedAll = ++scan >= LastChar;
            }
            return i < cuts.size();
        };
        const size_t lo = CountFitting(Guess, listed, [&](size_t i) { return PlainWidth(from, cuts[i]) <= room; });
        all = listedAll && lo == cuts.size();
        Guess = std::max<size_t>(lo, 1);
        // A hyphen may take the last character's place.
        for (size_t best = lo; best > 0; --best) {
            headWidth = WordWidth(M, Head(from, cuts[best - 1]), Style);
            if (headWidth <= room)
                return cuts[best - 1];
        }
        return 0;
    }

private:
    const AnsiString &Text;
    const TMeasurer &M;
    int Style;
    bool Hyphen;
    AnsiString Masked;        // the text with its tags masked
    std::vector<char> Inside; // CutsInsideNumbersAndNames of Masked
    size_t LastChar;
    size_t Guess; // heads fitting the last room
};

struct TBreaker {
    TBreakEnv &Env;
    TCanvas &Canvas;
    AnsiString Font;
    int Size; // points, without delta
    int Width;
    int S = 1;
    std::vector<TBreakToken> T;
    bool IndentToken = false;
    int Glue = 0;
    TStrings &Out;
    // The token ranges of the lines written, by their place in Out.
    struct TWritten {
        size_t Out;
        int First, Last;
    };
    std::vector<TWritten> Written{};
    bool HadIndent = false; // the paragraph opens with the indent token
    int Reach = 0; // how far the fitter narrows a blank: whole formula space units, down to its least share

    int Delta() const { return Env.State.FontSizeDelta; }
    bool IsTag(const TBreakToken &t) const
    {
        return Has(t.Text, "[fn]") || Has(t.Text, "[&]") || IsBlank(t.Text);
    }
    // Their width: a gap inside a "[fn]" region is a space of that region's font.
    int GapWidth(int from, int to) const
    {
        int w = 0;
        for (int i = std::max(from, 0); i <= to && i < int(T.size()); ++i)
            w += SpaceCount(T[size_t(i)].Gap) * (T[size_t(i)].SpaceWidth > 0 ? T[size_t(i)].SpaceWidth : S);
        return w;
    }

    // The width of the text after a font change that stands right after token k (a closing mark
    // glued to the changed text): the two go on to a line together.
    int GluedFollowerWidth(int k) const
    {
        if (!T[size_t(k)].Gap.empty() || IsTag(T[size_t(k)]) || Trim(T[size_t(k)].Text) == "[br]")
            return 0;
        bool change = false;
        size_t j = size_t(k) + 1;
        for (; j < T.size() && (IsTag(T[j]) || Trim(T[j].Text) == "[br]"); ++j)
            change = change || Has(T[j].Text, "[fn](");
        // One wider than the column is cut at the edge of the room it finds there.
        return change && j < T.size() && !(Env.BreakLongWords && T[j].Width > Width) ? T[j].Width : 0;
    }

    void GapPass(size_t inputLines)
    {
        for (size_t i = 0; i < T.size(); ++i) {
            TBreakToken &t = T[i];
            AnsiString before = t.Gap;
            if (Has(t.Text, "[&]") || Has(t.Text, "[fn]") || t.Text.empty() || Trim(t.Text) == "[br]")
                t.Gap = "";
            else if (t.Gap.empty())
                ; // glued by the tokenizer
            else
                t.Gap = " ";
            bool wholeColour = Starts(t.Text, "[cl](") && FindClosingBracket(t.Text, "(", ")", 5) == int(t.Text.size());
            if (wholeColour) {
                if (t.Text == "[cl](none)") {
                    if (i > 0 && !T[i - 1].Gap.empty())
                        T[i - 1].Gap = "", ++Glue;
                    t.Gap = " ";
                } else {
                    t.Gap = "";
                }
            }
            if (Starts(t.Text, "[sp](") && FindClosingBracket(t.Text, "(", ")", 5) == int(t.Text.size())) {
                if (i > 0 && !T[i - 1].Gap.empty())
                    T[i - 1].Gap = "", ++Glue;
                t.Gap = "";
            }
            if (inputLines == 1 && Has(t.Text, "[fl]") && i + 1 == T.size()) // words after it keep their gap
                t.Gap = "";
            if (!before.empty() && t.Gap.empty())
                ++Glue;
        }
        // Text after a font change that opens with a comma or the like stands right after the
        // word before the change, as it is set when drawn.
        for (size_t i = 1; i < T.size(); ++i) {
            if (IsTag(T[i]) || Trim(T[i].Text) == "[br]" || T[i].Open == "[s]" || !OpensWithClosingMark(T[i].Text))
                continue;
            size_t j = i;
            bool change = false;
            while (j-- > 0 && (IsTag(T[j]) || Trim(T[j].Text) == "[br]"))
                change = change || Has(T[j].Text, "[fn](");
            if (change && j < i && !T[j].Gap.empty())
                T[j].Gap = "", ++Glue;
        }
    }

    // The line first..last, widened by spare spaces (spare < 0: unchanged).
    void WriteLine(int first, int last, int spare)
    {
        if (last < first)
            return;
        // [fl] and [ml] on the line.
        int flAt = -1, mlAt = -1;
        for (int i = first; i <= last; ++i) {
            if (Has(T[size_t(i)].Text, "[fl]"))
                flAt = i;
            if (Has(T[size_t(i)].Text, "[ml]"))
                mlAt = i;
        }
        int lastReal = last;
        while (lastReal > first && IsTag(T[size_t(lastReal)]))
            --lastReal;
        int L = 0;
        for (int i = first; i <= last; ++i)
            L += T[size_t(i)].Width;
        // A fill pattern: "[sp](0)" + pattern + "[fl]" repeats the pattern to the line's end
        // (leader dots and the like).
        if (flAt >= 0) {
            AnsiString flText = T[size_t(flAt)].Text;
            EraseFirst(flText, "[fl]");
            const bool own = Starts(flText, "[sp](0)");
            const bool lead = Starts(T[size_t(first)].Text, "[sp](0)") && IsBlank(flText) && flAt > first;
            if (own || lead) {
                AnsiString pattern;
                TBreakToken &pt = T[size_t(lead ? flAt - 1 : flAt)];
                if (own) {
                    pattern = flText.substr(7);
                } else {
                    for (int i = first; i < flAt; ++i)
                        pattern += T[size_t(i)].Text + (i + 1 < flAt ? T[size_t(i)].Gap : AnsiString());
                    EraseFirst(pattern, "[sp](0)");
                }
                const bool formula = pt.Open == "[s]";
                TMeasurer m{Canvas, Font, Size + Delta()};
                int before = 0;
                for (int i = first; i < (lead ? first : flAt); ++i)
                    before += T[size_t(i)].Width + S * SpaceCount(T[size_t(i)].Gap);
                const int pw = std::max(1, m.Width(formula ? "[s]" + pattern + "[/s]" : pt.Open + pattern + pt.Close));
                const int copies = std::max(1, int(Round(double(std::abs(Width) - before) / pw)));
                AnsiString fill;
                for (int c = 0; c < copies; ++c)
                    fill += (c && formula ? "&" : "") + pattern;
                for (int i = (lead ? first : flAt); i <= last; ++i) {
                    T[size_t(i)].Text.clear();
                    T[size_t(i)].Gap.clear();
                }
                TBreakToken &target = T[size_t(lead ? first : flAt)];
                target.Text = fill;
                target.Open = pt.Open;
                target.Close = pt.Close;
                target.Style = pt.Style;
                flAt = -1;
                spare = -1;
            }
        }
        if (flAt >= 0 || mlAt >= 0) {
            for (int i = first; i <= last; ++i) {
                EraseFirst(T[size_t(i)].Text, "[fl]");
                EraseFirst(T[size_t(i)].Text, "[ml]");
            }
            T[size_t(last)].Gap = "";
            T[size_t(lastReal)].Gap = "";
            int free = int(Round(double(std::abs(Width) - L - GapWidth(first, last - 1)) / S));
            if (mlAt >= 0 && flAt < 0 && free > 0) {
                T[size_t(first)].Text = "[sp](" + IntToStr(free / 2) + ")" + T[size_t(first)].Text;
                spare = -1;
            } else if (flAt >= 0 && free > 0) {
                bool single = last == first || lastReal == first;
                if (single) {
                    T[size_t(first)].Text = "[sp](" + IntToStr(free) + ")" + T[size_t(first)].Text;
                    spare = -1;
                } else {
                    spare = free;
                }
            }
        }
        if (spare > 0) {
            T[size_t(lastReal)].Gap = "";
            T[size_t(last)].Gap = "";
            int low = std::max(first, IndentToken ? 1 : 0);
            std::vector<int> gaps;
            for (int i = lastReal - 1; i >= low; --i)
                if (!T[size_t(i)].Gap.empty())
                    gaps.push_back(i);
            if (!gaps.empty() && !(last == 0)) {
                for (size_t k = 0; spare > 0; k = (k + 1) % gaps.size(), --spare)
                    T[size_t(gaps[k])].Gap += ' ';
            }
        }
        // Tags that reopen and close the style across line ends.
        // A style covers exactly the text between its tags: one open at the line's start is
        // opened again, one open at its end closed.
        TBreakToken &f = T[size_t(first)];
        const int in = f.StyleIn >= 0 ? FlagsOfCode(f.StyleIn) : f.Open.empty() ? FlagsOfCode(f.Style) : 0;
        const int have = f.Open == "[s]" ? 0 : FlagsOfCode(CodeOfTag(std::string_view(f.Open), true));
        if (const int missing = in & ~have; missing != 0 && !Starts(f.Text, OpenerOf(CodeOfFlags(missing))))
            f.Open = OpenerOf(CodeOfFlags(missing)) + f.Open;
        TBreakToken &l = T[size_t(lastReal)];
        if (const int out = StyleOpenAfter(l); out > 0 && !Ends(l.Text, CloserOf(out))) {
            l.Close += CloserOf(out);
            l.StyleOut = 0;
        }
        AnsiString line;
        for (int i = first; i <= last; ++i) {
            const TBreakToken &t = T[size_t(i)];
            if (i == 0 && IndentToken) {
                line += t.Text;
                continue;
            }
            AnsiString text = t.Text;
            if (Starts(text, "[br]"))
                text.clear();
            else if (size_t p = text.find("[br]"); p != AnsiString::npos && p > 0)
                text.erase(p, 4);
            line += t.Open + text + t.Close;
            int n = SpaceCount(t.Gap);
            if (!IsBlank(text) && Ends(text, "\"") && n >= 2)
                line += " [sp](" + IntToStr(n - 1) + ")";
            else
                line += t.Gap;
        }
        line = TrimRight(line);
        Out.push_back(line);
        Written.push_back({Out.size() - 1, first, last});
        IndentToken = false;
    }

    // The text line written before Out[join] (font changes between them), justified again as a
    // full row rowWidth wide so far (its last gap included): the text after the font change
    // that followed it goes to the next row.
    void Rejustify(size_t join, int rowWidth)
    {
        for (size_t w = Written.size(); w-- > 0;) {
            const TWritten at = Written[w];
            if (at.Out >= join || Starts(Out[at.Out], "[fn](") || Trim(Out[at.Out]) == "[&]")
                continue;
            int lastReal = at.Last;
            while (lastReal > at.First && IsTag(T[size_t(lastReal)]))
                --lastReal;
            const int spare = int(Round(double(Width - (rowWidth - GapWidth(lastReal, lastReal))) / S));
            if (spare <= 0 || Has(T[size_t(lastReal)].Text, "[br]"))
                return;
            Rewrite(at, spare);
            return;
        }
    }

    // A written line set again, widened by spare blanks, in its place.
    void Rewrite(const TWritten &at, int spare)
    {
        const bool indent = IndentToken;
        IndentToken = HadIndent && at.First == 0;
        WriteLine(at.First, at.Last, spare);
        IndentToken = indent;
        Out[at.Out] = Out.back();
        Out.pop_back();
        Written.pop_back();
    }

    // Widens by spare blanks the last piece written on the row being set that has gaps of its own.
    bool SpreadPieceBefore(int spare)
    {
        for (size_t w = Written.size(); w-- > 0;) {
            const TWritten at = Written[w];
            if (Starts(Out[at.Out], "[fn](") || Trim(Out[at.Out]) == "[&]")
                continue;
            int lastReal = at.Last;
            while (lastReal > at.First && IsTag(T[size_t(lastReal)]))
                --lastReal;
            bool gaps = false;
            for (int i = at.First; i < lastReal && !gaps; ++i)
                gaps = !T[size_t(i)].Gap.empty();
            if (gaps && !Has(T[size_t(lastReal)].Text, "[br]")) {
                Rewrite(at, spare);
                return true;
            }
            // On to the piece before when this one was joined to it.
            size_t o = at.Out;
            while (o > 0 && Starts(Out[o - 1], "[fn]("))
                --o;
            if (o == 0 || Trim(Out[o - 1]) != "[&]")
                return false;
        }
        return false;
    }

    // Splits token k at a hyphenation point so that its head fits into spare spaces.
    // True when split (token k becomes the head, tailOut the rest); spareOut gets what is left.
    // joins: the word has two or more pieces and every one of them fits within the tolerance, so
    // that the whole word joins the line.
    // limit: the most pixels the head may take, its hyphen included, for the line's gaps to hold it.
    bool TrySplit(size_t k, int spare, int limit, int &spareOut, bool &joins, TBreakToken &tailOut)
    {
        joins = false;
        TBreakToken &w = T[k];
        AnsiString hy = HyphenateWord(w.Text);
        TStrings pieces;
        AnsiString cur;
        for (char c : hy) {
            if (c == HyphMark) {
                pieces.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        pieces.push_back(cur);
        if (pieces.size() < 2)
            return false;
        int style = StyleFromInnerTags(w.Text);
        if (style == 0)
            style = w.Style;
        const TMeasurer m = MeasurerOf(w);
        int H = m.Width(AnsiString(OpenerOf(style)) + "-" + CloserOf(style));
        int room = int(Round(double(spare) * S));
        int tol = int(Round(S * 2.0 / 3.0));
        int A = 0;
        size_t head = 0; // pieces in the head
        for (size_t i = 0; i < pieces.size(); ++i) {
            int pw = m.Width(AnsiString(OpenerOf(style)) + VisibleText(pieces[i]) + CloserOf(style));
            if (A + pw + H > limit) {
                head = i;
                break;
            }
            if (A + pw + H == room) {
                head = i + 1;
                A += pw;
                break;
            }
            if (A + pw + H > room + tol) {
                head = i;
                break;
            }
            A += pw;
            head = i + 1;
        }
        joins = head == pieces.size();
        if (head == 0 || head >= pieces.size())
            return false;
        AnsiString headText, tailText;
        for (size_t i = 0; i < pieces.size(); ++i)
            (i < head ? headText : tailText) += pieces[i];
        if (Env.State.HyphMode == 1 && VisibleText(headText).size() == 2)
            return false;
        int headW = m.Width(AnsiString(OpenerOf(style)) + VisibleText(headText) + "-" + CloserOf(style));
        tailOut = SplitToken(k, headText + "-", headW, tailText, std::max(0, w.Width - headW + H));
        spareOut = std::max(0, spare - int(Round(double(headW) / S)));
        return true;
    }

    // Token k becomes its head (headW wide), ending its line; the tail (tailW wide) that it
    // returns starts the next line with the word's tags, style and gap.
    TBreakToken SplitToken(size_t k, AnsiString headText, int headW, AnsiString tailText, int tailW)
    {
        TBreakToken &w = T[k];
        TBreakToken tail = WithText(w, std::move(tailText), tailW);
        w.Text = std::move(headText);
        w.Width = headW;
        w.Close.clear();
        w.Gap = "";
        if (w.StyleIn >= 0) { // the head ends where the tail starts
            w.StyleOut = CodeOfFlags(FlagsAfterTags(FlagsOfCode(w.StyleIn), w.Text));
            tail.StyleIn = w.StyleOut;
        }
        tail.Open = w.Open; // empty: the line-start rule reopens the style
        return tail;
    }

    // A token with the fields of w but another text (w's own is not copied).
    static TBreakToken WithText(TBreakToken &w, AnsiString text, int width)
    {
        AnsiString own = std::move(w.Text);
        TBreakToken t = w;
        w.Text = std::move(own);
        t.Text = std::move(text);
        t.Width = width;
        return t;
    }

    // Measures in the font and size the token is set in.
    TMeasurer MeasurerOf(const TBreakToken &t) const
    {
        return t.Font.empty() ? TMeasurer{Canvas, Font, Size + Delta()} : TMeasurer{Canvas, t.Font, t.Size};
    }

    // A word no hyphen may go into: a link, an address or a path, or text that a font change sets
    // in a monospaced font (a command), or a piece cut off one: a hyphen there reads as one of its
    // characters.
    bool NoHyphenIn(const TBreakToken &t) const
    {
        return t.NoHyphen || Has(t.Text, "[r](") || t.Font == "Courier New" ||
               IsAddressOrPath(VisibleText(t.Text));
    }

    // Cuts token k, wider than the room left on its line, at the room's edge: its head (at least
    // minHead characters) ends the line, with a hyphen where one may stand, and tailOut gets the
    // rest. False when not even minHead characters fit, or the word is not to be cut: a formula,
    // a link whose text holds a blank.
    bool CutAtEdge(size_t k, int room, size_t minHead, TBreakToken &tailOut)
    {
        TBreakToken &w = T[k];
        if (w.Open == "[s]" || room <= 0)
            return false;
        const TMeasurer m = MeasurerOf(w);
        if (Has(w.Text, "[r]("))
            return CutLink(k, m, room, minHead, tailOut);
        w.NoHyphen = NoHyphenIn(w);
        TEdgeCutter cutter(w.Text, m, w.Style, !Env.State.NoHyphenation && !w.NoHyphen, size_t(room / (2 * S)));
        int headW = 0;
        bool all = false;
        const size_t at = cutter.Fit(0, room, minHead, headW, all);
        if (at == 0)
            return false;
        AnsiString tailText = w.Text.substr(at);
        const int tailW = WordWidth(m, tailText, w.Style);
        tailOut = SplitToken(k, cutter.Head(0, at), headW, std::move(tailText), tailW);
        return true;
    }

    // Writes piece, a head cut off token j, as a line of its own in j's place; in: the style code
    // carried into it (negative: none), carried on past it; head: the piece written.
    void WritePieceLine(size_t j, TBreakToken piece, int &in, std::optional<TBreakToken> &head)
    {
        piece.Close.clear();
        piece.Gap = "";
        if (in >= 0) {
            piece.StyleIn = in;
            piece.StyleOut = in = CodeOfFlags(FlagsAfterTags(FlagsOfCode(in), piece.Text));
        }
        std::swap(T[j], piece);
        WriteLine(int(j), int(j), -1);
        std::swap(T[j], piece);
        head = std::move(piece);
    }

    // Token j, the tail of a word cut at the end of the line before (head: its head written
    // there), cut on at the column's edge as long as it is wider than the column, each head a
    // line, as the loop of Run would cut it; its text is taken off once, at the end.
    void CutOnward(size_t j, std::optional<TBreakToken> &head)
    {
        TBreakToken &t = T[j];
        if (t.Width <= Width || t.Open == "[s]" || (head && (Has(head->Text, "[fn]") || Has(head->Text, "[&]"))))
            return;
        // Marks that would end, join or fill its lines are left to the loop.
        for (const char *mark : {"[fn]", "[&]", "[fl]", "[ml]", "[%]"})
            if (Has(t.Text, mark))
                return;
        if (Has(t.Text, "[r]("))
            return CutLinkOnward(j, head);
        const TMeasurer m = MeasurerOf(t);
        TEdgeCutter cutter(t.Text, m, t.Style, !Env.State.NoHyphenation && !NoHyphenIn(t), size_t(Width / (2 * S)));
        if (const size_t br = t.Text.find("[br]"); br != AnsiString::npos && br < cutter.LastCharacter())
            return;
        size_t from = 0;
        int in = t.StyleIn, rest = -1;
        for (;;) {
            int headW = 0;
            bool all = false;
            const size_t at = cutter.Fit(from, Width, 1, headW, all);
            if (all) {
                rest = cutter.PlainWidth(from, t.Text.size());
                if (rest <= Width)
                    break; // it goes on a line with what follows, or stands alone
            }
            if (at == 0)
                break;
            WritePieceLine(j, WithText(t, cutter.Head(from, at), headW), in, head);
            from = at;
            rest = -1;
        }
        if (from == 0)
            return;
        t.Text.erase(0, from);
        t.StyleIn = in;
        t.Width = rest >= 0 ? rest : WordWidth(m, t.Text, t.Style);
    }

    // A link token taken apart: style opener, link index and text, what follows the link.
    struct TLinkParts {
        AnsiString Prefix, Text, Suffix;
        int Opener = 0, Index = -1;
    };

    // The parts of a link token that may be cut: its short form after no more than a style
    // opener, to a known target, its text free of blanks, brackets and quotes.
    bool LinkPartsOf(const TBreakToken &w, TLinkParts &l) const
    {
        const size_t p = w.Text.find("[r](");
        size_t end = 0;
        LinkCutChars.fetch_add(w.Text.size(), std::memory_order_relaxed);
        l.Prefix = w.Text.substr(0, p);
        l.Opener = CodeOfTag(std::string_view(l.Prefix), true);
        if (!ParseLinkAt(w.Text, p, l.Index, l.Text, end) || l.Index < 0 ||
            l.Index >= int(Env.State.LinkTargets.size()) || (!l.Prefix.empty() && l.Opener <= 0) ||
            l.Text.find_first_of(" [\"") != AnsiString::npos)
            return false;
        l.Suffix = w.Text.substr(end);
        return true;
    }

    // The link text of l from its character from on, cut at the room's edge: the head (at least
    // minHead characters, at characters from..from+headLen) keeps the link's index, the tail
    // becomes a link of its own to the same target, registered as the last one (tailIndex).
    // headW: the head's width; tailW: the tail's, measured as far as it passes the column.
    bool CutLinkText(const TLinkParts &l, size_t from, const TMeasurer &m, int room, size_t minHead,
                     size_t &headLen, int &headW, int &tailW, int &tailIndex)
    {
        TGeneratorState &st = Env.State;
        const size_t size = l.Text.size() - from;
        if (l.Text.compare(from, AnsiString::npos, "pglink") == 0 || size < minHead + 1)
            return false;
        auto styled = [&](const AnsiString &t) { return AnsiString(OpenerOf(l.Opener)) + t + CloserOf(l.Opener); };
        // Heads of minHead characters and more, one left after them.
        const size_t fitting =
            CountFitting(size_t(room / (2 * S)), [&](size_t i) { return minHead + i < size; },
                         [&](size_t i) { return m.Width(styled(l.Text.substr(from, minHead + i))) <= room; });
        if (fitting == 0)
            return false;
        const size_t lo = minHead + fitting - 1;
        st.LinkTargets.push_back(st.LinkTargets[size_t(l.Index)]);
        for (TStrings *t : {&st.LinkLefts, &st.LinkRights, &st.LinkTops, &st.LinkBottoms, &st.LinkRecs})
            t->push_back("");
        tailIndex = int(st.LinkTargets.size()) - 1;
        headLen = lo;
        LinkCutChars.fetch_add(lo, std::memory_order_relaxed);
        headW = m.Width(styled(l.Text.substr(from, lo)));
        // A tail longer than a line is measured as far as it passes the column: no more is asked of
        // it before it is cut again.
        const size_t probe = 2 * lo + 16, tail = size - lo;
        tailW = tail > probe ? m.Width(styled(l.Text.substr(from + lo, probe))) : 0;
        if (tailW <= Width)
            tailW = m.Width(styled(l.Text.substr(from + lo) + VisibleText(l.Suffix)));
        return true;
    }

    // The text of a link token of l with the index and the link text given.
    static AnsiString LinkToken(const TLinkParts &l, int index, const AnsiString &text, bool suffix)
    {
        return l.Prefix + "[r](" + IntToStr(index) + ",\"" + text + "\")" + (suffix ? l.Suffix : AnsiString());
    }

    // A link (its short form, after no more than a style opener) cut at the room's edge: the head
    // keeps its index, the tail becomes a link of its own to the same target.
    bool CutLink(size_t k, const TMeasurer &m, int room, size_t minHead, TBreakToken &tailOut)
    {
        TLinkParts l;
        size_t lo = 0;
        int headW = 0, tailW = 0, tailIndex = -1;
        if (!LinkPartsOf(T[k], l) || !CutLinkText(l, 0, m, room, minHead, lo, headW, tailW, tailIndex))
            return false;
        LinkCutChars.fetch_add(l.Text.size(), std::memory_order_relaxed);
        tailOut = SplitToken(k, LinkToken(l, l.Index, l.Text.substr(0, lo), false), headW,
                             LinkToken(l, tailIndex, l.Text.substr(lo), true), tailW);
        return true;
    }

    // Link token j, the tail of a link cut at the end of the line before, cut on as CutOnward cuts
    // a word: each head a line of its own and a link of its own, the text taken off once, at the end.
    void CutLinkOnward(size_t j, std::optional<TBreakToken> &head)
    {
        TBreakToken &t = T[j];
        TLinkParts l;
        if (!LinkPartsOf(t, l))
            return;
        const TMeasurer m = MeasurerOf(t);
        size_t from = 0;
        int in = t.StyleIn, index = l.Index, width = t.Width;
        while (width > Width) {
            size_t lo = 0;
            int headW = 0, tailW = 0, tailIndex = -1;
            if (!CutLinkText(l, from, m, Width, 1, lo, headW, tailW, tailIndex))
                break;
            WritePieceLine(j, WithText(t, LinkToken(l, index, l.Text.substr(from, lo), false), headW), in, head);
            from += lo;
            index = tailIndex;
            width = tailW;
        }
        if (from == 0)
            return;
        LinkCutChars.fetch_add(l.Text.size() - from, std::memory_order_relaxed);
        t.Text = LinkToken(l, index, l.Text.substr(from), true);
        t.StyleIn = in;
        t.Width = width;
    }

    // Drops the "[&]" that joins the next line to the written ones (font changes may follow it);
    // false when the written lines end otherwise.
    bool Unjoin(int rowWidth)
    {
        for (size_t k = Out.size(); k-- > 0;) {
            if (Starts(Out[k], "[fn]("))
                continue;
            if (Trim(Out[k]) != "[&]")
                return false;
            Out.erase(Out.begin() + std::ptrdiff_t(k));
            std::erase_if(Written, [&](const TWritten &w) { return w.Out == k; });
            for (TWritten &w : Written)
                w.Out -= w.Out > k ? 1 : 0;
            Rejustify(k, rowWidth);
            return true;
        }
        return false;
    }

    void Run(TStrings &input, bool firstIndent, int level)
    {
        int sw = 0, sh = 0;
        SpaceMetrics(Canvas, Font, Size + Delta(), sw, sh);
        S = std::max(1, sw);
        const int unit = std::max(1, TMeasurer{Canvas, Font, Size + Delta()}.Width("[s]Space(1)[/s]"));
        Reach = int(std::floor(S * (1 - MinGapShare) / unit)) * unit;
        AnsiString all;
        for (const AnsiString &l : input)
            all += l;
        if (IsBlank(all)) {
            Out.push_back(" ");
            return;
        }
        if (input.size() > 1 && input[0].empty())
            firstIndent = false;
        size_t n = input.size();
        T = TokenizeParagraph(Env, Canvas, Font, Size, input, firstIndent, level, S, Width < 0, IndentToken);
        HadIndent = IndentToken;
        if (T.empty()) {
            Out.push_back(" ");
            return;
        }
        GapPass(n);
        const int count = int(T.size());
        int last = -1;
        int L = 0;
        // The gaps from the segment's start up to the line's first token and their blanks (they never change
        // once their line is written), so that fitting a token costs no walk back over the segment.
        int segmentGaps = 0, segmentBlanks = 0;
        // A word split at the end of the previous line: its head was written there and its tail
        // took its place in the table; the head still counts as the token before the line.
        std::optional<TBreakToken> head;
        while (last + 1 < count) {
            int first = last + 1;
            const TBreakToken *before1 = first > 0 ? &T[size_t(first - 1)] : nullptr;
            const TBreakToken *before2 = first > 1 ? &T[size_t(first - 2)] : nullptr;
            if (head) {
                before2 = before1;
                before1 = &*head;
            }
            // A font change and the "[&]" around it go on with the line the text before them
            // started; so does the return to the paragraph's font, which the region's "[br]" ends.
            bool cont = (before2 && Has(before1->Text, "[fn]") && Has(before2->Text, "[&]")) ||
                        (before1 && Has(before1->Text, "[&]")) || Has(T[size_t(first)].Text, "[&]") ||
                        (before1 && Trim(before1->Text) == "[br]" && Has(T[size_t(first)].Text, "[fn](0)"));
            head.reset();
            if (!cont) {
                L = 0;
                segmentGaps = 0;
                segmentBlanks = 0;
            }
            if (Width < 0) {
                int tw = 0;
                for (int i = first; i < count; ++i)
                    tw += T[size_t(i)].Width;
                tw += GapWidth(first, count - 2);
                int spare = -1;
                if (-Width > tw && !(first == 0 && count == 1))
                    spare = int(Round(double(-Width - tw) / S));
                if (spare > 0 && first == 0 && count == 2 && Starts(T[0].Text, "[sp]")) {
                    // A blank tag and one word: the word goes to the line's end.
                    TBreakToken &w = T[1];
                    w.Text = "[sp](" + IntToStr(spare + 1) + ")" + w.Open + w.Text + w.Close;
                    w.Open.clear();
                    w.Close.clear();
                    T[0].Gap.clear();
                    spare = -1;
                }
                WriteLine(first, count - 1, spare);
                return;
            }
            int k = first;
            int lineLast = -1, spare = -1;
            int gaps = segmentGaps;     // the gaps from the segment's start up to token k
            int blanks = segmentBlanks; // the blanks in those gaps
            std::optional<TBreakToken> tail;
            bool overhangs = false;
            for (; k < count; ++k) {
                TBreakToken &t = T[size_t(k)];
                if (Has(t.Text, "[fn](")) {
                    lineLast = k;
                    break;
                }
                if (Has(t.Text, "[&]")) {
                    lineLast = k == first ? k : k - 1;
                    break;
                }
                // A bare break takes no room, nor does the gap before it (a line ends trimmed).
                const bool bareBreak = Trim(t.Text) == "[br]" && t.Width == 0;
                const int glued = GluedFollowerWidth(k);
                if (bareBreak || t.Width + glued + L + gaps <= Width) {
                    L += t.Width;
                    if (k == count - 1 || Has(t.Text, "[br]")) {
                        lineLast = k;
                        break;
                    }
                    gaps += GapWidth(k, k);
                    blanks += SpaceCount(t.Gap);
                    continue;
                }
                // A word wider than the column is cut at the edge of its room, as often as it
                // needs: its head fills the line, after the words before it when a few of its
                // characters fit there.
                if (Env.BreakLongWords && t.Width > Width) {
                    const int room = Width - (L + gaps);
                    TBreakToken rest;
                    if (CutAtEdge(size_t(k), room, k == first ? 1 : 3, rest)) {
                        L += t.Width;
                        lineLast = k;
                        spare = k == first ? -1 : std::max(0, int(Trunc(double(room - t.Width) / S)));
                        tail = std::move(rest);
                        break;
                    }
                }
                if (k == first && L + gaps > 0 && Unjoin(L + gaps)) {
                    // Text after a font change that does not fit after the text before it
                    // starts a line of its own.
                    L = gaps = blanks = segmentGaps = segmentBlanks = 0;
                    --k;
                    continue;
                }
                if (k == first) { // a word wider than the column stands alone
                    L += t.Width;
                    lineLast = k;
                    overhangs = t.Open != "[s]" && L + gaps > Width; // a formula is named as one
                    break;
                }
                // Overflow of token k.
                int lastReal = k - 1;
                while (lastReal > first && IsTag(T[size_t(lastReal)]))
                    --lastReal;
                AnsiString savedGap = T[size_t(lastReal)].Gap;
                const int savedGapWidth = GapWidth(lastReal, lastReal);
                T[size_t(lastReal)].Gap = "";
                spare = int(Round(double(Width - (L + gaps - savedGapWidth)) / S));
                AnsiString vis = VisibleText(t.Text);
                bool isFormula = t.Open == "[s]";
                bool isLink = Has(t.Text, "[r](");
                // A word the rules below take onto a line it does not fit: only when narrowing
                // the line's gaps to the least share of a blank makes it fit; else the line is
                // broken before it, so that no line passes its column.
                // Not a word that a closing mark after a font change follows, nor one a bare break
                // follows: the line would end between them.
                const bool breakNext = k + 1 < count && Trim(T[size_t(k) + 1].Text) == "[br]" && T[size_t(k) + 1].Width == 0;
                auto squeezable = [&] {
                    const int over = L + t.Width + gaps - Width;
                    return glued == 0 && !breakNext && over <= blanks * Reach;
                };
                if (spare <= 0 && isLink && t.Width <= S && squeezable()) {
                    T[size_t(lastReal)].Gap = savedGap;
                    lineLast = k;
                    L += t.Width; // text joined after it starts past it
                    spare = 0;
                    break;
                }
                if (spare > 0 && !isFormula && !isLink && vis.size() <= 3 && int(vis.size()) <= spare && squeezable()) {
                    T[size_t(lastReal)].Gap = savedGap;
                    lineLast = k;
                    L += t.Width;
                    spare -= int(vis.size());
                    break;
                }
                if (spare < 0 && vis.size() <= 1 && !isFormula && squeezable()) {
                    T[size_t(lastReal)].Gap = savedGap;
                    lineLast = k;
                    L += t.Width;
                    spare = 0;
                    break;
                }
                lineLast = k - 1;
                spare = std::max(spare, 0);
                if (spare <= 0) {
                    if (T[size_t(lineLast)].Open == "[s]" && lineLast > first) {
                        spare = int(Trunc(double(T[size_t(lineLast)].Width) / S)) + 1;
                        if (lineLast == lastReal)
                            T[size_t(lastReal)].Gap = savedGap; // it goes on with the next line
                        --lineLast;
                    } else {
                        spare = -1;
                    }
                    break;
                }
                if (!isFormula && !Env.State.NoHyphenation && !vis.empty() && !isLink && !NoHyphenIn(t)) {
                    int left = spare;
                    bool joins = false;
                    TBreakToken rest;
                    // What the line's gaps, narrowed as fitting narrows them, leave for the head.
                    const int limit = Width - (L + gaps) + blanks * Reach;
                    if (TrySplit(size_t(k), spare, limit, left, joins, rest)) {
                        T[size_t(lastReal)].Gap = savedGap; // the head follows it on this line
                        lineLast = k;
                        spare = left;
                        tail = std::move(rest);
                    } else if (joins && squeezable()) {
                        T[size_t(lastReal)].Gap = savedGap; // the whole word follows it
                        lineLast = k;
                        L += t.Width;
                        spare = std::max(0, spare - int(Round(double(T[size_t(k)].Width) / S)));
                    }
                }
                break;
            }
            if (lineLast < 0)
                lineLast = count - 1;
            bool ended = (lineLast == count - 1 && !tail) || Has(T[size_t(lineLast)].Text, "[br]") ||
                         Has(T[size_t(lineLast)].Text, "[fn](") || Has(T[size_t(lineLast)].Text, "[&]");
            if (ended && spare < 0)
                spare = -1;
            if (lineLast == 0 && count > 1 && spare > 0 && T[0].Gap.empty())
                spare = -1;
            // A row whose last piece has no gap of its own: its spare widens the piece before.
            if (cont && !ended && spare > 0 && first > 0) {
                bool gapless = true;
                for (int i = first; i < lineLast && gapless; ++i)
                    gapless = T[size_t(i)].Gap.empty();
                if (gapless && SpreadPieceBefore(spare))
                    spare = -1;
            }
            WriteLine(first, lineLast, ended && !Has(T[size_t(lineLast)].Text, "[fl]") ? -1 : spare);
            if (overhangs && Env.BreakLongWords)
                Env.Overwide.push_back(Out.back());
            last = lineLast;
            if (tail) { // the tail starts the next line in the head's place
                head = std::move(T[size_t(lineLast)]);
                T[size_t(lineLast)] = std::move(*tail);
                last = lineLast - 1;
                if (Env.BreakLongWords)
                    CutOnward(size_t(lineLast), head);
            }
            segmentGaps += GapWidth(first, last);
            for (int i = first; i <= last; ++i)
                segmentBlanks += SpaceCount(T[size_t(i)].Gap);
        }
    }
};

} // namespace

void BreakParagraph(TBreakEnv &env, TCanvas &canvas, const AnsiString &fontName, int size, TStrings &input,
                    TStrings &output, int width, bool firstIndent, int level)
{
    TBreaker b{env, canvas, fontName, size, width, 1, {}, false, 0, output};
    b.Run(input, firstIndent, level);
}

uint64_t LinkCutWork() { return LinkCutChars.load(std::memory_order_relaxed); }

void CarryStylesAcrossLines(TStrings &lines, size_t first)
{
    int open = 0; // flags in force after the lines so far
    for (size_t k = first; k < lines.size(); ++k) {
        AnsiString &l = lines[k];
        const AnsiString t = TrimLeft(l);
        if (IsBlank(t) || Starts(t, "[fn](") || Trim(t) == "[&]")
            continue;
        if (open != 0 && !Starts(t, OpenerOf(CodeOfFlags(open))))
            l = OpenerOf(CodeOfFlags(open)) + t;
        open = FlagsAfterTags(open, l);
        if (open != 0) // closed before the paragraph's end tag
            l.insert(Ends(TrimRight(l), "[/p]") ? TrimRight(l).size() - 4 : l.size(), CloserOf(CodeOfFlags(open)));
    }
}
