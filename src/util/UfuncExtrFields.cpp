/*
 * Cuts a text into fields or words at a separator and returns one field, a range of fields or
 * their number. GetField first makes a working copy when quoted spaces must be masked or runs of
 * spaces compacted, then FieldOf cuts the field at the bounds that ufx::FieldBounds finds.
 * GetFieldRange builds on FieldCount and GetField, and the word mode of FieldCount walks through
 * ForEachWord when the separator is one space. Field numbers start at 1.
 */
#include "util/UfuncExtr.h"

#include "util/UfuncExtrCore.h"

#include <functional>

namespace {

using u16view = std::u16string_view;

// Working copy of GetField with every space inside quotes masked; a mask value above the byte
// range cannot collide with any byte of the text.
std::u16string MaskQuotedSpaces(std::string_view text)
{
    std::u16string w;
    w.reserve(text.size());
    bool inQuotes = false;
    for (char c : text) {
        if (c == '"')
            inQuotes = !inQuotes;
        // The cast through unsigned char keeps bytes from 128 up in 128..255; a signed char would
        // widen to 0xFF80 and above and no longer equal the byte it came from.
        w.push_back(c == ' ' && inQuotes ? ufx::MaskedSpace : static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return w;
}

AnsiString Unmask(u16view w)
{
    AnsiString s;
    s.reserve(w.size());
    for (char16_t c : w)
        s.push_back(c == ufx::MaskedSpace ? ' ' : static_cast<char>(static_cast<unsigned char>(c)));
    return s;
}

template <class C>
std::basic_string<C> FieldOf(std::basic_string_view<C> text, std::basic_string_view<C> sep, int index, bool toEnd,
                             bool quoteAware)
{
    ufx::FieldSpan span = ufx::FieldBounds(text, sep, index, quoteAware);
    if (!span.Found)
        return {};
    // With toEnd the field runs on to the end of the text, later separators included: field 2 of
    // "a b c" is then "b c".
    return std::basic_string<C>(text.substr(span.Start, toEnd ? ufx::npos : span.End - span.Start));
}

} // namespace

AnsiString CompactSeparators(std::string_view text, bool keepEnds) { return ufx::Compact(text, keepEnds); }

AnsiString GetField(std::string_view text, std::string_view separator, int index, bool toEnd, bool quoteAware,
                    bool keepQuotedSpaces, bool compact)
{
    if (text.empty())
        return {};
    // Masking and compacting apply to a one-space separator; with another one both flags have no
    // effect.
    bool oneSpace = separator == " ";
    if (keepQuotedSpaces && oneSpace) {
        std::u16string w = MaskQuotedSpaces(text);
        // Must follow the masking: a masked space is above 32 and differs from ' ', so runs of
        // spaces inside quotes survive.
        if (compact)
            w = ufx::Compact(u16view(w), false);
        std::u16string sep = u" ";
        return Unmask(FieldOf(u16view(w), u16view(sep), index, toEnd, quoteAware));
    }
    if (compact && oneSpace) {
        AnsiString w = CompactSeparators(text, false);
        return FieldOf(std::string_view(w), separator, index, toEnd, quoteAware);
    }
    return FieldOf(text, separator, index, toEnd, quoteAware);
}

void ForEachWord(std::string_view text, bool quoteAware, const std::function<bool(std::string_view)> &visit)
{
    // Word by word as GetField(rest, " ", 1, false, q, q, true) takes them from the trimmed rest,
    // q being quoteAware when the rest holds a quote: the word ends at the first space outside
    // quotes, counted from the word's start. Linear in the text.
    const size_t lastQuote = text.rfind('"');
    std::string_view rest = text;
    auto trim = [](std::string_view v) {
        while (!v.empty() && ufx::IsBlankChar(v.front()))
            v.remove_prefix(1);
        while (!v.empty() && ufx::IsBlankChar(v.back()))
            v.remove_suffix(1);
        return v;
    };
    rest = trim(rest);
    while (!rest.empty()) {
        // The rest is a view into text, so the pointer difference is its offset; comparing it with
        // the last quote tells whether a quote is still ahead without a new search.
        size_t offset = static_cast<size_t>(rest.data() - text.data());
        bool quoted = quoteAware && lastQuote != std::string_view::npos && lastQuote >= offset;
        size_t end = 0;
        bool inQuotes = false;
        while (end < rest.size() && !(rest[end] == ' ' && !inQuotes)) {
            if (quoted && rest[end] == '"')
                inQuotes = !inQuotes;
            ++end;
        }
        if (!visit(rest.substr(0, end)))
            return;
        // Skips the space that ended the word; the minimum keeps substr within range when the word
        // reached the end.
        rest = trim(rest.substr(std::min(rest.size(), end + 1)));
    }
}

int FieldCount(std::string_view text, std::string_view separator, bool wordMode, bool quoteAware)
{
    if (!wordMode)
        return ufx::CountFields(text, separator, quoteAware);
    if (separator != " ") {
        AnsiString rest = Trim(text);
        int n = 0;
        while (!rest.empty()) {
            bool quoted = quoteAware && rest.find('"') != AnsiString::npos;
            AnsiString field = GetField(rest, separator, 1, false, quoted, quoted, true);
            // The step is the field's size plus one, so even an empty field shortens the rest and
            // the loop ends.
            rest = Trim(std::string_view(rest).substr(std::min(rest.size(), field.size() + 1)));
            ++n;
        }
        return n;
    }
    int n = 0;
    ForEachWord(text, quoteAware, [&n](std::string_view) { return ++n, true; });
    return n;
}

AnsiString GetFieldRange(std::string_view text, std::string_view separator, int from, int to, bool quoteAware,
                         bool keepQuotedSpaces, bool compact)
{
    int count = FieldCount(text, separator, false, quoteAware);
    // Negative numbers count from the end: with five fields -1 is 5 and -2 is 4.
    int f = from < 0 ? count + 1 + from : from;
    int t = to < 0 ? count + 1 + to : to;
    // A range up to the last field is taken in one piece through toEnd, not joined field by field.
    if (from > 0 && t == count && count > 0)
        return GetField(text, separator, from, true, quoteAware, keepQuotedSpaces, compact);
    if (f < 1)
        f = 1;
    if (t > count)
        t = count;
    AnsiString out;
    // A range whose start lies behind its end gives an empty text.
    for (int i = f; i <= t; ++i) {
        if (i > f)
            out.append(separator);
        out += GetField(text, separator, i, false, quoteAware, keepQuotedSpaces, compact);
    }
    return out;
}
