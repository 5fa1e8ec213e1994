// The console window of the launcher and the top-level windows of a process:
// used to tell when the Java side has shown a window and to bring a running
// instance to the front.
#pragma once

#include <windows.h>

// The console window the launcher runs in, determined once; null when there is
// none (or when the configuration says the launcher has no console).
HWND findConsoleWindow();
// Visible top-level windows of the process, the console window not counted.
int countVisibleWindows(DWORD processId);
// Brings the visible top-level windows of the process to the foreground,
// restoring minimised ones when restore is set.
void activateProcessWindows(DWORD processId, bool restore);
