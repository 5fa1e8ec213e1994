// The deferred-deletion mode of setup.exe ("__cvl_windel LIST"): waits until
// the installer that wrote the list has ended, deletes what the list names,
// retries what is locked, hands the rest to Windows for the next reboot and
// reboots, asks to reboot or records a pending reboot, as the list says.
#pragma once

#include <string>

class DeletionClock;

// Runs the mode for the list file; the process's exit code (always 0).
int deferredDeletion(const std::wstring& listPath);
// The same with the pauses taken from the given clock (a test program runs
// the passes without waiting).
int deferredDeletion(const std::wstring& listPath, DeletionClock& clock);

// Returns once no semaphore of that name exists (polling every 200 ms, with
// no time limit).
void waitForSemaphoreGone(const std::wstring& name);
