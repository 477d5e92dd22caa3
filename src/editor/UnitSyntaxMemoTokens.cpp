// Token kinds, display attributes and the two line tokenizers.
#include "editor/UnitSyntaxMemo.h"

#include "util/UfuncExtr.h"

#include <algorithm>
#include <cstring>

// Splits one line of memo text into tokens and keeps the colours and style for each token kind.
// Parse picks one of two tokenizers by an option bit: one works on whole words between blanks, the
// other on single characters to find bracketed tags. The state left by the line before goes in and
// a new state comes out, which is how a block comment runs over several lines. Later steps join
// the pieces of a comment and cut tokens at the ends of the selection.
TZevSyntaxAttributes::TZevSyntaxAttributes(TZevCustomSyntaxMemo *AOwner) : Owner(AOwner)
{
    auto set = [this](std::initializer_list<int> kinds, TColor text, TColor back, TFontStyles style) {
        for (int k : kinds)
            Attributes[size_t(k)] = {text, back, style};
    };
    set({tokString, tokStringEnd}, 0x000080, clNotSet, fsItalic | fsUnderline);
    set({tokHexValue}, 0x800000, clNotSet, fsBold);
    set({tokInteger}, 0x800000, clNotSet, 0);
    set({tokFloat}, 0x800000, clNotSet, fsItalic);
    set({tokILComment}, 0x008000, clNotSet, 0);
    set({tokMLCommentBeg, tokMLCommentEnd, tokELCommentBeg, tokELCommentEnd}, 0x800000, 0xC0DCC0, 0);
    set({tokParenBeg, tokParenEnd, tokBrackedBeg, tokBracketEnd}, 0xFF0000, clNotSet, 0);
}

TColor TZevSyntaxAttributes::GetTokenColor(TToken Kind, int Which) const
{
    return Which == 0 ? Attributes[Kind].TextColor : Attributes[Kind].BackColor;
}

void TZevSyntaxAttributes::SetTokenColor(TToken Kind, int Which, TColor Color)
{
    (Which == 0 ? Attributes[Kind].TextColor : Attributes[Kind].BackColor) = Color;
}

void TZevSyntaxAttributes::CopyTokenAttributes(TToken Source, const std::vector<TToken> &Kinds)
{
    const TZevTokenAttr a = Attributes[Source];
    for (TToken k : Kinds)
        Attributes[k] = a;
}

// ---- Token list ---------------------------------------------------------------------------

TZevSyntaxParser::TZevSyntaxParser(const TZevSyntaxParser *Source)
{
    if (Source) {
        Tokens = Source->Tokens;
        Section = Source->Section;
        VisibleIndex = Source->VisibleIndex;
        NeedsParse = Source->NeedsParse;
        StateIn = Source->StateIn;
    }
}

// Callers count columns from 1, while the stored Start counts from 0: a word in columns 3 to 5
// comes in as 3, 3 and is stored as Start 2, Length 3.
void TZevSyntaxParser::AddToken(int Start1, int Length, TToken Kind)
{
    Tokens.push_back({Start1 - 1, Length, Kind, 0});
}

// Reads the state for the next line from the last token alone: an opening comment kind there means
// the block comment is still open. A line without tokens hands on the state it was given.
uint8_t TZevSyntaxParser::StateOut() const
{
    if (Tokens.empty())
        return StateIn;
    const TToken k = Tokens.back().Kind;
    return k == tokMLCommentBeg || k == tokELCommentBeg ? k : TToken(tokText);
}

// StateIn is stored before tokenising, because StateOut falls back on it when the line yields no
// tokens. Without attributes there are no marks to look for, so the carried state passes through
// unchanged.
uint8_t TZevSyntaxParser::Parse(const AnsiString &Text, int LineIndex, const TZevSyntaxAttributes *A, uint8_t CarriedState)
{
    StateIn = CarriedState;
    uint8_t r;
    if (!A) {
        Tokens.clear();
        r = CarriedState;
    } else if (A->ParseOptions & 0x80)
        r = TokenizeWords(Text, LineIndex, *A, CarriedState);
    else
        r = TokenizeMarkup(Text, LineIndex, *A, CarriedState);
    NeedsParse = false;
    return r;
}

namespace {

// An empty mark matches nothing here or in EndsWith, which switches that mark off; comparing with
// an empty string would otherwise succeed at any position.
bool StartsAt(const AnsiString &s, size_t pos0, const AnsiString &what)
{
    return !what.empty() && s.size() >= pos0 + what.size() && s.compare(pos0, what.size(), what) == 0;
}

bool EndsWith(const AnsiString &s, const AnsiString &what)
{
    return !what.empty() && s.size() >= what.size() && s.compare(s.size() - what.size(), what.size(), what) == 0;
}

bool AllBlank(const AnsiString &s, size_t from0, size_t to0)
{
    for (size_t k = from0; k < to0 && k < s.size(); ++k)
        if (uint8_t(s[k]) > 32)
            return false;
    return true;
}

// The strings within one list have the same length, because OneOf compares a fixed number of
// bytes. A new tag must go into the list for its length.
constexpr const char *Tags3[] = {"[p]", "[h]", "[i]", "[b]", "[u]", "[s]", "[l]", "[g]", "[t]", "[%]", "[o]", "[r]", "[m]"};
constexpr const char *Tags4[] = {"[/i]", "[/b]", "[/u]", "[br]", "[lh]", "[li]", "[/l]", "[/p]", "[/s]", "[pp]",
                                 "[pf]", "[h1]", "[h2]", "[h3]", "[/h]", "[pg]", "[sp]", "[sz]", "[sh]", "[fl]",
                                 "[cl]", "[ld]", "[pn]", "[dg]", "[ml]", "[/o]", "[po]", "[fn]", "[vt]", "[bg]"};
constexpr const char *Paren4[] = {"[l](", "[g](", "[t](", "[o](", "[r](", "[m]("};
constexpr const char *Paren5[] = {"[sp](", "[sz](", "[h1](", "[sh](", "[cl](", "[ld](", "[pn](", "[dg](",
                                  "[po](", "[fn](", "[bg]("};

template <size_t N>
bool OneOf(const AnsiString &s, size_t pos0, size_t len, const char *const (&list)[N])
{
    if (pos0 + len > s.size())
        return false;
    for (const char *t : list)
        if (std::memcmp(s.data() + pos0, t, len) == 0)
            return true;
    return false;
}

// A word breaks where this class changes. Class 1 is punctuation and symbols up to code 64, and
// class 2 takes in digits, letters and bytes from 128 up, so ab12+c gives ab12, + and c.
int CharClass(uint8_t c, char StringDelimiter)
{
    if (c < 33)
        return 0;
    if (c == uint8_t(StringDelimiter))
        return 3;
    if (c <= 47 || (c >= 58 && c <= 64))
        return 1;
    return 2;
}

struct TWordBuilder {
    TZevSyntaxParser &P;
    const TZevSyntaxAttributes &A;
    const AnsiString &S;
    int LineIndex;
    int Start = 0;  // 1-based, 0 = no word
    int Len = 0;
    void Flush()
    {
        if (Start > 0 && Len > 0) {
            TToken kind = tokText;
            if (A.OnParseWord)
                A.OnParseWord(&P, S.substr(size_t(Start - 1), size_t(Len)), Start, LineIndex, kind);
            P.AddToken(Start, Len, kind);
        }
        Start = 0;
        Len = 0;
    }
};

} // namespace

// Walks the text with i counted from 1, while a word is pending in the builder. The pending word
// has to be flushed before another token is added, or the tokens would come out of column order.
// Only the parts between marks reach the word handler.
uint8_t TZevSyntaxParser::TokenizeMarkup(const AnsiString &Text, int LineIndex, const TZevSyntaxAttributes &A, uint8_t CarriedState)
{
    Tokens.clear();
    if (Text.empty())
        return CarriedState;
    AnsiString s = Text;
    // The comment scan writes a word out only when it meets a blank behind it, so the last word of
    // the line needs one too.
    if (uint8_t(s.back()) >= 32)
        s += ' ';
    const int n = int(s.size());
    uint8_t state = CarriedState;
    TWordBuilder word{*this, A, s, LineIndex};
    std::vector<int> parens;
    int i = 1;
    while (i <= n) {
        const size_t i0 = size_t(i - 1);
        // A comment opens only where nothing but blanks stands before it. If two marks match at
        // the same place, the one tested first wins.
        if (state != 7 && state != 8 && state != 10 && AllBlank(s, 0, i0)) {
            if ((A.ParseOptions & 1) && StartsAt(s, i0, A.ParenCommentBeg))
                state = 10;
            else if ((A.ParseOptions & 2) && StartsAt(s, i0, A.BraceCommentBeg))
                state = 8;
            else if ((A.ParseOptions & 4) && StartsAt(s, i0, A.LineComment))
                state = 7;
        }
        if (state == 7 || state == 8 || state == 10) {
            word.Flush();
            // Comment scan: words of the comment's kind; a closing mark as the first non-blank
            // text of the line ends it.
            int ws = i;  // the scan starts as if a word began at i
            int j = i;
            bool closed = false;
            while (j <= n) {
                if (uint8_t(s[size_t(j - 1)]) > 32) {
                    if (ws == 0)
                        ws = j;
                    ++j;
                    continue;
                }
                if (ws > 0) {
                    const AnsiString w = s.substr(size_t(ws - 1), size_t(j - ws));
                    const AnsiString *endMark = state == 8 ? &A.BraceCommentEnd : state == 10 ? &A.ParenCommentEnd : nullptr;
                    // The EndsWith test must come first: it ensures that j - 1 is at least the
                    // mark's length, so the subtraction cannot wrap. With } as end mark, "  }"
                    // closes the comment, but "x }" does not.
                    if (endMark && EndsWith(w, *endMark) && AllBlank(s, 0, size_t(j - 1) - endMark->size())) {
                        AddToken(ws, j - ws, state == 8 ? tokMLCommentEnd : tokELCommentEnd);
                        state = state == 8 ? tokMLCommentEnd : tokELCommentEnd;
                        closed = true;
                        break;
                    }
                    AddToken(ws, j - ws, state);
                    ws = 0;
                }
                ++j;
            }
            i = closed ? j : n + 1;
            continue;
        }
        state = tokText;
        const char c = s[i0];
        TToken kind = tokText;
        switch (c) {
        case '(':
            // A parenthesis counts only directly behind a listed tag, as in [l]( or [sp](. The
            // column of its partner goes on the stack, so that a ')' is accepted only at the
            // column on top and others stay text.
            if ((i >= 4 && OneOf(s, i0 - 3, 4, Paren4)) || (i >= 5 && OneOf(s, i0 - 4, 5, Paren5))) {
                kind = tokParenBeg;
                parens.push_back(FindClosingBracket(s, "(", ")", i));
            }
            break;
        case ')':
            if (!parens.empty() && parens.back() == i) {
                kind = tokParenEnd;
                parens.pop_back();
            }
            break;
        case '[':
            if (OneOf(s, i0, 3, Tags3) || (OneOf(s, i0, 4, Tags4) && !(s.compare(i0, 4, "[lh]") == 0 && i0 + 4 < s.size() && s[i0 + 4] == '(')))
                kind = tokBrackedBeg;
            break;
        case ']':
            if ((i >= 3 && OneOf(s, i0 - 2, 3, Tags3)) || (i >= 4 && OneOf(s, i0 - 3, 4, Tags4)))
                kind = tokBracketEnd;
            break;
        default:
            if ((A.ParseOptions & 0x20) && c == A.ReferenceChar)
                kind = tokReference;
            else if ((A.ParseOptions & 0x40) && c == A.DereferenceChar)
                kind = tokDereference;
        }
        if (kind != tokText) {
            word.Flush();
            AddToken(i, 1, kind);
        } else if (uint8_t(c) > 32) {
            const int cls = CharClass(uint8_t(c), A.StringDelimiter);
            // Start + Len - 2 is the 0-based index of the word's last character: with Start 5 and
            // Len 3 it is 6, which is column 7.
            if (word.Start > 0 && cls == CharClass(uint8_t(s[size_t(word.Start + word.Len - 2)]), A.StringDelimiter))
                ++word.Len;
            else {
                word.Flush();
                word.Start = i;
                word.Len = 1;
            }
        } else
            word.Flush();
        ++i;
    }
    word.Flush();
    return state;
}

// Gives each run of non-blank characters one kind as a whole, testing comments first, then
// strings, hex values and numbers. inString is local, so a string does not run on into the next
// line.
uint8_t TZevSyntaxParser::TokenizeWords(const AnsiString &Text, int LineIndex, const TZevSyntaxAttributes &A, uint8_t CarriedState)
{
    Tokens.clear();
    if (Text.empty())
        return tokText;
    AnsiString s = Text;
    if (uint8_t(s.back()) >= 32)
        s += ' ';
    TToken prev = CarriedState;
    bool inString = false;
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t k = 0;
    while (k < s.size()) {
        if (uint8_t(s[k]) < 33) {
            ++k;
            continue;
        }
        size_t e = k;
        while (e < s.size() && uint8_t(s[e]) >= 33)
            ++e;
        const AnsiString w = s.substr(k, e - k);
        TToken kind = prev;
        if (kind != tokMLCommentBeg && kind != tokELCommentBeg) {
            if ((A.ParseOptions & 1) && StartsAt(w, 0, A.ParenCommentBeg))
                kind = tokELCommentBeg;
            else if ((A.ParseOptions & 2) && StartsAt(w, 0, A.BraceCommentBeg))
                kind = tokMLCommentBeg;
            else if ((A.ParseOptions & 4) && StartsAt(w, 0, A.LineComment))
                kind = tokILComment;
        }
        if (kind == tokMLCommentBeg) {
            // A word just taken as an opening is tested for the end mark as well: with the marks {
            // and }, the single word {x} is a complete comment.
            if (EndsWith(w, A.BraceCommentEnd))
                kind = tokMLCommentEnd;
        } else if (kind == tokELCommentBeg) {
            if (EndsWith(w, A.ParenCommentEnd))
                kind = tokELCommentEnd;
        } else if (kind != tokILComment) {
            kind = tokText;
            if (inString || w[0] == A.StringDelimiter) {
                if (inString)
                    kind = tokStringEnd;
                else
                    kind = tokString;
                // An opening word also closes the string only if it is longer than one character,
                // since a lone delimiter would otherwise be its own end.
                const bool closes = inString ? w.back() == A.StringDelimiter : (w.size() > 1 && w.back() == A.StringDelimiter);
                inString = !closes;
            } else if (w.size() > A.HexPrefix.size() && StartsAt(w, 0, A.HexPrefix) &&
                       std::all_of(w.begin() + long(A.HexPrefix.size()), w.end(), isHex)) {
                kind = tokHexValue;
            } else if (w.size() >= 2 && (w[0] == '-' || isDigit(w[0]))) {
                // The length test before this keeps a lone minus sign out, as all_of over an empty
                // range is true. With '.' as decimal point, -12 is an integer and 1.5 a float.
                bool ints = std::all_of(w.begin() + 1, w.end(), isDigit);
                bool floats = std::all_of(w.begin() + 1, w.end(), [&](char c) { return isDigit(c) || c == A.DecimalPoint; });
                if (ints)
                    kind = tokInteger;
                else if (floats)
                    kind = tokFloat;
            }
        }
        if (kind == tokText && A.OnParseWord)
            A.OnParseWord(this, w, int(k) + 1, LineIndex, kind);
        AddToken(int(k) + 1, int(e - k), kind);
        // This is the kind after the handler ran, so a handler that sets an opening comment kind
        // makes the words that follow part of that comment.
        prev = kind;
        k = e;
    }
    return prev == tokMLCommentBeg || prev == tokELCommentBeg ? prev : TToken(tokText);
}

// Cuts tokens so that each lies wholly inside or outside the columns from StartCol up to, but not
// including, EndCol. A token at 0 of length 5 with the selection 1 to 3 becomes 0-1, 1-3 and 3-5,
// and only the middle one is flagged.
void TZevSyntaxParser::SplitTokensAtSelection(int StartCol, int EndCol)
{
    std::vector<TZevSyntaxToken> out;
    out.reserve(Tokens.size() + 2);
    for (const TZevSyntaxToken &t : Tokens) {
        auto strictlyIn = [&](int c) { return t.Start < c && c <= t.Start + t.Length - 1; };
        int cut = strictlyIn(StartCol) ? StartCol : strictlyIn(EndCol) ? EndCol : -1;
        if (cut < 0) {
            out.push_back(t);
            continue;
        }
        TZevSyntaxToken a = t, b = t;
        a.Length = cut - t.Start;
        b.Start = cut;
        b.Length = t.End() - cut;
        out.push_back(a);
        // a token holding both ends is cut twice
        if (cut == StartCol && b.Start < EndCol && EndCol <= b.Start + b.Length - 1) {
            TZevSyntaxToken c = b;
            b.Length = EndCol - b.Start;
            c.Start = EndCol;
            c.Length = t.End() - EndCol;
            out.push_back(b);
            out.push_back(c);
        } else
            out.push_back(b);
    }
    for (TZevSyntaxToken &t : out)
        t.Flags = (t.Start >= StartCol && t.Start < EndCol) ? uint8_t(t.Flags | 1) : uint8_t(t.Flags & ~1);
    Tokens = std::move(out);
}

// A joined token also covers the blanks between its pieces and takes the later kind, so an opening
// and a closing piece become one closing token and StateOut gives the same answer as before. Flags
// stay those of the first piece, so splitting at the selection belongs after this step.
void TZevSyntaxParser::MergeTokens()
{
    if (Tokens.size() < 2)
        return;
    auto absorbs = [](TToken first, TToken next) {
        switch (first) {
        case tokString: return next == tokString || next == tokStringEnd;
        case tokILComment: return next == tokILComment;
        case tokMLCommentBeg: return next == tokMLCommentBeg || next == tokMLCommentEnd;
        case tokELCommentBeg: return next == tokELCommentBeg || next == tokELCommentEnd;
        default: return false;
        }
    };
    std::vector<TZevSyntaxToken> out;
    out.reserve(Tokens.size());
    for (const TZevSyntaxToken &t : Tokens) {
        if (!out.empty() && absorbs(out.back().Kind, t.Kind)) {
            out.back().Length = t.End() - out.back().Start;
            out.back().Kind = t.Kind;
        } else
            out.push_back(t);
    }
    Tokens = std::move(out);
}
