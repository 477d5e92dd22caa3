// Pictures and drawing objects: attributes, files, sizes, placement and shapes, shared by the
// layout pass, the preview and the page renderer.
#include "generator/Ufunc5sPicture.h"

#include "generator/Ufunc5sMeasure.h"
#include "generator/Ufunc5sPrivate.h"
#include "generator/Ufunc5sText.h"
#include "formula/ExprMake.h"
#include "gif/GIFImage.h"
#include "platform/Devices.h"
#include "platform/FileSize.h"
#include "platform/Images.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "util/UfuncExtrCore.h"
#include "util/UfuncExtrMarkup.h"

#include <algorithm>

using namespace gen;

namespace {

// Calls visit(name, value) for each name="value" of the attribute text.
template <class Visit>
void ForEachAttribute(const AnsiString &text, Visit visit)
{
    ForEachWord(text, true, [&](std::string_view field) {
        // The split is at the first equals sign, so a value may contain further ones. A word
        // without any equals sign is passed over.
        size_t eq = field.find('=');
        if (eq == std::string_view::npos)
            return true;
        // Trimmed before unquoting and again when handed to visit, so that blanks just inside the
        // quotes do not become part of the value.
        AnsiString value = Trim(field.substr(eq + 1));
        UnquoteKeepBreaks(value);
        visit(Trim(field.substr(0, eq)), Trim(value));
        return true;
    });
}

// A lone "%" does not count, since there must be digits before the sign; "50%" does.
bool IsPercent(const AnsiString &v) { return v.size() > 1 && v.back() == '%' && IsDigits(v.substr(0, v.size() - 1)); }

// Drawn size from an own size and a "width" / "height" value.
int ScaledSide(const AnsiString &v, int own)
{
    // A percentage is taken of the own size: "50%" of 300 gives 150. Digits beyond the limit are
    // clamped rather than refused.
    if (IsPercent(v))
        return int(Round(double(ClampedInt(v.substr(0, v.size() - 1), 0, MaxTagPercent, 100)) * own / 100.0));
    if (IsDigits(v) && v != "0")
        return ClampedInt(v, 0, MaxTagLength, own);
    // An empty value or "0" means the picture keeps its own size on this side.
    return own;
}

// A length in screen pixels (picture spacings and borders, object offsets and pens).
int Num(const AnsiString &v) { return ClampedInt(v, -MaxTagLength, MaxTagLength, 0); }

} // namespace

AnsiString PictureAttributeText(const AnsiString &line)
{
    size_t open = line.find('(');
    AnsiString t = TrimRight(line);
    // At least one character must follow the bracket, otherwise the unsigned length below would
    // wrap round. The last character of the trimmed line is dropped as the closing bracket without
    // being looked at: "[g](src=a)" has 10 characters with the bracket at 3, so 5 are taken from
    // position 4, "src=a".
    if (open == AnsiString::npos || t.size() < open + 2)
        return {};
    return Trim(t.substr(open + 1, t.size() - open - 2));
}

// Swaps the title in the source line, leaving the rest of the text as typed. The line comes back
// unchanged whenever the swap is ambiguous or would alter how the line reads.
AnsiString WithPictureTitle(const AnsiString &line, const AnsiString &title, const AnsiString &newTitle)
{
    const AnsiString quoted = "\"" + title + "\"";
    const size_t at = line.find(quoted);
    // The quoted title must occur exactly once; with two occurrences there is no telling which one
    // is the title.
    if (title.empty() || at == AnsiString::npos || line.find(quoted, at + 1) != AnsiString::npos)
        return line;
    AnsiString out = line;
    out.replace(at, quoted.size(), "\"" + newTitle + "\"");
    // Both lines are parsed again and must agree in everything but the title. This catches a match
    // that was really the src value, and a new title that does not read back as given, for
    // instance one with blanks at its ends.
    TPictureAttrs was = ReadPictureAttrs(line), is = ReadPictureAttrs(out);
    was.Title = newTitle;
    return was == is ? out : line;
}

TPictureAttrs ReadPictureAttrs(const AnsiString &line)
{
    TPictureAttrs a;
    // Empty src and title values are stored, while an empty value of another attribute is ignored.
    // A value of the wrong form leaves the field as it was, and when a name is repeated the last
    // acceptable value wins.
    ForEachAttribute(PictureAttributeText(line), [&](const AnsiString &name, const AnsiString &v) {
        if (name == "src")
            a.Src = v;
        else if (name == "title")
            a.Title = v;
        else if (v.empty())
            return;
        else if ((name == "width" || name == "height") && (IsDigits(v) || IsPercent(v)))
            (name == "width" ? a.Width : a.Height) = v;
        else if ((name == "hspace" || name == "vspace" || name == "border") && IsDigits(v))
            (name == "hspace" ? a.HSpace : name == "vspace" ? a.VSpace : a.Border) = v;
        else if (name == "align" && (v == "center" || v == "left" || v == "right" || v == "line"))
            a.Align = v;
        else if (name == "offtitsz" && IsInteger(v) && v != "+" && v != "-")
            a.OffTitSz = v;
    });
    return a;
}

// Checks the texts as written, because PictureSize and TitleSize clamp silently and would hide a
// number that is out of range. A percentage is checked without its sign and against its own limit.
bool PictureNumbersFit(const TPictureAttrs &a)
{
    for (const AnsiString *side : {&a.Width, &a.Height})
        if (IsPercent(*side) ? OutOfRange(side->substr(0, side->size() - 1), 0, MaxTagPercent)
                             : OutOfRange(*side, 0, MaxTagLength))
            return false;
    for (const AnsiString *length : {&a.HSpace, &a.VSpace, &a.Border})
        if (OutOfRange(*length, 0, MaxTagLength))
            return false;
    return !OutOfRange(a.OffTitSz, MinSizeOffset, MaxSizeOffset);
}

AnsiString PictureFileName(const AnsiString &src) { return FileNameIn(src, ProgramFolder()); }

AnsiString FileNameIn(const AnsiString &src, AnsiString base)
{
    // "C:\..." and "/..." name a file wherever the program lives.
    if (Has(src, ":") || Starts(src, "/"))
        return MapDocumentPath(src);
    // Value and base are brought to opposite separators: backslashes in the value for the "..\"
    // test below, forward slashes in the base for the search for the parent folder.
    AnsiString value = src;
    std::replace(value.begin(), value.end(), '/', '\\');
    std::replace(base.begin(), base.end(), '\\', '/');
    while (Starts(value, "..\\")) {
        value.erase(0, 3);
        // The parent: the last folder name dropped, the trailing separator kept.
        size_t end = base.size() > 1 ? base.size() - 2 : 0;
        // The search starts before the trailing separator, so it finds the one that ends the
        // parent: "C:/docs/app/" is cut to "C:/docs/". At "C:/" nothing is found and the base
        // stays, so surplus "..\" steps stop at the root.
        size_t slash = base.rfind('/', end);
        if (slash != AnsiString::npos)
            base.resize(slash + 1);
    }
    // The two are joined with nothing in between, so the caller's base must end with a separator.
    return MapDocumentPath(base + value);
}

namespace {

// Why a picture file that exists gave no picture, as the user is told.
AnsiString UnreadableReason(const AnsiString &fileName, bool metafile, bool emptyGif)
{
    if (metafile)
        return Ansi("метафайлы не читаются");
    if (emptyGif)
        return Ansi("в файле нет изображения");
    // The product is taken in 64 bits because two large sides can overflow an int. The limit
    // itself already counts as too large: 8192 x 8192 is exactly 2^26 pixels and gets this
    // message.
    const QSize size = PictureFileSize(fileName);
    // Beyond what the decoders take (Qt's readers refuse a quarter of a gigabyte of pixels).
    if (!size.isEmpty() && int64_t(size.width()) * size.height() >= (int64_t(1) << 26))
        return Ansi("размер ") + IntToStr(size.width()) + " x " + IntToStr(size.height()) +
               Ansi(" точек больше допустимого");
    return Ansi("файл поврежден или его формат не распознан");
}

} // namespace

// Failure is a null image. The error text is written only then and is not cleared on success, so
// test the image and not the text; damage is cleared on entry and can accompany a usable image.
QImage LoadDocumentPicture(const AnsiString &fileName, AnsiString *error, AnsiString *damage)
{
    if (damage)
        damage->clear();
    // Checked before any decoding, so an oversized file is not read into a picture first.
    if (AnsiString tooLarge = FileTooLargeReason(fileName, MaxPictureFileBytes); !tooLarge.empty()) {
        if (error)
            *error = tooLarge;
        return {};
    }
    // The reader is chosen by the extension, not by the content; lowering the case lets ".GIF" and
    // ".gif" take the same path.
    AnsiString ext = RusLowerCase(ExtractFileExt(fileName));
    QImage img;
    bool emptyGif = false;
    const bool metafile = ext == ".wmf" || ext == ".emf";
    if (metafile) {
        // not decoded here
    } else if (ext == ".gif") {
        // A GIFException is swallowed on purpose: the image stays null and the common check at the
        // end supplies the reason.
        try {
            TGIFImage gif;
            gif.LoadFromFile(fileName);
            // A first frame without pixels (only extensions, or a descriptor the data ends
            // after) leaves nothing to show.
            emptyGif = gif.Empty() || gif.Images()[0]->Empty();
            if (!emptyGif)
                img = gif.StillImage();
            // Only the first frame is shown: its data breaking off leaves part of it blank.
            if (!img.isNull() && damage && gif.Images()[0]->Incomplete())
                *damage = Ansi("изображение в файле оборвано: выводится его прочитанная часть");
        } catch (const GIFException &) {
        }
    } else {
        img = LoadPicture(fileName);
    }
    if (img.isNull() && error)
        *error = UnreadableReason(fileName, metafile, emptyGif);
    return img;
}

// Widths are rounded and heights truncated, each from its unscaled sum. The box can therefore
// differ by a pixel from its scaled parts: w 101, hspace 5, border 2 and sx 1.2 give w 121 and hb
// 8, together 137, but BoxW 138.
TPictureSize PictureSize(const TPictureAttrs &a, int ownWidth, int ownHeight, double sx, double sy)
{
    TPictureSize s;
    int w = ScaledSide(a.Width, ownWidth), h = ScaledSide(a.Height, ownHeight);
    int hb = Num(a.HSpace) + Num(a.Border), vb = Num(a.VSpace) + Num(a.Border);
    int boxW = w + 2 * hb, boxH = h + 2 * vb;
    s.w = int(Round(w * sx));
    s.hb = int(Round(hb * sx));
    s.BoxW = int(Round(boxW * sx));
    s.h = int(Trunc(h * sy));
    s.vb = int(Trunc(vb * sy));
    s.BoxH = int(Trunc(boxH * sy));
    // The space the border adds to hspace and vspace, in the same rounding.
    s.BorderW = s.hb - int(Round(Num(a.HSpace) * sx));
    s.BorderH = s.vb - int(Trunc(Num(a.VSpace) * sy));
    return s;
}

TStrings TitleLines(const AnsiString &title)
{
    TStrings lines;
    AnsiString t = Trim(title);
    if (t.empty())
        return lines;
    return SplitAtBreaks(t);
}

int TitleSize(int size, const TPictureAttrs &a)
{
    // The offset is added to the text size: 10 with "-2" gives 8. A sum below 1 is raised to 1, so
    // the font size stays positive.
    return std::max(1, size + ClampedInt(a.OffTitSz, MinSizeOffset, MaxSizeOffset, 0));
}

// Adds up the heights of the title's lines and reports the widest through width, if given. Each
// line is built as a formula chain, so markup counts at its real size.
int TitleHeight(TCanvas &canvas, const AnsiString &fontName, int size, const AnsiString &title, bool phase2,
                int *width)
{
    AnsiString t = Trim(title);
    // Set before the early return, so a blank title reports width 0 as well as height 0.
    if (width)
        *width = 0;
    if (t.empty())
        return 0;
    TChainOptions opt;
    opt.Phase2 = phase2;
    int total = 0;
    for (const AnsiString &piece : SplitAtBreaks(t)) {
        AnsiString line = LinksToText(piece);
        // The spacing tags are expanded here only for a line without style tags; a line with them
        // goes to BuildChain as it is.
        if (!Has(line, "[s]") && !Has(line, "[i]") && !Has(line, "[b]") && !Has(line, "[u]"))
            line = ExpandSpTags(line, " ");
        PExpr chain;
        try {
            // An empty line is measured as one space, so a double break in the title still takes
            // up a line.
            chain = BuildChain(line.empty() ? AnsiString(" ") : line, canvas, fontName, size, opt);
        } catch (const EIncorrectExpr &) {
            // A line that cannot be parsed does not stop the layout: it gets the height of a space
            // below and adds nothing to the width.
            chain = nullptr;
        }
        int h = chain ? chain->GetHeight() : 0;
        if (width && chain)
            *width = std::max(*width, chain->GetWidth());
        if (h <= 0) {
            int sw = 0;
            SpaceMetrics(canvas, fontName, size, sw, h);
        }
        total += h;
    }
    return total;
}

bool FollowsBlock(const TStrings &lines, int i, int first)
{
    return PictureNeighbour(lines, i, first) == TPictureNeighbour::Joins;
}

// Walks back over "[sz]" lines to the nearest other line, which decides: a "[g]" or "[t]" line is
// a neighbour, anything else is not. An empty "[sz]()" in between turns Joins into Stacks. The
// walk covers at most five lines and does not go before first, so five "[sz]" lines in a row give
// None.
TPictureNeighbour PictureNeighbour(const TStrings &lines, int i, int first)
{
    bool stacked = false;
    for (int k = i - 1; k >= first && k >= i - 5; --k) {
        AnsiString t = Trim(lines[size_t(k)]);
        if (t == "[sz]()")
            stacked = true;
        else if (!Starts(t, "[sz]"))
            return !Starts(t, "[g]") && !Starts(t, "[t]") ? TPictureNeighbour::None
                   : stacked                              ? TPictureNeighbour::Stacks
                                                          : TPictureNeighbour::Joins;
    }
    return TPictureNeighbour::None;
}

// Places one picture and updates the zone, the area that text flows beside. The zone carries state
// from picture to picture, so calls must come in document order with the same zone. Joins
// continues the current row, Stacks opens a new row in the same zone, and anything else starts a
// new zone at y.
TPicturePlace PlacePicture(TPictureZone &zone, const TPictureAttrs &a, const TPictureSize &s, int boxH,
                           TPictureNeighbour neighbour, int index, int y, int pageWidth, int left, int gap,
                           TRowWrap wrap)
{
    // A missing align counts as centred, and a centred picture takes no part in a zone.
    const bool centre = a.Align.empty() || a.Align == "center";
    const bool inZone = zone.Active && !centre && neighbour != TPictureNeighbour::None;
    // The title starts at the picture's left edge: a title wider than the box takes its room (on
    // the right it starts further left, inside the text's edge).
    const int boxW = std::max(s.BoxW, s.hb + s.TitleW);
    TPicturePlace p;
    p.Joined = inZone && neighbour == TPictureNeighbour::Joins;
    if (!inZone) {
        zone = TPictureZone{};
        zone.Top = y;
        zone.FirstIndex = index;
    }
    // Resets the row's fields only; the zone's Top, Width, Height and Sides go on covering the
    // earlier rows.
    auto newRow = [&](int top) {
        zone.RowTop = top;
        zone.RowHeight = zone.RowRight = zone.RowCount = zone.RowWidth = zone.LeftEnd = zone.RightStart = 0;
        zone.RowFirstIndex = index;
    };
    if (!p.Joined) // a new row: at y, from the left edge
        newRow(y);
    const int textRight = pageWidth - left;
    // A box goes beside the boxes of the row, between those on the left and those on the right;
    // where the text's width leaves no room for it, the row below takes it.
    if (p.Joined && !centre) {
        // Zero stands for "nothing placed on this side yet", here and for RightStart. RowRight
        // counts only while the row has "line" pictures.
        const int rowEnd = std::max(zone.RowCount > 0 ? zone.RowRight : 0, zone.LeftEnd);
        const int from = rowEnd > 0 ? rowEnd + gap : left;
        const int to = zone.RightStart > 0 ? zone.RightStart - gap : textRight;
        // A box alone in its row stays there even if it is too wide, since moving it down would
        // gain no room. Otherwise, with the row ending at 500, gap 10 and text edge 750, a box of
        // 250 would reach 760 and goes below.
        const bool taken = rowEnd > 0 || zone.RightStart > 0;
        p.Below = wrap == TRowWrap::ByRoom ? taken && from + boxW > to : wrap == TRowWrap::Below;
        if (p.Below)
            newRow(zone.RowTop + zone.RowHeight);
    }
    int x;
    p.CaptionLeft = left;
    p.CaptionRight = textRight;
    if (centre) {
        // The box is centred on the whole page width, not between the text edges; hb is then added
        // because x is the edge of the picture itself.
        x = int(Round((pageWidth - s.BoxW) / 2.0)) + s.hb;
    } else if (a.Align == "left" && !(p.Joined && (zone.RowCount > 0 || zone.LeftEnd > 0))) {
        x = left + s.hb;
        zone.LeftEnd = x - s.hb + boxW;
    } else if (a.Align == "right") {
        // Pictures on the right are stacked leftwards. With text edge 750, w 100, hb 5, box 110
        // and gap 10, the first gets x 645 and RightStart 640, and the next one ends at 630.
        const int edge = zone.RightStart > 0 ? zone.RightStart - gap : textRight;
        x = edge - s.hb - s.w;
        zone.RightStart = edge - boxW;
        p.CaptionRight = edge;
    } else {
        // Serves "line" pictures and also a left one that joins a row already begun; both go after
        // the furthest box on the left.
        const int after = std::max(zone.RowCount > 0 ? zone.RowRight : 0, zone.LeftEnd);
        x = after > 0 ? after + gap + s.hb : left + s.hb;
        zone.RowRight = zone.LeftEnd = x - s.hb + boxW;
        p.CaptionLeft = x - s.hb; // never back over the boxes before it
    }
    // Any other alignment ends the run of "line" pictures. Their room is not lost, because LeftEnd
    // was moved along with RowRight.
    zone.RowCount = a.Align == "line" ? zone.RowCount + 1 : 0;
    int top = zone.RowTop + s.vb;
    p.Rect = TRect{x, top, x + s.w, top + s.h};
    if (a.Align == "left") // text beside it starts right of everything in the row
        zone.Width = std::max(zone.Width, zone.RowRight > 0 && p.Joined ? zone.RowRight - left + gap : 0);
    if (a.Align == "right")
        zone.Width = std::max(zone.Width, textRight - zone.RightStart + gap);
    if (!centre) {
        zone.Width = std::max(zone.Width, boxW + gap);
        zone.RowWidth = std::max(zone.RowWidth, boxW + gap);
    }
    // The height comes from the caller's boxH, not from s.BoxH. The zone then reaches from its top
    // to the bottom of this row: top 100, row at 180 and row height 60 give 140.
    zone.RowHeight = std::max(zone.RowHeight, boxH);
    zone.Height = zone.RowTop - zone.Top + zone.RowHeight;
    p.Taken = zone.Height;
    zone.Active = !centre;
    // A bit set gathered over the zone: 2 for pictures on the right, 1 for left and "line", 3 when
    // both occur.
    if (!centre)
        zone.Sides |= a.Align == "right" ? 2 : 1;
    return p;
}

// Repeats a decision already recorded in BlocksBelowRow instead of measuring again, so
// PlacePicture wraps exactly the recorded blocks.
TRowWrap RowWrapOf(const TGeneratorState &s, int i)
{
    return s.BlocksBelowRow.count(i) ? TRowWrap::Below : TRowWrap::InRow;
}

int PageMillimetres(int pixels)
{
    // At least 1, so that a small overhang is not reported as 0 mm: 10 pixels at 600 per inch are
    // 0.42 mm.
    return std::max(1, int(Round(pixels * 25.4 / PageDevice.PixelsPerInchX)));
}

int CaptionLeft(const TRect &picture, int titleW, int textLeft, int textRight)
{
    // The title starts under the picture's left edge and moves left if it would pass the text's
    // right edge: picture at 600, title 200, edge 750 give 550. The left edge has the last word,
    // so a title wider than the text starts there and overruns on the right.
    return std::max(textLeft, std::min(picture.Left, textRight - titleW));
}

namespace {

// The millimetres of ink beyond the left, right and bottom edges of the paper.
void CutAtEdges(TStrings &lost, const TRect &ink, int pageWidth, int pageHeight)
{
    // Zero or a negative number means the ink ends inside that edge, and nothing is added.
    auto cut = [&](int pixels, const char *side) {
        if (pixels > 0)
            lost.push_back(IntToStr(PageMillimetres(pixels)) + Ansi(" мм ") + Ansi(side));
    };
    cut(-ink.Left, "слева");
    cut(ink.Right - pageWidth, "справа");
    cut(ink.Bottom - pageHeight, "снизу");
}

} // namespace

TStrings PictureOffPaper(const TRect &ink, int titleLeft, int titleRight, int titleBottom, int pageWidth,
                         int pageHeight)
{
    // When no ink is on the paper, one entry replaces the list of edges.
    if (ink.Left >= pageWidth || ink.Right <= 0 || ink.Top >= pageHeight)
        return {Ansi("картинка целиком")};
    TStrings lost;
    CutAtEdges(lost, ink, pageWidth, pageHeight);
    // A negative titleBottom switches the title check off. The title is reported as a whole,
    // without millimetres.
    if (titleBottom >= 0 && (titleBottom > pageHeight || titleLeft < 0 || titleRight > pageWidth))
        lost.push_back(Ansi("подпись"));
    return lost;
}

TStrings ObjectOffPaper(int left, int right, int pageWidth)
{
    if (left >= pageWidth || right <= 0)
        return {Ansi("обрисовка целиком")};
    TStrings lost;
    // Zero for the bottom and for the page height makes the vertical overhang 0, so only left and
    // right can be reported.
    CutAtEdges(lost, {left, 0, right, 0}, pageWidth, 0);
    return lost;
}

// Cuts the zone down to its current row when that row goes to a new page. This is why PlacePicture
// keeps RowWidth and RowFirstIndex apart from the zone's totals; the positions across the row stay
// valid and are not touched.
void MoveRowToPage(TPictureZone &zone, int top)
{
    zone.Top = zone.RowTop = top;
    zone.Height = zone.RowHeight;
    zone.Width = zone.RowWidth;
    zone.FirstIndex = zone.RowFirstIndex;
}

// Gathers the text of a "[pf](width)" block and returns the index of the first line after it.
// Returning i itself means no block was read. closes tells an explicit "[/p]" from a block that
// merely ran into another tag, a blank line or end.
int CollectBesideText(const TStrings &lines, int i, int end, TStrings &block, int &width, bool *closes)
{
    block.clear();
    width = 0;
    if (closes)
        *closes = false;
    if (i >= end || !Starts(lines[size_t(i)], "[pf]("))
        return i;
    int k = i;
    for (; k < end; ++k) {
        AnsiString l = lines[size_t(k)];
        if (k > i && (IsBlank(l) || StartsAny(TrimLeft(l), {"[pp]", "[p]", "[g]", "[t]", "[l]", "[sz]", "[pf]("})))
            break;
        if (k == i) {
            // The result is used as the position just past the bracket: for "[pf](120)Text" it is
            // 9, so three characters from position 5 give the width, and erasing 9 leaves "Text".
            int close = FindClosingBracket(l, "(", ")", 5);
            if (close <= 0)
                return i;
            // A source line may carry the tag too: a width beyond a page is cut to it.
            width = ClampedInt(l.substr(5, size_t(close - 6)), -PageDevice.Width, PageDevice.Width, 0);
            l.erase(0, size_t(close));
        }
        size_t p = l.find("[/p]");
        // Only the tag is removed; text on either side of it stays in the block. The extra step of
        // k counts this line as consumed.
        if (p != AnsiString::npos) {
            l.erase(p, 4);
            block.push_back(l);
            if (closes)
                *closes = true;
            ++k;
            break;
        }
        block.push_back(l);
    }
    return k;
}

void DrawPicture(TCanvas &canvas, const QImage &image, const TRect &r, const TPictureSize &s)
{
    canvas.StretchDraw(r, image);
    // The frame is painted outside r, so the picture keeps its full size. The top and bottom
    // strips include the corners, and the side strips fill just the height between them.
    const int bw = std::max(0, s.BorderW), bh = std::max(0, s.BorderH);
    if (bw == 0 && bh == 0)
        return;
    const TBrush saved = canvas.Brush;
    canvas.Brush = TBrush{clBlack, TBrushStyle::bsSolid};
    canvas.FillRect({r.Left - bw, r.Top - bh, r.Right + bw, r.Top});
    canvas.FillRect({r.Left - bw, r.Bottom, r.Right + bw, r.Bottom + bh});
    canvas.FillRect({r.Left - bw, r.Top, r.Left, r.Bottom});
    canvas.FillRect({r.Right, r.Top, r.Right + bw, r.Bottom});
    canvas.Brush = saved;
}

// ---------------------------------------------------------------- drawing objects

TObjectAttrs ReadObjectAttrs(const AnsiString &line)
{
    TObjectAttrs a;
    if (!Has(line, "("))
        return a;
    auto colour = [](const AnsiString &v) { return v == "none" || ColorByName(v) != clNone; };
    ForEachAttribute(PictureAttributeText(line), [&](const AnsiString &name, const AnsiString &v) {
        if (v.empty())
            return;
        bool digits = IsDigits(v);
        // A lone sign is excluded separately because it holds no number to read.
        bool integer = IsInteger(v) && v != "+" && v != "-";
        // A number of the right form: clamped to lo..hi, and noted when it lay outside.
        auto read = [&](int lo, int hi) {
            // Once false it stays false, so one number out of range marks the whole object,
            // although each value is still clamped and usable.
            a.NumbersFit = a.NumbersFit && !OutOfRange(v, lo, hi);
            return ClampedInt(v, lo, hi, 0);
        };
        if (name == "fgtype") {
            // Unlike the other numbers, a type outside 0..4 is ignored instead of clamped, and
            // NumbersFit is not affected: "7" leaves the default type.
            if (IsDigits(v) && v.size() <= 4 && ClampedInt(v, 0, 9999, 0) <= 4)
                a.FgType = ClampedInt(v, 0, 4, 0);
        } else if (name == "ofline" && digits) {
            a.OfLine = read(0, MaxTagCount);
        } else if (name == "wdline" && digits) {
            a.WdLine = read(0, MaxTagCount);
        } else if (name == "penwdh" && digits) {
            a.PenWdh = read(0, MaxTagLength);
        } else if (name == "penclr" && colour(v)) {
            a.PenClr = v;
        } else if (name == "brushclr" && colour(v)) {
            a.BrushClr = v;
        } else if (name == "penstl") {
            for (const char *s : {"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot"})
                if (v == s)
                    a.PenStl = v;
        } else if (name == "brushstl") {
            for (const char *s : {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal",
                                  "bsCross", "bsDiagCross"})
                if (v == s)
                    a.BrushStl = v;
        } else if (name == "addoftop" && digits) {
            a.AddOfTop = read(0, MaxTagLength);
        } else if (name == "addofbot" && digits) {
            a.AddOfBot = read(0, MaxTagLength);
        } else if (name == "addofline" && integer) {
            a.AddOfLine = read(-MaxTagLength, MaxTagLength);
        } else if (name == "addwdline" && integer) {
            a.AddWdLine = read(-MaxTagLength, MaxTagLength);
        }
    });
    return a;
}

// Starts an object at y and narrows the text area for what it holds. The incoming left and width
// are saved in o before they change, so the caller can put them back.
void OpenObject(TOpenObject &o, const AnsiString &line, int shift, const TObjectUnits &u, int &left, int &width,
                int &y, bool continued)
{
    o = TOpenObject{};
    o.Open = true;
    o.A = ReadObjectAttrs(line);
    o.Shift = shift;
    o.SavedLeft = left;
    o.SavedWidth = width;
    if (!continued) // a page it runs on to starts with its text
        y += 3 * u.Space + int(Round(o.A.AddOfTop * u.Scale));
    // Recorded after the step above: with Space 4, AddOfTop 10 and Scale 1.5 the object's top lies
    // 12 + 15 = 27 below the incoming y.
    o.Top = y;
    // An ellipse, or an object with its own OfLine, leaves the text area alone. Otherwise left is
    // worked out afresh from the margin, while width is reduced from its incoming value.
    if (o.A.FgType != 2 && o.A.OfLine == 0) {
        left = u.Margin + int(Round((shift + 3) * u.SpaceX)) + int(Round(o.A.AddOfLine * u.Scale));
        width -= 6 * u.WidthSpace;
    }
}

void DrawObjectShape(TCanvas &canvas, const TObjectAttrs &a, int x1, int y1, int x2, int y2, int penWidth, int pad)
{
    // These two types have no outline, so the canvas is left untouched.
    if (a.FgType == 3 || a.FgType == 4)
        return;
    // The whole pen and brush are kept and put back at the end, so the object's style does not
    // leak into later drawing. A colour of "none" leaves the canvas's current one in use.
    TPen pen = canvas.Pen;
    TBrush brush = canvas.Brush;
    if (a.PenClr != "none")
        canvas.Pen.Color = ColorByName(a.PenClr);
    if (a.BrushClr != "none")
        canvas.Brush.Color = ColorByName(a.BrushClr);
    if (a.PenStl != "none")
        canvas.Pen.Style = PenStyleByName(a.PenStl);
    canvas.Brush.Style = BrushStyleByName(a.BrushStl);
    canvas.Pen.Width = std::max(penWidth, 0);
    canvas.Pen.InsideFrame = true; // the outline stays in the room the object was given
    if (a.FgType == 1) {
        // Corners of a circle half the shorter side across, a square strongly rounded; never wider
        // than the margin around the text it frames, so no corner cuts a line of a tall frame.
        const int corner = std::min(int(Round(std::min(std::abs(x2 - x1), std::abs(y2 - y1)) / 2.0)), 2 * pad);
        // For a frame of 200 x 100 half the shorter side is 50; a pad of 10 limits the corner to
        // 20, while a pad of 40 would allow the full 50.
        canvas.RoundRect(x1, y1, x2, y2, corner, corner);
    }
    else if (a.FgType == 2)
        canvas.Ellipse(x1, y1, x2, y2);
    else
        canvas.Rectangle(x1, y1, x2, y2);
    canvas.Pen = pen;
    canvas.Brush = brush;
}
