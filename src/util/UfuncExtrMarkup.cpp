/*
 * Reads, checks and rewrites the bracket tags of the document text: styles, colours, spaces,
 * formulas, links and attributes. MapCharStyles breaks a text into runs with a style code each,
 * and ApplyStyleToWords turns such runs back into tags. FormulaSpans finds the formulas with the
 * letters glued to them, and CheckFormulaTags rebuilds the line from these spans. SetCurrentColor
 * writes the colour in force to the generator context and SplitColorTags starts from it; the other
 * routines work on their arguments alone.
 */
#include "util/UfuncExtrMarkup.h"

#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "util/UfuncExtrCore.h"

#include <algorithm>
#include <climits>

namespace {

constexpr size_t npos = std::string_view::npos;

// An index equal to the size is allowed and matches no tag; a larger one makes compare throw, so
// callers must stay within the text.
bool At(std::string_view text, size_t i, std::string_view tag) { return text.compare(i, tag.size(), tag) == 0; }

// Argument of a tag whose text ends with "(" at index open: the text up to the matching ")".
// End is the index after the ")"; false when the "(" is never closed.
bool TagArgument(std::string_view text, size_t open, std::string_view &arg, size_t &end)
{
    // FindClosingBracket takes and returns positions counted from 1, so its result is also the
    // 0-based index after the ")". For "[sp](3)" open is 4 and q is 7, which gives the argument
    // "3" at index 5 with length 7 - 2 - 4 = 1.
    int q = FindClosingBracket(text, "(", ")", static_cast<int>(open) + 1);
    if (q == 0)
        return false;
    arg = text.substr(open + 1, static_cast<size_t>(q) - 2 - open);
    end = static_cast<size_t>(q);
    return true;
}

// Number argument of a tag; anything that is not a number counts as 0.
int64_t NumberArg(std::string_view arg) { return ParseInt(arg).value_or(0); }

AnsiString SpTag(int64_t n) { return "[sp](" + IntToStr(n) + ")"; }

struct StyleTag {
    std::string_view Text;
    char Code;
};
// Pairs stand before single tags because the first match wins; a pair is then consumed in one step
// under its combined code.
constexpr StyleTag OpeningTags[] = {{"[i][u]", '4'}, {"[u][i]", '4'}, {"[i][b]", '5'}, {"[b][i]", '5'},
                                    {"[b][u]", '6'}, {"[u][b]", '6'}, {"[i]", '1'},    {"[b]", '2'},
                                    {"[u]", '3'}};
constexpr StyleTag ClosingTags[] = {{"[/u][/i]", '4'}, {"[/i][/u]", '4'}, {"[/b][/i]", '5'}, {"[/i][/b]", '5'},
                                    {"[/u][/b]", '6'}, {"[/b][/u]", '6'}, {"[/i]", '1'},      {"[/b]", '2'},
                                    {"[/u]", '3'}};

// The parameter fixes the table size at nine, so a tag added to a table needs this number changed
// in step.
const StyleTag *MatchStyleTag(std::string_view text, size_t i, const StyleTag (&tags)[9])
{
    for (const auto &t : tags)
        if (At(text, i, t.Text))
            return &t;
    return nullptr;
}

// Style codes as flags (1 italic, 2 bold, 4 underline) and back; bold italic underlined is 7.
int FlagsOf(char code)
{
    switch (code) {
    case '1': return 1;
    case '2': return 2;
    case '3': return 4;
    case '4': return 1 | 4;
    case '5': return 1 | 2;
    case '6': return 2 | 4;
    case '7': return 1 | 2 | 4;
    default: return 0;
    }
}

char CodeOfFlags(int flags)
{
    // Indexed by the flag sum, which is not the order of the codes: italic and bold make 3 and
    // give '5', italic and underline make 5 and give '4'.
    static const char codes[] = {'0', '1', '2', '5', '3', '4', '6', '7'};
    return codes[flags & 7];
}

std::string_view OpenTagsOf(char code)
{
    switch (code) {
    case '1': return "[i]";
    case '2': return "[b]";
    case '3': return "[u]";
    case '4': return "[i][u]";
    case '5': return "[i][b]";
    case '6': return "[b][u]";
    case '7': return "[i][b][u]";
    default: return {};
    }
}

// Closers come in the reverse order of the openers in OpenTagsOf, so the written tags nest. The
// two switches must be changed together.
std::string_view CloseTagsOf(char code)
{
    switch (code) {
    case '1': return "[/i]";
    case '2': return "[/b]";
    case '3': return "[/u]";
    case '4': return "[/u][/i]";
    case '5': return "[/b][/i]";
    case '6': return "[/u][/b]";
    case '7': return "[/u][/b][/i]";
    default: return {};
    }
}

// The letters count in this order alone: "ib" is known, "bi" is not and gives '0', which adds no
// tags.
char CodeOfStyleName(std::string_view style)
{
    if (style == "i") return '1';
    if (style == "b") return '2';
    if (style == "u") return '3';
    if (style == "iu") return '4';
    if (style == "ib") return '5';
    if (style == "bu") return '6';
    return '0';
}

// Removes the brackets of every "[" ... "]" pair whose inner text is blank. A blank inner text
// holds no bracket and no quote, so the pair's "]" is simply the first non-blank character after
// the "[" (what FindClosingBracket would find), which keeps this linear.
AnsiString RemoveBlankBracketPairs(std::string_view text, bool &removed)
{
    std::vector<bool> drop(text.size(), false);
    for (size_t p = text.find('['); p != npos; p = text.find('[', p + 1)) {
        size_t q = p + 1;
        while (q < text.size() && ufx::IsBlankChar(text[q]))
            ++q;
        if (q >= text.size() || text[q] != ']')
            continue;
        // The brackets alone are marked and the blanks between them stay: "a[ ]b" becomes "a b".
        // Outer brackets are not looked at again, so "[[ ]]" leaves "[ ]".
        drop[p] = drop[q] = true;
        removed = true;
    }
    AnsiString out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!drop[i])
            out += text[i];
    return out;
}

} // namespace

AnsiString TableTagLine(std::string_view path)
{
    // A path with a space needs quotes round it; one that already holds a quote is left as it is.
    const bool quoted = path.find(' ') != std::string_view::npos && path.find('"') == std::string_view::npos;
    return quoted ? "[t](\"" + AnsiString(path) + "\")" : "[t](" + AnsiString(path) + ")";
}

AnsiString ExpandSpTags(std::string_view text, std::string_view fill)
{
    AnsiString out;
    size_t i = 0;
    for (size_t p = text.find("[sp]("); p != npos; p = text.find("[sp](", i)) {
        std::string_view arg;
        size_t end = 0;
        out.append(text.substr(i, p - i));
        if (!TagArgument(text, p + 4, arg, end)) {
            // An unclosed tag is copied as plain text and the search goes on right behind it.
            out.append("[sp](");
            i = p + 5;
            continue;
        }
        // An argument that is not a number counts as 0, so its tag vanishes; the upper bound
        // limits what a single tag can add to the output.
        int64_t n = std::clamp<int64_t>(NumberArg(arg), 0, MaxSpTagCount);
        for (int64_t k = 0; k < n; ++k)
            out.append(fill);
        i = end;
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

AnsiString ExpandLeadingSpTag(std::string_view text, std::string_view fill)
{
    std::string_view arg;
    size_t end = 0;
    // Acts on a tag at the very first character; later "[sp]" tags stay in the text.
    if (!At(text, 0, "[sp](") || !TagArgument(text, 4, arg, end))
        return AnsiString(text);
    AnsiString out;
    int64_t n = std::clamp<int64_t>(NumberArg(arg), 0, MaxSpTagCount);
    for (int64_t k = 0; k < n; ++k)
        out.append(fill);
    out.append(text.substr(end));
    return out;
}

// The result is the tag's length, so a caller can use it both as the test and as the step over the
// tag.
size_t UndrawnTagAt(std::string_view text, size_t i)
{
    for (std::string_view tag : {"[pp]", "[br]", "[p]", "[/p]"})
        if (At(text, i, tag))
            return tag.size();
    return 0;
}

// Fills two parallel lists: runCodes[k] is the style of runTexts[k], '0' plain, '1' to '7' a style
// and '9' a formula. "a[b]b[/b]" gives "a" with '0' and "b" with '2'. Both lists are appended to,
// not cleared. The result is true when a style or formula took effect or a blank bracket pair was
// removed.
bool MapCharStyles(std::string_view source, TStrings &runTexts, TStrings &runCodes)
{
    AnsiString text = ExpandSpTags(source, " ");
    bool removedPair = false;
    if (text.find("[ ") != AnsiString::npos)
        text = RemoveBlankBracketPairs(text, removedPair);

    // Styles add up: each tag opens or closes its own style, so text under "[b]" and "[i]" at
    // once is bold italic, and a closer ends only its own style. A closer whose style is not
    // open styles the text written before it.
    std::string_view t = text;
    AnsiString plain;
    std::vector<int> flags; // per character written; Formula marks formula characters
    // Style flags add up to 7 at most, so 8 cannot be mistaken for a combination of them. It is
    // compared as a whole value and not mixed with style bits.
    constexpr int Formula = 8;
    int open = 0;
    bool inFormula = false, styled = false;
    // Adds a style to everything written so far except formula characters, which have to keep
    // their mark.
    auto restyle = [&](int add) {
        for (int &f : flags)
            if (f != Formula)
                f |= add;
        styled = true;
    };
    for (size_t i = 0; i < t.size();) {
        if (const StyleTag *tag = MatchStyleTag(t, i, OpeningTags)) {
            open |= FlagsOf(tag->Code);
            i += tag->Text.size();
        } else if (At(t, i, "[s]")) {
            if (!flags.empty() && flags.back() == Formula) {
                // A formula directly after a formula: the two become one, joined by "&".
                plain += '&';
                // The joining "&" needs an entry of its own, since flags must stay as long as
                // plain.
                flags.push_back(Formula);
                styled = true;
            }
            inFormula = true;
            i += 3;
        } else if (const StyleTag *tag = MatchStyleTag(t, i, ClosingTags)) {
            const int f = FlagsOf(tag->Code);
            // Only the styles that are not open reach back: with italic open, "[/b][/i]" makes all
            // earlier text bold and merely ends the italic. "ab[/b]" makes both letters bold.
            if ((open & f) != f)
                restyle(f & ~open);
            open &= ~f;
            i += tag->Text.size();
        } else if (At(t, i, "[/s]")) {
            if (inFormula) {
                inFormula = false;
            } else {
                // A closer without its opener turns everything before it into a formula, in place
                // of the styles set there.
                for (int &f : flags)
                    f = Formula;
                styled = true;
            }
            i += 4;
        } else if (const size_t undrawn = UndrawnTagAt(t, i)) {
            i += undrawn;
        } else {
            plain += t[i++];
            flags.push_back(inFormula ? Formula : open);
            styled = styled || inFormula || open != 0;
        }
    }
    // Text without style, even an empty one, gives a single run with code "0".
    if (!styled) {
        runTexts.push_back(plain);
        runCodes.push_back("0");
        return removedPair;
    }
    for (size_t i = 0; i < plain.size();) {
        size_t j = i;
        // A run is the longest stretch of equal flags, so neighbouring runs differ in their code.
        while (j < plain.size() && flags[j] == flags[i])
            ++j;
        runTexts.push_back(plain.substr(i, j - i));
        runCodes.push_back(AnsiString(1, flags[i] == Formula ? '9' : CodeOfFlags(flags[i])));
        i = j;
    }
    return true;
}

// Leaves the text in one pair of quotes and draws in a "$" standing outside them: f(x) becomes
// "f(x)", "ab"$ becomes "ab$" and $"ab" becomes "$ab". Text already quoted at both ends stays as
// it is.
void StripFormulaQuotes(AnsiString &text)
{
    bool opens = !text.empty() && text.front() == '"';
    bool closes = !text.empty() && text.back() == '"';
    if (text.size() <= 1 || (!opens && !closes)) {
        text = '"' + text + '"';
    } else if (opens && text.back() == '$') {
        text.erase(text.rfind('"'), 1);
        text += '"';
    } else if (text.front() == '$' && closes) {
        text.erase(text.find('"'), 1);
        text.insert(0, 1, '"');
    }
}

namespace {

AnsiString FormulaPart(AnsiString part)
{
    // The part ends up inside "String(...)", where its own brackets would mix with those of the
    // call if they were not quoted.
    if (part.find_first_of("()") != AnsiString::npos)
        StripFormulaQuotes(part);
    return part;
}

// A tag before a formula ends in "]" or ")" and one after it begins with "[", so a span that grows
// does not swallow a neighbouring tag. A "(" before the formula or a ")" after it does join:
// "([s]x[/s])" becomes String("(")&x&String(")").
bool StopsLeft(char c) { return c == ' ' || c == ')' || c == ']' || c == '"'; }
bool StopsRight(char c) { return c == ' ' || c == '[' || c == '"'; }

std::vector<size_t> Occurrences(std::string_view text, std::string_view tag)
{
    std::vector<size_t> at;
    for (size_t p = text.find(tag); p != npos; p = text.find(tag, p + tag.size()))
        at.push_back(p);
    return at;
}

} // namespace

// Spans come in text order and do not overlap; Begin and End cover the tags and the glued letters.
// For "a[s]x[/s]b" the span is 0 to 10 with the text "String(a)&x&String(b)". No value is returned
// when the tags do not pair up.
std::optional<std::vector<TFormulaSpan>> FormulaSpans(const AnsiString &line)
{
    std::vector<size_t> opens = Occurrences(line, "[s]"), closes = Occurrences(line, "[/s]");
    bool mismatch = opens.size() != closes.size();
    // Each closer must start at or after the end of its opener, 3 characters long, and the next
    // opener at or after the end of that closer, 4 long. This rules out nesting and crossed pairs.
    for (size_t i = 0; !mismatch && i < opens.size(); ++i)
        mismatch = closes[i] < opens[i] + 3 || (i + 1 < opens.size() && opens[i + 1] < closes[i] + 4);
    if (mismatch)
        return std::nullopt;
    std::vector<TFormulaSpan> spans;
    size_t pos = 0;
    for (size_t i = 0; i < opens.size(); ++i) {
        size_t s = opens[i], e = closes[i] + 4;
        size_t left = s, right = e;
        // Glued letters join the formula; a word between two formulas goes to the first.
        while (left > pos && !StopsLeft(line[left - 1]))
            --left;
        while (right < line.size() && !StopsRight(line[right]))
            ++right;
        AnsiString before = line.substr(left, s - left), after = line.substr(e, right - e);
        TFormulaSpan f{left, right, {}};
        if (!IsBlank(before))
            f.Text += "String(" + FormulaPart(before) + ")&";
        f.Text += line.substr(s + 3, closes[i] - s - 3);
        if (!IsBlank(after))
            f.Text += "&String(" + FormulaPart(after) + ")";
        spans.push_back(std::move(f));
        // The next span may not reach back beyond this point, which keeps the spans apart for the
        // copying in CheckFormulaTags.
        pos = right;
    }
    return spans;
}

void CheckFormulaTags(AnsiString &line)
{
    // A line without an opener is left alone, a lone "[/s]" included, which MapCharStyles reads in
    // its own way.
    if (line.find("[s]") == AnsiString::npos)
        return;
    const std::optional<std::vector<TFormulaSpan>> spans = FormulaSpans(line);
    if (!spans) {
        MessageDlg(Ansi("Несоответствие числа граничных тегов в матформуле:") + "\r\n" + line, TMsgDlgType::mtError,
                   mbOK);
        // Keeps just the text before the first "[s]", so the replaced line holds no formula tag
        // and a further call raises no second message.
        AnsiString head = line.substr(0, line.find("[s]"));
        bool paragraph = line.find("[p]") != AnsiString::npos || line.find("[pp]") != AnsiString::npos;
        size_t bracket = head.find(']');
        // The first tag of the head gives way to the new "[pp]": "[p]Area " becomes "[pp]Error:
        // Area ".
        if (paragraph && bracket != AnsiString::npos)
            head = "[pp]Error: " + head.substr(bracket + 1);
        else
            head = "[pp]Error: " + head;
        line = head + " . . . . .";
        return;
    }
    AnsiString out;
    size_t pos = 0;
    for (const TFormulaSpan &f : *spans) {
        // The text between spans is copied unchanged; the glued letters are skipped here because
        // f.Text already holds them.
        out += line.substr(pos, f.Begin - pos) + "[s]" + f.Text + "[/s]";
        pos = f.End;
    }
    out += line.substr(pos);
    line = out;
}

// ---- colours and styles ----

namespace {

struct NamedColor {
    std::string_view Name;
    TColor Value;
};
// Values carry blue in the high byte and red in the low one, so red is 0x0000FF and blue 0xFF0000.
constexpr NamedColor ColorTable[] = {
    {"none", clNone},       {"black", 0x000000},  {"maroon", 0x000080}, {"green", 0x008000},
    {"olive", 0x008080},    {"navy", 0x800000},   {"purple", 0x800080}, {"teal", 0x808000},
    {"gray", 0x808080},     {"silver", 0xC0C0C0}, {"red", 0x0000FF},    {"lime", 0x00FF00},
    {"yellow", 0x00FFFF},   {"blue", 0xFF0000},   {"fuchsia", 0xFF00FF}, {"aqua", 0xFFFF00},
    {"white", 0xFFFFFF}};

} // namespace

// Names match exactly, case included; an unknown name gives the same clNone as "none".
TColor ColorByName(std::string_view name)
{
    for (const auto &c : ColorTable)
        if (c.Name == name)
            return c.Value;
    return clNone;
}

void SetCurrentColor(const AnsiString &name, TGeneratorContext &context)
{
    // The name is stored even if the table does not know it; the formula colour then becomes
    // clNone and formula nodes inherit their parent's.
    context.CurColorName = name;
    context.ExprDefaultColor = clNone;
    context.ExprDefaultColor = ColorByName(name);
}

// Matching is exact, and both "psSolid" and an unknown name end at the solid pen.
TPenStyle PenStyleByName(std::string_view name)
{
    if (name == "psDash") return TPenStyle::psDash;
    if (name == "psDot") return TPenStyle::psDot;
    if (name == "psDashDot") return TPenStyle::psDashDot;
    if (name == "psDashDotDot") return TPenStyle::psDashDotDot;
    return TPenStyle::psSolid;
}

// The solid brush has no entry because it is also the result for unknown names.
TBrushStyle BrushStyleByName(std::string_view name)
{
    static constexpr std::pair<std::string_view, TBrushStyle> Styles[] = {
        {"bsClear", TBrushStyle::bsClear},         {"bsHorizontal", TBrushStyle::bsHorizontal},
        {"bsVertical", TBrushStyle::bsVertical},   {"bsFDiagonal", TBrushStyle::bsFDiagonal},
        {"bsBDiagonal", TBrushStyle::bsBDiagonal}, {"bsCross", TBrushStyle::bsCross},
        {"bsDiagCross", TBrushStyle::bsDiagCross}};
    for (const auto &[n, style] : Styles)
        if (name == n)
            return style;
    return TBrushStyle::bsSolid;
}

// Takes the colour tags out of the words and gives each word one colour, splitting words where the
// colour changes: "a[cl](red)b" becomes "a" with the colour so far and "b" with "red". The three
// lists are indexed together. The context is read, not changed, so a colour still in force at the
// end is not carried over to the next call.
bool SplitColorTags(TStrings &words, TStrings &attributes, TStrings &colours, const TGeneratorContext &context)
{
    static constexpr std::string_view Tag = "[cl](", NoneTag = "[cl](none)";
    colours.assign(words.size(), "none");
    // Each word needs an attribute entry, since insertAfter copies attributes[i] to the part split
    // off.
    if (attributes.size() < words.size())
        attributes.resize(words.size());
    AnsiString inForce = context.CurColorName.empty() ? AnsiString("none") : context.CurColorName;
    bool noneMode = false, found = false;
    auto insertAfter = [&](size_t i, const AnsiString &word, const AnsiString &colour) {
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, word);
        attributes.insert(attributes.begin() + static_cast<std::ptrdiff_t>(i) + 1, attributes[i]);
        colours.insert(colours.begin() + static_cast<std::ptrdiff_t>(i) + 1, colour);
    };
    for (size_t i = 0; i < words.size(); ++i) {
        AnsiString w = words[i];
        size_t p = w.find(Tag);
        AnsiString colourHere = noneMode ? AnsiString("none") : inForce;
        if (p == AnsiString::npos) {
            colours[i] = colourHere;
            continue;
        }
        found = true;
        size_t first = w.find_first_not_of(' ');
        // A tag behind leading spaces or directly after a quote is handled in place; any other
        // position in the word forces a split.
        if (p != first && !(p > 0 && w[p - 1] == '"')) {
            // The tag starts a word of its own, visited next.
            words[i] = w.substr(0, p);
            colours[i] = colourHere;
            // The "none" is provisional: the new word is the next one visited and gets its colour
            // there.
            insertAfter(i, w.substr(p), "none");
            continue;
        }
        std::string_view arg;
        size_t end = 0;
        // Without a closing bracket the rest of the word is taken as the colour name and no text
        // remains behind it.
        if (!TagArgument(w, p + Tag.size() - 1, arg, end)) {
            arg = std::string_view(w).substr(p + Tag.size());
            end = w.size();
        }
        AnsiString name(arg);
        w = w.substr(0, p) + w.substr(end); // spaces (or a quote) before the tag stay in front
        if (name == "none") {
            noneMode = true;
            colourHere = "none";
        } else {
            inForce = name;
            noneMode = false;
            colourHere = name;
        }
        // A colour tag later in the same word: "[cl](none)" ends the colour there, any other
        // starts a word of its own.
        size_t next = w.find(Tag);
        words[i] = w;
        colours[i] = colourHere;
        if (next == AnsiString::npos)
            continue;
        if (w.compare(next, NoneTag.size(), NoneTag) == 0) {
            AnsiString before = w.substr(0, next), after = w.substr(next + NoneTag.size());
            // A closing quote alone stays with the word it closes and does not become a word of
            // its own.
            if (after == "\"")
                before += after;
            words[i] = before;
            noneMode = true;
            if (!after.empty() && after != "\"")
                insertAfter(i, after, "none");
        } else {
            // With two tags in a row this part can be empty: "[cl](red)[cl](blue)x" leaves an
            // empty red word before the blue "x".
            words[i] = w.substr(0, next);
            insertAfter(i, w.substr(next), "none");
        }
    }
    // Colours then read "none" throughout, also when the context has a colour in force; the false
    // result tells the caller that no tag was met.
    if (!found)
        colours.assign(words.size(), "none");
    return found;
}

// Colour tags go with their arguments in either mode; keepStyles spares the italic, bold and
// underline tags.
AnsiString StripStyleTags(std::string_view text, bool keepStyles)
{
    static constexpr std::string_view StyleTags[] = {"[i]", "[b]", "[u]", "[/i]", "[/b]", "[/u]"};
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (At(text, i, "[cl](")) {
            std::string_view arg;
            size_t end = 0;
            // An unclosed "[cl](" loses just these five characters and the text behind it stays.
            i = TagArgument(text, i + 4, arg, end) ? end : i + 5;
            continue;
        }
        bool skipped = false;
        if (!keepStyles)
            for (auto tag : StyleTags)
                if (At(text, i, tag)) {
                    i += tag.size();
                    skipped = true;
                    break;
                }
        if (!skipped)
            out += text[i++];
    }
    return out;
}

// Counts occurrences of spaceText in a row and writes the count when another character follows:
// with " " as spaceText, "a  b c" becomes "a[sp](2)b c". A single one becomes a plain space unless
// singleAsTag is set.
AnsiString SpacesToSpTags(std::string_view text, std::string_view spaceText, bool singleAsTag)
{
    AnsiString out;
    out.reserve(text.size());
    int64_t run = 0;
    for (size_t i = 0; i < text.size();) {
        if (!spaceText.empty() && At(text, i, spaceText)) {
            ++run;
            i += spaceText.size();
            continue;
        }
        if (run >= 2 || (run == 1 && singleAsTag))
            out += SpTag(run);
        else if (run == 1)
            out += ' ';
        run = 0;
        out += text[i++];
    }
    // A run that reaches the end of the text is not written, so trailing spaces are dropped.
    return out;
}

// Plain runs take the given style and styled runs keep their own: "a [b]b[/b]" with "i" gives
// "[i]a[/i] [b]b[/b]". Every wrapped run is followed by one space, and the last such space is
// trimmed at the end.
AnsiString ApplyStyleToWords(std::string_view text, std::string_view style)
{
    TStrings runs, codes;
    MapCharStyles(text, runs, codes);
    AnsiString out;
    auto trimEnd = [&out] { out = TrimRight(out); };
    for (size_t k = 0; k < runs.size(); ++k) {
        const AnsiString &run = runs[k];
        char code = codes[k].empty() ? '0' : codes[k][0];
        // A run holding one of these tags is copied as it stands, without style tags or an added
        // space.
        if (run.find("[ml]") != AnsiString::npos || run.find("[fl]") != AnsiString::npos) {
            out += run;
        } else if (code == '9') {
            out += "[s]" + run + "[/s] ";
        } else if (IsBlank(run)) {
            // The space added after the previous run has to go first, or it would come on top of
            // the counted ones.
            trimEnd();
            out += SpTag(static_cast<int64_t>(run.size()));
        } else {
            char wrap = code == '0' ? CodeOfStyleName(style) : code;
            // Leading spaces of a plain run are dropped because the previous run has already
            // written its separating space.
            AnsiString body = SpacesToSpTags(code == '0' ? TrimLeft(run) : run, " ", false);
            out += AnsiString(OpenTagsOf(wrap)) + body + AnsiString(CloseTagsOf(wrap)) + " ";
        }
    }
    trimEnd();
    return out;
}

// ---- checks ----

int CheckLinkTag(std::string_view text)
{
    // Checks the first link tag, which must look like [r](target,"text") with a number or one of
    // the listed schemes as target. The result is 1 when it fits and 0 otherwise, also when there
    // is no such tag.
    size_t p = text.find("[r](");
    if (p == npos)
        return 0;
    int q = FindClosingBracket(text, "(", ")", static_cast<int>(p) + 4);
    if (q == 0)
        return 0;
    // The argument keeps both brackets, which is why the prefixes start with "(" and a numeric
    // target starts at index 1: in (5,"x") the comma is at 2 and the number has 2 - 1 = 1
    // character.
    std::string_view arg = text.substr(p + 3, static_cast<size_t>(q) - (p + 3));
    bool scheme = false;
    for (std::string_view prefix : {"(https:", "(http:", "(mailto:", "(bmark:"})
        scheme = scheme || At(arg, 0, prefix);
    size_t comma = arg.find(',');
    if (!scheme && (comma == npos || !IsDigits(arg.substr(1, comma - 1))))
        return 0;
    size_t textStart = arg.find(",\"");
    if (textStart == npos || arg.find("\")") == npos)
        return 0;
    size_t targetStart = scheme ? arg.find(':') + 1 : 1;
    if (comma < targetStart)
        return 0;
    // Spaces round the target are trimmed away first; one inside it fails the check.
    if (Trim(arg.substr(targetStart, comma - targetStart)).find(' ') != AnsiString::npos)
        return 0;
    // A percent sign anywhere after the opening quote of the link text fails the check.
    if (arg.substr(textStart + 2).find('%') != npos)
        return 0;
    return 1;
}

namespace {

bool IsPercent(std::string_view v) { return v.size() >= 2 && v.back() == '%' && IsDigits(v.substr(0, v.size() - 1)); }

// Walks over words of the form name="value" and returns 1 if all of them pass, else 0. The rule
// sees the trimmed value without quotes and is not asked about an empty one, which passes. A text
// without words gives 1.
template <class Rule>
int CheckAttributes(std::string_view attributes, Rule rule)
{
    int result = 1;
    // Returning false makes ForEachWord stop, so the first failure ends the walk; the outcome has
    // to travel through result.
    auto fail = [&result] {
        result = 0;
        return false;
    };
    ForEachWord(attributes, true, [&](std::string_view field) {
        size_t eq = field.find('=');
        if (eq == npos)
            return fail();
        AnsiString name(field.substr(0, eq)), value(field.substr(eq + 1));
        // The size test keeps a single quote from counting as both the opening and the closing
        // one.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return fail();
        UnquoteKeepBreaks(value);
        value = Trim(value);
        if (!value.empty() && !rule(name, value))
            return fail();
        return true;
    });
    return result;
}

} // namespace

int CheckListAttributes(std::string_view attributes)
{
    // Both "lilength" and "lilengtht" are accepted under the same rule. A name not listed here
    // passes with any quoted value.
    return CheckAttributes(attributes, [](const AnsiString &name, const AnsiString &v) {
        if (name == "type")
            return v == "-1" || v == "4r" || v == "5r" || IsDigits(v);
        if (name == "lioff")
            return v == "-1" || IsDigits(v);
        if (name == "liposit")
            return v == "ins" || v == "out";
        if (name == "lilength" || name == "lilengtht")
            return IsDigits(v);
        if (name == "listyle")
            return v == "i" || v == "b" || v == "u";
        if (name == "lifont")
            return v == "msf";
        if (name == "lhsize")
            return v == "l" || v == "s";
        if (name == "liwidth" || name == "shift" || name == "lishift")
            return v == "obj" || IsDigits(v) || IsPercent(v);
        return true;
    });
}

int CheckImageAttributes(std::string_view attributes)
{
    return CheckAttributes(attributes, [](const AnsiString &name, const AnsiString &v) {
        // Width and height also take a percentage such as "50%"; spacing and border must be plain
        // digits.
        if (name == "width" || name == "height")
            return IsDigits(v) || IsPercent(v);
        if (name == "hspace" || name == "vspace" || name == "border")
            return IsDigits(v);
        if (name == "offtitsz")
            return IsInteger(v);
        if (name == "align")
            return v == "left" || v == "right" || v == "center" || v == "line";
        return true;
    });
}

// ---- small rewriting routines ----

AnsiString GetSizeTag(std::string_view text)
{
    // Looks at the first size tag and hands its argument back as text; a missing or unclosed tag
    // or an argument that is not an integer gives an empty text.
    size_t p = text.find("[sz](");
    std::string_view arg;
    size_t end = 0;
    if (p == npos || !TagArgument(text, p + 4, arg, end) || !IsInteger(arg))
        return {};
    return AnsiString(arg);
}

// The second result is a running sum, not the second number: "[sh](3|4)" gives 3 and 7, and
// "[sh](3)" gives 3 and 3. Both are 0 without a closed tag, and a part that is not made of digits
// adds nothing.
void ParseShadowTag(std::string_view text, int &first, int &second)
{
    first = second = 0;
    size_t p = text.find("[sh](");
    std::string_view arg;
    size_t end = 0;
    if (p == npos || !TagArgument(text, p + 4, arg, end))
        return;
    size_t bar = arg.find('|');
    AnsiString a = Trim(arg.substr(0, bar));
    AnsiString b = bar == npos ? AnsiString() : Trim(arg.substr(bar + 1));
    auto value = [](const AnsiString &s) -> int64_t {
        if (!IsDigits(s))
            return 0;
        return std::min<int64_t>(ParseInt(s).value_or(0), INT_MAX);
    };
    // Each part is capped at INT_MAX, so the 64-bit sum cannot overflow before it is capped in
    // turn.
    int64_t sum = 0;
    if (IsDigits(a)) {
        first = static_cast<int>(value(a));
        sum += first;
    }
    if (IsDigits(b))
        sum += value(b);
    second = static_cast<int>(std::min<int64_t>(sum, INT_MAX));
}

AnsiString BrTagsToCrLf(std::string_view text)
{
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (At(text, i, "[br]")) {
            out += "\r\n";
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// A null list gives an empty text, the same as a list without lines.
AnsiString JoinWithBrTags(const TStrings *lines) { return lines ? JoinWithBrTags(*lines) : AnsiString(); }

AnsiString JoinWithBrTags(const TStrings &lines)
{
    AnsiString out;
    // The last line gets its tag too: "a" and "b" become "a[br]b[br]".
    for (const auto &l : lines)
        out += l + "[br]";
    return out;
}

// LeadingSpacesToSpTag asks this to tell a "(" that belongs to the text, as in "[b](x)", from one
// that opens an argument. The tag must be given with its brackets.
bool TakesNoArgument(std::string_view tag)
{
    for (std::string_view plain : {"[b]", "[i]", "[u]", "[/b]", "[/i]", "[/u]", "[p]", "[pp]", "[/p]", "[br]", "[/s]", "[/h]"})
        if (tag == plain)
            return true;
    return false;
}

// Turns the spaces at the start of the line, or right after one leading tag and its argument, into
// a tag: "[cl](red)  a" becomes "[cl](red)[sp](2)a". A line whose first "[" is not closed comes
// back unchanged.
AnsiString LeadingSpacesToSpTag(std::string_view line)
{
    size_t headEnd = 0;
    if (!line.empty() && line.front() == '[') {
        int q = FindClosingBracket(line, "[", "]", 1);
        if (q == 0)
            return AnsiString(line);
        headEnd = static_cast<size_t>(q);
        if (headEnd < line.size() && line[headEnd] == '(' && !TakesNoArgument(line.substr(0, headEnd))) {
            // If the argument is never closed, the head ends at the "]" and the "(" counts as
            // text.
            int r = FindClosingBracket(line, "(", ")", static_cast<int>(headEnd) + 1);
            if (r != 0)
                headEnd = static_cast<size_t>(r);
        }
    }
    std::string_view rest = line.substr(headEnd);
    size_t k = 0;
    while (k < rest.size() && rest[k] == ' ')
        ++k;
    if (k == 0)
        return AnsiString(line);
    return AnsiString(line.substr(0, headEnd)) + SpTag(static_cast<int64_t>(k)) + TrimLeft(rest);
}

// The position counts from 1. In "a[s]x[/s]" the positions 3 to 5 are inside; 2, where the opener
// begins, and 6, where the closer begins, are not.
bool IsInsideFormula(std::string_view text, int position)
{
    size_t open = npos;
    // Keeps the last opener that starts before the position, so earlier formulas do not matter.
    for (size_t p = text.find("[s]"); p != npos && static_cast<int64_t>(p) + 1 < position; p = text.find("[s]", p + 1))
        open = p;
    if (open == npos)
        return false;
    size_t close = text.find("[/s]", open + 3);
    // A formula that is never closed counts as none, whatever the position.
    return close != npos && static_cast<int64_t>(close) + 1 > position;
}
