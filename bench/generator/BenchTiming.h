// Wall-clock and peak-memory readings shared by the generator benchmarks.
#pragma once

#include <chrono>
#include <sys/resource.h>

namespace bench_timing {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The process's peak resident memory so far, in MB.
inline long PeakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

} // namespace bench_timing
