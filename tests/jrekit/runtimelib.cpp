// jrekitrt.dll: a library the stand-in jvm.dll imports and that exists only in
// the runtime's bin directory, as a real runtime's C runtime libraries do. A
// program that loads bin\<subdir>\jvm.dll without adding bin to the DLL search
// fails to load it, as it would with a real runtime on a clean machine.
#include <windows.h>

extern "C" __declspec(dllexport) int jrekitRuntimeReady() { return 1; }
