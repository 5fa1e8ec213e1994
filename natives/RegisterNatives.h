// The entry through which a launcher binds the natives of a module to its JVM.
// setup.exe exports it from its own module; cvlinst.dll exports the same entry
// for the uninstaller. Launchers look it up by name ("registerNatives").
#pragma once

#include <windows.h>

#include <jni.h>

extern "C" {
// Looks up every native by its export name in module and registers the classes
// in table order; logError receives one line per failure (a UTF-16 printf-style
// format and its arguments). Nonzero when all classes were registered.
__declspec(dllexport) jboolean registerNatives(JNIEnv* env, HMODULE module, void (*logError)(const wchar_t* format, ...));
}

using RegisterNativesFunction = decltype(&registerNatives);
