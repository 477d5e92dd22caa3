#include "pdf/PdfFileJob.h"

#include "pdf/QorPdf.h"
#include "platform/FileTarget.h"
#include "platform/Numbers.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>

struct TPdfFileJob::Members {
    explicit Members(const AnsiString &fileName) : Target(fileName) {}
    TFileTarget Target;
    std::unique_ptr<TPdfFileStream> File;
    std::unique_ptr<TPdfDocument> Doc;
    TPdfPage *Page = nullptr; // the current sheet
    int Images = 0;
};

TPdfFileJob::TPdfFileJob(const AnsiString &fileName) : FileName_(fileName) {}

TPdfFileJob::~TPdfFileJob()
{
    if (Printing())
        Abort();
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
        M_->Page = doc.AddPage();
    });
}

bool TPdfFileJob::DoDrawPage(const QImage &page)
{
    return Step([&] {
        TPdfDocument &doc = *M_->Doc;
        char name[24];
        std::snprintf(name, sizeof name, "Image%.2d", M_->Images++);
        doc.AddXObject(name, TPdfImage::CreatePage(&doc, page));
        const double pw = M_->Page->PageWidth(), ph = M_->Page->PageHeight();
        doc.Canvas().DrawXObject(0, 0, pw, ph, 0, 0, pw, ph, name);
    });
}

bool TPdfFileJob::DoNewPage()
{
    return Step([&] {
        // The sheet's pictures and contents leave memory; the page itself is written at the end.
        M_->Doc->SaveToStreamDirectPageFlush();
        M_->Page = M_->Doc->AddPage();
    });
}

bool TPdfFileJob::DoEndDoc()
{
    const bool ok = Step([&] {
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
    M_->Doc.reset();
    M_->File.reset();
    M_->Target.Discard();
    M_.reset();
}
