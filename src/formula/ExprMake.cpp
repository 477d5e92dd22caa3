/*
 * Parses one line of formula text by recursive descent and builds a tree of drawing nodes.
 * Preprocess first folds multi-character operators into single codes; BuildExpr then descends
 * through list, relation, sum and product to ParseFactor, which reads one operand with its scripts
 * and calls back into the list level for bracketed text. The levels share Position, the 1-based
 * cursor into the folded text, along with BoldFlag, PostSymbols and Depth. Each level returns a
 * sibling list linked by Next and a kind, from which the caller decides on brackets: bit 0 marks a
 * result that needs them as a base, and 3 one that needs them after a plus or minus. Syntax errors
 * leave by exception from wherever the cursor stands.
 */
#include "formula/ExprMake.h"

#include "formula/ExprMakePriv.h"
#include "util/UfuncExtr.h"

#include <charconv>
#include <cmath>

using namespace exprmake;

// ---- helpers ----

bool IsLatinWord(const AnsiString &s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

namespace exprmake {

// Bytes are Windows-1251: 0xA8 and 0xB8 are the two Cyrillic letters lying outside the block that
// starts at 0xC0. The parameter must be unsigned, or those comparisons would fail for every
// Cyrillic byte.
bool IsLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xA8 || c == 0xB8 || c >= 0xC0;
}

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Changes ASCII letters only, so Cyrillic bytes and the length stay as they are and the result can
// be compared with the reserved Latin names.
AnsiString UpperLatin(const AnsiString &s)
{
    AnsiString u = s;
    for (char &c : u)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return u;
}

} // namespace exprmake

// Accepts a whole sibling list, not just one node, and ignores null. The last node is looked up
// before the move, because n is empty afterwards and Tail must end on the final sibling.
void TExprBuilder::TList::Add(PExpr n)
{
    if (!n)
        return;
    TExprClass *last = n->Last();
    if (!Head)
        Head = std::move(n);
    else
        Tail->Next = std::move(n);
    Tail = last;
}

// Links the old list behind the last node of n, so n keeps its own order. Tail changes only when
// the list was empty, since otherwise the final node is still the same one.
void TExprBuilder::TList::AddFront(PExpr n)
{
    if (!n)
        return;
    TExprClass *last = n->Last();
    last->Next = std::move(Head);
    Head = std::move(n);
    if (!Tail)
        Tail = last;
}

namespace exprmake {

// Packs several siblings into one TExprChain so that they can serve as a single child, for example
// a numerator or a script. One node, or null, passes through without a wrapper.
PExpr Single(PExpr n)
{
    if (n && n->Next)
        return std::make_unique<TExprChain>(std::move(n));
    return n;
}

} // namespace exprmake


// ---- preprocessing ----

AnsiString TExprBuilder::Preprocess(const AnsiString &s, std::vector<int> *origin)
{
    AnsiString out;
    if (origin)
        origin->clear();
    size_t n = s.size();
    size_t i = 0;
    auto put = [&](char c, size_t from) {
        out += c;
        if (origin)
            origin->push_back(int(from));
    };
    // Codes below 32 stand for operators in the result: control characters of the input are blanks.
    auto at = [&s](size_t k) { return static_cast<unsigned char>(s[k]) < 32 ? ' ' : s[k]; };
    while (i < n) {
        char c = at(i);
        if (i + 1 < n) {
            char d = at(i + 1);
            int code = 0;
            switch (c) {
            case '<': code = d == '<' ? 5 : d == '=' ? 3 : d == '>' ? 1 : d == '~' ? 15 : 0; break;
            case '>': code = d == '=' ? 2 : d == '>' ? 4 : d == '~' ? 14 : 0; break;
            case '=': code = d == '=' ? 10 : d == '~' ? 20 : 0; break;
            case '~': code = d == '~' ? 7 : 0; break;
            case '+': code = d == '-' ? 8 : 0; break;
            case '-': code = d == '+' ? 9 : d == '>' ? 6 : 0; break;
            case '/': code = d == '+' ? 11 : d == '/' ? 16 : 0; break;
            case '*': code = d == '*' ? 19 : d == '+' ? 12 : d == '.' ? 18 : 0; break;
            case '!': code = d == '(' ? 17 : 0; break;
            default: break;
            }
            if (code) {
                put(char(code), i);
                i += 2;
                continue;
            }
            if (i + 2 < n) {
                if (c == '.' && d == '.' && at(i + 2) == '.') {
                    put(char(13), i);
                    i += 3;
                    continue;
                }
                // Blanks are dropped only around "&" here; any other blank stays in the text,
                // where it ends the formula unless SkipSpaces passes it after a comma.
                if (c == ' ' && d == '&' && at(i + 2) == ' ') {
                    put('&', i);
                    i += 3;
                    continue;
                }
            }
        }
        put(c, i);
        ++i;
    }
    return out;
}

// ---- errors and scanning ----

unsigned char TExprBuilder::Cur() const
{
    if (Position < 1 || Position > int(Text.size()))
        return 0;
    return Text[Position - 1];
}

void TExprBuilder::Error(const char *utf8Message) const
{
    ErrorAt(utf8Message, Position);
}

void TExprBuilder::ErrorAt(const char *utf8Message, int position) const
{
    // The message counts in folded text while Written counts in the source. For "a<=" the missing
    // operand is reported at position 3, the appended blank, and Written is 4 because "<=" took
    // two characters.
    EIncorrectExpr e(Ansi(utf8Message) + std::to_string(position), position);
    if (position >= 1 && size_t(position) <= Origin.size())
        e.Written = Origin[size_t(position) - 1] + 1;
    throw e;
}

// Position moves only on a match, so on failure the error points at the character found instead of
// the expected one.
void TExprBuilder::Expect(char c, const char *utf8Message)
{
    if (Cur() != (unsigned char)c)
        Error(utf8Message);
    ++Position;
}

void TExprBuilder::SkipSpaces()
{
    // Stops on the last character, the blank added by BuildExpr, so the cursor does not run off
    // the text when blanks follow a final comma.
    while (Cur() == ' ' && Position < int(Text.size()))
        ++Position;
}

// ---- entry points ----

PExpr TExprBuilder::BuildExpr(const AnsiString &text)
{
    // The parsing state is reset here, so one builder can parse several formulas, while the public
    // options keep the values set by the caller.
    Source = text;
    Text = Preprocess(text, &Origin) + " ";
    // Two more entries: one for the appended blank and one for a cursor standing just past it.
    // Both map to the end of the source.
    Origin.push_back(int(text.size()));
    Origin.push_back(int(text.size()));
    Started = true;
    BoldFlag = false;
    Depth = 0;
    Position = 1;
    int kind = 0;
    PExpr r = ParseList(TForm::Item, true, kind);
    // The parse limit counts nested factors, but one factor can add several tree levels, such as a
    // bracket node around a fraction under a script, so the finished tree is measured as well.
    if (ExprTreeDepth(r.get()) > MaxTreeDepth)
        Error(kMsgTooDeep);
    return r;
}

AnsiString TExprBuilder::Unread() const
{
    if (Position < 1 || Position > int(Origin.size()))
        return {};
    // Maps the cursor back to the source and trims the rest, so trailing blanks do not count as
    // unread. For "a b" parsing stops at position 2 and the result is "b". The clamp keeps substr
    // from throwing.
    return Trim(std::string_view(Source).substr(std::min<size_t>(Origin[Position - 1], Source.size())));
}

void TExprBuilder::RequireAllRead() const
{
    // The position reported is where parsing stopped, which may be a blank: "a b" fails at 2, not
    // 3.
    if (!Unread().empty())
        Error(kMsgBadChar);
}

PExpr BuildExpr(const AnsiString &text)
{
    TExprBuilder b;
    return b.BuildExpr(text);
}

// ---- levels ----

PExpr TExprBuilder::ParseList(TForm form, bool commas, int &kind)
{
    TList l;
    int k = 0;
    l.Add(ParseRelation(k));
    while (Cur() == '&' || (Cur() == ',' && commas)) {
        BoldFlag = false;
        char c = char(Cur());
        ++Position;
        if (c == ',')
            SkipSpaces();
        PExpr item = ParseRelation(k);
        if (c == ',') {
            l.Add(Marked<TExprComma>());
            l.Add(std::make_unique<TExprSpace>(7));
        }
        l.Add(std::move(item));
    }
    kind = k;
    // Head is never null here: ParseRelation either returns a node or throws.
    bool multi = l.Head->Next != nullptr;
    switch (form) {
    case TForm::Plain: return std::move(l.Head);
    case TForm::Item: return multi ? std::make_unique<TExprChain>(std::move(l.Head)) : std::move(l.Head);
    case TForm::Forced: return std::make_unique<TExprRound>(std::move(l.Head));
    case TForm::Argument: return multi ? std::make_unique<TExprArgument>(std::move(l.Head)) : std::move(l.Head);
    case TForm::Base:
        if (multi)
            return std::make_unique<TExprBase>(std::move(l.Head));
        // A single item of odd kind, such as a sum or a fraction, gets round brackets as a base; a
        // simple one stays bare.
        if (k & 1)
            return std::make_unique<TExprBracketed>(std::move(l.Head), 1, 1);
        return std::move(l.Head);
    case TForm::Bars: return std::make_unique<TExprBracketed>(std::move(l.Head), 4, 4);
    case TForm::Square: return std::make_unique<TExprBracketed>(std::move(l.Head), 2, 2);
    case TForm::Curly: return std::make_unique<TExprBracketed>(std::move(l.Head), 3, 3);
    }
    return std::move(l.Head);
}

namespace {
// Sign of a relation operator code; 0 when the character is no relation.
int RelationSign(unsigned char c, bool &special)
{
    // Set for results that are not Unicode characters but small codes passed to TExprSign: "<="
    // gives 0x2264 with special false, while "<<" gives 1 with special true.
    special = false;
    switch (c) {
    case 1: return 0x2260;
    case 2: return 0x2265;
    case 3: return 0x2264;
    case 4: special = true; return 2;
    case 5: special = true; return 1;
    case 6: return 0x2192;
    case 7: return 0x2248;
    case 10: return 0x2261;
    case 14: special = true; return 4;
    case 15: special = true; return 3;
    case 20: special = true; return 7;
    case '<':
    case '=':
    case '>':
    case '~': return c;
    default: return 0;
    }
}
} // namespace

PExpr TExprBuilder::ParseRelation(int &kind)
{
    TList l;
    int k = 0;
    l.Add(ParseSum(k));
    int first = k;
    bool special;
    while (int code = RelationSign(Cur(), special)) {
        ++Position;
        // The right side is parsed before the sign node is made. By then the factor parser has
        // cleared BoldFlag, so Marked cannot make the sign bold.
        PExpr s = ParseSum(k);
        l.Add(Marked<TExprSign>(char32_t(code)));
        l.Add(std::move(s));
    }
    // Several siblings count as kind 1; a lone node keeps the kind of the first operand, since k
    // is overwritten by the later ones.
    kind = l.Head->Next ? 1 : first;
    return std::move(l.Head);
}

PExpr TExprBuilder::ParseSum(int &kind)
{
    TList l;
    int k = 0;
    l.Add(ParseProduct(k));
    int first = k;
    for (;;) {
        unsigned char c = Cur();
        if (c != '+' && c != '-' && c != 8 && c != 9)
            break;
        BoldFlag = false;
        ++Position;
        PExpr p = ParseProduct(k);
        // An operand that starts with its own plus or plus-minus sign is bracketed, so two signs
        // do not stand side by side: "a++b" is built as a+(+b).
        if ((k & 3) == 3)
            p = std::make_unique<TExprBracketed>(std::move(p), 1, 1);
        char32_t code = c == '+' ? U'+' : c == '-' ? char32_t(0x2212) : c == 8 ? 5 : 6;
        l.Add(std::make_unique<TExprSign>(code));
        l.Add(std::move(p));
    }
    kind = l.Head->Next ? 1 : first;
    return std::move(l.Head);
}

namespace {

constexpr int kOperatorNameSpace = 3; // thin space, in stroke widths

// Nodes that a script written after their brackets would seem to attach to only in part.
bool IsCompound(const TExprClass *n)
{
    return dynamic_cast<const TExprRatio *>(n) || dynamic_cast<const TExprGroupOp *>(n) ||
           dynamic_cast<const TExprRoot *>(n) || dynamic_cast<const TExprCommonFunc *>(n) ||
           dynamic_cast<const TExprMatrix *>(n);
}

// A function shown with an upright operator name (sin, ln, lim): set off by a thin space from a
// factor written before it, or "a sin x" reads as "asin x".
bool IsOperatorName(const TExprClass *n)
{
    auto *f = dynamic_cast<const TExprCommonFunc *>(n);
    return f && f->GetSon() && !f->GetSon()->ArgumentNeedsBrackets();
}

// Signs, spaces and commas already separate what follows them, so no thin space is added after
// one.
bool IsFactorNode(const TExprClass *n)
{
    return !dynamic_cast<const TExprSign *>(n) && !dynamic_cast<const TExprSpace *>(n) &&
           !dynamic_cast<const TExprComma *>(n);
}

// Puts a thin space between left and its next node when that is an operator name.
void SpaceBeforeOperatorName(TExprClass *left)
{
    if (!left || !left->Next || !IsFactorNode(left) || !IsOperatorName(left->Next.get()))
        return;
    PExpr space = std::make_unique<TExprSpace>(kOperatorNameSpace);
    space->Next = std::move(left->Next);
    left->Next = std::move(space);
}

} // namespace

// Collects factors in two lists. "/" sends only the next factor to the denominator and "*" returns
// to the numerator, so "a/b*c/d" becomes one fraction with a and c above, b and d below. The
// operators shown with a sign of their own, and "**", which joins without a sign, add to the
// numerator.
PExpr TExprBuilder::ParseProduct(int &kind)
{
    TList num, den;
    int k = 0;
    num.Add(ParseFactor(k));
    BoldFlag = false;
    int lastKind = k;
    int factors = 1;
    for (;;) {
        unsigned char c = Cur();
        if (c != '*' && c != '/' && c != 11 && c != 12 && c != 16 && c != 18 && c != 19)
            break;
        ++Position;
        PExpr f = ParseFactor(k);
        lastKind = k;
        ++factors;
        switch (c) {
        case '*': MultiplyFactors(num, std::move(f)); break;
        case '/': MultiplyFactors(den, std::move(f)); break;
        case 19: {
            // Taken before Add moves Tail, because the thin space belongs between the old last
            // factor and the new one.
            TExprClass *left = num.Tail;
            num.Add(std::move(f));
            SpaceBeforeOperatorName(left);
            break;
        }
        default: {
            char32_t code = c == 18 ? 0xB7 : c == 11 ? 0xF7 : c == 12 ? 0xD7 : U'/';
            num.Add(Marked<TExprSign>(code));
            num.Add(std::move(f));
            break;
        }
        }
    }
    if (!den.Head) {
        // Without a denominator a lone factor passes its kind up, while a product of several
        // counts as simple.
        kind = factors == 1 ? lastKind : 0;
        return std::move(num.Head);
    }
    auto finish = [](TList &l) {
        PExpr n = Single(std::move(l.Head));
        // Round brackets enclosing the whole numerator or denominator are removed, because the
        // fraction bar already groups it.
        if ((n->EdgeFlags() & (efRoundBrackets | efBrackets)) == (efRoundBrackets | efBrackets))
            if (auto *b = dynamic_cast<TExprBracketed *>(n.get()))
                b->RemoveBrackets();
        return n;
    };
    PExpr n = finish(num);
    PExpr d = finish(den);
    kind = 1;
    return std::make_unique<TExprRatio>(std::move(n), std::move(d));
}

// Joins a factor to the list without a sign if it can, trying in turn the end, the front, merging
// two numbers and a gap in the middle. The written order of factors may therefore change. Two
// nodes may touch when the left one has efRight and the right one efLeft.
void TExprBuilder::MultiplyFactors(TList &list, PExpr f)
{
    if (!list.Head) {
        list.Add(std::move(f));
        return;
    }
    // These raw pointers stay valid after f is moved, since a move passes on ownership and leaves
    // the nodes in place.
    TExprClass *fFirst = f.get(), *fLast = f->Last();
    if ((list.Tail->EdgeFlags() & efRight) && (fFirst->EdgeFlags() & efLeft)) {
        TExprClass *left = list.Tail;
        list.Add(std::move(f));
        SpaceBeforeOperatorName(left);
        return;
    }
    if ((fLast->EdgeFlags() & efRight) && (list.Head->EdgeFlags() & efLeft)) {
        list.AddFront(std::move(f));
        SpaceBeforeOperatorName(fLast);
        return;
    }
    auto *n1 = dynamic_cast<TExprNumber *>(list.Head.get());
    auto *n2 = dynamic_cast<TExprNumber *>(fLast);
    if (n1 && n2) {
        // The number heading the list is merged into the last node of f, which then goes to the
        // front. With 2, a in the list and 3 as the factor, this leaves 6, a; with "-3" the sign
        // leads, giving -, 6, a.
        n2->SetNumber(n2->GetValue() * n1->GetValue());
        // The rest must be detached before Head is replaced, or it would be destroyed together
        // with the old first number.
        PExpr rest = list.Head->CutOff();
        TList l;
        l.Add(std::move(f));
        l.Add(std::move(rest));
        list.Head = std::move(l.Head);
        list.Tail = l.Tail;
        return;
    }
    if ((fFirst->EdgeFlags() & efLeft) && (fLast->EdgeFlags() & efRight)) {
        // Looks for a gap open on both sides. The insertion is always before the last node, so
        // Tail stays correct.
        for (TExprClass *a = list.Head.get(); a->Next; a = a->Next.get()) {
            if ((a->EdgeFlags() & efRight) && (a->Next->EdgeFlags() & efLeft)) {
                fLast->Next = std::move(a->Next);
                a->Next = std::move(f);
                SpaceBeforeOperatorName(a);
                SpaceBeforeOperatorName(fLast);
                return;
            }
        }
    }
    // Nothing can touch, so a visible middle dot separates the factors.
    list.Add(Marked<TExprSign>(char32_t(0xB7)));
    list.Add(std::move(f));
}

// ---- factors ----

namespace {
// Counts nesting for the lifetime of one ParseFactor call; the destructor also restores the count
// when a syntax error unwinds the stack.
struct DepthGuard {
    int &d;
    explicit DepthGuard(int &depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
};
} // namespace

PExpr TExprBuilder::ReadNumber(bool scientific)
{
    double v = ReadReal(true);
    return Marked<TExprNumber>(v, scientific);
}

// Reads an optional "$", one operand and then any postfix symbols. kind starts at 0, becomes 3
// after a leading plus or plus-minus, and 1 once a power is added.
PExpr TExprBuilder::ParseFactor(int &kind)
{
    DepthGuard guard(Depth);
    if (Depth > MaxParseDepth)
        Error(kMsgTooDeep);
    kind = 0;
    BoldFlag = false;
    if (Cur() == '$') {
        ++Position;
        BoldFlag = true;
    }
    PExpr r;
    unsigned char c = Cur();
    int k = 0;
    if (IsDigit(c)) {
        r = ReadNumber(false);
    } else if (c == '#') {
        ++Position;
        if (!IsDigit(Cur()))
            Error(kMsgDigit);
        r = ReadNumber(true);
    } else if (c == '+' || c == '-') {
        BoldFlag = false;
        if (c == '+')
            kind = 3;
        ++Position;
        // The sign's operand is a full factor with its own scripts, so "-x^2" is a minus followed
        // by x squared. Sign and operand are returned as two siblings.
        PExpr f = ParseFactor(k);
        r = std::make_unique<TExprSign>(c == '+' ? U'+' : char32_t(0x2212));
        r->Next = std::move(f);
    } else if (c == 8 || c == 9) {
        kind = 3;
        ++Position;
        PExpr f = ParseFactor(k);
        r = Marked<TExprSign>(char32_t(c == 8 ? 5 : 6));
        r->Next = std::move(f);
    } else if (c == 13) {
        ++Position;
        r = Marked<TExprExtSymbol>(char32_t(0x2026));
    } else if (c == '_') {
        ++Position;
        PExpr f = ParseFactor(kind);
        r = AddCap(std::move(f), 1, 0);
    } else if (c == '(') {
        ++Position;
        // The brackets are only grouping here: one node comes back bare, and several become a
        // TExprArgument.
        r = ParseList(TForm::Argument, false, k);
        Expect(')', kMsgRound);
        // Brackets around one compound node stay when a script follows, or "(a/b)^2" reads as a
        // fraction with b squared.
        unsigned char next = Cur();
        if (PostSymbols && (next == '^' || next == '_' || next == '`') && !r->Next && IsCompound(r.get()))
            r = std::make_unique<TExprBracketed>(std::move(r), 1, 1);
    } else if (c == 17) {
        ++Position;
        r = ParseList(TForm::Forced, true, k);
        Expect(')', kMsgRound);
    } else if (c == '[') {
        ++Position;
        r = ParseList(TForm::Square, true, k);
        Expect(']', kMsgSquare);
    } else if (c == '{') {
        ++Position;
        r = ParseList(TForm::Curly, true, k);
        Expect('}', kMsgCurly);
    } else if (c == '|') {
        // A bar where an operand is expected opens a pair; a bar after an operand continues
        // nothing, so the inner list ends and it closes the pair.
        ++Position;
        r = ParseList(TForm::Bars, true, k);
        Expect('|', kMsgBar);
    } else if (IsLetter(c)) {
        r = ParseName(kind);
    } else {
        Error(kMsgBadChar);
    }
    int wraps = 0; // each postfix symbol may wrap the result once more
    while (PostSymbols) {
        c = Cur();
        if (c == '^' || c == '_' || c == '!' || c == '`')
            if (Depth + ++wraps > MaxParseDepth)
                Error(kMsgTooDeep);
        if (c == '^') {
            ++Position;
            // The exponent takes its own postfix symbols first, so "a^b^c" is a to the power b^c.
            // Brackets around a longer exponent are then dropped, as its raised place already
            // groups it.
            PExpr p = ParseFactor(k);
            if (auto *a = dynamic_cast<TExprArgument *>(p.get()))
                a->RemoveBrackets();
            r = AddPower(BracketChain(std::move(r)), std::move(p));
            kind = 1;
        } else if (c == '_') {
            ++Position;
            // Postfix symbols are off while the index is read, so in "x_1^2" the power goes to x
            // and not to 1.
            PostSymbols = false;
            PExpr i;
            try {
                i = ParseFactor(k);
            } catch (...) {
                // PostSymbols is a public option that BuildExpr does not reset, so it has to be
                // restored even when the index has a syntax error.
                PostSymbols = true;
                throw;
            }
            PostSymbols = true;
            if (auto *a = dynamic_cast<TExprArgument *>(i.get()))
                a->RemoveBrackets();
            r = AddIndex(BracketChain(std::move(r)), std::move(i));
        } else if (c == '!') {
            ++Position;
            r = BracketChain(std::move(r));
            // The mark becomes a further sibling, so a script that follows, as in "x!^2", relies
            // on AddScript packing both nodes into one base.
            r->Last()->Next = std::make_unique<TExprSimple>("!");
        } else if (c == '`') {
            // A run of strokes becomes one upper script holding the count, instead of a script on
            // a script.
            int n = 0;
            while (Cur() == '`') {
                ++n;
                ++Position;
            }
            r = AddPower(BracketChain(std::move(r)), std::make_unique<TExprStrokes>(n));
        } else {
            break;
        }
    }
    BoldFlag = false;
    return r;
}

// Puts visible round brackets around a chain of several nodes, so that a following script or "!"
// applies to all of it. Any other node is returned unchanged. Siblings after the chain are
// detached first and hung behind the new bracket node.
PExpr TExprBuilder::BracketChain(PExpr node)
{
    auto *chain = dynamic_cast<TExprChain *>(node.get());
    if (!chain || !chain->GetSon() || !chain->GetSon()->Next)
        return node;
    PExpr rest = node->CutOff();
    PExpr son = chain->CutOffSon();
    node.reset();
    PExpr b = std::make_unique<TExprBracketed>(std::move(son), 1, 1);
    b->Next = std::move(rest);
    return b;
}

// Fills a free slot of an existing index node where possible, so "x_1^2" gives one node with both
// scripts. On a function the script goes to its name, before the argument. If the slot is taken,
// as in "x_1_2", the whole base is wrapped in a new index node.
PExpr TExprBuilder::AddScript(PExpr base, PExpr script, bool upper)
{
    // A base or script of several nodes (as "x!" or "-x") is kept whole.
    base = Single(std::move(base));
    script = Single(std::move(script));
    int slot = upper ? 2 : 1;
    if (auto *f = dynamic_cast<TExprCommonFunc *>(base.get())) {
        if (auto *ix = dynamic_cast<TExprIndex *>(f->GetSon())) {
            if (!ix->GetTwin(slot)) {
                ix->SetTwin(slot, std::move(script));
                return base;
            }
        } else {
            PExpr name = f->CutOffSon();
            PExpr lower = upper ? nullptr : std::move(script);
            PExpr upperS = upper ? std::move(script) : nullptr;
            f->SetSon(std::make_unique<TExprIndex>(std::move(name), std::move(lower), std::move(upperS)));
            return base;
        }
    } else if (auto *ix = dynamic_cast<TExprIndex *>(base.get()); ix && !ix->GetTwin(slot)) {
        ix->SetTwin(slot, std::move(script));
        return base;
    }
    if (upper)
        return std::make_unique<TExprIndex>(std::move(base), nullptr, std::move(script));
    return std::make_unique<TExprIndex>(std::move(base), std::move(script), nullptr);
}

// Places the cap as far inside as it can: on a function's name, and on the base of an index that
// has no upper script, leaving the lower one outside. When an upper script is present, the cap
// covers the whole index node.
PExpr TExprBuilder::AddCap(PExpr node, int kind, int count)
{
    node = Single(std::move(node));
    if (!node)
        return node;
    if (auto *f = dynamic_cast<TExprCommonFunc *>(node.get())) {
        f->SetSon(AddCap(f->CutOffSon(), kind, count));
        return node;
    }
    if (auto *ix = dynamic_cast<TExprIndex *>(node.get()); ix && !ix->GetTwin(2)) {
        ix->SetSon(AddCap(ix->CutOffSon(), kind, count));
        return node;
    }
    return std::make_unique<TExprCap>(std::move(node), kind, count);
}

// ---- names ----

namespace exprmake {

// Returns a Unicode code, 1 or 2 for the two names with node types of their own, or 0 for no
// match. The order of the table matters, since the code is computed from the index. Only the first
// letter decides the case: "Omega" gives 913 + 23 + 1 = 937 and "omega" 969.
int GreekCode(const AnsiString &name)
{
    static const char *const names[] = {"ALPHA", "BETA", "GAMMA", "DELTA", "EPSILON", "ZETA", "ETA", "THETA",
        "IOTA", "KAPPA", "LAMBDA", "MU", "NU", "XI", "OMICRON", "PI", "RHO", "SIGMA", "TAU", "UPSILON", "PHI", "CHI",
        "PSI", "OMEGA"};
    AnsiString u = UpperLatin(name);
    if (u == "PLAMBDA")
        return 1;
    if (u == "NABLA")
        return 2;
    for (int i = 0; i < 24; ++i) {
        if (u == names[i]) {
            int code = 913 + i + (i >= 17 ? 1 : 0); // U+03A2 is skipped
            if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
                code += 32;
            return code;
        }
    }
    return 0;
}

} // namespace exprmake

// Takes the longest run of letters and digits, then lets the next character decide: "$" makes a
// bold token, an opening bracket makes a function. MakeFunction has to leave the cursor on the
// closing bracket, which is consumed here.
PExpr TExprBuilder::ParseName(int &kind)
{
    int start = Position;
    while (IsLetter(Cur()) || IsDigit(Cur()))
        ++Position;
    AnsiString name = Text.substr(start - 1, Position - start);
    unsigned char c = Cur();
    if (c == '$') {
        ++Position;
        BoldFlag = true;
        return MakeToken(name);
    }
    if (c == '(' || c == 17) {
        ++Position;
        PExpr r = MakeFunction(name, c == 17, kind);
        Expect(')', kMsgRound);
        return r;
    }
    AnsiString probe = name;
    if (c > 32)
        probe += char(c);
    if (IsLatinWord(probe))
        return MakeToken(name);
    size_t d = name.size();
    while (d > 0 && IsDigit(name[d - 1]))
        --d;
    if (VarAutoIndex && d < name.size()) {
        int64_t v = 0;
        for (size_t i = d; i < name.size(); ++i) {
            // In "x12+y" the digits become index 12 on x. The limit is tested after each digit, so
            // the 64-bit value cannot overflow, and the error points at the first digit of the
            // index.
            v = v * 10 + (name[i] - '0');
            if (v > 2147483647)
                ErrorAt(kMsgBadNumber, start + int(d));
        }
        PExpr base = MakeToken(name.substr(0, d));
        return AddIndex(std::move(base), std::make_unique<TExprNumber>(double(v), false));
    }
    return MakeToken(name);
}

// Greek names and reserved words are matched without regard to case before the name is taken as a
// variable, so they cannot serve as variable names.
PExpr TExprBuilder::MakeToken(const AnsiString &name)
{
    int g = GreekCode(name);
    if (g == 1)
        return Marked<TExprLambda>();
    if (g == 2) {
        BoldFlag = false;
        return std::make_unique<TExprNabla>();
    }
    if (g)
        return Marked<TExprExtSymbol>(char32_t(g));
    AnsiString u = UpperLatin(name);
    if (u == "INF")
        return Marked<TExprExtSymbol>(char32_t(0x221E));
    if (u == "PLANK")
        return Marked<TExprPlank>();
    if (u == "NIL")
        return std::make_unique<TExprClass>();
    if (u == "COMMA")
        return Marked<TExprComma>();
    if (u == "CONST") {
        PExpr r = std::make_unique<TExprSimple>(name);
        // Two siblings are returned here, the word and a space after it, so callers must not
        // assume a single node.
        r->Next = std::make_unique<TExprSpace>(3);
        return r;
    }
    if (u == "ASTERIX")
        return std::make_unique<TExprAsterix>();
    if (u == "MINUS")
        return Marked<TExprExtSymbol>(char32_t(0x2212));
    if (u == "PARALLEL")
        return Marked<TExprSign>(char32_t(10));
    if (u == "PERPENDICULAR")
        return Marked<TExprSign>(char32_t(11));
    if (u == "ANGLE")
        return Marked<TExprSign>(char32_t(12));
    if (u == "EMPTY")
        return std::make_unique<TExprEmpty>();
    // The first character alone decides: a Latin one makes a variable, anything else, such as a
    // Cyrillic word, plain text.
    unsigned char f = name.empty() ? 0 : name[0];
    if ((f >= 'A' && f <= 'Z') || (f >= 'a' && f <= 'z')) {
        if (BoldFlag) {
            BoldFlag = false;
            return std::make_unique<TExprItalBoldText>(name, TFontStyles(fsBold | fsItalic), "Times New Roman");
        }
        return std::make_unique<TExprVar>(name);
    }
    return std::make_unique<TExprSimple>(name);
}

// Called with the cursor just after the opening bracket, and leaves it on the closing one. All the
// comma-separated items go into one TExprArgument.
PExpr TExprBuilder::OrdinaryFunction(const AnsiString &name, bool forced)
{
    int k = 0;
    auto arg = std::make_unique<TExprArgument>(ParseList(TForm::Plain, true, k));
    if (forced)
        arg->ForceBrackets();
    AnsiString base = name;
    double index = 0;
    bool hasIndex = false;
    size_t d = name.size();
    while (d > 0 && IsDigit(name[d - 1]))
        --d;
    // "f12(x)" becomes f with lower index 12. The test d > 0 keeps the base name from becoming
    // empty.
    if (FuncAutoIndex && d < name.size() && d > 0) {
        std::from_chars(name.data() + d, name.data() + name.size(), index);
        base = name.substr(0, d);
        hasIndex = true;
    }
    PExpr r;
    int g = GreekCode(base);
    if (g == 1)
        r = std::make_unique<TExprCommonFunc>(Marked<TExprLambda>(), std::move(arg));
    else if (g == 2)
        r = std::make_unique<TExprCommonFunc>(std::make_unique<TExprNabla>(), std::move(arg));
    else if (g)
        r = std::make_unique<TExprCommonFunc>(Marked<TExprExtSymbol>(char32_t(g)), std::move(arg));
    else
        r = std::make_unique<TExprFunc>(base, std::move(arg));
    if (hasIndex)
        r = AddIndex(std::move(r), std::make_unique<TExprNumber>(index, false));
    return r;
}
