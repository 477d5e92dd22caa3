// Bracket matching and quote-aware search over long lines with nesting and quoted decoys.
// Both run on every line of a generation and on every edited line, so time(4n)/time(n) should
// stay near 4, also when every tag argument of a line is matched.
#include "util/UfuncExtr.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// "(" + repeated "f(a, \"x)(y;\", [b](c(d)e)) " + ")": the outer close is the last character.
std::string NestedLine(size_t length)
{
    const std::string unit = "f(a, \"x)(y;\", [b](c(d)e)) ";
    std::string line = "(";
    while (line.size() + unit.size() + 1 < length)
        line += unit;
    line.append(length - 1 - line.size(), ' ');
    line += ')';
    return line;
}

// Quoted separators everywhere, the one outside quotes at the very end.
std::string QuotedLine(size_t length)
{
    const std::string unit = "\"a;b\" x ";
    std::string line;
    while (line.size() + unit.size() + 1 < length)
        line += unit;
    line.append(length - 1 - line.size(), ' ');
    line += ';';
    return line;
}

void BM_FindClosingBracket(benchmark::State &state)
{
    const std::string line = NestedLine(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(FindClosingBracket(line, "(", ")", 1));
    if (FindClosingBracket(line, "(", ")", 1) != static_cast<int>(line.size()))
        state.SkipWithError("wrong match");
    state.SetComplexityN(state.range(0));
}

void BM_PosOutsideQuotes(benchmark::State &state)
{
    const std::string line = QuotedLine(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PosOutsideQuotes(";", line));
    if (PosOutsideQuotes(";", line) != static_cast<int>(line.size()))
        state.SkipWithError("wrong match");
    state.SetComplexityN(state.range(0));
}

// The editor's and the generator's use: one call for every tag argument of the line.
void BM_FindClosingBracketEveryTag(benchmark::State &state)
{
    const std::string line = NestedLine(static_cast<size_t>(state.range(0)));
    std::vector<int> opens;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '(')
            opens.push_back(static_cast<int>(i) + 1);
    for (auto _ : state)
        for (int p : opens)
            benchmark::DoNotOptimize(FindClosingBracket(line, "(", ")", p));
    state.SetComplexityN(state.range(0));
}

// Reference: the textbook reading that recounts the quotes before every candidate.
int RecountingPosOutsideQuotes(char sep, const std::string &text)
{
    for (size_t p = text.find(sep); p != std::string::npos; p = text.find(sep, p + 1)) {
        size_t quotes = 0;
        for (size_t i = 0; i < p; ++i)
            quotes += text[i] == '"';
        if (quotes % 2 == 0)
            return static_cast<int>(p) + 1;
    }
    return 0;
}

void BM_PosOutsideQuotesRecounting(benchmark::State &state)
{
    const std::string line = QuotedLine(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RecountingPosOutsideQuotes(';', line));
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_PosOutsideQuotesRecounting)->Arg(1024)->Arg(4096)->Arg(16384)->Complexity();
BENCHMARK(BM_FindClosingBracket)->Arg(1024)->Arg(4096)->Arg(16384)->Complexity();
BENCHMARK(BM_FindClosingBracketEveryTag)->Arg(1024)->Arg(4096)->Arg(16384)->Complexity();
BENCHMARK(BM_PosOutsideQuotes)->Arg(1024)->Arg(4096)->Arg(16384)->Complexity();

BENCHMARK_MAIN();
