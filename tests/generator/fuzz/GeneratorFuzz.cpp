// Random documents through phase 1 and the drawing of a page, with the layout invariants checked
// and, for plain text, the page checks of the preview.
#include "PageChecks.h"

#include "generator/Ufunc5s.h"
#include "generator/Ufunc5sText.h"
#include "platform/Dialogs.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Only paragraphs, headings, lists, styles, colours, links, bookmarks, breaks, blanks and
// formulas: the tags whose lines the page checks know how to read.
bool PlainText(const TStrings &lines)
{
    static const char *allowed[] = {"[p]",  "[pp]", "[/p]", "[h]", "[h1]", "[h2]", "[h3]", "[/h]",
                                    "[b]",  "[/b]", "[i]",  "[/i]", "[u]", "[/u]", "[cl](", "[r](",
                                    "[s]",  "[/s]", "[m](", "[br]", "[sp](", "[pg]", "[l](", "[li]",
                                    "[/l]"};
    for (const AnsiString &l : lines)
        for (size_t p = l.find('['); p != AnsiString::npos; p = l.find('[', p + 1)) {
            bool ok = false;
            for (const char *a : allowed)
                ok = ok || l.compare(p, std::strlen(a), a) == 0;
            if (!ok)
                return false;
        }
    return !lines.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QGuiApplication *app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char arg0[] = "fuzz";
        static char *argv[] = {arg0, nullptr};
        auto *a = new QGuiApplication(argc, argv);
        SetDialogs(std::make_unique<TScriptedDialogs>());
        return a;
    }();
    (void)app;
    // Long words, long lines and many pages are inputs too; scripts/fuzz.sh bounds the time and
    // memory each may take.
    if (size > 128 * 1024)
        return 0;
    TStrings lines = SplitLines(std::string_view(reinterpret_cast<const char *>(data), size));
    TGeneratorState state;
    TSpecSetParams params;
    IGeneratorHost host;
    if (!LayoutDocument(state, lines, params, host))
        return 0;
    int prev = 0;
    for (const AnsiString &e : state.PageEnds) {
        int v = std::atoi(e.c_str());
        if (v <= prev)
            std::abort();
        prev = v;
    }
    if (prev != int(state.LayoutLines.size()))
        std::abort();
    size_t n = state.LinkTargets.size();
    for (const TStrings *l : {&state.LinkLefts, &state.LinkRights, &state.LinkTops, &state.LinkBottoms, &state.LinkRecs})
        if (l->size() != n)
            std::abort();
    for (const AnsiString &line : state.LayoutLines) {
        // Indent, size and font lines are state, never drawn, and an object's line holds its
        // attributes: what they hold is no link (read as the drawing reads them).
        const AnsiString t = TrimLeft(line);
        if (gen::StartsAny(t, {"[sh]", "[sz]", "[fn]"}) || gen::StartsAny(line, {"[o]", "[/o]"}))
            continue;
        for (size_t p = 0; (p = line.find("[r](", p)) != AnsiString::npos; p += 4) {
            // Indexed short forms only: a link inside a font-tag line is never drawn.
            if (p + 4 >= line.size() || line[p + 4] < '0' || line[p + 4] > '9')
                continue;
            int index = std::atoi(line.c_str() + p + 4);
            if (index < 0 || size_t(index) >= n)
                std::abort();
        }
    }
    // Every list span is closed and inside the document.
    for (int k = 1; k <= int(state.PageSpans.size()); ++k) {
        int from = 0, to = 0;
        if (state.PageSpans[size_t(k - 1)].find('-') == AnsiString::npos ||
            !GetSpanBounds(state.PageSpans, k, from, to) || from < 1 || to < from || to > state.PageCount)
            std::abort();
    }
    DrawPreview(state, "1", params, host);
    // Text of paragraphs, headings and lists alone reads right on its first pages: the layout
    // keeps the source's characters and styles, every laid-out line is drawn with them, no ink
    // outside the text area, full lines on the edge with even gaps, no words glued, no line past
    // the margin, every line at its size, no tag drawn as text, none across a line, none over
    // another. Some small inputs are also rendered on paper (slow at 600 dpi), the preview and the
    // page to break alike. (A random document may be invalid: its messages are no finding.)
    if (PlainText(lines)) {
        pagecheck::TCheckOptions o;
        o.PreviewPages = {1, 2};
        o.ValidDocument = false;
        uint32_t hash = 2166136261u;
        for (size_t k = 0; k < size; ++k)
            hash = (hash ^ data[k]) * 16777619u;
        if (size <= 4096 && hash % 8 == 0)
            o.PaperPages = {1};
        pagecheck::TReport r = pagecheck::CheckDocument(lines, TSpecSetParams{}, o);
        using pagecheck::TFault;
        std::vector<std::string> f = r.Of({TFault::Source, TFault::Ink, TFault::Words, TFault::Style, TFault::Gap,
                                           TFault::Edge, TFault::Devices, TFault::Margin, TFault::Size,
                                           TFault::Markup, TFault::Grid, TFault::Over});
        if (!f.empty()) {
            std::fprintf(stderr, "%s", r.Text().c_str());
            // The input, every byte outside printable ASCII escaped (a NUL would end the text).
            std::string shown;
            for (size_t k = 0; k < size; ++k) {
                const unsigned char c = data[k];
                char buf[8];
                if (c == '\n')
                    shown += "\\n\n";
                else if (c == '\\')
                    shown += "\\\\";
                else if (c >= 0x20 && c < 0x7F)
                    shown += char(c);
                else {
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    shown += buf;
                }
            }
            std::fprintf(stderr, "input (%zu bytes):\n%s\n", size, shown.c_str());
            std::abort();
        }
    }
    return 0;
}
