// The installer's preparation between the entry and the Java installer: verify
// the executable, write the payload, decide the Java runtime, start the JVM.
// It runs on the main thread without a window, or on the worker thread of the
// progress dialog (ProgressDialog.h).
#pragma once

#include <windows.h>

// A runtime of the installer's own ("jre.tar.gz" or an extracted "jre" in the
// launcher temporary directory) is to be used. Written only by the thread that
// runs the work.
extern bool jreIncluded;
// Where the window watcher starts advancing the bar: 100 without an included
// runtime, 200 with one, 300 with a packed one.
extern int progressStart;

// The whole sequence; dialog is the progress dialog or null. Returns 0 (every
// failure ends the process on its own path).
DWORD installerWork(HWND dialog);
// Thread procedure form of installerWork for the dialog's worker thread.
DWORD WINAPI installerWorkThread(LPVOID dialog);

// ---- install markers (InstallMarkerWin.cpp) ----
// DWORD values under HKCU\SOFTWARE\tarnwick-studio\velto\ that tell the Java
// side and the window watcher how far the start has come.

// Name of the per-process marker: "InstallStarted_<process id>".
const wchar_t* perProcessMarkerName();
// set: writes 1 under name (creating the key); clear: deletes the value.
// Failures are ignored.
void setInstallMarker(bool set, const wchar_t* name);
// Sets or clears the per-process and/or the global marker; nothing at all in
// the language restart.
void markInstallStarted(bool set, bool perProcess, bool global);
// The value of the per-process (or the global) marker; 0 when absent.
DWORD readInstallMarker(bool perProcess);
