// Writes N = 1, 10 and 50 A4 pages of 600-dpi page images (text-like and photo-like) the way
// the export does, and the same pages through QPdfWriter as the reference. Every run happens
// in a child process: its time, file size and peak resident memory are reported per page.
#include "pdf/QorPdf.h"

#include <QGuiApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kW = 4961, kH = 7016;

// Solid bars stand for words: 30 to 179 pixels wide, 25 apart. The last of the 110 lines starts at
// 400 + 109 * 58 = 6722 and ends above the page's lower edge at 7016.
QImage TextLike()
{
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    std::mt19937 gen(1);
    for (int line = 0; line < 110; ++line) {
        int y = 400 + line * 58;
        for (int x = 400; x < kW - 400;) {
            int w = 30 + int(gen() % 150);
            p.fillRect(x, y, w, 36, QColor(20, 20, 20));
            x += w + 25;
        }
    }
    return img;
}

// Anti-aliased text as the generator renders it at 600 dpi: about 40 lines of 11-point words.
QImage RealText(int fromY = 0, int toY = kH)
{
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font("Liberation Serif");
    font.setPixelSize(92);
    p.setFont(font);
    p.setPen(Qt::black);
    std::mt19937 gen(3);
    // y is the text baseline. A full page runs from 500 to 6500; with toY at 3508, as Mixed asks,
    // the last baseline is 3500.
    for (int y = std::max(fromY, 500); y < std::min(toY, kH - 400); y += 150) {
        QString text;
        while (text.size() < 70) {
            int len = 2 + int(gen() % 9);
            for (int k = 0; k < len; ++k)
                text += QChar(char16_t(u'a' + gen() % 26));
            text += ' ';
        }
        p.drawText(400, y, text);
    }
    return img;
}

QImage PhotoLike()
{
    QImage img(kW, kH, QImage::Format_RGB32);
    std::mt19937 gen(2);
    for (int y = 0; y < kH; ++y) {
        auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < kW; ++x) {
            // Noise of 0 to 3 keeps neighbouring pixels from forming long equal runs. The
            // gradients stay within a byte without wrapping: red reaches 4960 / 20 + 3 = 251,
            // green 7015 / 28 + 3 = 253, blue about 231.
            int n = int(gen() & 3);
            row[x] = qRgb((x / 20 + n) & 255, (y / 28 + n) & 255, int(128 + 100 * std::sin(x * 0.002 + y * 0.003)) + n);
        }
    }
    return img;
}

// Text on the upper half, a picture on the lower half.
QImage Mixed()
{
    QImage img = RealText(0, kH / 2);
    QImage photo = PhotoLike();
    QPainter p(&img);
    p.drawImage(QPoint(0, kH / 2), photo, QRect(0, kH / 2, kW, kH - kH / 2));
    return img;
}

// The numeric values also name the exported pictures, page-0.png to page-3.png, so reordering the
// kinds renames those files.
enum TPageKind { pkBlocks, pkText, pkPhoto, pkMixed };

QImage PageKind(TPageKind kind)
{
    switch (kind) {
    case pkBlocks:
        return TextLike();
    case pkText:
        return RealText();
    case pkPhoto:
        return PhotoLike();
    default:
        return Mixed();
    }
}

// Every page differs (as rendered pages do), so that no writer can reuse an earlier image.
QImage PageOf(const QImage &base, int i)
{
    // The deep copy leaves base unchanged for the next page. Both writers call this inside the
    // timed part, so its cost falls on both alike.
    QImage page = base.copy();
    page.setPixel(i % kW, 0, qRgb(i & 255, 0, 0));
    return page;
}

void WriteOurs(const QImage &base, int n, const std::string &file)
{
    TPdfDocumentGDI doc;
    TPdfFileStream out(file);
    doc.SaveToStreamDirectBegin(out);
    doc.SetDefaultPageWidth(595);
    doc.SetDefaultPageHeight(842);
    for (int i = 0; i < n; ++i) {
        TPdfPage *p = doc.AddPage();
        char name[16];
        std::snprintf(name, sizeof name, "Image%02d", i);
        // The name given here is the one DrawXObject looks up below, so both take it from the same
        // buffer; page 7 uses Image07.
        doc.AddXObject(name, new TPdfImage(&doc, PageOf(base, i), true));
        doc.Canvas().DrawXObject(0, 0, p->PageWidth(), p->PageHeight(), 0, 0, 595, 842, name);
        doc.SaveToStreamDirectPageFlush();
    }
    doc.SaveToStreamDirectEnd();
    out.Close();
}

void WriteQt(const QImage &base, int n, const std::string &file)
{
    QPdfWriter w(QString::fromStdString(file));
    w.setPageSize(QPageSize(QPageSize::A4));
    // At 600 dpi and without margins one image pixel covers one device unit, so the kW by kH
    // rectangle fills the page.
    w.setResolution(600);
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    for (int i = 0; i < n; ++i) {
        // The painter starts on a first page of its own, so a new one is needed just between
        // pages. p is destroyed before w, which completes the file before the caller asks for its
        // size.
        if (i)
            w.newPage();
        p.drawImage(QRect(0, 0, kW, kH), PageOf(base, i));
    }
}

struct TRun {
    double Seconds = 0;
    double Bytes = 0;
    double PeakMB = 0;
};

// The page image is made in the child before the clock starts; its memory counts in the peak.
TRun InChild(bool qt, TPageKind kind, int n)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    // The name is built before the fork, so it carries the parent's process id.
    std::string file = (std::filesystem::temp_directory_path() / ("scx_bench_" + std::to_string(getpid()) + ".pdf")).string();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        QImage page = PageKind(kind);
        if (const char *dir = getenv("SCX_BENCH_PNG_DIR")) // the same pixels for other writers
            page.save(QString::fromUtf8(dir) + QString("/page-%1.png").arg(int(kind)));
        auto t0 = std::chrono::steady_clock::now();
        qt ? WriteQt(page, n, file) : WriteOurs(page, n, file);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double bytes = double(std::filesystem::file_size(file));
        double out[2] = {s, bytes};
        (void)!write(fds[1], out, sizeof out);
        std::filesystem::remove(file);
        // _exit skips the exit handlers and static destructors inherited from the parent, which
        // still owns that state.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes the read return end of
    // file and leaves the zeros in place; otherwise the read would wait forever.
    close(fds[1]);
    double in[2] = {0, 0};
    (void)!read(fds[0], in, sizeof in);
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    // Linux reports ru_maxrss in kilobytes, hence the division to get megabytes.
    return {in[0], in[1], ru.ru_maxrss / 1024.0};
}

void Bench(benchmark::State &state, bool qt, TPageKind kind)
{
    int n = int(state.range(0));
    TRun r;
    for (auto _ : state) {
        r = InChild(qt, kind, n);
        // Reports the child's own measurement, which leaves out the fork and the drawing of the
        // base picture. 2.5 seconds for 10 pages become 250 ms_per_page.
        state.SetIterationTime(r.Seconds);
    }
    state.counters["ms_per_page"] = r.Seconds * 1000 / n;
    state.counters["bytes_per_page"] = r.Bytes / n;
    state.counters["peak_MB"] = r.PeakMB;
}

// The plain Text pair uses the solid bars of pkBlocks; glyphs drawn with a font are in
// OursRealText.
void OursText(benchmark::State &s) { Bench(s, false, pkBlocks); }
void QtText(benchmark::State &s) { Bench(s, true, pkBlocks); }
void OursPhoto(benchmark::State &s) { Bench(s, false, pkPhoto); }
void QtPhoto(benchmark::State &s) { Bench(s, true, pkPhoto); }
void OursRealText(benchmark::State &s) { Bench(s, false, pkText); }
void OursMixed(benchmark::State &s) { Bench(s, false, pkMixed); }

} // namespace

BENCHMARK(OursText)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(QtText)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursPhoto)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(QtPhoto)->Arg(1)->Arg(10)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// anti-aliased text and a half-text, half-picture page (PNG predictors matter here)
BENCHMARK(OursRealText)->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursMixed)->Arg(1)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must come before QGuiApplication, which picks its platform plugin on construction. The final
    // 0 keeps a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
