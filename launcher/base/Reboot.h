// Reboot and the work around it, shared by both launchers' reboot mode, the
// deferred deletion of setup.exe and the natives (which are also linked into
// cvlinst.dll together with the launcher core).
#pragma once

// Enables (or disables) a privilege of the own process token. True exactly
// when the adjustment left no error behind: a privilege the token does not
// hold counts as a failure.
bool adjustOwnPrivilege(const wchar_t* name, bool enable);

// Enables SeShutdownPrivilege and asks Windows to reboot. True when the
// request was accepted.
bool rebootNow();

// Hands a move (or, with a null target, a deletion) to Windows for the next
// reboot. MoveFileExW is looked up once by name; false when it is missing or
// the scheduling failed.
bool moveAtReboot(const wchar_t* source, const wchar_t* target);

// Records that a reboot is pending: an empty temporary file whose deletion at
// reboot is scheduled, named by the value RebootCheckFile in both hives.
void markRebootPending();

// The reboot mode ("__cvl_reboot"): waits five seconds, then reboots.
void delayedReboot();
