// The line list: lines with their token lists, update brackets, re-tokenising, files.
#include "editor/UnitSyntaxMemo.h"

#include "platform/FileTarget.h"
#include "platform/Paths.h"

#include <algorithm>
#include <climits>
#include <istream>
#include <iterator>
#include <optional>
#include <stdexcept>

int TZevRudMemoStrings::UntitledCounter = 1;

namespace {

const char *EndBytes(TLineEnd e)
{
    switch (e) {
    case TLineEnd::Lf: return "\n";
    case TLineEnd::Cr: return "\r";
    default: return "\r\n";
    }
}

} // namespace

TZevRudMemoStrings::TZevRudMemoStrings(TZevCustomSyntaxMemo *AOwner) : Owner(AOwner)
{
    if (UntitledCounter > 1)
        FFileName = "Untitled" + std::to_string(UntitledCounter) + ".txt";
    ++UntitledCounter;
}

TZevRudMemoStrings::~TZevRudMemoStrings() = default;

std::unique_ptr<TZevRudMemoStrings::TLine> TZevRudMemoStrings::NewLine(AnsiString Text)
{
    auto l = std::make_unique<TLine>();
    l->Text = std::move(Text);
    return l;
}

void TZevRudMemoStrings::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        SetUpdateState(true);
}

void TZevRudMemoStrings::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        SetUpdateState(false);
}

void TZevRudMemoStrings::SetUpdateState(bool Updating)
{
    if (Updating) {
        Owner->HideCaret();
        ChangeFlags &= cfSectionTrackingOff;
        Owner->Changed(0);
        return;
    }
    if (ChangeFlags & (cfLinesEdited | cfSectionsEdited))
        SetModified(true);
    // the map rebuilt when stale, and the top line held to the (possibly shorter) text
    Owner->EnsureVisibleMap();
    Owner->KeepCaretShown((ChangeFlags & cfLinesEdited) != 0);
    if (ChangeFlags & (cfLinesEdited | cfFullReparse))
        Reparse((ChangeFlags & cfFullReparse) != 0, true);
    Owner->PaintDirtyRows();
    Owner->UpdateScrollBars();
    Owner->ShowCaret();
    // What was raised inside the update is delivered now rather than held for a later change.
    if (Owner->PendingChanges)
        Owner->Changed(Owner->PendingChanges);
}

void TZevRudMemoStrings::Put(int Index, const AnsiString &S)
{
    TLine &l = *FLines.at(size_t(Index));
    if (InternalLoad) {
        l.Text = S;
        return;
    }
    BeginUpdate();
    l.Text = S;
    l.Parser.NeedsParse = true;
    Measure(Index);  // with the old tokens for now; again once the line is tokenised
    MarkDirty(Index, Index);
    ChangeFlags |= cfLinesEdited;
    EndUpdate();
}

void TZevRudMemoStrings::PutQuiet(int Index, const AnsiString &S)
{
    FLines.at(size_t(Index))->Text = S;
    // Only trailing blanks go, which hold no token; the one exception, the empty token of a line
    // of blanks inside a comment, goes with them (an empty line holds no token).
    if (S.empty())
        FLines[size_t(Index)]->Parser.Tokens.clear();
    Measure(Index);
}

void TZevRudMemoStrings::Measure(int Index)
{
    TZevSyntaxParser &p = FLines[size_t(Index)]->Parser;
    const int old = p.PixelWidth;
    p.PixelWidth = Owner->PixelOfColumn(int(std::min<size_t>(FLines[size_t(Index)]->Text.size(), INT_MAX / 64)), Index);
    if (FWidestStale)
        return;
    if (p.PixelWidth >= FWidest)
        FWidest = p.PixelWidth;
    else if (old == FWidest)
        FWidestStale = true;  // the widest line may have narrowed
}

int TZevRudMemoStrings::WidestLine() const
{
    if (FWidestStale) {
        FWidest = 0;
        for (const auto &l : FLines)
            FWidest = std::max(FWidest, l->Parser.PixelWidth);
        FWidestStale = false;
    }
    return FWidest;
}

void TZevRudMemoStrings::RemeasureLines()
{
    for (int i = 0; i < Count(); ++i)
        Measure(i);
    FWidestStale = true;
}

void TZevRudMemoStrings::Insert(int Index, const AnsiString &S)
{
    BeginUpdate();
    InsertLines(Index, 1);
    FLines[size_t(Index)]->Text = S;
    Measure(Index);
    EndUpdate();
}

void TZevRudMemoStrings::InsertLines(int Index, int N)
{
    if (Index < 0 || Index > Count())
        throw std::out_of_range("line index out of range: " + std::to_string(Index));
    if (N <= 0)
        return;
    std::vector<std::unique_ptr<TLine>> fresh(static_cast<size_t>(N));
    for (auto &l : fresh) {
        l = NewLine();
        l->End = FNewLineEnd;
    }
    FLines.insert(FLines.begin() + Index, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    if (InternalLoad)
        return;
    BeginUpdate();
    ChangeFlags |= cfLinesEdited;
    if (FDirtyTo >= Index)
        FDirtyTo += N;
    if (FDirtyFrom >= Index)
        FDirtyFrom += N;
    MarkDirty(Index, Index + N - 1);
    if (!(ChangeFlags & cfSectionTrackingOff))
        Owner->Sections->LinesInserted(Index, N);
    Owner->InvalidateFromLine(Index);
    EndUpdate();
}

void TZevRudMemoStrings::Delete(int Index)
{
    DeleteLines(Index, 1);
}

void TZevRudMemoStrings::DeleteLines(int Index, int N)
{
    if (N <= 0)
        return;
    if (Index < 0 || Index + N > Count())
        throw std::out_of_range("line index out of range: " + std::to_string(Index));
    for (int k = Index; k < Index + N && !FWidestStale; ++k)
        if (FLines[size_t(k)]->Parser.PixelWidth == FWidest)
            FWidestStale = true;
    if (InternalLoad) {
        FLines.erase(FLines.begin() + Index, FLines.begin() + Index + N);
        return;
    }
    BeginUpdate();
    if (!(ChangeFlags & cfSectionTrackingOff))
        Owner->Sections->LinesDeleted(Index, N);
    FLines.erase(FLines.begin() + Index, FLines.begin() + Index + N);
    if (FDirtyTo >= Index)
        FDirtyTo = std::max(FDirtyTo - N, Index);
    if (FDirtyFrom > Index)
        FDirtyFrom = std::max(FDirtyFrom - N, Index);
    if (Index < Count()) {
        FLines[size_t(Index)]->Parser.NeedsParse = true;
        MarkDirty(Index, Index);
    } else if (Index > 0)
        MarkDirty(Index - 1, Index - 1);
    ChangeFlags |= cfLinesEdited;
    Owner->InvalidateFromLine(Index);
    EndUpdate();
}

void TZevRudMemoStrings::Clear()
{
    BeginUpdate();
    const bool was = InternalLoad;
    InternalLoad = true;
    FWidestStale = true;
    while (!FLines.empty())
        FLines.pop_back();
    FNewLineEnd = TLineEnd::CrLf;
    FEndsWithoutBreak = false;
    Owner->Sections->ParseMarkers();
    Owner->Reset();
    InternalLoad = was;
    ChangeFlags |= cfVisibleMapStale | cfFullReparse;
    SetModified(true);
    EndUpdate();
}

AnsiString TZevRudMemoStrings::GetText() const
{
    size_t total = 0;
    for (const auto &l : FLines)
        total += l->Text.size() + 2;
    AnsiString s;
    s.reserve(total);
    for (const auto &l : FLines) {
        s += l->Text;
        s += "\r\n";
    }
    return s;
}

void TZevRudMemoStrings::SetText(const AnsiString &Text)
{
    std::vector<AnsiString> lines = SplitLines(Text);
    const size_t n0 = FLines.size(), n1 = lines.size();
    if (n0 == 0 || n1 == 0) {
        BeginUpdate();
        Clear();
        InsertLines(0, int(n1));
        for (size_t i = 0; i < n1; ++i)
            FLines[i]->Text = std::move(lines[i]);
        FWidestStale = true;
        EndUpdate();
        return;
    }
    // Only the lines that differ are replaced, as one edit: sections, bookmarks and the undo
    // stack stay, and the replacement can be undone.
    size_t pre = 0;
    while (pre < n0 && pre < n1 && FLines[pre]->Text == lines[pre])
        ++pre;
    size_t suf = 0;
    while (suf < n0 - pre && suf < n1 - pre && FLines[n0 - 1 - suf]->Text == lines[n1 - 1 - suf])
        ++suf;
    if (pre == n0 && pre == n1)
        return;
    const int oldFirst = int(pre), oldLast = int(n0 - suf) - 1, newCount = int(n1 - suf - pre);
    AnsiString block;
    for (int k = 0; k < newCount; ++k) {
        if (k)
            block += "\r\n";
        block += lines[pre + size_t(k)];
    }
    auto len = [&](int line) { return int(FLines[size_t(line)]->Text.size()); };
    TZevRudMemoRange &R = *Owner->Range;
    TPoint from, to;
    if (oldLast >= oldFirst && newCount > 0) {
        from = {0, oldFirst};
        to = {len(oldLast), oldLast};
    } else if (oldLast < oldFirst) {  // lines only added
        if (oldFirst < int(n0)) {
            from = to = {0, oldFirst};
            block += "\r\n";
        } else {
            from = to = {len(int(n0) - 1), int(n0) - 1};
            block.insert(0, "\r\n");
        }
    } else if (oldLast + 1 < int(n0)) {  // lines only removed, a line follows them
        from = {0, oldFirst};
        to = {0, oldLast + 1};
    } else {  // lines removed at the end
        from = {len(oldFirst - 1), oldFirst - 1};
        to = {len(oldLast), oldLast};
    }
    BeginUpdate();
    R.SelStart = from;
    R.SelEnd = to;
    R.SetSelText(block);
    EndUpdate();
}

std::vector<AnsiString> TZevRudMemoStrings::Strings() const
{
    std::vector<AnsiString> v;
    v.reserve(FLines.size());
    for (const auto &l : FLines)
        v.push_back(l->Text);
    return v;
}

void TZevRudMemoStrings::LoadLines(std::string_view Data)
{
    BeginUpdate();
    InternalLoad = true;
    Clear();
    // Lines as SplitLines makes them, each with the end it had in the data.
    bool crlf = false, lf = false, cr = false;
    TLineReader reader(Data);
    while (reader.Next()) {
        auto line = NewLine(AnsiString(reader.Line()));
        if (reader.Break() == "\n")
            line->End = TLineEnd::Lf, lf = true;
        else if (reader.Break() == "\r\n")
            line->End = TLineEnd::CrLf, crlf = true;
        else if (reader.Break() == "\r")
            line->End = TLineEnd::Cr, cr = true;
        FLines.push_back(std::move(line));
    }
    FEndsWithoutBreak = !FLines.empty() && reader.Unended();
    FNewLineEnd = lf && !crlf && !cr ? TLineEnd::Lf : cr && !crlf && !lf ? TLineEnd::Cr : TLineEnd::CrLf;
    if (FEndsWithoutBreak) // the end it takes once a line follows it
        FLines.back()->End = FNewLineEnd;
    InternalLoad = false;
    FWidestStale = true;
    Owner->Sections->ParseMarkers();
    Owner->InvalidateAll();
    ChangeFlags = cfVisibleMapStale | cfFullReparse;
    EndUpdate();
    Owner->Changed(ciText | ciSelection | ciSections | ciUndoStack);
}

void TZevRudMemoStrings::LoadFromStream(std::istream &Stream)
{
    std::string data((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
    if (Stream.bad())
        throw std::runtime_error("read error");
    LoadLines(data);
}

void TZevRudMemoStrings::LoadFromFile(const AnsiString &Name)
{
    std::optional<std::string> data = ReadWholeFile(Name);
    if (!data)
        throw std::runtime_error("cannot open file " + AnsiToUtf8(Name));
    const size_t digest = BytesDigest(*data);
    LoadLines(*data);
    SetFileName(Name);
    FDiskDigest = digest;
    Untitled = false;
    SetModified(false);
}

AnsiString TZevRudMemoStrings::SavedText() const
{
    std::vector<AnsiString> copy = Strings();
    // A document with sections keeps them: markers are written whenever there is a section to
    // write, not only when the host asked for it.
    if (Owner->HasOption(smoWriteMarkersOnSave) || Owner->Sections->Root->Count() > 0)
        Owner->Sections->WriteMarkers(copy);
    // Every line with the end it was read with (new lines: the file's own); a file that ended
    // without a break still does.
    size_t total = 0;
    for (const AnsiString &l : copy)
        total += l.size() + 2;
    AnsiString out;
    out.reserve(total);
    for (size_t i = 0; i < copy.size(); ++i) {
        out += copy[i];
        if (i + 1 < copy.size() || !FEndsWithoutBreak)
            out += EndBytes(FLines[i]->End);
    }
    return out;
}

void TZevRudMemoStrings::SaveToStream(std::ostream &Stream)
{
    const AnsiString out = SavedText();
    Stream.write(out.data(), std::streamsize(out.size()));
    Stream.flush();
    if (!Stream)
        throw std::runtime_error("write error");
    SetModified(false);
    Owner->Changed(ciText);
}

void TZevRudMemoStrings::SaveToFile(const AnsiString &Name)
{
    // A unique temporary file beside the target is renamed over it: a failed write leaves the
    // old file whole, and the file keeps its permissions and any link pointing at it. The error
    // is the system's cause, in 1251 like the message it ends.
    TFileTarget target(Name);
    const AnsiString text = SavedText();
    if (!target.Open() || !target.Write(text) || !target.Commit())
        throw std::runtime_error(FileErrorReason(target.ErrorNumber()));
    SetModified(false);
    Owner->Changed(ciText);
    SetFileName(Name);
    FDiskDigest = BytesDigest(text);
    Untitled = false;
}

bool TZevRudMemoStrings::ParseLine(int Index, bool CheckNext)
{
    if (Index < 0 || Index >= Count())
        return false;
    uint8_t carried = tokText;
    for (int k = Index - 1; k >= 0; --k) {
        const TZevSyntaxParser &p = FLines[size_t(k)]->Parser;
        if (!p.Tokens.empty()) {
            if (p.LastKind() == tokMLCommentBeg || p.LastKind() == tokELCommentBeg)
                carried = p.LastKind();
            break;
        }
    }
    TZevSyntaxParser &p = FLines[size_t(Index)]->Parser;
    p.Parse(FLines[size_t(Index)]->Text, Index, Owner->SyntaxAttributes.get(), carried);
    const uint8_t out = p.StateOut();
    if (!CheckNext)
        return false;
    for (int k = Index + 1; k < Count(); ++k) {
        const TZevSyntaxParser &n = FLines[size_t(k)]->Parser;
        if (n.Tokens.empty())
            continue;
        const TToken f = n.FirstKind();
        const bool sOpen = out == tokMLCommentBeg || out == tokELCommentBeg;
        const bool fOpen = f == tokMLCommentBeg || f == tokELCommentBeg;
        return (sOpen && f != out) || (fOpen && f != out);
    }
    return false;
}

void TZevRudMemoStrings::MarkDirty(int From, int To)
{
    FDirtyFrom = FDirtyFrom < 0 ? From : std::min(FDirtyFrom, From);
    FDirtyTo = std::max(FDirtyTo, To);
}

void TZevRudMemoStrings::Reparse(bool Full, bool NotifyRows)
{
    // Each line remembers the state it was tokenised with; a line is tokenised again when its
    // text changed or the state handed to it changed, so the result always equals a full pass.
    // Lines before the first edited one are unchanged; the walk ends past the last edited line
    // as soon as the state handed on is the one the next line already had.
    const TZevSyntaxAttributes *attrs = Owner->SyntaxAttributes.get();
    size_t from = 0;
    if (!Full) {
        if (FDirtyFrom < 0) {
            ChangeFlags &= uint8_t(~(cfLinesEdited | cfFullReparse));
            return;
        }
        from = size_t(std::clamp(FDirtyFrom, 0, Count()));
    }
    uint8_t state = from > 0 ? FLines[from - 1]->Parser.StateOut() : uint8_t(tokText);
    for (size_t i = from; i < FLines.size(); ++i) {
        TZevSyntaxParser &p = FLines[i]->Parser;
        if (Full || p.NeedsParse || p.StateIn != state) {
            p.Parse(FLines[i]->Text, int(i), attrs, state);
            Measure(int(i));
            if (NotifyRows)
                Owner->MarkLineDirty(int(i));
        } else if (int(i) > FDirtyTo)
            break;
        state = p.StateOut();
    }
    FDirtyFrom = FDirtyTo = -1;
    ChangeFlags &= uint8_t(~(cfLinesEdited | cfFullReparse));
}

void TZevRudMemoStrings::NewDocument()
{
    Clear();
    Owner->Reset();
    SetFileName("Untitled" + std::to_string(UntitledCounter) + ".txt");
    Untitled = true;
    ++UntitledCounter;
    ChangeFlags = 0;
    Owner->Changed(ciText | ciSelection | ciSections | ciUndoStack);
}

bool TZevRudMemoStrings::ChangedOnDisk() const
{
    if (!FDiskDigest)
        return false;
    const std::optional<size_t> now = FileDigest(FFileName);
    return now && *now != *FDiskDigest;
}

bool TZevRudMemoStrings::GoneFromDisk() const
{
    return FDiskDigest && !FileExists(FFileName);
}

void TZevRudMemoStrings::SetFileName(const AnsiString &Name)
{
    FFileName = Name;
    FDiskDigest.reset();
    if (Owner->HasOption(smoShowFileNameInTabSheet)) {
        const size_t p = Name.find_last_of("\\/");
        Owner->SetTabCaption(p == AnsiString::npos ? Name : Name.substr(p + 1));
    }
}

void TZevRudMemoStrings::SetModified(bool Value)
{
    if (FModified == Value)
        return;
    FModified = Value;
    Owner->Changed(ciText);
}

int64_t TZevRudMemoStrings::OffsetOfPoint(int Col, int Line) const
{
    int64_t off = 0;
    for (int i = 0; i < Line && i < Count(); ++i)
        off += int64_t(FLines[size_t(i)]->Text.size()) + 2;
    return off + Col;
}

TPoint TZevRudMemoStrings::PointOfOffset(int64_t Offset) const
{
    if (FLines.empty())
        return {0, 0};
    for (size_t i = 0; i < FLines.size(); ++i) {
        const int64_t len = int64_t(FLines[i]->Text.size()) + 2;
        if (len > Offset)
            return {int(Offset), int(i)};
        Offset -= len;
    }
    return {int(FLines.back()->Text.size()), Count() - 1};
}
