/*
 * Each wrapper binds its Windows function on its first call and keeps it for the rest of the
 * process: a function-local static holds the library record, and a second static per wrapper holds
 * the bound pointer or the error that stopped the bind. A library that fails to load passes its
 * load error into every Bound made from it, so a missing DLL and a missing export reach the caller
 * the same way. Because function-local statics are initialized once, even when several threads
 * make the first call together, each library is loaded and each function is looked up at most
 * once. A failure is remembered in the same static and never retried.
 */
#include "LateBound.h"

#include <shellapi.h>
#include <shlobj.h>

#include "base/SystemLibrary.h"

namespace {

// A library of the system directory, loaded at the first call of one of its
// functions and never freed; or why it did not load.
struct Library {
    // Null when the load failed; error then holds the GetLastError value read straight after the
    // load, and is ERROR_SUCCESS otherwise.
    HMODULE module;
    DWORD error;
};

// GetLastError is read immediately after loadSystemLibrary, before any other call can overwrite
// it.
Library loadLibrary(const wchar_t* name) {
    const HMODULE module = loadSystemLibrary(name);
    return {module, module != nullptr ? ERROR_SUCCESS : GetLastError()};
}

// The first call of any ole32 wrapper creates this record. Later calls return the same record,
// even after a failed load, without trying to load the library again.
const Library& ole32() {
    static const Library library = loadLibrary(L"ole32.dll");
    return library;
}

const Library& oleaut32() {
    static const Library library = loadLibrary(L"oleaut32.dll");
    return library;
}

const Library& shell32() {
    static const Library library = loadLibrary(L"shell32.dll");
    return library;
}

// One function of a library, with the type of its declaration; or null and why.
template <typename Function>
struct Bound {
    Function* function;
    DWORD error;
};

// A library that did not load yields its own load error here, without calling GetProcAddress. The
// cast through void* turns the FARPROC result into the declared function type.
template <typename Function>
Bound<Function> bind(const Library& library, const char* name) {
    if (library.module == nullptr) return {nullptr, library.error};
    const auto function = reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library.module, name)));
    return {function, function != nullptr ? ERROR_SUCCESS : GetLastError()};
}

// The Windows function fn of the library, with the type of its declaration.
#define CVL_LATE_BIND(library, fn) bind<decltype(::fn)>(library(), #fn)

// What a call of an HRESULT function that did not load returns.
HRESULT failed(DWORD error) {
    // Setting the last error first lets a caller that reads GetLastError after the HRESULT see the
    // same load error.
    SetLastError(error);
    return HRESULT_FROM_WIN32(error);
}

}  // namespace

namespace lateBound {

HRESULT CoInitialize(LPVOID reserved) {
    // decltype(::CoInitialize) in the macro gives the exact Windows signature, so a call whose
    // arguments do not match fails to compile.
    static const auto bound = CVL_LATE_BIND(ole32, CoInitialize);
    return bound.function != nullptr ? bound.function(reserved) : failed(bound.error);
}

void CoUninitialize() {
    static const auto bound = CVL_LATE_BIND(ole32, CoUninitialize);
    if (bound.function != nullptr) bound.function();
}

HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID* object) {
    static const auto bound = CVL_LATE_BIND(ole32, CoCreateInstance);
    if (bound.function != nullptr) return bound.function(classId, outer, context, interfaceId, object);
    // The out pointer is cleared as a failed real call would clear it, so the caller finds null
    // rather than whatever the pointer held before.
    if (object != nullptr) *object = nullptr;
    return failed(bound.error);
}

void CoTaskMemFree(LPVOID memory) {
    if (memory == nullptr) return;
    static const auto bound = CVL_LATE_BIND(ole32, CoTaskMemFree);
    if (bound.function != nullptr) bound.function(memory);
}

void ReleaseStgMedium(LPSTGMEDIUM medium) {
    static const auto bound = CVL_LATE_BIND(ole32, ReleaseStgMedium);
    if (bound.function != nullptr) bound.function(medium);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* limit) {
    static const auto bound = CVL_LATE_BIND(oleaut32, SafeArrayGetLBound);
    return bound.function != nullptr ? bound.function(array, dimension, limit) : failed(bound.error);
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* limit) {
    static const auto bound = CVL_LATE_BIND(oleaut32, SafeArrayGetUBound);
    return bound.function != nullptr ? bound.function(array, dimension, limit) : failed(bound.error);
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    static const auto bound = CVL_LATE_BIND(oleaut32, SafeArrayAccessData);
    return bound.function != nullptr ? bound.function(array, data) : failed(bound.error);
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    static const auto bound = CVL_LATE_BIND(oleaut32, SafeArrayUnaccessData);
    return bound.function != nullptr ? bound.function(array) : failed(bound.error);
}

void SHChangeNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2) {
    static const auto bound = CVL_LATE_BIND(shell32, SHChangeNotify);
    if (bound.function != nullptr) bound.function(event, flags, item1, item2);
}

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand) {
    static const auto bound = CVL_LATE_BIND(shell32, ShellExecuteW);
    if (bound.function != nullptr) return bound.function(owner, operation, file, parameters, directory, showCommand);
    SetLastError(bound.error);
    // ShellExecuteW reports an error as a value of 32 or less in its HINSTANCE result, so the
    // error code is cast to that type.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_DLLNOTFOUND));
}

}  // namespace lateBound
