/*
 * Supplies the size, binary form, hash and comparison of dynamic array elements by kind, and a
 * hash index that finds items in an array owned elsewhere. The index reaches the array through
 * items_ and stores only positions, each plus one so that 0 can mean a free slot. Lookups begin as
 * plain scans and change to a table with linear probing once the array is long enough or has been
 * scanned often. FindBeforeAdd and FindBeforeDelete update the table ahead of the array, so the
 * caller must then add or remove exactly the item at the returned position.
 */
#include "pdf/QorCommonsDynArray.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace qor {

std::string_view DynArrayKindName(TDynArrayKind kind) { return GetEnumName(kind); }

// Returns 0 when the kind has no known size. The 4 for text and interface kinds is not the size of
// the C++ object (the hash functions below read a std::string there), so it cannot serve as a
// stride through such elements.
int DynArrayKnownSize(TDynArrayKind kind)
{
    using K = TDynArrayKind;
    switch (kind) {
    case K::djBoolean: case K::djByte: return 1;
    case K::djWord: return 2;
    case K::djInteger: case K::djCardinal: case K::djSingle: return 4;
    case K::djInt64: case K::djQWord: case K::djDouble: case K::djCurrency: case K::djTimeLog:
    case K::djDateTime: case K::djDateTimeMS: return 8;
    case K::djRawUTF8: case K::djWinAnsi: case K::djString: case K::djRawByteString:
    case K::djWideString: case K::djQorUnicode: case K::djInterface: return 4;
    case K::djHash128: return 16;
    case K::djHash256: return 32;
    case K::djHash512: return 64;
    case K::djVariant: return 16;
    case K::djNone: case K::djCustom: return 0;
    }
    return 0;
}

void RaiseDynArraySizeConcern(std::string_view typeName, size_t length)
{
    throw std::range_error("TDynArray SetLength(" + std::string(typeName) + "," +
                           std::to_string(length) + ") size concern");
}

bool TDynArrayElement<RawUTF8>::Save(const RawUTF8 &v, RawByteString &out)
{
    // Five bytes suffice for 32 bits in groups of seven. The length comes first, so embedded zero
    // bytes survive.
    uint8_t head[5];
    const uint8_t *e = ToVarUInt32(uint32_t(v.size()), head);
    out.append(reinterpret_cast<const char *>(head), size_t(e - head));
    out += v;
    return true;
}

bool TDynArrayElement<std::u16string>::Save(const std::u16string &v, RawByteString &out)
{
    uint8_t head[5];
    // The length counts bytes, not code units: one unit is written as length 2.
    const uint8_t *e = ToVarUInt32(uint32_t(v.size() * 2), head);
    out.append(reinterpret_cast<const char *>(head), size_t(e - head));
    for (const char16_t c : v) {
        // Low byte first on any host, so U+20AC is written as AC 20.
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Hash and comparison by kind

namespace {

// Hashes the N raw bytes of the element, so it suits only kinds whose value lies wholly inside the
// element.
template <size_t N>
uint32_t HashFixed(const void *elem, THasher h) { return h(0, elem, N); }

uint32_t HashString(const void *elem, THasher h)
{
    const auto &s = *static_cast<const std::string *>(elem);
    return h(0, s.data(), s.size());
}
uint32_t HashStringI(const void *elem, THasher h)
{
    // Upper-casing first gives texts that differ only in case the same hash. Otherwise they would
    // start probing at different slots and the case-insensitive comparison might never see them
    // together.
    const std::string up = UpperCopy255(*static_cast<const std::string *>(elem));
    return h(0, up.data(), up.size());
}
uint32_t HashWide(const void *elem, THasher h)
{
    const auto &s = *static_cast<const std::u16string *>(elem);
    return h(0, s.data(), s.size() * 2);
}
uint32_t HashWideI(const void *elem, THasher h)
{
    const std::string up = UpperCopy255W(*static_cast<const std::u16string *>(elem));
    return h(0, up.data(), up.size());
}
uint32_t HashVariant(const void *elem, THasher h)
{
    // Hashes the text form, so variants of different types with the same text share a hash.
    const RawUTF8 s = VariantToUtf8(*static_cast<const TVariant *>(elem));
    return h(0, s.data(), s.size());
}
uint32_t HashVariantI(const void *elem, THasher h)
{
    const std::string up = UpperCopy255(VariantToUtf8(*static_cast<const TVariant *>(elem)));
    return h(0, up.data(), up.size());
}

int CompareBool(const void *a, const void *b)
{
    // Widened to int before subtracting, so the difference cannot overflow; the byte and word
    // versions below work the same way.
    return int(*static_cast<const bool *>(a)) - int(*static_cast<const bool *>(b));
}
int CompareByte(const void *a, const void *b)
{
    return int(*static_cast<const uint8_t *>(a)) - int(*static_cast<const uint8_t *>(b));
}
int CompareWord(const void *a, const void *b)
{
    return int(*static_cast<const uint16_t *>(a)) - int(*static_cast<const uint16_t *>(b));
}
// N counts 8-byte words, so a 16-byte hash uses 2. Words compare as signed integers in host byte
// order: a total order fit for sorting and searching, but not the order of the bytes. memcpy
// avoids any demand on alignment.
template <int N>
int CompareHash(const void *a, const void *b)
{
    for (int i = 0; i < N; ++i) {
        int64_t x, y;
        std::memcpy(&x, static_cast<const char *>(a) + 8 * i, 8);
        std::memcpy(&y, static_cast<const char *>(b) + 8 * i, 8);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
int CompareWide(const void *a, const void *b)
{
    return StrCompareUnits(*static_cast<const std::u16string *>(a), *static_cast<const std::u16string *>(b));
}
int CompareWideI(const void *a, const void *b)
{
    return StrCompareW(*static_cast<const std::u16string *>(a), *static_cast<const std::u16string *>(b));
}
int CompareRawBytes(const void *a, const void *b)
{
    const auto &x = *static_cast<const std::string *>(a);
    const auto &y = *static_cast<const std::string *>(b);
    // std::string compares bytes as unsigned, so 0x80 sorts after 0x7F.
    return x.compare(y) < 0 ? -1 : x == y ? 0 : 1;
}
int CompareVariantS(const void *a, const void *b)
{
    return VariantCompare(*static_cast<const TVariant *>(a), *static_cast<const TVariant *>(b), false);
}
int CompareVariantI(const void *a, const void *b)
{
    return VariantCompare(*static_cast<const TVariant *>(a), *static_cast<const TVariant *>(b), true);
}
// Orders by address, which tells whether two references are identical but gives no order that
// lasts from one run to the next. The values are compared, not subtracted, since a difference may
// not fit an int.
int ComparePointer(const void *a, const void *b)
{
    const auto x = *static_cast<const uintptr_t *>(a), y = *static_cast<const uintptr_t *>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

// Use the same kind and ci here as for DynArrayCompareFunction: elements that compare equal must
// hash equal, or the table misses them. A null result means the kind cannot be hashed.
TElemHash DynArrayHashFunction(TDynArrayKind kind, bool ci)
{
    using K = TDynArrayKind;
    switch (kind) {
    case K::djBoolean: case K::djByte: return &HashFixed<1>;
    case K::djWord: return &HashFixed<2>;
    case K::djInteger: case K::djCardinal: case K::djSingle: return &HashFixed<4>;
    case K::djInterface: return &HashFixed<sizeof(void *)>;
    case K::djInt64: case K::djQWord: case K::djDouble: case K::djCurrency: case K::djTimeLog:
    case K::djDateTime: case K::djDateTimeMS: return &HashFixed<8>;
    case K::djRawUTF8: case K::djWinAnsi: case K::djString: return ci ? &HashStringI : &HashString;
    // Raw byte strings ignore ci here and in the comparison below, so the two stay in step.
    case K::djRawByteString: return &HashString;
    case K::djWideString: case K::djQorUnicode: return ci ? &HashWideI : &HashWide;
    case K::djHash128: return &HashFixed<16>;
    case K::djHash256: return &HashFixed<32>;
    case K::djHash512: return &HashFixed<64>;
    case K::djVariant: return ci ? &HashVariantI : &HashVariant;
    case K::djNone: case K::djCustom: return nullptr;
    }
    return nullptr;
}

TElemCompare DynArrayCompareFunction(TDynArrayKind kind, bool ci)
{
    using K = TDynArrayKind;
    switch (kind) {
    case K::djBoolean: return &CompareBool;
    case K::djByte: return &CompareByte;
    case K::djWord: return &CompareWord;
    case K::djInteger: return &CompareInt32;
    case K::djCardinal: return &CompareUInt32;
    case K::djInterface: return &ComparePointer;
    case K::djSingle: return &CompareSingle;
    case K::djInt64: case K::djCurrency: case K::djTimeLog: return &CompareInt64;
    case K::djQWord: return &CompareUInt64;
    case K::djDouble: case K::djDateTime: case K::djDateTimeMS: return &CompareDouble;
    case K::djRawUTF8: case K::djWinAnsi: case K::djString:
        return ci ? &CompareByteStringsI : &CompareRawBytes;
    case K::djRawByteString: return &CompareRawBytes;
    case K::djWideString: case K::djQorUnicode: return ci ? &CompareWideI : &CompareWide;
    case K::djHash128: return &CompareHash<2>;
    case K::djHash256: return &CompareHash<4>;
    case K::djHash512: return &CompareHash<8>;
    case K::djVariant: return ci ? &CompareVariantI : &CompareVariantS;
    case K::djNone: case K::djCustom: return nullptr;
    }
    return nullptr;
}

namespace {

// Numeric value of simple number and date types.
bool VariantNumber(const TVariant &v, double &out)
{
    return std::visit(
        [&out](const auto &x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_arithmetic_v<X>) {
                out = double(x);
                return true;
            } else if constexpr (std::is_same_v<X, TCurrency>) {
                // Currency is held in ten-thousandths: 12345 stands for 1.2345.
                out = double(x.value) / 10000.0;
                return true;
            } else if constexpr (std::is_same_v<X, TVarDate>) {
                out = x.value;
                return true;
            } else {
                return false;
            }
        },
        v.v);
}

int TextOrder(const RawUTF8 &a, const RawUTF8 &b, bool ci)
{
    if (ci)
        return StrCompare(a, b) < 0 ? -1 : StrCompare(a, b) > 0 ? 1 : 0;
    return a < b ? -1 : a == b ? 0 : 1;
}

} // namespace

// Follows references, then tries empty or null, equal text types, numbers and finally text. Nulls
// equal each other and sort before everything else. The integers 10 and 9 give 1, but the text
// "10" against the integer 9 is compared as text and gives -1.
int VariantCompare(const TVariant &a0, const TVariant &b0, bool ci)
{
    const TVariant &a = VariantDeref(a0);
    const TVariant &b = VariantDeref(b0);
    const bool an = a.IsEmptyOrNull(), bn = b.IsEmptyOrNull();
    if (an || bn)
        return an && bn ? 0 : an ? -1 : 1;
    if (a.v.index() == b.v.index()) {
        // Two values of the same text type are compared directly, without a conversion.
        if (const auto *s = a.As<RawByteString>())
            return TextOrder(*s, *b.As<RawByteString>(), ci);
        if (const auto *w = a.As<std::u16string>()) {
            const int r = ci ? StrCompareW(*w, *b.As<std::u16string>()) : StrCompareUnits(*w, *b.As<std::u16string>());
            return r < 0 ? -1 : r > 0 ? 1 : 0;
        }
    }
    double x, y;
    if (VariantNumber(a, x) && VariantNumber(b, y))
        return x < y ? -1 : x > y ? 1 : 0;
    return TextOrder(VariantToUtf8(a), VariantToUtf8(b), ci);
}

// ---------------------------------------------------------------------------------------------
// Hash index

namespace {

constexpr size_t kPowerOfTwoLimit = 262144;
constexpr uint32_t kPrimes[] = {
    326617, 411527, 518509, 653267, 823117, 1037059, 1306601, 1646237, 2074129, 2613229,
    3292489, 4148279, 5226491, 6584983, 8296553, 10453007, 13169977, 16593127, 20906033,
    26339969, 33186281, 41812097, 52679969, 66372617, 83624237, 105359939, 132745199,
    167248483, 210719881, 265490441, 334496971, 421439783, 530980861, 668993977, 842879579,
    1061961721, 1337987929, 1685759167, 2123923447};

// Returns the first listed prime above v; beyond the list it stays at the largest one.
size_t NextPrime(size_t v)
{
    for (const uint32_t p : kPrimes)
        if (p > v)
            return p;
    return kPrimes[std::size(kPrimes) - 1];
}

} // namespace

void TDynArrayHasher::Clear()
{
    // Swapping with a temporary frees the memory, and the empty table is what tells the lookups to
    // scan. CountTrigger is left as it is.
    std::vector<uint32_t>().swap(table_);
    scanCounter_ = 0;
    wantTable_ = false;
}

size_t TDynArrayHasher::TableIndex(uint32_t hash) const
{
    const size_t n = table_.size();
    // The mask works only because sizes up to the limit are powers of two: with 256 slots it keeps
    // the low 8 bits. Larger tables have prime sizes and need the remainder. Any new sizing rule
    // in ReHash must respect this split.
    return n <= kPowerOfTwoLimit ? (hash & (n - 1)) : (hash % n);
}

void TDynArrayHasher::Fatal(std::string_view op, uint32_t hash) const
{
    throw EQorException::CreateUTF8(
        "TDynArrayHasher.% fatal collision: aHashCode=% HashTableSize=% Count=% Capacity=% "
        "ArrayType=% KnownType=%",
        op, CardinalToHexUpper(hash), int(table_.size()), items_->HashedCount(), items_->HashedCapacity(),
        items_->ArrayTypeName(), DynArrayKindName(items_->Kind()));
}

// Finds a free slot without comparing items, so the item must be known to be absent. Slot i is
// returned as -i-1, which keeps slot 0 distinct from index 0: slot 5 gives -6, and -(-6)-1 is 5
// again.
int TDynArrayHasher::FindEmptyForAdding(uint32_t hash) const
{
    const size_t start = TableIndex(hash);
    size_t i = start;
    for (;;) {
        if (table_[i] == 0)
            return -int(i) - 1;
        if (++i == table_.size())
            i = 0;
        // Back at the start means no slot is free. Fatal throws, which is what ends the loop.
        if (i == start)
            Fatal("Find", hash);
    }
}

int TDynArrayHasher::Scan(const void *elem) const
{
    if (!items_->HasCompare())
        return -1;
    const int n = items_->HashedCount();
    int found = -1;
    for (int i = 0; i < n; ++i)
        if (items_->EqualAt(i, elem)) {
            found = i;
            break;
        }
    // Arrays below 9 items do not count. With a CountTrigger of 32, the 64th scan asks for a
    // table, whether the scans found anything or not. This method is const and can only leave the
    // request.
    if (items_->HasHash() && n >= 9 && ++scanCounter_ >= 2 * CountTrigger)
        wantTable_ = true; // built by the next adding or deleting lookup
    return found;
}

// A result of 0 or more is an array index, a negative one means not found. With a table the
// negative value encodes the free slot and slot receives the table position; without one it is a
// plain -1 from Scan and slot is not written.
int TDynArrayHasher::FindOrNew(uint32_t hash, const void *elem, int *slot) const
{
    if (table_.empty())
        return Scan(elem);
    const size_t start = TableIndex(hash);
    size_t i = start;
    for (;;) {
        const uint32_t v = table_[i];
        // A free slot ends the search, because adding would have used it. Deletion must therefore
        // never leave a gap inside a run of occupied slots.
        if (v == 0) {
            if (slot)
                *slot = int(i);
            return -int(i) - 1;
        }
        if (items_->HasCompare() && items_->EqualAt(int(v) - 1, elem)) {
            if (slot)
                *slot = int(i);
            return int(v) - 1;
        }
        if (++i == table_.size())
            i = 0;
        if (i == start)
            Fatal("FindOrNew", hash);
    }
}

// Returns the index of an equal item, or sets added and returns the current count as the place for
// the new one. hash must be the hash of elem and is used only once a table exists.
int TDynArrayHasher::FindBeforeAdd(const void *elem, bool &added, uint32_t hash)
{
    added = false;
    if (wantTable_ && table_.empty()) {
        CountTrigger = 2;
        ReHash(false, false);
    }
    if (table_.empty() && items_->HashedCount() < CountTrigger) {
        const int i = Scan(elem);
        if (i >= 0)
            return i;
        // The scan just made may itself have asked for a table; if so, go on and build it now.
        if (table_.empty() && !wantTable_) {
            added = true;
            return items_->HashedCount();
        }
        // Lowering the trigger keeps later lookups on the table, even if the array shrinks to a
        // few items.
        CountTrigger = 2;
    }
    if (table_.empty())
        ReHash(true, false);
    if (table_.empty()) { // no hash function
        added = true;
        return items_->HashedCount();
    }
    const int i = FindOrNew(hash, elem);
    if (i >= 0)
        return i;
    added = true;
    return HashAdd(hash);
}

int TDynArrayHasher::HashAdd(uint32_t hash)
{
    const int n = items_->HashedCount();
    if (size_t(n) > table_.size())
        Fatal("HashAdd HashTableSize", hash);
    int r;
    // Grows when free slots fall below a quarter of the items. With 256 slots, 205 items leave 51
    // free, which is not below 51; 206 leave 50 and cause a growth to 512.
    if (int(table_.size()) - n < n / 4) {
        ReHash(true, true);
        // The slot must be sought after rehashing, as the table size has changed.
        r = FindEmptyForAdding(hash);
    } else {
        r = FindEmptyForAdding(hash);
    }
    // The array does not hold the new item yet. Its position n is recorded in advance, so the
    // caller must store it there before the next lookup.
    table_[size_t(-r - 1)] = uint32_t(n) + 1;
    return n;
}

// Must run while the array still holds the item, because the table is repaired by hashing items at
// their old positions. On a result of 0 or more the caller then removes that index.
int TDynArrayHasher::FindBeforeDelete(const void *elem)
{
    if (wantTable_ && table_.empty()) {
        CountTrigger = 2;
        ReHash(false, false);
    }
    if (table_.empty())
        return Scan(elem);
    const uint32_t hash = items_->HashOf(elem);
    int slot = -1;
    const int i = FindOrNew(hash, elem, &slot);
    if (i < 0)
        return -1;
    HashDelete(i, slot, hash);
    return i;
}

void TDynArrayHasher::HashDelete(int arrayIndex, int slot, uint32_t hash)
{
    const size_t n = table_.size();
    // Merely freeing the slot would cut off items that had probed past it, so the occupied run
    // behind it is emptied and reinserted.
    table_[size_t(slot)] = 0;
    // Empty the rest of the probe cluster and put each of its items back.
    std::vector<uint32_t> moved;
    size_t i = size_t(slot);
    for (;;) {
        if (++i == n)
            i = 0;
        if (i == size_t(slot))
            Fatal("HashDelete down", hash);
        if (table_[i] == 0)
            break;
        moved.push_back(table_[i]);
        table_[i] = 0;
    }
    for (const uint32_t v : moved) {
        const int r = FindEmptyForAdding(items_->HashAt(int(v) - 1));
        table_[size_t(-r - 1)] = v;
    }
    // The array's later items move down one place.
    const uint32_t above = uint32_t(arrayIndex) + 1;
    // Entries are positions plus one. Deleting index 4 makes above 5, so index 7, stored as 8,
    // becomes 7 and means index 6. This comes last because HashAt above still needs the old
    // positions.
    for (uint32_t &v : table_)
        if (v > above)
            --v;
}

// Rebuilds the table from the array and returns the number of duplicates. Unless forced, a short
// array stays without a table. Clear also withdraws a pending request for one.
int TDynArrayHasher::ReHash(bool forced, bool grow)
{
    const size_t oldSize = table_.size();
    Clear();
    if (!items_->HasHash())
        return 0;
    const int n = items_->HashedCount();
    if (!forced && (n == 0 || n < CountTrigger))
        return 0;
    size_t size;
    if (grow && oldSize > 0) {
        // Doubling keeps a power of two up to the limit; from there on the next prime is taken, so
        // 262144 is followed by 326617.
        size = oldSize >= kPowerOfTwoLimit ? NextPrime(oldSize) : oldSize * 2;
    } else {
        // Twice the capacity leaves room for probing: a capacity of 100 gives 256 slots, 200 gives
        // 512, and 200000 gives the prime 411527.
        const size_t c2 = size_t(std::max(items_->HashedCapacity(), n)) * 2;
        if (c2 <= 256)
            size = 256;
        else if (c2 <= kPowerOfTwoLimit)
            size = std::bit_ceil(c2);
        else
            size = NextPrime(c2);
    }
    table_.assign(size, 0);
    int duplicates = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t h = items_->HashAt(i);
        size_t j = TableIndex(h);
        const size_t start = j;
        bool dup = false;
        while (table_[j] != 0) {
            if (items_->HasCompare()) {
                // same item text already present?
                const int other = int(table_[j]) - 1;
                // Comparing hashes first spares the costlier item comparison for most neighbours
                // in the run.
                if (items_->HashAt(other) == h && items_->EqualAtIndex(other, i)) {
                    dup = true;
                    break;
                }
            }
            if (++j == size)
                j = 0;
            if (j == start)
                Fatal("FindOrNew", h);
        }
        // A duplicate gets no slot of its own, so lookups return the first position of equal
        // items.
        if (dup)
            ++duplicates;
        else
            table_[j] = uint32_t(i) + 1;
    }
    return duplicates;
}

} // namespace qor
