// Starting outside programs (Ghostscript for the PDF merge, helpers in tests).
//
// Program and arguments are 1251 text, passed as an argument list: no shell, no quoting, each
// argument reaches the program as one argv entry. The program name is mapped as in Paths.h when
// it contains a "/" or "\"; a bare name is looked up on PATH.
#pragma once

#include "platform/AnsiString.h"

#include <string>
#include <vector>

struct TProcessResult {
    bool Started = false;   // false: the program could not be started (see Error)
    bool TimedOut = false;  // killed after the timeout
    bool Crashed = false;   // ended by a signal (also after a timeout)
    int ExitCode = -1;      // valid when started and neither timed out nor crashed
    std::string StdOut;     // raw bytes as the program wrote them
    std::string StdErr;
    AnsiString Error;       // why it failed to start or to finish
};

// Runs the program, waits at most timeoutMs (negative: no limit), and captures its output.
// workDir empty: the current folder. stdinData is written to its standard input, then closed.
TProcessResult RunProcess(const AnsiString &program, const std::vector<AnsiString> &args, int timeoutMs,
                          const AnsiString &workDir = {}, const std::string &stdinData = {});

// Starts the program and returns at once; it keeps running on its own. False with *error set
// when it could not be started.
bool StartDetached(const AnsiString &program, const std::vector<AnsiString> &args, const AnsiString &workDir,
                   AnsiString *error = nullptr);

// The Ghostscript executable: "gs" in the program's GSFILES folder when it is there, otherwise
// "gs" found on PATH; empty when there is none.
AnsiString GhostscriptExecutable();
