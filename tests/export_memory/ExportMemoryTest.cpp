// The PDF export while memory runs out: the allocator of this suite refuses the n-th request of
// the test's thread, for every n of the writer and of the export in turn (the export's costly
// part sampled); and threads stop starting when the suite refuses them.
#include "../generator/GeneratorTestUtil.h"

#include "generator/Ufunc5sRender.h"
#include "pdf/QorPdf.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Requests are refused on the test's own thread only: the count is the same in every run, and Qt's
// painter (built without exceptions, which loses its objects to a refusal) draws on the workers.
thread_local bool Armed = false;
std::atomic<long> Count{0};
std::atomic<long> FailAt{0}; // 0: every request is served (and counted while armed)

// Bytes held through new on every thread, and the most held since Peak was last set.
std::atomic<size_t> Held{0}, Peak{0};

void *Allocate(std::size_t n)
{
    if (Armed && Count.fetch_add(1, std::memory_order_relaxed) + 1 == FailAt.load())
        throw std::bad_alloc();
    if (void *p = std::malloc(n ? n : 1)) {
        const size_t held = Held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
        for (size_t peak = Peak; held > peak && !Peak.compare_exchange_weak(peak, held);) {
        }
        return p;
    }
    throw std::bad_alloc();
}

void Free(void *p)
{
    if (p)
        Held.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

} // namespace

#include "../common/ReplacedNew.h"

namespace {

std::atomic<bool> ThreadsCounted{false};
std::atomic<int> ThreadsLeft{0};

} // namespace

// While ThreadsCounted is set, ThreadsLeft threads start and no more, as when the memory left for
// their stacks runs out.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    using TCreate = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto next = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    if (ThreadsCounted && ThreadsLeft.fetch_sub(1) <= 0)
        return EAGAIN;
    return next(thread, attr, start, arg);
}

namespace {

// Runs f with the n-th allocation from now on refused (0: none); returns how many were made.
template <class F>
long WithFailingAllocation(long n, F f)
{
    Count = 0;
    FailAt = n;
    Armed = true;
    struct TDisarm {
        ~TDisarm() { Armed = false; }
    } disarm;
    f();
    return Count;
}

// Objects this thread allocates meanwhile are not reported as leaks.
struct TLeaksIgnored {
#ifdef __SANITIZE_ADDRESS__
    TLeaksIgnored() { __lsan_disable(); }
    ~TLeaksIgnored() { __lsan_enable(); }
#endif
};

// The PDF writer's part of a two-page export: pages with a picture, a bookmark and two links,
// each flushed, then the end of the file.
void WriteTwoPages(TPdfOutStream &out)
{
    TPdfDocumentGDI doc(false, 0, false);
    doc.SaveToStreamDirectBegin(out, TPdfDateTime(std::chrono::seconds(1700000000)));
    doc.EmbedTrueTypeFonts = true;
    doc.EmbedIgnoreList().SetText("Arial\r\nTimes New Roman");
    doc.SetDefaultPaperSize(psA4);
    QImage picture(200, 280, QImage::Format_RGB888);
    picture.fill(Qt::white);
    for (int p = 0; p < 2; ++p) {
        TPdfPage *page = doc.AddPage();
        const std::string name = "Image0" + std::to_string(p);
        doc.AddXObject(name, TPdfImage::CreatePage(&doc, picture));
        doc.Canvas().DrawXObject(0, 0, page->PageWidth(), page->PageHeight(), 0, 0, 595, 842, name);
        doc.CreateBookMark("mark" + std::to_string(p), 700);
        doc.CreateLink(TPdfRect{10, 800, 100, 780}, "mark0", 0, 0);
        doc.CreateHyperLink(TPdfRect{10, 700, 100, 680}, "http://example.org/", 0, 0);
        doc.SaveToStreamDirectPageFlush();
    }
    doc.SaveToStreamDirectEnd();
}

// No viewer opened, one date for every file.
TPdfExportOptions QuietOptions()
{
    TPdfExportOptions o;
    o.OpenWhenDone = false;
    o.FixedTime = 1700000000;
    return o;
}

} // namespace

// Each allocation of the writer refused in turn: the save ends by std::bad_alloc, never by a
// crash (a sanitizer report ends the test), or it completes.
TEST(ExportMemory, TheWriterSurvivesEachFailedAllocation)
{
    TPdfMemoryStream whole;
    const long total = WithFailingAllocation(0, [&] { WriteTwoPages(whole); });
    ASSERT_GT(total, 100);
    for (long n = 1; n <= total; ++n) {
        TPdfMemoryStream out;
        try {
            // Qt's painter, built without exceptions, loses its own objects to a refusal.
            [[maybe_unused]] TLeaksIgnored ignored;
            WithFailingAllocation(n, [&] { WriteTwoPages(out); });
        } catch (const std::bad_alloc &) {
            continue;
        }
        EXPECT_EQ(out.Data.size(), whole.Data.size()) << "allocation " << n << " refused, yet the file is complete";
    }
}

TEST(ExportMemory, EveryFailedAllocationEndsInTheMemoryMessage)
{
    scx_test::TLaidOut a(scx_test::PagesDoc(2));
    ASSERT_TRUE(a.Ok);
    QTemporaryDir dir;
    const AnsiString file = FromLocalFileName(dir.path()) + "/out.pdf";
    const TPdfExportOptions options = QuietOptions();
    const std::vector<int> pages = {1, 2};
    AnsiString error;
    TRenderResult r = TRenderResult::Failed;
    const long total = WithFailingAllocation(0, [&] { r = ExportPdf(a.State, a.Params, pages, file, a.Host, error, options); });
    ASSERT_EQ(r, TRenderResult::Ok) << AnsiToUtf8(error);
    const std::optional<std::string> whole = ReadWholeFile(file);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(QFile::remove(dir.path() + "/out.pdf"));
    // Every allocation in turn up to the first page's picture (runs are cheap there), then a
    // sample of those around the pictures and the end of the file.
    constexpr long kEach = 150;
    for (long n = 1; n <= total; n += n < kEach ? 1 : std::max(1L, (total - kEach) / 25)) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
        a.Dialogs->Messages.clear();
        WithFailingAllocation(n, [&] { r = ExportPdf(a.State, a.Params, pages, file, a.Host, error, options); });
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), r == TRenderResult::Ok ? 1 : 0)
            << "no temporary is left";
        if (r == TRenderResult::Ok) { // the refusal was met by a way round it: the file is whole
            EXPECT_EQ(ReadWholeFile(file), whole);
            QFile::remove(dir.path() + "/out.pdf");
            continue;
        }
        const std::string text = AnsiToUtf8(error);
        EXPECT_TRUE(text.rfind("Нехватка памяти при генерирации PDF страницы: ", 0) == 0 ||
                    text.rfind("Недостаточно памяти для страницы ", 0) == 0) << text;
        ASSERT_FALSE(a.Dialogs->Messages.empty());
        EXPECT_EQ(a.Dialogs->Messages.back().Text, error);
    }
}

// A page picture of many colours, smooth shades for which a predictor is chosen, is encoded with
// little memory beyond its compressed bytes: the trial compressions of its sample rows keep no
// copy of them.
TEST(ExportMemory, APagePictureOfManyColoursIsEncodedInLittleMemory)
{
    QImage picture(1240, 1754, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            line[3 * x] = uchar(x * 255 / picture.width());
            line[3 * x + 1] = uchar(y * 255 / picture.height());
            line[3 * x + 2] = uchar((x + y) / 16);
        }
    }
    TPdfDocument doc(false, 0, false);
    const size_t start = Held;
    Peak = start;
    std::unique_ptr<TPdfImage> image(TPdfImage::CreatePage(&doc, picture));
    const size_t extra = Peak - start, raw = picture.sizeInBytes();
    const TPdfDictionary *parms = image->Attributes->PdfDictionaryByName("DecodeParms");
    ASSERT_TRUE(parms && parms->PdfNumberByName("Colors") && parms->PdfNumberByName("Colors")->Value == 3)
        << "the picture is stored as RGB with a predictor";
    EXPECT_LT(extra, raw / 5) << "bytes held while encoding " << raw << " bytes of pixels into "
                              << image->Content->Data.size();
}

// Threads stop starting during an export of pages with large signs, whose fills the painter
// shares out among helper threads (their stacks find no room after the first few): the export
// ends all the same, with the memory message or a whole file, and leaves no temporary.
TEST(ExportMemory, AnExportWhereThreadsStopStartingEnds)
{
    scx_test::TLaidOut a({"[p]Сумма [s]Summa(Pow(x,k)/Fact(k),k=0,n)+Int(f(x)*Diff(x),a,b)[/s] конечна.[/p]", "[pg]",
                          "[h1]Заголовок[/h]"});
    ASSERT_TRUE(a.Ok);
    QTemporaryDir dir;
    const AnsiString file = FromLocalFileName(dir.path()) + "/out.pdf";
    const TPdfExportOptions options = QuietOptions();
    // Started while threads still start: an export that waits forever ends the suite.
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(90), [&] { return done; })) {
            std::fprintf(stderr, "the export has not ended in 90 s once threads stopped starting\n");
            std::_Exit(1);
        }
    });
    for (int started : {2, 3, 4}) {
        SCOPED_TRACE(std::to_string(started) + " threads started");
        AnsiString error;
        ThreadsLeft = started;
        ThreadsCounted = true;
        const TRenderResult r = ExportPdf(a.State, a.Params, {1, 2}, file, a.Host, error, options);
        ThreadsCounted = false;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), r == TRenderResult::Ok ? 1 : 0);
        if (r == TRenderResult::Ok)
            EXPECT_EQ(ReadWholeFile(file).value_or("").rfind("%PDF-", 0), 0u);
        else
            EXPECT_TRUE(AnsiToUtf8(error).rfind("Нехватка памяти", 0) == 0 ||
                        AnsiToUtf8(error).rfind("Недостаточно памяти", 0) == 0) << AnsiToUtf8(error);
        QFile::remove(dir.path() + "/out.pdf");
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
}
