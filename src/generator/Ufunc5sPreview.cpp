// Phase 2 of the screen pass: the chosen pages drawn at screen scale, one image per shown page,
// with frames, page numbers, running titles and logos. Also the page choice and span services.
#include "generator/Ufunc5sPrivate.h"

#include "generator/Ufunc5sText.h"
#include "generator/Ufunc5sFit.h"

#include "formula/ExprMake.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FontFactory.h"
#include "platform/Images.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/QtCanvas.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>
#include <set>

using namespace gen;

namespace {


// Turns the stored layout into preview images. DrawPreview resolves the range text into page
// numbers through ChosenPages, and Phase2 walks them: BeginSlot opens an image, RestorePageEntry
// brings back the state recorded for the page's start, Decorations draws numbers, titles and
// logos, and Dispatch2 hands layout lines to the method for their kind, which returns the index to
// go on from. A slot is a position among the shown pages, a page a position in the document. Y
// coordinates run on from slot to slot, and one slot's canvas is open at a time.
constexpr TColor clInactiveBorder = 0xC8D0D4; // the classic inactive border grey

// Sets the font name and size delta for a painter and restores them on every path.
class TFontStateGuard {
public:
    // The font name is kept in the state and in the generator context. Both are saved separately,
    // so that each gets its own value back even if they differed, also when an exception leaves
    // the guarded scope.
    TFontStateGuard(TGeneratorState &s, const AnsiString &font, int delta)
        : S_(s), Font_(s.CurFontName), Delta_(s.FontSizeDelta), Ctx_(GeneratorContext().CurFontName)
    {
        s.CurFontName = font;
        s.FontSizeDelta = delta;
        GeneratorContext().CurFontName = font;
    }
    ~TFontStateGuard()
    {
        S_.CurFontName = Font_;
        S_.FontSizeDelta = Delta_;
        GeneratorContext().CurFontName = Ctx_;
    }
    // A copy would put the old values back a second time, at the end of its own life.
    TFontStateGuard(const TFontStateGuard &) = delete;
    TFontStateGuard &operator=(const TFontStateGuard &) = delete;

private:
    TGeneratorState &S_;
    AnsiString Font_;
    int Delta_;
    AnsiString Ctx_;
};

// Gives a null image when the file does not exist, so callers test isNull() before drawing.
QImage LoadLogo(bool first)
{
    AnsiString file = LogoFileName(first);
    if (!FileExists(file))
        return {};
    return LoadPicture(file); // a missing or broken logo is skipped
}

// Loaded at the first call and kept while the program runs, a null result included; a logo file
// changed later shows after a restart.
const QImage &FirstLogo()
{
    static QImage first = LoadLogo(true);
    return first;
}

} // namespace

// True where the number or title at the foot has to make room for the logo that Decorations draws
// at the lower left. It goes by the document page, not by the printed number, and is false for the
// top.
bool TScreenPass::FirstLogoBelow(bool top, int page) const
{
    return !top && page == 1 && S.LogoEnabled && !FirstLogo().isNull();
}

// An entry of PageEnds holds, as text, the index after its page's last line. With "40" and "95",
// page 1 is [0, 40) and page 2 is [40, 95). The page after the last gives an empty range; a larger
// number must not be passed, since the entry before it is read without a check.
void PageLineRange(const TGeneratorState &state, int page, int &first, int &end)
{
    first = page <= 1 ? 0 : StrToIntDef(state.PageEnds[size_t(page - 2)], 0);
    end = page >= 1 && page <= int(state.PageEnds.size()) ? StrToIntDef(state.PageEnds[size_t(page - 1)], 0) : first;
    // Ends beyond the layout are cut to it, and first follows end, so that the range can be empty
    // but never reversed.
    end = std::min(end, int(state.LayoutLines.size()));
    first = std::min(first, end);
}

// ---------------------------------------------------------------- spans and page choice

bool GetSpanBounds(const TStrings &spans, int n, int &from, int &to)
{
    // Zeroed first, so a failed call leaves 0 and 0. The entry "0" succeeds with the same values,
    // so a caller wanting real pages must also check from >= 1, as ChosenPages does. n counts from
    // 1.
    from = to = 0;
    if (n < 1 || n > int(spans.size()))
        return false;
    const AnsiString &item = spans[size_t(n - 1)];
    if (item == "0")
        return true;
    // An entry without a dash is a single page and fails here: "3-5" gives 3 and 5, while "7"
    // returns false and the caller treats the page by itself.
    size_t dash = item.find('-');
    if (dash == AnsiString::npos)
        return false;
    auto a = ParseInt(Trim(item.substr(0, dash))), b = ParseInt(Trim(item.substr(dash + 1)));
    if (!a || !b)
        return false;
    from = int(*a);
    to = int(*b);
    return true;
}

// Returns an index from 0, or -1 when no span holds the page; GetSpanBounds counts from 1, so add
// 1 before passing it on. The first match wins where spans overlap, and unreadable entries are
// passed over.
int FindSpanOfPage(const TStrings &spans, int page)
{
    for (size_t k = 0; k < spans.size(); ++k) {
        const AnsiString &item = spans[k];
        int from = 0, to = 0;
        if (item == "0") {
            from = to = 0;
        } else if (Has(item, "-")) {
            if (!GetSpanBounds(spans, int(k) + 1, from, to))
                continue;
        } else {
            auto v = ParseInt(Trim(item));
            if (!v)
                continue;
            from = to = int(*v);
        }
        if (from <= page && page <= to)
            return int(k);
    }
    return -1;
}

// Returns whether the key is accepted. The key may come back changed: replaced by ";" or set to 0
// when refused.
bool SpanEditKeyPress(const AnsiString &boxText, char &key, bool allowDash, bool allowSemicolon)
{
    // Replaced before the tests, so the letter passes just where a semicolon is allowed.
    if (key == '\xE6') // "ж" sits where ";" is on a Russian layout
        key = ';';
    if (key == 8 || (key >= '0' && key <= '9'))
        return true;
    // With allowDash off, a dash is still taken as the first character of an empty box.
    if (key == '-' && (allowDash || boxText.empty()))
        return true;
    if (key == ';' && allowSemicolon)
        return true;
    key = 0;
    return false;
}

bool IsTrueTypeFont(const AnsiString &fontName)
{
    // The platform's aliases stand for the original families ("Cambria" is Caladea here).
    return TFontFactory::Instance().IsFamilyInstalled(fontName, true);
}

// Blank text chooses all pages. Otherwise a number inside a span brings in the whole span: with a
// span "3-5" in a document of ten pages, the numbers 4 and 1 give 1, 3, 4, 5. The set puts them in
// order and drops duplicates. One number outside 1..count makes the whole result empty, which
// DrawPreview reports as a wrong range.
std::vector<int> ChosenPages(const TGeneratorState &state, const AnsiString &rangeText)
{
    const int count = int(state.PageEnds.size());
    std::vector<int> pages;
    if (count == 0)
        return pages;
    if (Trim(rangeText).empty()) {
        for (int p = 1; p <= count; ++p)
            pages.push_back(p);
        return pages;
    }
    TStrings numbers;
    ParseNumberList(rangeText, numbers);
    std::set<int> chosen;
    for (const AnsiString &n : numbers) {
        int p = StrToIntDef(n, 0);
        if (p < 1 || p > count)
            return {};
        int span = FindSpanOfPage(state.PageSpans, p);
        int from = p, to = p;
        // The test from >= 1 keeps out bounds of 0. GetSpanBounds overwrites from and to even when
        // it fails, so the other branch inserts p itself.
        if (span >= 0 && GetSpanBounds(state.PageSpans, span + 1, from, to) && from >= 1) {
            // A span may reach past the last page; it is cut at the page count.
            for (int q = from; q <= std::min(to, count); ++q)
                chosen.insert(q);
        } else {
            chosen.insert(p);
        }
    }
    pages.assign(chosen.begin(), chosen.end());
    return pages;
}

// ---------------------------------------------------------------- phase 2 frame

// The slot's canvas ends (its painter before the image it paints moves).
void TScreenPass::EndSlot()
{
    // The paper view was made from the canvas, which also holds a pointer to it, so the view goes
    // first.
    PaperView_.reset();
    ScrCanvas_.reset();
    Scr_ = nullptr;
}

void TScreenPass::BeginSlot(int slot)
{
    // Adding an image below may move the stored ones, and the previous slot's painter must not be
    // active on one of them then.
    EndSlot();
    QImage image(S.PageWidthPx, S.PageHeightPx, QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc(); // no memory for the page's picture
    SetImageDpi(image, ScreenPixelsPerInch, ScreenPixelsPerInch);
    image.fill(QColor(GetRValue(clInfoBk), GetGValue(clInfoBk), GetBValue(clInfoBk)));
    // The canvas paints on the stored element, so the image goes into the list before the canvas
    // is made, and nothing may be added to the list until EndSlot.
    S.PreviewImages.push_back(std::move(image));
    ScrCanvas_ = std::make_unique<TQtCanvas>(&S.PreviewImages.back());
    // Coordinates stay those of the stacked pages; each slot's image is a window onto them.
    ScrCanvas_->Painter().translate(0, -(slot - 1) * S.PageHeightPx);
    // Without a transparent background, text would paint a box over what lies beneath it.
    ScrCanvas_->SetBkMode(TBkMode::Transparent);
    // Formulas are set as on paper and drawn shrunk to the preview's scale.
    PaperView_ = ScrCanvas_->FinerView(PageDevice.PixelsPerInchX, S.ScreenDivX, S.ScreenDivY);
    // Finer holds a bare pointer; PaperView_ keeps the view alive for as long as the slot is open.
    ScrCanvas_->Finer = {PaperView_.get(), S.ScreenDivX, S.ScreenDivY};
    Scr_ = ScrCanvas_.get();
    Slot = slot;
}

void TScreenPass::DrawFrame(int slot)
{
    // L0 and T are already screen pixels, while W0 and H are page device pixels and have to be
    // divided: a W0 of 4000 with a divisor of 5 is 800 wide here.
    int x1 = L0, x2 = L0 + int(Round(W0 / S.ScreenDivX));
    int y1 = (slot - 1) * S.PageHeightPx + T, y2 = y1 + int(Round(H / S.ScreenDivY));
    TCanvas &c = Scr();
    c.Pen = TPen{clInactiveBorder, 1, TPenStyle::psDash};
    c.MoveTo(x1, y1);
    c.LineTo(x2, y1);
    c.LineTo(x2, y2);
    c.LineTo(x1, y2);
    c.LineTo(x1, y1);
    c.Pen = TPen{};
}

// Makes a page independent of the one drawn before it, which need not be its neighbour in the
// document. The slot must be open, since spaces are measured on its canvas, and PrnSpaceW must be
// set.
void TScreenPass::RestorePageEntry(int page)
{
    // The page number is clamped to the list, which must hold at least one entry.
    const TPageEntry &e = S.PageEntries[size_t(std::clamp(page, 1, int(S.PageEntries.size())) - 1)];
    S.CurFontName = e.CurFontName;
    S.FontSizeDelta = e.FontSizeDelta;
    SavedSizeDelta = e.SavedSizeDelta;
    GeneratorContext().CurFontName = S.CurFontName;
    SpaceMetrics(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, ScrSpaceW, ScrSpaceH);
    ShA = e.ShiftA;
    ShB = e.ShiftB;
    List = TListDraw{e.ListDepth, e.ListMono, e.ListShift, e.ListPercent, 0, 0, e.ListWidths, e.ListOpens};
    L = L0 + ScreenIndent(ShA);
    PaperIndent = PrinterIndent(ShA);
    // W stays in printer pixels, unlike L: with W0 4000, shifts of 3 and 2 spaces and a space of
    // 20, it is 3900.
    W = W0 - (ShA + ShB) * PrnSpaceW;
    SameLine = false;
    SummedWidth = 0;
    AfterHeading = false;
    // No paragraph is running yet; Phase2 sets this afterwards for one that goes on from the page
    // before.
    LastFullIndex = -1;
    PlainLoose = false;
}

// The line breaks, positions and cuts come from a plan in page device pixels; each planned line is
// then scaled to the screen and drawn in font size z. A title that is switched off, barred from
// page 1 or refused by RewriteLinks draws nothing, not even its rule.
void TScreenPass::DrawTitle(bool top, int page, int z, int x1, int x2, int y1, int y2)
{
    bool on = top ? P.cbTopColont : P.cbDownColont;
    bool onFirst = top ? P.cbTopOnePage : P.cbDownOnePage;
    if (!on || (page == 1 && !onFirst))
        return;
    AnsiString text = top ? P.cmbTopColont : P.cmbDownColont;
    if (!RewriteLinks(text))
        return;
    TStrings &texts = top ? S.TopColontTexts : S.DownColontTexts;
    if (page >= 1 && page <= int(texts.size()))
        texts[size_t(page - 1)] = text;
    // Broken, placed and cut where paper does it, each line as wide as paper prints it.
    const TNumberPlace number =
        NumberPlace(P, S.BaseFontName, page, z, S.LeftMargin, S.LeftMargin + S.TextWidth, FirstLogoBelow(false, page));
    // The plan is told where the page number and the first page's logo stand, so that it can take
    // them into account.
    const TTitlePlan plan = PlanTitle(P, text, {top, page, z, number, TitleBodyPitch(S, page), FirstLogoBelow(false, page),
                                                S.LeftMargin, S.TopMargin, S.TextWidth, S.TextHeight});
    const int style = std::clamp(top ? P.cmbTopStyle : P.cmbDownStyle, 0, 3);
    TCanvas &c = Scr();
    TChainOptions opt;
    opt.Phase2 = true;
    const int slotTop = (Slot - 1) * S.PageHeightPx;
    for (const TTitleLine &d : plan.Lines) {
        TLetterSpacing spacing(c);
        const AnsiString shown = LinksToText(d.Text); // measured with the link texts
        auto width = [&](double extra) {
            c.CharExtra = extra;
            PExpr chain = BuildChain(shown, c, "Times New Roman", z, opt);
            return chain ? chain->GetWidth() : 0;
        };
        // The spacing is sought that gives the line its paper width: 2000 page device pixels with
        // a divisor of 5 must take 400 here. The trials leave CharExtra at whatever they tried
        // last, so the result is assigned before the final chain is built.
        c.CharExtra = SpacingForWidth(width, int(Round(d.W / S.ScreenDivX)), MostLetterClosing(c));
        PExpr chain = BuildChain(shown, c, "Times New Roman", z, opt);
        const int x = int(Round(d.X / S.ScreenDivX)), y = slotTop + int(Round(d.Y / S.ScreenDivY));
        // PlaceLinks takes no size argument, so CurFSize holds the title's size during the call.
        // It gets the text with its links, while the chain has just their texts.
        int savedSize = S.CurFSize;
        S.CurFSize = z;
        PlaceLinks(d.Text, y, x, 0, style);
        S.CurFSize = savedSize;
        if (!chain)
            continue;
        // The cut is intersected with the clip already in force, so it can narrow that area but
        // not widen it.
        const TRect saved = c.ClipRect(); // a line wider than its room is cut at its edges
        if (d.Cut)
            c.SetClipRect({std::max(int(Round(plan.Left / S.ScreenDivX)), saved.Left), saved.Top,
                           std::min(int(Round(plan.Right / S.ScreenDivX)), saved.Right), saved.Bottom});
        chain->Draw(x, y, 0, 0);
        if (d.Cut)
            c.SetClipRect(saved);
    }
    c.Pen = TPen{clBlack, 1, TPenStyle::psSolid};
    int ry = top ? y1 - Vy(15) : y2 + Vy(15);
    c.MoveTo(x1, ry);
    c.LineTo(x2, ry);
}

// Two counts are at work: page is the place in the document, d the printed number. The side of the
// number and logo goes by d, the first-page rules for titles and the foot logo by page. With
// seStartNum 5, page 1 is printed as 5 and counts as odd.
void TScreenPass::Decorations(int page)
{
    const int s = Slot;
    int x1 = L0, x2 = L0 + int(Round(W0 / S.ScreenDivX));
    int y1 = (s - 1) * S.PageHeightPx + T, y2 = y1 + int(Round(H / S.ScreenDivY));
    int d = P.seStartNum + page - 1;
    // RestorePageEntry has already set the font for the page's text; the guard hands it back for
    // the lines drawn afterwards.
    TFontStateGuard guard(S, "Times New Roman", 0);
    S.BookmarkRecs.push_back("Page#" + IntToStr(page) + "%0%" + IntToStr(s));
    int z = TitleSize(P);
    TChainOptions opt;
    opt.Phase2 = true;
    TCanvas &c = Scr();
    if (!P.cbNumAllPage && (d != 1 || P.cbNumOnePage)) {
        PExpr chain = BuildChain(IntToStr(d), c, S.BaseFontName, z, opt);
        // Items 0 to 3 stand above the text, 4 to 7 below. The remainder by 4 picks centre, left,
        // right or alternating, where even numbers go left and odd ones right: item 7 with d = 4
        // is below, at the left.
        int item = std::clamp(P.rgNumPage, 0, 7);
        int y = item < 4 ? y1 - Vy(35) : y2 + Vy(20);
        int place = item % 4;
        if (place == 3)
            place = d % 2 == 0 ? 1 : 2;
        if (chain) {
            const int w = chain->GetWidth();
            // Placed as paper places it: centred on its width, past the first page's logo.
            const int x = place == 0 ? int(Trunc((S.PageWidthPx - w) / 2.0))
                          : place == 1 ? x1 + (FirstLogoBelow(item < 4, page) ? int(Round(TitleLogoWidth(z) / S.ScreenDivX)) : 0)
                                       : x2 - w;
            chain->Draw(x, y, 0, 0);
        }
    }
    DrawTitle(true, page, z, x1, x2, y1, y2);
    DrawTitle(false, page, z, x1, x2, y1, y2);
    if (S.LogoEnabled) {
        // One picture serves all pages; the parity of d just picks the margin, left for even and
        // right for odd.
        static QImage even = LoadLogo(false);
        const QImage &first = FirstLogo();
        if (!even.isNull()) {
            if (d % 2 == 0)
                c.StretchDraw(TRect{x1 - Vx(25), y1 - Vy(35) - Vy(10), x1 - Vx(5), y1 - Vy(35) + Vy(15)}, even);
            else
                c.StretchDraw(TRect{x2 + Vx(5), y1 - Vy(35) - Vy(10), x2 + Vx(25), y1 - Vy(35) + Vy(15)}, even);
        }
        // Stands at the lower left of the text, the place FirstLogoBelow makes the number and
        // title keep clear.
        if (page == 1 && !first.isNull())
            c.StretchDraw(TRect{x1, y2 + Vy(20), x1 + Vx(55), y2 + Vy(20) + Vy(30)}, first);
    }
}

// Returns the index of the next line to draw, which may be several lines on when a method takes a
// whole block. The order of the tests matters: earlier ones take lines that later ones would
// accept too.
int TScreenPass::Dispatch2(int i)
{
    const AnsiString &line = S.LayoutLines[size_t(i)];
    AnsiString t = TrimLeft(line);
    S.CurSourceLine = i > 0 ? S.LayoutLines[size_t(i - 1)] : AnsiString();
    bool wasAfterHeading = AfterHeading;
    // Cleared for each line, so a heading affects just the line dispatched next, unless a method
    // sets the flag again.
    AfterHeading = false;
    if (IsBlank(line)) {
        SameLine = false;
        PlainLoose = !Obj.Open;
        if (Obj.Open) // inside an object an empty line is a paragraph head
            return Paragraph2(i, line);
        DrawStyledLine(" ", i, L);
        return i + 1;
    }
    // Plain text right after a heading is drawn as a paragraph: "Text" goes on as "[pp]Text".
    // Lines with a tag of their own fall through to the tests below.
    if (wasAfterHeading && !Starts(line, "[h") && !Starts(line, "[g]") && !Starts(line, "[t]") &&
        !Starts(line, "[o]") && !Starts(line, "[/o]") && !Starts(line, "[l]") && !Starts(line, "[sz]") && !Starts(line, "[sh]") && !Starts(line, "[p") &&
        Trim(line) != "[&]" && !Starts(t, "[fn]("))
        return Paragraph2(i, "[pp]" + line); // on a copy: the layout line stays as it is
    if (Starts(t, "[sh]")) {
        ApplyShift(t, true);
        return i + 1;
    }
    if (Starts(t, "[sz]")) {
        ApplySize(t, true);
        return i + 1;
    }
    if (Starts(t, "[fn](")) {
        ApplyFont(t);
        // The width of a space depends on the font, so it is measured again after the change.
        SpaceMetrics(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, ScrSpaceW, ScrSpaceH);
        return i + 1;
    }
    if (Trim(line) == "[&]") {
        SameLine = true;
        return i + 1;
    }
    if (Starts(t, "[po](")) {
        // The argument starts at index 5, after "[po](", and has close - 6 characters: for
        // "[po](abc)" a close of 9 gives "abc". Without a closing bracket it is empty.
        int close = FindClosingBracket(t, "(", ")", 5);
        AnsiString arg = close > 0 ? t.substr(5, size_t(close - 6)) : AnsiString();
        if (Starts(arg, "[pp]") || Starts(arg, "[p]")) {
            bool p = Starts(arg, "[p]");
            arg.erase(0, p ? 3 : 4);
            TStrings in{arg}, out;
            TBreakEnv env{S, P.seAbzSize};
            // Broken to the current width on the screen; the first resulting line is the one
            // drawn.
            BreakParagraph(env, Scr(), S.CurFontName, S.CurFSize, in, out, int(Round(W / S.ScreenDivX)), p, 0);
            arg = out.empty() ? AnsiString() : out[0];
        }
        // Drawn at the current L and Y, neither of which moves, so the next line begins at the
        // same height.
        arg = PlaceLinks(arg, Y, L);
        int mid = CanvasRichTextMetric(Scr(), S.CurFontName, S.CurFSize, arg, 2, 0, 0, S.FontSizeDelta);
        TChainOptions opt;
        opt.Phase2 = true;
        PExpr chain = BuildChain(arg, Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, opt);
        if (chain)
            chain->Draw(L, Y - mid, 0, 0);
        return i + 1;
    }
    for (const char *tag : {"[h]", "[h1]", "[h2]", "[h3]"})
        if (Starts(t, tag))
            return Heading2(i, line);
    // Pictures, objects and tables are recognised in the untrimmed line: with spaces before it,
    // "[g]" is not taken as a picture.
    if (Starts(line, "[g]"))
        return Picture2(i, line);
    if (Starts(line, "[o]") || Starts(line, "[/o]"))
        return Object2(i, line);
    // While a list is open it takes each line that gets this far, except a table. Headings,
    // pictures and objects are tested above and so keep their own methods inside a list.
    if (Starts(t, "[l]") || Starts(t, "[/l]") || IsItemLine(line) || Starts(t, "[lh](") ||
        (List.Depth > 0 && !Starts(line, "[t]")))
        return List2(i, line);
    if (Starts(line, "[t]"))
        return Table2(i, line);
    return Paragraph2(i, line);
}

// A negative drawSlots draws all pages; otherwise just that many slots are drawn and the rest get
// empty images. With 2 and pages 4, 7, 9, page 9 has an empty third image.
TGenerateResult TScreenPass::Phase2(const std::vector<int> &pages, int drawSlots)
{
    Failed = false;
    S.PreviewImages.clear();
    S.ShownPages = pages;
    S.LineTops.clear();
    S.LineBottoms.clear();
    S.LineIndexes.clear();
    // -1 marks a line that has not been drawn; the page loop replaces it with the line's y.
    S.ScrLineTops.assign(S.LayoutLines.size(), -1);
    // Screen geometry.
    S.PageWidthPx = int(Round(PageDevice.Width / S.ScreenDivX));
    S.PageHeightPx = int(Round(PageDevice.Height / S.ScreenDivY));
    S.PagePitchPx = S.PageHeightPx;
    // The margins are converted to screen pixels, while W0 and H stay in page device pixels and
    // are divided where they are used.
    L0 = int(Round(S.LeftMargin / S.ScreenDivX));
    T = int(Round(S.TopMargin / S.ScreenDivY));
    W0 = S.TextWidth;
    H = S.TextHeight;
    BlockGap = int(Round(L0 / 3.0));
    // The same colour BeginSlot fills the page with, so that formula backgrounds match it.
    GeneratorContext().ExprBackColor = clInfoBk;
    // The printer space of the document font ([sh] widths stay in printer pixels).
    SpaceMetrics(Prn(), S.BaseFontName, S.CurPSize, PrnSpaceW, PrnSpaceH);
    // Running-title lists: one entry per document page.
    S.TopColontTexts.assign(size_t(S.PageCount), P.cbTopColont ? P.cmbTopColont : AnsiString());
    S.DownColontTexts.assign(size_t(S.PageCount), P.cbDownColont ? P.cmbDownColont : AnsiString());
    int total = int(S.LayoutLines.size());
    Host.Gauge(2, 0, total, true);
    for (size_t j = 0; j < pages.size() && !Failed; ++j) {
        int p = pages[j];
        int slot = int(j) + 1;
        if (drawSlots >= 0 && slot > drawSlots) {
            // Drawn when it comes into view; its page mark is known already.
            EndSlot(); // the last slot's painter ends before the images move
            // The empty image keeps PreviewImages in step with ShownPages, so that a slot's number
            // finds its image.
            S.PreviewImages.emplace_back();
            S.BookmarkRecs.push_back("Page#" + IntToStr(p) + "%0%" + IntToStr(slot));
            continue;
        }
        // Set before BeginSlot, which may run out of memory; DrawPreview names this page in its
        // message.
        DrawingPage = p;
        BeginSlot(slot);
        Host.SetStatus(3, IntToStr(p) + " (" + IntToStr(S.PageCount) + ")");
        if (p > 1 || j > 0) {
            int ys = (slot - 1) * S.PageHeightPx;
            Scr().Pen = TPen{clBlack, 3, TPenStyle::psSolid};
            Scr().MoveTo(0, ys);
            Scr().LineTo(S.PageWidthPx + 1, ys);
            Scr().Pen = TPen{};
        }
        DrawFrame(slot);
        // Needs the canvas BeginSlot opened, and comes before Decorations, whose guard saves the
        // font set here.
        RestorePageEntry(p);
        Y = (slot - 1) * S.PageHeightPx + T;
        PitchRest = 0;
        List.Top = List.Bottom = Y;
        LastHeight = 0;
        Decorations(p);
        int first = 0, end = 0;
        PageLineRange(S, p, first, end);
        NextPageStart = end;
        PageFirst = first;
        LastFullIndex = ParagraphLastFullAt(first); // a paragraph running on from the page before
        // Picture zones, list flow and objects start afresh, so nothing left from the page drawn
        // before reaches this one.
        Zone = TPictureZone{};
        Flow = TListFlow{};
        Obj = TOpenObject{};
        int start = first;
        const TPageEntry &entry = S.PageEntries[size_t(std::clamp(p, 1, int(S.PageEntries.size())) - 1)];
        // The entry holds the layout index of the object's opening line, negative when none is
        // open. It is opened again before any text, since it narrows the text area.
        if (entry.ObjectOpen >= 0 && entry.ObjectOpen < int(S.LayoutLines.size()))
            OpenObject2(S.LayoutLines[size_t(entry.ObjectOpen)], true);
        // Not repeated when the page's first line brings a header of its own or ends the block.
        if (!entry.ListHeader.empty() && start < end && !Starts(TrimLeft(S.LayoutLines[size_t(start)]), "[lh](") &&
            !IsListHeaderStop(S.LayoutLines[size_t(start)]))
            start = ListHeader2(start, entry.ListHeader, true); // a header's block runs on at the top
        if (!entry.Heading.empty() && start < end &&
            !StartsAny(TrimLeft(S.LayoutLines[size_t(start)]), {"[h]", "[h1]", "[h2]", "[h3]"}))
            start = HeadingGoesOn2(start, entry.Heading); // so does an open heading's
        for (int i = start; i < end && !Failed;) {
            if (ProcessMessages()) {
                ShowMessage(MsgEscAbort());
                Failed = true;
                break;
            }
            Host.Gauge(2, i + 1, total, true);
            // Taken before the line is drawn, so it is the y at which the line starts.
            if (size_t(i) < S.ScrLineTops.size())
                S.ScrLineTops[size_t(i)] = Y;
            int next = Dispatch2(i);
            // Moves on by at least one line, so a method returning i itself cannot hold the loop.
            i = std::max(next, i + 1);
        }
        if (Obj.Open && !Failed) // an object runs over the page end: its frame ends here
            CloseObject2(Y);
    }
    // The last painter has to end before the images are used elsewhere.
    EndSlot();
    Host.SetStatus(3, "");
    Host.Gauge(1, 0, 0, false);
    Host.Gauge(2, 0, 0, false);
    Host.SetStatus(4, "");
    if (Failed)
        return TGenerateResult::Failed;
    AnsiString status = Ansi("Число страниц: ");
    if (int(pages.size()) == S.PageCount)
        status += IntToStr(S.PageCount);
    else
        status += IntToStr(int(pages.size())) + " (" + IntToStr(S.PageCount) + ")";
    Host.SetPreviewStatus(status);
    return TGenerateResult::Shown;
}

TGenerateResult DrawPreview(TGeneratorState &state, const AnsiString &rangeText, const TSpecSetParams &params,
                            IGeneratorHost &host, int drawSlots)
{
    // Checked before the state is touched, so a wrong range leaves the current preview as it was.
    std::vector<int> pages = ChosenPages(state, rangeText);
    if (pages.empty()) {
        ShowMessage(Ansi("Неправильно задан диапазон страниц"));
        return TGenerateResult::Failed;
    }
    state.ShowSpanText = rangeText;
    TGeneratorContextGuard guard;
    TSpecSetParams p = params;
    TScreenPass pass(state, p, host);
    // A press left from earlier would otherwise stop the pass at its first line.
    SetEscPressed(false);
    // RestorePageEntry overwrites both with each page's values; they are put back below after
    // success and after either caught error.
    AnsiString font = state.CurFontName;
    int delta = state.FontSizeDelta;
    TGenerateResult r;
    try {
        r = pass.Phase2(pages, drawSlots);
    } catch (const EIncorrectExpr &e) {
        ShowError(FormulaSlipMessage(state, e));
        r = TGenerateResult::Failed;
    } catch (const std::bad_alloc &) {
        // What was drawn is let go; the layout stays for another try with fewer pages.
        std::vector<QImage>().swap(state.PreviewImages);
        // Cleared together with the images, so that no page is listed as shown without one.
        state.ShownPages.clear();
        ShowError(Ansi("Недостаточно памяти для показа страницы ") + IntToStr(pass.DrawingPage));
        r = TGenerateResult::Failed;
    }
    state.CurFontName = font;
    state.FontSizeDelta = delta;
    return r;
}
