/*
 * Drives the in-memory, file and counting streams, the pointer lists, the padded lock and the
 * shutdown collector, and pins their exact return values and destruction order. Each stream test
 * keeps one object through many calls, so a later expectation depends on the position, size or
 * capacity left by the earlier ones. Ownership is observed from outside: small helper classes
 * record or print their own destruction, and the tests compare that trace. The collector can only
 * be seen at process exit, so that test runs in a child process and matches its stderr.
 */
#include "pdf/QorCommons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace qor;

TEST(Streams, RawByteStringStream)
{
    // Seeks are clamped to 0..4 here. With soEnd the offset counts back from the end, so 10 gives
    // 4 - 10, held at 0, and 1 gives 3.
    TRawByteStringStream s(std::string("abcd"));
    EXPECT_EQ(s.Seek(10, TSeekOrigin::soEnd), 0);
    EXPECT_EQ(s.Seek(1, TSeekOrigin::soEnd), 3);
    EXPECT_EQ(s.Seek(99, TSeekOrigin::soBeginning), 4);
    TRawByteStringStream w(std::string("123456"));
    w.SetPosition(1);
    EXPECT_EQ(w.Write("xyz", 3), 3);
    EXPECT_EQ(w.DataString(), "1xyz"); // what followed is dropped
    EXPECT_EQ(w.Write("q", 0), 0);
    w.SetPosition(0);
    char buf[8] = {};
    EXPECT_EQ(w.Read(buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "1xyz");
    EXPECT_EQ(w.Read(buf, 8), 0);
    // Shrinking pulls the position back with the size: it stood at 4 after the reads and becomes
    // 2.
    w.SetSize(2);
    EXPECT_EQ(w.Position(), 2);
    std::string big(100000, 'b');
    TRawByteStringStream r;
    r.WriteBuffer(big);
    EXPECT_GE(r.DataString().capacity(), big.size());
    r.SetSize(0);
    EXPECT_LT(r.DataString().capacity(), 100u); // really released
    // ReadBuffer must deliver the full count or throw, whereas Read just returned 0 at the end of
    // the data.
    EXPECT_THROW(r.ReadBuffer(buf, 1), EStreamError);
}

TEST(Streams, HeapMemoryStreamCapacity)
{
    THeapMemoryStream m;
    m.Write("x", 1);
    EXPECT_EQ(m.Capacity(), 16384);
    std::string chunk(1000, 'c');
    int reallocations = 0;
    int64_t last = m.Capacity();
    // One byte plus 3000 * 1000 makes the 3000001 checked below. Growing by a single 16384 block
    // each time would need about 183 reallocations, far over the limit of 40.
    for (int i = 0; i < 3000; ++i) { // 3 MB in small pieces
        m.WriteBuffer(chunk);
        if (m.Capacity() != last) {
            ++reallocations;
            last = m.Capacity();
            EXPECT_EQ(last % 16384, 0);
        }
    }
    EXPECT_LT(reallocations, 40); // geometric, not one per 16 KB
    EXPECT_EQ(m.Size(), 3000001);
    m.SetSize(10);
    EXPECT_EQ(m.Capacity(), last); // never shrinks while in use
    m.Clear();
    EXPECT_EQ(m.Capacity(), 0);
    EXPECT_EQ(m.Memory(), nullptr);
    m.WriteBuffer("abc", 3);
    // Unlike TRawByteStringStream, this stream lets the position pass the end. Size is 3, so
    // writing at 5 leaves bytes 3 and 4 as the gap.
    m.Seek(5, TSeekOrigin::soBeginning);
    m.WriteBuffer("z", 1);
    EXPECT_EQ(std::string(m.View()), std::string("abc\0\0z", 6)); // a gap is zero-filled
}

TEST(Streams, FileAndFakeStreams)
{
    const std::string name = "/tmp/scx_pdfsup_stream_" + std::to_string(getpid());
    {
        // The inner scope closes the file before it is opened again for reading below.
        TFileStream f(name, TFileMode::fmCreate);
        f.WriteBuffer("hello world");
        EXPECT_EQ(f.Size(), 11);
        f.SetSize(5);
    }
    {
        TFileStream f(name, TFileMode::fmOpenRead);
        TMemoryStream m;
        // A count of 0 means the whole source, not nothing: all five bytes left by SetSize(5)
        // arrive.
        m.CopyFrom(f, 0);
        EXPECT_EQ(std::string(m.View()), "hello");
    }
    std::remove(name.c_str());
    EXPECT_THROW(TFileStream("/nonexistent/dir/x", TFileMode::fmCreate), EStreamError);
    EXPECT_THROW(TFileStream(name, TFileMode::fmOpenRead), EStreamError);
    TFakeWriterStream fake;
    // The null pointer shows that the data is not read; only the count matters.
    EXPECT_EQ(fake.Write(nullptr, 1000), 1000);
    EXPECT_EQ(fake.Seek(42, TSeekOrigin::soBeginning), 42);
}

namespace {
// Appends its id to the log when destroyed. The log is held by reference, so it must outlive every
// instance.
struct TCounted : TQorPersistent {
    explicit TCounted(std::vector<int> &log, int id) : log_(log), id_(id) {}
    ~TCounted() override { log_.push_back(id_); }
    std::vector<int> &log_;
    int id_;
};
} // namespace

TEST(Classes, ListsAndPersistent)
{
    TQorList l;
    int dummy[300];
    for (int &d : dummy)
        l.Add(&d);
    EXPECT_GE(l.Capacity(), 300);
    while (l.Count() > 100)
        l.Delete(0);
    EXPECT_LE(l.Capacity(), 2 * l.Count()); // cut once it grew too loose
    EXPECT_EQ(l[0], &dummy[200]);
    // Remove returns the index the item had. The 200 front deletions moved dummy[250] to 250 - 200
    // = 50.
    EXPECT_EQ(l.Remove(&dummy[250]), 50);
    EXPECT_EQ(l.IndexOf(&dummy[250]), -1);
    EXPECT_TRUE(l.Exists(&dummy[251]));
    std::vector<int> log;
    {
        TQorObjectList owned;
        for (int i = 0; i < 4; ++i)
            owned.Add(new TCounted(log, i));
        // Deleting destroys the object, leaving 0, 2 and 3; ClearFromLast then destroys them as 3,
        // 2, 0. Object 9 is left for the list's own destructor.
        owned.Delete(1);
        EXPECT_EQ(log, (std::vector<int>{1}));
        owned.ClearFromLast();
        EXPECT_EQ(log, (std::vector<int>{1, 3, 2, 0}));
        owned.Add(new TCounted(log, 9));
    }
    EXPECT_EQ(log.back(), 9);
    TQorPersistent p;
    EXPECT_THROW(p.Assign(nullptr), EConvertError);
    try {
        p.Assign(&p);
    } catch (const EConvertError &e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TQorPersistent to a TQorPersistent");
    }
}

TEST(Classes, PaddedLockSlots)
{
    TPaddedLock lock;
    lock.SetLockedValue(7, int64_t(1)); // out of range: ignored
    EXPECT_EQ(lock.UsedCount(), 0);
    lock.SetLockedInt64(2, 42);
    lock.SetLockedValue(0, std::string("name"));
    // UsedCount is the highest slot written plus one, so writing slots 2 and 0 gives 3 and the
    // untouched slot 1 reads as monostate.
    EXPECT_EQ(lock.UsedCount(), 3);
    EXPECT_EQ(std::get<int64_t>(lock.LockedValue(2)), 42);
    EXPECT_EQ(std::get<std::string>(lock.LockedValue(0)), "name");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(lock.LockedValue(1)));
    lock.Lock();
    lock.Lock(); // re-entrant
    EXPECT_TRUE(lock.IsLocked());
    lock.UnLock();
    lock.UnLock();
}

TEST(Classes, LocksNamesAndAlgorithmIds)
{
    TPaddedLock *lock = NewLock();
    ASSERT_NE(lock, nullptr);
    lock->SetLockedValue(1, std::string("kept"));
    EXPECT_EQ(lock->UsedCount(), 2);
    // FreeLock takes the pointer by reference and nulls it, as the next check relies on.
    FreeLock(lock);
    EXPECT_EQ(lock, nullptr);
    TQorObjectList list;
    EXPECT_EQ(ClassNameToUtf8(&list), "TQorObjectList");
    EXPECT_EQ(ClassNameToUtf8(nullptr), "");
    EXPECT_EQ(FormatUTF8("%.Create", &list), "TQorObjectList.Create"); // an object gives its class name
    try {
        TAlgoQorLZ again;
        FAIL() << "id 1 registered twice";
    } catch (const EQorException &e) {
        EXPECT_STREQ(e.what(), "TAlgoQorLZ.Create: AlgoID=1 already registered by TAlgoQorLZ");
    }
}

namespace {
struct TSaysGoodbye : TQorPersistent {
    explicit TSaysGoodbye(const char *name) : name_(name) {}
    ~TSaysGoodbye() override { std::fprintf(stderr, "%s;", name_); }
    const char *name_;
};
} // namespace

// At shutdown the collected objects go last first, then the recorded variables, last first.
TEST(Classes, GarbageCollectorReleasesAtShutdown)
{
    // The threadsafe style runs the test binary afresh for the child instead of continuing from a
    // bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Any exit status is accepted; only the stderr text counts. The explicit delete prints
    // variable2 first, then std::exit releases object2, object1 and variable1, while the nulled
    // second prints nothing more.
    EXPECT_EXIT(
        {
            static TSaysGoodbye *first = nullptr;
            static TSaysGoodbye *second = nullptr;
            GarbageCollector().Add(new TSaysGoodbye("object1"));
            GarbageCollector().Add(new TSaysGoodbye("object2"));
            GarbageCollectorFreeAndNil(first, new TSaysGoodbye("variable1"));
            GarbageCollectorFreeAndNil(second, new TSaysGoodbye("variable2"));
            delete second; // a variable emptied before shutdown is skipped
            second = nullptr;
            std::exit(0);
        },
        [](int) { return true; }, "variable2;object2;object1;variable1;");
}
