#include "PageChecks.h"

#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sRender.h"
#include "generator/Ufunc5sText.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

using namespace gen;

namespace pagecheck {

namespace {

std::string Utf8(std::u32string_view s)
{
    std::string out;
    for (char32_t c : s)
        Utf8Append(out, c);
    return out;
}

// A layout line for the fault texts: UTF-8, cut to a readable length.
std::string Quote(const AnsiString &line)
{
    std::string s = AnsiToUtf8(line.size() > 70 ? line.substr(0, 70) + "..." : line);
    return "\u00AB" + s + "\u00BB";
}

int StyleFlags(int code)
{
    static const int flags[] = {0, fsItalic, fsBold, fsUnderline, fsItalic | fsUnderline, fsItalic | fsBold,
                                fsBold | fsUnderline};
    return code >= 0 && code <= 6 ? flags[code] : 0;
}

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
    for (const char *tag : {"[/p]", "[fl]", "[ml]", "[br]", "[%]", "[/h]"})
        EraseAll(t, tag);
    for (const char *tag : {"[m](", "[pf](", "[fn](", "[sz]("})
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
    return a;
}

int TLine::Left() const
{
    int x = Chars.empty() ? 0 : Chars.front().X1;
    for (const TChar &c : Chars)
        if (c.Ch != U' ')
            x = std::min(x, c.X1);
    return x;
}

int TLine::Right() const
{
    int x = 0;
    for (const TChar &c : Chars)
        if (c.Ch != U' ')
            x = std::max(x, c.X2);
    return x;
}

std::u32string TLine::Visible() const
{
    std::u32string s;
    for (const TChar &c : Chars)
        if (c.Ch != U' ')
            s += c.Ch;
    return s;
}

TTextRecorder::TTextRecorder()
{
    Previous_ = SetTextTrace([this](const TTracedText &t) { Items.push_back(t); });
}

TTextRecorder::~TTextRecorder() { SetTextTrace(std::move(Previous_)); }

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
        const int top = t.Y, bottom = t.Y + std::max(1, t.Height);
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
        if (!lines.empty()) {
            const TLine &l = lines.back();
            const int overlap = std::min(u.RefBottom, l.RefBottom) - std::max(u.RefTop, l.RefTop);
            join = 2 * overlap >= std::min(u.RefBottom - u.RefTop, l.RefBottom - l.RefTop);
        }
        if (!join) {
            lines.emplace_back();
            lines.back().Top = lines.back().RefTop = u.RefTop;
            lines.back().Bottom = lines.back().RefBottom = u.RefBottom;
        }
        TLine &l = lines.back();
        l.Top = std::min(l.Top, u.Top);
        l.Bottom = std::max(l.Bottom, u.Bottom);
        for (const TTracedText *t : u.Pieces)
            for (size_t k = 0; k < t->Text.size(); ++k)
                l.Chars.push_back({t->Text[k], t->Edges[k], t->Edges[k + 1], t->Y, t->Y + t->Height, t->Style,
                                   std::max(1, t->SpaceAdvance)});
    }
    return lines;
}

// ------------------------------------------------------------------------------ expected text

std::vector<TExpChar> ExpectedOf(const AnsiString &layoutLine)
{
    AnsiString t = TrimLeft(layoutLine);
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
    if (StartsAny(t, {"[h]", "[h1]", "[h2]", "[h3]"})) {
        t.erase(0, t.find(']') + 1);
        size_t e = t.find("[/h]");
        while (e != AnsiString::npos && e > 0 && t[e - 1] == '[')
            e = t.find("[/h]", e + 4);
        if (e != AnsiString::npos)
            t.replace(e, 4, " ");
    }
    t = Cleaned(t);
    TStrings runs, codes, colours;
    MapCharStyles(t, runs, codes);
    SplitColorTags(runs, codes, colours);
    std::vector<TExpChar> out;
    bool blank = true, link = false, fixed = false, opened = false;
    int blanks = 0;
    auto add = [&](char32_t ch, int code, bool wild) {
        out.push_back({ch, code, blank, wild, blanks, fixed || (link && blank && !opened)});
        blank = fixed = opened = false;
        blanks = 0;
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        const int code = StrToIntDef(codes[r], 0);
        if (code == 9) {
            if (Trim(runs[r]).empty() || Starts(runs[r], "Space("))
                continue; // a filler draws nothing
            add(0, 9, true);
            continue;
        }
        for (char c : runs[r]) {
            if (c == LinkOpen || c == LinkClose) {
                link = opened = c == LinkOpen;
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
                add(char32_t(Cp1251ToUnicode(static_cast<unsigned char>(c))), code, false);
        }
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
        if (c.Ch != U' ')
            d.push_back(&c);
    std::vector<std::pair<size_t, size_t>> at;
    if (!Align(expected, d, at))
        return false;
    // Styles.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].Wild)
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
        int end = 0, start = 1 << 30;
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
        if (how.Loose && loose.empty() && !expected[i].Wild && !expected[i - 1].Wild &&
            gaps.back() > expected[i].Blanks + 0.6)
            loose = how.Where + ": the last line of a paragraph has a gap of " +
                    std::to_string(int(std::lround(gaps.back() * 100))) + "% of a blank in \u00AB" +
                    Utf8(drawn.Visible().substr(0, 40)) + "\u00BB";
    }
    if (!loose.empty())
        report.Add(TFault::Gap, loose);
    const int right = drawn.Right();
    if (report.Verbose) {
        std::string l = how.Where + (how.Full ? " full" : "") + " right " + std::to_string(right) + " gaps";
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
        if (std::abs(right - how.Right) > area.Tolerance && !(endsInFormula && right < how.Right)) {
            ++f.OffEdge;
            report.Add(TFault::Edge, how.Where + ": a full line ends at " + std::to_string(right) + ", its edge is " +
                                    std::to_string(how.Right) + ": \u00AB" + Utf8(drawn.Visible().substr(0, 40)) +
                                    "\u00BB");
        }
    }
    return true;
}

// ------------------------------------------------------------------------------ images

std::string InkOutside(const QImage &image, const TArea &a, bool topZone, bool bottomZone,
                       const std::vector<QRect> &logos)
{
    const QImage g = image.convertToFormat(QImage::Format_Grayscale8);
    const int x1 = a.L - a.Ink, x2 = a.R + a.Ink; // the columns of text and decorations
    const int skipRows = a.Screen ? 3 : 0;       // the preview's page separator
    int count = 0;
    QRect box;
    for (int y = skipRows; y < g.height(); ++y) {
        const uchar *row = g.constScanLine(y);
        const bool rowsOfText = y >= a.T - a.Ink && y < a.B + a.Ink;
        const bool zone = (y < a.T && topZone) || (y >= a.B && bottomZone);
        for (int x = 0; x < g.width(); ++x) {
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
    char buf[384];
    std::snprintf(buf, sizeof buf,
                  "lines %d, past the margin %d (at most %d px), full %d, off the edge %d, glued last gaps %d, "
                  "widest gap %.2f, median gap %.2f blanks; within a full line: uneven %d, gaps differ by at most "
                  "%d px, widest/median at most %.2f",
                  Lines, PastMargin, MaxOverhang, Justified, OffEdge, GluedLast, Widest(), Median(), Uneven, MaxSpread,
                  MaxRatio);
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

std::string TReport::Text() const
{
    std::string out;
    for (const std::string &l : Log)
        out += l + "\n";
    for (const std::string &f : Faults)
        out += f + "\n";
    out += "screen: " + Screen.Text() + "\npaper: " + Paper.Text() + "\n";
    return out;
}

// ------------------------------------------------------------------------------ the document

namespace {

enum class TKind { State, Blank, Heading, HeadingMore, Paragraph, Plain, Other };

struct TClassified {
    TKind Kind = TKind::Other;
    bool Full = false;  // a full line: justified to the column
    bool Loose = false; // the last line of a paragraph of several lines
    bool Joined = false; // drawn on the line before ("[&]")
};

// What each layout line is, and whether it is a full line of a paragraph or of run-in text.
std::vector<TClassified> Classify(const TGeneratorState &s)
{
    const TStrings &lines = s.LayoutLines;
    std::vector<TClassified> out(lines.size());
    AnsiString font = s.BaseFontName;
    int delta = 0, saved = 0, shifts = 0, lists = 0;
    bool para = false, block = false, object = false, beside = false, join = false;
    std::vector<size_t> measured; // paragraph lines that may be full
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
            para = block = beside = false;
            continue;
        }
        c.Kind = TKind::State;
        if (Starts(t, "[sh]")) {
            int a = 0, b = 0;
            ParseShadowTag(t, a, b);
            shifts = a + b;
            continue;
        }
        if (Starts(t, "[sz]")) {
            AnsiString v = GetSizeTag(t);
            if (!v.empty() && IsInteger(v))
                delta = StrToIntDef(v, 0);
            para = block = beside = false;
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
        if (Starts(t, "[l]"))
            ++lists;
        if (Starts(t, "[/l]")) {
            lists = std::max(0, lists - 1);
            continue;
        }
        if (lists > 0 || StartsAny(t, {"[l]", "[li]", "[lh]", "[ld]"}))
            continue;
        if (StartsAny(raw, {"[g]", "[t]"}))
            continue;
        if (Starts(raw, "[o]")) {
            object = true;
            continue;
        }
        if (Starts(raw, "[/o]")) {
            object = false;
            continue;
        }
        if (Starts(t, "[pf](")) {
            beside = true;
            continue;
        }
        if (beside && !StartsAny(t, {"[p]", "[pp]", "[g]", "[t]", "[sz]"}))
            continue;
        beside = false;
        const bool head = StartsAny(t, {"[p]", "[pp]"});
        if (StartsAny(t, {"[h]", "[h1]", "[h2]", "[h3]"})) {
            c.Kind = TKind::Heading;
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
            if (Ends(TrimRight(t), "[/p]"))
                block = false;
            continue;
        }
        block = false;
        if (head || para) {
            c.Kind = TKind::Paragraph;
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

struct TPageText {
    std::vector<TLine> Lines;
    QImage Image;
};

// Holds the layout lines of a page against its drawn lines on one device.
void CheckPage(const TGeneratorState &s, const std::vector<TClassified> &kinds, int page, const TPageText &pt,
               const TArea &area, const std::string &device, TReport &r, TFigures &f)
{
    int first = 0, end = 0;
    PageLineRange(s, page, first, end);
    const std::string where = device + " p." + std::to_string(page);
    for (const TLine &l : pt.Lines) {
        ++f.Lines;
        int over = l.Right() - area.R;
        if (over > area.Tolerance) {
            ++f.PastMargin;
            f.MaxOverhang = std::max(f.MaxOverhang, over);
        }
    }
    size_t next = 0;
    for (int i = first; i < end; ++i) {
        const TClassified &k = kinds[size_t(i)];
        if (k.Kind != TKind::Heading && k.Kind != TKind::HeadingMore && k.Kind != TKind::Paragraph &&
            k.Kind != TKind::Plain)
            continue;
        if (k.Joined)
            continue; // checked with the line it joins
        std::vector<TExpChar> e = ExpectedOf(s.LayoutLines[size_t(i)]);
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
        how.Full = k.Full;
        how.Loose = k.Loose;
        how.Right = area.R;
        how.Where = where + " line " + std::to_string(i + 1);
        bool found = false;
        for (size_t d = next; d < pt.Lines.size() && !found; ++d)
            if (CheckLine(pt.Lines[d], e, how, area, r, f)) {
                found = true;
                next = d + 1;
            }
        if (!found)
            r.Add(TFault::Words, where + ": line " + std::to_string(i + 1) + " " + Quote(s.LayoutLines[size_t(i)]) +
                               " is not drawn as laid out");
    }
}

// The source's paragraphs ("[p]"/"[pp]" to "[/p]") against the layout's: the same characters in
// the same styles.
void CheckSourceStyles(const TStrings &document, const TGeneratorState &s, TReport &r)
{
    auto paragraphs = [](const TStrings &lines, bool layout) {
        std::vector<AnsiString> out;
        AnsiString cur;
        bool open = false;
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
            if (StartsAny(t, {"[p]", "[pp]"})) {
                open = true;
                cur.clear();
                t.erase(0, t.find(']') + 1);
            } else if (!open) {
                continue;
            }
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

TReport CheckDocument(const TStrings &document, const TSpecSetParams &params, const TCheckOptions &o)
{
    TReport r;
    r.Verbose = o.Verbose;
    TScriptedDialogsGuard dialogs;
    TGeneratorState state;
    TSpecSetParams p = params;
    IGeneratorHost host;
    auto messages = [&](const char *when) {
        if (!o.ValidDocument)
            return;
        for (const auto &m : dialogs->Messages)
            r.Add(TFault::Message, std::string("a message ") + when + ": " + AnsiToUtf8(m.Text));
        dialogs->Messages.clear();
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
        TRenderResult res = RenderPages(state, p, rendered, [&](int page, const QImage &img) {
            TPageText &pt = paperPages[page];
            std::vector<TTracedText> items(rec.Items.begin() + std::ptrdiff_t(from), rec.Items.end());
            from = rec.Items.size();
            pt.Lines = LinesOf(items, paper);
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
    auto logos = [&](int page, const TArea &a) {
        std::vector<QRect> out;
        if (!state.LogoEnabled)
            return out;
        const int n = p.seStartNum + page - 1;
        auto u = [&](int d) { return a.Screen ? d : int(Trunc(d * double(PageDevice.Height / 11.69) / 96.0)); };
        const int topRow = a.Screen ? a.T - 30 : a.T - u(35);
        const int y1 = a.Screen ? a.T - 48 : topRow - u(10), y2 = a.Screen ? a.T - 23 : topRow + u(15);
        if (n % 2 == 0)
            out.push_back(QRect(QPoint(a.L - u(25), y1), QPoint(a.L - u(5), y2)).adjusted(-2, -2, 2, 2));
        else
            out.push_back(QRect(QPoint(a.R + u(5), y1), QPoint(a.R + u(25), y2)).adjusted(-2, -2, 2, 2));
        return out;
    };
    for (auto &[page, pt] : screenPages) {
        std::string ink = InkOutside(pt.Image, screen, zones(page, true), zones(page, false), logos(page, screen));
        if (!ink.empty())
            r.Add(TFault::Ink, "screen p." + std::to_string(page) + ": " + ink);
        CheckPage(state, kinds, page, pt, screen, "screen", r, r.Screen);
    }
    for (auto &[page, pt] : paperPages) {
        std::string ink = InkOutside(pt.Image, paper, zones(page, true), zones(page, false), logos(page, paper));
        if (!ink.empty())
            r.Add(TFault::Ink, "paper p." + std::to_string(page) + ": " + ink);
        CheckPage(state, kinds, page, pt, paper, "paper", r, r.Paper);
        // The same lines with the same characters on both devices.
        auto sp = screenPages.find(page);
        if (sp == screenPages.end())
            continue;
        const std::vector<TLine> &a = sp->second.Lines, &b = pt.Lines;
        for (size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
            std::u32string x = k < a.size() ? a[k].Visible() : U"", y = k < b.size() ? b[k].Visible() : U"";
            // A leader's dots fill each device's width: their count may differ.
            auto leader = [](std::u32string t) {
                for (size_t p; (p = t.find(U"....")) != std::u32string::npos;)
                    t.erase(p, 1);
                return t;
            };
            if (leader(x) != leader(y)) {
                r.Add(TFault::Devices, "page " + std::to_string(page) + ", line " + std::to_string(k + 1) +
                                   ": the screen shows \u00AB" + Utf8(x.substr(0, 50)) + "\u00BB, the paper \u00AB" +
                                   Utf8(y.substr(0, 50)) + "\u00BB");
                break;
            }
            // Where it starts: a line at the left edge (or indented) starts at the same place;
            // a centred one may move by a share of its width (its fonts differ a little).
            const double s = a[k].Left() - screen.L, q = (b[k].Left() - paper.L) / state.ScreenDivX;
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
