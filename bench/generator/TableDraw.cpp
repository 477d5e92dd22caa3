// Draws one table file as a document holding only its tag does: the layout and the preview, and
// with "print" the pages at printer resolution too. The table benchmark (table_bench.py) runs it on each of its files
// and measures the processor time and peak memory of the whole run.
#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sRender.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <QGuiApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: table_draw FILE [print]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    TScriptedDialogsGuard dialogs;
    const AnsiString file = FromLocalFileName(QString::fromLocal8Bit(argv[1]));
    TStrings doc{"[t](\"" + file + "\")"};
    TGeneratorState state;
    TSpecSetParams params;
    IGeneratorHost host;
    int pages = 0;
    const bool laid = LayoutDocument(state, doc, params, host);
    if (laid) {
        DrawPreview(state, "", params, host);
        pages = int(state.PageEnds.size());
    }
    if (laid && argc == 3 && std::string(argv[2]) == "print") {
        params.rgSelectSpan = 1;
        params.edSpan = "1-" + std::to_string(pages);
        RenderPages(state, params, RenderPageList(state, params), [](int, const QImage &) { return true; });
    }
    std::string said;
    for (const auto &m : dialogs->Messages)
        said += " | " + AnsiToUtf8(m.Text.substr(0, 160));
    for (char &c : said)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::printf("%s pages=%d%s\n", laid ? "drawn" : "refused", pages, said.c_str());
    return 0;
}
