// Formula engine timings: every reserved-function example built, measured and drawn on a
// 600-dpi page strip; and a styled text chain measured after a root font change, which must
// grow linearly with the number of runs.
#include "formula/ExprMake.h"
#include "platform/QtCanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

const char *const kReserved[] = {"Sqrt(x+1)", "Sqr(a+b)", "Log(2,x)", "Abs(x-1)", "Pow(x,n+1)", "Root(3,x)",
    "Ind(a,i+1)", "Lim(x->0,sin(x)/x)", "Func(f,x,y)", "a*Space(5)*b", "Diff(x,2)", "PDiff(x,2)", "DiffN(x,2)",
    "PDiffN(x,2)", "DiffR(y,2)", "PDiffR(u,2)", "DiffRF(f,x,2)", "PDiffRF(f,x,2)", "String(\"f(x)\")",
    "Strokes(f,2)", "Fact(n+1)", "At(f(x),x=0)", "Line(AB)", "Vect(a)", "Cap(x)", "Tilde(x)", "Points(x,2)",
    "StandL(a,bb,ccc)", "StandC(a,bb,ccc)", "StandR(a,bb,ccc)", "Matrix(2,3,x,y,x-y,x+y,z,z+y)",
    "Summa(a_i,i=1,n)", "Prod(a_i,i=1,n)", "Circ(E*dl,L)", "Int(f(x)*Diff(x),a,b)", "IntM(3,f,V)",
    "Case(1,x>0,0,x<=0)", "a*Comma(3)*b", "Brackets(0-,A+B)", "System(x+y=1,x-y=0)", "Num(0.00123456)",
    "Symbol(8721)", "Angle(ABC)"};

QImage PageStrip()
{
    QImage img(4961, 1200, QImage::Format_RGB32);
    // Qt keeps the resolution as whole dots per metre. 600 / 0.0254 is about 23622.05, and adding
    // 0.5 before the cut rounds it to 23622.
    const int dpm = int(600 / 0.0254 + 0.5);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(Qt::white);
    return img;
}

void BM_ReservedFunctions(benchmark::State &state)
{
    QImage img = PageStrip();
    TQtCanvas canvas(&img, 600);
    for (auto _ : state) {
        for (const char *text : kReserved) {
            // The tree is built anew in each pass and freed at its end, so no measurement can
            // carry over from the pass before. Building and freeing are part of the time.
            PExpr e = BuildExpr(text);
            e->SetCanvas(&canvas);
            e->SetFontSize(12);
            benchmark::DoNotOptimize(e->GetWidth() + e->GetHeight());
            e->Draw(100, 100, 0, 0);
        }
    }
    // Dividing the time of one iteration by this count gives the mean time per formula.
    state.counters["formulas"] = double(std::size(kReserved));
}
BENCHMARK(BM_ReservedFunctions)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_StyledChainFontChange(benchmark::State &state)
{
    QImage img = PageStrip();
    TQtCanvas canvas(&img, 600);
    const int runs = int(state.range(0));
    auto first = std::make_unique<TExprCustomText>("word ", TFontStyles(fsBold));
    // tail points to the last run, which is owned through the links from first. Appending there
    // spares a walk from the head for every run, and first may only be moved into the chain once
    // the list is complete.
    TExprClass *tail = first.get();
    for (int i = 1; i < runs; ++i) {
        PExpr run;
        // The kinds alternate so that neighbours differ in style. Five runs give bold, variable,
        // italic underlined, bold underlined, plain.
        switch (i % 4) {
        case 0: run = std::make_unique<TExprSimple>("plain "); break;
        case 1: run = std::make_unique<TExprVar>("x "); break;
        case 2: run = std::make_unique<TExprItalUnderText>("styled ", TFontStyles(fsItalic | fsUnderline)); break;
        default: run = std::make_unique<TExprBoldUnderText>("run ", TFontStyles(fsBold | fsUnderline)); break;
        }
        tail->SetNext(std::move(run));
        tail = tail->Next.get();
    }
    TExprChain chain(std::move(first));
    chain.SetCanvas(&canvas);
    int size = 11;
    for (auto _ : state) {
        // The size flips between 11 and 12, so every pass sets a value different from the last
        // one; the first pass sets 12.
        size = size == 11 ? 12 : 11;
        chain.SetFontSize(size); // root font change: every run is stale again
        benchmark::DoNotOptimize(chain.GetWidth() + chain.GetHeight() + chain.GetMidLineUp());
    }
    state.SetComplexityN(runs);
}
// The sizes double from 1000 to 16000 runs, and the library fits the times to a straight line. A
// poor fit shows in the reported error but does not fail the run.
BENCHMARK(BM_StyledChainFontChange)->RangeMultiplier(2)->Range(1000, 16000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when the application object is constructed, so the variable has to be
    // set before it. A value already present is kept.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
