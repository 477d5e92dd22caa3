// Replays arbitrary bytes as a metafile onto a PDF page: the reader must reject corrupt records
// with EPdfInvalidValue and never read outside the buffer.
#include "pdf/QorPdf.h"
#include "platform/FontFactory.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char arg0[] = "fuzz";
    static char *argv[] = {arg0, nullptr};
    // The font factory's cached faces cannot be released after Qt's own teardown at exit, so
    // the replay ends before the static destructors run.
    static QGuiApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto *a = new QGuiApplication(argc, argv);
        TFontFactory::Instance();
        std::atexit([] {
            std::fflush(nullptr);
            std::_Exit(0);
        });
        return a;
    }();
    (void)app;
    TPdfDocument doc;
    doc.AddPage();
    try {
        ReplayMetafile(doc.Canvas(), std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const EPdfInvalidValue &) {
    } catch (const EPdfInvalidOperation &) {
    }
    return 0;
}
