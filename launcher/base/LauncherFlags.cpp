#include "base/LauncherFlags.h"

bool quietMode = false;
bool langRestart = false;
bool extractAndExit = false;
bool manualJre = false;
bool integrityCheckEnabled = true;
char launcherFlavour = 0;
std::wstring productName = L"corvolane";
bool isUninstaller = false;
