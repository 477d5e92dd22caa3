// The screen pass's working state and its family handlers (private to the generator).
#pragma once

#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sBreak.h"
#include "generator/Ufunc5sList.h"
#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPicture.h"
#include "generator/Ufunc5sTable.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

class TQtCanvas;
class EIncorrectExpr;

// Messages of the pass (1251 at run time).
AnsiString MsgTagError();       // "Ошибка в параметре тега:\r\n"
AnsiString MsgEscAbort();       // "Пороцесс генерации прерван по Esc"
// "Процесс прерван, ошибка набора в строке:" of a formula the builder does not read: the line and
// the formula as the document has them, and the builder's cause with its place counted in that
// formula. lines: the document's lines the state was laid out from; without them only the line
// in hand and the cause are named.
AnsiString FormulaSlipMessage(const TGeneratorState &state, const EIncorrectExpr &e, const TStrings *lines = nullptr);
// A paragraph's layout line as it is measured: without its tags "[p]"/"[pp]", "[/p]" and "[fl]".
AnsiString MeasuredParagraphLine(AnsiString line);
// Each link short form "[r](i,\"text\")" replaced by its text (for measuring).
AnsiString LinksToText(AnsiString line);
// Running titles: what the first page's logo below the text takes beside the bottom row
// (printer pixels, measured on the printer canvas at size); and a written title line (links in
// their short form) broken at its blanks into lines that room holds, each in the title's style
// open..close. A line that fits is its only line; a word wider than room stands alone on its line.
int TitleLogoWidth(int size);
// A distance of the page's decorations given in screen pixels, in page pixels as paper draws it.
int DecorationPixels(int screenPixels);
// The logo files: beside the top row of every page (first false), below the first page's text.
AnsiString LogoFileName(bool first);
TStrings BreakTitleLine(const AnsiString &line, const AnsiString &open, const AnsiString &close, int size, int room);
// The layout line at i is followed on its line by joined text ("[&]", font changes before it).
bool JoinsNext(const TStrings &layout, int i);
// The text lines of the row that layout line i starts, i first and then each line joined after
// it, with the font and size delta each is set in (the font changes between them applied to
// copies of the state given). Only i when nothing joins it.
struct TRowLine {
    int Index = 0;
    AnsiString Font;
    int Delta = 0;
};
std::vector<TRowLine> RowLines(const TStrings &layout, int i, AnsiString font, int delta, int savedDelta,
                               const AnsiString &baseFont);
// How far the pieces of a row reach above their common midline and below it (pixels).
struct TRowBand {
    int Rise = 0, Fall = 0;
    void Add(int height, int mid)
    {
        Rise = std::max(Rise, mid);
        Fall = std::max(Fall, height - mid);
    }
    int Height() const { return Rise + Fall; }
};
// The band of the row that layout line i starts (first: its text as set), every piece built as
// it is drawn, on the canvas in its font at baseSize and its delta.
TRowBand RowBandOf(const TStrings &layout, int i, const AnsiString &first, const AnsiString &font, int delta,
                   int savedDelta, const AnsiString &baseFont, TCanvas &canvas, int baseSize);
// A row of pieces to set: the layout, the row's first line and its text as set (links resolved
// by Resolve, as for every piece), the font state there, and paper's size and width for judging
// whether the row is full.
struct TRowPlan {
    const TStrings &Layout;
    int Index = 0;
    AnsiString First;
    AnsiString Font;
    int Delta = 0, SavedDelta = 0;
    AnsiString BaseFont;
    int PaperSize = 0, PaperWidth = 0, Tolerance = 0;
    std::function<AnsiString(const AnsiString &)> Resolve;
    bool List = false; // a list item's row: it is full when the item goes on after it
};
// Where each piece of the row ends on the canvas (sizes: baseSize and each piece's delta; from
// the row's start) when the row is full as paper sets it and ends no paragraph: the row set to
// width with all the gaps of all its pieces alike. Empty otherwise.
std::vector<int> PlanRowRooms(const TRowPlan &plan, TCanvas &canvas, int baseSize, int width);
// The line left-trimmed, without a leading "[pp]" or "[p]" and the blanks after it.
AnsiString WithoutParagraphTag(const AnsiString &line);
// A list line's text that is set as words (no centring, filling or leader dots).
bool PlainListText(const AnsiString &text);
// A joined layout line's text as it is set after what stands on its row: without its paragraph
// tags, its leading blank a gap (none before a closing mark).
AnsiString JoinedPiece(const AnsiString &line);

// Where the page number stands, so that a running title on its row keeps clear of it: [Left,
// Right) on the top or bottom row.
struct TNumberPlace {
    bool Shown = false, Top = false;
    int Left = 0, Right = 0;
    // Whether a title line drawn from x, w wide, on the number's row comes nearer to the number
    // than clear.
    bool Meets(bool top, int x, int w, int clear) const
    {
        return Shown && Top == top && x < Right + clear && x + w > Left - clear;
    }
};

// The size, in points, of the running titles and page numbers that the parameters choose.
inline int TitleSize(const TSpecSetParams &params)
{
    static const int sizes[] = {11, 10, 9, 8};
    return sizes[std::clamp(params.rgSizeFont, 0, 3)];
}

// Where paper prints the page number of a page (page pixels; firstLogo: the first page's logo
// stands at the left of the bottom row), measured on the printer canvas at size.
TNumberPlace NumberPlace(const TSpecSetParams &params, const AnsiString &baseFont, int page, int size, int left,
                         int right, bool firstLogo);
// The first page's logo below the text is drawn on the page.
bool FirstPageLogo(const TGeneratorState &state, int page);
// The line height of the body text at the start of a page on paper: the pitch of a running
// title's lines, unless they are taller.
int TitleBodyPitch(const TGeneratorState &state, int page);

// A running title as paper draws it on one page (page pixels, measured on the printer canvas):
// its written lines broken at their blanks to the room its row leaves beside the page number
// and the first page's logo, stacked up from the top row (down from the bottom row). A line
// wider than the room (one word) starts at its left and is cut at its right; a line that the
// zone between the paper's edge and the title's rule cannot hold is left out.
struct TTitlePage {
    bool Top = true;
    int Page = 1, Size = 9; // the document page; the title's size in points
    TNumberPlace Number;    // where the page number stands
    int BodyPitch = 0;      // TitleBodyPitch
    bool FirstLogo = false; // FirstPageLogo
    int Left = 0, TopMargin = 0, TextWidth = 0, TextHeight = 0;
};
struct TTitleLine {
    AnsiString Text; // in the title's style tags, links in their short form
    int X = 0, Y = 0, W = 0, H = 0;
    bool Cut = false; // wider than the room: drawn within Left..Right only
};
struct TTitlePlan {
    std::vector<TTitleLine> Lines; // the lines drawn
    int Left = 0, Right = 0;       // the room across
    TStrings Lost, Cut;            // the text of the lines left out, of those cut
};
TTitlePlan PlanTitle(const TSpecSetParams &params, const AnsiString &text, const TTitlePage &page);

class TScreenPass {
public:
    TScreenPass(TGeneratorState &state, TSpecSetParams &params, IGeneratorHost &host);
    ~TScreenPass();

    bool Phase1(const TStrings &lines);
    // Draws the pages in slots; only the first drawSlots of them (all when negative) get their
    // image, links and zoom lines now, the others a null image to be drawn when shown.
    TGenerateResult Phase2(const std::vector<int> &pages, int drawSlots = -1);

    // ---- shared by the families ----
    TGeneratorState &S;
    TSpecSetParams &P;
    IGeneratorHost &Host;
    bool Failed = false;
    bool RegisterCollected = false; // a prepared text still holds raw links

    // Geometry, printer pixels (phase 2: screen pixels for L, T).
    int L = 0, T = 0, W = 0, H = 0, L0 = 0, W0 = 0, BlockGap = 0;
    int PrnSpaceW = 1, PrnSpaceH = 1; // one space at the start of the pass ([sh])
    int Y = 0, LastHeight = 0, Page = 1;
    bool SameLine = false;
    int ShA = 0, ShB = 0;
    // Phase 2: where paper has L, printer pixels right of its margin (L is that scaled, rounded).
    int PaperIndent = 0, SavedPaperIndent = 0;
    AnsiString SavedFontName;
    int SavedSizeDelta = 0;
    // Phase 1: the size delta in effect before each size line (by its layout index), for a page
    // that starts at a line before them.
    std::map<int, int> SizeBeforeLine;

    // Phase 1 source.
    TStrings Src;
    std::vector<int> SrcLineNo; // the editor's line number (1-based) of each source line
    int I = 0;

    // Phase 2.
    int Slot = 0;
    int ScrSpaceW = 1, ScrSpaceH = 1; // s' and h1
    double PitchRest = 0; // what the lines of the page so far stand below paper's, in screen pixels
    int SummedWidth = 0;
    int PrevMid = 0;
    bool AfterHeading = false;
    int HeadingCutNext = -1;
    int LastFullIndex = -1; // kept last full line of the current paragraph
    // Paper leaves full plain lines unspread from a blank line (or an object's end) until a
    // paragraph line or a heading; elsewhere it spreads them to the edge, and so does the preview.
    bool PlainLoose = false;

    // A full row set in pieces: where each piece ends, the row's spare shared by all their gaps;
    // RowNext: the piece drawn next.
    std::vector<int> RowRooms;
    size_t RowNext = 0;
    bool ListRowJudged = false; // a list row of pieces was judged whole: not full, its pieces are not spread
    // The next piece of the planned row (its text as joined) set to end where the plan ends it;
    // false when no row is planned.
    bool RowPiece(AnsiString &text);
    int NextPageStart = 0;  // layout index where the next page begins
    int PageFirst = 0;      // layout index where the page being drawn begins
    int DrawingPage = 0;    // the document page being drawn

    // Pictures and drawing objects (both phases).
    TPictureZone Zone;
    TOpenObject Obj;
    int ObjOpenIndex = 0, ObjOpenY = 0; // phase 1: the opening line's index and the y before it
    int LinesAfter = 0; // phase 1: the lines of the piece being set that follow the line placed

    // Lists: phase 1 levels (index -1 when none is open); phase 2 depth, the outermost list's
    // shift (printer pixels) and the x of the current item's text.
    std::vector<Tlistpar> ListLevels;
    int ListLevel = -1;
    AnsiString ListMarkName; // the header's bookmark, carried to the items as name#k
    int ListMarkCount = 0;
    TListDraw List; // both phases: shift, column, top and current item label
    TListFlow Flow; // both phases: a list beside a picture, text beside a list

    TCanvas &Prn() { return PrinterCanvas(); }
    TCanvas &Scr() { return *Scr_; }

    // ---- phase 1 ----
    void Dispatch1(AnsiString line);
    void PlainLine(AnsiString line);
    bool RewriteLinks(AnsiString &line);   // false (and failed) on a bad link
    void AddBookmark(const AnsiString &name);
    bool TakeBookmark(AnsiString &line);   // a leading "[m](name)": recorded and cut
    void ApplyShift(const AnsiString &line, bool phase2);
    int ScreenIndent(int spaces); // [sh] on the screen, where paper sets it
    int PrinterIndent(int spaces); // [sh] on paper: the blanks of the current font
    void ApplySize(const AnsiString &line, bool phase2);
    void ApplyFont(const AnsiString &line);
    void SetLines(const TStrings &lines, int firstIndex, bool moveBookmark, int extraSize = 0);
    // mid (when not negative): the line's midline below its top; a line joined to the row before
    // then shares that row's midline, and the row is as high as all its pieces need.
    void PlaceLine(int height, int layoutIndex, bool moveBookmark, int mid = -1);
    TRowBand RowBand1; // phase 1: the band of the row placed last
    void NewPage(int layoutIndex);
    void TagError(const AnsiString &tag);
    // "Нет файла Картинки" for a missing file; with a reason, a file that gives no picture.
    void PictureError(const AnsiString &file, const AnsiString &reason = {});
    // A picture drawn only in part (its file damaged): named, the pass goes on.
    void WarnDamagedPicture(const AnsiString &file, const AnsiString &damage);
    // A picture or table (what: its name) placed where the paper cannot hold all of it stays
    // there; the user is told once what is lost (lost: the pieces, empty when nothing is) and
    // the source line it stands on. inCells: text that a table's cells clip instead.
    void WarnOffPaper(const AnsiString &what, int sourceIndex, const TStrings &lost, bool inCells = false);
    // head + the source line's number, the line, then open + the lost pieces + ")"; nothing
    // when none is lost.
    // head + the source line's number and text + open + the list + ")" + more; nothing when lost is
    // empty.
    void WarnAtSource(const AnsiString &head, int sourceIndex, const AnsiString &open, const TStrings &lost,
                      const AnsiString &more = {});
    // Lines of the current source line that stay wider than the text: each named, in one
    // warning.
    void WarnWideLines(const TStrings &lines);
    void Picture1(AnsiString line);
    void BesideText1(const TPictureAttrs &a);
    static constexpr int BesideNone = -1, BesideRest = -2;
    // restBelow: when not even a line fits beside the object, the text goes below as a paragraph.
    int TextBeside1(int x, int top, int height, int zoneWidth, int below, bool restBelow = false);
    // The source lines from `from` on that text beside an object takes; the index after them.
    int CollectBeside1(int from, TStrings &collected) const;
    bool BesideSizeLine1() const;   // a size line at I applies to the text beside
    int BookmarkLinesFrom1(int from) const;
    bool BesideTextComes1() const;  // text to set beside an object follows at I
    // The zone (taken pixels high from its top) goes to the next page when it does not fit,
    // with the size lines before it; withLineBefore: the line before them moves too.
    void ZonePageBreak(int taken, bool withLineBefore);
    void Object1(const AnsiString &line);
    bool ObjectPageEnd(int height);
    int ObjectRestAtLeast(int lineHeight); // the open object's height below source line I, at least
    void Table1(AnsiString line);
    void ListError(const AnsiString &line);
    int ListSpaceWidth();
    void ListGeometry(int &indentCells, int &labelCells, int &itemWidth, int *correction = nullptr,
                      bool *labelApart = nullptr);
    int ListItemsOfLevel() const; // the items of the level opening at I
    int ListColumnRight(); // where the text of the list column starting at I ends
    AnsiString WidestListLabel(const Tlistpar &lp, int items);
    void ListOpen1(const AnsiString &line);
    void ListItem1(const AnsiString &line);
    void ListClose1(const AnsiString &line);
    void ListColumn1(const AnsiString &line);
    void ListHeader1(const AnsiString &line);
    void ListEndOfText();

    // Paragraph collection and the paragraph and heading families.
    void CollectParagraph(TCanvas &canvas, const AnsiString &fontName, int size, TStrings &work, TStrings &lines,
                          int width, int &lineIndex, int level);
    void Paragraph1(AnsiString line);
    void Heading1(AnsiString line);
    void BreakWideHeading(int first, int level, int source);
    static AnsiString HeadingIndent(const AnsiString &title);
    TStrings BreakHeadingTitle(const AnsiString &title, int level, const AnsiString &lead, TStrings &lost, int width = -1);
    void BreakWideTableTitle(const TableModel &t, AnsiString &line, TTableTag &tag);
    TStrings BreakToRoom(const AnsiString &text, int size, int room, const std::function<int(const AnsiString &)> &width,
                         TStrings &lost);
    void WarnWideHeading(int source, const TStrings &lost);
    // One warning for each running title that some page cannot hold whole.
    void WarnTitles();
    // One warning for the formulas of the layout lines from first on that are wider than the
    // text (the source lines from..to-1 hold them), naming them.
    // One warning naming the formulas of layout lines first.. wider than width (-1: the text's),
    // at the source line of from..to that holds the first.
    void WarnWideFormulas(int first, int from, int to, int width = -1);
    void WarnWideOwnLines(int first, int from, int to);

    // ---- phase 2 ----
    void BeginSlot(int slot);
    void EndSlot();
    void DrawFrame(int slot);
    void Decorations(int page);
    void DrawTitle(bool top, int page, int z, int x1, int x2, int y1, int y2);
    // The first page's logo stands beside the bottom row (top: asked of the top row).
    bool FirstLogoBelow(bool top, int page) const;
    // The decorations' distances (screen pixels as written) placed where paper places them.
    int Vy(int d) const { return int(Round(DecorationPixels(d) / S.ScreenDivY)); }
    int Vx(int d) const { return int(Round(DecorationPixels(d) / S.ScreenDivX)); }
    int Dispatch2(int i); // draws layout line i, returns the next index
    int Paragraph2(int i, AnsiString line);
    // The last full line of the paragraph whose head is at head; of the paragraph that the line
    // at first continues from an earlier page (-1 when it continues none).
    int ParagraphLastFull(int head) const;
    int ParagraphLastFullAt(int first) const;
    int Heading2(int i, AnsiString line);
    int HeadingBlock2(int i, bool open, bool centred, const TChainOptions &opt, int level, const AnsiString &lead);
    // The following lines of an open heading (headingLine: its first) that run on at the top of a
    // page from i; the index after them.
    int HeadingGoesOn2(int i, const AnsiString &headingLine);
    void DrawStyledLine(const AnsiString &line, int layoutIndex, int x0);
    // A styled line's height on paper (printer pixels), its size the current one + extraSize.
    int PaperLineHeight(const AnsiString &line, int extraSize);
    // The same line's band on paper (printer pixels).
    TRowBand PaperLineBand(const AnsiString &line, int extraSize);
    // The row being drawn: its top, its midline below the top and the band its pieces take on
    // paper so far; PitchRest as the row began.
    int RowTop = 0, RowRise = 0, RowEnd = -1;
    int RowStart = -1; // the layout line drawn next when it may start a row of pieces
    TRowBand RowPaper;
    double RowPitchRest = 0;
    // Opens a row at the line (layout index i, its text as set; mid: its midline below its top)
    // unless the line joins the row before: the row's midline lies as low as any of its pieces
    // needs.
    void OpenRow(const AnsiString &text, int i, int mid);
    // Where the chain of the line stands on its row: its top (a row opened at it when it starts
    // one).
    int PieceTop(const AnsiString &text, int i);
    // The height a line takes here: paper's at the preview's scale, the rounding carried on to
    // the next line, so that the lines of a page stand where paper prints them.
    int PaperPitch(int paperHeight);
    // The letter spacing (pixels a letter, below zero closer) that makes the line as wide on the
    // preview as on paper, within what stays legible; extraSize: points over the text's size.
    double PaperLetterSpacing(const AnsiString &line, int extraSize = 0);
    int PaperWidth(const AnsiString &line, int extraSize = 0); // in screen pixels
    // Where a centred line paper sets `printed` wide, `drawn` wide on the screen, starts: where paper
    // starts it, within the margins; a word wider than the text overhangs both, not the page's edge.
    int CentredX(int printed, int drawn) const;
    double PaperWidthExact(const AnsiString &line, int extraSize = 0); // unrounded
    // Where text after before starts on paper, in screen pixels (before's advance, its blanks included).
    double PaperStart(const AnsiString &before, int extraSize = 0);
    // A line not spread to its edge stands as wide as on paper, within its room and what stays
    // legible, its words after wide gaps where paper puts them: the canvas's letter spacing is
    // left set for drawing it (hold a TLetterSpacing around both). Nothing changes while letters
    // are already set closer to fit.
    // paper: the width to stand as (negative: the line's own on paper); lead: how far right of
    // where it is drawn here paper starts it (screen pixels), so that it ends where paper does.
    AnsiString StandAsOnPaper(const AnsiString &text, int room, int extraSize = 0, int paper = -1, double lead = 0);
    // A line the screen fitted to its room (fitted) stood as paper lays the text given.
    AnsiString StandAsLaid(const AnsiString &given, const AnsiString &fitted, int room);
    // The same for a line that is narrowed first if too wide for its room (closer only as far as
    // paper sets it; an overhang paper prints is shown).
    AnsiString SetAsOnPaper(const AnsiString &text, int room, int extraSize = 0, double lead = 0);
    AnsiString ScreenJustify(AnsiString line, int target, bool justify, bool *fits = nullptr, bool leadingGap = false,
                             int extraSize = 0, bool *spread = nullptr);
    // A line joined after what stands on its row (SummedWidth of width), in the room that leaves:
    // spread when full, else as wide as on paper when asOnPaper; letters closer only as far as
    // stays legible (hold a TLetterSpacing around setting and drawing it).
    AnsiString SetJoined(const AnsiString &text, int width, bool full, bool asOnPaper, double lead = 0);
    double PaperRowEnd = 0; // where paper ends what a list row holds so far, screen pixels from its text column
    // Where paper ends a run-in title's row so far, screen pixels from the left edge (-1: no such row).
    double TitleRowEnd = -1;
    AnsiString PlaceLinks(AnsiString line, int y, int x0, int extraSize = 0, int style = -1);
    void RestorePageEntry(int page);
    int Picture2(int i, const AnsiString &line);
    int BesideText2(int i, const TPictureAttrs &a);
    int TextBeside2(int i, int x, int top, int &y, bool toEdge = false);
    int Object2(int i, const AnsiString &line);
    // Opens the object of the "[o]" line at Y; continued: on a page it runs on to, from its top.
    void OpenObject2(const AnsiString &line, bool continued);
    int ObjectSpace2(int *printerSpace = nullptr);
    void CloseObject2(int bottom);
    int Table2(int i, const AnsiString &line);
    int List2(int i, const AnsiString &line);
    // A list header's block at its size offset; continued: its lines from i on run on from the
    // previous page.
    int ListHeader2(int i, const AnsiString &headerLine, bool continued);
    AnsiString ListHeaderLine; // phase 1: the header whose block is being laid out
    AnsiString HeadingLine;    // phase 1: the open heading whose following lines are being placed

private:
    std::unique_ptr<TQtCanvas> ScrCanvas_;
    std::unique_ptr<TQtCanvas> PaperView_; // paper drawn shrunk on ScrCanvas_ (its Finer view)
    TCanvas *Scr_ = nullptr;
};

// The indexes of a layout line's page in PageEnds terms: first and one past the last.
void PageLineRange(const TGeneratorState &state, int page, int &first, int &end);
