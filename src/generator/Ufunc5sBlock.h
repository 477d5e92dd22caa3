// Text set into an area of a page (beside a picture, a table or a list) and blocks of styled
// lines drawn in one piece (paragraph blocks, picture titles), for the preview and for pages.
#pragma once

#include "generator/Ufunc5s.h"
#include "platform/Canvas.h"

// Lays as many lines of a paragraph as fit into Avail pixels below y, from x, broken to
// textWidth - indent; placed and rest get the lines drawn and the lines that did not fit
// (hyphenated words at the start of the rest are whole again). Bookmarks "[m](name)" of the
// placed lines are recorded at their line's top and the state's PageCount.
void TypesetParagraph(TGeneratorState &state, int paragraphIndent, TCanvas &canvas, const AnsiString &fontName,
                      int fontSize, TStrings source, TStrings &placed, TStrings &rest, int textWidth, int indent,
                      int avail, int x, int &y);

// Where DrawTextBlock writes: the link lists (preview lists, or the renderer's copies), the zoom
// records (preview only) and the font state.
struct TBlockTarget {
    bool PageMode = false;       // page rendering: links drawn blue, records end with the page
    int Page = 0;                // the page being drawn (page mode)
    TStrings *LinkLefts = nullptr, *LinkRights = nullptr, *LinkTops = nullptr, *LinkBottoms = nullptr,
             *LinkRecs = nullptr;
    TStrings *LineTops = nullptr, *LineBottoms = nullptr, *LineIndexes = nullptr; // may be null
    AnsiString *CurFontName = nullptr;
    AnsiString BaseFontName = "Times New Roman";
    int BaseSize = 10;           // BaseFSize in the preview, BasePSize on pages
    int PosTolerance = 5;
    int ParagraphIndent = 0;
    bool EndsParagraph = false;  // the last line ends its paragraph
};

// Draws the lines one below the other from (x, y); y ends below the last line. lineIndex is the
// layout index of the first line (-1: not layout lines, e.g. a picture title); width the text
// width in canvas pixels (0: lines are never broken again).
void DrawTextBlock(TGeneratorState &state, const TBlockTarget &target, TCanvas &canvas, const AnsiString &fontName,
                   int fontSize, const TStrings &lines, int x, int &y, int lineIndex, int width);
