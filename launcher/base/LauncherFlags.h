// Process-wide launcher flags, set on the main thread before any other thread starts.
#pragma once

#include <string>

extern bool quietMode;
extern bool langRestart;
extern bool extractAndExit;
extern bool manualJre;
extern bool integrityCheckEnabled;
// 'i' installer, 'e' plain launcher (launcherFlavour, 2001).
extern char launcherFlavour;
// "velto" for the plain launcher, "corvolane" otherwise.
extern std::wstring& productName;
// True in the uninstaller: no log file unless one is requested.
extern bool isUninstaller;
