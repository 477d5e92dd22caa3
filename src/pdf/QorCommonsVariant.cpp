/*
 * Turns variants into type codes, integers, UTF-8 text and bytes, and pools equal strings.
 * Conversions and saving first follow references with VariantDeref, then pick a branch by the
 * stored alternative through std::visit, so they act on the referenced value. Saving builds on
 * VType for the leading code and gives documents as JSON text. The string pool spreads texts over
 * buckets by hash; each bucket holds its strings, their hashes and a hasher that reads both back
 * through the THashedItems overrides, all under the bucket's lock.
 */
#include "pdf/QorCommonsVariant.h"

#include "pdf/QorCommonsDate.h"
#include "pdf/QorCommonsDocVariant.h"
#include "pdf/QorCommonsDynArray.h"
#include "pdf/QorCommonsHash.h"
#include "pdf/QorCommonsSort.h"

#include <climits>
#include <utility>

namespace qor {

uint16_t TVariant::VType() const
{
    // Indexed by v.index(), so the order must follow the alternatives of TVariant::Value. The
    // table ends at RawByteString; the two later alternatives, references and documents, have to
    // return before the lookup.
    static constexpr uint16_t kCodes[] = {varEmpty, varNull, varSmallint, varInteger, varSingle,
                                          varDouble, varCurrency, varDate, varOleStr, varBoolean,
                                          varShortInt, varByte, varWord, varLongWord, varInt64,
                                          varWord64, varString};
    if (const auto *r = As<TVarByRef>()) {
        if (!r->target)
            return varEmpty;
        // A reference to an int32_t gives 0x4003 when seen through its own type, 0x400C when seen
        // as a variant.
        return r->asVariant ? uint16_t(varByRef | varVariant) : uint16_t(varByRef | r->target->VType());
    }
    if (As<TDocBox>())
        return kDocVariantVType;
    return kCodes[v.index()];
}

// Returns a reference into the chain, not a copy, so it lives only as long as the variant it ends
// at. The result is still a TVarByRef when the last target is null or after 64 hops, a bound that
// also ends circular chains; callers need a branch for that case.
const TVariant &VariantDeref(const TVariant &value)
{
    const TVariant *p = &value;
    for (int depth = 0; depth < 64; ++depth) {
        const auto *r = p->As<TVarByRef>();
        if (!r || !r->target)
            break;
        p = r->target;
    }
    return *p;
}

// On false, copy is left untouched, as for a string referenced through its own type. The same
// string referenced as a variant is copied, because asVariant skips the test for simple types.
bool VariantUnRef(const TVariant &value, TVariant &copy)
{
    const auto *r = value.As<TVarByRef>();
    if (!r || !r->target)
        return false;
    const TVariant &t = VariantDeref(value);
    const uint16_t vt = t.VType();
    const bool simple = (vt < varOleStr && vt != varNull) || vt == varBoolean ||
                        (vt >= varShortInt && vt <= varWord64);
    if (!r->asVariant && !simple)
        return false;
    copy = t;
    return true;
}

namespace {

// Shared body of the two public conversions. On failure result keeps its former value.
// Floating-point, currency, date, string and document values fail even when they hold a whole
// number.
template <class R>
bool VariantToInteger(const TVariant &value, R &result)
{
    const TVariant &t = VariantDeref(value);
    return std::visit(
        [&result](const auto &x) -> bool {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate> || std::is_same_v<X, TVarNull>) {
                result = 0;
                // bool needs its own branch ahead of the integral one: it is an integral type, but
                // std::in_range does not accept it.
                return true;
            } else if constexpr (std::is_same_v<X, bool>) {
                result = x ? 1 : 0;
                return true;
            } else if constexpr (std::is_integral_v<X>) {
                // Compares by value across signedness: a uint32_t of 3000000000 fails for int32_t
                // but fits int64_t, and -1 is never mistaken for a large unsigned number.
                if (!std::in_range<R>(x))
                    return false;
                result = R(x);
                return true;
            } else {
                return false;
            }
        },
        t.v);
}

} // namespace

bool VariantToInt32(const TVariant &value, int32_t &result) { return VariantToInteger(value, result); }
bool VariantToInt64(const TVariant &value, int64_t &result) { return VariantToInteger(value, result); }

// wasString tells text from numbers and JSON: it is also set for dates, and stays false for
// documents and for "null".
void VariantToUtf8(const TVariant &value, RawUTF8 &result, bool &wasString)
{
    wasString = false;
    const TVariant &t = VariantDeref(value);
    std::visit(
        [&](const auto &x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate> || std::is_same_v<X, TVarNull> ||
                          std::is_same_v<X, TVarByRef>) {
                result = "null";
            } else if constexpr (std::is_same_v<X, bool>) {
                result = x ? "1" : "0";
            } else if constexpr (std::is_same_v<X, uint64_t>) {
                // Kept apart from the other integers, since the cast to int64_t below would turn
                // values above 2^63-1 negative.
                result = UInt64ToUtf8(x);
            } else if constexpr (std::is_integral_v<X>) {
                result = Int64ToUtf8(int64_t(x));
            } else if constexpr (std::is_same_v<X, float>) {
                result = ExtendedToUtf8(double(x), 8);
            } else if constexpr (std::is_same_v<X, double>) {
                result = DoubleToUtf8(x);
            } else if constexpr (std::is_same_v<X, TCurrency>) {
                result = CurrencyToUtf8(x.value);
            } else if constexpr (std::is_same_v<X, TVarDate>) {
                result = DateTimeToIso8601Auto(x.value, true, 'T');
                wasString = true;
            } else if constexpr (std::is_same_v<X, std::u16string>) {
                result = RawUnicodeToUtf8(x, ccfReplacementCharacterForUnmatchedSurrogate);
                wasString = true;
            } else if constexpr (std::is_same_v<X, RawByteString>) {
                result = x;
                wasString = true;
            } else if constexpr (std::is_same_v<X, TDocBox>) {
                result = x->ToJSON();
            }
        },
        t.v);
}

RawUTF8 VariantToUtf8(const TVariant &value)
{
    RawUTF8 s;
    bool w;
    VariantToUtf8(value, s, w);
    return s;
}

bool VariantToUtf8IsString(const TVariant &value, RawUTF8 &result)
{
    bool w;
    VariantToUtf8(value, result, w);
    return w;
}

// Acts on the variant itself: a reference is replaced by an empty string and its target is not
// changed.
void ClearVariantForString(TVariant &value)
{
    if (auto *s = value.As<RawByteString>())
        s->clear();
    else
        value.v.emplace<RawByteString>();
}

void VariantClearArray(TVariant *values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        values[i] = TVariant();
}

TVariant RawUTF8ToVariant(std::string_view text, uint16_t expectedType)
{
    if (expectedType == varString)
        return TVariant(RawByteString(text));
    if (expectedType == varOleStr)
        return TVariant(Utf8ToWideString(text));
    throw EQorException::CreateUTF8("RawUTF8ToVariant(ExpectedValueType=%)", expectedType);
}

// ---------------------------------------------------------------------------------------------
// Binary form

namespace {

// Writes the byte count as a variable-length integer, then the bytes. ToVarUInt32 returns the end
// of what it wrote, so e - head is the prefix size. The count must fit 32 bits.
void PutVarString(RawByteString &out, std::string_view bytes)
{
    uint8_t head[5];
    const uint8_t *e = ToVarUInt32(uint32_t(bytes.size()), head);
    out.append(reinterpret_cast<const char *>(head), size_t(e - head));
    out.append(bytes);
}

// Copies the value's memory, so numbers are stored in the byte order of the host.
template <class X>
void PutRaw(RawByteString &out, const X &x)
{
    out.append(reinterpret_cast<const char *>(&x), sizeof x);
}

} // namespace

// Appends to out without clearing it: the 16-bit type code, then the payload. Empty and null have
// no payload and take 2 bytes; an int32_t of 5 takes 6, being 03 00 05 00 00 00 on a little-endian
// host.
void VariantSave(const TVariant &value, RawByteString &out)
{
    const TVariant &t = VariantDeref(value);
    const uint16_t vt = t.VType();
    PutRaw(out, vt);
    std::visit(
        [&](const auto &x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, bool>) {
                PutRaw(out, uint16_t(x ? 0xFFFF : 0)); // the platform's 16-bit boolean
            } else if constexpr (std::is_arithmetic_v<X>) {
                PutRaw(out, x);
            } else if constexpr (std::is_same_v<X, TCurrency>) {
                PutRaw(out, x.value);
            } else if constexpr (std::is_same_v<X, TVarDate>) {
                PutRaw(out, x.value);
            } else if constexpr (std::is_same_v<X, std::u16string>) {
                // Splits each unit low byte first, whatever the host order, so the length prefix
                // counts bytes: "A" becomes 41 00 with a length of 2.
                std::string bytes;
                for (const char16_t c : x) {
                    bytes += char(c & 0xFF);
                    bytes += char(c >> 8);
                }
                PutVarString(out, bytes);
            } else if constexpr (std::is_same_v<X, RawByteString>) {
                PutVarString(out, x);
            } else if constexpr (std::is_same_v<X, TDocBox>) {
                PutVarString(out, x->ToJSON());
            }
        },
        t.v);
}

// Measures by doing a full save into a temporary, so it costs as much as VariantSave itself.
size_t VariantSaveLength(const TVariant &value)
{
    RawByteString s;
    VariantSave(value, s);
    return s.size();
}

// ---------------------------------------------------------------------------------------------
// Interning

struct TRawUTF8Interning::Bucket final : THashedItems {
    // Guards all the members below; Unique and Count take it before touching them.
    std::mutex lock;
    // A deque does not move its elements when it grows at the end, which keeps the views handed
    // out by Unique valid.
    std::deque<std::string> values; // stable addresses
    // Parallel to values: hashes[i] belongs to values[i], so both must grow together.
    std::vector<uint32_t> hashes;
    TDynArrayHasher hasher{*this};

    int HashedCount() const override { return int(values.size()); }
    int HashedCapacity() const override { return int(values.size()); }
    uint32_t HashAt(int i) const override { return hashes[size_t(i)]; }
    // elem points to a string_view, not to a stored std::string. The hash must be computed exactly
    // as in Unique, with seed 0, or lookups would miss existing entries.
    uint32_t HashOf(const void *elem) const override
    {
        const auto &s = *static_cast<const std::string_view *>(elem);
        return DefaultHasher(0, s.data(), s.size());
    }
    bool HasHash() const override { return true; }
    bool EqualAt(int i, const void *elem) const override
    {
        return values[size_t(i)] == *static_cast<const std::string_view *>(elem);
    }
    bool EqualAtIndex(int a, int b) const override { return values[size_t(a)] == values[size_t(b)]; }
    bool HasCompare() const override { return true; }
    std::string_view ArrayTypeName() const override { return "TRawUTF8DynArray"; }
    TDynArrayKind Kind() const override { return TDynArrayKind::djRawUTF8; }
};

TRawUTF8Interning::TRawUTF8Interning(int bucketCount)
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4 and raises.
    // Unique relies on this for its bucket mask.
    if (bucketCount < 1 || bucketCount > 512 || (bucketCount & (bucketCount - 1)) != 0)
        throw EQorException::CreateUTF8("%.Create(%) not allowed: should be a power of 2",
                                        ClassName(), bucketCount);
    for (int i = 0; i < bucketCount; ++i)
        buckets_.push_back(std::make_unique<Bucket>());
}

TRawUTF8Interning::~TRawUTF8Interning() = default;

std::string_view TRawUTF8Interning::Unique(std::string_view text)
{
    if (text.empty())
        return {};
    const uint32_t h = DefaultHasher(0, text.data(), text.size());
    // The mask takes the low bits of the hash as bucket number: with 4 buckets, a hash of 13 goes
    // to bucket 1. Equal texts thus meet in the same bucket and one lock is enough.
    Bucket &b = *buckets_[h & (buckets_.size() - 1)];
    std::lock_guard<std::mutex> guard(b.lock);
    bool added = false;
    // Looks up by the hash already computed. When added comes back true, the text is not stored
    // yet, and the two pushes below must fill index i before the lock is released.
    const int i = b.hasher.FindBeforeAdd(&text, added, h);
    if (added) {
        b.values.emplace_back(text);
        b.hashes.push_back(h);
    }
    return b.values[size_t(i)];
}

// Walks to the last target and changes the string there, leaving the references as they are. Wide
// strings and other types stay untouched, as does a chain ending in a null target.
void TRawUTF8Interning::UniqueVariant(TVariant &value)
{
    TVariant *p = &value;
    while (auto *r = p->As<TVarByRef>()) {
        if (!r->target)
            return;
        p = r->target;
    }
    if (auto *s = p->As<RawByteString>())
        *s = Unique(*s);
}

// Locks one bucket at a time, so the total is not a snapshot while other threads add strings.
int TRawUTF8Interning::Count() const
{
    int n = 0;
    for (const auto &b : buckets_) {
        std::lock_guard<std::mutex> guard(b->lock);
        n += int(b->values.size());
    }
    return n;
}

// The lifetime of the result depends on pool: without one it is the caller's own view and lasts
// only as long as the memory behind text.
std::string_view UniqueOrSelf(TRawUTF8Interning *pool, std::string_view text)
{
    return pool ? pool->Unique(text) : text;
}

} // namespace qor
