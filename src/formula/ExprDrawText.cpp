// Leaves: text runs, numbers, symbols, signs and the small fixed nodes.
#include "formula/ExprDraw.h"

#include "formula/ExprDrawPriv.h"
#include "formula/ExprNumText.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>

using namespace exprdraw;

// ---- text runs ----

TExprSimple::TExprSimple(AnsiString text) : Text(std::move(text)) {}

// A negative A or C width means the first or last glyph reaches outside its advance. The box grows
// by that much: a text width of 20 with A = -2 and C = -3 gives 25.
int TExprSimple::CalcWidth()
{
    AssignFont();
    int w = Canvas->TextWidth(Text);
    if (!Text.empty()) {
        TABC first = Canvas->GetCharABCWidths(CharCode(Text.front()));
        if (first.abcA < 0)
            w -= first.abcA;
        TABC last = Canvas->GetCharABCWidths(CharCode(Text.back()));
        if (last.abcC < 0)
            w -= last.abcC;
    }
    return w;
}

int TExprSimple::Overhang(bool right)
{
    if (Text.empty())
        return 0;
    AssignFont();
    const TABC abc = Canvas->GetCharABCWidths(CharCode(right ? Text.back() : Text.front()));
    // Turned into a positive amount: a C width of -3 gives 3, while a positive side bearing gives
    // 0.
    return std::max(0, -(right ? abc.abcC : abc.abcA));
}

int TExprSimple::CalcHeight()
{
    AssignFont();
    return Canvas->TextHeight(Text);
}

void TExprSimple::Paint(int X, int Y)
{
    AssignFont();
    int x = X;
    if (!Text.empty()) {
        TABC first = Canvas->GetCharABCWidths(CharCode(Text.front()));
        // The text starts further right by the room CalcWidth added at the left, so the
        // overhanging part of the first glyph stays inside the box.
        if (first.abcA < 0)
            x -= first.abcA;
    }
    Canvas->TextOut(x, Y, Text);
}

bool TExprSimple::InkBounds(TRect &r)
{
    if (Text.empty())
        return false;
    AssignFont();
    // These lines are drawn outside the glyphs' own ink, so glyph measurements would not cover
    // them; false makes callers fall back on the box.
    if (Canvas->Font.Style & (fsUnderline | fsStrikeOut))
        return false;
    TABC first = Canvas->GetCharABCWidths(CharCode(Text.front()));
    // The offset repeats the shift in Paint, so the bounds describe the text where it is really
    // drawn.
    return TextInk(*Canvas, AnsiToUcs4(Text), first.abcA < 0 ? -first.abcA : 0, 0, r);
}

// The free space above the letters, judged by the first character alone. It grows as the letter
// gets lower: 4 units over a capital, 7 over "i", 9.5 over "a", so an accent over "x" sits lower
// than one over "X".
int TExprSimple::CalcCapDY()
{
    if (Text.empty())
        return 0;
    // Unsigned, because the Cyrillic codes from 0x80 up would be negative in a signed char and
    // miss the ranges below.
    unsigned char c = Text.front();
    auto in = [c](unsigned char a, unsigned char b) { return c >= a && c <= b; };
    // 1251: А-Я 0xC0-0xDF (Й 0xC9), а-я 0xE0-0xFF (й 0xE9), Ё 0xA8, ё 0xB8.
    if (in('A', 'Z') || c == 'b' || c == 'd' || c == 'f' || c == 'h' || c == 'k' || c == 'l' ||
        in(0xC0, 0xC8) || in(0xCA, 0xDF))
        return UY(4);
    if (c == 'a' || c == 'c' || c == 'e' || c == 'g' || in('m', 's') || in('u', 'z') || in(0xE0, 0xE8) ||
        in(0xEA, 0xFF))
        return UY(9.5);
    if (c == 'i' || c == 'j' || c == 't' || c == 0xE9 || c == 0xB8)
        return UY(7);
    if (c == 0xA8 || c == 0xC9)
        return UY(2.5);
    // Digits and other characters count as reaching the top of the cell, so an accent claims its
    // full height.
    return 0;
}

void TExprSimple::Dump(std::string &out) const
{
    out += "Simple";
    DumpQuoted(out, Text);
}

void TExprVar::AssignFont()
{
    TExprSimple::AssignFont();
    // Italic is added to the styles already selected, not put in their place.
    Canvas->Font.Style |= fsItalic;
}

namespace {
bool OneOf(char c, const char *set)
{
    // The loop stops at the terminator before comparing it, so a zero character does not count as
    // a member of the set.
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}
} // namespace

// Both results are shifts to the right, which TExprCap uses to find the middle of a slanted
// letter's top: a letter 10 wide with Left = 2 and Right = 2 has its middle at 7, not 5.
void TExprVar::CalcCapDX(int &Left, int &Right)
{
    Left = Right = 0;
    if (Text.empty())
        return;
    // The left value depends on the first letter and the right value on the last, so "Rs" takes 1
    // unit from "R" and 1 from "s". Characters outside the sets keep 0.
    char f = Text.front(), l = Text.back();
    double left = 0, right = 0;
    if (OneOf(f, "Af"))
        left = 5;
    else if (OneOf(f, "BDEFLPRSTYZabcdeghijklmnoqrstyz"))
        left = 1;
    else if (OneOf(f, "CGHIJKMNOQXp"))
        left = 2;
    else if (OneOf(f, "UVW"))
        left = 1.5;
    else if (OneOf(f, "uvw"))
        left = -0.5;
    if (OneOf(l, "Af"))
        right = 5.5;
    else if (OneOf(l, "BDEFIPRX"))
        right = 4;
    else if (OneOf(l, "CGHJKLOQSUVWYZp"))
        right = 2;
    else if (OneOf(l, "MN"))
        right = 1.5;
    else if (l == 'T')
        right = 2.4;
    else if (OneOf(l, "abcdeghkmnoqrsuvwxyz"))
        right = 1;
    else if (OneOf(l, "ijlt"))
        right = 3;
    Left = UX(left);
    Right = UX(right);
}

int TExprVar::CalcPowerXPos()
{
    int w = GetWidth();
    char l = Text.empty() ? 0 : Text.back();
    // These letters lean or reach over at the top right, so a superscript needs a little more
    // distance from them.
    if (l == 'd' || l == 'f')
        return w + UX(2);
    if (l == 'r')
        return w + UX(1);
    return w;
}

int TExprVar::CalcIndexXPos()
{
    int w = GetWidth();
    char l = Text.empty() ? 0 : Text.back();
    // The subscript moves back under the last letter, by 3 units unless the letter is listed; "W",
    // which narrows most towards the foot, allows 6. An empty text also takes 3.
    double k = l == 'R' ? 1.5 : l == 'W' ? 6 : l == 'x' ? 1 : 3;
    return w - UX(k);
}

void TExprVar::Dump(std::string &out) const
{
    out += "Var";
    DumpQuoted(out, Text);
}

void TExprFuncName::Dump(std::string &out) const
{
    out += "FuncName";
    DumpQuoted(out, Text);
}

TExprCustomText::TExprCustomText(AnsiString text, TFontStyles style, AnsiString fontName)
    : TExprSimple(std::move(text)), Style(style), FontName(std::move(fontName))
{
}

void TExprCustomText::AssignFont()
{
    TExprSimple::AssignFont();
    // Assigned, not added: the node's own style replaces whatever the base class selected, italic
    // and bold included.
    Canvas->Font.Style = Style;
}

void TExprCustomText::Dump(std::string &out) const
{
    out += Kind();
    DumpQuoted(out, Text);
}

TExprAsterix::TExprAsterix() : TExprSimple("*") {}

void TExprAsterix::Paint(int X, int Y)
{
    AssignFont();
    // An asterisk sits high in its character cell; the offset brings it down towards the axis.
    Canvas->TextOut(X, Y + UY(8), "*");
}

void TExprAsterix::Dump(std::string &out) const
{
    out += "Asterix";
}

// ---- numbers ----

TExprNumber::TExprNumber(double value, bool scientific) : Value(value), Scientific(scientific)
{
    MakeTexts();
}

TExprNumber::TExprNumber(double value, bool scientific, int precision, int digits, int expLimit)
    : Value(value), Scientific(scientific), Formatted(true), Precision(precision), Digits(digits), ExpLimit(expLimit)
{
    MakeTexts();
}

TExprExpNumber::TExprExpNumber(double value, int precision, int digits, int expLimit)
    : TExprNumber(value, false, precision, digits, expLimit)
{
}

AnsiString TExprNumber::NumberToText()
{
    // The texts are made in the constructor, before a derived override could run: the formatted
    // form of TExprExpNumber is chosen here.
    if (Formatted) {
        // The zero test comes first because the logarithm of 0 is minus infinity and would force
        // the exponent form. With ExpLimit = 3, 0.0005 (about -3.3) gets an exponent, while 0.05
        // (about -1.3) stays fixed.
        if (Value != 0 && std::log10(std::fabs(Value)) <= -double(ExpLimit))
            return FloatToTextExponent(Value, Precision, 1);
        return FloatToTextFixed(Value, Precision, Digits);
    }
    if (Scientific)
        return FloatToTextExponent(Value, 14, 0);
    return FloatToTextGeneral(Value);
}

AnsiString TExprExpNumber::NumberToText()
{
    return TExprNumber::NumberToText();
}

// Splits the text at "E" into the two strings that measuring and painting use. A mantissa of
// "1.500" with an exponent of "+05" ends up as "1.5" and "5".
void TExprNumber::MakeTexts()
{
    AnsiString t = NumberToText();
    size_t e = t.find('E');
    if (e != AnsiString::npos) {
        Mantissa = ReconvertFloatText(t.substr(0, e));
        Exponent = t.substr(e + 1);
        if (!Exponent.empty() && Exponent.front() == '+')
            Exponent.erase(0, 1);
        // The last digit is kept, so "00" becomes "0" and not an empty string, which would mean
        // that there is no exponent.
        while (Exponent.size() > 1 && Exponent.front() == '0')
            Exponent.erase(0, 1);
        // Zeros are cut only after a decimal point; without this test "10" would shrink to "1".
        if (Mantissa.find('.') != AnsiString::npos) {
            while (!Mantissa.empty() && Mantissa.back() == '0')
                Mantissa.pop_back();
            // Cutting "2.000" leaves "2.", so the point has to go as well.
            if (!Mantissa.empty() && Mantissa.back() == '.')
                Mantissa.pop_back();
        }
    } else {
        Mantissa = ReconvertFloatText(t);
        // An empty exponent is how the other methods recognise a plain number, so one left from an
        // earlier value must not survive.
        Exponent.clear();
    }
    // A new text changes these measures; the cached ones would otherwise still describe the
    // previous number.
    MarkStale(emWidth | emHeight | emCapDY);
}

void TExprNumber::SetNumber(double v)
{
    // An unchanged value keeps its texts and cached sizes. NaN differs from itself, so it is
    // formatted again at each call.
    if (v == Value)
        return;
    Value = v;
    MakeTexts();
}

AnsiString TExprNumber::BaseText() const
{
    // A factor of one is left out: 100000 in exponent form reads as 10 to the 5th, without "1" and
    // a dot before it.
    if (Mantissa == "1")
        return "10";
    // The literal is split because a hex escape takes in all the hex digits that follow, and
    // "\xB710" would be read as one character code.
    return Mantissa + "\xB7" "10";
}

void TExprNumber::AssignNumberFont()
{
    AssignFont();
    // Bold is also cleared explicitly, so the flag of this number decides and not the style of the
    // font it was given.
    if (Bold)
        Canvas->Font.Style |= fsBold;
    else
        Canvas->Font.Style &= ~fsBold;
}

int TExprNumber::CalcWidth()
{
    AssignNumberFont();
    if (Exponent.empty())
        return Canvas->TextWidth(Mantissa);
    // The base has to be measured before the font shrinks to 0.7 for the exponent: a height of 20
    // becomes 14. The smaller font stays on the canvas, so later measuring has to select its font
    // again.
    int w = Canvas->TextWidth(BaseText());
    Canvas->Font.Height = int(Round(Canvas->Font.Height * 0.7));
    return w + Canvas->TextWidth(Exponent);
}

int TExprNumber::CalcHeight()
{
    AssignNumberFont();
    int h = Canvas->TextHeight(Mantissa);
    // The raised exponent takes a fifth more height: 20 becomes 24.
    return Exponent.empty() ? h : int(Round(h * 1.2));
}

int TExprNumber::CalcMidLine(bool FromBottom)
{
    if (Exponent.empty())
        return TExprClass::CalcMidLine(FromBottom);
    AssignNumberFont();
    int h = Canvas->TextHeight(Mantissa);
    // The base stands at the bottom of the box. For a text height of 20 the distances are -9 and 4
    // + 10 = 14, which with the axis row give the 24 of CalcHeight.
    if (FromBottom)
        return -((h - 1) / 2);
    return int(Round(h * 0.2)) + h / 2;
}

int TExprNumber::CalcCapDY()
{
    // A raised exponent fills part of the space that plain digits leave free at the top.
    return Exponent.empty() ? UY(8) : UY(3);
}

void TExprNumber::Paint(int X, int Y)
{
    AssignNumberFont();
    if (Exponent.empty()) {
        Canvas->TextOut(X, Y, Mantissa);
        return;
    }
    int h = Canvas->TextHeight(Mantissa);
    AnsiString b = BaseText();
    // The base drops by the same fifth that CalcMidLine counts, while the exponent keeps the top
    // of the box.
    Canvas->TextOut(X, Y + int(Round(h * 0.2)), b);
    int bw = Canvas->TextWidth(b);
    Canvas->Font.Height = int(Round(Canvas->Font.Height * 0.7));
    Canvas->TextOut(X + bw, Y, Exponent);
}

bool TExprNumber::InkBounds(TRect &r)
{
    // Base and exponent differ in size and height, so a single text measurement cannot describe
    // them.
    if (!Exponent.empty())
        return false;
    AssignNumberFont();
    return TextInk(*Canvas, AnsiToUcs4(Mantissa), 0, 0, r);
}

int TExprNumber::EdgeFlags()
{
    return Value >= 0 ? efRight : efRight | efNegative;
}

void TExprNumber::Dump(std::string &out) const
{
    if (Bold)
        out += '$';
    out += Formatted ? "ExpNum" : "Num";
    DumpQuoted(out, Mantissa);
    if (!Exponent.empty()) {
        out += 'e';
        DumpQuoted(out, Exponent);
    }
}

void TExprExpNumber::Dump(std::string &out) const
{
    TExprNumber::Dump(out);
}

// ---- symbols ----

namespace {
char32_t ValidCode(char32_t c)
{
    // Zero, surrogates and values past the Unicode range become the replacement character, so the
    // strings built from Code hold a valid character.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}
} // namespace

TExprExtSymbol::TExprExtSymbol(char32_t code) : Code(ValidCode(code)) {}

void TExprExtSymbol::SelectSymbolFont()
{
    AssignFont();
    // Nabla stays in the node's font, untouched by the Cambria setting and the bold flag.
    if (dynamic_cast<TExprNabla *>(this))
        return;
    if (GeneratorContext().UseCambria)
        Canvas->Font.Name = "Cambria";
    if (Bold)
        Canvas->Font.Style |= fsBold;
    else
        Canvas->Font.Style &= ~fsBold;
}

int TExprExtSymbol::SymbolWidth()
{
    SelectSymbolFont();
    std::u32string s(1, Code);
    int w = Canvas->TextExtentW(s).cx;
    TABC abc = Canvas->GetCharABCWidths(Code);
    // Overhang on either side widens the box as it does for text runs; PaintSymbolAt shifts the
    // glyph by the same left part.
    if (abc.abcA < 0)
        w -= abc.abcA;
    if (abc.abcC < 0)
        w -= abc.abcC;
    return w;
}

int TExprExtSymbol::CalcWidth()
{
    return SymbolWidth();
}

int TExprExtSymbol::CalcHeight()
{
    // The box is the node font's cell: the glyph is placed on that font's baseline below.
    AssignFont();
    return Canvas->TextExtentW(std::u32string(1, Code)).cy;
}

namespace {

// Operators and relations: centred on the axis, as "+" is, whatever face draws them.
bool IsAxisGlyph(char32_t c)
{
    // Arrows and mathematical operators lie in these ranges. The gaps leave out signs such as the
    // sum (0x2211) and the root (0x221A), which are not centred on the axis like a relation.
    switch (c) {
    case U'+': case U'<': case U'=': case U'>': case U'~': case 0xB1: case 0xB7: case 0xD7: case 0xF7:
        return true;
    default:
        return (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2212 && c <= 0x2219) || (c >= 0x2223 && c <= 0x222A) ||
               (c >= 0x2236 && c <= 0x22FF) || (c >= 0x27F5 && c <= 0x27FF) || c == 0x2A7D || c == 0x2A7E;
    }
}

// Centre of a glyph's ink above the baseline, in pixels.
double InkCentre(const TGlyphMetrics &m)
{
    // OriginY is the height of the top ink row: a glyph with its top at 10 and 7 rows of ink has
    // its centre at 10 - 3 = 7.
    return m.OriginY - (m.BlackBoxY - 1) / 2.0;
}

} // namespace

// Returns how far down the glyph must move to sit on the node font's baseline and, for operators,
// on its axis. The node font has to be measured before SelectSymbolFont replaces it; the symbol
// font is still selected on return.
int TExprExtSymbol::SymbolShift()
{
    AssignFont();
    const AnsiString nodeFace = Canvas->Font.Name;
    const int nodeAscent = Canvas->GetTextMetrics().tmAscent;
    const double nodeAxis = InkCentre(Canvas->GetGlyphMetrics(U'+'));
    SelectSymbolFont();
    // In the node font the characters it has keep their own layout; operators beyond Latin-1
    // may come from a fallback face with an axis of its own.
    const bool ownFace = Canvas->Font.Name == nodeFace;
    // Text is placed by its top, so differing ascents would put the baselines apart: 16 in the
    // node font against 19 in the symbol font gives -3.
    double dy = ownFace ? 0 : nodeAscent - Canvas->GetTextMetrics().tmAscent;
    TGlyphMetrics g = Canvas->GetGlyphMetrics(Code);
    // Then the ink centres are matched: a symbol centred at 8 with the plus at 6 moves down by 2,
    // for a total of -1. Glyphs without ink are left alone.
    if (IsAxisGlyph(Code) && g.BlackBoxY > 0 && !(ownFace && Code < 0x100))
        dy += InkCentre(g) - nodeAxis;
    return int(Round(dy));
}

int TExprExtSymbol::PaintSymbolAt(int X, int Y)
{
    int dy = SymbolShift();
    SelectSymbolFont();
    TABC abc = Canvas->GetCharABCWidths(Code);
    int x = abc.abcA < 0 ? X - abc.abcA : X;
    Canvas->TextOutW(x, Y + dy, std::u32string(1, Code));
    // Puts the node's font back for callers that go on measuring or drawing; the shift is returned
    // so that added strokes can follow the glyph.
    AssignFont();
    return dy;
}

void TExprExtSymbol::Paint(int X, int Y)
{
    PaintSymbolAt(X, Y);
}

bool TExprExtSymbol::InkBounds(TRect &r)
{
    if (dynamic_cast<TExprNabla *>(this) || dynamic_cast<TExprLambda *>(this))
        return false; // turned around, or with a stroke of its own
    int dy = SymbolShift();
    SelectSymbolFont();
    TABC abc = Canvas->GetCharABCWidths(Code);
    // Uses the same horizontal and vertical offsets as PaintSymbolAt; changing one without the
    // other would misplace scripts and accents.
    bool ink = TextInk(*Canvas, std::u32string(1, Code), abc.abcA < 0 ? -abc.abcA : 0, dy, r);
    AssignFont();
    return ink;
}

int TExprExtSymbol::CalcCapDY()
{
    char32_t c = Code;
    // Greek capitals and the small letters with ascenders, such as beta, delta and lambda, reach
    // as high as Latin capitals; the low letters in the next test leave 8.8 units free.
    if ((c >= 913 && c <= 929) || (c >= 931 && c <= 937) || c == 946 || c == 948 || c == 950 || c == 952 ||
        c == 955 || c == 958)
        return UY(4);
    if (c == 945 || c == 947 || c == 949 || c == 951 || c == 953 || c == 954 || c == 956 || c == 957 ||
        (c >= 959 && c <= 961) || (c >= 963 && c <= 969))
        return UY(8.8);
    // The ellipsis has nothing at letter height, so its free space is practically unlimited.
    // TExprCap::AccentBase limits it to the height of the box.
    if (c == 8230)
        return int(Round(2147483647.0 - RWY));
    return 0;
}

void TExprExtSymbol::CalcCapDX(int &Left, int &Right)
{
    char32_t c = Code;
    bool capital = (c >= 913 && c <= 929) || (c >= 931 && c <= 937);
    Left = (capital && c != 914) || c == 952 ? UX(1) : 0;
    // The negative value pulls the right end of an arrow or bar over the letter inwards, since
    // TExprCap adds it to the right edge.
    if (capital)
        Right = UX(-1);
    else if (c == 949)
        Right = UX(1);
    else if (c == 952)
        Right = UX(-0.5);
    else
        Right = 0;
}

int TExprExtSymbol::CalcPowerXPos()
{
    // The partial derivative sign curls over to the right at the top, so its superscript stands
    // off by 2 units, as it does after "d".
    return Code == 8706 ? GetWidth() + UX(2) : GetWidth();
}

void TExprExtSymbol::Dump(std::string &out) const
{
    if (Bold)
        out += '$';
    out += Cat({"Sym(", Hex(Code), ")"});
}

void TExprPlank::AssignFont()
{
    TExprExtSymbol::AssignFont();
    Canvas->Font.Style |= fsItalic;
}

int TExprPlank::CalcCapDY()
{
    return UY(4);
}

void TExprPlank::CalcCapDX(int &Left, int &Right)
{
    Left = Right = int(Round(RWX));
}

void TExprPlank::Dump(std::string &out) const
{
    out += Bold ? "$Plank" : "Plank";
}

void TExprComma::Dump(std::string &out) const
{
    out += "Comma";
}

void TExprLambda::Paint(int X, int Y)
{
    int y = Y + PaintSymbolAt(X, Y) + UY(9); // the stroke goes with the glyph
    SetPenAndBrush();
    Canvas->Rectangle(X + UX(1.5), y, X + GetWidth() - UX(2), y + WY);
}

void TExprLambda::Dump(std::string &out) const
{
    out += Bold ? "$Lambda" : "Lambda";
}

void TExprNabla::Paint(int X, int Y)
{
    AssignFont();
    // The angle is in tenths of a degree, so this is half a turn. The text then runs left and up
    // from its origin, which is why it starts at the far corner of the box, X + cx and Y + cy.
    Canvas->Font.Orientation = 1800;
    std::u32string s(1, Code);
    TSize ext = Canvas->TextExtentW(s);
    Canvas->SetBkMode(TBkMode::Transparent);
    Canvas->TextOutW(X + ext.cx, Y + ext.cy, s);
    // The canvas is shared, and later text would come out upside down with the angle left in
    // place.
    Canvas->Font.Orientation = 0;
}

void TExprNabla::Dump(std::string &out) const
{
    out += "Nabla";
}

// ---- signs ----

bool TExprSign::IsLowPriority()
{
    // Codes up to 12 are this class's own numbers: 5 is a plus with a bar below it, 6 one with a
    // bar above it. Both separate terms, as plus (43) and minus (8722) do.
    return Code == 8722 || Code == 43 || Code == 5 || Code == 6;
}

int TExprSign::EdgeFlags()
{
    // The two combined signs count as negative because they contain a minus; a plain plus does
    // not.
    return Code == 8722 || Code == 5 || Code == 6 ? efNegative : 0;
}

bool TExprSign::InkBounds(TRect &r)
{
    if (Code <= 12 && Code != 0 && Code != 8 && Code != 9)
        return false; // built from pieces
    int head;
    // Where an arrow head is drawn, its enlarged bounds are used; otherwise the bounds of the
    // glyph itself are measured.
    if (!DrawnArrow(r, head) && !TExprExtSymbol::InkBounds(r))
        return false;
    // Both edges move by the left margin, because Paint starts the sign 2 * WX inside the box.
    r.Left += 2 * WX;
    r.Right += 2 * WX;
    return true;
}

bool TExprSign::DrawnArrow(TRect &ink, int &head)
{
    if (Code != 0x2192 || !TExprExtSymbol::InkBounds(ink))
        return false;
    // The head reaches at least two pixels beyond the shaft (WY thick) on each side.
    head = WY + 4;
    // The glyph's own head is tall enough, so the text is left as it is.
    if (ink.Height() >= head)
        return false;
    const int centre2 = ink.Top + ink.Bottom; // twice the centre row
    // Working with twice the centre avoids half rows. With WY = 1 the head is 5 rows: ink from 10
    // to 13 has centre2 = 23, so the top becomes (23 - 5 + 1) / 2 = 9 and the bottom 14.
    ink.Top = (centre2 - head + 1) / 2;
    ink.Bottom = ink.Top + head;
    return true;
}

int TExprSign::PerpWidth()
{
    AssignFont();
    int w = Canvas->TextWidth("_");
    // The width is made odd or even like WX so that the upright stroke has equal space on both
    // sides: 9 with WX = 2 becomes 10, leaving 4 and 4.
    if ((w & 1) != (WX & 1))
        ++w;
    return w;
}

int TExprSign::CoreWidth()
{
    switch (Code) {
    case 1:
    // Paint sets the second sign 0.7 of a width after the first, so a sign 10 wide takes 17 for
    // the pair.
    case 2: AssignFont(); return int(Round(Canvas->TextWidth("<") * 1.7));
    case 3:
    case 4: AssignFont(); return Canvas->TextWidth("<");
    case 5:
    case 6: AssignFont(); return Canvas->TextWidth("+");
    case 7: AssignFont(); return Canvas->TextWidth("~");
    // Two bars of one WX with two WX between them.
    case 10: return 4 * WX;
    case 11:
    case 12: return PerpWidth();
    default: return SymbolWidth();
    }
}

int TExprSign::CalcWidth()
{
    return CoreWidth() + 4 * WX;
}

void TExprSign::Paint(int X, int Y)
{
    int x0 = X + 2 * WX;
    if (Code > 12 || Code == 8 || Code == 9 || Code == 0) {
        TRect ink;
        int head;
        // The sign is written as text on every device, so that it reads as the arrow it is; a
        // head too small to be seen is drawn over it.
        PaintSymbolAt(x0, Y);
        if (DrawnArrow(ink, head))
            PaintArrow(x0, Y, ink, head);
        return;
    }
    AssignFont();
    TCanvas &c = *Canvas;
    int W = GetWidth();
    AssignFont();
    switch (Code) {
    case 1:
        c.TextOut(x0, Y, "<");
        c.TextOut(x0 + int(Round(c.TextWidth("<") * 0.7)), Y, "<");
        return;
    case 2:
        c.TextOut(x0, Y, ">");
        c.TextOut(x0 + int(Round(c.TextWidth(">") * 0.7)), Y, ">");
        return;
    case 3:
    case 4:
        c.TextOut(x0, Y, Code == 3 ? "<" : ">");
        c.TextOut(x0, Y + UY(7), "~");
        return;
    case 5:
    case 6: {
        // The plus moves one WY away from its bar. The bar is placed by where the ink would be
        // without that move, so a gap of one WY opens between them.
        c.TextOut(x0, Code == 5 ? Y - WY : Y + WY, "+");
        TGlyphMetrics gm = c.GetGlyphMetrics(U'+');
        TTextMetric tm = c.GetTextMetrics();
        int a = tm.tmHeight - tm.tmDescent;
        int left = x0 + gm.OriginX, right = left + gm.BlackBoxX;
        SetPenAndBrush();
        if (Code == 5) {
            int top = Y + a - gm.OriginY + gm.BlackBoxY;
            c.Rectangle(left, top, right, top + WY);
        } else {
            int bottom = Y + a - gm.OriginY;
            c.Rectangle(left, bottom - WY, right, bottom);
        }
        return;
    }
    case 7: {
        // The tilde over the bar, the pair centred on the axis.
        TGlyphMetrics t = c.GetGlyphMetrics(U'~');
        const int asc = c.GetTextMetrics().tmAscent;
        const int top = -UY(4.5) + asc - t.OriginY, bottom = UY(15.5) + WY;
        // The middle of the rows from top to bottom - 1 is brought to the row of the plus sign's
        // centre. With asc = 16, a plus centred at 5, top = 4 and bottom = 15, this is 11 - 9 = 2.
        const int dy = int(Round(asc - InkCentre(c.GetGlyphMetrics(U'+')) - (top + bottom - 1) / 2.0));
        c.TextOut(x0, Y + dy - UY(4.5), "~");
        SetPenAndBrush();
        c.Rectangle(x0 + UX(0.5), Y + dy + UY(15.5), X + W - 2 * WX - UX(0.6), Y + dy + UY(15.5) + WY);
        return;
    }
    case 10: {
        TTextMetric tm = c.GetTextMetrics();
        SetPenAndBrush();
        c.Rectangle(x0, Y + tm.tmDescent, X + 3 * WX, Y + tm.tmAscent + 1);
        c.Rectangle(X + 5 * WX, Y + tm.tmDescent, X + 6 * WX, Y + tm.tmAscent + 1);
        return;
    }
    case 11:
    case 12: {
        TTextMetric tm = c.GetTextMetrics();
        // B is the lower edge of the foot, one row past the baseline; the foot is drawn upwards
        // from it.
        int B = Y + tm.tmAscent + 1;
        int top = Y + tm.tmDescent + UY(4);
        SetPenAndBrush();
        c.Rectangle(x0, B - WY, X + W - 2 * WX, B);
        if (Code == 11) {
            // PerpWidth has matched the parity of the width to WX, so this division leaves no
            // remainder.
            int sx = X + (W - WX) / 2;
            c.Rectangle(sx, top, sx + WX, B);
        } else {
            int mx = X + W / 2;
            // One slanted stroke from the left end of the foot up to the middle of the sign, which
            // makes an angle instead of a perpendicular.
            c.Polygon({{x0, B - WY}, {mx, top}, {mx, top + WY - 1}, {x0, B - WY + WY - 1}});
        }
        return;
    }
    default: PaintSymbolAt(x0, Y); return;
    }
}

void TExprSign::PaintArrow(int x0, int Y, const TRect &ink, int head)
{
    const int left = x0 + ink.Left, right = x0 + ink.Right, top = Y + ink.Top;
    // The head is as long as it is high, but takes at most half the arrow and at least two pixels:
    // with head = 5, an arrow 24 wide gets 5 and one 6 wide gets 3.
    const int len = std::max(2, std::min(head, (right - left) / 2));
    const int shaft = top + (head - WY) / 2;
    SetPenAndBrush();
    Canvas->Rectangle(left, shaft, right - len + 1, shaft + WY);
    // An odd head has its two tip points on one row; an even head of 6 has them on rows 2 and 3,
    // so it stays symmetrical.
    Canvas->Polygon({{right - len, top}, {right - 1, top + (head - 1) / 2}, {right - 1, top + head / 2},
                     {right - len, top + head - 1}});
}

void TExprSign::Dump(std::string &out) const
{
    if (Bold)
        out += '$';
    // The class's own codes are written in decimal after "#", so they cannot be confused with
    // character codes in hex.
    if (Code <= 12)
        out += Cat({"Sign(#", std::to_string(Code), ")"});
    else
        out += Cat({"Sign(", Hex(Code), ")"});
}

// ---- small leaves ----

void TExprSpace::Dump(std::string &out) const
{
    out += Cat({"Space(", std::to_string(N), ")"});
}

int TExprStrokes::CalcHeight()
{
    return int(Round(TextHeightA() * 0.6));
}

void TExprStrokes::Paint(int X, int Y)
{
    SetPenAndBrush();
    int y = Y + UY(2);
    // Strokes follow at steps of 4 * WX. A stroke is a triangle about 2 * WX wide at the top that
    // narrows to a point at its lower left.
    for (int i = 0; i < N; ++i) {
        int x = X + 2 * WX + 4 * i * WX;
        Canvas->Polygon({{x, y}, {X + 4 * WX - 1 + 4 * i * WX, y}, {x, y + 6 * WY - 1}});
    }
}

void TExprStrokes::Dump(std::string &out) const
{
    out += Cat({"Strokes(", std::to_string(N), ")"});
}

void TExprEmpty::Dump(std::string &out) const
{
    out += "Empty";
}
