// A disk that fills up part-way, for the length of a scope: writes that would make a file larger
// than the limit fail with EFBIG (RLIMIT_FSIZE, with SIGXFSZ ignored so that the process lives
// on). The limit and the signal's handling are restored on destruction, so the rest of the test
// process is unharmed.
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/resource.h>

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(size_t bytes)
    {
        OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &Old) != 0)
            return;
        rlimit small = Old;
        small.rlim_cur = rlim_t(bytes);
        Set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~TFileSizeLimit()
    {
        if (Set)
            setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, OldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;
    bool Active() const { return Set; }

private:
    rlimit Old{};
    void (*OldHandler)(int) = SIG_DFL;
    bool Set = false;
};
