// What a piece of work cost the process in bytes read from files and in peak memory, from
// /proc/self: to show that a file was refused unread.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace scx_test {

// The process's counter of bytes read ("rchar") and its peak resident size in bytes ("VmHWM").
inline int64_t ProcField(const char *file, const std::string &key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(key.size()));
    return -1;
}
inline int64_t BytesReadSoFar() { return ProcField("/proc/self/io", "rchar:"); }
inline int64_t PeakMemory() { return ProcField("/proc/self/status", "VmHWM:") * 1024; }

// Runs work and tells what it read and how far it raised the peak memory.
struct TReadCost {
    int64_t Read = 0, PeakRise = 0;
};
template <class Work>
TReadCost ReadCostOf(Work work)
{
    const int64_t read = BytesReadSoFar(), peak = PeakMemory();
    work();
    return {BytesReadSoFar() - read, PeakMemory() - peak};
}

} // namespace scx_test
