#include "platform/Process.h"

#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <sched.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

namespace {

QString ProgramName(const AnsiString &program)
{
    if (program.find('/') != AnsiString::npos || program.find('\\') != AnsiString::npos)
        return LocalFileName(program);
    return ToQStringRaw(program);
}

QStringList Arguments(const std::vector<AnsiString> &args)
{
    QStringList list;
    for (const auto &a : args)
        list << ToQStringRaw(a);
    return list;
}

std::string Bytes(const QByteArray &b)
{
    return std::string(b.constData(), size_t(b.size()));
}

// Starts the program with its input written and closed; false with r.Error set when it could not
// be started.
bool Start(QProcess &p, TProcessResult &r, const AnsiString &program, const std::vector<AnsiString> &args,
           int timeoutMs, const AnsiString &workDir, const std::string &stdinData)
{
    if (!workDir.empty())
        p.setWorkingDirectory(LocalFileName(workDir));
    p.start(ProgramName(program), Arguments(args));
    if (!p.waitForStarted(timeoutMs < 0 ? -1 : std::max(timeoutMs, 1000))) {
        r.Error = FromQStringRaw(p.errorString());
        return false;
    }
    r.Started = true;
    if (!stdinData.empty())
        p.write(stdinData.data(), qint64(stdinData.size()));
    p.closeWriteChannel();
    return true;
}

// Waits for the end of a process that was killed or has ended, and takes its output and status.
void Finish(QProcess &p, TProcessResult &r)
{
    if (p.state() != QProcess::NotRunning)
        p.waitForFinished(-1);
    r.StdOut = Bytes(p.readAllStandardOutput());
    r.StdErr = Bytes(p.readAllStandardError());
    const bool stopped = r.TimedOut || r.Cancelled;
    if (r.Cancelled)
        r.Error = "cancelled";
    else if (r.TimedOut)
        r.Error = "timed out";
    if (p.exitStatus() == QProcess::CrashExit)
        r.Crashed = true;
    else if (!stopped)
        r.ExitCode = p.exitCode();
    if (r.Crashed && !stopped)
        r.Error = "crashed";
}

} // namespace

TProcessResult RunProcess(const AnsiString &program, const std::vector<AnsiString> &args, int timeoutMs,
                          const AnsiString &workDir, const std::string &stdinData)
{
    TProcessResult r;
    QProcess p;
    if (!Start(p, r, program, args, timeoutMs, workDir, stdinData))
        return r;
    if (!p.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs)) {
        r.TimedOut = true;
        p.kill();
    }
    Finish(p, r);
    return r;
}

TProcessResult RunProcessResponsive(const AnsiString &program, const std::vector<AnsiString> &args,
                                    const TProcessRun &run)
{
    TProcessResult r;
    QProcess p;
    if (!Start(p, r, program, args, run.TimeoutMs, run.WorkDir, run.StdinData))
        return r;
    QElapsedTimer clock;
    clock.start();
    const int poll = std::max(run.PollMs, 1);
    // True when the run must stop: the caller cancelled it or its time is up.
    auto stopRequested = [&] {
        if (run.Cancel && run.Cancel())
            r.Cancelled = true;
        else if (run.TimeoutMs >= 0 && clock.elapsed() >= run.TimeoutMs)
            r.TimedOut = true;
        else
            return false;
        p.kill();
        return true;
    };
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer timer;
        timer.setInterval(poll);
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (p.state() == QProcess::NotRunning || stopRequested())
                loop.quit();
        });
        timer.start();
        if (p.state() != QProcess::NotRunning)
            loop.exec();
    } else {
        while (!p.waitForFinished(poll) && p.state() != QProcess::NotRunning && !stopRequested()) {
        }
    }
    Finish(p, r);
    return r;
}

bool StartDetached(const AnsiString &program, const std::vector<AnsiString> &args, const AnsiString &workDir,
                   AnsiString *error)
{
    QProcess p;
    p.setProgram(ProgramName(program));
    p.setArguments(Arguments(args));
    if (!workDir.empty())
        p.setWorkingDirectory(LocalFileName(workDir));
    p.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (p.startDetached(&pid))
        return true;
    if (error)
        *error = FromQStringRaw(p.errorString());
    return false;
}

AnsiString GhostscriptExecutable()
{
    QFileInfo shipped(LocalFileName(GsFilesFolder() + "gs"));
    if (shipped.isFile() && shipped.isExecutable())
        return FromLocalFileName(shipped.absoluteFilePath());
    return FromLocalFileName(QStandardPaths::findExecutable(QStringLiteral("gs")));
}

unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

void RunParts(unsigned count, const std::function<void(unsigned part)> &part)
{
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto run = [&](unsigned k) noexcept {
        try {
            part(k);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    unsigned started = 1; // parts 1 .. started - 1 run on helpers
    try {
        helpers.reserve(count > 1 ? count - 1 : 0);
        for (; started < count; ++started)
            helpers.emplace_back(run, started);
    } catch (...) { // no further thread: the remaining parts run here
    }
    if (count > 0)
        run(0);
    for (unsigned k = started; k < count; ++k)
        run(k);
    for (std::thread &t : helpers)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}
