// The print job that writes a PDF file of A4 portrait pages (595 x 842 points): each page image
// fills its page and is stored as the PDF export stores its pages. As in the export, blank pages
// come from a pool of reused page images, and a page image is encoded on other threads while the
// next one is drawn; sheets go to the file in order as soon as their pictures are encoded. The
// file takes its name only at EndDoc (FileTarget.h), so an aborted or failed job leaves an
// existing file as it was.
#pragma once

#include "platform/PagePool.h"
#include "platform/PrintJob.h"

#include <memory>

class TPdfFileJob : public TPrintJob {
public:
    explicit TPdfFileJob(const AnsiString &fileName);
    ~TPdfFileJob() override;
    const AnsiString &FileName() const { return FileName_; }

protected:
    bool DoBeginDoc() override;
    bool DoDrawPage(const QImage &page) override;
    bool DoNewPage() override;
    bool DoEndDoc() override;
    void DoAbort() override;
    QImage DoBlankPage() override;

private:
    // Runs a step of the job; an exception becomes the job's error and drops the file.
    template <class F>
    bool Step(F step);
    // Writes the finished sheets whose pictures are encoded; all finished ones when wait is set.
    void WriteSheets(bool wait);

    struct Members;
    std::unique_ptr<Members> M_;
    AnsiString FileName_;
    std::unique_ptr<TPagePool> Pool_;
};
