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

// Blanks that may not change: inside formulas and inside tag arguments (link texts among them),
// and the leading blanks of an indent.
std::vector<bool> FixedBlanks(const AnsiString &t)
{
    std::vector<bool> fixed(t.size(), false);
    bool formula = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t.compare(i, 3, "[s]") == 0)
            formula = true;
        else if (t.compare(i, 4, "[/s]") == 0)
            formula = false;
        if (!formula && t.compare(i, 2, "](") == 0) {
            int close = FindClosingBracket(t, "(", ")", int(i) + 2);
            size_t end = close > 0 ? size_t(close) : t.size();
            for (size_t k = i; k < end; ++k)
                fixed[k] = true;
            i = end - 1;
            continue;
        }
        fixed[i] = fixed[i] || formula;
    }
    for (size_t i = 0; i < t.size() && t[i] == ' '; ++i)
        fixed[i] = true;
    return fixed;
}

// The gaps of the line: the runs of free blanks, as (first, one past the last) from the left.
std::vector<std::pair<size_t, size_t>> Gaps(const AnsiString &t)
{
    std::vector<bool> fixed = FixedBlanks(t);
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

AnsiString StretchLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width)
{
    TFitter f{canvas, font, size};
    const AnsiString t = TrimRight(line);
    if (t.size() > MaxFittedLength)
        return line;
    const int w = f.Measure(t);
    auto gaps = Gaps(t);
    if (w >= width || gaps.empty())
        return line;
    const size_t at = gaps.back().second; // behind the blanks before the last word
    const int unit = f.Unit();
    int n = int(Round(double(width - w) / unit));
    AnsiString out = t;
    for (int pass = 0; pass < 4; ++pass) {
        out = t.substr(0, at) + "[s]Space(" + IntToStr(std::max(0, n)) + ")[/s]" + t.substr(at);
        out = JoinFormulas(out);
        int fix = int(Round(double(width - f.Measure(out)) / unit));
        if (fix == 0 || n + fix < 0)
            break;
        n += fix;
    }
    return out;
}

AnsiString NarrowLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width, bool *fits)
{
    TFitter f{canvas, font, size};
    if (fits)
        *fits = true;
    AnsiString t = ExpandSpTags(TrimRight(line), " ");
    if (t.size() > MaxFittedLength)
        return line;
    int excess = f.Measure(t) - width;
    if (excess <= 0)
        return t;
    int s = 1, h = 1;
    SpaceMetrics(canvas, font, size, s, h);
    s = std::max(1, s);
    // Whole blanks of the widened gaps first, from the right, while a whole blank is too much.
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
    excess = f.Measure(t) - width;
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
                   bool *fits)
{
    if (fits)
        *fits = true;
    if (width <= 0 || IsBlank(line))
        return line;
    const int w = DrawnLineWidth(canvas, font, size, line);
    if (w < width)
        return full ? StretchLine(canvas, font, size, line, width) : line;
    if (w > width)
        return NarrowLine(canvas, font, size, line, width, fits);
    return line;
}
