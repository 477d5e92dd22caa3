/*
 * The signal handler writes one byte into a socket pair; a notifier on the other end reads it from
 * the event loop and calls the handler there, outside signal context. Destroying the current
 * notifier restores the default actions.
 */
#include "platform/TerminationRequest.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Signals[] = {SIGTERM, SIGHUP};
int Pipe[2] = {-1, -1};
QPointer<QSocketNotifier> Notifier;

extern "C" void NoteTermination(int)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(Pipe[1], &byte, 1);
    errno = saved;
}

void SetHandlers(void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : Signals)
        sigaction(s, &sa, nullptr);
}

bool OpenPipe()
{
    if (Pipe[0] >= 0)
        return true;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pipe) != 0)
        return false;
    // With a full buffer, write fails at once instead of blocking inside the signal handler.
    for (int fd : Pipe)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

} // namespace

void OnTerminationRequest(QObject *context, std::function<void()> handler)
{
    if (!context || !OpenPipe())
        return;
    // Deleting the old notifier resets the signals to default, so this must precede SetHandlers
    // below.
    delete Notifier.data();
    auto *notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, context);
    Notifier = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, context, [handler = std::move(handler)] {
        // Bytes beyond 16 stay queued and activate the notifier again.
        char bytes[16];
        const ssize_t n = read(Pipe[0], bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i)
            handler();
    });
    QObject::connect(notifier, &QObject::destroyed, [notifier] {
        if (Notifier.isNull() || Notifier.data() == notifier)
            SetHandlers(SIG_DFL);
    });
    SetHandlers(NoteTermination);
}
