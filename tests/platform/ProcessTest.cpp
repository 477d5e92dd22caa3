/*
 * Starts real programs such as python3, sh and sleep and checks the result each run hands back.
 * The blocking and the responsive run are held to the same results, and the responsive one must
 * also keep Qt timers firing while it waits. Two tests form a pair: a long run, skipped unless an
 * environment variable names a pid file, and a test that starts it as a separate process and kills
 * it. The memory test forks, so its limit stays in the child.
 */
#include "platform/Process.h"

#include "platform/Paths.h"

#include "../common/ProcessEnded.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Process, ArgumentsReachTheProgramOneByOne)
{
    // Blanks, quotes and Cyrillic stay inside their argument: no shell in between.
    const std::vector<AnsiString> args = {"-c", "import sys; sys.stdout.buffer.write('|'.join(sys.argv[1:]).encode('utf-8'))",
                                          "two words", "\"quoted\"", Ansi("Файл.pdf"), "", "$HOME"};
    // In Python sys.argv[1:] leaves out the "-c" entry, so the five arguments after the script
    // remain. The empty one shows as two bars side by side.
    TProcessResult r = RunProcess("python3", args, 60000);
    ASSERT_TRUE(r.Started) << r.Error;
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.StdOut, "two words|\"quoted\"|Файл.pdf||$HOME");
}

TEST(Process, ExitCodesOutputAndStdin)
{
    struct Case {
        std::vector<AnsiString> args;
        int exitCode;
        std::string out, err;
    };
    // 255 is the highest status a program can exit with; it must not turn into the -1 of runs
    // without an exit code.
    const std::vector<Case> cases = {
        {{"-c", "exit 0"}, 0, "", ""},
        {{"-c", "echo out; echo err >&2; exit 3"}, 3, "out\n", "err\n"},
        {{"-c", "exit 255"}, 255, "", ""},
        {{"-c", "cat; exit 1"}, 1, "from stdin", ""},
    };
    for (const Case &c : cases) {
        TProcessResult r = RunProcess("/bin/sh", c.args, 30000, {}, "from stdin");
        ASSERT_TRUE(r.Started);
        EXPECT_FALSE(r.TimedOut);
        EXPECT_FALSE(r.Crashed);
        EXPECT_EQ(r.ExitCode, c.exitCode) << c.args[1];
        EXPECT_EQ(r.StdOut, c.out) << c.args[1];
        EXPECT_EQ(r.StdErr, c.err) << c.args[1];
    }
    // $$ is the shell's own pid: it dies by a signal, so there is no exit status to report.
    TProcessResult crash = RunProcess("/bin/sh", {"-c", "kill -9 $$"}, 30000);
    EXPECT_TRUE(crash.Crashed);
    EXPECT_EQ(crash.ExitCode, -1);
}

TEST(Process, TimeoutKillsAndMissingProgramFails)
{
    QElapsedTimer t;
    t.start();
    TProcessResult r = RunProcess("sleep", {"30"}, 300);
    EXPECT_TRUE(r.Started);
    EXPECT_TRUE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, -1);
    EXPECT_LT(t.elapsed(), 10000);

    TProcessResult missing = RunProcess("/no/such/program-xyz", {}, 5000);
    EXPECT_FALSE(missing.Started);
    EXPECT_FALSE(missing.Error.empty());
}

TEST(Process, ResponsiveRunKeepsTimersGoingAndCanBeCancelled)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    TProcessRun run;
    // Fifteen ticks of 10 ms take about 150 ms. The ticks need a running event loop: if the run
    // blocked it, the count would stay at 0 and this would not turn true.
    run.Cancel = [&] { return ticks >= 15; };  // the user presses Esc while the window lives on
    QElapsedTimer t;
    t.start();
    TProcessResult r = RunProcessResponsive("sleep", {"5"}, run);
    EXPECT_TRUE(r.Started);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, -1);
    EXPECT_EQ(r.Error, "cancelled");
    EXPECT_GE(ticks, 15);
    EXPECT_LT(t.elapsed(), 4000);

    // Otherwise it gives what RunProcess gives: input, output, exit code, timeout, start failure.
    run.Cancel = [] { return false; };
    // The same run object serves the later calls, so its fields carry over; the earlier Cancel
    // would fire at once, with ticks already past 15.
    run.StdinData = "from stdin";
    r = RunProcessResponsive("/bin/sh", {"-c", "cat; echo err >&2; exit 3"}, run);
    EXPECT_FALSE(r.Cancelled);
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_EQ(r.StdOut, "from stdin");
    EXPECT_EQ(r.StdErr, "err\n");
    run.StdinData.clear();
    run.TimeoutMs = 200;
    r = RunProcessResponsive("sleep", {"30"}, run);
    EXPECT_TRUE(r.TimedOut);
    EXPECT_FALSE(r.Cancelled);
    EXPECT_EQ(r.ExitCode, -1);
    EXPECT_FALSE(RunProcessResponsive("/no/such/program-xyz", {}, run).Started);
}

TEST(Process, WorkingFolderAndDetachedStart)
{
    QTemporaryDir dir;
    const AnsiString folder = FromLocalFileName(dir.path());
    TProcessResult r = RunProcess("pwd", {}, 10000, folder);
    EXPECT_EQ(r.StdOut, dir.path().toStdString() + "\n");

    ASSERT_TRUE(StartDetached("/bin/sh", {"-c", "echo done > marker.txt"}, folder));
    // A detached program gives nothing to wait on, so poll for its file: up to 200 rounds of 0.05
    // s, about 10 s. The relative name lands here only if the working folder was applied.
    for (int i = 0; i < 200 && !QFile::exists(dir.path() + "/marker.txt"); ++i)
        RunProcess("sleep", {"0.05"}, 5000);
    EXPECT_EQ(ReadWholeFile(folder + "/marker.txt").value_or(""), "done\n");

    AnsiString error;
    EXPECT_FALSE(StartDetached("/no/such/program-xyz", {}, folder, &error));
    EXPECT_FALSE(error.empty());
}

TEST(Process, GhostscriptIsFound)
{
    AnsiString gs = GhostscriptExecutable();
    ASSERT_FALSE(gs.empty()) << "gs is a run-time dependency";
    TProcessResult r = RunProcess(gs, {"--version"}, 30000);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_FALSE(r.StdOut.empty());
}

using scx_test::EndsWithin;
using scx_test::StartOwnTest;
using scx_test::WaitFor;

// Run by the test below in a process of its own: a program that would run for a minute.
TEST(Process, LongRunForTheKilledParent)
{
    const char *pidFile = getenv("SCX_PROCESS_PID_FILE");
    if (!pidFile)
        GTEST_SKIP() << "only as the killed parent below";
    // The argument after the script becomes $0, here the pid file. The pid is written to a side
    // file and then renamed, so whoever sees the file finds it complete; exec keeps the pid, so it
    // is the pid of sleep too.
    RunProcessResponsive("sh", {"-c", "echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && exec sleep 60", pidFile}, {});
}

// A program that runs for this process ends with it, also when this process is killed outright.
TEST(Process, AProgramEndsWithAKilledParent)
{
    QTemporaryDir dir;
    const QString pidFile = dir.path() + "/pid";
    const pid_t parent = StartOwnTest("Process.LongRunForTheKilledParent", "SCX_PROCESS_PID_FILE", pidFile);
    WaitFor([&] { return QFile::exists(pidFile); }, 30000);
    QFile f(pidFile);
    // A missing or unreadable file gives 0. That is asserted only after the parent has been killed
    // and reaped, so this failure does not leave the parent running.
    const pid_t program = f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
    // SIGKILL cannot be caught, so the parent gets no chance to stop its program itself.
    ASSERT_EQ(kill(parent, SIGKILL), 0);
    ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
    ASSERT_GT(program, 0);
    EXPECT_TRUE(EndsWithin(program, 5000)) << "the program runs on after its parent was killed";
}

// The memory left under an address-space limit is what the limit leaves beyond what is mapped.
TEST(Process, AvailableMemoryFollowsTheAddressSpaceLimit)
{
    const uint64_t unlimited = AvailableMemory();
    EXPECT_GT(unlimited, uint64_t(64) << 20) << "the machine's available memory";
    const pid_t child = fork();
    if (child == 0) {
        std::FILE *status = std::fopen("/proc/self/status", "r");
        char line[256];
        unsigned long long kb = 0;
        while (status && std::fgets(line, sizeof line, status) && std::sscanf(line, "VmSize: %llu", &kb) != 1) {
        }
        struct rlimit limit {};
        // Today's size plus 256 MiB: a VmSize of 100000 kB gives 102400000 + 268435456 = 370835456
        // bytes.
        limit.rlim_cur = limit.rlim_max = rlim_t(kb * 1024 + (uint64_t(256) << 20));
        if (kb == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        const uint64_t left = AvailableMemory();
        _exit(left <= (uint64_t(256) << 20) && left > (uint64_t(200) << 20) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The raw wait status is printed: 256 means a wrong figure (exit 1), 768 that the limit could
    // not be set up (exit 3).
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
