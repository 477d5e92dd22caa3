// Tables in the two phases of the screen pass.
#include "generator/Ufunc5sPrivate.h"

#include "generator/Ufunc5sTable.h"
#include "generator/Ufunc5sText.h"

#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "util/UfuncExtrTable.h"

using namespace gen;

namespace {

// Reads the table of a "[t]" line into the model; the resolved file name on failure.
bool LoadDocumentTable(const TTableTag &tag, TableModel &t, AnsiString &file)
{
    file = PictureFileName(tag.File);
    return FileExists(file) && LoadTblFile(t, file);
}

} // namespace

void TScreenPass::Table1(AnsiString line)
{
    line = TrimRight(line);
    TTableTag tag = ParseTableTag(line);
    TableModel t;
    AnsiString file;
    if (!LoadDocumentTable(tag, t, file)) {
        ShowWarning(Ansi("Нет tbl-файла загрузки\r\n") + file);
        Host.Gauge(1, 0, 0, false);
        Failed = true;
        return;
    }
    for (const TTableRegion &region : tag.Regions) {
        TRegionCells cells;
        if (!RegionCells(t, region, cells)) {
            TagError(region.Field);
            return;
        }
    }
    int sw = 1, sh = 1;
    const int size = S.CurPSize + S.FontSizeDelta;
    SpaceMetrics(Prn(), S.CurFontName, size, sw, sh);
    const int index = int(S.LayoutLines.size());
    S.LayoutLines.push_back(line);
    I++;
    if (SameLine) {
        Y -= LastHeight;
        SameLine = false;
    }
    const bool next = NextIsTable(Src, I, int(Src.size()));
    TTableRow &row = TableRow;
    if (row.Open && row.FirstIndex >= index) // left open by an earlier, stopped pass
        row = {};
    if (!row.Open && next)
        row = TTableRow{true, Y, 0, 0, index};
    TTableFrame f{S.CurFontName, size, L, W, row.Open ? row.Top : Y, sw, sh, S.ScreenDivX, S.ScreenDivY, row.Open};
    const int height = LayOutTable(Prn(), t, tag, f).Height;
    const int first = row.Open ? row.FirstIndex : index;
    const int top = row.Open ? row.Top : Y;
    const int taken = row.Open ? std::max(row.Height, height) : height;
    int newTop = top;
    if (top + taken > T + H + S.PageBottomSlack) {
        // The table, or its whole row, goes to the next page with the size lines just before it.
        const int pageFirst = S.PageEnds.empty() ? 0 : StrToIntDef(S.PageEnds.back(), 0);
        int end = first;
        while (end > pageFirst && Starts(TrimLeft(S.LayoutLines[size_t(end - 1)]), "[sz](") &&
               Trim(S.LayoutLines[size_t(end - 1)]) != "[sz]()")
            --end;
        int before = Page;
        NewPage(end);
        if (Page != before)
            newTop = T;
    }
    Y = newTop + taken;
    LastHeight = taken;
    if (row.Open) {
        row.Top = newTop;
        row.Height = taken;
        row.Open = next;
    }
}

int TScreenPass::Table2(int i, const AnsiString &line)
{
    TTableTag tag = ParseTableTag(line);
    TableModel t;
    AnsiString file;
    if (!LoadDocumentTable(tag, t, file)) {
        ShowWarning(Ansi("Нет tbl-файла загрузки\r\n") + file);
        Failed = true;
        return i + 1;
    }
    const int size = S.CurFSize + S.FontSizeDelta;
    const bool next = NextIsTable(S.LayoutLines, i + 1, NextPageStart);
    TTableRow &row = TableRow;
    if (row.Open && (row.FirstIndex >= i || row.FirstIndex < PageFirst))
        row = {};
    const bool first = !row.Open;
    if (first && next)
        row = TTableRow{true, Y, 0, 0, i};
    TTableFrame f{S.CurFontName, size, L, int(Round(W / S.ScreenDivX)), row.Open ? row.Top : Y, ScrSpaceW, ScrSpaceH,
                  1.0, 1.0, row.Open, row.Open && !first ? row.Right : -1};
    TTableLayout r = LayOutTable(Scr(), t, tag, f);
    TCellStyle cells{S.CurFontName, S.BaseFSize + S.FontSizeDelta - (t.TitlSize1 ? 1 : 0), 1.0, 1.0, clInfoBk,
                     TPen{}};
    // Each page has an image of its own, so a table taller than the page ends at its bottom edge.
    AnsiString error = DrawTable(Scr(), t, tag, file, r, f, cells);
    if (!error.empty()) {
        ShowError(error);
        Failed = true;
    }
    Scr().Pen = TPen{};
    Scr().Brush = TBrush{clInfoBk, TBrushStyle::bsSolid};
    SameLine = false;
    Y = row.After(r.Left, r.ColX.back(), r.Height, next, Y);
    LastHeight = r.Height;
    return i + 1;
}
