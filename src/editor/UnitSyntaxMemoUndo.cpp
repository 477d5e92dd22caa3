// Caret, selection, the one edit operation, undo, clipboard text and the section commands.
#include "editor/UnitSyntaxMemo.h"

#include <algorithm>
#include <string_view>

namespace {

// Moves the caret, keeps the selection and changes the text at it. Deleting, cutting, pasting and
// undoing go through SetSelText, which replaces the selected text, records what it replaced and
// leaves the caret behind the new text. Undo selects the range an item describes and puts the old
// text back with recording switched off. While Sealing is true, a caret move collapses the
// selection; the commands that extend a selection turn it off. Copied text can carry markers at
// line starts, from which pasting rebuilds the sections.
const AnsiString MarkOpen = "{<+}", MarkClosed = "{<-}", MarkEnd = "{>>}";

bool HasMarker(std::string_view s, std::string_view m)
{
    return s.size() >= 4 && s.substr(0, 4) == m;
}

AnsiString Slice(const AnsiString &s, int from, int count = -1)
{
    const size_t f = size_t(std::clamp(from, 0, int(s.size())));
    return count < 0 ? s.substr(f) : s.substr(f, size_t(std::max(count, 0)));
}

bool Before(TPoint a, TPoint b)
{
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

} // namespace

TZevRudMemoRange::TZevRudMemoRange(TZevCustomSyntaxMemo *AOwner) : Owner(AOwner)
{
    UndoStack.reserve(size_t(UndoLimit));
}

void TZevRudMemoRange::Reset()
{
    Sealing = true;
    Caret = SelStart = SelEnd = {0, 0};
    UndoStack.clear();
}

// Puts the two ends in order but neither moves Caret nor repaints, which is left to the callers.
void TZevRudMemoRange::SetSel(TPoint A, TPoint B)
{
    if (Before(B, A))
        std::swap(A, B);
    SelStart = A;
    SelEnd = B;
}

void TZevRudMemoRange::SetCaret(TPoint P)
{
    // Leaving here also leaves the selection as it is, so a caller that wants it gone must use
    // ClearSelection even if the caret does not move.
    if (P == Caret)
        return;
    TZevRudMemoStrings &L = *Owner->Lines;
    L.BeginUpdate();
    // Leaving a line trims its trailing blanks. No undo item records this, which is why SetSelText
    // pads a line again when a selection starts past its end.
    if (P.y != Caret.y && L.IsValidLine(Caret.y) && !Owner->ReadOnly()) {
        const AnsiString &s = L[Caret.y];
        size_t n = s.size();
        while (n > 0 && uint8_t(s[n - 1]) <= 32)
            --n;
        if (n != s.size())
            L.PutQuiet(Caret.y, s.substr(0, n));
    }
    int line = std::clamp(P.y, 0, L.Count());
    if (line == L.Count()) {
        if ((L.Count() == 0 || !L[L.Count() - 1].empty()) && !Owner->ReadOnly())
            L.Add("");
        line = std::max(L.Count() - 1, 0);
    }
    Caret.y = line;
    Caret.x = std::max(0, P.x);
    // The lines of the old selection are marked for repainting before its ends are overwritten, as
    // they are not known afterwards.
    if (Sealing) {
        if (!IsEmpty())
            Owner->InvalidateLineRange(SelStart.y, SelEnd.y);
        SelStart = SelEnd = Caret;
    }
    Owner->MakeVisible(Caret.x, Caret.y, 1);
    L.EndUpdate();
    Owner->Changed(ciSelection);
}

void TZevRudMemoRange::SetCaretCoord(int Which, int Value)
{
    TPoint p = Caret;
    (Which == 0 ? p.x : p.y) = Value;
    SetCaret(p);
}

void TZevRudMemoRange::ClearSelection()
{
    Sealing = true;
    if (!IsEmpty())
        Owner->InvalidateLineRange(SelStart.y, SelEnd.y);
    SelStart = SelEnd = Caret;
    Owner->Changed(ciSelection);
}

void TZevRudMemoRange::ExtendSelection(int Delta, bool ByLine, bool ByShownLines)
{
    // With Sealing off, a following SetCaret moves the caret without collapsing the selection.
    Sealing = false;
    TZevRudMemoStrings &L = *Owner->Lines;
    if (L.Count() == 0)
        return;
    L.BeginUpdate();
    if (ByLine) {
        const int target = ByShownLines ? Owner->StepVisible(Caret.y, Delta, true) : std::clamp(Caret.y + Delta, 0, L.Count() - 1);
        if (target >= 0 && target != Caret.y) {
            // The end where the caret stands is the one that moves. With the selection from {2,5}
            // to {4,6} and the caret at its start, three lines down gives {2,8}, which passes the
            // end, so the selection becomes {4,6} to {2,8}.
            if (Caret == SelStart)
                SelStart.y = target;
            else
                SelEnd.y = target;
            // the ends are swapped whole whenever the start passed the end, also on one line
            // (a caret back on the start line left of the start)
            if (Before(SelEnd, SelStart))
                std::swap(SelStart, SelEnd);
            const int old = Caret.y;
            Caret.y = target;
            Owner->InvalidateLineRange(std::min(old, target), std::max(old, target));
        }
    } else if (L.IsValidLine(Caret.y)) {
        const int col = std::clamp(Caret.x + Delta, 0, int(L[Caret.y].size()));
        const int d = col - Caret.x;
        if (d != 0) {
            if (Caret.x != SelStart.x)
                SelEnd.x += d;
            else if (Caret.y == SelStart.y)
                SelStart.x += d;
            else
                SelEnd.x += d;
            // An empty selection moves its start first, so a step to the right needs this swap:
            // from column 3 the start goes to 4 while the end is still 3, and swapping gives 3 to
            // 4.
            if (SelStart.y == SelEnd.y && SelStart.x > SelEnd.x)
                std::swap(SelStart.x, SelEnd.x);
            Caret.x += d;
            Owner->InvalidateLineRange(Caret.y, Caret.y);
        }
    }
    Owner->MakeVisible(Caret.x, Caret.y, 1);
    L.EndUpdate();
    Owner->Changed(ciSelection);
}

AnsiString TZevRudMemoRange::GetSelText() const
{
    // Lines are joined with CR LF whatever line ends they have in the document. A selection that
    // ends below the last line takes that line whole when it starts on an earlier one.
    const TZevRudMemoStrings &L = *Owner->Lines;
    if (IsEmpty() || !L.IsValidLine(SelStart.y))
        return {};
    const int endLine = std::min(SelEnd.y, L.Count() - 1);
    if (SelStart.y == endLine)
        return Slice(L[SelStart.y], SelStart.x, SelEnd.x - SelStart.x);
    AnsiString s = Slice(L[SelStart.y], SelStart.x);
    for (int k = SelStart.y + 1; k < endLine; ++k) {
        s += "\r\n";
        s += L[k];
    }
    s += "\r\n";
    s += endLine == SelEnd.y ? Slice(L[endLine], 0, SelEnd.x) : L[endLine];
    return s;
}

void TZevRudMemoRange::SetSelText(const AnsiString &Text)
{
    TZevRudMemoStrings &L = *Owner->Lines;
    // Undo sets this flag around its call, so that reverting an edit does not record a new one.
    // The view is then left alone here too, since Undo places it.
    const bool tracking = !(L.ChangeFlags & cfSectionTrackingOff);
    L.BeginUpdate();
    if (L.Count() == 0)
        L.InsertLines(0, 1);
    // Hold both ends to the text (an undo item may end one line past it).
    if (SelEnd.y >= L.Count()) {
        if (SelStart.y >= L.Count())
            SelStart = {int(L[L.Count() - 1].size()), L.Count() - 1};
        else if (SelStart.x == 0 && SelStart.y > 0)  // take the line break before instead
            SelStart = {int(L[SelStart.y - 1].size()), SelStart.y - 1};
        SelEnd = {int(L[L.Count() - 1].size()), L.Count() - 1};
    }
    if (Before(SelEnd, SelStart))
        std::swap(SelStart, SelEnd);
    SelStart.y = std::clamp(SelStart.y, 0, L.Count() - 1);
    SelEnd.y = std::clamp(SelEnd.y, SelStart.y, L.Count() - 1);
    SelStart.x = std::max(SelStart.x, 0);
    SelEnd.x = std::max(SelEnd.x, 0);
    // The text goes where the selection starts, past the line's end too: the line is padded
    // with blanks (not undone later). This also gives back blanks that were trimmed from a
    // line after the edit that an undo now reverts.
    if (SelStart.x > int(L[SelStart.y].size())) {
        AnsiString padded = L[SelStart.y];
        padded.resize(size_t(SelStart.x), ' ');
        L.Put(SelStart.y, padded);
    }
    // A selection end past its line's end stands at the line's end.
    SelEnd.x = std::min(SelEnd.x, int(L[SelEnd.y].size()));
    std::vector<AnsiString> nl = SplitLines(Text + "\r\n");
    const int N = int(nl.size());
    const int Old = SelEnd.y - SelStart.y + 1;
    nl.front().insert(0, Slice(L[SelStart.y], 0, SelStart.x));
    // The column is taken before the tail is added, so that the caret lands behind the new text.
    // Replacing columns 1 to 3 of abcd with X gives aX, column 2, and then aXd.
    const int EndCol = int(nl.back().size());
    nl.back() += Slice(L[SelEnd.y], SelEnd.x);
    const int EndLine = SelStart.y + N - 1;
    // The ends of the lines replaced go to the lines that take their place: the last one's to
    // the line that carries its tail, so that a break typed and deleted again leaves the file
    // as it was; the text's own breaks are new lines.
    std::vector<TLineEnd> ends(static_cast<size_t>(Old));
    for (int k = 0; k < Old; ++k)
        ends[size_t(k)] = L.LineEnd(SelStart.y + k);
    if (tracking) {
        // The old text must be read before any line changes. The item keeps the old start but gets
        // the end of the new text, so it covers just what Undo has to take out. When X replaced bc
        // in abcd, it holds columns 1 to 2 and the text bc.
        const AnsiString replaced = GetSelText();
        TZevRudMemoUndoItem *item = AddUndoItem({});
        item->SelEnd = {EndCol, EndLine};
        item->Text = replaced;
    }
    // Lines come and go after the start line when it keeps text of its own (column above 0),
    // else before it, so that joining two lines never dissolves the section of the first.
    if (N > Old)
        L.InsertLines(SelStart.x != 0 ? SelStart.y + Old : SelStart.y, N - Old);
    else if (Old > N)
        L.DeleteLines(SelStart.x != 0 ? SelStart.y + 1 : SelStart.y, Old - N);
    for (int k = 0; k < N; ++k) {
        L.Put(SelStart.y + k, nl[size_t(k)]);
        // A break typed into one line gives N 2 and Old 1: the first line gets a new line end and
        // the second the old one. With Old 3 and N 2, the first keeps its own and the second takes
        // that of the third.
        L.SetLineEnd(SelStart.y + k, k == N - 1 ? ends.back() : k < Old - 1 ? ends[size_t(k)] : L.NewLineEnd());
    }
    SelStart = SelEnd = Caret = {EndCol, EndLine};
    Sealing = true;
    if (tracking)
        Owner->MakeVisible(EndCol, EndLine, 1);
    L.EndUpdate();
    Owner->Changed(ciSelection);
}

// Stores the caret, selection and section tree as they are now, so it has to be called before the
// change. The stack owns the item; the returned pointer is for completing it at once. At the limit
// the oldest item is dropped.
TZevRudMemoUndoItem *TZevRudMemoRange::AddUndoItem(const AnsiString &Text)
{
    auto item = std::make_unique<TZevRudMemoUndoItem>();
    item->Pos = Caret;
    item->SelStart = SelStart;
    item->SelEnd = SelEnd;
    item->Sealing = Sealing;
    item->Sections = Owner->Sections->Root;
    item->Text = Text;
    if (int(UndoStack.size()) >= UndoLimit)
        UndoStack.erase(UndoStack.begin());
    UndoStack.push_back(std::move(item));
    Owner->Changed(ciUndoStack);
    return UndoStack.back().get();
}

void TZevRudMemoRange::Undo()
{
    // A read-only document is never changed, not even by undo.
    if (UndoStack.empty() || Owner->ReadOnly())
        return;
    TZevRudMemoStrings &L = *Owner->Lines;
    L.BeginUpdate();
    std::unique_ptr<TZevRudMemoUndoItem> item = std::move(UndoStack.back());
    UndoStack.pop_back();
    SelStart = item->SelStart;
    SelEnd = item->SelEnd;
    Sealing = item->Sealing;
    const int count = L.Count();
    // Held only for this one call; if it stayed set, later edits would leave no undo items.
    L.ChangeFlags |= cfSectionTrackingOff;
    SetSelText(item->Text);
    L.ChangeFlags &= uint8_t(~cfSectionTrackingOff);
    if (item->Sections != Owner->Sections->Root || L.Count() != count) {
        Owner->Sections->RestoreSnapshot(item->Sections);
        Owner->InvalidateAll();
    }
    Sealing = true;
    SetCaret(item->Pos);
    Owner->MakeVisible(Caret.x, Caret.y, 1);  // what was undone is seen
    item.reset();
    Owner->Changed(ciUndoStack);
    // The lines written above are re-tokenised (and the state they hand on followed), which
    // equals a full pass. Undo changes the text, so the document counts as modified even
    // right after a save.
    L.ChangeFlags |= cfLinesEdited;
    L.EndUpdate();
}

// Deletes the selection if there is one, else the character behind the caret. At a line's end it
// selects the break, so ab with the caret at 2 and cd below become abcd. At the end of the last
// line nothing happens.
void TZevRudMemoRange::DeleteForward()
{
    TZevRudMemoStrings &L = *Owner->Lines;
    if (!IsEmpty()) {
        SetSelText({});  // the view moves only as far as the caret needs
        return;
    }
    if (!L.IsValidLine(Caret.y))
        return;
    if (int(L[Caret.y].size()) > Caret.x) {
        SelStart = Caret;
        SelEnd = {Caret.x + 1, Caret.y};
        SetSelText({});
    } else if (Caret.y + 1 < L.Count()) {
        SelStart = Caret;
        SelEnd = {0, Caret.y + 1};
        SetSelText({});
    }
}

int64_t TZevRudMemoRange::GetSelStart() const
{
    return Owner->Lines->OffsetOfPoint(SelStart.x, SelStart.y);
}

void TZevRudMemoRange::SetSelStart(int64_t Offset)
{
    ClearSelection();
    SetCaret(Owner->Lines->PointOfOffset(Offset));
    ClearSelection();
}

void TZevRudMemoRange::SetSelLength(int64_t Count)
{
    const TZevRudMemoStrings &L = *Owner->Lines;
    if (L.Count() == 0)
        return;
    int line = std::clamp(SelStart.y, 0, L.Count() - 1);
    int64_t col = SelStart.x;
    int64_t left = Count;
    TPoint target;
    for (;;) {
        const int64_t len = int64_t(L[line].size());
        const int64_t rest = std::max<int64_t>(len - col, 0);
        if (left <= rest) {
            target = {int(col + left), line};
            break;
        }
        // A line break counts as two characters. From column 1 of abc with de below, a count of 5
        // uses 2 for bc and 2 for the break and ends at column 1 of de. A count of 3 falls inside
        // the break and stops at the end of abc.
        if (left < rest + 2 || line + 1 >= L.Count()) {
            target = {int(std::max(len, col)), line};
            if (left >= rest + 2)
                target = {int(len), line};
            break;
        }
        left -= rest + 2;
        ++line;
        col = 0;
    }
    Sealing = false;
    Owner->InvalidateLineRange(SelStart.y, std::max(SelEnd.y, target.y));
    SetSel(SelStart, target);
    Caret = target;
    Owner->MakeVisible(Caret.x, Caret.y, 1);
    Owner->Changed(ciSelection);
}

void TZevRudMemoRange::SelectAll()
{
    const TZevRudMemoStrings &L = *Owner->Lines;
    SetSelStart(0);
    SetSelLength(L.OffsetOfPoint(0, L.Count()));
}

void TZevRudMemoRange::SelectFromStart()
{
    const TPoint c = Caret;
    Sealing = false;
    Owner->InvalidateLineRange(0, std::max(SelEnd.y, c.y));
    SetSel({0, 0}, c);
    Owner->Changed(ciSelection);
}

void TZevRudMemoRange::SelectToEnd()
{
    const TZevRudMemoStrings &L = *Owner->Lines;
    if (L.Count() == 0)
        return;
    Sealing = false;
    Owner->InvalidateLineRange(std::min(SelStart.y, Caret.y), L.Count() - 1);
    SetSel(Caret, {int(L[L.Count() - 1].size()), L.Count() - 1});
    Owner->Changed(ciSelection);
}

AnsiString TZevRudMemoRange::GetSelTextWithMarkers() const
{
    const TZevRudMemoStrings &L = *Owner->Lines;
    const TZevRudMemoSections &S = *Owner->Sections;
    if (SelEnd.y <= SelStart.y || !L.IsValidLine(SelStart.y))
        return GetSelText();
    const int endLine = std::min(SelEnd.y, L.Count() - 1);
    const bool firstWhole = SelStart.x == 0;
    const bool lastWhole = SelEnd.x >= int(L[endLine].size());
    const int from = firstWhole ? SelStart.y : SelStart.y + 1;
    const int to = lastWhole ? endLine : endLine - 1;
    std::vector<AnsiString> out;
    if (!firstWhole)
        out.push_back(Slice(L[SelStart.y], SelStart.x));
    for (int k = from; k <= to; ++k) {
        // A marker is written only if both the first and the last line of the section are among
        // the lines copied whole, so that markers come in pairs. The opening marker also tells
        // whether the section is collapsed.
        const TZevRudMemoSection *sec = S.SectionAt(k);
        AnsiString prefix;
        if (sec != S.Root && k == sec->FirstLine && sec->LastLine >= from && sec->LastLine <= to)
            prefix = sec->Collapsed ? MarkClosed : MarkOpen;
        else if (sec != S.Root && k == sec->LastLine && sec->FirstLine >= from && sec->FirstLine <= to)
            prefix = MarkEnd;
        out.push_back(prefix + L[k]);
    }
    if (!lastWhole)
        out.push_back(Slice(L[endLine], 0, SelEnd.x));
    AnsiString s;
    for (size_t k = 0; k < out.size(); ++k) {
        if (k)
            s += "\r\n";
        s += out[k];
    }
    return s;
}

void TZevRudMemoRange::CopyToClipboard()
{
    if (IsEmpty())
        return;
    const AnsiString text = GetSelText();
    if (!Owner->HasOption(smoSkipSectionsOnCopy) && SelEnd.y > SelStart.y) {
        const AnsiString marked = GetSelTextWithMarkers();
        Owner->Clipboard()->SetText(text, &marked);
    } else
        Owner->Clipboard()->SetText(text, nullptr);
}

void TZevRudMemoRange::CutToClipboard()
{
    // A read-only document stops the whole command, so the clipboard keeps its content as well.
    if (IsEmpty() || Owner->ReadOnly())
        return;
    CopyToClipboard();
    SetSelText({});
}

void TZevRudMemoRange::PasteFromClipboard()
{
    if (Owner->ReadOnly())
        return;
    TZevClipboard *c = Owner->Clipboard();
    TZevRudMemoStrings &L = *Owner->Lines;
    L.BeginUpdate();
    if (!Owner->HasOption(smoSkipSectionsOnPaste) && c->HasSectionsText())
        PasteWithMarkers(c->GetSectionsText());
    else if (c->HasText())
        SetSelText(c->GetText());
    L.EndUpdate();
}

void TZevRudMemoRange::PasteWithMarkers(AnsiString Text)
{
    TZevRudMemoStrings &L = *Owner->Lines;
    L.BeginUpdate();
    // A paste into the middle of a line joins its first line to text already there, so that line's
    // marker is dropped. The end marker that belonged to it later finds the stack empty and makes
    // no section.
    if (SelStart.x > 0 && (HasMarker(Text, MarkOpen) || HasMarker(Text, MarkClosed) || HasMarker(Text, MarkEnd)))
        Text.erase(0, 4);
    struct TOpen {
        int Line;
        bool Collapsed;
    };
    struct TPair {
        int First, Last;
        bool Collapsed;
    };
    std::vector<TOpen> stack;
    std::vector<TPair> pairs;
    // Only the markers at the line starts come out; the rest, line breaks included, is pasted as
    // it is, so that the result equals a paste of the plain text copied with it.
    AnsiString plain;
    plain.reserve(Text.size());
    for (size_t pos = 0, line = 0;; ++line) {
        size_t end = Text.find_first_of("\r\n", pos);
        if (end == AnsiString::npos)
            end = Text.size();
        std::string_view s(Text.data() + pos, end - pos);
        if (HasMarker(s, MarkOpen) || HasMarker(s, MarkClosed)) {
            stack.push_back({int(line), HasMarker(s, MarkClosed)});
            s.remove_prefix(4);
        } else if (HasMarker(s, MarkEnd)) {
            s.remove_prefix(4);
            if (!stack.empty()) {
                pairs.push_back({stack.back().Line, int(line), stack.back().Collapsed});
                stack.pop_back();
            }
        }
        plain += s;
        if (end == Text.size())
            break;
        pos = end + (Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n' ? 2 : 1);
        plain.append(Text, end, pos - end);
    }
    // Taken before SetSelText, which moves SelStart to the end of the pasted text. The pairs count
    // lines from the start of the paste.
    const int base = std::min(SelStart.y, SelEnd.y);
    SetSelText(plain);
    Owner->Sections->RebuildVisibleMap();
    for (const TPair &p : pairs)
        Owner->Sections->CreateSection(base + p.First, base + p.Last, p.Collapsed);
    L.EndUpdate();
}

// ---- Section commands at the caret --------------------------------------------------------

void TZevRudMemoRange::CollapseAtCaret(bool Recursive)
{
    TZevRudMemoSections &S = *Owner->Sections;
    const int st = S.LineState(Caret.y);
    if (st == 1 || st == 2) {
        S.CollapseSection(Caret.y, Recursive, Recursive);
        return;
    }
    const TZevRudMemoSection *sec = S.SectionAt(Caret.y);
    const int line = sec == S.Root ? 0 : sec->FirstLine;
    SetCaret({0, line});
    S.CollapseSection(line, Recursive, Recursive);
}

void TZevRudMemoRange::ExpandAtCaret(bool Recursive)
{
    Owner->Sections->ExpandSection(Caret.y, Recursive, false);
}

void TZevRudMemoRange::RemoveSectionAtCaret(bool Nested)
{
    if (Owner->ReadOnly())
        return;
    // With the selection cleared first, the undo item holds an empty range and no text, so undoing
    // it changes no text and only brings the sections back.
    ClearSelection();
    AddUndoItem({});
    Owner->Sections->RemoveSection(Caret.y, Nested);
}

void TZevRudMemoRange::MakeSection()
{
    if (Owner->ReadOnly())
        return;
    TZevRudMemoStrings &L = *Owner->Lines;
    TZevRudMemoSections &S = *Owner->Sections;
    if (L.Count() == 0)
        return;
    L.BeginUpdate();
    if (SelStart.y == SelEnd.y) {
        const int line = SelStart.y;
        if (S.LineState(line) == 0) {
            ClearSelection();
            TZevRudMemoUndoItem *item = AddUndoItem({});
            item->SelStart = {0, line + 1};
            item->SelEnd = {0, line + 2};
            item->Sealing = false;
            L.Insert(line + 1, {});
            S.CreateSection(line, line + 1, false);
        } else
            ClearSelection();
        SetCaret({0, line});
    } else {
        const int first = SelStart.y, last = SelEnd.y;
        if (S.LineState(first) == 0 && S.LineState(last) == 0) {
            TZevRudMemoUndoItem *item = AddUndoItem({});
            // The item was filled while lines were still selected and has no text. If it kept that
            // range, undoing would delete the selected lines rather than just remove the section.
            item->SelStart = item->SelEnd = Caret;
            item->Sealing = true;
            S.CreateSection(first, last, false);
            ClearSelection();
            SetCaret({0, Caret.y});
        } else {
            ClearSelection();
            SetCaret({0, first});
        }
    }
    L.EndUpdate();
}
