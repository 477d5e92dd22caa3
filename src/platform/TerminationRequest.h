// A request from outside to end the program (SIGTERM at a session's end, SIGHUP when its
// terminal goes) reaches the GUI thread as a call, so that the program can close as its user
// would close it, asking about unsaved work, instead of ending at once.
#pragma once

#include <functional>

class QObject;

// While context lives, SIGTERM and SIGHUP call handler on the GUI thread (one call per signal
// taken); when it goes, the signals get their default action back. One context at a time: a
// later one takes the place of an earlier one.
void OnTerminationRequest(QObject *context, std::function<void()> handler);
