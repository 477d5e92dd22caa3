// Checks whole pages of a document on the preview and on paper and prints the faults found and
// the figures of its full lines. Test tooling.
//
//   page_check DOCUMENT.txt [--params INI] [--preview RANGE] [--paper RANGE|all] [--pdf]
//              [--program-folder DIR] [--verbose] [--kinds] [--title-size 0..3]
//
// --pdf exports the paper pages as PDF and holds its link rectangles to their text (qpdf and
// pdftoppm); --program-folder: where INFILES and tables are looked up (default: the tool's own
// folder); --kinds: each fault line begins with its kind, and a last line counts them by kind;
// --title-size: the size of the page numbers and running titles (0 = 11 points .. 3 = 8), which
// the parameters file does not store.
// Exit 0 when no fault is found, 1 otherwise, 2 for a bad command line.
#include "PageChecks.h"

#include "platform/AnsiString.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include "util/UfuncExtr.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

std::vector<int> Pages(const std::string &text)
{
    TStrings numbers;
    ParseNumberList(Utf8ToAnsi(text), numbers);
    std::vector<int> out;
    for (const AnsiString &n : numbers)
        out.push_back(std::atoi(n.c_str()));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string document, ini, preview, paper, folder, titleSize;
    bool verbose = false, pdf = false, kinds = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--params" || a == "--preview" || a == "--paper" || a == "--program-folder" || a == "--title-size") &&
            i + 1 < argc)
            (a == "--params"    ? ini
             : a == "--preview" ? preview
             : a == "--paper"   ? paper
             : a == "--title-size" ? titleSize
                                : folder) = argv[++i];
        else if (a == "--verbose")
            verbose = true;
        else if (a == "--pdf")
            pdf = true;
        else if (a == "--kinds")
            kinds = true;
        else if (document.empty() && a.rfind("--", 0) != 0)
            document = a;
        else {
            std::fprintf(stderr, "usage: page_check DOCUMENT.txt [--params INI] [--preview RANGE] [--paper RANGE|all] "
                                 "[--pdf] [--program-folder DIR] [--verbose] [--kinds] [--title-size 0..3]\n");
            return 2;
        }
    }
    if (document.empty())
        return 2;
    QGuiApplication app(argc, argv);
    if (!folder.empty()) {
        QString f = QDir(QString::fromStdString(folder)).absolutePath();
        SetProgramFolder(FromLocalFileName(f.endsWith('/') ? f : f + '/'));
    }
    std::ifstream in(document, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TSpecSetParams params;
    if (!ini.empty()) {
        TIniFile f(FromLocalFileName(QString::fromStdString(ini)));
        params.Load(f);
    }
    if (!titleSize.empty())
        params.rgSizeFont = std::clamp(std::atoi(titleSize.c_str()), 0, 3);
    pagecheck::TCheckOptions o;
    o.MaxFaults = 1000;
    o.Verbose = verbose;
    o.Pdf = pdf;
    o.PreviewPages = Pages(preview);
    if (paper == "all")
        o.PaperPages = {0};
    else
        o.PaperPages = Pages(paper);
    pagecheck::TReport r = pagecheck::CheckDocument(SplitLines(bytes), params, o);
    if (kinds) {
        static const char *const names[] = {"Message", "Source", "Ink",  "Words", "Style", "Gap",  "Edge",   "Devices",
                                            "Margin",  "Size",   "Markup", "Over", "Grid",  "Link", "Cut", "Column", "Place",
                                            "Indent",  "NextColumn", "Lost"};
        std::map<std::string, int> counts;
        for (size_t k = 0; k < r.Faults.size(); ++k) {
            const size_t n = size_t(r.Kinds[k]);
            const std::string name = n < std::size(names) ? names[n] : std::to_string(n);
            ++counts[name];
            r.Faults[k] = name + ": " + r.Faults[k];
        }
        std::string line = "kinds:";
        for (const auto &[name, n] : counts)
            line += " " + name + "=" + std::to_string(n);
        std::printf("%s%s\n", r.Text().c_str(), line.c_str());
    } else {
        std::printf("%s", r.Text().c_str());
    }
    return r.Faults.empty() ? 0 : 1;
}
