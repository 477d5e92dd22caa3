// Replays arbitrary bytes as a metafile onto a PDF page: the reader must reject corrupt records
// with EPdfInvalidValue and never read outside the buffer; the document is then saved and its
// structure checked (header, every cross-reference offset at its object, trailer).
#include "pdf/QorPdf.h"
#include "platform/FontFactory.h"

#include <QGuiApplication>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
void Require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "saved document is damaged: %s\n", what);
        std::abort();
    }
}

uint64_t NumberAt(const std::string &s, size_t at)
{
    uint64_t v = 0;
    if (at < s.size())
        std::from_chars(s.data() + at, s.data() + s.size(), v);
    return v;
}

void CheckSaved(const std::string &pdf)
{
    Require(pdf.rfind("%PDF-1.", 0) == 0, "header");
    Require(pdf.size() > 6 && pdf.compare(pdf.size() - 6, 6, "%%EOF\n") == 0, "end");
    size_t sx = pdf.rfind("startxref\n");
    Require(sx != std::string::npos, "startxref");
    size_t xref = NumberAt(pdf, sx + 10);
    Require(xref < pdf.size() && pdf.compare(xref, 7, "xref\n0 ") == 0, "xref address");
    size_t pos = xref + 7;
    long count = long(NumberAt(pdf, pos));
    pos = pdf.find('\n', pos) + 1;
    for (long i = 0; i < count; ++i, pos += 20) {
        Require(pos + 20 <= pdf.size(), "xref entries");
        if (pdf[pos + 17] != 'n')
            continue;
        size_t off = NumberAt(pdf, pos);
        std::string head = std::to_string(i) + " 0 obj\n";
        Require(off < pdf.size() && pdf.compare(off, head.size(), head) == 0, "object offset");
    }
}
} // namespace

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
    TPdfMemoryStream out;
    doc.SaveToStream(out);
    CheckSaved(out.Data);
    return 0;
}
