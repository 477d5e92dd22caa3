#include "platform/Process.h"

#include "platform/Paths.h"
#include "platform/ProgramFolder.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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

} // namespace

TProcessResult RunProcess(const AnsiString &program, const std::vector<AnsiString> &args, int timeoutMs,
                          const AnsiString &workDir, const std::string &stdinData)
{
    TProcessResult r;
    QProcess p;
    if (!workDir.empty())
        p.setWorkingDirectory(LocalFileName(workDir));
    p.start(ProgramName(program), Arguments(args));
    if (!p.waitForStarted(timeoutMs < 0 ? -1 : std::max(timeoutMs, 1000))) {
        r.Error = FromQStringRaw(p.errorString());
        return r;
    }
    r.Started = true;
    if (!stdinData.empty())
        p.write(stdinData.data(), qint64(stdinData.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs)) {
        r.TimedOut = true;
        r.Error = "timed out";
        p.kill();
        p.waitForFinished(-1);
    }
    r.StdOut = Bytes(p.readAllStandardOutput());
    r.StdErr = Bytes(p.readAllStandardError());
    if (p.exitStatus() == QProcess::CrashExit)
        r.Crashed = true;
    else if (!r.TimedOut)
        r.ExitCode = p.exitCode();
    if (r.Crashed && !r.TimedOut)
        r.Error = "crashed";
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
