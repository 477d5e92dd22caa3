#include "generator/Ufunc5sPrivate.h"

#include "generator/Ufunc5sFit.h"

#include "generator/Ufunc5sText.h"
#include "generator/DocumentFont.h"

#include "formula/ExprMake.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileSize.h"
#include "platform/Images.h"
#include "platform/Numbers.h"
#include "platform/QtCanvas.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>
#include <set>

using namespace gen;

namespace {


// Keeps CurFontName of the formula context equal to the state's while a pass runs.
void SyncContextFont(const TGeneratorState &s) { GeneratorContext().CurFontName = s.CurFontName; }

// A line that opens with a state tag ("[sh]", "[pg]", "[sz](", "[fn](") and goes on with text:
// the tag with its argument, and the text after it. False when nothing but blanks follows.
bool SplitStateTag(const AnsiString &t, AnsiString &tag, AnsiString &rest)
{
    for (std::string_view name : {"[sh]", "[pg]", "[sz]", "[fn]"}) {
        if (!Starts(t, name))
            continue;
        size_t end = name.size();
        if (end < t.size() && t[end] == '(') {
            int close = FindClosingBracket(t, "(", ")", int(end) + 1);
            if (close == 0)
                return false;
            end = size_t(close);
        } else if (name == "[fn]") {
            return false;
        }
        rest = TrimLeft(t.substr(end));
        if (IsBlank(rest))
            return false;
        tag = t.substr(0, end);
        return true;
    }
    return false;
}

// The line-start tags written after the start of a line, where they take no effect (each once);
// undrawn gets those of them that the print leaves out as well (the rest print as text). The
// line's own tag does not count, nor its leading bookmarks and state tags, nor one inside a
// formula; lines of the tags whose argument may hold text are left alone. A bracket before a tag
// ("[[p]") is a literal one: the tag is named as the print takes it.
TStrings MisplacedLineStartTags(const AnsiString &line, TStrings &undrawn)
{
    static const char *const tags[] = {"[pp]", "[p]", "[h]", "[h1]", "[h2]", "[h3]", "[lh]", "[li]", "[sz]", "[sh]"};
    const AnsiString t = TrimLeft(ExpandLeadingSpTag(TrimLeft(line), " "));
    if (StartsAny(t, {"[po](", "[l]", "[g]", "[t]", "[o]"}))
        return {};
    size_t from = 0;
    for (bool more = true; more;) {
        more = false;
        from = std::min(t.find_first_not_of(' ', from), t.size());
        for (std::string_view lead : {"[m]", "[sz]", "[sh]", "[fn]", "[pg]"}) {
            if (t.compare(from, lead.size(), lead) != 0)
                continue;
            size_t end = from + lead.size();
            if (end < t.size() && t[end] == '(') {
                const int close = FindClosingBracket(t, "(", ")", int(end) + 1);
                if (close <= 0)
                    return {};
                end = size_t(close);
            }
            from = end;
            more = true;
            break;
        }
    }
    for (std::string_view own : tags)
        if (t.compare(from, own.size(), own) == 0) {
            from += own.size();
            break;
        }
    TStrings found;
    for (std::string_view tag : tags) {
        if (tag == "[li]") // a stray item tag is taken out of its line, which is set as text
            continue;
        for (size_t p = t.find(tag, from); p != AnsiString::npos; p = t.find(tag, p + 1))
            if (!IsInsideFormula(t, int(p) + 1)) {
                found.push_back(AnsiString(tag));
                if (UndrawnTagAt(t, p) != 0)
                    undrawn.push_back(AnsiString(tag));
                break;
            }
    }
    return found;
}

} // namespace

AnsiString MsgTagError() { return Ansi("Ошибка в параметре тега:\r\n"); }
AnsiString MsgEscAbort() { return Ansi("Пороцесс генерации прерван по Esc"); }

void TGeneratorState::Reset()
{
    for (TStrings *l : {&LayoutLines, &PageEnds, &PageSpans, &BookmarkRecs, &LinkTargets, &LinkLefts, &LinkRights,
                        &LinkTops, &LinkBottoms, &LinkRecs, &TopColontTexts, &DownColontTexts, &LineTops,
                        &LineBottoms, &LineIndexes})
        l->clear();
    PageEntries.clear();
    PrnLineTops.clear();
    ScrLineTops.clear();
    TableLinkBase.clear();
    TableRoomLefts.clear();
    ListColumns.clear();
    ListColumnRights.clear();
    InsideLabels.clear();
    ListsBelowPicture.clear();
    BlocksBelowRow.clear();
    Tables.clear();
    PreviewImages.clear();
    ShownPages.clear();
    FontSizeDelta = 0;
    PageCount = 0;
    CarryFlagB = false;
    CurSourceLine.clear();
    FormulaLines.clear();
}

namespace {

// The builder's cause with its place counted from the first character of the formulas
// first..last of the line as written (after "[s]"): e.Written counts in their builder's form
// (glued letters as "String(...)&" parts, formulas back to back joined by "&"). A place in a glued
// part or a joint is the nearest end of the formula text beside it.
AnsiString WrittenCause(const EIncorrectExpr &e, const AnsiString &line, const std::vector<TFormulaSpan> &spans,
                        size_t first, size_t last)
{
    AnsiString cause = e.Message();
    const AnsiString given = std::to_string(e.Position);
    if (e.Written <= 0 || !cause.ends_with(given))
        return cause;
    const size_t w = size_t(e.Written - 1), start = line.find("[s]", spans[first].Begin) + 3;
    size_t at = 0, column = AnsiString::npos, previousEnd = start;
    for (size_t k = first; k <= last && column == AnsiString::npos; ++k) {
        const TFormulaSpan &f = spans[k];
        const size_t open = line.find("[s]", f.Begin) + 3, close = line.rfind("[/s]", f.End);
        const size_t from = at + (IsBlank(line.substr(f.Begin, open - 3 - f.Begin)) ? 0 : f.Text.find(")&") + 2);
        if (w < from)
            column = previousEnd;
        else if (w < from + (close - open))
            column = open + (w - from);
        at += f.Text.size() + 1;
        previousEnd = close;
    }
    if (column == AnsiString::npos)
        column = previousEnd;
    return cause.substr(0, cause.size() - given.size()) + std::to_string(column - start + 1);
}

} // namespace

AnsiString FormulaSlipMessage(const TGeneratorState &state, const EIncorrectExpr &e, const TStrings *lines)
{
    const AnsiString head = Ansi("Процесс прерван, ошибка набора в строке:\r\n");
    // The formula as given to the builder: one of them, or several written back to back in a
    // line, joined by "&".
    for (size_t index : state.FormulaLines) {
        if (!lines || e.Formula.empty() || index >= lines->size())
            break;
        const AnsiString line = TrimRight((*lines)[index]);
        const std::optional<std::vector<TFormulaSpan>> spans = FormulaSpans(line);
        for (size_t i = 0; spans && i < spans->size(); ++i) {
            AnsiString joined = (*spans)[i].Text;
            size_t j = i;
            while (joined != e.Formula && j + 1 < spans->size() && Starts(e.Formula, joined + "&" + (*spans)[j + 1].Text))
                joined += "&" + (*spans)[++j].Text;
            if (joined != e.Formula)
                continue;
            const size_t open = line.find("[s]", (*spans)[i].Begin), close = line.rfind("[/s]", (*spans)[j].End) + 4;
            return head + line + "\r\n" + Ansi("Формула \"") + line.substr(open, close - open) + "\"\r\n" +
                   WrittenCause(e, line, *spans, i, j);
        }
    }
    return head + state.CurSourceLine + "\r\n" + e.Message();
}

TScreenPass::TScreenPass(TGeneratorState &state, TSpecSetParams &params, IGeneratorHost &host)
    : S(state), P(params), Host(host)
{
}

TScreenPass::~TScreenPass() = default;

void TScreenPass::TagError(const AnsiString &tag)
{
    ShowWarning(MsgTagError() + tag);
    Host.Gauge(1, 0, 0, false);
    Failed = true;
}

// ---------------------------------------------------------------- phase 1

bool TScreenPass::Phase1(const TStrings &lines)
{
    S.Reset();
    Failed = false;
    SavedSizeDelta = 0;
    S.LogoEnabled = P.cbLogotVisible && P.cbLogot;
    // A logo file too large to be read is left off the pages; the user is told which.
    if (S.LogoEnabled)
        for (const bool first : {false, true})
            if (const AnsiString why = FileTooLargeReason(LogoFileName(first), MaxPictureFileBytes); !why.empty())
                ShowWarning(Ansi("Файл логотипа не читается\r\n") + LogoFileName(first) + "\r\n" + why);
    size_t start = 0;
    if (!lines.empty() && ReadDocumentHeader(lines[0], P))
        start = 1;
    // rgFontClick: the document font and size.
    S.BaseFontName = P.FontNameOfChoice();
    S.CurFontName = S.BaseFontName;
    int size = P.SizeOfChoice();
    P.BaseFSize = P.BasePSize = size;
    P.BaseFontName = S.BaseFontName;
    S.BaseFSize = S.BasePSize = S.CurFSize = S.CurPSize = size;
    S.PosTolerance = 5;
    S.ScreenDivX = 6.0;
    S.ScreenDivY = 5.9;
    static const char *fontWords[] = {"Arl", "Cur", "Rom"};
    static const char *sizeWords[] = {"L", "M", "S"};
    Host.SetStatus(0, AnsiString(fontWords[std::clamp(P.rgFont, 0, 2)]) + " # " +
                          (P.rgSize == 3 ? AnsiString(IntToStr(P.seFontSize)) : AnsiString(sizeWords[P.rgSize])));
    SyncContextFont(S);

    // Comments out, the rest kept.
    Src.clear();
    SrcLineNo.clear();
    bool block = false;
    size_t opened = 0; // the line that opened the block in hand
    for (size_t i = start; i < lines.size(); ++i) {
        AnsiString t = TrimLeft(lines[i]);
        if (Starts(t, "//"))
            continue;
        if (Starts(t, "{")) {
            if (!block)
                opened = i;
            block = true;
            continue;
        }
        if (Starts(t, "}")) {
            block = false;
            continue;
        }
        if (!block) {
            Src.push_back(lines[i]);
            SrcLineNo.push_back(int(i) + 1);
        }
    }
    // A block that the document never closes takes the rest of it, as the rule says; the user
    // is told where it opened.
    if (block)
        ShowWarning(Ansi("Не закрыт блок комментариев, открытый в строке ") + IntToStr(int64_t(opened) + 1) +
                    ":\r\n" + lines[opened] + "\r\n" + Ansi("(текст после нее не выводится)"));
    // A document of comments only is one blank page.
    if (Src.empty())
        Src.push_back("");
    const AnsiString &lastKept = Src.back();
    if (Starts(lastKept, "[t]") || Starts(lastKept, "[g]") || Starts(lastKept, "[/l]"))
        Src.push_back("");
    for (size_t k = 0; k < Src.size(); ++k)
        if (Has(Src[k], "[s]")) {
            if (k < SrcLineNo.size())
                S.FormulaLines.push_back(size_t(SrcLineNo[k] - 1));
            CheckFormulaTags(Src[k]);
        }
    // A line-start tag after the start of a line makes no paragraph, heading, item or change:
    // the line is set as text, and named.
    for (size_t k = 0; k < Src.size(); ++k) {
        TStrings undrawn;
        const TStrings named = MisplacedLineStartTags(Src[k], undrawn);
        AnsiString gone;
        for (const AnsiString &u : undrawn)
            gone += (gone.empty() ? Ansi("\r\n(не выводится: ") : AnsiString(", ")) + u;
        WarnAtSource(Ansi("Тег не в начале строки, строка "), int(k), Ansi("(не действует: "), named,
                     gone.empty() ? gone : gone + ")");
    }
    for (AnsiString &l : Src) // a stray item tag makes no item: the line is text
        if (Has(l, "[li]"))
            l = WithoutStrayItemTags(l);

    // The page device.
    S.PageWidthPx = PageDevice.Width;
    S.PageHeightPx = PageDevice.Height;
    double pxcmY = PageDevice.PixelsPerInchY / 2.54, pxcmX = PageDevice.PixelsPerInchX / 2.54;
    L = int(Round(1.7 * pxcmX));
    T = int(Round(2.1 * pxcmY));
    H = S.PageHeightPx - 2 * T;
    W = S.PageWidthPx - 2 * L;
    S.LeftMargin = L, S.TopMargin = T, S.TextWidth = W, S.TextHeight = H;
    S.PdfPageWidthPt = int(Round(S.PageWidthPx / (PageDevice.PixelsPerInchX / 72.0)));
    S.PdfPageHeightPt = int(Round(S.PageHeightPx / (PageDevice.PixelsPerInchY / 72.0)));
    W0 = W;
    L0 = L;
    BlockGap = int(Round(L / 3.0));
    SpaceMetrics(Prn(), S.CurFontName, S.CurPSize, PrnSpaceW, PrnSpaceH);
    S.PageBottomSlack = 0;
    Y = T;
    Page = 1;
    S.PageCount = 1;
    ShA = ShB = 0;
    SameLine = false;
    LastHeight = 0;
    Zone = TPictureZone{};
    Obj = TOpenObject{};
    ListLevels.clear();
    ListLevel = -1;
    ListMarkName.clear();
    ListMarkCount = 0;
    List = TListDraw{};
    S.PageEntries.push_back({S.CurFontName, S.FontSizeDelta, 0, 0});
    Host.Gauge(1, 0, int(Src.size()), true);

    // Numbers in tags that no page could hold stop the pass before anything is laid out.
    TTagNumbers tags{S.BaseFontName, S.CurPSize, W0, [&](const AnsiString &font, int size) {
                         int w = 1, h = 1;
                         SpaceMetrics(Prn(), font, size, w, h);
                         return w;
                     }};
    tags.Font = S.CurFontName;
    tags.Delta = S.FontSizeDelta;
    for (const AnsiString &l : Src) {
        AnsiString bad = TagNumberOutOfRange(l, tags);
        if (!bad.empty()) {
            S.CurSourceLine = TrimRight(l);
            TagError(bad);
            break;
        }
    }

    I = 0;
    const int count = int(Src.size());
    while (I < count && !Failed) {
        if (ProcessMessages()) {
            ShowMessage(MsgEscAbort());
            Failed = true;
            break;
        }
        Host.Gauge(1, I + 1, count, true);
        AnsiString line = TrimRight(Src[size_t(I)]);
        S.CurSourceLine = line;
        int before = I;
        Dispatch1(line);
        I = std::clamp(I, before + 1, count);
    }
    if (!Failed)
        ListEndOfText();
    // The end of the last page (never below the previous page end).
    int n = int(S.LayoutLines.size());
    if (S.PageEnds.empty() || StrToIntDef(S.PageEnds.back(), 0) < n)
        S.PageEnds.push_back(IntToStr(n));
    if (n == 0) { // nothing laid out: one blank page
        S.LayoutLines.push_back("");
        S.PageEnds.back() = "1";
    }
    Src.clear();
    if (Failed) {
        if (!Host.SetPreviewStatus(Ansi("Процесс прерван (ошибка генерации)")))
            ShowError(Ansi("Процесс прерван, ошибка набора в строке:\r\n") + S.CurSourceLine);
        return false;
    }
    S.PageCount = int(S.PageEnds.size());
    S.PageEntries.resize(S.PageEnds.size(), S.PageEntries.back());
    WarnTitles();
    return true;
}

void TScreenPass::WarnTitles()
{
    const int size = TitleSize(P);
    for (const bool top : {true, false}) {
        if (!(top ? P.cbTopColont : P.cbDownColont))
            continue;
        const AnsiString written = top ? P.cmbTopColont : P.cmbDownColont;
        AnsiString text = written;
        TStrings targets, lefts, rights, tops, bottoms, recs; // its links: slots of its own
        if (!RegisterLinks(text, {targets, lefts, rights, tops, bottoms, recs}))
            continue; // the preview names the bad tag
        TStrings lost, cut;
        auto add = [](TStrings &to, const TStrings &from) {
            for (const AnsiString &t : from)
                if (std::find(to.begin(), to.end(), t) == to.end())
                    to.push_back(t);
        };
        // Pages alike in what places their title are planned once.
        std::set<std::vector<int>> seen;
        for (int page = (top ? P.cbTopOnePage : P.cbDownOnePage) ? 1 : 2; page <= S.PageCount; ++page) {
            const int n = P.seStartNum + page - 1;
            const bool logo = FirstPageLogo(S, page);
            const TNumberPlace number =
                NumberPlace(P, S.BaseFontName, page, size, S.LeftMargin, S.LeftMargin + S.TextWidth, logo);
            const int pitch = TitleBodyPitch(S, page);
            if (!seen.insert({n % 2, n == 1, logo, number.Shown, number.Top, number.Left, number.Right, pitch}).second)
                continue;
            const TTitlePlan plan = PlanTitle(P, text, {top, page, size, number, pitch, logo, S.LeftMargin, S.TopMargin,
                                                        S.TextWidth, S.TextHeight});
            add(lost, plan.Lost);
            add(cut, plan.Cut);
        }
        if (lost.empty() && cut.empty())
            continue;
        auto list = [](const TStrings &items) {
            AnsiString out;
            for (const AnsiString &t : items)
                out += (out.empty() ? "" : ", ") + t;
            return out;
        };
        AnsiString message = Ansi(top ? "Верхний колонтитул не помещается на листе:\r\n"
                                      : "Нижний колонтитул не помещается на листе:\r\n") +
                             written;
        if (!lost.empty())
            message += Ansi("\r\n(не выводится: ") + list(lost) + ")";
        if (!cut.empty())
            message += Ansi("\r\n(обрезается: ") + list(cut) + ")";
        ShowWarning(message);
    }
}

void TScreenPass::Dispatch1(AnsiString line)
{
    AnsiString t = TrimLeft(line);
    // The tag takes effect and the text after it goes on as a line of its own, never dropped.
    if (AnsiString tag, rest; SplitStateTag(t, tag, rest)) {
        Dispatch1(tag);
        if (Failed)
            return;
        I--; // the tag's handler stepped past this source line, which now holds the text
        Src[size_t(I)] = rest; // the families read the line again from the source
        S.CurSourceLine = rest;
        Dispatch1(rest);
        return;
    }
    if (Starts(t, "[po](")) {
        int open = int(t.find('(')) + 1;
        if (FindClosingBracket(t, "(", ")", open) <= 0) {
            Failed = true;
            return;
        }
        S.LayoutLines.push_back(line);
        I++;
        return;
    }
    if (Starts(t, "[sh]")) {
        ApplyShift(t, false);
        S.LayoutLines.push_back(t);
        I++;
        return;
    }
    if (Starts(t, "[pg]")) {
        NewPage(int(S.LayoutLines.size()));
        I++;
        return;
    }
    if (Starts(t, "[sz]")) {
        SizeBeforeLine[int(S.LayoutLines.size())] = S.FontSizeDelta;
        ApplySize(t, false);
        S.LayoutLines.push_back(t);
        I++;
        return;
    }
    if (Starts(t, "[fn](")) {
        ApplyFont(t);
        S.LayoutLines.push_back(t);
        I++;
        return;
    }
    // A bookmark in front of any structural tag: recorded, and the rest dispatched again.
    if (Starts(t, "[m](")) {
        AnsiString rest = t;
        if (!TakeBookmark(rest))
            return;
        AnsiString r = TrimLeft(rest);
        bool structural = false;
        for (const char *tag : {"[t]", "[g]", "[li]", "[o]", "[pg]", "[l]", "[/l]", "[lh]", "[ld](", "[h]", "[h1]",
                                "[h2]", "[h3]", "[sh]", "[sz]", "[fn](", "[po](", "[p]", "[pp]", "[/o]"})
            if (Starts(r, tag))
                structural = true;
        if (Has(r, "[p]") || Has(r, "[pp]"))
            structural = true;
        if (r.empty()) {
            I++;
            return;
        }
        if (Starts(r, "[lh]") && ListLevel >= 0) // a list header's bookmark goes on to its items
            ListMarkName = GetField(S.BookmarkRecs.back(), "%", 1);
        if (structural) {
            Src[size_t(I)] = rest; // the families read the line again from the source
            Dispatch1(rest);
            return;
        }
        PlainLine(rest);
        I++;
        return;
    }
    for (const char *tag : {"[h]", "[h1]", "[h2]", "[h3]"})
        if (Starts(t, tag)) {
            Heading1(line);
            return;
        }
    if (Starts(t, "[l]")) {
        ListOpen1(line);
        return;
    }
    if (Starts(t, "[li]")) {
        ListItem1(line);
        return;
    }
    if (Starts(t, "[/l]")) {
        ListClose1(line);
        return;
    }
    if (Starts(t, "[ld](") && ListLevel >= 0) {
        ListColumn1(line);
        return;
    }
    if (Starts(t, "[lh]")) {
        ListHeader1(line);
        return;
    }
    if (Starts(line, "[g]")) {
        Picture1(line);
        return;
    }
    if (Starts(line, "[o]") || Starts(line, "[/o]")) {
        Object1(line);
        return;
    }
    if (Starts(line, "[t]")) {
        Table1(line);
        return;
    }
    if (StartsAny(TrimLeft(ExpandLeadingSpTag(t, " ")), {"[p]", "[pp]"})) {
        Paragraph1(line);
        return;
    }
    if (Has(line, "[ml]") || Has(line, "[fl]")) { // a centred or filled line is a paragraph of its own
        AnsiString one = "[pp]" + t;
        if (!Ends(TrimRight(one), "[/p]"))
            one = TrimRight(one) + "[/p]";
        Src[size_t(I)] = one;
        Paragraph1(one);
        return;
    }
    PlainLine(line);
    I++;
}

bool TScreenPass::TakeBookmark(AnsiString &line)
{
    int first = FirstNonSpace(line);
    if (first <= 0 || line.compare(size_t(first - 1), 4, "[m](") != 0)
        return true;
    int close = FindClosingBracket(line, "(", ")", first + 3);
    if (close <= 0) {
        TagError(line);
        return false;
    }
    AnsiString name = line.substr(size_t(first + 3), size_t(close - first - 4));
    if (name.empty() || Has(name, "%")) { // "%" would break the record's fields
        TagError(line.substr(size_t(first - 1), size_t(close - first + 1)));
        return false;
    }
    AddBookmark(name);
    line = line.substr(size_t(close));
    return true;
}

void TScreenPass::AddBookmark(const AnsiString &name)
{
    S.BookmarkRecs.push_back(name + "%" + IntToStr(Y) + "%" + IntToStr(Page));
}

bool TScreenPass::RewriteLinks(AnsiString &line)
{
    AnsiString bad;
    if (RegisterLinks(line, {S.LinkTargets, S.LinkLefts, S.LinkRights, S.LinkTops, S.LinkBottoms, S.LinkRecs}, &bad))
        return true;
    TagError(bad);
    return false;
}

void TScreenPass::ApplyShift(const AnsiString &line, bool phase2)
{
    int a = 0, b = 0;
    ParseShadowTag(line, a, b); // b = a + second part
    a = std::min(a, MaxTagCount);
    b = std::clamp(b, a, 2 * MaxTagCount);
    ShA = a;
    ShB = b - a;
    if (!phase2) {
        L = L0 + a * PrnSpaceW;
        W = W0 - b * PrnSpaceW;
    } else {
        L = L0 + ScreenIndent(a);
        PaperIndent = PrinterIndent(a);
        W = W0 - b * PrnSpaceW;
    }
}

// The blanks of the current font as paper sets them, in screen pixels: a whole-pixel screen blank
// would move the indented lines off their place on paper.
int TScreenPass::ScreenIndent(int spaces)
{
    return spaces == 0 ? 0 : int(Round(PrinterIndent(spaces) / S.ScreenDivX));
}

int TScreenPass::PrinterIndent(int spaces)
{
    if (spaces == 0)
        return 0;
    int w = 0, h = 0;
    SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, w, h);
    return spaces * w;
}

void TScreenPass::ApplySize(const AnsiString &line, bool phase2)
{
    AnsiString v = GetSizeTag(TrimLeft(line));
    if (v.empty() || !IsInteger(v))
        return;
    S.FontSizeDelta = ClampedInt(v, MinSizeOffset, MaxSizeOffset, S.FontSizeDelta);
    if (!phase2) {
        int w, h;
        SpaceMetrics(Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta, w, h);
    } else {
        SpaceMetrics(Scr(), S.CurFontName, S.CurFSize + S.FontSizeDelta, ScrSpaceW, ScrSpaceH);
    }
}

void TScreenPass::ApplyFont(const AnsiString &line)
{
    ApplyFontTag(line, {S.CurFontName, S.FontSizeDelta, SavedSizeDelta, ListBaseFont(List, S.BaseFontName)});
    SyncContextFont(S);
}

void TScreenPass::NewPage(int layoutIndex)
{
    // Never a page without lines: a break at or before the previous page end is dropped.
    int previous = S.PageEnds.empty() ? 0 : StrToIntDef(S.PageEnds.back(), 0);
    if (layoutIndex <= previous)
        return;
    Page++;
    Y = T;
    Flow = TListFlow{}; // nothing stands beside anything across a page end
    S.PageEnds.push_back(IntToStr(layoutIndex));
    S.PageEntries.push_back({S.CurFontName, S.FontSizeDelta, ShA, ShB});
    if (Obj.Open && ObjOpenIndex < layoutIndex) // an object runs over the page end: it goes on there
        S.PageEntries.back().ObjectOpen = ObjOpenIndex;
    S.PageEntries.back().ListHeader = ListHeaderLine;
    S.PageEntries.back().Heading = HeadingLine;
    S.PageEntries.back().SavedSizeDelta = SavedSizeDelta;
    // The levels of a list opened before the page starts run on to it; those opened on it (moved
    // there with the frame that holds them) open there.
    size_t running = List.Opens.size();
    while (running > 0 && List.Opens[running - 1] >= layoutIndex)
        --running;
    if (ListLevel >= 0 && (running > 0 || List.Opens.empty())) { // a list runs on: its part on this page starts at the top
        List.Top = List.Bottom = T;
        TPageEntry &e = S.PageEntries.back();
        e.ListDepth = List.Opens.empty() ? ListLevel + 1 : int(running);
        e.ListShift = List.Shift;
        e.ListPercent = List.Percent;
        e.ListMono = List.Mono;
        const size_t levels = std::min(List.Opens.empty() ? List.Widths.size() : running, List.Widths.size());
        e.ListWidths.assign(List.Widths.begin(), List.Widths.begin() + std::ptrdiff_t(levels));
        e.ListOpens.assign(List.Opens.begin(), List.Opens.begin() + std::ptrdiff_t(running));
    }
    S.PageCount = Page;
}

void TScreenPass::PlaceLine(int height, int layoutIndex, bool moveBookmark, int mid)
{
    if (SameLine) {
        Y -= LastHeight;
        SameLine = false;
        if (mid >= 0) { // on the midline of the row: the row is as high as its pieces need
            RowBand1.Add(height, mid);
            height = std::max(LastHeight, RowBand1.Height());
        }
    } else {
        RowBand1 = {};
        if (mid >= 0)
            RowBand1.Add(height, mid);
    }
    if (Y + height > H + T + S.PageBottomSlack && Obj.Open && ObjectPageEnd(height))
        return;
    if (Y + height > H + T + S.PageBottomSlack) {
        int y = Y;
        int pagesBefore = Page;
        NewPage(layoutIndex);
        if (Page != pagesBefore && moveBookmark && !S.BookmarkRecs.empty()) {
            AnsiString &rec = S.BookmarkRecs.back();
            if (GetField(rec, "%", 2) == IntToStr(y) && GetField(rec, "%", 3) == IntToStr(pagesBefore))
                rec = GetField(rec, "%", 1) + "%" + IntToStr(T) + "%" + IntToStr(Page);
        }
    }
    if (layoutIndex >= 0) {
        if (S.PrnLineTops.size() <= size_t(layoutIndex))
            S.PrnLineTops.resize(size_t(layoutIndex) + 1, {0, 0});
        S.PrnLineTops[size_t(layoutIndex)] = {Y, Page};
    }
    Y += height;
    LastHeight = height;
}

void TScreenPass::SetLines(const TStrings &lines, int firstIndex, bool moveBookmark, int extraSize)
{
    for (size_t k = 0; k < lines.size() && !Failed; ++k) {
        const AnsiString &piece = lines[k];
        if (Trim(piece) == "[&]") {
            SameLine = true;
            continue;
        }
        if (Starts(TrimLeft(piece), "[fn](")) { // a font line takes no room; text around a tag is drawn
            ApplyFont(piece);
            continue;
        }
        AnsiString measured = LinksToText(piece); // links measure as their text
        int h = 0, mid = 0;
        try {
            PExpr chain = BuildChain(measured, Prn(), S.CurFontName, S.CurPSize + S.FontSizeDelta + extraSize);
            h = chain ? chain->GetHeight() : 0;
            mid = chain ? chain->GetMidLineUp() : 0;
        } catch (const EIncorrectExpr &) {
            h = PrnSpaceH;
        }
        if (h <= 0)
            h = PrnSpaceH;
        LinesAfter = int(lines.size() - k - 1);
        PlaceLine(h, firstIndex + int(k), moveBookmark, mid);
    }
    LinesAfter = 0;
}

void TScreenPass::PlainLine(AnsiString line)
{
    bool marked = Starts(TrimLeft(line), "[m](");
    if (!TakeBookmark(line))
        return;
    if (marked && IsBlank(line))
        return;
    if (!RewriteLinks(line))
        return;
    // A font change inside the line applies as in a paragraph: the line is set as one, its text
    // in the other font joined on its rows, and broken where it is wider than the text.
    TStrings group, wide;
    std::vector<bool> set; // the breaking set the line (and told what it leaves too wide)
    for (const AnsiString &g : SplitAfterBreaks(line)) {
        AnsiString tag, rest;
        const AnsiString t = TrimLeft(g);
        if (!Has(g, "[fn](") || (Starts(t, "[fn](") && !SplitStateTag(t, tag, rest))) {
            group.push_back(g);
            set.push_back(false);
            continue;
        }
        const bool br = Ends(TrimRight(g), "[br]");
        TStrings in{LeadingSpacesToSpTag(br ? TrimRight(g).substr(0, TrimRight(g).size() - 4) : g)}, out;
        TBreakEnv env{S, P.seAbzSize};
        env.BreakLongWords = true;
        BreakParagraph(env, Prn(), S.CurFontName, S.CurPSize, in, out, W, false, 0);
        if (br && !out.empty())
            out.back() += "[br]";
        group.insert(group.end(), out.begin(), out.end());
        set.resize(group.size(), true);
        wide.insert(wide.end(), env.Overwide.begin(), env.Overwide.end());
    }
    int first = int(S.LayoutLines.size());
    for (const AnsiString &g : group)
        S.LayoutLines.push_back(g);
    SetLines(group, first, true);
    // Else a plain line is not broken: one that stays wider than the text once its gaps are
    // narrowed, as it is drawn, is named.
    const int size = S.CurPSize + S.FontSizeDelta;
    for (size_t k = 0; k < group.size(); ++k) {
        const AnsiString &g = group[k];
        if (set[k] || Has(g, "[fn](") || DrawnLineWidth(Prn(), S.CurFontName, size, g) <= W)
            continue;
        bool fits = false;
        NarrowLine(Prn(), S.CurFontName, size, g, W, &fits);
        if (!fits)
            wide.push_back(g);
    }
    WarnWideLines(wide);
}

void TScreenPass::WarnWideLines(const TStrings &lines)
{
    TStrings lost;
    for (const AnsiString &l : lines)
        lost.push_back(StripStyleTags(LinksToText(l), false));
    WarnAtSource(Ansi("Строка шире текста, строка "), I, Ansi("(выходит за поля: "), lost);
}

// ---------------------------------------------------------------- entry points

TGeneratorState &GeneratorState()
{
    static TGeneratorState state;
    return state;
}

TSpecSetParams &DocumentParams()
{
    static TSpecSetParams params;
    return params;
}

bool LayoutDocument(TGeneratorState &state, const TStrings &lines, TSpecSetParams &params, IGeneratorHost &host)
{
    TGeneratorContextGuard guard;
    TScreenPass pass(state, params, host);
    bool ok = false;
    try {
        ok = pass.Phase1(lines);
    } catch (const EIncorrectExpr &e) {
        ShowError(FormulaSlipMessage(state, e, &lines));
        ok = false;
    } catch (const std::bad_alloc &) {
        // The half-made layout is let go at once, so that the message and what follows have room.
        const int page = pass.Page;
        state.Reset();
        TStrings().swap(state.LayoutLines);
        std::vector<TPageEntry>().swap(state.PageEntries);
        ShowError(Ansi("Недостаточно памяти для разметки страницы ") + IntToStr(page));
        ok = false;
    }
    host.Gauge(1, 0, 0, false);
    return ok;
}

TGenerateResult GenerateDocument(TGeneratorState &state, const TStrings &lines, TSpecSetParams &params,
                                 IGeneratorHost &host, int drawSlots)
{
    SetEscPressed(false);
    if (!LayoutDocument(state, lines, params, host))
        return TGenerateResult::Failed;
    ShowGatheredWarnings(); // the layout's warnings are seen before the pages are chosen
    for (;;) {
        std::optional<AnsiString> range = host.ChoosePages(state.PageCount);
        if (!range) {
            host.Gauge(1, 0, 0, false);
            host.Gauge(2, 0, 0, false);
            host.SetStatus(4, "");
            return TGenerateResult::Cancelled;
        }
        if (!ChosenPages(state, *range).empty())
            return DrawPreview(state, *range, params, host, drawSlots);
        ShowMessage(Ansi("Неправильно задан диапазон страниц"));
    }
}
