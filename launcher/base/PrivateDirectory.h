// The launcher temporary directory of an elevated run, where the runtime is
// unpacked and loaded from: created so that the same user's unelevated
// processes can read it but not change it.
#pragma once

#include <string>

// Creates the directory (8-bit path in the file-API code page). Elevated, with
// a protected DACL of three entries, each inherited by files and directories:
// Administrators full control, SYSTEM full control, the process's user read
// and execute; owner Administrators. Unelevated, with the default rights.
// False, with the system's error code, when the directory was not created.
bool createLauncherDirectory(const std::string& path);
