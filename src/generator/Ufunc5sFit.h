// Fitting one line of styled text to its column on the canvas it is drawn on. The preview, the
// page renderer and the families that set text in narrower columns use the same rules, so that
// a full line ends on its column's edge on every device and no line is wider than its column.
//
// Lines may hold links in their short form "[r](k,"text")": they count as their text, their
// blanks are never touched, and a link stays whole.
#pragma once

#include "platform/AnsiString.h"
#include "platform/Canvas.h"

#include <functional>
#include <vector>

// The narrowest a gap between words may become, as a share of a blank.
constexpr double MinGapShare = 0.5;

// The width of the line as drawn (sizes in points, size delta included).
int DrawnLineWidth(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line);

// A full line set to the width: every gap between its words keeps one blank and takes an equal
// share of what the line lacks of the width (or has beyond it), as a formula space behind the
// blank; the shares differ by at most one unit of formula space, and none narrows a gap below
// MinGapShare of a blank. fits (when given) tells whether the line is within the width. A line
// without a gap is only narrowed. leadingGap: the line's leading blanks are a gap after text
// drawn before it, not an indent.
AnsiString SpreadLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width,
                      bool *fits = nullptr, bool leadingGap = false);

// A line wider than the width with its widened gaps short of their extra blanks, from the right,
// while a whole blank is too much (sp tags expanded).
AnsiString WithoutExtraBlanks(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width);

// A line wider than the width: the widened gaps lose their extra blanks from the right, then
// every gap narrows alike, none below MinGapShare of a blank. fits (when given) tells whether
// that was enough.
AnsiString NarrowLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width,
                      bool *fits = nullptr);

// A line joined after other text (its leading blank a gap) with one blank in each gap, when so it
// is full at width within tolerance characters; else the line as it is (the blanks its breaking
// spread are its own then).
AnsiString FullWithSingleGaps(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width,
                              int tolerance);

// The line with one blank in each gap: the blanks its breaking spread go (leadingGap as for
// SpreadLine).
AnsiString WithSingleGaps(const AnsiString &line, bool leadingGap);

// Text with no gap to spread and no formula: a word alone on its line (as a word cut at the
// column's edge).
bool Gapless(const AnsiString &line);

// One piece of a row set in pieces (text in another font joined after text): its width with one
// blank in each gap, its gaps (the leading blank of a joined piece among them), the blanks its
// breaking added to them and the width of a blank of its font.
struct TRowPiece {
    int Width = 0;
    int Gaps = 0;
    int Added = 0;
    int Blank = 1;
};
TRowPiece MeasureRowPiece(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, bool leadingGap);

// Whether a row of pieces is full as its breaking set it: its words and the blanks its breaking
// added (blanks of the paragraph's font, blank pixels wide) end within tolerance characters of
// the width (characters of the font given).
bool RowIsFull(TCanvas &canvas, const AnsiString &font, int size, const std::vector<TRowPiece> &pieces, int blank,
               int width, int tolerance);

// Where each piece of a row ends (from the row's start) when the row is set to the width with
// every gap of every piece as wide as the others, in pixels (their fonts have blanks of their own
// widths); empty when the row has no gap or its gaps would close.
std::vector<int> ShareRowSpare(const std::vector<TRowPiece> &pieces, int width);

// A piece of a planned row (its text as joined, after what stands on the row) set with single
// gaps and spread to end in room; its letters closer, at most `most` pixels a letter, when its
// gaps cannot make it (in the caller's spacing guard).
AnsiString SetRowPiece(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &text, int room,
                       double most = -1);

// Either, as the line needs: a full line is spread, another only narrowed when too wide.
AnsiString FitLine(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line, int width, bool full,
                   bool *fits = nullptr, bool leadingGap = false);

// A full run-in line: a title at titleSize, then the rest at size after one blank, together
// width wide. The title spread to its share of the spare room, so that its gaps are as wide as
// those of the rest once that is spread (leadingGap) to the room the title leaves.
AnsiString SpreadTitle(TCanvas &canvas, const AnsiString &font, int titleSize, const AnsiString &title, int size,
                       const AnsiString &rest, int width);

// The most a line's letters are set closer to fit its width, per letter.
constexpr double MaxLetterClosingMm = 0.2;
// Text joined after a font change has the room paper gives it beside the text it joins; the
// screen's fonts may need more closing there to keep it within the margin.
constexpr double MaxJoinedLetterClosingMm = 1.0;

// A line not spread to its edge: each word after a gap of two blanks or more (text set off with
// a space tag) starts where paperStart puts it (the width of the text before it as paper draws
// it, in this canvas's pixels), its gap widened or narrowed by formula space, to one blank at the
// least. fewest: the fewest blanks of a gap so set (1: every gap).
AnsiString AlignWideGaps(TCanvas &canvas, const AnsiString &font, int size, const AnsiString &line,
                         const std::function<double(const AnsiString &before)> &paperStart, size_t fewest = 2);

// Where the text after a line's last gap of fewest blanks or more (its indent of as many blanks
// too) begins, in the line with its space tags expanded; 0 when it has none.
size_t AfterLastWideGap(const AnsiString &expanded, size_t fewest = 2);

// The most a line's letters may be set closer on the canvas (pixels per letter) to stay legible.
double MostLetterClosing(TCanvas &canvas);

// The letter spacing within [-most, 2 most] (letters set apart stay legible further than set
// closer) that brings a text width(extra) pixels wide nearest goal without passing it; 0 when it
// is as wide already or cannot be set within goal.
double SpacingForWidth(const std::function<int(double extra)> &width, int goal, double most);

// Sets a line with fit (which tells whether the line it gives is within its width); a line too
// wide even so keeps its size and has its letters set closer on the canvas by the least that
// makes it fit (CharExtra, left in force for drawing it; hold a TLetterSpacing around both), at
// most `most` pixels a letter (negative: MostLetterClosing). A line that does not fit even so is
// set as it is, letters apart, and shows its overhang.
AnsiString FitCloser(TCanvas &canvas, const std::function<AnsiString(bool &fits)> &fit, double most = -1);

// The canvas's letter spacing as it was, back when the line is drawn.
class TLetterSpacing {
public:
    explicit TLetterSpacing(TCanvas &canvas) : Canvas_(canvas), Was_(canvas.CharExtra) {}
    ~TLetterSpacing() { Canvas_.CharExtra = Was_; }
    TLetterSpacing(const TLetterSpacing &) = delete;
    TLetterSpacing &operator=(const TLetterSpacing &) = delete;

private:
    TCanvas &Canvas_;
    double Was_;
};
