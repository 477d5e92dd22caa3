// Keyboard layout switching. The system switches the input language between US English
// ("00000409", id 1033) and Russian ("00000419", id 1049) for some input fields. Linux has no
// portable way to do that from a program, so a switch only changes the active layout reported
// afterwards (the one last asked for); tests can have the requests recorded.
#pragma once

#include "platform/AnsiString.h"

#include <vector>

// Loads and activates a layout given by its identifier text ("00000409", "00000419").
void LoadKeyboardLayout(const AnsiString &layoutId);
// Language id of the active layout (low word of the identifier): 1033 at start.
int ActiveKeyboardLayoutId();
// Tests: ClearKeyboardLayoutRequests empties the record and starts recording every layout asked
// for, in order; StopKeyboardLayoutRecording ends it. Nothing is recorded before the first clear.
const std::vector<AnsiString> &KeyboardLayoutRequests();
void ClearKeyboardLayoutRequests();
void StopKeyboardLayoutRecording();
