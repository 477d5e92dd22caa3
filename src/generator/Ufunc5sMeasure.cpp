/*
 * Turns a styled text into a chain of formula nodes and reads sizes off that chain. MapCharStyles
 * splits the text into runs with a code each; codes 0 to 7 become text nodes and code 9 goes
 * through the formula builder, then the nodes are linked into one list and WrapChain gives them a
 * canvas and a font. The metric, overhang, average width and link routines build such a chain,
 * read it and drop it. Sizes come out in pixels of the canvas passed in, so printer and screen
 * results must not be mixed without scaling. The default expression colour lives in the shared
 * generator context, so a routine that changes it has to put it back in order.
 */
#include "generator/Ufunc5sMeasure.h"

#include "formula/ExprMake.h"
#include "generator/Ufunc5sText.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Numbers.h"
#include "platform/PageCanvas.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <tuple>

TCanvas &PrinterCanvas() { return PageCanvas(); }

namespace {

// Codes 0 to 7 only. Code 9 also ends in null here, so a caller must send formula runs to the
// builder before it comes to this function.
PExpr MakeRunNode(const AnsiString &text, int code)
{
    switch (code) {
    case 0: return std::make_unique<TExprSimple>(text);
    case 1: return std::make_unique<TExprVar>(text);
    case 2: return std::make_unique<TExprCustomText>(text, TFontStyles(fsBold));
    case 3: return std::make_unique<TExprUnderText>(text, TFontStyles(fsUnderline));
    case 4: return std::make_unique<TExprItalUnderText>(text, TFontStyles(fsItalic | fsUnderline));
    case 5: return std::make_unique<TExprItalBoldText>(text, TFontStyles(fsBold | fsItalic));
    case 6: return std::make_unique<TExprBoldUnderText>(text, TFontStyles(fsBold | fsUnderline));
    case 7: return std::make_unique<TExprBoldItalUnderText>(text, TFontStyles(fsBold | fsItalic | fsUnderline));
    default: return nullptr;
    }
}

// "_up2_x" -> "x"; raise info into info.
AnsiString CutRaiseMarker(const AnsiString &text, TChainInfo *info)
{
    if (text.size() < 3 || (text.compare(0, 3, "_up") != 0 && text.compare(0, 3, "_dn") != 0))
        return text;
    // The position found counts from 1, which makes it also the 0-based index of the first
    // character after the marker. In "_up2_x" it is 5: the digits are the 5 - 4 = 1 character from
    // index 3, and the body starts at index 5. Without a second underscore the text is returned
    // whole and info is left alone.
    int close = FindClosingBracket(text, "_", "_", 1);
    if (close <= 0)
        return text;
    if (info) {
        // Over several formula runs the last marker decides the mode, while the level keeps the
        // largest number met.
        info->RaiseMode = text[1] == 'u' ? 1 : 2;
        AnsiString digits = text.substr(3, size_t(close - 4));
        if (IsDigits(digits) && digits.size() < 6)
            info->RaiseLevel = std::max(info->RaiseLevel, int(ParseInt(digits).value_or(0)));
    }
    return text.substr(size_t(close));
}

} // namespace

// A formula read to its end: where the builder stops before it (a blank between two parts), the
// rest is read on and joined, as "&" joins; a rest that does not read so is read with the blanks
// of the formula left out ("a + b"), and else is the formula's error.
static PExpr BuildWholeFormula(TExprBuilder &builder, const AnsiString &text)
{
    // An error in this first part goes straight to the caller; the second reading without blanks
    // is tried only once a first part has been read and a rest remains.
    PExpr first = builder.BuildExpr(text);
    AnsiString rest = builder.Unread();
    if (rest.empty())
        return first;
    try {
        while (!rest.empty()) {
            PExpr more = builder.BuildExpr(rest);
            // Each pass must leave a shorter rest than it was given, otherwise the loop would read
            // the same characters again without end.
            const AnsiString next = builder.Unread();
            if (next.size() >= rest.size())
                builder.RequireAllRead(); // no step forward
            if (!first)
                first = std::move(more);
            else if (more)
                first->AddNext(std::move(more));
            rest = next;
        }
        return first;
    } catch (EIncorrectExpr &e) {
        // The rest is the end of the text: its place is counted in the whole text.
        const size_t end = TrimRight(text).size();
        // The builder counts from the start of the rest. With a text of 10 characters and a rest
        // of the last 4, place 2 in the rest becomes 2 + (10 - 4) = 8 in the text.
        if (e.Written > 0 && end >= rest.size())
            e.Written += int(end - rest.size());
        AnsiString tight = text;
        tight.erase(std::remove(tight.begin(), tight.end(), ' '), tight.end());
        // A builder of its own reads the tight text, and it counts only if nothing is left unread.
        // An error from this attempt is dropped, because its place would refer to the text without
        // blanks.
        TExprBuilder other;
        try {
            PExpr whole = other.BuildExpr(tight);
            if (other.Unread().empty())
                return whole;
        } catch (const EIncorrectExpr &) {
        }
        // The inner handler has ended by now, so this passes on the first error, with its
        // corrected place, and not the one from the second attempt.
        throw;
    }
}

// Nodes come back as a list held by the first one; runs that give no node are skipped without
// breaking the list. A formula that cannot be read is not swallowed: EIncorrectExpr leaves this
// function with the run and the place in it filled in.
PExpr BuildStyledNodes(const AnsiString &text, const TChainOptions &options, TChainInfo *info, bool badRunText)
{
    if (text.empty())
        return nullptr;
    TStrings runs, codes, colours;
    MapCharStyles(text, runs, codes);
    if (options.SetColors)
        SplitColorTags(runs, codes, colours);
    PExpr first;
    TExprBuilder builder;
    for (size_t k = 0; k < runs.size(); ++k) {
        // The colour has to be current before the node of the run is made, so it is set at the top
        // of the pass.
        if (options.SetColors && k < colours.size())
            SetCurrentColor(colours[k]);
        AnsiString run = runs[k];
        // A run without a code counts as plain text, while a code that is no number becomes -1 and
        // so takes the bad run path.
        int code = k < codes.size() ? StrToIntDef(codes[k], -1) : 0;
        // An empty run still gets a node. In phase 2 it turns into a formula, which also means
        // that HasFormula is set for it.
        if (run.empty()) {
            if (options.Phase2) {
                run = "Space(1)";
                code = 9;
            } else {
                run.assign(1, ' '); // assign: GCC 12 warns falsely on "= literal" here
            }
        }
        // Space tags are expanded in text runs only; a formula reaches the builder as written.
        if (options.Phase2 && code != 9)
            run = ExpandSpTags(run, " ");
        PExpr node;
        if (code == 9) {
            if (run.find("Matrix") != AnsiString::npos || run.find("System") != AnsiString::npos)
                if (info)
                    info->HasMatrix = true;
            if (info)
                info->HasFormula = true;
            AnsiString body = CutRaiseMarker(run, info);
            // A run that is nothing but a marker, such as "_up2_", leaves no body, and a space
            // formula takes its place.
            if (body.empty())
                body = "Space(1)";
            try {
                node = SetOnFiner(BuildWholeFormula(builder, body)); // on the preview: as on paper, scaled
            } catch (EIncorrectExpr &e) {
                e.Formula = run; // which formula of the line, for the message
                // In "_up2_x+" the body is "x+", so place 2 in the body becomes 2 + 5 = 7 in the
                // run. When the body was replaced by the longer "Space(1)" there is no such
                // offset, and the size test leaves the place as it is.
                if (e.Written > 0 && body.size() <= run.size())
                    e.Written += int(run.size() - body.size()); // counted after the raise marker
                throw;
            }
        } else {
            node = MakeRunNode(run, code);
            // With badRunText the message becomes part of the line itself; without it the run
            // vanishes and adds nothing to the width.
            if (!node && badRunText)
                node = std::make_unique<TExprSimple>(Ansi("Недопустимый формат строки:\r\n") + run);
        }
        if (!node)
            continue;
        if (!first)
            first = std::move(node);
        else
            first->AddNext(std::move(node));
    }
    if (options.SetColors)
        GeneratorContext().ExprDefaultColor = clNone;
    return first;
}

// Takes over the nodes. The base font is set without any style, because bold, italic and underline
// belong to the single nodes.
PExpr WrapChain(PExpr nodes, TCanvas &canvas, const AnsiString &fontName, int size)
{
    if (!nodes)
        return nullptr;
    auto chain = std::make_unique<TExprChain>(std::move(nodes));
    chain->SetCanvas(&canvas);
    TFont f = chain->Font;
    f.Name = fontName.empty() ? AnsiString("Times New Roman") : fontName;
    f.Charset = RUSSIAN_CHARSET;
    f.Style = 0;
    f.PixelsPerInch = canvas.Font.PixelsPerInch;
    // A negative delta or a small scale can bring the size to zero or below, so 1 point is the
    // floor.
    f.SetSize(std::max(1, size));
    chain->SetFont(f);
    return chain;
}

PExpr BuildChain(const AnsiString &text, TCanvas &canvas, const AnsiString &fontName, int size,
                 const TChainOptions &options, TChainInfo *info)
{
    return WrapChain(BuildStyledNodes(text, options, info), canvas, fontName, size);
}

namespace {

int MetricOf(TExprClass &chain, int mode)
{
    switch (mode) {
    case 0: return chain.GetWidth();
    case 1: return chain.GetHeight();
    case 2: return chain.GetMidLineUp();
    case 3: return chain.GetPowerYPos();
    default: return 0;
    }
}

} // namespace

namespace {
std::atomic<uint64_t> Measured{0};
}

uint64_t MeasuredChars() { return Measured.load(std::memory_order_relaxed); }

// The size is summed first and scaled afterwards: size 12, delta 2 and extra 1 at scale 2 give 30
// points. A scale of 0 means no scaling, not a size of nothing.
int CanvasRichTextMetric(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &text, int mode,
                         int extraSize, double scale, int sizeDelta)
{
    if (text.empty() || mode < 0 || mode > 3)
        return 0;
    // Counts the text as handed in, tags included, and only for calls that go on to measure.
    // Relaxed order is enough for a running total that guards no other data.
    Measured.fetch_add(text.size(), std::memory_order_relaxed);
    int s = size + sizeDelta + extraSize;
    if (scale != 0)
        s = int(Round(s * scale));
    TChainOptions opt;
    opt.Phase2 = true;
    opt.SetColors = false;
    // Measuring can happen in the middle of a drawing pass, so the caller's default colour is kept
    // and restored once the nodes are built.
    TColor saved = GeneratorContext().ExprDefaultColor;
    GeneratorContext().ExprDefaultColor = clNone;
    // Colour tags change nothing in a width; they are left out as the drawing leaves them out.
    PExpr chain = WrapChain(BuildStyledNodes(StripStyleTags(text, true), opt, nullptr, false), canvas, fontName, s);
    GeneratorContext().ExprDefaultColor = saved;
    return chain ? MetricOf(*chain, mode) : 0;
}

TTextOverhang CanvasTextOverhang(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &text)
{
    TTextOverhang o;
    if (text.empty())
        return o;
    TChainOptions opt;
    opt.Phase2 = true;
    opt.SetColors = false;
    PExpr chain = WrapChain(BuildStyledNodes(StripStyleTags(text, true), opt, nullptr, false), canvas, fontName, size);
    // A text without nodes gives a null chain; the cast then gives null as well, and both
    // overhangs stay 0.
    auto *parent = dynamic_cast<TExprParent *>(chain.get());
    TExprClass *first = parent ? parent->GetSon() : nullptr;
    if (!first)
        return o;
    if (auto *t = dynamic_cast<TExprSimple *>(first))
        o.Left = t->Overhang(false);
    // The last node may be the first one too, in which case one letter run gives both values. An
    // end that is not a TExprSimple, such as a formula, keeps 0 on its side.
    if (auto *t = dynamic_cast<TExprSimple *>(first->Last()))
        o.Right = t->Overhang(true);
    return o;
}

int PrinterRichTextMetric(const AnsiString &fontName, int size, const AnsiString &text, int mode, int extraSize,
                          int sizeDelta)
{
    return CanvasRichTextMetric(PrinterCanvas(), fontName, size, text, mode, extraSize, 0, sizeDelta);
}

namespace {

// Character 2 stands for a quote inside the text. It has to be turned back before the text is
// split or its outer quotes are looked for.
AnsiString QuotesFromCode2(AnsiString text)
{
    for (char &c : text)
        if (c == '\x02')
            c = '"';
    return text;
}

bool GoodCode(int code) { return (code >= 0 && code <= 7) || code == 9; }

void WarnBadRun(const AnsiString &run) { ShowWarning(Ansi("Недопустимый формат строки:\r\n") + run); }

// Appends the node of one run to the list that first starts; a bad code is reported and skipped.
void AppendRun(PExpr &first, const AnsiString &run, int code)
{
    if (!GoodCode(code)) {
        WarnBadRun(run);
        return;
    }
    TExprBuilder builder;
    PExpr node = code == 9 ? SetOnFiner(BuildWholeFormula(builder, run)) : MakeRunNode(run, code);
    if (!node)
        return;
    if (!first)
        first = std::move(node);
    else
        first->AddNext(std::move(node));
}

} // namespace

// Measures a text that may stand in quotes: an opening quote of the first run and a closing one of
// the last run are left out of the width. Only the text nodes get extraSize; the space width used
// for leading blanks is taken at size plus sizeDelta.
void MeasureStyledText(TCanvas &canvas, const AnsiString &fontName, int size, int extraSize, const AnsiString &text,
                       int &width, int &height, int sizeDelta)
{
    width = 0;
    height = 0;
    int spaceW = 0, spaceH = 0;
    SpaceMetrics(canvas, fontName, size + sizeDelta, spaceW, spaceH);
    TStrings runs, codes;
    MapCharStyles(QuotesFromCode2(text), runs, codes);
    int lead = 0;
    PExpr first;
    for (size_t i = 0; i < runs.size(); ++i) {
        AnsiString run = ExpandSpTags(runs[i], " ");
        if (run.empty())
            run.assign(1, ' '); // assign: GCC 12 warns falsely on "= literal" here
        int code = i < codes.size() ? StrToIntDef(codes[i], -1) : 0;
        if (i == 0 && !run.empty() && run[0] == '"') {
            run.erase(0, 1);
            // A first run with only blanks after its quote becomes a plain offset instead of a
            // node. Three blanks at 5 pixels each give a lead of 15, added to the width at the end
            // even if no chain was built.
            if (IsBlank(run) && !run.empty()) {
                lead = int(run.size()) * spaceW;
                continue;
            }
        }
        if (i + 1 == runs.size() && !run.empty() && run.back() == '"') {
            run.pop_back();
            if (run.empty())
                continue;
        }
        AppendRun(first, run, code);
    }
    PExpr chain = WrapChain(std::move(first), canvas, fontName, size + sizeDelta + extraSize);
    if (chain) {
        height = chain->GetHeight();
        width = chain->GetWidth();
    }
    width += lead;
}

// The quoted first field is measured with extraSize and what follows it without. A text that does
// not begin with a quote is measured whole as the second kind.
void MeasureQuotedStyledText(TCanvas &canvas, const AnsiString &fontName, int size, int extraSize,
                             const AnsiString &text, int &width, int &height, int sizeDelta)
{
    width = 0;
    height = 0;
    AnsiString t = QuotesFromCode2(text);
    AnsiString rest = t;
    if (!t.empty() && t[0] == '"') {
        AnsiString quoted = GetField(t, " ", 1, false, true, true);
        MeasureStyledText(canvas, fontName, size, extraSize, quoted, width, height, sizeDelta);
        rest = GetField(t, " ", 2, true, true, true);
        AnsiString expanded = ExpandLeadingSpTag(rest, " ");
        // Taking fields apart at the blank loses that blank. It is put back when the rest, with a
        // leading space tag expanded, starts with a visible character, so that the gap after the
        // quoted part is counted.
        if (!rest.empty() && FirstNonSpace(expanded) == 1)
            rest = " " + rest;
        if (rest.empty())
            return;
    }
    TStrings runs, codes;
    MapCharStyles(rest, runs, codes);
    PExpr first;
    for (size_t i = 0; i < runs.size(); ++i) {
        AnsiString run = ExpandSpTags(runs[i], " ");
        int code = i < codes.size() ? StrToIntDef(codes[i], -1) : 0;
        if (run.empty()) {
            run = "Space(1)";
            code = 9;
        }
        AppendRun(first, run, code);
    }
    PExpr chain = WrapChain(std::move(first), canvas, fontName, size + sizeDelta);
    if (chain) {
        // Both values already hold the quoted part, or 0 without one, so the rest is added and not
        // assigned.
        width += chain->GetWidth();
        height += chain->GetHeight();
    }
}

int AverageCharWidth(TCanvas &canvas, const AnsiString &fontName, int size)
{
    // Cached per canvas resolution, font and size: it is asked for on every fitted line.
    static std::map<std::tuple<int, AnsiString, int>, int> cache;
    // CharExtra is not part of the key. The measuring below therefore runs with it at 0, or the
    // first caller's letter spacing would be handed to everyone after it.
    auto key = std::make_tuple(canvas.Font.PixelsPerInch, fontName, size);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    const double extra = canvas.CharExtra; // the font's own letters
    canvas.CharExtra = 0;
    AnsiString all;
    for (int c = 32; c < 256; ++c)
        all.push_back(char(c));
    PExpr chain = WrapChain(std::make_unique<TExprSimple>(all), canvas, fontName, size);
    // 224 is 256 - 32, the number of characters in the run. The division drops the fraction, so
    // 1567 pixels give 6; the floor of 1 keeps the division in CanvasCharsInWidth from meeting a
    // zero.
    int a = std::max(1, chain->GetWidth() / 224);
    canvas.CharExtra = extra;
    cache.emplace(key, a);
    return a;
}

int CanvasCharsInWidth(TCanvas &canvas, const AnsiString &fontName, int size, int width, int sizeDelta)
{
    // Rounded to nearest, so the count can be slightly more than fits: 522 pixels at 7 per
    // character are 74.57 and give 75, which would need 525.
    return int(Round(double(width) / AverageCharWidth(canvas, fontName, size + sizeDelta)));
}

int PrinterCharsInWidth(const AnsiString &fontName, int size, int width, int sizeDelta)
{
    return CanvasCharsInWidth(PrinterCanvas(), fontName, size, width, sizeDelta);
}

// Works on the canvas font and TextExtent directly, without a chain. The page canvas keeps the
// font set here after the call.
void PrinterPageCapacity(const AnsiString &fontName, int size, int &lines, int &chars)
{
    TCanvas &c = PrinterCanvas();
    TFont f = c.Font;
    f.Name = fontName;
    f.Charset = RUSSIAN_CHARSET;
    f.Style = 0;
    f.SetSize(size);
    c.Font = f;
    AnsiString all;
    for (int ch = 32; ch < 256; ++ch)
        all.push_back(char(ch));
    TSize ext = c.TextExtent(all);
    int lineHeight = ext.cy + 2;
    int avg = std::max(1, ext.cx / 224);
    double pxcmY = PageDevice.PixelsPerInchY / 2.54, pxcmX = PageDevice.PixelsPerInchX / 2.54;
    // The margins are 2.1 cm above and below and 1.7 cm at each side, turned into device pixels.
    // On a page 7016 pixels high at 600 per inch, 2.1 cm is 496, which leaves 6024; with lines of
    // 100 pixels that makes 60.
    lines = int(Round(double(PageDevice.Height - 2 * Round(2.1 * pxcmY)) / lineHeight));
    chars = int(Round(double(PageDevice.Width - 2 * Round(1.7 * pxcmX)) / avg));
}

// Works in two steps: links are first replaced by their marked text, then the runs of the whole
// line are walked with a running x that fills in each span at its marks.
std::vector<TLinkSpan> LinkSpans(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &line)
{
    // Each link's text between two marks, so that the runs of the whole line tell where it is.
    constexpr char Begin = '\x04', End = '\x05';
    std::vector<TLinkSpan> spans;
    AnsiString t = line;
    for (size_t from = 0;;) {
        size_t p = 0, end = 0;
        int index = -1;
        AnsiString text;
        if (!gen::FindLink(t, from, p, index, text, end))
            break;
        const AnsiString marked = Begin + text + End;
        t.replace(p, end - p, marked);
        // The search goes on behind the closing mark, so the text of a link is not searched for
        // links again and the spans stay in line order.
        from = p + marked.size();
        spans.push_back({index, text, 0, 0});
    }
    if (spans.empty())
        return spans;
    TStrings runs, codes;
    // Splitting the line as a whole, marks included, gives a link the style that was opened before
    // it.
    MapCharStyles(StripStyleTags(t, true), runs, codes);
    TColor saved = GeneratorContext().ExprDefaultColor;
    GeneratorContext().ExprDefaultColor = clNone;
    // A chain is as wide as its nodes together: the pieces of a run add up to the run.
    auto width = [&](const AnsiString &piece, int code) {
        if (piece.empty())
            return 0;
        TExprBuilder builder;
        PExpr node = code == 9 ? SetOnFiner(BuildWholeFormula(builder, CutRaiseMarker(piece, nullptr)))
                               : MakeRunNode(piece, code);
        PExpr chain = WrapChain(std::move(node), canvas, fontName, size);
        return chain ? chain->GetWidth() : 0;
    };
    int x = 0;
    size_t n = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        // A code that cannot be read counts as plain text here, not as a bad run.
        const int code = r < codes.size() ? StrToIntDef(codes[r], 0) : 0;
        AnsiString piece;
        for (char c : runs[r]) {
            if (c != Begin && c != End) {
                piece += c;
                continue;
            }
            // The piece before the mark is added first, so x is the exact edge at the mark. With
            // 20 pixels before a link of 30, Left becomes 20 and Width 50 - 20 = 30. A link that
            // runs through several styles works too, since its Left stays in the span until the
            // closing mark comes.
            x += width(piece, code);
            piece.clear();
            // Marks beyond the known spans still split the run but set nothing.
            if (n >= spans.size())
                continue;
            if (c == Begin) {
                spans[n].Left = x;
            } else {
                spans[n].Width = x - spans[n].Left;
                ++n;
            }
        }
        x += width(piece, code);
    }
    GeneratorContext().ExprDefaultColor = saved;
    return spans;
}

void SpaceMetrics(TCanvas &canvas, const AnsiString &fontName, int size, int &width, int &height)
{
    // A node is always passed in, so the chain cannot be null and is read without a check.
    PExpr chain = WrapChain(std::make_unique<TExprSimple>(" "), canvas, fontName, size);
    width = chain->GetWidth();
    height = chain->GetHeight();
}
