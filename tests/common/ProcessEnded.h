// Whether a process has ended: it is gone, or a zombie its parent has yet to collect.
#pragma once

#include <QFile>

#include <sys/types.h>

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

} // namespace scx_test
