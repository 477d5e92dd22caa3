/*
 * Keeps the abort flag and an optional hook as shared statics; ProcessMessages runs the hook, or
 * else Qt's pending events.
 */
#include "platform/Events.h"

#include <QCoreApplication>

namespace {

bool &EscFlag()
{
    static bool flag = false;
    return flag;
}

TProcessMessagesHook &Hook()
{
    static TProcessMessagesHook hook;
    return hook;
}

} // namespace

bool EscPressed()
{
    return EscFlag();
}

void SetEscPressed(bool pressed)
{
    EscFlag() = pressed;
}

bool ProcessMessages()
{
    if (Hook())
        Hook()();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Read after the events ran, so an Esc handled just now counts. The flag stays set until
    // SetEscPressed(false).
    return EscFlag();
}

TProcessMessagesHook SetProcessMessagesHook(TProcessMessagesHook hook)
{
    TProcessMessagesHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
