/*
 * Checks the sorted word array, the pointer sort and search, the comparison callbacks, and the
 * growth, bit and variable-length integer helpers. Callbacks take two pointers to values and
 * answer by sign, and the same one must serve both for sorting and for searching the result.
 * Expected values are fixed numbers or come from a simple model kept beside the tested structure.
 */
#include "pdf/QorCommons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace qor;

TEST(Sort, SortedWords)
{
    TSortedWordArray a;
    EXPECT_EQ(a.Add(5), 0);
    EXPECT_EQ(a.Add(3), 0);
    EXPECT_EQ(a.Add(9), 2);
    // A value already present gives -(index + 1): 5 sits at index 1, so the result is -2. The
    // extra 1 keeps a duplicate at index 0 apart from an insertion there.
    EXPECT_EQ(a.Add(5), -2);
    EXPECT_EQ(a.Count, 3);
    EXPECT_EQ(std::vector<uint16_t>(a.Values.begin(), a.Values.begin() + a.Count), (std::vector<uint16_t>{3, 5, 9}));
    // Takes the last index, not the count; 4 belongs between 3 and 5, at index 1.
    EXPECT_EQ(LocateSortedWord(a.Values.data(), a.Count - 1, 4), 1);
    EXPECT_EQ(FindSortedWord(a, 9), 2);
    EXPECT_EQ(FindSortedWord(a, 4), -1);
    // Against std::set semantics with many values.
    std::mt19937 rng(4);
    std::vector<uint16_t> model;
    TSortedWordArray big;
    for (int i = 0; i < 3000; ++i) {
        const auto v = uint16_t(rng() % 1000);
        const auto it = std::lower_bound(model.begin(), model.end(), v);
        const int expected = (it != model.end() && *it == v) ? -int(it - model.begin()) - 1 : int(it - model.begin());
        ASSERT_EQ(big.Add(v), expected);
        if (expected >= 0)
            model.insert(it, v);
    }
    EXPECT_EQ(std::vector<uint16_t>(big.Values.begin(), big.Values.begin() + big.Count), model);
}

TEST(Sort, QuickSortKeepsCompanionInStep)
{
    std::mt19937 rng(9);
    std::vector<int32_t> values(5000);
    // Only 700 different values for 5000 items, from -350 to 349, so the sort meets many equal
    // keys.
    for (auto &v : values)
        v = int32_t(rng() % 700) - 350;
    std::vector<void *> items;
    std::vector<int32_t> companion;
    for (size_t i = 0; i < values.size(); ++i) {
        // The sort moves these pointers and not the values, so the vector must not be resized
        // while they are in use.
        items.push_back(&values[i]);
        companion.push_back(int32_t(i));
    }
    QuickSortWithCompare(items, &companion, CompareInt32);
    for (size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(items[i], &values[size_t(companion[i])]);
        if (i) {
            ASSERT_LE(*static_cast<int32_t *>(items[i - 1]), *static_cast<int32_t *>(items[i]));
        }
    }
    const int32_t key = *static_cast<int32_t *>(items[1234]);
    // Equal keys may sit side by side, so the search can stop at another index than 1234; only the
    // value is compared.
    const int found = BinarySearchIndex(items.data(), int(items.size()) - 1, &key, CompareInt32);
    ASSERT_GE(found, 0);
    EXPECT_EQ(*static_cast<int32_t *>(items[size_t(found)]), key);
    const int32_t absent = 100000;
    EXPECT_EQ(BinarySearchIndex(items.data(), int(items.size()) - 1, &absent, CompareInt32), -1);
    // Null compare: zero-terminated texts.
    const char *t[] = {"pear", "apple", "fig"};
    std::vector<void *> texts = {(void *)t[0], (void *)t[1], (void *)t[2]};
    QuickSortWithCompare(texts, nullptr, nullptr);
    EXPECT_STREQ(static_cast<char *>(texts[0]), "apple");
    EXPECT_EQ(FindSortedText({"apple", "fig", "pear"}, "fig"), 1);
    EXPECT_EQ(FindSortedText({"apple", "fig", "pear"}, "kiwi"), -1);
}

TEST(Sort, ComparisonsAndNumbers)
{
    const std::string ab = "ab", abc = "abc", empty;
    EXPECT_LT(CompareByteStrings(&ab, &abc), 0);
    EXPECT_EQ(CompareByteStrings(&empty, nullptr), 0);
    const std::string up = "ABC";
    EXPECT_EQ(CompareByteStringsI(&abc, &up), 0);
    const double nan = std::nan(""), one = 1;
    // NaN is neither below nor above 1, so the result is 0, which here does not mean equal.
    EXPECT_EQ(CompareDouble(&nan, &one), 0);
    const int64_t big = INT64_MIN, small = 5;
    EXPECT_LT(CompareInt64(&big, &small), 0);
    // Unsigned values above the signed range, and floats, must not compare through a subtraction.
    const uint64_t hugeU = UINT64_MAX, oneU = 1;
    EXPECT_GT(CompareUInt64(&hugeU, &oneU), 0);
    const uint32_t hugeU32 = 0x80000000u, oneU32 = 1;
    EXPECT_GT(CompareUInt32(&hugeU32, &oneU32), 0);
    const int32_t minI32 = INT32_MIN, maxI32 = INT32_MAX;
    // Subtracting would wrap around to 1 and give the wrong sign.
    EXPECT_LT(CompareInt32(&minI32, &maxI32), 0);
    const float f1 = 0.25f, f2 = 0.5f, fnan = std::nanf("");
    // The difference of -0.25 would become 0 if cut to an integer.
    EXPECT_LT(CompareSingle(&f1, &f2), 0);
    EXPECT_EQ(CompareSingle(&fnan, &f1), 0);
    EXPECT_TRUE(SameFloat(1.0, 1.0 + 1e-13));
    EXPECT_FALSE(SameFloat(0, 1e-11));
    EXPECT_TRUE(SameFloat(1, 1.5, 0.5));
    // The step is 4 at 8, 16 at 9 and a quarter at 200; at 0x800000 it is 0x100000, half of what a
    // quarter would add.
    EXPECT_EQ(NextGrow(8), 12u);
    EXPECT_EQ(NextGrow(9), 25u);
    EXPECT_EQ(NextGrow(200), 250u);
    EXPECT_EQ(NextGrow(0x800000), 0x800000u + 0x100000u);
    const int32_t arr[] = {4, 8, 15, 16, 23, 42};
    EXPECT_EQ(IntegerScanIndex(arr, 6, 23), 4);
    EXPECT_FALSE(IntegerScanExists(arr, 6, 5));
    EXPECT_EQ(IntegerScan(arr, 6, 4), arr);
    uint8_t bits[4] = {};
    SetBit(bits, 13);
    EXPECT_TRUE(GetBit(bits, 13));
    EXPECT_FALSE(GetBit(bits, 12));
    // Bit 13 is bit 5 of byte 1, so that byte holds 0x20.
    EXPECT_EQ(bits[1], 0x20);
    EXPECT_EQ(BitCount32(0xF0F0F0F1u), 17);
    EXPECT_TRUE(AllBitsSet(0x7, 3));
    EXPECT_FALSE(AllBitsSet(0x7, 4));
    // 33 bits cannot fit in the value, while 32 must work although a 32-bit shift by 32 is
    // undefined in C++.
    EXPECT_FALSE(AllBitsSet(0xFFFFFFFF, 33));
    EXPECT_TRUE(AllBitsSet(0xFFFFFFFF, 32));
}

TEST(Sort, VariableLengthIntegers)
{
    uint8_t buf[8];
    // The low seven bits go first: 300 is 2 * 128 + 44, so the first byte is 44 with the
    // continuation bit 0x80, 0xAC, and the second is 2.
    EXPECT_EQ(ToVarUInt32(300, buf) - buf, 2);
    EXPECT_EQ(buf[0], 0xAC);
    EXPECT_EQ(buf[1], 0x02);
    // The values lie on both sides of each length change, from one byte up to five.
    for (uint32_t v : {0u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u, 268435455u, 268435456u, 0xFFFFFFFFu}) {
        const uint8_t *end = ToVarUInt32(v, buf);
        EXPECT_EQ(end - buf, VarUInt32Length(v)) << v;
        uint32_t back = 0;
        EXPECT_EQ(FromVarUInt32(buf, end, back), end);
        EXPECT_EQ(back, v);
        EXPECT_EQ(FromVarUInt32(buf, end - 1, back), nullptr); // truncated
    }
    // A length of 200 needs two bytes, plus the 200 bytes of data.
    EXPECT_EQ(VarUInt32LengthWithData(200), 202u);
    uint8_t s[16];
    EXPECT_EQ(ToVarString("abc", s) - s, 4);
    EXPECT_EQ(s[0], 3);
}
