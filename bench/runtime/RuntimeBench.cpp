// JSON throughput of the support library on a 10 MB document, beside Python's json module and jq
// on the same file in the same run (their own timing of the parse or dump, reported as manual
// time). Bytes per second are the document's size over the time of one pass.
#include "pdf/QorCommons.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

// Generates one JSON document and measures parsing, writing, reformatting and escaping it with the
// support library, then has Python and jq process the same text. The document and its file copy
// are function-local statics, built on first use and shared by the benchmarks, which fetch them
// before their timed loops. The library benchmarks are timed by the framework, while the reference
// ones start a shell command through RunTimed and pass on the seconds it prints.
const std::string &Document()
{
    static const std::string doc = [] {
        std::mt19937 rng(3);
        std::string s = "[";
        while (s.size() < 10u * 1024 * 1024) {
            s += R"({"id":)" + std::to_string(rng()) + R"(,"name":"item \")" + std::to_string(rng() % 1000) +
                 R"(\" caf\u00e9","price":)" + std::to_string(rng() % 100000) + "." + std::to_string(rng() % 100) +
                 R"(,"ratio":0.)" + std::to_string(rng()) + R"(e-3,"ok":true,"tags":["a","b\tc",null],)"
                 R"("nested":{"x":-12,"y":[1,2,3,4,5]}},)";
        }
        // Each record ends in a comma, and the last one becomes the closing bracket of the array.
        // The loop runs at least once, so there is always a comma to replace.
        s.back() = ']';
        return s;
    }();
    return doc;
}

const std::string &DocumentFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/scx_runtime_bench.json";
        // The temporary stream closes at the end of this statement, so the file is fully written
        // before a command can open it.
        std::ofstream(p, std::ios::binary) << Document();
        return p;
    }();
    return path;
}

// Reads the first line the command prints as seconds, so "0.0834" gives 0.0834. The result is -1
// if the command could not be started or printed nothing. pclose runs when p goes out of scope and
// waits for the command to end.
double RunTimed(const std::string &cmd)
{
    std::unique_ptr<FILE, int (*)(FILE *)> p(popen(cmd.c_str(), "r"), pclose);
    char buf[128] = {};
    if (!p || !fgets(buf, sizeof buf, p.get()))
        return -1;
    return std::atof(buf);
}

void BM_ParseDocument(benchmark::State &state)
{
    const std::string &doc = Document();
    for (auto _ : state) {
        // Declared inside the loop, so freeing the parsed tree is part of the measured time.
        qor::TVariant v;
        if (!qor::JSONToVariant(doc, v))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

// Parsing happens once before the loop. The rate is based on the length of the text written, which
// need not equal that of the source document.
void BM_WriteDocument(benchmark::State &state)
{
    const std::string &doc = Document();
    qor::TVariant v;
    qor::JSONToVariant(doc, v);
    size_t len = 0;
    for (auto _ : state) {
        const std::string out = qor::VariantSaveJSON(v);
        len = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
}

void BM_ReformatDocument(benchmark::State &state)
{
    const std::string &doc = Document();
    for (auto _ : state) {
        // The argument is the numeric value of the writer format; the registration below runs 0
        // and 1.
        const std::string out = qor::JSONReformat(doc, qor::TJSONWriterFormat(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void BM_EscapeText(benchmark::State &state)
{
    const std::string &doc = Document();
    for (auto _ : state) {
        qor::TRawByteStringStream stream;
        qor::TTextWriter w(&stream, 65536);
        // The whole document is escaped as a single text, so its own quotes and backslashes need
        // escaping again: \" turns into \\\".
        w.AddJSONEscape(doc);
        w.FlushFinal();
        benchmark::DoNotOptimize(stream.DataString().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

// Reference tools: each reports the seconds of its own parse (or dump) of the same file.
void BM_PythonJsonLoads(benchmark::State &state)
{
    // The file is read before the clock starts, so interpreter start-up and disk access stay out
    // of the figure.
    const std::string cmd = "python3 -c \"import json,time; d=open('" + DocumentFile() +
                            "','rb').read(); t=time.perf_counter(); json.loads(d); print(time.perf_counter()-t)\"";
    for (auto _ : state)
        state.SetIterationTime(RunTimed(cmd));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}

void BM_PythonJsonDumps(benchmark::State &state)
{
    // The separators drop the spaces Python puts after commas and colons by default, giving
    // compact output.
    const std::string cmd = "python3 -c \"import json,time; v=json.load(open('" + DocumentFile() +
                            "')); t=time.perf_counter(); s=json.dumps(v,separators=(',',':')); print(time.perf_counter()-t)\"";
    for (auto _ : state)
        state.SetIterationTime(RunTimed(cmd));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}

// jq parses and writes compact output; process start-up is included (a few ms).
void BM_JqCompact(benchmark::State &state)
{
    // check=True raises an exception if jq fails, so no time is printed and RunTimed returns -1.
    const std::string cmd = "python3 -c \"import subprocess,time; t=time.perf_counter(); "
                            "subprocess.run(['jq','-c','.','" + DocumentFile() +
                            "'],stdout=subprocess.DEVNULL,check=True); print(time.perf_counter()-t)\"";
    for (auto _ : state)
        state.SetIterationTime(RunTimed(cmd));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}

} // namespace

BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReformatDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeText)->Unit(benchmark::kMillisecond);
// UseManualTime makes the framework take the seconds passed to SetIterationTime; its own clock
// would include starting the process.
BENCHMARK(BM_PythonJsonLoads)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonJsonDumps)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JqCompact)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
