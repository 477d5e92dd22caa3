// The PDF export: every chosen page rendered at 600 dpi and placed as one RGB picture on an A4
// page, with a named destination per bookmark and link annotations. Streamed page by page into
// a temporary file that is renamed when the document is complete.
#include "generator/Ufunc5sRender.h"

#include "generator/Ufunc5sPrivate.h"
#include "pdf/QorPdf.h"
#include "platform/Devices.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Shell.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <chrono>
#include <cstdio>
#include <set>

namespace {

constexpr const char *IgnoredFonts =
    "Arial\r\nCourier New\r\nGeorgia\r\nImpact\r\nLucida Console\r\nRoman\r\nSymbol\r\nTahoma\r\nTimes New Roman\r\n"
    "Trebuchet\r\nVerdana\r\nWingDings";

void Report(IGeneratorHost &host, const AnsiString &text)
{
    if (!host.SetPreviewStatus(text))
        host.SetStatus(4, text);
}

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

TRenderResult ExportPdf(const TGeneratorState &state, const TSpecSetParams &params, const std::vector<int> &pages,
                        const AnsiString &fileName, IGeneratorHost &host, AnsiString &error,
                        const TPdfExportOptions &options)
{
    error.clear();
    if (pages.empty()) {
        error = Ansi("Нет страниц для создания PDF-файла");
        ShowMessage(error);
        return TRenderResult::Failed;
    }
    const QString target = LocalFileName(fileName);
    QFileInfo info(target);
    QTemporaryFile temp(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
    temp.setAutoRemove(true);
    if (!temp.open()) {
        error = FileBusyMessage(fileName);
        ShowError(error);
        return TRenderResult::Failed;
    }
    const std::string tempName = temp.fileName().toStdString();
    temp.close();

    const int N = int(state.PageEnds.size());
    int K = 0;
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

            TRenderLinks links;
            const double fx = 595.0 / PageDevice.Width, fy = 842.0 / PageDevice.Height;
            result = RenderPages(state, params, pages, [&](int page, const QImage &image) {
                TPdfPage *p = doc.AddPage();
                char name[24];
                std::snprintf(name, sizeof name, "Image%.2d", page - 1);
                doc.AddXObject(name, new TPdfImage(&doc, image, true));
                const double pw = p->PageWidth(), ph = p->PageHeight();
                doc.Canvas().DrawXObject(0, 0, pw, ph, 0, 0, pw, ph, name);
                const AnsiString pageText = IntToStr(page);
                for (const AnsiString &rec : links.BookmarkRecs)
                    if (GetField(rec, "%", 3) == pageText)
                        doc.CreateBookMark(AnsiToUtf8(GetField(rec, "%", 1)),
                                           ph - StrToIntDef(GetField(rec, "%", 2), 0) * fy);
                for (size_t k = 0; k < links.LinkTargets.size(); ++k) {
                    const AnsiString &rec = links.LinkRecs[k];
                    if (rec.empty() || GetField(rec, "%", 4) != pageText)
                        continue;
                    TPdfRect r{float(StrToIntDef(links.LinkLefts[k], 0) * fx),
                               float(ph - StrToIntDef(links.LinkTops[k], 0) * fy),
                               float(StrToIntDef(links.LinkRights[k], 0) * fx),
                               float(ph - StrToIntDef(links.LinkBottoms[k], 0) * fy)};
                    const AnsiString &t = links.LinkTargets[k];
                    if (t.compare(0, 6, "bmark:") == 0)
                        doc.CreateLink(r, AnsiToUtf8(t.substr(6)), 0, 0);
                    else if (IsDigits(t))
                        doc.CreateLink(r, "Page#" + t, 0, 0); // a page number: a link to that page
                    else
                        doc.CreateHyperLink(r, AnsiToUtf8(t), 0, 0);
                }
                doc.SaveToStreamDirectPageFlush();
                ++K;
                Report(host, Ansi("Число страниц: ") + IntToStr(N) + "; " + Ansi("Генерация PDF страницы:") + " " +
                                 IntToStr(K));
                return true;
            }, &links);
            if (result == TRenderResult::Ok)
                doc.SaveToStreamDirectEnd();
        }
        file.Close();
    } catch (const std::exception &e) {
        error = Ansi("Ошибка записи PDF-файла: ") + Utf8ToAnsi(e.what());
        result = TRenderResult::Failed;
    }
    if (result != TRenderResult::Ok) {
        QFile::remove(QString::fromStdString(tempName));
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
    // Complete: the temporary file takes the chosen name.
    if (std::rename(tempName.c_str(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(QString::fromStdString(tempName));
        error = FileBusyMessage(fileName);
        ShowError(error);
        return TRenderResult::Failed;
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    temp.setAutoRemove(false);
    Report(host, Ansi("Число страниц: ") + IntToStr(N) + ".  " + Ansi("Сгенерировано PDF страниц:") + " " + IntToStr(K));
    if (options.OpenWhenDone)
        ShellOpen(fileName);
    return TRenderResult::Ok;
}
