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
    TTableFrame f{S.CurFontName, size, L, W, Y, sw, sh, S.ScreenDivX, S.ScreenDivY};
    const int height = LayOutTable(Prn(), t, tag, f).Height;
    const int index = int(S.LayoutLines.size());
    S.LayoutLines.push_back(line);
    I++;
    if (SameLine) {
        Y -= LastHeight;
        SameLine = false;
    }
    if (Y + height > T + H + S.PageBottomSlack) {
        // The table goes whole to the next page, with the size lines just before it.
        const int pageFirst = S.PageEnds.empty() ? 0 : StrToIntDef(S.PageEnds.back(), 0);
        int end = index;
        while (end > pageFirst && Starts(TrimLeft(S.LayoutLines[size_t(end - 1)]), "[sz](") &&
               Trim(S.LayoutLines[size_t(end - 1)]) != "[sz]()")
            --end;
        NewPage(end);
    }
    Y += height;
    LastHeight = height;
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
    TTableFrame f{S.CurFontName, size, L, int(Round(W / S.ScreenDivX)), Y, ScrSpaceW, ScrSpaceH, 1.0, 1.0};
    TTableLayout r = LayOutTable(Scr(), t, tag, f);
    TCellStyle cells{S.CurFontName, S.BaseFSize + S.FontSizeDelta - (t.TitlSize1 ? 1 : 0), 1.0, 1.0, clInfoBk,
                     TPen{}};
    // Each page has an image of its own, so a table taller than the page ends at its bottom edge.
    DrawTable(Scr(), t, tag, file, r, f, cells);
    Scr().Pen = TPen{};
    Scr().Brush = TBrush{clInfoBk, TBrushStyle::bsSolid};
    SameLine = false;
    Y += r.Height;
    LastHeight = r.Height;
    return i + 1;
}
