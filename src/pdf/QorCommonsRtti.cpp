/*
 * Maps enumeration ordinals to names and back, and turns the text form of a set into a bit mask
 * where bit i stands for name i. Text lookups scan the name table linearly and compare whole
 * names, either as written or after TrimLowerPrefix. ParseEnumSet uses both scans for quoted names
 * and consumes its input through the caller's view, so successive values can be read from one
 * text.
 */
#include "pdf/QorCommonsRtti.h"

namespace qor {

std::string_view GetEnumName(const TEnumType &type, int value)
{
    if (value < 0 || value >= int(type.Names.size()))
        return {};
    return type.Names[size_t(value)];
}

std::string_view TypeKindName(TTypeKind kind) { return GetEnumName(kind); }

std::string_view TrimLowerPrefix(std::string_view name)
{
    size_t i = 0;
    while (i < name.size() && name[i] >= 'a' && name[i] <= 'z')
        ++i;
    // "tkInteger" stops at i = 2 and gives "Integer"; the result is a view into the caller's text,
    // not a copy.
    return i == name.size() ? name : name.substr(i);
}

std::vector<RawUTF8> GetEnumNamesText(const TEnumType &type, bool trimmed)
{
    std::vector<RawUTF8> out;
    out.reserve(type.Names.size());
    for (const std::string_view n : type.Names)
        out.emplace_back(trimmed ? TrimLowerPrefix(n) : n);
    return out;
}

int FindEnumValue(std::span<const std::string_view> names, std::string_view text)
{
    if (text.empty())
        return -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (SameTextAscii(names[i], text))
            return int(i);
    return -1;
}

int FindEnumValueTrimmed(std::span<const std::string_view> names, std::string_view text)
{
    if (text.empty())
        return -1;
    // Two names may trim to the same text; the lowest ordinal then wins.
    for (size_t i = 0; i < names.size(); ++i)
        if (SameTextAscii(TrimLowerPrefix(names[i]), text))
            return int(i);
    return -1;
}

int GetEnumNameValue(const TEnumType &type, std::string_view text, bool alsoTrimmed)
{
    // Full names go first, so a text equal to one name is not captured by an earlier name that
    // only matches once trimmed.
    int v = FindEnumValue(type.Names, text);
    if (v < 0 && alsoTrimmed)
        v = FindEnumValueTrimmed(type.Names, text);
    return v;
}

uint32_t ParseEnumSet(const TEnumType &type, std::string_view &text, char &endChar)
{
    endChar = 0;
    uint32_t result = 0;
    SkipBlanks(text);
    const int n = int(type.Names.size());
    if (!text.empty() && text.front() == '[') {
        text.remove_prefix(1);
        for (;;) {
            SkipBlanks(text);
            if (text.empty() || text.front() != '"')
                break;
            const size_t close = text.find('"', 1);
            if (close == std::string_view::npos) {
                // Without a closing quote the rest is dropped: bits gathered so far are kept and
                // endChar stays 0.
                text = {};
                break;
            }
            const std::string_view name = text.substr(1, close - 1);
            text.remove_prefix(close + 1);
            if (name == "*") {
                // 32 names need their own case because shifting a 32-bit value by 32 is undefined;
                // 18 names give 0x3FFFF.
                result = n >= 32 ? 0xFFFFFFFFu : (n <= 0 ? 0 : (1u << n) - 1);
            } else {
                int v = FindEnumValue(type.Names, name);
                if (v < 0)
                    v = FindEnumValueTrimmed(type.Names, name);
                // Ordinals from 32 up have no bit in the mask and are skipped like unknown names.
                if (v >= 0 && v < 32)
                    result |= 1u << v;
            }
            SkipBlanks(text);
            if (text.empty() || text.front() != ',')
                break;
            text.remove_prefix(1);
        }
        SkipBlanks(text);
        // The set's own ']' is taken here so that the closing loop finds the delimiter after it:
        // ["tkSet"], gives 64 with endChar ','.
        if (!text.empty() && text.front() == ']')
            text.remove_prefix(1);
    } else {
        uint64_t v = 0;
        size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + unsigned(text[i] - '0');
            // Clamping after each digit keeps v from overflowing however many digits follow;
            // 4294967296 yields 0xFFFFFFFF.
            if (v > 0xFFFFFFFFu)
                v = 0xFFFFFFFFu;
            ++i;
        }
        result = uint32_t(v);
        text.remove_prefix(i);
    }
    while (!text.empty()) {
        const char c = text.front();
        text.remove_prefix(1);
        if (c == ',' || c == ']' || c == '}') {
            endChar = c;
            break;
        }
    }
    return result;
}

} // namespace qor
