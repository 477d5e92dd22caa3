// Fixed-seed random formula texts: every one gives a tree or EIncorrectExpr, and every tree can
// be measured and drawn (under the sanitizers, no report either).
#include "fuzz/ExprFuzzBody.h"

#include <gtest/gtest.h>

#include <random>

TEST(ExprFuzz, RandomTextsBuildOrFailCleanly)
{
    static const char *const pieces[] = {"a", "x1", "2", "3.5", "#1", "+", "-", "*", "/", "^", "_", "!", "`",
        "(", ")", "[", "]", "{", "}", "|", ",", " & ", "<=", "->", "+-", "...", "!(", "$", "alpha", "nabla",
        "plambda", "const", "sin(", "f(", "Sqrt(", "Root(", "Matrix(2,2,", "Summa(", "IntM(0,", "Case(",
        "Brackets((}", "System(", "Num(", "Symbol(", "String(\"", "Angle(", "Points(", "Strokes(", "Lim(",
        "DiffRF(", "Func(", "Log(", "Abs(", "Vect(", "\"", " ", "0", "Space(-5", "Comma(", "\xE6"};
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1), len(1, 24);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (size_t n = len(rng); n > 0; --n)
            text += pieces[pick(rng)];
        SCOPED_TRACE(text);
        RunFormulaInput(text);
    }
}
