// Loading Windows' own libraries so that no copy elsewhere on the search path
// (the program's directory, the current directory, PATH) is taken instead.
#pragma once

#include <windows.h>

// Restricts the process's DLL search to the system directory and the
// directories added with AddDllDirectory, where the system has
// SetDefaultDllDirectories; not on major version 6 (Vista to 8.1), whose
// search policy stays as it is. True when the search was restricted; the
// caller logs it once its log may be written.
bool restrictDllSearch();

// Loads a library of the system directory by its file name ("version.dll"):
// LOAD_LIBRARY_SEARCH_SYSTEM32, and on a system without the search flags its
// full path in the system directory. Null when it does not load.
HMODULE loadSystemLibrary(const wchar_t* name);
