// Collapsible sections: the tree, markers in files, the visible-line map, copy on write.
#include "editor/UnitSyntaxMemo.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Keeps a tree of nested line ranges that can be folded. ParseMarkers builds it from marks at the
// start of lines and WriteMarkers puts them back; in between the marks are not part of the text.
// Each line's parser points to its innermost section and holds its row in VisibleLines, or -1 when
// hidden. Changes to the tree raise cfVisibleMapStale, and RebuildVisibleMap then works out
// pointers and rows afresh. The root can be shared with other holders, so methods that alter
// ranges or nesting call MakeUnique before they take section pointers.
const AnsiString MarkOpen = "{<+}", MarkClosed = "{<-}", MarkEnd = "{>>}";

// A marker counts only at the very start of a line. All three are four characters long, which the
// erase calls in ParseMarkers rely on.
bool HasMarker(const AnsiString &s, const AnsiString &m)
{
    return s.size() >= 4 && s.compare(0, 4, m) == 0;
}

// Calls F for every section of the subtree below S (S excluded), parents before children.
template <class F>
void ForEachBelow(TZevRudMemoSection *S, F &&f)
{
    // An explicit stack, so deep nesting costs no call depth. Children are pushed last to first
    // and so visited in line order. The children of c are read after F has run, so F may change a
    // section but must not free one.
    std::vector<TZevRudMemoSection *> work;
    for (auto it = S->Children.rbegin(); it != S->Children.rend(); ++it)
        work.push_back(it->get());
    while (!work.empty()) {
        TZevRudMemoSection *c = work.back();
        work.pop_back();
        f(c);
        for (auto it = c->Children.rbegin(); it != c->Children.rend(); ++it)
            work.push_back(it->get());
    }
}

} // namespace

TZevRudMemoSection *TZevRudMemoSection::Child(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::logic_error("Bad nested section index: " + std::to_string(Index));
    return Children[size_t(Index)].get();
}

// Descendants are moved to a flat list and freed one by one, each already without children;
// otherwise every nesting level would add a nested destructor call.
TZevRudMemoSection::~TZevRudMemoSection()
{
    std::vector<std::unique_ptr<TZevRudMemoSection>> work = std::move(Children);
    while (!work.empty()) {
        std::unique_ptr<TZevRudMemoSection> p = std::move(work.back());
        work.pop_back();
        for (auto &c : p->Children)
            work.push_back(std::move(c));
        p->Children.clear();
    }
}

// The owner's line list must exist before this runs, because ParseMarkers reads it.
TZevRudMemoSections::TZevRudMemoSections(TZevCustomSyntaxMemo *AOwner) : Owner(AOwner)
{
    Root = TZevSectionRef(new TZevSMSectionClone);
    ParseMarkers();
}

TZevRudMemoSections::~TZevRudMemoSections() = default;

// Takes the markers out of the text while building the tree, so a second run over the same lines
// finds none and leaves only the root. Every line gets a new Section pointer, as clearing the
// children frees the sections the old ones pointed to. At most one marker is taken from a line.
void TZevRudMemoSections::ParseMarkers()
{
    auto &L = Owner->Lines->FLines;
    Root->Children.clear();
    Root->Parent = nullptr;
    Root->FirstLine = -1;
    Root->Level = 0;
    Root->Collapsed = false;
    std::vector<TZevRudMemoSection *> stack;
    TZevRudMemoSection *cur = Root.get();
    size_t i = 0;
    for (;;) {
        if (i >= L.size()) {
            if (stack.empty())
                break;
            // The added line is handled in this same pass and closes the innermost open section;
            // two open sections get two such lines, left empty at the end.
            L.push_back(TZevRudMemoStrings::NewLine(MarkEnd));  // closes an open section
        }
        AnsiString &text = L[i]->Text;
        if (HasMarker(text, MarkOpen) || HasMarker(text, MarkClosed)) {
            auto s = std::make_unique<TZevRudMemoSection>();
            s->Parent = cur;
            s->FirstLine = s->LastLine = int(i);
            s->Level = cur->Level + 1;
            s->Collapsed = HasMarker(text, MarkClosed);
            cur->Children.push_back(std::move(s));
            cur = cur->Children.back().get();
            stack.push_back(cur);
            L[i]->Parser.Section = cur;
            text.erase(0, 4);
        } else if (HasMarker(text, MarkEnd)) {
            if (stack.empty()) {
                // a stray end marker closes a new section that starts on an inserted line
                L.insert(L.begin() + long(i), TZevRudMemoStrings::NewLine(MarkOpen));
                continue;
            }
            TZevRudMemoSection *s = stack.back();
            stack.pop_back();
            s->LastLine = int(i);
            L[i]->Parser.Section = s;
            cur = s->Parent;
            text.erase(0, 4);
        } else
            L[i]->Parser.Section = cur;
        ++i;
    }
    // One past the last line, so lines added at the very end still fall inside the root's range in
    // LinesInserted.
    Root->LastLine = int(L.size());
    Owner->Lines->ChangeFlags |= cfVisibleMapStale;
}

// Works on the caller's copy of the lines, which must still match the line numbers of the tree.
void TZevRudMemoSections::WriteMarkers(std::vector<AnsiString> &Dest) const
{
    const int n = int(Dest.size());
    ForEachBelow(Root.get(), [&](TZevRudMemoSection *s) {
        if (s->FirstLine >= 0 && s->FirstLine < n)
            Dest[size_t(s->FirstLine)].insert(0, s->Collapsed ? MarkClosed : MarkOpen);
        if (s->LastLine >= 0 && s->LastLine < n)
            Dest[size_t(s->LastLine)].insert(0, MarkEnd);
    });
}

// Called once the new lines are in the list. With a section from 3 to 7, two lines put in at 5
// make it 3 to 9, at 3 they push it down to 5 to 9, and at 8 they leave it alone. The new lines
// belong to the deepest section around them.
void TZevRudMemoSections::LinesInserted(int Line, int N)
{
    MakeUnique();
    TZevRudMemoSection *deepest = Root.get();
    std::vector<TZevRudMemoSection *> work{Root.get()};
    while (!work.empty()) {
        TZevRudMemoSection *s = work.back();
        work.pop_back();
        if (s != Root && s->FirstLine >= Line)
            s->FirstLine += N;
        if (s->LastLine >= Line) {
            s->LastLine += N;
            if (s->Contains(Line) && s->Level > deepest->Level)
                deepest = s;
            for (auto &c : s->Children)
                work.push_back(c.get());
        }
    }
    TZevRudMemoStrings &lines = *Owner->Lines;
    for (int k = Line; k < Line + N && k < lines.Count(); ++k) {
        lines.GetLineParser(k)->Section = deepest;
        lines.GetLineParser(k)->VisibleIndex = -1;
    }
    lines.ChangeFlags |= cfSectionsEdited | cfVisibleMapStale;
}

void TZevRudMemoSections::LinesDeleted(int Line, int N)
{
    MakeUnique();
    const int end = Line + N;  // first line that stays below the deleted block
    std::vector<TZevRudMemoSection *> doomed;
    ForEachBelow(Root.get(), [&](TZevRudMemoSection *s) {
        if ((s->FirstLine >= Line && s->FirstLine < end) || (s->LastLine >= Line && s->LastLine < end))
            doomed.push_back(s);
    });
    // deepest first, so a removed section never holds one still to be removed
    std::stable_sort(doomed.begin(), doomed.end(), [](auto *a, auto *b) { return a->Level > b->Level; });
    for (TZevRudMemoSection *s : doomed)
        RemoveSectionNode(s, false);
    std::vector<TZevRudMemoSection *> work{Root.get()};
    while (!work.empty()) {
        TZevRudMemoSection *s = work.back();
        work.pop_back();
        if (s != Root && s->FirstLine >= end)
            s->FirstLine -= N;
        // A section that ends before this point lies wholly above the deleted block, and so do its
        // children, which need no visit.
        if (s->LastLine >= end) {
            s->LastLine -= N;
            for (auto &c : s->Children)
                work.push_back(c.get());
        }
    }
    Owner->Lines->ChangeFlags |= cfSectionsEdited | cfVisibleMapStale;
}

TZevRudMemoSection *TZevRudMemoSections::SectionAt(int Line) const
{
    const TZevRudMemoStrings &lines = *Owner->Lines;
    if (!lines.IsValidLine(Line))
        return Root.get();
    TZevRudMemoSection *s = lines.GetLineParser(Line)->Section;
    return s ? s : Root.get();
}

// Gives 1 for the first line of an open section, 2 for that of a collapsed one, 3 for a last line
// and 0 for the rest.
int TZevRudMemoSections::LineState(int Line) const
{
    const TZevRudMemoSection *s = SectionAt(Line);
    if (s == Root)
        return 0;
    if (Line == s->FirstLine)
        return s->Collapsed ? 2 : 1;
    if (Line == s->LastLine)
        return 3;
    return 0;
}

// Puts the children of S in its place among its siblings, which keeps them in line order, and
// lifts their whole subtrees one level. Does nothing for the root, which has no parent. Callers
// see to MakeUnique and the change flags.
void TZevRudMemoSections::RemoveSectionNode(TZevRudMemoSection *S, bool Recursive)
{
    TZevRudMemoSection *P = S->Parent;
    if (!P)
        return;
    auto pos = std::find_if(P->Children.begin(), P->Children.end(), [S](auto &c) { return c.get() == S; });
    if (pos == P->Children.end())
        return;
    std::vector<std::unique_ptr<TZevRudMemoSection>> moved = std::move(S->Children);
    S->Children.clear();
    std::vector<TZevRudMemoSection *> movedRaw;
    for (auto &c : moved) {
        c->Parent = P;
        --c->Level;
        ForEachBelow(c.get(), [](TZevRudMemoSection *d) { --d->Level; });
        movedRaw.push_back(c.get());
    }
    TZevRudMemoStrings &lines = *Owner->Lines;
    // Must come before the erase below, which frees S. Lines of nested sections keep their
    // pointers, as those sections live on.
    for (int k = std::max(S->FirstLine, 0); k <= S->LastLine && k < lines.Count(); ++k)
        if (lines.GetLineParser(k)->Section == S)
            lines.GetLineParser(k)->Section = P;
    const long idx = pos - P->Children.begin();
    P->Children.erase(pos);
    P->Children.insert(P->Children.begin() + idx, std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    if (Recursive)
        for (TZevRudMemoSection *c : movedRaw)
            RemoveSectionNode(c, true);
}

// Needs at least two lines and returns null otherwise. If one end lies in a section directly below
// that of the other end, that section is dissolved first: with 2 to 5 present, a new 4 to 8
// replaces it.
TZevRudMemoSection *TZevRudMemoSections::CreateSection(int F, int L, bool Collapsed)
{
    TZevRudMemoStrings &lines = *Owner->Lines;
    if (F < 0 || L >= lines.Count() || F >= L)
        return nullptr;
    MakeUnique();
    TZevRudMemoSection *sf = SectionAt(F), *sl = SectionAt(L);
    bool removed = false;
    if (sf != Root && sf->Parent == sl && LineState(L) == 0) {
        RemoveSectionNode(sf, false);
        removed = true;
    } else if (sl != Root && sl->Parent == sf && LineState(F) == 0) {
        RemoveSectionNode(sl, false);
        removed = true;
    }
    if (removed)
        lines.ChangeFlags |= cfSectionsEdited | cfVisibleMapStale;
    TZevRudMemoSection *P = SectionAt(F);
    // Both ends must share one section and bound none, so a line never starts or ends two sections
    // and one marker per line is enough in a file.
    if (P != SectionAt(L) || LineState(F) != 0 || LineState(L) != 0)
        return nullptr;
    lines.BeginUpdate();
    auto owned = std::make_unique<TZevRudMemoSection>();
    TZevRudMemoSection *S = owned.get();
    S->Parent = P;
    S->FirstLine = F;
    S->LastLine = L;
    S->Level = P->Level + 1;
    S->Collapsed = Collapsed;
    for (int k = F; k <= L; ++k)
        if (SectionAt(k) == P)
            lines.GetLineParser(k)->Section = S;
    std::vector<std::unique_ptr<TZevRudMemoSection>> keep;
    for (auto &c : P->Children) {
        // Both ends lie directly in P, so a child that starts in the range also ends in it and
        // moves under S whole, one level deeper.
        if (c->FirstLine >= F && c->FirstLine <= L) {
            c->Parent = S;
            ++c->Level;
            ForEachBelow(c.get(), [](TZevRudMemoSection *d) { ++d->Level; });
            S->Children.push_back(std::move(c));
        } else
            keep.push_back(std::move(c));
    }
    P->Children = std::move(keep);
    // Keeps siblings sorted by first line; RebuildVisibleMap steps through them in that order.
    auto at = std::find_if(P->Children.begin(), P->Children.end(), [F](auto &c) { return c->FirstLine > F; });
    P->Children.insert(at, std::move(owned));
    lines.ChangeFlags |= cfSectionsEdited | cfVisibleMapStale;
    Owner->InvalidateAll();
    lines.SetModified(true);
    lines.EndUpdate();
    Owner->Changed(ciText | ciSelection | ciSections);
    return S;
}

void TZevRudMemoSections::RemoveSection(int Line, bool Recursive)
{
    MakeUnique();
    TZevRudMemoStrings &lines = *Owner->Lines;
    lines.BeginUpdate();
    TZevRudMemoSection *S = SectionAt(Line);
    if (S != Root) {
        RemoveSectionNode(S, Recursive);
        lines.ChangeFlags |= cfSectionsEdited | cfVisibleMapStale;
        Owner->InvalidateAll();
        lines.SetModified(true);
    }
    lines.EndUpdate();
    Owner->Changed(ciText | ciSelection | ciSections);
}

// On a line outside all sections the target is the root, which stays open itself; with Recursive
// every section is then collapsed. KeepTargetOpen folds only what lies below the target.
void TZevRudMemoSections::CollapseSection(int Line, bool Recursive, bool KeepTargetOpen)
{
    TZevRudMemoStrings &lines = *Owner->Lines;
    lines.BeginUpdate();
    TZevRudMemoSection *T = SectionAt(Line);
    if (Recursive)
        ForEachBelow(T, [](TZevRudMemoSection *d) { d->Collapsed = true; });
    if (T != Root && !KeepTargetOpen)
        T->Collapsed = true;
    lines.ChangeFlags |= cfVisibleMapStale;
    Owner->InvalidateAll();
    lines.EndUpdate();
    Owner->Changed(ciSections);
}

void TZevRudMemoSections::ExpandSection(int Line, bool Recursive, bool ExpandParents)
{
    TZevRudMemoStrings &lines = *Owner->Lines;
    lines.BeginUpdate();
    TZevRudMemoSection *T = SectionAt(Line);
    if (T != Root)
        T->Collapsed = false;
    if (Recursive)
        ForEachBelow(T, [](TZevRudMemoSection *d) { d->Collapsed = false; });
    // A collapsed ancestor hides all but its own first line, so opening the target alone may not
    // bring it into view.
    if (ExpandParents)
        for (TZevRudMemoSection *p = T->Parent; p; p = p->Parent)
            if (p->Level >= 1)
                p->Collapsed = false;
    lines.ChangeFlags |= cfVisibleMapStale;
    Owner->InvalidateAll();
    lines.EndUpdate();
    Owner->Changed(ciSections);
}

void TZevRudMemoSections::RebuildVisibleMap()
{
    TZevRudMemoStrings &lines = *Owner->Lines;
    const int n = lines.Count();
    MaxLevel = MaxShownLevel = 0;
    VisibleLines.clear();
    VisibleLines.reserve(size_t(n));
    struct Frame {
        TZevRudMemoSection *S;
        bool Shown;
        size_t Child;
    };
    std::vector<Frame> stack{{Root.get(), true, 0}};
    int r = 0;
    while (!stack.empty()) {
        Frame &f = stack.back();
        TZevRudMemoSection *S = f.S;
        const int last = S == Root ? n - 1 : std::min(S->LastLine, n - 1);
        if (r > last) {
            stack.pop_back();
            continue;
        }
        while (f.Child < S->Children.size() && S->Children[f.Child]->LastLine < r)
            ++f.Child;
        if (f.Child < S->Children.size() && S->Children[f.Child]->FirstLine <= r) {
            // Child moves on before the push, which may relocate the stack and leave f dangling.
            // Back in this section, the walk then looks at the next sibling.
            TZevRudMemoSection *c = S->Children[f.Child++].get();
            const bool shown = f.Shown && !S->Collapsed;
            MaxLevel = std::max(MaxLevel, c->Level);
            if (shown)
                MaxShownLevel = std::max(MaxShownLevel, c->Level);
            stack.push_back({c, shown, 0});
            continue;
        }
        TZevSyntaxParser *p = lines.GetLineParser(r);
        p->Section = S;
        if (f.Shown && (!S->Collapsed || r == S->FirstLine)) {
            p->VisibleIndex = int(VisibleLines.size());
            VisibleLines.push_back(r);
        } else
            p->VisibleIndex = -1;
        ++r;
    }
    lines.ChangeFlags &= uint8_t(~cfVisibleMapStale);
    Owner->Changed(ciSections);
}

// The rebuild has to follow at once, since the lines still point into the old tree, which may be
// gone if nobody else holds it.
void TZevRudMemoSections::RestoreSnapshot(const TZevSectionRef &NewRoot)
{
    if (NewRoot != Root)
        Root = NewRoot;
    RebuildVisibleMap();
}

// Copies the tree when someone else holds the root too, so that their tree keeps its ranges and
// nesting. Section pointers taken before the call may belong to the old tree and must be fetched
// again.
void TZevRudMemoSections::MakeUnique()
{
    if ((Owner->Lines->ChangeFlags & cfSectionTrackingOff) || Root->RefCount <= 1)
        return;
    TZevSectionRef copy(new TZevSMSectionClone);
    copy->FirstLine = Root->FirstLine;
    copy->LastLine = Root->LastLine;
    std::vector<std::pair<const TZevRudMemoSection *, TZevRudMemoSection *>> work{{Root.get(), copy.get()}};
    while (!work.empty()) {
        auto [src, dst] = work.back();
        work.pop_back();
        for (auto &c : src->Children) {
            auto d = std::make_unique<TZevRudMemoSection>();
            d->Parent = dst;
            d->FirstLine = c->FirstLine;
            d->LastLine = c->LastLine;
            d->Level = c->Level;
            d->Collapsed = c->Collapsed;
            dst->Children.push_back(std::move(d));
            work.push_back({c.get(), dst->Children.back().get()});
        }
    }
    RestoreSnapshot(copy);
}

// Lists the root, then parents before children, four blanks per level; a collapsed level 1 section
// gives "3..7 Collapsed" after four blanks.
void TZevRudMemoSections::DumpSections(AnsiString &Text) const
{
    Text = "Sections\r\n";
    auto line = [&](const TZevRudMemoSection *s) {
        Text += AnsiString(size_t(4 * s->Level), ' ') + std::to_string(s->FirstLine) + ".." + std::to_string(s->LastLine) +
                " " + (s->Collapsed ? "Collapsed" : "") + "\r\n";
    };
    line(Root.get());
    ForEachBelow(Root.get(), line);
    Text += "End of sections\r\n";
}
