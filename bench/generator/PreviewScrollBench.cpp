// Scrolling through the preview: each step moves the view by a third of a page and paints it.
// Only the visible page images are painted, and images far from the view are dropped and drawn
// again when scrolled back, so the cost of a step should not grow with the number of pages
// shown (compare 30 and 300), while the images kept stay at the cap.
#include "generator/SelectDocShow.h"
#include "generator/ShowfileC.h"
#include "platform/Dialogs.h"
#include "platform/ModalForms.h"
#include "platform/ProgramFolder.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

TStrings Pages(int n)
{
    TStrings doc;
    for (int p = 1; p <= n; ++p) {
        if (p > 1)
            doc.push_back("[pg]");
        doc.push_back(Ansi("Страница ") + std::to_string(p) + Ansi(" с формулой [s]x^2+y^2[/s] и текстом."));
    }
    return doc;
}

void BM_PreviewScroll(benchmark::State &state)
{
    const int pages = int(state.range(0));
    SetModalFormHook([](QDialog &) { return int(mrOk); });
    if (ShowDocument(Pages(pages), "bench.txt") != TGenerateResult::Shown) {
        state.SkipWithError("the document was not shown");
        return;
    }
    TFormShowFileC *f = FormShowFileC;
    QScrollBar *bar = f->ScrollBox1->verticalScrollBar();
    const int step = GeneratorState().PageHeightPx / 3;
    int y = 0;
    for (auto _ : state) {
        y = y + step > bar->maximum() ? 0 : y + step;
        bar->setValue(y);
        QCoreApplication::processEvents(); // re-draws of dropped images
        benchmark::DoNotOptimize(f->ScrollBox1->viewport()->grab());
    }
    state.counters["kept_images"] = f->KeptImageCount();
    CloseGeneratorWindows(3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetModalFormHook({});
}
BENCHMARK(BM_PreviewScroll)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QTemporaryDir settings; // the parameters window reads and writes its settings here
    SetProgramFolder(Ansi(settings.path().toStdString()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
