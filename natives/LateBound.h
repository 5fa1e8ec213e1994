// Functions of ole32, oleaut32 and shell32 that the natives use, bound at
// their first call instead of imported. An imported library and everything it
// imports itself are loaded when the process starts, before the launcher has
// restricted the DLL search, and cost start-up time in every run, although
// only a few natives need them.
//
// Each library is loaded from the system directory (loadSystemLibrary) at the
// first call of one of its functions here and stays loaded for the rest of the
// process, as an imported library would. Each function has the signature of
// its Windows declaration and forwards to it. When its library or the function
// itself does not load, it acts as a failed call: a function with an HRESULT
// returns the load error as one (and a null object where the call hands one
// out), ShellExecuteW returns SE_ERR_DLLNOTFOUND, and each of them sets the
// load error as the last error; a function without a result does nothing.
#pragma once

#include <windows.h>

#include <ole2.h>

namespace lateBound {

// ole32.dll
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID* object);
// A null pointer is nothing to free: it does not load ole32.
void CoTaskMemFree(LPVOID memory);
void ReleaseStgMedium(LPSTGMEDIUM medium);

// oleaut32.dll
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* lower);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* upper);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);

// shell32.dll
void SHChangeNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2);
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);

}  // namespace lateBound
