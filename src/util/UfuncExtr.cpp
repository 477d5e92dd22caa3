/*
 * Searches, converts and tests byte strings in which one byte is one character. Case folding rests
 * on a table pair built at compile time, whose lower half is also published as ufx::LowerTable.
 * The search routines turn 1-based arguments into 0-based offsets, let the ufx helpers do the
 * matching, and turn the result back, with npos becoming 0. The remaining routines are single
 * passes over the text that return a new string or a yes/no answer; two of them edit their
 * argument in place.
 */
#include "util/UfuncExtr.h"

#include "util/UfuncExtrCore.h"

#include <array>
#include <vector>

namespace {

struct CaseTables {
    std::array<unsigned char, 256> Lower{}, Upper{};
    constexpr CaseTables()
    {
        // Identity first, so that bytes without a case partner map to themselves; the pairs below
        // then overwrite their own entries.
        for (int c = 0; c < 256; ++c)
            Lower[c] = Upper[c] = static_cast<unsigned char>(c);
        for (int c = 'A'; c <= 'Z'; ++c)
            Pair(c, c + 32);
        for (int c = 0xC0; c <= 0xDF; ++c) // А..Я
            Pair(c, c + 32);
        // Ё, and the Serbian, Macedonian, Belarusian and Ukrainian letters of the code page.
        constexpr int extra[][2] = {{0xA8, 0xB8}, {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                    {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC},
                                    {0xA5, 0xB4}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
        // These pairs share no single offset (0xA8 to 0xB8 is 16, 0xA3 to 0xBC is 25), so they are
        // listed one by one.
        for (const auto &p : extra)
            Pair(p[0], p[1]);
    }
    constexpr void Pair(int upper, int lower)
    {
        Lower[upper] = static_cast<unsigned char>(lower);
        Upper[lower] = static_cast<unsigned char>(upper);
    }
};

constexpr CaseTables Tables{};

} // namespace

// A constant initializer, so the table is ready before dynamic initializers in other sources run.
const std::array<unsigned char, 256> ufx::LowerTable = Tables.Lower;

unsigned char RusLowerChar(unsigned char c) { return Tables.Lower[c]; }
unsigned char RusUpperChar(unsigned char c) { return Tables.Upper[c]; }

AnsiString RusLowerCase(std::string_view text)
{
    AnsiString s(text);
    // The cast to unsigned char matters where char is signed: a byte from 0x80 up would otherwise
    // become a negative index. Length is unchanged, so positions found in folded text hold in the
    // original.
    for (auto &c : s)
        c = static_cast<char>(RusLowerChar(static_cast<unsigned char>(c)));
    return s;
}

AnsiString RusUpperCase(std::string_view text)
{
    AnsiString s(text);
    for (auto &c : s)
        c = static_cast<char>(RusUpperChar(static_cast<unsigned char>(c)));
    return s;
}

// ---- searches ----

int PosInContext(std::string_view pattern, std::string_view text, std::string_view leftContext,
                 std::string_view rightContext, bool ignoreCase, bool searchOn)
{
    leftContext = ufx::Context(leftContext);
    rightContext = ufx::Context(rightContext);
    for (size_t from = 0;;) {
        size_t p = ufx::Find(text, pattern, from, ignoreCase);
        if (p == ufx::npos)
            return 0;
        if (ufx::ContextFits(text, p, pattern.size(), leftContext, rightContext, ignoreCase))
            return static_cast<int>(p) + 1;
        if (!searchOn)
            return 0;
        // Advances one character, not a whole pattern, so overlapping occurrences are tried too.
        // With pattern "a", text "xa ya" and left context "y", the match at offset 1 fails and the
        // one at offset 4 gives 5.
        from = p + 1;
    }
}

int PosOutsideQuotes(std::string_view separator, std::string_view text, std::string_view leftContext,
                     std::string_view rightContext)
{
    size_t p = ufx::FindOutsideQuotes(text, separator, 0, leftContext, rightContext);
    return p == ufx::npos ? 0 : static_cast<int>(p) + 1;
}

int PosFrom(std::string_view pattern, std::string_view text, int start, bool caseSensitive)
{
    // A start below 1 means the beginning. Find receives the whole text, so the result needs no
    // correction for start.
    size_t from = start < 1 ? 0 : static_cast<size_t>(start) - 1;
    size_t p = ufx::Find(text, pattern, from, !caseSensitive);
    return p == ufx::npos ? 0 : static_cast<int>(p) + 1;
}

namespace {

size_t LastOccurrence(std::string_view text, std::string_view pat, bool fold)
{
    // The size test also keeps the unsigned subtraction below from wrapping around.
    if (pat.empty() || pat.size() > text.size())
        return ufx::npos;
    // The test decrements i after comparing, so the body sees offsets from size difference down to
    // 0 without an unsigned underflow.
    for (size_t i = text.size() - pat.size() + 1; i-- > 0;)
        if (ufx::MatchAt(text, i, pat, fold))
            return i;
    return ufx::npos;
}

} // namespace

int RPosFrom(std::string_view text, std::string_view pattern, bool caseSensitive)
{
    if (!pattern.empty() && pattern.front() == '\0')
        pattern.remove_prefix(1);
    // Tested again for emptiness because a pattern of one character 0 is already used up by the
    // step above; LastOccurrence then reports npos for it.
    if (!pattern.empty() && pattern.back() == '\0')
        pattern.remove_suffix(1);
    if (IsBlank(text) || text.size() < pattern.size())
        return 0;
    size_t p = LastOccurrence(text, pattern, !caseSensitive);
    return p == ufx::npos ? 0 : static_cast<int>(p) + 1;
}

int LastPos(std::string_view text, std::string_view pattern, bool caseSensitive)
{
    if (pattern.empty() || IsBlank(text))
        return 0;
    size_t p = LastOccurrence(text, pattern, !caseSensitive);
    // Counts the characters from the occurrence to the end: "." in "a.b.c" is last at offset 3,
    // and 5 - 3 gives 2.
    return p == ufx::npos ? 0 : static_cast<int>(text.size() - p);
}

int FindClosingBracket(std::string_view text, std::string_view openBracket, std::string_view closeBracket, int start)
{
    if (start < 1 || static_cast<size_t>(start) > text.size() || openBracket.empty() || closeBracket.empty())
        return 0;
    // Cutting the text here puts the given bracket at offset 0 and keeps quotes before it from
    // influencing the scan.
    std::string_view rest = text.substr(static_cast<size_t>(start) - 1);
    if (!ufx::MatchAt(rest, 0, openBracket, true))
        return 0;
    // Opening and closing brackets outside quotes, each search starting after the previous
    // bracket of its kind. A close takes the innermost open still standing before it, so a stack
    // replaces the search in the list of opens; the opens are collected only up to the close in
    // hand, which keeps a call linear in the distance to the match.
    ufx::OutsideQuotesScanner<char> opens(rest, openBracket, 0), closes(rest, closeBracket, 0);
    std::vector<size_t> standing;
    for (;;) {
        const size_t q = closes.Next();
        if (q == ufx::npos)
            return 0;
        for (size_t p = opens.Next(q); p != ufx::npos; p = opens.Next(q))
            standing.push_back(p);
        // With one mark serving as both brackets, the first close found is the mark at start
        // itself, and it is skipped here.
        if (standing.empty())
            continue; // a close before any open is ignored
        // Offset 0 is the bracket asked about. For "f(a(b)c)" and start 2, the close at offset 4
        // pops the open at 2, then the close at 6 meets 0 and gives 6 + 2 = 8.
        if (standing.back() == 0)
            return static_cast<int>(q) + start;
        standing.pop_back();
    }
}

// ---- case, line breaks, small predicates ----

AnsiString EncodeLineBreaks(std::string_view text, int mode)
{
    AnsiString out;
    out.reserve(text.size() + 8);
    // CR and LF are encoded separately, so a lone LF becomes "#10", which DecodeLineBreaks leaves
    // as it is; the round trip holds only for CR LF pairs in mode 0.
    for (char c : text) {
        if (c == '\r')
            out += mode == 1 ? "\\0d" : "#13";
        else if (c == '\n')
            out += mode == 1 ? "\\0a" : "#10";
        else
            out += c;
    }
    return out;
}

AnsiString DecodeLineBreaks(std::string_view text)
{
    AnsiString out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // compare shortens its range at the end of the text, so a tail of fewer than 6 characters
        // simply differs.
        if (text.compare(i, 6, "#13#10") == 0) {
            out += "\r\n";
            i += 6;
        } else {
            out += text[i++];
        }
    }
    return out;
}

namespace {
bool HasFinalCrLf(std::string_view t) { return t.size() >= 2 && t.substr(t.size() - 2) == "\r\n"; }
} // namespace

AnsiString StripTrailingCrLf(std::string_view text)
{
    // Removes one pair only: two final CR LF pairs leave one.
    return AnsiString(HasFinalCrLf(text) ? text.substr(0, text.size() - 2) : text);
}

bool EndsWithCrLf(AnsiString &text, bool remove)
{
    if (!HasFinalCrLf(text))
        return false;
    if (remove)
        text.resize(text.size() - 2);
    // Reports what the text ended with on entry, even when the pair has just been removed.
    return true;
}

void UnquoteKeepBreaks(AnsiString &text)
{
    size_t pairs = 0;
    while (HasFinalCrLf(text)) {
        text.resize(text.size() - 2);
        ++pairs;
    }
    // Final breaks are off by now, so a closing quote is the last character. The length test keeps
    // a lone quote from counting as both ends; quotes further inside stay.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    for (size_t i = 0; i < pairs; ++i)
        text += "\r\n";
}

bool IsDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool IsInteger(std::string_view text)
{
    if (text.empty())
        return false;
    char c = text.front();
    if (!(c == '+' || c == '-' || (c >= '0' && c <= '9')))
        return false;
    // A single character has already passed the test above, which is how a lone sign gets through.
    // Length is not limited, so a true result does not promise that the number fits an int.
    return text.size() == 1 || IsDigits(text.substr(1));
}

int FirstNonSpace(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ')
            return static_cast<int>(i) + 1;
    // Ambiguous by itself: three spaces and two spaces followed by "a" both give 3. Tabs count as
    // non-spaces here, unlike in the trimming routines.
    return static_cast<int>(text.size());
}

AnsiString TrimLeft(std::string_view text)
{
    size_t b = 0;
    while (b < text.size() && ufx::IsBlankChar(text[b]))
        ++b;
    return AnsiString(text.substr(b));
}

AnsiString TrimRight(std::string_view text)
{
    size_t e = text.size();
    while (e > 0 && ufx::IsBlankChar(text[e - 1]))
        --e;
    return AnsiString(text.substr(0, e));
}

// The temporary from TrimRight lives until the full expression ends, and TrimLeft returns its own
// copy, so no view outlives its text.
AnsiString Trim(std::string_view text) { return TrimLeft(TrimRight(text)); }

bool IsBlank(std::string_view text)
{
    for (char c : text)
        if (!ufx::IsBlankChar(c))
            return false;
    // An empty text is blank as well, so RPosFrom and LastPos return 0 for it.
    return true;
}
