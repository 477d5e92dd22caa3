// Pictures "[g](...)" and drawing objects "[o](...)" ... "[/o]": what the layout pass, the preview
// and the page renderer share, so that all three read, size and place them alike.
#pragma once

#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sBlock.h"
#include "platform/Canvas.h"

#include <QImage>

// ---------------------------------------------------------------- pictures

struct TPictureAttrs {
    AnsiString Src, Width = "0", Height = "0", HSpace = "0", VSpace = "0", Align, Border = "0", Title,
               OffTitSz = "0";
    bool operator==(const TPictureAttrs &) const = default;
};

// The attribute list of a picture line: the text after the first "(" without the last character.
AnsiString PictureAttributeText(const AnsiString &line);
// Reads the attributes; values of the wrong form keep the default.
TPictureAttrs ReadPictureAttrs(const AnsiString &line);
// The picture line with its title (as read) given as newTitle; the line itself when the title
// cannot be told apart in it.
AnsiString WithPictureTitle(const AnsiString &line, const AnsiString &title, const AnsiString &newTitle);
// False when a size, spacing, border or title size offset lies outside what a page can hold
// (the readers below clamp such values).
bool PictureNumbersFit(const TPictureAttrs &a);
// The picture file: a value holding ":" or beginning with "/" unchanged, else relative to the program folder ("/"
// becomes "\", each leading "..\" climbs one folder); mapped to a local name.
AnsiString PictureFileName(const AnsiString &src);
// The same rule with another base folder (ending in a separator).
AnsiString FileNameIn(const AnsiString &src, AnsiString base);
// Loads a picture (GIF through the registered codec, others through the platform's readers).
// Metafiles cannot be decoded here and are refused, and so is a file larger than
// MaxPictureFileBytes, unread. Null image with *error set on failure. A GIF whose data breaks
// off inside the image it shows gives what decoded, with *damage (when given) set to why.
QImage LoadDocumentPicture(const AnsiString &fileName, AnsiString *error = nullptr, AnsiString *damage = nullptr);

// Sizes of one picture in the canvas's pixels: sx / sy scale screen pixels (1 on the preview,
// ScreenDivX / ScreenDivY on the page device; horizontal values are rounded, vertical ones cut).
struct TPictureSize {
    int w = 0, h = 0, hb = 0, vb = 0, BoxW = 0, BoxH = 0; // BoxH: the picture box, without title
    int BorderW = 0, BorderH = 0; // the frame's band beside and above / below the picture
    int TitleW = 0; // the widest title line: a wider title widens the room the picture takes
};
TPictureSize PictureSize(const TPictureAttrs &a, int ownWidth, int ownHeight, double sx, double sy);

// Height of the title lines, each measured as one styled line (links as their text); the widest
// line's width in *width.
int TitleHeight(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &title, bool phase2,
                int *width = nullptr);
// Title lines as a text block draws them (links kept, so that they get their rectangles).
TStrings TitleLines(const AnsiString &title);
// The title's font size: current size + "offtitsz", at least 1.
int TitleSize(int size, const TPictureAttrs &a);

// Pictures side by side: the zone of consecutive picture lines that share one top. A "[sz]()"
// line between two pictures stacks the next row of the zone below the last one; text beside the
// zone starts at the zone's top.
struct TPictureZone {
    bool Active = false;   // the last picture was aligned left, right or line
    int Top = 0;           // the zone's top y
    int Height = 0;        // height taken by the zone so far
    int RowTop = 0;        // top y of the current row
    int RowHeight = 0;     // tallest box of the current row
    int RowRight = 0;      // right edge of the last box of a "line" row
    int RowCount = 0;      // pictures of the current "line" row
    int LeftEnd = 0;       // right edge of the row's boxes set against the left (0: none)
    int RightStart = 0;    // left edge of the row's boxes set against the right (0: none)
    int FirstIndex = 0;    // layout index of the zone's first picture
    int RowFirstIndex = 0; // layout index of the current row's first picture
    int Width = 0;         // widest box of the zone + the gap: the room text beside it leaves
    int RowWidth = 0;      // the same for the current row
    int Sides = 0;         // sides the zone's boxes stand against: 1 the left (also "line"), 2 the right
};
// Text and lists flow beside the zone's pictures when they all stand against one side; between
// boxes on both sides they go below the zone.
inline bool OneSided(const TPictureZone &zone) { return zone.Sides != 3; }

// True when the layout line before i (size lines skipped, never before first) is a picture or
// a table: a block whose zone the line may join.
bool FollowsBlock(const TStrings &lines, int i, int first);
// How a picture stands to the layout lines before it (size lines "[sz](n)" skipped, at most five
// lines looked at, never before first): after a picture or table it joins that row; after
// "[sz]()" that follows one it starts the zone's next row; otherwise it starts a zone.
enum class TPictureNeighbour { None, Joins, Stacks };
TPictureNeighbour PictureNeighbour(const TStrings &lines, int i, int first);

struct TPicturePlace {
    TRect Rect;            // the picture's own rectangle
    int Taken = 0;         // height taken from the zone top
    bool Joined = false;   // placed in the zone of the previous picture
    bool Below = false;    // joined a row that had no room for it: starts the row below
    int CaptionLeft = 0;   // the left edge the title may reach
    int CaptionRight = 0;  // the right edge the title may reach
};
// Whether a picture joining a row goes under it: as the room of the text's width says (the
// layout), or as the layout found (the drawing passes, whose rounding may differ).
enum class TRowWrap { ByRoom, Below, InRow };
// How the layout placed the picture or table at layout line i.
TRowWrap RowWrapOf(const TGeneratorState &s, int i);
// Places a picture of box height boxH (title included) at y, in the row of the block before it
// when it joins it, or as the zone's next row at y when it stacks; left is the text's left edge,
// gap the space between boxes of a row. A picture joining a row (pictures "line", tables) goes
// right of it unless aligned right; one joining pictures of its own side stands beside them
// (left of them on the right). A joining picture the text's width has no room for beside the
// boxes of the row starts the row below it, at the left edge (on the right, the right edge).
TPicturePlace PlacePicture(TPictureZone &zone, const TPictureAttrs &a, const TPictureSize &s, int boxH,
                           TPictureNeighbour neighbour, int index, int y, int pageWidth, int left, int gap,
                           TRowWrap wrap = TRowWrap::ByRoom);
// Where a picture's title lines start: at the picture's left edge, or as far left as keeps the
// widest of them (titleW) inside textRight (the text's, or its box's right edge), but not left of
// the text's left edge.
int CaptionLeft(const TRect &picture, int titleW, int textLeft, int textRight);
// What of a picture lies beyond the paper (pageWidth x pageHeight): its ink (the picture with its
// frame) cut at an edge, in millimetres, and its title (from titleLeft to titleRight, ending at
// titleBottom; -1 without a title) when it passes an edge of the paper.
// Empty when the paper holds it all.
TStrings PictureOffPaper(const TRect &ink, int titleLeft, int titleRight, int titleBottom, int pageWidth,
                         int pageHeight);
// Pixels of the page device as whole millimetres, at least 1.
int PageMillimetres(int pixels);

// The zone's current row moved to the top y of a new page: it is the whole zone there.
void MoveRowToPage(TPictureZone &zone, int top);
// Text beside a picture: the layout lines from i that begin with "[pf](w)" up to a paragraph,
// picture, table, list or size line, or an empty one; "[/p]" ends the block and is dropped.
// Returns the index after the block (i when line i holds no "[pf](" block); w in *width;
// *closes: the block ended with "[/p]".
int CollectBesideText(const TStrings &lines, int i, int end, TStrings &block, int &width, bool *closes = nullptr);

// A text block's target writing to the link lists of lists (the state, or a renderer's copies).
template <class TLists>
TBlockTarget BlockTargetOf(TLists &lists, AnsiString &curFontName, const TGeneratorState &s, int baseSize,
                           int paragraphIndent)
{
    TBlockTarget t;
    t.LinkLefts = &lists.LinkLefts;
    t.LinkRights = &lists.LinkRights;
    t.LinkTops = &lists.LinkTops;
    t.LinkBottoms = &lists.LinkBottoms;
    t.LinkRecs = &lists.LinkRecs;
    t.CurFontName = &curFontName;
    t.BaseFontName = s.BaseFontName;
    t.BaseSize = baseSize;
    t.PosTolerance = s.PosTolerance;
    t.ParagraphIndent = paragraphIndent;
    return t;
}

// Draws a placed picture with its frame: the border's band around it, inside the picture's box,
// so that the frame never reaches a neighbouring line (the brush restored afterwards).
void DrawPicture(TCanvas &canvas, const QImage &image, const TRect &r, const TPictureSize &s);

// ---------------------------------------------------------------- drawing objects

struct TObjectAttrs {
    int FgType = 0;
    int OfLine = 0, WdLine = 0, PenWdh = 2;
    AnsiString PenClr = "none", PenStl = "none", BrushClr = "none", BrushStl = "bsClear";
    int AddOfTop = 0, AddOfBot = 0, AddOfLine = 0, AddWdLine = 0; // screen pixels
    bool NumbersFit = true; // false: a number lay outside what a page can hold (it was clamped)
};
TObjectAttrs ReadObjectAttrs(const AnsiString &line);
// What of a drawing object's shape, from left to right (its pen's ink included), lies beyond the
// sides of the paper; empty when the paper holds it.
TStrings ObjectOffPaper(int left, int right, int pageWidth);

// An open object: the values its closing line needs.
struct TOpenObject {
    bool Open = false;
    TObjectAttrs A;
    int Shift = 0;          // "[sh]" left shift at the opening line, spaces
    int SavedLeft = 0, SavedWidth = 0;
    int Top = 0;            // y of the shape's top
};

// Opens the object of an "[o]" line in a drawing pass: y moves past its top margin (not on a
// page it runs on to, continued), the text area [left, left + width) narrows. Space: a space
// width in the unit of y; SpaceX: in the unit of left (the page's space scaled, unrounded);
// WidthSpace: in the unit of width; Margin: the page's left margin; Scale: screen pixels of the
// attributes to the canvas.
struct TObjectUnits {
    int Space = 1;
    double SpaceX = 1;
    int WidthSpace = 1, Margin = 0;
    double Scale = 1;
};
void OpenObject(TOpenObject &o, const AnsiString &line, int shift, const TObjectUnits &u, int &left, int &width,
                int &y, bool continued);

// Draws the shape in (x1, y1) - (x2, y2) with the object's pen and brush, penWidth in canvas
// pixels, pad the margin kept around the framed text; the canvas's pen and brush are restored
// afterwards.
void DrawObjectShape(TCanvas &canvas, const TObjectAttrs &a, int x1, int y1, int x2, int y2, int penWidth, int pad);
