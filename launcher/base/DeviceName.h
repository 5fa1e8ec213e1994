// Names the system takes for devices rather than files: a file name or archive
// entry written under such a name opens the device (discarding the data, or
// sending it to a port), wherever in the path it stands.
#pragma once

#include <string_view>

// True when one part of a path names a device of the system (CON, PRN, AUX,
// NUL, COM0-9, LPT0-9, CONIN$, CONOUT$) in any case, also with an extension or
// trailing dots and blanks ("nul.txt", "Aux .dll", "COM1...").
bool isDeviceName(std::string_view part);

// True when any part of a relative path, separated by "\" or "/", names a
// device ("NUL", "bin\aux.dll", "lib/com1.jar").
bool hasDevicePart(std::string_view path);
