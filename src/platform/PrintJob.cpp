/*
 * Runs print jobs as a guarded protocol around virtual steps. The public calls of the base job
 * check and update the shared printing flag and sheet number, then hand over to the Do... methods,
 * which a real printer job carries out with a painter and a recording job turns into text lines.
 * BeginDoc has to succeed before pages are accepted, and EndDoc or Abort closes the job, after
 * which the same object may begin again. The free functions query the system's printers and choose
 * which job a caller gets.
 */
#include "platform/PrintJob.h"

#include "platform/Devices.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

// ---- protocol ----

TPrintJob::~TPrintJob() = default;

bool TPrintJob::BeginDoc(const AnsiString &title)
{
    if (Printing_) {
        SetError("printing already in progress");
        return false;
    }
    // Stored before DoBeginDoc, which reads it through Title() for the document name or the
    // recorded call.
    Title_ = title;
    LastError_.clear();
    if (!DoBeginDoc())
        return false;
    Printing_ = true;
    PageNumber_ = 1;
    return true;
}

bool TPrintJob::DrawPage(const QImage &page)
{
    if (!Printing_) {
        SetError("printing not in progress");
        return false;
    }
    return DoDrawPage(page);
}

bool TPrintJob::NewPage()
{
    if (!Printing_) {
        SetError("printing not in progress");
        return false;
    }
    if (!DoNewPage())
        return false;
    // Counted only after the new sheet has really begun, so a refused one leaves the number as it
    // was.
    ++PageNumber_;
    return true;
}

bool TPrintJob::EndDoc()
{
    if (!Printing_) {
        SetError("printing not in progress");
        return false;
    }
    // Cleared before DoEndDoc, so the job is over even when finishing fails; a following Abort
    // then returns false.
    Printing_ = false;
    return DoEndDoc();
}

bool TPrintJob::Abort()
{
    if (!Printing_) {
        SetError("printing not in progress");
        return false;
    }
    Printing_ = false;
    DoAbort();
    return true;
}

QImage TPrintJob::DoBlankPage()
{
    // A page of three bytes a pixel would be copied whole into this form for every sheet.
    QImage page(PageDevice.Width, PageDevice.Height, QImage::Format_RGB32);
    if (!page.isNull())
        page.fill(0xFFFFFFFFu);
    return page;
}

namespace {

// Draws the page image over the whole target rectangle, smoothly scaled.
void DrawImageOver(QPainter &painter, const QRect &target, const QImage &page)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, page);
}

} // namespace

// ---- real printer ----

struct TPrinterJob::Members {
    // Declared before the painter and therefore destroyed after it: a painter must not outlive the
    // device it paints on.
    QPrinter Printer{QPrinter::HighResolution};
    QPainter Painter;
};

TPrinterJob::TPrinterJob(const AnsiString &printerName) : M_(std::make_unique<Members>())
{
    if (!printerName.empty())
        M_->Printer.setPrinterName(ToQStringRaw(printerName));
    M_->Printer.setPageSize(QPageSize(QPageSize::A4));
    M_->Printer.setPageOrientation(QPageLayout::Portrait);
    // Puts the painter's origin at the paper's corner instead of the margins, which DoDrawPage
    // relies on when it fills the paper rectangle.
    M_->Printer.setFullPage(true);
}

TPrinterJob::~TPrinterJob()
{
    // Done here because a base class destructor could no longer reach this class's DoAbort.
    if (Printing())
        Abort();
}

QPrinter &TPrinterJob::Printer()
{
    return M_->Printer;
}

bool TPrinterJob::DoBeginDoc()
{
    M_->Printer.setDocName(ToQStringRaw(Title()));
    if (!M_->Printer.isValid() || !M_->Painter.begin(&M_->Printer)) {
        SetError("the printer cannot be opened");
        return false;
    }
    return true;
}

bool TPrinterJob::DoDrawPage(const QImage &page)
{
    DrawImageOver(M_->Painter, M_->Printer.paperRect(QPrinter::DevicePixel).toRect(), page);
    return true;
}

bool TPrinterJob::DoNewPage()
{
    if (!M_->Printer.newPage()) {
        SetError("the printer refused a new page");
        return false;
    }
    return true;
}

bool TPrinterJob::DoEndDoc()
{
    if (!M_->Painter.end()) {
        SetError("the printer failed to finish the job");
        return false;
    }
    return true;
}

void TPrinterJob::DoAbort()
{
    // Abort comes before the painter's end, since ending the painter first would complete the job
    // normally.
    M_->Printer.abort();
    if (M_->Painter.isActive())
        M_->Painter.end();
}

// ---- recording ----

bool TRecordingJob::DoBeginDoc()
{
    Calls.push_back("BeginDoc " + Title());
    return true;
}

bool TRecordingJob::DoDrawPage(const QImage &page)
{
    Calls.push_back("DrawPage " + IntToStr(page.width()) + "x" + IntToStr(page.height()) + " " +
                    IntToStr(ImageDpiX(page)) + "dpi");
    // With KeepImages off the call is still recorded, but the large page bitmap is not held.
    if (KeepImages)
        Pages.push_back(page);
    return true;
}

bool TRecordingJob::DoNewPage()
{
    Calls.push_back("NewPage");
    return true;
}

bool TRecordingJob::DoEndDoc()
{
    Calls.push_back("EndDoc");
    return true;
}

void TRecordingJob::DoAbort()
{
    Calls.push_back("Abort");
}

// ---- printers of the system ----

namespace {

TPrintJobFactory &Factory()
{
    static TPrintJobFactory factory;
    return factory;
}

} // namespace

std::vector<AnsiString> PrinterNames()
{
    std::vector<AnsiString> names;
    for (const QString &n : QPrinterInfo::availablePrinterNames())
        names.push_back(FromQStringRaw(n));
    return names;
}

AnsiString DefaultPrinterName()
{
    return FromQStringRaw(QPrinterInfo::defaultPrinterName());
}

bool PrinterReachable(const AnsiString &name)
{
    QPrinterInfo info = name.empty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(ToQStringRaw(name));
    // An idle or busy printer counts as reachable; only the error state rules it out.
    return !info.isNull() && info.state() != QPrinter::Error;
}

std::unique_ptr<TPrintJob> MakeDefaultPrintJob()
{
    // An installed factory has the last word: its result is returned even when null.
    if (Factory())
        return Factory()();
    if (!DefaultPrinterName().empty())
        return std::make_unique<TPrinterJob>();
    return nullptr;
}

AnsiString DefaultPrintPdfFileName(const AnsiString &documentFileName)
{
    if (documentFileName.empty())
        return IncludeTrailingPathDelimiter(FromLocalFileName(QDir::homePath())) + "Scriptorix_print.pdf";
    // "C:\a\b.txt" gives "C:\a\b_print.pdf".
    return ChangeFileExt(documentFileName, "_print.pdf");
}

TPrintJobFactory SetPrintJobFactory(TPrintJobFactory factory)
{
    TPrintJobFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}
