// Helpers shared by the support-library tests: running outside tools and random data.
#pragma once

#include "../common/ToolRunner.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace pdfsup_test {

using scx_test::RunTool;

inline std::string RandomBytes(std::mt19937 &rng, size_t n, int alphabet = 256)
{
    std::uniform_int_distribution<int> d(0, alphabet - 1);
    std::string s(n, '\0');
    for (auto &c : s)
        c = char(d(rng));
    return s;
}

inline std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b)
        s += char(v);
    return s;
}

} // namespace pdfsup_test
