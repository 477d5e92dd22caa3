/*
 * Page drawing is recorded as a metafile first and becomes PDF content only when that metafile is
 * replayed on the document's canvas. VCLCanvas opens a recording on demand, and AddPage closes and
 * compresses that of the page being left. SaveToStream then unpacks, replays and flushes page by
 * page, so one unpacked recording is held at a time, while SaveToStreamDirectPageFlush replays the
 * last page's open recording at once.
 */
#include "pdf/QorPdf.h"
#include "pdf/QorPdfEmf.h"
#include "pdf/QorLZ.h"
#include "pdf/QorPdfPrivate.h"

#include "platform/Numbers.h"

TPdfPageGDI::TPdfPageGDI(TPdfDocument *doc) : TPdfPage(doc) {}
TPdfPageGDI::~TPdfPageGDI() = default;

TPdfDocumentGDI::TPdfDocumentGDI(bool useOutlines, int codePage, bool pdfA1) : TPdfDocument(useOutlines, codePage, pdfA1)
{
    PageClass = [](TPdfDocument *d) { return new TPdfPageGDI(d); };
}

TPdfDocumentGDI::~TPdfDocumentGDI() = default;

// Converts the page size from points (1/72 inch) to pixels, so at 96 pixels per inch a 612 point
// width gives 816. Recording ends up empty when the page has no closed recording.
void TPdfDocumentGDI::PrepareRecording(TPdfPageGDI *page)
{
    page->RecordWidthPx = MulDiv(page->PageWidth(), ScreenLogPixels, 72);
    page->RecordHeightPx = MulDiv(page->PageHeight(), ScreenLogPixels, 72);
    page->Recording = std::make_unique<std::string>();
    if (!page->CompressedRecording.empty())
        *page->Recording = qor::LzDecompressString(page->CompressedRecording);
}

void TPdfDocumentGDI::FlushRecording(TPdfPageGDI *page)
{
    // With no open canvas this does nothing, so repeated calls keep the compressed recording.
    if (!page || !page->RecordingCanvas)
        return;
    std::string emf = page->RecordingCanvas->Close();
    page->RecordingCanvas.reset();
    page->CompressedRecording = qor::LzCompressString(emf);
    page->Recording.reset();
}

TCanvas &TPdfDocumentGDI::VCLCanvas()
{
    auto *page = dynamic_cast<TPdfPageGDI *>(Canvas().GetPage());
    if (!page)
        throw EPdfInvalidOperation("GetPage");
    if (!page->RecordingCanvas) {
        // A new recording replaces an earlier one of this page when it is closed.
        PrepareRecording(page);
        page->RecordingCanvas = std::make_unique<TMetafileCanvas>(page->RecordWidthPx, page->RecordHeightPx, ScreenLogPixels);
    }
    return *page->RecordingCanvas;
}

TPdfPage *TPdfDocumentGDI::AddPage()
{
    if (Canvas().Page)
        FlushRecording(dynamic_cast<TPdfPageGDI *>(Canvas().Page));
    TPdfPage *page = TPdfDocument::AddPage();
    // The content is complete only after replay, so the stream stays deferred until a save path
    // clears the flag.
    if (Canvas().Contents)
        Canvas().Contents->DeferredWrite = true;
    return page;
}

void TPdfDocumentGDI::Replay(TPdfPageGDI *page)
{
    // The unpacked metafile is released on failure too, and the exception still reaches the
    // caller.
    try {
        ReplayMetafile(Canvas(), *page->Recording, TextFitMode, 1, 1, 0, 0, KerningScaleBottom, KerningScaleTop,
                       TextClipMode);
    } catch (...) {
        page->Recording.reset();
        throw;
    }
    page->Recording.reset();
}

void TPdfDocumentGDI::SaveToStream(TPdfOutStream &stream, TPdfDateTime now)
{
    Canvas().GetPage();
    SaveToStreamDirectBegin(stream, now);
    for (TPdfPage *p : PageList()) {
        auto *page = static_cast<TPdfPageGDI *>(p);
        // The last page may still have an open canvas, as AddPage closes only the page it leaves.
        FlushRecording(page);
        if (page->CompressedRecording.empty())
            continue;
        PrepareRecording(page);
        Canvas().SetPage(page);
        if (Canvas().Contents)
            Canvas().Contents->DeferredWrite = false;
        Replay(page);
        // The qualified call bypasses the override below, which works on the last page in the
        // list.
        TPdfDocument::SaveToStreamDirectPageFlush(false);
    }
    // Pages skipped above for lack of a recording still carry the flag.
    for (TPdfPage *p : PageList())
        if (auto *c = dynamic_cast<TPdfStream *>(p->ValueByName("Contents")))
            c->DeferredWrite = false;
    SaveToStreamDirectEnd();
}

void TPdfDocumentGDI::SaveToStreamDirectPageFlush(bool)
{
    if (!PageList().empty()) {
        auto *page = static_cast<TPdfPageGDI *>(PageList().back());
        if (page == Canvas().Page) {
            if (page->CompressedRecording.empty() && page->RecordingCanvas) {
                std::string emf = page->RecordingCanvas->Close();
                page->RecordingCanvas.reset();
                page->Recording = std::make_unique<std::string>(std::move(emf));
                Replay(page);
            }
            // The content stream is finished now, with or without a recording.
            if (Canvas().Contents)
                Canvas().Contents->DeferredWrite = false;
        }
    }
    TPdfDocument::SaveToStreamDirectPageFlush(false);
}
