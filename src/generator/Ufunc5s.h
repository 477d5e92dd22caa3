// The document generator: markup lines in, laid-out A4 pages out.
//
// GenerateDocument runs the screen pass: phase 1 lays the document out on the fixed 600-dpi page
// device and writes the lists of TGeneratorState; the host is asked which pages to show; phase 2
// draws the chosen pages at screen scale, one image per shown page. Everything runs headless:
// the pass reads a snapshot of the parameters model and talks to the outside only through
// IGeneratorHost and the platform's dialogs seam.
#pragma once

#include "generator/SpecSetParams.h"
#include "platform/AnsiString.h"
#include "util/TableModel.h"
#include "util/UfuncExtr.h"

#include <QImage>

#include <map>
#include <utility>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The label column of one list level, as the layout set it at the level's opening line: the
// drawing passes put every item's text of the level in one column after it.
struct TListColumn {
    int IndentCells = 0; // cells (digit widths) of the nesting indent
    AnsiString Widest;   // the widest label of the level's items; empty: no label column
    int Width = 0;       // the level's width from the list's left edge (printer pixels)
    AnsiString Font;     // the list's font (a font tag inside an item moves no column)
    int Size = 0;        // its points at the opening (nor does a size a font tag gives); 0: the size in force
};

// What a page needs to be drawn alone: the state in force at its first layout line.
struct TPageEntry {
    AnsiString CurFontName;
    int FontSizeDelta = 0;
    int ShiftA = 0, ShiftB = 0; // "[sh]" values in force (spaces)
    int ListDepth = 0, ListShift = 0; // open list levels, the list's (or column's) shift (printer pixels)
    int ListPercent = 0;              // the list's column divider, 0 without one
    bool ListMono = false;            // the list is set in "Courier New"
    std::vector<int> ListWidths{};    // item width of each open level
    std::vector<int> ListOpens{};     // layout index of each open level's opening line
    AnsiString ListHeader{};          // a list header's first line whose block runs on here
    AnsiString Heading{};             // an open heading's first line whose block runs on here
    int SavedSizeDelta = 0;           // the size delta that "[fn](0)" returns to
    int ObjectOpen = -1;              // layout index of a drawing object's opening line running on
};

// The generator's document-level state, alive from one screen pass to the next.
struct TGeneratorState {
    // Layout (phase 1).
    TStrings LayoutLines;
    TStrings PageEnds;        // per page: 1-based number of its last layout line
    std::vector<TPageEntry> PageEntries; // per page: state at its first line
    TStrings PageSpans;
    TStrings BookmarkRecs;    // name%y%page
    // Per layout line: where the layout placed its top (printer y and page; page 0 = not placed
    // as a line of text) and where the preview drew it (y on the stacked preview image, -1 = not
    // drawn), so that a jump to a bookmark lands on the line as drawn.
    std::vector<std::pair<int, int>> PrnLineTops;
    std::vector<int> ScrLineTops;
    TStrings LinkTargets, LinkLefts, LinkRights, LinkTops, LinkBottoms, LinkRecs;
    TStrings TopColontTexts, DownColontTexts;
    TStrings LineTops, LineBottoms, LineIndexes;
    std::map<int, int> TableLinkBase; // table layout line: link index of its first cell link
    // Table layout line: the left of the room the table takes on paper and of its grid (printer
    // pixels), where the preview puts them too.
    std::map<int, std::pair<int, int>> TableRoomLefts;
    std::map<int, TListColumn> ListColumns; // list opening line: its level's label column
    // An outermost list's opening line and each of its column dividers: how far the text of the
    // column starting there may run (printer pixels from the left margin; 0: the list's own edge).
    std::map<int, int> ListColumnRights;
    std::map<int, AnsiString> InsideLabels; // an item's first layout line: the label standing in its text
    std::set<int> ListsBelowPicture; // list opening lines that would overprint the picture before them
    std::set<int> BlocksBelowRow;    // picture and table lines that start a row under the row they joined
    // The tables the layout read, by resolved file name: the preview and the pages draw what it
    // measured, and a file's reading errors are shown once.
    std::map<AnsiString, std::shared_ptr<const TableModel>> Tables;

    // Fonts and sizes.
    AnsiString BaseFontName = "Times New Roman";
    AnsiString CurFontName = "Times New Roman";
    int BaseFSize = 10, BasePSize = 10, CurFSize = 10, CurPSize = 10;
    int FontSizeDelta = 0;

    // Geometry.
    double ScreenDivX = 6.0, ScreenDivY = 5.9;
    int PosTolerance = 5;
    int PageWidthPx = 0, PageHeightPx = 0, PagePitchPx = 0;
    int PdfPageWidthPt = 0, PdfPageHeightPt = 0;
    int LeftMargin = 0, TopMargin = 0, TextWidth = 0, TextHeight = 0; // printer pixels

    int PageCount = 0;        // the document's pages after phase 1
    bool LogoEnabled = false;
    int PageBottomSlack = 0;
    AnsiString CurSourceLine;
    // The laid-out lines that hold formulas, in order, as indexes into the document's lines (for
    // naming a formula that does not read).
    std::vector<size_t> FormulaLines;
    AnsiString ShowSpanText;
    bool CarryFlagB = false;

    // Hyphenation switches (the main window's [Params]).
    bool NoHyphenation = false;
    int HyphMode = 0;

    // Phase 2: the shown pages, one image per slot, and the document page of each slot.
    std::vector<QImage> PreviewImages;
    std::vector<int> ShownPages;

    // Clears every list for a new pass.
    void Reset();
};

// What the passes tell the outside world. Every method has a harmless default.
class IGeneratorHost {
public:
    virtual ~IGeneratorHost() = default;
    // Main-window status bar panels (0 font, 3 page drawn, 4 texts).
    virtual void SetStatus(int panel, const AnsiString &text) { (void)panel, (void)text; }
    // The preview window's status text; false when that window is not visible.
    virtual bool SetPreviewStatus(const AnsiString &text) { (void)text; return false; }
    // Phase gauges (1 or 2): maximum, position; hidden with visible = false.
    virtual void Gauge(int which, int position, int maximum, bool visible)
    {
        (void)which, (void)position, (void)maximum, (void)visible;
    }
    // The page choice: the range text ("" = all), or nullopt when cancelled. Asked again
    // after a bad range.
    virtual std::optional<AnsiString> ChoosePages(int pageCount) { (void)pageCount; return AnsiString(); }
};

enum class TGenerateResult { Shown, Cancelled, Failed };

// The program's one document state and parameters model (GUI thread). The windows bind to
// them; the passes take them by reference, so tests use their own.
TGeneratorState &GeneratorState();
TSpecSetParams &DocumentParams();

// The screen pass over the editor's lines (1251), with a parameters snapshot. drawSlots as in
// DrawPreview.
TGenerateResult GenerateDocument(TGeneratorState &state, const TStrings &lines, TSpecSetParams &params,
                                 IGeneratorHost &host, int drawSlots = -1);

// Phase 1 alone (tests, the renderer's driver): lays the document out. False on failure.
bool LayoutDocument(TGeneratorState &state, const TStrings &lines, TSpecSetParams &params, IGeneratorHost &host);

// Phase 2 alone: draws the pages of the range text ("" = all) onto state.PreviewImages. With
// drawSlots not negative only the first drawSlots slots are drawn now: the others get a null
// image, and their link rectangles and zoom lines stay unset until they are drawn (a page drawn
// alone equals the page drawn in the whole document).
TGenerateResult DrawPreview(TGeneratorState &state, const AnsiString &rangeText, const TSpecSetParams &params,
                            IGeneratorHost &host, int drawSlots = -1);

// Page numbers of a range text, as the preview shows them: sorted, without duplicates, spans
// widened. Empty when the range is bad.
std::vector<int> ChosenPages(const TGeneratorState &state, const AnsiString &rangeText);

// Span lists ("a-b", "0", or a lone "a").
bool GetSpanBounds(const TStrings &spans, int n, int &from, int &to);
int FindSpanOfPage(const TStrings &spans, int page);
// Key filter of page-range boxes: true when the character is accepted. A "ж" typed on a
// Russian layout counts as ";".
bool SpanEditKeyPress(const AnsiString &boxText, char &key, bool allowDash, bool allowSemicolon);

// True when a font of that name (or its platform alias) is installed as an outline font.
bool IsTrueTypeFont(const AnsiString &fontName);
