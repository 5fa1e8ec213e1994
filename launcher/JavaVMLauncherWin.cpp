// Placeholder until the JVM start lands: nothing loads, nothing launches.
#include "JavaVMLauncher.h"

bool LoadDLL(bool, const char*, bool) { return false; }
HMODULE loadJvmDll(const std::string&) { return nullptr; }
void addNativeLibraryDirectories() {}
bool launchProgram(const ArgumentList&, bool) { return false; }
JNIEnv* attachCurrentThread() { return nullptr; }
