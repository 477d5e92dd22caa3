/*
 * Sounds the application's beep and keeps one process-wide count of the requests.
 */
#include "platform/Beep.h"

#include <QApplication>
#include <QGuiApplication>

namespace {

int &Count()
{
    static int count = 0;
    return count;
}

} // namespace

void MessageBeep()
{
    ++Count();
    // Without a QApplication, or on the offscreen platform, only the count changes.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        QApplication::beep();
}

int BeepCount()
{
    return Count();
}

void ResetBeepCount()
{
    Count() = 0;
}
