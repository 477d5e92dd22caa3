// JSON reading primitives (in-place field decoding, property names, item skipping) and record
// serialisation: records are C++ structs described field by field (explicitly, or from a text
// definition such as "Name:string Attr:Integer Size:Int64 Timestamp:TDateTime"), written and read
// in a binary form and as JSON through a registry keyed by type name.
#pragma once

#include "pdf/QorCommonsDate.h"
#include "pdf/QorCommonsDynArray.h"
#include "pdf/QorCommonsRtti.h"
#include "pdf/QorCommonsText.h"
#include "pdf/QorCommonsVariant.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qor {

class TTextWriter;

// ---------------------------------------------------------------------------------------------
// Reading primitives. They never read outside [p, end).

struct TJSONField {
    char *Value = nullptr;  // null: no value (also for null, then Length is 0)
    int Length = 0;
    bool WasString = false;
    char EndChar = 0;       // ',' ']' '}' ':' or 0
    char *Next = nullptr;   // after the separator; null at the end of the text
};
// Decodes one JSON value at p in place: strings are unescaped where they stand (\uXXXX to UTF-8,
// pairs of surrogates to one 4-byte sequence, a lone surrogate to U+FFFD, a bad escape to '?')
// and zero-terminated; the separator after the value is replaced by a zero byte.
TJSONField GetJSONField(char *p, char *end);
// A property name (double- or single-quoted, or an identifier) followed by ':'; s moves past it.
bool ReadPropName(std::string_view &s, RawUTF8 &name);
// Skips one value (strings, numbers, literals, nested objects and arrays) without recursion;
// false on malformed or truncated input (s then ends up empty).
bool SkipJSONItem(std::string_view &s);
// Items of the array (fields of the object) starting at s; -1 when malformed.
int JSONArrayCount(std::string_view s);
int JSONObjectCount(std::string_view s);
bool IsJSONNumber(std::string_view token);
// A letter or '_', then letters, digits or '_' (names that may be written without quotes).
bool IsJSONIdentifier(std::string_view name);
// Unescapes a JSON string body (between the quotes) into UTF-8; false on an invalid escape.
bool JSONUnescape(std::string_view body, RawUTF8 &out);

// ---------------------------------------------------------------------------------------------
// Record descriptions

enum class TJSONCustomParserRTTIType : uint8_t {
    ptArray, ptBoolean, ptByte, ptCardinal, ptCurrency, ptDouble, ptExtended, ptInt64, ptInteger,
    ptQWord, ptRawByteString, ptRawJSON, ptRawUTF8, ptRecord, ptSingle, ptString, ptQorUnicode,
    ptDateTime, ptDateTimeMS, ptGUID, ptID, ptTimeLog, ptVariant, ptWideString, ptWord, ptCustom
};
template <>
struct TEnumInfo<TJSONCustomParserRTTIType> {
    static constexpr std::string_view Name = "TJSONCustomParserRTTIType";
    static constexpr std::array<std::string_view, 26> Names = {
        "ptArray", "ptBoolean", "ptByte", "ptCardinal", "ptCurrency", "ptDouble", "ptExtended",
        "ptInt64", "ptInteger", "ptQWord", "ptRawByteString", "ptRawJSON", "ptRawUTF8",
        "ptRecord", "ptSingle", "ptString", "ptQorUnicode", "ptDateTime", "ptDateTimeMS",
        "ptGUID", "ptID", "ptTimeLog", "ptVariant", "ptWideString", "ptWord", "ptCustom"};
};
using TPT = TJSONCustomParserRTTIType;

// Simple type of a type-name keyword (ASCII case ignored); ptCustom for any other name.
TPT TypeNameToSimpleType(std::string_view name);
// Storage of a simple type in a C++ record (its size and alignment); 0 for ptArray/ptRecord.
size_t SimpleTypeSize(TPT type);
size_t SimpleTypeAlign(TPT type);

struct TRecordInfo;

// Access to a std::vector member whose element type the serializer does not know statically.
struct TVectorAccess {
    size_t (*Count)(const void *vec);
    void *(*At)(void *vec, size_t i);
    void (*Resize)(void *vec, size_t n);
    size_t ElemSize;
};
template <class U>
const TVectorAccess &VectorAccessOf()
{
    static const TVectorAccess a{
        [](const void *v) { return static_cast<const std::vector<U> *>(v)->size(); },
        [](void *v, size_t i) -> void * { return &(*static_cast<std::vector<U> *>(v))[i]; },
        [](void *v, size_t n) { static_cast<std::vector<U> *>(v)->resize(n); }, sizeof(U)};
    return a;
}

// A simple type known by name (the simple-type registry): enumerations and sets of a TEnumType
// (stored in DataSize bytes), GUIDs, and byte blocks written as upper-case hex in memory order
// ("Fixed%Byte", field size = data size) or as a reversed lower-case hex number of FieldSize
// bytes ("BinHex%Byte", field size < data size).
struct TSimpleCustom {
    enum TKind : uint8_t { skGUID, skEnumeration, skSet, skFixed, skBinHex };
    RawUTF8 Name;
    TKind Kind = skFixed;
    TEnumType Enum{};
    size_t DataSize = 0, FieldSize = 0;
};

struct TRecordField {
    RawUTF8 Name;
    TPT Type = TPT::ptInteger;
    size_t Offset = 0;
    const TRecordInfo *Record = nullptr;    // ptRecord, or the items of a ptArray of records
    const TVectorAccess *Array = nullptr;   // ptArray
    TPT ItemType = TPT::ptRecord;           // ptArray: the items' simple type or ptRecord
    const TSimpleCustom *Custom = nullptr;  // ptCustom
};

struct TRecordInfo {
    RawUTF8 Name;
    size_t Size = 0;
    size_t Align = 1;
    std::vector<TRecordField> Fields;
    std::vector<std::unique_ptr<TRecordInfo>> Owned; // nested records of a text definition
};

template <class M>
constexpr TPT SimpleTypeOf();

// Builds the description of struct T: Field("Name", &T::Name) for each member in order.
template <class T>
class TRecordDescriber {
public:
    explicit TRecordDescriber(std::string_view name)
    {
        info_ = std::make_unique<TRecordInfo>();
        info_->Name = RawUTF8(name);
        info_->Size = sizeof(T);
        info_->Align = alignof(T);
    }
    template <class M>
    TRecordDescriber &Field(std::string_view name, M T::*member, const TRecordInfo *record = nullptr)
    {
        alignas(T) static unsigned char probe[sizeof(T)];
        const T *t = reinterpret_cast<const T *>(probe);
        TRecordField f;
        f.Name = RawUTF8(name);
        f.Offset = size_t(reinterpret_cast<const unsigned char *>(&(t->*member)) - probe);
        if constexpr (requires { typename M::value_type; typename M::allocator_type; } &&
                      !std::is_same_v<M, std::string> && !std::is_same_v<M, std::u16string>) {
            using U = typename M::value_type;
            f.Type = TPT::ptArray;
            f.Array = &VectorAccessOf<U>();
            f.ItemType = record ? TPT::ptRecord : SimpleTypeOf<U>();
            f.Record = record;
        } else if (record) {
            f.Type = TPT::ptRecord;
            f.Record = record;
        } else {
            f.Type = SimpleTypeOf<M>();
        }
        info_->Fields.push_back(std::move(f));
        return *this;
    }
    // Overrides the simple type of the last field (e.g. ptDateTime for a double).
    TRecordDescriber &As(TPT type)
    {
        info_->Fields.back().Type == TPT::ptArray ? info_->Fields.back().ItemType = type
                                                  : info_->Fields.back().Type = type;
        return *this;
    }
    std::unique_ptr<TRecordInfo> Take() { return std::move(info_); }

private:
    std::unique_ptr<TRecordInfo> info_;
};

template <class M>
constexpr TPT SimpleTypeOf()
{
    if constexpr (std::is_same_v<M, bool>) return TPT::ptBoolean;
    else if constexpr (std::is_same_v<M, uint8_t>) return TPT::ptByte;
    else if constexpr (std::is_same_v<M, uint16_t>) return TPT::ptWord;
    else if constexpr (std::is_same_v<M, uint32_t>) return TPT::ptCardinal;
    else if constexpr (std::is_same_v<M, int32_t>) return TPT::ptInteger;
    else if constexpr (std::is_same_v<M, int64_t>) return TPT::ptInt64;
    else if constexpr (std::is_same_v<M, uint64_t>) return TPT::ptQWord;
    else if constexpr (std::is_same_v<M, float>) return TPT::ptSingle;
    else if constexpr (std::is_same_v<M, double>) return TPT::ptDouble;
    else if constexpr (std::is_same_v<M, long double>) return TPT::ptExtended;
    else if constexpr (std::is_same_v<M, TCurrency>) return TPT::ptCurrency;
    else if constexpr (std::is_same_v<M, RawUTF8>) return TPT::ptRawUTF8;
    else if constexpr (std::is_same_v<M, std::u16string>) return TPT::ptWideString;
    else if constexpr (std::is_same_v<M, TVariant>) return TPT::ptVariant;
    else if constexpr (std::is_same_v<M, TGUID>) return TPT::ptGUID;
    else return TPT::ptCustom;
}

// ---------------------------------------------------------------------------------------------
// Registry

// Registers the C++ description of a record type (by its name, case-insensitive). Returns it.
const TRecordInfo &RegisterRecordType(std::unique_ptr<TRecordInfo> info);
// Registers a text definition for a registered record type: its fields, in order, laid out with
// the natural C++ alignment (nested arrays of records take their element type from the
// described field at the same position),
// must cover exactly the type's size, else "%.Create: % text
// definition is not accurate, or the type has not been defined as PACKED record: RTTI size is %
// bytes but text definition covers % bytes". An empty text unregisters the definition.
void RegisterJSONSerializerText(std::string_view typeName, std::string_view text);
// Pairs of (type name, text); an odd list does nothing.
void RegisterCustomJSONSerializerFromText(std::initializer_list<std::string_view> pairs);
// Simple custom types known by name (upper-cased, ASCII case ignored): a field size of 0 takes
// the data size; "JSONSerializerFromTextSimpleTypeAdd(%) fieldsize=%>%" when larger, and
// "JSONSerializerFromTextSimpleTypeAdd(%) duplicated" for a known name. TGUID takes no sizes.
void JSONSerializerFromTextSimpleTypeAdd(std::string_view name, size_t dataSize, size_t fieldSize);
void JSONSerializerFromTextSimpleTypeAdd(std::string_view name, const TEnumType &type, bool isSet,
                                         size_t dataSize);
// The description used for a type name: the text definition when there is one, else the
// registered C++ description; null when unknown.
const TRecordInfo *RecordSearch(std::string_view typeName);
// Item type name of an array type name: "TFooDynArray" and "TFoos" give "TFoo"; empty otherwise.
RawUTF8 ArrayItemTypeName(std::string_view arrayTypeName);
// Parses a text definition into a description on its own (no size check); raises on syntax.
std::unique_ptr<TRecordInfo> ParseRecordTextDefinition(std::string_view typeName, std::string_view text,
                                                      const TRecordInfo *described = nullptr);

enum TJSONRecordOption : uint8_t {
    jroIgnoreUnknownFields = 1 << 0,
    jroHumanReadable = 1 << 1,
    jroIgnoreDefault = 1 << 3,
};

// Binary form: each field in its form (strings with a VarUInt32 length, arrays in the dynamic
// array form, nested records inline).
void RecordSave(const void *record, const TRecordInfo &info, RawByteString &out);
// Reads it back; false (record partly filled) on truncated or inconsistent data.
bool RecordLoad(void *record, const TRecordInfo &info, std::string_view data, size_t *consumed = nullptr);
void RecordSaveJSON(const void *record, const TRecordInfo &info, TTextWriter &writer, uint8_t options = 0);
RawUTF8 RecordSaveJSON(const void *record, const TRecordInfo &info, uint8_t options = 0);
// Fields are matched by name (case-insensitive); unknown fields fail unless option bit 0.
bool RecordLoadJSON(void *record, const TRecordInfo &info, std::string_view json, uint8_t options = jroIgnoreUnknownFields);

// A record in JSON through the serializer registered for its type name (RecordSearch); an unknown
// type writes "null".
void AddRecordJSON(TTextWriter &writer, const void *record, std::string_view typeName);
// A vector of records: each item through the registered serializer of the item type, as a JSON
// array ("[]" when empty); without one, "null".
template <class T>
void AddRecordArrayJSON(TTextWriter &writer, const std::vector<T> &items, std::string_view itemTypeName);
void AddRecordArrayJSON(TTextWriter &writer, const void *items, size_t count, size_t itemSize,
                        std::string_view itemTypeName);
template <class T>
void AddRecordArrayJSON(TTextWriter &writer, const std::vector<T> &items, std::string_view itemTypeName)
{
    AddRecordArrayJSON(writer, items.data(), items.size(), sizeof(T), itemTypeName);
}

// The file-list record of the start-up registration.
struct TFindFiles {
    RawUTF8 Name;
    int32_t Attr = 0;
    int64_t Size = 0;
    TDateTime Timestamp = 0;
};
// Start-up registrations: TGUID as a simple type, TFindFiles with its text definition.
void RegisterStartupSerializers();

} // namespace qor
