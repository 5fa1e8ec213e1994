// The runtime the installer carries as "jre.tar.gz": unpacked into "jre" in the
// launcher temporary directory and loaded.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// Milliseconds the unpacking of the archive took; the bar's pace while packed
// jars are unpacked afterwards.
extern std::atomic<uint32_t> untarDurationMs;
// Set once the packed jars of the runtime are unpacked.
extern std::atomic<bool> unpackFinished;

// Unpacks the included runtime (advancing the dialog's bar) and loads it, or
// loads another runtime, or ends the launcher.
void extractIncludedJre(HWND dialog);
// Loads the runtime already unpacked into "jre" (language restart), or another
// one, or ends the launcher.
void useExtractedJre();
// Thread procedure: moves the bar from 200 towards 300 in ten steps of a tenth
// of the unpacking time each, until the packed jars are unpacked.
DWORD WINAPI unpackProgressThread(LPVOID dialog);
