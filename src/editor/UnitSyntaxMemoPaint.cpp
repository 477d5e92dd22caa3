// Row painting (gutter, bookmark glyph, section tree, collapsed box, tokens, selection,
// word-info frame) on any canvas, and the bookmark glyphs.
#include "editor/UnitSyntaxMemo.h"

#include <algorithm>
#include <climits>

namespace {

// Paints one memo row at a time on a canvas whose y starts at 0 for that row. PaintRowTo drives
// it: it brings the visible map up to date, lets the gutter code clear the row, then lays section
// tree, tokens, collapsed box and word-info frame over it, so the order of these calls decides
// what covers what. A row with no line behind it stops after the gutter. Bookmark tiles are drawn
// once into a strip when the manager is built and copied from there.
constexpr TColor clBtnFace = 0xF0F0F0, clBtnHighlight = 0xFFFFFF, clBtnShadow = 0xA0A0A0;
constexpr TColor clGray = 0x808080;

// 5 x 7 figures of the digits, one row per byte, bit 4 = leftmost pixel.
constexpr uint8_t Digits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

void Fill(TCanvas &C, TColor Color, const TRect &R)
{
    C.Brush.Color = Color;
    C.Brush.Style = TBrushStyle::bsSolid;
    C.FillRect(R);
}

void Line(TCanvas &C, TColor Color, int x1, int y1, int x2, int y2)
{
    C.Pen.Color = Color;
    C.Pen.Width = 1;
    C.Pen.Style = TPenStyle::psSolid;
    C.MoveTo(x1, y1);
    C.LineTo(x2, y2);
}

void Frame(TCanvas &C, TColor Color, const TRect &R)
{
    C.Brush.Color = Color;
    C.Brush.Style = TBrushStyle::bsSolid;
    C.FrameRect(R);
}

// Keeps Left and Right but moves the rectangle up to y 0: Top 32 and Bottom 48 become 0 and 16.
TRect RowRelative(TRect R)
{
    R.Bottom -= R.Top;
    R.Top = 0;
    return R;
}

} // namespace

// The glyph strip: raised tiles, lime top and left, black bottom and right, dark green inside,
// the white digit at (3, 2).
static QImage MakeBookmarkGlyphs()
{
    // Ten tiles of 11 pixels side by side; DrawGlyph finds a slot by the same step, so slot 3
    // starts at x 33.
    QImage img(110, 11, QImage::Format_RGB32);
    for (int n = 0; n < 10; ++n) {
        const int ox = 11 * n;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                QRgb c = qRgb(0, 128, 0);
                // Tested before the lime edge, so the corners (10, 0) and (0, 10), which lie on
                // both edges, come out black.
                if (x == 10 || y == 10)
                    c = qRgb(0, 0, 0);
                else if (x == 0 || y == 0)
                    c = qRgb(0, 255, 0);
                img.setPixel(ox + x, y, c);
            }
        // A set bit paints white over the green; the figure covers x 3 to 7 and y 2 to 8 of its
        // tile and never touches the edges.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x)
                if (Digits[n][y] & (0x10 >> x))
                    img.setPixel(ox + 3 + x, 2 + y, qRgb(255, 255, 255));
    }
    return img;
}

TZevBookmarkManager::TZevBookmarkManager(TZevCustomSyntaxMemo *AOwner) : Owner(AOwner), Glyphs(MakeBookmarkGlyphs())
{
    ClearAll();
}

void TZevBookmarkManager::DrawGlyph(TCanvas &Canvas, int X, int Slot, int Y) const
{
    if (Slot < 0 || Slot > 9)
        return;
    Canvas.Draw(X, Y, Glyphs.copy(11 * Slot, 0, 11, 11));
}

void TZevCustomSyntaxMemo::PaintRowTo(TCanvas &C, int Row, int LineNo)
{
    EnsureVisibleMap();
    PaintGutter(C, LineNo, Row);
    if (!Lines->IsValidLine(LineNo))
        return;
    PaintSectionTree(C, LineNo, Row);
    const TRect text = RowRelative(GetRect(Row, 1));
    const int x0 = text.Left - LeftPixel;
    // Merging and splitting change the token list, so they work on a copy. WordInfoToken.x further
    // down is an index into the line's own, unsplit list and is looked up there.
    TZevSyntaxParser copy(Lines->GetLineParser(LineNo));
    copy.MergeTokens();
    int selStart = 0, selEnd = 0;
    const TZevRudMemoRange &R = *Range;
    if (!R.IsEmpty() && LineNo >= R.SelStart.y && LineNo <= R.SelEnd.y) {
        selStart = LineNo == R.SelStart.y ? R.SelStart.x : -1;
        selEnd = LineNo == R.SelEnd.y ? R.SelEnd.x : INT_MAX;
        copy.SplitTokensAtSelection(selStart, selEnd);
    }
    const TRect clip{text.Left, 0, text.Right, text.Height()};
    // With the text scrolled sideways x0 lies left of the text area; the clip keeps the characters
    // out of the gutter painted before.
    C.SetClipRect(clip);
    PaintTokens(C, LineNo, copy, x0, selStart, selEnd, clip);
    const TZevRudMemoSection *S = Sections->SectionAt(LineNo);
    if (S != Sections->Root && S->Collapsed)
        PaintCollapsedBox(C, clip, x0 + PixelOfColumn(int((*Lines)[LineNo].size()), LineNo));
    if (WordInfoToken.y == LineNo) {
        const TZevSyntaxParser &own = *Lines->GetLineParser(LineNo);
        // The token index is checked against the present list, since the line may hold fewer
        // tokens than when the index was stored.
        if (WordInfoToken.x >= 0 && WordInfoToken.x < own.Count()) {
            const TZevSyntaxToken &t = own.GetToken(WordInfoToken.x);
            Frame(C, clRed, {x0 + PixelOfColumn(t.Start, LineNo), 0, x0 + PixelOfColumn(t.End(), LineNo), RowHeight - 1});
        }
    }
    C.ResetClip();
}

void TZevCustomSyntaxMemo::PaintGutter(TCanvas &C, int LineNo, int Row)
{
    const TRect R = RowRelative(GetRect(Row, 2));
    // The grey area stops short of the right edge: by 4 pixels, or by SectionIndent more in the
    // VS.NET style, where the section tree then stands on the text background.
    const int fillEnd = HasOption(smoVSNET_SectionsStyle) ? R.Right - (SectionIndent + 4) : R.Right - 4;
    Fill(C, clBtnFace, {R.Left, 0, fillEnd, R.Bottom});
    Line(C, clBtnHighlight, fillEnd, 0, fillEnd, R.Bottom);
    Line(C, clBtnShadow, fillEnd + 1, 0, fillEnd + 1, R.Bottom);
    Fill(C, Color, {fillEnd + 2, 0, R.Right, R.Bottom});
    Fill(C, Color, RowRelative(GetRect(Row, 1)));
    int slot;
    if (Lines->IsValidLine(LineNo) && BookmarkManager->FindLine(LineNo, slot))
        BookmarkManager->DrawGlyph(C, R.Left + 2, slot, 2);
}

void TZevCustomSyntaxMemo::PaintSectionTree(TCanvas &C, int LineNo, int Row)
{
    const TZevRudMemoSection *S = Sections->SectionAt(LineNo);
    TRect B = SectionBoxRect(Row, S->Level);
    B.Top -= Row * RowHeight;
    B.Bottom -= Row * RowHeight;
    const TRect M = RowRelative(GetRect(Row, 2));
    const int rowBottom = M.Bottom;
    int cx = (B.Left + B.Right) / 2;
    const int cy = (B.Top + B.Bottom) / 2;
    if (S != Sections->Root && LineNo == S->FirstLine) {
        if (S->Collapsed) {
            Fill(C, clWhite, B);
            Frame(C, clBlack, B);
        } else
            Frame(C, clBlack, B);
        // The horizontal bar is drawn in both states and the vertical one only when collapsed,
        // giving a plus for a closed section and a minus for an open one.
        Line(C, clBlack, B.Left + 2, cy, B.Right - 2, cy);
        if (S->Collapsed)
            Line(C, clBlack, cx, B.Top + 2, cx, B.Bottom - 2);
        Line(C, clGray, B.Right, cy, M.Right - 2, cy);
        if (!S->Collapsed)
            Line(C, clGray, cx, B.Bottom, cx, rowBottom);
    } else if (S != Sections->Root && LineNo == S->LastLine) {
        // Line leaves the pen at (cx, cy) in grey, and the LineTo below carries on from there to
        // form the corner; nothing may move the pen between the two.
        Line(C, clGray, cx, 0, cx, cy);
        C.LineTo(M.Right - 2, cy);
    } else if (S->Level > 0)
        Line(C, clGray, cx, 0, cx, rowBottom);
    // Adds the lines of the enclosing sections, one SectionIndent further left each time: level 3
    // gets two more, level 1 none.
    if (!HasOption(smoVSNET_SectionsStyle))
        for (int k = 1; k < S->Level; ++k) {
            cx -= SectionIndent;
            Line(C, clGray, cx, 0, cx, rowBottom);
        }
}

void TZevCustomSyntaxMemo::PaintCollapsedBox(TCanvas &C, const TRect &Clip, int TextEnd)
{
    // After the end of the text, one blank on, so that it never hides a character.
    const int left = TextEnd + std::max(CharWidths[32], 4);
    const TRect f{left, Clip.Top + 1, left + 22, Clip.Bottom - 1};
    Fill(C, Color, f);
    Frame(C, clBlue, f);
    // Three dots 2 pixels wide at offsets 5, 10 and 15, which leaves 5 pixels free on both sides
    // of the 22 pixel box.
    for (int k = 0; k < 3; ++k)
        Fill(C, clBlue, {f.Left + 5 + 5 * k, f.Top + 8, f.Left + 7 + 5 * k, f.Top + 10});
}

void TZevCustomSyntaxMemo::PaintTokens(TCanvas &C, int line, const TZevSyntaxParser &Tokens, int X0, int SelStartCol,
                                       int SelEndCol, const TRect &Clip)
{
    const AnsiString &Text = (*Lines)[line];
    auto px = [&](int col) { return PixelOfColumn(col, line); };
    const auto &A = SyntaxAttributes->Attributes;
    // All fills come before any text, so no background cuts into a neighbouring character. Tokens
    // with flag bit 1 skip their own background and later get black text.
    for (const TZevSyntaxToken &t : Tokens.Tokens)
        if (A[t.Kind].BackColor != clNotSet && !(t.Flags & 1))
            Fill(C, A[t.Kind].BackColor, {X0 + px(t.Start), 0, X0 + px(t.End()), RowHeight});
    if (SelStartCol != SelEndCol) {
        const int left = X0 + (SelStartCol > 0 ? px(SelStartCol) : 0);
        // INT_MAX means that the selection goes on in the next line, so the fill runs to the right
        // edge of the text area and not just to the last character.
        const int right = SelEndCol == INT_MAX ? Clip.Right : X0 + px(SelEndCol);
        Fill(C, SelColor, {left, 0, right, RowHeight});
    }
    C.SetBkMode(TBkMode::Transparent);
    C.Font = Font;
    int penX = X0, prevEnd = 0;
    const int blank = CharWidths[32];
    for (const TZevSyntaxToken &t : Tokens.Tokens) {
        C.Font.Style = A[t.Kind].Style;
        C.Font.Color = (t.Flags & 1) ? clBlack : A[t.Kind].TextColor != clNotSet ? A[t.Kind].TextColor : DefForeColor;
        // The pen follows the summed widths of the characters drawn; columns between two tokens
        // count as plain blanks. With prevEnd 4, Start 6 and a blank of 8 pixels the token starts
        // 16 pixels past penX.
        const int x = penX + (t.Start - prevEnd) * blank;
        // Start and length are held to the text, so a token reaching past its end draws fewer
        // characters or none.
        const int from = std::min(t.Start, int(Text.size()));
        const int len = std::max(0, std::min(t.End(), int(Text.size())) - from);
        std::string chars(Text, size_t(from), size_t(len));
        for (char &ch : chars)  // control characters inside a merged run stand as blanks
            if (uint8_t(ch) < 32)
                ch = ' ';
        C.TextOut(x, 0, chars);
        int w = 0;
        const bool bold = (A[t.Kind].Style & fsBold) != 0;
        for (char ch : chars)
            w += CharWidth(uint8_t(ch), bold);
        penX = x + w;
        prevEnd = t.End();
    }
}
