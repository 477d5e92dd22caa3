// Type information as compile-time tables: an enumeration is a named array of value names
// (TEnumType); a set of such an enumeration is a 32-bit mask. Name lookup, trimmed names and
// set parsing follow the text rules of the library's JSON forms.
#pragma once

#include "pdf/QorCommonsText.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// The type kinds the library talks about (numbers as stored in binary forms).
enum class TTypeKind : uint8_t {
    tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
    tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray
};

// One enumeration: its type name and its value names in ordinal order.
struct TEnumType {
    std::string_view Name;
    std::span<const std::string_view> Names;
    int Max() const { return int(Names.size()) - 1; }
};

// Compile-time description of an enumeration E: specialise TEnumInfo<E> with
//   static constexpr std::string_view Name = "TFoo";
//   static constexpr std::array<std::string_view, N> Names = {...};
template <class E>
struct TEnumInfo;

template <class E>
constexpr TEnumType EnumType()
{
    return TEnumType{TEnumInfo<E>::Name, std::span<const std::string_view>(TEnumInfo<E>::Names)};
}

template <>
struct TEnumInfo<TTypeKind> {
    static constexpr std::string_view Name = "TTypeKind";
    static constexpr std::array<std::string_view, 18> Names = {
        "tkUnknown", "tkInteger", "tkChar", "tkEnumeration", "tkFloat", "tkString", "tkSet",
        "tkClass", "tkMethod", "tkWChar", "tkLString", "tkWString", "tkVariant", "tkArray",
        "tkRecord", "tkInterface", "tkInt64", "tkDynArray"};
};

// Name of a value; empty when out of range.
std::string_view GetEnumName(const TEnumType &type, int value);
template <class E>
std::string_view GetEnumName(E value)
{
    return GetEnumName(EnumType<E>(), int(value));
}
std::string_view TypeKindName(TTypeKind kind);

// The names as texts; with trimmed, each without its lower-case prefix.
std::vector<RawUTF8> GetEnumNamesText(const TEnumType &type, bool trimmed);

// Drops the leading a..z letters of a name; a name of lower-case letters only stays whole.
std::string_view TrimLowerPrefix(std::string_view name);

// Exact length, ASCII letters compared without regard to case (other bytes exactly); -1 when absent.
int FindEnumValue(std::span<const std::string_view> names, std::string_view text);
// The same against the names without their lower-case prefix.
int FindEnumValueTrimmed(std::span<const std::string_view> names, std::string_view text);
// FindEnumValue, then (alsoTrimmed) FindEnumValueTrimmed.
int GetEnumNameValue(const TEnumType &type, std::string_view text, bool alsoTrimmed);
template <class E>
int GetEnumNameValue(std::string_view text, bool alsoTrimmed = true)
{
    return GetEnumNameValue(EnumType<E>(), text, alsoTrimmed);
}

// Reads a set from the front of text: blanks skipped; a text not starting with '[' is a number;
// inside '[' ']' each quoted name sets its bit (exact, then trimmed; unknown names are skipped)
// and "*" sets every bit of the enumeration. Afterwards text is moved past the next ',' ']' or
// '}' which is returned in endChar (0 when the text ends first).
uint32_t ParseEnumSet(const TEnumType &type, std::string_view &text, char &endChar);

// The library's counters.
inline bool AtomicDecrementIsZero(std::atomic<int32_t> &counter) { return --counter == 0; }
inline int32_t AtomicIncrement(std::atomic<int32_t> &counter) { return ++counter; }
inline int32_t AtomicDecrement(std::atomic<int32_t> &counter) { return --counter; }

} // namespace qor
