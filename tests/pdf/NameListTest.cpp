/*
 * Checks the string list and the keyed dictionary of the support library through their public
 * calls. Most list tests compare the content with a fixed vector, while the random one keeps a map
 * and an insertion-order vector beside the list and compares after each step. Each test builds its
 * own containers, so tests share no state, but within a test the later expectations rest on the
 * entries and counters left by earlier calls.
 */
#include "pdf/QorCommons.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace qor;

namespace {

std::vector<std::string> Entries(const TRawUTF8List &l)
{
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(l.Get(i));
    return v;
}

std::string Upper(std::string s)
{
    UpperCaseSelf(s);
    return s;
}

} // namespace

TEST(NameList, SetTextSplitsAtCrLf)
{
    // CRLF ends an entry: "a\r\n" gives one entry, not a second empty one, yet the empty line
    // inside "a\r\n\r\nb" is kept. A lone LF does not split.
    const struct {
        const char *text;
        std::vector<std::string> entries;
    } cases[] = {{"", {}}, {"abc", {"abc"}}, {"a\r\n\r\nb", {"a", "", "b"}}, {"a\r\n", {"a"}}, {"a\nb", {"a\nb"}}};
    for (const auto &c : cases) {
        TRawUTF8List l(fCaseSensitive);
        // This entry must be gone afterwards, which shows that SetText replaces the content
        // instead of appending.
        l.Add("old");
        l.SetText(c.text);
        EXPECT_EQ(Entries(l), c.entries) << c.text;
    }
    // Without fCaseSensitive the texts A, A and a are one name: the first spelling stays and the
    // later ones drop out without an error.
    TRawUTF8List unique(fNoDuplicate);
    unique.SetText("A\r\nA\r\na\r\nB");
    EXPECT_EQ(Entries(unique), (std::vector<std::string>{"A", "B"}));
    TRawUTF8List exact(fNoDuplicate | fCaseSensitive);
    exact.SetText("A\r\nA\r\na");
    EXPECT_EQ(Entries(exact), (std::vector<std::string>{"A", "a"}));
    EXPECT_EQ(exact.GetText(), "A\r\na\r\n");
}

// Random operations against a std::map model, in both case modes, far past the 32 entries
// where lookups switch to the hash index.
TEST(NameList, NoDuplicateListFollowsAMapModel)
{
    for (bool caseSensitive : {true, false}) {
        TRawUTF8List l(uint8_t(fNoDuplicate | (caseSensitive ? fCaseSensitive : 0)));
        std::map<std::string, std::string> model; // key -> stored spelling
        // Stored spellings by list index, so Add must return its old size and Delete the position
        // found here.
        std::vector<std::string> order;
        std::mt19937 rng(caseSensitive ? 1 : 2);
        // The pool has 150 numbers in two spellings, so names collide often: 300 different keys
        // when case counts, 150 when it does not.
        auto randomName = [&] {
            std::string s = "name" + std::to_string(rng() % 150);
            if (rng() % 2)
                s[0] = 'N';
            return s;
        };
        for (int step = 0; step < 4000; ++step) {
            const std::string s = randomName();
            const std::string key = caseSensitive ? s : Upper(s);
            switch (rng() % 4) {
            // Adding is twice as likely as deleting, so about two thirds of the keys end up
            // present, roughly 200 of 300 or 100 of 150.
            case 0:
            case 1: {
                const int i = l.Add(s);
                if (model.count(key)) {
                    ASSERT_EQ(i, -1);
                } else {
                    ASSERT_EQ(i, int(order.size()));
                    model[key] = s;
                    order.push_back(s);
                }
                break;
            }
            case 2: {
                const int i = l.Delete(s);
                if (model.count(key)) {
                    // Search for the stored spelling, not for s, which may differ in case. The
                    // lookup needs the model entry, so that is erased last.
                    const auto it = std::find(order.begin(), order.end(), model[key]);
                    ASSERT_EQ(i, int(it - order.begin()));
                    order.erase(it);
                    model.erase(key);
                } else {
                    ASSERT_EQ(i, -1);
                }
                break;
            }
            default: {
                const int i = l.IndexOf(s);
                if (model.count(key))
                    ASSERT_EQ(l.Get(i), model[key]);
                else
                    ASSERT_EQ(i, -1);
            }
            }
            ASSERT_EQ(l.Count(), int(order.size()));
        }
        EXPECT_EQ(Entries(l), order);
        // Guards the test itself: a shorter list would not have reached the hash lookup.
        EXPECT_GT(l.Count(), 32);
    }
}

TEST(NameList, DuplicatesObjectsAndNames)
{
    int freed = 0;
    TRawUTF8List l(fNoDuplicate | fCaseSensitive | fObjectsOwned, [&freed](void *p) {
        ++freed;
        delete static_cast<int *>(p);
    });
    int *one = new int(1);
    EXPECT_EQ(l.AddObject("one", one), 0);
    EXPECT_EQ(l.AddObject("one", one, true), 0); // same object again: no error
    EXPECT_THROW(l.AddObject("one", nullptr, true), EQorException);
    try {
        l.Add("one", true);
    } catch (const EQorException &e) {
        EXPECT_STREQ(e.what(), "TRawUTF8List.Add duplicate [one]");
    }
    // Passed by address because the call replaces the pointer.
    void *offered = new int(2);
    l.AddObjectUnique("one", &offered); // the offered object is freed, the existing handed back
    EXPECT_EQ(offered, one);
    EXPECT_EQ(freed, 1);
    l.Add("two");
    EXPECT_EQ(l.ObjectAt(1), nullptr);
    EXPECT_EQ(l.GetObjectFrom("one"), one);
    EXPECT_EQ(*l.ObjectAs<int>(0), 1);
    // Indexes -1 and Count() lie just outside the list, so both deletes must leave the two entries
    // alone.
    l.Delete(-1);
    l.Delete(l.Count());
    EXPECT_EQ(l.Get(-1), "");
    EXPECT_EQ(l.ObjectAt(-1), nullptr);
    EXPECT_EQ(l.Count(), 2);
    l.Clear();
    // Only the object of "one" adds to the counter; the null object of "two" does not reach the
    // callback.
    EXPECT_EQ(freed, 2);

    TRawUTF8List names(fCaseSensitive);
    names.SetText("Key\r\nKEY=1\r\nkey=2");
    // Entry 0 has no '=' and so is no match. Names match without regard to case even in this
    // case-sensitive list, so KEY=1 is found first; once it is deleted, key=2 moves up to index 1.
    EXPECT_EQ(names.IndexOfName("Key"), 1);
    EXPECT_EQ(names.DeleteFromName("key"), 1);
    EXPECT_EQ(names.IndexOfName("Key"), 1);
    EXPECT_EQ(names.IndexOfName("Other"), -1);
}

TEST(NameList, ChangeNotifications)
{
    TRawUTF8List l;
    int changes = 0;
    l.OnChange = [&changes](TRawUTF8List &) { ++changes; };
    l.Add("a");
    EXPECT_EQ(changes, 1);
    l.BeginUpdate();
    l.BeginUpdate();
    l.Add("b");
    l.Add("c");
    l.EndUpdate();
    EXPECT_EQ(changes, 1);
    l.EndUpdate();
    EXPECT_EQ(changes, 2); // once, at the outermost end
    l.BeginUpdate();
    l.EndUpdate();
    EXPECT_EQ(changes, 2); // nothing changed
    l.SetCaseSensitive(false);
    EXPECT_EQ(changes, 2); // already so
    l.SetCaseSensitive(true);
    EXPECT_EQ(changes, 3);
    // An exception from the handler must neither leave Add nor undo it: d is still stored as the
    // fourth entry.
    l.OnChange = [](TRawUTF8List &) { throw std::runtime_error("handler"); };
    EXPECT_NO_THROW(l.Add("d"));
    EXPECT_EQ(l.Count(), 4);
}

TEST(Dictionary, KeysValuesAndTimeOuts)
{
    TQorDictionary<std::string, int> d(true);
    EXPECT_EQ(d.Add("Alpha", 1), 0);
    EXPECT_EQ(d.Add("beta", 2), 1);
    EXPECT_EQ(d.Add("ALPHA", 3), -1); // present without regard to ASCII case
    ASSERT_NE(d.FindValue("alpha"), nullptr);
    EXPECT_EQ(*d.FindValue("alpha"), 1);
    // Starts at 7 so that the -1 below must have been written by the call.
    int index = 7;
    EXPECT_EQ(d.FindValue("gamma", false, &index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(&d.Compressor(), &AlgoQorLZ());
    TQorDictionary<std::string, int> exact(false, 60);
    exact.Add("Key", 1);
    EXPECT_EQ(exact.FindIndex("key"), -1);
    const uint32_t before = exact.TimeOutAt(0);
    // Time-outs count units of 1024 ms, hence the shift by 10. Expecting 59 instead of 60 allows
    // for one unit boundary passing between Add and this check.
    EXPECT_GE(before, uint32_t(GetTickCount64Compat() >> 10) + 59);
    EXPECT_EQ(exact.FindIndex("Key", true), 0);
    EXPECT_GE(exact.TimeOutAt(0), before);
    TQorDictionary<int, std::string> byNumber;
    byNumber.Add(42, "answer");
    EXPECT_EQ(*byNumber.FindValue(42), "answer");
    // A key type without hash or equality of its own goes by its raw bytes.
    TQorDictionary<TGUID, int> byGuid;
    // The two values differ only in their last hex digit, so a comparison that left out the final
    // byte would refuse b as a duplicate.
    TGUID a, b;
    ASSERT_TRUE(CharsToGuid("0123ABCD-4567-89AB-CDEF-0123456789AB", a));
    ASSERT_TRUE(CharsToGuid("0123ABCD-4567-89AB-CDEF-0123456789AC", b));
    EXPECT_EQ(byGuid.Add(a, 1), 0);
    EXPECT_EQ(byGuid.Add(b, 2), 1);
    EXPECT_EQ(byGuid.Add(a, 3), -1);
    EXPECT_EQ(byGuid.FindIndex(b), 1);
    EXPECT_EQ(*byGuid.FindValue(a), 1);
}
