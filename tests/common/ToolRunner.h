// Runs outside tools (iconv, python3, qpdf, ...) that tests use as oracles.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace scx_test {

// Runs a shell command (a whole pipeline or list) with input on its standard input; returns its
// standard output.
inline std::string RunTool(const std::string &cmd, const std::string &input)
{
    char path[] = "/tmp/scx_tool_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE *f = fdopen(fd, "wb");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    std::string out;
    {
        std::unique_ptr<FILE, int (*)(FILE *)> p(popen(("(" + cmd + ") < " + path).c_str(), "r"), pclose);
        char buf[65536];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof buf, p.get())) > 0)
            out.append(buf, n);
    }
    std::remove(path);
    return out;
}

} // namespace scx_test
