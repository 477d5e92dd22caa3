// The shared abort flag and the one "process pending events, check Esc" hook.
//
// Long work (generation, rendering, printing, export) calls ProcessMessages() in its loops: the
// window system's pending events run (so the Esc handlers of the windows can set the flag) and
// the flag is returned. Tests install their own hook to press Esc at a chosen moment.
#pragma once

#include <functional>

// The user's abort request (Esc in the main, parameters and preview windows).
bool EscPressed();
void SetEscPressed(bool pressed);

// Runs pending events (or the installed hook) and returns EscPressed().
bool ProcessMessages();

// Replaces the event processing of ProcessMessages; an empty hook restores the real one.
// Returns the previous hook.
using TProcessMessagesHook = std::function<void()>;
TProcessMessagesHook SetProcessMessagesHook(TProcessMessagesHook hook);
