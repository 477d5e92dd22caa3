#include "generator/Ufunc5sRender.h"

#include "generator/Ufunc5sText.h"

#include "formula/ExprMake.h"
#include "generator/Ufunc5sBlock.h"
#include "generator/Ufunc5sBreak.h"
#include "generator/Ufunc5sFit.h"
#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sTable.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Images.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/PrintJob.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/QtCanvas.h"
#include "util/UfuncExtrMarkup.h"
#include "util/UfuncExtrTable.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

using namespace gen;

namespace {

// Page images measure fonts at the page device's resolution, so sizes in points are used as
// they are (the same pixel sizes as the printer's).
constexpr int PagePpiY = int(PageDevice.Height / 11.69);
constexpr double PrnToScreenScale = double(PagePpiY) / ScreenPixelsPerInch;

int U(int screenPixels) { return int(Trunc(screenPixels * double(PagePpiY) / ScreenPixelsPerInch)); }

// The two logos, decoded once per process; a missing or broken file is skipped.
const QImage &Logo(int which)
{
    static std::map<int, QImage> cache;
    auto it = cache.find(which);
    if (it == cache.end()) {
        AnsiString file = LogoFileName(which != 0);
        QImage img = FileExists(file) ? LoadPicture(file) : QImage();
        it = cache.emplace(which, img).first;
    }
    return it->second;
}

} // namespace

namespace {
int TitleWidth(const AnsiString &t, int size)
{
    TChainOptions opt;
    opt.Phase2 = true;
    PExpr c = BuildChain(LinksToText(t), PrinterCanvas(), "Times New Roman", size, opt);
    return c ? c->GetWidth() : 0;
}
} // namespace

int DecorationPixels(int screenPixels) { return U(screenPixels); }

AnsiString LogoFileName(bool first) { return InFilesFolder() + (first ? "logot01.jpg" : "logot00.jpg"); }

int TitleLogoWidth(int size)
{
    return U(55) + TitleWidth("1  ", size) - TitleWidth("1", size); // the logo and two blanks
}

TStrings BreakTitleLine(const AnsiString &line, const AnsiString &open, const AnsiString &close, int size, int room)
{
    auto width = [&](const AnsiString &t) { return TitleWidth(open + t + close, size); };
    if (room <= 0 || width(line) <= room)
        return {line};
    // Words: at blanks outside a link's quoted text.
    TStrings words(1);
    bool quoted = false;
    for (char ch : line) {
        quoted = ch == '"' ? !quoted : quoted;
        if (ch == ' ' && !quoted) {
            if (!words.back().empty())
                words.emplace_back();
        } else {
            words.back() += ch;
        }
    }
    TStrings out;
    AnsiString cur;
    for (const AnsiString &w : words) {
        if (w.empty())
            continue;
        const AnsiString next = cur.empty() ? w : cur + " " + w;
        if (!cur.empty() && width(next) > room) {
            out.push_back(cur);
            cur = w;
        } else {
            cur = next;
        }
    }
    if (!cur.empty() || out.empty())
        out.push_back(cur);
    CarryStylesAcrossLines(out, 0);
    return out;
}

TNumberPlace NumberPlace(const TSpecSetParams &P, const AnsiString &baseFont, int page, int size, int left, int right,
                         bool firstLogo)
{
    const int n = P.seStartNum + page - 1;
    if (P.cbNumAllPage || (n == 1 && !P.cbNumOnePage))
        return {};
    TChainOptions opt;
    opt.Phase2 = true;
    PExpr chain = BuildChain(IntToStr(n), PrinterCanvas(), baseFont, size, opt);
    if (!chain)
        return {};
    const int item = std::clamp(P.rgNumPage, 0, 7);
    int place = item % 4;
    if (place == 3)
        place = n % 2 == 1 ? 2 : 1;
    const int w = chain->GetWidth();
    // centred on its width; at the left of the bottom row of the first page, past its logo
    const int x = place == 0   ? int(Trunc((PageDevice.Width - w) / 2.0))
                  : place == 1 ? left + (firstLogo && item >= 4 ? TitleLogoWidth(size) : 0)
                               : right - w;
    return {true, item < 4, x, x + w};
}

bool FirstPageLogo(const TGeneratorState &state, int page) { return page == 1 && state.LogoEnabled && !Logo(1).isNull(); }

int TitleBodyPitch(const TGeneratorState &S, int page)
{
    const TPageEntry &e = S.PageEntries[size_t(std::clamp(page, 1, int(S.PageEntries.size())) - 1)];
    int w = 1, h = 1;
    SpaceMetrics(PrinterCanvas(), e.CurFontName, S.CurPSize + e.FontSizeDelta, w, h);
    return h;
}

TTitlePlan PlanTitle(const TSpecSetParams &P, const AnsiString &text, const TTitlePage &g)
{
    static const char *open[] = {"", "[i]", "[b]", "[u]"}, *close[] = {"", "[/i]", "[/b]", "[/u]"};
    const bool top = g.Top;
    const int n = P.seStartNum + g.Page - 1, size = g.Size;
    const int style = std::clamp(top ? P.cmbTopStyle : P.cmbDownStyle, 0, 3);
    int align = top ? P.cmbTopAlign : P.cmbDownAlign;
    if (align == 3) // book: the title on the side opposite a book-placed number
        align = n % 2 == 1 ? 1 : 2;
    const bool numbers = !P.cbNumAllPage && (n != 1 || P.cbNumOnePage);
    const bool numberLeft = numbers && P.rgNumPage == (top ? 1 : 5), numberRight = numbers && P.rgNumPage == (top ? 2 : 6);
    // The number is printed in the document's font: the title keeps two blanks from it as printed.
    const int clear = TitleWidth(IntToStr(n) + "  ", size) - TitleWidth(IntToStr(n), size);
    const int numberGap = (g.Number.Shown ? g.Number.Right - g.Number.Left : 0) + clear;
    const int logo = g.FirstLogo && !top ? TitleLogoWidth(size) : 0;
    const int L = g.Left, R = g.Left + g.TextWidth;
    TTitlePlan plan;
    plan.Left = L + logo + (align == 1 && numberLeft ? numberGap : 0);
    plan.Right = align == 0 ? R - logo : R - (align == 2 && numberRight ? numberGap : 0);
    const int room = std::max(1, plan.Right - plan.Left);
    auto shown = [](const AnsiString &line) { return Trim(StripStyleTags(LinksToText(line), false)); };
    // Lines wider than their room are broken at their blanks.
    std::vector<TTitleLine> lines;
    TChainOptions opt;
    opt.Phase2 = true;
    for (const AnsiString &written : SplitAtBreaks(ExpandSpTags(text.empty() ? AnsiString(" ") : text, " ")))
        for (const AnsiString &l : BreakTitleLine(written, open[style], close[style], size, room)) {
            TTitleLine d;
            d.Text = AnsiString(open[style]) + l + close[style];
            PExpr chain = BuildChain(LinksToText(d.Text), PrinterCanvas(), "Times New Roman", size, opt);
            d.W = chain ? chain->GetWidth() : 0;
            d.H = chain ? chain->GetHeight() : 0;
            d.Cut = d.W > room;
            d.X = d.Cut || align == 1 ? plan.Left
                  : align == 0       ? int(Trunc((PageDevice.Width - d.W) / 2.0))
                                     : plan.Right - d.W;
            lines.push_back(std::move(d));
        }
    // The pitch of its lines: the body's line height, or the title's own when it is taller.
    int pitch = g.BodyPitch;
    for (const TTitleLine &d : lines)
        pitch = std::max(pitch, d.H);
    // The line on the number's row that would meet the number: the title moves a row away
    // from it (up for the top title, down for the bottom one).
    const TTitleLine &onRow = top ? lines.back() : lines.front();
    const int away = g.Number.Meets(top, onRow.X, std::min(onRow.W, room), clear) ? pitch : 0;
    // Its zone: between the paper's edge and its rule (a pen two pixels wide).
    const int c = int(lines.size()), B = g.TopMargin + g.TextHeight;
    const int from = top ? 0 : B + U(15) + 2, to = top ? g.TopMargin - U(15) - 1 : PageDevice.Height;
    for (int i = 1; i <= c; ++i) {
        TTitleLine &d = lines[size_t(i - 1)];
        d.Y = top ? g.TopMargin - U(35) - (c - i) * pitch - away : B + U(20) + (i - 1) * pitch + away;
        if (d.Y < from || d.Y + d.H > to) {
            if (!IsBlank(shown(d.Text)))
                plan.Lost.push_back(shown(d.Text));
            continue;
        }
        if (d.Cut)
            plan.Cut.push_back(shown(d.Text));
        plan.Lines.push_back(std::move(d));
    }
    return plan;
}

namespace {

class TPageRenderer {
public:
    TPageRenderer(const TGeneratorState &state, const TSpecSetParams &params, TRenderLinks &links)
        : S(state), P(params), Links(links)
    {
    }

    // Draws the page on `image` (made here when it is null: 600-dpi RGB888).
    // Draws the page on image (null: a new one; white: it is a white page already).
    bool DrawPage(int page, QImage &image, bool white = false);
    bool Failed = false;
    AnsiString Error; // why drawing failed, for the caller to show

private:
    const TGeneratorState &S;
    const TSpecSetParams &P;
    TRenderLinks &Links;

    // Pen state.
    AnsiString CurFontName;
    int FontSizeDelta = 0, SavedSizeDelta = 0;
    int ShiftLeft = 0, ShiftRight = 0;
    int PenY = 0, LineLeft = 0, LineWidth = 0, SpaceWidth = 1, SpaceHeight = 1, LineHeight = 0;
    bool JoinFlag = false;
    int JoinX = 0, PrevLineHeight = 0, PrevMid = 0;
    // The row being drawn: its top and its midline below it, the most its pieces so far fall
    // below the midline; RowStart: the layout line whose text is drawn next, when it may start a
    // row of pieces (-1: none).
    int RowTop = 0, RowRise = 0, RowFall = 0, RowStart = -1;
    // Opens a row at a line whose midline lies mid below its top, unless it joins the row
    // before; the row's midline lies as low as any of its pieces needs.
    void OpenRow(const AnsiString &line, int mid);
    bool ContAbz = false;
    bool ObjectFresh = false; // an object opened and no text line drawn in it yet
    int Page = 0;
    TCanvas *C = nullptr;

    const int L = S.LeftMargin, T = S.TopMargin, TW = S.TextWidth, TH = S.TextHeight;

    int Size() const { return S.CurPSize + FontSizeDelta; }
    void Measure() { SpaceMetrics(*C, CurFontName, Size(), SpaceWidth, SpaceHeight); }
    void Geometry()
    {
        LineLeft = L + ShiftLeft * SpaceWidth;
        LineWidth = TW - ShiftRight * SpaceWidth;
    }
    void SetFontFromTag(const AnsiString &line);
    // A state for breaking lines and drawing text blocks: the switches they read and the size
    // delta, none of the document's lists (a copy of those would cost a page's time).
    TGeneratorState Scratch(int sizeDelta) const
    {
        TGeneratorState t;
        t.FontSizeDelta = sizeDelta;
        t.NoHyphenation = S.NoHyphenation;
        t.HyphMode = S.HyphMode;
        t.BaseFontName = S.BaseFontName;
        t.CurFontName = CurFontName;
        return t;
    }
    int SavedDeltaAt(int first) const;
    void Decorations();
    void Title(bool top, int size, const TNumberPlace &number);
    // The first page's logo stands beside the bottom row (top: asked of the top row).
    bool FirstLogoBelow(bool top) const { return !top && Page == 1 && S.LogoEnabled && !Logo(1).isNull(); }
    int DrawLine(int i, int end);
    void Paragraph(AnsiString line, int i);
    AnsiString Links_(AnsiString line, bool heading, int extra);
    std::vector<size_t> LinesLinks; // the link slots written by the last Links_ call
    AnsiString Fit(AnsiString line, int width, bool justify, bool leadingGap = false, bool *fits = nullptr);
    AnsiString FitJoined(const AnsiString &text, int width, bool justify);
    // A full row set in pieces: where each piece ends, the row's spare shared by all their gaps;
    // RowNext: the piece drawn next.
    std::vector<int> RowRooms;
    size_t RowNext = 0;
    bool ListRowJudged = false; // a list row of pieces was judged whole: not full, its pieces are not spread
    std::vector<int> PlanRow(int i, const AnsiString &first, int width, bool list = false);
    // The next piece of the planned row (its text as joined) set to end where the plan ends it;
    // false when no row is planned.
    bool RowPiece(AnsiString &text);
    void Draw(const AnsiString &line, bool allowRaise);
    // The heading block at i; headingLine given: an open heading's following lines that run on
    // from i at the top of the page.
    int Heading(int i, int end, const AnsiString *headingLine = nullptr);
    int Picture(int i);
    int Object(int i);
    void CloseObject(int bottom);
    // Opens the object of the "[o]" line at PenY; continued: on a page it runs on to.
    void OpenObject(const AnsiString &line, bool continued);
    int Table(int i);
    int ListLine(int i);
    int ListHeader(int i, const AnsiString &headerLine, bool continued);
    TListDraw List;
    int PageFirst = 0, PageEnd = 0;
    TPictureZone Zone;
    TListFlow Flow;
    int TextBeside(int i, int x, int top, int &y);
    TOpenObject Obj;
    int Px(int screenPixels) const { return int(Round(screenPixels * S.ScreenDivX)); }
};

void TPageRenderer::SetFontFromTag(const AnsiString &line)
{
    ApplyFontTag(line, {CurFontName, FontSizeDelta, SavedSizeDelta, ListBaseFont(List, S.BaseFontName)});
    GeneratorContext().CurFontName = CurFontName;
}

// The font change of a layout line ("[fn](" alone or after "[p]"/"[pp]"), or empty.
AnsiString FontLineOf(const AnsiString &line)
{
    const AnsiString t = WithoutParagraphTag(line);
    return Starts(t, "[fn](") ? t : AnsiString();
}

// The size delta that a "[fn](0)" restores when met from layout line first on: the delta in force
// at the last other font change before it, replayed from the start of that change's page.
int TPageRenderer::SavedDeltaAt(int first) const
{
    for (int j = std::min(first, int(S.LayoutLines.size())) - 1; j >= 0; --j) {
        AnsiString f = FontLineOf(S.LayoutLines[size_t(j)]);
        int close = f.empty() ? 0 : FindClosingBracket(f, "(", ")", 5);
        if (close <= 0 || f.substr(5, size_t(close - 6)) == "0")
            continue;
        int page = 1, from = 0, end = 0;
        while (page < int(S.PageEnds.size()) && StrToIntDef(S.PageEnds[size_t(page - 1)], 0) <= j)
            ++page;
        PageLineRange(S, page, from, end);
        if (from >= j && page > 1) // the change opens its page
            return S.PageEntries[size_t(std::min(page, int(S.PageEntries.size())) - 1)].FontSizeDelta;
        const TPageEntry &e = S.PageEntries[size_t(std::clamp(page, 1, int(S.PageEntries.size())) - 1)];
        AnsiString font = e.CurFontName;
        int delta = e.FontSizeDelta, saved = SavedDeltaAt(from);
        for (int k = from; k < j; ++k) {
            AnsiString t = TrimLeft(S.LayoutLines[size_t(k)]);
            if (Starts(t, "[sz]")) {
                AnsiString v = GetSizeTag(t);
                if (!v.empty() && IsInteger(v))
                    delta = ClampedInt(v, MinSizeOffset, MaxSizeOffset, delta);
            } else if (AnsiString fl = FontLineOf(t); !fl.empty()) {
                ApplyFontTag(fl, {font, delta, saved, S.BaseFontName});
            }
        }
        return delta;
    }
    return 0;
}

void TPageRenderer::Title(bool top, int size, const TNumberPlace &number)
{
    bool on = top ? P.cbTopColont : P.cbDownColont;
    bool onFirst = top ? P.cbTopOnePage : P.cbDownOnePage;
    if (!on || (Page == 1 && !onFirst))
        return;
    // The title as written: its links get slots of this render's own, one per page, whatever
    // pages the preview drew.
    AnsiString t = top ? P.cmbTopColont : P.cmbDownColont;
    RegisterLinks(t, {Links.LinkTargets, Links.LinkLefts, Links.LinkRights, Links.LinkTops, Links.LinkBottoms,
                      Links.LinkRecs}); // a bad tag (the preview reports it) stays text
    const TTitlePlan plan = PlanTitle(P, t, {top, Page, size, number, TitleBodyPitch(S, Page), FirstLogoBelow(false), L, T, TW, TH});
    const int style = std::clamp(top ? P.cmbTopStyle : P.cmbDownStyle, 0, 3);
    static const char *open[] = {"", "[i]", "[b]", "[u]"};
    TChainOptions opt;
    opt.Phase2 = true;
    for (const TTitleLine &d : plan.Lines) {
        // Links: their rectangles relative to the line start, then moved by its x.
        AnsiString line = d.Text;
        const std::vector<TLinkSpan> spans = LinkSpans(*C, "Times New Roman", size, line);
        for (size_t from = 0, n = 0;; ++n) {
            size_t p = 0, cl = 0;
            int k = -1;
            AnsiString text;
            if (!FindLink(line, from, p, k, text, cl))
                break;
            AnsiString prefix = line.substr(0, p), rest = line.substr(cl);
            int a = n < spans.size() ? spans[n].Left : 0;
            int ha = CanvasRichTextMetric(*C, "Times New Roman", size, open[style] + StripStyleTags(prefix, true), 1, 0, 0, 0);
            int lw = n < spans.size() ? spans[n].Width : 0;
            int lh = CanvasRichTextMetric(*C, "Times New Roman", size, open[style] + text, 1, 0, 0, 0);
            int hr = CanvasRichTextMetric(*C, "Times New Roman", size, open[style] + rest, 1, 0, 0, 0);
            int dy = ((ha == 0 || ha == lh) && (hr == 0 || hr == lh)) ? 0
                                                                     : int(Round(std::max(ha, hr) / 2.0)) - int(Round(lh / 2.0));
            if (k >= 0 && size_t(k) < Links.LinkTargets.size()) {
                const size_t kk = size_t(k);
                Links.LinkLefts[kk] = IntToStr(d.X + a);
                Links.LinkRights[kk] = IntToStr(d.X + a + lw);
                Links.LinkTops[kk] = IntToStr(d.Y + dy);
                Links.LinkBottoms[kk] = IntToStr(d.Y + dy + lh);
                Links.LinkRecs[kk] = text + "%" + IntToStr(lw) + "%" + IntToStr(lh) + "%" + IntToStr(Page);
            }
            AnsiString blue = "[cl](blue)" + text + "[cl](none)";
            line = prefix + blue + rest;
            from = p + blue.size();
        }
        PExpr chain = BuildChain(line, *C, "Times New Roman", size, opt);
        if (!chain)
            continue;
        const TRect saved = C->ClipRect(); // a line wider than its room is cut at its edges
        if (d.Cut)
            C->SetClipRect({std::max(plan.Left, saved.Left), saved.Top, std::min(plan.Right, saved.Right), saved.Bottom});
        chain->Draw(d.X, d.Y, 0, 0);
        if (d.Cut)
            C->SetClipRect(saved);
    }
    C->Pen = TPen{clBlack, 2, TPenStyle::psSolid};
    int ry = top ? T - U(15) : T + TH + U(15);
    C->MoveTo(L, ry);
    C->LineTo(L + TW, ry);
    C->Pen = TPen{};
}

void TPageRenderer::Decorations()
{
    AnsiString savedFont = CurFontName;
    int savedDelta = FontSizeDelta;
    CurFontName = "Times New Roman";
    FontSizeDelta = 0;
    GeneratorContext().CurFontName = CurFontName;
    const int size = TitleSize(P);
    const int n = P.seStartNum + Page - 1;
    const int R = L + TW;
    const int topRow = T - U(35), bottomRow = T + TH + U(20);
    const TNumberPlace number = NumberPlace(P, S.BaseFontName, Page, size, L, R, FirstLogoBelow(false));
    if (number.Shown) {
        TChainOptions opt;
        opt.Phase2 = true;
        if (PExpr chain = BuildChain(IntToStr(n), *C, S.BaseFontName, size, opt))
            chain->Draw(number.Left, number.Top ? topRow : bottomRow, 0, 0);
    }
    Title(true, size, number);
    Title(false, size, number);
    CurFontName = savedFont;
    FontSizeDelta = savedDelta;
    GeneratorContext().CurFontName = CurFontName;
    if (S.LogoEnabled) {
        const QImage &even = Logo(0);
        if (!even.isNull()) {
            if (n % 2 == 0)
                C->StretchDraw(TRect{L - U(25), topRow - U(10), L - U(5), topRow + U(15)}, even);
            else
                C->StretchDraw(TRect{R + U(5), topRow - U(10), R + U(25), topRow + U(15)}, even);
        }
        const QImage &first = Logo(1);
        if (Page == 1 && !first.isNull())
            C->StretchDraw(TRect{L, bottomRow, L + U(55), bottomRow + U(30)}, first);
    }
}

AnsiString TPageRenderer::Links_(AnsiString line, bool heading, int extra)
{
    const int size = Size() + extra;
    LinesLinks.clear();
    if (!heading)
        line = ResolvePageRefs(line, Links.LinkTargets, Links.BookmarkRecs, P.cbNumOnePage, P.seStartNum);
    // Where each link is drawn: the styles of the whole line count, those before it too.
    const std::vector<TLinkSpan> spans = LinkSpans(*C, CurFontName, size, line);
    // A formula raises the line's midline; a link's text sits on it, not at the line's top.
    const int midA = CanvasRichTextMetric(*C, CurFontName, size, LinksToText(line), 2, 0, 0, 0);
    size_t n = 0;
    for (size_t from = 0;;) {
        size_t p = 0, cl = 0;
        int k = -1;
        AnsiString text;
        if (!FindLink(line, from, p, k, text, cl))
            break;
        bool valid = k >= 0 && size_t(k) < Links.LinkTargets.size();
        AnsiString before = line.substr(0, p), rest = line.substr(cl);
        AnsiString styleTag;
        for (const char *tag : {"[i]", "[b]", "[u]"})
            if (Ends(before, tag))
                styleTag = tag;
        AnsiString k1 = styleTag.empty() ? text : styleTag + text + "[/" + styleTag.substr(1);
        if (valid && n < spans.size()) {
            const int wb = spans[n].Left, lw = spans[n].Width;
            int lh = CanvasRichTextMetric(*C, CurFontName, size, k1, 1, 0, 0, 0);
            int midK = CanvasRichTextMetric(*C, CurFontName, size, k1, 2, 0, 0, 0);
            int left = LineLeft + wb + (JoinFlag ? JoinX : 0);
            // Where Draw puts the line's top: on its row's midline.
            OpenRow(line, midA);
            int top = RowTop + RowRise - midA;
            top += std::max(0, midA - midK);
            size_t kk = size_t(k);
            Links.LinkLefts[kk] = IntToStr(left);
            Links.LinkRights[kk] = IntToStr(left + lw);
            Links.LinkTops[kk] = IntToStr(top);
            Links.LinkBottoms[kk] = IntToStr(top + lh);
            Links.LinkRecs[kk] = text + "%" + IntToStr(lw) + "%" + IntToStr(lh) + "%" + IntToStr(Page);
            LinesLinks.push_back(kk);
        }
        ++n;
        AnsiString blue = "[cl](blue)" + text + "[cl](none)";
        line = before + blue + rest;
        from = p + blue.size();
    }
    return line;
}

// Fits a paragraph line (links still in their short form) to the width: a full line is
// stretched to it, a line too wide is narrowed; justify false narrows only.
AnsiString TPageRenderer::Fit(AnsiString line, int width, bool justify, bool leadingGap, bool *fits)
{
    const int size = Size();
    line = ResolvePageRefs(line, Links.LinkTargets, Links.BookmarkRecs, P.cbNumOnePage, P.seStartNum);
    if (justify && leadingGap) // joined text: full by its width without the blanks its breaking spread
        line = FullWithSingleGaps(*C, CurFontName, size, line, width, S.PosTolerance);
    const int w = DrawnLineWidth(*C, CurFontName, size, line);
    const bool full = justify && std::abs(CanvasCharsInWidth(*C, CurFontName, size, width, 0) -
                                          CanvasCharsInWidth(*C, CurFontName, size, w, 0)) <= S.PosTolerance;
    if (full && w < width && !leadingGap) { // set again at the width, its spare spread over its gaps, as on the preview
        TStrings in{line}, out;
        TGeneratorState scratch = Scratch(0); // the size passed holds the delta already
        TBreakEnv env{scratch, P.seAbzSize};
        BreakParagraph(env, *C, CurFontName, size, in, out, -width, false, 0);
        if (!out.empty())
            line = out[0];
    }
    return FitLine(*C, CurFontName, size, line, width, full, fits, leadingGap);
}

std::vector<int> TPageRenderer::PlanRow(int i, const AnsiString &first, int width, bool list)
{
    auto resolved = [&](const AnsiString &t) {
        return ResolvePageRefs(t, Links.LinkTargets, Links.BookmarkRecs, P.cbNumOnePage, P.seStartNum);
    };
    const TRowPlan plan{S.LayoutLines, i, resolved(first), CurFontName, FontSizeDelta, SavedSizeDelta,
                        ListBaseFont(List, S.BaseFontName), S.CurPSize, width, S.PosTolerance, resolved, list};
    return PlanRowRooms(plan, *C, S.CurPSize, width);
}

bool TPageRenderer::RowPiece(AnsiString &text)
{
    if (RowNext == 0 || RowNext >= RowRooms.size())
        return false;
    const int room = RowRooms[RowNext++] - JoinX;
    text = SetRowPiece(*C, CurFontName, Size(),
                       ResolvePageRefs(text, Links.LinkTargets, Links.BookmarkRecs, P.cbNumOnePage, P.seStartNum), room);
    return true;
}

// A line joined after what stands on its row, set in the room that leaves of width: spread when
// justify, its letters closer when its gaps cannot make it (in the caller's spacing guard).
AnsiString TPageRenderer::FitJoined(const AnsiString &text, int width, bool justify)
{
    return FitCloser(*C, [&](bool &fits) { return Fit(text, std::max(1, width - JoinX), justify, true, &fits); });
}

void TPageRenderer::Draw(const AnsiString &line, bool allowRaise)
{
    TChainInfo info;
    TChainOptions opt;
    opt.Phase2 = true;
    PExpr nodes = BuildStyledNodes(line, opt, &info);
    int size = Size();
    bool raised = allowRaise && info.RaiseMode != 0;
    if (raised && info.RaiseLevel >= 0)
        size = S.CurPSize - (info.RaiseLevel + 2) + FontSizeDelta;
    PExpr chain = WrapChain(std::move(nodes), *C, CurFontName, size);
    int h = chain ? chain->GetHeight() : 0, w = chain ? chain->GetWidth() : 0;
    int mid = chain ? chain->GetMidLineUp() : 0;
    int d = std::max(0, info.RaiseLevel);
    int x = LineLeft, y = PenY;
    if (raised) {
        JoinFlag = false;
        RowStart = -1;
        OpenRow(line, mid);
    }
    if (raised && info.RaiseMode == 1)
        y = PenY - int(Round(SpaceHeight / 4.0)) - int(Round(SpaceHeight / 8.0 * d));
    else if (raised)
        y = PenY + int(Round(SpaceHeight / 2.0)) + int(Round(SpaceHeight / 8.0 * d));
    else {
        // The pieces of a row share its midline; the row is as high as they need below it.
        if (JoinFlag)
            x = LineLeft + JoinX;
        else
            JoinX = 0;
        OpenRow(line, mid);
        y = RowTop + RowRise - mid;
    }
    JoinFlag = false;
    RowStart = -1;
    if (chain)
        chain->Draw(x, y, 0, 0);
    JoinX += w;
    PrevMid = mid;
    RowFall = std::max(RowFall, h - mid);
    LineHeight = std::max(SpaceHeight, RowRise + RowFall);
    PrevLineHeight = LineHeight;
    PenY = RowTop + LineHeight;
}

void TPageRenderer::OpenRow(const AnsiString &line, int mid)
{
    if (JoinFlag) {
        if (PenY != RowTop + PrevLineHeight) { // the line before was drawn as no row's piece
            RowTop = PenY - PrevLineHeight;
            RowRise = PrevMid;
            RowFall = PrevLineHeight - PrevMid;
        }
        return;
    }
    RowTop = PenY;
    RowRise = mid;
    RowFall = 0;
    if (RowStart >= 0 && RowStart < int(S.LayoutLines.size()) && JoinsNext(S.LayoutLines, RowStart))
        RowRise = std::max(mid, RowBandOf(S.LayoutLines, RowStart, line, CurFontName, FontSizeDelta, SavedSizeDelta,
                                          ListBaseFont(List, S.BaseFontName), *C, S.CurPSize)
                                    .Rise);
}

void TPageRenderer::Paragraph(AnsiString line, int i)
{
    const int width = LineWidth;
    AnsiString t = TrimLeft(line);
    // The first text line of an object is fitted only when it opens a paragraph.
    const bool objectFirst = ObjectFresh && !Starts(t, "[p");
    ObjectFresh = false;
    // A line filled by the line breaker, opening its paragraph or not, as on the preview.
    if (Has(line, "[fl]")) {
        if (Has(line, "[sp](0)")) {
            TStrings in{line.substr(line.find("[sp](0)"))}, out;
            TGeneratorState scratch = Scratch(0); // the size passed holds the delta already
            TBreakEnv env{scratch, P.seAbzSize};
            BreakParagraph(env, *C, CurFontName, Size(), in, out, -width, false, 0);
            Draw(out.empty() ? AnsiString(" ") : out[0], false);
            return;
        }
        for (const char *tag : {"[pp]", "[p]"})
            if (Starts(t, tag)) {
                t.erase(0, std::string_view(tag).size());
                break;
            }
        if (size_t p = t.find("[/p]"); p != AnsiString::npos)
            t.erase(p, 4);
        t.erase(t.find("[fl]"), 4);
        TStrings in{t}, out;
        TGeneratorState scratch = Scratch(0); // the size passed holds the delta already
        TBreakEnv env{scratch, P.seAbzSize};
        BreakParagraph(env, *C, CurFontName, Size(), in, out, -width, false, 0);
        AnsiString first = out.empty() ? AnsiString(" ") : out[0];
        Draw(Links_(Fit(first, width, true), false, 0), true);
        return;
    }
    // The last line of a paragraph keeps its blanks, as on the preview (a paragraph of one line
    // is fitted when it is full).
    const bool last = Ends(TrimRight(line), "[/p]") && !Starts(TrimLeft(line), "[p");
    int justify = ((ContAbz && !Has(line, "[p")) || objectFirst || last || JoinsNext(S.LayoutLines, i)) ? 0 : width;
    bool joined = JoinFlag;
    if (joined) { // the paragraph tag goes, the space before the joined text stays
        if (Starts(TrimLeft(line), "[p"))
            ContAbz = false;
        const AnsiString piece = JoinedPiece(line);
        // Set in the room the line it joins leaves (letters closer when its gaps cannot make it).
        TLetterSpacing spacing(*C);
        AnsiString set = piece;
        if (!RowPiece(set)) // a piece of a full row takes its share of the spare
            set = FitJoined(piece, width, justify != 0);
        Draw(Links_(set, false, 0), true);
        return;
    }
    RowRooms.clear();
    RowNext = 0;
    RowStart = i;
    if (Starts(TrimLeft(line), "[p")) {
        ContAbz = false;
        AnsiString l = TrimLeft(line);
        for (const char *tag : {"[pp]", "[p]"})
            if (Starts(l, tag)) {
                line = LeadingSpacesToSpTag(l);
                line.erase(0, std::string_view(tag).size());
                break;
            }
        if (Starts(TrimLeft(line), "[fn](")) {
            SetFontFromTag(line);
            return;
        }
    }
    if (Ends(line, "[/p]"))
        line.erase(line.size() - 4);
    if (IsBlank(line)) {
        Draw(" ", false);
        return;
    }
    // A full line is spread like the preview's, a link at its end too (its rectangle is measured
    // on the fitted line); no line is wider than its column. A full row of pieces in other fonts
    // is spread over the gaps of all of them.
    if (JoinsNext(S.LayoutLines, i) && !objectFirst && !(ContAbz && !Has(line, "[p")))
        RowRooms = PlanRow(i, line, width);
    if (!RowRooms.empty()) {
        RowNext = 1;
        const AnsiString first = WithSingleGaps(
            ResolvePageRefs(line, Links.LinkTargets, Links.BookmarkRecs, P.cbNumOnePage, P.seStartNum), false);
        line = FitLine(*C, CurFontName, Size(), first, RowRooms[0], true);
    } else {
        line = Fit(line, width, justify != 0);
    }
    Draw(Links_(line, false, 0), true);
}

int TPageRenderer::Heading(int i, int end, const AnsiString *headingLine)
{
    const bool goesOn = headingLine != nullptr;
    AnsiString t = TrimLeft(goesOn ? *headingLine : S.LayoutLines[size_t(i)]);
    int level = Starts(t, "[h1]") ? 1 : Starts(t, "[h2]") ? 2 : Starts(t, "[h3]") ? 3 : 0;
    ContAbz = false;
    ObjectFresh = false;
    AnsiString body = t.substr(t.find(']') + 1);
    // Blanks or a space tag (even of no blanks) in front of the title set it from the left.
    const bool centred = !Starts(body, " ") && !Starts(body, "[sp](");
    TStrings entries{TrimRight(body)}; // the blanks of an indent stay
    size_t e = entries[0].find("[/h]");
    if (e != AnsiString::npos) {
        AnsiString rest = entries[0].substr(e + 4);
        entries[0] = entries[0].substr(0, e);
        if (!IsBlank(rest))
            entries[0] += "[i]%[/i]" + rest;
    }
    // Going on from an earlier page: its first line, drawn there, is not drawn again.
    int k = goesOn ? i : i + 1;
    if (e == AnsiString::npos) {
        for (; k < end; ++k) {
            const AnsiString &l = S.LayoutLines[size_t(k)];
            if (IsBlank(l) || StartsAny(TrimLeft(l), {"[pp]", "[p]", "[g]", "[t]", "[h]", "[h1]", "[h2]", "[h3]", "[l]",
                                                      "[lh]", "[li]", "[/l]", "[sh]", "[sz]", "[o]", "[/o]"}))
                break;
            entries.push_back(Trim(l));
            if (Ends(TrimRight(l), "[/p]")) {
                ++k;
                break;
            }
        }
    }
    size_t from = goesOn ? 1 : 0;
    if (!goesOn && Has(entries[0], "[fl]")) { // filled by the line breaker, drawn as a paragraph line
        AnsiString first = entries[0];
        if (Ends(first, "[/p]"))
            first.erase(first.size() - 4);
        TStrings in{first}, out;
        TGeneratorState scratch = Scratch(0); // the size passed holds the delta already
        TBreakEnv env{scratch, P.seAbzSize};
        BreakParagraph(env, *C, CurFontName, Size(), in, out, LineWidth, false, 0);
        Draw(Links_(out.empty() ? AnsiString(" ") : out[0], false, 0), false);
        from = 1; // the lines gathered after it are drawn, not lost
    }
    TChainOptions opt;
    opt.Phase2 = true;
    // An indent of blanks before a left-aligned title, drawn at the text's size, in front of
    // every line of the heading.
    int indent = 0;
    if (!centred) {
        const AnsiString ex = ExpandLeadingSpTag(entries[0], " ");
        const size_t k = ex.find_first_not_of(' ');
        if (k != AnsiString::npos && k > 0) {
            indent = DrawnLineWidth(*C, CurFontName, Size(), ex.substr(0, k));
            entries[0] = ex.substr(k);
        }
    }
    for (size_t n = from; n < entries.size(); ++n) {
        AnsiString line = entries[n];
        if (n > 0 && Starts(line, "[fn](")) { // a font change inside the block: applied, not drawn
            SetFontFromTag(line);
            Measure();
            continue;
        }
        if (n > 0 && line == "[&]") // takes no room, as in the layout
            continue;
        if (Ends(line, "[/p]"))
            line.erase(line.size() - 4);
        const int extra = level;
        AnsiString title = line, rest;
        size_t pct = line.find("[i]%[/i]");
        if (pct != AnsiString::npos) {
            title = line.substr(0, pct);
            rest = line.substr(pct + 8);
        }
        if (n > 0 && rest.empty() && !IsBlank(title)) {
            // A following line of the block: nearly full, it is fitted to the width; none passes it.
            const int spare = LineWidth - indent - DrawnLineWidth(*C, CurFontName, Size() + extra, title);
            const bool full = spare > 0 && Round(double(spare) / SpaceWidth) <= S.PosTolerance;
            title = FitLine(*C, CurFontName, Size() + extra, title, LineWidth - indent, full);
        }
        // Run-in text: a full line shares its spare room between the title's gaps and its own.
        AnsiString r;
        bool full = false;
        if (!rest.empty()) {
            r = ResolvePageRefs(" " + TrimLeft(rest), Links.LinkTargets, Links.BookmarkRecs, P.cbNumOnePage,
                                P.seStartNum);
            const int room = LineWidth - indent - DrawnLineWidth(*C, CurFontName, Size() + extra, title);
            const int spare = room - DrawnLineWidth(*C, CurFontName, Size(), r);
            full = spare <= 0 || Round(double(spare) / SpaceWidth) <= S.PosTolerance;
            if (full) { // one blank after the title, the gaps spread again
                r = " " + RunInWithoutWidening(r);
                title = SpreadTitle(*C, CurFontName, Size() + extra, title, Size(), r, LineWidth - indent);
            }
        }
        title = Links_(title, true, extra);
        PExpr tc = BuildChain(IsBlank(title) ? AnsiString(" ") : title, *C, CurFontName, Size() + extra, opt);
        int tw = tc ? tc->GetWidth() : 0, th = tc ? tc->GetHeight() : SpaceHeight;
        // A centred word wider than the text overhangs both margins, but never the page's edge.
        // A title whose run-in text goes on in another font stands at the left, as laid out.
        const bool runsOn = n == 0 && !goesOn && JoinsNext(S.LayoutLines, i);
        int x = (centred && rest.empty() && !runsOn) ? std::max(0, int(Trunc((PageDevice.Width - tw) / 2.0)))
                                                     : LineLeft + indent;
        for (size_t k : LinesLinks) { // a centred line's links move with it
            Links.LinkLefts[k] = IntToStr(StrToIntDef(Links.LinkLefts[k], 0) + x - LineLeft);
            Links.LinkRights[k] = IntToStr(StrToIntDef(Links.LinkRights[k], 0) + x - LineLeft);
        }
        int h = std::max(th, SpaceHeight);
        int titleY = PenY, restY = PenY; // the title and its run-in text share their midline
        PExpr rc;
        if (!rest.empty()) {
            int saveLeft = LineLeft, savePen = PenY;
            LineLeft = x + tw;
            // A nearly full line (spare of at most PosTolerance spaces) ends on the margin, the
            // blank after the title one of its gaps; none passes it.
            r = FitLine(*C, CurFontName, Size(), r, LineWidth - tw - indent, full, nullptr, true);
            PExpr measured = BuildChain(LinksToText(r), *C, CurFontName, Size(), opt);
            const int tu = tc ? tc->GetMidLineUp() : 0, ru = measured ? measured->GetMidLineUp() : tu;
            titleY = PenY + std::max(0, ru - tu);
            PenY += std::max(0, tu - ru); // where the text's links are placed
            if (n == 0 && !goesOn && JoinsNext(S.LayoutLines, i)) { // text joined after it shares its midline
                const int down = std::max(0, RowBandOf(S.LayoutLines, i, " ", CurFontName, FontSizeDelta, SavedSizeDelta,
                                                       S.BaseFontName, *C, S.CurPSize)
                                                     .Rise -
                                                 std::max(tu, ru));
                titleY += down;
                PenY += down;
            }
            r = Links_(r, false, 0);
            rc = BuildChain(r, *C, CurFontName, Size(), opt);
            restY = PenY;
            if (rc)
                h = std::max({h, titleY - savePen + th, restY - savePen + rc->GetHeight()});
            PenY = savePen;
            LineLeft = saveLeft;
        }
        if (tc)
            tc->Draw(x, titleY, 0, 0);
        if (rc)
            rc->Draw(x + tw, restY, 0, 0);
        // Text joined after the line (its run-in text going on in another font) goes on its row.
        RowTop = PenY;
        RowRise = std::max(titleY - PenY + (tc ? tc->GetMidLineUp() : 0), rc ? restY - PenY + rc->GetMidLineUp() : 0);
        RowFall = h - RowRise;
        JoinX = x + tw + (rc ? rc->GetWidth() : 0) - LineLeft;
        PrevMid = RowRise;
        LineHeight = h;
        PrevLineHeight = h;
        PenY += h;
    }
    return k;
}

int TPageRenderer::DrawLine(int i, int end)
{
    const AnsiString &raw = S.LayoutLines[size_t(i)];
    AnsiString t = TrimLeft(raw);
    if (raw.empty() || IsBlank(raw)) {
        // Inside an object an empty line does not end the paragraph: the lines after it are
        // fitted as the preview fits them.
        ContAbz = !Obj.Open;
        ObjectFresh = false;
        Draw(" ", false);
        return i + 1;
    }
    if (Starts(t, "[sh]")) {
        int a = 0, b = 0;
        ParseShadowTag(t, a, b);
        ShiftLeft = std::min(a, MaxTagCount);
        ShiftRight = std::clamp(b, ShiftLeft, 2 * MaxTagCount);
        Geometry();
        return i + 1;
    }
    if (Starts(t, "[sz]")) {
        AnsiString v = GetSizeTag(t);
        if (!v.empty() && IsInteger(v)) {
            FontSizeDelta = ClampedInt(v, MinSizeOffset, MaxSizeOffset, FontSizeDelta);
            Measure();
        }
        return i + 1;
    }
    if (Starts(t, "[fn](")) {
        SetFontFromTag(t);
        return i + 1;
    }
    if (Trim(raw) == "[&]") {
        JoinFlag = true;
        return i + 1;
    }
    if (Starts(t, "[po](")) {
        int cl = FindClosingBracket(t, "(", ")", 5);
        AnsiString arg = cl > 0 ? t.substr(5, size_t(cl - 6)) : AnsiString();
        if (Starts(arg, "[pp]") || Starts(arg, "[p]")) {
            bool p = Starts(arg, "[p]");
            arg.erase(0, p ? 3 : 4);
            TStrings in{arg}, out;
            TGeneratorState scratch = Scratch(0); // the size passed holds the delta already
            TBreakEnv env{scratch, P.seAbzSize};
            BreakParagraph(env, *C, CurFontName, Size(), in, out, LineWidth, p, 0);
            arg = out.empty() ? AnsiString() : out[0];
        }
        arg = LinksToText(arg);
        int mid = CanvasRichTextMetric(*C, CurFontName, Size(), arg, 2, 0, 0, 0);
        TChainOptions opt;
        opt.Phase2 = true;
        PExpr chain = BuildChain(arg, *C, CurFontName, Size(), opt);
        if (chain)
            chain->Draw(LineLeft, PenY - mid, 0, 0);
        return i + 1;
    }
    if (StartsAny(t, {"[h]", "[h1]", "[h2]", "[h3]"}))
        return Heading(i, end);
    if (Starts(raw, "[g]"))
        return Picture(i);
    if (Starts(raw, "[o]") || Starts(raw, "[/o]"))
        return Object(i);
    if (StartsAny(t, {"[l]", "[/l]", "[lh]("}) || IsItemLine(raw) || (List.Depth > 0 && !Starts(raw, "[t]")))
        return ListLine(i);
    if (Starts(raw, "[t]"))
        return Table(i);
    Paragraph(raw, i);
    return i + 1;
}

int TPageRenderer::Table(int i)
{
    const AnsiString &line = S.LayoutLines[size_t(i)];
    TTableTag tag = ParseTableTag(line);
    const AnsiString file = DocumentTableFile(tag);
    std::shared_ptr<const TableModel> model = DocumentTable(S, file);
    if (!model) {
        Error = Ansi("Нет tbl-файла загрузки\r\n") + file;
        Failed = true;
        return i + 1;
    }
    const TableModel &t = *model;
    const int gap = int(Round(L / 3.0));
    const bool next = NextBlock(S.LayoutLines, i + 1, PageEnd) != 0;
    const char side = TableSide(t);
    const bool beside = !next && side != 0 && BesideTextFollows(S.LayoutLines, i + 1, PageEnd);
    TTableJoin j = JoinZone(Zone, FollowsBlock(S.LayoutLines, i, PageFirst), i, PenY, LineLeft);
    TTableFrame f{CurFontName, Size(), LineLeft, LineWidth, j.Top, SpaceWidth, SpaceHeight,
                  S.ScreenDivX, S.ScreenDivY, j.Joined || next, j.RowRight, beside};
    f.PageWidth = PageDevice.Width;
    TTableLayout r = LayOutTable(*C, t, tag, f);
    if (TableBelowRow(Zone, j, r, i, LineLeft, LineLeft + LineWidth, RowWrapOf(S, i))) {
        f.Y = j.Top;
        f.RowRight = j.RowRight;
        r = LayOutTable(*C, t, tag, f);
    }
    TGeneratorState scratch; // the text blocks of links write no document state
    TBlockTarget target = BlockTargetOf(Links, CurFontName, S, S.BasePSize, P.seAbzSize);
    target.PageMode = true;
    target.Page = Page;
    auto base = S.TableLinkBase.find(i);
    TTableLinks links{scratch, target, base == S.TableLinkBase.end() ? -1 : base->second};
    const int cellSize = S.BasePSize + FontSizeDelta - (t.TitlSize1 ? 1 : 0);
    TCellStyle cells{CurFontName, cellSize, S.ScreenDivX, S.ScreenDivY, clWhite, TableGridPen(S.ScreenDivX),
                     &links, [&](const AnsiString &l, const AnsiString &font, int width) {
                         return JustifyCellLine(scratch, P.seAbzSize, *C, l, font, cellSize, width);
                     }};
    AnsiString error = DrawTable(*C, t, tag, file, r, f, cells);
    if (!error.empty()) {
        Error = error;
        Failed = true;
    }
    C->Pen = TPen{};
    C->Brush = TBrush{};
    JoinFlag = false;
    const int top = Zone.Top;
    PenY = AfterTable(Zone, j, r, next, LineLeft, gap);
    LineHeight = PenY - top;
    const int room = TableRoom(side, r, LineLeft, LineWidth, gap);
    if (!beside) {
        ListAfterTable(Flow, Zone, side, room, next, i + 1 < PageEnd ? &S.LayoutLines[size_t(i + 1)] : nullptr);
        return i + 1;
    }
    int y = Zone.Top;
    const int after = TextBeside(i + 1, side == 'l' ? LineLeft + room : LineLeft, Zone.Top, y);
    PenY = std::max(PenY, y);
    return after;
}

// A list header's block at its size offset, in the list's column; continued: its lines from i
// on run on from the previous page.
int TPageRenderer::ListHeader(int i, const AnsiString &headerLine, bool continued)
{
    int extra = 0;
    AnsiString header;
    ReadListHeader(headerLine, extra, header);
    {
        TStrings lines;
        if (!continued)
            lines.push_back(header);
        const int next = ListHeaderBlock(S.LayoutLines, continued ? i - 1 : i, PageEnd, lines);
        const int x0 = LineLeft + (List.Depth > 0 ? List.Shift : 0);
        const bool onTop = !continued && ListHeaderOnTop(List, i);
        const int width = ListHeaderWidth(S, List, LineWidth, i);
        const bool runIn = Has(header, "[/h]");
        const bool centred = !runIn && !Starts(header, " ") && !Starts(header, "[sp](");
        const int savedLeft = LineLeft;
        FontSizeDelta += extra;
        for (size_t k = 0; k < lines.size(); ++k) {
            AnsiString line = lines[k];
            if (Ends(line, "[/p]"))
                line.erase(line.size() - 4);
            if (runIn) { // the title at the header's size, the run-in text after it at the list's
                LineLeft = x0;
                size_t p = line.find("[/h]");
                AnsiString rest = line;
                JoinFlag = false;
                int titleW = 0;
                if (p != AnsiString::npos) {
                    Draw(Links_(TrimRight(line.substr(0, p)), true, 0), false);
                    JoinFlag = true;
                    titleW = JoinX;
                    rest = " " + TrimLeft(line.substr(p + 4));
                }
                FontSizeDelta -= extra;
                // Its full lines end on the list's edge.
                Draw(ListFitLine(*C, CurFontName, Size(), Links_(rest, false, 0), width - titleW, S.PosTolerance,
                                 k + 1 < lines.size()),
                     false);
                FontSizeDelta += extra;
                continue;
            }
            if (Has(line, "[fl]")) { // filled to the list's width by the line breaker
                TStrings in{Trim(line)}, out;
                TGeneratorState scratch = Scratch(0); // the size passed holds the delta already
                TBreakEnv env{scratch, P.seAbzSize};
                BreakParagraph(env, *C, CurFontName, Size(), in, out, width, false, 0);
                line = out.empty() ? AnsiString(" ") : out[0];
                LineLeft = x0;
            } else {
                line = IsBlank(line) ? AnsiString(" ") : line;
                int w = CanvasRichTextMetric(*C, CurFontName, Size(), LinksToText(line), 0, 0, 0, 0);
                LineLeft = centred ? x0 + std::max(0, int(Trunc((width - w) / 2.0))) : x0;
            }
            // A line that passes the list's edge is narrowed to it.
            Draw(ListFitLine(*C, CurFontName, Size(), Links_(line, false, 0), x0 + width - LineLeft, 0, false), false);
        }
        FontSizeDelta -= extra;
        LineLeft = savedLeft;
        if (onTop)
            List.Top = PenY; // the columns start below it
        return next;
    }
}

// A list line: levels are counted, item and continuation lines drawn with their label column.
int TPageRenderer::ListLine(int i)
{
    const AnsiString &raw = S.LayoutLines[size_t(i)];
    if (IsItemLine(raw) || StartsAny(TrimLeft(raw), {"[l]", "[/l]", "[lh]", "[ld]"}))
        JoinFlag = false; // only an item's text lines join the line before
    if (Starts(TrimLeft(raw), "[ld](")) { // a second column: back to the list's top
        PenY = ListColumnStep(List, raw, TW, PenY);
        return i + 1;
    }
    if (Starts(TrimLeft(raw), "[lh]("))
        return ListHeader(i, raw, false);
    TListStep step = ReadListStep(raw);
    if (step.Delta != 0) {
        const bool opens = step.Delta > 0 && List.Depth == 0;
        int below = PenY;
        if (opens)
            PenY = ListOpenY(Flow, i > PageFirst && Starts(TrimLeft(S.LayoutLines[size_t(i - 1)]), "[/l]"),
                             step.Shift, PenY, below);
        bool ended = ApplyListStep(step, List, PenY, i);
        if (opens)
            List.Bottom = below;
        AnsiString font = ListFontAfter(step, List, CurFontName, S.BaseFontName);
        if (font != CurFontName) {
            CurFontName = font;
            GeneratorContext().CurFontName = font;
            Measure();
        }
        if (!ended)
            return i + 1;
        PenY = ListEndY(List, PenY);
        if (step.VertSep && List.Percent != 0) {
            // On the page the rule stands 2 % left of the column, in the grid lines' 3-pixel pen.
            const int x = L + ListRuleX(TW, List.Percent);
            C->Pen = TPen{clBlack, 3, TPenStyle::psSolid};
            C->MoveTo(x, List.Top);
            C->LineTo(x, PenY);
            C->Pen = TPen{};
        }
        const bool text = BesideTextFollows(S.LayoutLines, i + 1, PageEnd);
        PenY = ListEndBelowPicture(Flow, step, PenY, text) + step.Breaks * SpaceHeight;
        if (!step.Rest.empty()) { // the text after the list's end, unlabelled at the list's indent
            const int savedLeft = LineLeft;
            LineLeft += List.Shift;
            Draw(Links_(step.Rest, false, 0), false);
            LineLeft = savedLeft;
        }
        TListBlock b = ListClosed(Flow, step, List.Top, PenY, List.Shift, i > PageFirst || step.Breaks == 0, text);
        if (!b.On)
            return i + 1;
        int y = 0, next = TextBeside(i + 1, LineLeft + b.X, b.Top, y);
        PenY = std::max(y, b.Below);
        return next;
    }
    TListPiece p = SplitListLine(raw);
    if (p.Skip)
        return i + 1;
    const TListGeometry g =
        ListGeometryOf(*C, CurFontName, Size(), ListColumnAt(S, List, LineWidth, i), LineLeft + List.Shift, 1.0);
    const int savedLeft = LineLeft;
    LineLeft = g.TextX;
    const bool joined = JoinFlag;
    if (joined) { // set on the line of the item's label, in the room after what stands there
        AnsiString text = p.Text.empty() ? AnsiString(" ") : p.Text;
        TLetterSpacing spacing(*C);
        text = JoinX > 0 ? JoinedText(text) : Trim(text);
        if (!RowPiece(text))
            text = FitJoined(text, g.Edge - g.TextX, ListLineContinues(S.LayoutLines, i) && !ListRowJudged);
        Draw(Links_(text, false, 0), false);
    } else {
        // A full row of pieces in other fonts: the first one set to end where its share ends it.
        RowRooms.clear();
        RowNext = 0;
        TListGeometry row = g;
        bool full = ListLineContinues(S.LayoutLines, i);
        ListRowJudged = JoinsNext(S.LayoutLines, i) && PlainListText(p.Text);
        if (ListRowJudged)
            RowRooms = PlanRow(i, p.Text, g.Edge - g.TextX, true);
        if (!RowRooms.empty()) {
            RowNext = 1;
            row.Edge = g.TextX + RowRooms[0];
            full = true;
        }
        TListLineDrawer d{*C, CurFontName, Size(), S.PosTolerance,
                          [&](const AnsiString &t) { return ResolvePageRefs(t, Links.LinkTargets, Links.BookmarkRecs, P.cbNumOnePage, P.seStartNum); },
                          [&](const AnsiString &t, int x) {
                              LineLeft = x;
                              return Links_(t, false, 0);
                          },
                          [&](const AnsiString &t, int width) {
                              TStrings in{t}, out;
                              TGeneratorState scratch = Scratch(0); // the size passed holds the delta already
                              TBreakEnv env{scratch, P.seAbzSize};
                              BreakParagraph(env, *C, CurFontName, Size(), in, out, width, false, 0);
                              return out.empty() ? AnsiString(" ") : out[0];
                          },
                          [&](const AnsiString &t, int x) {
                              LineLeft = x;
                              Draw(t, false);
                          }};
        // Pieces joined after the text share its row's midline, the label too.
        RowStart = i;
        const AnsiString first = p.Text.empty() ? AnsiString(" ") : p.Text;
        OpenRow(first, CanvasRichTextMetric(*C, CurFontName, Size(), LinksToText(first), 2, 0, 0, 0));
        d.Rise = RowRise;
        d.OwnCells = !JoinsNext(S.LayoutLines, i);
        DrawListLine(d, row, p, PenY, full);
    }
    if (IsBlank(p.Text) && !joined)
        JoinX = 0; // a label alone: joined text starts at the item's column
    LineLeft = savedLeft;
    return i + 1;
}

int TPageRenderer::Picture(int i)
{
    TPictureAttrs a = ReadPictureAttrs(S.LayoutLines[size_t(i)]);
    AnsiString file = PictureFileName(a.Src);
    QImage img = LoadDocumentPicture(file);
    if (img.isNull()) {
        Error = Ansi("Нет файла Картинки\r\n") + file;
        Failed = true;
        return i + 1;
    }
    TPictureSize s = PictureSize(a, img.width(), img.height(), S.ScreenDivX, S.ScreenDivY);
    const int titleSize = TitleSize(S.CurPSize, a);
    int boxH = s.BoxH;
    if (!Trim(a.Title).empty())
        boxH += TitleHeight(*C, CurFontName, titleSize, a.Title, false, &s.TitleW) + int(Round(SpaceHeight / 2.0));
    JoinFlag = false;
    TPicturePlace p = PlacePicture(Zone, a, s, boxH, PictureNeighbour(S.LayoutLines, i, PageFirst), i, PenY,
                                   PageDevice.Width, LineLeft, int(Round(L / 3.0)), RowWrapOf(S, i));
    DrawPicture(*C, img, p.Rect, s);
    if (!Trim(a.Title).empty()) {
        TBlockTarget target = BlockTargetOf(Links, CurFontName, S, S.BasePSize, P.seAbzSize);
        target.PageMode = true;
        target.Page = Page;
        int ty = p.Rect.Bottom + s.vb + int(Round(SpaceHeight / 2.0)); // half a line below the frame
        TGeneratorState scratch = Scratch(FontSizeDelta);
        DrawTextBlock(scratch, target, *C, CurFontName, titleSize, TitleLines(a.Title),
                      CaptionLeft(p.Rect, s.TitleW, p.CaptionLeft, p.CaptionRight), ty, -1, 0);
    }
    PenY = Zone.Top + p.Taken;
    LineHeight = p.Taken;
    // Text beside a left or right picture; a list after it stands beside it too.
    if ((a.Align != "left" && a.Align != "right") || !OneSided(Zone))
        return i + 1;
    const bool left = a.Align == "left";
    int y = Zone.Top;
    int next = TextBeside(i + 1, left ? LineLeft + Zone.Width : LineLeft, Zone.Top, y);
    if (next < PageEnd && Starts(TrimLeft(S.LayoutLines[size_t(next)]), "[l]") && !S.ListsBelowPicture.count(next)) {
        ListBesidePicture(Flow, {Zone.Top, Zone.Height, Zone.Width}, left, y);
        return next;
    }
    PenY = std::max(PenY, y);
    return next;
}

// Draws the "[pf](w)" block at i (a size line in front applies to it) from top at x; y: below
// the block (top when there is none). Returns the index after it.
int TPageRenderer::TextBeside(int i, int x, int top, int &y)
{
    y = top;
    if (i + 1 < PageEnd && Starts(S.LayoutLines[size_t(i)], "[sz]") && Starts(S.LayoutLines[size_t(i + 1)], "[pf](")) {
        DrawLine(i, PageEnd); // the size line applies to the text
        ++i;
    }
    TStrings block;
    int width = 0;
    bool closes = false;
    int next = CollectBesideText(S.LayoutLines, i, PageEnd, block, width, &closes);
    if (next == i)
        return i;
    TBlockTarget target = BlockTargetOf(Links, CurFontName, S, S.BasePSize, P.seAbzSize);
    target.EndsParagraph = closes;
    target.PageMode = true;
    target.Page = Page;
    TGeneratorState scratch = Scratch(FontSizeDelta); // the block writes no document state
    DrawTextBlock(scratch, target, *C, CurFontName, Size(), block, x, y, i, width);
    return next;
}

int TPageRenderer::Object(int i)
{
    const AnsiString &line = S.LayoutLines[size_t(i)];
    JoinFlag = false;
    if (Starts(line, "[o]")) {
        if (Obj.Open)
            CloseObject(PenY);
        OpenObject(line, false);
    } else if (Obj.Open) {
        CloseObject(PenY + Px(Obj.A.AddOfBot));
        PenY += 3 * SpaceWidth + Px(Obj.A.AddOfBot);
        ContAbz = true;
    }
    return i + 1;
}

void TPageRenderer::OpenObject(const AnsiString &line, bool continued)
{
    ::OpenObject(Obj, line, ShiftLeft, {SpaceWidth, double(SpaceWidth), SpaceWidth, L, S.ScreenDivX}, LineLeft, LineWidth, PenY, continued);
    ObjectFresh = !continued;
}

void TPageRenderer::CloseObject(int bottom)
{
    const TObjectAttrs &a = Obj.A;
    int x1 = (Obj.Shift + a.OfLine) * SpaceWidth + L + Px(a.AddOfLine);
    int x2 = a.WdLine == 0 ? x1 + LineWidth + 6 * SpaceWidth : x1 + (a.WdLine + 6) * SpaceWidth + Px(a.AddWdLine);
    // A pen 0 wide is one pixel on the screen: as thin as that, not a hairline of the printer.
    DrawObjectShape(*C, a, x1, Obj.Top, x2, bottom, Px(std::max(a.PenWdh, 1)), 3 * SpaceWidth);
    LineLeft = Obj.SavedLeft;
    LineWidth = Obj.SavedWidth;
    Obj.Open = false;
}

bool TPageRenderer::DrawPage(int page, QImage &image, bool white)
{
    Page = page;
    // Three bytes a pixel: the form the PDF picture stores, and a quarter less memory per page.
    white = white && !image.isNull();
    QImage img = image.isNull() ? QImage(PageDevice.Width, PageDevice.Height, QImage::Format_RGB888) : image;
    image = QImage();
    if (!img.isNull()) {
        if (!white && img.format() == QImage::Format_RGB888)
            std::memset(img.bits(), 0xFF, size_t(img.sizeInBytes())); // white, as fast as memory allows
        else if (!white)
            img.fill(Qt::white);
        SetImageDpi(img, PageDevice.PixelsPerInchX, PageDevice.PixelsPerInchY);
    }
    if (img.isNull()) {
        Error = Ansi("Недостаточно памяти для страницы ") + IntToStr(page);
        Failed = true;
        return false;
    }
    {
        TQtCanvas canvas(&img, PageDevice.PixelsPerInchY);
        canvas.SetBkMode(TBkMode::Transparent);
        canvas.TextSmoothing = false; // solid edges on paper: invisible at 600 dpi, half the bytes
        canvas.PatternScale = S.ScreenDivX; // hatches and dashes as the preview shows them
        C = &canvas;
        // The state in force at the page's first line.
        const TPageEntry &e = S.PageEntries[size_t(std::clamp(page, 1, int(S.PageEntries.size())) - 1)];
        CurFontName = e.CurFontName;
        FontSizeDelta = e.FontSizeDelta;
        PageLineRange(S, page, PageFirst, PageEnd);
        SavedSizeDelta = SavedDeltaAt(PageFirst);
        GeneratorContext().CurFontName = CurFontName;
        Measure();
        ShiftLeft = e.ShiftA;
        ShiftRight = e.ShiftA + e.ShiftB;
        List = TListDraw{e.ListDepth, e.ListMono, e.ListShift, e.ListPercent, T, T, e.ListWidths, e.ListOpens};
        Geometry();
        PenY = T;
        JoinFlag = false;
        JoinX = PrevLineHeight = PrevMid = LineHeight = 0;
        ContAbz = ObjectFresh = false;
        Decorations();
        int first = 0, end = 0;
        PageLineRange(S, page, first, end);
        PageFirst = first;
        PageEnd = end;
        Zone = TPictureZone{};
        Flow = TListFlow{};
        Obj = TOpenObject{};
        if (e.ObjectOpen >= 0 && e.ObjectOpen < int(S.LayoutLines.size()))
            OpenObject(S.LayoutLines[size_t(e.ObjectOpen)], true);
        int i = first;
        if (!e.ListHeader.empty() && i < end && !Starts(TrimLeft(S.LayoutLines[size_t(i)]), "[lh](") &&
            !IsListHeaderStop(S.LayoutLines[size_t(i)]))
            i = ListHeader(i, e.ListHeader, true); // a header's block runs on at the top
        if (!e.Heading.empty() && i < end && !StartsAny(TrimLeft(S.LayoutLines[size_t(i)]), {"[h]", "[h1]", "[h2]", "[h3]"}))
            i = Heading(i, end, &e.Heading); // so does an open heading's
        for (; i < end && !Failed;)
            i = std::max(DrawLine(i, end), i + 1);
        if (Obj.Open && !Failed) // an object runs over the page end: its frame ends here
            CloseObject(PenY);
        C = nullptr;
    }
    image = std::move(img);
    return !Failed;
}

} // namespace

std::vector<int> RenderPageList(const TGeneratorState &state, const TSpecSetParams &params)
{
    const int count = int(state.PageEnds.size());
    std::vector<int> pages;
    std::set<int> seen;
    auto add = [&](int p) {
        if (p < 1 || p > count || !seen.insert(p).second)
            return;
        if ((params.rgSelectSpan == 2 && p % 2 != 0) || (params.rgSelectSpan == 3 && p % 2 == 0))
            return;
        pages.push_back(p);
    };
    if (params.rgSelectSpan != 0 && !Trim(params.edSpan).empty()) {
        TStrings numbers;
        ParseNumberList(params.edSpan, numbers);
        for (const AnsiString &n : numbers)
            add(StrToIntDef(n, 0));
    } else {
        for (int p = 1; p <= count; ++p)
            add(p);
    }
    return pages;
}

namespace {

void InitLinks(const TGeneratorState &state, TRenderLinks &links)
{
    links.LinkTargets = state.LinkTargets;
    links.LinkLefts.assign(state.LinkTargets.size(), "");
    links.LinkRights.assign(state.LinkTargets.size(), "");
    links.LinkTops.assign(state.LinkTargets.size(), "");
    links.LinkBottoms.assign(state.LinkTargets.size(), "");
    links.LinkRecs.assign(state.LinkTargets.size(), "");
    // Bookmarks of phase 1 (printer y); the preview's "Page#" records carry the document page.
    links.BookmarkRecs.clear();
    std::set<AnsiString> names;
    for (const AnsiString &rec : state.BookmarkRecs) {
        AnsiString name = GetField(rec, "%", 1);
        if (Starts(name, "Page#"))
            continue;
        if (names.insert(name).second)
            links.BookmarkRecs.push_back(rec);
    }
    for (int p = 1; p <= int(state.PageEnds.size()); ++p) {
        AnsiString name = "Page#" + IntToStr(p);
        if (names.insert(name).second)
            links.BookmarkRecs.push_back(name + "%0%" + IntToStr(p));
    }
}

} // namespace

TRenderResult RenderCore(const TGeneratorState &state, const TSpecSetParams &params, const std::vector<int> &pages,
                         const TPageSink &sink, TRenderLinks &links, const std::function<bool()> &cancelled,
                         AnsiString &error, const std::function<QImage()> &blankPage)
{
    InitLinks(state, links);
    if (state.PageEntries.empty() || state.PageEnds.empty())
        return TRenderResult::Failed;
    TDrawingThreads threads; // the painter's helpers, started now while there is memory for them
    TGeneratorContextGuard guard;
    GeneratorContext().ExprBackColor = clWhite;
    TPageRenderer renderer(state, params, links);
    for (int page : pages) {
        if (cancelled())
            return TRenderResult::Cancelled;
        try {
            QImage image = blankPage ? blankPage() : QImage();
            if (blankPage && image.isNull() && cancelled()) // stopped while waiting for an image
                return TRenderResult::Cancelled;
            if (!renderer.DrawPage(page, image, bool(blankPage))) {
                error = renderer.Error;
                return TRenderResult::Failed;
            }
            if (!sink(page, image))
                return TRenderResult::Failed;
        } catch (const EIncorrectExpr &e) {
            error = e.Message();
            return TRenderResult::Failed;
        } catch (const std::bad_alloc &) {
            error = Ansi("Недостаточно памяти для страницы ") + IntToStr(page);
            return TRenderResult::Failed;
        }
    }
    return TRenderResult::Ok;
}

TRenderResult RenderPages(const TGeneratorState &state, const TSpecSetParams &params, const std::vector<int> &pages,
                          const TPageSink &sink, TRenderLinks *links, const std::function<QImage()> &blankPage)
{
    TRenderLinks own;
    AnsiString error;
    TRenderResult r = RenderCore(state, params, pages, sink, links ? *links : own, [] { return ProcessMessages(); },
                                 error, blankPage);
    if (r == TRenderResult::Cancelled)
        ShowMessage(MsgEscAbort());
    else if (r == TRenderResult::Failed && !error.empty())
        ShowWarning(error);
    return r;
}

TRenderResult PrintPages(const TGeneratorState &state, const TSpecSetParams &params, TPrintJob &job,
                         const AnsiString &title)
{
    std::vector<int> pages = RenderPageList(state, params);
    if (pages.empty())
        return TRenderResult::Ok; // nothing to print: no job, no blank sheet
    bool begun = false, refused = false;
    TDrawingThreads threads; // also while the job finishes its pages
    TRenderResult r = RenderPages(state, params, pages, [&](int, const QImage &image) {
        if (!begun) {
            if (!job.BeginDoc(title)) {
                refused = true;
                return false;
            }
            begun = true;
        } else if (!job.NewPage()) {
            return false;
        }
        return job.DrawPage(image);
    }, nullptr, [&job] { return job.BlankPage(); });
    if (refused) // the printer cannot be opened: nothing is printed
        ShowWarning(Ansi("Oшибка принтера: ") + job.LastError() + "; \r\n" + Ansi("(проверьте его подключение)"));
    if (!begun)
        return r;
    if (r == TRenderResult::Failed) {
        job.Abort();
        if (!job.LastError().empty())
            ShowError(Ansi("Oшибка принтера: ") + job.LastError());
        return r;
    }
    // Esc: the pages drawn so far are printed.
    if (!job.EndDoc()) {
        ShowError(Ansi("Oшибка принтера: ") + job.LastError());
        return TRenderResult::Failed;
    }
    return r;
}
