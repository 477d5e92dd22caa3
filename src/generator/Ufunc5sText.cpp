/*
 * Reads, rewrites and checks the bracket tags inside text lines. A link first passes through
 * RegisterLinks, which stores its target in a list and leaves only the index in the line;
 * ParseLinkAt reads that short form back, and ResolvePageRefs uses the index to find the target
 * again. Registration must therefore come first, and the target list must keep its order
 * afterwards. Font and size tags act on a state carried from tag to tag, so lines have to be
 * handled in document order.
 */
#include "generator/Ufunc5sText.h"

#include "platform/Numbers.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>

namespace gen {

// Expects pos at the "[" of "[r](". On success end is just past the closing bracket: for
// [r](3,"ab") at 0 it is 11, and the inside is the 6 characters from 4 on. Without a closing
// bracket the outputs stay as they were.
bool ParseLinkAt(const AnsiString &line, size_t pos, int &index, AnsiString &text, size_t &end)
{
    int close = FindClosingBracket(line, "(", ")", int(pos) + 4);
    if (close <= 0)
        return false;
    AnsiString inside = line.substr(pos + 4, size_t(close) - pos - 5);
    // A first field that is no number, such as the target of a link not yet registered, gives -1.
    index = StrToIntDef(GetField(inside, ",", 1), -1);
    // The text runs from the first quote to the last, so quotes within it survive; with fewer than
    // two quotes it is empty.
    size_t q1 = inside.find('"'), q2 = inside.rfind('"');
    text = q1 != AnsiString::npos && q2 > q1 ? inside.substr(q1 + 1, q2 - q1 - 1) : AnsiString();
    end = size_t(close);
    return true;
}

// False means either no link, with pos at npos, or one that does not close, with pos at its start.
bool FindLink(const AnsiString &line, size_t from, size_t &pos, int &index, AnsiString &text, size_t &end)
{
    pos = line.find("[r](", from);
    return pos != AnsiString::npos && ParseLinkAt(line, pos, index, text, end);
}

// Breaks stay at the end of their pieces, so the pieces joined give the line again. "a[br]b[br]"
// gives "a[br]" and "b[br]": a break that ends the line opens no empty piece.
TStrings SplitAfterBreaks(const AnsiString &line)
{
    TStrings pieces;
    size_t from = 0;
    for (;;) {
        size_t p = line.find("[br]", from);
        if (p == AnsiString::npos || p + 4 >= line.size())
            break;
        pieces.push_back(line.substr(from, p + 4 - from));
        from = p + 4;
    }
    pieces.push_back(line.substr(from));
    return pieces;
}

// Breaks are dropped and empty pieces kept: "a[br]b[br]" gives "a", "b" and "", one piece more
// than there are breaks.
TStrings SplitAtBreaks(const AnsiString &text)
{
    TStrings pieces;
    size_t from = 0;
    for (size_t p; (p = text.find("[br]", from)) != AnsiString::npos; from = p + 4)
        pieces.push_back(text.substr(from, p - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

AnsiString PageRefText(const AnsiString &target, const std::vector<AnsiString> &bookmarkRecs, bool numOnePage,
                       int startNum)
{
    // Without a colon, find gives npos and adding 1 wraps to 0, so the whole target is the name.
    const AnsiString name = target.substr(std::min(target.size(), target.find(':') + 1));
    for (const AnsiString &rec : bookmarkRecs)
        if (GetField(rec, "%", 1) == name) {
            // With numOnePage, page 3 and startNum 5 show as 7.
            int page = StrToIntDef(GetField(rec, "%", 3), 0);
            return IntToStr(numOnePage ? page + startNum - 1 : page);
        }
    return "no";
}

// Only links whose text is exactly "pglink" and whose index lies within targets change; the index
// is written back, so the link still leads to its target.
AnsiString ResolvePageRefs(AnsiString line, const std::vector<AnsiString> &targets,
                           const std::vector<AnsiString> &bookmarkRecs, bool numOnePage, int startNum)
{
    size_t p = 0, end = 0;
    int k = -1;
    AnsiString text;
    // The new text may differ in length from the old, so the search resumes just past the link's
    // opening, which does not move.
    for (size_t from = 0; FindLink(line, from, p, k, text, end); from = p + 4) {
        if (text != "pglink" || k < 0 || size_t(k) >= targets.size())
            continue;
        const AnsiString shown = "[r](" + IntToStr(k) + ",\"" +
                                 PageRefText(targets[size_t(k)], bookmarkRecs, numOnePage, startNum) + "\")";
        line.replace(p, end - p, shown);
    }
    return line;
}

// Strips leading blanks and [sp] tags in turn: "[sp](3) [sp](2)text" becomes "text". A tag that
// does not close stays and ends the stripping.
AnsiString RunInWithoutWidening(AnsiString rest)
{
    rest = TrimLeft(rest);
    while (Starts(rest, "[sp](")) {
        const int close = FindClosingBracket(rest, "(", ")", 5);
        if (close <= 0)
            break;
        rest = TrimLeft(rest.substr(size_t(close)));
    }
    return rest;
}

// With 5 targets already listed, [r](doc:mark,"see") becomes [r](5,"see"). On false, bad receives
// the failing tag, and the links before it are already registered and rewritten.
bool RegisterLinks(AnsiString &line, TLinkLists lists, AnsiString *bad)
{
    for (size_t from = 0, p; (p = line.find("[r](", from)) != AnsiString::npos;) {
        int close = FindClosingBracket(line, "(", ")", int(p) + 4);
        AnsiString tag = close > 0 ? line.substr(p, size_t(close) - p) : line.substr(p);
        if (close <= 0 || !CheckLinkTag(tag)) {
            if (bad)
                *bad = tag;
            return false;
        }
        AnsiString inside = tag.substr(4, tag.size() - 5);
        size_t q1 = inside.find('"'), q2 = inside.rfind('"');
        AnsiString text = q1 != AnsiString::npos && q2 > q1 ? inside.substr(q1 + 1, q2 - q1 - 1) : AnsiString();
        lists.Targets.push_back(GetField(inside, ",", 1));
        // These lists run parallel to Targets, so a link needs an entry in each of them to keep
        // the indexes matching.
        for (std::vector<AnsiString> *l : {&lists.Lefts, &lists.Rights, &lists.Tops, &lists.Bottoms, &lists.Recs})
            l->push_back("");
        AnsiString shortForm = "[r](" + IntToStr(int(lists.Targets.size()) - 1) + ",\"" + text + "\")";
        line.replace(p, tag.size(), shortForm);
        // Going on past the short form keeps it from being registered as a link itself.
        from = p + shortForm.size();
    }
    return true;
}

// Expects a five-character tag opening such as "[fn](". An unknown font word leaves the font
// alone, and a missing or zero size leaves the offset alone.
void ApplyFontTag(const AnsiString &line, TFontState st)
{
    AnsiString t = TrimLeft(line);
    int close = FindClosingBracket(t, "(", ")", 5);
    if (close <= 0)
        return;
    AnsiString arg = t.substr(5, size_t(close - 6));
    // Saved before the offset changes, so that a later "0" can bring it back. One level is kept:
    // after offsets 2 and then 3, "0" returns to 2.
    if (arg != "0")
        st.SavedSizeDelta = st.SizeDelta;
    AnsiString size = "0", word = arg;
    if (Has(arg, ",")) {
        size = Trim(arg.substr(arg.find(',') + 1));
        word = Trim(arg.substr(0, arg.find(',')));
    }
    if (word == "Arl")
        st.FontName = "Arial";
    else if (word == "Cur")
        st.FontName = "Courier New";
    else if (word == "Rom")
        st.FontName = "Times New Roman";
    else if (word == "0") {
        st.FontName = st.BaseFontName;
        st.SizeDelta = st.SavedSizeDelta;
    }
    if (size != "0" && IsInteger(size))
        st.SizeDelta = ClampedInt(size, MinSizeOffset, MaxSizeOffset, st.SizeDelta);
}

namespace {

// A lone sign is not a number here.
bool IsIntegerText(std::string_view t) { return IsInteger(t) && t != "+" && t != "-"; }

std::string_view TrimView(std::string_view t)
{
    // The cast matters where char is signed: letters above 127 would be negative and trimmed as
    // blanks.
    while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ')
        t.remove_prefix(1);
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ')
        t.remove_suffix(1);
    return t;
}

bool AllDigits(std::string_view t) { return !t.empty() && IsDigits(t); }

} // namespace

// Text that is not an integer is not out of range, while an integer too long for ParseInt is.
bool OutOfRange(std::string_view text, int lo, int hi)
{
    text = TrimView(text);
    if (!IsIntegerText(text))
        return false;
    auto v = ParseInt(text);
    return !v || *v < lo || *v > hi;
}

// The first character outside the tags decides; a link is judged by its shown text.
bool OpensWithClosingMark(const AnsiString &text)
{
    // Tags and link short forms are left out: "[/i]," and "[r](3,\"),\")" open with a comma.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '[' && i + 1 < text.size() && text[i + 1] != '[') {
            if (text.compare(i, 4, "[r](") == 0) {
                int index = -1;
                AnsiString shown;
                size_t end = 0;
                if (ParseLinkAt(text, i, index, shown, end))
                    return OpensWithClosingMark(shown);
            }
            const size_t close = text.find(']', i);
            if (close == AnsiString::npos || text.compare(i, 3, "[s]") == 0)
                return false;
            i = close + 1;
            continue;
        }
        if (c == ' ')
            return false;
        // Dots that lead a path ("./", "../") close nothing.
        if (const size_t after = text.find_first_not_of('.', i); c == '.' && after != AnsiString::npos &&
                                                                 (text[after] == '/' || text[after] == '\\'))
            return false;
        // , . ; : ! ? ) ] } % and the closing quotes of 1251 (» ” ’) and the ellipsis.
        return std::string_view(",.;:!?)]}%\xBB\x94\x92\x85").find(char(c)) != std::string_view::npos;
    }
    return false;
}

// ", and" is joined directly and "and" becomes " and"; blank text gives a single blank.
AnsiString JoinedText(const AnsiString &text)
{
    const AnsiString t = Trim(text);
    return OpensWithClosingMark(t) ? t : " " + t;
}

// Text that is not an integer gives the fallback; lo must not exceed hi.
int ClampedInt(std::string_view text, int lo, int hi, int fallback)
{
    text = TrimView(text);
    if (!IsIntegerText(text))
        return fallback;
    if (auto v = ParseInt(text))
        return int(std::clamp<int64_t>(*v, lo, hi));
    return text.front() == '-' ? lo : hi; // more digits than any integer holds
}

// Returns the first tag whose number cannot be used, or an empty string. Accepted size and font
// tags update st, so later tags are measured at the size then in force. Tags that do not close are
// passed over.
AnsiString TagNumberOutOfRange(const AnsiString &line, TTagNumbers &st)
{
    // A size offset that leaves no size at the document's size.
    auto badSize = [&](std::string_view v) {
        // With a base size of 10 the lowest offset is 1 - 10 = -9, which leaves size 1.
        return OutOfRange(v, MinSizeOffset, MaxSizeOffset) || OutOfRange(v, 1 - st.BaseSize, MaxSizeOffset);
    };
    // A bracket before a tag ("[[sp](") is a literal one beside a working tag: checked alike.
    for (size_t p = line.find('['); p != AnsiString::npos; p = line.find('[', p + 1)) {
        const bool sz = line.compare(p, 5, "[sz](") == 0, fn = line.compare(p, 5, "[fn](") == 0,
                   sp = line.compare(p, 5, "[sp](") == 0, sh = line.compare(p, 5, "[sh](") == 0;
        if (!sz && !fn && !sp && !sh)
            continue;
        int close = FindClosingBracket(line, "(", ")", int(p) + 5);
        if (close <= 0)
            continue;
        const AnsiString tag = line.substr(p, size_t(close) - p);
        // A view into tag, valid only within this turn of the loop.
        const std::string_view arg = std::string_view(tag).substr(5, tag.size() - 6);
        bool bad = false;
        if (sz) {
            bad = badSize(arg);
            if (!bad && IsIntegerText(TrimView(arg)))
                st.Delta = ClampedInt(arg, MinSizeOffset, MaxSizeOffset, st.Delta);
        } else if (fn) {
            size_t comma = arg.find(',');
            bad = comma != std::string_view::npos && badSize(arg.substr(comma + 1));
            if (!bad)
                ApplyFontTag(tag, {st.Font, st.Delta, st.SavedDelta, st.BaseFont});
        } else if (sp) {
            bad = OutOfRange(arg, 0, MaxTagCount);
        } else {
            // Parts that are not all digits count as 0.
            size_t bar = arg.find('|');
            std::string_view a = TrimView(arg.substr(0, bar));
            std::string_view b = bar == std::string_view::npos ? std::string_view() : TrimView(arg.substr(bar + 1));
            bad = (AllDigits(a) && OutOfRange(a, 0, MaxTagCount)) || (AllDigits(b) && OutOfRange(b, 0, MaxTagCount));
            if (!bad) {
                const int64_t cells = (AllDigits(a) ? ParseInt(a).value_or(0) : 0) +
                                      (AllDigits(b) ? ParseInt(b).value_or(0) : 0);
                // The drawing passes indent by the blank of the font and size in force.
                const int s = st.SpaceWidth ? st.SpaceWidth(st.Font.empty() ? st.BaseFont : st.Font,
                                                            st.BaseSize + st.Delta)
                                            : 1;
                // With blanks 8 wide, [sh](10|5) takes 15 * 8 = 120: bad at a text width of 120,
                // accepted at 121. A width below 1 counts as 1, so large counts still fail.
                bad = cells * std::max(s, 1) >= st.TextWidth;
            }
        }
        if (bad)
            return tag;
    }
    return {};
}

} // namespace gen
