#include "PageChecks.h"

#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sRender.h"
#include "generator/Ufunc5sText.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "util/UfuncExtrMarkup.h"
#include "generator/Ufunc5sList.h"
#include "generator/Ufunc5sPicture.h"
#include "generator/Ufunc5sTable.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/TableModel.h"
#include "util/UfuncExtrTable.h"

#include <QImageReader>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

using namespace gen;

namespace pagecheck {

// The loops over every pixel of a page read Qt's image memory only: run without the sanitizers'
// checks, they take a tenth of the time (a 600-dpi page has 35 million pixels).
#define SCX_PIXEL_LOOP __attribute__((no_sanitize("address", "undefined")))

namespace {

// UTF-8 for the fault texts, control characters written as \xNN (a NUL would end the text).
std::string Utf8(std::u32string_view s)
{
    std::string out;
    for (char32_t c : s)
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(c));
            out += buf;
        } else {
            Utf8Append(out, c);
        }
    return out;
}

// A text for the fault texts: UTF-8, control characters but line ends written as \xNN.
std::string Shown(const AnsiString &text)
{
    std::string out;
    for (size_t from = 0; from < text.size();) {
        const size_t to = std::min(text.find_first_of("\r\n", from), text.size());
        std::u32string u;
        for (size_t k = from; k < to; ++k)
            u += char32_t(Cp1251ToUnicode(static_cast<unsigned char>(text[k])));
        out += Utf8(u);
        for (from = to; from < text.size() && (text[from] == '\r' || text[from] == '\n'); ++from)
            out += text[from];
    }
    return out;
}

// A layout line for the fault texts: UTF-8, cut to a readable length.
std::string Quote(const AnsiString &line)
{
    const AnsiString cut = line.size() > 70 ? line.substr(0, 70) + "..." : line;
    std::u32string u;
    for (unsigned char c : cut)
        u += char32_t(Cp1251ToUnicode(c));
    return "\u00AB" + Utf8(u) + "\u00BB";
}

int StyleFlags(int flags) { return flags & (fsBold | fsItalic | fsUnderline); }

const char *StyleName(int flags)
{
    switch (flags & (fsBold | fsItalic | fsUnderline)) {
    case 0: return "plain";
    case fsItalic: return "italic";
    case fsBold: return "bold";
    case fsUnderline: return "underlined";
    case fsItalic | fsUnderline: return "italic underlined";
    case fsItalic | fsBold: return "bold italic";
    case fsBold | fsUnderline: return "bold underlined";
    default: return "bold italic underlined";
    }
}

// Removes the tag wherever it stands, but not its escaped form "[" + tag (literal text).
void EraseAll(AnsiString &s, std::string_view what)
{
    for (size_t p = 0; (p = s.find(what, p)) != AnsiString::npos;) {
        if (p > 0 && s[p - 1] == '[')
            p += what.size();
        else
            s.erase(p, what.size());
    }
}

// Removes "tag(" ... ")" tags.
void EraseTagsWithArgument(AnsiString &s, std::string_view tag)
{
    for (size_t p; (p = s.find(tag)) != AnsiString::npos;) {
        int close = FindClosingBracket(s, "(", ")", int(p + tag.size()));
        s.erase(p, close > 0 ? size_t(close) - p : tag.size());
    }
}

// Marks around a link's text and in place of the blanks of a space tag: the gaps there are the
// author's, not the fitter's.
constexpr char LinkOpen = '\x05', LinkClose = '\x06', SpBlank = '\x07';
// The end of a heading's title; the glyphs of the bullets "[x]", "[y]", "[z]" of list labels.
constexpr char HeadingEnd = '\x04';
constexpr char32_t BulletGlyphs[] = {U'\u2022', U'\u22C4', U'\u2218'};

// Links in either form, "[r](target,"text")" or the short form, become their text between the
// link marks; a page reference becomes '\x01' (it shows a number).
AnsiString LinksAsText(AnsiString s)
{
    for (size_t p; (p = s.find("[r](")) != AnsiString::npos;) {
        int close = FindClosingBracket(s, "(", ")", int(p) + 4);
        if (close <= 0) {
            s.erase(p, 4);
            continue;
        }
        AnsiString inside = s.substr(p + 4, size_t(close) - p - 5);
        size_t q1 = inside.find('"'), q2 = inside.rfind('"');
        AnsiString text = q1 != AnsiString::npos && q2 > q1 ? inside.substr(q1 + 1, q2 - q1 - 1) : AnsiString();
        if (text == "pglink")
            text = "\x01";
        s.replace(p, size_t(close) - p, LinkOpen + text + LinkClose);
    }
    return s;
}

// The visible text of a source or layout text, tags taken out (styles and formulas kept).
AnsiString Cleaned(AnsiString t)
{
    t = LinksAsText(t);
    for (const char *tag : {"[/p]", "[fl]", "[ml]", "[br]", "[%]"})
        EraseAll(t, tag);
    for (const char *tag : {"[pf](", "[fn](", "[sz]("})
        EraseTagsWithArgument(t, tag);
    return ExpandSpTags(t, std::string_view(&SpBlank, 1));
}

} // namespace

// ------------------------------------------------------------------------------ areas, lines

TArea ScreenArea(const TGeneratorState &s)
{
    TArea a;
    a.L = int(Round(s.LeftMargin / s.ScreenDivX));
    a.R = a.L + int(Round(s.TextWidth / s.ScreenDivX));
    a.T = int(Round(s.TopMargin / s.ScreenDivY));
    a.B = a.T + int(Round(s.TextHeight / s.ScreenDivY));
    a.Tolerance = 1;
    a.Even = 1;
    a.Ink = 2;
    a.Ppi = ScreenPixelsPerInch;
    a.Screen = true;
    return a;
}

TArea PaperArea(const TGeneratorState &s)
{
    TArea a;
    a.L = s.LeftMargin;
    a.R = s.LeftMargin + s.TextWidth;
    a.T = s.TopMargin;
    a.B = s.TopMargin + s.TextHeight;
    a.Tolerance = 6;
    a.Even = 6;
    a.Ink = 12;
    a.Ppi = PageDevice.PixelsPerInchY;
    return a;
}

bool IsBlankChar(char32_t c) { return c == U' ' || c < 0x20; }

int TLine::Left() const
{
    int x = Chars.empty() ? 0 : Chars.front().X1;
    for (const TChar &c : Chars)
        if (!IsBlankChar(c.Ch))
            x = std::min(x, c.X1);
    return x;
}

namespace {

// The left of a line's first character that is no blank.
int TextLeft(const TLine &l)
{
    for (const TChar &c : l.Chars)
        if (!IsBlankChar(c.Ch))
            return c.X1;
    return l.Left();
}

// A paragraph line led by two blanks or more (a centred line, one set off by a space tag).
bool BlankIndented(const AnsiString &layoutLine)
{
    AnsiString t = layoutLine;
    for (const char *tag : {"[pp]", "[p]"})
        if (Starts(t, tag)) {
            t.erase(0, std::string_view(tag).size());
            break;
        }
    t = ExpandLeadingSpTag(t, " ");
    const size_t k = t.find_first_not_of(' ');
    return k != AnsiString::npos && k >= 2;
}

} // namespace

int TLine::Right() const
{
    int x = 0;
    for (const TChar &c : Chars)
        if (!IsBlankChar(c.Ch))
            x = std::max(x, c.X2);
    return x;
}

std::u32string TLine::Visible() const
{
    std::u32string s;
    for (const TChar &c : Chars)
        if (!IsBlankChar(c.Ch))
            s += c.Ch;
    return s;
}

bool OverhangingWord(const TLine &l, const TArea &a)
{
    size_t first = 0, last = l.Chars.size();
    while (first < last && IsBlankChar(l.Chars[first].Ch))
        ++first;
    while (last > first && IsBlankChar(l.Chars[last - 1].Ch))
        --last;
    if (first == last)
        return false;
    for (size_t k = first; k < last; ++k)
        if (l.Chars[k].Ch == U' ') // a line breaks at spaces only, not at control characters
            return false;
    const int room = a.R - std::max(l.Left(), a.L); // a centred word spreads to both sides
    return l.Right() - l.Left() > room + a.Tolerance;
}

TTextRecorder::TTextRecorder()
{
    Previous_ = SetTextTrace([this](const TTracedText &t) { Items.push_back(t); });
}

TTextRecorder::~TTextRecorder() { SetTextTrace(std::move(Previous_)); }

namespace {
// The lines with something to read: a line of blanks alone (an empty line that one device
// writes as a blank and the other leaves out) shows nothing on either.
std::vector<TLine> Written(const std::vector<TLine> &lines)
{
    std::vector<TLine> out;
    for (const TLine &l : lines)
        if (!l.Visible().empty())
            out.push_back(l);
    return out;
}
} // namespace

namespace {

// Each unit's characters as a line of its own.
TLine LineOfUnit(const std::vector<const TTracedText *> &pieces, int group)
{
    TLine l;
    for (const TTracedText *t : pieces)
        for (size_t k = 0; k < t->Text.size(); ++k) {
            TChar c{t->Text[k], t->Edges[k], t->Edges[k + 1], t->Y, t->Y + t->Height, t->Style,
                    std::max(1, t->SpaceAdvance), t->PixelSize, group, t->Orientation % 3600 != 0};
            if (t->Clipped && !c.Turned) { // what a clip cuts away is not drawn
                const TChar whole = c;
                c.X1 = std::max(c.X1, t->Clip.Left), c.X2 = std::min(c.X2, t->Clip.Right);
                c.Top = std::max(c.Top, t->Clip.Top), c.Bottom = std::min(c.Bottom, t->Clip.Bottom);
                if (c.X2 <= c.X1 || c.Bottom <= c.Top) {
                    if (!l.Chars.empty() && !IsBlankChar(c.Ch))
                        l.Chars.back().Cut = true;
                    continue;
                }
                c.Cut = c.X1 != whole.X1 || c.X2 != whole.X2;
            }
            l.Chars.push_back(c);
        }
    return l;
}

} // namespace

std::vector<TLine> DecorationsOf(const std::vector<TTracedText> &items, const TArea &area)
{
    std::vector<TLine> out;
    std::vector<const TTracedText *> unit;
    auto flush = [&] {
        if (unit.empty())
            return;
        TLine l = LineOfUnit(unit, 0);
        unit.clear();
        if (l.Chars.empty())
            return;
        l.Top = l.RefTop = l.Chars.front().Top;
        l.Bottom = l.RefBottom = l.Chars.front().Bottom;
        for (const TChar &c : l.Chars)
            l.Top = std::min(l.Top, c.Top), l.Bottom = std::max(l.Bottom, c.Bottom);
        if ((l.Top + l.Bottom) / 2 < area.T || (l.Top + l.Bottom) / 2 >= area.B)
            out.push_back(std::move(l));
    };
    for (const TTracedText &t : items) {
        if (unit.empty() || t.Unit == 0 || t.Unit != unit.back()->Unit)
            flush();
        unit.push_back(&t);
    }
    flush();
    return out;
}

namespace {

// The rows that a turned text covers: its cell turned about its top-left corner (counter-clockwise).
std::pair<int, int> TurnedBand(const TTracedText &t)
{
    const double a = t.Orientation / 10.0 * M_PI / 180, w = t.Edges.back() - t.X, h = std::max(1, t.Height);
    double lo = 0, hi = 0;
    for (auto [u, v] : {std::pair{w, 0.0}, std::pair{0.0, h}, std::pair{w, h}}) {
        const double y = -u * std::sin(a) + v * std::cos(a);
        lo = std::min(lo, y), hi = std::max(hi, y);
    }
    return {t.Y + int(std::floor(lo)), t.Y + std::max(int(std::floor(lo)) + 1, int(std::ceil(hi)))};
}

} // namespace

namespace {

// A unit that goes on a line to the right of its end, its band (top to bottom) across the middle
// of the line's first piece: a formula whose first piece is drawn above or below its midline (a
// limit) after a list label or the text before it.
bool GoesOnTheLine(const TLine &unit, int top, int bottom, const TLine &line)
{
    if (unit.Chars.empty() || line.Chars.empty())
        return false;
    const int middle = (line.RefTop + line.RefBottom) / 2;
    return top <= middle && middle < bottom && unit.Left() >= line.Right() - 2;
}

} // namespace

void CheckOffPage(const std::vector<TLine> &lines, int width, const std::vector<AnsiString> &warned,
                  const std::string &where, TReport &report)
{
    if (width <= 0)
        return;
    // A warning names the line when it holds the line's first visible characters; a formula's ink
    // does not read as its source, so each formula warning may name one line besides.
    std::vector<std::u32string> named;
    int formulas = 0;
    for (const AnsiString &m : warned) {
        formulas += Starts(m, Ansi("Формула шире текста"));
        std::u32string u;
        for (unsigned char c : m)
            if (const char32_t ch = char32_t(Cp1251ToUnicode(c)); !IsBlankChar(ch))
                u += ch;
        named.push_back(u);
    }
    for (const TLine &l : lines) {
        const std::u32string v = l.Visible().substr(0, 16);
        if (l.Right() <= width || std::any_of(named.begin(), named.end(), [&](const std::u32string &m) {
                return !v.empty() && m.find(v) != std::u32string::npos;
            }))
            continue;
        if (formulas > 0) {
            --formulas;
            continue;
        }
        report.Add(TFault::Cut, where + ": a line runs " + std::to_string(l.Right() - width) +
                                    " px off the paper, and no warning names it: \u00AB" +
                                    Utf8(l.Visible().substr(0, 40)) + "\u00BB");
    }
}

std::vector<TLine> LinesOf(const std::vector<TTracedText> &items, const TArea &area)
{
    // Pieces of one unit (a line's chain, a title, a formula) stand on one line. A unit whose
    // first piece stands level with the first piece of the line in hand joins it (a heading's
    // run-in text, a label, a joined line); any other starts the next line.
    struct TUnit {
        int Top = 1 << 30, Bottom = -(1 << 30);
        int RefTop = 0, RefBottom = 0;
        std::vector<const TTracedText *> Pieces;
    };
    std::vector<TUnit> units;
    int current = -1;
    for (const TTracedText &t : items) {
        int top = t.Y, bottom = t.Y + std::max(1, t.Height);
        if (t.Orientation % 3600 != 0 && !t.Edges.empty()) // turned text: the band its ink covers
            std::tie(top, bottom) = TurnedBand(t);
        if (units.empty() || t.Unit == 0 || t.Unit != current) {
            units.emplace_back();
            units.back().RefTop = top;
            units.back().RefBottom = bottom;
        }
        current = t.Unit;
        TUnit &u = units.back();
        u.Top = std::min(u.Top, top);
        u.Bottom = std::max(u.Bottom, bottom);
        u.Pieces.push_back(&t);
    }
    std::vector<TLine> lines;
    for (const TUnit &u : units) {
        const int middle = (u.Top + u.Bottom) / 2;
        if (middle < area.T || middle >= area.B)
            continue; // titles and numbers
        bool join = false;
        const TLine unit = LineOfUnit(u.Pieces, 0);
        if (!lines.empty()) {
            const TLine &l = lines.back();
            const int overlap = std::min(u.RefBottom, l.RefBottom) - std::max(u.RefTop, l.RefTop);
            join = 2 * overlap >= std::min(u.RefBottom - u.RefTop, l.RefBottom - l.RefTop) ||
                   GoesOnTheLine(unit, u.Top, u.Bottom, l);
        }
        if (!join) {
            lines.emplace_back();
            lines.back().Top = lines.back().RefTop = u.RefTop;
            lines.back().Bottom = lines.back().RefBottom = u.RefBottom;
        }
        TLine &l = lines.back();
        l.Top = std::min(l.Top, u.Top);
        l.Bottom = std::max(l.Bottom, u.Bottom);
        const int group = join ? l.Chars.empty() ? 0 : l.Chars.back().Group + 1 : 0;
        for (TChar c : unit.Chars) {
            c.Group += group;
            l.Chars.push_back(c);
        }
    }
    return lines;
}

// ------------------------------------------------------------------------------ expected text

namespace {

// A character of a text with the styles in force at it; a formula is one character of its own
// (a filler, "Space(" or blank, is none).
struct TStyledChar {
    char Ch = 0;
    int Flags = 0;
    bool Formula = false;
};

// The characters of a text and their styles: each style covers exactly the text between its
// opening and closing tags, however they nest or stack. A bracket before a tag ("[[b]") or after
// one ("[/b]]") stays as a literal bracket; so do the brackets of a "[" blanks "]" pair.
std::vector<TStyledChar> StyledChars(const AnsiString &text)
{
    static const std::pair<const char *, int> opening[] = {{"[b]", fsBold}, {"[i]", fsItalic}, {"[u]", fsUnderline}};
    static const std::pair<const char *, int> closing[] = {{"[/b]", fsBold}, {"[/i]", fsItalic}, {"[/u]", fsUnderline}};
    auto at = [&](size_t i, std::string_view what) { return text.compare(i, what.size(), what) == 0; };
    std::vector<bool> drop(text.size(), false); // the brackets of blank pairs
    for (size_t p = text.find('['); p != AnsiString::npos; p = text.find('[', p + 1)) {
        size_t q = p + 1;
        while (q < text.size() && (text[q] == ' ' || text[q] == '\t'))
            ++q;
        if (q > p + 1 && q < text.size() && text[q] == ']')
            drop[p] = drop[q] = true;
    }
    std::vector<TStyledChar> out;
    int flags = 0;
    for (size_t i = 0; i < text.size();) {
        bool tag = false;
        for (const auto &[t, f] : opening)
            if (!tag && at(i, t)) {
                flags |= f;
                i += 3;
                tag = true;
            }
        for (const auto &[t, f] : closing)
            if (!tag && at(i, t)) {
                // A closer whose style is not open styles the text before it (of its part
                // of a heading line: the title and the text after it are drawn apart).
                if (!(flags & f))
                    for (size_t k = out.size(); k-- > 0 && out[k].Ch != HeadingEnd;)
                        out[k].Flags |= out[k].Formula ? 0 : f;
                flags &= ~f;
                i += 4;
                tag = true;
            }
        if (tag)
            continue;
        if (at(i, "[/s]")) { // no formula open: the text before it is one
            size_t from = out.size();
            while (from > 0 && out[from - 1].Ch != HeadingEnd)
                --from;
            if (from < out.size()) {
                out.resize(from);
                out.push_back({0, 0, true});
            }
            i += 4;
            continue;
        }
        if (at(i, "[s]")) {
            const size_t e = text.find("[/s]", i + 3);
            const AnsiString body = text.substr(i + 3, e == AnsiString::npos ? AnsiString::npos : e - i - 3);
            i = e == AnsiString::npos ? text.size() : e + 4;
            if (!Trim(body).empty() && !Starts(TrimLeft(body), "Space("))
                out.push_back({0, flags, true});
            continue;
        }
        if (at(i, "[cl](") || at(i, "[bg](")) {
            const int close = FindClosingBracket(text, "(", ")", int(i) + 5);
            if (close > 0) {
                i = size_t(close);
            } else if (at(i, "[cl](")) {
                // Unclosed, a colour's name runs to the end of its run of one style.
                size_t e = text.size();
                for (const char *t : {"[b]", "[i]", "[u]", "[/b]", "[/i]", "[/u]"})
                    e = std::min(e, text.find(t, i + 5));
                i = e;
            } else {
                i += 5;
            }
            continue;
        }
        if (at(i, "[pp]") || at(i, "[br]") || at(i, "[/p]")) {
            i += 4;
            continue;
        }
        if (at(i, "[p]")) {
            i += 3;
            continue;
        }
        if (!drop[i])
            out.push_back({text[i], flags, false});
        ++i;
    }
    return out;
}

} // namespace

std::vector<TExpChar> ExpectedOf(const AnsiString &layoutLine)
{
    AnsiString t = TrimLeft(layoutLine);
    for (char &c : t) // a tab or another control character draws as a blank that fitting leaves alone
        if (static_cast<unsigned char>(c) < 0x20)
            c = SpBlank;
    if (Starts(t, "[pf](")) { // the first line of text set beside an object
        int close = FindClosingBracket(t, "(", ")", 5);
        t = close > 0 ? t.substr(size_t(close)) : AnsiString();
    }
    for (const char *tag : {"[pp]", "[p]"})
        if (Starts(t, tag)) {
            t.erase(0, std::string_view(tag).size());
            break;
        }
    if (Starts(t, "[po](")) { // text drawn over the line below it
        int close = FindClosingBracket(t, "(", ")", 5);
        t = close > 0 ? t.substr(5, size_t(close) - 6) : AnsiString();
        for (const char *tag : {"[pp]", "[p]"})
            if (Starts(t, tag)) {
                t.erase(0, std::string_view(tag).size());
                break;
            }
    }
    int extra = 0; // a heading's title is drawn its level's points larger
    if (StartsAny(t, {"[h]", "[h1]", "[h2]", "[h3]"})) {
        extra = Starts(t, "[h1]") ? 1 : Starts(t, "[h2]") ? 2 : Starts(t, "[h3]") ? 3 : 0;
        t.erase(0, t.find(']') + 1);
        size_t e = t.find("[/h]");
        while (e != AnsiString::npos && e > 0 && t[e - 1] == '[')
            e = t.find("[/h]", e + 4);
        if (e != AnsiString::npos)
            t.replace(e, 4, std::string(" ") + HeadingEnd);
    }
    t = Cleaned(t);
    std::vector<TExpChar> out;
    bool blank = true, link = false, fixed = false, opened = false;
    int blanks = 0, links = 0;
    auto add = [&](char32_t ch, int flags, bool wild) {
        out.push_back({ch, flags, blank, wild, blanks, fixed || (link && blank && !opened), extra, false,
                       link ? links : 0});
        blank = fixed = opened = false;
        blanks = 0;
    };
    for (const TStyledChar &sc : StyledChars(t)) {
        const char c = sc.Ch;
        if (sc.Formula) {
            add(0, sc.Flags, true);
            continue;
        }
        if (c == LinkOpen || c == LinkClose) {
            link = opened = c == LinkOpen;
            links += link ? 1 : 0;
            continue;
        }
        if (c == HeadingEnd) {
            extra = 0;
            continue;
        }
        if (c == ' ' || c == '\t' || c == SpBlank) {
            blank = true;
            fixed = fixed || c == SpBlank;
            ++blanks;
            continue;
        }
        if (c == '\x01')
            add(0, 0, true);
        else
            add(char32_t(Cp1251ToUnicode(static_cast<unsigned char>(c))), sc.Flags, false);
    }
    return out;
}

// ------------------------------------------------------------------------------ line check

namespace {

// Expected characters against the drawn ones (blanks left out): for each expected character,
// the range of drawn characters it covers. Wildcards cover any number of characters.
bool Align(const std::vector<TExpChar> &e, const std::vector<const TChar *> &d,
           std::vector<std::pair<size_t, size_t>> &at)
{
    const size_t ne = e.size(), nd = d.size();
    // ok[i][j]: e[i..] matches d[j..]
    std::vector<char> ok((ne + 1) * (nd + 1), 0);
    auto cell = [&](size_t i, size_t j) -> char & { return ok[i * (nd + 1) + j]; };
    cell(ne, nd) = 1;
    for (size_t i = ne; i-- > 0;)
        for (size_t j = nd + 1; j-- > 0;) {
            if (e[i].Wild) {
                for (size_t k = j; k <= nd && !cell(i, j); ++k)
                    cell(i, j) = cell(i + 1, k);
            } else {
                cell(i, j) = j < nd && d[j]->Ch == e[i].Ch && cell(i + 1, j + 1);
            }
        }
    if (!cell(0, 0))
        return false;
    at.assign(ne, {0, 0});
    size_t j = 0;
    for (size_t i = 0; i < ne; ++i) {
        if (e[i].Wild) {
            size_t k = j;
            while (!cell(i + 1, k))
                ++k;
            at[i] = {j, k};
            j = k;
        } else {
            at[i] = {j, j + 1};
            ++j;
        }
    }
    return true;
}

} // namespace

bool CheckLine(const TLine &drawn, const std::vector<TExpChar> &expected, const TLineCheck &how, const TArea &area,
               TReport &report, TFigures &f)
{
    std::vector<const TChar *> d;
    for (const TChar &c : drawn.Chars)
        if (!IsBlankChar(c.Ch))
            d.push_back(&c);
    std::vector<std::pair<size_t, size_t>> at;
    if (!Align(expected, d, at))
        return false;
    // Styles.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].Wild || expected[i].AnyStyle)
            continue;
        const TChar &c = *d[at[i].first];
        int want = StyleFlags(expected[i].Code), got = c.Style & (fsBold | fsItalic | fsUnderline);
        if (want != got) {
            report.Add(TFault::Style, how.Where + ": \u00AB" + Utf8(std::u32string(1, c.Ch)) + "\u00BB of \u00AB" +
                                    Utf8(drawn.Visible().substr(0, 40)) + "\u00BB drawn " + StyleName(got) +
                                    ", tagged " + StyleName(want));
            break;
        }
    }
    // Sizes: the text (not formulas) at the points its tags give.
    if (how.Points > 0)
        for (size_t i = 0; i < expected.size(); ++i) {
            if (expected[i].Wild)
                continue;
            const TChar &c = *d[at[i].first];
            const int want = MulDiv(how.Points + expected[i].Extra, area.Ppi, 72);
            if (c.Pixels != want) {
                ++f.WrongSize;
                report.Add(TFault::Size, how.Where + ": \u00AB" + Utf8(std::u32string(1, c.Ch)) + "\u00BB of \u00AB" +
                                         Utf8(drawn.Visible().substr(0, 40)) + "\u00BB drawn at " +
                                         std::to_string(c.Pixels) + " px, its size is " +
                                         std::to_string(how.Points + expected[i].Extra) + " pt (" +
                                         std::to_string(want) + " px)");
                break;
            }
        }
    if (how.TextStart) // the first character after a label
        for (size_t i = 1; i < expected.size(); ++i)
            if (expected[i - 1].AnyStyle && !expected[i].AnyStyle) {
                if (!expected[i].Wild && at[i].first < at[i].second)
                    *how.TextStart = d[at[i].first]->X1;
                if (how.LabelEnd && !expected[i - 1].Wild && at[i - 1].first < at[i - 1].second)
                    *how.LabelEnd = d[at[i - 1].second - 1]->X2;
                break;
            }
    // The pieces of links: the boxes of their characters.
    if (how.Links)
        for (size_t i = 0; i < expected.size();) {
            const int link = expected[i].Link;
            if (link == 0) {
                ++i;
                continue;
            }
            TLinkPiece piece;
            std::u32string text;
            for (; i < expected.size() && expected[i].Link == link; ++i)
                for (size_t k = at[i].first; k < at[i].second; ++k) {
                    // The dots that lead to a page number are not the number's.
                    if (expected[i].Wild && d[k]->Ch == U'.' && piece.Text.isEmpty())
                        continue;
                    piece.Text |= QRect(QPoint(d[k]->X1, d[k]->Top), QPoint(d[k]->X2 - 1, d[k]->Bottom - 1));
                    text += d[k]->Ch;
                }
            if (piece.Text.isEmpty())
                continue;
            piece.Where = how.Where;
            piece.Words = Utf8(text);
            how.Links->push_back(piece);
        }
    // Gaps between words; the last line of a paragraph keeps the blanks it was written with
    // (beside a formula, whose box holds some room of its own, it is not held to them).
    std::vector<double> gaps;
    std::vector<int> even; // pixels of the gaps that fitting sets: between words of text
    std::string loose;
    for (size_t i = 1; i < expected.size(); ++i) {
        if (!expected[i].WordStart)
            continue;
        const auto [a1, a2] = at[i - 1];
        const auto [b1, b2] = at[i];
        if (a1 == a2 || b1 == b2)
            continue;
        int end = -(1 << 30), start = 1 << 30; // a line may start left of the page
        for (size_t k = a1; k < a2; ++k)
            end = std::max(end, d[k]->X2);
        for (size_t k = b1; k < b2; ++k)
            start = std::min(start, d[k]->X1);
        const int space = d[b1]->Space;
        gaps.push_back(double(start - end) / space);
        // A run keeps room for the overhang of its first glyph (a slanted letter drawn clear of
        // the blank before it): a gap where the style changes, or before a slanted word (its
        // own run after the fitter's space), is wider by advance than by ink.
        if (!expected[i].Wild && !expected[i - 1].Wild && !expected[i].Fixed &&
            d[a2 - 1]->Style == d[b1]->Style && !(d[b1]->Style & fsItalic))
            even.push_back(start - end);
        // A field of blanks is laid out at the font's own blank, which a device's whole-pixel
        // advance rounds: up to half a pixel per blank either way.
        const double field = expected[i].Fixed ? expected[i].Blanks * 0.5 / space : 0;
        if (how.Loose && loose.empty() && !expected[i].Wild && !expected[i - 1].Wild &&
            gaps.back() > expected[i].Blanks + 0.6 + field)
            loose = how.Where + ": the last line of a paragraph has a gap of " +
                    std::to_string(int(std::lround(gaps.back() * 100))) + "% of a blank in \u00AB" +
                    Utf8(drawn.Visible().substr(0, 40)) + "\u00BB";
    }
    if (!loose.empty())
        report.Add(TFault::Gap, loose);
    const int right = drawn.Right();
    if (report.Verbose) {
        std::string l = how.Where + (how.Full ? " full" : "") + " left " + std::to_string(TextLeft(drawn)) + " right " +
                        std::to_string(right) + " gaps";
        for (double g : gaps)
            l += " " + std::to_string(int(std::lround(g * 100)));
        report.Log.push_back(l + " \u00AB" + Utf8(drawn.Visible().substr(0, 30)) + "\u00BB");
    }
    for (size_t g = 0; g < gaps.size(); ++g)
        if (gaps[g] < 0.5) {
            report.Add(TFault::Gap, how.Where + ": a gap of " + std::to_string(int(std::lround(gaps[g] * 100))) +
                                    "% of a blank (word " + std::to_string(g + 2) + " of " +
                                    std::to_string(gaps.size() + 1) + ") in \u00AB" +
                                    Utf8(drawn.Visible().substr(0, 40)) + "\u00BB");
            break;
        }
    // A formula's box may reach past its last character (a fraction's bar): a line that ends
    // with one is held to the edge by its ink only.
    const bool endsInFormula = !expected.empty() && expected.back().Wild;
    if (how.Full) {
        ++f.Justified;
        f.Gaps.insert(f.Gaps.end(), gaps.begin(), gaps.end());
        if (!gaps.empty() && gaps.back() < 0.5)
            ++f.GluedLast;
        if (even.size() > 1) {
            std::vector<int> sorted = even;
            std::sort(sorted.begin(), sorted.end());
            const int spread = sorted.back() - sorted.front();
            const int median = sorted[sorted.size() / 2];
            f.MaxSpread = std::max(f.MaxSpread, spread);
            if (median > 0)
                f.MaxRatio = std::max(f.MaxRatio, double(sorted.back()) / median);
            // On paper the finest step of the fitter, a unit of formula space, is up to a
            // third of a blank of large type.
            const int allowed = area.Screen ? area.Even : std::max(area.Even, d.front()->Space / 3);
            if (spread > allowed) {
                ++f.Uneven;
                std::string px;
                for (int g : even)
                    px += " " + std::to_string(g);
                report.Add(TFault::Gap, how.Where + ": gaps of a full line differ by " + std::to_string(spread) +
                                        " px (" + px.substr(1) + ") in \u00AB" + Utf8(drawn.Visible().substr(0, 40)) +
                                        "\u00BB");
            }
        }
        const int edge = how.OtherRight >= 0 && std::abs(right - how.OtherRight) < std::abs(right - how.Right)
                             ? how.OtherRight
                             : how.Right;
        // A word alone on its line has no gap to spread: it stands at the line's start.
        const bool lone = gaps.empty() && right < edge;
        if (std::abs(right - edge) > area.Tolerance && !(endsInFormula && right < edge) && !lone) {
            ++f.OffEdge;
            report.Add(TFault::Edge, how.Where + ": a full line ends at " + std::to_string(right) + ", its edge is " +
                                    std::to_string(edge) + ": \u00AB" + Utf8(drawn.Visible().substr(0, 40)) +
                                    "\u00BB");
        }
    }
    return true;
}

// ------------------------------------------------------------------------------ images

namespace {

// Pages drawn into the images of pages drawn before, once their checks let them go: a 600-dpi
// page is 100 MB, and memory mapped afresh for each costs more than drawing it.
thread_local std::vector<QImage> SparePages;

void KeepPage(const QImage &page)
{
    if (SparePages.size() == 4)
        SparePages.erase(SparePages.begin());
    SparePages.push_back(page);
}

// A white page from the spare ones (none: the renderer makes one).
QImage BlankPage()
{
    for (auto it = SparePages.begin(); it != SparePages.end(); ++it) {
        if (!it->isDetached()) // still read by a check
            continue;
        QImage page = std::move(*it);
        SparePages.erase(it);
        std::memset(page.bits(), 0xFF, size_t(page.sizeInBytes()));
        return page;
    }
    return QImage();
}

// The grey levels of a page, made once for all the checks that read them (a 600-dpi page has 35
// million pixels): the last two images converted are kept by their contents' key.
SCX_PIXEL_LOOP QImage Grey(const QImage &image)
{
    struct TMade {
        qint64 Key;
        QImage Grey;
    };
    thread_local std::vector<TMade> made;
    const qint64 key = image.cacheKey();
    for (const TMade &m : made)
        if (m.Key == key)
            return m.Grey;
    if (image.isNull() || image.format() != QImage::Format_RGB888)
        return image.convertToFormat(QImage::Format_Grayscale8);
    // A page of paper: its levels as the conversion gives them, in the buffer of the page it
    // converted before when no check reads that any more.
    QImage grey;
    if (made.size() == 2) {
        if (made.front().Grey.isDetached() && made.front().Grey.size() == image.size())
            grey = std::move(made.front().Grey);
        made.erase(made.begin());
    }
    if (grey.isNull())
        grey = QImage(image.size(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return grey;
    const int width = image.width(), height = image.height();
    for (int y = 0; y < height; ++y) {
        const uchar *in = image.constScanLine(y);
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < width; ++x, in += 3)
            out[x] = uchar((in[0] * 11 + in[1] * 16 + in[2] * 5) / 32); // qGray's weights
    }
    made.push_back({key, grey});
    return grey;
}

} // namespace

SCX_PIXEL_LOOP std::string InkOutside(const QImage &image, const TArea &a, bool topZone, bool bottomZone,
                       const std::vector<QRect> &logos)
{
    const QImage g = Grey(image);
    const int x1 = a.L - a.Ink, x2 = a.R + a.Ink; // the columns of text and decorations
    const int skipRows = a.Screen ? 3 : 0;       // the preview's page separator
    int count = 0;
    QRect box;
    const int width = g.width(), height = g.height();
    for (int y = skipRows; y < height; ++y) {
        const uchar *row = g.constScanLine(y);
        const bool rowsOfText = y >= a.T - a.Ink && y < a.B + a.Ink;
        const bool zone = (y < a.T && topZone) || (y >= a.B && bottomZone);
        for (int x = 0; x < width; ++x) {
            if (row[x] >= 128)
                continue;
            if ((rowsOfText || zone) && x >= x1 && x < x2)
                continue;
            bool logo = false;
            for (const QRect &r : logos)
                logo = logo || r.contains(x, y);
            if (logo)
                continue;
            ++count;
            box |= QRect(x, y, 1, 1);
        }
    }
    if (count == 0)
        return {};
    return std::to_string(count) + " pixels of ink outside the text area, within x " + std::to_string(box.left()) +
           ".." + std::to_string(box.right()) + ", y " + std::to_string(box.top()) + ".." +
           std::to_string(box.bottom());
}

SCX_PIXEL_LOOP std::string PictureInkPastMargins(const QImage &image, const TArea &a, const std::vector<TLine> &lines,
                                  const std::vector<QRect> &boxes)
{
    if (image.isNull())
        return {};
    // A page of three bytes a pixel is read as it is: a 600-dpi page is not copied.
    const bool rgb888 = image.format() == QImage::Format_RGB888;
    const QImage g = rgb888 ? image : image.convertToFormat(QImage::Format_RGB32);
    // The page's colour: its bottom left corner, where nothing is drawn.
    const QRgb page = g.pixel(1, g.height() - 2);
    const int pageR = qRed(page), pageG = qGreen(page), pageB = qBlue(page);
    std::vector<QRect> skip = boxes;
    for (const TLine &l : lines)
        for (const TChar &c : l.Chars)
            skip.push_back(QRect(QPoint(c.X1 - a.Ink, l.Top - a.Ink), QPoint(c.X2 + a.Ink, l.Bottom + a.Ink)));
    int left = 0, right = 0;
    QRect box;
    const int width = g.width(), x1 = std::max(0, a.L - a.Ink), x2 = std::max(x1, a.R + a.Ink);
    for (int y = std::max(0, a.T); y < std::min(g.height(), a.B); ++y) {
        const uchar *row = g.constScanLine(y);
        for (int x = x1 == 0 ? x2 : 0; x < width; x = x + 1 == x1 ? x2 : x + 1) { // the margins only
            int r, gr, b; // the pixel's colour stands out from the page's
            if (rgb888) {
                r = row[3 * x], gr = row[3 * x + 1], b = row[3 * x + 2];
            } else {
                const QRgb c = reinterpret_cast<const QRgb *>(row)[x];
                r = (c >> 16) & 0xFF, gr = (c >> 8) & 0xFF, b = c & 0xFF;
            }
            if (std::abs(r - pageR) <= 8 && std::abs(gr - pageG) <= 8 && std::abs(b - pageB) <= 8)
                continue;
            if (std::any_of(skip.begin(), skip.end(), [&](const QRect &r) { return r.contains(x, y); }))
                continue;
            ++(x < a.L ? left : right);
            box |= QRect(x, y, 1, 1);
        }
    }
    if (left + right == 0)
        return {};
    return std::to_string(right) + " pixels of picture ink past the right margin and " + std::to_string(left) +
           " past the left, within x " + std::to_string(box.left()) + ".." + std::to_string(box.right()) + ", y " +
           std::to_string(box.top()) + ".." + std::to_string(box.bottom());
}

namespace {

// Dark pixels of an image; none outside it.
struct TDark {
    QImage G;
    int W, H;
    explicit TDark(const QImage &image) : G(Grey(image)), W(G.width()), H(G.height()) {}
    SCX_PIXEL_LOOP bool operator()(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < W && y < H && G.constScanLine(y)[x] < 128;
    }
};

void AddCrossed(TReport &report, TFigures &f, const std::string &where, const TChar &c, const TLine &l,
                const std::string &at)
{
    ++f.AcrossLines;
    report.Add(TFault::Grid, where + ": \u00AB" + Utf8(std::u32string(1, c.Ch)) + "\u00BB of \u00AB" +
                                 Utf8(l.Visible().substr(0, 40)) + "\u00BB is drawn across the " + at);
}

} // namespace

void CheckLinesCrossed(const QImage &image, const std::vector<TLine> &lines, const TArea &a, const std::string &where,
                       TReport &report, TFigures &f)
{
    if (image.isNull())
        return;
    const TDark dark(image);
    const int inner = a.Screen ? 1 : 3; // a character may touch a line, not cross it
    for (const TLine &l : lines) {
        for (const TChar &c : l.Chars) {
            if (IsBlankChar(c.Ch) || c.Turned) // formula signs too
                continue;
            // A line: dark through the character's whole cell and a little past it, and thin (a
            // dark background is no line).
            const int h = c.Bottom - c.Top, reach = a.Screen ? 1 : 3, thin = std::max(3, h / 4);
            const int middle = (c.Top + c.Bottom) / 2;
            int across = -1;
            for (int x = c.X1 + inner; x < c.X2 - inner && across < 0; ++x) {
                if (!dark(x, middle))
                    continue;
                int x1 = x, x2 = x;
                while (x1 > x - thin && dark(x1 - 1, middle))
                    --x1;
                while (x2 < x + thin && dark(x2 + 1, middle))
                    ++x2;
                if (x2 - x1 + 1 > thin)
                    continue;
                bool run = true;
                for (int y = c.Top - reach; y < c.Bottom + reach && run; ++y)
                    run = dark(x, y);
                if (run)
                    across = x;
            }
            if (across >= 0) {
                AddCrossed(report, f, where, c, l, "line at x " + std::to_string(across));
                break; // one a line
            }
        }
    }
}

void CheckRulesCrossed(const QImage &image, const std::vector<TLine> &lines, const TArea &a, const std::string &where,
                       TReport &report, TFigures &f)
{
    if (image.isNull())
        return;
    const TDark dark(image);
    for (const TLine &l : lines) {
        for (const TChar &c : l.Chars) {
            if (IsBlankChar(c.Ch) || c.Turned || (c.Style & fsUnderline) || c.X2 - c.X1 < 2)
                continue;
            // A rule: a thin straight row dark from before the character's box to past it, by its
            // width and height at least (the bars of a sign such as "=" and a curved frame are not
            // that), inside the box but not at its very edges (a character may touch a line, not
            // cross it).
            const int h = c.Bottom - c.Top, inner = std::max(a.Screen ? 1 : 3, h / 8), thin = std::max(3, h / 6);
            const int reach = std::max({a.Screen ? 2 : 12, c.X2 - c.X1, h});
            int across = -1;
            for (int y = c.Top + inner; y < c.Bottom - inner && across < 0; ++y) {
                bool run = true;
                for (int x = c.X1 - reach; x < c.X2 + reach && run; ++x)
                    run = dark(x, y);
                if (!run)
                    continue;
                int y1 = y, y2 = y;
                while (y1 > y - thin && dark(c.X1 - reach, y1 - 1) && dark(c.X2 + reach - 1, y1 - 1))
                    --y1;
                while (y2 < y + thin && dark(c.X1 - reach, y2 + 1) && dark(c.X2 + reach - 1, y2 + 1))
                    ++y2;
                // Its ink goes on above and below the rule, clear of the rule's own rows (a
                // sloping frame is dark a little further up or down at the character).
                auto ink = [&](int from, int to) {
                    for (int row = from; row < to; ++row)
                        for (int x = c.X1 + 1; x < c.X2 - 1; ++x)
                            if (dark(x, row) && !dark(c.X1 - reach, row) && !dark(c.X2 + reach - 1, row))
                                return true;
                    return false;
                };
                const int gap = std::max(2, thin / 2);
                if (y2 - y1 + 1 <= thin && ink(y1 - gap - 2, y1 - gap) && ink(y2 + gap + 1, y2 + gap + 3))
                    across = y;
                y = y2;
            }
            if (across >= 0) {
                AddCrossed(report, f, where, c, l, "rule at y " + std::to_string(across));
                break; // one a line
            }
        }
    }
}

void CheckTextOver(const std::vector<TLine> &lines, const std::string &where, TReport &report, TFigures &f)
{
    struct TInk {
        const TChar *C;
        size_t Line;
    };
    std::vector<TInk> ink;
    for (size_t k = 0; k < lines.size(); ++k)
        for (const TChar &c : lines[k].Chars)
            if (QChar::isLetterOrNumber(c.Ch) && !c.Turned) // a formula's signs have boxes of their own
                ink.push_back({&c, k});
    std::sort(ink.begin(), ink.end(), [](const TInk &a, const TInk &b) { return a.C->Top < b.C->Top; });
    std::set<std::pair<size_t, size_t>> found; // pairs of lines
    for (size_t a = 0; a < ink.size(); ++a)
        for (size_t b = a + 1; b < ink.size() && ink[b].C->Top < ink[a].C->Bottom; ++b) {
            const TChar &p = *ink[a].C, &q = *ink[b].C;
            if (ink[a].Line == ink[b].Line && p.Group == q.Group)
                continue; // one unit sets its own pieces
            const int dx = std::min(p.X2, q.X2) - std::max(p.X1, q.X1);
            const int dy = std::min(p.Bottom, q.Bottom) - std::max(p.Top, q.Top);
            const int h = std::min(p.Bottom - p.Top, q.Bottom - q.Top);
            const int w = std::min(p.X2 - p.X1, q.X2 - q.X1);
            if (dx * 3 <= w || dy * 4 <= h)
                continue;
            const auto pair = std::minmax(ink[a].Line, ink[b].Line);
            if (!found.insert(pair).second)
                continue;
            ++f.OverText;
            auto text = [&](const TChar &c, size_t line) {
                return "\u00AB" + Utf8(std::u32string(1, c.Ch)) + "\u00BB of \u00AB" +
                       Utf8(lines[line].Visible().substr(0, 40)) + "\u00BB (y " + std::to_string(c.Top) + ".." +
                       std::to_string(c.Bottom) + ")";
            };
            report.Add(TFault::Over, where + ": " + text(p, ink[a].Line) + " and " + text(q, ink[b].Line) +
                                         " are drawn over each other at x " + std::to_string(std::max(p.X1, q.X1)));
        }
}

void CheckTextStartsAlike(const TTextStarts &screen, const TTextStarts &paper, TReport &report)
{
    int reported = 0; // page
    for (const auto &[at, x] : screen) {
        auto p = paper.find(at);
        if (p == paper.end() || at.first == reported || std::abs(x - p->second) <= 1.0)
            continue;
        reported = at.first;
        report.Add(TFault::Devices, "page " + std::to_string(at.first) + ", line " + std::to_string(at.second + 1) +
                                        ": the text of a list item starts " + std::to_string(int(std::lround(x))) +
                                        " px from the left edge on the screen, " +
                                        std::to_string(int(std::lround(p->second))) + " on paper");
    }
}

void CheckItemColumns(const std::map<int, TItemColumn> &columns, const TTextStarts &labelEnds,
                      const TTextStarts &textStarts, double tolerance, const std::string &device, TReport &report)
{
    // The first item of each column on a page, and whether the column was reported there.
    std::map<std::pair<int, std::string>, std::pair<int, bool>> first;
    for (const auto &[at, x] : textStarts) {
        auto c = columns.find(at.second);
        if (c == columns.end())
            continue;
        auto [f, added] = first.insert({{at.first, c->second.Column}, {at.second, false}});
        if (added || f->second.second)
            continue;
        const int line0 = f->second.first;
        auto end = [&, page = at.first](int line) {
            auto e = labelEnds.find({page, line});
            return e == labelEnds.end() ? -1e9 : e->second;
        };
        const double t0 = textStarts.at({at.first, line0}), e0 = end(line0), e1 = end(at.second);
        const bool text = std::abs(x - t0) > tolerance, label = e0 > -1e8 && e1 > -1e8 && std::abs(e1 - e0) > tolerance;
        if (!text && !label)
            continue;
        f->second.second = true;
        auto px = [](double v) { return std::to_string(int(std::lround(v))); };
        report.Add(TFault::Column, device + " p." + std::to_string(at.first) + ": the item of line " +
                                       std::to_string(at.second + 1) +
                                       (text ? " starts its text at " + px(x) + " px from the left edge, the item of line " +
                                                   std::to_string(line0 + 1) + " of its list kind at " + px(t0)
                                             : " ends its label at " + px(e1) + " px from the left edge, the item of line " +
                                                   std::to_string(line0 + 1) + " of its list kind at " + px(e0)));
    }
}

void CheckEndsAlike(const TLineEnds &screen, const TLineEnds &paper, double pixelsPerMm, TReport &report,
                    double tolerance)
{
    for (const auto &[at, x] : screen) {
        auto p = paper.find(at);
        if (p == paper.end())
            continue;
        ++report.Placed;
        const double left = x.first - p->second.first, right = x.second - p->second.second;
        const double off = std::max(std::abs(left), std::abs(right));
        report.Misplaced += off > pixelsPerMm;
        if (off <= tolerance)
            continue;
        auto px = [](double v) {
            char b[32];
            std::snprintf(b, sizeof b, "%.1f", v);
            return std::string(b);
        };
        report.Add(TFault::Place, "page " + std::to_string(at.first) + ", line " + std::to_string(at.second + 1) +
                                      ": the preview draws it from " + px(x.first) + " to " + px(x.second) +
                                      " px from the left edge, paper from " + px(p->second.first) + " to " +
                                      px(p->second.second));
    }
}

void CheckHeadingIndents(const TStrings &layout, const TLineEnds &ends, double tolerance, const std::string &device,
                         TReport &report)
{
    std::map<int, double> left; // a line is drawn on one page
    for (const auto &[at, x] : ends)
        left[at.second] = x.first;
    int head = -1;        // the group's first line, -1 outside a left-aligned heading
    AnsiString key;       // its tag and indent
    bool open = false;    // its lines go on without tags
    double ref = -1e9;    // where the group's first drawn line starts
    int refLine = -1;
    auto hold = [&](int i) {
        auto l = left.find(i);
        if (l == left.end())
            return;
        if (refLine < 0) {
            ref = l->second, refLine = i;
            return;
        }
        if (std::abs(l->second - ref) <= tolerance)
            return;
        char b[96];
        std::snprintf(b, sizeof b, " starts %.1f px from the left edge, line %d of its heading at %.1f", l->second,
                      refLine + 1, ref);
        report.Add(TFault::Indent, device + ": heading line " + std::to_string(i + 1) + b);
    };
    for (int i = 0; i < int(layout.size()); ++i) {
        const AnsiString t = TrimLeft(layout[size_t(i)]);
        if (StartsAny(t, {"[h]", "[h1]", "[h2]", "[h3]"})) {
            const AnsiString tag = t.substr(0, t.find(']') + 1), body = t.substr(tag.size());
            const AnsiString ex = ExpandLeadingSpTag(body, " ");
            const size_t lead = ex.find_first_not_of(' ');
            if (!Starts(ex, " ") || lead == AnsiString::npos) { // centred
                head = -1, open = false;
                continue;
            }
            const AnsiString k = tag + IntToStr(int(lead));
            if (head < 0 || open || k != key) { // a new heading
                head = i, key = k, refLine = -1;
            }
            open = !Has(body, "[/h]") && !Ends(TrimRight(t), "[/p]");
            hold(i);
            continue;
        }
        const bool goesOn = head >= 0 && open && !IsBlank(t) &&
                            !StartsAny(t, {"[pp]", "[p]", "[g]", "[t]", "[l]", "[lh]", "[li]", "[/l]", "[sh]", "[sz]",
                                           "[o]", "[/o]"});
        if (!goesOn) {
            head = -1, open = false;
            continue;
        }
        if (Starts(t, "[fn](") || Trim(t) == "[&]") // not drawn
            continue;
        hold(i);
        if (Ends(TrimRight(t), "[/p]"))
            head = -1, open = false;
    }
}

void CheckNumberClear(const std::vector<TLine> &decorations, const std::string &where, TReport &report, TFigures &f)
{
    auto isNumber = [](const TLine &l) {
        const std::u32string v = l.Visible();
        return !v.empty() && std::all_of(v.begin(), v.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
    };
    for (const TLine &number : decorations) {
        if (!isNumber(number))
            continue;
        for (const TLine &title : decorations)
            if (&title != &number && !isNumber(title))
                CheckTextOver({number, title}, where + " (the page number and a running title)", report, f);
    }
}

void CheckNumberPlaces(const std::vector<TLine> &screen, const std::vector<TLine> &paper, double scale, double scaleY,
                       int page, TReport &report)
{
    auto numbers = [](const std::vector<TLine> &lines) {
        std::vector<const TLine *> out;
        for (const TLine &l : lines) {
            const std::u32string v = l.Visible();
            if (!v.empty() && std::all_of(v.begin(), v.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; }))
                out.push_back(&l);
        }
        return out;
    };
    const std::vector<const TLine *> a = numbers(screen), b = numbers(paper);
    const double mm = PageDevice.PixelsPerInchX / 25.4; // paper pixels
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        const double x = (a[k]->Left() + a[k]->Right()) / 2.0 * scale, y = (b[k]->Left() + b[k]->Right()) / 2.0;
        const double w = (a[k]->Right() - a[k]->Left()) * scale, v = b[k]->Right() - b[k]->Left();
        const double top = a[k]->Top * scaleY, paperTop = b[k]->Top;
        if (std::abs(x - y) <= mm && std::abs(w - v) <= mm / 2 && std::abs(top - paperTop) <= mm)
            continue;
        char text[200];
        std::snprintf(text, sizeof text,
                      "page %d: the page number stands at %.1f mm, %.1f mm wide, top %.1f mm on the preview, at %.1f "
                      "mm, %.1f mm wide, top %.1f mm on paper",
                      page, x / mm, w / mm, top / mm, y / mm, v / mm, paperTop / mm);
        report.Add(TFault::Devices, text);
    }
}

namespace {

// The middle of the thin vertical line that runs through the whole band of a line of text and
// past it (by over pixels) on the given side of it, nearest to it (within reach pixels); none
// when there is none.
std::optional<double> GridBeside(const TDark &dark, const TLine &l, bool left, int reach, int thin, int over)
{
    const int middle = (l.Top + l.Bottom) / 2, step = left ? -1 : 1;
    for (int k = 1, x = left ? TextLeft(l) - 1 : l.Right(); k <= reach; ++k, x += step) {
        if (!dark(x, middle))
            continue;
        int x1 = x, x2 = x;
        while (x2 - x1 < thin && dark(x1 - 1, middle))
            --x1;
        while (x2 - x1 < thin && dark(x2 + 1, middle))
            ++x2;
        bool run = x2 - x1 < thin;
        for (int y = l.Top - over; y < l.Bottom + over && run; ++y)
            run = dark(x1, y) || dark(x2, y);
        if (run)
            return (x1 + x2) / 2.0;
    }
    return std::nullopt;
}

} // namespace

void CheckGridsAlike(const QImage &screen, const std::vector<TLine> &screenLines, const QImage &paper,
                     const std::vector<TLine> &paperLines, double scale, int page, TReport &report)
{
    if (screen.isNull() || paper.isNull())
        return;
    const TDark s(screen), p(paper);
    const int reach = 24, thin = 4; // preview pixels
    const std::vector<TLine> a = Written(screenLines), b = Written(paperLines);
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        if (a[k].Visible() != b[k].Visible() || a[k].Visible().empty())
            continue;
        for (bool left : {true, false}) {
            const std::optional<double> x = GridBeside(s, a[k], left, reach, thin, 1),
                                        y = GridBeside(p, b[k], left, int(reach * scale), int(thin * scale), 6);
            // Two pixels, as for the start of a line of text: each device rounds its pens and its place.
            if (!x || !y || std::abs(*x - *y / scale) <= 2.0)
                continue;
            char text[160];
            std::snprintf(text, sizeof text, ": the grid line %s of it stands at %.1f px on the preview, %.1f on paper",
                          left ? "left" : "right", *x, *y / scale);
            report.Add(TFault::Devices, "page " + std::to_string(page) + ", line " + std::to_string(k + 1) +
                                            " \u00AB" + Utf8(a[k].Visible().substr(0, 30)) + "\u00BB" + text);
            return;
        }
    }
}

std::vector<QRect> LogoBoxes(const TGeneratorState &state, const TSpecSetParams &p, int page, const TArea &a)
{
    std::vector<QRect> out;
    if (!state.LogoEnabled)
        return out;
    const int n = p.seStartNum + page - 1;
    // Distances of the decorations in screen pixels as written, placed on both devices as paper
    // places them.
    auto px = [&](int d, double div) {
        const int paper = int(Trunc(d * double(PageDevice.Height / 11.69) / 96.0));
        return a.Screen ? int(Round(paper / div)) : paper;
    };
    auto u = [&](int d) { return px(d, state.ScreenDivX); };
    auto v = [&](int d) { return px(d, state.ScreenDivY); };
    const int topRow = a.T - v(35);
    const int y1 = topRow - v(10), y2 = topRow + v(15);
    if (n % 2 == 0)
        out.push_back(QRect(QPoint(a.L - u(25), y1), QPoint(a.L - u(5), y2)).adjusted(-2, -2, 2, 2));
    else
        out.push_back(QRect(QPoint(a.R + u(5), y1), QPoint(a.R + u(25), y2)).adjusted(-2, -2, 2, 2));
    if (page == 1) { // the first page's logo beside the bottom row
        const int bottomRow = a.B + v(20);
        out.push_back(QRect(QPoint(a.L, bottomRow), QPoint(a.L + u(55), bottomRow + v(30))).adjusted(-2, -2, 2, 2));
    }
    return out;
}

void CheckDecorationsClear(const std::vector<TLine> &decorations, const std::vector<QRect> &logos,
                           const std::string &where, TReport &report, TFigures &f)
{
    std::vector<TLine> titles; // the page number against them is CheckNumberClear's
    for (const TLine &l : decorations) {
        const std::u32string v = l.Visible();
        if (!std::all_of(v.begin(), v.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; }))
            titles.push_back(l);
    }
    CheckTextOver(titles, where + " (lines of the running titles)", report, f);
    for (const TLine &l : decorations)
        for (const TChar &c : l.Chars) {
            const QRect box(QPoint(c.X1, c.Top), QPoint(c.X2 - 1, c.Bottom - 1));
            if (IsBlankChar(c.Ch) || std::none_of(logos.begin(), logos.end(), [&](const QRect &r) { return r.intersects(box); }))
                continue;
            ++f.OverText;
            report.Add(TFault::Over, where + ": \u00AB" + Utf8(l.Visible().substr(0, 40)) + "\u00BB is drawn under a logo at x " +
                                         std::to_string(c.X1) + ", y " + std::to_string(c.Top));
            break;
        }
}

int TitleWarned(const AnsiString &message)
{
    if (Starts(message, Ansi("Верхний колонтитул не помещается на листе")))
        return 0;
    if (Starts(message, Ansi("Нижний колонтитул не помещается на листе")))
        return 1;
    return -1;
}

void CheckTitleZones(const std::vector<TLine> &decorations, const TGeneratorState &state, const TSpecSetParams &p,
                     int page, const TArea &a, QSize pageSize, const std::string &where, TReport &report,
                     bool titleWhole[2])
{
    // Distances of the decorations in screen pixels as written, placed on both devices as paper
    // places them.
    auto v = [&](int d) {
        const int paper = int(Trunc(d * double(PageDevice.Height / 11.69) / 96.0));
        return a.Screen ? int(Round(paper / state.ScreenDivY)) : paper;
    };
    const int topRule = a.T - v(15), bottomRule = a.B + v(15);
    std::u32string drawn[2];
    bool cut[2] = {false, false};
    for (const TLine &l : decorations) {
        const std::u32string text = l.Visible();
        if (text.empty() || std::all_of(text.begin(), text.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; }))
            continue; // the page number
        const int k = (l.Top + l.Bottom) / 2 < a.T ? 0 : 1;
        drawn[k] += text;
        int x1 = 1 << 30, x2 = -(1 << 30), top = 1 << 30, bottom = -(1 << 30);
        for (const TChar &c : l.Chars) {
            cut[k] = cut[k] || c.Cut;
            if (IsBlankChar(c.Ch))
                continue;
            x1 = std::min(x1, c.X1), x2 = std::max(x2, c.X2);
            top = std::min(top, c.Top), bottom = std::max(bottom, c.Bottom);
        }
        std::string fault;
        if (x1 < 0 || x2 > pageSize.width() || top < 0 || bottom > pageSize.height())
            fault = "runs off the paper";
        else if (k == 0 ? bottom > topRule : top < bottomRule)
            fault = "crosses its rule toward the text";
        else if (x1 < a.L - a.Ink || x2 > a.R + a.Ink)
            fault = "runs past the text's columns";
        if (!fault.empty())
            report.Add(TFault::Cut, where + ": a line of the " + (k == 0 ? "top" : "bottom") + " running title " + fault +
                                        " (x " + std::to_string(x1) + ".." + std::to_string(x2) + ", y " +
                                        std::to_string(top) + ".." + std::to_string(bottom) + "): \u00AB" +
                                        Utf8(text.substr(0, 40)) + "\u00BB");
    }
    for (int k = 0; k < 2; ++k) {
        titleWhole[k] = true;
        const bool on = k == 0 ? p.cbTopColont : p.cbDownColont;
        if (!on || (page == 1 && !(k == 0 ? p.cbTopOnePage : p.cbDownOnePage)))
            continue;
        // The text as written: its links as their text, the blanks and breaks between its words left out.
        AnsiString t = k == 0 ? p.cmbTopColont : p.cmbDownColont;
        std::vector<AnsiString> targets, lefts, rights, tops, bottoms, recs;
        RegisterLinks(t, {targets, lefts, rights, tops, bottoms, recs});
        t = ExpandSpTags(LinksToText(t), " ");
        for (size_t q; (q = t.find("[br]")) != AnsiString::npos;)
            t.replace(q, 4, " ");
        std::u32string expected;
        for (const TExpChar &c : ExpectedOf(t))
            if (!c.Wild && !IsBlankChar(c.Ch))
                expected += c.Ch;
        titleWhole[k] = !cut[k] && drawn[k] == expected;
    }
}

namespace {

// A source line without its leading blanks and the bookmarks in front of its tag.
AnsiString WithoutBookmarks(const AnsiString &line)
{
    AnsiString t = TrimLeft(line);
    while (Starts(t, "[m](")) {
        const int close = FindClosingBracket(t, "(", ")", 4);
        t = close > 0 ? TrimLeft(t.substr(size_t(close))) : AnsiString();
    }
    return t;
}

// The text of the heading lines of a document: a line that begins with a heading tag (after
// bookmarks) and the lines its block takes after it when it has no "[/h]".
std::vector<AnsiString> HeadingTexts(const TStrings &document)
{
    std::vector<AnsiString> out;
    bool block = false;
    for (const AnsiString &d : document) {
        const AnsiString t = WithoutBookmarks(d);
        if (StartsAny(t, {"[h]", "[h1]", "[h2]", "[h3]"})) {
            out.push_back(t.substr(t.find(']') + 1));
            block = !Has(t, "[/h]") && !Ends(TrimRight(t), "[/p]");
            continue;
        }
        if (block && !IsBlank(t) &&
            !StartsAny(t, {"[pp]", "[p]", "[g]", "[t]", "[l]", "[lh]", "[li]", "[/l]", "[sh]", "[sz]", "[o]", "[/o]",
                           "[po]", "[pg]", "[m]"})) {
            out.push_back(t);
            block = !Ends(TrimRight(t), "[/p]");
            continue;
        }
        block = false;
    }
    return out;
}

// Whether the document writes the tag word where the markup leaves it as text.
bool WrittenAsText(const TStrings &document, const std::string &word)
{
    const std::string tag = "[" + word + "]";
    auto any = [&](auto test) { return std::any_of(document.begin(), document.end(), test); };
    // A heading tag opens a heading, and a bookmark is one, only at the start of a line.
    if (word == "h" || word == "h1" || word == "h2" || word == "h3" || word == "m")
        return any([&](const AnsiString &d) {
            const size_t at = d.find(word == "m" ? std::string("[m](") : tag, 1);
            return at != AnsiString::npos && at > d.size() - TrimLeft(d).size();
        });
    // A space tag whose argument is not closed is text.
    if (word == "sp")
        return any([](const AnsiString &d) { return Has(ExpandSpTags(d, " "), "[sp]("); });
    // A "[/h]" other than the one that ends the title of a heading line is text.
    if (word == "/h")
        return any([&](const AnsiString &d) {
            const AnsiString t = WithoutBookmarks(d);
            const size_t at = t.find(tag);
            const bool heading = StartsAny(t, {"[h]", "[h1]", "[h2]", "[h3]"});
            return at != AnsiString::npos && (!heading || t.find(tag, at + 1) != AnsiString::npos);
        });
    // In a heading a list item tag is text.
    if (word == "li") {
        const std::vector<AnsiString> texts = HeadingTexts(document);
        return std::any_of(texts.begin(), texts.end(), [&](const AnsiString &t) { return Has(t, tag); });
    }
    return false;
}

} // namespace

bool CheckColumnEdge(const TLine &line, int nextColumn, const std::string &where, TReport &report)
{
    int right = 0, blank = 1;
    for (const TChar &c : line.Chars)
        if (!IsBlankChar(c.Ch) && c.X2 >= right)
            right = c.X2, blank = std::max(1, c.Space);
    const int clear = nextColumn - right;
    if (line.Chars.empty() || 2 * clear >= blank)
        return true;
    report.Add(TFault::NextColumn, where + ": list text ends " +
                                       (clear < 0 ? std::to_string(-clear) + " px into" : std::to_string(clear) + " px before") +
                                       " the next column: \u00AB" + Utf8(line.Visible().substr(0, 40)) + "\u00BB");
    return false;
}

void CheckMarkup(const std::vector<TLine> &lines, const TStrings &document, const std::string &where, TReport &report)
{
    // Tag words that never stand as text unless the author escapes them ("[[b]", "[b]]"); the
    // bullets of list labels, unless the source writes them.
    static const char *const words[] = {"b",  "i",  "u",  "/b", "/i", "/u", "x",  "y",  "z",  "p",  "pp", "/p",
                                        "br", "h",  "h1", "h2", "h3", "/h", "s",  "/s", "li", "fl", "ml", "%",
                                        "&",  "pn", "sp", "cl", "r",  "m",  "fn", "sz", "sh", "pf", "po", "pg"};
    AnsiString source;
    for (const AnsiString &l : document)
        source += l + "\n";
    for (const TLine &l : lines) {
        std::u32string text;
        for (const TChar &c : l.Chars)
            text += c.Ch;
        for (const char *w : words) {
            const std::string word(w);
            std::u32string tag = U"[";
            for (char ch : word)
                tag += char32_t(ch);
            tag += U']';
            std::u32string withArgument = tag.substr(0, tag.size() - 1) + U"](";
            if (text.find(tag) == std::u32string::npos && text.find(withArgument) == std::u32string::npos)
                continue;
            const bool bullet = word == "x" || word == "y" || word == "z";
            if (Has(source, "[[" + word) || Has(source, "[" + word + "]]") || (bullet && Has(source, "[" + word + "]")))
                continue;
            if (WrittenAsText(document, word))
                continue;
            report.Add(TFault::Markup, where + ": the tag \u00AB[" + word + "]\u00BB is drawn as text in \u00AB" +
                                           Utf8(l.Visible().substr(0, 50)) + "\u00BB");
            break;
        }
    }
}

// ------------------------------------------------------------------------------ figures

double TFigures::Widest() const { return Gaps.empty() ? 0 : *std::max_element(Gaps.begin(), Gaps.end()); }

double TFigures::Median() const
{
    if (Gaps.empty())
        return 0;
    std::vector<double> g = Gaps;
    std::nth_element(g.begin(), g.begin() + std::ptrdiff_t(g.size() / 2), g.end());
    return g[g.size() / 2];
}

std::string TFigures::Text() const
{
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "lines %d, past the margin %d (at most %d px), full %d, off the edge %d, glued last gaps %d, "
                  "widest gap %.2f, median gap %.2f blanks; within a full line: uneven %d, gaps differ by at most "
                  "%d px, widest/median at most %.2f; lines in a wrong size %d, characters across lines %d, lines "
                  "drawn over other text %d",
                  Lines, PastMargin, MaxOverhang, Justified, OffEdge, GluedLast, Widest(), Median(), Uneven, MaxSpread,
                  MaxRatio, WrongSize, AcrossLines, OverText);
    return buf;
}

void TReport::Add(TFault kind, const std::string &text)
{
    Faults.push_back(text);
    Kinds.push_back(kind);
}

std::vector<std::string> TReport::Of(std::initializer_list<TFault> kinds) const
{
    std::vector<std::string> out;
    for (size_t k = 0; k < Faults.size(); ++k)
        if (std::find(kinds.begin(), kinds.end(), Kinds[k]) != kinds.end())
            out.push_back(Faults[k]);
    return out;
}

std::vector<std::string> TReport::Except(std::initializer_list<TFault> kinds) const
{
    std::vector<std::string> out;
    for (size_t k = 0; k < Faults.size(); ++k)
        if (std::find(kinds.begin(), kinds.end(), Kinds[k]) == kinds.end())
            out.push_back(Faults[k]);
    return out;
}

std::string TReport::Text() const
{
    std::string out;
    for (const std::string &l : Log)
        out += l + "\n";
    for (const std::string &f : Faults)
        out += f + "\n";
    out += "screen: " + Screen.Text() + "\npaper: " + Paper.Text() + "\n";
    if (Placed > 0)
        out += "heading, list, indented and spaced lines: " + std::to_string(Placed) + ", ends more than 1 mm off paper " +
               std::to_string(Misplaced) + "\n";
    if (Links > 0)
        out += "pdf: links " + std::to_string(Links) + ", off by more than 0.2 mm " + std::to_string(LinksOff) + "\n";
    return out;
}

// ------------------------------------------------------------------------------ the document

namespace {

enum class TKind { State, Blank, Heading, HeadingMore, Paragraph, Plain, List, Other };

struct TClassified {
    TKind Kind = TKind::Other;
    bool Full = false;  // a full line: justified to the column
    bool Loose = false; // the last line of a paragraph of several lines
    bool Joined = false; // drawn on the line before ("[&]")
    bool Header = false; // a list header's line: a word too wide for it is named, as a heading's
    int Points = 0;      // the size of its text, 0: not known
    // The edge a full line ends on, printer pixels from the left margin (-1: the right margin),
    // and another it may end on (-1: none).
    int Edge = -1, OtherEdge = -1;
    bool EdgeKnown = true; // false: a full line's edge is not checked
    // A list line of a column with another to its right: where that one starts, printer pixels
    // from the left margin (-1: none).
    int NextColumn = -1;
    // A drawing object's opening or closing line: the printer space width in force there, and at
    // an opening the "[sh]" shifts (left, right) in spaces.
    int Space = 0, ShiftLeft = 0, ShiftRight = 0;
};

// The columns of the list opening at layout line open: where each after the first starts, printer
// pixels from the left margin ("[ld](N%)": N % of the text width, 51 % when N is no number).
std::vector<int> ColumnStarts(const TStrings &lines, size_t open, int textWidth)
{
    std::vector<int> starts;
    for (size_t k = open + 1, depth = 0; k < lines.size(); ++k) {
        const AnsiString t = TrimLeft(lines[k]);
        if (Starts(t, "[l]")) {
            ++depth;
        } else if (Starts(t, "[/l]")) {
            if (depth-- == 0)
                break;
        } else if (Starts(t, "[ld](")) {
            const AnsiString n = ColumnPercent(t);
            const int percent = !n.empty() && IsDigits(n) && n.size() < 4 ? std::min(100, std::stoi(n)) : 51;
            starts.push_back(int(std::lround(textWidth * percent / 100.0)));
        }
    }
    return starts;
}

// What each layout line is, and whether it is a full line of a paragraph or of run-in text.
std::vector<TClassified> Classify(const TGeneratorState &s)
{
    const TStrings &lines = s.LayoutLines;
    std::vector<TClassified> out(lines.size());
    AnsiString font = s.BaseFontName;
    int delta = 0, saved = 0, shifts = 0, shiftLeft = 0, shiftRight = 0;
    bool para = false, block = false, object = false, join = false;
    // Text set beside an object ("[pf](w)" up to the end of its paragraph): the width w it
    // takes, -1 outside.
    int beside = -1;
    int heading = 0; // the level of the heading whose block is open
    // Open list levels: the layout index of each opening; the outermost list's shift, whether it
    // stands where its column's edge is not known (beside an object, in columns).
    std::vector<size_t> opens;
    int listShift = 0;
    std::vector<int> columns; // the starts of the open list's columns still to come
    bool listBeside = false, afterObject = false;
    std::vector<size_t> measured; // paragraph lines that may be full
    // The lines after a list header's first go on at its size (not after a run-in title).
    bool headerMore = false;
    int headerOffset = 0;
    const int size = s.CurPSize;
    auto full = [&](const AnsiString &text, int extra) {
        int w = PrinterRichTextMetric(font, size, text, 0, extra, delta);
        int c = PrinterCharsInWidth(font, size, s.TextWidth, delta);
        return std::abs(c - PrinterCharsInWidth(font, size, w, delta)) <= s.PosTolerance;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const AnsiString &raw = lines[i];
        const AnsiString t = TrimLeft(raw);
        TClassified &c = out[i];
        c.Joined = join;
        join = false;
        if (IsBlank(raw)) {
            c.Kind = TKind::Blank;
            para = block = headerMore = false;
            beside = -1;
            continue;
        }
        c.Kind = TKind::State;
        if (Starts(t, "[sh]")) {
            int a = 0, b = 0;
            ParseShadowTag(t, a, b);
            shifts = a + b;
            shiftLeft = a;
            shiftRight = std::max(a, b);
            continue;
        }
        if (Starts(t, "[sz]")) {
            AnsiString v = GetSizeTag(t);
            if (!v.empty() && IsInteger(v))
                delta = StrToIntDef(v, 0);
            para = block = false;
            beside = -1;
            continue;
        }
        if (Starts(t, "[fn](")) {
            ApplyFontTag(t, {font, delta, saved, s.BaseFontName});
            continue;
        }
        if (Trim(raw) == "[&]") {
            join = true;
            continue;
        }
        if (Starts(t, "[po](") || Starts(t, "[m](") || Starts(t, "[pg]"))
            continue;
        c.Kind = TKind::Other;
        const bool objectBefore = afterObject;
        afterObject = false;
        if (headerMore && !StartsAny(t, {"[li]", "[lh]", "[l]", "[/l]", "[ld]", "[p]", "[pp]", "[g]", "[t]", "[h"})) {
            c.Kind = TKind::List;
            c.Header = true;
            c.Points = size + delta + headerOffset;
            continue;
        }
        headerMore = false;
        if (Starts(t, "[l]")) {
            const TListStep step = ReadListStep(t);
            if (opens.empty()) {
                listShift = std::max(0, step.Shift);
                listBeside = objectBefore;
                columns = ColumnStarts(lines, i, s.TextWidth);
            }
            opens.push_back(i);
            beside = -1;
            continue;
        }
        if (Starts(t, "[/l]")) {
            if (!opens.empty())
                opens.pop_back();
            continue;
        }
        if (Starts(t, "[ld]")) { // the next column, at its own shift
            if (!columns.empty()) {
                listShift = columns.front();
                columns.erase(columns.begin());
            }
            continue;
        }
        if (!opens.empty() || StartsAny(t, {"[li]", "[lh]"})) {
            // A list line: its label column and text, or a list header.
            c.Kind = TKind::List;
            c.Points = size + delta;
            int offset = 0;
            AnsiString text;
            if (ReadListHeader(t, offset, text)) {
                c.Header = true;
                c.Points += offset;
                headerMore = !Has(text, "[/h]");
                headerOffset = offset;
                continue;
            }
            c.NextColumn = opens.empty() || columns.empty() ? -1 : columns.front();
            TListColumn column;
            if (!opens.empty()) { // the level's label column, within its list column
                TListDraw open;
                open.Depth = int(opens.size());
                open.Shift = listShift;
                for (size_t o : opens)
                    open.Opens.push_back(int(o));
                column = ListColumnAt(s, open, s.TextWidth, int(i));
                if (!s.ListColumns.count(int(opens.back())))
                    column.Width = ReadListStep(lines[opens.back()]).Width;
            }
            c.EdgeKnown = !listBeside && column.Width > 0 && shifts == 0 && !object;
            if (column.Width <= 0)
                continue;
            const AnsiString listFont = column.Font.empty() ? font : column.Font;
            const TListGeometry g = ListGeometryOf(PrinterCanvas(), listFont, size + delta, column, 0, 1.0);
            c.Edge = listShift + g.Edge;
            if (ListLineContinues(lines, int(i)) && !Has(t, "[%]")) {
                const TListPiece piece = SplitListLine(t);
                const AnsiString body = LinksToText(ListLabelForMeasure(piece.Text));
                const int w = PrinterRichTextMetric(listFont, size, body, 0, 0, delta);
                const int cap = PrinterCharsInWidth(listFont, size, g.Edge - g.TextX, delta);
                c.Full = std::abs(cap - PrinterCharsInWidth(listFont, size, w, delta)) <= s.PosTolerance;
            }
            continue;
        }
        if (StartsAny(raw, {"[g]", "[t]"})) {
            afterObject = true;
            continue;
        }
        if (StartsAny(raw, {"[o]", "[/o]"})) {
            object = Starts(raw, "[o]");
            int sh = 0;
            SpaceMetrics(PrinterCanvas(), font, size + delta, c.Space, sh);
            c.ShiftLeft = shiftLeft;
            c.ShiftRight = shiftRight;
            continue;
        }
        if (Starts(t, "[pf](")) {
            int close = FindClosingBracket(t, "(", ")", 5);
            beside = close > 0 ? std::max(0, StrToIntDef(t.substr(5, size_t(close) - 6), 0)) : 0;
        } else if (beside >= 0 && StartsAny(t, {"[p]", "[pp]", "[g]", "[t]", "[sz]", "[l]"})) {
            beside = -1;
        }
        if (beside >= 0) {
            // Text set beside an object: its lines but the last are full, on the right margin
            // beside an object on the left, at the width the text takes beside one on the right.
            c.Kind = TKind::Paragraph;
            c.Points = size + delta;
            c.OtherEdge = beside;
            const bool ends = Has(t, "[/p]");
            const bool last = ends || i + 1 >= lines.size() || IsBlank(lines[i + 1]) ||
                              StartsAny(TrimLeft(lines[i + 1]), {"[p]", "[pp]", "[g]", "[t]", "[l]", "[sz]", "[pf]("});
            c.Full = !last && !Ends(TrimRight(raw), "[br]") && shifts == 0 && !object;
            c.Loose = ends && shifts == 0 && !object;
            if (ends)
                beside = -1;
            para = false;
            continue;
        }
        const bool head = StartsAny(t, {"[p]", "[pp]"});
        if (StartsAny(t, {"[h]", "[h1]", "[h2]", "[h3]"})) {
            c.Kind = TKind::Heading;
            c.Points = size + delta;
            heading = Starts(t, "[h1]") ? 1 : Starts(t, "[h2]") ? 2 : Starts(t, "[h3]") ? 3 : 0;
            size_t e = t.find("[/h]");
            para = e != AnsiString::npos && !IsBlank(t.substr(e + 4)) && !Ends(TrimRight(t), "[/p]");
            block = e == AnsiString::npos && !Ends(TrimRight(t), "[/p]");
            if (para && shifts == 0 && !object) {
                const int level = Starts(t, "[h1]") ? 1 : Starts(t, "[h2]") ? 2 : Starts(t, "[h3]") ? 3 : 0;
                AnsiString title = LinksToText(t.substr(t.find(']') + 1, e - t.find(']') - 1));
                AnsiString rest = " " + TrimLeft(LinksToText(t.substr(e + 4)));
                int w = PrinterRichTextMetric(font, size, title, 0, level, delta) +
                        PrinterRichTextMetric(font, size, rest, 0, 0, delta);
                int cap = PrinterCharsInWidth(font, size, s.TextWidth, delta);
                c.Full = std::abs(cap - PrinterCharsInWidth(font, size, w, delta)) <= s.PosTolerance;
                if (c.Full)
                    measured.push_back(i); // unless it is the last line of its text
                else
                    c.Full = false;
            }
            continue;
        }
        if (block && !head) {
            c.Kind = TKind::HeadingMore;
            c.Points = size + delta + heading;
            if (Ends(TrimRight(t), "[/p]"))
                block = false;
            continue;
        }
        block = false;
        if (head || para) {
            c.Kind = TKind::Paragraph;
            c.Points = size + delta;
            AnsiString body = MeasuredParagraphLine(t);
            if (Starts(TrimLeft(body), "[fn](")) { // a font change opening the paragraph
                ApplyFontTag(TrimLeft(body), {font, delta, saved, s.BaseFontName});
                c.Kind = TKind::State;
            } else if (shifts == 0 && !object && !Ends(TrimRight(raw), "[br]") && !IsBlank(body) &&
                       full(LinksToText(body), 0)) {
                c.Full = true;
                measured.push_back(i);
            }
            c.Loose = c.Kind == TKind::Paragraph && !head && Ends(TrimRight(raw), "[/p]") && shifts == 0 && !object;
            para = !Ends(TrimRight(raw), "[/p]");
            continue;
        }
        c.Kind = TKind::Plain;
        c.Points = size + delta;
    }
    // A font or size tag inside a line changes the size of what follows it.
    for (size_t i = 0; i < lines.size(); ++i) {
        const AnsiString t = TrimLeft(lines[i]);
        if (t.find("[fn](", 1) != AnsiString::npos || t.find("[sz](", 1) != AnsiString::npos)
            out[i].Points = 0;
    }
    // The last line of a paragraph, and a line before a joined one, are not full.
    for (size_t i : measured) {
        size_t n = i + 1;
        bool last = n >= lines.size() || out[n].Kind != TKind::Paragraph || StartsAny(TrimLeft(lines[n]), {"[p]", "[pp]"}) ||
                    Ends(TrimRight(lines[i]), "[/p]");
        if (n < lines.size() && Trim(lines[n]) == "[&]")
            last = true;
        if (last)
            out[i].Full = false;
    }
    return out;
}

} // namespace

std::map<int, TItemColumn> ItemColumnsOf(const TStrings &document, const TGeneratorState &s)
{
    // The attribute text of each list opening of the source, in order.
    std::vector<AnsiString> attributes;
    for (const AnsiString &l : document) {
        const AnsiString t = Trim(l);
        if (!Starts(t, "[l]"))
            continue;
        const size_t open = t.find('(');
        attributes.push_back(open == AnsiString::npos || t.size() < open + 2 ? AnsiString()
                                                                              : Trim(t.substr(open + 1, t.size() - open - 2)));
    }
    const TStrings &lines = s.LayoutLines;
    size_t openings = 0;
    for (const AnsiString &l : lines)
        openings += Starts(TrimLeft(l), "[l]") ? 1 : 0;
    const bool known = openings == attributes.size(); // else each list is a column of its own
    struct TLevel {
        Tlistpar Lp;
        std::string Column;
        int Items = 0;
    };
    std::vector<TLevel> open;
    std::map<int, TItemColumn> out;
    size_t next = 0;
    int delta = 0, outerShift = 0;
    std::string shadow, place; // shadow shifts; a column divider, an object before the outermost list
    bool afterObject = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const AnsiString t = TrimLeft(lines[i]);
        const bool objectBefore = afterObject;
        if (!IsBlank(t) && !StartsAny(t, {"[sh]", "[sz]", "[fn](", "[po](", "[m](", "[pg]"}) && Trim(t) != "[&]")
            afterObject = StartsAny(lines[i], {"[g]", "[t]"});
        if (Starts(t, "[sz]")) {
            AnsiString v = GetSizeTag(t);
            if (!v.empty() && IsInteger(v))
                delta = StrToIntDef(v, 0);
        } else if (Starts(t, "[sh]")) {
            int a = 0, b = 0;
            ParseShadowTag(t, a, b);
            shadow = "sh" + std::to_string(a) + "," + std::to_string(b);
        } else if (Starts(t, "[ld]") && !open.empty()) {
            place += "|" + AnsiToUtf8(Trim(t));
        } else if (Starts(t, "[l]")) {
            const AnsiString a = next < attributes.size() ? attributes[next] : AnsiString();
            ++next;
            TLevel level;
            ReadListAttributes(a, level.Lp, !open.empty(), s.TextWidth, 0);
            const TListStep step = ReadListStep(t);
            if (open.empty()) {
                outerShift = std::max(0, step.Shift);
                if (objectBefore)
                    place += "|beside " + std::to_string(i);
            }
            // Its items: the widest number (or letters) of a numbered list sets its column.
            int items = 0;
            for (size_t k = i + 1, depth = 0; k < lines.size(); ++k) {
                const AnsiString u = TrimLeft(lines[k]);
                if (Starts(u, "[l]"))
                    ++depth;
                else if (Starts(u, "[/l]") && depth-- == 0)
                    break;
                else if (depth == 0 && Has(u, "[li]"))
                    ++items;
            }
            const Tlistpar &lp = level.Lp;
            std::string count;
            if (lp.LiType == 1)
                count = std::to_string(std::max<int>(lp.LiLength, int(std::to_string(items).size())));
            else if (lp.LiType >= 2 && lp.LiType <= 5)
                count = std::to_string(lp.LiLength) + "/" + std::to_string(items);
            TListColumn column;
            if (auto c = s.ListColumns.find(int(i)); c != s.ListColumns.end())
                column = c->second;
            level.Column = (open.empty() ? std::string() : open.back().Column + ">") + "type " +
                           std::to_string(lp.LiType) + (lp.LiCyr ? "r" : "") + " " + count + " " +
                           AnsiToUtf8(lp.LiPref + "|" + lp.LiDelim + "|" + lp.LiPosit + "|" + lp.LiFont + "|" +
                                      column.Font) +
                           " off " + std::to_string(lp.LiOff) + " indent " + std::to_string(column.IndentCells) +
                           " size " + std::to_string(delta) + " shift " + std::to_string(outerShift) +
                           (known ? std::string() : " list " + std::to_string(i));
            open.push_back(level);
        } else if (Starts(t, "[/l]")) {
            if (!open.empty())
                open.pop_back();
            if (open.empty())
                place.clear();
        } else if (!open.empty() && Has(t, "[li]")) {
            TLevel &level = open.back();
            ++level.Items;
            TItemColumn c;
            c.Column = level.Column + " " + shadow + place;
            if (level.Lp.LiPosit == "ins") {
                // An inside label stands in the text: its characters without blanks, a bullet one.
                // Letters and Roman numbers differ in width there: only digits and signs line up.
                if (level.Lp.LiType >= 2 && level.Lp.LiType <= 5)
                    continue;
                AnsiString core = Trim(ListLabel(level.Lp, level.Items));
                for (const char *tag : {"[x]", "[y]", "[z]"})
                    for (size_t p; (p = core.find(tag)) != AnsiString::npos;)
                        core.replace(p, 3, "*");
                if (!Has(core, "["))
                    for (char ch : core)
                        c.InsideChars += ch != ' ' ? 1 : 0;
            }
            out[int(i)] = c;
        }
    }
    return out;
}

namespace {

struct TPageText {
    std::vector<TLine> Lines;
    std::vector<TLine> Decorations; // titles and numbers
    QImage Image;
};

// What a list line must show: its label (any style: the list's label style) and its text; a
// page reference's dots and number are a wildcard.
std::vector<TExpChar> ListExpectedOf(const AnsiString &layoutLine)
{
    AnsiString t = TrimLeft(layoutLine);
    int offset = 0;
    AnsiString header;
    if (ReadListHeader(t, offset, header))
        return ExpectedOf(header);
    const TListPiece piece = SplitListLine(t);
    // A text with its bullets ("[x]", "[y]", "[z]") drawn as their glyphs.
    auto withBullets = [](const AnsiString &x) {
        static const char *const tags[] = {"[x]", "[y]", "[z]"};
        std::vector<TExpChar> out;
        size_t from = 0;
        while (true) {
            size_t at = AnsiString::npos;
            int kind = 0;
            for (int k = 0; k < 3; ++k)
                if (size_t p = x.find(tags[k], from); p < at)
                    at = p, kind = k;
            std::vector<TExpChar> part = ExpectedOf(x.substr(from, at == AnsiString::npos ? AnsiString::npos : at - from));
            if (!out.empty() && !part.empty() && from > 0 && x[from] != ' ')
                part.front().WordStart = false;
            out.insert(out.end(), part.begin(), part.end());
            if (at == AnsiString::npos)
                return out;
            TExpChar bullet;
            bullet.Ch = BulletGlyphs[kind];
            bullet.WordStart = at == 0 || x[at - 1] == ' ';
            out.push_back(bullet);
            from = at + 3;
        }
    };
    std::vector<TExpChar> label = withBullets(piece.Label), text;
    // Dots up to the edge before a page number ("[%]"), or a pattern repeated to the line's end
    // ("[sp](0)" pattern "[fl]"): wildcards.
    size_t leader = piece.Text.find("[%]"), tag = 3;
    if (leader == AnsiString::npos && Has(piece.Text, "[fl]") &&
        (leader = piece.Text.find("[sp](0)")) != AnsiString::npos)
        tag = 7;
    if (leader == AnsiString::npos) {
        text = withBullets(piece.Text);
    } else {
        text = withBullets(piece.Text.substr(0, leader));
        TExpChar wild;
        wild.Wild = wild.WordStart = true;
        text.push_back(wild);
        std::vector<TExpChar> after = ExpectedOf(piece.Text.substr(leader + tag));
        for (TExpChar &c : after)
            c.Wild = true; // the number's digits, or the pattern
        text.insert(text.end(), after.begin(), after.end());
    }
    for (TExpChar &c : label) {
        c.AnyStyle = true;
        c.Fixed = c.WordStart; // a blank inside a label ("1. 1." of a prefix) is the label's, not fitted
    }
    if (!text.empty()) {
        text.front().WordStart = true;
        text.front().Fixed = !label.empty(); // the label column sets it, not fitting
    }
    label.insert(label.end(), text.begin(), text.end());
    return label;
}

// Matches the expected characters against a drawn line, or against a run of its units (a line
// drawn level with others: list columns side by side, a caption beside text).
bool CheckDrawn(const TLine &drawn, const std::vector<TExpChar> &e, const TLineCheck &how, const TArea &area,
                TReport &r, TFigures &f, TLine &matched)
{
    matched = drawn;
    if (CheckLine(drawn, e, how, area, r, f))
        return true;
    const int groups = drawn.Chars.empty() ? 0 : drawn.Chars.back().Group + 1;
    for (int first = 0; first < groups; ++first)
        for (int last = first; last < groups; ++last) {
            if (first == 0 && last == groups - 1)
                continue;
            TLine part = drawn;
            part.Chars.clear();
            for (const TChar &c : drawn.Chars)
                if (c.Group >= first && c.Group <= last)
                    part.Chars.push_back(c);
            if (CheckLine(part, e, how, area, r, f)) {
                matched = part;
                return true;
            }
        }
    return false;
}

// A drawn line that holds only an item's label (one set on a line of its own): no word the
// breaking cuts.
bool LabelAlone(const AnsiString &layoutLine, const TLine &drawn)
{
    const AnsiString t = TrimLeft(layoutLine);
    if (!Starts(t, "[li]"))
        return false;
    std::u32string label;
    for (const TExpChar &c : ExpectedOf(SplitListLine(t).Label))
        label += c.Ch;
    return !label.empty() && drawn.Visible() == label;
}

// Holds the layout lines of a page against its drawn lines on one device.
void CheckPage(const TGeneratorState &s, const std::vector<TClassified> &kinds, int page, const TPageText &pt,
               const TArea &area, const std::string &device, TReport &r, TFigures &f, TTextStarts &starts,
               const std::map<int, TItemColumn> &columns, TTextStarts &labelEnds, const std::set<int> &wide,
               std::vector<QRect> &wideBoxes, std::vector<TLinkPiece> *links = nullptr, TLineEnds *ends = nullptr)
{
    int first = 0, end = 0;
    PageLineRange(s, page, first, end);
    const std::string where = device + " p." + std::to_string(page);
    std::set<size_t> warnedWide; // drawn lines of plain lines a warning covers
    std::set<size_t> broken;     // drawn lines of text a paragraph or list breaks (a word too wide is cut)
    // Device pixels of an edge given in printer pixels from the left margin.
    auto edgeAt = [&](int fromLeft) {
        return area.Screen ? int(Round(s.LeftMargin / s.ScreenDivX)) + int(Round(fromLeft / s.ScreenDivX))
                           : s.LeftMargin + fromLeft;
    };
    size_t next = 0;
    for (int i = first; i < end; ++i) {
        const TClassified &k = kinds[size_t(i)];
        if (k.Kind != TKind::Heading && k.Kind != TKind::HeadingMore && k.Kind != TKind::Paragraph &&
            k.Kind != TKind::Plain && k.Kind != TKind::List)
            continue;
        if (k.Joined)
            continue; // checked with the line it joins
        const bool list = k.Kind == TKind::List;
        if (list && SplitListLine(TrimLeft(s.LayoutLines[size_t(i)])).Skip)
            continue; // counted, never drawn
        // The drawing takes any line holding an item tag for an item line: the tag is no text.
        const bool item = list || ((k.Kind == TKind::Plain || k.Kind == TKind::Paragraph) &&
                                   Has(s.LayoutLines[size_t(i)], "[li]"));
        std::vector<TExpChar> e = item ? ListExpectedOf(s.LayoutLines[size_t(i)]) : ExpectedOf(s.LayoutLines[size_t(i)]);
        if (auto c = columns.find(i); c != columns.end() && size_t(c->second.InsideChars) < e.size())
            for (int k = 0; k < c->second.InsideChars; ++k)
                e[size_t(k)].AnyStyle = true; // an inside label
        if (i > first && Starts(TrimLeft(s.LayoutLines[size_t(i - 1)]), "[po](")) { // drawn first, over it
            std::vector<TExpChar> over = ExpectedOf(TrimLeft(s.LayoutLines[size_t(i - 1)]));
            if (!e.empty())
                e.front().WordStart = false; // no gap between the two: one stands over the other
            e.insert(e.begin(), over.begin(), over.end());
        }
        // Lines joined to this one ("[&]") are drawn on the same line.
        for (int j = i + 1; j + 1 < end && Trim(s.LayoutLines[size_t(j)]) == "[&]"; j += 2) {
            std::vector<TExpChar> more = ExpectedOf(s.LayoutLines[size_t(j + 1)]);
            e.insert(e.end(), more.begin(), more.end());
        }
        if (e.empty())
            continue;
        TLineCheck how;
        how.Full = k.Full && k.EdgeKnown;
        how.Loose = k.Loose;
        how.Right = k.Edge >= 0 ? edgeAt(k.Edge) : area.R;
        how.OtherRight = k.OtherEdge >= 0 ? edgeAt(k.OtherEdge) : -1;
        how.Points = k.Points;
        how.Where = where + " line " + std::to_string(i + 1);
        how.Links = links;
        int start = -1, labelEnd = -1;
        how.TextStart = list && !Has(s.LayoutLines[size_t(i)], "[ml]") ? &start : nullptr; // a centred item moves with its width
        how.LabelEnd = &labelEnd;
        // A piece of a row after a font change ("[&]", then font tags) is drawn on the row's line.
        int back = i - 1;
        while (back > first && Starts(TrimLeft(s.LayoutLines[size_t(back)]), "[fn]("))
            --back;
        const bool piece = back >= first && back < i - 1 && Trim(s.LayoutLines[size_t(back)]) == "[&]" && next > 0;
        const size_t from = piece ? next - 1 : next;
        bool found = false;
        for (size_t n = 0; n < pt.Lines.size() && !found; ++n) {
            const size_t d = (from + n) % pt.Lines.size(); // from the next line on, then from the top
            TLine matched;
            if (CheckDrawn(pt.Lines[d], e, how, area, r, f, matched)) {
                found = true;
                next = d + 1;
                if (k.NextColumn >= 0)
                    CheckColumnEdge(matched, edgeAt(k.NextColumn), how.Where, r);
                if (wide.count(i))
                    warnedWide.insert(d);
                else if ((k.Kind == TKind::Paragraph || k.Kind == TKind::List) && !k.Header &&
                         !Has(s.LayoutLines[size_t(i)], "[s]") && !LabelAlone(s.LayoutLines[size_t(i)], pt.Lines[d]))
                    broken.insert(d);
                // The layout measures the named line as paper sets it.
                if (!area.Screen && wide.count(i) && pt.Lines[d].Right() - area.R <= area.Tolerance)
                    r.Add(TFault::Message, where + ": a warning names line " + std::to_string(i + 1) +
                                               " wider than the text, but it ends within the margin");
                if (start >= 0)
                    starts[{page, i}] = area.Screen ? start - area.L : (start - area.L) / s.ScreenDivX;
                if (labelEnd >= 0)
                    labelEnds[{page, i}] = area.Screen ? labelEnd - area.L : (labelEnd - area.L) / s.ScreenDivX;
                // A paragraph line led by blanks: where its text starts.
                const bool indented = (k.Kind == TKind::Paragraph || k.Kind == TKind::Plain) &&
                                      BlankIndented(s.LayoutLines[size_t(i)]);
                // A plain line whose words blank tags set apart (a signature): where it ends.
                const bool spaced = k.Kind == TKind::Plain && Has(s.LayoutLines[size_t(i)], "[sp](");
                if (ends && (list || k.Kind == TKind::Heading || k.Kind == TKind::HeadingMore || indented || spaced)) {
                    auto at = [&](int x) { return area.Screen ? x - area.L : (x - area.L) / s.ScreenDivX; };
                    (*ends)[{page, i}] = {at(indented ? TextLeft(pt.Lines[d]) : pt.Lines[d].Left()),
                                          at(pt.Lines[d].Right())};
                }
            }
        }
        if (!found) {
            std::u32string shown;
            if (next < pt.Lines.size())
                for (const TChar &c : pt.Lines[next].Chars)
                    shown += c.Ch;
            r.Add(TFault::Words, where + ": line " + std::to_string(i + 1) + " " + Quote(s.LayoutLines[size_t(i)]) +
                                     " is not drawn as laid out (the next line drawn: \u00AB" +
                                     Utf8(shown.substr(0, 50)) + "\u00BB)");
        }
    }
    for (size_t d = 0; d < pt.Lines.size(); ++d) {
        const TLine &l = pt.Lines[d];
        ++f.Lines;
        int over = l.Right() - area.R;
        if (over > area.Tolerance) {
            ++f.PastMargin;
            f.MaxOverhang = std::max(f.MaxOverhang, over);
            if (warnedWide.count(d)) // drawn as written, as the warning says
                wideBoxes.push_back(QRect(QPoint(l.Left() - area.Ink, l.Top - area.Ink),
                                          QPoint(l.Right() + area.Ink, l.Bottom + area.Ink)));
            else if (!OverhangingWord(l, area) || broken.count(d)) // a word no space breaks stands alone and overhangs
                r.Add(TFault::Margin, where + ": a line ends " + std::to_string(over) + " px past the right margin: \u00AB" +
                                          Utf8(l.Visible().substr(0, 40)) + "\u00BB");
        }
    }
}

// ------------------------------------------------------------------------------ objects

// A picture or table of the layout that the page cannot hold whole: its file name and what does
// not fit. Sizes in screen pixels, from the attributes and the files themselves.
struct TObjectNotHeld {
    int Line = 0;
    AnsiString Name;  // the file name, without its folder
    std::string What;
};

AnsiString Attribute(const AnsiString &line, const char *name)
{
    const AnsiString key = AnsiString(" ") + name + "=\"";
    size_t p = line.find(key);
    if (p == AnsiString::npos) {
        const AnsiString first = AnsiString("(") + name + "=\"";
        p = line.find(first);
        if (p == AnsiString::npos)
            return {};
    }
    p += key.size();
    const size_t e = line.find('"', p);
    return e == AnsiString::npos ? AnsiString() : line.substr(p, e - p);
}

AnsiString BaseName(AnsiString path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

std::vector<TObjectNotHeld> ObjectsNotHeld(const TGeneratorState &s)
{
    std::vector<TObjectNotHeld> out;
    const int width = int(Round(s.TextWidth / s.ScreenDivX)), height = int(Round(s.TextHeight / s.ScreenDivY));
    auto number = [](const AnsiString &v, int own) {
        if (v.empty())
            return own;
        if (Ends(v, "%"))
            return int(Round(StrToIntDef(v.substr(0, v.size() - 1), 100) * own / 100.0));
        const int n = StrToIntDef(v, 0);
        return n > 0 ? n : own;
    };
    for (size_t i = 0; i < s.LayoutLines.size(); ++i) {
        const AnsiString &l = s.LayoutLines[i];
        if (Starts(l, "[g]")) {
            const AnsiString src = Attribute(l, "src");
            const QSize own = QImageReader(LocalFileName(PictureFileName(src))).size();
            if (!own.isValid())
                continue; // no picture: its own message
            const int b = StrToIntDef(Attribute(l, "border"), 0);
            const int w = number(Attribute(l, "width"), own.width()) + 2 * (StrToIntDef(Attribute(l, "hspace"), 0) + b);
            const int h = number(Attribute(l, "height"), own.height()) + 2 * (StrToIntDef(Attribute(l, "vspace"), 0) + b);
            TObjectNotHeld n{int(i), BaseName(src), {}};
            if (w > width)
                n.What = "the picture is " + std::to_string(w) + " px wide, the text " + std::to_string(width);
            else if (h > height)
                n.What = "the picture is " + std::to_string(h) + " px high, the text " + std::to_string(height);
            if (!n.What.empty())
                out.push_back(n);
        } else if (Starts(l, "[t](")) {
            const AnsiString file = ParseTableTag(l).File;
            TableModel t;
            if (file.empty() || !LoadTblFile(t, FileNameIn(file, ProgramFolder())))
                continue;
            int w = t.OffsLeft + t.OffsRight, h = t.OffsTop + t.OffsDown;
            for (int c = 0; c < t.ColCount(); ++c)
                w += t.ColWidth(c);
            for (int r = 0; r < t.RowCount(); ++r)
                h += t.RowHeight(r);
            TObjectNotHeld n{int(i), BaseName(file), {}};
            if (w > width)
                n.What = "the table is " + std::to_string(w) + " px wide, the text " + std::to_string(width);
            else if (h > height)
                n.What = "the table is " + std::to_string(h) + " px high, the text " + std::to_string(height);
            if (!n.What.empty())
                out.push_back(n);
        } else if (Starts(l, "[o]")) { // a shape sized in blanks of the document's font
            const TObjectAttrs a = ReadObjectAttrs(l);
            int sw = 0, sh = 0;
            SpaceMetrics(PrinterCanvas(), s.BaseFontName, s.BasePSize, sw, sh);
            const int right = s.LeftMargin + (a.OfLine + a.WdLine + 6) * sw;
            if (a.WdLine > 0 && right > PageDevice.Width)
                out.push_back({int(i), Ansi("Обрисовка"),
                               "the shape ends at " + std::to_string(right) + " px, the paper at " +
                                   std::to_string(PageDevice.Width)});
        }
    }
    return out;
}

bool NamesObjectNotHeld(const TGeneratorState &s, const AnsiString &message)
{
    for (const TObjectNotHeld &n : ObjectsNotHeld(s))
        if (Has(message, n.Name))
            return true;
    return false;
}

// A warning of a table of the layout: what follows "Таблица " + its file + ": " begins with what.
bool NamesTableWarning(const TGeneratorState &s, const AnsiString &message, const AnsiString &what)
{
    for (const AnsiString &l : s.LayoutLines)
        if (Starts(l, "[t](") && Has(message, Ansi("Таблица ") + ParseTableTag(l).File + ": " + what))
            return true;
    return false;
}

// A warning that a table of the layout clips text its cells cannot hold even at half size.
bool NamesCellsCut(const TGeneratorState &s, const AnsiString &message)
{
    return NamesTableWarning(s, message, Ansi("текст не помещается в ячейках"));
}

} // namespace

bool NamesRegionsLeftOut(const TGeneratorState &s, const AnsiString &message)
{
    return NamesTableWarning(s, message, Ansi("область вне сетки таблицы"));
}

void CheckTableTexts(const TGeneratorState &s, int page, const std::vector<TLine> &lines, const std::string &where,
                     TReport &r, const std::vector<AnsiString> &warned)
{
    int first = 0, end = 0;
    PageLineRange(s, page, first, end);
    // What must be drawn: each line of plain text of a cell no region covers, and of a region.
    std::vector<std::pair<std::u32string, std::string>> expected; // text, where from
    std::set<int> notHeld;
    for (const TObjectNotHeld &n : ObjectsNotHeld(s))
        notHeld.insert(n.Line);
    auto expect = [&](const AnsiString &line, const std::string &from) {
        const TCellLine cl = ReadCellLine(line);
        if (cl.Vertical || Has(cl.Text, "[s]") || Starts(Trim(cl.Text), "img:"))
            return;
        AnsiString text = LinksToText(cl.Text);
        if (Starts(text, "[sp]") && !Starts(text, "[sp](")) // left-aligned
            text.erase(0, 4);
        for (size_t p; (p = text.find("[fl]")) != AnsiString::npos;)
            text.erase(p, 4);
        std::u32string chars; // a formula is any run of characters: U'\0'
        bool letters = false;
        for (const TExpChar &c : ExpectedOf(text)) {
            if (!c.Wild)
                letters = true, chars += c.Ch;
            else if (chars.empty() || chars.back() != U'\0')
                chars += U'\0';
        }
        if (letters)
            expected.push_back({chars, from});
    };
    for (int i = first; i < end && i < int(s.LayoutLines.size()); ++i) {
        const AnsiString &l = s.LayoutLines[size_t(i)];
        if (!Starts(l, "[t](") || notHeld.count(i))
            continue;
        const TTableTag tag = ParseTableTag(l);
        const std::shared_ptr<const TableModel> t = DocumentTable(s, DocumentTableFile(tag));
        if (!t)
            continue;
        const std::vector<TRegionCells> regions = ValidRegions(*t, tag.Regions);
        const std::string table = "the table " + AnsiToUtf8(tag.File);
        for (int col = 0; col < t->ColCount(); ++col)
            for (int row = 0; row < t->RowCount(); ++row) {
                if (!RegionsCover(regions, col, row))
                    for (const AnsiString &line : CellLines(t->Cell(col, row)))
                        expect(line, table + ", column " + std::to_string(col + 1) + ", row " +
                                         std::to_string(row + 1));
            }
        // A region whose range is not on the grid, and those after it, are not drawn: lost too,
        // unless a warning names them.
        for (size_t k = 0; k < tag.Regions.size(); ++k) {
            const bool named = k >= regions.size() && std::any_of(warned.begin(), warned.end(), [&](const AnsiString &m) {
                                   return NamesRegionsLeftOut(s, m) && Has(m, tag.Regions[k].Field);
                               });
            if (!named)
                for (const AnsiString &line : SplitAtBreaks(Trim(tag.Regions[k].Value)))
                    expect(line, table + ", region " + AnsiToUtf8(tag.Regions[k].Field) +
                                     (k < regions.size() ? "" : " (its range is not on the grid)"));
        }
    }
    if (expected.empty())
        return;
    // What is drawn: the units of the lines (a cell's line is one), cut ones by what is left.
    std::vector<std::u32string> whole;
    std::vector<std::u32string> cut;
    for (const TLine &l : lines) {
        std::map<int, std::pair<std::u32string, bool>> units;
        for (const TChar &c : l.Chars) {
            auto &[text, clipped] = units[c.Group];
            if (!IsBlankChar(c.Ch))
                text += c.Ch;
            clipped = clipped || c.Cut;
        }
        for (const auto &[group, unit] : units)
            if (unit.second)
                cut.push_back(unit.first);
            else
                whole.push_back(unit.first);
    }
    // Whether u shows the pattern p from p's k-th character on (u's start only when cut).
    std::function<bool(const std::u32string &, size_t, const std::u32string &, size_t, bool)> shows =
        [&](const std::u32string &p, size_t k, const std::u32string &u, size_t i, bool cutShort) {
            if (i == u.size() && (cutShort || k == p.size() || (k + 1 == p.size() && p[k] == U'\0')))
                return true;
            if (k == p.size())
                return false;
            if (p[k] == U'\0')
                return shows(p, k + 1, u, i, cutShort) || (i < u.size() && shows(p, k, u, i + 1, cutShort));
            return i < u.size() && u[i] == p[k] && shows(p, k + 1, u, i + 1, cutShort);
        };
    std::stable_partition(expected.begin(), expected.end(), // exact texts take their units first
                          [](const auto &e) { return e.first.find(U'\0') == std::u32string::npos; });
    for (const auto &e : expected) {
        const std::u32string &text = e.first; // not a binding: clang before 16 cannot capture one
        const std::string &from = e.second;
        auto it = std::find_if(whole.begin(), whole.end(), [&](const std::u32string &u) { return shows(text, 0, u, 0, false); });
        if (it != whole.end()) {
            whole.erase(it);
            continue;
        }
        auto c = std::find_if(cut.begin(), cut.end(), [&](const std::u32string &u) { return shows(text, 0, u, 0, true); });
        if (c != cut.end()) {
            cut.erase(c);
            continue;
        }
        std::u32string shown = text.substr(0, 40);
        std::replace(shown.begin(), shown.end(), U'\0', U'\u2026');
        r.Add(TFault::Lost, where + ": " + from + " \u00AB" + Utf8(shown) + "\u00BB is not drawn");
    }
}

namespace {

// Where the drawing objects of a page put their shapes: the columns of each shape's box as the
// page and the preview draw it (sized in blanks, a shape may reach past the margins and, with a
// warning, past the paper), over the rows of the text area. The outline stays inside the box.
std::vector<QRect> ObjectBoxes(const TGeneratorState &s, const std::vector<TClassified> &kinds, int page,
                               const TArea &area)
{
    std::vector<QRect> out;
    int first = 0, end = 0;
    PageLineRange(s, page, first, end);
    const int rows = area.B - area.T + 2 * area.Ink;
    for (int i = 0; i < int(s.LayoutLines.size()); ++i) {
        if (!Starts(s.LayoutLines[size_t(i)], "[o]"))
            continue;
        int close = i + 1;
        while (close < int(s.LayoutLines.size()) && !StartsAny(s.LayoutLines[size_t(close)], {"[/o]", "[o]"}))
            ++close;
        if (close < first || i >= end)
            continue;
        const TObjectAttrs a = ReadObjectAttrs(s.LayoutLines[size_t(i)]);
        const TClassified &o = kinds[size_t(i)];
        const TClassified &c = close < int(kinds.size()) && kinds[size_t(close)].Space > 0 ? kinds[size_t(close)] : o;
        auto px = [&](int screen) { return int(Round(screen * s.ScreenDivX)); };
        int width = s.TextWidth - o.ShiftRight * o.Space;
        if (a.FgType != 2 && a.OfLine == 0)
            width -= 6 * o.Space;
        const int x1 = s.LeftMargin + (o.ShiftLeft + a.OfLine) * c.Space + px(a.AddOfLine);
        const int x2 = a.WdLine == 0 ? x1 + width + 6 * c.Space : x1 + (a.WdLine + 6) * c.Space + px(a.AddWdLine);
        QRect box(QPoint(std::min(x1, x2), area.T - area.Ink), QPoint(std::max(x1, x2) - 1, area.T - area.Ink + rows - 1));
        if (area.Screen) // scaled and rounded: a pixel either way
            box.setCoords(int(Round(box.left() / s.ScreenDivX)) - 1, box.top(), int(Round(box.right() / s.ScreenDivX)) + 1,
                          box.bottom());
        out.push_back(box.adjusted(-1, 0, 1, 0));
    }
    return out;
}

// Runs an outside tool; its standard output, empty when it fails.
QByteArray Run(const QString &program, const QStringList &arguments, std::string *errors = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    const bool done = p.waitForFinished(120000);
    if (errors)
        *errors = p.readAllStandardError().toStdString();
    if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// The link rectangles of each page of a PDF (PDF points, origin at the bottom left), read with
// qpdf.
std::vector<std::vector<QRectF>> PdfLinkRects(const QString &file)
{
    std::vector<std::vector<QRectF>> out;
    const QJsonObject json = QJsonDocument::fromJson(Run("qpdf", {"--json", file})).object();
    QJsonObject objects;
    for (const QJsonValue &v : json.value("qpdf").toArray()) {
        const QJsonObject part = v.toObject();
        for (auto it = part.begin(); it != part.end(); ++it)
            if (it.key().startsWith("obj:"))
                objects.insert(it.key().mid(4), it.value().toObject().value("value"));
    }
    for (const QJsonValue &page : json.value("pages").toArray()) {
        out.emplace_back();
        const QJsonObject dict = objects.value(page.toObject().value("object").toString()).toObject();
        QJsonValue annots = dict.value("/Annots");
        if (annots.isString()) // an indirect array
            annots = objects.value(annots.toString());
        for (const QJsonValue &a : annots.toArray()) {
            const QJsonObject annot = a.isString() ? objects.value(a.toString()).toObject() : a.toObject();
            const QJsonArray r = annot.value("/Rect").toArray();
            if (annot.value("/Subtype").toString() != "/Link" || r.size() != 4)
                continue;
            const double x1 = r[0].toDouble(), y1 = r[1].toDouble(), x2 = r[2].toDouble(), y2 = r[3].toDouble();
            out.back().push_back(QRectF(QPointF(std::min(x1, x2), std::min(y1, y2)), QPointF(std::max(x1, x2), std::max(y1, y2))));
        }
    }
    return out;
}

// Exports the pages as PDF and holds each link piece drawn on them against the rectangles of the
// file: a rectangle covers its link's ink (0.2 mm either way) and no character of another word.
void CheckPdfLinks(const TGeneratorState &state, const TSpecSetParams &params, const std::vector<int> &pages,
                   const std::map<int, std::vector<TLine>> &drawn, const std::vector<TLinkPiece> &pieces,
                   IGeneratorHost &host, TReport &r)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("links.pdf");
    AnsiString error;
    TPdfExportOptions o;
    o.OpenWhenDone = false;
    o.FixedTime = 1;
    // The whole document: a link's target may stand on a page not checked.
    const std::vector<int> exported = ExportPageList(state, params);
    if (ExportPdf(state, params, exported, FromLocalFileName(file), host, error, o) != TRenderResult::Ok) {
        r.Add(TFault::Link, "the PDF export failed: " + AnsiToUtf8(error));
        return;
    }
    const std::vector<std::vector<QRectF>> rects = PdfLinkRects(file);
    if (rects.size() != exported.size()) {
        r.Add(TFault::Link, "qpdf reads " + std::to_string(rects.size()) + " pages of the PDF, " +
                                std::to_string(exported.size()) + " were exported");
        return;
    }
    const double sx = double(PageDevice.Width) / std::max(1, state.PdfPageWidthPt);
    const double sy = double(PageDevice.Height) / std::max(1, state.PdfPageHeightPt);
    const int tol = int(std::lround(0.2 / 25.4 * PageDevice.PixelsPerInchX)); // 0.2 mm
    for (int page : pages) {
        const size_t n = size_t(std::find(exported.begin(), exported.end(), page) - exported.begin());
        if (n >= exported.size())
            continue;
        std::vector<QRect> links; // in page pixels
        for (const QRectF &q : rects[n])
            links.push_back(QRect(QPoint(int(std::lround(q.left() * sx)), int(std::lround((state.PdfPageHeightPt - q.bottom()) * sy))),
                                  QPoint(int(std::lround(q.right() * sx)) - 1, int(std::lround((state.PdfPageHeightPt - q.top()) * sy)) - 1)));
        std::vector<const TLinkPiece *> mine;
        for (const TLinkPiece &p : pieces)
            if (p.Page == page)
                mine.push_back(&p);
        if (mine.empty() && links.empty())
            continue;
        // The page as the PDF shows it, at the page device's pixels.
        const QString prefix = dir.filePath("page");
        const QString number = QString::number(n + 1);
        std::string errors;
        Run("pdftoppm", {"-gray", "-f", number, "-l", number, "-singlefile", "-scale-to-x", QString::number(PageDevice.Width),
                         "-scale-to-y", QString::number(PageDevice.Height), file, prefix}, &errors);
        QImageReader reader(prefix + ".pgm");
        reader.setAllocationLimit(0); // a 600-dpi page
        const QImage image = reader.read();
        if (image.isNull()) {
            r.Add(TFault::Link, "pdftoppm did not render page " + std::to_string(page) + " of the PDF: " + errors +
                                    reader.errorString().toStdString());
            continue;
        }
        const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
        auto inkOf = [&](const QRect &box) {
            QRect ink;
            const QRect b = box.intersected(g.rect());
            for (int y = b.top(); y <= b.bottom(); ++y)
                for (int x = b.left(); x <= b.right(); ++x)
                    if (g.constScanLine(y)[x] < 128)
                        ink |= QRect(x, y, 1, 1);
            return ink;
        };
        const std::string where = "pdf p." + std::to_string(page);
        for (const TLinkPiece *p : mine) {
            ++r.Links;
            // Its rectangle: the one that overlaps its text most, else the nearest on its height.
            int best = -1;
            long bestScore = -1;
            for (size_t k = 0; k < links.size(); ++k) {
                const QRect o = links[k].intersected(p->Text);
                const int rows = std::min(links[k].bottom(), p->Text.bottom()) - std::max(links[k].top(), p->Text.top());
                long score = o.isEmpty() ? rows > 0 ? 1000000000L - std::abs(links[k].center().x() - p->Text.center().x()) : -1
                                         : 2000000000L + long(o.width()) * o.height();
                if (score > bestScore) {
                    bestScore = score;
                    best = int(k);
                }
            }
            if (best < 0) {
                ++r.LinksOff;
                r.Add(TFault::Link, where + ": the link \u00AB" + p->Words + "\u00BB has no rectangle in the PDF");
                continue;
            }
            const QRect a = links[size_t(best)];
            const int off = std::max(std::abs(a.left() - p->Text.left()), std::abs(a.right() - p->Text.right()));
            if (off > tol)
                ++r.LinksOff;
            const QRect ink = inkOf(p->Text);
            if (!ink.isEmpty() && (ink.left() < a.left() - tol || ink.right() > a.right() + tol ||
                                   ink.top() < a.top() - tol || ink.bottom() > a.bottom() + tol)) {
                r.Add(TFault::Link, where + ": the rectangle of the link \u00AB" + p->Words + "\u00BB (x " +
                                        std::to_string(a.left()) + ".." + std::to_string(a.right()) + ", y " +
                                        std::to_string(a.top()) + ".." + std::to_string(a.bottom()) +
                                        ") does not cover its ink (x " + std::to_string(ink.left()) + ".." +
                                        std::to_string(ink.right()) + ", y " + std::to_string(ink.top()) + ".." +
                                        std::to_string(ink.bottom()) + ")");
                continue;
            }
            // No character of another word inside it.
            auto it = drawn.find(page);
            if (it == drawn.end())
                continue;
            const QRect inside = a.adjusted(tol, tol, -tol, -tol);
            bool other = false;
            for (const TLine &l : it->second) {
                for (const TChar &c : l.Chars) {
                    const QRect box(QPoint(c.X1, c.Top), QPoint(c.X2 - 1, c.Bottom - 1));
                    if (IsBlankChar(c.Ch) || !inside.contains(box.center()))
                        continue;
                    bool own = false;
                    for (const TLinkPiece *q : mine)
                        own = own || q->Text.contains(box.center());
                    if (!own) {
                        r.Add(TFault::Link, where + ": the rectangle of the link \u00AB" + p->Words +
                                                "\u00BB covers \u00AB" + Utf8(std::u32string(1, c.Ch)) + "\u00BB of \u00AB" +
                                                Utf8(l.Visible().substr(0, 40)) + "\u00BB");
                        other = true;
                        break;
                    }
                }
                if (other)
                    break;
            }
        }
    }
}

// The source's paragraphs ("[p]"/"[pp]" to "[/p]", and text set beside a picture or table from
// the line after it) against the layout's: the same characters in the same styles.
void CheckSourceStyles(const TStrings &document, const TGeneratorState &s, TReport &r)
{
    // A line of text that may follow an object: no tag of another kind in front.
    auto textLine = [](const AnsiString &t) {
        return !IsBlank(t) && Trim(t) != "[&]" && !Has(t, "[g]") && !Has(t, "[t]") && !Has(t, "[sz]") &&
               !StartsAny(t, {"[p]", "[pp]", "[pg]", "[l]", "[/l]", "[li]", "[lh]", "[h", "[o]", "[/o]", "[sh]",
                              "[fn](", "[po](", "//"});
    };
    auto paragraphs = [&](const TStrings &lines, bool layout) {
        std::vector<AnsiString> out;
        AnsiString cur;
        bool open = false;
        bool afterObject = false; // the line before (sizes and bookmarks aside) is a picture or table
        bool beside = false;      // the open paragraph began beside an object
        int listDepth = 0;
        for (const AnsiString &raw : lines) {
            AnsiString t = TrimLeft(raw);
            if (!layout && (Starts(t, "//") || Starts(t, "{") || Starts(t, "}")))
                continue;
            if (!layout && Has(t, "[s]"))
                CheckFormulaTags(t); // formulas take the letters glued to them, as in the pass
            while (Starts(t, "[m](")) { // a bookmark before the paragraph's tag
                int close = FindClosingBracket(t, "(", ")", 4);
                t = close > 0 ? TrimLeft(t.substr(size_t(close))) : t.substr(4);
            }
            const bool object = afterObject;
            if (!layout) {
                listDepth += Starts(t, "[l]") ? 1 : Starts(t, "[/l]") && listDepth > 0 ? -1 : 0;
                // A centred or filled line outside paragraphs and lists is a paragraph of its own.
                if (!open && !object && listDepth == 0 && textLine(t) && (Has(t, "[ml]") || Has(t, "[fl]")))
                    t = "[pp]" + t + (Has(t, "[/p]") ? "" : "[/p]");
                // A "[pp]" line centred by "[ml]" ends its paragraph on its own line.
                else if (Starts(t, "[pp]") && Has(t, "[ml]") && !Has(t, "[/p]") && !Has(t, "[fl]"))
                    t += "[/p]";
            }
            if (IsBlank(t) && !IsBlank(raw)) // a bookmark line
                continue;
            if (layout && Trim(t) == "[&]") // joins the next line to this one: no text of its own
                continue;
            if (Starts(t, "[sz]") && Trim(t) != "[sz]()")
                continue;
            // Text beside an object ends without "[/p]" at an empty line or a block: it is no
            // closed paragraph.
            if (open && beside && (IsBlank(t) || StartsAny(t, {"[g]", "[t]", "[h", "[l]", "[pg]", "[o]"}))) {
                open = beside = false;
                cur.clear();
            }
            afterObject = StartsAny(t, {"[g]", "[t]"});
            if (layout && Starts(t, "[pf](")) { // the width of text set beside an object
                int close = FindClosingBracket(t, "(", ")", 5);
                t = close > 0 ? t.substr(size_t(close)) : t.substr(5);
            }
            if (!open && object && textLine(t)) {
                // Text beside an object: what does not fit there goes on below as "[pp]" lines.
                open = beside = true;
                cur.clear();
            } else if (StartsAny(t, {"[p]", "[pp]"})) {
                // Beside text going on below, or set below the object whole.
                const bool rest = Starts(t, "[pp]") && ((open && beside) || (layout && !open && object));
                if (!(rest && open))
                    cur.clear();
                open = true;
                beside = rest;
                t.erase(0, t.find(']') + 1);
            } else if (!open) {
                continue;
            }
            // Text set beside an object records the bookmarks in it; elsewhere they are text.
            EraseTagsWithArgument(t, "[m](");
            // An item tag inside a paragraph is no item and no text.
            EraseTagsWithArgument(t, "[li](");
            for (size_t p; (p = t.find("[li]")) != AnsiString::npos;)
                t.erase(p, 4);
            const AnsiString plain = TrimRight(StripStyleTags(t, false));
            if (layout && Ends(plain, "-") && plain.size() > 1 && plain[plain.size() - 2] != ' ') {
                // A hyphenated word goes on in the next line.
                AnsiString h = TrimRight(t);
                h[h.rfind('-')] = '\x02';
                cur += h;
            } else {
                cur += t + " ";
            }
            if (Has(t, "[/p]")) {
                out.push_back(cur);
                open = false;
            }
        }
        return out;
    };
    std::vector<AnsiString> src = paragraphs(document, false), lay = paragraphs(s.LayoutLines, true);
    if (src.size() != lay.size()) {
        r.Add(TFault::Source, "the source has " + std::to_string(src.size()) + " closed paragraphs, the layout " +
                           std::to_string(lay.size()));
        return;
    }
    for (size_t k = 0; k < src.size(); ++k) {
        std::vector<TExpChar> a = ExpectedOf(src[k]), b = ExpectedOf(lay[k]);
        size_t i = 0, j = 0;
        for (; i < a.size() && j < b.size(); ++i, ++j) {
            if (!b[j].Wild && b[j].Ch == U'\x02') { // where the layout hyphenated a word
                if (a[i].Wild || a[i].Ch != U'-')
                    --i;
                continue;
            }
            if (a[i].Wild != b[j].Wild || a[i].Ch != b[j].Ch) {
                auto show = [](const std::vector<TExpChar> &v, size_t at) {
                    std::u32string s;
                    for (size_t q = at; q < v.size() && q < at + 12; ++q)
                        s += v[q].Wild ? U'\u2026' : v[q].Ch;
                    return Utf8(s);
                };
                r.Add(TFault::Source, "paragraph " + std::to_string(k + 1) + " of the source " + Quote(src[k]) +
                                   " is laid out with other characters: \u00AB" + show(a, i) + "\u00BB, laid out \u00AB" +
                                   show(b, j) + "\u00BB");
                break;
            }
            if (!a[i].Wild && a[i].Code != b[j].Code) {
                r.Add(TFault::Source, "paragraph " + std::to_string(k + 1) + ": \u00AB" +
                                   Utf8(std::u32string(1, a[i].Ch)) + "\u00BB is tagged " +
                                   StyleName(StyleFlags(a[i].Code)) + " in the source, " +
                                   StyleName(StyleFlags(b[j].Code)) + " in the layout: " + Quote(src[k]));
                break;
            }
        }
    }
}

} // namespace

namespace {

AnsiString Unblanked(AnsiString t)
{
    std::erase(t, ' ');
    return t;
}

} // namespace

std::set<int> PlainLinesWarnedWide(const TGeneratorState &s, const std::vector<AnsiString> &messages)
{
    const AnsiString head = Ansi("Строка шире текста, строка "), open = Ansi("\r\n(выходит за поля: ");
    std::set<int> out;
    std::vector<TClassified> kinds;
    for (const AnsiString &m : messages) {
        const size_t at = m.rfind(open);
        if (!Starts(m, head) || at == AnsiString::npos || !Ends(m, ")"))
            continue;
        if (kinds.empty())
            kinds = Classify(s);
        const AnsiString list = m.substr(at + open.size(), m.size() - at - open.size() - 1);
        for (size_t i = 0; i < s.LayoutLines.size() && i < kinds.size(); ++i) {
            if (kinds[i].Kind == TKind::Paragraph || kinds[i].Kind == TKind::List) {
                // A line a paragraph or list item breaks to: its end as named (its tag, indent
                // and label are no text of the named line).
                const AnsiString t = Unblanked(StripStyleTags(LinksToText(MeasuredParagraphLine(s.LayoutLines[i])), false));
                if (t.size() >= 8 && Has(Unblanked(list), t.substr(t.size() - std::min<size_t>(t.size(), 24))))
                    out.insert(int(i));
                continue;
            }
            if (kinds[i].Kind != TKind::Plain)
                continue;
            const AnsiString t = StripStyleTags(LinksToText(s.LayoutLines[i]), false);
            const bool listed = !t.empty() && (list == t || Starts(list, t + ", ") || Ends(list, ", " + t) ||
                                               Has(list, ", " + t + ", "));
            if (listed)
                out.insert(int(i));
        }
    }
    return out;
}

TRenderResult RenderIntoKeptPages(const TGeneratorState &state, const TSpecSetParams &params,
                                  const std::vector<int> &pages, const TPageSink &sink, TRenderLinks *links)
{
    return RenderPages(state, params, pages, [&](int page, const QImage &img) {
        KeepPage(img);
        return sink(page, img);
    }, links, BlankPage);
}

TReport CheckDocument(const TStrings &document, const TSpecSetParams &params, const TCheckOptions &o)
{
    TReport r;
    r.Verbose = o.Verbose;
    TScriptedDialogsGuard dialogs;
    TGeneratorState state;
    TSpecSetParams p = params;
    IGeneratorHost host;
    // Messages that warn of an object the page cannot hold are expected; any other is a fault.
    std::vector<AnsiString> warned;
    auto messages = [&](const char *when) {
        const auto shown = dialogs->Messages; // reading a table file may add to them
        dialogs->Messages.clear();
        for (const auto &m : shown) {
            warned.push_back(m.Text);
            if (o.ValidDocument && !NamesObjectNotHeld(state, m.Text) && !NamesCellsCut(state, m.Text) &&
                !NamesRegionsLeftOut(state, m.Text) && TitleWarned(m.Text) < 0 && // held to the pages below
                !Starts(m.Text, Ansi("Строка шире текста, строка "))) // held to its line below
                r.Add(TFault::Message, std::string("a message ") + when + ": " + Shown(m.Text));
        }
    };
    if (!LayoutDocument(state, document, p, host)) {
        messages("in the layout");
        r.Add(TFault::Message, "the layout failed");
        return r;
    }
    messages("in the layout");
    CheckSourceStyles(document, state, r);
    const std::vector<TClassified> kinds = Classify(state);
    const TArea screen = ScreenArea(state), paper = PaperArea(state);
    const std::set<int> wide = PlainLinesWarnedWide(state, warned);
    for (const AnsiString &m : warned)
        if (o.ValidDocument && Starts(m, Ansi("Строка шире текста, строка ")) && PlainLinesWarnedWide(state, {m}).empty())
            r.Add(TFault::Message, "a message in the layout names no plain line of it: " + Shown(m));

    // The preview.
    const int pages = int(state.PageEnds.size());
    auto existing = [&](std::vector<int> v) { // the pages asked for that the document has
        v.erase(std::remove_if(v.begin(), v.end(), [&](int k) { return k < 1 || k > pages; }), v.end());
        return v;
    };
    std::vector<int> shown = existing(o.PreviewPages);
    if (shown.empty())
        for (int k = 1; k <= pages; ++k)
            shown.push_back(k);
    AnsiString range;
    for (int k : shown)
        range += (range.empty() ? "" : ";") + IntToStr(k);
    std::map<int, TPageText> screenPages, paperPages;
    {
        TTextRecorder rec;
        if (DrawPreview(state, range, p, host) != TGenerateResult::Shown) {
            messages("in the preview");
            r.Add(TFault::Message, "the preview failed");
            return r;
        }
        messages("in the preview");
        // Pieces by slot: the stacked y tells the slot.
        std::map<int, std::vector<TTracedText>> bySlot;
        for (const TTracedText &t : rec.Items)
            bySlot[(t.LogicalY - t.Y) / std::max(1, state.PageHeightPx)].push_back(t);
        for (size_t slot = 0; slot < state.ShownPages.size() && slot < state.PreviewImages.size(); ++slot) {
            TPageText &pt = screenPages[state.ShownPages[slot]];
            pt.Lines = LinesOf(bySlot[int(slot)], screen);
            pt.Decorations = DecorationsOf(bySlot[int(slot)], screen);
            pt.Image = state.PreviewImages[slot];
        }
    }
    // The pages.
    std::vector<int> rendered = o.PaperPages;
    if (rendered == std::vector<int>{0}) {
        rendered.clear();
        for (int k = 1; k <= pages; ++k)
            rendered.push_back(k);
    }
    rendered = existing(rendered);
    if (!rendered.empty()) {
        TTextRecorder rec;
        size_t from = 0;
        TRenderResult res = RenderIntoKeptPages(state, p, rendered, [&](int page, const QImage &img) {
            TPageText &pt = paperPages[page];
            std::vector<TTracedText> items(rec.Items.begin() + std::ptrdiff_t(from), rec.Items.end());
            from = rec.Items.size();
            pt.Lines = LinesOf(items, paper);
            pt.Decorations = DecorationsOf(items, paper);
            pt.Image = img;
            return true;
        });
        messages("in the export");
        if (res != TRenderResult::Ok)
            r.Add(TFault::Message, "the pages were not rendered");
    }

    // Decorations: the zones above and below the text may hold titles and numbers.
    auto zones = [&](int page, bool top) {
        const int n = p.seStartNum + page - 1;
        const bool number = !p.cbNumAllPage && (n != 1 || p.cbNumOnePage) && (p.rgNumPage < 4) == top;
        const bool title = (top ? p.cbTopColont : p.cbDownColont) && (page > 1 || (top ? p.cbTopOnePage : p.cbDownOnePage));
        return number || title;
    };
    // The logo's corner and the ink of a word past the margins that no space lets break.
    auto leftOut = [&](int page, const TArea &a, const std::vector<TLine> &lines) {
        std::vector<QRect> out = ObjectBoxes(state, kinds, page, a);
        for (const TLine &l : lines)
            if ((l.Right() > a.R || l.Left() < a.L) && OverhangingWord(l, a))
                out.push_back(QRect(QPoint(l.Left() - a.Ink, l.Top - a.Ink), QPoint(l.Right() + a.Ink, l.Bottom + a.Ink)));
        const std::vector<QRect> l = LogoBoxes(state, p, page, a);
        out.insert(out.end(), l.begin(), l.end());
        return out;
    };
    // Running titles in their zones; one not whole on some page is named by one warning, and a
    // warning names none that every page shows whole.
    bool titleCut[2] = {false, false};
    auto titles = [&](const TPageText &pt, int page, const TArea &a, const char *device) {
        bool whole[2];
        CheckTitleZones(pt.Decorations, state, p, page, a, pt.Image.size(), device + std::to_string(page), r, whole);
        for (int k = 0; k < 2; ++k)
            titleCut[k] = titleCut[k] || !whole[k];
    };
    TTextStarts screenStarts, paperStarts, screenEnds, paperEnds;
    TLineEnds screenPlaces, paperPlaces;
    const std::map<int, TItemColumn> columns = ItemColumnsOf(document, state);
    for (auto &[page, pt] : screenPages) {
        std::vector<QRect> wideBoxes;
        CheckPage(state, kinds, page, pt, screen, "screen", r, r.Screen, screenStarts, columns, screenEnds, wide,
                  wideBoxes, nullptr, &screenPlaces);
        std::vector<QRect> out = leftOut(page, screen, pt.Lines);
        out.insert(out.end(), wideBoxes.begin(), wideBoxes.end());
        std::string ink = InkOutside(pt.Image, screen, zones(page, true), zones(page, false), out);
        if (!ink.empty())
            r.Add(TFault::Ink, "screen p." + std::to_string(page) + ": " + ink);
        const std::string pictures = PictureInkPastMargins(pt.Image, screen, pt.Lines, out);
        if (!pictures.empty())
            r.Add(TFault::Ink, "screen p." + std::to_string(page) + ": " + pictures);
        CheckMarkup(pt.Lines, document, "screen p." + std::to_string(page), r);
        CheckLinesCrossed(pt.Image, pt.Lines, screen, "screen p." + std::to_string(page), r, r.Screen);
        CheckRulesCrossed(pt.Image, pt.Lines, screen, "screen p." + std::to_string(page), r, r.Screen);
        CheckTextOver(pt.Lines, "screen p." + std::to_string(page), r, r.Screen);
        CheckNumberClear(pt.Decorations, "screen p." + std::to_string(page), r, r.Screen);
        CheckDecorationsClear(pt.Decorations, LogoBoxes(state, p, page, screen), "screen p." + std::to_string(page), r,
                              r.Screen);
        titles(pt, page, screen, "screen p.");
        CheckTableTexts(state, page, pt.Lines, "screen p." + std::to_string(page), r, warned);
    }
    std::vector<TLinkPiece> linkPieces;
    std::map<int, std::vector<TLine>> paperLines;
    for (auto &[page, pt] : paperPages) {
        const size_t before = linkPieces.size();
        std::vector<QRect> wideBoxes;
        CheckPage(state, kinds, page, pt, paper, "paper", r, r.Paper, paperStarts, columns, paperEnds, wide, wideBoxes,
                  o.Pdf ? &linkPieces : nullptr, &paperPlaces);
        std::vector<QRect> out = leftOut(page, paper, pt.Lines);
        out.insert(out.end(), wideBoxes.begin(), wideBoxes.end());
        std::string ink = InkOutside(pt.Image, paper, zones(page, true), zones(page, false), out);
        if (!ink.empty())
            r.Add(TFault::Ink, "paper p." + std::to_string(page) + ": " + ink);
        const std::string pictures = PictureInkPastMargins(pt.Image, paper, pt.Lines, out);
        if (!pictures.empty())
            r.Add(TFault::Ink, "paper p." + std::to_string(page) + ": " + pictures);
        for (size_t k = before; k < linkPieces.size(); ++k)
            linkPieces[k].Page = page;
        CheckMarkup(pt.Lines, document, "paper p." + std::to_string(page), r);
        CheckLinesCrossed(pt.Image, pt.Lines, paper, "paper p." + std::to_string(page), r, r.Paper);
        CheckRulesCrossed(pt.Image, pt.Lines, paper, "paper p." + std::to_string(page), r, r.Paper);
        CheckTextOver(pt.Lines, "paper p." + std::to_string(page), r, r.Paper);
        CheckNumberClear(pt.Decorations, "paper p." + std::to_string(page), r, r.Paper);
        CheckDecorationsClear(pt.Decorations, LogoBoxes(state, p, page, paper), "paper p." + std::to_string(page), r,
                              r.Paper);
        titles(pt, page, paper, "paper p.");
        CheckTableTexts(state, page, pt.Lines, "paper p." + std::to_string(page), r, warned);
        if (o.Pdf)
            paperLines[page] = pt.Lines;
        CheckOffPage(pt.Lines, pt.Image.width(), warned, "paper p." + std::to_string(page), r);
        if (auto sp = screenPages.find(page); sp != screenPages.end())
            CheckGridsAlike(sp->second.Image, sp->second.Lines, pt.Image, pt.Lines, state.ScreenDivX, page, r);
        pt.Image = QImage(); // a 600-dpi page is large
        // The same lines with the same characters on both devices.
        auto sp = screenPages.find(page);
        if (sp == screenPages.end())
            continue;
        CheckNumberPlaces(sp->second.Decorations, pt.Decorations, state.ScreenDivX, state.ScreenDivY, page, r);
        const std::vector<TLine> a = Written(sp->second.Lines), b = Written(pt.Lines);
        for (size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
            std::u32string x = k < a.size() ? a[k].Visible() : U"", y = k < b.size() ? b[k].Visible() : U"";
            // A leader's dots fill each device's width: their count may differ.
            auto leader = [](std::u32string t) {
                for (size_t p; (p = t.find(U"....")) != std::u32string::npos;)
                    t.erase(p, 1);
                return t;
            };
            // Text cut at a cell's edge (and named by the layout) keeps what each device's
            // cell holds: the one is the start of the other.
            auto cut = [](const TLine &l) {
                return std::any_of(l.Chars.begin(), l.Chars.end(), [](const TChar &c) { return c.Cut; });
            };
            const bool cutShort = k < a.size() && k < b.size() && (cut(a[k]) || cut(b[k])) &&
                                  (x.compare(0, y.size(), y) == 0 || y.compare(0, x.size(), x) == 0);
            if (leader(x) != leader(y) && !cutShort) {
                r.Add(TFault::Devices, "page " + std::to_string(page) + ", line " + std::to_string(k + 1) +
                                   ": the screen shows \u00AB" + Utf8(x.substr(0, 50)) + "\u00BB, the paper \u00AB" +
                                   Utf8(y.substr(0, 50)) + "\u00BB");
                break;
            }
            // Where it starts: a line at the left edge (or indented) starts at the same place;
            // a centred one may move by a share of its width (its fonts differ a little).
            const double s = TextLeft(a[k]) - screen.L, q = (TextLeft(b[k]) - paper.L) / state.ScreenDivX;
            const double allowed = 2 + (std::min(s, q) > 20 ? 0.1 * (a[k].Right() - a[k].Left()) : 0);
            if (std::abs(s - q) > allowed) {
                r.Add(TFault::Devices, "page " + std::to_string(page) + ", line " + std::to_string(k + 1) + " \u00AB" +
                                   Utf8(x.substr(0, 30)) + "\u00BB starts " + std::to_string(int(std::lround(s))) +
                                   " px from the left edge on the screen, " + std::to_string(int(std::lround(q))) +
                                   " on paper");
                break;
            }
        }
    }
    for (int k = 0; k < 2 && o.ValidDocument; ++k) {
        const long n = std::count_if(warned.begin(), warned.end(), [&](const AnsiString &m) { return TitleWarned(m) == k; });
        const std::string which = k == 0 ? "top" : "bottom";
        if (titleCut[k] && n == 0)
            r.Add(TFault::Cut, "the " + which + " running title is not drawn whole, and no warning names it");
        else if (n > 1)
            r.Add(TFault::Message, std::to_string(n) + " warnings name the " + which + " running title");
        else if (n == 1 && !titleCut[k] && int(screenPages.size()) == pages)
            r.Add(TFault::Message, "a warning names the " + which + " running title, drawn whole on every page");
    }
    CheckTextStartsAlike(screenStarts, paperStarts, r);
    // On the screen within two pixels (a label its screen advances make wider keeps half a
    // screen blank before the text, moving left of its column by a pixel or two); on paper within half
    // a screen pixel (3 printer pixels at 600 dpi).
    CheckItemColumns(columns, screenEnds, screenStarts, 2.0, "screen", r);
    CheckItemColumns(columns, paperEnds, paperStarts, 0.5, "paper", r);
    // List lines within a pixel, heading lines within two.
    auto ofLists = [&](TLineEnds ends, bool list) {
        std::erase_if(ends, [&](const auto &e) { return (kinds[size_t(e.first.second)].Kind == TKind::List) != list; });
        return ends;
    };
    const double perMm = paper.Ppi / state.ScreenDivX / 25.4;
    CheckEndsAlike(ofLists(screenPlaces, true), ofLists(paperPlaces, true), perMm, r);
    CheckEndsAlike(ofLists(screenPlaces, false), ofLists(paperPlaces, false), perMm, r, 2.0);
    CheckHeadingIndents(state.LayoutLines, ofLists(screenPlaces, false), 1.0, "screen", r);
    CheckHeadingIndents(state.LayoutLines, ofLists(paperPlaces, false), 1.0, "paper", r);
    if (o.ValidDocument)
        for (const TObjectNotHeld &n : ObjectsNotHeld(state)) {
            bool named = false;
            for (const AnsiString &m : warned)
                named = named || Has(m, n.Name);
            if (!named)
                r.Add(TFault::Cut, "line " + std::to_string(n.Line + 1) + ": " + n.What + ", and no warning names " +
                                       AnsiToUtf8(n.Name));
        }
    if (o.Pdf && !paperPages.empty()) {
        std::vector<int> exported;
        for (const auto &[page, pt] : paperPages)
            exported.push_back(page);
        CheckPdfLinks(state, p, exported, paperLines, linkPieces, host, r);
    }
    if (r.Faults.size() > o.MaxFaults) {
        size_t more = r.Faults.size() - o.MaxFaults;
        const TFault last = r.Kinds[o.MaxFaults];
        r.Faults.resize(o.MaxFaults);
        r.Kinds.resize(o.MaxFaults);
        r.Add(last, "... and " + std::to_string(more) + " more");
    }
    return r;
}

} // namespace pagecheck
