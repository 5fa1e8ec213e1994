// The runtime the installer carries as "jre.tar.gz": unpacked into "jre" in the
// launcher temporary directory and loaded.
#pragma once

#include <windows.h>

// Unpacks the included runtime (advancing the dialog's bar) and loads it, or
// loads another runtime, or ends the launcher.
void extractIncludedJre(HWND dialog);
// Loads the runtime already unpacked into "jre" (language restart), or another
// one, or ends the launcher.
void useExtractedJre();
