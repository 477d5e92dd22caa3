// The print job that writes a PDF file of A4 portrait pages (595 x 842 points): each page image
// fills its page and is stored as the PDF export stores its pages. Pages go to the file as they
// are finished; the file takes its name only at EndDoc (FileTarget.h), so an aborted or failed job
// leaves an existing file as it was.
#pragma once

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

private:
    // Runs a step of the job; an exception becomes the job's error and drops the file.
    template <class F>
    bool Step(F step);

    struct Members;
    std::unique_ptr<Members> M_;
    AnsiString FileName_;
};
