// The formula builder: turns one line of formula text (Windows-1251) into a tree of formula
// nodes. Syntax errors raise EIncorrectExpr with a Russian message that ends with the 1-based
// position in the preprocessed text (two- and three-character operators count as one).
#pragma once

#include "formula/ExprDraw.h"
#include "platform/AnsiString.h"

#include <stdexcept>
#include <vector>

class EIncorrectExpr : public std::runtime_error {
public:
    // Position 0: the message carries no position.
    EIncorrectExpr(const AnsiString &message, int position)
        : std::runtime_error(message), Position(position)
    {
    }
    AnsiString Message() const { return what(); }
    int Position;
    // The same place counted in the text as given (before two-character signs became one), 0
    // when the message carries no position.
    int Written = 0;
    // The formula's text as the builder was given it, where the caller that gave it says so.
    AnsiString Formula;
};

class TExprBuilder {
public:
    TExprBuilder() = default;

    bool FuncAutoIndex = true; // digits ending a function name become its lower index
    bool VarAutoIndex = true;  // digits ending an identifier become its lower index
    bool PostSymbols = true;   // "_", "^", "!" and "`" after a factor

    // The parsed formula: the first node of a sibling list, owned by the caller.
    PExpr BuildExpr(const AnsiString &text);
    // What the last BuildExpr left unread: a formula ends at the first character that continues
    // none of its constructs, and the rest of the text is ignored.
    AnsiString Unread() const;
    // Raises the error of a character that continues no construct ("Недопустимый символ в
    // позиции ") when the last BuildExpr left text unread.
    void RequireAllRead() const;

    // Replaces each operator of two or three characters by its one-character code.
    static AnsiString Preprocess(const AnsiString &text, std::vector<int> *origin = nullptr);

    // Nesting allowed in formula text, and depth allowed in the resulting tree.
    static constexpr int MaxParseDepth = 100;
    static constexpr int MaxTreeDepth = 200;

private:
    enum class TForm { Plain, Item, Forced, Argument, Base, Bars, Square, Curly };
    // A sibling list under construction.
    struct TList {
        PExpr Head;
        TExprClass *Tail = nullptr;
        void Add(PExpr n);
        void AddFront(PExpr n);
    };

    unsigned char Cur() const;
    bool AtEnd() const { return Position >= int(Text.size()); }
    [[noreturn]] void Error(const char *utf8Message) const;
    [[noreturn]] void ErrorAt(const char *utf8Message, int position) const;
    void Expect(char c, const char *utf8Message);
    void SkipSpaces();

    PExpr ParseList(TForm form, bool commas, int &kind);
    PExpr ParseRelation(int &kind);
    PExpr ParseSum(int &kind);
    PExpr ParseProduct(int &kind);
    PExpr ParseFactor(int &kind);
    PExpr ParseName(int &kind);
    PExpr MakeToken(const AnsiString &name);
    PExpr MakeFunction(const AnsiString &name, bool forced, int &kind);
    PExpr OrdinaryFunction(const AnsiString &name, bool forced);
    PExpr ReadNumber(bool scientific);

    void MultiplyFactors(TList &list, PExpr f);
    PExpr BracketChain(PExpr node);
    PExpr AddScript(PExpr base, PExpr script, bool upper);
    PExpr AddPower(PExpr base, PExpr p) { return AddScript(std::move(base), std::move(p), true); }
    PExpr AddIndex(PExpr base, PExpr i) { return AddScript(std::move(base), std::move(i), false); }
    PExpr AddCap(PExpr node, int kind, int count);

    // Reserved-function helpers.
    PExpr ArgE();
    PExpr ArgB();
    PExpr ArgA();
    PExpr Forced(PExpr node, bool forced);
    void RequireComma();
    bool OptionalComma();
    int64_t ReadInt(bool checked);
    double ReadReal(bool checked);
    int ReadCount(int lo, int hi, int def, bool optional);
    AnsiString ReadText();
    PExpr DiffLetter(bool partial);

    // A symbol or number created now takes the pending bold mark.
    template <class T, class... A>
    std::unique_ptr<T> Marked(A &&...args)
    {
        auto n = std::make_unique<T>(std::forward<A>(args)...);
        n->Bold = BoldFlag;
        BoldFlag = false;
        return n;
    }

    AnsiString Text;         // preprocessed text and one space
    std::vector<int> Origin; // Origin[i]: index in Source of Text[i]; one more entry for the end
    AnsiString Source;       // the text as written
    int Position = 1;
    bool Started = false;
    bool BoldFlag = false; // "$" read: the next number, symbol or identifier is bold
    int Depth = 0;
};

// Builds with a temporary builder and the default options.
PExpr BuildExpr(const AnsiString &text);

// Non-empty and only "0".."9", "A".."Z", "a".."z".
bool IsLatinWord(const AnsiString &s);
