#include "generator/Ufunc5sList.h"

#include "generator/Ufunc5sFit.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sText.h"

#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrContext.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>
#include <cctype>

using namespace gen;

namespace {

// Digits read as a number, capped so that no attribute can overflow the arithmetic.
int CappedNumber(const AnsiString &digits, int cap = 1000000)
{
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        v = std::min<int64_t>(v * 10 + (c - '0'), cap);
    }
    return int(v);
}

AnsiString AsciiUpper(AnsiString s)
{
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

AnsiString AsciiLower(AnsiString s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits at spaces outside double quotes.
TStrings SplitAttributes(const AnsiString &text)
{
    TStrings out;
    AnsiString cur;
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == ' ' && !quoted) {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// A "%" value, a plain number or neither: the pixel result, or -1.
int PercentOrDigits(AnsiString v, int textWidth)
{
    if (Has(v, "%")) {
        v.erase(std::remove(v.begin(), v.end(), '%'), v.end());
        v = Trim(v);
        return IsDigits(v) && !v.empty() ? int(Round(CappedNumber(v, 100000) * double(textWidth) / 100.0)) : -1;
    }
    return IsDigits(v) && !v.empty() ? CappedNumber(v) : -1;
}

int DecimalDigits(int n)
{
    int d = 1;
    while (n >= 10)
        n /= 10, ++d;
    return d;
}

// Calls visit(name, value) for each name="value" of a list's attribute text (value unquoted).
template <class Visit>
void ForEachListAttribute(const AnsiString &attributes, Visit visit)
{
    for (const AnsiString &attr : SplitAttributes(attributes)) {
        size_t eq = attr.find('=');
        if (eq == AnsiString::npos)
            continue;
        AnsiString v = Trim(attr.substr(eq + 1));
        UnquoteKeepBreaks(v);
        visit(Trim(attr.substr(0, eq)), v);
    }
}

const char *const BulletTags[] = {"[x]", "[y]", "[z]"};
const char32_t BulletGlyphs[] = {U'\u2022', U'\u22C4', U'\u2218'};

// A bullet in running text (a label inside the item's text) is measured and drawn as its glyph:
// the code page's bullet character in the text's font, as a label outside draws it, or a formula
// symbol for the glyphs the code page lacks.
AnsiString BulletFormula(int k)
{
    return k == 0 ? AnsiString("\x95") : "[s]Symbol(" + IntToStr(int(BulletGlyphs[k])) + ")[/s]";
}

// Every bullet tag of the text (not one written "[[x]") as its glyph, or back: back from text that
// holds the glyphs, as the line breaker gives it.
AnsiString SwapBullets(AnsiString text, bool toGlyphs)
{
    for (int k = 0; k < 3; ++k) {
        const AnsiString from = toGlyphs ? AnsiString(BulletTags[k]) : BulletFormula(k);
        const AnsiString to = toGlyphs ? BulletFormula(k) : AnsiString(BulletTags[k]);
        for (size_t p = text.find(from); p != AnsiString::npos; p = text.find(from, p)) {
            if (toGlyphs && p > 0 && text[p - 1] == '[') {
                p += from.size();
                continue;
            }
            text.replace(p, from.size(), to);
            p += to.size();
        }
    }
    return text;
}

// An inside label as the layout writes it, without the blanks before and after it.
AnsiString InsideLabelCore(AnsiString label)
{
    if (Starts(label, "[sp](")) {
        const size_t e = label.find(')');
        label.erase(0, e == AnsiString::npos ? 0 : e + 1);
    }
    const size_t tail = label.rfind("[sp](");
    if (tail != AnsiString::npos && tail > 0 && Ends(label, ")"))
        label.erase(tail);
    return label;
}

// Where the text after an inside label starts in a line that begins with it (after blanks and
// space tags): past the label's core and the blanks, space tags and formula spaces after it;
// npos when the line does not begin with the label.
size_t AfterInsideLabel(const AnsiString &line, const AnsiString &core)
{
    size_t p = 0;
    auto skip = [&](bool formulas) {
        for (;;) {
            if (p < line.size() && line[p] == ' ') {
                ++p;
            } else if (line.compare(p, 5, "[sp](") == 0 && line.find(')', p) != AnsiString::npos) {
                p = line.find(')', p) + 1;
            } else if (formulas && line.compare(p, 9, "[s]Space(") == 0 && line.find(")[/s]", p) != AnsiString::npos) {
                p = line.find(")[/s]", p) + 5;
            } else {
                return;
            }
        }
    };
    skip(false);
    if (line.compare(p, core.size(), core) != 0)
        return AnsiString::npos;
    p += core.size();
    skip(true);
    return p;
}

} // namespace

bool ListNumbersFit(const AnsiString &attributes, int pageWidth)
{
    bool fit = true;
    ForEachListAttribute(attributes, [&](const AnsiString &name, AnsiString v) {
        v = Trim(v);
        if (name == "shift" || name == "liwidth") {
            AnsiString n = v;
            n.erase(std::remove(n.begin(), n.end(), '%'), n.end());
            n = Trim(n);
            fit = fit && !(IsDigits(n) && OutOfRange(n, 0, Has(v, "%") ? 100 : pageWidth));
        } else if (name == "lilength") {
            fit = fit && !(IsDigits(v) && OutOfRange(v, 0, 100));
        } else if (name == "lioff") {
            fit = fit && !OutOfRange(v, -100, 100);
        }
    });
    return fit;
}

void ReadListAttributes(const AnsiString &attributes, Tlistpar &lp, bool nested, int textWidth, int pictureWidth)
{
    lp = Tlistpar{};
    ForEachListAttribute(attributes, [&](const AnsiString &name, const AnsiString &v) {
        const bool digits = !v.empty() && IsDigits(v);
        if (name == "type") {
            if (digits)
                lp.LiType = CappedNumber(v);
            else if (v == "4r" || v == "5r")
                lp.LiType = v[0] - '0', lp.LiCyr = true;
            else
                lp.LiType = -1;
        } else if (name == "shift") {
            if (v == "obj")
                lp.LiShift = std::max(0, pictureWidth);
            else
                lp.LiShift = std::max(0, PercentOrDigits(v, textWidth));
        } else if (name == "lipref" || name == "lidelim") {
            (name == "lipref" ? lp.LiPref : lp.LiDelim) = lp.LiType >= 1 ? v : AnsiString();
        } else if (name == "liposit") {
            lp.LiPosit = lp.LiType == -1 ? AnsiString() : v;
        } else if (name == "lilength") {
            if (lp.LiType == 0)
                lp.LiLength = 0;
            else if (lp.LiType >= 1 && lp.LiType <= 5)
                lp.LiLength = digits ? CappedNumber(v, 100) : 3;
            else
                lp.LiLength = digits ? CappedNumber(v, 100) : 0;
        } else if (name == "liwidth") {
            int w = v == "obj" ? (pictureWidth > 0 ? textWidth - pictureWidth : -1) : PercentOrDigits(v, textWidth);
            if (w >= 0)
                lp.LiWidth = w;
        } else if (name == "lhsize") {
            lp.LhSize = v == "l" ? 1 : v == "s" ? -1 : 0;
        } else if (name == "lioff") {
            if (nested && IsInteger(v) && !v.empty() && v != "-" && v != "+")
                lp.LiOff = v[0] == '-' ? -CappedNumber(v.substr(1), 100) : CappedNumber(v[0] == '+' ? v.substr(1) : v, 100);
        } else if (name == "listyle") {
            lp.LiStyle = v == "i" || v == "b" || v == "u" ? v : AnsiString();
        } else if (name == "lifont") {
            if (!nested && v == "msf")
                lp.LiFont = v;
        }
    });
}

AnsiString ListLabel(const Tlistpar &lp, int n, char fillChar)
{
    AnsiString label;
    switch (lp.LiType) {
    case -1: return {};
    case 0: return "- ";
    case 1: label = IntToStr(n) + lp.LiDelim; break;
    case 2: label = AsciiUpper(IntToRoman(n)) + lp.LiDelim; break;
    case 3: label = AsciiLower(IntToRoman(n)) + lp.LiDelim; break;
    case 4:
        label = lp.LiCyr ? AsciiUpper(RusUpperCase(IntToCyrLetters(n) + lp.LiDelim))
                         : AsciiUpper(IntToLatinLetters(n) + lp.LiDelim);
        break;
    case 5: label = (lp.LiCyr ? IntToCyrLetters(n) : IntToLatinLetters(n)) + lp.LiDelim; break;
    case 6: case 7: case 8: label = AnsiString(BulletTags[lp.LiType - 6]) + lp.LiDelim; break;
    case 9: break;
    default: return {}; // no label at all, not even the prefix
    }
    int fill = std::max(0, lp.LiLength - DecimalDigits(std::max(0, n)));
    return lp.LiPref + AnsiString(size_t(fill), fillChar) + label;
}

int ListLabelCells(const Tlistpar &lp, const std::function<int(const AnsiString &)> &cells)
{
    auto c = [&](const AnsiString &t) { return cells && Has(t, "[s]") ? cells(t) : int(t.size()); };
    switch (lp.LiType) {
    case -1: return 0;
    case 0: return 2;
    case 6: case 7: case 8: return 1 + int(lp.LiPref.size() + lp.LiDelim.size());
    default: return c(lp.LiPref) + lp.LiLength + c(lp.LiDelim);
    }
}

bool ReadListHeader(const AnsiString &line, int &sizeOffset, AnsiString &text)
{
    AnsiString t = TrimLeft(line);
    if (!Starts(t, "[lh]("))
        return false;
    size_t close = t.find(')');
    AnsiString k = close == AnsiString::npos ? AnsiString() : t.substr(5, close - 5);
    sizeOffset = k == "1" ? 1 : k == "-1" ? -1 : 0;
    text = close == AnsiString::npos ? AnsiString(" ") : t.substr(close + 1);
    return true;
}

TListStep ReadListStep(const AnsiString &line)
{
    TListStep st;
    AnsiString t = TrimLeft(line);
    if (Starts(t, "[l]")) {
        st.Delta = 1;
        size_t colon = t.find(':');
        if (colon != AnsiString::npos)
            st.Shift = CappedNumber(t.substr(4, colon - 4));
        size_t open = colon != AnsiString::npos ? colon : t.find('(');
        st.Width = open != AnsiString::npos ? CappedNumber(t.substr(open + 1)) : 0;
        size_t close = t.find(')');
        st.Mono = close != AnsiString::npos && Trim(t.substr(close + 1)) == "msf";
    } else if (Starts(t, "[/l]")) {
        st.Delta = -1;
        AnsiString rest = Trim(t.substr(4));
        for (; Ends(rest, "[br]"); ++st.Breaks)
            rest = TrimRight(rest.substr(0, rest.size() - 4));
        st.VertSep = rest == "vertsep";
        st.ContObj = rest == "contobj";
        if (rest != "contobj" && rest != "vertsep")
            st.Rest = rest;
    }
    return st;
}

bool ApplyListStep(const TListStep &step, TListDraw &list, int y, int index)
{
    if (step.Delta > 0 && list.Depth == 0) {
        list.Shift = std::max(0, step.Shift);
        list.Percent = 0;
        list.Top = list.Bottom = y;
        list.Mono = step.Mono;
        list.Widths.clear();
        list.Opens.clear();
    }
    list.Depth = std::max(0, list.Depth + step.Delta);
    if (step.Delta > 0) {
        list.Widths.push_back(step.Width);
        list.Opens.push_back(index);
    } else {
        if (!list.Widths.empty())
            list.Widths.pop_back();
        if (!list.Opens.empty())
            list.Opens.pop_back();
    }
    return step.Delta < 0 && list.Depth == 0;
}

AnsiString ListFontAfter(const TListStep &step, const TListDraw &list, const AnsiString &current,
                         const AnsiString &documentFont)
{
    if (step.Delta > 0 && list.Depth == 1 && list.Mono)
        return "Courier New";
    if (step.Delta < 0 && list.Depth == 0 && list.Mono)
        return documentFont;
    return current;
}

AnsiString ListBaseFont(const TListDraw &list, const AnsiString &documentFont)
{
    return list.Depth > 0 && list.Mono ? AnsiString("Courier New") : documentFont;
}

AnsiString ListLeaderLine(const AnsiString &text, int avail, const std::function<int(const AnsiString &)> &width)
{
    size_t p = text.find("[%]");
    AnsiString body = TrimRight(text.substr(0, p));
    AnsiString number = " " + Trim(text.substr(p + 3));
    int dot = std::max(1, width("."));
    int room = avail - width(body + " ") - width(number);
    int dots = std::clamp(room / dot, 0, 2000);
    // What the whole dots leave goes before them, so that the number ends on the edge.
    const AnsiString dotted = AnsiString(size_t(dots), '.') + number;
    const int unit = std::max(1, width("[s]Space(1)[/s]"));
    const int n = int(Round(double(avail - width(body + " " + dotted)) / unit));
    // (with room for no dot, the number still ends on the edge)
    return body + " " + (n > 0 ? "[s]Space(" + IntToStr(n) + ")[/s]" : AnsiString()) + dotted;
}

AnsiString ColumnPercent(const AnsiString &line)
{
    AnsiString t = TrimLeft(line);
    size_t close = t.find(')', 5);
    AnsiString arg = close != AnsiString::npos ? t.substr(5, close - 5) : AnsiString();
    arg.erase(std::remove(arg.begin(), arg.end(), '%'), arg.end());
    return Trim(arg);
}

int ListColumnStep(TListDraw &list, const AnsiString &line, int textWidth, int y)
{
    AnsiString arg = ColumnPercent(line);
    list.Percent = !arg.empty() && IsDigits(arg) ? CappedNumber(arg, 100) : 51;
    list.Shift = int(Round(textWidth / 100.0 * list.Percent));
    list.Bottom = std::max(list.Bottom, y);
    return list.Top;
}

void ListBesidePicture(TListFlow &flow, const TPictureZoneView &zone, bool left, int top)
{
    flow = TListFlow{};
    flow.Follows = true;
    flow.Top = top;
    flow.Bottom = zone.Top + zone.Height;
    flow.Room = zone.Width;
    flow.Left = left;
}

int ListOpenY(TListFlow &flow, bool afterList, int shift, int y, int &below)
{
    flow.Beside = flow.Follows;
    if (flow.Follows)
        y = flow.Top;
    below = y;
    // A second list beside the one before (only to its right: on top of it, it would overprint).
    flow.Column = !flow.Follows && flow.Prev && afterList && shift > flow.PrevShift;
    if (flow.Column) {
        y = flow.PrevTop;
        below = flow.PrevBottom;
    }
    flow.Follows = flow.Prev = false;
    return y;
}

namespace {

// Text goes on beside the picture the list stood beside.
bool GoesOnBesidePicture(const TListFlow &flow, const TListStep &step, bool textFollows)
{
    return flow.Beside && flow.Room > 0 && (step.ContObj || (textFollows && step.Rest.empty()));
}

} // namespace

int ListEndBelowPicture(const TListFlow &flow, const TListStep &step, int y, bool textFollows)
{
    return flow.Beside && !GoesOnBesidePicture(flow, step, textFollows) ? std::max(y, flow.Bottom) : y;
}

TListBlock ListClosed(TListFlow &flow, const TListStep &step, int top, int bottom, int shift, bool samePage,
                      bool textFollows)
{
    TListBlock b;
    if (samePage && GoesOnBesidePicture(flow, step, textFollows))
        b = {true, true, flow.Left ? flow.Room : 0, bottom, std::max(bottom, flow.Bottom)};
    else if (samePage && !flow.Beside && !flow.Column)
        b = {true, false, 0, top, bottom};
    flow.Beside = flow.Follows = flow.Column = false;
    flow.Prev = samePage;
    flow.PrevTop = top;
    flow.PrevBottom = bottom;
    flow.PrevShift = shift;
    return b;
}

bool TextFollowsList(const AnsiString &next, const AnsiString &after)
{
    auto hasAny = [](const AnsiString &l, std::initializer_list<const char *> tags) {
        for (const char *t : tags)
            if (Has(l, t))
                return true;
        return false;
    };
    if (Has(next, "[sz]"))
        return !IsBlank(after) && !hasAny(after, {"[p]", "[pp]", "[h", "[pg]"});
    return !IsBlank(next) && !hasAny(next, {"[g]", "[t]", "[p]", "[pp]", "[l]", "[li]", "[h", "[sh]", "[pg]"});
}

int TextBesideListRoom(int shift, int gap, const AnsiString &next, const AnsiString &after)
{
    return TextFollowsList(next, after) ? std::max(0, shift - gap) : 0;
}

namespace {

// The length of the line's first cells (a bullet tag is one cell).
// The characters of the cell at p: a bullet tag takes one cell.
size_t CellAt(const AnsiString &line, size_t p)
{
    for (const char *tag : BulletTags)
        if (line.compare(p, 3, tag) == 0)
            return 3;
    return 1;
}

size_t CellsLength(const AnsiString &line, int cells)
{
    size_t p = 0;
    for (int n = 0; n < cells && p < line.size(); ++n)
        p += CellAt(line, p);
    return p;
}

} // namespace

bool IsItemLine(const AnsiString &line) { return Starts(TrimLeft(line), "[li]"); }

AnsiString WithoutStrayItemTags(const AnsiString &line)
{
    AnsiString out = line;
    for (size_t from = IsItemLine(out) ? out.find("[li]") + 4 : 0, p; (p = out.find("[li]", from)) != AnsiString::npos;) {
        size_t end = p + 4;
        if (end < out.size() && out[end] == '(') {
            const size_t close = out.find(')', end);
            if (close != AnsiString::npos && IsDigits(out.substr(end + 1, close - end - 1)))
                end = close + 1;
        }
        out.erase(p, end - p);
        from = p;
    }
    return out;
}

TListPiece SplitListLine(const AnsiString &line)
{
    TListPiece p;
    AnsiString rest = line;
    size_t li = IsItemLine(rest) ? rest.find("[li]") : AnsiString::npos;
    if (li != AnsiString::npos) {
        p.Item = true;
        p.Skip = Has(rest, "skipli");
        size_t open = li + 4;
        if (open < rest.size() && rest[open] == '(') {
            int close = FindClosingBracket(rest, "(", ")", int(open) + 1);
            if (close > 0) {
                AnsiString n = rest.substr(open + 1, size_t(close) - open - 2);
                p.Cells = IsDigits(n) && !n.empty() ? CappedNumber(n, 10000) : 0;
                rest.erase(li, size_t(close) - li);
            } else {
                rest.erase(li, 4);
            }
        } else {
            rest.erase(li, 4);
        }
    } else {
        p.Cells = FirstNonSpace(rest) > 0 ? std::min<int>(FirstNonSpace(rest) - 1, int(rest.size())) : 0;
    }
    size_t n = CellsLength(rest, p.Cells);
    p.Label = rest.substr(0, n);
    p.Text = SwapBullets(rest.substr(n), true); // an inside label's bullet stands in the text
    return p;
}

bool IsListHeaderStop(const AnsiString &line)
{
    AnsiString t = TrimLeft(line);
    return IsBlank(t) || Has(t, "[li]") ||
           StartsAny(t, {"[pp]", "[p]", "[g]", "[t]", "[h]", "[h1]", "[h2]", "[h3]", "[l]", "[lh]", "[/l]", "[sh]",
                         "[sz]", "[ld]", "[pg]", "[o]", "[/o]", "[fn](", "[po](", "[m](", "[&]"});
}

int ListHeaderBlock(const TStrings &layout, int i, int end, TStrings &lines)
{
    int k = i + 1;
    for (; k < end && !IsListHeaderStop(layout[size_t(k)]); ++k) {
        lines.push_back(layout[size_t(k)]);
        if (Ends(TrimRight(layout[size_t(k)]), "[/p]")) {
            ++k;
            break;
        }
    }
    return k;
}

int ListLabelCellsOf(const AnsiString &label)
{
    int n = 0;
    for (size_t p = 0; p < label.size(); p += CellAt(label, p))
        ++n;
    return n;
}

bool ListLineContinues(const TStrings &layout, int i)
{
    if (i + 1 >= int(layout.size()) || Ends(TrimRight(layout[size_t(i)]), "[br]"))
        return false;
    // A font change before the next line (not joined to this one) changes no line.
    size_t k = size_t(i) + 1;
    while (k + 1 < layout.size() && Starts(TrimLeft(layout[k]), "[fn]("))
        ++k;
    const AnsiString &next = layout[k];
    AnsiString t = TrimLeft(next);
    return !IsBlank(next) && !IsItemLine(next) && !Has(next, "skipli") &&
           !StartsAny(t, {"[l]", "[/l]", "[lh]", "[ld]", "[&]", "[fn](", "[sz]", "[sh]", "[g]", "[t]", "[o]", "[/o]",
                          "[po](", "[h", "[p]", "[pp]"});
}

bool ListLineFull(TCanvas &c, const AnsiString &font, int size, const AnsiString &line, int width, int tolerance)
{
    if (width <= 0 || IsBlank(line))
        return false;
    const int w = DrawnLineWidth(c, font, size, line);
    // Full within the tolerance either way, as a paragraph line: one wider than the width is
    // spread too (its gaps narrowed alike), not cut back from the right.
    return std::abs(CanvasCharsInWidth(c, font, size, width, 0) - CanvasCharsInWidth(c, font, size, w, 0)) <= tolerance;
}

AnsiString ListSetLine(TCanvas &c, const AnsiString &font, int size, const AnsiString &line, int width, bool full,
                       const std::function<AnsiString(const AnsiString &, int)> &rebreak, bool *fits)
{
    if (fits)
        *fits = true;
    if (width <= 0 || IsBlank(line))
        return line;
    // A full line short of the width is set again at it first: its spare spread over its gaps.
    // Its runs of blanks are the layout's widening, not the author's (an item's runs are
    // compacted); blanks the breaker widens a gap with as a space tag would hold that gap fixed.
    AnsiString t = line;
    if (full && rebreak && DrawnLineWidth(c, font, size, line) < width) {
        t = WithSingleGaps(line, false);
        const AnsiString set = rebreak(t, -width);
        auto tags = [](const AnsiString &x) {
            size_t n = 0;
            for (size_t p = x.find("[sp]("); p != AnsiString::npos; p = x.find("[sp](", p + 1))
                ++n;
            return n;
        };
        if (tags(set) <= tags(t))
            t = set;
    }
    return FitLine(c, font, size, t, width, full, fits);
}

AnsiString ListFitLine(TCanvas &c, const AnsiString &font, int size, const AnsiString &line, int width, int tolerance,
                       bool stretch, const std::function<AnsiString(const AnsiString &, int)> &rebreak)
{
    return ListSetLine(c, font, size, line, width, stretch && ListLineFull(c, font, size, line, width, tolerance),
                       rebreak);
}

// ---------------------------------------------------------------- phase 1

namespace {

AnsiString MsgListError() { return Ansi("Некорректный список с элементом:\r\n"); }

} // namespace

void TScreenPass::ListError(const AnsiString &line)
{
    ShowError(MsgListError() + line);
    Host.Gauge(1, 0, 0, false);
    Failed = true;
}

int TScreenPass::ListSpaceWidth()
{
    int w = 1, h = 1;
    SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, w, h);
    return std::max(1, w);
}

void TScreenPass::ListGeometry(int &indentCells, int &labelCells, int &itemWidth, int *correction, bool *labelApart)
{
    indentCells = 0;
    for (int k = 1; k <= ListLevel; ++k)
        indentCells += std::max(0, ListLevels[size_t(k)].LiOff);
    const Tlistpar &lp = ListLevels[size_t(ListLevel)];
    int s = ListSpaceWidth();
    // A prefix or delimiter holding a formula takes the cells of its drawn width; the label's
    // characters beyond them are its cell correction.
    int extra = 0;
    labelCells = ListLabelCells(lp, [&](const AnsiString &t) {
        int w = CanvasRichTextMetric(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, t, 0, 0, 0, 0);
        int cells = std::clamp(int(Round(double(w) / s)), 0, 1000);
        extra += int(t.size()) - cells;
        return cells;
    });
    if (correction)
        *correction = extra;
    // The text starts where the drawing passes put it: after the indent and the level's labels.
    const TListGeometry g = ListGeometryOf(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta,
                                           ListColumnAt(S, List, W, int(S.LayoutLines.size())), 0, 1.0);
    itemWidth = std::max(s, g.Edge - g.TextX);
    if (labelApart)
        *labelApart = g.LabelApart;
    if (S.CurFontName == "Courier New") // whole spaces of the monospaced font
        itemWidth = std::max(s, itemWidth / s * s);
}

int TScreenPass::ListColumnRight()
{
    int next = -1; // the list's next column divider after I
    for (int k = I + 1, depth = std::max(0, ListLevel); k < int(Src.size()) && next < 0; ++k) {
        const AnsiString t = TrimLeft(Src[size_t(k)]);
        if (Starts(t, "[l]"))
            ++depth;
        else if (Starts(t, "[/l]") && depth-- == 0)
            break;
        else if (Starts(t, "[ld]("))
            next = k;
    }
    if (next < 0) // the last column ends where the list does
        return Starts(TrimLeft(Src[size_t(I)]), "[ld]") && !ListLevels.empty()
                   ? ListLevels[0].LiShift + ListLevels[0].LiWidth
                   : 0;
    // A blank short of where the rule between the columns stands, drawn or not.
    TListDraw probe;
    ListColumnStep(probe, Src[size_t(next)], W, 0);
    return std::max(1, ListRuleX(W, probe.Percent) - ListSpaceWidth());
}

int TScreenPass::ListItemsOfLevel() const
{
    int count = 0, depth = 0;
    for (int k = I + 1; k < int(Src.size()); ++k) {
        AnsiString t = TrimLeft(Src[size_t(k)]);
        while (Starts(t, "[m](")) { // bookmarks in front of a tag
            int close = FindClosingBracket(t, "(", ")", 4);
            if (close <= 0)
                break;
            t = TrimLeft(t.substr(size_t(close)));
        }
        if (Starts(t, "[l]"))
            ++depth;
        else if (Starts(t, "[/l]") && depth-- == 0)
            break;
        else if (depth == 0 && Starts(t, "[li]"))
            ++count;
    }
    return count;
}

AnsiString TScreenPass::WidestListLabel(const Tlistpar &lp, int items)
{
    if (lp.LiPosit == "ins")
        return {};
    // Every label of a long list would cost too much: its first and its last ones.
    std::vector<int> numbers;
    for (int n = 1; n <= std::max(1, items); ++n) {
        if (n > 200 && n <= items - 200)
            n = items - 200;
        numbers.push_back(n);
    }
    AnsiString widest;
    int best = -1;
    for (int n : numbers) {
        // Its fill counts as the digits it stands for: lists of one length share a column.
        AnsiString label = Trim(ListLabel(lp, n, '0'));
        int w = DrawListLabel(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, label, 0, 0, false);
        if (w > best)
            best = w, widest = label;
    }
    return IsBlank(widest) ? AnsiString() : widest;
}

void TScreenPass::ListOpen1(const AnsiString &line)
{
    AnsiString t = TrimLeft(line);
    size_t open = t.find('(');
    AnsiString attrs = open == AnsiString::npos || t.size() < open + 2 ? AnsiString("[l")
                                                                       : Trim(t.substr(open + 1, t.size() - open - 2));
    if (open == AnsiString::npos || !Ends(TrimRight(t), ")") || CheckListAttributes(attrs) != 1 ||
        !ListNumbersFit(attrs, S.PageWidthPx)) {
        TagError(line);
        return;
    }
    S.CarryFlagB = true;
    const bool nested = ListLevel >= 0;
    ++ListLevel;
    if (ListLevel >= int(ListLevels.size()))
        ListLevels.resize(size_t(ListLevel) + 1);
    Tlistpar &lp = ListLevels[size_t(ListLevel)];
    ReadListAttributes(attrs, lp, nested, W, !nested && Flow.Follows ? Flow.Room : 0);
    if (!nested && Flow.Follows) {
        // Beside the picture only when the list keeps clear of it ("obj"); else below it.
        const int width = lp.LiWidth > 0 ? lp.LiWidth : W - lp.LiShift;
        if (Flow.Left ? lp.LiShift < Flow.Room : lp.LiShift + width > W - Flow.Room) {
            Flow.Follows = false;
            Y = std::max(Y, Flow.Bottom);
            S.ListsBelowPicture.insert(int(S.LayoutLines.size()));
        }
    }
    int below = Y;
    if (!nested)
        Y = ListOpenY(Flow, I > 0 && Starts(TrimLeft(Src[size_t(I - 1)]), "[/l]"), lp.LiShift, Y, below);
    if (nested) {
        const Tlistpar &outer = ListLevels[0];
        const Tlistpar &parent = ListLevels[size_t(ListLevel - 1)];
        if (lp.LiOff == 0)
            lp.LiOff = 2;
        if (outer.LiFont == "msf")
            lp.LiFont = "msf";
        if (lp.LiWidth == 0)
            lp.LiWidth = parent.LiWidth;
        if (outer.LiShift > 0)
            lp.LiShift = outer.LiShift;
    } else {
        ListMarkName.clear();
        ListMarkCount = 0;
        if (lp.LiWidth == 0)
            lp.LiWidth = std::max(0, W - lp.LiShift);
        // One span per outermost list; lists that touch on one page share it.
        int from = 0, to = 0;
        if (!S.PageSpans.empty() && GetSpanBounds(S.PageSpans, int(S.PageSpans.size()), from, to) && to == Page) {
            AnsiString &last = S.PageSpans.back();
            last = last.substr(0, last.find('-'));
        } else {
            S.PageSpans.push_back(IntToStr(Page));
        }
    }
    lp.LiCount = 0;
    const int index = int(S.LayoutLines.size());
    if (!nested && lp.LiFont == "msf" && S.BaseFontName == "Courier New")
        lp.LiFont.clear(); // a document set in it changes nothing
    TListStep step;
    step.Delta = 1;
    step.Shift = nested ? -1 : lp.LiShift;
    step.Mono = !nested && lp.LiFont == "msf";
    ApplyListStep(step, List, Y, index);
    if (!nested) {
        List.Bottom = below;
        S.CurFontName = ListFontAfter(step, List, S.CurFontName, S.BaseFontName);
        GeneratorContext().CurFontName = S.CurFontName;
    }
    if (!nested) // its first column
        S.ListColumnRights[index] = ListColumnRight();
    // The level's label column: one text column for all its items.
    TListColumn &column = S.ListColumns[index];
    for (int k = 1; k <= ListLevel; ++k)
        column.IndentCells += std::max(0, ListLevels[size_t(k)].LiOff);
    column.Widest = WidestListLabel(lp, ListItemsOfLevel());
    column.Width = lp.LiWidth;
    column.Font = S.CurFontName;
    column.Size = S.CurPSize + S.FontSizeDelta;
    int indent = 0, cells = 0, width = 0;
    ListGeometry(indent, cells, width);
    List.Widths.back() = width;
    // A label wider than the list runs past it even on a line of its own: the list is named.
    const TListGeometry g = ListGeometryOf(Prn(), column.Font, column.Size, ListColumnAt(S, List, W, index), 0, 1.0);
    if (g.LabelApart && g.IndentX + DrawListLabel(Prn(), column.Font, column.Size, column.Widest, 0, 0, false) > g.Edge) {
        TStrings labels; // the first ones, each by its start
        const int items = ListItemsOfLevel();
        for (int n = 1; n <= std::min(std::max(items, 1), 10); ++n) {
            const AnsiString label = Trim(ListLabel(lp, n));
            labels.push_back(label.size() > 24 ? label.substr(0, 24) + "..." : label);
        }
        if (items > 10)
            labels.push_back("...");
        WarnAtSource(Ansi("Метка списка шире списка, строка "), I, Ansi("(выходит за поля: "), labels);
    }
    S.LayoutLines.push_back(nested ? "[l](" + IntToStr(width) + ") " + lp.LiFont
                                   : "[l](" + IntToStr(lp.LiShift) + ":" + IntToStr(width) + ") " + lp.LiFont);
    I++;
}

namespace {

// The list's style put on an item's words, the font change tags left outside it (a tag inside a
// style run would be drawn as text); the blanks around the tags kept.
AnsiString StyledApartFromFontTags(const AnsiString &text, const AnsiString &style)
{
    auto styled = [&](const AnsiString &piece) {
        if (IsBlank(piece))
            return piece;
        const bool lead = piece.front() == ' ', trail = piece.back() == ' ';
        return AnsiString(lead ? " " : "") + ApplyStyleToWords(Trim(piece), style) + (trail ? " " : "");
    };
    AnsiString out;
    size_t at = 0;
    for (size_t p; (p = text.find("[fn](", at)) != AnsiString::npos;) {
        const int close = FindClosingBracket(text, "(", ")", int(p) + 5);
        if (close <= 0)
            break;
        out += styled(text.substr(at, p - at)) + text.substr(p, size_t(close) - p);
        at = size_t(close);
    }
    return out + styled(text.substr(at));
}

} // namespace

void TScreenPass::ListItem1(const AnsiString &line)
{
    if (ListLevel < 0) {
        ListError(line);
        return;
    }
    Tlistpar &lp = ListLevels[size_t(ListLevel)];
    lp.LiCount = std::min(lp.LiCount + 1, 1000000);
    // The item's text: this line after "[li]" and the lines up to the next list line.
    auto prepare = [&](AnsiString text) {
        text = CompactSeparators(text);
        int brs = 0;
        for (size_t p; (p = text.find("[br]")) != AnsiString::npos; ++brs)
            text.erase(p, 4);
        for (int k = 0; k < brs; ++k)
            text += "[br]";
        if (!lp.LiStyle.empty())
            text = StyledApartFromFontTags(text, lp.LiStyle);
        return text;
    };
    // A picture or table tag in the item's text is set as text: named.
    const auto warnObjectTag = [&](const AnsiString &text, int index) {
        for (const char *tag : {"[g]", "[t]"})
            if (Starts(TrimLeft(text), tag))
                WarnAtSource(Ansi("Тег в элементе списка, строка "), index,
                             Ansi("(не действует, выводится как текст: "), {AnsiString(tag)});
    };
    AnsiString t = TrimLeft(line);
    warnObjectTag(t.substr(t.find("[li]") + 4), I);
    TStrings work{prepare(t.substr(t.find("[li]") + 4))};
    const int count = int(Src.size());
    int next = I + 1;
    for (; next < count; ++next) {
        AnsiString r = TrimLeft(Src[size_t(next)]);
        if (StartsAny(r, {"[li]", "[/l]", "[l]", "[ld]"}))
            break;
        warnObjectTag(r, next);
        for (const char *tag : {"[pp]", "[p]"})
            if (Starts(r, tag)) {
                r.erase(0, std::string_view(tag).size());
                break;
            }
        work.push_back(prepare(TrimRight(r)));
    }
    if (work.size() > 1 && IsBlank(work[0]))
        work.erase(work.begin());
    // Page-number references: "[pn](N)" becomes "[%]"; the numbers go to the lines that end
    // with one, in order.
    TStrings refs;
    for (AnsiString &w : work)
        for (size_t p; (p = w.find("[pn](")) != AnsiString::npos;) {
            int close = FindClosingBracket(w, "(", ")", int(p) + 5);
            if (close <= 0) {
                TagError(w.substr(p));
                return;
            }
            AnsiString n = Trim(w.substr(p + 5, size_t(close) - p - 6));
            if (Starts(n, "[r](")) {
                int end = FindClosingBracket(n, "(", ")", 4);
                if (end <= 0) {
                    TagError(n);
                    return;
                }
                n = n.substr(0, size_t(end));
                if (!RewriteLinks(n))
                    return;
            }
            refs.push_back(" [%]" + n);
            w = TrimRight(w.substr(0, p)) + "[%]" + Trim(w.substr(size_t(close)));
        }
    for (AnsiString &w : work)
        if (!RewriteLinks(w))
            return;

    int indentCells = 0, labelCells = 0, itemWidth = 0, correction = 0;
    bool labelApart = false;
    ListGeometry(indentCells, labelCells, itemWidth, &correction, &labelApart);
    AnsiString label = ListLabel(lp, lp.LiCount);
    const bool inside = lp.LiPosit == "ins";
    if (inside && !Trim(label).empty()) {
        AnsiString core = Trim(label);
        int lead = FirstNonSpace(label) - 1;
        int trail = int(label.size()) - lead - int(core.size());
        // The fill stands for digits: as many blanks as make their width.
        const double digit =
            double(CanvasRichTextMetric(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, "0", 0, 0, 0, 0)) /
            ListSpaceWidth();
        lead = int(Round(lead * digit));
        // So does the fill between a prefix and the number: a field, not a gap to spread.
        const AnsiString pref = lp.LiPref;
        if (!pref.empty() && Starts(core, pref) && core.size() > pref.size() && core[pref.size()] == ' ') {
            const size_t fill = core.find_first_not_of(' ', pref.size());
            if (fill != AnsiString::npos)
                core = pref + "[sp](" + IntToStr(int(Round(double(fill - pref.size()) * digit))) + ")" + core.substr(fill);
        }
        // A label keeps a blank before its text, as an outside label's column does: "а)Пункт"
        // would read as one word (text after a font change at the start is joined to the label
        // a blank apart anyway).
        if (!Starts(TrimLeft(work[0]), "[fn]("))
            trail = std::max(trail, 1);
        label = "[sp](" + IntToStr(lead) + ")" + core + (trail > 0 ? "[sp](" + IntToStr(trail) + ")" : AnsiString());
    }
    work[0] = "[pp]" + (inside ? label : AnsiString()) + work[0];
    if (!inside && ListLabelCellsOf(label) - correction < labelCells)
        label += AnsiString(size_t(labelCells + correction - ListLabelCellsOf(label)), ' ');

    size_t before = S.LayoutLines.size();
    const TStrings source = work; // the collector rewrites its text
    for (AnsiString &w : work) // broken as they are drawn: bullets as their glyphs
        w = SwapBullets(w, true);
    TStrings broken;
    int none = -1;
    CollectParagraph(Prn(), S.CurFontName, S.CurPSize, work, broken, itemWidth, none, 0);
    if (Failed)
        return;
    S.LayoutLines.resize(before);
    if (broken.empty())
        broken.push_back("");
    for (AnsiString &b : broken)
        b = SwapBullets(b, false);

    // A one-line item set with "[fl]" or "[ml]" keeps its tags: each drawing pass sets it again
    // at its own column's width.
    if (broken.size() == 1 && refs.empty()) {
        AnsiString whole;
        for (const AnsiString &w : source)
            whole += (whole.empty() ? "" : " ") + w;
        if (Has(whole, "[fl]") || Has(whole, "[ml]")) {
            whole = TrimRight(whole.substr(4)); // without "[pp]"
            while (Ends(whole, "[br]"))
                whole = TrimRight(whole.substr(0, whole.size() - 4));
            broken[0] = whole;
        }
    }
    size_t ref = 0;
    for (AnsiString &b : broken) {
        AnsiString r = TrimRight(b);
        while (Ends(r, "[br]"))
            r = TrimRight(r.substr(0, r.size() - 4));
        if (refs.empty() || !Ends(r, "[%]"))
            continue;
        r = TrimRight(r.substr(0, r.size() - 3));
        b = r + refs[std::min(ref++, refs.size() - 1)];
    }
    // A font change at the start of the item: the label stands on a line of its own, and the
    // text is joined to it ("[&]") so that the font applies to the text only. A label that leaves
    // its text too little room stands on a line of its own too, the text below it.
    for (const char *tag : {"[pp]", "[p]"})
        if (Starts(broken[0], tag)) {
            broken[0].erase(0, std::string_view(tag).size());
            break;
        }
    if (labelApart && !inside && !IsBlank(label))
        broken.insert(broken.begin(), AnsiString());
    else if (Has(broken[0], "[fn]("))
        broken.insert(broken.begin(), {AnsiString(), AnsiString("[&]")});
    const AnsiString indent(size_t(indentCells), ' ');
    const int n = inside ? indentCells : indentCells + ListLabelCellsOf(label);
    TStrings lines, measured;
    for (size_t k = 0; k < broken.size(); ++k) {
        AnsiString b = broken[k];
        for (const char *tag : {"[pp]", "[p]"})
            if (Starts(b, tag)) {
                b.erase(0, std::string_view(tag).size());
                break;
            }
        AnsiString prefix = inside ? indent : indent + (k == 0 ? label : AnsiString(size_t(labelCells), ' '));
        AnsiString l = prefix + b;
        lines.push_back(k == 0 ? "[li](" + IntToStr(n) + ")" + l : l);
        measured.push_back(ListLabelForMeasure(l));
    }
    size_t first = S.LayoutLines.size();
    if (inside && !Trim(label).empty() && Starts(broken[0], label))
        S.InsideLabels[int(first)] = label;
    for (const AnsiString &l : lines)
        S.LayoutLines.push_back(l);
    WarnWideFormulas(int(first), I, next, itemWidth); // what cannot be within the item's column
    I = next;
    if (!ListMarkName.empty()) // the header's bookmark, numbered over the whole list
        AddBookmark(ListMarkName + "#" + IntToStr(++ListMarkCount));
    if (Has(lines.back(), "skipli"))
        return;
    SetLines(measured, int(first), true);
}

void TScreenPass::ListClose1(const AnsiString &line)
{
    if (ListLevel < 0) { // a list end with no list open: caught here, before any page is drawn
        ListError(line);
        return;
    }
    AnsiString t = TrimLeft(line);
    int brs = 0;
    for (;;) {
        AnsiString r = TrimRight(t);
        if (!Ends(r, "[br]"))
            break;
        t = r.substr(0, r.size() - 4);
        ++brs;
    }
    I++;
    if (ListLevel > 0) {
        S.LayoutLines.push_back(TrimRight(line.substr(0, line.size() - (TrimLeft(line).size() - TrimRight(t).size()))));
        --ListLevel;
        TListStep step;
        step.Delta = -1;
        ApplyListStep(step, List, Y, int(S.LayoutLines.size()) - 1);
        return;
    }
    Y = ListEndY(List, Y);
    if (List.Mono) {
        S.CurFontName = S.BaseFontName;
        GeneratorContext().CurFontName = S.CurFontName;
    }
    const int top = List.Top, shift = ListLevels[0].LiShift, column = List.Shift;
    ListEndOfText();
    S.LayoutLines.push_back(Trim(line)); // its breaks stay: the drawing passes leave their room too
    const int index = int(S.LayoutLines.size()) - 1;
    int s = 0, h = 0;
    SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, s, h);
    // A list beside a picture: what follows goes below both, or, after "contobj", the text goes
    // on beside the picture under the list.
    const TListStep step = ReadListStep(line);
    const int room = Flow.Room;
    const int count = int(Src.size());
    auto src = [&](int k) { return k < count ? Src[size_t(k)] : AnsiString(); };
    const bool text = step.Breaks == 0 && TextFollowsList(src(I), src(I + 1));
    Y = ListEndBelowPicture(Flow, step, Y, text);
    const int page = Page;
    for (int k = 0; k < step.Breaks; ++k)
        PlaceLine(h, index, false);
    if (!step.Rest.empty())
        SetLines({step.Rest}, index, false);
    const int bottom = Y;
    TListBlock b = ListClosed(Flow, step, top, bottom, column, Page == page, text);
    if (b.On && b.Picture) { // beside the picture; what does not fit goes on below at full width
        if (TextBeside1(L + b.X, b.Top, b.Below - b.Top, room, b.Below, true) == BesideNone)
            Y = std::max(Y, b.Below);
        return;
    }
    if (!text || Trim(line) != "[/l]")
        return;
    // Running text after the list is set as a paragraph: on the left of a shifted list when
    // there is room, else below the list.
    const int left = b.On ? TextBesideListRoom(shift, BlockGap, src(I), src(I + 1)) : 0;
    if (left > 0)
        TextBeside1(L, b.Top, b.Below - b.Top, W - left, b.Below, true);
    else
        TextBeside1(L, Y, 0, W, Y, true);
}

void TScreenPass::ListHeader1(const AnsiString &line)
{
    AnsiString t = TrimLeft(line);
    AnsiString text = Trim(t.substr(4));
    int indent = 0;
    for (int k = 1; k <= ListLevel; ++k)
        indent += std::max(0, ListLevels[size_t(k)].LiOff);
    if (indent > 0) // it stops where the items' does: a quarter of the list's width is left for the text
        indent = std::min(indent, ListHeaderWidth(S, List, std::max(0, W - ListLevels[0].LiShift),
                                                  int(S.LayoutLines.size())) * 3 / 4 / ListSpaceWidth());
    if (IsBlank(text) && indent == 0)
        text = " ";
    // The header goes on over the following lines up to a structural line, a blank line or a
    // line ending with "[/p]"; "[br]" breaks it too.
    TStrings block{text};
    int next = I + 1;
    for (; next < int(Src.size()) && !IsListHeaderStop(Src[size_t(next)]); ++next) {
        block.push_back(TrimRight(Src[size_t(next)]));
        if (Ends(block.back(), "[/p]")) {
            ++next;
            break;
        }
    }
    TStrings lines;
    for (const AnsiString &b : block) {
        TStrings pieces = SplitAtBreaks(b);
        for (size_t k = 0; k + 1 < pieces.size(); ++k)
            lines.push_back(pieces[k]);
        if (!pieces.back().empty() || lines.empty())
            lines.push_back(pieces.back());
    }
    for (AnsiString &l : lines)
        if (!RewriteLinks(l))
            return;
    const int size = ListLevel >= 0 ? ListLevels[size_t(ListLevel)].LhSize : 0;
    // A line wider than the list is broken at the list's width, at the header's size; lines
    // with "[fl]" or "[ml]" are set to one line by the drawing passes.
    const int s = ListSpaceWidth();
    const int at = int(S.LayoutLines.size());
    const int width =
        ListLevel >= 0 ? std::max(s, ListHeaderWidth(S, List, std::max(0, W - ListLevels[0].LiShift), at) - indent * s) : W;
    // A title closed by "[/h]" is followed by run-in text at the list's size.
    const bool runIn = Has(lines[0], "[/h]");
    const int textSize = runIn ? 0 : size;
    auto wide = [&](const AnsiString &l) {
        AnsiString m = LinksToText(l);
        if (size_t p = m.find("[/h]"); p != AnsiString::npos)
            m.replace(p, 4, " ");
        return CanvasRichTextMetric(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta + textSize, m, 0, 0, 0, 0) >
               width;
    };
    TStrings fitted, lost;
    for (const AnsiString &l : lines) {
        if (Has(l, "[fl]") || Has(l, "[ml]") || !wide(l)) {
            fitted.push_back(l);
            continue;
        }
        // Broken as a paragraph is (its words hyphenated), narrower while a line comes out wider.
        TStrings out;
        bool over = true;
        for (int narrower = 0; narrower < 4 && over; ++narrower) {
            TStrings in{l};
            out.clear();
            TBreakEnv env{S, P.seAbzSize};
            BreakParagraph(env, Prn(), S.CurFontName, S.CurPSize + textSize, in, out, std::max(s, width - narrower * s),
                           false, 0);
            if (env.Failed) {
                Failed = true;
                return;
            }
            over = std::any_of(out.begin(), out.end(), wide);
        }
        if (over && !runIn) { // a word that cannot fit: broken at blanks alone, as a heading, the word named
            const AnsiString lead = HeadingIndent(l);
            const AnsiString title = lead.empty() ? l : ExpandLeadingSpTag(l, " ").substr(lead.size());
            TStrings pieces = BreakHeadingTitle(title, size, lead, lost, width);
            if (!lead.empty())
                pieces[0] = "[sp](" + IntToStr(int(lead.size())) + ")" + pieces[0];
            out = pieces;
        }
        fitted.insert(fitted.end(), out.begin(), out.end());
    }
    if (!fitted.empty())
        lines = fitted;
    WarnWideHeading(I, lost);
    // The nested list's indent on every line, after the breaking, which left room for it.
    if (indent > 0)
        lines[0] = "[sp](" + IntToStr(indent) + ")" + lines[0];
    for (size_t k = 1; k < lines.size(); ++k) {
        if (IsBlank(lines[k])) // an empty line stays in the block: the drawing passes stop at blank lines
            lines[k] = "[sp](0)";
        else if (indent > 0 && !Starts(lines[k], "[sp](")) // the nested list's indent on every line
            lines[k] = "[sp](" + IntToStr(indent) + ")" + TrimLeft(lines[k]);
    }
    const int first = int(S.LayoutLines.size());
    TStrings measured;
    for (size_t k = 0; k < lines.size(); ++k) {
        S.LayoutLines.push_back(k == 0 ? "[lh](" + IntToStr(size) + ")" + lines[0] : lines[k]);
        AnsiString m = IsBlank(lines[k]) ? AnsiString(" ") : lines[k];
        for (const char *tag : {"[fl]", "[ml]", "[/p]", "[/h]"})
            if (size_t p = m.find(tag); p != AnsiString::npos)
                m.erase(p, 4);
        measured.push_back(m);
    }
    ListHeaderLine = S.LayoutLines[size_t(first)]; // a page that starts inside the block draws it on
    if (runIn) { // the title's line at the header's size, the run-in text at the list's
        SetLines({measured[0]}, first, true, size);
        SetLines(TStrings(measured.begin() + 1, measured.end()), first + 1, true, 0);
    } else {
        SetLines(measured, first, true, size); // every line at the header's size
    }
    if (ListHeaderOnTop(List, at))
        List.Top = Y; // the columns start below it
    ListHeaderLine.clear();
    I = next;
}

void TScreenPass::ListColumn1(const AnsiString &line)
{
    const AnsiString percent = ColumnPercent(line);
    if (IsDigits(percent) && OutOfRange(percent, 0, 100)) {
        TagError(TrimRight(line));
        return;
    }
    Y = ListColumnStep(List, line, W, Y); // takes no height: the drawing passes draw nothing for it
    S.ListColumnRights[int(S.LayoutLines.size())] = ListColumnRight();
    S.LayoutLines.push_back(TrimLeft(line));
    I++;
}

void TScreenPass::ListEndOfText()
{
    if (ListLevel < 0)
        return;
    List = TListDraw{};
    AnsiString &span = S.PageSpans.back();
    span = span.substr(0, span.find('-')) + "-" + IntToStr(Page);
    ListLevels.clear();
    ListLevel = -1;
    S.CarryFlagB = false;
}

AnsiString ListLabelForMeasure(AnsiString line)
{
    for (const char *tag : BulletTags)
        for (size_t p; (p = line.find(tag)) != AnsiString::npos;)
            line.replace(p, 3, " ");
    return line;
}

// ---------------------------------------------------------------- drawing (both passes)

int DrawListLabel(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &label, int x, int y,
                  bool draw)
{
    const AnsiString t = Trim(label);
    auto part = [&](const AnsiString &text, int at) {
        if (text.empty())
            return 0;
        if (!draw)
            return CanvasRichTextMetric(canvas, fontName, size, text, 0, 0, 0, 0);
        TChainOptions opt;
        opt.Phase2 = true;
        PExpr chain = BuildChain(text, canvas, fontName, size, opt);
        if (!chain)
            return 0;
        chain->Draw(at, y, 0, 0);
        return chain->GetWidth();
    };
    // The blanks that fill a number out to its cells are a digit wide each, so that the labels
    // of a list start at one x whatever their numbers' lengths.
    auto filled = [&](const AnsiString &text, int at) {
        size_t from = text.rfind("[/s]");
        size_t q = text.find_first_of("0123456789", from == AnsiString::npos ? 0 : from + 4);
        size_t r = q;
        while (r != AnsiString::npos && r > 0 && text[r - 1] == ' ')
            --r;
        if (q == AnsiString::npos || r == q)
            return part(text, at);
        int w = part(text.substr(0, r), at);
        w += int(q - r) * CanvasRichTextMetric(canvas, fontName, size, "0", 0, 0, 0, 0);
        return w + part(text.substr(q), at + w);
    };
    for (int k = 0; k < 3; ++k) {
        size_t p = t.find(BulletTags[k]);
        if (p == AnsiString::npos)
            continue;
        int w = part(t.substr(0, p), x);
        canvas.Font.Name = fontName;
        canvas.Font.PixelsPerInch = canvas.DpiY();
        canvas.Font.SetSize(size);
        canvas.Font.Style = 0;
        canvas.Font.Color = clBlack;
        const std::u32string glyph(1, BulletGlyphs[k]);
        if (draw)
            canvas.TextOutW(x + w, y, glyph);
        w += canvas.TextExtentW(glyph).cx;
        return w + part(t.substr(p + 3), x + w);
    }
    return filled(t, x);
}

TListGeometry ListGeometryOf(TCanvas &canvas, const AnsiString &currentFont, int size, const TListColumn &column,
                             int x0, double scale)
{
    const AnsiString &font = column.Font.empty() ? currentFont : column.Font;
    if (column.Size > 0)
        size = column.Size;
    int s = 1, h = 1;
    SpaceMetrics(canvas, font, size, s, h);
    // A cell of the indent is a digit's width, as the labels' numbers are.
    const int cell = std::max(1, CanvasRichTextMetric(canvas, font, size, "0", 0, 0, 0, 0));
    const int width = std::max(s, int(Round(column.Width / scale)));
    const int room = std::max(s, width / 4);
    const int label = column.Widest.empty() ? 0 : DrawListLabel(canvas, font, size, column.Widest, 0, 0, false) + s;
    TListGeometry g;
    g.LabelApart = label + room > width;
    const int indent = std::max(0, width - room - (g.LabelApart ? 0 : label)) / cell;
    g.IndentX = x0 + std::min({column.IndentCells, 1000, indent}) * cell;
    g.TextX = g.IndentX + (g.LabelApart ? 0 : label);
    g.Edge = std::max(g.TextX + s, x0 + width);
    return g;
}

TListColumn OpenListColumn(const TGeneratorState &state, const TListDraw &list, int textWidth)
{
    if (!list.Opens.empty())
        if (auto it = state.ListColumns.find(list.Opens.back()); it != state.ListColumns.end())
            return it->second;
    TListColumn c;
    c.Width = list.Widths.empty() ? textWidth : list.Widths.back();
    return c;
}

TListColumn ListColumnAt(const TGeneratorState &state, const TListDraw &list, int textWidth, int index)
{
    TListColumn c = OpenListColumn(state, list, textWidth);
    auto it = state.ListColumnRights.upper_bound(index);
    if (list.Depth == 0 || it == state.ListColumnRights.begin())
        return c;
    // The latest column start at or before the line: the current list's (each list records its
    // opening). A divider left of the column's start narrows nothing.
    const int room = std::prev(it)->second - list.Shift;
    if (std::prev(it)->second > 0 && room > 0)
        c.Width = std::min(c.Width, room);
    return c;
}

bool ListHeaderOnTop(const TListDraw &list, int index)
{
    return list.Depth == 1 && list.Percent == 0 && !list.Opens.empty() && index == list.Opens[0] + 1;
}

int ListHeaderWidth(const TGeneratorState &state, const TListDraw &list, int textWidth, int index)
{
    if (list.Depth == 0)
        return textWidth;
    return (ListHeaderOnTop(list, index) ? OpenListColumn(state, list, textWidth)
                                         : ListColumnAt(state, list, textWidth, index))
        .Width;
}

int ListRuleX(int textWidth, int percent) { return int(Round(textWidth / 100.0 * (percent - 2))); }

int ListScreenShift(const TListDraw &list, double screenDivX)
{
    // A column's left edge the nearest the page's, scaled: its text lines up with paper's.
    return int(list.Percent > 0 ? Round(list.Shift / screenDivX) : Trunc(list.Shift / screenDivX));
}

int ListLabelX(TCanvas &canvas, const AnsiString &font, int size, const TListGeometry &g, const AnsiString &label)
{
    int s = 1, h = 1;
    SpaceMetrics(canvas, font, size, s, h);
    return std::max(g.IndentX, g.TextX - s - DrawListLabel(canvas, font, size, label, 0, 0, false));
}

void DrawListLine(const TListLineDrawer &d, const TListGeometry &g, const TListPiece &p, int y, bool full)
{
    TCanvas &c = d.Canvas;
    auto measure = [&](const AnsiString &t, int mode) {
        return CanvasRichTextMetric(c, d.Font, d.Size, LinksToText(t), mode, 0, 0, 0);
    };
    AnsiString text = p.Text.empty() ? AnsiString(" ") : p.Text;
    const int width = std::max(1, g.Edge - g.TextX);
    int x = g.TextX;
    TLetterSpacing spacing(c); // what setting the line leaves, for drawing it
    const double extra = c.CharExtra;
    bool fit = false;
    if (Has(text, "[ml]") && !Has(text, "[fl]") && !Has(text, "[r](") && d.Centre) {
        text = d.Centre(text, width, x);
    } else if (Has(text, "[fl]") || Has(text, "[ml]")) { // set anew at this column's width
        AnsiString set = d.Break(Has(text, "[r](") ? LinksToText(text) : text, width);
        if (Has(text, "[r](")) { // its links keep their tags: only the indent the breaker gave
            AnsiString first = ExpandLeadingSpTag(set, " ");
            AnsiString bare = TrimLeft(text);
            for (const char *tag : {"[fl]", "[ml]"})
                for (size_t f; (f = bare.find(tag)) != AnsiString::npos;)
                    bare.erase(f, 4);
            set = AnsiString(size_t(std::max(0, FirstNonSpace(first) - 1)), ' ') + bare;
        }
        // A filled line of words ends on the edge: what the breaker's whole blanks leave is
        // spread over its gaps, as on a paragraph line.
        text = Has(text, "[fl]") ? FitLine(c, d.Font, d.Size, set, width, true) : set;
    } else if (Has(text, "[%]")) { // dots up to the edge, then the page number
        text = ListLeaderLine(d.PageNumbers(text), width, [&](const AnsiString &t) { return measure(t, 0); });
    } else {
        fit = !IsBlank(text);
    }
    // The label right-aligned before the text's column, its middle on the text's middle.
    if (!IsBlank(p.Label)) {
        const double set = c.CharExtra; // the label in its own spacing, not a centred line's
        c.CharExtra = extra;
        const int labelX = d.LabelX ? d.LabelX(p.Label) : ListLabelX(c, d.Font, d.Size, g, p.Label);
        const int dy = std::max(0, (d.Rise >= 0 ? d.Rise : measure(text, 2)) -
                                       measure(ListLabelForMeasure(Trim(p.Label)), 2));
        DrawListLabel(c, d.Font, d.Size, p.Label, labelX, y + dy);
        c.CharExtra = set;
    }
    if (fit) {
        full = full && (d.Full ? d.Full(text) : ListLineFull(c, d.Font, d.Size, text, width, d.Tolerance));
        // The letters, not their leaning ink, start at the column and end on the edge.
        const TTextOverhang o = d.OwnCells ? CanvasTextOverhang(c, d.Font, d.Size, LinksToText(text)) : TTextOverhang{};
        const int set = width + o.Left + o.Right;
        text = !full && d.Unspread ? d.Unspread(text, set)
               : full && d.Spread  ? d.Spread(text, set)
                                   : ListSetLine(c, d.Font, d.Size, text, set, full, d.Break);
        x -= o.Left;
    }
    d.Draw(d.Links(text, x), x);
}

// ---------------------------------------------------------------- phase 2

int TScreenPass::ListHeader2(int i, const AnsiString &headerLine, bool continued)
{
    int extra = 0;
    AnsiString header;
    ReadListHeader(headerLine, extra, header);
    {
        TStrings lines;
        if (!continued)
            lines.push_back(header);
        const int next = ListHeaderBlock(S.LayoutLines, continued ? i - 1 : i, std::max(i + 1, NextPageStart), lines);
        const int x0 = L + (List.Depth > 0 ? ListScreenShift(List, S.ScreenDivX) : 0);
        const bool onTop = !continued && ListHeaderOnTop(List, i);
        const int width = int(Round(ListHeaderWidth(S, List, W, i) / S.ScreenDivX));
        const bool runIn = Has(header, "[/h]");
        const bool centred = !runIn && !Starts(header, " ") && !Starts(header, "[sp](");
        S.FontSizeDelta += extra;
        for (size_t k = 0; k < lines.size(); ++k) {
            AnsiString text = lines[k];
            if (Ends(text, "[/p]"))
                text.erase(text.size() - 4);
            int x = x0;
            // Lines not spread to the list's edge stand as wide as on paper, where paper puts them.
            TLetterSpacing spacing(Scr());
            if (runIn) { // the title at the header's size, the run-in text after it at the list's
                size_t p = text.find("[/h]");
                AnsiString rest = text;
                SameLine = false;
                if (p != AnsiString::npos) {
                    DrawStyledLine(PlaceLinks(SetAsOnPaper(TrimRight(text.substr(0, p)), width), Y, x0), i, x0);
                    Scr().CharExtra = 0;
                    SameLine = true;
                    rest = " " + TrimLeft(text.substr(p + 4));
                }
                const int titleW = SameLine ? SummedWidth : 0;
                S.FontSizeDelta -= extra;
                // Its full lines end on the list's edge.
                const int size = S.CurFSize + S.FontSizeDelta;
                if (k + 1 < lines.size() && ListLineFull(Scr(), S.CurFontName, size, rest, width - titleW, S.PosTolerance))
                    rest = ListSetLine(Scr(), S.CurFontName, size, rest, width - titleW, true);
                else
                    rest = SetAsOnPaper(rest, width - titleW);
                rest = PlaceLinks(rest, SameLine ? Y - LastHeight : Y, x0 + titleW);
                DrawStyledLine(rest, i, x0);
                S.FontSizeDelta += extra;
                continue;
            }
            if (Has(text, "[fl]")) { // filled to the list's width by the line breaker
                TStrings in{Trim(text)}, out;
                TBreakEnv env{S, P.seAbzSize};
                BreakParagraph(env, Scr(), S.CurFontName, S.CurFSize, in, out, width, false, 0);
                text = out.empty() ? AnsiString(" ") : out[0];
            } else {
                text = IsBlank(text) ? AnsiString(" ") : text;
                if (centred) // where paper centres it
                    x = x0 + std::max(0, int(Trunc((width - PaperWidth(text)) / 2.0)));
            }
            SameLine = false;
            text = Has(lines[k], "[fl]")
                       ? ListFitLine(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, text, x0 + width - x, 0, false)
                       : SetAsOnPaper(text, x0 + width - x);
            text = PlaceLinks(text, Y, x);
            DrawStyledLine(text, i, x);
        }
        if (onTop)
            List.Top = Y; // the columns start below it
        S.FontSizeDelta -= extra;
        return next;
    }
}

int TScreenPass::List2(int i, const AnsiString &line)
{
    if (IsItemLine(line) || StartsAny(TrimLeft(line), {"[l]", "[/l]", "[lh]", "[ld]"}))
        SameLine = false; // only an item's text lines join the line before
    if (Starts(TrimLeft(line), "[ld](")) { // a second column: back to the list's top
        Y = ListColumnStep(List, line, S.TextWidth, Y);
        return i + 1;
    }
    if (Starts(TrimLeft(line), "[lh]("))
        return ListHeader2(i, line, false);
    TListStep step = ReadListStep(line);
    if (step.Delta != 0) {
        const bool opens = step.Delta > 0 && List.Depth == 0;
        int below = Y;
        if (opens)
            Y = ListOpenY(Flow, i > PageFirst && Starts(TrimLeft(S.LayoutLines[size_t(i - 1)]), "[/l]"), step.Shift, Y,
                          below);
        bool ended = ApplyListStep(step, List, Y, i);
        if (opens)
            List.Bottom = below;
        AnsiString font = ListFontAfter(step, List, S.CurFontName, S.BaseFontName);
        if (font != S.CurFontName) {
            S.CurFontName = font;
            GeneratorContext().CurFontName = font;
            SpaceMetrics(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, ScrSpaceW, ScrSpaceH);
        }
        if (!ended)
            return i + 1;
        Y = ListEndY(List, Y);
        if (step.VertSep && List.Percent != 0) {
            const int x = L0 + int(Round(ListRuleX(S.TextWidth, List.Percent) / S.ScreenDivX)); // where it prints
            Scr().Pen = TPen{clBlack, 2, TPenStyle::psSolid};
            Scr().MoveTo(x, List.Top);
            Scr().LineTo(x, Y);
            Scr().Pen = TPen{};
        }
        const bool text = BesideTextFollows(S.LayoutLines, i + 1, NextPageStart);
        Y = ListEndBelowPicture(Flow, step, Y, text) + step.Breaks * ScrSpaceH;
        if (!step.Rest.empty()) { // the text after the list's end, unlabelled at the list's indent
            const int x = L + ListScreenShift(List, S.ScreenDivX);
            DrawStyledLine(PlaceLinks(step.Rest, Y, x), i, x);
        }
        TListBlock b = ListClosed(Flow, step, List.Top, Y, List.Shift, i > PageFirst || step.Breaks == 0, text);
        if (!b.On)
            return i + 1;
        int y = 0, next = TextBeside2(i + 1, L + b.X, b.Top, y);
        Y = std::max(y, b.Below);
        return next;
    }
    TListPiece p = SplitListLine(line);
    if (p.Skip)
        return i + 1;
    const int size = S.CurFSize + S.FontSizeDelta;
    // The page's columns, scaled: the preview shows the labels and texts where they print.
    const TListGeometry gp =
        ListGeometryOf(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, ListColumnAt(S, List, W, i), 0, 1.0);
    // (each place scaled from the margin, as paper has it, not from the scaled shift)
    auto scaled = [&](int v) { return L0 + int(Round((PaperIndent + List.Shift + v) / S.ScreenDivX)); };
    const int x0 = scaled(0); // the list's left edge
    const TListGeometry g{scaled(gp.IndentX), scaled(gp.TextX), scaled(gp.Edge), gp.LabelApart};
    const bool joined = SameLine;
    if (joined) { // set on the line of the item's label, in the room after what stands there
        AnsiString text = p.Text.empty() ? AnsiString(" ") : p.Text;
        TLetterSpacing spacing(Scr());
        text = SummedWidth > 0 ? JoinedText(text) : Trim(text);
        // Not spread, it ends where paper ends it: its start's offset from paper's counts too.
        const double paper = PaperWidthExact(text);
        if (!RowPiece(text))
            text = SetJoined(text, g.Edge - g.TextX, ListLineContinues(S.LayoutLines, i) && !ListRowJudged, true,
                             PaperRowEnd - SummedWidth);
        PaperRowEnd += paper;
        DrawStyledLine(PlaceLinks(text, PieceTop(text, i), g.TextX + SummedWidth), i, g.TextX);
    } else {
        const int psize = S.CurPSize + S.FontSizeDelta;
        auto breakOn = [&](TCanvas &c, int fontSize) {
            return [this, canvas = &c, fontSize](const AnsiString &t, int width) {
                TStrings in{t}, out;
                TBreakEnv env{S, P.seAbzSize};
                BreakParagraph(env, *canvas, S.CurFontName, fontSize, in, out, width, false, 0);
                return out.empty() ? AnsiString(" ") : out[0];
            };
        };
        const auto screenBreak = breakOn(Scr(), S.CurFSize), paperBreak = breakOn(Prn(), S.CurPSize);
        // Where a place paper gives from its text column (printer pixels) stands here.
        auto paperX = [&](double fromText) { return L0 + (PaperIndent + List.Shift + gp.TextX + fromText) / S.ScreenDivX; };
        auto before = [](TCanvas &c, const AnsiString &font, int fontSize, const AnsiString &t) {
            return DrawnLineWidth(c, font, fontSize, t + "x") - DrawnLineWidth(c, font, fontSize, "x");
        };
        // An item's label standing in its text: the text after it starts where paper sets it,
        // the label's advances and blanks being the screen's.
        const bool ownCells = !JoinsNext(S.LayoutLines, i);
        AnsiString core;
        if (auto it = S.InsideLabels.find(i); it != S.InsideLabels.end() && p.Item)
            core = SwapBullets(InsideLabelCore(it->second), true);
        auto set = [&](const AnsiString &t, int width, bool full) {
            auto own = [&](const AnsiString &x, int w, double lead) {
                if (Gapless(x)) // a word alone has no gap to spread: it stands as wide as paper sets it
                    return SetAsOnPaper(x, std::clamp(int(std::ceil(PaperWidthExact(x) + lead)), 1, w), 0, lead);
                if (!full)
                    return SetAsOnPaper(x, w, 0, lead);
                // Letters closed, as far as they stay legible, where its gaps cannot make it.
                return FitCloser(Scr(), [&](bool &fits) {
                    return ListSetLine(Scr(), S.CurFontName, size, x, w, true, screenBreak, &fits);
                });
            };
            const size_t at = core.empty() ? AnsiString::npos : AfterInsideLabel(t, core);
            // Each device draws its first letter its own overhang left of where the text starts.
            auto overhang = [&](TCanvas &c, int fontSize) {
                return ownCells ? CanvasTextOverhang(c, S.CurFontName, fontSize, LinksToText(t)).Left : 0;
            };
            const double start = paperX(-overhang(Prn(), psize)) - (g.TextX - overhang(Scr(), size));
            if (at == AnsiString::npos || at >= t.size())
                return own(t, width, start);
            const AnsiString printed =
                ListSetLine(Prn(), S.CurFontName, psize, t, gp.Edge - gp.TextX, full, paperBreak);
            const size_t paperAt = AfterInsideLabel(printed, core);
            if (paperAt == AnsiString::npos)
                return own(t, width, start);
            const double exact = paperX(before(Prn(), S.CurFontName, psize, printed.substr(0, paperAt)));
            const int textX = int(Round(exact));
            const AnsiString rest = own(t.substr(at), g.TextX + width - textX, exact - textX);
            // Formula spaces, even of nothing, that bring what follows them to a place: the
            // rest's letters then count from its first word's start, as it was set; measured in
            // the spacing it is drawn in.
            const int unit = std::max(1, DrawnLineWidth(Scr(), S.CurFontName, size, "[s]Space(1)[/s]"));
            auto gap = [](int n) { return "[s]Space(" + IntToStr(n) + ")[/s]"; };
            auto gapTo = [&](const AnsiString &lead, int x) {
                auto startsAt = [&](int n) { return g.TextX + before(Scr(), S.CurFontName, size, lead + gap(n)); };
                const int guess = int(std::lround(double(x - startsAt(1)) / unit)) + 1;
                int n = std::max(0, guess);
                for (int k = std::max(0, guess - 2); k <= guess + 2; ++k)
                    if (std::abs(startsAt(k) - x) < std::abs(startsAt(n) - x))
                        n = k;
                return lead + gap(n);
            };
            // The label too where paper prints it, when the screen's blanks before it fall short,
            // or left of that when the screen's wider advances would bring it within half a blank
            // of the text; the gap alone stands between it and the text.
            AnsiString head = t.substr(0, at);
            auto labelStart = [&](const AnsiString &line) { // past the blanks and space tags before it
                size_t q = 0;
                for (;;)
                    if (q < line.size() && line[q] == ' ')
                        ++q;
                    else if (line.compare(q, 5, "[sp](") == 0 && line.find(')', q) != AnsiString::npos)
                        q = line.find(')', q) + 1;
                    else
                        break;
                return line.compare(q, core.size(), core) == 0 ? q : AnsiString::npos;
            };
            const size_t labelAt = labelStart(head), paperLabelAt = labelStart(printed);
            if (labelAt != AnsiString::npos && paperLabelAt != AnsiString::npos && paperLabelAt < paperAt) {
                int s = 1, h = 1;
                SpaceMetrics(Scr(), S.CurFontName, size, s, h);
                const int printedX = int(Round(paperX(before(Prn(), S.CurFontName, psize, printed.substr(0, paperLabelAt)))));
                const int wide = before(Scr(), S.CurFontName, size, core);
                const int target = std::min(printedX, textX - (s + 1) / 2 - wide);
                // Fewer of the screen's blanks before it when they reach past that.
                AnsiString lead = head.substr(0, labelAt);
                int k = Starts(lead, "[sp](") && Ends(lead, ")") ? StrToIntDef(lead.substr(5, lead.size() - 6), 0) : 0;
                while (k > 1 && g.TextX + before(Scr(), S.CurFontName, size, lead) > target)
                    lead = "[sp](" + IntToStr(--k) + ")";
                head = gapTo(lead, target) + core;
            }
            return gapTo(head, textX) + rest;
        };
        TListLineDrawer d{Scr(), S.CurFontName, size, S.PosTolerance,
                          [&](const AnsiString &t) { return ResolvePageRefs(t, S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum); },
                          [&](const AnsiString &t, int x) { return PlaceLinks(t, Y, x); },
                          screenBreak,
                          [&](const AnsiString &t, int x) { DrawStyledLine(t, i, x); },
                          [&](const AnsiString &label) {
                              // Where it prints, scaled. When the screen's wider advances would
                              // bring it within half a blank of the text, its letters close, as
                              // far as they stay legible; then it moves left (into the indent,
                              // not before the list), its letters closed again if need be.
                              int s = 1, h = 1;
                              SpaceMetrics(Scr(), S.CurFontName, size, s, h);
                              const int limit = g.TextX - (s + 1) / 2;
                              auto wide = [&] { return DrawListLabel(Scr(), S.CurFontName, size, label, 0, 0, false); };
                              int x = std::max(x0, scaled(ListLabelX(Prn(), S.CurFontName, psize, gp, label)));
                              if (g.LabelApart) { // on a line of its own, as wide as it prints
                                  const int printed = int(Round(
                                      DrawListLabel(Prn(), S.CurFontName, psize, label, 0, 0, false) / S.ScreenDivX));
                                  Scr().CharExtra = SpacingForWidth(
                                      [&](double extra) {
                                          Scr().CharExtra = extra;
                                          return wide();
                                      },
                                      printed, MostLetterClosing(Scr()));
                                  return x;
                              }
                              auto close = [&] {
                                  if (x + wide() > limit)
                                      FitCloser(Scr(), [&](bool &fits) {
                                          fits = x + wide() <= limit;
                                          return AnsiString();
                                      });
                              };
                              close();
                              if (x + wide() > limit) {
                                  x = std::max(x0, std::min(x, limit - wide()));
                                  close();
                              }
                              return x;
                          },
                          [&](const AnsiString &t) {
                              // Full where it prints full: the page spreads it.
                              return ListLineFull(Prn(), S.CurFontName, psize, t, gp.Edge - gp.TextX, S.PosTolerance);
                          },
                          [&](const AnsiString &t, int width) { return set(t, width, false); },
                          [&](const AnsiString &t, int width) { return set(t, width, true); },
                          [&](const AnsiString &t, int width, int &x) {
                              // Its words where paper centres them, as wide as paper sets them.
                              const AnsiString printed = ExpandLeadingSpTag(paperBreak(t, gp.Edge - gp.TextX), " ");
                              const AnsiString shown = screenBreak(t, width);
                              const int blanks = FirstNonSpace(printed) - 1;
                              if (blanks < 0 || Starts(TrimLeft(printed), "[s]"))
                                  return shown; // centred inside a formula: as the breaker sets it here
                              const double exact = paperX(before(Prn(), S.CurFontName, psize, printed.substr(0, size_t(blanks))));
                              x = int(Round(exact));
                              return SetAsOnPaper(TrimLeft(ExpandLeadingSpTag(shown, " ")), g.TextX + width - x, 0,
                                                  exact - x);
                          }};
        // A full row of pieces in other fonts: the first one set to end where its share ends it,
        // as on paper.
        RowRooms.clear();
        RowNext = 0;
        TListGeometry row = g;
        bool full = ListLineContinues(S.LayoutLines, i);
        ListRowJudged = JoinsNext(S.LayoutLines, i) && PlainListText(p.Text);
        if (ListRowJudged) {
            auto resolved = [&](const AnsiString &t) {
                return ResolvePageRefs(t, S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum);
            };
            const TRowPlan plan{S.LayoutLines, i, resolved(p.Text), S.CurFontName, S.FontSizeDelta, SavedSizeDelta,
                                ListBaseFont(List, S.BaseFontName), S.CurPSize, gp.Edge - gp.TextX, S.PosTolerance,
                                resolved, true};
            RowRooms = PlanRowRooms(plan, Scr(), S.CurFSize, g.Edge - g.TextX);
        }
        if (!RowRooms.empty()) {
            RowNext = 1;
            row.Edge = g.TextX + RowRooms[0];
            full = true;
            d.Full = [](const AnsiString &) { return true; };
        }
        // Pieces joined after the text share its row's midline, the label too.
        RowStart = i;
        PieceTop(p.Text.empty() ? AnsiString(" ") : p.Text, i);
        d.Rise = RowRise;
        d.OwnCells = ownCells;
        DrawListLine(d, row, p, Y, full);
        PaperRowEnd = IsBlank(p.Text) ? 0 : paperX(0) - g.TextX + PaperWidthExact(p.Text);
    }
    if (IsBlank(p.Text) && !joined)
        SummedWidth = 0; // a label alone: joined text starts at the item's column
    return i + 1;
}
