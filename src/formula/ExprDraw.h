// Formula nodes: a tree of objects that measure and paint themselves on a TCanvas. Every typeset
// line of a document is such a tree (a TExprChain of text runs and formulas).
//
// Ownership: a node owns the rest of its sibling list (Next) and its children (Son, Daughter,
// twins). Destruction and font/canvas propagation walk sibling lists iteratively, so a long
// chain costs no stack.
//
// Metrics are cached per node and recomputed lazily; a font or canvas change marks every node it
// reaches stale. Without a canvas the cached values are returned as they are.
//
// Layout constants are multiples of four per-node units measured from the node's font on its
// canvas: WX, WY (stroke widths in pixels) and RWX, RWY (spacing units; n units = Round(n * RWX)).
//
// Typical use (a styled line): make the first run, AddNext the others, wrap the first in a
// TExprChain, SetCanvas, then set the font (SetFont, SetFontName/SetFontSize, or edit Font and
// call FontChanged), read GetWidth/GetHeight/GetMidLineUp and Draw. New nodes take their font
// name and colour from GeneratorContext() (util/UfuncExtrContext.h). A formula is built by BuildExpr (ExprMake.h); "$" marks are
// kept on the nodes (Bold), so a tree paints the same however often it is drawn.
#pragma once

#include "util/UfuncExtrContext.h"
#include "platform/Canvas.h"

#include <memory>
#include <string>

class TExprClass;
using PExpr = std::unique_ptr<TExprClass>;

// Bits of StaleMask, one per cached metric (set = stale).
enum : uint32_t {
    emWidth = 1,
    emHeight = 2,
    emPowerXPos = 4,
    emPowerYPos = 8,
    emIndexXPos = 16,
    emIndexYPos = 32,
    emCapDX = 64,
    emCapDY = 128,
    emMidLineUp = 256,
    emMidLineDn = 512,
    emExtra1 = 1024, // class-specific caches (matrix cells, big-operator sign width)
    emExtra2 = 2048, // big-operator sign height
    emAll = 0xFFFFFFFFu,
};

// EdgeFlags bits read by the builder when it joins factors.
enum : int { efLeft = 1, efRight = 2, efNegative = 4, efRoundBrackets = 8, efBrackets = 16 };

class TExprClass {
public:
    TExprClass();
    virtual ~TExprClass();
    TExprClass(const TExprClass &) = delete;
    TExprClass &operator=(const TExprClass &) = delete;

    TExprClass *Parent = nullptr; // not owned
    PExpr Next;                   // owned: the rest of the list
    TColor Color;
    TFont Font;

    // Tree editing.
    void SetNext(PExpr node);    // frees the old rest of the list
    void AddNext(PExpr node);    // appends behind the last sibling, with this node's font and canvas
    PExpr CutOff();              // detaches and returns the rest of the list
    void SetParent(TExprClass *p); // this node and all following siblings
    TExprClass *Last();

    // Colour: clNone follows the parent; a root that follows nothing is black.
    TColor GetColor() const;
    void SetColor(TColor c); // this node and every following sibling

    // Canvas and font. SetCanvas measures the units and pushes canvas and units down the tree;
    // a font change (SetFont, or editing Font and calling FontChanged) pushes the font.
    TCanvas *GetCanvas() const { return Canvas; }
    void SetCanvas(TCanvas *c);
    void SetCanvasAndUnits(TCanvas *c, int wx, int wy, double rwx, double rwy);
    void SetFont(const TFont &f);
    void SetFontAndUnits(const TFont &f, int wx, int wy, double rwx, double rwy);
    void FontChanged();
    void SetFontName(const AnsiString &name);
    void SetFontSize(int points);
    void SetPenAndBrush();

    int GetWX() const { return WX; }
    int GetWY() const { return WY; }
    double GetRWX() const { return RWX; }
    double GetRWY() const { return RWY; }
    uint32_t GetStaleMask() const { return StaleMask; }

    int GetWidth();
    int GetHeight();
    int GetMidLineUp();
    int GetMidLineDn();
    int GetPowerXPos();
    int GetPowerYPos();
    int GetIndexXPos();
    int GetIndexYPos();
    int GetCapDY();
    int GetCapDXLeft();
    int GetCapDXRight();

    // HAlign 0 left, 1 centre, 2 right edge at X; VAlign 0 top, 1 midline, 2 bottom edge at Y.
    void Draw(int X, int Y, int HAlign, int VAlign);

    virtual bool IsLowPriority() { return false; }
    virtual bool ArgumentNeedsBrackets() { return true; }
    virtual int EdgeFlags() { return efLeft | efRight; }

    // One-line text of this node (not its siblings) for dumps; see DumpExpr.
    virtual void Dump(std::string &out) const;
    // Heads of the child lists (Son, Daughter, twins); returns how many were written.
    virtual int ChildLists(const TExprClass *out[3]) const { (void)out; return 0; }

    // The box of the ink the node paints, relative to its top-left corner (right and bottom
    // exclusive), as far as its glyphs tell it; false when the node cannot tell (its box then
    // stands for its ink). Needs a canvas.
    virtual bool InkBounds(TRect &r) { (void)r; return false; }

protected:
    // Own part only: siblings are walked by the callers.
    virtual void FontNotify();
    virtual void CanvasNotify();
    virtual void AssignFont();
    virtual void Paint(int X, int Y);
    virtual int CalcWidth() { return 0; }
    virtual int CalcHeight() { return 0; }
    virtual int CalcMidLine(bool FromBottom);
    virtual int CalcPowerXPos();
    virtual int CalcIndexXPos();
    virtual int CalcPowerYPos();
    virtual int CalcIndexYPos();
    virtual int CalcCapDY() { return 0; }
    virtual void CalcCapDX(int &Left, int &Right);

    void CalcUnits();
    void MarkStale(uint32_t bits = emAll) { StaleMask |= bits; }
    bool Stale(uint32_t bit) const { return (StaleMask & bit) && Canvas; }
    void Fresh(uint32_t bit) { StaleMask &= ~bit; }
    int UX(double n) const;  // n horizontal units in pixels
    int UY(double n) const;  // n vertical units in pixels
    int InkGapX() const;     // least clearance between two inks: about 0.05 em, 1 pixel at least
    int InkGapY() const;
    int TextHeightA();       // TextHeight("A") in the node's font

    TCanvas *Canvas = nullptr;
    uint32_t StaleMask = 0;
    int WX = 0, WY = 0;
    double RWX = 0, RWY = 0;

    friend class TExprParent;
    friend class TExprBigParent;
    friend class TExprTwinParent;
    friend class TExprChain;

private:
    int Width = 0, Height = 0, MidLineUp = 0, MidLineDn = 0, PowerXPos = 0, PowerYPos = 0,
        IndexXPos = 0, IndexYPos = 0, CapDY = 0, CapDXLeft = 0, CapDXRight = 0;
};

// Gives a node font to the canvas (the platform's font assignment: a font made for another
// resolution keeps its point size).
void AssignCanvasFont(TCanvas &c, const TFont &f);
// Font scaled for scripts, limits and degrees: Height := Round(Height * 0.7).
TFont ScaledFont(const TFont &f);

class TExprParent : public TExprClass {
public:
    explicit TExprParent(PExpr son = nullptr);
    ~TExprParent() override;
    TExprClass *GetSon() const { return Son.get(); }
    void SetSon(PExpr node);
    PExpr CutOffSon();
    void Dump(std::string &out) const override;
    int ChildLists(const TExprClass *out[3]) const override;

protected:
    void FontNotify() override;
    void CanvasNotify() override;
    virtual void SonFontNotify();
    virtual void SonCanvasNotify();
    PExpr Son;
};

class TExprBigParent : public TExprParent {
public:
    TExprBigParent(PExpr son, PExpr daughter);
    TExprClass *GetDaughter() const { return Daughter.get(); }
    void SetDaughter(PExpr node);
    void Dump(std::string &out) const override;
    int ChildLists(const TExprClass *out[3]) const override;

protected:
    void FontNotify() override;
    void CanvasNotify() override;
    virtual void DaughterFontNotify();
    virtual void DaughterCanvasNotify();
    PExpr Daughter;
};

// Twin 1 is the lower script or limit, twin 2 the upper; both get 0.7 of the font height.
class TExprTwinParent : public TExprParent {
public:
    explicit TExprTwinParent(PExpr son = nullptr);
    TExprClass *GetTwin(int index) const { return Twins[index == 2].get(); }
    void SetTwin(int index, PExpr node);
    void Dump(std::string &out) const override;
    int ChildLists(const TExprClass *out[3]) const override;

protected:
    void FontNotify() override;
    void CanvasNotify() override;
    PExpr Twins[2];
};

// Left-to-right sequence aligned on the midline.
class TExprChain : public TExprParent {
public:
    using TExprParent::TExprParent;
    int EdgeFlags() override;
    void Dump(std::string &out) const override;
    bool InkBounds(TRect &r) override;

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
    int CalcCapDY() override;
    void CalcCapDX(int &Left, int &Right) override;
    void ChainUpDn(int &Up, int &Dn);
};

// A formula set as the finer device its canvas shows would set it (a preview shows the page):
// measured and laid out on the canvas's Finer view and drawn through it shrunk, so that it takes
// the room and has the strokes the finer device gives it, scaled. On a canvas without a finer
// view it is its formula as it is.
class TExprFiner : public TExprClass {
public:
    explicit TExprFiner(PExpr formula);
    ~TExprFiner() override;
    TExprClass *GetFormula() const;
    int EdgeFlags() override;
    void Dump(std::string &out) const override;
    int ChildLists(const TExprClass *out[3]) const override;
    bool InkBounds(TRect &r) override;

protected:
    void FontNotify() override;
    void CanvasNotify() override;
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
    int CalcCapDY() override;
    void CalcCapDX(int &Left, int &Right) override;

private:
    void Attach();                 // the formula on the finer view (or this canvas), in this font
    bool Shrunk() const;           // drawn on a finer view
    double Top();                  // where the formula's top stands below this node's top
    std::unique_ptr<TExprChain> Formula;
};

// A formula's nodes set as its canvas's finer device sets them (TExprFiner); spaces before and
// after it (Space nodes: room that fitting a line on its own device gives) stay outside, set by
// the device drawn on. A formula of spaces only is returned as it is.
PExpr SetOnFiner(PExpr formula);

// ---- text, numbers and symbols ----

class TExprSimple : public TExprClass {
public:
    explicit TExprSimple(AnsiString text);
    const AnsiString &GetText() const { return Text; }
    void Dump(std::string &out) const override;
    bool InkBounds(TRect &r) override;
    // The pixels the ink of the first letter (right: of the last) leans out of its cell, which the
    // width counts and the drawing moves the text right by (the first); 0 when it stays inside.
    int Overhang(bool right);

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcCapDY() override;
    AnsiString Text;
};

class TExprVar : public TExprSimple {
public:
    using TExprSimple::TExprSimple;
    void Dump(std::string &out) const override;

protected:
    void AssignFont() override;
    void CalcCapDX(int &Left, int &Right) override;
    int CalcPowerXPos() override;
    int CalcIndexXPos() override;
};

class TExprFuncName : public TExprSimple {
public:
    using TExprSimple::TExprSimple;
    bool ArgumentNeedsBrackets() override { return false; }
    void Dump(std::string &out) const override;
};

// Styled runs of ordinary text. Style replaces the font's style when drawing; FontName is kept
// and not used (the run draws in its own Font).
class TExprCustomText : public TExprSimple {
public:
    TExprCustomText(AnsiString text, TFontStyles style, AnsiString fontName = "Times New Roman");
    TFontStyles GetStyle() const { return Style; }
    void Dump(std::string &out) const override;

protected:
    void AssignFont() override;
    virtual const char *Kind() const { return "CustomText"; }
    TFontStyles Style;
    AnsiString FontName;
};

class TExprUnderText : public TExprCustomText {
public:
    using TExprCustomText::TExprCustomText;

protected:
    const char *Kind() const override { return "UnderText"; }
};
class TExprItalBoldText : public TExprCustomText {
public:
    using TExprCustomText::TExprCustomText;

protected:
    const char *Kind() const override { return "ItalBoldText"; }
};
class TExprItalUnderText : public TExprCustomText {
public:
    using TExprCustomText::TExprCustomText;

protected:
    const char *Kind() const override { return "ItalUnderText"; }
};
class TExprBoldUnderText : public TExprCustomText {
public:
    using TExprCustomText::TExprCustomText;

protected:
    const char *Kind() const override { return "BoldUnderText"; }
};
class TExprBoldItalUnderText : public TExprCustomText {
public:
    using TExprCustomText::TExprCustomText;

protected:
    const char *Kind() const override { return "BoldItalUnderText"; }
};

class TExprAsterix : public TExprSimple {
public:
    TExprAsterix();
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
};

class TExprNumber : public TExprClass {
public:
    TExprNumber(double value, bool scientific);
    double GetValue() const { return Value; }
    const AnsiString &GetMantissa() const { return Mantissa; }
    const AnsiString &GetExponent() const { return Exponent; }
    void SetNumber(double v);
    bool Bold = false; // painted bold ("$" before the number)
    int EdgeFlags() override;
    void Dump(std::string &out) const override;
    bool InkBounds(TRect &r) override;

protected:
    TExprNumber(double value, bool scientific, int precision, int digits, int expLimit);
    virtual AnsiString NumberToText();
    void MakeTexts();
    void AssignNumberFont(); // the node font, bold as marked (measured as painted)
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
    int CalcCapDY() override;
    AnsiString BaseText() const;
    double Value = 0;
    AnsiString Mantissa, Exponent;
    bool Scientific;
    bool Formatted = false; // a TExprExpNumber: Precision, Digits and ExpLimit apply
    int Precision = 0, Digits = 0, ExpLimit = 0;
};

class TExprExpNumber : public TExprNumber {
public:
    TExprExpNumber(double value, int precision, int digits, int expLimit);
    void Dump(std::string &out) const override;

protected:
    AnsiString NumberToText() override;
};

// One character by Unicode code. Invalid codes (surrogates, beyond U+10FFFF) become U+FFFD.
class TExprExtSymbol : public TExprClass {
public:
    explicit TExprExtSymbol(char32_t code);
    char32_t GetCode() const { return Code; }
    bool Bold = false;
    void Dump(std::string &out) const override;
    bool InkBounds(TRect &r) override;

protected:
    void Paint(int X, int Y) override;
    int CalcCapDY() override;
    void CalcCapDX(int &Left, int &Right) override;
    int CalcPowerXPos() override;
    int CalcWidth() override;
    int CalcHeight() override;
    // Selects the font the symbol is measured and painted in (Cambria while allowed, bold as
    // marked).
    void SelectSymbolFont();
    int SymbolWidth();
    // Paints the symbol with its box at (X, Y); returns the rows by which the glyph was moved to
    // sit on the node font's baseline (or, for operators, on its axis).
    int PaintSymbolAt(int X, int Y);
    int SymbolShift();
    char32_t Code;
};

class TExprPlank : public TExprExtSymbol {
public:
    TExprPlank() : TExprExtSymbol(295) {}
    void Dump(std::string &out) const override;

protected:
    void AssignFont() override;
    int CalcCapDY() override;
    void CalcCapDX(int &Left, int &Right) override;
};

// Operator signs: a Unicode code, or a special code 1-12 drawn from glyph pieces and bars.
class TExprSign : public TExprExtSymbol {
public:
    using TExprExtSymbol::TExprExtSymbol;
    bool IsLowPriority() override;
    int EdgeFlags() override;
    void Dump(std::string &out) const override;
    bool InkBounds(TRect &r) override;

protected:
    void Paint(int X, int Y) override;
    int CalcCapDY() override { return 2147483647; }
    int CalcWidth() override;
    int CoreWidth();
    int PerpWidth();
    // A right arrow whose glyph is too small to show its head: the box of the arrow drawn
    // instead, and its head height (false: the glyph is drawn).
    bool DrawnArrow(TRect &ink, int &head);
    void PaintArrow(int x0, int Y, const TRect &ink, int head);
};

class TExprComma : public TExprExtSymbol {
public:
    TExprComma() : TExprExtSymbol(44) {}
    bool IsLowPriority() override { return true; }
    void Dump(std::string &out) const override;

protected:
    int CalcCapDY() override { return 2147483647; }
};

class TExprLambda : public TExprExtSymbol {
public:
    TExprLambda() : TExprExtSymbol(955) {}
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
};

// Capital delta turned upside down; never bold.
class TExprNabla : public TExprExtSymbol {
public:
    TExprNabla() : TExprExtSymbol(916) {}
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
};

class TExprSpace : public TExprClass {
public:
    explicit TExprSpace(int n) : N(n) {}
    int GetN() const { return N; }
    void Dump(std::string &out) const override;

protected:
    int CalcWidth() override { return N * WX; }
    int N;
};

// Primes.
class TExprStrokes : public TExprClass {
public:
    explicit TExprStrokes(int n) : N(n) {}
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override { return (4 * N + 2) * WX; }
    int CalcHeight() override;
    int N;
};

class TExprEmpty : public TExprClass {
public:
    void Dump(std::string &out) const override;

protected:
    int CalcHeight() override { return TextHeightA(); }
};

// ---- brackets ----

// Kinds: 0 none, 1 round, 2 square, 3 curly, 4 bar, 5 angle, 6 horizontal brace (left: over
// the content, right: under it).
class TExprBracketed : public TExprChain {
public:
    TExprBracketed(PExpr son, int leftKind, int rightKind);
    int GetLeftKind() const { return LeftKind; }
    int GetRightKind() const { return RightKind; }
    void RemoveBrackets();
    virtual bool NeedsBrackets() { return true; }
    int EdgeFlags() override;
    void Dump(std::string &out) const override;
    bool InkBounds(TRect &r) override;

protected:
    virtual const char *Kind() const { return "Bracketed"; }
    void Paint(int X, int Y) override;
    int CalcCapDY() override;
    void CalcCapDX(int &Left, int &Right) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
    int SideWidth(int kind);
    bool OddFix(); // height made even above WY for curly and angle brackets
    int BodyHeight();  // the height without the horizontal braces
    int BraceAbove();  // rows of an over brace above the body
    int BraceBelow();  // rows of an under brace below the body
    void PaintBracket(int kind, bool right, int x0, int Y, int H, int C, int X);
    int LeftKind, RightKind;
};

class TExprRound : public TExprBracketed {
public:
    explicit TExprRound(PExpr son) : TExprBracketed(std::move(son), 1, 1) {}
    int EdgeFlags() override { return 19; }

protected:
    const char *Kind() const override { return "Round"; }
};

class TExprArgument : public TExprBracketed {
public:
    explicit TExprArgument(PExpr son) : TExprBracketed(std::move(son), 1, 1) {}
    void ForceBrackets();
    bool IsForced() const { return Forced; }
    bool NeedsBrackets() override;

protected:
    const char *Kind() const override { return Forced ? "Arg!" : "Arg"; }
    bool Forced = false;
};

class TExprBase : public TExprBracketed {
public:
    explicit TExprBase(PExpr son) : TExprBracketed(std::move(son), 1, 1) {}
    bool NeedsBrackets() override;

protected:
    const char *Kind() const override { return "Base"; }
};

// ---- structural nodes ----

class TExprRatio : public TExprBigParent {
public:
    using TExprBigParent::TExprBigParent;
    void Dump(std::string &out) const override;
    bool InkBounds(TRect &r) override;

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
};

class TExprRoot : public TExprBigParent {
public:
    TExprRoot(PExpr son, PExpr degree) : TExprBigParent(std::move(son), std::move(degree)) { DaughterFontNotify(); }
    void Dump(std::string &out) const override;

protected:
    void DaughterFontNotify() override;
    void DaughterCanvasNotify() override;
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
};

class TExprIndex : public TExprTwinParent {
public:
    TExprIndex(PExpr base, PExpr lower, PExpr upper);
    int EdgeFlags() override;
    bool ArgumentNeedsBrackets() override;
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
    int CalcCapDY() override;
    int UpperShift();
    int LowerDrop();
    int LowerX(); // where the subscript starts: clear of the base's ink
};

class TExprCommonFunc : public TExprBigParent {
public:
    using TExprBigParent::TExprBigParent;
    int EdgeFlags() override;
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
};

class TExprFunc : public TExprCommonFunc {
public:
    TExprFunc(const AnsiString &name, PExpr argument);
    void Dump(std::string &out) const override;
};

class TExprLim : public TExprParent {
public:
    explicit TExprLim(PExpr condition) : TExprParent(std::move(condition)) { SonFontNotify(); }
    bool ArgumentNeedsBrackets() override { return false; }
    void Dump(std::string &out) const override;

protected:
    void SonFontNotify() override;
    void SonCanvasNotify() override;
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
};

class TExprAtValue : public TExprBigParent {
public:
    TExprAtValue(PExpr expr, PExpr condition) : TExprBigParent(std::move(expr), std::move(condition)) { DaughterFontNotify(); }
    int EdgeFlags() override;
    void Dump(std::string &out) const override;

protected:
    void DaughterFontNotify() override;
    void DaughterCanvasNotify() override;
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
};

// Accents: 0 dots (Count of them), 1 vector arrow, 2 circumflex, 3 tilde, 4 overline.
class TExprCap : public TExprParent {
public:
    TExprCap(PExpr son, int kind, int count) : TExprParent(std::move(son)), Kind(kind), Count(count) {}
    int EdgeFlags() override;
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
    int CalcPowerXPos() override;
    int CalcPowerYPos() override;
    int CalcIndexXPos() override;
    int CalcCapDY() override;
    int AccentHeight();
    int Rise();
    int AccentWidth();
    int SonShift();
    int AccentBase();     // the accent's reference row yb, from the accented node's top
    int GlyphAccentTop(); // text top of a glyph accent from that row, lifted clear of the ink
    int Kind, Count;
};

class TExprStand : public TExprParent {
public:
    TExprStand(PExpr son, int align) : TExprParent(std::move(son)), Align(align) {}
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int Align;
};

class TExprMatrix : public TExprParent {
public:
    TExprMatrix(PExpr son, int cols, int rows) : TExprParent(std::move(son)), Cols(cols), Rows(rows) {}
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    void CellSizes();
    int Cols, Rows;
    int MaxCellW = 0, MaxCellH = 0;
};

class TExprCase : public TExprParent {
public:
    using TExprParent::TExprParent;
    void Dump(std::string &out) const override;

protected:
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
};

// ---- big operators ----

class TExprGroupOp : public TExprTwinParent {
public:
    TExprGroupOp(PExpr operand, PExpr lower, PExpr upper);
    int GetSymbolHeight();
    int GetSymbolWidth();

protected:
    virtual int CalcSymbolWidth() = 0;
    virtual void PaintSymbol(int X, int Y) = 0;
    virtual const char *Kind() const = 0;
    void DumpGroup(std::string &out, const std::string &name) const;
    void Paint(int X, int Y) override;
    int CalcWidth() override;
    int CalcHeight() override;
    int CalcMidLine(bool FromBottom) override;
    int CalcSymbolHeight();
    int LimitsColumn();
    void LoHi(int &Lo, int &Hi);
    int UpperLift(); // rows the upper limit is raised to clear the sign
    int SymbolHeight = 0, SymbolWidth = 0;
};

class TExprSumma : public TExprGroupOp {
public:
    using TExprGroupOp::TExprGroupOp;
    void Dump(std::string &out) const override { DumpGroup(out, "Summa"); }

protected:
    const char *Kind() const override { return "Summa"; }
    int CalcSymbolWidth() override;
    void PaintSymbol(int X, int Y) override;
};

class TExprProd : public TExprGroupOp {
public:
    using TExprGroupOp::TExprGroupOp;
    void Dump(std::string &out) const override { DumpGroup(out, "Prod"); }

protected:
    const char *Kind() const override { return "Prod"; }
    int CalcSymbolWidth() override;
    void PaintSymbol(int X, int Y) override;
};

class TExprCirc : public TExprGroupOp {
public:
    using TExprGroupOp::TExprGroupOp;
    void Dump(std::string &out) const override { DumpGroup(out, "Circ"); }

protected:
    const char *Kind() const override { return "Circ"; }
    int CalcSymbolWidth() override;
    void PaintSymbol(int X, int Y) override;
};

class TExprIntegral : public TExprGroupOp {
public:
    TExprIntegral(PExpr operand, PExpr lower, PExpr upper, int multiplicity)
        : TExprGroupOp(std::move(operand), std::move(lower), std::move(upper)), Multiplicity(multiplicity) {}
    void Dump(std::string &out) const override;

protected:
    const char *Kind() const override { return "Integral"; }
    int CalcSymbolWidth() override;
    void PaintSymbol(int X, int Y) override;
    int SignWidth(); // w1
    int Multiplicity;
};

// Text dump of a sibling list and everything below it, one line, for golden tests:
// nodes separated by spaces, children in parentheses with ";" between slots and "-" for an
// empty slot, sequences in brackets.
std::string DumpExpr(const TExprClass *list);
// Depth of the deepest node below (and including) the list, counted without recursion.
int ExprTreeDepth(const TExprClass *list);
