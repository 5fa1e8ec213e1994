// Process and system natives of the Java class Misc. The libraries in which
// getRunningModules0 looks up its functions are named by process-wide
// variables, so that a test can take one of its two paths away.
#pragma once

// "Psapi.DLL": EnumProcesses and GetModuleFileNameExW.
extern const wchar_t* miscProcessStatusLibrary;
// "Kernel32.DLL": QueryFullProcessImageNameW and the tool-help functions.
extern const wchar_t* miscKernelLibrary;
