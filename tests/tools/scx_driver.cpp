// Headless driver: runs a markup document through the generator. Test tooling, not a program
// feature. Exit 0 on success, 1 when the pass fails (the user's message on stderr), 2 for a bad
// command line. It never shows a window.
//
//   scx_driver DOCUMENT.txt [--layout FILE] [--preview DIR] [--pages DIR] [--pdf FILE]
//              [--print PDF] [--range TEXT] [--params INI] [--program-folder DIR] [--grow-limit MB]
//              [--title-size 0..3]
//
// --grow-limit lets the address space grow by MB at most once the document is laid out (an
// address-space limit of what is mapped then plus MB): the output of a process short of memory.
// --print prints on the PDF file print job. --pages, --pdf and --print render the range (the parameters' even/odd choice applies) at 600 dpi; the
// export runs without its question and dialogs, with a fixed date so that runs are identical.
#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sRender.h"
#include "pdf/PdfFileJob.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"
#include "platform/FileTarget.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/PrintJob.h"
#include "platform/ProgramFolder.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

// Message boxes go to stderr (UTF-8); questions take their first button.
class TStderrDialogs : public TScriptedDialogs {
public:
    int MessageDlg(const AnsiString &text, TMsgDlgType type, TMsgDlgButtons buttons, const AnsiString &caption) override
    {
        std::fprintf(stderr, "%s\n", AnsiToUtf8(text).c_str());
        return TScriptedDialogs::MessageDlg(text, type, buttons, caption);
    }
};

int Usage()
{
    std::fprintf(stderr, "usage: scx_driver DOCUMENT.txt [--layout FILE] [--preview DIR] [--pages DIR] "
                         "[--pdf FILE] [--print PDF] [--range TEXT] [--params INI] [--program-folder DIR] [--grow-limit MB] [--title-size 0..3]\n");
    return 2;
}

void DumpList(std::string &out, const char *name, const TStrings &list)
{
    out += std::string("[") + name + "]\n";
    for (const AnsiString &s : list)
        out += AnsiToUtf8(s) + "\n";
}

// Writes an output file; a failure (a full disk, a folder without rights) names its cause.
bool WriteOutput(const std::string &fileName, std::string_view bytes)
{
    AnsiString error;
    if (WriteFileSafely(FromLocalFileName(QString::fromStdString(fileName)), bytes, error))
        return true;
    std::fprintf(stderr, "%s\n", AnsiToUtf8(error).c_str());
    return false;
}

bool WritePng(const std::string &fileName, const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        std::fprintf(stderr, "cannot encode %s\n", fileName.c_str());
        return false;
    }
    return WriteOutput(fileName, std::string_view(bytes.constData(), size_t(bytes.size())));
}

// Writes each preview page as soon as the next one is begun, and lets its picture go: memory
// stays flat in the number of pages shown.
class TPreviewWriter : public IGeneratorHost {
public:
    TPreviewWriter(TGeneratorState &state, std::string dir) : S(state), Dir(std::move(dir)) {}
    void SetStatus(int panel, const AnsiString &text) override
    {
        if (panel == 3 && !text.empty() && !S.PreviewImages.empty())
            Flush(S.PreviewImages.size() - 1); // the slot in hand is the last one
    }
    // Writes the pages before slot index end; false once a write failed.
    bool Flush(size_t end)
    {
        for (; Ok && Written < end && Written < S.PreviewImages.size(); ++Written) {
            char name[32];
            std::snprintf(name, sizeof name, "/page-%04zu.png", Written + 1);
            Ok = WritePng(Dir + name, S.PreviewImages[Written]);
            S.PreviewImages[Written] = QImage();
        }
        return Ok;
    }

private:
    TGeneratorState &S;
    std::string Dir;
    size_t Written = 0;
    bool Ok = true;
};

int Run(std::map<std::string, std::string> &opt, const std::string &document);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc < 2)
        return Usage();
    std::map<std::string, std::string> opt;
    std::string document;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            if (a != "--layout" && a != "--preview" && a != "--pages" && a != "--pdf" && a != "--print" && a != "--range" &&
                a != "--params" && a != "--program-folder" && a != "--grow-limit" && a != "--title-size")
                return Usage();
            if (i + 1 >= argc)
                return Usage();
            opt[a] = argv[++i];
        } else if (document.empty()) {
            document = a;
        } else {
            return Usage();
        }
    }
    if (document.empty())
        return Usage();
    QGuiApplication app(argc, argv);
    SetDialogs(std::make_unique<TStderrDialogs>());
    if (opt.count("--program-folder"))
        SetProgramFolder(FromLocalFileName(QString::fromStdString(opt["--program-folder"])));
    try {
        return Run(opt, document);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s\n", "Недостаточно памяти");
        return 1;
    }
}

namespace {

// Sets the address-space limit to what is mapped now plus bytes.
bool LimitGrowth(uint64_t bytes)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    uint64_t kb = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            kb = std::strtoull(line.c_str() + 7, nullptr, 10);
    const rlimit limit{rlim_t(kb * 1024 + bytes), rlim_t(kb * 1024 + bytes)};
    if (kb == 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
        std::fprintf(stderr, "cannot limit the address space\n");
        return false;
    }
    return true;
}

int Run(std::map<std::string, std::string> &opt, const std::string &document)
{
    std::ifstream in(document, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", document.c_str());
        return 2;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TStrings lines = SplitLines(bytes);

    TSpecSetParams params;
    if (opt.count("--params")) {
        TIniFile ini(FromLocalFileName(QString::fromStdString(opt["--params"])));
        params.Load(ini);
    }
    if (opt.count("--title-size")) // the size of page numbers and running titles, not in the file
        params.rgSizeFont = std::clamp(std::atoi(opt["--title-size"].c_str()), 0, 3);
    TGeneratorState state;
    IGeneratorHost host;
    if (!LayoutDocument(state, lines, params, host))
        return 1;
    if (opt.count("--layout")) {
        std::string out;
        DumpList(out, "LayoutLines", state.LayoutLines);
        DumpList(out, "PageEnds", state.PageEnds);
        DumpList(out, "PageSpans", state.PageSpans);
        DumpList(out, "BookmarkRecs", state.BookmarkRecs);
        DumpList(out, "LinkTargets", state.LinkTargets);
        if (!WriteOutput(opt["--layout"], out))
            return 1;
    }
    if (opt.count("--preview")) {
        AnsiString range = opt.count("--range") ? Utf8ToAnsi(opt["--range"]) : AnsiString();
        QDir().mkpath(QString::fromStdString(opt["--preview"]));
        TPreviewWriter writer(state, opt["--preview"]);
        if (DrawPreview(state, range, params, writer) != TGenerateResult::Shown ||
            !writer.Flush(state.PreviewImages.size()))
            return 1;
        std::string out;
        DumpList(out, "BookmarkRecs", state.BookmarkRecs);
        DumpList(out, "LinkLefts", state.LinkLefts);
        DumpList(out, "LinkTops", state.LinkTops);
        DumpList(out, "LinkRights", state.LinkRights);
        DumpList(out, "LinkBottoms", state.LinkBottoms);
        DumpList(out, "LinkRecs", state.LinkRecs);
        if (!WriteOutput(opt["--preview"] + "/links.txt", out))
            return 1;
    }
    if (opt.count("--grow-limit") && !LimitGrowth(std::strtoull(opt["--grow-limit"].c_str(), nullptr, 10) << 20))
        return 2;
    if (opt.count("--pages") || opt.count("--pdf") || opt.count("--print")) {
        AnsiString range = opt.count("--range") ? Utf8ToAnsi(opt["--range"]) : AnsiString();
        if (!range.empty()) {
            params.rgSelectSpan = params.rgSelectSpan >= 2 ? params.rgSelectSpan : 1;
            params.edSpan = range;
        }
        if (opt.count("--pages")) {
            QString dir = QString::fromStdString(opt["--pages"]);
            QDir().mkpath(dir);
            TRenderResult r = RenderPages(state, params, RenderPageList(state, params), [&](int page, const QImage &img) {
                char name[32];
                std::snprintf(name, sizeof name, "/page-%04d.png", page);
                return WritePng(dir.toStdString() + name, img);
            });
            if (r != TRenderResult::Ok)
                return 1;
        }
        if (opt.count("--print")) { // the print job that writes a PDF file (no printer here)
            TPdfFileJob job(FromLocalFileName(QString::fromStdString(opt["--print"])));
            if (PrintPages(state, params, job, Utf8ToAnsi(document)) != TRenderResult::Ok)
                return 1;
        }
        if (opt.count("--pdf")) {
            AnsiString error;
            TPdfExportOptions o;
            o.OpenWhenDone = false;
            o.FixedTime = 1700000000;
            if (ExportPdf(state, params, ExportPageList(state, params),
                          FromLocalFileName(QString::fromStdString(opt["--pdf"])), host, error, o) != TRenderResult::Ok)
                return 1;
        }
    }
    return 0;
}

} // namespace
