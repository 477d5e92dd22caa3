// Private scanning helpers shared by the text, field and markup routines. Templated on the
// character type so that GetField can work on a copy in which quoted spaces are masked by a
// value outside the byte range (char16_t), which never collides with a byte of the text.
#pragma once

#include "util/UfuncExtr.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace ufx {

// RusLowerChar as a table, for the inner loops.
extern const std::array<unsigned char, 256> LowerTable;

constexpr size_t npos = std::string_view::npos;
constexpr char16_t MaskedSpace = 0x100;

inline unsigned Code(char c) { return static_cast<unsigned char>(c); }
inline unsigned Code(char16_t c) { return c; }

inline unsigned Fold(unsigned c) { return c < 256 ? LowerTable[c] : c; }

template <class C>
bool MatchAt(std::basic_string_view<C> text, size_t i, std::basic_string_view<C> pat, bool fold)
{
    if (i > text.size() || text.size() - i < pat.size())
        return false;
    for (size_t k = 0; k < pat.size(); ++k) {
        unsigned a = Code(text[i + k]), b = Code(pat[k]);
        if (a != b && (!fold || Fold(a) != Fold(b)))
            return false;
    }
    return true;
}

template <class C>
size_t Find(std::basic_string_view<C> text, std::basic_string_view<C> pat, size_t from, bool fold)
{
    if (pat.empty() || pat.size() > text.size())
        return npos;
    for (size_t i = from; i + pat.size() <= text.size(); ++i)
        if (MatchAt(text, i, pat, fold))
            return i;
    return npos;
}

// A context made of the single character 0 counts as empty.
template <class C>
std::basic_string_view<C> Context(std::basic_string_view<C> ctx)
{
    return ctx.size() == 1 && Code(ctx[0]) == 0 ? std::basic_string_view<C>() : ctx;
}

template <class C>
bool ContextFits(std::basic_string_view<C> text, size_t i, size_t len, std::basic_string_view<C> left,
                 std::basic_string_view<C> right, bool fold)
{
    if (!left.empty() && (i < left.size() || !MatchAt(text, i - left.size(), left, fold)))
        return false;
    if (!right.empty() && !MatchAt(text, i + len, right, fold))
        return false;
    return true;
}

// Occurrences of sep that lie outside quoted parts, found one after the other: an occurrence
// counts when the quotes between the scan's origin and it are even in number (an odd count is
// lowered by one when three quotes in a row stand before it); after each occurrence found the
// quotes are counted afresh from its end. Matching folds case. The scan can stop at a limit and
// resume there, so a caller that interleaves two scans reads the text once.
template <class C>
class OutsideQuotesScanner {
public:
    OutsideQuotesScanner(std::basic_string_view<C> text, std::basic_string_view<C> sep, size_t from,
                         std::basic_string_view<C> left = {}, std::basic_string_view<C> right = {})
        : Text_(text), Sep_(sep), Left_(Context(left)), Right_(Context(right)), Pos_(from)
    {
    }

    // Next occurrence beginning before limit; npos when none does (the scan stays at limit).
    size_t Next(size_t limit = npos)
    {
        if (Sep_.empty())
            return npos;
        const unsigned first = Fold(Code(Sep_[0]));
        for (; Pos_ < limit && Pos_ < Text_.size() && Text_.size() - Pos_ >= Sep_.size(); ++Pos_) {
            const size_t i = Pos_;
            const unsigned c = Code(Text_[i]);
            if (Fold(c) == first && MatchAt(Text_, i, Sep_, true) &&
                ContextFits(Text_, i, Sep_.size(), Left_, Right_, true)) {
                size_t q = Quotes_;
                if (q % 2 == 1 && Triple_)
                    --q;
                if (q % 2 == 0) {
                    Pos_ = i + Sep_.size();
                    Quotes_ = Run_ = 0;
                    Triple_ = false;
                    return i;
                }
            }
            if (c == '"') {
                ++Quotes_;
                if (++Run_ >= 3)
                    Triple_ = true;
            } else {
                Run_ = 0;
            }
        }
        return npos;
    }

private:
    std::basic_string_view<C> Text_, Sep_, Left_, Right_;
    size_t Pos_;
    size_t Quotes_ = 0, Run_ = 0;
    bool Triple_ = false;
};

// First occurrence of sep at or after `from` that lies outside quoted parts, the quotes being
// counted from `from` on. Linear in the scanned length for a bounded separator.
template <class C>
size_t FindOutsideQuotes(std::basic_string_view<C> text, std::basic_string_view<C> sep, size_t from,
                         std::basic_string_view<C> left = {}, std::basic_string_view<C> right = {})
{
    return OutsideQuotesScanner<C>(text, sep, from, left, right).Next();
}

// Next separator of the field that starts at `from`.
template <class C>
size_t NextSeparator(std::basic_string_view<C> text, std::basic_string_view<C> sep, size_t from, bool quoteAware)
{
    return quoteAware ? FindOutsideQuotes(text, sep, from) : Find(text, sep, from, false);
}

template <class C>
int CountFields(std::basic_string_view<C> text, std::basic_string_view<C> sep, bool quoteAware)
{
    if (text.empty())
        return 0;
    if (sep.empty())
        return 1;
    int n = 1;
    for (size_t pos = 0;;) {
        size_t p = NextSeparator(text, sep, pos, quoteAware);
        if (p == npos)
            return n;
        ++n;
        pos = p + sep.size();
    }
}

struct FieldSpan {
    size_t Start = 0, End = 0;
    bool Found = false;
};

// Bounds of field `index` (1-based, -1 the last).
template <class C>
FieldSpan FieldBounds(std::basic_string_view<C> text, std::basic_string_view<C> sep, int index, bool quoteAware)
{
    FieldSpan span;
    if (text.empty() || index == 0 || index < -1)
        return span;
    size_t start = 0;
    for (int n = 1;; ++n) {
        size_t p = sep.empty() ? npos : NextSeparator(text, sep, start, quoteAware);
        size_t end = p == npos ? text.size() : p;
        if (n == index || (index == -1 && p == npos))
            return {start, end, true};
        if (p == npos)
            return span;
        start = p + sep.size();
    }
}

template <class C>
bool IsBlankChar(C c) { return Code(c) <= 32; }

template <class C>
std::basic_string<C> Compact(std::basic_string_view<C> text, bool keepEnds)
{
    size_t b = 0, e = text.size();
    while (b < e && IsBlankChar(text[b]))
        ++b;
    while (e > b && IsBlankChar(text[e - 1]))
        --e;
    std::basic_string<C> out;
    out.reserve(text.size());
    if (keepEnds)
        out.append(text.substr(0, b));
    for (size_t i = b; i < e; ++i) {
        if (Code(text[i]) == ' ' && !out.empty() && Code(out.back()) == ' ' && i > b && Code(text[i - 1]) == ' ')
            continue;
        out.push_back(text[i]);
    }
    if (keepEnds)
        out.append(text.substr(e));
    return out;
}

} // namespace ufx

// The words of a text as FieldCount's word mode counts them with a one-space separator; visit
// returns false to stop.
void ForEachWord(std::string_view text, bool quoteAware, const std::function<bool(std::string_view)> &visit);
