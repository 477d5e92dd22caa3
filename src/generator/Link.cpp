/*
 * Turns the link lists of the generator state into clickable objects on the stacked preview image
 * and works out where a click leads. A TLink copies its rectangle, font, text and target when
 * built; Contains and Paint work from those copies, while Click also reads the state's bookmark
 * and page lists. A target is tried as a bookmark, then as a page number, then as a web or mail
 * address; the first two end in a scroll position for the slot that shows the page.
 */
#include "generator/Link.h"

#include "platform/Numbers.h"
#include "platform/Shell.h"
#include "util/UfuncExtr.h"

#include <algorithm>
#include <cctype>

namespace {

AnsiString Field(const AnsiString &rec, int n) { return GetField(rec, "%", n, false, true); }

// Lowers the case of s but not of prefix, so a prefix has to be given in lower case or it can
// never match.
bool StartsNoCase(const AnsiString &s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

TLink::TLink(const TGeneratorState &state, int index) : Index(index)
{
    Name = "RefLink" + IntToStr(index);
    // Leaving here keeps Valid_ false and Target empty, so the link is never hit, never painted,
    // and Click gives -1.
    if (index < 0 || size_t(index) >= state.LinkRecs.size() || state.LinkRecs[size_t(index)].empty())
        return;
    const size_t k = size_t(index);
    // The coordinate lists run parallel to LinkRecs but may be shorter; a missing or non-numeric
    // entry counts as 0.
    auto at = [&](const TStrings &list) { return k < list.size() ? StrToIntDef(list[k], 0) : 0; };
    Rect = TRect{at(state.LinkLefts), at(state.LinkTops), at(state.LinkRights), at(state.LinkBottoms)};
    const AnsiString &rec = state.LinkRecs[k];
    FontName = Field(rec, 4);
    // A quoted name such as "Arial" loses its quotes. The length test keeps a single quote
    // character from counting as both ends.
    if (FontName.size() >= 2 && FontName.front() == '"' && FontName.back() == '"')
        FontName = FontName.substr(1, FontName.size() - 2);
    if (FontName.empty())
        FontName = "Times New Roman";
    FontSize = StrToIntDef(Field(rec, 5), 10);
    Style = StrToIntDef(Field(rec, 6), 0);
    Reload(state);
    Valid_ = true;
}

void TLink::Reload(const TGeneratorState &state)
{
    const size_t k = size_t(Index);
    // Both lists are checked again because they may have changed since the link was built; an
    // index past the end gives empty strings.
    Target = k < state.LinkTargets.size() ? state.LinkTargets[k] : AnsiString();
    Text = k < state.LinkRecs.size() ? Field(state.LinkRecs[k], 1) : AnsiString();
    UnquoteKeepBreaks(Text);
}

bool TLink::Contains(int x, int y) const
{
    // All four edges belong to the link: from Left 10 to Right 20 it covers 11 columns.
    return Valid_ && Rect.Left <= x && x <= Rect.Right && Rect.Top <= y && y <= Rect.Bottom;
}

void TLink::Paint(TCanvas &canvas) const
{
    if (!Valid_)
        return;
    canvas.Brush.Color = clInfoBk;
    canvas.Brush.Style = TBrushStyle::bsSolid;
    canvas.FillRect(Rect);
    TFont font;
    font.Name = FontName;
    font.PixelsPerInch = canvas.Font.PixelsPerInch;
    font.SetSize(FontSize);
    font.Color = CurrentColor;
    font.Style = Style == 1 ? fsItalic : Style == 2 ? fsBold : Style == 3 ? fsUnderline : 0;
    canvas.Font = font;
    canvas.SetBkMode(TBkMode::Transparent);
    DrawWrappedText(canvas, Rect, Text);
}

int BookmarkScrollPos(const TGeneratorState &state, int y, int slot, int page)
{
    // The top of the first line the layout placed at or below the bookmark on its page, where the
    // preview drew it: screen heights are not the printer's divided, so the scaled y drifts off
    // the line over a page.
    int best = -1, bestTop = 0;
    // A line needs both a printer and a screen position, so just the part common to both lists is
    // searched.
    const size_t n = std::min(state.PrnLineTops.size(), state.ScrLineTops.size());
    for (size_t i = 0; i < n; ++i) {
        const auto [top, linePage] = state.PrnLineTops[i];
        // Passes over lines of other pages, above the bookmark, without a screen position
        // (negative), or no nearer than the best so far. Of two lines at the same height the first
        // stays.
        if (linePage != page || top < y || state.ScrLineTops[i] < 0 || (best >= 0 && top >= bestTop))
            continue;
        best = int(i);
        bestTop = top;
    }
    // The match counts when it lies less than an eighth of a page below y, measured in printer
    // units: with a page of 800 pixels and a divisor of 6 the limit is 800 * 6 / 8 = 600.
    if (best >= 0 && bestTop - y < state.PageHeightPx * state.ScreenDivY / 8)
        return state.ScrLineTops[size_t(best)];
    // Each slot before this one adds the pitch less 3: slot 3 with a pitch of 800 adds 1600 - 6 =
    // 1594 to the scaled y.
    return int(Round(y / state.ScreenDivY)) + (slot - 1) * state.PagePitchPx - 3 * (slot - 1);
}

int SlotOfPage(const TGeneratorState &state, int page)
{
    auto it = std::find(state.ShownPages.begin(), state.ShownPages.end(), page);
    return it == state.ShownPages.end() ? 0 : int(it - state.ShownPages.begin()) + 1;
}

int TLink::Click(const TGeneratorState &state, int *page) const
{
    if (Target.empty())
        return -1;
    // Common end of both kinds of jump. Slot 0 (page not shown) and slots past the end give -1 and
    // leave *page untouched.
    const auto jump = [&](int slot, int pos) {
        if (slot <= 0 || slot > int(state.ShownPages.size()))
            return -1;
        if (page)
            *page = state.ShownPages[size_t(slot - 1)];
        return pos;
    };
    try {
        // The mark may stand anywhere in the target; the name is all that follows its six
        // characters.
        if (Target.find("bmark:") != AnsiString::npos) {
            const AnsiString name = Target.substr(Target.find("bmark:") + 6);
            for (const AnsiString &rec : state.BookmarkRecs) {
                if (Field(rec, 1) != name)
                    continue;
                const int y = StrToIntDef(Field(rec, 2), 0);
                const int field3 = StrToIntDef(Field(rec, 3), 0);
                // The preview's own page marks carry their slot; the document's bookmarks
                // carry the document page, which may sit in another slot when a range is shown.
                const bool pageMark = name.compare(0, 5, "Page#") == 0;
                const int slot = pageMark ? field3 : SlotOfPage(state, field3);
                // The first record with the name decides, even when its page is not shown; later
                // duplicates are not tried.
                return jump(slot, pageMark ? BookmarkScrollPos(state, y, slot, 0) : BookmarkScrollPos(state, y, slot, field3));
            }
            return -1;
        }
        if (IsDigits(Target)) {
            const int slot = SlotOfPage(state, StrToIntDef(Target, 0));
            // Page 7 shown in slot 2 with a pitch of 800 gives 797.
            return jump(slot, (state.PagePitchPx - 3) * (slot - 1));
        }
        // The address goes out to the shell, yet the result stays -1 because the preview has
        // nowhere to scroll.
        if (StartsNoCase(Target, "http:") || StartsNoCase(Target, "https:") || StartsNoCase(Target, "mailto:"))
            ShellOpen(Target);
    } catch (...) {
    }
    return -1;
}

void DrawWrappedText(TCanvas &canvas, const TRect &rect, const AnsiString &text)
{
    AnsiString t;
    // Tabs are expanded before measuring, so the widths below already include them.
    for (char c : text)
        t += c == '\t' ? AnsiString(8, ' ') : AnsiString(1, c);
    const int width = std::max(1, rect.Width());
    // At least 1, so that y grows on every pass.
    const int lineHeight = std::max(1, canvas.TextExtent("Wg").cy);
    int y = rect.Top;
    size_t pos = 0;
    while (pos <= t.size() && y < rect.Bottom) {
        // One line: up to an explicit break, as many words as fit (at least one).
        size_t end = t.find_first_of("\r\n", pos);
        if (end == AnsiString::npos)
            end = t.size();
        size_t cut = pos;
        for (size_t p = pos; p <= end;) {
            size_t sp = t.find(' ', p);
            size_t wordEnd = std::min(sp == AnsiString::npos ? end : sp, end);
            // The first word is taken without measuring, so a word wider than the rectangle still
            // gets a line and the loop moves on. With "aa bb cc" and room for five characters the
            // cut falls after "bb".
            if (cut > pos && canvas.TextExtent(std::string_view(t).substr(pos, wordEnd - pos)).cx > width)
                break;
            cut = wordEnd;
            p = wordEnd + 1;
        }
        canvas.TextOut(rect.Left, y, std::string_view(t).substr(pos, cut - pos));
        y += lineHeight;
        pos = cut;
        // Spaces at the cut are dropped, then at most one CR and one LF, so CR LF is one break
        // while two LFs leave an empty line between.
        while (pos < t.size() && t[pos] == ' ')
            ++pos;
        if (pos < t.size() && t[pos] == '\r')
            ++pos;
        if (pos < t.size() && t[pos] == '\n')
            ++pos;
        if (pos >= t.size())
            break;
    }
}
