// The PDF export: every chosen page rendered at 600 dpi and placed as one RGB picture on an A4
// page, with a named destination per bookmark and link annotations. Streamed page by page into
// a temporary file that is renamed when the document is complete.
#include "generator/Ufunc5sRender.h"

#include "generator/Ufunc5sPrivate.h"
#include "pdf/QorPdf.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/FileTarget.h"
#include "platform/Numbers.h"
#include "platform/PagePool.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Shell.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace {

constexpr const char *IgnoredFonts =
    "Arial\r\nCourier New\r\nGeorgia\r\nImpact\r\nLucida Console\r\nRoman\r\nSymbol\r\nTahoma\r\nTimes New Roman\r\n"
    "Trebuchet\r\nVerdana\r\nWingDings";

void Report(IGeneratorHost &host, const AnsiString &text)
{
    if (!host.SetPreviewStatus(text))
        host.SetStatus(4, text);
}

// One page on its way into the file: its picture, already encoded, with its bookmarks and links.
struct TRenderedPage {
    int Page = 0;
    std::unique_ptr<TPdfImage> Image;
    std::vector<std::pair<AnsiString, int>> Bookmarks; // name, y
    struct TLink {
        int Left, Top, Right, Bottom;
        AnsiString Target;
    };
    std::vector<TLink> Links;
};

// The bookmarks and links that lie on a page, with the page number; the picture comes later.
std::shared_ptr<TRenderedPage> PageItem(const TRenderLinks &links, int page)
{
    auto item = std::make_shared<TRenderedPage>();
    item->Page = page;
    const AnsiString pageText = IntToStr(page);
    for (const AnsiString &rec : links.BookmarkRecs)
        if (GetField(rec, "%", 3) == pageText)
            item->Bookmarks.emplace_back(GetField(rec, "%", 1), StrToIntDef(GetField(rec, "%", 2), 0));
    for (size_t k = 0; k < links.LinkTargets.size(); ++k)
        if (!links.LinkRecs[k].empty() && GetField(links.LinkRecs[k], "%", 4) == pageText)
            item->Links.push_back({StrToIntDef(links.LinkLefts[k], 0), StrToIntDef(links.LinkTops[k], 0),
                                   StrToIntDef(links.LinkRights[k], 0), StrToIntDef(links.LinkBottoms[k], 0),
                                   links.LinkTargets[k]});
    return item;
}

// Pages are drawn one after another on a worker thread (the generator's fonts and formula
// context are not shared between threads) and each is encoded into a PDF picture on all cores
// (bands of rows deflated in parallel), while the worker draws the next page; the GUI thread
// writes them in page order. Two page images exist at a time (one on two cores or fewer, or when
// memory is short), so memory stays flat in the number of pages. A page whose encoder thread cannot be started is
// encoded on the worker; a worker that cannot be started throws std::system_error.
class TRenderPipeline {
public:
    TRenderPipeline(TPdfDocument &doc, const TGeneratorState &state, const TSpecSetParams &params,
                    const std::vector<int> &pages)
        : Pool_(TPagePool::PipelineCount())
    {
        Worker_ = std::thread([this, &doc, &state, &params, pages] {
            TRenderLinks links;
            AnsiString error;
            TRenderResult r = TRenderResult::Failed;
            std::exception_ptr failure;
            try {
                r = RenderCore(
                    state, params, pages,
                    [&](int page, const QImage &image) {
                        std::shared_ptr<TRenderedPage> item = PageItem(links, page);
                        if (Stop_)
                            return false;
                        // The picture is encoded apart from the drawing of the next page.
                        auto encoded = StartTask([item, pixels = image, &doc]() mutable {
                            QImage local = std::move(pixels); // back to the pool as soon as it is encoded
                            item->Image.reset(TPdfImage::CreatePage(&doc, local));
                            return item;
                        });
                        std::lock_guard<std::mutex> lock(Mutex_);
                        Queue_.push_back(std::move(encoded));
                        Changed_.notify_all();
                        return true;
                    },
                    links,
                    [this] {
                        // Encoded pages wait for the writer in small numbers only.
                        std::unique_lock<std::mutex> lock(Mutex_);
                        Changed_.wait(lock, [&] { return Queue_.size() < kWaiting || Stop_; });
                        return Stop_.load();
                    },
                    error, [this] { return Pool_.Take(); });
            } catch (...) { // passed to the export, which names the page
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(Mutex_);
            Result_ = r;
            Error_ = error;
            Failure_ = failure;
            Done_ = true;
            Changed_.notify_all();
        });
    }
    ~TRenderPipeline() { Finish(); }

    // The next page in page order, or null when rendering has ended.
    // While it waits, idle() is called every 50 ms (the window stays responsive); when idle()
    // returns true the wait ends with null.
    std::shared_ptr<TRenderedPage> Next(const std::function<bool()> &idle)
    {
        constexpr auto kPoll = std::chrono::milliseconds(50);
        std::future<std::shared_ptr<TRenderedPage>> f;
        {
            std::unique_lock<std::mutex> lock(Mutex_);
            while (!Changed_.wait_for(lock, kPoll, [&] { return !Queue_.empty() || Done_; })) {
                lock.unlock();
                const bool stop = idle();
                lock.lock();
                if (stop)
                    return nullptr;
            }
            if (Queue_.empty())
                return nullptr;
            f = std::move(Queue_.front());
            Queue_.pop_front();
        }
        while (f.wait_for(kPoll) != std::future_status::ready)
            if (idle())
                return nullptr; // the page being encoded is waited for when the pipeline ends
        std::shared_ptr<TRenderedPage> item = f.get(); // an encoding error passes to the caller
        Changed_.notify_all();
        return item;
    }
    void Stop()
    {
        Stop_ = true;
        Pool_.Stop();
        Changed_.notify_all();
    }
    // Stops the worker and waits for every encoder (also after an error).
    void Finish()
    {
        if (Worker_.joinable()) {
            Stop();
            Worker_.join();
        }
        std::lock_guard<std::mutex> lock(Mutex_);
        for (auto &f : Queue_)
            if (f.valid())
                f.wait();
        Queue_.clear();
    }
    // After Finish: how the drawing ended; an exception it ended with is thrown here.
    TRenderResult Result() const
    {
        if (Failure_)
            std::rethrow_exception(Failure_);
        return Result_;
    }
    const AnsiString &Error() const { return Error_; }

private:
    static constexpr size_t kWaiting = 4;
    TPagePool Pool_;
    std::thread Worker_;
    std::mutex Mutex_;
    std::condition_variable Changed_;
    std::deque<std::future<std::shared_ptr<TRenderedPage>>> Queue_;
    std::atomic<bool> Stop_{false};
    bool Done_ = false;
    TRenderResult Result_ = TRenderResult::Failed;
    AnsiString Error_;
    std::exception_ptr Failure_;
};

} // namespace

std::vector<int> ExportPageList(const TGeneratorState &state, const TSpecSetParams &params)
{
    std::vector<int> chosen = RenderPageList(state, params);
    if (state.PageSpans.empty())
        return chosen;
    // A page inside a span brings the whole span, so that a list is always exported whole.
    std::vector<int> pages;
    std::set<int> seen;
    const int count = int(state.PageEnds.size());
    for (int p : chosen) {
        int span = FindSpanOfPage(state.PageSpans, p);
        int from = p, to = p;
        if (span >= 0 && GetSpanBounds(state.PageSpans, span + 1, from, to) && from >= 1 && to >= from) {
            for (int q = from; q <= std::min(to, count); ++q)
                if (seen.insert(q).second)
                    pages.push_back(q);
        } else if (seen.insert(p).second) {
            pages.push_back(p);
        }
    }
    return pages;
}

namespace {

AnsiString NoMemoryMessage(int page)
{
    return Ansi("Нехватка памяти при генерирации PDF страницы: ") + IntToStr(page);
}

// The export; K counts the pages written. Memory that runs out outside the pages' loop leaves
// it as std::bad_alloc.
TRenderResult ExportPdfPages(const TGeneratorState &state, const TSpecSetParams &params, const std::vector<int> &pages,
                             const AnsiString &fileName, IGeneratorHost &host, AnsiString &error,
                             const TPdfExportOptions &options, int &K)
{
    if (pages.empty()) {
        error = Ansi("Нет страниц для создания PDF-файла");
        ShowMessage(error);
        return TRenderResult::Failed;
    }
    // Written to a hidden temporary that takes the name only when the document is complete.
    TFileTarget target(fileName);
    if (!target.Open()) {
        error = target.Error();
        ShowError(error);
        return TRenderResult::Failed;
    }
    const std::string tempName = target.TempName();

    // The encoder threads' short-lived buffers would otherwise spread over many malloc arenas
    // that keep their memory.
    KeepHeapCompact();
    const int N = int(state.PageEnds.size());
    TRenderResult result = TRenderResult::Failed;
    try {
        TPdfFileStream file(tempName);
        {
            TPdfDateTime now = options.FixedTime ? TPdfDateTime(std::chrono::seconds(options.FixedTime))
                                                 : std::chrono::system_clock::now();
            // Every date the writer puts in the file is this one.
            struct TClockScope {
                std::function<TPdfDateTime()> Saved = PdfClock;
                explicit TClockScope(TPdfDateTime t) { PdfClock = [t] { return t; }; }
                ~TClockScope() { PdfClock = Saved; }
            } clock(now);
            TPdfDocumentGDI doc(false, 0, false);
            doc.SaveToStreamDirectBegin(file, now);
            doc.EmbedTrueTypeFonts = true;
            doc.EmbedIgnoreList().SetText(IgnoredFonts);
            doc.SetDefaultPaperSize(psA4);
            doc.SetDefaultPageWidth(595);
            doc.SetDefaultPageHeight(842);
            doc.SetDefaultPageLandscape(false);
            Report(host, Ansi("Идет процесс создания PDF-файла ..."));
            SetEscPressed(false);

            const double fx = 595.0 / PageDevice.Width, fy = 842.0 / PageDevice.Height;
            bool cancelled = false;
            auto idle = [&] {
                if (!ProcessMessages())
                    return false;
                cancelled = true;
                return true;
            };
            auto place = [&](TRenderedPage &item) {
                TPdfPage *p = doc.AddPage();
                char name[24];
                std::snprintf(name, sizeof name, "Image%.2d", item.Page - 1);
                doc.AddXObject(name, item.Image.release());
                const double pw = p->PageWidth(), ph = p->PageHeight();
                doc.Canvas().DrawXObject(0, 0, pw, ph, 0, 0, pw, ph, name);
                for (const auto &[mark, y] : item.Bookmarks)
                    doc.CreateBookMark(AnsiToUtf8(mark), ph - y * fy);
                for (const TRenderedPage::TLink &l : item.Links) {
                    TPdfRect r{float(l.Left * fx), float(ph - l.Top * fy), float(l.Right * fx), float(ph - l.Bottom * fy)};
                    if (l.Target.compare(0, 6, "bmark:") == 0)
                        doc.CreateLink(r, AnsiToUtf8(l.Target.substr(6)), 0, 0);
                    else if (IsDigits(l.Target))
                        doc.CreateLink(r, "Page#" + l.Target, 0, 0); // a page number: a link to that page
                    else
                        doc.CreateHyperLink(r, l.Target, 0, 0); // the writer encodes the 1251 address itself
                }
                doc.SaveToStreamDirectPageFlush();
                ++K;
                Report(host, Ansi("Число страниц: ") + IntToStr(N) + "; " + Ansi("Генерация PDF страницы:") + " " +
                                 IntToStr(K));
            };
            TDrawingThreads threads; // also while the last pages are encoded
            std::unique_ptr<TRenderPipeline> pipeline;
            try {
                pipeline = std::make_unique<TRenderPipeline>(doc, state, params, pages);
            } catch (const std::system_error &) { // no thread to spare: every page is made here
            }
            if (pipeline) {
                while (std::shared_ptr<TRenderedPage> page = pipeline->Next(idle)) {
                    place(*page);
                    if (idle())
                        break;
                }
                if (cancelled)
                    pipeline->Stop();
                pipeline->Finish();
                result = cancelled ? TRenderResult::Cancelled : pipeline->Result();
                if (result == TRenderResult::Failed)
                    error = pipeline->Error();
            } else {
                TRenderLinks links;
                result = RenderCore(state, params, pages, [&](int page, const QImage &image) {
                    std::shared_ptr<TRenderedPage> item = PageItem(links, page);
                    item->Image.reset(TPdfImage::CreatePage(&doc, image));
                    place(*item);
                    return true;
                }, links, idle, error);
            }
            if (result == TRenderResult::Ok)
                doc.SaveToStreamDirectEnd();
        }
        file.Close();
    } catch (const std::system_error &e) { // the file itself: the system's cause
        error = FileWriteErrorMessage(fileName, e.code().value(), false);
        result = TRenderResult::Failed;
    } catch (const std::bad_alloc &) {
        error = NoMemoryMessage(K + 1);
        result = TRenderResult::Failed;
    } catch (const std::exception &e) {
        error = Ansi("Ошибка записи PDF-файла: ") + Utf8ToAnsi(e.what());
        result = TRenderResult::Failed;
    }
    if (result != TRenderResult::Ok) {
        target.Discard();
        if (result == TRenderResult::Cancelled) {
            Report(host, Ansi("Процесс генерации прерван по Esc"));
        } else {
            if (error.empty())
                error = Ansi("Ошибка при генерации PDF страницы: ") + IntToStr(K + 1);
            Report(host, Ansi("Число страниц: ") + IntToStr(N) + "; " + error);
            ShowError(error);
        }
        return result;
    }
    // Complete: the temporary, flushed to the disk, takes the chosen name.
    if (!target.Commit()) {
        error = target.Error();
        ShowError(error);
        return TRenderResult::Failed;
    }
    try {
        Report(host, Ansi("Число страниц: ") + IntToStr(N) + ".  " + Ansi("Сгенерировано PDF страниц:") + " " + IntToStr(K));
        if (options.OpenWhenDone)
            ShellOpen(fileName);
    } catch (const std::bad_alloc &) { // the file is complete all the same
    }
    return TRenderResult::Ok;
}

} // namespace

TRenderResult ExportPdf(const TGeneratorState &state, const TSpecSetParams &params, const std::vector<int> &pages,
                        const AnsiString &fileName, IGeneratorHost &host, AnsiString &error,
                        const TPdfExportOptions &options)
{
    error.clear();
    int K = 0;
    try {
        return ExportPdfPages(state, params, pages, fileName, host, error, options, K);
    } catch (const std::bad_alloc &) { // the temporary is gone with its target
    }
    try {
        error = NoMemoryMessage(K + 1);
        Report(host, Ansi("Число страниц: ") + IntToStr(int(state.PageEnds.size())) + "; " + error);
        ShowError(error);
    } catch (const std::bad_alloc &) { // not even the message
    }
    return TRenderResult::Failed;
}
