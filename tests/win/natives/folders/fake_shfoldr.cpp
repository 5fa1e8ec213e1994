// A stand-in for a private special-folder library ("_shfoldr.dll"): its
// SHGetFolderPathW answers every folder with "C:\fake-shfoldr\" and the folder
// argument in hexadecimal, so that a test sees which library answered and
// what it was asked.
#include <windows.h>

#include <cwchar>

extern "C" __declspec(dllexport) HRESULT WINAPI SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
    swprintf(path, MAX_PATH, L"C:\\fake-shfoldr\\%04x", static_cast<unsigned>(folder));
    return S_OK;
}
