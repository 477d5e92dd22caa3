// Reading, sizing and drawing tables, shared by the layout pass, the preview and the pages.
#include "generator/Ufunc5sTable.h"

#include "generator/Ufunc5sBreak.h"
#include "generator/Ufunc5sFit.h"
#include "generator/Ufunc5sList.h"
#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPicture.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sText.h"

#include "formula/ExprMake.h"
#include "platform/FileSize.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"
#include "util/UfuncExtrTable.h"

#include <algorithm>

using namespace gen;

TStrings CellLines(const AnsiString &text)
{
    TStrings lines;
    size_t start = 0;
    for (size_t p; (p = text.find('\n', start)) != AnsiString::npos; start = p + 1) {
        AnsiString piece = text.substr(start, p - start);
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        lines.push_back(piece);
    }
    lines.push_back(text.substr(start));
    return lines;
}

namespace {

// A name with blanks written without quotes: when the text after "(" up to its first blank names
// no file, the longest of the spans up to a later blank, or up to the closing ")", that names a
// file is the name, put in quotes. Any other line is returned unchanged.
AnsiString QuoteNameWithBlanks(const AnsiString &l, size_t open)
{
    const AnsiString rest = l.substr(open + 1);
    const size_t quote = std::min(rest.find('"'), rest.size());
    if (quote == 0 || rest.find(' ') >= quote)
        return l;
    auto names = [](const AnsiString &name) { return FileExists(PictureFileName(name)); };
    std::vector<size_t> ends; // where each span ends
    for (size_t p = rest.find(' '); p < quote; p = rest.find(' ', p + 1))
        if (p > 0 && rest[p - 1] != ' ') // not before the name, nor inside a run of blanks
            ends.push_back(p);
    if (ends.empty() || names(rest.substr(0, ends[0])))
        return l;
    if (quote == rest.size() && Ends(rest, ")"))
        ends.push_back(rest.size() - 1);
    for (size_t k = ends.size(); k-- > 1;)
        if (names(rest.substr(0, ends[k])))
            return l.substr(0, open + 1) + "\"" + rest.substr(0, ends[k]) + "\"" + rest.substr(ends[k]);
    return l;
}

} // namespace

TTableTag ParseTableTag(const AnsiString &line)
{
    TTableTag tag;
    AnsiString l = TrimRight(line);
    size_t open = l.find('(');
    if (open == AnsiString::npos)
        return tag;
    size_t titlePos = l.find(")Tit_Lnk(");
    if (titlePos != AnsiString::npos) {
        int close = FindClosingBracket(l, "(", ")", int(titlePos) + 9);
        tag.HasLinkTitle = true;
        tag.LinkTitle = close > 0 ? l.substr(titlePos + 9, size_t(close) - (titlePos + 10)) : l.substr(titlePos + 9);
        l.resize(titlePos + 1);
    }
    l = QuoteNameWithBlanks(l, open);
    // The name is the first field; a single field ends with the ")" that closes the tag.
    AnsiString first = GetField(l, " ", 1, false, true, true, true);
    AnsiString name = first.substr(std::min(first.find('(') + 1, first.size()));
    if (FieldCount(CompactSeparators(l), " ", false, true) <= 1 && !name.empty() && name.back() == ')')
        name.pop_back();
    // A name with blanks or brackets is written in double quotes.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    tag.File = name;
    const int n = FieldCount(CompactSeparators(l), " ", false, true);
    for (int k = 2; k <= n; ++k) {
        AnsiString field = GetField(l, " ", k, false, true, true, true);
        if (k == n && !field.empty() && field.back() == ')')
            field.pop_back();
        if (!Starts(field, "R{"))
            continue;
        TTableRegion region;
        region.Field = field;
        size_t close = field.find("}=");
        AnsiString range = field.substr(2, close == AnsiString::npos ? AnsiString::npos : close - 2);
        size_t hash = range.find('#');
        if (hash != AnsiString::npos) {
            region.Rows = range.substr(0, hash);
            region.Cols = range.substr(hash + 1);
        } else {
            region.Cols = range;
        }
        if (close != AnsiString::npos) {
            region.Value = field.substr(close + 2);
            UnquoteKeepBreaks(region.Value);
        }
        tag.Regions.push_back(region);
    }
    return tag;
}

namespace {

// One end of a range: digits, or "-" digits counted back from `back`; -1 when malformed.
int RangeEnd(const AnsiString &text, int back)
{
    if (!text.empty() && text[0] == '-') {
        AnsiString digits = text.substr(1);
        return !digits.empty() && digits.size() < 6 && IsDigits(digits) ? back - StrToIntDef(digits, 0) : -1;
    }
    return !text.empty() && text.size() < 6 && IsDigits(text) ? StrToIntDef(text, 0) : -1;
}

bool Range(const AnsiString &text, int back, int count, int &a, int &b)
{
    size_t colon = text.find(':');
    a = RangeEnd(colon == AnsiString::npos ? text : text.substr(0, colon), back);
    b = colon == AnsiString::npos ? a : RangeEnd(text.substr(colon + 1), back);
    return a >= 0 && b >= a && b < count;
}

} // namespace

bool RegionCells(const TableModel &t, const TTableRegion &region, TRegionCells &cells)
{
    return Range(region.Cols, t.ColCount(), t.ColCount(), cells.c1, cells.c2) &&
           Range(region.Rows, t.FixedRows(), t.RowCount(), cells.r1, cells.r2);
}

AnsiString DocumentTableFile(const TTableTag &tag) { return PictureFileName(tag.File); }

std::shared_ptr<const TableModel> DocumentTable(const TGeneratorState &state, const AnsiString &file,
                                                TGeneratorState *keep, TTableMiss *why)
{
    if (auto it = state.Tables.find(file); it != state.Tables.end())
        return it->second;
    TTableMiss miss = TTableMiss::NoFile;
    if (!why)
        why = &miss;
    *why = TTableMiss::NoFile;
    // A missing file is told by the caller; a folder or a device by the reader, as what it is.
    if (!FileExists(file) && NotAFileReason(file).empty())
        return nullptr;
    const std::optional<std::string> bytes = ReadTblFileBytes(file);
    if (!bytes) {
        *why = TTableMiss::Told;
        return nullptr;
    }
    auto t = std::make_shared<TableModel>();
    bool told = false;
    if (!LoadTblText(*t, *bytes, file, &told)) {
        *why = told ? TTableMiss::Told : TTableMiss::NoTable;
        return nullptr;
    }
    if (keep)
        keep->Tables[file] = t;
    return t;
}

bool RegionsCover(const std::vector<TRegionCells> &regions, int col, int row)
{
    return std::any_of(regions.begin(), regions.end(),
                       [&](const TRegionCells &g) { return col >= g.c1 && col <= g.c2 && row >= g.r1 && row <= g.r2; });
}

std::vector<TRegionCells> ValidRegions(const TableModel &t, const std::vector<TTableRegion> &regions)
{
    std::vector<TRegionCells> out;
    for (const TTableRegion &r : regions) {
        TRegionCells cells;
        if (!RegionCells(t, r, cells))
            break;
        out.push_back(cells);
    }
    return out;
}

AnsiString RegionPictureFile(const TTableRegion &region, const AnsiString &tableFile)
{
    AnsiString value = Trim(region.Value);
    if (!Starts(value, "img:"))
        return {};
    return FileNameIn(Trim(value.substr(4)), tableFile.substr(0, tableFile.find_last_of("/\\") + 1));
}

// A size read from a file is kept within reach of the page: no negative sizes, no overflow.
constexpr int MaxTableCellSize = 10000;

std::vector<int> TableEdges(const std::vector<int> &sizes, int count, double div)
{
    std::vector<int> edges{0};
    for (int i = 0; i < count && i < int(sizes.size()); ++i)
        edges.push_back(edges.back() + int(Round(std::clamp(sizes[size_t(i)], 0, MaxTableCellSize) * div)));
    return edges;
}

TPen TableGridPen(double scale) { return TPen{clBlack, std::max(1, int(Round(scale))), TPenStyle::psSolid}; }

int TableLeftOffset(const TableModel &t, int lineWidth, int tableWidth, int spaceWidth)
{
    const int l = t.OffsLeft, r = t.OffsRight;
    if (l == 0 && r == 0)
        return int(Round((lineWidth - tableWidth) / 2.0));
    if (r < l)
        return lineWidth - tableWidth - r * spaceWidth;
    return l * spaceWidth;
}

void TableTitleStyle(const TableModel &t, AnsiString &open, AnsiString &close)
{
    open.clear();
    close.clear();
    for (auto [on, tag] : {std::pair{t.TitlBold, "b"}, std::pair{t.TitlItalic, "i"}, std::pair{t.TitlUnderline, "u"}})
        if (on) {
            open += "[" + AnsiString(tag) + "]";
            close = "[/" + AnsiString(tag) + "]" + close;
        }
}

TStrings TableTitleLines(const TableModel &t, const AnsiString &linkTitle, bool hasLinkTitle)
{
    TStrings lines;
    if (Trim(t.TitleText).empty())
        return lines;
    AnsiString text = hasLinkTitle ? linkTitle : t.TitleText;
    // The model keeps line breaks as CR LF; "[br]" tags break lines too.
    for (size_t p; (p = text.find("[br]")) != AnsiString::npos;)
        text.replace(p, 4, "\r\n");
    // Every flagged style, on every line.
    AnsiString open, close;
    TableTitleStyle(t, open, close);
    lines = CellLines(text);
    for (AnsiString &l : lines)
        l = open + l + close;
    return lines;
}

void DrawTableGrid(TCanvas &c, const TableModel &t, int left, int top, const std::vector<int> &colX,
                   const std::vector<int> &rowY)
{
    const int cc = int(colX.size()) - 1, rc = int(rowY.size()) - 1;
    const int fc = std::min(t.FixedCols(), cc), fr = std::min(t.FixedRows(), rc);
    const int right = left + colX[size_t(cc)], bottom = top + rowY[size_t(rc)];
    const int Hf = rowY[size_t(fr)], Wf = colX[size_t(fc)];
    const bool arnd = t.ArndLine;
    auto line = [&](int x1, int y1, int x2, int y2) {
        c.MoveTo(x1, y1);
        c.LineTo(x2, y2);
    };
    const bool fixedCross = (t.FixedHorzLine || fr == 0) && t.FixedVertLine;
    // Horizontal lines of the body, then its top and bottom edges.
    for (int i = fr; i < rc; ++i) {
        const int y = top + rowY[size_t(i)];
        if ((t.HorzLine && !(i == fr && arnd)) || (!t.HorzLine && i == fr && !arnd))
            line(left + Wf, y, right, y);
        if (fixedCross)
            line(left, y, left + Wf, y);
    }
    if (!arnd) {
        const int x0 = fixedCross ? left : left + Wf;
        line(x0, top, right, top);
        line(x0, bottom, right, bottom);
    }
    // Vertical lines of the body, then its left and right edges.
    for (int i = fc; i < cc; ++i) {
        const int x = left + colX[size_t(i)];
        if ((t.VertLine && !(x == left && arnd)) || (!t.VertLine && i == fc && !arnd))
            line(x, top + Hf, x, bottom);
    }
    if (!arnd) {
        if (t.FixedVertLine) {
            const int y0 = fixedCross ? top : top + Hf;
            line(left, y0, left, bottom);
            line(right, y0, right, bottom + 1);
        } else {
            line(right, top + Hf, right, bottom + 1);
        }
    }
    // Lines of the fixed rows, up to the right edge (the last point is not drawn).
    if (t.FixedHorzLine && fr > 0) {
        for (int i = 1; i <= fr; ++i) {
            if (!(i == 1 && arnd))
                line(left + 1, top + rowY[size_t(i - 1)], right, top + rowY[size_t(i - 1)]);
            if (i == fr)
                line(left + 1, top + rowY[size_t(i)], right, top + rowY[size_t(i)]);
        }
    }
    // Column separators in the fixed rows.
    if (t.FixedVertLine && fr > 0) {
        for (int i = 1; i <= cc; ++i) {
            if (!(i == 1 && arnd))
                line(left + colX[size_t(i - 1)], top, left + colX[size_t(i - 1)], top + Hf);
            if (!(i == cc && arnd))
                line(left + colX[size_t(i)], top, left + colX[size_t(i)], top + Hf);
        }
    }
}

namespace {

// Cuts a "[bg](name)" tag from the line: its colour, clNone without one or for a name outside
// the 16 colours.
TColor TakeFill(AnsiString &line)
{
    size_t p = line.find("[bg](");
    if (p == AnsiString::npos)
        return clNone;
    int close = FindClosingBracket(line, "(", ")", int(p) + 5);
    if (close <= 0)
        return clNone;
    TColor color = ColorByName(Trim(line.substr(p + 5, size_t(close) - (p + 5) - 1)));
    line.erase(p, size_t(close) - p);
    return color;
}

// The text of a cell line as it is drawn: a leading "[sp]" (left alignment) cut off, "[sp](n)"
// expanded.
AnsiString CellText(AnsiString line, bool &leftAligned)
{
    leftAligned = Starts(line, "[sp]") && !Starts(line, "[sp](");
    if (leftAligned)
        line.erase(0, 4);
    else
        leftAligned = Starts(line, "[sp](");
    return ExpandSpTags(line, " ");
}

PExpr TextChain(TCanvas &c, const AnsiString &text, const AnsiString &font, int size)
{
    AnsiString shown = LinksToText(text);
    if (Trim(shown).empty())
        return nullptr;
    try {
        TChainOptions opt;
        opt.Phase2 = true;
        return BuildChain(shown, c, font, size, opt);
    } catch (const EIncorrectExpr &) {
        return nullptr;
    }
}

// Room kept between a cell's text and its grid lines on each side (two screen pixels, scaled):
// lines set against a side start there, and no line is set wider than the cell less both.
int CellPadding(const TCellStyle &style) { return std::max(1, int(Round(2 * style.sx))); }

// The blank that a line too wide for its cell gives up first: a leading one, else (in a line
// without a formula) one of the longest run of blanks between words, outside tags. npos when
// there is none.
size_t SpareBlank(const AnsiString &text, bool formula)
{
    if (Starts(text, " "))
        return 0;
    if (formula)
        return AnsiString::npos;
    size_t best = AnsiString::npos, bestRun = 1;
    int depth = 0; // inside a tag's brackets
    for (size_t p = 0; p < text.size(); ++p) {
        const char ch = text[p];
        depth += ch == '[' || ch == '(' ? 1 : ch == ']' || ch == ')' ? -1 : 0;
        if (ch != ' ' || depth > 0)
            continue;
        size_t e = p;
        while (e < text.size() && text[e] == ' ')
            ++e;
        if (e < text.size() && e - p > bestRun)
            best = p, bestRun = e - p;
        p = e - 1;
    }
    return best;
}

// A line of a cell or region as it is drawn.
struct TCellText {
    AnsiString Text;
    bool Left = false;    // set against the left side
    bool Filled = false;  // spread to the cell's width on this device
    bool Formula = false; // the line as written holds a formula (Text may be its start only)
    bool Wide = false;    // Text is its start, wider than the cell at the least size
    PExpr Chain;          // null: nothing to draw
};

// Where a line may be cut after at least `drawn` drawn characters: between tags, outside a tag's
// argument and a formula; when atBlank, at a blank with as many double quotes before it as the
// line has, odd or even (the breaker pairs them by the line's count). npos when the line has no
// such place.
size_t CutPlace(const AnsiString &text, size_t drawn, bool atBlank)
{
    const bool oddQuotes = atBlank && std::count(text.begin(), text.end(), '"') % 2 != 0;
    size_t n = 0, quotes = 0;
    for (size_t p = 0; p < text.size(); ++p) {
        if (n >= drawn && (!atBlank || (text[p] == ' ' && (quotes % 2 != 0) == oddQuotes)))
            return p;
        if (text[p] != '[') {
            n += text[p] != ' ';
            quotes += text[p] == '"';
            continue;
        }
        const size_t e = text.find(']', p);
        if (e == AnsiString::npos)
            return AnsiString::npos;
        if (text.compare(p, 3, "[s]") == 0) { // a formula is kept whole
            p = text.find("[/s]", e);
            if (p == AnsiString::npos)
                return AnsiString::npos;
            p += 3;
            ++n;
            continue;
        }
        p = e;
        if (p + 1 < text.size() && text[p + 1] == '(') { // the argument up to its closing bracket
            const int close = FindClosingBracket(text, "(", ")", int(p) + 2);
            if (close <= 0)
                return AnsiString::npos;
            p = size_t(close) - 1;
        }
    }
    return AnsiString::npos;
}

// The first drawn characters a search for a line's shown part starts with; it takes four times
// as many each step.
constexpr size_t FirstShownPart = 64;

// The start of a cell line that holds all the cell can show of it: when a start of the line,
// with the blanks the fitting may give up already given up, is wider than width in the least
// size the fitting goes to, nothing after it is ever seen (the line is drawn cut, from its
// start). The line itself when no start of it is that wide; wide tells which.
AnsiString ShownPart(TCanvas &c, const AnsiString &text, bool formula, const AnsiString &font, int least, int width,
                     bool &wide)
{
    wide = false;
    for (size_t drawn = FirstShownPart;; drawn *= 4) {
        const size_t cut = CutPlace(text, drawn, false);
        if (cut == AnsiString::npos)
            return text;
        AnsiString part = text.substr(0, cut), narrowest = part;
        while (Ends(narrowest, " ")) // the line goes on after them: not trailing blanks there
            narrowest.pop_back();
        for (size_t p; (p = SpareBlank(narrowest, formula)) != AnsiString::npos;)
            narrowest.erase(p, 1);
        if (PExpr chain = TextChain(c, narrowest, font, least); chain && chain->GetWidth() > width) {
            wide = true;
            return part;
        }
    }
}

// Where a centred line starts in its room: by its width on paper when the style has one (a line
// set in size, shrunk by size - style.Size alike there), never closer to a side than pad.
// A line's width on paper in this canvas's units, set in size shrunk by size - style.Size alike
// there; its own width without a paper canvas.
double PaperWidth(const TCellStyle &style, const TCellText &l, const AnsiString &font, int size)
{
    if (style.Paper && !l.Filled)
        if (PExpr paper = TextChain(*style.Paper, l.Text, font, style.PaperSize + size - style.Size))
            return paper->GetWidth() / style.PaperScale;
    return l.Chain->GetWidth();
}

// The rows of a formula line's ink, when its glyphs tell them (its box stands for the ink of
// parts that cannot), one more on each side for the smoothing of a formula drawn shrunk; false
// when the ink fills its box.
bool InkRows(TExprClass &chain, int &top, int &bottom)
{
    TRect ink;
    if (!chain.InkBounds(ink) || (ink.Top <= 0 && ink.Bottom >= chain.GetHeight()))
        return false;
    top = ink.Top - 1, bottom = ink.Bottom + 1;
    return true;
}

// Where a line drawn dy below a cell's top goes so that its ink rows [top, bottom) lie within
// [from, to) of the cell, moved as little as may be; dy when they lie there already or cannot.
int ClearOfLines(int top, int bottom, int dy, int from, int to)
{
    if (bottom - top > to - from)
        return dy;
    if (dy + top < from)
        return from - top;
    if (dy + bottom > to)
        return to - bottom;
    return dy;
}

// The heights of the lines on paper (printer pixels; -1 for one not drawn), set in size shrunk
// by size - style.Size alike there.
std::vector<int> PaperHeights(const TCellStyle &style, const std::vector<TCellText> &lines, const AnsiString &font,
                              int size)
{
    std::vector<int> heights;
    for (const TCellText &l : lines) {
        PExpr paper = l.Chain ? TextChain(*style.Paper, l.Text, font, style.PaperSize + size - style.Size) : nullptr;
        heights.push_back(paper ? paper->GetHeight() : -1);
    }
    return heights;
}

int CentredLeft(const TCellStyle &style, const TCellText &l, const AnsiString &font, int size, double room, int pad)
{
    const int own = l.Chain->GetWidth();
    return std::max(pad, std::min(int(Round((room - PaperWidth(style, l, font, size)) / 2)), int(room) - pad - own));
}

// Sets the lines of one cell or region alike: blanks that would carry a line past the width are
// given up first (its padding, the widest gaps first), then all lines are drawn smaller, down to
// half their size, until each keeps within width, on paper too (so that the preview shrinks
// what paper shrinks), and fits(lines) holds. False when they do not fit even then (they are
// left at half size). size is what is drawn.
template <class Fits>
bool FitCellLines(TCanvas &c, const TCellStyle &style, std::vector<TCellText> &lines, const AnsiString &font, int &size,
                  int width, Fits fits)
{
    auto wide = [&](const TCellText &l) {
        return l.Chain && (l.Chain->GetWidth() > width || (style.Paper && PaperWidth(style, l, font, size) > width));
    };
    for (TCellText &l : lines) {
        l.Chain = TextChain(c, l.Text, font, size);
        for (size_t p; wide(l) && (p = SpareBlank(l.Text, l.Formula)) != AnsiString::npos;) {
            l.Text.erase(p, 1);
            l.Chain = TextChain(c, l.Text, font, size);
        }
    }
    auto fit = [&] {
        for (const TCellText &l : lines)
            if (wide(l))
                return false;
        return fits(lines);
    };
    // The preview's coarser pixels may take a formula alone in its cell to a size less than half
    // where paper holds it at half (to keep its ink off the lines); lines that do not fit are
    // left at half size on every device, and text never goes below half.
    const bool formula = style.Paper && lines.size() == 1 && lines[0].Formula;
    const int half = (size + 1) / 2, least = formula ? half - 1 : half;
    auto setAt = [&](int s) {
        size = s;
        for (TCellText &l : lines)
            l.Chain = TextChain(c, l.Text, font, size);
    };
    // A line wider than the cell even at the least size: the sizes between cannot fit.
    if (std::any_of(lines.begin(), lines.end(), [](const TCellText &l) { return l.Wide; })) {
        setAt(half);
        return false;
    }
    while (!fit()) {
        if (size <= least) {
            if (size != half)
                setAt(half);
            return false;
        }
        setAt(size - 1);
    }
    return true;
}

// Draws with the canvas clipped to r as well (when clip is set).
template <class Draw>
void ClippedTo(TCanvas &c, bool clip, const TRect &r, Draw draw)
{
    if (!clip) {
        draw();
        return;
    }
    const TRect saved = c.ClipRect();
    c.SetClipRect({std::max(r.Left, saved.Left), std::max(r.Top, saved.Top), std::min(r.Right, saved.Right),
                   std::min(r.Bottom, saved.Bottom)});
    draw();
    c.SetClipRect(saved);
}

// The first drawn one of the lines.
AnsiString FirstText(const std::vector<TCellText> &lines)
{
    for (const TCellText &l : lines)
        if (l.Chain)
            return l.Text;
    return {};
}

// A cell or region for the warning of text it cannot hold: column and row (1-based) and its
// text (the start of it).
AnsiString CutCell(int col, int row, AnsiString text)
{
    text = Trim(LinksToText(text));
    if (text.size() > 40)
        text = text.substr(0, 40) + "...";
    return Ansi("столбец ") + IntToStr(col + 1) + Ansi(", строка ") + IntToStr(row + 1) + ": \"" + text + "\"";
}

// No colour in force: a table's lines start black, and none leaves the table.
void ClearColour()
{
    TGeneratorContext &g = GeneratorContext();
    g.ExprDefaultColor = clNone;
    g.CurColorName.clear();
}

// Draws a prepared line at (x, y): through a text block when it holds links that are recorded.
// A colour (a link's blue, an open "[cl]") ends with the line: nothing after it inherits it.
void DrawCellText(TCanvas &c, const AnsiString &text, PExpr &chain, const AnsiString &font, int size, int x, int y,
                  TTableLinks *links)
{
    if (links && Has(text, "[r](")) {
        int ty = y;
        TBlockTarget target = links->Target;
        target.CurFontName = nullptr; // the cell's own font
        DrawTextBlock(links->State, target, c, font, size, {text}, x, ty, -1, 0);
    } else {
        chain->Draw(x, y, 0, 0);
    }
    ClearColour();
}

// Calls visit(pos, length, target, text) for each well-formed raw link "[r](target,"text")" of
// the line, front to back; the search goes on after each link.
template <class Visit>
void ForEachRawLink(const AnsiString &line, Visit visit)
{
    for (size_t p = line.find("[r]("); p != AnsiString::npos;) {
        int close = FindClosingBracket(line, "(", ")", int(p) + 4);
        if (close <= 0)
            return;
        AnsiString inside = line.substr(p + 4, size_t(close) - p - 5);
        size_t q1 = inside.find('"'), q2 = inside.rfind('"');
        AnsiString text = q1 != AnsiString::npos && q2 > q1 ? inside.substr(q1 + 1, q2 - q1 - 1) : AnsiString();
        visit(p, size_t(close) - p, GetField(inside, ",", 1), text);
        p = line.find("[r](", size_t(close));
    }
}

// The lines of a region's text ("[br]" breaks).
TStrings RegionLines(AnsiString value)
{
    return SplitAtBreaks(value);
}

} // namespace

AnsiString JustifyCellLine(TGeneratorState &state, int paragraphIndent, TCanvas &c, AnsiString line,
                           const AnsiString &font, int size, int width)
{
    // The tag ends the line wherever it was written: the breaker fills the line it ends (one
    // or two words go against the right edge, more are spread over the width).
    for (size_t p; (p = line.find("[fl]")) != AnsiString::npos;)
        line.erase(p, 4);
    const AnsiString trimmed = TrimRight(line);
    // A text the width does not hold on one line is not filled but set as it is (shrunk, or
    // clipped and told, like other cell lines): its first broken line alone would lose the rest.
    // A start of it that breaks tells that already: the rest is not broken.
    for (size_t drawn = FirstShownPart;; drawn *= 4) {
        const size_t cut = CutPlace(trimmed, drawn, true);
        TBreakEnv env{state, paragraphIndent};
        TStrings in{(cut == AnsiString::npos ? trimmed : trimmed.substr(0, cut)) + "[fl]"}, out;
        BreakParagraph(env, c, font, size, in, out, width, false, 0);
        if (out.size() != 1)
            return line;
        if (cut == AnsiString::npos)
            return out[0];
    }
}

TCellLine ReadCellLine(AnsiString line)
{
    TCellLine r;
    r.Fill = TakeFill(line);
    if (Starts(line, "[dg](")) {
        int close = FindClosingBracket(line, "(", ")", 5);
        AnsiString arg = close > 0 ? line.substr(5, size_t(close) - 6) : AnsiString();
        if (!arg.empty() && arg.back() == '%')
            arg.pop_back();
        r.Diagonal = IsDigits(arg) && !arg.empty() ? std::min(StrToIntDef(arg, 0), 1000) : 0;
        line = TrimLeft(close > 0 ? line.substr(size_t(close)) : AnsiString());
    }
    r.Vertical = Starts(line, "[vt]");
    r.Text = line;
    return r;
}

TStrings TableCellLinks(const TableModel &t, const std::vector<TTableRegion> &regions)
{
    TStrings tags;
    auto collect = [&](const AnsiString &line) {
        ForEachRawLink(line, [&](size_t p, size_t n, const AnsiString &, const AnsiString &) {
            tags.push_back(line.substr(p, n));
        });
    };
    for (int col = 0; col < t.ColCount(); ++col)
        for (int row = 0; row < t.RowCount(); ++row)
            for (const AnsiString &l : CellLines(t.Cell(col, row))) {
                TCellLine cl = ReadCellLine(l);
                if (!cl.Vertical)
                    collect(cl.Text);
            }
    for (const TTableRegion &r : regions) {
        TRegionCells cells;
        if (!RegionCells(t, r, cells))
            break;
        AnsiString value = Trim(r.Value);
        if (Starts(value, "img:"))
            continue;
        for (AnsiString line : RegionLines(value)) {
            TakeFill(line);
            collect(line);
        }
    }
    return tags;
}

AnsiString IndexCellLinks(AnsiString line, int &next)
{
    AnsiString out;
    size_t done = 0;
    ForEachRawLink(line, [&](size_t p, size_t n, const AnsiString &, const AnsiString &text) {
        out += line.substr(done, p - done) + "[r](" + IntToStr(next++) + ",\"" + text + "\")";
        done = p + n;
    });
    return out + line.substr(done);
}

namespace {

TFont VertFont(const TFont &base, int pixels)
{
    TFont f;
    f.PixelsPerInch = base.PixelsPerInch;
    f.Name = "Arial";
    f.Height = -std::max(1, pixels);
    f.Charset = RUSSIAN_CHARSET;
    f.Orientation = 900;
    return f;
}

} // namespace

int VertCellTextPixels(TCanvas &c, const TRect &rect, const AnsiString &text, double scale, bool &whole)
{
    const int full = std::max(1, int(Round(11 * scale))), room = rect.Height() - 2 * int(Round(2 * scale));
    const TFont saved = c.Font;
    int pixels = full;
    for (;; --pixels) {
        c.Font = VertFont(saved, pixels);
        whole = c.TextWidth(text) <= room;
        if (whole || pixels <= (full + 1) / 2)
            break;
    }
    c.Font = saved;
    return pixels;
}

void DrawVertCellText(TCanvas &c, const TRect &rect, const AnsiString &text, double scale, int pixels)
{
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    const TFont saved = c.Font;
    c.Font = VertFont(saved, pixels > 0 ? pixels : int(Round(11 * scale)));
    const int in = int(Round(2 * scale));
    c.TextRect(rect, rect.Left + in, rect.Bottom - in, text);
    c.Font = saved;
}

AnsiString DrawTableCells(TCanvas &c, const TableModel &t, int left, int top, const std::vector<int> &colX,
                          const std::vector<int> &rowY, const TCellStyle &style,
                          const std::vector<TTableRegion> &regions)
{
    AnsiString error;
    const int cc = int(colX.size()) - 1, rc = int(rowY.size()) - 1;
    const std::vector<TRegionCells> valid = ValidRegions(t, regions);
    // What the regions erase: the cells they cover.
    auto erased = [&](int col, int row) { return RegionsCover(valid, col, row); };
    const AnsiString font = t.CellFont ? AnsiString("Courier New") : style.FontName;
    const int insetX = std::max(1, int(Round(style.sx))), insetY = std::max(1, int(Round(style.sy)));
    const int pad = CellPadding(style);
    const int in = style.GridPen.Width / 2 + 1, out = style.GridPen.Width / 2; // inside the grid lines
    int spaceW = 1, spaceH = 1;
    SpaceMetrics(c, font, style.Size, spaceW, spaceH);
    int paperSpaceW = 1, paperSpaceH = 1;
    if (style.Paper)
        SpaceMetrics(*style.Paper, font, style.PaperSize, paperSpaceW, paperSpaceH);
    for (int col = 0; col < cc; ++col)
        for (int row = 0; row < rc; ++row) {
            const int x = left + colX[size_t(col)], y = top + rowY[size_t(row)];
            const int cw = colX[size_t(col + 1)] - colX[size_t(col)], ch = rowY[size_t(row + 1)] - rowY[size_t(row)];
            const double w = t.ColWidth(col) * style.sx, h = t.RowHeight(row) * style.sy;
            const TRect inside{x + in, y + in, x + cw - out, y + ch - out};
            TStrings raw = CellLines(t.Cell(col, row));
            const int n = int(raw.size());
            const bool hidden = erased(col, row);
            // The lines first, so that all of them are set in one size.
            std::vector<TCellLine> cells(static_cast<size_t>(n));
            std::vector<TCellText> texts(static_cast<size_t>(n));
            for (int k = 0; k < n; ++k) {
                TCellLine &cl = cells[size_t(k)];
                cl = ReadCellLine(std::move(raw[size_t(k)]));
                if (cl.Vertical && Has(cl.Text, "[s]")) {
                    if (error.empty())
                        error = Ansi("Нетекстовая информация для вертикального вывода:\r\n") + cl.Text;
                    cl.Text.clear();
                    continue;
                }
                if (cl.Vertical)
                    continue;
                AnsiString line = std::move(cl.Text); // drawn from here on: turned text keeps its own
                if (hidden) { // not drawn; its links keep their numbers
                    if (style.Links && style.Links->Next >= 0)
                        IndexCellLinks(line, style.Links->Next);
                    continue;
                }
                if (style.Links && style.Links->Next >= 0)
                    line = IndexCellLinks(line, style.Links->Next);
                else
                    line = LinksToText(line);
                texts[size_t(k)].Filled = Has(line, "[fl]");
                if (Has(line, "[fl]")) {
                    if (style.Justify)
                        line = style.Justify(line, font, cw - 2 * pad);
                    for (size_t p; (p = line.find("[fl]")) != AnsiString::npos;)
                        line.erase(p, 4);
                }
                TCellText &text = texts[size_t(k)];
                text.Text = CellText(std::move(line), text.Left);
                text.Formula = Has(text.Text, "[s]");
                text.Text = ShownPart(c, text.Text, text.Formula, font, std::max(1, (style.Size + 1) / 2 - 1),
                                      cw - 2 * pad, text.Wide);
            }
            if (hidden)
                continue;
            // Line k's top in a row rowH high: a single line centred, more of them by their share
            // of the row (sw: a blank's width there).
            auto topIn = [&](double rowH, int sw, int k, int height) {
                return n == 1 ? int(Round((rowH - height) / 2)) : int(Round(rowH / n * k + sw * 3.0 / 4));
            };
            auto lineTop = [&](int k, int height) { return topIn(h, spaceW, k, height); };
            // How far each line of these heights (-1: not drawn) passes its share of a row rowH
            // high, gridH between its lines (0: within it).
            auto passing = [&](const std::vector<int> &heights, double rowH, double gridH, int sw) {
                std::vector<double> out(size_t(n), 0);
                for (int k = 0; k < n; ++k) {
                    const int height = heights[size_t(k)];
                    if (height < 0)
                        continue;
                    const int t0 = topIn(rowH, sw, k, height), b = t0 + height;
                    const double end = k + 1 < n ? std::min<double>(gridH, topIn(rowH, sw, k + 1, 0)) : gridH;
                    out[size_t(k)] = std::max({0.0, double(-t0), b - end});
                }
                return out;
            };
            auto within = [&](const std::vector<int> &heights, double rowH, double gridH, int sw) {
                const std::vector<double> p = passing(heights, rowH, gridH, sw);
                return std::all_of(p.begin(), p.end(), [](double d) { return d == 0; });
            };
            int size = style.Size;
            // A formula alone in its cell on the preview: drawn shrunk from paper's pixels, its ink
            // is kept off the grid lines by its own bounds.
            auto inkKept = [&](const TCellText &l) { return style.Paper && n == 1 && l.Chain && Has(l.Text, "[s]"); };
            // The row holds them here, and on paper at the size paper draws them (so that the
            // preview shrinks what paper shrinks).
            auto fits = [&](const std::vector<TCellText> &lines) {
                std::vector<int> heights;
                for (const TCellText &l : lines)
                    heights.push_back(l.Chain ? l.Chain->GetHeight() : -1);
                if (!within(heights, h, ch, spaceW))
                    return false;
                if (!style.Paper)
                    return true;
                const double paperH = t.RowHeight(row) * style.PaperScaleY;
                const int paperSize = std::max(size, (style.Size + 1) / 2); // paper's least
                if (!within(PaperHeights(style, lines, font, paperSize), paperH, Round(paperH), paperSpaceW))
                    return false;
                // A formula's ink keeps a pixel off the lines here.
                const TCellText &l = lines[0];
                int inkTop = 0, inkBottom = 0;
                if (!inkKept(l) || !InkRows(*l.Chain, inkTop, inkBottom))
                    return true;
                const int dy = ClearOfLines(inkTop, inkBottom, lineTop(0, l.Chain->GetHeight()), in + 1, ch - out - 1);
                return dy + inkTop >= in + 1 && dy + inkBottom <= ch - out - 1;
            };
            const bool fitted = FitCellLines(c, style, texts, font, size, cw - 2 * pad, fits);
            if (!fitted && style.Cut) {
                // The line named is one that is cut: the first wider than the cell (its end is
                // lost), else the one its share of the row clips most (the last of equals).
                std::vector<int> heights;
                for (const TCellText &l : texts)
                    heights.push_back(l.Chain ? l.Chain->GetHeight() : -1);
                const std::vector<double> p = passing(heights, h, ch, spaceW);
                int cut = -1;
                for (int k = 0; k < n && cut < 0; ++k)
                    if (texts[size_t(k)].Chain && texts[size_t(k)].Chain->GetWidth() > cw - 2 * pad)
                        cut = k;
                const bool wide = cut >= 0;
                double most = 0;
                for (int k = 0; k < n && !wide; ++k)
                    if (p[size_t(k)] > 0 && p[size_t(k)] >= most)
                        most = p[size_t(k)], cut = k;
                style.Cut->push_back(CutCell(col, row, cut >= 0 ? texts[size_t(cut)].Text : FirstText(texts)));
            }
            for (int k = 0; k < n; ++k) {
                const TCellLine &cl = cells[size_t(k)];
                if (style.Draw && cl.Fill != clNone && cl.Fill != style.Background) {
                    c.Brush = TBrush{cl.Fill, TBrushStyle::bsSolid};
                    c.FillRect({x + insetX, y + insetY, x + cw - insetX, y + ch - insetY});
                }
                if (style.Draw && cl.Diagonal >= 0) {
                    c.Pen = style.GridPen;
                    c.MoveTo(x + int(Round(w / 100 * cl.Diagonal)), y);
                    c.LineTo(x + int(Round(w / 100 * (100 - cl.Diagonal))), y + ch);
                }
                if (cl.Vertical) {
                    if (cl.Text.empty())
                        continue;
                    const TRect r{x + 2, y + 2, x + cw - 2, y + ch - 2};
                    const AnsiString text = ExpandSpTags(cl.Text.substr(4), " ");
                    bool whole = true;
                    const int pixels = VertCellTextPixels(c, r, text, style.sy, whole);
                    if (!whole && style.Cut)
                        style.Cut->push_back(CutCell(col, row, text));
                    if (style.Draw)
                        DrawVertCellText(c, r, text, style.sy, pixels);
                    continue;
                }
                TCellText &l = texts[size_t(k)];
                if (!l.Chain || !style.Draw)
                    continue;
                // A line the cell cuts keeps its start.
                const bool cut = l.Chain->GetWidth() > cw - 2 * pad;
                const int dx = l.Left || cut ? pad : CentredLeft(style, l, font, size, w, pad);
                // Clipped, each line keeps to its cell and its share of it.
                TRect band = inside;
                if (k > 0)
                    band.Top = std::max(band.Top, y + lineTop(k, 0));
                if (k + 1 < n)
                    band.Bottom = std::min(band.Bottom, y + lineTop(k + 1, 0));
                int dy = lineTop(k, l.Chain->GetHeight());
                if (int inkTop = 0, inkBottom = 0; fitted && inkKept(l) && InkRows(*l.Chain, inkTop, inkBottom))
                    dy = ClearOfLines(inkTop, inkBottom, dy, in + 1, ch - out - 1);
                ClippedTo(c, !fitted, band, [&] {
                    DrawCellText(c, l.Text, l.Chain, font, size, x + dx, y + dy, style.Links);
                });
            }
            c.Brush = TBrush{style.Background, TBrushStyle::bsSolid};
        }
    ClearColour();
    return error;
}

namespace {

PExpr TitleChain(TCanvas &c, const AnsiString &line, const AnsiString &font, int size)
{
    try {
        TChainOptions opt;
        opt.Phase2 = true;
        return BuildChain(LinksToText(ExpandSpTags(line, " ")), c, font, size, opt);
    } catch (const EIncorrectExpr &) {
        return nullptr;
    }
}

} // namespace

int TableTitleHeight(TCanvas &c, const TStrings &lines, const AnsiString &font, int size, int *width)
{
    int h = 0;
    if (width)
        *width = 0;
    for (const AnsiString &l : lines) {
        PExpr chain = TitleChain(c, l, font, size);
        h += chain ? chain->GetHeight() : 0;
        if (width && chain)
            *width = std::max(*width, chain->GetWidth());
    }
    return h;
}

namespace {

// The builder's cause for a line with a formula as a table draws it; empty when it reads.
AnsiString FormulaSlip(TCanvas &c, const AnsiString &line, const AnsiString &font, int size)
{
    if (!Has(line, "[s]"))
        return {};
    try {
        TChainOptions opt;
        opt.Phase2 = true;
        BuildChain(LinksToText(line), c, font, size, opt);
    } catch (const EIncorrectExpr &e) {
        return e.Message();
    }
    return {};
}

} // namespace

AnsiString TableFormulaSlip(TCanvas &c, const TableModel &t, const TTableTag &tag, const AnsiString &font, int size)
{
    const AnsiString table = Ansi("Таблица ") + tag.File + ", ";
    for (int col = 0; col < t.ColCount(); ++col)
        for (int row = 0; row < t.RowCount(); ++row)
            for (const AnsiString &l : CellLines(t.Cell(col, row))) {
                const TCellLine cl = ReadCellLine(l);
                bool left = false;
                if (cl.Vertical) // turned text is told by the drawing
                    continue;
                const AnsiString why = FormulaSlip(c, CellText(cl.Text, left), font, size);
                if (!why.empty())
                    return table + Ansi("столбец ") + IntToStr(col + 1) + Ansi(", строка ") + IntToStr(row + 1) +
                           ": \"" + Trim(cl.Text) + "\"\r\n" + why;
            }
    const std::vector<TRegionCells> valid = ValidRegions(t, tag.Regions);
    for (size_t k = 0; k < valid.size(); ++k) {
        const AnsiString value = Trim(tag.Regions[k].Value);
        if (Starts(value, "img:"))
            continue;
        for (AnsiString l : RegionLines(value)) {
            TakeFill(l);
            bool left = false;
            const AnsiString why = FormulaSlip(c, CellText(l, left), font, size);
            if (!why.empty())
                return table + Ansi("область ") + tag.Regions[k].Field + "\r\n" + why;
        }
    }
    if (Trim(t.TitleText).empty())
        return {};
    AnsiString open, close;
    TableTitleStyle(t, open, close);
    for (const AnsiString &l : TableTitleLines(t, tag.LinkTitle, tag.HasLinkTitle)) {
        const AnsiString why = FormulaSlip(c, ExpandSpTags(l, " "), font, size);
        if (!why.empty())
            return table + Ansi("заголовок: \"") + Trim(l.substr(open.size(), l.size() - open.size() - close.size())) +
                   "\"\r\n" + why;
    }
    return {};
}

int DrawTableTitle(TCanvas &c, const TableModel &t, const TStrings &lines, const AnsiString &font, int size,
                   int left, int tableWidth, int y, TTableLinks *links, const std::vector<int> *alignWidths)
{
    int h = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const AnsiString &l = lines[k];
        TLetterSpacing spacing(c);
        PExpr chain = TitleChain(c, l, font, size);
        if (!chain)
            continue;
        const int own = chain->GetWidth();
        // A line aligned by its width on paper is set as wide as there, as far as stays legible
        // (placed as it stood).
        if (alignWidths && k < alignWidths->size() && own != (*alignWidths)[k] && !Has(l, "[s]")) {
            const double extra = SpacingForWidth(
                [&](double e) {
                    c.CharExtra = e;
                    PExpr set = TitleChain(c, l, font, size);
                    return set ? set->GetWidth() : 0;
                },
                (*alignWidths)[k], MostLetterClosing(c));
            c.CharExtra = extra;
            if (extra != 0)
                chain = TitleChain(c, l, font, size);
        }
        const int w = alignWidths && k < alignWidths->size() ? (*alignWidths)[k] : own;
        // Aligned by w, the line keeps within the width when it fits there: as set, when only
        // its closer setting fits.
        const int set = chain->GetWidth(), kept = own > tableWidth && set <= tableWidth ? set : own;
        const int dx = std::clamp(t.TitlAlnLeft ? 0 : t.TitlAlnRight ? tableWidth - w : int(Trunc((tableWidth - w) / 2.0)),
                                  std::min(0, tableWidth - kept), std::max(0, tableWidth - kept));
        DrawCellText(c, ExpandSpTags(l, " "), chain, font, size, left + dx, y + h, links);
        h += chain->GetHeight();
    }
    ClearColour();
    return h;
}

TTableLayout LayOutTable(TCanvas &c, const TableModel &t, const TTableTag &tag, const TTableFrame &f)
{
    TTableLayout r;
    r.ColX = TableEdges(t.ColWidths(), t.ColCount(), f.sx);
    r.RowY = TableEdges(t.RowHeights(), t.RowCount(), f.sy);
    r.Title = TableTitleLines(t, tag.LinkTitle, tag.HasLinkTitle);
    r.TitleSize = f.Size + (t.TitlSize ? 1 : 0);
    int titleW = 0;
    r.TitleHeight = TableTitleHeight(c, r.Title, f.FontName, r.TitleSize, &titleW);
    const int ownW = titleW;
    if (!f.TitleWidths.empty() && !r.Title.empty()) { // as on paper
        r.TitleAlignWidths = f.TitleWidths;
        titleW = *std::max_element(f.TitleWidths.begin(), f.TitleWidths.end());
    }
    const int topSpace = int(Trunc(t.OffsTop * f.SpaceHeight / 4.0));
    const int bottomSpace = int(Trunc(t.OffsDown * f.SpaceHeight / 4.0));
    const int halfLine = int(Trunc(f.SpaceHeight / 2.0));
    r.TitleGap = halfLine;
    // A title wider than the grid widens the room the table takes: the room stands where the
    // grid would, inside the text when it fits there, and the grid keeps its place under the title.
    const int tw = r.ColX.back();
    r.RoomWidth = std::max(tw, titleW);
    const int base = f.RowRight >= 0 ? f.RowRight : f.LineLeft;
    r.RoomLeft = f.Placed ? f.Placed->first : base + TableLeftOffset(t, f.LineWidth, r.RoomWidth, f.SpaceWidth);
    r.Left = r.RoomLeft;
    r.TitleLeft = r.RoomLeft;
    r.TitleWidth = tw; // the width the title lines are aligned in
    if (r.RoomWidth > tw) {
        if (f.Placed) // where paper put it
            r.RoomLeft = f.Placed->first;
        else if (r.RoomWidth > f.LineWidth)
            r.RoomLeft = f.LineLeft + int(Round((f.LineWidth - r.RoomWidth) / 2.0));
        else if (f.RowRight < 0)
            r.RoomLeft = std::clamp(r.RoomLeft, f.LineLeft, f.LineLeft + f.LineWidth - r.RoomWidth);
        const int w = r.RoomWidth;
        r.Left = f.Placed ? f.Placed->second
                          : r.RoomLeft + (t.TitlAlnLeft ? 0 : t.TitlAlnRight ? w - tw : -int(Trunc((tw - w) / 2.0)));
        // The title as drawn here may be wider than on paper: against the table's side then.
        r.TitleWidth = std::max({tw, titleW, ownW});
        const int slack = w - r.TitleWidth;
        r.TitleLeft = r.RoomLeft + (TableSide(t) == 'r' ? slack : TableSide(t) == 0 ? slack / 2 : 0);
    } else {
        r.TitleLeft = r.Left;
    }
    r.Top = f.Y + (f.InRow ? 0 : topSpace);
    if (!r.Title.empty() && !t.TitlPlace)
        r.Top += r.TitleHeight + halfLine;
    r.Height = r.Top - f.Y + r.RowY.back() + (f.InRow ? 0 : bottomSpace);
    if (!r.Title.empty() && t.TitlPlace)
        r.Height += halfLine + r.TitleHeight;
    else if (f.TextBeside) // the text beside it keeps a line's distance from what follows
        r.Height += f.SpaceHeight;
    return r;
}

TStrings TableOffPaper(const TableModel &t, const TTableLayout &r, int gridTop, int pageWidth, int pageHeight)
{
    const int rows = int(r.RowY.size()) - 1, cols = int(r.ColX.size()) - 1;
    if (rows <= 0 || cols <= 0)
        return {};
    if (gridTop >= pageHeight || r.Left >= pageWidth || r.Left + r.ColX.back() <= 0)
        return {Ansi("таблица целиком")};
    // Rows or columns first..last (1-based); empty when first > last.
    auto span = [](const char *one, const char *many, int first, int last) {
        return first > last ? AnsiString()
                            : Ansi(first == last ? one : many) + " " + IntToStr(first) +
                                  (first == last ? "" : "-" + IntToStr(last));
    };
    // What an edge takes of count rows or columns: those wholly beyond it (whole) and the one it
    // cuts (part of it printed: its part beyond, "нижняя часть строки 45"), "из" count.
    auto lostAt = [&](AnsiString whole, const char *partOf, int cut, bool partFirst, int count) {
        AnsiString part = cut > 0 ? Ansi(partOf) + IntToStr(cut) : AnsiString();
        if (!part.empty() && !whole.empty())
            whole = partFirst ? part + Ansi(" и ") + whole : whole + Ansi(" и ") + part;
        else if (!part.empty())
            whole = part;
        return whole + Ansi(" из ") + IntToStr(count);
    };
    TStrings lost;
    int row = 0; // the first row whose bottom passes the paper
    while (row < rows && gridTop + r.RowY[size_t(row + 1)] <= pageHeight)
        ++row;
    if (row < rows) {
        const bool cut = gridTop + r.RowY[size_t(row)] < pageHeight; // its top is printed
        lost.push_back(lostAt(span("строка", "строки", row + (cut ? 2 : 1), rows), "нижняя часть строки ",
                              cut ? row + 1 : 0, true, rows));
    }
    int left = 0; // columns whose left edge passes the left edge of the paper
    while (left < cols && r.Left + r.ColX[size_t(left)] < 0)
        ++left;
    if (left > 0) {
        const bool cut = r.Left + r.ColX[size_t(left)] > 0; // the last of them ends on the paper
        lost.push_back(lostAt(span("столбец", "столбцы", 1, cut ? left - 1 : left), "левая часть столбца ",
                              cut ? left : 0, false, cols));
    }
    int right = left; // the first column whose right edge passes the paper
    while (right < cols && r.Left + r.ColX[size_t(right + 1)] <= pageWidth)
        ++right;
    if (right < cols) {
        const bool cut = r.Left + r.ColX[size_t(right)] < pageWidth;
        lost.push_back(lostAt(span("столбец", "столбцы", right + (cut ? 2 : 1), cols), "правая часть столбца ",
                              cut ? right + 1 : 0, true, cols));
    }
    const bool wide = r.RoomWidth > r.ColX.back(); // a title wider than the grid, past an edge
    if (!r.Title.empty() && ((t.TitlPlace && gridTop + r.RowY.back() + r.TitleGap + r.TitleHeight > pageHeight) ||
                             (wide && (r.RoomLeft < 0 || r.RoomLeft + r.RoomWidth > pageWidth))))
        lost.push_back(Ansi("заголовок"));
    return lost;
}

AnsiString DrawTable(TCanvas &c, const TableModel &t, const TTableTag &tag, const AnsiString &tableFile,
                     const TTableLayout &r, const TTableFrame &f, const TCellStyle &cells)
{
    ClearColour();
    // A grid wholly beside the paper is named by the warning as the whole table: nothing of it,
    // its title neither, is drawn.
    if (f.PageWidth > 0 && r.ColX.back() > 0 && (r.Left >= f.PageWidth || r.Left + r.ColX.back() <= 0))
        return {};
    if (!r.Title.empty() && !t.TitlPlace)
        DrawTableTitle(c, t, r.Title, f.FontName, r.TitleSize, r.TitleLeft, r.TitleWidth,
                       r.Top - r.TitleHeight - int(Trunc(f.SpaceHeight / 2.0)), cells.Links, &r.TitleAlignWidths);
    c.Pen = cells.GridPen;
    DrawTableGrid(c, t, r.Left, r.Top, r.ColX, r.RowY);
    AnsiString error = DrawTableCells(c, t, r.Left, r.Top, r.ColX, r.RowY, cells, tag.Regions);
    if (!error.empty())
        return error;
    c.Pen = cells.GridPen;
    DrawTableRegions(c, t, tag.Regions, tableFile, r.Left, r.Top, r.ColX, r.RowY, cells);
    c.Pen = cells.GridPen;
    if (!r.Title.empty() && t.TitlPlace)
        DrawTableTitle(c, t, r.Title, f.FontName, r.TitleSize, r.TitleLeft, r.TitleWidth,
                       r.Top + r.RowY.back() + int(Trunc(f.SpaceHeight / 2.0)), cells.Links, &r.TitleAlignWidths);
    return {};
}

void DrawTableRegions(TCanvas &c, const TableModel &t, const std::vector<TTableRegion> &regions,
                      const AnsiString &tableFile, int left, int top, const std::vector<int> &colX,
                      const std::vector<int> &rowY, const TCellStyle &style)
{
    if (regions.empty())
        return;
    const int fr = std::min(t.FixedRows(), int(rowY.size()) - 1);
    // Erasing stays inside the grid lines of the pen in use.
    const int in = style.GridPen.Width / 2 + 1, out = style.GridPen.Width / 2;
    auto erase = [&](int x1, int y1, int x2, int y2) {
        if (!style.Draw)
            return;
        c.Brush = TBrush{style.Background, TBrushStyle::bsSolid};
        c.FillRect({x1 + in, y1 + in, x2 - out, y2 - out});
    };
    // Each region's cells are erased; a header cell no region covers keeps its text and lines.
    // Without outer borders the lines that end at the table's edge are erased up to their ends.
    const std::vector<TRegionCells> cells = ValidRegions(t, regions);
    const int cols = int(colX.size()) - 1, rows = int(rowY.size()) - 1, w = style.GridPen.Width;
    const int before = t.ArndLine ? in + w / 2 : 0, after = t.ArndLine ? out + w - w / 2 : 0;
    for (const TRegionCells &g : cells)
        erase(left + colX[size_t(g.c1)] - (g.c1 == 0 ? before : 0), top + rowY[size_t(g.r1)] - (g.r1 == 0 ? before : 0),
              left + colX[size_t(g.c2 + 1)] + (g.c2 + 1 == cols ? after : 0),
              top + rowY[size_t(g.r2 + 1)] + (g.r2 + 1 == rows ? after : 0));
    const AnsiString font = t.CellFont ? AnsiString("Courier New") : style.FontName;
    const int pad = CellPadding(style);
    c.Pen = style.GridPen;
    for (size_t k = 0; k < cells.size(); ++k) {
        const TRegionCells &g = cells[k];
        const int x = left + colX[size_t(g.c1)], y = top + rowY[size_t(g.r1)];
        const int w = colX[size_t(g.c2 + 1)] - colX[size_t(g.c1)], h = rowY[size_t(g.r2 + 1)] - rowY[size_t(g.r1)];
        if (g.c1 > 0 && style.Draw) {
            c.MoveTo(x, y);
            c.LineTo(x, y + h);
        }
        if (g.r1 < fr - 1 && style.Draw) {
            c.MoveTo(x, y + h);
            c.LineTo(x + w, y + h);
        }
        AnsiString value = Trim(regions[k].Value);
        if (Starts(value, "img:")) {
            QImage img = style.Draw ? LoadDocumentPicture(RegionPictureFile(regions[k], tableFile)) : QImage();
            if (!img.isNull())
                c.StretchDraw({x + 2, y + 2, x + w - 2, y + h - 2}, img);
            continue;
        }
        if (value.empty())
            continue;
        TStrings lines = RegionLines(value);
        const int n = int(lines.size());
        std::vector<TColor> fills(static_cast<size_t>(n));
        std::vector<TCellText> texts(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            AnsiString line = lines[size_t(j)];
            fills[size_t(j)] = TakeFill(line);
            if (style.Links && style.Links->Next >= 0)
                line = IndexCellLinks(line, style.Links->Next);
            else
                line = LinksToText(line);
            texts[size_t(j)].Text = CellText(line, texts[size_t(j)].Left);
            texts[size_t(j)].Formula = Has(texts[size_t(j)].Text, "[s]");
        }
        // The lines stand in a block centred in the region.
        int size = style.Size;
        auto fits = [&](const std::vector<TCellText> &ls) {
            for (const TCellText &l : ls)
                if (l.Chain && n * l.Chain->GetHeight() > h)
                    return false;
            if (style.Paper) // and on paper at the size paper draws them
                for (int height : PaperHeights(style, ls, font, std::max(size, (style.Size + 1) / 2)))
                    if (n * height > h * style.PaperScaleY)
                        return false;
            return true;
        };
        const bool fitted = FitCellLines(c, style, texts, font, size, w - 2 * pad, fits);
        if (!fitted && style.Cut)
            style.Cut->push_back(CutCell(g.c1, g.r1, FirstText(texts)));
        if (!style.Draw)
            continue;
        for (int j = 0; j < n; ++j) {
            const TColor fill = fills[size_t(j)];
            if (fill != clNone && fill != style.Background) {
                c.Brush = TBrush{fill, TBrushStyle::bsSolid};
                c.FillRect({x + in, y + in, x + w - out, y + h - out});
            }
            TCellText &l = texts[size_t(j)];
            if (!l.Chain)
                continue;
            const int ch = l.Chain->GetHeight();
            const bool cut = l.Chain->GetWidth() > w - 2 * pad;
            const int dx = l.Left || cut ? pad : CentredLeft(style, l, font, size, w, pad);
            ClippedTo(c, !fitted, {x + in, y + in, x + w - out, y + h - out}, [&] {
                DrawCellText(c, l.Text, l.Chain, font, size, x + dx, y + int(Round((h - n * ch) / 2.0 + ch * j)),
                             style.Links);
            });
        }
    }
    c.Brush = TBrush{style.Background, TBrushStyle::bsSolid};
    ClearColour();
}

char NextBlock(const TStrings &lines, int next, int end)
{
    for (int k = next; k < end && k < next + 5; ++k) {
        AnsiString l = Trim(lines[size_t(k)]);
        if (Starts(l, "[t]"))
            return 't';
        if (Starts(l, "[g]")) { // a centred picture stands by itself
            const AnsiString align = ReadPictureAttrs(l).Align;
            return align.empty() || align == "center" ? 0 : 'g';
        }
        if (Starts(l, "[sz](") && l != "[sz]()")
            continue;
        if (Starts(l, "[m](")) {
            int close = FindClosingBracket(l, "(", ")", 4);
            if (close == int(l.size()))
                continue;
        }
        return 0;
    }
    return 0;
}

bool BesideTextFollows(const TStrings &lines, int next, int end)
{
    for (int k = next; k < end && k < next + 3; ++k) {
        AnsiString l = TrimLeft(lines[size_t(k)]);
        if (Starts(l, "[sz]") && Trim(l) != "[sz]()")
            continue;
        return Starts(l, "[pf](");
    }
    return false;
}

char TableSide(const TableModel &t)
{
    if (t.OffsLeft == 0 && t.OffsRight == 0)
        return 0;
    return t.OffsLeft <= t.OffsRight ? 'l' : 'r';
}

TTableJoin JoinZone(TPictureZone &zone, bool followsBlock, int index, int y, int left)
{
    TTableJoin j;
    j.Joined = followsBlock && zone.Active;
    if (!j.Joined) {
        zone = TPictureZone{};
        zone.Top = zone.RowTop = y;
        zone.FirstIndex = zone.RowFirstIndex = index;
    } else {
        // Right of the row so far; a picture set against the left leaves its box and the gap.
        j.RowRight = zone.RowCount > 0 ? zone.RowRight : left + zone.Width;
    }
    j.Top = zone.RowTop;
    return j;
}

bool TableBelowRow(TPictureZone &zone, TTableJoin &j, const TTableLayout &r, int index, int left, int textRight,
                   TRowWrap wrap)
{
    if (!j.Joined || j.RowRight <= left)
        return false;
    if (wrap == TRowWrap::ByRoom ? r.RoomLeft + r.RoomWidth <= textRight : wrap != TRowWrap::Below)
        return false;
    const int top = zone.Top + zone.Height;
    zone = TPictureZone{};
    zone.Active = true;
    zone.Top = zone.RowTop = j.Top = top;
    zone.FirstIndex = zone.RowFirstIndex = index;
    j.RowRight = -1;
    return true;
}

int TableRoom(char side, const TTableLayout &r, int left, int width, int gap)
{
    return side == 'l' ? r.RoomLeft + r.RoomWidth + gap - left : left + width - (r.RoomLeft - gap);
}

void ListAfterTable(TListFlow &flow, const TPictureZone &zone, char side, int room, bool rowGoesOn,
                    const AnsiString *after)
{
    if (!rowGoesOn && side != 0 && room > 0 && after && Starts(TrimLeft(*after), "[l]"))
        ListBesidePicture(flow, {zone.Top, zone.Height, room}, side == 'l', zone.Top);
}

int AfterTable(TPictureZone &zone, const TTableJoin &j, const TTableLayout &r, bool next, int left, int gap)
{
    const int right = r.RoomLeft + r.RoomWidth;
    zone.RowHeight = j.Joined ? std::max(zone.RowHeight, r.Height) : r.Height;
    zone.Height = zone.RowTop - zone.Top + zone.RowHeight;
    zone.RowRight = right;
    zone.RowCount = std::max(zone.RowCount, 0) + 1;
    zone.Width = std::max(zone.Width, right - left + gap);
    zone.RowWidth = std::max(zone.RowWidth, right - left + gap);
    zone.Active = next;
    return zone.Top + zone.Height;
}
