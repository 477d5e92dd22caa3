// Shell open: files and web targets handed to the desktop's default handler.
//
// The actual open can be switched off (tests); it is off from the start when the program runs on
// the "offscreen" or "minimal" platform, where no desktop exists. Requests are kept only while a
// test has recording switched on.
#pragma once

#include "platform/AnsiString.h"

#include <vector>

// Opens target: a URL when it starts with a scheme ("https:", "mailto:", "file:"), otherwise a
// file name (mapped as in Paths.h). True when the request was handed on (or only recorded).
bool ShellOpen(const AnsiString &target);

void SetShellOpenEnabled(bool enabled);
bool ShellOpenEnabled();
// Tests: ClearShellOpenRequests empties the record and starts recording, StopShellOpenRecording
// ends it. Nothing is recorded before the first clear.
const std::vector<AnsiString> &ShellOpenRequests();
void ClearShellOpenRequests();
void StopShellOpenRecording();
