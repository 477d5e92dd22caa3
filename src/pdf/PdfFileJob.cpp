#include "pdf/PdfFileJob.h"

#include "pdf/QorPdf.h"
#include "platform/FileTarget.h"
#include "platform/Numbers.h"
#include "platform/Process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <new>
#include <system_error>
#include <vector>

struct TPdfFileJob::Members {
    explicit Members(const AnsiString &fileName) : Target(fileName) {}
    ~Members() { Forget(); }
    // Waits for every picture being encoded and drops them (they refer to the document).
    void Forget()
    {
        for (auto &sheet : Sheets)
            for (auto &f : sheet)
                if (f.valid())
                    f.wait();
        Sheets.clear();
    }
    TFileTarget Target;
    std::unique_ptr<TPdfFileStream> File;
    std::unique_ptr<TPdfDocument> Doc;
    // Sheets not yet in the file, each with its pictures being encoded; the last is the current one.
    std::deque<std::vector<std::future<std::unique_ptr<TPdfImage>>>> Sheets;
    int Images = 0;
};

TPdfFileJob::TPdfFileJob(const AnsiString &fileName)
    : FileName_(fileName)
{
    KeepHeapCompact(); // before the encoders' threads start
    Pool_ = std::make_unique<TPagePool>(TPagePool::PipelineCount());
}

TPdfFileJob::~TPdfFileJob()
{
    if (Printing())
        Abort();
}

QImage TPdfFileJob::DoBlankPage()
{
    return Pool_->Take();
}

template <class F>
bool TPdfFileJob::Step(F step)
{
    if (!M_) { // an earlier step failed and dropped the file
        SetError(Ansi("печать в файл прервана"));
        return false;
    }
    try {
        step();
        return true;
    } catch (const std::bad_alloc &) {
        SetError(Ansi("нехватка памяти"));
    } catch (const std::system_error &e) {
        SetError(FileWriteErrorMessage(FileName_, e.code().value(), false));
    } catch (const std::exception &e) {
        SetError(Utf8ToAnsi(e.what()));
    }
    DoAbort();
    return false;
}

bool TPdfFileJob::DoBeginDoc()
{
    M_.reset();
    auto m = std::make_unique<Members>(FileName_);
    if (!m->Target.Open()) {
        SetError(m->Target.Error());
        return false;
    }
    M_ = std::move(m);
    return Step([&] {
        M_->File = std::make_unique<TPdfFileStream>(M_->Target.TempName());
        M_->Doc = std::make_unique<TPdfDocument>(false, 0, false);
        TPdfDocument &doc = *M_->Doc;
        doc.SaveToStreamDirectBegin(*M_->File, std::chrono::system_clock::now());
        doc.Info().Data->AddItemTextUTF8("Title", AnsiToUtf8(Title()));
        doc.SetDefaultPaperSize(psA4);
        doc.SetDefaultPageWidth(595);
        doc.SetDefaultPageHeight(842);
        doc.SetDefaultPageLandscape(false);
        M_->Sheets.emplace_back();
    });
}

void TPdfFileJob::WriteSheets(bool wait)
{
    TPdfDocument &doc = *M_->Doc;
    auto &sheets = M_->Sheets;
    auto ready = [](auto &f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    while (sheets.size() > 1 && (wait || std::all_of(sheets.front().begin(), sheets.front().end(), ready))) {
        TPdfPage *page = doc.AddPage();
        const double pw = page->PageWidth(), ph = page->PageHeight();
        for (auto &picture : sheets.front()) {
            std::unique_ptr<TPdfImage> image = picture.get(); // an encoding error passes on from here
            char name[24];
            std::snprintf(name, sizeof name, "Image%.2d", M_->Images++);
            doc.AddXObject(name, image.release());
            doc.Canvas().DrawXObject(0, 0, pw, ph, 0, 0, pw, ph, name);
        }
        // The sheet's pictures and contents leave memory; the page itself follows at the next flush.
        doc.SaveToStreamDirectPageFlush();
        sheets.pop_front();
    }
}

bool TPdfFileJob::DoDrawPage(const QImage &page)
{
    return Step([&] {
        // One picture is encoded while the next page is drawn: an earlier one is waited for first.
        for (auto &sheet : M_->Sheets)
            for (auto &f : sheet)
                if (f.valid())
                    f.wait();
        TPdfDocument *doc = M_->Doc.get();
        M_->Sheets.back().push_back(StartTask([doc, pixels = page]() mutable {
            QImage local = std::move(pixels); // the page image goes back as soon as it is encoded
            return std::unique_ptr<TPdfImage>(TPdfImage::CreatePage(doc, local));
        }));
        WriteSheets(false);
    });
}

bool TPdfFileJob::DoNewPage()
{
    return Step([&] {
        M_->Sheets.emplace_back();
        WriteSheets(false);
    });
}

bool TPdfFileJob::DoEndDoc()
{
    const bool ok = Step([&] {
        M_->Sheets.emplace_back(); // the last sheet is finished too
        WriteSheets(true);
        M_->Sheets.clear();
        M_->Doc->SaveToStreamDirectEnd();
        M_->Doc.reset();
        M_->File->Close();
    });
    if (!ok)
        return false;
    if (!M_->Target.Commit()) {
        SetError(M_->Target.Error());
        M_.reset();
        return false;
    }
    M_.reset();
    return true;
}

void TPdfFileJob::DoAbort()
{
    if (!M_)
        return;
    M_->Forget();
    M_->Doc.reset();
    M_->File.reset();
    M_->Target.Discard();
    M_.reset();
}
