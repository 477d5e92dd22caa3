// Dynamic arrays: TDynArray gives a std::vector list operations with an optional external count
// (the vector's size is then the capacity, grown by NextGrow), the binary SaveTo form and the
// classification of its element type; TDynArrayHasher is an open-addressing hash index of
// element indexes over any indexed sequence; TDynArrayHashed joins both.
#pragma once

#include "pdf/QorCommonsHash.h"
#include "pdf/QorCommonsRtti.h"
#include "pdf/QorCommonsSort.h"
#include "pdf/QorCommonsText.h"
#include "pdf/QorCommonsVariant.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qor {

enum class TDynArrayKind : uint8_t {
    djNone, djBoolean, djByte, djWord, djInteger, djCardinal, djSingle, djInt64, djQWord,
    djDouble, djCurrency, djTimeLog, djDateTime, djDateTimeMS, djRawUTF8, djWinAnsi, djString,
    djRawByteString, djWideString, djQorUnicode, djHash128, djHash256, djHash512, djInterface,
    djVariant, djCustom
};

template <>
struct TEnumInfo<TDynArrayKind> {
    static constexpr std::string_view Name = "TDynArrayKind";
    static constexpr std::array<std::string_view, 26> Names = {
        "djNone", "djBoolean", "djByte", "djWord", "djInteger", "djCardinal", "djSingle",
        "djInt64", "djQWord", "djDouble", "djCurrency", "djTimeLog", "djDateTime",
        "djDateTimeMS", "djRawUTF8", "djWinAnsi", "djString", "djRawByteString",
        "djWideString", "djQorUnicode", "djHash128", "djHash256", "djHash512", "djInterface",
        "djVariant", "djCustom"};
};
std::string_view DynArrayKindName(TDynArrayKind kind);
// Bytes of a known kind in the stored forms (pointer-sized kinds count 4).
int DynArrayKnownSize(TDynArrayKind kind);

using THash512 = std::array<uint32_t, 16>;

// 32-bit hash of an element, given the hasher (seed, bytes, length).
using THasher = uint32_t (*)(uint32_t seed, const void *data, size_t len);
// Hash and comparison of the element kinds; null for djNone and djCustom.
using TElemHash = uint32_t (*)(const void *elem, THasher hasher);
using TElemCompare = int (*)(const void *a, const void *b);
TElemHash DynArrayHashFunction(TDynArrayKind kind, bool caseInsensitive);
TElemCompare DynArrayCompareFunction(TDynArrayKind kind, bool caseInsensitive);
// Ordering of variants (references followed; empty/null first; numbers by value; strings and
// documents by their text).
int VariantCompare(const TVariant &a, const TVariant &b, bool caseInsensitive);

// ---------------------------------------------------------------------------------------------
// Element types: their kind, their stored element size and binary form.

template <class T>
struct TDynArrayElement;

// Raw little-endian bytes of unmanaged items.
template <class T>
    requires std::is_trivially_copyable_v<T>
struct TDynArrayElement<T> {
    static constexpr TDynArrayKind Kind =
        std::is_same_v<T, bool>       ? TDynArrayKind::djBoolean
        : std::is_same_v<T, uint8_t>  ? TDynArrayKind::djByte
        : std::is_same_v<T, uint16_t> ? TDynArrayKind::djWord
        : std::is_same_v<T, int32_t>  ? TDynArrayKind::djInteger
        : std::is_same_v<T, uint32_t> ? TDynArrayKind::djCardinal
        : std::is_same_v<T, float>    ? TDynArrayKind::djSingle
        : std::is_same_v<T, int64_t>  ? TDynArrayKind::djInt64
        : std::is_same_v<T, uint64_t> ? TDynArrayKind::djQWord
        : std::is_same_v<T, double>   ? TDynArrayKind::djDouble
        : std::is_same_v<T, TCurrency> ? TDynArrayKind::djCurrency
        : sizeof(T) == 16 ? TDynArrayKind::djHash128
        : sizeof(T) == 32 ? TDynArrayKind::djHash256
        : sizeof(T) == 64 ? TDynArrayKind::djHash512
        : TDynArrayKind::djNone;
    static constexpr uint8_t TypeKind = 0;
    static constexpr uint32_t Size = sizeof(T);
    static bool Save(const T &v, RawByteString &out)
    {
        out.append(reinterpret_cast<const char *>(&v), sizeof v);
        return true;
    }
};

template <>
struct TDynArrayElement<RawUTF8> {
    static constexpr TDynArrayKind Kind = TDynArrayKind::djRawUTF8;
    static constexpr uint8_t TypeKind = uint8_t(TTypeKind::tkLString);
    static constexpr uint32_t Size = 4;
    static bool Save(const RawUTF8 &v, RawByteString &out);
};

template <>
struct TDynArrayElement<std::u16string> {
    static constexpr TDynArrayKind Kind = TDynArrayKind::djWideString;
    static constexpr uint8_t TypeKind = uint8_t(TTypeKind::tkWString);
    static constexpr uint32_t Size = 4;
    static bool Save(const std::u16string &v, RawByteString &out);
};

// Binary form of a variant: 16-bit type code then the payload (see VariantSave).
void VariantSave(const TVariant &value, RawByteString &out);
size_t VariantSaveLength(const TVariant &value);

template <>
struct TDynArrayElement<TVariant> {
    static constexpr TDynArrayKind Kind = TDynArrayKind::djVariant;
    static constexpr uint8_t TypeKind = uint8_t(TTypeKind::tkVariant);
    static constexpr uint32_t Size = 16;
    static bool Save(const TVariant &v, RawByteString &out)
    {
        VariantSave(v, out);
        return true;
    }
};

template <class T>
void DynArraySaveTo(const std::vector<T> &values, size_t count, RawByteString &out);

template <class U>
struct TDynArrayElement<std::vector<U>> {
    static constexpr TDynArrayKind Kind = TDynArrayKind::djNone;
    static constexpr uint8_t TypeKind = uint8_t(TTypeKind::tkDynArray);
    static constexpr uint32_t Size = 4;
    static bool Save(const std::vector<U> &v, RawByteString &out)
    {
        const size_t before = out.size();
        DynArraySaveTo(v, v.size(), out);
        return out.size() > before;
    }
};

// Writes the SaveTo form: element size (VarUInt32), element type kind (0 when unmanaged), count
// (VarUInt32), then when count > 0 the Hash32 of the data and the data. An element that cannot
// be saved leaves out unchanged.
template <class T>
void DynArraySaveTo(const std::vector<T> &values, size_t count, RawByteString &out)
{
    using E = TDynArrayElement<T>;
    RawByteString data;
    for (size_t i = 0; i < count; ++i)
        if (!E::Save(values[i], data))
            return;
    uint8_t head[16];
    uint8_t *p = ToVarUInt32(E::Size, head);
    *p++ = E::TypeKind;
    p = ToVarUInt32(uint32_t(count), p);
    out.append(reinterpret_cast<const char *>(head), size_t(p - head));
    if (count == 0)
        return;
    const uint32_t h = Hash32(data.data(), data.size());
    out.append(reinterpret_cast<const char *>(&h), 4);
    out += data;
}

// The "size concern" range error of a length above 1 GiB.
[[noreturn]] void RaiseDynArraySizeConcern(std::string_view typeName, size_t length);

// ---------------------------------------------------------------------------------------------

// List operations over a vector that lives elsewhere. With an external count the vector's size
// is the capacity: it grows by NextGrow (64 at first) and shrinks lazily.
template <class T>
class TDynArray {
public:
    explicit TDynArray(std::vector<T> &values, int *externalCount = nullptr,
                       std::string_view typeName = "TDynArray")
        : values_(&values), count_(externalCount), typeName_(typeName)
    {
        if (count_)
            *count_ = 0;
    }
    int Count() const { return count_ ? *count_ : int(values_->size()); }
    int Capacity() const { return int(values_->size()); }
    std::vector<T> &Values() const { return *values_; }
    std::string_view ArrayTypeName() const { return typeName_; }
    static constexpr TDynArrayKind KnownKind() { return TDynArrayElement<T>::Kind; }
    bool Sorted() const { return sorted_; }
    void SetSorted(bool v) { sorted_ = v; }

    void SetCount(int n)
    {
        sorted_ = false;
        if (n < 0)
            n = 0;
        if (!count_) {
            SetLength(size_t(n));
            return;
        }
        if (n == *count_)
            return;
        const int old = *count_;
        *count_ = n;
        const size_t cap = values_->size();
        if (n > old) {
            if (cap == 0)
                SetLength(std::max<size_t>(size_t(n), 64));
            else if (size_t(n) > cap)
                SetLength(std::max(NextGrow(cap), size_t(n)));
        } else {
            if (n > 0 && (cap < 65 || cap - size_t(n) < cap / 8)) {
                // keep the capacity; the dropped items are cleared
                for (size_t i = size_t(n); i < size_t(old); ++i)
                    (*values_)[i] = T{};
            } else {
                SetLength(size_t(n));
            }
        }
    }
    int Add(const T &elem)
    {
        const int i = Count();
        SetCount(i + 1);
        (*values_)[size_t(i)] = elem;
        return i;
    }
    // Removes item i, moving the rest down; false when i is not below Count.
    bool Delete(int index)
    {
        const int n = Count();
        if (index < 0 || index >= n)
            return false;
        for (int i = index; i + 1 < n; ++i)
            (*values_)[size_t(i)] = std::move((*values_)[size_t(i) + 1]);
        (*values_)[size_t(n) - 1] = T{};
        SetCount(n - 1);
        return true;
    }
    void Clear() { SetCount(0); }
    T *ElemPtr(int index) const
    {
        return index >= 0 && index < Count() ? &(*values_)[size_t(index)] : nullptr;
    }
    bool ElemCopyAt(int index, T &dest) const
    {
        if (T *p = ElemPtr(index)) {
            dest = *p;
            return true;
        }
        return false;
    }
    void ElemCopyFrom(const T &elem, int index)
    {
        if (T *p = ElemPtr(index))
            *p = elem;
    }
    RawByteString SaveTo() const
    {
        RawByteString out;
        DynArraySaveTo(*values_, size_t(Count()), out);
        return out;
    }
    size_t SaveToLength() const { return SaveTo().size(); }

private:
    void SetLength(size_t n)
    {
        if (n * sizeof(T) + 8 > (size_t(1) << 30))
            RaiseDynArraySizeConcern(typeName_, n);
        if (n == 0)
            std::vector<T>().swap(*values_); // really free
        else
            values_->resize(n);
    }

    std::vector<T> *values_;
    int *count_;
    std::string_view typeName_;
    bool sorted_ = false;
};

// ---------------------------------------------------------------------------------------------

// What a hash index needs to know of the sequence it indexes.
class THashedItems {
public:
    virtual ~THashedItems() = default;
    virtual int HashedCount() const = 0;
    virtual int HashedCapacity() const = 0;
    virtual uint32_t HashAt(int index) const = 0;     // hash of stored item index
    virtual uint32_t HashOf(const void *elem) const = 0;
    virtual bool HasHash() const = 0;
    // Compares stored item index with elem (0 = equal); false when there is no comparison.
    virtual bool EqualAt(int index, const void *elem) const = 0;
    virtual bool EqualAtIndex(int a, int b) const = 0;
    virtual bool HasCompare() const = 0;
    virtual std::string_view ArrayTypeName() const = 0;
    virtual TDynArrayKind Kind() const = 0;
};

// Open addressing with linear probing; slots hold item index + 1 (0 = empty). Lookups compare
// keys, never hashes alone. The table is built from countTrigger items (32) or after repeated
// scans, kept at most 80% full, sized a power of two up to 262144 slots, then a prime.
class TDynArrayHasher {
public:
    explicit TDynArrayHasher(const THashedItems &items) : items_(&items) {}
    void Clear();
    bool HasTable() const { return !table_.empty(); }
    int TableSize() const { return int(table_.size()); }
    int CountTrigger = 32;

    // Item index equal to elem, or -(slot + 1) of the empty slot where it would go (with a
    // table); without a table the linear Scan (-1 when absent).
    int FindOrNew(uint32_t hash, const void *elem, int *slot = nullptr) const;
    int Scan(const void *elem) const;
    // Index of elem, or (added) the index it gets: the caller appends it there.
    int FindBeforeAdd(const void *elem, bool &added, uint32_t hash);
    // Index of elem removed from the table (-1 when absent); the caller deletes the item.
    int FindBeforeDelete(const void *elem);
    // Registers the hash of the item about to be appended at index Count; returns that index.
    int HashAdd(uint32_t hash);
    // Empties slot and repairs the probe cluster after it; indexes above arrayIndex move down.
    void HashDelete(int arrayIndex, int slot, uint32_t hash);
    // Rebuilds the table; returns the number of duplicates met.
    int ReHash(bool forced, bool grow);

private:
    size_t TableIndex(uint32_t hash) const;
    int FindEmptyForAdding(uint32_t hash) const;
    [[noreturn]] void Fatal(std::string_view op, uint32_t hash) const;

    const THashedItems *items_;
    std::vector<uint32_t> table_;
    mutable int scanCounter_ = 0;
    mutable bool wantTable_ = false;
};

// A TDynArray with its hash index. Kinds without hash/compare raise
// "TDynArrayHasher.InitSpecific: %?" when a hashed array of them is made.
template <class T>
class TDynArrayHashed : public TDynArray<T>, private THashedItems {
public:
    TDynArrayHashed(std::vector<T> &values, int *externalCount = nullptr, bool caseInsensitive = false,
                    std::string_view typeName = "TDynArray",
                    TDynArrayKind kind = TDynArrayElement<T>::Kind, THasher hasher = nullptr)
        : TDynArray<T>(values, externalCount, typeName), hasher_(*this), kind_(kind),
          hashFn_(DynArrayHashFunction(kind, caseInsensitive)),
          compareFn_(DynArrayCompareFunction(kind, caseInsensitive)),
          hashBytes_(hasher ? hasher : &DefaultHasher)
    {
        if (!hashFn_ || !compareFn_)
            throw EQorException::CreateUTF8("TDynArrayHasher.InitSpecific: %?", DynArrayKindName(kind));
        hasher_.Clear();
    }
    // Index of elem or -1.
    int FindHashed(const T &elem) const
    {
        const int i = hasher_.FindOrNew(HashOf(&elem), &elem);
        return i < 0 ? -1 : i;
    }
    // Index of elem; when absent (added) the array grows by one and the caller fills the slot.
    int FindHashedForAdding(const T &elem, bool &added, bool noAdd = false)
    {
        const int i = hasher_.FindBeforeAdd(&elem, added, HashOf(&elem));
        if (added && !noAdd)
            this->SetCount(i + 1);
        return i;
    }
    // Adds elem when absent; returns its index either way.
    int AddUniqueHashed(const T &elem, bool *wasAdded = nullptr)
    {
        bool added = false;
        const int i = FindHashedForAdding(elem, added);
        if (added)
            this->Values()[size_t(i)] = elem;
        if (wasAdded)
            *wasAdded = added;
        return i;
    }
    // Removes elem (copied out first when asked); its index or -1.
    int FindHashedAndDelete(const T &elem, T *copyOut = nullptr, bool noDelete = false)
    {
        const int i = hasher_.FindBeforeDelete(&elem);
        if (i >= 0) {
            if (copyOut)
                *copyOut = this->Values()[size_t(i)];
            if (!noDelete)
                this->Delete(i);
        }
        return i;
    }
    int ReHash(bool forced = false, bool grow = false) { return hasher_.ReHash(forced, grow); }
    TDynArrayHasher &Hasher() { return hasher_; }

private:
    int HashedCount() const override { return TDynArray<T>::Count(); }
    int HashedCapacity() const override { return TDynArray<T>::Capacity(); }
    uint32_t HashAt(int i) const override { return HashOf(&this->Values()[size_t(i)]); }
    uint32_t HashOf(const void *elem) const override { return hashFn_(elem, hashBytes_); }
    bool HasHash() const override { return true; }
    bool EqualAt(int i, const void *elem) const override
    {
        return compareFn_(&this->Values()[size_t(i)], elem) == 0;
    }
    bool EqualAtIndex(int a, int b) const override
    {
        return compareFn_(&this->Values()[size_t(a)], &this->Values()[size_t(b)]) == 0;
    }
    bool HasCompare() const override { return true; }
    std::string_view ArrayTypeName() const override { return TDynArray<T>::ArrayTypeName(); }
    TDynArrayKind Kind() const override { return kind_; }

    TDynArrayHasher hasher_;
    TDynArrayKind kind_;
    TElemHash hashFn_;
    TElemCompare compareFn_;
    THasher hashBytes_;
};

} // namespace qor
