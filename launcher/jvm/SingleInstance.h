// Single-instance mode and start-up notification: every launcher start names a
// semaphore after its own path; in single-instance mode a second start of the
// same file hands over to the first (activating its windows and, in the
// uninstaller, forwarding its command line through a mailslot) and exits.
#pragma once

#include <windows.h>

#include <string>

// The semaphore's name (8-bit, file-API code page); empty until the step ran,
// and in a language restart, where it does not run.
extern std::string& semaphoreName;

// The whole step. Returns, or ends the process with code 0 when another
// instance of this launcher file runs in single-instance mode.
void singleInstanceStep(bool notify);

// Sends the command-line tail (the marker text when it is empty) to the
// mailslot of the running instance with that process id.
void notifyRunningInstance(DWORD processId, const std::wstring& tail);

// The listener of the first instance: reads the mailslot (a handle made by
// CreateMailslot, owned by the thread from now on) and hands every message to
// the Java side's startupPerformed. Returns 0 when the mailslot fails.
DWORD WINAPI startupListenerThread(void* mailslot);
