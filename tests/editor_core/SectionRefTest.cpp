// The shared section tree under failing allocations: copy on write either completes or leaves
// the editor's tree, its references and the heap exactly as they were.
#include "EditorCoreUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

// Allocation accounting for this test binary: while armed, counts live blocks and fails the
// allocation whose number is FailAt.
struct TAllocations {
    bool Armed = false;
    long Live = 0, Count = 0, FailAt = -1;
};
TAllocations Alloc;

void *Allocate(std::size_t n)
{
    if (Alloc.Armed) {
        if (++Alloc.Count == Alloc.FailAt)
            throw std::bad_alloc();
        ++Alloc.Live;
    }
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void Free(void *p)
{
    if (p && Alloc.Armed)
        --Alloc.Live;
    std::free(p);
}

} // namespace

#include "../common/ReplacedNew.h"

TEST(EditorSectionTree, CopyOnWriteUnderFailingAllocations)
{
    TTestMemo m("a\r\n{<+}b\r\n{<-}c\r\nd\r\n{>>}e\r\n{>>}f\r\n{<+}g\r\n{>>}h\r\ni");
    const AnsiString before = m.Sections->DumpSections();
    m.Range->AddUndoItem({});  // the undo item shares the tree
    const TZevSMSectionClone *shared = m.Sections->Root.get();
    ASSERT_EQ(shared->RefCount, 2);
    bool completed = false;
    for (long failAt = 1; !completed; ++failAt) {
        ASSERT_LT(failAt, 1000);
        Alloc = {true, 0, 0, failAt};
        try {
            m.Sections->MakeUnique();
            completed = true;
        } catch (const std::bad_alloc &) {
        }
        const long live = Alloc.Live;
        Alloc.Armed = false;
        if (completed)
            break;
        if (m.Sections->Root.get() == shared) {  // failed while copying
            EXPECT_EQ(live, 0) << "a half-built copy stays behind after allocation " << failAt;
            EXPECT_EQ(shared->RefCount, 2) << failAt;
        } else {  // the whole copy took over; only the visible map was not rebuilt
            EXPECT_EQ(m.Sections->Root->RefCount, 1) << failAt;
            EXPECT_EQ(shared->RefCount, 1) << failAt;
            m.Sections->RebuildVisibleMap();
            EXPECT_EQ(m.Sections->DumpSections(), before) << failAt;
            m.Range->Undo();  // back to the shared tree for the next round
            m.Range->AddUndoItem({});
            ASSERT_EQ(m.Sections->Root.get(), shared);
        }
    }
    // the copy: same structure, a tree of its own; the undo item keeps the old one alive
    EXPECT_NE(m.Sections->Root.get(), shared);
    EXPECT_EQ(m.Sections->Root->RefCount, 1);
    EXPECT_EQ(shared->RefCount, 1);
    EXPECT_EQ(m.Sections->DumpSections(), before);
    EXPECT_EQ(m.Range->UndoStack.back()->Sections.get(), shared);
    m.Range->Undo();  // gives the shared tree back to the editor and drops the copy
    EXPECT_EQ(m.Sections->Root.get(), shared);
    EXPECT_EQ(shared->RefCount, 1);
}
