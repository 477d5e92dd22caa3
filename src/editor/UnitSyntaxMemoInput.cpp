// Keyboard and mouse of the control, in the platform's key codes and shift states.
#include "editor/UnitSyntaxMemo.h"

#include <algorithm>
#include <climits>

namespace {
// Turns key and mouse events into work on the caret, selection, scroll position and sections.
// Handlers that map rows to lines first call EnsureVisibleMap, since an edit may have left the map
// stale. Some state lasts between events: MouseDown starts selecting or panning, MouseMove carries
// it on and MouseUp ends it, while Ctrl opens the word info mode that KeyUp closes. These masks
// strip unrelated bits from a shift state so that it can be compared for equality.
constexpr TShiftState Mods = ssShift | ssAlt | ssCtrl;
constexpr TShiftState Buttons = ssLeft | ssRight | ssMiddle;
} // namespace

void TZevCustomSyntaxMemo::KeyDown(uint16_t &Key, TShiftState Shift)
{
    if (OnKeyDown) {
        OnKeyDown(this, Key, Shift);
        // The handler can swallow a key by setting it to 0.
        if (Key == 0)
            return;
    }
    EnsureVisibleMap();
    TZevRudMemoRange &R = *Range;
    const bool ro = ReadOnly();
    const TShiftState mods = Shift & Mods;
    const bool ctrl = (Shift & ssCtrl) != 0, shift = (Shift & ssShift) != 0;
    const int rpp = RowsPerPage();
    auto lineLen = [&](int line) { return Lines->IsValidLine(line) ? int((*Lines)[line].size()) : 0; };
    auto lastShown = [&]() { return std::max(LineOfVisible(ShownLines() - 1), 0); };
    // Extends the selection to a shown line (never leaves the caret on a hidden one).
    auto extendToLine = [&](int target) {
        if (target < 0)
            return;
        // The distance is counted in shown lines, so collapsed sections are stepped over.
        R.ExtendSelection(VisibleOfLine(target) - VisibleOfLine(R.Caret.y), true, true);
    };

    switch (Key) {
    case VK_BACK:
        if (ro)
            break;
        if (!R.IsEmpty())
            R.DeleteForward();
        else if (R.Caret.x > lineLen(R.Caret.y))
            R.SetCaret({R.Caret.x - 1, R.Caret.y});  // in the blank space past the end: just move
        else if (R.Caret.x > 0) {
            // Steps back, then deletes forward: from column 5 the caret goes to 4 and the
            // character there is removed.
            R.SetCaret({R.Caret.x - 1, R.Caret.y});
            R.DeleteForward();
        } else if (R.Caret.y > 0 && StepVisible(R.Caret.y, -1, false) == R.Caret.y - 1) {
            // Joins two lines by deleting forward from the end of the one above. The condition
            // requires that line to be shown, so hidden text is never joined unseen.
            R.SetCaret({lineLen(R.Caret.y - 1), R.Caret.y - 1});
            R.DeleteForward();
        }
        // at the very start, or with the line above hidden, Backspace does nothing
        break;
    case VK_TAB:
        // Fills with spaces to the next multiple of 4: column 5 gets 3, column 8 gets 4.
        if (!ro)
            R.SetSelText(AnsiString(size_t(4 - R.Caret.x % 4), ' '));
        break;
    case VK_RETURN:
        if (!ro)
            R.SetSelText("\r\n");
        break;
    case VK_CONTROL:
        // A held key repeats; the mode test keeps repeats from resetting the hint and the current
        // token.
        if (mods == ssCtrl && !WordInfoMode) {
            WordInfoMode = true;
            SetCursorKind(crHandPoint);
            Hint.clear();
            WordInfoToken = {-1, -1};
            ShowHint(true);
        }
        break;
    // A page is one line less than the row count, so one line stays in view: 7 rows move the caret
    // 6 lines. Ctrl goes to the window's top line instead.
    case VK_PRIOR:
        if (!shift) {
            R.ClearSelection();
            R.SetCaretCoord(1, ctrl ? TopLine : StepVisible(R.Caret.y, 1 - rpp, true));
        } else
            extendToLine(ctrl ? TopLine : StepVisible(R.Caret.y, 1 - rpp, true));
        break;
    case VK_NEXT:
        if (!shift) {
            R.ClearSelection();
            R.SetCaretCoord(1, ctrl ? StepVisible(TopLine, rpp - 1, true) : StepVisible(R.Caret.y, rpp - 1, true));
        } else
            extendToLine(ctrl ? StepVisible(TopLine, rpp - 1, true) : StepVisible(R.Caret.y, rpp - 1, true));
        break;
    case VK_END: {
        const int line = ctrl ? lastShown() : R.Caret.y;
        if (!shift) {
            R.ClearSelection();
            R.SetCaret({lineLen(line), line});
        } else {
            // Line first, then column: the next call measures from the line the caret has now
            // reached.
            if (ctrl)
                extendToLine(line);
            R.ExtendSelection(lineLen(R.Caret.y) - R.Caret.x, false, false);
        }
        break;
    }
    case VK_HOME:
        if (!shift) {
            R.ClearSelection();
            R.SetCaret({0, ctrl ? 0 : R.Caret.y});
        } else {
            if (ctrl)
                extendToLine(StepVisible(0, 0, true));
            R.ExtendSelection(-R.Caret.x, false, false);
        }
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        const bool right = Key == VK_RIGHT;
        if (mods == 0) {
            R.ClearSelection();
            // Left stops at column 0 without going to the line above; Right may go past the end of
            // the text.
            R.SetCaret({std::max(0, R.Caret.x + (right ? 1 : -1)), R.Caret.y});
        } else if (mods == ssCtrl) {
            const TPoint t = WordMove(right);
            R.ClearSelection();
            R.SetCaret(t);
        } else if (shift && !(Shift & ssAlt)) {
            if (ctrl) {
                const TPoint t = WordMove(right);
                // The line changes first, and the column distance is then taken from where the
                // caret stands.
                if (t.y != R.Caret.y)
                    extendToLine(t.y);
                R.ExtendSelection(t.x - R.Caret.x, false, false);
            } else
                R.ExtendSelection(right ? 1 : -1, false, false);
        }
        break;
    }
    case VK_UP:
    case VK_DOWN: {
        const int d = Key == VK_DOWN ? 1 : -1;
        if (mods == 0) {
            R.ClearSelection();
            R.SetCaretCoord(1, StepVisible(R.Caret.y, d, true));
        } else if (mods == ssCtrl) {
            ScrollTo(LeftPixel, StepVisible(TopLine, d, true));
            // Ctrl scrolls, and the caret follows only if the selection's start has left the
            // window. With 7 rows and the top going from 10 to 9, the last row is 15, so a start
            // on 16 is pulled to 15.
            if (d < 0) {
                const int bottom = StepVisible(TopLine, rpp - 1, true);
                if (VisibleOfLine(R.SelStart.y) > VisibleOfLine(bottom)) {
                    R.ClearSelection();
                    R.SetCaretCoord(1, bottom);
                }
            } else if (R.SelStart.y < TopLine) {
                R.ClearSelection();
                R.SetCaretCoord(1, TopLine);
            }
        } else if (mods == ssShift)
            R.ExtendSelection(d, true, true);
        break;
    }
    case VK_INSERT:
        if (mods == ssCtrl)
            R.CopyToClipboard();
        else if (mods == ssShift)
            R.PasteFromClipboard();
        else if (!ro)
            SetOptions(TZevRudMemoOptions(Options() ^ smoOverwrite));
        break;
    case VK_DELETE:
        if (!ro)
            R.DeleteForward();
        break;
    case 'C':
        if (ctrl)
            R.CopyToClipboard();
        break;
    case 'V':
        if (mods == ssCtrl && !ro)
            R.PasteFromClipboard();
        break;
    case 'X':
        if (mods == ssCtrl)
            R.CutToClipboard();
        break;
    case 'Z':
        // exactly Ctrl: Ctrl+Shift+Z (redo elsewhere) must not undo, as there is no redo
        if (mods == ssCtrl && R.CanUndo())
            R.Undo();
        break;
    case VK_ADD:
    case VK_OEM_PLUS:  // Ctrl+= and Ctrl+plus for keyboards without a numeric pad
        if (ctrl)
            R.ExpandAtCaret(shift);
        break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS:
        if (ctrl)
            R.CollapseAtCaret(shift);
        break;
    case VK_F5:
        R.MakeSection();
        break;
    case VK_F6:
        R.RemoveSectionAtCaret(ctrl);
        break;
    default:
        // Both digit rows give 0 to 9, matching the bookmark slots. Ctrl+Shift sets a bookmark and
        // Ctrl alone jumps to it; an empty slot is negative and is ignored.
        if ((Key >= '0' && Key <= '9') || (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD0 + 9)) {
            const int n = Key >= VK_NUMPAD0 ? Key - VK_NUMPAD0 : Key - '0';
            if (ctrl && shift)
                BookmarkManager->SetBookmark(n, R.Caret.y);
            else if (ctrl && BookmarkManager->GetLine(n) >= 0)
                GoToLine(0, BookmarkManager->GetLine(n));
        }
    }
    // Rows that the key's action only marked are painted here together.
    PaintDirtyRows();
}

// Ends word info mode whichever key is released; MouseMove also calls it when Ctrl was let go
// elsewhere.
void TZevCustomSyntaxMemo::KeyUp(uint16_t, TShiftState)
{
    SetCursorKind(crIBeam);
    ShowHint(false);
    if (WordInfoToken.y >= 0)
        InvalidateLine(WordInfoToken.y);
    if (WordInfoMode && OnWordInfo)
        OnWordInfo(this, 0, 0, WordInfoToken.x, -1, false);
    // Cleared after the handler call, which still passes the token's index.
    WordInfoToken = {-1, -1};
    WordInfoMode = false;
}

void TZevCustomSyntaxMemo::KeyPress(char Ch)
{
    if (OnKeyPress)
        OnKeyPress(this, Ch);
    // Control characters are refused; Tab, Enter and Backspace act in KeyDown. Without the cast,
    // characters above 127 would be negative where char is signed and be refused as well. Nothing
    // can be typed until there is a file name.
    if (uint8_t(Ch) < 32 || Lines->FileName().empty() || ReadOnly())
        return;
    TZevRudMemoRange &R = *Range;
    // Keeps the deletion and insertion of an overwrite within one update.
    Lines->BeginUpdate();
    // Overwrite replaces the character at the caret; at or past the line end it only inserts.
    if (HasOption(smoOverwrite) && R.IsEmpty() && Lines->IsValidLine(R.Caret.y) && R.Caret.x < int((*Lines)[R.Caret.y].size()))
        R.DeleteForward();
    R.SetSelText(AnsiString(1, Ch));
    Lines->EndUpdate();
}

void TZevCustomSyntaxMemo::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // Arms OnClick for MouseUp; the second press of a double click doesn't arm it.
    FClickPending = Button == mbLeft && !(Shift & ssDouble);
    // Kept as a separate method so that its early returns don't skip OnMouseDown.
    MouseDownOwn(Button, Shift, X, Y);
    if (OnMouseDown)
        OnMouseDown(this, Button, Shift, X, Y);
}

void TZevCustomSyntaxMemo::MouseDownOwn(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TakeFocus();
    EnsureVisibleMap();
    // the mouse down that follows a double click is not a plain click
    const TShiftState all = Shift & (Mods | Buttons | ssDouble);
    // An exact match, so a press with a modifier or another button held neither selects nor folds.
    if (Button == mbLeft && all == ssLeft) {
        const TRect margin = GetRect(-1, 2);
        if (X >= margin.Left && X < margin.Right) {
            const int row = Y / RowHeight;
            const int line = StepVisible(TopLine, row, false);
            if (line < 0)
                return;
            TZevRudMemoSection *S = Sections->SectionAt(line);
            // A box exists only on the first line of a section below the root.
            if (S == Sections->Root || line != S->FirstLine || S->Level < 1)
                return;
            const TRect b = SectionBoxRect(row, S->Level);
            if (X >= b.Left && X < b.Right && Y >= b.Top && Y < b.Bottom) {
                if (S->Collapsed)
                    Sections->ExpandSection(line, false, false);
                else
                    Sections->CollapseSection(line, false, false);  // a hidden caret goes to its head
            }
            // A press in the margin never moves the caret, whether or not it hit the box.
            return;
        }
        // Below the last shown line there is no line, and the press is ignored.
        const TPoint p = PointToPosition(X, Y, true);
        if (!Lines->IsValidLine(p.y))
            return;
        MouseSelecting = true;
        Range->ClearSelection();
        int tok;
        Range->SetCaret({ColumnOfPixel(p.x, p.y, tok), p.y});
        PaintDirtyRows();
    } else if (Button == mbMiddle && all == ssMiddle) {
        MousePanning = true;
        SetCursorKind(crSizeAll);
        PanStartX = X;
        // Panning is tracked in whole rows vertically but in pixels horizontally.
        PanStartRow = Y / RowHeight;
    }
}

void TZevCustomSyntaxMemo::MouseMove(TShiftState Shift, int X, int Y)
{
    EnsureVisibleMap();
    const TShiftState all = Shift & (Mods | Buttons);
    if (MouseSelecting && all == ssLeft && Lines->Count() > 0) {
        // Left as a row so that the clamped step below can handle a drag outside the text: it
        // stops at the first or last shown line.
        const TPoint p = PointToPosition(X, Y, false);
        const int line = StepVisible(TopLine, p.y, true);
        if (line >= 0) {
            Range->ExtendSelection(VisibleOfLine(line) - VisibleOfLine(Range->Caret.y), true, true);
            int tok;
            // The column is worked out after the line move, on the caret's new line, because each
            // line has its own widths.
            Range->ExtendSelection(ColumnOfPixel(p.x, Range->Caret.y, tok) - Range->Caret.x, false, false);
            PaintDirtyRows();
        }
    }
    if (MousePanning && all == ssMiddle) {
        const int row = Y / RowHeight;
        if (row != PanStartRow) {
            // The text follows the mouse: going from row 5 to row 7 gives -2, so the top moves two
            // shown lines up.
            ScrollTo(LeftPixel, StepVisible(TopLine, PanStartRow - row, true));
            // Starting afresh from here makes the next event add just its own movement.
            PanStartRow = row;
        }
        if (X != PanStartX) {
            ScrollTo(std::max(0, LeftPixel + PanStartX - X), TopLine);
            PanStartX = X;
        }
    }
    // Ctrl went up where this control did not see it (another window had the focus)
    if (WordInfoMode && !(Shift & ssCtrl))
        KeyUp(VK_CONTROL, 0);
    if (WordInfoMode)
        UpdateWordInfo(X, Y);
    // Just with no button or modifier down, so the panning and word info cursors are kept.
    if (all == 0)
        SetCursorKind(X < GetRect(-1, 2).Right ? crDefault : crIBeam);
    if (OnMouseMove)
        OnMouseMove(this, Shift, X, Y);
}

// Tracks the token under the mouse, with {-1, -1} for none. A new token is scrolled into view and
// reported through OnWordInfo or, without a handler, the built-in hint.
void TZevCustomSyntaxMemo::UpdateWordInfo(int X, int Y)
{
    const TPoint p = PointToPosition(X, Y, true);
    TPoint found{-1, -1};
    if (Lines->IsValidLine(p.y)) {
        int tok;
        ColumnOfPixel(p.x, p.y, tok);
        // Rejects the negative values of gaps and the INT_MAX given after the last token.
        if (tok >= 0 && tok < Lines->GetLineParser(p.y)->Count())
            found = {tok, p.y};
    }
    // Mouse moves within one token do no further work.
    if (found == WordInfoToken)
        return;
    // The line of the previous token is repainted as well as the new one.
    if (WordInfoToken.y >= 0)
        MarkLineDirty(WordInfoToken.y);
    WordInfoToken = found;
    if (found.y < 0) {
        PaintDirtyRows();
        return;
    }
    const TZevSyntaxToken &t = Lines->GetLineParser(found.y)->GetToken(found.x);
    // May scroll, so it comes before the row is marked and before RowOnScreen is passed to the
    // handler.
    MakeVisible(t.Start, found.y, t.Length);
    MarkLineDirty(found.y);
    PaintDirtyRows();
    if (OnWordInfo)
        OnWordInfo(this, X, Y, found.x, RowOnScreen(found.y), true);
    else {
        // substr throws when the start is past the end, so it is limited: size 10 and Start 12
        // give an empty word. A length that is too long is cut by substr itself.
        const AnsiString word = (*Lines)[found.y].substr(size_t(std::min<int>(t.Start, int((*Lines)[found.y].size()))), size_t(t.Length));
        Hint = "Word: \"" + word + "\"\r\nStart: " + std::to_string(t.Start) + "\r\nLength: " + std::to_string(t.Length) +
               "\r\nAs token #" + std::to_string(int(t.Kind));
        ShowHint(true);
    }
}

void TZevCustomSyntaxMemo::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // Releasing any button ends both panning and selecting.
    if (MousePanning) {
        MousePanning = false;
        SetCursorKind(crIBeam);
    }
    MouseSelecting = false;
    if (OnMouseUp)
        OnMouseUp(this, Button, Shift, X, Y);
    // OnClick comes after OnMouseUp, and only if the release is inside the client area; dragging
    // out cancels the click.
    if (Button == mbLeft && FClickPending) {
        FClickPending = false;
        if (X >= 0 && Y >= 0 && X < ClientWidth && Y < ClientHeight && OnClick)
            OnClick(this);
    }
}

bool TZevCustomSyntaxMemo::ContextPopup(int X, int Y)
{
    // Stays false unless a handler sets it, so without one the caller is told the popup wasn't
    // handled.
    bool handled = false;
    if (OnContextPopup)
        OnContextPopup(this, {X, Y}, handled);
    return handled;
}

void TZevCustomSyntaxMemo::DblClick(int X, int Y)
{
    if (OnDblClick)
        OnDblClick(this);
    // With ssDouble set, the press starts no selection and arms no click, but OnMouseDown still
    // hears of it.
    MouseDown(mbLeft, ssLeft | ssDouble, X, Y);
    // The handlers just called may have changed the text or its sections.
    EnsureVisibleMap();
    const TPoint p = PointToPosition(X, Y, true);
    if (!Lines->IsValidLine(p.y))
        return;
    int tok;
    ColumnOfPixel(p.x, p.y, tok);
    const TZevSyntaxParser &lp = *Lines->GetLineParser(p.y);
    // A double click on blank space leaves the caret alone; on a token it moves the caret to the
    // token's start without selecting it.
    if (tok < 0 || tok >= lp.Count())
        return;
    Range->ClearSelection();
    Range->SetCaret({lp.GetToken(tok).Start, p.y});
    PaintDirtyRows();
}

void TZevCustomSyntaxMemo::MouseWheel(TShiftState Shift, int Delta)
{
    EnsureVisibleMap();
    // Just the sign of Delta counts, so each event moves one shown line or, with Ctrl, 4 pixels
    // sideways. ScrollTo applies the upper limits.
    if (!(Shift & ssCtrl))
        ScrollTo(LeftPixel, StepVisible(TopLine, Delta < 0 ? 1 : -1, true));
    else
        ScrollTo(std::max(0, LeftPixel + (Delta < 0 ? 4 : -4)), TopLine);
}
