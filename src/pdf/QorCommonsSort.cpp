/*
 * Orders and searches arrays in place, and packs integers and bits into bytes. The searches halve
 * an inclusive index range and rely on the array already being in the order their comparison uses.
 * TSortedWordArray keeps that order itself by locating the insertion point before each insert, and
 * takes its spare room from NextGrow. The variable-length writers store seven bits per byte into a
 * buffer the caller has sized, while the reader checks its end pointer.
 */
#include "pdf/QorCommonsSort.h"

#include "pdf/QorCommonsText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace qor {

namespace {

int CompareTexts(const void *a, const void *b)
{
    // A null item counts as an empty text, so it sorts ahead of every non-empty one.
    return StrCompareBytes(a ? static_cast<const char *>(a) : "", b ? static_cast<const char *>(b) : "");
}

// Sorts the inclusive range L..R by exchanging pointers only. Equal items may change their
// relative order.
void QuickSort(void **items, int32_t *companion, TCompareFunc compare, int L, int R)
{
    // Only the smaller part is recursed into, at most half the range, so the depth stays within
    // about log2 of the count even for unfavourable input.
    while (L < R) {
        int i = L, j = R, p = (L + R) >> 1;
        do {
            void *pivot = items[p];
            while (compare(items[i], pivot) < 0)
                ++i;
            while (compare(items[j], pivot) > 0)
                --j;
            // i == j is let through as a swap with itself, because both indices must still step
            // past each other for the loop to end.
            if (i <= j) {
                std::swap(items[i], items[j]);
                if (companion)
                    std::swap(companion[i], companion[j]);
                // The pivot is tracked by index, so when the swap moves it, p must follow to its
                // new place or the next pass would compare against another item.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // Recurse into the smaller part, loop on the larger one.
        if (j - L < R - i) {
            if (L < j)
                QuickSort(items, companion, compare, L, j);
            L = i;
        } else {
            if (i < R)
                QuickSort(items, companion, compare, i, R);
            R = j;
        }
    }
}

} // namespace

void QuickSortWithCompare(void **items, int count, int32_t *companion, TCompareFunc compare)
{
    if (!items || count < 2)
        return;
    QuickSort(items, companion, compare ? compare : CompareTexts, 0, count - 1);
}

void QuickSortWithCompare(std::vector<void *> &items, std::vector<int32_t> *companion, TCompareFunc compare)
{
    // A companion shorter than items is left out and stays unsorted, since swapping it would index
    // past its end.
    QuickSortWithCompare(items.data(), int(items.size()),
                         companion && companion->size() >= items.size() ? companion->data() : nullptr, compare);
}

namespace {

// Index of the entry for which compareAt(index) == 0 in 0..last; -1 when none. compareAt > 0
// means the entry is above the value.
template <class F>
int BinaryFind(int last, F compareAt)
{
    int lo = 0, hi = last;
    while (lo <= hi) {
        // Written this way because lo + hi could overflow int for very large arrays.
        const int mid = lo + (hi - lo) / 2;
        const int c = compareAt(mid);
        if (c == 0)
            return mid;
        if (c > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

} // namespace

int BinarySearchIndex(void *const *items, int lastIndex, const void *value, TCompareFunc compare)
{
    // A null compare finds nothing here, whereas the sort falls back to text order.
    if (!compare || lastIndex < 0 || !items)
        return -1;
    return BinaryFind(lastIndex, [&](int i) { return compare(items[i], value); });
}

int FindSortedText(const std::vector<std::string> &sorted, std::string_view text)
{
    // The vector must be in StrCompareBytes order; with repeated texts, whichever one the halving
    // meets first is returned.
    return BinaryFind(int(sorted.size()) - 1, [&](int i) { return StrCompareBytes(sorted[size_t(i)], text); });
}

int LocateSortedWord(const uint16_t *values, int lastIndex, uint16_t value)
{
    int lo = 0, hi = lastIndex;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        // The extra 1 keeps a hit at index 0 (-1) apart from insertion index 0. In {3, 7, 9}, 7
        // gives -2 and the absent 8 gives 2.
        if (values[mid] == value)
            return -(mid + 1);
        if (values[mid] < value)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return lo;
}

int FindSortedWord(const TSortedWordArray &a, uint16_t value)
{
    const int r = LocateSortedWord(a.Values.data(), a.Count - 1, value);
    // Undoes the encoding of a hit: -2 becomes index 1.
    return r < 0 ? -r - 1 : -1;
}

int AddSortedWord(TSortedWordArray &a, uint16_t value)
{
    // A value above the last one is appended without a search, which makes ascending input cheap.
    int pos = a.Count;
    if (a.Count > 0 && value <= a.Values[size_t(a.Count - 1)]) {
        pos = LocateSortedWord(a.Values.data(), a.Count - 1, value);
        if (pos < 0)
            return pos;
    }
    // Values.size() is the capacity and Count the used part, so room must exist before the shift
    // below writes to slot Count.
    if (size_t(a.Count) == a.Values.size())
        a.Values.resize(NextGrow(a.Values.size()));
    // Moves from the end so that overlapping entries are not overwritten: adding 8 to {3, 7, 9}
    // shifts 9 to slot 3 and frees slot 2.
    std::move_backward(a.Values.begin() + pos, a.Values.begin() + a.Count, a.Values.begin() + a.Count + 1);
    a.Values[size_t(pos)] = value;
    ++a.Count;
    return pos;
}

int TSortedWordArray::Add(uint16_t value) { return AddSortedWord(*this, value); }
int TSortedWordArray::IndexOf(uint16_t value) const { return FindSortedWord(*this, value); }

const int32_t *IntegerScan(const int32_t *values, size_t count, int32_t value)
{
    if (!values)
        return nullptr;
    const int32_t *end = values + count;
    const int32_t *p = std::find(values, end, value);
    return p == end ? nullptr : p;
}

bool IntegerScanExists(const int32_t *values, size_t count, int32_t value)
{
    return IntegerScan(values, count, value) != nullptr;
}

int IntegerScanIndex(const int32_t *values, size_t count, int32_t value)
{
    const int32_t *p = IntegerScan(values, count, value);
    return p ? int(p - values) : -1;
}

namespace {
template <class T>
int Cmp(const void *a, const void *b)
{
    // Copying the bytes out lets a and b point to unaligned data; comparing instead of subtracting
    // avoids overflow for values far apart.
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x < y ? -1 : (y < x ? 1 : 0); // NaN compares equal
}
} // namespace

int CompareInt32(const void *a, const void *b) { return Cmp<int32_t>(a, b); }
int CompareUInt32(const void *a, const void *b) { return Cmp<uint32_t>(a, b); }
int CompareInt64(const void *a, const void *b) { return Cmp<int64_t>(a, b); }
int CompareUInt64(const void *a, const void *b) { return Cmp<uint64_t>(a, b); }
int CompareDouble(const void *a, const void *b) { return Cmp<double>(a, b); }
int CompareSingle(const void *a, const void *b) { return Cmp<float>(a, b); }

int CompareByteStrings(const void *a, const void *b)
{
    // a and b point to std::string objects, not to characters as in CompareTexts; null counts as
    // empty.
    const std::string_view x = a ? std::string_view(*static_cast<const std::string *>(a)) : std::string_view();
    const std::string_view y = b ? std::string_view(*static_cast<const std::string *>(b)) : std::string_view();
    // Only the sign of the result is meaningful: a differing first byte gives -1 or 1, a later one
    // the byte difference, so "ab" against "ad" gives -2.
    if (!x.empty() && !y.empty() && x[0] != y[0])
        return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]) ? -1 : 1;
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
            return int(static_cast<unsigned char>(x[i])) - int(static_cast<unsigned char>(y[i]));
    // With a common prefix the shorter text sorts first; the length difference is capped to fit an
    // int.
    return x.size() < y.size() ? -int(std::min<size_t>(y.size() - x.size(), 0x7FFFFFFF))
                               : int(std::min<size_t>(x.size() - y.size(), 0x7FFFFFFF));
}

int CompareByteStringsI(const void *a, const void *b)
{
    const std::string_view x = a ? std::string_view(*static_cast<const std::string *>(a)) : std::string_view();
    const std::string_view y = b ? std::string_view(*static_cast<const std::string *>(b)) : std::string_view();
    return StrCompare(x, y);
}

bool SameFloat(double a, double b, double precision)
{
    // The default tolerance scales with the smaller magnitude: about 1E-9 near 1000, and never
    // below 1E-12, so values around zero can still match.
    if (precision == 0)
        precision = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
    return std::fabs(a - b) <= precision;
}

bool GetBit(const void *bits, uint32_t index)
{
    // Bits count from the lowest of each byte: index 10 is bit 2 of byte 1. The index is not
    // checked against the buffer size.
    return (static_cast<const uint8_t *>(bits)[index >> 3] >> (index & 7)) & 1;
}

void SetBit(void *bits, uint32_t index)
{
    static_cast<uint8_t *>(bits)[index >> 3] |= uint8_t(1u << (index & 7));
}

int BitCount32(uint32_t v)
{
    return std::popcount(v);
}

bool AllBitsSet(uint32_t value, int n)
{
    if (n < 1 || n > 32)
        return false;
    // A shift by 32 is undefined, hence the separate full mask; n = 3 gives mask 7.
    const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    return (value & mask) == mask;
}

uint8_t *ToVarUInt32(uint32_t value, uint8_t *dest)
{
    // Low seven bits go first, with the high bit marking that more follow: 300 becomes AC 02. dest
    // needs room for up to 5 bytes.
    while (value >= 0x80) {
        *dest++ = uint8_t(value | 0x80);
        value >>= 7;
    }
    *dest++ = uint8_t(value);
    return dest;
}

int VarUInt32Length(uint32_t value)
{
    // The limits are 2^7, 2^14, 2^21 and 2^28, matching the bytes ToVarUInt32 writes.
    return value < 0x80 ? 1 : value < 0x4000 ? 2 : value < 0x200000 ? 3 : value < 0x10000000 ? 4 : 5;
}

uint32_t VarUInt32LengthWithData(uint32_t value)
{
    // Size of a length prefix plus its data, as ToVarString writes them: 300 bytes of text take
    // 302.
    return value + uint32_t(VarUInt32Length(value));
}

uint8_t *ToVarString(std::string_view text, uint8_t *dest)
{
    dest = ToVarUInt32(uint32_t(text.size()), dest);
    if (!text.empty())
        std::memcpy(dest, text.data(), text.size());
    return dest + text.size();
}

const uint8_t *FromVarUInt32(const uint8_t *p, const uint8_t *end, uint32_t &value)
{
    value = 0;
    // Shifts run from 0 to 28, five bytes at most; AC 02 gives 44 + 256 = 300. On a null return,
    // value may hold a partial result.
    for (int shift = 0; shift < 35; shift += 7) {
        if (p >= end)
            return nullptr;
        const uint8_t b = *p++;
        value |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            return p;
    }
    return nullptr;
}

size_t NextGrow(size_t n)
{
    // Every branch returns more than n, which AddSortedWord relies on for a free slot: 0 gives 4,
    // 9 gives 25, 200 gives 250. The proportional step shrinks for larger arrays to limit unused
    // space.
    if (n <= 8)
        return n + 4;
    if (n <= 128)
        return n + 16;
    if (n < 0x800000)
        return n + n / 4;
    if (n < 0x8000000)
        return n + n / 8;
    return n + 16777216;
}

} // namespace qor
