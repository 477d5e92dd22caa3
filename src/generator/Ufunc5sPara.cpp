// Paragraph collection, and the paragraph and heading families of both phases.
#include "generator/Ufunc5sPrivate.h"

#include "generator/Ufunc5sText.h"

#include "formula/ExprMake.h"
#include "generator/Ufunc5sFit.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/QtCanvas.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>

using namespace gen;

namespace {


int HeadingLevelOf(const AnsiString &t)
{
    if (Starts(t, "[h1]"))
        return 1;
    if (Starts(t, "[h2]"))
        return 2;
    if (Starts(t, "[h3]"))
        return 3;
    return 0;
}

// A title written right after its tag is centred; one after blanks or a space tag stands left.
bool CentredTitle(const AnsiString &body) { return !(Starts(body, " ") || Starts(body, "[sp](")); }

// A heading closed on its line with the paragraph's text run in after it.
bool IsRunInHead(const AnsiString &l)
{
    const AnsiString t = TrimLeft(l);
    const size_t e = t.find("[/h]");
    return Starts(t, "[h") && e != AnsiString::npos && !IsBlank(t.substr(e + 4));
}

} // namespace

// The text of each link short form "[r](i,"text")", for measuring.
AnsiString LinksToText(AnsiString line)
{
    for (size_t p; (p = line.find("[r](")) != AnsiString::npos;) {
        int index = -1;
        size_t end = 0;
        AnsiString text;
        if (!ParseLinkAt(line, p, index, text, end))
            break;
        line.replace(p, end - p, text);
    }
    return line;
}

bool JoinsNext(const TStrings &layout, int i)
{
    size_t k = size_t(i) + 1;
    while (k < layout.size() && Starts(TrimLeft(layout[k]), "[fn]("))
        ++k;
    return k < layout.size() && Trim(layout[k]) == "[&]";
}

std::vector<TRowLine> RowLines(const TStrings &layout, int i, AnsiString font, int delta, int savedDelta,
                               const AnsiString &baseFont)
{
    std::vector<TRowLine> row{{i, font, delta}};
    for (int j = i; JoinsNext(layout, j);) {
        int k = j + 1;
        for (; k < int(layout.size()); ++k) {
            const AnsiString t = TrimLeft(layout[size_t(k)]);
            if (Starts(t, "[fn]("))
                ApplyFontTag(t, {font, delta, savedDelta, baseFont});
            else if (Trim(t) != "[&]")
                break;
        }
        if (k >= int(layout.size()))
            break;
        row.push_back({k, font, delta});
        j = k;
    }
    return row;
}

std::vector<int> PlanRowRooms(const TRowPlan &plan, TCanvas &canvas, int baseSize, int width)
{
    const std::vector<TRowLine> row =
        RowLines(plan.Layout, plan.Index, plan.Font, plan.Delta, plan.SavedDelta, plan.BaseFont);
    if (row.size() < 2)
        return {};
    const AnsiString &end = plan.Layout[size_t(row.back().Index)];
    if (plan.List ? !ListLineContinues(plan.Layout, row.back().Index)
                  : Ends(TrimRight(end), "[/p]") && !Starts(TrimLeft(end), "[p"))
        return {}; // the row ends its paragraph or item
    TCanvas &printer = PrinterCanvas();
    std::vector<TRowPiece> paper, here;
    for (size_t k = 0; k < row.size(); ++k) {
        const AnsiString t = k == 0 ? plan.First : plan.Resolve(JoinedPiece(plan.Layout[size_t(row[k].Index)]));
        paper.push_back(MeasureRowPiece(printer, row[k].Font, plan.PaperSize + row[k].Delta, t, k > 0));
        here.push_back(&canvas == &printer && baseSize == plan.PaperSize
                           ? paper.back()
                           : MeasureRowPiece(canvas, row[k].Font, baseSize + row[k].Delta, t, k > 0));
    }
    // The breaking widened the row by blanks of the paragraph's font: the font outside a change
    // made inside the paragraph.
    bool inChange = false;
    for (int j = plan.Index; j-- > 0;) {
        const AnsiString t = TrimLeft(plan.Layout[size_t(j)]);
        if (Starts(t, "[fn](")) {
            inChange = !Starts(t, "[fn](0)");
            break;
        }
        if (IsBlank(t) || Starts(t, "[p]") || Starts(t, "[pp]"))
            break;
    }
    int blank = 1, h = 1;
    SpaceMetrics(printer, inChange ? plan.BaseFont : plan.Font,
                 plan.PaperSize + (inChange ? plan.SavedDelta : plan.Delta), blank, h);
    if (!RowIsFull(printer, plan.Font, plan.PaperSize + plan.Delta, paper, std::max(1, blank), plan.PaperWidth,
                   plan.Tolerance))
        return {};
    return ShareRowSpare(here, width);
}

TRowBand RowBandOf(const TStrings &layout, int i, const AnsiString &first, const AnsiString &font, int delta,
                   int savedDelta, const AnsiString &baseFont, TCanvas &canvas, int baseSize)
{
    TRowBand band;
    const std::vector<TRowLine> row = RowLines(layout, i, font, delta, savedDelta, baseFont);
    for (size_t k = 0; k < row.size(); ++k) {
        const AnsiString t = k == 0 ? first : JoinedPiece(layout[size_t(row[k].Index)]);
        TChainOptions opt;
        opt.Phase2 = true;
        try {
            if (PExpr c = BuildChain(LinksToText(t), canvas, row[k].Font, baseSize + row[k].Delta, opt))
                band.Add(c->GetHeight(), c->GetMidLineUp());
        } catch (const EIncorrectExpr &) { // drawn as its error, in a line's height
        }
    }
    return band;
}

bool PlainListText(const AnsiString &text)
{
    return !IsBlank(text) && !Has(text, "[fl]") && !Has(text, "[ml]") && !Has(text, "[%]");
}

AnsiString WithoutParagraphTag(const AnsiString &line)
{
    AnsiString t = TrimLeft(line);
    for (const char *tag : {"[pp]", "[p]"})
        if (Starts(t, tag))
            return TrimLeft(t.substr(std::string_view(tag).size()));
    return t;
}

AnsiString JoinedPiece(const AnsiString &line)
{
    AnsiString body = WithoutParagraphTag(TrimRight(line));
    if (Ends(body, "[/p]"))
        body.erase(body.size() - 4);
    return JoinedText(body);
}

// ---------------------------------------------------------------- collection

void TScreenPass::CollectParagraph(TCanvas &canvas, const AnsiString &fontName, int size, TStrings &work,
                                   TStrings &lines, int width, int &lineIndex, int level)
{
    AnsiString kind, closer;
    if (lineIndex < 0) {
        if (!work.empty()) {
            size_t close = work[0].find(']');
            if (Starts(work[0], "[") && close != AnsiString::npos) {
                kind = work[0].substr(0, close + 1);
                work[0].erase(0, close + 1);
            }
        }
    } else {
        bool started = false;
        const int n = int(Src.size());
        int i = lineIndex;
        int endIndex = n; // the paragraph ended before the end of the document
        bool ended = false;
        for (; i < n; ++i) {
            const AnsiString &raw = Src[size_t(i)];
            AnsiString t = TrimLeft(ExpandLeadingSpTag(raw, " "));
            if (Starts(t, "[pp]") && Has(t, "[ml]") && !Has(t, "[/p]") && !Has(t, "[fl]"))
                t += "[/p]";
            if (t == "[p]" || t == "[pp]") {
                if (started) {
                    endIndex = i - 1;
                    ended = true;
                    break;
                }
                kind.clear();
                started = true;
                S.LayoutLines.push_back(t);
                work.assign(1, "");
                continue;
            }
            if ((Starts(t, "[p]") && t.size() > 3) || (Starts(t, "[pp]") && t.size() > 4)) {
                if (started) {
                    endIndex = i - 1;
                    ended = true;
                    break;
                }
                kind = Starts(t, "[pp]") ? "[pp]" : "[p]";
                started = true;
                work.clear();
                t.erase(0, kind.size());
                if (!Has(t, "[/p]")) {
                    work.push_back(t);
                    continue;
                }
            }
            bool stop = false;
            if (!(Starts(t, "[m]") || Starts(t, "[pg]"))) {
                if (t == "[/p]") {
                    closer = "[/p]";
                    endIndex = i;
                    ended = true;
                    break;
                }
                if (Has(t, "[/p]")) {
                    closer = "[/p]";
                    AnsiString trimmedRaw = Trim(raw);
                    AnsiString from = (!Has(trimmedRaw, "[p]") && !Has(trimmedRaw, "[pp]")) ? raw : t;
                    from = TrimRight(from);
                    size_t p = from.rfind("[/p]");
                    work.push_back(from.substr(0, p));
                    endIndex = i;
                    ended = true;
                    break;
                }
                if (IsBlank(t) && started) {
                    endIndex = i - 1;
                    ended = true;
                    break;
                }
            }
            if (started && StartsAny(t, {"[g]", "[t]", "[l]", "[sz]", "[sh]", "[h]", "[h1]", "[h2]", "[h3]"}))
                stop = true;
            if (StartsAny(t, {"[o]", "[/o]", "[po]", "[m]", "[pg]"}))
                stop = true;
            if (stop) {
                if (StartsAny(t, {"[o]", "[/o]", "[po]", "[m]", "[pg]"}))
                    closer = "[/p]";
                else if (Starts(t, "[sz]")) {
                    AnsiString next = i + 1 < n ? Trim(Src[size_t(i + 1)]) : t;
                    if (next.empty() || next == t)
                        closer = "[/p]";
                }
                endIndex = i - 1;
                ended = true;
                break;
            }
            if (started)
                work.push_back(raw);
        }
        lineIndex = ended ? std::max(endIndex, lineIndex) : n;
        if (!started) { // nothing opened a paragraph: take the line as text
            work.assign(1, Src[size_t(std::min(lineIndex, n - 1))]);
        }
    }

    // Breaking.
    lines.clear();
    bool firstIndent = kind != "[pp]";
    int lvl = kind == "[pp]" ? level : 0;
    TBreakEnv env{S, P.seAbzSize, lineIndex >= 0 || RegisterCollected};
    env.BreakLongWords = true;
    bool pieces = false;
    if (work.size() > 1)
        for (const AnsiString &w : work)
            if (Has(w, "[ml]") || Has(w, "[fl]"))
                pieces = true;
    if (work.empty())
        work.push_back("");
    if (!pieces) {
        BreakParagraph(env, canvas, fontName, size, work, lines, width, firstIndent, lvl);
    } else {
        TStrings pending;
        bool firstPiece = true;
        auto breakPending = [&] {
            if (pending.empty())
                return;
            BreakParagraph(env, canvas, fontName, size, pending, lines, width, firstPiece && firstIndent,
                           firstPiece ? lvl : 0);
            firstPiece = false;
            pending.clear();
        };
        for (const AnsiString &w : work) {
            if (Has(w, "[ml]") || Has(w, "[fl]")) {
                breakPending();
                lines.push_back(w);
            } else {
                pending.push_back(w);
            }
        }
        breakPending();
    }
    if (env.Failed)
        Failed = true;
    WarnWideLines(env.Overwide);
    if (lines.empty())
        lines.push_back(" ");

    // Indent recognition.
    AnsiString s0 = LeadingSpacesToSpTag(lines[0]);
    if (kind == "[p]" && Starts(s0, "[sp](")) {
        int close = FindClosingBracket(s0, "(", ")", 5);
        if (close > 0 && StrToIntDef(s0.substr(5, size_t(close - 6)), -1) == P.seAbzSize) {
            kind = "[pp]";
            lines[0] = s0;
        }
    }
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back();

    // Recording.
    const size_t last = lines.size() - 1;
    for (size_t k = 0; k < lines.size(); ++k) {
        AnsiString entry = k == 0 ? (kind.empty() ? TrimLeft(lines[0]) : kind + lines[0]) : lines[k];
        if (k == last && closer == "[/p]")
            entry += "[/p]";
        S.LayoutLines.push_back(entry);
    }
}

// ---------------------------------------------------------------- paragraphs, phase 1

void TScreenPass::WarnWideFormulas(int first, int from, int to, int width)
{
    if (width < 0)
        width = W;
    TStrings lost;
    int at = -1;
    AnsiString font = S.CurFontName;
    int delta = S.FontSizeDelta, saved = SavedSizeDelta;
    for (size_t k = size_t(first); k < S.LayoutLines.size(); ++k) {
        const AnsiString &l = S.LayoutLines[k];
        if (Starts(TrimLeft(l), "[fn](")) {
            ApplyFontTag(TrimLeft(l), {font, delta, saved, S.BaseFontName});
            continue;
        }
        for (size_t p = l.find("[s]"); p != AnsiString::npos; p = l.find("[s]", p + 3)) {
            const size_t e = l.find("[/s]", p);
            if (e == AnsiString::npos)
                break;
            const AnsiString f = l.substr(p, e + 4 - p);
            int w = 0;
            try {
                PExpr c = BuildChain(f, Prn(), font, S.CurPSize + delta);
                w = c ? c->GetWidth() : 0;
            } catch (const EIncorrectExpr &) {
                continue;
            }
            if (w <= width)
                continue;
            AnsiString body = f.substr(3, f.size() - 7);
            if (const size_t s = body.rfind("&String("); s != AnsiString::npos && Ends(body, ")") && body.size() - s <= 11)
                body.erase(s); // the punctuation the breaker took into it
            lost.push_back(body);
            for (int s = from; at < 0 && s < to && s < int(Src.size()); ++s)
                if (Has(Src[size_t(s)], body))
                    at = s;
        }
    }
    WarnAtSource(Ansi("Формула шире текста, строка "), at < 0 ? from : at, Ansi("(выходит за поля: "), lost);
}

// The lines of a paragraph set on their own ("[fl]", "[ml]") are not broken: one that stays wider
// than the text once its gaps are narrowed, as it is drawn, is named.
void TScreenPass::WarnWideOwnLines(int first, int from, int to)
{
    TStrings lost;
    int at = -1;
    const int size = S.CurPSize + S.FontSizeDelta;
    for (size_t k = size_t(first); k < S.LayoutLines.size(); ++k) {
        const AnsiString &l = S.LayoutLines[k];
        if (!(Has(l, "[fl]") || Has(l, "[ml]")) || Has(l, "[sp](0)") || Has(l, "[fn]("))
            continue;
        AnsiString g = MeasuredParagraphLine(l);
        if (size_t ml = g.find("[ml]"); ml != AnsiString::npos)
            g.erase(ml, 4);
        if (DrawnLineWidth(Prn(), S.CurFontName, size, g) <= W)
            continue;
        bool fits = false;
        NarrowLine(Prn(), S.CurFontName, size, g, W, &fits);
        if (fits)
            continue;
        lost.push_back(StripStyleTags(LinksToText(g), false));
        AnsiString key = WithoutParagraphTag(TrimRight(l));
        if (Ends(key, "[/p]"))
            key.erase(key.size() - 4);
        for (int s = from; at < 0 && s < to && s < int(Src.size()); ++s)
            if (Has(Src[size_t(s)], Trim(key)))
                at = s;
    }
    WarnAtSource(Ansi("Строка абзаца шире текста, строка "), at < 0 ? from : at, Ansi("(выходит за поля: "), lost);
}

void TScreenPass::Paragraph1(AnsiString line)
{
    (void)line;
    SameLine = false;
    const int source = I;
    int firstIndex = int(S.LayoutLines.size());
    TStrings work, broken;
    int index = I;
    CollectParagraph(Prn(), S.CurFontName, S.CurPSize, work, broken, W, index, 0);
    if (Failed)
        return;
    // A single line with "[fl]": kept whole.
    if (broken.size() == 1 && !work.empty() && Has(work.back(), "[fl]")) {
        AnsiString &entry = S.LayoutLines.back();
        if (Has(work.front(), "[sp](0)")) {
            entry = Src[size_t(std::clamp(I, 0, int(Src.size()) - 1))];
        } else if (!Has(entry, "[fl]")) {
            entry += "[fl]";
        }
    }
    I = std::min(index, int(Src.size()) - 1) + 1;
    S.PageCount = std::max(S.PageCount, Page);
    // The layout lines of the paragraph, measured line by line.
    TStrings laid;
    for (size_t k = size_t(firstIndex); k < S.LayoutLines.size(); ++k)
        laid.push_back(MeasuredParagraphLine(S.LayoutLines[k]));
    WarnWideFormulas(firstIndex, source, I);
    WarnWideOwnLines(firstIndex, source, I);
    SetLines(laid, firstIndex, true);
}

AnsiString MeasuredParagraphLine(AnsiString l)
{
    for (const char *tag : {"[pp]", "[p]"})
        if (Starts(l, tag)) {
            l.erase(0, std::string_view(tag).size());
            break;
        }
    // "[fl]" first: a filled line kept whole ends in "[/p][fl]", and drawing takes out both.
    size_t fl = l.find("[fl]");
    if (fl != AnsiString::npos)
        l.erase(fl, 4);
    if (Ends(l, "[/p]"))
        l.erase(l.size() - 4);
    return l;
}

// ---------------------------------------------------------------- headings, phase 1

namespace {

// A broken line with one blank in each gap (outside formulas), as a heading draws it unspread.
AnsiString SingleGaps(const AnsiString &line)
{
    AnsiString out;
    for (size_t p = 0; p < line.size(); ++p) {
        if (line[p] == ' ' && !out.empty() && out.back() == ' ' && !IsInsideFormula(line, int(p) + 1))
            continue;
        if (line.compare(p, 5, "[sp](") == 0 && Ends(out, "\" ")) { // the breaker's widening after a quote
            size_t close = line.find(')', p);
            if (close != AnsiString::npos && IsDigits(line.substr(p + 5, close - p - 5))) {
                p = close;
                continue;
            }
        }
        out += line[p];
    }
    return Trim(out);
}

// Stands for a "[pg]" among the lines of an open heading until they are measured; a font line to
// every step before, so that none takes it for text.
const char *const HeadingPageMark = "[fn]([pg])";

} // namespace


void TScreenPass::Heading1(AnsiString line)
{
    const int source = I;
    AnsiString t = TrimLeft(line);
    int level = HeadingLevelOf(t);
    const int headFirst = int(S.LayoutLines.size());
    // "[br]" in a title followed by run-in text, and a title wider than the text: the pieces
    // before the last are headings of their own, the last one leads the run-in text.
    if (size_t endH = t.find("[/h]"); endH != AnsiString::npos && !IsBlank(t.substr(endH + 4))) {
        const size_t close = t.find(']');
        AnsiString title = t.substr(close + 1, endH - close - 1);
        const AnsiString tag = t.substr(0, close + 1);
        const AnsiString lead = HeadingIndent(title);
        TStrings pieces, lost;
        for (const AnsiString &piece : SplitAtBreaks(title)) {
            const AnsiString p = Starts(piece, lead) ? piece.substr(lead.size()) : TrimLeft(piece);
            for (const AnsiString &q : BreakHeadingTitle(p, level, lead, lost))
                pieces.push_back(q);
        }
        if (pieces.empty())
            pieces.push_back(AnsiString());
        for (size_t k = 0; k + 1 < pieces.size(); ++k) {
            AnsiString own = tag + lead + pieces[k] + "[/h]";
            if (!RewriteLinks(own))
                return;
            S.LayoutLines.push_back(own);
        }
        WarnWideHeading(source, lost);
        line = tag + lead + pieces.back() + t.substr(endH);
        t = line;
    }
    int firstIndex = int(S.LayoutLines.size());
    const size_t linkCount = S.LinkTargets.size();
    const AnsiString raw = line;
    if (!RewriteLinks(line))
        return;
    S.LayoutLines.push_back(line);
    t = TrimLeft(raw);
    size_t close = t.find(']');
    TStrings text;
    AnsiString body = Trim(t.substr(close + 1));
    text.push_back(body);
    bool runIn = false;
    size_t endH = t.find("[/h]");
    AnsiString title;
    if (endH != AnsiString::npos) {
        title = TrimRight(t.substr(close + 1, endH - close - 1));
        AnsiString rest = TrimLeft(t.substr(endH + 4));
        AnsiString quoted = title;
        std::replace(quoted.begin(), quoted.end(), '"', '\x02');
        text.back() = "[pp]\"" + quoted + "\" " + rest;
        runIn = !rest.empty();
    }
    // Continuation lines of the heading block.
    int i = I + 1;
    const int n = int(Src.size());
    auto stops = [&](const AnsiString &r) {
        return IsBlank(r) || StartsAny(r, {"[pp]", "[p]", "[g]", "[t]", "[h]", "[h1]", "[h2]", "[h3]", "[l]", "[lh]",
                                           "[li]", "[/l]", "[sh]", "[sz]", "[o]", "[/o]", "[po]", "[pg]", "[m]"});
    };
    for (; i < n; ++i) {
        const AnsiString &raw = Src[size_t(i)];
        AnsiString r = TrimLeft(raw);
        // A page break between the lines of an open title: the title goes on at the next page's
        // top (a mark the measuring below turns into the break).
        if (endH == AnsiString::npos && Trim(r) == "[pg]" && i + 1 < n && !stops(TrimLeft(Src[size_t(i + 1)]))) {
            S.LayoutLines.push_back(HeadingPageMark);
            continue;
        }
        if (stops(r))
            break;
        if (endH != AnsiString::npos && (Has(r, "[ml]") || Has(r, "[fl]"))) // a line set on its own
            break;
        AnsiString piece = raw;
        if (!RewriteLinks(piece))
            return;
        text.push_back(Trim(raw));
        S.LayoutLines.push_back(piece);
        if (Ends(TrimRight(raw), "[/p]")) {
            ++i;
            break;
        }
        if (endH != AnsiString::npos)
            runIn = true;
    }
    I = i;
    if (runIn) {
        // The run-in text is broken at the text width after the title.
        TStrings work;
        AnsiString joined;
        for (const AnsiString &x : text)
            joined += (joined.empty() ? "" : " ") + x;
        if (Ends(joined, "[/p]"))
            joined.erase(joined.size() - 4);
        work.push_back(joined);
        TStrings broken;
        int none = -1;
        S.LayoutLines.resize(size_t(firstIndex));
        // The run-in text registers its links itself; the title's are registered again below.
        for (TStrings *l : {&S.LinkTargets, &S.LinkLefts, &S.LinkRights, &S.LinkTops, &S.LinkBottoms, &S.LinkRecs})
            l->resize(linkCount);
        size_t before = S.LayoutLines.size();
        RegisterCollected = true;
        CollectParagraph(Prn(), S.CurFontName, S.CurPSize, work, broken, W, none, level);
        RegisterCollected = false;
        if (Failed)
            return;
        S.LayoutLines.resize(before);
        AnsiString head = TrimLeft(raw);
        head = head.substr(0, head.find("[/h]") + 4);
        if (!RewriteLinks(head))
            return;
        AnsiString first = broken[0];
        size_t cut = title.size() + 2;
        first = first.size() > cut ? first.substr(cut) : AnsiString();
        S.LayoutLines.push_back(head + first);
        for (size_t k = 1; k < broken.size(); ++k)
            S.LayoutLines.push_back(broken[k]);
    }
    // "[br]" in a title starts a new line: a closed title becomes one heading line per piece (a
    // left-aligned one's each after its indent), an open one keeps its first piece and goes on
    // with the others as its following lines.
    if (!runIn) {
        const AnsiString first = S.LayoutLines[size_t(firstIndex)];
        const size_t tagEnd = first.find(']') + 1;
        const AnsiString tag = first.substr(0, tagEnd);
        AnsiString body = first.substr(tagEnd);
        const bool closed = endH != AnsiString::npos;
        if (closed)
            body = body.substr(0, body.find("[/h]"));
        TStrings pieces = SplitAtBreaks(body);
        if (pieces.size() > 1) {
            if (IsBlank(pieces.back()))
                pieces.pop_back();
            TStrings split;
            const AnsiString lead = HeadingIndent(pieces[0]);
            for (size_t k = 0; k < pieces.size(); ++k)
                split.push_back(k == 0 ? tag + pieces[k] + (closed ? "[/h]" : "")
                                       : closed ? tag + lead + TrimLeft(pieces[k]) + "[/h]" : TrimLeft(pieces[k]));
            S.LayoutLines.erase(S.LayoutLines.begin() + firstIndex);
            S.LayoutLines.insert(S.LayoutLines.begin() + firstIndex, split.begin(), split.end());
        }
    }
    if (!runIn && endH == AnsiString::npos) // a style runs on over the lines of an open title
        CarryStylesAcrossLines(S.LayoutLines, size_t(firstIndex));
    if (!runIn)
        BreakWideHeading(firstIndex, level, source);
    // Measure and paginate: the title part at the heading size, the rest at the base size.
    for (size_t k = size_t(headFirst); k < S.LayoutLines.size() && !Failed; ++k) {
        if (S.LayoutLines[k] == HeadingPageMark) { // the next page starts with the line after it
            S.LayoutLines.erase(S.LayoutLines.begin() + std::ptrdiff_t(k));
            NewPage(int(k--));
            continue;
        }
        AnsiString l = LinksToText(S.LayoutLines[k]);
        if (k > size_t(firstIndex)) { // font changes and "[&]" inside the block take no room
            if (Trim(l) == "[&]") {
                SameLine = true;
                continue;
            }
            if (Starts(TrimLeft(l), "[fn](")) {
                ApplyFont(TrimLeft(l));
                continue;
            }
        }
        int h = 0, mid = -1;
        auto height = [&](const AnsiString &txt, int extra) {
            if (IsBlank(txt))
                return 0;
            PExpr c = BuildChain(txt, Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta + extra);
            return c ? c->GetHeight() : 0;
        };
        if (k <= size_t(firstIndex) || (!runIn && Starts(TrimLeft(l), "[h"))) {
            AnsiString tt = TrimLeft(l);
            tt = tt.substr(tt.find(']') + 1);
            size_t e = tt.find("[/h]");
            if (e != AnsiString::npos) {
                h = std::max(height(tt.substr(0, e), level), height(tt.substr(e + 4), 0));
                if (runIn) // text joined after it shares the midline of its title and text
                    mid = std::max(CanvasRichTextMetric(Prn(), S.CurFontName, S.CurPSize, tt.substr(0, e), 2, level, 0,
                                                        S.FontSizeDelta),
                                   CanvasRichTextMetric(Prn(), S.CurFontName, S.CurPSize, tt.substr(e + 4), 2, 0, 0,
                                                        S.FontSizeDelta));
            } else
                h = height(tt, level);
        } else {
            h = height(l, runIn ? 0 : level);
            if (runIn && h > 0) // run-in text joined after a font change shares its row's midline
                mid = CanvasRichTextMetric(Prn(), S.CurFontName, S.CurPSize, l, 2, 0, 0, S.FontSizeDelta);
        }
        if (h <= 0)
            h = PrnSpaceH;
        PlaceLine(h, int(k), true, mid);
        // A page that starts among the lines after an open title draws them as its lines.
        if (!runIn && StartsAny(TrimLeft(l), {"[h]", "[h1]", "[h2]", "[h3]"}))
            HeadingLine = Has(l, "[/h]") ? AnsiString() : S.LayoutLines[k];
    }
    HeadingLine.clear();
}

// The blanks in front of a left-aligned title (a leading space tag expanded); empty for a
// centred one.
AnsiString TScreenPass::HeadingIndent(const AnsiString &title)
{
    const AnsiString ex = ExpandLeadingSpTag(title, " ");
    if (!Starts(ex, " "))
        return {};
    const size_t k = ex.find_first_not_of(' ');
    return ex.substr(0, k == AnsiString::npos ? ex.size() : k);
}

// A title (without its indent lead) broken at its blanks into the lines of the heading's size
// that the width (the text width when negative) less the indent holds, each with single gaps; the
// pieces that cannot fit even alone go to lost. A title that fits is its only line.
TStrings TScreenPass::BreakHeadingTitle(const AnsiString &title, int level, const AnsiString &lead, TStrings &lost,
                                        int width)
{
    const int size = S.CurPSize + S.FontSizeDelta + level;
    auto measure = [&](const AnsiString &t) {
        PExpr c = BuildChain(LinksToText(t), Prn(), S.CurFontName, size);
        return c ? c->GetWidth() : 0;
    };
    const int room = std::max(1, (width < 0 ? W : width) -
                                     (lead.empty() ? 0 : measure("[sp](" + IntToStr(int(lead.size())) + ")x") - measure("x")));
    return BreakToRoom(title, S.CurPSize + level, room, measure, lost);
}

// A text broken at its blanks, as a paragraph of the given size (size delta not included) without
// hyphens, into unspread lines with single gaps that width measures within room; the pieces that
// cannot fit even alone go to lost. A text that fits is its only line.
TStrings TScreenPass::BreakToRoom(const AnsiString &text, int size, int room,
                                  const std::function<int(const AnsiString &)> &width, TStrings &lost)
{
    if (width(text) <= room)
        return {text};
    TStrings pieces;
    const bool hyph = S.NoHyphenation;
    const AnsiString saved = S.CurSourceLine;
    S.NoHyphenation = true;
    S.CurSourceLine.clear();
    // The breaker fits lines with their gaps narrowed, the title keeps whole ones: it is broken
    // narrower, a blank at a time and then by what still passes the room, until its lines fit.
    const int step = std::max(1, PrnSpaceW);
    for (int narrower = 0, at = room; at > room / 2; ++narrower) {
        TStrings in{Trim(text)}, out;
        TBreakEnv env{S, 0};
        env.QuotedWhole = false; // a title quoted in it breaks at its blanks too
        BreakParagraph(env, Prn(), S.CurFontName, size, in, out, at, false, 0);
        pieces.clear();
        int over = 0;
        for (const AnsiString &o : out) {
            pieces.push_back(SingleGaps(o));
            if (Has(pieces.back(), " "))
                over = std::max(over, width(pieces.back()) - room);
        }
        if (over <= 0)
            break;
        at -= narrower < 3 ? step : std::max(step, over);
    }
    S.NoHyphenation = hyph;
    S.CurSourceLine = saved;
    if (pieces.empty())
        return {text};
    for (const AnsiString &p : pieces)
        if (width(p) > room)
            lost.push_back(StripStyleTags(LinksToText(p), false));
    return pieces;
}

// One warning for a heading (source: its source line) that has lines too wide for the text.
void TScreenPass::WarnWideHeading(int source, const TStrings &lost)
{
    WarnAtSource(Ansi("Заголовок шире текста, строка "), source, Ansi("(выходит за поля: "), lost);
}

// The heading lines from first on whose titles are wider than the text area are broken at their
// blanks into lines of the heading's size, each keeping the alignment; a word that cannot fit even
// alone is named in one warning.
void TScreenPass::BreakWideHeading(int first, int level, int source)
{
    TStrings lost;
    bool open = false; // the lines after an open heading's first line go on with its title
    AnsiString lead;   // a left-aligned heading's indent, in front of every line of it
    for (size_t k = size_t(first); k < S.LayoutLines.size(); ++k) {
        const AnsiString line = S.LayoutLines[k];
        const AnsiString t = TrimLeft(line);
        AnsiString tag, title = Trim(line), end;
        if (StartsAny(t, {"[h]", "[h1]", "[h2]", "[h3]"})) {
            tag = t.substr(0, t.find(']') + 1);
            title = t.substr(tag.size());
            open = !Has(title, "[/h]");
            if (!open)
                title = title.substr(0, title.find("[/h]")), end = "[/h]";
            lead = HeadingIndent(title);
            if (!lead.empty())
                title = ExpandLeadingSpTag(title, " ").substr(lead.size());
        } else if (!open || Starts(t, "[fn](") || Trim(t) == "[&]" || IsBlank(t)) {
            continue;
        }
        const TStrings pieces = BreakHeadingTitle(title, level, lead, lost);
        if (pieces.size() < 2)
            continue;
        TStrings lines;
        for (size_t p = 0; p < pieces.size(); ++p) {
            if (!tag.empty() && (!open || p == 0))
                lines.push_back(tag + lead + pieces[p] + end);
            else
                lines.push_back(pieces[p]);
        }
        S.LayoutLines.erase(S.LayoutLines.begin() + std::ptrdiff_t(k));
        S.LayoutLines.insert(S.LayoutLines.begin() + std::ptrdiff_t(k), lines.begin(), lines.end());
        k += lines.size() - 1;
    }
    WarnWideHeading(source, lost);
}

// ---------------------------------------------------------------- phase 2

namespace {

// A layout line that ends the run of a paragraph's following lines.
bool EndsParagraphRun(const AnsiString &l)
{
    return StartsAny(l, {"[pp]", "[p]", "[g]", "[t]", "[h]", "[h1]", "[h2]", "[h3]", "[l]", "[lh]", "[sz](", "[o]",
                         "[/o]"}) ||
           IsBlank(l);
}

} // namespace

int TScreenPass::ParagraphLastFull(int head) const
{
    int last = head;
    if (Ends(S.LayoutLines[size_t(head)], "[/p]"))
        return last;
    for (int k = head + 1; k < int(S.LayoutLines.size()); ++k) {
        const AnsiString &l = S.LayoutLines[size_t(k)];
        if (EndsParagraphRun(l) || Ends(l, "[/p]"))
            break;
        last = k;
    }
    return last;
}

int TScreenPass::ParagraphLastFullAt(int first) const
{
    // A page that begins inside a paragraph: its head is on an earlier page.
    for (int k = first; k-- > 0;) {
        const AnsiString &l = S.LayoutLines[size_t(k)];
        if (Starts(l, "[p]") || Starts(l, "[pp]") || IsRunInHead(l))
            return ParagraphLastFull(k);
        if (EndsParagraphRun(l) || Ends(l, "[/p]"))
            break;
    }
    return -1;
}

AnsiString TScreenPass::PlaceLinks(AnsiString line, int y, int x0, int extraSize, int style)
{
    if (!Has(line, "[r]("))
        return line;
    struct TFound {
        int Index;
        size_t Pos;
        AnsiString Text;
    };
    std::vector<TFound> found;
    const AnsiString original = line;
    for (size_t from = 0;;) {
        size_t p = 0, close = 0;
        int index = -1;
        AnsiString text;
        if (!FindLink(line, from, p, index, text, close))
            break;
        if (text == "pglink" && index >= 0 && index < int(S.LinkTargets.size()))
            text = PageRefText(S.LinkTargets[size_t(index)], S.BookmarkRecs, P.cbNumOnePage, P.seStartNum);
        line.replace(p, close - p, text);
        found.push_back({index, p, text});
        from = p + text.size();
    }
    const int size = S.CurFSize;
    const int delta = S.FontSizeDelta;
    TCanvas &c = Scr();
    // Where each link is drawn: the styles of the whole line count, those before it too.
    const std::vector<TLinkSpan> spans =
        LinkSpans(c, S.CurFontName, size + delta + extraSize,
                  ResolvePageRefs(original, S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum));
    int midA = CanvasRichTextMetric(c, S.CurFontName, size, line, 2, extraSize, 0, delta);
    for (size_t n = 0; n < found.size(); ++n) {
        const TFound &f = found[n];
        if (f.Index < 0 || f.Index >= int(S.LinkTargets.size()) || n >= spans.size())
            continue;
        AnsiString B = line.substr(0, f.Pos);
        AnsiString styleTag;
        int st = 0;
        for (const char *tag : {"[i]", "[b]", "[u]"})
            if (Ends(B, tag)) {
                styleTag = tag;
                st = tag[1] == 'i' ? 1 : tag[1] == 'b' ? 2 : 3;
            }
        if (style >= 0)
            st = style;
        AnsiString K = styleTag + f.Text;
        int widthB = spans[n].Left;
        int midB = B.empty() ? 0 : CanvasRichTextMetric(c, S.CurFontName, size, B, 2, extraSize, 0, delta);
        int widthK = spans[n].Width;
        int heightK = CanvasRichTextMetric(c, S.CurFontName, size, K, 1, extraSize, 0, delta);
        int midK = CanvasRichTextMetric(c, S.CurFontName, size, K, 2, extraSize, 0, delta);
        int top = y;
        if (midB > midK || midA > midK)
            top = y + int(Round(std::max(midB, midA) - midK));
        int left = x0 + widthB;
        size_t k = size_t(f.Index);
        S.LinkLefts[k] = IntToStr(left);
        S.LinkRights[k] = IntToStr(left + widthK);
        S.LinkTops[k] = IntToStr(top);
        S.LinkBottoms[k] = IntToStr(top + heightK);
        S.LinkRecs[k] = f.Text + "%" + IntToStr(widthK) + "%" + IntToStr(heightK) + "%\"" + S.CurFontName + "\"%" +
                        IntToStr(size + delta + extraSize) + "%" + IntToStr(st);
    }
    return line;
}

// Fits a line (links in their short form) to |target| on the preview: a full line is spread to
// it, a line too wide narrowed; justify false narrows only. fits (when given) tells whether the
// line is now within the width; leadingGap: its leading blank stands after text drawn before it;
// extraSize: points over the text's size (a heading's lines).
AnsiString TScreenPass::ScreenJustify(AnsiString line, int target, bool justify, bool *fits, bool leadingGap,
                                      int extraSize, bool *spread)
{
    const int width = std::abs(target);
    const int size = S.CurFSize + S.FontSizeDelta + extraSize;
    TCanvas &c = Scr();
    line = ResolvePageRefs(line, S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum);
    const int w = DrawnLineWidth(c, S.CurFontName, size, line);
    // A line set closer because it was too wide is full.
    const bool full = justify && (c.CharExtra < 0 || std::abs(CanvasCharsInWidth(c, S.CurFontName, size, width, 0) -
                                                              CanvasCharsInWidth(c, S.CurFontName, size, w, 0)) <=
                                                         S.PosTolerance);
    if (spread)
        *spread = full;
    return FitLine(c, S.CurFontName, size, line, width, full, fits, leadingGap);
}

AnsiString TScreenPass::SetJoined(const AnsiString &text, int width, bool full, bool asOnPaper, double lead)
{
    const int room = std::max(1, width - SummedWidth);
    const AnsiString set =
        full ? FullWithSingleGaps(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, text, room, S.PosTolerance) : text;
    bool spread = false; // a line the screen does not find full stands as wide as on paper
    AnsiString t = FitCloser(Scr(), [&](bool &fits) { return ScreenJustify(set, room, full, &fits, true, 0, &spread); },
                             MaxJoinedLetterClosingMm / 25.4 * std::max(1, Scr().DpiX()));
    return spread || !asOnPaper ? t : StandAsOnPaper(t, room, 0, -1, lead);
}

bool TScreenPass::RowPiece(AnsiString &text)
{
    if (RowNext == 0 || RowNext >= RowRooms.size())
        return false;
    const int room = RowRooms[RowNext++] - SummedWidth;
    text = SetRowPiece(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta,
                       ResolvePageRefs(text, S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum), room,
                       MaxJoinedLetterClosingMm / 25.4 * std::max(1, Scr().DpiX()));
    return true;
}

int TScreenPass::CentredX(int printed, int drawn) const
{
    const int R = int(Round(W / S.ScreenDivX));
    const int x = int(Trunc((S.PageWidthPx - printed) / 2.0));
    if (x + drawn <= L + R)
        return x;
    return drawn > R ? std::max(0, x) : std::max(L, L + R - drawn);
}

int TScreenPass::PaperWidth(const AnsiString &line, int extraSize)
{
    return int(std::lround(PaperWidthExact(line, extraSize)));
}

double TScreenPass::PaperWidthExact(const AnsiString &line, int extraSize)
{
    const AnsiString t = LinksToText(ResolvePageRefs(line, S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum));
    return PrinterRichTextMetric(S.CurFontName, S.CurPSize, t, 0, extraSize, S.FontSizeDelta) / S.ScreenDivX;
}

double TScreenPass::PaperStart(const AnsiString &before, int extraSize)
{
    auto paper = [&](const AnsiString &x) {
        return PrinterRichTextMetric(S.CurFontName, S.CurPSize, LinksToText(x), 0, extraSize, S.FontSizeDelta);
    };
    return (paper(before + "x") - paper("x")) / S.ScreenDivX;
}

double TScreenPass::PaperLetterSpacing(const AnsiString &line, int extraSize)
{
    TCanvas &c = Scr();
    const AnsiString t = LinksToText(ResolvePageRefs(line, S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum));
    if (IsBlank(t))
        return 0;
    const int size = S.CurFSize + S.FontSizeDelta + extraSize;
    const double was = c.CharExtra;
    c.CharExtra = 0;
    const int screen = DrawnLineWidth(c, S.CurFontName, size, t);
    c.CharExtra = 1;
    const int letters = DrawnLineWidth(c, S.CurFontName, size, t) - screen; // what a pixel a letter adds
    c.CharExtra = was;
    if (letters <= 0)
        return 0;
    const double paper = PrinterRichTextMetric(S.CurFontName, S.CurPSize, t, 0, extraSize, S.FontSizeDelta) / S.ScreenDivX;
    const double most = MostLetterClosing(c);
    return std::clamp((paper - screen) / letters, -most, most);
}

AnsiString TScreenPass::StandAsOnPaper(const AnsiString &given, int room, int extraSize, int paper, double lead)
{
    TCanvas &c = Scr();
    if (c.CharExtra != 0 || IsBlank(given))
        return given;
    const int size = S.CurFSize + S.FontSizeDelta + extraSize;
    // Too wide for paper, its widened gaps lose blanks from the right there: its words stand
    // where paper then puts them.
    AnsiString text = given;
    double overhang = room; // where paper ends a line it cannot narrow enough
    if (paper < 0 && lead == 0 && PaperWidthExact(text, extraSize) > room) {
        TCanvas &p = PrinterCanvas();
        const int paperSize = S.CurPSize + S.FontSizeDelta + extraSize, paperRoom = int(std::lround(room * S.ScreenDivX));
        const AnsiString resolved = ResolvePageRefs(text, S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum);
        bool fits = true;
        const AnsiString set = NarrowLine(p, S.CurFontName, paperSize, LinksToText(resolved), paperRoom, &fits);
        if (!fits)
            overhang = DrawnLineWidth(p, S.CurFontName, paperSize, set) / S.ScreenDivX;
        const AnsiString narrowed = WithoutExtraBlanks(p, S.CurFontName, paperSize, text, paperRoom);
        if (!Has(narrowed, "[s]"))
            text = narrowed;
    }
    // The words after the last wide gap end by the room when paper ends them there (it narrows
    // its gaps then).
    const AnsiString expandedText = ExpandSpTags(text, " ");
    const size_t lastField = AfterLastWideGap(expandedText);
    auto paperStart = [&](const AnsiString &before) {
        const double at = PaperStart(before, extraSize);
        if (paper >= 0 || before.size() != lastField)
            return at;
        const AnsiString rest = expandedText.substr(lastField);
        if (overhang > room || at + PaperWidthExact(rest, extraSize) <= room)
            return at;
        return std::min(at, double(room - DrawnLineWidth(c, S.CurFontName, size, rest)));
    };
    // Words after a gap of blanks (a centred line's indent, text set off by a space tag) start
    // where paper starts them (below): the line is measured so placed.
    const bool gapped = paper < 0 && AfterLastWideGap(ExpandSpTags(text, " ")) > 0;
    // The letter spacing, within what stays legible, that brings it nearest paper's width
    // without passing it or its room.
    const int printed = paper >= 0 ? paper : int(std::lround(PaperWidthExact(text, extraSize) + lead));
    const int goal = std::min(room, printed);
    auto width = [&](double extra) {
        c.CharExtra = extra;
        return DrawnLineWidth(c, S.CurFontName, size,
                              gapped ? AlignWideGaps(c, S.CurFontName, size, text, paperStart) : text);
    };
    // Too wide on paper: its overhang shown here too; too wide here even so: left as it is.
    const double extra = printed > room ? 0 : SpacingForWidth(width, goal, MostLetterClosing(c));
    c.CharExtra = extra;
    AnsiString aligned = AlignWideGaps(c, S.CurFontName, size, text, paperStart);
    // Letters move a whole pixel at a time within a word: what they cannot make up is shared by
    // the gaps of a line of single gaps, or by those after its last wide gap.
    if (const int short_ = goal - DrawnLineWidth(c, S.CurFontName, size, aligned); short_ > 0) {
        const AnsiString expanded = ExpandSpTags(text, " ");
        if (!Has(ExpandSpTags(Trim(text), " "), "  ")) {
            aligned = SpreadLine(c, S.CurFontName, size, aligned, goal);
        } else if (const size_t from = AfterLastWideGap(expanded); from > 0 && Ends(aligned, expanded.substr(from))) {
            const AnsiString tail = expanded.substr(from);
            const AnsiString spread =
                SpreadLine(c, S.CurFontName, size, tail, DrawnLineWidth(c, S.CurFontName, size, tail) + short_);
            aligned = aligned.substr(0, aligned.size() - tail.size()) + spread;
        }
    }
    // Words whose letters reach a whole pixel at one spacing, and gaps before leaning letters, may
    // step over paper's width: a pixel past it, within the room, when that ends nearer paper's end.
    if (const int got = DrawnLineWidth(c, S.CurFontName, size, aligned); printed < room && got < goal) {
        const double exact = paper >= 0 ? paper : PaperWidthExact(text, extraSize) + lead;
        const double up = SpacingForWidth(width, goal + 1, MostLetterClosing(c));
        if (const int above = width(up); above > got && above - exact < exact - got)
            aligned = AlignWideGaps(c, S.CurFontName, size, text, paperStart); // in that spacing
        else
            c.CharExtra = extra;
    }
    return DrawnLineWidth(c, S.CurFontName, size, aligned) <= std::max(double(room), overhang + 1) ? aligned : given;
}

AnsiString TScreenPass::StandAsLaid(const AnsiString &given, const AnsiString &fitted, int room)
{
    // Gaps the screen narrowed are paper's as given: the text stands from there if it can.
    if (fitted != given) {
        TCanvas &c = Scr();
        const double was = c.CharExtra;
        c.CharExtra = 0;
        const AnsiString stood = StandAsOnPaper(given, room);
        if (stood != given)
            return stood;
        c.CharExtra = was;
    }
    return StandAsOnPaper(fitted, room);
}

AnsiString TScreenPass::SetAsOnPaper(const AnsiString &text, int room, int extraSize, double lead)
{
    AnsiString t = FitCloser(Scr(), [&](bool &fits) { return ScreenJustify(text, room, false, &fits, false, extraSize); },
                             std::max(0.0, -PaperLetterSpacing(text, extraSize)));
    // Gaps narrowed to fit the room are the screen's: paper's width is that of the text as given.
    if (t != text)
        return StandAsOnPaper(t, room, extraSize, int(std::lround(PaperWidthExact(text, extraSize) + lead)));
    return StandAsOnPaper(t, room, extraSize, -1, lead);
}

TRowBand TScreenPass::PaperLineBand(const AnsiString &line, int extraSize)
{
    TChainOptions opt;
    opt.Phase2 = true;
    const int size = S.CurPSize + S.FontSizeDelta;
    PExpr chain = WrapChain(BuildStyledNodes(line, opt), PrinterCanvas(), S.CurFontName, size + extraSize);
    TRowBand band;
    if (chain)
        band.Add(chain->GetHeight(), chain->GetMidLineUp());
    return band;
}

int TScreenPass::PaperLineHeight(const AnsiString &line, int extraSize)
{
    int spaceW = 1, spaceH = 1;
    SpaceMetrics(PrinterCanvas(), S.CurFontName, S.CurPSize + S.FontSizeDelta, spaceW, spaceH);
    return std::max(spaceH, PaperLineBand(line, extraSize).Height());
}

void TScreenPass::OpenRow(const AnsiString &text, int i, int mid)
{
    if (SameLine) {
        if (Y != RowEnd) { // the line before was drawn as no row's piece: its midline as it left it
            RowTop = Y - LastHeight;
            RowRise = PrevMid;
            RowPaper = {};
            RowPaper.Fall = int(std::lround(LastHeight * S.ScreenDivY));
            RowPitchRest = PitchRest;
            RowEnd = Y;
        }
        return;
    }
    RowTop = RowEnd = Y;
    RowRise = mid;
    RowPaper = {};
    RowPitchRest = PitchRest;
    if (i >= 0 && i == RowStart && i < int(S.LayoutLines.size()) && JoinsNext(S.LayoutLines, i))
        RowRise = std::max(mid, RowBandOf(S.LayoutLines, i, text, S.CurFontName, S.FontSizeDelta, SavedSizeDelta,
                                          S.BaseFontName, Scr(), S.CurFSize)
                                    .Rise);
}

int TScreenPass::PieceTop(const AnsiString &text, int i)
{
    const int mid = CanvasRichTextMetric(Scr(), S.CurFontName, S.CurFSize, LinksToText(text), 2, 0, 0, S.FontSizeDelta);
    OpenRow(text, i, mid);
    return RowTop + RowRise - mid;
}

int TScreenPass::PaperPitch(int paperHeight)
{
    const double exact = paperHeight / S.ScreenDivY - PitchRest;
    const int height = std::max(1, int(std::floor(exact + 0.5)));
    PitchRest = height - exact;
    return height;
}

void TScreenPass::DrawStyledLine(const AnsiString &text, int layoutIndex, int x0)
{
    bool same = SameLine;
    if (!same) {
        SummedWidth = 0;
        TitleRowEnd = -1;
    }
    TChainInfo info;
    TChainOptions opt;
    opt.Phase2 = true;
    PExpr nodes = BuildStyledNodes(text, opt, &info);
    // A line with a matrix or a system keeps its size: it was fitted at it, and prints at it.
    int size = S.CurFSize + S.FontSizeDelta;
    if (info.RaiseMode && info.RaiseLevel >= 0)
        size -= info.RaiseLevel + 2;
    PExpr chain = WrapChain(std::move(nodes), Scr(), S.CurFontName, size);
    int h1 = ScrSpaceH;
    int width = 0, mid = 0;
    if (chain) {
        width = chain->GetWidth();
        mid = chain->GetMidLineUp();
    }
    // The pieces of a row share its midline, as low as the highest of them needs, and the row
    // is as high as paper makes it: its pieces' rise above the midline and fall below it.
    OpenRow(text, info.RaiseMode != 0 ? -1 : layoutIndex, mid);
    if (same)
        PitchRest = RowPitchRest;
    const TRowBand paper = PaperLineBand(text, size - S.CurFSize - S.FontSizeDelta);
    RowPaper.Add(paper.Height(), paper.Rise);
    int spaceW = 1, spaceH = 1;
    SpaceMetrics(PrinterCanvas(), S.CurFontName, S.CurPSize + S.FontSizeDelta, spaceW, spaceH);
    const int height = PaperPitch(std::max(spaceH, RowPaper.Height()));
    int x = x0, y = RowTop + RowRise - mid;
    int d = std::max(0, info.RaiseLevel);
    if (same)
        x = x0 + SummedWidth;
    if (info.RaiseMode == 1)
        y -= int(Round(h1 / 4.0)) + int(Round(h1 / 8.0 * d));
    else if (info.RaiseMode == 2)
        y += int(Round(h1 / 2.0)) + int(Round(h1 / 8.0 * d));
    if (chain)
        chain->Draw(x, y, 0, 0);
    SummedWidth += width;
    PrevMid = mid;
    const int top = RowTop;
    if (info.HasFormula) {
        S.LineTops.push_back(IntToStr(top));
        S.LineIndexes.push_back(IntToStr(layoutIndex));
    }
    SameLine = false;
    RowStart = -1;
    Y = RowEnd = top + height;
    LastHeight = height;
    if (info.HasFormula)
        S.LineBottoms.push_back(IntToStr(Y - 1));
}

int TScreenPass::Paragraph2(int i, AnsiString line)
{
    const int count = int(S.LayoutLines.size());
    const int R = int(Round(W / S.ScreenDivX));
    auto isHead = [](const AnsiString &l) { return Starts(l, "[p]") || Starts(l, "[pp]"); };
    const AnsiString *next = i + 1 < count ? &S.LayoutLines[size_t(i + 1)] : nullptr;
    bool sameBefore = SameLine;
    int target = 0;
    int flag = 0;
    AnsiString text = line;
    bool head = isHead(line) || IsBlank(line);
    int C = PrinterCharsInWidth(S.CurFontName, S.CurPSize, W, S.FontSizeDelta);

    if (Has(line, "[sp](0)") && Has(line, "[fl]")) {
        text = line.substr(line.find("[sp](0)"));
        TStrings in{text}, out;
        TBreakEnv env{S, P.seAbzSize};
        BreakParagraph(env, Scr(), S.CurFontName, S.CurFSize, in, out, R, false, 0);
        DrawStyledLine(out.empty() ? AnsiString(" ") : out[0], i, L);
        return i + 1;
    }
    if (Has(line, "[fl]")) {
        for (const char *tag : {"[pp]", "[p]"})
            if (Starts(text, tag)) {
                text.erase(0, std::string_view(tag).size());
                break;
            }
        size_t fl = text.find("[fl]");
        text.erase(fl, 4);
        if (Ends(text, "[/p]"))
            text.erase(text.size() - 4);
        target = -R;
        line = text;
    } else if (head) {
        if (Starts(TrimLeft(line), "[p"))
            PlainLoose = false;
        LastFullIndex = ParagraphLastFull(i);
        flag = Starts(line, "[p]") ? 1 : 0;
        size_t close = line.find(']');
        text = IsBlank(line) ? line : line.substr(close + 1);
        if (Starts(TrimLeft(text), "[fn](")) { // a font change that opens the paragraph: applied, not drawn
            ApplyFont(TrimLeft(text));
            SpaceMetrics(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, ScrSpaceW, ScrSpaceH);
            return i + 1;
        }
        if (Ends(text, "[/p]"))
            text.erase(text.size() - 4);
        int PW = PrinterRichTextMetric(S.CurFontName, S.CurPSize, LinksToText(text), 0, 0, S.FontSizeDelta);
        int Lc = PrinterCharsInWidth(S.CurFontName, S.CurPSize, PW, S.FontSizeDelta);
        bool continues = next && !isHead(*next) && !IsBlank(*next) &&
                         !StartsAny(*next, {"[t]", "[g]", "[l]"}) && !Ends(line, "[/p]");
        bool blanks = !text.empty() && (text.front() == ' ' || text.back() == ' ');
        if ((continues && blanks) || std::abs(C - Lc) <= S.PosTolerance || Trim(line) == "[p]" ||
            Trim(line) == "[pp]" || PW > W)
            target = -R;
        if (IsBlank(text))
            target = 0;
    } else {
        int PW = PrinterRichTextMetric(S.CurFontName, S.CurPSize, LinksToText(line), 0, 0, S.FontSizeDelta);
        if (sameBefore) // a joined piece fills its row with what stands before it
            PW += int(std::lround(SummedWidth * S.ScreenDivX));
        int Lc = PrinterCharsInWidth(S.CurFontName, S.CurPSize, PW, S.FontSizeDelta);
        bool full = std::abs(C - Lc) <= S.PosTolerance;
        if (sameBefore && TitleRowEnd >= 0) { // after a run-in title: full by the room paper's row leaves it
            const int piece = PrinterRichTextMetric(S.CurFontName, S.CurPSize, LinksToText(JoinedPiece(line)), 0, 0,
                                                    S.FontSizeDelta);
            const int room = W - int(std::lround(TitleRowEnd * S.ScreenDivX));
            full = std::abs(PrinterCharsInWidth(S.CurFontName, S.CurPSize, room, S.FontSizeDelta) -
                            PrinterCharsInWidth(S.CurFontName, S.CurPSize, piece, S.FontSizeDelta)) <= S.PosTolerance;
        }
        if (LastFullIndex < 0 || i > LastFullIndex) {
            // A plain line: spread when full where paper spreads it (not a paragraph's last line).
            const bool last = Ends(TrimRight(line), "[/p]");
            target = full && !PlainLoose && !Obj.Open && !last ? -R : 0;
            LastFullIndex = -1;
        } else {
            bool ending = !next || IsBlank(*next) ||
                          StartsAny(*next, {"[h", "[p]", "[pp]", "[t]", "[g]", "[l]", "[/l]", "[sz]"}) ||
                          Ends(line, "[/p]") || Ends(line, "[br]");
            bool blanks = !line.empty() && (line.front() == ' ' || line.back() == ' ');
            bool nextAmp = next && Trim(*next) == "[&]";
            if (ending)
                target = full ? -R : 0;
            else if (blanks || int(Trim(StripStyleTags(line, false)).size()) >= C - S.PosTolerance)
                target = (i < LastFullIndex) ? (nextAmp ? 0 : -R) : ((full && !nextAmp) ? -R : 0);
            else
                target = full ? -R : 0;
        }
        if (Ends(text, "[/p]"))
            text.erase(text.size() - 4);
    }
    const bool joinsNext = JoinsNext(S.LayoutLines, i);
    if (joinsNext) // text joined after it goes on the same line
        target = 0;
    // A word alone (one cut at the edge) has no gap to spread: it stands as wide as paper sets it.
    const bool lone = !sameBefore && Gapless(text);
    if (lone)
        target = 0;
    // A full line's indent of blanks (a centred line's, one set off by a space tag) ends where
    // paper ends it; the rest is spread to the edge from there.
    int indentX = 0;
    if (target != 0 && !sameBefore && flag == 0) {
        const AnsiString ex = ExpandLeadingSpTag(text, " ");
        const size_t k = ex.find_first_not_of(' ');
        if (k != AnsiString::npos && k >= 2) {
            indentX = std::clamp(int(std::lround(PaperStart(ex.substr(0, k)))), 0, R - 1);
            text = ex.substr(k);
            target = -std::max(1, -target - indentX);
        }
    }
    // Full lines are set again to the screen width and end on the edge; no line passes it (a
    // joined line has the room after the line it joins). A line that the screen's fonts make too
    // wide even with its gaps narrowed keeps its size and has its letters set closer: the preview
    // shows the lines of the page, and none overhangs.
    const int room = target != 0 ? target : lone ? std::clamp(int(std::ceil(PaperWidthExact(text))), 1, R) : R;
    // The screen's fonts are a little narrower or wider than paper's: a line is set closer only
    // as far as paper sets it (a line too wide for paper shows its overhang here too), and a line
    // not spread to the edge stands as wide as on paper, its words where paper puts them.
    TLetterSpacing spacing(Scr());
    auto resolved = [&](const AnsiString &t) {
        return ResolvePageRefs(t, S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum);
    };
    if (!sameBefore) {
        RowRooms.clear();
        RowNext = 0;
        // A full row of pieces in other fonts is spread over the gaps of all of them, as on paper.
        // So is a plain line's row (a font change inside it), as paper spreads it.
        const bool plain = LastFullIndex < 0 && !PlainLoose && !Obj.Open;
        if (joinsNext && !Has(line, "[fl]") && (head || plain || (LastFullIndex >= 0 && i <= LastFullIndex))) {
            const TRowPlan plan{S.LayoutLines, i, resolved(text), S.CurFontName, S.FontSizeDelta, SavedSizeDelta,
                                S.BaseFontName, S.CurPSize, W, S.PosTolerance, resolved};
            RowRooms = PlanRowRooms(plan, Scr(), S.CurFSize, R);
        }
    }
    const int size = S.CurFSize + S.FontSizeDelta;
    if (AnsiString piece = JoinedText(text); sameBefore && RowPiece(piece)) {
        text = piece;
    } else if (!sameBefore && !RowRooms.empty()) {
        RowNext = 1;
        const AnsiString set = WithSingleGaps(resolved(text), false);
        text = FitCloser(Scr(), [&](bool &fits) { return FitLine(Scr(), S.CurFontName, size, set, RowRooms[0], true, &fits, false); },
                         std::max(0.0, -PaperLetterSpacing(text)));
    } else if (sameBefore && TitleRowEnd >= 0) { // after a run-in title: it ends where paper ends it
        const AnsiString joined = JoinedText(text);
        if (target != 0) { // full on paper: spread to the edge
            const int room = std::max(1, R - SummedWidth);
            const AnsiString set = FullWithSingleGaps(Scr(), S.CurFontName, size, resolved(joined), room, S.PosTolerance);
            text = FitCloser(Scr(), [&](bool &fits) { return FitLine(Scr(), S.CurFontName, size, set, room, true, &fits, true); },
                             MaxJoinedLetterClosingMm / 25.4 * std::max(1, Scr().DpiX()));
        } else {
            text = SetJoined(joined, R, false, true, TitleRowEnd - SummedWidth);
        }
        TitleRowEnd += PaperWidthExact(joined);
    } else if (sameBefore) { // its room is what the line it joins leaves
        text = SetJoined(JoinedText(text), R, target != 0, !joinsNext);
    } else {
        const double toPaper = PaperLetterSpacing(text);
        const AnsiString given = resolved(text);
        text = FitCloser(Scr(), [&](bool &fits) {
            AnsiString t = text;
            if (target != 0) {
                TStrings in{t}, out;
                TBreakEnv env{S, P.seAbzSize};
                AnsiString saved = S.CurSourceLine;
                BreakParagraph(env, Scr(), S.CurFontName, S.CurFSize, in, out, target, flag == 1, 0);
                S.CurSourceLine = saved;
                if (!out.empty())
                    t = out[0];
            }
            return ScreenJustify(t, room, target != 0, &fits);
        }, std::max(0.0, -toPaper));
        // A line with text joined after it keeps its screen width: the joined text's room follows it.
        if (target == 0 && !joinsNext)
            text = StandAsLaid(given, text, room);
    }
    RowStart = sameBefore ? -1 : i;
    const int linkY = Has(text, "[r](") ? PieceTop(text, i) : Y;
    text = PlaceLinks(text, linkY, L + indentX + (sameBefore ? SummedWidth : 0));
    DrawStyledLine(text, i, L + indentX);
    return i + 1;
}

int TScreenPass::Heading2(int i, AnsiString line)
{
    AnsiString t = TrimLeft(line);
    int level = HeadingLevelOf(t);
    AnsiString body = t.substr(t.find(']') + 1);
    bool centred = CentredTitle(body);
    const AnsiString lead = centred ? AnsiString() : HeadingIndent(body); // in front of its every line
    AnsiString title = body, rest, laidRest;
    size_t e = body.find("[/h]");
    if (e != AnsiString::npos) {
        title = TrimRight(body.substr(0, e));
        laidRest = TrimLeft(body.substr(e + 4)); // the breaker's widening after the title kept
        rest = ExpandSpTags(body.substr(e + 4), " ");
    }
    TChainOptions opt;
    opt.Phase2 = true;
    if (Has(title, "[fl]") && IsBlank(rest)) { // filled by the line breaker, drawn as a paragraph line
        AnsiString first = Trim(title);
        if (Ends(first, "[/p]"))
            first.erase(first.size() - 4);
        TStrings in{first}, out;
        TBreakEnv env{S, P.seAbzSize};
        BreakParagraph(env, Scr(), S.CurFontName, S.CurFSize, in, out, int(Round(W / S.ScreenDivX)), false, 0);
        DrawStyledLine(PlaceLinks(out.empty() ? AnsiString(" ") : out[0], Y, L), i, L);
        return HeadingBlock2(i, e == AnsiString::npos, centred, opt, level, lead); // the lines gathered after it too
    }
    // An indent of blanks before a left-aligned title, drawn at the text's size.
    int indent = 0;
    if (!centred) {
        AnsiString ex = ExpandLeadingSpTag(title, " ");
        size_t k = ex.find_first_not_of(' ');
        if (k != AnsiString::npos && k > 0) {
            indent = PaperWidth(ex.substr(0, k)); // as wide as on paper
            title = ex.substr(k);
        }
    }
    const int R = int(Round(W / S.ScreenDivX));
    const AnsiString laidTitle = title; // as paper draws it
    // Run-in text that goes on in the next layout line is fitted to the screen width, its spare
    // room shared by the gaps of the title and its own.
    bool continues = false;
    if (!IsBlank(rest)) {
        const AnsiString *next = i + 1 < int(S.LayoutLines.size()) ? &S.LayoutLines[size_t(i + 1)] : nullptr;
        continues = next && !IsBlank(*next) &&
                    !StartsAny(TrimLeft(*next), {"[pp]", "[p]", "[h]", "[h1]", "[h2]", "[h3]", "[l]"});
        if (continues) { // a line that the printer left short (ended by "[br]") is not stretched
            const int PW = PrinterRichTextMetric(S.CurFontName, S.CurPSize, LinksToText(title), 0, level,
                                                 S.FontSizeDelta) +
                           PrinterRichTextMetric(S.CurFontName, S.CurPSize, " " + LinksToText(laidRest), 0, 0,
                                                 S.FontSizeDelta);
            const int C = PrinterCharsInWidth(S.CurFontName, S.CurPSize, W, S.FontSizeDelta);
            continues = std::abs(C - PrinterCharsInWidth(S.CurFontName, S.CurPSize, PW, S.FontSizeDelta)) <=
                        S.PosTolerance;
        }
        if (continues) {
            AnsiString quoted = LinksToText(title);
            std::replace(quoted.begin(), quoted.end(), '"', '\x02');
            TStrings in{"\"" + quoted + "\" " + TrimLeft(rest)}, out;
            TBreakEnv env{S, P.seAbzSize};
            AnsiString savedSource = S.CurSourceLine;
            S.CurSourceLine = "[h";
            BreakParagraph(env, Scr(), S.CurFontName, S.CurFSize, in, out, -R, false, level);
            S.CurSourceLine = savedSource;
            AnsiString first = out.empty() ? AnsiString() : out[0];
            if (Starts(first, "\"")) {
                size_t q = first.find('"', 1);
                // the rest stands one blank after the title
                AnsiString after = q == AnsiString::npos ? AnsiString() : RunInWithoutWidening(first.substr(q + 1));
                if (!IsBlank(after))
                    rest = after;
            }
        }
    }
    // A line that paper spreads to the edge (its spare within the tolerance) is spread here too,
    // the last of its text as well.
    bool spread = continues;
    if (!continues && !IsBlank(rest)) {
        const int spare = W - int(std::lround(indent * S.ScreenDivX)) -
                          PrinterRichTextMetric(S.CurFontName, S.CurPSize, LinksToText(title), 0, level, S.FontSizeDelta) -
                          PrinterRichTextMetric(S.CurFontName, S.CurPSize, " " + LinksToText(TrimLeft(rest)), 0, 0,
                                                S.FontSizeDelta);
        int sw = 1, sh = 1;
        SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, sw, sh);
        spread = spare <= 0 || Round(double(spare) / std::max(1, sw)) <= S.PosTolerance;
    }
    if (spread)
        title = SpreadTitle(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta + level, title,
                            S.CurFSize + S.FontSizeDelta, rest, R - indent);
    TChainInfo info;
    // A title not spread with its text stands as wide as on paper (its letters spaced to paper's
    // width, legibly), where paper puts it.
    double titleSpacing = 0;
    PExpr titleChain;
    int tw = 0, th = 0, tu = 0;
    const int printed = PaperWidth(title, level);
    {
        TLetterSpacing spacing(Scr());
        if (!spread) // a word wider than the text as wide as its overhang on paper
            title = SetAsOnPaper(title, IsBlank(rest) ? std::max(R - indent, printed) : R - indent, level);
        titleSpacing = Scr().CharExtra;
        titleChain = WrapChain(BuildStyledNodes(LinksToText(title), opt, &info), Scr(), S.CurFontName,
                               S.CurFSize + S.FontSizeDelta + level);
        tw = titleChain ? titleChain->GetWidth() : 0;
        th = titleChain ? titleChain->GetHeight() : ScrSpaceH;
        tu = titleChain ? titleChain->GetMidLineUp() : 0;
    }
    int x = L + indent;
    if (centred && IsBlank(rest) && !JoinsNext(S.LayoutLines, i)) // run-in text in another font: from the left
        x = CentredX(printed, tw);
    const double pitchBefore = PitchRest;
    int height = PaperPitch(std::max(PaperLineHeight(LinksToText(title), level),
                                     IsBlank(rest) ? 0 : PaperLineHeight(LinksToText(rest), 0)));
    int titleY = Y, restY = Y; // the title and its run-in text share their midline
    PExpr restChain;
    double restSpacing = 0;
    if (!IsBlank(rest)) {
        // The rest is drawn after one blank (its link rectangles count that blank); a full line
        // ends on the edge, none passes it.
        const int room = R - tw - indent;
        TLetterSpacing spacing(Scr()); // as a paragraph line: set closer rather than too wide
        bool first = true;
        AnsiString restText = FitCloser(Scr(), [&](bool &fits) {
            TStrings in{" " + TrimLeft(rest)}, out;
            TBreakEnv env{S, P.seAbzSize};
            if (continues && !first)
                BreakParagraph(env, Scr(), S.CurFontName, S.CurFSize, in, out, -room, false, 0);
            first = false;
            if (spread) // full where it prints full, whatever the screen's widths
                return FitLine(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta,
                               ResolvePageRefs(in[0], S.LinkTargets, S.BookmarkRecs, P.cbNumOnePage, P.seStartNum),
                               room, true, &fits, true);
            return ScreenJustify(out.empty() ? in[0] : " " + out[0], spread ? -room : room, spread, &fits, true);
        });
        if (!spread) // ending where paper ends it after its title
            restText = StandAsOnPaper(restText, room, 0, std::max(0, printed + PaperWidth(restText) - tw));
        PExpr measured = BuildChain(LinksToText(restText), Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, opt);
        const int ru = measured ? measured->GetMidLineUp() : tu;
        restY = Y + std::max(0, tu - ru);
        titleY = Y + std::max(0, ru - tu);
        if (JoinsNext(S.LayoutLines, i)) { // text joined after it in another font shares its midline
            const int down = RowBandOf(S.LayoutLines, i, " ", S.CurFontName, S.FontSizeDelta, SavedSizeDelta,
                                       S.BaseFontName, Scr(), S.CurFSize).Rise - std::max(tu, ru);
            restY += std::max(0, down);
            titleY += std::max(0, down);
        }
        restText = PlaceLinks(restText, restY, x + tw);
        restChain = BuildChain(restText, Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, opt);
        if (restChain)
            height = std::max({height, titleY - Y + th, restY - Y + restChain->GetHeight()});
        restSpacing = Scr().CharExtra;
    }
    {
        TLetterSpacing spacing(Scr());
        Scr().CharExtra = titleSpacing;
        PlaceLinks(title, titleY, x, level); // the link rectangles move with a centred title
        if (titleChain)
            titleChain->Draw(x, titleY, 0, 0);
    }
    if (restChain) {
        TLetterSpacing spacing(Scr());
        Scr().CharExtra = restSpacing;
        restChain->Draw(x + tw, restY, 0, 0);
    }
    if (info.HasFormula) {
        S.LineTops.push_back(IntToStr(Y));
        S.LineIndexes.push_back(IntToStr(i));
    }
    Y += height;
    LastHeight = height;
    // Text joined after the line (its run-in text going on in another font) goes on its row.
    RowTop = Y - height;
    RowRise = std::max(titleY - RowTop + tu, restChain ? restY - RowTop + restChain->GetMidLineUp() : 0);
    RowPaper = PaperLineBand(LinksToText(title), level);
    if (!IsBlank(rest)) {
        const TRowBand band = PaperLineBand(LinksToText(rest), 0);
        RowPaper.Add(band.Height(), band.Rise);
    }
    RowPitchRest = pitchBefore;
    RowEnd = Y;
    SummedWidth = x + tw + (restChain ? restChain->GetWidth() : 0) - L;
    // Text joined after the row in another font goes on from where paper ends the row.
    TitleRowEnd = -1;
    if (JoinsNext(S.LayoutLines, i) && !spread)
        TitleRowEnd = x - L + PaperWidthExact(laidTitle, level) +
                      (IsBlank(rest) ? 0.0 : PaperWidthExact(" " + TrimLeft(rest)));
    if (info.HasFormula)
        S.LineBottoms.push_back(IntToStr(Y - 1));
    if (IsRunInHead(line)) // its text goes on as a paragraph: the lines before its last are full
        LastFullIndex = ParagraphLastFull(i);
    return HeadingBlock2(i, e == AnsiString::npos, centred, opt, level, lead);
}

int TScreenPass::HeadingGoesOn2(int i, const AnsiString &headingLine)
{
    const AnsiString t = TrimLeft(headingLine);
    const AnsiString body = t.substr(t.find(']') + 1);
    TChainOptions opt;
    opt.Phase2 = true;
    const bool centred = CentredTitle(body);
    return HeadingBlock2(i - 1, true, centred, opt, HeadingLevelOf(t), centred ? AnsiString() : HeadingIndent(body));
}

// The lines of a heading without "[/h]" that follow its first line at i, at the heading's size,
// a left-aligned one's after its indent (lead, its blanks); the index after them.
int TScreenPass::HeadingBlock2(int i, bool open, bool centred, const TChainOptions &opt, int level,
                               const AnsiString &lead)
{
    AfterHeading = true;
    PlainLoose = false;
    int k = i + 1;
    // The indent as wide as on paper, and the room after it on both devices.
    const int indent = lead.empty() ? 0 : PaperWidth(lead);
    const int R = int(Round(W / S.ScreenDivX)) - indent;
    const int PW = W - (lead.empty() ? 0 : DrawnLineWidth(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, lead));
    if (open) {
        int sw = 1, sh = 1; // paper's blank, the unit of the fitting tolerance
        SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, sw, sh);
        for (; k < int(S.LayoutLines.size()) && k < NextPageStart; ++k) {
            const AnsiString &l = S.LayoutLines[size_t(k)];
            AnsiString r = TrimLeft(l);
            if (IsBlank(r) || StartsAny(r, {"[pp]", "[p]", "[g]", "[t]", "[h]", "[h1]", "[h2]", "[h3]", "[l]", "[lh]",
                                            "[li]", "[/l]", "[sh]", "[sz]", "[o]", "[/o]", "[po]"}))
                break;
            if (Starts(r, "[fn](")) { // a font change inside the block: applied, not drawn
                ApplyFont(r);
                SpaceMetrics(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, ScrSpaceW, ScrSpaceH);
                continue;
            }
            AnsiString txt = Trim(l);
            if (Ends(txt, "[/p]"))
                txt.erase(txt.size() - 4);
            // A line that paper leaves short of the width by at most the tolerance in blanks is
            // fitted to it, as paper fits it; any other is drawn as laid out (narrowed if too wide).
            const int spare = PW - DrawnLineWidth(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta + level, txt);
            const bool fitted = spare > 0 && Round(double(spare) / std::max(1, sw)) <= S.PosTolerance;
            if (fitted) {
                TStrings in{txt}, out;
                TBreakEnv env{S, P.seAbzSize};
                BreakParagraph(env, Scr(), S.CurFontName, S.CurFSize + level, in, out, -R, false, 0);
                txt = out.empty() ? txt : out[0];
            }
            TLetterSpacing spacing(Scr());
            const int printed = PaperWidth(txt, level);
            // A line not spread to the edge stands as on paper, centred where paper centres it.
            txt = fitted ? ScreenJustify(txt, -R, true, nullptr, false, level)
                         : SetAsOnPaper(txt, std::max(R, printed), level);
            const int lw = DrawnLineWidth(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta + level, txt);
            const int hx = centred && !fitted ? CentredX(printed, lw) : L + indent;
            txt = PlaceLinks(txt, Y, hx, level);
            PExpr c = BuildChain(txt, Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta + level, opt);
            if (c)
                c->Draw(hx, Y, 0, 0);
            int h = PaperPitch(PaperLineHeight(LinksToText(txt), level));
            Y += h;
            LastHeight = h;
        }
    }
    return k;
}
