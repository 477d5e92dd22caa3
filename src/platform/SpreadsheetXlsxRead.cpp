// .xlsx workbooks: the zip container through libzip, the XML parts through a small pull reader
// of our own (elements, attributes, text, entities, CDATA; no DTDs). Only what the sheets'
// values and the formats of Spreadsheet.h need is read; every index from the file is checked, a
// part that is not well-formed (cut short, tags that do not match) fails the whole file, and the
// work is bounded: parts by their unpacked size, alone and together, texts by what a cell holds and
// by what the workbook holds.
#include "platform/SpreadsheetPrivate.h"

#include "platform/Numbers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#ifdef SCX_HAVE_LIBZIP
#include <zip.h>
#endif

namespace {

constexpr int kMaxRows = 1048576, kMaxCols = 16384;
// Column widths are kept for the columns of the binary format only: more than a table has.
constexpr int64_t kMaxWidthColumns = 256;
// Largest XML part read, unpacked, and the most of all parts of a workbook read together: room
// for a sheet of a million short cells (kMaxCellBytes), while any workbook is read in well under
// two seconds.
constexpr uint64_t kMaxPartMegabytes = 32;
constexpr uint64_t kMaxPartSize = kMaxPartMegabytes << 20;
// Text kept of one element or attribute, in bytes: room for SheetCellTextMax characters however
// they are written (entities, "_xHHHH_"); the rest is skipped.
constexpr size_t kMaxTextBytes = SheetCellTextMax * 16;
// Attributes kept of one element (the rest are passed over) and elements open at once (more is
// damage): the parts nest a few levels and carry a few attributes, and a crafted part of tiny
// elements or attributes would otherwise take many times its size.
constexpr size_t kMaxAttributes = 64;
constexpr int kMaxDepth = 256;
// Fonts, borders and cell formats kept of a styles part, each: more than spreadsheets allow. A
// cell whose format is beyond them has the default format.
constexpr size_t kMaxStyleItems = 65536;

std::optional<uint32_t> ParseCodePoint(std::string_view digits, int base)
{
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0'
              : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0)
            return std::nullopt;
        v = v * uint32_t(base) + uint32_t(d);
    }
    if (v == 0 || v > 0x10FFFF)
        return std::nullopt;
    return v;
}

// Text with the five named entities and character references replaced; an unknown or broken
// reference stays as written.
std::string DecodeEntities(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        // A reference is short: the search for its end stops soon (texts of '&' alone stay linear).
        const size_t semi = s.substr(0, i + 13).find(';', i);
        if (semi == std::string_view::npos) {
            out += '&';
            continue;
        }
        std::string_view ent = s.substr(i + 1, semi - i - 1);
        std::optional<uint32_t> cp;
        if (ent == "lt") cp = '<';
        else if (ent == "gt") cp = '>';
        else if (ent == "amp") cp = '&';
        else if (ent == "quot") cp = '"';
        else if (ent == "apos") cp = '\'';
        else if (ent.size() > 2 && ent[0] == '#' && (ent[1] == 'x' || ent[1] == 'X')) cp = ParseCodePoint(ent.substr(2), 16);
        else if (ent.size() > 1 && ent[0] == '#') cp = ParseCodePoint(ent.substr(1), 10);
        if (!cp) {
            out += '&';
            continue;
        }
        Utf8Append(out, *cp);
        i = semi;
    }
    return out;
}

std::string_view LocalName(std::string_view qname)
{
    size_t colon = qname.rfind(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Pull reader over one XML document. Next() moves to the next start tag, end tag or text run;
// an empty element <a/> gives a start and then an end.
class XmlReader {
public:
    enum Kind { Start, End, Text, Eof };

    explicit XmlReader(std::string_view doc) : Doc_(doc)
    {
        if (Doc_.substr(0, 3) == "\xEF\xBB\xBF")
            Pos_ = 3;
    }

    bool Next()
    {
        if (PendingEnd_) {
            PendingEnd_ = false;
            Kind_ = End;
            --Depth_;
            return true;
        }
        Attrs_.clear();
        Text_.clear();
        while (Pos_ < Doc_.size()) {
            if (Doc_[Pos_] != '<')
                return ReadText();
            if (Doc_.compare(Pos_, 4, "<!--") == 0) {
                if (!SkipPast("-->"))
                    return false;
            } else if (Doc_.compare(Pos_, 9, "<![CDATA[") == 0) {
                size_t end = Doc_.find("]]>", Pos_ + 9);
                if (end == std::string_view::npos)
                    return Fail();
                Text_.assign(Capped(Doc_.substr(Pos_ + 9, end - Pos_ - 9)));
                Pos_ = end + 3;
                Kind_ = Text;
                return true;
            } else if (Doc_.compare(Pos_, 2, "<?") == 0) {
                if (!SkipPast("?>"))
                    return false;
            } else if (Doc_.compare(Pos_, 2, "<!") == 0) {
                if (!SkipPast(">"))
                    return false;
            } else {
                return ReadTag();
            }
        }
        // Elements still open, or none at all: the part is cut short.
        if (Depth_ > 0 || !SeenRoot_)
            return Fail();
        Kind_ = Eof;
        return false;
    }

    Kind Type() const { return Kind_; }
    std::string_view Name() const { return Name_; }
    const std::string &TextValue() const { return Text_; }
    int Depth() const { return Depth_; }
    bool Failed() const { return Failed_; }
    // Whether text was skipped (beyond kMaxTextBytes) since the last call.
    bool TakeTextCut() { return std::exchange(TextCut_, false); }

    // out += add, keeping out within kMaxTextBytes.
    void AppendText(std::string &out, std::string_view add)
    {
        const size_t room = kMaxTextBytes - std::min(out.size(), kMaxTextBytes);
        if (add.size() > room)
            TextCut_ = true;
        out.append(add.substr(0, room));
    }
    bool Is(Kind k, std::string_view name) const { return Kind_ == k && Name_ == name; }

    const std::string *Attr(std::string_view localName) const
    {
        for (const auto &[n, v] : Attrs_)
            if (n == localName)
                return &v;
        return nullptr;
    }

    // Text of the current element up to its end (nested elements' text included).
    std::string ElementText()
    {
        std::string out;
        int depth = Depth_;
        while (Next() && Depth_ >= depth) {
            if (Kind_ == Text)
                AppendText(out, Text_);
        }
        return out;
    }

    // Skips the rest of the current element.
    void SkipElement()
    {
        int depth = Depth_;
        while (Next() && Depth_ >= depth) {
        }
    }

private:
    bool Fail()
    {
        Failed_ = true;
        Kind_ = Eof;
        Pos_ = Doc_.size();
        return false;
    }

    bool SkipPast(std::string_view end)
    {
        size_t at = Doc_.find(end, Pos_ + 2);
        if (at == std::string_view::npos)
            return Fail();
        Pos_ = at + end.size();
        return true;
    }

    bool ReadText()
    {
        size_t lt = Doc_.find('<', Pos_);
        if (lt == std::string_view::npos)
            lt = Doc_.size();
        Text_ = DecodeEntities(Capped(Doc_.substr(Pos_, lt - Pos_)));
        Pos_ = lt;
        Kind_ = Text;
        return true;
    }

    std::string_view Capped(std::string_view text)
    {
        if (text.size() <= kMaxTextBytes)
            return text;
        TextCut_ = true;
        return text.substr(0, kMaxTextBytes);
    }

    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool ReadTag()
    {
        size_t i = Pos_ + 1;
        bool closing = i < Doc_.size() && Doc_[i] == '/';
        if (closing)
            ++i;
        size_t nameStart = i;
        while (i < Doc_.size() && !IsSpace(Doc_[i]) && Doc_[i] != '>' && Doc_[i] != '/')
            ++i;
        const size_t nameEnd = i;
        if (i == nameStart || i >= Doc_.size())
            return Fail();
        Name_ = LocalName(Doc_.substr(nameStart, i - nameStart));
        if (closing) {
            size_t gt = Doc_.find('>', i);
            if (gt == std::string_view::npos || Open_.empty() || Open_.back() != Doc_.substr(nameStart, nameEnd - nameStart))
                return Fail();
            Open_.pop_back();
            Pos_ = gt + 1;
            Kind_ = End;
            --Depth_;
            return true;
        }
        // One root element only.
        if (Depth_ == 0 && SeenRoot_)
            return Fail();
        for (;;) {
            while (i < Doc_.size() && IsSpace(Doc_[i]))
                ++i;
            if (i >= Doc_.size())
                return Fail();
            if (Doc_[i] == '>') {
                Pos_ = i + 1;
                break;
            }
            if (Doc_[i] == '/') {
                if (i + 1 >= Doc_.size() || Doc_[i + 1] != '>')
                    return Fail();
                Pos_ = i + 2;
                PendingEnd_ = true;
                break;
            }
            size_t an = i;
            while (i < Doc_.size() && !IsSpace(Doc_[i]) && Doc_[i] != '=' && Doc_[i] != '>' && Doc_[i] != '/')
                ++i;
            std::string_view attrName = Doc_.substr(an, i - an);
            while (i < Doc_.size() && IsSpace(Doc_[i]))
                ++i;
            if (attrName.empty() || i >= Doc_.size() || Doc_[i] != '=')
                return Fail();
            ++i;
            while (i < Doc_.size() && IsSpace(Doc_[i]))
                ++i;
            if (i >= Doc_.size() || (Doc_[i] != '"' && Doc_[i] != '\''))
                return Fail();
            char q = Doc_[i];
            size_t end = Doc_.find(q, i + 1);
            if (end == std::string_view::npos)
                return Fail();
            if (Attrs_.size() < kMaxAttributes)
                Attrs_.emplace_back(LocalName(attrName), DecodeEntities(Capped(Doc_.substr(i + 1, end - i - 1))));
            i = end + 1;
        }
        if (Depth_ >= kMaxDepth)
            return Fail();
        Kind_ = Start;
        ++Depth_;
        SeenRoot_ = true;
        if (!PendingEnd_)
            Open_.push_back(Doc_.substr(nameStart, nameEnd - nameStart));
        return true;
    }

    std::string_view Doc_;
    size_t Pos_ = 0;
    Kind Kind_ = Eof;
    std::string_view Name_;
    std::vector<std::pair<std::string_view, std::string>> Attrs_;
    std::string Text_;
    int Depth_ = 0;
    bool PendingEnd_ = false;
    bool Failed_ = false;
    bool SeenRoot_ = false;
    bool TextCut_ = false;
    std::vector<std::string_view> Open_;  // qualified names of the open elements
};

// Spreadsheet strings escape characters XML cannot carry as "_xHHHH_".
AnsiString SheetString(std::string_view utf8, size_t *lost = nullptr)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '_')
            if (std::optional<uint32_t> cp = SheetEscapeAt(utf8.substr(i))) {
                Utf8Append(out, *cp);
                i += 6;
                continue;
            }
        out += utf8[i];
    }
    return Utf8ToAnsi(out, lost);
}

// "AB12" -> column 28, row 12; false when not a cell reference within the sheet limits.
bool ParseCellRef(std::string_view ref, int &row, int &col)
{
    size_t i = 0;
    int c = 0, r = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && c <= kMaxCols)
        c = c * 26 + (ref[i++] - 'A' + 1);
    size_t digits = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && r <= kMaxRows)
        r = r * 10 + (ref[i++] - '0');
    if (digits == 0 || i == digits || i != ref.size() || c > kMaxCols || r < 1 || r > kMaxRows)
        return false;
    row = r;
    col = c;
    return true;
}

// "folder/part.xml" + "../x.xml" -> "x.xml"; a target starting with "/" is from the root.
std::string ResolvePart(std::string_view baseFolder, std::string_view target)
{
    std::string path = target.substr(0, 1) == "/" ? std::string(target.substr(1)) : std::string(baseFolder) + std::string(target);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

std::string FolderOf(std::string_view part)
{
    size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

bool EndsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct Relationship {
    std::string Type, Target;
};

// Relationships of a part by id, from its .rels part (targets resolved); nullopt when damaged.
std::optional<std::map<std::string, Relationship>> ReadRelationships(std::string_view relsXml, std::string_view sourceFolder)
{
    std::map<std::string, Relationship> rels;
    XmlReader x(relsXml);
    while (x.Next()) {
        if (!x.Is(XmlReader::Start, "Relationship"))
            continue;
        const std::string *id = x.Attr("Id"), *type = x.Attr("Type"), *target = x.Attr("Target"), *mode = x.Attr("TargetMode");
        if (id && type && target && !(mode && *mode == "External"))
            rels[*id] = {*type, ResolvePart(sourceFolder, *target)};
    }
    if (x.Failed())
        return std::nullopt;
    return rels;
}

struct Styles {
    std::vector<std::pair<bool, TColor>> Fonts;  // bold, colour
    std::vector<std::array<bool, 4>> Borders;    // left, top, right, bottom
    std::vector<TSheetCellFormat> CellFormats;
};

bool OnAttr(const XmlReader &x, std::string_view name)
{
    const std::string *v = x.Attr(name);
    return !v || (*v != "0" && *v != "false");
}

// nullopt when damaged.
std::optional<Styles> ReadStyles(std::string_view xml)
{
    Styles st;
    XmlReader x(xml);
    enum { None, InFonts, InBorders, InCellXfs } where = None;
    // The depth of the item read; items beyond kMaxStyleItems of a list are passed over.
    int itemDepth = 0;
    constexpr int kPassedOver = -2;
    auto room = [](const auto &list) { return list.size() < kMaxStyleItems; };
    while (x.Next()) {
        if (x.Type() == XmlReader::End) {
            if (x.Name() == "fonts" || x.Name() == "borders" || x.Name() == "cellXfs")
                where = None;
            continue;
        }
        if (x.Type() != XmlReader::Start)
            continue;
        std::string_view n = x.Name();
        if (n == "fonts" && where == None) {
            where = InFonts;
        } else if (n == "borders" && where == None) {
            where = InBorders;
        } else if (n == "cellXfs" && where == None) {
            where = InCellXfs;
        } else if (where == InFonts && n == "font") {
            itemDepth = room(st.Fonts) ? x.Depth() : kPassedOver;
            if (itemDepth != kPassedOver)
                st.Fonts.emplace_back(false, clNone);
        } else if (where == InFonts && !st.Fonts.empty() && x.Depth() == itemDepth + 1) {
            if (n == "b")
                st.Fonts.back().first = OnAttr(x, "val");
            else if (n == "color")
                if (const std::string *rgb = x.Attr("rgb"); rgb && rgb->size() >= 6) {
                    std::optional<uint32_t> v = ParseCodePoint(std::string_view(*rgb).substr(rgb->size() - 6), 16);
                    uint32_t c = v ? *v : 0;
                    st.Fonts.back().second = RGB(int(c >> 16), int(c >> 8), int(c));
                }
        } else if (where == InBorders && n == "border") {
            itemDepth = room(st.Borders) ? x.Depth() : kPassedOver;
            if (itemDepth != kPassedOver)
                st.Borders.push_back({false, false, false, false});
        } else if (where == InBorders && !st.Borders.empty() && x.Depth() == itemDepth + 1) {
            const std::string *style = x.Attr("style");
            bool on = style && *style != "none";
            if (n == "left" || n == "start") st.Borders.back()[0] = on;
            else if (n == "top") st.Borders.back()[1] = on;
            else if (n == "right" || n == "end") st.Borders.back()[2] = on;
            else if (n == "bottom") st.Borders.back()[3] = on;
        } else if (where == InCellXfs && n == "xf" && !room(st.CellFormats)) {
            itemDepth = kPassedOver;
        } else if (where == InCellXfs && n == "xf") {
            TSheetCellFormat f;
            auto index = [&](const char *attr) -> size_t {
                const std::string *v = x.Attr(attr);
                std::optional<int64_t> i = v ? ParseInt(*v) : std::nullopt;
                return i && *i >= 0 ? size_t(*i) : size_t(-1);
            };
            size_t font = index("fontId"), border = index("borderId");
            if (font < st.Fonts.size()) {
                f.Bold = st.Fonts[font].first;
                f.FontColor = st.Fonts[font].second;
            }
            if (border < st.Borders.size()) {
                const auto &b = st.Borders[border];
                f.BorderLeft = b[0], f.BorderTop = b[1], f.BorderRight = b[2], f.BorderBottom = b[3];
            }
            st.CellFormats.push_back(f);
            itemDepth = x.Depth();
        } else if (where == InCellXfs && n == "alignment" && !st.CellFormats.empty() && x.Depth() == itemDepth + 1) {
            const std::string *h = x.Attr("horizontal");
            TSheetAlign &a = st.CellFormats.back().Align;
            if (!h) a = TSheetAlign::General;
            else if (*h == "left") a = TSheetAlign::Left;
            else if (*h == "right") a = TSheetAlign::Right;
            else if (*h == "center" || *h == "centerContinuous") a = TSheetAlign::Center;
        }
    }
    if (x.Failed())
        return std::nullopt;
    return st;
}

// Text of the current <si> or <is> element: its text runs <t>, directly or inside rich runs
// <r>; phonetic runs <rPh> are not part of it.
std::string RichText(XmlReader &x)
{
    std::string text;
    int depth = x.Depth();
    while (x.Next() && x.Depth() >= depth) {
        if (x.Is(XmlReader::Start, "rPh"))
            x.SkipElement();
        else if (x.Is(XmlReader::Start, "t"))
            x.AppendText(text, x.ElementText());
    }
    return text;
}

struct CellText {
    AnsiString Text;
    bool Cut = false;
    bool Lost = false;
};

// A cell's text from the file's UTF-8, of which more was skipped when cut; no longer than a
// cell holds.
CellText MakeCellText(std::string_view utf8, bool cut)
{
    size_t lost = 0;
    CellText t{SheetString(utf8, &lost), cut, false};
    t.Lost = lost > 0;
    if (t.Text.size() > SheetCellTextMax) {
        t.Text.resize(SheetCellTextMax);
        t.Cut = true;
    }
    return t;
}

void SetText(TSheetCell &cell, CellText t)
{
    cell.Kind = TSheetCellKind::Text;
    cell.Text = std::move(t.Text);
    cell.TextCut = t.Cut;
    cell.TextLost = t.Lost;
}

// nullopt when the part is damaged or (why set) its strings pass the workbook's text budget.
std::optional<std::deque<CellText>> ReadSharedStrings(std::string_view xml, size_t &textBytes, AnsiString &why)
{
    std::deque<CellText> strings;
    XmlReader x(xml);
    while (x.Next()) {
        if (!x.Is(XmlReader::Start, "si"))
            continue;
        x.TakeTextCut();
        std::string text = RichText(x);
        strings.push_back(MakeCellText(text, x.TakeTextCut()));
        if (!TextWithinBudget(sizeof(CellText) + strings.back().Text.size(), textBytes)) {
            why = TextBeyondBudget();
            return std::nullopt;
        }
    }
    if (x.Failed())
        return std::nullopt;
    return strings;
}

struct SheetReader {
    const std::deque<CellText> &Strings;
    const Styles &Style;
    size_t &CellBytes, &TextBytes;
    AnsiString &Why;

    bool Read(std::string_view xml, TWorksheet &ws)
    {
        XmlReader x(xml);
        int row = 0, col = 0;
        while (x.Next()) {
            if (x.Type() != XmlReader::Start)
                continue;
            if (x.Name() == "col") {
                if (!ReadColumn(x, ws))
                    return false;
            } else if (x.Name() == "row") {
                const std::string *r = x.Attr("r");
                std::optional<int64_t> n = r ? ParseInt(*r) : std::nullopt;
                row = n ? int(std::clamp<int64_t>(*n, 0, kMaxRows + 1)) : row + 1;
                col = 0;
                if (row < 1 || row > kMaxRows)
                    return Damaged();
            } else if (x.Name() == "c") {
                if (const std::string *ref = x.Attr("r")) {
                    if (!ParseCellRef(*ref, row, col))
                        return Damaged();
                } else if (++col > kMaxCols || row < 1) {
                    return Damaged();
                }
                if (!ReadCell(x, ws, row, col))
                    return false;
            }
        }
        return x.Failed() ? Damaged() : true;
    }

    bool Damaged()
    {
        Why = Ansi("лист повреждён");
        return false;
    }

    // False (Why set) when the widths would pass the workbook's budget of cells.
    bool ReadColumn(const XmlReader &x, TWorksheet &ws)
    {
        const std::string *min = x.Attr("min"), *max = x.Attr("max"), *width = x.Attr("width");
        if (!min || !max || !width)
            return true;
        // Plain values (0 for unreadable text) keep the checks below simple.
        const int64_t lo = ParseInt(*min).value_or(0), hi = ParseInt(*max).value_or(0);
        const double w = ParseFloat(*width).value_or(0);
        if (lo < 1 || hi < lo || w <= 0 || w > 255 + 1)
            return true;
        // The stored width includes the cell padding of the default font (5 pixels of a 7-pixel digit).
        int64_t px = Round(w * 7);
        double chars = px >= 12 ? double(px - 5) / 7 : double(px) / 12;
        chars = double(Round(chars * 100)) / 100;
        // Only the columns a table can use: "every column" ranges and far columns take no room.
        const int64_t last = std::min<int64_t>(hi, kMaxWidthColumns);
        if (lo > last)
            return true;
        if (ws.ColumnWidths.size() < size_t(last)) {
            if (!CellMemoryWithinBudget((size_t(last) - ws.ColumnWidths.size()) * sizeof(double), CellBytes)) {
                Why = SheetBeyondBudget();
                return false;
            }
            ws.ColumnWidths.resize(size_t(last), 0);
        }
        std::fill(ws.ColumnWidths.begin() + (lo - 1), ws.ColumnWidths.begin() + last, chars);
        return true;
    }

    bool ReadCell(XmlReader &x, TWorksheet &ws, int row, int col)
    {
        TSheetCell cell;
        if (const std::string *s = x.Attr("s")) {
            std::optional<int64_t> i = ParseInt(*s);
            if (i && *i >= 0 && size_t(*i) < Style.CellFormats.size())
                cell.Format = Style.CellFormats[size_t(*i)];
        }
        const std::string *t = x.Attr("t");
        std::string type = t ? *t : "n";
        std::optional<std::string> value;
        std::string inlineText;
        bool hasInline = false, formula = false;
        x.TakeTextCut();
        int depth = x.Depth();
        while (x.Next() && x.Depth() >= depth) {
            if (x.Is(XmlReader::Start, "v")) {
                value = x.ElementText();
            } else if (x.Is(XmlReader::Start, "is")) {
                hasInline = true;
                x.AppendText(inlineText, RichText(x));
            } else if (x.Type() == XmlReader::Start) {
                formula |= x.Is(XmlReader::Start, "f");
                x.SkipElement(); // formulas <f> and extensions
            }
        }
        const bool cut = x.TakeTextCut();
        // A formula's result is its <v>; a text result may be empty ("str" with an empty <v>).
        cell.FormulaWithoutValue = formula && type != "str" && (!value || value->empty());
        if (type == "inlineStr") {
            if (hasInline || value)
                SetText(cell, MakeCellText(hasInline ? inlineText : *value, cut));
        } else if (value) {
            if (type == "s") {
                std::optional<int64_t> i = ParseInt(*value);
                if (!i || *i < 0 || size_t(*i) >= Strings.size())
                    return Damaged();
                SetText(cell, Strings[size_t(*i)]);
            } else if (type == "str") {
                SetText(cell, MakeCellText(*value, cut));
            } else if (type == "b") {
                cell.Kind = TSheetCellKind::Boolean;
                cell.Number = (*value == "1" || *value == "true") ? 1 : 0;
            } else if (type == "e") {
                cell.Kind = TSheetCellKind::Error;
                cell.Text = Utf8ToAnsi(*value);
            } else if (type == "d") {
                if (std::optional<double> d = ParseIsoDate(*value)) {
                    cell.Kind = TSheetCellKind::Number;
                    cell.Number = *d;
                } else {
                    cell.Kind = TSheetCellKind::Text;
                    cell.Text = Utf8ToAnsi(*value);
                }
            } else if (std::optional<double> n = ParseFloat(*value)) {
                cell.Kind = TSheetCellKind::Number;
                cell.Number = *n;
            } else if (!value->empty()) {
                return Damaged();
            }
        }
        if (x.Failed())
            return Damaged();
        if (cell.Unused())
            return true;
        if (!TextWithinBudget(cell.Text.size(), TextBytes)) {
            Why = TextBeyondBudget();
            return false;
        }
        TSheetCell *slot = CellWithinBudget(ws, row, col, CellBytes);
        if (!slot) {
            Why = SheetBeyondBudget();
            return false;
        }
        *slot = std::move(cell);
        return true;
    }
};

#ifdef SCX_HAVE_LIBZIP

// What the zip library holds of a zip's directory grows with its entries and, many times the
// bytes they take, with the extra fields of their headers, each a node of its own; its table of
// names costs, for names that fall in one slot, each name a comparison with every earlier one.
// It reads the directory of every end record it finds in the zip's last 64 KB and, when more
// than one of them reads, every entry's local header as well, once for each. Real workbooks hold
// a few thousand entries at most (a book of 2,000 sheets has 2,008), one end record, and headers
// of a few extra fields or none: the same walk, done first, refuses a zip beyond that.
constexpr uint64_t kMaxZipEntries = 10000;
constexpr size_t kMaxHeaderExtraFields = 16;
constexpr uint64_t kMaxZipDirectoryMegabytes = 16;

class ZipDirectoryWalk {
public:
    explicit ZipDirectoryWalk(std::string_view zip) : Zip_(zip) {}

    // Empty when the directory keeps within the bounds; else why the zip is not read.
    AnsiString Problem()
    {
        static constexpr std::string_view kEnd("PK\x05\x06", 4);
        const size_t tail = std::min<size_t>(Zip_.size(), 0xFFFF + 22 + 20);
        int ends = 0;
        for (size_t at = Zip_.find(kEnd, Zip_.size() - tail); at != std::string_view::npos; at = Zip_.find(kEnd, at + 1)) {
            uint64_t size = 0, offset = 0, entries = 0;
            if (!Locate(at, size, offset, entries))
                continue;  // names no directory: the library passes it by
            if (++ends > 1)
                return Ansi("в zip-архиве книги больше одной записи конца оглавления");
            if (entries > kMaxZipEntries)
                return TooManyEntries();
            if (!Directory(size_t(offset), size_t(size)))
                return Why_;
        }
        return {};
    }

private:
    bool Is(size_t at, std::string_view signature) const
    {
        return at <= Zip_.size() && Zip_.substr(at, 4) == signature;
    }

    // The directory the end record at `end` names and the entries it gives, as the library finds
    // them; false when it names none (within the zip before the record, starting with an entry).
    bool Locate(size_t end, uint64_t &size, uint64_t &offset, uint64_t &entries) const
    {
        if (Zip_.size() - end < 22)
            return false;
        size = U32(Zip_, end + 12);
        offset = U32(Zip_, end + 16);
        entries = U16(Zip_, end + 10);
        if (end >= 20 && Is(end - 20, std::string_view("PK\x06\x07", 4))) {
            const uint64_t end64 = U64(Zip_, end - 20 + 8);
            if (end64 > Zip_.size() || Zip_.size() - end64 < 56 || !Is(size_t(end64), std::string_view("PK\x06\x06", 4)))
                return false;
            entries = U64(Zip_, size_t(end64) + 32);
            size = U64(Zip_, size_t(end64) + 40);
            offset = U64(Zip_, size_t(end64) + 48);
        }
        return offset <= end && size <= end - offset && (size == 0 || Is(size_t(offset), std::string_view("PK\x01\x02", 4)));
    }

    AnsiString TooManyEntries() const
    {
        return Ansi("в оглавлении zip-архива книги больше ") + IntToStr(int64_t(kMaxZipEntries)) + Ansi(" записей");
    }

    // The entries of the directory; false past a bound.
    bool Directory(size_t offset, size_t size)
    {
        // An entry that crosses the directory's end takes the library on past it.
        for (size_t at = offset; at != offset + size;) {
            if (Zip_.size() - at < 46 || !Is(at, std::string_view("PK\x01\x02", 4)))
                break;
            const size_t name = U16(Zip_, at + 28), extra = U16(Zip_, at + 30), comment = U16(Zip_, at + 32);
            if (Zip_.size() - at - 46 < name + extra + comment)
                break;
            if (++Entries_ > kMaxZipEntries)
                return Fail(TooManyEntries());
            if (!Bytes(46 + name + extra + comment) || !ExtraFields(at + 46 + name, extra) || !LocalHeader(at, name, extra))
                return false;
            at += 46 + name + extra + comment;
        }
        return true;
    }

    bool LocalHeader(size_t entry, size_t name, size_t extra)
    {
        uint64_t offset = U32(Zip_, entry + 42);
        if (offset == 0xFFFFFFFF) {
            // The offset is in the zip64 field, after the sizes that are there too.
            offset = Zip_.size();
            const size_t from = entry + 46 + name, to = from + extra;
            for (size_t at = from; to - at >= 4 && U16(Zip_, at + 2) <= to - at - 4; at += 4 + U16(Zip_, at + 2))
                if (U16(Zip_, at) == 1) {
                    const size_t skip = (U32(Zip_, entry + 24) == 0xFFFFFFFF ? 8 : 0) + (U32(Zip_, entry + 20) == 0xFFFFFFFF ? 8 : 0);
                    if (skip + 8 <= U16(Zip_, at + 2))
                        offset = U64(Zip_, at + 4 + skip);
                    break;
                }
        }
        if (offset > Zip_.size() || Zip_.size() - offset < 30 || !Is(size_t(offset), std::string_view("PK\x03\x04", 4)))
            return true;
        const size_t localName = U16(Zip_, size_t(offset) + 26), localExtra = U16(Zip_, size_t(offset) + 28);
        if (Zip_.size() - offset - 30 < localName + localExtra)
            return true;
        return Bytes(localName + localExtra) && ExtraFields(size_t(offset) + 30 + localName, localExtra);
    }

    // The fields of one header's extra block: each an id, a length and its data.
    bool ExtraFields(size_t from, size_t size)
    {
        const size_t to = from + size;
        size_t fields = 0;
        for (size_t at = from; to - at >= 4; at += 4 + U16(Zip_, at + 2)) {
            if (++fields > kMaxHeaderExtraFields)
                return Fail(Ansi("в заголовке zip-архива книги больше ") + IntToStr(int64_t(kMaxHeaderExtraFields)) +
                            Ansi(" дополнительных полей"));
            if (U16(Zip_, at + 2) > to - at - 4)
                break;
        }
        return true;
    }

    bool Bytes(uint64_t n)
    {
        Bytes_ += n;
        return Bytes_ <= (kMaxZipDirectoryMegabytes << 20) ||
               Fail(Ansi("оглавление zip-архива книги больше ") + IntToStr(int64_t(kMaxZipDirectoryMegabytes)) + Ansi(" МБ"));
    }

    bool Fail(const AnsiString &why)
    {
        Why_ = why;
        return false;
    }

    std::string_view Zip_;
    uint64_t Entries_ = 0, Bytes_ = 0;
    AnsiString Why_;
};

class ZipArchive {
public:
    explicit ZipArchive(std::string_view bytes)
    {
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
        if (src) {
            Zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
            if (!Zip_)
                zip_source_free(src);
        }
        zip_error_fini(&err);
    }
    ~ZipArchive()
    {
        if (Zip_)
            zip_discard(Zip_);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool Open() const { return Zip_ != nullptr; }

    struct Entry {
        zip_uint64_t Index;
        uint64_t Size;  // unpacked
    };

    // The part by name (any case when not found as written); nullopt when it is missing or, with
    // *why set, cannot be read or is larger unpacked than a part may be.
    std::optional<Entry> Find(const std::string &name, AnsiString *why) const
    {
        zip_int64_t index = zip_name_locate(Zip_, name.c_str(), 0);
        if (index < 0)
            index = LocateAnyCase(name);
        if (index < 0)
            return std::nullopt;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(Zip_, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            *why = PartName(name) + Ansi(" не читается");
            return std::nullopt;
        }
        if (st.size > kMaxPartSize) {
            *why = PartName(name) + Ansi(" не прочитана: распакованная, она больше ") + IntToStr(int64_t(kMaxPartMegabytes)) + Ansi(" МБ");
            return std::nullopt;
        }
        return Entry{zip_uint64_t(index), st.size};
    }

    // The part's bytes; nullopt (*why set) when they cannot be read.
    std::optional<std::string> Read(const std::string &name, const Entry &entry, AnsiString *why) const
    {
        zip_file_t *f = zip_fopen_index(Zip_, entry.Index, 0);
        std::string data(size_t(entry.Size), '\0');
        zip_int64_t got = !f ? -1 : data.empty() ? 0 : zip_fread(f, data.data(), data.size());
        if (f)
            zip_fclose(f);
        if (got < 0 || zip_uint64_t(got) != entry.Size) {
            *why = PartName(name) + Ansi(" повреждена");
            return std::nullopt;
        }
        return data;
    }

    zip_uint64_t Count() const { return zip_uint64_t(std::max<zip_int64_t>(zip_get_num_entries(Zip_, 0), 0)); }

    // Entry `index` whole, whatever its size (for zips of our own); nullopt when it cannot be read.
    std::optional<std::string> ReadAt(zip_uint64_t index, std::string &name) const
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(Zip_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_NAME))
            return std::nullopt;
        name = st.name;
        AnsiString why;
        return Read(name, Entry{index, st.size}, &why);
    }

private:
    static AnsiString PartName(const std::string &name) { return Ansi("часть книги ") + Utf8ToAnsi(name); }

    static std::string Lower(std::string s)
    {
        for (char &c : s)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return s;
    }

    // The first entry of that name in any case, by an index made once: a lookup each through all
    // the entries would take a workbook of many parts the square of their number.
    zip_int64_t LocateAnyCase(const std::string &name) const
    {
        if (!AnyCase_) {
            AnyCase_.emplace();
            const zip_int64_t count = zip_get_num_entries(Zip_, 0);
            for (zip_int64_t i = 0; i < count; ++i)
                if (const char *n = zip_get_name(Zip_, zip_uint64_t(i), 0))
                    AnyCase_->emplace(Lower(n), i);
        }
        const auto found = AnyCase_->find(Lower(name));
        return found == AnyCase_->end() ? -1 : found->second;
    }

    zip_t *Zip_ = nullptr;
    mutable std::optional<std::map<std::string, zip_int64_t>> AnyCase_;
};

#endif

} // namespace

#ifdef SCX_HAVE_LIBZIP

std::optional<TWorkbook> ReadXlsxBytes(std::string_view bytes, AnsiString &why)
{
    why = ZipDirectoryWalk(bytes).Problem();
    if (!why.empty())
        return std::nullopt;
    ZipArchive zip(bytes);
    if (!zip.Open()) {
        why = Ansi("файл повреждён или не является книгой .xlsx");
        return std::nullopt;
    }
    why.clear();
    const AnsiString damaged = Ansi("книга повреждена");
    // The parts read, unpacked, are bounded together as one part is: a workbook may list many
    // parts, or one part many times.
    uint64_t unpacked = 0;
    auto withinTotal = [&](uint64_t size) {
        unpacked += size;
        if (unpacked <= kMaxPartSize)
            return true;
        why = Ansi("части книги вместе больше ") + IntToStr(int64_t(kMaxPartMegabytes)) + Ansi(" МБ в распакованном виде");
        return false;
    };
    // A part that is there but cannot be read fails the file; a missing one is left to the caller.
    auto part = [&](const std::string &name) -> std::optional<std::string> {
        std::optional<ZipArchive::Entry> entry = zip.Find(name, &why);
        if (!entry || !withinTotal(entry->Size))
            return std::nullopt;
        return zip.Read(name, *entry, &why);
    };
    std::string workbookPart = "xl/workbook.xml";
    if (std::optional<std::string> rels = part("_rels/.rels")) {
        auto r = ReadRelationships(*rels, "");
        if (!r) {
            why = damaged;
            return std::nullopt;
        }
        for (const auto &[id, rel] : *r)
            if (EndsWith(rel.Type, "/officeDocument"))
                workbookPart = rel.Target;
    }
    std::optional<std::string> workbookXml;
    if (why.empty())
        workbookXml = part(workbookPart);
    if (!workbookXml) {
        if (why.empty())
            why = Ansi("в файле нет книги");
        return std::nullopt;
    }
    std::string folder = FolderOf(workbookPart);
    std::map<std::string, Relationship> rels;
    if (std::optional<std::string> r = part(folder + "_rels/" + workbookPart.substr(folder.size()) + ".rels")) {
        auto read = ReadRelationships(*r, folder);
        if (!read) {
            why = damaged;
            return std::nullopt;
        }
        rels = std::move(*read);
    }

    std::deque<CellText> strings;
    size_t textBytes = 0;
    Styles styles;
    for (const auto &[id, rel] : rels) {
        if (!why.empty())
            break;
        if (EndsWith(rel.Type, "/sharedStrings")) {
            if (std::optional<std::string> xml = part(rel.Target)) {
                auto read = ReadSharedStrings(*xml, textBytes, why);
                if (!read && why.empty())
                    why = damaged;
                else if (read)
                    strings = std::move(*read);
            }
        } else if (EndsWith(rel.Type, "/styles")) {
            if (std::optional<std::string> xml = part(rel.Target)) {
                auto read = ReadStyles(*xml);
                if (!read)
                    why = damaged;
                else
                    styles = std::move(*read);
            }
        }
    }
    if (!why.empty())
        return std::nullopt;

    // The worksheets, each its own part, all found and sized before any is unpacked.
    struct SheetPart {
        AnsiString Name;
        std::string Part;
        ZipArchive::Entry Entry;
    };
    std::vector<SheetPart> sheets;
    std::set<zip_uint64_t> listed;
    XmlReader x(*workbookXml);
    while (x.Next()) {
        if (!x.Is(XmlReader::Start, "sheet"))
            continue;
        const std::string *name = x.Attr("name"), *id = x.Attr("id");
        auto rel = id ? rels.find(*id) : rels.end();
        if (!name || rel == rels.end())
            continue;
        if (!EndsWith(rel->second.Type, "/worksheet"))
            continue; // chart sheets and the like hold no cells
        const AnsiString sheetName = Utf8ToAnsi(*name);
        std::optional<ZipArchive::Entry> entry = zip.Find(rel->second.Target, &why);
        if (entry && !listed.insert(entry->Index).second)
            why = damaged;  // two sheets of one part
        if (!entry || !why.empty()) {
            why = Ansi("лист \"") + sheetName + "\": " + (why.empty() ? Ansi("его нет в файле") : why);
            return std::nullopt;
        }
        sheets.push_back({sheetName, rel->second.Target, *entry});
    }
    if (x.Failed()) {
        why = damaged;
        return std::nullopt;
    }
    if (sheets.empty()) {
        why = Ansi("в книге нет листов");
        return std::nullopt;
    }
    for (const SheetPart &s : sheets)
        if (!withinTotal(s.Entry.Size))
            return std::nullopt;

    TWorkbook book;
    size_t cellBytes = 0;
    SheetReader reader{strings, styles, cellBytes, textBytes, why};
    for (const SheetPart &s : sheets) {
        std::optional<std::string> sheetXml = zip.Read(s.Part, s.Entry, &why);
        TWorksheet ws;
        ws.Name = s.Name;
        if (!sheetXml || !reader.Read(*sheetXml, ws)) {
            why = Ansi("лист \"") + s.Name + "\": " + why;
            return std::nullopt;
        }
        book.Sheets.push_back(std::move(ws));
    }
    return book;
}

AnsiString CheckWrittenXlsx(std::string_view bytes, const std::vector<size_t> &sheetCells)
{
    const AnsiString cut = Ansi("книга записана не полностью");
    ZipArchive zip(bytes);
    if (!zip.Open())
        return cut;
    // The sheet parts, in workbook order, from the workbook part and its relationships.
    AnsiString why;
    auto part = [&](const std::string &name) -> std::optional<std::string> {
        std::optional<ZipArchive::Entry> entry = zip.Find(name, &why);
        return entry ? zip.Read(name, *entry, &why) : std::nullopt;
    };
    const std::string workbookPart = "xl/workbook.xml", folder = FolderOf(workbookPart);
    std::optional<std::string> workbookXml = part(workbookPart), relsXml = part(folder + "_rels/workbook.xml.rels");
    std::optional<std::map<std::string, Relationship>> rels;
    if (!workbookXml || !relsXml || !(rels = ReadRelationships(*relsXml, folder)))
        return cut;
    std::map<std::string, size_t> sheetOf;  // part -> index in the workbook
    XmlReader x(*workbookXml);
    while (x.Next())
        if (x.Is(XmlReader::Start, "sheet"))
            if (const std::string *id = x.Attr("id"); id && rels->count(*id))
                sheetOf.emplace(rels->at(*id).Target, sheetOf.size());
    if (x.Failed() || sheetOf.size() != sheetCells.size())
        return cut;
    // Every part whole (the zip library checks each one's CRC as it reads it to the end), every
    // XML part well-formed, and each sheet part with the cells written.
    size_t sheetsSeen = 0;
    for (zip_uint64_t i = 0; i < zip.Count(); ++i) {
        std::string name;
        const std::optional<std::string> data = zip.ReadAt(i, name);
        if (!data)
            return cut;
        if (!EndsWith(name, ".xml") && !EndsWith(name, ".rels"))
            continue;
        const auto sheet = sheetOf.find(name);
        size_t cells = 0;
        XmlReader p(*data);
        while (p.Next())
            cells += p.Is(XmlReader::Start, "c") ? 1 : 0;
        if (p.Failed())
            return cut;
        if (sheet != sheetOf.end()) {
            if (cells != sheetCells[sheet->second])
                return cut;
            ++sheetsSeen;
        }
    }
    return sheetsSeen == sheetCells.size() ? AnsiString() : cut;
}

#else

AnsiString CheckWrittenXlsx(std::string_view, const std::vector<size_t> &)
{
    return {};
}

std::optional<TWorkbook> ReadXlsxBytes(std::string_view, AnsiString &why)
{
    why = Ansi("чтение файлов .xlsx не встроено в программу");
    return std::nullopt;
}

#endif
