// Reading, sizing and drawing tables, shared by the layout pass, the preview and the pages.
#include "generator/Ufunc5sTable.h"

#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sText.h"

#include "formula/ExprMake.h"
#include "platform/Numbers.h"
#include "util/UfuncExtr.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>

using namespace gen;

namespace {

// The lines of a cell or title text (CR LF or LF breaks).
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
    // The name is the first field; a single field ends with the ")" that closes the tag.
    AnsiString first = GetField(l, " ", 1, false, true, true, true);
    AnsiString name = first.substr(std::min(first.find('(') + 1, first.size()));
    if (FieldCount(CompactSeparators(l), " ", false, true) <= 1 && !name.empty() && name.back() == ')')
        name.pop_back();
    tag.File = name;
    return tag;
}

std::vector<int> TableEdges(const std::vector<int> &sizes, int count, double div)
{
    std::vector<int> edges{0};
    for (int i = 0; i < count && i < int(sizes.size()); ++i)
        edges.push_back(edges.back() + int(Round(sizes[size_t(i)] * div)));
    return edges;
}

int TableLeftOffset(const TableModel &t, int lineWidth, int tableWidth, int spaceWidth)
{
    const int l = t.OffsLeft, r = t.OffsRight;
    if (l == 0 && r == 0)
        return int(Round((lineWidth - tableWidth) / 2.0));
    if (r < l)
        return lineWidth - tableWidth - r * spaceWidth;
    return l * spaceWidth;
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
    if (t.TitlBold)
        text = "[b]" + text + "[/b]";
    else if (t.TitlItalic)
        text = "[i]" + text + "[/i]";
    else if (t.TitlUnderline)
        text = "[u]" + text + "[/u]";
    lines = CellLines(text);
    // A style opened on the first line and closed on the last holds for every line.
    if (lines.size() > 1 && (t.TitlBold || t.TitlItalic || t.TitlUnderline)) {
        AnsiString open = lines.front().substr(0, 3), close = "[/" + open.substr(1);
        for (size_t k = 0; k < lines.size(); ++k) {
            if (k > 0)
                lines[k] = open + lines[k];
            if (k + 1 < lines.size())
                lines[k] += close;
        }
    }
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
    // Lines of the fixed rows.
    if (t.FixedHorzLine && fr > 0) {
        const int wc = colX[size_t(cc)];
        for (int i = 1; i <= fr; ++i) {
            if (!(i == 1 && arnd))
                line(left + 1, top + rowY[size_t(i - 1)], left + wc - 1, top + rowY[size_t(i - 1)]);
            if (i == fr)
                line(left + 1, top + rowY[size_t(i)], left + wc - 1, top + rowY[size_t(i)]);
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

} // namespace

void DrawTableCells(TCanvas &c, const TableModel &t, int left, int top, const std::vector<int> &colX,
                    const std::vector<int> &rowY, const TCellStyle &style)
{
    const int cc = int(colX.size()) - 1, rc = int(rowY.size()) - 1;
    const AnsiString font = t.CellFont ? AnsiString("Courier New") : style.FontName;
    const int insetX = std::max(1, int(Round(style.sx))), insetY = std::max(1, int(Round(style.sy)));
    int spaceW = 1, spaceH = 1;
    SpaceMetrics(c, font, style.Size, spaceW, spaceH);
    for (int col = 0; col < cc; ++col)
        for (int row = 0; row < rc; ++row) {
            const int x = left + colX[size_t(col)], y = top + rowY[size_t(row)];
            const int cw = colX[size_t(col + 1)] - colX[size_t(col)], ch = rowY[size_t(row + 1)] - rowY[size_t(row)];
            const double w = t.ColWidth(col) * style.sx, h = t.RowHeight(row) * style.sy;
            TStrings lines = CellLines(t.Cell(col, row));
            const int n = int(lines.size());
            for (int k = 0; k < n; ++k) {
                AnsiString line = lines[size_t(k)];
                TColor fill = TakeFill(line);
                if (fill != clNone && fill != style.Background) {
                    c.Brush = TBrush{fill, TBrushStyle::bsSolid};
                    c.FillRect({x + insetX, y + insetY, x + cw - insetX, y + ch - insetY});
                }
                if (Starts(line, "[dg](")) {
                    int close = FindClosingBracket(line, "(", ")", 5);
                    AnsiString arg = close > 0 ? line.substr(5, size_t(close) - 6) : AnsiString();
                    if (!arg.empty() && arg.back() == '%')
                        arg.pop_back();
                    const int p = IsDigits(arg) && !arg.empty() ? std::min(StrToIntDef(arg, 0), 1000) : 0;
                    c.Pen = style.GridPen;
                    c.MoveTo(x + int(Round(w / 100 * p)), y);
                    c.LineTo(x + int(Round(w / 100 * (100 - p))), y + ch);
                    line = TrimLeft(close > 0 ? line.substr(size_t(close)) : AnsiString());
                }
                const bool leftAligned = Starts(line, "[sp]");
                line = LinksToText(ExpandSpTags(line, " "));
                if (Trim(line).empty())
                    continue;
                PExpr chain;
                try {
                    TChainOptions opt;
                    opt.Phase2 = true;
                    chain = BuildChain(line, c, font, style.Size, opt);
                } catch (const EIncorrectExpr &) {
                    chain = nullptr;
                }
                if (!chain)
                    continue;
                const int dx = leftAligned ? 0 : int(Round((w - chain->GetWidth()) / 2));
                const int dy = n == 1 ? int(Round((h - chain->GetHeight()) / 2))
                                      : int(Round(h / n * k + spaceW * 3.0 / 4));
                chain->Draw(x + dx, y + dy, 0, 0);
            }
            c.Brush = TBrush{style.Background, TBrushStyle::bsSolid};
        }
    GeneratorContext().ExprDefaultColor = clNone;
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

int TableTitleHeight(TCanvas &c, const TStrings &lines, const AnsiString &font, int size)
{
    int h = 0;
    for (const AnsiString &l : lines) {
        PExpr chain = TitleChain(c, l, font, size);
        h += chain ? chain->GetHeight() : 0;
    }
    return h;
}

int DrawTableTitle(TCanvas &c, const TableModel &t, const TStrings &lines, const AnsiString &font, int size,
                   int left, int tableWidth, int y)
{
    int h = 0;
    for (const AnsiString &l : lines) {
        PExpr chain = TitleChain(c, l, font, size);
        if (!chain)
            continue;
        const int w = chain->GetWidth();
        const int dx = t.TitlAlnLeft ? 0 : t.TitlAlnRight ? tableWidth - w : int(Trunc((tableWidth - w) / 2.0));
        chain->Draw(left + dx, y + h, 0, 0);
        h += chain->GetHeight();
    }
    GeneratorContext().ExprDefaultColor = clNone;
    return h;
}

TTableLayout LayOutTable(TCanvas &c, const TableModel &t, const TTableTag &tag, const TTableFrame &f)
{
    TTableLayout r;
    r.ColX = TableEdges(t.ColWidths(), t.ColCount(), f.sx);
    r.RowY = TableEdges(t.RowHeights(), t.RowCount(), f.sy);
    r.Title = TableTitleLines(t, tag.LinkTitle, tag.HasLinkTitle);
    r.TitleSize = f.Size + (t.TitlSize ? 1 : 0);
    r.TitleHeight = TableTitleHeight(c, r.Title, f.FontName, r.TitleSize);
    const int topSpace = int(Trunc(t.OffsTop * f.SpaceHeight / 4.0));
    const int bottomSpace = int(Trunc(t.OffsDown * f.SpaceHeight / 4.0));
    const int halfLine = int(Trunc(f.SpaceHeight / 2.0));
    r.Left = f.LineLeft + TableLeftOffset(t, f.LineWidth, r.ColX.back(), f.SpaceWidth);
    r.Top = f.Y + topSpace;
    if (!r.Title.empty() && !t.TitlPlace)
        r.Top += r.TitleHeight + halfLine;
    r.Height = r.Top - f.Y + r.RowY.back() + bottomSpace;
    if (!r.Title.empty() && t.TitlPlace)
        r.Height += halfLine + r.TitleHeight;
    return r;
}

void DrawTable(TCanvas &c, const TableModel &t, const TTableLayout &r, const TTableFrame &f, const TCellStyle &cells)
{
    const int width = r.ColX.back();
    if (!r.Title.empty() && !t.TitlPlace)
        DrawTableTitle(c, t, r.Title, f.FontName, r.TitleSize, r.Left,
                       width, r.Top - r.TitleHeight - int(Trunc(f.SpaceHeight / 2.0)));
    c.Pen = cells.GridPen;
    DrawTableGrid(c, t, r.Left, r.Top, r.ColX, r.RowY);
    DrawTableCells(c, t, r.Left, r.Top, r.ColX, r.RowY, cells);
    c.Pen = cells.GridPen;
    if (!r.Title.empty() && t.TitlPlace)
        DrawTableTitle(c, t, r.Title, f.FontName, r.TitleSize, r.Left, width,
                       r.Top + r.RowY.back() + int(Trunc(f.SpaceHeight / 2.0)));
}
