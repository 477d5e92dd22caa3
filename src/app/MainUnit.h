// Program start-up: the splash (unless "--no-splash"), the application and the main window; the
// message loop runs until the main window closes.
#pragma once

int RunScriptorix(int argc, char **argv);
