// Document variants: a JSON object or array held in a TVariant (TDocBox), with members read and
// written by name, late-bound methods by name, JSON text both ways and the casts of the
// document type.
#pragma once

#include "pdf/QorCommonsText.h"
#include "pdf/QorCommonsVariant.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

class TTextWriter;

// Misuse of a document.
class EDocVariant : public EQorException {
public:
    using EQorException::EQorException;
};

// The platform's failed variant cast.
class EVariantTypeCastError : public std::runtime_error {
public:
    EVariantTypeCastError() : std::runtime_error("Invalid variant type conversion") {}
};

enum TDocVariantOption : uint16_t {
    dvoIsArray = 1 << 0,
    dvoIsObject = 1 << 1,
    dvoNameCaseSensitive = 1 << 2,
    dvoReturnNullForUnknownProperty = 1 << 4,
    dvoJSONParseDoNotTryCustomVariants = 1 << 5,
    dvoAllowDoubleValue = 1 << 6, // numbers that are not integer or currency become double (else string)
    dvoInternNames = 1 << 10,
    dvoInternValues = 1 << 11,
};

class TDocVariantData {
public:
    explicit TDocVariantData(uint16_t options = dvoAllowDoubleValue) : Options(options) {}

    uint16_t Options;
    int Count() const { return count_; }
    bool IsObject() const { return Options & dvoIsObject; }
    bool IsArray() const { return Options & dvoIsArray; }
    // 0 undefined, 1 object, 2 array.
    int Kind() const { return IsObject() ? 1 : IsArray() ? 2 : 0; }

    // With a name: a member (an array raises "Add: Unexpected [%] object property in an
    // array"); without: an item (an object raises "Add: Unexpected array item in an object").
    // An undefined document takes the kind of its first addition. Returns the new index.
    int Add(std::string_view name, TVariant value);
    int AddItem(TVariant value);

    // "Out of range Names[%] (count=%)" / "Out of range Values[%] (count=%)" beyond the count
    // (an empty name / null value with dvoReturnNullForUnknownProperty).
    RawUTF8 Names(int index) const;
    const TVariant &Values(int index) const;
    TVariant &Values(int index); // always raises beyond the count (no value to hand out)
    int NameIndex(std::string_view name) const;

    // Member by name; the pseudo-properties _Count, _Kind and _Json; "[%] property not found"
    // when absent unless dvoReturnNullForUnknownProperty.
    TVariant IntGet(std::string_view name) const;
    // An array given "_" appends; else the member is replaced or added.
    void IntSet(std::string_view name, TVariant value);
    bool Delete(std::string_view name);
    bool DeleteIndex(int index);
    void Clear();
    // Late-bound methods: Add, Delete, Exists, NameIndex, Clear, Value / _, Name (names compared
    // without regard to ASCII case).
    TVariant Invoke(std::string_view method, std::span<const TVariant> args);

    // For arrays: count and a copy of item i (empty beyond the count); -1 and empty otherwise.
    int ItemCount() const { return IsArray() ? count_ : -1; }
    TVariant ItemAt(int index) const;

    void ToJSON(TTextWriter &writer) const;
    RawUTF8 ToJSON() const;
    // Replaces the content by the JSON text; false (and cleared) on malformed input.
    bool InitJSON(std::string_view json);

private:
    void Grow();
    bool SameName(std::string_view a, std::string_view b) const;

    std::vector<RawUTF8> names_;
    std::vector<TVariant> values_;
    int count_ = 0;
};

// A variant holding a new empty document.
TVariant NewDocVariant(uint16_t options = dvoAllowDoubleValue);
// The document inside a variant (through references), or null.
TDocVariantData *DocVariantData(TVariant &value);
const TDocVariantData *DocVariantData(const TVariant &value);
// Parses JSON text into a variant (documents for objects and arrays, strings, numbers, true,
// false, null); false on malformed input or nesting deeper than kJSONMaxDepth.
bool JSONToVariant(std::string_view json, TVariant &value, uint16_t options = dvoAllowDoubleValue);
TVariant JSONToVariant(std::string_view json); // raises EDocVariant on malformed input
// Casts of the document type: to a string or wide-string variant (its JSON text); from a string
// variant (parsed as JSON); anything else raises EVariantTypeCastError.
TVariant DocVariantCastTo(const TVariant &doc, uint16_t varType);
TVariant DocVariantCastFrom(const TVariant &source);
// Both values' JSON texts compared byte-wise (-1, 0, 1).
int DocVariantCompare(const TVariant &a, const TVariant &b);

} // namespace qor
