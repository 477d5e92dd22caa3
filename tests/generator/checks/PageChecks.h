// Whole pages as a reader sees them: the text that the preview and the page renderer draw is
// recorded character by character (platform/TextTrace.h) and held against the layout lines and
// the page images. Used by the generator's tests and its fuzz target.
//
// What is checked on every page of both devices:
// - no ink outside the text area, except the running titles, page numbers and logos in their
//   zones;
// - every laid-out line of text is drawn with its words in order, each character in the style
//   its tags give it;
// - every full line of a paragraph (or of run-in heading text) ends on the right text edge
//   (1 screen pixel, 6 printer pixels), no gap between its words is narrower than half a space,
//   and its gaps are alike (they differ by at most 1 screen pixel, or 6 printer pixels or a
//   third of a blank of large type);
// - the preview and the page break the text into the same lines with the same characters;
// - the layout keeps the source's characters and styles (a style covers exactly the text
//   between its tags);
// - no message is shown.
// Lines of lists and of text beside pictures and tables are held to the same checks as paragraph
// lines. Besides, on every page of both devices:
// - no drawn line ends past the right margin, but the plain lines a warning of a line wider than
//   the text covers (PlainLinesWarnedWide); a word alone on its line (OverhangingWord) only in a
//   heading or a formula, as a paragraph or list item cuts a word wider than its text;
// - the text of a list item starts at the same place on both devices;
// - list items of one label kind, length and indent (of one list or of several) end their
//   labels and start their text at one x;
// - every character of text is drawn at the size its tags give;
// - every line of a left-aligned heading starts at its indent;
// - no markup reaches the page as text (a tag word in brackets that the source does not escape);
// - no letter or digit is drawn across a grid line, a frame or a border;
// - no text is drawn over other text (a caption running into the text beside its picture), and
//   the page number over no running title;
// - every line of a running title stays on the paper between the text's columns, above the top
//   rule or below the bottom one; a title not drawn whole on some page is named by one warning,
//   and no warning names a title that every page shows whole;
// - a picture or table the page cannot hold whole (wider or higher than the text) is named by a
//   warning, and that warning is no fault; no other picture puts ink past the margins (a row of
//   pictures goes on in the row below);
// and, when the PDF is asked for, every link rectangle of the exported file covers its link's ink
// and no other word (the file read with qpdf, its pages rendered with pdftoppm).
#pragma once

#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sRender.h"
#include "platform/TextTrace.h"

#include <QImage>

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pagecheck {

// The text area of one device, in its pixels.
struct TArea {
    int L = 0, T = 0, R = 0, B = 0;
    int Tolerance = 0; // how far a full line may end from R
    int Even = 0;      // how much the gaps of a full line may differ
    int Ink = 0;       // ink tolerance around the area (glyph overhangs)
    int Ppi = 96;      // font pixels per inch
    bool Screen = false;
};
TArea ScreenArea(const TGeneratorState &state);
TArea PaperArea(const TGeneratorState &state);

// One drawn character: its advance box, its font style and the advance of a blank of its font.
struct TChar {
    char32_t Ch = 0;
    int X1 = 0, X2 = 0, Top = 0, Bottom = 0;
    TFontStyles Style = 0;
    int Space = 1;
    int Pixels = 0; // the font's pixel size
    int Group = 0;  // the unit it was drawn in, numbered along the line from 0
    bool Turned = false; // drawn turned: its box is not where its ink is
    bool Cut = false;    // a clip cut it, or the characters after it
};
// A blank as drawn: a space, or a control character (a tab draws no glyph of its own).
bool IsBlankChar(char32_t c);

// One line of drawn text: characters in drawing order.
struct TLine {
    int Top = 0, Bottom = 0;
    int RefTop = 0, RefBottom = 0; // the band of its first piece
    std::vector<TChar> Chars;
    int Left() const;
    int Right() const;
    std::u32string Visible() const; // without blanks (IsBlankChar)
};
// A line of one word, no space inside it to break at, wider than its room to the right margin
// (the text area's width when it starts left of it, centred): it stands alone on its line and
// overhangs the margins, on paper and, set no closer than paper sets it, on the screen.
bool OverhangingWord(const TLine &l, const TArea &a);

// Records the text drawn on this thread while it lives.
class TTextRecorder {
public:
    TTextRecorder();
    ~TTextRecorder();
    TTextRecorder(const TTextRecorder &) = delete;
    TTextRecorder &operator=(const TTextRecorder &) = delete;
    std::vector<TTracedText> Items;

private:
    TTextTrace Previous_;
};

// The lines drawn inside the rows of the text area, in drawing order.
std::vector<TLine> LinesOf(const std::vector<TTracedText> &items, const TArea &area);
// The decorations drawn above and below the text area (running titles and page numbers), one
// line for each unit drawn.
std::vector<TLine> DecorationsOf(const std::vector<TTracedText> &items, const TArea &area);

// What a layout line must show: its characters without blanks, each with its style (fsBold,
// fsItalic, fsUnderline), whether a blank stands before it, or a wildcard for a formula or a page
// reference.
struct TExpChar {
    char32_t Ch = 0;
    int Code = 0;
    bool WordStart = false;
    bool Wild = false;
    int Blanks = 0; // blanks written before it
    bool Fixed = false; // a gap before it that fitting leaves alone: in a link's text, or written
                        // as a space tag
    int Extra = 0;      // points above the line's size (a heading's title)
    bool AnyStyle = false; // a list label: drawn in the list's label style
    int Link = 0;       // 1-based number of the link whose text it is within the line, 0 outside
};
std::vector<TExpChar> ExpectedOf(const AnsiString &layoutLine);

// Figures over the full lines of one device.
struct TFigures {
    int Lines = 0;       // lines of text drawn in the text area
    int PastMargin = 0;  // of them: ending past the right text edge
    int MaxOverhang = 0; // pixels
    int Justified = 0;   // full lines of paragraphs and run-in headings
    int OffEdge = 0;     // of them: not ending on the right text edge
    int GluedLast = 0;   // of them: last gap narrower than half a space
    std::vector<double> Gaps; // every gap between words of the full lines, in blanks
    int Uneven = 0;           // full lines whose gaps differ by more than the tolerance
    int MaxSpread = 0;        // the most two gaps of one full line differ, pixels
    double MaxRatio = 0;      // the most the widest gap of a full line is of its median one
    int WrongSize = 0;        // lines with text drawn at another size than their tags give
    int AcrossLines = 0;      // characters drawn across a grid line, frame or border
    int OverText = 0;         // pairs of lines with characters drawn over each other
    double Widest() const;
    double Median() const;
    std::string Text() const;
};

// What a fault is about.
enum class TFault {
    Message, // a message box
    Source,  // the layout lost or restyled characters of the source
    Ink,     // ink outside the text area
    Words,   // a laid-out line not drawn with its characters
    Style,   // a character drawn in another style than its tags give
    Gap,     // words glued, or a last line stretched
    Edge,    // a full line not ending on the right edge
    Devices, // the preview and the page differ
    Margin,  // a line ending past the right margin
    Size,    // text drawn at another size than its tags give
    Markup,  // a tag drawn as text
    Over,    // text drawn over other text (a caption over the text beside its picture)
    Grid,    // a character drawn across a grid line, frame or border
    Link,    // a PDF link rectangle off its link's text
    Cut,     // an object the page cannot hold, without a warning
    Column,  // list items of one label kind and length not lined up
    Place,   // a heading or list line placed on the preview elsewhere than on paper
    Indent,  // a line of a left-aligned heading not starting at its indent
    NextColumn, // list text of a column drawn into the column to its right
    Lost,    // text of a table cell or header region not drawn
};

// A piece of a link's text on one line of a page (600-dpi page pixels).
struct TLinkPiece {
    int Page = 0;
    QRect Text;           // the advance boxes of its characters
    std::string Where;    // for the fault texts
    std::string Words;    // its text, UTF-8
};

struct TReport {
    std::vector<std::string> Faults; // UTF-8
    std::vector<TFault> Kinds;       // parallel to Faults
    void Add(TFault kind, const std::string &text);
    // The faults of the kinds given.
    std::vector<std::string> Of(std::initializer_list<TFault> kinds) const;
    // The faults of every other kind.
    std::vector<std::string> Except(std::initializer_list<TFault> kinds) const;
    TFigures Screen, Paper;
    int Placed = 0;    // heading, list, blank-indented and blank-spaced lines held against paper
    int Misplaced = 0; // of them: an end more than 1 mm off where paper puts it
    int Links = 0;    // link pieces held against the PDF
    int LinksOff = 0; // of them: with a rectangle edge more than 0.2 mm off the link's text
    bool Verbose = false;
    std::vector<std::string> Log; // with Verbose: every line checked, its right end and gaps
    std::string Text() const; // faults, one a line, then the figures
};

// How a drawn line is held against its layout line.
struct TLineCheck {
    bool Full = false;  // a full line: ends on the right edge
    bool Loose = false; // the last line of a paragraph: keeps single blanks
    int Right = 0;      // the right edge of its column, device pixels
    std::string Where;  // for the fault texts
    int OtherRight = -1; // another edge the line may end on (beside a picture on the right), or -1
    int Points = 0;     // the size its text is drawn at, 0: not checked
    std::vector<TLinkPiece> *Links = nullptr; // where the line's link pieces go, or null
    int *TextStart = nullptr; // gets the left of its first character after a list label (when it has one), or null
    int *LabelEnd = nullptr;  // with TextStart: gets the right of the label's last character, or null
};
// Matches the drawn line against the expected characters; true when they agree. Checks styles,
// gaps and (for a full line) the right edge, adding faults and figures.
bool CheckLine(const TLine &drawn, const std::vector<TExpChar> &expected, const TLineCheck &how, const TArea &area,
               TReport &report, TFigures &figures);

// Characters, formula signs included, drawn across a line of the image (a grid line, frame or
// border: a thin dark run through the character's box that reaches past its top and bottom).
// Turned text is left out. Adds faults and figures.
void CheckLinesCrossed(const QImage &image, const std::vector<TLine> &lines, const TArea &area,
                       const std::string &where, TReport &report, TFigures &figures);

// Characters of every kind, formula signs included, that a horizontal rule (a grid line, a frame)
// runs through: a thin straight dark row from well before the character's box to well past it,
// inside the box, with the character's ink above and below it.
// Turned and underlined characters are left out. Adds faults and figures.
void CheckRulesCrossed(const QImage &image, const std::vector<TLine> &lines, const TArea &area,
                       const std::string &where, TReport &report, TFigures &figures);

// The text of the tables on a page that lines do not draw: each line of a cell no header region
// covers and of each region, plain text (formulas, turned text and pictures left out), is to be
// one unit of the lines, whole or cut at its cell's edge. A fault for each line not drawn.
// A region left out (its range off the grid) is no fault when a warning in warned names it.
void CheckTableTexts(const TGeneratorState &s, int page, const std::vector<TLine> &lines, const std::string &where,
                     TReport &r, const std::vector<AnsiString> &warned = {});
// A warning naming the regions of a table of the layout that are left out, their range off its grid.
bool NamesRegionsLeftOut(const TGeneratorState &s, const AnsiString &message);

// Lines drawn past the page's edge (width: the page's, device pixels), cut off the paper: a
// fault for each that no warning names.
void CheckOffPage(const std::vector<TLine> &lines, int width, const std::vector<AnsiString> &warned,
                  const std::string &where, TReport &report);

// Letters and digits drawn over each other: two of different lines, or of different pieces of
// one line, sharing more than a third of their width and a quarter of their height. Turned text
// is left out. Adds a fault for each pair of lines, and figures.
void CheckTextOver(const std::vector<TLine> &lines, const std::string &where, TReport &report, TFigures &figures);

// Where the text of each list item line starts (after its label), by page and layout line: in
// screen pixels from the left text edge (on paper divided by the screen's scale).
using TTextStarts = std::map<std::pair<int, int>, double>;
// The item text of a list line, after a label outside or inside the text, starts at the same
// place on the preview as on paper (within a pixel): a fault for the first line of each page
// where it does not.
void CheckTextStartsAlike(const TTextStarts &screen, const TTextStarts &paper, TReport &report);

// The label column of a list item's first layout line: items of one column are to end their
// labels and start their text at one x (lists of one label kind, label length, indent, font,
// size and shift).
struct TItemColumn {
    std::string Column;    // the same for the items that must line up
    int InsideChars = 0;   // an inside label: its characters at the start of the text
};
// The columns of the item lines of the layout (by layout line), from the document's list
// attributes.
std::map<int, TItemColumn> ItemColumnsOf(const TStrings &document, const TGeneratorState &state);
// Items of one column on a page whose labels end, or whose text starts, more than tolerance
// apart from the first of them (one device's label ends and text starts, as TTextStarts): a
// fault for each column and page.
void CheckItemColumns(const std::map<int, TItemColumn> &columns, const TTextStarts &labelEnds,
                      const TTextStarts &textStarts, double tolerance, const std::string &device, TReport &report);
// Where each heading, list, blank-indented or blank-spaced line stands, by page and layout line:
// its left and right ends in screen pixels from the left text edge (on paper divided by the
// screen's scale).
using TLineEnds = std::map<std::pair<int, int>, std::pair<double, double>>;
// Heading and list lines stand on the preview where they stand on paper: both ends within
// tolerance pixels (a fault for each line that does not; centred list items included), and the
// figures.
void CheckEndsAlike(const TLineEnds &screen, const TLineEnds &paper, double pixelsPerMm, TReport &report,
                    double tolerance = 1.0);

// The lines of a left-aligned heading start at its indent: the lines an open heading takes after
// its first, and the pieces of a title broken into headings of their own (consecutive headings of
// one level and indent), start where the first of them starts (ends as CheckPage records them),
// within tolerance pixels. A fault for each line that does not.
void CheckHeadingIndents(const TStrings &layout, const TLineEnds &ends, double tolerance, const std::string &device,
                         TReport &report);

// A page number drawn over a running title (decorations as DecorationsOf gives them): a fault
// for each title it meets.
void CheckNumberClear(const std::vector<TLine> &decorations, const std::string &where, TReport &report,
                      TFigures &figures);
// The page number of a page drawn by both devices stands on the preview where paper prints it,
// as wide (scale, scaleY: paper pixels per preview pixel across and down).
void CheckNumberPlaces(const std::vector<TLine> &screen, const std::vector<TLine> &paper, double scale, double scaleY,
                       int page, TReport &report);
// The grid lines beside a line of text (of a table's cell, a frame's) stand on the preview where
// paper draws them, within two pixels (scale: paper pixels per preview pixel): a
// fault for the first line of the page whose grid does not.
void CheckGridsAlike(const QImage &screen, const std::vector<TLine> &screenLines, const QImage &paper,
                     const std::vector<TLine> &paperLines, double scale, int page, TReport &report);
// The logos a page shows (the top row's on every page, the bottom row's on the first), in the
// device's pixels.
std::vector<QRect> LogoBoxes(const TGeneratorState &state, const TSpecSetParams &params, int page, const TArea &area);
// Running titles and page numbers: none of their lines drawn over another, none under a logo.
void CheckDecorationsClear(const std::vector<TLine> &decorations, const std::vector<QRect> &logos,
                           const std::string &where, TReport &report, TFigures &figures);

// The running titles of a page (decorations as DecorationsOf gives them; pageSize: the device's
// page): every line of a title stays in its zone, on the paper between the text's columns, above
// the top rule or below the bottom one, never over the text. A fault for each line that does not.
// titleWhole gets, for the top and the bottom title, whether the page shows its text whole and
// uncut (true when the page has no such title).
void CheckTitleZones(const std::vector<TLine> &decorations, const TGeneratorState &state, const TSpecSetParams &params,
                     int page, const TArea &area, QSize pageSize, const std::string &where, TReport &report,
                     bool titleWhole[2]);
// A warning naming a running title that the page cannot hold whole: top or bottom (1), or -1.
int TitleWarned(const AnsiString &message);

// A list line of a column with another to its right (that column's left edge in device pixels):
// a fault when its text ends less than half a blank before that edge. True when it keeps clear.
bool CheckColumnEdge(const TLine &line, int nextColumn, const std::string &where, TReport &report);

// Bracketed tag words drawn as text on the lines that the source does not write escaped.
void CheckMarkup(const std::vector<TLine> &lines, const TStrings &document, const std::string &where,
                 TReport &report);

// Ink of the image outside the area; decorations: the rows above and below the area may hold
// the titles and numbers (within the area's columns), logos their rectangles. Returns a fault
// text, empty when clean.
std::string InkOutside(const QImage &image, const TArea &area, bool topZone, bool bottomZone,
                       const std::vector<QRect> &logos);

// Picture ink beside the rows of the text area, past its left or right margin: pixels of any
// colour that stands out from the page's (light ones included, which InkOutside leaves to the
// eye), outside the characters of the lines and the boxes given (logos, shapes, lines a warning
// covers). Returns a fault text, empty when clean.
std::string PictureInkPastMargins(const QImage &image, const TArea &area, const std::vector<TLine> &lines,
                                  const std::vector<QRect> &boxes);

// The layout lines a warning of a plain line wider than the text covers: the layout names the
// first such line of the document (with what runs into the margin) and no other, so the plain
// lines from the named one on may pass the margin as written. Empty when no message names a
// plain line of the layout. A line of a paragraph or list item that a word no break may cut (a
// link whose text holds a blank) keeps wider than the text is named so too.
std::set<int> PlainLinesWarnedWide(const TGeneratorState &state, const std::vector<AnsiString> &messages);

struct TCheckOptions {
    std::vector<int> PreviewPages; // empty: every page (pages the document lacks are left out)
    std::vector<int> PaperPages;   // rendered at 600 dpi; empty: none; {0}: every page
    bool ValidDocument = true;     // a message is a fault
    bool Pdf = false;              // export the PDF and hold the links of the paper pages to their text
    size_t MaxFaults = 40;
    bool Verbose = false;
};

// Lays the document out, shows and renders the pages, and checks them.
TReport CheckDocument(const TStrings &document, const TSpecSetParams &params, const TCheckOptions &options);

// RenderPages, each page drawn into the image of a page drawn before once nothing holds that any
// more: a 600-dpi page is 100 MB, and memory mapped afresh for each costs more than drawing it.
TRenderResult RenderIntoKeptPages(const TGeneratorState &state, const TSpecSetParams &params,
                                  const std::vector<int> &pages, const TPageSink &sink,
                                  TRenderLinks *links = nullptr);

} // namespace pagecheck
