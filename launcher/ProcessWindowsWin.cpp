// Placeholder until the window operations land.
#include "ProcessWindows.h"

HWND findConsoleWindow() { return nullptr; }
int countVisibleWindows(DWORD) { return 0; }
void activateProcessWindows(DWORD, bool) {}
