// Variants: a tagged value with the platform's 16-bit type codes (binary and JSON forms keep
// them), conversion to integers and UTF-8 text, and a pool of interned strings.
#pragma once

#include "pdf/QorCommonsText.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qor {

enum : uint16_t {
    varEmpty = 0, varNull = 1, varSmallint = 2, varInteger = 3, varSingle = 4, varDouble = 5,
    varCurrency = 6, varDate = 7, varOleStr = 8, varBoolean = 11, varVariant = 12,
    varShortInt = 16, varByte = 17, varWord = 18, varLongWord = 19, varInt64 = 20, varWord64 = 21,
    varString = 256, varByRef = 0x4000
};

struct TVarNull {
    bool operator==(const TVarNull &) const = default;
};
struct TVarDate {
    TDateTime value = 0;
    bool operator==(const TVarDate &) const = default;
};
inline bool operator==(TCurrency a, TCurrency b) { return a.value == b.value; }

struct TVariant;
class TDocVariantData;

// A value held by reference: either another variant (type 0x400C) or the value of a variant
// seen through its own type (0x4000 | its type).
struct TVarByRef {
    TVariant *target = nullptr;
    bool asVariant = false;
    bool operator==(const TVarByRef &) const = default;
};

// A document (object or array of values) owned by value: copying a variant copies it.
class TDocBox {
public:
    TDocBox();
    explicit TDocBox(std::unique_ptr<TDocVariantData> d);
    TDocBox(const TDocBox &o);
    TDocBox(TDocBox &&) noexcept;
    TDocBox &operator=(const TDocBox &o);
    TDocBox &operator=(TDocBox &&) noexcept;
    ~TDocBox();
    TDocVariantData &operator*() const { return *d_; }
    TDocVariantData *operator->() const { return d_.get(); }
    bool operator==(const TDocBox &o) const;

private:
    std::unique_ptr<TDocVariantData> d_;
};

template <class T, class V>
struct TVariantAlternative;
template <class T, class... Ts>
struct TVariantAlternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {
};

struct TVariant {
    using Value = std::variant<std::monostate, TVarNull, int16_t, int32_t, float, double, TCurrency,
                               TVarDate, std::u16string, bool, int8_t, uint8_t, uint16_t, uint32_t,
                               int64_t, uint64_t, RawByteString, TVarByRef, TDocBox>;
    Value v;

    TVariant() = default;
    template <class T>
        requires TVariantAlternative<T, Value>::value
    TVariant(T value) : v(std::in_place_type<T>, std::move(value))
    {
    }
    TVariant(const char *text) : v(std::in_place_type<RawByteString>, text) {}
    TVariant(std::string_view text) : v(std::in_place_type<RawByteString>, text) {}

    static TVariant Null() { return TVariant(TVarNull{}); }
    // The platform's type code of the value (the document type's registered code for documents).
    uint16_t VType() const;
    bool IsEmptyOrNull() const { return v.index() <= 1; }
    template <class T>
    const T *As() const { return std::get_if<T>(&v); }
    template <class T>
    T *As() { return std::get_if<T>(&v); }
    bool operator==(const TVariant &o) const { return v == o.v; }
};

// The type code given to documents at registration (the first custom variant code).
constexpr uint16_t kDocVariantVType = 0x010F;

// A by-reference value of a simple type (codes below 8 except 1, 11, 16..21) or of a variant is
// copied into a plain variant; false for anything else.
bool VariantUnRef(const TVariant &value, TVariant &copy);
// Follows references to the value itself.
const TVariant &VariantDeref(const TVariant &value);

// Empty and null give 0; integers of every size; booleans 0/1; values out of range fail.
bool VariantToInt32(const TVariant &value, int32_t &result);
bool VariantToInt64(const TVariant &value, int64_t &result);
// Text of the value: "null" for empty and null; numbers as decimal text (single with 8, double
// with 15 significant digits); dates as ISO 8601 with 'T'; booleans "1"/"0"; strings as they
// are (wasString set); documents as their JSON text.
void VariantToUtf8(const TVariant &value, RawUTF8 &result, bool &wasString);
RawUTF8 VariantToUtf8(const TVariant &value);
bool VariantToUtf8IsString(const TVariant &value, RawUTF8 &result);
// Makes the variant an empty byte-string variant.
void ClearVariantForString(TVariant &value);
void VariantClearArray(TVariant *values, size_t count);

// Expected type 256: a string variant holding the text; 8: a wide-string variant converted from
// UTF-8; other types raise "RawUTF8ToVariant(ExpectedValueType=%)".
TVariant RawUTF8ToVariant(std::string_view text, uint16_t expectedType = varString);

// A pool of unique strings: equal texts share one stored instance; returned views stay valid
// until the pool is destroyed. Buckets (a power of two, 1..512) each have their own lock.
class TRawUTF8Interning {
public:
    // Raises "TRawUTF8Interning.Create(n) not allowed: should be a power of 2" otherwise.
    explicit TRawUTF8Interning(int bucketCount = 4);
    ~TRawUTF8Interning();
    TRawUTF8Interning(const TRawUTF8Interning &) = delete;
    TRawUTF8Interning &operator=(const TRawUTF8Interning &) = delete;
    static constexpr const char *ClassName() { return "TRawUTF8Interning"; }

    // The stored instance equal to text (empty for an empty text).
    std::string_view Unique(std::string_view text);
    void UniqueSelf(RawUTF8 &text) { text = Unique(text); }
    // Interns the string of a byte-string variant (also through a reference).
    void UniqueVariant(TVariant &value);
    int Count() const;
    int BucketCount() const { return int(buckets_.size()); }

private:
    struct Bucket;
    std::vector<std::unique_ptr<Bucket>> buckets_;
};

// A pool of one bucket with no locking concerns for callers: "with no pool, result := text".
std::string_view UniqueOrSelf(TRawUTF8Interning *pool, std::string_view text);

} // namespace qor
