// Sorting, binary searches, sorted 16-bit sets, comparison functions, bits and variable-length
// integers, and the array growth rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

using TCompareFunc = int (*)(const void *a, const void *b);

// Sorts items ascending; each swap also swaps the companion entries (when given, same length).
// A null compare orders the items as zero-terminated byte texts.
void QuickSortWithCompare(std::vector<void *> &items, std::vector<int32_t> *companion, TCompareFunc compare);
void QuickSortWithCompare(void **items, int count, int32_t *companion, TCompareFunc compare);
// compare(item, value): 0 found, > 0 search left, < 0 search right. -1 when absent.
int BinarySearchIndex(void *const *items, int lastIndex, const void *value, TCompareFunc compare);
// Texts sorted byte-wise; -1 when absent.
int FindSortedText(const std::vector<std::string> &sorted, std::string_view text);

// Ascending 16-bit values without duplicates (used glyph and character codes).
struct TSortedWordArray {
    std::vector<uint16_t> Values; // its size is the capacity
    int Count = 0;
    // Index of the inserted value, or -(index + 1) when it was already there.
    int Add(uint16_t value);
    int IndexOf(uint16_t value) const; // -1 when absent
};
int FindSortedWord(const TSortedWordArray &a, uint16_t value);
int AddSortedWord(TSortedWordArray &a, uint16_t value);
// Present: -(index + 1); absent: the insertion index.
int LocateSortedWord(const uint16_t *values, int lastIndex, uint16_t value);

const int32_t *IntegerScan(const int32_t *values, size_t count, int32_t value);
bool IntegerScanExists(const int32_t *values, size_t count, int32_t value);
int IntegerScanIndex(const int32_t *values, size_t count, int32_t value);

int CompareInt32(const void *a, const void *b);
int CompareUInt32(const void *a, const void *b);
int CompareInt64(const void *a, const void *b);
int CompareUInt64(const void *a, const void *b);
int CompareDouble(const void *a, const void *b); // NaN and equal give 0
int CompareSingle(const void *a, const void *b);
int CompareByteStrings(const void *a, const void *b);  // items are std::string
int CompareByteStringsI(const void *a, const void *b); // ASCII case-insensitive

// abs(a - b) <= precision; precision 0 = max(min(|a|, |b|) * 1E-12, 1E-12).
bool SameFloat(double a, double b, double precision = 0);
bool GetBit(const void *bits, uint32_t index);
void SetBit(void *bits, uint32_t index);
int BitCount32(uint32_t v);
bool AllBitsSet(uint32_t value, int n);
uint8_t *ToVarUInt32(uint32_t value, uint8_t *dest);
int VarUInt32Length(uint32_t value);
uint32_t VarUInt32LengthWithData(uint32_t value);
uint8_t *ToVarString(std::string_view text, uint8_t *dest);
// Reads a variable-length integer; null when the data ends inside it or it is longer than 5 bytes.
const uint8_t *FromVarUInt32(const uint8_t *p, const uint8_t *end, uint32_t &value);
// Growth rule of dynamic arrays.
size_t NextGrow(size_t n);

} // namespace qor
