// Program start-up: creates the application and the main window and runs the message loop.
#pragma once

int RunScriptorix(int argc, char **argv);
