// Dynamic arrays: capacity rules, deletion, the binary SaveTo form and the hash index.
#include "pdf/QorCommons.h"

#include "PdfSupportTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace qor;
using pdfsup_test::Bytes;

TEST(DynArray, CapacityWithExternalCount)
{
    // The size of the vector handed in is the starting capacity, and the outside count says how
    // many slots are in use. A full array of 8 grows to 12, one of 100 to 116 and one of 200 to
    // 250, while a request for 300 is met exactly. Shrinking keeps spare room at first: 100 down
    // to 95 stays at 100, but down to 80 gives 80, and 64 is kept even for one item.
    std::vector<int32_t> v;
    int count = 5;
    TDynArray<int32_t> a(v, &count);
    EXPECT_EQ(count, 0);
    a.Add(1);
    EXPECT_EQ(a.Capacity(), 64);
    EXPECT_EQ(a.Count(), 1);

    struct Case {
        int capacity, newCount, expectedCapacity;
    };
    const Case cases[] = {
        {100, 101, 116}, {200, 201, 250}, {100, 95, 100}, {100, 80, 80}, {100, 0, 0},
        {64, 1, 64},     {8, 9, 12},      {100, 300, 300},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> w(size_t(c.capacity));
        int n = 0;
        TDynArray<int32_t> b(w, &n);
        // Set only after b is built, because the constructor resets the outside count to 0, as the
        // 5 above shows.
        n = c.capacity; // full
        b.SetCount(c.newCount);
        EXPECT_EQ(b.Capacity(), c.expectedCapacity) << c.capacity << " -> " << c.newCount;
        EXPECT_EQ(b.Count(), c.newCount);
    }
    // 300000000 items of 4 bytes come to 1.2 billion bytes, which is refused with an exception
    // instead of being allocated.
    EXPECT_THROW(a.SetCount(300000000), std::range_error);
}

TEST(DynArray, DeleteMovesDownAndClearsTheLastSlot)
{
    std::vector<RawUTF8> v;
    int count = 0;
    TDynArray<RawUTF8> a(v, &count);
    for (const char *s : {"a", "b", "c"})
        a.Add(s);
    EXPECT_FALSE(a.Delete(3));
    EXPECT_FALSE(a.Delete(-1));
    ASSERT_TRUE(a.Delete(0));
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(v[0], "b");
    EXPECT_EQ(v[1], "c");
    EXPECT_TRUE(v[2].empty()); // the freed slot holds nothing any more
    // The last counted item goes here, so nothing moves down, yet its slot must still be emptied.
    // The vector keeps its slots, so ElemCopyAt(1) below has to fail on the count of 1, not on the
    // vector's size.
    ASSERT_TRUE(a.Delete(1));
    EXPECT_TRUE(v[1].empty());
    RawUTF8 out;
    EXPECT_TRUE(a.ElemCopyAt(0, out));
    EXPECT_EQ(out, "b");
    EXPECT_FALSE(a.ElemCopyAt(1, out));
}

TEST(DynArray, SaveToBytes)
{
    std::vector<int32_t> empty;
    EXPECT_EQ(TDynArray<int32_t>(empty).SaveTo(), Bytes({4, 0, 0}));

    EXPECT_EQ(Hash32(Bytes({1}).data(), 1), 0x00010001u);
    EXPECT_EQ(Hash32(Bytes({1, 0, 0, 0}).data(), 4), 0x00020001u);
    EXPECT_EQ(Hash32(nullptr, 0), 0u);

    std::vector<int32_t> ints{1, 2};
    const std::string data = Bytes({1, 0, 0, 0, 2, 0, 0, 0});
    const uint32_t h = Hash32(data.data(), data.size());
    std::string expected = Bytes({4, 0, 2});
    // The checksum covers the item bytes but not the three header bytes before it. An empty array
    // ends after the header, with no checksum at all.
    expected.append(reinterpret_cast<const char *>(&h), 4);
    expected += data;
    EXPECT_EQ(TDynArray<int32_t>(ints).SaveTo(), expected);

    std::vector<RawUTF8> strings{"ab", ""};
    // A string is saved as its length and then its characters, so "ab" takes 3 bytes and "" a
    // single 0. Header, checksum and data make 3 + 4 + 4 = 11 bytes, which SaveToLength must
    // predict.
    const std::string sdata = Bytes({2, 'a', 'b', 0});
    const uint32_t sh = Hash32(sdata.data(), sdata.size());
    std::string sexpected = Bytes({4, 10, 2});
    sexpected.append(reinterpret_cast<const char *>(&sh), 4);
    sexpected += sdata;
    EXPECT_EQ(TDynArray<RawUTF8>(strings).SaveTo(), sexpected);
    EXPECT_EQ(TDynArray<RawUTF8>(strings).SaveToLength(), sexpected.size());

    // Only the counted items are saved.
    std::vector<int32_t> spare;
    int n = 0;
    TDynArray<int32_t> counted(spare, &n);
    counted.Add(7);
    EXPECT_EQ(counted.SaveTo().substr(0, 3), Bytes({4, 0, 1}));
    EXPECT_EQ(counted.SaveTo().size(), 3u + 4 + 4);
}

TEST(DynArrayHashed, TableGrowsAtTheDocumentedCounts)
{
    std::vector<RawUTF8> v;
    int count = 0;
    TDynArrayHashed<RawUTF8> a(v, &count);
    for (int i = 0; i < 32; ++i)
        a.AddUniqueHashed("k" + std::to_string(i));
    EXPECT_FALSE(a.Hasher().HasTable()); // linear up to 32 entries
    a.AddUniqueHashed("k32");
    EXPECT_EQ(a.Hasher().TableSize(), 256);
    // The loop ends with k205 as the 206th entry, so 256 slots are about 80% full and still
    // enough; one more entry doubles the table.
    for (int i = 33; i < 206; ++i)
        a.AddUniqueHashed("k" + std::to_string(i));
    EXPECT_EQ(a.Hasher().TableSize(), 256);
    a.AddUniqueHashed("k206"); // the 207th entry
    EXPECT_EQ(a.Hasher().TableSize(), 512);
    bool added = true;
    EXPECT_EQ(a.FindHashedForAdding("k100", added), 100);
    EXPECT_FALSE(added);
    EXPECT_EQ(a.FindHashed("absent"), -1);
}

TEST(DynArrayHashed, RepeatedScansSwitchToTheTable)
{
    std::vector<int32_t> v;
    int count = 0;
    TDynArrayHashed<int32_t> a(v, &count);
    for (int i = 0; i < 10; ++i)
        a.AddUniqueHashed(i * 3);
    // Ten entries are far below the 33 that force a table, so here it is the number of scans that
    // counts. Plain lookups only use up the allowance and never build the table themselves.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(a.FindHashed(9), 3);
    EXPECT_FALSE(a.Hasher().HasTable());
    a.AddUniqueHashed(1000); // the next adding lookup builds it
    EXPECT_TRUE(a.Hasher().HasTable());
    EXPECT_EQ(a.FindHashed(1000), 10);
}

namespace {

// Every value hashes alike: one probe cluster holds all entries.
uint32_t ConstantHasher(uint32_t, const void *, size_t) { return 7; }

} // namespace

// Model check against std::map, including a cluster far longer than 511 entries and lookups whose
// hashes are equal but keys differ.
TEST(DynArrayHashed, MatchesAMapUnderRandomAddsAndDeletes)
{
    for (const bool collide : {false, true}) {
        std::vector<RawUTF8> v;
        int count = 0;
        TDynArrayHashed<RawUTF8> a(v, &count, false, "TRawUTF8DynArray", TDynArrayKind::djRawUTF8,
                                   collide ? &ConstantHasher : nullptr);
        std::vector<std::string> model; // the same order as the array
        std::mt19937 rng(collide ? 5 : 6);
        // Two steps in three add and one deletes, so a key tends to be present two thirds of the
        // time. With 900 keys that settles near 600 entries, enough for the check for more than
        // 511 at the end.
        for (int step = 0; step < 4000; ++step) {
            const std::string key = "key" + std::to_string(rng() % 900);
            const auto it = std::find(model.begin(), model.end(), key);
            if (rng() % 3 != 0) {
                bool added = false;
                const int i = a.AddUniqueHashed(key, &added);
                EXPECT_EQ(added, it == model.end()) << key;
                if (it == model.end())
                    model.push_back(key);
                EXPECT_EQ(v[size_t(i)], key);
            } else {
                // Deleting shifts every later item down by one, so the positions kept by the hash
                // index must follow. The returned index is the one the key had before, and the
                // final loop over the model would expose a stale position.
                const int i = a.FindHashedAndDelete(key);
                EXPECT_EQ(i, it == model.end() ? -1 : int(it - model.begin())) << key;
                if (it != model.end())
                    model.erase(it);
            }
            ASSERT_EQ(a.Count(), int(model.size()));
        }
        for (size_t i = 0; i < model.size(); ++i)
            EXPECT_EQ(a.FindHashed(model[i]), int(i)) << model[i];
        EXPECT_GT(model.size(), 511u);
        EXPECT_EQ(a.FindHashed("nothere"), -1);
    }
}

TEST(DynArrayHashed, CaseInsensitiveAndKinds)
{
    std::vector<RawUTF8> v;
    int count = 0;
    TDynArrayHashed<RawUTF8> a(v, &count, true);
    for (int i = 0; i < 40; ++i)
        a.AddUniqueHashed("Name" + std::to_string(i));
    // Forty entries are past the linear limit of 32, so the hash itself must ignore case here, not
    // just the comparison.
    EXPECT_EQ(a.FindHashed("NAME17"), 17);
    EXPECT_EQ(a.FindHashed("name39"), 39);

    std::vector<TVariant> vars;
    TDynArrayHashed<TVariant> va(vars);
    va.AddUniqueHashed(TVariant(int32_t(5)));
    va.AddUniqueHashed(TVariant("5")); // compared by their text forms: the same item
    va.AddUniqueHashed(TVariant(5.5));
    EXPECT_EQ(va.Count(), 2);
    EXPECT_EQ(va.FindHashed(TVariant(int64_t(5))), 0);
    EXPECT_EQ(va.FindHashed(TVariant("5.5")), 1);

    std::vector<RawUTF8> none;
    EXPECT_THROW((TDynArrayHashed<RawUTF8>(none, nullptr, false, "X", TDynArrayKind::djCustom)), EQorException);
    // Null sorts below even a negative number, and 2 against 2.5 is compared without cutting the
    // fraction off. The last argument makes text comparison ignore case.
    EXPECT_LT(VariantCompare(TVariant::Null(), TVariant(int32_t(-5)), false), 0);
    EXPECT_LT(VariantCompare(TVariant(int32_t(2)), TVariant(2.5), false), 0);
    EXPECT_EQ(VariantCompare(TVariant("ABC"), TVariant("abc"), true), 0);
    EXPECT_NE(VariantCompare(TVariant("ABC"), TVariant("abc"), false), 0);
}
