// A library that only tells that it was loaded: when a process loads it, it
// writes a file named after itself with ".loaded" appended, beside itself,
// holding the path of the process. The planting tests copy it under the names
// of the libraries the launchers load, into every directory a bare name could
// be looked up in; any such file afterwards names a library that was taken
// from outside the system directory.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH + 8];
    const DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return TRUE;
    lstrcpyW(path + n, L".loaded");
    const HANDLE marker = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return TRUE;
    wchar_t process[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, process, MAX_PATH);
    SetFilePointer(marker, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(marker, process, length * sizeof(wchar_t), &written, nullptr);
    WriteFile(marker, L"\r\n", 4, &written, nullptr);
    CloseHandle(marker);
    return TRUE;
}
