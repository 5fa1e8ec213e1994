#include "base/LauncherFlags.h"

bool quietMode = false;
bool langRestart = false;
bool extractAndExit = false;
bool manualJre = false;
bool integrityCheckEnabled = true;
char launcherFlavour = 0;
// Process-wide and never destroyed (as the log is): a thread that still runs
// while the process exits may read it after the static destructors.
std::wstring& productName = *new std::wstring(L"corvolane");
bool isUninstaller = false;
