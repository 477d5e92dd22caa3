// The system beep that input filters sound when they drop a key. Every beep is counted, so tests
// can tell that a key was rejected.
#pragma once

void MessageBeep();
// Beeps since the start (or the last reset).
int BeepCount();
void ResetBeepCount();
