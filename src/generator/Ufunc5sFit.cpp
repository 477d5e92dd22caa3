#include "generator/Ufunc5sFit.h"

#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sText.h"
#include "platform/Numbers.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace gen;

namespace {

// No line of a page holds that much: huge space tags are left alone.
constexpr size_t MaxFittedLength = 4000;

// Whether the "]" at i closes a tag that takes no argument (a style or paragraph tag): a "(" after
// it is text.
bool StyleTagEndsAt(const AnsiString &t, size_t i)
{
    const size_t open = t.rfind('[', i);
    if (open == AnsiString::npos)
        return false;
    return TakesNoArgument(std::string_view(t).substr(open, i + 1 - open));
}

// Blanks that may not change: inside formulas, inside tag arguments (link texts among them) and
// between the brackets of a blank pair "[ ]" (drawn as its blanks alone), and the leading blanks
// of an indent (unless they stand after text drawn before the line).
std::vector<bool> FixedBlanks(const AnsiString &t, bool leadingGap)
{
    std::vector<bool> fixed(t.size(), false);
    bool formula = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!formula && t[i] == '[' && i + 1 < t.size() && t[i + 1] == ' ') {
            size_t q = i + 1;
            while (q < t.size() && t[q] == ' ')
                ++q;
            if (q < t.size() && t[q] == ']') {
                for (size_t k = i; k <= q; ++k)
                    fixed[k] = true;
                i = q;
                continue;
            }
        }
        if (t.compare(i, 3, "[s]") == 0)
            formula = true;
        else if (t.compare(i, 4, "[/s]") == 0)
            formula = false;
        if (!formula && t.compare(i, 2, "](") == 0 && !StyleTagEndsAt(t, i)) {
            int close = FindClosingBracket(t, "(", ")", int(i) + 2);
            size_t end = close > 0 ? size_t(close) : t.size();
            for (size_t k = i; k < end; ++k)
                fixed[k] = true;
            i = end - 1;
            continue;
        }
        fixed[i] = fixed[i] || formula;
    }
    for (size_t i = 0; i < t.size() && t[i] == ' ' && !leadingGap; ++i)
        fixed[i] = true;
    return fixed;
}

// The gaps of the line: the runs of free blanks, as (first, one past the last) from the left.
std::vector<std::pair<size_t, size_t>> Gaps(const AnsiString &t, bool leadingGap = false)
{
    std::vector<bool> fixed = FixedBlanks(t, leadingGap);
    std::vector<std::pair<size_t, size_t>> gaps;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != ' ' || fixed[i])
            continue;
        size_t j = i;
        while (j < t.size() && t[j] == ' ' && !fixed[j])
            ++j;
        if (j < t.size()) // blanks at the end are no gap
            gaps.push_back({i, j});
        i = j;
    }
    return gaps;
}

AnsiString JoinFormulas(AnsiString line)
{
    for (size_t p; (p = line.find("[/s][s]")) != AnsiString::npos;)
        line.replace(p, 7, "&");
    return line;
}

struct TFitter {
    TCanvas &Canvas;
    const AnsiString &Font;
    int Size;
    int Measure(const AnsiString &t) const { return DrawnLineWidth(Canvas, Font, Size, t); }
    int Unit() const { return std::max(1, Measure("[s]Space(1)[/s]")); }
};

} // namespace

int DrawnLineWidth(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line)
{
    return CanvasRichTextMetric(canvas, font, size, LinksToText(line), 0, 0, 0, 0);
}

namespace {

// One blank in every gap; the blanks that widened it go, from the right so that positions stay
// valid.
AnsiString SingleGaps(AnsiString t, bool leadingGap)
{
    const auto gaps = Gaps(t, leadingGap);
    for (size_t k = gaps.size(); k-- > 0;)
        t.erase(gaps[k].first + 1, gaps[k].second - gaps[k].first - 1);
    return t;
}

} // namespace

AnsiString WithSingleGaps(const AnsiString &line, bool leadingGap)
{
    return line.size() > MaxFittedLength ? line : SingleGaps(TrimRight(line), leadingGap);
}

bool Gapless(const AnsiString &line)
{
    const AnsiString t = TrimRight(line);
    return !IsBlank(t) && !Has(t, "[s]") && Gaps(t).empty();
}

TRowPiece MeasureRowPiece(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, bool leadingGap)
{
    if (line.size() > MaxFittedLength)
        return {DrawnLineWidth(canvas, font, size, line), 0, 0};
    const AnsiString t = TrimRight(line);
    int added = 0;
    for (const auto &[from, to] : Gaps(t, leadingGap))
        added += int(to - from) - 1;
    const AnsiString single = SingleGaps(t, leadingGap);
    int blank = 1, h = 1;
    SpaceMetrics(canvas, font, size, blank, h);
    return {DrawnLineWidth(canvas, font, size, single), int(Gaps(single, leadingGap).size()), added, std::max(1, blank)};
}

bool RowIsFull(TCanvas &canvas, const AnsiString &font, int size, const std::vector<TRowPiece> &pieces, int blank,
               int width, int tolerance)
{
    long long set = 0;
    for (const TRowPiece &p : pieces)
        set += p.Width + (long long)p.Added * std::max(1, blank);
    const int w = int(std::min<long long>(set, 1 << 30));
    return std::abs(CanvasCharsInWidth(canvas, font, size, width, 0) - CanvasCharsInWidth(canvas, font, size, w, 0)) <=
           tolerance;
}

std::vector<int> ShareRowSpare(const std::vector<TRowPiece> &pieces, int width)
{
    long long gaps = 0, words = 0; // words: the pieces without the blanks of their gaps
    for (const TRowPiece &p : pieces) {
        gaps += p.Gaps;
        words += p.Width - (long long)p.Gaps * p.Blank;
    }
    if (gaps == 0 || width <= words)
        return {};
    const double gap = double(width - words) / double(gaps);
    std::vector<int> ends;
    double at = 0;
    for (const TRowPiece &p : pieces) {
        at += double(p.Width - (long long)p.Gaps * p.Blank) + p.Gaps * gap;
        ends.push_back(int(std::lround(at)));
    }
    ends.back() = width;
    return ends;
}

AnsiString FullWithSingleGaps(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width,
                              int tolerance)
{
    if (line.size() > MaxFittedLength)
        return line;
    const AnsiString single = SingleGaps(TrimRight(line), true);
    const int w = DrawnLineWidth(canvas, font, size, single);
    return std::abs(CanvasCharsInWidth(canvas, font, size, width, 0) - CanvasCharsInWidth(canvas, font, size, w, 0)) <=
                   tolerance
               ? single
               : line;
}

AnsiString SpreadLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width, bool *fits,
                      bool leadingGap)
{
    TFitter f{canvas, font, size};
    if (fits)
        *fits = true;
    AnsiString t = TrimRight(line);
    if (t.size() > MaxFittedLength)
        return line;
    auto gaps = Gaps(t, leadingGap);
    if (gaps.empty())
        return NarrowLine(canvas, font, size, line, width, fits);
    t = SingleGaps(t, leadingGap);
    gaps = Gaps(t, leadingGap);
    const size_t m = gaps.size();
    int s = 1, h = 1;
    SpaceMetrics(canvas, font, size, s, h);
    s = std::max(1, s);
    const int unit = f.Unit();
    const int least = -std::max(0, int(std::floor(s * (1 - MinGapShare) / unit)));
    // A gap of underlined text is widened by underlined blanks: a formula space draws no line.
    std::vector<bool> underlined(m, false);
    bool under = false;
    for (size_t i = 0, k = 0; i < t.size() && k < m; ++i) {
        if (t.compare(i, 3, "[u]") == 0)
            under = true;
        else if (t.compare(i, 4, "[/u]") == 0)
            under = false;
        if (i == gaps[k].first) {
            underlined[k] = under && t.compare(gaps[k].second, 4, "[/u]") != 0;
            ++k;
        }
    }
    // total units over the gaps: each gap takes total / m, the rest goes one unit each to gaps
    // spaced evenly along the line (turned: from the turn-th gap on).
    auto make = [&](int total, size_t turn = 0) {
        total = std::max(total, least * int(m));
        const int q = int(std::floor(double(total) / double(m)));
        const int rest = total - q * int(m);
        AnsiString out = t;
        for (size_t k = m; k-- > 0;) {
            const size_t at = (k + turn) % m;
            int n = q + int((at + 1) * size_t(rest) / m - at * size_t(rest) / m);
            AnsiString blanks;
            if (n > 0 && underlined[k]) { // whole blanks carry the line, a formula space takes back
                const int b = (n * unit + s - 1) / s;
                blanks.assign(size_t(b), ' ');
                n = int(Round(double(n * unit - b * s) / unit));
            }
            if (n != 0)
                blanks += "[s]Space(" + IntToStr(n) + ")[/s]";
            out.insert(gaps[k].second, blanks);
        }
        return JoinFormulas(out);
    };
    int total = int(std::floor(double(width - f.Measure(t)) / unit));
    AnsiString out = make(total);
    // The widest setting within the width: gaps joined to formulas, or a unit before a word whose
    // first letter leans out of its cell, widen the line by more than the unit, so the passes may
    // step over the width.
    AnsiString best;
    int bestWidth = -1, bestTotal = 0;
    for (int pass = 0;; ++pass) {
        const int w = f.Measure(out);
        if (w <= width && w > bestWidth)
            best = out, bestWidth = w, bestTotal = total;
        const int miss = width - w;
        // Never wider than the width; at most a unit short of it.
        const int fix = miss < 0 ? -int(std::ceil(double(-miss) / unit)) : miss / unit;
        // A step past the closest gaps stops at them.
        const int next = std::max(total + fix, least * int(m));
        if (pass == 4 || fix == 0 || next == total)
            break;
        total = next;
        out = make(total);
    }
    // A whole unit short: the next unit at other gaps, before words that lean less.
    for (size_t turn = 1; bestWidth >= 0 && width - bestWidth >= unit && turn < std::min<size_t>(m, 16); ++turn) {
        const AnsiString turned = make(bestTotal + 1, turn);
        if (const int w = f.Measure(turned); w <= width && w > bestWidth)
            best = turned, bestWidth = w;
    }
    if (bestWidth < 0) {
        // Wider even at its closest gaps: fields of blank tags narrow their wide blanks and stand
        // so; other lines narrow their single gaps, and have their letters set closer where the
        // caller can.
        bool narrowed = true;
        const bool fields = Has(line, "[sp](");
        const AnsiString set = NarrowLine(canvas, font, size, fields ? line : t, width, &narrowed);
        if (fits)
            *fits = narrowed && fields;
        return set;
    }
    // A unit short: its wide blanks narrowed instead, when that comes nearer the width.
    if (width - bestWidth >= unit) {
        bool narrowFits = true;
        const AnsiString narrowed = NarrowLine(canvas, font, size, line, width, &narrowFits);
        if (const int w = f.Measure(narrowed); w <= width && w >= bestWidth) {
            if (fits)
                *fits = narrowFits;
            return narrowed;
        }
    }
    if (fits)
        *fits = true;
    return best;
}

AnsiString WithoutExtraBlanks(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width)
{
    TFitter f{canvas, font, size};
    AnsiString t = ExpandSpTags(TrimRight(line), " ");
    if (t.size() > MaxFittedLength)
        return line;
    int excess = f.Measure(t) - width;
    int s = 1, h = 1;
    SpaceMetrics(canvas, font, size, s, h);
    s = std::max(1, s);
    // From the right, while a whole blank is too much.
    for (bool again = true; again && excess >= s;) {
        again = false;
        auto gaps = Gaps(t);
        for (size_t k = gaps.size(); k-- > 0;)
            if (gaps[k].second - gaps[k].first > 1) {
                t.erase(gaps[k].first, 1);
                excess -= s;
                again = true;
                break;
            }
    }
    return t;
}

AnsiString NarrowLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width, bool *fits)
{
    TFitter f{canvas, font, size};
    if (fits)
        *fits = true;
    AnsiString t = ExpandSpTags(TrimRight(line), " ");
    if (t.size() > MaxFittedLength)
        return line;
    if (f.Measure(t) <= width)
        return t;
    t = WithoutExtraBlanks(canvas, font, size, t, width);
    int s = 1, h = 1;
    SpaceMetrics(canvas, font, size, s, h);
    s = std::max(1, s);
    int excess = f.Measure(t) - width;
    const auto gaps = Gaps(t);
    if (excess <= 0 || gaps.empty()) {
        if (fits)
            *fits = excess <= 0;
        return t;
    }
    // Then the gaps narrow by formula spaces of negative width behind their blanks, shared out
    // one unit at a time from the right, none below the least share of a blank.
    const int unit = f.Unit();
    const int most = std::max(0, int(std::floor(s * (1 - MinGapShare) / unit)));
    const size_t m = gaps.size();
    std::vector<int> r(m, 0);
    auto share = [&](int units) { // adds (or, below zero, takes back) units from the right
        bool moved = false;
        for (int k = 0, g = int(m) - 1, tries = 0; k < std::abs(units) && tries < int(m) * 2; g = g > 0 ? g - 1 : int(m) - 1) {
            int v = r[size_t(g)] + (units > 0 ? 1 : -1);
            if (v >= 0 && v <= most) {
                r[size_t(g)] = v;
                moved = true;
                ++k;
                tries = 0;
            } else {
                ++tries;
            }
        }
        return moved;
    };
    auto make = [&] {
        AnsiString out = t;
        for (size_t k = m; k-- > 0;) // from the right, so that positions stay valid
            if (r[k] > 0)
                out.insert(gaps[k].second, "[s]Space(-" + IntToStr(r[k]) + ")[/s]");
        return JoinFormulas(out);
    };
    share(int(std::ceil(double(excess) / unit)));
    AnsiString out = make();
    for (int pass = 0; pass < 4; ++pass) {
        const int miss = width - f.Measure(out);
        // Never wider than the width; at most a unit short of it.
        const int fix = miss < 0 ? -int(std::ceil(double(-miss) / unit)) : miss >= unit ? miss / unit : 0;
        if (fix == 0 || !share(-fix))
            break;
        out = make();
    }
    if (fits)
        *fits = f.Measure(out) <= width;
    return out;
}

AnsiString FitLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width, bool full,
                   bool *fits, bool leadingGap)
{
    if (fits)
        *fits = true;
    if (width <= 0 || IsBlank(line))
        return line;
    if (full)
        return SpreadLine(canvas, font, size, line, width, fits, leadingGap);
    if (DrawnLineWidth(canvas, font, size, line) > width)
        return NarrowLine(canvas, font, size, line, width, fits);
    return line;
}

AnsiString SpreadTitle(TCanvas &canvas, const AnsiString &font, int titleSize, const AnsiString &title, int size,
                       const AnsiString &rest, int width)
{
    auto collapsed = [](AnsiString t, bool leadingGap) {
        auto gaps = Gaps(t, leadingGap);
        for (size_t k = gaps.size(); k-- > 0;)
            t.erase(gaps[k].first + 1, gaps[k].second - gaps[k].first - 1);
        return t;
    };
    const AnsiString t = collapsed(TrimRight(title), false), r = collapsed(" " + TrimLeft(rest), true);
    if (t.size() > MaxFittedLength || r.size() > MaxFittedLength)
        return title;
    const size_t mt = Gaps(t).size(), mr = Gaps(r, true).size();
    if (mt == 0)
        return t;
    // Every gap as wide as the others, whichever size its blank has. Both parts widen their gaps
    // by whole units of formula space, a coarser one in the larger size: of the shares the title
    // may take, the one whose gaps come out closest to those of the rest wins.
    int bt = 1, br = 1, h = 1;
    SpaceMetrics(canvas, font, titleSize, bt, h);
    SpaceMetrics(canvas, font, size, br, h);
    bt = std::max(1, bt);
    br = std::max(1, br);
    const int ut = TFitter{canvas, font, titleSize}.Unit(), ur = TFitter{canvas, font, size}.Unit();
    const int tw = DrawnLineWidth(canvas, font, titleSize, t);
    const int rw = DrawnLineWidth(canvas, font, size, r);
    const int words = tw - int(mt) * bt + rw - int(mr) * br;
    const double gap = double(width - words) / double(mt + mr);
    const double share = double(mt) * (gap - bt) / ut; // the title's units, were they divisible
    int best = int(std::floor(share)), bestSpread = 1 << 30;
    const int from = int(std::floor(share / double(mt))) * int(mt), to = int(std::ceil(share / double(mt))) * int(mt);
    for (int units = from; units <= to; ++units) {
        // The title's gaps take units / mt units, some one more; the rest spreads over the room
        // left to it the same way.
        const int q = int(std::floor(double(units) / double(mt)));
        const int titleNarrow = bt + q * ut, titleWide = titleNarrow + (units > q * int(mt) ? ut : 0);
        int narrow = titleNarrow, wide = titleWide;
        if (mr > 0) {
            const int total = int(std::floor(double(width - tw - units * ut - rw) / ur));
            const int qr = int(std::floor(double(total) / double(mr)));
            narrow = std::min(narrow, br + qr * ur);
            wide = std::max(wide, br + (qr + (total > qr * int(mr) ? 1 : 0)) * ur);
        }
        const int spread = wide - narrow;
        if (spread < bestSpread || (spread == bestSpread && std::abs(units - share) < std::abs(best - share))) {
            best = units;
            bestSpread = spread;
        }
    }
    return SpreadLine(canvas, font, titleSize, t, tw + best * ut);
}

AnsiString AlignWideGaps(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line,
                         const std::function<double(const AnsiString &before)> &paperStart, size_t fewest)
{
    const AnsiString t = ExpandSpTags(line, " ");
    if (t.size() > MaxFittedLength)
        return line;
    TFitter f{canvas, font, size};
    int s = 1, h = 1;
    SpaceMetrics(canvas, font, size, s, h);
    s = std::max(1, s);
    int unit = 0;
    AnsiString out;
    size_t from = 0;
    std::vector<std::pair<size_t, size_t>> gaps = Gaps(t);
    // An indent of as many blanks (a centred formula's) is such a gap too.
    const size_t indent = std::min(t.find_first_not_of(' '), t.size());
    if (indent >= fewest && indent < t.size())
        gaps.insert(gaps.begin(), {0, indent});
    for (const auto &[first, end] : gaps) {
        if (end - first < fewest)
            continue;
        out += t.substr(from, end - from);
        from = end;
        // Where the next word stands: the text before it and a letter, less the letter.
        const int now = f.Measure(out + "x") - f.Measure("x");
        if (unit == 0)
            unit = f.Unit();
        const int least = -int((end - first - 1) * size_t(s)) / unit;
        const double goal = paperStart(t.substr(0, end));
        int n = std::max(least, int(std::lround((goal - now) / unit)));
        // Space before a formula joins it, set as the formula is: where the formula then starts
        // is measured, and the space scaled to bring it there.
        if (t.compare(end, 3, "[s]") == 0) {
            const AnsiString rest = t.substr(end);
            const int restWidth = f.Measure(rest);
            for (int step = 0; step < 3 && n != 0; ++step) {
                const int at = f.Measure(out + "[s]Space(" + IntToStr(n) + ")[/s]" + rest) - restWidth;
                if (at == int(std::lround(goal)) || at == now)
                    break;
                n = std::max(least, int(std::lround(n * (goal - now) / (at - now))));
            }
        }
        if (n != 0)
            out += "[s]Space(" + IntToStr(n) + ")[/s]";
    }
    return from == 0 ? line : out + t.substr(from);
}

size_t AfterLastWideGap(const AnsiString &expanded, size_t fewest)
{
    size_t after = 0;
    const size_t indent = std::min(expanded.find_first_not_of(' '), expanded.size());
    if (indent >= fewest && indent < expanded.size())
        after = indent;
    for (const auto &[first, end] : Gaps(expanded))
        if (end - first >= fewest)
            after = end;
    return after;
}

double MostLetterClosing(TCanvas &canvas) { return MaxLetterClosingMm / 25.4 * std::max(1, canvas.DpiX()); }

double SpacingForWidth(const std::function<int(double extra)> &width, int goal, double most)
{
    const int now = width(0);
    if (now == goal)
        return 0;
    const double widest = 2 * most;
    // From the spacing a pixel a letter gives, the search narrowed about its estimate.
    const int perPixel = std::max(1, width(1) - now);
    const double guess = std::clamp(double(goal - now) / perPixel, -most, widest);
    double low = std::max(-most, guess - 0.1), high = std::min(widest, guess + 0.1);
    if (width(low) > goal)
        low = -most, high = std::max(-most, guess - 0.1);
    if (width(low) > goal)
        return 0;
    for (int step = 0; step < 5; ++step) {
        const double middle = (low + high) / 2;
        (width(middle) <= goal ? low : high) = middle;
    }
    return std::abs(low) < 0.02 ? 0 : low;
}

AnsiString SetRowPiece(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &text, int room,
                       double most)
{
    const AnsiString set = WithSingleGaps(text, true);
    return FitCloser(
        canvas, [&](bool &fits) { return FitLine(canvas, font, size, set, std::max(1, room), true, &fits, true); }, most);
}

AnsiString FitCloser(TCanvas &canvas, const std::function<AnsiString(bool &fits)> &fit, double most)
{
    bool fits = true;
    AnsiString t = fit(fits);
    if (fits)
        return t;
    // Letters close no further than they stay apart to a reader; a line too wide even then is
    // drawn as it is and shows its overhang, as paper does.
    const double was = canvas.CharExtra;
    if (most < 0)
        most = MostLetterClosing(canvas);
    if (most <= 0)
        return t;
    canvas.CharExtra = was - most;
    fit(fits);
    if (!fits) {
        canvas.CharExtra = was;
        return t;
    }
    // The least closing that fits, to a thirty-second of its limit.
    double low = 0, high = most;
    for (int step = 0; step < 5; ++step) {
        const double middle = (low + high) / 2;
        canvas.CharExtra = was - middle;
        fit(fits);
        (fits ? high : low) = middle;
    }
    canvas.CharExtra = was - high;
    return fit(fits);
}
