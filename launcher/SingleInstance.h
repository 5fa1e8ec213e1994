// Single-instance mode and start-up notification: every launcher start names a
// semaphore after its own path; in single-instance mode a second start of the
// same file hands over to the first (activating its windows and, in the
// uninstaller, forwarding its command line through a mailslot) and exits.
#pragma once

#include <string>

// The semaphore's name (8-bit, file-API code page); empty until the step ran,
// and in a language restart, where it does not run.
extern std::string semaphoreName;

// The whole step. Returns, or ends the process with code 0 when another
// instance of this launcher file runs in single-instance mode.
void singleInstanceStep(bool notify);
