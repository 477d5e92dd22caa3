// Print jobs. Pages reach a job as finished page images (600 dpi bitmaps of the page device,
// Devices.h); a job never measures anything, layout uses the device profile.
//
// The protocol follows the platform's printer object: BeginDoc, then for every sheet the page
// image is drawn (DrawPage) and NewPage starts the next sheet, and EndDoc ends the job — or
// Abort drops it. Calls out of order return false and change nothing.
//
// Jobs: TPrinterJob (a real printer through Qt PrintSupport), TNullJob (nothing is output) and
// TRecordingJob (tests); the PDF file job is the PDF writer's (pdf/PdfFileJob.h).
#pragma once

#include "platform/AnsiString.h"

#include <QImage>
#include <functional>
#include <memory>
#include <vector>

class QPrinter;

class TPrintJob {
public:
    virtual ~TPrintJob();

    // Starts the job; title is the job's (document's) name.
    bool BeginDoc(const AnsiString &title);
    // Draws the page image over the whole paper of the current sheet.
    bool DrawPage(const QImage &page);
    // Ends the current sheet and starts the next one.
    bool NewPage();
    // Ends the job: everything drawn is output.
    bool EndDoc();
    // Drops the job; nothing more is output (a PDF file being written is removed).
    bool Abort();
    // A white page image of the page device to draw the next sheet on, in the form the job takes
    // best (also before BeginDoc); null when out of memory.
    QImage BlankPage() { return DoBlankPage(); }

    bool Printing() const { return Printing_; }
    // 1-based number of the current sheet (0 before BeginDoc).
    int PageNumber() const { return PageNumber_; }
    const AnsiString &Title() const { return Title_; }
    // Why the last call failed.
    const AnsiString &LastError() const { return LastError_; }

protected:
    virtual bool DoBeginDoc() = 0;
    virtual bool DoDrawPage(const QImage &page) = 0;
    virtual bool DoNewPage() = 0;
    virtual bool DoEndDoc() = 0;
    virtual void DoAbort() = 0;
    // Four bytes a pixel, as the printer's painter takes a picture.
    virtual QImage DoBlankPage();
    void SetError(const AnsiString &error) { LastError_ = error; }

private:
    bool Printing_ = false;
    int PageNumber_ = 0;
    AnsiString Title_;
    AnsiString LastError_;
};

// A printer known to the system. An empty name means the default printer.
class TPrinterJob : public TPrintJob {
public:
    explicit TPrinterJob(const AnsiString &printerName = {});
    ~TPrinterJob() override;

protected:
    // The printer the job draws on, for a job that sets it up further.
    QPrinter &Printer();
    bool DoBeginDoc() override;
    bool DoDrawPage(const QImage &page) override;
    bool DoNewPage() override;
    bool DoEndDoc() override;
    void DoAbort() override;

private:
    struct Members;
    std::unique_ptr<Members> M_;
};

// Outputs nothing (a job that is begun only to be abandoned, as the PDF export does).
class TNullJob : public TPrintJob {
protected:
    bool DoBeginDoc() override { return true; }
    bool DoDrawPage(const QImage &) override { return true; }
    bool DoNewPage() override { return true; }
    bool DoEndDoc() override { return true; }
    void DoAbort() override {}
};

// Records every call ("BeginDoc <title>", "DrawPage <w>x<h> <dpi>dpi", "NewPage", "EndDoc",
// "Abort") and keeps the page images drawn.
class TRecordingJob : public TPrintJob {
public:
    std::vector<AnsiString> Calls;
    std::vector<QImage> Pages;
    bool KeepImages = true;

protected:
    bool DoBeginDoc() override;
    bool DoDrawPage(const QImage &page) override;
    bool DoNewPage() override;
    bool DoEndDoc() override;
    void DoAbort() override;
};

// Printers of the system.
std::vector<AnsiString> PrinterNames();
// Name of the default printer; empty when the machine has none.
AnsiString DefaultPrinterName();
// True when the named printer (empty: the default one) exists and can take jobs.
bool PrinterReachable(const AnsiString &name = {});

// The job for "print on the default printer": the installed factory when there is one (tests),
// else the default printer; null when the machine has no printer (the caller then offers a
// PDF file for a file the user chooses).
std::unique_ptr<TPrintJob> MakeDefaultPrintJob();
// The PDF file proposed when no printer exists: the document's name with "_print.pdf" in place
// of its extension, or "Scriptorix_print.pdf" in the home folder for an unnamed document.
AnsiString DefaultPrintPdfFileName(const AnsiString &documentFileName);

using TPrintJobFactory = std::function<std::unique_ptr<TPrintJob>()>;
// Installs a factory for MakeDefaultPrintJob (empty: none); returns the previous one.
TPrintJobFactory SetPrintJobFactory(TPrintJobFactory factory);
