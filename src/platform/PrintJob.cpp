#include "platform/PrintJob.h"

#include "platform/Devices.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

// ---- protocol ----

TPrintJob::~TPrintJob() = default;

bool TPrintJob::BeginDoc(const AnsiString &title)
{
    if (Printing_) {
        SetError("printing already in progress");
        return false;
    }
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
    ++PageNumber_;
    return true;
}

bool TPrintJob::EndDoc()
{
    if (!Printing_) {
        SetError("printing not in progress");
        return false;
    }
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
    QPrinter Printer{QPrinter::HighResolution};
    QPainter Painter;
};

TPrinterJob::TPrinterJob(const AnsiString &printerName, const AnsiString &outputFile) : M_(std::make_unique<Members>())
{
    if (!outputFile.empty()) {
        M_->Printer.setOutputFormat(QPrinter::PdfFormat);
        M_->Printer.setOutputFileName(LocalFileName(outputFile));
    } else if (!printerName.empty()) {
        M_->Printer.setPrinterName(ToQStringRaw(printerName));
    }
    M_->Printer.setPageSize(QPageSize(QPageSize::A4));
    M_->Printer.setPageOrientation(QPageLayout::Portrait);
    M_->Printer.setFullPage(true);
}

TPrinterJob::~TPrinterJob()
{
    if (Printing())
        Abort();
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
    M_->Printer.abort();
    if (M_->Painter.isActive())
        M_->Painter.end();
}

// ---- PDF file ----

struct TPdfFileJob::Members {
    std::unique_ptr<QSaveFile> File;
    std::unique_ptr<QPdfWriter> Writer;
    QPainter Painter;
};

TPdfFileJob::TPdfFileJob(const AnsiString &fileName) : M_(std::make_unique<Members>()), FileName_(fileName) {}

TPdfFileJob::~TPdfFileJob()
{
    if (Printing())
        Abort();
}

bool TPdfFileJob::DoBeginDoc()
{
    // The PDF goes to a temporary file that replaces the target only at EndDoc, so an aborted
    // or failed job leaves an existing file alone.
    M_->File = std::make_unique<QSaveFile>(LocalFileName(FileName_));
    if (!M_->File->open(QIODevice::WriteOnly)) {
        SetError(FromQStringRaw(M_->File->errorString()));
        M_->File.reset();
        return false;
    }
    M_->Writer = std::make_unique<QPdfWriter>(M_->File.get());
    QPdfWriter &w = *M_->Writer;
    w.setResolution(PageDevice.PixelsPerInchX);
    w.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    w.setTitle(ToQStringRaw(Title()));
    w.setCreator(QStringLiteral("Scriptorix"));
    if (!M_->Painter.begin(&w)) {
        SetError("the PDF file cannot be started");
        M_->Writer.reset();
        M_->File->cancelWriting();
        M_->File.reset();
        return false;
    }
    return true;
}

bool TPdfFileJob::DoDrawPage(const QImage &page)
{
    const QRect full(0, 0, M_->Writer->width(), M_->Writer->height());
    DrawImageOver(M_->Painter, full, page);
    return true;
}

bool TPdfFileJob::DoNewPage()
{
    if (!M_->Writer->newPage()) {
        SetError("the PDF file refused a new page");
        return false;
    }
    return true;
}

bool TPdfFileJob::DoEndDoc()
{
    bool ok = M_->Painter.end();
    M_->Writer.reset();
    ok = M_->File->commit() && ok;
    if (!ok)
        SetError(FromQStringRaw(M_->File->errorString()));
    M_->File.reset();
    return ok;
}

void TPdfFileJob::DoAbort()
{
    if (M_->Painter.isActive())
        M_->Painter.end();
    M_->Writer.reset();
    if (M_->File) {
        M_->File->cancelWriting();
        M_->File->commit();
        M_->File.reset();
    }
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
    return !info.isNull() && info.state() != QPrinter::Error;
}

std::unique_ptr<TPrintJob> MakeDefaultPrintJob()
{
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
    return ChangeFileExt(documentFileName, "_print.pdf");
}

TPrintJobFactory SetPrintJobFactory(TPrintJobFactory factory)
{
    TPrintJobFactory previous = std::move(Factory());
    Factory() = std::move(factory);
    return previous;
}
