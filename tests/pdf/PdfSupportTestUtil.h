// Helpers shared by the support-library tests: running outside tools and random data.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace pdfsup_test {

// Runs a shell command with input on its standard input; returns its standard output.
inline std::string RunTool(const std::string &cmd, const std::string &input)
{
    char path[] = "/tmp/scx_pdfsup_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE *f = fdopen(fd, "wb");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    std::string out;
    {
        std::unique_ptr<FILE, int (*)(FILE *)> p(popen((cmd + " < " + path).c_str(), "r"), pclose);
        char buf[65536];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof buf, p.get())) > 0)
            out.append(buf, n);
    }
    std::remove(path);
    return out;
}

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
