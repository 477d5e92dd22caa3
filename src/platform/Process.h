// Starting outside programs (Ghostscript for the PDF merge, helpers in tests).
//
// Program and arguments are 1251 text, passed as an argument list: no shell, no quoting, each
// argument reaches the program as one argv entry. The program name is mapped as in Paths.h when
// it contains a "/" or "\"; a bare name is looked up on PATH.
#pragma once

#include "platform/AnsiString.h"

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

struct TProcessResult {
    bool Started = false;   // false: the program could not be started (see Error)
    bool TimedOut = false;  // killed after the timeout
    bool Crashed = false;   // ended by a signal (also after a timeout or a cancel)
    bool Cancelled = false; // killed because the caller cancelled the run
    int ExitCode = -1;      // valid when started and neither timed out nor crashed
    std::string StdOut;     // raw bytes as the program wrote them
    std::string StdErr;
    AnsiString Error;       // why it failed to start or to finish
};

// Runs the program, waits at most timeoutMs (negative: no limit), and captures its output. The
// program is killed when this process ends (also by a signal) while it runs.
// workDir empty: the current folder. stdinData is written to its standard input, then closed.
TProcessResult RunProcess(const AnsiString &program, const std::vector<AnsiString> &args, int timeoutMs,
                          const AnsiString &workDir = {}, const std::string &stdinData = {});

// A run that leaves the window alive: see RunProcessResponsive.
struct TProcessRun {
    int TimeoutMs = -1;      // negative: no limit
    AnsiString WorkDir;      // empty: the current folder
    std::string StdinData;   // written to standard input, which is then closed
    // Asked every PollMs while the program runs; true kills it and ends the run as cancelled.
    // Callers with an Esc-cancellable operation pass EscPressed.
    std::function<bool()> Cancel;
    int PollMs = 50;
};

// Runs the program like RunProcess, but the thread's event loop keeps running meanwhile (windows
// repaint, timers fire, input is delivered, so callers guard against re-entry) and the run can be
// cancelled. Without an application object the events are not processed, only the checks made.
TProcessResult RunProcessResponsive(const AnsiString &program, const std::vector<AnsiString> &args,
                                    const TProcessRun &run);

// Starts the program and returns at once; it keeps running on its own. False with *error set
// when it could not be started.
bool StartDetached(const AnsiString &program, const std::vector<AnsiString> &args, const AnsiString &workDir,
                   AnsiString *error = nullptr);

// The Ghostscript executable: "gs" in the program's GSFILES folder when it is there, otherwise
// "gs" found on PATH; empty when there is none.
AnsiString GhostscriptExecutable();

// The cores this process may run on (its affinity mask, as taskset sets it), at least 1.
unsigned UsableCores();

// The bytes this process may still take: the least of what its address-space limit (RLIMIT_AS),
// its control group's memory limit and the machine's available memory leave. UINT64_MAX when
// none of them is known.
uint64_t AvailableMemory();

// Runs part(0) .. part(count - 1) side by side: part 0 on the calling thread, each other part on
// a thread of its own (a small stack: parts are short loops over memory, not deep calls). A thread
// that cannot be started (no memory for its stack, a limit on threads) only means fewer at once:
// its part runs on the calling thread. Returns when every part has run; the first exception a
// part threw is thrown again then.
void RunParts(unsigned count, const std::function<void(unsigned part)> &part);

// Runs task on a thread of its own, or at once on the calling thread when no thread can be
// started; the future holds its result or its exception either way.
template <class F>
std::future<std::invoke_result_t<F &>> StartTask(F task)
{
    try {
        return std::async(std::launch::async, task);
    } catch (const std::system_error &) {
    }
    std::packaged_task<std::invoke_result_t<F &>()> now(std::move(task));
    auto result = now.get_future();
    now();
    return result;
}

// Keeps the heap of a process that makes page images compact: big blocks are mapped apart and
// given back when freed, and threads share few malloc arenas (one only under an address-space
// limit, where each further arena would reserve 64 MB of it). Best called before threads start.
void KeepHeapCompact();

// Qt's painter and image code hand parts of large fills and conversions to Qt's global thread
// pool and wait for them; a pool thread that cannot be started (no memory for its stack) loses
// its part, and the drawing waits forever. While one of these lives, the pool keeps a fixed set
// of threads (small stacks, at most one a usable core, as many as memory leaves room for)
// started and never starts another. Nested ones share the first one's threads. When not even one
// can be started the drawing goes on as before: text needs none, a large fill would wait.
class TDrawingThreads {
public:
    TDrawingThreads();
    ~TDrawingThreads();
    TDrawingThreads(const TDrawingThreads &) = delete;
    TDrawingThreads &operator=(const TDrawingThreads &) = delete;
};
