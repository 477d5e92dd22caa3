// Generator benchmark: one case per process, so that peak memory is the case's own.
//   generator_bench layout N        phase 1 of an N-page document; phase 2 of its last page
//   generator_bench preview N       phase 2 of all N pages
//   generator_bench export N FILE   PDF export of N pages
//   generator_bench longword N [para|list|plain|link]
//                                   phase 1 of a document with one word of N characters and no blank
//                                   (a pasted base64 picture, a hex dump) in a paragraph, a list
//                                   item, a plain line with a font change or the text of a link
// Prints one line of figures.
#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sRender.h"
#include "platform/AnsiString.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"

#include <QFileInfo>
#include <QGuiApplication>

#include "BenchTiming.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace {

using namespace bench_timing;

// About `pages` pages of text with formulas, styles, links and headings.
TStrings Document(int pages)
{
    TStrings lines;
    const int paragraphs = pages * 7;
    for (int p = 0; p < paragraphs; ++p) {
        if (p % 15 == 0)
            lines.push_back(Ansi("[m](sec" + std::to_string(p) + ")[h1]Раздел " + std::to_string(p / 15 + 1) + "[/h]"));
        std::string text = "[p]Абзац номер " + std::to_string(p) +
                           " содержит [b]полужирный[/b] и [i]курсивный[/i] текст, формулу [s]x^2+y^2=r^2[/s], "
                           "дробь [s](a+b)/(c+d)[/s] и ссылку [r](bmark:sec0,\"в начало\"). ";
        for (int k = 0; k < 4; ++k)
            text += "Обычный текст абзаца продолжается, чтобы заполнить несколько строк страницы и проверить "
                    "перенос длинных слов: электроэнергетика, высокопроизводительный. ";
        lines.push_back(Ansi(text + "[/p]"));
    }
    return lines;
}

// A word of `chars` characters and no blank, in a paragraph, a list item or a plain line with a
// font change.
TStrings LongWordDocument(size_t chars, const std::string &where)
{
    const std::string letters = Ansi("абвгдежзиклмнопрстуфхцчшщэюя0123456789");
    std::string word;
    word.reserve(chars);
    for (size_t k = 0; k < chars; ++k)
        word += letters[k % letters.size()];
    if (where == "list")
        return {Ansi("[l](type=\"1\" lidelim=\".\")"), Ansi("[li] Пункт списка: ") + word + Ansi(" конец пункта."),
                "[/l]"};
    if (where == "plain")
        return {Ansi("Команда [fn](Cur)") + word + Ansi("[fn](0) и конец строки.")};
    if (where == "link")
        return {Ansi("[p]Ссылка [r](https://example.org/page,\"") + word + Ansi("\") и затем текст.[/p]")};
    return {Ansi("[p]Из журнала скопирована строка ") + word + Ansi(" и затем текст.[/p]")};
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc < 3)
        return 2;
    std::string mode = argv[1];
    int n = std::atoi(argv[2]);
    QGuiApplication app(argc, argv);
    SetDialogs(std::make_unique<TScriptedDialogs>());
    TStrings doc = mode == "longword" ? LongWordDocument(size_t(n), argc > 3 ? argv[3] : "para") : Document(n);
    TGeneratorState state;
    TSpecSetParams params;
    IGeneratorHost host;
    auto t0 = Clock::now();
    if (!LayoutDocument(state, doc, params, host))
        return 1;
    auto t1 = Clock::now();
    int pages = int(state.PageEnds.size());
    if (mode == "longword") {
        std::printf("longword chars=%d where=%s pages=%d layout_ms=%.1f peak_mb=%ld\n", n, argc > 3 ? argv[3] : "para",
                    pages, Ms(t0, t1), PeakMb());
    } else if (mode == "layout") {
        DrawPreview(state, std::to_string(pages), params, host);
        auto t2 = Clock::now();
        std::printf("layout pages=%d phase1_ms_per_page=%.2f pages_per_s=%.1f last_page_preview_ms=%.1f peak_mb=%ld\n",
                    pages, Ms(t0, t1) / pages, pages / (Ms(t0, t1) / 1000), Ms(t1, t2), PeakMb());
    } else if (mode == "preview") {
        DrawPreview(state, "", params, host);
        auto t2 = Clock::now();
        std::printf("preview pages=%d phase2_ms_per_page=%.2f peak_mb=%ld\n", pages, Ms(t1, t2) / pages, PeakMb());
    } else if (mode == "render") {
        params.rgSelectSpan = 1;
        params.edSpan = "1-" + std::to_string(n);
        auto t2 = Clock::now();
        RenderPages(state, params, RenderPageList(state, params), [](int, const QImage &) { return true; });
        auto t3 = Clock::now();
        std::printf("render pages=%d ms_per_page=%.0f peak_mb=%ld\n", std::min(n, pages), Ms(t2, t3) / std::min(n, pages),
                    PeakMb());
    } else if (mode == "export" && argc > 3) {
        params.rgSelectSpan = 1;
        params.edSpan = "1-" + std::to_string(n);
        AnsiString error;
        TPdfExportOptions o;
        o.OpenWhenDone = false;
        auto t2 = Clock::now();
        TRenderResult r = ExportPdf(state, params, ExportPageList(state, params), FromLocalFileName(argv[3]), host,
                                    error, o);
        auto t3 = Clock::now();
        int exported = std::min(n, pages);
        long bytes = long(QFileInfo(argv[3]).size());
        std::printf("export pages=%d ok=%d total_s=%.2f ms_per_page=%.0f bytes_per_page=%ld peak_mb=%ld\n", exported,
                    r == TRenderResult::Ok, Ms(t2, t3) / 1000, Ms(t2, t3) / exported, bytes / std::max(1, exported),
                    PeakMb());
    } else {
        return 2;
    }
    return 0;
}
