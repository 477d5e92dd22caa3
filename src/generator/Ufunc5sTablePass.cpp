// Tables in the two phases of the screen pass.
#include "generator/Ufunc5sPrivate.h"

#include "generator/Ufunc5sPicture.h"
#include "generator/Ufunc5sTable.h"
#include "generator/Ufunc5sText.h"

#include "formula/ExprMake.h"
#include "platform/Dialogs.h"
#include "platform/FileSize.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "util/UfuncExtrMarkup.h"
#include "util/UfuncExtrTable.h"

using namespace gen;


void TScreenPass::Table1(AnsiString line)
{
    line = TrimRight(line);
    TTableTag tag = ParseTableTag(line);
    const AnsiString file = DocumentTableFile(tag);
    TTableMiss why = TTableMiss::NoFile;
    std::shared_ptr<const TableModel> model = DocumentTable(S, file, &S, &why);
    if (!model) {
        if (why != TTableMiss::Told)
            ShowWarning((why == TTableMiss::NoTable ? Ansi("Нет таблицы в tbl-файле\r\n") : Ansi("Нет tbl-файла загрузки\r\n")) +
                        file);
        Host.Gauge(1, 0, 0, false);
        Failed = true;
        return;
    }
    const TableModel &t = *model;
    for (size_t k = 0; k < tag.Regions.size(); ++k) {
        const TTableRegion &region = tag.Regions[k];
        TRegionCells cells;
        if (!RegionCells(t, region, cells)) {
            // A malformed range ends the regions; the table is drawn without them, and what they
            // held is named.
            TStrings dropped;
            for (size_t j = k; j < tag.Regions.size(); ++j)
                if (!Trim(tag.Regions[j].Value).empty())
                    dropped.push_back(tag.Regions[j].Field);
            WarnAtSource(Ansi("Таблица ") + tag.File + Ansi(": область вне сетки таблицы, строка "), I,
                         Ansi("(не выводится: "), dropped);
            break;
        }
        // A region's picture is checked here, before any page is drawn, like a picture line's.
        const AnsiString picture = RegionPictureFile(region, file);
        if (!picture.empty()) {
            AnsiString why = NotAFileReason(picture), damage;
            if (!FileExists(picture) || LoadDocumentPicture(picture, &why, &damage).isNull()) {
                PictureError(picture, why);
                return;
            }
            WarnDamagedPicture(picture, damage);
        }
    }
    // A formula that does not read stops the pass, as in a paragraph: nothing of it is dropped.
    if (const AnsiString slip = TableFormulaSlip(Prn(), t, tag, S.CurFontName, S.CurPSize + S.FontSizeDelta);
        !slip.empty())
        throw EIncorrectExpr(slip, 0);
    // Links of the title: registered and written into the line in their indexed form.
    AnsiString title = tag.HasLinkTitle ? tag.LinkTitle : t.TitleText;
    if (Trim(t.TitleText).empty() && tag.HasLinkTitle) { // a table without a title shows none
        line.resize(line.find(")Tit_Lnk(") + 1);
        tag = ParseTableTag(line);
    } else if (!Trim(t.TitleText).empty() && Has(title, "[r](")) {
        for (size_t p; (p = title.find("\r\n")) != AnsiString::npos;)
            title.replace(p, 2, "[br]");
        for (size_t p; (p = title.find('\n')) != AnsiString::npos;)
            title.replace(p, 1, "[br]");
        if (!RewriteLinks(title))
            return;
        if (size_t p = line.find(")Tit_Lnk("); p != AnsiString::npos)
            line.resize(p + 1);
        line += "Tit_Lnk(" + title + ")";
        tag = ParseTableTag(line);
    }
    BreakWideTableTitle(t, line, tag);
    // Links of the cells and regions: registered in the order the drawing meets them.
    const TStrings cellLinks = TableCellLinks(t, tag.Regions);
    for (const AnsiString &link : cellLinks)
        if (!CheckLinkTag(link)) {
            TagError(link);
            return;
        }
    const int index = int(S.LayoutLines.size());
    if (!cellLinks.empty()) {
        S.TableLinkBase[index] = int(S.LinkTargets.size());
        for (const AnsiString &link : cellLinks) {
            S.LinkTargets.push_back(GetField(link.substr(4, link.size() - 5), ",", 1));
            for (TStrings *l : {&S.LinkLefts, &S.LinkRights, &S.LinkTops, &S.LinkBottoms, &S.LinkRecs})
                l->push_back("");
        }
    }
    int sw = 1, sh = 1;
    const int size = S.CurPSize + S.FontSizeDelta;
    SpaceMetrics(Prn(), S.CurFontName, size, sw, sh);
    const int pageFirst = S.PageEnds.empty() ? 0 : StrToIntDef(S.PageEnds.back(), 0);
    const bool follows = FollowsBlock(S.LayoutLines, index, pageFirst);
    S.LayoutLines.push_back(line);
    const int source = I++;
    if (SameLine) {
        Y -= LastHeight;
        SameLine = false;
    }
    const bool next = NextBlock(Src, I, int(Src.size())) != 0;
    const char side = TableSide(t);
    TTableJoin j = JoinZone(Zone, follows, index, Y, L);
    TTableFrame f{S.CurFontName, size, L, W, j.Top, sw, sh, S.ScreenDivX, S.ScreenDivY, j.Joined || next,
                  j.RowRight, false};
    TTableLayout r = LayOutTable(Prn(), t, tag, f);
    if (TableBelowRow(Zone, j, r, index, L, L + W, TRowWrap::ByRoom)) {
        S.BlocksBelowRow.insert(index);
        f.Y = j.Top;
        f.RowRight = j.RowRight;
        r = LayOutTable(Prn(), t, tag, f);
    }
    // Text beside the table takes the width the table and the gap leave, when there is some.
    const int room = TableRoom(side, r, L, W, BlockGap);
    const bool comes = !next && side != 0 && BesideTextComes1();
    const bool beside = comes && room > 0 && room < W;
    if (beside) {
        f.TextBeside = true;
        r = LayOutTable(Prn(), t, tag, f);
    }
    S.TableRoomLefts[index] = {r.RoomLeft, r.Left};
    // A table by itself that follows size lines, or has text beside it, takes the line before
    // them to the next page too.
    const bool sized = index > 0 && Starts(TrimLeft(S.LayoutLines[size_t(index - 1)]), "[sz](") &&
                       Trim(S.LayoutLines[size_t(index - 1)]) != "[sz]()";
    ZonePageBreak(j.Joined ? std::max(Zone.Height, j.Top - Zone.Top + r.Height) : r.Height,
                  !j.Joined && (beside || (sized && !next)));
    const int top = Zone.Top; // on the next page when the zone moved there
    WarnOffPaper(Ansi("Таблица ") + tag.File, source,
                 TableOffPaper(t, r, r.Top + Zone.RowTop - j.Top, S.PageWidthPx, S.PageHeightPx));
    // Cell text that the paper's cells cannot hold even at half size is clipped there: named
    // once for the table.
    TStrings cut;
    TGeneratorState scratch;
    const int cellSize = S.BasePSize + S.FontSizeDelta - (t.TitlSize1 ? 1 : 0);
    TCellStyle paper{S.CurFontName, cellSize, S.ScreenDivX, S.ScreenDivY, clWhite, TableGridPen(S.ScreenDivX),
                     nullptr, [&](const AnsiString &l, const AnsiString &font, int width) {
                         return JustifyCellLine(scratch, P.seAbzSize, Prn(), l, font, cellSize, width);
                     }};
    paper.Draw = false;
    paper.Cut = &cut;
    DrawTableCells(Prn(), t, r.Left, r.Top, r.ColX, r.RowY, paper, tag.Regions);
    DrawTableRegions(Prn(), t, tag.Regions, file, r.Left, r.Top, r.ColX, r.RowY, paper);
    WarnOffPaper(Ansi("Таблица ") + tag.File, source, cut, true);
    Y = AfterTable(Zone, j, r, next, L, BlockGap);
    LastHeight = Y - top;
    if (comes) // what finds no room beside the table goes on below it
        TextBeside1(side == 'l' ? L + room : L, Zone.Top, Zone.Height, std::max(room, 0), Zone.Top + Zone.Height,
                    true);
    else if (room < W)
        ListAfterTable(Flow, Zone, side, room, next, I < int(Src.size()) ? &Src[size_t(I)] : nullptr);
}

// Title lines wider than the text are broken at their blanks into lines the text holds; the
// title then goes into the line (its layout form) so that every device draws the same lines.
void TScreenPass::BreakWideTableTitle(const TableModel &t, AnsiString &line, TTableTag &tag)
{
    if (Trim(t.TitleText).empty())
        return;
    const int size = S.CurPSize + S.FontSizeDelta + (t.TitlSize ? 1 : 0);
    auto width = [&](const AnsiString &l) {
        int w = 0;
        TableTitleHeight(Prn(), {l}, S.CurFontName, size, &w);
        return w;
    };
    AnsiString open, close;
    TableTitleStyle(t, open, close);
    TStrings lines, lost;
    bool broken = false;
    for (const AnsiString &l : TableTitleLines(t, tag.LinkTitle, tag.HasLinkTitle)) {
        const TStrings pieces = BreakToRoom(l, size - S.FontSizeDelta, W, width, lost);
        broken = broken || pieces.size() > 1;
        for (AnsiString p : pieces) { // the style goes round each line again when it is drawn
            if (!open.empty() && Starts(p, open) && Ends(p, close))
                p = p.substr(open.size(), p.size() - open.size() - close.size());
            lines.push_back(p);
        }
    }
    if (!broken)
        return;
    const size_t at = line.find(")Tit_Lnk(");
    const AnsiString title = JoinWithBrTags(lines);
    const AnsiString withTitle = (at == AnsiString::npos ? line : line.substr(0, at + 1)) + "Tit_Lnk(" + title + ")";
    const TTableTag parsed = ParseTableTag(withTitle);
    if (parsed.HasLinkTitle && parsed.LinkTitle == title && parsed.File == tag.File &&
        parsed.Regions.size() == tag.Regions.size()) {
        line = withTitle;
        tag = parsed;
    }
}

int TScreenPass::Table2(int i, const AnsiString &line)
{
    TTableTag tag = ParseTableTag(line);
    const AnsiString file = DocumentTableFile(tag);
    std::shared_ptr<const TableModel> model = DocumentTable(S, file);
    if (!model) {
        ShowWarning(Ansi("Нет tbl-файла загрузки\r\n") + file);
        Failed = true;
        return i + 1;
    }
    const TableModel &t = *model;
    const int size = S.CurFSize + S.FontSizeDelta;
    const bool next = NextBlock(S.LayoutLines, i + 1, NextPageStart) != 0;
    const char side = TableSide(t);
    const bool beside = !next && side != 0 && BesideTextFollows(S.LayoutLines, i + 1, NextPageStart);
    TTableJoin j = JoinZone(Zone, FollowsBlock(S.LayoutLines, i, PageFirst), i, Y, L);
    TTableFrame f{S.CurFontName, size, L, int(Round(W / S.ScreenDivX)), j.Top, ScrSpaceW, ScrSpaceH,
                  1.0, 1.0, j.Joined || next, j.RowRight, beside};
    f.PageWidth = S.PageWidthPx;
    // The room a wide title takes as on paper, so that the text beside it breaks alike; its lines
    // are aligned by their widths there.
    for (const AnsiString &l : TableTitleLines(t, tag.LinkTitle, tag.HasLinkTitle)) {
        int w = 0;
        TableTitleHeight(Prn(), {l}, S.CurFontName, S.CurPSize + S.FontSizeDelta + (t.TitlSize ? 1 : 0), &w);
        f.TitleWidths.push_back(int(Round(w / S.ScreenDivX)));
    }
    // The room stands where paper put it: the screen's blanks, a whole pixel each, would move a
    // table indented by them (and every table after it in a row) off paper's place.
    if (auto paper = S.TableRoomLefts.find(i); paper != S.TableRoomLefts.end())
        f.Placed = std::pair{int(Round(paper->second.first / S.ScreenDivX)), int(Round(paper->second.second / S.ScreenDivX))};
    TTableLayout r = LayOutTable(Scr(), t, tag, f);
    if (TableBelowRow(Zone, j, r, i, L, L + f.LineWidth, RowWrapOf(S, i))) {
        f.Y = j.Top;
        f.RowRight = j.RowRight;
        r = LayOutTable(Scr(), t, tag, f);
    }
    auto base = S.TableLinkBase.find(i);
    TTableLinks links{S, BlockTargetOf(S, S.CurFontName, S, S.BaseFSize, P.seAbzSize),
                      base == S.TableLinkBase.end() ? -1 : base->second};
    TCellStyle cells{S.CurFontName, S.BaseFSize + S.FontSizeDelta - (t.TitlSize1 ? 1 : 0), 1.0, 1.0, clInfoBk,
                     TableGridPen(1), &links, [&](const AnsiString &l, const AnsiString &font, int width) {
                         return JustifyCellLine(S, P.seAbzSize, Scr(), l, font,
                                                S.BaseFSize + S.FontSizeDelta - (t.TitlSize1 ? 1 : 0), width);
                     }};
    cells.Paper = &Prn();
    cells.PaperSize = S.BasePSize + S.FontSizeDelta - (t.TitlSize1 ? 1 : 0);
    cells.PaperScale = S.ScreenDivX;
    cells.PaperScaleY = S.ScreenDivY;
    // Each page has an image of its own, so a table taller than the page ends at its bottom edge.
    AnsiString error = DrawTable(Scr(), t, tag, file, r, f, cells);
    if (!error.empty()) {
        ShowError(error);
        Failed = true;
    }
    Scr().Pen = TPen{};
    Scr().Brush = TBrush{clInfoBk, TBrushStyle::bsSolid};
    SameLine = false;
    const int top = Zone.Top;
    Y = AfterTable(Zone, j, r, next, L, BlockGap);
    LastHeight = Y - top;
    const int room = TableRoom(side, r, L, int(Round(W / S.ScreenDivX)), BlockGap);
    if (!beside) {
        ListAfterTable(Flow, Zone, side, room, next, i + 1 < NextPageStart ? &S.LayoutLines[size_t(i + 1)] : nullptr);
        return i + 1;
    }
    int y = Zone.Top;
    const int after = TextBeside2(i + 1, side == 'l' ? L + room : L, Zone.Top, y, side == 'l');
    Y = std::max(Y, y);
    return after;
}
