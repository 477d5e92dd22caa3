// Show of a long document through the real preview window, measured as a user meets it:
//   preview_show_bench DOCUMENT.txt [PROGRAM_FOLDER]
// Prints the layout time (up to the page choice), the time from the page choice (all pages) to
// the first page shown, the time to scroll to pages across the document (each drawn when it
// comes into view), the images kept and the peak RSS. One line of figures.
#include "generator/ShowfileC.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"
#include "platform/ModalForms.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include "BenchTiming.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace bench_timing;

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc < 2)
        return 2;
    QApplication app(argc, argv);
    SetDialogs(std::make_unique<TScriptedDialogs>());
    if (argc > 2)
        SetProgramFolder(argv[2]);
    std::ifstream in(argv[1], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TStrings lines = SplitLines(bytes);

    const auto t0 = Clock::now();
    Clock::time_point chosen;
    SetModalFormHook([&](QDialog &) {
        chosen = Clock::now(); // the page choice: all pages
        return int(mrOk);
    });
    if (ShowDocument(lines, "bench.txt") != TGenerateResult::Shown)
        return 1;
    TFormShowFileC *f = FormShowFileC;
    f->SlotImage(1);
    QCoreApplication::processEvents();
    const auto shown = Clock::now();
    const int slotCount = f->SlotCount();
    const int h = GeneratorState().PageHeightPx;
    std::vector<double> jumps;
    for (int k = 1; k <= 20; ++k) {
        const int slot = 1 + int((long long)(slotCount - 1) * ((k * 7919) % 20) / 19);
        const auto a = Clock::now();
        f->SetScrollPos((slot - 1) * h + h / 4);
        f->SlotImage(slot);
        QCoreApplication::processEvents();
        f->ScrollBox1->viewport()->grab();
        jumps.push_back(Ms(a, Clock::now()));
    }
    std::sort(jumps.begin(), jumps.end());
    std::printf("pages=%d layout_s=%.2f first_page_ms=%.0f jump_median_ms=%.0f jump_max_ms=%.0f kept_images=%d "
                "peak_mb=%ld\n",
                slotCount, Ms(t0, chosen) / 1000, Ms(chosen, shown), jumps[jumps.size() / 2], jumps.back(),
                f->KeptImageCount(), PeakMb());
    CloseGeneratorWindows(3);
    return 0;
}
