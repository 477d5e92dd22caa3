// The main window's Show command on one document, through the real preview window: time from the
// start of the pass until the first page's image is there, and the peak memory of the process.
//
//   show_bench DOCUMENT.txt [--program-folder DIR]
//
// Prints one line: pages, seconds, peak MB. Exit 1 when the document was not shown.
#include "generator/SelectDocShow.h"
#include "generator/ShowfileC.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"
#include "platform/ModalForms.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--program-folder")) {
        std::fprintf(stderr, "usage: show_bench DOCUMENT.txt [--program-folder DIR]\n");
        return 2;
    }
    QApplication app(argc, argv);
    SetDialogs(std::make_unique<TScriptedDialogs>());
    if (argc == 4)
        SetProgramFolder(FromLocalFileName(QString::fromLocal8Bit(argv[3])));
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TStrings lines = SplitLines(bytes);
    SetModalFormHook([](QDialog &) { return int(mrOk); }); // the page choice: all pages

    const auto t0 = std::chrono::steady_clock::now();
    if (ShowDocument(lines, "bench.txt") != TGenerateResult::Shown)
        return 1;
    TFormShowFileC *f = FormShowFileC;
    while (!f->SlotImage(1))
        QCoreApplication::processEvents();
    const auto t1 = std::chrono::steady_clock::now();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("show pages=%d seconds=%.2f peak_mb=%ld\n", GeneratorState().PageCount,
                std::chrono::duration<double>(t1 - t0).count(), u.ru_maxrss / 1024);
    CloseGeneratorWindows(3);
    return 0;
}
