// Child processes of a test: this test binary run again for one test, and whether a process ended.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace scx_test {

inline bool ProcessEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// Waits up to ms milliseconds for done() to hold; returns whether it did.
template <class F>
bool WaitFor(F done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        usleep(20000);
    return done();
}

// Whether the process ends within ms milliseconds; one that does not is killed.
inline bool EndsWithin(pid_t pid, int ms)
{
    if (WaitFor([pid] { return ProcessEnded(pid); }, ms))
        return true;
    kill(pid, SIGKILL);
    return false;
}

// Runs one test of this binary in a child process, its output dropped, with the variable name set
// to value; returns the child's pid.
inline pid_t StartOwnTest(const char *test, const char *name, const QString &value)
{
    const std::string filter = std::string("--gtest_filter=") + test;
    const QByteArray valueBytes = value.toLocal8Bit();
    const pid_t child = fork();
    if (child == 0) {
        setenv(name, valueBytes.constData(), 1);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl("/proc/self/exe", "test", filter.c_str(), nullptr);
        _exit(127);
    }
    return child;
}

} // namespace scx_test
