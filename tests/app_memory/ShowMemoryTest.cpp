// The Show command through the main window while memory runs out: the allocator of this suite
// refuses every request from a set size on, as an exhausted machine would.
#include "../app/MainWindowFixture.h"

#include "generator/ShowfileC.h"
#include "platform/ModalForms.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> FailFrom{0}; // 0: every request is served

} // namespace

void *operator new(std::size_t size)
{
    const size_t limit = FailFrom.load(std::memory_order_relaxed);
    if (limit && size >= limit)
        throw std::bad_alloc();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

TEST_F(MainWindowTest, MemoryRunningOutDuringShowEndsItWithAMessageAndKeepsTheDocument)
{
    TFormDocSpecialSet &f = Make();
    // One source line that the layout turns into many lines: its list outgrows the allocator.
    AnsiString text;
    for (int k = 0; k < 4000; ++k)
        text += "x[br]";
    text += "\r\n";
    TZevSyntaxMemo *editor = OpenDoc("big.txt", text);
    ASSERT_NE(editor, nullptr);
    const AnsiString before = editor->Lines->GetText();
    TModalFormHook saved = SetModalFormHook([](QDialog &) { return int(mrOk); }); // all pages

    FailFrom = 64 * 1024;
    f.mmShow->trigger();
    FailFrom = 0;

    std::vector<AnsiString> messages = MessageTexts();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind(Ansi("Недостаточно памяти для разметки страницы "), 0), 0u)
        << AnsiToUtf8(messages.back());
    EXPECT_EQ(editor->Lines->GetText(), before);
    EXPECT_FALSE(editor->Lines->Modified());
    EXPECT_TRUE(GeneratorState().LayoutLines.empty());
    EXPECT_TRUE(GeneratorState().PreviewImages.empty());

    // The program goes on: with memory back the same document is shown.
    f.mmShow->trigger();
    EXPECT_FALSE(GeneratorState().PreviewImages.empty());
    EXPECT_GT(GeneratorState().PageCount, 1);
    SetModalFormHook(saved);
    CloseGeneratorWindows(3);
}
