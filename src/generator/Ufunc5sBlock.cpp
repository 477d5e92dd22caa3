/*
 * Sets lines of marked-up text on a canvas, one below the other, moving the caller's y down as it
 * goes. TypesetParagraph breaks a paragraph itself, draws what fits into a given height and hands
 * back the remainder, ready to be broken again. DrawTextBlock takes lines that are already broken,
 * adjusts them to the width, and also follows font changes, records link rectangles and notes
 * where formula lines stand. Both turn a line into a drawable chain through LineChain and take the
 * step to the next line from chain heights. Results other than the drawing go into lists of the
 * state or of the block target.
 */
#include "generator/Ufunc5sBlock.h"

#include "formula/ExprMake.h"
#include "generator/Ufunc5sBreak.h"
#include "generator/Ufunc5sFit.h"
#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sText.h"
#include "platform/Numbers.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>

using namespace gen;

namespace {

// A line as one chain; a run code outside 0-7 and 9 shows the whole line as the message.
PExpr LineChain(const AnsiString &line, TCanvas &canvas, const AnsiString &font, int size, TChainInfo *info)
{
    TStrings runs, codes;
    MapCharStyles(line, runs, codes);
    for (const AnsiString &c : codes) {
        int code = StrToIntDef(c, -1);
        if (!((code >= 0 && code <= 7) || code == 9)) {
            // The loop variable refers to an element of codes itself, so the pointer difference is
            // its index, and runs holds the matching text at the same index. A code that is not a
            // number became -1 above and ends here too.
            size_t k = size_t(&c - codes.data());
            return WrapChain(std::make_unique<TExprSimple>(Ansi("Недопустимый формат строки:\r\n") + runs[k]), canvas,
                             font, size);
        }
    }
    TChainOptions opt;
    opt.Phase2 = true;
    return WrapChain(BuildStyledNodes(line, opt, info), canvas, font, size);
}

} // namespace

// Works in four steps: break the text, split lines at font changes, draw until a line would pass
// the bottom, then repair the remainder. Nothing is drawn for the lines in rest, and if even the
// first line is too high, placed stays empty and y keeps its value.
void TypesetParagraph(TGeneratorState &state, int paragraphIndent, TCanvas &canvas, const AnsiString &fontName,
                      int fontSize, TStrings source, TStrings &placed, TStrings &rest, int textWidth, int indent,
                      int avail, int x, int &y)
{
    placed.clear();
    rest.clear();
    bool closer = false;
    if (!source.empty()) {
        // The closing tag is taken off before breaking and put back at the end, on the last line
        // of rest, or of placed when everything fitted. That way a paragraph cut in two is closed
        // only in its second part.
        size_t p = source.back().find("[/p]");
        if (p != AnsiString::npos) {
            source.back().erase(p, 4);
            closer = true;
        }
    }
    TStrings broken;
    TBreakEnv env{state, paragraphIndent, true};
    BreakParagraph(env, canvas, fontName, fontSize, source, broken, textWidth - indent, false, 0);
    // A font change inside a line starts a line of its own.
    TStrings lines;
    for (const AnsiString &l : broken) {
        // Text before the tag gets a forced break and the tag opens the next line. A tag already
        // at the start of the line needs no split, hence the test for f > 0.
        size_t f = l.find("[fn](");
        if (f != AnsiString::npos && f > 0) {
            lines.push_back(l.substr(0, f) + "[br]");
            lines.push_back(l.substr(f));
        } else {
            lines.push_back(l);
        }
    }
    const int top = y;
    int cy = y;
    size_t fit = lines.size();
    for (size_t k = 0; k < lines.size(); ++k) {
        AnsiString &line = lines[k];
        PExpr chain = LineChain(line, canvas, fontName, fontSize + state.FontSizeDelta, nullptr);
        int h = chain ? chain->GetHeight() : 0;
        if (cy + h > top + avail) {
            fit = k;
            break;
        }
        // A bookmark is recorded where its line is placed.
        size_t m = line.find("[m](");
        if (m != AnsiString::npos) {
            // Positions given to and returned by FindClosingBracket count from 1. For "[m](abc)"
            // at m = 0 the result is 8: the name is 8 - 0 - 5 = 3 characters from index 4, and the
            // erase removes all 8 characters of the tag. The chain is then built again so that the
            // tag is not drawn.
            int close = FindClosingBracket(line, "(", ")", int(m) + 4);
            if (close > 0) {
                state.BookmarkRecs.push_back(line.substr(m + 4, size_t(close) - m - 5) + "%" + IntToStr(cy) + "%" +
                                             IntToStr(state.PageCount));
                line.erase(m, size_t(close) - m);
                chain = LineChain(line, canvas, fontName, fontSize + state.FontSizeDelta, nullptr);
            }
        }
        if (chain)
            chain->Draw(x, cy, 0, 0);
        cy += h;
    }
    placed.assign(lines.begin(), lines.begin() + std::ptrdiff_t(fit));
    rest.assign(lines.begin() + std::ptrdiff_t(fit), lines.end());
    y = cy;
    if (!rest.empty() && !state.NoHyphenation) {
        // A word split by hyphenation at the cut is whole again before it is broken anew.
        for (size_t k = 0; k + 1 < rest.size(); ++k) {
            // The remainder may be set to another width, where the old split would be wrong. "the
            // docu-" followed by "ment is" becomes "the" and "document is". A lone "-" is a dash,
            // not a split word, and stays where it is.
            AnsiString line = TrimRight(rest[k]);
            AnsiString w = GetField(line, " ", -1);
            AnsiString styleClose; // an italic split ends "[i]head-[/i]"
            for (const char *tag : {"[/i]", "[/b]", "[/u]"})
                if (Ends(w, tag)) {
                    styleClose = tag;
                    // The three closing tags are all four characters long. Removing the tag
                    // exposes the hyphen to the test below.
                    w.erase(w.size() - 4);
                }
            if (w == "-" || w.empty() || w.back() != '-')
                continue;
            AnsiString head = w.substr(0, w.size() - 1);
            AnsiString rem = TrimRight(line.substr(0, line.size() - w.size() - styleClose.size()));
            AnsiString next = rest[k + 1];
            if (!styleClose.empty()) {
                // Builds the opening tag from the closing one: "[/i]" gives "[" + "i]". The halves
                // "[i]docu-[/i]" and "[i]ment[/i]" then lose their inner tags and join as
                // "[i]document[/i]". If the run began at an earlier word, as in "[i]old
                // docu-[/i]", the first line is closed again as "[i]old[/i]".
                const AnsiString open = "[" + styleClose.substr(2);
                if (Starts(head, open))
                    head.erase(0, open.size());
                else if (!rem.empty())
                    rem += styleClose; // the run goes on before the word on this line
                if (Starts(next, open))
                    next.erase(0, open.size());
                head = open + head;
            }
            rest[k] = rem;
            rest[k + 1] = head + next;
        }
    }
    if (closer) {
        if (!rest.empty())
            rest.back() += "[/p]";
        else if (!placed.empty())
            placed.back() += "[/p]";
    }
}

void DrawTextBlock(TGeneratorState &state, const TBlockTarget &target, TCanvas &canvas, const AnsiString &fontName,
                   int fontSize, const TStrings &lines, int x, int &y, int lineIndex, int width)
{
    // Sizes in this function are complete values, unlike in TypesetParagraph, which adds the
    // delta. The state also reaches BreakParagraph through the environment, so the delta stays 0
    // for the whole block and is restored at the end.
    const int savedDelta = state.FontSizeDelta;
    state.FontSizeDelta = 0;
    AnsiString localFont = fontName;
    // With a font name in the target, a change made by a font tag outlives the call and carries on
    // into the caller's next block. Without one, the change is confined to the local copy.
    AnsiString &curFont = target.CurFontName ? *target.CurFontName : localFont;
    int size = fontSize;
    int savedSize = fontSize;
    int spaceW = 1, spaceH = 1;
    // The space height serves as the line height when no chain comes back, and as the least height
    // of a heading line.
    SpaceMetrics(canvas, fontName, size, spaceW, spaceH);
    for (size_t i = 0; i < lines.size(); ++i) {
        AnsiString t = ExpandSpTags(lines[i], " ");
        TLetterSpacing spacing(canvas); // a line set closer is drawn so
        // A font line only changes the font and size for the lines after it: it draws nothing and
        // leaves y alone. It still counts in i, which keeps the layout indexes recorded below
        // correct.
        if (Has(t, "[fn](")) {
            AnsiString tt = TrimLeft(t);
            int close = FindClosingBracket(tt, "(", ")", 5);
            AnsiString arg = close > 0 ? tt.substr(5, size_t(close - 6)) : AnsiString();
            AnsiString name = Trim(GetField(arg, ",", 1));
            AnsiString sz = Has(arg, ",") ? Trim(GetField(arg, ",", 2, true)) : AnsiString("0");
            if (name == "Arl")
                curFont = "Arial";
            else if (name == "Cur")
                curFont = "Courier New";
            else if (name == "Rom")
                curFont = "Times New Roman";
            else if (name == "0") {
                curFont = target.BaseFontName;
                // Only one earlier size is remembered. Starting at 10 with a base size of 10, an
                // offset of 2 sets 12 and saves 10, and the name "0" then returns to 10.
                size = savedSize;
            }
            if (sz != "0" && IsInteger(sz)) {
                savedSize = size;
                size = ClampedInt(sz, MinSizeOffset, MaxSizeOffset, 0) + target.BaseSize;
            }
            continue;
        }
        const bool hasLink = Has(t, "[r](");
        if (width != 0 && (Has(t, "[ml]") || Has(t, "[fl]"))) {
            if (hasLink) {
                // A centred or filled line takes its indent from breaking its text, so that the
                // link rectangles below stand where the text is drawn.
                AnsiString copy = LinksToText(t);
                // Only this copy loses its link markup. The number of leading blanks found in its
                // broken form is put in front of t, which keeps its links for the span measurement
                // below.
                TStrings in{Starts(copy, "[pp]") ? copy.substr(4) : copy}, out;
                TBreakEnv env{state, target.ParagraphIndent};
                BreakParagraph(env, canvas, curFont, size, in, out, width, false, 0);
                AnsiString first = out.empty() ? AnsiString() : ExpandLeadingSpTag(out[0], " ");
                int lead = FirstNonSpace(first) > 0 ? FirstNonSpace(first) - 1 : 0;
                t = AnsiString(size_t(lead), ' ') + TrimLeft(t);
                for (const char *tag : {"[ml]", "[fl]"})
                    if (size_t f = t.find(tag); f != AnsiString::npos)
                        t.erase(f, 4);
            } else {
                TStrings in{Starts(t, "[p") ? t : "[pp]" + t}, out;
                if (Starts(in[0], "[pp]"))
                    in[0].erase(0, 4);
                TBreakEnv env{state, target.ParagraphIndent};
                BreakParagraph(env, canvas, curFont, size, in, out, width, false, 0);
                // Only the first broken line is used, since the layout has already decided the
                // line breaks. An empty result becomes a blank, so the line still takes up height.
                t = out.empty() ? AnsiString(" ") : out[0];
            }
        } else if (width != 0) {
            // A full line (near the width, or past it: the layout widened its gaps by whole
            // blanks) is spread to the width like a paragraph line; another is only narrowed
            // when too wide. One too wide even so keeps its size and has its letters set closer.
            const int W = std::abs(width);
            const AnsiString line = t;
            // A paragraph's last line is not spread: its gaps would grow far past a blank.
            const bool last = target.EndsParagraph && i + 1 == lines.size();
            // Nearness is counted in characters, not pixels, and in both directions. With a
            // tolerance of 5, if 80 characters fit the width, a line whose own width holds 76 is
            // near and one that holds 70 is not.
            const bool near = std::abs(CanvasCharsInWidth(canvas, curFont, size, W, 0) -
                                       CanvasCharsInWidth(canvas, curFont, size,
                                                          DrawnLineWidth(canvas, curFont, size, line), 0)) <=
                              target.PosTolerance;
            t = FitCloser(canvas, [&](bool &fits) {
                // Each run of this function starts from the untouched line, so an attempt never
                // builds on the result of an earlier one.
                AnsiString u = line;
                const bool full = near && !last;
                if (full && DrawnLineWidth(canvas, curFont, size, u) < W) {
                    TStrings in{u}, out;
                    TBreakEnv env{state, target.ParagraphIndent};
                    BreakParagraph(env, canvas, curFont, size, in, out, -W, false, 0);
                    if (!out.empty())
                        u = out[0];
                }
                return FitLine(canvas, curFont, size, u, W, full, &fits);
            });
        }
        if (hasLink) {
            // Links: their text is drawn (blue on pages) and their rectangles recorded.
            const std::vector<TLinkSpan> spans = LinkSpans(canvas, curFont, size, t);
            // The spans were measured on the whole line before this loop starts rewriting t, and n
            // pairs each link with its span by order.
            for (size_t from = 0, n = 0;; ++n) {
                size_t p = 0, end = 0;
                int index = -1;
                AnsiString text;
                if (!FindLink(t, from, p, index, text, end))
                    break;
                AnsiString before = t.substr(0, p), after = t.substr(end);
                AnsiString prefix;
                int style = 0;
                for (const char *tag : {"[i]", "[b]", "[u]"})
                    if (Ends(before, tag)) {
                        // Only a style tag directly before the link counts. The prefix makes the
                        // link's text be measured in that style, and the number (1 italic, 2 bold,
                        // 3 underlined) goes into the preview's record.
                        prefix = tag;
                        style = tag[1] == 'i' ? 1 : tag[1] == 'b' ? 2 : 3;
                    }
                auto metric = [&](const AnsiString &s, int mode) {
                    return s.empty() ? 0 : CanvasRichTextMetric(canvas, curFont, size, s, mode, 0, 0, 0);
                };
                AnsiString b = StripStyleTags(before, false), l = prefix + text, r = StripStyleTags(after, false);
                int wB = n < spans.size() ? spans[n].Left : 0, wL = n < spans.size() ? spans[n].Width : 0;
                int hB = metric(b, 1), hL = metric(l, 1), hR = metric(r, 1);
                int mB = metric(b, 2), mL = metric(l, 2), mR = metric(r, 2);
                int d;
                // On pages the link is centred against its taller neighbour: heights 30 and 20
                // give 15 - 10 = 5, so the rectangle runs from y + 5 to y + 25. The mL added here
                // is taken off again below. In the preview the offset is how far the neighbours'
                // mode 2 value exceeds the link's own.
                if (target.PageMode)
                    d = ((hB || hR) && std::max(hB, hR) != hL)
                            ? int(Round(std::max(hB, hR) / 2.0)) - int(Round(hL / 2.0)) + mL
                            : mL;
                else
                    d = (mB > mL || mR > mL) ? std::max(mB, mR) - mL : 0;
                if (target.PageMode)
                    d -= mL; // the rectangle's top is the text's top
                // Rectangles are stored by link index, so the five lists must be set together and
                // already have an entry for the link. Only LinkLefts is tested for this. A link
                // outside the list is still drawn, just without a rectangle.
                if (index >= 0 && target.LinkLefts && size_t(index) < target.LinkLefts->size()) {
                    size_t k = size_t(index);
                    (*target.LinkLefts)[k] = IntToStr(x + wB);
                    (*target.LinkRights)[k] = IntToStr(x + wB + wL);
                    (*target.LinkTops)[k] = IntToStr(y + d);
                    (*target.LinkBottoms)[k] = IntToStr(y + d + hL);
                    (*target.LinkRecs)[k] =
                        target.PageMode ? text + "%" + IntToStr(wL) + "%" + IntToStr(hL) + "%" + IntToStr(target.Page)
                                        : text + "%" + IntToStr(wL) + "%" + IntToStr(hL) + "%\"" + curFont + "\"%" +
                                              IntToStr(size) + "%" + IntToStr(style);
                }
                AnsiString shown = target.PageMode ? "[cl](blue)" + text + "[cl](none)" : text;
                t = before + shown + after;
                // The search goes on after the replaced text, colour tags included. A link at 4
                // with a 3-letter text becomes 10 + 3 + 10 = 23 characters on a page, so the next
                // search starts at 27.
                from = p + shown.size();
            }
        }
        // Heading lines draw their enlarged part first.
        int height = spaceH;
        TChainInfo info;
        AnsiString lt = TrimLeft(t);
        if (Starts(lt, "[h")) {
            int boost = Starts(lt, "[h1]") ? 1 : Starts(lt, "[h2]") ? 2 : Starts(lt, "[h3]") ? 3 : 0;
            AnsiString body = lt.substr(lt.find(']') + 1);
            size_t e = body.find("[/h]");
            AnsiString title = e == AnsiString::npos ? body : body.substr(0, e);
            AnsiString after = e == AnsiString::npos ? AnsiString() : body.substr(e + 4);
            int off = 0;
            // Text after the closing tag shares the line with the title: the title is drawn at the
            // boosted size, the rest starts at its right edge in the plain size, and the line
            // takes the greater height. A title alone is drawn without the boost.
            if (!IsBlank(after)) {
                PExpr tc = LineChain(title, canvas, curFont, size + boost, &info);
                if (tc) {
                    tc->Draw(x, y, 0, 0);
                    off = tc->GetWidth();
                    height = std::max(height, tc->GetHeight());
                }
                PExpr rc = LineChain(" " + TrimLeft(after), canvas, curFont, size, &info);
                if (rc) {
                    rc->Draw(x + off, y, 0, 0);
                    height = std::max(height, rc->GetHeight());
                }
            } else {
                PExpr tc = LineChain(title, canvas, curFont, size, &info);
                if (tc) {
                    tc->Draw(x, y, 0, 0);
                    height = std::max(height, tc->GetHeight());
                }
            }
            y += height;
            continue;
        }
        // An empty line is built from a blank, so that it gets a chain and moves y down like a
        // line of text.
        PExpr chain = LineChain(t.empty() ? AnsiString(" ") : t, canvas, curFont, size, &info);
        if (chain) {
            chain->Draw(x, y, 0, 0);
            height = chain->GetHeight();
        }
        const bool zoom = lineIndex != -1 && info.HasFormula && target.LineTops;
        // LineTops stands for all three zoom lists here, so a caller sets all of them or none.
        if (zoom) {
            target.LineTops->push_back(IntToStr(y));
            target.LineIndexes->push_back(IntToStr(lineIndex + int(i)));
        }
        y += height;
        if (zoom)
            target.LineBottoms->push_back(IntToStr(y - 1));
    }
    state.FontSizeDelta = savedDelta;
}
