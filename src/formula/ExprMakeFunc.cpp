// The reserved function names of the formula language.
#include "formula/ExprMake.h"

#include "formula/ExprMakePriv.h"

#include <algorithm>
#include <charconv>
#include <cstring>

using namespace exprmake;

namespace {
// A count above this limit is reported as an error at the number's position, while widths beyond
// kMaxSpace are quietly clamped.
constexpr int kMaxCount = 100;     // matrix sides, integral signs, dots, strokes
constexpr int kMaxSpace = 10000;   // Space and Comma widths, clamped
} // namespace

// ArgE, ArgB and ArgA differ only in the form they ask ParseList for. The kind that ParseList
// reports through k is dropped, since callers here need only the nodes.
PExpr TExprBuilder::ArgE()
{
    int k;
    return ParseList(TForm::Item, false, k);
}

PExpr TExprBuilder::ArgB()
{
    int k;
    return ParseList(TForm::Base, false, k);
}

PExpr TExprBuilder::ArgA()
{
    int k;
    return ParseList(TForm::Argument, false, k);
}

// Adds visible brackets when forced is set. An argument node can bracket itself, so it is only
// flagged and handed back; another node is wrapped in a TExprRound that takes ownership of it.
PExpr TExprBuilder::Forced(PExpr node, bool forced)
{
    if (!forced)
        return node;
    if (auto *a = dynamic_cast<TExprArgument *>(node.get())) {
        a->ForceBrackets();
        return node;
    }
    return std::make_unique<TExprRound>(std::move(node));
}

// Position is 1-based, so stepping over the comma is a plain increment. Spaces after it are
// skipped here because ReadInt and ReadReal expect a sign, digit or point right at Position.
void TExprBuilder::RequireComma()
{
    if (Cur() != ',')
        Error(kMsgComma);
    ++Position;
    SkipSpaces();
}

bool TExprBuilder::OptionalComma()
{
    if (Cur() != ',')
        return false;
    ++Position;
    SkipSpaces();
    return true;
}

// Reads an optional sign and decimal digits. Position moves only when at least one digit was
// found, so a lone "-" stays unread; the result is then 0, or an error if checked is set.
int64_t TExprBuilder::ReadInt(bool checked)
{
    int p = Position;
    bool neg = false;
    if (Cur() == '+' || Cur() == '-') {
        neg = Cur() == '-';
        ++p;
    }
    // Takes a 1-based index and gives 0 past the end, which ends the digit loops without a
    // separate bounds test.
    auto at = [this](int i) -> unsigned char { return i <= int(Text.size()) ? Text[i - 1] : 0; };
    if (!IsDigit(at(p))) {
        if (checked)
            Error(kMsgNumber);
        return 0;
    }
    int64_t v = 0;
    while (IsDigit(at(p))) {
        // Saturates at 2^40, so v * 10 + 9 cannot overflow int64_t however many digits follow.
        // Callers still see a value far above their own limits.
        v = std::min<int64_t>(v * 10 + (at(p) - '0'), int64_t(1) << 40);
        ++p;
    }
    Position = p;
    return neg ? -v : v;
}

// Finds the extent of the literal by hand, then lets std::from_chars convert exactly that piece.
// Position moves to its end only on success.
double TExprBuilder::ReadReal(bool checked)
{
    int start = Position, p = Position;
    auto at = [this](int i) -> unsigned char { return i <= int(Text.size()) ? Text[i - 1] : 0; };
    if (at(p) == '+' || at(p) == '-')
        ++p;
    int digits = 0;
    bool wholePart = false; // a non-zero digit before the point
    while (IsDigit(at(p))) {
        wholePart |= at(p) != '0';
        ++p;
        ++digits;
    }
    if (at(p) == '.') {
        int q = p + 1;
        int frac = 0;
        while (IsDigit(at(q))) {
            ++q;
            ++frac;
        }
        // The point belongs to the number if a digit stands on either side: "5." and ".5" are
        // taken, a lone "." is not.
        if (digits + frac > 0) {
            p = q;
            digits += frac;
        }
    }
    if (digits == 0) {
        if (checked)
            Error(kMsgNumber);
        return 0;
    }
    bool negExp = false, hasExp = false;
    if (at(p) == 'e' || at(p) == 'E') {
        int q = p + 1;
        if (at(q) == '+' || at(q) == '-') {
            negExp = at(q) == '-';
            ++q;
        }
        // An exponent counts only when a digit follows. In "2e+x" the value is 2, Position stops
        // before the "e", and negExp is reset because the sign was not used.
        if (IsDigit(at(q))) {
            while (IsDigit(at(q)))
                ++q;
            p = q;
            hasExp = true;
        } else {
            negExp = false;
        }
    }
    std::string lit = Text.substr(start - 1, p - start);
    const char *b = lit.data(), *e = lit.data() + lit.size();
    // std::from_chars accepts a leading minus but not a plus.
    if (*b == '+')
        ++b;
    double v = 0;
    auto r = std::from_chars(b, e, v);
    // from_chars gives the same code for both directions and leaves v untouched, so the flags
    // decide: 1e400 has a non-negative exponent and is an error, 1e-400 becomes 0.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small for a double reads as 0; too large is an error.
        if (!negExp && (wholePart || hasExp))
            ErrorAt(kMsgBadNumber, start);
        v = 0;
    }
    Position = p;
    return v;
}

// Takes literal text from Source rather than Text, going through Origin, which holds the source
// offset of each Text character. Quoted text ends at the closing quote, with a doubled quote
// standing for one: "a""b" gives a"b. Unquoted text runs up to the first ")".
AnsiString TExprBuilder::ReadText()
{
    size_t o = size_t(Origin[Position - 1]);
    AnsiString text;
    size_t end;
    if (o < Source.size() && Source[o] == '"') {
        ++o;
        for (;;) {
            if (o >= Source.size())
                throw EIncorrectExpr(Ansi(kMsgUnterminated), 0);
            if (Source[o] == '"') {
                if (o + 1 < Source.size() && Source[o + 1] == '"') {
                    text += '"';
                    o += 2;
                    continue;
                }
                end = o + 1;
                break;
            }
            text += Source[o++];
        }
    } else {
        size_t close = Source.find(')', o);
        if (close == AnsiString::npos)
            throw EIncorrectExpr(Ansi(kMsgUnterminated), 0);
        text = Source.substr(o, close - o);
        // The bracket is not consumed; it is left for the caller.
        end = close;
    }
    // Goes back from a source offset to a position in Text: the first character whose offset is
    // not below end. The binary search needs Origin in ascending order.
    auto it = std::lower_bound(Origin.begin(), Origin.end(), int(end));
    Position = int(it - Origin.begin()) + 1;
    return text;
}

PExpr TExprBuilder::DiffLetter(bool partial)
{
    if (partial)
        return Marked<TExprExtSymbol>(char32_t(0x2202));
    return std::make_unique<TExprVar>("d");
}

namespace {
// Puts upper above base as an upper index; a null upper returns base unchanged. Single makes one
// node of a longer list, so that the index belongs to the whole of it.
PExpr Upper(PExpr base, PExpr upper)
{
    if (!upper)
        return base;
    return std::make_unique<TExprIndex>(Single(std::move(base)), nullptr, std::move(upper));
}

// Appends b after the last node of a, which must not be null, and wraps the joined list in one
// chain node so it can serve as a single operand.
PExpr Chain2(PExpr a, PExpr b)
{
    a->Last()->Next = std::move(b);
    return std::make_unique<TExprChain>(std::move(a));
}
} // namespace

// Compares the name without regard to Latin case, then reads the arguments from Position in the
// order they are written. kind becomes 1 for SQR, POW, LIM, STROKES and FACT and stays 0 for the
// other names. Nodes are linked through Next, so a result may be a list and not just one node.
PExpr TExprBuilder::MakeFunction(const AnsiString &name, bool forced, int &kind)
{
    kind = 0;
    AnsiString u = UpperLatin(name);
    // Reads an optional count: def if no comma preceded it, an error above kMaxCount, otherwise
    // raised to at least lo. After a comma with no number ReadInt gives 0, so the result is lo or
    // 0, whichever is larger.
    auto count = [this](int def, bool present, int lo) -> int {
        if (!present)
            return def;
        int at = Position;
        int64_t n = ReadInt(false);
        if (n > kMaxCount)
            ErrorAt(kMsgBadNumber, at);
        return int(std::max<int64_t>(n, lo));
    };

    if (u == "SQRT")
        return std::make_unique<TExprRoot>(ArgE(), nullptr);
    if (u == "SQR") {
        kind = 1;
        return AddPower(ArgB(), std::make_unique<TExprNumber>(2.0, false));
    }
    // The first argument is the base of the logarithm and becomes the lower index of the name,
    // which is kept as typed.
    if (u == "LOG") {
        PExpr e1 = ArgE();
        RequireComma();
        PExpr a2 = Forced(ArgA(), forced);
        auto nameNode = std::make_unique<TExprIndex>(std::make_unique<TExprFuncName>(name), std::move(e1), nullptr);
        return std::make_unique<TExprCommonFunc>(std::move(nameNode), std::move(a2));
    }
    if (u == "ABS") {
        int k;
        return ParseList(TForm::Bars, false, k);
    }
    if (u == "POW") {
        PExpr b = ArgB();
        RequireComma();
        kind = 1;
        return AddPower(std::move(b), ArgE());
    }
    // The degree is written first but passed second, so both are read into locals before the node
    // is made.
    if (u == "ROOT") {
        PExpr degree = ArgE();
        RequireComma();
        PExpr radicand = ArgE();
        return std::make_unique<TExprRoot>(std::move(radicand), std::move(degree));
    }
    if (u == "IND") {
        PExpr b = ArgB();
        RequireComma();
        return AddIndex(std::move(b), ArgE());
    }
    if (u == "LIM") {
        PExpr cond = ArgE();
        RequireComma();
        PExpr a2 = Forced(ArgA(), forced);
        kind = 1;
        return std::make_unique<TExprCommonFunc>(std::make_unique<TExprLim>(std::move(cond)), std::move(a2));
    }
    if (u == "FUNC") {
        PExpr fname = ArgE();
        RequireComma();
        TList args;
        int k;
        args.Add(ParseList(TForm::Plain, false, k));
        while (OptionalComma()) {
            PExpr next = ParseList(TForm::Plain, false, k);
            // OptionalComma has consumed the separator, so a comma node is put back between the
            // arguments for display.
            args.Add(Marked<TExprComma>());
            args.Add(std::move(next));
        }
        auto arg = std::make_unique<TExprArgument>(std::move(args.Head));
        if (forced)
            arg->ForceBrackets();
        return std::make_unique<TExprCommonFunc>(std::move(fname), std::move(arg));
    }
    if (u == "SPACE") {
        int64_t n = ReadInt(false);
        return std::make_unique<TExprSpace>(int(std::clamp<int64_t>(n, -kMaxSpace, kMaxSpace)));
    }
    // diff(x,2) gives a space, the letter d and x with upper index 2: the index goes on the
    // variable. DIFFN below puts it on the letter instead.
    if (u == "DIFF" || u == "PDIFF") {
        PExpr b = ArgB();
        PExpr e2 = OptionalComma() ? ArgE() : nullptr;
        PExpr r = std::make_unique<TExprSpace>(4);
        r->Next = DiffLetter(u == "PDIFF");
        r->Next->Next = Upper(std::move(b), std::move(e2));
        return r;
    }
    if (u == "DIFFN" || u == "PDIFFN") {
        PExpr b1 = ArgB();
        PExpr b2 = OptionalComma() ? ArgB() : nullptr;
        PExpr r = std::make_unique<TExprSpace>(4);
        r->Next = Upper(DiffLetter(u == "PDIFFN"), std::move(b2));
        r->Next->Next = std::move(b1);
        return r;
    }
    // diffr(x,2) gives a fraction with d², over d followed by x².
    if (u == "DIFFR" || u == "PDIFFR") {
        bool partial = u == "PDIFFR";
        PExpr b1 = ArgB();
        PExpr e2, e2b;
        if (OptionalComma()) {
            int at = Position;
            e2 = ArgE();
            int after = Position;
            // The order appears in both numerator and denominator, and a node has a single owner.
            // The same text is therefore parsed a second time from at, and Position is then set
            // back behind it.
            Position = at;
            e2b = ArgE();
            Position = after;
        }
        PExpr num = Upper(DiffLetter(partial), std::move(e2));
        PExpr den = Chain2(DiffLetter(partial), Upper(std::move(b1), std::move(e2b)));
        return std::make_unique<TExprRatio>(std::move(num), std::move(den));
    }
    // Like DIFFR, but with the function first: diffrf(y,x,2) gives d²y over d followed by x². The
    // order is again parsed twice, to get two separate trees.
    if (u == "DIFFRF" || u == "PDIFFRF") {
        bool partial = u == "PDIFFRF";
        PExpr b1 = ArgB();
        RequireComma();
        PExpr b2 = ArgB();
        PExpr e3, e3b;
        if (OptionalComma()) {
            int at = Position;
            e3 = ArgE();
            int after = Position;
            Position = at;
            e3b = ArgE();
            Position = after;
        }
        PExpr num = Chain2(Upper(DiffLetter(partial), std::move(e3)), std::move(b1));
        PExpr den = Chain2(DiffLetter(partial), Upper(std::move(b2), std::move(e3b)));
        return std::make_unique<TExprRatio>(std::move(num), std::move(den));
    }
    if (u == "STRING")
        return std::make_unique<TExprSimple>(ReadText());
    if (u == "STROKES") {
        PExpr b = ArgB();
        bool more = OptionalComma();
        int n = count(1, more, 0);
        kind = 1;
        return AddPower(std::move(b), std::make_unique<TExprStrokes>(n));
    }
    if (u == "FACT") {
        PExpr b = ArgB();
        // The sign goes after the last node, since the argument may be a list.
        b->Last()->Next = std::make_unique<TExprSimple>("!");
        kind = 1;
        return b;
    }
    if (u == "AT") {
        PExpr a1 = ArgA();
        RequireComma();
        return std::make_unique<TExprAtValue>(std::move(a1), ArgE());
    }
    if (u == "LINE")
        return AddCap(ArgE(), 4, 0);
    if (u == "VECT")
        return AddCap(ArgE(), 1, 0);
    if (u == "CAP")
        return AddCap(ArgE(), 2, 0);
    if (u == "TILDE")
        return AddCap(ArgE(), 3, 0);
    if (u == "POINTS") {
        PExpr e = ArgE();
        bool more = OptionalComma();
        return AddCap(std::move(e), 0, count(1, more, 0));
    }
    // Reads one or more comma-separated items into a linked list. The head is moved out explicitly
    // because a member of a local is not moved by a plain return.
    auto items = [this]() {
        TList l;
        l.Add(ArgE());
        while (OptionalComma())
            l.Add(ArgE());
        return std::move(l.Head);
    };
    if (u == "STANDL" || u == "STANDC" || u == "STANDR")
        return std::make_unique<TExprStand>(items(), u == "STANDL" ? 0 : u == "STANDC" ? 1 : 2);
    // Columns are read before rows. Unlike count, a side below 1 is an error instead of being
    // raised to the minimum.
    if (u == "MATRIX") {
        auto side = [this]() {
            int at = Position;
            int64_t n = ReadInt(false);
            if (n < 1 || n > kMaxCount)
                ErrorAt(kMsgBadNumber, at);
            return int(n);
        };
        int cols = side();
        RequireComma();
        int rows = side();
        RequireComma();
        return std::make_unique<TExprMatrix>(items(), cols, rows);
    }
    if (u == "SUMMA" || u == "PROD" || u == "CIRC" || u == "INT" || u == "INTM") {
        // Only INTM reads a number of integral signs, and it comes before the operand; INT keeps
        // 1.
        int multiplicity = 1;
        if (u == "INTM") {
            multiplicity = count(1, true, 0);
            RequireComma();
        }
        PExpr operand = Forced(ArgA(), forced);
        PExpr lower, upper;
        // An upper limit can be given only after a lower one; what is left out stays null.
        if (OptionalComma()) {
            lower = ArgE();
            if (OptionalComma())
                upper = ArgE();
        }
        if (u == "SUMMA")
            return std::make_unique<TExprSumma>(std::move(operand), std::move(lower), std::move(upper));
        if (u == "PROD")
            return std::make_unique<TExprProd>(std::move(operand), std::move(lower), std::move(upper));
        if (u == "CIRC")
            return std::make_unique<TExprCirc>(std::move(operand), std::move(lower), std::move(upper));
        return std::make_unique<TExprIntegral>(std::move(operand), std::move(lower), std::move(upper), multiplicity);
    }
    if (u == "CASE")
        return std::make_unique<TExprCase>(items());
    if (u == "COMMA") {
        int64_t n = ReadInt(false);
        PExpr r = Marked<TExprComma>();
        r->Next = std::make_unique<TExprSpace>(int(std::clamp<int64_t>(n, -kMaxSpace, kMaxSpace)));
        return r;
    }
    if (u == "BRACKETS") {
        static const char opening[] = "0([{|/-";
        static const char closing[] = "0)]}|\\-";
        // The index in these strings is the bracket code handed to TExprBracketed, and the two
        // sides are looked up separately: for "[)" the codes are 2 and 1. The zero test is needed
        // because strchr would find the terminating zero.
        const char *l = Cur() ? std::strchr(opening, Cur()) : nullptr;
        if (!l)
            Error(kMsgOpenBracket);
        ++Position;
        if (AtEnd())
            throw EIncorrectExpr(Ansi(kMsgUnterminated), 0);
        const char *r = Cur() ? std::strchr(closing, Cur()) : nullptr;
        if (!r)
            Error(kMsgCloseBracket);
        ++Position;
        RequireComma();
        return std::make_unique<TExprBracketed>(ArgE(), int(l - opening), int(r - closing));
    }
    // Codes 3 and 0 follow the tables above: an opening "{" and the "0" entry on the closing side.
    // The items are stacked as for STANDL.
    if (u == "SYSTEM")
        return std::make_unique<TExprBracketed>(std::make_unique<TExprStand>(items(), 0), 3, 0);
    if (u == "NUM") {
        double v = ReadReal(true);
        int n[3] = {4, 4, 2};
        // Reads up to three settings and stops at the first missing comma, so the later ones keep
        // their defaults: num(5,6) uses 6, 4, 2.
        for (int i = 0; i < 3 && OptionalComma(); ++i)
            n[i] = int(std::clamp<int64_t>(ReadInt(true), -1000, 1000));
        return Marked<TExprExpNumber>(v, n[0], n[1], n[2]);
    }
    if (u == "SYMBOL") {
        int64_t code = ReadInt(true);
        // Codes outside the Unicode range are shown as U+FFFD, the replacement character, instead
        // of raising an error.
        if (code < 0 || code > 0x10FFFF)
            code = 0xFFFD;
        return Marked<TExprExtSymbol>(char32_t(code));
    }
    if (u == "ANGLE") {
        PExpr r = Marked<TExprSign>(char32_t(12));
        r->Next = std::make_unique<TExprSimple>(ReadText());
        return r;
    }
    // A name that matched none of the reserved ones is treated as an ordinary function.
    return OrdinaryFunction(name, forced);
}
