// The runtime download and the manual choice of a "java.exe", offered when the
// installer carries no runtime and the search found none.
#pragma once

#include <windows.h>

// Downloads a runtime archive into the launcher temporary directory (then sets
// jreIncluded) or lets the user pick a java.exe (then loads it); with a dialog
// opened only for this step (configuration 155) it ends that dialog.
void downloadOrChooseJre(HWND dialog);
