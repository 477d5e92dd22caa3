// Pictures and drawing objects in the two phases of the screen pass.
#include "generator/Ufunc5sPrivate.h"

#include "generator/Ufunc5sBlock.h"
#include "generator/Ufunc5sFit.h"
#include "generator/Ufunc5sText.h"

#include "platform/Dialogs.h"
#include "platform/FileSize.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "util/UfuncExtrMarkup.h"

using namespace gen;

namespace {

int ToPrinter(int screenPixels, double div) { return int(Round(screenPixels * div)); }

// The characters of a source line that are drawn, at most: tags and their arguments left out.
size_t DrawnCharsAtMost(const AnsiString &line)
{
    size_t n = 0;
    for (size_t p = 0; p < line.size(); ++p) {
        if (line[p] != '[') {
            ++n;
            continue;
        }
        size_t e = line.find(']', p);
        if (e == AnsiString::npos)
            break;
        p = e;
        if (p + 1 < line.size() && line[p + 1] == '(') { // the argument up to its closing bracket
            int depth = 0;
            for (++p; p < line.size(); ++p)
                if (line[p] == '(')
                    ++depth;
                else if (line[p] == ')' && --depth == 0)
                    break;
        }
    }
    return n;
}

} // namespace

void TScreenPass::PictureError(const AnsiString &file, const AnsiString &reason)
{
    // A file that is there but gives no picture is told apart from a missing one.
    ShowWarning(reason.empty() ? Ansi("Нет файла Картинки\r\n") + file
                               : Ansi("Файл Картинки не читается\r\n") + file + "\r\n" + reason);
    Host.Gauge(1, 0, 0, false);
    Failed = true;
}

void TScreenPass::WarnDamagedPicture(const AnsiString &file, const AnsiString &damage)
{
    if (!damage.empty())
        ShowWarning(Ansi("Файл Картинки поврежден\r\n") + file + "\r\n" + damage);
}

void TScreenPass::WarnAtSource(const AnsiString &head, int sourceIndex, const AnsiString &open, const TStrings &lost,
                               const AnsiString &more)
{
    if (lost.empty() || sourceIndex < 0 || sourceIndex >= int(Src.size()))
        return;
    AnsiString list;
    for (const AnsiString &l : lost)
        list += (list.empty() ? "" : ", ") + l;
    const int number = sourceIndex < int(SrcLineNo.size()) ? SrcLineNo[size_t(sourceIndex)] : sourceIndex + 1;
    ShowWarning(head + IntToStr(number) + ":\r\n" + TrimRight(Src[size_t(sourceIndex)]) + "\r\n" + open + list + ")" +
                more);
}

void TScreenPass::WarnOffPaper(const AnsiString &what, int sourceIndex, const TStrings &lost, bool inCells)
{
    WarnAtSource(what + Ansi(inCells ? ": текст не помещается в ячейках, строка " : " не помещается на листе, строка "),
                 sourceIndex, Ansi(inCells ? "(обрезается: " : "(не выводится: "), lost);
}

// ---------------------------------------------------------------- phase 1

void TScreenPass::Picture1(AnsiString line)
{
    line = TrimRight(line);
    if (!CheckImageAttributes(PictureAttributeText(line))) {
        TagError(line);
        return;
    }
    TPictureAttrs a = ReadPictureAttrs(line);
    if (!PictureNumbersFit(a)) {
        TagError(line);
        return;
    }
    AnsiString file = PictureFileName(a.Src);
    if (!FileExists(file)) {
        PictureError(file, NotAFileReason(file)); // a folder or a device is told as what it is
        return;
    }
    AnsiString why, damage;
    QImage img = LoadDocumentPicture(file, &why, &damage);
    if (img.isNull()) {
        PictureError(file, why);
        return;
    }
    WarnDamagedPicture(file, damage);
    if (!RewriteLinks(line))
        return;
    a = ReadPictureAttrs(line);
    const int index = int(S.LayoutLines.size()), source = I;
    S.LayoutLines.push_back(line);
    I++;
    TPictureSize s = PictureSize(a, img.width(), img.height(), S.ScreenDivX, S.ScreenDivY);
    int sw = 0, sh = 0;
    SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, sw, sh);
    int boxH = s.BoxH;
    if (!Trim(a.Title).empty()) {
        const int titleSize = TitleSize(S.CurPSize, a);
        int titleH = TitleHeight(Prn(), S.CurFontName, titleSize, a.Title, false, &s.TitleW);
        if (s.TitleW > W) {
            // A caption wider than the text is broken at its blanks into lines the text holds,
            // written into the line so that every device draws the same lines.
            auto width = [&](const AnsiString &t) {
                int w = 0;
                TitleHeight(Prn(), S.CurFontName, titleSize, t, false, &w);
                return w;
            };
            TStrings lines, lost;
            for (const AnsiString &piece : SplitAtBreaks(Trim(a.Title)))
                for (const AnsiString &l : BreakToRoom(piece, titleSize - S.FontSizeDelta, W, width, lost))
                    lines.push_back(l);
            const AnsiString broken = WithPictureTitle(line, a.Title, JoinWithBrTags(lines));
            if (broken != line) {
                line = S.LayoutLines[size_t(index)] = broken;
                a = ReadPictureAttrs(line);
                titleH = TitleHeight(Prn(), S.CurFontName, titleSize, a.Title, false, &s.TitleW);
            }
        }
        boxH += titleH + int(Round(sh / 2.0));
    }
    const int pageFirst = S.PageEnds.empty() ? 0 : StrToIntDef(S.PageEnds.back(), 0);
    SameLine = false;
    TPicturePlace p = PlacePicture(Zone, a, s, boxH, PictureNeighbour(S.LayoutLines, index, pageFirst), index, Y,
                                   S.PageWidthPx, L, BlockGap);
    if (p.Below)
        S.BlocksBelowRow.insert(index);
    ZonePageBreak(p.Taken, false);
    // The box stands at the top of its row, which may have moved to the next page.
    const int top = Zone.RowTop + s.vb;
    const TRect ink{p.Rect.Left - s.BorderW, top - s.BorderH, p.Rect.Right + s.BorderW, top + s.h + s.BorderH};
    const int titleX = CaptionLeft(p.Rect, s.TitleW, p.CaptionLeft, p.CaptionRight);
    WarnOffPaper(Ansi("Картинка ") + a.Src, source,
                 PictureOffPaper(ink, titleX, titleX + s.TitleW, Trim(a.Title).empty() ? -1 : Zone.RowTop + boxH,
                                 S.PageWidthPx, S.PageHeightPx));
    Y = Zone.Top + Zone.Height;
    LastHeight = Zone.Height;
    if (a.Align == "left" || a.Align == "right")
        BesideText1(a);
}

void TScreenPass::ZonePageBreak(int taken, bool withLineBefore)
{
    if (Zone.Top + taken <= T + H + S.PageBottomSlack)
        return;
    const int pageFirst = S.PageEnds.empty() ? 0 : StrToIntDef(S.PageEnds.back(), 0);
    if (Obj.Open && ObjOpenIndex > pageFirst && ObjOpenIndex < Zone.RowFirstIndex) {
        // Inside an object: the whole object moves to the next page, as with its text lines.
        const int shift = ObjOpenY - T, before = Page;
        NewPage(ObjOpenIndex);
        if (Page != before) {
            Zone.Top -= shift;
            Zone.RowTop -= shift;
            ObjOpenY = T;
            if (Zone.Top + taken <= T + H + S.PageBottomSlack)
                return;
        }
    }
    // The page ends before the row that does not fit (the zone's first, or one stacked below
    // "[sz]()") and the size lines in front of it.
    auto sizeLine = [&](int k) {
        const AnsiString &l = S.LayoutLines[size_t(k)];
        return Starts(TrimLeft(l), "[sz]") && Trim(l) != "[sz]()";
    };
    int end = Zone.RowFirstIndex;
    while (end > pageFirst && sizeLine(end - 1))
        --end;
    const int sizes = end; // the first size line moved, or the row
    int moved = 0;
    if (withLineBefore && end > pageFirst) {
        AnsiString l = TrimLeft(S.LayoutLines[size_t(end - 1)]);
        if (!StartsAny(l, {"[t]", "[g]", "[o]", "[/o]", "[l]", "[/l]", "[sh]", "[fn]("}) && !Has(l, "[pf](")) {
            --end;
            moved = LastHeight;
        }
    }
    int before = Page;
    NewPage(end);
    if (Page != before) {
        // The line moved in front of the size lines opens the page in its own size.
        auto it = SizeBeforeLine.find(sizes);
        if (moved > 0 && sizes < Zone.RowFirstIndex && it != SizeBeforeLine.end())
            S.PageEntries.back().FontSizeDelta = it->second;
        MoveRowToPage(Zone, T + moved);
    }
}

// The text that follows a left or right picture is set beside it; what does not fit continues
// below as an ordinary paragraph. A list right after the picture (or after all of its text)
// stands beside it.
void TScreenPass::BesideText1(const TPictureAttrs &a)
{
    const bool left = a.Align == "left";
    const int bottom = Zone.Top + Zone.Height;
    if (!OneSided(Zone)) { // no room to give between boxes on both sides: the text goes below
        TextBeside1(L, Zone.Top, 0, W, bottom, true);
        return;
    }
    int y = TextBeside1(left ? L + Zone.Width : L, Zone.Top, Zone.Height, Zone.Width, bottom, true);
    if (y != BesideRest && I < int(Src.size()) && Starts(TrimLeft(Src[size_t(I)]), "[l]"))
        ListBesidePicture(Flow, {Zone.Top, Zone.Height, Zone.Width}, left, y >= 0 ? y : Zone.Top);
}

bool TScreenPass::BesideSizeLine1() const
{
    const int count = int(Src.size());
    return I + 1 < count && Starts(TrimLeft(Src[size_t(I)]), "[sz]") && Trim(Src[size_t(I)]) != "[sz]()" &&
           !IsBlank(Src[size_t(I + 1)]) && !Has(Src[size_t(I + 1)], "[sz]");
}

// Text beside an object: the lines up to a paragraph, block, list, heading, size or empty line;
// a line holding "[/p]" is the last.
int TScreenPass::CollectBeside1(int from, TStrings &collected) const
{
    collected.clear();
    const int count = int(Src.size());
    int k = from;
    for (; k < count; ++k) {
        AnsiString l = TrimRight(Src[size_t(k)]);
        AnsiString t = TrimLeft(l);
        if (IsBlank(l) || Has(l, "[g]") || Has(l, "[t]") || Has(l, "[sz]") ||
            StartsAny(t, {"[pp]", "[p]", "[pg]", "[l]", "[/l]", "[li]", "[h", "[o]", "[/o]", "[m](", "[sh]", "[fn](",
                          "[po]("}) ||
            Trim(l) == "[&]")
            break;
        collected.push_back(l);
        if (Has(l, "[/p]")) {
            ++k;
            break;
        }
    }
    return k;
}

// Lines that hold one bookmark each, from `from` on (at most five): the index after them.
int TScreenPass::BookmarkLinesFrom1(int from) const
{
    const int count = int(Src.size());
    int k = from;
    for (; k < count && k < from + 5; ++k) {
        AnsiString t = TrimLeft(Src[size_t(k)]);
        int close = Starts(t, "[m](") ? FindClosingBracket(t, "(", ")", 4) : 0;
        if (close <= 0 || !IsBlank(t.substr(size_t(close))))
            break;
    }
    return k;
}

bool TScreenPass::BesideTextComes1() const
{
    TStrings collected;
    CollectBeside1(BookmarkLinesFrom1(BesideSizeLine1() ? I + 1 : I), collected);
    return !collected.empty();
}

// Sets the source text from I beside an object: from top at x, in a zone of the given height and
// zoneWidth narrower than the text width; the first placed line gets "[pf](w)". What does not fit
// is laid out below at full width, from below or lower, as a "[pp]" paragraph. Returns the y
// below the placed lines when all of the text fit beside the object, BesideRest when a rest went
// below, BesideNone when nothing was collected or nothing fits (then only a size line in front
// may have been taken and y is unchanged).
int TScreenPass::TextBeside1(int x, int top, int height, int zoneWidth, int below, bool restBelow)
{
    // A size line between the object and its text applies to the text.
    if (BesideSizeLine1()) {
        AnsiString sz = Trim(Src[size_t(I)]);
        ApplySize(sz, false);
        S.LayoutLines.push_back(sz);
        ++I;
    }
    // Bookmark lines between the object and its text mark the text's top.
    const int marks = BookmarkLinesFrom1(I);
    TStrings collected;
    const int k = CollectBeside1(marks, collected);
    if (collected.empty() || (!restBelow && (zoneWidth >= W || height <= 0)))
        return BesideNone;
    TStrings placed, rest;
    int y = top;
    const size_t links = S.LinkTargets.size();
    const size_t marksBefore = S.BookmarkRecs.size();
    if (zoneWidth < W && height > 0)
        TypesetParagraph(S, P.seAbzSize, Prn(), S.CurFontName, S.CurPSize, collected, placed, rest, W, zoneWidth,
                         height, x, y);
    // A word wider than the room beside the object would stand over it: the text goes below.
    for (const AnsiString &l : placed)
        if (!Has(Trim(l), " ") && DrawnLineWidth(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, l) > W - zoneWidth) {
            placed.clear();
            S.BookmarkRecs.resize(std::min(S.BookmarkRecs.size(), marksBefore));
            y = top;
            break;
        }
    if (placed.empty()) { // not even one line fits beside it: the text goes below
        for (TStrings *l : {&S.LinkTargets, &S.LinkLefts, &S.LinkRights, &S.LinkTops, &S.LinkBottoms, &S.LinkRecs})
            l->resize(std::min(l->size(), links));
        if (!restBelow)
            return BesideNone;
        rest = collected;
        for (AnsiString &r : rest)
            if (!RewriteLinks(r))
                return BesideRest;
        y = below;
    }
    if (marks > I) {
        const int y0 = Y;
        Y = top;
        for (int b = I; b < marks && !Failed; ++b) {
            AnsiString l = Src[size_t(b)];
            TakeBookmark(l);
        }
        Y = y0;
        if (Failed)
            return BesideRest;
    }
    for (size_t n = 0; n < placed.size(); ++n) {
        AnsiString l = IsBlank(placed[n]) ? AnsiString("[br]") : placed[n];
        if (n == 0)
            l = "[pf](" + IntToStr(W - zoneWidth) + ")" + l;
        S.LayoutLines.push_back(l);
    }
    I = k;
    Y = std::max(y, below);
    if (rest.empty())
        return y;
    // The rest at full width below, its links already indexed; a bookmark in it is recorded at
    // its line and leaves the line.
    AnsiString text;
    for (const AnsiString &r : rest)
        text += (text.empty() ? "" : " ") + Trim(r);
    TStrings work{"[pp]" + text}, broken;
    int none = -1;
    const int first = int(S.LayoutLines.size());
    SameLine = false;
    CollectParagraph(Prn(), S.CurFontName, S.CurPSize, work, broken, W, none, 0);
    for (int n = first; n < int(S.LayoutLines.size()) && !Failed; ++n) {
        AnsiString &l = S.LayoutLines[size_t(n)];
        for (size_t p; (p = l.find("[m](")) != AnsiString::npos;) {
            AnsiString tail = l.substr(p);
            if (!TakeBookmark(tail))
                return BesideRest;
            l = l.substr(0, p) + tail;
        }
        SetLines({MeasuredParagraphLine(l)}, n, true);
    }
    return BesideRest;
}

void TScreenPass::Object1(const AnsiString &line)
{
    const int index = int(S.LayoutLines.size()), source = I;
    S.LayoutLines.push_back(TrimRight(line));
    I++;
    int sw = 0, sh = 0;
    SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, sw, sh);
    SameLine = false;
    if (Starts(line, "[o]")) {
        if (Obj.Open) { // objects do not nest: the earlier one ends here
            L = Obj.SavedLeft;
            W = Obj.SavedWidth;
        }
        Obj = TOpenObject{};
        Obj.Open = true;
        Obj.A = ReadObjectAttrs(line);
        if (!Obj.A.NumbersFit) {
            TagError(TrimRight(line));
            return;
        }
        Obj.SavedLeft = L;
        Obj.SavedWidth = W;
        ObjOpenIndex = index;
        ObjOpenY = Y;
        Y += 3 * sw + ToPrinter(Obj.A.AddOfTop, S.ScreenDivX);
        if (Obj.A.FgType != 2 && Obj.A.OfLine == 0) {
            L = L0 + (ShA + 3) * sw;
            W -= 6 * sw;
        }
        // The shape as paper draws it at the closing line (the text width stays till then).
        const TObjectAttrs &a = Obj.A;
        const int pen = ToPrinter(a.PenWdh, S.ScreenDivX) / 2;
        const int x1 = L0 + (ShA + a.OfLine) * sw + ToPrinter(a.AddOfLine, S.ScreenDivX);
        const int x2 = a.WdLine == 0 ? x1 + W + 6 * sw : x1 + (a.WdLine + 6) * sw + ToPrinter(a.AddWdLine, S.ScreenDivX);
        WarnOffPaper(Ansi("Обрисовка"), source, ObjectOffPaper(x1 - pen, x2 + pen, S.PageWidthPx));
    } else if (Obj.Open) {
        Y += 3 * sw + ToPrinter(Obj.A.AddOfBot, S.ScreenDivX);
        L = Obj.SavedLeft;
        W = Obj.SavedWidth;
        Obj.Open = false;
    }
}

// A line of an open object meets the page bottom: the whole object moves to the next page, or,
// when it already starts the page or cannot fit on one, it goes on over the page end (its frame
// drawn on each page).
// True when the line was placed.
bool TScreenPass::ObjectPageEnd(int height)
{
    const int previous = S.PageEnds.empty() ? 0 : StrToIntDef(S.PageEnds.back(), 0);
    if (ObjOpenIndex <= previous)
        return false;
    int done = Y - ObjOpenY;
    // An object that cannot fit on a page of its own goes on over the page end from here: moving
    // it would leave this page empty below the lines before it.
    if (done + height + ObjectRestAtLeast(height) > H + S.PageBottomSlack)
        return false;
    NewPage(ObjOpenIndex);
    ObjOpenY = T;
    Y = T + done;
    if (Y + height > H + T + S.PageBottomSlack)
        return false;
    Y += height;
    LastHeight = height;
    return true;
}

int TScreenPass::ObjectRestAtLeast(int lineHeight)
{
    // The lines of the piece being set, then the source lines up to the closing line: a plain
    // line gives at least one layout line and a paragraph (its lines joined) at least one, a
    // long one at least one per half again as many characters as fit the width on average
    // (narrowed gaps and narrow letters fit more).
    const double perLine = 1.5 * std::max(1, PrinterCharsInWidth(S.CurFontName, S.CurPSize, W, S.FontSizeDelta));
    size_t lines = size_t(std::max(0, LinesAfter)), chars = 0;
    bool inParagraph = false;
    auto add = [&](size_t n) { lines += std::max<size_t>(1, size_t(double(n) / perLine)); };
    for (size_t k = size_t(I) + 1; k < Src.size() && lines * size_t(lineHeight) <= size_t(H); ++k) {
        const AnsiString t = Trim(Src[k]);
        if (StartsAny(t, {"[/o]", "[o]"}))
            break;
        const size_t n = DrawnCharsAtMost(t);
        const bool opens = StartsAny(t, {"[p]", "[pp]"});
        if (inParagraph && (opens || t.empty() || StartsAny(t, {"[g]", "[t]", "[l]", "[h", "[sz]", "[sh]", "[pg]"}))) {
            add(chars); // a paragraph ends before a new one, a blank line or a block
            inParagraph = false;
        }
        if (opens || inParagraph) {
            chars = (inParagraph ? chars : 0) + n;
            inParagraph = !Has(t, "[/p]");
            if (!inParagraph)
                add(chars);
        } else if (n > 0) {
            add(n);
        }
    }
    if (inParagraph)
        add(chars);
    int sw = 0, sh = 0;
    SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, sw, sh);
    return int(std::min(lines * size_t(lineHeight), size_t(H) + 1)) + 3 * sw;
}

// ---------------------------------------------------------------- phase 2

int TScreenPass::Picture2(int i, const AnsiString &line)
{
    TPictureAttrs a = ReadPictureAttrs(line);
    AnsiString file = PictureFileName(a.Src);
    QImage img = LoadDocumentPicture(file);
    if (img.isNull()) {
        PictureError(file);
        return i + 1;
    }
    TPictureSize s = PictureSize(a, img.width(), img.height(), 1.0, 1.0);
    const int titleSize = TitleSize(S.CurFSize, a);
    int boxH = s.BoxH;
    if (!Trim(a.Title).empty())
        boxH += TitleHeight(Scr(), S.CurFontName, titleSize, a.Title, true) +
                int(Round(ScrSpaceH / 2.0));
    // The room a wide title takes as on paper, so that the text beside it breaks alike.
    int titleW = 0;
    TitleHeight(Prn(), S.CurFontName, TitleSize(S.CurPSize, a), a.Title, false, &titleW);
    s.TitleW = int(Round(titleW / S.ScreenDivX));
    SameLine = false;
    TPicturePlace p = PlacePicture(Zone, a, s, boxH, PictureNeighbour(S.LayoutLines, i, PageFirst), i, Y,
                                   S.PageWidthPx, L, BlockGap, RowWrapOf(S, i));
    DrawPicture(Scr(), img, p.Rect, s);
    TBlockTarget target = BlockTargetOf(S, S.CurFontName, S, S.BaseFSize, P.seAbzSize);
    int ty = p.Rect.Bottom + s.vb + int(Round(ScrSpaceH / 2.0)); // half a line below the frame
    // The title where paper puts it, each line as wide as there at most: one that the screen's
    // letters make wider is narrowed to it rather than run past the text.
    const int titleX = CaptionLeft(p.Rect, s.TitleW, p.CaptionLeft, p.CaptionRight);
    for (const AnsiString &line : TitleLines(a.Title)) {
        int paperW = 0, shownW = 0;
        TitleHeight(Prn(), S.CurFontName, TitleSize(S.CurPSize, a), line, false, &paperW);
        TitleHeight(Scr(), S.CurFontName, titleSize, line, true, &shownW);
        const int room = int(Round(paperW / S.ScreenDivX));
        DrawTextBlock(S, target, Scr(), S.CurFontName, titleSize, {line}, titleX, ty, -1, shownW > room ? room : 0);
    }
    Y = Zone.Top + p.Taken;
    LastHeight = p.Taken;
    return BesideText2(i + 1, a);
}

int TScreenPass::BesideText2(int i, const TPictureAttrs &a)
{
    if ((a.Align != "left" && a.Align != "right") || !OneSided(Zone))
        return i;
    const bool left = a.Align == "left";
    int y = Zone.Top;
    int next = TextBeside2(i, left ? L + Zone.Width : L, Zone.Top, y, left);
    if (next < NextPageStart && Starts(TrimLeft(S.LayoutLines[size_t(next)]), "[l]") &&
        !S.ListsBelowPicture.count(next)) {
        ListBesidePicture(Flow, {Zone.Top, Zone.Height, Zone.Width}, left, y);
        return next;
    }
    Y = std::max(Y, y);
    return next;
}

// Draws the "[pf](w)" block at i (a size line in front applies to it) from top at x; y: below
// the block (top when there is none). Returns the index after it. toEdge: the block ends at the
// text's right edge, as on paper (the boxes before it rounded one by one may miss it).
int TScreenPass::TextBeside2(int i, int x, int top, int &y, bool toEdge)
{
    y = top;
    if (i + 1 < NextPageStart && Starts(S.LayoutLines[size_t(i)], "[sz]") &&
        Starts(S.LayoutLines[size_t(i + 1)], "[pf](")) {
        ApplySize(S.LayoutLines[size_t(i)], true);
        ++i;
    }
    TStrings block;
    int width = 0;
    bool closes = false;
    int next = CollectBesideText(S.LayoutLines, i, NextPageStart, block, width, &closes);
    if (next == i)
        return i;
    if (toEdge && width > 0)
        x = L + int(Round(W / S.ScreenDivX)) - int(Round(width / S.ScreenDivX));
    TBlockTarget target = BlockTargetOf(S, S.CurFontName, S, S.BaseFSize, P.seAbzSize);
    target.EndsParagraph = closes;
    target.LineTops = &S.LineTops;
    target.LineBottoms = &S.LineBottoms;
    target.LineIndexes = &S.LineIndexes;
    DrawTextBlock(S, target, Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, block, x, y, i,
                  int(Round(width / S.ScreenDivX)));
    return next;
}

// An object's space width on the preview: the printer's, scaled (so that its margins match the
// page's).
int TScreenPass::ObjectSpace2(int *printerSpace)
{
    int psw = 0, psh = 0;
    SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, psw, psh);
    if (printerSpace)
        *printerSpace = psw;
    return int(Round(psw / S.ScreenDivX));
}

void TScreenPass::OpenObject2(const AnsiString &line, bool continued)
{
    int psw = 0;
    const int sw = ObjectSpace2(&psw);
    OpenObject(Obj, line, ShA, {sw, psw / S.ScreenDivX, psw, L0, 1.0}, L, W, Y, continued);
    SavedPaperIndent = PaperIndent;
    if (Obj.A.FgType != 2 && Obj.A.OfLine == 0) // as paper moves its text in
        PaperIndent = (ShA + 3) * psw + int(Round(Obj.A.AddOfLine * S.ScreenDivX));
}

int TScreenPass::Object2(int i, const AnsiString &line)
{
    const int sw = ObjectSpace2();
    SameLine = false;
    if (Starts(line, "[o]")) {
        if (Obj.Open)
            CloseObject2(Y);
        OpenObject2(line, false);
    } else if (Obj.Open) {
        CloseObject2(Y + Obj.A.AddOfBot);
        Y += 3 * sw + Obj.A.AddOfBot;
        PlainLoose = true;
    }
    return i + 1;
}

void TScreenPass::CloseObject2(int bottom)
{
    const TObjectAttrs &a = Obj.A;
    int psw = 0;
    ObjectSpace2(&psw);
    // Where the page has its edges, scaled: the frame stands where it prints.
    const int from = (Obj.Shift + a.OfLine) * psw;
    const int to = a.WdLine == 0 ? from + W + 6 * psw : from + (a.WdLine + 6) * psw;
    const int x1 = L0 + int(Round(from / S.ScreenDivX)) + a.AddOfLine;
    const int x2 = L0 + int(Round(to / S.ScreenDivX)) + a.AddOfLine + (a.WdLine == 0 ? 0 : a.AddWdLine);
    DrawObjectShape(Scr(), a, x1, Obj.Top, x2, bottom, a.PenWdh, int(Round(3 * psw / S.ScreenDivX)));
    L = Obj.SavedLeft;
    PaperIndent = SavedPaperIndent;
    W = Obj.SavedWidth;
    Obj.Open = false;
}
