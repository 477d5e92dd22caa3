// The control object: what it owns, options, change notification, geometry, scrolling, rows
// and bookmarks.
#include "editor/UnitSyntaxMemo.h"

#include <algorithm>
#include <climits>

// Keeps the control's display state in step with its text. Changes gather as bits in
// PendingChanges and rows to repaint as flags in DirtyRows; neither is delivered or painted while
// Lines is updating. Geometry goes from pixel to screen row, from row to visible index, and
// through the visible map in Sections to a line. That map goes stale when cfVisibleMapStale is
// set, so scrolling and painting call EnsureVisibleMap before they trust TopLine or a visible
// index.
TZevCustomSyntaxMemo::TZevCustomSyntaxMemo()
{
    CharWidths.fill(8);
    CharWidthsBold.fill(8);
    Lines = std::make_unique<TZevRudMemoStrings>(this);
    Range = std::make_unique<TZevRudMemoRange>(this);
    Sections = std::make_unique<TZevRudMemoSections>(this);
    SyntaxAttributes = std::make_unique<TZevSyntaxAttributes>(this);
    BookmarkManager = std::make_unique<TZevBookmarkManager>(this);
    Sections->RebuildVisibleMap();
    // Anything the set-up above recorded is dropped, so it can't show up in the first OnChange.
    PendingChanges = 0;
    // Has to follow the creation of Sections, because RowsPerPage goes through GetRect, which
    // reads the section levels.
    DirtyRows.assign(size_t(RowsPerPage()), true);
}

TZevCustomSyntaxMemo::~TZevCustomSyntaxMemo()
{
    // Undo items hold section snapshots; drop them before the tree.
    Range.reset();
    // Lines is not reset here: members are destroyed after this body, so it still exists while
    // these two go.
    Sections.reset();
}

void TZevCustomSyntaxMemo::SetOptions(TZevRudMemoOptions Value)
{
    if (Value == FOptions)
        return;
    // XOR leaves just the bits that differ: old 5 and new 6 give 3.
    const TZevRudMemoOptions changed = TZevRudMemoOptions(FOptions ^ Value);
    FOptions = Value;
    // Setting the same name again reapplies it under the new caption options; with both options
    // off there is nothing to reapply.
    if ((changed & (smoShowFileNameInTabSheet | smoShowFileNameInFormCaption)) &&
        (Value & (smoShowFileNameInTabSheet | smoShowFileNameInFormCaption)))
        Lines->SetFileName(Lines->FileName());
    // Both options move the right edge of the margin in GetRect, so the text of every row shifts.
    if (changed & (smoAutoGutterWidth | smoVSNET_SectionsStyle)) {
        InvalidateAll();
        PaintDirtyRows();
    }
    Changed(ciOptions);
}

void TZevCustomSyntaxMemo::SetSelColor(TColor C)
{
    SelColor = C;
    if (!Range->IsEmpty()) {
        InvalidateLineRange(Range->SelStart.y, Range->SelEnd.y);
        PaintDirtyRows();
    }
}

void TZevCustomSyntaxMemo::SetGutterWidth(int W)
{
    if (W == GutterWidth)
        return;
    GutterWidth = W;
    InvalidateAll();
    PaintDirtyRows();
}

// Marks the rows but does not paint; they wait for the next PaintDirtyRows.
void TZevCustomSyntaxMemo::SetSectionIndent(int W)
{
    SectionIndent = W;
    InvalidateAll();
}

// Index 0 sets the background, any other value the text colour.
void TZevCustomSyntaxMemo::SetDefColor(int Index, TColor C)
{
    (Index == 0 ? DefBackColor : DefForeColor) = C;
    InvalidateAll();
    PaintDirtyRows();
}

void TZevCustomSyntaxMemo::SetMetrics(int NewRowHeight, const std::array<int, 256> &Regular, const std::array<int, 256> &Bold)
{
    // Holds back painting and OnChange while row height, widths and measured lines don't yet
    // agree.
    Lines->BeginUpdate();
    // Row height is used as a divisor, so it must not be 0.
    RowHeight = std::max(NewRowHeight, 1);
    CharWidths = Regular;
    CharWidthsBold = Bold;
    Lines->RemeasureLines();
    // The number of rows depends on RowHeight, so the flags are sized anew as well as set.
    DirtyRows.assign(size_t(RowsPerPage()), true);
    Lines->EndUpdate();
}

// Resizes DirtyRows to the new row count with every row marked. It neither paints nor brings the
// scroll position back within its limits.
void TZevCustomSyntaxMemo::SetClientSize(int W, int H)
{
    ClientWidth = std::max(W, 0);
    ClientHeight = std::max(H, 0);
    DirtyRows.assign(size_t(RowsPerPage()), true);
}

// Adds Items to the pending bits and delivers them all in one OnChange, unless Lines is updating;
// then they wait for a later call. Items of 0 throws the pending bits away without notifying.
void TZevCustomSyntaxMemo::Changed(TChangedItems Items)
{
    if (Items == 0) {
        PendingChanges = 0;
        return;
    }
    PendingChanges |= Items;
    if (Lines && !Lines->Updating()) {
        // Taken and cleared before the call, so a change made inside the handler starts a new set
        // and no bit is reported twice.
        const TChangedItems items = PendingChanges;
        PendingChanges = 0;
        if (OnChange)
            OnChange(this, items);
    }
}

// Returns view, modes, bookmarks and selection to their starting state. The null tests let it run
// before those parts exist.
void TZevCustomSyntaxMemo::Reset()
{
    LeftPixel = TopLine = 0;
    MouseSelecting = MousePanning = false;
    if (FOptions & (smoReadOnly | smoOverwrite)) {
        // Cleared directly rather than through SetOptions, so no OnChange fires here; the bit goes
        // out with the next delivery.
        FOptions &= TZevRudMemoOptions(~(smoReadOnly | smoOverwrite));
        PendingChanges |= ciOptions;
    }
    if (BookmarkManager)
        BookmarkManager->ClearAll();
    if (Range)
        Range->Reset();
    InvalidateAll();
}

// ---- Geometry -----------------------------------------------------------------------------

TRect TZevCustomSyntaxMemo::GetRect(int Row, int Kind) const
{
    // A negative Row stands for the whole client area. Kind 0 is the full width, 3 the gutter, 2
    // gutter plus section margin, and any other value the text area.
    TRect r;
    if (Row < 0)
        r = {0, 0, ClientWidth, ClientHeight};
    else {
        const int top = Row * RowHeight;
        // The last row is cut at the client's bottom: with height 100 and RowHeight 16, row 6 runs
        // from 96 to 100. Rows further down get height 0.
        r = {0, top, ClientWidth, top + std::max(0, std::min(RowHeight, ClientHeight - top))};
    }
    if (Kind == 0)
        return r;
    const int gutterRight = r.Left + GutterWidth;
    if (Kind == 3)
        return {r.Left, r.Top, gutterRight, r.Bottom};
    int marginRight;
    // This style keeps the section boxes in one column; otherwise each level takes its own indent.
    // Gutter 30, indent 10 and 3 levels put the text at 62.
    if (HasOption(smoVSNET_SectionsStyle))
        marginRight = gutterRight + SectionIndent + 2;
    else
        marginRight = gutterRight + (HasOption(smoAutoGutterWidth) ? Sections->MaxShownLevel : Sections->MaxLevel) * SectionIndent + 2;
    if (Kind == 2)
        return {r.Left, r.Top, marginRight, r.Bottom};
    // In a very narrow window the right edge stays at the margin, so the width is 0 and never
    // negative.
    return {marginRight, r.Top, std::max(r.Right, marginRight), r.Bottom};
}

// Rounds up so that a partly shown last row counts: height 100 and RowHeight 16 give 115 / 16 = 7.
// At least 1, even with no height.
int TZevCustomSyntaxMemo::RowsPerPage() const
{
    const int h = GetRect(-1, 1).Height();
    return std::max(1, (h + RowHeight - 1) / RowHeight);
}

int TZevCustomSyntaxMemo::LineOfVisible(int V) const
{
    const auto &v = Sections->VisibleLines;
    return V >= 0 && V < int(v.size()) ? v[size_t(V)] : -1;
}

// Gives -1 for an invalid line; a hidden line also has a negative index.
int TZevCustomSyntaxMemo::VisibleOfLine(int Line) const
{
    return Lines->IsValidLine(Line) ? Lines->GetLineParser(Line)->VisibleIndex : -1;
}

int TZevCustomSyntaxMemo::StepVisible(int Line, int Delta, bool Clamp) const
{
    if (!Lines->IsValidLine(Line))
        return -1;
    // a hidden line steps from the shown line that stands for it (its collapsed section's head)
    int k = Line;
    while (k > 0 && Lines->GetLineParser(k)->VisibleIndex < 0)
        --k;
    int v = std::max(Lines->GetLineParser(k)->VisibleIndex, 0) + Delta;
    // Clamped, the step stops at the first or last shown line; otherwise a step too far gives -1.
    if (Clamp)
        v = std::clamp(v, 0, std::max(ShownLines() - 1, 0));
    return LineOfVisible(v);
}

// Returns the screen row, or -1 for above the window, -2 for hidden and -3 for below it. The first
// test comes before the others, so a hidden line above TopLine gives -1.
int TZevCustomSyntaxMemo::RowOnScreen(int Line) const
{
    if (Line < TopLine)
        return -1;
    const int v = VisibleOfLine(Line);
    if (v < 0)
        return -2;
    const int d = v - std::max(VisibleOfLine(TopLine), 0);
    return d >= RowsPerPage() ? -3 : d;
}

// Returns x in pixels from the start of the text, with scrolling added. y is a row counted from
// the top line or, with MapToLine, a line number, -1 where there is none.
TPoint TZevCustomSyntaxMemo::PointToPosition(int X, int Y, bool MapToLine) const
{
    const TRect t = GetRect(-1, 1);
    const int x = X - t.Left + LeftPixel;
    const int dy = Y - t.Top;
    // Rounds down for negative distances too: at RowHeight 16, -1 and -16 give row -1 and -17
    // gives -2. Plain division would turn -1 into row 0.
    int row = dy >= 0 ? dy / RowHeight : -((-dy + RowHeight - 1) / RowHeight);
    if (MapToLine)
        row = StepVisible(TopLine, row, false);
    return {x, row};
}

TPoint TZevCustomSyntaxMemo::PositionToPoint(int X, int Row) const
{
    const TRect t = GetRect(-1, 1);
    return {X + t.Left - LeftPixel, t.Top + Row * RowHeight};
}

// Adds up widths token by token, as bold type depends on the token's kind; gaps count as blanks.
// Relies on tokens being in ascending order.
int TZevCustomSyntaxMemo::PixelOfColumn(int Col, int Line) const
{
    const int blank = CharWidths[32];
    if (!Lines->IsValidLine(Line))
        return Col * blank;
    const AnsiString &s = (*Lines)[Line];
    const TZevSyntaxParser &p = *Lines->GetLineParser(Line);
    int x = 0, col = 0;
    for (const TZevSyntaxToken &t : p.Tokens) {
        // The column lies in the gap before this token. With blanks of 8 and a first token ending
        // at column 2 and pixel 16, column 4 is at 32.
        if (Col <= t.Start)
            return x + (Col - col) * blank;
        x += (t.Start - col) * blank;
        const bool bold = (SyntaxAttributes->Attributes[t.Kind].Style & fsBold) != 0;
        const int end = std::min(Col, t.End());
        for (int k = t.Start; k < end; ++k)
            x += k < int(s.size()) ? CharWidth(uint8_t(s[size_t(k)]), bold) : blank;
        col = t.End();
        if (Col <= col)
            return x;
    }
    // Columns past the last token go on in blank cells, so a caret beyond the line's end still has
    // a place.
    return x + (Col - col) * blank;
}

// The reverse of PixelOfColumn, with the same walk. TokenIndex is the token hit, minus the index
// of the next token in a gap, or INT_MAX after the last token and for an invalid line.
int TZevCustomSyntaxMemo::ColumnOfPixel(int X, int Line, int &TokenIndex) const
{
    const int blank = std::max(CharWidths[32], 1);
    TokenIndex = INT_MAX;
    if (X < 0)
        X = 0;
    if (!Lines->IsValidLine(Line))
        return X / blank;
    const AnsiString &s = (*Lines)[Line];
    const TZevSyntaxParser &p = *Lines->GetLineParser(Line);
    int x = 0, col = 0;
    for (int i = 0; i < p.Count(); ++i) {
        const TZevSyntaxToken &t = p.Tokens[size_t(i)];
        if (X < x + (t.Start - col) * blank) {
            TokenIndex = -i;
            return col + (X - x) / blank;
        }
        x += (t.Start - col) * blank;
        col = t.Start;
        const bool bold = (SyntaxAttributes->Attributes[t.Kind].Style & fsBold) != 0;
        for (int k = t.Start; k < t.End(); ++k) {
            const int w = k < int(s.size()) ? CharWidth(uint8_t(s[size_t(k)]), bold) : blank;
            // Any pixel inside a cell gives that cell's column; it does not round to the nearer
            // edge.
            if (X < x + w) {
                TokenIndex = i;
                return k;
            }
            x += w;
        }
        col = t.End();
    }
    return col + (X - x) / blank;
}

// Same result coding as TokenIndex in ColumnOfPixel, but starting from a column.
int TZevCustomSyntaxMemo::TokenAt(int Col, int Line) const
{
    if (!Lines->IsValidLine(Line))
        return INT_MAX;
    const TZevSyntaxParser &p = *Lines->GetLineParser(Line);
    for (int i = 0; i < p.Count(); ++i) {
        const TZevSyntaxToken &t = p.Tokens[size_t(i)];
        if (Col < t.Start)
            return -i;
        if (Col < t.End())
            return i;
    }
    return INT_MAX;
}

TRect TZevCustomSyntaxMemo::SectionBoxRect(int Row, int Level) const
{
    const TRect g = GetRect(Row, 3);
    const int left = HasOption(smoVSNET_SectionsStyle) ? g.Right + 2 : g.Right + (Level - 1) * SectionIndent;
    // Centres the 9 pixel box in the row: at RowHeight 16, row 2 gives 32 + 8 - 4 = 36.
    const int top = Row * RowHeight + RowHeight / 2 - 4;
    return {left, top, left + 9, top + 9};
}

// Works out the target without moving the caret. Right tries the next token start, then the end of
// the last token, then the next shown line; left mirrors this. With nowhere to go it returns the
// caret.
TPoint TZevCustomSyntaxMemo::WordMove(bool Right) const
{
    const TPoint c = Range->Caret;
    if (!Lines->IsValidLine(c.y))
        return c;
    const auto &toks = Lines->GetLineParser(c.y)->Tokens;
    if (Right) {
        for (const TZevSyntaxToken &t : toks)
            if (t.Start > c.x)
                return {t.Start, c.y};
        if (!toks.empty() && c.x < toks.back().End())
            return {toks.back().End(), c.y};
        const int n = StepVisible(c.y, 1, false);
        if (n < 0 || n == c.y)
            return c;
        const auto &nt = Lines->GetLineParser(n)->Tokens;
        return {nt.empty() ? 0 : nt.front().Start, n};
    }
    // Backwards, so the first match is the nearest start; from inside a token that is its own
    // start.
    for (auto it = toks.rbegin(); it != toks.rend(); ++it)
        if (it->Start < c.x)
            return {it->Start, c.y};
    const int p = StepVisible(c.y, -1, false);
    if (p < 0 || p == c.y)
        return c;
    const auto &pt = Lines->GetLineParser(p)->Tokens;
    return {pt.empty() ? 0 : pt.back().End(), p};
}

// ---- Scrolling ----------------------------------------------------------------------------

int TZevCustomSyntaxMemo::VertMax() const
{
    // The highest visible index the top row may take: 20 shown lines and 7 rows give 13, which
    // puts the last line on row 6.
    return std::max(ShownLines() - RowsPerPage(), 0);
}

int TZevCustomSyntaxMemo::HorzMax() const
{
    // The widest line as painted plus one blank cell, so the caret after its last character
    // can be shown; never past that into empty space.
    const int64_t content = int64_t(Lines->WidestLine()) + CharWidths[32];
    // The sum is 64-bit so a huge width can't overflow. Width 500 with a blank of 8 in a 400 pixel
    // text area gives 108.
    return int(std::clamp<int64_t>(content - GetRect(-1, 1).Width(), 0, INT_MAX));
}

// Line is a line number, not a row. An axis whose value equals the current one is left alone,
// without clamping.
void TZevCustomSyntaxMemo::ScrollTo(int X, int Line)
{
    EnsureVisibleMap();
    int left = LeftPixel, top = TopLine;
    if (X != LeftPixel)
        left = std::clamp(X, 0, HorzMax());
    if (Line != TopLine) {
        int v = VisibleOfLine(Line);
        // A hidden line is replaced by the shown line that stands for it.
        if (v < 0)
            v = std::max(VisibleOfLine(StepVisible(Line, 0, true)), 0);
        v = std::clamp(v, 0, VertMax());
        top = std::max(LineOfVisible(v), 0);
    }
    // Compared after clamping, so scrolling against a limit repaints nothing.
    if (left == LeftPixel && top == TopLine)
        return;
    LeftPixel = left;
    TopLine = top;
    InvalidateAll();
    PaintDirtyRows();
    if (!Lines->Updating())
        UpdateScrollBars();
}

void TZevCustomSyntaxMemo::SetScroll(int Which, int Value)
{
    if (Which == 0)
        ScrollTo(Value, TopLine);
    else
        ScrollTo(LeftPixel, Value);
}

// Scrolls as little as it can to show Length characters from Col. A hidden line within or below
// the window is left alone.
void TZevCustomSyntaxMemo::MakeVisible(int Col, int Line, int Length)
{
    EnsureVisibleMap();
    const int r = RowOnScreen(Line);
    if (r == -2)
        return;
    int top = TopLine;
    if (r == -1)
        top = Line;
    else if (r == -3)
        top = StepVisible(Line, 1 - RowsPerPage(), true);
    const int x = PixelOfColumn(Col, Line);
    const int width = GetRect(-1, 1).Width();
    int left = LeftPixel;
    if (x < LeftPixel)
        left = x;
    else if (x + 10 * Length - LeftPixel > width)
        left = x + 10 * Length - width;
    ScrollTo(left, top);
}

void TZevCustomSyntaxMemo::GoToLine(int Col, int Line)
{
    if (!Lines->IsValidLine(Line))
        return;
    Lines->BeginUpdate();
    Sections->ExpandSection(Line, false, true);
    EnsureVisibleMap();
    // Leaves two shown lines above the target for context; near the start the clamp makes the
    // first line the top.
    ScrollTo(LeftPixel, StepVisible(Line, -2, true));
    Range->SetCaret({Col, Line});
    Lines->EndUpdate();
}

// ---- Rows ---------------------------------------------------------------------------------

void TZevCustomSyntaxMemo::EnsureVisibleMap()
{
    if (Lines->ChangeFlags & cfVisibleMapStale)
        Sections->RebuildVisibleMap();
    // the top line is always a shown line
    const int top = TopLine;
    // The text may have become shorter than the old top line.
    if (TopLine >= Lines->Count())
        TopLine = std::max(Lines->Count() - 1, 0);
    if (Lines->IsValidLine(TopLine) && VisibleOfLine(TopLine) < 0)
        TopLine = std::max(StepVisible(TopLine, 0, true), 0);
    // A new top line changes what each row shows.
    if (TopLine != top)
        InvalidateAll();
}

// Deals with a caret on a hidden line: Reveal opens the sections around it; without Reveal, or if
// that fails, the caret moves to the shown line standing for it.
void TZevCustomSyntaxMemo::KeepCaretShown(bool Reveal)
{
    TZevRudMemoRange &R = *Range;
    if (!Lines->IsValidLine(R.Caret.y) || VisibleOfLine(R.Caret.y) >= 0)
        return;
    // A section starting at the caret's own line may stay collapsed, since its first line is shown
    // anyway.
    if (Reveal) {
        // Enter at the end of a collapsed section's first line, or an undo inside one: what is
        // typed next must be seen where it goes.
        for (TZevRudMemoSection *s = Sections->SectionAt(R.Caret.y); s && s != Sections->Root; s = s->Parent)
            if (s->Collapsed && s->FirstLine != R.Caret.y)
                s->Collapsed = false;
        // The test below reads visible indexes, which are out of date until this runs.
        Sections->RebuildVisibleMap();
        InvalidateAll();
        if (VisibleOfLine(R.Caret.y) >= 0) {
            MakeVisible(R.Caret.x, R.Caret.y, 1);
            return;
        }
    }
    const int line = StepVisible(R.Caret.y, 0, true);
    if (line < 0)
        return;
    // The old selection's rows have to be marked before its ends are overwritten.
    if (!R.IsEmpty())
        InvalidateLineRange(R.SelStart.y, R.SelEnd.y);
    R.Caret = {0, line};
    R.SelStart = R.SelEnd = R.Caret;
    R.Sealing = true;
    PendingChanges |= ciSelection;
}

void TZevCustomSyntaxMemo::MarkLineDirty(int Line)
{
    // With a stale map the line can't be matched to a row, so every row is marked.
    if (Lines->ChangeFlags & cfVisibleMapStale) {
        InvalidateAll();
        return;
    }
    const int r = RowOnScreen(Line);
    if (r >= 0 && r < int(DirtyRows.size()))
        DirtyRows[size_t(r)] = true;
}

void TZevCustomSyntaxMemo::InvalidateLine(int Line)
{
    MarkLineDirty(Line);
    PaintDirtyRows();
}

void TZevCustomSyntaxMemo::InvalidateFromLine(int Line)
{
    if (Lines->ChangeFlags & cfVisibleMapStale) {
        InvalidateAll();
        return;
    }
    const int r = RowOnScreen(Line);
    if (r == -3)
        return;
    // A line above the window, or a hidden one, gives a negative row, and marking starts from row
    // 0.
    for (size_t k = size_t(std::max(r, 0)); k < DirtyRows.size(); ++k)
        DirtyRows[k] = true;
}

void TZevCustomSyntaxMemo::InvalidateAll()
{
    std::fill(DirtyRows.begin(), DirtyRows.end(), true);
}

void TZevCustomSyntaxMemo::InvalidateLineRange(int First, int Last)
{
    if (Lines->ChangeFlags & cfVisibleMapStale) {
        InvalidateAll();
        return;
    }
    const int top = std::max(VisibleOfLine(TopLine), 0);
    for (size_t r = 0; r < DirtyRows.size(); ++r) {
        // Goes by screen rows rather than lines, so a huge range costs no more than one window.
        // Rows past the text give -1 and don't match.
        const int line = LineOfVisible(top + int(r));
        if (line >= First && line <= Last)
            DirtyRows[r] = true;
    }
}

// Without a parent or during an update the flags simply stay set for later. If RequestRowsPaint
// takes the request, nothing is painted here.
void TZevCustomSyntaxMemo::PaintDirtyRows()
{
    if (!HasParent() || Lines->Updating())
        return;
    if (std::find(DirtyRows.begin(), DirtyRows.end(), true) == DirtyRows.end() || RequestRowsPaint())
        return;
    PaintDirtyRowsNow();
}

void TZevCustomSyntaxMemo::PaintDirtyRowsNow()
{
    if (!HasParent() || Lines->Updating())
        return;
    // Before the loop, because it can move TopLine and mark more rows.
    EnsureVisibleMap();
    HideCaret();
    const int top = std::max(VisibleOfLine(TopLine), 0);
    for (size_t r = 0; r < DirtyRows.size(); ++r) {
        if (!DirtyRows[r])
            continue;
        // Rows below the last line are painted too, with -1 as their line.
        PaintRow(int(r), LineOfVisible(top + int(r)));
        DirtyRows[r] = false;
    }
    ShowCaret();
}

// ---- Bookmarks ----------------------------------------------------------------------------

bool TZevBookmarkManager::FindLine(int Line, int &Slot) const
{
    // Lines here is the manager's own table of ten slots, not the control's text. Slot is left
    // unchanged when nothing matches.
    for (int s = 0; s < 10; ++s)
        if (Lines[size_t(s)] == Line) {
            Slot = s;
            return true;
        }
    return false;
}

void TZevBookmarkManager::SetBookmark(int Slot, int Line)
{
    if (Slot < 0 || Slot > 9)
        return;
    Owner->Lines->BeginUpdate();
    int held;
    if (FindLine(Line, held)) {
        Lines[size_t(held)] = -1;
        Owner->MarkLineDirty(Line);
        if (held == Slot) {
            Owner->Lines->EndUpdate();
            return;
        }
    }
    // The slot's previous line loses its mark and needs repainting too.
    if (Lines[size_t(Slot)] >= 0) {
        const int old = Lines[size_t(Slot)];
        Lines[size_t(Slot)] = -1;
        Owner->MarkLineDirty(old);
    }
    Lines[size_t(Slot)] = Line;
    Owner->MarkLineDirty(Line);
    Owner->Lines->EndUpdate();
}
