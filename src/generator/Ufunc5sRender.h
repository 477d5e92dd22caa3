// The page renderer: the laid-out document drawn again page by page on the 600-dpi page device,
// printed or handed to the PDF export. Pages are independent (each starts from the state phase 1
// recorded at its first line), and each finished page image goes to a sink and is freed.
#pragma once

#include "generator/Ufunc5s.h"

#include <QImage>

#include <functional>
#include <vector>

class TPrintJob;

enum class TRenderResult { Ok, Cancelled, Failed };

// The link and bookmark lists at printer resolution, made from the screen pass's lists at the
// start of every render (the preview's lists are never touched). LinkRecs entries read
// text%width%height%page; "Page#" records carry their document page.
struct TRenderLinks {
    TStrings BookmarkRecs;
    TStrings LinkTargets, LinkLefts, LinkRights, LinkTops, LinkBottoms, LinkRecs;
};

// Receives a finished page (document page number, 600-dpi image); false stops the render
// as failed.
using TPageSink = std::function<bool(int page, const QImage &image)>;

// The pages a print or export covers: the parameters' choice (all, the range in edSpan, even or
// odd pages of it), inside 1..PageCount, in the order written, without repeats.
std::vector<int> RenderPageList(const TGeneratorState &state, const TSpecSetParams &params);

// Draws the pages; links may be null. Esc (checked before each page) gives Cancelled, a sink
// failure or a drawing error Failed (the message shown). Never leaves images behind.
TRenderResult RenderPages(const TGeneratorState &state, const TSpecSetParams &params, const std::vector<int> &pages,
                          const TPageSink &sink, TRenderLinks *links = nullptr);

// The same without any window: cancelled() is asked before each page; a failure's message goes
// to error. Safe on a worker thread while the GUI thread does not use the generator.
// blankPage, when given, supplies the image each page is drawn on (a white 600-dpi page in
// RGB888); otherwise every page gets a new one.
TRenderResult RenderCore(const TGeneratorState &state, const TSpecSetParams &params, const std::vector<int> &pages,
                         const TPageSink &sink, TRenderLinks &links, const std::function<bool()> &cancelled,
                         AnsiString &error, const std::function<QImage()> &blankPage = {});

// Prints the parameters' page choice on the job: one sheet per drawn page, nothing when no page
// is drawn (the job is then aborted).
TRenderResult PrintPages(const TGeneratorState &state, const TSpecSetParams &params, TPrintJob &job,
                         const AnsiString &title);

// The PDF export of the parameters' page choice into fileName: A4 pages carrying the page
// images, a named destination per bookmark, link annotations. Written to a temporary file and
// renamed at the end: a failure or Esc leaves no file. Returns Ok, Cancelled or Failed (the
// cause in error, as the user is told).
struct TPdfExportOptions {
    bool OpenWhenDone = true;   // open the finished file through the shell
    int64_t FixedTime = 0;      // non-zero: the document's date (tests: byte-identical output)
};
TRenderResult ExportPdf(const TGeneratorState &state, const TSpecSetParams &params, const std::vector<int> &pages,
                        const AnsiString &fileName, IGeneratorHost &host, AnsiString &error,
                        const TPdfExportOptions &options = {});
// The export's page list: the parameters' choice widened so that every list span is whole.
std::vector<int> ExportPageList(const TGeneratorState &state, const TSpecSetParams &params);
